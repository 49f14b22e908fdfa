// The work-basket container: one window per process listing the user's
// work baskets, each opened as a work queue in a library object window, with
// the item counts fetched in the background while automatic refresh is on.
#include "wbcore.h"
#include "wbint.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucnr.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzcomponents.h"
#include "kqzoar.h"
#include "kqzolg.h"
#include "kqzolw.h"

#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::wb {

namespace {

constexpr const char *kClass = "WBContClass";
// The timer ticks once a minute, and MinuteCount turns those ticks into the chosen interval.
constexpr ULONG kLockWaitMs = 1000, kTimerMs = 60000;
constexpr USHORT kPrivShown = 168, kPrivSystemOpen1 = 105, kPrivSystemOpen2 = 106;
constexpr USHORT kStrTitle = 30201, kStrDetails = 30202, kStrIcons = 30203, kStrErrTitle = 30210, kStrOpenTitle = 30211,
                 kStrIntervalTitle = 30212, kStrBusyTitle = 15057;
constexpr USHORT kMenuEmpty = 30170, kMenuRecord = 30180, kPointerBasket = 30160;
constexpr uint32_t kMsgNoMemory = 5001, kMsgWindow = 6500, kMsgResource = 6511, kMsgLock = 6292, kMsgThread = 6516,
                   kMsgBusy = 2532, kMsgPending = 4110, kMsgLowWindow = 6783, kMsgOpenFailed = 6557,
                   kMsgCloseFailed = 6563;
constexpr USHORT kHelpBusy = 2532, kHelpLowWindow = 6783;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
constexpr USHORT kCmdHelpIndex = 30141, kCmdHelpGeneral = 30142, kCmdHelpUsing = 30143, kCmdHelpKeys = 30144,
                 kCmdHelpHowDoI = 30145, kCmdProductInfo = 30146;
constexpr ULONG kHelpGeneral = 51009, kHelpHowDoI = 51337, kHelpContainer = 51026;
constexpr uint32_t kMsgNoHelp = 6794;
constexpr ULONG kViewIcons = CV_ICON | CV_FLOW, kViewDetails = CV_DETAIL | CV_FLOW | CA_DETAILSVIEWTITLES | CA_DRAWICON;

// A container record: the core, then the entry it shows.
struct Record {
    // The core has to come first: the container hands back core pointers, and EntryOf and
    // SortRecords cast them to the types they need.
    MINIRECORDCORE core;
    // The entry's position in Block::list, which EntryOf checks against the count before use.
    ULONG index;
};

// The window block, kept in the client's word 0.
struct Block {
    // The Block is made in StartWorkbasketContainer and deleted in Destroy. After it is attached,
    // only the window's thread uses it; the worker threads get copies of the client handle and the
    // session instead.
    HWND app = 0, frame = 0, client = 0, cnr = 0, dialog = 0;
    SIMSESSION *session = nullptr;
    char userId[9] = {};
    char priv[WB_PRIV_SIZE] = {};
    bool iconView = true;
    Settings settings;
    MinuteCount minutes;
    // Owned by the Block and freed with DA_FREE in Destroy. The records' text pointers lead into
    // it, so it must neither move nor be freed while the container holds records.
    WBLISTENTRY *list = nullptr;
    ULONG count = 0;
    HPOINTER icon = 0;
    HMODULE res = 0;
    // The number of background or pending operations, not a flag: a list fetch, a count pass and
    // an open can overlap. Every SetBusy(b, true) needs one matching false when its answer is
    // handled, or Close keeps refusing while refresh is off.
    int busy = 0;
    // Set while Close goes through the open windows, so that LowClosed leaves the list alone
    // during that loop.
    bool closing = false;
    bool timerOn = false;
    bool counting = false; // a count pass runs
    std::string title;
};

// Guards g_frame, and is held during the whole of StartWorkbasketContainer so that two callers
// cannot both find no container and create one each.
std::timed_mutex g_lock;
HWND g_frame = 0; // the open container's frame, 0 while none is open

Block *BlockOf(HWND client)
{
    // Null until StartWorkbasketContainer has stored the Block, and null again once Destroy has
    // cleared the word. Messages can arrive in both spans, so the window procedure checks the
    // result before it uses it.
    return static_cast<Block *>(WinQueryWindowPtr(client, 0));
}

std::string LoadText(HMODULE res, USHORT id)
{
    // A string that cannot be loaded is logged and comes back empty, so a missing text never stops
    // the window. At most 255 characters fit.
    char buf[256] = {};
    if (WinLoadString(0, res, id, sizeof buf, buf) <= 0)
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgResource, 0, DA_TEXT_NO_INSERTS, nullptr);
    return buf;
}

void SetBusy(Block *b, bool on)
{
    // Never goes below zero, so a surplus release cannot make a later operation look finished.
    b->busy = on ? b->busy + 1 : (b->busy > 0 ? b->busy - 1 : 0);
}

void SetMenuState(Block *b, USHORT id, bool enabled, int checked = -1)
{
    // The mask limits each message to one attribute, so enabling an item leaves its check mark as
    // it was. With checked at -1 the mark is not touched at all.
    auto apply = [&](HWND menu) {
        if (!menu)
            return;
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
        if (checked >= 0)
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
    };
    apply(WinWindowFromID(b->frame, FID_MENU));
}

