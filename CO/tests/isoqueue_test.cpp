// Local queue endpoints: the endpoint record, creation and connection rules,
// reading with and without a time-out, and handing buffers over between real
// processes.
#include "fixture.h"

#include "kqzisoq.h"
#include "kqzstor.h"
#include "kqz/dos_mem.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

int OpenFds()
{
    int n = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// One-byte signals between a test and its forked child.
class Signal {
public:
    Signal() { EXPECT_EQ(pipe(fd_), 0); }
    ~Signal()
    {
        close(fd_[0]);
        close(fd_[1]);
    }
    void Raise() { (void)!write(fd_[1], "x", 1); }
    bool Await()
    {
        char c;
        return read(fd_[0], &c, 1) == 1;
    }

private:
    int fd_[2];
};

ISOQINFO Info(PISOQ ep)
{
    ISOQINFOIMAGE image{};
    EXPECT_EQ(IsoQueueQueryQInfo(ep, image.ab), NO_ERROR);
    ISOQINFO info{};
    IsoQInfoDecode(&image, &info);
    return info;
}

void *Message(const std::string &text)
{
    void *p = IsoQueueAllocMsgBuf(nullptr, static_cast<ULONG>(text.size() + 1));
    if (p)
        std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

using IsoQueueTest = FreshRoot;

TEST(IsoQInfo, EncodesLittleEndianAtItsOffsets)
{
    ISOQINFO info{3, 0x11223344u, 0x5566u, 0x778899AAu, 0xBBCCDDEEu, 0x01020304u, 0xA0B0C0D0u};
    ISOQINFOIMAGE image{};
    IsoQInfoEncode(&info, &image);
    const uint8_t want[ISOQINFO_LEN] = {3,    0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0xAA, 0x99, 0x88, 0x77, 0xEE,
                                        0xDD, 0xCC, 0xBB, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(image.ab, want, ISOQINFO_LEN), 0);
    ISOQINFO back{};
    IsoQInfoDecode(&image, &back);
    EXPECT_EQ(back.bKind, 3);
    EXPECT_EQ(back.hq, info.hq);
    EXPECT_EQ(back.usWinMsg, info.usWinMsg);
    EXPECT_EQ(back.hev, info.hev);
    EXPECT_EQ(back.pidOwner, info.pidOwner);
    EXPECT_EQ(back.ulSharedBuf, info.ulSharedBuf);
    EXPECT_EQ(back.ulGiveBuf, info.ulGiveBuf);
}

TEST_F(IsoQueueTest, CreateRefusesBadKindsAndNames)
{
    struct {
        const char *name;
        ULONG kind;
        APIRET rc;
    } cases[] = {
        {"QUEUES", ISOQ_KIND_QUEUE, ERROR_INVALID_FUNCTION}, // no backslash
        {nullptr, ISOQ_KIND_QUEUE, ERROR_INVALID_FUNCTION},
        {"\\QUEUES\\K", 0, ERROR_INVALID_FUNCTION},
        {"\\QUEUES\\K", ISOQ_KIND_WINDOW, ERROR_INVALID_FUNCTION},
        {"\\QUEUES\\K", ISOQ_KIND_SHARED4, ERROR_INVALID_FUNCTION},
        {"\\PIPES\\K", ISOQ_KIND_QUEUE, ERROR_QUE_INVALID_NAME},
    };
    for (auto c : cases) {
        PISOQ ep = reinterpret_cast<PISOQ>(&c);
        EXPECT_EQ(IsoQueueCreate(c.name, c.kind, 0, ISOQ_ORDER_FIFO, &ep), c.rc)
            << (c.name ? c.name : "(null)") << " kind " << c.kind;
        EXPECT_EQ(ep, nullptr);
    }
}

TEST_F(IsoQueueTest, CreatedEndpointAndDuplicateName)
{
    PISOQ ep = nullptr, again = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\DUP", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &ep), NO_ERROR);
    ISOQINFO info = Info(ep);
    EXPECT_EQ(info.bKind, ISOQ_KIND_QUEUE);
    EXPECT_NE(info.hq, 0u);
    EXPECT_NE(info.hev, 0u);
    EXPECT_EQ(info.pidOwner, 0u);
    // The record begins with the encoded fixed part.
    EXPECT_EQ(std::memcmp(ep, &info.bKind, 1), 0);

    // The event is named after the queue name's last part.
    HEV hev = 0;
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\DUP", &hev), NO_ERROR);
    DosCloseEventSem(hev);

    EXPECT_EQ(IsoQueueCreate("\\QUEUES\\CO\\DUP", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &again), ERROR_QUE_DUPLICATE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(IsoQueueDestroy(ep), NO_ERROR);
    // Both the queue and its event are gone: the name can be used again.
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\DUP", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &ep), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(ep), NO_ERROR);
}

TEST_F(IsoQueueTest, GenerateQueue)
{
    char name[ISOQ_GENNAME_LEN] = "x";
    PISOQ ep = reinterpret_cast<PISOQ>(name);
    EXPECT_EQ(IsoGenerateQueue(ISOQ_KIND_QUEUE, 3, &ep, name), NO_ERROR);
    EXPECT_EQ(ep, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(IsoGenerateQueue(ISOQ_KIND_WINDOW, ISOQ_ORDER_PRIORITY, &ep, name), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(ep, nullptr);

    PISOQ a = nullptr, b = nullptr;
    char nameA[ISOQ_GENNAME_LEN], nameB[ISOQ_GENNAME_LEN];
    ASSERT_EQ(IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &a, nameA), NO_ERROR);
    ASSERT_EQ(IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &b, nameB), NO_ERROR);
    ASSERT_EQ(std::strlen(nameA), ISOQ_GENNAME_LEN - 1u);
    EXPECT_EQ(std::string(nameA, 8), "\\QUEUES\\");
    EXPECT_EQ(std::strspn(nameA + 8, "ABCDEFGHIJKLMNOP"), 8u) << nameA;
    EXPECT_STRNE(nameA, nameB);
    PISOQ writer = nullptr;
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, nameA, 0, 0, &writer), NO_ERROR);
    EXPECT_EQ(Info(writer).pidOwner, 0u); // the caller owns it
    EXPECT_EQ(IsoQueueDisconnect(writer), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(a), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(b), NO_ERROR);
}

TEST_F(IsoQueueTest, ConnectRules)
{
    PISOQ ep = reinterpret_cast<PISOQ>(this);
    EXPECT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, "\\QUEUES\\CO\\NONE", 0, 0, &ep), ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_EQ(ep, nullptr);
    EXPECT_EQ(IsoQueueConnect(ISOQ_KIND_SHARED4, "\\QUEUES\\CO\\NONE", 0, 0, &ep), ERROR_INVALID_FUNCTION);

    // Without the window layer in the process there is no window to name.
    for (const char *name : {"1", "0x10", "\\QUEUES\\CO\\WIN", "", "12x"})
        EXPECT_EQ(IsoQueueConnect(ISOQ_KIND_WINDOW, name, 0, 0, &ep), ERROR_INVALID_HANDLE) << name;
    EXPECT_EQ(ep, nullptr);
}

