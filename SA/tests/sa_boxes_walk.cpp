/*
 * A settings dialog whose error box is up while another reply comes in: the
 * administrator adds a user to three groups, two of which another session
 * deletes before OK. Each refused membership shows its box, one at a time:
 * the second reply waits while the first box is up. The dialog stays until
 * the person has answered both, and the library holds the user in the group
 * that is left.
 *
 * The container window of such a dialog stays while the box is up, however
 * it is asked to close; and a dialog that its container closes while a
 * reply is still on its way lets go of its record at once and goes only
 * once that reply has come to it; so do the content-class dialog, the
 * privilege-bits dialog and the privilege-set notebook. The program's end
 * waits for such a dialog before it logs off. No completion is ever posted
 * to a window that has gone (the interface files a problem report for
 * each).
 */
#include "kqzsacore.h"
#include "saheld.h"
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;

constexpr ULONG kUsersLine = 1, kUserDialog = 1251, kUserId = 1252, kUserPassword = 1253, kUserGroups = 1256,
                kUserObjServers = 1257, kUserCollections = 1258, kUserOk = 1259;
constexpr const char *kKept = "GBOXKEPT", *kGone1 = "GBOXGONE1", *kGone2 = "GBOXGONE2", *kUser = "UBOX";
constexpr ULONG kCloseSettingsBox = 4602, kCmdRefresh = 126, kCmdOpen = 111, kCmdPrivBits = 139;
// The main window's records of the content classes and of access control.
constexpr LONG kClassesLine = 0, kAccessLine = 4;
constexpr ULONG kClassDialog = 7650, kClassName = 7651, kClassDesc = 7652, kClassProgram = 7655, kClassOk = 155;
constexpr ULONG kBitsDialog = 6400, kBitsName = 6401, kBitsList = 6404, kBitsOk = 152;
constexpr ULONG kBookFrame = 6200, kBookName = 6226, kBookCheck100 = 6228, kBookOk = 155;
constexpr const char *kLateClass = "SALATE", *kLateBitsSet = "PSLATEB", *kLateBookSet = "PSLATEN";
constexpr USHORT kLateBitsPosition = 30;
// The interface's report of a completion it could not post: the window was gone.
constexpr unsigned long kNotifyFailedReport = 6053;