void ApplyView(Block *b, bool icons)
{
    b->iconView = icons;
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = icons ? kViewIcons : kViewDetails;
    WinSendMsg(b->cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    // Each view command is enabled only while the other view is showing, so exactly one of the two
    // can be chosen.
    SetMenuState(b, WB_CMD_ICONVIEW, !icons);
    SetMenuState(b, WB_CMD_DETAILSVIEW, icons);
    const std::string t = b->title + " - " + LoadText(b->res, icons ? kStrIcons : kStrDetails);
    WinSetWindowText(b->frame, t.c_str());
}

SHORT SortRecords(PRECORDCORE p1, PRECORDCORE p2, void *)
{
    // The container is created with CCS_MINIRECORDCORE, so what arrives as PRECORDCORE is really a
    // mini record, and the text has to be read through that type.
    return static_cast<SHORT>(CompareDisplayTexts(reinterpret_cast<PMINIRECORDCORE>(p1)->pszIcon,
                                                  reinterpret_cast<PMINIRECORDCORE>(p2)->pszIcon));
}

void Resort(Block *b)
{
    WinSendMsg(b->cnr, CM_SORTRECORD, MPFROMP(reinterpret_cast<void *>(&SortRecords)), MPVOID);
}

// ---- the worker threads ----

void StartList(Block *b)
{
    const HWND client = b->client;
    SIMSESSION *s = b->session;
    try {
        std::thread([client, s] {
            ULONG n = 0;
            WBLISTENTRY *list = nullptr;
            // An empty hook means the library's own listing. The thread touches no Block, since
            // the window may be gone before a slow library answers.
            const ListFn &source = ListHook();
            if ((source ? source(s, &n, &list) : GetListOfWorkbaskets(s, &n, &list)) != 0) {
                if (list)
                    DA_FREE(list);
                // A failure is posted as an empty list. The window thread then lowers the busy
                // count just as it does after a success.
                WinPostMsg(client, WB_WB_INFO_READY, MPVOID, MPVOID);
                return;
            }
            // The list changes owner with the post: if it is accepted the window procedure owns
            // it, and if it is refused the thread frees it.
            if (!WinPostMsg(client, WB_WB_INFO_READY, MPFROMLONG(n), MPFROMP(list)) && list)
                DA_FREE(list);
        }).detach();
        // Raised after the thread has started, yet in time: the answer is a posted message, which
        // this same window thread cannot handle before it returns to its message loop. If the
        // thread cannot start, the count stays unraised.
        SetBusy(b, true);
    } catch (...) {
        Log(__LINE__, kMsgThread, 0);
    }
}

// The count thread works on its own copy of the ids and posts the counts
// in a block of their own, which the window thread takes into the list (or
// the thread frees when the window is gone); one pass runs at a time.
void StartCounts(Block *b)
{
    // A pass that is already running is not doubled; the request is dropped and the next due tick
    // asks again.
    if (!b->list || !b->count || b->counting)
        return;
    const HWND client = b->client;
    SIMSESSION *s = b->session;
    std::vector<std::string> uids;
    // Baskets the container does not show are counted too, so that element i of the answer belongs
    // to entry i of the list.
    for (ULONG i = 0; i < b->count; ++i)
        uids.emplace_back(b->list[i].uid, strnlen(b->list[i].uid, WB_UID_SIZE));
    SetBusy(b, true);
    b->counting = true;
    try {
        std::thread([client, s, uids = std::move(uids)] {
            auto *counts = new std::vector<std::string>(FetchCounts(s, uids));
            if (!WinPostMsg(client, WB_UPDATE_CNR_TEXT, MPFROMP(counts), MPVOID))
                delete counts;
        }).detach();
    } catch (...) {
        // No thread means no WB_UPDATE_CNR_TEXT to undo these marks. Left set, counting would
        // block every later pass.
        b->counting = false;
        SetBusy(b, false);
        Log(__LINE__, kMsgThread, 0);
    }
}

void StartTimer(Block *b)
{
    // The minutes start again from zero, so the next automatic pass is a full interval away.
    // Callers that want counts at once also call StartCounts.
    b->minutes.Reset();
    WinStartTimer(0, b->client, WB_ID_TIMER, kTimerMs);
    b->timerOn = true;
}

void StopTimer(Block *b)
{
    if (b->timerOn)
        WinStopTimer(0, b->client, WB_ID_TIMER);
    b->timerOn = false;
    b->minutes.Reset();
}

// ---- messages ----

void InfoReady(Block *b, ULONG n, WBLISTENTRY *list)
{
    // Comes before the check for an empty list, so that a container without baskets still gets its
    // view and its full title.
    ApplyView(b, b->iconView);
    b->list = list;
    b->count = list ? n : 0;
    // Covers a failed fetch as well, where the list is null. A block that came with a count of 0
    // is freed here because no entry will ever refer to it.
    if (!b->count) {
        if (list)
            DA_FREE(list);
        b->list = nullptr;
        SetBusy(b, false);
        return;
    }
    if (!b->icon)
        b->icon = WinLoadPointer(HWND_DESKTOP, b->res, kPointerBasket);
    for (ULONG i = 0; i < b->count; ++i) {
        WBLISTENTRY &e = b->list[i];
        RCSTRUCT q{};
        // This reads the basket's own privilege string. An entry without the privilege stays in
        // the list, only without a record, so positions in the list remain valid.
        e.fShown = Qx3QueryPrivBuffer(e.szWorkBasketPrivString, kPrivShown, &q) == 0 && q.usParam == 1;
        if (!e.fShown)
            continue;
        // The container allocates the record, and the size passed is only what Record adds beyond
        // the mini core.
        auto *r = static_cast<Record *>(PVOIDFROMMP(
            WinSendMsg(b->cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Record) - sizeof(MINIRECORDCORE)), MPFROMLONG(1))));
        if (!r) {
            // An entry that got no record counts as not shown, so UpdateTexts passes over it.
            e.fShown = 0;
            continue;
        }
        r->index = i;
        // The container draws straight from the entry's own buffer. UpdateTexts can therefore
        // rewrite the text in place and needs only to invalidate the records.
        r->core.pszIcon = e.szDisplay;
        r->core.hptrIcon = b->icon;
        e.pRecord = r;
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
        ri.zOrder = CMZ_TOP;
        ri.cRecordsInsert = 1;
        ri.fInvalidateRecord = TRUE;
        WinSendMsg(b->cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri));
    }
    Resort(b);
    // The Open command works on the record with the cursor, so the first record in sorted order
    // gets it.
    if (auto *first = PVOIDFROMMP(WinSendMsg(b->cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))))
        WinSendMsg(b->cnr, CM_SETRECORDEMPHASIS, MPFROMP(first), MPFROM2SHORT(TRUE, CRA_CURSORED));
    if (b->settings.autoRefresh) {
        StartTimer(b);
        // StartCounts raises the busy count itself, and the release at the end settles only the
        // list fetch. The count goes from 1 to 2, back to 1 here, and to 0 when UpdateTexts has
        // run.
        StartCounts(b);
        SetMenuState(b, WB_CMD_AUTOREFRESH, true, 1);
        SetMenuState(b, WB_CMD_INTERVAL, true);
    }
    SetBusy(b, false);
}

