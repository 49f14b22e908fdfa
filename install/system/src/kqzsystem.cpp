/*
 * kqzsystem start | stop | status: the whole system of the root that
 * KQZROOT names.
 *
 * What it starts is what the root holds (kqzsystem.h): the isolator, the
 * configuration server, the name server, the library servers (offscreen,
 * with their jobber and processors), the object servers (the monitor with
 * its family, the logo answered through KQZBOXANSWERS) and the request
 * daemon, in that order, each waited for until it answers before the next
 * one starts. A server that runs already is left as it is, so a start of a
 * running system changes nothing and says so. Once they are up, the name
 * server's list names each library server of the root with the type text
 * of this platform's library servers: the isolator knows no server's type,
 * and a logon dialog offers only the library servers a name server types.
 *
 * The stop goes the other way, each server through its own stop program
 * (KQZODAKL, OBJKILL, SIGTERM for KQZOLLMN, KQZOLMLK (both list
 * managers), the utilities
 * sub-server's KQZOUTSK, KQZOLIIK); it ends 0 only when no process of the
 * root is left, and then removes the root's shared objects. The status
 * lists each server, whether it runs, and its children.
 *
 * Every program runs from the root's BIN folder (else the build's) with an
 * argument vector, never through a shell, its output in the root's LOG
 * folder, with this process's settings: a root whose databases are on
 * PostgreSQL is run with the database settings it was made with
 * (KQZ_LIBDB_PG, KQZ_LIBDB_SCHEMA, KQZ_OBJDB_PG, KQZ_OBJDB_SCHEMA), which
 * the servers then have too.
 *
 * Exit codes: 0 done (status: every server runs); 1 a server did not come
 * up or go down (status: one does not run); 2 wrong arguments, no KQZROOT,
 * or a root that holds no system.
 */
#include "kqzsystem.h"

#include "kqz/dos.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqzli.h"
#include "kqzlm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = kqz::sysctl;
using Clock = std::chrono::steady_clock;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Bounds of the waits for a server to answer or to end: generous for a
// loaded machine; a server that answers sooner is not waited for.
constexpr int kUpSeconds = 180;
constexpr int kDownSeconds = 180;
constexpr int kProbeMs = 5000;
constexpr auto kPause = std::chrono::milliseconds(50);

constexpr const char *kLockFile = "kqzsystem.lck";
constexpr const char *kDaemonQueue = "\\QUEUES\\KQZODAMN";
constexpr const char *kConfigRunning = "running";
constexpr const char *kProbeName = "KQZSYSTM";
constexpr const char *kNetworkTable = "KQZOLINT.TBL";
constexpr const char *kSubServer = "KQZOUTSS";
constexpr const char *kSubServerStart = "START=KQZOUTSS";
// The object server's logo is acknowledged; a library server's boxes take their defaults.
constexpr const char *kMonitorAnswers = "112=OK";
// The type text of this platform's library servers, as server lists give it.
constexpr const char *kLibraryServerType = "KQZLSZYR";
constexpr const char *kNameServerUser = "KQZSYSTM";

std::string g_root;

bool Alive(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0 && DosProcessState(static_cast<PID>(pid)) != PROCSTATE_DEAD;
}

