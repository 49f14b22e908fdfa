// The driver's test program (target.cpp) in a process of its own, started with or
// without the setting that opens its driver endpoint.
#ifndef KQZ_WINDOW_TESTS_TARGET_PROCESS_H
#define KQZ_WINDOW_TESTS_TARGET_PROCESS_H

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kqz/win.h"

extern char **environ;

// The target program, started with or without the setting; its two handles.
class Target {
public:
    explicit Target(bool driven)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, WDRV_SETTING "=", sizeof WDRV_SETTING) != 0)
                env.emplace_back(*e);
        if (driven)
            env.emplace_back(WDRV_SETTING "=1");
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char *argv[] = {const_cast<char *>(KQZWDRV_TARGET), nullptr};
        if (posix_spawn(&pid_, KQZWDRV_TARGET, &fa, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        out_ = fdopen(out[0], "r");
        if (pid_ > 0 && out_)
            ready_ = std::fscanf(out_, "ready %u %u", &dialog, &frame) == 2;
    }
    ~Target()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_)
            fclose(out_);
    }
    bool Ready() const { return ready_; }
    // The exit code once it ended, waiting at most about ms; -1 when it did not end.
    int Ended(int ms)
    {
        for (int waitedMs = 0; waitedMs <= ms; waitedMs += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20 * 1000);
        }
        return -1;
    }
    pid_t Pid() const { return pid_; }
    HWND dialog = 0, frame = 0;

private:
    pid_t pid_ = -1;
    FILE *out_ = nullptr;
    bool ready_ = false, waited_ = false;
};

#endif