TEST_F(IsoQueueTest, TimedReadOnAnEmptyQueue)
{
    PISOQ ep = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\EMPTY", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &ep), NO_ERROR);
    void *buf = this;
    ULONG cb = 9, prio = 9;
    EXPECT_EQ(IsoQueueTimedReadMsg(ep, 0, &buf, &cb, &prio), ERROR_QUE_EMPTY);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(IsoQueueTimedReadMsg(ep, 50, &buf, &cb, &prio), ERROR_TIMEOUT);
    EXPECT_EQ(IsoQueueDestroy(ep), NO_ERROR);
}

// Within one process the buffer passes by reference; the reader frees what
// it got, and nothing stays behind in either role.
TEST_F(IsoQueueTest, WithinOneProcessNothingLeaks)
{
    PISOQ owner = nullptr, writer = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\LOCAL", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, "\\QUEUES\\CO\\LOCAL", 0, 0, &writer), NO_ERROR);
    // Warm up once, so that lazily made kernel state is not counted.
    for (PISOQ via : {owner, writer}) {
        ASSERT_EQ(IsoQueueWriteMsg(via, Message("warm"), 5, 0, 0), NO_ERROR);
        void *got = nullptr;
        ASSERT_EQ(IsoQueueReadMsg(owner, &got, nullptr, nullptr), NO_ERROR);
        IsoQueueFreeMsgBuf(owner, got);
    }
    const int fds = OpenFds();
    for (int i = 0; i < 50; ++i) {
        std::string text = "message " + std::to_string(i);
        void *msg = Message(text);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(IsoQueueWriteMsg(i % 2 ? writer : owner, msg, static_cast<ULONG>(text.size() + 1), 0, 0), NO_ERROR);
        // Data that is not a giveable block is copied, and the copy is the reader's too.
        char local[16] = "on the stack";
        ASSERT_EQ(IsoQueueWriteMsg(writer, local, sizeof local, 0, 0), NO_ERROR);

        void *got = nullptr;
        ULONG cb = 0, prio = 99;
        ASSERT_EQ(IsoQueueReadMsg(owner, &got, &cb, &prio), NO_ERROR);
        EXPECT_EQ(cb, text.size() + 1);
        EXPECT_EQ(prio, 0u);
        EXPECT_EQ(text, static_cast<char *>(got));
        EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR);
        ASSERT_EQ(IsoQueueTimedReadMsg(owner, 1000, &got, &cb, &prio), NO_ERROR);
        EXPECT_STREQ(static_cast<char *>(got), "on the stack");
        EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR);
    }
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(IsoQueueDisconnect(writer), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

TEST_F(IsoQueueTest, SharedRequestBufferStaysWithTheEndpoint)
{
    PISOQ owner = nullptr, client = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\SHR", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_SHARED, "\\QUEUES\\CO\\SHR", 256, 0, &client), NO_ERROR);
    EXPECT_NE(Info(client).ulSharedBuf, 0u);
    void *shared = IsoQueueAllocMsgBuf(client, 100);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(IsoQueueAllocMsgBuf(client, 100), shared);
    EXPECT_EQ(IsoQueueFreeMsgBuf(client, shared), NO_ERROR); // not freed
    std::strcpy(static_cast<char *>(shared), "request");
    ASSERT_EQ(IsoQueueWriteMsg(client, shared, 8, 7, 0), NO_ERROR);
    std::strcpy(static_cast<char *>(shared), "still mine"); // the write kept it

    void *got = nullptr;
    ASSERT_EQ(IsoQueueReadMsg(owner, &got, nullptr, nullptr), NO_ERROR);
    EXPECT_STREQ(static_cast<char *>(got), "still mine"); // the same memory
    EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR);
    EXPECT_EQ(IsoQueueDisconnect(client), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

// A write hands over message buffers only: data inside the endpoint's shared
// request buffer, or in a private block of the caller, stays the caller's.
TEST_F(IsoQueueTest, WriteKeepsBuffersThatAreNotMessages)
{
    PISOQ owner = nullptr, client = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\KEEP", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_SHARED, "\\QUEUES\\CO\\KEEP", 256, 0, &client), NO_ERROR);
    char *shared = static_cast<char *>(IsoQueueAllocMsgBuf(client, 100));
    ASSERT_NE(shared, nullptr);
    void *priv = nullptr;
    ASSERT_EQ(DosAllocMem(&priv, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    struct Case {
        const char *what;
        char *data;
    } cases[] = {
        {"inside the shared request buffer", shared + 16},
        {"a private block", static_cast<char *>(priv)},
    };
    for (const Case &c : cases) {
        std::strcpy(c.data, c.what);
        ULONG cb = static_cast<ULONG>(std::strlen(c.what) + 1);
        ASSERT_EQ(IsoQueueWriteMsg(client, c.data, cb, 1, 0), NO_ERROR) << c.what;
        void *got = nullptr;
        ASSERT_EQ(IsoQueueReadMsg(owner, &got, nullptr, nullptr), NO_ERROR) << c.what;
        EXPECT_STREQ(static_cast<char *>(got), c.what);
        EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR) << c.what;
        ULONG left = 0, flags = 0;
        EXPECT_EQ(DosQueryMem(c.data, &left, &flags), NO_ERROR) << c.what << " is still mapped";
    }
    EXPECT_EQ(DosQueryMem(shared, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    std::strcpy(shared, "still usable");
    EXPECT_EQ(DosFreeMem(priv), NO_ERROR);
    EXPECT_EQ(IsoQueueDisconnect(client), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

// The owner creates, a child connects, sees the owner's pid in the record,
// writes at several priorities and hands each buffer over; the owner reads
// them highest priority first.
TEST_F(IsoQueueTest, CrossProcessRoundTripInPriorityOrder)
{
    PISOQ owner = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\PRIO", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &owner), NO_ERROR);
    const PID parent = DosQueryPid();
    pid_t child = ForkChild([parent] {
        PISOQ ep = nullptr;
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, "\\QUEUES\\CO\\PRIO", 0, 0, &ep) != NO_ERROR)
            return 2;
        ISOQINFOIMAGE image{};
        if (IsoQueueQueryQInfo(ep, image.ab) != NO_ERROR)
            return 3;
        const uint8_t *pid = image.ab + 11;
        PID recorded = pid[0] | (pid[1] << 8) | (pid[2] << 16) | (uint32_t(pid[3]) << 24);
        if (image.ab[0] != ISOQ_KIND_QUEUE || recorded != parent)
            return 4;
        for (ULONG prio : {3u, 15u, 0u, 7u}) {
            std::string text = "priority " + std::to_string(prio);
            void *msg = Message(text);
            if (!msg || IsoQueueWriteMsg(ep, msg, static_cast<ULONG>(text.size() + 1), 0, prio) != NO_ERROR)
                return 5;
            // Handed over: the writer's access is gone.
            if (CmnFreeStorage(msg) != ERROR_INVALID_ADDRESS)
                return 6;
        }
        return IsoQueueDisconnect(ep) == NO_ERROR ? 0 : 7;
    });
    ASSERT_EQ(WaitChild(child), 0);
    for (ULONG want : {15u, 7u, 3u, 0u}) {
        void *got = nullptr;
        ULONG cb = 0, prio = 99;
        ASSERT_EQ(IsoQueueTimedReadMsg(owner, 5000, &got, &cb, &prio), NO_ERROR);
        EXPECT_EQ(prio, want);
        EXPECT_EQ("priority " + std::to_string(want), static_cast<char *>(got));
        EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR);
        EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), ERROR_INVALID_ADDRESS);
    }
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

// A reader waiting with a time-out is woken by the writer's post, long before
// the time-out.
TEST_F(IsoQueueTest, TimedReadIsWokenByTheWriter)
{
    PISOQ owner = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\WAKE", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    pid_t child = ForkChild([] {
        PISOQ ep = nullptr;
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, "\\QUEUES\\CO\\WAKE", 0, 0, &ep) != NO_ERROR)
            return 2;
        DosSleep(100);
        return IsoQueueWriteMsg(ep, Message("late"), 5, 0, 0) == NO_ERROR ? 0 : 3;
    });
    void *got = nullptr;
    ULONG cb = 0, prio = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(IsoQueueTimedReadMsg(owner, 60000, &got, &cb, &prio), NO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_STREQ(static_cast<char *>(got), "late");
    EXPECT_EQ(IsoQueueFreeMsgBuf(owner, got), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0);

    // Posts with nothing queued do not end the wait early: the read waits out its
    // time and tells so.
    HEV hev = Info(owner).hev;
    std::atomic<bool> returned{false};
    std::thread poster([&] {
        while (!returned) {
            DosSleep(20);
            DosPostEventSem(hev);
        }
    });
    constexpr ULONG kWait = 300;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(IsoQueueTimedReadMsg(owner, kWait, &got, &cb, &prio), ERROR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWait));
    returned = true;
    poster.join();
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

