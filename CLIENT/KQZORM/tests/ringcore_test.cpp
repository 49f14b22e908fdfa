// The ring's list operations, driven as the library object windows and the
// selection manager drive them, against an outside that records what the
// ring did to windows and to its manager.
#include "ringcore.h"

#include "kqzaumem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::rm::Record;
using kqz::rm::Ring;
using kqz::rm::UidOf;

std::string Id(char c)
{
    return std::string(16, c);
}

class Recorder final : public kqz::rm::Effects {
public:
    std::vector<std::string> log;
    LONG closeReply = MDV_CLOSE_DONE;
    bool mainClosing = false;

    void Note(const std::string &s) { log.push_back(s); }
    static std::string U(const MDVRINGITEM &i) { return UidOf(i.achItemID).substr(0, 1); }
    void ManagerAdd(const MDVRINGITEM &i) override { Note("add " + U(i) + " " + std::to_string(i.usStatus)); }
    void ManagerUpdate(const MDVRINGITEM &i) override { Note("update " + U(i) + " " + std::to_string(i.usStatus)); }
    void ManagerCommands(bool e) override { Note(e ? "commands on" : "commands off"); }
    void ManagerOperation() override { Note("operation"); }
    LONG AskClose(HWND h) override
    {
        Note("close " + std::to_string(h));
        return closeReply;
    }
    bool WaitOnSave() override { return true; }
    void RemoveControls(HWND h, USHORT) override { Note("controls off " + std::to_string(h)); }
    void ChangeStatus(HWND h, bool e, USHORT) override { Note("status " + std::to_string(h) + (e ? " on" : " off")); }
    void SecondWindow(HWND h, USHORT, const char *) override { Note("second " + std::to_string(h)); }
    void Display(HWND h, USHORT, bool) override { Note("display " + std::to_string(h)); }
    void PlaceNeighbour(HWND h, USHORT, kqz::rm::Neighbour) override { Note("place " + std::to_string(h)); }
    void HideFrame(HWND h) override { Note("hide " + std::to_string(h)); }
    void ShowFrame(HWND h, bool s) override { Note((s ? "show " : "hidden ") + std::to_string(h)); }
    void Alarm() override { Note("alarm"); }
    void ClosingAlready() override { Note("closing already"); }
    void PostGotoItem(const char *uid) override { Note("goto " + UidOf(uid).substr(0, 1)); }
    void Log(ULONG msg, ULONG, const char *) override { Note("log " + std::to_string(msg)); }
    bool MainClosing() override { return mainClosing; }
    void Names(SIMSESSION *, MDVRINGITEM &i) override { std::strcpy(i.szName, "name"); }

    bool Has(const std::string &s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
    size_t Count(const std::string &s) const { return std::count(log.begin(), log.end(), s); }
};

class RingTest : public testing::Test {
protected:
    Recorder fx;
    Ring ring{fx};

