// The mounter's operator window and its dialogs, offscreen, driven by
// messages as an operator would drive them. The window runs on a thread of
// its own with the resource module's dialogs; the mount manager it calls is
// played by the test, which records every routing and answers the volume
// queries with the state the test chooses. Notices are blocks of this process,
// as the mount manager hands them over.
#include "fixture.h"
#include "kqzolbmt.h"
#include "winimpl.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/alarm.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

struct Routed {
    uint16_t id;
    uint8_t action;
    uint16_t devmgr;
    bool operator==(const Routed &o) const { return id == o.id && action == o.action && devmgr == o.devmgr; }
};
std::ostream &operator<<(std::ostream &os, const Routed &r)
{
    return os << "(" << r.id << "," << int(r.action) << "," << r.devmgr << ")";
}

std::mutex gLock;
std::vector<Routed> gRouted;
std::atomic<uint16_t> gVolumeState{MNT_VOLSTATE_NONE};
std::atomic<int> gQueries{0};
MNT_VOLKEY gQueried{};
std::atomic<int> gAlarms{0};
std::atomic<ULONG> gAlarmKind{~0u};

std::vector<Routed> RoutedSoFar()
{
    std::lock_guard lk(gLock);
    return gRouted;
}

} // namespace

extern "C" uint16_t MntRouteOfflineRequest(uint16_t usMountId, uint8_t bAction, uint16_t usDmtIndex,
                                           MNT_RESULT *pResult)
{
    std::lock_guard lk(gLock);
    gRouted.push_back({usMountId, bAction, usDmtIndex});
    pResult->ulRC = 0;
    return 0;
}

extern "C" uint16_t MntQueryVolume(uint16_t usCount, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfo, uint32_t,
                                   MNT_RESULT *pResult)
{
    EXPECT_EQ(usCount, 1);
    {
        std::lock_guard lk(gLock);
        gQueried = *pKeys;
    }
    pInfo->usState = gVolumeState;
    ++gQueries;
    pResult->ulRC = 0;
    return 0;
}

// The alarm is counted instead of sounded: the insert-volume box comes after it.
extern "C" BOOL WinAlarm(HWND, ULONG rgfType)
{
    gAlarmKind = rgfType;
    ++gAlarms;
    return TRUE;
}

namespace {

HWND WaitVisible(ULONG id)
{
    for (int i = 0; i < 2000; ++i) {
        if (HWND h = WinWindowFromID(HWND_DESKTOP, id); h && WinIsWindowVisible(h))
            return h;
        usleep(5000);
    }
    return 0;
}

bool WaitGone(ULONG id)
{
    for (int i = 0; i < 2000; ++i) {
        if (!WinWindowFromID(HWND_DESKTOP, id))
            return true;
        usleep(5000);
    }
    return false;
}

bool WaitFor(const std::function<bool()> &done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        usleep(5000);
    }
    return done();
}

void Press(HWND dlg, ULONG id)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

