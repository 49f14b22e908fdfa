/*
 * kqzkt_child: the program the kernel tests start. argv[1] names its role:
 *
 *   echo FILE ARGS...      writes each argument, ended by a zero byte, to FILE
 *   env FILE NAMES...      writes the value of each variable (or "(unset)") so
 *   exit N                 returns N from main
 *   callexit N             calls exit(N)
 *   rawexit N              calls _exit(N), past the layer's exit handling
 *   exitprogram N S        ends through KqzExitProgram(N, S) (numbers in C's forms)
 *   forkexit N M           forks a copy that calls exit(M), waits for it, returns N
 *   signal N               ends by signal N, with its default action
 *   sleep MS               sleeps, then ends with 0
 *   print TEXT             writes TEXT to stdout and TEXT-err to stderr, and
 *                          "stdin-eof" to stdout when stdin is empty
 *   session FILE           writes "leader" to FILE when it leads its own session
 *   exitlist FILE READY    registers two exit routines that append
 *                          "<name>:<reason>" to FILE, creates READY, waits to be killed
 *   exitorder FILE         registers routines of orders 0x30, 0x10, 0x20 and one it
 *                          removes again; routine 2 calls exit(7); returns 0
 *   ignoreterm READY       ignores SIGTERM, creates READY, sleeps
 *   tree FILE              starts a copy of itself that sleeps, writes its
 *                          pid to FILE, sleeps
 *   count N                adds N to the work counters' commit count
 */
#include "kqz/counters.h"
#include "kqz/dos.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_marker;

void Append(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

void Touch(const std::string &path)
{
    Append(path, "");
}

void Record(const char *name, ULONG reason)
{
    Append(g_marker, std::string(name) + ":" + std::to_string(reason) + "\n");
}

void RoutineA(ULONG reason)
{
    Record("a", reason);
    DosExitList(EXLST_EXIT, nullptr);
}
void RoutineB(ULONG reason)
{
    Record("b", reason);
    DosExitList(EXLST_EXIT, nullptr);
}
void Order1(ULONG reason)
{
    Record("1", reason);
    DosExitList(EXLST_EXIT, nullptr);
}
void Order2(ULONG reason)
{
    Record("2", reason);
    std::exit(7);
}
void Order3(ULONG reason)
{
    Record("3", reason);
    DosExitList(EXLST_EXIT, nullptr);
}
void Removed(ULONG reason)
{
    Record("removed", reason);
}

int Fail(const char *why)
{
    std::fprintf(stderr, "kqzkt_child: %s\n", why);
    return 100;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Fail("no role");
    const std::string role = argv[1];
    if (role == "echo" && argc >= 3) {
        std::string out;
        for (int i = 3; i < argc; ++i) {
            out += argv[i];
            out.push_back('\0');
        }
        Append(argv[2], out);
        return 0;
    }
    if (role == "env" && argc >= 3) {
        std::string out;
        for (int i = 3; i < argc; ++i) {
            const char *v = std::getenv(argv[i]);
            out += v ? v : "(unset)";
            out.push_back('\0');
        }
        Append(argv[2], out);
        return 0;
    }
    if (role == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (role == "callexit" && argc == 3)
        std::exit(std::atoi(argv[2]));
    if (role == "exitprogram" && argc == 4)
        KqzExitProgram(static_cast<int32_t>(std::strtol(argv[2], nullptr, 0)),
                       static_cast<int32_t>(std::strtol(argv[3], nullptr, 0)));
    if (role == "rawexit" && argc == 3)
        _exit(std::atoi(argv[2]));
    if (role == "forkexit" && argc == 4) {
        pid_t copy = fork();
        if (copy == 0)
            std::exit(std::atoi(argv[3]));
        int status = 0;
        if (copy < 0 || waitpid(copy, &status, 0) != copy)
            return Fail("fork");
        return std::atoi(argv[2]);
    }
    if (role == "signal" && argc == 3) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        int sig = std::atoi(argv[2]);
        std::signal(sig, SIG_DFL);
        raise(sig);
        return Fail("still alive after the signal");
    }
    if (role == "sleep" && argc == 3) {
        DosSleep(static_cast<ULONG>(std::atoi(argv[2])));
        return 0;
    }
    if (role == "print" && argc == 3) {
        std::printf("%s\n", argv[2]);
        std::fprintf(stderr, "%s-err\n", argv[2]);
        char c;
        if (read(0, &c, 1) == 0)
            std::printf("stdin-eof\n");
        return 0;
    }
    if (role == "session" && argc == 3) {
        Append(argv[2], getsid(0) == getpid() ? "leader" : "member");
        return 0;
    }
    if (role == "exitlist" && argc == 4) {
        g_marker = argv[2];
        if (DosExitList(EXLST_ADD | 0x0200, RoutineB) || DosExitList(EXLST_ADD | 0x0100, RoutineA))
            return Fail("DosExitList");
        Touch(argv[3]);
        DosSleep(60000);
        return 0;
    }
    if (role == "exitorder" && argc == 3) {
        g_marker = argv[2];
        if (DosExitList(EXLST_ADD | 0x3000, Order3) || DosExitList(EXLST_ADD | 0x1000, Order1) ||
            DosExitList(EXLST_ADD | 0x1500, Removed) || DosExitList(EXLST_ADD | 0x2000, Order2) ||
            DosExitList(EXLST_REMOVE, Removed))
            return Fail("DosExitList");
        if (DosExitList(EXLST_EXIT, nullptr) == NO_ERROR)
            return Fail("EXLST_EXIT outside an exit routine");
        return 0;
    }
    if (role == "ignoreterm" && argc == 3) {
        std::signal(SIGTERM, SIG_IGN);
        Touch(argv[2]);
        DosSleep(60000);
        return 0;
    }
    if (role == "tree" && argc == 3) {
        const char *const args[] = {"sleep", "60000", nullptr};
        RESULTCODES res{};
        char failed[64];
        if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, args, nullptr, &res, "/proc/self/exe"))
            return Fail("DosExecPgm");
        Append(argv[2], std::to_string(res.codeTerminate));
        DosSleep(60000);
        return 0;
    }
    if (role == "count" && argc == 3) {
        kqz::counters::Add(kqz::counters::Counter::kCommits, std::strtoull(argv[2], nullptr, 10));
        return 0;
    }
    return Fail("unknown role");
}
