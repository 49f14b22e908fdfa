// The volume settings dialogs: a volume of this system's object servers,
// named by its label, or one of a swapped-order server, named by a path
// that the dialog's subclass owns (a file system, or a storage-manager
// volume), with its storage class, its status and the storage groups it
// belongs to. They create volumes one after another (Apply) or change one;
// the worker writes the group memberships, and a changed storage class
// follows the volume into its groups.
#include "sasmsent.h"
#include "sadlg.h"
#include "salist.h"

#include "kqzsasmsdlg1.h"
#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// The controls of the two layouts. A path volume's name fields belong to its subclass (name 0).
struct VolIds {
    ULONG title, name, cls, capacity, unassigned, offline, inGroups, groups, companion, full;
};
constexpr VolIds kOwnIds{317, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 2049};
constexpr VolIds kPathIds{346, 0, 2234, 2236, 2237, 2238, 2239, 2240, 2241, 2242};
constexpr ULONG kFileSystemName = 2231, kOutsideName = 2244;
constexpr ULONG kHelpOutsideVolume = 23590;
constexpr ULONG kOk = kSmsCtlApply, kApply = 153, kReset = 154, kHelp = 157;
constexpr ULONG kReplyStgGroups = WM_USER + 60, kReplyClasses = WM_USER + 61;
constexpr size_t kLabelChars = 32, kClassChars = 8, kGroupChars = 32;
constexpr USHORT kNewLevel = 1;

struct VolDlg : SmsEntityDlg {
    const VolIds *ids = &kOwnIds;
    bool path = false;   // a swapped-order server's volume, named by its path
    ULONG nameField = 0; // where the person names it
    SMSVOLUME record{};
    uint32_t word = 0;           // what is filled in
    bool hasApply = false;       // a dialog of new volumes
    bool another = false;        // Apply pressed: the dialog stays for the next volume
    SaCnrRecord *made = nullptr; // the record of the volume Apply created
    bool listFilled = false;
    std::string previousClass; // while an existing volume is written
};

// What the subclass keeps of the completeness word: its name and fourth bits.
constexpr uint32_t kSubclassBits = kSmsVolName | kSmsVolFourth;

HWND Item(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

SmsVolButton Button(HWND dlg, const VolIds &ids)
{
    if (Checked(dlg, ids.unassigned))
        return SmsVolButton::Unassigned;
    if (Checked(dlg, ids.offline))
        return SmsVolButton::Offline;
    return Checked(dlg, ids.inGroups) ? SmsVolButton::Groups : SmsVolButton::Unassigned;
}

ULONG ButtonId(SmsVolButton b, const VolIds &ids)
{
    return b == SmsVolButton::Unassigned ? ids.unassigned : b == SmsVolButton::Offline ? ids.offline : ids.inGroups;
}

bool AnyGroupSelected(HWND dlg, const VolIds &ids)
{
    return SAListNextSelection(Item(dlg, ids.groups)) >= 0;
}

void DeselectGroups(HWND dlg, const VolIds &ids)
{
    WinSendDlgItemMsg(dlg, ids.groups, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
}

// OK, and Apply where the dialog has it, follow the completeness word.
void Follow(HWND dlg, VolDlg *d)
{
    const VolIds &ids = *d->ids;
    if (d->path) {
        // The subclass's bits are kept where it sets them.
        d->word = WinQueryWindowULong(Item(dlg, ids.cls), QWL_USER) & kSubclassBits;
    } else {
        d->word = 0;
        if (!SASmsText(dlg, ids.name, kLabelChars).empty())
            d->word |= kSmsVolName;
        if (!SASmsText(dlg, ids.capacity, 20).empty())
            d->word |= kSmsVolFourth;
    }
    if (!SASmsText(dlg, ids.cls, kClassChars).empty())
        d->word |= kSmsVolClass;
    if (SmsVolumeStatusChosen(Button(dlg, ids), AnyGroupSelected(dlg, ids)))
        d->word |= kSmsVolStatus;
    WinSetWindowULong(Item(dlg, ids.cls), QWL_USER, d->word);
    const bool complete = d->word == kSmsVolComplete;
    SASetOkButton(dlg, kOk, kSmsCtlCancel, complete);
    if (d->hasApply)
        WinEnableWindow(Item(dlg, kApply), complete);
}

// A status button chosen: the groups can be chosen only with the third.
void Choose(HWND dlg, VolDlg *d, SmsVolButton b)
{
    const VolIds &ids = *d->ids;
    for (ULONG id : {ids.unassigned, ids.offline, ids.inGroups})
        WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(id == ButtonId(b, ids)), MPVOID);
    const bool groups = b == SmsVolButton::Groups;
    if (!groups)
        DeselectGroups(dlg, ids);
    for (ULONG id : {ids.groups, ids.companion, ids.full})
        if (const HWND h = Item(dlg, id))
            WinEnableWindow(h, groups);
    Follow(dlg, d);
}

void Load(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    d->record.ulEntityType = SMS_ENTITY_VOLUME;
    d->record.usRecLength = SMS_RECLEN_VOLUME;
    d->record.usBuckets = kNewLevel;
    // A path volume is read by its whole path, which its record keeps as its long text.
    const auto *rec = static_cast<const SaCnrRecord *>(PVOIDFROMMP(mp2));
    const std::string name = !rec      ? std::string()
                             : d->path ? SATrimmedField(rec->text, sizeof rec->text - 1)
                                       : SATrimmedField(rec->name, kLabelChars);
    if (SASmsEntityLoad(dlg, d, name, {{SMS_ENTITY_STGCLASS, kReplyClasses}, {SMS_ENTITY_STGGROUP, kReplyStgGroups}},
                        SMS_ENTITY_VOLUME) &&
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
        return c->ulAttributes != kLocalKind ||
               SAListInsertItem(Item(dlg, d->ids->cls), LIT_SORTASCENDING,
                                SATrimmedField(c->szStgClassName, kClassChars), 0) >= 0;
    });
    if (!SASmsEntityLoadStep(dlg, d, rc, kind, code))
        return;
    if (const std::string shown = SASmsText(dlg, d->ids->cls, kClassChars); !shown.empty())
        SAListSelectString(Item(dlg, d->ids->cls), shown);
    Follow(dlg, d);
}

void GroupsIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        return SAListInsertItem(Item(dlg, d->ids->groups), LIT_SORTASCENDING,
                                SATrimmedField(static_cast<const SMSSTGGROUP *>(e)->szStgGroupName, kGroupChars),
                                0) >= 0;
    });
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        d->listFilled = true;
}

// The volume shown; a member of groups asks which next.
void VolumeIn(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    const VolIds &ids = *d->ids;
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_VOLUME, SMS_ENTITY_STGGROUP, [&](const void *e) {
        d->record = *static_cast<const SMSVOLUME *>(e);
        const std::string name = d->path ? SATrimmedField(d->record.szVolumeName, sizeof d->record.szVolumeName - 1)
                                         : SATrimmedField(d->record.szVolLabel, kLabelChars);
        const std::string cls = SATrimmedField(d->record.szStgClassName, kClassChars);
        if (SAListCount(Item(dlg, ids.cls)) == 0)
            SASetDlgItemText(dlg, ids.cls, cls);
        else
            SAListSelectString(Item(dlg, ids.cls), cls);
        if (!d->path) {
            SASetDlgItemText(dlg, ids.name, name);
            SASetDlgItemText(dlg, ids.capacity, SmsCapacityText(d->record.dSize));
        }
        switch (d->record.chStatus) {
        case 'U': Choose(dlg, d, SmsVolButton::Unassigned); return std::string();
        case 'O': Choose(dlg, d, SmsVolButton::Offline); return std::string();
        default: break;
        }
        if (const HWND full = Item(dlg, ids.full))
            WinSendMsg(full, BM_SETCHECK, MPFROMSHORT(d->record.chStatus == 'F'), MPVOID);
        Choose(dlg, d, SmsVolButton::Groups);
        return name;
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
        const LONG at = SASmsFindItem(Item(dlg, d->ids->groups), group);
        if (at < 0) {
            kind = kSmsKindWindow;
            break;
        }
        WinSendDlgItemMsg(dlg, d->ids->groups, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
        WinSendDlgItemMsg(dlg, d->ids->groups, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(1));
    }
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        Follow(dlg, d);
}

// Which answer a code came with: OK or Apply, the create reply, the update reply.
enum class Answer { Write, Created, Updated };

void ShowCode(HWND dlg, const VolDlg *d, Answer at, ULONG kind, ULONG code)
{
    const VolIds &ids = *d->ids;
    // A path volume's create reply shows the message alone; its subclass focuses its name field.
    const bool focus = !d->path || at != Answer::Created;
    ULONG field = 0;
    bool own = true;
    switch (kind != kSmsKindSms ? 0 : code) {
    case kSmsRcNameInUse: field = d->nameField; break;
    case SMSA_RC_NO_VOLUME_NAME: field = d->path ? d->nameField : 0; break;
    case kSmsRcCapacity: field = ids.capacity; break;
    case SMSA_RC_STATUS: field = ButtonId(Button(dlg, ids), ids); break;
    case SMSA_RC_BUCKETS: own = !d->path; break;
    case kSmsRcVolumeInUse: own = d->path && at != Answer::Write; break;
    default: own = false; break;
    }
    if (kind != kSmsKindSms)
        SASmsShowError(dlg, 0, kind, kind == kSmsKindWindow ? code : 0);
    else if (own)
        SASmsShowError(dlg, 0, code, 0);
    else
        SASmsShowError(dlg, 0, kSmsKindSms, code);
    if (own && field && (focus || field != d->nameField))
        SASmsFocus(dlg, field);
    if (d->path && at == Answer::Created)
        SASmsFocus(dlg, d->nameField);
}

void Create(HWND dlg, VolDlg *d, bool another)
{
    const VolIds &ids = *d->ids;
    d->another = another;
    // A path volume's subclass has written its name fields.
    if (!d->path)
        SAPutField(d->record.szVolLabel, SmsTrimmedName(SASmsText(dlg, ids.name, kLabelChars), kLabelChars));
    SAPutField(d->record.szStgClassName, SmsTrimmedName(SASmsText(dlg, ids.cls, kClassChars), kClassChars));
    d->record.chStatus = SmsVolumeCreateStatus(Button(dlg, ids));
    ULONG code = 0;
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_VOLUME, "", &d->record, &code))
        ShowCode(dlg, d, Answer::Write, kSmsKindSms, code);
}