std::string Text(HWND dlg, ULONG id)
{
    char buf[256] = {};
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

// The texts of a list's lines, top first.
std::vector<std::string> Lines(HWND list)
{
    std::vector<std::string> lines;
    const LONG n = static_cast<LONG>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (LONG i = 0; i < n; ++i) {
        char buf[64] = {};
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
        lines.push_back(buf);
    }
    return lines;
}

// A storage class's device manager: number, description, drive mask.
LBS_DEVMGRINFO DevMgr(uint16_t number, const char *text, uint32_t drives)
{
    LBS_DEVMGRINFO d{};
    d.usNumber = number;
    std::snprintf(d.szModule, sizeof d.szModule, "DM%u", number);
    std::snprintf(d.szText, sizeof d.szText, "%s", text);
    d.ulDrives = drives;
    return d;
}

constexpr uint16_t kOneDrive = 1, kTwoManagers = 2;
constexpr uint32_t kDriveE = 1u << 4, kDrivesFG = (1u << 5) | (1u << 6), kDriveH = 1u << 7;

class OperatorWindow : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        unsetenv("KQZBOXANSWERS");
        {
            std::lock_guard lk(gLock);
            gRouted.clear();
        }
        gVolumeState = MNT_VOLSTATE_NONE;
        gQueries = 0;
        gAlarms = 0;
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOLBRS", &res), NO_ERROR);
        LBS_STGCLASS_DEVMGRS one;
        one.usStgClassId = kOneDrive;
        one.devmgrs = {DevMgr(3, "Fixed disks", kDriveE)};
        LBS_STGCLASS_DEVMGRS two;
        two.usStgClassId = kTwoManagers;
        two.devmgrs = {DevMgr(2, "Optical library", kDriveH), DevMgr(1, "Diskettes", kDrivesFG)};
        anchor.stgClasses = {one, two};
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        thread = std::thread([this] {
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            LbsSetOperatorResources(res, 0);
            WinRegisterClass(h, "TESTEUI", LbsOfflineRequestWindowProc, 0, 4);
            window = WinCreateWindow(HWND_OBJECT, "TESTEUI", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 4, nullptr, nullptr);
            WinSendMsg(window, LBSOPCODE_INITIALIZE, MPFROMP(&anchor), MPVOID);
            QMSG m;
            while (WinGetMsg(h, &m, 0, 0, 0))
                WinDispatchMsg(h, &m);
            WinDestroyWindow(window);
            WinDestroyMsgQueue(q);
            WinTerminate(h);
        });
        ASSERT_TRUE(WaitFor([&] { return window.load() != 0; }));
    }
    void TearDown() override
    {
        Stop();
        WinDestroyMsgQueue(hmq);
        if (res)
            DosFreeModule(res);
        FreshRoot::TearDown();
    }
    // Ends the operator thread, which destroys the window.
    void Stop()
    {
        if (thread.joinable()) {
            WinPostMsg(window, WM_QUIT, MPVOID, MPVOID);
            thread.join();
        }
    }

    // Posts an offline notice as the mount manager does: a block the window frees.
    void *Notice(uint16_t mountId, const char *label, uint32_t serial, uint16_t cls, uint8_t hour, uint8_t minute)
    {
        void *block = nullptr;
        EXPECT_EQ(DosAllocMem(&block, sizeof(MNT_OPERMSG), PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
        MNT_OPERMSG n{};
        n.usMountId = mountId;
        kqz::devmgr::EncodeVolKey({label, serial, cls}, &n.key);
        n.when = MNT_DATETIME{hour, minute, 0, 0, 17, 12, 2026, 0, 4};
        std::memcpy(block, &n, sizeof n);
        EXPECT_TRUE(WinPostMsg(window, MNT_WM_OFFLINE, MPFROMP(block), MPVOID));
        return block;
    }
    void *Withdraw(uint16_t mountId, const char *label)
    {
        void *block = nullptr;
        EXPECT_EQ(DosAllocMem(&block, sizeof(MNT_OFFLINE_WITHDRAWN), PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
        MNT_OFFLINE_WITHDRAWN w{};
        std::snprintf(w.szLabel, sizeof w.szLabel, "%s", label);
        std::memcpy(block, &w, sizeof w);
        EXPECT_TRUE(WinPostMsg(window, MNT_WM_WITHDRAWN, MPFROMP(block), MPFROMSHORT(mountId)));
        return block;
    }
    static bool Freed(void *block)
    {
        ULONG cb = 0, flags = 0;
        return DosQueryMem(block, &cb, &flags) != NO_ERROR;
    }
    HWND LoadWindow() { return WaitVisible(LBS_DLG_LOAD_OFFLINE); }
    HWND List() { return WinWindowFromID(LoadWindow(), LBS_ID_OFFLINE_LIST); }
    bool LinesAre(const std::vector<std::string> &want)
    {
        return WaitFor([&] { return Lines(List()) == want; });
    }
    // The window system activates a newly shown window in its own time, and the window
    // refreshes its list on activation: that activation and the refresh it posts are let
    // through first, so that they cannot undo a selection the test makes afterwards.
    void SettleActivation()
    {
        for (int i = 0; i < 2; ++i)
            kqz::win::gui::CallOnGui([] { QCoreApplication::processEvents(); });
        for (int i = 0; i < 2; ++i) {
            void *barrier = Withdraw(99, "NOSUCH");
            ASSERT_TRUE(WaitFor([&] { return Freed(barrier); }));
        }
    }
    void Select(LONG item)
    {
        SettleActivation();
        WinSendMsg(List(), LM_SELECTITEM, MPFROMLONG(item), MPFROMLONG(TRUE));
    }

    HMODULE res = 0;
    HAB hab = 0;
    HMQ hmq = 0;
    LBS_MOUNTER_ANCHOR anchor;
    std::atomic<HWND> window{0};
    std::thread thread;
};

TEST_F(OperatorWindow, NoticesOfOneLabelMakeOneLineAtTheTopAndEveryNoticeIsFreed)
{
    void *first = Notice(5, "VOL1", 0, kOneDrive, 10, 1);
    ASSERT_TRUE(LinesAre({"VOL1"}));
    EXPECT_TRUE(Freed(first));
    void *other = Notice(6, "vol1", 0, kOneDrive, 10, 2);
    ASSERT_TRUE(LinesAre({"vol1", "VOL1"})) << "labels are matched exactly";
    void *second = Notice(7, "VOL1", 0, kOneDrive, 11, 30);
    ASSERT_TRUE(LinesAre({"VOL1", "vol1"})) << "the second notice moves the line to the top";
    EXPECT_TRUE(Freed(other));
    EXPECT_TRUE(Freed(second));

    // Delete cancels every waiting request of the selected line, in mount-id order.
    Select(0);
    Press(LoadWindow(), LBS_ID_DELETE);
    ASSERT_TRUE(LinesAre({"vol1"}));
    EXPECT_EQ(RoutedSoFar(), (std::vector<Routed>{{5, MNT_CANCEL, 0}, {7, MNT_CANCEL, 0}}));

    // A withdrawal for a label nobody lists is dropped, and its block freed too.
    void *stray = Withdraw(9, "NOSUCH");
    EXPECT_TRUE(WaitFor([&] { return Freed(stray); }));
}

TEST_F(OperatorWindow, AWithdrawnRequestIsNotRoutedAndItsLineStillLoads)
{
    Notice(8, "VOL2", 0, kOneDrive, 9, 0);
    ASSERT_TRUE(LinesAre({"VOL2"}));
    void *w = Withdraw(8, "VOL2");
    ASSERT_TRUE(WaitFor([&] { return Freed(w); }));
    gVolumeState = MNT_VOLSTATE_MOUNTED;
    Select(0);
    Press(LoadWindow(), LBS_ID_LOAD);
    // One device manager with one drive: straight to dialog 165.
    HWND dlg = WaitVisible(LBS_DLG_ENTER_ONE_DRIVE);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg, LBS_ID_HEADING), "Offline volume VOL2 has been requested.") << "serial 0: string 150";
    EXPECT_EQ(Text(dlg, LBS_ID_ONE_DRIVE), "Enter this volume into drive E:.");
    Press(dlg, DID_OK);
    ASSERT_TRUE(LinesAre({}));
    EXPECT_EQ(gQueries.load(), 1);
    EXPECT_TRUE(RoutedSoFar().empty()) << "nothing routed for a withdrawn request";
}

TEST_F(OperatorWindow, ChoosingADeviceManagerAndDriveAndCancellingTheInsertBoxGoesBackToTheDriveChoice)
{
    Notice(11, "PLATTER", 0x12ab, kTwoManagers, 8, 15);
    Notice(12, "PLATTER", 0x12ab, kTwoManagers, 8, 16);
    ASSERT_TRUE(LinesAre({"PLATTER"}));
    Select(0);
    Press(LoadWindow(), LBS_ID_LOAD);

    HWND choose = WaitVisible(LBS_DLG_SELECT_DEVMGR);
    ASSERT_NE(choose, 0u);
    EXPECT_EQ(Text(choose, LBS_ID_DM_LABEL), "PLATTER");
    EXPECT_EQ(Text(choose, LBS_ID_DM_SERIAL), "0000:12AB");
    EXPECT_EQ(Lines(WinWindowFromID(choose, LBS_ID_DM_LIST)),
              (std::vector<std::string>{"Diskettes", "Optical library"}))
        << "descriptions sorted";
    Press(choose, LBS_ID_DM_LOAD); // the first, selected: the diskettes (number 1), drives F: and G:

    HWND drives = WaitVisible(LBS_DLG_ENTER_DRIVES);
    ASSERT_NE(drives, 0u);
    EXPECT_EQ(Text(drives, LBS_ID_HEADING), "Offline volume PLATTER with serial number 0000:12AB has been requested.");
    EXPECT_EQ(Lines(WinWindowFromID(drives, LBS_ID_DRIVE_LIST)), (std::vector<std::string>{"F:", "G:"}));
    WinSendDlgItemMsg(drives, LBS_ID_DRIVE_LIST, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
    EXPECT_TRUE(WaitFor([&] { return Text(drives, LBS_ID_DRIVE_TEXT) == "Enter this volume into drive G:."; }));
    Press(drives, DID_OK);

    // Not in: the insert box names the chosen drive; Cancel goes back to the drive choice.
    HWND box = WaitVisible(LBS_BOX_INSERT_VOLUME);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(gAlarms.load(), 1) << "the alarm setting is on: the error alarm sounds before the box";
    EXPECT_EQ(gAlarmKind.load(), static_cast<ULONG>(WA_ERROR));
    EXPECT_EQ(gQueried.usClassId, kTwoManagers);
    EXPECT_EQ(gQueried.ulSerial, 0x12abu);
    WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    ASSERT_TRUE(WaitGone(LBS_BOX_INSERT_VOLUME));
    drives = WaitVisible(LBS_DLG_ENTER_DRIVES);
    ASSERT_NE(drives, 0u) << "back to the drive choice, not out of Load";
    EXPECT_EQ(Text(drives, LBS_ID_DRIVE_TEXT), "Enter this volume into drive F:.") << "the choice starts anew";

    // Now the volume is in: the requests are routed to the chosen device manager.
    gVolumeState = MNT_VOLSTATE_INDRIVE;
    Press(drives, DID_OK);
    ASSERT_TRUE(LinesAre({}));
    EXPECT_EQ(RoutedSoFar(), (std::vector<Routed>{{11, MNT_ROUTE, 1}, {12, MNT_ROUTE, 1}}));
}

// A key as the keyboard gives it: pressed, virtual.
void Key(HWND hwnd, USHORT vk)
{
    WinSendMsg(hwnd, WM_CHAR, MPFROM2SHORT(KC_VIRTUALKEY, 0), MPFROM2SHORT(0, vk));
}

// The list answers item indexes in 16 bits, LIT_NONE among them.
LONG Selection(HWND list)
{
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID)));
}

