// Named queues between real processes: orders, writers' process ids,
// giveable blocks that travel without a copy and leave nothing behind, the
// wake event of a DCWW_NOWAIT read, and the error codes callers test.
#include "fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../src/rootns.h"
#include "rawqueue.h"

namespace {

using Queues = FreshRoot;

int MemfdDescriptors()
{
    int n = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(e.path(), lec).string().find("memfd:") != std::string::npos)
            ++n;
    }
    return n;
}

int MemfdMappings()
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("memfd:") != std::string::npos;
    return n;
}

uint8_t Pattern(size_t i)
{
    return static_cast<uint8_t>(i * 131 + (i >> 12));
}

struct Got {
    APIRET rc = 0;
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *p = nullptr;
    ULONG priority = 0;
};

// A waiting read gives up after a while, so a writer that failed fails the test instead of hanging it.
Got Read(HQUEUE hq, ULONG wait = DCWW_WAIT, HEV hev = 0)
{
    Got g;
    g.rc = wait == DCWW_WAIT ? DosReadQueueTimed(hq, &g.rq, &g.cb, &g.p, 20000, &g.priority)
                             : DosReadQueue(hq, &g.rq, &g.cb, &g.p, 0, wait, &g.priority, hev);
    return g;
}

// Opens the queue in a child process; 0 when it could not.
HQUEUE OpenInChild(const char *name, PID *owner = nullptr)
{
    PID pid = 0;
    HQUEUE h = 0;
    if (DosOpenQueue(&pid, &h, name) != NO_ERROR || pid != static_cast<PID>(getppid()))
        return 0;
    if (owner)
        *owner = pid;
    return h;
}

class QueueOrder : public FreshRoot, public ::testing::WithParamInterface<ULONG> {};

// Three writer processes take turns (the parent hands each its turn), after
// one element of the owner's own, so the order of writing is known; all the
// writes are done before the first read.
TEST_P(QueueOrder, WritersAreReadInTheQueuesOrder)
{
    const ULONG order = GetParam();
    HQUEUE hq = 0, mine = 0;
    PID self = 0;
    ASSERT_EQ(DosCreateQueue(&hq, order, "\\QUEUES\\ORDER"), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&self, &mine, "\\QUEUES\\ORDER"), NO_ERROR);
    const ULONG prio[3][3] = {{3, 9, 3}, {9, 0, 15}, {3, 15, 0}};
    auto text = [](ULONG request) { return "e" + std::to_string(request); };
    struct Written {
        ULONG request;
        ULONG priority;
        PID writer;
    };
    std::vector<Written> written;
    int turn[3][2], done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t pids[3];
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(pipe(turn[w]), 0);
        pids[w] = ForkChild([&] {
            HQUEUE h = OpenInChild("\\queues\\order");
            char c = 0;
            for (int s = 0; h && write(done[1], &c, 1) == 1 && read(turn[w][0], &c, 1) == 1 && c == 'w'; ++s) {
                ULONG request = w * 100 + s;
                if (DosWriteQueue(h, request, text(request).size() + 1, text(request).data(), prio[w][s]))
                    return 2;
            }
            return h && c == 'q' ? 0 : 1;
        });
    }
    auto await = [&] {
        char c;
        ASSERT_EQ(read(done[0], &c, 1), 1);
    };
    for (int w = 0; w < 3; ++w)
        await(); // every writer has connected
    ULONG n = 99;
    ASSERT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(DosWriteQueue(mine, 999, text(999).size() + 1, text(999).data(), 7), NO_ERROR);
    written.push_back({999, 7, self});
    for (int s = 0; s < 3; ++s)
        for (int w = 0; w < 3; ++w) {
            ASSERT_EQ(write(turn[w][1], "w", 1), 1);
            await();
            written.push_back({static_cast<ULONG>(w * 100 + s), prio[w][s], static_cast<PID>(pids[w])});
        }
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(write(turn[w][1], "q", 1), 1);
        EXPECT_EQ(WaitChild(pids[w]), 0);
        close(turn[w][0]);
        close(turn[w][1]);
    }
    close(done[0]);
    close(done[1]);

    std::vector<Written> expected = written;
    if (order == QUE_LIFO)
        std::reverse(expected.begin(), expected.end());
    if (order == QUE_PRIORITY)
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Written &a, const Written &b) { return a.priority > b.priority; });
    for (const Written &e : expected) {
        Got g = Read(hq);
        ASSERT_EQ(g.rc, NO_ERROR);
        EXPECT_EQ(g.rq.ulData, e.request);
        EXPECT_EQ(g.rq.pid, e.writer) << "the reader learns who wrote it";
        EXPECT_EQ(g.priority, e.priority);
        ASSERT_EQ(g.cb, text(e.request).size() + 1);
        EXPECT_STREQ(static_cast<const char *>(g.p), text(e.request).c_str());
        EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    }
    EXPECT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT).rc, ERROR_QUE_EMPTY);
    EXPECT_EQ(DosCloseQueue(mine), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Orders, QueueOrder, ::testing::Values(QUE_FIFO, QUE_LIFO, QUE_PRIORITY), [](const auto &info) {
    return std::string(info.param == QUE_FIFO ? "Fifo" : info.param == QUE_LIFO ? "Lifo" : "Priority");
});

