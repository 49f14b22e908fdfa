// The work-flow rules without a window: the change list, the per-item loop
// and the menu decisions.
#include "wpcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::wp {
namespace {

constexpr const char *kA = "A000000000000001", *kB = "B000000000000002";

// Flattens a list into item and code pairs so one comparison covers content, order and length. The
// loop is bounded by count, so a list with count 0 is read without touching entries, which may be
// null.
std::vector<std::pair<std::string, uint16_t>> Entries(const ChangeList &l)
{
    std::vector<std::pair<std::string, uint16_t>> out;
    for (uint16_t i = 0; i < l.count; ++i)
        out.emplace_back(std::string(l.entries[i].szItemID), l.entries[i].usItemStatus);
    return out;
}

// Third case traced: reread for A, reread for B and activated for A stand as three entries; gone
// for A then drops both of A's, leaves B's in place and goes to the end, giving B reread, A gone.
// The fourth case shows the rule holds the other way round too: once gone is recorded, a later
// code for that item is not added.
TEST(ChangeList, KeepsOneEntryPerItemAndCodeAndLetsTheItemsLeavingSupersedeTheRest)
{
    using E = std::vector<std::pair<std::string, uint16_t>>;
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, uint16_t>> adds;
        E expected;
    } cases[] = {
        {"the same code twice", {{kA, kChangeReread}, {kA, kChangeReread}}, {{kA, kChangeReread}}},
        {"two codes of one item",
         {{kA, kChangeReread}, {kA, kChangeActivated}},
         {{kA, kChangeReread}, {kA, kChangeActivated}}},
        {"11 drops the item's others",
         {{kA, kChangeReread}, {kB, kChangeReread}, {kA, kChangeActivated}, {kA, kChangeGone}},
         {{kB, kChangeReread}, {kA, kChangeGone}}},
        {"nothing after 11", {{kA, kChangeGone}, {kA, kChangeReread}}, {{kA, kChangeGone}}},
    };
    for (const Case &c : cases) {
        ChangeList l;
        // The pairs hold the item first, but AddChange takes the code first and the item second.
        for (auto [item, code] : c.adds)
            AddChange(l, code, item);
        EXPECT_EQ(Entries(l), c.expected) << c.name;
        // The structure tag must be right in the entries that outlive a drop as well, so it is
        // checked on the final list.
        for (uint16_t i = 0; i < l.count; ++i)
            EXPECT_EQ(l.entries[i].ulStruct, TOCENTRYSTRUCT_STRUCT);
        FreeChanges(l);
    }
}

// RemoveChanges takes out both of A's entries in one call and leaves B's. Removing B's last entry
// also releases the array and nulls the pointer, which is why this test ends without FreeChanges.
TEST(ChangeList, RemovingAnItemsChangesFreesAnEmptiedList)
{
    ChangeList l;
    AddChange(l, kChangeReread, kA);
    AddChange(l, kChangeActivated, kA);
    AddChange(l, kChangeReread, kB);
    EXPECT_TRUE(RemoveChanges(l, kA));
    EXPECT_EQ(Entries(l), (std::vector<std::pair<std::string, uint16_t>>{{kB, kChangeReread}}));
    EXPECT_TRUE(RemoveChanges(l, kB));
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.entries, nullptr);
}

// A loop over items whose steps answer from a script, one answer per call.
struct Script {
    // The last answer of a row repeats for further attempts: {10} answers 10 each time, {10, 10,
    // 0} answers 0 from the third attempt on. A row needs at least one answer, since size() - 1
    // would wrap round on an empty one.
    std::vector<std::vector<uint16_t>> answers; // per item, per attempt
    std::vector<int> attempts;
    std::vector<uint32_t> waits;
    std::vector<uint16_t> violations;
    std::vector<uint16_t> conflicts;
    int shown = 0;
    // Counts steps over the whole run, not per item. Once that many have run, cancelled() answers
    // true; a negative value means no cancel.
    int cancelAfterSteps = -1;
    int steps = 0;
    // With 2 the item in conflict is skipped and the loop goes on to the next one; 3 ends the run
    // with 3.
    uint16_t conflictAnswer = 2;
    // Left empty, it is filled by Run with true for each item, so a test sets it only when a
    // privilege is to be missing.
    std::vector<bool> granted;