// The memberships first: groups the volume joins get it with its class as stored so far.
void Change(HWND dlg, VolDlg *d)
{
    if (!Checked(dlg, d->ids->inGroups))
        DeselectGroups(dlg, *d->ids);
    SASmsPostWorker(dlg, d, kSmsReqVolumeGroups, MPVOID);
}

void Created(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        ShowCode(dlg, d, Answer::Created, kind, code);
        return;
    }
    if (!d->another)
        d->createMode = false;
    // A volume made by Apply is not this dialog's record: nothing ties the two.
    SaCnrRecord *rec = SASmsEntityInsertFrom(dlg, SMS_ENTITY_VOLUME, &d->record, !d->another);
    if (!rec)
        return;
    if (d->another)
        d->made = rec;
    SASmsPostWorker(dlg, d, kSmsReqVolumeGroups, MPVOID);
}

// Every selected group associated with the class (or freed of it): 0, or the failing code.
ULONG ClassInGroups(HWND dlg, const VolIds &ids, const std::string &cls, bool associate)
{
    const HWND list = Item(dlg, ids.groups);
    for (LONG i = SAListCount(list) - 1; i >= 0; --i) {
        if (SAListNextSelection(list, i == 0 ? LIT_FIRST : i - 1) != i)
            continue;
        const std::string group = SAListItemText(list, i).substr(0, kGroupChars);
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
        if (Checked(dlg, d->ids->inGroups))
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
        if (onApply && !d->path)
            SASmsFocus(dlg, d->nameField);
        WinEnableWindow(Item(dlg, kApply), FALSE);
        SASetOkButton(dlg, kOk, kSmsCtlCancel, false);
        return;
    }
    // An existing volume: its class follows it into its groups before the update.
    const VolIds &ids = *d->ids;
    if (!d->path)
        SAPutField(d->record.szVolLabel, SmsTrimmedName(SASmsText(dlg, ids.name, kLabelChars), kLabelChars));
    d->previousClass = SATrimmedField(d->record.szStgClassName, kClassChars);
    const std::string cls = SASmsText(dlg, ids.cls, kClassChars);
    SAPutField(d->record.szStgClassName, cls);
    if (cls != d->previousClass) {
        if (const ULONG code = ClassInGroups(dlg, *d->ids, cls, true)) {
            SASmsShowError(dlg, 0, kSmsKindSms, code);
            return;
        }
    } else {
        d->previousClass.clear();
    }
    d->record.chStatus = SmsVolumeUpdateStatus(Button(dlg, ids), Item(dlg, ids.full) && Checked(dlg, ids.full));
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    const std::string old = !rec      ? std::string()
                            : d->path ? SATrimmedField(rec->text, sizeof rec->text - 1)
                                      : SATrimmedField(rec->name, kLabelChars);
    ULONG code = 0;
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_VOLUME, old, &d->record, &code))
        SASmsShowError(dlg, 0, kSmsKindSms, code);
}

