// The device-manager settings dialog: a device manager's description,
// further text, whether it works on drives of the object-server machine,
// and, on a server of this system, which of that machine's drives it may
// use. Device managers come with the installation: the dialog only changes
// them.
#include "sasmsdlg1.h"

#include "kqz/win.h"

#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

// Runs the settings dialog of a device manager as a chain of messages. Init attaches the state,
// queries the machine's drives and posts the set-up message; Query then starts the read, and Read
// fills the controls from the reply. Each relevant change goes through Recheck, which decides
// whether OK is available. Ok sends the edited entity, and Updated copies it to the container
// record and closes the dialog. Replies pass through the shared busy count, so a dialog closed in
// between waits for them.
constexpr ULONG kName = 2001, kDescription = 2002, kDrives = 2003, kFurther = 2004, kDriveFlag = 2005,
                kDrivesLabel = 2006;
constexpr ULONG kStrTitle = 315, kStrNotPresent = 172;
constexpr ULONG kRcNoDevMgr = SMSA_RC_NO_DEVMGR_NAME;
constexpr LONG kNameChars = sizeof(SMSDEVMGR::szDevMgrName) - 1, kDescChars = sizeof(SMSDEVMGR::szText) - 1,
               kFurtherChars = sizeof(SMSDEVMGR::szParameters) - 1, kNotPresentChars = 40;

// mgr holds the whole entity as read, so members without a control go back unchanged with an
// update. read is set only after a successful read, and Ok refuses to send without it. bits
// collects the conditions for the OK button.
struct DevMgrDlg : SmsDialog {
    SMSDEVMGR mgr{};
    bool read = false;
    uint32_t machineDrives = 0;
    uint32_t bits = 0;
};

DevMgrDlg *Data(HWND dlg)
{
    return SASmsDialogAs<DevMgrDlg>(dlg, kSmsDlgOk);
}

// The text after a drive the machine no longer reports, loaded once.
const std::string &NotPresent()
{
    // Loaded at the first call, not during static initialization.
    static const std::string text = SALoadString(kStrNotPresent, kNotPresentChars);
    return text;
}

bool Checked(HWND dlg)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, kDriveFlag, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

// Each list item carries its drive bit as its handle, so the selection is read as bits without
// parsing the item texts.
std::vector<uint32_t> SelectedDrives(HWND dlg)
{
    std::vector<uint32_t> bits;
    const HWND list = WinWindowFromID(dlg, kDrives);
    for (LONG i = SAListNextSelection(list); i >= 0; i = SAListNextSelection(list, i))
        bits.push_back(static_cast<uint32_t>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID))));
    return bits;
}

// Works from the controls, not from mgr. OK is enabled only when bits equals kDevMgrComplete, so
// the name and the drive condition must hold together; losing either disables it again.
void Recheck(HWND dlg, DevMgrDlg *d)
{
    d->bits = SmsFieldBit(d->bits, kDevMgrNameOk, SASmsItemText(dlg, kName, kNameChars));
    const bool drivesOk = SmsDevMgrDrivesOk(gSms.platform, Checked(dlg), !SelectedDrives(dlg).empty());
    d->bits = drivesOk ? d->bits | kDevMgrDrivesOk : d->bits & ~kDevMgrDrivesOk;
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, d->bits == kDevMgrComplete);
}

