// KQZOLIIK: stops the isolator program with a terminate request and waits
// for it to end.
#include "isoproto.h"
#include "kqzli.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/proglog.h"

namespace {
constexpr int kWaitSteps = 100; // 100 x 100 ms
constexpr kqz::ProgramLog kLog("KQZOLIIK");
} // namespace

int main()
{
    namespace proto = kqz::li::proto;
    // DosOpenQueue fills this with the process that owns the queue; the wait below needs it, as
    // the queue handle is closed by then.
    PID pid = 0;
    HQUEUE hq = 0;
    if (kqz::RefusedUser(kLog))
        return 1;
    if (DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME) != NO_ERROR) {
        kLog.Info("the isolator is not running");
        return 0;
    }
    // The result is kept until the queue is closed, so the handle is released on the failure path
    // too.
    APIRET rc = proto::SendControl(hq, proto::NewControl(proto::kTerminate));
    DosCloseQueue(hq);
    if (rc != NO_ERROR) {
        kLog.Error("the terminate request could not be sent (%u)", rc);
        return 2;
    }
    // Looks before it sleeps, so a process already gone costs no delay; one that stays is given
    // about 10 seconds.
    for (int i = 0; i < kWaitSteps && DosProcessAlive(pid); ++i)
        DosSleep(100);
    if (DosProcessAlive(pid)) {
        kLog.Error("the isolator (process %u) has not ended", pid);
        return 1;
    }
    kLog.Info("the isolator has ended");
    return 0;
}
