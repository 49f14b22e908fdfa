// KQZOLIIK: stops the isolator program with a terminate request and waits
// for it to end.
#include "kqzli.h"

#include "kqzstor.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kWaitSteps = 100; // 100 x 100 ms
} // namespace

// Exit codes: 0 when the isolator has ended or was not running, 1 when it is still alive after the
// wait, 2 when the request could not be made or sent.
int main()
{
    PID pid = 0;
    HQUEUE hq = 0;
    // The open also yields the process id that is polled below, so it has to come before the
    // request.
    if (DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME) != NO_ERROR) {
        std::printf("KQZOLIIK: the isolator is not running\n");
        return 0;
    }
    auto *m = static_cast<ISOCTLMSG *>(CmnGetStorage(sizeof(ISOCTLMSG)));
    if (!m) {
        std::fprintf(stderr, "KQZOLIIK: no memory for the terminate request\n");
        return 2;
    }
    std::memset(m, 0, sizeof *m);
    m->hdr.ulSize = sizeof *m;
    m->hdr.usCode = ISO_CTL_TERMINATE;
    APIRET rc = DosWriteQueue(hq, 0x101u, sizeof *m, m, 0);
    // Freed whether or not the write worked; rc is kept and looked at once the queue is closed
    // too.
    CmnFreeStorage(m);
    DosCloseQueue(hq);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "KQZOLIIK: the terminate request could not be sent (%u)\n", rc);
        return 2;
    }
    for (int i = 0; i < kWaitSteps && DosProcessAlive(pid); ++i)
        DosSleep(100);
    // The loop above stops both on success and on running out of steps, so the process is asked
    // for once more.
    if (DosProcessAlive(pid)) {
        std::fprintf(stderr, "KQZOLIIK: the isolator (process %u) has not ended\n", pid);
        return 1;
    }
    std::printf("KQZOLIIK: the isolator has ended\n");
    return 0;
}
