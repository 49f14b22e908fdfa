// The storage-management worker's object window: it turns entity queries
// into container records, merges a refresh into what is shown, deletes
// entities and writes the associations a settings dialog edited, each
// request answered to its requester under the request's own number.
#include "sasms.h"
#include "sadlg.h"

#include "kqzfmadmin.h"

#include "kqz/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::sa {
namespace {

constexpr ULONG kStrFlagOn = 175, kStrFlagOff = 176;
// The library server's answer when a collection it still uses is to be deleted.
constexpr ULONG kRcInUse = 6056, kExtInUse = 7670, kReasonInUse = 532;
constexpr ULONG kDefineDelete = 3;
constexpr ULONG kRcAlreadyAssociated = 9958, kRcStillUsed = 9954, kRcNotAssociated = 9982;

constexpr ULONG kIdClassName = 2021, kIdClassTaken = 2022, kIdClassKept = 2025, kIdVolumeRecord = 152,
                kIdGroupsOwn = 2047, kIdGroupsSwapped = 2240, kIdGroupName = 2061, kIdGroupVolumes = 2062;

std::string gFlagOn, gFlagOff;

std::string Field(const char *s, size_t width)
{
    return std::string(s, strnlen(s, width));
}

// The name field of an entity record as the container shows it.
std::string NameOf(ULONG type, const void *e)
{
    switch (type) {
    case SMS_ENTITY_COLLECTION: {
        const auto *c = static_cast<const SMSCOLLECTION *>(e);
        return Field(c->szCollName, sizeof c->szCollName - 1);
    }
    case SMS_ENTITY_STGGROUP: {
        const auto *s = static_cast<const SMSSTGGROUP *>(e);
        return Field(s->szStgGroupName, sizeof s->szStgGroupName - 1);
    }
    case SMS_ENTITY_STGCLASS: {
        const auto *s = static_cast<const SMSSTGCLASS *>(e);
        return Field(s->szStgClassName, sizeof s->szStgClassName - 1);
    }
    case SMS_ENTITY_VOLUME: {
        const auto *v = static_cast<const SMSVOLUME *>(e);
        if (gSms.platform != kSmsPlatformSwapped)
            return Field(v->szVolLabel, sizeof v->szVolLabel - 1);
        return SmsShownPath(Field(v->szVolumeName, sizeof v->szVolumeName - 1));
    }
    case SMS_ENTITY_DEVMGR: {
        const auto *m = static_cast<const SMSDEVMGR *>(e);
        return Field(m->szDevMgrName, sizeof m->szDevMgrName - 1);
    }
    case SMS_ENTITY_MGTCLASS: {
        const auto *m = static_cast<const SMSMGTCLASS *>(e);
        return Field(m->szMgtClassName, sizeof m->szMgtClassName - 1);
    }
    case SMS_ENTITY_CONFIG: {
        const auto *c = static_cast<const SMSCONFIG *>(e);
        return Field(c->szConfigId, sizeof c->szConfigId - 1);
    }
    case SMS_ENTITY_OBJSERVER: {
        const auto *s = static_cast<const SMSSERVER *>(e);
        return Field(s->szServerName, sizeof s->szServerName - 1);
    }
    default: return {};
    }
}

// Marks an entity as seen by a refresh.
void ClearName(ULONG type, void *e)
{
    switch (type) {
    case SMS_ENTITY_COLLECTION: static_cast<SMSCOLLECTION *>(e)->szCollName[0] = 0; break;
    case SMS_ENTITY_STGGROUP: static_cast<SMSSTGGROUP *>(e)->szStgGroupName[0] = 0; break;
    case SMS_ENTITY_STGCLASS: static_cast<SMSSTGCLASS *>(e)->szStgClassName[0] = 0; break;
    case SMS_ENTITY_VOLUME:
        static_cast<SMSVOLUME *>(e)->szVolLabel[0] = 0;
        static_cast<SMSVOLUME *>(e)->szVolumeName[0] = 0;
        break;
    case SMS_ENTITY_DEVMGR: static_cast<SMSDEVMGR *>(e)->szDevMgrName[0] = 0; break;
    case SMS_ENTITY_MGTCLASS: static_cast<SMSMGTCLASS *>(e)->szMgtClassName[0] = 0; break;
    case SMS_ENTITY_CONFIG: static_cast<SMSCONFIG *>(e)->szConfigId[0] = 0; break;
    case SMS_ENTITY_OBJSERVER: static_cast<SMSSERVER *>(e)->szServerName[0] = 0; break;
    default: break;
    }
}

ULONG ObjectTypeOf(ULONG type, const void *e)
{
    switch (type) {
    case SMS_ENTITY_COLLECTION: return kSmsRecCollection;
    case SMS_ENTITY_STGGROUP: return kSmsRecStgGroup;
    case SMS_ENTITY_STGCLASS:
        return static_cast<const SMSSTGCLASS *>(e)->ulAttributes == 1 ? kSmsRecLocalClass : kSmsRecRemoteClass;
    case SMS_ENTITY_VOLUME:
        return gSms.platform == kSmsPlatformSwapped &&
                       static_cast<const SMSVOLUME *>(e)->usMediaType == SMS_MEDIA_OUTSIDE
                   ? kSmsRecOutsideVolume
                   : kSmsRecVolume;
    case SMS_ENTITY_DEVMGR: return static_cast<const SMSDEVMGR *>(e)->ulUseDrives ? kSmsRecDevMgrDrives : kSmsRecDevMgr;
    case SMS_ENTITY_MGTCLASS: return kSmsRecMgtClass;
    case SMS_ENTITY_CONFIG: return static_cast<const SMSCONFIG *>(e)->ulUnused ? kSmsRecConfigFlag : kSmsRecConfig;
    case SMS_ENTITY_OBJSERVER: return kSmsRecObjServer;
    default: return 0;
    }
}

bool HasDetails(ULONG type)
{
    return type == SMS_ENTITY_COLLECTION || type == SMS_ENTITY_VOLUME || type == SMS_ENTITY_DEVMGR ||
           type == SMS_ENTITY_CONFIG;
}

void Put(char *field, size_t size, const std::string &text)
{
    std::snprintf(field, size, "%s", text.c_str());
}

void FillDetails(ULONG type, const void *e, SmsDetails *d)
{
    if (gFlagOn.empty()) {
        gFlagOn = SALoadString(kStrFlagOn, 1);
        gFlagOff = SALoadString(kStrFlagOff, 1);
    }
    switch (type) {
    case SMS_ENTITY_COLLECTION: {
        const auto *c = static_cast<const SMSCOLLECTION *>(e);
        Put(d->first, sizeof d->first, Field(c->szMgtClassName, sizeof c->szMgtClassName - 1));
        Put(d->second, sizeof d->second, Field(c->szStgGroupName, sizeof c->szStgGroupName - 1));
        break;
    }
    case SMS_ENTITY_VOLUME: {
        const auto *v = static_cast<const SMSVOLUME *>(e);
        Put(d->first, sizeof d->first, Field(v->szStgClassName, sizeof v->szStgClassName - 1));
        d->second[0] = v->chStatus;
        d->second[1] = 0;
        break;
    }
    case SMS_ENTITY_DEVMGR: {
        const auto *m = static_cast<const SMSDEVMGR *>(e);
        Put(d->first, sizeof d->first, m->ulUseDrives ? gFlagOn : gFlagOff);
        Put(d->second, sizeof d->second, Field(m->szText, sizeof m->szText - 1));
        break;
    }
    case SMS_ENTITY_CONFIG: {
        const auto *c = static_cast<const SMSCONFIG *>(e);
        Put(d->first, sizeof d->first, c->ulUnused ? gFlagOn : gFlagOff);
        Put(d->second, sizeof d->second, Field(c->szText, sizeof c->szText - 1));
        break;
    }
    default: break;
    }
}

HPOINTER IconFor(const SmsWindowData *wd, ULONG objectType)
{
    const bool second = objectType == kSmsRecConfigFlag || objectType == kSmsRecDevMgrDrives ||
                        objectType == kSmsRecRemoteClass || objectType == kSmsRecOutsideVolume;
    return second && wd->icon2 ? wd->icon2 : wd->icon1;
}

void Reply(HWND to, ULONG msg, ULONG state, ULONG code = 0)
{
    SAPostMsgRetry(to, msg, MPFROMLONG(state), MPFROM2SHORT(0, code), 10);
}

void FreePayload(RCSTRUCT *rc)
{
    if (!rc)
        return;
    if (rc->ulParam1) {
        RCSTRUCT freed{};
        freed.ulStruct = RCSTRUCT_STRUCT;
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc->ulParam1), static_cast<ULONG>(rc->ulApplData), &freed);
    }
    delete rc;
}

