// Memory calls: private and giveable blocks, named shared memory shared by
// processes that map it at different addresses, and the sub-allocator.
#include "fixture.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../src/rootns.h"

namespace {

using Memory = FreshRoot;

// Exercises the memory calls through their return codes, the sizes they report and the bytes read
// back. The first tests handle whole blocks; Append and Values then keep a linked list in a named
// segment, storing offsets so that two mappings at different addresses read the same records.
// SubAllocator hands its tests a fresh pool in private memory, while the later Memory tests set up
// their own pools for threads, forks and killed processes. Work in another process goes through
// ForkChild, and the number its lambda returns comes back from WaitChild for the parent to check.
bool SegmentFileExists(const char *name)
{
    return std::filesystem::exists(kqz::ns::ShmDir() + "/" + *kqz::ns::ObjectFile(name, "\\SHAREMEM\\"));
}

TEST_F(Memory, PrivateAndGiveableBlocksAreFoundByAnyAddressInside)
{
    // Both kinds of block go through the same checks, so a query or a free must find its block
    // whichever call made it.
    for (bool giveable : {false, true}) {
        SCOPED_TRACE(giveable ? "giveable" : "private");
        void *p = nullptr;
        ASSERT_EQ(giveable ? DosAllocSharedMem(&p, nullptr, 10000, PAG_READ | PAG_WRITE | OBJ_GIVEABLE)
                           : DosAllocMem(&p, 10000, PAG_READ | PAG_WRITE | PAG_COMMIT),
                  NO_ERROR);
        // Writing all 10000 bytes shows that the block is usable over its whole requested length.
        std::memset(p, 0x5a, 10000);
        ULONG cb = 0, flags = 0;
        // The size reported runs from the queried address to the end of the block as requested:
        // 10000 - 1000 = 9000, with no rounding up to whole pages.
        ASSERT_EQ(DosQueryMem(static_cast<char *>(p) + 1000, &cb, &flags), NO_ERROR);
        EXPECT_EQ(cb, 9000u);
        EXPECT_EQ((flags & OBJ_GIVEABLE) != 0, giveable);
        // The end is exclusive: offset 10000 is one past the last byte and belongs to no block.
        EXPECT_EQ(DosQueryMem(static_cast<char *>(p) + 10000, &cb, &flags), ERROR_INVALID_ADDRESS);
        EXPECT_EQ(DosFreeMem(p), NO_ERROR);
        EXPECT_EQ(DosQueryMem(p, &cb, &flags), ERROR_INVALID_ADDRESS);
        EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
    }
}

TEST_F(Memory, RefusesBadRequests)
{
    void *priv = nullptr, *give = nullptr, *p = nullptr;
    ASSERT_EQ(DosAllocMem(&priv, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    ASSERT_EQ(DosAllocSharedMem(&give, nullptr, 4096, OBJ_GIVEABLE), NO_ERROR);
    int onStack = 0;
    // The calls run while this array is initialised, in the order written, so both blocks must
    // exist before it; the loop below only compares codes. The ids 0xFFFFFFFF and 0x80000001 turn
    // negative when taken as signed 32-bit numbers.
    struct Case {
        const char *what;
        APIRET rc;
        APIRET expected;
    } cases[] = {
        {"giveable of size 0", DosAllocSharedMem(&p, nullptr, 0, OBJ_GIVEABLE), ERROR_INVALID_PARAMETER},
        {"named of size 0", DosAllocSharedMem(&p, "\\SHAREMEM\\ZERO", 0, 0), ERROR_INVALID_PARAMETER},
        {"private of size 0", DosAllocMem(&p, 0, PAG_COMMIT), ERROR_INVALID_PARAMETER},
        {"named with another prefix", DosAllocSharedMem(&p, "\\QUEUES\\X", 64, 0), ERROR_INVALID_NAME},
        {"named without a name", DosAllocSharedMem(&p, "\\SHAREMEM\\", 64, 0), ERROR_INVALID_NAME},
        {"get with another prefix", DosGetNamedSharedMem(&p, "\\SEM32\\X", 0), ERROR_INVALID_NAME},
        {"get of a missing name", DosGetNamedSharedMem(&p, "\\SHAREMEM\\MISSING", 0), ERROR_FILE_NOT_FOUND},
        {"free of null", DosFreeMem(nullptr), ERROR_INVALID_ADDRESS},
        {"free of a stack address", DosFreeMem(&onStack), ERROR_INVALID_ADDRESS},
        {"free inside a private block", DosFreeMem(static_cast<char *>(priv) + 8), ERROR_INVALID_ADDRESS},
        {"free inside a giveable block", DosFreeMem(static_cast<char *>(give) + 8), ERROR_INVALID_ADDRESS},
        {"give of a private block", DosGiveSharedMem(priv, getppid(), 0), ERROR_INVALID_ADDRESS},
        {"give to no process", DosGiveSharedMem(give, 0, 0), ERROR_INVALID_PROCID},
        {"give to an id beyond any process", DosGiveSharedMem(give, 0xFFFFFFFFu, 0), ERROR_INVALID_PROCID},
        {"give to a negative id", DosGiveSharedMem(give, 0x80000001u, 0), ERROR_INVALID_PROCID},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
    // These frees succeed only if the refused calls above left both blocks in place.
    EXPECT_EQ(DosFreeMem(priv), NO_ERROR);
    EXPECT_EQ(DosFreeMem(give), NO_ERROR);
}

// The segment: a small table header, then the sub-allocated pool of records.
struct TableHead {
    // Zero means an empty list. Nothing here stores that first zero, so the list relies on a new
    // segment starting out zeroed. Records lie past the table header, so no record has offset 0.
    uint32_t first; // offset of the first record from the segment's base
};
struct Record {
    // Offset of the following record from the segment's base, 0 in the last one.
    uint32_t next;
    uint32_t value;
    char text[24];
};
constexpr ULONG kSegment = 64 * 1024;
// Keeps the table header out of the sub-allocator's reach; the pool gets the rest, 65536 - 64 =
// 65472 bytes.
constexpr ULONG kPoolAt = 64;

// The address holds for the caller's own mapping only, so each process passes its own segment
// pointer.
char *Pool(void *segment)
{
    return static_cast<char *>(segment) + kPoolAt;
}

// Adds a record at the tail, so Values gives the numbers in the order of the calls. The list has
// no lock of its own: the parent appends before the fork, and the child appends while the parent
// waits for it.
void Append(void *segment, uint32_t value, const char *text)
{
    void *p = nullptr;
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_EQ(DosSubAllocMem(Pool(segment), &p, sizeof(Record)), NO_ERROR);
    // The record is filled in, its next set to 0, before anything links to it; a stray next would
    // send a walk past the tail.
    auto *r = static_cast<Record *>(p);
    *r = Record{0, value, {}};
    std::snprintf(r->text, sizeof r->text, "%s", text);
    // Points at the offset field to patch rather than at a record, so an empty list needs no
    // special case: the loop does not run and the head itself is set.
    uint32_t *link = &static_cast<TableHead *>(segment)->first;
    while (*link)
        link = &static_cast<Record *>(KqzShmPtr(segment, *link))->next;
    *link = KqzShmOffset(segment, r);
}

std::vector<uint32_t> Values(void *segment)
{
    std::vector<uint32_t> v;
    // Each offset is resolved against this mapping's base, so one stored number leads to the same
    // record in both processes.
    for (uint32_t off = static_cast<TableHead *>(segment)->first; off;) {
        auto *r = static_cast<Record *>(KqzShmPtr(segment, off));
        v.push_back(r->value);
        off = r->next;
    }
    return v;
}

TEST_F(Memory, NamedTableIsSharedByOffsetsAcrossAddresses)
{
    const char *name = "\\SHAREMEM\\Catalog.Table";
    void *seg = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&seg, name, kSegment, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seg) % 16, 0u);
    // Only the creator initialises the pool; it is serialised because another process will
    // allocate from it too.
    ASSERT_EQ(DosSubSetMem(Pool(seg), DOSSUB_INIT | DOSSUB_SERIALIZE, kSegment - kPoolAt), NO_ERROR);
    for (uint32_t v : {1u, 2u, 3u})
        Append(seg, v, "parent");
    void *again = nullptr;
    // The name differs from the first only in case and still counts as taken, whatever size is
    // asked for.
    EXPECT_EQ(DosAllocSharedMem(&again, "\\sharemem\\CATALOG.TABLE", 64, 0), ERROR_ALREADY_EXISTS);

    pid_t child = ForkChild([&] {
        // The parent's mapping, inherited, still holds its address: ours must differ.
        void *mine = nullptr;
        if (DosGetNamedSharedMem(&mine, "\\SHAREMEM\\CATALOG.TABLE", PAG_READ | PAG_WRITE) != NO_ERROR)
            return 1;
        if (mine == seg)
            return 2;
        if (Values(mine) != std::vector<uint32_t>{1, 2, 3})
            return 3;
        // Attaches to the pool the parent set up, giving the same size but not DOSSUB_INIT, which
        // would start the pool afresh under the parent's records.
        if (DosSubSetMem(Pool(mine), 0, kSegment - kPoolAt) != NO_ERROR)
            return 4;
        Append(mine, 4, "child");
        return DosFreeMem(mine) == NO_ERROR ? 0 : 5;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(Values(seg), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The child has already freed its mapping, so the file must outlive the free of one user while
    // another remains.
    EXPECT_TRUE(SegmentFileExists(name)) << "the creator still maps it";

    EXPECT_EQ(DosSubUnsetMem(Pool(seg)), NO_ERROR);
    EXPECT_EQ(DosFreeMem(seg), NO_ERROR);
    // The last mapping is gone, and with it the file; the name can then neither be opened nor
    // count as taken.
    EXPECT_FALSE(SegmentFileExists(name));
    EXPECT_EQ(DosGetNamedSharedMem(&again, name, 0), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(DosAllocSharedMem(&again, name, 64, 0), NO_ERROR) << "the name is free again";
    EXPECT_EQ(DosFreeMem(again), NO_ERROR);
}

TEST_F(Memory, NamedSegmentSizeIsLearnedByTheOpener)
{
    void *seg = nullptr, *other = nullptr;
    // 12345 is no multiple of the page size, so a size rounded to pages would show in the opener's
    // query.
    ASSERT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\SIZED", 12345, 0), NO_ERROR);
    ASSERT_EQ(DosGetNamedSharedMem(&other, "\\SHAREMEM\\SIZED", 0), NO_ERROR);
    ULONG cb = 0, flags = 0;
    ASSERT_EQ(DosQueryMem(other, &cb, &flags), NO_ERROR);
    EXPECT_EQ(cb, 12345u);
    // A write to the last byte, index 12344, through one mapping must appear through the other.
    static_cast<char *>(seg)[12344] = 'z';
    EXPECT_EQ(static_cast<char *>(other)[12344], 'z');
    // The creator lets go first here: the segment lives until its last user frees it, not until
    // its creator does.
    EXPECT_EQ(DosFreeMem(seg), NO_ERROR);
    EXPECT_TRUE(SegmentFileExists("\\SHAREMEM\\SIZED"));
    EXPECT_EQ(DosFreeMem(other), NO_ERROR);
    EXPECT_FALSE(SegmentFileExists("\\SHAREMEM\\SIZED"));
}

// Each test gets its own 4096-byte pool, set up without DOSSUB_SERIALIZE as only one thread uses
// it.
class SubAllocator : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(DosAllocMem(&base, kPool, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
        ASSERT_EQ(DosSubSetMem(base, DOSSUB_INIT, kPool), NO_ERROR);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. If the allocation failed, base is still null, which
        // DosFreeMem answers with an error code.
        DosFreeMem(base);
        FreshRoot::TearDown();
    }
    // EXPECT lets the test go on after a failure, so a caller that writes through the result
    // checks it first.
    void *Alloc(ULONG cb)
    {
        void *p = nullptr;
        EXPECT_EQ(DosSubAllocMem(base, &p, cb), NO_ERROR) << cb;
        return p;
    }
    static constexpr ULONG kPool = 4096;
    void *base = nullptr;
};

TEST_F(SubAllocator, FirstFitCoalescesFreedNeighbours)
{
    char *a = static_cast<char *>(Alloc(1000));
    char *b = static_cast<char *>(Alloc(1000));
    char *c = static_cast<char *>(Alloc(1000));
    ASSERT_TRUE(a && b && c);
    for (char *p : {a, b, c})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_GE(b - a, 1000);
    EXPECT_GE(c - b, 1000);
    std::memset(a, 1, 1000);
    std::memset(b, 2, 1000);
    std::memset(c, 3, 1000);

    void *p = nullptr;
    // The three chunks take 3000 of 4096 bytes, so at most 1096 are left. Once b is freed there is
    // room for 1500 in total, but no single hole of that size.
    EXPECT_EQ(DosSubAllocMem(base, &p, 2000), ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_EQ(DosSubFreeMem(base, b, 1000), NO_ERROR);
    EXPECT_EQ(DosSubAllocMem(base, &p, 1500), ERROR_NOT_ENOUGH_MEMORY) << "b's hole and the tail are apart";
    ASSERT_EQ(DosSubFreeMem(base, a, 1000), NO_ERROR);
    EXPECT_EQ(Alloc(2000), a) << "a and b merged into one hole, taken first";
    // The first and last bytes of c still hold its mark, so neither the merge nor the new
    // allocation reached into it.
    EXPECT_EQ(c[0], 3);
    EXPECT_EQ(c[999], 3);

    // The size comes from the caller, so the merged space goes back as one piece of 2000 bytes,
    // not as the two it was made of.
    ASSERT_EQ(DosSubFreeMem(base, a, 2000), NO_ERROR);
    ASSERT_EQ(DosSubFreeMem(base, c, 1000), NO_ERROR);
    // Only the whole pool can hold 3500 bytes, so the hole at a, c's space and the tail must have
    // joined.
    EXPECT_EQ(Alloc(3500), a) << "everything merged back into one chunk";
}

TEST_F(SubAllocator, SizesRoundToEightBytes)
{
    char *a = static_cast<char *>(Alloc(1));
    char *b = static_cast<char *>(Alloc(9));
    char *c = static_cast<char *>(Alloc(8));
    // Requests of 1, 9 and 8 bytes take 8, 16 and 8, so the starts lie 8 and 16 bytes apart with
    // nothing stored between the chunks.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    // Freeing with the requested 9 gives back the full 16 bytes, as the same rounding applies; the
    // next request for 16 fits that hole exactly.
    ASSERT_EQ(DosSubFreeMem(base, b, 9), NO_ERROR);
    EXPECT_EQ(Alloc(16), b);
}

TEST_F(SubAllocator, RefusesBadAddressesAndSizes)
{
    char *a = static_cast<char *>(Alloc(64));
    char *b = static_cast<char *>(Alloc(64));
    // Leaves free space right behind a. The 64 bytes from a + 32 then start in allocated space and
    // run into free space, which the overlap case below needs.
    ASSERT_EQ(DosSubFreeMem(base, b, 64), NO_ERROR);
    void *p = nullptr;
    // Zeroed and never set up as a pool. It is aligned to 8 bytes so that alignment cannot be what
    // gets it refused.
    alignas(8) char plain[256] = {};
    struct Case {
        const char *what;
        APIRET rc;
    } cases[] = {
        {"freed twice", DosSubFreeMem(base, b, 64)},
        {"overlapping free space", DosSubFreeMem(base, a + 32, 64)},
        {"misaligned", DosSubFreeMem(base, a + 1, 8)},
        {"size 0", DosSubFreeMem(base, a, 0)},
        {"before the pool", DosSubFreeMem(base, static_cast<char *>(base) - 64, 8)},
        {"past the pool", DosSubFreeMem(base, static_cast<char *>(base) + kPool, 8)},
        {"the pool's own header", DosSubFreeMem(base, base, 8)},
        {"allocation of 0", DosSubAllocMem(base, &p, 0)},
        {"allocation in a block never set up", DosSubAllocMem(plain, &p, 8)},
        {"attach to a block never set up", DosSubSetMem(plain, 0, sizeof plain)},
        {"pool too small", DosSubSetMem(plain, DOSSUB_INIT, 8)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, ERROR_INVALID_PARAMETER) << c.what;
    // A well-formed request that cannot be met has another code than a bad one: a still holds 64
    // bytes, so 4096 cannot be free.
    EXPECT_EQ(DosSubAllocMem(base, &p, kPool), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(DosSubFreeMem(base, a, 64), NO_ERROR) << "a is untouched by the refused calls";
}

TEST_F(SubAllocator, GrowAddsTheNewTail)
{
    void *p = nullptr;
    EXPECT_EQ(DosSubAllocMem(base, &p, 3000), NO_ERROR);
    EXPECT_EQ(DosSubAllocMem(base, &p, 2000), ERROR_NOT_ENOUGH_MEMORY);
    void *bigger = nullptr;
    ASSERT_EQ(DosAllocMem(&bigger, 2 * kPool, PAG_COMMIT), NO_ERROR);
    // The pool moves by a plain byte copy, so this works only while its bookkeeping lies inside
    // the block and does not depend on the block's address.
    std::memcpy(bigger, base, kPool);
    // The size is the new total, not the amount added: the pool goes from 4096 to 8192 bytes.
    ASSERT_EQ(DosSubSetMem(bigger, DOSSUB_GROW, 2 * kPool), NO_ERROR);
    EXPECT_EQ(DosSubAllocMem(bigger, &p, 2000), NO_ERROR);
    // After 3000 and 2000 bytes at most 8192 - 5000 = 3192 are left, too few for 4000.
    EXPECT_EQ(DosSubAllocMem(bigger, &p, 4000), ERROR_NOT_ENOUGH_MEMORY);
    DosFreeMem(bigger);
}

// Two threads grow one pool at once, to different sizes: the larger size
// wins, whichever comes second, and the free space stays one sound chunk.
TEST_F(Memory, RacingGrowsKeepTheLargerSize)
{
    constexpr ULONG kSmall = 4096, kBig = 4 * kSmall;
    void *block = nullptr;
    ASSERT_EQ(DosAllocMem(&block, kBig, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    for (int round = 0; round < 1000; ++round) {
        // DOSSUB_INIT starts each round from an empty pool of 4096 bytes, whatever the round
        // before grew it to.
        ASSERT_EQ(DosSubSetMem(block, DOSSUB_INIT, kSmall), NO_ERROR);
        std::atomic<int> ready{0};
        // Each thread counts itself in and spins until both have, so that the two grows start as
        // close together as possible.
        auto grow = [&](ULONG to) {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            return DosSubSetMem(block, DOSSUB_GROW, to);
        };
        // Starts as something other than NO_ERROR, so a result that was never stored fails the
        // check.
        APIRET ra = 1, rb = 1;
        std::thread a([&] { ra = grow(kBig); });
        std::thread b([&] { rb = grow(2 * kSmall); });
        a.join();
        b.join();
        ASSERT_EQ(ra, NO_ERROR);
        ASSERT_EQ(rb, NO_ERROR);
        void *p = nullptr;
        // 16384 - 64 = 16320 bytes fit only if the pool ended at the larger size, not at 8192,
        // with its free space in one chunk; the 64 bytes leave room for the pool's own header.
        ASSERT_EQ(DosSubAllocMem(block, &p, kBig - 64), NO_ERROR) << "round " << round;
    }
    DosFreeMem(block);
}

// A child forked while another thread is inside a memory call can still use
// memory calls (a child that hangs is ended by its alarm and fails the test).
TEST_F(Memory, ForkWhileAnotherThreadIsInsideACall)
{
    void *mine = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&mine, nullptr, 4096, OBJ_GIVEABLE), NO_ERROR);
    alignas(8) static char pool[256];
    ASSERT_EQ(DosSubSetMem(pool, DOSSUB_INIT, sizeof pool), NO_ERROR);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        ULONG cb = 0, flags = 0;
        void *p = nullptr;
        // Relaxed order is enough: the flag only ends the loop and carries no other data.
        while (!stop.load(std::memory_order_relaxed)) {
            DosQueryMem(mine, &cb, &flags);
            if (DosSubAllocMem(pool, &p, 8) == NO_ERROR)
                DosSubFreeMem(pool, p, 8);
        }
    });
    int failed = 0;
    // A failure is remembered rather than asserted here: leaving the test before the join would
    // destroy a running std::thread, which ends the whole program.
    for (int i = 0; i < 100 && !failed; ++i) {
        pid_t child = ForkChild([&] {
            alarm(5);
            void *p = nullptr;
            ULONG cb = 0, flags = 0;
            // Only the forking thread exists in the child. A lock the busy thread held at the fork
            // would have no owner there to release it, and these calls would wait for ever.
            if (DosQueryMem(mine, &cb, &flags) != NO_ERROR || DosAllocMem(&p, 4096, PAG_COMMIT) != NO_ERROR ||
                DosFreeMem(p) != NO_ERROR || DosSubAllocMem(pool, &p, 16) != NO_ERROR)
                return 1;
            return 0;
        });
        failed = WaitChild(child);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(DosFreeMem(mine), NO_ERROR);
}

// Two processes allocate in one serialised pool at once; each allocation is
// filled with its owner's mark and checked before it is freed, so a chunk
// handed out twice shows, and afterwards the whole pool is one chunk again.
TEST_F(Memory, SerializedPoolIsSharedByProcesses)
{
    constexpr ULONG kSize = 32 * 1024;
    void *seg = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\POOL", kSize, 0), NO_ERROR);
    // Set up before the fork, so the child can attach without DOSSUB_INIT and the two cannot race
    // to initialise.
    ASSERT_EQ(DosSubSetMem(seg, DOSSUB_INIT | DOSSUB_SERIALIZE, kSize), NO_ERROR);
    // Returns 0, or 1 for a failed allocation, 2 for a foreign byte in a block and 3 for a failed
    // free.
    auto churn = [](void *pool, unsigned char mark, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char *, ULONG>> live;
        for (int i = 0; i < 4000; ++i) {
            // Up to eight blocks are held at once; from then on frees and allocations alternate,
            // with a random block freed each time so that holes open in varying places.
            if (live.size() < 8) {
                ULONG cb = 1 + rng() % 300;
                void *p = nullptr;
                APIRET rc = DosSubAllocMem(pool, &p, cb);
                // A full pool is no failure, as the other process may hold the space; the round
                // still counts, so the loop ends.
                if (rc == ERROR_NOT_ENOUGH_MEMORY)
                    continue;
                if (rc != NO_ERROR)
                    return 1;
                std::memset(p, mark, cb);
                live.emplace_back(static_cast<unsigned char *>(p), cb);
            } else {
                size_t k = rng() % live.size();
                auto [p, cb] = live[k];
                for (ULONG j = 0; j < cb; ++j)
                    if (p[j] != mark)
                        return 2;
                if (DosSubFreeMem(pool, p, cb) != NO_ERROR)
                    return 3;
                live.erase(live.begin() + static_cast<long>(k));
            }
        }
        // Whatever is still held goes back too, or the pool could not be one chunk at the end.
        for (auto [p, cb] : live)
            if (DosSubFreeMem(pool, p, cb) != NO_ERROR)
                return 3;
        return 0;
    };
    pid_t child = ForkChild([&] {
        void *mine = nullptr;
        if (DosGetNamedSharedMem(&mine, "\\SHAREMEM\\POOL", 0) != NO_ERROR || DosSubSetMem(mine, 0, kSize))
            return 10;
        // Its mark differs from the parent's 0x3a, so a chunk given to both processes shows in the
        // check before the free.
        int rc = churn(mine, 0xc5, 2);
        DosFreeMem(mine);
        return rc;
    });
    // The parent churns before it waits, so both processes work in the pool at the same time.
    EXPECT_EQ(churn(seg, 0x3a, 1), 0);
    EXPECT_EQ(WaitChild(child), 0);
    void *all = nullptr;
    // Both sides have freed everything by now, so 32768 - 256 = 32512 bytes must be available in
    // one piece.
    EXPECT_EQ(DosSubAllocMem(seg, &all, kSize - 256), NO_ERROR);
    DosFreeMem(seg);
}

// A process killed while it allocates may die holding the pool's mutex; the
// next user still gets through.
TEST_F(Memory, SerializedPoolSurvivesAKilledUser)
{
    constexpr ULONG kSize = 8192;
    void *seg = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\KILLED", kSize, 0), NO_ERROR);
    ASSERT_EQ(DosSubSetMem(seg, DOSSUB_INIT | DOSSUB_SERIALIZE, kSize), NO_ERROR);
    // It dies inside the lock often, not always: a few rounds make it likely.
    for (int round = 0; round < 5; ++round) {
        pid_t busy = ForkChild([&] {
            for (;;) {
                void *p = nullptr;
                if (DosSubAllocMem(seg, &p, 24) == NO_ERROR)
                    DosSubFreeMem(seg, p, 24);
            }
            return 0;
        });
        usleep(10000);
        kill(busy, SIGKILL);
        // WaitChild reports a death by signal as 128 plus the signal's number, here 128 + 9 = 137.
        EXPECT_EQ(WaitChild(busy), 128 + SIGKILL);
        pid_t next = ForkChild([&] {
            alarm(10); // a mutex left locked would hang here
            void *p = nullptr;
            APIRET rc = DosSubAllocMem(seg, &p, 24);
            // The killed process may have left a chunk taken or an update half done, so a refusal
            // is accepted as well; what counts is that the call returns.
            return rc == NO_ERROR || rc == ERROR_NOT_ENOUGH_MEMORY || rc == ERROR_INVALID_PARAMETER ? 0 : 1;
        });
        ASSERT_EQ(WaitChild(next), 0);
    }
    DosFreeMem(seg);
}

} // namespace
