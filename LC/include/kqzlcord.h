/*
 * The library client's order operations: each checks its session and its
 * arguments and adds one library-server order to the session's open request
 * (nothing is sent before LibEndRequest). Item and document-part orders,
 * catalogue definitions, control parameters, workslips and suspensions,
 * queries, and the two administration requests that may finish their request
 * themselves.
 *
 * Every operation returns 0 or a code; a refused order adds nothing to the
 * request. Texts are zero-terminated; "at most n" counts characters.
 *
 * The records below are passed by address. They are packed, and each "f..."
 * word is non-zero when the value behind it is given.
 */
#ifndef KQZ_LCORD_H
#define KQZ_LCORD_H

#include "kqzlc.h"
#include "kqzllrs.h" /* ATTRVALUELIST, the host and attribute values of 1954 and 1356 */

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

/* The stored item is its own access list (ulAccessKind). */
#define LIB_ACCESS_OWN_LIST 6u

/* Item information of LibSetItemAttributes and LibStoreItemOnly. */
typedef struct LibItemInfoRecord {
    uint32_t fParentFolder;
    char achParentFolder[17]; /* the folder the item lies in, at most 16 */
    uint32_t fOwner;
    uint32_t ulOwnerChoice; /* 0: achOwner names the owner; else the patron's default owner */
    char achOwner[27];      /* at most 26 */
    uint32_t fAccess;
    uint32_t ulAccessKind;  /* 0, 1, 3, 4, 5, or LIB_ACCESS_OWN_LIST (only when storing an item) */
    char achAccessItem[17]; /* the access-list item of kind 0, at most 16 */
    uint32_t fDescription;
    char achDescription[51]; /* the item's name, at most 50 */
    uint32_t fSecurity;
    int16_t sSecurity; /* not negative */
    uint32_t fWipStatus;
    uint16_t usWipStatus; /* the item row's work-in-process flags (0x20 suspended) */
} LibItemInfoRecord;

/* Attributes of a document part (LibSetPartAttributes, LibStoreItemPart). */
typedef struct LibPartAttrRecord {
    uint32_t fLocation;
    char achLocation[99]; /* where the part's bytes are kept instead of being sent, at most 98 */
    uint32_t fShortText;
    char achShortText[31]; /* at most 30; not together with achLocation */
    uint32_t fDescription;
    char achDescription[201]; /* at most 200 */
    uint32_t fObjectServer;
    char achObjectServer[27]; /* at most 26 */
    uint32_t fCollection;
    char achCollection[45]; /* at most 44 */
    uint32_t fManagementClass;
    char achManagementClass[9]; /* at most 8 */
    uint32_t fStorageClass;
    char achStorageClass[9]; /* at most 8 */
    uint32_t fRetention;
    int16_t sRetention; /* not negative */
    /* Kept in the part's row with a new part (LibStoreItemPart kinds 0 and 1):
     * what its content is, and what it is to the item (128 content, 64 note,
     * 16 activity log, 8 annotation). */
    uint32_t fContentClass;
    uint16_t usContentClass;
    uint32_t fAffiliatedType;
    uint16_t usAffiliatedType;
} LibPartAttrRecord;

/* Where LibMoveBlobs moves a part to. */
typedef struct LibSmsInfoRecord {
    uint32_t fObjectServer;
    char achObjectServer[27]; /* at most 26 */
    uint32_t fCollection;
    char achCollection[45]; /* at most 44 */
    uint32_t fManagementClass;
    char achManagementClass[9]; /* at most 8 */
} LibSmsInfoRecord;

/* The class record of LibDefineIndexClass: each flagged value is sent. */
typedef struct LibClassDefBlock {
    uint32_t fObjectServer;
    char achObjectServer[27];
    uint32_t fCollection;
    char achCollection[45];
    uint32_t fVersions; /* sValue2 of a change is sent only when set */
    uint32_t fAccess;
    uint32_t ulAccessKind; /* 0, 1, 3, 4 or 5; value3 names the access-list item */
    uint32_t fAttrsChanged;
    uint16_t usNumEntries; /* attribute entries at pEntries */
    const LibAttrIDEntry *pEntries;
} LibClassDefBlock;

