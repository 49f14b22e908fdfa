// kqzsashot: the administration program's windows on the sample library as
// PNG files, for scripts/screenshot, which runs it on a virtual display with
// a window manager under the kit's system with the sample loaded.
//
//   kqzsashot OUTPUT_DIR
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, first gives the library a staff of 40 users in
// four groups and a privilege set of theirs through the public
// administration interface, then starts KQZOSA on the display and drives it
// through the test driver as a person would: the product information while
// it shows (sa-logo.png), the main window after the administrator's logon
// (sa-main.png), the access-control window opened from it
// (sa-access-control.png), its access lists with "All Privileges" shown
// (sa-access-lists.png), the users-and-groups window opened in the details
// view (sa-users-details.png), a user's settings (sa-user.png), a group's
// with its members (sa-group.png), the staff's privilege set in its notebook
// (sa-privset.png) and as privilege bits (sa-privbits.png), the content
// classes (sa-content-classes.png) and a class with the handler the person
// gave it (sa-content-class.png); the attributes window (sa-def-attributes.png)
// and a new attribute's notebook (sa-def-attribute.png), a new work basket
// with its load limit and exit (sa-def-workbasket.png) and a new workflow
// routed through two work baskets made beforehand (sa-def-workflow.png);
// a new view of the letters being defined (sa-def-view.png) and the
// library's national languages (sa-def-languages.png); the library server's
// window (sa-def-libserver.png), its object servers with one chosen
// (sa-def-objserv.png) and the collections of every object server with a new
// one typed (sa-def-collections.png), and a new control-parameter set with
// its ID typed (sa-def-control.png); then the kind of document of the
// definitions walk made in the windows, the library-definitions folder
// (sa-def-folder.png), the index classes in the tree view with the new
// class's view and index below it (sa-def-classes-tree.png), the five pages
// of its notebook (sa-def-class-page1.png to sa-def-class-page5.png) and a
// new index of it (sa-def-index.png); with the kit's object server's
// storage-management server started, the choice of object server
// (sa-sms-select.png), the storage window with its folders (sa-sms-main.png),
// a new collection of that server with its management class and storage
// group chosen (sa-sms-collection.png), its staging area with new thresholds
// typed (sa-sms-stager.png), its volumes, a management class and a storage
// class, and its configuration in its notebook (sa-sms-config.png). Exit code
// 0 when every picture was written.
#include "clientrun.h"
#include "sadefsteps.h"
#include "sasmsserver.h"
#include "sasteps.h"

#include "kqzapi.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzsms.h"

#include "kqz/win.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace kqz::walk;

constexpr const char *kLibrary = "LIBSYS", *kAdmin = "KQZADMIN";
// The test kit's object server and its configuration.
constexpr const char *kObjServer = "OBJSYS", *kObjConfig = "CFG1";
constexpr int kWaitMs = 30000;
constexpr ULONG kLogo = 30000, kMainCnr = 1000, kAccessLine = 4, kFolderCnr = 102, kAccessListsLine = 2;
constexpr ULONG kPrivSetsLine = 0, kUsersGroupsLine = 1, kContentClassesLine = 0;
constexpr ULONG kAclDlg = 1600, kAclName = 1601, kAclEntries = 1605, kAclCancel = 156;
// The folder windows' commands.
constexpr ULONG kCmdOpen = 111, kCmdOpenDetails = 114, kCmdPrivBits = 139;
// The user and group settings dialogs.
constexpr ULONG kUserDlg = 1251, kUserId = 1252, kUserSets = 1254, kUserGroups = 1256, kUserCollections = 1258,
                kUserCancel = 1260;
constexpr ULONG kGroupDlg = 1271, kGroupMembers = 1273, kGroupCancel = 1275;
// The privilege-set notebook and the privilege-bits dialog.
constexpr ULONG kBookFrame = 6200, kBookName = 6226, kBookDesc = 6227, kBookCancel = 156;
constexpr ULONG kBitsDlg = 6400, kBitsName = 6401, kBitsList = 6404, kBitsCancel = 156;
// The content-class dialog.
constexpr ULONG kClassDlg = 7650, kClassDesc = 7652, kClassProgram = 7655, kClassParms = 7656, kClassWorkDir = 7657,
                kClassExtension = 7663, kClassOk = 155, kClassCancel = 156;
// Long enough for the picture; the logo then goes by itself.
constexpr int kLogoMs = 4000;

// The staff: four departments' users, each in its department's group; the
// supervisors are in the claims group too.
struct Department {
    const char *prefix;
    int users;
    const char *group;
};
constexpr Department kStaff[] = {{"CLAIM", 12, "CLAIMS"},
                                 {"MAIL", 8, "MAILROOM"},
                                 {"SCAN", 8, "MAILROOM"},
                                 {"AUDIT", 6, "AUDIT"},
                                 {"SUPER", 6, "SUPERVISORS"}};
constexpr const char *kGroups[] = {"CLAIMS", "MAILROOM", "AUDIT", "SUPERVISORS"};
constexpr const char *kStaffSet = "STAFFPS", *kStaffSetSource = "CLERK1PS";
constexpr const char *kShownUser = "SUPER02", *kShownGroup = "AUDIT";

std::string g_out;
bool g_ok = true;

bool Fail(const char *what)
{
    std::fprintf(stderr, "kqzsashot: %s\n", what);
    return g_ok = false;
}

// A window over others: the window alone, as the driver draws it.
void Shoot(HWND h, const char *name)
{
    const std::string path = g_out + "/" + name;
    const bool ok = WinDrvGrab(h, path.c_str()) == NO_ERROR;
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    g_ok = ok && g_ok;
}

// The display as a person sees it, while the window is the only one and
// stands in the middle of it.
void ShootDisplay(HWND h, const char *name)
{
    g_ok = ShootWindow(h, g_out + "/" + name) && g_ok;
}

std::string Trimmed(const char *field, size_t size)
{
    std::string s(field, strnlen(field, size));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A password nobody needs again: the staff only fill the windows.
std::string AnyPassword()
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string pw = "P";
    for (int i = 0; i < 6; ++i)
        pw += static_cast<char>('A' + static_cast<unsigned char>(random.get()) % 26);
    return pw;
}

