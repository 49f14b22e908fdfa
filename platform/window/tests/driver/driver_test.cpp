/*
 * The test driver: a program of its own driven from this process through its
 * endpoint (find, type, click, read, list, menus, boxes answered, a grab), a
 * program without the setting that cannot be driven, another user kept out,
 * the command program, and the records that cross between them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "driver_wire.h"
#include "fixture.h"
#include "kqz/dos_queue.h"
#include "kqz/win.h"
#include "rawqueue.h"
#include "target_process.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
namespace wire = kqz::win::driver::wire;

class WindowDriver : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        Boxes(); // what an earlier case showed in this process is not this one's
    }
    HWND Control(HWND parent, ULONG id)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvControl(parent, id, &h), NO_ERROR) << id;
        return h;
    }
    std::vector<std::string> Lines(HWND h)
    {
        char buf[4096];
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(h, buf, sizeof buf, &n), NO_ERROR);
        std::vector<std::string> out;
        std::istringstream in(buf);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        EXPECT_EQ(out.size(), n);
        return out;
    }
    WDRVINFO Info(HWND h)
    {
        WDRVINFO i{};
        EXPECT_EQ(WinDrvQueryWindow(h, &i), NO_ERROR);
        return i;
    }
    // The boxes shown since the last ask.
    std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX b[8];
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryBoxes(b, 8, &n), NO_ERROR);
        return std::vector<WDRVBOX>(b, b + n);
    }
    // Waits for an open box with window id, as a person waits for it to show.
    WDRVBOX OpenBox(ULONG id)
    {
        for (int i = 0; i < 250; ++i) {
            for (const WDRVBOX &b : Boxes())
                if (b.fOpen && b.idWindow == id)
                    return b;
            usleep(20 * 1000);
        }
        return WDRVBOX{};
    }
};

// Everything a walk does to a program of its own, from another process.
TEST_F(WindowDriver, DrivesAProgramOfAnotherProcess)
{
    Target t(true);
    ASSERT_TRUE(t.Ready());
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", 500, "Driver target", 0, 10000, &dlg), NO_ERROR);
    EXPECT_EQ(dlg, t.dialog);
    HWND byPrefix = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Driver f", WDRV_TITLE_PREFIX, 0, &byPrefix), NO_ERROR);
    EXPECT_EQ(byPrefix, t.frame);
    HWND none = 7;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", 500, "Driver targe", 0, 0, &none), WDRV_NOT_FOUND) << "a title matches whole";
    EXPECT_EQ(none, 0u);

    const WDRVINFO d = Info(dlg);
    EXPECT_STREQ(d.szText, "Driver target");
    EXPECT_EQ(d.pid, static_cast<PID>(t.Pid()));
    EXPECT_TRUE(d.fVisible);

    HWND field = Control(dlg, 501), greet = Control(dlg, 502), list = Control(dlg, 503), loud = Control(dlg, 504),
         never = Control(dlg, 506);
    ASSERT_TRUE(field && greet && list && loud && never);
    EXPECT_STREQ(Info(field).szClass, "#6");
    EXPECT_FALSE(Info(never).fEnabled);

    // Typed text lands in the field, named keys do as a keyboard's would.
    ASSERT_EQ(WinDrvType(field, "Worlx{Back}d"), NO_ERROR);
    EXPECT_STREQ(Info(field).szText, "World");
    EXPECT_EQ(WinDrvType(field, "{Nope}"), WDRV_BAD_KEYS);
    EXPECT_EQ(WinDrvType(field, "{Enter"), WDRV_BAD_KEYS);
    EXPECT_STREQ(Info(field).szText, "World") << "nothing is typed of keys that are refused";

    // A click on the check box checks it; a click on a disabled button does nothing.
    ASSERT_EQ(WinDrvClick(loud, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Info(loud).fChecked);
    ASSERT_EQ(WinDrvClick(never, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);

    // Greet asks a box; its answer is pressed like a button and the program goes on.
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(WinDrvClick(greet, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box = OpenBox(1234);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_EQ(box.ulMessage, 1234u);
    EXPECT_FALSE(box.fDialog);
    EXPECT_STREQ(box.szCaption, "Greeting");
    EXPECT_STREQ(box.szText, "KQZ1234I: Greeted World.");
    EXPECT_EQ(box.pid, static_cast<PID>(t.Pid()));
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_CANCEL), NO_ERROR);
    std::vector<std::string> expected = {"Hello World", "answer 2"};
    for (int i = 0; i < 100 && Lines(list) != expected; ++i)
        usleep(20 * 1000);
    EXPECT_EQ(Lines(list), expected);
    const std::vector<WDRVBOX> after = Boxes();
    ASSERT_EQ(after.size(), 1u) << "the box, now closed, is told of once more";
    EXPECT_FALSE(after[0].fOpen);
    EXPECT_TRUE(Boxes().empty());

    // Enter in the field presses the default button (Greet) as the dialog's own handling does.
    ASSERT_EQ(WinDrvType(field, "{Enter}"), NO_ERROR);
    box = OpenBox(1234);
    ASSERT_NE(box.hwnd, 0u);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);

    // Menus: the pull-down opens first, a disabled item cannot be chosen.
    EXPECT_EQ(WinDrvChooseMenu(t.frame, 612), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenu(t.frame, 611), NO_ERROR);
    box = OpenBox(1234);
    ASSERT_NE(box.hwnd, 0u);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(WinDrvChooseMenu(t.frame, 699), WDRV_NOT_FOUND);
    // By what the item reads (for ids given out at run time), the same choice.
    EXPECT_EQ(WinDrvChooseMenuText(t.frame, "Never"), WDRV_DISABLED);
    EXPECT_EQ(WinDrvChooseMenuText(t.frame, "Nowhere"), WDRV_NOT_FOUND);
    EXPECT_EQ(WinDrvChooseMenuText(t.frame, "File"), WDRV_NOT_FOUND) << "a pull-down is no choice";
    ASSERT_EQ(WinDrvChooseMenuText(t.frame, "Greet"), NO_ERROR);
    box = OpenBox(1234);
    ASSERT_NE(box.hwnd, 0u);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    expected = {"Hello World", "answer 2", "Hello World", "answer 1",   "opened 610", "opened 610",  "menu 611",
                "Hello World", "answer 1", "opened 610",  "opened 610", "menu 611",   "Hello World", "answer 1"};
    for (int i = 0; i < 100 && Lines(list) != expected; ++i)
        usleep(20 * 1000);
    EXPECT_EQ(Lines(list), expected);
    // What of the list is in view is read from the other process too.
    LONG top = -1;
    ULONG inView = 0;
    ASSERT_EQ(WinDrvQueryView(list, &top, &inView), NO_ERROR);
    EXPECT_GE(top, 0);
    EXPECT_GT(inView, 0u);
    EXPECT_LE(top + static_cast<LONG>(inView), static_cast<LONG>(expected.size()));
    EXPECT_EQ(WinDrvQueryView(field, &top, &inView), WDRV_INVALID);
    // Where the other process's frame is, shown, and a list inside it, in its parent's coordinates.
    SWP framePos{}, listPos{};
    ASSERT_EQ(WinDrvQueryPos(t.frame, &framePos), NO_ERROR);
    EXPECT_EQ(framePos.hwnd, t.frame);
    EXPECT_GT(framePos.cx, 0);
    EXPECT_GT(framePos.cy, 0);
    EXPECT_TRUE(framePos.fl & SWP_SHOW);
    EXPECT_FALSE(framePos.fl & (SWP_MINIMIZE | SWP_MAXIMIZE));
    ASSERT_EQ(WinDrvQueryPos(list, &listPos), NO_ERROR);
    EXPECT_GT(listPos.cx, 0);
    EXPECT_EQ(WinDrvQueryPos(list, nullptr), WDRV_INVALID);

    // A double click on the list enters the line under it, as the program's own handling says.
    ASSERT_EQ(WinDrvClick(list, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
    for (int i = 0; i < 100 && std::string(Info(field).szText).rfind("entered ", 0) != 0; ++i)
        usleep(20 * 1000);
    const std::string entered = Info(field).szText;
    ASSERT_EQ(entered.rfind("entered ", 0), 0u) << entered;
    const std::vector<std::string> shown = Lines(list);
    EXPECT_NE(std::find(shown.begin(), shown.end(), entered.substr(8)), shown.end()) << entered;

    // Lists in the order they are shown: a list box, a sorted combination box, a container.
    EXPECT_EQ(Lines(Control(dlg, 507)), (std::vector<std::string>{"Apples", "Figs", "Pears"}));
    EXPECT_EQ(Lines(Control(dlg, 508)), (std::vector<std::string>{"Scan", "Search", "Work baskets"}));
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 5, MPVOID, MPVOID)); // the details view
    expected = {"Object\tKind", "Scan\tprofiles", "Search\tcontainer", "Work baskets\tlist"};
    for (int i = 0; i < 100 && Lines(Control(dlg, 508)) != expected; ++i)
        usleep(20 * 1000);
    EXPECT_EQ(Lines(Control(dlg, 508)), expected) << "column titles first, hidden columns left out";
    char tiny[8];
    ULONG count = 0;
    EXPECT_EQ(WinDrvQueryLines(Control(dlg, 508), tiny, sizeof tiny, &count), WDRV_TOO_SMALL);
    EXPECT_EQ(count, 4u); // the titles and three records

    // A grab is a PNG file, owner-only.
    const std::string png = root + "/LOG/dialog.png";
    ASSERT_EQ(WinDrvGrab(dlg, png.c_str()), NO_ERROR);
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    EXPECT_EQ(std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
    struct stat st {};
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Escape cancels the dialog, whose program then ends with its own code.
    // Its answer may come before its end, or the end first.
    const APIRET closed = WinDrvType(dlg, "{Esc}");
    EXPECT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_EQ(t.Ended(10000), 7);
    WDRVINFO gone{};
    EXPECT_NE(WinDrvQueryWindow(dlg, &gone), NO_ERROR);
}

// The same calls drive windows of the caller's own process, here a dialog run modally
// by a thread of its own: no endpoint is needed, and none is asked.
MRESULT OwnDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 502) {
        char text[32] = "";
        WinQueryWindowText(WinWindowFromID(hwnd, 501), sizeof text, text);
        const ULONG answer = WinMessageBox(HWND_DESKTOP, hwnd, text, "Own", 4321, MB_YESNO);
        WinSetWindowText(WinWindowFromID(hwnd, 501), answer == MBID_YES ? "yes" : "no");
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A client that paints itself red, and the paints it was asked for.
std::atomic<int> redPaints{0};
MRESULT RedProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r{};
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_RED);
        WinEndPaint(hps);
        ++redPaints;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A grab armed for a window's id catches the window as it shows, painted,
// even one that goes again before its thread handles a single message; a
// window of another id is left alone, and the arm is spent once used.
TEST_F(WindowDriver, AnArmedGrabCatchesAWindowThatGoesAtOnce)
{
    const std::string png = root + "/LOG/shown.png";
    ASSERT_EQ(WinDrvGrabWhenShown(777, png.c_str()), NO_ERROR);
    auto flash = [](ULONG id) {
        std::thread runner([id] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "RedClient", RedProc, 0, 0);
            ULONG fl = FCF_TITLEBAR;
            HWND client = 0;
            HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "RedClient", "Flash", 0, 0, id, &client);
            WinSetWindowPos(frame, 0, 40, 40, 200, 120, SWP_MOVE | SWP_SIZE);
            WinShowWindow(frame, TRUE);
            WinDestroyWindow(frame);
            WinDestroyMsgQueue(hmq);
        });
        runner.join();
    };
    struct stat st {};
    flash(778);
    EXPECT_NE(stat(png.c_str(), &st), 0) << "another id";
    redPaints = 0;
    flash(777);
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_NE(stat((png + ".part").c_str(), &st), 0) << "the picture is whole";
    EXPECT_EQ(redPaints.load(), 1) << "painted before the grab";
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() * 3 / 4), QColor(Qt::red));
    ASSERT_EQ(unlink(png.c_str()), 0);
    flash(777);
    EXPECT_NE(stat(png.c_str(), &st), 0) << "the arm was spent";
}

// The picture is renamed over its file, so a path that names anything but a
// regular file (a device, a pipe, a folder) is refused at arming and never
// replaced.
TEST_F(WindowDriver, AGrabIsNeverArmedOverAFileThatIsNoRegularFile)
{
    const std::string fifo = root + "/LOG/pipe.png", folder = root + "/LOG/folder.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string &target : {fifo, folder, std::string("/dev/null")})
        EXPECT_EQ(WinDrvGrabWhenShown(779, target.c_str()), WDRV_INVALID) << target;
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(WinDrvGrabWhenShown(779, (root + "/LOG/new.png").c_str()), NO_ERROR) << "a file not yet there";
}

TEST_F(WindowDriver, DrivesWindowsOfItsOwnProcess)
{
    ASSERT_EQ(unsetenv(WDRV_SETTING), 0);
    std::atomic<ULONG> result{0};
    std::thread runner([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        char fail[256];
        HMODULE res = 0;
        if (DosLoadModule(fail, sizeof fail, "kqzwdrv_res", &res) == NO_ERROR)
            result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, OwnDialogProc, res, 500, nullptr);
        WinDestroyMsgQueue(hmq);
    });
    HWND dlg = 0, field = 0, greet = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", 500, "Driver target", WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, 501, &field), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, 502, &greet), NO_ERROR);
    EXPECT_EQ(Info(dlg).pid, static_cast<PID>(getpid()));
    // A click into the field gives it the focus, as a person's does.
    HWND list = 0;
    ASSERT_EQ(WinDrvControl(dlg, 503, &list), NO_ERROR);
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, list));
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), list);
    ASSERT_EQ(WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), field);
    // The box's text begins with letters and digits, as an item's id does, but with no
    // message number.
    ASSERT_EQ(WinDrvType(field, "QZY808OCAXW is saved."), NO_ERROR);
    ASSERT_EQ(WinDrvClick(greet, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box = OpenBox(4321);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szText, "QZY808OCAXW is saved.");
    EXPECT_EQ(box.ulMessage, 4321u) << "a text without a message number gives the window id";
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_YES), NO_ERROR);
    for (int i = 0; i < 100 && std::string(Info(field).szText) != "yes"; ++i)
        usleep(20 * 1000);
    EXPECT_STREQ(Info(field).szText, "yes");
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, MBID_YES), WDRV_NOT_FOUND) << "a closed box answered";
    ASSERT_EQ(WinDrvType(dlg, "{Esc}"), NO_ERROR);
    runner.join();
    EXPECT_EQ(result.load(), ULONG(DID_CANCEL));
    // The ends of the box and of the modal dialog itself are told, oldest first.
    const std::vector<WDRVBOX> left = Boxes();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].fDialog);
    EXPECT_FALSE(left[0].fOpen);
    EXPECT_EQ(left[0].idWindow, 500u);
    EXPECT_STREQ(left[0].szCaption, "Driver target");
    EXPECT_FALSE(left[1].fDialog);
    EXPECT_FALSE(left[1].fOpen);
    EXPECT_EQ(left[1].idWindow, 4321u);
    EXPECT_TRUE(Boxes().empty());
}

// A box answered by the installation's answers without being shown is still told, once,
// as closed.
TEST_F(WindowDriver, ABoxAnsweredUnattendedIsTold)
{
    ASSERT_EQ(setenv("KQZBOXANSWERS", "4322=NO", 1), 0);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "KQZ6733E: refused", "Logon", 4322, MB_YESNO), ULONG(MBID_NO));
    unsetenv("KQZBOXANSWERS");
    const std::vector<WDRVBOX> told = Boxes();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].hwnd, 0u);
    EXPECT_FALSE(told[0].fOpen);
    EXPECT_EQ(told[0].idWindow, 4322u);
    EXPECT_EQ(told[0].ulMessage, 6733u) << "the number the text begins with";
    EXPECT_STREQ(told[0].szCaption, "Logon");
    EXPECT_TRUE(Boxes().empty());
    WinDestroyMsgQueue(hmq);
}

// A program started without the setting opens no endpoint: its windows are
// neither found nor driven, though their handles are known.
TEST_F(WindowDriver, AProgramWithoutTheSettingCannotBeDriven)
{
    Target t(false);
    ASSERT_TRUE(t.Ready());
    HWND h = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", 500, nullptr, 0, 500, &h), WDRV_NOT_FOUND);
    WDRVINFO i{};
    EXPECT_EQ(WinDrvQueryWindow(t.dialog, &i), WDRV_NO_ENDPOINT);
    EXPECT_EQ(WinDrvType(t.dialog, "{Esc}"), WDRV_NO_ENDPOINT);
    EXPECT_EQ(t.Ended(300), -1) << "the program was driven";
}

// A container's records are opened as a person opens them: the keys typed into it move its
// cursor and Enter opens the record there, a double click on a record's line opens that one
// (in either view, wherever the view laid the line out), and a right click (or Shift+F10)
// asks for the record's pop-up menu, which is found while it is up and chosen from.
TEST_F(WindowDriver, ContainerRecordsOpenByKeysClicksAndPopUpMenu)
{
    Target t(true);
    ASSERT_TRUE(t.Ready());
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", 500, "Driver target", WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    const HWND cnr = Control(dlg, 508), field = Control(dlg, 501);
    ASSERT_EQ(Lines(cnr), (std::vector<std::string>{"Scan", "Search", "Work baskets"}));
    auto told = [&](const std::string &want) {
        for (int i = 0; i < 150 && Info(field).szText != want; ++i)
            usleep(20 * 1000);
        return std::string(Info(field).szText);
    };
    struct Step {
        const char *keys; // typed into the container, or null for a click
        LONG line;
        ULONG flags;
        APIRET rc;
        const char *shows; // the field afterwards, or null when unchanged
    };
    const Step steps[] = {
        {"{Down}{Enter}", 0, 0, NO_ERROR, "opened Scan (key)"},
        {"{Down}{Enter}", 0, 0, NO_ERROR, "opened Search (key)"},
        {nullptr, 2, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE, NO_ERROR, "opened Work baskets (mouse)"},
        {"{Home}{Enter}", 0, 0, NO_ERROR, "opened Scan (key)"},
        {nullptr, 3, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE, WDRV_NOT_FOUND, nullptr},
        {nullptr, -1, WDRV_CLICK_LINE, WDRV_NOT_FOUND, nullptr},
    };
    for (const Step &st : steps) {
        const APIRET rc = st.keys ? WinDrvType(cnr, st.keys) : WinDrvClick(cnr, 0, st.line, st.flags);
        EXPECT_EQ(rc, st.rc) << (st.keys ? st.keys : "click");
        if (st.shows) {
            EXPECT_EQ(told(st.shows), st.shows);
        }
    }
    EXPECT_EQ(WinDrvClick(field, 0, 0, WDRV_CLICK_LINE), WDRV_INVALID) << "a field has no lines";

    // The pop-up menu of a record, as the program puts it up; gone once chosen from.
    HWND menu = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, WDRV_VISIBLE_ONLY, 0, &menu), WDRV_NOT_FOUND);
    ASSERT_EQ(WinDrvClick(cnr, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_RIGHT), NO_ERROR);
    EXPECT_EQ(told("menu for Search"), "menu for Search");
    ASSERT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, WDRV_VISIBLE_ONLY, 5000, &menu), NO_ERROR);
    EXPECT_EQ(WinDrvChooseMenu(menu, 622), WDRV_DISABLED);
    EXPECT_EQ(WinDrvChooseMenuText(menu, "Delete"), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenuText(menu, "Open"), NO_ERROR);
    EXPECT_EQ(told("popup Search"), "popup Search");
    HWND again = 0;
    for (int i = 0; i < 100 && WinDrvFindWindow(0, "#4", 620, nullptr, 0, 0, &again) == NO_ERROR; ++i)
        usleep(20 * 1000);
    EXPECT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, 0, 0, &again), WDRV_NOT_FOUND);

    // Shift+F10 asks for the menu of the record the cursor is on.
    ASSERT_EQ(WinDrvType(cnr, "{Home}{Shift+F10}"), NO_ERROR);
    EXPECT_EQ(told("menu for Scan"), "menu for Scan");
    ASSERT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, WDRV_VISIBLE_ONLY, 5000, &menu), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(menu, 621), NO_ERROR);
    EXPECT_EQ(told("popup Scan"), "popup Scan");

    // The details view lays its lines out as rows under the column titles.
    ASSERT_TRUE(WinPostMsg(dlg, WM_USER + 5, MPVOID, MPVOID));
    for (int i = 0; i < 100 && Lines(cnr).size() != 4; ++i)
        usleep(20 * 1000);
    ASSERT_EQ(WinDrvClick(cnr, 0, 2, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    EXPECT_EQ(told("opened Work baskets (mouse)"), "opened Work baskets (mouse)");
    ASSERT_EQ(WinDrvType(cnr, "{Up}{Enter}"), NO_ERROR);
    EXPECT_EQ(told("opened Search (key)"), "opened Search (key)");
}

// However a pop-up menu goes (Escape typed into it, a click elsewhere, keys for another
// window, another pop-up put up, a choice from it), it is no longer shown and its owner hears
// of its end once; the next pop-up is the one chosen from.
TEST_F(WindowDriver, PopUpMenuEndsOnceHoweverItGoes)
{
    Target t(true);
    ASSERT_TRUE(t.Ready());
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", 500, "Driver target", WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    const HWND cnr = Control(dlg, 508), field = Control(dlg, 501), list = Control(dlg, 503);
    auto ends = [&](size_t want) {
        for (int i = 0; i < 150 && Lines(list).size() < want; ++i)
            usleep(20 * 1000);
        usleep(100 * 1000); // and no second end after it
        std::vector<std::string> lines = Lines(list);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), "ended 620"));
    };
    auto up = [&](LONG line) {
        HWND menu = 0;
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_RIGHT), NO_ERROR);
        EXPECT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, WDRV_VISIBLE_ONLY, 5000, &menu), NO_ERROR);
        return menu;
    };
    auto shown = [&](HWND menu) { return Info(menu).fVisible != FALSE; };
    struct Dismissal {
        const char *what;
        std::function<APIRET(HWND)> act;
    };
    const Dismissal dismissals[] = {
        {"Escape", [](HWND menu) { return WinDrvType(menu, "{Esc}"); }},
        {"a click elsewhere", [&](HWND) { return WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0); }},
        {"keys for another window", [&](HWND) { return WinDrvType(field, "x"); }},
        {"a choice", [](HWND menu) { return WinDrvChooseMenu(menu, 621); }},
    };
    size_t ended = 0;
    for (const Dismissal &d : dismissals) {
        SCOPED_TRACE(d.what);
        const HWND menu = up(1);
        ASSERT_NE(menu, 0u);
        EXPECT_TRUE(shown(menu));
        ASSERT_EQ(d.act(menu), NO_ERROR);
        EXPECT_EQ(ends(ended + 1), ended + 1);
        ++ended;
        EXPECT_FALSE(shown(menu));
        HWND still = 0;
        EXPECT_EQ(WinDrvFindWindow(0, "#4", 620, nullptr, WDRV_VISIBLE_ONLY, 0, &still), WDRV_NOT_FOUND);
    }
    // A pop-up put up while one is up ends that one; the choice reaches the new one's record.
    ASSERT_NE(up(1), 0u);
    const HWND menu = up(0);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(ends(ended + 1), ended + 1);
    ASSERT_EQ(WinDrvChooseMenu(menu, 621), NO_ERROR);
    for (int i = 0; i < 150 && Info(field).szText != std::string("popup Scan"); ++i)
        usleep(20 * 1000);
    EXPECT_STREQ(Info(field).szText, "popup Scan");
    EXPECT_EQ(ends(ended + 2), ended + 2);
}

// Another user's program may neither open a driven program's endpoint nor have
// what it writes past the layer read.
TEST_F(WindowDriver, AnotherUsersConnectionIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a driver as another user";
    Target t(true);
    ASSERT_TRUE(t.Ready());
    HWND field = 0;
    ASSERT_EQ(WinDrvFindWindow(t.dialog, nullptr, 501, nullptr, 0, 10000, &field), NO_ERROR);
    const std::string endpoint = WDRV_QUEUE_PREFIX + std::to_string(t.Pid());
    pid_t stranger = ForkAsStranger([&] {
        PID owner = 0;
        HQUEUE q = 0;
        if (DosOpenQueue(&owner, &q, endpoint.c_str()) != ERROR_ACCESS_DENIED)
            return 1;
        wire::Request rq;
        rq.op = wire::Op::Type;
        rq.hwnd = field;
        rq.text1 = "forged";
        const std::vector<uint8_t> bytes = wire::Encode(rq);
        RawWriter raw(endpoint.c_str());
        if (raw.Ok())
            raw.Send(0, static_cast<uint32_t>(bytes.size()), 0, -1, bytes.data());
        return 0;
    });
    EXPECT_EQ(WaitChild(stranger), 0);
    usleep(300 * 1000);
    WDRVINFO i{};
    ASSERT_EQ(WinDrvQueryWindow(field, &i), NO_ERROR);
    EXPECT_STREQ(i.szText, "") << "a stranger's keys were typed";
}

// Scripts drive windows through the command program, one command a line.
TEST_F(WindowDriver, TheCommandProgramDrivesForScripts)
{
    Target t(true);
    ASSERT_TRUE(t.Ready());
    const std::string script = root + "/LOG/commands.txt", out = root + "/LOG/answers.txt";
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(t.dialog, 508, &cnr), NO_ERROR);
    {
        std::ofstream s(script);
        s << "find class #1 id 500 wait 10000 title Driver target\n"
          << "control " << t.dialog << " 501\n"
          << "type " << t.dialog << " Hi there\n"
          << "query " << t.dialog << "\n"
          << "menu " << t.frame << " 612\n"
          << "lines " << t.dialog << "\n"
          << "click " << cnr << " line 9 double\n"
          << "bogus\n"
          << "quit\n";
    }
    const std::string cmd = std::string(KQZWINDRIVER_PROGRAM) + " < " + script + " > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);)
        got.push_back(l);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "found " + std::to_string(t.dialog));
    EXPECT_EQ(got[1].rfind("found ", 0), 0u);
    EXPECT_EQ(got[2], "typed 0");
    EXPECT_EQ(got[3].rfind("window " + std::to_string(t.dialog) + " id 500 class #1 visible 1 enabled 1", 0), 0u);
    EXPECT_EQ(got[3].substr(got[3].size() - 18), "text Driver target");
    EXPECT_EQ(got[4], "chose " + std::to_string(WDRV_DISABLED));
    EXPECT_EQ(got[5], "failed " + std::to_string(WDRV_INVALID)) << "a dialog has no lines";
    EXPECT_EQ(got[6], "clicked " + std::to_string(WDRV_NOT_FOUND)) << "the container has three lines";
    EXPECT_EQ(got[7], "unknown bogus");
    // The dialog's field had the focus: the text went there.
    HWND field = 0;
    ASSERT_EQ(WinDrvControl(t.dialog, 501, &field), NO_ERROR);
    WDRVINFO i{};
    ASSERT_EQ(WinDrvQueryWindow(field, &i), NO_ERROR);
    EXPECT_STREQ(i.szText, "Hi there");

    // Closing the frame from its system menu closes it as its title bar does: the
    // program's own handling of the close ends it.
    const APIRET closed = WinDrvChooseMenu(t.frame, SC_CLOSE);
    EXPECT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_EQ(t.Ended(10000), 7);
}

// The records between a driver and an endpoint: what one encoder writes the
// decoder reads back, and anything else is refused before a field is used.
TEST(WindowDriverWire, RecordsRoundTripAndOthersAreRefused)
{
    wire::Request rq;
    rq.op = wire::Op::Click;
    rq.seq = 9;
    rq.hwnd = 0x10002;
    rq.id = 77;
    rq.flags = WDRV_CLICK_DOUBLE;
    rq.x = -1;
    rq.y = 12;
    rq.waitMs = 500;
    rq.text1 = "caf\xc3\xa9";
    rq.text2 = "two";
    const std::vector<uint8_t> b = wire::Encode(rq);
    ASSERT_EQ(b.size(), wire::kRequestHeader + 5 + 3);
    auto back = wire::DecodeRequest(b.data(), b.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->op, rq.op);
    EXPECT_EQ(back->seq, 9u);
    EXPECT_EQ(back->hwnd, rq.hwnd);
    EXPECT_EQ(back->x, -1);
    EXPECT_EQ(back->y, 12);
    EXPECT_EQ(back->text1, rq.text1);
    EXPECT_EQ(back->text2, "two");

    struct Case {
        const char *what;
        size_t at; // a byte changed, or the size cut when change is 0
        uint8_t change;
        size_t size;
    } cases[] = {
        {"too short", 0, 0, wire::kRequestHeader - 1},  {"one byte more", 0, 0, b.size() + 1},
        {"one byte less", 0, 0, b.size() - 1},          {"another tag", 0, 0x01, b.size()},
        {"no such operation", 2, 0x40, b.size()},       {"a text longer than what came", 32, 0x01, b.size()},
        {"a text longer than any", 35, 0x10, b.size()},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> m = b;
        m.resize(std::max(c.size, b.size()));
        m[c.at] ^= c.change;
        EXPECT_FALSE(wire::DecodeRequest(m.data(), c.size)) << c.what;
    }

    wire::Answer a;
    a.op = wire::Op::Boxes;
    a.seq = 3;
    a.rc = 0;
    WDRVBOX one{};
    one.hwnd = 5;
    one.idWindow = 6733;
    one.ulMessage = 6733;
    one.fOpen = TRUE;
    std::strcpy(one.szCaption, "Logon");
    std::strcpy(one.szText, "KQZ6733E: refused");
    WDRVBOX two = one;
    two.fOpen = FALSE;
    two.fDialog = TRUE;
    std::strcpy(two.szText, "");
    wire::AppendBox(a.text, one);
    wire::AppendBox(a.text, two);
    const std::vector<uint8_t> ab = wire::Encode(a);
    auto ba = wire::DecodeAnswer(ab.data(), ab.size());
    ASSERT_TRUE(ba);
    std::vector<WDRVBOX> boxes;
    ASSERT_TRUE(wire::DecodeBoxes(ba->text, &boxes));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_STREQ(boxes[0].szText, "KQZ6733E: refused");
    EXPECT_TRUE(boxes[0].fOpen);
    EXPECT_TRUE(boxes[1].fDialog);
    EXPECT_FALSE(boxes[1].fOpen);
    std::vector<WDRVBOX> cut;
    EXPECT_FALSE(wire::DecodeBoxes(ba->text.substr(0, ba->text.size() - 1), &cut));
    EXPECT_FALSE(wire::DecodeAnswer(ab.data(), ab.size() - 1));

    // A list's view: none shown is -1; a record of another size is refused.
    int32_t top = 0;
    uint32_t shown = 7;
    ASSERT_TRUE(wire::DecodeView(wire::EncodeView(-1, 0), &top, &shown));
    EXPECT_EQ(top, -1);
    EXPECT_EQ(shown, 0u);
    ASSERT_TRUE(wire::DecodeView(wire::EncodeView(40, 12), &top, &shown));
    EXPECT_EQ(top, 40);
    EXPECT_EQ(shown, 12u);
    EXPECT_FALSE(wire::DecodeView(wire::EncodeView(40, 12) + '\0', &top, &shown));
    EXPECT_FALSE(wire::DecodeView(wire::EncodeView(40, 12).substr(1), &top, &shown));

    // A place left of and below the screen keeps its signs; a record of another size is refused.
    SWP place{};
    place.x = -12;
    place.y = -700;
    place.cx = 640;
    place.cy = 480;
    place.fl = SWP_SHOW | SWP_MAXIMIZE;
    SWP placeRead{};
    ASSERT_TRUE(wire::DecodePos(wire::EncodePos(place), &placeRead));
    EXPECT_EQ(placeRead.x, -12);
    EXPECT_EQ(placeRead.y, -700);
    EXPECT_EQ(placeRead.cx, 640);
    EXPECT_EQ(placeRead.cy, 480);
    EXPECT_EQ(placeRead.fl, place.fl);
    EXPECT_FALSE(wire::DecodePos(wire::EncodePos(place) + '\0', &placeRead));
    EXPECT_FALSE(wire::DecodePos(wire::EncodePos(place).substr(1), &placeRead));

    WDRVINFO info{};
    info.hwnd = 1;
    info.id = 500;
    info.fEnabled = TRUE;
    std::strcpy(info.szClass, "#1");
    std::strcpy(info.szText, "Driver target");
    WDRVINFO read{};
    const std::string enc = wire::EncodeInfo(info);
    ASSERT_TRUE(wire::DecodeInfo(enc, &read));
    EXPECT_STREQ(read.szText, "Driver target");
    EXPECT_TRUE(read.fEnabled);
    EXPECT_FALSE(wire::DecodeInfo(enc + "x", &read));
    EXPECT_FALSE(wire::DecodeInfo(enc.substr(0, 20), &read));
}

} // namespace
