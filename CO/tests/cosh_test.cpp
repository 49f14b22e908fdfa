// Shared-memory groups and shared symbol tables, across real processes.

#include "fixture.h"

#include "kqzmem.h"
#include "kqz/dos_mem.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char *kGroup = "LIBSRV";

// A pipe between a test and its children, carrying 64-bit words.
class Pipe {
public:
    Pipe()
    {
        if (pipe(fd_) != 0)
            fd_[0] = fd_[1] = -1;
    }
    ~Pipe()
    {
        close(fd_[0]);
        close(fd_[1]);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool Send(uint64_t v) { return write(fd_[1], &v, sizeof v) == sizeof v; }
    // Waits at most 30 s, so a fault shows as a failure, not a hung test.
    bool Recv(uint64_t &v)
    {
        pollfd p{fd_[0], POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            return false;
        return read(fd_[0], &v, sizeof v) == sizeof v;
    }
    uint64_t RecvOr(uint64_t fallback)
    {
        uint64_t v = fallback;
        return Recv(v) ? v : fallback;
    }

private:
    int fd_[2];
};

// What a server's child does to reach the group its parent made.
int ChildAttach(ULONG handle)
{
    if (MemInitialize(handle) != handle)
        return 10;
    if (MemDefineMemoryUser(MEM_USER_JOIN) != 0)
        return 11;
    return MemSelectMemoryGroup(kGroup) == 0 ? 0 : 12;
}

// Keeps the next mappings of a child away from where its parent maps, so that
// the two processes see the group at different addresses.
void ReserveParentRange()
{
    mmap(nullptr, 256u << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

std::string DataOf(PSSTSYMBOL sym, size_t n)
{
    return std::string(static_cast<char *>(SST_DATA(sym)), n);
}

class CoshTest : public FreshRoot {
protected:
    // Initialise, create the group, join and select it, as the library
    // server's main program does.
    void StartGroup()
    {
        handle = MemInitialize(0);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kGroup, 16384), 0u);
        ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
        ASSERT_EQ(MemSelectMemoryGroup(kGroup), 0u);
    }
    void TearDown() override
    {
        while (MemTerminate() == 0) {
        }
        FreshRoot::TearDown();
    }
    ULONG handle = 0;
};

// --- groups ----------------------------------------------------------------

TEST_F(CoshTest, CallsBeforeInitializeAreRefused)
{
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kGroup, 4096), ERROR_INVALID_HANDLE);
    EXPECT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), ERROR_INVALID_HANDLE);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), ERROR_INVALID_HANDLE);
    EXPECT_EQ(MemMalloc(16), nullptr);
    EXPECT_EQ(MemTerminate(), ERROR_INVALID_HANDLE);
}

TEST_F(CoshTest, InitializeNestsAndChecksTheHandle)
{
    handle = MemInitialize(0);
    ASSERT_NE(handle, 0u);
    // Another process of the root reaches the same control area by the handle.
    pid_t child = ForkChild([h = handle] { return MemInitialize(h) == h && MemInitialize(h ^ 1u) == 0 ? 0 : 1; });
    EXPECT_EQ(WaitChild(child), 0);

    EXPECT_EQ(MemInitialize(handle), handle);
    EXPECT_EQ(MemInitialize(0), handle);
    EXPECT_EQ(MemInitialize(handle ^ 1u), 0u);
    EXPECT_EQ(MemTerminate(), 0u);
    EXPECT_EQ(MemTerminate(), 0u);
    EXPECT_EQ(MemTerminate(), 0u);
    EXPECT_EQ(MemTerminate(), ERROR_INVALID_HANDLE);
}