// The volume updated: the groups let go of the class it had.
void Updated(HWND dlg, VolDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code) && !d->previousClass.empty()) {
        code = ClassInGroups(dlg, *d->ids, d->previousClass, false);
        kind = code ? kSmsKindSms : 0;
    }
    if (kind) {
        ShowCode(dlg, d, Answer::Updated, kind, code);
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
    const VolIds &ids = *d->ids;
    if (!d->path) {
        SASetDlgItemText(dlg, ids.name, "");
        SASetDlgItemText(dlg, ids.capacity, "0");
    }
    SASetDlgItemText(dlg, ids.cls, "");
    WinSendDlgItemMsg(dlg, ids.cls, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    Choose(dlg, d, SmsVolButton::Unassigned);
}

// Update mode has no Apply or Reset: Cancel and Help take their places.
void DropCreateButtons(HWND dlg)
{
    SASmsMoveButton(dlg, kSmsCtlCancel, kApply);
    SASmsMoveButton(dlg, kHelp, kReset);
    WinDestroyWindow(Item(dlg, kApply));
    WinDestroyWindow(Item(dlg, kReset));
}

bool Init(HWND dlg, MPARAM mp2, bool path)
{
    auto *d = new (std::nothrow) VolDlg;
    if (d) {
        d->path = path;
        d->ids = path ? &kPathIds : &kOwnIds;
        d->nameField = !path ? kOwnIds.name : Item(dlg, kOutsideName) ? kOutsideName : kFileSystemName;
    }
    if (!SASmsEntityOpen(dlg, mp2, d, path ? kPathIds.title : kOwnIds.title, kOk))
        return false;
    const VolIds &ids = *d->ids;
    d->hasApply = d->createMode;
    if (d->createMode) {
        WinEnableWindow(Item(dlg, kApply), FALSE);
        WinDestroyWindow(Item(dlg, ids.full));
    } else {
        DropCreateButtons(dlg);
    }
    if (!path) {
        WinSendDlgItemMsg(dlg, ids.name, EM_SETTEXTLIMIT, MPFROMSHORT(kLabelChars), MPVOID);
        WinSendDlgItemMsg(dlg, ids.capacity, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
        SASetDlgItemText(dlg, ids.capacity, "0");
    }
    WinSetWindowULong(Item(dlg, ids.cls), QWL_USER, 0);
    // The worker reads the volume as it is written from OK's window pointer.
    WinSetWindowPtr(Item(dlg, kOk), QWL_USER, &d->record);
    return true;
}

void Control(HWND dlg, VolDlg *d, ULONG id, ULONG code)
{
    const VolIds &ids = *d->ids;
    if (!d->path && (id == ids.name || id == ids.capacity) && code == EN_CHANGE) {
        Follow(dlg, d);
    } else if (id == ids.cls && code == CBN_EFCHANGE) {
        Follow(dlg, d);
    } else if ((id == ids.unassigned || id == ids.offline || id == ids.inGroups) && code == BN_CLICKED) {
        Choose(dlg, d,
               id == ids.unassigned ? SmsVolButton::Unassigned
               : id == ids.offline  ? SmsVolButton::Offline
                                    : SmsVolButton::Groups);
    } else if (id == ids.groups && code == LN_SELECT) {
        Follow(dlg, d);
    }
}

MRESULT VolumeProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, bool path)
{
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<VolDlg>(dlg);
    switch (msg) {
    case WM_INITDLG: Init(dlg, mp2, path); return MRFROMLONG(FALSE);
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
        if (SASmsTakesCommands(d)) {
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
    return SASmsEntityRest(dlg, d, msg, mp1, mp2, kRoutes);
}

// A storage-manager volume is named by the manager's name; its path is that name behind the marker.
bool WriteOutsideName(HWND dlg, VolDlg *d)
{
    if (!d || !Item(dlg, kOutsideName))
        return false;
    const std::string name = SASmsText(dlg, kOutsideName, sizeof d->record.szVolumeBase - 1);
    SAPutField(d->record.szVolumeBase, name);
    SAPutField(d->record.szVolumeName, std::string(SMS_OUTSIDE_MARKER) + name);
    d->record.usMediaType = SMS_MEDIA_OUTSIDE;
    return true;
}

} // namespace

MRESULT SAVolumeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return VolumeProc(dlg, msg, mp1, mp2, false);
}

MRESULT SAPathVolumeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return VolumeProc(dlg, msg, mp1, mp2, true);
}

