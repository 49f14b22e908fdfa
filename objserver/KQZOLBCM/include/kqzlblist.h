/*
 * The locked record list: a doubly linked list of caller-owned records that
 * the threads of one process share, guarded by the list's own mutex and
 * walked through one cursor (a device manager's pending mount requests, say).
 *
 * The list stores record pointers; it never copies or frees a record. Every
 * operation except LLNextRecord and LLDelRecNoCheck first checks that the
 * list exists and that its mutex is held by some thread (9782 otherwise,
 * reported), so a caller locks the list, works through the cursor and
 * unlocks it. The check cannot tell which thread holds the mutex: keeping to
 * the lock is the caller's part.
 *
 * Every operation writes its result into the caller's status record as well
 * as returning it.
 */
#ifndef KQZ_LBLIST_H
#define KQZ_LBLIST_H

#include "kqz/dos_base.h"

#include <stdint.h>

/* Results. */
#define LL_RC_SEM_FAILED      9750u /* creating, querying or requesting the mutex failed; no memory for a list */
#define LL_RC_CLOSE_FAILED    9754u /* releasing or closing the mutex while deleting the list failed */
#define LL_RC_NULL_LIST       9772u
#define LL_RC_NULL_OUTPUT     9773u /* no place for the new list */
#define LL_RC_NULL_KEY        9774u
#define LL_RC_BAD_KEY_LENGTH  9775u /* key length not positive */
#define LL_RC_EMPTY           9776u
#define LL_RC_NOT_FOUND       9777u
#define LL_RC_LOCK_TIMEOUT    9778u
#define LL_RC_AT_LAST         9779u /* the cursor is on the last node */
#define LL_RC_AT_FIRST        9780u /* the cursor is on the first node */
#define LL_RC_UNLOCK_FAILED   9781u
#define LL_RC_NOT_LOCKED      9782u /* nobody holds the list's mutex */
#define LL_RC_POSITION_FAILED 9783u /* positioning on the first record failed */
#define LL_RC_NO_NODE_MEMORY  9886u

/* Positions of LLCurrentPosition (0 when it fails). */
#define LL_POS_FIRST  2u /* also the only node */
#define LL_POS_MIDDLE 3u
#define LL_POS_LAST   4u

typedef struct LL_STATUS {
    uint32_t ulReserved;
    uint16_t usCode; /* the last operation's result */
} LL_STATUS;

typedef struct LL_NODE {
    void *pRecord;
    struct LL_NODE *pNext;
    struct LL_NODE *pPrev;
} LL_NODE;

typedef struct LL_LIST {
    LL_NODE *pFirst;
    LL_NODE *pLast;
    LL_NODE *pCurrent; /* the cursor */
    HMTX hmtx;         /* unnamed shared mutex, created not owned */
} LL_LIST;

KQZ_BEGIN_C

KQZAPI uint16_t LLCreate(LL_LIST **ppList, LL_STATUS *pStatus);
/* 9778 when the mutex is not had within ulTimeout ms. */
KQZAPI uint16_t LLLock(LL_LIST *pList, ULONG ulTimeout, LL_STATUS *pStatus);
KQZAPI uint16_t LLUnlock(LL_LIST *pList, LL_STATUS *pStatus);
/* The cursor to the first (last) node; its record in *ppRecord. */
KQZAPI uint16_t LLBegin(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus);
KQZAPI uint16_t LLEnd(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus);
/* Does not check the lock. 9779 on the last node. */
KQZAPI uint16_t LLNextRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus);
/* 9780 on the first node. */
KQZAPI uint16_t LLPrevRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus);
KQZAPI uint16_t LLCurrentRecord(LL_LIST *pList, void **ppRecord, LL_STATUS *pStatus);
/* Returns the position (LL_POS_*), 0 with the code in the status on failure. */
KQZAPI uint16_t LLCurrentPosition(LL_LIST *pList, LL_STATUS *pStatus);
/* Appends; on an empty list the new node becomes the cursor, else the cursor stays. */
KQZAPI uint16_t LLAddRecord(LL_LIST *pList, void *pRecord, LL_STATUS *pStatus);
/* Removes the node under the cursor: removing the last node moves the cursor
 * to the new last one, any other to the next one. */
KQZAPI uint16_t LLDelRecord(LL_LIST *pList, LL_STATUS *pStatus);
KQZAPI uint16_t LLDelRecNoCheck(LL_LIST *pList, LL_STATUS *pStatus);
/* Removes every node, releases and closes the mutex, frees the list and
 * clears *ppList. The lock must be held. */
KQZAPI uint16_t LLDel(LL_LIST **ppList, LL_STATUS *pStatus);
/* From the cursor forward (its own node first), the first record whose first
 * lKeyLength bytes equal the key; the cursor stays on it. Every miss is 9777
 * with a null record (a null key and a length that is not positive are also
 * reported as 9774 and 9775). */
KQZAPI uint16_t LLFindRecord(LL_LIST *pList, const void *pKey, int32_t lKeyLength, void **ppRecord, LL_STATUS *pStatus);
/* Locks without time-out, searches from the first record and, with fUnlock,
 * unlocks again; without it the list stays locked for the caller. */
KQZAPI uint16_t LLGetListNode(LL_LIST *pList, const void *pKey, int32_t lKeyLength, void **ppRecord, uint32_t fUnlock,
                              LL_STATUS *pStatus);

KQZ_END_C

#endif
