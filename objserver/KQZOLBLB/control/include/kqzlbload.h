/*
 * The control block's load from the object-server database and the functions
 * of the shared control-table access that read or write that database: the
 * write-back of the staging record and the volume table at shutdown, the
 * start-up checks of the storage-management definitions and the start of the
 * database.
 *
 * The load. LbsQuerySMSTables fills a control block that LbsAllocateControl
 * (kqzlbctl.h) made, reading the configuration row and every storage-management
 * table on the calling thread's database, which must be started
 * (LbsInitializeDBManager). It runs its steps in a fixed order and stops at the
 * first that fails, returning that step's code; a step that fails gives back
 * what it took from the control segment and leaves its table empty (count 0,
 * offset 0). The tables are ordered as the searches of kqzlbctl.h need them:
 * volumes by volume id, collections and management classes by name, each
 * group's storage classes by id, object servers by id, transitions by sequence.
 * The block's mutexes (volume table, each storage class of each group) are
 * created by the load as unnamed shared mutexes.
 *
 * The load only reads: it begins no unit of work of its own, so a failure
 * leaves the database as it was. Which volumes serve a storage class within a
 * storage group: the volumes associated with the group whose storage class is
 * that class, in volume-id order.
 *
 * Codes, as the object server's messages name them: 9861 a statement failed;
 * 9862 configuration id unknown or longer than 16 characters; 9863 to 9871,
 * 9797 and 9903 a control-row value out of range; 9872 volume root string
 * missing or without its closing backslash; 9877 a storage class of attributes
 * 0, or remote without a server id; 9886 the control segment is full; 9893 a
 * mutex could not be made or an id did not resolve; 9894, 9899 to 9902 the
 * staging row; 9895 to 9898 the management classes and their transitions;
 * 9904, 9905, 9912 the volumes; 9906, 9907 the migration schedule; 9909 to
 * 9911, 9913, 9914 a table or association without rows; 9795, 9796 not exactly
 * one library patron or library server.
 */
#ifndef KQZ_LBLOAD_H
#define KQZ_LBLOAD_H

#include "kqz/dos_base.h"
#include "kqzlbctl.h"

#include <stdint.h>

/* Codes of the load and the checks (the object server's messages). */
#define LBS_RC_PATRON_COUNT       9795u
#define LBS_RC_LIBSERVER_COUNT    9796u
#define LBS_RC_BAD_PERCENT        9797u
#define LBS_RC_CONFIG_UNKNOWN     9862u
#define LBS_RC_BAD_PROCESSORS     9863u
#define LBS_RC_BAD_PROCTIMEOUT    9864u
#define LBS_RC_BAD_ISOTIMEOUT     9865u
#define LBS_RC_BAD_PURGETIMEOUT   9866u
#define LBS_RC_BAD_MOUNTTIMEOUT   9867u
#define LBS_RC_BAD_PURGEINTERVAL  9868u
#define LBS_RC_BAD_DESTAGEINTVL   9869u
#define LBS_RC_BAD_BATCHSIZE      9870u
#define LBS_RC_BAD_LIMIT2         9871u
#define LBS_RC_BAD_ROOTPATH       9872u
#define LBS_RC_BAD_STAGEPATH      9894u
#define LBS_RC_NEGATIVE_MGTDAYS   9895u
#define LBS_RC_UNKNOWN_NEXTMGT    9896u
#define LBS_RC_NEGATIVE_CYCLEDAYS 9897u
#define LBS_RC_NEGATIVE_TRNDAYS   9898u
#define LBS_RC_BAD_STAGESIZE      9899u
#define LBS_RC_BAD_STAGESTART     9900u
#define LBS_RC_BAD_STAGESTOP      9901u
#define LBS_RC_BAD_SERVERACTIVE   9902u
#define LBS_RC_BAD_MIGRATEINTVL   9903u
#define LBS_RC_BAD_BUCKETS        9904u
#define LBS_RC_BAD_VOLSTATUS      9905u
#define LBS_RC_BAD_SCHEDTIME      9906u
#define LBS_RC_BAD_SCHEDDURATION  9907u
#define LBS_RC_NO_TRANSITIONS     9909u
#define LBS_RC_GROUP_NO_CLASSES   9910u
#define LBS_RC_CLASS_NO_VOLUMES   9911u
#define LBS_RC_NO_VOLUMES         9912u
#define LBS_RC_NO_STGGROUPS       9913u
#define LBS_RC_NO_MGTCLASSES      9914u

/* The mount time-out below which the load warns (9867) without failing. */
#define LBS_MOUNTTIMEOUT_WARN 30000

KQZ_BEGIN_C

/* Fills the control block from the configuration pszConfigId and the
 * storage-management tables; *pusProcessors gets the number of processors to
 * start. 0 or the first failing step's code (see above); 9874 for a null
 * argument. */
KQZAPI APIRET LbsQuerySMSTables(LBS_CONTROL *pControl, uint16_t *pusProcessors, const char *pszConfigId);

/* Shutdown write-back. Each reports 9801 and returns the number of steps that
 * failed. LbsTerminateStaging clears the server-active flag, writes the
 * staging record back when it names a staging row, and closes the staging
 * mutex. LbsTerminateVolumeTable writes every volume entry back, committing
 * after each one written and rolling back after each failure, so one bad
 * entry never loses the others; then closes the volume-table mutex. */
KQZAPI ULONG LbsTerminateStaging(LBS_STAGING *pStaging);
KQZAPI ULONG LbsTerminateVolumeTable(HMTX hmtx, LBS_VOLUME *pTable, uint32_t ulCount);

/* Start-up checks. LbsValidateStgGrpVolumes: the first failing group's code of
 * the storage-group volume check (kqzlbsms.h), else 0. LbsValidateMgtClassStgGrp:
 * a storage class that needs a server id may only be a management class's last
 * transition: 9879 (reported with the class's and the group's names) when an
 * earlier transition names one, else 0; the last transition is never checked.
 * LbsValidateCollectionMgtClass: every collection's default management class
 * exists (9878) and passes that check against the collection's group. */
KQZAPI APIRET LbsValidateStgGrpVolumes(uint16_t usCount, const LBS_STGGROUP *pGroups);
KQZAPI APIRET LbsValidateMgtClassStgGrp(const LBS_CONTROL *pControl, const LBS_MGTCLASS *pMgtClass,
                                        const LBS_STGGROUP *pStgGroup);
KQZAPI APIRET LbsValidateCollectionMgtClass(const LBS_CONTROL *pControl);

/* Starts the database and starts using it (9861 when either fails); then
 * reports where the root is (9803), or, without KQZROOT, reports 9804 and
 * returns it with the database started. The password is never used or shown. */
KQZAPI APIRET LbsInitializeDBManager(const char *pszDatabase, const char *pszUserId, const char *pszPassword);
/* Whether the database in use was made under the root's installation key, which
 * enciphers the password the server logs on to its library with: 0 when its
 * record matches the key or it has none; LBS_RC_KEY_DIFFERS (7042) for another
 * key and LBS_RC_NO_KEY (7043) without a usable key file, each reported with
 * the database's name; LBS_RC_SQL_FAILED when the record cannot be read. */
KQZAPI APIRET LbsCheckDBInstallationKey(const char *pszDatabase);

KQZ_END_C

#endif
