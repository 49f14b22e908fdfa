// Queue elements that carry giveable blocks beside their data: the reader
// gets every block with the message, from the writer's process as the
// system names it; the writer keeps its own access; nothing is left behind;
// a write that cannot carry a block writes nothing.
#include "fixture.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "rawqueue.h"

namespace {

using QueueBlocks = FreshRoot;

int MemfdCount(const char *where)
{
    int n = 0;
    if (std::string(where) == "maps") {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            n += line.find("memfd:") != std::string::npos;
        return n;
    }
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        n += std::filesystem::read_symlink(e.path(), lec).string().find("memfd:") != std::string::npos;
    }
    return n;
}

void *Giveable(size_t cb, char fill)
{
    void *p = nullptr;
    if (DosAllocSharedMem(&p, nullptr, static_cast<ULONG>(cb), OBJ_GIVEABLE) != NO_ERROR)
        return nullptr;
    std::memset(p, fill, cb);
    return p;
}

struct Read {
    APIRET rc = 0;
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *p = nullptr;
    ULONG count = 0;
    std::array<QUEUEBLOCK, QUE_MAX_BLOCKS> blocks{};
    ULONG priority = 0;
};

Read ReadBlocks(HQUEUE hq, ULONG timeout = 20000)
{
    Read r;
    r.rc = DosReadQueueBlocks(hq, &r.rq, &r.cb, &r.p, &r.count, r.blocks.data(), timeout, &r.priority);
    return r;
}

bool Filled(const QUEUEBLOCK &b, char fill, ULONG cb)
{
    if (!b.pb || b.cb != cb)
        return false;
    const char *p = static_cast<const char *>(b.pb);
    for (ULONG i = 0; i < cb; ++i)
        if (p[i] != fill)
            return false;
    return true;
}

// Message data small (copied) and large (a block of its own), each with
// three blocks: one given and freed before the write, one kept by the
// writer, one a range inside a larger block.
TEST_F(QueueBlocks, BlocksTravelWithTheMessageFromAnotherProcess)
{
    struct Case {
        const char *what;
        ULONG dataSize;
    };
    for (const Case &c : {Case{"small data", 146}, Case{"data larger than an inline message", 100000}}) {
        SCOPED_TRACE(c.what);
        HQUEUE hq = 0;
        ASSERT_EQ(DosCreateQueue(&hq, QUE_PRIORITY, "\\QUEUES\\CARRY"), NO_ERROR);
        pid_t child = ForkChild([&] {
            PID owner = 0;
            HQUEUE h = 0;
            if (DosOpenQueue(&owner, &h, "\\QUEUES\\CARRY") != NO_ERROR)
                return 1;
            std::vector<char> data(c.dataSize, 'm');
            char *given = static_cast<char *>(Giveable(5000, 'g'));
            char *kept = static_cast<char *>(Giveable(300, 'k'));
            char *big = static_cast<char *>(Giveable(70000, 'x'));
            if (!given || !kept || !big)
                return 2;
            std::memset(big + 4096, 'r', 1000);
            if (DosGiveSharedMem(given, owner, 0) || DosFreeMem(given))
                return 3;
            QUEUEBLOCK blocks[3] = {{given, 5000}, {kept, 300}, {big + 4096, 1000}};
            if (DosWriteQueueBlocks(h, 7, c.dataSize, data.data(), 3, blocks, 9) != NO_ERROR)
                return 4;
            // The writer keeps what it did not give away.
            if (kept[299] != 'k' || big[4096] != 'r' || DosFreeMem(kept) || DosFreeMem(big))
                return 5;
            DosCloseQueue(h);
            return MemfdCount("fd") + MemfdCount("maps") ? 6 : 0;
        });
        Read r = ReadBlocks(hq);
        ASSERT_EQ(r.rc, NO_ERROR);
        EXPECT_EQ(r.rq.pid, static_cast<PID>(child));
        EXPECT_EQ(r.rq.ulData, 7u);
        EXPECT_EQ(r.priority, 9u);
        ASSERT_EQ(r.cb, c.dataSize);
        EXPECT_EQ(static_cast<char *>(r.p)[c.dataSize - 1], 'm');
        ASSERT_EQ(r.count, 3u);
        EXPECT_TRUE(Filled(r.blocks[0], 'g', 5000));
        EXPECT_TRUE(Filled(r.blocks[1], 'k', 300));
        EXPECT_TRUE(Filled(r.blocks[2], 'r', 1000));
        EXPECT_EQ(WaitChild(child), 0) << "the writer's own checks";
        EXPECT_EQ(DosFreeMem(r.p), NO_ERROR);
        for (ULONG k = 0; k < r.count; ++k)
            EXPECT_EQ(DosFreeMem(r.blocks[k].pb), NO_ERROR);
        EXPECT_EQ(MemfdCount("fd"), 0);
        EXPECT_EQ(MemfdCount("maps"), 0);
        DosCloseQueue(hq);
    }
}

