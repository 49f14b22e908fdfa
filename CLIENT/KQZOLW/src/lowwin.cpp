// The window procedure of a library object window, its frame subclass, and
// its open, save, close and delete procedures.
#include "lowdata.h"
#include "lowrules.h"
#include "partners.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstring>

namespace kqz::low {

namespace {

constexpr ULONG kMsgCloseBusy = 2532, kMsgOpenFailed = 6624, kMsgPaneFailed = 6616, kMsgPaneFailed5 = 6615,
                kMsgResultView = 6618, kMsgLogPane = 6605, kMsgLogClose = 6600, kMsgSaveQuestion = 2530,
                kMsgDeleteQuestion = 2531, kMsgDeleteHeld = 6613, kMsgLogLib = 6506;
constexpr USHORT kBoxStyle = 48, kYesNoCancel = 0x0003 | 0x0020, kYesNo = 0x0004 | 0x0020;
constexpr USHORT kAnswerYes = 6, kAnswerNo = 7;
constexpr uint16_t kLogText = DA_TEXT_NO_INSERTS;
constexpr LONG kRcItemGone = 6210, kRcItemGone2 = 6238, kRcInUse = 3022, kRcInUse2 = 6250, kRcAttrHandle = 6289;
constexpr USHORT kTypeOutsideA = 8, kTypeOutsideB = 16, kTypeOutsideC = 32;
constexpr USHORT kEmptyTextId = 15060;

void Log(ULONG msg, ULONG rc)
{
    DALogError("lo_win", 0, msg, rc, kLogText, nullptr);
}

MSG_RETURN *Send(HWND to, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return to ? static_cast<MSG_RETURN *>(static_cast<void *>(WinSendMsg(to, msg, mp1, mp2))) : nullptr;
}

bool Busy(const LowData *d)
{
    return d->state & (kOpening | kSaving | kClosing);
}

// The requester of an open lies inside a library object window.
bool InsideLow(HWND h)
{
    for (; h && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT)) {
        char cls[33] = {};
        WinQueryClassName(h, sizeof cls, cls);
        if (std::strcmp(cls, "PLIX_LOW") == 0)
            return true;
    }
    return false;
}

USHORT Level(const LowData *d, size_t pane)
{
    switch (pane) {
    case LOW_PANE_VIEW: return d->levels[3];
    case LOW_PANE_NOTE: return d->levels[4];
    case LOW_PANE_INDEX: return d->levels[5];
    default: return d->levels[2];
    }
}

bool ResultFolder(const LowData *d)
{
    return d->objectType == LOW_OBJ_FOLDER && d->currentView == LOW_RESULT_VIEW;
}

void HidePane(LowData *d, size_t i)
{
    Pane &p = d->panes[i];
    if (p.display != LOW_DISPLAY_NOTSEEN)
        p.display = LOW_DISPLAY_HIDDEN;
    if (!p.hwnd)
        return;
    if (i == LOW_PANE_VIEW)
        WinSendMsg(p.hwnd, WM_DM_SHOWCHILD, MPFROMLONG(0), MPVOID);
    else
        WinShowWindow(WinQueryWindow(p.hwnd, QW_PARENT), FALSE);
}

bool OpenChildObject(LowData *d, size_t i, USHORT extra)
{
    Pane &p = d->panes[i];
    const Partners &ps = Bound();
    if (!p.hwnd) {
        SWP swp{};
        HWND frame = 0;
        switch (i) {
        case LOW_PANE_VIEW:
            if (ps.view)
                p.hwnd = ps.view(d->session, d->client, swp, d->userId.c_str(), &frame, nullptr);
            break;
        case LOW_PANE_NOTE:
            if (ps.note)
                p.hwnd = ps.note(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        case LOW_PANE_INDEX:
            if (ps.index)
                p.hwnd = ps.index(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        default:
            if (ps.selmgr)
                p.hwnd = ps.selmgr(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        }
        if (!p.hwnd) {
            // A pane whose module is not there is one the user may not see.
            p.display = LOW_DISPLAY_NOTSEEN;
            p.status = 0;
            Log(kMsgLogPane, 0);
            return false;
        }
    }
    p.display = LOW_DISPLAY_SHOWN;
    p.status |= LOW_PANE_OPENING;
    const USHORT level = Level(d, i);
    USHORT flags = d->options ? DM_OPEN_UPDATE : DM_OPEN_DISPLAY;
    if (i == LOW_PANE_SELMGR) {
        if (level <= 1 && d->objectType == LOW_OBJ_FOLDER && !ResultFolder(d))
            flags = DM_OPEN_DISPLAY;
    } else if (level <= 2) {
        flags = DM_OPEN_DISPLAY;
    }
    p.access = level;
    flags |= extra;
    if (d->checkWord <= 2)
        flags |= DM_OPEN_NOPRIVCHK;
    WinPostMsg(p.hwnd, WM_DM_OPENOBJECT, MPFROMP(&d->open), MPFROMLONG(flags));
    return true;
}

void CompleteOpenIfDone(LowData *d)
{
    for (const Pane &p : d->panes)
        if (p.status & LOW_PANE_OPENING)
            return;
    if (!(d->state & kOpening))
        return;
    WinPostMsg(d->client, WM_DM_ENABLETITLEBAR, MPVOID, MPVOID);
    d->state = static_cast<USHORT>((d->state & ~kOpening) | kOpen);
    d->busy = 0;
    SetCaption(d);
    Report(d, d->openReq, 0, 0, d->uid);
    if (d->openFailed) {
        MsgDisplayMessage(d->frame, 0, nullptr, 6505, kBoxStyle, 0, nullptr);
        WinPostMsg(d->client, WM_CLOSE, MPVOID, MPVOID);
    }
}

void OpenChildren(LowData *d)
{
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        p.status = 0;
        const USHORT asked = d->requestedStates[i];
        p.display = asked ? asked : LOW_DISPLAY_SHOWN;
        if (i == LOW_PANE_SELMGR && d->objectType == LOW_OBJ_DOCUMENT)
            p.display = LOW_DISPLAY_HIDDEN;
        if (i != LOW_PANE_SELMGR && ResultFolder(d) && !asked)
            p.display = LOW_DISPLAY_HIDDEN;
    }
    if (d->levels[2] <= 1 && d->objectType == LOW_OBJ_FOLDER && !ResultFolder(d))
        d->panes[LOW_PANE_SELMGR].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[3] <= 1 && d->objectType == LOW_OBJ_DOCUMENT)
        d->panes[LOW_PANE_VIEW].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[4] <= 1 && d->objectType != LOW_OBJ_WORKQ)
        d->panes[LOW_PANE_NOTE].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[5] <= 1 && d->objectType != LOW_OBJ_WORKQ)
        d->panes[LOW_PANE_INDEX].display = LOW_DISPLAY_NOTSEEN;
    if (d->objectType != LOW_OBJ_DOCUMENT && d->objectType != LOW_OBJ_FOLDER)
        d->panes[LOW_PANE_VIEW].display =
            d->panes[LOW_PANE_VIEW].display == LOW_DISPLAY_NOTSEEN ? LOW_DISPLAY_NOTSEEN : LOW_DISPLAY_HIDDEN;
    d->open.hAttr = d->hAttr;
    d->open.pAffToc = d->affToc;
    d->open.ulAffCount = d->affCount;
    OBJ *note = nullptr;
    for (ULONG k = 0; d->affToc && k < d->affCount; ++k)
        if (d->affToc[k].ulObjType == 64) {
            note = &d->affToc[k].Obj;
            break;
        }
    d->open.pNotePart = note;
    auto hideUnlessNotSeen = [&](size_t i) {
        if (d->panes[i].display != LOW_DISPLAY_NOTSEEN)
            d->panes[i].display = LOW_DISPLAY_HIDDEN;
    };
    if (d->objectType == LOW_OBJ_WORKQ)
        hideUnlessNotSeen(LOW_PANE_NOTE);
    // Nothing of a document opened for display to show: no view window.
    if (d->options == 0 && d->affCount == 0)
        hideUnlessNotSeen(LOW_PANE_VIEW);
    if ((d->options == 0 || (d->requestFlags & LOW_RQF_NONOTE) || d->levels[4] == 2) && !note)
        hideUnlessNotSeen(LOW_PANE_NOTE);
    d->open.usObjType = d->objectType;
    d->open.usViewAtOpen = d->viewAtOpen;
    d->open.usIndexClass = d->indexClass;
    bool viewLast = false;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        if (d->panes[i].display != LOW_DISPLAY_SHOWN) {
            HidePane(d, i);
            continue;
        }
        if (i == LOW_PANE_VIEW) {
            viewLast = true;
            continue;
        }
        if (!OpenChildObject(d, i, 0))
            d->panes[i].status &= static_cast<USHORT>(~LOW_PANE_OPENING);
    }
    if (viewLast && !OpenChildObject(d, LOW_PANE_VIEW, 0))
        d->panes[LOW_PANE_VIEW].status &= static_cast<USHORT>(~LOW_PANE_OPENING);
    CompleteOpenIfDone(d);
}

