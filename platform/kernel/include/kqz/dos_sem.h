/*
 * Kernel layer: mutex, event and mux-wait semaphores.
 *
 * Shared semaphores live in shared memory of the root's namespace, so a
 * handle is valid in every process of the root: another process opens it by
 * name ("\SEM32\NAME") or, for an unnamed shared one, by handle. Mutexes are
 * recursive; a holder that dies hands the mutex to the next requester with
 * ERROR_SEM_OWNER_DIED. Time-outs are in milliseconds.
 */
#ifndef KQZ_DOS_SEM_H
#define KQZ_DOS_SEM_H

#include "dos_base.h"

#define DC_SEM_SHARED 0x01u
/* A named semaphore whose name is its creator's: the name goes when the
 * creator has closed all its opens (or ended), while processes that opened it
 * keep theirs; a later create makes a new semaphore under the name. */
#define DC_SEM_CREATORS_NAME 0x100u
#define DCMW_WAIT_ANY        0x02u
#define DCMW_WAIT_ALL        0x04u

typedef struct SEMRECORD {
    ULONG hsemCur; /* an HEV or HMTX */
    ULONG ulUser;  /* given back by DosWaitMuxWaitSem */
} SEMRECORD;

KQZ_BEGIN_C

/* Creation: ERROR_DUPLICATE_NAME when the name exists, ERROR_INVALID_NAME
 * without "\SEM32\". A named semaphore is always shared. fState 1 creates a
 * mutex owned by the caller, an event already posted. */
KQZAPI APIRET DosCreateMutexSem(const char *pszName, HMTX *phmtx, ULONG flAttr, BOOL32 fState);
/* By name, or by *phmtx when pszName is null. ERROR_SEM_NOT_FOUND when it
 * does not exist; ERROR_SEM_OWNER_DIED (handle valid) when its owner died holding it. */
KQZAPI APIRET DosOpenMutexSem(const char *pszName, HMTX *phmtx);
/* Nested requests by the owning thread succeed. ERROR_TIMEOUT when not had
 * in time; ERROR_SEM_OWNER_DIED when the holder died: the caller owns it now. */
KQZAPI APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
/* ERROR_NOT_OWNER when the calling thread does not own it. */
KQZAPI APIRET DosReleaseMutexSem(HMTX hmtx);
/* ERROR_SEM_BUSY when this thread still owns it. */
KQZAPI APIRET DosCloseMutexSem(HMTX hmtx);
KQZAPI APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, ULONG *pulCount);

KQZAPI APIRET DosCreateEventSem(const char *pszName, HEV *phev, ULONG flAttr, BOOL32 fState);
KQZAPI APIRET DosOpenEventSem(const char *pszName, HEV *phev);
KQZAPI APIRET DosCloseEventSem(HEV hev);
/* Posting a posted event, or resetting a reset one, answers 0. */
KQZAPI APIRET DosPostEventSem(HEV hev);
KQZAPI APIRET DosResetEventSem(HEV hev, ULONG *pulPostCt);
/* ERROR_TIMEOUT when not posted in time. */
KQZAPI APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
KQZAPI APIRET DosQueryEventSem(HEV hev, ULONG *pulPostCt);

/* Mux-wait semaphores over event or mutex semaphores (not both kinds);
 * process-private. */
KQZAPI APIRET DosCreateMuxWaitSem(const char *pszName, HMUX *phmux, ULONG cSemRec, const SEMRECORD *pSemRec,
                                  ULONG flAttr);
KQZAPI APIRET DosCloseMuxWaitSem(HMUX hmux);
/* Wait any: *pulUser gets the record's ulUser of the one that was posted (or
 * obtained). Wait all: all posted (or all mutexes obtained). ERROR_TIMEOUT. */
KQZAPI APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, ULONG *pulUser);

KQZ_END_C

#endif