std::string ReadAll(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return out;
    char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::string Tail(const std::string &path)
{
    const std::string text = ReadAll(path);
    return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

std::string LogPath(const std::string &program, const std::string &name)
{
    return g_root + "/LOG/" + (name.empty() || name == program ? program : program + "." + name) + ".log";
}

std::string ProgramPath(const std::string &program)
{
    char path[1024];
    if (KqzFindRootFile("BIN", program.c_str(), path, sizeof path) != NO_ERROR)
        return {};
    return path;
}

// Starts a program of the system in a session of its own, so that it outlives
// this one and no terminal signal meant for it reaches it; settings
// (name=value) on top of this process's. Its process id, or -1.
pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &log,
            const std::vector<std::string> &env)
{
    const std::string path = ProgramPath(program);
    if (path.empty())
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        for (const std::string &e : env) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (chdir(g_root.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Runs a stop program to its end within the bound: its exit status, -1 when
// it did not start or end (it is then killed).
int Run(const std::string &program, const std::vector<std::string> &args)
{
    const pid_t pid = Spawn(program, args, LogPath(program, args.empty() ? std::string() : args[0]), {});
    if (pid <= 0)
        return -1;
    const auto until = Clock::now() + std::chrono::seconds(kDownSeconds);
    int status = 0;
    while (Clock::now() < until) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(kPause);
    }
    kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
    return -1;
}

template <typename Pred>
bool WaitFor(Pred pred, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(kPause);
    }
    return pred();
}

bool QueueOpens(const char *name)
{
    HQUEUE hq = 0;
    PID owner = 0;
    if (DosOpenQueue(&owner, &hq, name) != NO_ERROR)
        return false;
    DosCloseQueue(hq);
    return true;
}

// Whether a server takes a session through the isolator.
bool TakesSession(const std::string &name)
{
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect(kProbeName, &conn) != NO_ERROR)
        return false;
    char server[ISO_NAME_LEN] = {};
    std::snprintf(server, sizeof server, "%s", name.c_str());
    ISOSESSION *session = nullptr;
    const bool taken =
        IsoInitClient2(conn, server, nullptr, ISO_EP_QUEUE, 0, 0, &session, ISO_PRIORITY_NONE, kProbeMs) == NO_ERROR;
    if (session)
        (void)IsoEndClient(conn, session);
    (void)IsoDisconnect(conn);
    return taken;
}

bool Answers(const sys::Server &s, const std::string &log)
{
    switch (s.kind) {
    case sys::Kind::kIsolator: return QueueOpens(ISO_QUEUE_NAME);
    case sys::Kind::kConfigServer:
    case sys::Kind::kNameServer: return ReadAll(log).find(kConfigRunning) != std::string::npos;
    case sys::Kind::kLibraryServer:
    case sys::Kind::kObjectServer: return TakesSession(s.name);
    case sys::Kind::kRequestDaemon: return QueueOpens(kDaemonQueue);
    }
    return false;
}

std::vector<std::string> Settings(const sys::Server &s)
{
    std::vector<std::string> env{"KQZROOT=" + g_root, "QT_QPA_PLATFORM=offscreen"};
    switch (s.kind) {
    case sys::Kind::kLibraryServer:
        env.push_back("KQZBOXANSWERS=");
        // The jobber builds a class's module against the root's own libraries.
        if (!std::getenv("LIB"))
            env.push_back("LIB=" + g_root + "/DLL");
        break;
    case sys::Kind::kObjectServer:
        env.push_back(std::string("KQZBOXANSWERS=") + kMonitorAnswers);
        // Nobody reads the monitor's last messages after a stop.
        env.push_back("KQZLBMNPAUSE=0");
        break;
    default: env.push_back("KQZBOXANSWERS="); break;
    }
    return env;
}

bool StartOne(const sys::Server &s)
{
    const std::string log = LogPath(s.program, s.args.empty() ? std::string() : s.args[0]);
    const pid_t pid = Spawn(s.program, s.args, log, Settings(s));
    if (pid <= 0) {
        std::fprintf(stderr, "kqzsystem: %s: the program %s was not started\n", sys::Describe(s).c_str(),
                     s.program.c_str());
        return false;
    }
    bool ended = false;
    const bool up = WaitFor(
                        [&] {
                            if (waitpid(pid, nullptr, WNOHANG) == pid || !Alive(pid))
                                return ended = true;
                            return Answers(s, log);
                        },
                        kUpSeconds) &&
                    !ended;
    if (!up) {
        std::fprintf(stderr, "kqzsystem: %s did not come up; the end of %s:\n%s\n", sys::Describe(s).c_str(),
                     log.c_str(), Tail(log).c_str());
        return false;
    }
    std::printf("kqzsystem: started %s (process %ld)\n", sys::Describe(s).c_str(), static_cast<long>(pid));
    std::fflush(stdout);
    return true;
}

std::string List(const std::vector<sys::Server> &servers)
{
    std::string out;
    for (const sys::Server &s : servers)
        out += (out.empty() ? "" : ", ") + sys::Describe(s);
    return out;
}

// Each library server of the root in the name server's list with its type
// text (an entry there already is written again): false when the name
// server cannot be reached or an entry cannot be written.
bool ListLibraryServers(const std::vector<sys::Server> &servers)
{
    const auto ns = std::find_if(servers.begin(), servers.end(),
                                 [](const sys::Server &s) { return s.kind == sys::Kind::kNameServer; });
    if (ns == servers.end())
        return true;
    LSTSESSION *session = nullptr;
    if (const APIRET rc = CnfLogon(ns->name.c_str(), kNameServerUser, 0, &session); rc != NO_ERROR) {
        std::fprintf(stderr, "kqzsystem: the name server %s cannot be reached (%u)\n", ns->name.c_str(), rc);
        return false;
    }
    bool ok = true;
    for (const sys::Server &s : servers) {
        if (s.kind != sys::Kind::kLibraryServer)
            continue;
        char type[sizeof(ISOSERVERENTRY::szType)] = {};
        std::snprintf(type, sizeof type, "%s", kLibraryServerType);
        const APIRET rc =
            CnfWriteData(session, LM_NAME_LIST, LM_NAME_GROUP, s.name.c_str(), type, sizeof type, 0, nullptr);
        if (rc != NO_ERROR) {
            std::fprintf(stderr, "kqzsystem: %s was not listed in the name server %s (%u)\n", s.name.c_str(),
                         ns->name.c_str(), rc);
            ok = false;
            continue;
        }
        std::printf("kqzsystem: %s listed in the name server %s as %s\n", s.name.c_str(), ns->name.c_str(), type);
    }
    CnfLogoff(session);
    std::fflush(stdout);
    return ok;
}

int Start(const std::vector<sys::Server> &servers)
{
    const std::vector<sys::Process> now = sys::ProcessesOfRoot(g_root);
    if (std::all_of(servers.begin(), servers.end(),
                    [&](const sys::Server &s) { return sys::RunningPid(s, now) > 0; })) {
        std::printf("kqzsystem: the system under %s runs already; nothing started: %s\n", g_root.c_str(),
                    List(servers).c_str());
        return kExitOk;
    }
    for (const sys::Server &s : servers) {
        if (const pid_t pid = sys::RunningPid(s, sys::ProcessesOfRoot(g_root)); pid > 0) {
            std::printf("kqzsystem: %s runs already (process %ld)\n", sys::Describe(s).c_str(), static_cast<long>(pid));
            continue;
        }
        if (!StartOne(s))
            return kExitFailed;
    }
    if (!ListLibraryServers(servers))
        return kExitFailed;
    for (const sys::Server &s : servers)
        if (s.kind == sys::Kind::kLibraryServer)
            std::printf("kqzsystem: %s holds %d system classes\n", s.name.c_str(),
                        sys::SystemClassesOf(g_root, s.name));
    std::printf("kqzsystem: up: %s\n", List(servers).c_str());
    return kExitOk;
}

// The names of the sub-servers that the isolator starts with the utilities program.
std::vector<std::string> SubServers()
{
    std::vector<std::string> out;
    std::istringstream lines(ReadAll(g_root + "/" + kNetworkTable));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, word;
        if (!(words >> name))
            continue;
        while (words >> word)
            if (word == kSubServerStart)
                out.push_back(name);
    }
    return out;
}

