/*
 * The object server's storage-management statements: the definitions
 * (collections, storage groups, storage classes, management classes with their
 * transitions, volumes, device managers, configurations, the staging area, the
 * volume root string, the library patron, library servers and object servers),
 * their associations, the name and id look-ups, the counted queries that list
 * them, and the volume checks other processes make at start-up.
 *
 * Every function answers a signed 16-bit code: 0, one of the SMS_RC_* codes
 * below, or (where said) a database code cut to 16 bits. Every function ends the unit of
 * work it began, on every path: it commits when it answers 0 and rolls back
 * otherwise, so an entity and its dependent rows (a management class and its
 * transitions, a volume's storage-group association and its status "A") are
 * either all there or not at all. A lock or busy time-out is answered with
 * SMS_RC_DB_BUSY, never with the database failure codes, so that the caller
 * can tell a passing contention from a broken database.
 *
 * A failing statement is reported as problem 9981 with the function's
 * operation word, the SQL code and a step word. No report and no trace ever
 * carries a password.
 *
 * The records are plain in-memory records of the calling process: text fields
 * hold NUL-terminated text of at most the width named (the array holds one
 * more byte). Texts read from the database come back without trailing blanks.
 * Arrays and records a query hands out are zero-filled blocks of the process
 * heap that belong to the caller, who frees them with LbsDeallocate.
 *
 * The functions share nothing between calls; each process calls them from one
 * thread at a time (the storage-management server runs one order at a time).
 */
#ifndef KQZ_LBSMS_H
#define KQZ_LBSMS_H

#include "kqz/dos_base.h"
#include "kqzlbdb.h"

#include <stdint.h>

KQZ_BEGIN_C

/* Widths of the text fields, in characters (the arrays hold one more). */
#define SMS_CLASSNAME_LEN  8   /* storage-class, management-class and module names */
#define SMS_COLLNAME_LEN   44  /* collection names */
#define SMS_GROUPNAME_LEN  32  /* storage-group names */
#define SMS_LABEL_LEN      32  /* volume labels */
#define SMS_SERVERNAME_LEN 26  /* library- and object-server names, patron user ids */
#define SMS_PASSWORD_LEN   8   /* library-patron passwords */
#define SMS_CONFIGID_LEN   16  /* configuration ids */
#define SMS_CTLTEXT_LEN    80  /* configuration texts */
#define SMS_DEVTEXT_LEN    80  /* first initialisation text of a device manager */
#define SMS_DEVPARMS_LEN   128 /* second initialisation text of a device manager */
#define SMS_OFFLINELOC_LEN 128 /* where an offline volume is kept */
#define SMS_STAGEPATH_LEN  1023
#define SMS_STRING_LEN     254 /* the volume root string */
#define SMS_DATE_LEN       10  /* yyyy-mm-dd, no terminator */
#define SMS_SCHEDTIME_LEN  4   /* HHMM */
#define SMS_DAYS_PER_WEEK  7

/* Codes. */
#define SMS_RC_DUPLICATE_TRANSITION 9712 /* a management class names one storage class twice */
#define SMS_RC_STGGRP_CLASS_IN_USE  9770 /* a group/class pair's dependants could not be counted */
#define SMS_RC_CLASS_ATTRIB_IN_USE \
    9790                             /* storage-class attributes change while objects use it;
                                          * a group holds a volume of a local class it lacks */
#define SMS_RC_DB_FAILURE_CHECK 9861 /* database failure of the start-up and recovery checks */
#define SMS_RC_VOLUME_NOT_FOUND_DEV \
    9881                                /* no device-access row for a registered label, or a class
                                          * without active volumes (report only there) */
#define SMS_RC_NO_MEMORY_CLASSES   9886 /* no memory for a named storage-class query */
#define SMS_RC_INVALID_STGGRP_VOLS 9915 /* a storage group failed the start-up volume check */
#define SMS_RC_DB_BUSY             9916 /* a lock or busy time-out: nothing changed, try again */
#define SMS_RC_MIXED_GROUP         9939 /* a management-class transition leaves the collection's group */
#define SMS_RC_NO_LIBSERVER        9941 /* no such library server */
#define SMS_RC_NO_OBJSERVER        9943 /* no such object server */
#define SMS_RC_LAST_CONFIGURATION  9945 /* the only configuration is not active: kept */
#define SMS_RC_STILL_REFERENCED    9954 /* other rows still refer to the entity */
#define SMS_RC_NO_MEMORY           9956 /* no memory for a query's result */
#define SMS_RC_ALREADY_ASSOCIATED  9958 /* the association exists already */
#define SMS_RC_NOTHING_TO_DELETE   9964 /* no such row to delete */
#define SMS_RC_STATUS_ASSIGNED \
    9968                              /* an assigned volume takes only "A" or "F"; a registered
                                          * volume without a device manager for its class */
