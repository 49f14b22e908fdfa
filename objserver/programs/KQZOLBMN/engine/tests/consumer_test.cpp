// The monitor's consumer thread as a real process on both backends: what it
// does with the processors' reports, the ticks' statistics, the monitor
// clients' registrations and the network-table entries it makes for clients
// of other machines, and messages it cannot place. This process sends to
// "<server>CONS" as the family's processes do and registers as a queue client.
#include "mnfixture.h"

#include "kqz/dos_proc.h"

#include <atomic>

namespace {

using namespace mntest;

// A monitor client of this process that takes the consumer's notices on its own endpoint.
class QueueClient {
public:
    QueueClient(ISOCONNECTION *conn, std::string name, char netType = 'Q', std::string netId = {})
        : conn_(conn), name_(std::move(name)), netType_(netType), netId_(std::move(netId))
    {
        ok_ = IsoInitServer(conn_, name_.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &endpoint_) == NO_ERROR &&
              IsoInitClient(conn_, (std::string(kServer) + "CONS").c_str(), 0, 0, 0, 0, &session_) == NO_ERROR;
    }
    ~QueueClient()
    {
        if (session_)
            (void)IsoEndClient(conn_, session_);
        EndEndpoint();
    }
    void EndEndpoint()
    {
        if (endpoint_)
            (void)IsoEndServer(conn_, endpoint_);
        endpoint_ = nullptr;
    }
    // Registers (10037) or withdraws (10040): the reply's opcode for a registration, 0 for a withdrawal.
    uint16_t Send(uint16_t opcode)
    {
        if (!ok_)
            return 0;
        void *msg = IsoAllocMsg(session_, ISO_MSG_DATA, LBS_MONITOR_MSG_SIZE);
        LBS_MONITOR_FIELDS f{};
        f.usOpcode = opcode;
        std::snprintf(f.szName, sizeof f.szName, "%s", name_.c_str());
        f.chNetType = netType_;
        std::snprintf(f.szNetId, sizeof f.szNetId, "%s", netId_.c_str());
        std::snprintf(f.szNetId2, sizeof f.szNetId2, "%s", "7777");
        LbsEncodeMonitorMsg(msg, &f);
        if (IsoSend(session_, 0, LBS_MONITOR_MSG_SIZE, msg, ISO_SEND_WHOLE) != NO_ERROR)
            return 0;
        if (opcode != LBSOPCODE_MONITOR_CONNECT)
            return 0;
        void *reply = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session_, 30000, &reply, &cb, nullptr) != NO_ERROR)
            return 0;
        LBS_MONITOR_FIELDS r{};
        (void)LbsDecodeMonitorMsg(reply, cb, &r);
        (void)IsoFreeMsg(session_, reply);
        maxProcessors = r.usMaxProcessors;
        return r.usOpcode;
    }
    // The notices that came until one of the opcode did (included); empty when none came in time.
    std::vector<LBS_NOTICE_FIELDS> Until(uint16_t opcode)
    {
        std::vector<LBS_NOTICE_FIELDS> got;
        for (;;) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            const APIRET rc = IsoRecvMsgAndEnd(endpoint_, 30000, &msg, &cb, &from);
            if (rc != NO_ERROR)
                return {};
            LBS_NOTICE_FIELDS n{};
            const bool notice = LbsDecodeMonitorNotice(msg, cb, &n) == NO_ERROR;
            ISOMSGHDR head{};
            std::memcpy(&head, msg, sizeof head);
            if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
                (void)IsoDefEndClientProc(endpoint_, msg);
                continue;
            }
            (void)IsoFreeMsg(endpoint_, msg);
            if (!notice)
                continue;
            got.push_back(n);
            if (n.ctl.usOpcode == opcode)
                return got;
        }
    }
    uint16_t maxProcessors = 0;

private:
    ISOCONNECTION *conn_;
    std::string name_;
    char netType_;
    std::string netId_;
    ISOSERVER *endpoint_ = nullptr;
    ISOSESSION *session_ = nullptr;
    bool ok_ = false;
};

