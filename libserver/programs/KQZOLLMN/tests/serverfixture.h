// The library server's main program as a process of its own under a fresh
// root, with its real children and jobber, over a fresh library database on
// each backend: the fixture that starts, watches and stops it, shared by the
// tests of the program itself and of what its family builds.
#ifndef KQZ_LLMN_SERVERFIXTURE_H
#define KQZ_LLMN_SERVERFIXTURE_H

#include "chkit.h"
#include "orderstest.h"
#include "sqltest.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzllcm.h"
#include "kqzllls.h"
#include "kqzllsec.h"
#include "kqzsem.h"
#include "kqzllmn.h"
#include "llmncons.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kqz::servertest {

namespace chkit = kqz::chkit;
using namespace kqz::sql;
using chkit::ClientProcess;
namespace orderstest = kqz::orderstest;
using orderstest::kAdminPw;
using orderstest::kPublicPw;

constexpr const char *kServer = "LIBSRV1";

using Clock = std::chrono::steady_clock;

// How long a lost process's replacement may take, in seconds: the keeper waits
// after a failure soon after a start, and a busy machine slows the start; a
// bound on a wait for it, never a delay.
constexpr int kReplaceWait = 60;

// A process of the machine: its parent and its command name.
struct Proc {
    pid_t pid;
    pid_t ppid;
    std::string comm;
    std::string args;
};

// A file of /proc, read with the system's calls: a process that ends while it
// is read gives what was read (the streams throw there).
inline std::string ReadProc(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

inline std::vector<Proc> Processes()
{
    std::vector<Proc> out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string line = ReadProc("/proc/" + std::string(e->d_name) + "/stat");
        if (line.empty())
            continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (state == 'Z')
            continue;
        std::string args = ReadProc("/proc/" + std::string(e->d_name) + "/cmdline");
        std::replace(args.begin(), args.end(), '\0', ' ');
        out.push_back({pid, ppid, line.substr(open + 1, close - open - 1), args});
    }
    closedir(d);
    return out;
}

// A processor's name: the last word of its command line.
inline std::string LastWord(std::string a)
{
    while (!a.empty() && a.back() == ' ')
        a.pop_back();
    return a.substr(a.rfind(' ') + 1);
}

// The children of a process with a command name, by their last argument
// (a processor's name), or the one argument list for the jobber.
inline std::map<std::string, pid_t> ChildrenOf(pid_t parent, const std::string &comm)
{
    std::map<std::string, pid_t> out;
    for (const Proc &p : Processes())
        if (p.ppid == parent && p.comm == comm)
            out[LastWord(p.args)] = p.pid;
    return out;
}

// The processor name a child of the given command was started with (the
// last word of its command line); empty when no such process runs.
inline std::string ProcessorNameOf(pid_t pid, const std::string &comm)
{
    for (const Proc &p : Processes())
        if (p.pid == pid && p.comm == comm)
            return LastWord(p.args);
    return {};
}

inline bool Alive(pid_t pid)
{
    return DosProcessState(static_cast<PID>(pid)) != PROCSTATE_DEAD;
}

// The state letters of a process's threads (/proc/<pid>/task/*/stat): empty
// when it ended.
inline std::string ThreadStates(pid_t pid)
{
    std::string states;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (!d)
        return states;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string line = ReadProc(tasks + "/" + e->d_name + "/stat");
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size())
            states += line[close + 2];
    }
    closedir(d);
    return states;
}

// The end of a log, to show what a server was doing when a test failed.
inline std::string LogTail(const std::string &path, size_t chars = 6000)
{
    const std::string all = ReadHost(path);
    return all.size() > chars ? all.substr(all.size() - chars) : all;
}

// Waits until a process sent SIGSTOP stands still, every thread of it (the
// stop is delivered after kill() returns): false when it ended instead.
inline bool AwaitStopped(pid_t pid)
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        const std::string states = ThreadStates(pid);
        if (states.empty() || states.find_first_of("ZX") != std::string::npos)
            return false;
        if (states.find_first_not_of("Tt") == std::string::npos)
            return true;
        std::this_thread::yield();
    }
    return false;
}

