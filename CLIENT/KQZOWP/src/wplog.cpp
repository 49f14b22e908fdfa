// The activity-log windows: one read-only text window per item showing its
// history as the library formats it, refilled in place when the item's log
// is asked for again, and the layout the single-item log windows take.
#include "wpdata.h"
#include "wphist.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaumsg.h"
#include "kqzfmhist.h"
#include "kqzoar.h"
#include "kqzomdi.h"

#include "kqz/win.h"
#include "kqz/win_gpi.h"
#include "kqz/win_help.h"
#include "kqz/win_mle.h"

#include <cstring>
#include <new>
#include <optional>
#include <span>

namespace kqz::wp {

namespace {

// This name both creates the client windows and identifies them in IsLogClient, which reads and
// compares at most 40 characters, so a longer name would be matched only by its beginning.
constexpr const char *kLogClass = "ActivityLog";
constexpr ULONG kLogResources = 2050;
constexpr USHORT kTextId = 2051;
constexpr USHORT kStrTitle = 2302, kStrNoHistory = 2352, kStrLogTitle = 2311, kStrFailedLogs = 2400;
constexpr ULONG kMsgStillLoading = 2511, kMsgLogsFailed = 6629, kMsgNoMemory = 6505, kMsgShowFailed = 6514;
constexpr ULONG kHelpLog = 51291;
constexpr ULONG kStyleInformation = 48; // information box with OK
// The layout of the log windows in the user's configuration.
constexpr USHORT kLayoutSlot = 40;
// The whole text of a refilled window.
constexpr LONG kAllText = 99999;
// The window word that keeps the data: word 0 is the MDI child's.
constexpr LONG kDataAt = static_cast<LONG>(sizeof(void *));

// One record per log window, held in a window word of the client. WIPCreateActivityLog allocates
// it, and once the word is set the window owns it: WM_DESTROY deletes it. Destroying the frame
// therefore ends the record's life, and no pointer to it may be used afterwards.
struct LogData {
    char userId[WIP_USERID_SIZE] = {};
    HWND owner = 0;
    HAB hab = 0;
    UID item = {};
    USHORT cascade = 0;
    USHORT requestSize = 0;
    HWND process = 0;
    HWND text = 0;
    bool refill = false;
    ULONG kind = 0;
    // True from the request until the history has been shown or has failed. WM_CLOSE refuses to
    // close the window while it is set.
    bool loading = false;
    bool placed = false; // a window whose first reading failed was never placed
    HWND frame = 0;
};

// Null while the window is still being created and again once WM_DESTROY has cleared the word, so
// messages arriving at those times must be ready for it.
LogData *DataOf(HWND client)
{
    return static_cast<LogData *>(WinQueryWindowPtr(client, kDataAt));
}

bool IsLogClient(HWND client)
{
    char cls[41] = {};
    return client && WinQueryClassName(client, sizeof cls, cls) > 0 && std::strncmp(cls, kLogClass, 40) == 0;
}

// A log can outlive the process window that asked for it, so the handle is checked before its
// window word is read. The result is null when that window is gone.
WIPREQUEST *BlockOfProcess(HWND process)
{
    return process && WinIsWindow(0, process) ? static_cast<WIPREQUEST *>(WinQueryWindowPtr(process, 0)) : nullptr;
}

// Climbs the parent chain, counting the frame itself as inside. With the focus in a log's text the
// walk goes from text to client to frame. A null window gives false.
bool Inside(HWND w, HWND frame)
{
    for (; w; w = WinQueryWindow(w, QW_PARENT))
        if (w == frame)
            return true;
    return false;
}

void CountFailure(WIPREQUEST *b)
{
    if (b)
        ++b->usFailedLogs;
}

// Destroying the frame also destroys the client, whose WM_DESTROY deletes d. Callers must not
// touch d after this.
void CloseLog(LogData *d)
{
    d->loading = false;
    WinDestroyWindow(d->frame);
}

// The failures of a request once none of its logs is loading any more.
void ReportFailures(WIPREQUEST *b)
{
    if (Busy(b) != 0 || b->usFailedLogs == 0)
        return;
    Log(kMsgShowFailed, b->usFailedLogs, kStrFailedLogs);
    Box(b->hwndOwner, kStrLogTitle, kMsgLogsFailed, kStyleInformation, 0, std::to_string(b->usFailedLogs),
        std::to_string(b->sel.usCount));
    // Cleared so that a later call does not report the same failures again.
    b->usFailedLogs = 0;
}

// Looks the item up in the request's selection by its identifier, because the name lookup works by
// position. An item outside the selection gets the general no-name text.
std::string ItemName(WIPREQUEST *b, const char *item)
{
    for (USHORT i = 0; i < b->sel.usCount; ++i)
        if (std::strncmp(b->sel.pUids[i], item, UID_LENGTH - 1) == 0) {
            std::string name, type;
            GetObjectName(b, i, false, &name, &type);
            return name;
        }
    return String(kStrNoName);
}

// Gives a layout only when the read succeeds, the returned length is exactly that of a placement
// record and the bytes decode. In every other case the caller falls back to the computed place.
std::optional<LogPlace> SavedLayout(SIMSESSION *s)
{
    uint8_t saved[aucf::kWindowPlacementLen] = {};
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kLayoutSlot;
    if (AuCnfGetVal(s, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, saved, sizeof saved, &rc) != 0 ||
        rc.ulParam1 != sizeof saved)
        return std::nullopt;
    const auto p = aucf::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved));
    if (!p)
        return std::nullopt;
    return LogPlace{p->x, p->y, p->cx, p->cy};
}

