// The client's trace: a trace file alternating with its ".$$$" twin, or a
// ring of the last 1024 entries in memory that is dumped when the process
// ends abnormally.
//
// The ring costs a traced call its thread's stack top (read once per
// thread), a spin lock and three stores: no formatting, allocation or I/O.
// The dump is written by a writer that formats by hand into a stack buffer
// and calls only write(2), open(2) and close(2), so the same writer serves
// the exit list (a kill) and a fatal signal's handler; the dump file's name
// and the local time's offset are prepared at start-up for it.
#include "autrace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <kqz/dos_proc.h>
#include <kqz/kqzroot.h>
#include <kqzdbcs.h>

#include "kqzautrace.h"

volatile int32_t lDATrace = DATRACE_OFF;
int32_t fRTLResources = 0;
uint32_t ulBidiData = 0;
uint32_t aulCpList[3] = {0, 0, 0};

namespace kqz::au {
namespace {

constexpr size_t kRingEntries = 1024;
constexpr int32_t kDefaultLimit = 1024000;
constexpr size_t kLineMax = 1027;
constexpr std::chrono::milliseconds kTraceWait{180000};
constexpr const char *kDumpName = "DA_DUMP.LOG";
// Six box characters each side, as the trace's lines have them.
#define BOX "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
constexpr const char *kColumns = "TID  Time         Trace data\n\n";

// ---- the ring ----

struct RingEntry {
    int16_t kind;
    uint16_t tid;
    const char *name;
};
RingEntry g_ring[kRingEntries];
uint16_t g_next = 0;
bool g_wrapped = false;
std::atomic_flag g_ringLock = ATOMIC_FLAG_INIT;

// The top of the calling thread's stack (its highest address), read once per
// thread; 0 when it cannot be told. Whatever lies between the caller's own
// frame and the top is a live frame of that thread.
thread_local uintptr_t t_stackTop = 0;
thread_local bool t_stackKnown = false;

// The main thread's stack top as the kernel set it up, from the 28th field
// (startstack) of /proc/self/stat. The thread library's answer for the main
// thread reads the whole memory map, which in a client with its window
// libraries loaded costs a millisecond on the first traced call.
uintptr_t MainStackTop()
{
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // The command name in field 2 may hold blanks and parentheses: the fields
    // after it start behind its last ')'.
    const char *p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    constexpr int kStartStackAfterName = 26;
    for (int field = 0; field < kStartStackAfterName; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return 0;
    }
    char *end = nullptr;
    const unsigned long long top = std::strtoull(p + 1, &end, 10);
    return end != p + 1 ? static_cast<uintptr_t>(top) : 0;
}

uintptr_t ThreadStackTop()
{
    uintptr_t top = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0)
            top = reinterpret_cast<uintptr_t>(addr) + size;
        pthread_attr_destroy(&attr);
    }
    return top;
}

uintptr_t CallerStackTop()
{
    if (!t_stackKnown) {
        t_stackTop = gettid() == getpid() ? MainStackTop() : 0;
        if (t_stackTop == 0)
            t_stackTop = ThreadStackTop();
        t_stackKnown = true;
    }
    return t_stackTop;
}

void RecordInRing(int16_t kind, const char *name)
{
    uint16_t tid = static_cast<uint16_t>(DosQueryTid());
    // This frame lies below every caller's (the machine's own frame, also
    // where a sanitizer keeps locals elsewhere): a name between it and the
    // top of the stack is in a caller's frame and is gone by the time the
    // ring is read.
    const auto low = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t top = CallerStackTop();
    auto at = reinterpret_cast<uintptr_t>(name);
    if (!name || (at >= low && at < top))
        return;
    while (g_ringLock.test_and_set(std::memory_order_acquire)) {
    }
    g_ring[g_next] = RingEntry{kind, tid, name};
    if (++g_next == kRingEntries) {
        g_next = 0;
        g_wrapped = true;
    }
    g_ringLock.clear(std::memory_order_release);
}