ULONG InsertEntity(const SmsWindowData *wd, ULONG type, const void *e)
{
    SaCnrRecord t{};
    t.core.flRecordAttr = CRA_RECORDREADONLY;
    if (SASmsEntityToRecord(type, e, &t, true) != 0)
        return kSmsKindNoMemory;
    SaCnrRecord *rec = SAInsertRecord(wd->cnr, t, nullptr, false);
    if (!rec) {
        delete static_cast<SmsDetails *>(t.data);
        return kSmsKindWindow;
    }
    if (auto *d = static_cast<SmsDetails *>(rec->data)) {
        rec->details[0] = d->first;
        rec->details[1] = d->second;
    }
    rec->core.hptrIcon = IconFor(wd, rec->type);
    return 0;
}

ULONG Fill(const SmsWindowData *wd, RCSTRUCT *rc)
{
    const ULONG type = static_cast<ULONG>(rc->ulApplData);
    const ULONG count = static_cast<ULONG>(rc->ulParam2);
    ULONG state = 0;
    if (count && !rc->ulParam1)
        state = kSmsKindNoData;
    const auto *bytes = reinterpret_cast<const unsigned char *>(rc->ulParam1);
    const size_t size = SASmsEntitySize(type);
    for (ULONG i = 0; state == 0 && i < count && size; ++i)
        state = InsertEntity(wd, type, bytes + i * size);
    SARedrawCnr(wd->cnr);
    return state;
}