void UpdateTexts(Block *b, std::vector<std::string> *counts)
{
    // Null counts mean a pure redraw, posted by ToggleRefresh. The counting mark is then left
    // alone, because a real pass may still be running and its answer has yet to come.
    if (counts) {
        // An empty text marks a basket whose count was not fetched, and its old count stays. A
        // text of more than 10 digits would not fit szCount and is passed over too.
        for (ULONG i = 0; i < b->count && i < counts->size(); ++i)
            if (const std::string &c = (*counts)[i]; !c.empty() && c.size() < WB_COUNT_SIZE)
                std::memcpy(b->list[i].szCount, c.c_str(), c.size() + 1);
        delete counts;
        b->counting = false;
    }
    for (ULONG i = 0; i < b->count; ++i) {
        WBLISTENTRY &e = b->list[i];
        if (!e.fShown || !e.pRecord)
            continue;
        // With refresh on, a basket "Claims" with the count "125" reads "Claims [125]"; with
        // refresh off it reads "Claims", while szCount keeps its value.
        FormatDisplayText(e.szName, e.szCount, b->settings.autoRefresh, e.szDisplay);
    }
    WinSendMsg(b->cnr, CM_INVALIDATERECORD, MPVOID, MPFROM2SHORT(0, CMA_TEXTCHANGED));
    // The count is part of the text the records are sorted by, so new counts can change their
    // order.
    Resort(b);
    SetBusy(b, false);
}

void ToggleRefresh(Block *b)
{
    if (b->settings.autoRefresh) {
        b->settings.autoRefresh = false;
        StopTimer(b);
        // Raised for the message posted next, since UpdateTexts lowers the count once for every
        // message it handles.
        SetBusy(b, true);
        WinPostMsg(b->client, WB_UPDATE_CNR_TEXT, MPVOID, MPVOID);
        SetMenuState(b, WB_CMD_AUTOREFRESH, true, 0);
        SetMenuState(b, WB_CMD_INTERVAL, false);
    } else {
        b->settings.autoRefresh = true;
        StartTimer(b);
        StartCounts(b);
        SetMenuState(b, WB_CMD_AUTOREFRESH, true, 1);
        SetMenuState(b, WB_CMD_INTERVAL, true);
    }
}

WBLISTENTRY *EntryOf(Block *b, PRECORDCORE rec)
{
    if (!rec)
        return nullptr;
    const ULONG i = reinterpret_cast<Record *>(rec)->index;
    return i < b->count ? &b->list[i] : nullptr;
}

// The request of an entry's open, kept until its window answers.
struct OpenRequest {
    // Lives inside the request because the answer comes in a later message, long after OpenEntry
    // has returned. pApplData leads from the answer back to the request.
    RCSTRUCT rc{};
    // A position instead of a pointer; both answer handlers check it against the count before they
    // use it.
    ULONG index = 0;
};