void CheckIndexPrivilege(LowData *d)
{
    const char *s = d->privString.c_str();
    auto has = [&](USHORT p) { return LowCheckAccessControl(s, p) != 0; };
    d->levels[2] = has(161) ? 3 : 1;
    d->levels[3] = has(167) ? 4 : (has(166) || has(165)) ? 3 : has(164) ? 2 : 1;
    d->levels[4] = has(159) ? 4 : has(158) ? 3 : has(157) ? 2 : 1;
    d->levels[5] = has(156) ? 4 : has(155) ? 3 : has(154) ? 2 : 1;
    d->levels[0] = d->levels[1] = 4;
    d->checkWord = 4;
}

bool ReqOpenObject(LowData *d)
{
    d->busy = 1;
    d->openFailed = false;
    std::memcpy(d->uid, d->requested, UID_LENGTH);
    d->options = d->requestedOptions;
    d->open = DMOPENBLOCK{};
    std::memcpy(d->open.uid, d->uid, UID_LENGTH);
    d->open.usExtraWord = d->extraWord;
    d->objectType = d->requestedType;
    d->indexClass = d->requestedClass;
    RCSTRUCT rc{};
    if (d->objectType == LOW_OBJ_UNKNOWN) {
        const LONG r = ZarUdiGetItemType(d->session, d->uid, nullptr, &rc);
        if (r == kRcItemGone || r == kRcItemGone2) {
            CancelOpen(d, false, LOW_RC_GONE, true, 0);
            return false;
        }
        if (r != 0) {
            Log(kMsgLogLib, static_cast<ULONG>(r));
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, static_cast<ULONG>(r));
            return false;
        }
        const auto t = static_cast<USHORT>(rc.ulParam1);
        if (t == kTypeOutsideA || t == kTypeOutsideB || t == kTypeOutsideC ||
            (t != LOW_OBJ_DOCUMENT && t != LOW_OBJ_FOLDER && t != LOW_OBJ_WORKQ)) {
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, 0);
            return false;
        }
        d->objectType = t;
    }
    if (d->objectType == LOW_OBJ_WORKQ) {
        d->hAttr = 1;
    } else {
        for (;;) {
            RCSTRUCT a{};
            const LONG r = ZarUdiOpenItemAttr(d->session, d->uid, d->indexClass, d->options ? 2 : 0, nullptr, &a);
            if (r == 0 || (r == kRcAttrHandle && a.ulParam1)) {
                d->hAttr = static_cast<ULONG>(a.ulParam1);
                if (a.ulParam2)
                    d->indexClass = static_cast<USHORT>(a.ulParam2);
                break;
            }
            if (r == kRcInUse || r == kRcInUse2) {
                if (a.ulParam1) {
                    RCSTRUCT f{};
                    ZarUdiFree(d->session, reinterpret_cast<void *>(a.ulParam1), &f);
                }
                const USHORT answer = MsgDisplayMessage(d->frame, 0, nullptr, 15000, kYesNoCancel, 0, nullptr);
                if (answer == kAnswerYes)
                    continue; // retry
                if (answer == kAnswerNo) {
                    d->options = 0; // open for display
                    continue;
                }
                CancelOpen(d, false, LOW_RC_CANCELLED, true, 0);
                d->busy = 0;
                return false;
            }
            if (r == kRcItemGone) {
                MsgDisplayMessage(d->frame, 0, nullptr, 2526, kBoxStyle, 0, nullptr);
                CancelOpen(d, false, LOW_RC_GONE, true, 0);
                d->busy = 0;
                return false;
            }
            Log(kMsgLogPane, static_cast<ULONG>(r));
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, static_cast<ULONG>(r));
            return false;
        }
        RCSTRUCT v{};
        if (ZarUdiGetIndexClassView(d->session, d->indexClass, nullptr, &v) == 0) {
            d->viewAtOpen = d->currentView = static_cast<USHORT>(v.ulParam1);
        } else {
            CancelOpen(d, true, 110, true, 0);
            return false;
        }
        RCSTRUCT pr{};
        if (Qx3QueryClassPriv(d->session, 2, d->currentView, nullptr, &pr) != 0) {
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, 0);
            return false;
        }
        if (pr.ulParam1) {
            d->privString = Cut(reinterpret_cast<const char *>(pr.ulParam1), LOW_PRIVSTRING_SIZE - 1);
            RCSTRUCT f{};
            ZarUdiFree(d->session, reinterpret_cast<void *>(pr.ulParam1), &f);
        }
        d->open.pszPrivString = d->privString.c_str();
        CheckIndexPrivilege(d);
        RCSTRUCT toc{};
        if (ZarUdiGetItemAffiliatedTOC(d->session, d->uid, 256, nullptr, &toc) != 0) {
            CancelOpen(d, true, 110, true, 0);
            return false;
        }
        d->affToc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(toc.ulParam1);
        d->affCount = static_cast<ULONG>(toc.ulParam2);
    }
    d->name = Cut(d->uid, UID_LENGTH);
    OpenChildren(d);
    return true;
}

