// The daemon's client interface against a stand-in daemon in the test
// process (or in a child where the daemon must be another process): what
// each call sends, how answers come back, which answers are refused, and
// the keys of the element store.
#include "fakedmn.h"
#include "fixture.h"

#include "kqzdmn.h"
#include "kqzdmnmsg.h"
#include "kqzstor.h"
#include "kqz/dos_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using kqz::dafake::FakeDaemon;
using kqz::dafake::Seen;
namespace dmn = kqz::dmn;

namespace {

// A holder for local element handles, laid out as the store's header is.
struct StoreHolder {
    std::array<uint8_t, 220> bytes{};
};

class DaemonApi : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(fake.Create());
    }
    void TearDown() override
    {
        fake.Stop();
        FreshRoot::TearDown();
    }

    // Connects; the fake must be started.
    PDMNCONNECTION Connect(const char *name = "CLIENT")
    {
        PDMNCONNECTION c = nullptr;
        EXPECT_EQ(DmnConnect(0, name, &c), 0);
        return c;
    }

    // A request block in giveable storage.
    static void *Block(const std::string &text)
    {
        void *p = CmnGetStorage(static_cast<ULONG>(text.size()));
        std::memcpy(p, text.data(), text.size());
        return p;
    }

    static std::string Storage(LSTELEMHANDLE *e)
    {
        return std::string(static_cast<const char *>(LstQueryElementStorage(e)), LstQueryElementLength(e));
    }

    // Frees a response handle and its storage.
    static void FreeResponse(LSTELEMHANDLE *e)
    {
        void *storage = LstQueryElementStorage(e);
        EXPECT_EQ(LstLCFreeElement(e), NO_ERROR);
        EXPECT_EQ(CmnFreeStorage(storage), NO_ERROR);
    }

    FakeDaemon fake;
    StoreHolder store;
};

TEST_F(DaemonApi, ConnectNamesTheReplyQueueAndLaterMessagesCarryTheDaemonsIds)
{
    fake.Start();
    PDMNCONNECTION c = Connect("LCLONGERNAME");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(DmnConnectLibrary(c, 5, 7), 0);
    ASSERT_EQ(DmnDisconnectLibrary(c, 9), 0);
    ASSERT_EQ(DmnDisconnect(c), 0);
    auto seen = fake.WaitSeen(4);
    ASSERT_EQ(seen.size(), 4u);

    const dmn::QueueMsg &connect = seen[0].msg;
    EXPECT_EQ(connect.type, dmn::kMsgConnect);
    EXPECT_EQ(seen[0].priority, 15u);
    EXPECT_EQ(connect.clientRecord, 0u);
    EXPECT_EQ(connect.clientId, 0u);
    EXPECT_EQ(connect.clientName, "LCLONGER") << "a client name is cut to 8 characters";
    EXPECT_EQ(connect.replyQueue.rfind("\\QUEUES\\", 0), 0u);
    EXPECT_EQ(seen[0].writer, static_cast<PID>(getpid()));

    struct Expect {
        uint16_t type;
        ULONG priority;
    };
    const Expect later[] = {{dmn::kMsgConnectLibrary, 15}, {dmn::kMsgDisconnectLibrary, 9}, {dmn::kMsgDisconnect, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i + 1].msg.type, later[i].type);
        EXPECT_EQ(seen[i + 1].priority, later[i].priority);
        EXPECT_EQ(seen[i + 1].msg.clientId, FakeDaemon::kFirstClientId);
        EXPECT_EQ(seen[i + 1].msg.clientRecord, FakeDaemon::kFirstRecord);
    }
    EXPECT_EQ(seen[1].msg.firstRequest, 5u);
    EXPECT_EQ(seen[1].msg.lastRequest, 7u);
    EXPECT_EQ(seen[1].msg.clientPid, static_cast<uint32_t>(getpid()));
}

TEST_F(DaemonApi, RefusedConnectGivesTheDaemonsCodeAndNoConnection)
{
    fake.connectCode = 8818;
    fake.Start();
    PDMNCONNECTION c = reinterpret_cast<PDMNCONNECTION>(&store);
    EXPECT_EQ(DmnConnect(0, "C", &c), 8818);
    EXPECT_EQ(c, nullptr);
}

