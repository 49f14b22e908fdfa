/*
 * The walk through the administration program's shell: a person starts it on
 * the sample library, sees the product information go by itself and logs on
 * as the administrator; the main window shows every folder the
 * administrator may open, in its order; access control and its
 * users-and-groups folder open, the latter listing every user but the public
 * one and every group, and a refresh drops exactly the user another session
 * deleted meanwhile; the details view is chosen and the
 * program closed, and the layout it keeps is read back from the
 * configuration server; the next start opens where it was left, maximized
 * when it was closed maximized (from the system menu, or on a screen of
 * another width), restored when it was closed minimized; a
 * cancelled logon ends the program quietly.
 *
 * Every key and click reaches the program's widgets through the window
 * layer's test driver; what the configuration server holds is read and
 * written from a second session with the administrator's ticket.
 */
#include "clientrun.h"
#include "kqzsacore.h"
#include "sawalk.h"
#include "sample.h"
#include "sasteps.h"
#include "syskit.h"
#include "walksteps.h"

#include "kqzapi.h"
#include "kqzcnftk.h"
#include "kqzlm.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sa = kqz::sa;
namespace steps = kqz::sa::steps;

constexpr int kWaitMs = 30000;
constexpr ULONG kLogo = 30000, kMainCnr = 1000, kCmdDetailsView = 1106, kCmdIconView = 1105, kBackgroundMenu = 1123;
constexpr const char *kTitleIcons = "Administration - Icon View";
constexpr const char *kTitleDetails = "Administration - Details View";
constexpr const char *kLogonTitle = "Administration - Logon";
// A details view's column titles, as the driver reads that line.
constexpr const char *kColumnTitles = "Icon\tName";
// The main window's folders in their order, as the administrator sees them.
const std::vector<std::string> kAdminFolders = {"Content Classes",    "Library Definitions", "Library Server",
                                                "Storage Management", "Access Control",      "Work Baskets",
                                                "Workflows"};
constexpr int64_t kFailed = 0xFFFFFFFF; // the program's -1 as a full 32-bit code
constexpr ULONG kFolderCnr = 102, kCmdRefresh = 126, kRefusedBox = 8536;
const std::vector<std::string> kAccessRecords = {"Privilege Sets", "Users and Groups", "Access Lists"};
const std::vector<std::string> kUserTemplates = {"New User", "New Group"};
// The record menu's copy and delete, the delete's confirmation with its list of names, and its OK.
constexpr ULONG kCmdCopy = 118, kCmdDelete = 119, kConfirmDlg = 180, kNamesList = 181, kOk = 155;
constexpr ULONG kCloseSettingsBox = 4602;
// A user made by another session for the walk, and deleted by it meanwhile.
constexpr const char *kOtherUser = "SAWALKU";
using steps::kGroupDialog;
using steps::kUserDialog;

