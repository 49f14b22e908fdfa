// The item cache in front of the real library: what it fetches once and
// answers from memory, counted at the library calls it makes.
#include "kqzauci.h"
#include "kqzauci_env.h"
#include "syslogon.h"

#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Calls {
    int snapshot = 0, info = 0, history = 0, criteria = 0;
    std::vector<ULONG> toc;
};
Calls calls;
kqz::auci::Env real;

LONG CountSnapshot(SIMSESSION *h, char *id, ULONG o, ASYNCCTLSTRUCT *a, RCSTRUCT *rc)
{
    ++calls.snapshot;
    return real.getItemSnapshot(h, id, o, a, rc);
}
LONG CountInfo(SIMSESSION *h, const char *id, USHORT c, ASYNCCTLSTRUCT *a, RCSTRUCT *rc)
{
    ++calls.info;
    return real.getItemInfo(h, id, c, a, rc);
}
LONG CountHistory(SIMSESSION *h, char *id, ULONG f, ASYNCCTLSTRUCT *a, RCSTRUCT *rc)
{
    ++calls.history;
    return real.listHistory(h, id, f, a, rc);
}
LONG CountCriteria(SIMSESSION *h, char *id, ASYNCCTLSTRUCT *a, RCSTRUCT *rc)
{
    ++calls.criteria;
    return real.getSuspendCriteria(h, id, a, rc);
}
LONG CountToc(SIMSESSION *h, TOCENTRYSTRUCT *e, ULONG n, ULONG o, ASYNCCTLSTRUCT *a, RCSTRUCT *rc)
{
    calls.toc.push_back(n);
    return real.getTOCData(h, e, n, o, a, rc);
}

class ItemCacheSystem : public kqz::syskit::LoggedOnSystemTest {
protected:
    ItemCacheSystem() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(AuInitCache(), 0);
        real = kqz::auci::DefaultEnv();
        kqz::auci::Env counted = real;
        counted.getItemSnapshot = CountSnapshot;
        counted.getItemInfo = CountInfo;
        counted.listHistory = CountHistory;
        counted.getSuspendCriteria = CountCriteria;
        counted.getTOCData = CountToc;
        kqz::auci::SetEnv(counted);
        calls = Calls{};
    }
    std::string NewItem(const char *title)
    {
        const Created c = CreateItem(1, Class(), {Value(Attr(kqz::syskit::kTitle), title)});
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    static ULONG Hits()
    {
        ULONG h, m, r, c;
        AuCacheQueryCounters(&h, &m, &r, &c);
        return h;
    }
    static std::string FirstValue(const SNAPSHOTSTRUCT *s)
    {
        if (!s->pICView || !s->pICView->PATTRLISTSTRUCT || !s->pICView->usNumAttributes)
            return {};
        const char *v = s->pICView->PATTRLISTSTRUCT[0].pszAttributeValue;
        return v ? v : "";
    }
};