/* The view record of LibDefineIndexClassView. */
typedef struct LibViewDefBlock {
    uint32_t fSecurity; /* sValue1 of a change is sent only when set */
    uint32_t fSecurityFromPatron;
    uint32_t fOwner;
    uint32_t fOwnerIsSession;
    char achOwner[27];
    uint32_t fAccess;
    uint32_t fAccessFromClass;
    char achAccessItem[17];
    uint32_t fOwnerFlag;
    uint32_t fOwnerFlagOn;
    uint32_t fDefineFlag;
    uint32_t fDefineFlagOn;
    uint32_t fAttrsChanged;
    uint16_t usNumEntries;
    const LibAttrIDEntry *pEntries;
} LibViewDefBlock;

/* Storage information of LibUpdateSMSInfo. */
typedef struct LibSmsUpdateRecord {
    uint32_t fCollection;
    char achCollection[45]; /* at most 44 */
    uint32_t fManagementClass;
    char achManagementClass[9]; /* 1 to 8 */
    uint32_t fStorageClass;
    char achStorageClass[9]; /* 1 to 8 */
    uint32_t fRetention;
    int32_t lRetention; /* not negative */
} LibSmsUpdateRecord;

/* The library's control parameters: 27 pairs of a change flag and a value. */
typedef struct LibControlParamsRecord {
    uint32_t fTablePrefix;
    char achTablePrefix[9];
    uint32_t fColumnLimit;
    uint16_t usColumnLimit;
    uint32_t fRowLimit;
    uint32_t ulRowLimit;
    uint32_t fTombstoneReq;
    uint32_t bTombstoneReq;
    uint32_t fCheckoutMin;
    uint32_t ulCheckoutMin;
    uint32_t fCheckoutMax;
    uint32_t ulCheckoutMax;
    uint32_t fMaxFailedLogons;
    int16_t sMaxFailedLogons;
    uint32_t fPasswordDuration;
    uint16_t usPasswordDuration;
    uint32_t fOwnerEnabled;
    uint32_t bOwnerEnabled;
    uint32_t fPubAccessEnabled;
    uint32_t bPubAccessEnabled;
    uint32_t fAccessListChoice;
    int32_t sAccessListChoice; /* sent in 16 bits: a value that does not fit is refused */
    uint32_t fAccessListName;
    char chAccessListName[17];
    uint32_t fSMSChoice;
    int32_t sSMSChoice; /* sent in 16 bits */
    uint32_t fMaxVersions;
    uint16_t usMaxVersions;
    uint32_t fAllowDynQuery;
    uint32_t bAllowDynQuery;
    uint32_t fDLLThreshold;
    uint16_t usDLLThreshold;
    uint32_t fQueryThreshold;
    uint16_t usQueryThreshold;
    uint32_t fCheckTessal;
    uint32_t bCheckTessal;
    uint32_t fItemReferenceFlag;
    uint32_t bItemReferenceFlag;
    uint32_t fLibCodepage;
    uint32_t ulLibCodepage; /* sent in 16 bits: a value that does not fit is refused */
    uint32_t fClientTimeout;
    int32_t lClientTimeout;
    uint32_t fObjServTimeout;
    int32_t lObjServTimeout;
    uint32_t fProcessMax;
    uint16_t usProcessMax;
    uint32_t fCacheTableFlags;
    uint16_t usCacheTableFlags;
    uint32_t fRestrictLogons;
    uint16_t usRestrictLogons;
    uint32_t fLanguageCode;
    char achLanguageCode[4];
    uint32_t fControlFlags;
    uint32_t ulControlFlags;
} LibControlParamsRecord;

/* A workslip: the work flow and work basket an item is placed in. */
typedef struct LibWorkslipRecord {
    uint32_t fWorkflowId;
    char achWorkflowId[17];
    uint32_t fWorkbasketId;
    char achWorkbasketId[17];
    uint32_t fValue1;
    uint16_t usValue1;
    uint32_t fValue2;
    uint16_t usValue2;
    uint32_t fValue3;
    uint16_t usValue3;
    uint16_t usValue4;
    uint32_t fValue5;
    uint16_t usValue5;
    uint32_t fValue6;
    uint16_t usValue6;
    uint32_t fValue7;
    uint16_t usValue7;
    uint32_t fTimestamp1;
    char achTimestamp1[27];
    uint32_t fTimestamp2;
    char achTimestamp2[27];
} LibWorkslipRecord;

