// KQZODAKL: stops the workstation's request daemon and tells by its exit
// status whether the daemon has ended: 0 not running or ended, 1 not
// reached or not ended in time, another value the code of a failed open of
// the daemon's run mutex. It writes nothing.
//
// The daemon holds its run mutex for its whole life and never releases it,
// so the mutex comes to us with the owner-died answer once the daemon's
// process is gone; having it any other way means something else held it.
#include "kqzdmnmsg.h"
#include "kqzisoq.h"
#include "kqzsem.h"

#include "kqz/dos_base.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kRunMutexName[] = "\\SEM32\\KQZODAMN.RUN";
constexpr const char kDaemonQueueName[] = "\\QUEUES\\KQZODAMN";
constexpr ULONG kEndWaitMs = 60000;

// Tests may shorten the wait for the daemon's end (milliseconds).
ULONG EndWait()
{
    const char *v = std::getenv("KQZDATESTSTOPMS");
    if (!v || !*v)
        return kEndWaitMs;
    char *end = nullptr;
    const unsigned long ms = std::strtoul(v, &end, 10);
    return end && *end == '\0' && ms <= kEndWaitMs ? static_cast<ULONG>(ms) : kEndWaitMs;
}

int SendTerminate()
{
    PISOQ queue = nullptr;
    if (IsoQueueConnect(ISOQ_KIND_QUEUE, kDaemonQueueName, 0, 0, &queue) != NO_ERROR)
        return 1;
    int status = 1;
    kqz::dmn::QueueMsg m;
    m.type = kqz::dmn::kMsgTerminate;
    kqz::dmn::QueueMsgImage image{};
    void *buf = IsoQueueAllocMsgBuf(queue, kqz::dmn::kQueueMsgLen);
    if (buf && kqz::dmn::EncodeQueueMsg(m, image)) {
        std::memcpy(buf, image.data(), image.size());
        if (IsoQueueWriteMsg(queue, buf, kqz::dmn::kQueueMsgLen, 0, kqz::dmn::kPriorityHigh) == NO_ERROR) {
            buf = nullptr;
            status = 0;
        }
    }
    if (buf)
        (void)IsoQueueFreeMsgBuf(queue, buf);
    (void)IsoQueueDisconnect(queue);
    return status;
}

} // namespace

int main()
{
    HMTX run = 0;
    APIRET rc = SemOpenMtxSem(kRunMutexName, &run);
    if (rc == ERROR_SEM_NOT_FOUND || rc == ERROR_SEM_OWNER_DIED) {
        if (run)
            (void)SemMtxSemClose(run);
        return 0;
    }
    if (rc != NO_ERROR)
        return static_cast<int>(rc);
    if (SendTerminate() != 0) {
        (void)SemMtxSemClose(run);
        return 1;
    }
    rc = SemMtxSemRequest(run, EndWait(), nullptr);
    if (rc == ERROR_SEM_OWNER_DIED || rc == NO_ERROR)
        (void)SemMtxSemClear(run, nullptr);
    (void)SemMtxSemClose(run);
    return rc == ERROR_SEM_OWNER_DIED ? 0 : 1;
}