constexpr ULONG kDmHelp = 1893; // dialog 1875's Help button

bool IsDefault(HWND dlg, ULONG id)
{
    return (WinQueryWindowULong(WinWindowFromID(dlg, id), QWL_STYLE) & BS_DEFAULT) != 0;
}

TEST_F(OperatorWindow, TheKeysMoveTheListSelectionRoundAndTheFocusWithTheDefaultButton)
{
    Notice(41, "KEYS", 0, kTwoManagers, 5, 0);
    ASSERT_TRUE(LinesAre({"KEYS"}));
    Select(0);
    Press(LoadWindow(), LBS_ID_LOAD);
    HWND choose = WaitVisible(LBS_DLG_SELECT_DEVMGR);
    ASSERT_NE(choose, 0u);

    // The list's arrows wrap round its two lines; Left and Right move as Up and Down.
    HWND list = WinWindowFromID(choose, LBS_ID_DM_LIST);
    ASSERT_TRUE(WaitFor([&] { return Selection(list) == 0; }));
    for (const auto &[vk, selected] : std::vector<std::pair<USHORT, LONG>>{
             {VK_DOWN, 1}, {VK_DOWN, 0}, {VK_UP, 1}, {VK_UP, 0}, {VK_RIGHT, 1}, {VK_LEFT, 0}}) {
        Key(list, vk);
        EXPECT_EQ(Selection(list), selected) << "key " << vk;
    }

    // Tab goes from the list to the next tab stop, a push button, which takes the
    // default emphasis; the arrows stay in the buttons' group and go round it.
    struct Step {
        USHORT vk;
        ULONG focus;
    };
    WinSetFocus(HWND_DESKTOP, list);
    const Step steps[] = {{VK_TAB, LBS_ID_DM_LOAD},     {VK_TAB, DID_CANCEL},         {VK_RIGHT, kDmHelp},
                          {VK_RIGHT, LBS_ID_DM_LOAD},   {VK_LEFT, kDmHelp},           {VK_BACKTAB, DID_CANCEL},
                          {VK_BACKTAB, LBS_ID_DM_LOAD}, {VK_BACKTAB, LBS_ID_DM_LIST}, {VK_BACKTAB, LBS_ID_DM_LOCATION}};
    ULONG lastButton = LBS_ID_DM_LOAD;
    for (const Step &step : steps) {
        Key(choose, step.vk);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(choose, step.focus)) << "key " << step.vk;
        if (step.focus == LBS_ID_DM_LOAD || step.focus == DID_CANCEL || step.focus == kDmHelp)
            lastButton = step.focus;
        for (ULONG button : {ULONG(LBS_ID_DM_LOAD), ULONG(DID_CANCEL), kDmHelp})
            EXPECT_EQ(IsDefault(choose, button), button == lastButton) << "key " << step.vk << ", button " << button;
    }
    EXPECT_EQ(Selection(list), 0) << "the dialog's keys leave the list's selection";
    WinSendMsg(list, WM_BUTTON1DOWN, MPVOID, MPVOID);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), list) << "a click gives the list the focus";
    Press(choose, DID_CANCEL);
    ASSERT_TRUE(WaitGone(LBS_DLG_SELECT_DEVMGR));
}