// The block goes with the message; the response comes back as a local
// element handle over storage of this process.
TEST_F(DaemonApi, RequestBlockTravelsAndResponseComesBackAsAnElement)
{
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    const std::string text(176 + 500, 'q');
    void *block = Block(text);
    ASSERT_EQ(DmnEndRequest(c, 0x2A, 7, 1, static_cast<ULONG>(text.size()), block), 0);
    EXPECT_EQ(static_cast<char *>(block)[0], 'q') << "the caller keeps its access";
    CmnFreeStorage(block);

    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 0x2A, 20000, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Storage(e), FakeDaemon::Response(text));
    EXPECT_EQ(LstQueryElementStoreType(e), 1u);
    EXPECT_EQ(LstQueryElementRetention(e), 0xFFFFFFFFu);
    FreeResponse(e);

    auto seen = fake.WaitSeen(2);
    const Seen &req = seen[1];
    EXPECT_EQ(req.msg.type, dmn::kMsgEndRequest);
    EXPECT_EQ(req.priority, 7u);
    EXPECT_EQ(req.msg.requestNumber, 0x2Au);
    EXPECT_EQ(req.msg.releaseFlag, 1u);
    EXPECT_EQ(req.msg.blockLength, text.size());
    EXPECT_EQ(req.msg.blockId, dmn::kFirstBlockId);
    ASSERT_EQ(req.blocks.size(), 1u);
    EXPECT_EQ(req.blocks[0], text);
    EXPECT_NE(req.msg.replyQueue, seen[0].msg.replyQueue) << "each request has its own reply queue";
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// A request waits on a reply queue of its own while it is pending; once answered, its queue
// serves the next request instead of being made anew.
TEST_F(DaemonApi, AnAnsweredRequestsReplyQueueServesTheNextOne)
{
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    void *block = Block("part");
    // Two at once, then one after both were answered.
    ASSERT_EQ(DmnEndRequest(c, 1, 0, 0, 4, block), 0);
    ASSERT_EQ(DmnEndRequest(c, 2, 0, 0, 4, block), 0);
    for (ULONG request : {1u, 2u}) {
        LSTELEMHANDLE *e = nullptr;
        ASSERT_EQ(DmnGetResponse(c, &store, nullptr, request, 20000, &e), 0);
        FreeResponse(e);
    }
    ASSERT_EQ(DmnEndRequest(c, 3, 0, 0, 4, block), 0);
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 3, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("part"));
    FreeResponse(e);
    CmnFreeStorage(block);

    auto seen = fake.WaitSeen(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[1].msg.replyQueue, seen[2].msg.replyQueue) << "requests pending at once wait apart";
    EXPECT_TRUE(seen[3].msg.replyQueue == seen[1].msg.replyQueue || seen[3].msg.replyQueue == seen[2].msg.replyQueue)
        << "an answered request's queue is used again";
    EXPECT_NE(seen[3].msg.replyQueue, seen[0].msg.replyQueue);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// Requests the daemon cannot take, and answers that are not responses.
