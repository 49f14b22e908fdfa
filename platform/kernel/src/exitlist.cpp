/*
 * Exit lists: routines a program registers to run once when it ends.
 *
 * They run in ascending order with EXTERM when the process ends normally
 * (exit or a return from main, through an atexit hook registered on first
 * use), and with EXKILLED when it is ended by SIGTERM, SIGINT or SIGHUP
 * (DosKillProcess sends SIGTERM).
 *
 * No routine runs inside a signal handler: the handler only writes the
 * signal's number into a pipe, and a watcher thread reads it, runs the list
 * and then ends the process by the same signal, with its default action, so a
 * parent still learns how its child ended.
 *
 * Every routine runs at most once. Routines are claimed one at a time under
 * the lock and called without it, so a routine may use the kernel freely and
 * may even call exit(): on the exit path the hook is registered again before
 * each routine, and the C library's nested exit processing comes back to it
 * to run the rest. Only one thread runs the list; another thread that ends
 * the process meanwhile waits for it.
 */
#include "kqz/dos_proc.h"

#include "proc_internal.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Routine {
    ULONG order;
    uint64_t seq; // registration order among routines of equal order
    PFNEXITLIST fn;
    bool ran = false;
};

enum class RunState { Idle, Running, Done };

struct ExitList {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Routine> routines;
    uint64_t nextSeq = 0;
    bool hooked = false; // atexit hook registered
    RunState state = RunState::Idle;
    pid_t runner = 0; // thread id running the list
    ULONG reason = EXTERM;
};

ExitList &List()
{
    static kqz::NoDestroy<ExitList> list;
    return *list;
}

thread_local bool t_inRoutine = false;

// Read by the signal handler: plain atomics, nothing else.
std::atomic<int> g_signalPipe{-1};
std::atomic<pid_t> g_watchedPid{0};

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void AtExitHook();

// Runs the routines not yet run. Returns false when another thread is (or
// was) running the list, after waiting for it to finish.
bool RunList(ULONG reason, bool onExitPath)
{
    ExitList &l = List();
    const pid_t self = gettid();
    {
        std::unique_lock lk(l.lock);
        if (l.state == RunState::Idle) {
            l.state = RunState::Running;
            l.runner = self;
            l.reason = reason;
        } else if (l.state == RunState::Done || l.runner != self) {
            l.cv.wait(lk, [&] { return l.state == RunState::Done; });
            return false;
        }
        // else: back here from a routine of ours that called exit()
    }
    for (;;) {
        PFNEXITLIST fn = nullptr;
        ULONG why;
        {
            std::lock_guard lk(l.lock);
            Routine *next = nullptr;
            for (Routine &r : l.routines)
                if (!r.ran && (!next || r.order < next->order || (r.order == next->order && r.seq < next->seq)))
                    next = &r;
            if (!next) {
                l.state = RunState::Done;
                l.cv.notify_all();
                return true;
            }
            next->ran = true;
            fn = next->fn;
            why = l.reason;
        }
        if (onExitPath)
            std::atexit(AtExitHook);
        t_inRoutine = true;
        fn(why);
        t_inRoutine = false;
    }
}

void AtExitHook()
{
    RunList(EXTERM, true);
}

extern "C" void OnEndSignal(int sig)
{
    int savedErrno = errno;
    if (getpid() != g_watchedPid.load()) {
        // A forked copy of a process with an exit list has no watcher thread.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);
        raise(sig);
    } else {
        unsigned char b = static_cast<unsigned char>(sig);
        ssize_t n = write(g_signalPipe.load(), &b, 1);
        (void)n; // a full pipe already holds an ending signal
    }
    errno = savedErrno;
}

void SignalWatcher(int readFd)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned char b = 0;
    for (;;) {
        ssize_t n = read(readFd, &b, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
    const int sig = b;
    if (!RunList(EXKILLED, false))
        return; // the process is already ending by exit()
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(0x80 + sig);
}

// Called with the list locked, on the first EXLST_ADD of this process.
bool WatchEndSignals()
{
    if (g_watchedPid.load() == getpid())
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(SignalWatcher, fds[0]).detach();
    } catch (const std::system_error &) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    int old = g_signalPipe.exchange(fds[1]);
    if (old >= 0)
        close(old); // inherited from the process we were forked from
    g_watchedPid.store(getpid());
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kEndSignals) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue; // started to ignore it (nohup, a background job): keep it so
        sigaction(sig, &sa, nullptr);
    }
    return true;
}

// A fork taken while another thread ran the list leaves a list nobody runs.
void ForkPrepare()
{
    List().lock.lock();
}
void ForkParent()
{
    List().lock.unlock();
}
void ForkChild()
{
    ExitList &l = List();
    if (l.state == RunState::Running)
        l.state = RunState::Idle;
    l.lock.unlock();
}

} // namespace

void kqz::RunExitListAtEnd()
{
    bool hooked;
    {
        std::lock_guard lk(List().lock);
        hooked = List().hooked;
    }
    if (hooked)
        RunList(EXTERM, true);
}

extern "C" APIRET DosExitList(ULONG ordercode, PFNEXITLIST pfn)
{
    const ULONG function = ordercode & 0xFFu;
    const ULONG order = (ordercode >> 8) & 0xFFu;
    if (ordercode >> 16)
        return ERROR_INVALID_DATA;
    ExitList &l = List();
    switch (function) {
    case EXLST_ADD: {
        if (!pfn)
            return ERROR_INVALID_PARAMETER;
        static std::once_flag forkHook;
        std::call_once(forkHook, [] { pthread_atfork(ForkPrepare, ForkParent, ForkChild); });
        std::lock_guard lk(l.lock);
        if (!WatchEndSignals())
            return ERROR_NOT_ENOUGH_MEMORY;
        if (!l.hooked) {
            if (std::atexit(AtExitHook) != 0)
                return ERROR_NOT_ENOUGH_MEMORY;
            l.hooked = true;
        }
        for (Routine &r : l.routines) {
            if (r.fn == pfn && !r.ran) {
                r.order = order; // added again: it moves, it does not run twice
                return NO_ERROR;
            }
        }
        l.routines.push_back({order, l.nextSeq++, pfn, false});
        return NO_ERROR;
    }
    case EXLST_REMOVE: {
        if (!pfn)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard lk(l.lock);
        for (auto it = l.routines.begin(); it != l.routines.end(); ++it) {
            if (it->fn == pfn && !it->ran) {
                l.routines.erase(it);
                return NO_ERROR;
            }
        }
        return ERROR_INVALID_FUNCTION;
    }
    case EXLST_EXIT:
        // The routine returns after this and the next one runs.
        return t_inRoutine ? NO_ERROR : ERROR_INVALID_FUNCTION;
    default: return ERROR_INVALID_DATA;
    }
}