void OpenEntry(Block *b, PRECORDCORE rec)
{
    WBLISTENTRY *e = EntryOf(b, rec);
    if (!e)
        return;
    // A basket that is open already is brought forward instead of opened twice. A minimised window
    // has to be restored; any other is only raised and activated.
    if (e->hwndFrame) {
        SWP swp{};
        WinQueryWindowPos(e->hwndFrame, &swp);
        if (swp.fl & SWP_MINIMIZE)
            WinSetWindowPos(e->hwndFrame, 0, 0, 0, 0, 0, SWP_RESTORE | SWP_SHOW | SWP_ACTIVATE);
        else
            WinSetWindowPos(e->hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
        return;
    }
    auto *rq = new (std::nothrow) OpenRequest;
    if (!rq) {
        Log(__LINE__, kMsgNoMemory, kMsgNoMemory);
        return;
    }
    rq->index = static_cast<ULONG>(e - b->list);
    rq->rc.pApplData = rq;
    // Opening takes three steps: this call asks for a window, WindowCreated puts the basket into
    // it, and ObjectOpened marks the record. The same request travels through all of them and is
    // deleted wherever the chain ends.
    const ULONG r = Qx3LibObjCreateWin(b->session, b->client, b->userId, 0, 0, 0, 0, 0, WB_OBJ_WIN_OPEN, &rq->rc);
    if (r != 0) {
        MsgDisplayMessage(b->frame, kStrOpenTitle, e->szDisplay, kMsgLowWindow, MB_OK | MB_ERROR | MB_HELP,
                          kHelpLowWindow, nullptr);
        Log(__LINE__, kMsgLowWindow, r, "Qx3LibObjCreateWin");
        delete rq;
        return;
    }
    // Stays raised across both answers, and is lowered where WindowCreated fails or when
    // ObjectOpened finishes.
    SetBusy(b, true);
}

void WindowCreated(Block *b, ULONG code, RCSTRUCT *rc)
{
    auto *rq = rc ? static_cast<OpenRequest *>(rc->pApplData) : nullptr;
    WBLISTENTRY *e = rq && rq->index < b->count ? &b->list[rq->index] : nullptr;
    // Taken out now because rc lies inside the request and is wiped before the second call.
    const HWND low = rc ? static_cast<HWND>(rc->ulParam1) : 0;
    if (code != 0 || !rq || !low || !e) {
        MsgDisplayMessage(b->frame, kStrOpenTitle, e ? e->szDisplay : "", kMsgLowWindow, MB_OK | MB_ERROR | MB_HELP,
                          kHelpLowWindow, nullptr);
        Log(__LINE__, kMsgLowWindow, code);
        delete rq;
        SetBusy(b, false);
        return;
    }
    e->hwndFrame = WinQueryWindow(low, QW_PARENT);
    LOWITEM item{};
    item.ulStruct = LOWITEM_STRUCT;
    item.usObjType = LOW_OBJ_WORKQ;
    std::memcpy(item.uid, e->uid, UID_LENGTH);
    // A basket the system controls opens for display unless the user may
    // work its items freely.
    RCSTRUCT q1{}, q2{};
    // These privileges come from the user's string, not from the basket's, and either of the two
    // is enough.
    const bool freeHand = (Qx3QueryPrivBuffer(b->priv, kPrivSystemOpen1, &q1) == 0 && q1.usParam == 1) ||
                          (Qx3QueryPrivBuffer(b->priv, kPrivSystemOpen2, &q2) == 0 && q2.usParam == 1);
    const bool system = e->bSystemCntl == 1 && !freeHand;
    // The two values are always opposite: a system-controlled basket without the free hand gets
    // options 1 and extra 0, every other one gets 0 and 1.
    const USHORT options = system ? 1 : 0, extra = system ? 0 : 1;
    rq->rc = RCSTRUCT{};
    rq->rc.pApplData = rq;
    const ULONG r = Qx3LibObjOpenObject(b->session, b->client, low, &item, options, 0, 0, 0, extra, 0, 0,
                                        WB_OBJ_WIN_OBJ_OPEN, &rq->rc);
    if (r != 0) {
        MsgDisplayMessage(b->frame, kStrOpenTitle, e->szDisplay, kMsgOpenFailed, MB_OK | MB_ERROR, 0, nullptr);
        Log(__LINE__, kMsgOpenFailed, r, "Qx3LibObjOpenObject");
        delete rq;
        SetBusy(b, false);
    }
}

void ObjectOpened(Block *b, ULONG code, RCSTRUCT *rc)
{
    auto *rq = rc ? static_cast<OpenRequest *>(rc->pApplData) : nullptr;
    WBLISTENTRY *e = rq && rq->index < b->count ? &b->list[rq->index] : nullptr;
    if (e && e->pRecord) {
        if (code == 0) {
            // The in-use mark stays until LowClosed takes it off again.
            WinSendMsg(b->cnr, CM_SETRECORDEMPHASIS, MPFROMP(e->pRecord), MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_INUSE));
        } else {
            // The close needs a block that outlives this function, so the request's own cannot
            // serve. WB_CLOSE_REPLY deletes it; when the close is not accepted no reply is
            // expected, and it is deleted here.
            auto *close = new (std::nothrow) RCSTRUCT{};
            const HWND low = static_cast<HWND>(rc->ulParam1);
            if (!close || Qx3LibObjCloseObject(b->session, b->client, low, nullptr, WB_CLOSE_REPLY, close) != 0) {
                Log(__LINE__, kMsgCloseFailed, code, "Qx3LibObjCloseObject");
                delete close;
            }
            e->hwndFrame = 0;
        }
    }
    // Comes last because rc is a part of this request and is read above.
    delete rq;
    SetBusy(b, false);
}