// A read without a limit, in another thread of the owner, ends when the owner
// destroys the queue, with the queue's code instead of a message.
TEST_F(IsoQueueTest, DestroyEndsAReadWithoutLimit)
{
    PISOQ owner = nullptr;
    ASSERT_EQ(IsoQueueCreate("\\QUEUES\\CO\\ENDS", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    const HEV hev = Info(owner).hev;
    ASSERT_EQ(DosPostEventSem(hev), NO_ERROR);
    std::atomic<APIRET> got{NO_ERROR};
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        void *buf = nullptr;
        ULONG cb = 0, prio = 0;
        got = IsoQueueTimedReadMsg(owner, SEM_INDEFINITE_WAIT, &buf, &cb, &prio);
        returned = true;
    });
    // The reader's reset of the event shows that it has begun; the endpoint may
    // go from then on.
    ULONG posts = 1;
    while (posts != 0 && !returned && DosQueryEventSem(hev, &posts) == NO_ERROR)
        DosSleep(5);
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
    for (int i = 0; i < 6000 && !returned; ++i) // a reader left waiting would hold the test for ever
        DosSleep(5);
    if (!returned) {
        ADD_FAILURE() << "the read did not end";
        reader.detach();
        return;
    }
    reader.join();
    EXPECT_NE(got, NO_ERROR);
    EXPECT_NE(got, ERROR_QUE_EMPTY);
}

