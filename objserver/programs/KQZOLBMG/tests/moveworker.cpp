// A process that runs one action of the migrator on one object, as the
// migrator's pass would, so that a test can kill it at a step
// (KQZLBSSTOPAT) and look at what it left.
//
//   movew <mounter server> <database> <control block> <token> <object> move|stage|discard
//
// Exit code: the action's result (its low byte), or 100 + the failed start-up step.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzomt.h"
#include "migmove.h"
#include "movetest.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 7)
        return 100;
    if (LbsStartUsingDB(argv[2], nullptr, nullptr) != 0)
        return 101;
    MNT_CLIENTAREA *area = nullptr;
    MNT_RESULT r{};
    r.ulSize = MNT_RESULT_SIZE;
    if (MntSetServerName(argv[1]) != 0 || LbsAllocateMounterSharedMem(&area) != 0 || MntInitSecondary(area, &r) != 0)
        return 102;
    LBS_CONTROL *control = nullptr;
    if (LbsAttachControl(argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)), &control) != 0 ||
        LbsOpenProcessSemaphores(control) != 0)
        return 103;
    kqz::mig::CycleVolumes volumes;
    kqz::mig::MoveContext ctx;
    ctx.control = control;
    ctx.area = area;
    ctx.volumes = &volumes;
    kqz::mig::MoveCandidate m;
    if (FetchCandidate(control, argv[5], m) != 0)
        return 104;
    uint16_t rc = 0;
    if (std::strcmp(argv[6], "move") == 0)
        rc = LbsMigrateObjectToNewStorageClass(ctx, m);
    else if (std::strcmp(argv[6], "stage") == 0)
        rc = LbsMigrateObjectToStageArea(ctx, m);
    else if (std::strcmp(argv[6], "discard") == 0)
        rc = LbsDiscardObject(ctx, m.row);
    else
        return 105;
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    LbsDeallocateControl(control);
    (void)LbsStopUsingDB();
    return rc & 0xFF;
}