void LowClosed(Block *b, RCSTRUCT *rc)
{
    if (rc && !b->closing) {
        // The notice names the library object window, whereas an entry keeps its frame, so the
        // parent is what has to be compared.
        const HWND frame = WinQueryWindow(static_cast<HWND>(rc->ulParam1), QW_PARENT);
        for (ULONG i = 0; i < b->count; ++i) {
            WBLISTENTRY &e = b->list[i];
            if (e.hwndFrame && e.hwndFrame == frame) {
                if (e.pRecord)
                    WinSendMsg(b->cnr, CM_SETRECORDEMPHASIS, MPFROMP(e.pRecord),
                               MPFROM2SHORT(FALSE, CRA_SELECTED | CRA_INUSE));
                e.hwndFrame = 0;
            }
        }
    }
    // Freed on every path, also while the container is closing. This block belongs to the client
    // allocator, unlike the one in WB_CLOSE_REPLY, which came from new.
    if (rc)
        DA_FREE(rc);
}

void SaveSettings(Block *b)
{
    SWP swp{};
    WinQueryWindowPos(b->frame, &swp);
    Settings s = b->settings;
    s.flags = KeptFrameFlags(swp.fl);
    // For a minimised or maximised frame the current rectangle is not the one to come back to, so
    // the restore rectangle is read from the window words. These are unsigned 16-bit values, and
    // the cast brings back negative positions: 0xFFF6 becomes -10.
    if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        s.x = static_cast<int16_t>(WinQueryWindowUShort(b->frame, QWS_XRESTORE));
        s.y = static_cast<int16_t>(WinQueryWindowUShort(b->frame, QWS_YRESTORE));
        s.cx = static_cast<int16_t>(WinQueryWindowUShort(b->frame, QWS_CXRESTORE));
        s.cy = static_cast<int16_t>(WinQueryWindowUShort(b->frame, QWS_CYRESTORE));
    } else {
        s.x = swp.x, s.y = swp.y, s.cx = swp.cx, s.cy = swp.cy;
    }
    const auto rec = EncodeSettings(s);
    const USHORT key = kCnfKey;
    RCSTRUCT rc{};
    // The result is not looked at: settings that cannot be saved do not keep the window open.
    AuCnfPutVal(b->session, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), static_cast<LONG>(rec.size()), &rc);
}

MRESULT Close(Block *b, HWND hwnd, MPARAM mp2)
{
    // Pending work blocks a close only while automatic refresh is off. With refresh on, a count
    // pass may be running at any time; its thread holds no Block and deletes its counts itself
    // when the post fails.
    if (b->busy && !b->settings.autoRefresh) {
        // With a nonzero mp2 the message box is only posted, so the sender gets its answer at once
        // and does not wait for someone to dismiss the box.
        if (LONGFROMMP(mp2))
            WinPostMsg(hwnd, WB_CLOSE_REFUSED, MPVOID, MPVOID);
        else
            MsgDisplayMessage(b->frame, kStrBusyTitle, b->title.c_str(), kMsgBusy, MB_OK | MB_INFORMATION | MB_HELP,
                              kHelpBusy, nullptr);
        return MRFROMLONG(1);
    }
    // The dialog keeps a pointer to the Block, so it has to go first. This path posts no
    // WB_INTERVAL_DLG_ENDED, hence the handle is cleared here.
    if (b->dialog) {
        WinDestroyWindow(b->dialog);
        b->dialog = 0;
    }
    SetBusy(b, true);
    b->closing = true;
    for (ULONG i = 0; i < b->count; ++i) {
        WBLISTENTRY &e = b->list[i];
        if (!e.hwndFrame || !WinIsWindow(0, e.hwndFrame))
            continue;
        // The close is sent, not posted, because the answer decides: a nonzero one means that
        // window stays open, and the container then stays open too. Windows closed earlier in the
        // loop remain closed.
        if (LONGFROMMR(WinSendMsg(e.hwndFrame, WM_CLOSE, MPVOID, MPVOID)) != 0) {
            SetBusy(b, false);
            b->closing = false;
            return MRFROMLONG(1);
        }
        e.hwndFrame = 0;
    }
    // Has to come before the destruction, since it reads the frame's position and window words.
    SaveSettings(b);
    // Destroying the frame takes the client with it, and its WM_DESTROY deletes the Block. Nothing
    // may use b after this line.
    WinDestroyWindow(b->frame);
    return MRFROMLONG(0);
}

void Destroy(Block *b, HWND hwnd)
{
    StopTimer(b);
    if (b->cnr) {
        // The records go before the list is freed, because their text pointers lead into its
        // entries.
        WinSendMsg(b->cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
        WinDestroyWindow(b->cnr);
    }
    if (b->list)
        DA_FREE(b->list);
    const HWND app = b->app;
    // Cleared before the delete, so a message that still arrives finds no Block instead of a dead
    // one.
    WinSetWindowPtr(hwnd, 0, nullptr);
    delete b;
    if (app)
        WinPostMsg(app, WB_MSG_CLOSED, MPFROMLONG(WB_MSG_CLOSED_WHICH), MPVOID);
    // From here on StartWorkbasketContainer can create a new container; until then it reports the
    // old one as existing.
    std::lock_guard<std::timed_mutex> l(g_lock);
    g_frame = 0;
}

void ContextMenu(Block *b, PRECORDCORE rec)
{
    const HWND menu = WinLoadMenu(HWND_DESKTOP, b->res, rec ? kMenuRecord : kMenuEmpty);
    if (!menu)
        return;
    if (!rec) {
        // This menu is loaded afresh each time, and SetMenuState reaches only the frame's menu
        // bar, so the current states have to be set here as well.
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(WB_CMD_ICONVIEW, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, b->iconView ? MIA_DISABLED : 0));
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(WB_CMD_DETAILSVIEW, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, b->iconView ? 0 : MIA_DISABLED));
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(WB_CMD_AUTOREFRESH, TRUE),
                   MPFROM2SHORT(MIA_CHECKED, b->settings.autoRefresh ? MIA_CHECKED : 0));
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(WB_CMD_INTERVAL, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, b->settings.autoRefresh ? 0 : MIA_DISABLED));
    }
    POINTL p{};
    WinQueryPointerPos(HWND_DESKTOP, &p);
    WinPopupMenu(HWND_DESKTOP, b->client, menu, p.x, p.y, 0, 0);
}