ULONG Refresh(const SmsWindowData *wd, RCSTRUCT *rc)
{
    const ULONG type = static_cast<ULONG>(rc->ulApplData);
    const ULONG count = static_cast<ULONG>(rc->ulParam2);
    if (count && !rc->ulParam1) {
        SARedrawCnr(wd->cnr);
        return kSmsKindNoData;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(rc->ulParam1);
    const size_t size = SASmsEntitySize(type);
    for (SaCnrRecord *rec = SANextRecord(wd->cnr, nullptr); rec;) {
        SaCnrRecord *next = SANextRecord(wd->cnr, rec);
        if (!(rec->type & kTypeTemplateBit)) {
            auto *e = const_cast<void *>(count ? SASmsFindEntity(rec->name, type, bytes, count) : nullptr);
            if (!e) {
                SASmsRemoveRecord(wd->cnr, rec, false);
            } else {
                SASmsEntityToRecord(type, e, rec, false);
                rec->core.hptrIcon = IconFor(wd, rec->type);
                ClearName(type, e);
            }
        }
        rec = next;
    }
    ULONG state = 0;
    for (ULONG i = 0; state == 0 && i < count && size; ++i)
        if (!NameOf(type, bytes + i * size).empty())
            state = InsertEntity(wd, type, bytes + i * size);
    SARedrawCnr(wd->cnr);
    return state;
}

// Delete: the state, and the failing call's code in *code.
ULONG Delete(const SmsWindowData *wd, SaCnrRecord *rec, ULONG *code)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (rec->type == kSmsRecCollection) {
        char empty[1] = {};
        const LONG r = Qx3DefineObjServColl(g.session, kDefineDelete, gSms.objServer, rec->name, empty, nullptr, &rc);
        if (SASyncFailed(r, rc)) {
            *code = rc.ulRC ? rc.ulRC : static_cast<ULONG>(r);
            if (rc.ulRC == kRcInUse && rc.ulExtRC == kExtInUse && rc.ulExtReason == kReasonInUse)
                return kSmsKindCollectionInUse;
            return kSmsKindLibrary;
        }
        rc = RCSTRUCT{};
        rc.ulStruct = RCSTRUCT_STRUCT;
    }
    // A long platform-2 path is shown by its tail; the call takes the whole.
    const std::string name = rec->text[0] ? std::string(rec->text) : std::string(rec->name);
    Qx3SMSDeleteEntity(gSms.session, wd->entityType, name.c_str(), nullptr, &rc);
    if (rc.ulRC != 0) {
        *code = rc.ulRC;
        return kSmsKindSms;
    }
    if ((rec->core.flRecordAttr & CRA_INUSE) && rec->openWindow)
        WinSendMsg(rec->openWindow, kSmsMsgCloseNow, MPVOID, MPVOID);
    delete static_cast<SmsDetails *>(rec->data);
    rec->data = nullptr;
    WinSendMsg(wd->cnr, CM_REMOVERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
    return 0;
}

// An item's text of a dialog's list box (at most max characters), false when it cannot be read.
bool ItemText(HWND dlg, ULONG list, SHORT index, size_t max, std::string *out)
{
    std::string buf(max + 1, '\0');
    const LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMTEXT,
                                                MPFROM2SHORT(index, static_cast<SHORT>(max + 1)), MPFROMP(buf.data())));
    if (n < 0)
        return false;
    buf.resize(std::strlen(buf.c_str()));
    *out = buf;
    return true;
}

