// What the remote-class, entry, staging-area, collection, device-manager
// and file-system volume dialogs share, and the one place where they are
// plugged into the storage-management windows.
#include "sasmsdlg1.h"

#include "kqz/win.h"

#include <new>

namespace kqz::sa {

// Keeps the state, record and owner of a settings dialog in the window pointers of its controls,
// and governs how its asynchronous calls and its closing fit together. A started call raises the
// busy count and a reply taken up lowers it. A dialog closed while replies are owed is only
// hidden, and the last reply destroys it. The message handler at the end answers what the dialogs
// have in common, and a static object registers their procedures.
SmsDialog *SASmsDialogOf(HWND dlg, ULONG okButton)
{
    return static_cast<SmsDialog *>(WinQueryWindowPtr(WinWindowFromID(dlg, okButton), QWL_USER));
}

void SASmsAttachDialog(HWND dlg, SmsDialog *d)
{
    WinSetWindowPtr(WinWindowFromID(dlg, d->okButton), QWL_USER, d);
}

SaCnrRecord *SASmsDialogRecord(HWND dlg)
{
    return static_cast<SaCnrRecord *>(WinQueryWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER));
}

HWND SASmsDialogOwner(HWND dlg)
{
    return WinQueryWindowULong(WinWindowFromID(dlg, kSmsCtlOwner), QWL_USER);
}

void SASmsDialogBusy(HWND dlg, SmsDialog *d, int delta)
{
    d->busy = SASmsDialogBusyCount(dlg, delta);
}

// May run several times for one dialog. The closing flag makes sure that the owner is told once
// only, and later calls go straight to the busy test.
void SASmsCloseDialog(HWND dlg, SmsDialog *d)
{
    if (d && !d->closing) {
        d->closing = true;
        // The record is free again at once; the window may wait for its replies.
        SaCnrRecord *rec = SASmsDialogRecord(dlg);
        const HWND owner = SASmsDialogOwner(dlg);
        if (rec && owner)
            SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(FALSE), 10);
        WinSetWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER, nullptr);
    }
    // With one read outstanding busy is 1, so the window is hidden. Its reply brings the count to
    // 0 in SASmsTakeReply, which calls this again, and then the window is destroyed. Destroying it
    // earlier would leave the reply without a window.
    if (d && d->busy > 0) {
        WinShowWindow(dlg, FALSE);
        return;
    }
    if (!d) {
        SASmsDialogClosed(dlg);
        return;
    }
    WinDestroyWindow(dlg);
}

// Takes ownership of the record. A nonzero ulParam1 is treated as a pointer to a list, and the
// type that SASmsStartCall put in ulApplData picks the matching release call.
void SASmsFreeReply(RCSTRUCT *rc)
{
    if (!rc)
        return;
    if (rc->ulParam1) {
        RCSTRUCT freed{};
        freed.ulStruct = RCSTRUCT_STRUCT;
        if (const auto type = static_cast<ULONG>(rc->ulApplData))
            Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc->ulParam1), type, &freed);
        else
            ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    }
    delete rc;
}

bool SASmsTakeReply(HWND dlg, SmsDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Has to come before the count is lowered: a held reply is still owed.
    if (SAHoldReply(dlg, msg, mp1, mp2))
        return false;
    if (!d) {
        SASmsFreeReply(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return false;
    }
    SASmsDialogBusy(dlg, d, -1);
    if (!d->closing && !SASmsCloseFlag(dlg))
        return true;
    SASmsFreeReply(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
    // With the close flag set but other replies still owed, this one is only freed, and the close
    // waits for the count to reach 0.
    if (d->busy == 0)
        SASmsCloseDialog(dlg, d);
    return false;
}

// On the normal path setUp must release the busy mark itself; here it is released only when the
// dialog is already closing.
void SASmsSetUpOrGo(HWND dlg, SmsDialog *d, void (*setUp)(HWND, SmsDialog *))
{
    if (!d->closing) {
        setUp(dlg, d);
        return;
    }
    SASmsDialogBusy(dlg, d, -1);
    SASmsCloseDialog(dlg, d);
}

LONG SASmsStartCall(HWND dlg, SmsDialog *d, ULONG reply, ULONG entityType, const SmsCall &call)
{
    // Once the call has started, this record belongs to the reply and is freed by SASmsFreeReply.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc)
        return static_cast<LONG>(kSmsKindNoMemory);
    rc->ulStruct = RCSTRUCT_STRUCT;
    rc->ulApplData = entityType;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, reply);
    const LONG r = call(&async, rc);
    if (SAAsyncRefused(r)) {
        // Refused before it started: nothing will come back for this record.
        delete rc;
        return r;
    }
    SASmsDialogBusy(dlg, d, +1);
    // Pending is folded into 0, so callers need only test for nonzero to find a call that did not
    // start.
    return 0;
}

std::string SASmsItemText(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

void SASmsEnableControl(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on ? TRUE : FALSE);
}

void SASmsDialogTitle(HWND dlg, ULONG string, const std::string &name, size_t max)
{
    std::string title = SALoadString(string, 299);
    const std::string insert = name.substr(0, std::min(name.size(), max));
    // Only the first %1 is replaced. With max 80, a name of 100 characters contributes its first
    // 80.
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, insert);
    SASetWindowText(dlg, title);
}

