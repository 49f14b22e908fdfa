/*
 * The Window menu of a test MDI parent made of the window layer's frames:
 * numbered entries for nine children, the more-windows entry from the
 * tenth, none for an eleventh; renumbering when a child leaves; the check
 * mark on the active child (on the more-windows entry beyond the ninth);
 * choosing a child from the menu and from the more-windows dialog, which
 * restores a minimised one; arranging restores maximised children.
 */
#include "kqzomdi.h"

#include "clienttexts.h"
#include "fixture.h"
#include "kqzoar.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The children's entries take the ids after kFirst: 503 is the first child, 511 the ninth and 512
// the more-windows entry. The tests therefore name an entry as kFirst + n.
constexpr USHORT kWindowMenu = 500, kTile = 501, kFirst = 502;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds a parent frame whose client, mdi_, holds the child frames. clients_ keeps the children's
// client windows in the order they were added, so clients_[0] is "Doc 1"; a test that needs the
// frame asks for the client's QW_PARENT.
class MdiFrames : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "TestMdiClient", ClientProc, 0, sizeof(void *)));
        ASSERT_TRUE(WinRegisterClass(hab_, "TestMdiChild", ClientProc, 0, sizeof(void *)));
        ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
        parent_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "TestMdiClient", "Parent", 0, 0, 0, &mdi_);
        ASSERT_NE(parent_, 0u);
        WinSetWindowPos(parent_, 0, 0, 0, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        // A menu bar with a Window submenu whose last fixed item comes before the children's.
        HWND bar = WinCreateWindow(parent_, WC_MENU, "", 0, 0, 0, 0, 0, parent_, HWND_TOP, FID_MENU, nullptr, nullptr);
        // The submenu starts out under HWND_OBJECT and becomes part of the bar only through the
        // MIS_SUBMENU item below, which carries its handle.
        menu_ =
            WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, parent_, HWND_TOP, kWindowMenu, nullptr, nullptr);
        MENUITEM sub{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, kWindowMenu, menu_, 0};
        WinSendMsg(bar, MM_INSERTITEM, MPFROMP(&sub), MPFROMP("~Window"));
        // The order counts: kFirst has to be the last fixed item, at position 1, because Entries
        // reads the children's items from position 2 on.
        for (USHORT id : {kTile, kFirst}) {
            MENUITEM mi{MIT_END, MIS_TEXT, 0, id, 0, 0};
            WinSendMsg(menu_, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(id == kTile ? "~Tile" : "~Cascade"));
        }
        // The module gets the menu's id and not its handle, so the bar and its submenu have to be
        // in place by now.
        ASSERT_TRUE(MDIParentInit(mdi_, kWindowMenu, kFirst, nullptr));
    }
    // Takes things down from the inside out: children, MDI parent, frame, queue. A child that a
    // test took out of the menu is still in clients_ and is destroyed here too.
    void TearDown() override
    {
        for (HWND c : clients_)
            MDIDestroy(c, nullptr);
        MDIParentDestroy(mdi_, nullptr);
        WinDestroyWindow(parent_);
        WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    // Adds a child in the order the module is used here: frame, MDIChildInit, then the menu entry.
    // The checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that
    // returns a value.
    HWND AddChild(const std::string &title)
    {
        ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(mdi_, WS_VISIBLE, &fl, "TestMdiChild", title.c_str(), 0, 0, 0, &client);
        EXPECT_NE(frame, 0u);
        EXPECT_TRUE(MDIChildInit(client, TRUE, nullptr));
        EXPECT_TRUE(MDIAddToWindowMenu(client, 0));
        clients_.push_back(client);
        return client;
    }
    // Gives each child entry as its id offset and its text, so one comparison covers number, order
    // and title: id 503 with the text "~1 Doc 1" becomes "1 ~1 Doc 1".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        const LONG n = LONGFROMMR(WinSendMsg(menu_, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
        for (LONG i = 2; i < n; ++i) {
            const USHORT id = SHORT1FROMMR(WinSendMsg(menu_, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
            char text[128] = {};
            WinSendMsg(menu_, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
            out.push_back(std::to_string(id - kFirst) + " " + text);
        }
        return out;
    }
    // Looks at all ten possible entries and not just the expected one, so a check mark left behind
    // on another child fails the comparison.
    std::vector<int> Checked() const
    {
        std::vector<int> out;
        for (USHORT n = 1; n <= 10; ++n)
            if (SHORT1FROMMR(
                    WinSendMsg(menu_, MM_QUERYITEMATTR, MPFROM2SHORT(kFirst + n, FALSE), MPFROMSHORT(MIA_CHECKED))))
                out.push_back(n);
        return out;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND parent_ = 0, mdi_ = 0, menu_ = 0;
    std::vector<HWND> clients_;
};

// Builds the strings that Entries gives while entry n still belongs to "Doc n". After a removal
// the two numbers differ and the tests spell the entries out.
std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back(std::to_string(i) + " ~" + std::to_string(i) + " Doc " + std::to_string(i));
    return out;
}

TEST_F(MdiFrames, NineNumberedEntriesThenMoreWindows)
{
    for (int i = 1; i <= 9; ++i)
        AddChild("Doc " + std::to_string(i));
    EXPECT_EQ(Entries(), Numbered(1, 9));
    AddChild("Doc 10");
    auto want = Numbered(1, 9);
    want.push_back("10 ~More windows...");
    EXPECT_EQ(Entries(), want);
    AddChild("Doc 11");
    EXPECT_EQ(Entries(), want) << "an eleventh child gets no entry";
}

TEST_F(MdiFrames, RemovingAChildRenumbersTheRest)
{
    for (int i = 1; i <= 5; ++i)
        AddChild("Doc " + std::to_string(i));
    // clients_[2] is "Doc 3". The menu call takes the client window, while the line after it hides
    // the frame around it.
    ASSERT_TRUE(MDIRemFromWindowMenu(clients_[2], 0));
    WinShowWindow(WinQueryWindow(clients_[2], QW_PARENT), FALSE);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1 ~1 Doc 1", "2 ~2 Doc 2", "3 ~3 Doc 4", "4 ~4 Doc 5"}));
}

TEST_F(MdiFrames, WithTenOrMoreNoEntryIsDeleted)
{
    for (int i = 1; i <= 11; ++i)
        AddChild("Doc " + std::to_string(i));
    // Ten of the eleven children remain, so the more-windows entry has to stay. "Doc 2" moves up
    // to number 1 and "Doc 10" to number 9, which leaves "Doc 11" without a number.
    ASSERT_TRUE(MDIRemFromWindowMenu(clients_[0], 0));
    WinShowWindow(WinQueryWindow(clients_[0], QW_PARENT), FALSE);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0], "1 ~1 Doc 2");
    EXPECT_EQ(entries[8], "9 ~9 Doc 10");
    EXPECT_EQ(entries[9], "10 ~More windows...");
}