bool StopOne(const sys::Server &s, pid_t pid)
{
    switch (s.kind) {
    case sys::Kind::kRequestDaemon: (void)Run("KQZODAKL", {}); break;
    case sys::Kind::kObjectServer: (void)Run("OBJKILL", {s.database}); break;
    case sys::Kind::kLibraryServer: kill(pid, SIGTERM); break;
    case sys::Kind::kConfigServer:
    case sys::Kind::kNameServer: (void)Run("KQZOLMLK", {s.name}); break;
    case sys::Kind::kIsolator:
        // A sub-server the isolator started ends through its own stop program first.
        for (const sys::Process &p : sys::ProcessesOfRoot(g_root))
            if (p.program == kSubServer) {
                for (const std::string &name : SubServers())
                    (void)Run("KQZOUTSK", {name});
                break;
            }
        (void)Run("KQZOLIIK", {});
        break;
    }
    const bool ended = WaitFor([&] { return !Alive(pid); }, kDownSeconds);
    std::printf("kqzsystem: %s %s\n", sys::Describe(s).c_str(), ended ? "stopped" : "did not stop");
    std::fflush(stdout);
    return ended;
}

int Stop(const std::vector<sys::Server> &servers)
{
    bool ok = true;
    for (auto s = servers.rbegin(); s != servers.rend(); ++s)
        if (const pid_t pid = sys::RunningPid(*s, sys::ProcessesOfRoot(g_root)); pid > 0)
            ok = StopOne(*s, pid) && ok;
    // The servers' children end after them.
    std::vector<sys::Process> left;
    WaitFor(
        [&] {
            left = sys::ProcessesOfRoot(g_root);
            return left.empty();
        },
        kDownSeconds);
    if (!left.empty()) {
        for (const sys::Process &p : left)
            std::fprintf(stderr, "kqzsystem: process %ld (%s) of the root is left\n", static_cast<long>(p.pid),
                         p.program.c_str());
        return kExitFailed;
    }
    // With nothing of the root running, its shared objects go too.
    KqzRemoveRootNamespace();
    std::printf("kqzsystem: stopped; no process of the root left\n");
    return ok ? kExitOk : kExitFailed;
}