TEST_F(CoshTest, GroupDefinitionErrors)
{
    handle = MemInitialize(0);
    ASSERT_NE(handle, 0u);
    const std::string tooLong(MEM_GROUP_NAME_MAX + 1, 'G');
    struct Case {
        ULONG action;
        const char *name;
        APIRET rc;
    } cases[] = {
        {3, kGroup, ERROR_INVALID_PARAMETER},
        {MEM_GROUP_CREATE, nullptr, ERROR_INVALID_NAME},
        {MEM_GROUP_CREATE, "", ERROR_INVALID_NAME},
        {MEM_GROUP_CREATE, tooLong.c_str(), ERROR_INVALID_NAME},
        {MEM_GROUP_DELETE, "NOSUCH", ERROR_FILE_NOT_FOUND},
        {MEM_GROUP_CREATE, kGroup, NO_ERROR},
        {MEM_GROUP_CREATE, "libsrv", ERROR_ALREADY_EXISTS}, // names ignore case
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemDefineMemoryGroup(c.action, c.name, 16384), c.rc) << (c.name ? c.name : "(null)");

    EXPECT_EQ(MemDefineMemoryUser(7), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), ERROR_ACCESS_DENIED) << "not a memory user yet";
    ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
    EXPECT_EQ(MemSelectMemoryGroup("NOSUCH"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(MemSelectMemoryGroup("LibSrv"), 0u);
    void *block = MemMalloc(100);
    ASSERT_NE(block, nullptr);

    // Deleting drops the caller's own selection; the name is free again.
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_DELETE, kGroup, 0), 0u);
    EXPECT_EQ(MemMalloc(16), nullptr);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(MemMemoryUsed(kGroup), 0u);
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kGroup, 16384), 0u);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), 0u);
    EXPECT_EQ(MemMemoryUsed(kGroup), 0u) << "a new group starts empty";

    // Detaching and leaving end the current group.
    EXPECT_EQ(MemSelectMemoryGroup(nullptr), 0u);
    EXPECT_EQ(MemMalloc(16), nullptr);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), 0u);
    EXPECT_EQ(MemDefineMemoryUser(MEM_USER_LEAVE), 0u);
    EXPECT_EQ(MemMalloc(16), nullptr);
    EXPECT_EQ(MemSelectMemoryGroup(kGroup), ERROR_ACCESS_DENIED);
}

// A group another live process has selected cannot be deleted; once that
// process is killed, it can.
TEST_F(CoshTest, DeleteWaitsForOtherLiveUsers)
{
    StartGroup();
    Pipe ready;
    pid_t child = ForkChild([&, h = handle] {
        int rc = ChildAttach(h);
        ready.Send(rc);
        pause();
        return rc;
    });
    ASSERT_EQ(ready.RecvOr(99), 0u);
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_DELETE, kGroup, 0), ERROR_ACCESS_DENIED);
    kill(child, SIGKILL);
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_DELETE, kGroup, 0), 0u);
}

// A group entry of the control area that records a size larger than its
// segment (a damaged record) is refused; the segment is never read past its
// end. The entry: id, initial size, size, creator (u32 each), then the name.
TEST_F(CoshTest, GroupEntryLargerThanItsSegmentIsRefused)
{
    StartGroup();
    void *ctl = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&ctl, "\\SHAREMEM\\KQZMEMCT", PAG_READ | PAG_WRITE), NO_ERROR);
    ULONG size = 0, flags = 0;
    ASSERT_EQ(DosQueryMem(ctl, &size, &flags), NO_ERROR);
    auto *bytes = static_cast<char *>(ctl);
    char *name = static_cast<char *>(memmem(bytes, size, kGroup, std::strlen(kGroup) + 1));
    ASSERT_NE(name, nullptr);
    uint32_t capacity = 0;
    std::memcpy(&capacity, name - 8, sizeof capacity);
    const uint32_t damaged = capacity * 4;
    std::memcpy(name - 8, &damaged, sizeof damaged);
    pid_t child = ForkChild([h = handle] {
        if (MemInitialize(h) != h || MemDefineMemoryUser(MEM_USER_JOIN) != 0)
            return 1;
        return MemSelectMemoryGroup(kGroup) == ERROR_FILE_NOT_FOUND ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(child), 0);
    std::memcpy(name - 8, &capacity, sizeof capacity);
    EXPECT_EQ(DosFreeMem(ctl), NO_ERROR);
}

// A server that ended without deleting its group does not block a restart
// under the same name.
TEST_F(CoshTest, AbandonedGroupNameCanBeTakenAgain)
{
    handle = MemInitialize(0);
    ASSERT_NE(handle, 0u);
    pid_t child = ForkChild([h = handle] {
        if (MemInitialize(h) != h)
            return 1;
        return MemDefineMemoryGroup(MEM_GROUP_CREATE, kGroup, 4096) == 0 ? 0 : 2;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kGroup, 16384), 0u);
}