// Writers race each other and two reader threads; each writer's elements
// still come out in the order written, every one exactly once.
TEST_F(Queues, RacingWritersKeepTheirOwnOrder)
{
    constexpr int kWriters = 3, kEach = 300;
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\RACE"), NO_ERROR);
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w)
        pids.push_back(ForkChild([&] {
            HQUEUE h = OpenInChild("\\QUEUES\\RACE");
            char data[64] = {};
            for (int s = 0; s < kEach && h; ++s)
                if (DosWriteQueue(h, (w << 16) | s, sizeof data, data, s % 16) != NO_ERROR)
                    return 2;
            return h ? 0 : 1;
        }));
    std::atomic<int> left{kWriters * kEach};
    std::vector<std::pair<PID, ULONG>> seen[2];
    auto reader = [&](std::vector<std::pair<PID, ULONG>> &mine) {
        while (left.fetch_sub(1) > 0) {
            REQUESTDATA rq{};
            ULONG cb = 0;
            void *p = nullptr;
            if (DosReadQueueTimed(hq, &rq, &cb, &p, 20000, nullptr) != NO_ERROR)
                return;
            mine.emplace_back(rq.pid, rq.ulData);
            DosFreeMem(p);
        }
    };
    std::thread other(reader, std::ref(seen[1]));
    reader(seen[0]);
    other.join();
    for (pid_t pid : pids)
        EXPECT_EQ(WaitChild(pid), 0);

    std::set<ULONG> all;
    for (const auto &mine : seen) {
        std::map<ULONG, int> last; // writer -> last sequence number this thread saw
        for (auto [pid, request] : mine) {
            ULONG w = request >> 16;
            int s = static_cast<int>(request & 0xffff);
            ASSERT_LT(w, static_cast<ULONG>(kWriters));
            EXPECT_EQ(pid, static_cast<PID>(pids[w]));
            auto [it, fresh] = last.emplace(w, s);
            if (!fresh) {
                EXPECT_GT(s, it->second) << "writer " << w;
                it->second = s;
            }
            EXPECT_TRUE(all.insert(request).second) << "read twice: " << request;
        }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kWriters * kEach));
    DosCloseQueue(hq);
}

// The giver fills an 8 MiB block, gives it, frees its own access and only
// then writes it: the block still travels, and once the reader frees it
// neither process keeps a descriptor or a mapping of it.

// Whether thread tid of this process sleeps in epoll_wait (its system call, as /proc shows it).
bool AsleepInEpoll(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    f >> nr;
    return nr == SYS_epoll_wait || nr == SYS_epoll_pwait
#ifdef SYS_epoll_pwait2
           || nr == SYS_epoll_pwait2
#endif
        ;
}

// Two readers asleep on an empty queue, then a burst of two from another
// process: one reader may take both off the connection, giving one to its
// caller and leaving one in the queue's list. The other reader sleeps on a
// descriptor that is no longer ready, and must be woken for the element left.
TEST_F(Queues, AReaderThatTakesABurstWakesTheOtherSleeper)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\BURST"), NO_ERROR);
    for (int round = 0; round < 2000; ++round) {
        std::atomic<int> got{0};
        std::atomic<pid_t> tids[2] = {0, 0};
        auto reader = [&](int k) {
            tids[k] = static_cast<pid_t>(gettid());
            REQUESTDATA rq{};
            ULONG cb = 0;
            void *p = nullptr;
            if (DosReadQueue(hq, &rq, &cb, &p, 0, DCWW_WAIT, nullptr, 0) == NO_ERROR) {
                DosFreeMem(p);
                ++got;
            }
        };
        std::thread a(reader, 0), b(reader, 1);
        for (int k = 0; k < 2; ++k) {
            while (!tids[k].load())
                std::this_thread::yield();
            while (!AsleepInEpoll(tids[k].load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid_t child = ForkChild([] {
            HQUEUE h = OpenInChild("\\QUEUES\\BURST");
            char data[16] = {};
            for (int s = 0; s < 2 && h; ++s)
                if (DosWriteQueue(h, static_cast<ULONG>(s), sizeof data, data, 0) != NO_ERROR)
                    return 2;
            return h ? 0 : 1;
        });
        EXPECT_EQ(WaitChild(child), 0);
        // A guard against a hang, not a speed check: a reader left asleep
        // beside a waiting element would sleep for ever.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.load() < 2 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int seen = got.load();
        for (int k = seen; k < 2; ++k) // release a sleeper so the threads can be joined
            ASSERT_EQ(DosWriteQueue(hq, 99, 0, nullptr, 0), NO_ERROR);
        a.join();
        b.join();
        ASSERT_EQ(seen, 2) << "round " << round << ": a reader slept beside an element in the queue";
        ULONG left = 0;
        ASSERT_EQ(DosQueryQueue(hq, &left), NO_ERROR);
        for (; left > 0; --left) {
            Got g = Read(hq, DCWW_NOWAIT);
            DosFreeMem(g.p);
        }
    }
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}
TEST_F(Queues, GiveableBlockTravelsAndLeavesNothingBehind)
{
    constexpr ULONG kBig = 8u << 20;
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\BLOCKS"), NO_ERROR);
    pid_t child = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = OpenInChild("\\QUEUES\\BLOCKS", &owner);
        void *p = nullptr;
        if (!h || DosAllocSharedMem(&p, nullptr, kBig, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE))
            return 1;
        auto *bytes = static_cast<uint8_t *>(p);
        for (size_t i = 0; i < kBig; ++i)
            bytes[i] = Pattern(i);
        if (DosGiveSharedMem(p, owner, PAG_READ | PAG_WRITE) || DosFreeMem(p))
            return 2;
        if (MemfdMappings() != 0)
            return 3;
        if (DosWriteQueue(h, 42, kBig, p, 0) != NO_ERROR)
            return 4;
        DosCloseQueue(h);
        return MemfdDescriptors() ? 5 : MemfdMappings() ? 6 : 0;
    });
    Got g = Read(hq);
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.pid, static_cast<PID>(child));
    EXPECT_EQ(g.rq.ulData, 42u);
    ASSERT_EQ(g.cb, kBig);
    const auto *bytes = static_cast<const uint8_t *>(g.p);
    size_t bad = 0;
    for (size_t i = 0; i < kBig; ++i)
        bad += bytes[i] != Pattern(i);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(MemfdMappings(), 1);
    EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0) << "the giver's own check";
    EXPECT_EQ(MemfdDescriptors(), 0);
    EXPECT_EQ(MemfdMappings(), 0);
    DosCloseQueue(hq);
}