// The owner's own threads write to the same queue without the socket; the
// blocks come back as the very memory that was written.
TEST_F(QueueBlocks, OwnersOwnWriterCarriesBlocksToo)
{
    HQUEUE hq = 0, mine = 0;
    PID self = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\SELF"), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&self, &mine, "\\QUEUES\\SELF"), NO_ERROR);
    char *b = static_cast<char *>(Giveable(4096, 'b'));
    ASSERT_NE(b, nullptr);
    char msg[] = "hello";
    QUEUEBLOCK one{b + 10, 100};
    ASSERT_EQ(DosWriteQueueBlocks(mine, 3, sizeof msg, msg, 1, &one, 0), NO_ERROR);
    Read r = ReadBlocks(hq);
    ASSERT_EQ(r.rc, NO_ERROR);
    EXPECT_EQ(r.rq.pid, static_cast<PID>(getpid()));
    EXPECT_STREQ(static_cast<char *>(r.p), "hello");
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.blocks[0].cb, 100u);
    EXPECT_EQ(r.blocks[0].pb, b + 10);
    EXPECT_EQ(r.blocks[1].pb, nullptr);
    EXPECT_EQ(DosFreeMem(r.p), NO_ERROR);
    EXPECT_EQ(DosFreeMem(r.blocks[0].pb), NO_ERROR);
    EXPECT_EQ(DosFreeMem(b), NO_ERROR);
    DosCloseQueue(mine);
    DosCloseQueue(hq);
}

// A write that cannot carry every block writes nothing at all.
TEST_F(QueueBlocks, RefusedBlocksWriteNothing)
{
    HQUEUE hq = 0, w = 0;
    PID self = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\REFUSE"), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&self, &w, "\\QUEUES\\REFUSE"), NO_ERROR);
    char *good = static_cast<char *>(Giveable(4096, 'g'));
    ASSERT_NE(good, nullptr);
    std::vector<char> privateMem(64, 'p');
    char msg[4] = "abc";
    struct Case {
        const char *what;
        std::vector<QUEUEBLOCK> blocks;
        APIRET rc;
    };
    const Case cases[] = {
        {"four blocks", {{good, 1}, {good, 1}, {good, 1}, {good, 1}}, ERROR_INVALID_PARAMETER},
        {"a block without address", {{good, 1}, {nullptr, 1}}, ERROR_INVALID_PARAMETER},
        {"private memory", {{good, 1}, {privateMem.data(), 64}}, ERROR_INVALID_ADDRESS},
        {"a range past the block's end", {{good + 4000, 200}}, ERROR_INVALID_ADDRESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DosWriteQueueBlocks(w, 1, sizeof msg, msg, static_cast<ULONG>(c.blocks.size()), c.blocks.data(), 0),
                  c.rc);
    }
    // Also across processes, where the element would go out on the wire.
    pid_t child = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = 0;
        if (DosOpenQueue(&owner, &h, "\\QUEUES\\REFUSE") != NO_ERROR)
            return 1;
        QUEUEBLOCK bad{privateMem.data(), 64};
        return DosWriteQueueBlocks(h, 1, sizeof msg, msg, 1, &bad, 0) == ERROR_INVALID_ADDRESS ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(child), 0);
    Read none = ReadBlocks(hq, 0);
    EXPECT_EQ(none.rc, ERROR_QUE_EMPTY);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(DosFreeMem(good), NO_ERROR);
    DosCloseQueue(w);
    DosCloseQueue(hq);
}