    // Wires the script into an ItemLoop and runs it. Only attempts is reset here; waits,
    // conflicts, violations, shown and steps keep adding up, so a Script is meant for a single
    // Run.
    uint16_t Run()
    {
        attempts.assign(answers.size(), 0);
        if (granted.empty())
            granted.assign(answers.size(), true);
        ItemLoop loop;
        loop.count = static_cast<uint16_t>(answers.size());
        // vector<bool> yields a proxy object on indexing, so the cast turns it into a plain bool.
        loop.granted = [&](uint16_t i) { return static_cast<bool>(granted[i]); };
        loop.steps = [&](uint16_t i) {
            ++steps;
            const auto &a = answers[i];
            // The attempt number is taken before the increment, so the first call for an item
            // reads answer 0.
            const int n = attempts[i]++;
            return a[std::min<size_t>(static_cast<size_t>(n), a.size() - 1)];
        };
        loop.cancelled = [&] { return cancelAfterSteps >= 0 && steps >= cancelAfterSteps; };
        // Records the delay instead of sleeping, so the test sees the requested milliseconds
        // without spending them.
        loop.wait = [&](uint32_t ms) { waits.push_back(ms); };
        loop.conflict = [&](uint16_t i) {
            conflicts.push_back(i);
            return conflictAnswer;
        };
        loop.violation = [&](uint16_t i) { violations.push_back(i); };
        loop.showViolations = [&] { ++shown; };
        return RunItems(loop);
    }
};

// Answer 10 means busy. Item 0 gets attempts one to three back to back, then 2000 ms before each
// of attempts four, five and six. After that the conflict is put once; its default answer 2 skips
// the item, item 1 is tried once and the run still returns 0.
TEST(ItemLoop, AnItemBusyOnEveryAttemptIsTriedSixTimesWithWaitsBeforeTheLastThree)
{
    Script s;
    s.answers = {{10}, {0}};
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.attempts, (std::vector<int>{6, 1}));
    EXPECT_EQ(s.waits, (std::vector<uint32_t>{2000, 2000, 2000}));
    EXPECT_EQ(s.conflicts, (std::vector<uint16_t>{0})) << "the user is asked once, after the sixth";
}

// The third attempt is the last one made without a wait before it, so success there leaves both
// the waits and the conflicts empty.
TEST(ItemLoop, BusyOnlyAtFirstNeedsNoWait)
{
    Script s;
    s.answers = {{10, 10, 0}};
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.attempts[0], 3);
    EXPECT_TRUE(s.waits.empty());
    EXPECT_TRUE(s.conflicts.empty());
}

// The shown column tells a run that reached its end from one that broke off: the violations
// display is called once at the end, even when no item was listed, and not at all when the run
// ends early. A steps value of 6 means item 0 used up its six attempts and item 1 was not reached.
TEST(ItemLoop, ClassesDecideWhatComesNext)
{
    struct Case {
        const char *name;
        std::vector<std::vector<uint16_t>> answers;
        uint16_t conflictAnswer;
        uint16_t result;
        int steps;
        std::vector<uint16_t> violations;
        int shown;
    } cases[] = {
        {"skip goes on", {{2}, {0}}, 2, 0, 2, {}, 1},
        {"access goes on and is listed", {{15}, {0}}, 2, 0, 2, {0}, 1},
        {"failed ends", {{1}, {0}}, 2, 1, 1, {}, 0},
        {"stop ends", {{3}, {0}}, 2, 3, 1, {}, 0},
        {"an unknown class fails", {{13}, {0}}, 2, 1, 1, {}, 0},
        {"the conflict's stop ends", {{10}, {0}}, 3, 3, 6, {}, 0},
        {"the conflict's other answers fail", {{10}, {0}}, 13, 1, 6, {}, 0},
    };
    for (const Case &c : cases) {
        // A fresh Script per case, because Run adds to the counters and lists it finds.
        Script s;
        s.answers = c.answers;
        s.conflictAnswer = c.conflictAnswer;
        EXPECT_EQ(s.Run(), c.result) << c.name;
        EXPECT_EQ(s.steps, c.steps) << c.name;
        EXPECT_EQ(s.violations, c.violations) << c.name;
        EXPECT_EQ(s.shown, c.shown) << c.name;
    }
}

