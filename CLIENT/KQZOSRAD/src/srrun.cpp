// Running an advanced search on the window thread: the progress dialog, the
// asynchronous library search, its completion and the library object window
// that shows the result.
#include "srrun.h"

#include "kqzapi.h"
#include "kqzaulkup.h"
#include "kqzaumsg.h"
#include "kqzauux.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzolw.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace kqz::srad::run {
namespace {

constexpr USHORT kStatDyn = 1;
constexpr ULONG kAsyncPost = 6; // complete by posting a window message
constexpr ULONG kRcRunning = 1001;
constexpr const char *kClassProgInd = "ProgInd";
constexpr ULONG kProgIndBytes = 4;

// One search on its way through the library: the library fills its
// RCSTRUCT and posts the block's address, so the block is known by it.
struct SearchBlock {
    RCSTRUCT rc{};
    SIMSESSION *session = nullptr;
    UID folder{};            // the result of a search exit
    bool exitResult = false; // rc.ulParam1 points at folder, not at the library's block
    HWND window = 0;         // the window the search runs for
    ASYNCCTLSTRUCT async{};
    Prepared prepared;
};
static_assert(offsetof(SearchBlock, rc) == 0, "the block is known by its RCSTRUCT");

// The opening of a result: the window's creation reply, then the open.
struct OpenJob {
    RCSTRUCT create{};
    UID item{};
    ULONG found = 0;
};

struct WindowRuns {
    RunState state;
    RunHost host;
    ULONG displayCount = 0;
};

// The windows with a search, on the window thread only.
std::map<HWND, WindowRuns> &Runs()
{
    static std::map<HWND, WindowRuns> runs;
    return runs;
}

void EnableControls(HWND window, bool enable)
{
    for (USHORT id : {kDidSave, kDidTemplateSearch, kDidCancel, kDidFormSearch})
        if (HWND c = WinWindowFromID(window, id))
            WinEnableWindow(c, enable);
    HWND frame = WinQueryWindow(window, QW_PARENT);
    for (HWND w : {window, frame})
        if (HWND sys = WinWindowFromID(w, FID_SYSMENU))
            WinSendMsg(sys, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}

USHORT Show(HWND owner, USHORT caption, ULONG msg, ULONG style, const char *insert1 = nullptr,
            const char *insert2 = nullptr)
{
    return MsgDisplayMessage(static_cast<uint32_t>(owner), caption, nullptr, msg, style, 0, insert1, insert2, nullptr);
}

void Log(unsigned line, ULONG msg, ULONG rc, const char *call)
{
    const std::string code = std::to_string(rc);
    DALogError("KQZOSRAD\\SRRUN", static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str());
}

MRESULT ProgIndWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r{};
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_BACKGROUND);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The progress dialog's window data is the window of its search.
MRESULT SearchingDlgProc2(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        WinCenterWindow(hwnd);
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
    case WM_CLOSE: {
        const USHORT id = msg == WM_CLOSE ? kDidSearchingStop : SHORT1FROMMP(mp1);
        const auto window = static_cast<HWND>(reinterpret_cast<uintptr_t>(WinQueryWindowPtr(hwnd, QWL_USER)));
        if (id == kDidSearchingHelp)
            return 0;
        if (id == kDidSearchingStop) {
            // The search goes on in the library; its completion is dropped.
            auto it = Runs().find(window);
            if (it != Runs().end() && it->second.state.ticket() == static_cast<uintptr_t>(hwnd))
                it->second.state.Stop();
            EnableControls(window, true);
        }
        if (id == kDidSearchingStop || id == kDidSearchingClose)
            WinDestroyWindow(hwnd);
        return 0;
    }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void CreateLibObjWindow(HWND window, const RunHost &host, const char *item, ULONG found)
{
    auto job = std::make_unique<OpenJob>();
    std::memcpy(job->item, item, std::min<size_t>(UID_LENGTH - 1, std::strlen(item)));
    job->found = found;
    job->create.pApplData = job.get();
    const ULONG r = Qx3LibObjCreateWin(host.session, window, host.userId.c_str(), 0, 0, 0, 0, 0,
                                       static_cast<USHORT>(kMsgLowCreated), &job->create);
    if (r != 0) {
        Log(__LINE__, kMsgWindowNotCreated, r, "Qx3LibObjCreateWin");
        Show(HWND_DESKTOP, kCaptionWindow, kMsgWindowNotCreated, MB_OK | MB_ERROR);
        return;
    }
    job.release(); // the creation reply takes it back
}

MRESULT SearchComplete(HWND window, MPARAM mp1, MPARAM mp2)
{
    std::unique_ptr<SearchBlock> block(static_cast<SearchBlock *>(PVOIDFROMMP(mp2)));
    if (!block)
        return 0;
    if (!window)
        window = block->window;
    auto it = Runs().find(window);
    if (it != Runs().end() && !WinIsWindow(0, window)) {
        // Gone without ending its runs: nobody is left to show the result to.
        Runs().erase(it);
        it = Runs().end();
    }
    if (it == Runs().end()) {
        if (block->rc.ulParam1 && !block->exitResult) {
            RCSTRUCT f{};
            ZarUdiFree(block->session, reinterpret_cast<void *>(block->rc.ulParam1), &f);
        }
        return 0;
    }
    WindowRuns &runs = it->second;
    const uintptr_t dialog = HWNDFROMMP(mp1);
    const bool current = runs.state.Running() && runs.state.ticket() == dialog;
    const RCSTRUCT &rc = block->rc;
    const RunState::Next next = runs.state.Complete(dialog, rc.ulRC, rc.ulParam2, runs.displayCount);
    const RunHost host = runs.host;
    auto freeResult = [&] {
        if (rc.ulParam1 && !block->exitResult) {
            RCSTRUCT f{};
            ZarUdiFree(host.session, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
    };
    if (current) {
        EnableControls(window, true);
        if (dialog && WinIsWindow(WinQueryAnchorBlock(window), static_cast<HWND>(dialog)))
            WinDestroyWindow(static_cast<HWND>(dialog));
    }
    const std::string code = std::to_string(rc.ulRC);
    const char *item = rc.ulParam1 ? reinterpret_cast<const char *>(rc.ulParam1) : "";
    switch (next) {
    case RunState::Next::Ignore: break;
    case RunState::Next::NoView: Show(window, kCaptionSearch, kMsgNoView, MB_OK | MB_ERROR); break;
    case RunState::Next::Failed:
        Log(__LINE__, kMsgSearchFailed, rc.ulRC, "ZarUdiSearch");
        Show(window, kCaptionSearch, kMsgSearchFailed, MB_OK | MB_ERROR, code.c_str());
        break;
    case RunState::Next::NothingFound: Show(window, kCaptionSearch, kMsgNothingFound, MB_OK | MB_INFORMATION); break;
    case RunState::Next::AskTooMany: {
        const std::string more = std::to_string(runs.displayCount + 1), shown = std::to_string(runs.displayCount);
        if (Show(window, kCaptionSearch, kMsgTooMany, MB_YESNO | MB_WARNING, more.c_str(), shown.c_str()) != MBID_YES) {
            RCSTRUCT del{};
            if (const LONG r = ZarUdiDeleteItem(host.session, item, nullptr, &del); r != 0)
                Log(__LINE__, kMsgSearchFailed, static_cast<ULONG>(r), "ZarUdiDeleteItem");
            break;
        }
        CreateLibObjWindow(window, host, item, rc.ulParam2);
        break;
    }
    case RunState::Next::Open: CreateLibObjWindow(window, host, item, rc.ulParam2); break;
    }
    freeResult();
    return 0;
}

MRESULT LowCreated(HWND window, MPARAM mp1, MPARAM mp2)
{
    auto *reply = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
    std::unique_ptr<OpenJob> job(reply ? static_cast<OpenJob *>(reply->pApplData) : nullptr);
    auto it = Runs().find(window);
    if (!job || it == Runs().end())
        return 0;
    const RunHost &host = it->second.host;
    const auto low = static_cast<HWND>(job->create.ulParam1);
    if (SHORT1FROMMP(mp1) != 0 || !low) {
        Show(HWND_DESKTOP, kCaptionWindow, kMsgWindowNotCreated, MB_OK | MB_ERROR);
        return 0;
    }
    const OpenRequest open = OpenFor(job->found);
    LOWITEM item{};
    item.ulStruct = LOWITEM_STRUCT;
    item.usIndexClass = open.option;
    item.usObjType = open.kind;
    std::memcpy(item.uid, job->item, UID_LENGTH);
    auto *orc = new (std::nothrow) RCSTRUCT{};
    if (!orc || Qx3LibObjOpenObject(host.session, window, low, &item, 1, 0, 0, 0, 1, 0, 0, kMsgLowOpened, orc) != 0) {
        Show(HWND_DESKTOP, kCaptionOpen, kMsgNotOpened, MB_OK | MB_ERROR);
        delete orc;
    }
    return 0;
}

// The library posts a completion to an object window of the runner's thread
// that outlives every template and form: a window closed while its search
// runs can no longer take the message, and the block and the library's
// result would otherwise be left behind. The relay hands the completion to
// the window's runs when the window is still there, and frees it otherwise.
constexpr const char *kClassRelay = "SrRunRelay";

MRESULT RelayProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kMsgSearchComplete)
        return SearchComplete(0, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND Relay(HAB hab)
{
    thread_local HWND relay = 0;
    if (relay && WinIsWindow(hab, relay))
        return relay;
    WinRegisterClass(hab, kClassRelay, RelayProc, 0, 0);
    relay = WinCreateWindow(HWND_OBJECT, kClassRelay, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    return relay;
}

using PFNSEARCHEXIT = USHORT (*)(SIMSESSION *, HWND, const char *, USHORT, ULONG, USHORT, USHORT, USHORT,
                                 LIBSEARCHCRITERIASTRUCT *, char *);

// The exit's search: its folder's size read back, the completion sent at once.
ULONG RunExit(HWND window, WindowRuns &runs, std::unique_ptr<SearchBlock> block, PFN exitFn)
{
    const RunHost &host = runs.host;
    const sr::Filters &f = block->prepared.filters;
    const USHORT r = reinterpret_cast<PFNSEARCHEXIT>(reinterpret_cast<void (*)()>(exitFn))(
        host.session, window, host.userId.c_str(), f.type, f.wip, f.suspend, kResultFolderClass,
        static_cast<USHORT>(block->prepared.criteria.size()), block->prepared.criteria.data(), block->folder);
    if (r != 0) {
        const std::string code = std::to_string(r);
        Show(window, kCaptionSearch, kMsgSearchFailed, MB_OK | MB_ERROR, code.c_str());
        return r;
    }
    block->exitResult = true;
    if (block->folder[0]) {
        RCSTRUCT toc{};
        const LONG t = ZarUdiGetTOC(host.session, block->folder, 256, 128, 128, 0, nullptr, nullptr, nullptr, &toc);
        if (toc.ulParam2) {
            RCSTRUCT c{};
            Qx3CloseTOC(host.session, reinterpret_cast<TOCCONTROLSTRUCT *>(toc.ulParam2), nullptr, &c);
        }
        if (t == 0) {
            block->rc.ulParam2 = toc.usParam;
        } else if (static_cast<ULONG>(t) == kRcTocOneItem) {
            block->rc.ulParam2 = 1;
        } else {
            // Logged only: the exit has shown what it had to show.
            Log(__LINE__, kMsgSearchFailed, static_cast<ULONG>(t), "ZarUdiGetTOC");
            return 0;
        }
        block->rc.ulParam1 = reinterpret_cast<uintptr_t>(block->folder);
    }
    runs.state.Start(0);
    WinSendMsg(window, kMsgSearchComplete, 0, MPFROMP(block.release()));
    return 0;
}

} // namespace

ULONG ExecuteSearch(HWND window, const RunHost &host, const sr::SavedSearch &search,
                    std::span<const std::vector<std::string>> values, uint16_t options)
{
    WindowRuns &runs = Runs()[window];
    runs.host = host;
    const SHORT display = GetDisplayCount(host.session);
    runs.displayCount = display > 0 ? static_cast<ULONG>(display) : 0;

    auto block = std::make_unique<SearchBlock>();
    block->session = host.session;
    block->window = window;
    const FormChecks checks;
    const sr::OimStorageForm form;
    block->prepared =
        PrepareSearch(*host.tables, search, values, options, runs.displayCount, checks, form, FormWildcards());
    if (block->prepared.code != 0) {
        Show(window, kCaptionSearch, block->prepared.code, MB_OK | MB_ERROR, block->prepared.text.c_str());
        return sr::kRcNotSearchable;
    }

    PFN exitFn = nullptr;
    const uint16_t firstView = search.clauses.empty() ? 0 : search.clauses.front().viewId;
    UxLoadUserExit(host.session, kExitSearch, firstView == sr::kAllViews ? 0 : firstView, &exitFn);
    if (exitFn)
        return RunExit(window, runs, std::move(block), exitFn);

    const HAB hab = WinQueryAnchorBlock(window);
    WinRegisterClass(hab, kClassProgInd, ProgIndWinProc, CS_SIZEREDRAW, kProgIndBytes);
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, window, SearchingDlgProc2, host.resources, kDlgSearching,
                                reinterpret_cast<void *>(static_cast<uintptr_t>(window)));
    if (!dlg) {
        Log(__LINE__, kMsgSearchFailed, 0, "WinLoadDlg");
        return sr::kRcNotSearchable;
    }
    const HWND relay = Relay(hab);
    if (!relay) {
        Log(__LINE__, kMsgSearchFailed, 0, "WinCreateWindow");
        WinDestroyWindow(dlg);
        return sr::kRcNotSearchable;
    }
    block->async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    block->async.fOptions = kAsyncPost;
    block->async.hSync = static_cast<ULONG>(relay);
    block->async.ulMsgId = kMsgSearchComplete;
    block->async.ulMsgparm1 = static_cast<uintptr_t>(dlg);
    const sr::Filters &f = block->prepared.filters;
    runs.state.Start(static_cast<uintptr_t>(dlg));
    EnableControls(window, false);
    SearchBlock *b = block.release(); // the completion takes it back
    const LONG r = ZarUdiSearch(host.session, nullptr, nullptr, kStatDyn, f.type, f.wip, f.suspend, kResultFolderClass,
                                static_cast<USHORT>(b->prepared.criteria.size()), b->prepared.criteria.data(),
                                SIM_SEARCH_MEMLIST_ONE, &b->async, &b->rc);
    if (r != 0 && b->rc.ulRC != kRcRunning) {
        // Refused before it ran: answered as the library would, so the
        // person learns why and gets the window back.
        b->rc.ulRC = static_cast<ULONG>(r);
        WinPostMsg(relay, kMsgSearchComplete, MPFROMHWND(dlg), MPFROMP(b));
        return static_cast<ULONG>(r);
    }
    return 0;
}

bool HandleRunMessage(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &result)
{
    switch (msg) {
    case kMsgSearchComplete: result = SearchComplete(window, mp1, mp2); return true;
    case kMsgLowCreated: result = LowCreated(window, mp1, mp2); return true;
    case kMsgLowOpened: {
        std::unique_ptr<RCSTRUCT> rc(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        if (LONGFROMMP(mp1) != 0)
            Log(__LINE__, kMsgNotOpened, LONGFROMMP(mp1), "Qx3LibObjOpenObject");
        result = 0;
        return true;
    }
    default: return false;
    }
}

void EndRuns(HWND window)
{
    auto it = Runs().find(window);
    if (it == Runs().end())
        return;
    // The progress dialog of a search still running belongs to the window
    // and would otherwise stay on the screen with nothing to report to.
    const auto dlg = static_cast<HWND>(it->second.state.ticket());
    if (it->second.state.Running() && dlg && WinIsWindow(0, dlg))
        WinDestroyWindow(dlg);
    Runs().erase(it);
}

bool HoldsRuns(HWND window)
{
    return Runs().count(window) != 0;
}

} // namespace kqz::srad::run
