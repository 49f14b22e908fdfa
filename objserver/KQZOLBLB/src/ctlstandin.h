/*
 * TEMPORARY: the three statement functions the control block's write-back and
 * checks call, until the statement sources that own them are in this tree:
 * writing a volume entry back to its row, writing the staging record back, and
 * reading a storage class. The definitions in ctlstandin.cpp are weak, so the
 * owners' definitions replace them as soon as they are linked; then this
 * header and ctlstandin.cpp go.
 */
#ifndef KQZ_LBCTL_STANDIN_H
#define KQZ_LBCTL_STANDIN_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"

KQZ_BEGIN_C

/* Writes a cached volume entry back to its row by volume id (label, serial,
 * size, free space, attributes, media type, status, buckets, offline
 * location). The SQL code (100 when no row has the id); no commit. */
KQZAPI int16_t LbsUpdateVolumeEntry(const LBS_VOLUME *pVolume);
/* Writes the space used and the server-active flag of the staging record to
 * the staging row; commits on success, rolls back and returns the SQL code on
 * failure. */
KQZAPI int16_t LbsUpdateStageAreaInfo(const LBS_STAGING *pStaging);

KQZ_END_C

#endif
