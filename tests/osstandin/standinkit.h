// The stand-ins of an object server and of the request daemon's object
// endpoint as a test runs them: started as processes on the test's isolator,
// each keeping its files in a folder of the test's root, and ended with the
// test. What the object server was sent is read back from its log, and what
// it shall answer next is written to its plan (osstandin.cpp).
#ifndef KQZ_STANDINKIT_H
#define KQZ_STANDINKIT_H

#include "kqz/dos.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kqz::standin {

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StandIns {
public:
    StandIns() = default;
    ~StandIns() { Stop(); }
    StandIns(const StandIns &) = delete;
    StandIns &operator=(const StandIns &) = delete;

    // Starts both under root/<server name> and root/daemon; false when one did not register in time.
    bool Start(const std::string &root, const char *osProgram, const char *daemonProgram, const char *serverName)
    {
        osDir = root + "/" + serverName;
        daemonDir = root + "/daemon";
        std::filesystem::create_directories(osDir);
        std::filesystem::create_directories(daemonDir);
        pids_.push_back(Spawn({osProgram, "KQZ.STANDIN.OS", serverName, osDir}));
        pids_.push_back(Spawn({daemonProgram, "KQZ.STANDIN.DAEMON", daemonDir}));
        for (int i = 0; i < 800 && !Ready(); ++i)
            DosSleep(25);
        return Ready();
    }
    // Another object server, keeping its objects in root/<name>, as a move's target finds them.
    bool StartServer(const std::string &root, const char *osProgram, const std::string &name)
    {
        const std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir + "/objects");
        pids_.push_back(Spawn({osProgram, "KQZ.STANDIN." + name, name, dir}));
        for (int i = 0; i < 800 && !std::filesystem::exists(dir + "/os-ready"); ++i)
            DosSleep(25);
        return std::filesystem::exists(dir + "/os-ready");
    }
    void Stop()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            int status = 0;
            (void)waitpid(pid, &status, 0);
        }
        pids_.clear();
    }
    // The part the daemon holds under a key, as a client's daemon would have it.
    void Give(const std::string &key, const std::string &bytes) const
    {
        std::ofstream(daemonDir + "/" + key, std::ios::binary) << bytes;
    }
    // What the daemon was sent under a key.
    std::string Received(const std::string &key) const { return ReadWhole(daemonDir + "/" + key); }
    // The object the server keeps under a name (committed or not).
    std::string Object(const std::string &name) const { return ReadWhole(osDir + "/objects/" + name); }
    bool HasObject(const std::string &name) const { return std::filesystem::exists(osDir + "/objects/" + name); }
    // The orders the object server was sent (of one code, or all).
    std::vector<std::string> Orders(const std::string &code = {}) const
    {
        std::vector<std::string> out;
        std::ifstream in(osDir + "/orders.log");
        for (std::string line; std::getline(in, line);)
            if (code.empty() || line.rfind(code + " ", 0) == 0)
                out.push_back(line);
        return out;
    }
    void ForgetOrders() const { std::filesystem::remove(osDir + "/orders.log"); }
    // How the object server answers its next orders.
    void Plan(const std::vector<std::string> &lines) const
    {
        std::ofstream out(osDir + "/plan", std::ios::app);
        for (const auto &l : lines)
            out << l << "\n";
    }
    // Both logs, for a failing test's output.
    std::string Logs() const
    {
        return "object server:\n" + ReadWhole(osDir + "/orders.log") + "daemon:\n" +
               ReadWhole(daemonDir + "/daemon.log");
    }

    std::string osDir, daemonDir;

private:
    bool Ready() const
    {
        return std::filesystem::exists(osDir + "/os-ready") && std::filesystem::exists(daemonDir + "/daemon-ready");
    }
    static pid_t Spawn(const std::vector<std::string> &args)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    std::vector<pid_t> pids_;
};

} // namespace kqz::standin

#endif
