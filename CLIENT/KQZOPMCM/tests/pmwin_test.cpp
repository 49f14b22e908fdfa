// The print-profile container on the kit's library and its configuration
// server, offscreen, over the tests' own print module, driven as a person
// would through the test driver: the creation record first, then a record a
// profile; create and adjust with the answers the module gives; copy, rename
// and delete through their dialog and question; the messages of refused
// calls; where the window opens again after it was closed maximised or
// minimised.
#include "fakeprt.h"

#include "clienttexts.h"
#include "kqzaucf.h"
#include "kqzcomponents.h"
#include "kqzoar.h"
#include "syslogon.h"
#include "windowthread.h"

#include "drvcheck.h"
#include "drvkit.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/sim_prt.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kqz::drvkit::Choose, kqz::drvkit::Control, kqz::drvkit::Text;

namespace kqz::syskit {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using Names = std::vector<std::string>;

constexpr USHORT kLogonNumber = 25072;
constexpr ULONG kClosedMsg = 12131, kClosedKind = 12135;
constexpr ULONG kCnrId = 26760, kDlgCopy = 26761, kDlgRename = 26762, kFieldOld = 26801, kFieldNew = 26803;
constexpr ULONG kCmdOpen = 26713, kCmdCopy = 26714, kCmdRename = 26715, kCmdDelete = 26716, kCmdIconView = 26731,
                kCmdNameView = 26732;
constexpr ULONG kMsgNoList = 6875, kMsgNoProfiles = 6876, kMsgCreateFailed = 6877, kMsgAdjustFailed = 6878,
                kMsgCopyFailed = 6879, kMsgRenameFailed = 6881, kMsgDeleteFailed = 6883, kMsgNoneSelected = 6885,
                kMsgNameTaken = 6886, kAskDelete = 4410;
constexpr ULONG kRcNoWindow = 7050, kRcOther = 7011;
constexpr const char *kNew = "New Profile";

// What the owner window was told: the first parameter of each close message.
std::mutex g_toldLock;
std::vector<uintptr_t> g_told;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == wtest::kRunOnThread)
        return wtest::RunSent(mp1);
    if (msg == kClosedMsg) {
        std::lock_guard l(g_toldLock);
        g_told.push_back(reinterpret_cast<uintptr_t>(mp1));
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool Until(const std::function<bool()> &done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PrintProfiles : public LoggedOnSystemTest {
protected:
    PrintProfiles() : LoggedOnSystemTest("KQZOIMG")
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window layer runs before the settings store starts: the store keeps places
        // as shares of the screen it then sees.
        win_ = std::make_unique<wtest::WindowThread>("PmTestOwner", OwnerProc);
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        setenv("KQZBOXANSWERS", "", 1);
        {
            std::lock_guard l(g_toldLock);
            g_told.clear();
        }
        Boxes();
        if (!withTheTestsModule_)
            return;
        // The tests' print module comes first in the root's module folder.
        const std::string link = system_.root() + "/DLL/DorvP.so";
        unlink(link.c_str());
        ASSERT_EQ(symlink(KQZ_FAKEPRT_FILE, link.c_str()), 0);
        char fail[256] = {};
        HMODULE m = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_PRT_MODULE, &m), NO_ERROR) << fail;
        PFN p = nullptr;
        ASSERT_EQ(DosQueryProcAddr(m, 0, FAKEPRT_ENTRY_BIND, &p), NO_ERROR);
        reinterpret_cast<PFNFAKEPRTBIND>(reinterpret_cast<void (*)()>(p))(&state_);
        state_.profiles = {"PDF A4", "Draft"};
    }
    void TearDown() override
    {
        if (frame_ && win_)
            Close();
        win_.reset();
        unsetenv("KQZBOXANSWERS");
        if (h) {
            EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
        }
        LoggedOnSystemTest::TearDown();
    }

    // ---- the window ----
    // Opens the window; one that closes at once (shown = false) is not looked into.
    ULONG Open(ULONG view = 1, bool shown = true)
    {
        ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC, win_->Owner(), kClosedMsg, kClosedKind, 0};
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ULONG r = 1;
        win_->Run([&] { r = PMContainer(h, "kept", view, win_->Owner(), &a, &rc); });
        EXPECT_EQ(rc.usParam, r);
        frame_ = r == 0 ? static_cast<HWND>(rc.ulParam1) : 0;
        cnr_ = 0;
        if (frame_ && shown) {
            EXPECT_EQ(WinDrvControl(frame_, kCnrId, &cnr_), NO_ERROR);
            // The window is placed and shown after the call has answered.
            EXPECT_TRUE(Until([&] {
                WDRVINFO info{};
                return WinDrvQueryWindow(frame_, &info) != NO_ERROR || info.fVisible;
            }));
        }
        return r;
    }
    // Closes the window from its system menu and waits until it is gone, its place kept.
    void Close()
    {
        EXPECT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(Until([&] { return !WinIsWindow(0, frame_); }));
        frame_ = cnr_ = 0;
    }
    Names Shows() { return drvkit::Lines(cnr_); }
    bool ShowsSoon(const Names &want)
    {
        return Until([&] { return Shows() == want; });
    }
    void Select(LONG line) { ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE), NO_ERROR); }
    // A double click: the container's Enter.
    void Enter(LONG line) { ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR); }
    std::string Title()
    {
        WDRVINFO info{};
        EXPECT_EQ(WinDrvQueryWindow(frame_, &info), NO_ERROR);
        return info.szText;
    }
    Names Calls()
    {
        std::lock_guard l(state_.lock);
        return state_.calls;
    }
    void ForgetCalls()
    {
        std::lock_guard l(state_.lock);
        state_.calls.clear();
    }
    bool CalledSoon(const std::string &call)
    {
        return Until([&] {
            for (const std::string &c : Calls())
                if (c == call)
                    return true;
            return false;
        });
    }
    // What the driver tells of the boxes and dialogs now, kept for Boxes(): it tells an
    // open box on every ask and once more when it has closed; each is kept once.
    std::vector<WDRVBOX> Gather()
    {
        WDRVBOX b[32];
        ULONG n = 0;
        WinDrvQueryBoxes(b, 32, &n);
        std::lock_guard l(boxLock_);
        for (ULONG i = 0; i < n; ++i) {
            const std::string key = std::to_string(b[i].idWindow) + " " + b[i].szText;
            if (b[i].fOpen) {
                if (seenOpen_.insert(b[i].hwnd).second) {
                    seen_.push_back(b[i]);
                    awaitingClose_.insert(key);
                }
            } else if (auto it = awaitingClose_.find(key); it != awaitingClose_.end()) {
                awaitingClose_.erase(it);
            } else {
                seen_.push_back(b[i]);
            }
        }
        return std::vector<WDRVBOX>(b, b + n);
    }
    // The message numbers of the boxes shown since the last ask.
    std::vector<ULONG> Boxes()
    {
        Gather();
        std::lock_guard l(boxLock_);
        std::vector<ULONG> out;
        for (const WDRVBOX &b : seen_)
            if (!b.fDialog)
                out.push_back(b.ulMessage);
        seen_.clear();
        return out;
    }
    // Waits for an open box or dialog with that message or resource id.
    HWND OpenBox(ULONG id)
    {
        HWND found = 0;
        Until([&] {
            for (const WDRVBOX &b : Gather())
                if (b.fOpen && (b.ulMessage == id || b.idWindow == id))
                    found = b.hwnd;
            return found != 0;
        });
        return found;
    }
    // Chooses a command whose dialog or box a person then answers: the choice runs beside the test.
    std::thread ChooseBeside(ULONG cmd)
    {
        return std::thread([this, cmd] { WinDrvChooseMenu(frame_, cmd); });
    }
    // The record on that line is free: Open is offered for it.
    bool Free(LONG line)
    {
        Select(line);
        return MenuEnabled(kCmdOpen);
    }
    // Whether the Selected menu offers the command now (its state is set as the menu opens).
    bool MenuEnabled(ULONG cmd)
    {
        WinSendMsg(WinWindowFromID(frame_, FID_CLIENT), WM_INITMENU, MPFROMSHORT(26710), MPVOID);
        return MenuAttr(WinWindowFromID(frame_, FID_MENU), cmd);
    }
    static bool MenuAttr(HWND menu, ULONG cmd)
    {
        const ULONG attr = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(static_cast<USHORT>(cmd), TRUE),
                                                 MPFROMSHORT(MIA_DISABLED)));
        return (attr & MIA_DISABLED) == 0;
    }
    std::vector<uintptr_t> Told()
    {
        std::lock_guard l(g_toldLock);
        return g_told;
    }
    // Types a name into the copy or rename dialog that cmd opens and answers it with button.
    void NameDialog(ULONG cmd, ULONG dlgId, const char *name, ULONG button)
    {
        // A person waits until the command is offered for the record selected.
        EXPECT_TRUE(Until([&] { return MenuEnabled(cmd); })) << cmd;
        unsetenv("KQZBOXANSWERS");
        std::thread chooser = ChooseBeside(cmd);
        const HWND dlg = OpenBox(dlgId);
        EXPECT_NE(dlg, 0u);
        if (dlg) {
            HWND field = 0;
            EXPECT_EQ(WinDrvControl(dlg, kFieldNew, &field), NO_ERROR);
            WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0);
            WinDrvType(field, name);
            // A person presses OK once it is offered for the name typed.
            HWND ok = 0;
            EXPECT_EQ(WinDrvControl(dlg, DID_OK, &ok), NO_ERROR);
            EXPECT_TRUE(Until([&] {
                WDRVINFO info{};
                return WinDrvQueryWindow(ok, &info) == NO_ERROR && info.fEnabled;
            }));
            WinDrvAnswerBox(dlg, button);
        }
        chooser.join();
        setenv("KQZBOXANSWERS", "", 1);
    }

    // Types a name the module refuses into the dialog that cmd opens: the box the refusal
    // shows waits for the person, who answers it.
    void RefusedName(ULONG cmd, ULONG dlgId, const char *name, ULONG shown)
    {
        std::thread answer([&] {
            if (const HWND box = OpenBox(shown))
                WinDrvAnswerBox(box, MBID_OK);
        });
        NameDialog(cmd, dlgId, name, DID_OK);
        answer.join();
    }

    bool withTheTestsModule_ = true;
    std::mutex boxLock_;
    std::vector<WDRVBOX> seen_;
    std::set<HWND> seenOpen_;
    std::multiset<std::string> awaitingClose_;
    FakePrtState state_;
    std::unique_ptr<wtest::WindowThread> win_;
    HWND frame_ = 0, cnr_ = 0;
};

