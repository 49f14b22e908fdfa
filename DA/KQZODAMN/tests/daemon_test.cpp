// The request daemon as a real process under a fresh root, talked to through
// its queue as clients talk to it, with a library server played by the test
// (an isolator server that reads the orders in network form and answers
// each with a reply).
#include "dapint.h"
#include "dapnet.h"
#include "fixture.h"

#include "kqzcmn.h"
#include "kqzdmn.h"
#include "kqzdmnmsg.h"
#include "kqzisoq.h"
#include "kqzlcblk.h"
#include "kqzlbdmsg.h"
#include "kqzlcst.h"
#include "kqzli.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzsem.h"
#include "kqzstor.h"

#include "kqz/bytes.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz;
using damn::Options;

constexpr const char kLibrary[] = "TESTLIB";
constexpr uint16_t kConnectOrder = static_cast<uint16_t>(ls::OrderCode::kConnect);
constexpr uint16_t kEndTrans = static_cast<uint16_t>(ls::OrderCode::kEndTrans);
constexpr uint16_t kDescribe = static_cast<uint16_t>(ls::OrderCode::kDescribe);
constexpr size_t kConnectOrderLength = 286;
constexpr size_t kOffSessionKind = 10;

// ---------------------------------------------------------------------------
// Pieces of the daemon that need no process.

TEST(DaemonOptions, ParsedAsTheCommandLineSays)
{
    struct Case {
        std::vector<const char *> args;
        ULONG idleMs;
        bool single, debug, help;
    } cases[] = {
        {{}, damn::kDefaultIdleMs, false, false, false},
        {{"-t0"}, 0, false, false, false},
        {{"-t-5"}, 0, false, false, false},
        {{"/T250"}, 250, false, false, false},
        {{"-t"}, 0, false, false, false},
        {{"-t99999999999"}, UINT32_MAX, false, false, false},
        {{"-S", "/d"}, damn::kDefaultIdleMs, true, true, false},
        {{"-h"}, damn::kDefaultIdleMs, false, false, true},
        // Not options: no letter, no dash or slash, unknown letters.
        {{"-", "/", "t250", "s", "-x", "--"}, damn::kDefaultIdleMs, false, false, false},
    };
    for (const Case &c : cases) {
        std::vector<const char *> argv{"KQZODAMN"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Options o = damn::ParseOptions(static_cast<int>(argv.size()), argv.data());
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(o.idleMs, c.idleMs) << what;
        EXPECT_EQ(o.singleThread, c.single) << what;
        EXPECT_EQ(o.debug, c.debug) << what;
        EXPECT_EQ(o.help, c.help) << what;
    }
}

// A client-form order: its header and a body of zeros.
std::vector<uint8_t> ZeroOrder(uint16_t code, uint32_t length)
{
    std::vector<uint8_t> o(length, 0);
    LsWriteOrderHeader(o.data(), length, 0, code);
    return o;
}

// A client-form order as the library client packs it, with no arguments.
std::vector<uint8_t> PackedOrder(uint16_t code)
{
    LS_ORDER_DESC_ENTRY entry{};
    EXPECT_EQ(LLsQueryLCToLSOrderDescriptor(code, &entry), 0u) << code;
    std::vector<uint8_t> element(LS_ORDER_ELEMENT_SIZE, 0);
    const uintptr_t none[1] = {0};
    const LS_ARGLIST args{1, none};
    APIRET rc = entry.pfnPackage ? entry.pfnPackage(element.data(), &args)
                                 : LibPackageStandardOrder(code, 0, 0, entry.pfnDesc, &args,
                                                           element.data() + LS_ORDER_ELEMENT_OFFSET);
    EXPECT_EQ(rc, 0u) << code;
    LS_ORDER_HEADER h{};
    LsReadOrderHeader(element.data() + LS_ORDER_ELEMENT_OFFSET, &h);
    const auto *o = element.data() + LS_ORDER_ELEMENT_OFFSET;
    return std::vector<uint8_t>(o, o + h.ulLength);
}

// A request block: the header, then the orders.
std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>> &orders, uint32_t mode = lcblk::kModeOrdinary,
                           int lengthSkew = 0)
{
    lcblk::LibRequestBlock h{};
    std::strncpy(h.szDatabase, kLibrary, sizeof h.szDatabase - 1);
    std::strncpy(h.szPatron, "TESTER", sizeof h.szPatron - 1);
    h.usNumOrders = static_cast<uint16_t>(orders.size());
    h.ulRequestMode = mode;
    size_t total = lcblk::kHeaderSize;
    for (const auto &o : orders)
        total += o.size();
    h.ulTotalLength = static_cast<uint32_t>(static_cast<int>(total) + lengthSkew);
    std::vector<uint8_t> block(lcblk::kHeaderSize);
    lcblk::EncodeRequestHeader(h, block.data());
    for (const auto &o : orders)
        block.insert(block.end(), o.begin(), o.end());
    return block;
}