// --- blocks ----------------------------------------------------------------

TEST_F(CoshTest, BlocksCountAndConvertToOffsets)
{
    StartGroup();
    ULONG base = MemMemoryUsed(kGroup);
    EXPECT_EQ(base, 0u);
    struct Case {
        ULONG cb, counted;
    } cases[] = {{1, 16}, {8, 16}, {9, 24}, {0, 16}, {1000, 1008}};
    std::vector<void *> blocks;
    ULONG expected = base;
    for (const auto &c : cases) {
        void *p = MemMalloc(c.cb);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        expected += c.counted;
        EXPECT_EQ(MemMemoryUsed(kGroup), expected) << c.cb;
        EXPECT_EQ(MemMemoryUsed(nullptr), expected);
        blocks.push_back(p);
    }
    for (void *p : blocks) {
        ULONG off = MemOffset(p);
        EXPECT_NE(off, 0u);
        EXPECT_EQ(MemPointer(off), p);
    }
    int local = 0;
    EXPECT_EQ(MemOffset(&local), 0u);
    EXPECT_EQ(MemOffset(nullptr), 0u);
    EXPECT_EQ(MemPointer(0), nullptr);
    EXPECT_EQ(MemPointer(0xFFFFFFF0u), nullptr);

    MemFree(blocks[0]);
    MemFree(blocks[0]); // a second free of one block changes nothing
    MemFree(&local);
    MemFree(nullptr);
    EXPECT_EQ(MemMemoryUsed(kGroup), expected - 16);
    for (size_t i = 1; i < blocks.size(); ++i)
        MemFree(blocks[i]);
    EXPECT_EQ(MemMemoryUsed(kGroup), base);
}

// A child forked while another thread is inside a group call can still make
// group calls (a child that hangs is ended by its alarm and fails the test).
TEST_F(CoshTest, ForkWhileAnotherThreadIsInsideACall)
{
    StartGroup();
    void *block = MemMalloc(64);
    ASSERT_NE(block, nullptr);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed))
            MemOffset(block);
    });
    int failed = 0;
    for (int i = 0; i < 100 && !failed; ++i) {
        pid_t child = ForkChild([] {
            alarm(5);
            // The child starts afresh: nothing is selected until it attaches.
            return MemMalloc(8) == nullptr && MemOffset(nullptr) == 0 ? 0 : 1;
        });
        failed = WaitChild(child);
    }
    stop = true;
    busy.join();
    EXPECT_EQ(failed, 0);
    MemFree(block);
}

// Two processes allocate from one group at the same time: no block overlaps
// another, every block keeps what its owner wrote, and the count returns to
// where it was once all are freed.
TEST_F(CoshTest, MallocFromTwoProcessesAtOnce)
{
    StartGroup();
    const ULONG before = MemMemoryUsed(kGroup);
    constexpr int kBlocks = 3000;
    Pipe go, lists, done;
    auto work = [&](uint8_t tag, ULONG h) {
        if (int rc = ChildAttach(h))
            return rc;
        uint64_t start = 0;
        if (!go.Recv(start))
            return 20;
        std::vector<std::pair<uint8_t *, uint32_t>> mine;
        for (int i = 0; i < kBlocks; ++i) {
            uint32_t cb = 1 + (i * 37 + tag * 11) % 300;
            auto *p = static_cast<uint8_t *>(MemMalloc(cb));
            if (!p)
                return 21;
            std::memset(p, tag + i % 7, cb);
            mine.emplace_back(p, cb);
            if (i % 3 == 2) { // free some on the way, as a real heap sees
                MemFree(mine[mine.size() - 2].first);
                mine.erase(mine.end() - 2);
            }
        }
        for (size_t i = 0; i < mine.size(); ++i)
            for (uint32_t k = 0; k < mine[i].second; ++k)
                if (mine[i].first[k] != mine[i].first[0])
                    return 22;
        for (auto &[p, cb] : mine)
            lists.Send((uint64_t{MemOffset(p)} << 32) | cb);
        lists.Send(0);
        uint64_t end = 0;
        if (!done.Recv(end))
            return 23;
        for (auto &[p, cb] : mine)
            MemFree(p);
        return 0;
    };
    auto worker = [&](uint8_t tag) {
        return [&, tag, h = handle] {
            int rc = work(tag, h);
            if (rc != 0)
                lists.Send(0); // so that the parent stops waiting at once
            return rc;
        };
    };
    pid_t a = ForkChild(worker(1));
    pid_t b = ForkChild(worker(2));
    go.Send(1);
    go.Send(1);

    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (int ended = 0; ended < 2;) {
        uint64_t v = 0;
        ASSERT_TRUE(lists.Recv(v)) << "a child stopped early";
        if (v == 0)
            ++ended;
        else
            spans.emplace_back(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
    }
    ASSERT_EQ(spans.size(), 2u * (kBlocks - kBlocks / 3));
    std::sort(spans.begin(), spans.end());
    uint64_t counted = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        counted += (spans[i].second + 8 + 7) / 8 * 8;
        if (i > 0) {
            EXPECT_GE(spans[i].first, spans[i - 1].first + spans[i - 1].second) << "blocks overlap";
        }
    }
    EXPECT_EQ(MemMemoryUsed(kGroup), before + counted);

    done.Send(1);
    done.Send(1);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    EXPECT_EQ(MemMemoryUsed(kGroup), before);
}

