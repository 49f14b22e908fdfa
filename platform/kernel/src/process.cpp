/*
 * Threads, processes and sessions over pthreads and posix_spawn.
 *
 * Threads started with DosCreateThread are detached pthreads; a table keeps
 * whether each has ended, so DosWaitThread can wait for one of them without
 * joining. A thread's entry in the table is marked ended by an object on its
 * own stack, which also runs when the thread leaves through DosExitThread.
 *
 * Programs are started with an argument vector and never through a shell.
 * A child started asynchronously, in the background or as a session gets a
 * watcher thread that reaps it the moment it ends and keeps its result: no
 * zombie is left behind, DosWaitChild finds the result of an asynchronous
 * child, and a session's end is told to its starter's termination queue from
 * the starting process. A synchronous child is waited for by its caller.
 *
 * Every child whose result someone will see (synchronous, asynchronous, a
 * session) gets a result channel (result_channel.h); its record, read once
 * the child has ended, gives the full value the child gave exit().
 */
#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include "proc_internal.h"
#include "result_channel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using kqz::NoDestroy;
using kqz::UniqueFd;

// ---------------------------------------------------------------- threads

struct ThreadTable {
    std::mutex lock;
    std::condition_variable cv;
    std::map<TID, bool> ended; // threads of DosCreateThread not yet waited for
};

ThreadTable &Threads()
{
    static NoDestroy<ThreadTable> table;
    return *table;
}

// Old programs size their stacks for a much smaller machine; below this a
// thread calling into the C library may overrun its stack.
constexpr size_t kMinThreadStack = 256 * 1024;

struct ThreadStart {
    PFNTHREAD fn;
    void *arg;
    std::mutex lock;
    std::condition_variable cv;
    TID tid = 0;
    bool ready = false;
};

// Lives on the thread's stack: its destructor runs on a return from the
// thread function and during the unwinding of pthread_exit alike.
struct EndMark {
    TID tid;
    ~EndMark()
    {
        ThreadTable &t = Threads();
        std::lock_guard lk(t.lock);
        auto it = t.ended.find(tid);
        if (it != t.ended.end())
            it->second = true;
        t.cv.notify_all();
    }
};

void *ThreadMain(void *p)
{
    auto *start = static_cast<ThreadStart *>(p);
    PFNTHREAD fn = start->fn;
    void *arg = start->arg;
    TID tid = static_cast<TID>(gettid());
    {
        ThreadTable &t = Threads();
        std::lock_guard lk(t.lock);
        t.ended[tid] = false;
    }
    EndMark mark{tid};
    {
        // The creator owns *start and returns once it has the id: after this
        // block start is not touched again.
        std::lock_guard lk(start->lock);
        start->tid = tid;
        start->ready = true;
        start->cv.notify_one();
    }
    fn(arg);
    return nullptr;
}

// ---------------------------------------------------------------- children

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

// A descriptor of the process pid, or -1 when the system gives none.
int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// A pidfd turns readable when its process has ended (poll failing counts as ended).
bool PidFdEnded(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

enum class ChildKind { Waitable, Background, Session };

struct ChildRec {
    ChildKind kind = ChildKind::Waitable;
    bool ended = false;
    RESULTCODES result{TC_EXIT, 0};
    ULONG session = 0;
    std::string termQueue; // told when a related session ends
    // Opened before the child could be reaped, so it names this child and no
    // later process under its pid (none when the system gives no pidfd).
    UniqueFd process;
    // Tells this child's record from a later child's under the same pid.
    uint64_t serial = 0;
};

struct ChildTable {
    std::mutex lock;
    std::condition_variable cv;
    std::map<pid_t, ChildRec> children; // watched children, by process id
    std::map<ULONG, pid_t> sessions;    // session id to its program
    uint64_t lastSerial = 0;
};

ChildTable &Children()
{
    static NoDestroy<ChildTable> table;
    return *table;
}

// A forked child has none of its parent's threads or children: it starts
// with empty tables (and locks no other thread can be holding).
void ForkPrepare()
{
    Threads().lock.lock();
    Children().lock.lock();
}
void ForkParent()
{
    Children().lock.unlock();
    Threads().lock.unlock();
}
void ForkChild()
{
    Children().children.clear();
    Children().sessions.clear();
    Threads().ended.clear();
    Children().lock.unlock();
    Threads().lock.unlock();
}

void HookFork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Threads();
        Children();
        pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    });
}

// The read end of a child's result channel; the write end goes to the child.
struct ResultPipe {
    UniqueFd read, write;
    bool Open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        read.Reset(fds[0]);
        write.Reset(fds[1]);
        return true;
    }
};

// The record a child left in its channel, if it left one.
std::optional<kqz::result::Carried> TakeResult(const UniqueFd &channel)
{
    if (!channel)
        return std::nullopt;
    std::array<uint8_t, kqz::result::kRecordSize> rec{};
    ssize_t n;
    do
        n = read(channel.Get(), rec.data(), rec.size());
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(rec.size()))
        return std::nullopt;
    return kqz::result::Decode(rec);
}

