// The settings dialog of an object-server entry: one of the other object
// servers the managed server knows, which remote storage classes point at.
// It offers the object servers the library server defines, never the
// managed one, and adds or renames the entry.
#include "sasmsdlg1.h"

#include "kqz/win.h"

#include <new>

namespace kqz::sa {
namespace {

// Adds or renames one object-server entry through calls whose replies come back as window
// messages. Init builds the state, starts a read of an existing entry and then the library
// server's listing; the window procedure hands the later replies to Listed or Stored. OK starts a
// create or an update, and Stored closes the dialog unless the name is already taken. The EntryDlg
// attached to the window carries the mode, the old name and the container record from one message
// to the next.
constexpr ULONG kName = 6781, kOk = kSmsCtlOk;
constexpr ULONG kReplyLibraryList = WM_USER + 1, kReplyCreated = WM_USER + 2, kReplyRenamed = WM_USER + 3,
                kReplyRead = WM_USER + 4;
constexpr ULONG kStrTitle = 343;
constexpr ULONG kMsgNoMemory = 1005, kMsgListFailed = 8012, kMsgCallFailed = 2004, kRcExists = 9983;
// One less than the field, which leaves room for the terminating zero.
constexpr LONG kNameChars = sizeof(SMSSERVER::szServerName) - 1;
constexpr size_t kTitleInsertChars = 79;

struct EntryDlg : SmsDialog {
    bool create = false;
    std::string opened; // the entry's name when the dialog opened: a rename names the entry by it
    EntryDlg() { okButton = kOk; }
};

EntryDlg *Data(HWND dlg)
{
    return SASmsDialogAs<EntryDlg>(dlg, kOk);
}

void ErrorBox(HWND dlg, ULONG message)
{
    SAMessageBox(dlg, kSmsBoxStyle, message, message, {});
}

// The OK button, the stored entry and the container record all take the name from here, so they
// agree on the form SmsEntryName gives it.
std::string TypedName(HWND dlg)
{
    return SmsEntryName(SASmsItemText(dlg, kName, kNameChars));
}

bool Init(HWND dlg, SaCnrRecord *rec)
{
    SACascadeWindow(dlg);
    SASetOkButton(dlg, kOk, kSmsDlgCancel, false);
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
    auto *d = new (std::nothrow) EntryDlg;
    if (!d) {
        ErrorBox(dlg, kMsgNoMemory);
        return false;
    }
    // Attached before the record is checked, so the exits below, failed or not, leave the state to
    // the dialog and free nothing themselves.
    SASmsAttachDialog(dlg, d);
    if (!rec) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return false;
    }
    d->rec = rec;
    d->create = (rec->type & kTypeTemplateBit) != 0;
    // A copy of its own, so the update call still has the old name whatever is written to the
    // record.
    d->opened = d->create ? std::string() : std::string(rec->name);
    if (!d->create) {
        SASetDlgItemText(dlg, kName, d->opened);
        SASetOkButton(dlg, kOk, kSmsDlgCancel, !TypedName(dlg).empty());
    }
    SASmsDialogTitle(dlg, kStrTitle, rec->name, kTitleInsertChars);
    if (!d->create) {
        const std::string name = d->opened;
        const LONG r = SASmsStartCall(dlg, d, kReplyRead, SMS_ENTITY_OBJSERVER, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_OBJSERVER, name.c_str(), 1, 0, a, rc);
        });
        // Only a lack of memory ends the dialog here; another failed start is shown and the
        // library listing still goes ahead.
        if (r == static_cast<LONG>(kSmsKindNoMemory)) {
            ErrorBox(dlg, kMsgListFailed);
            return false;
        }
        if (r != 0)
            SASmsShowError(dlg, 0, kSmsKindSms, static_cast<ULONG>(r));
    }
    // The library's object servers, listed whatever the entry's own read answers.
    const LONG r = SASmsStartCall(dlg, d, kReplyLibraryList, 0,
                                  [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListObjServ(g.session, a, rc); });
    if (r == static_cast<LONG>(kSmsKindNoMemory)) {
        ErrorBox(dlg, kMsgListFailed);
        return false;
    }
    if (r != 0) {
        ErrorBox(dlg, kMsgCallFailed);
        return false;
    }
    return true;
}

