// kqzfoldershot: the folder manager's select-folder dialog and the viewer
// ring's manager on the sample library as PNG files, for scripts/screenshot,
// which runs it on a virtual display under the kit's system with the sample
// loaded.
//
//   kqzfoldershot OUTPUT_DIR
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, logs on in this process and, beside a library
// object window of its own holding two of the customer's invoices, chooses
// add to folder: the embedded query form searches the project folders
// "Project*" and the select-folder dialog lists them
// (client-select-folder.png), which is then cancelled. Then three of the
// customer's documents join the viewer ring and its manager lists them with
// their names, classes and states (client-ring-manager.png). A second thread
// drives the windows as a person would while this one serves them. Exit code
// 0 when both pictures were written.
#include "clientrun.h"
#include "sample.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzmdv.h"
#include "kqzofl.h"
#include "kqzofrmg.h"
#include "kqzolw.h"
#include "kqzosrqf.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;
constexpr ULONG kSelectFolderDialog = 3500, kSelectFolderCancel = 3521, kRingManager = 23002;
constexpr ULONG kSearchButton = FM_ID_BUTTON0 + QFM_BUTTON_SEARCH;
constexpr ULONG kProjectField = 1;
constexpr ULONG kEmbeddedFormCaption = 11102;
constexpr USHORT kAllViews = 0xFFFF;

std::vector<std::string> g_items; // what the test's window holds
std::atomic<bool> g_done{false};

MRESULT HolderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_DM_QUERYUIDS) {
        auto *l = static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1));
        const auto n = static_cast<USHORT>(g_items.size());
        l->usCount = n;
        l->ulSet = 1;
        l->pUids = static_cast<UID *>(DA_ALLOC(n * sizeof(UID)));
        l->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(n * LOW_PRIVSTRING_SIZE));
        l->pusTypes = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
        for (USHORT i = 0; i < n; ++i) {
            std::memcpy(l->pUids[i], g_items[i].c_str(), g_items[i].size());
            std::memset(l->pPrivStrings[i], '1', LOW_PRIVSTRING_SIZE - 1);
            l->pusTypes[i] = LOW_OBJ_DOCUMENT;
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    if (msg == WM_DM_QUERYSERPRIVS) {
        auto *levels = static_cast<USHORT *>(PVOIDFROMMP(mp1));
        if (levels)
            levels[0] = 4;
        return MRFROMLONG(1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool Fail(const std::string &what)
{
    std::fprintf(stderr, "kqzfoldershot: %s\n", what.c_str());
    // What was shown instead, for the log.
    WDRVBOX boxes[8];
    ULONG n = 0;
    if (WinDrvQueryBoxes(boxes, 8, &n) == NO_ERROR)
        for (ULONG i = 0; i < n; ++i) {
            std::fprintf(stderr, "kqzfoldershot: box %lu: %s\n", static_cast<unsigned long>(boxes[i].ulMessage),
                         boxes[i].szText);
            if (boxes[i].fOpen)
                WinDrvAnswerBox(boxes[i].hwnd, DID_CANCEL);
        }
    return false;
}

// The id of the class of that name (0 none) and its first view.
USHORT ClassId(SIMSESSION *s, const char *name)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (ZarUdiListClasses(s, 0, nullptr, &rc) != 0)
        return 0;
    USHORT id = 0;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        if (std::string(n.szName, strnlen(n.szName, sizeof n.szName)).rfind(name, 0) == 0)
            id = n.usID;
    }
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return id;
}

// The items of a class (its own view), at most max.
std::vector<std::string> ItemsOf(SIMSESSION *s, USHORT cls, size_t max)
{
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    char criteria[] = "A-1 <> NULL";
    c.pszSearchString = criteria;
    c.usViewID = cls;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    std::vector<std::string> out;
    if (ZarUdiSearch(s, nullptr, nullptr, 1, 1, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr, &rc) != 0)
        return out;
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; snaps && i < rc.ulParam2 && out.size() < max; ++i)
        out.emplace_back(snaps[i].szItemID, strnlen(snaps[i].szItemID, FM_ITEMID_SIZE - 1));
    RCSTRUCT f{};
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return out;
}

void Serve(HAB hab, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QMSG q{};
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            DosSleep(5);
    }
}

bool Grab(HWND h, const std::string &path)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const bool ok = WinDrvGrab(h, path.c_str()) == NO_ERROR;
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    return ok;
}