TEST_F(MdiFrames, TheCheckMarkFollowsTheActiveChild)
{
    for (int i = 1; i <= 11; ++i)
        AddChild("Doc " + std::to_string(i));
    ASSERT_TRUE(MDIActivate(clients_[1], TRUE, 0));
    EXPECT_EQ(Checked(), std::vector<int>{2});
    // The old child is deactivated before the next is activated. Checked must then give 10 alone,
    // so this also shows that the mark on entry 2 has gone.
    ASSERT_TRUE(MDIActivate(clients_[1], FALSE, 0));
    ASSERT_TRUE(MDIActivate(clients_[10], TRUE, 0));
    EXPECT_EQ(Checked(), std::vector<int>{10}) << "beyond the ninth: the more-windows entry";
}

TEST_F(MdiFrames, MoreWindowsRestoresAMinimisedChild)
{
    for (int i = 1; i <= 10; ++i)
        AddChild("Doc " + std::to_string(i));
    HWND first = WinQueryWindow(clients_[0], QW_PARENT); // "Doc 1" sorts first
    WinSetWindowPos(first, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(first, &swp));
    ASSERT_TRUE(swp.fl & SWP_MINIMIZE);
    // The dialog 18030 is answered with OK and no selection of its own, so the test relies on the
    // first child in the list being the preset one.
    setenv("KQZBOXANSWERS", "18030=OK", 1);
    ASSERT_TRUE(MDISelectChildWin(mdi_, kFirst + 10, nullptr));
    // Empties the queue before the position is read, so that a restore which arrives through a
    // posted message counts as well.
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab_, &q);
    ASSERT_TRUE(WinQueryWindowPos(first, &swp));
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    // Cancel chooses nothing and is no failure.
    setenv("KQZBOXANSWERS", "18030=CANCEL", 1);
    EXPECT_TRUE(MDISelectChildWin(mdi_, kFirst + 10, nullptr));
    // A numbered entry picks its child.
    EXPECT_TRUE(MDISelectChildWin(mdi_, kFirst + 3, nullptr));
}