// Returning false makes SASmsDialogMessage post the close, so the failure paths here need no
// clean-up of the state.
bool Init(HWND dlg, SaCnrRecord *rec)
{
    auto *d = SASmsNewDialog<DevMgrDlg>(dlg, rec);
    if (!d)
        return false;
    SACascadeWindow(dlg);
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, false);
    SASmsDialogTitle(dlg, kStrTitle, rec->name);
    for (const auto &[id, chars] :
         {std::pair{kName, kNameChars}, std::pair{kDescription, kDescChars}, std::pair{kFurther, kFurtherChars}})
        WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(chars), MPVOID);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    // This query gets no async structure; its result is examined right after it returns.
    Qx3SMSQueryDriveInfo(gSms.session, &rc);
    if (rc.ulRC != 0) {
        SASmsShowError(dlg, 0, kSmsKindSms, rc.ulRC);
        return false;
    }
    // The platform decides how ulParam1 is read: here as a pointer to a list that must be freed,
    // in the other branch as a mask of drives.
    if (gSms.platform == kSmsPlatformSwapped) {
        // That machine answers with its file systems; drives play no part there.
        if (rc.ulParam1) {
            RCSTRUCT freed{};
            Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_VOLUME, &freed);
        }
        SASmsEnableControl(dlg, kDrives, false);
        SASmsEnableControl(dlg, kDrivesLabel, false);
        d->bits |= kDevMgrDrivesOk;
    } else {
        d->machineDrives = static_cast<uint32_t>(rc.ulParam1);
        const HWND list = WinWindowFromID(dlg, kDrives);
        // The manager's own drives are not known yet, so 0 is passed for them; Read rebuilds the
        // list once they are.
        for (const DriveItem &item : SmsDriveItems(d->machineDrives, 0, NotPresent()))
            if (SAListInsertItem(list, LIT_END, item.text, item.bit) < 0) {
                SASmsShowError(dlg, 0, kSmsKindWindow, 0);
                return false;
            }
    }
    // This mark stands for the posted set-up, not for a reply. It keeps a dialog closed in the
    // meantime alive until the message arrives, and Query or SASmsSetUpOrGo releases it.
    SASmsDialogBusy(dlg, d, +1);
    SAPostMsgRetry(dlg, kSmsMsgSetUp, MPVOID, MPVOID, 10);
    return true;
}

void Query(HWND dlg, DevMgrDlg *d)
{
    const std::string name = d->rec ? d->rec->name : "";
    const LONG r = SASmsStartCall(dlg, d, kSmsReplyRead, SMS_ENTITY_DEVMGR, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_DEVMGR, name.c_str(), 1, 0, a, rc);
    });
    // Released only after the read took its own mark, so on success the count goes 1, 2, 1 and
    // never touches 0. If the read did not start it drops to 0, and the close below can destroy
    // the window at once.
    SASmsDialogBusy(dlg, d, -1);
    if (r == 0)
        return;
    SASmsShowError(dlg, 0, r == static_cast<LONG>(kSmsKindNoMemory) ? kSmsKindNoMemory : kSmsKindSms,
                   static_cast<ULONG>(r));
    // d may be deleted by this call, since destroying the window frees the state; nothing may use
    // it afterwards.
    SASmsCloseDialog(dlg, d);
}

void Read(HWND dlg, DevMgrDlg *d, RCSTRUCT *rc)
{
    ULONG kind = 0, code = 0;
    if (!rc)
        kind = kSmsKindNoData;
    else if (rc->ulRC != 0)
        kind = kSmsKindSms, code = rc->ulRC;
    else if (!rc->ulParam1 || rc->ulParam2 == 0)
        kind = kSmsKindSms, code = SMSA_RC_NO_NAME;
    if (!kind) {
        // Copied before the reply is freed, because the list goes with it.
        std::memcpy(&d->mgr, reinterpret_cast<const void *>(rc->ulParam1), sizeof d->mgr);
        d->read = true;
    }
    SASmsFreeReply(rc);
    if (kind) {
        // Shown only after the reply has been freed, so no error path has to release it.
        SASmsShowError(dlg, 0, kind, code);
        SASmsCloseDialog(dlg, d);
        return;
    }
    SASetDlgItemText(dlg, kName, SATrimmedField(d->mgr.szDevMgrName, kNameChars));
    SASetDlgItemText(dlg, kDescription, SATrimmedField(d->mgr.szText, kDescChars));
    SASetDlgItemText(dlg, kFurther, SATrimmedField(d->mgr.szParameters, kFurtherChars));
    if (gSms.platform != kSmsPlatformSwapped) {
        const HWND list = WinWindowFromID(dlg, kDrives);
        // Drops the entries from Init, which would otherwise appear twice.
        WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
        for (const DriveItem &item : SmsDriveItems(d->machineDrives, d->mgr.ulDrives, NotPresent())) {
            const LONG at = SAListInsertItem(list, LIT_END, item.text, item.bit);
            if (at >= 0 && item.selected)
                WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
        }
    }
    WinSendDlgItemMsg(dlg, kDriveFlag, BM_SETCHECK, MPFROMSHORT(d->mgr.ulUseDrives ? 1 : 0), MPVOID);
    // Comes last, when name, drives and check box all hold the values read, so that OK reflects
    // the complete entity.
    Recheck(dlg, d);
}

