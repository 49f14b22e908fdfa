/*
 * Suspension and history of items in the client interface: the release
 * criteria of a suspended item (RELCRITERIASTRUCT), an item's history as the
 * library keeps it (EVENTINFOSTRUCT) and as ListHistory hands it to a program
 * (LISTHISTORYSTRUCT of HISTLOGENTRY entries), with the argument blocks of
 * SuspendItem, GetSuspendCriteria, ActivateItem, ListHistory,
 * WriteHistoryEvent and DeleteHistory, their codes, function numbers and
 * public entries.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized;
 * each record's comment names its 32-bit size. The one exception is the
 * 420-byte event record of a history-log part, a file format: the operations
 * read and write it with one decoder and one encoder, never by a cast.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZFMHIST_H
#define KQZFMHIST_H

#include "kqzfmitem.h"
#include "kqzfmrec.h"

KQZ_BEGIN_C

struct QX3SESSION;

#define FM_HIST_TS_SIZE 27 /* 26 characters and a NUL */

/* ---- suspension ---------------------------------------------------------- */

/* usReleaseType of the release criteria. */
#define FM_RELTYPE_NONE     0
#define FM_RELTYPE_DATE     1 /* until tsExpDateTime */
#define FM_RELTYPE_ANY      2 /* until an item of any one awaited class arrives */
#define FM_RELTYPE_ALL      3 /* until items of all awaited classes have arrived */
#define FM_RELTYPE_TYPE_MAX 3

/* The release criteria (73 bytes in their 32-bit form). */
typedef struct RELCRITERIASTRUCT {
    ULONG ulStruct; /* not checked by SuspendItem; 0 in a record of GetSuspendCriteria */
    USHORT usReleaseType;
    char itemidDeadlineWB[FM_ITEM_ID_SIZE]; /* the basket the item goes to at the date */
    char tsExpDateTime[FM_HIST_TS_SIZE];    /* empty for none */
    char itemidReadyWB[FM_ITEM_ID_SIZE];    /* the basket the item goes to when the awaited items arrive */
    USHORT usNumAwaitedClasses;
    USHORT *pusAwaitedClasses; /* GetSuspendCriteria: its own array, null for types 0 and 1 */
} RELCRITERIASTRUCT;
#define RELCRITERIASTRUCT_SIZE ((ULONG)sizeof(RELCRITERIASTRUCT))

/* 26 bytes in its 32-bit form. pReleaseCriteria null: no criteria. */
typedef struct SUSPENDITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    RELCRITERIASTRUCT *pReleaseCriteria;
    USHORT *pusAwaitedClasses; /* usNumAwaitedClasses class ids, or null */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SUSPENDITEMDATA;
#define SUSPENDITEMDATA_SIZE ((USHORT)sizeof(SUSPENDITEMDATA))

/* 18 bytes in its 32-bit form. On success usParam 1 and ulParam1 a new
 * RELCRITERIASTRUCT with its class array (both freed with ZarUdiFree), or
 * null when the item is not suspended. */
typedef struct GETSUSPENDCRITERIADATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETSUSPENDCRITERIADATA;
#define GETSUSPENDCRITERIADATA_SIZE ((USHORT)sizeof(GETSUSPENDCRITERIADATA))

/* 18 bytes in its 32-bit form. */
typedef struct ACTIVATEITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ACTIVATEITEMDATA;
#define ACTIVATEITEMDATA_SIZE ((USHORT)sizeof(ACTIVATEITEMDATA))

/* ---- history --------------------------------------------------------------- */

#define FM_EVENT_LOCATION_SIZE 98  /* an event's location text, its length word excluded */
#define FM_EVENT_DATA_SIZE     220 /* an event's text, its length word excluded */
#define FM_HIST_LOCATION_SIZE  98  /* HISTLOGENTRY keeps at most 97 characters and a NUL */
#define FM_REPTYPE_SIZE        9

/* One event as the library keeps it: a row of the event query, or a record
 * of a history-log part (420 bytes there). The length words of Location and
 * EventData count 2 more than their texts. */
typedef struct EVENTINFOSTRUCT {
    char szSessionTS[FM_HIST_TS_SIZE];
    SHORT sEventCode;
    char szCreated[FM_HIST_TS_SIZE];
    LONG iUserid;
    char szItemID[FM_ITEM_ID_SIZE];
    char szRepType[FM_REPTYPE_SIZE];
    LONG iPartNum;
    SHORT sVersionNum;
    SHORT sUnitOfMeasr;
    LONG iMeasure;
    USHORT usLocationLength;
    char achLocation[FM_EVENT_LOCATION_SIZE];
    USHORT usEventDataLength;
    char achEventData[FM_EVENT_DATA_SIZE];
} EVENTINFOSTRUCT;

/* The event record of a history-log part, in bytes. */
#define FM_EVENT_RECORD_SIZE 420

/* One formatted event (131 bytes in its 32-bit form). */
typedef struct HISTLOGENTRY {
    USHORT usEventCode;
    char tsCreated[FM_HIST_TS_SIZE];
    char szLocation[FM_HIST_LOCATION_SIZE];
    char *pszEventText; /* inside the same block */
} HISTLOGENTRY;
#define HISTLOGENTRY_SIZE   ((ULONG)sizeof(HISTLOGENTRY))
#define HISTLOGENTRY_STRUCT 131u /* the packed size the entry is known by */

/* The result of ListHistory: one block, freed with ZarUdiFree; the texts
 * follow the entry array. Without events it holds one zeroed entry (139
 * bytes in its 32-bit form). cbStruct is the packed size the block is known
 * by: LISTHISTORYSTRUCT_HEADER_STRUCT, HISTLOGENTRY_STRUCT for each entry it
 * has room for, and the texts (LISTHISTORYSTRUCT_EMPTY_STRUCT without events). */