TEST_P(PrintProfiles, ListsTheCreationRecordFirstThenEachProfile)
{
    struct Case {
        Names profiles;
        ULONG view;
        Names shows;
        const char *title;
    } cases[] = {
        {{}, 1, {kNew}, "Print Profiles - Icon View"},
        {{"PDF A4", "Draft", "Letter"}, 1, {kNew, "PDF A4", "Draft", "Letter"}, "Print Profiles - Icon View"},
        {{"PDF A4"}, 0, {kNew, "PDF A4"}, "Print Profiles - Details View"},
    };
    for (const Case &c : cases) {
        state_.profiles = c.profiles;
        {
            std::lock_guard l(g_toldLock);
            g_told.clear();
        }
        ASSERT_EQ(Open(c.view), 0u);
        EXPECT_TRUE(ShowsSoon(c.shows)) << ::testing::PrintToString(Shows());
        EXPECT_EQ(Title(), c.title);
        EXPECT_EQ(MenuAttr(WinWindowFromID(frame_, FID_MENU), kCmdIconView), c.view != 1)
            << "the view shown is not offered";
        EXPECT_EQ(MenuAttr(WinWindowFromID(frame_, FID_MENU), kCmdNameView), c.view == 1);
        Close();
        EXPECT_EQ(Told(), std::vector<uintptr_t>{kClosedKind}) << "the owner hears of the close once";
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(PrintProfiles, TheViewCommandsSwitchTitleAndMenu)
{
    ASSERT_EQ(Open(1), 0u);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdNameView), NO_ERROR);
    EXPECT_EQ(Title(), "Print Profiles - Details View");
    EXPECT_EQ(WinDrvChooseMenu(frame_, kCmdNameView), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdIconView), NO_ERROR);
    EXPECT_EQ(Title(), "Print Profiles - Icon View");
}