class Walk : public AdminWalk {
protected:
    void Start()
    {
        program_ = std::make_unique<ClientProgram>(KQZOSA_PROGRAM,
                                                   std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_);
        ASSERT_GT(program_->pid(), 0);
    }
    HWND LogonDialog()
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << Seen() << system_.Logs();
        return dlg;
    }
    HWND MainWindow(const char *title)
    {
        HWND frame = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title, WDRV_VISIBLE_ONLY, kWaitMs, &frame), NO_ERROR)
            << title << "\n"
            << Seen() << system_.Logs();
        return frame;
    }
    HWND StartAndLogOn(const char *title)
    {
        Start();
        const HWND dlg = LogonDialog();
        if (!dlg)
            return 0;
        EXPECT_EQ(TypeInField(dlg, kUserField, kAdmin), NO_ERROR);
        EXPECT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
        return MainWindow(title);
    }
    void Close(HWND frame)
    {
        const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
        ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
        EXPECT_EQ(program_->Ended(kWaitMs), 0) << Seen();
    }
    // A slot's restored place, and the slot put there.
    static sa::Rect PlaceOf(const sa::WindowSlot &slot) { return {slot.x, slot.y, slot.cx, slot.cy}; }
    static void Place(sa::WindowSlot &slot, const sa::Rect &at)
    {
        slot.x = at.x;
        slot.y = at.y;
        slot.cx = at.cx;
        slot.cy = at.cy;
    }
    // What the library lists: users (without the public one) and groups, by a second session.
    std::vector<std::string> ListedUsersAndGroups()
    {
        std::vector<std::string> names;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s, nullptr);
        if (!s)
            return names;
        RCSTRUCT rc{}, f{};
        EXPECT_EQ(Qx3ListUser(s, nullptr, nullptr, &rc), 0);
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1)[i];
            std::string n(u.szUserName, strnlen(u.szUserName, sizeof u.szUserName));
            while (!n.empty() && n.back() == ' ')
                n.pop_back();
            if (n.rfind("KQZ$PUBLIC", 0) != 0)
                names.push_back(n);
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3ListGroups(s, nullptr, nullptr, &rc), 0);
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1)[i];
            std::string n(gr.szGroupName, strnlen(gr.szGroupName, sizeof gr.szGroupName));
            while (!n.empty() && n.back() == ' ')
                n.pop_back();
            names.push_back(n);
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        LogOffSession(s);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Adds (add) or deletes the walk's other user from a second session.
    void OtherSession(bool add)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        RCSTRUCT rc{};
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "%s", kOtherUser);
        if (add) {
            EXPECT_EQ(steps::AddUserLike(s, kAdmin, kOtherUser, "PW1"), 0);
        } else {
            EXPECT_EQ(Qx3DeleteUser(s, name, nullptr, &rc), 0) << rc.ulExtRC;
        }
        LogOffSession(s);
    }
    // A user of the walk with a privilege set of its own: every privilege (so
    // that it may log on and work) but those of the administration folders,
    // and of these only the codes given.
    void AddUserWithPrivileges(const char *user, const std::string &password, std::initializer_list<USHORT> codes,
                               bool nothing = false)
    {
        static constexpr USHORT kFolderCodes[] = {101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 112};
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        PRIVILEGESTRUCT p{};
        p.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(p.szPrivName, sizeof p.szPrivName, "%sPS", user);
        std::snprintf(p.szPrivDesc, sizeof p.szPrivDesc, "The walk's %s", user);
        std::string privs(FM_PRIVSTRING_CHARS, '1');
        for (USHORT c : kFolderCodes) {
            char probe[FM_PRIVSTRING_BYTES];
            std::memset(probe, '0', FM_PRIVSTRING_CHARS);
            probe[FM_PRIVSTRING_CHARS] = '\0';
            ASSERT_EQ(Qx3SetPrivBuffer(probe, c), 0) << c;
            // One missing position is enough to lack a code; the last one is
            // the least likely to be one of the basic privileges too.
            for (size_t i = FM_PRIVSTRING_CHARS; i-- > 0;)
                if (probe[i] == '1') {
                    privs[i] = '0';
                    break;
                }
        }
        if (nothing)
            privs.assign(FM_PRIVSTRING_CHARS, '0');
        std::snprintf(p.szPrivilege, sizeof p.szPrivilege, "%s", privs.c_str());
        for (USHORT c : codes)
            EXPECT_EQ(Qx3SetPrivBuffer(p.szPrivilege, c), 0) << c;
        RCSTRUCT rc{}, f{};
        EXPECT_EQ(Qx3CreatePrivSet(s, &p, nullptr, &rc), 0) << rc.ulExtRC;
        char admin[FM_USERNAME_SIZE] = "KQZADMIN";
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3ListUser(s, admin, nullptr, &rc), 0);
        USERINFOSTRUCT u = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::snprintf(u.szUserName, sizeof u.szUserName, "%s", user);
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", user);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password.c_str());
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%s", p.szPrivName);
        for (char *field : {u.szDfltACLItemID, u.szDfltObjServName, u.szDfltCollName})
            for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
                field[n - 1] = '\0';
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3AddUser(s, &u, nullptr, &rc), 0) << rc.ulExtRC;
        LogOffSession(s);
    }
    HWND StartAndLogOnAs(const std::string &user, const std::string &password, const char *title)
    {
        Start();
        const HWND dlg = LogonDialog();
        if (!dlg)
            return 0;
        EXPECT_EQ(TypeInField(dlg, kUserField, user), NO_ERROR);
        EXPECT_EQ(TypeInField(dlg, kPasswordField, password, "{Enter}"), NO_ERROR);
        return MainWindow(title);
    }
    // A folder window's lines once they are the expected ones (templates first, the
    // listed objects in any order), at most ms later.
    std::vector<std::string> FolderLines(HWND cnr, const std::vector<std::string> &listed, int ms)
    {
        std::vector<std::string> lines;
        for (int waited = 0; waited <= ms; waited += 100) {
            lines = Lines(cnr);
            std::vector<std::string> objects(lines.begin() + std::min(lines.size(), kUserTemplates.size()),
                                             lines.end());
            std::sort(objects.begin(), objects.end());
            // The container takes clicks again once its listing has ended.
            if (objects == listed && Query(cnr).fEnabled)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return lines;
    }

    // A user as the library lists it, and the groups it belongs to, by a second session.
    using ListedUser = steps::ListedUser;
    static std::string Field(const char *s, size_t n) { return steps::Field(s, n); }
    ListedUser UserAsListed(const std::string &user)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        return s.get() ? steps::UserAsListed(s.get(), user) : ListedUser{};
    }
    // The walk's privilege set (the administrator's own privileges) and
    // groups, made by a second session.
    void AddSetAndGroups(const char *set, std::initializer_list<const char *> groups)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(steps::AddSetLike(s.get(), kAdmin, set, "The walk's users"), 0);
        for (const char *group : groups)
            EXPECT_EQ(steps::AddGroup(s.get(), group), 0) << group;
    }
    // The settings dialog a record of the users-and-groups window opens
    // (dialog id), by a double click on the first line of that name that
    // opens it: 0 when none does.
    HWND OpenRecord(const std::string &name, ULONG dialog) { return steps::OpenRecord(users_, name, dialog, kWaitMs); }
    // The folder window that a double click on the record of that name in
    // window's container (cnrId) opens, once the container is filled.
    HWND OpenFolderFrom(HWND window, ULONG cnrId, const std::string &line, const char *title)
    {
        HWND cnr = 0;
        EXPECT_EQ(WinDrvControl(window, cnrId, &cnr), NO_ERROR);
        EXPECT_FALSE(LinesOnceFilled(cnr, kWaitMs).empty());
        EXPECT_EQ(WinDrvClick(cnr, 0, steps::LineOf(cnr, line), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        return MainWindow(title);
    }
    // The access-control window opened by a double click on its record in the main window.
    void OpenAccessControl()
    {
        access_ = OpenFolderFrom(frame_, kMainCnr, "Access Control", "Access Control - Icon View");
        ASSERT_NE(access_, 0u);
    }
    static APIRET ClickLineOf(HWND list, const std::string &text, ULONG flags = 0)
    {
        return steps::ClickLineOf(list, text, flags);
    }
    // The members of a group as the library lists them, sorted; none when
    // the group is not listed.
    std::vector<std::string> MembersOf(const std::string &group, bool *listed = nullptr)
    {
        std::vector<std::string> out;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        if (!s)
            return out;
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "%s", group.c_str());
        RCSTRUCT rc{}, f{};
        const LONG r = Qx3ListUsersInGroup(s, name, nullptr, &rc);
        if (listed)
            *listed = r == 0;
        for (ULONG i = 0; r == 0 && i < rc.ulParam2; ++i) {
            const auto &m = reinterpret_cast<const USERINGROUPINFO *>(rc.ulParam1)[i];
            out.push_back(Field(m.szUserName, sizeof m.szUserName));
        }
        if (rc.ulParam1)
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        LogOffSession(s);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Whether the library lists a group of that name.
    bool GroupListed(const std::string &group)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        return s.get() && steps::GroupListed(s.get(), group);
    }
    static void WaitEnabled(HWND dlg, int ms) { steps::WaitEnabled(dlg, ms); }
    // The content classes opened from their record, the first line of the
    // main container, once the sample's TIFF class is listed: the window's
    // container (0 when it did not get there).
    HWND OpenClasses(HWND mainCnr, const char *title)
    {
        if (WinDrvClick(mainCnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
            return 0;
        const HWND classes = MainWindow(title);
        HWND records = 0;
        if (!classes || WinDrvControl(classes, kFolderCnr, &records) != NO_ERROR ||
            !steps::WaitFor([&] { return steps::LineOf(records, "TIFF") >= 0; }, kWaitMs))
            return 0;
        return records;
    }
    static bool Closed(HWND dlg, int ms) { return steps::Closed(dlg, ms); }

public:
    void LogoThenLogon();
    void FoldersOfTheAdministrator();
    void BackgroundMenuLacksTheViewShown();
    void AccessControlFolders();
    void UsersAndGroupsListed();
    void RefreshAfterADeleteElsewhere();
    void CopyThenDeleteAUser();
    void AddUserWithGroups();
    void RenameUser();
    void UnchangedUserSendsNothing();
    void RefusedUserIdKeepsTheDialog();
    void GroupRenamedWithMembers();
    void UnchangedGroupSendsNothing();
    void NewGroupWithAMember();
    void DetailsViewKeptAtClose();
    void OpensWhereItWasLeft();
    void ClosedMaximizedOrMinimized();
    void OtherScreenWidthStillMaximized();
    void CancelledLogonEndsQuietly();
    void NoFolderPrivilegesOnlyContentClasses();
    void GroupPrivilegeListsGroupsOnly();
    void RefusedLogonShowsItsMessage();

protected:
    // Close(frame) of this walk's own windows; the fixture's Close() closes the main window.
    using AdminWalk::Close;
    HWND users_ = 0;
    std::string newPassword_;
    std::vector<std::string> listed_;
    sa::WindowLayout saved_{};
};

// 1. The product information goes by itself; the logon dialog bears the program's title.
void Walk::LogoThenLogon()
{
    Start();
    HWND logo = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogo, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &logo), NO_ERROR) << Seen();
    EXPECT_TRUE(Gone(kLogo, kWaitMs)) << "the logo closes by itself";
    const HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_STREQ(Query(dlg).szText, kLogonTitle);
    ASSERT_EQ(TypeInField(dlg, kUserField, kAdmin), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
    frame_ = MainWindow(kTitleIcons);
    ASSERT_NE(frame_, 0u);
}

// 2. The administrator holds every privilege: all seven folders, in the table's order.
void Walk::FoldersOfTheAdministrator()
{
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    EXPECT_EQ(LinesOnceFilled(cnr, kWaitMs), kAdminFolders);
}

// 2b. The background menu lacks the item of the view shown, and offers the
// other one, which switches the view; the item taken away comes back. A
// look at the menu ended with Escape leaves the next one as it was.
void Walk::BackgroundMenuLacksTheViewShown()
{
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    auto popup = [&]() {
        HWND menu = 0;
        EXPECT_EQ(WinDrvClick(cnr, 4, 4, WDRV_CLICK_RIGHT), NO_ERROR);
        EXPECT_EQ(WinDrvFindWindow(0, "#4", kBackgroundMenu, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &menu), NO_ERROR);
        return menu;
    };
    // The menu closes before the next one pops up, as a person sees it go.
    auto closed = [&](HWND menu) {
        for (int waited = 0; Query(menu).fVisible && waited < kWaitMs; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(Query(menu).fVisible);
    };
    // In the icon view the icon item is gone, looked at and left with Escape;
    // so it is the next time, and the details item there is chosen.
    HWND menu = popup();
    ASSERT_NE(menu, 0u);
    EXPECT_NE(WinDrvChooseMenu(menu, kCmdIconView), NO_ERROR);
    ASSERT_EQ(WinDrvType(menu, "{Esc}"), NO_ERROR);
    closed(menu);
    menu = popup();
    ASSERT_NE(menu, 0u);
    EXPECT_NE(WinDrvChooseMenu(menu, kCmdIconView), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(menu, kCmdDetailsView), NO_ERROR);
    EXPECT_TRUE(WaitText(frame_, kTitleDetails, kWaitMs)) << Query(frame_).szText;
    closed(menu);
    // In the details view it is the other way round: the icon item is back.
    menu = popup();
    ASSERT_NE(menu, 0u);
    EXPECT_NE(WinDrvChooseMenu(menu, kCmdDetailsView), NO_ERROR) << Seen();
    ASSERT_EQ(WinDrvChooseMenu(menu, kCmdIconView), NO_ERROR);
    EXPECT_TRUE(WaitText(frame_, kTitleIcons, kWaitMs)) << Query(frame_).szText;
    closed(menu);
}

// 3. Access control holds the privilege sets, the users-and-groups folder and the access lists.
void Walk::AccessControlFolders()
{
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    ASSERT_EQ(WinDrvClick(cnr, 0, 4, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    access_ = MainWindow("Access Control - Icon View");
    ASSERT_NE(access_, 0u);
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    EXPECT_EQ(LinesOnceFilled(records, kWaitMs), kAccessRecords);
}

// 4. The users-and-groups folder: the two templates first, then every user
// but the public one and every group the library lists.
void Walk::UsersAndGroupsListed()
{
    ASSERT_NO_FATAL_FAILURE(OtherSession(true));
    listed_ = ListedUsersAndGroups();
    ASSERT_NE(std::find(listed_.begin(), listed_.end(), kOtherUser), listed_.end());
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_EQ(WinDrvClick(records, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    users_ = MainWindow("Users and Groups - Icon View");
    ASSERT_NE(users_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = FolderLines(cnr, listed_, kWaitMs);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), kUserTemplates);
    std::vector<std::string> objects(lines.begin() + 2, lines.end());
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, listed_);
}

// 5. Another session deletes a user (the library drops the patron's own
// group with it); Refresh removes exactly what the library no longer lists
// and duplicates none.
void Walk::RefreshAfterADeleteElsewhere()
{
    ASSERT_NO_FATAL_FAILURE(OtherSession(false));
    const std::vector<std::string> after = ListedUsersAndGroups();
    ASSERT_LT(after.size(), listed_.size());
    ASSERT_EQ(std::find(after.begin(), after.end(), kOtherUser), after.end());
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdRefresh), NO_ERROR);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = FolderLines(cnr, after, kWaitMs);
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::string> objects(lines.begin() + 2, lines.end());
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, after);
}

// 5b. Copy asks the new id and its password (the old id, in any case of
// letters, leaves OK unusable) and the library then holds the copy; delete
// lists the selected names and, confirmed, the library no longer holds it.
void Walk::CopyThenDeleteAUser()
{
    constexpr ULONG kNewNameDlg = 172, kNameField = 171, kPasswordOfCopy = 173;
    constexpr const char *kCopy = "SAWALKC";
    ASSERT_NO_FATAL_FAILURE(OtherSession(true));
    std::vector<std::string> listed = ListedUsersAndGroups();
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdRefresh), NO_ERROR);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    auto lineOf = [&](const std::vector<std::string> &lines, const std::string &name) {
        return static_cast<LONG>(std::find(lines.begin(), lines.end(), name) - lines.begin());
    };
    std::vector<std::string> lines = FolderLines(cnr, listed, kWaitMs);
    // A user's own group has the user's name: with only the group selected
    // copy is disabled, so the person picks the other line of that name.
    APIRET chosen = WDRV_NOT_FOUND;
    for (size_t at = 0; at < lines.size() && chosen != NO_ERROR; ++at) {
        if (lines[at] != kOtherUser)
            continue;
        ASSERT_EQ(WinDrvClick(cnr, 0, static_cast<LONG>(at), WDRV_CLICK_LINE), NO_ERROR);
        chosen = WinDrvChooseMenu(users_, kCmdCopy);
    }
    ASSERT_EQ(chosen, NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kNewNameDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR) << Seen();
    HWND ok = 0;
    ASSERT_EQ(WinDrvControl(dlg, kOk, &ok), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kPasswordOfCopy, "PW2"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kNameField, "sawalku"), NO_ERROR);
    EXPECT_FALSE(Query(ok).fEnabled) << "the old id is refused in any case of letters";
    ASSERT_EQ(TypeInField(dlg, kNameField, kCopy), NO_ERROR);
    EXPECT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    for (int waited = 0; waited <= kWaitMs; waited += 100) {
        listed = ListedUsersAndGroups();
        if (std::find(listed.begin(), listed.end(), kCopy) != listed.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(std::find(listed.begin(), listed.end(), kCopy), listed.end());
    SIMSESSION *copy = LogOnSession(kLibrary, kCopy, "PW2");
    EXPECT_NE(copy, nullptr) << "the copy logs on with the password typed for it";
    if (copy)
        LogOffSession(copy);

    lines = FolderLines(cnr, listed, kWaitMs);
    const LONG line = lineOf(lines, kCopy);
    ASSERT_LT(static_cast<size_t>(line), lines.size());
    ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdDelete), NO_ERROR);
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kConfirmDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR) << Seen();
    // The original stayed selected after the copy: the confirmation lists
    // it too, and the person takes it off the list.
    HWND names = 0;
    ASSERT_EQ(WinDrvControl(dlg, kNamesList, &names), NO_ERROR);
    const std::vector<std::string> offered = Lines(names);
    EXPECT_NE(std::find(offered.begin(), offered.end(), kCopy), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "New User"), offered.end()) << "templates are never offered";
    for (size_t at = 0; at < offered.size(); ++at) {
        if (offered[at] != kCopy) {
            ASSERT_EQ(WinDrvClick(names, 0, static_cast<LONG>(at), WDRV_CLICK_LINE), NO_ERROR);
        }
    }
    ASSERT_EQ(WinDrvControl(dlg, kOk, &ok), NO_ERROR);
    // With no name left on the list there is nothing to delete.
    ASSERT_EQ(ClickLineOf(names, kCopy), NO_ERROR);
    EXPECT_FALSE(Query(ok).fEnabled) << "OK needs a name on the list";
    ASSERT_EQ(ClickLineOf(names, kCopy), NO_ERROR);
    EXPECT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    for (int waited = 0; waited <= kWaitMs; waited += 100) {
        listed = ListedUsersAndGroups();
        if (std::find(listed.begin(), listed.end(), kCopy) == listed.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(std::find(listed.begin(), listed.end(), kCopy), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), kOtherUser), listed.end()) << "only the copy is deleted";
}