void FreeObject(LowData *d)
{
    if (d->affToc) {
        RCSTRUCT f{};
        ZarUdiFree(d->session, d->affToc, &f);
    }
    d->affToc = nullptr;
    d->affCount = 0;
    if (d->hAttr > 1) {
        RCSTRUCT rc{};
        ZarUdiCloseAttr(d->session, reinterpret_cast<ITEM *>(static_cast<uintptr_t>(d->hAttr)), 1, nullptr, &rc);
    }
    d->hAttr = 0;
    d->open = DMOPENBLOCK{};
    d->privString.clear();
}

// The close, after every pane said yes (or the user let it go).
void FinishClose(LowData *d)
{
    bool failed = false;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        if (!p.hwnd || !(p.status & LOW_PANE_OPEN))
            continue;
        MSG_RETURN *r = Send(p.hwnd, WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(1));
        if (!r) {
            failed = failed || !d->openFailed;
            continue;
        }
        if (r->lRc != 0)
            failed = true;
        DA_FREE(r);
        p.status = 0;
    }
    for (HWND c : {d->process, d->folders})
        if (MSG_RETURN *r = Send(c, WM_DM_CLOSEOBJECT, MPVOID, MPVOID))
            DA_FREE(r);
    if (failed) {
        // A failed close leaves the closing state: the object stays, and the
        // window may be closed, saved or given another object later.
        d->state &= static_cast<USHORT>(~(kClosing | kToPool | kReopen));
        d->busy = 0;
        Report(d, d->closeReq, LOW_RC_NOT_SHOWN, 0, d->uid);
        if (d->pendingOpen) {
            d->pendingOpen = false;
            CancelOpen(d, false, LOW_RC_NOT_SHOWN, false, 0);
        }
        return;
    }
    const bool toPool = d->state & kToPool;
    FreeObject(d);
    d->state &= static_cast<USHORT>(~(kOpen | kClosing | kToPool));
    Report(d, d->closeReq, 0, 0, d->uid);
    d->objectType = 0;
    SetEmptyTexts(d);
    if (d->pendingOpen) {
        d->pendingOpen = false;
        ReqOpenObject(d);
        return;
    }
    WinShowWindow(d->frame, FALSE);
    d->busy = 0;
    if (toPool && !d->openFailed) {
        HWND pool = LowMgrQueryWindow();
        if (pool && pool != static_cast<HWND>(-1) &&
            LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_RETURN, MPFROMHWND(d->client), MPVOID))) {
            for (Pane &p : d->panes)
                if (p.hwnd)
                    WinSendMsg(p.hwnd, WM_DM_RETURNEDTOCACHE, MPVOID, MPVOID);
            d->state &= static_cast<USHORT>(~kToPool);
            return;
        }
    }
    if (toPool) {
        d->mayQuit = true;
        WinPostMsg(d->client, WM_QUIT, MPVOID, MPVOID);
    }
}

} // namespace

