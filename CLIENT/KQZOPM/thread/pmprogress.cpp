// The print progress window: dots while the items are counted, then a slider
// over the items with the current item's name and the profile. Cancel stops
// the whole request at once; Stop asks first and drops only the item being
// prepared; Hide (and closing the window) only hides it, printing goes on.
//
// The window runs on the print manager's thread; the print thread calls the
// Progress_* entries, which do nothing once the window is hidden or removed.
#include "pmthread.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzoem.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstring>
#include <string>

namespace kqz::pm {

namespace {

// Dots grow to kDotsMax, and kDotsWork is that length plus the terminating null: 14 + 1 = 15.
// Raise one and the other must follow, or the strcat in WM_TIMER runs past the buffer.
constexpr ULONG kTimerDots = 1, kDotsTick = 1000, kDotsMax = 14, kDotsWork = 15;
constexpr ULONG kRemoveWait = 500;
// Posted by the print thread as the counting ends.
constexpr ULONG kMsgEndCount = WM_USER + 1;
constexpr USHORT kCnfGroup = 3000, kCnfItem = AUCF_WINDOW_PLACEMENT, kCnfKey = PM_WINKEY_PROGRESS;
constexpr ULONG kKeysHelpPanel = 10542;
// Byte offsets in the saved record. Each field takes four bytes, so the four run without a gap
// from byte 6 to byte 21, and kPositionSize has to be at least 22. Positions already saved are
// read back by these offsets, so changing one misreads them.
constexpr size_t kAtCy = 6, kAtCx = 10, kAtY = 14, kAtX = 18;

// Null until InitProgress has stored the record and again after WM_DESTROY, so a message handler
// must test the result before using it.
PMDATA *Rec(HWND dlg)
{
    return static_cast<PMDATA *>(WinQueryWindowPtr(dlg, QWL_USER));
}

// The handle alone is not enough: hiding the window leaves hwndProgress set and clears just the
// flag.
bool Active(const PMDATA *pm)
{
    return pm && pm->fProgressActive.load() && pm->hwndProgress;
}

// A text that cannot be loaded becomes a single blank, so the window still opens and the log tells
// of the loss.
std::string String(const PMDATA &pm, ULONG id)
{
    char buf[256] = {};
    if (WinLoadString(pm.habMgr, pm.hmodResource, id, sizeof buf, buf) <= 0) {
        Env().Log(__LINE__, 6501, kRcNoString, "WinLoadString");
        return " ";
    }
    return buf;
}

bool SetText(HWND dlg, ULONG id, const std::string &text)
{
    if (WinSetDlgItemText(dlg, id, text.c_str()))
        return true;
    Env().Log(__LINE__, 6511, kRcWindow, "WinSetDlgItemText");
    return false;
}

// Lowest byte first, whatever the machine's own order: 300 (0x12C) is stored as 2C 01 00 00. The
// value is made unsigned before shifting so that a negative coordinate, such as -2, goes out as FE
// FF FF FF.
void PutLe32(std::vector<uint8_t> &b, size_t at, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Reverses PutLe32; the last cast brings back the sign, so FE FF FF FF is -2 again.
int32_t GetLe32(const uint8_t *p)
{
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

void SaveWindowPosition(HWND dlg, PMDATA &pm)
{
    Traced trace("Progress_SaveWindowPosition");
    SWP swp{};
    WinQueryWindowPos(dlg, &swp);
    SavedPosition p{swp.cy, swp.cx, swp.y, swp.x};
    // While minimised, the window's own position is that of its icon. The place it will be
    // restored to is kept in the window words, and that is what must be saved.
    if (swp.fl & SWP_MINIMIZE) {
        // The window words are read as unsigned, so the cast to SHORT recovers positions left of
        // or below the screen's origin: 65526 becomes -10.
        p.x = static_cast<SHORT>(WinQueryWindowUShort(dlg, QWS_XRESTORE));
        p.y = static_cast<SHORT>(WinQueryWindowUShort(dlg, QWS_YRESTORE));
        p.cx = static_cast<SHORT>(WinQueryWindowUShort(dlg, QWS_CXRESTORE));
        p.cy = static_cast<SHORT>(WinQueryWindowUShort(dlg, QWS_CYRESTORE));
    }
    const std::vector<uint8_t> rec = EncodePosition(p);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kCnfKey;
    if (const USHORT r = AuCnfPutVal(pm.hSession, kCnfGroup, kCnfItem, &key, nullptr, rec.data(),
                                     static_cast<LONG>(rec.size()), &rc))
        Env().Log(__LINE__, 6540, r, "AuCnfPutVal");
}

// Puts the window where SaveWindowPosition last left it, or centres it when nothing usable is
// stored. The saved size serves just as a check: a record with a zero width or height is ignored.
void PlaceWindow(HWND dlg, PMDATA &pm)
{
    uint8_t rec[kPositionSize] = {};
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kCnfKey;
    SavedPosition p;
    if (AuCnfGetVal(pm.hSession, kCnfGroup, kCnfItem, &key, nullptr, rec, sizeof rec, &rc) == 0 &&
        DecodePosition(rec, sizeof rec, p) && p.cx != 0 && p.cy != 0) {
        // Without SWP_SIZE the two zero sizes are not applied, so the dialog keeps the size from
        // its resource.
        WinSetWindowPos(dlg, 0, p.x, p.y, 0, 0, SWP_MOVE | SWP_SHOW);
        return;
    }
    WinCenterWindow(HWND_DESKTOP, dlg, TRUE);
}

// Hides the window for the rest of the request; printing goes on.
void HideProgress(HWND dlg, PMDATA &pm)
{
    Traced trace("Progress_Hide");
    if (pm.ulProgressTimer) {
        WinStopTimer(pm.habMgr, dlg, kTimerDots);
        pm.ulProgressTimer = 0;
    }
    // Cleared before the window is taken down, so Progress_* calls that begin from here on return
    // at their Active test.
    pm.fProgressActive.store(0);
    SaveWindowPosition(dlg, pm);
    DestroyHelpInstance(dlg, 0);
    WinShowWindow(dlg, FALSE);
    Env().RemoveFromTaskList(dlg);
}

// The event is reset while the question is open and posted once it is answered, so a thread
// waiting on hevStop is held until the user has decided. The answer must be stored before the
// post, or the waiter could wake and read the old one. Any answer but OK stores 0.
void AskStop(HWND dlg, PMDATA &pm)
{
    Traced trace("Progress_StopProc");
    ULONG posts = 0;
    if (pm.hevStop && DosResetEventSem(pm.hevStop, &posts) != NO_ERROR)
        Env().Log(__LINE__, 6506, 0, "DosResetEventSem");
    const USHORT answer = MsgDisplayError(dlg, kCapStop, nullptr, kMsgStopAsk, MB_OKCANCEL | MB_WARNING | MB_MOVEABLE,
                                          kMsgStopAsk, nullptr);
    pm.fCancelInProgress.store(answer == MBID_OK ? 1 : 0);
    if (pm.hevStop && DosPostEventSem(pm.hevStop) != NO_ERROR)
        Env().Log(__LINE__, 6506, 0, "DosPostEventSem");
}

bool InitProgress(HWND dlg, PMDATA &pm)
{
    Traced trace("Progress_InitProc");
    // Stored first, because the calls below can send messages to this dialog, and ProgressDlgProc
    // finds the record through this pointer.
    WinSetWindowPtr(dlg, QWL_USER, &pm);
    pm.hwndProgress = dlg;
    PlaceWindow(dlg, pm);
    if (const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, pm.hmodResource, PM_ICON_PROGRESS))
        WinSendMsg(dlg, WM_SETICON, MPFROMP(reinterpret_cast<void *>(icon)), MPVOID);
    if (!CreateHelpInstance(dlg, 0))
        Env().Log(__LINE__, 6794, 0, "CreateHelpInstance");
    EU_AddWindowToTaskList(dlg, String(pm, kStrProgressTitle).c_str());
    bool ok = SetText(dlg, PM_ID_PROGRESS_ITEM, String(pm, kStrCounting));
    // The call stands before "&& ok", so each control is still cleared after an earlier one has
    // failed.
    for (ULONG id : {PM_ID_PROGRESS_DOTS, PM_ID_PROGRESS_PROFILE, PM_ID_PROGRESS_PROF_TEXT})
        ok = SetText(dlg, id, "") && ok;
    // A buffer left from an earlier window is released before its pointer is overwritten.
    if (pm.pProgressWork)
        DA_FREE(pm.pProgressWork);
    pm.pProgressWork = static_cast<char *>(DA_ALLOC(kDotsWork));
    if (!pm.pProgressWork) {
        Env().Log(__LINE__, 6505, kRcNoMemory, "XPlixAlloc");
        return false;
    }
    pm.ulProgressTimer = WinStartTimer(pm.habMgr, dlg, kTimerDots, kDotsTick);
    pm.hwndProgressCtl = WinWindowFromID(dlg, PM_ID_PROGRESS_SLIDER);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, PM_ID_PROGRESS_HIDE));
    // Set after the controls, buffer and timer are ready, since this flag opens the window to the
    // Progress_* calls of the print thread.
    pm.fProgressActive.store(1);
    if (!ok)
        Env().Log(__LINE__, 6511, kRcWindow, "Progress_InitProc");
    return ok;
}

MRESULT ProgressDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // At WM_INITDLG the window pointer is not yet set; the record arrives as the creation
    // parameter that CreateProgressWindow gave to WinLoadDlg.
    PMDATA *pm = msg == WM_INITDLG ? static_cast<PMDATA *>(mp2) : Rec(dlg);
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(InitProgress(dlg, *pm) ? FALSE : TRUE);
    // Stops the timer by its id without looking at ulProgressTimer, which Progress_EndCountPhase
    // has already set to 0.
    case kMsgEndCount: WinStopTimer(pm ? pm->habMgr : 0, dlg, kTimerDots); return MRFROMLONG(0);
    case WM_TIMER:
        // A tick still queued when the counting ends finds ulProgressTimer 0 and is left to the
        // default handling, so it cannot write over the cleared text.
        if (pm && LONGFROMMP(mp1) == static_cast<LONG>(kTimerDots) && pm->ulProgressTimer && pm->pProgressWork) {
            const size_t n = std::strlen(pm->pProgressWork);
            // One dot more per tick up to 14; the tick after that starts again with a single dot.
            if (n < kDotsMax)
                std::strcat(pm->pProgressWork, ".");
            else
                std::strcpy(pm->pProgressWork, ".");
            SetText(dlg, PM_ID_PROGRESS_DOTS, pm->pProgressWork);
            return MRFROMLONG(0);
        }
        break;
    case WM_COMMAND:
        if (!pm)
            break;
        switch (SHORT1FROMMP(mp1)) {
        case PM_ID_PROGRESS_CANCEL:
        case DID_CANCEL:
            // PutBasePartIntoWs tests this flag once, on entry, so a document whose pages it has
            // already begun is carried through there. The hiding is posted and follows as a
            // separate command.
            pm->fStopRequested.store(1);
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(PM_ID_PROGRESS_HIDE), MPVOID);
            return MRFROMLONG(0);
        case PM_ID_PROGRESS_HIDE: HideProgress(dlg, *pm); return MRFROMLONG(0);
        case PM_ID_PROGRESS_STOP: AskStop(dlg, *pm); return MRFROMLONG(0);
        // Unknown commands end here too: the default dialog procedure would dismiss the dialog on
        // a WM_COMMAND.
        default: return MRFROMLONG(0);
        }
    case WM_CLOSE:
        if (pm)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(PM_ID_PROGRESS_HIDE), MPVOID);
        return MRFROMLONG(0);
    // Leaves the switch with break, because the frame still needs the default handling. A null SWP
    // counts as not minimised.
    case WM_MINMAXFRAME: {
        // A minimised window shows no controls; they come back as it is restored.
        const auto *swp = static_cast<const SWP *>(mp1);
        const BOOL show = !(swp && (swp->fl & SWP_MINIMIZE));
        for (HWND child = WinQueryWindow(dlg, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT))
            WinShowWindow(child, show);
        break;
    }
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysHelpPanel);
    // Releases what InitProgress set up. The pointers and the timer field are cleared as well, so
    // a later window starts afresh and does not free the buffer a second time.
    case WM_DESTROY:
        if (pm) {
            if (pm->ulProgressTimer)
                WinStopTimer(pm->habMgr, dlg, kTimerDots);
            pm->ulProgressTimer = 0;
            pm->fProgressActive.store(0);
            if (pm->pProgressWork)
                DA_FREE(pm->pProgressWork);
            pm->pProgressWork = nullptr;
            // The handle is cleared just when it is this window's, so a newer window's handle
            // survives.
            if (pm->hwndProgress == dlg)
                pm->hwndProgress = 0;
            WinSetWindowPtr(dlg, QWL_USER, nullptr);
        }
        break;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