// A reader that does not ask for blocks gets the message; the blocks it
// never sees are not kept. A timed read waits, then says the queue is empty.
TEST_F(QueueBlocks, PlainReadDropsBlocksAndTimedReadWaits)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\PLAIN"), NO_ERROR);
    pid_t child = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = 0;
        char *b = static_cast<char *>(Giveable(8192, 'b'));
        if (!b || DosOpenQueue(&owner, &h, "\\QUEUES\\PLAIN") != NO_ERROR || DosGiveSharedMem(b, owner, 0) ||
            DosFreeMem(b))
            return 1;
        char msg[] = "plain";
        QUEUEBLOCK blk{b, 8192};
        return DosWriteQueueBlocks(h, 5, sizeof msg, msg, 1, &blk, 0) == NO_ERROR ? 0 : 2;
    });
    ASSERT_EQ(WaitChild(child), 0);
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *p = nullptr;
    ASSERT_EQ(DosReadQueueTimed(hq, &rq, &cb, &p, 20000, nullptr), NO_ERROR);
    EXPECT_STREQ(static_cast<char *>(p), "plain");
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    EXPECT_EQ(MemfdCount("fd"), 0);
    EXPECT_EQ(MemfdCount("maps"), 0);

    auto start = std::chrono::steady_clock::now();
    Read none = ReadBlocks(hq, 200);
    EXPECT_EQ(none.rc, ERROR_QUE_EMPTY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    DosCloseQueue(hq);
}

// Copied data that a read hands over may be kept by its tail alone (a record
// in front of the bytes the reader keeps): an address inside it frees it. A
// block of the process's own is freed by its base only.
TEST_F(QueueBlocks, CopiedDataIsFreedByAnAddressInsideIt)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\TAIL"), NO_ERROR);
    pid_t child = ForkChild([&] {
        PID owner = 0;
        HQUEUE h = 0;
        char msg[] = "record+tail";
        return DosOpenQueue(&owner, &h, "\\QUEUES\\TAIL") == NO_ERROR &&
                       DosWriteQueue(h, 1, sizeof msg, msg, 0) == NO_ERROR
                   ? 0
                   : 1;
    });
    ASSERT_EQ(WaitChild(child), 0);
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *p = nullptr;
    ASSERT_EQ(DosReadQueue(hq, &rq, &cb, &p, 0, DCWW_WAIT, nullptr, 0), NO_ERROR);
    char *tail = static_cast<char *>(p) + 7;
    EXPECT_STREQ(tail, "tail");
    EXPECT_EQ(DosFreeMem(tail), NO_ERROR);
    EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS) << "freed once, by its tail";
    void *own = nullptr;
    ASSERT_EQ(DosAllocMem(&own, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(DosFreeMem(static_cast<char *>(own) + 8), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(own), NO_ERROR);
    DosCloseQueue(hq);
}

// A block of 4096 bytes that the reader may map: sealed in size, writable.
int SealedBlock()
{
    int fd = memfd_create("raw", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, 4096) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
        return -1;
    return fd;
}

// An element whose further blocks do not match what its header says is
// dropped whole, descriptors and all; the reader goes on with the next.
TEST_F(QueueBlocks, ElementsWhoseBlocksDoNotMatchTheirHeaderAreDropped)
{
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\RAWBLOCKS"), NO_ERROR);
    pid_t child = ForkChild([&] {
        RawWriter w("\\QUEUES\\RAWBLOCKS");
        int a = SealedBlock(), b = SealedBlock();
        if (!w.Ok() || a < 0 || b < 0)
            return 1;
        struct Bad {
            unsigned claimed;
            std::vector<uint32_t> ranges; // offset, size pairs
            std::vector<int> fds;
        };
        const Bad bad[] = {
            {2, {0, 16, 0, 16}, {a}},                    // fewer descriptors than blocks
            {1, {0, 16}, {a, b}},                        // more descriptors than blocks
            {1, {}, {a}},                                // no range for the block
            {4, {0, 1, 0, 1, 0, 1, 0, 1}, {a, a, a, a}}, // more blocks than an element carries
            {2, {0, 16, 4000, 200}, {a, b}},             // the second range runs past its block
        };
        uint32_t request = 100;
        for (const Bad &x : bad)
            if (!w.SendBlocks(request++, "bad", x.claimed, x.ranges, x.fds))
                return 2;
        return w.SendBlocks(1, "ok", 1, {8, 16}, {a}) ? 0 : 3;
    });
    ASSERT_EQ(WaitChild(child), 0);
    Read r = ReadBlocks(hq);
    ASSERT_EQ(r.rc, NO_ERROR);
    EXPECT_EQ(r.rq.ulData, 1u) << "every element that did not match was dropped";
    EXPECT_STREQ(std::string(static_cast<char *>(r.p), r.cb).c_str(), "ok");
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.blocks[0].cb, 16u);
    EXPECT_EQ(DosFreeMem(r.p), NO_ERROR);
    EXPECT_EQ(DosFreeMem(r.blocks[0].pb), NO_ERROR);
    EXPECT_EQ(ReadBlocks(hq, 0).rc, ERROR_QUE_EMPTY);
    EXPECT_EQ(MemfdCount("fd"), 0);
    EXPECT_EQ(MemfdCount("maps"), 0);
    DosCloseQueue(hq);
}

