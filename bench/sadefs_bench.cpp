/*
 * The administration program's index-classes window on a library of many
 * classes, on a copy of the sample library (SQLite; load it once with
 * `ctest -R SampleLibrary`):
 *
 *  (1) Open: the program KQZOSA runs offscreen, logged on as the
 *      administrator with library definitions open; from the command that
 *      opens the index classes in the tree view to the window showing its
 *      last child record (every class with its three views and two
 *      indexes, and the template), as the test driver reads the window's
 *      lines; against the bare list and information calls the task thread
 *      makes for them, in the same run, through a session of the program's
 *      kind (a light session, which keeps no copy of the definitions: a
 *      session that does answers them from its memory, which no window of
 *      the program could match). Median of kRuns opens, each after the
 *      window was closed. Goal: within 2x.
 *  (2) Notebook: a class of 100 attributes opened in its notebook until
 *      its pages are filled (its name shown and the notebook taking input
 *      again), against the bare reads its fill makes, through the light
 *      session as well. Goal: within 2x.
 *
 *   kqz_bench_sadefs [CLASSES]   (1 000 when not given)
 */
#include "benchapi.h"
#include "benchsa.h"
#include "clientrun.h"
#include "syskit.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using namespace kqz::walk;
using namespace kqz::bench::sa;

constexpr int kRuns = 5;
constexpr double kGoal = 2.0;
constexpr int kWaitMs = 600000, kFillWaitMs = 30000;
constexpr int kViews = 3, kIndexes = 2, kWideAttrs = 100;
constexpr ULONG kLibraryDefsLine = 1, kCmdOpenTree = 115, kCmdIconView = 121;
constexpr ULONG kBookDlg = 150, kBookCancel = 156, kClassName = 7103;
constexpr ULONG kAllClasses = 1, kLightSession = 1;
int classes = 1000;

void Free(SIMSESSION *s, RCSTRUCT &rc)
{
    RCSTRUCT f{};
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
}

USHORT NewAttr(SIMSESSION *s, const std::string &name)
{
    ATTRINFOSTRUCT a{};
    a.ulStruct = ATTRINFOSTRUCT_STRUCT;
    a.usAttrType = FM_ATTR_VARCHAR;
    a.lMin = 1;
    a.lMax = 20;
    a.fTypeFlags = 16;
    std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", name.c_str());
    std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", "ENU");
    RCSTRUCT rc{};
    return Qx3CreateAttr(s, &a, nullptr, &rc) == 0 ? static_cast<USHORT>(rc.ulParam1) : 0;
}

USHORT NewClass(SIMSESSION *s, const std::string &name, const std::vector<USHORT> &attrs, USHORT of = 0)
{
    std::vector<CLASSATTRSTRUCT> list;
    for (USHORT a : attrs)
        list.push_back({CLASSATTRSTRUCT_STRUCT, FALSE, of ? 2u : 0u, a});
    CLASSINFOSTRUCT ci{};
    ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
    ci.pClassAttrStruct = list.data();
    ci.usNbrAttrIds = static_cast<USHORT>(list.size());
    std::snprintf(ci.szClassName, sizeof ci.szClassName, "%s", name.c_str());
    std::snprintf(ci.achLanguageCode, sizeof ci.achLanguageCode, "%s", "ENU");
    RCSTRUCT rc{};
    if (Qx3CreateClass(s, &ci, of, FM_ACL_KEEP, nullptr, &rc) != 0) {
        std::printf("    Qx3CreateClass %s: %lu/%lu\n", name.c_str(), static_cast<unsigned long>(rc.ulRC),
                    static_cast<unsigned long>(rc.ulExtRC));
        return 0;
    }
    return static_cast<USHORT>(rc.ulParam1);
}

