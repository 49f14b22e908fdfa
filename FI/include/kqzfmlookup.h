/*
 * The catalogue lookups of the client interface: which index classes, views
 * and attributes the library holds, how one class, view or attribute is
 * defined, the user's privileges on a class or view, the current view of a
 * class, and the names of each in every national language.
 *
 * A session with catalogue caches answers from them without a message to the
 * library server; a light session (bit 0 of fSessionType) asks the library
 * server. Results are blocks that the caller frees with ZarUdiFree.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * ulStruct and cbStruct hold the sizes here; each record's comment names its
 * 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMLOOKUP_H
#define KQZFMLOOKUP_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

struct SESSIONCLASSINFO;
struct SESSIONVIEWINFO;
struct ATTRDATA;

/* Text fields of the results: n bytes hold at most n - 1 characters. */
#define FM_LK_NAME_SIZE        33
#define FM_LK_DESCRIPTION_SIZE 41
#define FM_LK_LANGUAGE_SIZE    4
#define FM_LK_ACLNAME_SIZE     18
#define FM_LK_COLLECTION_SIZE  45
#define FM_LK_STORESITE_SIZE   9
#define FM_LK_PRIVSTRING_SIZE  401 /* 400 characters '0' or '1' and a NUL */

/* One class, view or attribute of a list (80 bytes in its 32-bit form). */
typedef struct NAMESTRUCT {
    ULONG ulStruct; /* NAMESTRUCT_STRUCT */
    USHORT usID;
    char szName[FM_LK_NAME_SIZE];
    char szDescription[FM_LK_DESCRIPTION_SIZE]; /* left empty by the lookups */
} NAMESTRUCT;
#define NAMESTRUCT_SIZE   ((ULONG)sizeof(NAMESTRUCT))
#define NAMESTRUCT_STRUCT 80u /* the value of ulStruct, the packed size the record is known by */

/* A name in one national language (41 bytes in its 32-bit form). */
typedef struct NAMELANGUAGESTRUCT {
    ULONG ulStruct; /* NAMELANGUAGESTRUCT_STRUCT */
    char achLanguageCode[FM_LK_LANGUAGE_SIZE];
    char szName[FM_LK_NAME_SIZE];
} NAMELANGUAGESTRUCT;
#define NAMELANGUAGESTRUCT_SIZE   ((ULONG)sizeof(NAMELANGUAGESTRUCT))
#define NAMELANGUAGESTRUCT_STRUCT 41u /* the value of ulStruct, the packed size the record is known by */

/* One attribute of a class definition (14 bytes in its 32-bit form). */
typedef struct CLASSATTRSTRUCT {
    ULONG ulStruct; /* CLASSATTRSTRUCT_STRUCT */
    BOOL32 fAttrRequiredField;
    ULONG fAttrAccess; /* the view's access: 2, 4 or 6 */
    USHORT usAttrId;
} CLASSATTRSTRUCT;
#define CLASSATTRSTRUCT_SIZE   ((ULONG)sizeof(CLASSATTRSTRUCT))
#define CLASSATTRSTRUCT_STRUCT 14u /* the value of ulStruct, the packed size the record is known by */

/* A class or view definition (166 bytes in its 32-bit form). GetClassInfo
 * hands it out in one block with its attribute array right behind it. */
typedef struct CLASSINFOSTRUCT {
    ULONG ulStruct; /* CLASSINFOSTRUCT_STRUCT */
    CLASSATTRSTRUCT *pClassAttrStruct;
    USHORT usNbrAttrIds;
    USHORT usMaxVersions;
    USHORT usIndexClass;
    USHORT usViewID;
    char szACLName[FM_LK_ACLNAME_SIZE];
    char achLanguageCode[FM_LK_LANGUAGE_SIZE];
    char szClassName[FM_LK_NAME_SIZE]; /* for a view, the view's name */
    char szDescription[FM_LK_DESCRIPTION_SIZE];
    char szCollectionName[FM_LK_COLLECTION_SIZE];
    char szStoreSite[FM_LK_STORESITE_SIZE];
} CLASSINFOSTRUCT;
#define CLASSINFOSTRUCT_SIZE   ((ULONG)sizeof(CLASSINFOSTRUCT))
#define CLASSINFOSTRUCT_STRUCT 166u /* the value of ulStruct, the packed size the record is known by */

/* An attribute definition (75 bytes in its 32-bit form). */
typedef struct ATTRINFOSTRUCT {
    ULONG ulStruct; /* ATTRINFOSTRUCT_STRUCT */
    BOOL32 fUseBidirectional;
    BOOL32 fSymmetricSwapping;
    BOOL32 fShaping;
    LONG lMin;
    LONG lMax;
    ULONG fTypeFlags;  /* 0, 1, 2, 4, 8 or 16 */
    USHORT usAttrType; /* FM_ATTR_*, 0 other */
    USHORT usHorizontalOrientation;
    USHORT usVerticalOrientation;
    USHORT usMode;
    USHORT usNumericSelectionDefault;
    char szAttributeName[FM_LK_NAME_SIZE];
    char achLanguageCode[FM_LK_LANGUAGE_SIZE];
} ATTRINFOSTRUCT;
#define ATTRINFOSTRUCT_SIZE   ((ULONG)sizeof(ATTRINFOSTRUCT))
#define ATTRINFOSTRUCT_STRUCT 75u /* the value of ulStruct, the packed size the record is known by */

/* usClassType of GetClassInfo and QueryClassPriv. */
#define FM_CLASSTYPE_CLASS 1
#define FM_CLASSTYPE_VIEW  2

/* fClassOptions of ListClasses: leave out classes whose base view has no
 * attributes (answered from the cache only). */