// --- shared symbol tables ----------------------------------------------------

class SstTest : public CoshTest {
protected:
    void SetUp() override
    {
        CoshTest::SetUp();
        StartGroup();
        table = SstCreateSymbolTable(7, 0, nullptr);
        ASSERT_NE(table, nullptr);
        emptyTable = MemMemoryUsed(kGroup);
    }
    PSSTSYMBOL Install(const char *key, uint8_t level, ULONG cb = 4)
    {
        PSSTSYMBOL sym = nullptr;
        EXPECT_EQ(SstInstallSymbol(table, key, level, cb, &sym), SST_OK) << key;
        return sym;
    }
    PSSTTABLE table = nullptr;
    ULONG emptyTable = 0; // bytes in use with the table made and empty
};

TEST_F(SstTest, InstallResults)
{
    PSSTSYMBOL first = nullptr;
    ASSERT_EQ(SstInstallSymbol(table, "alpha", 0, 12, &first), SST_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DataOf(first, 12), std::string(12, '\0'));
    EXPECT_STREQ(SstSymbolKey(first), "alpha");
    EXPECT_EQ(SstSymbolLevel(first), 0);
    std::memcpy(SST_DATA(first), "payload", 7);

    const std::string hugeKey(80u << 20, 'k'); // longer than the group
    struct Case {
        const char *key;
        uint8_t level;
        ULONG cb;
        APIRET rc;
    } cases[] = {
        {"alpha", 0, 12, SST_EXISTS}, {"alpha", 0, 99, SST_EXISTS}, // the existing one, whatever the length
        {nullptr, 0, 4, SST_NO_KEY},  {"big", 0, 200u << 20, SST_NO_MEMORY}, {hugeKey.c_str(), 0, 4, SST_NO_STRING},
    };
    for (const auto &c : cases) {
        PSSTSYMBOL sym = reinterpret_cast<PSSTSYMBOL>(1);
        EXPECT_EQ(SstInstallSymbol(table, c.key, c.level, c.cb, &sym), c.rc);
        EXPECT_EQ(sym, c.rc == SST_EXISTS ? first : nullptr);
    }
    EXPECT_EQ(DataOf(first, 7), "payload");
    EXPECT_EQ(SstInstallSymbol(nullptr, "alpha", 0, 4, nullptr), SST_NO_KEY);

    // The same key at another level is another symbol; a lookup finds the
    // lowest level.
    PSSTSYMBOL other = Install("alpha", 3);
    EXPECT_NE(other, first);
    EXPECT_EQ(SstSymbolLevel(other), 3);
    EXPECT_EQ(SstSymbolKey(other), SstSymbolKey(first)) << "one interned copy of the key";
    PSSTSYMBOL found = nullptr;
    EXPECT_EQ(SstLookupSymbol(table, "alpha", &found), SST_OK);
    EXPECT_EQ(found, first);
    // Also when the lower level comes second.
    Install("beta", 2);
    PSSTSYMBOL lower = Install("beta", 1);
    EXPECT_EQ(SstLookupSymbol(table, "beta", &found), SST_OK);
    EXPECT_EQ(found, lower);
}

