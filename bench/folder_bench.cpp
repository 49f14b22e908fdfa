/*
 * The contents pane of a folder, on the test kit's system (the isolator, the
 * library server and the configuration server) on SQLite, with the
 * library's row limit raised and KQZDISPLAYCOUNT at 10 000: a folder of
 * ITEMS documents of two index classes, the kit's and a second one that
 * shares its title, taking turns.
 *
 *  (1) Open: from WM_DM_OPENOBJECT sent to the pane (made as a library
 *      object window makes it, on a window thread, offscreen) to both lists
 *      filled and the first item line drawn, the item cache cold (the close
 *      before each open releases the object, which forgets its items);
 *      against the same table of contents read through the public interface
 *      alone in the same run: ZarUdiGetTOC with the same filters,
 *      ZarUdiGetTOCData of every entry in requests of 50, Qx3CloseTOC.
 *      Median of kRuns runs each, the sides taking turns. Goal: within 1.5x.
 *  (2) Refresh: one document added to the folder, then the pane's refresh
 *      command, to its lists filled again; the table of contents must not be
 *      read again (the pane applies the library's updates).
 *
 *   kqz_bench_folder [ITEMS]   (10 000 when not given)
 */
#include "benchapi.h"
#include "benchfolder.h"
#include "syskit.h"
#include "tcpane.h"
#include "windowthread.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzfmdefs.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using kqz::bench::ApiSession;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr double kOpenGoal = 1.5;
using kqz::bench::kTocChunk;
constexpr USHORT kLogonNumber = 25072;
constexpr const char *kProgram = "KQZOIMG";
constexpr USHORT kCmdRefresh = 15054;
constexpr const char *kSecondClass = "Bench letters";
constexpr const char *kLanguage = "ENU";
// A class's module state while the library builds it, and once it is built.
constexpr ULONG kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;
constexpr int kModulePolls = 1500; // of 200 ms
int items = 10000;

double Ms(Clock::time_point since)
{
    return kqz::bench::MsSince(since);
}
using kqz::bench::Median;

std::atomic<int> openResults{0};

MRESULT LowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == WM_DM_OPENRESULT) {
        DA_FREE(PVOIDFROMMP(mp1));
        ++openResults;
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string NewItem(ApiSession &api, USHORT type, const syskit::IndexClass &cls, const std::string &title,
                    USHORT classId = 0)
{
    ATTRLISTSTRUCT value{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title.c_str()), 0,
                         static_cast<USHORT>(cls.attrs[syskit::kTitle]), 0};
    RCSTRUCT rc{};
    const USHORT in = classId ? classId : static_cast<USHORT>(cls.id);
    if (const LONG r = ZarUdiCreateItem(api.handle(), type, in, 1, &value, 0, nullptr, &rc); r != 0 || !rc.ulParam1) {
        std::printf("    ZarUdiCreateItem in class %u: %ld\n", in, static_cast<long>(r));
        return {};
    }
    std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    api.Free(rc.ulParam1);
    return id;
}