// ---- the dump ----

char g_dumpPath[4096];
long g_utcOffset = 0; // seconds east of UTC at start-up
std::atomic<bool> g_dumped{false};

// Appends to a fixed buffer by hand: nothing here may allocate or lock.
struct SafeLine {
    char buf[1200];
    size_t n = 0;
    void Text(const char *s, size_t max = 1024)
    {
        for (size_t i = 0; s && s[i] && i < max && n < sizeof buf; ++i)
            buf[n++] = s[i];
    }
    void Number(long v, int width, char pad = '0', int base = 10)
    {
        char digits[24];
        int d = 0;
        bool negative = v < 0;
        unsigned long u = negative ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
        do {
            digits[d++] = "0123456789abcdef"[u % static_cast<unsigned>(base)];
            u /= static_cast<unsigned>(base);
        } while (u && d < 22);
        if (negative)
            digits[d++] = '-';
        for (int i = d; i < width && n < sizeof buf; ++i)
            buf[n++] = pad;
        while (d > 0 && n < sizeof buf)
            buf[n++] = digits[--d];
    }
    void Flush(int fd)
    {
        size_t done = 0;
        while (done < n) {
            ssize_t w = write(fd, buf + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        n = 0;
    }
};

// Civil date of a day count since 1970-01-01 (the proleptic Gregorian calendar).
void CivilFromDays(long z, long &y, long &m, long &d)
{
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

void WriteDump(long code)
{
    if (g_dumped.exchange(true) || !g_dumpPath[0])
        return;
    int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long local = static_cast<long>(now.tv_sec) + g_utcOffset;
    long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long secs = local - days * 86400;
    long y, mo, d;
    CivilFromDays(days, y, mo, d);
    SafeLine line;
    line.Text("Quillmere Client Application Dump File -- Start\n\nThe client was terminated with code ");
    line.Number(code, 0);
    line.Text(" on ");
    line.Number(y, 4, ' ');
    line.Text("/");
    line.Number(mo, 2);
    line.Text("/");
    line.Number(d, 2);
    line.Text(" at ");
    line.Number(secs / 3600, 2);
    line.Text(":");
    line.Number(secs / 60 % 60, 2);
    line.Text(":");
    line.Number(secs % 60, 2);
    line.Text(".");
    line.Number(now.tv_nsec / 10000000, 2);
    line.Text("\n\n");
    line.Flush(fd);
    size_t first = g_wrapped ? g_next : 0;
    size_t count = g_wrapped ? kRingEntries : g_next;
    for (size_t i = 0; i < count; ++i) {
        const RingEntry &e = g_ring[(first + i) % kRingEntries];
        line.Number(e.tid, 2, ' ', 16);
        line.Text(e.kind == DATRACE_ENTER ? " ---> " : e.kind == DATRACE_EXIT ? " <--- " : "      ");
        line.Text(e.name);
        line.Text("\n");
        line.Flush(fd);
    }
    line.Text("\nQuillmere Client Application Dump File -- End\n");
    line.Flush(fd);
    close(fd);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
struct sigaction g_oldActions[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void OnFatalSignal(int sig)
{
    int saved = errno;
    WriteDump(0x80 + sig);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        if (kFatalSignals[i] == sig)
            sigaction(sig, &g_oldActions[i], nullptr);
    errno = saved;
    // Delivered again when the handler returns, now with the action before ours.
    raise(sig);
}

void OnExitList(ULONG code)
{
    if (code != EXTERM)
        WriteDump(static_cast<long>(code));
    DosExitList(EXLST_EXIT, nullptr);
}

bool g_ringHandlers = false;

// The base may be released before the process ends: nothing of it may stay
// registered then.
void StopRing()
{
    if (!g_ringHandlers)
        return;
    DosExitList(EXLST_REMOVE, OnExitList);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        sigaction(kFatalSignals[i], &g_oldActions[i], nullptr);
    g_ringHandlers = false;
}

void StartRing()
{
    std::string path = RootLogFile(kDumpName);
    if (path.size() < sizeof g_dumpPath)
        std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    g_utcOffset = local.tm_gmtoff;
    DosExitList(EXLST_ADD, OnExitList);
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        sigaction(kFatalSignals[i], &sa, &g_oldActions[i]);
    g_ringHandlers = true;
    lDATrace = DATRACE_RING;
}

// ---- the trace file ----

struct TraceFile {
    std::timed_mutex lock;
    std::string primary, alternate;
    int toggle = 0; // 0 primary, 1 alternate
    int fd = -1;
    int64_t count = 0;
    int64_t limit = kDefaultLimit;
    size_t continuedLength = 0;
    bool switching = false;
};
// Built in place and never destroyed: other modules' static destructors may
// still trace while the process ends.
alignas(TraceFile) unsigned char g_fileStorage[sizeof(TraceFile)];
TraceFile &File()
{
    static TraceFile *file = ::new (g_fileStorage) TraceFile;
    return *file;
}

void Off(TraceFile &f)
{
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
    lDATrace = DATRACE_OFF;
}

std::string Stamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char s[48];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d:%02ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_nsec / 10000000));
    return s;
}

void Write(TraceFile &f, const std::string &text);

void SwitchFiles(TraceFile &f)
{
    f.count = 0;
    std::string target;
    bool toAlternate = false;
    if (f.toggle == 1 || f.alternate.empty()) {
        target = f.primary;
    } else {
        target = f.alternate;
        toAlternate = true;
    }
    const std::string &leaving = f.toggle == 1 ? f.alternate : f.primary;
    std::string from = leaving;
    f.switching = true;
    Write(f, "\n" BOX " Client Application Trace continued in \"" + target + "\" " BOX);
    f.switching = false;
    if (f.fd >= 0)
        close(f.fd);
    f.fd = OpenOwnerOnly(target);
    f.toggle = toAlternate ? 1 : 0;
    if (f.fd < 0 && toAlternate) {
        // The alternate cannot be had: the primary alone from now on.
        f.alternate.clear();
        f.toggle = 0;
        f.fd = OpenOwnerOnly(f.primary);
    }
    if (f.fd < 0) {
        Off(f);
        return;
    }
    f.switching = true;
    Write(f, BOX " Client Application Trace continued from \"" + from + "\" " BOX "\n\n");
    Write(f, kColumns);
    f.switching = false;
    f.count += static_cast<int64_t>(f.continuedLength) + 7;
}

void Write(TraceFile &f, const std::string &text)
{
    if (f.fd < 0)
        return;
    f.count += static_cast<int64_t>(text.size()) + 1;
    if (f.count >= f.limit && !f.switching) {
        SwitchFiles(f);
        if (f.fd < 0)
            return;
        f.count += static_cast<int64_t>(text.size()) + 1;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(f.fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            Off(f);
            return;
        }
        done += static_cast<size_t>(w);
    }
}

// The size limit; a value that is set but no positive decimal number gives the
// default, and the reason for the trace's first line in *complaint.
int64_t ReadLimit(std::string *complaint)
{
    const char *v = std::getenv("DA_TRACE_LIMIT");
    if (!v)
        return kDefaultLimit;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(v, &end, 10);
    if (!*v || errno || *end || n <= 0 || n > INT32_MAX) {
        std::string shown(v, strnlen(v, 40));
        *complaint = "DA_TRACE_LIMIT \"" + shown + "\" is not a positive number; the limit is " +
                     std::to_string(kDefaultLimit) + " bytes.";
        return kDefaultLimit;
    }
    return n;
}

std::string ProcessLine(const char *what)
{
    char s[160];
    std::snprintf(s, sizeof s, BOX " Client Application Trace %s *** PID 0x%04lx *** %s " BOX, what,
                  static_cast<unsigned long>(DosQueryPid()), Stamp().c_str());
    return s;
}

std::string TraceLine(int16_t kind, const char *name);

void StartFile(const char *name, int32_t mode)
{
    TraceFile &f = File();
    std::filesystem::path p(name);
    f.primary = p.is_absolute() ? p.string() : (std::filesystem::path(KqzRootDir()) / p).string();
    std::string complaint;
    f.limit = ReadLimit(&complaint);
    f.alternate = AlternateTraceName(f.primary);
    f.continuedLength =
        std::string("\n" BOX " Client Application Trace continued in \"" + f.alternate + "\" " BOX).size();
    f.fd = OpenOwnerOnly(f.primary);
    if (f.fd < 0) {
        lDATrace = DATRACE_OFF;
        return;
    }
    lDATrace = mode;
    Write(f, ProcessLine("started") + "\n\n");
    Write(f, kColumns);
    f.count += static_cast<int64_t>(f.continuedLength) + 7;
    if (!complaint.empty())
        Write(f, TraceLine(DATRACE_TEXT, complaint.c_str()));
}

std::string TraceLine(int16_t kind, const char *name)
{
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "0x%02lx %s  ", static_cast<unsigned long>(DosQueryTid()), Stamp().c_str());
    std::string line = prefix;
    if (kind == DATRACE_ENTER) {
        line += std::string("===> ") + name + "(ENTER) <===";
    } else if (kind == DATRACE_EXIT) {
        line += std::string("===> ") + name + "(EXIT)  <===";
    } else {
        size_t room = kLineMax > line.size() ? kLineMax - line.size() : 0;
        size_t n = 0;
        while (name[n]) {
            size_t next = static_cast<size_t>(NextChar(name + n) - name);
            if (next > room)
                break;
            n = next;
        }
        line.append(name, n);
    }
    return line + "\n";
}

} // namespace