// Bytes outside the four fields stay zero.
std::vector<uint8_t> EncodePosition(const SavedPosition &p)
{
    std::vector<uint8_t> b(kPositionSize, 0);
    PutLe32(b, kAtCy, p.cy);
    PutLe32(b, kAtCx, p.cx);
    PutLe32(b, kAtY, p.y);
    PutLe32(b, kAtX, p.x);
    return b;
}

// A null or wrongly sized record is refused and p is left as it was. Zero sizes pass here;
// PlaceWindow rejects them.
bool DecodePosition(const uint8_t *pData, size_t cb, SavedPosition &p)
{
    if (!pData || cb != kPositionSize)
        return false;
    p.cy = GetLe32(pData + kAtCy);
    p.cx = GetLe32(pData + kAtCx);
    p.y = GetLe32(pData + kAtY);
    p.x = GetLe32(pData + kAtX);
    return true;
}

} // namespace kqz::pm

using kqz::pm::Active;
using kqz::pm::Env;
using kqz::pm::Traced;

// Returns as soon as the dialog is loaded, without waiting for it to close. The window belongs to
// the calling thread, which must go on dispatching messages for it. InitProgress has already run
// by the time WinLoadDlg returns.
ULONG CreateProgressWindow(PMDATA *pPm)
{
    Traced trace("CreateProgressWindow");
    const HWND dlg =
        WinLoadDlg(HWND_DESKTOP, pPm->hwndMgr, kqz::pm::ProgressDlgProc, pPm->hmodResource, PM_DLG_PROGRESS, pPm);
    if (!dlg) {
        Env().Log(__LINE__, 6502, PM_RC_NO_PROGRESS_WIN, "WinLoadDlg");
        return PM_RC_NO_PROGRESS_WIN;
    }
    pPm->hwndProgress = dlg;
    return 0;
}