    // An open-into-ring operation of the items, each getting window 100 + its
    // position (0: the item never gets one).
    void Open(const std::string &items, const std::vector<HWND> &windows)
    {
        ring.SetCondition(1);
        std::vector<UID> uids(items.size());
        std::vector<USHORT> types(items.size(), LOW_OBJ_DOCUMENT);
        for (size_t i = 0; i < items.size(); ++i)
            std::memcpy(uids[i], Id(items[i]).c_str(), UID_LENGTH);
        ring.AddItems(static_cast<USHORT>(items.size()), uids.data(), types.data(), nullptr);
        ring.Drain();
        for (size_t i = 0; i < items.size(); ++i) {
            if (windows[i]) {
                ring.SetVisibility(windows[i]);
                ring.UpdateItem(Record(Id(items[i]).c_str(), windows[i], MDV_STATUS_OK, LOW_OBJ_DOCUMENT));
            }
            ring.Drain();
            ring.DecrementCnt();
            ring.Drain();
        }
        fx.log.clear();
    }
    std::string Members() const
    {
        std::string s;
        for (const MDVRINGITEM &m : ring.Members())
            s += UidOf(m.achItemID).substr(0, 1);
        return s;
    }
};

TEST_F(RingTest, AnOperationAddsItsItemsAndEndsWhenEveryWindowReported)
{
    Open("ABC", {101, 102, 103});
    EXPECT_EQ(Members(), "ABC");
    EXPECT_EQ(ring.Current(), Id('A'));
    const auto st = ring.State();
    EXPECT_EQ(st.ringSize, 3);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(st.condition, 0u) << "the operation ended";
    EXPECT_EQ(st.loaded, 3);
}

TEST_F(RingTest, AddItemsWithTheConditionClearedAddsNothing)
{
    UID uid{};
    std::memcpy(uid, Id('A').c_str(), UID_LENGTH);
    USHORT type = LOW_OBJ_DOCUMENT;
    EXPECT_EQ(ring.AddItems(1, &uid, &type, nullptr), 0u);
    ring.Drain();
    EXPECT_EQ(Members(), "");
    EXPECT_TRUE(fx.log.empty());
}

TEST_F(RingTest, AFailedFirstBlockDropsThatItemAndItsPendingCount)
{
    int calls = 0;
    ring.SetAlloc([&](size_t n) -> void * { return ++calls == 1 ? nullptr : DA_ALLOC(static_cast<uint32_t>(n)); });
    ring.SetCondition(1);
    UID uids[3];
    for (int i = 0; i < 3; ++i)
        std::memcpy(uids[i], Id(static_cast<char>('A' + i)).c_str(), UID_LENGTH);
    USHORT types[3] = {1, 1, 1};
    ring.AddItems(3, uids, types, nullptr);
    ring.Drain();
    EXPECT_EQ(Members(), "BC");
    EXPECT_EQ(ring.State().pending, 2);
    EXPECT_TRUE(fx.Has("log 5001"));
}

TEST_F(RingTest, OnlyTheFirstWindowOfAnOperationShowsUntilTheRingEmpties)
{
    ring.SetCondition(1);
    ring.SetVisibility(101);
    ring.SetVisibility(102);
    EXPECT_EQ(fx.log, (std::vector<std::string>{"show 101", "hidden 102"}));
    ring.SetCondition(0);
    ring.SetVisibility(103);
    EXPECT_EQ(fx.log.back(), "show 103") << "outside an operation every window shows";

    // Emptied by removals, the ring shows the next joining window again.
    Open("A", {104});
    ring.SubmitToRemove(Id('A').c_str(), 1);
    ring.Drain();
    EXPECT_EQ(Members(), "");
    fx.log.clear();
    ring.SetCondition(1);
    ring.SetVisibility(105);
    EXPECT_EQ(fx.log, (std::vector<std::string>{"show 105"}));
}

TEST_F(RingTest, ChangeItemWritesOnlyForAMemberShownByTheRecordsWindow)
{
    Open("AB", {101, 102});
    struct Case {
        char item;
        HWND window;
        USHORT status;
        ULONG result;
        size_t queued;
    } cases[] = {
        {'Z', 101, MDV_STATUS_NAMECHG, 1, 0}, // not a member
        {'A', 102, MDV_STATUS_NAMECHG, 1, 0}, // another window
        {'A', 0, MDV_STATUS_NAMECHG, 1, 0},   // 0 is a window value too
        {'A', 999, MDV_STATUS_DISPLAY, 0, 1}, // display goes whoever shows it
        {'A', 101, MDV_STATUS_NAMECHG, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ring.ChangeItem(Record(Id(c.item).c_str(), c.window, c.status)), c.result) << c.item << c.window;
        EXPECT_EQ(ring.Waiting(), c.queued) << c.item << c.window;
        ring.Drain();
    }
}

TEST_F(RingTest, AnAddOfAMemberFreesTheNewNodeAndLowersTheRingSize)
{
    Open("A", {101});
    ring.SetCondition(1);
    UID uid{};
    std::memcpy(uid, Id('A').c_str(), UID_LENGTH);
    USHORT type = 1;
    const SHORT before = ring.State().ringSize;
    ring.AddItems(1, &uid, &type, nullptr);
    fx.log.clear();
    ring.Drain();
    EXPECT_EQ(Members(), "A");
    EXPECT_EQ(ring.State().ringSize, before - 1);
    EXPECT_FALSE(fx.Has("add A 2")) << "the manager hears nothing";
}

TEST_F(RingTest, AnOkReportForANonMemberAddsItAtTheTail)
{
    Open("A", {101});
    ring.SetCondition(1);
    ring.UpdateItem(Record(Id('N').c_str(), 150, MDV_STATUS_OK));
    ring.Drain();
    EXPECT_EQ(Members(), "AN");
    const MDVRINGITEM n = ring.Members().back();
    EXPECT_EQ(n.hwnd, 150u);
    EXPECT_EQ(n.usStatus, MDV_STATUS_OK);
    EXPECT_TRUE(fx.Has("add N 1"));
}

TEST_F(RingTest, APredecessorWithoutWindowIsDroppedButTheFirstMemberHasNone)
{
    ring.SetCondition(1);
    UID uids[3];
    for (int i = 0; i < 3; ++i)
        std::memcpy(uids[i], Id(static_cast<char>('A' + i)).c_str(), UID_LENGTH);
    USHORT types[3] = {1, 1, 1};
    ring.AddItems(3, uids, types, nullptr);
    ring.Drain();
    // A reports first: nothing stands before it.
    ring.UpdateItem(Record(Id('A').c_str(), 101, MDV_STATUS_OK));
    ring.Drain();
    EXPECT_EQ(Members(), "ABC");
    // C reports while B has no window: B goes.
    ring.UpdateItem(Record(Id('C').c_str(), 103, MDV_STATUS_OK));
    ring.Drain();
    EXPECT_EQ(Members(), "AC");
    EXPECT_TRUE(fx.Has("update B 11"));
}

TEST_F(RingTest, ASecondWindowOfAMemberIsSettledAndNotCounted)
{
    Open("AB", {101, 102});
    const USHORT loaded = ring.State().loaded;
    ring.SetCondition(1);
    ring.UpdateItem(Record(Id('A').c_str(), 201, MDV_STATUS_OK));
    ring.Drain();
    EXPECT_TRUE(fx.Has("second 201"));
    EXPECT_EQ(ring.State().loaded, loaded);
    EXPECT_EQ(ring.Members().front().hwnd, 101u) << "the member keeps its window";
}

TEST_F(RingTest, SteppingThroughTheMembersWrapsAndSkipsThoseWithoutWindows)
{
    Open("ABC", {101, 102, 103});
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        ring.GotoNext();
        seen += ring.Current().substr(0, 1);
    }
    EXPECT_EQ(seen, "BCAB");
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        ring.GotoPrevious();
        seen += ring.Current().substr(0, 1);
    }
    EXPECT_EQ(seen, "ACB");
    EXPECT_TRUE(fx.Has("hide 101")) << "the member that was current hides";
}