// The head is 9 bytes of offsets: next, key, level, then the data.
TEST_F(SstTest, SymbolHeadHoldsOffsets)
{
    PSSTTABLE one = SstCreateSymbolTable(1, 0, nullptr); // one bucket: one chain
    ASSERT_NE(one, nullptr);
    PSSTSYMBOL b = nullptr, a = nullptr;
    ASSERT_EQ(SstInstallSymbol(one, "b", 5, 3, &b), SST_OK);
    ASSERT_EQ(SstInstallSymbol(one, "a", 5, 3, &a), SST_OK);
    auto field = [](PSSTSYMBOL sym, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t *>(sym) + at, 4);
        return v;
    };
    EXPECT_EQ(field(a, SST_HEAD_NEXT), MemOffset(b)) << "a sorts before b";
    EXPECT_EQ(field(b, SST_HEAD_NEXT), 0u);
    EXPECT_EQ(MemPointer(field(a, SST_HEAD_KEY)), SstSymbolKey(a));
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(a)[SST_HEAD_LEVEL], 5);
    EXPECT_EQ(static_cast<void *>(reinterpret_cast<uint8_t *>(a) + 9), SST_DATA(a));
}

TEST_F(SstTest, LookupAndRemove)
{
    PSSTSYMBOL sym = reinterpret_cast<PSSTSYMBOL>(1);
    EXPECT_EQ(SstLookupSymbol(table, nullptr, &sym), SST_NOT_FOUND);
    EXPECT_EQ(sym, nullptr);
    EXPECT_EQ(SstLookupSymbol(table, "absent", &sym), SST_NOT_FOUND);
    EXPECT_EQ(SstRemoveSymbol(table, "absent", nullptr), SST_NOT_FOUND);
    EXPECT_EQ(SstRemoveSymbol(table, nullptr, nullptr), SST_NOT_FOUND);

    Install("one", 0);
    Install("two", 0);
    Install("two", 1);

    // The lowest level goes first, with its record; the key stays interned
    // while the other level uses it.
    sym = reinterpret_cast<PSSTSYMBOL>(1);
    EXPECT_EQ(SstRemoveSymbol(table, "two", &sym), SST_OK);
    EXPECT_EQ(sym, nullptr);
    ASSERT_EQ(SstLookupSymbol(table, "two", &sym), SST_OK);
    EXPECT_EQ(SstSymbolLevel(sym), 1);
    EXPECT_STREQ(SstSymbolKey(sym), "two");
    EXPECT_EQ(SstRemoveSymbol(table, "two", nullptr), SST_OK);
    EXPECT_EQ(SstLookupSymbol(table, "two", &sym), SST_NOT_FOUND);

    EXPECT_EQ(SstRemoveSymbol(table, "one", nullptr), SST_OK);
    EXPECT_EQ(SstLookupSymbol(table, "one", &sym), SST_NOT_FOUND);
    EXPECT_EQ(MemMemoryUsed(kGroup), emptyTable) << "records and keys went back";
}

TEST_F(SstTest, CreateSymbolStaysOutOfTheTable)
{
    PSSTSYMBOL sym = reinterpret_cast<PSSTSYMBOL>(1);
    EXPECT_EQ(SstCreateSymbol(table, nullptr, 0, 8, &sym), SST_NOT_FOUND);
    EXPECT_EQ(sym, nullptr);
    EXPECT_EQ(SstCreateSymbol(table, "10", 0, 8, &sym), SST_OK);
    ASSERT_NE(sym, nullptr);
    EXPECT_STREQ(SstSymbolKey(sym), "10");
    EXPECT_EQ(DataOf(sym, 8), std::string(8, '\0'));
    PSSTSYMBOL found = nullptr;
    EXPECT_EQ(SstLookupSymbol(table, "10", &found), SST_NOT_FOUND);
    // A detached symbol does not stand in the way of installing its key.
    EXPECT_EQ(SstInstallSymbol(table, "10", 0, 8, &found), SST_OK);
    EXPECT_NE(found, sym);
    MemFree(sym);
}

int32_t Collect(void *user, PSSTSYMBOL sym)
{
    static_cast<std::vector<std::pair<int, std::string>> *>(user)->emplace_back(SstSymbolLevel(sym), SstSymbolKey(sym));
    return 1; // ignored
}

