/*
 * Items and their attributes in the client interface: the open-attribute
 * handle (ITEM) that holds one item's values while a program reads and
 * changes them, the record naming a user who holds an item checked out
 * (USERACCESSSTRUCT), the attribute value entry of the interface
 * (ATTRLISTSTRUCT) and an item's description (ITEMINFOSTRUCT), with the
 * argument blocks of the calls that open, read, write, save and close a
 * handle and create, delete and describe items.
 *
 * An ITEM handle is registered as a live internal handle (FM_HANDLE_ITEM,
 * kqzfmcore.h) while it is open: every call checks it there before it reads
 * a field, and a closed handle is refused, never read.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized;
 * ulStruct and cbStruct hold the sizes here, and each record's comment
 * names its 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMITEM_H
#define KQZFMITEM_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

struct QX3SESSION;
struct ATTRDATA;

#define FM_ITEM_ID_SIZE       17 /* 16 characters and a NUL */
#define FM_ITEM_USER_SIZE     27 /* a user id of at most 26 characters */
#define FM_ITEM_LABEL_SIZE    51
#define FM_ITEM_CHECKOUT_SIZE 9 /* ITEMINFOSTRUCT keeps at most 8 characters of the holder */

/* Item types. */
#define FM_ITEMTYPE_DOCUMENT   1u
#define FM_ITEMTYPE_FOLDER     2u
#define FM_ITEMTYPE_WORKBASKET 4u
#define FM_ITEMTYPE_2080       2080u
#define FM_ITEMTYPE_2112       2112u

/* Access levels of an open-attribute handle. */
#define FM_ACCESS_READ   0
#define FM_ACCESS_UPDATE 2

/* Dispositions of CloseAttr. */
#define FM_CLOSE_STORE 0
#define FM_CLOSE_DROP  1

/* ulOpenStatus of ITEMINFOSTRUCT. */
#define FM_OPENSTATUS_OPEN     2 /* an open-attribute handle of this session holds the item */
#define FM_OPENSTATUS_NOT_OPEN 3

/* The system attributes (ids from 0xF000 up name them everywhere). */
#define OIM_ID_UID                   61440u
#define OIM_ID_SUPER_CLASS           61441u
#define OIM_ID_CLASS                 61442u
#define OIM_ID_CHECKOUT              61445u
#define OIM_ID_WIP_STATUS            61446u
#define OIM_ID_ADD_REM_TIMESTAMP     61447u
#define OIM_ID_SYS_MOD_TIMESTAMP     61448u
#define OIM_ID_ITEM_CREATE_TIMESTAMP 61449u
#define OIM_ID_ITEM_NAME             61450u
#define OIM_NUM_SYS_ATTRS            9

/* Style bits of an attribute list entry (usAttrStyle). */
#define FM_STYLE_OPTIONAL  0x01u /* clear: the attribute is required */
#define FM_STYLE_WRITABLE  0x04u
#define FM_STYLE_HAS_VALUE 0x10u

/* The open-attribute handle (51 bytes in its 32-bit form). */
typedef struct ITEM {
    ULONG ulCheckValue; /* FM_TAG_ITEM while open */
    BOOL32 bModified;   /* a value was written since the open or the last save */
    USHORT usAccessLevel;
    char itemidItem[FM_ITEM_ID_SIZE];
    USHORT usIndexClass; /* as the handle now holds it; 0 for none */
    USHORT usBaseViewID; /* the current view of the class; 0 for none */
    USHORT usNumSysAttrs;
    struct ATTRDATA *pattrSystem; /* ended by an entry whose sConstant is -1 */
    USHORT usNumUserAttrs;
    struct ATTRDATA *pattrUser; /* null for an item without class */
    USHORT usOldIndexClass;     /* as last stored */
    USHORT usOldBaseViewID;
    HMTX hmtxItemSem;
} ITEM;
#define ITEM_SIZE ((ULONG)sizeof(ITEM))

