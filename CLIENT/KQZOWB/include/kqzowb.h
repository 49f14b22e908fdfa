/*
 * The work-basket container: the window that lists the work baskets a user
 * may see, with the number of items each holds while automatic refresh is
 * on, and the list of work baskets with the user's privilege strings that
 * the mail, scan and import modules use. StartWorkbasketContainer is
 * declared with the other component entries (kqzcomponents.h).
 *
 * Records that stay in one process keep their fields' order with natural
 * alignment (the client's convention, kqzfmrec.h). The header compiles as
 * C11 and as C++.
 */
#ifndef KQZOWB_H
#define KQZOWB_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

#define WB_NAME_SIZE    81  /* a work basket's name: 80 characters and a NUL */
#define WB_DISPLAY_SIZE 93  /* the name, " [", the count and "]", and a NUL */
#define WB_COUNT_SIZE   11  /* a count of at most 10 digits and a NUL */
#define WB_PRIV_SIZE    401 /* 400 characters '0'/'1' and a NUL */
#define WB_UID_SIZE     17

/* One work basket of GetListOfWorkbaskets (619 bytes packed). */
typedef struct WBLISTENTRY {
    char szName[WB_NAME_SIZE];
    char szDisplay[WB_DISPLAY_SIZE];
    char uid[WB_UID_SIZE];
    char szWorkBasketPrivString[WB_PRIV_SIZE];
    char szCount[WB_COUNT_SIZE]; /* "0" at first */
    HWND hwndFrame;              /* the open library object window's frame, 0 when none */
    ULONG bSystemCntl;
    ULONG fShown;  /* 1 when the container shows it (privilege 168) */
    void *pRecord; /* the entry's container record */
} WBLISTENTRY;
#define WBLISTENTRY_STRUCT 619u /* the packed size the record is known by */

/* The library's work baskets, in the order of the listing, each with the
 * session user's privilege string on it: 0 with *pulCount entries in
 * *ppList (a block of the client allocator the caller frees with
 * XPlixFree; 0 and no block when there are none), else the failing call's
 * code, logged, and nothing handed out. */
KQZAPI ULONG GetListOfWorkbaskets(SIMSESSION *hSession, ULONG *pulCount, WBLISTENTRY **ppList);

/* The container's client window procedure. */
KQZAPI MRESULT WBClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The refresh-interval dialog's procedure. */
KQZAPI MRESULT WBSetIntervalDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The container's messages to its own client window. */
#define WB_OBJ_WIN_OPEN       30003u
#define WB_OBJ_WIN_OBJ_OPEN   30004u
#define WB_CLOSE_REPLY        30005u
#define WB_PASS_WINDOW_WORDS  30006u
#define WB_WB_INFO_READY      30007u
#define WB_SET_NEW_REF_RATE   30008u
#define WB_INTERVAL_DLG_ENDED 30009u
#define WB_UPDATE_CNR_TEXT    30010u
#define WB_CLOSE_REFUSED      30011u

/* The container window's ids, its timer and its menu commands. */
#define WB_ID_CONTAINER    30150u
#define WB_ID_RESOURCES    30100u
#define WB_ID_TIMER        1u
#define WB_CMD_OPEN        30111u
#define WB_CMD_ICONVIEW    30121u
#define WB_CMD_DETAILSVIEW 30122u
#define WB_CMD_AUTOREFRESH 30131u
#define WB_CMD_INTERVAL    30132u
#define WB_DLG_INTERVAL    30220u
#define WB_ID_SPIN         30221u
#define WB_ID_APPLY        30222u
#define WB_ID_CANCEL       30223u
#define WB_ID_HELP         30224u

/* To the application window: the container exists already, and it closed. */
#define WB_MSG_EXISTS       30001u
#define WB_MSG_CLOSED       12131u
#define WB_MSG_CLOSED_WHICH 12136u

KQZ_END_C

#endif