#define FM_LISTCLASSES_WITH_ATTRS 1u

/* The data types of attributes (usAttrType). */
#define FM_ATTR_VARCHAR   1
#define FM_ATTR_CHAR      2
#define FM_ATTR_SMALLINT  3
#define FM_ATTR_INTEGER   4
#define FM_ATTR_FLOAT     5
#define FM_ATTR_DECIMAL   6
#define FM_ATTR_DATE      7
#define FM_ATTR_TIME      8
#define FM_ATTR_TIMESTAMP 9

/* The first system attribute id; ids from here up are never sent. */
#define FM_FIRST_SYSTEM_ATTR 0xF000u

/* ---- argument blocks ---------------------------------------------------- */

/* 18 bytes in its 32-bit form. */
typedef struct LISTCLASSESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ULONG fClassOptions;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCLASSESDATA;
#define LISTCLASSESDATA_SIZE ((USHORT)sizeof(LISTCLASSESDATA))

/* 16 bytes in its 32-bit form. */
typedef struct LISTCLASSVIEWSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCLASSVIEWSDATA;
#define LISTCLASSVIEWSDATA_SIZE ((USHORT)sizeof(LISTCLASSVIEWSDATA))

/* 14 bytes in its 32-bit form. */
typedef struct LISTATTRSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTATTRSDATA;
#define LISTATTRSDATA_SIZE ((USHORT)sizeof(LISTATTRSDATA))

/* 18 bytes in its 32-bit form. */
typedef struct GETCLASSINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassType;
    USHORT usID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETCLASSINFODATA;
#define GETCLASSINFODATA_SIZE ((USHORT)sizeof(GETCLASSINFODATA))

/* 16 bytes in its 32-bit form. */
typedef struct GETATTRINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAttributeId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETATTRINFODATA;
#define GETATTRINFODATA_SIZE ((USHORT)sizeof(GETATTRINFODATA))

/* 18 bytes in its 32-bit form. */
typedef struct QUERYCLASSPRIVDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassType;
    USHORT usID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} QUERYCLASSPRIVDATA;
#define QUERYCLASSPRIVDATA_SIZE ((USHORT)sizeof(QUERYCLASSPRIVDATA))

/* 16 bytes in its 32-bit form. */
typedef struct GETINDEXCLASSVIEWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETINDEXCLASSVIEWDATA;
#define GETINDEXCLASSVIEWDATA_SIZE ((USHORT)sizeof(GETINDEXCLASSVIEWDATA))

/* 18 bytes in its 32-bit form. */
typedef struct SETINDEXCLASSVIEWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassId;
    USHORT usClassViewId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SETINDEXCLASSVIEWDATA;
#define SETINDEXCLASSVIEWDATA_SIZE ((USHORT)sizeof(SETINDEXCLASSVIEWDATA))

/* 16 bytes in its 32-bit form. */
typedef struct LISTCLASSNAMESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usClassId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCLASSNAMESDATA;
#define LISTCLASSNAMESDATA_SIZE ((USHORT)sizeof(LISTCLASSNAMESDATA))

/* 16 bytes in its 32-bit form. */
typedef struct LISTVIEWNAMESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usViewId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTVIEWNAMESDATA;
#define LISTVIEWNAMESDATA_SIZE ((USHORT)sizeof(LISTVIEWNAMESDATA))

/* 16 bytes in its 32-bit form. */
typedef struct LISTATTRNAMESDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAttributeId;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTATTRNAMESDATA;
#define LISTATTRNAMESDATA_SIZE ((USHORT)sizeof(LISTATTRNAMESDATA))

/* The block of the session-type call, whose entry is here (14 bytes in its
 * 32-bit form). */
typedef struct GETSESSIONTYPEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETSESSIONTYPEDATA;
#define GETSESSIONTYPEDATA_SIZE ((USHORT)sizeof(GETSESSIONTYPEDATA))

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_BAD_CLASS_TYPE     6064 /* usClassType neither 1 nor 2 */
#define FM_RC_CLASS_NOT_FOUND    6065 /* index class or view not found, or id 0 */
#define FM_RC_VIEW_NOT_OF_CLASS  6112
#define FM_RC_ATTR_NOT_FOUND     6216 /* attribute not found, or id 0 */
#define FM_RC_CLASS_NOT_CACHED   6227
#define FM_RC_CLASS_WITHOUT_VIEW 6289 /* class id 0, class unknown, or without views */
#define FM_RC_BAD_VIEW_ID        6302

#define FM_FN_LISTATTRNAMES     22
#define FM_FN_LISTCLASSNAMES    23
#define FM_FN_LISTVIEWNAMES     24
#define FM_FN_GETATTRINFO       74
#define FM_FN_GETCLASSINFO      76
#define FM_FN_GETINDEXCLASSVIEW 80
#define FM_FN_GETSESSIONTYPE    82
#define FM_FN_LISTATTRS         89
#define FM_FN_LISTCLASSES       90
#define FM_FN_LISTCLASSVIEWS    91
#define FM_FN_SETINDEXCLASSVIEW 103
#define FM_FN_QUERYCLASSPRIV    148

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG ZarUdiGetSessionType(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiListClasses(SIMSESSION *hSession, ULONG fClassOptions, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiListClassViews(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetClassInfo(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetAttrInfo(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiGetIndexClassView(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiSetIndexClassView(SIMSESSION *hSession, USHORT usClassId, USHORT usClassViewId,
                                    ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListAttrs(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListAttrNames(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListClassNames(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListClassViewNames(SIMSESSION *hSession, USHORT usViewId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3QueryClassPriv(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);

KQZ_END_C

#endif
