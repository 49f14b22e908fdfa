/*
 * Ctrl+C during a run: message 14 and the end of the process with 0x1604,
 * at once and without clean-up.
 *
 * The interrupt is held from every thread but one, which waits for it; so
 * the break runs as ordinary code, never inside an interrupted call. The
 * only thing it waits for is a must-complete section (the rewrite of the
 * start-up file): the section holds a lock that the break takes before it
 * says anything, so an interrupt during the rewrite ends the run only once
 * the new file is in place, and one before it leaves the old file whole.
 */
#include "klvoinst.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace kvi {

namespace {

constexpr uint32_t kMsgBreak = 14;

std::mutex &SectionLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

[[noreturn]] void BreakWaiter(sigset_t set)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0 || sig != SIGINT)
            continue;
        SectionLock().lock(); // held until the process ends
        ShowMessage(kMsgBreak, {Run().programName});
        WriteOutput("return code 0x" + FormatHex4(kRcGeneral) + "\r\n", kToLogsAndStdout);
        EndProcess(kRcGeneral);
    }
}

} // namespace

void InstallBreakHandler()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(BreakWaiter, set).detach();
}

MustComplete::MustComplete()
{
    SectionLock().lock();
}

MustComplete::~MustComplete()
{
    SectionLock().unlock();
}

} // namespace kvi