// The class's items in the library's two definition classes, keyed by its id,
// as the program writes them when it creates a class.
bool DefinitionItems(SIMSESSION *s, USHORT cls)
{
    RCSTRUCT rc{};
    if (ZarUdiListClasses(s, kAllClasses, nullptr, &rc) != 0)
        return false;
    std::vector<USHORT> defs;
    const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; n && i < rc.ulParam2; ++i) {
        const std::string name = Trimmed(n[i].szName, sizeof n[i].szName);
        if (name == "KQZ$INDX" || name == "KQZ$VIEW")
            defs.push_back(n[i].usID);
    }
    Free(s, rc);
    const std::string key = std::to_string(cls);
    for (const USHORT def : defs) {
        RCSTRUCT irc{};
        if (ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, def, nullptr, &irc) != 0)
            return false;
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(irc.ulParam1);
        ATTRLISTSTRUCT v{};
        v.ulStruct = ATTRLISTSTRUCT_STRUCT;
        v.pszAttributeValue = const_cast<char *>(key.c_str());
        v.usAttrId = info && info->usNbrAttrIds ? info->pClassAttrStruct[0].usAttrId : 0;
        Free(s, irc);
        RCSTRUCT crc{};
        if (ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, def, 1, &v, 2, nullptr, &crc) != 0)
            return false;
        Free(s, crc);
    }
    return defs.size() == 2;
}

bool NewIndex(SIMSESSION *s, USHORT cls, const std::string &name, USHORT attr)
{
    CLASSINDEXATTRSTRUCT a{CLASSINDEXATTRSTRUCT_STRUCT, attr, FM_SORT_ASCENDING};
    CLASSINDEXSTRUCT x{};
    x.ulStruct = CLASSINDEXSTRUCT_STRUCT;
    x.fIndexFlags = FM_INDEX_NONUNIQUE;
    x.pClassIndexAttr = &a;
    x.usNbrAttrIds = 1;
    std::snprintf(x.szIndexName, sizeof x.szIndexName, "%s", name.c_str());
    RCSTRUCT rc{};
    return Qx3AddIndex(s, cls, &x, nullptr, &rc) == 0;
}

// Classes BC0001 ... over two attributes of their own, each with its views and indexes.
bool AddClasses(SIMSESSION *s, int count, std::vector<USHORT> *ids)
{
    const USHORT a1 = NewAttr(s, "BENCH A1"), a2 = NewAttr(s, "BENCH A2");
    if (!a1 || !a2)
        return false;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "BC%04d", i);
        const USHORT cls = NewClass(s, name, {a1, a2});
        if (!cls)
            return false;
        for (int v = 0; v < kViews; ++v)
            if (!NewClass(s, std::string(name) + " V" + std::to_string(v), {a1}, cls))
                return false;
        for (int x = 0; x < kIndexes; ++x)
            if (!NewIndex(s, cls, "BX" + std::to_string(i) + "X" + std::to_string(x), x ? a2 : a1))
                return false;
        ids->push_back(cls);
    }
    return true;
}

// What the task thread asks the library for a first list of the classes.
double BareClassCalls(SIMSESSION *s)
{
    const auto t = Clock::now();
    RCSTRUCT rc{};
    if (ZarUdiListClasses(s, kAllClasses, nullptr, &rc) != 0)
        return -1;
    const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; n && i < rc.ulParam2; ++i) {
        const std::string name = Trimmed(n[i].szName, sizeof n[i].szName);
        RCSTRUCT one{};
        if (name.rfind("KQZ$", 0) == 0 || name.rfind("*KQZ$", 0) == 0) {
            if (name == "KQZ$INDX" || name == "KQZ$VIEW")
                ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, n[i].usID, nullptr, &one);
            Free(s, one);
            continue;
        }
        ZarUdiListClassViews(s, n[i].usID, nullptr, &one);
        Free(s, one);
        one = RCSTRUCT{};
        ZarUdiGetClassIndexes(s, n[i].usID, nullptr, &one);
        Free(s, one);
    }
    Free(s, rc);
    return Ms(t);
}