#define SMS_RC_NOTHING_TO_UPDATE 9978 /* no row of that (old) name */
#define SMS_RC_IN_USE            9980 /* objects, volumes or a management class depend on it */
#define SMS_RC_DB_ERROR          9981 /* any other database failure */
#define SMS_RC_DUPLICATE_NAME    9983 /* an entity of that name exists already */
#define SMS_RC_STATUS_UNASSIGNED 9984 /* an unassigned volume takes only "U" or "O" */
#define SMS_RC_REMOTE_NOT_LAST   9988 /* a remote class in a transition other than the last */
#define SMS_RC_NO_STGCLASS       9989
#define SMS_RC_NO_MGTCLASS       9990
#define SMS_RC_DEFAULT_MGTCLASS  9991 /* the management class is a collection's default */
#define SMS_RC_NO_VOLUME         9993
#define SMS_RC_NO_DEVMGR         9994
#define SMS_RC_NO_COLLECTION     9995
#define SMS_RC_NO_STGGROUP       9997

/* Storage-class attribute bits. */
#define SMS_STC_LOCAL    0x1u /* objects stay on volumes of this object server */
#define SMS_STC_REMOTE   0x2u /* objects move to the object server of the class */
#define SMS_STC_ATTRMASK 0x1Fu

/* Volume status characters. */
#define SMS_VOL_ASSIGNED   'A'
#define SMS_VOL_FULL       'F'
#define SMS_VOL_UNASSIGNED 'U'
#define SMS_VOL_OVERFLOW   'O'

/* The count going into an association query for "every row". */
#define SMS_COUNT_ALL 0xFFFFu

/* Kinds of LbsValidateSMSEntities. */
#define SMS_VALIDATE_DEVMGR_STGCLASS 1 /* device manager, storage class */
#define SMS_VALIDATE_STGGRP_VOLUME   2 /* storage group, volume */
#define SMS_VALIDATE_STGCLASS_STGGRP 3 /* storage class, storage group */
#define SMS_VALIDATE_MGTCLASS_STGGRP 5 /* every transition's class of the management class is in the group */
#define SMS_VALIDATE_STGGRP_VOLUME2  6 /* the volume belongs to the group */

/* Kinds of LbsProcessVolumeStatus. */
#define SMS_VOLSTATUS_READ  1
#define SMS_VOLSTATUS_WRITE 2

/* A collection: the fields of the control block's collection entry. The statements use
 * the id, name, storage-group id and default management-class id. */
typedef struct SMS_COLLECTION {
    int16_t sCollectionID;
    char szName[SMS_COLLNAME_LEN + 1];
    int16_t sStgGroupID;
    int16_t sStgGroupIndex; /* the control block's; the statements leave it alone */
    int16_t sMgtClassID;
} SMS_COLLECTION;

typedef struct SMS_STGCLASS {
    int32_t lAttributes; /* STC_ATTRIBUTES */
    int32_t lValue;      /* STC_VALUE */
    int16_t sStgClassID;
    int16_t sServerID; /* target object server of a remote class, 0 when local */
    char szName[SMS_CLASSNAME_LEN + 1];
    char szRemoteCollection[SMS_COLLNAME_LEN + 1];
    char szRemoteMgtClass[SMS_CLASSNAME_LEN + 1];
    char szRemoteStgClass[SMS_CLASSNAME_LEN + 1];
} SMS_STGCLASS;

typedef struct SMS_VOLUME {
    char szLabel[SMS_LABEL_LEN + 1];
    int32_t lSerial;
    int16_t sStgClassID;
    double dSize;
    double dFreeSpace;
    int16_t sAttributes;
    int16_t sMediaType;
    char chStatus;
    int16_t sNumBuckets;
    char achReferencedDate[SMS_DATE_LEN]; /* filled by queries only */
    char szOfflineLoc[SMS_OFFLINELOC_LEN + 1];
} SMS_VOLUME;

