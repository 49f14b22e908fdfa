/*
 * Tables of contents, item snapshots and folders of the client interface.
 *
 * A table of contents lists the items that lie directly in a folder or a work
 * basket. GetTOC reads it and hands out a table-of-contents handle that keeps
 * the filter and the container's time stamps; TOCStatus tells whether it is
 * out of date, GetTOCUpdates brings it up to date in place and marks every
 * entry, CloseTOC frees it. A handle lives in the core's registry of internal
 * handles (kind FM_HANDLE_TOC): every call checks it there, and a close frees
 * it only when no other call of the session still uses it.
 *
 * A snapshot is a read-only picture of one item: type, class, time stamps,
 * check-out holder, work-flow position, suspension state and attribute
 * values. GetItemSnapshot makes one, GetTOCData one per table-of-contents
 * entry; each result is one block that the caller frees with ZarUdiFree.
 *
 * Folders hold items through links: AddFolderItem, RemoveFolderItem, and
 * GetItemXREF for the folders that hold an item.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * ulStruct holds the size here; each record's comment names its packed
 * 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMTOC_H
#define KQZFMTOC_H

#include "kqzfmitem.h"
#include "kqzfmobj.h"

KQZ_BEGIN_C

#define FM_TS_SIZE 27 /* a time stamp: 26 characters and a NUL */

/* Item types (FM_ITEMTYPE_*) are those of kqzfmitem.h. */

/* usItemType filters of GetTOC and TOCCount. */
#define FM_TOC_TYPE_DOCUMENTS 1u
#define FM_TOC_TYPE_FOLDERS   2u
#define FM_TOC_TYPE_BOTH      256u

/* usWipFilter bits: the work states, and all of them. */
#define FM_TOC_WIP_STATE1  0x01u
#define FM_TOC_WIP_STATE2  0x02u
#define FM_TOC_WIP_STATE4  0x04u
#define FM_TOC_WIP_STATE8  0x08u
#define FM_TOC_WIP_STATE16 0x10u
#define FM_TOC_WIP_ALL     0x80u
#define FM_TOC_WIP_MASK    0x9Fu

/* usSuspendFilter. */
#define FM_TOC_SUSPENDED 32u
#define FM_TOC_ACTIVE    64u
#define FM_TOC_BOTH      128u

/* usItemStatus of an entry after GetTOCUpdates. */
#define FM_TOC_UNCHANGED 0u
#define FM_TOC_NEW       1u
#define FM_TOC_CHANGED   2u
#define FM_TOC_REMOVED   3u

/* fCheck of TOCStatus and fUpdate of GetTOCUpdates. */
#define FM_TOC_CHECK_STAMPS   1u /* the container's time stamps only */
#define FM_TOC_CHECK_CONTENTS 2u /* the contents as well, entry by entry */

/* One entry of a table of contents (54 bytes in its packed 32-bit form). */
typedef struct TOCENTRYSTRUCT {
    ULONG ulStruct; /* TOCENTRYSTRUCT_STRUCT */
    USHORT usItemStatus;
    USHORT usIndexClass;
    USHORT usItemType;
    char szItemID[FM_ITEMID_SIZE];
    char tsItemChanged[FM_TS_SIZE];
} TOCENTRYSTRUCT;
#define TOCENTRYSTRUCT_SIZE   ((ULONG)sizeof(TOCENTRYSTRUCT))
#define TOCENTRYSTRUCT_STRUCT 54u /* the value of ulStruct, the packed size the record is known by */

/* The table-of-contents handle (99 bytes in its packed 32-bit form). The
 * entry array belongs to the handle: valid until a GetTOCUpdates replaces it
 * or the handle is closed. */
