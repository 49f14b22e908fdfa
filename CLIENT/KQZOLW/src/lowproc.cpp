// The client's window procedure (system messages and the document-manager
// messages), the frame subclass and the access-violation list.
#include "lowdata.h"
#include "lowrules.h"
#include "partners.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzoar.h"

#include "kqz/alarm.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kqz::low {
namespace {

constexpr ULONG kMsgCloseBusy = 2532, kMsgLogPane = 6605, kMsgRequestLost = 6780, kMsgLogLib = 6506;
constexpr USHORT kHelpCloseBusy = 15208;
constexpr USHORT kBoxStyle = 48;
constexpr ULONG kKeysHelp = 10542;
constexpr USHORT kHelpExtended = 15102, kHelpId = 15105;
constexpr size_t kOpenedStep = 10;
constexpr ULONG kInUseText = 15015, kInUseMle = 15001, kInUseRetry = 15002, kInUseDisplay = 15003;
constexpr ULONG kRcCheckedOut = 3022;
constexpr size_t kHolderEntrySize = 52, kHolderTextOffset = 8;

// True while an open, save or close is still under way. WM_DM_CLOSE and Close test it so that a
// second close is not started on top of unfinished work.
bool Busy(const LowData *d)
{
    return d->state & (kOpening | kSaving | kClosing);
}

MRESULT Ret(ULONG v)
{
    return MRFROMLONG(v);
}

// Fills the caller's list with the selected objects. An open selection manager pane answers for
// itself; otherwise the window reports its own object as a list of one. A window with nothing
// open, or with a work queue, gives an empty list.
MRESULT QueryUids(LowData *d, DMUIDLIST *list)
{
    if (!list)
        return Ret(0);
    list->ulSet = 1;
    Pane &sm = d->panes[LOW_PANE_SELMGR];
    if (sm.hwnd && (sm.status & LOW_PANE_OPEN))
        return WinSendMsg(sm.hwnd, WM_DM_QUERYUIDS, MPFROMP(list), MPVOID);
    // The list is emptied before any early return, so a caller that gets an empty or failed answer
    // never sees stale counts or pointers.
    list->usCount = 0;
    list->pUids = nullptr;
    list->pPrivStrings = nullptr;
    list->pusTypes = nullptr;
    if (!(d->state & kOpen) || d->objectType == LOW_OBJ_WORKQ)
        return static_cast<MRESULT>(AllocMsgReturn(0));
    // Three parallel arrays with one element each. On success they belong to whoever holds the
    // list, and FreeList or the ring takes them later.
    auto *uids = static_cast<UID *>(DA_ALLOC(sizeof(UID)));
    auto *privs = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(LOW_PRIVSTRING_SIZE));
    auto *types = static_cast<USHORT *>(DA_ALLOC(sizeof(USHORT)));
    RCSTRUCT pr{};
    const bool priv = Qx3QueryClassPriv(d->session, 2, d->currentView, nullptr, &pr) == 0;
    // All or nothing: if one allocation or the privilege query fails, whatever was obtained is
    // given back and the list stays empty. The library's string goes through ZarUdiFree, not
    // DA_FREE.
    if (!uids || !privs || !types || !priv) {
        DA_FREE(uids);
        DA_FREE(privs);
        DA_FREE(types);
        if (pr.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(d->session, reinterpret_cast<void *>(pr.ulParam1), &f);
        }
        return Ret(0);
    }
    std::memcpy(uids[0], d->uid, UID_LENGTH);
    if (pr.ulParam1) {
        std::strncpy(privs[0], reinterpret_cast<const char *>(pr.ulParam1), LOW_PRIVSTRING_SIZE - 1);
        RCSTRUCT f{};
        ZarUdiFree(d->session, reinterpret_cast<void *>(pr.ulParam1), &f);
    }
    types[0] = d->objectType;
    list->usCount = 1;
    list->pUids = uids;
    list->pPrivStrings = privs;
    list->pusTypes = types;
    return static_cast<MRESULT>(AllocMsgReturn(0));
}

