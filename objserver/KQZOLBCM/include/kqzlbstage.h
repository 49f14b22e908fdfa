/*
 * The staging area and the choice of volumes.
 *
 * Every part the object server keeps is written first into its staging
 * area (a directory on one drive) and later onto a volume of its storage
 * class. These functions write received parts into staging files, make room
 * by asking the purger, keep the cached staging space and start the purger
 * past its threshold, count the staged files at start-up, choose the volume
 * of a storage class that receives a part (with the site's volume exit
 * KQZOLBUX), store parts directly onto volumes, keep the cached volume
 * entries current and compute an object's next action date.
 *
 * Durability. A staged store, a copy into staging and a direct store answer 0
 * only after the file's bytes and its directory entry are on the disk. A
 * store that fails leaves no file under the object's name: a staged file that
 * could not be written whole is removed, and a direct store writes under a
 * unique 8.3 archive name created exclusively, removed again unless it was
 * written and flushed whole. A process killed in the middle of a staged store
 * may leave a partial file without a catalogue row; the next store of the
 * object replaces it.
 *
 * Neighbours. Volume selection queries and mounts volumes through the mount
 * manager (KQZOMT) and writes overflow assignments through the statement
 * library (KQZOLBLB); both lie above this library, so their entries are found
 * by module name the first time they are needed (LbsSetVolumeServices lets a
 * process give its own).
 *
 * The volume exit. KQZOLBUX is loaded once per process from the root's DLL
 * directory; a module that cannot be loaded, or lacks Qx3DAZEExit, is
 * reported once and every volume is then accepted as by the default exit.
 * Its parameter block carries capacity and free space cut to their low 32
 * bits, as replaceable exits have always received them; every other record
 * keeps whole byte counts.
 *
 * Locks. A storage class's mutex is taken before the volume-table mutex, both
 * without time-out. Outside the overflow phase neither is held while the
 * mount manager is asked or the exit is called; in the overflow phase both
 * are held for a reference from its test to the end of its assignment.
 */
#ifndef KQZ_LBSTAGE_H
#define KQZ_LBSTAGE_H

#include "kqz/dos_base.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"

#include <stdint.h>

/* Records of the neighbours, complete in their own headers (kqzlbdb.h,
 * kqzdevmgr.h, kqzomt.h). */
typedef struct LBS_OBJECTROW LBS_OBJECTROW;
typedef struct MNT_VOLKEY MNT_VOLKEY;
typedef struct MNT_VOLINFO MNT_VOLINFO;
typedef struct MNT_RESULT MNT_RESULT;
typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

/* Codes. */
#define LBS_RC_STAGE_COPY_FAILED 9816u /* a copy into staging failed after the purger's answer */
#define LBS_RC_NO_VOLUME         9882u /* no volume of the storage class is available */
#define LBS_RC_CHMOD_FAILED      9883u /* a file's permissions could not be set */
#define LBS_RC_PURGE_FAILED      9889u /* the exchange with the purger failed */

/* Values. */
#define LBS_VOLUME_SLACK    4096.0 /* bytes kept free on a volume */
#define LBS_STORE_CHUNK     64000u /* largest single write of a part above 2 GB */
#define LBS_NO_PURGE_CLOCK  (-1)   /* purge interval: the purger does not run by the clock */
#define LBS_STAGE_FIND_MAX  250u   /* directory entries read at a time */
#define LBS_EXIT_MODULE     "KQZOLBUX"
#define LBS_ACTION_DATE_LEN 10u

/* A storage class's volume-reference characters besides 'A' and 'O'. */
#define LBS_REF_TAKEN    'X' /* an overflow volume found assigned elsewhere */
#define LBS_REF_ASSIGNED 'B' /* an overflow volume just assigned by this selection */

/* The neighbours' entries that the selection and the direct store call. */
typedef struct LBS_VOLSERVICES {
    uint16_t (*pfnQueryVolume)(uint16_t usCount, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfos, uint32_t fPresenceOnly,
                               MNT_RESULT *pResult);
    uint16_t (*pfnMountVolume)(MNT_CLIENTAREA *pArea, const char *pszLabel, uint32_t ulSerial, uint16_t usClassId,
                               uint32_t ulTimeout, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint16_t *pusMountId);
    uint16_t (*pfnDismountVolume)(uint16_t usMountId);
    int16_t (*pfnUpdateVolumeStatus)(int32_t lVolumeId, char chStatus);
    int16_t (*pfnAssociateVolumeWithStgGrp)(int32_t lVolumeId, int16_t sStgGroupId);
    uint16_t (*pfnNotifyOfflineVolume)(const MNT_VOLKEY *pKey);
} LBS_VOLSERVICES;

KQZ_BEGIN_C

/* Gives the process its own neighbours' entries; a null entry (or a null
 * table) stands for the one of KQZOMT or KQZOLBLB, found by name. */
KQZAPI void LbsSetVolumeServices(const LBS_VOLSERVICES *pServices);
/* The entries in use (the process's own, else the modules'), for the order
 * processors that reach the mount manager as the selection does; an entry
 * that cannot be found is null. */
KQZAPI void LbsQueryVolumeServices(LBS_VOLSERVICES *pServices);

/* ---- the staging area ------------------------------------------------------- */

/* Writes a received part into its staged file <path><collection>.<name>,
 * created exclusively and read-only. When the disk is full the purger is
 * asked once (10015 with the size on hPurger, its answer awaited up to
 * ulTimeout ms) and the write is tried once more. 0; the drive layer's code
 * of the failed create or write; LBS_RC_NO_MEMORY; the isolator's code of a
 * failed purge exchange (its time-out among them). pszPath (LBS_MAX_PATH + 1)
 * gets the file's path. */
