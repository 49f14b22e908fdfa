/*
 * The cycle's volume lists (migvolumes.h) wired to the mount manager and the
 * control block, for the moves: a volume listed as unavailable is asked for
 * again only when the mount manager's query shows it back; a mount the
 * operator cancelled (2052) lists the volume; every write error is counted
 * and, from the fifth in a cycle on, the volume is suspended for storing
 * (status F in the control block's volume table, which the server writes
 * back when it stops) and the operator is told each time (9743).
 */
#ifndef KQZ_MIGMOUNT_H
#define KQZ_MIGMOUNT_H

#include "kqzlbctl.h"
#include "kqzomt.h"
#include "migvolumes.h"

#include <stdint.h>

#include <optional>

/* Adds the volume to the cycle's unavailable volumes unless it is listed. */
void LbsMarkVolumeUnavailable(const char *pszLabel, uint32_t ulSerial, kqz::mig::CycleVolumes &volumes);

/* 0 when the volume may be mounted; LBS_RC_VOLUME_UNAVAILABLE (reported) while
 * it is listed and the mount manager does not show it in a usable state. */
uint16_t LbsCheckVolumeAvailable(const char *pszLabel, uint32_t ulSerial, uint16_t usStgClassId,
                                 kqz::mig::CycleVolumes &volumes);

/* Counts one write error on the volume (a write fault, an open failure, or
 * no unique file name on it) and suspends it from the fifth on. */
void LbsCheckToSuspendVolume(LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor, LBS_VOLUME *pVolume,
                             kqz::mig::CycleVolumes &volumes);

/* Mounts a volume of the volume table for a move, with the checks above: 0
 * with the mount id and the volume's information; LBS_RC_VOLUME_UNAVAILABLE
 * when it is listed or the operator cancelled its mount (it is then listed);
 * else the mount's code. The caller dismounts (LbsDismountVolume). */
uint16_t LbsMountForMigration(LBS_CONTROL *pControl, MNT_CLIENTAREA *pArea, LBS_VOLUME *pVolume,
                              kqz::mig::CycleVolumes &volumes, uint16_t *pusMountId, MNT_VOLINFO *pInfo);

namespace kqz::mig {

// The mount manager's state of one volume; nothing when the query or its
// result failed.
std::optional<uint16_t> QueryVolumeState(const char *label, uint32_t serial, uint16_t stgClassId);

} // namespace kqz::mig

#endif