template <typename Pred>
inline bool WaitFor(Pred pred, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

// A monitor of the server as a watcher registers one on <server>CONS: the
// events the consumer forwards, read by a thread of its own.
class Watcher {
public:
    Watcher() = default;
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    ~Watcher()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        if (session_)
            (void)IsoEndClient(conn_, session_);
        if (server_)
            (void)IsoEndServer(conn_, server_);
        if (conn_)
            (void)IsoDisconnect(conn_);
    }
    // Registers the monitor "<workstation>.WATCH": whether the consumer took it.
    bool Register()
    {
        namespace m = kqz::llmn;
        char ws[ISO_WSID_LEN] = {};
        if (IsoConnect("SRVWATCH", &conn_) != NO_ERROR || IsoGetWorkStationID(conn_, ws) != NO_ERROR)
            return false;
        const std::string name = std::string(ws) + ".WATCH";
        if (IsoInitServer(conn_, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server_) != NO_ERROR)
            return false;
        reader_ = std::thread([this] { Read(); });
        std::string cons = m::ConsumerName(kServer);
        if (IsoInitClient2(conn_, cons.data(), nullptr, ISO_EP_QUEUE, 0, 0, &session_, ISO_PRIORITY_NONE, 10000) !=
            NO_ERROR)
            return false;
        auto *msg = IsoAllocMsg(session_, LLS_MSG_APPL, m::kRegistrationSize);
        if (!msg)
            return false;
        m::Registration r;
        r.code = m::kNtcRegister;
        r.monitor = name;
        r.netType = 'Q';
        m::EncodeRegistration(msg, r);
        if (IsoSend(session_, 0, m::kRegistrationSize, msg, ISO_SEND_WHOLE) != NO_ERROR)
            return false;
        void *reply = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session_, 20000, &reply, &cb, nullptr) != NO_ERROR || !reply)
            return false;
        m::Registration answer;
        const bool ok = m::DecodeRegistration(reply, cb, answer) && answer.code == m::kNtcRegistered;
        (void)IsoFreeMsg(session_, reply);
        return ok;
    }
    // Waits for an event of the code, dropping the others on the way; its value
    // to *value, the whole event to *event. False when none came in time.
    bool Await(uint16_t code, int seconds, uint32_t *value = nullptr, kqz::llmn::MonitorEvent *event = nullptr)
    {
        std::unique_lock lk(mu_);
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            while (!got_.empty()) {
                const kqz::llmn::MonitorEvent e = got_.front();
                got_.pop_front();
                if (e.code == code) {
                    if (value)
                        *value = e.value;
                    if (event)
                        *event = e;
                    return true;
                }
            }
            if (cv_.wait_until(lk, until) == std::cv_status::timeout && got_.empty())
                return false;
        }
    }
    // Waits until events of the code came, at least one and as many as of
    // the other one, since the registration; false when they did not in time.
    bool AwaitAsMany(uint16_t code, uint16_t other, int seconds)
    {
        std::unique_lock lk(mu_);
        return cv_.wait_until(lk, Clock::now() + std::chrono::seconds(seconds),
                              [&] { return tally_[code] > 0 && tally_[code] >= tally_[other]; });
    }
    // Drops the events not awaited yet: the last of them of the code, if any.
    std::optional<kqz::llmn::MonitorEvent> Drop(uint16_t code)
    {
        std::lock_guard lk(mu_);
        std::optional<kqz::llmn::MonitorEvent> last;
        for (const kqz::llmn::MonitorEvent &e : got_)
            if (e.code == code)
                last = e;
        got_.clear();
        return last;
    }
    // How many events of the code came since the registration.
    int Tally(uint16_t code)
    {
        std::lock_guard lk(mu_);
        return tally_[code];
    }

private:
    void Read()
    {
        while (!stop_) {
            void *msg = nullptr;
            ULONG cb = 0;
            if (IsoReceive(server_, 100, &msg, &cb, nullptr) != NO_ERROR || !msg)
                continue;
            kqz::llmn::MonitorEvent e;
            const bool ok = kqz::llmn::DecodeMonitorEvent(msg, cb, e);
            (void)IsoFreeMsg(server_, msg);
            if (ok) {
                std::lock_guard lk(mu_);
                ++tally_[e.code];
                got_.push_back(e);
                cv_.notify_all();
            }
        }
    }
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *server_ = nullptr;
    ISOSESSION *session_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<kqz::llmn::MonitorEvent> got_;
    std::map<uint16_t, int> tally_;
};