// A list that cannot be had shows 6875 and closes the window; the owner is told.
TEST_P(PrintProfiles, AListThatCannotBeHadClosesTheWindow)
{
    state_.queryResult = SIMPRT_RC_NO_PROFILES;
    ASSERT_EQ(Open(1, false), 0u);
    EXPECT_TRUE(Until([&] { return !WinIsWindow(0, frame_); }));
    frame_ = 0;
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNoList});
    EXPECT_EQ(Told(), std::vector<uintptr_t>{kClosedKind});
}

// Opening the creation record creates a profile: a name answered becomes a
// record; the module's answer decides the message; the record is free again.
TEST_P(PrintProfiles, OpeningTheCreationRecordCreates)
{
    struct Case {
        const char *what;
        ULONG result;
        Names shows;
        std::vector<ULONG> boxes;
    } cases[] = {
        {"created", 0, {kNew, "PDF A4", "Draft", "PDF Letter"}, {}},
        {"cancelled", SIMPRT_RC_CANCELLED, {kNew, "PDF A4", "Draft"}, {}},
        {"no profile folder", SIMPRT_RC_NO_PROFILES, {kNew, "PDF A4", "Draft"}, {kMsgNoProfiles}},
        {"no window", kRcNoWindow, {kNew, "PDF A4", "Draft"}, {kMsgNoProfiles}},
        {"another failure", kRcOther, {kNew, "PDF A4", "Draft"}, {kMsgCreateFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state_.profiles = {"PDF A4", "Draft"};
        state_.createResult = c.result;
        ForgetCalls();
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        Enter(0);
        EXPECT_TRUE(CalledSoon("create"));
        EXPECT_TRUE(ShowsSoon(c.shows)) << ::testing::PrintToString(Shows());
        EXPECT_TRUE(Until([&] { return Free(0); })) << "the creation record is free again";
        EXPECT_EQ(Boxes(), c.boxes);
        Close();
    }
}

// Opening a profile adjusts it: the record takes the name the module answers,
// and keeps its own when the answer is its old name, a cancel or a failure.
TEST_P(PrintProfiles, OpeningAProfileAdjustsIt)
{
    struct Case {
        const char *what;
        ULONG result;
        const char *answered;
        Names shows;
        std::vector<ULONG> boxes;
    } cases[] = {
        {"the old name answered", 0, "", {kNew, "PDF A4", "Draft"}, {}},
        {"renamed in the dialog", 0, "PDF A4 duplex", {kNew, "PDF A4 duplex", "Draft"}, {}},
        {"cancelled", SIMPRT_RC_CANCELLED, "", {kNew, "PDF A4", "Draft"}, {}},
        {"a damaged profile", SIMPRT_RC_DAMAGED, "", {kNew, "PDF A4", "Draft"}, {kMsgAdjustFailed}},
        {"no profile folder", SIMPRT_RC_NO_PROFILES, "", {kNew, "PDF A4", "Draft"}, {kMsgNoProfiles}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state_.profiles = {"PDF A4", "Draft"};
        state_.adjustResult = c.result;
        state_.adjustedName = c.answered;
        ForgetCalls();
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        Select(1);
        ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdOpen), NO_ERROR);
        EXPECT_TRUE(CalledSoon("adjust PDF A4"));
        EXPECT_TRUE(ShowsSoon(c.shows)) << ::testing::PrintToString(Shows());
        EXPECT_TRUE(Until([&] { return Free(1); })) << "the record is free again";
        EXPECT_EQ(Boxes(), c.boxes);
        Close();
    }
}

// Copy, rename and delete are not offered for the creation record, and do
// nothing when they reach it anyway; with nothing selected a command says so.
TEST_P(PrintProfiles, TheCreationRecordIsOnlyOpened)
{
    setenv("KQZBOXANSWERS", "4410=YES", 1);
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
    Select(0);
    for (ULONG cmd : {kCmdCopy, kCmdRename, kCmdDelete}) {
        EXPECT_EQ(WinDrvChooseMenu(frame_, cmd), WDRV_DISABLED) << cmd;
        EXPECT_FALSE(MenuEnabled(cmd)) << cmd;
    }
    EXPECT_TRUE(MenuEnabled(kCmdOpen));
    ForgetCalls();
    for (ULONG cmd : {kCmdCopy, kCmdRename, kCmdDelete})
        WinSendMsg(WinWindowFromID(frame_, FID_CLIENT), WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(cmd)), MPVOID);
    EXPECT_TRUE(Calls().empty()) << ::testing::PrintToString(Calls());
    EXPECT_EQ(Shows(), (Names{kNew, "PDF A4", "Draft"}));
    EXPECT_TRUE(Boxes().empty());
    // A profile offers all four.
    Select(2);
    for (ULONG cmd : {kCmdOpen, kCmdCopy, kCmdRename, kCmdDelete})
        EXPECT_TRUE(MenuEnabled(cmd)) << cmd;
}