class BoxWalk : public AdminWalk {
protected:
    // Groups added (or deleted) by a second session.
    void Groups(bool add, std::initializer_list<const char *> names)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        for (const char *group : names) {
            char name[FM_USERNAME_SIZE] = {};
            std::snprintf(name, sizeof name, "%s", group);
            RCSTRUCT rc{};
            EXPECT_EQ(add ? Qx3AddGroup(s, name, nullptr, &rc) : Qx3DeleteGroup(s, name, nullptr, &rc), 0)
                << group << " " << rc.ulExtRC;
        }
        LogOffSession(s);
    }
    std::vector<std::string> GroupsOfUser(const char *user)
    {
        std::vector<std::string> out;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s, nullptr);
        if (!s)
            return out;
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "%s", user);
        RCSTRUCT rc{}, f{};
        if (Qx3ListGroupsOfUser(s, name, nullptr, &rc) == 0) {
            for (ULONG i = 0; i < rc.ulParam2; ++i) {
                const auto &g = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1)[i];
                out.push_back(FixedText(g.szGroupName, sizeof g.szGroupName));
            }
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        LogOffSession(s);
        return out;
    }
    // A message box that is open and is not `other`, as the latest ask tells it
    // (an ask tells again every box still open).
    bool WaitAnotherOpen(HWND other, WDRVBOX *box, int ms = kWaitMs)
    {
        for (int waited = 0; waited <= ms; waited += 50) {
            const size_t from = boxes_.Seen().size();
            const std::vector<WDRVBOX> &seen = boxes_.Seen();
            for (size_t i = from; i < seen.size(); ++i)
                if (seen[i].fOpen && seen[i].hwnd && seen[i].hwnd != other && !seen[i].fDialog) {
                    *box = seen[i];
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits for the settings dialog to go, answering OK to each box still
    // open on the way.
    bool GoneAnswering(ULONG dialog, int ms = kWaitMs)
    {
        for (int waited = 0; waited <= ms; waited += kAnswerPollMs) {
            if (Gone(dialog, kAnswerPollMs))
                return true;
            for (const WDRVBOX &b : boxes_.Seen())
                if (b.fOpen && b.hwnd && !b.fDialog)
                    (void)WinDrvAnswerBox(b.hwnd, kBoxOk);
        }
        return false;
    }
    // Waits until the window no longer exists, answering OK to each box
    // meanwhile: a settings window hidden at its close still takes the
    // replies it is owed, and each may bring a box of its own.
    bool DestroyedAnswering(HWND window, int ms = kWaitMs)
    {
        for (int waited = 0; waited <= ms; waited += kAnswerPollMs) {
            WDRVINFO info{};
            if (WinDrvQueryWindow(window, &info) != NO_ERROR)
                return true;
            for (const WDRVBOX &b : boxes_.Seen())
                if (b.fOpen && b.hwnd && !b.fDialog)
                    (void)WinDrvAnswerBox(b.hwnd, kBoxOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(kAnswerPollMs));
        }
        return false;
    }
    static constexpr int kAnswerPollMs = 200;
    static bool Shown(HWND h)
    {
        WDRVINFO info{};
        return WinDrvQueryWindow(h, &info) == NO_ERROR && info.fVisible;
    }
    static bool WaitEnded(HWND box, int ms)
    {
        for (int waited = 0; waited <= ms; waited += 50) {
            if (!Shown(box))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether the window is gone altogether (not only hidden) within ms.
    static bool WaitDestroyed(HWND h, int ms)
    {
        return sa::steps::WaitFor(
            [h] {
                WDRVINFO info{};
                return WinDrvQueryWindow(h, &info) != NO_ERROR;
            },
            ms);
    }
    // The reports of the root's first-failure log with the message number
    // (its lines: time stamp|probe id|message number|...).
    size_t Reports(unsigned long message)
    {
        std::istringstream log(walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG"));
        size_t n = 0;
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 3; ++i)
                if (!std::getline(fields, field, '|'))
                    field.clear();
            n += field == std::to_string(message) ? 1 : 0;
        }
        return n;
    }
    // The users-and-groups window opened from access control, its list in.
    HWND OpenUsers(HWND *cnr, bool waitForList = true)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
        EXPECT_FALSE(LinesOnceFilled(records, kWaitMs).empty());
        EXPECT_EQ(WinDrvClick(records, 0, kUsersLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND users = Visible(WDRV_ANY_ID, "Users and Groups - Icon View");
        if (!users)
            return 0;
        EXPECT_EQ(WinDrvControl(users, kFolderCnr, cnr), NO_ERROR);
        const std::vector<std::string> lines = LinesOnceFilled(*cnr, kWaitMs);
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines.empty() ? "" : lines.front(), "New User");
        // The templates come first; the window takes no click until the
        // library's list is in, as a person sees it busy.
        if (waitForList) {
            EXPECT_TRUE(sa::steps::WaitFor([&] { return Query(*cnr).fEnabled; }, kWaitMs)) << Seen();
        }
        return users;
    }
    // The new-user template's dialog filled in with the user, its password
    // and the groups, the first object server and collection picked; OK
    // not yet pressed.
    HWND NewUserDialog(HWND cnr, const char *user, std::initializer_list<const char *> groupNames)
    {
        EXPECT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kUserDialog);
        if (!dlg)
            return 0;
        const HWND groups = Control(dlg, kUserGroups), servers = Control(dlg, kUserObjServers),
                   colls = Control(dlg, kUserCollections);
        EXPECT_FALSE(LinesOnceFilled(groups, kWaitMs).empty());
        EXPECT_FALSE(LinesOnceFilled(servers, kWaitMs).empty());
        EXPECT_EQ(TypeInField(dlg, kUserId, user), NO_ERROR);
        EXPECT_EQ(TypeInField(dlg, kUserPassword, "PBOX1"), NO_ERROR);
        for (const char *g : groupNames)
            EXPECT_EQ(ClickLineOf(groups, g), NO_ERROR) << g;
        EXPECT_EQ(WinDrvClick(servers, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        EXPECT_FALSE(LinesOnceFilled(colls, kWaitMs).empty());
        EXPECT_EQ(WinDrvClick(colls, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        return dlg;
    }
    bool UserListed(const char *user)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s, nullptr);
        const bool listed = s && sa::steps::UserAsListed(s, user).read == 0;
        LogOffSession(s);
        return listed;
    }
    // The library server's processes, to be held.
    std::vector<pid_t> Library() { return HeldLibrary::Processes(system_); }
    // A folder window opened from its record in the main window, its list in.
    HWND OpenFolder(LONG line, const char *title)
    {
        HWND cnr = 0;
        EXPECT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND folder = Visible(WDRV_ANY_ID, title);
        HWND records = 0;
        if (!folder || WinDrvControl(folder, kFolderCnr, &records) != NO_ERROR ||
            LinesOnceFilled(records, kWaitMs).empty())
            return 0;
        return folder;
    }
    // The privilege-set record of access control selected and one of its windows opened.
    HWND OpenPrivSetWindow(HWND access, ULONG command, ULONG window)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(access, kFolderCnr, &records), NO_ERROR);
        EXPECT_EQ(WinDrvClick(records, 0, sa::steps::kPrivSetsLine, WDRV_CLICK_LINE), NO_ERROR);
        EXPECT_EQ(WinDrvChooseMenu(access, command), NO_ERROR);
        return Visible(window);
    }
    static bool WaitOkUsable(HWND dlg, ULONG ok)
    {
        return sa::steps::WaitFor([&] { return sa::steps::Enabled(dlg, ok); }, kWaitMs);
    }
    std::string HandlerProgram() const { return system_.root() + "/salatehandler"; }
    // The person closes the window and answers Yes when asked whether its
    // settings windows are to close too.
    void CloseWithSettings(HWND frame)
    {
        ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
        WDRVBOX ask{};
        ASSERT_TRUE(boxes_.WaitOpen(kCloseSettingsBox, kWaitMs, &ask)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(ask.hwnd, MBID_YES), NO_ERROR);
    }

public:
    // The settings windows that are closed with their container while the
    // library has yet to answer their OK: each opened from its folder window
    // and filled in (0 when it did not get there), and what a second
    // session reads once the reply came ("" when it is as it should be).
    HWND NewClassDialog(HWND classes)
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(classes, kFolderCnr, &records), NO_ERROR);
        EXPECT_EQ(WinDrvClick(records, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kClassDialog);
        if (!dlg || TypeInField(dlg, kClassName, kLateClass) != NO_ERROR ||
            TypeInField(dlg, kClassDesc, "Answered late") != NO_ERROR ||
            TypeInField(dlg, kClassProgram, HandlerProgram()) != NO_ERROR || !WaitOkUsable(dlg, kClassOk))
            return 0;
        return dlg;
    }
    HWND NewBitsSet(HWND access)
    {
        const HWND dlg = OpenPrivSetWindow(access, kCmdPrivBits, kBitsDialog);
        if (!dlg)
            return 0;
        const HWND bits = Control(dlg, kBitsList);
        if (LinesOnceFilled(Control(dlg, kBitsName), kWaitMs).empty())
            return 0;
        size_t line = 0;
        while (line < sa::kPrivBitCount && sa::PrivBitPosition(line) != kLateBitsPosition)
            ++line;
        if (LinesOnceFilled(bits, kWaitMs).size() != sa::kPrivBitCount ||
            TypeInField(dlg, kBitsName, kLateBitsSet) != NO_ERROR || !WaitOkUsable(dlg, kBitsOk) ||
            WinDrvClick(bits, 0, static_cast<LONG>(line), WDRV_CLICK_LINE) != NO_ERROR)
            return 0;
        return dlg;
    }
    HWND NewNotebookSet(HWND access)
    {
        const HWND book = OpenPrivSetWindow(access, kCmdOpen, kBookFrame);
        if (!book || LinesOnceFilled(Control(book, kBookName), kWaitMs).empty() ||
            TypeInField(book, kBookName, kLateBookSet) != NO_ERROR || !WaitOkUsable(book, kBookOk) ||
            WinDrvClick(Control(book, kBookCheck100), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            return 0;
        return book;
    }
    // The privilege-set record's two windows as they open, their listings
    // not yet in. (A class's dialog cannot be shown so: its configuration
    // session asks the library for its ticket before the dialog lists.)
    HWND BitsDialog(HWND access) { return OpenPrivSetWindow(access, kCmdPrivBits, kBitsDialog); }
    HWND Notebook(HWND access) { return OpenPrivSetWindow(access, kCmdOpen, kBookFrame); }
    // The class is in the library; its handler was never written, since
    // the dialog that would write it had been closed.
    std::string ClassAddedWithoutHandler()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        if (!s.get())
            return "no second session";
        RCSTRUCT rc{}, f{};
        if (Qx3ListContentClasses(s.get(), FM_CC_LIST_ALL, nullptr, &rc) != 0)
            return "classes not listed";
        bool listed = false;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &c = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1)[i];
            listed = listed || FixedText(c.szCCName, sizeof c.szCCName) == kLateClass;
        }
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &f);
        if (!listed)
            return "the class was not added";
        rc = RCSTRUCT{};
        if (Qx3GetContentClassHandlers(s.get(), "SAOTHER", nullptr, &rc) != 0)
            return "handlers not read";
        bool handler = false;
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            handler = handler ||
                      std::string(reinterpret_cast<const CONTENTCLASSHANDLER *>(rc.ulParam1)[i].szContentClassName) ==
                          kLateClass;
        ZarUdiFree(s.get(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return handler ? "a closed dialog wrote the handler" : "";
    }
    // The set holds the one position chosen, as the bits dialog makes it.
    std::string BitsSetCreated()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        std::string expect(FM_PRIVSTRING_CHARS, '0');
        expect[kLateBitsPosition] = '1';
        const std::string held = s.get() ? sa::steps::PrivSetString(s.get(), kLateBitsSet) : "no second session";
        return held == expect ? "" : "set " + held;
    }
    // The set holds 140, as every new one, and the 100 checked.
    std::string NotebookSetCreated()
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        char expect[FM_PRIVSTRING_BYTES] = {};
        constexpr USHORT kCleared = 0, kNumbers[] = {kCleared, 140, 100};
        for (const USHORT n : kNumbers)
            if (Qx3SetPrivBuffer(expect, n) != 0)
                return "no privilege string";
        const std::string held = s.get() ? sa::steps::PrivSetString(s.get(), kLateBookSet) : "no second session";
        return held == expect ? "" : "set " + held;
    }
};

