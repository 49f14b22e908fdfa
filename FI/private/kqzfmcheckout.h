/*
 * The session's check-out list: one entry per item that something of the
 * session holds, with its holders counted by kind. The first holder adds a
 * check-out order to the call's open request, the last one to go a check-in
 * order, so the item stays checked out at the library server exactly while
 * the session needs it.
 *
 * The functions are used in pairs around a request: FmCheckOut or FmCheckIn
 * before the request is submitted, the matching fix-up after it with the
 * submission's outcome. Between the two the caller holds the entry's mutex,
 * so no other call of the session changes the entry. hmtxCheckoutSem of the
 * session guards the links and every entry's fields; an entry's own mutex is
 * always taken before the list's.
 *
 * Entries are never unlinked while the session lives: an entry whose holders
 * are gone is marked free and used again for the next new item.
 * FmFreeCheckOutList frees the list at the session's end.
 */
#ifndef KQZFMCHECKOUT_H
#define KQZFMCHECKOUT_H

#include "kqzfmsess.h"

KQZ_BEGIN_C

/* The kinds of holder. */
#define FM_HOLD_PERMANENT 1 /* the interface caller's check-out: sPermRefCount */
#define FM_HOLD_CALL      2 /* one running call: sRefCount */
#define FM_HOLD_OPENITEM  3 /* an open-attribute handle with update access: hOpenItem */
#define FM_HOLD_PART      4 /* an open document part: pObjParts, sOpenedParts */

/* A free entry. */
#define FM_FREE_ITEM_ID  "$$FREEITEM$$"
#define FM_FREE_REFCOUNT (-9999)

/* Open-part slots: the first array's size and each growth; an empty slot. */
#define FM_PART_SLOTS_STEP 20
#define FM_EMPTY_PART_SLOT UINTPTR_MAX

/* The list's and the entries' mutexes are waited for this long. */
#define FM_CHECKOUT_MUTEX_WAIT 300000u

/* Check-out periods without control parameters, and the bound that decides
 * which control parameter the call-long holds get. */
#define FM_CHECKOUT_PERIOD_PERMANENT 100u
#define FM_CHECKOUT_PERIOD_OTHER     12u

/* Check-in modes of the check-in order. */
#define FM_CHECKIN_MODE_LISTED   2
#define FM_CHECKIN_MODE_UNLISTED 3

/* Codes of the list. */
#define FM_RC_ALREADY_HELD    3022 /* a kind-3 handle is recorded already, or the kind-4 handle is listed */
#define FM_RC_NOT_CHECKED_OUT 6253 /* a check-in of kind 2, 3 or 4 for an item that is not listed */
#define FM_RC_ENTRY_CHANGED   8124 /* the entry handed to a fix-up or release no longer holds the item */

/* One entry of the list (45 bytes in its packed 32-bit form). */
typedef struct ITEMCHECKOUTLIST {
    char szItemID[FM_ITEMID_SIZE]; /* FM_FREE_ITEM_ID in a free entry */
    SHORT sRefCount;               /* kind-2 holders; FM_FREE_REFCOUNT marks a free entry */
    SHORT sPermRefCount;           /* kind-1 holders */
    uintptr_t hOpenItem;           /* nonzero while a kind-3 handle holds the item; never compared */
    SHORT sOpenedParts;            /* kind-4 holders, listed in pObjParts */
    SHORT sNumOfParts;             /* slots of pObjParts */
    uintptr_t *pObjParts;          /* open-part handles; FM_EMPTY_PART_SLOT in an empty slot */
    HMTX hmtxCheckoutItemSem;
    struct ITEMCHECKOUTLIST *pNext;
    struct ITEMCHECKOUTLIST *pPrev;
} ITEMCHECKOUTLIST;
#define ITEMCHECKOUTLIST_SIZE ((ULONG)sizeof(ITEMCHECKOUTLIST))

/* Adds a holder of the kind (hHandle: the ITEM handle for kind 3, the OBJACC
 * handle for kind 4, else 0) and, when the item needs it, a check-out order
 * to the call's open request. 0 or a code, also in ulRC; usParam, ulParam1
 * and ulParam2 are cleared first. On success *ppEntry is the entry, whose
 * mutex the caller now holds, and *pfCheckedOut 1 when an order was added;
 * on failure both are 0 and no mutex is held. */
KQZAPI USHORT FmCheckOut(QX3SESSION *pSession, const char *pszItemID, USHORT usKind, uintptr_t hHandle,
                         ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfCheckedOut, RCSTRUCT *pRC);
/* After the request of FmCheckOut: a call-long hold ends whatever the
 * outcome, the other kinds' holds are taken back on failure; the entry is
 * marked free when nothing holds it, and its mutex released. A null entry:
 * 0. 8124 when the entry no longer holds the item. */
KQZAPI USHORT FmCheckOutFixUp(QX3SESSION *pSession, BOOL32 fSuccess, BOOL32 fCheckedOut, const char *pszItemID,
                              USHORT usKind, uintptr_t hHandle, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC);
/* Takes a holder away and, when it was the last, adds a check-in order. A
 * kind-1 check-in ends every kind-1 hold at once, and checks an unlisted item
 * in all the same; the other kinds of an unlisted item give 6253. On success
 * with an entry the caller holds its mutex; *pfCheckedIn is 1 when an order
 * was added. */
KQZAPI USHORT FmCheckIn(QX3SESSION *pSession, const char *pszItemID, USHORT usKind, uintptr_t hHandle,
                        ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfCheckedIn, RCSTRUCT *pRC);
/* After the request of FmCheckIn: on failure the holder is given back; on
 * success with an order the entry is marked free. The mutex is released. */
KQZAPI USHORT FmCheckInFixUp(QX3SESSION *pSession, BOOL32 fSuccess, BOOL32 fCheckedIn, const char *pszItemID,
                             USHORT usKind, uintptr_t hHandle, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC);
/* Finds the item's entry: *pfFound 1 and the entry with its mutex held, or
 * 0 and no entry. */
KQZAPI USHORT FmCheckOutStatus(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfFound,
                               RCSTRUCT *pRC);
/* Ends an FmCheckOutStatus: releases the entry's mutex, or marks the entry
 * free as well. 8124 when the entry no longer holds the item. */
KQZAPI USHORT FmCheckOutStatusRelease(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST *pEntry,
                                      RCSTRUCT *pRC);
KQZAPI USHORT FmCheckOutStatusReleaseAndDelete(QX3SESSION *pSession, const char *pszItemID, ITEMCHECKOUTLIST *pEntry,
                                               RCSTRUCT *pRC);

/* The session's check-out periods, set from its control parameters by its
 * first check-out: kind 1's and the other kinds'. Both 0 before. */
KQZAPI void FmQueryCheckOutPeriods(const QX3SESSION *pSession, ULONG *pulPermanent, ULONG *pulOther);

/* Lists an entry at the head of the list while the session starts, before
 * any call of it runs: a free one (pszItemID null) or one for an item that
 * the user has checked out for good (one kind-1 holder). No order is added.
 * 0, 5001 or a mutex code. */
KQZAPI USHORT FmAddCheckOutEntry(QX3SESSION *pSession, const char *pszItemID);

/* Frees every entry, its part array and its mutex (a mutex that another
 * thread holds is left open, never released for it); the list is empty
 * afterwards. For the session's end, when no call of it runs. */
KQZAPI void FmFreeCheckOutList(QX3SESSION *pSession);

KQZ_END_C

#endif