// The user settings dialog and its controls, and the walk's new user.
using steps::kUserGroups;
using steps::kUserId;
using steps::kUserObjServers;
using steps::kUserOk;
using steps::kUserPassword;
using steps::kUserSets;
constexpr ULONG kBadCharBox = 6243, kUnexpectedBox = 8517;
constexpr const char *kWalkSet = "PS1", *kWalkUser = "U2", *kRenamedUser = "U3";

// 5c. The new-user template: the person types u2 and a password, picks the
// walk's privilege set, the groups G1 and G2 (G3 stays off), an object
// server and its collection, and OK: the library then holds U2 with that
// set, the new user's defaults and both memberships, the window shows it,
// and U2 logs on with the password from a client.
void Walk::AddUserWithGroups()
{
    ASSERT_NO_FATAL_FAILURE(AddSetAndGroups(kWalkSet, {"G1", "G2", "G3"}));
    const size_t boxesBefore = boxes_.MessageNumbers().size();
    const HWND dlg = OpenRecord("New User", kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    EXPECT_EQ(std::string(Query(dlg).szText), "User - New User");
    newPassword_ = "P" + RandomText(6);
    for (char &c : newPassword_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    steps::UserChoices picked;
    ASSERT_EQ(steps::AddUserInDialog(dlg, {"u2", newPassword_, kWalkSet, {"G1", "G2"}}, kWaitMs, &picked), "")
        << Seen();

    const ListedUser u = UserAsListed(kWalkUser);
    ASSERT_EQ(u.read, 0) << "the id is upper-cased";
    EXPECT_EQ(Field(u.info.szPrivSetName, sizeof u.info.szPrivSetName), kWalkSet);
    EXPECT_EQ(Field(u.info.szDfltACLItemID, sizeof u.info.szDfltACLItemID), "Top Folder");
    EXPECT_EQ(Field(u.info.szDfltObjServName, sizeof u.info.szDfltObjServName), picked.server);
    EXPECT_EQ(Field(u.info.szDfltCollName, sizeof u.info.szDfltCollName), picked.collection);
    EXPECT_NE(std::find(u.groups.begin(), u.groups.end(), "G1"), u.groups.end());
    EXPECT_NE(std::find(u.groups.begin(), u.groups.end(), "G2"), u.groups.end());
    EXPECT_EQ(std::find(u.groups.begin(), u.groups.end(), "G3"), u.groups.end());
    // A membership sent twice would be refused, and its message shown.
    EXPECT_EQ(boxes_.MessageNumbers().size(), boxesBefore) << Seen();

    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = Lines(cnr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), kWalkUser), lines.end()) << "the window shows the new user";
    SIMSESSION *client = LogOnSession(kLibrary, kWalkUser, newPassword_);
    EXPECT_NE(client, nullptr) << "U2 logs on with the password typed for it";
    if (client)
        LogOffSession(client);
}

