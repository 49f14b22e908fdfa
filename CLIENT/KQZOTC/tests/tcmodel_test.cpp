// The lists of a pane over a small library: inserting, loading, sorting,
// column orders, set-up and refresh.
#include <gtest/gtest.h>

#include <cstring>

#include "fakelibrary.h"

namespace kqz::tc::test {
namespace {

// Gives a 16-character id, "ITEM" and the number padded to twelve digits, so Id(1) is
// ITEM000000000001; the 17th byte of the buffer is for the terminator.
std::string Id(int n)
{
    char b[17];
    std::snprintf(b, sizeof b, "ITEM%012d", n);
    return b;
}

class Lists : public ::testing::Test, public ModelFixture {
protected:
    // An invoice (class 11) or letter (12) in the folder.
    FakeItem &Add(int n, USHORT cls = 11, std::vector<std::string> values = {})
    {
        // The default values belong to the invoice view's columns 101, 102 and 103 in that order:
        // a text, a date and a decimal. Letters have two columns, so the tests pass their values
        // themselves.
        if (values.empty())
            values = {"Name " + std::to_string(n), "2026-03-01", "1.5"};
        return lib.Put(Id(n), cls, values);
    }
    // Inserts one item as the library holds it now, without going through a load or an update
    // list. The snapshot owns the attribute list handed to InsertItem, so it is freed only after
    // that call.
    USHORT InsertFromLibrary(const std::string &id)
    {
        SNAPSHOTSTRUCT *s = nullptr;
        ULONG detail = 0;
        EXPECT_EQ(lib.Snapshot(id.c_str(), true, &s, &detail), 0);
        const USHORT rc = InsertItem(m, *s, s->pICView->PATTRLISTSTRUCT, s->pICView->usNumAttributes);
        lib.FreeSnapshot(s);
        return rc;
    }
    // For an id without a live entry the index is -1, which at() turns into an exception instead
    // of a read outside the list. The reference points into m.items, so fetch it again after
    // inserting or packing.
    const ItemEntry &Entry(const std::string &id) { return m.items.at(ItemIndexFromUID(m, id.c_str())); }
    // Finds a class by its view, because the tests do not rely on the order of m.classes. It gives
    // -1 when no class has the view; check for that before using the result as an index if the
    // class may be absent.
    int ClassOf(USHORT view)
    {
        for (size_t i = 0; i < m.classes.size(); ++i)
            if (m.classes[i].view == view)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(Lists, InsertingALiveIdRefillsInPlaceAndADeletedOneAppends)
{
    Add(1);
    Add(2);
    Open();
    ASSERT_EQ(m.items.size(), 2u);
    m.items[0].selected = true;
    lib.Item(Id(1))->values[0] = "Renamed";
    ASSERT_EQ(InsertFromLibrary(Id(1)), 0);
    ASSERT_EQ(m.items.size(), 2u);
    // The library's values[0] comes back as texts[1]: the attribute texts start one place into the
    // entry.
    EXPECT_EQ(m.items[0].texts[1], "Renamed");
    EXPECT_TRUE(m.items[0].selected) << "a refill keeps the user's selection";

    // Deleting leaves a dead entry in its place, which the lookup skips. The list is then dead 1,
    // live 2, and the next insert of the same id goes to index 2, making three entries.
    DeleteItem(m, Id(1).c_str(), true);
    EXPECT_EQ(ItemIndexFromUID(m, Id(1).c_str()), -1);
    ASSERT_EQ(InsertFromLibrary(Id(1)), 0);
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_EQ(ItemIndexFromUID(m, Id(1).c_str()), 2);
    // Before packing, the dead entry does not hide the live one: a further
    // update refills it rather than appending again.
    ASSERT_EQ(InsertFromLibrary(Id(1)), 0);
    EXPECT_EQ(m.items.size(), 3u);
}

TEST_F(Lists, AtTheDisplayCountANewItemIsNotAddedButARefreshStillWorks)
{
    // Exactly two items under a count of two do not raise limitReached; the third does. Its insert
    // still returns 0, so the caller learns of the refusal from the flag and not from the return
    // code.
    lib.displayCount = 2;
    Add(1);
    Add(2);
    Open();
    ASSERT_FALSE(m.limitReached);
    Add(3);
    EXPECT_EQ(InsertFromLibrary(Id(3)), 0);
    EXPECT_EQ(m.items.size(), 2u);
    EXPECT_TRUE(m.limitReached);
    lib.Item(Id(2))->values[0] = "Changed";
    EXPECT_EQ(InsertFromLibrary(Id(2)), 0);
    EXPECT_EQ(Entry(Id(2)).texts[1], "Changed");
}

TEST_F(Lists, AWorkBasketPaneGivesSevenTextsWithTheClassNameFourth)
{
    FakeItem &i = Add(1);
    i.priority = 5;
    i.wip = 2;
    i.flow = "FLOW000000000001";
    // The entry names the work flow by the name found for its id, so the last text is "Claims" and
    // not FLOW000000000001.
    lib.flows[i.flow] = "Claims";
    i.release = FM_RELEASE_NONE;
    Open(kKindWorkBasket);
    const ItemEntry &e = Entry(Id(1));
    ASSERT_EQ(e.wbTexts.size(), 7u);
    EXPECT_EQ(e.wbTexts,
              (std::vector<std::string>{"5", "2026-03-01", "10.00.00", "Invoice", "None", "Suspended", "Claims"}));

    // The same items opened as a folder get no work basket texts: the kind of pane decides, not
    // the data of the item.
    ModelFixture folder;
    folder.lib.items = lib.items;
    folder.lib.folder = lib.folder;
    folder.Open(kKindFolder);
    EXPECT_TRUE(folder.m.items.at(0).wbTexts.empty());
}

TEST_F(Lists, CheckedOutByShowsTheHolderTheUserOrNone)
{
    // The second column is a pseudo attribute, so the item's own value for it is left empty and
    // the text comes from the checkout state. A holder's name is cut to eight characters, and an
    // item that is open without a holder shows the current user, CLERK1.
    lib.views[501].attrs = {101, kAttrCheckedOutBy};
    struct Case {
        std::string holder;
        ULONG open;
        std::string text;
        bool checkedOut;
    } cases[] = {
        {"ABCDEFGHIJ", FM_OPEN_STATUS_CLOSED, "ABCDEFGH", true},
        {"", FM_OPEN_STATUS_OPEN, "CLERK1", true},
        {"", FM_OPEN_STATUS_CLOSED, "None", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        FakeItem &i = Add(++n, 11, {"x", ""});
        i.checkout = c.holder;
        i.openStatus = c.open;
    }
    Open();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const ItemEntry &e = Entry(Id(static_cast<int>(k) + 1));
        EXPECT_EQ(e.texts.at(2), cases[k].text);
        EXPECT_EQ(e.checkedOut, cases[k].checkedOut);
    }
}

TEST_F(Lists, PackingKeepsTheLiveEntriesInOrder)
{
    for (int n = 1; n <= 4; ++n)
        Add(n);
    Open();
    // With no dead entry, packing changes nothing. After Id(2) is deleted and packed away, Id(3)
    // moves up to index 1, so indexes kept from before a pack no longer hold.
    PackItemList(m);
    ASSERT_EQ(m.items.size(), 4u);
    DeleteItem(m, Id(2).c_str(), true);
    PackItemList(m);
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_STREQ(m.items[1].id.data(), Id(3).c_str());
    for (int n : {1, 3, 4})
        DeleteItem(m, Id(n).c_str(), true);
    PackItemList(m);
    EXPECT_TRUE(m.items.empty());
}

TEST_F(Lists, AnEmptyFolderAsksForNoViews)
{
    Open();
    // The views are asked for on account of the items found, so a folder without any must cost no
    // call to the library.
    EXPECT_EQ(lib.indexClassViewCalls, 0);
    EXPECT_TRUE(m.items.empty());
    EXPECT_TRUE(m.classes.empty());
}

TEST_F(Lists, AFolderAboveTheDisplayCountKeepsTheFirstEntries)
{
    lib.displayCount = 3;
    for (int n = 1; n <= 5; ++n)
        Add(n);
    Open();
    EXPECT_EQ(m.items.size(), 3u);
    EXPECT_TRUE(m.limitReached);
    // The count is of the entries kept, 3, not of the 5 in the folder.
    EXPECT_EQ(m.listed, 3u);
}

TEST_F(Lists, ItemsTheUserMayNotSeeNeverReachTheLists)
{
    // The two extra views differ in their flags, and items 2 and 3 drop out for different reasons.
    // The listed count must leave them out as well: 2 here, although the folder holds 4.
    lib.views[503] = {13, "Hidden", {101}, false};
    lib.views[504] = {14, "No view", {101}, true, true};
    Add(1);
    Add(2, 13, {"x"});
    Add(3, 14, {"y"});
    Add(4, 12, {"z", "4"});
    Open();
    std::vector<std::string> ids;
    for (const ItemEntry &e : m.items)
        ids.emplace_back(e.id.data());
    EXPECT_EQ(ids, (std::vector<std::string>{Id(1), Id(4)}));
    EXPECT_EQ(m.listed, 2u);
    EXPECT_EQ(m.classes.size(), 2u);
}

TEST_F(Lists, ItemsOfOtherTypesAreSkippedAndTheRestInserted)
{
    Add(1);
    // An entry of another type is passed over without ending the load, so Id(3) takes index 1.
    Add(2).type = FM_ITEMTYPE_WORKBASKET;
    Add(3);
    Open();
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_STREQ(m.items[1].id.data(), Id(3).c_str());
}

TEST_F(Lists, ClassesAreBuiltPerViewWithTheirCountsAndKeepTheirChoice)
{
    Add(1);
    Add(2, 12, {"a", "1"});
    Add(3);
    Open();
    ASSERT_EQ(m.classes.size(), 2u);
    const int inv = ClassOf(501);
    ASSERT_GE(inv, 0);
    EXPECT_EQ(m.classes[inv].items, 2u);
    EXPECT_EQ(*m.classes[inv].name, "Invoice");
    // The marks are set on one class list and looked for in the next one. BuildClassList carries
    // selected and displayed over by view, while selectedCount is counted anew from the items:
    // m.items[0] is an invoice, so view 501 gets 1. ClassOf is called again because the rebuild
    // may change the indexes.
    m.classes[ClassOf(502)].selected = true;
    m.classes[ClassOf(502)].displayed = true;
    m.items[0].selected = true;
    ASSERT_EQ(BuildClassList(m), 0);
    EXPECT_TRUE(m.classes[ClassOf(502)].selected);
    EXPECT_TRUE(m.classes[ClassOf(502)].displayed);
    EXPECT_FALSE(m.classes[ClassOf(501)].displayed);
    EXPECT_EQ(m.classes[ClassOf(501)].selectedCount, 1u);
}

// ---- Sorting ----

TEST_F(Lists, TheWorkBasketLayoutListsByPriorityThenOldestFirst)
{
    FakeItem &a = Add(1);
    a.priority = 5;
    a.enteredWB = "2026-03-02-09.00.00.000000";
    FakeItem &b = Add(2);
    b.priority = 9;
    b.enteredWB = "2026-03-03-09.00.00.000000";
    FakeItem &c = Add(3);
    c.priority = 5;
    c.enteredWB = "2026-03-01-09.00.00.000000";
    FakeItem &d = Add(4);
    d.priority = 5;
    d.enteredWB = "2026-03-01-08.00.00.000000";
    Open(kKindWorkBasket);
    // Priority 9 comes first. Among the three with priority 5 the entry time decides: 1 March
    // 08:00 (4), 1 March 09:00 (3), 2 March (1). Items 4 and 3 share a date, so the time of day
    // has to count too.
    EXPECT_EQ(Lines(0, true), (std::vector<std::string>{Id(2), Id(4), Id(3), Id(1)}));
}

TEST_F(Lists, ColumnsSortByTheirType)
{
    const USHORT view = 501;
    struct Case {
        USHORT column; // attribute code
        USHORT order;
        char decimal;
        std::vector<std::string> values; // of that column, items 1, 2, 3 ...
        // Item numbers in the order wanted. The row 10, 9.5, 100 tells numbers from texts:
        // descending as numbers it gives 3, 1, 2, while as texts "9.5" would come first and give
        // 2, 3, 1.
        std::vector<int> expected;
    } cases[] = {
        {103, kSortAscending, ',', {"3", "2,5", "2"}, {3, 2, 1}},
        {103, kSortDescending, '.', {"10", "9.5", "100"}, {3, 1, 2}},
        {102, kSortAscending, '.', {"2026-03-02", "2025-12-31", "2026-01-15"}, {2, 3, 1}},
        {101, kSortAscending, '.', {"beta", "Alpha", "gamma"}, {2, 1, 3}},
    };
    for (const Case &c : cases) {
        ModelFixture f;
        f.lib.decimal = c.decimal;
        for (size_t k = 0; k < c.values.size(); ++k) {
            std::vector<std::string> values = {"n", "2026-01-01", "1"};
            const int at = c.column == 101 ? 0 : c.column == 102 ? 1 : 2;
            values[at] = c.values[k];
            // The library side holds decimals with a point whatever sign the user has, so "2,5" is
            // stored as "2.5" and has to be sorted properly under the decimal comma.
            if (c.column == 103)
                std::replace(values[at].begin(), values[at].end(), c.decimal, '.');
            f.lib.Put(Id(static_cast<int>(k) + 1), 11, values);
        }
        // The settings must be in place before Open, which sorts by them. Each case has a fixture
        // of its own, so no setting or cached definition reaches the next one.
        f.lib.SetValue(kGroupUser, kSetSortColumn, &view, c.column);
        f.lib.SetValue(kGroupUser, kSetSortOrder, &view, c.order);
        f.Open();
        std::vector<std::string> expected;
        for (int n : c.expected)
            expected.push_back(Id(n));
        EXPECT_EQ(f.Lines(0), expected) << c.column << " " << c.order;
    }
}

TEST_F(Lists, TextsCompareByBytesUnderDoubleByteCodePagesElseNationally)
{
    const USHORT view = 501;
    // By bytes 'B' (0x42) is below 'a' (0x61), so Banana comes first under 942, a double-byte code
    // page. Under 850 the national order puts apple before Banana whatever the case of the
    // letters.
    for (auto [cp, expected] : {std::pair<ULONG, std::vector<int>>{942, {2, 1}}, {850, {1, 2}}}) {
        ModelFixture f;
        f.lib.codePage = cp;
        for (auto [n, name] : {std::pair<int, std::string>{1, "apple"}, {2, "Banana"}}) {
            f.lib.Put(Id(n), 11, {name, "2026-01-01", "1"});
        }
        f.lib.SetValue(kGroupUser, kSetSortColumn, &view, USHORT(101));
        f.lib.SetValue(kGroupUser, kSetSortOrder, &view, kSortAscending);
        f.Open();
        EXPECT_EQ(f.Lines(0), (std::vector<std::string>{Id(expected[0]), Id(expected[1])})) << cp;
    }
}

// Reverses first and hides afterwards, so for three records the order is 3, 2, 1 and the hidden
// one is item 2, now in the middle. It needs at least two records.
USHORT HideSecondReverse(SIMSESSION *, HWND, SLSORTEXITREC *r, USHORT n, const char *, USHORT)
{
    std::reverse(r, r + n);
    r[1].fsFlags |= SLSORT_HIDDEN;
    return 0;
}
// Copies one index over another before reversing: 0, 1, 2 becomes 1, 1, 2 and then 2, 1, 1, so
// place 0 never comes back. A single record is left alone and stays a whole order.
USHORT LoseARecord(SIMSESSION *, HWND, SLSORTEXITREC *r, USHORT n, const char *, USHORT)
{
    if (n > 1)
        r[0].usIndex = r[1].usIndex;
    std::reverse(r, r + n);
    return 0;
}

TEST_F(Lists, ASortExitOrdersAndHidesAndABrokenOrderIsIgnored)
{
    for (int n = 1; n <= 3; ++n)
        Add(n);
    lib.sortExit = HideSecondReverse;
    Open();
    const int c = ClassOf(501);
    EXPECT_EQ(m.classes[c].sortOrder, kSortByExit);
    SortEachClass(m, c);
    // The hidden item is missing from the shown count and from the lines, although the class still
    // has its three items.
    EXPECT_EQ(ShownCount(m, m.classes[c]), 2u);
    EXPECT_EQ(Lines(c), (std::vector<std::string>{Id(3), Id(1)}));

    ModelFixture broken;
    broken.lib.items = lib.items;
    broken.lib.folder = lib.folder;
    broken.lib.sortExit = LoseARecord;
    broken.Open();
    // A broken order is dropped whole: not even the exit's reversal is kept, and the lines stay as
    // they were, with a message logged.
    EXPECT_EQ(broken.Lines(0), (std::vector<std::string>{Id(1), Id(2), Id(3)}));
    EXPECT_TRUE(broken.lib.Logged(kMsgSortExitBroken));
}

// ---- Column order and set-up ----

TEST_F(Lists, AViewWithoutAStoredOrderGetsOneWrittenWithAllItsAttributes)
{
    const USHORT view = 501;
    // One item of the view is needed, since an empty folder does not ask for views and so would
    // have no order to write.
    Add(1);
    Open();
    EXPECT_EQ(lib.Get(kGroupUser, kSetColumns, &view), "101,102,103");
    EXPECT_EQ(GetOIMAttributeList(m, view)->userColumns, (std::vector<USHORT>{101, 102, 103}));
}

// The layout dialog offers the view's attributes the user does not show
// already, so that a column taken out is not listed twice, nor one put in twice.
TEST_F(Lists, TheColumnsOnOfferAreThoseTheUserDoesNotShow)
{
    const USHORT view = 501;
    struct Case {
        std::string stored;
        std::vector<USHORT> offered;
    } cases[] = {
        {"101,102,103", {}},
        {"103,101", {102}},
        {"61439,102", {101, 103}}, // the priority column is the dialog's own
        {"999,101", {102, 103}},   // a code the view lost offers nothing
    };
    for (const Case &c : cases) {
        ModelFixture f;
        f.lib.Put(Id(1), 11, {"n", "2026-01-01", "1"});
        f.lib.Set(kGroupUser, kSetColumns, &view, c.stored.data(), c.stored.size());
        f.Open();
        const AttrList *l = GetOIMAttributeList(f.m, view);
        ASSERT_NE(l, nullptr) << c.stored;
        // What is on offer follows the order of the view's attributes, and a stored code that the
        // view does not have is simply left out of the comparison.
        EXPECT_EQ(AvailableColumns(*l), c.offered) << c.stored;
    }
}

TEST_F(Lists, AStoredOrderIsTakenAndOneThatIsNoListIsRewritten)
{
    const USHORT view = 501;
    // One bad code discards the whole text: "103,abc" does not keep 103, and 70000 is above the
    // 16-bit range. The 254 commas are within the length limit but hold no code, which also counts
    // as no list. The replacement is written back to the settings.
    struct Case {
        std::string stored;
        std::vector<USHORT> columns;
        std::string after;
    } cases[] = {
        {"103,101", {103, 101}, "103,101"},
        {"103,999,61440", {103, 999, 61440}, "103,999,61440"}, // kept, though not shown
        {"103,abc", {101, 102, 103}, "101,102,103"},
        {"70000", {101, 102, 103}, "101,102,103"},
        {std::string(254, ','), {101, 102, 103}, "101,102,103"},
    };
    for (const Case &c : cases) {
        ModelFixture f;
        f.lib.Put(Id(1), 11, {"n", "2026-01-01", "1"});
        f.lib.Set(kGroupUser, kSetColumns, &view, c.stored.data(), c.stored.size());
        f.Open();
        EXPECT_EQ(GetOIMAttributeList(f.m, view)->userColumns, c.columns) << c.stored;
        EXPECT_EQ(f.lib.Get(kGroupUser, kSetColumns, &view), c.after) << c.stored;
    }
}

TEST_F(Lists, AStoredFilterWordWithAnEmptyGroupSelectsTheWholeGroup)
{
    // The groups are 0x03, 0x3C and 0xC0. 0x41 has no bit in the middle one, so 0x3C is added and
    // gives 0x7D; 0x3C alone lacks both outer groups and becomes 0xFF; 0x45 has a bit in each and
    // stays.
    struct Case {
        USHORT stored;
        USHORT filter;
    } cases[] = {{0x00, 0xFF}, {0x01 | 0x04 | 0x40, 0x45}, {0x01 | 0x40, 0x7D}, {0x3C, 0xFF}};
    for (const Case &c : cases) {
        // The filter is the last two bytes of an eight-byte setting, hence the offset of 6.
        unsigned char word[8] = {};
        std::memcpy(word + 6, &c.stored, 2);
        lib.Set(kGroupUser, kSetFilter, nullptr, word, sizeof word);
        EXPECT_EQ(ReadPaneSettings(lib).filter, c.filter) << c.stored;
    }
    lib.settings.clear();
    EXPECT_EQ(ReadPaneSettings(lib).filter, 0xFF);
}

TEST_F(Lists, FilterBitsChooseTheSelectionsOfAWorkBasket)
{
    // A folder selects everything whatever its filter says. The two partial work basket rows are
    // 0x55 and 0xAA, which together use each of the eight bits once. The suspend values run
    // against the bits: 0x40 gives 64 and 0x80 gives 32.
    struct Case {
        SHORT kind;
        USHORT filter;
        Selections sel;
    } cases[] = {
        {kKindFolder, 0x41, {FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH}},
        {kKindWorkBasket, 0xFF, {FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH}},
        {kKindWorkBasket, 0x01 | 0x04 | 0x10 | 0x40, {1, 2 | 8, 64}},
        {kKindWorkBasket, 0x02 | 0x08 | 0x20 | 0x80, {2, 1 | 4, 32}},
    };
    for (const Case &c : cases) {
        const Selections s = SelectionsFor(c.kind, c.filter);
        EXPECT_EQ(s.types, c.sel.types) << c.filter;
        EXPECT_EQ(s.states, c.sel.states) << c.filter;
        EXPECT_EQ(s.suspend, c.sel.suspend) << c.filter;
    }
}

TEST_F(Lists, TheCachesServeEveryPaneOfTheProcess)
{
    EXPECT_EQ(lib.listViewsCalls, 1);
    EXPECT_EQ(shared.attrDefs.size(), 4u);
    Add(1);
    Open();
    EXPECT_EQ(shared.attrDefs.size(), 7u);
    // A second pane with lists of its own but the same shared caches. The one invoice raised the
    // definitions from 4 to 7, one for each of its view's three columns; loading it again here
    // must add none.
    Model second;
    second.svc = &lib;
    second.shared = &shared;
    second.kind = kKindFolder;
    ASSERT_EQ(LoadContents(second), 0);
    EXPECT_EQ(shared.attrDefs.size(), 7u) << "definitions are read once per process";
    EXPECT_EQ(shared.viewNames.size(), 2u);
    EXPECT_EQ(lib.listViewsCalls, 1);
}

// ---- Refresh ----

TEST_F(Lists, AnAddLaterRemovedInTheSameListChangesNothing)
{
    Add(1);
    Open();
    // The last argument keeps the item out of the folder, so it can only reach the lists through
    // the updates. Action 1 adds and 3 removes; taken together they leave nothing to do, and
    // listsChanged stays false.
    lib.Put(Id(2), 11, {"n", "2026-01-01", "1"}, false);
    const TOCENTRYSTRUCT upd[] = {lib.Entry(Id(2), 1), lib.Entry(Id(2), 3)};
    const RefreshResult r = ApplyUpdates(m, upd, 2);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.listsChanged);
    EXPECT_EQ(m.items.size(), 1u);
}

TEST_F(Lists, AStateUpdateRemovesTheItemUnlessItsFilterBitsAreSet)
{
    struct Case {
        USHORT filter;
        bool stays;
    } cases[] = {{0xFF, true}, {0xFF & ~0x04, false}, {0xFF & ~0x08, false}};
    // Clearing either bit alone, 0xFB or 0xF7, is enough to remove the item, so it stays only when
    // both are set.
    for (const Case &c : cases) {
        ModelFixture f;
        f.lib.Put(Id(1), 11, {"n", "2026-01-01", "1"});
        f.m.filter = c.filter;
        f.Open(kKindWorkBasket);
        const TOCENTRYSTRUCT upd[] = {f.lib.Entry(Id(1), 18)};
        ApplyUpdates(f.m, upd, 1);
        EXPECT_EQ(f.m.items.size(), c.stays ? 1u : 0u) << c.filter;
    }
}

TEST_F(Lists, AFolderIgnoresChangesOfItemsNotInItUnlessTheListIsItsOwn)
{
    Add(1);
    Open();
    lib.Put(Id(2), 11, {"n", "2026-01-01", "1"}, false);
    struct Case {
        USHORT action;
        bool limited;
        size_t items;
    } cases[] = {{2, false, 1}, {14, false, 1}, {2, true, 2}, {1, false, 2}};
    for (const Case &c : cases) {
        // Takes out what the previous row may have inserted, so that each row starts with item 1
        // alone; otherwise the add in the last row would find item 2 already there.
        DeleteItem(m, Id(2).c_str(), true);
        PackItemList(m);
        TOCENTRYSTRUCT upd[] = {lib.Entry(Id(2), c.action)};
        // This mark makes the difference between the first and third rows: the same change of an
        // item not in the list is ignored without it and inserts the item with it.
        if (c.limited)
            upd[0].ulStruct = kUpdLimited;
        const RefreshResult r = ApplyUpdates(m, upd, 1);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(m.items.size(), c.items) << c.action << " " << c.limited;
    }
}

TEST_F(Lists, AnUpdateListFromTheLibraryAddsChangesAndRemoves)
{
    Add(1);
    Add(2);
    Open();
    lib.Put(Id(3), 12, {"new", "7"}, false);
    lib.Item(Id(1))->values[0] = "Changed";
    lib.pendingUpdates = {lib.Entry(Id(3), 1), lib.Entry(Id(1), 2), lib.Entry(Id(2), 3)};
    // Without a list from the caller, ApplyUpdates fetches the pending one from the library. Two
    // items plus one added and one removed leave a size of 2, so the removed entry is packed away
    // and not just marked dead.
    const RefreshResult r = ApplyUpdates(m, nullptr, 0);
    ASSERT_FALSE(r.failed);
    EXPECT_TRUE(r.listsChanged);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(Entry(Id(1)).texts[1], "Changed");
    EXPECT_EQ(Entry(Id(3)).view, 502);
    ASSERT_EQ(BuildClassList(m), 0);
    EXPECT_EQ(m.classes.size(), 2u);
}

TEST_F(Lists, ClosingTheContentsClosesTheTableAndEmptiesTheLists)
{
    Add(1);
    Open();
    // The table opened by the load stays open as long as the pane shows its contents;
    // CloseContents has to bring this count back to 0.
    EXPECT_EQ(lib.openTocs, 1);
    CloseContents(m);
    EXPECT_EQ(lib.openTocs, 0);
    EXPECT_TRUE(m.items.empty());
    EXPECT_TRUE(m.classes.empty());
}

} // namespace
} // namespace kqz::tc::test