typedef struct TOCCONTROLSTRUCT {
    ULONG ulCheckValue; /* FM_TAG_TOC while open */
    char tsItemChanged[FM_TS_SIZE];
    char tsItemUser[FM_TS_SIZE];
    char pszItemID[FM_ITEMID_SIZE];
    USHORT usItemTypeFilter;
    USHORT usWipFilter;
    USHORT usSuspendFilter;
    USHORT usNbrOfClasses;
    USHORT *pusClassIdList; /* the handle's own copy; null when the count is 0 */
    ULONG ulNumOfTOCEntries;
    HMTX hmtxHTOCSem; /* guards the entries, their count and the time stamps */
    TOCENTRYSTRUCT *pTOCEntry;
} TOCCONTROLSTRUCT;
#define TOCCONTROLSTRUCT_SIZE ((ULONG)sizeof(TOCCONTROLSTRUCT))

/* The work-flow part of a snapshot (98 bytes in its packed 32-bit form). */
typedef struct WMSNAPSHOTSTRUCT {
    ULONG ulStruct; /* WMSNAPSHOTSTRUCT_STRUCT */
    USHORT usWIPStatus;
    USHORT usReleaseType; /* 0 to 3 from the suspension rows; FM_RELEASE_NONE without any */
    USHORT usPriority;
    char szWorkFlowID[FM_ITEMID_SIZE];
    char tsWFEntry[FM_TS_SIZE];
    char tsEnteredWB[FM_TS_SIZE];
    char szWorkBasketID[FM_ITEMID_SIZE];
} WMSNAPSHOTSTRUCT;
#define WMSNAPSHOTSTRUCT_SIZE   ((ULONG)sizeof(WMSNAPSHOTSTRUCT))
#define WMSNAPSHOTSTRUCT_STRUCT 98u /* the value of ulStruct, the packed size the record is known by */
#define FM_RELEASE_NONE         4u

/* The attribute values of a snapshot (18 bytes in its packed 32-bit form). */
typedef struct ICVIEWSTRUCT {
    ULONG ulStruct; /* ICVIEWSTRUCT_STRUCT */
    struct ICVIEWSTRUCT *pNextICView;
    struct ATTRLISTSTRUCT *PATTRLISTSTRUCT; /* usNumAttributes entries: the view's, then the system ones */
    USHORT usIndexClass;
    USHORT usViewId;
    USHORT usNumAttributes;
} ICVIEWSTRUCT;
#define ICVIEWSTRUCT_SIZE   ((ULONG)sizeof(ICVIEWSTRUCT))
#define ICVIEWSTRUCT_STRUCT 18u /* the value of ulStruct, the packed size the record is known by */

/* One snapshot (118 bytes in its packed 32-bit form). */
typedef struct SNAPSHOTSTRUCT {
    ULONG ulStruct; /* SNAPSHOTSTRUCT_STRUCT */
    WMSNAPSHOTSTRUCT *pWmSnapshot;
    ICVIEWSTRUCT *pICView;
    USHORT usNumViews;
    USHORT usItemType;
    ULONG ulOpenStatus; /* FM_OPEN_STATUS_* */
    char szItemID[FM_ITEMID_SIZE];
    char useridCheckout[SIM_USERID_SIZE];
    char tsCreate[FM_TS_SIZE];
    char tsModify[FM_TS_SIZE];
} SNAPSHOTSTRUCT;
#define SNAPSHOTSTRUCT_SIZE   ((ULONG)sizeof(SNAPSHOTSTRUCT))
#define SNAPSHOTSTRUCT_STRUCT 118u /* the value of ulStruct, the packed size the record is known by */
#define FM_OPEN_STATUS_OPEN   2u   /* the session holds it open for update */
#define FM_OPEN_STATUS_CLOSED 3u

/* The position of an annotation part (20 bytes in its packed 32-bit form). */
typedef struct ANNOTATIONSTRUCT {
    ULONG ulStruct;
    ULONG ulPart;
    ULONG ulPageNumber;
    USHORT usX;
    USHORT usY;
    USHORT usT;
    USHORT usAnnotUnused;
} ANNOTATIONSTRUCT;
#define ANNOTATIONSTRUCT_SIZE ((ULONG)sizeof(ANNOTATIONSTRUCT))