// A number the database answers (a count): -1 when it answers none.
inline int64_t Number(const std::string &text)
{
    // A statement text must outlive its statement.
    static std::deque<std::string> texts;
    texts.push_back(text);
    StatementText st(texts.back().c_str());
    Query q(st);
    int64_t n = -1;
    if (q.SelectOne() != kOk || q.GetInt64(0, n) != kOk)
        n = -1;
    return n;
}

class Server : public chkit::ServerTest {
protected:
    Server() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
    }
    void TearDown() override
    {
        for (pid_t pid : mains_)
            if (Alive(pid)) {
                kill(pid, SIGKILL);
                (void)Wait(pid, 10);
            }
        // Children of a killed main program end by themselves; a test that
        // failed may leave some: they go too.
        for (const Proc &p : Processes())
            if ((p.comm == "KQZOLLCH" || p.comm == "KQZOLLJB") &&
                p.args.find(std::string(" ") + kServer) != std::string::npos && known_.count(p.pid))
                kill(p.pid, SIGKILL);
        for (const char *setting : {"KQZSESSIONWAIT", "KQZHANDSHAKEWAIT", "KQZSTARTREFUSING", "KQZPOOLCHECK",
                                    "KQZLOGONTIMEOUT", "KQZTABLEWAIT"})
            unsetenv(setting);
        ServerTest::TearDown();
    }

    // Starts KQZOLLMN with the arguments; its standard error goes to err_.
    pid_t Run(const std::vector<std::string> &args, bool withRoot = true)
    {
        char path[1024];
        EXPECT_EQ(KqzFindRootFile("BIN", "KQZOLLMN", path, sizeof path), 0u);
        err_ = root + "/LOG/KQZOLLMN." + std::to_string(mains_.size()) + ".err";
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 2);
                dup2(fd, 1);
            }
            if (!withRoot)
                unsetenv("KQZROOT");
            std::vector<char *> argv{path};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(path, argv.data());
            _exit(127);
        }
        mains_.push_back(pid);
        return pid;
    }
    // The exit code of the main program (its full code comes from the kernel
    // layer only for its own starts: here the low 8 bits and the box it wrote).
    static int Wait(pid_t pid, int seconds)
    {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (Clock::now() < until) {
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string Err() const { return ReadHost(err_); }

    // Waits until the server takes sessions and n processors are children of
    // the main program.
    void WaitUp(pid_t main, size_t n)
    {
        ASSERT_TRUE(WaitFor([&] { return ChildrenOf(main, "KQZOLLCH").size() == n; }, 90))
            << ChildrenOf(main, "KQZOLLCH").size() << " processors\n"
            << Err();
        ASSERT_TRUE(WaitFor(
            [&] {
                ClientProcess c;
                return c.Open(kServer) == 0 && c.Close() == 0;
            },
            60))
            << Err();
        for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
            known_.insert(pid);
        for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLJB"))
            known_.insert(pid);
    }
    // Stops the server as an operator's SIGTERM does: its exit code.
    int Stop(pid_t main)
    {
        kill(main, SIGTERM);
        return Wait(main, 120);
    }
    // The control row's number of processors.
    void SetProcessors(int n)
    {
        ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET PROCESSMAX = " + std::to_string(n)), kOk);
        ASSERT_EQ(Commit(), kOk);
    }
    // A client that logs the administrator on, changes the password in its unit
    // of work and does not commit it.
    void LogOnChanging(ClientProcess &c)
    {
        ASSERT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", "secret2")});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].rc, 0);
    }
    // A logon with the given password and its commit: the connect's return code.
    int32_t LogOn(const char *password)
    {
        ClientProcess c;
        if (c.Open(kServer) != 0)
            return -1;
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", password, "W1"), chkit::EndTransactionOrder('1')});
        (void)c.Close();
        return r.empty() ? -2 : r[0].rc;
    }

    std::vector<pid_t> mains_;
    std::set<pid_t> known_;
    std::string err_;
};

} // namespace kqz::servertest

#endif
