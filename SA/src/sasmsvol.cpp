// The volume settings dialog of this system's object servers: a volume
// named by its label, with its storage class, its status and the storage
// groups it belongs to. It creates volumes one after another (Apply) or
// changes one; the worker writes the group memberships, and a changed
// storage class follows the volume into its groups.
#include "sasmsent.h"
#include "sadlg.h"
#include "salist.h"

#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kTitle = 317;
constexpr ULONG kLabel = 2041, kClass = 2042, kCapacity = 2043, kUnassigned = 2044, kOffline = 2045, kInGroups = 2046,
                kGroups = 2047, kGroupsLabel = 2048, kFull = 2049;
constexpr ULONG kOk = kSmsCtlApply, kApply = 153, kReset = 154, kHelp = 157;
constexpr ULONG kReplyStgGroups = WM_USER + 60, kReplyClasses = WM_USER + 61;
constexpr size_t kLabelChars = 32, kClassChars = 8, kGroupChars = 32;
constexpr USHORT kNewLevel = 1;

struct VolDlg : SmsEntityDlg {
    SMSVOLUME record{};
    uint32_t word = 0;           // what is filled in
    bool hasApply = false;       // a dialog of new volumes
    bool another = false;        // Apply pressed: the dialog stays for the next volume
    SaCnrRecord *made = nullptr; // the record of the volume Apply created
    bool listFilled = false;
    std::string previousClass; // while an existing volume is written
};

HWND Item(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

SmsVolButton Button(HWND dlg)
{
    if (Checked(dlg, kUnassigned))
        return SmsVolButton::Unassigned;
    if (Checked(dlg, kOffline))
        return SmsVolButton::Offline;
    return Checked(dlg, kInGroups) ? SmsVolButton::Groups : SmsVolButton::Unassigned;
}

ULONG ButtonId(SmsVolButton b)
{
    return b == SmsVolButton::Unassigned ? kUnassigned : b == SmsVolButton::Offline ? kOffline : kInGroups;
}

bool AnyGroupSelected(HWND dlg)
{
    return SAListNextSelection(Item(dlg, kGroups)) >= 0;
}

void DeselectGroups(HWND dlg)
{
    WinSendDlgItemMsg(dlg, kGroups, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
}

// OK, and Apply where the dialog has it, follow the completeness word.
void Follow(HWND dlg, VolDlg *d)
{
    d->word = 0;
    if (!SASmsText(dlg, kLabel, kLabelChars).empty())
        d->word |= kSmsVolName;
    if (!SASmsText(dlg, kClass, kClassChars).empty())
        d->word |= kSmsVolClass;
    if (SmsVolumeStatusChosen(Button(dlg), AnyGroupSelected(dlg)))
        d->word |= kSmsVolStatus;
    if (!SASmsText(dlg, kCapacity, 20).empty())
        d->word |= kSmsVolFourth;
    const bool complete = d->word == kSmsVolComplete;
    SASetOkButton(dlg, kOk, kSmsCtlCancel, complete);
    if (d->hasApply)
        WinEnableWindow(Item(dlg, kApply), complete);
}

// A status button chosen: the groups can be chosen only with the third.
void Choose(HWND dlg, VolDlg *d, SmsVolButton b)
{
    for (ULONG id : {kUnassigned, kOffline, kInGroups})
        WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(id == ButtonId(b)), MPVOID);
    const bool groups = b == SmsVolButton::Groups;
    if (!groups)
        DeselectGroups(dlg);
    for (ULONG id : {kGroups, kGroupsLabel, kFull})
        if (const HWND h = Item(dlg, id))
            WinEnableWindow(h, groups);
    Follow(dlg, d);
}

void Load(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    d->record.ulEntityType = SMS_ENTITY_VOLUME;
    d->record.usRecLength = SMS_RECLEN_VOLUME;
    d->record.usBuckets = kNewLevel;
    if (SASmsEntityLoad(dlg, d, static_cast<const SaCnrRecord *>(PVOIDFROMMP(mp2)),
                        {{SMS_ENTITY_STGCLASS, kReplyClasses}, {SMS_ENTITY_STGGROUP, kReplyStgGroups}},
                        SMS_ENTITY_VOLUME, kLabelChars) &&
        d->createMode)
        Choose(dlg, d, SmsVolButton::Unassigned);
}

// The local storage classes into the box; the class of a volume that came first is chosen.
void ClassesIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        const auto *c = static_cast<const SMSSTGCLASS *>(e);
        return c->ulValue != 1 || SAListInsertItem(Item(dlg, kClass), LIT_SORTASCENDING,
                                                   SATrimmedField(c->szStgClassName, kClassChars), 0) >= 0;
    });
    if (!SASmsEntityLoadStep(dlg, d, rc, kind, code))
        return;
    if (const std::string shown = SASmsText(dlg, kClass, kClassChars); !shown.empty())
        SAListSelectString(Item(dlg, kClass), shown);
    Follow(dlg, d);
}

void GroupsIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        return SAListInsertItem(Item(dlg, kGroups), LIT_SORTASCENDING,
                                SATrimmedField(static_cast<const SMSSTGGROUP *>(e)->szStgGroupName, kGroupChars),
                                0) >= 0;
    });
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        d->listFilled = true;
}

// The volume shown; a member of groups asks which next.
void VolumeIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_VOLUME, SMS_ENTITY_STGGROUP, [&](const void *e) {
        d->record = *static_cast<const SMSVOLUME *>(e);
        const std::string label = SATrimmedField(d->record.szVolLabel, kLabelChars);
        SASetDlgItemText(dlg, kLabel, label);
        const std::string cls = SATrimmedField(d->record.szStgClassName, kClassChars);
        if (SAListCount(Item(dlg, kClass)) == 0)
            SASetDlgItemText(dlg, kClass, cls);
        else
            SAListSelectString(Item(dlg, kClass), cls);
        SASetDlgItemText(dlg, kCapacity, SmsCapacityText(d->record.dSize));
        switch (d->record.chStatus) {
        case 'U': Choose(dlg, d, SmsVolButton::Unassigned); return std::string();
        case 'O': Choose(dlg, d, SmsVolButton::Offline); return std::string();
        default: break;
        }
        if (const HWND full = Item(dlg, kFull))
            WinSendMsg(full, BM_SETCHECK, MPFROMSHORT(d->record.chStatus == 'F'), MPVOID);
        Choose(dlg, d, SmsVolButton::Groups);
        return label;
    });
}

// The groups the volume is in selected and marked as such.
void MembershipsIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    std::vector<std::string> groups;
    ULONG code = 0;
    ULONG kind = SASmsAssociatedNames(rc, kGroupChars, &groups, &code);
    for (const std::string &group : groups) {
        const LONG at = SASmsFindItem(Item(dlg, kGroups), group);
        if (at < 0) {
            kind = kSmsKindWindow;
            break;
        }
        WinSendDlgItemMsg(dlg, kGroups, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
        WinSendDlgItemMsg(dlg, kGroups, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(1));
    }
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        Follow(dlg, d);
}

void ShowCode(HWND dlg, ULONG kind, ULONG code)
{
    if (kind != kSmsKindSms) {
        SASmsShowError(dlg, 0, kind, kind == kSmsKindWindow ? code : 0);
        return;
    }
    switch (code) {
    case kSmsRcNameInUse:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, kLabel);
        return;
    case SMSA_RC_NO_VOLUME_NAME:
    case SMSA_RC_BUCKETS: SASmsShowError(dlg, 0, code, 0); return;
    case kSmsRcCapacity:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, kCapacity);
        return;
    case SMSA_RC_STATUS:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, ButtonId(Button(dlg)));
        return;
    default: SASmsShowError(dlg, 0, kSmsKindSms, code); return;
    }
}

void Create(HWND dlg, VolDlg *d, bool another)
{
    d->another = another;
    SAPutField(d->record.szVolLabel, SmsTrimmedName(SASmsText(dlg, kLabel, kLabelChars), kLabelChars));
    SAPutField(d->record.szStgClassName, SmsTrimmedName(SASmsText(dlg, kClass, kClassChars), kClassChars));
    d->record.chStatus = SmsVolumeCreateStatus(Button(dlg));
    ULONG code = 0;
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_VOLUME, "", &d->record, &code))
        ShowCode(dlg, kSmsKindSms, code);
}

// The memberships first: groups the volume joins get it with its class as stored so far.
void Change(HWND dlg, VolDlg *d)
{
    if (!Checked(dlg, kInGroups))
        DeselectGroups(dlg);
    SASmsPostWorker(dlg, d, kSmsReqVolumeGroups, MPVOID);
}