// Runs once per window, at its first successful reading. Later refills skip it through placed, so
// the position and size the user has chosen since then are kept.
void Place(LogData *d, WIPREQUEST *b)
{
    RECTL r{};
    WinQueryWindowRect(d->owner, &r);
    const long w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    const long step = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    LogPlace p;
    // The saved layout applies just to a one-item request whose log is the first one open. Using
    // it for further windows would put them exactly on top of each other.
    if (d->requestSize == 1 && d->cascade == 0) {
        const std::optional<LogPlace> saved = SavedLayout(b->hSession);
        p = SinglePlace(w, h, step, saved ? &*saved : nullptr);
    } else {
        p = CascadePlace(w, h, step, d->cascade);
    }
    WinSetWindowPos(d->frame, HWND_TOP, p.x, p.y, p.cx, p.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
    d->placed = true;
}

// Shows the history handed over: false when it could not be shown (the
// window is closed then, or keeps its old text).
bool GetItemActivityLog(HWND client, LogData *d, WIPREQUEST *b, const LISTHISTORYSTRUCT *list)
{
    const std::string name = ItemName(b, d->item);
    if (d->text) {
        WinSendMsg(d->text, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(kAllText));
    } else {
        // Created with no size. Place sizes the frame afterwards, and the resulting WM_SIZE fits
        // the text window to the client, which works because d->text is already set by then.
        d->text = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_HSCROLL | MLS_VSCROLL | MLS_READONLY, 0, 0, 0, 0,
                                  client, HWND_TOP, kTextId, nullptr, nullptr);
        if (!d->text) {
            Log(kMsgWindow, 0);
            CloseLog(d);
            return false;
        }
        WinSendMsg(d->text, MLM_SETTEXTLIMIT, MPFROMLONG(static_cast<LONG>(kLogTextMax)), MPVOID);
    }
    std::string text;
    std::vector<std::string_view> texts;
    // The views own no characters, so the text is built from them here, before
    // WIPCreateActivityLog frees the list on return from its WinSendMsg.
    const HistoryRead read = ReadHistory(list, HistoryExtent(list), &texts);
    if (read != HistoryRead::kOk) {
        Log(kMsgLib, static_cast<ULONG>(read), 0, "Qx3ListHistory");
        return false;
    }
    try {
        // An empty history is not a failure: the window opens with a sentence saying there is
        // none. Running out of memory is caught here so that the exception does not unwind through
        // the window procedure.
        text = texts.empty() ? String(kStrNoHistory) : LogText(texts);
    } catch (const std::bad_alloc &) {
        Log(kMsgNoMemory, 0);
        return false;
    }
    std::string title = String(kStrTitle);
    // The title resource must contain %1, which is replaced by the item's name: a template "Log of
    // %1" and the name "Plan" would give "Log of Plan". Without the placeholder the window is
    // closed, so d is gone on return.
    const size_t at = title.find("%1");
    if (at == std::string::npos) {
        CloseLog(d);
        return false;
    }
    title.replace(at, 2, name);
    WinSetWindowText(d->frame, title.c_str());
    WinSendMsg(d->text, MLM_SETREADONLY, MPFROMLONG(TRUE), MPVOID);
    if (!d->placed)
        Place(d, b);
    // The format tells the MLE how line ends are encoded in the buffer, so it is set before the
    // import.
    WinSendMsg(d->text, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT), MPVOID);
    WinSendMsg(d->text, MLM_SETIMPORTEXPORT, MPFROMP(text.data()), MPFROMLONG(static_cast<LONG>(text.size())));
    IPT start = 0;
    // The import reads from the buffer set just before and inserts at start. The buffer is the
    // local string, so the next message detaches it before the string goes out of scope.
    WinSendMsg(d->text, MLM_IMPORT, MPFROMP(&start), MPFROMLONG(static_cast<LONG>(text.size())));
    WinSendMsg(d->text, MLM_SETIMPORTEXPORT, MPVOID, MPFROMLONG(0));
    // Puts the cursor at the beginning, so the user sees the start of the log and not its end.
    WinSendMsg(d->text, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    // Posted, not sent: showing and focusing wait until the thread takes messages again, after the
    // work in progress here is finished.
    WinPostMsg(client, WM_WIP_ACTLOG_SHOW, MPVOID, MPVOID);
    return true;
}