// An endpoint of this process under the name of the network-table entry the
// consumer makes for a client "of another machine", so that the consumer's
// session to that client reaches it here: it takes sessions and drops
// whatever comes on them.
class Reachable {
public:
    Reachable(ISOCONNECTION *conn, const std::string &entry) : conn_(conn)
    {
        if (IsoInitServer(conn_, entry.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &endpoint_) != NO_ERROR)
            return;
        thread_ = std::thread([this] {
            while (!stop_) {
                void *msg = nullptr;
                ULONG cb = 0;
                HISO from = nullptr;
                if (IsoReceive(endpoint_, 50, &msg, &cb, &from) == NO_ERROR && msg)
                    (void)IsoFreeMsg(endpoint_, msg);
            }
        });
    }
    ~Reachable()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (endpoint_)
            (void)IsoEndServer(conn_, endpoint_);
    }

private:
    ISOCONNECTION *conn_;
    ISOSERVER *endpoint_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Whether the isolator's table holds an entry of the name now.
bool InTable(ISOCONNECTION *conn, const std::string &entry)
{
    char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
    return IsoGetNetID(conn, entry.c_str(), &type, netId, second) == NO_ERROR;
}

// Waits until the entry is gone, at most ten seconds: whether it went.
bool Gone(ISOCONNECTION *conn, const std::string &entry)
{
    for (int i = 0; i < 200 && InTable(conn, entry); ++i)
        DosSleep(50);
    return !InTable(conn, entry);
}

size_t CountOf(const std::vector<LBS_NOTICE_FIELDS> &notices, uint16_t opcode)
{
    return static_cast<size_t>(std::count_if(notices.begin(), notices.end(),
                                             [&](const LBS_NOTICE_FIELDS &n) { return n.ctl.usOpcode == opcode; }));
}

TEST_P(MonitorTest, KeepsThePoolFromTheProcessorsReportsAndDropsWhatItCannotPlace)
{
    ASSERT_TRUE(monitor.StartUp());
    // The consumer opens its session to a queue client when the client reads its endpoint.
    ASSERT_NO_FATAL_FAILURE(OpenConsumer());
    QueueClient client(conn, "MNQCLI1");
    ASSERT_EQ(client.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    EXPECT_EQ(client.maxProcessors, 3u);

    // Messages it cannot place are dropped and it serves on: an unknown opcode,
    // a report of no processor, a message of a wrong size; a dormant report
    // for a processor already dormant changes nothing and is not forwarded.
    ASSERT_NO_FATAL_FAILURE(ToConsumer(12345, "00000000"));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DORMANT, "99999999", LBS_DORMANT_MSG_SIZE));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DORMANT, "00000000", 60));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DORMANT, "00000000", LBS_DORMANT_MSG_SIZE, 7, 70));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DESTAGER_ACTIVE, "DESTAGER"));
    const std::vector<LBS_NOTICE_FIELDS> seen = client.Until(LBSOPCODE_DESTAGER_ACTIVE);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(CountOf(seen, LBSOPCODE_DORMANT), 0u);
    EXPECT_EQ(CountOf(seen, 12345), 0u);

    // A processor that ends abnormally while dormant leaves the dormant queue:
    // the next session goes to the one behind it.
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_ABORT, "00000000"));
    ASSERT_TRUE(monitor.Wait("notice 10001 00000000"));
    ASSERT_TRUE(monitor.Wait("abort "));
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(&s), 0u);
    EXPECT_EQ(Who(s), "00000001");
    End(s);
}