// The missing privilege is checked before the steps: item 0 has no attempt, goes on the violations
// list, and does not change the result, which stays 0.
TEST(ItemLoop, AnItemWithoutThePrivilegeIsListedAndNeverTried)
{
    Script s;
    s.answers = {{0}, {0}};
    s.granted = {false, true};
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.attempts, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.violations, (std::vector<uint16_t>{0}));
}

// In the first script one step has run when the loop asks before item 1, so items 1 and 2 stay
// untouched and the result is 3. In the second, the retry would have succeeded with 0, but the
// cancel is seen first and the attempt count stays at 1.
TEST(ItemLoop, ACancelStopsBeforeTheNextItemAndBeforeARetry)
{
    Script s;
    s.answers = {{0}, {0}, {0}};
    s.cancelAfterSteps = 1;
    EXPECT_EQ(s.Run(), 3u);
    EXPECT_EQ(s.attempts, (std::vector<int>{1, 0, 0}));
    Script retry;
    retry.answers = {{10, 0}};
    retry.cancelAfterSteps = 1;
    EXPECT_EQ(retry.Run(), 3u);
    EXPECT_EQ(retry.attempts[0], 1);
}

// The menu decisions.
struct MenuCase {
    const char *name;
    uint16_t count;
    bool running;
    bool admin;
    SingleItem one;
    Globals g;
    std::vector<Entry> enabled;
};

// A set slot in MenuState means the entry is off, so a zeroed state has everything on. The result
// comes out in enum order, and the expected lists below must be written in that order to compare
// equal.
std::vector<Entry> Enabled(const MenuState &s)
{
    std::vector<Entry> out;
    for (size_t e = 0; e < kEntries; ++e)
        if (!s[e])
            out.push_back(static_cast<Entry>(e));
    return out;
}

// Each variant is a copy of an earlier item with little changed, so a difference between two
// expected lists can be traced to that change.
TEST(Menu, WhatASelectionEnablesBeforeThePrivilegeChecks)
{
    SingleItem free;
    free.status = 0x01 | 0x08 | 0x20;
    SingleItem held = free;
    held.checkedOutBy = "CLERK1";
    SingleItem mine = free;
    // The same id that is passed to DisplayMenu as the user below. This swaps check-out for
    // check-in, whereas an item held by CLERK1 leaves just the activity log, plus check-in for an
    // admin.
    mine.checkedOutBy = "KQZADMIN";
    SingleItem inBasket = free;
    inBasket.inBasket = true;
    SingleItem onRoute = inBasket;
    // This bit together with usableFlow puts the item on a route: starting a flow gives way to
    // changing, removing and completing it, and removal from the basket is no longer offered.
    onRoute.status |= 0x04;
    onRoute.usableFlow = true;
    SingleItem suspended = free;
    // Has 0x10 where the free item has 0x08, which replaces suspend with activate in the expected
    // entries.
    suspended.status = 0x01 | 0x10 | 0x20;
    SingleItem noAccess = inBasket;
    noAccess.basketAccess = false;
    // With these four flags set, the basket and flow entries go for a selection of several items;
    // check-in, check-out, activate and the activity log remain.
    Globals noBaskets{true, true, true, true};
    const MenuCase cases[] = {
        {"nothing selected", 0, false, false, {}, {}, {}},
        {"a request runs", 3, true, false, {}, {}, {}},
        {"several items",
         3,
         false,
         false,
         {},
         {},
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow,
          kRemoveFlow, kCompleteFlow, kActivityLog}},
        {"several items without work baskets",
         3,
         false,
         false,
         {},
         noBaskets,
         {kCheckIn, kCheckOut, kActivate, kActivityLog}},
        {"one free item in no basket",
         1,
         false,
         false,
         free,
         {},
         {kCheckOut, kForward, kSuspend, kStartFlow, kActivityLog}},
        {"one item this user holds",
         1,
         false,
         false,
         mine,
         {},
         {kCheckIn, kForward, kSuspend, kStartFlow, kActivityLog}},
        {"one item another user holds", 1, false, false, held, {}, {kActivityLog}},
        {"one item another user holds, admin", 1, false, true, held, {}, {kCheckIn, kActivityLog}},
        {"one item in a basket",
         1,
         false,
         false,
         inBasket,
         {},
         {kCheckOut, kForward, kSuspend, kPriority, kRemoveWB, kStartFlow, kActivityLog}},
        {"one item on a route",
         1,
         false,
         false,
         onRoute,
         {},
         {kCheckOut, kForward, kSuspend, kPriority, kChangeFlow, kRemoveFlow, kCompleteFlow, kActivityLog}},
        {"one suspended item",
         1,
         false,
         false,
         suspended,
         {},
         {kCheckOut, kForward, kActivate, kStartFlow, kActivityLog}},
        {"one item in a basket the user may not see", 1, false, false, noAccess, {}, {kCheckOut, kActivityLog}},
    };
    for (const MenuCase &c : cases) {
        // Starts false so that the check proves DisplayMenu set it; the unreadable basket test
        // starts from true for the same reason.
        bool ok = false;
        const MenuState s = DisplayMenu(c.g, c.count, c.running, "KQZADMIN", c.admin, c.one, &ok);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(Enabled(s), c.enabled) << c.name;
    }
}