// Records which window shows an item opened from this folder. Answers 1 when the entry was
// appended or there was nothing to record, and 0 when it took over the slot of an entry that no
// longer holds.
MRESULT ItemOpened(LowData *d, const char *uid, HWND low)
{
    if (d->objectType != LOW_OBJ_FOLDER || !uid)
        return Ret(1);
    std::string id(uid, UID_LENGTH);
    // The limit starts at 10 and grows by 10. The first ten items are simply appended; the
    // eleventh first looks for a dead entry to reuse, and only if there is none does the limit
    // become 20.
    if (d->opened.size() < d->openedCapacity || d->openedCapacity == 0) {
        if (d->openedCapacity == 0)
            d->openedCapacity = kOpenedStep;
        d->opened.emplace_back(id, low);
        return Ret(1);
    }
    for (auto &e : d->opened) {
        char cls[33] = {};
        // A window handle can be reused after its window is gone, so a live handle is not enough:
        // the window must also be of class PLIX_LOW.
        const bool stale = !WinIsWindow(0, e.second) || WinQueryClassName(e.second, sizeof cls, cls) <= 0 ||
                           std::strcmp(cls, "PLIX_LOW") != 0;
        bool other = false;
        if (!stale) {
            // The window may be alive and hold another object by now. It is asked for its current
            // uid, and a difference from the recorded one frees the slot as well.
            DMUIDINFO info{};
            WinSendMsg(e.second, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
            other = std::memcmp(info.uid, e.first.data(), UID_LENGTH) != 0;
        }
        if (stale || other) {
            e = {id, low};
            return Ret(0);
        }
    }
    d->openedCapacity += kOpenedStep;
    d->opened.emplace_back(id, low);
    return Ret(1);
}

MRESULT UserMessage(LowData *d, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_LIBOBJ_OPEN:
    case WM_LIBOBJ_CLOSE: {
        const PID from = LONGFROMMP(mp2);
        // The sender's process id may arrive cut to 16 bits, so both forms count as this process:
        // id 70000 would match as 70000 or as 4464.
        if (from == (DosQueryPid() & 0xFFFF) || from == DosQueryPid()) {
            if (msg == WM_LIBOBJ_OPEN) {
                // Within one process mp1 is a plain pointer, and the receiver owns the request.
                // The unique_ptr deletes it once the open has been started.
                std::unique_ptr<OpenRequest> rq(static_cast<OpenRequest *>(PVOIDFROMMP(mp1)));
                if (rq)
                    OpenObjectInit(d, *rq);
            } else {
                std::unique_ptr<CloseRequest> rq(static_cast<CloseRequest *>(PVOIDFROMMP(mp1)));
                if (rq)
                    CloseObjectInit(d, *rq);
            }
            return Ret(1);
        }
        // From another process: the block is ours now; take it, tell the
        // requester it was taken, then act on it.
        const ULONG id = LONGFROMMP(mp1);
        void *p = nullptr;
        if (DosGetIdMem(&p, id) != NO_ERROR) {
            DALogError("lo_open", 0, kMsgRequestLost, 0, DA_TEXT_NO_INSERTS, nullptr);
            return Ret(0);
        }
        CrossRequest c;
        // A block counts only if it decodes and names the same requester as mp2. Otherwise the
        // loss is logged and the answer is 0, with no semaphore posted.
        const bool ok = DecodeCross(static_cast<const uint8_t *>(p), kXreqSize, &c) && c.requester == from;
        // The mapping stays: the block is this process's until the result
        // goes back in it (a free here would drop the block itself).
        if (!ok) {
            DALogError("lo_open", 0, kMsgRequestLost, 0, DA_TEXT_NO_INSERTS, nullptr);
            return Ret(0);
        }
        // The requester's semaphore is unnamed: this process opens it by its handle.
        HEV hev = c.hev;
        if (DosOpenEventSem(nullptr, &hev) == NO_ERROR) {
            DosPostEventSem(hev);
            DosCloseEventSem(hev);
        }
        // The block id travels with the requester, because the result goes back in that same
        // block.
        Requester r;
        r.hwnd = c.hwndRequester;
        r.msg = c.ulResultMsg;
        r.pid = c.requester;
        r.block = id;
        if (c.kind == kXreqOpen) {
            OpenRequest rq;
            // The session is this window's own; the other fields are copied out of the decoded
            // request. The request lives on the stack here, so OpenObjectInit gets it by reference
            // for the length of the call.
            rq.session = d->session;
            rq.req = r;
            std::memcpy(rq.uid, c.uid, UID_LENGTH);
            rq.options = c.usOptions;
            std::memcpy(rq.states, c.ausStates, sizeof rq.states);
            rq.extraWord = c.usExtraWord;
            rq.fNextItem = c.fNextItem;
            rq.requestFlags = c.ulRequestFlags;
            rq.ulApplData = static_cast<uintptr_t>(c.ulApplData);
            rq.indexClass = c.usIndexClass;
            rq.objType = c.usObjType;
            OpenObjectInit(d, rq);
        } else {
            CloseRequest rq;
            rq.req = r;
            std::memcpy(rq.uid, c.uid, UID_LENGTH);
            CloseObjectInit(d, rq);
        }
        return Ret(1);
    }
    case WM_DM_OPENRESULT:
        OpenResult(d, static_cast<DM_MSG_RETURN *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
        return Ret(0);
    case WM_DM_SAVERESULT:
        SaveResult(d, static_cast<DM_MSG_RETURN *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
        return Ret(0);
    case WM_DM_CHANGENAME:
        if (mp1) {
            // The stored name is cut first, so that the ring and the caption both show the same
            // shortened text.
            d->name = Cut(static_cast<const char *>(PVOIDFROMMP(mp1)), kChangedNameMax);
            RingChange(d, MDV_STATUS_NAMECHG, d->uid, d->name.c_str());
            SetCaption(d);
        }
        return Ret(1);
    case WM_DM_CLOSE: {
        const ULONG pane = LONGFROMMP(mp1);
        // A pane number out of range, or a window that is busy, drops the request. The answer is 1
        // either way, so the sender cannot tell from it whether a close began.
        if (pane >= LOW_PANES || Busy(d))
            return Ret(1);
        d->closeTarget = static_cast<USHORT>(pane);
        // A blank requester replaces the one left by an earlier close, so this pane close is not
        // tied to it.
        d->closeReq = Requester{};
        ReqCloseObject(d, false);
        return Ret(1);
    }
    case WM_DM_QUERYUIDS: return QueryUids(d, static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1)));
    case WM_DM_QUERYUID: {
        auto *info = static_cast<DMUIDINFO *>(PVOIDFROMMP(mp1));
        if (!info)
            return Ret(0);
        // The null uid is set first and overwritten only when an object is open. ItemOpened relies
        // on this reply to notice that a window no longer holds the recorded item.
        SetNullUid(info->uid);
        info->ulTrailing = 0;
        if (d->state & kOpen) {
            std::memcpy(info->uid, d->uid, UID_LENGTH);
            info->usCheckWord = d->checkWord;
            info->usOpenMode = d->options;
        }
        return Ret(0);
    }
    case WM_DM_QUERYSOURCE: return Ret(0);
    case WM_DM_QUERYWB:
        // The answer points into this window's own data and is not a copy, so it holds only as
        // long as the window does.
        return static_cast<MRESULT>(d->state & kOpen && d->objectType == LOW_OBJ_WORKQ ? d->uid : nullptr);
    case WM_DM_REFRESH: {
        Pane &sm = d->panes[LOW_PANE_SELMGR];
        // The block in mp1 goes on with the posted message. When no pane is there to receive it,
        // it is freed here, or it would leak.
        if (sm.hwnd && (sm.status & LOW_PANE_OPEN))
            WinPostMsg(sm.hwnd, msg, mp1, mp2);
        else if (mp1)
            DA_FREE(PVOIDFROMMP(mp1));
        return Ret(1);
    }
    case WM_DM_SETFOCUS: return Ret(1);
    case WM_DM_QUERYSELUID: {
        Pane &sm = d->panes[LOW_PANE_SELMGR];
        return sm.hwnd && (sm.status & LOW_PANE_OPEN) ? WinSendMsg(sm.hwnd, msg, mp1, mp2) : Ret(0);
    }
    case WM_DM_QUERYUSEREXIT: {
        Pane &ix = d->panes[LOW_PANE_INDEX];
        return ix.hwnd ? WinSendMsg(ix.hwnd, msg, mp1, mp2) : Ret(0);
    }
    case WM_DM_CLASSCHANGE: {
        // The new view is stored before its name is looked up, so it stays in force even when the
        // lookup fails and only the ring goes without the news.
        d->currentView = SHORT1FROMMP(mp1);
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_VIEW, d->currentView, nullptr, &rc);
        if (r == 0 && rc.ulParam1) {
            const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
            RingChange(d, MDV_STATUS_CLASSCHG, d->uid, nullptr, ci->szClassName);
        } else {
            DALogError("lo_win", static_cast<ULONG>(r), kMsgLogLib, 0, DA_TEXT_NO_INSERTS, nullptr);
        }
        // Freed only after RingChange, since the class name passed there lies inside this block.
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(d->session, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return Ret(1);
    }
    case WM_DM_QUERYTYPE: return Ret(d->state & kOpen ? d->objectType : 0);
    case WM_DM_ITEMOPENED: return ItemOpened(d, static_cast<const char *>(PVOIDFROMMP(mp1)), HWNDFROMMP(mp2));
    case WM_DM_QUERYSERPRIVS: {
        auto *w = static_cast<USHORT *>(PVOIDFROMMP(mp1));
        // The caller's buffer must have room for every entry of d->levels; no size comes with the
        // message.
        if (w)
            std::memcpy(w, d->levels.data(), sizeof(USHORT) * d->levels.size());
        return Ret(1);
    }
    case WM_DM_ENABLETITLEBAR: return Ret(1);
    case WM_DM_ACTIVATE_CHILD: {
        const ULONG i = LONGFROMMP(mp1);
        if (i < LOW_PANES && d->panes[i].hwnd) {
            HWND pane = d->panes[i].hwnd;
            // The index pane may hold a separate form window. If it names one, that window's
            // parent is brought forward instead of the pane's own.
            if (i == LOW_PANE_INDEX)
                if (HWND form = HWNDFROMMP(WinSendMsg(pane, WM_DM_QUERYFORMWINDOW, MPVOID, MPVOID)))
                    pane = form;
            HWND frame = i == LOW_PANE_VIEW && d->viewFrame ? d->viewFrame : WinQueryWindow(pane, QW_PARENT);
            WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
        }
        // The ring's save question stays in front.
        if (HWND asking = RingSaveQuestionParent())
            WinSetWindowPos(WinQueryWindow(asking, QW_PARENT), HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
        return Ret(1);
    }
    case WM_DM_PRINT_COMPLETED: d->printRunning = false; return Ret(1);
    case WM_DM_EXPORT_COMPLETED: d->exportRunning = false; return Ret(1);
    case WM_DM_SEND_COMPLETED: d->mailRunning = false; return Ret(1);
    case WM_DM_QUERYOWNER: return Ret(d->owner);
    case WM_DM_QUERY_HELP:
        if (auto *words = static_cast<ULONG *>(PVOIDFROMMP(mp1))) {
            words[0] = d->helpFrame;
            words[1] = d->helpView;
        }
        return Ret(0);
    case WM_DM_START_MDV_PROC: {
        DMUIDLIST list{};
        // The list is handed over only if the selection succeeded with at least one object. In
        // every other case it is still ours, and FreeList releases whatever was filled in.
        if (const auto code = AskSelection(d, &list); code && *code == 0 && list.usCount > 0)
            RingAddItems(list, d->session); // the arrays pass to the ring with the call
        else
            FreeList(list);
        return Ret(1);
    }
    case WM_DM_DELETE:
        if (!DeleteObject(d, mp1 != 0, nullptr))
            DALogError("lo_win", 0, kMsgLogPane, 0, DA_TEXT_NO_INSERTS, nullptr);
        return Ret(1);
    case WM_DM_QUERYFORMCLASS: {
        auto *w = static_cast<USHORT *>(PVOIDFROMMP(mp1));
        Pane &ix = d->panes[LOW_PANE_INDEX];
        // A live index pane knows the class currently chosen in it, so it is asked first; the
        // stored class serves only when there is no such pane.
        if (w)
            *w = ix.hwnd ? SHORT1FROMMR(WinSendMsg(ix.hwnd, IF_MSG_QUERYCLASS, MPVOID, MPVOID)) : d->indexClass;
        return Ret(0);
    }
    case WM_DM_DELETE_COMPLETED:
        if (mp2)
            DA_FREE(PVOIDFROMMP(mp2));
        return Ret(1);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

bool MainContainerClosing()
{
    // The flag belongs to the bound partner and is read through a pointer. Without a pointer the
    // main container counts as not closing.
    const ULONG *f = Bound().mainClosing;
    return f && *f;
}

// The close decision; fromRing for the ring's own request to close a member,
// whose answer tells the ring whether the window closed (0), saves first
// (-1: the ring waits for the save event) or stays (1).
MRESULT Close(LowData *d, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool fromRing = false)
{
    // Set before anything else, because the close request below may run into a save or a cancel
    // that looks at these flags. The end of this function reads the outcome from them.
    if (fromRing)
        d->ringSaveEventOwed = d->ringQuestion = true;
    const bool operation = RingOperation();
    // Once the main container closes, this window no longer waits for the ring. The mark is not
    // taken back here, so later closes pass the next test too.
    if (operation && MainContainerClosing())
        d->outOfRing = true;
    // While the ring takes opened objects, a window that may become one of
    // its members stays.
    if (operation && !d->outOfRing && d->objectType != LOW_OBJ_WORKQ && !ResultFolder(d)) {
        Box(d->frame, kMsgCloseBusy, kBoxStyle, kHelpCloseBusy, d->name.c_str());
        return Ret(1);
    }
    // A member's close is the ring's: it asks the window back through MDVM_CLOSE.
    if (!fromRing && !d->closeWithoutQuestion && !mp2 && (d->state & kOpen) && RingMember(d->uid, d->client)) {
        // The window stays for now and only reports the wish to close. The ring then sends
        // MDVM_CLOSE, which comes back here with fromRing set and so skips this branch.
        RingGhostClose(false);
        RingChange(d, MDV_STATUS_CLOSE, d->uid);
        return Ret(1);
    }
    d->ringCloseCancelled = false;
    RingResetWindow(d);
    // The close was already promised to an earlier caller, so a repeated request is answered
    // without posting WM_CLOSE again.
    if (d->closeWithoutQuestion && mp2)
        return Ret(1);
    // A handle in mp2 names a window to close after this one. Documents and folders note it and
    // post themselves a WM_CLOSE with an empty mp2, which then runs the normal path without a
    // question. Other object types refuse with 0.
    if (mp2) {
        if (d->objectType == LOW_OBJ_DOCUMENT || d->objectType == LOW_OBJ_FOLDER) {
            d->closeWithoutQuestion = true;
            d->closeAfterwards = HWNDFROMMP(mp2);
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            return Ret(1);
        }
        return Ret(0);
    }
    // The last stage, reached when no object is open or opening: the panes go, the owner is told,
    // and the default procedure gets the WM_CLOSE.
    if (!(d->state & (kOpen | kOpening))) {
        d->mayQuit = true;
        for (Pane &p : d->panes) {
            if (p.hwnd)
                if (auto *r = static_cast<MSG_RETURN *>(
                        static_cast<void *>(WinSendMsg(p.hwnd, WM_DM_CLOSEOBJECT, MPFROMLONG(1), MPFROMLONG(1)))))
                    DA_FREE(r);
            // The pane's record is reset even if it had no window, so nothing later uses a handle
            // that was just closed.
            p = Pane{};
        }
        if (d->owner) {
            // The owner gets a record made for this message, with this window's handle in
            // ulParam1. If none could be made, the window closes without the notice.
            if (RCSTRUCT *rc = OwnRecord(d->uid)) {
                rc->ulParam1 = d->client;
                WinPostMsg(d->owner, LW_CLOSE, MPVOID, MPFROMP(rc));
            }
        }
        // The window that waited for this one gets its close now, posted so that it runs after the
        // current message is finished.
        if (d->closeAfterwards)
            WinPostMsg(d->closeAfterwards, WM_CLOSE, MPVOID, MPVOID);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    if (Busy(d)) {
        // The box is left out while the main container closes, but the window still stays until
        // its running work ends.
        if (!MainContainerClosing())
            Box(d->frame, kMsgCloseBusy, kBoxStyle, kHelpCloseBusy, d->name.c_str());
        return Ret(0);
    }
    // An open object is closed first and the window only afterwards. The result goes to the owner
    // as LW_CLOSE, and the target covers the whole window instead of one pane.
    d->state |= kToPool;
    d->closeReq = Requester{};
    d->closeReq.hwnd = d->owner;
    d->closeReq.msg = LW_CLOSE;
    d->closeTarget = kTargetWhole;
    d->closeRequested = true;
    if (!ReqCloseObject(d, false)) {
        DALogError("lo_win", 0, 6600, 0, DA_TEXT_NO_INSERTS, nullptr);
        return Ret(fromRing ? MDV_CLOSE_STAYS : 0);
    }
    if (!fromRing)
        return Ret(0);
    // The cancel is tested before the save: a user who cancelled keeps the window, and the ring
    // must not wait for a save event that will not come.
    if (d->ringCloseCancelled) {
        d->ringSaveEventOwed = false;
        return MRFROMLONG(MDV_CLOSE_STAYS);
    }
    // The owed flag stays set on this path only, since the save event is still to be delivered
    // when the save ends.
    if (d->ringSaveEventOwed && (d->state & kSaving))
        return MRFROMLONG(MDV_CLOSE_SAVES);
    d->ringSaveEventOwed = false;
    return MRFROMLONG(MDV_CLOSE_DONE);
}

constexpr ULONG kViolAdd = WM_USER + 1, kViolShow = WM_USER + 2;
constexpr ULONG kViolDialog = 15051, kViolList = 15052;
constexpr size_t kViolNameMax = 99;

// Carries one item to the list dialog. LowAddAccessViol allocates it and ViolationsProc deletes
// it.
struct ViolAdd {
    SIMSESSION *session;
    UID uid;
};

// Runs the access-violation list from first name to destruction. Names arrive while it is still
// hidden, kViolShow stores the mode and shows it, and WM_CLOSE uses that mode to choose how to
// end.
MRESULT ViolationsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kViolAdd: {
        std::unique_ptr<ViolAdd> add(static_cast<ViolAdd *>(PVOIDFROMMP(mp1)));
        if (add) {
            const std::string name = ItemDisplayName(add->session, add->uid, kViolNameMax);
            // The list box sorts on insertion, so the names stand in alphabetical order whatever
            // order the items came in.
            WinSendDlgItemMsg(hwnd, kViolList, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)),
                              MPFROMP(const_cast<char *>(name.c_str())));
        }
        return MRFROMLONG(0);
    }
    case kViolShow:
        WinSetWindowULong(hwnd, QWL_USER, LONGFROMMP(mp1));
        WinCenterWindow(hwnd);
        WinShowWindow(hwnd, TRUE);
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Escape (or an installation that answers the dialog) closes the list as OK does.
        if (SHORT1FROMMP(mp1) == MBID_OK || SHORT1FROMMP(mp1) == DID_CANCEL)
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_CLOSE:
        // Mode 1 means WinProcessDlg is waiting in LowShowAccessViol, which needs a dismissal to
        // return and destroys the window itself. In any other mode nobody waits, so the dialog
        // destroys itself.
        if (WinQueryWindowULong(hwnd, QWL_USER) == 1)
            WinDismissDlg(hwnd, 1);
        else
            WinDestroyWindow(hwnd);
        return MRFROMLONG(0);
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysHelp);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace
} // namespace kqz::low