KQZAPI uint16_t LbsStoreObjectInStagingArea(const char *pszStagingPath, ULONG ulTimeout, HISO hPurger,
                                            uint16_t usCollection, const char *pszObjectName, const void *pData,
                                            double dSize, char *pszPath);
/* The same into the cached-object file <path><name>.<time stamp>, created
 * readable and writable. */
KQZAPI uint16_t LbsStoreCacheObjectInStagingArea(const char *pszStagingPath, ULONG ulTimeout, HISO hPurger,
                                                 const char *pszObjectName, const char *pszTimeStamp, const void *pData,
                                                 double dSize, char *pszPath);
/* Copies an object file into staging; a full disk asks the purger once.
 * 0; LBS_RC_STAGE_COPY_FAILED; LBS_RC_PURGE_FAILED; LBS_RC_NO_MEMORY;
 * LBS_RC_CHMOD_FAILED (the target is removed); LbsOSFileCopy's codes. */
KQZAPI uint16_t LbsCopyObjectToStagingArea(const char *pszSource, const char *pszTarget, double dSize, int32_t lMode,
                                           ULONG ulTimeout, HISO hPurger);
/* Adds dChange to the space used under the staging mutex; with no purge
 * clock (LBS_NO_PURGE_CLOCK) and a purger session, starts the purger (10024)
 * once the space used reaches the start percentage. 0 or LBS_RC_INTERNAL. */
KQZAPI uint16_t LbsUpdateCachedStageSpaceUsed(LBS_STAGING *pStaging, double dChange, HISO hPurger,
                                              int16_t sPurgeInterval);
/* The staging inventory at start-up over the staging path: *pfClean 0 when
 * files in transition (names ending in '!') are left, else 1 with the sum of
 * the allocated sizes of the staged files. 0 or a code. */
KQZAPI uint16_t LbsQueryStageFiles(const char *pszStagingPath, double *pdSpaceUsed, uint16_t *pfClean);
/* The sum of the file sizes in the staging path; 0 for a missing directory. */
KQZAPI uint16_t LbsSynchronizeStageAreaInfo(const char *pszStagingPath, double *pdSpaceUsed);
/* 1 when the free space of the path's drive ("A:" to "Z:") exceeds dNeeded. */
KQZAPI uint16_t LbsIsEnoughFreeDiskSpace(const char *pszPath, double dNeeded);

/* ---- volumes ------------------------------------------------------------------ */

/* Chooses a volume of the storage class for the object (its size): the
 * mounted ones first, then those the mount manager finds, then the class's
 * overflow volumes. *ppCursor null on the first call; on a later call (the
 * caller could not use the volume) the choice goes on behind it. 0 with
 * *ppVolume; LBS_RC_NO_VOLUME; the statement's code of a failed overflow
 * assignment. *pfOverflow 1 when this call assigned an overflow volume. */
KQZAPI uint16_t LbsSelectVolumeForStore(const LBS_OBJECTROW *pObject, LBS_CONTROL *pControl, uint32_t hwndMonitor,
                                        PID pidMonitor, LBS_STGCLASS *pStgClass, int16_t sStgGroupId,
                                        LBS_VOLREF **ppCursor, LBS_VOLUME **ppVolume, uint16_t *pfOverflow);
/* 'A' confirms an overflow assignment; any other character undoes it in the
 * cache (reference and volume back to 'O'). Null arguments do nothing. */
KQZAPI void LbsCompleteOverflowAssignment(LBS_CONTROL *pControl, LBS_STGCLASS *pStgClass, LBS_VOLREF *pRef,
                                          LBS_VOLUME *pVolume, char chStatus);
/* Stores the part onto a volume of the class under a unique archive name
 * (pszPath gets its path, LBS_MAX_PATH + 1); pObject's volume, bucket and
 * file name are set. A volume that cannot be mounted gives way to the next;
 * each mount is dismounted once the part is written. 0 or a code; an overflow
 * assignment that the store could not use is undone. */
KQZAPI uint16_t LbsStoreObjectDirect(LBS_OBJECTROW *pObject, LBS_CONTROL *pControl, uint32_t hwndMonitor,
                                     PID pidMonitor, MNT_CLIENTAREA *pArea, LBS_STGCLASS *pStgClass,
                                     int16_t sStgGroupId, const void *pData, double dSize, char *pszPath);
/* Updates a cached volume entry under the volume-table mutex: a nonzero
 * serial, a free space >= 0 (-1.0: add dChange instead, never below 0), a
 * capacity > 0, the mounted flag, a next bucket >= 0 (taken round to 0 at the
 * bucket count). 0 or LBS_RC_INTERNAL. */
KQZAPI uint16_t LbsUpdateCachedVolumeInfo(HMTX hmtxVolumes, LBS_VOLUME *pVolume, uint32_t ulSerial, double dFreeSpace,
                                          double dChange, double dCapacity, uint32_t ulMounted, int32_t lNextBucket);
KQZAPI uint16_t LbsUpdateCachedVolumeStatus(HMTX hmtxVolumes, LBS_VOLUME *pVolume, char chStatus);

/* The object's next action date ("yyyy-mm-dd", 10 characters without
 * terminator) from its management class, the transition of its storage class
 * (null: none), now (calendar time) and its two class dates. The storage-class
 * date may be set to now. 0 or LBS_RC_NULL_ARGUMENT. */
KQZAPI uint16_t LbsCalculatePendingActionDate(const LBS_MGTCLASS *pMgtClass, const LBS_TRANSITION *pLastTransition,
                                              const LBS_TRANSITION *pTransition, int32_t lNow,
                                              const char *pszMgtClassDate, char *pszStgClassDate, char *pszActionDate);

KQZ_END_C

#endif