TEST(Menu, AnUnreadableBasketKeepsEverythingOff)
{
    SingleItem one;
    one.basketRead = false;
    bool ok = true;
    const MenuState s = DisplayMenu({}, 1, false, "U", false, one, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Enabled(s).empty());
}

// AccessControl works on a state that already has entries on and switches off those lacking a
// privilege. Start and change depend on forward as well as on their own privileges, so losing 169
// or 170 costs three entries at once.
TEST(Menu, AnEntryStaysOnWhenOneItemsClassGrantsIt)
{
    struct Case {
        const char *name;
        Privileges p;
        std::vector<Entry> enabled;
    };
    Privileges all;
    all.any153 = all.any152 = all.any160 = all.any169 = all.any170 = all.any171 = all.any172 = all.any173 = all.any174 =
        true;
    Privileges no153 = all;
    no153.any153 = false;
    Privileges no169 = all;
    no169.any169 = false;
    Privileges windowNo170 = all;
    // With a window basket, the window's own grants count instead of the any-class ones: any170 is
    // still true here, yet forward goes, and start and change with it.
    windowNo170.windowBasket = true;
    windowNo170.windowGrants171 = true;
    Privileges flowNo173 = all;
    // A current flow likewise overrides the any-class grants. 172 and 174 are granted by the flow
    // but 173 is not, so remove and complete go off although any173 is true.
    flowNo173.currentFlow = true;
    flowNo173.flowGrants172 = flowNo173.flowGrants174 = true;
    // Default privileges grant nothing. Removal from a basket stays on because it hangs on none of
    // these privileges.
    Privileges none;
    const std::vector<Entry> every = {kCheckIn,  kCheckOut,  kForward,    kSuspend,    kActivate,     kPriority,
                                      kRemoveWB, kStartFlow, kChangeFlow, kRemoveFlow, kCompleteFlow, kActivityLog};
    const Case cases[] = {
        {"all granted", all, every},
        {"none grants 153",
         no153,
         {kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow, kRemoveFlow, kCompleteFlow,
          kActivityLog}},
        {"none grants 169: no forward, so no start or change",
         no169,
         {kCheckIn, kCheckOut, kSuspend, kActivate, kPriority, kRemoveWB, kRemoveFlow, kCompleteFlow, kActivityLog}},
        {"the window's basket lacks 170",
         windowNo170,
         {kCheckIn, kCheckOut, kSuspend, kActivate, kPriority, kRemoveWB, kRemoveFlow, kCompleteFlow, kActivityLog}},
        {"the item's flow lacks 173",
         flowNo173,
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow,
          kActivityLog}},
        {"nothing granted", none, {kRemoveWB}},
    };
    for (const Case &c : cases) {
        MenuState s{};
        AccessControl(s, c.p);
        EXPECT_EQ(Enabled(s), c.enabled) << c.name;
    }
}

// The flags combine as bits. Together these two take out check-in, check-out and the four flow
// entries, six of the twelve; forward is not counted among the flow entries.
TEST(Menu, TheOwnersFlagsSwitchTheirEntriesOff)
{
    MenuState s{};
    ApplyOwnerFlags(s, kOwnerNoCheck | kOwnerNoFlows);
    EXPECT_EQ(Enabled(s), (std::vector<Entry>{kForward, kSuspend, kActivate, kPriority, kRemoveWB, kActivityLog}));
}

