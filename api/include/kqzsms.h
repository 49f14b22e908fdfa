/*
 * Storage-management administration of an object server (KQZOSMSA).
 *
 * A program logs on to the storage-management server of one object server
 * with Qx3SMSLogonDAZE, runs entity calls on the session handle it gets and
 * logs off with Qx3SMSLogoffDAZE. Every call returns a LONG whose low 16 bits
 * are its code (0 success) and stores the code in ulRC of the caller's
 * RCSTRUCT. A handle that is null, logged off or not one of this library's
 * gives 9966 (or the call's own check code), never a read of it.
 *
 * The entity records below are this process's records: naturally aligned,
 * each field named. They travel to the server as a fixed image of their
 * own, packed and unpacked field by field by the library; no address of a
 * record (the management class's transitions included) is ever part of it.
 * Texts are NUL-terminated in fields one byte longer than their largest
 * length. Query results are lists that the library allocates and the caller
 * frees with Qx3SMSFreeEntityInfo, once.
 */
#ifndef KQZSMS_H
#define KQZSMS_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Entity types. */
#define SMS_ENTITY_COLLECTION 1u
#define SMS_ENTITY_STGGROUP   2u
#define SMS_ENTITY_STGCLASS   3u
#define SMS_ENTITY_VOLUME     4u
#define SMS_ENTITY_DEVMGR     5u
#define SMS_ENTITY_MGTCLASS   6u
#define SMS_ENTITY_CONFIG     7u
#define SMS_ENTITY_STAGER     8u
#define SMS_ENTITY_LOGON      9u
#define SMS_ENTITY_LIBSERVER  10u
#define SMS_ENTITY_OBJSERVER  11u

/* The lengths of the records' images, which queries put into usRecLength. */
#define SMS_RECLEN_COLLECTION 97u
#define SMS_RECLEN_STGGROUP   39u
#define SMS_RECLEN_STGCLASS   113u
#define SMS_RECLEN_VOLUME     2530u
#define SMS_RECLEN_DEVMGR     244u
#define SMS_RECLEN_MGTCLASS   42u
#define SMS_RECLEN_TRANSITION 25u
#define SMS_RECLEN_CONFIG     194u
#define SMS_RECLEN_STAGER     1052u
#define SMS_RECLEN_SERVER     37u
/* An entry of a query-associated list. */
#define SMS_ASSOC_NAME_SIZE 1024u

/* A query's maximum count for every entity. */
#define SMSA_COUNT_ALL 0xFFFFu

/* The marker that begins the name of a volume of the outside storage
 * manager, and that volume's media type. */
#define SMS_OUTSIDE_MARKER "Holdrim: "
#define SMS_MEDIA_OUTSIDE  99u

/* Codes. */
#define SMSA_RC_NOT_AUTHORISED   9789u
#define SMSA_RC_ATTRIBUTE_BITS   9790u
#define SMSA_RC_NO_LIBSERVER     9941u
#define SMSA_RC_NO_OBJSERVER     9942u
#define SMSA_RC_VALUE_RANGE      9944u
#define SMSA_RC_NO_STAGER_PATH   9949u
#define SMSA_RC_BAD_RCSTRUCT     9950u
#define SMSA_RC_NO_LOCK          9951u
#define SMSA_RC_NO_UNLOCK        9952u
#define SMSA_RC_EXCHANGE         9953u
#define SMSA_RC_TIME_VALUE       9955u
#define SMSA_RC_NO_MEMBER        9957u
#define SMSA_RC_TYPE             9960u
#define SMSA_RC_NO_USER          9961u
#define SMSA_RC_BAD_ASYNCCTL     9962u
#define SMSA_RC_MODE             9963u
#define SMSA_RC_NONE_ASSOCIATED  9964u
#define SMSA_RC_NO_RECORD        9965u
#define SMSA_RC_NO_SESSION       9966u
#define SMSA_RC_BUCKETS          9967u
#define SMSA_RC_NO_MEMORY        9969u
#define SMSA_RC_LOCK_CLOSE       9972u
#define SMSA_RC_STATUS           9973u
#define SMSA_RC_DAYS             9974u
#define SMSA_RC_PROCESSORS       9975u
#define SMSA_RC_PAIR             9976u
#define SMSA_RC_NO_SECOND        9977u
#define SMSA_RC_NO_NAME          9978u
#define SMSA_RC_ISOLATOR         9979u
#define SMSA_RC_LOCK_CREATE      9986u
#define SMSA_RC_NOTHING_TO_FREE  9987u
#define SMSA_RC_NO_TRANSITIONS   9988u
#define SMSA_RC_NO_STGCLASS_NAME 9989u
#define SMSA_RC_NO_MGTCLASS_NAME 9990u
#define SMSA_RC_OUTSIDE_RANGE    9992u
#define SMSA_RC_NO_VOLUME_NAME   9993u
#define SMSA_RC_NO_DEVMGR_NAME   9994u
#define SMSA_RC_NO_COLL_NAME     9995u
#define SMSA_RC_NO_GROUP_NAME    9997u
#define SMSA_RC_NO_CONFIG_ID     9998u
#define SMSA_RC_ZERO_COUNT       9874u
/* The range of the interface's own codes, which reach the caller unchanged. */
#define SMSA_RC_FIRST 9944u
#define SMSA_RC_LAST  9999u