void SetEmptyTexts(LowData *d)
{
    if (d->objectType == 0) {
        d->name.clear();
        SetNullUid(d->uid);
    }
    SetCaption(d);
}

void SetCaption(LowData *d)
{
    std::string caption = d->name.empty() ? std::string("Library object") : d->name;
    WinSetWindowText(d->frame, Cut(caption.c_str(), kNameMax).c_str());
    (void)kEmptyTextId;
}

void CancelOpen(LowData *d, bool message, ULONG code, bool reset, ULONG err)
{
    if (!(d->state & kOpening))
        return;
    if (reset)
        FreeObject(d);
    if (message && (!d->openReq.hwnd || InsideLow(d->openReq.hwnd)))
        MsgDisplayMessage(d->frame, 0, nullptr, kMsgOpenFailed, kBoxStyle, 0, nullptr);
    Report(d, d->openReq, code, err, d->requested);
    if (reset)
        d->state &= static_cast<USHORT>(~kOpen);
    d->state &= static_cast<USHORT>(~(kOpening | kToPool | kReopen));
    d->busy = 0;
    if (reset) {
        d->objectType = 0;
        SetEmptyTexts(d);
        WinShowWindow(d->frame, FALSE);
    }
}

void OpenObjectInit(LowData *d, const OpenRequest &rq)
{
    DosSetPriority(2, 2, 0, 0);
    if (Busy(d)) {
        Requester r = rq.req;
        UID uid{};
        std::memcpy(uid, rq.uid, UID_LENGTH);
        // The address handed back is the second request's own item id.
        thread_local UID second{};
        std::memcpy(second, uid, UID_LENGTH);
        Report(d, r, LOW_RC_BUSY, 0, second);
        return;
    }
    std::memcpy(d->requested, rq.uid, UID_LENGTH);
    d->requestedOptions = rq.options;
    d->extraWord = rq.extraWord;
    d->requestedClass = rq.indexClass;
    d->requestedType = rq.objType;
    d->requestFlags = rq.requestFlags & LOW_RQF_KEEP;
    if (rq.applData)
        d->applData = rq.applData;
    d->ulApplData = rq.ulApplData;
    d->requestedStates = {rq.states[0], rq.states[1], rq.states[2], rq.states[0]};
    d->openReq = rq.req;
    if (!WinIsWindowVisible(d->frame))
        WinShowWindow(d->frame, TRUE);
    const bool held = d->state & kOpen;
    d->state |= kOpening;
    if (!held) {
        d->owner = rq.req.hwnd;
        ReqOpenObject(d);
        return;
    }
    d->closeTarget = kTargetWhole;
    d->closeReq = Requester{};
    d->closeRequested = true;
    d->pendingOpen = true;
    if (!ReqCloseObject(d, false))
        Log(kMsgLogClose, 0);
    d->owner = rq.req.hwnd;
}