TEST_P(ItemCacheSystem, ReadsAnswerFromTheCacheUntilInvalidated)
{
    const std::string id = NewItem("Letter of thanks");
    ASSERT_FALSE(id.empty());
    RCSTRUCT rc{};
    ASSERT_EQ(AuGetItemInfo(h, id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &rc), 0) << rc.ulRC << " " << id;
    auto *first = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->szItemID), id);
    EXPECT_EQ(FirstValue(first), "Letter of thanks");
    std::free(first);
    EXPECT_EQ(calls.snapshot, 1);

    const ULONG hits = Hits();
    ASSERT_EQ(AuGetItemInfo(h, id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &rc), 0);
    auto *second = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
    ASSERT_NE(second, nullptr);
    // A copy of its own: its pointers lie within its block.
    const auto *base = reinterpret_cast<const uint8_t *>(second);
    ASSERT_NE(second->pICView, nullptr);
    const auto *view = reinterpret_cast<const uint8_t *>(second->pICView);
    EXPECT_GT(view, base);
    EXPECT_EQ(FirstValue(second), "Letter of thanks");
    std::free(second);
    EXPECT_EQ(calls.snapshot, 1) << "the second read makes no library call";
    EXPECT_EQ(Hits(), hits + 1);

    // Item information built from the cached snapshot.
    ASSERT_EQ(AuGetItemInfo(h, id.c_str(), AUCACHE_ITEMINFO, 0, nullptr, &rc), 0);
    auto *info = reinterpret_cast<ITEMINFOSTRUCT *>(rc.ulParam1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ulStruct, ITEMINFOSTRUCT_STRUCT);
    EXPECT_EQ(info->usItemType, 1);
    EXPECT_EQ(info->usIndexClass, Class());
    EXPECT_EQ(info->fSuspended, 0);
    std::free(info);
    EXPECT_EQ(calls.info, 0);

    ASSERT_EQ(AuInvalidateItem(nullptr, id.c_str(), AUCACHE_VALID_ALL, &rc), 0);
    ASSERT_EQ(AuGetItemInfo(h, id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &rc), 0);
    std::free(reinterpret_cast<void *>(rc.ulParam1));
    EXPECT_EQ(calls.snapshot, 2) << "after the invalidation the library is asked again";

    // Neither history nor suspension yet: 0 and no block.
    ASSERT_EQ(AuGetItemInfo(h, id.c_str(), AUCACHE_CRITERIA, 0, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    const USHORT hist = AuGetItemInfo(h, id.c_str(), AUCACHE_HISTORY, 0, nullptr, &rc);
    EXPECT_EQ(hist, 0);
    if (rc.ulParam1) {
        const auto *list = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(list->ulNumOfEntries, 0u) << "a new item has no events";
        std::free(reinterpret_cast<void *>(rc.ulParam1));
    }
    EXPECT_EQ(calls.history, 1);

    // An unknown item: the library's failure, and nothing cached.
    EXPECT_EQ(AuGetItemInfo(h, "NOSUCHITEM000000", AUCACHE_ITEMINFO, 0, nullptr, &rc), AUCACHE_RC_LIBRARY);
    EXPECT_NE(rc.ulRC, 0u);
    EXPECT_EQ(calls.info, 1);
}

TEST_P(ItemCacheSystem, ATableOfContentsIsFetchedInChunksAndCached)
{
    std::vector<TOCENTRYSTRUCT> toc(120);
    for (size_t i = 0; i < toc.size(); ++i) {
        const std::string id = NewItem(("Page " + std::to_string(i)).c_str());
        ASSERT_FALSE(id.empty());
        toc[i].ulStruct = TOCENTRYSTRUCT_STRUCT;
        toc[i].usIndexClass = Class();
        toc[i].usItemType = 1;
        std::snprintf(toc[i].szItemID, sizeof toc[i].szItemID, "%s", id.c_str());
    }
    const std::vector<TOCENTRYSTRUCT> asked = toc;
    RCSTRUCT rc{};
    EXPECT_EQ(AuGetTOCData(h, toc.data(), static_cast<ULONG>(toc.size()), FM_TOCDATA_VIEW_ATTRS, &rc), 0)
        << system_.Logs();
    EXPECT_EQ(calls.toc, (std::vector<ULONG>{50, 50, 20}));
    // Every snapshot came back and is cached: reads make no call.
    for (size_t i : {size_t{0}, size_t{49}, size_t{50}, size_t{119}}) {
        ASSERT_EQ(AuGetItemInfo(h, asked[i].szItemID, AUCACHE_SNAPSHOT, 0, nullptr, &rc), 0);
        auto *s = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(FirstValue(s), "Page " + std::to_string(i));
        std::free(s);
    }
    EXPECT_EQ(calls.snapshot, 0);
    // Asked again, the cached ones are blanked in the caller's array and the
    // library is asked for nothing new.
    toc = asked;
    calls.toc.clear();
    EXPECT_EQ(AuGetTOCData(h, toc.data(), 3, FM_TOCDATA_VIEW_ATTRS, &rc), 0);
    EXPECT_EQ(toc[0].szItemID[0], '\0');
    EXPECT_EQ(toc[2].szItemID[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Backends, ItemCacheSystem, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