TEST_F(DaemonApi, RefusedAndFailedRequests)
{
    fake.requestCode = [](const dmn::QueueMsg &m) { return uint16_t(m.requestNumber == 3 ? 8810 : 0); };
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);

    // Private memory cannot travel: nothing is sent, and the number stays free.
    std::vector<char> privateBlock(200, 'p');
    EXPECT_EQ(DmnEndRequest(c, 1, 0, 0, 200, privateBlock.data()), DMN_RC_GIVE_BLOCK);
    void *small = Block("tiny");
    EXPECT_EQ(DmnEndRequest(c, 1, 0, 0, 5000, small), DMN_RC_GIVE_BLOCK) << "a length beyond the block";
    EXPECT_EQ(DmnEndRequest(c, 1, 0, 0, 4, small), 0);
    // The same number again while it is pending.
    EXPECT_EQ(DmnEndRequest(c, 1, 0, 0, 4, small), DMN_RC_NO_MEMORY);
    CmnFreeStorage(small);

    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 1, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("tiny"));
    FreeResponse(e);

    // A request without a block, answered with the daemon's error code.
    ASSERT_EQ(DmnEndRequest(c, 3, 0, 0, 0, nullptr), 0);
    e = reinterpret_cast<LSTELEMHANDLE *>(&store);
    EXPECT_EQ(DmnGetResponse(c, &store, nullptr, 3, 20000, &e), 8810);
    EXPECT_EQ(e, nullptr);

    auto seen = fake.WaitSeen(3);
    ASSERT_EQ(seen.size(), 3u) << "connect and the two requests that went out, nothing more";
    EXPECT_EQ(seen[2].msg.blockId, dmn::kNoBlock);
    EXPECT_EQ(seen[2].msg.blockLength, 0u);
    EXPECT_TRUE(seen[2].blocks.empty());
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// A request that could not be written is not left pending: its number is
// free again, and nobody waits for an answer that cannot come.
TEST_F(DaemonApi, RequestThatCannotBeWrittenLeavesNothingPending)
{
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    fake.Stop();
    fake.Close();
    void *block = Block("lost");
    EXPECT_EQ(DmnEndRequest(c, 5, 0, 0, 4, block), DMN_RC_WRITE);
    CmnFreeStorage(block);
    auto start = std::chrono::steady_clock::now();
    LSTELEMHANDLE *e = nullptr;
    EXPECT_NE(DmnGetResponse(c, &store, nullptr, 5, 5000, &e), DMN_RC_TIMEOUT) << "no reply queue was kept to wait on";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

TEST_F(DaemonApi, TimedOutWaitCanBeRepeatedAndThenGetsTheResponse)
{
    fake.holdAll = true;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    void *block = Block("held");
    ASSERT_EQ(DmnEndRequest(c, 9, 0, 0, 4, block), 0);
    CmnFreeStorage(block);
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(DmnGetResponse(c, &store, nullptr, 9, 0, &e), DMN_RC_TIMEOUT);
    EXPECT_EQ(DmnGetResponse(c, &store, nullptr, 9, 150, &e), DMN_RC_TIMEOUT);
    EXPECT_EQ(e, nullptr);
    fake.Release();
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 9, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("held"));
    FreeResponse(e);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// The connection lends its request blocks, and lends one again only when nobody can read it
// any more: its request was answered, or it never went out. Every loan reads as a new block.
TEST_F(DaemonApi, RequestBlocksAreLentAgainOnlyWhenTheirRequestIsOver)
{
    fake.holdAll = true;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    auto zero = [](const void *p, ULONG cb) {
        const auto *b = static_cast<const uint8_t *>(p);
        return std::all_of(b, b + cb, [](uint8_t x) { return x == 0; });
    };
    auto size = [](void *p) {
        ULONG left = 0, flags = 0;
        EXPECT_EQ(DosQueryMem(p, &left, &flags), NO_ERROR);
        EXPECT_TRUE(flags & OBJ_GIVEABLE);
        return left;
    };

    void *first = DmnRequestBlock(c, 8);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(zero(first, size(first)));
    std::memcpy(first, "ABCDEFGH", 8);
    ASSERT_EQ(DmnEndRequest(c, 1, 0, 0, 8, first), 0);
    DmnReleaseRequestBlock(c, first);

    void *second = DmnRequestBlock(c, 8);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a block whose request is owed an answer is not lent";
    std::memcpy(second, "unsent", 6);
    DmnReleaseRequestBlock(c, second);
    EXPECT_EQ(DmnRequestBlock(c, 8), second) << "a block that never went out is lent again";
    EXPECT_TRUE(zero(second, 6));
    DmnReleaseRequestBlock(c, second);

    fake.Release();
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 1, 20000, &e), 0);
    EXPECT_EQ(Storage(e).substr(0, 13), FakeDaemon::Response("ABCDEFGH"));
    FreeResponse(e);
    void *again = DmnRequestBlock(c, 8);
    EXPECT_TRUE(again == first || again == second) << "an answered request's block is lent again";
    EXPECT_TRUE(zero(again, size(again))) << "no byte of the request before stays";
    DmnReleaseRequestBlock(c, again);

    const ULONG big = size(first) + 1;
    void *grown = DmnRequestBlock(c, big);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(size(grown), big);
    EXPECT_TRUE(zero(grown, big));
    DmnReleaseRequestBlock(c, grown);
    EXPECT_EQ(DmnRequestBlock(c, 0), nullptr);
    void *own = DmnRequestBlock(nullptr, 8);
    ASSERT_NE(own, nullptr) << "without a connection a block of the caller's own";
    EXPECT_EQ(DmnEndRequest(nullptr, 2, 0, 0, 8, own), DMN_RC_WRITE);
    DmnReleaseRequestBlock(nullptr, own);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// A request whose wait timed out keeps its block and its reply queue while its answer is owed:
