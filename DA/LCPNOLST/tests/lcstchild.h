// A second process for the element store's tests (lcst_child): a line of
// command to it, a line of answer back.
#ifndef KQZ_LCSTCHILD_H
#define KQZ_LCSTCHILD_H

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kqz::lcsttest {

// A running lcst_child with a line to it and a line back.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char *> argv{const_cast<char *>(LCST_CHILD)};
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(LCST_CHILD, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    ~Child()
    {
        if (to_ >= 0)
            close(to_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_)
            fclose(from_);
    }
    pid_t Pid() const { return pid_; }
    // The child's next answer.
    std::string Line()
    {
        char buf[512];
        if (!fgets(buf, sizeof buf, from_))
            return "<eof>";
        std::string s(buf);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    std::string Ask(const std::string &cmd) { return Send(cmd) ? Line() : "<closed>"; }
    // Sends a command without waiting for its answer.
    bool Send(const std::string &cmd)
    {
        std::string line = cmd + "\n";
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // Whether an answer arrives within ms milliseconds (it stays to be read).
    bool Answers(int ms)
    {
        pollfd p{fileno(from_), POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    // Ends without a word to the store, as a crash does.
    int Kill()
    {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    int Wait()
    {
        close(to_);
        to_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE *from_ = nullptr;
};

} // namespace kqz::lcsttest

#endif
