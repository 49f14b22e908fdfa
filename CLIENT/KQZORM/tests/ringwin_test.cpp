// The viewer ring through its windows: members that are frames of the
// test's own (answering the ring's close as a library object window does),
// the ring manager driven as a person would, boxes answered by the
// installation's setting and read back from the layer's log.
#include "kqzmdv.h"

#include "fixture.h"
#include "kqzaumem.h"
#include "kqzoar.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// SetUp finds the manager window by this id, because MDVStartRingManager hands back no handle.
constexpr ULONG kManagerId = 23002;
constexpr USHORT kCmdRemove = 23011, kCmdDisplay = 23012;

// State shared by MemberProc and the tests. A window procedure has no fixture to reach, so it
// lives at file level, and SetUp resets it so that one test's closes do not show up in the next.
struct Members {
    std::vector<HWND> asked; // windows the ring asked to close
    LONG reply = MDV_CLOSE_DONE;
} members;

// Windows of this class are the clients of frames, so closing one means hiding its parent. The
// frame is only hidden here and stays a valid handle until TearDown destroys it, which lets a test
// still ask whether it is visible.
MRESULT MemberProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == MDVM_CLOSE) {
        members.asked.push_back(hwnd);
        // With a reply other than MDV_CLOSE_DONE the window stays visible, as a member that did
        // not close would.
        if (members.reply == MDV_CLOSE_DONE)
            WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), FALSE);
        return MRFROMLONG(members.reply);
    }
    // Answered here because the default handling of WM_CLOSE posts WM_QUIT to the queue, where
    // this close should just hide the frame.
    if (msg == WM_CLOSE) {
        WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), FALSE);
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string Id(char c)
{
    // An item id is 16 bytes without a terminator; Id('A') is sixteen times the letter A, so one
    // letter names a member throughout the tests.
    return std::string(16, c);
}

MDVRINGITEM Item(const std::string &uid, HWND low, USHORT status, const char *name = "")
{
    // Zeroed first, so the name ends in a null byte even when strncpy fills all but its last byte.
    // The uid must fit achItemID; callers pass the 16 bytes of Id.
    MDVRINGITEM r{};
    std::memcpy(r.achItemID, uid.c_str(), uid.size());
    r.hwnd = low;
    r.usStatus = status;
    r.usKind = LOW_OBJ_DOCUMENT;
    std::strncpy(r.szName, name, sizeof r.szName - 1);
    return r;
}