// the late answer is read from its own block, and the next request, lent another block and
// waiting on another queue, gets its own answer, not the late one.
TEST_F(DaemonApi, ALateAnswerIsNeitherTheNextRequestsAnswerNorReadFromItsBlock)
{
    fake.holdAll = true;
    fake.readBlocksAtAnswer = true;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    auto send = [&](ULONG request, const std::string &text) {
        void *p = DmnRequestBlock(c, static_cast<ULONG>(text.size()));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, text.data(), text.size());
        EXPECT_EQ(DmnEndRequest(c, request, 0, 0, static_cast<ULONG>(text.size()), p), 0);
        DmnReleaseRequestBlock(c, p);
    };
    send(1, "request one");
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(DmnGetResponse(c, &store, nullptr, 1, 0, &e), DMN_RC_TIMEOUT);
    send(2, "request two");
    fake.Release(); // the first answer comes first, late

    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 2, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("request two"));
    FreeResponse(e);
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 1, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("request one"));
    FreeResponse(e);
    auto seen = fake.WaitSeen(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[1].msg.replyQueue, seen[2].msg.replyQueue);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// Only the daemon's answer to this very request counts: an answer for
// another request, a damaged one, and one written by another process are
// freed unread, and the real answer still comes through.
TEST_F(DaemonApi, AnswersThatAreNotTheDaemonsOrNotThisRequestsAreDropped)
{
    fake.holdAll = true;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    void *block = Block("real");
    ASSERT_EQ(DmnEndRequest(c, 21, 0, 0, 4, block), 0);
    CmnFreeStorage(block);
    auto seen = fake.WaitSeen(2);
    ASSERT_EQ(seen.size(), 2u);
    const std::string queue = seen[1].msg.replyQueue;

    auto write = [&](const std::vector<uint8_t> &bytes, bool withBlock) {
        PISOQ q = nullptr;
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, queue.c_str(), 0, 0, &q) != NO_ERROR)
            return false;
        void *buf = IsoQueueAllocMsgBuf(q, static_cast<ULONG>(bytes.size()));
        std::memcpy(buf, bytes.data(), bytes.size());
        void *forged = CmnGetStorage(6);
        std::memcpy(forged, "FORGED", 6);
        QUEUEBLOCK b{forged, 6};
        bool ok =
            IsoQueueWriteMsgBlocks(q, buf, static_cast<ULONG>(bytes.size()), withBlock ? 1 : 0, &b, 0, 0) == NO_ERROR;
        CmnFreeStorage(forged);
        IsoQueueDisconnect(q);
        return ok;
    };
    auto reply = [](uint32_t request) {
        dmn::ReplyMsg r;
        r.type = dmn::kReplyRequest;
        r.value = request;
        r.responseLength = 6;
        r.responseId = dmn::kFirstBlockId;
        dmn::ReplyMsgImage w;
        dmn::EncodeReplyMsg(r, w);
        return std::vector<uint8_t>(w.begin(), w.end());
    };
    // From the daemon's own process (this one): another request's answer, and a damaged one.
    ASSERT_TRUE(write(reply(22), true));
    std::vector<uint8_t> damaged = reply(21);
    damaged.pop_back();
    ASSERT_TRUE(write(damaged, true));
    // From a process that is not the daemon, with the right number.
    pid_t forger = ForkChild([&] { return write(reply(21), true) ? 0 : 1; });
    ASSERT_EQ(WaitChild(forger), 0);

    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(DmnGetResponse(c, &store, nullptr, 21, 100, &e), DMN_RC_TIMEOUT);
    fake.Release();
    ASSERT_EQ(DmnGetResponse(c, &store, nullptr, 21, 20000, &e), 0);
    EXPECT_EQ(Storage(e), FakeDaemon::Response("real"));
    FreeResponse(e);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// Threads of one process wait for their own requests at the same time; the
// daemon answers them in the reverse order.
TEST_F(DaemonApi, ThreadsWaitForTheirOwnResponsesAtOnce)
{
    constexpr int kThreads = 4;
    fake.holdRequests = kThreads;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    std::array<std::string, kThreads> got;
    std::array<uint16_t, kThreads> rcs{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string text = "request " + std::to_string(t);
            void *block = Block(text);
            rcs[t] = DmnEndRequest(c, 100 + t, 0, 0, static_cast<ULONG>(text.size()), block);
            CmnFreeStorage(block);
            LSTELEMHANDLE *e = nullptr;
            if (rcs[t] == 0)
                rcs[t] = DmnGetResponse(c, &store, nullptr, 100 + t, 20000, &e);
            if (rcs[t] == 0) {
                got[t] = Storage(e);
                FreeResponse(e);
            }
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(rcs[t], 0) << t;
        EXPECT_EQ(got[t], FakeDaemon::Response("request " + std::to_string(t)));
    }
    EXPECT_EQ(DmnDisconnect(c), 0);
}