bool IsSelected(HWND dlg, ULONG list, SHORT index)
{
    const SHORT at = SHORT1FROMMR(
        WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMSHORT(index == 0 ? LIT_FIRST : index - 1), MPVOID));
    return at == index;
}

SHORT ItemCount(HWND dlg, ULONG list)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

ULONG Handle(HWND dlg, ULONG list, SHORT index)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMHANDLE, MPFROMSHORT(index), MPVOID));
}

using Link = LONG (*)(SMSSESSION *, ULONG, const char *, ULONG, const char *, ASYNCCTLSTRUCT *, RCSTRUCT *);

ULONG Call(Link link, ULONG ownerType, const std::string &owner, ULONG memberType, const std::string &member,
           ULONG *code)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    link(gSms.session, ownerType, owner.c_str(), memberType, member.c_str(), nullptr, &rc);
    *code = rc.ulRC;
    return rc.ulRC;
}

ULONG ClassDevMgrs(HWND dlg, bool existing, ULONG *code)
{
    char name[9] = {};
    if (!g.exits.queryDlgItemText)
        return kSmsKindWindow;
    g.exits.queryDlgItemText(dlg, kIdClassName, sizeof name, name);
    WinUpper(g.hab, 0, 0, name);
    const std::string cls = SATrimmedField(name, sizeof name - 1);
    if (existing) {
        for (SHORT i = ItemCount(dlg, kIdClassTaken) - 1; i >= 0; --i) {
            if (!Handle(dlg, kIdClassTaken, i))
                continue;
            std::string dm;
            if (!ItemText(dlg, kIdClassTaken, i, 8, &dm))
                return kSmsKindWindow;
            if (Call(Qx3SMSDisassociateEntity, SMS_ENTITY_STGCLASS, cls, SMS_ENTITY_DEVMGR, dm, code))
                return kSmsKindSms;
        }
    }
    const SHORT n = ItemCount(dlg, kIdClassKept);
    for (SHORT k = 0; k < n; ++k) {
        const SHORT i = existing ? static_cast<SHORT>(n - 1 - k) : k;
        if (existing && !Handle(dlg, kIdClassKept, i))
            continue;
        std::string dm;
        if (!ItemText(dlg, kIdClassKept, i, 8, &dm))
            return kSmsKindWindow;
        if (Call(Qx3SMSAssociateEntity, SMS_ENTITY_STGCLASS, cls, SMS_ENTITY_DEVMGR, dm, code))
            return kSmsKindSms;
    }
    return 0;
}