typedef struct SMSCOLLECTION {
    ULONG ulEntityType; /* 1 */
    USHORT usRecLength;
    ULONG ulAttributes; /* bits 0 and 1 not both; never sent */
    char szCollName[45];
    char szStgGroupName[33];
    char szMgtClassName[9];
} SMSCOLLECTION;

typedef struct SMSSTGGROUP {
    ULONG ulEntityType; /* 2 */
    USHORT usRecLength;
    char szStgGroupName[33];
} SMSSTGGROUP;

typedef struct SMSSTGCLASS {
    ULONG ulEntityType; /* 3 */
    ULONG ulAttributes; /* bits 0 and 1 not both */
    ULONG ulValue;
    USHORT usRecLength;
    char szStgClassName[9];
    char szServerName[27];
    char szRemoteColl[45];
    char szRemoteMgtClass[9];
    char szRemoteStgClass[9];
} SMSSTGCLASS;

typedef struct SMSVOLUME {
    ULONG ulEntityType;      /* 4 */
    char szText[255];        /* other byte-order kind only */
    char szVolumeName[1024]; /* other kind: the name, maybe with the outside marker */
    char szVolumeBase[1024]; /* other kind: the name without the marker */
    USHORT usValue;          /* other kind, from queries */
    char szText8[9];         /* other kind */
    char szVolLabel[33];     /* ordinary kind: the label */
    ULONG ulSerial;          /* ordinary kind */
    double dSize;
    double dFreeSpace;
    ULONG ulAttributes;
    USHORT usMediaType;
    USHORT usBuckets; /* 1 to 100 */
    USHORT usRecLength;
    char chStatus; /* a new volume: 'O' or 'U' */
    char szOfflineLoc[129];
    char szLastRef[10];
    char szStgClassName[9];
} SMSVOLUME;

typedef struct SMSDEVMGR {
    ULONG ulEntityType; /* 5 */
    ULONG ulDrives;
    ULONG ulUseDrives;
    char szText8[9]; /* other kind, from queries */
    USHORT usDigit;  /* other kind, from queries: the text's eighth character as a digit */
    USHORT usRecLength;
    char szDevMgrName[9];
    char szText[81];
    char szParameters[129];
} SMSDEVMGR;

typedef struct SMSTRANSITION {
    ULONG ulValue;
    ULONG ulDays;
    ULONG ulCycleDays;
    ULONG ulCycleCount;
    char szStgClassName[9];
} SMSTRANSITION;

typedef struct SMSMGTCLASS {
    ULONG ulEntityType; /* 6 */
    LONG lValue;        /* -1 or more */
    ULONG ulUnused;
    ULONG ulDays;                /* not 0 when szNextMgtClass is named */
    SMSTRANSITION *pTransitions; /* usTransCount entries; never sent as an address */
    USHORT usRecLength;
    USHORT usTransCount;
    char szMgtClassName[9];
    char szNextMgtClass[9];
} SMSMGTCLASS;

typedef struct SMSSCHEDULE {
    char szHour[3];
    char szMinute[3];
    USHORT usDuration;
} SMSSCHEDULE;