// Fills the name list from the reply. A failed listing is shown but leaves the dialog open, where
// a name can still be typed.
void Listed(HWND dlg, RCSTRUCT *rc)
{
    if (!rc || rc->ulRC != 0) {
        SASmsFreeReply(rc);
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return;
    }
    std::vector<std::string> defined;
    const auto *servers = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc->ulParam1);
    for (uintptr_t i = 0; servers && i < rc->ulParam2; ++i)
        defined.push_back(SATrimmedField(servers[i].szObjServName, sizeof servers[i].szObjServName - 1));
    // The names are copies by now, so the reply can go before the list is filled.
    SASmsFreeReply(rc);
    const HWND list = WinWindowFromID(dlg, kName);
    for (const std::string &name : SmsOfferedObjServers(defined, gSms.objServer, gSms.libraryName))
        SAListInsertItem(list, LIT_END, name, 0);
}

void Ok(HWND dlg, EntryDlg *d)
{
    SMSSERVER entry{};
    entry.usRecLength = static_cast<USHORT>(sizeof entry);
    entry.ulEntityType = SMS_ENTITY_OBJSERVER;
    entry.ulServerId = 0;
    SAPutField(entry.szServerName, TypedName(dlg));
    const std::string opened = d->opened;
    // A rename carries two names: opened finds the entry, say OLD1, and entry holds the new one,
    // say NEW1. A create sends the entry alone. Either way the outcome arrives later, in Stored.
    const LONG r =
        d->create ? SASmsStartCall(dlg, d, kReplyCreated, 0,
                                   [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                                       return Qx3SMSCreateEntity(gSms.session, SMS_ENTITY_OBJSERVER, &entry, a, rc);
                                   })
                  : SASmsStartCall(dlg, d, kReplyRenamed, 0, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                        return Qx3SMSUpdateEntity(gSms.session, SMS_ENTITY_OBJSERVER, opened.c_str(), &entry, 0, a, rc);
                    });
    if (r != 0) {
        ErrorBox(dlg, kMsgCallFailed);
        SASmsCloseDialog(dlg, d);
    }
}

void Stored(HWND dlg, EntryDlg *d, ULONG msg, RCSTRUCT *rc)
{
    if (!rc) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        SASmsCloseDialog(dlg, d);
        return;
    }
    // Taken out first, because the reply is freed before the code is tested.
    const ULONG code = rc->ulRC;
    SASmsFreeReply(rc);
    if (code == kRcExists) {
        // The name is taken: the dialog stays for another one.
        SAMessageBox(dlg, MB_MOVEABLE | MB_ERROR | MB_CANCEL | MB_HELP, kRcExists, kRcExists, {});
        SASmsTurnToPageControl(dlg, kName, 0);
        return;
    }
    if (code != 0) {
        SASmsShowError(dlg, 0, code, 0);
    } else if (msg == kReplyCreated) {
        SaCnrRecord t{};
        t.type = kSmsRecObjServer;
        SAPutField(t.name, TypedName(dlg));
        SASmsInsertNewRecord(dlg, t, false);
    } else if (d->rec) {
        // The record gets the new name only once the server has accepted it, and the container is
        // redrawn to show it.
        SAPutField(d->rec->name, TypedName(dlg));
        SARedrawCnr(d->rec->owningCnr);
    }
    SASmsCloseDialog(dlg, d);
}

} // namespace

MRESULT SAObjServerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    EntryDlg *d = Data(dlg);
    if (MRESULT r = 0; SASmsDialogMessage(dlg, d, msg, mp1, mp2, Init, &r))
        return r;
    switch (msg) {
    case kReplyLibraryList:
    case kReplyRead:
    case kReplyCreated:
    case kReplyRenamed: {
        // False means the reply is not to be handled here, so rc is left untouched.
        if (!SASmsTakeReply(dlg, d, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (msg == kReplyLibraryList) {
            Listed(dlg, rc);
        } else if (msg == kReplyRead) {
            // The entry exists: nothing more to do; a failure is shown and the dialog stays.
            const ULONG code = rc ? rc->ulRC : 0;
            SASmsFreeReply(rc);
            if (!rc)
                SASmsShowError(dlg, 0, kSmsKindNoData, 0);
            else if (code != 0)
                SASmsShowError(dlg, 0, code, 0);
        } else {
            Stored(dlg, d, msg, rc);
        }
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kName && (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_LBSELECT))
            SASetOkButton(dlg, kOk, kSmsDlgCancel, !TypedName(dlg).empty());
        return MRFROMLONG(0);
    case WM_COMMAND:
        // A nonzero busy means a reply is still owed: OK waits for the read and the listing, and a
        // second press cannot start another store. d is tested first, as a command may find no
        // state.
        if (SHORT1FROMMP(mp1) == kOk && d && d->busy == 0 && !TypedName(dlg).empty())
            Ok(dlg, d);
        // Not passed on, because WinDefDlgProc would dismiss the dialog on a command.
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
