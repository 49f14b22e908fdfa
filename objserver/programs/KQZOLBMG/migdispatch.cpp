// The moves bound for a pass (migdispatch.h). The context the moves share is
// made once per pass and kept alive by the actions that refer to it.
#include "migdispatch.h"

#include "migmove.h"
#include "migremote.h"

#include <memory>

namespace kqz::mig {

namespace {

// The candidate as the moves take it: the row as fetched, the classes as
// the classification found them.
MoveCandidate CandidateOf(const LBS_CONTROL *c, const LBS_MIGRATION_RECORD &r, const LBS_OBJECTROW &row)
{
    MoveCandidate m;
    m.row = row;
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    if (groups && r.sStgGroupPos >= 0 && r.sStgGroupPos < c->usStgGroupCount)
        m.stgGroup = &groups[r.sStgGroupPos];
    m.mgtClass = r.pMgtClass;
    m.current = r.pCurrent;
    m.target = r.pTarget;
    return m;
}

} // namespace

MigrationActions MigratorActions(LBS_MIGRATOR &m, CycleVolumes &volumes)
{
    auto ctx = std::make_shared<MoveContext>();
    ctx->control = m.links.pControl;
    ctx->area = m.pArea;
    ctx->pidMonitor = m.pidMonitor;
    ctx->hwndMonitor = m.hwndMonitor;
    ctx->volumes = &volumes;
    ctx->hPurger = m.pPurger;
    // Each move sees the row it fetched; what it changes there is its own.
    auto bind = [ctx](uint16_t (*move)(MoveContext &, MoveCandidate &)) -> MigrationAction {
        return [ctx, move](const LBS_MIGRATION_RECORD &r, LBS_OBJECTROW &row) {
            MoveCandidate c = CandidateOf(ctx->control, r, row);
            const uint16_t rc = move(*ctx, c);
            row = c.row;
            return rc;
        };
    };
    MigrationActions a;
    a.discard = [ctx](const LBS_MIGRATION_RECORD &, LBS_OBJECTROW &row) { return LbsDiscardObject(*ctx, row); };
    a.mgtClass = [ctx](const LBS_MIGRATION_RECORD &r, LBS_OBJECTROW &row) -> uint16_t {
        if (!r.pTarget)
            return LBS_RC_BAD_TARGET;
        MoveCandidate c = CandidateOf(ctx->control, r, row);
        const uint16_t rc = LbsMigrateObjectToNewMgtClass(*ctx, c, r.pTarget->usStgClassId);
        row = c.row;
        return rc;
    };
    a.stgClass = bind(&LbsMigrateObjectToNewStorageClass);
    a.stage = bind(&LbsMigrateObjectToStageArea);
    a.reevaluate = bind(&LbsReevaluatePendingActionDate);
    // The sessions to the library server and the other object servers live
    // from one remote candidate to the next and end with the pass.
    auto sessions = std::make_shared<RemoteSessions>();
    auto remote = std::make_shared<RemoteContext>(RemoteContext{ctx.get(), m.links.pConn, sessions.get()});
    a.remote = [ctx, sessions, remote](const LBS_MIGRATION_RECORD &r, LBS_OBJECTROW &row) -> uint16_t {
        if (!r.pTarget)
            return LBS_RC_BAD_TARGET;
        return LbsMigrateObjectToRemoteServer(*remote, r.usRemoteServer, r.usNextRemoteServer, r.pTarget->usStgClassId,
                                              row);
    };
    a.endPass = [ctx, sessions, remote] { EndRemoteSessions(*remote); };
    return a;
}

} // namespace kqz::mig
