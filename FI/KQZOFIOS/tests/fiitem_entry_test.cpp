// The entries of items and open-attribute handles over test calls bound in
// place of the operations: their checks before the dispatch, the private
// copies ZarUdiCreateItem makes of the caller's list and values, and its
// bounded retry of a store the library asks to be tried again.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The record shared by the fake operations and the tests. It is global because a registered
// operation is handed nothing but its argument block; SetUp replaces it with a fresh one, so no
// count or code carries over from one test to the next.
struct Seen {
    int runs = 0;
    std::vector<std::string> values; // the values as the operation finds them
    const ATTRLISTSTRUCT *list = nullptr;
    USHORT usAttrId = 0;
    ULONG extCode = 0; // what the next runs leave as the extended code
};
Seen g_seen;

USHORT FakeCreateItem(void *p)
{
    auto &b = *static_cast<CREATEITEMDATA *>(p);
    ++g_seen.runs;
    g_seen.list = b.pAttributeList;
    g_seen.values.clear();
    // The values lie end to end, each with its terminator, and an attribute without a value takes
    // no room. For "first", null, "third" the reader starts at offset 0 and goes on at offset 6,
    // so the list's null pointers have to be skipped here too or the walk would run out of step.
    const char *next = b.pchValueBuffer;
    for (USHORT i = 0; i < b.usNumOfAttrs; ++i)
        if (b.pAttributeList[i].pszAttributeValue) {
            g_seen.values.emplace_back(next);
            next += std::strlen(next) + 1;
        }
    // A run does not clear extCode, so a dispatch the entry repeats fails in the same way again;
    // that is what lets a test count the attempts.
    if (g_seen.extCode != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibStoreItemOnly", g_seen.extCode, b.pRC);
        b.pRC->ulRC = FM_RC_LIBCLIENT_FAILED;
        return FM_RC_LIBCLIENT_FAILED;
    }
    b.pRC->ulRC = 0;
    return 0;
}

// Fits an argument block of any type that has a pRC: it counts the dispatch and reports success
// without looking at the other fields.
template <typename Block>
USHORT FakeAttrCall(void *p)
{
    auto &b = *static_cast<Block *>(p);
    ++g_seen.runs;
    b.pRC->ulRC = 0;
    return 0;
}

class ItemEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FmRegisterFunction("CreateItem", FakeCreateItem), 0);
        ASSERT_EQ(FmRegisterFunction("ReadAttr", FakeAttrCall<READATTRDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("WriteAttr", FakeAttrCall<WRITEATTRDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("GetItemInfo", FakeAttrCall<GETITEMINFODATA>), 0);
        ASSERT_EQ(FmRegisterFunction("DeleteItem", FakeAttrCall<DELETEITEMDATA>), 0);
        // A handle of a further platform: no library session is opened for it.
        std::memcpy(handle.pszPlatformType, "DUX", 4);
        // Session and session data are fixture members, so a test sets the transaction flags
        // straight in data and the entry finds them through the handle.
        handle.pPlatsession = &platform;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        g_seen = Seen{};
    }
    void TearDown() override
    {
        // The registered address is that of a fixture member, so it has to be retired before the
        // fixture ends.
        FmRetireHandle(&handle);
        for (const char *name : {"CreateItem", "ReadAttr", "WriteAttr", "GetItemInfo", "DeleteItem"})
            (void)FmRegisterFunction(name, nullptr);
    }

    QX3SESSION platform{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    RCSTRUCT rc{};
};

TEST_F(ItemEntries, CreateItemHandsTheOperationACopyWithTheValuesPackedInListOrder)
{
    // The attribute in the middle has no value: the copy must keep its place in the list while the
    // packed buffer goes straight from "first" to "third".
    char first[] = "first", third[] = "third";
    ATTRLISTSTRUCT list[3] = {{ATTRLISTSTRUCT_STRUCT, first, 0, 1, 1},
                              {ATTRLISTSTRUCT_STRUCT, nullptr, 0, 2, 1},
                              {ATTRLISTSTRUCT_STRUCT, third, 0, OIM_ID_ITEM_NAME, 1}};
    ASSERT_EQ(ZarUdiCreateItem(&handle, FM_ITEMTYPE_DOCUMENT, 5, 3, list, 0, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_NE(g_seen.list, list) << "the operation works on a copy";
    EXPECT_EQ(g_seen.values, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(list[0].pszAttributeValue, first) << "the caller's list is never written";

    // No attributes: both pointers null, and a count without a list refused.
    ASSERT_EQ(ZarUdiCreateItem(&handle, FM_ITEMTYPE_FOLDER, 0, 0, nullptr, 0, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.list, nullptr);
    // A count of 2 with no list is refused before the dispatch, so the run count below stays at
    // the two good calls.
    EXPECT_EQ(ZarUdiCreateItem(&handle, FM_ITEMTYPE_FOLDER, 0, 2, nullptr, 0, nullptr, &rc), FM_RC_BAD_ATTR_LIST);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_ATTR_LIST));
    EXPECT_EQ(g_seen.runs, 2);
}

TEST_F(ItemEntries, AStoreTheLibraryAsksToTryAgainIsDispatchedAtMostThreeTimesOutsideATransaction)
{
    constexpr ULONG kTryAgain = FM_EXT_RETRY_STORE;
    g_seen.extCode = kTryAgain;
    // Set beforehand so that the check below shows the entry clearing it.
    data.bTransactionError = 1;
    EXPECT_EQ(ZarUdiCreateItem(&handle, FM_ITEMTYPE_DOCUMENT, 0, 0, nullptr, 0, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rc.ulExtRC, kTryAgain);
    // One first attempt and two more.
    EXPECT_EQ(g_seen.runs, 3);
    EXPECT_EQ(data.bTransactionError, 0u);

    g_seen.runs = 0;
    data.bInTransaction = 1;
    EXPECT_EQ(ZarUdiCreateItem(&handle, FM_ITEMTYPE_DOCUMENT, 0, 0, nullptr, 0, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(g_seen.runs, 1) << "inside a transaction the store is not tried again";
}

TEST_F(ItemEntries, TheEntriesRefuseAMissingIdAndAttributeZeroBeforeTheDispatch)
{
    auto *item = reinterpret_cast<ITEM *>(&platform); // never read: the entries pass it on
    EXPECT_EQ(ZarUdiReadAttr(&handle, item, 0, nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(ZarUdiWriteAttr(&handle, item, 0, "x", nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(ZarUdiGetItemInfo(&handle, nullptr, 0, nullptr, &rc), FM_RC_NO_ITEM_ID);
    EXPECT_EQ(ZarUdiDeleteItem(&handle, nullptr, nullptr, &rc), FM_RC_BAD_ITEM_ID_ARG);
    EXPECT_EQ(ZarUdiReadAttr(nullptr, item, 1, nullptr, &rc), FM_RC_BAD_SESSION);
    // None of the five calls above reached a fake operation.
    EXPECT_EQ(g_seen.runs, 0);
    // With an id given, and attribute 1 for the read, the same entries do dispatch: two calls, two
    // runs.
    EXPECT_EQ(ZarUdiGetItemInfo(&handle, "ABCDEFGHIJKLMNOP", 0, nullptr, &rc), 0);
    EXPECT_EQ(ZarUdiReadAttr(&handle, item, 1, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.runs, 2);
}

} // namespace