/* A transition as a management-class query returns it (the control block's
 * transition entry; a query leaves the attributes and the server id 0). */
typedef struct SMS_TRANSITION {
    int16_t sMgtClassID;
    int16_t sSequence; /* from 1 */
    int16_t sStgClassID;
    int32_t lStgClassAttributes;
    int16_t sStgClassServerID;
    int32_t lValue; /* TRN_VALUE */
    int32_t lDays;
    int32_t lCycleDays;
    int32_t lCycleCount;
} SMS_TRANSITION;

/* A transition as the management-class insert and update take it: the caller decodes
 * the records of the administration order that follow the management class into these. */
typedef struct SMS_TRANSDEF {
    int32_t lValue; /* TRN_VALUE */
    int32_t lDays;
    int32_t lCycleDays;
    int32_t lCycleCount;
    char szStgClassName[SMS_CLASSNAME_LEN + 1];
} SMS_TRANSDEF;

/* A management class: the fields of the control block's management-class entry. */
typedef struct SMS_MGTCLASS {
    int16_t sMgtClassID;
    char szName[SMS_CLASSNAME_LEN + 1];
    int32_t lDays;           /* MGC_DAYS */
    int16_t sNextMgtClassID; /* 0 for none */
    int32_t lValue;          /* MGC_VALUE */
    int16_t sTransCount;
    SMS_TRANSITION *pTransitions; /* queries only; part of the query's result block */
} SMS_MGTCLASS;

typedef struct SMS_STGGROUP {
    int16_t sStgGroupID;
    char szName[SMS_GROUPNAME_LEN + 1];
} SMS_STGGROUP;

typedef struct SMS_DEVMGR {
    int16_t sDevMgrID;
    char szModule[SMS_CLASSNAME_LEN + 1];
    uint32_t ulDrives;  /* bit 0 drive A: ... bit 25 Z: */
    int32_t lUseDrives; /* not 0: DEV_USEDRIVES "Y" */
    char szText[SMS_DEVTEXT_LEN + 1];
    char szParameters[SMS_DEVPARMS_LEN + 1];
} SMS_DEVMGR;

/* One weekday's migration window. */
typedef struct SMS_DAYENTRY {
    char szTime[SMS_SCHEDTIME_LEN + 1]; /* HHMM */
    int16_t sDuration;                  /* minutes */
} SMS_DAYENTRY;

typedef struct SMS_CONTROL {
    char szConfigID[SMS_CONFIGID_LEN + 1];
    char szText[SMS_CTLTEXT_LEN + 1];
    char chActive; /* 'Y' or 'N' */
    int16_t sNumProcessors;
    int32_t lProcTimeout;
    int32_t lIsoTimeout;
    int32_t lPurgeTimeout;
    int32_t lMountTimeout;
    int16_t sPurgeInterval;
    int16_t sMigrateInterval;
    int16_t sDestageInterval;
    int16_t sBatchSize;
    int16_t sLimit2;
    int16_t sPercent;
    SMS_DAYENTRY aDays[SMS_DAYS_PER_WEEK]; /* Monday to Sunday */
} SMS_CONTROL;

typedef struct SMS_STAGER {
    int16_t sStagingID;
    double dSize;      /* bytes */
    double dSpaceUsed; /* bytes */
    int16_t sPercentStart;
    int16_t sPercentStop;
    char szPath[SMS_STAGEPATH_LEN + 1];
} SMS_STAGER;

/* A library patron: the user under which the object server logs on to its library server. */
typedef struct SMS_LOGON {
    char szUserID[SMS_SERVERNAME_LEN + 1];
    char szPassword[SMS_PASSWORD_LEN + 1];
    int32_t lValue;
    int16_t sLibServerID;
} SMS_LOGON;

/* A library server or an object server. */
typedef struct SMS_SERVER {
    int16_t sServerID;
    int32_t lValue;
    char szName[SMS_SERVERNAME_LEN + 1];
} SMS_SERVER;

/* The volume root string (string 1). */
typedef struct SMS_STRING {
    int32_t lUseCount;
    char szText[SMS_STRING_LEN + 1];
} SMS_STRING;

/* An entry of the active-volume list of a storage class. */
typedef struct SMS_VOLSTATUS {
    int32_t lVolumeID;
    int32_t lReserved1; /* the caller's, 0 */
    int32_t lReserved2; /* the caller's, 0 */
    char chStatus;
} SMS_VOLSTATUS;