TEST_P(BoxWalk, AdminBoxes)
{
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kKept, kGone1, kGone2}));
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    ASSERT_NE(OpenUsers(&cnr), 0u);
    const HWND dlg = NewUserDialog(cnr, kUser, {kKept, kGone1, kGone2});
    ASSERT_NE(dlg, 0u);
    ASSERT_FALSE(HasFailure()) << Seen();
    // Two of the groups go before OK: their memberships are refused.
    ASSERT_NO_FATAL_FAILURE(Groups(false, {kGone1, kGone2}));
    ASSERT_EQ(WinDrvClick(Control(dlg, kUserOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);

    // One refusal's box at a time: the other reply waits while it is up.
    WDRVBOX first{}, second{};
    ASSERT_TRUE(WaitAnotherOpen(0, &first)) << Seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(WaitAnotherOpen(first.hwnd, &second, 0)) << "a second box over the first\n" << Seen();
    ASSERT_EQ(WinDrvAnswerBox(first.hwnd, kBoxOk), NO_ERROR);
    ASSERT_TRUE(WaitEnded(first.hwnd, kWaitMs)) << Seen();
    // The reply that waited comes now, with the dialog still there under its box.
    ASSERT_TRUE(WaitAnotherOpen(first.hwnd, &second)) << Seen();
    EXPECT_TRUE(Shown(dlg)) << "closed under a box still up\n" << Seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Shown(dlg)) << "closed under a box still up\n" << Seen();
    ASSERT_EQ(WinDrvAnswerBox(second.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(Gone(kUserDialog, kWaitMs)) << "the dialog closes once both are answered\n" << Seen();

    EXPECT_EQ(GroupsOfUser(kUser), std::vector<std::string>{kKept});
    ASSERT_NO_FATAL_FAILURE(Close());
}

// While a settings dialog's box is up, neither its users-and-groups window
// nor the access-control window that opened it nor the main window closes
// (no question of closing the settings windows, nothing freed under the box,
// no layout saved); once the box is answered the dialog ends as it would
// have, and all close.
TEST_P(BoxWalk, AdminBoxesKeepContainer)
{
    constexpr const char *kUserKept = "UBOXCNR";
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kKept, kGone1}));
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    const HWND users = OpenUsers(&cnr);
    ASSERT_NE(users, 0u);
    const HWND dlg = NewUserDialog(cnr, kUserKept, {kKept, kGone1});
    ASSERT_NE(dlg, 0u);
    ASSERT_FALSE(HasFailure()) << Seen();
    ASSERT_NO_FATAL_FAILURE(Groups(false, {kGone1}));
    ASSERT_EQ(WinDrvClick(Control(dlg, kUserOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(WaitAnotherOpen(0, &refused)) << Seen();

    // The person closes the folder window, then access control, under the box.
    for (const HWND frame : {users, access_}) {
        const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
        ASSERT_EQ(closed, NO_ERROR) << closed;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(Shown(frame)) << "closed under a settings window's box\n" << Seen();
    }
    // Nor does the main window: everything stays open and no layout is saved.
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Shown(frame_)) << "the main window closed under a settings window's box\n" << Seen();
    EXPECT_TRUE(Shown(users) && Shown(access_)) << Seen();
    EXPECT_NE(ReadLayout().read, 0u) << "a layout was saved";
    EXPECT_TRUE(Shown(dlg)) << Seen();
    EXPECT_TRUE(Shown(refused.hwnd)) << Seen();
    const std::vector<ULONG> numbers = boxes_.MessageNumbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), kCloseSettingsBox), 0) << Seen();

    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(Gone(kUserDialog, kWaitMs)) << "the refused membership closes the dialog\n" << Seen();
    EXPECT_EQ(GroupsOfUser(kUserKept), std::vector<std::string>{kKept});
    // Nothing of the dialog is left open: the windows close without a question.
    ASSERT_EQ(WinDrvChooseMenu(access_, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitEnded(users, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitEnded(access_, kWaitMs)) << Seen();
    const std::vector<ULONG> after = boxes_.MessageNumbers();
    EXPECT_EQ(std::count(after.begin(), after.end(), kCloseSettingsBox), 0) << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
    EXPECT_EQ(ReadLayout().read, 0u) << "the end, once allowed, saves the layout";
    EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
}

// A user dialog whose container is closed (Yes to the question) while its
// OK is still unanswered by the library: the folder record is free at once,
// and the dialog, hidden, stays until that reply has come, which it frees
// without acting on it (no membership is sent for a dialog that was
// closed); then it is gone, not merely hidden, and nothing it asked for was
// posted to a window that had gone.
TEST_P(BoxWalk, AdminClosedDialogWaitsForReplies)
{
    constexpr const char *kUserLate = "UBOXLATE";
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kKept}));
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    const HWND users = OpenUsers(&cnr);
    ASSERT_NE(users, 0u);
    const HWND dlg = NewUserDialog(cnr, kUserLate, {kKept});
    ASSERT_NE(dlg, 0u);
    ASSERT_FALSE(HasFailure()) << Seen();
    HeldLibrary held(system_);
    ASSERT_EQ(WinDrvClick(Control(dlg, kUserOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The OK's request is on its way: the dialog takes no input until its reply.
    ASSERT_TRUE(sa::steps::WaitFor([&] { return !Query(dlg).fEnabled; }, kWaitMs)) << Seen();
    ASSERT_NO_FATAL_FAILURE(CloseWithSettings(users));
    EXPECT_TRUE(WaitEnded(users, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitHidden(dlg, kWaitMs)) << Seen();
    WDRVINFO info{};
    EXPECT_EQ(WinDrvQueryWindow(dlg, &info), NO_ERROR) << "the dialog went before its reply came";
    // The folder record was let go: the folder opens again at once (its
    // list waits for the library).
    HWND again = 0;
    ASSERT_NE(OpenUsers(&again, false), 0u) << Seen();

    held.Release();
    EXPECT_TRUE(WaitDestroyed(dlg, kWaitMs)) << "the dialog stays after its last reply\n" << Seen();
    EXPECT_TRUE(UserListed(kUserLate));
    const std::vector<std::string> joined = GroupsOfUser(kUserLate);
    EXPECT_EQ(std::count(joined.begin(), joined.end(), kKept), 0) << "a closed dialog sent its memberships";
    ASSERT_NO_FATAL_FAILURE(Close());
    EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
}

// A refresh that finds a user deleted elsewhere while the user's dialog has
// a box up keeps that record (the dialog goes on with it once the box is
// answered) and removes the rest of what the library no longer lists; the
// next refresh, after the dialog has gone, removes the record too.
TEST_P(BoxWalk, AdminRefreshKeepsRecordUnderBox)
{
    constexpr const char *kListed = "UBOXREF";
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kGone1}));
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(sa::steps::AddUserLike(s, kAdmin, kListed, "PBOX2"), 0);
        LogOffSession(s);
    }
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    const HWND users = OpenUsers(&cnr);
    ASSERT_NE(users, 0u);
    const auto shown = [&] {
        const std::vector<std::string> lines = Lines(cnr);
        return std::count(lines.begin(), lines.end(), kListed);
    };
    // The user, and the user's own group when the library gives it one.
    ASSERT_TRUE(sa::steps::WaitFor([&] { return shown() > 0; }, kWaitMs)) << Seen();
    const auto before = shown();
    const HWND dlg = sa::steps::OpenRecord(users, kListed, kUserDialog, kWaitMs);
    ASSERT_NE(dlg, 0u) << Seen();
    ASSERT_TRUE(sa::steps::WaitEnabled(dlg, kWaitMs));
    ASSERT_FALSE(LinesOnceFilled(Control(dlg, kUserGroups), kWaitMs).empty());
    ASSERT_EQ(ClickLineOf(Control(dlg, kUserGroups), kGone1), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Groups(false, {kGone1}));
    ASSERT_EQ(sa::steps::Press(dlg, kUserOk), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(WaitAnotherOpen(0, &refused)) << Seen();

    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "%s", kListed);
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3DeleteUser(s, name, nullptr, &rc), 0) << rc.ulExtRC;
        LogOffSession(s);
    }
    // The window takes input again once both lists of the refresh are in.
    const auto refreshed = [&](std::ptrdiff_t count) {
        return sa::steps::WaitFor([&] { return Query(cnr).fEnabled && shown() == count; }, kWaitMs);
    };
    ASSERT_EQ(WinDrvChooseMenu(users, kCmdRefresh), NO_ERROR);
    // The user's own group goes; the record under the box stays.
    EXPECT_TRUE(refreshed(1)) << before << "\n" << Seen();
    EXPECT_EQ(shown(), 1) << Seen();
    EXPECT_TRUE(Shown(dlg));
    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, kBoxOk), NO_ERROR);
    // The dialog's later requests may meet the deleted user too, each
    // with a box of its own.
    EXPECT_TRUE(GoneAnswering(kUserDialog)) << Seen();
    EXPECT_TRUE(DestroyedAnswering(dlg)) << Seen();
    ASSERT_EQ(WinDrvChooseMenu(users, kCmdRefresh), NO_ERROR);
    // A folder window still listing keeps the program from closing.
    EXPECT_TRUE(refreshed(0)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
    EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
}

