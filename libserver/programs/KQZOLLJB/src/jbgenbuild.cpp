// The build of one generated module: compile, link and bind, each step a
// child process started with an argument vector (never a shell) in the module
// folder, with a reduced environment and a time limit, its output kept in
// NAME.LOG. Binding prepares the module's statements on the jobber's own
// database connection, the one the module will run on.
#include "kqzlljbgen.h"

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KQZ_DEFAULT_CXX
#define KQZ_DEFAULT_CXX "/usr/bin/c++"
#endif

namespace kqz::lljb {
namespace {

constexpr uint32_t kStepTimeoutMs = 300000;
constexpr const char *kDatabaseLib = "KQZOLLIO.so", *kRuntimeLib = "KQZOCOCL.so", *kHeader = "kqzldbc.h";
// Exit code of a child whose program could not be started.
constexpr int kExecFailed = 127;
// The search path of every step, where the compiler finds its own programs.
constexpr const char *kStepPath = "/usr/local/bin:/usr/bin:/bin";
// How often the end of a step is looked for where it cannot be waited for.
constexpr long long kPollMs = 2;

bool Readable(const std::string &path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

std::vector<std::string> LibDirectories()
{
    std::vector<std::string> dirs;
    const char *lib = std::getenv("LIB");
    if (!lib) {
        dirs.push_back(std::string(KqzRootDir()) + "/DLL");
        return dirs;
    }
    std::string cur;
    for (const char *p = lib;; ++p) {
        if (*p == ':' || *p == ';' || *p == '\0') {
            if (!cur.empty())
                dirs.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
    return dirs;
}

// Whether every path a step names fits what the system takes.
bool PathsFit(const std::vector<std::string> &paths)
{
    for (const std::string &p : paths)
        if (p.size() >= PATH_MAX)
            return false;
    return true;
}

// Waits for a step to end, killing it at its time limit: its wait status. The
// end is taken as it comes (through a process descriptor) rather than looked
// for now and then, since every step of a build waits on it; a system without
// process descriptors is asked in short intervals.
int WaitStep(pid_t pid, uint32_t timeoutMs)
{
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            break;
        }
        if (ended >= 0) {
            pollfd p{ended, POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, kPollMs)));
        }
    }
    if (ended >= 0)
        ::close(ended);
    return status;
}

void AppendFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::app);
    out << in.rdbuf();
}

} // namespace

std::vector<std::string> LinkerChoice(const std::string &searchPath)
{
    for (size_t at = 0; at <= searchPath.size();) {
        const size_t end = std::min(searchPath.find(':', at), searchPath.size());
        const std::string dir = searchPath.substr(at, end - at);
        if (!dir.empty() && ::access((dir + "/ld.gold").c_str(), X_OK) == 0)
            return {"-fuse-ld=gold"};
        at = end + 1;
    }
    return {};
}

int32_t FindBuildPlaces(BuildPlaces &out)
{
    out = BuildPlaces{};
    const char *cxx = std::getenv("KQZCXX");
    out.compiler = cxx && *cxx ? cxx : KQZ_DEFAULT_CXX;
    const std::vector<std::string> dirs = LibDirectories();
    for (const std::string &d : dirs) {
        const std::string include = d + "/../INCLUDE";
        if (Readable(d + "/" + kDatabaseLib) && Readable(include + "/" + kHeader)) {
            out.databaseLib = d;
            out.include = include;
            break;
        }
    }
    if (out.databaseLib.empty())
        return kRcNoDatabaseLib;
    for (const std::string &d : dirs) {
        if (Readable(d + "/" + kRuntimeLib)) {
            out.runtimeLib = d;
            break;
        }
    }
    return out.runtimeLib.empty() ? kRcNoRuntimeLib : 0;
}

int32_t LLsRunCommandSession(LS_SESSION_DATA *, const std::vector<std::string> &argv, const std::string &dir,
                             const std::string &logFile, uint32_t timeoutMs, int32_t *exitCode, bool *started)
{
    *exitCode = 0;
    *started = false;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return kRcRunStart;
    // Everything the child needs is made before the fork: after it only calls
    // that are safe in a child of a threaded process run.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env{std::string("PATH=") + kStepPath, "LC_ALL=C", "LANG=C"};
    if (const char *tmp = std::getenv("TMPDIR"))
        env.push_back(std::string("TMPDIR=") + tmp);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const int log = kqz::OpenInstallationOutput(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0)
        return kRcRunStart;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(log);
        return kRcRunStart;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (::chdir(dir.c_str()) == 0 && devnull >= 0 && ::dup2(devnull, 0) >= 0 && ::dup2(log, 1) >= 0 &&
            ::dup2(log, 2) >= 0)
            ::execve(args[0], args.data(), envp.data());
        const int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(kExecFailed);
    }
    ::close(log);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return kRcRunStart;
    }
    int err = 0;
    const bool notRun = ::read(report[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err);
    ::close(report[0]);
    const int status = WaitStep(pid, timeoutMs);
    if (notRun)
        return kRcRunStart;
    *started = true;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    *exitCode = code;
    return code == 0 ? 0 : kRcRunExit;
}

