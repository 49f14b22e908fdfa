/*
 * Starts the test programs as child processes with their output in log files, and ends them again.
 * StartServer records each server in servers_ by name and pid, waiting for its log to say it runs;
 * StopServer and TearDown work from that list. A pid of 0 there means the process has ended and
 * been reaped, so it must not be signalled or waited for again.
 */
#include "lm_proc.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const std::string &path, const std::vector<std::string> &args, const std::string &out)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves the child without running the exit handlers
        // or flushing the buffers it copied from the test.
        _exit(127);
    }
    return pid;
}

int RunProgram(const std::string &path, const std::vector<std::string> &args, const std::string &out)
{
    pid_t pid = StartProgram(path, args, out);
    return pid > 0 ? WaitChild(pid) : -1;
}

void LmServerTest::SetUp()
{
    FreshRoot::SetUp();
    setenv("KQZLITESTRETRYMS", "50", 1);
}

void LmServerTest::TearDown()
{
    for (auto &[name, pid] : servers_) {
        // A signal of 0 only asks whether the process exists.
        if (pid > 0 && kill(pid, 0) == 0) {
            EXPECT_EQ(StopServer(name), 0);
        }
    }
    for (auto &[name, pid] : servers_) {
        if (pid <= 0)
            continue;
        // Bounded: a server that did not end is killed.
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            usleep(50000);
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    servers_.clear();
    RunProgram(LM_STOPISO, {}, root + "/LOG/iik.out");
    FreshRoot::TearDown();
}

bool LmServerTest::StartServer(const std::string &name)
{
    std::string log = ServerLog(name);
    // StartProgram appends, so the "running" of an earlier server with this name would otherwise
    // be taken for the new one's.
    std::ofstream(log, std::ios::trunc).close();
    pid_t pid = StartProgram(LM_SERVER, {name}, log);
    if (pid <= 0)
        return false;
    servers_.emplace_back(name, pid);
    // Waits about 10 seconds at most, and gives up early when the process has ended.
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str().find("running") != std::string::npos)
            return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            servers_.back().second = 0;
            return false;
        }
        usleep(25000);
    }
    return false;
}

int LmServerTest::StopServer(const std::string &name)
{
    int rc = RunProgram(LM_STOP, {name}, root + "/LOG/lmlk.out");
    for (auto &[n, pid] : servers_) {
        if (n == name && pid > 0) {
            // The stop program has seen the run mutex released: the process ends now.
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = 0;
                    break;
                }
                usleep(20000);
            }
        }
    }
    return rc;
}