TEST(DaemonMode, EndsWithTheTransactionOnlyWhenTheLastOrderEndsIt)
{
    const auto end = ZeroOrder(kEndTrans, 20);
    const auto other = ZeroOrder(kDescribe, 40);
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        bool single;
        uint16_t mode;
    } cases[] = {
        {"end transaction last", Block({other, end}), false, dmn::kModeEndsTransaction},
        {"end transaction alone", Block({end}), false, dmn::kModeEndsTransaction},
        {"end transaction first", Block({end, other}), false, dmn::kModeStaysOpen},
        {"no orders", Block({}), false, dmn::kModeStaysOpen},
        {"sessions kept (-s)", Block({end}), true, dmn::kModeStaysOpen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(damn::DecideMode(c.block, c.single), c.mode) << c.what;

    // A length word that leaves the block, or one too short to be an order,
    // decides nothing.
    auto past = Block({other, end});
    bytes::PutLe32(past.data() + lcblk::kHeaderSize, 4000);
    EXPECT_EQ(damn::DecideMode(past, false), dmn::kModeStaysOpen);
    auto tiny = Block({end});
    bytes::PutLe32(tiny.data() + lcblk::kHeaderSize, 3);
    EXPECT_EQ(damn::DecideMode(tiny, false), dmn::kModeStaysOpen);
    const auto whole = Block({end});
    EXPECT_EQ(damn::DecideMode(std::span<const uint8_t>(whole.data(), whole.size() - 1), false), dmn::kModeStaysOpen);
}

// ---------------------------------------------------------------------------
// The library server as the test plays it.

// One data message the library server got, its orders in network form.
struct Seen {
    HISO session = nullptr;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> orders; // code, whole order
};

class FakeLibrary {
public:
    FakeLibrary() = default;
    ~FakeLibrary() { Stop(); }

    bool Start()
    {
        if (IsoConnect("KQZDATEST.LIBSRV", &conn_) != NO_ERROR)
            return false;
        if (IsoInitServer(conn_, kLibrary, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server_) != NO_ERROR)
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // Ends the server: its clients see their partner gone.
    void Stop()
    {
        stop_ = true;
        Release();
        if (thread_.joinable())
            thread_.join();
        if (server_)
            (void)IsoEndServer(conn_, server_);
        server_ = nullptr;
        if (conn_)
            (void)IsoDisconnect(conn_);
        conn_ = nullptr;
    }
    // Requests that come from now on wait for Release before they are answered.
    void Hold()
    {
        std::lock_guard lk(mu_);
        hold_ = true;
    }
    void Release()
    {
        {
            std::lock_guard lk(mu_);
            hold_ = false;
        }
        cv_.notify_all();
    }
    // Waits until n requests have come.
    bool WaitFor(size_t n, int ms = 10000)
    {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return seen_.size() >= n; });
    }
    std::vector<Seen> seen()
    {
        std::lock_guard lk(mu_);
        return seen_;
    }
    // The return code of the connect replies from now on.
    void RefuseConnects(int32_t code) { connectCode_ = code; }

private:
    void Serve()
    {
        while (!stop_) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            const APIRET rc = IsoReceive(server_, 100, &msg, &cb, &from);
            if (rc != NO_ERROR || !msg)
                continue;
            ISOMSGHDR head{};
            std::memcpy(&head, msg, sizeof head);
            if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
                IsoDefEndClientProc(server_, msg);
                continue;
            }
            Seen s;
            s.session = from;
            const auto *body = static_cast<const uint8_t *>(msg) + sizeof(ISOMSGHDR);
            const size_t cbBody = cb - sizeof(ISOMSGHDR);
            // The daemon's partner here keeps this machine's byte order.
            for (size_t off = 0; cbBody - off >= sizeof(LS_ORDER_HEADER);) {
                LS_ORDER_HEADER h{};
                LsReadOrderHeader(body + off, &h);
                if (h.ulLength < sizeof h || h.ulLength > cbBody - off)
                    break;
                s.orders.emplace_back(h.usCode, std::vector<uint8_t>(body + off, body + off + h.ulLength));
                off += h.ulLength;
            }
            IsoFreeMsg(server_, msg);
            {
                std::unique_lock lk(mu_);
                seen_.push_back(s);
                cv_.notify_all();
                cv_.wait(lk, [&] { return !hold_ || stop_; });
            }
            if (!stop_)
                Answer(from, s);
        }
    }
    // One reply per order: the generic part, a connect reply with room for
    // its fields; every number 0, so every order succeeded.
    void Answer(HISO to, const Seen &s)
    {
        std::vector<uint8_t> body;
        for (const auto &[code, order] : s.orders) {
            const uint16_t reply = static_cast<uint16_t>(code / 100 * 100 + code % 10 * 10 + code / 10 % 10);
            const uint32_t len = code == kConnectOrder ? 181 : LS_GENERIC_REPLY_LENGTH;
            std::vector<uint8_t> r(len, 0);
            LsWriteOrderHeader(r.data(), len, 0, reply);
            if (code == kConnectOrder) {
                const int32_t rc = connectCode_;
                std::memcpy(r.data() + offsetof(LS_GENERIC_REPLY, lReturnCode), &rc, sizeof rc);
            }
            body.insert(body.end(), r.begin(), r.end());
        }
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(to, ISO_MSG_REPLYBUF, sizeof(ISOMSGHDR) + body.size()));
        if (!m)
            return;
        std::memcpy(m + sizeof(ISOMSGHDR), body.data(), body.size());
        if (IsoSend(to, 0, static_cast<ULONG>(sizeof(ISOMSGHDR) + body.size()), m, ISO_SEND_WHOLE) != NO_ERROR)
            IsoFreeMsg(to, m);
    }

    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *server_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    bool hold_ = false;
    std::vector<Seen> seen_;
    std::atomic<int32_t> connectCode_{0};
};

// ---------------------------------------------------------------------------
// A client of the daemon, talking through the queues as KQZODAPI does.

struct Reply {
    dmn::ReplyMsg msg;
    std::vector<uint8_t> response;
};

class RawClient {
public:
    ~RawClient()
    {
        for (PISOQ q : requestQueues_)
            (void)IsoQueueDestroy(q);
        if (reply_)
            (void)IsoQueueDestroy(reply_);
        if (daemon_)
            (void)IsoQueueDisconnect(daemon_);
    }

