/*
 * Dialogs from a resource module, run modally by a worker thread and driven
 * by messages from another thread and by synthesised user input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "resource.h"
#include "winimpl.h"

#ifdef KQZ_SANITIZED
// The font library keeps a cache for the life of the process; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    // The leak checker calls this hook itself and reads one rule per line. A "leak:" rule drops a
    // report when a function, file or module name in its stack matches the text, so leaks
    // elsewhere still count.
    return "leak:libfontconfig\n";
}
#endif

namespace {

// Set while statics are initialised, before main runs a test, because Qt picks its platform plugin
// when the application object is made. The last argument replaces a value already in the
// environment. SetUp checks the result, so a failed call shows up as a test failure and not as a
// missing display.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using kqz::win::gui::CallOnGui;
using kqz::win::gui::WidgetOf;

// One message as a window procedure heard it. For WM_CONTROL the two halves of mp1 give id and
// code: the control and what happened to it. MenuClientProc fills code from mp2 instead. The
// thread shows where the procedure ran.
struct Note {
    ULONG msg;
    USHORT id;
    USHORT code;
    std::thread::id thread;
};
// The window procedures hold this lock while they append to notes or inputs, since they may run on
// a worker while the test thread is reading.
std::mutex notesLock;
std::vector<Note> notes;
// Written by ControlsDlgProc on the thread that runs the dialog and polled by the test thread,
// hence atomic. Zero means no dialog has been initialised since SetUp.
std::atomic<HWND> dialog{0};
void *createParams = nullptr;

// Notes what it hears and then still passes each message to WinDefDlgProc, so the cases break and
// do not return. The default handling of WM_COMMAND is what ends the dialog; swallowing the
// message here would leave WinDlgBox running.
MRESULT ControlsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        // Stored before the handle: createParams is a plain pointer, and a thread that has seen
        // the atomic dialog become non-zero may then read it. With the two lines swapped it could
        // read the old value.
        createParams = PVOIDFROMMP(mp2);
        dialog = hwnd;
        break;
    case WM_CONTROL:
    case WM_COMMAND: {
        std::lock_guard lk(notesLock);
        notes.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), std::this_thread::get_id()});
        break;
    }
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT PictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        // WinBeginPaint fills r with the rectangle that needs drawing, and WinEndPaint marks it as
        // drawn. Returning without that pair would leave the area invalid and WM_PAINT would come
        // again.
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        // The origin is the lower-left corner. GpiBox draws from the current position, set by
        // GpiMove, to b with both corners included, so the square covers 0 to 9 each way. The
        // modal dialog test reads a pixel inside it.
        POINTL a{0, 0}, b{9, 9};
        GpiSetColor(hps, CLR_RED);
        GpiMove(hps, &a);
        GpiBox(hps, DRO_FILL, &b, 0, 0); // a red square in the lower-left corner
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Returns a copy, so a caller can index and compare without the lock while a procedure goes on
// appending. Two calls in a row may therefore differ.
std::vector<Note> Notes()
{
    std::lock_guard lk(notesLock);
    return notes;
}

// Tests cond first, so a condition that already holds costs no sleep. After that it tries 1000
// times, 5 ms apart, about five seconds plus the time cond takes. It dispatches nothing from the
// calling thread's queue; a condition that depends on posted messages needs PumpUntil.
bool WaitFor(const std::function<bool()> &cond)
{
    for (int i = 0; i < 1000; ++i) {
        if (cond())
            return true;
        usleep(5000);
    }
    return false;
}

// Gives each test the resource module and a message queue for the test's own thread. A queue
// belongs to one thread, so a test that starts a worker makes another anchor block and queue there
// before it creates windows.
class Dialogs : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        char fail[64];
        // On failure the buffer receives the name of the module that could not be loaded, which
        // may be one that the requested module depends on.
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "kqzwt_res", &hmod), NO_ERROR);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        // These are globals and outlive the fixture object. A handle left from an earlier test
        // would end the wait for the next dialog too soon, and old notes would spoil the counts.
        notes.clear();
        dialog = 0;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the queue goes while the module is still loaded,
        // and the base fixture is taken down last.
        WinDestroyMsgQueue(hmq);
        DosFreeModule(hmod);
        FreshRoot::TearDown();
    }
    HMODULE hmod = 0;
    HAB hab = 0;
    HMQ hmq = 0;
};

// The test thread owns the frame and plays the user, while the worker owns the dialog and sits in
// its modal loop. Widgets are touched through CallOnGui, so three threads take part and most
// results have to be waited for.
TEST_F(Dialogs, ModalDialogOnAWorkerThreadDrivenByInputAndMessages)
{
    // The dialog's picture control is drawn by this procedure, so the class has to be registered
    // before the template is turned into windows.
    ASSERT_TRUE(WinRegisterClass(hab, "TestPicture", PictureProc, CS_SIZEREDRAW, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Owner", 0, 0, 1, nullptr);
    ASSERT_NE(frame, 0u);
    std::atomic<ULONG> result{0};
    std::atomic<bool> done{false};
    std::thread::id workerId;
    int params = 7;
    std::thread worker([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        // Returns only when the dialog is dismissed, as it runs the message loop itself. That is
        // why done is set after it and can tell whether the loop is still running.
        result = WinDlgBox(HWND_DESKTOP, frame, ControlsDlgProc, hmod, 200, &params);
        done = true;
        WinDestroyMsgQueue(q);
    });
    // Taken while the thread is still joinable. After join() get_id() returns the id of no thread,
    // and the comparison at the end would fail.
    workerId = worker.get_id();
    // Both halves are needed: the handle is published during WM_INITDLG, which comes before the
    // dialog is on the screen and can take input.
    ASSERT_TRUE(WaitFor([] { return dialog != 0 && WinIsWindowVisible(dialog); }));
    HWND dlg = dialog;
    // The pointer itself comes through as mp2 of WM_INITDLG, not the number it points to.
    EXPECT_EQ(createParams, &params);

    // The user types into the entry field: one EN_CHANGE per key, the text in the record.
    CallOnGui([&] {
        // Qt widgets may be used only on the GUI thread, and WidgetOf finds the widget behind a
        // window handle. An ASSERT in here leaves just the lambda; the test goes on to the wait
        // that follows.
        auto *e = qobject_cast<QLineEdit *>(WidgetOf(WinWindowFromID(dlg, 202)));
        ASSERT_NE(e, nullptr);
        QTest::keyClicks(e, "abc");
    });
    // The keys are typed on the GUI thread but the notes are made on the worker, so they can
    // arrive after keyClicks has returned.
    ASSERT_TRUE(WaitFor([] { return Notes().size() >= 3; }));
    char text[16];
    EXPECT_EQ(WinQueryDlgItemText(dlg, 202, sizeof text, text), 3u);
    EXPECT_STREQ(text, "abc");

    // The field holds 32 characters unless told otherwise; typing stops at the limit.
    EXPECT_TRUE(WinSendDlgItemMsg(dlg, 202, EM_SETTEXTLIMIT, MPFROMSHORT(5), MPVOID));
    // The field holds "abc" and the limit is 5, so "d" and "e" go in and "fgh" is refused. Refused
    // keys bring no EN_CHANGE: three notes become five, not eight.
    CallOnGui([&] { QTest::keyClicks(qobject_cast<QLineEdit *>(WidgetOf(WinWindowFromID(dlg, 202))), "defgh"); });
    ASSERT_TRUE(WaitFor([] { return Notes().size() >= 5; }));
    EXPECT_EQ(WinQueryDlgItemText(dlg, 202, sizeof text, text), 5u);
    EXPECT_STREQ(text, "abcde");
    {
        std::lock_guard lk(notesLock);
        // Drops the two notes for "d" and "e". The checks at the end then find the typing at 0 to
        // 2, the check box at 3 and the command at 4.
        notes.resize(3); // what follows counts from the typing above
    }

    // A click on the check box, then its state asked by a message from this thread.
    CallOnGui([&] {
        QWidget *box = WidgetOf(WinWindowFromID(dlg, 204));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); // on the box itself
    });
    ASSERT_TRUE(WaitFor([] { return Notes().size() >= 4; }));
    // The control belongs to the worker, so the message crosses threads: the send waits until the
    // worker's modal loop has answered it.
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, 204, BM_QUERYCHECK, MPVOID, MPVOID)), 1);

    // A check set by message shows on the widget; a disabled button takes no click.
    WinSendDlgItemMsg(dlg, 206, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, 2), FALSE);
    bool shown = false;
    // The messages change the window's record at once, but the widget follows later on the GUI
    // thread, so both effects are polled. The pointers are tested as well, because a missing
    // widget just means another try.
    ASSERT_TRUE(WaitFor([&] {
        CallOnGui([&] {
            auto *r = qobject_cast<QAbstractButton *>(WidgetOf(WinWindowFromID(dlg, 206)));
            auto *c = WidgetOf(WinWindowFromID(dlg, 2));
            shown = r && r->isChecked() && c && !c->isEnabled();
        });
        return shown;
    }));
    // No wait follows, as nothing should happen. A note from this click would show up in the exact
    // count of five at the end.
    CallOnGui([&] { QTest::mouseClick(WidgetOf(WinWindowFromID(dlg, 2)), Qt::LeftButton); });

    // The GUI thread keeps painting while the worker's modal loop runs: the picture
    // control is drawn by its procedure on the worker thread and shown here.
    HWND picture = WinWindowFromID(dlg, 207);
    // Starts as black, whose red part is 0, so the condition fails until something is drawn. The
    // white background fails as well, on its green of 255; only the red square passes.
    QRgb lowerLeft = 0;
    ASSERT_TRUE(WaitFor([&] {
        CallOnGui([&] {
            if (QWidget *w = WidgetOf(picture))
                lowerLeft = w->grab().toImage().pixel(2, w->height() - 3);
        });
        // Image rows run down from the top while the window's run up from the bottom. Row height -
        // 3 is therefore 2 above the lowest row, and with column 2 the point lies well inside the
        // square of 0 to 9.
        return qRed(lowerLeft) > 200 && qGreen(lowerLeft) < 50;
    }));
    // Shows that the picture was drawn during the modal loop and not after the dialog had ended.
    EXPECT_FALSE(done);

    // Enter presses the default button: WM_COMMAND 1 ends the dialog with 1 on the worker.
    CallOnGui([&] { QTest::keyClick(WidgetOf(dlg), Qt::Key_Return); });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, ULONG(DID_OK));
    auto n = Notes();
    // An exact count, made after the join, when the worker can add nothing more. An extra note
    // from the disabled button or the radio button set by message would fail here.
    ASSERT_EQ(n.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(n[i].msg, ULONG(WM_CONTROL));
        EXPECT_EQ(n[i].id, 202);
        EXPECT_EQ(n[i].code, EN_CHANGE);
    }
    EXPECT_EQ(n[3].msg, ULONG(WM_CONTROL));
    EXPECT_EQ(n[3].id, 204);
    EXPECT_EQ(n[3].code, BN_CLICKED);
    EXPECT_EQ(n[4].msg, ULONG(WM_COMMAND)); // the disabled Cancel never spoke
    EXPECT_EQ(n[4].id, DID_OK);
    // A window's messages are handled on the thread that created it, even when the cause was a
    // click on the GUI thread or a send from the test thread.
    for (auto &e : n)
        EXPECT_EQ(e.thread, workerId);
    // WinDlgBox destroys the dialog before it returns, so the handle is dead once the worker is
    // done.
    EXPECT_FALSE(WinIsWindow(hab, dlg));
    WinDestroyWindow(frame);
}

// Closes the top-level widget as the title bar's button would. ControlsDlgProc does nothing about
// it, so the cancel result comes from the default dialog handling.
TEST_F(Dialogs, ClosingTheWindowCancels)
{
    std::atomic<ULONG> result{0};
    std::thread worker([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        WinRegisterClass(h, "TestPicture", PictureProc, 0, 0);
        result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, hmod, 200, nullptr);
        WinDestroyMsgQueue(q);
    });
    ASSERT_TRUE(WaitFor([] { return dialog != 0 && WinIsWindowVisible(dialog); }));
    HWND dlg = dialog;
    CallOnGui([&] { WidgetOf(dlg)->close(); });
    worker.join();
    EXPECT_EQ(result, ULONG(DID_CANCEL));
}

// A window's activation gives the focus back to the widget that had it. When that comes
// while the program's own later choice is still on its way to the widgets, it is older
// than the choice and must not undo it; a focus the user gives later is taken.
TEST_F(Dialogs, AWidgetsLateFocusDoesNotUndoTheProgramsLaterChoice)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestPicture", PictureProc, 0, 0));
    // WinLoadDlg creates the dialog and returns without a modal loop. The dialog belongs to the
    // test thread here, and WinSetFocus can be called between the steps.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, hmod, 200, nullptr);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    const HWND entry = WinWindowFromID(dlg, 202), check = WinWindowFromID(dlg, 204), list = WinWindowFromID(dlg, 208);
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, entry));
    const auto focused = [](HWND h) {
        bool on = false;
        // The first half matters: focusWidget() is null when nothing has the focus, and a window
        // without a widget would compare equal to it.
        CallOnGui([&] { on = WidgetOf(h) && QApplication::focusWidget() == WidgetOf(h); });
        return on;
    };
    // Qt reports a focus widget only while one of its windows is active. Activation is asked for
    // again in each round, since a single request may come before the window is ready for it.
    ASSERT_TRUE(WaitFor([&] {
        CallOnGui([&] {
            if (QWidget *w = WidgetOf(dlg); w && !w->isActiveWindow())
                w->activateWindow();
        });
        return focused(entry);
    }));

    // The GUI thread is held while the program moves the focus to the list; then the
    // check box gets the widget focus as the dialog's activation would give it.
    std::promise<void> moved;
    // A shared_future can be copied into the lambda, which outlives this statement; a plain future
    // can only be moved.
    std::shared_future<void> go = moved.get_future().share();
    // RunOnGui must not wait for the lambda, as CallOnGui does: the lambda blocks until this
    // thread sets the promise further down, and waiting here would lock both threads.
    kqz::win::gui::RunOnGui([go, check] {
        go.wait();
        WidgetOf(check)->setFocus(Qt::ActiveWindowFocusReason);
    });
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, list));
    // Released only after WinSetFocus has returned. The program's choice is then already recorded
    // when the older activation focus reaches the check box, which is the order under test.
    moved.set_value();
    EXPECT_TRUE(focused(list)) << "the widgets follow the program";
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), list);

    // By now the widgets have caught up with the program, so this focus is newer than its choice
    // and has to be accepted.
    CallOnGui([&] { WidgetOf(check)->setFocus(Qt::MouseFocusReason); });
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), check) << "the user's click moves the focus";
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, StringsAndMissingResources)
{
    char buf[12];
    // The size counts the terminating null: 12 bytes hold 11 characters of text, and the returned
    // length leaves the null out.
    EXPECT_EQ(WinLoadString(hab, hmod, 1, sizeof buf, buf), 11);
    EXPECT_STREQ(buf, "first strin");
    // Cut short on a character boundary: the two bytes of "ä" stay whole or go together.
    char big[64];
    // A buffer of 35 leaves 34 bytes for text. The 34th would be the first half of the two-byte
    // character, so it is dropped too and 33 remain.
    LONG n = WinLoadString(hab, hmod, 2, 35, big);
    EXPECT_EQ(n, 33);
    // An unknown id gives length 0 and also empties the buffer, so text from the earlier call does
    // not linger in it.
    EXPECT_EQ(WinLoadString(hab, hmod, 99, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, 999, nullptr), 0u);
    // The modal call reports a missing template as DID_ERROR, where WinLoadDlg gives a null
    // handle. Both return at once, and no window is left to wait for.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, hmod, 999, nullptr), ULONG(DID_ERROR));
    EXPECT_NE(GpiLoadBitmap(0, hmod, 3, 0, 0), 0u);
    EXPECT_EQ(GpiLoadBitmap(0, hmod, 4, 0, 0), 0u);
}

// The parser works on plain text and needs neither windows nor a queue, so this test does without
// the fixture.
TEST(ResourceText, FaultsAreReportedWithTheirLine)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"STRING 1 \"ok\"\nSTRING x \"bad\"\n", "line 2: STRING id"},
        {"STRING 1 \"open\n", "line 1: unterminated"},
        {"CONTROL 1 BUTTON 0 0 1 1 \"t\"\n", "line 1: CONTROL outside DIALOG"},
        {"DIALOG 1 0 0 1 1 \"t\"\n", "DIALOG without END"},
        {"DIALOG 1 0 0 1 1 NO_SUCH \"t\"\nEND\n", "line 1: unknown style NO_SUCH"},
        {"BITMAP 1 10\nabc", "bitmap shorter"},
        {"WINDOW 1\n", "unknown statement WINDOW"},
        {"ITEM 1 \"x\"\n", "ITEM outside MENU"},
        {"MENU 1\n  SUBMENU 2 \"a\"\n  END\n", "MENU without END"},
        {"DIALOG 1 0 0 1 1 \"t\"\n  CTLDATA 1\nEND\n", "line 2: CTLDATA without a CONTROL"},
        {"DIALOG 1 0 0 1 1 \"t\"\n  CONTROL 1 BUTTON 0 0 1 1 \"t\"\n  CTLDATA 70000\nEND\n", "bad CTLDATA word"},
        {"DIALOG 1 0 0 1 1 \"t\"\n  CONTROL 1 BUTTON 0 0 1 1 \"t\"\n  CTLDATA 1\n  CTLDATA 2\nEND\n",
         "line 4: CTLDATA without"},
    };
    for (auto &c : cases) {
        std::string error;
        EXPECT_FALSE(kqz::win::res::Parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    }
    std::string error;
    // The bitmap's data is taken by length, not by line: after "BITMAP 3 4" one newline ends the
    // statement, the next four are the data and the sixth is outside it. A parser that skipped
    // blank lines would lose them.
    auto t = kqz::win::res::Parse(
        "# c\nSTRING 5 \"say \\\"hi\\\"\"\nDIALOG 9 1 2 3 4 FCF_TITLEBAR WS_VISIBLE \"T\"\n"
        "  CONTROL 1 BUTTON 1 2 3 4 BS_DEFAULT \"~OK\"\n  CTLDATA 4 1 0x10\nEND\nBITMAP 3 4\n\n\n\n\n\n"
        "MENU 7\n SUBMENU 8 \"~File\"\n  ITEM 9 MIA_DISABLED \"~Save\"\n END\nEND\n",
        &error);
    ASSERT_TRUE(t) << error;
    // Parsed, written out and parsed again, so the checks below cover Serialize as well: the
    // quotes must be escaped again and the four newlines kept.
    auto again = kqz::win::res::Parse(kqz::win::res::Serialize(*t), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->strings.at(5), "say \"hi\"");
    EXPECT_EQ(again->dialogs.at(9).style, FCF_TITLEBAR | WS_VISIBLE);
    EXPECT_EQ(again->dialogs.at(9).controls.at(0).style, ULONG(BS_DEFAULT));
    // Words may be decimal or hexadecimal; 0x10 comes back as 16.
    EXPECT_EQ(again->dialogs.at(9).controls.at(0).ctlData, (std::vector<uint16_t>{4, 1, 16}));
    EXPECT_EQ(again->bitmaps.at(3), "\n\n\n\n");
    const auto &file = again->menus.at(7).items.at(0);
    // The text names no such style. The SUBMENU statement itself sets the flag, and the nested
    // ITEM lands in the entry's own list.
    EXPECT_TRUE(file.style & MIS_SUBMENU);
    EXPECT_EQ(file.submenu.at(0).id, 9);
    EXPECT_EQ(file.submenu.at(0).attr, MIA_DISABLED);
}

// Pumps this thread's queue until cond holds (bounded).
bool PumpUntil(HAB hab, const std::function<bool()> &cond)
{
    QMSG q;
    for (int i = 0; i < 1000; ++i) {
        // The queue is emptied before cond is tested, so a message that has already arrived counts
        // in the same round. The procedures of this thread's windows run inside WinDispatchMsg.
        // The bound is the same as in WaitFor, and cond runs once per round.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        if (cond())
            return true;
        usleep(5000);
    }
    return false;
}

// Notes what a list box tells its owner and serves as the message box's owner too, for which it
// hears WM_HELP. In both cases the low half of mp1 is the id of the window that asks.
MRESULT ListOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTROL || msg == WM_HELP) {
        std::lock_guard lk(notesLock);
        notes.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), std::this_thread::get_id()});
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A list box of the style in a frame whose client hears its notes: the frame, or 0.
HWND ListInFrame(HAB hab, ULONG style, ULONG id, HWND *list)
{
    if (!WinRegisterClass(hab, "TestListOwner", ListOwnerProc, 0, 0))
        return 0;
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    // The class given here is that of the client, not of the frame. The list is created with the
    // client as parent and owner, which brings its WM_CONTROL to ListOwnerProc.
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestListOwner", "Lists", 0, 0, 1, &client);
    if (!frame || !client)
        return 0;
    *list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | style, 10, 10, 200, 150, client, HWND_TOP, id, nullptr,
                            nullptr);
    return *list ? frame : 0;
}

TEST_F(Dialogs, ListBoxItemsHandlesSearchAndSelection)
{
    HWND lb = 0;
    HWND frame = ListInFrame(hab, 0, 300, &lb);
    ASSERT_NE(frame, 0u);
    auto send = [&](ULONG msg, MPARAM a, MPARAM b) {
        // The cast to SHORT restores the sign: LIT_NONE and LIT_ERROR are negative, and as
        // unsigned halves of the result they would not compare equal.
        return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(lb, msg, a, b)));
    };
    // Each item goes to its sorted place, so the list reads Apple, banana, fig, pear. The
    // positions 0 to 3 used below follow from that; "zzz last" is then put at the end as 4.
    for (const char *t : {"pear", "Apple", "fig", "banana"})
        send(LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
    EXPECT_EQ(send(LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("zzz last")), 4);
    EXPECT_EQ(send(LM_QUERYITEMCOUNT, MPVOID, MPVOID), 5);
    char buf[16];
    EXPECT_EQ(send(LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), MPFROMP(buf)), 5);
    EXPECT_STREQ(buf, "Apple");
    // The handle is a number the program keeps with an item. It comes back as it was given and
    // does not touch the text.
    EXPECT_TRUE(WinSendMsg(lb, LM_SETITEMHANDLE, MPFROMSHORT(2), MPFROMLONG(0xfeed)));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMHANDLE, MPFROMSHORT(2), MPVOID)), 0xfeedu);

    // The list is Apple, banana, fig, pear, zzz last. Without flags the whole text must match, in
    // any case, so "FIG" finds 2. For "a" as a substring LIT_FIRST gives 0, but a start of 0
    // begins at item 1 and finds banana. A start of 4 wraps round to banana, and 9 is past the end
    // and an error.
    struct Search {
        USHORT flags;
        SHORT start;
        const char *text;
        SHORT found;
    } searches[] = {
        {LSS_PREFIX, LIT_FIRST, "ba", 1}, {LSS_PREFIX | LSS_CASESENSITIVE, LIT_FIRST, "apple", LIT_NONE},
        {0, LIT_FIRST, "FIG", 2},         {LSS_SUBSTRING, LIT_FIRST, "a", 0},
        {LSS_SUBSTRING, 0, "a", 1},  // starts after the start item
        {LSS_SUBSTRING, 4, "an", 1}, // and goes round
        {LSS_PREFIX, 9, "a", LIT_ERROR},
    };
    for (auto &c : searches)
        EXPECT_EQ(send(LM_SEARCHSTRING, MPFROM2SHORT(c.flags, c.start), MPFROMP(c.text)), c.found) << c.text;

    notes.clear();
    EXPECT_TRUE(WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(3), MPFROMSHORT(TRUE)));
    EXPECT_EQ(send(LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID), 3);
    ASSERT_EQ(Notes().size(), 1u); // the owner hears of a selection made by message too
    EXPECT_EQ(Notes()[0].code, LN_SELECT);

    // The user picks an item, then opens one: LN_SELECT and LN_ENTER reach the owner.
    notes.clear();
    // The selection by message reaches the widget later. Acting as the user before item 3 shows as
    // selected would let that older update mix with the new choice.
    ASSERT_TRUE(WaitFor([&] {
        bool ok = false;
        CallOnGui([&] {
            auto *l = qobject_cast<QListWidget *>(WidgetOf(lb));
            ok = l && l->count() == 5 && l->item(3)->isSelected();
        });
        return ok;
    }));
    CallOnGui([&] {
        auto *l = qobject_cast<QListWidget *>(WidgetOf(lb));
        // Making the row current also selects it, which gives LN_SELECT. The activation signal is
        // emitted by hand, as a double click or Enter would cause it, and gives LN_ENTER.
        l->setCurrentRow(1);
        emit l->itemActivated(l->item(1));
    });
    // These notes come through the queue of this thread, which owns the window, so they must be
    // pumped; a plain WaitFor would not dispatch them.
    ASSERT_TRUE(PumpUntil(hab, [] { return Notes().size() >= 2; }));
    EXPECT_EQ(Notes()[0].code, LN_SELECT);
    EXPECT_EQ(Notes()[1].code, LN_ENTER);
    EXPECT_EQ(send(LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID), 1);
    // The result is the number of items left, 4 of 5, not the index that was deleted.
    EXPECT_EQ(send(LM_DELETEITEM, MPFROMSHORT(0), MPVOID), 4);
    EXPECT_TRUE(WinSendMsg(lb, LM_DELETEALL, MPVOID, MPVOID));
    EXPECT_EQ(send(LM_QUERYITEMCOUNT, MPVOID, MPVOID), 0);
    WinDestroyWindow(frame);
}

// The widget follows every change of a multiple-selection list, a select of every line one
// by one among them, and each selection by message is told to the owner once.
TEST_F(Dialogs, ListBoxWidgetFollowsEditsAndSelectionsOfManyLines)
{
    HWND lb = 0;
    HWND frame = ListInFrame(hab, LS_MULTIPLESEL, 301, &lb);
    ASSERT_NE(frame, 0u);
    // One line as the test expects it and as the widget shows it. The defaulted comparison covers
    // text and selection, so whole lists can be compared in one go.
    struct Line {
        std::string text;
        bool on = false;
        bool operator==(const Line &) const = default;
    };
    std::vector<Line> expected;
    enum Op { Insert, Delete, SetText, Select, SelectNone, DeleteAll };
    struct Step {
        const char *what;
        Op op;
        int from, to; // the lines, to inclusive (Select)
        const char *text;
        bool on;
    } steps[] = {
        {"many lines", Insert, 0, 299, "line", false},
        {"every line selected one by one", Select, 0, 299, nullptr, true},
        {"a run in the middle turned off", Select, 100, 199, nullptr, false},
        {"a line inserted into the run turned off", Insert, 150, 150, "new", false},
        {"a line inserted before every selected line", Insert, 0, 0, "first", false},
        {"a selected line deleted", Delete, 10, 10, nullptr, false},
        {"a line of the run turned off deleted", Delete, 151, 151, nullptr, false},
        {"a selected line's text set", SetText, 5, 5, "renamed", false},
        {"a line like its neighbour inserted", Insert, 50, 50, "line 050", false},
        {"the line at the end deleted", Delete, 300, 300, nullptr, false},
        {"a line selected again", Select, 120, 120, nullptr, true},
        {"nothing selected", SelectNone, 0, 0, nullptr, false},
        {"every line deleted", DeleteAll, 0, 0, nullptr, false},
        {"lines again", Insert, 0, 2, "again", false},
        {"a few selected", Select, 1, 2, nullptr, true},
    };
    auto shown = [&] {
        std::vector<Line> lines;
        // The whole list is read in one call on the GUI thread, so an update cannot come between
        // two lines. Without a widget the result is empty.
        CallOnGui([&] {
            if (auto *l = qobject_cast<QListWidget *>(WidgetOf(lb)))
                for (int i = 0; i < l->count(); ++i)
                    lines.push_back({l->item(i)->text().toStdString(), l->item(i)->isSelected()});
        });
        return lines;
    };
    for (const Step &step : steps) {
        notes.clear();
        // Counts the selections made by message. Turning a line off counts as well, while clearing
        // all with LIT_NONE, inserts and deletes leave it at 0, so a note from those fails the
        // step.
        size_t told = 0;
        for (int i = step.from; i <= step.to; ++i) {
            // A text with a blank is taken whole, else the line's number is added to it.
            char numbered[32] = "";
            if (step.text)
                std::snprintf(numbered, sizeof numbered, "%s %03d", step.text, i);
            const char *t = step.text && std::strchr(step.text, ' ') ? step.text : numbered;
            switch (step.op) {
            case Insert:
                // The insert answers with the position taken, which must be the one asked for.
                ASSERT_EQ(SHORT1FROMMR(WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(i), MPFROMP(t))), i) << step.what;
                expected.insert(expected.begin() + i, Line{t});
                break;
            case Delete:
                WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(i), MPVOID);
                expected.erase(expected.begin() + i);
                break;
            case SetText:
                ASSERT_TRUE(WinSendMsg(lb, LM_SETITEMTEXT, MPFROMSHORT(i), MPFROMP(t))) << step.what;
                expected[static_cast<size_t>(i)].text = t;
                break;
            case Select:
                ASSERT_TRUE(WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(step.on))) << step.what;
                expected[static_cast<size_t>(i)].on = step.on;
                ++told;
                break;
            case SelectNone:
                WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
                for (Line &l : expected)
                    l.on = false;
                break;
            case DeleteAll:
                WinSendMsg(lb, LM_DELETEALL, MPVOID, MPVOID);
                expected.clear();
                break;
            }
        }
        // The widget may lag behind the messages, so it is given time to reach the expected state.
        // States it passes through on the way do not matter.
        EXPECT_TRUE(WaitFor([&] { return shown() == expected; })) << step.what;
        const std::vector<Note> heard = Notes();
        EXPECT_EQ(heard.size(), told) << step.what;
        for (const Note &n : heard)
            EXPECT_EQ(n.code, LN_SELECT) << step.what;
        SHORT first = SHORT1FROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
        auto on = std::find_if(expected.begin(), expected.end(), [](const Line &l) { return l.on; });
        EXPECT_EQ(first, on == expected.end() ? LIT_NONE : static_cast<SHORT>(on - expected.begin())) << step.what;
    }
    WinDestroyWindow(frame);
}

// Each box runs on a thread of its own, since WinMessageBox returns only with an answer. The owner
// stays on the test thread, which must pump its queue when help is asked for.
TEST_F(Dialogs, MessageBoxAnswersHelpsAndCancels)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestListOwner", ListOwnerProc, 0, 0));
    // A child of HWND_OBJECT is never shown, but it has a procedure and receives messages, which
    // is enough for an owner.
    HWND owner = WinCreateWindow(HWND_OBJECT, "TestListOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    struct Case {
        ULONG style;
        int key; // what the user presses
        ULONG expected;
    } cases[] = {
        {0x2124, Qt::Key_Return, MBID_NO}, // yes/no, second default, warning, help
        {MB_OKCANCEL | MB_ERROR, Qt::Key_Escape, MBID_CANCEL},
        {MB_OK | MB_INFORMATION, Qt::Key_Return, MBID_OK},
    };
    for (auto &c : cases) {
        notes.clear();
        std::atomic<ULONG> result{0};
        std::thread t([&] {
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            result = WinMessageBox(HWND_DESKTOP, owner, "The item is in use.\nOpen it to read only?", "Items", 4711,
                                   c.style);
            WinDestroyMsgQueue(q);
        });
        HWND box = 0;
        // The number given to WinMessageBox becomes the window id of the box, so another thread
        // can find it under the desktop. Visibility is waited for, as a key sent earlier could be
        // lost.
        ASSERT_TRUE(WaitFor([&] { return (box = WinWindowFromID(HWND_DESKTOP, 4711)) && WinIsWindowVisible(box); }));
        if (c.style & MB_HELP) {
            // Help asks the owner with the box's id, and the box stays.
            WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_HELP), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
            ASSERT_TRUE(PumpUntil(hab, [] { return !Notes().empty(); }));
            EXPECT_EQ(Notes()[0].msg, ULONG(WM_HELP));
            EXPECT_EQ(Notes()[0].id, 4711);
            EXPECT_TRUE(WinIsWindowVisible(box));
        }
        // Return presses the default button, which is No in the first row because the second
        // button is the default there. Escape stands for Cancel in the second.
        CallOnGui([&] { QTest::keyClick(WidgetOf(box), static_cast<Qt::Key>(c.key)); });
        t.join();
        EXPECT_EQ(result, c.expected) << c.style;
    }
    ULONG noQueue = 0;
    // This thread makes no message queue, so the box cannot run and must report MBID_ERROR at
    // once. The join comes in the same statement, which is why a plain variable will do for the
    // result.
    std::thread([&] { noQueue = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", "y", 1, MB_OK); }).join();
    EXPECT_EQ(noQueue, ULONG(MBID_ERROR));
}

// With KQZBOXANSWERS set nothing waits: each box takes the answer its id is given, else
// its default button, a dialog its command, else cancel; each is written to the log.
TEST_F(Dialogs, UnattendedAnswersAreTakenAtOnceAndLogged)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestPicture", PictureProc, CS_SIZEREDRAW, 0));
    // Entries may be separated by commas or blanks, and the value may be a word or a number. Boxes
    // and dialogs share the list: 200 is the dialog's id.
    ASSERT_EQ(setenv("KQZBOXANSWERS", "4711=no, 4712=1 200=OK 13=bogus", 1), 0);
    const struct {
        ULONG id, style, expected;
    } boxes[] = {
        {4711, MB_YESNO | MB_QUERY, MBID_NO},              // the word, in any case
        {4712, MB_OKCANCEL, MBID_OK},                      // a number
        {4713, MB_YESNOCANCEL | MB_DEFBUTTON2, MBID_NO},   // no entry: the default button
        {13, MB_RETRYCANCEL | MB_DEFBUTTON2, MBID_CANCEL}, // an answer that is none: the default
        {4714, MB_OK | MB_HELP | MB_INFORMATION, MBID_OK},
    };
    // Capturing starts before the first box and ends with GetCapturedStderr, so one string holds
    // the log of all boxes and both dialogs.
    testing::internal::CaptureStderr();
    for (const auto &b : boxes)
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "First line\nsecond line", "Caption", b.id, b.style),
                  b.expected)
            << b.id;
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, hmod, 200, nullptr), ULONG(DID_OK));
    ASSERT_EQ(setenv("KQZBOXANSWERS", "", 1), 0);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ControlsDlgProc, hmod, 200, nullptr), ULONG(DID_CANCEL));
    std::string log = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process. Left set, the variable would answer the boxes
    // and dialogs of later tests before they could drive them.
    unsetenv("KQZBOXANSWERS");
    // The line break in the message is logged as a backslash and an "n", so one box stays one line
    // of the log.
    EXPECT_NE(log.find("message box 4711 \"Caption\": First line\\nsecond line: answered NO (unattended)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("message box 4713 \"Caption\""), std::string::npos) << log;
    EXPECT_NE(log.find("dialog 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("answered CANCEL (unattended)"), std::string::npos) << log;
}

// A message with both parameters unsplit, since mouse and keyboard messages pack their halves
// differently and the test takes them apart itself.
struct Input {
    ULONG msg;
    ULONG mp1, mp2;
};
std::vector<Input> inputs;

MRESULT InputProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The range takes in the press, release and double-click messages of the first two buttons.
    // Mouse movement lies outside it and is left to the default handling, so it does not disturb
    // the count.
    if (msg == WM_CHAR || (msg >= WM_BUTTON1DOWN && msg <= WM_BUTTON2DBLCLK) || msg == WM_CONTEXTMENU) {
        std::lock_guard lk(notesLock);
        inputs.push_back({msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
        // TRUE says the message was handled, so a key is not offered to the owner as well.
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Two sets of choices side by side: a choice in one must not clear the other, and a
// static text inside a set does not split it.
TEST_F(Dialogs, RadioButtonsExcludeEachOtherOnlyWithinTheirGroup)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestRadio", WinDefWindowProc, 0, 0));
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestRadio", "Radio", 0, 0, 1, &client);
    ASSERT_TRUE(frame && client);
    // WS_GROUP marks the first window of a set, which runs until the next one so marked: 1, 2 and
    // 4 with the text 3 between them, then 5 and 6.
    struct Item {
        ULONG id, style;
        const char *cls;
    };
    const Item items[] = {
        {1, WS_GROUP | BS_AUTORADIOBUTTON, WC_BUTTON},
        {2, BS_AUTORADIOBUTTON, WC_BUTTON},
        {3, SS_TEXT, WC_STATIC},
        {4, BS_AUTORADIOBUTTON, WC_BUTTON},
        {5, WS_GROUP | BS_AUTORADIOBUTTON, WC_BUTTON},
        {6, BS_AUTORADIOBUTTON, WC_BUTTON},
    };
    // Indexed by window id, 1 to 6; entry 0 stays unused.
    HWND h[7] = {};
    for (const Item &it : items) {
        h[it.id] = WinCreateWindow(client, it.cls, "x", WS_VISIBLE | it.style, 0, static_cast<LONG>(it.id) * 12, 60, 10,
                                   client, HWND_TOP, it.id, nullptr, nullptr);
        ASSERT_TRUE(h[it.id]);
    }
    // Asks the window's record by message and not the widget. The record follows the widget with a
    // delay, so a button cleared by another one is polled.
    auto checked = [&](ULONG id) { return SHORT1FROMMR(WinSendMsg(h[id], BM_QUERYCHECK, nullptr, nullptr)) != 0; };
    WinSendMsg(h[1], BM_SETCHECK, MPFROMSHORT(1), nullptr);
    WinSendMsg(h[5], BM_SETCHECK, MPFROMSHORT(1), nullptr);
    EXPECT_TRUE(checked(1));
    EXPECT_TRUE(checked(5));
    // Button 4 lies beyond the static text, yet it must clear 1. Button 5 follows directly but
    // starts a new set and keeps its check.
    WinSendMsg(h[4], BM_SETCHECK, MPFROMSHORT(1), nullptr);
    // The widgets clear the other choice of the set, and the record follows them.
    EXPECT_TRUE(WaitFor([&] { return !checked(1); }));
    EXPECT_TRUE(checked(4));
    EXPECT_TRUE(checked(5));
    // The same rule for a click by the user: 6 clears 5, its neighbour in the set, and leaves 4
    // alone.
    CallOnGui([&] { static_cast<QAbstractButton *>(WidgetOf(h[6]))->click(); });
    EXPECT_TRUE(WaitFor([&] { return checked(6) && !checked(5); }));
    EXPECT_TRUE(checked(4));
    WinDestroyWindow(frame);
}

TEST_F(Dialogs, UserInputReachesTheClientInTheSystemsForm)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestInput", InputProc, CS_SIZEREDRAW, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestInput", "Input", 0, 0, 1, &client);
    ASSERT_TRUE(frame && client);
    WinSetWindowPos(frame, 0, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE);
    inputs.clear();
    // The new size must have reached the widget before the click: the expected y is counted from
    // the bottom, and with another height it would not be 179.
    ASSERT_TRUE(WaitFor([&] {
        bool ok = false;
        CallOnGui([&] {
            QWidget *w = WidgetOf(client);
            ok = w && w->isVisible() && w->height() == 200;
        });
        return ok;
    }));
    CallOnGui([&] {
        QWidget *w = WidgetOf(client);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 20));
        QTest::keyClick(w, Qt::Key_Tab);
        QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(w, 'a');
    });
    std::vector<Input> got;
    ASSERT_TRUE(PumpUntil(hab, [&] {
        std::lock_guard lk(notesLock);
        // Rebuilt from nothing in each round, since the filter runs over all inputs again and
        // would otherwise add the earlier ones twice.
        got.clear();
        for (auto &i : inputs) // the shift key's own press and release are not what is tested
            if (!(i.msg == WM_CHAR && (i.mp2 >> 16) == VK_SHIFT))
                got.push_back(i);
        // Eight are expected: the button's press and release, then a press and a release for each
        // of the three keys.
        return got.size() >= 8;
    }));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].msg, ULONG(WM_BUTTON1DOWN));
    EXPECT_EQ(got[0].mp1, ULONG(10 | (179 << 16))); // 20 from the top of 200 is 179 from the bottom
    EXPECT_EQ(got[1].msg, ULONG(WM_BUTTON1UP));
    // Names the flags that must be on and those that must be off. Bits in neither set are free, so
    // the check does not depend on them.
    struct Key {
        USHORT flagsSet, flagsClear, ch, vk;
    } keys[] = {
        {KC_VIRTUALKEY, KC_KEYUP, 0, VK_TAB},
        {KC_VIRTUALKEY | KC_KEYUP, 0, 0, VK_TAB},
        {KC_VIRTUALKEY | KC_SHIFT, KC_KEYUP, 0, VK_BACKTAB},
        {KC_VIRTUALKEY | KC_SHIFT | KC_KEYUP, 0, 0, VK_BACKTAB},
        {KC_CHAR, KC_KEYUP | KC_VIRTUALKEY, 'a', 0},
        {KC_CHAR | KC_KEYUP, 0, 'a', 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        const Input &in = got[2 + i];
        EXPECT_EQ(in.msg, ULONG(WM_CHAR)) << i;
        // The flags are the low half of mp1, and the cast drops the rest. In mp2 the character is
        // the low half and the virtual key the high half.
        USHORT fl = static_cast<USHORT>(in.mp1);
        EXPECT_EQ(fl & keys[i].flagsSet, keys[i].flagsSet) << i;
        EXPECT_EQ(fl & keys[i].flagsClear, 0) << i;
        EXPECT_EQ(in.mp2 & 0xffff, keys[i].ch) << i;
        EXPECT_EQ(in.mp2 >> 16, keys[i].vk) << i;
    }
    WinDestroyWindow(frame);
}

// Here code holds the low half of mp2, which for WM_COMMAND tells where the command came from,
// such as CMDSRC_MENU.
MRESULT MenuClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND || msg == WM_INITMENU || msg == WM_MENUEND) {
        std::lock_guard lk(notesLock);
        notes.push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), std::this_thread::get_id()});
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A frame shown with the menu bar of resource 300 over a client that notes
// its menu messages.
void MenuFrame(HAB hab, HMODULE hmod, HWND *frame, HWND *client, HWND *menu)
{
    // An ASSERT here leaves just this function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE,
    // so they stop too and do not go on with null handles.
    ASSERT_TRUE(WinRegisterClass(hab, "TestMenuClient", MenuClientProc, 0, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU;
    *frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TestMenuClient", "Menus", 0, hmod, 300, client);
    ASSERT_TRUE(*frame && *client);
    // The frame is created without WS_VISIBLE and shown here together with its place and size, so
    // it appears with the final size the checks count on.
    WinSetWindowPos(*frame, 0, 50, 50, 320, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    *menu = WinWindowFromID(*frame, FID_MENU);
    ASSERT_NE(*menu, 0u);
}

TEST_F(Dialogs, MenuBarFromResourcesCommandsAndInitMenu)
{
    HWND frame = 0, client = 0, menu = 0;
    ASSERT_NO_FATAL_FAILURE(MenuFrame(hab, hmod, &frame, &client, &menu));
    SWP swp;
    WinQueryWindowPos(client, &swp);
    EXPECT_EQ(swp.cy, 200 - kqz::win::kMenuBarHeight); // the bar takes the top of the frame

    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2u);
    // TRUE as the second half makes the search go into the pull-downs; 312 is an entry of one and
    // not on the bar.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(312, TRUE), MPFROMSHORT(MIA_DISABLED))),
              MIA_DISABLED);
    char text[16];
    // The text comes back with its tilde, which counts: "E~xit" has 5 characters.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(314, sizeof text), MPFROMP(text))), 5u);
    EXPECT_STREQ(text, "E~xit");
    // The first half is the mask of attributes to change and the second their new values, so 0
    // under MIA_DISABLED enables the entry.
    EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(312, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)));
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT;
    mi.id = 330;
    // The answer is the position taken, counted from 0: the bar had two items, so the new one is
    // at 2.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP("~Window"))), 2);

    // The user opens the pull-down and picks an entry: WM_INITMENU, then WM_COMMAND from the menu.
    notes.clear();
    bool shown = false;
    ASSERT_TRUE(WaitFor([&] {
        CallOnGui([&] {
            QWidget *w = WidgetOf(frame);
            auto *bar = w ? w->findChild<QMenuBar *>() : nullptr;
            if (!bar || bar->actions().size() != 3)
                return;
            QMenu *file = bar->actions()[0]->menu();
            // The widgets must show both changes, the enabled entry and the third item, before the
            // menu is used. On the widget the tilde has become Qt's ampersand. The choice is made
            // once, as shown then ends the wait.
            shown = file && file->actions().size() == 4 && file->actions()[1]->isEnabled() &&
                    bar->actions()[2]->text() == "&Window";
            if (shown) {
                emit file->aboutToShow();
                file->actions()[1]->trigger();
            }
        });
        return shown;
    }));
    ASSERT_TRUE(PumpUntil(hab, [] { return Notes().size() >= 2; }));
    auto n = Notes();
    EXPECT_EQ(n[0].msg, ULONG(WM_INITMENU));
    EXPECT_EQ(n[0].id, 310);
    EXPECT_EQ(n[1].msg, ULONG(WM_COMMAND));
    EXPECT_EQ(n[1].id, 312);
    EXPECT_EQ(n[1].code, CMDSRC_MENU);
    WinDestroyWindow(frame);
}

// While the bar's updating is off, the screen keeps the bar as it was
// through removals and insertions; switched on, it shows the bar as it now
// is, and a change after that shows at once again.
TEST_F(Dialogs, MenuBarUpdatingOffKeepsTheScreenUntilOn)
{
    HWND frame = 0, client = 0, menu = 0;
    ASSERT_NO_FATAL_FAILURE(MenuFrame(hab, hmod, &frame, &client, &menu));
    auto shown = [&] {
        std::vector<std::string> texts;
        CallOnGui([&] {
            QWidget *w = WidgetOf(frame);
            if (auto *bar = w ? w->findChild<QMenuBar *>() : nullptr)
                for (QAction *a : bar->actions())
                    texts.push_back(a->text().toStdString());
        });
        return texts;
    };
    const std::vector<std::string> before = shown();
    ASSERT_FALSE(before.empty());
    auto insert = [&](USHORT id, const char *text) {
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = MIS_TEXT;
        mi.id = id;
        return SHORT1FROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>(text))));
    };

    ASSERT_TRUE(WinEnableWindowUpdate(menu, FALSE));
    // Asked for by position, so the test does not depend on the id of the bar's first item.
    const USHORT first = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(first, FALSE), MPVOID);
    insert(331, "~Later");
    // Repainting the frame for another reason does not bring the change either.
    WinSetWindowText(frame, "Menus held");
    // The new title serves as a marker. Once it shows, the frame's widget has been updated after
    // the menu changed, so a bar that is still the old one was held back and is not merely late.
    ASSERT_TRUE(WaitFor([&] {
        bool titled = false;
        CallOnGui([&] {
            QWidget *w = WidgetOf(frame);
            titled = w && w->windowTitle() == "Menus held";
        });
        return titled;
    }));
    EXPECT_EQ(shown(), before);

    ASSERT_TRUE(WinEnableWindowUpdate(menu, TRUE));
    // The expected bar is the old one without its first item, with the new item at the end.
    std::vector<std::string> now(before.begin() + 1, before.end());
    now.push_back("&Later");
    EXPECT_TRUE(WaitFor([&] { return shown() == now; })) << shown().size();
    insert(332, "~Again");
    now.push_back("&Again");
    EXPECT_TRUE(WaitFor([&] { return shown() == now; })) << shown().size();
    WinDestroyWindow(frame);
}

TEST_F(Dialogs, PopupMenuOverAWindow)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestMenuClient", MenuClientProc, 0, 0));
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestMenuClient", "Pop-up", 0, 0, 1, &client);
    ASSERT_TRUE(frame && client);
    HWND menu = WinLoadMenu(client, hmod, 300); // not a frame: a menu kept for pop-ups
    ASSERT_NE(menu, 0u);
    // The menu hangs under the invisible object window until WinPopupMenu shows it, so loading it
    // adds no bar to the client.
    EXPECT_EQ(WinQueryWindow(menu, QW_PARENT), HWND_OBJECT);
    EXPECT_FALSE(WinPopupMenu(client, client, client, 0, 0, 0, 0)); // not a menu
    ASSERT_TRUE(WinPopupMenu(client, client, menu, 20, 20, 0, 0));
    notes.clear();
    bool done = false;
    ASSERT_TRUE(WaitFor([&] {
        CallOnGui([&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *m = qobject_cast<QMenu *>(w);
                if (!m || m->objectName() != "kqzPopup" || !m->isVisible())
                    continue;
                ASSERT_EQ(m->actions().size(), 2);
                // Triggering the entry by hand does not close the menu as a real click would, so
                // close() follows. That makes two reasons to end, and WM_MENUEND must still come
                // once.
                m->actions()[1]->trigger(); // "Help"
                m->close();
                done = true;
            }
        });
        return done;
    }));
    ASSERT_TRUE(PumpUntil(hab, [] { return Notes().size() >= 2; }));
    EXPECT_EQ(Notes()[0].msg, ULONG(WM_COMMAND));
    EXPECT_EQ(Notes()[0].id, 320);
    EXPECT_EQ(Notes()[1].msg, ULONG(WM_MENUEND)); // once, though both the choice and the close end it
    EXPECT_EQ(Notes()[1].id, 300);

    // The focus moved by the program to another window ends the pop-up too, told once.
    HWND field =
        WinCreateWindow(client, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 10, 80, 20, client, HWND_TOP, 7, nullptr, nullptr);
    ASSERT_NE(field, 0u);
    ASSERT_TRUE(WinPopupMenu(client, client, menu, 20, 20, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return kqz::win::gui::PopupShown(menu); }));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field));
    ASSERT_TRUE(WaitFor([&] { return !kqz::win::gui::PopupShown(menu); }));
    ASSERT_TRUE(PumpUntil(hab, [] { return Notes().size() >= 3; }));
    // The condition just counts rounds: it holds at the 21st, after about 100 ms of pumping. A
    // second WM_MENUEND sent late would have been dispatched by then and would fail the exact
    // count of 3.
    int served = 0;
    PumpUntil(hab, [&] { return ++served > 20; }); // a second end has had its chance
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[2].msg, ULONG(WM_MENUEND));

    // Over the desktop, at a point of the screen: shown as well, its owner told as before.
    EXPECT_FALSE(WinPopupMenu(HWND_OBJECT, client, menu, 20, 20, 0, 0));
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, client, menu, 40, 40, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return kqz::win::gui::PopupShown(menu); }));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, client)); // the field has it already
    ASSERT_TRUE(WaitFor([&] { return !kqz::win::gui::PopupShown(menu); }));
    ASSERT_TRUE(PumpUntil(hab, [] { return Notes().size() >= 4; }));
    EXPECT_EQ(Notes()[3].msg, ULONG(WM_MENUEND));
    // Destroyed by itself, since its parent is the object window and not the frame.
    WinDestroyWindow(menu);
    WinDestroyWindow(frame);
}

// Needs a fresh root so that no entry exists at the start, but no queue and no module.
class Profiles : public FreshRoot {};

TEST_F(Profiles, UserBeforeSystemAndDefaults)
{
    // With the key in neither profile the caller's default comes back.
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1), -1);
    ASSERT_TRUE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", "3000"));
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1), 3000);
    // The user's "0" must win over the system's 3000: a value that is present and zero is not the
    // same as a missing one.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", "0"));
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1), 0);
    EXPECT_EQ(PrfQueryProfileInt(HINI_SYSTEMPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1), 3000);
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "TL_National", "sDate", "."));
    char buf[8];
    // The length includes the terminating null, so "." counts as 2, unlike WinLoadString above.
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "TL_National", "sDate", "/", buf, sizeof buf), 2u);
    EXPECT_STREQ(buf, ".");
    PrfQueryProfileString(HINI_USERPROFILE, "TL_National", "sTime", ":", buf, sizeof buf);
    EXPECT_STREQ(buf, ":");
    // Deleting a key, and a value that would not read back, refused.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", nullptr));
    // With the user's entry gone the system's value shows through again; the deletion touched one
    // profile only.
    EXPECT_EQ(PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1), 3000);
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "two\nlines"));
    // HINI_PROFILE stands for both profiles when reading. A write has to name one of them.
    EXPECT_FALSE(PrfWriteProfileString(HINI_PROFILE, "A", "k", "v"));
}

} // namespace
