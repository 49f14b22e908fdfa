/*
 * The day's work on the test kit's system on SQLite, with the request
 * daemon started with -s.
 *
 *  (1) Forward of 500 items selected in a work queue through the process
 *      window's worker, against 500 Qx3RouteWipItem calls each in its own
 *      transaction. Goal: within 1.3x. It is measured by the process
 *      window's own part of this program (Forward below).
 *  (2) A saved search run from the search container's advanced search form
 *      into its results folder, from the form's Search to the results
 *      window's contents pane filled with every hit and drawn (HITS hits
 *      among ITEMS invoices of the search library written in bulk), against
 *      ZarUdiSearch of the same expression with the same result option plus
 *      the table of contents of the result folder read through the public
 *      interface (ZarUdiGetTOC, ZarUdiGetTOCData of every entry in requests
 *      of 50, Qx3CloseTOC) in the same run. Median of kRuns runs each, the
 *      sides taking turns. Goal: within 1.5x.
 *
 *   kqz_bench_workitems [ITEMS [HITS]]   (100 000 and 1 000 when not given)
 */
#include "benchapi.h"
#include "benchfolder.h"
#include "kitlibrary.h"
#include "srcnr.h"
#include "srrun.h"
#include "syskit.h"
#include "tcpane.h"
#include "windowthread.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzcomponents.h"
#include "kqzfmdefs.h"
#include "kqzfmtoc.h"
#include "kqzoar.h"
#include "kqzsrcore.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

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
namespace sr = kqz::sr;
namespace srad = kqz::srad;
using kqz::bench::ApiSession;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr double kSearchGoal = 1.5;
using kqz::bench::kTocChunk;
constexpr USHORT kLogonNumber = 25072;
constexpr const char *kProgram = "KQZOIMG";
constexpr const char *kObjectWindowClass = "PLIX_LOW";
constexpr const char *kPaneClass = "SELMGR";
constexpr size_t kAmount = 4; // the search library's INTEGER attribute whose value is the item's number
constexpr int kWaitMs = 120000;
long items = 100000;
long hits = 1000;

double Ms(Clock::time_point since)
{
    return kqz::bench::MsSince(since);
}
using kqz::bench::Median;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- (1) ----------------------------------------------------------------------

// The process window's forward of 500 items against Qx3RouteWipItem: the
// process window's part of this benchmark, measured there.
void Forward()
{
    std::printf("    (1) forward of 500 items through the process window: measured by the process window's part\n");
}

// ---- (2) ----------------------------------------------------------------------

// The library's own search of the runner's criteria into a result folder,
// then its table of contents read: true when every hit was listed.
bool DirectSearch(ApiSession &api, std::vector<LIBSEARCHCRITERIASTRUCT> criteria, const sr::Filters &f)
{
    RCSTRUCT rc{};
    const LONG r =
        ZarUdiSearch(api.handle(), nullptr, nullptr, 1, f.type, f.wip, f.suspend, srad::run::kResultFolderClass,
                     static_cast<USHORT>(criteria.size()), criteria.data(), SIM_SEARCH_MEMLIST_ONE, nullptr, &rc);
    if (r != 0 || !rc.ulParam1 || rc.ulParam2 != static_cast<ULONG>(hits)) {
        std::printf("        ZarUdiSearch %ld, %lu found\n", static_cast<long>(r),
                    static_cast<unsigned long>(rc.ulParam2));
        return false;
    }
    char folder[sizeof(UID) + 1] = {};
    std::memcpy(folder, reinterpret_cast<const char *>(rc.ulParam1), sizeof(UID));
    api.Free(rc.ulParam1);
    return kqz::bench::ReadFolderToc(api, folder) == hits;
}