void CloseObjectInit(LowData *d, const CloseRequest &rq)
{
    Requester r = rq.req;
    if (!(d->state & kOpen)) {
        // Nothing shown: a pooled empty window is busy for its caller.
        MsgDisplayMessage(d->frame, 0, nullptr, kMsgCloseBusy, kBoxStyle, 0, nullptr);
        Report(d, r, LOW_RC_BUSY, 0, d->uid);
        return;
    }
    if (!IsNullUid(rq.uid) && std::memcmp(rq.uid, d->uid, UID_LENGTH) != 0) {
        Report(d, r, LOW_RC_NOT_SHOWN, 0, d->uid);
        return;
    }
    if (Busy(d)) {
        Report(d, r, LOW_RC_BUSY, 0, d->uid);
        return;
    }
    d->owner = r.hwnd;
    d->closeReq = r;
    d->closeTarget = kTargetWhole;
    d->state |= kToPool;
    if (!ReqCloseObject(d, false))
        Log(kMsgLogClose, 0);
}

bool ReqCloseObject(LowData *d, bool noQuestion)
{
    if (!(d->state & kOpen)) {
        FinishClose(d);
        return true;
    }
    bool unsaved = false, busy = false;
    if (d->closeTarget == kTargetWhole) {
        for (HWND c : {d->folders, d->process}) {
            if (!c)
                continue;
            MSG_RETURN *r = Send(c, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID);
            if (!r)
                return false;
            busy = busy || r->lRc == DM_CLOSE_BUSY;
            DA_FREE(r);
        }
    }
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        if (!p.hwnd || !(p.status & LOW_PANE_OPEN))
            continue;
        if (d->closeTarget != kTargetWhole && d->closeTarget != i)
            continue;
        MSG_RETURN *r = Send(p.hwnd, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID);
        const int32_t code = r ? r->lRc : DM_CLOSE_REFUSED;
        if (r)
            DA_FREE(r);
        if (code == DM_CLOSE_REFUSED) {
            Report(d, d->closeReq, LOW_RC_NOT_SHOWN, 0, d->uid);
            d->state &= static_cast<USHORT>(~kToPool);
            if (d->pendingOpen) {
                d->pendingOpen = false;
                CancelOpen(d, false, LOW_RC_NOT_SHOWN, false, 0);
            }
            return true;
        }
        unsaved = unsaved || code == DM_CLOSE_UNSAVED;
        busy = busy || code == DM_CLOSE_BUSY;
    }
    if (busy) {
        MsgDisplayMessage(d->frame, 0, nullptr, kMsgCloseBusy, kBoxStyle, 0, d->name.c_str(), nullptr);
        Report(d, d->closeReq, LOW_RC_BUSY, 0, d->uid);
        d->state &= static_cast<USHORT>(~kToPool);
        return true;
    }
    if (unsaved && !noQuestion && d->options) {
        const USHORT answer = MsgDisplayMessage(d->frame, 0, nullptr, kMsgSaveQuestion,
                                                d->closeWithoutQuestion ? kYesNo : kYesNoCancel, 0, nullptr);
        if (answer == kAnswerYes) {
            d->state |= kClosing;
            if (!StartSave(d))
                FinishClose(d);
            return true;
        }
        if (answer != kAnswerNo) {
            // Cancel: the object stays; the close's requester and a waiting
            // open hear 113.
            d->state &= static_cast<USHORT>(~kToPool);
            Report(d, d->closeReq, LOW_RC_CANCELLED, 0, d->uid);
            if (d->pendingOpen) {
                d->pendingOpen = false;
                CancelOpen(d, false, LOW_RC_CANCELLED, false, 0);
            }
            return true;
        }
    }
    d->state |= kClosing;
    FinishClose(d);
    return true;
}