typedef struct LISTHISTORYSTRUCT {
    ULONG cbStruct; /* the whole block, packed */
    ULONG ulNumOfEntries;
    HISTLOGENTRY EventLogEntries[1]; /* room for at least ulNumOfEntries, the valid ones first */
} LISTHISTORYSTRUCT;
#define LISTHISTORYSTRUCT_SIZE          ((ULONG)sizeof(LISTHISTORYSTRUCT))
#define LISTHISTORYSTRUCT_HEADER_SIZE   ((ULONG)offsetof(LISTHISTORYSTRUCT, EventLogEntries))
#define LISTHISTORYSTRUCT_HEADER_STRUCT 8u
#define LISTHISTORYSTRUCT_EMPTY_STRUCT  (LISTHISTORYSTRUCT_HEADER_STRUCT + HISTLOGENTRY_STRUCT) /* 139 */

/* fCurrentHistoryRequest of ListHistory. */
#define FM_HISTORY_ALL          0 /* the library's events and the history-log part */
#define FM_HISTORY_LIBRARY_ONLY 1

/* 22 bytes in its 32-bit form. */
typedef struct LISTHISTORYDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    ULONG fCurrentHistoryRequest; /* FM_HISTORY_* */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTHISTORYDATA;
#define LISTHISTORYDATA_SIZE ((USHORT)sizeof(LISTHISTORYDATA))

/* 28 bytes in its 32-bit form. */
typedef struct WRITEHISTORYDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    SHORT sEventCode;
    char *pszEvent;
    char *pszLocation;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} WRITEHISTORYDATA;
#define WRITEHISTORYDATA_SIZE ((USHORT)sizeof(WRITEHISTORYDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEHISTORYDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEHISTORYDATA;
#define DELETEHISTORYDATA_SIZE ((USHORT)sizeof(DELETEHISTORYDATA))

/* ---- event codes ------------------------------------------------------------ */

#define FM_EVENT_SUSPENDED          12 /* without criteria */
#define FM_EVENT_SUSPENDED_DATE     13
#define FM_EVENT_SUSPENDED_ANY      14
#define FM_EVENT_SUSPENDED_ALL      15
#define FM_EVENT_ACTIVATED          16
#define FM_EVENT_OLD_LOG_HEADER     22 /* the entry before the older records of a history-log part */
#define FM_MSG_EVENT_DEFAULT        2272
#define FM_HISTORY_AFFILIATION_TYPE 16 /* the affiliation of an item's history-log parts */

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_HIST_KEYWORD_UNPAIRED 1    /* a class-10 keyword without its class-9 partner */
#define FM_RC_HIST_TEXT_NO_MEMORY   8    /* no memory for a formatted text */
#define FM_RC_SUSP_NOT_FOLDER       6224 /* awaited classes for an item that is not a folder */
#define FM_RC_SUSP_CLASS_ZERO       6227 /* an awaited class 0 */
#define FM_RC_HIST_EVENT_ARG        6312 /* the event text of WriteHistoryEvent */
#define FM_RC_HIST_LOCATION_ARG     6313 /* its location */
#define FM_RC_HIST_ITEM_IN_FLOW     8102 /* DeleteHistory of an item in a work flow */
#define FM_RC_HIST_UNREADABLE       8103 /* an event or history-log part that cannot be read */
#define FM_RC_HIST_NO_MSG_FILE      8104
#define FM_RC_HIST_NO_MESSAGE       8105
#define FM_RC_HIST_BAD_REQUEST      8133 /* fCurrentHistoryRequest not 0 or 1 */
#define FM_RC_SUSP_BAD_TYPE         8491 /* release type not 0 to 3 */
#define FM_RC_SUSP_BAD_DATE         8492 /* date missing for type 1 or not a time stamp */
#define FM_RC_SUSP_NO_DEADLINE_WB   8493
#define FM_RC_SUSP_BAD_COUNT        8494 /* awaited-class count against the release type */
#define FM_RC_SUSP_BAD_CLASSES      8495 /* awaited-class array against the release type */
#define FM_RC_SUSP_NO_READY_WB      8496
#define FM_RC_SUSP_NO_INDEX_CLASS   8497
#define FM_RC_NOT_SUSPENDED         8498 /* ActivateItem of an item not suspended */

#define FM_FN_ACTIVATEITEM       0
#define FM_FN_DELETEHISTORY      17
#define FM_FN_GETSUSPENDCRITERIA 36
#define FM_FN_LISTHISTORY        43
#define FM_FN_SUSPENDITEM        55
#define FM_FN_WRITEHISTORYEVENT  58

/* The implementations, run by the dispatcher under their call names. Each
 * clears usParam, ulParam1 and ulParam2 and stores its code in ulRC. */
KQZAPI USHORT SuspendItem(void *pArgBlock);
KQZAPI USHORT GetSuspendCriteria(void *pArgBlock);
KQZAPI USHORT ActivateItem(void *pArgBlock);
KQZAPI USHORT ListHistory(void *pArgBlock);
KQZAPI USHORT WriteHistoryEvent(void *pArgBlock);
KQZAPI USHORT DeleteHistory(void *pArgBlock);

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3SuspendItem(SIMSESSION *hSession, char *pitemidItem, RELCRITERIASTRUCT *pReleaseCriteria,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetSuspendCriteria(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ActivateItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListHistory(SIMSESSION *hSession, char *pitemidItem, ULONG fCurrentHistoryRequest,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3WriteHistoryEvent(SIMSESSION *hSession, char *pszItemID, SHORT sEventCode, char *pszEvent,
                                 char *pszLocation, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteHistory(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