// The history for the window (sent by the opening, on the same thread).
void ProcessOIMReply(HWND client, const RCSTRUCT *rc)
{
    LogData *d = DataOf(client);
    WIPREQUEST *b = d ? BlockOfProcess(d->process) : nullptr;
    if (!d || !b) {
        Log(kMsgShowFailed, 0);
        CountFailure(b);
        return;
    }
    if (rc->ulRC != 0) {
        if (rc->ulRC == static_cast<ULONG>(kRcGone)) {
            // The owner's list drops the item that no longer exists.
            ChangeList gone;
            // A successful post hands the entries to the owner window. If the post fails they
            // still belong to this function and are freed here.
            if (AddChange(gone, kChangeGone, d->item) == Added::kAdded &&
                !WinPostMsg(d->owner, WM_DM_REFRESH, MPFROMP(gone.entries), MPFROMLONG(gone.count)))
                FreeChanges(gone);
        }
        Log(kMsgShowFailed, rc->ulRC);
        CountFailure(b);
        AddBusy(b, -1);
        // Must come last, since it deletes d, and the steps above still read the item and owner
        // from it.
        CloseLog(d);
        return;
    }
    if (!GetItemActivityLog(client, d, b, reinterpret_cast<const LISTHISTORYSTRUCT *>(rc->ulParam1))) {
        Log(kMsgShowFailed, 0);
        CountFailure(b);
    }
    // A window that could not show the history may have been closed with its data.
    if (WinIsWindow(0, client) && DataOf(client) == d)
        d->loading = false;
    // Balances the AddBusy(b, 1) made by WIPCreateActivityLog for this log.
    AddBusy(b, -1);
}

} // namespace

// Returns the first log frame of the owner that shows the item, and adds the number of all its log
// windows to *counter. The loop therefore runs on after a match: with three logs open and the
// second matching, it returns the second and adds 3. The kind of history is not compared, so both
// kinds share one window per item.
HWND FindMatchingWindow(HWND owner, USHORT *counter, const char *item)
{
    HENUM e = WinBeginEnumWindows(owner);
    HWND match = 0;
    while (HWND w = WinGetNextWindow(e)) {
        const HWND client = WinWindowFromID(w, FID_CLIENT);
        // The class is checked before DataOf, because other children of the owner need not keep a
        // LogData pointer, or any word, at that offset.
        if (!IsLogClient(client))
            continue;
        ++*counter;
        const LogData *d = DataOf(client);
        if (!match && d && std::strncmp(d->item, item, UID_LENGTH - 1) == 0)
            match = w;
    }
    WinEndEnumWindows(e);
    return match;
}