TEST_P(MonitorTest, ForwardsEveryEventToEachClientOnceWithTheStatisticsOfTheTick)
{
    ASSERT_TRUE(monitor.StartUp());
    // The consumer opens its session to a queue client when the client reads its endpoint.
    ASSERT_NO_FATAL_FAILURE(OpenConsumer());
    QueueClient client(conn, "MNQCLI1");
    ASSERT_EQ(client.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    // Registering again while active keeps one entry: each event comes once.
    ASSERT_EQ(client.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_PURGER_ACTIVE, "PURGER"));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DESTAGER_ACTIVE, "DESTAGER"));
    std::vector<LBS_NOTICE_FIELDS> seen = client.Until(LBSOPCODE_DESTAGER_ACTIVE);
    EXPECT_EQ(CountOf(seen, LBSOPCODE_PURGER_ACTIVE), 1u);
    EXPECT_EQ(CountOf(seen, LBSOPCODE_DESTAGER_ACTIVE), 1u);

    // Withdrawn, it gets nothing; registered again, it reuses its entry.
    client.Send(LBSOPCODE_MONITOR_DISCONNECT);
    ASSERT_EQ(client.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_PURGER_ACTIVE, "PURGER"));
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DESTAGER_ACTIVE, "DESTAGER"));
    seen = client.Until(LBSOPCODE_DESTAGER_ACTIVE);
    EXPECT_EQ(CountOf(seen, LBSOPCODE_PURGER_ACTIVE), 1u);

    // A session of three requests: its dormant report's counts come with the
    // next tick only, and the tick after that starts from 0.
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(&s), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Who(s), "00000000");
    End(s);
    seen = client.Until(LBSOPCODE_DORMANT);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().ctl.szName, std::string("00000000"));
    seen = client.Until(LBSOPCODE_TICK);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().usRequests, 3u);
    EXPECT_EQ(seen.back().ulBusyMs, 30u);
    seen = client.Until(LBSOPCODE_TICK);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().usRequests, 0u);
    EXPECT_EQ(seen.back().ulBusyMs, 0u);

    // A client that cannot be reached does not keep the others from their notices.
    QueueClient gone(conn, "MNQCLI2");
    ASSERT_EQ(gone.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    gone.EndEndpoint();
    const size_t before = monitor.Count("notice 10064 ");
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DESTAGER_ACTIVE, "DESTAGER"));
    seen = client.Until(LBSOPCODE_DESTAGER_ACTIVE);
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(monitor.Wait("notice 10064 ", before + 1));

    // The shutdown reaches every client, the window and the queue client alike.
    monitor.Stop();
    seen = client.Until(LBSOPCODE_SHUTDOWN);
    EXPECT_FALSE(seen.empty());
    EXPECT_NE(monitor.Line("notice 10006").size(), 0u);
}

