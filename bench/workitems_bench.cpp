/*
 * The day's work on the test kit's system on SQLite, with the request
 * daemon started with -s.
 *
 *  (1) Forward of 500 items selected in a work queue through the process
 *      window's worker, from the forward dialog's OK to the change list the
 *      window's owner receives, against 500 Qx3RouteWipItem calls each in
 *      its own transaction routing them back, in the same run (the items
 *      are the first 500 of the search library below). Median of kRuns
 *      runs each. Goal: within 1.3x.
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
#include "kqzowp.h"
#include "kqzaumem.h"
#include "kqzfmtrans.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"
#include "kqzolw.h"
#include "kqzsrcore.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

constexpr int kForwardItems = 500;
constexpr double kForwardGoal = 1.3;
constexpr ULONG kProcessMenuBar = 4, kProcessMenu = 15095;
constexpr ULONG kForwardDialog = 2100, kForwardBasket = 2101, kForwardPriority = 2104, kForwardOk = 2106;
// Names of different first letters: typed into the dialog's list, each picks its own line.
constexpr const char *kBasketNames[] = {"Inbound bench", "Outbound bench"};

// What the process window's owner shows and was told: the selected items,
// the work basket it is the queue of, and when the change list came.
struct QueueOwner {
    std::mutex m;
    std::vector<std::string> items;
    std::string basket;
    bool refreshed = false;
    size_t changes = 0;
    Clock::time_point at;
} queue;

MRESULT QueueOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_DM_QUERYUIDS: {
        std::lock_guard lock(queue.m);
        auto *l = static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1));
        const auto n = static_cast<USHORT>(queue.items.size());
        l->usCount = n;
        l->ulSet = 1;
        l->pUids = static_cast<UID *>(DA_ALLOC(n * sizeof(UID)));
        l->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(n * LOW_PRIVSTRING_SIZE));
        l->pusTypes = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
        for (USHORT i = 0; i < n; ++i) {
            std::memset(l->pUids[i], 0, sizeof(UID));
            std::memcpy(l->pUids[i], queue.items[i].c_str(), queue.items[i].size());
            std::memset(l->pPrivStrings[i], '1', LOW_PRIVSTRING_SIZE - 1);
            l->pPrivStrings[i][LOW_PRIVSTRING_SIZE - 1] = '\0';
            l->pusTypes[i] = LOW_OBJ_DOCUMENT;
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_QUERYUID: {
        std::lock_guard lock(queue.m);
        auto *info = static_cast<DMUIDINFO *>(PVOIDFROMMP(mp1));
        std::memset(info->uid, 0, UID_LENGTH);
        std::memcpy(info->uid, queue.basket.c_str(), queue.basket.size());
        return MRFROMLONG(0);
    }
    case WM_DM_QUERYTYPE: return MRFROMLONG(LOW_OBJ_WORKQ);
    case WM_DM_QUERYWB:
    case WM_DM_QUERYSELUID:
    case WM_DM_QUERYUSEREXIT: return MRFROMLONG(0);
    case WM_DM_REFRESH: {
        const auto now = Clock::now();
        std::lock_guard lock(queue.m);
        queue.refreshed = true;
        queue.changes = static_cast<size_t>(LONGFROMMP(mp2));
        queue.at = now;
        DA_FREE(PVOIDFROMMP(mp1));
        return MRFROMLONG(1);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

std::string TakenId(ApiSession &api, const RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return {};
    std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    api.Free(rc.ulParam1);
    return id;
}

// Forward of kForwardItems items selected in a work queue through the
// process window's worker, from the dialog's OK to the change list the
// window receives, against as many Qx3RouteWipItem calls each in its own
// transaction, routing them back. The items are the first of the search
// library (their criteria in criteria).
void Forward(kqz::syskit::System &system, std::vector<LIBSEARCHCRITERIASTRUCT> criteria, const sr::Filters &f)
{
    std::printf("    (1) forward of %d items selected in a work queue, from the dialog's OK to the change list\n",
                kForwardItems);
    ApiSession def("KQZOIMG");
    if (def.Logon(system.adminPassword().c_str()) != 0) {
        std::printf("        the definitions' session did not log on\n");
        return;
    }
    std::string baskets[2];
    for (int k = 0; k < 2; ++k) {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", kBasketNames[k]);
        std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", "All Privileges");
        wb.usWBLoadLimit = 0xFFFF;
        RCSTRUCT rc{};
        if (Qx3CreateWorkBasket(def.handle(), &wb, nullptr, &rc) != 0 || (baskets[k] = TakenId(def, rc)).empty()) {
            std::printf("        work basket %s not made\n%s", kBasketNames[k], system.Logs().c_str());
            return;
        }
    }
    RCSTRUCT found{};
    if (ZarUdiSearch(def.handle(), nullptr, nullptr, 1, f.type, f.wip, f.suspend, 0,
                     static_cast<USHORT>(criteria.size()), criteria.data(), SIM_SEARCH_MEMLIST, nullptr, &found) != 0 ||
        found.ulParam2 != static_cast<ULONG>(kForwardItems)) {
        std::printf("        the items were not found: %lu\n", static_cast<unsigned long>(found.ulParam2));
        return;
    }
    std::vector<std::string> items;
    for (ULONG i = 0; i < found.ulParam2; ++i)
        items.emplace_back(reinterpret_cast<const char *>(found.ulParam1) + i * FM_ITEM_ID_SIZE);
    def.Free(found.ulParam1);
    // The work baskets are seen from the next logon on.
    ApiSession api("KQZOIMG");
    if (api.Logon(system.adminPassword().c_str()) != 0) {
        std::printf("        the queue's session did not log on\n");
        return;
    }
    for (std::string &item : items) {
        RCSTRUCT rc{};
        if (const LONG r = Qx3AddWorkBasketItem(api.handle(), baskets[0].data(), item.data(), 5, 0, nullptr, &rc);
            r != 0) {
            std::printf("        %s not queued: %ld, extended %lu\n%s", item.c_str(), static_cast<long>(r),
                        static_cast<unsigned long>(rc.ulExtRC), system.Logs().c_str());
            return;
        }
    }
    kqz::wtest::WindowThread win("WpBenchOwner", OwnerProc);
    HWND frame = 0, low = 0, menu = 0, proc = 0;
    win.Run([&] {
        WinRegisterClass(win.Hab(), "WpBenchQueue", QueueOwnerProc, 0, 0);
        ULONG fl = FCF_TITLEBAR | FCF_MENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "WpBenchQueue", "Queue", 0, 0, 0, &low);
        HMODULE res = 0;
        GetResourceDLLHandle(&res);
        menu = frame ? WinLoadMenu(frame, res, kProcessMenuBar) : 0;
        proc = low ? WIPCreateProcessMgr(api.handle(), low, syskit::kAdmin, nullptr) : 0;
    });
    if (!proc || !menu) {
        std::printf("        the process window was not made\n%s", system.Logs().c_str());
        return;
    }
    // The forward dialog waits for the benchmark's keys, as it waits for a person's.
    unsetenv("KQZBOXANSWERS");
    // One forward through the window: the ms from OK to the change list, or -1.
    auto throughWindow = [&](int from) -> double {
        {
            std::lock_guard lock(queue.m);
            queue.items = items;
            queue.basket = baskets[from];
            queue.refreshed = false;
        }
        win.Run([&] {
            WinSendMsg(proc, WM_INITMENU, MPFROMSHORT(kProcessMenu), MPFROMHWND(menu));
            WinPostMsg(proc, WIP_CMD_FORWARD, MPFROMLONG(1), MPVOID);
        });
        HWND dlg = 0, basket = 0, priority = 0, ok = 0;
        if (WinDrvFindWindow(0, nullptr, kForwardDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR ||
            WinDrvControl(dlg, kForwardBasket, &basket) != NO_ERROR ||
            WinDrvType(basket, kBasketNames[1 - from]) != NO_ERROR ||
            WinDrvControl(dlg, kForwardPriority, &priority) != NO_ERROR ||
            WinDrvType(priority, "{Home}{Shift+End}{Delete}") != NO_ERROR ||
            WinDrvControl(dlg, kForwardOk, &ok) != NO_ERROR)
            return -1;
        const auto t = Clock::now();
        if (WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            return -1;
        for (;;) {
            {
                std::lock_guard lock(queue.m);
                if (queue.refreshed) {
                    if (queue.changes == items.size())
                        return std::chrono::duration<double, std::milli>(queue.at - t).count();
                    std::printf("        the change list holds %zu items\n", queue.changes);
                    return -1;
                }
            }
            if (Ms(t) > kWaitMs) {
                WDRVBOX boxes[8];
                ULONG shown = 0;
                WinDrvQueryBoxes(boxes, 8, &shown);
                std::printf("        no change list after %.0f s\n", Ms(t) / 1e3);
                for (ULONG i = 0; i < shown; ++i)
                    std::printf("        box %lu: %s\n", static_cast<unsigned long>(boxes[i].ulMessage),
                                boxes[i].szText);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    // The same items routed one by one, each in its own transaction.
    auto throughCalls = [&](int to) -> double {
        const auto t = Clock::now();
        for (std::string &item : items) {
            RCSTRUCT tr{};
            if (Qx3StartTransaction(api.handle(), nullptr, &tr) != 0 || !tr.ulParam1)
                return -1;
            auto *trans = reinterpret_cast<SIMSESSION *>(tr.ulParam1);
            RCSTRUCT rc{};
            const LONG routed = Qx3RouteWipItem(trans, item.data(), baskets[to].data(), 0, 5, nullptr, &rc);
            RCSTRUCT end{};
            if (Qx3EndTransaction(trans, routed == 0 ? FM_END_COMMIT : FM_END_ROLLBACK, nullptr, &end) != 0 ||
                routed != 0)
                return -1;
        }
        return Ms(t);
    };
    std::vector<double> window, calls;
    for (int run = 0; run < kRuns; ++run) {
        // Out through the window, back by the calls.
        const double w = throughWindow(0), c = w < 0 ? -1 : throughCalls(0);
        if (w < 0 || c < 0) {
            std::printf("        the %s side failed in run %d\n%s", w < 0 ? "window's" : "calls'", run + 1,
                        system.Logs().c_str());
            win.Run([&] { WinDestroyWindow(frame); });
            setenv("KQZBOXANSWERS", "", 1);
            return;
        }
        window.push_back(w);
        calls.push_back(c);
    }
    std::printf("        median of %d\n", kRuns);
    std::printf("        the dialog's OK to the change list, one transaction              %9.1f ms\n", Median(window));
    std::printf("        Qx3RouteWipItem, each in its own transaction                     %9.1f ms\n", Median(calls));
    std::printf("        the process window at %.2fx (goal within %.1fx: %s)\n", Median(window) / Median(calls),
                kForwardGoal, kqz::bench::Met(Median(window) <= kForwardGoal * Median(calls)));
    win.Run([&] { WinDestroyWindow(frame); });
    setenv("KQZBOXANSWERS", "", 1);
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
    // The first items of the library, for the forward.
    sr::SavedSearch first = search;
    first.clauses[0].phrases[0].value = std::to_string(kForwardItems);
    srad::run::Prepared firstItems =
        srad::run::PrepareSearch(*tables, first, {}, first.options, static_cast<uint32_t>(kForwardItems + 1), checks,
                                 storage, srad::run::FormWildcards());
    if (firstItems.code == 0)
        Forward(system, firstItems.criteria, firstItems.filters);
    else
        std::printf("        the forward's items were not prepared: %u\n", firstItems.code);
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