// Faults of the program itself are traps; any other signal was sent to end
// it. An exit gives the carried value when the child left one that agrees
// with the status the system kept.
RESULTCODES ResultOf(bool exited, int value, std::optional<kqz::result::Carried> carried = std::nullopt)
{
    if (exited) {
        if (carried && carried->status == value)
            return {TC_EXIT, static_cast<ULONG>(carried->code)};
        return {TC_EXIT_UNCARRIED, static_cast<ULONG>(value)};
    }
    switch (value) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS: return {TC_TRAP, static_cast<ULONG>(value)};
    default: return {TC_KILLPROCESS, static_cast<ULONG>(value)};
    }
}

RESULTCODES ResultOf(const siginfo_t &si, std::optional<kqz::result::Carried> carried = std::nullopt)
{
    return ResultOf(si.si_code == CLD_EXITED, si.si_status, carried);
}

// A child reaped by someone else (a waitpid(-1) of the program): only its
// channel can still tell how it ended.
RESULTCODES ReapedElsewhere(std::optional<kqz::result::Carried> carried)
{
    return carried ? RESULTCODES{TC_EXIT, static_cast<ULONG>(carried->code)} : RESULTCODES{TC_EXIT_UNCARRIED, 0};
}

bool EndedByExit(const RESULTCODES &res)
{
    return res.codeTerminate == TC_EXIT || res.codeTerminate == TC_EXIT_UNCARRIED;
}

// The termination element is a record another process reads: two
// little-endian 32-bit words, the layout of TERMNOTIFY.
constexpr size_t kTermNotifySize = 8;
static_assert(sizeof(TERMNOTIFY) == kTermNotifySize);

std::array<uint8_t, kTermNotifySize> EncodeTermNotify(const TERMNOTIFY &tn)
{
    std::array<uint8_t, kTermNotifySize> out{};
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(tn.idSession >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(tn.codeResult >> (8 * i));
    }
    return out;
}

void TellTermQueue(const std::string &queue, ULONG session, const RESULTCODES &res)
{
    TERMNOTIFY tn{session, EndedByExit(res) ? res.codeResult : 0x80u + res.codeResult};
    auto bytes = EncodeTermNotify(tn);
    // The owner may be between creating the queue and reading it; a short
    // retry covers that without holding up the watcher for long.
    for (int attempt = 0; attempt < 5; ++attempt) {
        PID owner = 0;
        HQUEUE hq = 0;
        if (DosOpenQueue(&owner, &hq, queue.c_str()) == NO_ERROR) {
            APIRET rc = DosWriteQueue(hq, 0, kTermNotifySize, bytes.data(), 0);
            DosCloseQueue(hq);
            if (rc == NO_ERROR)
                return;
        }
        DosSleep(50);
    }
}

// Reaps the child through its own descriptor where there is one: a child
// reaped by someone else leaves its pid free, and a wait by pid would then
// wait for whichever child of ours got it next.
void WatchChild(pid_t pid, uint64_t serial, UniqueFd channel, UniqueFd process)
{
    // The child is waited for without being reaped: until its record says
    // it ended, its pid stays its own (a zombie), so no later child of ours
    // can be listed under it meanwhile.
    siginfo_t si{};
    int r = -1;
    bool byFd = static_cast<bool>(process);
    if (byFd) {
        do {
            r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.Get()), &si, WEXITED | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && errno == EINVAL)
            byFd = false;
    }
    if (!byFd) {
        do {
            r = waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT);
        } while (r < 0 && errno == EINTR);
    }
    const auto reap = [&] {
        siginfo_t gone{};
        if (byFd)
            (void)waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.Get()), &gone, WEXITED | WNOHANG);
        else if (r == 0)
            (void)waitid(P_PID, static_cast<id_t>(pid), &gone, WEXITED | WNOHANG);
        process.Reset();
    };
    RESULTCODES res = r == 0 ? ResultOf(si, TakeResult(channel)) : ReapedElsewhere(TakeResult(channel));
    channel.Reset();

    ChildTable &t = Children();
    std::string queue;
    ULONG session = 0;
    {
        std::lock_guard lk(t.lock);
        auto it = t.children.find(pid);
        if (it == t.children.end() || it->second.serial != serial) {
            reap();
            return;
        }
        it->second.ended = true;
        it->second.result = res;
        // Reaped under the lock, after the record says so: a later child
        // that gets the pid is listed only once this one's end is known.
        reap();
        if (it->second.kind == ChildKind::Waitable) {
            t.cv.notify_all();
            return;
        }
        if (it->second.kind == ChildKind::Background) {
            t.children.erase(it);
            t.cv.notify_all();
            return;
        }
        queue = it->second.termQueue;
        session = it->second.session;
    }
    // The session stays listed until its starter has been told, so that a
    // DosStopSession that returns has also seen the notification go out.
    if (!queue.empty())
        TellTermQueue(queue, session, res);
    std::lock_guard lk(t.lock);
    if (auto it = t.children.find(pid); it != t.children.end() && it->second.serial == serial)
        t.children.erase(it);
    t.sessions.erase(session);
    t.cv.notify_all();
}