    bool Open()
    {
        char name[ISOQ_GENNAME_LEN] = {};
        if (IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &reply_, name) != NO_ERROR)
            return false;
        replyName = name;
        for (int i = 0; i < 400; ++i) {
            if (IsoQueueConnect(ISOQ_KIND_QUEUE, damn::kDaemonQueueName, 0, 0, &daemon_) == NO_ERROR)
                return true;
            DosSleep(25);
        }
        return false;
    }
    APIRET Send(dmn::QueueMsg m, const std::vector<uint8_t> *block = nullptr, uint32_t priority = 15)
    {
        m.clientRecord = m.clientRecord ? m.clientRecord : record;
        m.clientId = m.clientId ? m.clientId : clientId;
        dmn::QueueMsgImage image{};
        if (!dmn::EncodeQueueMsg(m, image))
            return ERROR_INVALID_DATA;
        void *buf = IsoQueueAllocMsgBuf(daemon_, dmn::kQueueMsgLen);
        std::memcpy(buf, image.data(), image.size());
        void *giveable = nullptr;
        if (block) {
            giveable = CmnGetStorage(static_cast<ULONG>(block->size()));
            std::memcpy(giveable, block->data(), block->size());
        }
        const QUEUEBLOCK qb{giveable, block ? static_cast<ULONG>(block->size()) : 0};
        const APIRET rc = block ? IsoQueueWriteMsgBlocks(daemon_, buf, dmn::kQueueMsgLen, 1, &qb, 0, priority)
                                : IsoQueueWriteMsg(daemon_, buf, dmn::kQueueMsgLen, 0, priority);
        if (rc != NO_ERROR)
            IsoQueueFreeMsgBuf(daemon_, buf);
        if (giveable)
            CmnFreeStorage(giveable);
        return rc;
    }
    static std::optional<Reply> Read(PISOQ q, ULONG ms)
    {
        void *buf = nullptr;
        ULONG cb = 0, blocks = 0, prio = 0;
        QUEUEBLOCK b[QUE_MAX_BLOCKS] = {};
        PID writer = 0;
        if (IsoQueueReadMsgBlocks(q, ms, &buf, &cb, &blocks, b, &writer, &prio) != NO_ERROR)
            return std::nullopt;
        auto m = dmn::DecodeReplyMsg(std::span<const uint8_t>(static_cast<const uint8_t *>(buf), cb));
        Reply r;
        if (m && m->responseId == dmn::kResponseBehind) {
            const auto *p = static_cast<const uint8_t *>(buf) + dmn::kReplyMsgLen;
            r.response.assign(p, p + m->responseLength);
        }
        IsoQueueFreeMsgBuf(q, buf);
        for (ULONG i = 0; i < blocks; ++i) {
            if (m && m->responseId == i + dmn::kFirstBlockId) {
                const auto *p = static_cast<const uint8_t *>(b[i].pb);
                r.response.assign(p, p + m->responseLength);
            }
            CmnFreeStorage(b[i].pb);
        }
        if (!m)
            return std::nullopt;
        r.msg = *m;
        return r;
    }
    std::optional<Reply> Read(ULONG ms = 10000) { return Read(reply_, ms); }

    bool Connect()
    {
        dmn::QueueMsg m;
        m.type = dmn::kMsgConnect;
        m.replyQueue = replyName;
        m.clientName = "TESTER";
        if (Send(m) != NO_ERROR)
            return false;
        auto r = Read();
        if (!r || r->msg.type != dmn::kReplyConnect || r->msg.code != 0)
            return false;
        clientId = r->msg.value;
        record = r->msg.clientRecord;
        return true;
    }
    // Sends a request on a reply queue of its own; that queue.
    PISOQ EndRequest(uint32_t number, const std::vector<uint8_t> &block, uint32_t lengthInMessage = 0)
    {
        PISOQ q = nullptr;
        char name[ISOQ_GENNAME_LEN] = {};
        if (IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &q, name) != NO_ERROR)
            return nullptr;
        requestQueues_.push_back(q);
        return SendRequest(number, block, name, lengthInMessage) == NO_ERROR ? q : nullptr;
    }
    // Sends a request that names the reply queue given.
    APIRET SendRequest(uint32_t number, const std::vector<uint8_t> &block, const std::string &queue,
                       uint32_t lengthInMessage = 0)
    {
        dmn::QueueMsg m;
        m.type = dmn::kMsgEndRequest;
        m.requestNumber = number;
        m.releaseFlag = 1;
        m.blockLength = lengthInMessage ? lengthInMessage : static_cast<uint32_t>(block.size());
        m.blockId = dmn::kFirstBlockId;
        m.clientPid = DosQueryPid();
        m.replyQueue = queue;
        return Send(m, &block);
    }

    std::string replyName;
    uint32_t clientId = 0;
    uint32_t record = 0;

private:
    PISOQ reply_ = nullptr;
    PISOQ daemon_ = nullptr;
    std::vector<PISOQ> requestQueues_;
};

// ---------------------------------------------------------------------------
// The fixture: a fresh root with the endpoint's network-table line, the
// daemon started as a program, the isolator stopped at the end.

class Daemon : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        unsetenv("KQZDATESTSTOPMS");
        std::ofstream(root + "/KQZOLINT.TBL") << "KQZODAOS LOCAL QUEUE - -\n";
    }
    void TearDown() override
    {
        // A daemon that a client started is stopped as its users stop it.
        (void)Stop();
        library_.Stop();
        for (pid_t pid : daemons_)
            if (pid > 0) {
                kill(pid, SIGKILL);
                (void)WaitEnd(pid, 10000);
            }
        RunProgram("KQZOLIIK");
        FreshRoot::TearDown();
    }

    pid_t StartDaemon(const std::vector<std::string> &args = {}, const std::string &log = "daemon.out")
    {
        const pid_t pid = StartLoggedProgram("KQZODAMN", args, root + "/" + log);
        daemons_.push_back(pid);
        return pid;
    }
    // Waits until the daemon serves its queue (its endpoint and all).
    bool DaemonUp()
    {
        for (int i = 0; i < 400; ++i) {
            HMTX h = 0;
            PISOQ q = nullptr;
            if (IsoQueueConnect(ISOQ_KIND_QUEUE, damn::kDaemonQueueName, 0, 0, &q) == NO_ERROR) {
                (void)IsoQueueDisconnect(q);
                // The endpoint registers before the loop starts: a client
                // that connects now is answered at once.
                if (SemOpenMtxSem(damn::kRunMutexName, &h) == NO_ERROR) {
                    SemMtxSemClose(h);
                    return true;
                }
            }
            DosSleep(25);
        }
        return false;
    }
    // The exit code of a started program once it has ended within ms, else -2.
    int WaitEnd(pid_t pid, int ms)
    {
        for (int waited = 0; waited <= ms; waited += 20) {
            RESULTCODES res{};
            PID got = 0;
            const APIRET rc = DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, static_cast<PID>(pid));
            if (rc == NO_ERROR) {
                std::erase(daemons_, pid);
                return res.codeTerminate == TC_EXIT ? static_cast<int>(res.codeResult) : -1;
            }
            if (rc != ERROR_CHILD_NOT_COMPLETE)
                return -1;
            DosSleep(20);
        }
        return -2;
    }
    int Stop() { return RunProgram("KQZODAKL"); }

    FakeLibrary library_;
    std::vector<pid_t> daemons_;
};