void Search(syskit::System &system)
{
    std::printf("    (2) a saved search of %ld hits among %ld invoices, from the form's Search to the results "
                "window filled\n",
                hits, items);
    kqz::bench::SearchLibraryIds ids;
    const auto w0 = Clock::now();
    if (const int32_t built = kqz::bench::WriteKitSearchLibrary(system, items, &ids); built != 0) {
        std::printf("        the library could not be written: %d\n", built);
        return;
    }
    std::printf("        written in bulk in %.0f s\n", Ms(w0) / 1e3);
    if (system.StartDaemon({"-s"}) <= 0) {
        std::printf("        the request daemon did not start with -s\n%s", system.Logs().c_str());
        return;
    }
    ApiSession api(kProgram);
    if (!kqz::bench::ClientLogon(api, system, kLogonNumber, "        "))
        return;
    // The amounts are the items' numbers: the first HITS items are found.
    sr::SavedSearch search;
    search.name = "Bench invoices";
    search.visibility = sr::kPrivate;
    search.userId = syskit::kAdmin;
    search.itemId = sr::GenerateItemId();
    search.clauses = {{static_cast<uint16_t>(ids.view),
                       {{0, static_cast<uint16_t>(kqz::bench::SearchAttrId(ids, kAmount)), sr::kOpLess, sr::kConnNone,
                         std::to_string(hits)}}}};
    auto bytes = sr::EncodeSavedSearch(search, sr::Marker::Present);
    if (AuCnfUpdateSearch(search.itemId.c_str(), AUCF_SEARCH_PRIVATE, bytes.data()) != 0) {
        std::printf("        the saved search was not stored\n");
        return;
    }

    // The tables and the search list are read at client start, the search stored first.
    HMODULE res = 0;
    if (GetResourceDLLHandle(&res) != NO_ERROR || SRInitialize(api.handle(), res) != 0) {
        std::printf("        the search tables were not built\n%s", system.Logs().c_str());
        return;
    }
    // The runner's own criteria, for the library's side.
    std::shared_ptr<sr::SearchTables> tables;
    {
        std::lock_guard lock(srad::InitMutex());
        tables = srad::Init().tables;
    }
    const sr::ViewEntry *view = tables ? tables->View(static_cast<uint16_t>(ids.view)) : nullptr;
    if (!view || !view->searchable) {
        std::printf("        the invoices' view %d is %s\n%s", ids.view, view ? "not searchable" : "not in the tables",
                    system.Logs().c_str());
        return;
    }
    const srad::run::FormChecks checks;
    const sr::OimStorageForm storage;
    srad::run::Prepared prepared =
        srad::run::PrepareSearch(*tables, search, {}, search.options, static_cast<uint32_t>(hits + 1), checks, storage,
                                 srad::run::FormWildcards());
    if (prepared.code != 0) {
        std::printf("        the search was not prepared: %u %s\n", prepared.code, prepared.text.c_str());
        return;
    }

    // The container on a window thread of its own, the saved search's form open.
    kqz::wtest::WindowThread win("SrBenchOwner", OwnerProc);
    SRSTARTBLOCK start{};
    start.hab = win.Hab();
    start.hmodResource = res;
    std::memset(start.szPrivString, '1', 400);
    RCSTRUCT started{};
    ULONG r = 1;
    win.Run([&] { r = StartFileroom(api.handle(), win.Owner(), syskit::kAdmin, 0, &start, &started); });
    const auto frame = static_cast<HWND>(started.ulParam1);
    const HWND client = frame ? WinWindowFromID(frame, FID_CLIENT) : 0;
    const HWND cnr = client ? WinWindowFromID(client, srad::kContainerId) : 0;
    if (r != 0 || !cnr) {
        std::printf("        the search container did not open: %lu\n%s", static_cast<unsigned long>(r),
                    system.Logs().c_str());
        return;
    }
    // The saved search is the third entry, after the two fixed ones.
    constexpr LONG kEntryLine = 2;
    bool listed = false;
    for (int i = 0; i < kWaitMs / 10 && !listed; ++i) {
        win.Run([] {});
        listed = WinDrvClick(cnr, 0, kEntryLine, WDRV_CLICK_LINE) == NO_ERROR;
        if (!listed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    win.Run([&] { WinSendMsg(client, WM_COMMAND, MPFROMSHORT(srad::IDM_SR_SEARCH), MPVOID); });
    HWND formDlg = 0;
    if (!listed || WinDrvFindWindow(0, "", srad::kDlgForm, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &formDlg) != NO_ERROR) {
        char lines[4096] = {};
        ULONG n = 0;
        WinDrvQueryLines(cnr, lines, sizeof lines, &n);
        WDRVBOX boxes[8];
        ULONG shown = 0;
        WinDrvQueryBoxes(boxes, 8, &shown);
        std::printf("        the advanced search form did not open; the container shows:\n%s\n", lines);
        for (ULONG i = 0; i < shown; ++i)
            std::printf("        box %lu: %s\n", static_cast<unsigned long>(boxes[i].ulMessage), boxes[i].szText);
        return;
    }

    // From the form's Search to the results window's pane listing every hit, drawn.
    auto fromForm = [&]() -> double {
        const auto t = Clock::now();
        win.Run([&] { WinSendMsg(formDlg, WM_COMMAND, MPFROMSHORT(srad::IDD_SR_FORM_SEARCH), MPVOID); });
        HWND low = 0, pane = 0;
        bool filled = false;
        while (!filled && Ms(t) < kWaitMs) {
            if (!low)
                WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, 0, 0, &low);
            if (low && !pane)
                WinDrvFindWindow(low, kPaneClass, WDRV_ANY_ID, nullptr, 0, 0, &pane);
            if (pane)
                win.Run([&] {
                    const kqz::tc::Pane *p = kqz::tc::GetOurData(pane);
                    filled = p && p->m.items.size() == static_cast<size_t>(hits) && p->drawnLines > 0;
                });
            if (!filled)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = filled ? Ms(t) : -1;
        // The window refuses to close while it still reads its items (2532):
        // asked again until it goes, so that the next run finds its own window.
        const auto closing = Clock::now();
        while (low && WinIsWindow(0, low) && Ms(closing) < kWaitMs) {
            win.Run([&] { WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID); });
            for (int i = 0; i < 50 && WinIsWindow(0, low); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return low && WinIsWindow(0, low) ? -1 : ms;
    };
    // Once each before the runs: the first reading of the library's pages is paid by no side.
    if (fromForm() < 0 || !DirectSearch(api, prepared.criteria, prepared.filters)) {
        std::printf("        the search did not fill its window\n%s", system.Logs().c_str());
        return;
    }
    std::vector<double> container, direct;
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 2; ++k) {
            if ((k + run) % 2 == 0) {
                const double ms = fromForm();
                if (ms < 0) {
                    std::printf("        the search did not fill its window\n%s", system.Logs().c_str());
                    return;
                }
                container.push_back(ms);
            } else {
                const auto t = Clock::now();
                if (!DirectSearch(api, prepared.criteria, prepared.filters)) {
                    std::printf("        the public interface's search failed\n%s", system.Logs().c_str());
                    return;
                }
                direct.push_back(Ms(t));
            }
        }
    }
    std::printf("        median of %d\n", kRuns);
    std::printf("        the form's Search to the results window filled and drawn       %9.1f ms\n", Median(container));
    std::printf("        ZarUdiSearch, ZarUdiGetTOC, ZarUdiGetTOCData by %lu, Qx3CloseTOC   %9.1f ms\n",
                static_cast<unsigned long>(kTocChunk), Median(direct));
    std::printf("        the container at %.2fx (goal within %.1fx: %s)\n", Median(container) / Median(direct),
                kSearchGoal, kqz::bench::Met(Median(container) <= kSearchGoal * Median(direct)));
    win.Run([&] {
        srad::SrSetCloseWithoutAsking(formDlg);
        WinSendMsg(formDlg, WM_CLOSE, MPVOID, MPVOID);
        WinSendMsg(client, WM_CLOSE, MPVOID, MPVOID);
    });
    SRFree(api.handle());
    Qx3TermAuCnf(syskit::kAdmin);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2)
        items = std::max(1L, std::atol(argv[1]));
    if (argc >= 3)
        hits = std::clamp(std::atol(argv[2]), 1L, items);
    if (argc > 3) {
        std::fprintf(stderr, "usage: kqz_bench_workitems [ITEMS [HITS]]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", "", 1);
    setenv("KQZDISPLAYCOUNT", std::to_string(hits + 1).c_str(), 1);
    std::printf("kqz_bench_workitems: the day's work\n");
    std::printf("  SQLite\n");
    Forward();
    syskit::Options options;
    options.indexClass = false;
    options.objectServer = false;
    options.processors = 2;
    options.librarySql.push_back("UPDATE QDTCNTL SET ROWLIMIT = " + std::to_string(items + 100));
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return 1;
    Search(system);
    return 0;
}