// Lists the child and starts its watcher; false when no thread could be had,
// in which case the child is left for a direct wait.
bool Watch(pid_t pid, ChildRec rec, UniqueFd channel)
{
    HookFork();
    ChildTable &t = Children();
    // Not reaped yet (its watcher is not there), so the pid is still the child's.
    UniqueFd reaper(OpenPidFd(pid));
    if (reaper)
        rec.process.Reset(fcntl(reaper.Get(), F_DUPFD_CLOEXEC, 0));
    uint64_t serial = 0;
    {
        std::lock_guard lk(t.lock);
        if (rec.kind == ChildKind::Session)
            t.sessions[rec.session] = pid;
        rec.serial = serial = ++t.lastSerial;
        t.children[pid] = std::move(rec);
    }
    try {
        std::thread(WatchChild, pid, serial, std::move(channel), std::move(reaper)).detach();
        return true;
    } catch (const std::system_error &) {
        std::lock_guard lk(t.lock);
        auto it = t.children.find(pid);
        if (it != t.children.end()) {
            t.sessions.erase(it->second.session);
            t.children.erase(it);
        }
        return false;
    }
}

// ---------------------------------------------------------------- spawning

APIRET ErrnoToApiret(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ETXTBSY: return ERROR_SHARING_VIOLATION; // being written just now
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG: return ERROR_INVALID_PARAMETER;
    default: return ERROR_BAD_EXE_FORMAT;
    }
}

// A name with a slash is a path; any other name is a program of the root.
APIRET FindProgram(const char *name, std::string &path)
{
    if (!name || !*name)
        return ERROR_FILE_NOT_FOUND;
    if (std::strchr(name, '/')) {
        if (access(name, F_OK) != 0)
            return ERROR_FILE_NOT_FOUND;
        path = name;
        return NO_ERROR;
    }
    char found[PATH_MAX];
    APIRET rc = KqzFindRootFile("BIN", name, found, sizeof found);
    if (rc != NO_ERROR)
        return rc == ERROR_FILENAME_EXCED_RANGE ? rc : ERROR_FILE_NOT_FOUND;
    path = found;
    return NO_ERROR;
}

// Whether our entry is one of the names to inherit (null: all of them).
bool Inherited(std::string_view entry, const char *const *names)
{
    if (!names)
        return true;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return false;
    const std::string_view name = entry.substr(0, eq);
    for (; *names; ++names) {
        const std::string_view n(*names);
        if (n.ends_with('*') ? name.starts_with(n.substr(0, n.size() - 1)) : name == n)
            return true;
    }
    return false;
}

// Our environment (only the entries of the names to inherit, when they are
// given) with the caller's NAME=value entries added or replacing.
std::vector<std::string> MergeEnvironment(const char *const *extra, const char *const *inherit = nullptr)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (Inherited(*e, inherit))
            env.emplace_back(*e);
    for (; extra && *extra; ++extra) {
        std::string_view entry(*extra);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        std::string_view name = entry.substr(0, eq + 1);
        auto same = std::find_if(env.begin(), env.end(), [&](const std::string &e) { return e.starts_with(name); });
        if (same != env.end())
            *same = entry;
        else
            env.emplace_back(entry);
    }
    return env;
}

// A started program is shown only when KQZDISP is "YES"; otherwise its output
// goes to the root's LOG folder.
bool Visible(const std::vector<std::string> &env)
{
    constexpr std::string_view kName = "KQZDISP=";
    for (const std::string &e : env) {
        if (!e.starts_with(kName))
            continue;
        std::string_view v = std::string_view(e).substr(kName.size());
        return v.size() == 3 && (v[0] | 0x20) == 'y' && (v[1] | 0x20) == 'e' && (v[2] | 0x20) == 's';
    }
    return false;
}

// The log of a program started out of sight: opened under a provisional name
// before the start, named LOG/<program>.<pid>.log once the pid is known.
class ProgramLog {
public:
    ProgramLog() = default;
    ProgramLog(const ProgramLog &) = delete;
    ProgramLog &operator=(const ProgramLog &) = delete;
    ~ProgramLog()
    {
        if (!provisional_.empty())
            unlink(provisional_.c_str());
    }

    void Open(const std::string &program)
    {
        static std::atomic<unsigned> serial{0};
        dir_ = std::string(KqzRootDir()) + "/LOG";
        // A program's output may carry what it was told in confidence: its log
        // is the installation owner's alone.
        mkdir(dir_.c_str(), 0700);
        base_ = std::filesystem::path(program).filename().string();
        provisional_ = dir_ + "/" + base_ + ".starting-" + std::to_string(getpid()) + "-" +
                       std::to_string(serial.fetch_add(1)) + ".log";
        fd_.Reset(kqz::OpenInstallationOutput(provisional_.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC));
        if (!fd_)
            provisional_.clear();
    }
    int fd() const { return fd_.Get(); }
    void Started(pid_t pid)
    {
        if (provisional_.empty())
            return;
        std::string final = dir_ + "/" + base_ + "." + std::to_string(pid) + ".log";
        if (rename(provisional_.c_str(), final.c_str()) == 0)
            provisional_.clear();
        fd_.Reset();
    }

private:
    std::string dir_, base_, provisional_;
    UniqueFd fd_;
};