TEST_F(Daemon, HelpPrintsTheUsageAndTouchesNoNamedObject)
{
    const pid_t pid = StartDaemon({"-h"}, "help.out");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitEnd(pid, 10000), 0);
    EXPECT_EQ(ReadHost(root + "/help.out"), "Daemon\n\nusage: kqzodamn [-d] [-h] [-s]\noptions:\n\n"
                                            "\t-d : turns debugging on (the default is off)\n"
                                            "\t-t : specifies an APPC conversation timeout\n"
                                            "\t-h : displays help information\n"
                                            "\t-s : specifies single threaded processing\n");
    HMTX h = 0;
    EXPECT_EQ(SemOpenMtxSem(damn::kRunMutexName, &h), static_cast<APIRET>(ERROR_SEM_NOT_FOUND));
    PISOQ q = nullptr;
    EXPECT_NE(IsoQueueConnect(ISOQ_KIND_QUEUE, damn::kDaemonQueueName, 0, 0, &q), 0u);
    EXPECT_FALSE(std::filesystem::exists(root + "/LOG/KQZODAMN.LOG"));
}

TEST_F(Daemon, ASecondDaemonEndsAtOnceWithItsInitialisationError)
{
    StartDaemon();
    ASSERT_TRUE(DaemonUp());
    const pid_t second = StartDaemon({}, "second.out");
    const int status = WaitEnd(second, 10000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -2) << "the second daemon did not end";
    EXPECT_EQ(ReadHost(root + "/second.out"),
              "Daemon.exe:  error code " + std::to_string(status) + " during initialization!\n");
}

TEST_F(Daemon, StopProgramWithoutDaemonEndsAtOnce)
{
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(Daemon, StopProgramEndsARunningDaemonAndItsLogHoldsItsTexts)
{
    setenv("KQZTRACELEV", "4", 1);
    const pid_t pid = StartDaemon();
    unsetenv("KQZTRACELEV");
    ASSERT_TRUE(DaemonUp());
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(WaitEnd(pid, 10000), 0);
    // Started again after its end, the daemon takes its run mutex over.
    const pid_t again = StartDaemon({}, "again.out");
    ASSERT_TRUE(DaemonUp());
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(WaitEnd(again, 10000), 0);
    // With the trace level on, the log tells of the endpoint's thread.
    const std::string log = ReadHost(root + "/LOG/KQZODAMN.LOG");
    EXPECT_NE(log.find("TRACE - DmnObjectServerThread: TID "), std::string::npos) << log;
}

TEST_F(Daemon, StopProgramGivesUpOnADaemonThatCannotEndInTime)
{
    ASSERT_TRUE(library_.Start());
    const pid_t pid = StartDaemon();
    ASSERT_TRUE(DaemonUp());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(c.Connect());
    // A transaction whose answer the library server holds back keeps its
    // worker from acknowledging the terminate.
    library_.Hold();
    ASSERT_NE(c.EndRequest(1, Block({ZeroOrder(kDescribe, 40)})), nullptr);
    ASSERT_TRUE(library_.WaitFor(1));
    setenv("KQZDATESTSTOPMS", "500", 1);
    EXPECT_EQ(Stop(), 1);
    unsetenv("KQZDATESTSTOPMS");
    EXPECT_EQ(WaitEnd(pid, 100), -2) << "the daemon is still ending";
    library_.Release();
    EXPECT_EQ(WaitEnd(pid, 40000), 0);
}

TEST_F(Daemon, MessagesWithoutActionAreReadAndNotAnswered)
{
    StartDaemon();
    ASSERT_TRUE(DaemonUp());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(c.Connect());
    for (uint16_t type : {dmn::kMsgSubmitRequestQueue, dmn::kMsgStopRequestQueue, dmn::kMsgNoAction}) {
        dmn::QueueMsg m;
        m.type = type;
        m.submitName = "QUEUE";
        ASSERT_EQ(c.Send(m, nullptr, 0), 0u);
    }
    // The next message the daemon answers is the next answer the client reads.
    dmn::QueueMsg give;
    give.type = dmn::kMsgGiveElement;
    give.element = 12345;
    ASSERT_EQ(c.Send(give, nullptr, 0), 0u);
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.type, dmn::kReplyElementGiven);
    EXPECT_NE(r->msg.code, 0);
    EXPECT_FALSE(c.Read(300));
}

TEST_F(Daemon, MessagesOfAnotherClientsIdsAreNotServed)
{
    StartDaemon();
    ASSERT_TRUE(DaemonUp());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(c.Connect());
    dmn::QueueMsg give;
    give.type = dmn::kMsgGiveElement;
    give.clientId = c.clientId + 1;
    ASSERT_EQ(c.Send(give), 0u);
    EXPECT_FALSE(c.Read(500));
    // The right ids, written by another process, are not the client's either.
    const pid_t child = ForkChild([&] {
        PISOQ q = nullptr;
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, damn::kDaemonQueueName, 0, 0, &q) != NO_ERROR)
            return 1;
        dmn::QueueMsg m;
        m.type = dmn::kMsgGiveElement;
        m.clientRecord = c.record;
        m.clientId = c.clientId;
        dmn::QueueMsgImage image{};
        dmn::EncodeQueueMsg(m, image);
        void *buf = IsoQueueAllocMsgBuf(q, dmn::kQueueMsgLen);
        std::memcpy(buf, image.data(), image.size());
        if (IsoQueueWriteMsg(q, buf, dmn::kQueueMsgLen, 0, 15) != NO_ERROR)
            return 2;
        // Nor is an answer to a connect written to a queue of another process.
        dmn::QueueMsg connect;
        connect.type = dmn::kMsgConnect;
        connect.replyQueue = c.replyName;
        connect.clientName = "STRAY";
        dmn::EncodeQueueMsg(connect, image);
        buf = IsoQueueAllocMsgBuf(q, dmn::kQueueMsgLen);
        std::memcpy(buf, image.data(), image.size());
        return IsoQueueWriteMsg(q, buf, dmn::kQueueMsgLen, 0, 15) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_FALSE(c.Read(500));
    // Refused messages are an error line of the log, which is always written.
    EXPECT_NE(ReadHost(root + "/LOG/KQZODAMN.LOG").find("ERROR - bad message received.  usMsg = 16"),
              std::string::npos);
}