TEST_F(DaemonApi, GiveElementSkipsOtherAnswersAndReturnsTheDaemonsCode)
{
    fake.giveCode = 9126;
    fake.strayBeforeGive = true;
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(DmnGiveElement(c, 1234), 9126);
    auto seen = fake.WaitSeen(2);
    EXPECT_EQ(seen[1].msg.type, dmn::kMsgGiveElement);
    EXPECT_EQ(seen[1].priority, 15u);
    EXPECT_EQ(seen[1].msg.element, 1234u);
    EXPECT_EQ(seen[1].msg.clientPid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// Messages the daemon takes no answer for: what each carries.
TEST_F(DaemonApi, MessagesWithoutAnswer)
{
    fake.Start();
    PDMNCONNECTION c = Connect();
    ASSERT_NE(c, nullptr);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(DmnSubmitRequestQueue(c, "SRQNAME", 11, 12, 30000), 0);
    ASSERT_EQ(DmnDisSRQ(c, 77), 0);
    // The queue is read by priority: the terminate must not overtake the others.
    fake.WaitSeen(3);
    EXPECT_EQ(DmnSubmitRequestQueue(c, std::string(200, 'N').c_str(), 1, 2, 0), DMN_RC_NO_MEMORY)
        << "a name that does not fit";
    ASSERT_EQ(DmnTerminate(c), 0);
    auto seen = fake.WaitSeen(4);
    ASSERT_EQ(seen.size(), 4u);
    const dmn::QueueMsg &srq = seen[1].msg;
    EXPECT_EQ(srq.type, dmn::kMsgSubmitRequestQueue);
    EXPECT_EQ(seen[1].priority, 15u);
    EXPECT_EQ(srq.submitName, "SRQNAME");
    EXPECT_EQ(srq.submitNumber1, 11u);
    EXPECT_EQ(srq.submitNumber2, 12u);
    EXPECT_GE(srq.submitExpiry, before + 30);
    EXPECT_LE(srq.submitExpiry, before + 32);
    EXPECT_EQ(seen[2].msg.type, dmn::kMsgStopRequestQueue);
    EXPECT_EQ(seen[2].priority, 0u);
    EXPECT_EQ(seen[2].msg.stopValue, 77u);
    EXPECT_EQ(seen[2].msg.stopConnection, FakeDaemon::kFirstClientId) << "the daemon's id, not an address";
    EXPECT_EQ(seen[3].msg.type, dmn::kMsgTerminate);
    EXPECT_EQ(seen[3].priority, 15u);
    EXPECT_EQ(DmnDisconnect(c), 0);
}

// A daemon that ends without answering does not keep its client waiting.
TEST(DaemonGone, WaitsEndWhenTheDaemonHasEnded)
{
    struct Case {
        const char *what;
        bool answerConnect;
    };
    for (const Case &k : {Case{"connect", false}, Case{"response without time-out", true}}) {
        SCOPED_TRACE(k.what);
        // A root each: what the ended stand-in leaves behind is not the next one's.
        std::string root = MakeFreshRoot();
        ASSERT_FALSE(root.empty());
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t daemon = ForkChild([&] {
            FakeDaemon fake;
            fake.answerConnect = k.answerConnect;
            fake.holdAll = true;
            if (!fake.Create())
                return 1;
            char c = 1;
            if (write(ready[1], &c, 1) != 1)
                return 2;
            fake.Start();
            // Ends once it has seen what it will not answer.
            fake.WaitSeen(k.answerConnect ? 2 : 1);
            _exit(0);
        });
        close(ready[1]);
        char c = 0;
        ssize_t n = read(ready[0], &c, 1);
        close(ready[0]);
        ASSERT_EQ(n, 1) << "the stand-in did not start: " << WaitChild(daemon);
        auto start = std::chrono::steady_clock::now();
        PDMNCONNECTION conn = nullptr;
        if (!k.answerConnect) {
            EXPECT_EQ(DmnConnect(0, "C", &conn), DMN_RC_CONNECT_REPLY);
            EXPECT_EQ(conn, nullptr);
        } else {
            ASSERT_EQ(DmnConnect(0, "C", &conn), 0);
            void *block = CmnGetStorage(8);
            ASSERT_EQ(DmnEndRequest(conn, 1, 0, 0, 8, block), 0);
            CmnFreeStorage(block);
            StoreHolder store;
            LSTELEMHANDLE *e = nullptr;
            EXPECT_EQ(DmnGetResponse(conn, &store, nullptr, 1, SEM_INDEFINITE_WAIT, &e), DMN_RC_TIMEOUT);
            EXPECT_EQ(DmnDisconnect(conn), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(WaitChild(daemon), 0);
        RemoveRoot(root);
    }
}

TEST(DaemonKeys, RequestKeys)
{
    struct Case {
        ULONG request;
        ULONG flag;
        const char *key;
    };
    const Case cases[] = {
        {255, DMN_KEY_RESPONSE, "000000FFB"},         {255, DMN_KEY_REQUEST, "000000FFA"},
        {0, DMN_KEY_RESPONSE, "00000000B"},           {0xFFFFFFFFu, DMN_KEY_REQUEST, "FFFFFFFFA"},
        {0xABCDEF12u, DMN_KEY_RESPONSE, "ABCDEF12B"},
    };
    for (const Case &c : cases) {
        char key[DMN_REQUEST_KEY_LEN];
        EXPECT_EQ(DmnRequestIDToElemKey(c.request, c.flag, key), key);
        EXPECT_STREQ(key, c.key);
    }
}

TEST(DaemonKeys, ObjectKeys)
{
    struct Case {
        const char *what;
        const char *item;
        const char *part; // the caller's text
        ULONG number;
        uint16_t version;
        const char *key;       // null: refused
        const char *partAfter; // the caller's text afterwards
    };
    const char *item = "ABCDEFGHIJKLMNOP";
    const Case cases[] = {
        {"plain", item, "base", 1, 0, "ABCDEFGH.IJKLMNOP.BASE.P1.V0", "BASE"},
        {"trailing blanks trimmed", item, "Tiff    ", 0xABC, 0x1F, "ABCDEFGH.IJKLMNOP.TIFF.PABC.V1F", "TIFF"},
        {"seven digits", item, "PART", 0x0FFFFFFF, 0, "ABCDEFGH.IJKLMNOP.PART.PFFFFFFF.V0", "PART"},
        {"eight digits split", item, "PART", 268435456, 0, "ABCDEFGH.IJKLMNOP.PART.P1000000.P0.V0", "PART"},
        {"longest key", item, "EIGHTCHR", 0xFFFFFFFF, 0xF, "ABCDEFGH.IJKLMNOP.EIGHTCHR.PFFFFFFF.PF.VF", "EIGHTCHR"},
        {"a key that would not fit", item, "EIGHTCHR", 0xFFFFFFFF, 0x10, nullptr, "EIGHTCHR"},
        {"nine letters", item, "ninechars", 1, 0, nullptr, "NINECHARS"},
        {"blank inside", item, "ab cd", 1, 0, nullptr, "AB CD"},
        {"digit first", item, "1abc", 1, 0, nullptr, "1ABC"},
        {"only blanks", item, "   ", 1, 0, nullptr, ""},
        {"item id too short", "ABCDEFGHIJKLMNO", "base", 1, 0, nullptr, "base"},
        {"item id too long", "ABCDEFGHIJKLMNOPQ", "base", 1, 0, nullptr, "base"},
        {"item id with a blank", "ABCDEFGH IJKLMNO", "base", 1, 0, nullptr, "base"},
        {"ninth not a capital", "ABCDEFGHiJKLMNOP", "base", 1, 0, nullptr, "base"},
        {"first not a capital", "1BCDEFGHIJKLMNOP", "base", 1, 0, nullptr, "base"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char part[32];
        std::strcpy(part, c.part);
        char key[DMN_OBJECT_KEY_LEN + 8];
        std::memset(key, '#', sizeof key);
        char *r = DmnCreateObjectIDKey(c.item, part, c.number, c.version, key);
        if (c.key) {
            EXPECT_EQ(r, key);
            EXPECT_STREQ(key, c.key);
            EXPECT_LE(std::strlen(key), DMN_OBJECT_KEY_LEN - 1);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(key[0], '#') << "nothing written";
        }
        EXPECT_STREQ(part, c.partAfter);
    }
    char part[] = "BASE";
    char key[DMN_OBJECT_KEY_LEN];
    EXPECT_EQ(DmnCreateObjectIDKey(nullptr, part, 1, 0, key), nullptr);
    EXPECT_EQ(DmnCreateObjectIDKey(item, nullptr, 1, 0, key), nullptr);
}

} // namespace