// A request buffer given once and written twice (two places in it) is
// mapped once by the reader and counted: it stays until both are freed.
TEST_F(Queues, BlockReceivedTwiceIsMappedOnce)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\TWICE"), NO_ERROR);
    pid_t child = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = OpenInChild("\\QUEUES\\TWICE", &owner);
        char *p = nullptr;
        if (!h || DosAllocSharedMem(reinterpret_cast<void **>(&p), nullptr, 65536, OBJ_GIVEABLE))
            return 1;
        std::strcpy(p, "first");
        std::strcpy(p + 4096, "second");
        if (DosGiveSharedMem(p, owner, 0) || DosWriteQueue(h, 1, 100, p, 0) || DosWriteQueue(h, 2, 100, p + 4096, 0) ||
            DosFreeMem(p))
            return 2;
        DosCloseQueue(h);
        return MemfdDescriptors() + MemfdMappings() ? 3 : 0;
    });
    Got a = Read(hq), b = Read(hq);
    ASSERT_EQ(a.rc, NO_ERROR);
    ASSERT_EQ(b.rc, NO_ERROR);
    EXPECT_EQ(static_cast<char *>(b.p) - static_cast<char *>(a.p), 4096);
    EXPECT_EQ(MemfdMappings(), 1);
    EXPECT_EQ(MemfdDescriptors(), 1);
    EXPECT_EQ(DosFreeMem(a.p), NO_ERROR);
    EXPECT_STREQ(static_cast<const char *>(b.p), "second") << "still mapped for the second element";
    EXPECT_EQ(MemfdMappings(), 1);
    EXPECT_EQ(DosFreeMem(b.p), NO_ERROR);
    EXPECT_EQ(MemfdMappings() + MemfdDescriptors(), 0);
    EXPECT_EQ(WaitChild(child), 0);
    DosCloseQueue(hq);
}

// Copied data of every size comes back as a block the reader frees; the
// empty element is a null pointer.
TEST_F(Queues, CopiedDataOfAnySizeArrivesIntact)
{
    const ULONG sizes[] = {0, 1, 4096, 32 * 1024, 32 * 1024 + 1, 1u << 20};
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\SIZES"), NO_ERROR);
    pid_t child = ForkChild([&] {
        HQUEUE h = OpenInChild("\\QUEUES\\SIZES");
        for (ULONG cb : sizes) {
            std::vector<uint8_t> data(cb);
            for (size_t i = 0; i < cb; ++i)
                data[i] = Pattern(i + cb);
            if (!h || DosWriteQueue(h, cb, cb, cb ? data.data() : nullptr, 0) != NO_ERROR)
                return 1;
        }
        return MemfdDescriptors() ? 2 : 0;
    });
    for (ULONG cb : sizes) {
        Got g = Read(hq);
        ASSERT_EQ(g.rc, NO_ERROR);
        EXPECT_EQ(g.rq.ulData, cb);
        ASSERT_EQ(g.cb, cb);
        if (cb == 0) {
            EXPECT_EQ(g.p, nullptr);
            continue;
        }
        const auto *bytes = static_cast<const uint8_t *>(g.p);
        size_t bad = 0;
        for (size_t i = 0; i < cb; ++i)
            bad += bytes[i] != Pattern(i + cb);
        EXPECT_EQ(bad, 0u) << cb;
        EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    }
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(MemfdMappings() + MemfdDescriptors(), 0);
    DosCloseQueue(hq);
}