template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// The staff made through the public interface before the program starts:
// their privilege set (the first clerk's privileges under a description of
// its own), the groups, the users defined as the administrator is, and the
// memberships. Names the library holds already are left as they are.
bool MakeStaff(const char *password)
{
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, password);
    if (!s)
        return Fail("the administrator's session was refused");
    RCSTRUCT rc{}, f{};
    char name[FM_USERNAME_SIZE] = {};
    Put(name, kStaffSetSource);
    PRIVILEGESTRUCT set{};
    bool ok = Qx3ListPrivSet(s, name, nullptr, &rc) == 0 && rc.ulParam2 == 1;
    if (ok)
        set = *reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    if (ok) {
        set.ulStruct = PRIVILEGESTRUCT_STRUCT;
        Put(set.szPrivName, kStaffSet);
        Put(set.szPrivDesc, "Claims, mail room and scanning staff");
        rc = RCSTRUCT{};
        Qx3CreatePrivSet(s, &set, nullptr, &rc);
    }
    for (const char *group : kGroups) {
        Put(name, group);
        rc = RCSTRUCT{};
        Qx3AddGroup(s, name, nullptr, &rc);
    }
    Put(name, kAdmin);
    rc = RCSTRUCT{};
    USERINFOSTRUCT admin{};
    ok = Qx3ListUser(s, name, nullptr, &rc) == 0 && rc.ulParam2 == 1;
    if (ok)
        admin = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    size_t made = 0;
    for (const Department &d : kStaff)
        for (int i = 1; ok && i <= d.users; ++i) {
            char id[FM_USERNAME_SIZE];
            std::snprintf(id, sizeof id, "%s%02d", d.prefix, i);
            USERINFOSTRUCT u{};
            u.ulStruct = USERINFOSTRUCT_STRUCT;
            Put(u.szUserName, id);
            Put(u.szDfltItemOwner, id);
            Put(u.szUserPassword, AnyPassword());
            Put(u.szPrivSetName, std::strcmp(d.prefix, "SUPER") == 0 || std::strcmp(d.prefix, "AUDIT") == 0
                                     ? Trimmed(admin.szPrivSetName, sizeof admin.szPrivSetName)
                                     : std::string(kStaffSet));
            Put(u.szDfltACLItemID, Trimmed(admin.szDfltACLItemID, sizeof admin.szDfltACLItemID));
            Put(u.szDfltObjServName, Trimmed(admin.szDfltObjServName, sizeof admin.szDfltObjServName));
            Put(u.szDfltCollName, Trimmed(admin.szDfltCollName, sizeof admin.szDfltCollName));
            u.sPatronSecurity = admin.sPatronSecurity;
            u.sDfltItemSecurity = admin.sDfltItemSecurity;
            rc = RCSTRUCT{};
            if (Qx3AddUser(s, &u, nullptr, &rc) == 0)
                ++made;
            Put(name, d.group);
            rc = RCSTRUCT{};
            Qx3AddUserToGroup(s, name, id, nullptr, &rc);
            if (std::strcmp(d.prefix, "SUPER") == 0) {
                Put(name, "CLAIMS");
                rc = RCSTRUCT{};
                Qx3AddUserToGroup(s, name, id, nullptr, &rc);
            }
        }
    LogOffSession(s);
    if (!ok || made == 0)
        return Fail("no staff made");
    std::printf("kqzsashot: %zu users of the staff made\n", made);
    return true;
}

// The users and groups the library lists (without the public user), and
// its content classes, for the windows' lines to be awaited.
size_t ListedUsersAndGroups(const char *password)
{
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, password);
    if (!s)
        return 0;
    size_t n = 0;
    RCSTRUCT rc{}, f{};
    if (Qx3ListUser(s, nullptr, nullptr, &rc) == 0)
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1)[i];
            n += Trimmed(u.szUserName, sizeof u.szUserName).rfind("KQZ$PUBLIC", 0) != 0;
        }
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = RCSTRUCT{};
    if (Qx3ListGroups(s, nullptr, nullptr, &rc) == 0)
        n += rc.ulParam2;
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    LogOffSession(s);
    return n;
}

size_t ListedContentClasses(const char *password)
{
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, password);
    if (!s)
        return 0;
    RCSTRUCT rc{}, f{};
    const size_t n = Qx3ListContentClasses(s, FM_CC_LIST_ALL, nullptr, &rc) == 0 ? rc.ulParam2 : 0;
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    LogOffSession(s);
    return n;
}

