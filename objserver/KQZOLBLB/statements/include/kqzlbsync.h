/*
 * KQZOLBLB: the synchronisation of one volume with the object catalogue, the
 * heart of the recovery program's volume recovery.
 *
 * LbsSyncronizeVolume mounts the volume when it is not usable as it stands,
 * walks the catalogue rows of the objects on it (optionally only those created
 * within a time window), looks for each object's file on the volume and
 * appends its findings to the recovery report: a file of the wrong size, a
 * missing file of an object in the last storage class of its management class
 * (whose row is deleted with fDeleteRows). A missing file in an earlier class
 * may have been migrated: such objects are handed back in a list for the
 * caller's search. A volume that cannot be read gets one line in the report
 * and the catalogue is left alone. A volume this call mounted is dismounted
 * before it returns; one that was usable already stays as it was.
 *
 * The mount manager lies above this library: its entries are found by module
 * name (KQZOMT) when the call first needs them.
 *
 * Progress: when given, pfnProgress is called with LBS_SYNC_MSG_COUNT and the
 * number of rows to check, then with LBS_SYNC_MSG_ONE after each row whose
 * file was found or reported missing (the recovery program posts them to its
 * progress window).
 *
 * Results: 0; 9861 (database; the label unknown); 9874 (a malformed
 * 26-character time bound, reported "Invalid Date/Time syntax"); 9798 (the
 * operator cancelled the mount); 9935 (another mount failure); 9886
 * (allocation); or the mount manager's code when the volume cannot be queried.
 * Commits.
 */
#ifndef KQZ_LBSYNC_H
#define KQZ_LBSYNC_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbvol.h"

#include <stdint.h>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

#define LBS_SYNC_MSG_COUNT 4150u
#define LBS_SYNC_MSG_ONE   4151u

#define LBSERR_MOUNT_CANCELLED 9798
#define LBSERR_MOUNT_FAILED    9935

/* Mount modes: 1 also mounts a volume the mount manager does not know yet, with
 * the control block's mount time-out. */
#define LBS_SYNC_MOUNT_ANY 1u

/* The mount's time-out for a volume the library or the operator holds. */
#define LBS_SYNC_MOUNT_TIMEOUT 30000u

/* One object whose file is missing but may be found in a later storage class. */
typedef struct LBS_MIGRATION_NODE {
    LBS_OBJECTROW *pRow;
    struct LBS_MIGRATION_NODE *pNext;
} LBS_MIGRATION_NODE;

typedef void (*PFNLBSSYNCPROGRESS)(void *pContext, uint32_t ulMsg, uint32_t ulValue);
typedef void (*PFNLBSCLAIMFILE)(void *pContext, const char *pszPath);

KQZ_BEGIN_C

/* pszLower, pszUpper: a bound counts only when it is exactly 26 characters.
 * *pfBanner: whether the run's banner is written already (set when this call
 * writes it). The list's nodes are appended at its tail; free it with
 * LbsFreeMigrationList. */
KQZAPI int16_t LbsSyncronizeVolume(const LBS_VOLUMEINFO *pVolume, uint32_t ulMountMode, LBS_CONTROL *pControl,
                                   MNT_CLIENTAREA *pArea, LBS_MIGRATION_NODE **ppList, const char *pszReport,
                                   PFNLBSSYNCPROGRESS pfnProgress, void *pContext, const char *pszLower,
                                   const char *pszUpper, uint32_t *pfBanner, uint32_t fDeleteRows);
KQZAPI void LbsFreeMigrationList(LBS_MIGRATION_NODE **ppList);

/* Hands each file that a claim of a dead process recorded without its volume to pfnFile
 * (paths as the drive layer takes them), before LbsBreakDeadClaims removes those the
 * catalogue does not point at: the recovery names the volume each lies on
 * (LbsSetDeadClaimFileVolume), and the breaker gives back the space of the records that
 * name their volume (see LbsSetClaimControl). 0 or the SQL code. Commits. */
KQZAPI int16_t LbsQueryDeadClaimFiles(PFNLBSCLAIMFILE pfnFile, void *pContext);
/* Names the volume of a file that a dead process's claim recorded without one (the
 * recovery finds it by where the mount manager shows the volume now), so that the
 * breaker gives its space back to that volume with the unit that settles it. Commits.
 * 0, -508 without a path or volume, else the SQL code. */
KQZAPI int16_t LbsSetDeadClaimFileVolume(const char *pszPath, int32_t lVolumeId);

KQZ_END_C

#ifdef __cplusplus
#include <string>

namespace kqz::lbdb {
// The local time as the recovery report's run banners show it (asctime's form
// without its newline); the synchronisation and the recovery program write the
// same banners, so their times must read alike.
KQZAPI std::string RecoveryRunTime();
} // namespace kqz::lbdb
#endif

#endif