// One group's membership brought to what its list item shows.
ULONG SyncGroup(bool selected, ULONG handle, const std::string &group, const std::string &volume,
                const std::string &cls, ULONG *code)
{
    if (selected && !handle) {
        const ULONG r = Call(Qx3SMSAssociateEntity, SMS_ENTITY_STGGROUP, group, SMS_ENTITY_STGCLASS, cls, code);
        if (r && r != kRcAlreadyAssociated)
            return kSmsKindSms;
        if (Call(Qx3SMSAssociateEntity, SMS_ENTITY_STGGROUP, group, SMS_ENTITY_VOLUME, volume, code))
            return kSmsKindSms;
    } else if (!selected && handle) {
        if (Call(Qx3SMSDisassociateEntity, SMS_ENTITY_STGGROUP, group, SMS_ENTITY_VOLUME, volume, code))
            return kSmsKindSms;
        const ULONG r = Call(Qx3SMSDisassociateEntity, SMS_ENTITY_STGGROUP, group, SMS_ENTITY_STGCLASS, cls, code);
        if (r && r != kRcStillUsed && r != kRcNotAssociated)
            return kSmsKindSms;
    }
    *code = 0;
    return 0;
}

ULONG VolumeGroups(HWND dlg, ULONG *code)
{
    const auto *v = static_cast<const SMSVOLUME *>(WinQueryWindowPtr(WinWindowFromID(dlg, kIdVolumeRecord), QWL_USER));
    if (!v)
        return kSmsKindWindow;
    const bool swapped = gSms.platform == kSmsPlatformSwapped;
    const ULONG list = swapped ? kIdGroupsSwapped : kIdGroupsOwn;
    const std::string volume =
        swapped ? Field(v->szVolumeName, sizeof v->szVolumeName - 1) : Field(v->szVolLabel, sizeof v->szVolLabel - 1);
    const std::string cls = Field(v->szStgClassName, sizeof v->szStgClassName - 1);
    for (SHORT i = ItemCount(dlg, list) - 1; i >= 0; --i) {
        const bool selected = IsSelected(dlg, list, i);
        const ULONG handle = Handle(dlg, list, i);
        if (selected == (handle != 0))
            continue;
        std::string group;
        if (!ItemText(dlg, list, i, 32, &group))
            return kSmsKindWindow;
        if (const ULONG s = SyncGroup(selected, handle, group, volume, cls, code))
            return s;
    }
    return 0;
}

ULONG GroupVolumes(HWND dlg, ULONG *code)
{
    char name[33] = {};
    if (!g.exits.queryDlgItemText)
        return kSmsKindWindow;
    g.exits.queryDlgItemText(dlg, kIdGroupName, sizeof name, name);
    const std::string group = SATrimmedField(name, sizeof name - 1);
    for (SHORT i = ItemCount(dlg, kIdGroupVolumes) - 1; i >= 0; --i) {
        const bool selected = IsSelected(dlg, kIdGroupVolumes, i);
        const ULONG handle = Handle(dlg, kIdGroupVolumes, i);
        if (selected == (handle != 0))
            continue;
        std::string text;
        if (!ItemText(dlg, kIdGroupVolumes, i, 1044, &text))
            return kSmsKindWindow;
        const SmsGroupItem item = SmsParseGroupVolumeItem(text);
        if (!item.ok)
            return kSmsKindWindow;
        if (const ULONG s = SyncGroup(selected, handle, group, item.volume, item.storageClass, code))
            return s;
    }
    return 0;
}

} // namespace

size_t SASmsEntitySize(ULONG type)
{
    switch (type) {
    case SMS_ENTITY_COLLECTION: return sizeof(SMSCOLLECTION);
    case SMS_ENTITY_STGGROUP: return sizeof(SMSSTGGROUP);
    case SMS_ENTITY_STGCLASS: return sizeof(SMSSTGCLASS);
    case SMS_ENTITY_VOLUME: return sizeof(SMSVOLUME);
    case SMS_ENTITY_DEVMGR: return sizeof(SMSDEVMGR);
    case SMS_ENTITY_MGTCLASS: return sizeof(SMSMGTCLASS);
    case SMS_ENTITY_CONFIG: return sizeof(SMSCONFIG);
    case SMS_ENTITY_OBJSERVER: return sizeof(SMSSERVER);
    default: return 0;
    }
}

