/*
 * Catalogue definitions of the client interface: attributes, index classes,
 * views and the database indexes of an index class. The index records
 * (CLASSINDEXSTRUCT, CLASSINDEXATTRSTRUCT), the argument blocks of the
 * definition calls, their codes and function numbers, and their public
 * entries. The attribute and class records they read (ATTRINFOSTRUCT,
 * CLASSINFOSTRUCT, CLASSATTRSTRUCT) are those of the lookups.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * ulStruct and cbStruct hold the sizes here; each record's comment names its
 * 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMDEFS_H
#define KQZFMDEFS_H

#include "kqzfmlookup.h"

KQZ_BEGIN_C

struct QX3SESSION;

/* Index names: 1 to 18 characters. */
#define FM_INDEXNAME_SIZE 19

/* fIndexFlags of an index. */
#define FM_INDEX_UNIQUE    1u
#define FM_INDEX_NONUNIQUE 2u

/* usIndexSortOrder of an index attribute. */
#define FM_SORT_ASCENDING  1
#define FM_SORT_DESCENDING 2

/* One attribute of an index (8 bytes in its 32-bit form). */
typedef struct CLASSINDEXATTRSTRUCT {
    ULONG ulStruct; /* CLASSINDEXATTRSTRUCT_STRUCT */
    USHORT usAttrId;
    USHORT usIndexSortOrder; /* FM_SORT_* */
} CLASSINDEXATTRSTRUCT;
#define CLASSINDEXATTRSTRUCT_SIZE   ((ULONG)sizeof(CLASSINDEXATTRSTRUCT))
#define CLASSINDEXATTRSTRUCT_STRUCT 8u /* the value of ulStruct, the packed size the record is known by */

/* A database index of an index class (33 bytes in its 32-bit form): the
 * input of AddIndex, and the entries of GetClassIndexes's result, which holds
 * the index records first and all their attribute entries behind them. */
typedef struct CLASSINDEXSTRUCT {
    ULONG ulStruct;    /* CLASSINDEXSTRUCT_STRUCT */
    ULONG fIndexFlags; /* FM_INDEX_* */
    CLASSINDEXATTRSTRUCT *pClassIndexAttr;
    USHORT usNbrAttrIds;
    char szIndexName[FM_INDEXNAME_SIZE];
} CLASSINDEXSTRUCT;
#define CLASSINDEXSTRUCT_SIZE   ((ULONG)sizeof(CLASSINDEXSTRUCT))
#define CLASSINDEXSTRUCT_STRUCT 33u /* the value of ulStruct, the packed size the record is known by */

/* Access-list choices (usACL) of CreateClass and ModifyClass. An index
 * class takes 0, 1, 3, 4 and 5, a view 0, 2 and 5; the library server gives
 * 1, 3, 4 and 5 their meaning. */
#define FM_ACL_BY_NAME    0 /* the access list named in szACLName */
#define FM_ACL_CHOICE_1   1
#define FM_ACL_FROM_CLASS 2 /* views only */
#define FM_ACL_CHOICE_3   3
#define FM_ACL_CHOICE_4   4
#define FM_ACL_KEEP       5

/* fClassOperations of ModifyClass. */
#define FM_CLASSOP_RENAME     0u
#define FM_CLASSOP_REPLACE    1u /* the definition and its attribute list */
#define FM_CLASSOP_KEEP_ATTRS 2u /* the definition, the attribute list kept */

/* fOperations of ModifyAttr. */
#define FM_ATTROP_RENAME  0u
#define FM_ATTROP_REPLACE 1u

/* ---- argument blocks ---------------------------------------------------- */

/* 18 bytes in its 32-bit form. */
typedef struct CREATEATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ATTRINFOSTRUCT *pAttrInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATEATTRDATA;
#define CREATEATTRDATA_SIZE ((USHORT)sizeof(CREATEATTRDATA))

/* 24 bytes in its 32-bit form. */
typedef struct MODIFYATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAttributeId;
    ATTRINFOSTRUCT *pAttrInfo;
    ULONG fOperations; /* FM_ATTROP_* */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYATTRDATA;
#define MODIFYATTRDATA_SIZE ((USHORT)sizeof(MODIFYATTRDATA))

/* 16 bytes in its 32-bit form. */
typedef struct DELETEATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAttributeId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEATTRDATA;
#define DELETEATTRDATA_SIZE ((USHORT)sizeof(DELETEATTRDATA))

/* 16 bytes in its 32-bit form. */
typedef struct XREFATTRDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAttributeId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} XREFATTRDATA;
#define XREFATTRDATA_SIZE ((USHORT)sizeof(XREFATTRDATA))

/* 26 bytes in its 32-bit form. pClassAttrStruct travels beside the record
 * so that an asynchronous call copies the attribute array with the block. */
typedef struct CREATECLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CLASSINFOSTRUCT *pClassInfo;
    USHORT usIndexClass; /* 0: an index class; else a view of this class */
    USHORT usACL;
    CLASSATTRSTRUCT *pClassAttrStruct;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATECLASSDATA;
#define CREATECLASSDATA_SIZE ((USHORT)sizeof(CREATECLASSDATA))

