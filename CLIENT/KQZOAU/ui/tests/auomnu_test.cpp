// The client base's menu and accelerator routines on a frame of the layer,
// its menu bar and accelerator table from a resource module of the test's
// own that stands as the client resource module.
#include "kqzaumnu.h"

#include "uifixture.h"
#include "winimpl.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

#ifndef UI_TEST_RESOURCES
#error "UI_TEST_RESOURCES must name the test resource module"
#endif

namespace {

// One number serves for two resources because WinCreateStdWindow and WinAttachMenu take a single
// id for both the menu and the accelerator table. The ids must match those in the test's resource
// module, as every expected list below is written with them.
constexpr ULONG kBar = 100;      // menu bar and accelerator table of the frame
constexpr ULONG kTemplate = 200; // the template of the optional pull-downs
constexpr USHORT kFile = 110, kOpen = 111, kHelp = 120, kDocument = 210, kSave = 211, kClose = 212, kSend = 220,
                 kMail = 221, kFax = 222, kEmpty = 230;
constexpr ULONG kExtraKeys = 300;

// A snapshot of one menu item, except for sub, which is the live handle of its pull-down and 0 for
// an item without one. Passing sub to Items reads the next level down.
struct Item {
    USHORT id;
    std::string text;
    USHORT style, attr;
    HWND sub;
};

// Walks one level of the menu by position, turns each position into an id and asks for the rest by
// id. Items that share an id, as separators do, therefore get the same text and style here and
// differ only in their place in the list.
std::vector<Item> Items(HWND menu)
{
    std::vector<Item> out;
    auto n = SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT i = 0; i < static_cast<SHORT>(n); ++i) {
        USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
        MENUITEM mi{};
        // FALSE keeps the search on this level, so an item of the same id inside a pull-down
        // cannot answer instead.
        WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&mi));
        char text[64] = {};
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        out.push_back({id, text, mi.afStyle, mi.afAttribute, mi.hwndSubMenu});
    }
    return out;
}

// Keeps the menu's order, so a comparison with an expected list checks the place of an item as
// well as its presence.
std::vector<USHORT> Ids(HWND menu)
{
    std::vector<USHORT> out;
    for (auto &i : Items(menu))
        out.push_back(i.id);
    return out;
}

// Asks for the table's size in bytes with a null buffer first, then copies it. The result is empty
// both for a frame with nothing to copy and for a table with no entries, so callers cannot tell
// these two apart.
std::vector<USHORT> Commands(HWND frame)
{
    HACCEL h = WinQueryAccelTable(0, frame);
    std::vector<unsigned char> buf(WinCopyAccelTable(h, nullptr, 0));
    std::vector<USHORT> out;
    if (buf.empty())
        return out;
    // An ACCELTABLE is a header followed by cAccel entries, so it is read from a byte buffer of
    // the size reported and not from a variable of the declared type.
    auto *t = reinterpret_cast<ACCELTABLE *>(buf.data());
    WinCopyAccelTable(h, t, static_cast<ULONG>(buf.size()));
    for (USHORT i = 0; i < t->cAccel; ++i)
        out.push_back(t->aaccel[i].cmd);
    return out;
}

MRESULT ClientProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(h, msg, mp1, mp2);
}

class Menus : public UiTest {
protected:
    // Set in the constructor because the resource module's name has to be in place before
    // UiTest::SetUp runs.
    Menus() { resourceModule = UI_TEST_RESOURCES; }
    void SetUp() override
    {
        UiTest::SetUp();
        // The class must be registered before MakeFrame, which names it for the client window.
        ASSERT_TRUE(WinRegisterClass(hab, "AuMenuClient", ClientProc, 0, 0));
        frame = MakeFrame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_ACCELTABLE);
        ASSERT_NE(frame, 0u);
        bar = WinWindowFromID(frame, FID_MENU);
        ASSERT_NE(bar, 0u);
    }
    // The flags decide what is taken from the resource id: with FCF_TITLEBAR alone the frame gets
    // neither bar nor keys, although kBar is still passed. The parameter is a copy, so its address
    // can be handed to the call.
    HWND MakeFrame(ULONG flags)
    {
        HWND client;
        return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "AuMenuClient", "Menus", 0, res, kBar, &client);
    }
    HWND frame = 0, bar = 0;
};

