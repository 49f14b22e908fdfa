/*
 * Gives each kernel-layer test a temporary root of its own, and helpers to run processes, find a
 * free port and handle host files. The environment variable KQZROOT ties them together: it is set
 * before a test starts anything, and forked children inherit it. A child of ForkChild or
 * ForkAsStranger is collected with WaitChild, which uses waitpid; a program from
 * StartLoggedProgram is collected with WaitLoggedProgram, which uses DosWaitChild.
 */
#include "fixture.h"

#include "kqz/rootns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Returns an empty string when the folder cannot be made; KQZROOT is then left as it was.
std::string MakeFreshRoot()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kqzroot-XXXXXX";
    char *dir = mkdtemp(tmpl);
    if (!dir)
        return {};
    std::string root = dir;
    for (const char *sub : {"BIN", "DLL", "LOG"})
        std::filesystem::create_directories(root + "/" + sub);
    setenv("KQZROOT", root.c_str(), 1);
    return root;
}

void RemoveRoot(const std::string &root)
{
    if (root.empty())
        return;
    // KqzRemoveRootNamespace takes no argument, so KQZROOT is pointed at this root again in case
    // the test changed it.
    setenv("KQZROOT", root.c_str(), 1);
    KqzRemoveRootNamespace();
    // With an error code remove_all does not throw for a file it cannot remove, so teardown goes
    // on.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void FreshRoot::SetUp()
{
    root = MakeFreshRoot();
    ASSERT_FALSE(root.empty());
    // The test uses the root for its whole run, as a program of the
    // installation does: what its children leave behind stays until it ends.
    kqz::ns::ShmDir();
}

void FreshRoot::TearDown()
{
    RemoveRoot(root);
}

// The child leaves by _exit, which runs no exit handlers and does not flush the stdio buffers
// copied from the parent. An exception ends it with 99. The parent gets -1 when the fork failed.
pid_t ForkChild(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = fn();
        } catch (...) {
            rc = 99;
        }
        _exit(rc);
    }
    return pid;
}

pid_t ForkAsStranger(const std::function<int()> &fn)
{
    return ForkChild([&] {
        // The groups go first and the user last: once the user is no longer root, the process may
        // not change its groups.
        if (setgroups(0, nullptr) != 0 || setresgid(kStrangerUid, kStrangerUid, kStrangerUid) != 0 ||
            setresuid(kStrangerUid, kStrangerUid, kStrangerUid) != 0)
            return 90;
        return fn();
    });
}

// A child killed by SIGKILL (9) gives 137. -1 means the wait itself failed.
int WaitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

namespace {

// Tries the port by binding it and lets it go at once, so the answer holds only for that moment.
bool Bindable(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

} // namespace

uint16_t FreeTcpPort()
{
    // A port of the range the kernel hands out to outgoing connections can
    // be taken by any test's connect between this choice and the bind of the
    // program that is to listen at it (seen in loaded runs); below that range
    // the kernel gives nobody a port unasked, so a random pick there is taken
    // only by another test picking the same one.
    constexpr unsigned kLowest = 10000, kTries = 200;
    // These values stand when the file cannot be read.
    unsigned first = 32768, last = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
    // Also keeps the subtraction below from reaching zero or wrapping. With first at 32768 the
    // picks run from 10000 to 32767.
    if (first > kLowest + kTries) {
        // The process id in the seed helps tests running side by side to draw different ports.
        static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
        for (unsigned k = 0; k < kTries; ++k) {
            const auto port = static_cast<uint16_t>(kLowest + pick() % (first - kLowest));
            if (Bindable(port))
                return port;
        }
    }
    // The fallback binds port 0, for which the kernel picks a free port, and reads the number
    // back. 0 is returned when that fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

int RunProgram(const char *name)
{
    const char *argv[] = {nullptr};
    RESULTCODES res{};
    char obj[256];
    if (DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, name) != NO_ERROR)
        return -1;
    return static_cast<int>(res.codeResult);
}

pid_t StartLoggedProgram(const char *program, const std::vector<std::string> &args, const std::string &log)
{
    // Text still buffered here would otherwise be flushed into the log while descriptors 1 and 2
    // point at it.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The copies made by dup2 do not carry O_CLOEXEC, so the started program keeps them as its
        // output.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    char failed[256] = {};
    RESULTCODES res{};
    // EXEC_ASYNCRESULT returns at once, with the process id in codeTerminate, and keeps the result
    // for DosWaitChild.
    const APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &res, program);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return fd >= 0 && rc == NO_ERROR ? static_cast<pid_t>(res.codeTerminate) : -1;
}

int WaitLoggedProgram(pid_t pid)
{
    RESULTCODES res{};
    PID got = 0;
    // A -1 from a failed start is passed on as -1 without waiting.
    if (pid <= 0 || DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, static_cast<PID>(pid)) != NO_ERROR)
        return -1;
    return res.codeTerminate == TC_EXIT ? static_cast<int>(res.codeResult) : -1;
}

std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHost(const std::string &path, const std::string &data)
{
    // Replaces the contents of an existing file in place, so handles open on it see the new text.
    std::ofstream(path, std::ios::binary) << data;
}
