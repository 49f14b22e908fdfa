/*
 * The window services, driven by messages and by synthesised input:
 * accelerator tables, busy frames and frame formatting, dialog codes, help
 * instances, the file dialog, printing, the clipboard, owner-drawn and
 * multiple-selection list boxes, the switch list, pointers, and the focus,
 * activation and position notifications.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "winimpl.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using kqz::win::gui::CallOnGui;
using kqz::win::gui::RunOnGui;
using kqz::win::gui::WidgetOf;

struct Got {
    HWND hwnd;
    ULONG msg;
    uintptr_t mp1, mp2;
};
std::mutex gotLock;
std::vector<Got> got;

void Record(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    std::lock_guard lk(gotLock);
    got.push_back({h, msg, reinterpret_cast<uintptr_t>(mp1), reinterpret_cast<uintptr_t>(mp2)});
}

std::vector<Got> Messages(ULONG msg, HWND h = 0)
{
    std::lock_guard lk(gotLock);
    std::vector<Got> out;
    for (auto &g : got)
        if (g.msg == msg && (!h || g.hwnd == h))
            out.push_back(g);
    return out;
}

void Forget()
{
    std::lock_guard lk(gotLock);
    got.clear();
}

// A client that notes every message it gets.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Record(hwnd, msg, mp1, mp2);
    if (msg == WM_HELP)
        return nullptr; // noted, not passed on: the frame's help is tested on its own
    if (msg == HM_QUERY_KEYS_HELP)
        return MRFROMSHORT(10542);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A frame subclass that notes what the frame gets and refuses the mouse while busy.
std::atomic<bool> busy{false};
std::mutex oldLock;
std::map<HWND, PFNWP> oldProcs;
MRESULT BusyFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Record(hwnd, msg, mp1, mp2);
    if (msg == WM_HITTEST && busy)
        return MRFROMLONG(HT_DISCARD);
    PFNWP old;
    {
        std::lock_guard lk(oldLock);
        old = oldProcs[hwnd];
    }
    return old(hwnd, msg, mp1, mp2);
}

void Note(HWND frame)
{
    std::lock_guard lk(oldLock);
    oldProcs[frame] = WinSubclassWindow(frame, BusyFrameProc);
}

// Key messages other than those of the modifier keys themselves.
size_t PlainKeys(HWND h)
{
    size_t n = 0;
    for (auto &m : Messages(WM_CHAR, h)) {
        USHORT vk = SHORT2FROMMP(reinterpret_cast<MPARAM>(m.mp2));
        n += vk != VK_SHIFT && vk != VK_CTRL && vk != VK_ALT;
    }
    return n;
}

// Serves this thread's queue until cond holds (at most 5 s).
bool Pump(const std::function<bool()> &cond)
{
    HAB hab = WinInitialize(0);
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

// Serves the queue for a while: what should not come has had its chance.
void PumpFor(int ms)
{
    HAB hab = WinInitialize(0);
    QMSG q;
    for (int i = 0; i < ms / 2; ++i) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        usleep(2000);
    }
}

// The widget of h once the GUI thread has made it, used on the GUI thread.
bool OnWidget(HWND h, const std::function<void(QWidget *)> &fn)
{
    return Pump([&] {
        bool done = false;
        CallOnGui([&] {
            if (QWidget *w = WidgetOf(h); w && w->isVisible()) {
                fn(w);
                done = true;
            }
        });
        return done;
    });
}

class Services : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "kqzwt_svc", &hmod), NO_ERROR);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "SvcClient", RecordingProc, 0, 0));
        Forget();
        busy = false;
    }
    void TearDown() override
    {
        WinDestroyMsgQueue(hmq);
        DosFreeModule(hmod);
        FreshRoot::TearDown();
    }
    // A visible standard frame with menu and accelerators 15 and a recording client.
    HWND Frame(HWND *client, ULONG extra = 0)
    {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_ACCELTABLE | extra;
        HWND f = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "SvcClient", "Monitor", 0, hmod, 15, client);
        EXPECT_NE(f, 0u);
        return f;
    }
    HMODULE hmod = 0;
    HAB hab = 0;
    HMQ hmq = 0;
};

std::vector<ACCEL> Entries(HACCEL h)
{
    ULONG size = WinCopyAccelTable(h, nullptr, 0);
    std::vector<uint8_t> buf(size);
    auto *t = reinterpret_cast<ACCELTABLE *>(buf.data());
    if (!size || WinCopyAccelTable(h, t, size) != size)
        return {};
    return std::vector<ACCEL>(t->aaccel, t->aaccel + t->cAccel);
}

TEST_F(Services, AcceleratorTablesCopyMergeAndThin)
{
    HACCEL a = WinLoadAccelTable(hab, hmod, 15);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(WinLoadAccelTable(hab, hmod, 99), 0u);
    auto e = Entries(a);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(WinCopyAccelTable(a, nullptr, 0), 4u + 5 * 6); // count, code page, three words each
    EXPECT_EQ(e[0].fs, AF_CHAR | AF_CONTROL);
    EXPECT_EQ(e[0].key, 'E');
    EXPECT_EQ(e[0].cmd, 2015);
    EXPECT_EQ(e[2].fs, AF_VIRTUALKEY);
    EXPECT_EQ(e[2].key, VK_F1 + 4);
    EXPECT_EQ(e[4].fs, AF_VIRTUALKEY | AF_ALT | AF_SYSCOMMAND);

    // Merging appends without comparing keys; thinning keeps the others in order.
    HACCEL b = WinLoadAccelTable(hab, hmod, 5);
    auto more = Entries(b);
    std::vector<uint8_t> buf(4 + 6 * (e.size() + more.size()));
    auto *t = reinterpret_cast<ACCELTABLE *>(buf.data());
    t->cAccel = static_cast<USHORT>(e.size() + more.size());
    t->codepage = 850;
    std::copy(e.begin(), e.end(), t->aaccel);
    std::copy(more.begin(), more.end(), t->aaccel + e.size());
    HACCEL merged = WinCreateAccelTable(hab, t);
    auto m = Entries(merged);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[6].cmd, 10002);
    EXPECT_EQ(m[2].key, m[6].key); // F5 twice: both stay

    // A short buffer takes the entries that fit.
    std::vector<uint8_t> small(4 + 6 * 2);
    EXPECT_EQ(WinCopyAccelTable(merged, reinterpret_cast<ACCELTABLE *>(small.data()), small.size()), small.size());
    EXPECT_EQ(reinterpret_cast<ACCELTABLE *>(small.data())->cAccel, 2);
    EXPECT_EQ(reinterpret_cast<ACCELTABLE *>(small.data())->codepage, 850);

    // Set on a frame, queried, replaced; a destroyed table leaves the frame without one.
    HWND client;
    HWND frame = Frame(&client);
    HACCEL own = WinQueryAccelTable(hab, frame);
    EXPECT_NE(own, 0u);
    EXPECT_EQ(Entries(own).size(), 5u);
    EXPECT_TRUE(WinSetAccelTable(hab, merged, frame));
    EXPECT_EQ(WinQueryAccelTable(hab, frame), merged);
    EXPECT_TRUE(WinDestroyAccelTable(merged));
    EXPECT_EQ(WinQueryAccelTable(hab, frame), 0u);
    EXPECT_FALSE(WinSetAccelTable(hab, merged, frame));
    EXPECT_FALSE(WinDestroyAccelTable(merged));
    EXPECT_TRUE(WinSetAccelTable(hab, b, frame));
    WinDestroyWindow(frame);
    EXPECT_EQ(WinQueryAccelTable(hab, frame), 0u);
    EXPECT_FALSE(WinSetAccelTable(hab, a, frame));
    EXPECT_TRUE(WinDestroyAccelTable(a));
}

TEST_F(Services, AcceleratorKeysBecomeCommandsOfTheFrame)
{
    HWND client;
    HWND frame = Frame(&client);
    Note(frame);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        ULONG msg; // 0: the key reaches the client as WM_CHAR
        USHORT cmd;
        HWND *to;
    };
    const Case cases[] = {
        {Qt::Key_E, Qt::ControlModifier, WM_COMMAND, 2015, &client},
        {Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, WM_COMMAND, 2015, &client},
        {Qt::Key_F5, Qt::NoModifier, WM_COMMAND, 309, &client},
        {Qt::Key_F4, Qt::AltModifier, WM_SYSCOMMAND, SC_TASKMANAGER, &frame},
        {Qt::Key_X, Qt::ControlModifier, 0, 0, &client}, // no entry
        {Qt::Key_F5, Qt::ShiftModifier, 0, 0, &client},  // the entry wants F5 alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key | c.mods)));
        Forget();
        ASSERT_TRUE(OnWidget(client, [&](QWidget *w) { QTest::keyPress(w, c.key, c.mods); }));
        ULONG expect = c.msg ? c.msg : WM_CHAR;
        ASSERT_TRUE(Pump([&] { return c.msg ? !Messages(expect, *c.to).empty() : PlainKeys(client) > 0; }));
        if (c.msg) {
            auto m = Messages(c.msg, *c.to).front();
            EXPECT_EQ(SHORT1FROMMP(reinterpret_cast<MPARAM>(m.mp1)), c.cmd);
            EXPECT_EQ(SHORT1FROMMP(reinterpret_cast<MPARAM>(m.mp2)), CMDSRC_ACCELERATOR);
            EXPECT_EQ(PlainKeys(client), 0u); // the key went no further
        }
    }
    // A dialog whose template asks for an accelerator table gets the one with its id.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, frame, nullptr, hmod, 400, nullptr);
    Note(dlg);
    WinShowWindow(dlg, TRUE);
    Forget();
    ASSERT_TRUE(
        OnWidget(WinWindowFromID(dlg, 401), [](QWidget *w) { QTest::keyPress(w, Qt::Key_S, Qt::ControlModifier); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_COMMAND, dlg).empty(); }));
    EXPECT_EQ(Messages(WM_COMMAND, dlg).front().mp1, 402u);
    WinDestroyWindow(dlg);

    // Ctrl+D names a disabled item of the menu bar: no command, and the key is used up.
    Forget();
    ASSERT_TRUE(OnWidget(client, [&](QWidget *w) { QTest::keyPress(w, Qt::Key_D, Qt::ControlModifier); }));
    PumpFor(150);
    EXPECT_TRUE(Messages(WM_COMMAND).empty());
    EXPECT_EQ(PlainKeys(client), 0u);
    WinDestroyWindow(frame);
}

// A frame inside the main window's client (a child window) with a table of
// its own takes its keys first; a key its table lacks goes on to the main
// window's, and a child frame without a table of its own leaves them all to it.
TEST_F(Services, AChildFrameWithItsOwnTableTakesItsKeysFirst)
{
    HWND client;
    HWND frame = Frame(&client);
    Note(frame);
    HWND childClient = 0, plainClient = 0;
    ULONG flags = FCF_TITLEBAR;
    HWND child = WinCreateStdWindow(client, WS_VISIBLE, &flags, "SvcClient", "Child", 0, hmod, 15, &childClient);
    ASSERT_NE(child, 0u);
    HWND plain = WinCreateStdWindow(client, WS_VISIBLE, &flags, "SvcClient", "Plain", 0, hmod, 15, &plainClient);
    ASSERT_NE(plain, 0u);
    ASSERT_TRUE(WinSetAccelTable(hab, WinLoadAccelTable(hab, hmod, 5), child));
    struct Case {
        HWND *in;
        Qt::Key key;
        HWND *to;
        USHORT cmd;
    };
    const Case cases[] = {
        {&childClient, Qt::Key_S, &childClient, 10001}, // the child's own table
        {&childClient, Qt::Key_E, &client, 2015},       // not in it: the main window's
        {&plainClient, Qt::Key_E, &client, 2015},       // no table of its own
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key | Qt::ControlModifier)));
        Forget();
        ASSERT_TRUE(OnWidget(*c.in, [&](QWidget *w) { QTest::keyPress(w, c.key, Qt::ControlModifier); }));
        ASSERT_TRUE(Pump([&] { return !Messages(WM_COMMAND, *c.to).empty(); }));
        EXPECT_EQ(SHORT1FROMMP(reinterpret_cast<MPARAM>(Messages(WM_COMMAND, *c.to).front().mp1)), c.cmd);
    }
    WinDestroyWindow(frame);
}

TEST_F(Services, BusyFrameSwallowsClicksOnItsClient)
{
    HWND client;
    HWND frame = Frame(&client);
    Note(frame);
    auto click = [&](bool delivered) {
        Forget();
        ASSERT_TRUE(OnWidget(client, [](QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 5)); }));
        ASSERT_TRUE(Pump([] { return Messages(WM_HITTEST).size() >= 2; })); // press and release
        if (delivered)
            ASSERT_TRUE(Pump([&] { return !Messages(WM_BUTTON1UP, client).empty(); }));
        else
            PumpFor(150);
    };
    click(true);
    ASSERT_EQ(Messages(WM_BUTTON1DOWN, client).size(), 1u);
    EXPECT_EQ(Messages(WM_BUTTON1UP, client).size(), 1u);
    // The hit test names the point in the frame's coordinates, y upwards from the foot.
    SWP f, c;
    WinQueryWindowPos(frame, &f);
    WinQueryWindowPos(client, &c);
    auto hit = Messages(WM_HITTEST, frame).front();
    EXPECT_EQ(SHORT1FROMMP(reinterpret_cast<MPARAM>(hit.mp1)), 10);
    EXPECT_EQ(SHORT2FROMMP(reinterpret_cast<MPARAM>(hit.mp1)), c.cy - 1 - 5);

    busy = true;
    click(false);
    EXPECT_TRUE(Messages(WM_BUTTON1DOWN, client).empty());
    EXPECT_TRUE(Messages(WM_BUTTON1UP, client).empty());

    busy = false;
    click(true);
    EXPECT_EQ(Messages(WM_BUTTON1DOWN, client).size(), 1u);
    WinDestroyWindow(frame);
}

// Two buttons of the frame's own in the title-bar row, placed by frame formatting.
std::atomic<bool> ringShown{false};
HWND ring[2];
PFNWP ringOld = nullptr;
MRESULT RingFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_QUERYFRAMECTLCOUNT)
        return MRFROMLONG(LONGFROMMR(ringOld(hwnd, msg, mp1, mp2)) + (ringShown ? 2 : 0));
    if (msg == WM_FORMATFRAME && ringShown) {
        LONG n = static_cast<LONG>(LONGFROMMR(ringOld(hwnd, msg, mp1, mp2)));
        auto *s = static_cast<SWP *>(PVOIDFROMMP(mp1));
        HWND title = WinWindowFromID(hwnd, FID_TITLEBAR);
        LONG side = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        for (LONG i = 0; i < n; ++i)
            if (s[i].hwnd == title) {
                s[i].cx -= 2 * side;
                s[n] = SWP{SWP_MOVE | SWP_SIZE | SWP_SHOW, s[i].cy, side, s[i].y, s[i].x + s[i].cx, 0, ring[0]};
                s[n + 1] =
                    SWP{SWP_MOVE | SWP_SIZE | SWP_SHOW, s[i].cy, side, s[i].y, s[i].x + s[i].cx + side, 0, ring[1]};
                return MRFROMLONG(n + 2);
            }
        return MRFROMLONG(n);
    }
    return ringOld(hwnd, msg, mp1, mp2);
}

TEST_F(Services, FrameFormattingFitsExtraControlsIntoTheTitleRow)
{
    HWND client;
    HWND frame = Frame(&client);
    SWP f, c;
    WinQueryWindowPos(frame, &f);
    WinQueryWindowPos(client, &c);
    LONG full = c.cy;
    EXPECT_EQ(full, f.cy - kqz::win::kMenuBarHeight);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID)), 2u); // menu bar, client

    for (auto &r : ring)
        r = WinCreateWindow(frame, "SvcClient", "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, 22002, nullptr, nullptr);
    ringOld = WinSubclassWindow(frame, RingFrameProc);
    ringShown = true;
    EXPECT_TRUE(WinSendMsg(frame, WM_UPDATEFRAME, MPVOID, MPVOID));
    LONG side = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    HWND title = WinWindowFromID(frame, FID_TITLEBAR);
    ASSERT_NE(title, 0u);
    SWP t, r0, r1;
    WinQueryWindowPos(title, &t);
    WinQueryWindowPos(ring[0], &r0);
    WinQueryWindowPos(ring[1], &r1);
    WinQueryWindowPos(client, &c);
    EXPECT_EQ(c.cy, full - side);
    EXPECT_EQ(t.y, c.cy);
    EXPECT_EQ(t.cx, f.cx - 2 * side);
    EXPECT_TRUE(WinIsWindowVisible(title));
    EXPECT_EQ(r0.x, f.cx - 2 * side);
    EXPECT_EQ(r1.x, f.cx - side);
    EXPECT_EQ(r0.y, t.y);
    EXPECT_EQ(r0.cy, side);
    EXPECT_EQ(r1.cx, side);

    // Taking the buttons away gives the row back to the client.
    ringShown = false;
    WinSendMsg(frame, WM_UPDATEFRAME, MPVOID, MPVOID);
    WinQueryWindowPos(client, &c);
    EXPECT_EQ(c.cy, full);
    EXPECT_FALSE(WinIsWindowVisible(title));
    WinDestroyWindow(frame);
}

// A frame subclass that keeps its frame between 300 x 200 and 600 x 400, noting what it was asked.
PFNWP clampOld;
std::mutex askedLock;
std::vector<SWP> asked;
MRESULT ClampFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Record(hwnd, msg, mp1, mp2);
    if (msg == WM_ADJUSTWINDOWPOS) {
        auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
        {
            std::lock_guard lk(askedLock);
            asked.push_back(*swp);
        }
        if (swp->fl & SWP_SIZE) {
            swp->cx = std::clamp<LONG>(swp->cx, 300, 600);
            swp->cy = std::clamp<LONG>(swp->cy, 200, 400);
        }
    }
    return clampOld(hwnd, msg, mp1, mp2);
}

std::vector<SWP> Asked()
{
    std::lock_guard lk(askedLock);
    return std::exchange(asked, {});
}

// Where each of these messages came first among what h heard, -1 for never.
std::vector<int> Order(HWND h, std::initializer_list<ULONG> msgs)
{
    std::lock_guard lk(gotLock);
    std::vector<int> at;
    for (ULONG m : msgs) {
        auto it = std::find_if(got.begin(), got.end(), [&](const Got &g) { return g.hwnd == h && g.msg == m; });
        at.push_back(it == got.end() ? -1 : static_cast<int>(it - got.begin()));
    }
    return at;
}

TEST_F(Services, SubclassedFrameAdjustsPlacementsByCallAndByTheUser)
{
    HWND client;
    HWND frame = Frame(&client);
    clampOld = WinSubclassWindow(frame, ClampFrameProc);
    auto widgetSize = [&](LONG cx, LONG cy) {
        return Pump([&] {
            bool ok = false;
            CallOnGui([&] {
                QWidget *w = WidgetOf(frame);
                ok = w && w->width() == cx && w->height() == cy;
            });
            return ok;
        });
    };

    // By call: the frame is asked first, then sized as it answered, then told.
    struct Case {
        LONG cx, cy;
        ULONG fl;
        LONG wantCx, wantCy;
    } cases[] = {
        {900, 100, SWP_SIZE, 600, 200},
        {100, 900, SWP_SIZE | SWP_MOVE, 300, 400},
        {450, 250, SWP_SIZE, 450, 250}, // within the bounds: as asked
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.cx);
        Forget();
        Asked();
        ASSERT_TRUE(WinSetWindowPos(frame, 0, 40, 50, c.cx, c.cy, c.fl));
        auto a = Asked();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].fl, c.fl);
        EXPECT_EQ(a[0].cx, c.cx);
        EXPECT_EQ(a[0].hwnd, frame);
        SWP f, k;
        WinQueryWindowPos(frame, &f);
        EXPECT_EQ(f.cx, c.wantCx);
        EXPECT_EQ(f.cy, c.wantCy);
        auto at = Order(frame, {WM_ADJUSTWINDOWPOS, WM_SIZE, WM_WINDOWPOSCHANGED});
        EXPECT_GE(at[0], 0);
        EXPECT_GT(at[1], at[0]);
        EXPECT_GT(at[2], at[1]);
        auto size = Messages(WM_SIZE, frame);
        ASSERT_EQ(size.size(), 1u);
        EXPECT_EQ(size[0].mp2, reinterpret_cast<uintptr_t>(MPFROM2SHORT(c.wantCx, c.wantCy)));
        WinQueryWindowPos(client, &k);
        EXPECT_EQ(k.cx, c.wantCx); // laid out in the size the frame kept
        EXPECT_TRUE(widgetSize(c.wantCx, c.wantCy));
    }

    // By the user: the frame is asked with what the user made; the widget goes back to its answer.
    Forget();
    Asked();
    ASSERT_TRUE(OnWidget(frame, [](QWidget *w) { w->resize(900, 120); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_WINDOWPOSCHANGED, frame).empty(); }));
    auto a = Asked();
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a[0].fl & SWP_SIZE);
    EXPECT_EQ(a[0].cx, 900);
    EXPECT_EQ(a[0].cy, 120);
    SWP f;
    WinQueryWindowPos(frame, &f);
    EXPECT_EQ(f.cx, 600);
    EXPECT_EQ(f.cy, 200);
    EXPECT_TRUE(widgetSize(600, 200));
    auto at = Order(frame, {WM_ADJUSTWINDOWPOS, WM_SIZE, WM_WINDOWPOSCHANGED});
    EXPECT_GT(at[1], at[0]);
    EXPECT_GT(at[2], at[1]);

    // The user sizes a widget that does not show the program's latest placement yet: the
    // program's placement stands, on the screen as in the record.
    std::atomic<bool> placed{false};
    Asked();
    kqz::win::gui::RunOnGui([&] {
        for (int i = 0; i < 2500 && !placed; ++i)
            usleep(2000);
        WidgetOf(frame)->resize(900, 120);
    });
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 450, 250, SWP_SIZE));
    placed = true;
    EXPECT_TRUE(widgetSize(450, 250));
    PumpFor(100);
    for (auto &swp : Asked())
        EXPECT_NE(swp.cx, 900); // the frame never heard of the stale size
    WinQueryWindowPos(frame, &f);
    EXPECT_EQ(f.cx, 450);
    EXPECT_EQ(f.cy, 250);
    EXPECT_TRUE(widgetSize(450, 250));
    WinDestroyWindow(frame);
}

// A frame subclass that may refuse to be minimised, noting the state each WM_MINMAXFRAME carries.
PFNWP stateOld;
std::atomic<bool> refuseMinimize{false};
std::mutex statesLock;
std::vector<ULONG> minmaxStates;
MRESULT StateFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Record(hwnd, msg, mp1, mp2);
    auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
    if (msg == WM_ADJUSTWINDOWPOS && refuseMinimize)
        swp->fl &= ~SWP_MINIMIZE;
    if (msg == WM_MINMAXFRAME) {
        std::lock_guard lk(statesLock);
        minmaxStates.push_back(swp->fl);
    }
    return stateOld(hwnd, msg, mp1, mp2);
}

std::vector<ULONG> MinMaxStates()
{
    std::lock_guard lk(statesLock);
    return std::exchange(minmaxStates, {});
}

TEST_F(Services, ProgramMinimisesMaximisesAndRestoresAFrame)
{
    HWND client;
    HWND frame = Frame(&client);
    stateOld = WinSubclassWindow(frame, StateFrameProc);
    refuseMinimize = false;
    ASSERT_TRUE(OnWidget(frame, [](QWidget *) {}));
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 30, 40, 320, 240, SWP_MOVE | SWP_SIZE));
    auto restore = [&] {
        return std::vector<LONG>{static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_XRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_YRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CXRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CYRESTORE))};
    };
    const std::vector<LONG> normal{30, 40, 320, 240};
    auto shows = [&](Qt::WindowStates want) {
        return Pump([&] {
            bool ok = false;
            CallOnGui([&] { ok = WidgetOf(frame)->windowState() == want; });
            return ok;
        });
    };
    struct Case {
        ULONG fl;
        bool refuse;
        ULONG state; // what WinQueryWindowPos then tells, and what WM_MINMAXFRAME carried (0: not sent)
        ULONG heard;
        Qt::WindowStates shown;
    } cases[] = {
        {SWP_MINIMIZE, false, SWP_MINIMIZE, SWP_MINIMIZE, Qt::WindowMinimized},
        {SWP_RESTORE, false, 0, SWP_RESTORE, Qt::WindowNoState},
        {SWP_MAXIMIZE, false, SWP_MAXIMIZE, SWP_MAXIMIZE, Qt::WindowMaximized},
        {SWP_MAXIMIZE, false, SWP_MAXIMIZE, 0, Qt::WindowMaximized}, // already: nothing to tell
        {SWP_RESTORE, false, 0, SWP_RESTORE, Qt::WindowNoState},
        {SWP_MINIMIZE, true, 0, 0, Qt::WindowNoState}, // refused by the frame
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.fl);
        refuseMinimize = c.refuse;
        Forget();
        MinMaxStates();
        ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 0, 0, c.fl));
        SWP f;
        WinQueryWindowPos(frame, &f);
        EXPECT_EQ(f.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), c.state);
        auto heard = MinMaxStates();
        EXPECT_EQ(heard, c.heard ? std::vector<ULONG>{c.heard} : std::vector<ULONG>{});
        auto at = Order(frame, {WM_ADJUSTWINDOWPOS, WM_MINMAXFRAME, WM_WINDOWPOSCHANGED});
        EXPECT_GE(at[0], 0);
        if (c.heard) {
            EXPECT_GT(at[1], at[0]);
            EXPECT_GT(at[2], at[1]);
        }
        EXPECT_TRUE(shows(c.shown));
        // The frame's record follows the size the screen gave it (a maximised frame: the screen's).
        EXPECT_TRUE(Pump([&] {
            QSize shown;
            CallOnGui([&] { shown = WidgetOf(frame)->size(); });
            WinQueryWindowPos(frame, &f);
            return f.cx == shown.width() && f.cy == shown.height() &&
                   (c.state != SWP_MAXIMIZE || f.cx > WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) / 2);
        }));
        PumpFor(50);
        EXPECT_TRUE(MinMaxStates().empty()); // the screen's change coming back is not told again
        EXPECT_EQ(restore(), normal);        // kept while minimised or maximised, the position otherwise
    }

    // The user minimises a frame that refuses it: the frame stays as it was, on the screen too.
    refuseMinimize = true;
    ASSERT_TRUE(OnWidget(frame, [](QWidget *w) { w->showMinimized(); }));
    EXPECT_TRUE(shows(Qt::WindowNoState));
    SWP f;
    WinQueryWindowPos(frame, &f);
    EXPECT_EQ(f.fl & SWP_MINIMIZE, 0u);
    EXPECT_TRUE(MinMaxStates().empty());
    WinDestroyWindow(frame);
}

// The system menu's size commands, chosen as a person chooses them, change the frame as its
// buttons do: the frame is asked and told in the same order, may refuse, and Restore is
// offered only while there is something to restore.
TEST_F(Services, SystemMenuMinimisesMaximisesAndRestoresAFrame)
{
    HWND client;
    HWND frame = Frame(&client, FCF_MINBUTTON | FCF_MAXBUTTON);
    stateOld = WinSubclassWindow(frame, StateFrameProc);
    refuseMinimize = false;
    ASSERT_TRUE(OnWidget(frame, [](QWidget *) {}));
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 30, 40, 320, 240, SWP_MOVE | SWP_SIZE));
    const std::vector<LONG> normal{30, 40, 320, 240};
    auto restore = [&] {
        return std::vector<LONG>{static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_XRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_YRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CXRESTORE)),
                                 static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CYRESTORE))};
    };
    auto state = [&] {
        SWP f;
        WinQueryWindowPos(frame, &f);
        return f.fl & (SWP_MINIMIZE | SWP_MAXIMIZE);
    };
    struct Case {
        USHORT cmd;
        bool refuse;
        APIRET rc;
        ULONG heard; // what WM_MINMAXFRAME carried (0: not sent)
        ULONG state;
        Qt::WindowStates shown;
    } cases[] = {
        {SC_RESTORE, false, WDRV_DISABLED, 0, 0, Qt::WindowNoState}, // nothing to restore
        {SC_MINIMIZE, false, NO_ERROR, SWP_MINIMIZE, SWP_MINIMIZE, Qt::WindowMinimized},
        {SC_RESTORE, false, NO_ERROR, SWP_RESTORE, 0, Qt::WindowNoState},
        {SC_MAXIMIZE, false, NO_ERROR, SWP_MAXIMIZE, SWP_MAXIMIZE, Qt::WindowMaximized},
        {SC_MINIMIZE, false, NO_ERROR, SWP_MINIMIZE, SWP_MINIMIZE, Qt::WindowMinimized}, // from maximised
        {SC_RESTORE, false, NO_ERROR, SWP_RESTORE, 0, Qt::WindowNoState},
        {SC_MINIMIZE, true, NO_ERROR, 0, 0, Qt::WindowNoState}, // refused by the frame
        {SC_RESTORE, false, WDRV_DISABLED, 0, 0, Qt::WindowNoState},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cmd << (c.refuse ? " refused" : ""));
        refuseMinimize = c.refuse;
        Forget();
        MinMaxStates();
        ASSERT_EQ(WinDrvChooseMenu(frame, c.cmd), c.rc);
        if (c.rc == NO_ERROR) {
            ASSERT_TRUE(Pump([&] { return !Messages(WM_ADJUSTWINDOWPOS, frame).empty(); }));
            if (c.heard) {
                ASSERT_TRUE(Pump([&] { return !Messages(WM_WINDOWPOSCHANGED, frame).empty(); }));
                auto at = Order(frame, {WM_ADJUSTWINDOWPOS, WM_MINMAXFRAME, WM_WINDOWPOSCHANGED});
                EXPECT_GT(at[1], at[0]);
                EXPECT_GT(at[2], at[1]);
            }
        }
        PumpFor(50);
        EXPECT_EQ(MinMaxStates(), c.heard ? std::vector<ULONG>{c.heard} : std::vector<ULONG>{});
        EXPECT_EQ(state(), c.state);
        EXPECT_TRUE(Pump([&] {
            bool ok = false;
            CallOnGui([&] { ok = WidgetOf(frame)->windowState() == c.shown; });
            return ok;
        }));
        EXPECT_EQ(restore(), normal);
    }
    WinDestroyWindow(frame);
}

TEST_F(Services, DialogCodesDefaultButtonAndDragRefusal)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, 400, nullptr);
    ASSERT_NE(dlg, 0u);
    auto code = [&](ULONG id) { return LONGFROMMR(WinSendDlgItemMsg(dlg, id, WM_QUERYDLGCODE, MPVOID, MPVOID)); };
    EXPECT_EQ(code(401), ULONG(DLGC_ENTRYFIELD));
    EXPECT_EQ(code(402), ULONG(DLGC_BUTTON | DLGC_PUSHBUTTON | DLGC_DEFAULT));
    EXPECT_EQ(code(403), ULONG(DLGC_BUTTON | DLGC_PUSHBUTTON));
    EXPECT_EQ(code(404), ULONG(DLGC_BUTTON | DLGC_CHECKBOX));

    // Moving the default as a dialog does: the old one gives it up, the new one takes it.
    EXPECT_TRUE(WinSendDlgItemMsg(dlg, 402, BM_SETDEFAULT, MPFROMSHORT(FALSE), MPVOID));
    EXPECT_TRUE(WinSendDlgItemMsg(dlg, 403, BM_SETDEFAULT, MPFROMSHORT(TRUE), MPVOID));
    EXPECT_EQ(code(402), ULONG(DLGC_BUTTON | DLGC_PUSHBUTTON));
    EXPECT_EQ(code(403), ULONG(DLGC_BUTTON | DLGC_PUSHBUTTON | DLGC_DEFAULT));
    EXPECT_FALSE(WinSendDlgItemMsg(dlg, 404, BM_SETDEFAULT, MPFROMSHORT(TRUE), MPVOID)); // not a push button
    WinShowWindow(dlg, TRUE);
    bool isDefault = false;
    ASSERT_TRUE(Pump([&] {
        CallOnGui([&] {
            auto *b = qobject_cast<QPushButton *>(WidgetOf(WinWindowFromID(dlg, 403)));
            auto *old = qobject_cast<QPushButton *>(WidgetOf(WinWindowFromID(dlg, 402)));
            isDefault = b && old && b->isDefault() && !old->isDefault();
        });
        return isDefault;
    }));

    // A text static made an icon static shows the system pointer it is given.
    HWND icon = WinWindowFromID(dlg, 406);
    WinSetWindowULong(icon, QWL_STYLE, WinQueryWindowULong(icon, QWL_STYLE) | SS_ICON);
    HPOINTER question = WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONQUESTION, FALSE);
    EXPECT_TRUE(WinSendMsg(icon, SM_SETHANDLE, MPFROMLONG(question), MPVOID));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(icon, SM_QUERYHANDLE, MPVOID, MPVOID)), question);
    EXPECT_FALSE(WinSendMsg(icon, SM_SETHANDLE, MPFROMLONG(0x4711), MPVOID)); // no such pointer
    EXPECT_EQ(code(406), ULONG(DLGC_STATIC));
    bool pictured = false;
    ASSERT_TRUE(Pump([&] {
        CallOnGui([&] {
            auto *l = qobject_cast<QLabel *>(WidgetOf(icon));
            pictured = l && !l->pixmap().isNull();
        });
        return pictured;
    }));

    // Nothing is ever dropped on a window.
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, 405, DM_DRAGOVER, MPVOID, MPVOID)), ULONG(DOR_NEVERDROP));
    WinDestroyWindow(dlg);
}

TEST_F(Services, FocusActivationAndPositionNotifications)
{
    HWND client;
    HWND frame = Frame(&client);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, frame, nullptr, hmod, 400, nullptr);
    ASSERT_NE(dlg, 0u);
    Note(frame);
    Note(dlg); // notes what the dialog hears
    WinShowWindow(dlg, TRUE);
    HWND entry = WinWindowFromID(dlg, 401), cancel = WinWindowFromID(dlg, 403);

    // Focus set by a call: the change is told first, then the focus; the dialog hears of it.
    Forget();
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, cancel));
    auto fc = Messages(WM_FOCUSCHANGE, dlg);
    ASSERT_FALSE(fc.empty());
    EXPECT_EQ(SHORT2FROMMP(reinterpret_cast<MPARAM>(fc.back().mp2)), TRUE);
    EXPECT_EQ(HWNDFROMMP(reinterpret_cast<MPARAM>(fc.back().mp1)), entry); // the window that had it

    // Focus given by the user: the record follows and the dialog hears of it.
    Forget();
    ASSERT_TRUE(OnWidget(entry, [](QWidget *w) {
        w->window()->activateWindow();
        w->setFocus(Qt::MouseFocusReason);
    }));
    ASSERT_TRUE(Pump([&] { return WinQueryFocus(HWND_DESKTOP) == entry && !Messages(WM_FOCUSCHANGE, dlg).empty(); }));

    // A move by call: WM_MOVE, then the new and old positions.
    Forget();
    SWP before;
    WinQueryWindowPos(frame, &before);
    ASSERT_TRUE(WinSetWindowPos(frame, 0, before.x + 7, before.y + 3, 0, 0, SWP_MOVE));
    EXPECT_EQ(Messages(WM_MOVE, frame).size(), 1u);
    ASSERT_EQ(Messages(WM_WINDOWPOSCHANGED, frame).size(), 1u);

    // A move by the user updates the record and tells the frame.
    Forget();
    ASSERT_TRUE(OnWidget(frame, [](QWidget *w) { w->move(w->x() + 20, w->y() + 10); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_MOVE, frame).empty(); }));
    SWP after;
    WinQueryWindowPos(frame, &after);
    EXPECT_EQ(after.x, before.x + 7 + 20);
    EXPECT_EQ(after.y, before.y + 3 - 10);

    // Activation reaches the frame and, through it, the client.
    Forget();
    ASSERT_TRUE(OnWidget(frame, [](QWidget *w) { w->activateWindow(); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_ACTIVATE, client).empty(); }));
    EXPECT_EQ(Messages(WM_ACTIVATE, client).back().mp1, 1u);

    // Minimising the dialog: it is asked first, then told; restoring tells it again.
    Forget();
    ASSERT_TRUE(OnWidget(dlg, [](QWidget *w) { w->showMinimized(); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_WINDOWPOSCHANGED, dlg).empty(); }));
    auto adjust = Messages(WM_ADJUSTWINDOWPOS, dlg);
    ASSERT_EQ(adjust.size(), 1u);
    EXPECT_EQ(Messages(WM_MINMAXFRAME, dlg).size(), 1u);
    Forget();
    CallOnGui([&] { WidgetOf(dlg)->showNormal(); });
    ASSERT_TRUE(Pump([&] { return !Messages(WM_WINDOWPOSCHANGED, dlg).empty(); }));
    WinDestroyWindow(dlg);
    WinDestroyWindow(frame);
}

// The pointer moved as a person moves it: the window under it (the innermost, or the
// top-level one), a point of it in another window's coordinates, and the active window.
TEST_F(Services, ThePointerTheWindowUnderItAndTheActiveWindow)
{
    HWND client;
    HWND frame = Frame(&client);
    HWND button = WinCreateWindow(client, WC_BUTTON, "Here", WS_VISIBLE | BS_PUSHBUTTON, 30, 20, 80, 24, client,
                                  HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(button, 0u);
    ASSERT_TRUE(OnWidget(button, [](QWidget *) {}));
    ASSERT_EQ(WinDrvClick(button, 10, 5, WDRV_CLICK_MOVE), NO_ERROR);
    POINTL at{};
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, TRUE), button);
    EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, FALSE), frame);
    POINTL inClient = at;
    ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, client, &inClient, 1));
    EXPECT_EQ(WinWindowFromPoint(client, &inClient, FALSE), button) << "the client's child there";
    POINTL inButton = inClient;
    ASSERT_TRUE(WinMapWindowPoints(client, button, &inButton, 1));
    EXPECT_EQ(inButton.x, 10);
    EXPECT_EQ(inButton.y, 5);
    EXPECT_EQ(inClient.x - inButton.x, 30) << "the button's place in the client";
    EXPECT_EQ(inClient.y - inButton.y, 20);
    POINTL back = inButton;
    ASSERT_TRUE(WinMapWindowPoints(button, HWND_DESKTOP, &back, 1));
    EXPECT_EQ(back.x, at.x);
    EXPECT_EQ(back.y, at.y);
    POINTL off{-5, -5};
    EXPECT_EQ(WinWindowFromPoint(button, &off, TRUE), 0u) << "outside the window";

    HWND other = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Other", WS_VISIBLE, 400, 300, 100, 80, 0, HWND_TOP, 8,
                                 nullptr, nullptr);
    for (HWND f : {frame, other}) {
        ASSERT_TRUE(OnWidget(f, [](QWidget *w) { w->activateWindow(); }));
        EXPECT_TRUE(Pump([&] { return WinQueryActiveWindow(HWND_DESKTOP) == f; }));
    }
    WinDestroyWindow(other);
    WinDestroyWindow(frame);
}

// What the SWP of a minimise carried, noted by a dialog procedure.
std::atomic<ULONG> minmaxFlags{0};
MRESULT MinMaxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_MINMAXFRAME)
        minmaxFlags = static_cast<SWP *>(PVOIDFROMMP(mp1))->fl;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Services, MinMaxFrameCarriesTheNewState)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MinMaxDlgProc, hmod, 400, nullptr);
    WinShowWindow(dlg, TRUE);
    ASSERT_TRUE(OnWidget(dlg, [](QWidget *w) { w->showMinimized(); }));
    ASSERT_TRUE(Pump([] { return minmaxFlags == SWP_MINIMIZE; }));
    CallOnGui([&] { WidgetOf(dlg)->showNormal(); });
    ASSERT_TRUE(Pump([] { return minmaxFlags == SWP_RESTORE; }));
    WinDestroyWindow(dlg);
}

std::string ShownPanel(int *panel)
{
    std::string text;
    *panel = -1;
    CallOnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "kqzHelpWindow" && w->isVisible()) {
                *panel = w->property("kqzPanel").toInt();
                text = w->findChild<QTextBrowser *>()->toPlainText().toStdString();
            }
    });
    return text;
}

TEST_F(Services, HelpInstanceShowsPanelsByIdAndReportsErrors)
{
    HWND client;
    HWND frame = Frame(&client);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(10);
    hi.hmodHelpTableModule = hmod;
    hi.pszHelpWindowTitle = "Monitor help";
    hi.fShowPanelId = CMIC_SHOW_PANEL_ID;
    hi.pszHelpLibraryName = "KQZWTEST.HLP";
    HWND help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    Note(frame);
    EXPECT_EQ(WinQueryHelpInstance(frame), 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(WinQueryHelpInstance(client), help); // the client finds its frame's

    // A panel by id.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(902), MPFROMSHORT(HM_RESOURCEID))), 0u);
    int panel;
    ASSERT_TRUE(Pump([&] { return ShownPanel(&panel).find("Type the name here.") != std::string::npos; }));
    EXPECT_EQ(panel, 902);
    EXPECT_NE(ShownPanel(&panel).find("902: Name field"), std::string::npos); // ids shown, as asked

    // A panel that does not exist: an error to the window, and a nonzero answer.
    Forget();
    ULONG r = LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(4711), MPFROMSHORT(HM_RESOURCEID)));
    EXPECT_EQ(r, ULONG(HMERR_PANEL_NOT_FOUND));
    ASSERT_EQ(Messages(HM_ERROR, frame).size(), 1u);
    EXPECT_EQ(Messages(HM_ERROR, frame).front().mp1, uintptr_t(HMERR_PANEL_NOT_FOUND));

    // Keys help asks the active window for its panel.
    WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(client), MPFROMHWND(client));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_KEYS_HELP, MPVOID, MPVOID)), 0u);
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 10542;
    }));
    WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPVOID, MPVOID);

    // The help key on the client: the help table names the client's panel for this frame.
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, client));
    Forget();
    ASSERT_TRUE(OnWidget(client, [](QWidget *w) { QTest::keyClick(w, Qt::Key_F1); }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_HELP, client).empty(); }));
    WinDefWindowProc(client, WM_HELP, MPVOID, MPVOID); // what the client passes on
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 901;
    }));

    // Help from a message box's Help button names its subject; one the table does not know
    // is offered to the window first, then the frame's extended help shows.
    Forget();
    WinSendMsg(frame, WM_HELP, MPFROMSHORT(4711), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    ASSERT_EQ(Messages(HM_HELPSUBITEM_NOT_FOUND, frame).size(), 1u);
    EXPECT_EQ(SHORT2FROMMP(reinterpret_cast<MPARAM>(Messages(HM_HELPSUBITEM_NOT_FOUND, frame)[0].mp2)), 4711);
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 900;
    }));
    WinSendMsg(help, HM_DISMISS_WINDOW, MPVOID, MPVOID);
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == -1;
    }));

    // Extended help of the frame, and the index.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_EXT_HELP, MPVOID, MPVOID)), 0u);
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 900;
    }));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_HELP_INDEX, MPVOID, MPVOID)), 0u);
    ASSERT_TRUE(Pump([&] { return ShownPanel(&panel).find("Monitor window") != std::string::npos && panel == 0; }));
    // A title picked in the index shows its panel.
    CallOnGui([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "kqzHelpWindow")
                emit w->findChild<QTextBrowser *>()->anchorClicked(QUrl("panel:902"));
    });
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 902;
    }));

    EXPECT_TRUE(WinDestroyHelpInstance(help));
    EXPECT_EQ(WinQueryHelpInstance(frame), 0u);
    EXPECT_FALSE(WinDestroyHelpInstance(help));
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == -1;
    }));
    WinDestroyWindow(frame);
}

TEST_F(Services, HelpInDialogsAndMissingLibraries)
{
    // The help key on a dialog's field shows the field's panel from the dialog's table entry.
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(10);
    hi.hmodHelpTableModule = hmod;
    hi.pszHelpLibraryName = "KQZWTEST.HLP";
    HWND help = WinCreateHelpInstance(hab, &hi);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, 400, nullptr);
    ASSERT_TRUE(WinAssociateHelpInstance(help, dlg));
    WinShowWindow(dlg, TRUE);
    HWND entry = WinWindowFromID(dlg, 401);
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, entry));
    ASSERT_TRUE(OnWidget(entry, [](QWidget *w) { QTest::keyClick(w, Qt::Key_F1); }));
    int panel;
    ASSERT_TRUE(Pump([&] {
        ShownPanel(&panel);
        return panel == 902;
    }));
    WinDestroyHelpInstance(help);
    WinDestroyWindow(dlg);

    // A library named in small letters is the installation's file of that name.
    hi.pszHelpLibraryName = "kqzwtest.hlp other.hlp";
    hi.phtHelpTable = nullptr;
    help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(902), MPFROMSHORT(HM_RESOURCEID))), 0u);
    WinDestroyHelpInstance(help);

    // A library that is not there is reported at creation and at every display.
    hi.pszHelpLibraryName = "NOSUCH.HLP";
    hi.phtHelpTable = nullptr;
    help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(hi.ulReturnCode, ULONG(HMERR_OPEN_LIB_FILE));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(900), MPFROMSHORT(HM_RESOURCEID))),
              ULONG(HMERR_OPEN_LIB_FILE));
    WinDestroyHelpInstance(help);

    // A help table that the module does not hold makes no instance.
    hi.pszHelpLibraryName = "KQZWTEST.HLP";
    hi.phtHelpTable = HELPTABLE_RESOURCE(77);
    EXPECT_EQ(WinCreateHelpInstance(hab, &hi), 0u);
    EXPECT_EQ(hi.ulReturnCode, ULONG(HMERR_HELPTABLE_UNDEFINE));
}

TEST_F(Services, FileDialogRunsModallyForAWorkerThread)
{
    std::string dir = std::string(KqzRootDir()) + "/LOG";
    std::string chosen = dir + "/chosen.cfg";
    std::ofstream(chosen) << "x";
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        FILEDLG fd{};
        fd.cbSize = sizeof fd;
        fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
        fd.pszTitle = "Open";
        snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s/*.cfg", dir.c_str());
        std::atomic<HWND> result{0};
        std::atomic<bool> done{false};
        std::atomic<HMQ> workerQueue{0};
        std::thread worker([&] {
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            workerQueue = q;
            result = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
            done = true;
            WinDestroyMsgQueue(q);
        });
        // The user decides once the dialog shows (again, if the dialog was not ready for it).
        bool finished = Pump([&] {
            CallOnGui([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                        EXPECT_EQ(d->windowTitle(), "Open");
                        if (accept) {
                            // The user types the file's name into the dialog's name field.
                            if (auto *e = d->findChild<QLineEdit *>("fileNameEdit"))
                                e->setText(QString::fromStdString(chosen));
                            static_cast<QDialog *>(d)->accept(); // as the dialog's own button does
                        } else {
                            d->reject();
                        }
                    }
            });
            return done.load();
        });
        if (!finished && workerQueue)
            WinPostQueueMsg(workerQueue, WM_QUIT, MPVOID, MPVOID); // ends the dialog: the thread can be joined
        worker.join();
        ASSERT_TRUE(finished);
        EXPECT_NE(result.load(), 0u);
        if (accept) {
            EXPECT_EQ(fd.lReturn, DID_OK);
            EXPECT_STREQ(fd.szFullFile, chosen.c_str());
        } else {
            EXPECT_EQ(fd.lReturn, DID_CANCEL);
        }
    }
}

// The open modal dialog of that caption as the driver tells it, waited for a while (none: hwnd 0).
WDRVBOX OpenDialogTold(const std::string &caption)
{
    WDRVBOX box{};
    for (int i = 0; i < 400 && !box.hwnd; ++i) {
        WDRVBOX got[8];
        ULONG n = 0;
        if (WinDrvQueryBoxes(got, 8, &n) == NO_ERROR)
            for (ULONG k = 0; k < n; ++k)
                if (got[k].fDialog && got[k].fOpen && caption == got[k].szCaption)
                    box = got[k];
        if (!box.hwnd)
            usleep(5000);
    }
    return box;
}

TEST_F(Services, TheDriverTypesIntoAndAnswersTheFileDialog)
{
    std::string dir = std::string(KqzRootDir()) + "/LOG";
    std::string chosen = dir + "/driven.cfg";
    std::ofstream(chosen) << "x";
    struct Case {
        const char *what;
        std::string keys; // typed into the dialog, or empty
        ULONG answer;     // then the answer, or 0
        LONG want;
    } cases[] = {
        {"typed and Enter", chosen + "{Enter}", 0, DID_OK},
        {"typed and answered OK", chosen, DID_OK, DID_OK},
        {"cancelled", "", DID_CANCEL, DID_CANCEL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FILEDLG fd{};
        fd.cbSize = sizeof fd;
        fd.fl = FDS_OPEN_DIALOG;
        fd.pszTitle = "Driven";
        snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s/*.cfg", dir.c_str());
        std::thread worker([&] {
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
            WinDestroyMsgQueue(q);
        });
        // The dialog is told as an open modal dialog under its title.
        WDRVBOX box = OpenDialogTold("Driven");
        EXPECT_NE(box.hwnd, 0u);
        WDRVINFO info{};
        EXPECT_EQ(WinDrvQueryWindow(box.hwnd, &info), NO_ERROR);
        EXPECT_EQ(std::string(info.szText), dir + "/") << "its folder, no name yet";
        if (!c.keys.empty()) {
            EXPECT_EQ(WinDrvType(box.hwnd, c.keys.c_str()), NO_ERROR);
        }
        // An answer that did not come ends the dialog, so that the worker can be joined.
        if (c.answer || HasFailure()) {
            EXPECT_EQ(WinDrvAnswerBox(box.hwnd, c.answer ? c.answer : DID_CANCEL), NO_ERROR);
        }
        worker.join();
        EXPECT_EQ(fd.lReturn, c.want);
        if (c.want == DID_OK) {
            EXPECT_STREQ(fd.szFullFile, chosen.c_str());
        }
        EXPECT_NE(WinDrvQueryWindow(box.hwnd, &info), NO_ERROR) << "gone with the dialog";
    }
}

// What the file dialog's procedure was given, on which thread.
struct FileProcLog {
    std::mutex m;
    std::vector<std::string> calls;
    std::thread::id thread;
    std::string label;
};
FileProcLog g_fileProc;

MRESULT RecordingFileProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    std::lock_guard lk(g_fileProc.m);
    g_fileProc.thread = std::this_thread::get_id();
    switch (msg) {
    case WM_INITDLG: {
        auto *fd = static_cast<FILEDLG *>(PVOIDFROMMP(mp2));
        g_fileProc.calls.push_back(std::string("init ") + fd->pszTitle);
        WinSetDlgItemText(hwnd, DID_FILENAME_TXT, "Module file:");
        char back[64] = "";
        WinQueryDlgItemText(hwnd, DID_FILENAME_TXT, sizeof back, back);
        g_fileProc.label = back;
        break;
    }
    case WM_HELP:
        g_fileProc.calls.push_back("help " + std::to_string(SHORT1FROMMP(mp1)) +
                                   (SHORT1FROMMP(mp2) == CMDSRC_PUSHBUTTON ? " button" : " key"));
        break;
    case WM_CHAR:
        if (SHORT1FROMMP(mp1) & KC_VIRTUALKEY)
            g_fileProc.calls.push_back("key F" + std::to_string(SHORT2FROMMP(mp2) - VK_F1 + 1));
        break;
    default: break;
    }
    return nullptr;
}

TEST_F(Services, TheFileDialogRunsItsOwnersProcedure)
{
    {
        std::lock_guard lk(g_fileProc.m);
        g_fileProc.calls.clear();
    }
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_HELPBUTTON;
    fd.pszTitle = "Procedure";
    fd.pfnDlgProc = RecordingFileProc;
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s/*.cfg", KqzRootDir());
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
        WinDestroyMsgQueue(q);
    });
    WDRVBOX box = OpenDialogTold("Procedure");
    ASSERT_NE(box.hwnd, 0u);
    auto calls = [] {
        std::lock_guard lk(g_fileProc.m);
        return g_fileProc.calls;
    };
    auto until = [&](size_t n) {
        for (int i = 0; i < 400 && calls().size() < n; ++i)
            usleep(5000);
        return calls();
    };
    ASSERT_EQ(until(1).size(), 1u);
    // The label shows what the procedure set, as a person sees it.
    QString shown;
    CallOnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                if (auto *label = d->findChild<QLabel *>("fileNameLabel"))
                    shown = label->text();
    });
    EXPECT_EQ(shown, "Module file:");
    // The Help button, then F1 and F2 pressed on the dialog.
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, DID_HELP_PB), NO_ERROR);
    until(2);
    CallOnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                QTest::keyClick(d, Qt::Key_F1);
                QTest::keyClick(d, Qt::Key_F2);
            }
    });
    const std::vector<std::string> got = until(4);
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, DID_CANCEL), NO_ERROR);
    worker.join();
    EXPECT_EQ(got, (std::vector<std::string>{"init Procedure", "help 267 button", "help 267 key", "key F2"}));
    std::lock_guard lk(g_fileProc.m);
    EXPECT_EQ(g_fileProc.label, "Module file:") << "the procedure reads back what it set";
    EXPECT_EQ(g_fileProc.thread, workerId) << "the procedure runs on the caller's thread";
    EXPECT_EQ(fd.lReturn, DID_CANCEL) << "help answers nothing";
    EXPECT_FALSE(WinSetDlgItemText(box.hwnd, DID_FILENAME_TXT, "gone")) << "the handle names nothing after the end";
}

TEST_F(Services, HardErrorsAreShownOnlyWhileSwitchedOn)
{
    const char *was = std::getenv("KQZBOXANSWERS");
    const std::string before = was ? was : "";
    setenv("KQZBOXANSWERS", "", 1); // each box answered at once, and told to the driver
    WDRVBOX drained[16];
    ULONG n = 0;
    (void)WinDrvQueryBoxes(drained, 16, &n);
    struct Case {
        const char *what;
        ULONG switched; // the switch before the error
        int err;
        BOOL shown;
    } cases[] = {
        {"off, as at the start", FERR_DISABLEHARDERR, EIO, FALSE},
        {"on: an I/O error", FERR_ENABLEHARDERR, EIO, TRUE},
        {"on: a full file system", FERR_ENABLEHARDERR, ENOSPC, TRUE},
        {"on: a missing file is the caller's", FERR_ENABLEHARDERR, ENOENT, FALSE},
        {"on: a refused right is the caller's", FERR_ENABLEHARDERR, EACCES, FALSE},
        {"off again", FERR_DISABLEHARDERR, EROFS, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WinSetHardErrors(c.switched), NO_ERROR);
        EXPECT_EQ(WinHardError(HWND_DESKTOP, "/media/disk/module.so", c.err), c.shown);
        WDRVBOX got[16];
        n = 0;
        ASSERT_EQ(WinDrvQueryBoxes(got, 16, &n), NO_ERROR);
        ULONG boxes = 0;
        for (ULONG i = 0; i < n; ++i)
            if (got[i].idWindow == WIN_HARDERROR_BOX) {
                ++boxes;
                EXPECT_NE(std::string(got[i].szText).find("/media/disk/module.so: "), std::string::npos)
                    << got[i].szText;
            }
        EXPECT_EQ(boxes, c.shown ? 1u : 0u);
    }
    EXPECT_EQ(WinSetHardErrors(7), ULONG(ERROR_INVALID_PARAMETER));
    if (was)
        setenv("KQZBOXANSWERS", before.c_str(), 1);
    else
        unsetenv("KQZBOXANSWERS");
}

TEST_F(Services, AnUnattendedFileDialogIsCancelledAtOnce)
{
    const char *was = std::getenv("KQZBOXANSWERS");
    const std::string before = was ? was : "";
    setenv("KQZBOXANSWERS", "", 1);
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG;
    fd.pszTitle = "Open";
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "*.cfg");
    HWND result = 0;
    std::thread worker([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        result = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd); // would wait for ever if it were shown
        WinDestroyMsgQueue(q);
    });
    worker.join();
    if (was)
        setenv("KQZBOXANSWERS", before.c_str(), 1);
    else
        unsetenv("KQZBOXANSWERS");
    EXPECT_NE(result, 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_STREQ(fd.szFullFile, "*.cfg") << "no choice";
}

TEST_F(Services, PrintingDrawsPagesIntoAPdfFile)
{
    std::string pdf = std::string(KqzRootDir()) + "/LOG/page.pdf";
    DEVOPENSTRUC dop{};
    dop.pszLogAddress = pdf.c_str();
    dop.pszDriverName = "PDF";
    HDC hdc = DevOpenDC(hab, OD_QUEUED, "*", 2, &dop, 0);
    ASSERT_NE(hdc, 0u);
    LONG caps[2];
    ASSERT_TRUE(DevQueryCaps(hdc, CAPS_HEIGHT, 2, caps));
    EXPECT_GT(caps[0], caps[1]); // a portrait page, in pels
    SIZEL size{0, 0};
    HPS hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIA_ASSOC);
    ASSERT_NE(hps, 0u);
    EXPECT_EQ(DevEscape(hdc, DEVESC_STARTDOC, 5, "Pages", nullptr, nullptr), DEV_OK);
    for (int page = 0; page < 2; ++page) {
        POINTL a{50, 50}, b{250, 150}, at{60, caps[0] - 80};
        GpiSetColor(hps, CLR_BLUE);
        GpiMove(hps, &a);
        EXPECT_EQ(GpiBox(hps, DRO_OUTLINE, &b, 0, 0), 1);
        EXPECT_EQ(GpiCharStringAt(hps, &at, 11, "Page header"), 1);
        if (page == 0) {
            EXPECT_EQ(DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr), DEV_OK);
        }
    }
    EXPECT_EQ(DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr), DEV_OK);
    EXPECT_EQ(DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr), DEVESC_ERROR); // no document
    EXPECT_FALSE(GpiDestroyPS(hps));                                                        // went with the document
    EXPECT_EQ(DevCloseDC(hdc), 0u);
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    ASSERT_GT(bytes.size(), 500u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("/Count 2"), std::string::npos); // two pages

    // A printer that does not exist gives no device context.
    dop.pszLogAddress = "NO_SUCH_PRINTER_QUEUE";
    EXPECT_EQ(DevOpenDC(hab, OD_QUEUED, "*", 2, &dop, 0), 0u);
}

TEST_F(Services, ClipboardTakesTextInAGiveableBlock)
{
    const char text[] = "clip ä text";
    void *block = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&block, nullptr, sizeof text, PAG_COMMIT | PAG_READ | PAG_WRITE | OBJ_GIVEABLE),
              NO_ERROR);
    memcpy(block, text, sizeof text);
    EXPECT_FALSE(WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(block), CF_TEXT, CFI_POINTER)); // not open
    ASSERT_TRUE(WinOpenClipbrd(hab));
    EXPECT_TRUE(WinEmptyClipbrd(hab));
    EXPECT_EQ(WinQueryClipbrdData(hab, CF_TEXT), 0u);
    ASSERT_TRUE(WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(block), CF_TEXT, CFI_POINTER));
    ULONG cb, fl;
    EXPECT_NE(DosQueryMem(block, &cb, &fl), NO_ERROR); // the clipboard freed the block
    auto back = WinQueryClipbrdData(hab, CF_TEXT);
    ASSERT_NE(back, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(back), text);
    ULONG info = 0;
    EXPECT_TRUE(WinQueryClipbrdFmtInfo(hab, CF_TEXT, &info));
    EXPECT_EQ(info, CFI_POINTER);

    // Another thread opens it only once this one has closed it.
    std::atomic<bool> opened{false};
    std::thread other([&] {
        opened = WinOpenClipbrd(0);
        WinCloseClipbrd(0);
    });
    usleep(100 * 1000);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(WinCloseClipbrd(hab));
    other.join();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(WinCloseClipbrd(hab));
}

// The owner of an owner-drawn list: a red line per item, its handle noted,
// and two columns of text written right one first.
std::vector<std::pair<LONG, ULONG>> drawnLines;
MRESULT ListOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Record(hwnd, msg, mp1, mp2);
    if (msg == WM_MEASUREITEM)
        return MRFROMLONG(20 | (300 << 16)); // line height 20, width 300
    if (msg == WM_DRAWITEM) {
        auto *oi = static_cast<OWNERITEM *>(PVOIDFROMMP(mp2));
        drawnLines.emplace_back(oi->idItem, oi->hItem);
        WinFillRect(oi->hps, &oi->rclItem, CLR_RED);
        const std::string right = "right " + std::to_string(oi->hItem), left = "left " + std::to_string(oi->hItem);
        for (const auto &[x, text] :
             {std::pair{LONG(120), right}, std::pair{LONG(4), std::string(" ")}, std::pair{LONG(8), left}}) {
            const POINTL at{x, 4};
            GpiCharStringAt(oi->hps, &at, static_cast<LONG>(text.size()), text.c_str());
        }
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Services, OwnerDrawnListLinesAndDeselectionByTheUser)
{
    ASSERT_TRUE(WinRegisterClass(hab, "SvcListOwner", ListOwnerProc, 0, 0));
    ULONG flags = FCF_TITLEBAR;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "SvcListOwner", "Lists", 0, 0, 1, &client);
    HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | LS_OWNERDRAW, 10, 10, 200, 100, client, HWND_TOP,
                                16701, nullptr, nullptr);
    ASSERT_NE(list, 0u);
    drawnLines.clear();
    for (ULONG i = 0; i < 3; ++i) {
        auto at = SHORT1FROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(" ")));
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(100 + i));
    }
    ASSERT_TRUE(Pump([] { return drawnLines.size() >= 3; }));
    PumpFor(50);
    ASSERT_EQ(drawnLines.size(), 3u); // one drawing for the changes made before it
    for (LONG i = 0; i < 3; ++i) {
        EXPECT_EQ(drawnLines[i].first, i);
        EXPECT_EQ(drawnLines[i].second, ULONG(100 + i));
    }
    EXPECT_EQ(Messages(WM_MEASUREITEM, client).front().mp1, 16701u);
    // The driver reads the lines as their owner wrote them, blanks left out.
    char text[256] = "";
    ULONG count = 0;
    ASSERT_EQ(WinDrvQueryLines(list, text, sizeof text, &count), NO_ERROR);
    EXPECT_STREQ(text, "left 100\tright 100\nleft 101\tright 101\nleft 102\tright 102\n");
    QRgb line = 0;
    int height = 0;
    ASSERT_TRUE(Pump([&] {
        CallOnGui([&] {
            if (auto *l = qobject_cast<QListWidget *>(WidgetOf(list)); l && l->count() == 3) {
                height = l->visualItemRect(l->item(1)).height();
                line = l->grab().toImage().pixel(l->visualItemRect(l->item(1)).center() + l->viewport()->pos());
            }
        });
        return qRed(line) > 200 && qGreen(line) < 60;
    }));
    EXPECT_EQ(height, 20);

    // A multiple-selection list: the user turns one of two lines off; the owner's record follows.
    HWND multi = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | LS_MULTIPLESEL, 220, 10, 100, 100, client,
                                 HWND_TOP, 300, nullptr, nullptr);
    for (const char *t : {"a", "b", "c"})
        WinSendMsg(multi, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    Forget();
    ASSERT_TRUE(Pump([&] {
        bool done = false;
        CallOnGui([&] {
            auto *l = qobject_cast<QListWidget *>(WidgetOf(multi));
            if (l && l->count() == 3 && l->item(2)->isSelected()) {
                l->item(0)->setSelected(false);
                done = true;
            }
        });
        return done;
    }));
    ASSERT_TRUE(Pump([&] { return !Messages(WM_CONTROL, client).empty(); }));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(multi, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 2);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(multi, LM_QUERYSELECTION, MPFROMSHORT(2), MPVOID)), USHORT(LIT_NONE));

    // The owner selects a line and the user turns another on before the widget shows the
    // owner's: the user's change is only that line, and the owner's stays.
    std::promise<void> ownerSelected;
    std::atomic<bool> userClicked{false};
    RunOnGui([&, selected = ownerSelected.get_future().share()] {
        selected.wait();
        if (auto *l = qobject_cast<QListWidget *>(WidgetOf(multi)); l && l->count() == 3)
            l->item(0)->setSelected(true);
        userClicked = true;
    });
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    ownerSelected.set_value();
    ASSERT_TRUE(Pump([&] { return userClicked.load(); }));
    std::vector<LONG> on;
    for (SHORT i = LIT_FIRST; (i = SHORT1FROMMR(WinSendMsg(multi, LM_QUERYSELECTION, MPFROMSHORT(i), MPVOID))) >= 0;)
        on.push_back(i);
    EXPECT_EQ(on, (std::vector<LONG>{0, 1, 2}));
    bool shown = false;
    CallOnGui([&] {
        auto *l = qobject_cast<QListWidget *>(WidgetOf(multi));
        shown =
            l && l->count() == 3 && l->item(0)->isSelected() && l->item(1)->isSelected() && l->item(2)->isSelected();
    });
    EXPECT_TRUE(shown) << "the widget shows the record";
    WinDestroyWindow(frame);
}

// A long owner-drawn list costs its owner the lines in view: a change draws
// those, and a line scrolled into view is drawn when it comes.
TEST_F(Services, OwnerDrawnListsDrawOnlyTheLinesInView)
{
    ASSERT_TRUE(WinRegisterClass(hab, "SvcLongListOwner", ListOwnerProc, 0, 0));
    ULONG flags = FCF_TITLEBAR;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "SvcLongListOwner", "Lists", 0, 0, 1, &client);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 300, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | LS_OWNERDRAW, 10, 10, 200, 100, client, HWND_TOP,
                                16702, nullptr, nullptr);
    ASSERT_NE(list, 0u);
    drawnLines.clear();
    constexpr ULONG kLines = 500;
    for (ULONG i = 0; i < kLines; ++i) {
        auto at = SHORT1FROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(" ")));
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(1000 + i));
    }
    ASSERT_TRUE(Pump([] { return !drawnLines.empty(); }));
    PumpFor(100);
    const size_t first = drawnLines.size();
    EXPECT_GE(first, 5u);
    EXPECT_LE(first, 12u) << "about a page of 20-pixel lines in 100 pixels";
    EXPECT_EQ(drawnLines.front().second, 1000u);

    // The driver scrolls a far line into view as a person would: it is drawn then.
    drawnLines.clear();
    ASSERT_EQ(WinDrvClick(list, 0, 400, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_TRUE(
        Pump([] { return std::any_of(drawnLines.begin(), drawnLines.end(), [](auto &d) { return d.first == 400; }); }));
    PumpFor(100);
    EXPECT_LE(drawnLines.size(), 2 * first) << "only the lines come into view";
    // The list tells where its view begins, so a pointer's place maps to a line.
    const auto top = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, MPVOID, MPVOID)));
    EXPECT_GT(top, SHORT(400 - static_cast<SHORT>(2 * first)));
    EXPECT_LE(top, 400);

    // One more line at the end: the lines in view are drawn again, not the whole list.
    drawnLines.clear();
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(" "));
    ASSERT_TRUE(Pump([] { return !drawnLines.empty(); }));
    PumpFor(100);
    EXPECT_LE(drawnLines.size(), 2 * first);
    EXPECT_TRUE(std::any_of(drawnLines.begin(), drawnLines.end(), [](auto &d) { return d.first == 400; }))
        << "the view stays where the person left it";
    WinDestroyWindow(frame);
}

// A line selected by the program or by a key comes into view, as a person
// expects of a list longer than its box; the driver tells the lines shown.
TEST_F(Services, SelectedLineComesIntoView)
{
    ULONG flags = FCF_TITLEBAR;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "SvcClient", "Lists", 0, 0, 1, &client);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 300, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE, 10, 10, 200, 100, client, HWND_TOP, 16703, nullptr,
                                nullptr);
    ASSERT_NE(list, 0u);
    constexpr LONG kLines = 60;
    for (LONG i = 0; i < kLines; ++i) {
        const std::string text = "line " + std::to_string(i);
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text.c_str()));
    }
    LONG top = -1;
    ULONG shown = 0;
    const auto inView = [&](LONG line) {
        return WinDrvQueryView(list, &top, &shown) == NO_ERROR && shown > 0 && top <= line &&
               line < top + static_cast<LONG>(shown);
    };
    ASSERT_TRUE(Pump([&] { return inView(0); })) << top << " " << shown;
    ASSERT_LT(shown, static_cast<ULONG>(kLines)) << "the list is longer than its box";

    struct Case {
        const char *what;
        const char *keys; // null: the program selects the line
        LONG line;
    } cases[] = {
        {"the program selects the last line", nullptr, kLines - 1},
        {"Home", "{Home}", 0},
        {"the program selects a line in the middle", nullptr, kLines / 2},
        {"End", "{End}", kLines - 1},
        {"the program selects the first line", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keys)
            ASSERT_EQ(WinDrvType(list, c.keys), NO_ERROR);
        else
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(c.line), MPFROMSHORT(TRUE));
        EXPECT_TRUE(Pump([&] {
            return SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) == c.line &&
                   inView(c.line);
        })) << "first line shown "
            << top << ", lines shown " << shown;
    }
    // A window that shows no lines: the driver says so.
    HWND button = WinCreateWindow(client, WC_BUTTON, "OK", WS_VISIBLE | BS_PUSHBUTTON, 220, 10, 60, 30, client,
                                  HWND_TOP, 16704, nullptr, nullptr);
    EXPECT_TRUE(Pump([&] { return WinDrvQueryView(button, &top, &shown) == WDRV_INVALID; }));
    WinDestroyWindow(frame);
}

TEST_F(Services, SwitchListEntriesAreSeenByOtherProcesses)
{
    HWND client;
    HWND frame = Frame(&client, FCF_TASKLIST);
    Note(frame);
    HSWITCH own = WinQuerySwitchHandle(frame, 0);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(WinQuerySwitchHandle(0, static_cast<PID>(getpid())), own);
    SWCNTRL e{};
    ASSERT_EQ(WinQuerySwitchEntry(own, &e), 0u);
    EXPECT_EQ(e.hwnd, frame);
    EXPECT_STREQ(e.szSwtitle, "Monitor");
    EXPECT_EQ(e.uchVisibility, ULONG(SWL_VISIBLE));

    // Another process finds the entry by this process's id and posts to its window.
    PID me = static_cast<PID>(getpid());
    pid_t child = ForkChild([me] {
        HSWITCH h = WinQuerySwitchHandle(0, me);
        SWCNTRL s{};
        if (!h || WinQuerySwitchEntry(h, &s) != 0)
            return 1;
        return WinPostMsg(s.hwnd, WM_USER + 5, MPFROMLONG(77), MPVOID) ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(child), 0);
    ASSERT_TRUE(Pump([&] { return !Messages(WM_USER + 5).empty(); }));

    // Changed and removed; a process that is gone has no entries.
    snprintf(e.szSwtitle, sizeof e.szSwtitle, "%s", "Renamed");
    EXPECT_EQ(WinChangeSwitchEntry(own, &e), 0u);
    SWCNTRL again{};
    WinQuerySwitchEntry(own, &again);
    EXPECT_STREQ(again.szSwtitle, "Renamed");
    EXPECT_EQ(WinRemoveSwitchEntry(own), 0u);
    EXPECT_EQ(WinQuerySwitchHandle(frame, 0), 0u);
    EXPECT_NE(WinRemoveSwitchEntry(own), 0u);
    pid_t gone = ForkChild([] {
        SWCNTRL s{};
        snprintf(s.szSwtitle, sizeof s.szSwtitle, "%s", "short-lived");
        return WinAddSwitchEntry(&s) ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(gone), 0);
    EXPECT_EQ(WinQuerySwitchHandle(0, static_cast<PID>(gone)), 0u);

    // Nor has a window that is gone, of this process or of another that still runs.
    WinDestroyWindow(frame);
    HWND other = Frame(&client, FCF_TASKLIST);
    ASSERT_NE(WinQuerySwitchHandle(0, me), 0u);
    WinDestroyWindow(other);
    EXPECT_EQ(WinQuerySwitchHandle(0, me), 0u);
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t living = ForkChild([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        HWND o = WinCreateWindow(HWND_OBJECT, "SvcClient", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        SWCNTRL s{};
        s.hwnd = o;
        uint32_t hs = WinAddSwitchEntry(&s);
        char b;
        if (write(up[1], &hs, 4) != 4 || read(down[0], &b, 1) != 1)
            return 1;
        WinDestroyWindow(o);
        if (write(up[1], &hs, 4) != 4 || read(down[0], &b, 1) != 1)
            return 2;
        (void)q; // left for the exit: the parent's GUI thread, which a last queue would rest, is not here
        return 0;
    });
    close(up[1]); // a child that ends early ends the reads below
    close(down[0]);
    uint32_t hs = 0;
    ASSERT_EQ(read(up[0], &hs, 4), 4);
    EXPECT_EQ(WinQuerySwitchHandle(0, static_cast<PID>(living)), hs);
    ASSERT_EQ(write(down[1], "x", 1), 1);
    ASSERT_EQ(read(up[0], &hs, 4), 4);
    EXPECT_EQ(WinQuerySwitchHandle(0, static_cast<PID>(living)), 0u);
    ASSERT_EQ(write(down[1], "x", 1), 1);
    EXPECT_EQ(WaitChild(living), 0);
    close(up[0]);
    close(down[1]);
}

TEST_F(Services, PointersSystemAndFromResources)
{
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    ASSERT_NE(arrow, 0u);
    ASSERT_NE(wait, arrow);
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), 0u);
    HWND client;
    HWND frame = Frame(&client); // the GUI thread runs
    auto shape = [] {
        int s = -1;
        CallOnGui([&] { s = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : -1; });
        return s;
    };
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    ASSERT_TRUE(Pump([&] { return shape() == Qt::WaitCursor; }));
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, arrow));
    ASSERT_TRUE(Pump([&] { return shape() == -1; }));

    HPOINTER own = WinLoadPointer(HWND_DESKTOP, hmod, 24000);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, hmod, 24001), 0u);
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, own));
    ASSERT_TRUE(Pump([&] { return shape() == Qt::BitmapCursor; }));
    EXPECT_TRUE(WinDestroyPointer(own));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow); // a destroyed pointer is not kept
    EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, own));
    WinSetPointer(HWND_DESKTOP, arrow);

    // The pointer's position, with y upwards from the foot of the screen.
    CallOnGui([] { QCursor::setPos(40, 30); });
    POINTL at{};
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(at.y, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 1 - 30);
    WinDestroyWindow(frame);
}

} // namespace