// A disabled window ignores its activation: it does not even refresh, which
// would select a line. Withdrawals of a label nobody lists serve as barriers:
// once one is freed, what the operator thread had queued before it is done.
TEST_F(OperatorWindow, ADisabledWindowIgnoresItsActivation)
{
    Notice(51, "ACT", 0, kOneDrive, 4, 0);
    ASSERT_TRUE(LinesAre({"ACT"}));
    HWND load = LoadWindow();
    SettleActivation();
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        WinSendMsg(List(), LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(FALSE));
        ASSERT_EQ(Selection(List()), LIT_NONE);
        WinSendMsg(window, enabled ? LBS_WM_ENABLE : LBS_WM_DISABLE, MPVOID, MPVOID);
        WinPostMsg(load, WM_ACTIVATE, MPFROMSHORT(TRUE), MPVOID);
        SettleActivation();
        EXPECT_EQ(Selection(List()), enabled ? 0 : LIT_NONE);
    }
}

TEST_F(OperatorWindow, CancellingTheDeviceManagerChoiceKeepsTheLineAndDestroyingTheWindowCancelsItsRequests)
{
    Notice(21, "KEEP", 0, kTwoManagers, 7, 0);
    Notice(22, "GONE", 0, kOneDrive, 7, 1);
    Notice(23, "KEEP", 0, kTwoManagers, 7, 2);
    ASSERT_TRUE(LinesAre({"KEEP", "GONE"}));
    Withdraw(22, "GONE");
    Select(0);
    Press(LoadWindow(), LBS_ID_LOAD);
    HWND choose = WaitVisible(LBS_DLG_SELECT_DEVMGR);
    ASSERT_NE(choose, 0u);
    Press(choose, DID_CANCEL);
    ASSERT_TRUE(WaitGone(LBS_DLG_SELECT_DEVMGR));
    EXPECT_TRUE(LinesAre({"KEEP", "GONE"}));
    EXPECT_TRUE(RoutedSoFar().empty());

    // Cancel hides the window; the lines stay until the window goes with its thread.
    Press(LoadWindow(), DID_CANCEL);
    EXPECT_TRUE(WaitFor([] { return !WinIsWindowVisible(WinWindowFromID(HWND_DESKTOP, LBS_DLG_LOAD_OFFLINE)); }));
    Stop();
    std::vector<Routed> routed = RoutedSoFar();
    std::sort(routed.begin(), routed.end(), [](const Routed &a, const Routed &b) { return a.id < b.id; });
    EXPECT_EQ(routed, (std::vector<Routed>{{21, MNT_CANCEL, 0}, {23, MNT_CANCEL, 0}}))
        << "every waiting request ends with the operator's cancel; the withdrawn one is left alone";
}