// Only the isolator's notice ends a session of the object endpoint: an
// object server's message that carries a notice's code is answered as an
// order the endpoint does not serve, and the session goes on.
TEST_F(Daemon, AMessageWithANoticesCodeEndsNoSessionOfTheObjectEndpoint)
{
    StartDaemon();
    ASSERT_TRUE(DaemonUp());
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("DATESTOS", &conn), NO_ERROR);
    ISOSESSION *s = nullptr;
    char endpoint[] = "KQZODAOS";
    // The endpoint's thread may register it a moment after the daemon's queue is up.
    APIRET rc = ISO_RC_NOT_REACHED;
    for (int i = 0; i < 200 && rc == ISO_RC_NOT_REACHED; ++i)
        if ((rc = IsoInitClient2(conn, endpoint, nullptr, ISO_EP_QUEUE, 0, 0, &s, ISO_PRIORITY_NONE, 10000)) ==
            ISO_RC_NOT_REACHED)
            DosSleep(50);
    ASSERT_EQ(rc, NO_ERROR);
    constexpr uint16_t kNoOrder = 999;
    constexpr ULONG kSize = 40;
    for (uint16_t code : {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT,
                          ISO_MSG_LOSTSERVER, ISO_MSG_DATA}) {
        SCOPED_TRACE(code);
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(s, code, kSize));
        ASSERT_NE(m, nullptr);
        std::memset(m + sizeof(ISOMSGHDR), 0, kSize - sizeof(ISOMSGHDR));
        dmsg::detail::Put16(s, m + dmsg::kHead + dmsg::kCode, kNoOrder);
        ASSERT_EQ(IsoSend(s, 0, kSize, m, ISO_SEND_WHOLE), NO_ERROR);
        void *r = nullptr;
        ULONG cb = 0;
        ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), NO_ERROR) << "the session ended";
        dmsg::Answer a;
        EXPECT_TRUE(dmsg::DecodeAnswer(s, r, cb, a));
        EXPECT_EQ(a.result, danet::kRcUnknownOrder);
        (void)IsoFreeMsg(s, r);
    }
    EXPECT_EQ(IsoEndClient(conn, s), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(conn), NO_ERROR);
}

class DaemonTransactions : public Daemon {
protected:
    void Up(const std::vector<std::string> &args = {})
    {
        ASSERT_TRUE(library_.Start());
        StartDaemon(args);
        ASSERT_TRUE(DaemonUp());
        ASSERT_TRUE(c_.Open());
        ASSERT_TRUE(c_.Connect());
    }
    std::optional<Reply> Request(uint32_t number, const std::vector<uint8_t> &block)
    {
        PISOQ q = c_.EndRequest(number, block);
        return q ? RawClient::Read(q, 20000) : std::nullopt;
    }
    RawClient c_;
};

TEST_F(DaemonTransactions, AnEndingRequestRunsOnItsOwnWorkerAfterAConnectOrder)
{
    Up();
    const auto block = Block({PackedOrder(kEndTrans)});
    auto r = Request(7, block);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.type, dmn::kReplyRequest);
    EXPECT_EQ(r->msg.code, 0);
    EXPECT_EQ(r->msg.value, 7u);
    EXPECT_EQ(r->msg.releaseFlag, 1u);
    // The response: the request as sent, then a connect reply and the order's reply; this
    // small, it comes inside the answer's element, behind its record.
    EXPECT_EQ(r->msg.responseId, dmn::kResponseBehind);
    ASSERT_EQ(r->msg.responseLength, r->response.size());
    ASSERT_EQ(r->response.size(), block.size() + 181 + LS_GENERIC_REPLY_LENGTH);
    EXPECT_TRUE(std::equal(block.begin() + lcblk::kHeaderSize, block.end(), r->response.begin() + lcblk::kHeaderSize));
    LS_ORDER_HEADER first{};
    LsReadOrderHeader(r->response.data() + block.size(), &first);
    EXPECT_EQ(first.usCode, 1043);
    const auto seen = library_.seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].orders.size(), 2u);
    EXPECT_EQ(seen[0].orders[0].first, kConnectOrder);
    EXPECT_EQ(seen[0].orders[0].second.size(), kConnectOrderLength);
    EXPECT_EQ(seen[0].orders[1].first, kEndTrans);
    // The worker ended with its request: the next request opens a new session.
    ASSERT_TRUE(Request(8, block));
    const auto again = library_.seen();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].orders[0].first, kConnectOrder);
}

// A response too large to travel behind its answer's record comes in a block of its own, with
// the same bytes: the request as sent, then the replies.
TEST_F(DaemonTransactions, ALargeResponseComesInABlockOfItsOwn)
{
    Up();
    const std::vector<std::vector<uint8_t>> orders(400, PackedOrder(kEndTrans));
    const auto block = Block(orders);
    auto r = Request(9, block);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.code, 0);
    EXPECT_EQ(r->msg.responseId, dmn::kFirstBlockId);
    ASSERT_EQ(r->msg.responseLength, r->response.size());
    ASSERT_GT(r->response.size(), block.size());
    EXPECT_TRUE(std::equal(block.begin() + lcblk::kHeaderSize, block.end(), r->response.begin() + lcblk::kHeaderSize));
}

// A reply queue that the client ended and made anew under the same name between two requests
// is answered all the same, on the new queue: nothing of the daemon's stays on the old one.
TEST_F(DaemonTransactions, AReplyQueueEndedAndMadeAnewUnderItsNameIsStillAnswered)
{
    Up();
    const auto block = Block({PackedOrder(kEndTrans)});
    char name[ISOQ_GENNAME_LEN] = {};
    PISOQ q = nullptr;
    ASSERT_EQ(IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &q, name), NO_ERROR);
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(c_.SendRequest(n, block, name), NO_ERROR);
        auto r = RawClient::Read(q, 20000);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->msg.value, n);
        EXPECT_EQ(r->msg.code, 0);
        ASSERT_EQ(IsoQueueDestroy(q), NO_ERROR);
        q = nullptr;
        ASSERT_EQ(IsoQueueCreate(name, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &q), NO_ERROR);
    }
    (void)IsoQueueDestroy(q);
}

