// kqzclientshot: the client's windows on the sample library as PNG files, for
// scripts/screenshot, which runs it on a virtual display with a window
// manager under the kit's system with the sample loaded.
//
//   kqzclientshot OUTPUT_DIR
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, starts the client program KQZOIMG on the display
// and drives it through the test driver as a person would: the main window
// in the icon view (client-main-icons.png) and in the details view
// (client-main-details.png), the set-current-view dialog with the invoices'
// second view picked (client-current-view.png); then, in this process, a
// work basket that takes one item is filled and the built-in overload
// dialog asks where the next item goes (client-overload.png). The display
// is grabbed by the program KQZ_GRAB_TOOL names (the windows with their
// title bars), else each window by the driver. Exit code 0 when every
// picture was written.
#include "clientrun.h"
#include "sample.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzauux.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::walk;

constexpr int kWaitMs = 30000;
constexpr ULONG kDetailsView = 8405, kCurrentView = 8422, kCancelView = 20522;
constexpr ULONG kOverloadDialog = 20006, kDoNotAdd = 20010, kOverloadOk = 20013;
constexpr const char *kFullBasket = "Scanning intake";
constexpr USHORT kTakesOne = 1;

std::string g_out;
bool g_ok = true;

// What the display shows of the window, or the window alone without a grab tool.
void Shoot(HWND h, const char *name)
{
    g_ok = ShootWindow(h, g_out + "/" + name) && g_ok;
}

bool Fail(const char *what)
{
    std::fprintf(stderr, "kqzclientshot: %s\n", what);
    return g_ok = false;
}

// Selects a list box's line with the arrow keys, as a person picks it.
void Pick(HWND list, const std::string &line)
{
    const std::vector<std::string> lines = Lines(list);
    std::string keys = "{Home}";
    for (size_t i = 0; i < lines.size() && lines[i] != line; ++i)
        keys += "{Down}";
    WinDrvType(list, keys.c_str());
}

// Where the main window stands on the display, in the window system's
// pixels from the lower-left corner: low on the screen, so that the title bar
// shows and the set-current-view dialog opens over the window.
constexpr int32_t kPlaceX = 40, kPlaceY = 160, kPlaceCx = 600, kPlaceCy = 320;
constexpr uint32_t kIconViewFlags = 4;

// The administrator's saved place of the main window, as a run before left it.
bool StorePlace(const char *password)
{
    SIMSESSION *s = LogOnSession("LIBSYS", "KQZADMIN", password);
    if (!s)
        return Fail("no session for the window's place");
    kqz::aucf::WindowPlacement p;
    p.x = kPlaceX;
    p.y = kPlaceY;
    p.cx = kPlaceCx;
    p.cy = kPlaceCy;
    p.windowFlags = kIconViewFlags;
    const auto bytes = kqz::aucf::Encode(p);
    const USHORT index = 31;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    bool ok = Qx3InitAuCnf(s, "KQZADMIN", 0, 0, 0, "LIBSYS") == 0 &&
              AuCnfPutVal(s, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &index, nullptr, bytes.data(),
                          static_cast<LONG>(bytes.size()), &rc) == 0;
    ok = Qx3TermAuCnf("KQZADMIN") == 0 && ok;
    LogOffSession(s);
    return ok || Fail("the window's place was not stored");
}

// The main window's shots, from the program's own process.
bool MainWindowShots(const char *password)
{
    ClientProgram client(KQZOIMG_PROGRAM, {}, std::string(std::getenv("KQZROOT")) + "/LOG/KQZOIMG.shot.err");
    HWND dlg = 0, frame = 0;
    if (WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
        return Fail("no logon dialog");
    TypeInField(dlg, kUserField, "KQZADMIN");
    TypeInField(dlg, kPasswordField, password, "{Enter}");
    if (WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, kWaitMs, &frame) != NO_ERROR)
        return Fail("no main window");
    Shoot(frame, "client-main-icons.png");
    WinDrvChooseMenu(frame, kDetailsView);
    if (WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitleDetails, WDRV_VISIBLE_ONLY, kWaitMs, &frame) !=
        NO_ERROR)
        return Fail("no details view");
    Shoot(frame, "client-main-details.png");
    WinDrvChooseMenu(frame, kCurrentView);
    HWND view = 0;
    if (WinDrvFindWindow(0, nullptr, kCurrentViewDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &view) != NO_ERROR)
        return Fail("no set-current-view dialog");
    Pick(Control(view, kClassList), kqz::sample::kInvoiceClass);
    Pick(Control(view, kViewList), kqz::sample::kInvoiceSummaryView);
    Shoot(view, "client-current-view.png");
    WinDrvClick(Control(view, kCancelView), WDRV_CENTRE, WDRV_CENTRE, 0);
    Gone(kCurrentViewDialog, kWaitMs);
    WinDrvChooseMenu(frame, SC_CLOSE);
    return client.Ended(kWaitMs) == 0 || Fail("the program did not end in order");
}