TEST_F(OperatorWindow, TheLoadVolumeCommandBringsTheWindowUpEmpty)
{
    WinPostMsg(window, WM_COMMAND, MPFROMSHORT(LBS_CMD_LOAD_VOLUME), MPVOID);
    HWND load = LoadWindow();
    ASSERT_NE(load, 0u);
    EXPECT_TRUE(Lines(List()).empty());
    // The window's thread greys the two buttons one after the other.
    EXPECT_TRUE(WaitFor([&] {
        return !WinIsWindowEnabled(WinWindowFromID(load, LBS_ID_LOAD)) &&
               !WinIsWindowEnabled(WinWindowFromID(load, LBS_ID_DELETE));
    }));
    Notice(31, "NEXT", 0, kOneDrive, 6, 0);
    EXPECT_TRUE(WaitFor([&] { return WinIsWindowEnabled(WinWindowFromID(load, LBS_ID_LOAD)); }));

    // The monitor's disable and enable reach the window through the operator window.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(window, LBS_WM_DISABLE, MPVOID, MPVOID)), 0u);
    EXPECT_FALSE(WinIsWindowEnabled(load));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(window, LBS_WM_ENABLE, MPVOID, MPVOID)), 0u);
    EXPECT_TRUE(WinIsWindowEnabled(load));
}