typedef struct SMSCONFIG {
    ULONG ulEntityType; /* 7 */
    ULONG ulUnused;
    USHORT usProcessors; /* at least 1 */
    ULONG ulProcTimeout;
    ULONG ulIsoTimeout;
    ULONG ulPurgeTimeout;
    LONG lMountTimeout; /* -1 or at least 30000 */
    USHORT usPurgeInterval;
    USHORT usMigrateInterval;
    USHORT usDestageInterval;
    USHORT usBatchSize;
    USHORT usLimit2;
    SMSSCHEDULE aSchedule[7];
    USHORT usPercent;
    USHORT usRecLength;
    char szConfigId[17];
    char szText[81];
} SMSCONFIG;

typedef struct SMSSTAGER {
    ULONG ulEntityType; /* 8 */
    USHORT usStagingId; /* in the server's own byte order, carried as it is */
    double dSize;
    double dSpaceUsed;
    USHORT usStartPct;
    USHORT usStopPct;
    char szPath[1024]; /* 80 characters on the ordinary kind, 1023 on the other */
} SMSSTAGER;

typedef struct SMSSERVER {
    USHORT usRecLength;
    ULONG ulEntityType; /* 10 library server, 11 object server */
    ULONG ulServerId;
    char szServerName[27];
} SMSSERVER;

/* A session with a storage-management server; the handle is its address. */
typedef struct SMSSESSION SMSSESSION;

/* Names and the password are folded to upper case in copies of their own. */
KQZAPI LONG Qx3SMSLogonDAZE(const char *pszUserId, const char *pszPassword, const char *pszServer,
                            SMSSESSION **phSession, RCSTRUCT *pRC);
KQZAPI LONG Qx3SMSLogoffDAZE(SMSSESSION *hSession, RCSTRUCT *pRC);

KQZAPI LONG Qx3SMSUpdateEntity(SMSSESSION *hSession, ULONG ulEntityType, const char *pszName, const void *pRecord,
                               ULONG ulReserved, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3SMSDeleteEntity(SMSSESSION *hSession, ULONG ulEntityType, const char *pszName, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG Qx3SMSCreateEntity(SMSSESSION *hSession, ULONG ulEntityType, const void *pRecord, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG Qx3SMSAssociateEntity(SMSSESSION *hSession, ULONG ulOwnerType, const char *pszOwner, ULONG ulMemberType,
                                  const char *pszMember, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3SMSDisassociateEntity(SMSSESSION *hSession, ULONG ulOwnerType, const char *pszOwner, ULONG ulMemberType,
                                     const char *pszMember, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* ulParam1: the server's verdict (0 or 1). */
KQZAPI LONG Qx3SMSValidateEntities(SMSSESSION *hSession, ULONG ulFirstType, const char *pszFirst, ULONG ulSecondType,
                                   const char *pszSecond, USHORT usMode, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

/* ulParam1: the list of records of the type, ulParam2: their number. */
KQZAPI LONG Qx3SMSQueryEntityInfo(SMSSESSION *hSession, ULONG ulEntityType, const char *pszPattern, USHORT usMaxCount,
                                  ULONG ulReserved, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* ulParam1: a list of SMS_ASSOC_NAME_SIZE-byte names, ulParam2: their number. */
KQZAPI LONG Qx3SMSQueryAssociatedEntityInfo(SMSSESSION *hSession, ULONG ulGivenType, const char *pszGiven,
                                            ULONG ulWantedType, USHORT usMaxCount, ASYNCCTLSTRUCT *pAsyncCtl,
                                            RCSTRUCT *pRC);
/* Ordinary kind: ulParam1 the logical-drive bit map. Other kind: ulParam1 a
 * list of SMSVOLUME records with szText and szVolumeName filled, ulParam2
 * their number. */
KQZAPI LONG Qx3SMSQueryDriveInfo(SMSSESSION *hSession, RCSTRUCT *pRC);
/* Frees a list of the queries; with type 6 the transitions of every class too. */
KQZAPI LONG Qx3SMSFreeEntityInfo(void *pList, ULONG ulEntityType, RCSTRUCT *pRC);

KQZ_END_C

#endif