/* One part affiliated with an item (182 bytes in its packed 32-bit form). */
typedef struct AFFTOCENTRYSTRUCT {
    ULONG ulStruct;                  /* AFFTOCENTRYSTRUCT_STRUCT */
    ANNOTATIONSTRUCT AnnotationData; /* an annotation's position; zero for other parts */
    ULONG ulObjType;                 /* the affiliation; FM_AFF_CONTENT for a plain part */
    OBJ Obj;
    ULONG ulObjConCls;
    ULONG ulObjLength;
    ULONG ulPartSeqNumber;
    ULONG ulPartFlags;
    char tsCreate[FM_TS_SIZE];
    char tsModify[FM_TS_SIZE];
} AFFTOCENTRYSTRUCT;
#define AFFTOCENTRYSTRUCT_SIZE   ((ULONG)sizeof(AFFTOCENTRYSTRUCT))
#define AFFTOCENTRYSTRUCT_STRUCT 182u /* the value of ulStruct, the packed size the record is known by */

/* fReadAttrInd of GetItemSnapshot. */
#define FM_SNAP_SYSTEM_ATTRS 0x01u
#define FM_SNAP_VIEW_ATTRS   0x02u
#define FM_SNAP_WORKFLOW     0x04u
#define FM_SNAP_MASK         0x07u

/* ulDataFlags of GetTOCData. */
#define FM_TOCDATA_VIEW_ATTRS   0x01u
#define FM_TOCDATA_SYSTEM_ATTRS 0x02u
#define FM_TOCDATA_CHECKOUT     0x04u /* needs FM_TOCDATA_SYSTEM_ATTRS */
#define FM_TOCDATA_WORKFLOW     0x08u
#define FM_TOCDATA_RELEASE      0x10u /* needs FM_TOCDATA_WORKFLOW */
#define FM_TOCDATA_MASK         0x1Fu
#define FM_TOCDATA_MAX_ENTRIES  50u

/* The system attributes a snapshot adds when asked for. */
#define FM_SYSATTR_COUNT 6u

/* ulFilter of GetItemXREF: the folders that hold the item. */
#define FM_XREF_FOLDERS 2u

/* ---- argument blocks ---------------------------------------------------- */

/* 30 bytes in its packed 32-bit form. */
typedef struct GETTOCDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    USHORT usItemType;
    USHORT usWipFilter;
    USHORT usSuspendFilter;
    USHORT usNbrOfClasses;
    USHORT *pusClassIdList;
    void *pLinkCriteria; /* carried, never read */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETTOCDATA;
#define GETTOCDATA_SIZE ((USHORT)sizeof(GETTOCDATA))

/* 26 bytes in its packed 32-bit form. */
typedef struct COUNTTOCDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    USHORT usItemType;
    USHORT usWipFilter; /* exactly one of 1, 2, 4, 8 and 128 */
    USHORT usSuspendFilter;
    USHORT usNbrOfClasses;
    USHORT *pusClassIdList;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} COUNTTOCDATA;
#define COUNTTOCDATA_SIZE ((USHORT)sizeof(COUNTTOCDATA))

/* 20 bytes in its packed 32-bit form. */
typedef struct TOCSTATUSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    TOCCONTROLSTRUCT *hTOC;
    USHORT fCheck;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} TOCSTATUSDATA;
#define TOCSTATUSDATA_SIZE ((USHORT)sizeof(TOCSTATUSDATA))

/* 20 bytes in its packed 32-bit form. */
typedef struct GETTOCUPDATESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    TOCCONTROLSTRUCT *hTOC;
    USHORT fUpdate;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETTOCUPDATESDATA;
#define GETTOCUPDATESDATA_SIZE ((USHORT)sizeof(GETTOCUPDATESDATA))

/* 18 bytes in its packed 32-bit form. */
typedef struct CLOSETOCDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    TOCCONTROLSTRUCT *hTOC;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CLOSETOCDATA;
#define CLOSETOCDATA_SIZE ((USHORT)sizeof(CLOSETOCDATA))

