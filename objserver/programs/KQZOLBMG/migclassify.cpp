// The order of the rules matters: a due management-class change wins over
// anything the storage class would want, and a storage class on another
// object server is left to the remote move before its own days are counted.
#include "migclassify.h"

#include "kqzlbdb.h"

namespace kqz::mig {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

bool IsRemote(const LBS_TRANSITION &t)
{
    return (t.ulStgClassAttributes & LBS_STC_REMOTE) != 0;
}

// A move to target: to another object server when the target lies there.
DueAction MoveTo(const LBS_TRANSITION &target, MigrationType local)
{
    if (IsRemote(target))
        return {0, LBSMIG_REMOTE, &target, target.usStgClassServerId};
    return {0, local, &target, 0};
}

// Staged on the days that are whole multiples of the period, for count
// periods; re-evaluated on every other day.
bool StagingDay(const LBS_TRANSITION &t, int32_t days)
{
    const int64_t last = static_cast<int64_t>(t.lCycleDays) * t.lCycleCount;
    return days >= 0 && days % t.lCycleDays == 0 && days <= last;
}

} // namespace

DueAction ClassifyDue(const ClassView &c, int32_t daysInMgtClass, int32_t daysInStgClass)
{
    const LBS_MGTCLASS &mc = *c.mgtClass;
    const LBS_TRANSITION &current = *c.current;
    if (mc.lDays > 0 && mc.sNextMgtClassId > 0 && daysInMgtClass >= mc.lDays) {
        if (!c.nextClass || c.nextClass->usTransitionCount == 0 || !c.nextTransitions)
            return {static_cast<uint16_t>(LBS_RC_BAD_TARGET), LBSMIG_MGTCLASS, nullptr, 0};
        return MoveTo(c.nextTransitions[0], LBSMIG_MGTCLASS);
    }
    if (IsRemote(current))
        return {0, LBSMIG_REMOTE, nullptr, current.usStgClassServerId};
    // Positions count from 1, so the transition after the current one is the
    // entry at index usSequence.
    if (daysInStgClass >= current.lDays && mc.usTransitionCount > current.usSequence)
        return MoveTo(c.transitions[current.usSequence], LBSMIG_STGCLASS);
    if (current.lCycleDays > 0 && current.lCycleCount > 0 && StagingDay(current, daysInStgClass))
        return {0, LBSMIG_STAGE, nullptr, 0};
    return {0, LBSMIG_REEVALUATE, nullptr, 0};
}

DueAction ClassifyCandidate(char status, const ClassView &classes, int32_t daysInMgtClass, int32_t daysInStgClass)
{
    if (status == LBS_OBJ_DISCARDED)
        return {0, LBSMIG_DISCARD, nullptr, 0};
    if (status != LBS_OBJ_ARCHIVED && status != LBS_OBJ_STAGED)
        return {static_cast<uint16_t>(LBS_RC_BAD_STATUS), LBSMIG_REEVALUATE, nullptr, 0};
    return ClassifyDue(classes, daysInMgtClass, daysInStgClass);
}

bool BatchBefore(const BatchOrderKey &a, const BatchOrderKey &b)
{
    if (a.remoteServer != b.remoteServer)
        return a.remoteServer < b.remoteServer;
    if (a.stgGroupId != b.stgGroupId)
        return a.stgGroupId < b.stgGroupId;
    if ((a.target == nullptr) != (b.target == nullptr))
        return a.target == nullptr;
    if (a.target && a.target->usStgClassId != b.target->usStgClassId)
        return a.target->usStgClassId < b.target->usStgClassId;
    return a.volumeId < b.volumeId;
}

int32_t WholeDaysSince(std::time_t date, std::time_t now)
{
    return static_cast<int32_t>((now - date) / kSecondsPerDay);
}

} // namespace kqz::mig