// Waits until a container shows count lines and takes clicks again (its
// listing ended).
bool WaitListed(HWND cnr, size_t count)
{
    for (int waited = 0; waited <= kWaitMs; waited += 100) {
        if (Lines(cnr).size() == count && Query(cnr).fEnabled)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until a window takes input (its listings are in).
bool WaitEnabled(HWND h)
{
    for (int waited = 0; waited <= kWaitMs; waited += 50) {
        if (Query(h).fEnabled)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until a list shows a selected line (its text is the first one selected).
bool WaitSelected(HWND list)
{
    for (int waited = 0; waited <= kWaitMs; waited += 50) {
        if (*Query(list).szText)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool Cancel(HWND dlg, ULONG button)
{
    WinDrvClick(Control(dlg, button), WDRV_CENTRE, WDRV_CENTRE, 0);
    return WaitHidden(dlg, kWaitMs);
}

// The settings dialog that a record of the users-and-groups window (in its
// details view) opens by a double click on a line of that name. A user's
// own group bears the user's name: the line of the other kind opens the
// other dialog, which the person cancels before trying the next line of
// that name.
HWND OpenRecord(HWND cnr, const std::string &name, ULONG dialog)
{
    // The details view's lines: its column titles first, then each record's
    // icon and name.
    std::vector<std::string> lines = Lines(cnr);
    if (!lines.empty())
        lines.erase(lines.begin());
    for (size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].substr(lines[at].rfind('\t') + 1) != name)
            continue;
        WinDrvClick(cnr, 0, static_cast<LONG>(at), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
        const ULONG other = dialog == kUserDlg ? kGroupDlg : kUserDlg;
        const ULONG cancel = dialog == kUserDlg ? kGroupCancel : kUserCancel;
        for (int waited = 0; waited <= kWaitMs; waited += 50) {
            HWND dlg = 0;
            if (WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) == NO_ERROR)
                return dlg;
            if (WinDrvFindWindow(0, nullptr, other, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) == NO_ERROR) {
                WaitEnabled(dlg);
                Cancel(dlg, cancel);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return 0;
}

HWND Visible(ULONG id, const char *title = nullptr)
{
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, id, title, WDRV_VISIBLE_ONLY, kWaitMs, &h) == NO_ERROR ? h : 0;
}

// The users-and-groups folder opened in the details view from access
// control (its record selected, Open as details), all its records in; then
// a user's and a group's settings opened from it.
bool UsersAndGroups(HWND access, size_t listed)
{
    HWND records = Control(access, kFolderCnr);
    WinDrvClick(records, 0, kUsersGroupsLine, WDRV_CLICK_LINE);
    if (WinDrvChooseMenu(access, kCmdOpenDetails) != NO_ERROR)
        return Fail("no open-as-details command");
    const HWND users = Visible(WDRV_ANY_ID, "Users and Groups - Details View");
    if (!users)
        return Fail("no users-and-groups window");
    const HWND cnr = Control(users, kFolderCnr);
    // The column titles, the two templates and every user and group.
    if (!WaitListed(cnr, 1 + 2 + listed))
        return Fail("the users and groups did not all arrive");
    Shoot(users, "sa-users-details.png");

    const HWND user = OpenRecord(cnr, kShownUser, kUserDlg);
    if (!user)
        return Fail("no user settings dialog");
    if (!WaitEnabled(user) || LinesOnceFilled(Control(user, kUserSets), kWaitMs).empty() ||
        !WaitSelected(Control(user, kUserGroups)) || !WaitSelected(Control(user, kUserCollections)) ||
        !WaitText(Control(user, kUserId), kShownUser, kWaitMs))
        return Fail("the user's settings did not arrive");
    Shoot(user, "sa-user.png");
    if (!Cancel(user, kUserCancel))
        return Fail("the user dialog stayed");

    const HWND group = OpenRecord(cnr, kShownGroup, kGroupDlg);
    if (!group)
        return Fail("no group settings dialog");
    if (!WaitEnabled(group) || LinesOnceFilled(Control(group, kGroupMembers), kWaitMs).empty() ||
        !WaitSelected(Control(group, kGroupMembers)))
        return Fail("the group's members did not arrive");
    Shoot(group, "sa-group.png");
    if (!Cancel(group, kGroupCancel))
        return Fail("the group dialog stayed");
    return true;
}

// The privilege-set record opened in its notebook and as bits, the staff's
// set picked by name in each.
bool PrivilegeSets(HWND access)
{
    HWND records = Control(access, kFolderCnr);
    WinDrvClick(records, 0, kPrivSetsLine, WDRV_CLICK_LINE);
    WinDrvChooseMenu(access, kCmdOpen);
    const HWND book = Visible(kBookFrame);
    if (!book || LinesOnceFilled(Control(book, kBookName), kWaitMs).empty())
        return Fail("no privilege-set notebook");
    TypeInField(book, kBookName, kStaffSet);
    if (!WaitText(Control(book, kBookDesc), "Claims, mail room and scanning staff", kWaitMs))
        return Fail("the notebook did not show the staff's set");
    Shoot(book, "sa-privset.png");
    if (!Cancel(book, kBookCancel))
        return Fail("the notebook stayed");

    WinDrvClick(records, 0, kPrivSetsLine, WDRV_CLICK_LINE);
    WinDrvChooseMenu(access, kCmdPrivBits);
    const HWND bits = Visible(kBitsDlg);
    if (!bits)
        return Fail("no privilege-bits dialog");
    const HWND name = Control(bits, kBitsName), list = Control(bits, kBitsList);
    if (LinesOnceFilled(list, kWaitMs).empty())
        return Fail("no privilege bits");
    // Picked from the closed box with the arrow keys, as a person does.
    const std::vector<std::string> names = LinesOnceFilled(name, kWaitMs);
    const auto at = std::find(names.begin(), names.end(), kStaffSet);
    if (at == names.end())
        return Fail("the staff's set is not offered");
    std::string keys;
    for (auto i = names.begin(); i <= at; ++i)
        keys += "{Down}";
    WinDrvType(name, keys.c_str());
    if (!WaitText(name, kStaffSet, kWaitMs) || !WaitSelected(list))
        return Fail("the bits did not show the staff's set");
    Shoot(bits, "sa-privbits.png");
    if (!Cancel(bits, kBitsCancel))
        return Fail("the bits dialog stayed");
    return true;
}

// The content classes from the main window; a class's handler typed and
// kept, and the class opened again to show it.
bool ContentClasses(HWND frame, size_t listed, const std::string &root)
{
    HWND cnr = Control(frame, kMainCnr);
    WinDrvClick(cnr, 0, kContentClassesLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    const HWND classes = Visible(WDRV_ANY_ID, "Content Classes - Icon View");
    if (!classes)
        return Fail("no content-classes window");
    const HWND records = Control(classes, kFolderCnr);
    if (!WaitListed(records, listed + 1))
        return Fail("the content classes did not all arrive");
    Shoot(classes, "sa-content-classes.png");

    // The handler: a viewer of the installation's own, not writable by others.
    const std::string program = root + "/BIN/tiffview", workDir = root + "/WORK";
    {
        std::ofstream out(program);
        out << "#!/bin/sh\nexec true\n";
    }
    chmod(program.c_str(), 0755);
    mkdir(workDir.c_str(), 0755);
    const std::vector<std::string> lines = Lines(records);
    auto at = std::find_if(lines.begin() + 1, lines.end(), [](const std::string &l) {
        return l.find("TIF") != std::string::npos || l.find("Tif") != std::string::npos;
    });
    if (at == lines.end())
        at = lines.begin() + 1;
    const std::string cls = *at;
    const LONG line = static_cast<LONG>(at - lines.begin());
    WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    HWND dlg = Visible(kClassDlg);
    if (!dlg || !WaitEnabled(dlg))
        return Fail("no content-class dialog");
    TypeInField(dlg, kClassProgram, program);
    TypeInField(dlg, kClassParms, "-page 1 %f");
    TypeInField(dlg, kClassWorkDir, workDir);
    TypeInField(dlg, kClassExtension, "tif");
    WinDrvClick(Control(dlg, kClassOk), WDRV_CENTRE, WDRV_CENTRE, 0);
    if (!WaitHidden(dlg, kWaitMs))
        return Fail("the class's handler was not kept");
    WinDrvClick(records, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    dlg = Visible(kClassDlg);
    if (!dlg || !WaitText(Control(dlg, kClassProgram), program, kWaitMs) || !*Query(Control(dlg, kClassDesc)).szText)
        return Fail("the class's handler did not show again");
    Shoot(dlg, "sa-content-class.png");
    std::printf("kqzsashot: content class %s\n", cls.c_str());
    if (!Cancel(dlg, kClassCancel))
        return Fail("the content-class dialog stayed");
    return true;
}

// Two work baskets the workflow's route is shown through, on the first
// access list the library lists; baskets it holds already are left.
void MakeBaskets(const char *password)
{
    SIMSESSION *s = LogOnSession(kLibrary, kAdmin, password);
    if (!s)
        return;
    RCSTRUCT lists{}, f{};
    std::string acl;
    if (Qx3ListAccessLists(s, nullptr, nullptr, &lists) == 0 && lists.ulParam1 && lists.ulParam2)
        acl =
            Trimmed(reinterpret_cast<const ACCESSLISTSUMMARY *>(lists.ulParam1)->chAccessListName, FM_ACLLISTNAME_SIZE);
    if (lists.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(lists.ulParam1), &f);
    for (const char *name : {"Claims intake", "Claims review"}) {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        Put(wb.szWorkBasketName, name);
        Put(wb.chAccessListName, acl);
        wb.usWBLoadLimit = 0xFFFF;
        RCSTRUCT rc{};
        Qx3CreateWorkBasket(s, &wb, nullptr, &rc);
    }
    LogOffSession(s);
}

// A folder of the main window opened by a double click on its line.
HWND OpenMainFolder(HWND frame, const std::string &name)
{
    const HWND cnr = Control(frame, kMainCnr);
    const std::vector<std::string> lines = Lines(cnr);
    const auto at = std::find(lines.begin(), lines.end(), name);
    if (at == lines.end())
        return 0;
    WinDrvClick(cnr, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    return Visible(WDRV_ANY_ID, (name + " - Icon View").c_str());
}

// A record's settings window opened by a double click on its line.
HWND OpenRecordOf(HWND folder, const std::string &name, ULONG dialog)
{
    const HWND records = Control(folder, kFolderCnr);
    for (int waited = 0; waited <= kWaitMs; waited += 100) {
        const std::vector<std::string> lines = Lines(records);
        if (const auto at = std::find(lines.begin(), lines.end(), name); at != lines.end()) {
            WinDrvClick(records, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
            const HWND dlg = Visible(dialog);
            return dlg && WaitEnabled(dlg) ? dlg : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// The library definitions: the attributes window and a new attribute; a new
// work basket and a new workflow.
bool Definitions(HWND frame)
{
    constexpr ULONG kAttrBook = 150, kAttrName = 6512, kAttrVariable = 6514, kAttrMax = 6529, kAttrCancel = 156;
    constexpr ULONG kBasketDlg = 8100, kBasketName = 8101, kBasketLimitOn = 8108, kBasketFunction = 8112,
                    kBasketModule = 8114, kBasketCancel = 8117;
    constexpr ULONG kFlowDlg = 8200, kFlowName = 8201, kFlowBaskets = 8205, kFlowAdd = 8206, kFlowRoute = 8207,
                    kFlowCancel = 8212;
    const HWND defs = OpenMainFolder(frame, "Library Definitions");
    if (!defs)
        return Fail("no library-definitions window");
    const HWND defRecords = Control(defs, kFolderCnr);
    if (LinesOnceFilled(defRecords, kWaitMs).empty())
        return Fail("no library-definitions records");
    const std::vector<std::string> defLines = Lines(defRecords);
    const auto attrs = std::find(defLines.begin(), defLines.end(), "Attributes");
    if (attrs == defLines.end())
        return Fail("no attributes record");
    WinDrvClick(defRecords, 0, static_cast<LONG>(attrs - defLines.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    const HWND attributes = Visible(WDRV_ANY_ID, "Attributes - Icon View");
    if (!attributes || LinesOnceFilled(Control(attributes, kFolderCnr), kWaitMs).size() < 2)
        return Fail("no attributes window");
    Shoot(attributes, "sa-def-attributes.png");
    HWND dlg = OpenRecordOf(attributes, "New Attribute", kAttrBook);
    if (!dlg)
        return Fail("no attribute notebook");
    TypeInField(dlg, kAttrName, "Policy number");
    WinDrvClick(Control(dlg, kAttrVariable), WDRV_CENTRE, WDRV_CENTRE, 0);
    TypeInField(dlg, kAttrMax, "20");
    Shoot(dlg, "sa-def-attribute.png");
    if (!Cancel(dlg, kAttrCancel))
        return Fail("the attribute notebook stayed");

    const HWND baskets = OpenMainFolder(frame, "Work Baskets");
    if (!baskets || !(dlg = OpenRecordOf(baskets, "New Work Basket", kBasketDlg)))
        return Fail("no work-basket dialog");
    TypeInField(dlg, kBasketName, "Claims approval");
    WinDrvClick(Control(dlg, kBasketLimitOn), WDRV_CENTRE, WDRV_CENTRE, 0);
    TypeInField(dlg, kBasketFunction, "Overflow");
    TypeInField(dlg, kBasketModule, "WBEXIT");
    Shoot(dlg, "sa-def-workbasket.png");
    if (!Cancel(dlg, kBasketCancel))
        return Fail("the work-basket dialog stayed");

    const HWND flows = OpenMainFolder(frame, "Workflows");
    if (!flows || !(dlg = OpenRecordOf(flows, "New Workflow", kFlowDlg)))
        return Fail("no workflow dialog");
    TypeInField(dlg, kFlowName, "Claims");
    for (const char *step : {"Claims intake", "Claims review"}) {
        const std::vector<std::string> lines = Lines(Control(dlg, kFlowBaskets));
        const auto at = std::find(lines.begin(), lines.end(), step);
        if (at == lines.end())
            return Fail("a work basket of the route is not listed");
        WinDrvClick(Control(dlg, kFlowBaskets), 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE);
        WinDrvClick(Control(dlg, kFlowAdd), WDRV_CENTRE, WDRV_CENTRE, 0);
    }
    if (Lines(Control(dlg, kFlowRoute)).size() != 2)
        return Fail("the route was not built");
    Shoot(dlg, "sa-def-workflow.png");
    if (!Cancel(dlg, kFlowCancel))
        return Fail("the workflow dialog stayed");
    return true;
}

// A new view of the letters with a name and two attributes, opened from the
// index classes of the library definitions; then the national languages of
// the library-server window.
bool DefinitionShots(HWND main)
{
    constexpr LONG kLibraryDefsLine = 1, kLibServerLine = 2;
    constexpr ULONG kCmdViews = 116, kViewBook = 7500, kViewName = 7627, kViewAvail = 7529, kViewAdd = 7530,
                    kViewAcls = 7538, kViewCancel = 156;
    constexpr ULONG kLangDlg = 6770, kLangLines = 6771, kLangCancel = 156;
    HWND cnr = 0, defs = 0, defsCnr = 0, classes = 0, classCnr = 0;
    WinDrvControl(main, kMainCnr, &cnr);
    WinDrvClick(cnr, 0, kLibraryDefsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Library Definitions - Icon View", WDRV_VISIBLE_ONLY, kWaitMs,
                         &defs) != NO_ERROR ||
        WinDrvControl(defs, kFolderCnr, &defsCnr) != NO_ERROR || LinesOnceFilled(defsCnr, kWaitMs).empty())
        return Fail("no library definitions");
    const auto lineOf = [](HWND list, const std::string &text) {
        const std::vector<std::string> lines = Lines(list);
        const auto at = std::find(lines.begin(), lines.end(), text);
        return at == lines.end() ? -1L : static_cast<LONG>(at - lines.begin());
    };
    WinDrvClick(defsCnr, 0, lineOf(defsCnr, "Index Classes"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Icon View", WDRV_VISIBLE_ONLY, kWaitMs, &classes) !=
            NO_ERROR ||
        WinDrvControl(classes, kFolderCnr, &classCnr) != NO_ERROR)
        return Fail("no index classes");
    for (int waited = 0; lineOf(classCnr, "Letters") < 0 && waited < kWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WinDrvClick(classCnr, 0, lineOf(classCnr, "Letters"), WDRV_CLICK_LINE);
    WinDrvChooseMenu(classes, kCmdViews);
    const HWND book = Visible(kViewBook);
    if (!book || !WaitEnabled(book) || LinesOnceFilled(Control(book, kViewAcls), kWaitMs).empty())
        return Fail("no view notebook");
    TypeInField(book, kViewName, "Letters by subject");
    for (const char *attr : {"Subject", "Sender(*)"}) {
        const HWND avail = Control(book, kViewAvail);
        WinDrvClick(avail, 0, lineOf(avail, attr), WDRV_CLICK_LINE);
        WinDrvClick(Control(book, kViewAdd), WDRV_CENTRE, WDRV_CENTRE, 0);
    }
    Shoot(book, "sa-def-view.png");
    if (!Cancel(book, kViewCancel))
        return Fail("the view notebook stayed");

    HWND server = 0, serverCnr = 0;
    WinDrvClick(cnr, 0, kLibServerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Library Server - Icon View", WDRV_VISIBLE_ONLY, kWaitMs, &server) !=
            NO_ERROR ||
        WinDrvControl(server, kFolderCnr, &serverCnr) != NO_ERROR || LinesOnceFilled(serverCnr, kWaitMs).empty())
        return Fail("no library-server window");
    WinDrvClick(serverCnr, 0, lineOf(serverCnr, "National Languages"), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    const HWND langs = Visible(kLangDlg);
    if (!langs || !WaitEnabled(langs) || LinesOnceFilled(Control(langs, kLangLines), kWaitMs).empty())
        return Fail("no national languages");
    Shoot(langs, "sa-def-languages.png");
    return Cancel(langs, kLangCancel) || Fail("the languages dialog stayed");
}

// The library server's window, an object server chosen in its dialog, and
// the collections of every object server.
bool LibraryServer(HWND frame)
{
    constexpr ULONG kOsDlg = 6900, kOsList = 6901, kCollDlg = 7000, kCollLines = 7001, kCollServers = 7002,
                    kCollName = 7003, kCancelButton = 156;
    const HWND server = OpenMainFolder(frame, "Library Server");
    if (!server || LinesOnceFilled(Control(server, kFolderCnr), kWaitMs).size() < 4)
        return Fail("no library-server window");
    Shoot(server, "sa-def-libserver.png");
    HWND dlg = OpenRecordOf(server, "Object Servers", kOsDlg);
    if (!dlg || LinesOnceFilled(Control(dlg, kOsList), kWaitMs).empty())
        return Fail("no object-server dialog");
    WinDrvClick(Control(dlg, kOsList), 0, 0, WDRV_CLICK_LINE);
    Shoot(dlg, "sa-def-objserv.png");
    if (!Cancel(dlg, kCancelButton))
        return Fail("the object-server dialog stayed");
    if (!(dlg = OpenRecordOf(server, "Collections", kCollDlg)) ||
        LinesOnceFilled(Control(dlg, kCollLines), kWaitMs).empty())
        return Fail("no collections dialog");
    WinDrvClick(Control(dlg, kCollServers), 0, 0, WDRV_CLICK_LINE);
    TypeInField(dlg, kCollName, "CLAIMS.ARCHIVE");
    Shoot(dlg, "sa-def-collections.png");
    if (!Cancel(dlg, kCancelButton))
        return Fail("the collections dialog stayed");
    constexpr ULONG kCtlBook = 8299, kCtlId = 8301, kCtlLanguages = 8352;
    if (!(dlg = OpenRecordOf(server, "Control Parameters", kCtlBook)) ||
        LinesOnceFilled(Control(dlg, kCtlLanguages), kWaitMs).empty())
        return Fail("no control-parameters notebook");
    TypeInField(dlg, kCtlId, "CFG2");
    Shoot(dlg, "sa-def-control.png");
    if (!Cancel(dlg, kCancelButton))
        return Fail("the control-parameters notebook stayed");
    return true;
}

// The walk's kind of document defined in the windows (the work baskets WB1
// and WB2 and the workflow WF1, the attributes A1 and A2, the index class
// C2 with its view V2 and its index I2); then the library-definitions
// folder, the index classes in the tree view with C2's children, the five
// pages of C2's notebook, and a new index of C2 being defined.
bool ClassShots(HWND frame, const char *password)
{
    namespace steps = kqz::sa::steps;
    constexpr ULONG kBook = 150, kNotebook = 151, kBookCancel = 156, kCmdIndexes = 141;
    constexpr ULONG kIndexDlg = 6800, kIndexName = 6801, kIndexAvail = 6802, kIndexAdd = 6803, kIndexCancel = 156;
    constexpr LONG kBookWidth = 656;
    constexpr int kPages = 5;
    // A control of each page of the notebook, in page order.
    constexpr ULONG kOnPage[kPages] = {7103, 7455, 7201, 7301, 7402};
    if (SIMSESSION *s = LogOnSession(kLibrary, kAdmin, password)) {
        steps::AddLanguageIfMissing(s, "DEU", "Deutsch");
        LogOffSession(s);
    }
    const HWND baskets = steps::OpenMainFolder(frame, "Work Baskets", kWaitMs);
    if (!baskets)
        return Fail("no work-baskets window");
    for (const char *basket : {"WB1", "WB2"})
        if (!steps::AddWorkBasketInDialog(baskets, basket, kWaitMs).empty())
            return Fail("a work basket of the walk was not made");
    const HWND flows = steps::OpenMainFolder(frame, "Workflows", kWaitMs);
    if (!flows || !steps::AddWorkflowInDialog(flows, "WF1", {"WB1", "WB2"}, kWaitMs).empty())
        return Fail("the walk's workflow was not made");
    // The index classes the view shots left open keep their selection: they
    // close first, and the walk opens them afresh.
    HWND left = 0;
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Icon View", WDRV_VISIBLE_ONLY, 0, &left) ==
            NO_ERROR &&
        (WinDrvChooseMenu(left, SC_CLOSE) != NO_ERROR || !WaitHidden(left, kWaitMs)))
        return Fail("the index classes of the view shots stayed");
    const steps::KindOfDocument kind = steps::TheKindOfDocument("All Privileges", "Deutsch");
    if (const std::string why = steps::DefineKindOfDocument(frame, kind, kWaitMs); !why.empty())
        return Fail(why.c_str());
    HWND defs = 0, classes = 0;
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Library Definitions - Icon View", WDRV_VISIBLE_ONLY, kWaitMs,
                         &defs) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Tree View", WDRV_VISIBLE_ONLY, kWaitMs, &classes) !=
            NO_ERROR)
        return Fail("no library-definitions or index-classes window");
    Shoot(defs, "sa-def-folder.png");
    Shoot(classes, "sa-def-classes-tree.png");

    const HWND cnr = Control(classes, kFolderCnr);
    WinDrvClick(cnr, 0, steps::LineOf(cnr, kind.c2.name), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    const HWND book = Visible(kBook);
    if (!book || !steps::WaitFor([&] { return Query(Control(book, kOnPage[0])).szText == kind.c2.name; }, kWaitMs) ||
        !WaitEnabled(book))
        return Fail("no notebook of C2");
    for (int page = 0; page < kPages; ++page) {
        if (!steps::TurnWithPageButtons(book, kNotebook, Control(book, kOnPage[page]), kBookWidth, kPages))
            return Fail("a page of C2's notebook could not be turned to");
        const std::string name = "sa-def-class-page" + std::to_string(page + 1) + ".png";
        Shoot(book, name.c_str());
    }
    if (!Cancel(book, kBookCancel))
        return Fail("C2's notebook stayed");

    WinDrvClick(cnr, 0, steps::LineOf(cnr, kind.c2.name), WDRV_CLICK_LINE);
    WinDrvChooseMenu(classes, kCmdIndexes);
    const HWND dlg = Visible(kIndexDlg);
    if (!dlg || LinesOnceFilled(Control(dlg, kIndexAvail), kWaitMs).empty())
        return Fail("no index dialog of C2");
    TypeInField(dlg, kIndexName, "I3");
    steps::Pick(dlg, kIndexAvail, "A2");
    steps::Press(dlg, kIndexAdd);
    Shoot(dlg, "sa-def-index.png");
    return Cancel(dlg, kIndexCancel) || Fail("the index dialog stayed");
}

// The storage-management server of the kit's object server, the
// administrator known to it as a patron: its process once it takes a logon, or -1.
pid_t StartStorageServer(const char *password)
{
    namespace sms = kqz::sa::sms;
    if (!sms::AddPatrons(kObjServer, {{kAdmin, password}}).empty())
        return -1;
    pid_t pid = sms::StartServer(KQZSMSRV_PROGRAM, kObjServer, kObjConfig);
    SMSSESSION *s = nullptr;
    if (pid > 0 && sms::LogOnWhenUp(kAdmin, password, kObjServer, std::chrono::milliseconds(kWaitMs), &s) == 0) {
        RCSTRUCT rc{};
        Qx3SMSLogoffDAZE(s, &rc);
        return pid;
    }
    sms::StopServer(&pid);
    return -1;
}

// A line of a drop-down list that has none chosen yet, picked with the arrow keys.
void PickFirstTime(HWND dlg, ULONG combo, size_t line)
{
    std::string keys;
    for (size_t i = 0; i <= line; ++i)
        keys += "{Down}";
    WinDrvType(Control(dlg, combo), keys.c_str());
}

bool WaitLines(HWND h)
{
    return !LinesOnceFilled(h, kWaitMs).empty();
}

bool WaitFilled(HWND h)
{
    return kqz::sa::steps::WaitFor([&] { return Query(h).szText[0] != 0; }, kWaitMs);
}

// A record of a folder window opened by its name: its dialog once it takes input.
bool OpenTemplateLine(HWND folder, const std::string &name, ULONG dialog, HWND *dlg)
{
    const HWND records = Control(folder, kFolderCnr);
    const std::vector<std::string> lines = Lines(records);
    const auto at = std::find(lines.begin(), lines.end(), name);
    if (at == lines.end())
        return false;
    WinDrvClick(records, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    return WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, dlg) == NO_ERROR &&
           WaitEnabled(*dlg);
}

// A folder of the storage-management window, in the view given: its window once filled.
HWND OpenStorageFolder(HWND storage, LONG line, const std::string &kind)
{
    WinDrvClick(Control(storage, kFolderCnr), 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    const HWND f = Visible(WDRV_ANY_ID, (kind + " on " + kObjServer + " - Icon View").c_str());
    return f && WaitEnabled(Control(f, kFolderCnr)) && !LinesOnceFilled(Control(f, kFolderCnr), kWaitMs).empty() ? f
                                                                                                                 : 0;
}

// The first record of a storage folder that is no template and opens dialog
// (others open dialog other, which is cancelled): that dialog once filled.
HWND OpenStorageRecord(HWND folder, ULONG dialog, ULONG other = 0)
{
    // A double click that lands while the window still lays out its records opens nothing: a person tries again.
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::vector<std::string> lines = Lines(Control(folder, kFolderCnr));
        // From the last line up: the records a double click selects stay selected, and the first
        // selected one chooses the dialog of all of them.
        for (size_t i = lines.size(); i-- > 0;) {
            if (lines[i].rfind("New ", 0) == 0)
                continue;
            WinDrvClick(Control(folder, kFolderCnr), 0, static_cast<LONG>(i), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
            HWND dlg = 0;
            if (WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, 3000, &dlg) == NO_ERROR)
                return WaitEnabled(dlg) ? dlg : 0;
            HWND opened = 0;
            if (other && WinDrvFindWindow(0, nullptr, other, nullptr, WDRV_VISIBLE_ONLY, 0, &opened) == NO_ERROR &&
                WaitEnabled(opened))
                Cancel(opened, 156);
        }
    }
    return 0;
}

// The storage window's volumes in the details view and a volume's settings,
// a new management class with a row, and a local storage class with its
// device managers.
bool EntityShots(HWND storage)
{
    constexpr ULONG kCancelButton = 156;
    constexpr LONG kMgtClassesLine = 3, kStgClassesLine = 5, kVolumesLine = 7;
    constexpr ULONG kDetailsView = 122, kVolumeDlg = 2040, kMgtDlg = 2080, kMgtName = 2081, kMgtFirstClass = 2087,
                    kClassDlg = 2020, kClassOwn = 2025, kRemoteClassDlg = 2010;
    HWND dlg = 0;
    const HWND volumes = OpenStorageFolder(storage, kVolumesLine, "Volumes");
    if (!volumes)
        return Fail("no volumes window");
    bool ok = true;
    if ((dlg = OpenStorageRecord(volumes, kVolumeDlg))) {
        Shoot(dlg, "sa-sms-volume.png");
        Cancel(dlg, kCancelButton);
    } else {
        ok = Fail("no volume dialog");
    }
    WinDrvChooseMenu(volumes, kDetailsView);
    Shoot(volumes, "sa-sms-volumes.png");
    // Each folder window goes before the next is opened from the storage window it covers.
    WinDrvChooseMenu(volumes, SC_CLOSE);
    WaitHidden(volumes, kWaitMs);
    const HWND mgt = OpenStorageFolder(storage, kMgtClassesLine, "Management Classes");
    if (mgt && WinDrvClick(Control(mgt, kFolderCnr), 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) == NO_ERROR &&
        (dlg = Visible(kMgtDlg)) && WaitEnabled(dlg)) {
        const std::vector<std::string> classes = LinesOnceFilled(Control(dlg, kMgtFirstClass), kWaitMs);
        TypeInField(dlg, kMgtName, "MC2");
        if (!classes.empty())
            TypeInField(dlg, kMgtFirstClass, classes.front());
        Shoot(dlg, "sa-sms-mgtclass.png");
        Cancel(dlg, kCancelButton);
    } else {
        ok = Fail("no management-class dialog");
    }
    if (mgt) {
        WinDrvChooseMenu(mgt, SC_CLOSE);
        WaitHidden(mgt, kWaitMs);
    }
    const HWND stg = OpenStorageFolder(storage, kStgClassesLine, "Storage Classes");
    if (stg && (dlg = OpenStorageRecord(stg, kClassDlg, kRemoteClassDlg))) {
        LinesOnceFilled(Control(dlg, kClassOwn), kWaitMs);
        Shoot(dlg, "sa-sms-stgclass.png");
        Cancel(dlg, kCancelButton);
    } else {
        ok = Fail("no storage-class dialog");
    }
    if (stg) {
        WinDrvChooseMenu(stg, SC_CLOSE);
        WaitHidden(stg, kWaitMs);
    }

    return ok;
}

bool Storage(HWND frame, const char *password)
{
    constexpr ULONG kStorageLine = 3, kSelectDlg = 4950, kSelectList = 4951, kSelectOk = 155, kSmsCnr = 102;
    constexpr LONG kCollectionsLine = 0, kConfigsLine = 1, kStagerLine = 4;
    constexpr ULONG kConfigBook = 150, kConfigName = 2162;
    constexpr ULONG kCollDlg = 2140, kCollName = 2141, kCollClass = 2142, kCollGroup = 2143, kStagerDlg = 2120,
                    kPath = 2121, kStart = 2125, kStop = 2126, kCancelButton = 156;
    const pid_t server = StartStorageServer(password);
    if (server < 0)
        return Fail("no storage-management server");
    bool ok = false;
    HWND cnr = 0, dlg = 0, sms = 0;
    WinDrvControl(frame, kMainCnr, &cnr);
    WinDrvClick(cnr, 0, kStorageLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, kSelectDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) == NO_ERROR &&
        !LinesOnceFilled(Control(dlg, kSelectList), kWaitMs).empty()) {
        Shoot(dlg, "sa-sms-select.png");
        WinDrvClick(Control(dlg, kSelectOk), WDRV_CENTRE, WDRV_CENTRE, 0);
        ok = WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Storage Management on OBJSYS - Icon View", WDRV_VISIBLE_ONLY,
                              kWaitMs, &sms) == NO_ERROR &&
             WaitEnabled(Control(sms, kSmsCnr)) && !LinesOnceFilled(Control(sms, kSmsCnr), kWaitMs).empty();
    }
    if (!ok) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return Fail("no storage-management window");
    }
    const HWND main = Control(sms, kSmsCnr);
    Shoot(sms, "sa-sms-main.png");
    // A new collection of the object server: its management class and a storage group valid for it.
    const HWND collections = OpenStorageFolder(sms, kCollectionsLine, "Collections");
    if (collections && OpenTemplateLine(collections, "New Collection", kCollDlg, &dlg)) {
        TypeInField(dlg, kCollName, "CLAIMS.SCANS");
        PickFirstTime(dlg, kCollClass, 0);
        if (WaitLines(Control(dlg, kCollGroup)))
            PickFirstTime(dlg, kCollGroup, 0);
        Shoot(dlg, "sa-sms-collection.png");
        ok = Cancel(dlg, kCancelButton) || Fail("the collection dialog stayed");
        WinDrvChooseMenu(collections, SC_CLOSE);
        WaitHidden(collections, kWaitMs);
    } else {
        ok = Fail("no collection dialog");
    }
    // The staging area with destaging to start at 40 percent and stop at 10.
    WinDrvClick(main, 0, kStagerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, kStagerDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) == NO_ERROR &&
        WaitFilled(Control(dlg, kPath))) {
        TypeInField(dlg, kStop, "10");
        TypeInField(dlg, kStart, "40");
        Shoot(dlg, "sa-sms-stager.png");
        ok = (Cancel(dlg, kCancelButton) || Fail("the staging-area dialog stayed")) && ok;
    } else {
        ok = Fail("no staging-area dialog");
    }
    ok = EntityShots(sms) && ok;
    // The object server's configuration in its notebook.
    const HWND configs = OpenStorageFolder(sms, kConfigsLine, "Configurations");
    if (configs && (dlg = OpenStorageRecord(configs, kConfigBook)) && WaitFilled(Control(dlg, kConfigName))) {
        Shoot(dlg, "sa-sms-config.png");
        ok = (Cancel(dlg, kCancelButton) || Fail("the configuration notebook stayed")) && ok;
    } else {
        ok = Fail("no configuration notebook");
    }
    if (configs) {
        WinDrvChooseMenu(configs, SC_CLOSE);
        WaitHidden(configs, kWaitMs);
    }
    WinDrvChooseMenu(sms, SC_CLOSE);
    WaitHidden(sms, kWaitMs);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    return ok;
}

bool Shots(const char *password)
{
    const std::string root = std::getenv("KQZROOT");
    {
        std::ofstream profile(root + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
    }
    chmod((root + "/ZYR.INI").c_str(), 0600);
    if (!MakeStaff(password))
        return false;
    MakeBaskets(password);
    const size_t users = ListedUsersAndGroups(password), classes = ListedContentClasses(password);
    ClientProgram sa(KQZOSA_PROGRAM, {}, root + "/LOG/KQZOSA.shot.err");
    HWND logo = 0, dlg = 0, frame = 0, access = 0, cnr = 0;
    if (WinDrvFindWindow(0, nullptr, kLogo, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &logo) != NO_ERROR)
        return Fail("no product information");
    ShootDisplay(logo, "sa-logo.png");
    if (WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
        return Fail("no logon dialog");
    TypeInField(dlg, kUserField, kAdmin);
    TypeInField(dlg, kPasswordField, password, "{Enter}");
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Administration - Icon View", WDRV_VISIBLE_ONLY, kWaitMs, &frame) !=
        NO_ERROR)
        return Fail("no main window");
    if (WinDrvControl(frame, kMainCnr, &cnr) != NO_ERROR || LinesOnceFilled(cnr, kWaitMs).empty())
        return Fail("no folders");
    Shoot(frame, "sa-main.png");
    WinDrvClick(cnr, 0, kAccessLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Access Control - Icon View", WDRV_VISIBLE_ONLY, kWaitMs, &access) !=
        NO_ERROR)
        return Fail("no access-control window");
    HWND records = 0;
    if (WinDrvControl(access, kFolderCnr, &records) != NO_ERROR || LinesOnceFilled(records, kWaitMs).empty())
        return Fail("no access-control records");
    Shoot(access, "sa-access-control.png");
    // The access lists with "All Privileges" shown.
    WinDrvClick(records, 0, kAccessListsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    HWND acl = 0;
    if (WinDrvFindWindow(0, nullptr, kAclDlg, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &acl) != NO_ERROR)
        return Fail("no access-lists dialog");
    HWND names = 0, entries = 0;
    WinDrvControl(acl, kAclName, &names);
    WinDrvControl(acl, kAclEntries, &entries);
    if (LinesOnceFilled(names, kWaitMs).empty())
        return Fail("no access lists");
    TypeInField(acl, kAclName, "All Privileges");
    if (LinesOnceFilled(entries, kWaitMs).empty())
        return Fail("no entries of All Privileges");
    Shoot(acl, "sa-access-lists.png");
    if (!Cancel(acl, kAclCancel))
        return Fail("the access-lists dialog stayed");
    const bool ok = UsersAndGroups(access, users) & PrivilegeSets(access) & ContentClasses(frame, classes, root) &
                    Definitions(frame) & DefinitionShots(frame) & LibraryServer(frame) & ClassShots(frame, password) &
                    Storage(frame, password);
    WinDrvChooseMenu(frame, SC_CLOSE);
    return (sa.Ended(kWaitMs) == 0 || Fail("the program did not end in order")) && ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc != 2 || !password || !std::getenv("KQZROOT")) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR, with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    Shots(password);
    return g_ok ? 0 : 1;
}