// 5d. U2 renamed U3 with G2 taken off: the library holds U3 (its password
// kept, since the empty field was not touched) in G1 alone, no U2 any more,
// and the window's record bears the new name.
void Walk::RenameUser()
{
    const HWND dlg = OpenRecord(kWalkUser, kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    const HWND groups = Control(dlg, kUserGroups), ok = Control(dlg, kUserOk);
    ASSERT_FALSE(LinesOnceFilled(groups, kWaitMs).empty());
    EXPECT_EQ(std::string(Query(Control(dlg, kUserId)).szText), kWalkUser);
    EXPECT_EQ(std::string(Query(Control(dlg, kUserPassword)).szText), "") << "no password is shown";
    // The dialog is usable once its listings are in.
    for (int waited = 0; !Query(dlg).fEnabled && waited < kWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(TypeInField(dlg, kUserId, kRenamedUser), NO_ERROR);
    ASSERT_EQ(ClickLineOf(groups, "G2"), NO_ERROR);
    ASSERT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();

    EXPECT_NE(UserAsListed(kWalkUser).read, 0) << "U2 is renamed, not copied";
    const ListedUser u = UserAsListed(kRenamedUser);
    ASSERT_EQ(u.read, 0);
    EXPECT_EQ(Field(u.info.szPrivSetName, sizeof u.info.szPrivSetName), kWalkSet);
    EXPECT_NE(std::find(u.groups.begin(), u.groups.end(), "G1"), u.groups.end()) << "memberships moved";
    EXPECT_EQ(std::find(u.groups.begin(), u.groups.end(), "G2"), u.groups.end());
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = Lines(cnr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), kRenamedUser), lines.end()) << "the record is renamed";
    SIMSESSION *client = LogOnSession(kLibrary, kRenamedUser, newPassword_);
    EXPECT_NE(client, nullptr) << "the password is kept";
    if (client)
        LogOffSession(client);
}

// 5e. OK on U3 with nothing changed closes the dialog at once and changes
// nothing in the library.
void Walk::UnchangedUserSendsNothing()
{
    const ListedUser before = UserAsListed(kRenamedUser);
    ASSERT_EQ(before.read, 0);
    const HWND dlg = OpenRecord(kRenamedUser, kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    const HWND ok = Control(dlg, kUserOk);
    for (int waited = 0; !Query(dlg).fEnabled && waited < kWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Touching the groups alone makes OK usable without marking a change.
    const HWND groups = Control(dlg, kUserGroups);
    ASSERT_EQ(ClickLineOf(groups, "G3"), NO_ERROR);
    ASSERT_EQ(ClickLineOf(groups, "G3"), NO_ERROR);
    ASSERT_TRUE(Query(ok).fEnabled);
    const size_t boxesBefore = boxes_.MessageNumbers().size();
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    const ListedUser after = UserAsListed(kRenamedUser);
    ASSERT_EQ(after.read, 0);
    EXPECT_EQ(after.groups, before.groups);
    EXPECT_EQ(std::memcmp(&after.info, &before.info, sizeof after.info), 0);
    EXPECT_EQ(boxes_.MessageNumbers().size(), boxesBefore) << Seen();
}

// 5f. A new user id with a character the interface does not take: 6243,
// and the dialog stays open with the focus on the id, which the person
// then mends or cancels.
void Walk::RefusedUserIdKeepsTheDialog()
{
    const std::vector<std::string> listedBefore = ListedUsersAndGroups();
    const HWND dlg = OpenRecord("New User", kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    ASSERT_FALSE(LinesOnceFilled(Control(dlg, kUserSets), kWaitMs).empty());
    const std::vector<std::string> servers = LinesOnceFilled(Control(dlg, kUserObjServers), kWaitMs);
    ASSERT_FALSE(servers.empty());
    for (int waited = 0; !Query(dlg).fEnabled && waited < kWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(TypeInField(dlg, kUserId, "U-4"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kUserPassword, "PW4"), NO_ERROR);
    const HWND ok = Control(dlg, kUserOk);
    ASSERT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kBadCharBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    for (int waited = 0; !Query(dlg).fEnabled && waited < kWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays open";
    EXPECT_FALSE(Query(ok).fEnabled) << "OK waits for a change\n" << Seen();
    // The keys typed now land in the id: the focus is there. The id
    // emptied, OK stays unusable and Cancel the default: Enter cancels.
    ASSERT_EQ(WinDrvType(dlg, "{End}{Back}{Back}{Back}"), NO_ERROR);
    EXPECT_EQ(std::string(Query(Control(dlg, kUserId)).szText), "");
    ASSERT_EQ(WinDrvType(dlg, "{Enter}"), NO_ERROR);
    EXPECT_TRUE(Closed(dlg, kWaitMs)) << "Enter pressed Cancel";
    EXPECT_EQ(ListedUsersAndGroups(), listedBefore) << "cancelled: nothing added";
    const std::vector<ULONG> shown = boxes_.MessageNumbers();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), kUnexpectedBox), shown.end()) << Seen();
}

// The group settings dialog and its controls.
constexpr ULONG kGroupName = 1272, kGroupMembers = 1273, kGroupOk = 1274;

// 5g. G1 (U3 its member) renamed G4 with the other user added: the list of
// possible members never holds the public user, the rename goes first and
// the new member is added under the new name; the record bears it.
void Walk::GroupRenamedWithMembers()
{
    // The walk's groups were made by another session: a refresh shows them.
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdRefresh), NO_ERROR);
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &records), NO_ERROR);
    // Both listings are in once G1 shows and the lines stay as they are.
    std::vector<std::string> before, last;
    for (int waited = 0; waited <= kWaitMs; waited += 300) {
        before = Lines(records);
        if (before == last && std::find(before.begin(), before.end(), "G1") != before.end())
            break;
        last = before;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const HWND dlg = OpenRecord("G1", kGroupDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    const HWND members = Control(dlg, kGroupMembers), ok = Control(dlg, kGroupOk);
    const std::vector<std::string> offered = LinesOnceFilled(members, kWaitMs);
    WaitEnabled(dlg, kWaitMs);
    EXPECT_EQ(std::string(Query(dlg).szText), "Group - G1");
    for (const std::string &line : offered)
        EXPECT_NE(line.rfind("KQZ$PUBLIC", 0), 0u) << "the public user is never offered";
    EXPECT_NE(std::find(offered.begin(), offered.end(), kRenamedUser), offered.end());
    EXPECT_EQ(std::string(Query(members).szText), kRenamedUser) << "the member is selected";
    EXPECT_FALSE(Query(ok).fEnabled);
    const size_t boxesBefore = boxes_.MessageNumbers().size();
    ASSERT_EQ(TypeInField(dlg, kGroupName, "g4"), NO_ERROR);
    ASSERT_EQ(ClickLineOf(members, kOtherUser), NO_ERROR);
    ASSERT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    EXPECT_FALSE(GroupListed("G1"));
    EXPECT_EQ(MembersOf("G4"), (std::vector<std::string>{kOtherUser, kRenamedUser}));
    EXPECT_EQ(boxes_.MessageNumbers().size(), boxesBefore) << Seen();
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = Lines(cnr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "G4"), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "G1"), std::count(before.begin(), before.end(), "G1") - 1)
        << "the record opened is renamed";
}