// Each of these windows is closed with its folder window (Yes to the
// question) while the library, held, has still to answer it: its OK, or
// (ok 0) the listing it starts as it opens. The folder window goes at once,
// the settings window, hidden, only once the reply has come to it; the
// reply is freed without being acted on, and the library holds what an OK
// asked for.
struct OwedReply {
    const char *what;
    LONG mainLine;
    const char *folder;
    HWND (BoxWalk::*open)(HWND folder);
    ULONG ok;
    std::string (BoxWalk::*readBack)();
};

TEST_P(BoxWalk, AdminClosedWindowsWaitForReplies)
{
    constexpr const char *kClasses = "Content Classes - Icon View", *kAccess = "Access Control - Icon View";
    static const OwedReply cases[] = {
        {"content class: add", kClassesLine, kClasses, &BoxWalk::NewClassDialog, kClassOk,
         &BoxWalk::ClassAddedWithoutHandler},
        {"privilege bits: create", kAccessLine, kAccess, &BoxWalk::NewBitsSet, kBitsOk, &BoxWalk::BitsSetCreated},
        {"privilege-set notebook: create", kAccessLine, kAccess, &BoxWalk::NewNotebookSet, kBookOk,
         &BoxWalk::NotebookSetCreated},
        {"privilege bits: listing", kAccessLine, kAccess, &BoxWalk::BitsDialog, 0, nullptr},
        {"privilege-set notebook: listing", kAccessLine, kAccess, &BoxWalk::Notebook, 0, nullptr},
    };
    {
        std::ofstream out(HandlerProgram());
        out << "#!/bin/sh\n";
    }
    ASSERT_EQ(chmod(HandlerProgram().c_str(), 0750), 0);
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    for (const OwedReply &c : cases) {
        SCOPED_TRACE(c.what);
        const HWND folder = OpenFolder(c.mainLine, c.folder);
        ASSERT_NE(folder, 0u) << Seen();
        std::optional<HeldLibrary> held;
        if (!c.ok)
            held.emplace(Library());
        const HWND window = (this->*c.open)(folder);
        ASSERT_NE(window, 0u) << Seen();
        if (c.ok) {
            held.emplace(Library());
            ASSERT_EQ(sa::steps::Press(window, c.ok), NO_ERROR);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(CloseWithSettings(folder));
        EXPECT_TRUE(WaitEnded(folder, kWaitMs)) << "the window kept its folder\n" << Seen();
        EXPECT_TRUE(WaitHidden(window, kWaitMs)) << Seen();
        WDRVINFO info{};
        EXPECT_EQ(WinDrvQueryWindow(window, &info), NO_ERROR) << "the window went before its reply came";
        held.reset();
        EXPECT_TRUE(WaitDestroyed(window, kWaitMs)) << "the window stays after its last reply\n" << Seen();
        if (c.readBack) {
            EXPECT_EQ((this->*c.readBack)(), "");
        }
        EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
    }
    ASSERT_NO_FATAL_FAILURE(Close());
    EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
}

// A folder window whose listing is still on its way (the library held)
// cannot be closed: it stays, and once the list is in it closes as asked.
TEST_P(BoxWalk, AdminFolderStaysWhileListing)
{
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(records, kWaitMs).empty());
    std::optional<HeldLibrary> held;
    held.emplace(Library());
    ASSERT_EQ(WinDrvClick(records, 0, kUsersLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    const HWND users = Visible(WDRV_ANY_ID, "Users and Groups - Icon View");
    ASSERT_NE(users, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users, kFolderCnr, &cnr), NO_ERROR);
    // Its list asked for: the window takes no input until the list is in.
    ASSERT_TRUE(sa::steps::WaitFor([&] { return !Query(cnr).fEnabled; }, kWaitMs)) << Seen();
    const APIRET refused = WinDrvChooseMenu(users, SC_CLOSE);
    EXPECT_TRUE(refused == NO_ERROR || refused == WDRV_DISABLED) << refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Shown(users)) << "closed while its list was on its way\n" << Seen();
    held.reset();
    // The templates and what the library lists: more than the templates.
    ASSERT_TRUE(sa::steps::WaitFor([&] { return Query(cnr).fEnabled && Lines(cnr).size() > 2; }, kWaitMs)) << Seen();
    ASSERT_EQ(WinDrvChooseMenu(users, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitEnded(users, kWaitMs)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
}

// The main window closed (Yes to closing the settings windows) while the
// library, held, has still to answer a user dialog's OK: the main window goes
// at once, but the program keeps its session until that reply has come to
// the hidden dialog; only then does the program log off and end, with 0. The user the OK asked for is in the library, and no
// completion was posted to a window that had gone.
TEST_P(BoxWalk, AdminEndWaitsForClosedDialog)
{
    constexpr const char *kUserEnd = "UBOXEND";
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kKept}));
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    ASSERT_NE(OpenUsers(&cnr), 0u);
    const HWND dlg = NewUserDialog(cnr, kUserEnd, {kKept});
    ASSERT_NE(dlg, 0u);
    ASSERT_FALSE(HasFailure()) << Seen();
    std::optional<HeldLibrary> held;
    held.emplace(Library());
    ASSERT_EQ(WinDrvClick(Control(dlg, kUserOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The OK's request is on its way: the dialog takes no input until its reply.
    ASSERT_TRUE(sa::steps::WaitFor([&] { return !Query(dlg).fEnabled; }, kWaitMs)) << Seen();
    ASSERT_NO_FATAL_FAILURE(CloseWithSettings(frame_));
    EXPECT_TRUE(WaitEnded(frame_, kWaitMs)) << "the main window stayed on the screen\n" << Seen();
    EXPECT_TRUE(WaitHidden(dlg, kWaitMs)) << Seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(DosProcessAlive(static_cast<PID>(program_->pid()))) << "the program ended before the reply came\n"
                                                                    << Seen();
    WDRVINFO info{};
    EXPECT_EQ(WinDrvQueryWindow(dlg, &info), NO_ERROR) << "the dialog went before its reply came";

    held.reset();
    EXPECT_EQ(program_->Ended(kWaitMs), 0) << Seen();
    EXPECT_TRUE(UserListed(kUserEnd));
    EXPECT_EQ(Reports(kNotifyFailedReport), 0u) << walk::ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
}

// Settings windows opened one after another are placed one title bar and
// one border below each other, all centred across the screen; once the
// second has gone, the next one opened takes its place, not the place
// below the third.
TEST_P(BoxWalk, AdminSettingsCascade)
{
    const std::vector<std::string> users{"UCAS1", "UCAS2", "UCAS3", "UCAS4"};
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        for (const std::string &u : users)
            EXPECT_EQ(sa::steps::AddUserLike(s, kAdmin, u, "PCAS1"), 0) << u;
        LogOffSession(s);
    }
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND cnr = 0;
    const HWND folder = OpenUsers(&cnr);
    ASSERT_NE(folder, 0u);
    // Each user's own dialog, found by its title: the others of the same id are still open.
    const auto open = [&](const std::string &user, SWP *pos) {
        EXPECT_NE(sa::steps::OpenRecord(folder, user, kUserDialog, kWaitMs), 0u) << user << "\n" << Seen();
        HWND dlg = 0;
        EXPECT_EQ(
            WinDrvFindWindow(0, nullptr, kUserDialog, ("User - " + user).c_str(), WDRV_VISIBLE_ONLY, kWaitMs, &dlg),
            NO_ERROR)
            << user;
        EXPECT_TRUE(dlg && sa::steps::WaitEnabled(dlg, kWaitMs)) << user;
        EXPECT_EQ(WinDrvQueryPos(dlg, pos), NO_ERROR) << user;
        return dlg;
    };
    const auto cancel = [&](HWND dlg) {
        EXPECT_EQ(sa::steps::Press(dlg, sa::steps::kUserDialogCancel), NO_ERROR);
        EXPECT_TRUE(WaitDestroyed(dlg, kWaitMs)) << Seen();
    };
    const LONG step = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    ASSERT_GT(step, 0);
    SWP pos[4] = {};
    HWND dlg[4] = {};
    for (size_t i = 0; i < 3; ++i) {
        dlg[i] = open(users[i], &pos[i]);
        ASSERT_FALSE(HasFailure()) << users[i];
    }
    EXPECT_EQ(pos[1].y, pos[0].y - step);
    EXPECT_EQ(pos[2].y, pos[1].y - step);
    EXPECT_EQ(pos[1].x, pos[0].x);
    EXPECT_EQ(pos[2].x, pos[0].x);
    EXPECT_TRUE(pos[0].fl & SWP_SHOW);

    cancel(dlg[1]);
    dlg[3] = open(users[3], &pos[3]);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(pos[3].x, pos[1].x);
    EXPECT_EQ(pos[3].y, pos[1].y) << "the next window did not take the closed one's place";

    for (size_t i : {0u, 2u, 3u})
        cancel(dlg[i]);
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, BoxWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