// Each call raises the busy count once and must lower it once. Failures here do so through fail or
// at the end; when the history message is sent, ProcessOIMReply does it instead.
bool WIPCreateActivityLog(WIPREQUEST *b, const char *item, USHORT *opened, ULONG kind)
{
    AddBusy(b, 1);
    // Undoes a failed opening. A msg of 0 skips the log entry, and a null frame means there is
    // nothing to destroy.
    auto fail = [&](ULONG msg, HWND frame) {
        if (msg)
            Log(msg, 0);
        if (frame)
            WinDestroyWindow(frame);
        CountFailure(b);
        AddBusy(b, -1);
        return false;
    };
    USHORT existing = 0;
    HWND frame = FindMatchingWindow(b->hwndOwner, &existing, item);
    LogData *d = nullptr;
    HWND client = 0;
    if (frame) {
        client = WinWindowFromID(frame, FID_CLIENT);
        d = DataOf(client);
        d->refill = true;
        d->kind = kind;
        d->loading = true;
    } else {
        HMODULE res = 0;
        GetResourceDLLHandle(&res);
        ULONG fcf =
            FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON | FCF_ACCELTABLE;
        // Created without a visible style, so nothing appears on the screen until Place shows the
        // frame with its text ready.
        frame = WinCreateStdWindow(b->hwndOwner, 0, &fcf, kLogClass, "", 0, res, kLogResources, &client);
        if (!frame || !client)
            return fail(kMsgWindow, frame);
        d = new (std::nothrow) LogData;
        if (!d)
            return fail(0, frame);
        std::memcpy(d->userId, b->szUserId, sizeof d->userId);
        d->owner = b->hwndOwner;
        d->hab = b->hab;
        std::memcpy(d->item, item, UID_LENGTH - 1);
        // With logs already open, their number is the cascade position. Otherwise it is the number
        // created by this request, since opened starts at the selection count. With three items
        // selected and the first window created but closed again on failure, opened is 4 and none
        // exist, so the second gets 4 - 3 = 1.
        d->cascade = existing != 0 ? existing : *opened - b->sel.usCount;
        d->requestSize = b->sel.usCount;
        d->process = b->hwndSelf;
        d->kind = kind;
        d->loading = true;
        d->frame = frame;
        // From here on the window owns d. If the word cannot be set, d is still owned here and is
        // deleted before the frame is destroyed.
        if (!WinSetWindowPtr(client, kDataAt, d)) {
            delete d;
            return fail(kMsgWinCall, frame);
        }
        ++*opened;
    }
    char id[UID_LENGTH] = {};
    std::memcpy(id, item, UID_LENGTH - 1);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG code = Call("Qx3ListHistory", id, [&] {
        return Qx3ListHistory(b->hSession, id, kind == 1 ? FM_HISTORY_LIBRARY_ONLY : FM_HISTORY_ALL, nullptr, &rc);
    });
    // A vanished item takes the same path as a success, because ProcessOIMReply also tells the
    // owner about it. Success without a list falls through to the failure handling below.
    if (code == kRcGone || (code == 0 && rc.ulParam1)) {
        rc.ulRC = static_cast<ULONG>(code);
        // Sent, not posted, because rc lives on this stack and the list is freed right after. The
        // handler has already counted any failure and lowered the busy count, so neither is
        // repeated here.
        WinSendMsg(client, WM_WIP_ACTLOG_HISTORY, MPVOID, MPFROMP(&rc));
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(b->hSession, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return code == 0;
    }
    // The window stays hidden (a refilled one keeps its old text) until the
    // process window closes the logs; it no longer counts as loading.
    Log(kMsgLib, static_cast<ULONG>(code), 0, "Qx3ListHistory");
    if (DataOf(client))
        DataOf(client)->loading = false;
    CountFailure(b);
    AddBusy(b, -1);
    return false;
}

void ProcessActivityLog(WIPREQUEST *b, USHORT command)
{
    b->usFailedLogs = 0;
    // Starts at the selection count, not at 0; the cascade computation in WIPCreateActivityLog
    // subtracts that count again.
    USHORT opened = b->sel.usCount;
    const ULONG kind = command == WIP_CMD_ACTLOG_CURRENT ? 1 : 0;
    for (USHORT i = 0; i < b->sel.usCount; ++i)
        if (Grants(b, i, kPrivHistory) && !WIPCreateActivityLog(b, b->sel.pUids[i], &opened, kind))
            Log(kMsgShowFailed, 0);
    ReportFailures(b);
}

// Stores the position and size of one open log window as the user's layout, which SavedLayout
// reads back. It returns true on each path, also when there is no item or no log window, or when
// storing fails; library errors are only logged.
bool ProcessSaveActLayout(SIMSESSION *s, HWND owner, const char *userId)
{
    (void)userId;
    DMUIDINFO info{};
    if (LONGFROMMR(WinSendMsg(owner, WM_DM_QUERYUID, MPFROMP(&info), MPVOID)) != 0 || IsNull(info.uid))
        return true;
    char id[UID_LENGTH] = {};
    std::memcpy(id, info.uid, UID_LENGTH - 1);
    RCSTRUCT rc{};
    if (ZarUdiGetItemType(s, id, nullptr, &rc) != 0) {
        Log(kMsgLib, rc.ulRC, 0, "ZarUdiGetItemType");
        return true;
    }
    // The log frame that holds the focus, else the first among the owner's children.
    HWND chosen = 0, first = 0;
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    HENUM e = WinBeginEnumWindows(owner);
    while (HWND w = WinGetNextWindow(e)) {
        if (!IsLogClient(WinWindowFromID(w, FID_CLIENT)))
            continue;
        if (!first)
            first = w;
        if (!chosen && Inside(focus, w))
            chosen = w;
    }
    WinEndEnumWindows(e);
    if (!chosen)
        chosen = first;
    if (!chosen)
        return true;
    SWP swp{};
    // The position is relative to the parent window, the same coordinates that Place later passes
    // to WinSetWindowPos.
    WinQueryWindowPos(chosen, &swp);
    aucf::WindowPlacement place{};
    place.x = swp.x;
    place.y = swp.y;
    place.cx = swp.cx;
    place.cy = swp.cy;
    const auto bytes = aucf::Encode(place);
    RCSTRUCT put{};
    put.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kLayoutSlot;
    // Group, name and key must stay the same as in SavedLayout, or the stored layout will not be
    // found again.
    if (AuCnfPutVal(s, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, bytes.data(),
                    static_cast<LONG>(bytes.size()), &put) != 0)
        Log(kMsgLib, put.ulRC, 0, "AuCnfPutVal");
    return true;
}

} // namespace kqz::wp