/* The suspension of an item and its release criteria. */
typedef struct LibSuspendItemRecord {
    uint16_t usCount;
    uint32_t fValue1;
    uint16_t usValue1;
    uint32_t fValue2;
    uint16_t usValue2;
    uint32_t fWorkbasketId;
    char achWorkbasketId[17];
    uint32_t fText1;
    char achText1[27];
    uint32_t fText2;
    char achText2[27];
    uint16_t usReleaseKind; /* 0, 1 or 2 for a delete */
} LibSuspendItemRecord;

#pragma pack(pop)

#define LIB_ITEMINFO_RECORD_SIZE      148u
#define LIB_PARTATTR_RECORD_SIZE      467u
#define LIB_SMSINFO_RECORD_SIZE       93u
#define LIB_SMSUPDATE_RECORD_SIZE     83u
#define LIB_CONTROLPARAMS_RECORD_SIZE 216u
#define LIB_WORKSLIP_RECORD_SIZE      142u
#define LIB_SUSPEND_RECORD_SIZE       99u

/* Item ids of the built-in items most item orders refuse. */
#define LIB_TOP_FOLDER_ID "Top Folder"
#define LIB_ALL_PRIVS_ACL "ALLPRIVILEGESACL"
/* Room for an item id and its terminator. */
#define LIB_ITEMID_BUFFER 17u
/* Longest select text of a dynamic query. */
#define LIB_MAX_SELECT_TEXT 16384u
/* Longest event text and location text of a record-event order. */
#define LIB_MAX_EVENT_TEXT     16384u
#define LIB_MAX_EVENT_LOCATION 98u

KQZ_BEGIN_C

/* ---- items and document parts ---------------------------------------------- */
KQZAPI uint16_t LibDescribeItem(PLIBSESSION session, const char *itemId, int16_t sValue, uint16_t usKind,
                                const char *pszText);
KQZAPI uint16_t LibItemProperty(PLIBSESSION session, const char *itemId, const char *language, uint16_t usKind,
                                const char *name, const char *value);
KQZAPI uint16_t LibNameItem(PLIBSESSION session, const char *itemId, uint16_t usKind, const char *name,
                            const char *text, const char *text2);
KQZAPI uint16_t LibLinkItems(PLIBSESSION session, const char *source, const char *sourceText, int16_t sValue,
                             const char *target, const char *targetText, const char *thirdItem, uint16_t usKind);
KQZAPI uint16_t LibDiscardBlobs(PLIBSESSION session, uint16_t usKind, uint32_t fFlag1, uint32_t fFlag2,
                                const char *itemId, char *repType, uint32_t ulValue, int16_t sValue, uint32_t fFlag3);
KQZAPI uint16_t LibMoveBlobs(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                             uint32_t ulPartNumber, uint32_t fFlag, const LibSmsInfoRecord *smsInfo);
KQZAPI uint16_t LibSetPartAttributes(PLIBSESSION session, uint32_t ulValue, const char *itemId, char *repType,
                                     uint32_t ulPartNumber, int16_t sValue, const LibPartAttrRecord *partAttrs);
KQZAPI uint16_t LibSetItemAttributes(PLIBSESSION session, const char *itemId, const LibItemInfoRecord *itemInfo);
/* itemId receives the new item's id (at least 17 bytes); may be null. */
KQZAPI uint16_t LibStoreItemOnly(PLIBSESSION session, const LibItemInfoRecord *itemInfo, uint32_t ulValue,
                                 char *itemId);
KQZAPI uint16_t LibSetAttrValues(PLIBSESSION session, uint16_t usAction, const char *itemId, uint16_t usViewID,
                                 uint32_t ulValue, const char *secondId, uint16_t usNumValues,
                                 const ATTRVALUELIST *values);
KQZAPI uint16_t LibCheckIn(PLIBSESSION session, uint16_t usAction, const char *itemId, uint32_t fFlag);
KQZAPI uint16_t LibCheckOut(PLIBSESSION session, const char *groupId, const char *itemId, uint32_t fFlag,
                            uint32_t ulValue, uint32_t fFlag2);