// The owner's process writes straight into its queue: from another thread
// while a reader waits, and a giveable block comes back as the same mapping.
TEST_F(Queues, OwnersOwnWritesNeedNoSocket)
{
    HQUEUE hq = 0, mine = 0;
    PID owner = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_PRIORITY, "\\QUEUES\\LOCAL"), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&owner, &mine, "\\QUEUES\\LOCAL"), NO_ERROR);
    EXPECT_EQ(owner, static_cast<PID>(getpid()));

    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DosWriteQueue(mine, 5, 5, const_cast<char *>("late"), 3);
    });
    Got g; // a plain waiting read: the other thread is sure to write
    g.rc = DosReadQueue(hq, &g.rq, &g.cb, &g.p, 0, DCWW_WAIT, &g.priority, 0);
    late.join();
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(g.rq.ulData, 5u);
    EXPECT_EQ(g.priority, 3u);
    EXPECT_STREQ(static_cast<const char *>(g.p), "late");
    EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);

    void *block = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&block, nullptr, 8192, OBJ_GIVEABLE), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(hq, 6, 100, static_cast<char *>(block) + 100, 0), NO_ERROR);
    g = Read(hq);
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.p, static_cast<char *>(block) + 100);
    EXPECT_EQ(MemfdMappings(), 1);
    EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    EXPECT_EQ(DosFreeMem(block), NO_ERROR);
    EXPECT_EQ(DosFreeMem(block), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(MemfdMappings() + MemfdDescriptors(), 0);

    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_EQ(DosWriteQueue(mine, 7, 0, nullptr, 0), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosCloseQueue(mine), NO_ERROR);
}

TEST_F(Queues, ClosingWakesAWaitingReader)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_LIFO, "\\QUEUES\\CLOSING"), NO_ERROR);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DosCloseQueue(hq);
    });
    Got g;
    EXPECT_EQ(DosReadQueue(hq, &g.rq, &g.cb, &g.p, 0, DCWW_WAIT, &g.priority, 0), ERROR_QUE_INVALID_HANDLE);
    closer.join();
    PID pid = 0;
    HQUEUE h = 0;
    EXPECT_EQ(DosOpenQueue(&pid, &h, "\\QUEUES\\CLOSING"), ERROR_QUE_NAME_NOT_EXIST);
}

TEST_F(Queues, EmptyQueueAnswersQueEmpty)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\EMPTY"), NO_ERROR);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT).rc, ERROR_QUE_EMPTY);
    Got g;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosReadQueueTimed(hq, &g.rq, &g.cb, &g.p, 150, &g.priority), ERROR_QUE_EMPTY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    DosCloseQueue(hq);
}

// A DCWW_NOWAIT read with an event semaphore has the next writer post it,
// whether the writer is another process or the owner's own.
TEST_F(Queues, NowaitReadHasTheNextWriterPostItsEvent)
{
    HQUEUE hq = 0;
    HEV hev = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\WAKE"), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT, hev).rc, ERROR_QUE_EMPTY);
    pid_t child = ForkChild([&] {
        HQUEUE h = OpenInChild("\\QUEUES\\WAKE");
        return h && DosWriteQueue(h, 1, 0, nullptr, 0) == NO_ERROR ? 0 : 1;
    });
    EXPECT_EQ(DosWaitEventSem(hev, 10000), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0);
    Got g = Read(hq, DCWW_NOWAIT, hev);
    EXPECT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.pid, static_cast<PID>(child));

    ULONG posts = 0;
    ASSERT_EQ(DosResetEventSem(hev, &posts), NO_ERROR);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT, hev).rc, ERROR_QUE_EMPTY);
    EXPECT_EQ(DosWriteQueue(hq, 2, 0, nullptr, 0), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, 0), NO_ERROR);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT).rc, NO_ERROR);
    DosCloseQueue(hq);
    DosCloseEventSem(hev);
}

// A writer that came before any such read, and so found nothing to post
// then, still posts the event that a later DCWW_NOWAIT read asks for.
TEST_F(Queues, NowaitReadAfterAWriterCameHasItPostTheEvent)
{
    HQUEUE hq = 0;
    HEV hev = 0, go = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\LATEWAKE"), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\LATEWAKE_GO", &go, 0, 0), NO_ERROR);
    pid_t child = ForkChild([&] {
        HQUEUE h = OpenInChild("\\QUEUES\\LATEWAKE");
        HEV next = 0;
        if (!h || DosOpenEventSem("\\SEM32\\LATEWAKE_GO", &next) || DosWriteQueue(h, 1, 0, nullptr, 0))
            return 1;
        if (DosWaitEventSem(next, 10000))
            return 2;
        return DosWriteQueue(h, 2, 0, nullptr, 0) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(Read(hq).rq.ulData, 1u);
    EXPECT_EQ(Read(hq, DCWW_NOWAIT, hev).rc, ERROR_QUE_EMPTY);
    ASSERT_EQ(DosPostEventSem(go), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, 10000), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0);
    Got g = Read(hq, DCWW_NOWAIT);
    EXPECT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.ulData, 2u);
    DosCloseQueue(hq);
    DosCloseEventSem(hev);
    DosCloseEventSem(go);
}

