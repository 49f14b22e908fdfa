// What the monitor engine's tests share: the monitor run as a program of its
// own (kqzmntest, which writes a line for everything the engine tells its
// windows), and its world: a fresh root and database of the server MNSRV with
// a fixed-disk volume, the staging area on drive S:, the real mounter,
// destager, purger and migrator, and a stand-in processor (kqzmnproc) in the
// root's BIN under the processor's name.
#ifndef KQZ_MNFIXTURE_H
#define KQZ_MNFIXTURE_H

#include "pipedchild.h"
#include "stagetest.h"

#include "kqzlbco.h"
#include "kqzlbmn.h"
#include "kqzli.h"

#include "kqz/kqzroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mntest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kServer = "MNSRV";
constexpr const char *kFullServer = "NET.MNSRV";
constexpr const char *kConfig = "CFG1";

// The monitor and every line it wrote so far.
class Monitor {
public:
    bool Start(const std::string &config = kConfig, bool verbose = false)
    {
        std::vector<std::string> args{KQZMNTEST_PROGRAM, fullName, shortName, config};
        if (verbose)
            args.push_back("VERBOSE");
        if (!child_.Start(args))
            return false;
        started_ = true;
        reader_ = std::thread([this] {
            for (std::string line; !(line = child_.Next()).empty();) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
        });
        return Wait("monitor pid ");
    }
    // Starts and waits for the start's end: true when the server is up and registered.
    bool StartUp(const std::string &config = kConfig)
    {
        return Start(config) && Wait("init-complete ") && Wait("registered 0");
    }
    ~Monitor() { Stop(); }
    // Closes the server and waits for the program's end.
    void Stop()
    {
        if (stopped_ || !started_)
            return;
        stopped_ = true;
        child_.Say("close");
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!Ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        child_.Say("quit");
        child_.Wait();
        if (reader_.joinable())
            reader_.join();
    }
    void Say(const std::string &line) { child_.Say(line); }
    pid_t Pid() const { return child_.Pid(); }
    bool Ended()
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    size_t Count(const std::string &prefix)
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(
            std::count_if(lines_.begin(), lines_.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Waits until n lines begin with the prefix, at most patience.
    bool Wait(const std::string &prefix, size_t n = 1, std::chrono::seconds patience = 90s)
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            if (Count(prefix) >= n)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no line " << prefix << " (" << n << ")\n" << All();
        return false;
    }
    std::string Line(const std::string &prefix, size_t nth = 0)
    {
        std::lock_guard lock(mutex_);
        for (const std::string &l : lines_)
            if (l.rfind(prefix, 0) == 0 && nth-- == 0)
                return l;
        return {};
    }
    // Every line from the n-th on.
    std::vector<std::string> Lines(size_t from = 0)
    {
        std::lock_guard lock(mutex_);
        return std::vector<std::string>(lines_.begin() + static_cast<long>(std::min(from, lines_.size())),
                                        lines_.end());
    }
    size_t Size()
    {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    std::string All()
    {
        std::string all;
        for (const std::string &l : Lines())
            all += l + "\n";
        return all;
    }

    // The server it runs (MNSRV unless told before the start).
    std::string fullName = kFullServer, shortName = kServer;

private:
    PipedChild child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    bool started_ = false;
    bool stopped_ = false;
};

// The processes whose parent is pid, with their command lines (argv joined by blanks).
inline std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent)
{
    std::vector<std::pair<pid_t, std::string>> out;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || state == 'Z')
            continue;
        std::ifstream cmd(e.path() / "cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        std::replace(args.begin(), args.end(), '\0', ' ');
        while (!args.empty() && args.back() == ' ')
            args.pop_back();
        out.emplace_back(static_cast<pid_t>(std::stol(name)), args);
    }
    return out;
}

// The command line of the monitor's child that runs program (empty when none).
inline std::string ChildLine(pid_t monitor, const std::string &program)
{
    for (const auto &[pid, line] : ChildrenOf(monitor))
        if (line.find("/" + program + " ") != std::string::npos || line.rfind(program + " ", 0) == 0)
            return line;
    return {};
}

