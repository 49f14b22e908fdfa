/*
 * Runs the mail server script as a child process and learns its port through a file. Start makes a
 * temporary folder, spawns the script with the port file's path and polls until a port can be read
 * or the child ends. Stop ends the child and removes the folder; Start calls it first, so an
 * object holds at most one server.
 */
#include "smtpd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kqz::test {

int Smtpd::Start(const Options &options)
{
    Stop();
    char tmpl[] = "/tmp/kqzsmtpd.XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "no folder for the port file";
        return 0;
    }
    dir_ = tmpl;
    const std::string portFile = dir_ + "/port";
    std::vector<std::string> args = {KQZ_SMTPD_SCRIPT, "--maildirs", options.maildirs, "--port-file", portFile};
    if (!options.users.empty()) {
        std::string list;
        for (const auto &u : options.users)
            list += (list.empty() ? "" : ",") + u;
        args.insert(args.end(), {"--users", list});
    }
    if (!options.account.empty())
        args.insert(args.end(), {"--account", options.account});
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The password reaches the server through its environment, never its command line.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::string_view(*e).rfind("KQZSMTPD_PASSWORD=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("KQZSMTPD_PASSWORD=" + options.password);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, KQZ_SMTPD_SCRIPT, nullptr, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
        error_ = "kqzsmtpd did not start";
        return 0;
    }
    // Waits for the port file (written whole, then renamed) or the server's end.
    for (int waited = 0; waited < 30000; waited += 20) {
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0)
            return port_ = port;
        int status = 0;
        // A match also reaps the child, so pid_ is cleared to keep Stop from signalling an id the
        // system may reuse.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "kqzsmtpd ended before it listened";
            return 0;
        }
        poll(nullptr, 0, 20);
    }
    error_ = "kqzsmtpd did not listen";
    Stop();
    return 0;
}

void Smtpd::Stop()
{
    // Without this check, a pid_ of -1 would make kill signal every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    port_ = 0;
    if (!dir_.empty()) {
        // rmdir removes only an empty folder, so the port file goes first.
        std::remove((dir_ + "/port").c_str());
        rmdir(dir_.c_str());
        dir_.clear();
    }
}

} // namespace kqz::test
