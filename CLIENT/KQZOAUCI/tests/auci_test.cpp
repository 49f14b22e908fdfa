// The item cache's table and locks without a library: bucket counts, the
// lock results, the retry rule counted through the replaced pause, usage
// counts, and the bound on unused entries.
#include "kqzauci.h"
#include "kqzauci_env.h"

#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

std::atomic<int> pauses{0};

class ItemCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AuInitCache(), 0);
        auto env = kqz::auci::DefaultEnv();
        env.pause = [](ULONG) { ++pauses; };
        old_ = kqz::auci::SetEnv(env);
        pauses = 0;
    }
    void TearDown() override { kqz::auci::SetEnv(old_); }

    static ULONG Removes()
    {
        ULONG h, m, r, c;
        AuCacheQueryCounters(&h, &m, &r, &c);
        return r;
    }

private:
    kqz::auci::Env old_{};
};

TEST_F(ItemCache, BucketCountsArePrimesFromTheHint)
{
    struct Case {
        const char *name;
        BOOL32 prime;
        ULONG hint, buckets;
    };
    const Case cases[] = {
        {"HINT1000", 1, 1000, 1009}, {"HINT10000", 1, 10000, 9973}, {"HINT9973", 1, 9973, 9973}, {"HINT37", 1, 37, 37},
        {"HINT38", 1, 38, 41},       {"HINT0", 1, 0, 37},           {"NOPRIME", 0, 5000, 37},
    };
    for (const Case &c : cases) {
        AUCACHE *cache = nullptr;
        ASSERT_EQ(AuCACHEInit(&cache, c.name, AUCACHE_ENTRY_SIZE, c.prime, c.hint), 0) << c.name;
        EXPECT_EQ(AuCACHEQueryBuckets(cache), c.buckets) << c.name;
    }
    AUCACHE *cache = nullptr;
    EXPECT_EQ(AuCACHEInit(&cache, "HINT1000", AUCACHE_ENTRY_SIZE, 1, 1000), AUCACHE_RC_EXISTS);
    EXPECT_EQ(AuCACHEInit(&cache, nullptr, AUCACHE_ENTRY_SIZE, 1, 1000), AUCACHE_RC_BAD_ARGS);
    EXPECT_EQ(AuCACHEInit(&cache, std::string(231, 'N').c_str(), AUCACHE_ENTRY_SIZE, 1, 1), AUCACHE_RC_BAD_ARGS);
    EXPECT_EQ(AuCACHEInit(&cache, "SMALL", 8, 1, 1), AUCACHE_RC_BAD_ARGS);
    // The process's cache is made once; a second start is no failure.
    EXPECT_EQ(AuInitCache(), 0);
}

TEST_F(ItemCache, LocksAreHeldByOneThread)
{
    AUCACHE *c = nullptr;
    ASSERT_EQ(AuCACHEInit(&c, "LOCKS", AUCACHE_ENTRY_SIZE, 1, 100), 0);
    AUCACHEENTRY *e = nullptr;
    EXPECT_EQ(AuCACHEGetItemSymbol(c, "ITEM0000000001AB", &e), AUCACHE_RC_CREATED);
    EXPECT_EQ(AuCACHEGetItemSymbol(c, "ITEM0000000001AB", &e), AUCACHE_RC_FOUND) << "the holder locks again";
    EXPECT_EQ(AuCACHERemoveItemSymbol(c, "ITEM0000000001AB"), AUCACHE_RC_LOCKED_TWICE);
    auto other = std::async(std::launch::async, [&] {
        AUCACHEENTRY *x = nullptr;
        return std::pair(AuCACHEGetItemSymbol(c, "ITEM0000000001AB", &x),
                         AuCACHERemoveItemSymbol(c, "ITEM0000000001AB"));
    });
    const auto [lock, remove] = other.get();
    EXPECT_EQ(lock, AUCACHE_RC_BUSY);
    EXPECT_EQ(remove, AUCACHE_RC_OTHER_THREAD);
    AuCACHEReleaseItemSymbol(c, "ITEM0000000001AB");
    EXPECT_EQ(AuCACHERemoveItemSymbol(c, "ITEM0000000001AB"), 0);
    EXPECT_EQ(AuCACHERemoveItemSymbol(c, "ITEM0000000001AB"), AUCACHE_RC_NO_ENTRY);
    EXPECT_EQ(AuCACHEGetItemSymbol(c, "ITEM0000000002AB", &e), AUCACHE_RC_CREATED);
    AuCACHEReleaseItemSymbol(c, "ITEM0000000002AB");
    EXPECT_EQ(AuCACHERemoveItemSymbol(c, "ITEM0000000002AB"), AUCACHE_RC_NOT_LOCKED);
    EXPECT_EQ(AuCACHEGetItemSymbol(nullptr, "X", &e), AUCACHE_RC_NO_CACHE);
}

std::promise<void> *inCall = nullptr;
std::shared_future<void> release;

// A library call that holds its entry until the test lets it go.
LONG HeldSnapshot(SIMSESSION *, char *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *)
{
    inCall->set_value();
    release.wait();
    return 6080;
}