void Progress_EnableStop(PMDATA *pPm, ULONG fEnable)
{
    Traced trace("Progress_EnableStop");
    if (Active(pPm))
        WinEnableWindow(WinWindowFromID(pPm->hwndProgress, PM_ID_PROGRESS_STOP), fEnable ? TRUE : FALSE);
}

ULONG Progress_EndCountPhase(ULONG ulRc, PMDATA *pPm)
{
    Traced trace("Progress_EndCountPhase");
    // An error handed in comes back unchanged and skips the work, so the steps can be chained and
    // the first failure is kept. A hidden window is no error.
    if (ulRc || !Active(pPm))
        return ulRc;
    // The timer belongs to the window's thread, which stops it; no tick writes dots after this.
    pPm->ulProgressTimer = 0;
    WinPostMsg(pPm->hwndProgress, kqz::pm::kMsgEndCount, MPVOID, MPVOID);
    bool ok = kqz::pm::SetText(pPm->hwndProgress, PM_ID_PROGRESS_ITEM, "");
    ok = kqz::pm::SetText(pPm->hwndProgress, PM_ID_PROGRESS_DOTS, "") && ok;
    return ok ? 0 : PM_RC_WINDOW;
}

ULONG Progress_SetCount(ULONG ulRc, PMDATA *pPm)
{
    Traced trace("Progress_SetCount");
    if (ulRc || !Active(pPm))
        return ulRc;
    const HWND slider = pPm->hwndProgressCtl;
    // Position 0 needs a tick of its own, hence one more than the items: 3 items give 4 ticks, 0
    // to 3. The scale must be set before the texts, as the last text goes on tick usOutputCount.
    SLDCDATA scale{sizeof(SLDCDATA), static_cast<USHORT>(pPm->usOutputCount + 1u), 0, 0, 0};
    WNDPARAMS params{};
    params.fsStatus = WPM_CTLDATA;
    params.cbCtlData = sizeof scale;
    params.pCtlData = &scale;
    bool ok = LONGFROMMR(WinSendMsg(slider, WM_SETWINDOWPARAMS, MPFROMP(&params), MPVOID)) != 0;
    const std::string low = "   0", high = std::to_string(pPm->usOutputCount) + "   ";
    ok = LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(0), MPFROMP(low.c_str()))) && ok;
    ok = LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(pPm->usOutputCount), MPFROMP(high.c_str()))) && ok;
    if (!ok) {
        Env().Log(__LINE__, 6511, PM_RC_WINDOW, "Progress_SetCount");
        return PM_RC_WINDOW;
    }
    return 0;
}

