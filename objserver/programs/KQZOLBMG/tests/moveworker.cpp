// A process that runs one action of the migrator on objects, as the
// migrator's pass would, so that a test can kill it at a step
// (KQZLBSSTOPAT), or limit what it may write, and look at what it left.
//
//   movew <mounter server> <database> <control block> <token> <objects> move|stage|discard
//         [<monitor pid> <monitor window>]
//
// <objects> is one object's name or several separated by ',', handled in
// turn in one migration cycle, each in its own unit of work. The monitor's
// process and window, when given, receive the operator messages.
//
// Exit code: the last action's result (its low byte), or 100 + the failed
// start-up step.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzomt.h"
#include "migmove.h"
#include "movetest.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 7 && argc != 9)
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
    if (argc == 9) {
        ctx.pidMonitor = static_cast<PID>(std::strtoul(argv[7], nullptr, 10));
        ctx.hwndMonitor = static_cast<ULONG>(std::strtoul(argv[8], nullptr, 10));
    }
    uint16_t rc = 0;
    std::istringstream objects(argv[5]);
    for (std::string object; std::getline(objects, object, ',');) {
        kqz::mig::MoveCandidate m;
        if (FetchCandidate(control, object.c_str(), m) != 0)
            return 104;
        if (std::strcmp(argv[6], "move") == 0)
            rc = LbsMigrateObjectToNewStorageClass(ctx, m);
        else if (std::strcmp(argv[6], "stage") == 0)
            rc = LbsMigrateObjectToStageArea(ctx, m);
        else if (std::strcmp(argv[6], "discard") == 0)
            rc = LbsDiscardObject(ctx, m.row);
        else
            return 105;
    }
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    LbsDeallocateControl(control);
    (void)LbsStopUsingDB();
    return rc & 0xFF;
}
