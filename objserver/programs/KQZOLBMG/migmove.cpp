// The migrator's actions on one due object (migmove.h).
#include "migmove.h"

#include "kqzlbdb.h"

namespace kqz::mig {

std::time_t Now(const MoveContext &ctx)
{
    return ctx.now != 0 ? ctx.now : std::time(nullptr);
}

uint16_t CheckVolumeAvailable(MoveContext &, const LBS_VOLUME &, uint16_t)
{
    return LBS_RC_INTERNAL;
}

void MarkVolumeUnavailable(MoveContext &, const LBS_VOLUME &) {}

void CheckToSuspendVolume(MoveContext &, LBS_VOLUME *) {}

} // namespace kqz::mig

using kqz::mig::MoveCandidate;
using kqz::mig::MoveContext;

uint16_t LbsMigrateObjectToStorageClass(MoveContext &, LBS_OBJECTROW &, uint16_t, LBS_STGGROUP *)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}

uint16_t LbsMigrateObjectToNewMgtClass(MoveContext &, MoveCandidate &, uint16_t)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}

uint16_t LbsMigrateObjectToNewStorageClass(MoveContext &, MoveCandidate &)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}

uint16_t LbsMigrateObjectToStageArea(MoveContext &, MoveCandidate &)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}

uint16_t LbsReevaluatePendingActionDate(MoveContext &, MoveCandidate &)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}

uint16_t LbsDiscardObject(MoveContext &, LBS_OBJECTROW &)
{
    (void)LbsRollbackUnitOfWork();
    return LBS_RC_INTERNAL;
}