TEST_F(Menus, OptionalPullDownGoesInOnceAndOut)
{
    InsertOptMenu(frame, kTemplate, kDocument);
    // The second call finds kDocument already on the bar and must leave it single.
    InsertOptMenu(frame, kTemplate, kDocument);
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kFile, kDocument, kHelp}));
    InsertOptMenu(frame, kTemplate, kEmpty); // a pull-down without items is not copied
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kFile, kDocument, kHelp}));
    RemoveOptMenu(frame, kDocument);
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kFile, kHelp}));
    MnuInsertMenu(frame, kTemplate, kDocument, -1); // before the bar's last item
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kFile, kDocument, kHelp}));
    RemoveOptMenu(frame, kDocument);
    MnuInsertMenu(frame, kTemplate, kDocument, 0);
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kDocument, kFile, kHelp}));
}

TEST_F(Menus, CopiedPullDownKeepsSeparatorsAndANestedPullDownInPlace)
{
    InsertOptMenu(frame, kTemplate, kDocument);
    auto top = Items(bar);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[1].text, "~Document");
    EXPECT_TRUE(top[1].style & MIS_SUBMENU);
    auto doc = Items(top[1].sub);
    ASSERT_EQ(doc.size(), 5u);
    // Separators carry the id -1, which reads as 0xFFFF in an unsigned short.
    const USHORT sep = 0xFFFF;
    struct Want {
        USHORT id;
        const char *text;
        bool separator, submenu, disabled;
    } want[] = {
        {kSave, "~Save", false, false, false},  {sep, "", true, false, false},
        {kSend, "Se~nd", false, true, false},   {sep, "", true, false, false},
        {kClose, "~Close", false, false, true},
    };
    // The size check above keeps i within the five rows of want.
    for (size_t i = 0; i < doc.size(); ++i) {
        EXPECT_EQ(doc[i].id, want[i].id) << i;
        EXPECT_EQ(doc[i].text, want[i].text) << i;
        EXPECT_EQ((doc[i].style & MIS_SEPARATOR) != 0, want[i].separator) << i;
        EXPECT_EQ(doc[i].sub != 0, want[i].submenu) << i;
        EXPECT_EQ((doc[i].attr & MIA_DISABLED) != 0, want[i].disabled) << i;
    }
    EXPECT_EQ(Ids(doc[2].sub), (std::vector<USHORT>{kMail, kFax}));
    // The copy is the bar's own: the template is gone, the copy stays.
    DisableMenuItem(bar, kFax, TRUE);
    // The call names only the bar, yet kFax lies two levels below it, so the routine has to search
    // nested pull-downs. Index 1 is kFax, after kMail.
    EXPECT_EQ(Items(doc[2].sub)[1].attr & MIA_DISABLED, MIA_DISABLED);
    DisableMenuItem(bar, kFax, FALSE);
    EXPECT_EQ(Items(doc[2].sub)[1].attr & MIA_DISABLED, 0);
}

