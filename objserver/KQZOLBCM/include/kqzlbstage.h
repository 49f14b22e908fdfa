/*
 * The staging area.
 *
 * Every part the object server keeps is written first into its staging
 * area (a directory on one drive) and later onto a volume of its storage
 * class. These functions write received parts into staging files, make room
 * by asking the purger, keep the cached staging space and start the purger
 * past its threshold, and count the staged files at start-up. The choice of
 * volumes and the direct store onto them are the order library's
 * (kqzlbvolsel.h); the codes and values below serve both.
 *
 * Durability. A staged store and a copy into staging answer 0 only after the
 * file's bytes and its directory entry are on the disk. A store that fails
 * leaves no file under the object's name: a staged file that could not be
 * written whole is removed. A process killed in the middle of a staged store
 * may leave a partial file without a catalogue row; the next store of the
 * object replaces it.
 */
#ifndef KQZ_LBSTAGE_H
#define KQZ_LBSTAGE_H

#include "kqz/dos_base.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"

#include <stdint.h>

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

KQZ_BEGIN_C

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

KQZ_END_C

#endif