/* 22 bytes in its packed 32-bit form. */
typedef struct ITEMSNAPSHOTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    ULONG fReadAttrInd;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ITEMSNAPSHOTDATA;
#define ITEMSNAPSHOTDATA_SIZE ((USHORT)sizeof(ITEMSNAPSHOTDATA))

/* 28 bytes in its packed 32-bit form; its size field is 32-bit. */
typedef struct GETTOCDATADATA {
    ULONG ulStruct;
    struct QX3SESSION *pSession;
    TOCENTRYSTRUCT *pTOCEntries;
    ULONG ulNumEntries;
    ULONG ulDataFlags;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETTOCDATADATA;
#define GETTOCDATADATA_SIZE ((ULONG)sizeof(GETTOCDATADATA))

/* 20 bytes in its packed 32-bit form. */
typedef struct GETITEMAFFILIATEDTOCDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    USHORT usAffiliatedType; /* an affiliation type, or FM_AFF_ALL_PARTS */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETITEMAFFILIATEDTOCDATA;
#define GETITEMAFFILIATEDTOCDATA_SIZE ((USHORT)sizeof(GETITEMAFFILIATEDTOCDATA))
#define FM_AFF_ANNOTATION             8u
#define FM_AFF_CONTENT                128u
#define FM_AFF_ALL_PARTS              256u

/* 18 bytes in its packed 32-bit form. */
typedef struct GETITEMTYPEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETITEMTYPEDATA;
#define GETITEMTYPEDATA_SIZE ((USHORT)sizeof(GETITEMTYPEDATA))

/* 22 bytes in its packed 32-bit form. */
typedef struct ADDFOLDERITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszFolderID;
    char *pszItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDFOLDERITEMDATA;
#define ADDFOLDERITEMDATA_SIZE ((USHORT)sizeof(ADDFOLDERITEMDATA))

/* 22 bytes in its packed 32-bit form. */
typedef struct REMOVEFOLDERITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszFolderID;
    char *pszItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} REMOVEFOLDERITEMDATA;
#define REMOVEFOLDERITEMDATA_SIZE ((USHORT)sizeof(REMOVEFOLDERITEMDATA))

/* 22 bytes in its packed 32-bit form. */
typedef struct GETITEMXREFDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszItemID;
    ULONG ulFilter;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETITEMXREFDATA;
#define GETITEMXREFDATA_SIZE ((USHORT)sizeof(GETITEMXREFDATA))

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_NO_TOC_ENTRIES       3040 /* entry: no entries asked for */
#define FM_RC_TOO_MANY_TOC_ENTRIES 3042 /* entry: more than 50 */
#define FM_RC_NO_TOC_HANDLE        3050
#define FM_RC_SNAPSHOT_NO_ROW      3352 /* the item search found no row; the snapshot is returned */
#define FM_RC_SNAPSHOT_BAD_OPTION  6107
/* The entries' descriptors (an item id: FM_RC_BAD_ITEM_ID_ARG of
 * kqzfmitem.h): a folder id, a class-id list that is not readable. */
#define FM_RC_BAD_FOLDER_ID_ARG  6275
#define FM_RC_BAD_CLASS_LIST_ARG 6278
#define FM_RC_SNAPSHOT_COLUMNS   6113
#define FM_RC_SNAPSHOT_NO_CLASS  6112 /* values asked for, no class; the snapshot is returned */
#define FM_RC_NO_WORKFLOW        6066 /* work-flow part asked for, none; the snapshot is returned */
#define FM_RC_SAME_FOLDER_ITEM   6212 /* also: no folder id (entry) */
#define FM_RC_BAD_CLASS_LIST     6214
#define FM_RC_BAD_XREF_FILTER    6218
#define FM_RC_BAD_TYPE_FILTER    6219
#define FM_RC_BAD_SUSPEND_FILTER 6221
#define FM_RC_BAD_WIP_FILTER     6222
#define FM_RC_REQUEST_FAILED     6223
#define FM_RC_NOT_A_FOLDER       6224
#define FM_RC_BAD_AFF_TYPE       6232
#define FM_RC_NOT_A_CONTAINER    6236 /* also: neither a document nor a folder */
#define FM_RC_NO_ITEM_ROW        6238
#define FM_RC_BAD_TOCDATA_FLAGS  6251
#define FM_RC_FOLDER_HELD        6317
#define FM_RC_BAD_TOC_CHECK      8132
#define FM_RC_BAD_TOC_UPDATE     8138
#define FM_RC_BAD_TOC_HANDLE     8141
#define FM_RC_WB_NOT_CACHED      8470
/* The contents query of a long class filter does not fit its text; the
 * filter is refused before anything is sent. */