int Status(const std::vector<sys::Server> &servers)
{
    const std::vector<sys::Process> now = sys::ProcessesOfRoot(g_root);
    bool all = true;
    std::vector<pid_t> listed;
    for (const sys::Server &s : servers) {
        const pid_t pid = sys::RunningPid(s, now);
        if (pid <= 0) {
            all = false;
            std::printf("stopped  %s\n", sys::Describe(s).c_str());
            continue;
        }
        listed.push_back(pid);
        std::map<std::string, int> children;
        for (const sys::Process &p : now)
            if (p.parent == pid) {
                ++children[p.program];
                listed.push_back(p.pid);
            }
        std::string family;
        for (const auto &[program, count] : children)
            family += (family.empty() ? " with " : ", ") + program + (count > 1 ? " x" + std::to_string(count) : "");
        std::printf("running  %s (process %ld)%s\n", sys::Describe(s).c_str(), static_cast<long>(pid), family.c_str());
    }
    for (const sys::Process &p : now)
        if (std::find(listed.begin(), listed.end(), p.pid) == listed.end())
            std::printf("running  %s (process %ld)\n", p.program.c_str(), static_cast<long>(p.pid));
    return all ? kExitOk : kExitFailed;
}

// Holds the root's lock for the rest of the run (it goes with the process).
bool LockRoot()
{
    const std::string log = g_root + "/LOG";
    (void)mkdir(log.c_str(), 0700);
    const std::string path = log + "/" + kLockFile;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        std::fprintf(stderr, "kqzsystem: the lock %s cannot be taken\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc == 2 ? argv[1] : "";
    if (command != "start" && command != "stop" && command != "status") {
        std::fprintf(stderr, "usage: kqzsystem start|stop|status  (the root that KQZROOT names)\n");
        return kExitUsage;
    }
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root) {
        std::fprintf(stderr, "kqzsystem: KQZROOT names no root\n");
        return kExitUsage;
    }
    g_root = root;
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
    // The processes of the root are known by this setting, exactly as they got it.
    setenv("KQZROOT", g_root.c_str(), 1);
    std::string why;
    const std::vector<sys::Server> servers = sys::Discover(g_root, &why);
    if (servers.empty()) {
        std::fprintf(stderr, "kqzsystem: %s: %s\n", g_root.c_str(), why.c_str());
        return kExitUsage;
    }
    // The servers' own waits must not be cut short by a terminal's signals to this one.
    signal(SIGPIPE, SIG_IGN);
    // One start or stop at a time: two starts at once would each start what
    // the other has not yet brought up.
    if (command != "status" && !LockRoot())
        return kExitFailed;
    if (command == "start")
        return Start(servers);
    if (command == "stop")
        return Stop(servers);
    return Status(servers);
}