std::string AlternateTraceName(const std::string &primary)
{
    std::filesystem::path p(primary);
    std::string base = p.filename().string();
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    base += ".$$$";
    return (p.parent_path() / base).string();
}

int OpenOwnerOnly(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        fchmod(fd, 0600);
    return fd;
}

std::string RootLogFile(const char *name)
{
    std::filesystem::path dir = std::filesystem::path(KqzRootDir()) / "LOG";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return (dir / name).string();
}

void StartTrace()
{
    const char *flush = std::getenv("DA_TRACE_FLUSH");
    const char *plain = std::getenv("DA_TRACE");
    const char *name = flush ? flush : plain;
    int32_t mode = flush ? DATRACE_FLUSH : DATRACE_FILE;
    if (!name) {
        StartRing();
        return;
    }
    if (std::strcmp(name, "OFF") == 0 || !*name) {
        lDATrace = DATRACE_OFF;
        return;
    }
    StartFile(name, mode);
}

void EndTrace()
{
    StopRing();
    TraceFile &f = File();
    std::unique_lock lk(f.lock, std::defer_lock);
    if (!lk.try_lock_for(kTraceWait))
        return;
    if (f.fd >= 0) {
        f.switching = true;
        Write(f, "\n" + ProcessLine("ended") + "\n");
        close(f.fd);
        f.fd = -1;
    }
    lDATrace = DATRACE_OFF;
}

} // namespace kqz::au

using namespace kqz::au;

KQZ_BEGIN_C

uint32_t XDATrace(int16_t sKind, const char *pszName)
{
    int32_t mode = lDATrace;
    if (mode == DATRACE_RING) {
        RecordInRing(sKind, pszName);
        return 0;
    }
    if (mode == DATRACE_OFF || !pszName || !*pszName)
        return 0;
    TraceFile &f = File();
    std::unique_lock lk(f.lock, std::defer_lock);
    if (!lk.try_lock_for(kTraceWait))
        return ERROR_SEM_TIMEOUT;
    if (f.fd >= 0)
        Write(f, TraceLine(sKind, pszName));
    return 0;
}

KQZ_END_C