class RingWindows : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // Set before WinInitialize, so that windows can be made without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        members = Members{};
        // Registered before any call of Member, which creates its client by this class name.
        WinRegisterClass(hab_, "RingMember", MemberProc, 0, 0);
        ASSERT_EQ(GetResourceDLLHandle(&res_), NO_ERROR);
        ASSERT_EQ(MDVStartLowLevelRing(), 0u);
        ASSERT_EQ(MDVStartRingManager(nullptr, 0), 0u);
        // The container whose lines the tests read is the manager's client window, so the manager
        // must be found before cnr_ can be set.
        ASSERT_EQ(WinDrvFindWindow(0, "#1", kManagerId, nullptr, 0, 2000, &manager_), NO_ERROR);
        cnr_ = WinWindowFromID(manager_, FID_CLIENT);
        // Output written from here on is held until TearDown collects it. Google Test allows one
        // stderr capture at a time, so the two calls must stay paired.
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        log_ += testing::internal::GetCapturedStderr();
        // The ring goes down while its members' windows still exist; the frames follow, and the
        // message queue they were served from goes last.
        MDVShutDown();
        for (HWND f : frames_)
            WinDestroyWindow(f);
        WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    void Pump(int ms)
    {
        // Member windows belong to the test's thread, so what the ring sends or posts to them is
        // handled only while this thread fetches messages. It sleeps when the queue is empty, and
        // the time is checked between messages, so a slow handler can make it run longer than ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            QMSG q{};
            if (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            else
                DosSleep(5);
        }
    }
    // A member window: the client of a frame with a document's or folder's menus.
    HWND Member(USHORT kind = LOW_OBJ_DOCUMENT)
    {
        ULONG fl = FCF_TITLEBAR | FCF_MENU;
        HWND client = 0;
        // Menu resource 4 serves documents and 3 any other kind. The frame is kept for TearDown
        // and the client is returned, so callers reach the frame again through QW_PARENT.
        const HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "RingMember", "member", 0, res_,
                                          kind == LOW_OBJ_DOCUMENT ? 4 : 3, &client);
        frames_.push_back(f);
        return client;
    }
    // An open-into-ring operation whose windows all open.
    std::vector<HWND> Open(const std::string &items, size_t lines)
    {
        // Each letter of items stands for one member, and lines is the count the manager should
        // then list. The windows come back in the same order, so for "ABC" the window of B is
        // w[1].
        std::vector<HWND> w;
        MDVSetAddtoRingCondition(1);
        DMUIDLIST l{};
        l.usCount = static_cast<USHORT>(items.size());
        l.pUids = static_cast<UID *>(DA_ALLOC(items.size() * sizeof(UID)));
        l.pusTypes = static_cast<USHORT *>(DA_ALLOC(items.size() * sizeof(USHORT)));
        for (size_t i = 0; i < items.size(); ++i) {
            std::memcpy(l.pUids[i], Id(items[i]).c_str(), 16);
            l.pusTypes[i] = LOW_OBJ_DOCUMENT;
        }
        MDVAddItems(l, nullptr);
        // Every item is given a window, reported and counted down once, matching the count passed
        // to MDVAddItems.
        for (char c : items) {
            w.push_back(Member());
            MDVSetVisability(w.back());
            MDVUpdateItem(Item(Id(c), w.back(), MDV_STATUS_OK));
            MDVDecrementCnt();
        }
        Settle(lines);
        return w;
    }
    std::vector<std::string> Lines()
    {
        // The zeroed buffer reads as no lines when the query fills in nothing.
        char buf[4096] = {};
        ULONG n = 0;
        WinDrvQueryLines(cnr_, buf, sizeof buf, &n);
        // The first line is the details view's column titles.
        std::vector<std::string> out;
        const char *titles = std::strchr(buf, '\n');
        // For "T\nA\nB\n" the scan starts behind T's newline and yields A and B; a last line
        // without a newline is kept too. Without any newline it starts at the terminator and
        // yields nothing.
        for (const char *p = titles ? titles + 1 : buf + std::strlen(buf); *p;) {
            const char *e = std::strchr(p, '\n');
            out.emplace_back(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
            p = e ? e + 1 : p + std::strlen(p);
        }
        return out;
    }
    void Settle(size_t lines)
    {
        // Waits up to 200 rounds of 10 ms, about two seconds, and does not fail by itself: the
        // test must still check the count. The further 100 ms let messages that follow the line
        // change arrive.
        for (int i = 0; i < 200 && Lines().size() != lines; ++i)
            Pump(10);
        Pump(100);
    }
    bool Shown(HWND low) { return WinIsWindowVisible(WinQueryWindow(low, QW_PARENT)) != 0; }
    // Whether a box with this id was shown since the last ask, waiting up to ms for it.
    bool BoxShown(ULONG id, int ms = 10000)
    {
        // Ids read are gathered in seen_, so a box noticed while waiting for another is still
        // found by a later ask. With ms at 0 it still looks once.
        for (int waited = 0; waited <= ms; waited += 10) {
            WDRVBOX boxes[16];
            ULONG n = 0;
            if (WinDrvQueryBoxes(boxes, 16, &n) == NO_ERROR)
                for (ULONG i = 0; i < n; ++i)
                    seen_.push_back(boxes[i].idWindow);
            if (std::find(seen_.begin(), seen_.end(), id) != seen_.end()) {
                // A hit forgets every id gathered so far, so a second ask for the same id needs a
                // new box; the test that meets box 4482 twice relies on this.
                seen_.clear();
                return true;
            }
            Pump(10);
        }
        return false;
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HMODULE res_ = 0;
    HWND manager_ = 0, cnr_ = 0;
    std::vector<HWND> frames_;
    std::string log_;
    std::vector<ULONG> seen_;
};

TEST_F(RingWindows, MembersShareOnePlaceAndTheRingButtonsStepThroughThemAndWrap)
{
    const std::vector<HWND> w = Open("ABC", 3);
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_TRUE(WinIsWindowVisible(manager_));
    SWP m{};
    WinQueryWindowPos(manager_, &m);
    EXPECT_EQ(m.cx, 500);
    EXPECT_EQ(m.cy, 300) << "no saved place: the manager's own size";
    EXPECT_TRUE(Shown(w[0]));
    EXPECT_FALSE(Shown(w[1]));
    EXPECT_FALSE(Shown(w[2]));
    struct Step {
        ULONG direction;
        // From window 0 the steps show 1, then 2, then wrap to 0; stepping back from 0 wraps to 2,
        // and the direction 3 leaves 2 showing.
        size_t shown;
    } steps[] = {{MDV_CYCLE_NEXT, 1}, {MDV_CYCLE_NEXT, 2}, {MDV_CYCLE_NEXT, 0}, {MDV_CYCLE_PREVIOUS, 2}, {3, 2}};
    for (const Step &s : steps) {
        MDVCycleWindow(s.direction);
        Pump(100);
        // Checks the hidden windows as well as the shown one, since members share one place and
        // just one may be visible.
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_EQ(Shown(w[i]), i == s.shown) << "direction " << s.direction << " window " << i;
    }
    // Every member the ring showed stands at the one place: with none saved,
    // 10 from the left of the desktop, 20 narrower, four title rows up.
    for (HWND low : w) {
        SWP at{};
        WinQueryWindowPos(WinQueryWindow(low, QW_PARENT), &at);
        EXPECT_EQ(at.x, 10);
        EXPECT_EQ(at.y, 4 * WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
        // On a desktop 1024 wide, for example, the expected width is 1004.
        EXPECT_EQ(at.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - 20);
    }
}

TEST_F(RingWindows, TheManagerListsNamesAndStatesAndAnEmptyNameIsUnknown)
{
    const std::vector<HWND> w = Open("AB", 2);
    // Both changes are made after the windows opened, so the lines must be rewritten in place. A
    // opened first and is the current member; B is merely ready.
    MDVChangeItem(Item(Id('A'), w[0], MDV_STATUS_NAMECHG, "Invoice 17"));
    MDVChangeItem(Item(Id('B'), w[1], MDV_STATUS_NAMECHG, ""));
    Pump(200);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Invoice 17"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Current"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("unknown item"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Ready"), std::string::npos) << lines[1];
}

TEST_F(RingWindows, RemovingTheOnlyMemberAsksFirstAndHidesTheManager)
{
    const std::vector<HWND> w = Open("A", 1);
    // Remove works on the selected line, so the line is clicked before the command is chosen.
    ASSERT_EQ(WinDrvClick(cnr_, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    Pump(50);
    setenv("KQZBOXANSWERS", "4201=NO", 1);
    ASSERT_EQ(WinDrvChooseMenu(manager_, kCmdRemove), NO_ERROR);
    Pump(200);
    // This ask also clears the gathered ids, so the box of the first attempt is not left over.
    EXPECT_TRUE(BoxShown(4201));
    EXPECT_EQ(Lines().size(), 1u) << "No keeps the member";
    setenv("KQZBOXANSWERS", "4201=YES", 1);
    ASSERT_EQ(WinDrvChooseMenu(manager_, kCmdRemove), NO_ERROR);
    Settle(0);
    EXPECT_EQ(Lines().size(), 0u);
    // Exactly one close request proves that the attempt answered No never reached the window.
    EXPECT_EQ(members.asked, (std::vector<HWND>{w[0]}));
    EXPECT_FALSE(WinIsWindowVisible(manager_)) << "the last line gone, the manager hides";
}

TEST_F(RingWindows, DisplayingALineInErrorTellsAndRemovesIt)
{
    MDVSetAddtoRingCondition(1);
    DMUIDLIST l{};
    l.usCount = 2;
    l.pUids = static_cast<UID *>(DA_ALLOC(2 * sizeof(UID)));
    std::memcpy(l.pUids[0], Id('A').c_str(), 16);
    std::memcpy(l.pUids[1], Id('B').c_str(), 16);
    MDVAddItems(l, nullptr);
    Settle(2); // the status of a line comes to the manager straight away
    const HWND a = Member();
    MDVSetVisability(a);
    MDVUpdateItem(Item(Id('A'), a, MDV_STATUS_OK));
    MDVDecrementCnt();
    // B is reported with window 0, so the line is left with an error state and nothing to display.
    MDVUpdateItem(Item(Id('B'), 0, MDV_STATUS_DELETE)); // its window could not open it
    Settle(2);
    ASSERT_NE(Lines()[1].find("Error"), std::string::npos) << Lines()[1];
    // Lines count from 0, so this selects B.
    ASSERT_EQ(WinDrvClick(cnr_, 0, 1, WDRV_CLICK_LINE), NO_ERROR);
    Pump(50);
    ASSERT_EQ(WinDrvChooseMenu(manager_, kCmdDisplay), NO_ERROR);
    Settle(1);
    EXPECT_TRUE(BoxShown(4214));
    ASSERT_EQ(Lines().size(), 1u);
    // The line left must be A's, not the one in error.
    EXPECT_EQ(Lines()[0].find("Error"), std::string::npos);
}

TEST_F(RingWindows, ChangeStatusSwitchesAWindowsNextAndPreviousCommands)
{
    // Run for both kinds because their frames carry different menus, 4 and 3.
    for (USHORT kind : {LOW_OBJ_DOCUMENT, LOW_OBJ_FOLDER}) {
        const HWND low = Member(kind);
        const HWND bar = WinWindowFromID(WinQueryWindow(low, QW_PARENT), FID_MENU);
        auto disabled = [&](USHORT id) {
            // TRUE in the second half of the parameter makes the menu search its submenus too,
            // where the commands may lie.
            return (SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) &
                    MIA_DISABLED) != 0;
        };
        MDVChangeStatus(low, 0, kind);
        EXPECT_TRUE(disabled(15148)) << kind;
        EXPECT_TRUE(disabled(15149)) << kind;
        EXPECT_FALSE(disabled(15150)) << "the ring manager command stays";
        MDVChangeStatus(low, 1, kind);
        EXPECT_FALSE(disabled(15148)) << kind;
        EXPECT_FALSE(disabled(15149)) << kind;
    }
}

TEST_F(RingWindows, ASecondWindowOfAMemberIsKeptOutsideTheRingOrClosed)
{
    const std::vector<HWND> w = Open("A", 1);
    struct Case {
        const char *answer;
        bool stays;
    } cases[] = {{"4482=YES", true}, {"4482=NO", false}};
    for (const Case &c : cases) {
        // Set before the report, because the ring's own thread may show the box at any time after
        // it.
        setenv("KQZBOXANSWERS", c.answer, 1);
        const HWND second = Member();
        const HWND frame = WinQueryWindow(second, QW_PARENT);
        MDVSetAddtoRingCondition(1);
        // The id is that of the member already in the ring, but the window is a new one, which is
        // what brings up the question.
        MDVUpdateItem(Item(Id('A'), second, MDV_STATUS_OK));
        MDVSetAddtoRingCondition(0);
        // The ring's thread asks, as soon as it comes to the report.
        EXPECT_TRUE(BoxShown(4482)) << c.answer;
        // The box is seen before its answer has been carried out, so the frame's state is read a
        // little later.
        Pump(150);
        const HWND bar = WinWindowFromID(frame, FID_MENU);
        MENUITEM mi{};
        // The query gives 0 when the menu has no such item, which tells a removed command from a
        // disabled one.
        const bool hasRing = WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(15148, TRUE), MPFROMP(&mi)) != 0;
        EXPECT_EQ(WinIsWindowVisible(frame) != 0, c.stays) << c.answer;
        if (c.stays) {
            EXPECT_FALSE(hasRing) << "kept outside the ring, without its commands";
        }
        EXPECT_EQ(MDVQueryAddtoRingConditionPost(Item(Id('A'), w[0], MDV_STATUS_QUERY)), 1u)
            << "the member keeps its window";
    }
}

} // namespace