/* Name-to-id look-ups: 0, the "no such" code of the entity, SMS_RC_DB_ERROR. */
KQZAPI int16_t LbsQuerySMSMgtClassID(const char *pszName, int16_t *psID);
KQZAPI int16_t LbsQuerySMSStgGroupID(const char *pszName, int16_t *psID);
KQZAPI int16_t LbsQuerySMSStgClassID(const char *pszName, int16_t *psID);
KQZAPI int16_t LbsQuerySMSVolumeID(const char *pszLabel, int32_t *plID);
KQZAPI int16_t LbsQuerySMSDevMgrID(const char *pszModule, int16_t *psID);
KQZAPI int16_t LbsQuerySMSCollectionID(const char *pszName, int16_t *psID);

/* Definitions. An insert takes a new id (the record's id is not used); an update finds
 * the row by the old name (user id, configuration id, label) given apart. */
KQZAPI int16_t LbsInsertSMSCollection(const SMS_COLLECTION *pColl);
KQZAPI int16_t LbsUpdateSMSCollection(const SMS_COLLECTION *pColl, const char *pszOldName);
KQZAPI int16_t LbsDeleteSMSCollection(const SMS_COLLECTION *pColl);

KQZAPI int16_t LbsInsertSMSDevMgr(const SMS_DEVMGR *pDev);
KQZAPI int16_t LbsUpdateSMSDevMgr(const SMS_DEVMGR *pDev, const char *pszOldModule);
KQZAPI int16_t LbsDeleteSMSDevMgr(const SMS_DEVMGR *pDev);

KQZAPI int16_t LbsInsertSMSStgClass(const SMS_STGCLASS *pCls);
KQZAPI int16_t LbsUpdateSMSStgClass(const SMS_STGCLASS *pCls, const char *pszOldName);
KQZAPI int16_t LbsDeleteSMSStgClass(const SMS_STGCLASS *pCls);

KQZAPI int16_t LbsInsertSMSVolume(const SMS_VOLUME *pVol);
KQZAPI int16_t LbsUpdateSMSVolume(const SMS_VOLUME *pVol, const char *pszOldLabel);
KQZAPI int16_t LbsDeleteSMSVolume(const SMS_VOLUME *pVol);

/* The management-class insert and update write the class's transitions from
 * cTrans definitions (sequence 1 to cTrans, in the array's order). */
KQZAPI int16_t LbsInsertSMSMgtClass(const SMS_MGTCLASS *pMgt, const SMS_TRANSDEF *pTrans, uint16_t cTrans);
KQZAPI int16_t LbsUpdateSMSMgtClass(const SMS_MGTCLASS *pMgt, const char *pszOldName, const SMS_TRANSDEF *pTrans,
                                    uint16_t cTrans);
KQZAPI int16_t LbsDeleteSMSMgtClass(const SMS_MGTCLASS *pMgt);

KQZAPI int16_t LbsInsertSMSStgGroup(const SMS_STGGROUP *pGrp);
KQZAPI int16_t LbsUpdateSMSStgGroup(const SMS_STGGROUP *pGrp, const char *pszOldName);
KQZAPI int16_t LbsDeleteSMSStgGroup(const SMS_STGGROUP *pGrp);

KQZAPI int16_t LbsInsertSMSControl(const SMS_CONTROL *pCtl);
KQZAPI int16_t LbsUpdateSMSControl(const SMS_CONTROL *pCtl, const char *pszOldConfigID);
KQZAPI int16_t LbsDeleteSMSControl(const SMS_CONTROL *pCtl);

KQZAPI int16_t LbsInsertLibPatron(const SMS_LOGON *pLogon);
KQZAPI int16_t LbsUpdateLibPatron(const SMS_LOGON *pLogon, const char *pszOldUserID);
KQZAPI int16_t LbsDeleteLibPatron(const SMS_LOGON *pLogon);
/* The logon check: *plResult 1 when a patron row holds the record's user id and
 * password, else 0. 0, or the database code when the rows cannot be read. */
KQZAPI int16_t LbsCheckLibPatron(const SMS_LOGON *pLogon, int32_t *plResult);

