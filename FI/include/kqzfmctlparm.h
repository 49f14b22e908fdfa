/*
 * The library's control parameters (CONTROLPARAMS) as the client interface
 * holds them: one record per configuration identifier of the library
 * server's control rows. Logon keeps the library's current record in the
 * session, whose check-out periods come from it.
 *
 * The record stays in the caller's process and follows the rules of
 * kqzfmrec.h: fields in order, natural alignment.
 */
#ifndef KQZFMCTLPARM_H
#define KQZFMCTLPARM_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

#define FM_CONFIGID_SIZE    17
#define FM_TABLEPREFIX_SIZE 9
#define FM_ACLNAME_SIZE     17
#define FM_CPLANGCODE_SIZE  4

/* The control parameters (129 bytes in their packed 32-bit form). */
typedef struct CONTROLPARAMS {
    ULONG cbStruct;
    char achConfigID[FM_CONFIGID_SIZE];
    char achTablePrefix[FM_TABLEPREFIX_SIZE];
    char achLanguageCode[FM_CPLANGCODE_SIZE];
    USHORT usColumnLimit;
    ULONG ulRowLimit;
    BOOL32 bTombstoneReq;
    ULONG ulCheckoutMin; /* the shortest check-out period the library grants */
    ULONG ulCheckoutMax; /* the longest */
    SHORT sMaxFailedLogons;
    USHORT usPasswordDuration;
    BOOL32 bOwnerEnabled;
    BOOL32 bPubAccessEnabled;
    LONG sAccessListChoice;
    char chAccessListName[FM_ACLNAME_SIZE];
    LONG sSMSChoice;
    USHORT usMaxVersions;
    BOOL32 bAllowDynQuery;
    USHORT usDLLThreshold;
    USHORT usQueryThreshold;
    BOOL32 bCheckTessal;
    BOOL32 bItemReferenceFlag;
    ULONG ulLibCodepage;
    LONG lClientTimeout;
    LONG lObjServTimeout;
    USHORT usProcessMax;
    USHORT usCacheTableFlags;
    USHORT usRestrictLogons;
    ULONG ulControlFlags;
} CONTROLPARAMS;
#define CONTROLPARAMS_SIZE   ((ULONG)sizeof(CONTROLPARAMS))
#define CONTROLPARAMS_STRUCT 129u /* the value of cbStruct, the packed size the record is known by */

/* ---- the calls that list and maintain the control rows --------------------- */

/* Function numbers (the time-out index of each call's requests). */
#define FM_FN_CREATECONTROLPARAMS 12
#define FM_FN_DELETECONTROLPARAMS 16
#define FM_FN_LISTCONTROLPARAMS   26
#define FM_FN_MODIFYCONTROLPARAMS 31

#define FM_RC_NO_CONTROL_ROWS   8169 /* the library has no control rows */
#define FM_RC_ACL_NOT_FOUND     8368 /* no item of the access list's name */
#define FM_RC_ACL_NAME_REQUIRED 8485 /* access-list choice 3 names no access list */

/* The access-list choice that demands a named access list. */
#define FM_ACL_CHOICE_NAMED 3

struct QX3SESSION;

/* CreateControlParams and ModifyControlParams (18 bytes each in their 32-bit
 * form): the caller's record, whose chAccessListName names the access list. */
typedef struct CREATECONTROLPARAMSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CONTROLPARAMS *pControlParams;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATECONTROLPARAMSDATA;
#define CREATECONTROLPARAMSDATA_SIZE ((USHORT)sizeof(CREATECONTROLPARAMSDATA))

typedef struct MODIFYCONTROLPARAMSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CONTROLPARAMS *pControlParams;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYCONTROLPARAMSDATA;
#define MODIFYCONTROLPARAMSDATA_SIZE ((USHORT)sizeof(MODIFYCONTROLPARAMSDATA))

/* DeleteControlParams (18 bytes in its 32-bit form). */
typedef struct DELETECONTROLPARAMSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszConfigID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETECONTROLPARAMSDATA;
#define DELETECONTROLPARAMSDATA_SIZE ((USHORT)sizeof(DELETECONTROLPARAMSDATA))

/* ListControlParams (14 bytes in its 32-bit form). On success usParam 1,
 * ulParam1 an array of one CONTROLPARAMS per control row (freed with
 * ZarUdiFree), ulParam2 their number; chAccessListName holds the access
 * list's name, or its item id when no item has it any more. */
typedef struct LISTCONTROLPARAMSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCONTROLPARAMSDATA;
#define LISTCONTROLPARAMSDATA_SIZE ((USHORT)sizeof(LISTCONTROLPARAMSDATA))

/* The implementations, run by the dispatcher under their call names. Each
 * clears usParam, ulParam1 and ulParam2 and stores its code in ulRC: 0,
 * 8485, 8368, 8169, 5001, 6288 with the extended error, or the library
 * server's code translated. */
KQZAPI USHORT CreateControlParams(void *pArgBlock);
KQZAPI USHORT ModifyControlParams(void *pArgBlock);
KQZAPI USHORT DeleteControlParams(void *pArgBlock);
KQZAPI USHORT ListControlParams(void *pArgBlock);

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. A
 * record that cannot be read gives 8170, a configuration identifier that
 * cannot 8165. */
KQZAPI LONG Qx3CreateControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteControlParams(SIMSESSION *hSession, char *pszConfigID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListControlParams(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