// 5h. OK on G4 with its name and members as they were sends nothing.
void Walk::UnchangedGroupSendsNothing()
{
    const std::vector<std::string> before = MembersOf("G4");
    const HWND dlg = OpenRecord("G4", kGroupDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    const HWND members = Control(dlg, kGroupMembers), ok = Control(dlg, kGroupOk);
    ASSERT_FALSE(LinesOnceFilled(members, kWaitMs).empty());
    WaitEnabled(dlg, kWaitMs);
    ASSERT_EQ(ClickLineOf(members, kOtherUser), NO_ERROR);
    ASSERT_EQ(ClickLineOf(members, kOtherUser), NO_ERROR);
    ASSERT_TRUE(Query(ok).fEnabled);
    const size_t boxesBefore = boxes_.MessageNumbers().size();
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    EXPECT_EQ(MembersOf("G4"), before);
    EXPECT_EQ(boxes_.MessageNumbers().size(), boxesBefore) << Seen();
}

// 5i. The new-group template: g5 with U3 as its member.
void Walk::NewGroupWithAMember()
{
    const HWND dlg = OpenRecord("New Group", kGroupDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    EXPECT_EQ(std::string(Query(dlg).szText), "Group - New Group");
    const HWND members = Control(dlg, kGroupMembers), ok = Control(dlg, kGroupOk);
    ASSERT_FALSE(LinesOnceFilled(members, kWaitMs).empty());
    WaitEnabled(dlg, kWaitMs);
    ASSERT_EQ(TypeInField(dlg, kGroupName, "g5"), NO_ERROR);
    ASSERT_EQ(ClickLineOf(members, kRenamedUser), NO_ERROR);
    ASSERT_TRUE(Query(ok).fEnabled);
    ASSERT_EQ(WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    bool listed = false;
    EXPECT_EQ(MembersOf("G5", &listed), std::vector<std::string>{kRenamedUser});
    EXPECT_TRUE(listed);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = Lines(cnr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "G5"), lines.end());
}

// 6. The details view, then the close, which closes the folder windows
// first: the layout record holds the main window's place and view and the
// two folder windows' places, and nothing else.
void Walk::DetailsViewKeptAtClose()
{
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDetailsView), NO_ERROR);
    EXPECT_TRUE(WaitText(frame_, kTitleDetails, kWaitMs)) << Query(frame_).szText;
    // Each details view shows every record's icon and name under the two column titles,
    // the icon of the record's own type (the driver reads its resource id).
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    const std::vector<std::string> folderIcons = {"5007", "5005", "5008", "5004", "5006", "5001", "5002"};
    ASSERT_EQ(folderIcons.size(), kAdminFolders.size());
    std::vector<std::string> want = {kColumnTitles};
    for (size_t i = 0; i < kAdminFolders.size(); ++i)
        want.push_back("#icon " + folderIcons[i] + "\t" + kAdminFolders[i]);
    EXPECT_EQ(Lines(cnr), want);
    constexpr ULONG kCmdFolderIcons = 121, kCmdFolderDetails = 122;
    ASSERT_EQ(WinDrvChooseMenu(access_, kCmdFolderDetails), NO_ERROR);
    EXPECT_TRUE(WaitText(access_, "Access Control - Details View", kWaitMs)) << Query(access_).szText;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &cnr), NO_ERROR);
    EXPECT_EQ(Lines(cnr), (std::vector<std::string>{kColumnTitles, "#icon 5163\tPrivilege Sets",
                                                    "#icon 5164\tUsers and Groups", "#icon 5167\tAccess Lists"}));
    ASSERT_EQ(WinDrvChooseMenu(access_, kCmdFolderIcons), NO_ERROR);
    EXPECT_TRUE(WaitText(access_, "Access Control - Icon View", kWaitMs)) << Query(access_).szText;
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdFolderDetails), NO_ERROR);
    EXPECT_TRUE(WaitText(users_, "Users and Groups - Details View", kWaitMs)) << Query(users_).szText;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = Lines(cnr);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{kColumnTitles, "#icon 5168\tNew User", "#icon 5169\tNew Group"}));
    // A user shows the user's icon, a group the group's.
    const std::string userIcon = "#icon 5165\t", groupIcon = "#icon 5166\t";
    EXPECT_NE(std::find(lines.begin(), lines.end(), userIcon + kRenamedUser), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), groupIcon + "G5"), lines.end());
    for (size_t i = 3; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind(userIcon, 0) == 0 || lines[i].rfind(groupIcon, 0) == 0) << lines[i];
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    const Stored st = ReadLayout();
    ASSERT_EQ(st.read, 0u);
    const sa::WindowSlot &main = st.layout[sa::kSlotMain];
    EXPECT_TRUE(main.Used());
    EXPECT_EQ(main.view, sa::kViewDetails);
    EXPECT_EQ(main.flags, 0u);
    EXPECT_GT(main.screenCx, 0);
    EXPECT_TRUE(st.layout[sa::kSlotAccessControl].Used());
    EXPECT_TRUE(st.layout[sa::kSlotUsersGroups].Used());
    for (size_t i = 1; i < sa::kLayoutSlots; ++i) {
        if (i != sa::kSlotAccessControl && i != sa::kSlotUsersGroups) {
            EXPECT_FALSE(st.layout[i].Used()) << i;
        }
    }
    saved_ = st.layout;
}