/* 28 bytes in its 32-bit form. */
typedef struct MODIFYCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CLASSINFOSTRUCT *pClassInfo;
    USHORT usClassType; /* FM_CLASSTYPE_CLASS or FM_CLASSTYPE_VIEW */
    USHORT usID;
    ULONG fClassOperations; /* FM_CLASSOP_* */
    USHORT usACL;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYCLASSDATA;
#define MODIFYCLASSDATA_SIZE ((USHORT)sizeof(MODIFYCLASSDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETECLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassType;
    USHORT usID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETECLASSDATA;
#define DELETECLASSDATA_SIZE ((USHORT)sizeof(DELETECLASSDATA))

/* 24 bytes in its 32-bit form. */
typedef struct ADDINDEXDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usIndexClass;
    CLASSINDEXSTRUCT *pClassIndex;
    CLASSINDEXATTRSTRUCT *pClassIndexAttr; /* the record's, so that it is described */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDINDEXDATA;
#define ADDINDEXDATA_SIZE ((USHORT)sizeof(ADDINDEXDATA))

/* 20 bytes in its 32-bit form. */
typedef struct DELETEINDEXDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usIndexClass;
    char *pszIndexName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEINDEXDATA;
#define DELETEINDEXDATA_SIZE ((USHORT)sizeof(DELETEINDEXDATA))

/* 16 bytes in its 32-bit form. */
typedef struct GETCLASSINDEXESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usIndexClass;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETCLASSINDEXESDATA;
#define GETCLASSINDEXESDATA_SIZE ((USHORT)sizeof(GETCLASSINDEXESDATA))

/* 16 bytes in its 32-bit form. */
typedef struct GETINDEXCLASSSTATUSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usIdxClassID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETINDEXCLASSSTATUSDATA;
#define GETINDEXCLASSSTATUSDATA_SIZE ((USHORT)sizeof(GETINDEXCLASSSTATUSDATA))

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_INDEX_WITHOUT_ATTRS 6220
#define FM_RC_BAD_INDEX_CLASS     6227 /* DeleteIndex with index class 0 */
#define FM_RC_NO_INDEX_ATTRS      8139
#define FM_RC_NO_INDEX_RECORD     8144 /* no index record, or its attribute list unreadable */
#define FM_RC_NO_INDEX_NAME       8147
#define FM_RC_BAD_MIN_MAX         8214
#define FM_RC_BAD_ATTR_RECORD     8359
#define FM_RC_BAD_ATTR_OPERATIONS 8360
#define FM_RC_BAD_CLASS_RECORD    8361
#define FM_RC_CLASS_ID_ZERO       8362
#define FM_RC_BAD_CLASS_OPS       8363
#define FM_RC_NO_ACL              8368 /* no access-list name, or no access list of that name */
#define FM_RC_NO_ATTR_NAME        8375
#define FM_RC_NO_LANGUAGE         8376
#define FM_RC_BAD_ATTR_TYPE       8377
#define FM_RC_BAD_ORIENTATION     8378
#define FM_RC_BAD_BIDI_MODE       8379
#define FM_RC_BAD_NUMERIC_DEFAULT 8380
#define FM_RC_BIDI_ON_DATE        8381
#define FM_RC_NO_CLASS_NAME       8383
#define FM_RC_NO_VIEW_NAME        8384
#define FM_RC_BAD_INDEX_FLAGS     8385
#define FM_RC_BAD_CLASS_ATTRS     8386 /* the attribute array cannot be read, or count and pointer disagree */
#define FM_RC_BAD_VIEW_ACCESS     8387
#define FM_RC_BAD_REQUIRED_FLAG   8388
#define FM_RC_BAD_SORT_ORDER      8389
#define FM_RC_BAD_ACL_CHOICE      8391

#define FM_FN_ADDINDEX            2
#define FM_FN_CREATEATTR          10
#define FM_FN_CREATECLASS         11
#define FM_FN_DELETEATTR          14
#define FM_FN_DELETECLASS         15
#define FM_FN_DELETEINDEX         18
#define FM_FN_MODIFYATTR          29
#define FM_FN_MODIFYCLASS         30
#define FM_FN_XREFATTR            59
#define FM_FN_GETCLASSINDEXES     75
#define FM_FN_GETINDEXCLASSSTATUS 135

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3CreateAttr(SIMSESSION *hSession, ATTRINFOSTRUCT *pAttrInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyAttr(SIMSESSION *hSession, USHORT usAttributeId, ATTRINFOSTRUCT *pAttrInfo, ULONG fOperations,
                          ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3XrefAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3CreateClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usIndexClass, USHORT usACL,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usClassType, USHORT usID,
                           ULONG fClassOperations, USHORT usACL, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteClass(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC);
KQZAPI LONG Qx3GetIndexClassStatus(SIMSESSION *hSession, USHORT usIdxClassID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3AddIndex(SIMSESSION *hSession, USHORT usIndexClass, CLASSINDEXSTRUCT *pClassIndex,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteIndex(SIMSESSION *hSession, USHORT usIndexClass, char *pszIndexName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetClassIndexes(SIMSESSION *hSession, USHORT usIndexClass, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