// A writer posts the event after its element is queued, so a reader can take the
// element before the post comes and then wake to an empty queue. A read without a
// limit must wait on until a message comes; the writers' messages all arrive, each
// writer's in its order.
TEST_F(IsoQueueTest, ReadWithoutLimitOutwaitsSignalsOfMessagesAlreadyRead)
{
    constexpr int kWriters = 4, kEach = 2500;
    constexpr const char *kName = "\\QUEUES\\CO\\RACE";
    PISOQ owner = nullptr;
    ASSERT_EQ(IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &owner), NO_ERROR);
    // On one processor a writer's post wakes the reader, who may run before
    // the writer is done: the interleavings the race needs come often.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<int> refused{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w, &refused] {
            PISOQ ep = nullptr;
            if (IsoQueueConnect(ISOQ_KIND_QUEUE, kName, 0, 0, &ep) != NO_ERROR) {
                refused += kEach;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                auto *m = static_cast<int32_t *>(IsoQueueAllocMsgBuf(ep, 2 * sizeof(int32_t)));
                if (!m) {
                    ++refused;
                    continue;
                }
                m[0] = w;
                m[1] = i;
                if (IsoQueueWriteMsg(ep, m, 2 * sizeof(int32_t), 0, 0) != NO_ERROR) {
                    IsoQueueFreeMsgBuf(ep, m);
                    ++refused;
                }
                std::this_thread::yield(); // lets the reader empty the queue now and then
            }
            IsoQueueDisconnect(ep);
        });
    std::vector<int> next(kWriters, 0);
    int read = 0, wrong = 0;
    std::vector<APIRET> failures;
    while (read + refused < kWriters * kEach && failures.size() < 10) {
        void *got = nullptr;
        ULONG cb = 0, prio = 0;
        const APIRET rc = IsoQueueTimedReadMsg(owner, SEM_INDEFINITE_WAIT, &got, &cb, &prio);
        if (rc != NO_ERROR) {
            failures.push_back(rc);
            continue;
        }
        const auto *m = static_cast<const int32_t *>(got);
        if (cb != 2 * sizeof(int32_t) || m[0] < 0 || m[0] >= kWriters || m[1] != next[m[0]]++)
            ++wrong;
        IsoQueueFreeMsgBuf(owner, got);
        ++read;
    }
    for (auto &t : writers)
        t.join();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(failures, std::vector<APIRET>{}) << "after " << read << " messages";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(read, kWriters * kEach);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(IsoQueueDestroy(owner), NO_ERROR);
}