// 7. Places of the administrator's own: the next start opens there, in the
// details view, and so does the access-control window; both are kept at
// the next close.
void Walk::OpensWhereItWasLeft()
{
    sa::WindowLayout layout = saved_;
    Place(layout[sa::kSlotMain], {31, 47, 501, 303});
    Place(layout[sa::kSlotAccessControl], {63, 71, 420, 260});
    ASSERT_EQ(WriteLayout(layout), 0u);
    frame_ = StartAndLogOn(kTitleDetails);
    ASSERT_NE(frame_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    ASSERT_EQ(LinesOnceFilled(cnr, kWaitMs).size(), kAdminFolders.size() + 1) << "the titles and the folders";
    ASSERT_EQ(WinDrvClick(cnr, 0, 4, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_NE(MainWindow("Access Control - Icon View"), 0u);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    const Stored st = ReadLayout();
    ASSERT_EQ(st.read, 0u);
    // The folder window opened where it was, and was kept there.
    EXPECT_EQ(st.layout[sa::kSlotAccessControl].x, 63);
    EXPECT_EQ(st.layout[sa::kSlotAccessControl].y, 71);
    EXPECT_EQ(st.layout[sa::kSlotAccessControl].cx, 420);
    EXPECT_EQ(st.layout[sa::kSlotAccessControl].cy, 260);
    EXPECT_EQ(st.layout[sa::kSlotMain].x, 31);
    EXPECT_EQ(st.layout[sa::kSlotMain].y, 47);
    EXPECT_EQ(st.layout[sa::kSlotMain].cx, 501);
    EXPECT_EQ(st.layout[sa::kSlotMain].cy, 303);
    EXPECT_EQ(st.layout[sa::kSlotMain].view, sa::kViewDetails);
}

// 7b. Maximized and minimized from the system menu, as a person does: a
// window closed maximized opens maximized at its restored size (Restore is
// offered at once and gives that size back), one closed minimized opens
// restored (nothing to restore); the record keeps the restored place.
void Walk::ClosedMaximizedOrMinimized()
{
    const sa::Rect restored{37, 53, 511, 307};
    sa::WindowLayout layout = saved_;
    Place(layout[sa::kSlotMain], restored);
    layout[sa::kSlotMain].flags = 0;
    ASSERT_EQ(WriteLayout(layout), 0u);
    auto kept = [&](uint32_t flags) {
        const Stored st = ReadLayout();
        ASSERT_EQ(st.read, 0u);
        EXPECT_EQ(st.layout[sa::kSlotMain].flags, flags);
        const sa::Rect now = PlaceOf(st.layout[sa::kSlotMain]);
        EXPECT_TRUE(now == restored) << now.x << "," << now.y << " " << now.cx << "x" << now.cy;
    };
    frame_ = StartAndLogOn(kTitleDetails);
    ASSERT_NE(frame_, 0u);
    EXPECT_EQ(WinDrvChooseMenu(frame_, SC_RESTORE), WDRV_DISABLED) << "opened as it was: nothing to restore";
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_MAXIMIZE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    ASSERT_NO_FATAL_FAILURE(kept(sa::kSlotMaximized));

    frame_ = StartAndLogOn(kTitleDetails);
    ASSERT_NE(frame_, 0u);
    EXPECT_EQ(WinDrvChooseMenu(frame_, SC_RESTORE), NO_ERROR) << "opened maximized";
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_MINIMIZE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    ASSERT_NO_FATAL_FAILURE(kept(0));

    frame_ = StartAndLogOn(kTitleDetails);
    ASSERT_NE(frame_, 0u);
    EXPECT_EQ(WinDrvChooseMenu(frame_, SC_RESTORE), WDRV_DISABLED) << "opened restored";
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    ASSERT_NO_FATAL_FAILURE(kept(0));
}

// 8. Saved maximized on a screen of another width: the default place, still
// maximized (its restored size is the default's), in the icon view.
void Walk::OtherScreenWidthStillMaximized()
{
    sa::WindowLayout layout = saved_;
    sa::WindowSlot &main = layout[sa::kSlotMain];
    main.screenCx += 100;
    main.flags = sa::kSlotMaximized;
    main.x = main.y = 5;
    main.cx = main.cy = 200;
    ASSERT_EQ(WriteLayout(layout), 0u);
    frame_ = StartAndLogOn(kTitleIcons);
    ASSERT_NE(frame_, 0u);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    const Stored st = ReadLayout();
    ASSERT_EQ(st.read, 0u);
    const sa::WindowSlot &now = st.layout[sa::kSlotMain];
    EXPECT_EQ(now.flags, sa::kSlotMaximized);
    const sa::MainPlace byDefault = sa::MainWindowPlace({}, false, {now.screenCx, now.screenCy, 1, 1});
    EXPECT_EQ(now.cx, byDefault.rect.cx);
    EXPECT_EQ(now.cy, byDefault.rect.cy);
}

// 9. Cancel in the logon dialog: no box, the program's -1 as its full code.
void Walk::CancelledLogonEndsQuietly()
{
    Start();
    const HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    const size_t before = boxes_.MessageNumbers().size();
    ASSERT_EQ(WinDrvClick(Control(dlg, kCancelButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(program_->Ended(kWaitMs), kFailed);
    EXPECT_EQ(boxes_.MessageNumbers().size(), before) << Seen();
}

// 10. A user without any privilege of the administration folders sees only
// the content classes (a string of all "0" would not even log on here), and
// among them no template.
void Walk::NoFolderPrivilegesOnlyContentClasses()
{
    const std::string pw = "P" + RandomText(6);
    ASSERT_NO_FATAL_FAILURE(AddUserWithPrivileges("SANONE", pw, {}));
    frame_ = StartAndLogOnAs("SANONE", pw, kTitleIcons);
    ASSERT_NE(frame_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    EXPECT_EQ(LinesOnceFilled(cnr, kWaitMs), std::vector<std::string>{"Content Classes"});
    // Its classes are shown without the template of a new one, which only
    // the privilege of the content classes brings.
    const HWND records = OpenClasses(cnr, "Content Classes - Icon View");
    ASSERT_NE(records, 0u);
    EXPECT_LT(steps::LineOf(records, "New Content Class"), 0);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
}

// 11. Privilege 102 without 101: access control holds only the
// users-and-groups folder, which offers the new group alone and lists the
// groups only.
void Walk::GroupPrivilegeListsGroupsOnly()
{
    const std::string pw = "P" + RandomText(6);
    ASSERT_NO_FATAL_FAILURE(AddUserWithPrivileges("SAGRP", pw, {102}));
    frame_ = StartAndLogOnAs("SAGRP", pw, kTitleIcons);
    ASSERT_NE(frame_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    EXPECT_EQ(LinesOnceFilled(cnr, kWaitMs), (std::vector<std::string>{"Content Classes", "Access Control"}));
    ASSERT_EQ(WinDrvClick(cnr, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    access_ = MainWindow("Access Control - Icon View");
    ASSERT_NE(access_, 0u);
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_EQ(LinesOnceFilled(records, kWaitMs), std::vector<std::string>{"Users and Groups"});
    ASSERT_EQ(WinDrvClick(records, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    users_ = MainWindow("Users and Groups - Icon View");
    ASSERT_NE(users_, 0u);
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    // The groups alone, as the library lists them.
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
    ASSERT_NE(s, nullptr);
    RCSTRUCT rc{}, f{};
    ASSERT_EQ(Qx3ListGroups(s, nullptr, nullptr, &rc), 0);
    std::vector<std::string> groups;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1)[i];
        std::string n(gr.szGroupName, strnlen(gr.szGroupName, sizeof gr.szGroupName));
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        groups.push_back(n);
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    LogOffSession(s);
    std::sort(groups.begin(), groups.end());
    std::vector<std::string> lines;
    for (int waited = 0; waited <= kWaitMs; waited += 100) {
        lines = Lines(cnr);
        if (lines.size() == groups.size() + 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "New Group");
    std::vector<std::string> objects(lines.begin() + 1, lines.end());
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, groups);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
}

// 12. A user whose privilege string is all "0" is refused by the library
// (6737, reason 6260): message 8536, and the program ends with its -1.
void Walk::RefusedLogonShowsItsMessage()
{
    const std::string pw = "P" + RandomText(6);
    ASSERT_NO_FATAL_FAILURE(AddUserWithPrivileges("SAZERO", pw, {}, true));
    Start();
    const HWND dlg = LogonDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kUserField, "SAZERO"), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, pw, "{Enter}"), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kRefusedBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    EXPECT_EQ(program_->Ended(kWaitMs), kFailed);
}

TEST_P(Walk, AdminUsers)
{
    static const WalkStep<Walk> steps[] = {
        {"1 logo, then the logon", &Walk::LogoThenLogon},
        {"2 the administrator's folders", &Walk::FoldersOfTheAdministrator},
        {"2b the background menu lacks the view shown", &Walk::BackgroundMenuLacksTheViewShown},
        {"3 access control", &Walk::AccessControlFolders},
        {"4 users and groups listed", &Walk::UsersAndGroupsListed},
        {"5 refresh after a delete elsewhere", &Walk::RefreshAfterADeleteElsewhere},
        {"5b copy a user, then delete the copy", &Walk::CopyThenDeleteAUser},
        {"5c a new user with a set and two groups", &Walk::AddUserWithGroups},
        {"5d a user renamed, a group left", &Walk::RenameUser},
        {"5e OK on an unchanged user sends nothing", &Walk::UnchangedUserSendsNothing},
        {"5f a refused user id keeps the dialog open", &Walk::RefusedUserIdKeepsTheDialog},
        {"5g a group renamed, a member added", &Walk::GroupRenamedWithMembers},
        {"5h OK on an unchanged group sends nothing", &Walk::UnchangedGroupSendsNothing},
        {"5i a new group with a member", &Walk::NewGroupWithAMember},
        {"6 details view kept at the close", &Walk::DetailsViewKeptAtClose},
        {"7 opens where it was left", &Walk::OpensWhereItWasLeft},
        {"7b closed maximized, then minimized", &Walk::ClosedMaximizedOrMinimized},
        {"8 another screen width, still maximized", &Walk::OtherScreenWidthStillMaximized},
        {"9 a cancelled logon ends quietly", &Walk::CancelledLogonEndsQuietly},
        {"10 no folder privileges: only content classes", &Walk::NoFolderPrivilegesOnlyContentClasses},
        {"11 the group privilege alone: groups only", &Walk::GroupPrivilegeListsGroupsOnly},
        {"12 a refused logon shows its message", &Walk::RefusedLogonShowsItsMessage},
    };
    RunSteps(static_cast<Walk *>(this), steps);
}

// With a module that reverses texts in KQZOBIDI's place (in the root's
// DAPEXITS folder, the installation owner's alone), every title the program
// sets and every field it fills appears reversed: every text goes through
// the exits.
TEST_P(Walk, AdminExits)
{
    const std::string dir = system_.root() + "/DAPEXITS";
    ASSERT_EQ(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true);
    chmod(dir.c_str(), 0755);
    {
        std::ifstream in(KQZ_REVERSING_BIDI, std::ios::binary);
        std::ofstream out(dir + "/KQZOBIDI.so", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    chmod((dir + "/KQZOBIDI.so").c_str(), 0755);
    frame_ = StartAndLogOn("weiV nocI - noitartsinimdA");
    ASSERT_NE(frame_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
    ASSERT_EQ(LinesOnceFilled(cnr, kWaitMs).size(), kAdminFolders.size());
    ASSERT_EQ(WinDrvClick(cnr, 0, 4, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    EXPECT_NE(MainWindow("weiV nocI - lortnoC sseccA"), 0u);
    // A settings dialog's title and the fields it fills go through the exits too.
    const HWND records = OpenClasses(cnr, "weiV nocI - sessalC tnetnoC");
    ASSERT_NE(records, 0u);
    ASSERT_EQ(WinDrvClick(records, 0, steps::LineOf(records, "TIFF"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    constexpr ULONG kClassDialog = 7650, kClassDesc = 7652, kClassCancel = 156;
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kClassDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << Seen();
    EXPECT_TRUE(WaitText(Control(dlg, kClassDesc), ")FFIT( segap dennacS", kWaitMs))
        << Query(Control(dlg, kClassDesc)).szText;
    EXPECT_EQ(std::string(Query(dlg).szText).find("TIFF"), std::string::npos) << Query(dlg).szText;
    ASSERT_EQ(steps::Press(dlg, kClassCancel), NO_ERROR);
    EXPECT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDetailsView), NO_ERROR);
    EXPECT_TRUE(WaitText(frame_, "weiV sliateD - noitartsinimdA", kWaitMs)) << Query(frame_).szText;
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
}

// Two starts that end before the logon: a resource module that cannot be
// loaded shows 5011 with its name and no main window; the product
// information closed by the person ends the program without a message. Each
// ends with the program's -1 as its full code.
TEST_P(Walk, AdminStartFailures)
{
    constexpr ULONG kModuleMissingBox = 5011;
    const std::string module = system_.root() + "/DLL/KQZOSARS.so", kept = module + ".kept";
    const bool hadModule = std::rename(module.c_str(), kept.c_str()) == 0;
    {
        SCOPED_TRACE("a resource module that cannot be loaded");
        {
            std::ofstream out(module, std::ios::trunc);
            out << "not a module\n";
        }
        ASSERT_EQ(chmod(module.c_str(), 0755), 0);
        Start();
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kModuleMissingBox, kWaitMs, &box)) << Seen();
        EXPECT_NE(std::string(box.szText).find("KQZOSARS"), std::string::npos) << box.szText;
        HWND shown = 0;
        EXPECT_NE(WinDrvFindWindow(0, nullptr, kLogo, nullptr, WDRV_VISIBLE_ONLY, 0, &shown), NO_ERROR);
        EXPECT_NE(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &shown), NO_ERROR);
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
        EXPECT_EQ(program_->Ended(kWaitMs), kFailed) << Seen();
        EXPECT_NE(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, kTitleIcons, 0, 0, &shown), NO_ERROR) << "no main window";
        std::remove(module.c_str());
        if (hadModule) {
            ASSERT_EQ(std::rename(kept.c_str(), module.c_str()), 0);
        }
    }
    {
        SCOPED_TRACE("the product information closed");
        {
            std::ofstream profile(system_.root() + "/ZYR.INI", std::ios::trunc);
            profile << "[VO_VavirazEvavo]\nLogoDisplayTime=600000\n";
        }
        const size_t before = boxes_.MessageNumbers().size();
        Start();
        HWND logo = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogo, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &logo), NO_ERROR) << Seen();
        ASSERT_EQ(WinDrvType(logo, "{Esc}"), NO_ERROR);
        EXPECT_EQ(program_->Ended(kWaitMs), kFailed) << Seen();
        EXPECT_EQ(boxes_.MessageNumbers().size(), before) << Seen();
        HWND dlg = 0;
        EXPECT_NE(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg), NO_ERROR);
    }
}

// The users-and-groups window's record menu as a person finds it: a
// template alone offers neither copy nor delete; with groups and no user
// selected copy stays unusable and delete deletes every one selected. A
// password typed into an existing user's dialog replaces the stored one.
// Sorted, the templates stay first; closed with two settings windows open,
// the window asks once and closes all three.
TEST_P(Walk, AdminUsersSelection)
{
    const std::vector<std::string> doomed = {"GDEL1", "GDEL2", "GDEL3"};
    constexpr const char *kPwUser = "SAPWU", *kOldPassword = "PWOLD", *kNewPassword = "PWNEW";
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s.get(), nullptr);
        for (const std::string &group : doomed)
            ASSERT_EQ(steps::AddGroup(s.get(), group), 0) << group;
        ASSERT_EQ(steps::AddUserLike(s.get(), kAdmin, kPwUser, kOldPassword), 0);
    }
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(records, kWaitMs).empty());
    ASSERT_EQ(WinDrvClick(records, 0, steps::kUsersLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    users_ = MainWindow("Users and Groups - Icon View");
    ASSERT_NE(users_, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users_, kFolderCnr, &cnr), NO_ERROR);
    ASSERT_TRUE(steps::WaitFor(
        [&] {
            return Query(cnr).fEnabled && steps::LineOf(cnr, kPwUser) >= 0 &&
                   std::all_of(doomed.begin(), doomed.end(),
                               [&](const std::string &g) { return steps::LineOf(cnr, g) >= 0; });
        },
        kWaitMs))
        << Seen();

    ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(Lines(cnr).front(), "New User");
    EXPECT_EQ(WinDrvChooseMenu(users_, kCmdCopy), WDRV_DISABLED) << "a template is never copied";
    EXPECT_EQ(WinDrvChooseMenu(users_, kCmdDelete), WDRV_DISABLED) << "a template is never deleted";
    // The groups added to the template's selection with Ctrl held.
    for (const std::string &group : doomed) {
        ASSERT_EQ(ClickLineOf(cnr, group, WDRV_CLICK_CTRL), NO_ERROR) << group;
        EXPECT_EQ(WinDrvChooseMenu(users_, kCmdCopy), WDRV_DISABLED) << "copy needs a user among the selection";
    }
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdDelete), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kConfirmDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR) << Seen();
    std::vector<std::string> offered = Lines(Control(dlg, kNamesList));
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, doomed) << "the selected groups, no template";
    ASSERT_EQ(steps::Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(steps::WaitFor(
        [&] {
            return std::none_of(doomed.begin(), doomed.end(), [&](const std::string &g) { return GroupListed(g); });
        },
        kWaitMs))
        << Seen();
    EXPECT_TRUE(steps::WaitFor(
        [&] {
            return Query(cnr).fEnabled && std::none_of(doomed.begin(), doomed.end(), [&](const std::string &g) {
                       return steps::LineOf(cnr, g) >= 0;
                   });
        },
        kWaitMs))
        << "every deleted record leaves the window";

    // The password field starts empty; typed, it replaces the stored password.
    dlg = OpenRecord(kPwUser, kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    // The dialog takes input once its listings are in.
    WaitEnabled(dlg, kWaitMs);
    EXPECT_EQ(std::string(Query(Control(dlg, kUserPassword)).szText), "");
    ASSERT_EQ(TypeInField(dlg, kUserPassword, kNewPassword), NO_ERROR);
    ASSERT_TRUE(Query(Control(dlg, kUserOk)).fEnabled);
    ASSERT_EQ(steps::Press(dlg, kUserOk), NO_ERROR);
    ASSERT_TRUE(Closed(dlg, kWaitMs)) << Seen();
    SIMSESSION *old = LogOnSession(kLibrary, kPwUser, kOldPassword);
    EXPECT_EQ(old, nullptr) << "the old password no longer logs on";
    if (old)
        LogOffSession(old);
    SIMSESSION *typed = LogOnSession(kLibrary, kPwUser, kNewPassword);
    EXPECT_NE(typed, nullptr) << "the typed password logs on";
    if (typed)
        LogOffSession(typed);

    // Sorted, the templates stay first.
    constexpr ULONG kCmdSort = 124;
    ASSERT_EQ(WinDrvChooseMenu(users_, kCmdSort), NO_ERROR);
    const auto templatesFirst = [&] {
        const std::vector<std::string> lines = Lines(cnr);
        return lines.size() > 2 && std::is_permutation(lines.begin(), lines.begin() + 2, kUserTemplates.begin());
    };
    EXPECT_TRUE(steps::WaitFor(templatesFirst, kWaitMs)) << Lines(cnr).front();

    // Two settings windows open: closing their folder window asks once, and
    // Yes closes all three.
    const HWND user = OpenRecord(kPwUser, kUserDialog), group = OpenRecord("New Group", kGroupDialog);
    ASSERT_NE(user, 0u) << Seen();
    ASSERT_NE(group, 0u) << Seen();
    WaitEnabled(user, kWaitMs);
    WaitEnabled(group, kWaitMs);
    const std::vector<ULONG> before = boxes_.MessageNumbers();
    ASSERT_EQ(WinDrvChooseMenu(users_, SC_CLOSE), NO_ERROR);
    WDRVBOX ask{};
    ASSERT_TRUE(boxes_.WaitOpen(kCloseSettingsBox, kWaitMs, &ask)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(ask.hwnd, MBID_YES), NO_ERROR);
    for (const HWND h : {users_, user, group})
        EXPECT_TRUE(WaitHidden(h, kWaitMs)) << Seen();
    const std::vector<ULONG> after = boxes_.MessageNumbers();
    EXPECT_EQ(std::count(after.begin(), after.end(), kCloseSettingsBox) -
                  std::count(before.begin(), before.end(), kCloseSettingsBox),
              1)
        << "one question for both\n"
        << Seen();
    ASSERT_NO_FATAL_FAILURE(Close());
}

// An administrator of users who lacks privileges of the library's is
// offered, for a new user, the sets holding nothing beyond the
// administrator's own: the own set, and not the one that holds everything.
// A folder window without a place of its own opens beside the record it was
// opened from: with the main window in the right half of the screen, the
// access-control window opens to the left of that record, its right edge at
// the record's middle, not left of the whole main window.
TEST_P(Walk, AdminFolderBesideRecord)
{
    frame_ = StartAndLogOn(kTitleIcons);
    ASSERT_NE(frame_, 0u);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
    Stored st = ReadLayout();
    ASSERT_EQ(st.read, 0u);
    sa::WindowSlot &slot = st.layout[sa::kSlotMain];
    ASSERT_GT(slot.screenCx, 0);
    slot.x = slot.screenCx / 2;
    slot.cx = slot.screenCx / 2 - 10;
    slot.flags = 0;
    slot.view = sa::kViewIcon;
    st.layout[sa::kSlotAccessControl] = {};
    ASSERT_EQ(WriteLayout(st.layout), 0u);

    frame_ = StartAndLogOn(kTitleIcons);
    ASSERT_NE(frame_, 0u);
    ASSERT_NO_FATAL_FAILURE(OpenAccessControl());
    SWP main{}, folder{};
    ASSERT_EQ(WinDrvQueryPos(frame_, &main), NO_ERROR);
    ASSERT_EQ(WinDrvQueryPos(access_, &folder), NO_ERROR);
    EXPECT_EQ(main.x, slot.x);
    const LONG right = folder.x + folder.cx;
    const std::string places = "main " + std::to_string(main.x) + "," + std::to_string(main.y) + " " +
                               std::to_string(main.cx) + "x" + std::to_string(main.cy) + ", folder " +
                               std::to_string(folder.x) + "," + std::to_string(folder.y) + " " +
                               std::to_string(folder.cx) + "x" + std::to_string(folder.cy);
    // The record's middle lies at least half an icon (32 pixels) inside the main window's border;
    // beside the main window alone the right edge would be the main window's left edge.
    const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    EXPECT_GE(right, main.x + border + 16) << "placed beside the main window, not beside its record: " << places;
    EXPECT_LT(right, main.x + main.cx) << places;
    EXPECT_LT(folder.x, main.x) << "the window opened to the right of the record: " << places;
    // Half the screen's width, its top edge near the record's middle, within the main window's height.
    EXPECT_EQ(folder.cx, slot.screenCx / 2);
    EXPECT_LT(folder.y + folder.cy, main.y + main.cy);
    EXPECT_GT(folder.y + folder.cy, main.y);
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
}

TEST_P(Walk, AdminUserSetsOffered)
{
    const std::string pw = "P" + RandomText(6);
    ASSERT_NO_FATAL_FAILURE(AddUserWithPrivileges("SAUSR", pw, {101, 102}));
    const std::string everything = Field(UserAsListed(kAdmin).info.szPrivSetName, FM_PRIVNAME_SIZE);
    ASSERT_FALSE(everything.empty());
    frame_ = StartAndLogOnAs("SAUSR", pw, kTitleIcons);
    ASSERT_NE(frame_, 0u);
    ASSERT_NO_FATAL_FAILURE(OpenAccessControl());
    users_ = OpenFolderFrom(access_, kFolderCnr, "Users and Groups", "Users and Groups - Icon View");
    ASSERT_NE(users_, 0u);
    ASSERT_TRUE(steps::WaitFor([&] { return Lines(Control(users_, kFolderCnr)).size() > 2; }, kWaitMs));
    const HWND dlg = OpenRecord("New User", kUserDialog);
    ASSERT_NE(dlg, 0u) << Seen();
    const std::vector<std::string> sets = LinesOnceFilled(Control(dlg, kUserSets), kWaitMs);
    EXPECT_NE(std::find(sets.begin(), sets.end(), "SAUSRPS"), sets.end()) << "the administrator's own set";
    EXPECT_EQ(std::find(sets.begin(), sets.end(), everything), sets.end()) << everything << " holds more";
    // Cancel, once the dialog takes input again.
    WaitEnabled(dlg, kWaitMs);
    ASSERT_EQ(steps::Press(dlg, steps::kUserDialogCancel), NO_ERROR);
    EXPECT_TRUE(Closed(dlg, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close(frame_));
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