void SAPathVolumeSetBits(HWND dlg, uint32_t bits, bool on)
{
    auto *d = SASmsEntityAs<VolDlg>(dlg);
    if (!d)
        return;
    const HWND box = Item(dlg, d->ids->cls);
    const ULONG word = WinQueryWindowULong(box, QWL_USER);
    WinSetWindowULong(box, QWL_USER, on ? word | bits : word & ~bits);
    Follow(dlg, d);
}

SMSVOLUME *SAPathVolumeRecord(HWND dlg)
{
    auto *d = SASmsEntityAs<VolDlg>(dlg);
    return d ? &d->record : nullptr;
}

int SAPathVolumeBusy(HWND dlg, int delta)
{
    auto *d = SASmsEntityAs<VolDlg>(dlg);
    if (!d)
        return 0;
    if (delta)
        SASmsEntityBusy(dlg, d, delta);
    return d->busy;
}

bool SAPathVolumeCreating(HWND dlg)
{
    const auto *d = SASmsEntityAs<VolDlg>(dlg);
    return d && d->createMode;
}

bool SAPathVolumeClosing(HWND dlg)
{
    const auto *d = SASmsEntityAs<VolDlg>(dlg);
    return !d || d->closing || SASmsCloseFlag(dlg);
}

MRESULT SAHoldrimVolumeSubclassProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<VolDlg>(dlg);
    switch (msg) {
    case kSmsMsgSetUp: {
        // This kind has no capacity or device manager to fill in.
        const MRESULT r = SAPathVolumeDlgProc(dlg, msg, mp1, mp2);
        SAPathVolumeSetBits(dlg, kSmsVolFourth, true);
        return r;
    }
    case WM_COMMAND: {
        if (!d || d->busy > 0 || d->closing)
            break;
        const ULONG cmd = SHORT1FROMMP(mp1);
        if (cmd == kHelp) {
            SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(kHelpOutsideVolume), MPFROMSHORT(HM_RESOURCEID));
            return MRFROMLONG(0);
        }
        if ((cmd == kOk || cmd == kApply) && d->createMode && !WriteOutsideName(dlg, d)) {
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
            return MRFROMLONG(0);
        }
        if (cmd == kReset) {
            const HWND focus = WinQueryFocus(HWND_DESKTOP);
            SASetDlgItemText(dlg, kOutsideName, "");
            SAPathVolumeSetBits(dlg, kSmsVolName, false);
            const MRESULT r = SAPathVolumeDlgProc(dlg, msg, mp1, mp2);
            if (focus == Item(dlg, kSmsCtlCancel) || focus == Item(dlg, kReset))
                SASmsFocus(dlg, kOutsideName);
            return r;
        }
        break;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kOutsideName && SHORT2FROMMP(mp1) == EN_CHANGE) {
            if (d && !d->closing)
                SAPathVolumeSetBits(dlg, kSmsVolName, !SASmsText(dlg, kOutsideName, 1).empty());
            return MRFROMLONG(0);
        }
        break;
    case kSmsReplyEntity: {
        const MRESULT r = SAPathVolumeDlgProc(dlg, msg, mp1, mp2);
        if (d && SASmsEntityOf(dlg) == d && !d->closing && !SASmsCloseFlag(dlg) && d->record.szVolumeBase[0]) {
            SASetDlgItemText(dlg, kOutsideName,
                             SATrimmedField(d->record.szVolumeBase, sizeof d->record.szVolumeBase - 1));
            SAPathVolumeSetBits(dlg, kSmsVolName, true);
        }
        return r;
    }
    case kSmsReqVolumeGroups:
        // An existing volume's name as the person left it, before it is written.
        if (d && !d->createMode && SHORT1FROMMP(mp1) == 0 && !WriteOutsideName(dlg, d))
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        break;
    default: break;
    }
    return SAPathVolumeDlgProc(dlg, msg, mp1, mp2);
}

} // namespace kqz::sa