// ---- the pure parts ------------------------------------------------------------------

TEST(MounterParts, SerialNumberText)
{
    for (const auto &[serial, text] : std::vector<std::pair<uint32_t, std::string>>{
             {0x12ab, "0000:12AB"}, {0, "0000:0000"}, {0xDEADBEEF, "DEAD:BEEF"}, {0x10000, "0001:0000"}})
        EXPECT_EQ(LbsFormatSerialNumber(serial), text) << serial;
}

TEST(MounterParts, InsertsAndTheirLimit)
{
    std::string out;
    EXPECT_TRUE(LbsInsertText("Enter %1 into %2.", {"VOL", "E:"}, 170, out));
    EXPECT_EQ(out, "Enter VOL into E:.");
    EXPECT_FALSE(LbsInsertText("%3", {"a", "b"}, 170, out)) << "an insert that is not given";
    EXPECT_FALSE(LbsInsertText("%1", {std::string(20, 'x')}, 20, out)) << "no room for the terminator";
    EXPECT_TRUE(LbsInsertText("100%", {}, 170, out));
    EXPECT_EQ(out, "100%");
}

TEST(MounterParts, TheCommandLineNeedsFourArgumentsAndCutsTheServerName)
{
    std::string server, user;
    uint16_t number = 0;
    const char *three[] = {"KQZOLBMT", "SRV", "USER", "*"};
    EXPECT_FALSE(LbsParseMounterArgs(4, const_cast<char **>(three), server, user, number));
    const std::string longName(40, 'S');
    const char *five[] = {"KQZOLBMT", longName.c_str(), "USER", "*", "12", "extra"};
    ASSERT_TRUE(LbsParseMounterArgs(6, const_cast<char **>(five), server, user, number));
    EXPECT_EQ(server, std::string(35, 'S'));
    EXPECT_EQ(user, "USER");
    EXPECT_EQ(number, 12);
}

TEST(MounterParts, AStorageClassTakesItsDeviceManagersNumbersFromTheRows)
{
    LBS_DEVMGR rows[2]{};
    rows[0] = {1, "KQZOHDDM", "Fixed disks", 0x10, ""};
    rows[1] = {2, "KQZOFDDM", "Diskettes", 0x3, ""};
    LBS_DEVMGR list[1]{};
    list[0] = {0, "KQZOFDDM", "Diskettes", 0x3, ""};
    LBS_STGCLASS_DEVMGRS entry;
    ASSERT_EQ(LbsFillStgClassDevMgrs(7, list, 1, rows, 2, entry), 0u);
    ASSERT_EQ(entry.devmgrs.size(), 1u);
    EXPECT_EQ(entry.usStgClassId, 7);
    EXPECT_EQ(entry.devmgrs[0].usNumber, 2);
    EXPECT_EQ(entry.devmgrs[0].ulDrives, 0x3u);
    list[0] = {0, "KQZOPDDM", "Optical", 0x4, ""};
    EXPECT_EQ(LbsFillStgClassDevMgrs(7, list, 1, rows, 2, entry), 9861u) << "a module without a row";
}

} // namespace
