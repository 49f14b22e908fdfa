// What the family tests share: the test driver kqzmntdriver as they steer it
// (it plays the monitor for the mounter, the destager, the purger and the
// migrator, and every line it writes - start answers, the consumer's reports,
// the window's commands, answers and stops - is kept in order for the test to
// wait on), and their world: a fresh root of the server FAMSRV whose parts
// are stored into staging and catalogued by the test process as a processor
// stores them.
#ifndef KQZ_FAMILYTEST_H
#define KQZ_FAMILYTEST_H

#include "pipedchild.h"
#include "stagetest.h"

#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// The driver and every line it wrote so far.
class Driver {
public:
    explicit Driver(std::string server) : server_(std::move(server)) {}
    bool Start()
    {
        if (!child_.Start({KQZMNTDRIVER_PROGRAM, server_.c_str(), "USER", "1", "CFG1"}))
            return false;
        reader_ = std::thread([this] {
            for (std::string line; !(line = child_.Next()).empty();) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
        });
        return Wait("started 0 ");
    }
    // Starts the driver and has it start the destager, as most cases begin.
    bool StartWithDestager()
    {
        if (!Start())
            return false;
        Say("start destager");
        return Wait("started DESTAGER 0 ");
    }
    // Starts the purger; started: how many purger starts the driver has seen then.
    bool StartPurger(size_t started = 1)
    {
        Say("start purger");
        return Wait("started PURGER 0 ", started);
    }
    // The monitor's start-now to the destager, until reports of an ended pass have come.
    bool DestageNow(size_t reports)
    {
        Say("child DESTAGER 10028");
        return Wait("report 10062 DESTAGER", reports);
    }
    ~Driver()
    {
        child_.Say("stop");
        child_.Wait();
        if (reader_.joinable())
            reader_.join();
    }
    void Say(const std::string &line) { child_.Say(line); }
    // How many lines so far begin with the prefix.
    size_t Count(const std::string &prefix)
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(
            std::count_if(lines_.begin(), lines_.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Waits until n lines begin with the prefix, at most patience.
    bool Wait(const std::string &prefix, size_t n = 1, std::chrono::seconds patience = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            if (Count(prefix) >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no line " << prefix << " (" << n << ")\n" << All();
        return false;
    }
    // The reports of one child, in order, from the n-th on.
    std::vector<std::string> Reports(const std::string &name, size_t from = 0)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> got;
        for (const std::string &l : lines_)
            if (l.rfind("report ", 0) == 0 && l.size() >= name.size() &&
                l.compare(l.size() - name.size(), name.size(), name) == 0)
                got.push_back(l.substr(7, 5));
        return std::vector<std::string>(got.begin() + static_cast<long>(std::min(from, got.size())), got.end());
    }
    // The first line that begins with the prefix ("" when none).
    std::string Line(const std::string &prefix)
    {
        std::lock_guard lock(mutex_);
        for (const std::string &l : lines_)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return {};
    }
    std::string All()
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string &l : lines_)
            all += l + "\n";
        return all;
    }

private:
    std::string server_;
    PipedChild child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

namespace familytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kServer = "FAMSRV";

// A process of the family, watched by a descriptor taken while it runs: once
// it has ended the system may give its pid to another process, which kill()
// and /proc would then report alive. One that ended before the watch began
// is asked after by its pid.
class ProcessWatch {
public:
    explicit ProcessWatch(PID pid) : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ProcessWatch(const ProcessWatch &) = delete;
    ProcessWatch &operator=(const ProcessWatch &) = delete;
    ~ProcessWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ended() const
    {
        if (fd_ < 0)
            return DosProcessState(pid_) == PROCSTATE_DEAD;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

private:
    PID pid_;
    int fd_;
};

// The database and drives of StageDbTest under the server's name, short watch
// periods, windows offscreen, passes only when asked, and the isolator started
// by this process, so that it never holds the driver's output open. A failed
// test shows the logs of the root.
class Family : public StageDbTest {
protected:
    Family() : StageDbTest(kServer) {}
    void SetUp() override
    {
        StageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLBSWATCHMS", "50", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZLBSPASSWAIT", "600000", 1);
        ASSERT_EQ(LbsIsoConnect("FAMTEST", &conn), 0);
    }
    void TearDown() override
    {
        if (conn)
            LbsIsoDisconnect(conn);
        if (HasFailure() && std::filesystem::exists(root + "/LOG"))
            for (const auto &f : std::filesystem::directory_iterator(root + "/LOG"))
                std::cerr << f.path().filename() << ":\n" << ReadHost(f.path().string());
        unsetenv("KQZLBSPASSWAIT");
        RunProgram("KQZOLIIK");
        StageDbTest::TearDown();
    }

    // Stores each part with size bytes of its name's first letter.
    void StoreEach(std::initializer_list<const char *> names, size_t size)
    {
        for (const char *name : names)
            ASSERT_NO_FATAL_FAILURE(Store(name, std::string(size, name[0])));
    }
    static char Status(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
        return row.chStatus;
    }
    static bool WaitUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    ISOCONNECTION *conn = nullptr;
};

} // namespace familytest

#endif