// A write that fails leaves the buffer with the caller, who can still use and
// free it, and nothing of it stays behind.
TEST_F(IsoQueueTest, FailedWriteLeavesTheBufferWithTheCaller)
{
    Signal created, finish;
    pid_t owner = ForkChild([&] {
        PISOQ ep = nullptr;
        if (IsoQueueCreate("\\QUEUES\\CO\\GONE", ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_FIFO, &ep) != NO_ERROR)
            return 2;
        created.Raise();
        finish.Await();
        return 0; // ends without destroying: the queue goes with the process
    });
    ASSERT_TRUE(created.Await());
    PISOQ writer = nullptr;
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, "\\QUEUES\\CO\\GONE", 0, 0, &writer), NO_ERROR);
    EXPECT_EQ(Info(writer).pidOwner, static_cast<PID>(owner));
    finish.Raise();
    ASSERT_EQ(WaitChild(owner), 0);

    const int fds = OpenFds();
    void *msg = Message("undelivered");
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(IsoQueueWriteMsg(writer, msg, 12, 0, 0), NO_ERROR);
    EXPECT_EQ(IsoQueueWriteMsg(writer, msg, 12, 0, 16), ERROR_QUE_INVALID_PRIORITY);
    std::strcpy(static_cast<char *>(msg), "still mine");
    EXPECT_EQ(IsoQueueFreeMsgBuf(writer, msg), NO_ERROR);
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(IsoQueueDisconnect(writer), NO_ERROR);
}

