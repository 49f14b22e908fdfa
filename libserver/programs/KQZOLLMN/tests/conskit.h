/*
 * The consumer's test kit: a processor pool of the test's own and a fixture
 * that runs the consumer thread on a real isolator under a fresh root, where
 * the test's sessions play children, the distributor and monitors. Notices
 * are handled one at a time in order, so a notice sent last marks the point
 * by which everything before it has been handled.
 */
#ifndef KQZ_LLMN_CONSKIT_H
#define KQZ_LLMN_CONSKIT_H

#include "fixture.h"

#include "consumer.h"
#include "kqzllcm.h"
#include "kqzstor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>

namespace kqz::llmn::test {

// The consumer's queue name is spelled out as LIBTCONS in Start and Register, so a change here
// must be made there too.
inline constexpr const char *kServer = "LIBT";

// A pool of named processors with their process ids and states.
class FakePool : public ConsumerPool {
public:
    enum State { Active, Dormant, Failed, Inanimate };
    struct Proc {
        uint32_t pid;
        State state;
    };
    // Adding a name that is already present replaces its record, which is how a test brings a
    // dormant processor back to Active.
    void Add(const std::string &name, uint32_t pid, State st)
    {
        std::lock_guard lk(mu_);
        procs_[name] = {pid, st};
    }
    // The name must have been added before: at() throws for an unknown one.
    State StateOf(const std::string &name)
    {
        std::lock_guard lk(mu_);
        return procs_.at(name).state;
    }
    // Ownership is kept by process id, apart from the processor records, so a test can withdraw it
    // without touching any state.
    void SetOwn(uint32_t pid, bool own)
    {
        std::lock_guard lk(mu_);
        if (own)
            own_.insert(pid);
        else
            own_.erase(pid);
    }
    int dormantPosts = 0;

    bool IsOwnProcess(uint32_t pid) override
    {
        std::lock_guard lk(mu_);
        return own_.count(pid) != 0;
    }
    uint32_t ProcessIdOf(const std::string &name) override
    {
        std::lock_guard lk(mu_);
        auto it = procs_.find(name);
        return it == procs_.end() ? 0 : it->second.pid;
    }
    uint16_t ProcessorCount() override { return 5; }
    // A failed processor counts as dormant already: it stays Failed and the answer is Unchanged.
    PoolChange MakeDormant(const std::string &name, uint32_t *pid) override
    {
        return Change(name, pid, Dormant, [](State s) { return s == Dormant || s == Failed; });
    }
    // Unlike MakeDormant, this overrides Dormant, so only a repeated failure is Unchanged.
    PoolChange MarkFailed(const std::string &name, uint32_t *pid) override
    {
        return Change(name, pid, Failed, [](State s) { return s == Failed; });
    }
    // The predicate is false for each state, so a known processor gives Changed even when it is
    // Inanimate already.
    PoolChange MakeInanimate(const std::string &name, const char *) override
    {
        uint32_t pid = 0;
        return Change(name, &pid, Inanimate, [](State) { return false; });
    }
    // Succeeds but reports the tables as not current, so a query expression is dropped after one
    // take and one release, which the counters let a test check.
    APIRET TakeExpressionTables(bool *current) override
    {
        *current = false;
        ++tablesTaken;
        return 0;
    }
    void ReleaseExpressionTables() override { ++tablesReleased; }
    // Atomic because the consumer's thread counts while the test's thread reads, and neither holds
    // mu_ for it.
    std::atomic<int> tablesTaken{0}, tablesReleased{0};

private:
    // Looks up, compares and sets under one lock, so two callers cannot both get Changed for the
    // same step. The process id is filled in before the comparison, so it is valid for Unchanged
    // as well; for Unknown it is left as it was.
    template <typename Same>
    PoolChange Change(const std::string &name, uint32_t *pid, State to, Same same)
    {
        std::lock_guard lk(mu_);
        auto it = procs_.find(name);
        if (it == procs_.end())
            return PoolChange::Unknown;
        *pid = it->second.pid;
        if (same(it->second.state))
            return PoolChange::Unchanged;
        it->second.state = to;
        return PoolChange::Changed;
    }
    std::mutex mu_;
    std::map<std::string, Proc> procs_;
    std::set<uint32_t> own_;
};

// Monitor events and registrations with the fields a test names.
inline MonitorEvent Ev(uint16_t code, uint32_t value = 0, uint16_t blocks = 0, uint32_t ms = 0)
{
    MonitorEvent e;
    e.code = code;
    e.value = value;
    e.blocks = blocks;
    e.milliseconds = ms;
    return e;
}
inline MonitorEvent Gen(uint16_t code, uint16_t number, const std::string &name, uint16_t status)
{
    MonitorEvent e;
    e.code = code;
    e.number = number;
    e.name = name;
    e.status = status;
    return e;
}
inline Registration Reg(uint16_t code, const std::string &monitor)
{
    Registration r;
    r.code = code;
    r.monitor = monitor;
    return r;
}

// A monitor of the test: its own queue server, read by a thread of its own as
// a watcher reads it, registered on a session of its own.
struct TestMonitor {
    explicit TestMonitor(std::string n) : name(std::move(n)) {}
    // Joining here is needed because destroying a std::thread that is still joinable ends the
    // program.
    ~TestMonitor() { Halt(); }
    // Must run before the server is ended, since the reader is still receiving on it until the
    // join returns. A second call does nothing more.
    void Halt()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
    }
    void Read()
    {
        while (!stop) {
            void *msg = nullptr;
            ULONG cb = 0;
            // The receive is bounded so that the loop looks at stop again even when no message
            // comes.
            if (IsoReceive(server, 100, &msg, &cb, nullptr) != NO_ERROR || !msg)
                continue;
            MonitorEvent e;
            const bool ok = DecodeMonitorEvent(msg, cb, e);
            (void)IsoFreeMsg(server, msg);
            // Messages that do not decode as monitor events are dropped, so a test sees them only
            // as an event that never arrives.
            if (ok) {
                std::lock_guard lk(mu);
                got.push_back(e);
                cv.notify_all();
            }
        }
    }
    std::string name;
    // Set by Register before the reader starts, and therefore read by that thread without the
    // lock.
    ISOSERVER *server = nullptr;
    ISOSESSION *session = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<MonitorEvent> got;
};

class ConsumerTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        me_ = static_cast<uint32_t>(DosQueryPid());
        pool_.Add("00000000", me_, FakePool::Active);
        pool_.Add("00000001", 1, FakePool::Active); // another process's
        pool_.SetOwn(me_, true);
        ASSERT_EQ(IsoConnect("TESTPEER", &conn_), NO_ERROR);
        // Monitor names are built as workstation, dot, server; the board refuses one that names
        // another workstation or none.
        ASSERT_EQ(IsoGetWorkStationID(conn_, ws_), NO_ERROR);
    }
    void TearDown() override
    {
        // The consumer stops first, while the pool and the monitors' servers it uses still exist.
        // Sessions and servers then go before the connection they were opened on.
        if (started_)
            Stop();
        for (TestMonitor &m : monitors_) {
            m.Halt();
            if (m.server)
                (void)IsoEndServer(conn_, m.server);
        }
        if (session_)
            (void)IsoEndClient(conn_, session_);
        if (conn_)
            (void)IsoDisconnect(conn_);
        if (setup_.consumerEvent)
            (void)DosCloseEventSem(setup_.consumerEvent);
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        FreshRoot::TearDown();
    }

    void Start(uint32_t debugMode)
    {
        setup_.server = kServer;
        setup_.debugMode = debugMode;
        std::filesystem::create_directories(root + "/LOG/" + kServer);
        setup_.statsFile = root + "/LOG/" + kServer + "/LBLSStat.txt";
        setup_.pool = &pool_;
        // This figure comes back as the shared memory line of the statistics file, where the tests
        // expect 4096.
        setup_.sharedMemoryInUse = 4096;
        ASSERT_EQ(DosCreateEventSem(nullptr, &setup_.consumerEvent, 0, FALSE), NO_ERROR);
        ASSERT_EQ(LLsStartConsumer(&setup_), 0u);
        ASSERT_EQ(DosWaitEventSem(setup_.consumerEvent, 30000), NO_ERROR);
        // The same event reports both start and end. An event semaphore stays posted until reset,
        // so without this the wait in Stop would return at once.
        ULONG posts = 0;
        (void)DosResetEventSem(setup_.consumerEvent, &posts);
        started_ = true;
        char name[] = "LIBTCONS";
        ASSERT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &session_, ISO_PRIORITY_NONE, 10000), NO_ERROR);
    }

    // Stops the consumer as shutdown does: 10006 from this server's own process.
    void Stop()
    {
        // A test may have withdrawn ownership, and the board ignores a stop from a process that is
        // not its own; the wait below would then run out.
        pool_.SetOwn(me_, true);
        Send(Ctl(kNtcStop));
        EXPECT_EQ(DosWaitEventSem(setup_.consumerEvent, 30000), NO_ERROR);
        // Keeps TearDown from stopping a second time when the test has called Stop itself.
        started_ = false;
    }

    static std::vector<uint8_t> Ctl(uint16_t code, const std::string &name = {}, uint32_t value = 0)
    {
        std::vector<uint8_t> m(kControlSize);
        EncodeControl(m.data(), {code, name, value});
        return m;
    }
    static std::vector<uint8_t> Stats(const std::string &processor, uint16_t blocks, uint32_t ms,
                                      std::vector<OrderTime> entries)
    {
        // The size follows the entry count exactly: two entries give 112 + 2 * 12 = 136 bytes.
        // Tests of bad counts patch the count field afterwards.
        std::vector<uint8_t> m(kStatsHeadSize + kStatsEntrySize * entries.size());
        EncodeStatistics(m.data(), {processor, "PATRON1", blocks, ms, std::move(entries)});
        return m;
    }
    // Sends the bytes after the isolator header as one message on a session.
    void Send(const std::vector<uint8_t> &body, ISOSESSION *on = nullptr)
    {
        ISOSESSION *s = on ? on : session_;
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(s, LLS_MSG_APPL, static_cast<ULONG>(body.size())));
        ASSERT_NE(m, nullptr);
        // The header is skipped on both sides so that what the isolator wrote there on allocation
        // survives. The body must be at least a header long, or the unsigned length would wrap.
        std::memcpy(m + sizeof(ISOMSGHDR), body.data() + sizeof(ISOMSGHDR), body.size() - sizeof(ISOMSGHDR));
        ASSERT_EQ(IsoSend(s, 0, static_cast<ULONG>(body.size()), m, ISO_SEND_WHOLE), NO_ERROR);
    }

    // Registers a monitor server of that name: the reply's code.
    uint16_t Register(TestMonitor &m, Registration r = {})
    {
        // Server, reader and session are made on the first call and reused later, so one monitor
        // can register repeatedly under changed data.
        if (!m.server) {
            if (IsoInitServer(conn_, m.name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &m.server) != NO_ERROR)
                return 0;
            m.reader = std::thread([&m] { m.Read(); });
        }
        char name[] = "LIBTCONS";
        if (!m.session && IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &m.session, ISO_PRIORITY_NONE, 10000))
            return 0;
        r.code = kNtcRegister;
        // A name given by the test is kept, which allows a registration in other case or for a
        // server that does not exist.
        if (r.monitor.empty())
            r.monitor = m.name;
        if (!r.netType)
            r.netType = 'Q';
        std::vector<uint8_t> body(kRegistrationSize);
        EncodeRegistration(body.data(), r);
        Send(body, m.session);
        void *reply = nullptr;
        ULONG cb = 0;
        // Waiting for the answer means that the board has dealt with the registration before the
        // test sends its next notice.
        if (IsoReceive(m.session, 20000, &reply, &cb, nullptr) != NO_ERROR)
            return 0;
        Registration answer;
        const bool ok = DecodeRegistration(reply, cb, answer);
        (void)IsoFreeMsg(m.session, reply);
        processors_ = answer.processors;
        return ok ? answer.code : 0;
    }
    TestMonitor &NewMonitor(const std::string &server)
    {
        // Tests hold references to earlier monitors, and each reader thread holds one too; a list
        // never moves its elements when it grows.
        monitors_.emplace_back(std::string(ws_) + "." + server);
        return monitors_.back();
    }
    // The next event a monitor got; code 0 when none came within the wait.
    static MonitorEvent Next(TestMonitor &m, int ms = 20000)
    {
        std::unique_lock lk(m.mu);
        // The predicate is tested before waiting, so an event that arrived earlier is returned at
        // once. A short wait serves to show that nothing came.
        if (!m.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !m.got.empty(); }))
            return MonitorEvent{};
        MonitorEvent e = m.got.front();
        m.got.pop_front();
        return e;
    }
    std::string StatsFile() { return ReadHost(setup_.statsFile); }

    FakePool pool_;
    // The consumer is given this object's address, so it belongs to the fixture and outlives the
    // thread.
    ConsumerSetup setup_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
    char ws_[ISO_WSID_LEN] = {};
    uint32_t me_ = 0;
    bool started_ = false;
    uint16_t processors_ = 0;
    std::list<TestMonitor> monitors_;
};

} // namespace kqz::llmn::test

#endif