TEST_F(ItemCache, AnEntryHeldPastTheRetriesAnswersBusy)
{
    // Another thread holds the entry through its library call: a read
    // retries 360 times, pausing between them, and answers 5; the pauses are
    // counted, not slept.
    std::promise<void> entered, go;
    inCall = &entered;
    release = go.get_future().share();
    auto env = kqz::auci::DefaultEnv();
    env.pause = [](ULONG ms) {
        EXPECT_EQ(ms, 100u);
        ++pauses;
    };
    env.getItemSnapshot = HeldSnapshot;
    kqz::auci::SetEnv(env);
    auto holder = std::async(std::launch::async, [] {
        RCSTRUCT rc{};
        return AuGetItemInfo(nullptr, "HELDITEM00000001", AUCACHE_SNAPSHOT, 0, nullptr, &rc);
    });
    entered.get_future().wait();
    RCSTRUCT rc{};
    EXPECT_EQ(AuGetItemInfo(nullptr, "HELDITEM00000001", AUCACHE_ITEMINFO, 0, nullptr, &rc), AUCACHE_RC_BUSY);
    EXPECT_EQ(pauses, 359);
    EXPECT_EQ(AuInvalidateItem(nullptr, "HELDITEM00000001", AUCACHE_VALID_ALL, &rc), AUCACHE_RC_BUSY);
    EXPECT_EQ(rc.ulRC, AUCACHE_RC_BUSY);
    go.set_value();
    EXPECT_EQ(holder.get(), AUCACHE_RC_LIBRARY) << "the library's failure";
    EXPECT_EQ(AuInvalidateItem(nullptr, "HELDITEM00000001", AUCACHE_VALID_ALL, &rc), 0) << "free again";
}

TEST_F(ItemCache, UsesAreCountedAndTheLastDecrementRemoves)
{
    RCSTRUCT rc{};
    const ULONG before = Removes();
    // Two uses counted (puts lock and unlock without counting; the reads
    // below count), two decrements remove the entry.
    ITEMINFOSTRUCT info{};
    info.ulStruct = ITEMINFOSTRUCT_STRUCT;
    info.usItemType = 1;
    ASSERT_EQ(AuPutItemInfo(nullptr, "USEDITEM00000001", AUCACHE_ITEMINFO, &info, &rc), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(AuGetItemInfo(nullptr, "USEDITEM00000001", AUCACHE_ITEMINFO, 1, nullptr, &rc), 0);
        ASSERT_NE(rc.ulParam1, 0u);
        std::free(reinterpret_cast<void *>(rc.ulParam1));
    }
    EXPECT_EQ(AuDecrementItemUsageCount(nullptr, "USEDITEM00000001", &rc), 0);
    EXPECT_EQ(Removes(), before) << "one use is left";
    EXPECT_EQ(AuDecrementItemUsageCount(nullptr, "USEDITEM00000001", &rc), 0);
    EXPECT_EQ(Removes(), before + 1);
    // A third decrement makes an entry with no use and removes it at once.
    EXPECT_EQ(AuDecrementItemUsageCount(nullptr, "USEDITEM00000001", &rc), 0);
    EXPECT_EQ(Removes(), before + 2);

    EXPECT_EQ(AuGetItemInfo(nullptr, "USEDITEM00000001", 9, 0, nullptr, &rc), AUCACHE_RC_BAD_KIND);
    EXPECT_EQ(AuGetItemInfo(nullptr, "USEDITEM00000001", AUCACHE_ITEMINFO, 0, nullptr, nullptr), AUCACHE_RC_BAD_KIND);
    EXPECT_EQ(AuPutItemInfo(nullptr, "USEDITEM00000001", AUCACHE_SNAPSHOT, nullptr, &rc), AUCACHE_RC_NO_DATA);
}

TEST_F(ItemCache, UnusedEntriesStayWithinTheirBound)
{
    // Invalidations make entries that nobody uses; past the bound the least
    // recently used go first, and a later lock finds them gone.
    const ULONG before = Removes();
    char id[17];
    for (unsigned i = 0; i <= AUCACHE_MAX_UNUSED; ++i) {
        std::snprintf(id, sizeof id, "BOUND%011u", i);
        ASSERT_EQ(AuInvalidateItem(nullptr, id, AUCACHE_VALID_ALL, nullptr), 0);
    }
    EXPECT_EQ(Removes(), before + 1);
    RCSTRUCT rc{};
    ITEMINFOSTRUCT info{};
    ASSERT_EQ(AuPutItemInfo(nullptr, "BOUND00000000001", AUCACHE_ITEMINFO, &info, &rc), 0);
    EXPECT_EQ(Removes(), before + 1) << "a used-again entry is the most recent one";
    ULONG hits0, misses0, r, c;
    AuCacheQueryCounters(&hits0, &misses0, &r, &c);
    ASSERT_EQ(AuInvalidateItem(nullptr, "BOUND00000000000", AUCACHE_VALID_ALL, nullptr), 0);
    ULONG hits1, misses1;
    AuCacheQueryCounters(&hits1, &misses1, &r, &c);
    EXPECT_EQ(misses1, misses0 + 1) << "the oldest entry was dropped";
}

} // namespace

namespace {

// With CACHEDEBUG set when the cache is made, each post of the dump event
// writes the table and the counters.
TEST(ItemCacheDump, APostWritesTheTableAndTheCounters)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("auci_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    setenv("CACHEDEBUG", "1", 1);
    ASSERT_EQ(AuInitCache(), 0);
    ASSERT_EQ(AuInvalidateItem(nullptr, "DUMPED0000000001", AUCACHE_VALID_ALL, nullptr), 0);
    HEV ev = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DosOpenEventSem("\\SEM32\\CACHEDUMPSEM", &ev) != NO_ERROR && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_NE(ev, 0u) << "the dump thread makes its event";
    ASSERT_EQ(DosPostEventSem(ev), NO_ERROR);
    std::string text;
    while (text.find("Collisions = ") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::ifstream in(dir / "SymDump.txt");
        text.assign(std::istreambuf_iterator<char>(in), {});
        std::this_thread::yield();
    }
    EXPECT_NE(text.find("DUMPED0000000001"), std::string::npos) << text;
    EXPECT_NE(text.find("Misses = 1\n"), std::string::npos) << text;
    DosCloseEventSem(ev);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

} // namespace