TEST_F(Menus, InsertionWhileAPullDownIsOpenOpensItAgain)
{
    using kqz::win::gui::CallOnGui;
    using kqz::win::gui::WidgetOf;
    // Gives the text of the open pull-down and of its highlighted item, both empty when nothing is
    // open. The widgets belong to the GUI thread, so they are read inside CallOnGui and only plain
    // strings are returned.
    auto openOnBar = [&] {
        QString open, selected;
        CallOnGui([&] {
            auto *b = WidgetOf(frame)->findChild<QMenuBar *>();
            for (QAction *a : b ? b->actions() : QList<QAction *>{})
                if (a->menu() && a->menu()->isVisible()) {
                    open = a->text();
                    selected = a->menu()->activeAction() ? a->menu()->activeAction()->text() : QString();
                }
        });
        return std::make_pair(open.toStdString(), selected.toStdString());
    };
    // The bar's widget may appear some time after the frame is created, and the steps below use it
    // without a null check.
    ASSERT_TRUE(PumpUntil([&] {
        bool shown = false;
        CallOnGui([&] { shown = WidgetOf(frame) && WidgetOf(frame)->findChild<QMenuBar *>(); });
        return shown;
    }));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYSELITEMID, MPVOID, MPVOID)), MIT_NONE);
    // The user opens the first pull-down (the bar's own handling, as a click on it does).
    CallOnGui([&] {
        auto *b = WidgetOf(frame)->findChild<QMenuBar *>();
        b->setActiveAction(b->actions().at(0));
    });
    ASSERT_TRUE(PumpUntil([&] { return !openOnBar().first.empty(); }));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYSELITEMID, MPVOID, MPVOID)), kFile);

    MnuInsertMenu(frame, kTemplate, kDocument, 1);
    EXPECT_EQ(Ids(bar), (std::vector<USHORT>{kFile, kDocument, kHelp}));
    // Polled because the reopening runs through the GUI's event handling. Qt marks the mnemonic
    // with "&" where the resource has "~".
    ASSERT_TRUE(PumpUntil([&] { return openOnBar().second == "&Open"; })) << openOnBar().first;
    EXPECT_EQ(openOnBar().first, "&File");
    (void)kOpen;
}

TEST_F(Menus, SystemMenuItemsByEnableFlag)
{
    HWND sys = WinWindowFromID(frame, FID_SYSMENU);
    SetSysMenuEnableState(frame, SC_CLOSE, FALSE);
    // The second short is TRUE because SC_CLOSE sits in the pull-down of the system menu. The
    // answer holds only the bits of the mask, so it is MIA_DISABLED or 0.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sys, MM_QUERYITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE), MPFROMLONG(MIA_DISABLED))),
              MIA_DISABLED);
    SetSysMenuEnableState(frame, SC_CLOSE, TRUE);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sys, MM_QUERYITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE), MPFROMLONG(MIA_DISABLED))),
              0);
    // A frame without a system menu and a null frame both answer 0.
    HWND bare = MakeFrame(FCF_TITLEBAR);
    EXPECT_EQ(LONGFROMMR(SetSysMenuEnableState(bare, SC_CLOSE, TRUE)), 0u);
    EXPECT_EQ(LONGFROMMR(SetSysMenuEnableState(0, SC_CLOSE, TRUE)), 0u);
}

TEST_F(Menus, AttachedMenuReplacesTheBarAndTheKeys)
{
    InsertOptMenu(frame, kTemplate, kDocument);
    // Emptying the keys and adding a pull-down first makes the reload visible: afterwards the bar
    // is without kDocument and all six commands are back.
    DelAccelTable(frame, 0, 0xFFFF);
    ASSERT_TRUE(Commands(frame).empty());
    HWND fresh = WinAttachMenu(frame, kBar);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), fresh);
    EXPECT_EQ(Ids(fresh), (std::vector<USHORT>{kFile, kHelp}));
    EXPECT_EQ(Commands(frame), (std::vector<USHORT>{105, 150, 199, 250, 99, 200}));
    EXPECT_EQ(WinAttachMenu(frame, 999), 0u); // no such menu or table
}