void Help(Block *b, ULONG msg, ULONG panel)
{
    if (const HWND help = WinQueryHelpInstance(b->frame))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

void OpenIntervalDialog(Block *b)
{
    if (b->dialog) {
        WinSetWindowPos(b->dialog, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
        return;
    }
    // The Block goes along as the creation parameter and reaches the dialog as mp2 of WM_INITDLG.
    b->dialog = WinLoadDlg(HWND_DESKTOP, b->client, WBSetIntervalDlgProc, b->res, WB_DLG_INTERVAL, b);
    if (b->dialog)
        WinShowWindow(b->dialog, TRUE);
}

void NewInterval(Block *b, ULONG minutes)
{
    // An unchanged interval does nothing, so pressing Apply without an edit neither fetches counts
    // nor restarts the minutes.
    if (!ValidInterval(static_cast<long>(minutes)) || minutes == b->settings.interval)
        return;
    b->settings.interval = minutes;
    StartCounts(b);
    // Starts the minutes afresh. Going from 10 to 5 after 7 minutes makes the next automatic pass
    // due 5 minutes from now.
    if (b->settings.autoRefresh)
        StartTimer(b);
}

// ---- the interval dialog ----

struct Dialog {
    Block *b = nullptr;
    // The last valid value seen in the spin field, used both for applying and for putting the
    // field right after an invalid entry.
    ULONG pending = 0;
    bool changed = false;
};

} // namespace

void SetCountSource(CountFn fn)
{
    CountHook() = std::move(fn);
}

void SetListSource(ListFn fn)
{
    ListHook() = std::move(fn);
}

} // namespace kqz::wb

using namespace kqz::wb;

KQZ_BEGIN_C

