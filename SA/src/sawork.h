/*
 * The work-basket and workflow windows: their container windows' fill, the
 * settings dialogs of their records and of attributes, and what the dialogs
 * share.
 */
#ifndef KQZ_SA_WORK_WINDOWS_H
#define KQZ_SA_WORK_WINDOWS_H

#include "sacnr.h"
#include "sadefs.h"
#include "sadlg.h"

#include <new>
#include <string>

namespace kqz::sa {

// The work-baskets (kind 1) and workflows (kind 2) windows fill themselves
// with their template record and their task thread, which lists the
// objects; their records, and the attributes window's, open the settings
// windows of sawbask.cpp, saflow.cpp and saattr.cpp. Each registers itself
// with the container windows (sadefs.h).
// The container of the open window of a kind (0 when none is open).
HWND SAKindCnr(LONG kind);

// ---- what the two dialogs share ----------------------------------------------

// A container window's template record (its name the string of that
// number) inserted and its task thread started.
LONG SAFillTemplateCnr(CnrWindowData *wd, ULONG type, ULONG nameString);

// A work-basket or workflow dialog's state, kept in its window pointer.
struct WorkDialog {
    SaCnrRecord *rec = nullptr; // the record it was opened for (the template for a new object)
    HWND cnr = 0;
    bool isNew = false;
    int busy = 0;
    ReplyWait wait;
    virtual ~WorkDialog() = default;
};
// Whether the dialog's controls still answer: not once it closes.
inline bool SAWorkDialogOpen(const WorkDialog *d)
{
    return d && !d->wait.closing;
}
// Whether it takes a person's commands: not while requests are outstanding.
inline bool SAWorkTakesCommands(const WorkDialog *d)
{
    return SAWorkDialogOpen(d) && d->busy <= 0;
}
// The dialog's state taken over at WM_INITDLG (mp2 the MemberDialogOpen):
// false when it cannot start (shown; d freed).
bool SAAttachWorkDialog(HWND dlg, MPARAM mp2, WorkDialog *d);
WorkDialog *SAWorkDialogOf(HWND dlg);
// An asynchronous call of the dialog started and counted: false when it
// did not start (shown).
bool SAStartWorkCall(HWND dlg, WorkDialog *d, ULONG msg, const AsyncCall &call);
// The dialog lets go of its record at once and goes itself once every
// reply still to come has come and been freed.
void SACloseWorkDialog(HWND dlg);
void SACloseWorkDialogLater(HWND dlg);
// WM_INITDLG of a work dialog: its state (of type D) made and taken over,
// then init run; a dialog whose init fails closes. The procedure's answer.
template <class D>
MRESULT SAInitWorkDialog(HWND dlg, MPARAM mp2, bool (*init)(HWND, D *))
{
    D *d = new (std::nothrow) D;
    if (!SAAttachWorkDialog(dlg, mp2, d))
        return MRFROMLONG(TRUE);
    if (!init(dlg, d))
        SACloseWorkDialogLater(dlg);
    return MRFROMLONG(FALSE);
}
// A reply that came to a work dialog: true with its record (which may be
// none) in *rc when the dialog takes it up; false when it waits behind a
// box or the dialog is closing (freed by release then).
bool SATakeWorkReply(HWND dlg, WorkDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2, RCSTRUCT **rc,
                     ReplyFree release = SAFreeReply);
// Whether a reply reports success; else its failure shown (8503 when there
// is none, the message gone for the library's code gone) and false.
// What the two dialogs answer alike: keys are ignored while requests are
// outstanding, WM_CLOSE closes, the rest is the dialog default.
MRESULT SAWorkDialogDefault(HWND dlg, WorkDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2);
bool SAWorkReplyOk(HWND dlg, const RCSTRUCT *rc, ULONG gone, ULONG goneMessage, const char *source);
// A create or change answered (rc the reply, none when it failed and the
// failure was shown): a new object's record (type, its item id from the
// reply) goes into the window of kind; a changed name into the record.
// The dialog closes then, or stays with the focus on its name field after
// a failure.
void SAWorkSaved(HWND dlg, WorkDialog *d, bool created, const RCSTRUCT *rc, ULONG type, LONG kind, ULONG nameField,
                 const std::string &name);

// The title "<name> - Settings" with its insert.
std::string SASettingsTitle(const std::string &insert);
// Starts an asynchronous call whose reply posts msg to dlg: false when it
// did not start (its code shown as the message of that number, record
// freed).
bool SAStartDialogCall(HWND dlg, ULONG msg, const AsyncCall &call);
// The access lists of a Qx3ListAccessLists reply into the drop-down list,
// sorted; the first selected when the reply says entries came.
void SAFillAccessLists(HWND dlg, ULONG list, const RCSTRUCT &rc);

} // namespace kqz::sa

#endif