TEST_F(Queues, ErrorsAreTheSystemsCodes)
{
    HQUEUE hq = 0, h = 0;
    PID pid = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\ERRORS"), NO_ERROR);
    Got g;
    struct Case {
        const char *what;
        APIRET rc;
        APIRET expected;
    } cases[] = {
        {"duplicate create", DosCreateQueue(&h, QUE_FIFO, "\\queues\\errors"), ERROR_QUE_DUPLICATE},
        {"open of a missing queue", DosOpenQueue(&pid, &h, "\\QUEUES\\MISSING"), ERROR_QUE_NAME_NOT_EXIST},
        {"create without the prefix", DosCreateQueue(&h, QUE_FIFO, "\\SEM32\\ERRORS"), ERROR_QUE_INVALID_NAME},
        {"open without the prefix", DosOpenQueue(&pid, &h, "QUEUES\\ERRORS"), ERROR_QUE_INVALID_NAME},
        {"priority 16", DosWriteQueue(hq, 0, 0, nullptr, 16), ERROR_QUE_INVALID_PRIORITY},
        {"write to no handle", DosWriteQueue(hq + 1000, 0, 0, nullptr, 0), ERROR_QUE_INVALID_HANDLE},
        {"read from no handle", DosReadQueue(hq + 1000, &g.rq, &g.cb, &g.p, 0, DCWW_NOWAIT, &g.priority, 0),
         ERROR_QUE_INVALID_HANDLE},
        {"close of no handle", DosCloseQueue(hq + 1000), ERROR_QUE_INVALID_HANDLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;

    pid_t child = ForkChild([&] {
        HQUEUE dup = 0, w = OpenInChild("\\QUEUES\\ERRORS");
        Got cg;
        if (DosCreateQueue(&dup, QUE_FIFO, "\\QUEUES\\ERRORS") != ERROR_QUE_DUPLICATE)
            return 1;
        if (DosWriteQueue(w, 0, 0, nullptr, 16) != ERROR_QUE_INVALID_PRIORITY)
            return 2;
        // Only the owner reads.
        if (DosReadQueue(w, &cg.rq, &cg.cb, &cg.p, 0, DCWW_NOWAIT, &cg.priority, 0) != ERROR_ACCESS_DENIED)
            return 3;
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    DosCloseQueue(hq);
}

// A queue named in a request is written only when the process the caller
// names owns it: the owner's id opens it, any other id is refused and leaves
// no handle behind.
TEST_F(Queues, OwnedOpenTakesOnlyTheNamedOwnersQueue)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\OWNED"), NO_ERROR);
    const PID owner = DosQueryPid();
    pid_t child = ForkChild([&] {
        HQUEUE h = 77;
        if (kqz::OpenOwnedQueue("\\QUEUES\\OWNED", DosQueryPid(), &h) != ERROR_ACCESS_DENIED || h != 0)
            return 1;
        if (kqz::OpenOwnedQueue("\\QUEUES\\MISSING", owner, &h) != ERROR_QUE_NAME_NOT_EXIST)
            return 2;
        if (kqz::OpenOwnedQueue("\\QUEUES\\OWNED", owner, &h) != NO_ERROR || h == 0)
            return 3;
        char text[] = "to the owner";
        return DosWriteQueue(h, 5, sizeof text, text, 0) == NO_ERROR ? 0 : 4;
    });
    EXPECT_EQ(WaitChild(child), 0);
    Got g = Read(hq);
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.pid, static_cast<PID>(child));
    EXPECT_EQ(g.rq.ulData, 5u);
    EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    DosCloseQueue(hq);
}

TEST_F(Queues, WritingAfterTheOwnerDiedFails)
{
    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    pid_t owner = ForkChild([&] {
        HQUEUE hq = 0;
        if (DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\DYING") != NO_ERROR)
            return 1;
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(quit[0], &c, 1) != 1)
            return 2;
        return 0; // dies owning the queue
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    PID pid = 0;
    HQUEUE h = 0;
    ASSERT_EQ(DosOpenQueue(&pid, &h, "\\QUEUES\\DYING"), NO_ERROR);
    EXPECT_EQ(pid, static_cast<PID>(owner));
    EXPECT_EQ(DosWriteQueue(h, 1, 4, const_cast<char *>("abc"), 0), NO_ERROR);
    ASSERT_EQ(write(quit[1], &c, 1), 1);
    EXPECT_EQ(WaitChild(owner), 0);
    EXPECT_EQ(DosWriteQueue(h, 2, 4, const_cast<char *>("abc"), 0), ERROR_QUE_INVALID_HANDLE);
    ULONG n = 0;
    EXPECT_EQ(DosQueryQueue(h, &n), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosCloseQueue(h), NO_ERROR);
    HQUEUE again = 0;
    EXPECT_EQ(DosCreateQueue(&again, QUE_FIFO, "\\QUEUES\\DYING"), NO_ERROR) << "the dead owner's name is free";
    DosCloseQueue(again);
    for (int fd : {ready[0], ready[1], quit[0], quit[1]})
        close(fd);
}

// Elements that nobody reads hold their blocks until the owner purges or
// closes the queue; both let them go.
TEST_F(Queues, PurgeAndCloseFreeWaitingElements)
{
    for (bool purge : {true, false}) {
        SCOPED_TRACE(purge ? "purge" : "close");
        HQUEUE hq = 0;
        ASSERT_EQ(DosCreateQueue(&hq, QUE_PRIORITY, "\\QUEUES\\UNREAD"), NO_ERROR);
        pid_t child = ForkChild([&] {
            PID owner = 0;
            HQUEUE h = OpenInChild("\\QUEUES\\UNREAD", &owner);
            void *p = nullptr;
            if (!h || DosAllocSharedMem(&p, nullptr, 1u << 20, OBJ_GIVEABLE) || DosGiveSharedMem(p, owner, 0) ||
                DosFreeMem(p) || DosWriteQueue(h, 1, 1u << 20, p, 1))
                return 1;
            std::vector<char> copied(100000, 'c');
            if (DosWriteQueue(h, 2, copied.size(), copied.data(), 2) || DosWriteQueue(h, 3, 3, copied.data(), 3))
                return 2;
            return 0;
        });
        ASSERT_EQ(WaitChild(child), 0);
        ULONG n = 0;
        ASSERT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(MemfdDescriptors(), 2) << "the two blocks wait with their elements";
        if (purge) {
            EXPECT_EQ(DosPurgeQueue(hq), NO_ERROR);
            EXPECT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(MemfdDescriptors(), 0);
        }
        EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
        EXPECT_EQ(MemfdDescriptors(), 0);
    }
}

// A child forked while another thread is inside a queue call can still use
// queues (a child that hangs is ended by its alarm and fails the test); the
// owner's own writer handle that it inherited reaches no reader, and says so.
TEST_F(Queues, ForkWhileAnotherThreadIsInsideACall)
{
    HQUEUE hq = 0, mine = 0;
    PID pid = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\FORKED"), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&pid, &mine, "\\QUEUES\\FORKED"), NO_ERROR);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        ULONG n = 0;
        while (!stop.load(std::memory_order_relaxed))
            DosQueryQueue(mine, &n);
    });
    int failed = 0;
    for (int i = 0; i < 100 && !failed; ++i) {
        pid_t child = ForkChild([&] {
            alarm(5);
            PID owner = 0;
            HQUEUE h = 0;
            if (DosOpenQueue(&owner, &h, "\\QUEUES\\FORKED") != NO_ERROR || owner != static_cast<PID>(getppid()))
                return 1;
            if (DosWriteQueue(mine, 1, 0, nullptr, 0) != ERROR_QUE_INVALID_HANDLE)
                return 2;
            return DosWriteQueue(h, 2, 0, nullptr, 0) == NO_ERROR && DosCloseQueue(h) == NO_ERROR ? 0 : 3;
        });
        failed = WaitChild(child);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(failed, 0);
    ULONG n = 0;
    EXPECT_EQ(DosQueryQueue(hq, &n), NO_ERROR);
    EXPECT_EQ(n, 100u) << "every child's write through its own handle arrived";
    DosCloseQueue(mine);
    DosCloseQueue(hq);
}

// A child forked by the owner holds copies of the queue's descriptors; they
// must not keep the queue alive once the owner has closed it: its name is
// free again and a connected writer learns that the owner has gone.
TEST_F(Queues, ForkedChildDoesNotKeepAClosedQueueAlive)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\INHERITED"), NO_ERROR);
    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    pid_t writer = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = OpenInChild("\\QUEUES\\INHERITED", &owner);
        if (!h || DosWriteQueue(h, 1, 0, nullptr, 0) != NO_ERROR)
            return 1;
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(quit[0], &c, 1) != 1)
            return 2;
        return DosWriteQueue(h, 2, 0, nullptr, 0) == ERROR_QUE_INVALID_HANDLE ? 0 : 3;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Got g = Read(hq); // the writer's connection is accepted now
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.ulData, 1u);
    pid_t bystander = ForkChild([&] {
        char b = 1; // lives on with whatever it inherited
        return write(ready[1], &b, 1) == 1 && read(quit[0], &b, 1) == 1 ? 0 : 1;
    });
    ASSERT_EQ(read(ready[0], &c, 1), 1); // its fork is complete
    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    HQUEUE again = 0;
    EXPECT_EQ(DosCreateQueue(&again, QUE_FIFO, "\\QUEUES\\INHERITED"), NO_ERROR) << "the name is free";
    DosCloseQueue(again);
    ASSERT_EQ(write(quit[1], "xx", 2), 2);
    EXPECT_EQ(WaitChild(writer), 0) << "the writer's next write fails";
    EXPECT_EQ(WaitChild(bystander), 0);
    for (int fd : {ready[0], ready[1], quit[0], quit[1]})
        close(fd);
}