TEST_F(MdiFrames, ArrangingRestoresMaximisedChildren)
{
    for (int i = 1; i <= 4; ++i)
        AddChild("Doc " + std::to_string(i));
    HWND big = WinQueryWindow(clients_[3], QW_PARENT);
    WinSetWindowPos(big, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    ASSERT_TRUE(MDIArrangeWindows(mdi_, MDI_ARRANGE_TILE));
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(big, &swp));
    EXPECT_FALSE(swp.fl & SWP_MAXIMIZE);
    RECTL r{};
    WinQueryWindowRect(mdi_, &r);
    // Four tiles: each about a quarter of the client.
    EXPECT_LE(swp.cx, (r.xRight - r.xLeft) / 2 + 4);
    EXPECT_LE(swp.cy, (r.yTop - r.yBottom) / 2 + 4);
    // A minimised child leaves a row for the icons at the bottom.
    HWND small = WinQueryWindow(clients_[0], QW_PARENT);
    WinSetWindowPos(small, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    ASSERT_TRUE(MDIArrangeWindows(mdi_, MDI_ARRANGE_CASCADE));
    // Starts at the top edge and sinks to the lowest frame of the cascade. The loop begins at 1
    // because clients_[0] is minimised and takes no part in it.
    LONG lowest = r.yTop;
    for (size_t i = 1; i < clients_.size(); ++i) {
        ASSERT_TRUE(WinQueryWindowPos(WinQueryWindow(clients_[i], QW_PARENT), &swp));
        lowest = std::min(lowest, swp.y);
    }
    // Integer arithmetic: 224 / 3 gives 74, so no cascaded frame may start below 73.
    EXPECT_GE(lowest, 32 * 7 / 3 - 1);
}

// What the module loads from KQZOAR, the numbers it logs and the panels of
// its dialog and of the system menu exist.
TEST_F(MdiFrames, EveryIdItUsesExists)
{
    HMODULE res = 0;
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
    for (ULONG id : {1001u, 18050u, 18114u, 18115u, 18116u, 18117u, 18118u, 18119u, 18120u, 18121u, 18122u}) {
        char text[128] = {};
        EXPECT_GT(WinLoadString(hab_, res, id, sizeof text, text), 0) << "string " << id;
    }
    HWND menu = WinLoadMenu(parent_, res, 18000);
    EXPECT_NE(menu, 0u);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, res, 18030, nullptr);
    // This check ends the test on failure, because the lines below use the dialog's handle.
    ASSERT_NE(dlg, 0u);
    EXPECT_NE(WinWindowFromID(dlg, 18031), 0u);
    WinDestroyWindow(dlg);
    for (ULONG m : {6501u, 6511u, 6595u})
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
    const auto panels = kqz::clienttexts::HelpPanels();
    for (ULONG p : {1300u, 18030u, 18031u})
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

} // namespace