// A program killed while it owns a queue (a crashed daemon) leaves its event
// semaphore open for ever; the program started again must get its queue back,
// while its clients of before still hold the old event.
TEST_F(IsoQueueTest, QueueOfAKilledOwnerCanBeCreatedAgain)
{
    constexpr const char *kName = "\\QUEUES\\CO\\CRASH";
    Signal created;
    pid_t owner = ForkChild([&] {
        PISOQ ep = nullptr;
        if (IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &ep) != NO_ERROR)
            return 2;
        created.Raise();
        for (;;)
            pause();
    });
    ASSERT_TRUE(created.Await());
    PISOQ before = nullptr, again = nullptr;
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, kName, 0, 0, &before), NO_ERROR);
    EXPECT_EQ(IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &again), ERROR_QUE_DUPLICATE);
    kill(owner, SIGKILL);
    ASSERT_EQ(WaitChild(owner), 128 + SIGKILL);

    PISOQ queue = nullptr;
    ASSERT_EQ(IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &queue), NO_ERROR);
    pid_t client = ForkChild([&] {
        PISOQ ep = nullptr;
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, kName, 0, 0, &ep) != NO_ERROR)
            return 2;
        DosSleep(100);
        return IsoQueueWriteMsg(ep, Message("after"), 6, 0, 0) == NO_ERROR ? 0 : 3;
    });
    // The timed read waits on the new event, which the new client posts.
    void *got = nullptr;
    ULONG cb = 0, prio = 0;
    ASSERT_EQ(IsoQueueTimedReadMsg(queue, 60000, &got, &cb, &prio), NO_ERROR);
    EXPECT_STREQ(static_cast<char *>(got), "after");
    EXPECT_EQ(IsoQueueFreeMsgBuf(queue, got), NO_ERROR);
    EXPECT_EQ(WaitChild(client), 0);

    EXPECT_EQ(IsoQueueDisconnect(before), NO_ERROR);
    EXPECT_EQ(IsoQueueDestroy(queue), NO_ERROR);
}

// An owner that destroys its queue in good order (a daemon stopped) while a
// client of it still holds its endpoint: the name is free for the next owner,
// whether the old one lives on or ends. The old client finds its queue gone
// and reaches nothing of the new one; new clients reach the new one.
TEST_F(IsoQueueTest, QueueDestroyedInOrderCanBeCreatedAgainWhileAClientHoldsIt)
{
    constexpr const char *kName = "\\QUEUES\\CO\\AGAIN";
    for (const bool ownerEnds : {true, false}) {
        SCOPED_TRACE(ownerEnds ? "the owner ends" : "the owner lives on");
        Signal created, destroy, destroyed, finish;
        pid_t owner = ForkChild([&] {
            PISOQ ep = nullptr;
            if (IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &ep) != NO_ERROR)
                return 2;
            created.Raise();
            destroy.Await();
            if (IsoQueueDestroy(ep) != NO_ERROR)
                return 3;
            destroyed.Raise();
            if (!ownerEnds)
                finish.Await();
            return 0;
        });
        ASSERT_TRUE(created.Await());
        PISOQ stale = nullptr;
        ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, kName, 0, 0, &stale), NO_ERROR);
        destroy.Raise();
        ASSERT_TRUE(destroyed.Await());
        if (ownerEnds) {
            ASSERT_EQ(WaitChild(owner), 0);
        }

        PISOQ queue = nullptr;
        ASSERT_EQ(IsoQueueCreate(kName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &queue), NO_ERROR);
        EXPECT_NE(Info(stale).hev, Info(queue).hev);
        void *msg = Message("stale");
        EXPECT_NE(IsoQueueWriteMsg(stale, msg, 6, 0, 0), NO_ERROR);
        EXPECT_EQ(IsoQueueFreeMsgBuf(stale, msg), NO_ERROR);
        pid_t client = ForkChild([&] {
            PISOQ ep = nullptr;
            if (IsoQueueConnect(ISOQ_KIND_QUEUE, kName, 0, 0, &ep) != NO_ERROR)
                return 2;
            DosSleep(100);
            return IsoQueueWriteMsg(ep, Message("fresh"), 6, 0, 0) == NO_ERROR ? 0 : 3;
        });
        // The new client posts the new queue's event, on which the read waits.
        void *got = nullptr;
        ULONG cb = 0, prio = 0;
        ASSERT_EQ(IsoQueueTimedReadMsg(queue, 60000, &got, &cb, &prio), NO_ERROR);
        EXPECT_STREQ(static_cast<char *>(got), "fresh");
        EXPECT_EQ(IsoQueueFreeMsgBuf(queue, got), NO_ERROR);
        EXPECT_EQ(WaitChild(client), 0);
        EXPECT_EQ(IsoQueueTimedReadMsg(queue, SEM_IMMEDIATE_RETURN, &got, &cb, &prio), ERROR_QUE_EMPTY);

        EXPECT_EQ(IsoQueueDisconnect(stale), NO_ERROR);
        EXPECT_EQ(IsoQueueDestroy(queue), NO_ERROR);
        if (!ownerEnds) {
            finish.Raise();
            EXPECT_EQ(WaitChild(owner), 0);
        }
    }
}

} // namespace