// The id a call answered in ulParam1, freed.
std::string TakeId(SIMSESSION *s, RCSTRUCT &rc)
{
    std::string id = rc.ulParam1 ? reinterpret_cast<const char *>(rc.ulParam1) : "";
    RCSTRUCT f{};
    f.ulStruct = RCSTRUCT_STRUCT;
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return id;
}

// A folder of the sample's case files, the item a basket takes.
std::string NewCase(SIMSESSION *s, const char *name)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    RCSTRUCT f = rc;
    if (ZarUdiListClasses(s, 0, nullptr, &rc) != 0)
        return {};
    USHORT cls = 0;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        if (std::string(n.szName, strnlen(n.szName, sizeof n.szName)).rfind(kqz::sample::kCaseClass, 0) == 0)
            cls = n.usID;
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (!cls || ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, cls, nullptr, &rc) != 0 || !rc.ulParam1)
        return {};
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    ATTRLISTSTRUCT attr{};
    attr.ulStruct = ATTRLISTSTRUCT_STRUCT;
    attr.usAttrId = info->pClassAttrStruct[0].usAttrId;
    attr.pszAttributeValue = const_cast<char *>(name);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (ZarUdiCreateItem(s, FM_ITEMTYPE_FOLDER, cls, 1, &attr, 0, nullptr, &rc) != 0)
        return {};
    return TakeId(s, rc);
}

// The built-in overload dialog over a basket that is full.
bool OverloadShot(const char *password)
{
    SIMSESSION *s = LogOnSession("LIBSYS", "KQZADMIN", password);
    if (!s)
        return Fail("no session for the work basket");
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", kFullBasket);
    std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", kqz::sample::kAccessList);
    wb.usWBLoadLimit = kTakesOne;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG made = Qx3CreateWorkBasket(s, &wb, nullptr, &rc);
    std::string basket = made == 0 ? TakeId(s, rc) : std::string();
    std::string first = NewCase(s, "Quay wall survey"), second = NewCase(s, "Breakwater repairs");
    // A session knows the work baskets that were there when it logged on.
    LogOffSession(s);
    s = LogOnSession("LIBSYS", "KQZADMIN", password);
    if (!s)
        return Fail("no second session for the work basket");
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG added = basket.empty() || first.empty() || second.empty()
                           ? -1
                           : Qx3AddWorkBasketItem(s, basket.data(), first.data(), 1, 0, nullptr, &rc);
    if (added != 0) {
        std::fprintf(stderr, "kqzclientshot: basket %ld \"%s\", cases \"%s\" \"%s\", add %ld (%lu)\n",
                     static_cast<long>(made), basket.c_str(), first.c_str(), second.c_str(), static_cast<long>(added),
                     static_cast<unsigned long>(rc.ulExtRC));
        LogOffSession(s);
        return Fail("the full work basket was not made");
    }
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    std::thread asker([&] {
        HAB hab2 = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(hab2, 0);
        OVERLOADEXITDATA data{};
        data.hSession = s;
        std::snprintf(data.szText, sizeof data.szText, "%s", "Scanned cases");
        char chosen[UX_WB_ID_SIZE] = {};
        PlixOverloadUserExit(0, 0, 3, 1, second.c_str(), data, basket.c_str(), chosen);
        WinDestroyMsgQueue(q);
    });
    HWND dlg = 0;
    if (WinDrvFindWindow(0, nullptr, kOverloadDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) == NO_ERROR) {
        Shoot(dlg, "client-overload.png");
        // Not added: the item stays out of the full basket.
        WinDrvClick(Control(dlg, kDoNotAdd), WDRV_CENTRE, WDRV_CENTRE, 0);
        WinDrvClick(Control(dlg, kOverloadOk), WDRV_CENTRE, WDRV_CENTRE, 0);
    } else {
        Fail("no overload dialog");
    }
    asker.join();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    LogOffSession(s);
    return g_ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc != 2 || !std::getenv("KQZROOT") || !password || !*password) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR, with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    unsetenv("KQZBOXANSWERS"); // the windows wait for the shots
    // The logo of a test profile goes by itself after half a second.
    {
        const std::string profile = std::string(std::getenv("KQZROOT")) + "/ZYR.INI";
        if (FILE *f = std::fopen(profile.c_str(), "w")) {
            std::fputs("[VO_VavirazEvavo]\nLogoDisplayTime=500\n", f);
            std::fclose(f);
        }
        chmod(profile.c_str(), 0600);
    }
    StorePlace(password);
    MainWindowShots(password);
    OverloadShot(password);
    return g_ok ? 0 : 1;
}