TEST_P(PrintProfiles, ACommandWithoutASelectedRecordSaysSo)
{
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
    for (ULONG cmd : {kCmdOpen, kCmdCopy, kCmdRename, kCmdDelete}) {
        EXPECT_FALSE(MenuEnabled(cmd)) << "nothing is selected at the start: " << cmd;
        WinSendMsg(WinWindowFromID(frame_, FID_CLIENT), WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(cmd)), MPVOID);
        EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNoneSelected}) << cmd;
    }
    EXPECT_EQ(Calls(), Names{"query"});
}

// The copy and rename dialogs: the name typed goes to the module; a name that
// is taken shows 6886, another failure the command's own message, and the
// list stays as it was.
TEST_P(PrintProfiles, CopyAndRenameTakeTheNameTyped)
{
    struct Case {
        const char *what;
        ULONG cmd, dlg;
        const char *name;
        ULONG forced;
        Names shows;
        std::vector<ULONG> boxes;
        const char *call;
    } cases[] = {
        {"copied",
         kCmdCopy,
         kDlgCopy,
         "PDF A4 copy",
         0,
         {kNew, "PDF A4", "Draft", "PDF A4 copy"},
         {},
         "copy PDF A4 PDF A4 copy"},
        {"copy to a name taken",
         kCmdCopy,
         kDlgCopy,
         "Draft",
         0,
         {kNew, "PDF A4", "Draft"},
         {kMsgNameTaken},
         "copy PDF A4 Draft"},
        {"copy failed",
         kCmdCopy,
         kDlgCopy,
         "Other",
         kRcOther,
         {kNew, "PDF A4", "Draft"},
         {kMsgCopyFailed},
         "copy PDF A4 Other"},
        {"renamed",
         kCmdRename,
         kDlgRename,
         "PDF A4 old",
         0,
         {kNew, "PDF A4 old", "Draft"},
         {},
         "rename PDF A4 PDF A4 old"},
        {"rename to a name taken",
         kCmdRename,
         kDlgRename,
         "Draft",
         0,
         {kNew, "PDF A4", "Draft"},
         {kMsgNameTaken},
         "rename PDF A4 Draft"},
        {"rename failed",
         kCmdRename,
         kDlgRename,
         "Other",
         kRcOther,
         {kNew, "PDF A4", "Draft"},
         {kMsgRenameFailed},
         "rename PDF A4 Other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state_.profiles = {"PDF A4", "Draft"};
        state_.copyResult = c.cmd == kCmdCopy ? c.forced : 0;
        state_.renameResult = c.cmd == kCmdRename ? c.forced : 0;
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        Select(1);
        ForgetCalls();
        if (c.boxes.empty())
            NameDialog(c.cmd, c.dlg, c.name, DID_OK);
        else
            RefusedName(c.cmd, c.dlg, c.name, c.boxes[0]);
        EXPECT_TRUE(Until([&] { return Free(1); })) << "the record is free again";
        EXPECT_EQ(Calls(), Names{c.call});
        EXPECT_EQ(Shows(), c.shows);
        EXPECT_EQ(Boxes(), c.boxes);
        Close();
    }
}

// OK is not offered while the new name is empty; Cancel changes nothing.
TEST_P(PrintProfiles, AnEmptyNameCannotBeConfirmed)
{
    for (ULONG cmd : {kCmdCopy, kCmdRename}) {
        const ULONG dlgId = cmd == kCmdCopy ? kDlgCopy : kDlgRename;
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        Select(1);
        ForgetCalls();
        unsetenv("KQZBOXANSWERS");
        std::thread chooser = ChooseBeside(cmd);
        const HWND dlg = OpenBox(dlgId);
        ASSERT_NE(dlg, 0u) << cmd;
        HWND ok = 0, field = 0, old = 0;
        ASSERT_EQ(WinDrvControl(dlg, DID_OK, &ok), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dlg, kFieldNew, &field), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dlg, kFieldOld, &old), NO_ERROR);
        WDRVINFO info{};
        WinDrvQueryWindow(old, &info);
        EXPECT_STREQ(info.szText, "PDF A4") << "the old name is shown";
        WinDrvQueryWindow(ok, &info);
        EXPECT_FALSE(info.fEnabled) << "nothing typed";
        WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0);
        WinDrvType(field, "AB");
        WinDrvQueryWindow(ok, &info);
        EXPECT_TRUE(info.fEnabled) << "a name typed";
        WinDrvType(field, "{End}{Back}{Back}");
        WinDrvQueryWindow(ok, &info);
        EXPECT_FALSE(info.fEnabled) << "the name taken away again";
        EXPECT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        WinDrvType(field, "{Enter}"); // the default button is Cancel now
        chooser.join();
        setenv("KQZBOXANSWERS", "", 1);
        EXPECT_TRUE(Calls().empty()) << ::testing::PrintToString(Calls());
        EXPECT_EQ(Shows(), (Names{kNew, "PDF A4", "Draft"}));
        EXPECT_TRUE(Free(1));
        Close();
    }
}