// What the notebook's fill reads of a class.
double BareNotebookCalls(SIMSESSION *s, USHORT cls)
{
    const auto t = Clock::now();
    const auto call = [&](auto &&f) {
        RCSTRUCT rc{};
        f(&rc);
        Free(s, rc);
    };
    call([&](RCSTRUCT *rc) { Qx3ListAccessLists(s, nullptr, nullptr, rc); });
    call([&](RCSTRUCT *rc) { Qx3ListWorkFlows(s, nullptr, rc); });
    call([&](RCSTRUCT *rc) { ZarUdiListClasses(s, kAllClasses, nullptr, rc); });
    call([&](RCSTRUCT *rc) { Qx3ListNatLang(s, nullptr, rc); });
    call([&](RCSTRUCT *rc) { Qx3ListClassNames(s, cls, nullptr, rc); });
    call([&](RCSTRUCT *rc) { ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, cls, nullptr, rc); });
    call([&](RCSTRUCT *rc) { ZarUdiGetClassInfo(s, FM_CLASSTYPE_VIEW, cls, nullptr, rc); });
    RCSTRUCT attrs{};
    Qx3ListAttrs(s, nullptr, &attrs);
    const auto *n = reinterpret_cast<const NAMESTRUCT *>(attrs.ulParam1);
    for (uintptr_t i = 0; n && i < attrs.ulParam2; ++i)
        call([&](RCSTRUCT *rc) { Qx3XrefAttr(s, n[i].usID, nullptr, rc); });
    Free(s, attrs);
    RCSTRUCT servers{};
    Qx3ListObjServ(s, nullptr, &servers);
    const auto *o = reinterpret_cast<const OBJSERVINFOSTRUCT *>(servers.ulParam1);
    for (uintptr_t i = 0; o && i < servers.ulParam2; ++i) {
        char name[FM_OSNAME_SIZE];
        std::snprintf(name, sizeof name, "%s", Trimmed(o[i].szObjServName, sizeof o[i].szObjServName).c_str());
        call([&](RCSTRUCT *rc) { Qx3ListObjServColl(s, name, nullptr, rc); });
    }
    Free(s, servers);
    return Ms(t);
}

