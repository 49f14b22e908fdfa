// The suspension and history entries over test calls bound in place of the
// operations: each entry's refusal of a null required pointer, the
// SuspendItem block taking its class list from the criteria, and the bad
// session's refusal that clears only the result fields.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmhist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the test calls leave behind for the assertions. Blocks are copied whole but shallowly, so
// the pointers in them can be compared with the addresses that a test passed in.
struct Seen {
    int runs = 0;
    SUSPENDITEMDATA suspend{};
    WRITEHISTORYDATA write{};
    ULONG fCurrentHistoryRequest = 0;
};
Seen g_seen;

// Stands in for each of the six operations; the block type decides what is recorded. The cast is
// unchecked, so the type given at registration must be the block that the entry of that name
// builds.
template <typename Block>
USHORT FakeCall(void *p)
{
    auto &b = *static_cast<Block *>(p);
    ++g_seen.runs;
    // The branch has to be resolved at compile time: for another block type the assignment would
    // not compile.
    if constexpr (std::is_same_v<Block, SUSPENDITEMDATA>)
        g_seen.suspend = b;
    if constexpr (std::is_same_v<Block, WRITEHISTORYDATA>)
        g_seen.write = b;
    if constexpr (std::is_same_v<Block, LISTHISTORYDATA>)
        g_seen.fCurrentHistoryRequest = b.fCurrentHistoryRequest;
    // Success is reported twice, in the caller's return structure and as the return value. pRC is
    // written without a check, so a test that gets this far must pass a return structure.
    b.pRC->ulRC = 0;
    return 0;
}

// Used in two ways: TearDown unbinds these names, and the bad-session test labels its calls by
// index. The order must therefore match the vector of calls in that test.
constexpr const char *kCalls[] = {"SuspendItem", "GetSuspendCriteria", "ActivateItem",
                                  "ListHistory", "WriteHistoryEvent",  "DeleteHistory"};

class HistEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each name is paired with its own block type. A failed assertion here skips the test
        // body, but TearDown still runs and unbinds whatever was bound.
        ASSERT_EQ(FmRegisterFunction("SuspendItem", FakeCall<SUSPENDITEMDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("GetSuspendCriteria", FakeCall<GETSUSPENDCRITERIADATA>), 0);
        ASSERT_EQ(FmRegisterFunction("ActivateItem", FakeCall<ACTIVATEITEMDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("ListHistory", FakeCall<LISTHISTORYDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("WriteHistoryEvent", FakeCall<WRITEHISTORYDATA>), 0);
        ASSERT_EQ(FmRegisterFunction("DeleteHistory", FakeCall<DELETEHISTORYDATA>), 0);
        // A handle of a further platform: no library session is opened for it.
        std::memcpy(handle.pszPlatformType, "DUX", 4);
        handle.pPlatsession = &platform;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        // Registered only after its fields are filled in. The last test shows the contrast: a
        // zeroed handle that was never registered is refused.
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        // g_seen is global and would carry counts over from the test before. Two tests rely on
        // starting at zero runs without resetting it themselves.
        g_seen = Seen{};
    }
    void TearDown() override
    {
        // The handle is a member of the fixture, which is destroyed after each test, so it must be
        // retired while it still exists.
        FmRetireHandle(&handle);
        // Bindings outlast the fixture. Registering a null function for each name keeps the test
        // calls from answering in later tests.
        for (const char *name : kCalls)
            (void)FmRegisterFunction(name, nullptr);
    }

    QX3SESSION platform{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    RCSTRUCT rc{};
    char item[FM_ITEM_ID_SIZE] = "ITEM000000000001";
    char text[8] = "\"ANNA\"";
    char location[8] = "DESK";
};

TEST_F(HistEntries, EachEntryRefusesItsNullRequiredPointerWithItsCodeAndPassesItsOptionalOnes)
{
    using Call = std::function<LONG(SIMSESSION *, char *, char *, char *, RCSTRUCT *)>;
    // One row per pointer under test. All lambdas share one signature and ignore the arguments
    // that their entry does not take, so a single loop can drive them. An expected code of 0 also
    // means that the operation must run.
    const struct {
        const char *name;
        Call call;
        char *pItem, *pText, *pLocation;
        LONG expected;
    } cases[] = {
        {"ListHistory without an item",
         [](SIMSESSION *h, char *i, char *, char *, RCSTRUCT *r) { return Qx3ListHistory(h, i, 0, nullptr, r); },
         nullptr, text, location, FM_RC_BAD_ITEM_ID_ARG},
        {"GetSuspendCriteria without an item",
         [](SIMSESSION *h, char *i, char *, char *, RCSTRUCT *r) { return Qx3GetSuspendCriteria(h, i, nullptr, r); },
         nullptr, text, location, FM_RC_BAD_ITEM_ID_ARG},
        {"ActivateItem without an item",
         [](SIMSESSION *h, char *i, char *, char *, RCSTRUCT *r) { return Qx3ActivateItem(h, i, nullptr, r); }, nullptr,
         text, location, FM_RC_BAD_ITEM_ID_ARG},
        {"WriteHistoryEvent without an item",
         [](SIMSESSION *h, char *i, char *t, char *l, RCSTRUCT *r) {
             return Qx3WriteHistoryEvent(h, i, 500, t, l, nullptr, r);
         },
         nullptr, text, location, FM_RC_BAD_ITEM_ID_ARG},
        {"WriteHistoryEvent without a text",
         [](SIMSESSION *h, char *i, char *t, char *l, RCSTRUCT *r) {
             return Qx3WriteHistoryEvent(h, i, 500, t, l, nullptr, r);
         },
         item, nullptr, location, FM_RC_HIST_EVENT_ARG},
        {"WriteHistoryEvent without a location",
         [](SIMSESSION *h, char *i, char *t, char *l, RCSTRUCT *r) {
             return Qx3WriteHistoryEvent(h, i, 500, t, l, nullptr, r);
         },
         item, text, nullptr, FM_RC_HIST_LOCATION_ARG},
        {"DeleteHistory without an item passes",
         [](SIMSESSION *h, char *i, char *, char *, RCSTRUCT *r) { return Qx3DeleteHistory(h, i, nullptr, r); },
         nullptr, text, location, 0},
        {"SuspendItem without an item or criteria passes",
         [](SIMSESSION *h, char *i, char *, char *, RCSTRUCT *r) { return Qx3SuspendItem(h, i, nullptr, nullptr, r); },
         nullptr, text, location, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share g_seen, so the count starts again for each one.
        g_seen.runs = 0;
        EXPECT_EQ(c.call(&handle, c.pItem, c.pText, c.pLocation, &rc), c.expected);
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.expected));
        // A refusal must come before the operation is called: 0 runs for a refused row, exactly 1
        // for a row that passes.
        EXPECT_EQ(g_seen.runs, c.expected == 0 ? 1 : 0);
    }
}

TEST_F(HistEntries, SuspendItemTakesTheClassListOfReadableCriteriaOnly)
{
    USHORT classes[3] = {7, 8, 9};
    RELCRITERIASTRUCT crit{};
    crit.usReleaseType = FM_RELTYPE_ANY;
    crit.usNumAwaitedClasses = 3;
    crit.pusAwaitedClasses = classes;
    ASSERT_EQ(Qx3SuspendItem(&handle, item, &crit, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.suspend.pReleaseCriteria, &crit);
    // The same address, not equal contents: the block refers to the caller's array, which must
    // stay valid during the call.
    EXPECT_EQ(g_seen.suspend.pusAwaitedClasses, classes);
    EXPECT_EQ(g_seen.suspend.cbStruct, SUSPENDITEMDATA_SIZE);

    // Criteria that cannot be read are passed on untouched and unreported,
    // with no class list: the operation decides.
    auto *unreadable = reinterpret_cast<RELCRITERIASTRUCT *>(uintptr_t{16});
    // Only the entry has to probe this address. FakeCall copies the pointer without following it,
    // so the test itself never reads there.
    ASSERT_EQ(Qx3SuspendItem(&handle, item, unreadable, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.suspend.pReleaseCriteria, unreadable);
    EXPECT_EQ(g_seen.suspend.pusAwaitedClasses, nullptr);
    // Both calls reached the operation, counted from the reset in SetUp.
    EXPECT_EQ(g_seen.runs, 2);
}

TEST_F(HistEntries, TheBlocksCarryTheirValues)
{
    // A negative code shows that the sign survives the way into the block.
    ASSERT_EQ(Qx3WriteHistoryEvent(&handle, item, -7, text, location, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.write.sEventCode, -7);
    EXPECT_EQ(g_seen.write.pszEvent, text);
    EXPECT_EQ(g_seen.write.pszLocation, location);
    ASSERT_EQ(Qx3ListHistory(&handle, item, FM_HISTORY_LIBRARY_ONLY, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.fCurrentHistoryRequest, ULONG{FM_HISTORY_LIBRARY_ONLY});
}

TEST_F(HistEntries, ABadSessionIsRefusedWith6080AndOnlyTheResultFieldsCleared)
{
    // All zero and never registered, unlike the fixture's handle, while the other arguments are
    // valid; only the session can cause the refusal.
    SIMSESSION foreign{};
    const std::vector<std::function<LONG(RCSTRUCT *)>> calls = {
        [&](RCSTRUCT *r) { return Qx3SuspendItem(&foreign, item, nullptr, nullptr, r); },
        [&](RCSTRUCT *r) { return Qx3GetSuspendCriteria(&foreign, item, nullptr, r); },
        [&](RCSTRUCT *r) { return Qx3ActivateItem(&foreign, item, nullptr, r); },
        [&](RCSTRUCT *r) { return Qx3ListHistory(&foreign, item, 0, nullptr, r); },
        [&](RCSTRUCT *r) { return Qx3WriteHistoryEvent(&foreign, item, 1, text, location, nullptr, r); },
        [&](RCSTRUCT *r) { return Qx3DeleteHistory(&foreign, item, nullptr, r); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(kCalls[i]);
        RCSTRUCT r{};
        // Five different nonzero values, so that a cleared field can be told from an untouched
        // one: 1, 2 and 3 must become 0, while 4 and 5 must survive the refusal.
        r.usParam = 1;
        r.ulParam1 = 2;
        r.ulParam2 = 3;
        r.ulExtRC = 4;
        r.ulApplData = 5;
        EXPECT_EQ(calls[i](&r), FM_RC_BAD_SESSION);
        EXPECT_EQ(r.ulRC, ULONG{FM_RC_BAD_SESSION});
        EXPECT_EQ(r.usParam, 0);
        EXPECT_EQ(r.ulParam1, 0u);
        EXPECT_EQ(r.ulParam2, 0u);
        EXPECT_EQ(r.ulExtRC, 4u);
        EXPECT_EQ(r.ulApplData, 5u);
    }
    // None of the six refusals got as far as an operation.
    EXPECT_EQ(g_seen.runs, 0);
}

} // namespace
