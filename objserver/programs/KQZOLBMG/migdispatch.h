/*
 * The migrator's moves as a pass calls them: each candidate's type bound to
 * the move that handles it, with what the moves need from the running
 * migrator (the control block, its mount area, the monitor, the purger's
 * session and the cycle's volume lists).
 */
#ifndef KQZ_MIGDISPATCH_H
#define KQZ_MIGDISPATCH_H

#include "kqzolbmg.h"
#include "migpass.h"
#include "migvolumes.h"

namespace kqz::mig {

// The moves of one pass; they refer to m and volumes, which outlive the pass.
MigrationActions MigratorActions(LBS_MIGRATOR &m, CycleVolumes &volumes);

} // namespace kqz::mig

#endif