TEST_F(SstTest, ProcessSymbolsVisitsEverySymbol)
{
    std::set<std::pair<int, std::string>> installed;
    for (int i = 0; i < 150; ++i) {
        std::string key = std::to_string(i * 7919 % 1000);
        uint8_t level = static_cast<uint8_t>(i % 4);
        if (SstInstallSymbol(table, key.c_str(), level, 2, nullptr) == SST_OK)
            installed.emplace(level, key);
    }
    std::vector<std::pair<int, std::string>> seen;
    EXPECT_EQ(SstProcessSymbols(table, Collect, &seen), 0u);
    EXPECT_EQ(seen.size(), installed.size());
    EXPECT_EQ(std::set(seen.begin(), seen.end()), installed);

    EXPECT_EQ(SstProcessSymbols(table, nullptr, &seen), 1u);
    EXPECT_EQ(SstProcessSymbols(nullptr, Collect, &seen), 1u);

    // A callback may remove the symbol it is given (it calls back into the
    // table, under the table's mutex), and every symbol is still visited.
    struct Ctx {
        PSSTTABLE table;
        int visits;
        int wrong;
    } ctx{table, 0, 0};
    auto removeEach = [](void *user, PSSTSYMBOL sym) -> int32_t {
        auto *c = static_cast<Ctx *>(user);
        ++c->visits;
        // By key the lowest level goes, which is the one visited: a bucket
        // is in ascending order of level. The key is copied first: the
        // removal releases the interned one.
        std::string key = SstSymbolKey(sym);
        PSSTSYMBOL other = nullptr;
        if (SstLookupSymbol(c->table, key.c_str(), &other) != SST_OK || other != sym ||
            SstRemoveSymbol(c->table, key.c_str(), nullptr) != SST_OK)
            ++c->wrong;
        return 0;
    };
    EXPECT_EQ(SstProcessSymbols(table, removeEach, &ctx), 0u);
    EXPECT_EQ(ctx.visits, static_cast<int>(installed.size()));
    EXPECT_EQ(ctx.wrong, 0);
    seen.clear();
    SstProcessSymbols(table, Collect, &seen);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SstTest, DeleteSymbolsByLevel)
{
    for (uint8_t level : {0, 1, 2, 3, 255})
        for (const char *key : {"a", "b", "c"})
            Install(key, level);
    ULONG full = MemMemoryUsed(kGroup);

    EXPECT_EQ(SstDeleteSymbols(table, 2), 0u);
    std::vector<std::pair<int, std::string>> seen;
    SstProcessSymbols(table, Collect, &seen);
    std::set<int> levels;
    for (auto &s : seen)
        levels.insert(s.first);
    EXPECT_EQ(levels, (std::set<int>{0, 1}));
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_LT(MemMemoryUsed(kGroup), full);

    EXPECT_EQ(SstDeleteSymbols(table, 256), 0u) << "above every level: nothing";
    EXPECT_EQ(SstDeleteSymbols(table, 0), 0u);
    PSSTSYMBOL sym = nullptr;
    EXPECT_EQ(SstLookupSymbol(table, "a", &sym), SST_NOT_FOUND);
    EXPECT_EQ(MemMemoryUsed(kGroup), emptyTable) << "every symbol and interned key went back";
}

