/*
 * What the tests of the tool's programs share: a root of their own with
 * drive C, and running a program as a process with its output read.
 */
#ifndef KQZ_TOOLTEST_H
#define KQZ_TOOLTEST_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kqz::tooltest {

struct Ran {
    int status = -1; // the exit code, -1 when it did not end by itself
    std::string out; // standard output
};

// Runs program with args, standard output read to its end.
inline Ran RunProgram(const std::string &program, const std::vector<std::string> &args)
{
    Ran r;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (spawned != 0) {
        close(pipefd[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string Slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A root of the test's own under /tmp, named by KQZROOT, with drive C's
// folder DRIVES/C and its ZYR folder.
class ToolRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqztoolXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        drive_ = root_ / "DRIVES" / "C";
        std::filesystem::create_directories(drive_ / "ZYR");
        setenv("KQZROOT", root_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_, drive_;
};

} // namespace kqz::tooltest

#endif