int32_t LLsCreateDLL(LS_SESSION_DATA *s, int32_t *secondary, const std::string &dir, const std::string &module,
                     BuildStepTimes *times)
{
    *secondary = 0;
    BuildPlaces at;
    if (const int32_t rc = FindBuildPlaces(at))
        return rc;
    const std::string stem = dir + module;
    const std::string source = module + ".cpp", object = module + ".o", shared = module + ".so";
    const std::string log = stem + ".LOG", bindFile = stem + ".BND", messages = stem + ".MSG";
    // A module is glue between its caller and the database layer, whose
    // statements take all of its time, while its server waits for the build:
    // it is compiled without optimisation, which halves the compile. It needs
    // nothing of the C++ library, so only the C library is linked besides the
    // two of ours.
    const std::vector<std::string> compile{at.compiler, "-std=c++17", "-O0", "-pipe", "-fPIC", "-fvisibility=hidden",
                                           "-I",        at.include,   "-c",  source,  "-o",    object};
    const std::vector<std::string> ownLink{at.compiler,
                                           "-shared",
                                           "-nodefaultlibs",
                                           "-o",
                                           shared,
                                           object,
                                           "-L" + at.databaseLib,
                                           "-l:" + std::string(kDatabaseLib),
                                           "-L" + at.runtimeLib,
                                           "-l:" + std::string(kRuntimeLib),
                                           "-lc",
                                           "-Wl,--no-undefined",
                                           "-Wl,-rpath," + at.databaseLib};
    static const std::vector<std::string> linker = LinkerChoice(kStepPath);
    std::vector<std::string> link = ownLink;
    link.insert(link.begin() + 1, linker.begin(), linker.end());
    // Every path a step names must fit: the last step that would not wins.
    int32_t tooLong = 0;
    if (!PathsFit({stem + ".cpp", stem + ".o", at.include, at.compiler}))
        tooLong = kRcCompileLong;
    if (!PathsFit({stem + ".so", at.databaseLib, at.runtimeLib}))
        tooLong = kRcLinkLong;
    if (!PathsFit({bindFile, messages}))
        tooLong = kRcBindLong;
    if (tooLong)
        return tooLong;
    std::error_code ec;
    std::filesystem::remove(log, ec);
    BuildStepTimes spent;
    auto clock = std::chrono::steady_clock::now();
    // The seconds since the last call.
    auto lap = [&clock] {
        const auto now = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(now - clock).count();
        clock = now;
        return t;
    };
    struct Step {
        const std::vector<std::string> *argv;
        int32_t cannotRun, nonzero;
        double *time;
    };
    for (const Step &step : {Step{&compile, kRcCompileRun, kRcCompileExit, &spent.compile},
                             Step{&link, kRcLinkRun, kRcLinkExit, &spent.link}}) {
        int32_t exitCode = 0;
        bool started = false;
        int32_t rc = LLsRunCommandSession(s, *step.argv, dir, log, kStepTimeoutMs, &exitCode, &started);
        // A linker of our choice that the compiler cannot drive leaves the link to the compiler's own.
        if (rc == kRcRunExit && step.argv == &link && link != ownLink)
            rc = LLsRunCommandSession(s, ownLink, dir, log, kStepTimeoutMs, &exitCode, &started);
        *step.time = lap();
        if (times)
            *times = spent;
        if (rc == kRcRunExit) {
            *secondary = exitCode;
            return step.nonzero;
        }
        if (rc != 0) {
            *secondary = rc;
            return step.cannotRun;
        }
    }
    // Only the account that runs the server may change the module.
    if (::chmod((stem + ".so").c_str(), 0755) != 0) {
        *secondary = errno;
        return kRcLinkExit;
    }
    const int32_t bound = kqz::sql::Bind(bindFile, messages);
    spent.bind = lap();
    if (times)
        *times = spent;
    AppendFile(messages, log);
    std::filesystem::remove(messages, ec);
    if (bound != 0) {
        *secondary = bound;
        return bound == kqz::sql::kNoConnection ? kRcBindReach : kRcBindStatement;
    }
    for (const char *ext : {".cpp", ".o", ".LOG"})
        std::filesystem::remove(stem + ext, ec);
    return 0;
}

} // namespace kqz::lljb