// The delete question: No keeps the profile, Yes deletes it, a failed delete
// shows 6883 and keeps the record.
TEST_P(PrintProfiles, DeleteAsksFirst)
{
    struct Case {
        const char *answer;
        ULONG forced;
        Names shows;
        Names calls;
        std::vector<ULONG> boxes;
    } cases[] = {
        {"4410=NO", 0, {kNew, "PDF A4", "Draft"}, {}, {kAskDelete}},
        {"4410=YES", 0, {kNew, "Draft"}, {"delete PDF A4"}, {kAskDelete}},
        {"4410=YES", kRcOther, {kNew, "PDF A4", "Draft"}, {"delete PDF A4"}, {kAskDelete, kMsgDeleteFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        state_.profiles = {"PDF A4", "Draft"};
        state_.deleteResult = c.forced;
        setenv("KQZBOXANSWERS", c.answer, 1);
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        Select(1);
        ForgetCalls();
        ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDelete), NO_ERROR);
        EXPECT_TRUE(ShowsSoon(c.shows)) << ::testing::PrintToString(Shows());
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(Boxes(), c.boxes);
        Close();
    }
}

// A profile made, copied, its copy renamed and deleted; a copy to a name taken is refused.
TEST_P(PrintProfiles, AProfileMadeCopiedRenamedAndDeleted)
{
    state_.profiles = {"PDF A4"};
    state_.createdName = "PDF Letter";
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4"}));
    Enter(0);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "PDF Letter"}));
    ASSERT_TRUE(Until([&] { return Free(0); }));
    Select(2);
    NameDialog(kCmdCopy, kDlgCopy, "PDF Letter 2", DID_OK);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "PDF Letter", "PDF Letter 2"}));
    Select(3);
    NameDialog(kCmdRename, kDlgRename, "PDF Letter copy", DID_OK);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "PDF Letter", "PDF Letter copy"}));
    setenv("KQZBOXANSWERS", "4410=YES", 1);
    Select(3);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDelete), NO_ERROR);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "PDF Letter"}));
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kAskDelete});
    Select(2);
    RefusedName(kCmdCopy, kDlgCopy, "PDF A4", kMsgNameTaken);
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNameTaken});
    EXPECT_EQ(Shows(), (Names{kNew, "PDF A4", "PDF Letter"}));
    std::lock_guard l(state_.lock);
    EXPECT_EQ(state_.profiles, (Names{"PDF A4", "PDF Letter"}));
}