using namespace kqz::low;

KQZ_BEGIN_C

MRESULT LibObjMgrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Without its data record, before it is attached or after WM_DESTROY has cleared it, the
    // window gets default handling only.
    LowData *d = DataOf(hwnd);
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CLOSE: return Close(d, hwnd, WM_CLOSE, mp1, mp2);
    // The ring's request is passed on as WM_CLOSE, so that a close reaching the default procedure
    // is treated as an ordinary one.
    case MDVM_CLOSE: return Close(d, hwnd, WM_CLOSE, mp1, mp2, true);
    case WM_DESTROY: {
        if (d->ownHelp)
            WinDestroyHelpInstance(d->helpFrame);
        const Partners &p = Bound();
        if (p.mdiParentDestroy)
            p.mdiParentDestroy(hwnd, nullptr);
        // The pointer is cleared before the record is deleted, so that a later message does not
        // find freed memory. The help instance and the icon must go earlier, while d can still be
        // read.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        if (d->icon)
            WinDestroyPointer(d->icon);
        delete d;
        CountDown();
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_COMMAND: return Command(d, mp1, mp2);
    case WM_HELP:
        if (SHORT1FROMMP(mp1) == kHelpId || SHORT1FROMMP(mp1) == 0xFFFF) {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kHelpExtended), MPVOID);
            return Ret(0);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case HM_QUERY_KEYS_HELP: return Ret(kKeysHelp);
    case WM_INITMENU:
        InitMenu(d, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        // The help instance is pointed at this frame each time a menu opens, so that help appears
        // relative to the window in use.
        if (HWND help = WinQueryHelpInstance(d->frame))
            WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(d->frame), MPFROMHWND(d->frame));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        // Only numbers above WM_USER reach the document-manager messages; WM_USER itself takes the
        // default path.
        if (msg > WM_USER)
            return UserMessage(d, hwnd, msg, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT LowFrameWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND client = WinWindowFromID(hwnd, FID_CLIENT);
    LowData *d = DataOf(client);
    // Messages still need a procedure when the client or its record is absent, so the default one
    // stands in for the saved frame procedure.
    PFNWP prev = d && d->frameProc ? d->frameProc : WinDefWindowProc;
    if (msg == WM_HITTEST && d && d->busy) {
        // Busy: clicks on the client and the menu are dropped, the title bar still works.
        POINTL pt{static_cast<LONG>(SHORT1FROMMP(mp1)), static_cast<LONG>(SHORT2FROMMP(mp1))};
        SWP c{};
        // The right and top edges are excluded: a client at x 4 with width 100 covers 4 to 103,
        // and a click at 104 is not dropped.
        if (WinQueryWindowPos(client, &c) && pt.x >= c.x && pt.x < c.x + c.cx && pt.y >= c.y && pt.y < c.y + c.cy)
            return MRFROMLONG(static_cast<ULONG>(HT_DISCARD));
        HWND menu = WinWindowFromID(hwnd, FID_MENU);
        SWP m{};
        if (menu && WinQueryWindowPos(menu, &m) && pt.x >= m.x && pt.x < m.x + m.cx && pt.y >= m.y && pt.y < m.y + m.cy)
            return MRFROMLONG(static_cast<ULONG>(HT_DISCARD));
    }
    if (d)
        return RingFrameMessage(d, hwnd, msg, mp1, mp2, prev);
    return prev(hwnd, msg, mp1, mp2);
}