ULONG Progress_ShowName(ULONG ulRc, PMDATA *pPm, const char *pszName)
{
    Traced trace("Progress_ShowName");
    if (ulRc || !Active(pPm))
        return ulRc;
    const HWND dlg = pPm->hwndProgress;
    bool ok = true;
    // Until the first item is counted, the texts of the counting phase are replaced by the
    // printing line and the profile; later names change just the item field.
    if (pPm->usProgressPos == 0) {
        ok = kqz::pm::SetText(dlg, PM_ID_PROGRESS_DOTS, kqz::pm::String(*pPm, kqz::pm::kStrPrinting));
        ok = kqz::pm::SetText(dlg, PM_ID_PROGRESS_PROFILE, pPm->szProfileName) && ok;
        ok = kqz::pm::SetText(dlg, PM_ID_PROGRESS_PROF_TEXT, kqz::pm::String(*pPm, kqz::pm::kStrOptions)) && ok;
    }
    ok = kqz::pm::SetText(dlg, PM_ID_PROGRESS_ITEM, pszName ? pszName : "") && ok;
    return ok ? 0 : PM_RC_WINDOW;
}

ULONG Progress_CountItem(ULONG ulRc, PMDATA *pPm)
{
    Traced trace("Progress_CountItem");
    if (ulRc || !Active(pPm))
        return ulRc;
    // Raised before the slider is moved, so the first item counted lands on tick 1 and the last on
    // tick usOutputCount. Once the window is hidden the position stands still.
    ++pPm->usProgressPos;
    if (!LONGFROMMR(WinSendMsg(pPm->hwndProgressCtl, SLM_SETSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                               MPFROMSHORT(pPm->usProgressPos)))) {
        Env().Log(__LINE__, 6511, PM_RC_WINDOW, "SLM_SETSLIDERINFO");
        return PM_RC_WINDOW;
    }
    return 0;
}

// Hides the window but does not destroy it; the work buffer lives until WM_DESTROY. If the user
// has already hidden it, this returns at once, without the wait, as HideProgress has saved the
// position.
void Progress_RemoveWin(PMDATA *pPm)
{
    Traced trace("Progress_RemoveWin");
    if (!Active(pPm))
        return;
    const HWND dlg = pPm->hwndProgress;
    kqz::pm::SaveWindowPosition(dlg, *pPm);
    // The last item's count stays in sight a moment before the window goes.
    DosSleep(kqz::pm::kRemoveWait);
    WinShowWindow(dlg, FALSE);
    pPm->fProgressActive.store(0);
    Env().RemoveFromTaskList(dlg);
}