bool SASmsDialogMessage(HWND dlg, SmsDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2, SmsDialogInit init, MRESULT *result)
{
    *result = MRFROMLONG(0);
    switch (msg) {
    case WM_INITDLG:
        // The close is posted, not made here, because the window is still handling its own
        // creation message.
        if (!init(dlg, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2))))
            WinPostMsg(dlg, kSmsMsgCloseNow, MPVOID, MPVOID);
        *result = MRFROMLONG(FALSE);
        return true;
    case WM_COMMAND:
        // Other commands, OK among them, are left to the dialog's own procedure.
        if (SHORT1FROMMP(mp1) != kSmsDlgCancel && SHORT1FROMMP(mp1) != DID_CANCEL)
            return false;
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return true;
    case kSmsMsgCloseNow: SASmsCloseDialog(dlg, d); return true;
    case WM_CLOSE:
        // A close asked for while a box of the dialog is up comes again once it was answered.
        if (!SACloseAfterBoxes(dlg))
            SASmsCloseDialog(dlg, d);
        return true;
    case WM_ACTIVATE:
        SASmsHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(SHORT1FROMMP(mp1) ? dlg : 0), MPFROMHWND(0));
        return true;
    case WM_DESTROY:
        if (d) {
            // Cleared before the delete, so that messages arriving during the default handling
            // find no state instead of a freed one.
            WinSetWindowPtr(WinWindowFromID(dlg, d->okButton), QWL_USER, nullptr);
            delete d;
        }
        *result = WinDefDlgProc(dlg, msg, mp1, mp2);
        return true;
    default: return false;
    }
}

SaCnrRecord *SASmsInsertNewRecord(HWND dlg, const SaCnrRecord &tmpl, bool secondIcon)
{
    const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(SASmsDialogOwner(dlg), QWL_USER));
    // Without the owner's data nothing is inserted, so wd is known to be non-null wherever added
    // is.
    SaCnrRecord *added = wd ? SAInsertRecord(wd->cnr, tmpl, nullptr, true) : nullptr;
    if (!added) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return nullptr;
    }
    if (auto *details = static_cast<SmsDetails *>(added->data)) {
        added->details[0] = details->first;
        added->details[1] = details->second;
    }
    added->core.hptrIcon = secondIcon ? wd->icon2 : wd->icon1;
    return added;
}

namespace {

// The dialogs of this group, by their resource ids.
struct Plugged {
    // Runs during static initialization, so the dialogs are registered without an explicit call.
    Plugged()
    {
        constexpr ULONG kRemoteClass = 2010, kEntry = 6780, kStager = 2120, kCollection = 2140, kDevMgr = 2000,
                        kFileSystemVolume = 2230;
        SASmsSetDialogProc(kRemoteClass, SARemoteStgClassDlgProc);
        SASmsSetDialogProc(kEntry, SAObjServerDlgProc);
        SASmsSetDialogProc(kStager, SAStagerDlgProc);
        SASmsSetDialogProc(kCollection, SACollectionDlgProc);
        SASmsSetDialogProc(kDevMgr, SADevMgrDlgProc);
        SASmsSetDialogSubclass(kFileSystemVolume, SAFileSystemDlgProc);
    }
};
const Plugged plugged;

} // namespace

} // namespace kqz::sa
