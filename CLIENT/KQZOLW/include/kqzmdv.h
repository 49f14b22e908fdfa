/*
 * The viewer ring's interface (module KQZORM): the ring item record, the
 * ring statuses, the queue requests, the ring's messages, its entries and
 * its exported data. Library object windows, the selection manager, the
 * index form and the client base call the ring only through what is here;
 * a library object window binds these entries by name, so that a process
 * without the ring module treats every window as no ring member.
 *
 * The ring item travels by value between modules of one process (never
 * across a process or the network): a packed C record whose size is part
 * of the contract.
 */
#ifndef KQZMDV_H
#define KQZMDV_H

#include "kqzolw.h"

KQZ_BEGIN_C

#define MDV_NAME_SIZE 257 /* a zero-terminated name */

#pragma pack(push, 1)
typedef struct MDVRINGITEM {
    char achItemID[UID_LENGTH];      /* no terminator */
    HWND hwnd;                       /* the library object window showing the item, 0 while none */
    USHORT usStatus;                 /* MDV_STATUS_* */
    USHORT usKind;                   /* LOW_OBJ_DOCUMENT or LOW_OBJ_FOLDER */
    char szName[MDV_NAME_SIZE];      /* the item's display name */
    char szClassName[MDV_NAME_SIZE]; /* the name of the item's index class */
    ULONG ulReserved;                /* 0 when the item enters the ring */
} MDVRINGITEM;
#pragma pack(pop)
#define MDVRINGITEM_SIZE 543u
#ifdef __cplusplus
static_assert(sizeof(MDVRINGITEM) == MDVRINGITEM_SIZE, "the ring item is 543 bytes without gaps");
#else
_Static_assert(sizeof(MDVRINGITEM) == MDVRINGITEM_SIZE, "the ring item is 543 bytes without gaps");
#endif

/* Ring statuses. */
#define MDV_STATUS_OK       1u
#define MDV_STATUS_PENDING  2u
#define MDV_STATUS_ERROR    3u
#define MDV_STATUS_CURRENT  4u /* a state text of the ring manager only */
#define MDV_STATUS_LOADERR  5u
#define MDV_STATUS_DELETE   6u
#define MDV_STATUS_CLASSCHG 7u
#define MDV_STATUS_NAMECHG  8u
#define MDV_STATUS_CHGPOS   9u
#define MDV_STATUS_CLOSE    10u
#define MDV_STATUS_DISCARD  11u
#define MDV_STATUS_DISPLAY  12u
#define MDV_STATUS_QUERY    999u /* a membership question: the ring reads only item id and window */

/* Requests of the ring's queue. */
#define MDV_ADD_ITEM          1u
#define MDV_REMOVE_ITEM       2u
#define MDV_UPDATE_ITEM       3u
#define MDV_CHECK_ITEM        4u
#define MDV_KILL_QUEUE        5u
#define MDV_CHANGE_ITEM       6u
#define MDV_CLOSE_ALL         7u
#define MDV_REMOVE_BLOCK_SIZE (UID_LENGTH + 4u) /* item id, then a 32-bit show-neighbour flag */

/* The ring's messages (MDVM_CLOSE, which a library object window answers, is in kqzolw.h). */
#define MDVM_LOW_LEVEL_HWND 27096u
#define MDVM_UPDATE         27098u
#define MDVM_GOTO_NEXT_ITEM 27099u
#define MDVM_GOTO_PREVIOUS  27100u
#define MDVM_GOTO_ITEM      27101u
#define MDVM_ADD_ITEM       27102u
#define MDVM_REMOVE_ITEM    27103u
#define MDVM_TOGGLE         27105u
#define MDVM_ENABLE_EXIT    27106u
#define MDVM_DISABLE_EXIT   27107u
#define MDVM_ENABLE_REMOVE  27108u
#define MDVM_DISABLE_REMOVE 27109u

/* MDVM_CLOSE's answers from a library object window. */
#define MDV_CLOSE_DONE  0
#define MDV_CLOSE_SAVES (-1) /* the ring waits for MDVPostSaveEvent */
#define MDV_CLOSE_STAYS 1

/* Directions of MDVCycleWindow. */
#define MDV_CYCLE_NEXT     1u
#define MDV_CYCLE_PREVIOUS 2u

/* Start and stop. */
KQZAPI ULONG MDVStartLowLevelRing(void);
KQZAPI ULONG MDVStartRingManager(SIMSESSION *hSession, HWND hwndHelp);
KQZAPI ULONG MDVShutDown(void);
#define MDV_RC_START_FAILED 5432u

/* Open-into-ring operations. */
KQZAPI ULONG MDVSetAddtoRingCondition(ULONG ulCondition);
KQZAPI ULONG MDVQueryAddtoRingCondition(void);
KQZAPI ULONG MDVSetVisability(HWND hwndLow);
KQZAPI ULONG MDVAddItems(DMUIDLIST list, SIMSESSION *hSession);
KQZAPI ULONG MDVDecrementCnt(void);
KQZAPI ULONG MDVClearOverLoad(SHORT sCount);
KQZAPI ULONG MDVNumberGhostWindowsOpened(SHORT sCount);
KQZAPI ULONG MDVAddPhantomWindow(void);
KQZAPI ULONG MDVSetGhostWindows(SHORT sCount);
KQZAPI ULONG MDVAddGhostWindow(const char *pszItemID);

/* Reports from library object windows. */
KQZAPI ULONG MDVUpdateItem(MDVRINGITEM item);
KQZAPI ULONG MDVChangeItem(MDVRINGITEM item);
KQZAPI ULONG MDVSubmitToRemove(const char *pszItemID, ULONG fShowNeighbour);
KQZAPI ULONG MDVQueryAddtoRingConditionPost(MDVRINGITEM item);
KQZAPI ULONG MDVSetGhostClose(ULONG fGhostClose);
KQZAPI void MDVPostSaveEvent(void);
KQZAPI ULONG ResetWindow(HWND hwndLow);

/* Navigation and queries. */
KQZAPI ULONG MDVCycleWindow(ULONG ulDirection);
KQZAPI ULONG MDVGotoNextItem(void);
KQZAPI ULONG MDVGotoPreviousItem(void);
KQZAPI ULONG MDVCloseSession(ULONG ulIgnored);
KQZAPI ULONG MDVChangeStatus(HWND hwndLow, ULONG fEnable, ULONG ulKind);
KQZAPI ULONG MDVQueryRingState(void);
KQZAPI void MDVToggleRingMgr(void);
/* Replaces the caller's list (a client-allocator block of *pusCount windows)
 * by one with the windows that are no ring members first, then the members'
 * windows in ring order; with an empty ring the list is left as it is. */
KQZAPI ULONG MDVModifyLowList(USHORT *pusCount, HWND **pphwndList);
KQZAPI void ResetRing(void);

/* Set by a library object window while the save question of a close the
 * ring asked for is up, and the window that shows it. */
KQZAPI extern ULONG blMDVSaveQuestDlgUp;
KQZAPI extern HWND hwndMDVSaveQuestDlgParent;

KQZ_END_C

#endif