// A copy the owner's own process cannot make is a code, never an exception
// through the C interface.
TEST_F(Queues, OwnersWriteWithoutMemoryForTheCopyFails)
{
#ifdef KQZ_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator ends the process when memory runs out";
#endif
    pid_t child = ForkChild([] {
        HQUEUE hq = 0, mine = 0;
        PID pid = 0;
        if (DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\NOROOM") || DosOpenQueue(&pid, &mine, "\\QUEUES\\NOROOM"))
            return 1;
        constexpr size_t kBig = size_t{1} << 30;
        void *big = mmap(nullptr, kBig, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (big == MAP_FAILED)
            return 2;
        // Room for what the process has now and a little more, not for a copy.
        std::ifstream status("/proc/self/status");
        size_t vmKb = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                vmKb = std::stoul(line.substr(7));
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = vmKb * 1024 + (size_t{256} << 20);
        if (vmKb == 0 || setrlimit(RLIMIT_AS, &lim) != 0)
            return 3;
        if (DosWriteQueue(mine, 1, static_cast<ULONG>(kBig), big, 0) != ERROR_QUE_NO_MEMORY)
            return 4;
        ULONG n = 99;
        return DosQueryQueue(hq, &n) == NO_ERROR && n == 0 ? 0 : 5;
    });
    EXPECT_EQ(WaitChild(child), 0);
}

// Only the installation's owner and root may use its queues: another user's
// writer is refused with a clear code, and one that goes past the layer
// cannot reach the queue's socket in the owner's folder; nothing is read.
TEST_F(Queues, AnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a writer as another user";
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\KQZKT\\GUARDED"), NO_ERROR);
    pid_t stranger = ForkAsStranger([] {
        PID owner = 0;
        HQUEUE w = 0;
        if (DosOpenQueue(&owner, &w, "\\QUEUES\\KQZKT\\GUARDED") != ERROR_ACCESS_DENIED)
            return 1;
        if (DosCreateQueue(&w, QUE_FIFO, "\\QUEUES\\KQZKT\\MINE") != ERROR_ACCESS_DENIED)
            return 2;
        RawWriter raw("\\QUEUES\\KQZKT\\GUARDED");
        const char text[] = "forged";
        if (raw.Ok() && raw.Send(66, sizeof text, 0, -1, text))
            return 3;
        return 0;
    });
    EXPECT_EQ(WaitChild(stranger), 0);
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *data = nullptr;
    EXPECT_EQ(DosReadQueueTimed(hq, &rq, &cb, &data, 300, nullptr), ERROR_QUE_EMPTY);

    // The owner's own writers still come in.
    pid_t owner = ForkChild([] {
        PID pid = 0;
        HQUEUE w = 0;
        if (DosOpenQueue(&pid, &w, "\\QUEUES\\KQZKT\\GUARDED") != NO_ERROR)
            return 1;
        return DosWriteQueue(w, 7, 0, nullptr, 0) == NO_ERROR ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(owner), 0);
    ASSERT_EQ(DosReadQueueTimed(hq, &rq, &cb, &data, 5000, nullptr), NO_ERROR);
    EXPECT_EQ(rq.ulData, 7u);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

// Another user cannot take a queue's name first. The name is a file in the
// root's owner-only folder, where a stranger can bind nothing; a socket of
// the name's old form (an abstract name from the root's id), bound first,
// neither stops the owner nor is ever written to.
TEST_F(Queues, ANameTakenFirstByAnotherUserKeepsNoQueueFromItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const char *queue = "\\QUEUES\\KQZKT\\SQUATTED";
    const std::string file = *kqz::ns::ObjectFile(queue, "\\QUEUES\\");
    const std::string oldName = "kqz-" + kqz::ns::RootId() + "-" + file;
    sockaddr_un own;
    const socklen_t ownLen = kqz::ns::SocketAddress(file, own);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t squatter = ForkAsStranger([&] {
        sockaddr_un old{};
        old.sun_family = AF_UNIX;
        std::memcpy(old.sun_path + 1, oldName.data(), oldName.size());
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0), inFolder = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (bind(fd, reinterpret_cast<sockaddr *>(&old),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + oldName.size())) != 0 ||
            listen(fd, 4) != 0)
            return 1;
        if (bind(inFolder, reinterpret_cast<sockaddr *>(&own), ownLen) == 0)
            return 2; // the owner's folder took a stranger's name
        (void)!write(ready[1], "r", 1);
        pause();
        return 0;
    });
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stranger could not bind the old name";
    close(ready[0]);

    PID owner = 0;
    HQUEUE w = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &w, queue), ERROR_QUE_NAME_NOT_EXIST) << "a writer reached the stranger";
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, queue), NO_ERROR);
    pid_t writer = ForkChild([&] {
        PID pid = 0;
        HQUEUE h = 0;
        return DosOpenQueue(&pid, &h, queue) == NO_ERROR && DosWriteQueue(h, 9, 0, nullptr, 0) == NO_ERROR ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(writer), 0);
    Got g = Read(hq);
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.ulData, 9u);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
    kill(squatter, SIGKILL);
    WaitChild(squatter);
}

