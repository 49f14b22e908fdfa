// The storage-group settings dialog: the group's name and, in a list of
// every volume of the object server, the volumes that belong to it. The
// worker writes the memberships that the selection changed once the group
// itself is written.
#include "sasmsent.h"
#include "sadlg.h"
#include "salist.h"

#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <cstring>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kTitle = 318;
constexpr ULONG kName = 2061, kVolumes = 2062;
constexpr ULONG kReplyVolumes = WM_USER + 62;
constexpr size_t kNameChars = 32, kLineChars = 1045;

struct GroupDlg : SmsEntityDlg {
    SMSSTGGROUP record{};
    bool listFilled = false;
};

HWND List(HWND dlg)
{
    return WinWindowFromID(dlg, kVolumes);
}

std::string Field(const char *s, size_t width)
{
    return std::string(s, strnlen(s, width));
}

// The name a volume is known by on the managed server.
std::string VolumeName(const SMSVOLUME &v)
{
    if (gSms.platform == kSmsPlatformSwapped)
        return Field(v.szVolumeName, sizeof v.szVolumeName - 1);
    return Field(v.szVolLabel, sizeof v.szVolLabel - 1);
}

void Load(HWND dlg, GroupDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    d->record.ulEntityType = SMS_ENTITY_STGGROUP;
    d->record.usRecLength = SMS_RECLEN_STGGROUP;
    SASmsEntityLoad(dlg, d, SASmsRecordName(mp2, kNameChars), {{SMS_ENTITY_VOLUME, kReplyVolumes}},
                    SMS_ENTITY_STGGROUP);
}

void VolumesIn(HWND dlg, GroupDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        const auto *v = static_cast<const SMSVOLUME *>(e);
        const std::string line =
            SmsGroupVolumeLine(Field(v->szStgClassName, sizeof v->szStgClassName - 1), v->chStatus, VolumeName(*v));
        return SAListInsertItem(List(dlg), LIT_SORTASCENDING, line, 0) >= 0;
    });
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        d->listFilled = true;
}

void GroupIn(HWND dlg, GroupDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_STGGROUP, SMS_ENTITY_VOLUME, [&](const void *e) {
        d->record = *static_cast<const SMSSTGGROUP *>(e);
        const std::string name = SATrimmedField(d->record.szStgGroupName, kNameChars);
        SASetDlgItemText(dlg, kName, name);
        // Apply follows the name as if it had been typed.
        SASetOkButton(dlg, kSmsCtlApply, kSmsCtlCancel, !name.empty());
        return name;
    });
}

// The group's volumes selected, each marked as a member it had when loaded.
void MembersIn(HWND dlg, GroupDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    std::vector<std::string> members;
    ULONG code = 0;
    const ULONG kind = SASmsAssociatedNames(rc, SMS_ASSOC_NAME_SIZE - 1, &members, &code);
    for (const std::string &member : members) {
        for (LONG item = SAListCount(List(dlg)) - 1; item >= 0; --item) {
            const SmsGroupItem parsed = SmsParseGroupVolumeItem(SAListItemText(List(dlg), item).substr(0, kLineChars));
            if (!parsed.ok || parsed.volume != member)
                continue;
            WinSendMsg(List(dlg), LM_SELECTITEM, MPFROMSHORT(item), MPFROMSHORT(TRUE));
            WinSendMsg(List(dlg), LM_SETITEMHANDLE, MPFROMSHORT(item), MPFROMLONG(1));
        }
    }
    SASmsEntityLoadStep(dlg, d, rc, kind, code);
}

void ShowCode(HWND dlg, ULONG code, bool focus)
{
    switch (code) {
    case kSmsRcNameInUse:
        SASmsShowError(dlg, 0, code, 0);
        if (focus)
            SASmsFocus(dlg, kName);
        return;
    case SMSA_RC_NO_GROUP_NAME: SASmsShowError(dlg, 0, code, 0); return;
    default: SASmsShowError(dlg, 0, kSmsKindSms, code); return;
    }
}

void Apply(HWND dlg, GroupDlg *d)
{
    SAPutField(d->record.szStgGroupName, SmsTrimmedName(SASmsText(dlg, kName, kNameChars), kNameChars));
    d->record.ulEntityType = SMS_ENTITY_STGGROUP;
    d->record.usRecLength = SMS_RECLEN_STGGROUP;
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    ULONG code = 0;
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_STGGROUP, rec ? SATrimmedField(rec->name, kNameChars) : "", &d->record,
                          &code))
        ShowCode(dlg, code, true);
}

void Written(HWND dlg, GroupDlg *d, ULONG msg, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        if (kind == kSmsKindSms)
            ShowCode(dlg, code, true);
        else
            SASmsShowError(dlg, 0, kind, 0);
        return;
    }
    const std::string name = SmsTrimmedName(SASmsText(dlg, kName, kNameChars), kNameChars);
    if (msg == kSmsReplyCreate) {
        d->createMode = false;
        if (!SASmsEntityInsert(dlg, kSmsRecStgGroup, name, 0, false)) {
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
            return;
        }
    } else {
        SASmsEntityRenamed(dlg, name);
    }
    SASmsPostWorker(dlg, d, kSmsReqGroupVolumes, MPVOID);
}

void Associated(HWND dlg, GroupDlg *d, ULONG, MPARAM mp1, MPARAM mp2)
{
    if (SASmsWorkerDone(dlg, d, mp1, mp2, {SMSA_RC_NO_GROUP_NAME, SMSA_RC_NO_VOLUME_NAME}))
        SASmsEntityClose(dlg, d);
}

const SmsReplyRoute<GroupDlg> kRoutes[] = {
    {kSmsMsgSetUp, SmsRoute::Own, Load},
    {kReplyVolumes, SmsRoute::ReplyRc, VolumesIn},
    {kSmsReplyEntity, SmsRoute::ReplyRc, GroupIn},
    {kSmsReplyAssocQuery, SmsRoute::ReplyRc, MembersIn},
    {kSmsReplyCreate, SmsRoute::ReplyRc, Written},
    {kSmsReplyUpdate, SmsRoute::ReplyRc, Written},
    {kSmsReqGroupVolumes, SmsRoute::Reply, Associated},
};

bool Init(HWND dlg, MPARAM mp2)
{
    auto *d = new (std::nothrow) GroupDlg;
    if (!SASmsEntityOpen(dlg, mp2, d, kTitle, kSmsCtlApply))
        return false;
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
    return true;
}

} // namespace

MRESULT SAStgGroupDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<GroupDlg>(dlg);
    switch (msg) {
    case WM_INITDLG: Init(dlg, mp2); return MRFROMLONG(FALSE);
    case kSmsReplyAssocQuery:
        // The volume list comes from another thread and may come later: it goes first.
        if (SASmsLaterUnlessReady(dlg, d, d && d->listFilled, msg, mp1, mp2))
            return MRFROMLONG(0);
        break;
    case WM_CONTROL:
        if (d && !d->closing && SHORT1FROMMP(mp1) == kName && SHORT2FROMMP(mp1) == EN_CHANGE)
            SASetOkButton(dlg, kSmsCtlApply, kSmsCtlCancel, !SASmsText(dlg, kName, kNameChars).empty());
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SASmsTakesCommands(d) && SHORT1FROMMP(mp1) == kSmsCtlApply) {
            Apply(dlg, d);
            return MRFROMLONG(0);
        }
        break;
    default: break;
    }
    return SASmsEntityRest(dlg, d, msg, mp1, mp2, kRoutes);
}

} // namespace kqz::sa