TEST_P(MonitorTest, AddsAClientOfAnotherMachineToTheNetworkTableFromItsRegistration)
{
    ASSERT_TRUE(monitor.StartUp());
    ASSERT_NO_FATAL_FAILURE(OpenConsumer());
    char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
    ASSERT_EQ(IsoGetNetID(conn, "MNQFAR", &type, netId, second), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
    // The entry is held while the client is served: here the consumer reaches it.
    Reachable there(conn, "FARHOST.MNQFAR");
    QueueClient far(conn, "MNQFAR", 'T', "FARHOST");
    EXPECT_EQ(far.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    ASSERT_EQ(IsoGetNetID(conn, "FARHOST.MNQFAR", &type, netId, second), 0u);
    EXPECT_EQ(type, 'T');
    EXPECT_STREQ(netId, "FARHOST");
    EXPECT_STREQ(second, "7777");
    // The consumer serves another client beside it.
    QueueClient near(conn, "MNQCLI1");
    ASSERT_EQ(near.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    ASSERT_NO_FATAL_FAILURE(ToConsumer(LBSOPCODE_DESTAGER_ACTIVE, "DESTAGER"));
    EXPECT_FALSE(near.Until(LBSOPCODE_DESTAGER_ACTIVE).empty());
}

// A client of another machine holds the entry the consumer made for it only
// while the consumer serves it, and only so many are served at once: a
// registration beyond is refused, one whose client cannot be reached leaves
// no entry behind however many come, and the consumer's end takes the rest.
TEST_P(MonitorTest, EntriesForClientsOfOtherMachinesAreHeldWhileServedAndBounded)
{
    setenv(kqz::li::kFarMonitorsSetting, "2", 1);
    const bool up = monitor.StartUp();
    unsetenv(kqz::li::kFarMonitorsSetting);
    ASSERT_TRUE(up);
    ASSERT_NO_FATAL_FAILURE(OpenConsumer());
    Reachable there1(conn, "FARHOST.MNQFAR1"), there2(conn, "FARHOST.MNQFAR2"), there3(conn, "FARHOST.MNQFAR3");
    QueueClient far1(conn, "MNQFAR1", 'T', "FARHOST"), far2(conn, "MNQFAR2", 'T', "FARHOST"),
        far3(conn, "MNQFAR3", 'T', "FARHOST");
    ASSERT_EQ(far1.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    ASSERT_EQ(far2.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    EXPECT_TRUE(InTable(conn, "FARHOST.MNQFAR1"));
    EXPECT_TRUE(InTable(conn, "FARHOST.MNQFAR2"));
    EXPECT_EQ(far3.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_REFUSED);
    EXPECT_FALSE(InTable(conn, "FARHOST.MNQFAR3"));
    // One withdraws: its entry goes and the next is served.
    (void)far1.Send(LBSOPCODE_MONITOR_DISCONNECT);
    EXPECT_EQ(far3.Send(LBSOPCODE_MONITOR_CONNECT), LBSOPCODE_MONITOR_ACCEPTED);
    EXPECT_FALSE(InTable(conn, "FARHOST.MNQFAR1"));
    EXPECT_TRUE(InTable(conn, "FARHOST.MNQFAR3"));
    (void)far3.Send(LBSOPCODE_MONITOR_DISCONNECT);

    // Registrations of clients that cannot be reached, each at a port of its
    // own, in the one place left: each is answered, and none leaves an entry.
    constexpr int kRegistrations = 300;
    ISOSESSION *session = nullptr;
    ASSERT_EQ(IsoInitClient(conn, (std::string(kServer) + "CONS").c_str(), 0, 0, 0, 0, &session), 0u);
    for (int i = 0; i < kRegistrations; ++i) {
        void *msg = IsoAllocMsg(session, ISO_MSG_DATA, LBS_MONITOR_MSG_SIZE);
        ASSERT_NE(msg, nullptr);
        LBS_MONITOR_FIELDS f{};
        f.usOpcode = LBSOPCODE_MONITOR_CONNECT;
        std::snprintf(f.szName, sizeof f.szName, "MNQX%d", i);
        f.chNetType = 'T';
        std::snprintf(f.szNetId, sizeof f.szNetId, "%s", "127.0.0.1");
        std::snprintf(f.szNetId2, sizeof f.szNetId2, "%d", 10000 + i);
        LbsEncodeMonitorMsg(msg, &f);
        ASSERT_EQ(IsoSend(session, 0, LBS_MONITOR_MSG_SIZE, msg, ISO_SEND_WHOLE), 0u);
        void *reply = nullptr;
        ULONG cb = 0;
        ASSERT_EQ(IsoReceive(session, 30000, &reply, &cb, nullptr), 0u) << i;
        LBS_MONITOR_FIELDS r{};
        EXPECT_EQ(LbsDecodeMonitorMsg(reply, cb, &r), 0u);
        (void)IsoFreeMsg(session, reply);
        EXPECT_EQ(r.usOpcode, LBSOPCODE_MONITOR_ACCEPTED) << i;
    }
    EXPECT_TRUE(Gone(conn, "127.0.0.1.MNQX" + std::to_string(kRegistrations - 1)));
    int left = 0;
    for (int i = 0; i < kRegistrations; ++i)
        left += InTable(conn, "127.0.0.1.MNQX" + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(InTable(conn, "FARHOST.MNQFAR3"));
    (void)IsoEndClient(conn, session);
    // The one served keeps its entry until the consumer ends.
    EXPECT_TRUE(InTable(conn, "FARHOST.MNQFAR2"));
    monitor.Stop();
    EXPECT_TRUE(Gone(conn, "FARHOST.MNQFAR2"));
}

INSTANTIATE_TEST_SUITE_P(Backends, MonitorTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