// A queue's name is a file: it goes with an orderly close, stays behind an
// owner that was killed (refusing writers as a missing queue does), and is
// taken over by exactly one of several processes that create the queue
// again at once.
TEST_F(Queues, ANamesFileGoesWithItsQueueAndAKilledOwnersIsTakenOverOnce)
{
    const char *queue = "\\QUEUES\\KQZKT\\RETAKEN";
    const std::string path = kqz::ns::SocketPath(*kqz::ns::ObjectFile(queue, "\\QUEUES\\"));
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, queue), NO_ERROR);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << "the closed queue's name stayed";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t killed = ForkChild([&] {
        HQUEUE h = 0;
        if (DosCreateQueue(&h, QUE_FIFO, queue) != NO_ERROR)
            return 1;
        (void)!write(ready[1], "r", 1);
        pause();
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(killed, SIGKILL);
    EXPECT_EQ(WaitChild(killed), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    PID pid = 0;
    HQUEUE w = 0;
    EXPECT_EQ(DosOpenQueue(&pid, &w, queue), ERROR_QUE_NAME_NOT_EXIST);

    // Racers that create the queue again together, while the winner lives:
    // one wins, every other one is told the name is taken, and a writer
    // reaches the winner.
    constexpr int kRacers = 8;
    int go[2], told[2], quit[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(quit), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i)
        racers.push_back(ForkChild([&] {
            char g;
            if (read(go[0], &g, 1) != 1)
                return 1;
            HQUEUE h = 0;
            const APIRET rc = DosCreateQueue(&h, QUE_FIFO, queue);
            (void)!write(told[1], rc == NO_ERROR ? "w" : rc == ERROR_QUE_DUPLICATE ? "d" : "?", 1);
            if (rc != NO_ERROR)
                return 0;
            Got got = Read(h);
            return got.rc == NO_ERROR && got.rq.ulData == 4 && read(quit[0], &g, 1) == 1 ? 0 : 3;
        }));
    ASSERT_EQ(write(go[1], std::string(kRacers, 'g').data(), kRacers), kRacers);
    std::string outcomes;
    for (int i = 0; i < kRacers && read(told[0], &c, 1) == 1; ++i)
        outcomes += c;
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, std::string(kRacers - 1, 'd') + "w");
    pid_t writer = ForkChild([&] {
        PID p = 0;
        HQUEUE h = 0;
        return DosOpenQueue(&p, &h, queue) == NO_ERROR && DosWriteQueue(h, 4, 0, nullptr, 0) == NO_ERROR ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(writer), 0);
    ASSERT_EQ(write(quit[1], "q", 1), 1);
    for (pid_t r : racers)
        EXPECT_EQ(WaitChild(r), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1], told[0], told[1], quit[0], quit[1]})
        close(fd);
}