/* The record orders carry the time they are packed in front of their values.
 * A usage record: the usage code, its text (at most LIB_MAX_EVENT_TEXT
 * characters, 8671 otherwise), the unit of measure (the library refuses 0),
 * the measure (the utilities' message number) and the location (null or at
 * most LIB_MAX_EVENT_LOCATION characters, 8674: the utilities' server name);
 * the usage query of the library selects by code and location. */
KQZAPI uint16_t LibRecordUsage(PLIBSESSION session, int16_t sUsageCode, const char *pszText, int16_t sUnit,
                               int32_t lMeasure, const char *pszLocation);
/* One event of an item's history: its code, its text (at most LIB_MAX_EVENT_TEXT
 * characters, 8671 otherwise), the item, a part's representation type (at most 8,
 * blank-padded; 8673), part and version number, and a location text (null or at
 * most LIB_MAX_EVENT_LOCATION characters; 8686). Null texts are sent empty. */
KQZAPI uint16_t LibRecordEvent(PLIBSESSION session, int16_t sEventCode, const char *pszEventText, const char *pszItemId,
                               const char *pszRepType, int32_t lPartNumber, int16_t sVersion, const char *pszLocation);
/* A part of the item named itemName (at most 50), by its label. */
KQZAPI uint16_t LibRetrieveByLabel(PLIBSESSION session, uint16_t usKind, const char *itemName, char *label,
                                   uint32_t ulPartNumber, int16_t sValue);
/* A part of the item that owner (empty: the session's patron) named name in directory. */
KQZAPI uint16_t LibRetrieveByName(PLIBSESSION session, uint16_t usKind, const char *owner, const char *itemName,
                                  const char *directory, char *name, uint32_t ulPartNumber, int16_t sValue);
KQZAPI uint16_t LibRetrieveItemPart(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                                    uint32_t ulPartNumber, int16_t sValue);
/* element: the element-store element holding the part's bytes (see kqzlcst.h). */
KQZAPI uint16_t LibStoreItemPart(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                                 uint32_t ulPartNumber, uint32_t ulLength, void *element,
                                 const LibPartAttrRecord *partAttrs);
KQZAPI uint16_t LibItemSearch(PLIBSESSION session, uint16_t usValue, uint16_t usKind, uint16_t usScope,
                              uint32_t ulValue, uint32_t fFlag1, uint32_t fFlag2, int16_t sNumNodes,
                              const LS_SEARCH_NODE *nodes);

/* ---- catalogue definitions -------------------------------------------------- */
KQZAPI uint16_t LibDefinePatron(PLIBSESSION session, uint16_t usAction, uint32_t fGroup, uint32_t fFlagB,
                                uint32_t ulFields, const char *name, const char *newName, const char *password,
                                const char *text3, const char *text4, const char *text5, int16_t sValue6,
                                int16_t sValue7, const char *text8, const char *description);
KQZAPI uint16_t LibDefinePatronGroup(PLIBSESSION session, uint16_t usAction, const char *patron, const char *group);
KQZAPI uint16_t LibDefineObjectServer(PLIBSESSION session, uint16_t usAction, uint32_t ulFlags, const char *name,
                                      const char *text, const char *text4a, const char *text4b, const char *text8,
                                      const char *flagText, const char *text64, int32_t lValue, uint16_t usOptions);
KQZAPI uint16_t LibDefineSMSCollection(PLIBSESSION session, uint16_t usAction, const char *name, const char *text1,
                                       const char *text2);
KQZAPI uint16_t LibDefineIndexClassAttr(PLIBSESSION session, uint16_t usAction, int16_t sAttrID, const char *language,
                                        const char *name, int16_t sValue1, int32_t lValue2, int32_t lValue3,
                                        int32_t lValue4);
KQZAPI uint16_t LibDefineIndexClass(PLIBSESSION session, uint16_t usAction, int16_t sClassID, const char *language,
                                    const char *name, int16_t sValue1, int16_t sValue2, const char *value3,
                                    const LibClassDefBlock *classRecord);
KQZAPI uint16_t LibDefineIndexOnIndexClass(PLIBSESSION session, uint16_t usAction, int16_t sClassID, const char *name,
                                           int16_t sFlag, uint16_t usNumEntries, const LibAttrIDEntry *entries);