bool StartSave(LowData *d)
{
    if (d->panes[LOW_PANE_INDEX].status & LOW_PANE_OPEN) {
        MRESULT v = WinSendMsg(d->panes[LOW_PANE_INDEX].hwnd, IF_MSG_QUERYVIEW, MPVOID, MPVOID);
        if (LONGFROMMR(v))
            d->currentView = SHORT1FROMMR(v);
    }
    if (d->currentView == LOW_RESULT_VIEW) {
        MsgDisplayMessage(d->frame, 15061, d->name.c_str(), kMsgResultView, kBoxStyle, 0, d->name.c_str(), nullptr);
        d->busy = 0;
        return false;
    }
    Pane &ix = d->panes[LOW_PANE_INDEX];
    if (d->currentView != d->viewAtOpen && (ix.status & LOW_PANE_OPEN) && !(d->state & kClosing)) {
        d->state |= kClassChanged;
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_OPEN) | LOW_PANE_DEFERRED);
    }
    bool posted = false;
    d->state |= kSaving;
    for (Pane &p : d->panes) {
        if ((p.status & LOW_PANE_OPEN) && p.access > 2) {
            p.status |= LOW_PANE_SAVING;
            WinPostMsg(p.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
            posted = true;
        }
    }
    if (!posted && (ix.status & LOW_PANE_DEFERRED)) {
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_DEFERRED) | LOW_PANE_OPEN | LOW_PANE_SAVING);
        WinPostMsg(ix.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
        posted = true;
    }
    if (!posted)
        d->state &= static_cast<USHORT>(~kSaving);
    return posted;
}