// A window refuses to close while its list is still being taken in (the
// last line may show before the reply is done with): asked again until it goes.
void CloseWindow(HWND h)
{
    for (int waited = 0; waited < kWaitMs && Query(h).hwnd; waited += 200) {
        WinDrvChooseMenu(h, SC_CLOSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int Run(const syskit::System &system)
{
    SIMSESSION *s = LogOnSession(syskit::kLibrary, syskit::kAdmin, system.adminPassword());
    if (!s) {
        std::printf("    the administrator's session was refused\n%s", system.Logs().c_str());
        return 1;
    }
    const auto made = Clock::now();
    std::vector<USHORT> ids;
    if (!AddClasses(s, classes, &ids))
        return 1;
    std::vector<USHORT> wide;
    for (int i = 0; i < kWideAttrs; ++i)
        if (const USHORT a = NewAttr(s, "BENCH W" + std::to_string(i)))
            wide.push_back(a);
    const USHORT wideClass = NewClass(s, "AAWIDE", wide);
    std::printf("    %d classes and a class of %zu attributes added in %.0f ms\n", classes, wide.size(), Ms(made));
    if (!wideClass || !DefinitionItems(s, wideClass))
        return 1;
    RCSTRUCT rc{};
    ZarUdiListClasses(s, kAllClasses, nullptr, &rc);
    size_t shown = 1; // the template
    const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; n && i < rc.ulParam2; ++i) {
        const std::string name = Trimmed(n[i].szName, sizeof n[i].szName);
        shown += name.rfind("KQZ$", 0) != 0 && name.rfind("*KQZ$", 0) != 0;
    }
    Free(s, rc);
    const size_t expected = shown + static_cast<size_t>(classes) * (kViews + kIndexes);

    SIMSESSION *light =
        LogOnSession(syskit::kLibrary, syskit::kAdmin, system.adminPassword(), nullptr, nullptr, kLightSession);
    if (!light) {
        std::printf("    the light session was refused\n%s", system.Logs().c_str());
        return 1;
    }
    std::vector<double> bare, open, bareBook, book;
    for (int run = 0; run < kRuns; ++run) {
        bare.push_back(BareClassCalls(light));
        bareBook.push_back(BareNotebookCalls(light, wideClass));
    }
    LogOffSession(light);

    Admin admin;
    if (!StartAdmin(KQZOSA_PROGRAM, system, kWaitMs, &admin) ||
        WinDrvClick(admin.cnr, 0, kLibraryDefsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return 1;
    const HWND frame = admin.frame;
    const std::string &err = admin.err;
    const HWND defs = Find(WDRV_ANY_ID, "Library Definitions - Icon View", kWaitMs);
    HWND records = 0;
    if (!defs || WinDrvControl(defs, kFolderCnr, &records) != NO_ERROR || LinesOnceFilled(records, kWaitMs).empty())
        return 1;
    const std::vector<std::string> folders = Lines(records);
    const LONG classesLine =
        static_cast<LONG>(std::find(folders.begin(), folders.end(), "Index Classes") - folders.begin());
    HWND window = 0, cnr = 0;
    for (int run = 0; run < kRuns; ++run) {
        if (WinDrvClick(records, 0, classesLine, WDRV_CLICK_LINE) != NO_ERROR)
            return 1;
        const auto t = Clock::now();
        if (WinDrvChooseMenu(defs, kCmdOpenTree) != NO_ERROR)
            return 1;
        window = Find(WDRV_ANY_ID, "Index Classes - Tree View", kWaitMs);
        if (!window || WinDrvControl(window, kFolderCnr, &cnr) != NO_ERROR ||
            !WaitLines(cnr, expected, kWaitMs, true)) {
            std::printf("    the window did not show %zu records (%zu)\n", expected, cnr ? Lines(cnr).size() : 0);
            return 1;
        }
        open.push_back(Ms(t));
        if (run + 1 < kRuns)
            CloseWindow(window);
    }
    const double b = Median(bare), o = Median(open);
    std::printf("    (1) open to the last child record: %.1f ms; bare list calls %.1f ms; %.2fx (goal <= %.1fx) %s\n",
                o, b, o / b, kGoal, o <= kGoal * b ? "met" : "NOT MET");

    // The notebook is opened from the icon view, where each line is a class.
    if (WinDrvChooseMenu(window, kCmdIconView) != NO_ERROR) {
        std::printf("    the icon view could not be chosen\n");
        return 1;
    }
    // The icon view lays its records out anew: its lines are read once they are all there.
    std::vector<std::string> lines;
    auto wideAt = lines.end();
    for (const auto since = Clock::now(); Ms(since) < kWaitMs && wideAt == lines.end();) {
        lines = Lines(cnr);
        wideAt = std::find(lines.begin(), lines.end(), "AAWIDE");
        if (wideAt == lines.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (wideAt == lines.end()) {
        std::printf("    the icon view does not show AAWIDE (%zu lines)\n", lines.size());
        return 1;
    }
    const LONG wideLine = static_cast<LONG>(wideAt - lines.begin());
    for (int run = 0; run < kRuns; ++run) {
        const auto t = Clock::now();
        if (WinDrvClick(cnr, 0, wideLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR) {
            std::printf("    AAWIDE could not be opened\n");
            return 1;
        }
        const HWND nb = Find(kBookDlg, nullptr, kWaitMs);
        HWND name = 0;
        if (!nb || WinDrvControl(nb, kClassName, &name) != NO_ERROR)
            return 1;
        bool filled = false;
        for (int waited = 0; !filled && waited < kFillWaitMs; waited += 2) {
            const WDRVINFO i = Query(name);
            filled = i.fEnabled && std::string(i.szText) == "AAWIDE";
            if (!filled)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!filled) {
            std::printf("    the notebook did not fill (its name field shows '%s')\n%s", Query(name).szText,
                        ReadFile(err).c_str());
            return 1;
        }
        book.push_back(Ms(t));
        // Cancel waits while the notebook's last answers are outstanding, and
        // a class whose module the library server is still building opens
        // read-only after a box that tells so: the box is answered and
        // Cancel pressed again until the notebook goes.
        int waited = 0;
        for (; waited < kFillWaitMs && Query(nb).hwnd; waited += 200) {
            WDRVBOX boxes[8];
            ULONG count = 0;
            if (WinDrvQueryBoxes(boxes, 8, &count) == NO_ERROR)
                for (ULONG i = 0; i < count; ++i)
                    if (boxes[i].fOpen && boxes[i].hwnd)
                        WinDrvAnswerBox(boxes[i].hwnd, DID_OK);
            HWND cancel = 0;
            if (WinDrvControl(nb, kBookCancel, &cancel) == NO_ERROR)
                WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (waited >= kFillWaitMs) {
            std::printf("    the notebook did not close after run %d\n", run);
            return 1;
        }
    }
    const double bb = Median(bareBook), ob = Median(book);
    std::printf("    (2) notebook of %zu attributes filled: %.1f ms; bare reads %.1f ms; %.2fx (goal <= %.1fx) %s\n",
                wide.size(), ob, bb, ob / bb, kGoal, ob <= kGoal * bb ? "met" : "NOT MET");
    WinDrvChooseMenu(frame, SC_CLOSE);
    admin.program->Ended(kWaitMs);
    LogOffSession(s);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, "kqz_bench_sadefs", "CLASSES", 1, &classes, "the index-classes window", {}, Run);
}