MRESULT WBSetIntervalDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<Dialog *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        d = new Dialog;
        d->b = static_cast<Block *>(PVOIDFROMMP(mp2));
        d->pending = d->b->settings.interval;
        // Stored before the spin field is set up, so that a notification raised by these messages
        // finds its data.
        WinSetWindowPtr(hwnd, QWL_USER, d);
        WinSendDlgItemMsg(hwnd, WB_ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(kMaxInterval), MPFROMLONG(kMinInterval));
        WinSendDlgItemMsg(hwnd, WB_ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(d->pending), MPVOID);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (d && SHORT1FROMMP(mp1) == WB_ID_SPIN &&
            (SHORT2FROMMP(mp1) == SPBN_ENDSPIN || SHORT2FROMMP(mp1) == SPBN_CHANGE)) {
            // A field emptied while a person types a new number is no value yet.
            if (SHORT2FROMMP(mp1) == SPBN_CHANGE && WinQueryWindowTextLength(WinWindowFromID(hwnd, WB_ID_SPIN)) == 0)
                return MRFROMLONG(0);
            LONG v = 0;
            WinSendDlgItemMsg(hwnd, WB_ID_SPIN, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
            if (ValidInterval(v)) {
                // Once set, the mark stays: going from 10 to 15 and back to 10 still counts as
                // changed, and closing the dialog still asks.
                d->changed = d->changed || static_cast<ULONG>(v) != d->pending;
                d->pending = static_cast<ULONG>(v);
            } else {
                // A value outside 1 to 60 is answered with a beep and replaced by the last valid
                // one, so pending never leaves the range.
                WinAlarm(HWND_DESKTOP, 0);
                WinSendDlgItemMsg(hwnd, WB_ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(d->pending), MPVOID);
            }
            SetDefaultButton(hwnd, WB_ID_APPLY);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!d)
            break;
        switch (SHORT1FROMMP(mp1)) {
        case WB_ID_APPLY: {
            // What is typed counts as the last spin did.
            WinSendMsg(hwnd, WM_CONTROL, MPFROM2SHORT(WB_ID_SPIN, SPBN_ENDSPIN), MPVOID);
            // Posted, not sent: the client takes the new rate, and then the notice that the dialog
            // ended, after this handler has finished.
            WinPostMsg(d->b->client, WB_SET_NEW_REF_RATE, MPFROMLONG(d->pending), MPVOID);
            d->changed = false;
            WinPostMsg(d->b->client, WB_INTERVAL_DLG_ENDED, MPVOID, MPVOID);
            WinDestroyWindow(hwnd);
            return MRFROMLONG(0);
        }
        case WB_ID_CANCEL:
        case DID_CANCEL:
            WinPostMsg(d->b->client, WB_INTERVAL_DLG_ENDED, MPVOID, MPVOID);
            WinDestroyWindow(hwnd);
            return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case WM_CLOSE:
        if (d) {
            // OK applies the pending value and any other answer drops it; the dialog closes in
            // both cases.
            if (d->changed && MsgDisplayMessage(hwnd, kStrIntervalTitle, nullptr, kMsgPending, MB_OKCANCEL | MB_QUERY,
                                                0, nullptr) == MBID_OK)
                WinPostMsg(d->b->client, WB_SET_NEW_REF_RATE, MPFROMLONG(d->pending), MPVOID);
            WinPostMsg(d->b->client, WB_INTERVAL_DLG_ENDED, MPVOID, MPVOID);
        }
        WinDestroyWindow(hwnd);
        return MRFROMLONG(0);
    case WM_DESTROY:
        // Every way out of the dialog leads here, so this is the one place where its data is
        // deleted. If WM_INITDLG never ran, d is null and the delete does nothing.
        delete d;
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT WBClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Block *b = BlockOf(hwnd);
    switch (msg) {
    case WM_CREATE: return MRFROMLONG(0);
    case WB_PASS_WINDOW_WORDS:
        if (b) {
            // The container is not made in WM_CREATE because the Block is not attached yet at that
            // point; StartWorkbasketContainer posts this message once it is.
            b->cnr = WinCreateWindow(hwnd, WC_CONTAINER, "",
                                     WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_SINGLESEL, 0, 0, 0, 0,
                                     hwnd, HWND_TOP, WB_ID_CONTAINER, nullptr, nullptr);
            // The details view's columns: the basket's icon and its text.
            if (DASetContainerViews(b->cnr) != 0)
                Log(__LINE__, kMsgResource, 0, "DASetContainerViews");
            // The interval can be chosen only while refresh is on, and InfoReady enables the item
            // if the saved settings say so.
            SetMenuState(b, WB_CMD_INTERVAL, false);
            // The frame got its size before the container existed, so WM_SIZE could not fit it and
            // the first fit is made here.
            SWP swp{};
            WinQueryWindowPos(hwnd, &swp);
            WinSetWindowPos(b->cnr, 0, 0, 0, swp.cx, swp.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
            WinSetFocus(HWND_DESKTOP, b->cnr);
            StartList(b);
        }
        return MRFROMLONG(0);
    case WB_WB_INFO_READY:
        // Without a Block nobody would take the list over, so it is freed here. WB_UPDATE_CNR_TEXT
        // treats its counts the same way, with delete because they came from new.
        if (b)
            InfoReady(b, LONGFROMMP(mp1), static_cast<WBLISTENTRY *>(PVOIDFROMMP(mp2)));
        else if (mp2)
            DA_FREE(PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    case WB_UPDATE_CNR_TEXT:
        if (b)
            UpdateTexts(b, static_cast<std::vector<std::string> *>(PVOIDFROMMP(mp1)));
        else
            delete static_cast<std::vector<std::string> *>(PVOIDFROMMP(mp1));
        return MRFROMLONG(0);
    case WB_SET_NEW_REF_RATE:
        if (b)
            NewInterval(b, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case WB_INTERVAL_DLG_ENDED:
        if (b)
            b->dialog = 0;
        return MRFROMLONG(0);
    case WB_CLOSE_REFUSED:
        if (b)
            MsgDisplayMessage(b->frame, kStrBusyTitle, b->title.c_str(), kMsgBusy, MB_OK | MB_INFORMATION | MB_HELP,
                              kHelpBusy, nullptr);
        return MRFROMLONG(0);
    case WB_OBJ_WIN_OPEN:
        if (b)
            WindowCreated(b, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case WB_OBJ_WIN_OBJ_OPEN:
        if (b)
            ObjectOpened(b, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    // Deletes the block ObjectOpened made for its close request; no Block is needed for that.
    case WB_CLOSE_REPLY: delete static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)); return MRFROMLONG(0);
    case LW_CLOSE:
        if (b)
            LowClosed(b, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        else if (mp2)
            DA_FREE(PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (b && SHORT1FROMMP(mp1) == WB_ID_CONTAINER) {
            switch (SHORT2FROMMP(mp1)) {
            case CN_ENTER: {
                auto *n = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
                OpenEntry(b, n ? n->pRecord : nullptr);
                break;
            }
            case CN_CONTEXTMENU: ContextMenu(b, static_cast<PRECORDCORE>(PVOIDFROMMP(mp2))); break;
            case CN_HELP: Help(b, HM_DISPLAY_HELP, kHelpContainer); break;
            default: break;
            }
        }
        return MRFROMLONG(0);
    case WM_TIMER:
        // Tick stands last so that minutes are counted only while refresh is on. At an interval of
        // 10, nine ticks pass and the tenth starts a count.
        if (b && SHORT1FROMMP(mp1) == WB_ID_TIMER && b->settings.autoRefresh && b->minutes.Tick(b->settings.interval))
            StartCounts(b);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!b)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case WB_CMD_OPEN: {
            auto *rec = static_cast<PRECORDCORE>(PVOIDFROMMP(
                WinSendMsg(b->cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_CURSORED))));
            OpenEntry(b, rec);
            break;
        }
        case WB_CMD_ICONVIEW: ApplyView(b, true); break;
        case WB_CMD_DETAILSVIEW: ApplyView(b, false); break;
        case WB_CMD_AUTOREFRESH: ToggleRefresh(b); break;
        case WB_CMD_INTERVAL: OpenIntervalDialog(b); break;
        case kCmdHelpIndex: Help(b, HM_HELP_INDEX, 0); break;
        case kCmdHelpGeneral: Help(b, HM_DISPLAY_HELP, kHelpGeneral); break;
        case kCmdHelpUsing: Help(b, HM_DISPLAY_HELP, 0); break;
        case kCmdHelpKeys: Help(b, HM_DISPLAY_HELP, kKeysHelpPanel); break;
        case kCmdHelpHowDoI: Help(b, HM_DISPLAY_HELP, kHelpHowDoI); break;
        case kCmdProductInfo: DisplayLogo(b->frame, 1); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_SIZE:
        if (b && b->cnr)
            WinSetWindowPos(b->cnr, 0, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    // The answer is 0 when the window closed and 1 when it stays open.
    case WM_CLOSE:
        if (b)
            return Close(b, hwnd, mp2);
        return MRFROMLONG(0);
    case WM_DESTROY:
        if (b)
            Destroy(b, hwnd);
        return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

ULONG StartWorkbasketContainer(SIMSESSION *hSession, HWND hwndOwner, HWND *phwndFrame, const char *pszUserID,
                               const char *pszPrivString, ULONG ulOpenMode)
{
    if (phwndFrame)
        *phwndFrame = 0;
    std::unique_lock<std::timed_mutex> lock(g_lock, std::defer_lock);
    // Waits at most a second, so a caller is not held up without end behind another start.
    if (!lock.try_lock_for(std::chrono::milliseconds(kLockWaitMs))) {
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgLock, 0, DA_TEXT_NO_INSERTS, nullptr);
        return WB_RC_FAILED;
    }
    // There is one container per process. A second start leaves the existing window as it is,
    // tells the owner by message, and hands back the same frame.
    if (g_frame) {
        if (hwndOwner)
            WinPostMsg(hwndOwner, WB_MSG_EXISTS, MPFROMLONG(WB_MSG_EXISTS), MPVOID);
        if (phwndFrame)
            *phwndFrame = g_frame;
        return WB_RC_EXISTS;
    }
    auto *b = new (std::nothrow) Block;
    if (!b)
        return kMsgNoMemory;
    b->app = hwndOwner;
    b->session = hSession;
    // Copies at most 8 characters, and the privilege string below at most 400. Both arrays start
    // zeroed, so the last byte stays a NUL, and a null argument leaves an empty text.
    std::strncpy(b->userId, pszUserID ? pszUserID : "", sizeof b->userId - 1);
    std::strncpy(b->priv, pszPrivString ? pszPrivString : "", sizeof b->priv - 1);
    b->iconView = ulOpenMode != 0;
    GetResourceDLLHandle(&b->res);
    b->title = LoadText(b->res, kStrTitle);
    // The 8 extra window bytes hold the Block pointer that BlockOf reads.
    WinRegisterClass(0, kClass, WBClientWindowProc, CS_SIZEREDRAW, 8);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
                FCF_TASKLIST;
    HWND client = 0;
    const HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClass, b->title.c_str(), 0, b->res, WB_ID_RESOURCES, &client);
    if (!frame) {
        MsgDisplayMessage(hwndOwner, kStrErrTitle, nullptr, kMsgWindow, MB_OK | MB_ERROR, 0, nullptr);
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgWindow, 0, DA_TEXT_NO_INSERTS, nullptr);
        // The Block is not attached to a window yet, so no WM_DESTROY will delete it.
        delete b;
        return WB_RC_FAILED;
    }
    b->frame = frame;
    b->client = client;
    // The application's help serves the container too.
    const HWND help = hwndOwner ? WinQueryHelpInstance(hwndOwner) : 0;
    if (!help || !WinAssociateHelpInstance(help, frame))
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgNoHelp, 0, DA_TEXT_NO_INSERTS, nullptr);
    // The saved place and refresh; without them a quarter of the screen in
    // from its corner, half of it in size, refresh off every 10 minutes.
    std::array<uint8_t, kSettingsSize> rec{};
    const USHORT key = kCnfKey;
    RCSTRUCT rc{};
    std::optional<Settings> saved;
    // A missing or unreadable record is no error; the defaults in Settings then stand.
    if (AuCnfGetVal(hSession, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), static_cast<LONG>(rec.size()), &rc) == 0)
        saved = DecodeSettings(rec);
    if (saved)
        b->settings = *saved;
    const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // On a 1920 by 1080 screen this gives position 480, 270 and size 960 by 540. A saved record
    // with no positive size still supplies the refresh settings, but not the place.
    LONG x = sx / 4, y = sy / 4, cx = sx / 2, cy = sy / 2;
    if (saved && saved->cx > 0 && saved->cy > 0)
        x = saved->x, y = saved->y, cx = saved->cx, cy = saved->cy;
    if (!WinSetWindowPtr(client, 0, b)) {
        MsgDisplayMessage(hwndOwner, kStrErrTitle, nullptr, kMsgResource, MB_OK | MB_ERROR, 0, nullptr);
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgResource, 0, DA_TEXT_NO_INSERTS, nullptr);
    }
    WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    // Maximised only after the normal rectangle has been set, so restoring the window later
    // returns to that rectangle.
    if (saved && (saved->flags & kFlagMaximised))
        WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    // Posted after the Block is attached and the frame has its size, since the handler needs both.
    WinPostMsg(client, WB_PASS_WINDOW_WORDS, MPVOID, MPVOID);
    // The lock is still held, so another starter sees either no container or this finished frame.
    g_frame = frame;
    if (phwndFrame)
        *phwndFrame = frame;
    return 0;
}

KQZ_END_C