// Two tables that share a string table intern a key once.
TEST_F(SstTest, TablesShareAStringTable)
{
    PSSTTABLE second = SstCreateSymbolTable(0, 0, SstStringTable(table));
    ASSERT_NE(second, nullptr);
    PSSTSYMBOL a = Install("shared", 0);
    PSSTSYMBOL b = nullptr;
    ASSERT_EQ(SstInstallSymbol(second, "shared", 0, 4, &b), SST_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(SstSymbolKey(a), SstSymbolKey(b));
    int local = 0;
    EXPECT_EQ(SstCreateSymbolTable(0, 0, reinterpret_cast<PSSTSTRTABLE>(&local)), nullptr);
}

// Two processes install and look up symbols in one table at the same time,
// each mapping the group at its own address; the table travels as an offset.
TEST_F(SstTest, TwoProcessesShareOneTable)
{
    constexpr int kEach = 5000;
    PSSTSYMBOL sym = Install("from-parent", 0, 6);
    std::memcpy(SST_DATA(sym), "parent", 6);

    Pipe toChild, toParent;
    pid_t child = ForkChild([&] {
        // The parent's address range stays taken here, so this process's own
        // mapping of the group must land elsewhere.
        ReserveParentRange();
        uint64_t h = 0, off = 0;
        if (!toChild.Recv(h) || !toChild.Recv(off))
            return 1;
        if (int rc = ChildAttach(static_cast<ULONG>(h)))
            return rc;
        auto *t = static_cast<PSSTTABLE>(MemPointer(static_cast<ULONG>(off)));
        toParent.Send(reinterpret_cast<uintptr_t>(t));
        PSSTSYMBOL s = nullptr;
        if (SstLookupSymbol(t, "from-parent", &s) != SST_OK || DataOf(s, 6) != "parent")
            return 2;
        if (!toChild.Recv(h)) // both start installing together
            return 5;
        for (int i = 0; i < kEach; ++i) {
            // Keys the parent installs too share their interned copies.
            std::string key = (i % 2 ? "child." : "both.") + std::to_string(i);
            if (SstInstallSymbol(t, key.c_str(), 1, 6, &s) != SST_OK)
                return 3;
            std::memcpy(SST_DATA(s), "child!", 6);
        }
        return SstInstallSymbol(t, "from-parent", 0, 6, &s) == SST_EXISTS ? 0 : 4;
    });
    toChild.Send(handle);
    toChild.Send(MemOffset(table));
    uint64_t childAddress = toParent.RecvOr(0);
    toChild.Send(1);
    for (int i = 0; i < kEach; ++i) {
        std::string key = (i % 2 ? "parent." : "both.") + std::to_string(i);
        Install(key.c_str(), 0);
    }

    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_NE(childAddress, 0u);
    EXPECT_NE(childAddress, reinterpret_cast<uintptr_t>(table)) << "both mapped the group at one address";

    for (int i = 1; i < kEach; i += 2) {
        std::string key = "child." + std::to_string(i);
        ASSERT_EQ(SstLookupSymbol(table, key.c_str(), &sym), SST_OK) << key;
        EXPECT_EQ(DataOf(sym, 6), "child!");
        EXPECT_EQ(SstSymbolLevel(sym), 1);
    }
    std::vector<std::pair<int, std::string>> seen;
    SstProcessSymbols(table, Collect, &seen);
    EXPECT_EQ(seen.size(), 2u * kEach + 1);
    // Every symbol and key goes back: nothing was linked twice or lost.
    EXPECT_EQ(SstDeleteSymbols(table, 0), 0u);
    EXPECT_EQ(MemMemoryUsed(kGroup), emptyTable);
}

int32_t HoldForever(void *user, PSSTSYMBOL)
{
    static_cast<Pipe *>(user)->Send(1);
    for (;;)
        pause();
}

// A process killed while it holds a table's mutex (inside SstProcessSymbols)
// does not block the others.
TEST_F(SstTest, KilledHolderDoesNotBlockTheTable)
{
    Install("before", 0);
    Pipe holding;
    pid_t holder = ForkChild([&, h = handle, off = MemOffset(table)] {
        if (int rc = ChildAttach(h))
            return rc;
        return static_cast<int>(SstProcessSymbols(static_cast<PSSTTABLE>(MemPointer(off)), HoldForever, &holding));
    });
    ASSERT_EQ(holding.RecvOr(0), 1u);
    kill(holder, SIGKILL);
    ASSERT_EQ(WaitChild(holder), 128 + SIGKILL);

    // Checked in a child with an alarm, so a blocked table fails the test
    // instead of hanging it.
    pid_t other = ForkChild([h = handle, off = MemOffset(table)] {
        alarm(20);
        if (int rc = ChildAttach(h))
            return rc;
        auto *t = static_cast<PSSTTABLE>(MemPointer(off));
        PSSTSYMBOL sym = nullptr;
        if (SstInstallSymbol(t, "after", 0, 4, &sym) != SST_OK)
            return 2;
        return SstLookupSymbol(t, "before", &sym) == SST_OK ? 0 : 3;
    });
    EXPECT_EQ(WaitChild(other), 0);
    PSSTSYMBOL sym = nullptr;
    EXPECT_EQ(SstLookupSymbol(table, "after", &sym), SST_OK);
}

} // namespace
