// kqzsashot: the administration program's windows on the sample library as
// PNG files, for scripts/screenshot, which runs it on a virtual display with
// a window manager under the kit's system with the sample loaded.
//
//   kqzsashot OUTPUT_DIR
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, starts KQZOSA on the display and drives it
// through the test driver as a person would: the product information while
// it shows (sa-logo.png), the main window after the administrator's logon
// (sa-main.png), the access-control window opened from it
// (sa-access-control.png) and its access lists with "All Privileges" shown
// (sa-access-lists.png). Exit code 0 when every picture was written.
#include "clientrun.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace kqz::walk;

constexpr int kWaitMs = 30000;
constexpr ULONG kLogo = 30000, kMainCnr = 1000, kAccessLine = 4, kFolderCnr = 102, kAccessListsLine = 2;
constexpr ULONG kAclDlg = 1600, kAclName = 1601, kAclEntries = 1605, kAclCancel = 156;
// Long enough for the picture; the logo then goes by itself.
constexpr int kLogoMs = 4000;

std::string g_out;
bool g_ok = true;

bool Fail(const char *what)
{
    std::fprintf(stderr, "kqzsashot: %s\n", what);
    return g_ok = false;
}

void Shoot(HWND h, const char *name)
{
    g_ok = ShootWindow(h, g_out + "/" + name) && g_ok;
}

bool Shots(const char *password)
{
    const std::string root = std::getenv("KQZROOT");
    {
        std::ofstream profile(root + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
    }
    chmod((root + "/ZYR.INI").c_str(), 0600);
    ClientProgram sa(KQZOSA_PROGRAM, {}, root + "/LOG/KQZOSA.shot.err");
    HWND logo = 0, dlg = 0, frame = 0, access = 0, cnr = 0;
    if (WinDrvFindWindow(0, nullptr, kLogo, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &logo) != NO_ERROR)
        return Fail("no product information");
    Shoot(logo, "sa-logo.png");
    if (WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
        return Fail("no logon dialog");
    TypeInField(dlg, kUserField, "KQZADMIN");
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
    WinDrvClick(Control(acl, kAclCancel), WDRV_CENTRE, WDRV_CENTRE, 0);
    WinDrvChooseMenu(frame, SC_CLOSE);
    return sa.Ended(kWaitMs) == 0 || Fail("the program did not end in order");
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