void Created(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        ShowCode(dlg, kind, code);
        return;
    }
    if (!d->another)
        d->createMode = false;
    SaCnrRecord *from = SASmsEntityRecord(dlg);
    const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(SASmsEntityOwner(dlg), QWL_USER));
    if (!from || !from->owningCnr) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return;
    }
    SaCnrRecord tmpl{};
    tmpl.core.hptrIcon = wd ? wd->icon1 : 0;
    tmpl.owningCnr = from->owningCnr;
    // A volume made by Apply is not this dialog's record: nothing ties the two.
    tmpl.openWindow = d->another ? 0 : dlg;
    if (SASmsEntityToRecord(SMS_ENTITY_VOLUME, &d->record, &tmpl, true) != 0) {
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
        return;
    }
    SaCnrRecord *rec = SAInsertRecord(from->owningCnr, tmpl, nullptr, true);
    if (!rec) {
        delete static_cast<SmsDetails *>(tmpl.data);
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    rec->core.pszIcon = rec->name;
    SASmsEntityToRecord(SMS_ENTITY_VOLUME, &d->record, rec, false);
    if (!d->another) {
        const HWND owner = SASmsEntityOwner(dlg);
        SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(TRUE), 10);
        SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(from), MPFROMSHORT(FALSE), 10);
        WinSetWindowPtr(Item(dlg, kSmsCtlRecord), QWL_USER, rec);
    } else {
        d->made = rec;
    }
    SASmsPostWorker(dlg, d, kSmsReqVolumeGroups, MPVOID);
}

// Every selected group associated with the class (or freed of it): 0, or the failing code.
ULONG ClassInGroups(HWND dlg, const std::string &cls, bool associate)
{
    for (LONG i = SAListCount(Item(dlg, kGroups)) - 1; i >= 0; --i) {
        if (SAListNextSelection(Item(dlg, kGroups), i == 0 ? LIT_FIRST : i - 1) != i)
            continue;
        const std::string group = SAListItemText(Item(dlg, kGroups), i).substr(0, kGroupChars);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (associate)
            Qx3SMSAssociateEntity(gSms.session, SMS_ENTITY_STGGROUP, group.c_str(), SMS_ENTITY_STGCLASS, cls.c_str(),
                                  nullptr, &rc);
        else
            Qx3SMSDisassociateEntity(gSms.session, SMS_ENTITY_STGGROUP, group.c_str(), SMS_ENTITY_STGCLASS, cls.c_str(),
                                     nullptr, &rc);
        if (rc.ulRC && rc.ulRC != (associate ? kSmsRcAlreadyAssociated : kSmsRcNotAssociated))
            return rc.ulRC;
    }
    return 0;
}

void Associated(HWND dlg, VolDlg *d, ULONG, MPARAM mp1, MPARAM mp2)
{
    if (!SASmsWorkerDone(dlg, d, mp1, mp2, {SMSA_RC_NO_GROUP_NAME, SMSA_RC_NO_VOLUME_NAME}))
        return;
    if (d->hasApply) {
        SaCnrRecord *rec = d->another ? d->made : SASmsEntityRecord(dlg);
        if (Checked(dlg, kInGroups))
            d->record.chStatus = 'A';
        SASmsEntityRefreshRecord(rec, SMS_ENTITY_VOLUME, &d->record);
        if (!d->another) {
            SASmsEntityClose(dlg, d);
            return;
        }
        d->another = false;
        d->made = nullptr;
        const bool onApply = WinQueryFocus(HWND_DESKTOP) == Item(dlg, kApply);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kReset), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        if (onApply)
            SASmsFocus(dlg, kLabel);
        WinEnableWindow(Item(dlg, kApply), FALSE);
        SASetOkButton(dlg, kOk, kSmsCtlCancel, false);
        return;
    }
    // An existing volume: its class follows it into its groups before the update.
    SAPutField(d->record.szVolLabel, SmsTrimmedName(SASmsText(dlg, kLabel, kLabelChars), kLabelChars));
    d->previousClass = SATrimmedField(d->record.szStgClassName, kClassChars);
    const std::string cls = SASmsText(dlg, kClass, kClassChars);
    SAPutField(d->record.szStgClassName, cls);
    if (cls != d->previousClass) {
        if (const ULONG code = ClassInGroups(dlg, cls, true)) {
            SASmsShowError(dlg, 0, kSmsKindSms, code);
            return;
        }
    } else {
        d->previousClass.clear();
    }
    d->record.chStatus = SmsVolumeUpdateStatus(Button(dlg), Item(dlg, kFull) && Checked(dlg, kFull));
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    ULONG code = 0;
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_VOLUME, rec ? SATrimmedField(rec->name, kLabelChars) : "", &d->record,
                          &code))
        SASmsShowError(dlg, 0, kSmsKindSms, code);
}

// The volume updated: the groups let go of the class it had.
void Updated(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code) && !d->previousClass.empty()) {
        code = ClassInGroups(dlg, d->previousClass, false);
        kind = code ? kSmsKindSms : 0;
    }
    if (kind) {
        ShowCode(dlg, kind, code);
        return;
    }
    SASmsEntityRefreshRecord(SASmsEntityRecord(dlg), SMS_ENTITY_VOLUME, &d->record);
    SASmsEntityClose(dlg, d);
}