void SaveResult(LowData *d, DM_MSG_RETURN *r, ULONG pane)
{
    if (pane >= LOW_PANES) {
        Log(kMsgLogPane, 0);
        d->busy = 0;
        if (r)
            DA_FREE(r);
        return;
    }
    Pane &p = d->panes[pane];
    p.status &= static_cast<USHORT>(~LOW_PANE_SAVING);
    if (!r || r->lRc != DM_SAVE_OK)
        d->saveFailed = true;
    else if (pane == LOW_PANE_VIEW)
        d->open.hViewPart = reinterpret_cast<uintptr_t>(r->pObject);
    if (r)
        DA_FREE(r);
    for (const Pane &q : d->panes)
        if (q.status & LOW_PANE_SAVING)
            return;
    Pane &ix = d->panes[LOW_PANE_INDEX];
    if (ix.status & LOW_PANE_DEFERRED) {
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_DEFERRED) | LOW_PANE_OPEN | LOW_PANE_SAVING);
        WinPostMsg(ix.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
        return;
    }
    d->state &= static_cast<USHORT>(~(kSaving | kClassChanged));
    d->busy = 0;
    if (d->state & kClosing) {
        if (d->saveFailed) {
            d->state &= static_cast<USHORT>(~(kClosing | kToPool));
            Report(d, d->closeReq, LOW_RC_NOT_SHOWN, 0, d->uid);
            return;
        }
        FinishClose(d);
    }
}

void OpenResult(LowData *d, DM_MSG_RETURN *r, ULONG pane)
{
    if (pane >= LOW_PANES) {
        Log(kMsgLogPane, 0);
        d->busy = 0;
        if (r)
            DA_FREE(r);
        return;
    }
    Pane &p = d->panes[pane];
    if (!r) {
        d->openFailed = true;
        p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
    } else {
        switch (r->lRc) {
        case DM_OPEN_OK:
            p.status = static_cast<USHORT>((p.status & ~LOW_PANE_OPENING) | LOW_PANE_OPEN);
            if (pane == LOW_PANE_VIEW)
                WinSendMsg(p.hwnd, WM_DM_SHOWCHILD, MPFROMLONG(1), MPVOID);
            else
                WinShowWindow(WinQueryWindow(p.hwnd, QW_PARENT), TRUE);
            break;
        case DM_OPEN_FAILED:
            MsgDisplayMessage(d->frame, 0, nullptr, kMsgPaneFailed, kBoxStyle, 0, nullptr);
            p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
            break;
        case DM_OPEN_FAILED_MSG:
            MsgDisplayMessage(d->frame, 0, nullptr, kMsgPaneFailed5, kBoxStyle, 0, nullptr);
            p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
            break;
        case DM_OPEN_NOTOPENED: p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING)); break;
        default: break;
        }
        DA_FREE(r);
    }
    CompleteOpenIfDone(d);
}

void DeleteObject(LowData *d)
{
    if (!(d->state & kOpen) || Busy(d))
        return;
    if (MsgDisplayMessage(d->frame, 0, nullptr, kMsgDeleteQuestion, kYesNo, 0, d->name.c_str(), nullptr) !=
        kAnswerYes)
        return;
    // The item goes with its attributes closed first.
    const LONG hAttr = static_cast<LONG>(d->hAttr);
    (void)hAttr;
    UID uid{};
    std::memcpy(uid, d->uid, UID_LENGTH);
    if (d->hAttr > 1) {
        RCSTRUCT rc{};
        ZarUdiCloseAttr(d->session, reinterpret_cast<ITEM *>(static_cast<uintptr_t>(d->hAttr)), 1, nullptr, &rc);
        d->hAttr = 0;
    }
    RCSTRUCT rc{};
    const LONG r = ZarUdiDeleteItem(d->session, uid, nullptr, &rc);
    if (r != 0)
        MsgDisplayMessage(d->frame, 0, nullptr, kMsgDeleteHeld, kBoxStyle, 0, d->name.c_str(), nullptr);
    // Closed either way: what the window showed is gone or held by another.
    d->closeTarget = kTargetWhole;
    d->closeReq.hwnd = d->owner;
    d->closeReq.msg = LW_CLOSE;
    d->state |= kToPool | kClosing;
    FinishClose(d);
}

} // namespace kqz::low