// A fresh root and database of MNSRV with three processors, the stand-in
// processor in BIN, windows offscreen and boxes answered unattended.
class MonitorTest : public StageDbTest {
protected:
    explicit MonitorTest(const char *database = kServer) : StageDbTest(database) {}
    void SetUp() override
    {
        StageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Sql("UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = 3"), kqz::sql::kOk);
        // Every storage class is served by a device manager, the remote one too.
        ASSERT_EQ(Sql("INSERT INTO BASE_STGCLSDEV VALUES (6, 1)"), kqz::sql::kOk);
        // A monitor that ended must not end the test when it is told to close.
        std::signal(SIGPIPE, SIG_IGN);
        setenv("KQZLBSWATCHMS", "50", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        setenv("KQZLBMNPAUSE", "0", 1);
        if (standIn)
            fs::create_symlink(KQZMNPROC_PROGRAM, root + "/BIN/KQZOLBPR");
        ASSERT_EQ(LbsIsoConnect("MNTEST", &conn), 0);
    }
    void TearDown() override
    {
        monitor.Stop();
        if (conn)
            LbsIsoDisconnect(conn);
        if (HasFailure()) {
            std::cerr << "monitor:\n" << monitor.All();
            for (const char *file : {"KQZMNPROC.LOG", "DEBUGGED.LOG"})
                std::cerr << file << ":\n" << ReadHost(root + "/" + file);
            if (fs::exists(root + "/LOG"))
                for (const auto &f : fs::directory_iterator(root + "/LOG"))
                    std::cerr << f.path().filename() << ":\n" << ReadHost(f.path().string());
        }
        for (const char *v : {"KQZLBSWATCHMS", "KQZBOXANSWERS", "KQZLBMNPAUSE", "KQZLBMNWAIT", "KQZLBSWAIT", "LBSDEBUG",
                              "KQZDEBUGGER", "KQZLBMNCONSDELAY"})
            unsetenv(v);
        RunProgram("KQZOLIIK");
        StageDbTest::TearDown();
    }

    // Writes the stand-in processors' behaviours ("NAME MODE" lines).
    void ProcessorModes(const std::string &lines) { WriteHost(root + "/KQZMNPROC.MODE", lines); }
    std::string ProcessorLog() { return ReadHost(root + "/KQZMNPROC.LOG"); }
    // The problem reports written so far.
    std::string Problems() { return ReadHost(root + "/LOG/KQZFFLOG.LOG"); }
    // A debugger that records each program it runs in DEBUGGED.LOG and runs it.
    void UseRecordingDebugger()
    {
        const std::string script = root + "/debugger.sh";
        // It is handed the program's name: found as the kernel finds programs.
        WriteHost(script, "#!/bin/sh\necho \"$1\" >> \"" + root + "/DEBUGGED.LOG\"\nprogram=$1\nshift\n" +
                              "for d in \"" + root + "/BIN\" \"" + KqzBuildRootDir() +
                              "/BIN\"; do [ -x \"$d/$program\" ] && exec \"$d/$program\" \"$@\"; done\nexit 127\n");
        fs::permissions(script, fs::perms::owner_all);
        setenv("KQZDEBUGGER", script.c_str(), 1);
    }
    std::string Debugged() { return ReadHost(root + "/DEBUGGED.LOG"); }
    static char ServerActive()
    {
        return static_cast<char>(
            Scalar("SELECT CASE WHEN STA_SERVERACTIVE = 'Y' THEN 89 ELSE 78 END FROM BASE_STAGING"));
    }

    // A client session to the public endpoint: 0 or the isolator's code.
    APIRET Open(ISOSESSION **session, const char *server = kFullServer)
    {
        return IsoInitClient(conn, server, 0, 0, 0, 0, session);
    }
    // Sends one request on a session and returns the answering processor's name.
    std::string Who(ISOSESSION *session)
    {
        void *msg = IsoAllocMsg(session, ISO_MSG_DATA, sizeof(ISOMSGHDR) + 4);
        if (!msg || IsoSend(session, 0, sizeof(ISOMSGHDR) + 4, msg, ISO_SEND_WHOLE) != NO_ERROR)
            return {};
        void *reply = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session, 30000, &reply, &cb, nullptr) != NO_ERROR || !reply)
            return {};
        std::string name(static_cast<const char *>(reply) + sizeof(ISOMSGHDR),
                         strnlen(static_cast<const char *>(reply) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR)));
        (void)IsoFreeMsg(session, reply);
        return name;
    }
    void End(ISOSESSION *session) { (void)IsoEndClient(conn, session); }
    // Sends a control message to the consumer as a process of the family would.
    void OpenConsumer()
    {
        if (!consumer) {
            ASSERT_EQ(IsoInitClient(conn, (std::string(kServer) + "CONS").c_str(), 0, 0, 0, 0, &consumer), 0u);
        }
    }
    void ToConsumer(uint16_t opcode, const char *name, ULONG cb = LBS_CTLMSG_SIZE, uint16_t requests = 0,
                    ULONG busy = 0)
    {
        ASSERT_NO_FATAL_FAILURE(OpenConsumer());
        void *msg = IsoAllocMsg(consumer, ISO_MSG_DATA, cb);
        ASSERT_NE(msg, nullptr);
        if (opcode == LBSOPCODE_DORMANT && cb == LBS_DORMANT_MSG_SIZE) {
            LbsEncodeDormantMsg(msg, name, requests, busy);
        } else if (cb >= LBS_CTLMSG_SIZE) {
            LBS_CTLFIELDS f{};
            f.usOpcode = opcode;
            std::snprintf(f.szName, sizeof f.szName, "%s", name);
            LbsEncodeCtlMsg(msg, &f);
        }
        ASSERT_EQ(IsoSend(consumer, 0, cb, msg, ISO_SEND_WHOLE), 0u);
    }

    bool standIn = true; // the stand-in plays the processor program
    Monitor monitor;
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *consumer = nullptr;
};

} // namespace mntest

#endif