// Where the window opens: the middle quarter of the screen the first time;
// closed maximised it opens maximised; closed minimised it opens, not
// minimised, at the place it would have been restored to.
TEST_P(PrintProfiles, ThePlaceIsKeptBetweenOpenings)
{
    ASSERT_EQ(Open(), 0u);
    SWP p{};
    ASSERT_EQ(WinDrvQueryPos(frame_, &p), NO_ERROR);
    // The screen's size as a window thread sees it.
    LONG sx = 0, sy = 0;
    win_->Run([&] {
        sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    });
    EXPECT_EQ(std::vector<LONG>({p.x, p.y, p.cx, p.cy}), std::vector<LONG>({sx / 4, sy / 4, sx / 2, sy / 2}));
    EXPECT_FALSE(p.fl & (SWP_MINIMIZE | SWP_MAXIMIZE));

    // Moved and sized as a person drags the window, then maximised from its system menu.
    WinSetWindowPos(frame_, HWND_TOP, 70, 80, 400, 300, SWP_MOVE | SWP_SIZE);
    const auto place = [&] { return std::vector<LONG>({p.x, p.y, p.cx, p.cy}); };
    ASSERT_TRUE(Until([&] {
        return WinDrvQueryPos(frame_, &p) == NO_ERROR && place() == std::vector<LONG>({70, 80, 400, 300});
    }));
    // Maximised as a person sees it: the flag and the window over the whole screen.
    const auto maximised = [&] {
        return WinDrvQueryPos(frame_, &p) == NO_ERROR && (p.fl & SWP_MAXIMIZE) && p.cx > sx / 2 && p.cy > sy / 2;
    };
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_MAXIMIZE), NO_ERROR);
    ASSERT_TRUE(Until(maximised));
    Close();
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(Until(maximised)) << "closed maximised, opened maximised";

    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_RESTORE), NO_ERROR);
    EXPECT_TRUE(Until([&] {
        return WinDrvQueryPos(frame_, &p) == NO_ERROR && !(p.fl & SWP_MAXIMIZE) &&
               place() == std::vector<LONG>({70, 80, 400, 300});
    })) << "restored to the place it had before it was maximised: "
        << ::testing::PrintToString(place());
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_MINIMIZE), NO_ERROR);
    ASSERT_TRUE(Until([&] { return WinDrvQueryPos(frame_, &p) == NO_ERROR && (p.fl & SWP_MINIMIZE); }));
    Close();
    ASSERT_EQ(Open(), 0u);
    ASSERT_EQ(WinDrvQueryPos(frame_, &p), NO_ERROR);
    EXPECT_FALSE(p.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) << "closed minimised, opened shown";
    EXPECT_EQ(std::vector<LONG>({p.x, p.y, p.cx, p.cy}), std::vector<LONG>({70, 80, 400, 300}));
}