/* A user who holds an item checked out (52 bytes in its 32-bit form). */
typedef struct USERACCESSSTRUCT {
    ULONG ulStruct; /* USERACCESSSTRUCT_STRUCT */
    ULONG ulAccessLevel;
    char useridCheckout[FM_ITEM_USER_SIZE];
    char szItemID[FM_ITEM_ID_SIZE];
} USERACCESSSTRUCT;
#define USERACCESSSTRUCT_SIZE   ((ULONG)sizeof(USERACCESSSTRUCT))
#define USERACCESSSTRUCT_STRUCT 52u /* the value of ulStruct, the packed size the record is known by */

/* One attribute value of the interface (16 bytes in its 32-bit form). */
typedef struct ATTRLISTSTRUCT {
    ULONG ulStruct;          /* ATTRLISTSTRUCT_STRUCT */
    char *pszAttributeValue; /* null for no value */
    ULONG fAttrFlags;
    USHORT usAttrId; /* from 0xF000 up: a system attribute */
    USHORT usAttrType;
} ATTRLISTSTRUCT;
#define ATTRLISTSTRUCT_SIZE   ((ULONG)sizeof(ATTRLISTSTRUCT))
#define ATTRLISTSTRUCT_STRUCT 16u /* the value of ulStruct, the packed size the record is known by */

/* An item's description (78 bytes in its 32-bit form). */
typedef struct ITEMINFOSTRUCT {
    ULONG ulStruct; /* ITEMINFOSTRUCT_STRUCT */
    BOOL32 fSuspended;
    USHORT usItemType;
    USHORT usIndexClass;
    ULONG ulOpenStatus; /* FM_OPENSTATUS_* */
    USHORT usWipStatus; /* 0, 1, 2, 4 or 8 */
    char useridCheckout[FM_ITEM_CHECKOUT_SIZE];
    char szLabel[FM_ITEM_LABEL_SIZE];
} ITEMINFOSTRUCT;
#define ITEMINFOSTRUCT_SIZE   ((ULONG)sizeof(ITEMINFOSTRUCT))
#define ITEMINFOSTRUCT_STRUCT 78u /* the value of ulStruct, the packed size the record is known by */

/* ---- argument blocks ---------------------------------------------------- */

/* 24 bytes in its 32-bit form. */
typedef struct OPENITEMATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    const char *pszItemID;
    USHORT usClassId; /* 0, or the class the caller expects */
    ULONG ulAccessLevel;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} OPENITEMATTRDATA;
#define OPENITEMATTRDATA_SIZE ((USHORT)sizeof(OPENITEMATTRDATA))

/* 20 bytes in its 32-bit form. */
typedef struct READATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;
    USHORT usAttributeId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} READATTRDATA;
#define READATTRDATA_SIZE ((USHORT)sizeof(READATTRDATA))

/* 24 bytes in its 32-bit form. */
typedef struct WRITEATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;
    USHORT usAttributeId;
    const char *pszAttributeValue; /* null or empty removes the value */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} WRITEATTRDATA;
#define WRITEATTRDATA_SIZE ((USHORT)sizeof(WRITEATTRDATA))

/* 18 bytes in its 32-bit form. */
typedef struct SAVEATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SAVEATTRDATA;
#define SAVEATTRDATA_SIZE ((USHORT)sizeof(SAVEATTRDATA))

/* 22 bytes in its 32-bit form. */
typedef struct CLOSEATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;
    ULONG ulDisposition; /* FM_CLOSE_STORE or FM_CLOSE_DROP */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CLOSEATTRDATA;
#define CLOSEATTRDATA_SIZE ((USHORT)sizeof(CLOSEATTRDATA))

/* 20 bytes in its 32-bit form. */
typedef struct CHANGEINDEXCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;
    USHORT usClassId; /* 0 removes the class */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CHANGEINDEXCLASSDATA;
#define CHANGEINDEXCLASSDATA_SIZE ((USHORT)sizeof(CHANGEINDEXCLASSDATA))

/* 32 bytes in its 32-bit form. */
typedef struct CREATEITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usItemType;
    USHORT usIndexClass; /* 0 for no class */
    USHORT usNumOfAttrs;
    ATTRLISTSTRUCT *pAttributeList;
    ULONG ulAccessControl; /* carried, not read */
    char *pchValueBuffer;  /* the value texts of the list, each with its NUL, in list order */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATEITEMDATA;