KQZAPI uint16_t LibDefineIndexClassView(PLIBSESSION session, uint16_t usAction, int16_t sClassID, int16_t sViewID,
                                        const char *language, const char *name, int16_t sValue1,
                                        const LibViewDefBlock *viewRecord);
KQZAPI uint16_t LibDefineNLSLanguage(PLIBSESSION session, uint16_t usAction, const char *code, const char *name);
KQZAPI uint16_t LibDefineNLSKeyword(PLIBSESSION session, uint16_t usAction, const char *language, int16_t sValue1,
                                    int16_t sValue2, const char *keyword);
KQZAPI uint16_t LibDefinePrivileges(PLIBSESSION session, uint16_t usAction, const char *name, uint32_t fPrivileges,
                                    const char *privileges, uint32_t fDescription, const char *description);
KQZAPI uint16_t LibSetAccessList(PLIBSESSION session, uint16_t usAction, const char *name, uint16_t usKind,
                                 int16_t sValue, const char *itemId, uint16_t usType, const char *name2);
KQZAPI uint16_t LibUpdateSMSInfo(PLIBSESSION session, const char *itemId, char *repType, uint32_t ulPartNumber,
                                 const LibSmsUpdateRecord *smsRecord);
KQZAPI uint16_t LibUpdatePartLocation(PLIBSESSION session, const char *collection, const char *objectServer,
                                      const char *collection2);
KQZAPI uint16_t LibDiscardEvents(PLIBSESSION session, int16_t sFrom, int16_t sTo, const char *itemId,
                                 const char *fromTime, const char *toTime);
KQZAPI uint16_t LibSetDefaultItemAccess(PLIBSESSION session);
KQZAPI uint16_t LibSetItemAccess(PLIBSESSION session);

/* ---- control parameters, workslips, suspended items ------------------------- */
KQZAPI uint16_t LibDefineControlParams(PLIBSESSION session, uint16_t usAction, char *configId,
                                       const LibControlParamsRecord *controlParams);
KQZAPI uint16_t LibDefineWorkslip(PLIBSESSION session, uint16_t usAction, const char *itemId,
                                  const LibWorkslipRecord *workslip);
KQZAPI uint16_t LibDefineSuspendedItem(PLIBSESSION session, uint16_t usAction, const char *itemId, int16_t sValue,
                                       const LibSuspendItemRecord *suspendItem);

/* ---- queries ---------------------------------------------------------------- */
KQZAPI uint16_t LibStatQuery(PLIBSESSION session, uint16_t usQueryNumber, uint32_t ulMaxRows, uint32_t fDecimalsAsText,
                             uint32_t fFlag2, uint16_t usNumValues, const ATTRVALUELIST *values);
KQZAPI uint16_t LibDynQuery(PLIBSESSION session, uint32_t ulMaxRows, const char *pszSelect, uint32_t fDecimalsAsText);
KQZAPI uint16_t LibQueryClassAttrs(PLIBSESSION session, const char *language, int16_t sClassID, uint16_t usMaxRows,
                                   uint32_t fDec);
KQZAPI uint16_t LibQueryIndexClasses(PLIBSESSION session, uint16_t usKind, const char *language, int16_t sV1,
                                     int16_t sV2, uint32_t fFlag2, uint32_t fDec);
KQZAPI uint16_t LibQueryIndexClassViews(PLIBSESSION session, uint16_t usKind, const char *language, int16_t sV1,
                                        int16_t sV2, uint32_t fFlag2, uint32_t fDec);