// While the module's dialog is up for a record, the record is in use: it is
// neither opened again nor offered to the other commands, in the menu bar or
// its pop-up menu, whose help stays; once the dialog ends it is free again.
TEST_P(PrintProfiles, ARecordInUseIsNotOpenedAgain)
{
    struct Case {
        const char *what;
        LONG line;
        ULONG popup;
        const char *call;
        Names after;
    } cases[] = {
        {"creating", 0, 26782, "create", {kNew, "PDF A4", "Draft", "PDF Letter"}},
        {"adjusting", 1, 26781, "adjust PDF A4", {kNew, "PDF A4", "Draft"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state_.profiles = {"PDF A4", "Draft"};
        ASSERT_EQ(Open(), 0u);
        ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
        ForgetCalls();
        state_.Hold();
        Enter(c.line);
        ASSERT_TRUE(CalledSoon(c.call));
        Select(c.line);
        for (ULONG cmd : {kCmdOpen, kCmdCopy, kCmdRename, kCmdDelete})
            EXPECT_FALSE(MenuEnabled(cmd)) << cmd;
        EXPECT_EQ(WinDrvChooseMenu(frame_, kCmdOpen), WDRV_DISABLED);
        Enter(c.line);
        ASSERT_EQ(WinDrvClick(cnr_, 0, c.line, WDRV_CLICK_LINE | WDRV_CLICK_RIGHT), NO_ERROR);
        HWND menu = 0;
        ASSERT_EQ(WinDrvFindWindow(0, "#4", c.popup, nullptr, WDRV_VISIBLE_ONLY, 10000, &menu), NO_ERROR);
        EXPECT_FALSE(MenuAttr(menu, kCmdOpen));
        EXPECT_EQ(MenuAttr(menu, 26750), c.line != 0) << "the profile's pop-up keeps its help";
        if (c.line != 0) {
            for (ULONG cmd : {kCmdCopy, kCmdRename, kCmdDelete})
                EXPECT_FALSE(MenuAttr(menu, cmd)) << cmd;
        }
        WinDrvType(menu, "{Esc}");
        state_.Release();
        EXPECT_TRUE(ShowsSoon(c.after)) << ::testing::PrintToString(Shows());
        EXPECT_TRUE(Until([&] { return Free(c.line); }));
        EXPECT_EQ(Calls(), Names{c.call}) << "opened once";
        Close();
    }
}

// A window closed while the module's dialog is still up: the dialog's end
// finds no window and is lost, nothing else.
TEST_P(PrintProfiles, ADialogOutlivingItsWindowEndsQuietly)
{
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
    state_.Hold();
    Enter(0);
    ASSERT_TRUE(CalledSoon("create"));
    Close();
    EXPECT_EQ(Told(), std::vector<uintptr_t>{kClosedKind});
    state_.Release();
    // The dialog has ended once the module holds the profile.
    ASSERT_TRUE(Until([&] {
        std::lock_guard l(state_.lock);
        return state_.profiles.size() == 3;
    }));
    // The next window lists what the module holds now, the profile made meanwhile too.
    ASSERT_EQ(Open(), 0u);
    EXPECT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft", "PDF Letter"})) << ::testing::PrintToString(Shows());
    EXPECT_TRUE(Boxes().empty());
}

// Help: the help key on a record shows the record's panel, the Help menu its panels.
TEST_P(PrintProfiles, HelpShowsThePanelsOfRecordsAndMenu)
{
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF A4", "Draft"}));
    struct Case {
        LONG line;     // -1: the menu command
        ULONG command; // the Help menu's command
        const char *title;
    } cases[] = {{0, 0, "51335: "}, {1, 0, "51336: "}, {-1, 26752, "51143: "}, {-1, 26754, "51337: "}};
    for (const Case &c : cases) {
        if (c.line >= 0) {
            Select(c.line);
            ASSERT_EQ(WinDrvType(cnr_, "{F1}"), NO_ERROR);
        } else {
            ASSERT_EQ(WinDrvChooseMenu(frame_, c.command), NO_ERROR);
        }
        HWND panel = 0;
        EXPECT_EQ(
            WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, c.title, WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &panel),
            NO_ERROR)
            << c.title;
    }
}

// The window's texts, the messages it shows and their help panels exist.
TEST(PrintProfilesTexts, TheWindowsTextsExist)
{
    for (ULONG msg : {kMsgNoList, kMsgNoProfiles, kMsgCreateFailed, kMsgAdjustFailed, kMsgCopyFailed, kMsgRenameFailed,
                      kMsgDeleteFailed, kMsgNoneSelected, kMsgNameTaken, kAskDelete})
        EXPECT_TRUE(clienttexts::HasMessage(msg)) << msg;
    const std::set<ULONG> panels = clienttexts::HelpPanels();
    for (ULONG panel :
         std::vector<ULONG>{kMsgNoList, kMsgNoProfiles, kMsgCreateFailed, kMsgAdjustFailed, kMsgCopyFailed,
                            kMsgRenameFailed, kMsgDeleteFailed, kMsgNoneSelected, kMsgNameTaken, kAskDelete, 10542,
                            51143, 51335, 51336, 51337, kDlgCopy, kDlgRename})
        EXPECT_EQ(panels.count(panel), 1u) << panel;
    HMODULE res = 0;
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
    const HAB hab = WinInitialize(0);
    for (ULONG id : std::vector<ULONG>{8064, 12137, 12138, 26701}) {
        char text[101] = {};
        EXPECT_GT(WinLoadString(hab, res, id, sizeof text, text), 0) << id;
    }
}

// The container over the print module itself, on the root's profile folder.
class PrintProfilesOfTheModule : public PrintProfiles {
protected:
    PrintProfilesOfTheModule() { withTheTestsModule_ = false; }
    // The module's profile dialog, shown for the record on that line.
    HWND ProfileDialog(LONG line)
    {
        unsetenv("KQZBOXANSWERS");
        Enter(line);
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, SIMPRT_DLG_PROFILE, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg), NO_ERROR);
        return dlg;
    }
};