#define CREATEITEMDATA_SIZE ((USHORT)sizeof(CREATEITEMDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    const char *pszItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEITEMDATA;
#define DELETEITEMDATA_SIZE ((USHORT)sizeof(DELETEITEMDATA))

/* 20 bytes in its 32-bit form. */
typedef struct GETITEMINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    const char *pszItemID;
    USHORT usClassId; /* carried, not read */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETITEMINFODATA;
#define GETITEMINFODATA_SIZE ((USHORT)sizeof(GETITEMINFODATA))

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_ALREADY_HELD_BY_SESSION 3022 /* DeleteItem: this session's own check-out stands in the way */
#define FM_RC_READ_ONLY_HANDLE        6208
#define FM_RC_BAD_ITEM_HANDLE         6210
#define FM_RC_ATTRS_WITHOUT_LIST      6211
#define FM_RC_NO_ITEM_ID              6213
#define FM_RC_BAD_ACCESS_LEVEL        6215
#define FM_RC_BAD_DISPOSITION         6217
#define FM_RC_BAD_ITEM_TYPE           6219
#define FM_RC_NOT_DOC_OR_FOLDER       6225
#define FM_RC_REQUIRED_VALUE          6228
#define FM_RC_BAD_VALUE               6229
#define FM_RC_ITEMINFO_BAD_TYPE       6236
#define FM_RC_READ_ONLY_ATTR          6237
#define FM_RC_ITEMINFO_NO_ITEM        6238
#define FM_RC_NO_VALUE                6249
#define FM_RC_CHECKED_OUT_BY_OTHER    6250
#define FM_RC_NOTHING_WRITTEN         6252
#define FM_RC_CHECKED_OUT_ELSEWHERE   6261 /* treated as 6250 */
#define FM_RC_ITEM_NOT_FOUND          6266
#define FM_RC_CHILD_BLOCKERS          6317
/* Entry checks. */
#define FM_RC_BAD_ITEM_ID_ARG    6274
#define FM_RC_BAD_ATTR_LIST      6276
#define FM_RC_BAD_ATTR_VALUE_ARG 6279
/* The extended code of a store that the library asks to be tried again. */
#define FM_EXT_RETRY_STORE 7243

#define FM_FN_CHANGEINDEXCLASS 63
#define FM_FN_CLOSEATTR        65
#define FM_FN_CREATEITEM       68
#define FM_FN_DELETEITEM       70
#define FM_FN_GETITEMINFO      78
#define FM_FN_OPENITEMATTR     92
#define FM_FN_READATTR         96
#define FM_FN_SAVEATTR         101
#define FM_FN_WRITEATTR        107

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG ZarUdiOpenItemAttr(SIMSESSION *hSession, const char *pszItemID, USHORT usClassId, ULONG ulAccessLevel,
                               ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiReadAttr(SIMSESSION *hSession, ITEM *hItem, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC);
KQZAPI LONG ZarUdiWriteAttr(SIMSESSION *hSession, ITEM *hItem, USHORT usAttributeId, const char *pszAttributeValue,
                            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiSaveAttr(SIMSESSION *hSession, ITEM *hItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCloseAttr(SIMSESSION *hSession, ITEM *hItem, ULONG ulDisposition, ASYNCCTLSTRUCT *pAsyncCtl,
                            RCSTRUCT *pRC);
KQZAPI LONG ZarUdiChangeIndexClass(SIMSESSION *hSession, ITEM *hItem, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCreateItem(SIMSESSION *hSession, USHORT usItemType, USHORT usIndexClass, USHORT usNumOfAttrs,
                             const ATTRLISTSTRUCT *pAttributeList, ULONG ulAccessControl, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC);
KQZAPI LONG ZarUdiDeleteItem(SIMSESSION *hSession, const char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetItemInfo(SIMSESSION *hSession, const char *pszItemID, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);

KQZ_END_C

#endif