const SmsReplyRoute<VolDlg> kRoutes[] = {
    {kSmsMsgSetUp, SmsRoute::Own, Load},
    {kReplyClasses, SmsRoute::ReplyRc, ClassesIn},
    {kReplyStgGroups, SmsRoute::ReplyRc, GroupsIn},
    {kSmsReplyEntity, SmsRoute::ReplyRc, VolumeIn},
    {kSmsReplyAssocQuery, SmsRoute::ReplyRc, MembershipsIn},
    {kSmsReplyCreate, SmsRoute::ReplyRc, Created},
    {kSmsReplyUpdate, SmsRoute::ReplyRc, Updated},
    {kSmsReqVolumeGroups, SmsRoute::Reply, Associated},
};

void Reset(HWND dlg, VolDlg *d)
{
    SASetDlgItemText(dlg, kLabel, "");
    SASetDlgItemText(dlg, kClass, "");
    WinSendDlgItemMsg(dlg, kClass, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    SASetDlgItemText(dlg, kCapacity, "0");
    Choose(dlg, d, SmsVolButton::Unassigned);
}

// Update mode has no Apply or Reset: Cancel and Help take their places.
void DropCreateButtons(HWND dlg)
{
    SWP apply{}, reset{};
    WinQueryWindowPos(Item(dlg, kApply), &apply);
    WinQueryWindowPos(Item(dlg, kReset), &reset);
    WinSetWindowPos(Item(dlg, kSmsCtlCancel), HWND_TOP, apply.x, apply.y, 0, 0, SWP_MOVE);
    WinSetWindowPos(Item(dlg, kHelp), HWND_TOP, reset.x, reset.y, 0, 0, SWP_MOVE);
    WinDestroyWindow(Item(dlg, kApply));
    WinDestroyWindow(Item(dlg, kReset));
}

bool Init(HWND dlg, MPARAM mp2)
{
    auto *d = new (std::nothrow) VolDlg;
    if (!SASmsEntityOpen(dlg, mp2, d, kTitle, kOk))
        return false;
    d->hasApply = d->createMode;
    if (d->createMode) {
        WinEnableWindow(Item(dlg, kApply), FALSE);
        WinDestroyWindow(Item(dlg, kFull));
    } else {
        DropCreateButtons(dlg);
    }
    WinSendDlgItemMsg(dlg, kLabel, EM_SETTEXTLIMIT, MPFROMSHORT(kLabelChars), MPVOID);
    WinSendDlgItemMsg(dlg, kCapacity, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
    SASetDlgItemText(dlg, kCapacity, "0");
    // The worker reads the volume as it is written from OK's window pointer.
    WinSetWindowPtr(Item(dlg, kOk), QWL_USER, &d->record);
    return true;
}

void Control(HWND dlg, VolDlg *d, ULONG id, ULONG code)
{
    if ((id == kLabel || id == kCapacity) && code == EN_CHANGE) {
        Follow(dlg, d);
    } else if (id == kClass && code == CBN_EFCHANGE) {
        Follow(dlg, d);
    } else if ((id == kUnassigned || id == kOffline || id == kInGroups) && code == BN_CLICKED) {
        Choose(dlg, d,
               id == kUnassigned ? SmsVolButton::Unassigned
               : id == kOffline  ? SmsVolButton::Offline
                                 : SmsVolButton::Groups);
    } else if (id == kGroups && code == LN_SELECT) {
        Follow(dlg, d);
    }
}

} // namespace

MRESULT SAVolumeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<VolDlg>(dlg);
    switch (msg) {
    case WM_INITDLG: Init(dlg, mp2); return MRFROMLONG(FALSE);
    case kSmsReplyAssocQuery:
        // The group list comes from another thread and may come later: it goes first.
        if (SASmsLaterUnlessReady(dlg, d, d && d->listFilled, msg, mp1, mp2))
            return MRFROMLONG(0);
        break;
    case WM_CONTROL:
        if (d && !d->closing)
            Control(dlg, d, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (d && d->busy == 0 && !d->closing) {
            switch (SHORT1FROMMP(mp1)) {
            case kOk:
                if (d->createMode)
                    Create(dlg, d, false);
                else
                    Change(dlg, d);
                return MRFROMLONG(0);
            case kApply:
                if (d->hasApply)
                    Create(dlg, d, true);
                return MRFROMLONG(0);
            case kReset:
                if (d->hasApply)
                    Reset(dlg, d);
                return MRFROMLONG(0);
            case kHelp: return MRFROMLONG(0);
            default: break;
            }
        }
        break;
    default: break;
    }
    if (SASmsRouteReply(dlg, d, msg, mp1, mp2, kRoutes))
        return MRFROMLONG(0);
    return SASmsEntityDefault(dlg, d, msg, mp1, mp2);
}

} // namespace kqz::sa
