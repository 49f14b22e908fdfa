// The item cache's table and locks without a library: bucket counts, the
// lock results, the retry rule counted through the replaced pause, usage
// counts, and the bound on unused entries.
#include "kqzauci.h"
#include "kqzauci_env.h"

#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"

#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> pauses{0};

// Caches a test makes live as long as the process, as a client's does: kept
// here (never destroyed), they stay reachable to its end.
AUCACHE *kept[16];
size_t keptCount = 0;
void Keep(AUCACHE *c)
{
    if (keptCount < std::size(kept))
        kept[keptCount++] = c;
}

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
        Keep(cache);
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
    Keep(c);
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
    // Invalidations make entries that nobody uses. Twice the bound of them
    // leaves only the newest: the oldest, and whatever unused entries were
    // there before, are dropped, least recently used first.
    const auto id = [](unsigned i) {
        char b[40];
        std::snprintf(b, sizeof b, "BOUND%011u", i);
        return std::string(b).substr(0, 16);
    };
    const ULONG before = Removes();
    const unsigned n = 2 * AUCACHE_MAX_UNUSED;
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(AuInvalidateItem(nullptr, id(i).c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    EXPECT_GE(Removes(), before + AUCACHE_MAX_UNUSED);
    const auto misses = [] {
        ULONG h, m, r, c;
        AuCacheQueryCounters(&h, &m, &r, &c);
        return m;
    };
    // The oldest kept one, used again, becomes the most recent: a new entry
    // then drops the next oldest instead.
    const std::string oldestKept = id(n - AUCACHE_MAX_UNUSED), nextOldest = id(n - AUCACHE_MAX_UNUSED + 1);
    ULONG m0 = misses();
    ASSERT_EQ(AuInvalidateItem(nullptr, oldestKept.c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    EXPECT_EQ(misses(), m0) << "still kept";
    ASSERT_EQ(AuInvalidateItem(nullptr, id(n).c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    m0 = misses();
    ASSERT_EQ(AuInvalidateItem(nullptr, oldestKept.c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    EXPECT_EQ(misses(), m0) << "the used-again entry stayed";
    ASSERT_EQ(AuInvalidateItem(nullptr, id(0).c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    EXPECT_EQ(misses(), m0 + 1) << "the oldest was dropped";
    m0 = misses();
    ASSERT_EQ(AuInvalidateItem(nullptr, nextOldest.c_str(), AUCACHE_VALID_ALL, nullptr), 0);
    EXPECT_EQ(misses(), m0 + 1) << "the next oldest went for the new entries";
}

} // namespace

namespace {

// With CACHEDEBUG set when the cache is made, each post of the dump event
// writes the table and the counters.
TEST(ItemCacheDump, APostWritesTheTableAndTheCounters)
{
    // The setting is read when the process's cache is made: a process whose
    // cache earlier tests made has no dump thread.
    ULONG hits = 0, misses = 0;
    AuCacheQueryCounters(&hits, &misses, nullptr, nullptr);
    if (hits || misses)
        GTEST_SKIP() << "runs in a process of its own (ctest runs each test so)";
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

namespace {

// Blocks put into the cache come back as copies of their own: every pointer
// inside a copy points into it, and the texts are the caller's.
TEST_F(ItemCache, PutBlocksComeBackAsSelfContainedCopies)
{
    RCSTRUCT rc{};
    // A history of two events with their texts.
    std::vector<uint8_t> hb(LISTHISTORYSTRUCT_HEADER_SIZE + 2 * sizeof(HISTLOGENTRY));
    auto *h = reinterpret_cast<LISTHISTORYSTRUCT *>(hb.data());
    h->cbStruct = LISTHISTORYSTRUCT_HEADER_STRUCT + 2 * HISTLOGENTRY_STRUCT;
    h->ulNumOfEntries = 2;
    char first[] = "Filed", second[] = "Routed to the letters basket";
    h->EventLogEntries[0].usEventCode = 1;
    h->EventLogEntries[0].pszEventText = first;
    h->EventLogEntries[1].usEventCode = 2;
    h->EventLogEntries[1].pszEventText = second;
    ASSERT_EQ(AuPutItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_HISTORY, h, &rc), 0);
    std::memset(first, 'X', sizeof first - 1);
    ASSERT_EQ(AuGetItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_HISTORY, 0, nullptr, &rc), 0);
    auto *copy = reinterpret_cast<LISTHISTORYSTRUCT *>(rc.ulParam1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->ulNumOfEntries, 2u);
    EXPECT_STREQ(copy->EventLogEntries[0].pszEventText, "Filed") << "the cache keeps its own texts";
    EXPECT_STREQ(copy->EventLogEntries[1].pszEventText, second);
    const auto *lo = reinterpret_cast<const char *>(copy);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(copy->EventLogEntries[i].pszEventText, lo) << "inside the copy";
    std::free(copy);

    // Suspend criteria with their awaited classes.
    RELCRITERIASTRUCT r{};
    USHORT classes[3] = {4, 9, 12};
    r.usReleaseType = 2;
    r.usNumAwaitedClasses = 3;
    r.pusAwaitedClasses = classes;
    ASSERT_EQ(AuPutItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_CRITERIA, &r, &rc), 0);
    classes[0] = 99;
    ASSERT_EQ(AuGetItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_CRITERIA, 0, nullptr, &rc), 0);
    auto *rc2 = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
    ASSERT_NE(rc2, nullptr);
    ASSERT_EQ(rc2->usNumAwaitedClasses, 3);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(rc2->pusAwaitedClasses), reinterpret_cast<const uint8_t *>(rc2 + 1));
    EXPECT_EQ(rc2->pusAwaitedClasses[0], 4);
    EXPECT_EQ(rc2->pusAwaitedClasses[2], 12);
    std::free(rc2);

    // A snapshot with its work-management part and a view of two values,
    // one of them empty; the item information is built from it.
    WMSNAPSHOTSTRUCT wm{};
    wm.usWIPStatus = 0x20 | 0x40 | 0x02;
    char title[] = "Invoice";
    ATTRLISTSTRUCT attrs[2] = {{ATTRLISTSTRUCT_STRUCT, title, 0, 7, 1}, {ATTRLISTSTRUCT_STRUCT, nullptr, 0, 8, 1}};
    ICVIEWSTRUCT view{};
    view.PATTRLISTSTRUCT = attrs;
    view.usIndexClass = 21;
    view.usNumAttributes = 2;
    SNAPSHOTSTRUCT snap{};
    snap.ulStruct = SNAPSHOTSTRUCT_STRUCT;
    snap.pWmSnapshot = &wm;
    snap.pICView = &view;
    snap.usItemType = 1;
    std::strcpy(snap.szItemID, "COPIEDITEM000001");
    ASSERT_EQ(AuPutItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_SNAPSHOT, &snap, &rc), 0);
    title[0] = 'X';
    ASSERT_EQ(AuGetItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_SNAPSHOT, 0, nullptr, &rc), 0);
    auto *s = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->pWmSnapshot, nullptr);
    ASSERT_NE(s->pICView, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(s->pWmSnapshot), reinterpret_cast<uint8_t *>(s + 1));
    EXPECT_STREQ(s->pICView->PATTRLISTSTRUCT[0].pszAttributeValue, "Invoice");
    EXPECT_EQ(s->pICView->PATTRLISTSTRUCT[1].pszAttributeValue, nullptr);
    std::free(s);
    ASSERT_EQ(AuGetItemInfo(nullptr, "COPIEDITEM000001", AUCACHE_ITEMINFO, 0, nullptr, &rc), 0);
    auto *info = reinterpret_cast<ITEMINFOSTRUCT *>(rc.ulParam1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fSuspended, 1);
    EXPECT_EQ(info->usWipStatus, 0x02) << "suspended and hidden bits cleared";
    EXPECT_EQ(info->usIndexClass, 21);
    std::free(info);

    // A view that counts values it does not have is no snapshot to keep.
    view.PATTRLISTSTRUCT = nullptr;
    EXPECT_EQ(AuPutItemInfo(nullptr, "COPIEDITEM000002", AUCACHE_SNAPSHOT, &snap, &rc), AUCACHE_RC_NO_DATA);
}

std::vector<ULONG> tocCalls;

// The id of entry i of a round: 16 characters.
std::string TocId(int round, size_t i)
{
    char id[40];
    std::snprintf(id, sizeof id, "TOC%02d%011u", round % 100, static_cast<unsigned>(i % 100000));
    return std::string(id).substr(0, 16);
}
LONG tocAnswer = 0;

// The library's table-of-contents call as a test answers it: one snapshot per
// entry with the entry's id.
LONG FakeToc(SIMSESSION *, TOCENTRYSTRUCT *e, ULONG n, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *rc)
{
    tocCalls.push_back(n);
    if (tocAnswer)
        return tocAnswer;
    auto *snaps = static_cast<SNAPSHOTSTRUCT *>(std::calloc(n, sizeof(SNAPSHOTSTRUCT)));
    for (ULONG i = 0; i < n; ++i) {
        snaps[i].ulStruct = SNAPSHOTSTRUCT_STRUCT;
        std::memcpy(snaps[i].szItemID, e[i].szItemID, sizeof snaps[i].szItemID);
    }
    rc->ulParam1 = reinterpret_cast<uintptr_t>(snaps);
    rc->ulParam2 = n;
    return 0;
}
LONG FreeHeap(SIMSESSION *, void *p, RCSTRUCT *)
{
    std::free(p);
    return 0;
}

TEST_F(ItemCache, TablesOfContentsGoInChunksAndStopAtTheLibrarysEnd)
{
    auto env = kqz::auci::DefaultEnv();
    env.getTOCData = FakeToc;
    env.free = FreeHeap;
    kqz::auci::SetEnv(env);
    struct Case {
        const char *name;
        LONG answer;
        size_t entries;
        std::vector<ULONG> calls;
        USHORT result;
    };
    const Case cases[] = {
        {"120 entries", 0, 120, {50, 50, 20}, 0},
        {"50 entries", 0, 50, {50}, 0},
        {"the library ends the wait", 6057, 120, {50}, 6057},
        {"the wait ended", 6259, 120, {50}, 6259},
        {"another failure goes on", 6080, 120, {50, 50, 20}, 6080},
    };
    int round = 0;
    for (const Case &c : cases) {
        std::vector<TOCENTRYSTRUCT> toc(c.entries);
        for (size_t i = 0; i < toc.size(); ++i)
            std::strcpy(toc[i].szItemID, TocId(round, i).c_str());
        ++round;
        tocCalls.clear();
        tocAnswer = c.answer;
        RCSTRUCT rc{};
        EXPECT_EQ(AuGetTOCData(nullptr, toc.data(), static_cast<ULONG>(toc.size()), 1, &rc), c.result) << c.name;
        EXPECT_EQ(tocCalls, c.calls) << c.name;
    }
    // What a fetch brought is cached: asked again, the entries are blanked
    // and the library is asked with them blank.
    std::vector<TOCENTRYSTRUCT> again(2);
    std::strcpy(again[0].szItemID, TocId(0, 0).c_str());
    std::strcpy(again[1].szItemID, TocId(0, 119).c_str());
    tocAnswer = 0;
    RCSTRUCT rc{};
    EXPECT_EQ(AuGetTOCData(nullptr, again.data(), 2, 1, &rc), 0);
    EXPECT_EQ(again[0].szItemID[0], '\0');
    EXPECT_EQ(again[1].szItemID[0], '\0');
    EXPECT_EQ(AuGetTOCData(nullptr, again.data(), 0, 1, &rc), 0) << "no entries";
    EXPECT_EQ(AuGetTOCData(nullptr, again.data(), 2, 1, nullptr), AUCACHE_RC_BAD_KIND);
}

} // namespace
