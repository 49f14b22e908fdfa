/*
 * The catalogue caches of a session: the index classes with their views and
 * the attributes of each view, one list of every distinct attribute, the work
 * baskets and the work flows, which Logon fills from the library's catalogue
 * and the lookups answer from. The access-list cache lives only while Logon
 * runs: its names are copied into the other caches.
 *
 * Every array is allocated zeroed and its count kept in QX3SESSION. Texts
 * are NUL-terminated (a field of n bytes holds at most n - 1 characters). A
 * privilege string is kept packed: 400 characters '0'/'1' in 50 bytes, the
 * character i in bit 7 - (i mod 8) of byte i div 8.
 *
 * These records stay in the process and follow the rules of kqzfmrec.h.
 */
#ifndef KQZFMCACHE_H
#define KQZFMCACHE_H

#include "kqzfmsess.h"

KQZ_BEGIN_C

#define FM_PRIV_CHARS      400 /* a privilege string in the interface */
#define FM_PRIV_PACKED     50  /* the same, packed */
#define FM_CLASSNAME_SIZE  33
#define FM_ACLNAME_SIZE    17
#define FM_COLLECTION_SIZE 45
#define FM_STORESITE_SIZE  9
#define FM_VIEWNAME_SIZE   33
#define FM_ATTRNAME_SIZE   33
#define FM_WBNAME_SIZE     81
#define FM_WBUSRFUN_SIZE   33
#define FM_WBUSRDLL_SIZE   9
#define FM_WFNAME_SIZE     31

typedef struct SESSIONATTRINFO {
    ULONG ulAttrListIndex; /* the attribute's entry in pAttrDataList (its id while the cache is built) */
    USHORT usAttrStyle;    /* access style 2, 4 or 6, with bit 0 set when the attribute is optional */
} SESSIONATTRINFO;

typedef struct SESSIONVIEWINFO {
    USHORT usView; /* view ids are unique across classes */
    USHORT usNumAttrs;
    SESSIONATTRINFO *pAttrInfo;
    char szViewName[FM_VIEWNAME_SIZE];
    char szAccessListName[FM_ACLNAME_SIZE];
    UCHAR achViewPrivString[FM_PRIV_PACKED];
} SESSIONVIEWINFO;

typedef struct SESSIONCLASSINFO {
    USHORT usIndexClass; /* 0 marks a free entry while the cache is built */
    BOOL32 bSystemIndexClass;
    USHORT usCurrentViewIndex; /* the class's current view in pViewInfo */
    USHORT usNumViews;
    SESSIONVIEWINFO *pViewInfo;
    char szClassName[FM_CLASSNAME_SIZE];
    char szAccessListName[FM_ACLNAME_SIZE];
    UCHAR achClassPrivString[FM_PRIV_PACKED]; /* that of the view whose id is the class's */
    char szCollectionName[FM_COLLECTION_SIZE];
    char szStoreSite[FM_STORESITE_SIZE];
    USHORT usMaxVersions;
    ULONG ulDefaultPriority;
} SESSIONCLASSINFO;

/* One attribute; the same record serves the open-attribute lists. */
typedef struct ATTRDATA {
    char chAttributeName[FM_ATTRNAME_SIZE];
    SHORT sConstant; /* the attribute id */
    USHORT usAttrStyle;
    USHORT usDataType; /* 1 variable character ... 9 time stamp, 0 other */
    LONG lMinLength;
    LONG lMaxLength;
    BOOL32 bChangedFlag;
    ULONG ulUserFlags;
    void *pvData;
} ATTRDATA;

typedef struct WORKBASKETCACHEINFO {
    BOOL32 fRemoveAfterIndex;
    BOOL32 fSystemCntl;
    USHORT usWBLoadLimit;
    char szWorkBasketName[FM_WBNAME_SIZE];
    char szAccessListName[FM_ACLNAME_SIZE];
    char szWBUsrFun[FM_WBUSRFUN_SIZE];
    char szWBUsrDLL[FM_WBUSRDLL_SIZE];
    UCHAR achWBPrivString[FM_PRIV_PACKED];
    char szWBItemID[FM_ITEMID_SIZE];
} WORKBASKETCACHEINFO;

typedef struct WORKFLOWCACHEINFO {
    char *pWbIds; /* the first of its work baskets' item ids in pWFWBItems; null when none */
    USHORT usNbrWbIds;
    USHORT usHistoryLogDisposition;
    char szWorkFlowName[FM_WFNAME_SIZE];
    char szAccessListName[FM_ACLNAME_SIZE];
    UCHAR achWFPrivString[FM_PRIV_PACKED];
    char szWFItemID[FM_ITEMID_SIZE];
} WORKFLOWCACHEINFO;

typedef struct ACLCACHEINFO {
    ULONG ulACLCode;
    char szACLItemID[FM_ITEMID_SIZE];
    char szAccessListName[FM_ACLNAME_SIZE];
} ACLCACHEINFO;

KQZ_END_C

#endif
