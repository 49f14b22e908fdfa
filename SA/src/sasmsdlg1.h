/*
 * What the settings dialogs of remote storage classes, object-server
 * entries, the staging area, collections, device managers and file-system
 * volumes share: their state at the OK button, their count of replies
 * still owed, the close that waits for those replies, and the calls they
 * start and the replies they free.
 */
#ifndef KQZ_SA_SMS_DLG1_WINDOWS_H
#define KQZ_SA_SMS_DLG1_WINDOWS_H

#include "sadlg.h"
#include "salist.h"
#include "sasms.h"

#include "kqzsasmsdlg1.h"

#include <functional>
#include <new>
#include <string>

namespace kqz::sa {

// Buttons of these dialogs (the entry dialog's OK is the common 155).
inline constexpr ULONG kSmsDlgOk = 152, kSmsDlgCancel = kSmsCtlCancel;
// Replies and requests of these dialogs.
inline constexpr ULONG kSmsReplyCreate = WM_USER + 51, kSmsReplyTargets = WM_USER + 52, kSmsReplyUpdate = WM_USER + 55,
                       kSmsReplyRead = WM_USER + 56;
// Storage-class kinds.
inline constexpr ULONG kSmsClassLocal = 1, kSmsClassRemote = 2;
inline constexpr ULONG kSmsTitleChars = 80;
inline constexpr ULONG kSmsBoxStyle = MB_MOVEABLE | MB_ERROR | MB_OK | MB_HELP;

// A dialog's state, kept in the window pointer of its OK button; freed when the dialog goes.
struct SmsDialog {
    ULONG okButton = kSmsDlgOk;
    SaCnrRecord *rec = nullptr; // the record it was opened for (a template for a new entity)
    int busy = 0;               // replies still owed
    bool closing = false;       // let go of its record, hidden until the replies came
    virtual ~SmsDialog() = default;
};
SmsDialog *SASmsDialogOf(HWND dlg, ULONG okButton);
template <class D>
D *SASmsDialogAs(HWND dlg, ULONG okButton)
{
    return static_cast<D *>(SASmsDialogOf(dlg, okButton));
}
void SASmsAttachDialog(HWND dlg, SmsDialog *d);
// The record a dialog was opened for and the window it reports to.
SaCnrRecord *SASmsDialogRecord(HWND dlg);
HWND SASmsDialogOwner(HWND dlg);

// One reply more or less owed: the dialog takes no input while any is.
void SASmsDialogBusy(HWND dlg, SmsDialog *d, int delta);
// Tells the owner the record is free again and goes, or hides until the
// last reply owed has come.
void SASmsCloseDialog(HWND dlg, SmsDialog *d);
// What a reply that came to the dialog is: taken up (true, the busy mark
// released), or, while the dialog closes or its close flag is set, freed
// (false) with the dialog closed once it was the last. A reply held behind
// a box of the dialog is neither (false, nothing done).
bool SASmsTakeReply(HWND dlg, SmsDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2);
// A reply record freed with the entity list it carries (the entity type in
// its application field; 0 for a list of the library, freed as the library's).
void SASmsFreeReply(RCSTRUCT *rc);

// The dialog's posted set-up, the mark its set-up took still held: run (it
// releases the mark once its reads started), or, when the dialog was closed
// meanwhile, the mark released and the dialog gone.
void SASmsSetUpOrGo(HWND dlg, SmsDialog *d, void (*setUp)(HWND, SmsDialog *));

// The posted set-up of a dialog of type D run by setUp, as SASmsSetUpOrGo
// runs it; the answer the message gets.
template <class D, void (*SetUp)(HWND, D *)>
MRESULT SASmsSetUpAs(HWND dlg, D *d)
{
    if (d)
        SASmsSetUpOrGo(dlg, d, [](HWND w, SmsDialog *sd) { SetUp(w, static_cast<D *>(sd)); });
    return MRFROMLONG(0);
}
// A reply that came to the dialog handed, once taken up, to handle with
// its record; the answer the message gets.
template <class Handle>
MRESULT SASmsOnReply(HWND dlg, SmsDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2, Handle &&handle)
{
    if (SASmsTakeReply(dlg, d, msg, mp1, mp2))
        handle(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
    return MRFROMLONG(0);
}

// Starts an asynchronous call whose completion posts reply to dlg: the
// call's result (0 or pending when started, the busy mark then taken).
using SmsCall = std::function<LONG(ASYNCCTLSTRUCT *, RCSTRUCT *)>;
LONG SASmsStartCall(HWND dlg, SmsDialog *d, ULONG reply, ULONG entityType, const SmsCall &call);

// A dialog's state made and taken over at its set-up (the record it was
// opened for in rec, required unless the dialog has none): none after a
// failure was shown.
template <class D>
D *SASmsNewDialog(HWND dlg, SaCnrRecord *rec, bool needsRecord = true)
{
    D *d = new (std::nothrow) D;
    if (!d) {
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
        return nullptr;
    }
    SASmsAttachDialog(dlg, d);
    if (needsRecord && !rec) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return nullptr;
    }
    d->rec = rec;
    return d;
}
// What every dialog of the group answers alike: its set-up (init with the
// creation parameter; the dialog closes when it fails), Cancel and the
// window's close (once no box of the dialog is up), the close at once,
// activation and its end. true when msg was one of them, its answer in *result.
using SmsDialogInit = bool (*)(HWND dlg, SaCnrRecord *rec);
bool SASmsDialogMessage(HWND dlg, SmsDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2, SmsDialogInit init, MRESULT *result);
// The new entity's record at the end of the owner window's container, with
// the owner's first or second record icon: none after a failure (shown).
SaCnrRecord *SASmsInsertNewRecord(HWND dlg, const SaCnrRecord &tmpl, bool secondIcon);

// Texts of the dialog's items through the text exits.
std::string SASmsItemText(HWND dlg, ULONG id, LONG max);
void SASmsEnableControl(HWND dlg, ULONG id, bool on);
// The title: the string with the record's name as its insert.
void SASmsDialogTitle(HWND dlg, ULONG string, const std::string &name, size_t max = kSmsTitleChars);
// The settings dialogs of this group, plugged into the secondary windows.
MRESULT SARemoteStgClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAObjServerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAStagerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SACollectionDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SADevMgrDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Subclasses the volume dialog of a file system on a server in the swapped byte order.
MRESULT SAFileSystemDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

} // namespace kqz::sa

#endif