TEST_F(RingTest, SteppingWithOneWindowedMemberSoundsTheAlarm)
{
    Open("A", {101});
    ring.GotoNext();
    ring.GotoPrevious();
    EXPECT_EQ(ring.Current(), Id('A'));
    EXPECT_EQ(fx.Count("alarm"), 2u);
    EXPECT_TRUE(fx.Has("log 2502"));
    EXPECT_TRUE(fx.Has("log 6581"));
}

TEST_F(RingTest, RemovingTheCurrentOfThreeMakesTheFirstCurrent)
{
    Open("ABC", {101, 102, 103});
    ring.GotoNext();
    ASSERT_EQ(ring.Current(), Id('B'));
    ring.SubmitToRemove(Id('B').c_str(), 1);
    ring.Drain();
    EXPECT_EQ(Members(), "AC");
    EXPECT_EQ(ring.Current(), Id('A'));
    EXPECT_TRUE(fx.Has("close 102"));
    EXPECT_TRUE(fx.Has("update B 11"));
}

TEST_F(RingTest, AWindowThatRefusesToCloseStaysAMember)
{
    Open("AB", {101, 102});
    fx.closeReply = MDV_CLOSE_STAYS;
    ring.SubmitToRemove(Id('B').c_str(), 0);
    ring.Drain();
    EXPECT_EQ(Members(), "AB");
    EXPECT_TRUE(fx.Has("update B 9"));
}