TEST_F(DaemonTransactions, TheConnectOrdersSessionKindFollowsTheRequestMode)
{
    Up();
    const struct {
        uint32_t mode;
        char kind;
    } cases[] = {
        {lcblk::kModeConnect, '0'},
        {lcblk::kModeDisconnect, '1'},
        // The library server ends a logon with its session: an ordinary
        // request that opens a session logs on anew.
        {lcblk::kModeOrdinary, '0'},
    };
    uint32_t n = 1;
    for (const auto &c : cases) {
        ASSERT_TRUE(Request(n, Block({PackedOrder(kEndTrans)}, c.mode)));
        const auto seen = library_.seen();
        ASSERT_EQ(seen.size(), n);
        const auto &connect = seen.back().orders.at(0);
        ASSERT_EQ(connect.first, kConnectOrder);
        EXPECT_EQ(static_cast<char>(connect.second.at(kOffSessionKind)), c.kind) << "mode " << c.mode;
        ++n;
    }
}

TEST_F(DaemonTransactions, AKeptSessionEndsAfterTheIdleTimeOut)
{
    Up({"-s", "-t300"});
    const auto block = Block({PackedOrder(kEndTrans)});
    ASSERT_TRUE(Request(1, block));
    ASSERT_TRUE(Request(2, block));
    DosSleep(1200);
    ASSERT_TRUE(Request(3, block));
    const auto seen = library_.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].orders.at(0).first, kConnectOrder);
    // Within the time-out the same session goes on, without a connect order.
    EXPECT_EQ(seen[1].session, seen[0].session);
    EXPECT_EQ(seen[1].orders.at(0).first, kEndTrans);
    // Later, a new session begins with one.
    EXPECT_EQ(seen[2].orders.at(0).first, kConnectOrder);
    EXPECT_EQ(seen[2].orders.at(0).second.size(), kConnectOrderLength);
}

TEST_F(DaemonTransactions, ALogOffOnAKeptSessionCarriesItsConnectOrderAndEndsTheSession)
{
    Up({"-s"});
    ASSERT_TRUE(Request(1, Block({PackedOrder(kEndTrans)}, lcblk::kModeConnect)));
    ASSERT_TRUE(Request(2, Block({PackedOrder(kEndTrans)})));
    ASSERT_TRUE(Request(3, Block({PackedOrder(kEndTrans)}, lcblk::kModeDisconnect)));
    ASSERT_TRUE(Request(4, Block({PackedOrder(kEndTrans)})));
    const auto seen = library_.seen();
    ASSERT_EQ(seen.size(), 4u);
    // An ordinary request on the kept session goes without a connect order,
    ASSERT_EQ(seen[1].session, seen[0].session);
    EXPECT_EQ(seen[1].orders.at(0).first, kEndTrans);
    // the log-off on it with one: the library server must hear of it.
    ASSERT_EQ(seen[2].session, seen[0].session);
    ASSERT_EQ(seen[2].orders.size(), 2u);
    ASSERT_EQ(seen[2].orders[0].first, kConnectOrder);
    EXPECT_EQ(static_cast<char>(seen[2].orders[0].second.at(kOffSessionKind)), '1');
    // The logged-off session is not used again: the next request opens one
    // and logs on anew.
    EXPECT_EQ(seen[3].orders.at(0).first, kConnectOrder);
    EXPECT_EQ(static_cast<char>(seen[3].orders[0].second.at(kOffSessionKind)), '0');
}

// A connect that the library server refuses leaves its session without a
// logon, a kept session too: the next request opens a session of its own and
// logs on anew, while an accepted one keeps the session.
TEST_F(DaemonTransactions, AKeptSessionWhoseConnectWasRefusedIsNotUsedAgain)
{
    Up({"-s"});
    const struct {
        const char *what;
        int32_t code;
        bool kept;
    } cases[] = {
        {"accepted", 0, true},
        {"refused", 7051, false},
    };
    uint32_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A log-on on the session kept from the case before (on a new one at first).
        ASSERT_TRUE(Request(++n, Block({PackedOrder(kEndTrans)})));
        library_.RefuseConnects(c.code);
        ASSERT_TRUE(Request(++n, Block({PackedOrder(kEndTrans)}, lcblk::kModeConnect)));
        library_.RefuseConnects(0);
        ASSERT_TRUE(Request(++n, Block({PackedOrder(kEndTrans)})));
        const auto seen = library_.seen();
        ASSERT_EQ(seen.size(), n);
        const auto &logon = seen[n - 2], &next = seen[n - 1];
        EXPECT_EQ(logon.orders.at(0).first, kConnectOrder);
        // A new session begins with its connect order (the isolator may
        // give it the handle the ended one had).
        EXPECT_EQ(next.orders.at(0).first, c.kept ? kEndTrans : kConnectOrder);
        if (c.kept) {
            EXPECT_EQ(next.session, logon.session);
        }
    }
}

TEST_F(DaemonTransactions, ABlockWhoseLengthDisagreesIsAnswered8810BeforeAnySession)
{
    Up();
    const auto r = Request(4, Block({PackedOrder(kEndTrans)}, lcblk::kModeOrdinary, 8));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.code, damn::kRcLengthMismatch);
    EXPECT_EQ(r->msg.value, 4u);
    EXPECT_EQ(r->msg.responseLength, 0u);
    // The connection's queue got it as well.
    const auto again = c_.Read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->msg.code, damn::kRcLengthMismatch);
    EXPECT_TRUE(library_.seen().empty());
}

TEST_F(DaemonTransactions, ARequestThatCannotBePackedLeavesNoHalfOpenSession)
{
    Up();
    const auto r = Request(1, Block({ZeroOrder(9999, 20)}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.code, danet::kRcUnknownOrder);
    EXPECT_TRUE(library_.seen().empty());
    // The transaction's next request logs on as the first one would have.
    ASSERT_TRUE(Request(2, Block({PackedOrder(kEndTrans)})));
    const auto seen = library_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].orders.at(0).first, kConnectOrder);
}

TEST_F(DaemonTransactions, ConnectLibraryAnswersEachRequestOfItsRange9105)
{
    Up();
    dmn::QueueMsg m;
    m.type = dmn::kMsgConnectLibrary;
    m.firstRequest = 5;
    m.lastRequest = 7;
    ASSERT_EQ(c_.Send(m), 0u);
    for (uint32_t n = 5; n <= 7; ++n) {
        const auto r = c_.Read();
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(r->msg.type, dmn::kReplyRequest);
        EXPECT_EQ(r->msg.code, damn::kRcNoBlock);
        EXPECT_EQ(r->msg.value, n);
    }
    EXPECT_FALSE(c_.Read(300));
}

