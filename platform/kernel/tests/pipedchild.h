// A program run by a test or a benchmark that writes lines to its standard
// input and reads its standard output line by line. The destructor kills a
// child still running, so a failed step never leaves it behind.
#ifndef KQZ_PIPEDCHILD_H
#define KQZ_PIPEDCHILD_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// In a forked child: becomes the program argv[0] (a path) with these arguments.
[[noreturn]] inline void ExecArgs(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

class PipedChild {
public:
    PipedChild() = default;
    PipedChild(const PipedChild &) = delete;
    PipedChild &operator=(const PipedChild &) = delete;
    // Runs the program argv[0] (a path) with these arguments.
    bool Start(const std::vector<std::string> &args)
    {
        int in[2], out[2];
        if (pipe(in) != 0)
            return false;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            ExecArgs(args);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
        return pid_ > 0 && from_;
    }
    void Say(const std::string &line) { (void)!write(to_, (line + "\n").data(), line.size() + 1); }
    // The next line that starts with the prefix; empty at the end of the output.
    std::string Next(const std::string &prefix = {})
    {
        char buf[512];
        while (from_ && std::fgets(buf, sizeof buf, from_)) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        return {};
    }
    pid_t Pid() const { return pid_; }
    // Ends its input and waits for it: its wait status.
    int Wait()
    {
        CloseInput();
        int status = 0;
        if (pid_ > 0)
            waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    ~PipedChild()
    {
        CloseInput();
        if (from_)
            fclose(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    void CloseInput()
    {
        if (to_ >= 0)
            close(to_);
        to_ = -1;
    }
    pid_t pid_ = -1;
    int to_ = -1;
    FILE *from_ = nullptr;
};

#endif