TEST_F(Menus, AcceleratorTablesThinnedAndMerged)
{
    // This is the table's own order, not a numeric one. 99 and 200 lie just outside the range 100
    // to 199 used below.
    const std::vector<USHORT> all{105, 150, 199, 250, 99, 200};
    ASSERT_EQ(Commands(frame), all);
    struct Case {
        USHORT first, last;
        std::vector<USHORT> kept;
    } cases[] = {
        {300, 400, all},                  // nothing in the range: the same table again
        {100, 199, {250, 99, 200}},       // both ends belong to the range
        {0xFFFF, 0xFFFF, {250, 99, 200}}, // compared unsigned
        {0, 0xFFFF, {}},
    };
    // The rows run in order on one frame, each starting from what the last one left. 100 to 199
    // takes out 105, 150 and 199; 0 to 0xFFFF then takes the rest, which works only unsigned,
    // since as signed numbers it would run from 0 to -1 and match nothing.
    for (const Case &c : cases) {
        EXPECT_TRUE(DelAccelTable(frame, c.first, c.last));
        EXPECT_EQ(Commands(frame), c.kept) << c.first << ".." << c.last;
    }
    EXPECT_TRUE(Logged().empty());

    // Merging into the empty table, then again: keys already there stay twice.
    EXPECT_TRUE(AddAccelTable(frame, kExtraKeys));
    // An emptied table still counts as a table, so merging succeeds here, while a frame that never
    // had one is refused in the next test.
    EXPECT_TRUE(AddAccelTable(frame, kExtraKeys));
    EXPECT_EQ(Commands(frame), (std::vector<USHORT>{305, 306, 305, 306}));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(Menus, AcceleratorFailuresAreLoggedAndLeaveNoTable)
{
    EXPECT_FALSE(AddAccelTable(frame, 999)); // no such resource: the frame keeps its table
    EXPECT_EQ(Commands(frame).size(), 6u);
    HWND bare = MakeFrame(FCF_TITLEBAR);
    EXPECT_FALSE(AddAccelTable(bare, kExtraKeys)); // a frame without a table
    EXPECT_FALSE(DelAccelTable(bare, 1, 2));
    // One entry for each of the three failed calls, in call order: the load first, then the two
    // queries on the bare frame.
    auto log = Logged();
    ASSERT_EQ(log.size(), 3u);
    for (auto &e : log)
        EXPECT_EQ(e.msg, 6511u);
    EXPECT_EQ(log[0].text, "The accelerator table could not be loaded.");
    EXPECT_EQ(log[1].text, "The accelerator table could not be queried.");
}

// A child that counts what it is sent.
std::vector<ULONG> seen;
// Packs receiver and message into one number: window id times 100000 plus the offset from WM_USER.
// FID_CLIENT is 0x8008, or 32776, so offset 2 gives 3277600002, which still fits 32 bits. The
// answer 7 shows that a message arrived, as opposed to the 0 for no child.
MRESULT CountingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg >= WM_USER)
        seen.push_back(WinQueryWindowUShort(h, QWS_ID) * 100000u + (msg - WM_USER));
    return msg >= WM_USER ? MRFROMLONG(7) : WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Menus, MessagesPassedToTheActiveChild)
{
    ASSERT_TRUE(WinRegisterClass(hab, "AuCounting", CountingProc, 0, 0));
    HWND parent = WinCreateWindow(HWND_DESKTOP, "AuCounting", "", 0, 0, 0, 200, 200, 0, HWND_TOP, 1, nullptr, nullptr);
    // The parent's own procedure would answer 7, so 0 shows that the message is not handed to the
    // parent itself.
    EXPECT_EQ(LONGFROMMR(PassMessage(parent, WM_USER + 1, MPVOID, MPVOID)), 0u); // no child
    ULONG flags = FCF_TITLEBAR;
    HWND client1, client2;
    HWND child1 = WinCreateStdWindow(parent, 0, &flags, "AuCounting", "one", 0, 0, 0, &client1);
    HWND child2 = WinCreateStdWindow(parent, 0, &flags, "AuCounting", "two", 0, 0, 0, &client2);
    WinSetWindowULong(client2, QWS_ID, FID_CLIENT);
    // Being on top makes this child the active one.
    WinSetWindowPos(child2, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    // Drops whatever was recorded while the windows were created, so that the list compared below
    // holds this one message alone.
    seen.clear();
    EXPECT_EQ(LONGFROMMR(PassMenuInit(parent, WM_USER + 2, MPVOID, MPVOID)), 7u);
    EXPECT_EQ(seen, (std::vector<ULONG>{FID_CLIENT * 100000u + 2}));
    (void)child1;
    (void)client1;
}

} // namespace