TEST_F(DaemonTransactions, ALibraryServerThatGoesAwayIsAnsweredWithItsCode)
{
    Up();
    library_.Hold();
    PISOQ q = c_.EndRequest(1, Block({PackedOrder(kEndTrans)}));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(library_.WaitFor(1));
    library_.Stop();
    const auto r = RawClient::Read(q, 20000);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->msg.code == ISO_RC_SERVER_LOST || r->msg.code == ISO_RC_CLIENT_LOST) << r->msg.code;
}

TEST_F(DaemonTransactions, AClientThatDisconnectsWhileItsWorkerRunsIsAnsweredAtOnce)
{
    Up();
    library_.Hold();
    PISOQ q = c_.EndRequest(1, Block({ZeroOrder(kDescribe, 40)}));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(library_.WaitFor(1));
    dmn::QueueMsg bye;
    bye.type = dmn::kMsgDisconnect;
    ASSERT_EQ(c_.Send(bye, nullptr, 0), 0u);
    const auto r = c_.Read(5000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg.type, dmn::kReplyDisconnect);
    EXPECT_EQ(r->msg.code, 0);
    // The daemon's isolator connection for the client, named after its reply
    // queue, lives as long as the client's record: until the worker ends.
    ISOCONNECTION *probe = nullptr;
    EXPECT_EQ(IsoConnect(c_.replyName.c_str(), &probe), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    library_.Release();
    APIRET rc = ISO_RC_NAME_TAKEN;
    for (int i = 0; i < 500 && rc == ISO_RC_NAME_TAKEN; ++i) {
        DosSleep(20);
        rc = IsoConnect(c_.replyName.c_str(), &probe);
    }
    EXPECT_EQ(rc, 0u);
    if (rc == NO_ERROR)
        IsoDisconnect(probe);
    // The request itself was still answered.
    const auto answer = RawClient::Read(q, 5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->msg.code, 0);
}

TEST_F(DaemonTransactions, OpenTransactionsEndWithTheDaemonAtOnce)
{
    Up({"-s"});
    RawClient other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.Connect());
    ASSERT_TRUE(Request(1, Block({ZeroOrder(kDescribe, 40)})));
    PISOQ q = other.EndRequest(1, Block({PackedOrder(kEndTrans)}));
    ASSERT_TRUE(q && RawClient::Read(q, 20000));
    // Each worker acknowledges the terminate: the stop program does not wait
    // out the daemon's bound for any of them.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_EQ(WaitEnd(daemons_.front(), 10000), 0);
}