// The release date and time against a fixed present moment: 31 December
// 2026, 19:30:15.
TEST(Suspension, AReleaseMustLieAheadAndBlamesTheEntryAtFault)
{
    // The last day of a year makes the following day smaller in both month and day, so a
    // comparison that weighs the fields separately would wrongly refuse 15 January 2027.
    const WallTime now{2026, 12, 31, 19, 30, 15};
    struct Typed {
        const char *date; // "" nothing typed, "?" unreadable, else yyyymmdd
        const char *time; // "" nothing typed, "?" unreadable, else hhmmss
    };
    // Builds the typed input from text. Fields that were not typed or not readable keep their
    // TypedRelease defaults, with the typed and read flags telling the two apart.
    auto make = [](const Typed &t) {
        TypedRelease r;
        // The width of the first field is the one difference between dates and times: with 4,
        // "20261231" splits into 2026, 12, 31; with 2, "193015" splits into 19, 30, 15.
        auto take = [](const char *text, bool *typed, bool *read, uint16_t *a, uint16_t *b, uint16_t *c, int wide) {
            *typed = text[0] != '\0';
            *read = *typed && text[0] != '?';
            if (!*read)
                return;
            const std::string s = text;
            *a = static_cast<uint16_t>(std::stoi(s.substr(0, wide)));
            *b = static_cast<uint16_t>(std::stoi(s.substr(wide, 2)));
            *c = static_cast<uint16_t>(std::stoi(s.substr(wide + 2, 2)));
        };
        take(t.date, &r.dateTyped, &r.dateRead, &r.year, &r.month, &r.day, 4);
        take(t.time, &r.timeTyped, &r.timeRead, &r.hours, &r.minutes, &r.seconds, 2);
        return r;
    };
    struct Case {
        const char *name;
        Typed typed;
        // The date is blamed when it is unreadable, already past, or when nothing was typed at
        // all. The time is blamed when the day would do but the moment is not ahead: 19:30:15
        // today equals the present and is refused, 19:30:16 passes.
        ReleaseFault fault;
        WallTime release;
    } cases[] = {
        {"nothing typed", {"", ""}, ReleaseFault::kDate, {}},
        {"an unreadable date", {"?", "080000"}, ReleaseFault::kDate, {}},
        {"yesterday", {"20261230", "235959"}, ReleaseFault::kDate, {}},
        {"last year's last day", {"20251231", "235959"}, ReleaseFault::kDate, {}},
        {"today with no time is midnight, passed", {"20261231", ""}, ReleaseFault::kTime, {}},
        {"today this very second", {"20261231", "193015"}, ReleaseFault::kTime, {}},
        {"no date and a passed time", {"", "080000"}, ReleaseFault::kTime, {}},
        {"an unreadable time", {"20270101", "?"}, ReleaseFault::kTime, {}},
        {"today one second ahead", {"20261231", "193016"}, ReleaseFault::kNone, {2026, 12, 31, 19, 30, 16}},
        {"no date and a later time is today", {"", "235900"}, ReleaseFault::kNone, {2026, 12, 31, 23, 59, 0}},
        {"tomorrow 08:00", {"20270101", "080000"}, ReleaseFault::kNone, {2027, 1, 1, 8, 0, 0}},
        {"tomorrow with no time is its midnight", {"20270101", ""}, ReleaseFault::kNone, {2027, 1, 1, 0, 0, 0}},
        {"an earlier month of a later year", {"20270115", "000001"}, ReleaseFault::kNone, {2027, 1, 15, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        // Filled with ones, which match no expected release, so a result that was not written
        // cannot pass. On a fault the value is not checked.
        WallTime got{1, 1, 1, 1, 1, 1};
        EXPECT_EQ(AuditRelease(make(c.typed), now, &got), c.fault) << c.name;
        if (c.fault == ReleaseFault::kNone) {
            const WallTime &w = c.release;
            EXPECT_EQ((std::vector<int>{got.year, got.month, got.day, got.hours, got.minutes, got.seconds}),
                      (std::vector<int>{w.year, w.month, w.day, w.hours, w.minutes, w.seconds}))
                << c.name;
        }
    }
}

// The item must be in a basket, and the deadline and ready baskets must each be empty or name that
// same basket. An item in none is refused even when both others are empty.
TEST(Suspension, WithoutTheRoutingRightAnItemStaysInItsOwnBasket)
{
    struct Case {
        const char *item, *deadline, *ready;
        bool may;
    } cases[] = {
        {"WB1", "WB1", "", true},     {"WB1", "", "", true}, {"WB1", "WB1", "WB1", true}, {"WB1", "WB2", "", false},
        {"WB1", "WB1", "WB2", false}, {"", "", "", false},   {"", "WB1", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SuspendsInPlace(c.item, c.deadline, c.ready), c.may)
            << c.item << " / " << c.deadline << " / " << c.ready;
}

// Ids 6 and 7 are refused by number: "Invoices" passes as 5 and fails as 6. Names are refused when
// they begin with KQZ$, optionally after a single asterisk; the same text further in, without the
// dollar sign, or after two asterisks does not count.
TEST(Suspension, AFolderAwaitsNeitherTheLibrarysNorTheSystemsOwnClasses)
{
    struct Case {
        uint16_t id;
        const char *name;
        bool awaitable;
    } cases[] = {
        {5, "Invoices", true},   {6, "Invoices", false},   {7, "Anything", false}, {8, "KQZ$NOTES", false},
        {9, "*KQZ$INDX", false}, {10, "Notes KQZ$", true}, {11, "KQZ", true},      {12, "**KQZ$X", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Awaitable(c.id, c.name), c.awaitable) << c.id << " " << c.name;
}

// The limit is in bytes: seven letters plus a two-byte character make nine, so the whole character
// is dropped and seven bytes remain. Bytes outside ASCII pass through without being upper-cased,
// as the fourth case shows.
TEST(UserId, IsUpperCasedAndCutAtEightBytesOnACharacterBoundary)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"clerk1", "CLERK1"},           {"kqzadminx", "KQZADMIN"},
        {"abcdefg\xc3\xa9", "ABCDEFG"}, // the two-byte letter does not fit whole
        {"ab\xc3\xa9", "AB\xc3\xa9"},   {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpperUserId(c.in), c.out) << c.in;
    // A null pointer gives an empty id, just like an empty string.
    EXPECT_EQ(UpperUserId(nullptr), "");
}

// Each class's default is read once; the table begins with ten slots and
// grows by one for each further class.
TEST(ClassPriorities, ReadsEachClassOnceAndGrowsOneSlotPastTheFirstTen)
{
    ClassPriorities t;
    std::vector<uint16_t> asked;
    // The reader notes the class it was asked for, so the list records actual reads and not calls
    // of Get.
    auto get = [&](uint16_t cls) {
        return t.Get(cls, [&] {
            asked.push_back(cls);
            return uint16_t(cls * 2);
        });
    };
    struct Case {
        // Class 11 is the eleventh distinct class and takes the table from 10 to 11 slots, class
        // 12 to 12. Asking for 11 and 1 again changes nothing.
        uint16_t cls;
        uint16_t priority;
        size_t slots;
    } cases[] = {
        {1, 2, 10},  {1, 2, 10},  {2, 4, 10},   {3, 6, 10},   {4, 8, 10},   {5, 10, 10},  {6, 12, 10}, {7, 14, 10},
        {8, 16, 10}, {9, 18, 10}, {10, 20, 10}, {11, 22, 11}, {12, 24, 12}, {11, 22, 12}, {1, 2, 12},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get(c.cls), c.priority) << c.cls;
        EXPECT_EQ(t.Slots(), c.slots) << c.cls;
    }
    // Fifteen calls lead to twelve reads; the three repeats are answered from the table.
    EXPECT_EQ(asked, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Class 0 is no class: asked every time, never kept in a slot.
    ClassPriorities none;
    int reads = 0;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(none.Get(0,
                           [&] {
                               ++reads;
                               return uint16_t(1);
                           }),
                  1u);
    EXPECT_EQ(reads, 3);
    // Had class 0 taken slots in the three calls above, this class would not be the first one
    // stored. It gets its own value, and the table stays at its initial size.
    EXPECT_EQ(none.Get(5, [] { return uint16_t(7); }), 7u) << "the first slot is still free for a class";
    EXPECT_EQ(none.Slots(), ClassPriorities::kFirstSlots);
}

} // namespace
} // namespace kqz::wp
