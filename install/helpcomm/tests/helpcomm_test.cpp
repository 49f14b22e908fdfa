/*
 * The help windows with helpcomm: a help instance of the window layer on the
 * test's thread opens libraries that name the layer's test object first (the
 * end of the chain, which records what reaches it) and helpcomm after it;
 * the windows are driven as a person would, through the window driver.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QTextBrowser>
#include <QGuiApplication>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commobj.h"
#include "driver/target_process.h"
#include "fixture.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "winimpl.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// The window layer's thread reads the environment while the tests change HELP and
// the tutorial setting. Adding a variable can move the environment's array under
// a reader, so both exist before any thread starts and are only ever replaced: an
// empty value is no setting to the help layer.
void SetSetting(const char *name, const char *value)
{
    setenv(name, value, 1);
}
void ClearSetting(const char *name)
{
    setenv(name, "", 1);
}
const bool settingsPresent = setenv("HELP", "", 1) == 0 && setenv("KQZ_HELP_TUTORIAL", "", 1) == 0;

using kqz::win::gui::CallOnGui;
using kqz::win::gui::WidgetOf;

constexpr USHORT kCover = 700, kDetails = 701, kOther = 702, kThreeHundred = 300;
// The help window's menu items: the viewer's Index, and the object's note and tutorial.
constexpr USHORT kItemIndex = 32514, kItemNote = 32527, kItemTutorial = 32575;
constexpr ULONG kButtonInRange = 300, kButtonOutside = 150, kButtonNote = 56, kButtonTutorial = 57;

// The panels every library of these tests has; its objects come first.
const char *const kPanels = "PANEL 700 \"Cover\"\n"
                            "The first page.\n"
                            "INFORM 56 \"Read the note\"\n"
                            "BUTTON 300 \"Three hundred\"\n"
                            "BUTTON 150 \"Outside\"\n"
                            "BUTTON 56 \"Note\"\n"
                            "BUTTON 57 \"Tutorial\"\n"
                            "PANEL 701 \"Details\"\n"
                            "More about it.\n"
                            "PANEL 702 \"Other contents\"\n"
                            "Where to begin.\n"
                            "PANEL 300 \"Three hundred\"\n"
                            "The panel of the button.\n";

// What a subclass of the test, in front of helpcomm's, sees of a page's windows.
std::vector<std::pair<HWND, USHORT>> keysSeen; // window, virtual key or character
std::map<HWND, PFNWP> keyBefore;

MRESULT KeyWatch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP))
        keysSeen.emplace_back(hwnd, (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : SHORT1FROMMP(mp2));
    return keyBefore[hwnd](hwnd, msg, mp1, mp2);
}

class HelpComm : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen && settingsPresent);
        ASSERT_TRUE(objects.Load());
        helpDir = root + "/HELPFILES";
        ASSERT_EQ(mkdir(helpDir.c_str(), 0700), 0);
        SetSetting("HELP", helpDir.c_str());
        ClearSetting("KQZ_HELP_TUTORIAL");
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        app = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Application", WS_VISIBLE, 10, 10, 200, 100, 0, HWND_TOP, 7,
                              nullptr, nullptr);
        ASSERT_NE(app, 0u);
        keysSeen.clear();
        keyBefore.clear();
    }
    void TearDown() override
    {
        if (help)
            WinDestroyHelpInstance(help);
        if (app)
            WinDestroyWindow(app);
        WinDestroyMsgQueue(hmq);
        ClearSetting("HELP");
        ClearSetting("KQZ_HELP_TUTORIAL");
        FreshRoot::TearDown();
    }

    // A help library whose objects are the test object and helpcomm with each of options.
    void Open(const std::vector<std::string> &options)
    {
        std::string lib = "COMMOBJECT kqzwt_commobj OnlineInfoCommObject \"first\"\n";
        for (auto &o : options)
            lib += "COMMOBJECT helpcomm OnlineInfoCommObject \"" + o + "\"\n";
        WriteHost(root + "/DLL/HCTEST.HLP", lib + kPanels);
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.pszHelpWindowTitle = "Help with an object";
        hi.pszHelpLibraryName = "HCTEST.HLP";
        help = WinCreateHelpInstance(hab, &hi);
        ASSERT_NE(help, 0u);
        ASSERT_EQ(hi.ulReturnCode, 0u);
        ASSERT_TRUE(WinAssociateHelpInstance(help, app));
    }
    void Display(USHORT panel)
    {
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
        Pump([] { return false; }, 50);
    }
    HWND Query(USHORT what, HWND page = 0)
    {
        return HWNDFROMMP(WinSendMsg(help, HM_QUERY, MPFROMSHORT(what), MPFROMHWND(page)));
    }
    ULONG PanelOf(HWND page)
    {
        return LONGFROMMP(WinSendMsg(help, HM_QUERY, MPFROMSHORT(HMQW_RES_VIEWPORT), MPFROMHWND(page)));
    }
    // The notifications that reached the end of the chain, with the code given.
    std::vector<ObjEvent> Notes(USHORT code)
    {
        std::vector<ObjEvent> out;
        for (auto &e : objects.Since())
            if (e.what == HM_NOTIFY && e.code == code)
                out.push_back(e);
        return out;
    }
    HWND PageFrame()
    {
        auto opened = Notes(HMNC_OPEN_PAGE);
        return opened.empty() ? 0 : opened.back().a;
    }
    bool Pump(const std::function<bool()> &cond, int ms = 5000)
    {
        QMSG q;
        for (int waited = 0;; waited += 2) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            if (cond())
                return true;
            if (waited >= ms)
                return false;
            usleep(2000);
        }
    }
    void Click(HWND page, ULONG button)
    {
        HWND b = 0;
        ASSERT_EQ(WinDrvControl(page, button, &b), NO_ERROR) << "button " << button;
        ASSERT_EQ(WinDrvClick(b, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Pump([] { return false; }, 100);
    }
    // Closes the help window and its objects, for the next case of a table.
    void CloseHelp()
    {
        WinDestroyHelpInstance(help);
        help = 0;
        objects.Restart();
    }
    void WatchKeys(HWND h) { keyBefore[h] = WinSubclassWindow(h, KeyWatch); }
    // Where a person points at the link with this text in the page's text (its own
    // coordinates, the system's way); a null point when the text has no such link.
    QPoint LinkPoint(HWND page, const char *text)
    {
        QPoint link;
        CallOnGui([&] {
            auto *t = qobject_cast<QTextBrowser *>(WidgetOf(WinWindowFromID(page, FID_CLIENT)));
            if (!t || !t->find(text))
                return;
            QPoint at = t->viewport()->mapTo(t, t->cursorRect(t->textCursor()).center() - QPoint(20, 0));
            link = QPoint(at.x(), t->height() - 1 - at.y());
            t->moveCursor(QTextCursor::Start);
        });
        return link;
    }
    std::string Selected(HWND page)
    {
        std::string sel;
        CallOnGui([&] {
            if (auto *t = qobject_cast<QTextBrowser *>(WidgetOf(WinWindowFromID(page, FID_CLIENT))))
                sel = t->textCursor().selectedText().toStdString();
        });
        return sel;
    }
    // Activates a window as the window system does when a person clicks its title.
    void Activate(HWND frame)
    {
        CallOnGui([&] { WidgetOf(frame)->activateWindow(); });
        Pump([&] { return WinQueryActiveWindow(HWND_DESKTOP) == frame; }, 2000);
    }

    ObjectEvents objects;
    std::string helpDir;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND app = 0, help = 0;
};

// The object's options come from its information or from the file it names; a
// file that is not there leaves the help without the object. A button in the range
// shows its panel; the exit button closes the help window.
TEST_F(HelpComm, OptionsFromTheInformationOrTheFileItNames)
{
    struct Case {
        const char *name, *info, *file;
        bool registered;
        ULONG panelAfterClick;
    } cases[] = {
        {"options in the information", "pbDisplayResLo=200 pbDisplayResHi=300", nullptr, true, kThreeHundred},
        {"options from a file along HELP", "OptionsFile=HCTEST.OPT", "pbDisplayResLo=200 pbDisplayResHi=300\n", true,
         kThreeHundred},
        {"a button outside the range shows nothing", "pbDisplayResLo=200 pbDisplayResHi=299", nullptr, true, kCover},
        {"a missing options file", "OptionsFile=HCNONE.OPT", nullptr, false, kCover},
        {"the exit button closes the help", "ExitButtonRes=300", nullptr, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            WriteHost(helpDir + "/HCTEST.OPT", c.file);
        Open({c.info});
        Display(kCover);
        HWND page = PageFrame();
        ASSERT_NE(page, 0u);
        HWND head = Query(HMQW_OBJCOM_WINDOW);
        char cls[32] = "";
        WinQueryClassName(head, sizeof cls, cls);
        EXPECT_EQ(std::string(cls) == "OICOCLASS", c.registered) << cls;
        Click(page, kButtonInRange);
        EXPECT_TRUE(Pump([&] { return PanelOf(page) == c.panelAfterClick; }, 1000)) << PanelOf(page);
        CloseHelp();
        std::filesystem::remove(helpDir + "/HCTEST.OPT");
    }
}

// A second object for the same help instance is passive: it acts on nothing but
// passes everything on, so a button shows its panel once, by the first object.
TEST_F(HelpComm, ASecondObjectOfTheSameHelpIsPassiveAndPassesOn)
{
    Open({"pbDisplayResLo=200 pbDisplayResHi=300", "pbDisplayResLo=200 pbDisplayResHi=300"});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    Click(page, kButtonInRange);
    ASSERT_TRUE(Pump([&] { return PanelOf(page) == kThreeHundred; }));
    auto selected = Notes(HMNC_CONTROL_SELECTED);
    ASSERT_EQ(selected.size(), 1u) << "passed on by both objects, to the end of the chain";
    EXPECT_EQ(selected[0].extra, kButtonInRange);
    auto swaps = Notes(HMNC_SWAP_PAGE);
    ASSERT_EQ(swaps.size(), 1u) << "the panel was shown by one object only";
    EXPECT_EQ(swaps[0].res, kThreeHundred);

    // Closing the help closes every object; the chain ends with the test object.
    WinDestroyHelpInstance(help);
    help = 0;
    bool closed = false;
    for (auto &e : objects.Since())
        closed |= e.what == WM_CLOSE;
    EXPECT_TRUE(closed);
}

// An alternative contents panel is shown where the contents would open; with
// tocNoAuto the first contents window only disappears.
TEST_F(HelpComm, TheAlternativeContentsPanel)
{
    struct Case {
        const char *name, *options;
        std::vector<ULONG> shownAfterEachOpen;
    } cases[] = {
        {"alttoc", "alttoc=702", {kOther, kOther}},
        {"alttoc with tocNoAuto", "alttoc=702 tocNoAuto", {kCover, kOther}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({c.options});
        Display(kCover);
        HWND page = PageFrame();
        ASSERT_NE(page, 0u);
        for (ULONG want : c.shownAfterEachOpen) {
            WinSendMsg(help, HM_HELP_CONTENTS, MPVOID, MPVOID);
            Pump([] { return false; }, 50);
            EXPECT_EQ(PanelOf(page), want);
            HWND contents = 0;
            EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Contents", 0, 0, &contents), WDRV_NOT_FOUND)
                << "the contents window was closed again";
        }
        CloseHelp();
    }
}

// With a contents position the contents window is placed once, in percent of the
// cover page's client or, with tocDesktop, of the screen as a window of its own.
TEST_F(HelpComm, TheContentsWindowIsPlacedOnce)
{
    struct Case {
        const char *name, *options;
        bool desktop;
    } cases[] = {
        {"in the cover page", "tocx=10 tocy=20 tocw=50 toch=40", false},
        {"on the desktop", "tocx=10 tocy=20 tocw=50 toch=40 tocDesktop", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({c.options});
        Display(kCover);
        WinSendMsg(help, HM_HELP_CONTENTS, MPVOID, MPVOID);
        Pump([] { return false; }, 50);
        ASSERT_FALSE(Notes(HMNC_OPEN_TOC).empty());
        HWND toc = Notes(HMNC_OPEN_TOC).back().a;
        LONG w = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), h = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        if (!c.desktop) {
            RECTL r{};
            WinQueryWindowRect(WinWindowFromID(Query(HMQW_COVERPAGE), FID_CLIENT), &r);
            w = r.xRight - r.xLeft;
            h = r.yTop - r.yBottom;
        }
        EXPECT_EQ(WinQueryWindow(toc, QW_PARENT) == HWND_DESKTOP, c.desktop);
        SWP p{};
        WinQueryWindowPos(toc, &p);
        EXPECT_EQ(p.x, w * 10 / 100);
        EXPECT_EQ(p.y, h * 20 / 100);
        EXPECT_EQ(p.cx, w * 50 / 100);
        EXPECT_EQ(p.cy, h * 40 / 100);
        // The viewer's next placement stands.
        WinSetWindowPos(toc, 0, 1, 2, 30, 40, SWP_MOVE | SWP_SIZE);
        WinQueryWindowPos(toc, &p);
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(p.cx, 30);
        CloseHelp();
    }
}

// In SDI mode pages are windows of their own: one the user sized keeps that size
// when the viewer asks for its old size again; a frame the viewer keeps in place
// (id 201) is never moved, another inner frame is moved with the cover page.
TEST_F(HelpComm, SdiPagesKeepTheUsersSizeAndTheViewersFixedWindowsStay)
{
    Open({"SDI cpx=10 cpy=20 cpw=50 cph=40"});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    EXPECT_EQ(WinQueryWindow(page, QW_PARENT), HWND_DESKTOP) << "a page of its own";
    HWND cover = Query(HMQW_COVERPAGE);
    SWP c{};
    ASSERT_TRUE(WinQueryWindowPos(cover, &c));
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    EXPECT_EQ(c.x, sw * 10 / 100);
    EXPECT_EQ(c.y, sh * 20 / 100);
    EXPECT_EQ(c.cx, sw * 50 / 100);
    EXPECT_EQ(c.cy, sh * 40 / 100);
    EXPECT_FALSE(WinIsWindowVisible(cover)) << "in SDI mode only the pages show";

    // The user sizes the page through the window system, once it shows the viewer's placement.
    ASSERT_TRUE(Pump([&] {
        SWP p{};
        WinQueryWindowPos(page, &p);
        QSize q;
        CallOnGui([&] { q = WidgetOf(page)->size(); });
        return q.width() == p.cx && q.height() == p.cy;
    }));
    CallOnGui([&] { WidgetOf(page)->resize(333, 222); });
    ASSERT_TRUE(Pump([&] {
        SWP p{};
        WinQueryWindowPos(page, &p);
        return p.cx == 333 && p.cy == 222;
    }));
    Display(kDetails); // the viewer asks for the page's old size again
    SWP p{};
    WinQueryWindowPos(page, &p);
    EXPECT_EQ(p.cx, 333);
    EXPECT_EQ(p.cy, 222);

    // Two inner frames of the page's client, found when the page changes.
    HWND client = WinWindowFromID(page, FID_CLIENT);
    HWND fixed = WinCreateWindow(client, WC_FRAME, "", 0, 0, 0, 20, 20, 0, HWND_TOP, 201, nullptr, nullptr);
    HWND inner = WinCreateWindow(client, WC_FRAME, "", 0, 0, 0, 20, 20, 0, HWND_TOP, 5, nullptr, nullptr);
    Display(kOther);
    Pump([] { return false; }, 50);
    for (HWND f : {fixed, inner})
        WinSetWindowPos(f, 0, 10, 10, 40, 30, SWP_MOVE | SWP_SIZE);
    SWP f{}, i{};
    WinQueryWindowPos(fixed, &f);
    WinQueryWindowPos(inner, &i);
    EXPECT_EQ(f.x, 10);
    EXPECT_EQ(f.y, 10);
    EXPECT_EQ(i.x, 10 + c.x);
    EXPECT_EQ(i.y, 10 + c.y);
}

// Keys in a page: a letter typed into the text goes to the page's push buttons;
// Page Down typed on the push buttons goes by way of the frame into the text.
TEST_F(HelpComm, KeysMoveBetweenThePagesParts)
{
    Open({""});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    HWND client = WinWindowFromID(page, FID_CLIENT), controls = WinWindowFromID(page, HMID_PAGECONTROLS);
    WatchKeys(client);
    WatchKeys(controls);
    ASSERT_EQ(WinDrvType(client, "q"), NO_ERROR);
    EXPECT_TRUE(Pump([&] {
        for (auto &[h, k] : keysSeen)
            if (h == controls && k == 'q')
                return true;
        return false;
    })) << "the letter reached the push buttons";
    keysSeen.clear();
    ASSERT_EQ(WinDrvType(controls, "{PageDown}"), NO_ERROR);
    EXPECT_TRUE(Pump([&] {
        for (auto &[h, k] : keysSeen)
            if (h == client && k == VK_PAGEDOWN)
                return true;
        return false;
    })) <<
        [&] {
            std::string seen;
            for (auto &[h, k] : keysSeen)
                seen += (h == client ? " client:" : h == controls ? " controls:" : " other:") + std::to_string(k);
            return "Page Down reached the page's text;" + seen;
        }();
}

// Closing the only page of SDI mode through its window closes the cover page too.
TEST_F(HelpComm, ClosingTheOnlySdiPageClosesTheHelp)
{
    Open({"SDI"});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    ASSERT_NE(Query(HMQW_COVERPAGE), 0u);
    CallOnGui([&] { WidgetOf(page)->close(); }); // its window's close button
    EXPECT_TRUE(Pump([&] { return Query(HMQW_COVERPAGE) == 0; }));
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), 0u) << "the objects are closed with it";
}

// The note window shows its file: it can be copied from, not changed; Save closes it.
TEST_F(HelpComm, TheNoteWindowShowsItsFileReadOnly)
{
    WriteHost(helpDir + "/HCNOTE.TXT", "Remember the key.\n");
    Open({"NoteRes=56 NoteTextFile=\"HCNOTE.TXT\""});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    Click(page, kButtonNote);
    HWND note = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 3000, &note), NO_ERROR);
    HWND text = 0, cut = 0, paste = 0, copy = 0, save = 0;
    ASSERT_EQ(WinDrvControl(note, 4097, &text), NO_ERROR);
    ASSERT_EQ(WinDrvControl(note, 4100, &cut), NO_ERROR);
    ASSERT_EQ(WinDrvControl(note, 4101, &copy), NO_ERROR);
    ASSERT_EQ(WinDrvControl(note, 4102, &paste), NO_ERROR);
    ASSERT_EQ(WinDrvControl(note, 4098, &save), NO_ERROR);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(text, &info), NO_ERROR);
    EXPECT_STREQ(info.szText, "Remember the key.");
    for (HWND off : {cut, paste}) {
        ASSERT_EQ(WinDrvQueryWindow(off, &info), NO_ERROR);
        EXPECT_FALSE(info.fEnabled) << info.szText;
    }
    // Typing changes nothing; a selection copied is on the clipboard.
    ASSERT_EQ(WinDrvType(text, "{Home}xyz{Shift+Delete}"), NO_ERROR);
    Pump([] { return false; }, 100);
    ASSERT_EQ(WinDrvQueryWindow(text, &info), NO_ERROR);
    EXPECT_STREQ(info.szText, "Remember the key.");
    WinSendMsg(text, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(8));
    ASSERT_EQ(WinDrvClick(copy, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    QString clip;
    EXPECT_TRUE(Pump([&] {
        CallOnGui([&] { clip = QGuiApplication::clipboard()->text(); });
        return clip == "Remember";
    })) << clip.toStdString();
    ASSERT_EQ(WinDrvClick(save, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Pump([&] { return !WinIsWindow(0, note); })) << "Save closes the note";

    // A note still open closes with the help, before the viewer lets the module go.
    Click(page, kButtonNote);
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 3000, &note), NO_ERROR);
    WinDestroyHelpInstance(help);
    help = 0;
    EXPECT_FALSE(WinIsWindow(0, note));
    Open({"NoteRes=56 NoteTextFile=\"HCNOTE.TXT\""});
    Display(kCover);
    page = PageFrame();
    ASSERT_NE(page, 0u);

    // The page's link of the note's id opens it too.
    QPoint link = LinkPoint(page, "Read the note");
    ASSERT_FALSE(link.isNull());
    ASSERT_EQ(WinDrvClick(WinWindowFromID(page, FID_CLIENT), link.x(), link.y(), 0), NO_ERROR);
    Pump([] { return false; }, 100);
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 3000, &note), NO_ERROR);
    ASSERT_EQ(WinDrvControl(note, 4099, &save), NO_ERROR); // Cancel
    ASSERT_EQ(WinDrvClick(save, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Pump([&] { return !WinIsWindow(0, note); })) << "Cancel closes the note";

    // Without its file the note does not open.
    std::filesystem::remove(helpDir + "/HCNOTE.TXT");
    Click(page, kButtonNote);
    EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 300, &note), WDRV_NOT_FOUND);
}

// The tutorial starts only when the setting names the program and the animation
// file is along HELP; it runs in the animation file's folder.
TEST_F(HelpComm, TheTutorialStartsOnlyWithItsSettingAndFile)
{
    std::string program = root + "/BIN/hctutor";
    WriteHost(program, "#!/bin/sh\necho started > started.txt\n");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    struct Case {
        const char *name;
        bool setting, animation, started;
    } cases[] = {
        {"no setting", false, true, false},
        {"no animation file", true, false, false},
        {"both", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            SetSetting("KQZ_HELP_TUTORIAL", program.c_str());
        else
            ClearSetting("KQZ_HELP_TUTORIAL");
        if (c.animation)
            WriteHost(helpDir + "/animat.amt", "frames\n");
        else
            std::filesystem::remove(helpDir + "/animat.amt");
        std::filesystem::remove(helpDir + "/started.txt");
        Open({"ZYRTutRes=57"});
        Display(kCover);
        Click(PageFrame(), kButtonTutorial);
        bool started = Pump([&] { return ReadHost(helpDir + "/started.txt") == "started\n"; }, c.started ? 5000 : 500);
        EXPECT_EQ(started, c.started);
        CloseHelp();
    }
}

// An owner found by its title owns the SDI pages; hidden, it keeps them hidden;
// destroyed, it leaves them ownerless.
TEST_F(HelpComm, TheOwnerFoundByItsTitleOwnsThePagesUntilItGoes)
{
    HWND owner = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Quillmere Owner Window", WS_VISIBLE, 30, 30, 200, 100, 0,
                                 HWND_TOP, 9, nullptr, nullptr);
    ASSERT_NE(owner, 0u);
    Open({"SDI OwnerTitle=\"owner window\""});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    ASSERT_TRUE(Pump([&] { return WinQueryWindow(page, QW_OWNER) == owner; }, 8000)) << "found by its title";

    WinShowWindow(owner, FALSE);
    Pump([] { return false; }, 300);
    WinSetWindowPos(page, 0, 5, 5, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    EXPECT_FALSE(WinIsWindowVisible(page)) << "a page of a hidden owner stays hidden";
    WinShowWindow(owner, TRUE);
    EXPECT_TRUE(Pump([&] { return WinIsWindowVisible(page) != FALSE; })) << "shown with its owner";

    WinDestroyWindow(owner);
    EXPECT_TRUE(Pump([&] { return WinQueryWindow(page, QW_OWNER) == 0; })) << "ownerless after the owner went";
}

// The help window's menu bar carries the object's note item (after Index in the
// File pull-down) and, when the tutorial can start, its tutorial item at the end of
// the Help pull-down; a person chooses them there.
TEST_F(HelpComm, TheMenuBarCarriesTheNoteAndTutorialItems)
{
    WriteHost(helpDir + "/HCNOTE.TXT", "Remember the key.\n");
    std::string program = root + "/BIN/hctutor";
    WriteHost(program, "#!/bin/sh\necho started > started.txt\n");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    SetSetting("KQZ_HELP_TUTORIAL", program.c_str());
    const char *const options = "NoteMenuText=\"~Note\" NoteTextFile=\"HCNOTE.TXT\" ZYRTutMenuText=\"~Tutorial\"";
    struct Case {
        const char *name;
        bool animation;
    } cases[] = {{"with the animation file", true}, {"without it there is no tutorial item", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.animation)
            WriteHost(helpDir + "/animat.amt", "frames\n");
        else
            std::filesystem::remove(helpDir + "/animat.amt");
        std::filesystem::remove(helpDir + "/started.txt");
        Open({options});
        Display(kCover);
        HWND cover = Query(HMQW_COVERPAGE);
        ASSERT_NE(cover, 0u);
        HWND bar = WinWindowFromID(cover, FID_MENU);
        MENUITEM index{}, note{};
        ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(kItemIndex, TRUE), MPFROMP(&index)));
        ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(kItemNote, TRUE), MPFROMP(&note)));
        EXPECT_EQ(note.iPosition, index.iPosition + 2) << "after Index and a separator";

        ASSERT_EQ(WinDrvChooseMenu(cover, kItemNote), NO_ERROR);
        Pump([] { return false; }, 100);
        HWND noteWindow = 0;
        ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 3000, &noteWindow), NO_ERROR);
        WDRVINFO info{};
        ASSERT_EQ(WinDrvQueryWindow(WinWindowFromID(noteWindow, 4097), &info), NO_ERROR);
        EXPECT_STREQ(info.szText, "Remember the key.");

        APIRET tutorial = WinDrvChooseMenu(cover, kItemTutorial);
        if (c.animation) {
            EXPECT_EQ(tutorial, NO_ERROR);
            EXPECT_TRUE(Pump([&] { return ReadHost(helpDir + "/started.txt") == "started\n"; }));
        } else {
            EXPECT_EQ(tutorial, WDRV_NOT_FOUND);
        }
        CloseHelp();
    }
}

// In SDI mode a page's context menu is the help window's menu bar as a pop-up: the
// note opens from it, and the close item the object adds closes the help.
TEST_F(HelpComm, SdiPagesPopUpTheHelpWindowsMenu)
{
    WriteHost(helpDir + "/HCNOTE.TXT", "Remember the key.\n");
    Open({"SDI NoteMenuText=\"~Note\" NoteTextFile=\"HCNOTE.TXT\""});
    Display(kCover);
    HWND page = PageFrame();
    ASSERT_NE(page, 0u);
    HWND cover = Query(HMQW_COVERPAGE), client = WinWindowFromID(page, FID_CLIENT);
    HWND bar = WinWindowFromID(cover, FID_MENU);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(WinDrvChooseMenu(bar, kItemNote), WDRV_NOT_FOUND) << "no pop-up before the context menu";

    auto choose = [&](ULONG item) {
        EXPECT_EQ(WinDrvClick(client, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_RIGHT), NO_ERROR);
        APIRET rc = WDRV_NOT_FOUND;
        Pump([&] { return (rc = WinDrvChooseMenu(bar, item)) != WDRV_NOT_FOUND; }, 3000);
        return rc;
    };
    ASSERT_EQ(choose(kItemNote), NO_ERROR);
    Pump([] { return false; }, 100);
    HWND note = 0;
    EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 3000, &note), NO_ERROR);
    ASSERT_EQ(choose(SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(Pump([&] { return Query(HMQW_COVERPAGE) == 0; })) << "the help window closed";
    EXPECT_FALSE(WinIsWindow(0, page));
}

// With HighlightLinks the link under the pointer is highlighted, in the active window
// only; without the option pointing changes nothing.
TEST_F(HelpComm, TheLinkUnderThePointerIsHighlighted)
{
    struct Case {
        const char *name, *options;
        bool helpActive, highlighted;
    } cases[] = {
        {"highlighted", "HighlightLinks", true, true},
        {"not in a window that is not active", "HighlightLinks", false, false},
        {"not without the option", "", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({c.options});
        Display(kCover);
        HWND page = PageFrame();
        ASSERT_NE(page, 0u);
        Activate(c.helpActive ? Query(HMQW_COVERPAGE) : app);
        HWND client = WinWindowFromID(page, FID_CLIENT);
        QPoint link = LinkPoint(page, "Read the note");
        ASSERT_FALSE(link.isNull());
        ASSERT_EQ(WinDrvClick(client, link.x(), link.y(), WDRV_CLICK_MOVE), NO_ERROR);
        bool highlighted = Pump([&] { return Selected(page) == "Read the note"; }, c.highlighted ? 5000 : 1500);
        EXPECT_EQ(highlighted, c.highlighted) << Selected(page);
        if (c.highlighted) { // and it is not followed: no note, the same panel
            EXPECT_EQ(PanelOf(page), kCover);
            HWND note = 0;
            EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 0, &note), WDRV_NOT_FOUND);
        }
        CloseHelp();
    }
}

// SDI pages are in the window list under their titles once activated: the first takes
// over the help window's entry; NoPageTitlesInWindowList keeps them out and the help
// window's entry as it is.
TEST_F(HelpComm, SdiPagesAreInTheWindowList)
{
    struct Case {
        const char *name, *options;
        bool listed;
    } cases[] = {{"listed", "SDI", true}, {"not listed", "SDI NoPageTitlesInWindowList", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({c.options});
        Display(kCover);
        HWND page = PageFrame(), cover = Query(HMQW_COVERPAGE);
        ASSERT_NE(page, 0u);
        Activate(page);
        bool listed = Pump([&] { return WinQuerySwitchHandle(page, 0) != 0; }, c.listed ? 5000 : 1000);
        ASSERT_EQ(listed, c.listed);
        EXPECT_EQ(WinQuerySwitchHandle(cover, 0) != 0, !c.listed) << "the help window's entry, or the page's";
        if (c.listed) {
            HSWITCH coverEntry = WinQuerySwitchHandle(page, 0);
            SWCNTRL sw{};
            ASSERT_EQ(WinQuerySwitchEntry(coverEntry, &sw), 0u);
            EXPECT_STREQ(sw.szSwtitle, "Cover");
            // Another panel in the page: its title is listed at the next activation.
            Display(kDetails);
            Activate(app);
            Activate(page);
            EXPECT_TRUE(Pump([&] {
                return WinQuerySwitchEntry(coverEntry, &sw) == 0 && std::string(sw.szSwtitle) == "Details";
            })) << sw.szSwtitle;
        }
        CloseHelp();
    }
}

// An application window of another process of the root, found by its title, owns the
// SDI pages; closed there by a person, it leaves them ownerless. OwnerInSameProcessOnly
// looks at this process's windows alone.
TEST_F(HelpComm, AnOwnerInAnotherProcessOwnsThePagesUntilItCloses)
{
    struct Case {
        const char *name, *options;
        bool found;
    } cases[] = {
        {"found in the other process", "SDI OwnerTitle=\"driver frame\"", true},
        {"this process only", "SDI OwnerTitle=\"driver frame\" OwnerInSameProcessOnly", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Target other(true);
        ASSERT_TRUE(other.Ready());
        Open({c.options});
        Display(kCover);
        HWND page = PageFrame();
        ASSERT_NE(page, 0u);
        bool owned = Pump([&] { return WinQueryWindow(page, QW_OWNER) == other.frame; }, c.found ? 8000 : 3500);
        ASSERT_EQ(owned, c.found);
        if (c.found) {
            APIRET closed = WinDrvChooseMenu(other.frame, SC_CLOSE); // its close button
            EXPECT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
            EXPECT_EQ(other.Ended(5000), 7) << "the other program ended with its window";
            EXPECT_TRUE(Pump([&] { return WinQueryWindow(page, QW_OWNER) == 0; })) << "ownerless after it went";
            EXPECT_TRUE(WinIsWindow(0, page)) << "the page stays";
        }
        CloseHelp();
    }
}

// The installation's own help library, as the installation puts it into the root's DLL
// folder: its help window has the object, which places it as the library's options say.
TEST_F(HelpComm, TheInstallationsHelpLibraryHasTheObjectWithItsOptions)
{
    constexpr USHORT kInstallPanel = 11160; // the bind step's
    std::string built = std::string(KqzBuildRootDir()) + "/DLL/KQZOINMS.HLP";
    std::string text = ReadHost(built);
    ASSERT_FALSE(text.empty()) << built;
    WriteHost(root + "/DLL/KQZOINMS.HLP", text);
    ASSERT_EQ(chmod((root + "/DLL/KQZOINMS.HLP").c_str(), 0600), 0);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.pszHelpWindowTitle = "Installation help";
    hi.pszHelpLibraryName = "KQZOINMS.HLP";
    help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    ASSERT_EQ(hi.ulReturnCode, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, app));
    Display(kInstallPanel);
    HWND head = Query(HMQW_OBJCOM_WINDOW);
    char cls[32] = "";
    WinQueryClassName(head, sizeof cls, cls);
    EXPECT_STREQ(cls, "OICOCLASS");
    HWND cover = Query(HMQW_COVERPAGE);
    ASSERT_NE(cover, 0u);
    SWP c{};
    ASSERT_TRUE(WinQueryWindowPos(cover, &c));
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    EXPECT_EQ(c.x, sw * 55 / 100);
    EXPECT_EQ(c.y, sh * 10 / 100);
    EXPECT_EQ(c.cx, sw * 40 / 100);
    EXPECT_EQ(c.cy, sh * 60 / 100);
    EXPECT_TRUE(WinIsWindowVisible(cover));
}

// Trace lines reach the debug viewer's queue a line at a time; without a viewer
// every call answers 0.
TEST_F(HelpComm, TraceLinesGoToTheDebugViewer)
{
    HMODULE mod = 0;
    char fail[64];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "helpcomm", &mod), NO_ERROR);
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 0, "DebugPrintf", &fn), NO_ERROR);
    auto debug = reinterpret_cast<int (*)(const char *, ...)>(reinterpret_cast<void *>(fn));
    EXPECT_EQ(debug("no viewer\n"), 0);

    HQUEUE q = 0;
    ASSERT_EQ(DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\PRINTF32"), NO_ERROR);
    struct Line {
        std::string text;
        ULONG marked;
    };
    auto read = [&] {
        std::vector<Line> out;
        REQUESTDATA rd{};
        ULONG cb = 0;
        void *data = nullptr;
        while (DosReadQueueTimed(q, &rd, &cb, &data, 100, nullptr) == NO_ERROR) {
            out.push_back({std::string(static_cast<char *>(data)), rd.ulData});
            EXPECT_EQ(cb, out.back().text.size() + 1);
            DosFreeMem(data);
        }
        return out;
    };
    struct Case {
        const char *name, *text;
        std::vector<std::string> lines;
        bool marked;
    } cases[] = {
        {"a tab to the next fifth column", "a\tb\n", {"a    b"}, false},
        {"a bell marks the line", "\aring\n", {"ring"}, true},
        {"a line is kept until its end", "one ", {}, false},
        {"and sent with its end", "two\f", {"one two"}, false},
        {"carriage return and backspace write over", "abc\rX\bY\n", {"Ybc"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(debug("%s", c.text), static_cast<int>(strlen(c.text)));
        auto got = read();
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.lines[i]);
            EXPECT_EQ(got[i].marked != 0, c.marked);
        }
    }
    // A line that passes 100 characters goes at once; the rest follows with its end.
    EXPECT_EQ(debug("%s\n", std::string(105, 'z').c_str()), 106);
    auto got = read();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, std::string(101, 'z'));
    EXPECT_EQ(got[1].text, std::string(4, 'z'));
    DosCloseQueue(q);
    DosFreeModule(mod);
}

} // namespace