// Tells the user that an object is in use and by whom, then ends with the id of the chosen button
// as the result for the caller.
MRESULT OpenFailDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        const auto *rc = static_cast<const RCSTRUCT *>(PVOIDFROMMP(mp2));
        // The dialog's owner is the frame, so the window data is reached through the frame's
        // client.
        LowData *d = DataOf(WinWindowFromID(WinQueryWindow(hwnd, QW_OWNER), FID_CLIENT));
        std::string text;
        char line[DA_MESSAGE_SIZE] = {};
        if (GetMessage(kInUseText, line, 0, nullptr))
            text = line;
        text += "\n\n";
        // For this return code the name shown is the window's own user id; for others the names
        // come from the list the library returned, if there is one.
        if (rc && rc->ulRC == kRcCheckedOut) {
            if (d)
                text += d->userId + "\n";
        } else if (rc && rc->ulParam1) {
            // One line per holder the library named: 52-byte entries, the text at offset 8.
            const auto *entries = reinterpret_cast<const char *>(rc->ulParam1);
            // Entry 2, for example, starts at byte 104, so its text is at 112 and takes at most 44
            // characters, which keeps it from running into entry 3.
            for (USHORT i = 0; i < rc->usParam; ++i)
                text += Cut(entries + i * kHolderEntrySize + kHolderTextOffset, kHolderEntrySize - kHolderTextOffset) +
                        "\n";
        }
        WinSetDlgItemText(hwnd, kInUseMle, text.c_str());
        WinCenterWindow(hwnd);
        return MRFROMLONG(0);
    }
    case WM_COMMAND: {
        const USHORT id = SHORT1FROMMP(mp1);
        // Any other command leaves the dialog up, so the caller sees only these three ids from
        // this handler.
        if (id == kInUseRetry || id == kInUseDisplay || id == MBID_CANCEL)
            WinDismissDlg(hwnd, id);
        return MRFROMLONG(0);
    }
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysHelp);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Adds one item to a list that is created, still hidden, by the first call and kept in *phwndList
// for the next. Returns 1 when the item was sent and 0 otherwise. The item id must have UID_LENGTH
// readable bytes.
ULONG LowAddAccessViol(SIMSESSION *hSession, HWND hwndOwner, HWND *phwndList, const char *pszItemID)
{
    if (!phwndList || !pszItemID)
        return 0;
    if (!*phwndList) {
        HMODULE res = 0;
        GetResourceDLLHandle(&res);
        *phwndList = WinLoadDlg(HWND_DESKTOP, hwndOwner, ViolationsProc, res, kViolDialog, nullptr);
        if (!*phwndList)
            return 0;
    }
    auto add = std::unique_ptr<ViolAdd>(new (std::nothrow) ViolAdd{hSession, {}});
    if (!add)
        return 0;
    std::memcpy(add->uid, pszItemID, UID_LENGTH);
    // Sent rather than posted: the caller's thread owns the list, and each
    // name stands in it before the list is shown.
    WinSendMsg(*phwndList, kViolAdd, MPFROMP(add.release()), MPFROMP(hSession));
    return 1;
}

// Shows the list and takes its handle from the caller, so a later LowAddAccessViol starts a new
// one. Returns 0 if no item was ever added.
ULONG LowShowAccessViol(HWND *phwndList, ULONG ulMode)
{
    if (!phwndList || !*phwndList)
        return 0;
    HWND list = *phwndList;
    *phwndList = 0;
    WinSendMsg(list, kViolShow, MPFROMLONG(ulMode), MPVOID);
    WinSetFocus(HWND_DESKTOP, list);
    // Mode 1 keeps the caller here until the user closes the list. Other modes return at once and
    // leave the list on the screen.
    if (ulMode == 1) {
        WinProcessDlg(list);
        WinDestroyWindow(list);
    }
    return 1;
}

KQZ_END_C