// A block the writer could shrink after sending would fault the reader the
// moment it touched the data; a block that does not hold the element, or is
// no block at all, is as bad. The reader drops each such element and reads
// on, and is never handed memory it cannot use.
TEST_F(Queues, ReaderDropsBlocksItCannotSafelyMap)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\HOSTILE"), NO_ERROR);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = ForkChild([&] {
        RawWriter w("\\QUEUES\\HOSTILE");
        if (!w.Ok())
            return 1;
        int unsealed = memfd_create("hostile", MFD_CLOEXEC);
        int pipefd[2];
        if (unsealed < 0 || ftruncate(unsealed, 4096) != 0 || pipe(pipefd) != 0)
            return 2;
        // Sealed in size, but against the writes every mapping is made for.
        int writeSealed = memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (writeSealed < 0 || ftruncate(writeSealed, 4096) != 0 ||
            fcntl(writeSealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
            return 2;
        // Our own giveable block, sealed, but sent as a read-only descriptor.
        void *own = nullptr;
        if (DosAllocSharedMem(&own, nullptr, 4096, OBJ_GIVEABLE) != NO_ERROR)
            return 3;
        int sealed = -1;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec).string().find("memfd:kqz-giveable") != std::string::npos)
                sealed = std::stoi(e.path().filename().string());
        }
        int readOnly = sealed < 0 ? -1 : open(("/proc/self/fd/" + std::to_string(sealed)).c_str(), O_RDONLY);
        if (readOnly < 0)
            return 4;
        struct {
            uint32_t size, offset;
            int fd;
        } bad[] = {
            {4096, 0, unsealed},      // its size can change under the reader
            {4096, 1, sealed},        // runs past the end of the block
            {1, 0xFFFFFFFFu, sealed}, // starts past the end of the block
            {0, 0, pipefd[0]},        // no memory at all
            {16, 0, readOnly},        // cannot be mapped for writing
            {16, 0, writeSealed},     // nor this one
        };
        uint32_t request = 100;
        for (const auto &b : bad)
            if (!w.Send(request++, b.size, b.offset, b.fd))
                return 5;
        if (!w.Send(1, 3, 0, -1, "ok"))
            return 6;
        char c = 0;
        if (read(go[0], &c, 1) != 1)
            return 7;
        // Shrinking the unsealed block now would fault a reader that had mapped it.
        return ftruncate(unsealed, 0) == 0 ? 0 : 8;
    });
    Got g = Read(hq);
    char c = 1;
    ASSERT_EQ(write(go[1], &c, 1), 1);
    EXPECT_EQ(WaitChild(child), 0);
    ASSERT_EQ(g.rc, NO_ERROR);
    EXPECT_EQ(g.rq.ulData, 1u) << "every unusable block was dropped";
    EXPECT_EQ(g.rq.pid, static_cast<PID>(child));
    ASSERT_EQ(g.cb, 3u);
    EXPECT_STREQ(static_cast<char *>(g.p), "ok");
    EXPECT_EQ(DosFreeMem(g.p), NO_ERROR);
    Got none = Read(hq, DCWW_NOWAIT);
    EXPECT_EQ(none.rc, ERROR_QUE_EMPTY);
    EXPECT_EQ(MemfdDescriptors(), 0) << "the dropped blocks' descriptors are closed";
    EXPECT_EQ(MemfdMappings(), 0);
    DosCloseQueue(hq);
    close(go[0]);
    close(go[1]);
}

// The blocks this layer makes cannot be resized by anyone who holds them.
TEST_F(Queues, GiveableBlocksKeepTheirSize)
{
    void *p = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, 8192, OBJ_GIVEABLE), NO_ERROR);
    int found = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string().find("memfd:kqz-giveable") == std::string::npos)
            continue;
        ++found;
        int fd = std::stoi(e.path().filename().string());
        EXPECT_NE(ftruncate(fd, 0), 0);
        EXPECT_NE(ftruncate(fd, 1 << 20), 0);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

} // namespace
