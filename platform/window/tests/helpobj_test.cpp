/*
 * The help viewer and the communication objects its libraries name: a test
 * object (commobj.cpp) records what the viewer tells it while the help
 * window opens pages, lists, links and buttons, and closes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "commobj.h"
#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "winimpl.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using kqz::win::gui::CallOnGui;
using kqz::win::gui::WidgetOf;

// What the application window associated with the help heard.
std::mutex appLock;
std::vector<std::pair<ULONG, ULONG>> appHeard; // message, mp1

MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == HM_INFORM || msg == HM_ERROR || msg == HM_NOTIFY) {
        std::lock_guard lk(appLock);
        appHeard.emplace_back(msg, static_cast<ULONG>(LONGFROMMP(mp1)));
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A subclass of a page's client: the input messages it sees.
std::mutex pageLock;
std::vector<std::pair<ULONG, ULONG>> pageInput; // message, mp1 (WM_CHAR: mp2's character)
PFNWP pageBefore = nullptr;

MRESULT PageClientSubclass(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR || msg == WM_BUTTON1DOWN) {
        std::lock_guard lk(pageLock);
        pageInput.emplace_back(msg, msg == WM_CHAR ? SHORT1FROMMP(mp2) : LONGFROMMP(mp1));
    }
    return pageBefore(hwnd, msg, mp1, mp2);
}

// A notification as an object heard it.
struct Told {
    ULONG obj, code, ctl;
    HWND window;
    ULONG res;
    bool operator==(const Told &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Told &t)
{
    return o << "{obj " << t.obj << " code " << t.code << " ctl " << t.ctl << " window " << t.window << " res " << t.res
             << "}";
}

class HelpObjects : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        ASSERT_TRUE(objects.Load());
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "KqzHelpTestApp", AppProc, 0, 0));
        app = WinCreateWindow(HWND_DESKTOP, "KqzHelpTestApp", "Application", WS_VISIBLE, 10, 10, 200, 100, 0, HWND_TOP,
                              7, nullptr, nullptr);
        ASSERT_NE(app, 0u);
        std::lock_guard lk(appLock);
        appHeard.clear();
    }
    void TearDown() override
    {
        if (help)
            WinDestroyHelpInstance(help);
        if (app)
            WinDestroyWindow(app);
        WinDestroyMsgQueue(hmq);
        FreshRoot::TearDown();
    }

    void Open(const char *library)
    {
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.pszHelpWindowTitle = "Object help";
        hi.pszHelpLibraryName = library;
        help = WinCreateHelpInstance(hab, &hi);
        ASSERT_NE(help, 0u);
        ASSERT_EQ(hi.ulReturnCode, 0u);
        ASSERT_TRUE(WinAssociateHelpInstance(help, app));
    }
    ULONG Display(USHORT panel)
    {
        return LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID)));
    }
    HWND Query(USHORT what, HWND page = 0)
    {
        return HWNDFROMMP(WinSendMsg(help, HM_QUERY, MPFROMSHORT(what), MPFROMHWND(page)));
    }

    // Events of this test from index from on.
    std::vector<ObjEvent> Events(size_t from = 0) { return objects.Since(from); }
    std::vector<ObjEvent> Only(ULONG what, size_t from)
    {
        std::vector<ObjEvent> out;
        for (auto &e : Events(from))
            if (e.what == what)
                out.push_back(e);
        return out;
    }
    std::vector<Told> Notes(size_t from)
    {
        std::vector<Told> out;
        for (auto &e : Only(HM_NOTIFY, from))
            out.push_back({e.obj, e.code, e.extra, e.a, e.res});
        return out;
    }
    bool Pump(const std::function<bool()> &cond)
    {
        QMSG q;
        for (int i = 0; i < 2500; ++i) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            if (cond())
                return true;
            usleep(2000);
        }
        return false;
    }
    std::string PageText(HWND pageClient)
    {
        std::string text;
        CallOnGui([&] {
            if (auto *t = qobject_cast<QTextBrowser *>(WidgetOf(pageClient)))
                text = t->toPlainText().toStdString();
        });
        return text;
    }
    std::vector<std::pair<ULONG, ULONG>> AppHeard()
    {
        std::lock_guard lk(appLock);
        return appHeard;
    }

    ObjectEvents objects;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND app = 0;
    HWND help = 0;
};

TEST_F(HelpObjects, ObjectsAreCalledRegisteredAndToldWhatTheHelpWindowDoes)
{
    Open("KQZWTOBJ.HLP");
    ASSERT_EQ(Display(700), 0u);

    // Each object the library names, in order: called on this thread with a filled record,
    // registered after the one before it.
    auto ev = Events();
    ASSERT_GE(ev.size(), 4u);
    for (ULONG n = 1; n <= 2; ++n) {
        SCOPED_TRACE(testing::Message() << "object " << n);
        const ObjEvent &entry = ev[2 * (n - 1)], &reg = ev[2 * (n - 1) + 1];
        EXPECT_EQ(entry.what, kEvEntry);
        EXPECT_EQ(entry.obj, n);
        EXPECT_EQ(entry.code, sizeof(ACVP));
        EXPECT_EQ(entry.extra, hab);
        EXPECT_EQ(entry.a, help);
        EXPECT_EQ(entry.b, app);
        EXPECT_STREQ(entry.text, n == 1 ? "first" : "second");
        EXPECT_EQ(reg.what, kEvRegistered);
        EXPECT_EQ(reg.extra, hmq);
        EXPECT_EQ(reg.c, help); // the parent answered HMQW_INSTANCE
    }
    HWND obj1 = ev[1].a, obj2 = ev[3].a;
    EXPECT_EQ(ev[1].b, 0u);
    EXPECT_EQ(ev[3].b, obj1); // HM_SET_OBJCOM_WINDOW gave the one registered before
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), obj2);

    // The cover page opens, then the page: the newest object hears first and passes it on.
    HWND cover = Query(HMQW_COVERPAGE);
    ASSERT_NE(cover, 0u);
    auto told = Notes(4);
    ASSERT_EQ(told.size(), 4u);
    HWND page = told[2].window;
    EXPECT_EQ(told, (std::vector<Told>{{2, HMNC_OPEN_COVERPAGE, 0, cover, 0},
                                       {1, HMNC_OPEN_COVERPAGE, 0, cover, 0},
                                       {2, HMNC_OPEN_PAGE, 0, page, 700},
                                       {1, HMNC_OPEN_PAGE, 0, page, 700}}));

    // The help window is made of ordinary windows: a top-level cover page frame, the page
    // frame in its client, with a client of its own and a window for its buttons.
    HWND coverClient = WinWindowFromID(cover, FID_CLIENT);
    EXPECT_EQ(WinQueryWindow(cover, QW_PARENT), HWND_DESKTOP);
    EXPECT_EQ(WinQueryWindow(cover, QW_OWNER), app);
    EXPECT_EQ(WinQueryWindow(page, QW_PARENT), coverClient);
    HWND pageClient = WinWindowFromID(page, FID_CLIENT);
    HWND controls = WinWindowFromID(page, HMID_PAGECONTROLS);
    ASSERT_NE(pageClient, 0u);
    ASSERT_NE(controls, 0u);
    EXPECT_EQ(ULONG(Query(HMQW_RES_VIEWPORT, page)), 700u);
    auto enumerate = [](HWND parent) {
        std::vector<HWND> out;
        HENUM e = WinBeginEnumWindows(parent);
        for (HWND h; (h = WinGetNextWindow(e)) != 0;)
            out.push_back(h);
        WinEndEnumWindows(e);
        return out;
    };
    auto top = enumerate(HWND_DESKTOP);
    EXPECT_NE(std::find(top.begin(), top.end(), cover), top.end());
    EXPECT_EQ(std::find(top.begin(), top.end(), page), top.end());
    EXPECT_EQ(enumerate(coverClient), std::vector<HWND>{page});
    EXPECT_EQ(ULONG(Query(HMQW_RES_VIEWPORT, app)), 0u);
    ASSERT_TRUE(Pump([&] {
        bool shown = false;
        CallOnGui([&] {
            QWidget *w = WidgetOf(cover);
            shown = w && w->isVisible() && w->property("kqzPanel").toInt() == 700;
        });
        return shown && PageText(pageClient).find("The first page.") != std::string::npos;
    }));
    // What the user does to the page's text reaches a procedure that subclasses its client.
    {
        std::lock_guard lk(pageLock);
        pageInput.clear();
    }
    pageBefore = WinSubclassWindow(pageClient, PageClientSubclass);
    ASSERT_NE(pageBefore, nullptr);
    CallOnGui([&] {
        auto *t = qobject_cast<QTextBrowser *>(WidgetOf(pageClient));
        QTest::keyClick(t, Qt::Key_A);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    ASSERT_TRUE(Pump([] {
        std::lock_guard lk(pageLock);
        return pageInput.size() >= 3; // the key down and up, the button
    }));
    {
        std::lock_guard lk(pageLock);
        EXPECT_EQ(pageInput[0], (std::pair<ULONG, ULONG>{WM_CHAR, 'a'}));
        EXPECT_EQ(pageInput[2].first, ULONG(WM_BUTTON1DOWN));
    }

    // Both objects subclassed the cover page frame: the last one sees its messages first.
    size_t mark = Events().size();
    WinSendMsg(cover, WM_USER + 77, MPVOID, MPVOID);
    auto seen = Only(kEvSubclass, mark);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].obj, 1u);
    EXPECT_EQ(seen[1].obj, 2u);

    // Another panel swaps the page; its DDF text is asked of the object for the page's client.
    mark = Events().size();
    ASSERT_EQ(Display(701), 0u);
    auto ddf = Only(HM_QUERY_DDF_DATA, mark);
    ASSERT_EQ(ddf.size(), 1u);
    EXPECT_EQ(ddf[0].obj, 2u);
    EXPECT_EQ(ddf[0].code, 9u);
    EXPECT_EQ(ddf[0].a, pageClient);
    EXPECT_EQ(Notes(mark), (std::vector<Told>{{2, HMNC_SWAP_PAGE, 0, page, 701}, {1, HMNC_SWAP_PAGE, 0, page, 701}}));
    ASSERT_TRUE(Pump([&] { return PageText(pageClient).find("from object 2") != std::string::npos; }));
    EXPECT_NE(PageText(pageClient).find("Tell the application"), std::string::npos);

    // The panel's push button, pressed by the user: control selected, with its id.
    HWND more = WinWindowFromID(controls, 300);
    ASSERT_NE(more, 0u);
    EXPECT_NE(WinWindowFromID(controls, 301), 0u);
    mark = Events().size();
    ASSERT_TRUE(Pump([&] {
        bool ok = false;
        CallOnGui([&] {
            auto *b = qobject_cast<QPushButton *>(WidgetOf(more));
            ok = b && b->isVisible() && b->height() > 0;
        });
        return ok;
    }));
    CallOnGui([&] { QTest::mouseClick(WidgetOf(more), Qt::LeftButton); });
    ASSERT_TRUE(Pump([&] { return Notes(mark).size() >= 2; }));
    EXPECT_EQ(Notes(mark),
              (std::vector<Told>{{2, HMNC_CONTROL_SELECTED, 300, page, 0}, {1, HMNC_CONTROL_SELECTED, 300, page, 0}}));

    // An inform link, picked by the user: the objects and the application hear its id.
    mark = Events().size();
    CallOnGui([&] { emit qobject_cast<QTextBrowser *>(WidgetOf(pageClient))->anchorClicked(QUrl("inform:55")); });
    ASSERT_TRUE(Pump([&] { return Only(HM_INFORM, mark).size() >= 2; }));
    auto inform = Only(HM_INFORM, mark);
    EXPECT_EQ(inform[0].obj, 2u);
    EXPECT_EQ(inform[0].code, 55u);
    EXPECT_EQ(inform[0].a, page);
    EXPECT_EQ(inform[1].obj, 1u);
    EXPECT_EQ(AppHeard(), (std::vector<std::pair<ULONG, ULONG>>{{HM_INFORM, 55}}));

    // The contents and the index are told as opened once, each with its own frame.
    mark = Events().size();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_HELP_CONTENTS, MPVOID, MPVOID)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_HELP_INDEX, MPVOID, MPVOID)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_HELP_INDEX, MPVOID, MPVOID)), 0u);
    auto lists = Notes(mark);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0].code, ULONG(HMNC_OPEN_TOC));
    EXPECT_EQ(lists[2].code, ULONG(HMNC_OPEN_INDEX));
    EXPECT_NE(lists[0].window, page);
    EXPECT_NE(lists[2].window, lists[0].window);
    EXPECT_EQ(WinQueryWindow(lists[2].window, QW_PARENT), coverClient);
    EXPECT_EQ(ULONG(Query(HMQW_RES_VIEWPORT, lists[2].window)), 0u);

    // A panel that is not there: the error reaches the objects and the application.
    mark = Events().size();
    EXPECT_EQ(Display(4711), ULONG(HMERR_PANEL_NOT_FOUND));
    auto errors = Only(HM_ERROR, mark);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, ULONG(HMERR_PANEL_NOT_FOUND));
    EXPECT_EQ(AppHeard().back(), (std::pair<ULONG, ULONG>{HM_ERROR, HMERR_PANEL_NOT_FOUND}));
    // The application hears no notifications: they are the objects'.
    for (auto &[msg, mp1] : AppHeard())
        EXPECT_NE(msg, ULONG(HM_NOTIFY));

    // The user closes the help window: the cover page goes, then the newest object is
    // closed; finding no cover page it closes the one before it, and none is left.
    mark = Events().size();
    WinPostMsg(cover, WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(Pump([&] { return !WinIsWindow(0, obj1) && !WinIsWindow(0, obj2); }));
    auto closes = Only(WM_CLOSE, mark);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].obj, 2u);
    EXPECT_EQ(closes[1].obj, 1u);
    EXPECT_FALSE(WinIsWindow(0, cover));
    EXPECT_FALSE(WinIsWindow(0, page));
    EXPECT_EQ(Query(HMQW_COVERPAGE), 0u);
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), 0u);
}

TEST_F(HelpObjects, ReopenedWindowCallsTheObjectsAgainAndTheChainSkipsOneThatLeaves)
{
    Open("KQZWTOBJ.HLP");
    ASSERT_EQ(Display(700), 0u);
    WinPostMsg(Query(HMQW_COVERPAGE), WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(Pump([&] { return Query(HMQW_OBJCOM_WINDOW) == 0 && Query(HMQW_COVERPAGE) == 0; }));

    // Opened again: the objects are called again and register new windows.
    size_t mark = Events().size();
    ASSERT_EQ(Display(700), 0u);
    auto regs = Only(kEvRegistered, mark);
    ASSERT_EQ(regs.size(), 2u);
    HWND obj1 = regs[0].a, obj2 = regs[1].a;
    EXPECT_EQ(regs[1].b, obj1);
    EXPECT_EQ(Only(kEvEntry, mark).size(), 2u);

    // The first object leaves while the second is registered: the chain update tells the
    // second to skip it, and what the viewer says reaches the second only.
    mark = Events().size();
    WinSendMsg(obj1, WM_CLOSE, MPVOID, MPVOID);
    auto chain = Only(HM_UPDATE_OBJCOM_WINDOW_CHAIN, mark);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].obj, 2u);
    EXPECT_EQ(chain[0].a, obj1);
    EXPECT_EQ(chain[0].b, 0u);
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), obj2);
    mark = Events().size();
    ASSERT_EQ(Display(701), 0u);
    auto told = Notes(mark);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].obj, 2u);
    EXPECT_EQ(told[0].code, ULONG(HMNC_SWAP_PAGE));

    // The instance itself takes a chain update for its registered window.
    EXPECT_EQ(WinSendMsg(help, HM_UPDATE_OBJCOM_WINDOW_CHAIN, MPFROMHWND(obj2), MPFROMHWND(obj2)), nullptr);
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), obj2);

    // Destroying the help instance closes the help window and its object.
    mark = Events().size();
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    help = 0;
    auto closes = Only(WM_CLOSE, mark);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].obj, 2u);
    EXPECT_FALSE(WinIsWindow(0, obj2));
}

TEST_F(HelpObjects, HelpWindowAndObjectsGoWithTheApplicationWindow)
{
    Open("KQZWTOBJ.HLP");
    ASSERT_EQ(Display(700), 0u);
    HWND cover = Query(HMQW_COVERPAGE);
    HWND obj2 = Query(HMQW_OBJCOM_WINDOW);
    ASSERT_NE(obj2, 0u);
    // The help window and the object windows are owned by the application window.
    WinDestroyWindow(app);
    app = 0;
    EXPECT_FALSE(WinIsWindow(0, cover));
    EXPECT_FALSE(WinIsWindow(0, obj2));
    ASSERT_TRUE(Pump([&] { return Query(HMQW_COVERPAGE) == 0; }));
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), 0u);
    // Asked for again, the help opens a new window and calls the objects again.
    size_t mark = Events().size();
    ASSERT_EQ(Display(700), 0u);
    EXPECT_EQ(Only(kEvRegistered, mark).size(), 2u);
    EXPECT_NE(Query(HMQW_COVERPAGE), 0u);
}

TEST_F(HelpObjects, HelpShowsWithoutTheObjectsItCannotHave)
{
    // A module that is not there, an entry point the module lacks, an object that refuses:
    // the panel shows all the same and no object is registered.
    Open("KQZWTNOB.HLP");
    ASSERT_EQ(Display(700), 0u);
    auto ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].what, kEvEntry);
    EXPECT_EQ(ev[0].obj, 3u);
    EXPECT_STREQ(ev[0].text, "fail");
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), 0u);
    HWND cover = Query(HMQW_COVERPAGE);
    ASSERT_NE(cover, 0u);
    EXPECT_TRUE(Pump([&] {
        bool shown = false;
        CallOnGui([&] {
            QWidget *w = WidgetOf(cover);
            shown = w && w->isVisible() && w->property("kqzPanel").toInt() == 700;
        });
        return shown;
    }));
}

TEST_F(HelpObjects, DamagedLibrariesAreRefusedWhole)
{
    struct Case {
        const char *text;
        ULONG rc;
    } cases[] = {
        {"COMMOBJECT mod Entry \"info\"\nPANEL 1 \"a\"\nINFORM 2 \"link\"\nBUTTON 3 \"b\"\nDDF 4\n", 0},
        {"PANEL 1 \"a\"\nCOMMOBJECT mod Entry \"info\"\n", 0}, // in a panel it is text
        {"COMMOBJECT mod\nPANEL 1 \"a\"\n", HMERR_OPEN_LIB_FILE},
        {"COMMOBJECT mod Entry info\nPANEL 1 \"a\"\n", HMERR_OPEN_LIB_FILE},
        {"PANEL 1 \"a\"\nINFORM x \"link\"\n", HMERR_OPEN_LIB_FILE},
        {"PANEL 1 \"a\"\nINFORM 2 link\n", HMERR_OPEN_LIB_FILE},
        {"PANEL 1 \"a\"\nBUTTON 70000 \"b\"\n", HMERR_OPEN_LIB_FILE},
        {"PANEL 1 \"a\"\nDDF x\n", HMERR_OPEN_LIB_FILE},
        {"PANEL x \"a\"\n", HMERR_OPEN_LIB_FILE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        {
            std::ofstream out(root + "/DLL/KQZWTCASE.HLP", std::ios::trunc);
            out << c.text;
        }
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.pszHelpLibraryName = "KQZWTCASE.HLP";
        HWND h = WinCreateHelpInstance(hab, &hi);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(hi.ulReturnCode, c.rc);
        WinDestroyHelpInstance(h);
    }
}

// The cover page's own close button closes the help window, objects and all, and
// leaves the application's message loop running.
TEST_F(HelpObjects, TheCoverPagesCloseButtonClosesTheHelpOnly)
{
    Open("KQZWTOBJ.HLP");
    ASSERT_EQ(Display(700), 0u);
    HWND cover = Query(HMQW_COVERPAGE);
    ASSERT_NE(cover, 0u);
    CallOnGui([&] { WidgetOf(cover)->close(); });
    bool quit = false;
    QMSG q;
    for (int i = 0; i < 500 && Query(HMQW_COVERPAGE); ++i) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg == WM_QUIT)
                quit = true;
            else
                WinDispatchMsg(hab, &q);
        usleep(2000);
    }
    EXPECT_EQ(Query(HMQW_COVERPAGE), 0u);
    EXPECT_EQ(Query(HMQW_OBJCOM_WINDOW), 0u);
    for (int i = 0; i < 50; ++i, usleep(2000))
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            quit |= q.msg == WM_QUIT;
    EXPECT_FALSE(quit) << "the application was told to end";
}

} // namespace