std::string SASmsEntityName(ULONG type, const void *entity)
{
    return NameOf(type, entity);
}

ULONG SASmsEntityToRecord(ULONG type, const void *e, SaCnrRecord *rec, bool allocate)
{
    const ULONG objectType = ObjectTypeOf(type, e);
    if (!objectType)
        return 0;
    SAPutField(rec->name, NameOf(type, e));
    rec->core.pszIcon = rec->name;
    rec->type = objectType;
    if (type == SMS_ENTITY_STGCLASS)
        rec->extra = static_cast<const SMSSTGCLASS *>(e)->ulAttributes;
    if (type == SMS_ENTITY_VOLUME && gSms.platform == kSmsPlatformSwapped) {
        const auto *v = static_cast<const SMSVOLUME *>(e);
        rec->extra = v->usMediaType;
        SAPutField(rec->text, Field(v->szVolumeName, sizeof v->szVolumeName - 1));
    }
    if (!HasDetails(type))
        return 0;
    auto *d = static_cast<SmsDetails *>(rec->data);
    if (allocate || !d) {
        d = new (std::nothrow) SmsDetails{};
        if (!d)
            return kSmsKindNoMemory;
        rec->data = d;
        rec->valueCount = 2;
    }
    FillDetails(type, e, d);
    rec->details[0] = d->first;
    rec->details[1] = d->second;
    return 0;
}

const void *SASmsFindEntity(const std::string &name, ULONG type, const void *array, ULONG count)
{
    const size_t size = SASmsEntitySize(type);
    const auto *bytes = static_cast<const unsigned char *>(array);
    for (ULONG i = 0; bytes && size && i < count; ++i)
        if (NameOf(type, bytes + i * size) == name)
            return bytes + i * size;
    return nullptr;
}

LONG SASmsRemoveRecord(HWND cnr, SaCnrRecord *rec, bool destroyIcon)
{
    if (rec->openWindow && WinIsWindow(g.hab, rec->openWindow))
        WinSendMsg(rec->openWindow, kSmsMsgCloseNow, MPVOID, MPVOID);
    delete static_cast<SmsDetails *>(rec->data);
    rec->data = nullptr;
    if (destroyIcon && rec->core.hptrIcon)
        WinDestroyPointer(rec->core.hptrIcon);
    WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_FREE));
    return 1;
}

MRESULT SASmsObjectWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND from = HWNDFROMMP(mp1);
    switch (msg) {
    case kSmsReqFill:
    case kSmsReqRefresh: {
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(from, QWL_USER));
        ULONG state = kSmsKindWindow;
        if (wd && rc)
            state = msg == kSmsReqFill ? Fill(wd, rc) : Refresh(wd, rc);
        else if (!rc)
            state = kSmsKindNoData;
        Reply(from, msg, state);
        FreePayload(rc);
        return MRFROMLONG(0);
    }
    case kSmsReqDelete: {
        const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(from, QWL_USER));
        auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        ULONG code = 0;
        const ULONG state = wd && rec ? Delete(wd, rec, &code) : kSmsKindWindow;
        Reply(from, msg, state, code);
        return MRFROMLONG(0);
    }
    case kSmsReqClassDevMgrs:
    case kSmsReqVolumeGroups:
    case kSmsReqGroupVolumes: {
        ULONG code = 0;
        const ULONG state = msg == kSmsReqClassDevMgrs   ? ClassDevMgrs(from, LONGFROMMP(mp2) != 0, &code)
                            : msg == kSmsReqVolumeGroups ? VolumeGroups(from, &code)
                                                         : GroupVolumes(from, &code);
        Reply(from, msg, state, state == kSmsKindSms ? code : 0);
        return MRFROMLONG(0);
    }
    case WM_DESTROY:
        WinSendMsg(WinQueryWindowULong(h, QWL_USER), kSmsMsgObjectGone, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_FOCUSCHANGE: return MRFROMLONG(0);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