using namespace kqz::wp;

KQZ_BEGIN_C

MRESULT ActLogWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        if (!MDIChildInit(hwnd, FALSE, nullptr)) {
            Log(kMsgArrange, 0);
            // A nonzero result from WM_CREATE makes the system abandon the creation, which
            // WIPCreateActivityLog sees as a missing frame or client.
            return MRFROMLONG(1);
        }
        MDIAddToWindowMenu(hwnd, 0);
        return MRFROMLONG(0);
    case WM_WIP_ACTLOG_HISTORY:
        ProcessOIMReply(hwnd, static_cast<const RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case WM_WIP_ACTLOG_SHOW:
        // The message was posted, so the data is looked up afresh. The focus goes to the text so
        // that the keyboard scrolls it at once.
        if (LogData *d = DataOf(hwnd)) {
            WinShowWindow(d->frame, TRUE);
            WinSetFocus(HWND_DESKTOP, d->text ? d->text : hwnd);
        }
        return MRFROMLONG(0);
    case WM_SIZE:
        // The first size messages can arrive before the data or the text window exists, so both
        // are tested. mp2 carries the new width and height.
        if (LogData *d = DataOf(hwnd); d && d->text)
            WinSetWindowPos(d->text, 0, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case WM_ACTIVATE: MDIActivate(hwnd, SHORT1FROMMP(mp1), 0); return MRFROMLONG(0);
    case WM_HELP:
        if (const HWND help = WinQueryHelpInstance(hwnd))
            WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(kHelpLog), MPFROMSHORT(HM_RESOURCEID));
        return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL r{};
        const HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(ps, &r, CLR_BACKGROUND);
        WinEndPaint(ps);
        return MRFROMLONG(0);
    }
    case WM_CLOSE:
        if (LogData *d = DataOf(hwnd)) {
            // Closing now would delete the data while the reading still needs it, so the user is
            // told to wait and the window stays.
            if (d->loading) {
                Box(d->owner, kStrLogTitle, kMsgStillLoading, kStyleInformation, 0);
                return MRFROMLONG(0);
            }
            WinDestroyWindow(d->frame);
            return MRFROMLONG(0);
        }
        break;
    case WM_DESTROY: {
        LogData *d = DataOf(hwnd);
        MDIRemFromWindowMenu(hwnd, 0);
        MDIDestroy(hwnd, nullptr);
        // The word is cleared before the record is deleted, so that any message still reaching the
        // window finds null and not freed memory. Deleting null is harmless for a window that
        // never received its data.
        WinSetWindowPtr(hwnd, kDataAt, nullptr);
        delete d;
        return MRFROMLONG(0);
    }
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

KQZ_END_C