// A reader that lets go of a received block with DosReleaseMem finds it
// mapped at the same address when the writer sends the same block again, with
// what the writer wrote since; a large block is unmapped at once, and at most
// sixteen small ones stay mapped. The reader runs in a child of its own, so
// that the mappings it keeps leave this process's registry as it was.
TEST_F(QueueBlocks, AReleasedBlockStaysMappedForItsNextArrival)
{
    int ready[2], ack[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(ack), 0);
    constexpr int kLendings = 3;
    constexpr int kOthers = 17;
    constexpr ULONG kSmall = 4096, kLarge = 300 * 1024;
    pid_t reader = ForkChild([&] {
        HQUEUE hq = 0;
        if (DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\LENT") != NO_ERROR || write(ready[1], "r", 1) != 1)
            return 1;
        auto take = [&](ULONG cb, char fill, void **at) {
            Read r = ReadBlocks(hq);
            if (r.rc != NO_ERROR || r.count != 1 || !Filled(r.blocks[0], fill, cb))
                return false;
            *at = r.blocks[0].pb;
            return DosFreeMem(r.p) == NO_ERROR && DosReleaseMem(r.blocks[0].pb) == NO_ERROR &&
                   write(ack[1], "a", 1) == 1;
        };
        void *first = nullptr;
        for (int i = 0; i < kLendings; ++i) {
            void *at = nullptr;
            if (!take(kSmall, static_cast<char>('a' + i), &at))
                return 10 + i;
            if (i == 0)
                first = at;
            else if (at != first)
                return 20 + i; // mapped anew
            if (MemfdCount("maps") != 1)
                return 30 + i;
        }
        void *at = nullptr;
        if (!take(kLarge, 'L', &at))
            return 40;
        if (MemfdCount("maps") != 1)
            return 41; // the large block stayed
        for (int i = 0; i < kOthers; ++i)
            if (!take(kSmall, 'o', &at))
                return 50;
        return MemfdCount("maps") == 16 ? 0 : 51;
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    PID owner = 0;
    HQUEUE w = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &w, "\\QUEUES\\LENT"), NO_ERROR);
    char msg[] = "lent";
    auto send = [&](char *b, ULONG cb) {
        QUEUEBLOCK blk{b, cb};
        return DosWriteQueueBlocks(w, 1, sizeof msg, msg, 1, &blk, 0) == NO_ERROR && read(ack[0], &byte, 1) == 1;
    };
    char *lent = static_cast<char *>(Giveable(kSmall, 'a'));
    ASSERT_NE(lent, nullptr);
    for (int i = 0; i < kLendings; ++i) {
        std::memset(lent, 'a' + i, kSmall);
        ASSERT_TRUE(send(lent, kSmall)) << i;
    }
    char *large = static_cast<char *>(Giveable(kLarge, 'L'));
    ASSERT_TRUE(large && send(large, kLarge));
    for (int i = 0; i < kOthers; ++i) {
        char *other = static_cast<char *>(Giveable(kSmall, 'o'));
        ASSERT_TRUE(other && send(other, kSmall)) << i;
        EXPECT_EQ(DosFreeMem(other), NO_ERROR);
    }
    EXPECT_EQ(WaitChild(reader), 0);
    // A block this process made itself is freed as DosFreeMem frees it.
    EXPECT_EQ(DosReleaseMem(large), NO_ERROR);
    EXPECT_EQ(DosReleaseMem(lent), NO_ERROR);
    EXPECT_EQ(MemfdCount("maps"), 0);
    EXPECT_EQ(DosReleaseMem(lent), ERROR_INVALID_ADDRESS);
    DosCloseQueue(w);
    for (int fd : {ready[0], ready[1], ack[0], ack[1]})
        close(fd);
}

} // namespace