// The person at the select-folder dialog: the project class picked in the
// embedded form, "Project*" typed and searched, the dialog grabbed and cancelled.
bool SelectFolderShot(const std::string &out)
{
    HWND form = 0, classField = 0, dlg = 0;
    const std::string title = ResourceText(kEmbeddedFormCaption);
    if (title.empty() || WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title.c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                                          kWaitMs, &form) != NO_ERROR)
        return Fail("no embedded query form");
    if (WinDrvControl(form, FM_ID_FIELD0, &classField) != NO_ERROR || LinesOnceFilled(classField, kWaitMs).empty())
        return Fail("the form offers no class");
    if (WinDrvType(classField, (std::string("{Home}{Shift+End}{Delete}") + sample::kProjectClass + "{Tab}").c_str()) !=
        NO_ERROR)
        return Fail("the project class could not be picked");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!TypeKept(form, FM_ID_FIELD0 + kProjectField, "Project*", kWaitMs))
        return Fail("the pattern could not be typed");
    if (WinDrvClick(Control(form, kSearchButton), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
        return Fail("Search could not be pressed");
    if (WinDrvFindWindow(0, nullptr, kSelectFolderDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
        return Fail("no select-folder dialog");
    const bool ok = Grab(dlg, out + "/client-select-folder.png");
    WinDrvClick(Control(dlg, kSelectFolderCancel), WDRV_CENTRE, WDRV_CENTRE, 0);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc != 2 || !root || !password || !*password) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR, with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    unsetenv("KQZBOXANSWERS"); // the windows wait for the shots
    SIMSESSION *s = LogOnSession("LIBSYS", "KQZADMIN", password);
    if (!s)
        return Fail("no session"), 1;
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (Qx3InitAuCnf(s, "KQZADMIN", 0, hab, 0, "LIBSYS") != 0)
        return Fail("the settings did not load"), 1;
    const USHORT invoices = ClassId(s, sample::kCustomerInvoiceClass);
    const USHORT notes = ClassId(s, sample::kCustomerNoteClass);
    const USHORT letters = ClassId(s, sample::kCustomerLetterClass);
    g_items = ItemsOf(s, invoices, 2);
    if (g_items.size() != 2)
        return Fail("the customer's invoices were not found"), 1;
    // Every view of the library is searched for folders.
    USHORT all = kAllViews;
    RCSTRUCT crc{};
    AuCnfPutVal(s, 3000, 3021, &invoices, nullptr, &all, sizeof all, &crc);

    WinRegisterClass(hab, "ShotHolder", HolderProc, 0, 0);
    const HWND holder = WinCreateWindow(HWND_OBJECT, "ShotHolder", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    const HWND fm = FolderMgrInit(s, holder, nullptr, "KQZADMIN");
    if (!fm)
        return Fail("no folder manager"), 1;
    bool ok = true;
    std::thread person([&] {
        ok = SelectFolderShot(out) && ok;
        g_done = true;
    });
    WinPostMsg(fm, WM_FLD_ADDTO, MPVOID, MPVOID);
    while (!g_done)
        Serve(hab, 50);
    person.join();
    Serve(hab, 300);

    // Three of the customer's documents, one of each class, in the ring.
    std::vector<std::string> ring;
    for (USHORT cls : {invoices, letters, notes})
        for (const std::string &id : ItemsOf(s, cls, 1))
            ring.push_back(id);
    MDVSetAddtoRingCondition(1);
    DMUIDLIST l{};
    l.usCount = static_cast<USHORT>(ring.size());
    l.pUids = static_cast<UID *>(DA_ALLOC(ring.size() * sizeof(UID)));
    l.pusTypes = static_cast<USHORT *>(DA_ALLOC(ring.size() * sizeof(USHORT)));
    for (size_t i = 0; i < ring.size(); ++i) {
        std::memcpy(l.pUids[i], ring[i].c_str(), ring[i].size());
        l.pusTypes[i] = LOW_OBJ_DOCUMENT;
    }
    MDVAddItems(l, s);
    std::vector<HWND> frames;
    for (size_t i = 0; i < ring.size(); ++i) {
        ULONG fl = FCF_TITLEBAR;
        HWND client = 0;
        frames.push_back(WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "ShotHolder", "member", 0, 0, 0, &client));
        MDVSetVisability(client);
        MDVRINGITEM r{};
        std::memcpy(r.achItemID, ring[i].c_str(), ring[i].size());
        r.hwnd = client;
        r.usStatus = MDV_STATUS_OK;
        r.usKind = LOW_OBJ_DOCUMENT;
        // The last one is still loading when the picture is taken.
        if (i + 1 < ring.size()) {
            MDVUpdateItem(r);
            MDVDecrementCnt();
        }
    }
    Serve(hab, 1500);
    HWND manager = 0;
    std::thread shooter([&] {
        if (WinDrvFindWindow(0, nullptr, kRingManager, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &manager) == NO_ERROR)
            ok = Grab(manager, out + "/client-ring-manager.png") && ok;
        else
            ok = Fail("the ring manager did not show");
        g_done = false;
    });
    while (g_done)
        Serve(hab, 50);
    shooter.join();
    MDVDecrementCnt();
    Qx3TermAuCnf("KQZADMIN");
    for (HWND f : frames)
        WinDestroyWindow(f);
    WinDestroyWindow(fm);
    WinDestroyWindow(holder);
    LogOffSession(s);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return ok ? 0 : 1;
}