TEST_F(RingTest, RemovingTheLastMemberResetsTheRing)
{
    Open("AB", {101, 102});
    ring.SubmitToRemove(Id('Z').c_str(), 1);
    ring.Drain();
    EXPECT_EQ(Members(), "AB") << "a remove for a non-member changes nothing";
    ring.SubmitToRemove(Id('A').c_str(), 1);
    ring.Drain();
    EXPECT_TRUE(fx.Has("status 102 off")) << "one member left: its ring controls go off";
    ring.SubmitToRemove(Id('B').c_str(), 1);
    ring.Drain();
    const auto st = ring.State();
    EXPECT_EQ(Members(), "");
    EXPECT_EQ(st.ringSize, 0);
    EXPECT_EQ(st.loaded, 0);
    EXPECT_EQ(st.showNext, 1u);
    EXPECT_EQ(ring.Current(), "");
}

TEST_F(RingTest, ClosingOneRingWindowClosesTheRingUnlessGhostCloseIsSet)
{
    Open("AB", {101, 102});
    ring.SetGhostClose(1);
    ring.ChangeItem(Record(Id('A').c_str(), 101, MDV_STATUS_CLOSE));
    ring.Drain();
    EXPECT_EQ(Members(), "AB");
    ring.SetGhostClose(0);
    ring.ChangeItem(Record(Id('A').c_str(), 101, MDV_STATUS_CLOSE));
    ring.Drain();
    EXPECT_EQ(Members(), "");
    // From the last member to the first.
    const auto b = std::find(fx.log.begin(), fx.log.end(), "close 102");
    const auto a = std::find(fx.log.begin(), fx.log.end(), "close 101");
    EXPECT_LT(b, a);
}

TEST_F(RingTest, ClosingTheRingWhileTheMainWindowClosesRemovesNothing)
{
    Open("A", {101});
    fx.mainClosing = true;
    ring.CloseSession();
    EXPECT_EQ(Members(), "A");
    EXPECT_FALSE(fx.Has("closing already"));
    EXPECT_EQ(ring.State().closing, 1u);
}

TEST_F(RingTest, AHealthCheckDropsMembersThatNeverGotAWindow)
{
    Open("ABC", {101, 0, 103});
    EXPECT_EQ(Members(), "AC") << "the end of the operation dropped B";
}

TEST_F(RingTest, ModifyLowListPutsNonMembersFirst)
{
    std::vector<HWND> list{7, 102, 8};
    EXPECT_FALSE(ring.ModifyLowList(list));
    EXPECT_EQ(list, (std::vector<HWND>{7, 102, 8})) << "an empty ring leaves the list";
    Open("AB", {101, 102});
    EXPECT_TRUE(ring.ModifyLowList(list));
    EXPECT_EQ(list, (std::vector<HWND>{7, 8, 101, 102}));
}

TEST_F(RingTest, ResetRingShowsTheMembersOnce)
{
    Open("AB", {101, 102});
    ring.ResetRing();
    ring.ResetRing();
    EXPECT_EQ(fx.Count("show 101"), 1u);
    EXPECT_EQ(fx.Count("show 102"), 1u);
}

TEST_F(RingTest, GhostWindowsOfAnOperationEndItWhenCounted)
{
    ring.SetCondition(1);
    ring.NumberGhostWindowsOpened(2);
    EXPECT_EQ(ring.State().ghosts, 2);
    ring.AddPhantomWindow();
    ring.AddPhantomWindow();
    EXPECT_EQ(ring.State().condition, 0u);
    ring.SetCondition(1);
    const SHORT before = ring.State().ringSize;
    ring.ClearOverLoad(2);
    EXPECT_EQ(ring.State().condition, 0u);
    EXPECT_EQ(ring.State().ringSize, before + 2) << "the windows that did open count";
    EXPECT_TRUE(fx.Has("commands on"));
}

} // namespace
