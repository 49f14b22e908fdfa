/*
 * The session record of the client interface (QX3SESSION), which Logon builds
 * and every later call of the session reads, and the per-handle session data
 * (QX3SESSIONDATA) that a session or transaction handle points to.
 *
 * Both stay in the caller's process and follow the rules of kqzfmrec.h:
 * fields in order, natural alignment, addresses pointer-sized. The catalogue
 * caches the record holds are declared by the operations that fill them.
 */
#ifndef KQZFMSESS_H
#define KQZFMSESS_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Interface function numbers run from 0 to 149; the time-out table has room
 * for every one of them and a few to spare. */
#define FM_FUNCTION_SLOTS 156
#define FM_NAME16_SIZE    17
#define FM_LANGCODE_SIZE  4
#define FM_LMUSER_SIZE    9

struct SESSIONCLASSINFO;
struct ATTRDATA;
struct WORKBASKETCACHEINFO;
struct WORKFLOWCACHEINFO;
struct ACLCACHEINFO;
struct ITEMCHECKOUTLIST;
struct CONTROLPARAMS;
struct USEREXITENTRY;

typedef struct QX3SESSION {
    ULONG fSessionType; /* bit 0: a light session, whose lookups ask the library server */
    ULONG ulTimeout;
    ULONG ulCheckOut;
    void *pSession; /* the library-client session */
    char pszUserIDSession[SIM_USERID_SIZE];
    USHORT usViewIDCC;
    USHORT usNumIndexClass;
    struct SESSIONCLASSINFO *pClassInfo;
    USHORT usMaxNbrAttrsPerView;
    ULONG ulNumAttrs;
    struct ATTRDATA *pAttrDataList;
    BOOL32 bOKVReserve;
    SHORT sFunctionCount; /* entries of pUserExitTable */
    struct USEREXITENTRY *pUserExitTable;
    HMTX hmtxUserExitSem;
    PFNFMTIMEOUT pfnTimeoutFtn;
    LONG lThisFtn;
    ULONG ulTimeoutValues[FM_FUNCTION_SLOTS]; /* reply wait in ms per function number, under hmtxTimeoutSem */
    HMTX hmtxTimeoutSem;
    struct ITEMCHECKOUTLIST *pItemCheckOutList;
    HMTX hmtxCheckoutSem;
    char pszListMgrUserID[FM_LMUSER_SIZE];
    USHORT usNumContentClass;
    void *pContentClassInfo;
    ULONG ulKelvoHandle;
    BOOL32 bKelvoInitialized;
    USHORT usNumWorkBaskets;
    struct WORKBASKETCACHEINFO *pWBCacheInfo;
    USHORT usNumWorkFlows;
    struct WORKFLOWCACHEINFO *pWFCacheInfo;
    char *pWFWBItems; /* 17-byte item ids */
    struct ACLCACHEINFO *pACLCacheInfo;
    USHORT usNumACLs;
    void *pRes1;
    ULONG ulEventLogControl;
    char pszDefaultLanguageCode[FM_LANGCODE_SIZE];
    char szDBName[27]; /* library names of up to 26 characters, as the library client takes them */
    char szApplName[FM_NAME16_SIZE];
    HMTX hmtxPRCList;
    void *lhPRCList; /* the registry of calls in progress */
    HMTX hmtxDupSessionCounter;
    LONG lDupSessionCounter;
    char szSearchFolderID[FM_ITEMID_SIZE];
    char szOpenFolderID[FM_ITEMID_SIZE];
    struct CONTROLPARAMS *pControlParams;
    LONG LCMaxRetries; /* reply-wait retries after a time-out; 0 is read as 5 */
    /* The check-out periods of the session's library, set by its first
     * check-out: two sessions on two libraries keep their own. */
    ULONG ulCheckoutPeriodPermanent; /* the caller's check-outs; 0 until set */
    ULONG ulCheckoutPeriodOther;     /* every other hold */
} QX3SESSION;
#define QX3SESSION_SIZE ((ULONG)sizeof(QX3SESSION))

/* The session data of a handle (24 bytes in its 32-bit form). */
typedef struct QX3SESSIONDATA {
    void *pSession; /* the handle's own library session; null for the logon handle */
    BOOL32 bInTransaction;
    HMTX hmtxTransactionSem;
    BOOL32 bTransactionError;
    ULONG ulUnused;
    SIMSESSION *hOwnerSession;
} QX3SESSIONDATA;
#define QX3SESSIONDATA_SIZE ((ULONG)sizeof(QX3SESSIONDATA))

KQZ_END_C

#endif