TEST_F(DaemonTransactions, AClientThatDiesInItsTransactionLeavesNothingBehind)
{
    Up();
    const std::string nameFile = root + "/client.name";
    const pid_t child = ForkChild([&] {
        RawClient c;
        if (!c.Open() || !c.Connect())
            return 1;
        std::ofstream(nameFile) << c.replyName;
        // An open transaction: its worker stays for the client's next request.
        PISOQ q = c.EndRequest(1, Block({ZeroOrder(kDescribe, 40)}));
        if (!q || !RawClient::Read(q, 20000))
            return 2;
        std::ofstream(nameFile + ".done");
        for (;;)
            DosSleep(1000);
    });
    for (int i = 0; i < 1000 && !std::filesystem::exists(nameFile + ".done"); ++i)
        DosSleep(20);
    ASSERT_TRUE(std::filesystem::exists(nameFile + ".done"));
    const std::string name = ReadHost(nameFile);
    ISOCONNECTION *probe = nullptr;
    ASSERT_EQ(IsoConnect(name.c_str(), &probe), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    kill(child, SIGKILL);
    WaitChild(child);
    // The worker learns that its client is gone, ends its session (the
    // library server rolls the transaction back) and the record goes.
    APIRET rc = ISO_RC_NAME_TAKEN;
    for (int i = 0; i < 500 && rc == ISO_RC_NAME_TAKEN; ++i) {
        DosSleep(20);
        rc = IsoConnect(name.c_str(), &probe);
    }
    EXPECT_EQ(rc, 0u);
    if (rc == NO_ERROR)
        IsoDisconnect(probe);
    // The daemon serves on.
    ASSERT_TRUE(Request(2, Block({PackedOrder(kEndTrans)})));
}

TEST_F(DaemonTransactions, TheClientInterfaceStartsTheDaemonAndGetsEachRequestsCode)
{
    ASSERT_TRUE(library_.Start());
    // The first connect starts the daemon from the root's programs.
    std::filesystem::create_symlink(KQZODAMN_PROGRAM, root + "/BIN/KQZODAMN");
    PDMNCONNECTION c = nullptr;
    ASSERT_EQ(DmnConnect(0, "TESTER", &c), 0);
    LSTSESSION *store = nullptr;
    ASSERT_EQ(lcst::LstConnectListMgr(damn::kStoreServer, "TESTER", nullptr, 0, &store), 0u);
    auto send = [&](uint32_t number, const std::vector<uint8_t> &block) {
        void *b = CmnGetStorage(static_cast<ULONG>(block.size()));
        std::memcpy(b, block.data(), block.size());
        const uint16_t rc = DmnEndRequest(c, number, 0, 1, static_cast<ULONG>(block.size()), b);
        CmnFreeStorage(b);
        return rc;
    };
    auto response = [&](uint32_t number, size_t *length) {
        LSTELEMHANDLE *e = nullptr;
        const uint16_t rc = DmnGetResponse(c, store, nullptr, number, 20000, &e);
        if (e) {
            *length = LstQueryElementLength(e);
            void *storage = LstQueryElementStorage(e);
            LstLCFreeElement(e);
            CmnFreeStorage(storage);
        }
        return rc;
    };
    const auto block = Block({PackedOrder(kEndTrans)});
    size_t length = 0;
    ASSERT_EQ(send(1, block), 0);
    EXPECT_EQ(response(1, &length), 0);
    EXPECT_EQ(length, block.size() + 181 + LS_GENERIC_REPLY_LENGTH);
    // Failures reach the request's own wait as their codes, not as its time-out.
    ASSERT_EQ(send(2, Block({PackedOrder(kEndTrans)}, lcblk::kModeOrdinary, 8)), 0);
    EXPECT_EQ(response(2, &length), damn::kRcLengthMismatch);
    library_.Hold();
    ASSERT_EQ(send(3, block), 0);
    ASSERT_TRUE(library_.WaitFor(2));
    library_.Stop();
    const uint16_t gone = response(3, &length);
    EXPECT_TRUE(gone == ISO_RC_SERVER_LOST || gone == ISO_RC_CLIENT_LOST) << gone;
    EXPECT_EQ(DmnDisconnect(c), 0);
    lcst::LstDisconnectListMgr(store);
}

// A daemon stopped in good order while a client still holds its connection:
// the next daemon starts at once and serves new clients, and the old client's
// next call is answered with its code instead of reaching the new daemon.
TEST_F(DaemonTransactions, ADaemonStartedAfterAnOrderlyStopServesWhileAnOldClientHoldsOn)
{
    ASSERT_TRUE(library_.Start());
    const pid_t first = StartDaemon();
    ASSERT_TRUE(DaemonUp());
    LSTSESSION *store = nullptr;
    ASSERT_EQ(lcst::LstConnectListMgr(damn::kStoreServer, "TESTER", nullptr, 0, &store), 0u);
    const auto block = Block({PackedOrder(kEndTrans)});
    auto request = [&](PDMNCONNECTION c, uint32_t number) {
        void *b = CmnGetStorage(static_cast<ULONG>(block.size()));
        std::memcpy(b, block.data(), block.size());
        uint16_t rc = DmnEndRequest(c, number, 0, 1, static_cast<ULONG>(block.size()), b);
        CmnFreeStorage(b);
        LSTELEMHANDLE *e = nullptr;
        if (rc == 0)
            rc = DmnGetResponse(c, store, nullptr, number, 20000, &e);
        if (e) {
            void *storage = LstQueryElementStorage(e);
            LstLCFreeElement(e);
            CmnFreeStorage(storage);
        }
        return rc;
    };
    PDMNCONNECTION old = nullptr;
    ASSERT_EQ(DmnConnect(0, "OLD", &old), 0);
    ASSERT_EQ(request(old, 1), 0);

    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(WaitEnd(first, 10000), 0);
    const pid_t second = StartDaemon({}, "second.out");
    ASSERT_TRUE(DaemonUp()) << ReadHost(root + "/second.out") << ReadHost(root + "/LOG/KQZODAMN.LOG");
    EXPECT_EQ(WaitEnd(second, 0), -2) << "the second daemon ended";
    PDMNCONNECTION fresh = nullptr;
    ASSERT_EQ(DmnConnect(0, "FRESH", &fresh), 0);
    EXPECT_EQ(request(fresh, 1), 0);

    // The old connection leads to the daemon that ended, not to this one.
    EXPECT_EQ(request(old, 2), DMN_RC_WRITE);
    EXPECT_EQ(DmnGiveElement(old, 12345), DMN_RC_WRITE);
    EXPECT_EQ(DmnDisconnect(old), 0);
    EXPECT_EQ(request(fresh, 2), 0);
    EXPECT_EQ(library_.seen().size(), 3u);
    EXPECT_EQ(DmnDisconnect(fresh), 0);
    lcst::LstDisconnectListMgr(store);
}

// A connection whose daemon was killed is joined to a daemon started anew, as
// the same record: a request sent to the killed one still ends its wait (it
// waits for the daemon it went to), and the next request is served.
TEST_F(DaemonTransactions, AConnectionWhoseDaemonWasKilledIsJoinedToTheNextOne)
{
    ASSERT_TRUE(library_.Start());
    std::filesystem::create_symlink(KQZODAMN_PROGRAM, root + "/BIN/KQZODAMN");
    const pid_t first = StartDaemon();
    ASSERT_TRUE(DaemonUp());
    LSTSESSION *store = nullptr;
    ASSERT_EQ(lcst::LstConnectListMgr(damn::kStoreServer, "TESTER", nullptr, 0, &store), 0u);
    const auto block = Block({PackedOrder(kEndTrans)});
    auto send = [&](PDMNCONNECTION c, uint32_t number) {
        void *b = CmnGetStorage(static_cast<ULONG>(block.size()));
        std::memcpy(b, block.data(), block.size());
        const uint16_t rc = DmnEndRequest(c, number, 0, 1, static_cast<ULONG>(block.size()), b);
        CmnFreeStorage(b);
        return rc;
    };
    auto response = [&](PDMNCONNECTION c, uint32_t number, ULONG ms) {
        LSTELEMHANDLE *e = nullptr;
        const uint16_t rc = DmnGetResponse(c, store, nullptr, number, ms, &e);
        if (e) {
            void *storage = LstQueryElementStorage(e);
            LstLCFreeElement(e);
            CmnFreeStorage(storage);
        }
        return rc;
    };
    PDMNCONNECTION c = nullptr;
    ASSERT_EQ(DmnConnect(0, "TESTER", &c), 0);
    EXPECT_EQ(DmnReconnect(c), 0) << "nothing to do while its daemon lives";
    library_.Hold();
    ASSERT_EQ(send(c, 1), 0);
    ASSERT_TRUE(library_.WaitFor(1));
    kill(first, SIGKILL);
    ASSERT_EQ(WaitEnd(first, 10000), -1);
    library_.Release();

    EXPECT_EQ(send(c, 2), DMN_RC_WRITE);
    EXPECT_EQ(DmnDaemonEnded(c), 1);
    ASSERT_EQ(DmnReconnect(c), 0) << ReadHost(root + "/LOG/KQZODAMN.LOG");
    EXPECT_EQ(DmnDaemonEnded(c), 0);
    // Waited for without a time-out, the request of the killed daemon ends.
    EXPECT_EQ(response(c, 1, SEM_INDEFINITE_WAIT), DMN_RC_TIMEOUT);
    ASSERT_EQ(send(c, 2), 0);
    EXPECT_EQ(response(c, 2, 20000), 0);
    EXPECT_EQ(DmnDisconnect(c), 0);
    lcst::LstDisconnectListMgr(store);
}

} // namespace
