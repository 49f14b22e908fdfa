/*
 * The monitor threads' trap handlers.
 *
 * A memory fault or an arithmetic trap in a monitor thread may come with a
 * table's mutex held, so the thread never resumes: when KQZDEBUGTRAP begins
 * with '1' the handler appends a trap report to LOG/<pid><tid>.TRP under the
 * root, then the process ends by the same signal with the default action.
 * The kernel layer has no exception registration yet, so the handlers sit on
 * the process's signal actions and act only for threads that run under
 * RunProtected; any other thread's signal goes to the action that was there
 * before. A termination request reaches the monitor threads through the
 * kernel's exit list (the mounter's end stops each thread, which closes its
 * queue).
 *
 * Only async-signal-safe calls are made once a signal has come: the paths are
 * built at installation, and the report is formatted into a stack buffer.
 */
#include "mtint.h"

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kqz::mnt {

thread_local const char *tHandler = nullptr;

namespace {

char gLogDir[512];
bool gDebug = false;
std::atomic<bool> gInstalled{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

constexpr uint32_t kAccessViolation = 0xC0000005u;
constexpr uint32_t kIntegerDivide = 0xC000009Bu;
constexpr uint32_t kIntegerOverflow = 0xC000009Cu;
constexpr uint32_t kIllegalInstruction = 0xC000001Du;

uint32_t ExceptionNumber(int sig, const siginfo_t *info)
{
    if (sig == SIGFPE)
        return info && info->si_code == FPE_INTOVF ? kIntegerOverflow : kIntegerDivide;
    return sig == SIGILL ? kIllegalInstruction : kAccessViolation;
}

void Append(char *buf, size_t size, size_t &used, const char *fmt, auto... args)
{
    if (used < size) {
        int n = std::snprintf(buf + used, size - used, fmt, args...);
        if (n > 0)
            used = std::min(size, used + static_cast<size_t>(n));
    }
}

void WriteReport(int sig, siginfo_t *info, void *context)
{
    char name[640];
    long tid = syscall(SYS_gettid);
    std::snprintf(name, sizeof name, "%s/%d%ld.TRP", gLogDir, static_cast<int>(getpid()), tid);
    int fd = kqz::OpenInstallationOutput(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        static const char kNoFile[] = "hTrap NULL\n";
        (void)!write(STDOUT_FILENO, kNoFile, sizeof kNoFile - 1);
        return;
    }
    char buf[4096];
    size_t used = 0;
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    uintptr_t address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    Append(buf, sizeof buf, used, "\n%s\n", "+++++++++++++++++++++++++++++++++++++");
    Append(buf, sizeof buf, used, "Creating %s\n", name);
    Append(buf, sizeof buf, used, "\tat %02d:%02d:%02d ", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    Append(buf, sizeof buf, used, " %02d-%02d-%04d\n\n", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_year + 1900);
    Append(buf, sizeof buf, used, "Exception %x caught from address %lx", ExceptionNumber(sig, info),
           static_cast<unsigned long>(address));
    Append(buf, sizeof buf, used, "\r\nparm[%i]=%x", 0, static_cast<unsigned>(sig));
#if defined(__x86_64__)
    if (context) {
        const auto *uc = static_cast<const ucontext_t *>(context);
        const greg_t *r = uc->uc_mcontext.gregs;
        Append(buf, sizeof buf, used, "\n\tax[%0.8llx] bx[%0.8llx] cx[%0.8llx] dx[%0.8llx]\n",
               static_cast<unsigned long long>(r[REG_RAX]), static_cast<unsigned long long>(r[REG_RBX]),
               static_cast<unsigned long long>(r[REG_RCX]), static_cast<unsigned long long>(r[REG_RDX]));
        Append(buf, sizeof buf, used, "\tip[%0.8llx] bp[%0.8llx] sp[%0.8llx]\n",
               static_cast<unsigned long long>(r[REG_RIP]), static_cast<unsigned long long>(r[REG_RBP]),
               static_cast<unsigned long long>(r[REG_RSP]));
    }
#else
    (void)context;
    Append(buf, sizeof buf, used, "\n");
#endif
    // Every handler but the main thread's names itself after the report.
    if (std::strcmp(tHandler, "Handler") != 0) {
        Append(buf, sizeof buf, used, "\n\n%s\n", "+++++++++++++++++++++++++++++++++++++");
        Append(buf, sizeof buf, used, "%s returning to LbsEUIThread\n", tHandler);
    }
    (void)!write(fd, buf, used);
    fsync(fd);
    close(fd);
}

void OnTrap(int sig, siginfo_t *info, void *context)
{
    size_t i = 0;
    while (i < sizeof kSignals / sizeof kSignals[0] && kSignals[i] != sig)
        ++i;
    if (!tHandler) {
        // Not a monitor thread: what was there before decides.
        const struct sigaction &prev = gPrevious[i];
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
        if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
            prev.sa_handler(sig);
            return;
        }
    } else if (gDebug) {
        WriteReport(sig, info, context);
    }
    // The process ends by the signal: the faulting instruction runs again
    // under the default action.
    signal(sig, SIG_DFL);
    if (sig == SIGFPE || sig == SIGILL || info == nullptr || info->si_code <= 0)
        raise(sig);
}

} // namespace

void InstallTrapHandlers()
{
    if (gInstalled.exchange(true))
        return;
    const char *debug = std::getenv("KQZDEBUGTRAP");
    gDebug = debug && debug[0] == '1';
    const char *root = KqzRootDir();
    std::snprintf(gLogDir, sizeof gLogDir, "%s/LOG", root && *root ? root : ".");
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnTrap;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &sa, &gPrevious[i]);
}

void RunProtected(const char *handler, void (*body)())
{
    tHandler = handler;
    body();
    tHandler = nullptr;
}

} // namespace kqz::mnt

extern "C" void MntProtectThread(const char *pszHandler)
{
    kqz::mnt::InstallTrapHandlers();
    kqz::mnt::tHandler = pszHandler ? pszHandler : "Handler";
}