struct SpawnRequest {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    bool newSession = false;
    bool quietInput = false; // stdin from /dev/null
    int outputFd = -1;       // stdout and stderr when >= 0
    int resultFd = -1;       // the write end of the child's result channel when >= 0
};

class SpawnAttr {
public:
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr &) = delete;
    SpawnAttr &operator=(const SpawnAttr &) = delete;
    posix_spawnattr_t attr;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t actions;
};

// Returns 0 or the errno of the failed start.
int Spawn(const SpawnRequest &req, pid_t *pid)
{
    SpawnAttr sa;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (req.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&sa.attr, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    // A child starts with the usual endings whatever its starter ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);

    SpawnActions fa;
    if (req.quietInput)
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (req.outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa.actions, req.outputFd, 1);
        posix_spawn_file_actions_adddup2(&fa.actions, req.outputFd, 2);
    }
    // Onto itself: the child keeps it under the number its variable names.
    if (req.resultFd >= 0)
        posix_spawn_file_actions_adddup2(&fa.actions, req.resultFd, req.resultFd);

    std::vector<char *> argv;
    for (const std::string &a : req.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string channelPrefix = std::string(kqz::result::kEnvName) + "=";
    const std::string channel =
        channelPrefix + std::to_string(req.resultFd) + ":" + std::to_string(static_cast<long>(getpid()));
    std::vector<char *> envp;
    for (const std::string &e : req.env)
        if (!e.starts_with(channelPrefix)) // a caller's entry names no channel of ours
            envp.push_back(const_cast<char *>(e.c_str()));
    if (req.resultFd >= 0)
        envp.push_back(const_cast<char *>(channel.c_str()));
    envp.push_back(nullptr);

    return posix_spawn(pid, req.path.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
}

// Blanks separate words; "..." groups blanks into a word. Nothing else is
// special: no escapes, no expansion.
std::vector<std::string> SplitInputs(const char *inputs)
{
    std::vector<std::string> words;
    if (!inputs)
        return words;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char *p = inputs; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

enum class ProcStat { Read, Gone, Unreadable };

// State and parent of a process from /proc. Gone only when /proc says the
// process is not there; a failure of our own (no descriptor left) is
// Unreadable.
ProcStat ReadProcStat(pid_t pid, char &state, pid_t &ppid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT || errno == ESRCH ? ProcStat::Gone : ProcStat::Unreadable;
    char buf[512];
    ssize_t n = read(fd.Get(), buf, sizeof buf - 1);
    if (n < 0)
        return errno == ESRCH ? ProcStat::Gone : ProcStat::Unreadable;
    if (n == 0)
        return ProcStat::Gone; // reaped while we read
    buf[n] = '\0';
    const char *close = std::strrchr(buf, ')'); // the command name may hold anything
    if (!close)
        return ProcStat::Unreadable;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return ProcStat::Unreadable;
    ppid = parent;
    return ProcStat::Read;
}

std::vector<pid_t> Descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> kids;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        char state;
        pid_t ppid;
        if (ReadProcStat(pid, state, ppid) == ProcStat::Read)
            kids.emplace(ppid, pid);
    }
    std::vector<pid_t> out;
    std::deque<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t p = todo.front();
        todo.pop_front();
        auto [b, e] = kids.equal_range(p);
        for (auto it = b; it != e; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

// True when a watched child has ended but its watcher has not recorded it
// yet: the result is a moment away, so a no-wait call waits for it.
bool Ending(pid_t pid)
{
    siginfo_t si{};
    if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD; // reaped already
    return si.si_pid != 0;
}

// The wall-clock second the system booted ("btime" of /proc/stat), 0 when
// it cannot be read. Read each time: setting the clock moves it.
int64_t BootTime()
{
    UniqueFd fd(open("/proc/stat", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    const size_t at = text.find("\nbtime ");
    if (at == std::string::npos)
        return 0;
    long long secs = 0;
    return std::sscanf(text.c_str() + at + 7, "%lld", &secs) == 1 ? secs : 0;
}

bool ValidPid(PID pid)
{
    return pid != 0 && pid <= static_cast<PID>(INT_MAX);
}

// Whether a process still runs, without reading /proc each time: a partner's
// liveness is asked once or twice a request. Once a process was seen alive
// through /proc, a pidfd of it is kept; while it is not readable the process
// it was opened on still runs, so its pid still names it and /proc would say
// alive and give the same start time. Once it is readable (the process has
// ended) it goes, and /proc answers again (an ended child not yet reaped, or a
// new process under the pid). Never waits for its lock: a thread that finds
// it taken (or a forked child that inherited it taken) asks /proc.
class PidWatch {
public:
    // True, with the start time when it is known (0 otherwise), while the
    // process last seen alive under pid still runs.
    bool Running(pid_t pid, uint64_t *start = nullptr)
    {
        std::unique_lock lk(lock_, std::try_to_lock);
        if (!lk.owns_lock())
            return false;
        Adopt();
        for (auto it = seen_.begin(); it != seen_.end(); ++it) {
            if (it->pid != pid)
                continue;
            if (!PidFdEnded(it->fd)) {
                if (start)
                    *start = it->start;
                return true;
            }
            close(it->fd);
            seen_.erase(it);
            return false;
        }
        return false;
    }
    // pid was seen alive through /proc. A start time read there (not 0) is kept
    // only with a pidfd opened before the read (fd) and still not readable after
    // it: its process is then the one read, not a later one under the pid. fd
    // (taken over, -1 for none) is opened here when only the liveness was read.
    void Seen(pid_t pid, uint64_t start, int fd = -1)
    {
        std::unique_lock lk(lock_, std::try_to_lock);
        if (!lk.owns_lock()) {
            if (fd >= 0)
                close(fd);
            return;
        }
        Adopt();
        for (auto it = seen_.begin(); it != seen_.end(); ++it) {
            if (it->pid != pid)
                continue;
            if (fd >= 0)
                close(fd);
            if (start && PidFdEnded(it->fd)) {
                close(it->fd);
                seen_.erase(it);
            } else if (start) {
                it->start = start;
            }
            return;
        }
        if (start && (fd < 0 || PidFdEnded(fd))) {
            if (fd >= 0)
                close(fd);
            return;
        }
        if (fd < 0)
            fd = OpenPidFd(pid);
        if (fd < 0)
            return;
        if (seen_.size() >= kMax) {
            close(seen_.front().fd);
            seen_.erase(seen_.begin());
        }
        seen_.push_back({pid, fd, start});
    }

private:
    struct Entry {
        pid_t pid;
        int fd;
        uint64_t start;
    };
    static constexpr size_t kMax = 64;
    // A forked child's descriptors may have been closed and their numbers
    // reused: it starts afresh (what it inherited is left as it is).
    void Adopt()
    {
        if (owner_ == getpid())
            return;
        seen_.clear();
        owner_ = getpid();
    }
    std::mutex lock_;
    pid_t owner_ = 0;
    std::vector<Entry> seen_;
};

// Never destroyed: threads may still ask while the process exits.
PidWatch &Watch()
{
    static PidWatch *w = new PidWatch;
    return *w;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- threads

APIRET DosCreateThread(TID *ptid, PFNTHREAD pfn, void *arg, ULONG flag, ULONG cbStack)
{
    (void)flag; // threads always start at once; the stack is always committed
    if (!ptid || !pfn)
        return ERROR_INVALID_PARAMETER;
    HookFork();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (cbStack != 0) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t size = std::max({static_cast<size_t>(cbStack), kMinThreadStack, static_cast<size_t>(PTHREAD_STACK_MIN)});
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    ThreadStart start{pfn, arg, {}, {}, 0, false};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadMain, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
    std::unique_lock lk(start.lock);
    start.cv.wait(lk, [&] { return start.ready; });
    *ptid = start.tid;
    return NO_ERROR;
}

APIRET DosWaitThread(TID *ptid, ULONG wait)
{
    if (!ptid || (wait != DCWW_WAIT && wait != DCWW_NOWAIT))
        return ERROR_INVALID_PARAMETER;
    const TID self = static_cast<TID>(gettid());
    const TID want = *ptid;
    if (want == self)
        return ERROR_INVALID_THREADID;
    ThreadTable &t = Threads();
    std::unique_lock lk(t.lock);
    for (;;) {
        if (want != 0) {
            auto it = t.ended.find(want);
            if (it == t.ended.end())
                return ERROR_INVALID_THREADID;
            if (it->second) {
                t.ended.erase(it);
                return NO_ERROR;
            }
        } else {
            bool others = false;
            for (auto it = t.ended.begin(); it != t.ended.end(); ++it) {
                if (it->second) {
                    *ptid = it->first;
                    t.ended.erase(it);
                    return NO_ERROR;
                }
                others |= it->first != self;
            }
            if (!others)
                return ERROR_INVALID_THREADID;
        }
        if (wait == DCWW_NOWAIT)
            return ERROR_THREAD_NOT_TERMINATED;
        t.cv.wait(lk);
    }
}

void DosExitThread(void)
{
    pthread_exit(nullptr);
}

APIRET DosSleep(ULONG msec)
{
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    timespec ts{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

PID DosQueryPid(void)
{
    return static_cast<PID>(getpid());
}

TID DosQueryTid(void)
{
    return static_cast<TID>(gettid());
}

PID DosQueryParentPid(void)
{
    return static_cast<PID>(getppid());
}

APIRET DosSetPriority(ULONG scope, ULONG ulClass, int32_t lDelta, ULONG id)
{
    if (scope != PRTYS_THREAD || ulClass != PRTYC_NOCHANGE || lDelta < -31 || lDelta > 31)
        return ERROR_INVALID_PARAMETER;
    // Thread ids are system-wide; only threads of this process may be moved.
    const std::string task = "/proc/self/task/" + std::to_string(id);
    if (id == 0 || access(task.c_str(), F_OK) != 0)
        return ERROR_INVALID_THREADID;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (nice == -1 && errno != 0)
        return ERROR_INVALID_THREADID;
    const int level = std::clamp(nice - static_cast<int>(lDelta), -20, 19);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), level) != 0)
        return errno == ESRCH ? ERROR_INVALID_THREADID : ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// ---------------------------------------------------------------- processes

APIRET DosExecPgm(char *pObjname, ULONG cbObjname, ULONG execFlag, const char *const *argv, const char *const *envp,
                  RESULTCODES *pRes, const char *pszName)
{
    if (!pszName || !pRes)
        return ERROR_INVALID_PARAMETER;
    if (execFlag != EXEC_SYNC && execFlag != EXEC_ASYNC && execFlag != EXEC_ASYNCRESULT && execFlag != EXEC_BACKGROUND)
        return ERROR_INVALID_PARAMETER;
    kqz::CopyTerminated("", pObjname, cbObjname);

    SpawnRequest req;
    if (APIRET rc = FindProgram(pszName, req.path)) {
        kqz::CopyTerminated(pszName, pObjname, cbObjname);
        return rc;
    }
    req.argv.emplace_back(pszName);
    for (const char *const *a = argv; a && *a; ++a)
        req.argv.emplace_back(*a);
    req.env = MergeEnvironment(envp);

    ProgramLog log;
    ResultPipe result;
    if (execFlag == EXEC_BACKGROUND) {
        req.newSession = true;
        req.quietInput = true;
        if (!Visible(req.env)) {
            log.Open(req.path);
            req.outputFd = log.fd();
        }
    } else if (result.Open()) {
        req.resultFd = result.write.Get();
    }
    pid_t pid = 0;
    int err = Spawn(req, &pid);
    result.write.Reset();
    if (err) {
        kqz::CopyTerminated(pszName, pObjname, cbObjname);
        return ErrnoToApiret(err);
    }
    log.Started(pid);

    if (execFlag == EXEC_SYNC) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                *pRes = ReapedElsewhere(TakeResult(result.read));
                return NO_ERROR;
            }
        }
        *pRes = WIFEXITED(status) ? ResultOf(true, WEXITSTATUS(status), TakeResult(result.read))
                                  : ResultOf(false, WTERMSIG(status));
        return NO_ERROR;
    }
    ChildRec rec;
    rec.kind = execFlag == EXEC_BACKGROUND ? ChildKind::Background : ChildKind::Waitable;
    Watch(pid, std::move(rec), std::move(result.read));
    *pRes = {static_cast<ULONG>(pid), 0};
    return NO_ERROR;
}

APIRET DosWaitChild(ULONG action, ULONG option, RESULTCODES *pres, PID *ppid, PID pid)
{
    if ((action != DCWA_PROCESS && action != DCWA_PROCESSTREE) || (option != DCWW_WAIT && option != DCWW_NOWAIT) ||
        !pres)
        return ERROR_INVALID_PARAMETER;
    if (pid > static_cast<PID>(INT_MAX))
        return ERROR_INVALID_PROCID;
    const bool nowait = option == DCWW_NOWAIT;
    ChildTable &t = Children();
    std::unique_lock lk(t.lock);

    auto take = [&](std::map<pid_t, ChildRec>::iterator it) {
        *pres = it->second.result;
        if (ppid)
            *ppid = static_cast<PID>(it->first);
        t.children.erase(it);
        return NO_ERROR;
    };

    if (pid == 0) {
        for (;;) {
            bool any = false, ending = false;
            for (auto it = t.children.begin(); it != t.children.end(); ++it) {
                if (it->second.kind != ChildKind::Waitable)
                    continue;
                if (it->second.ended)
                    return take(it);
                any = true;
                ending |= nowait && Ending(it->first);
            }
            if (!any)
                return ERROR_WAIT_NO_CHILDREN;
            if (nowait && !ending)
                return ERROR_CHILD_NOT_COMPLETE;
            t.cv.wait(lk);
        }
    }

    const pid_t target = static_cast<pid_t>(pid);
    auto it = t.children.find(target);
    if (it == t.children.end()) {
        // Not one we watch: a child the program forked itself.
        lk.unlock();
        siginfo_t si{};
        int r;
        do {
            r = waitid(P_PID, static_cast<id_t>(target), &si, WEXITED | (nowait ? WNOHANG : 0));
        } while (r < 0 && errno == EINTR);
        if (r < 0)
            return ERROR_INVALID_PROCID;
        if (si.si_pid == 0)
            return ERROR_CHILD_NOT_COMPLETE;
        *pres = ResultOf(si);
        if (ppid)
            *ppid = pid;
        return NO_ERROR;
    }
    // Sessions and background programs end on their own; nobody waits for them.
    if (it->second.kind != ChildKind::Waitable)
        return ERROR_INVALID_PROCID;
    for (;;) {
        if (it->second.ended)
            return take(it);
        if (nowait && !Ending(target))
            return ERROR_CHILD_NOT_COMPLETE;
        t.cv.wait(lk);
        it = t.children.find(target);
        if (it == t.children.end())
            return ERROR_INVALID_PROCID; // another thread took the result
    }
}

APIRET DosKillProcess(ULONG action, PID pid)
{
    if (action != DKP_PROCESS && action != DKP_PROCESSTREE)
        return ERROR_INVALID_PARAMETER;
    if (!ValidPid(pid) || !DosProcessAlive(pid))
        return ERROR_INVALID_PROCID;
    std::vector<pid_t> targets{static_cast<pid_t>(pid)};
    if (action == DKP_PROCESSTREE) {
        // Collected first: once the target ends, its children belong to another.
        std::vector<pid_t> more = Descendants(static_cast<pid_t>(pid));
        targets.insert(targets.end(), more.begin(), more.end());
    }
    // SIGTERM, not SIGKILL: the target's exit list runs.
    if (kill(targets.front(), SIGTERM) != 0)
        return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PROCID;
    for (size_t i = 1; i < targets.size(); ++i)
        kill(targets[i], SIGTERM);
    return NO_ERROR;
}

ULONG DosProcessState(PID pid)
{
    if (!ValidPid(pid))
        return PROCSTATE_DEAD;
    if (static_cast<pid_t>(pid) == getpid() || Watch().Running(static_cast<pid_t>(pid)))
        return PROCSTATE_ALIVE;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return errno == ESRCH ? PROCSTATE_DEAD : PROCSTATE_UNKNOWN;
    // An ended child not yet reaped still answers kill(); only /proc tells,
    // and a /proc we cannot read (no descriptor left) tells nothing.
    char state = 0;
    pid_t ppid = 0;
    switch (ReadProcStat(static_cast<pid_t>(pid), state, ppid)) {
    case ProcStat::Gone: return PROCSTATE_DEAD;
    case ProcStat::Unreadable: return PROCSTATE_UNKNOWN;
    case ProcStat::Read: break;
    }
    if (state == 'Z' || state == 'X')
        return PROCSTATE_DEAD;
    Watch().Seen(static_cast<pid_t>(pid), 0);
    return PROCSTATE_ALIVE;
}

BOOL32 DosProcessAlive(PID pid)
{
    return DosProcessState(pid) != PROCSTATE_DEAD ? 1 : 0;
}

APIRET DosQueryProcessStart(PID pid, uint64_t *pullStart)
{
    if (!pullStart)
        return ERROR_INVALID_PARAMETER;
    *pullStart = 0;
    if (!ValidPid(pid))
        return ERROR_INVALID_PROCID;
    if (uint64_t known = 0; Watch().Running(static_cast<pid_t>(pid), &known) && known != 0) {
        *pullStart = known;
        return NO_ERROR;
    }
    // Opened before the read, so that the time read can be kept as its process's.
    UniqueFd watch(OpenPidFd(static_cast<pid_t>(pid)));
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT || errno == ESRCH ? ERROR_INVALID_PROCID : ERROR_ACCESS_DENIED;
    char buf[1024];
    ssize_t n = read(fd.Get(), buf, sizeof buf - 1);
    if (n < 0)
        return errno == ESRCH ? ERROR_INVALID_PROCID : ERROR_ACCESS_DENIED;
    if (n == 0)
        return ERROR_INVALID_PROCID; // reaped while we read
    buf[n] = '\0';
    // After the command name (which may hold anything): the state, then the
    // start time as the twentieth field.
    const char *p = std::strrchr(buf, ')');
    if (!p)
        return ERROR_ACCESS_DENIED;
    char state = 0;
    if (std::sscanf(p + 1, " %c", &state) != 1)
        return ERROR_ACCESS_DENIED;
    if (state == 'Z' || state == 'X')
        return ERROR_INVALID_PROCID;
    ++p;
    for (int field = 0; field < 19; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return ERROR_ACCESS_DENIED;
    }
    unsigned long long start = 0;
    if (std::sscanf(p, " %llu", &start) != 1)
        return ERROR_ACCESS_DENIED;
    *pullStart = start;
    if (watch)
        Watch().Seen(static_cast<pid_t>(pid), start, watch.Release());
    return NO_ERROR;
}

APIRET DosQueryProcessStartTime(PID pid, int64_t *pllMicros)
{
    if (!pllMicros)
        return ERROR_INVALID_PARAMETER;
    *pllMicros = 0;
    uint64_t ticks = 0;
    if (APIRET rc = DosQueryProcessStart(pid, &ticks))
        return rc;
    const long perSecond = sysconf(_SC_CLK_TCK);
    const int64_t boot = BootTime();
    if (perSecond <= 0 || boot <= 0)
        return ERROR_ACCESS_DENIED;
    const auto hz = static_cast<uint64_t>(perSecond);
    *pllMicros = boot * 1000000 + static_cast<int64_t>(ticks / hz * 1000000 + ticks % hz * 1000000 / hz);
    return NO_ERROR;
}

// ---------------------------------------------------------------- sessions

APIRET DosStartSession(const STARTDATA *psd, ULONG *pidSession, PID *ppid)
{
    if (!psd || !psd->PgmName || (psd->Related != SSF_RELATED_INDEPENDENT && psd->Related != SSF_RELATED_CHILD) ||
        (psd->FgBg != SSF_FGBG_FORE && psd->FgBg != SSF_FGBG_BACK))
        return ERROR_INVALID_PARAMETER;
    SpawnRequest req;
    if (APIRET rc = FindProgram(psd->PgmName, req.path))
        return rc;
    req.argv.emplace_back(psd->PgmName);
    if (psd->PgmArgv) {
        for (const char *const *a = psd->PgmArgv; *a; ++a)
            req.argv.emplace_back(*a);
    } else {
        for (std::string &w : SplitInputs(psd->PgmInputs))
            req.argv.push_back(std::move(w));
    }
    req.env = MergeEnvironment(psd->Environment, psd->Inherit);
    req.newSession = true;
    req.quietInput = true;
    const bool visible = Visible(req.env);
    ProgramLog log;
    if (!visible) {
        log.Open(req.path);
        req.outputFd = log.fd();
    }

    static std::atomic<ULONG> lastSession{0};
    ULONG session;
    do {
        session = lastSession.fetch_add(1) + 1;
    } while (session == 0);

    ResultPipe result;
    if (result.Open())
        req.resultFd = result.write.Get();
    pid_t pid = 0;
    int err = Spawn(req, &pid);
    result.write.Reset();
    if (err)
        return ErrnoToApiret(err);
    log.Started(pid);

    ChildRec rec;
    rec.kind = ChildKind::Session;
    rec.session = session;
    if (psd->Related == SSF_RELATED_CHILD && psd->TermQ && *psd->TermQ)
        rec.termQueue = psd->TermQ;
    Watch(pid, std::move(rec), std::move(result.read));
    if (pidSession)
        *pidSession = session;
    if (ppid)
        *ppid = static_cast<PID>(pid);
    // Asked for the foreground but kept out of sight: started all the same.
    return NO_ERROR;
}

APIRET DosStopSession(ULONG scope, ULONG idSession)
{
    constexpr ULONG kStopOne = 0, kStopAll = 1;
    if (scope != kStopOne && scope != kStopAll)
        return ERROR_INVALID_PARAMETER;
    ChildTable &t = Children();
    std::unique_lock lk(t.lock);
    std::vector<ULONG> ids;
    if (scope == kStopOne) {
        if (!t.sessions.count(idSession))
            return ERROR_SMG_SESSION_NOT_FOUND;
        ids.push_back(idSession);
    } else {
        for (const auto &[id, pid] : t.sessions)
            ids.push_back(id);
    }
    // The program leads its own process group: the whole session is signalled.
    auto signalAll = [&](int sig) {
        for (ULONG id : ids) {
            auto s = t.sessions.find(id);
            if (s == t.sessions.end())
                continue;
            auto c = t.children.find(s->second);
            if (c == t.children.end() || c->second.ended)
                continue; // reaped already: its pid may belong to another process now
            if (kill(-s->second, sig) != 0)
                kill(s->second, sig);
        }
    };
    auto allGone = [&] {
        for (ULONG id : ids)
            if (t.sessions.count(id))
                return false;
        return true;
    };
    using namespace std::chrono_literals;
    signalAll(SIGTERM);
    // Time for the programs' exit lists, then no more.
    if (!t.cv.wait_for(lk, 2s, allGone)) {
        signalAll(SIGKILL);
        t.cv.wait_for(lk, 5s, allGone);
    }
    return NO_ERROR;
}

ULONG DosQuerySessionState(ULONG idSession)
{
    ChildTable &t = Children();
    std::lock_guard lk(t.lock);
    // Session ids are never given twice: one that is not listed has ended.
    auto s = t.sessions.find(idSession);
    if (s == t.sessions.end())
        return PROCSTATE_DEAD;
    auto c = t.children.find(s->second);
    // A record of another session under that pid is a later child's.
    if (c == t.children.end() || c->second.ended || c->second.session != idSession)
        return PROCSTATE_DEAD;
    if (c->second.process)
        return PidFdEnded(c->second.process.Get()) ? PROCSTATE_DEAD : PROCSTATE_ALIVE;
    // Without a descriptor: listed and not marked ended, so not reaped by its
    // watcher yet and its pid still its own (or reaped a moment ago).
    return Ending(s->second) ? PROCSTATE_DEAD : PROCSTATE_ALIVE;
}

} // extern "C"