// A profile "PDF Letter" (Letter, landscape) made in the module's dialog,
// copied, its copy renamed and deleted; a copy to the name of another profile
// is refused with 6886. The next window lists what the folder holds.
TEST_P(PrintProfilesOfTheModule, AProfileMadeCopiedRenamedAndDeleted)
{
    const std::string folder = system_.root() + "/PDF";
    ASSERT_EQ(KqzMakeOwnerFolder(folder.c_str()), NO_ERROR);
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew})) << ::testing::PrintToString(Shows()) << system_.Logs();

    HWND dlg = ProfileDialog(0);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_NAME), "PDF Letter"), NO_ERROR);
    Choose(dlg, SIMPRT_ID_DESTINATION, "PDF folder");
    ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_FOLDER), folder.c_str()), NO_ERROR);
    Choose(dlg, SIMPRT_ID_PAPER, "Letter");
    Choose(dlg, SIMPRT_ID_ORIENTATION, "Landscape");
    ASSERT_EQ(WinDrvClick(Control(dlg, SIMPRT_ID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    setenv("KQZBOXANSWERS", "", 1);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF Letter"})) << ::testing::PrintToString(Shows()) << system_.Logs();
    ASSERT_TRUE(Until([&] { return Free(0); }));

    Select(1);
    NameDialog(kCmdCopy, kDlgCopy, "PDF Letter copy", DID_OK);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF Letter", "PDF Letter copy"})) << ::testing::PrintToString(Shows());
    Select(1);
    RefusedName(kCmdCopy, kDlgCopy, "PDF Letter copy", kMsgNameTaken);
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNameTaken});
    Select(2);
    NameDialog(kCmdRename, kDlgRename, "PDF Letter 2", DID_OK);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF Letter", "PDF Letter 2"})) << ::testing::PrintToString(Shows());
    setenv("KQZBOXANSWERS", "4410=YES", 1);
    Select(2);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDelete), NO_ERROR);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF Letter"})) << ::testing::PrintToString(Shows());
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kAskDelete});
    Close();

    // Opened again: the profile as it was made, shown in its dialog.
    setenv("KQZBOXANSWERS", "", 1);
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew, "PDF Letter"})) << ::testing::PrintToString(Shows());
    dlg = ProfileDialog(1);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg, SIMPRT_ID_NAME), "PDF Letter");
    EXPECT_EQ(Text(dlg, SIMPRT_ID_PAPER), "Letter");
    EXPECT_EQ(Text(dlg, SIMPRT_ID_ORIENTATION), "Landscape");
    EXPECT_EQ(Text(dlg, SIMPRT_ID_FOLDER), folder);
    ASSERT_EQ(WinDrvClick(Control(dlg, SIMPRT_ID_CANCEL), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    setenv("KQZBOXANSWERS", "", 1);
    EXPECT_TRUE(Until([&] { return Free(1); })) << "a cancel frees the record";
    EXPECT_EQ(Shows(), (Names{kNew, "PDF Letter"}));
    EXPECT_TRUE(Boxes().empty()) << "a cancel reports nothing";
}

// For the pictures of the documentation (KQZ_WALK_SHOTS names their folder): the
// window with three profiles of the module, written as client-print-profiles.png.
TEST_P(PrintProfilesOfTheModule, APictureOfTheWindow)
{
    const char *shots = std::getenv("KQZ_WALK_SHOTS");
    if (!shots || !*shots)
        GTEST_SKIP() << "KQZ_WALK_SHOTS names no folder";
    const std::string folder = system_.root() + "/PDF";
    ASSERT_EQ(KqzMakeOwnerFolder(folder.c_str()), NO_ERROR);
    ASSERT_EQ(Open(), 0u);
    ASSERT_TRUE(ShowsSoon({kNew}));
    struct Made {
        const char *name, *paper, *orientation;
    } made[] = {{"PDF A4", "A4", "Portrait"}, {"PDF Letter", "Letter", "Landscape"}, {"Drafts A5", "A5", "Portrait"}};
    Names want{kNew};
    for (const Made &m : made) {
        const HWND dlg = ProfileDialog(0);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_NAME), m.name), NO_ERROR);
        Choose(dlg, SIMPRT_ID_DESTINATION, "PDF folder");
        ASSERT_EQ(WinDrvType(Control(dlg, SIMPRT_ID_FOLDER), folder.c_str()), NO_ERROR);
        Choose(dlg, SIMPRT_ID_PAPER, m.paper);
        Choose(dlg, SIMPRT_ID_ORIENTATION, m.orientation);
        ASSERT_EQ(WinDrvClick(Control(dlg, SIMPRT_ID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        setenv("KQZBOXANSWERS", "", 1);
        want.push_back(m.name);
        ASSERT_TRUE(ShowsSoon(want)) << ::testing::PrintToString(Shows());
        ASSERT_TRUE(Until([&] { return Free(0); }));
    }
    Select(2);
    const std::string path = std::string(shots) + "/client-print-profiles.png", part = path + ".part";
    ASSERT_EQ(WinDrvGrab(frame_, part.c_str()), NO_ERROR);
    std::filesystem::rename(part, path);
    std::printf("png: %s\n", path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Backends, PrintProfilesOfTheModule, ::testing::Values(kqz::sql::Backend::kSQLite),
                         BackendCaseName);

// The container's behaviour does not depend on the library's database.
INSTANTIATE_TEST_SUITE_P(Backends, PrintProfiles, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
