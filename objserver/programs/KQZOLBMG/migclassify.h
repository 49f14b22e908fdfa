/*
 * What is due for one migration candidate that is not discarded: from its
 * management class, the transition of its current storage class within that
 * class, and the whole days it has spent in the management class and in the
 * storage class. The caller has found the entries in the control block; the
 * choice itself reads nothing else, so every rule can be checked on small
 * tables.
 */
#ifndef KQZ_MIGCLASSIFY_H
#define KQZ_MIGCLASSIFY_H

#include "kqzlbctl.h"

#include <cstdint>
#include <ctime>

#define LBS_RC_BAD_TARGET 9896u /* the next management class or its first transition is missing */
#define LBS_RC_BAD_STATUS 9884u /* neither archived nor staged: not yet destaged */

namespace kqz::mig {

// Migration types, as the pass records them.
enum MigrationType : uint8_t {
    LBSMIG_DISCARD = 0,
    LBSMIG_MGTCLASS = 1,
    LBSMIG_STGCLASS = 2,
    LBSMIG_STAGE = 3,
    LBSMIG_REMOTE = 4,
    LBSMIG_REEVALUATE = 5,
};

struct DueAction {
    uint16_t rc; // 0, or LBS_RC_BAD_TARGET (nothing else is then valid)
    MigrationType type;
    const LBS_TRANSITION *target; // the transition moved to, or none
    uint16_t remoteServer;        // the other object server of a remote move, else 0
};

// The classes involved: the object's management class and its transitions in
// order, the transition of the object's storage class among them, and the
// management class that follows it (none when it was not found) with its
// transitions.
struct ClassView {
    const LBS_MGTCLASS *mgtClass;
    const LBS_TRANSITION *transitions;
    const LBS_TRANSITION *current;
    const LBS_MGTCLASS *nextClass;
    const LBS_TRANSITION *nextTransitions;
};

DueAction ClassifyDue(const ClassView &classes, int32_t daysInMgtClass, int32_t daysInStgClass);

// What a batch is ordered by: the work for one other object server together
// (one session each), then by storage group, then by target storage class
// (candidates without a target first), then by the volume the object is on,
// so that copies from one volume to one target follow each other.
struct BatchOrderKey {
    uint16_t remoteServer;
    int16_t stgGroupId;
    const LBS_TRANSITION *target;
    int32_t volumeId;
};

// Strict weak order for a stable sort, which keeps name order among equals.
bool BatchBefore(const BatchOrderKey &a, const BatchOrderKey &b);

// The whole classification of a candidate by its catalogue status: a
// discarded object is discarded whatever its classes (which need not have
// been found), one not yet destaged is refused, and the others go by their
// classes as above.
DueAction ClassifyCandidate(char status, const ClassView &classes, int32_t daysInMgtClass, int32_t daysInStgClass);

// Whole days from a catalogue date to now, truncated.
int32_t WholeDaysSince(std::time_t date, std::time_t now);

} // namespace kqz::mig

#endif