void Ok(HWND dlg, DevMgrDlg *d)
{
    if (!d->read || !d->rec) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    std::string name = SASmsItemText(dlg, kName, kNameChars);
    if (gSms.platform != kSmsPlatformSwapped)
        name = SmsEntryName(name);
    // The edits go into d->mgr itself, since Updated later fills the record from it. After a
    // failed update it therefore holds the edited values, no longer those read.
    SAPutField(d->mgr.szDevMgrName, name);
    SAPutField(d->mgr.szText, SASmsItemText(dlg, kDescription, kDescChars));
    SAPutField(d->mgr.szParameters, SASmsItemText(dlg, kFurther, kFurtherChars));
    d->mgr.ulDrives = SmsDriveMaskToSend(gSms.platform, SelectedDrives(dlg));
    d->mgr.ulUseDrives = Checked(dlg) ? 1 : 0;
    const SMSDEVMGR mgr = d->mgr;
    // The entity is addressed by the name the record still has, while szDevMgrName carries the
    // name typed. That is what lets a rename find the existing entry.
    const std::string before = d->rec->name;
    const LONG r = SASmsStartCall(dlg, d, kSmsReplyUpdate, 0, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3SMSUpdateEntity(gSms.session, SMS_ENTITY_DEVMGR, before.c_str(), &mgr, 0, a, rc);
    });
    // A call that could not start leaves the dialog open with its input, so OK can be pressed
    // again.
    if (r == static_cast<LONG>(kRcNoDevMgr))
        SASmsShowError(dlg, 0, kRcNoDevMgr, 0);
    else if (r != 0)
        SASmsShowError(dlg, 0, r == static_cast<LONG>(kSmsKindNoMemory) ? kSmsKindNoMemory : kSmsKindSms,
                       static_cast<ULONG>(r));
}

void Updated(HWND dlg, DevMgrDlg *d, RCSTRUCT *rc)
{
    // Taken out before the reply is freed; a missing reply is reported separately below.
    const ULONG code = rc ? rc->ulRC : 0;
    SASmsFreeReply(rc);
    if (!rc) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return;
    }
    // On an error the record stays as it was and the dialog remains open for another try.
    if (code != 0) {
        SASmsShowError(dlg, 0, code == kRcNoDevMgr ? kRcNoDevMgr : kSmsKindSms, code);
        return;
    }
    if (SaCnrRecord *rec = d->rec) {
        SASmsEntityToRecord(SMS_ENTITY_DEVMGR, &d->mgr, rec, false);
        const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(SASmsDialogOwner(dlg), QWL_USER));
        // A manager that uses drives gets the owner's second icon, any other the first. Without
        // the owner's data the icon stays unchanged.
        if (wd)
            rec->core.hptrIcon = d->mgr.ulUseDrives ? wd->icon2 : wd->icon1;
        SARedrawCnr(rec->owningCnr);
    }
    SASmsCloseDialog(dlg, d);
}

} // namespace

MRESULT SADevMgrDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until Init has attached the state and again once WM_DESTROY has cleared it, so the
    // handlers have to allow for that.
    DevMgrDlg *d = Data(dlg);
    if (MRESULT r = 0; SASmsDialogMessage(dlg, d, msg, mp1, mp2, Init, &r))
        return r;
    switch (msg) {
    case kSmsMsgSetUp: return SASmsSetUpAs<DevMgrDlg, Query>(dlg, d);
    case kSmsReplyRead:
    case kSmsReplyUpdate:
        // The handler runs only for a reply taken up; one that is held, or that arrives while the
        // dialog closes, never reaches Read or Updated.
        return SASmsOnReply(dlg, d, msg, mp1, mp2, [&](RCSTRUCT *rc) {
            if (msg == kSmsReplyRead)
                Read(dlg, d, rc);
            else
                Updated(dlg, d, rc);
        });
    case WM_CONTROL:
        if (d && ((SHORT1FROMMP(mp1) == kName && SHORT2FROMMP(mp1) == EN_CHANGE) ||
                  (SHORT1FROMMP(mp1) == kDrives && SHORT2FROMMP(mp1) == LN_SELECT) ||
                  (SHORT1FROMMP(mp1) == kDriveFlag && SHORT2FROMMP(mp1) == BN_CLICKED)))
            Recheck(dlg, d);
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Checked here again, independently of the button's state: a command that arrives while a
        // reply is owed must not start a second update.
        if (SHORT1FROMMP(mp1) == kSmsDlgOk && d && d->busy == 0 && d->bits == kDevMgrComplete)
            Ok(dlg, d);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
