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
#define CONTROLPARAMS_SIZE ((ULONG)sizeof(CONTROLPARAMS))

KQZ_END_C

#endif