KQZAPI int16_t LbsInsertLibServer(const SMS_SERVER *pSrv);
KQZAPI int16_t LbsUpdateLibServer(const SMS_SERVER *pSrv, const char *pszOldName);
KQZAPI int16_t LbsDeleteLibServer(const SMS_SERVER *pSrv);
KQZAPI int16_t LbsInsertObjServer(const SMS_SERVER *pSrv);
KQZAPI int16_t LbsUpdateObjServer(const SMS_SERVER *pSrv, const char *pszOldName);
KQZAPI int16_t LbsDeleteObjServer(const SMS_SERVER *pSrv);

KQZAPI int16_t LbsUpdateSMSStager(const SMS_STAGER *pStager);
KQZAPI int16_t LbsUpdateSMSString(const SMS_STRING *pString);

/* Associations. */
KQZAPI int16_t LbsAssociateStgGrpVolume(int16_t sStgGroupID, int32_t lVolumeID);
KQZAPI int16_t LbsDisassociateStgGrpVolume(int16_t sStgGroupID, int32_t lVolumeID);
KQZAPI int16_t LbsAssociateStgGrpStgCls(int16_t sStgGroupID, int16_t sStgClassID);
KQZAPI int16_t LbsDisassociateStgGrpStgCls(int16_t sStgGroupID, int16_t sStgClassID);
KQZAPI int16_t LbsAssociateStgClsDevice(int16_t sStgClassID, int16_t sDevMgrID);
KQZAPI int16_t LbsDisassociateStgClsDevice(int16_t sStgClassID, int16_t sDevMgrID);

/* Volume checks of the volume statements. LbsValidateVolumeAssigned answers 1 when the
 * volume belongs to a storage group, 0 when not, SMS_RC_DB_ERROR; it ends no unit of
 * work. LbsProcessVolumeStatus: kind 1 reads the status into *pchStatus, kind 2 writes
 * it and commits; another kind does nothing and answers 0. */
KQZAPI int16_t LbsValidateVolumeAssigned(int32_t lVolumeID, int16_t sStgClassID);
KQZAPI int16_t LbsProcessVolumeStatus(int16_t sKind, int32_t lVolumeID, char *pchStatus);

/* Counted queries. pszName empty: from the first name on, at most *pusCount records;
 * a name: that entity (*pusCount 1) or that entity and every later one by name. The
 * count going out is the number of records; *ppOut the new array (null on failure). */
KQZAPI int16_t LbsQuerySMSStgClass(const char *pszName, uint16_t *pusCount, SMS_STGCLASS **ppOut);
KQZAPI int16_t LbsQuerySMSCollection(const char *pszName, uint16_t *pusCount, SMS_COLLECTION **ppOut);
KQZAPI int16_t LbsQuerySMSVolume(const char *pszLabel, uint16_t *pusCount, SMS_VOLUME **ppOut);
/* The transitions of each class are part of the same block, after the classes. */
KQZAPI int16_t LbsQuerySMSMgtClass(const char *pszName, uint16_t *pusCount, SMS_MGTCLASS **ppOut);
KQZAPI int16_t LbsQuerySMSStgGroup(const char *pszName, uint16_t *pusCount, SMS_STGGROUP **ppOut);
KQZAPI int16_t LbsQuerySMSDevMgr(const char *pszModule, uint16_t *pusCount, SMS_DEVMGR **ppOut);
KQZAPI int16_t LbsQuerySMSControl(const char *pszConfigID, uint16_t *pusCount, SMS_CONTROL **ppOut);
/* Passwords are returned only when lWithPasswords is not 0. */
KQZAPI int16_t LbsQuerySMSLibPatron(const char *pszUserID, uint16_t *pusCount, SMS_LOGON **ppOut,
                                    int32_t lWithPasswords);
KQZAPI int16_t LbsQuerySMSLibServer(const char *pszName, uint16_t *pusCount, SMS_SERVER **ppOut);
KQZAPI int16_t LbsQuerySMSObjServer(const char *pszName, uint16_t *pusCount, SMS_SERVER **ppOut);
KQZAPI int16_t LbsQuerySMSMgtTransitions(int16_t sMgtClassID, uint16_t *pusCount, SMS_TRANSITION **ppOut);

/* Association queries: the ids related to one entity; an id of 0 lists every row, and
 * then *pusCount going in is the number wanted, SMS_COUNT_ALL for all. */
