/*
 * The choice of volumes and the direct store onto them.
 *
 * The selection chooses the volume of a storage class that receives a part
 * (with the site's volume exit KQZOLBUX), the direct store writes parts onto
 * volumes; both keep the cached volume entries current, and an object's next
 * action date is computed here.
 *
 * Durability. A direct store answers 0 only after the file's bytes and its
 * directory entry are on the disk. It writes under a unique 8.3 archive name
 * created exclusively, removed again unless it was written and flushed whole.
 *
 * Neighbours. Volume selection queries and mounts volumes through the mount
 * manager (KQZOMT), which lies above this library, so its entries are found
 * by module name the first time they are needed; the overflow assignments
 * are written through this library's statement functions.
 * LbsSetVolumeServices lets a process give its own of either.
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
#ifndef KQZ_LBVOLSEL_H
#define KQZ_LBVOLSEL_H

#include "kqz/dos_base.h"
#include "kqzlbctl.h"
#include "kqzlbstage.h"

#include <stdint.h>

/* Records of the neighbours, complete in their own headers (kqzlbdb.h,
 * kqzdevmgr.h, kqzomt.h). */
typedef struct LBS_OBJECTROW LBS_OBJECTROW;
typedef struct MNT_VOLKEY MNT_VOLKEY;
typedef struct MNT_VOLINFO MNT_VOLINFO;
typedef struct MNT_RESULT MNT_RESULT;
typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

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
 * table) stands for the one of KQZOMT (found by name) or of this library. */
KQZAPI void LbsSetVolumeServices(const LBS_VOLSERVICES *pServices);
/* The entries in use (the process's own, else the modules'), for the order
 * processors that reach the mount manager as the selection does; an entry
 * that cannot be found is null. */
KQZAPI void LbsQueryVolumeServices(LBS_VOLSERVICES *pServices);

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