#define FM_RC_TOC_QUERY_TOO_LONG 6214
/* An item id that cannot stand in a query text (a NUL or a control
 * character in its 16 characters). */
#define FM_RC_BAD_ITEM_ID_TEXT 6213

#define FM_FN_CLOSETOC             8
#define FM_FN_GETTOCUPDATES        37
#define FM_FN_TOCSTATUS            56
#define FM_FN_ADDFOLDERITEM        61
#define FM_FN_GETITEMAFFILIATEDTOC 77
#define FM_FN_GETITEMTYPE          79
#define FM_FN_GETITEMXREF          81
#define FM_FN_GETTOC               83
#define FM_FN_GETITEMSNAPSHOT      84
#define FM_FN_GETTOCDATA           85
#define FM_FN_REMOVEFOLDERITEM     98
#define FM_FN_TOCCOUNT             139

/* ---- operations other operations call ----------------------------------- */

/* Kinds of QueryItemDB. */
#define FM_QUERYDB_CHECKOUT 1u /* the item's check-out records of any time */
#define FM_QUERYDB_FOLDERS  2u /* the folders that hold the item */

/* Adds the query of the kind to the open request of the library-client
 * session; another kind adds nothing. 0, or 6288 with the extended error. */
KQZAPI USHORT QueryItemDB(void *pLibSession, const char *pszItemID, void *pUnused, USHORT usKind, RCSTRUCT *pRC);
/* Adds the query of the item's work-in-process row (at most one). 0 or 6288. */
KQZAPI USHORT QueryWipItem(void *pLibSession, const char *pszItemID, RCSTRUCT *pRC);
/* Row reader of a check-out row: the holder's 26-character name into the
 * 27-byte text at pUserData, cut at the first blank after the name. 0. */
KQZAPI USHORT ProcessCheckedOutProc(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUserData, USHORT usNumColumns,
                                    const void *pColumns);

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG ZarUdiGetTOC(SIMSESSION *hSession, char *pszItemID, USHORT usItemType, USHORT usWipFilter,
                         USHORT usSuspendFilter, USHORT usNbrOfClasses, USHORT *pusClassIdList, void *pLinkCriteria,
                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetTOCData(SIMSESSION *hSession, TOCENTRYSTRUCT *hTOC, ULONG ulNumEntries, ULONG fTOCDataOptions,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetItemSnapshot(SIMSESSION *hSession, char *pszItemID, ULONG fReadAttrInd, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetItemType(SIMSESSION *hSession, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetItemAffiliatedTOC(SIMSESSION *hSession, char *pszItemID, USHORT usAffiliatedType,
                                       ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetItemXREF(SIMSESSION *hSession, char *pszItemID, ULONG ulFilter, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);
KQZAPI LONG ZarUdiAddFolderItem(SIMSESSION *hSession, char *pszFolderID, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC);
KQZAPI LONG ZarUdiRemoveFolderItem(SIMSESSION *hSession, char *pszFolderID, char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC);
KQZAPI LONG Qx3CloseTOC(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetTOCUpdates(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fUpdate, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC);
KQZAPI LONG Qx3TOCStatus(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fCheck, ASYNCCTLSTRUCT *pAsyncCtl,
                         RCSTRUCT *pRC);
KQZAPI LONG Qx3TOCCount(SIMSESSION *hSession, char *pitemidItem, USHORT usItemType, USHORT usWipFilter,
                        USHORT usSuspendFilter, USHORT usNbrOfClasses, USHORT *pusClassIdList,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