KQZAPI int16_t LbsQueryDevMgrStgClasses(int16_t sDevMgrID, uint16_t *pusCount, int16_t **ppsIDs);
KQZAPI int16_t LbsQueryStgClassDevMgrs(int16_t sStgClassID, uint16_t *pusCount, int16_t **ppsIDs);
KQZAPI int16_t LbsQueryStgGroupStgClasses(int16_t sStgGroupID, uint16_t *pusCount, int16_t **ppsIDs);
KQZAPI int16_t LbsQueryStgClassStgGroups(int16_t sStgClassID, uint16_t *pusCount, int16_t **ppsIDs);
KQZAPI int16_t LbsQueryVolumeStgGroups(int32_t lVolumeID, uint16_t *pusCount, int16_t **ppsIDs);
KQZAPI int16_t LbsQueryStgGroupVolumes(int16_t sStgGroupID, uint16_t *pusCount, int32_t **pplIDs);

/* Id-to-name look-ups into a buffer of the name's width plus one. */
KQZAPI int16_t LbsQueryMgtClassName(int16_t sID, char *pszName);
KQZAPI int16_t LbsQueryCollectionName(int16_t sID, char *pszName);
KQZAPI int16_t LbsQueryStgGroupName(int16_t sID, char *pszName);
KQZAPI int16_t LbsQueryVolumeName(int32_t lID, char *pszLabel);
KQZAPI int16_t LbsQueryDevMgrName(int16_t sID, char *pszModule);
KQZAPI int16_t LbsQueryStgClassName(int16_t sID, char *pszName);
KQZAPI int16_t LbsQueryLibServerName(int16_t sID, char *pszName);
/* An empty name gives id 1 without a statement. */
KQZAPI int16_t LbsQueryLibServerID(const char *pszName, int16_t *psID);
KQZAPI int16_t LbsQueryObjServerName(int16_t sID, char *pszName);
KQZAPI int16_t LbsQueryObjServerID(const char *pszName, int16_t *psID);

/* The staging row and the volume root string, each into a new record. */
KQZAPI int16_t LbsQuerySMSStager(SMS_STAGER **ppStager);
KQZAPI int16_t LbsQuerySMSString(SMS_STRING **ppString);

/* 1 when the relation of the kind exists, 0 when not, SMS_RC_DB_ERROR. The ids are
 * those the kind names, in its order (a volume id in 32 bits). */
KQZAPI int16_t LbsValidateSMSEntities(int16_t sKind, int32_t lFirstID, int32_t lSecondID);

/* Start-up check of a storage group's volumes: SMS_RC_INVALID_STGGRP_VOLS when the
 * group holds a volume of a local storage class that is not one of its classes
 * (one report 9790 per such volume), SMS_RC_DB_FAILURE_CHECK, else 0. */
KQZAPI int16_t LbsQueryInvalidStgGrpVolumes(int16_t sStgGroupID, const char *pszStgGroupName);
/* Before a volume on a drive is used: 0 when the label is not exactly one of this
 * server's volumes, or when it is and a device manager serves its storage class;
 * SMS_RC_STATUS_ASSIGNED when none does. */
KQZAPI int16_t LbsValidateDevAccess(const char *pszLabel);
/* The volumes of status "A" and "F" of a storage class, which can take its objects. */
KQZAPI int16_t LbsFindVolumesByStgClass(int16_t sStgClassID, int32_t *plCount, SMS_VOLSTATUS **ppOut);

/* The object rows of the object storage-management query and update orders.
 * LbsQueryObjectCatalogSMSQuery reads the row (collection, classes, volume, status,
 * reference time stamp, storage-class date, retention) and commits; 100 when there is
 * none. LbsFetchNLockObjectRowSMSUpdate claims the object for the calling process,
 * reads the row (classes, volume, path, file, status, size, attributes, dates, retention) and
 * refreshes its reference time stamp, committing only the claim; LbsUpdateObjectRowSMSUpdate
 * then writes collection, classes, status, the three dates and the retention in the
 * caller's unit of work, which the caller ends (LbsCommitUnitOfWork or
 * LbsRollbackUnitOfWork, releasing the claim). The update without its fetch answers
 * -501, and -508 when the claim is no longer the caller's. Database codes in 16 bits. */
KQZAPI int16_t LbsQueryObjectCatalogSMSQuery(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsFetchNLockObjectRowSMSUpdate(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectRowSMSUpdate(const LBS_OBJECTROW *pRow);

KQZ_END_C

#endif