KQZAPI uint16_t LibQueryIndexesOnIndexClass(PLIBSESSION session, int16_t sClassID, uint16_t usMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryObjectServers(PLIBSESSION session, const char *name, uint16_t usMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQuerySMSCollections(PLIBSESSION session, const char *name, const char *name2, uint16_t usMaxRows,
                                       uint32_t fDec);
KQZAPI uint16_t LibQueryPartObjectInfo(PLIBSESSION session, const char *itemId, char *repType, uint32_t ulPartNumber,
                                       uint32_t fDec);
KQZAPI uint16_t LibQueryWBItems(PLIBSESSION session, const char *workbasketId, uint16_t usMaxRows, int16_t sValue,
                                uint32_t fDec);
KQZAPI uint16_t LibQueryNLSLanguages(PLIBSESSION session, uint32_t fDec);
KQZAPI uint16_t LibQueryNLSKeywords(PLIBSESSION session, const char *language, int16_t sFrom, int16_t sV2, int16_t sTo,
                                    uint32_t fDec);
KQZAPI uint16_t LibQueryItemInfo(PLIBSESSION session, const char *itemId, uint16_t usKind, uint32_t ulMaxRows,
                                 uint32_t fDec);
KQZAPI uint16_t LibQueryPatronPrivs(PLIBSESSION session, uint32_t fGiven, const char *patron);
KQZAPI uint16_t LibQueryControlInfo(PLIBSESSION session, const char *configId, uint32_t ulMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryEventInfo(PLIBSESSION session, int16_t sEventKind, const char *itemId, const char *fromTime,
                                  const char *toTime, uint32_t ulMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryCheckedoutInfo(PLIBSESSION session, const char *itemId, const char *patron, const char *groupId,
                                       const char *fromTime, const char *toTime, uint32_t ulMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryEvents(PLIBSESSION session, const char *itemId, const void *reserved1, const void *reserved2,
                               const char *fromTime, const char *toTime, uint32_t ulMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryCheckedoutItems(PLIBSESSION session, const char *groupId, const char *createdFrom,
                                        const char *createdTo, const char *expiresFrom, const char *expiresTo,
                                        uint32_t ulMaxRows, uint32_t fDec);
KQZAPI uint16_t LibQueryUsers(PLIBSESSION session, uint16_t usKind, const char *userName, uint32_t ulMaxRows,
                              uint32_t fDec);
KQZAPI uint16_t LibQueryPartVersions(PLIBSESSION session);
KQZAPI uint16_t LibQueryPartCopies(PLIBSESSION session);

/* ---- administration requests that may send themselves ---------------------- */
KQZAPI uint16_t LibDisconnectPatron(PLIBSESSION session, const char *patron, const char *workstation, uint32_t fSendNow,
                                    uint16_t *pusReplyCode, int32_t *plSQLCode);
/* *ppRows: a copy of the rows in malloc storage that the caller frees. */
KQZAPI uint16_t LibQueryActiveUsers(PLIBSESSION session, uint32_t ulMaxRows, uint32_t fDec, uint32_t fSendNow,
                                    uint16_t *pusReplyCode, int32_t *plSQLCode, uint16_t *pusNumRows, void **ppRows);

/* ---- the configuration ticket ------------------------------------------------ */
/* Adds the configuration-ticket order (2289): the session's patron's ticket
 * for the configuration server (kqzcnftk.h). */
KQZAPI uint16_t LibGetConfigTicket(PLIBSESSION session);
/* The ticket that reply sReply of a response (a 2298) carries, into
 * *pTicket: 0; LCERR_UNKNOWN_REPLY for another reply; LCERR_BAD_REPLY_INDEX
 * for a reply too short to hold one. The reply's codes come from
 * LibGetReplyInfo; a refused order's reply carries no ticket. */
KQZAPI uint16_t LibGetConfigTicketReply(const LSTELEMHANDLE *pResponse, int16_t sReply, CNFTICKET *pTicket);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LibItemInfoRecord) == LIB_ITEMINFO_RECORD_SIZE, "item information record");
static_assert(sizeof(LibPartAttrRecord) == LIB_PARTATTR_RECORD_SIZE, "part attribute record");
static_assert(sizeof(LibSmsInfoRecord) == LIB_SMSINFO_RECORD_SIZE, "storage information record");
static_assert(sizeof(LibSmsUpdateRecord) == LIB_SMSUPDATE_RECORD_SIZE, "storage update record");
static_assert(sizeof(LibControlParamsRecord) == LIB_CONTROLPARAMS_RECORD_SIZE, "control parameter record");
static_assert(sizeof(LibWorkslipRecord) == LIB_WORKSLIP_RECORD_SIZE, "workslip record");
static_assert(sizeof(LibSuspendItemRecord) == LIB_SUSPEND_RECORD_SIZE, "suspension record");
#endif

#endif