// The second class: the kit's title alone, its module built. 0 when it could not be made.
USHORT SecondClass(ApiSession &api, const syskit::IndexClass &cls)
{
    CLASSATTRSTRUCT title{};
    title.ulStruct = CLASSATTRSTRUCT_STRUCT;
    title.fAttrRequiredField = 1;
    title.usAttrId = static_cast<USHORT>(cls.attrs[syskit::kTitle]);
    CLASSINFOSTRUCT c{};
    c.ulStruct = CLASSINFOSTRUCT_STRUCT;
    std::snprintf(c.szClassName, sizeof c.szClassName, "%s", kSecondClass);
    std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", kLanguage);
    c.usNbrAttrIds = 1;
    c.pClassAttrStruct = &title;
    RCSTRUCT rc{};
    if (LONG r = Qx3CreateClass(api.handle(), &c, 0, FM_ACL_KEEP, nullptr, &rc); r != 0) {
        std::printf("    Qx3CreateClass %ld\n", static_cast<long>(r));
        return 0;
    }
    const auto id = static_cast<USHORT>(rc.ulParam1);
    // Items are made through a view of their class.
    CLASSATTRSTRUCT shown = title;
    shown.fAttrAccess = 4;
    CLASSINFOSTRUCT v = c;
    std::snprintf(v.szClassName, sizeof v.szClassName, "%s by title", kSecondClass);
    v.pClassAttrStruct = &shown;
    rc = RCSTRUCT{};
    if (LONG r = Qx3CreateClass(api.handle(), &v, id, FM_ACL_KEEP, nullptr, &rc); r != 0) {
        std::printf("    Qx3CreateClass (view) %ld\n", static_cast<long>(r));
        return 0;
    }
    for (int i = 0; i < kModulePolls; ++i) {
        RCSTRUCT s{};
        if (Qx3GetIndexClassStatus(api.handle(), id, nullptr, &s) != 0)
            return 0;
        const auto status = static_cast<ULONG>(s.ulParam1);
        if (status == kModuleBuilt)
            return id;
        if (status != kModuleRequested && status != kModuleBuilding) {
            std::printf("    the second class's module: %lu\n", static_cast<unsigned long>(status));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}

bool File(ApiSession &api, std::string &folder, std::string &item)
{
    RCSTRUCT rc{};
    return ZarUdiAddFolderItem(api.handle(), folder.data(), item.data(), nullptr, &rc) == 0;
}

// The table of contents and its items' data through the public interface.
bool DirectRead(ApiSession &api, std::string &folder)
{
    return kqz::bench::ReadFolderToc(api, folder.data()) == items;
}

void Run(const syskit::System &system)
{
    const syskit::IndexClass &cls = system.indexClass();
    // A session knows the classes there were at its logon: the second class
    // is made by a session of its own before the bench's logs on.
    USHORT second = 0;
    {
        ApiSession maker(kProgram);
        if (maker.Logon(system.adminPassword().c_str()) == 0)
            second = SecondClass(maker, cls);
    }
    if (!second) {
        std::printf("    the second class could not be made\n%s", system.Logs().c_str());
        return;
    }
    ApiSession api(kProgram);
    if (!kqz::bench::ClientLogon(api, system, kLogonNumber, "    "))
        return;
    std::string folder = NewItem(api, FM_ITEMTYPE_FOLDER, cls, "Bench folder");
    if (folder.empty()) {
        std::printf("    the folder could not be made\n%s", system.Logs().c_str());
        return;
    }
    const auto made = Clock::now();
    std::string firstDoc;
    for (int i = 0; i < items; ++i) {
        std::string doc =
            NewItem(api, FM_ITEMTYPE_DOCUMENT, cls, "Document " + std::to_string(i), i % 2 ? second : USHORT{0});
        if (i == 0)
            firstDoc = doc;
        if (doc.empty() || !File(api, folder, doc)) {
            std::printf("    document %d could not be filed\n%s", i, system.Logs().c_str());
            return;
        }
    }
    std::printf("    %d documents of two classes filed in %.1f s\n", items, Ms(made) / 1e3);

    kqz::wtest::WindowThread win("TcBenchThread", LowProc);
    HWND low = 0, pane = 0;
    win.Run([&] {
        WinRegisterClass(win.Hab(), "TcBenchLow", LowProc, 0, 8);
        low = WinCreateWindow(HWND_DESKTOP, "TcBenchLow", "", WS_VISIBLE, 0, 0, 900, 600, 0, HWND_TOP, 0, nullptr,
                              nullptr);
        SWP swp{SWP_MOVE | SWP_SIZE | SWP_SHOW, 560, 860, 20, 20, HWND_TOP, 0};
        pane = kqz::tc::CreatePane(nullptr, api.handle(), low, swp, syskit::kAdmin);
    });
    kqz::tc::Pane *p = kqz::tc::GetOurData(pane);
    if (!p) {
        std::printf("    the pane could not be made\n");
        return;
    }
    DMOPENBLOCK block{};
    std::memcpy(block.uid, folder.data(), sizeof block.uid);
    block.usObjType = LOW_OBJ_FOLDER;
    // Filled and drawn: the open answered and a line of the item list painted.
    auto open = [&]() -> double {
        const int before = openResults.load();
        LONG drawn = 0;
        win.Run([&] { drawn = p->drawnLines; });
        const auto t = Clock::now();
        win.Run([&] { WinSendMsg(pane, WM_DM_OPENOBJECT, MPFROMP(&block), MPFROMLONG(DM_OPEN_UPDATE)); });
        for (;;) {
            bool done = false;
            win.Run([&] { done = openResults.load() > before && p->drawnLines > drawn; });
            if (done)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return Ms(t);
    };
    auto close = [&] {
        win.Run([&] {
            if (auto *r = WinSendMsg(pane, WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(1)))
                DA_FREE(r);
        });
    };
    // Once each before the runs: the first reading of the library's pages is paid by no side.
    open();
    close();
    DirectRead(api, folder);
    std::vector<double> pane_, direct;
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 2; ++k) {
            if ((k + run) % 2 == 0) {
                pane_.push_back(open());
                close();
            } else {
                const auto t = Clock::now();
                if (!DirectRead(api, folder)) {
                    std::printf("    the public interface's read failed\n%s", system.Logs().c_str());
                    return;
                }
                direct.push_back(Ms(t));
            }
        }
    }
    size_t shown = 0, classes = 0;
    std::printf("    (1) open, median of %d\n", kRuns);
    std::printf("        the pane: WM_DM_OPENOBJECT to both lists filled and drawn  %9.1f ms\n", Median(pane_));
    std::printf("        ZarUdiGetTOC, ZarUdiGetTOCData by %lu, Qx3CloseTOC        %9.1f ms\n",
                static_cast<unsigned long>(kTocChunk), Median(direct));
    std::printf("        the pane at %.2fx (goal within %.1fx: %s)\n", Median(pane_) / Median(direct), kOpenGoal,
                kqz::bench::Met(Median(pane_) <= kOpenGoal * Median(direct)));

    // The library reads at most 10 000 entries of a table of contents: one
    // document leaves the folder first, so that the one added shows.
    if (RCSTRUCT rc{}; ZarUdiRemoveFolderItem(api.handle(), folder.data(), firstDoc.data(), nullptr, &rc) != 0) {
        std::printf("    a document could not be taken out of the folder\n");
        return;
    }
    open();
    win.Run([&] {
        shown = p->m.items.size();
        classes = p->m.classes.size();
    });
    std::printf("    the pane lists %zu items in %zu classes\n", shown, classes);
    std::string added = NewItem(api, FM_ITEMTYPE_DOCUMENT, cls, "Added");
    if (added.empty() || !File(api, folder, added)) {
        std::printf("    the added document could not be filed\n");
        return;
    }
    void *toc = nullptr;
    win.Run([&] { toc = p->m.toc; });
    const auto t = Clock::now();
    win.Run([&] { WinSendMsg(pane, WM_COMMAND, MPFROMSHORT(kCmdRefresh), MPVOID); });
    const double refresh = Ms(t);
    size_t after = 0;
    void *tocAfter = nullptr;
    win.Run([&] {
        after = p->m.items.size();
        tocAfter = p->m.toc;
    });
    std::printf("    (2) refresh after one document was added: %.1f ms, %zu items then %zu, the table of contents %s\n",
                refresh, shown, after, toc == tocAfter ? "kept (no reload)" : "read again");
    close();
    win.Run([&] { WinDestroyWindow(low); });
    Qx3TermAuCnf(syskit::kAdmin);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2)
        items = std::max(1, std::atoi(argv[1]));
    else if (argc > 2) {
        std::fprintf(stderr, "usage: kqz_bench_folder [ITEMS]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", "", 1);
    setenv("KQZDISPLAYCOUNT", std::to_string(std::max(items + 1, 10000)).c_str(), 1);
    std::printf("kqz_bench_folder: the contents pane of a folder of %d documents\n", items);
    std::printf("  SQLite\n");
    syskit::Options options;
    options.objectServer = false;
    options.processors = 1;
    options.librarySql.push_back("UPDATE QDTCNTL SET ROWLIMIT = " + std::to_string(items + 100));
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return 1;
    Run(system);
    return 0;
}
