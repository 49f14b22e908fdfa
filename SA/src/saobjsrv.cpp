// The object-server definitions of the library-server window: the list of
// the library server's object servers, where one is added, renamed, changed
// or deleted. A server added here gets the system's default collection at
// once, so that documents can be stored on it without a further step.
#include "sawork.h"

#include "salist.h"

#include "kqzsastore.h"

#include "kqz/defcoll.h"
#include "kqz/win.h"

#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kDlgObjServ = 6900, kList = 6901, kName = 6902, kSysIdLabel = 6906, kSysId = 6907, kTxnLabel = 6908,
                kTxn = 6909, kConnGroup = 6911, kKindA = 6912, kKindS = 6913, kPortLabel = 6914, kPort = 6915,
                kHostLabel = 6916, kHost = 6917, kFlag = 6918, kOk = 155, kCancel = 156, kDelete = 159;
constexpr ULONG kReplyList = WM_USER + 106, kReplyDefine = WM_USER + 107, kReplyDelete = WM_USER + 108,
                kReplyColl = WM_USER + 110;
constexpr ULONG kMsgExists = 8488, kMsgNoListing = 8517, kMsgNoReply = 8503, kMsgConfirmDelete = 4603,
                kMsgServerRefusedChange = 7311, kMsgNoResultRecord = 2003;
constexpr ULONG kRcExists = 8488, kRcUnknownServer = 8233;
constexpr ULONG kStrTitleInsert = 231;
constexpr const char *kSource = "SAWUOS";
constexpr LONG kTxnChars = FM_OSTXNNAME_SIZE - 1, kSysIdChars = FM_OSSYSID_SIZE - 1,
               kHostChars = FM_OSINETADDR_SIZE - 1, kNameChars = FM_OSNAME_SIZE - 1, kPortChars = 5;

struct ObjServDlg : WorkDialog {
    std::vector<OBJSERVINFOSTRUCT> servers; // the listing, by the list items' handles
    bool hostFields = false;
    bool added = false; // the definition that is under way adds a server
};

ObjServDlg *Data(HWND dlg)
{
    return static_cast<ObjServDlg *>(SAWorkDialogOf(dlg));
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on ? TRUE : FALSE);
}

void EnableHostFields(HWND dlg, bool on)
{
    for (const ULONG id : {kTxnLabel, kTxn, kConnGroup, kKindA, kKindS})
        Enable(dlg, id, on);
}

char KindOf(HWND dlg)
{
    if (Checked(dlg, kKindA))
        return kConnSystemId;
    if (Checked(dlg, kKindS))
        return kConnSocket;
    return kConnNone;
}

void SetConnKind(HWND dlg, char kind)
{
    const bool a = kind == kConnSystemId, s = kind == kConnSocket;
    WinSendDlgItemMsg(dlg, kKindA, BM_SETCHECK, MPFROMSHORT(a ? 1 : 0), MPVOID);
    WinSendDlgItemMsg(dlg, kKindS, BM_SETCHECK, MPFROMSHORT(s ? 1 : 0), MPVOID);
    for (const ULONG id : {kSysIdLabel, kSysId})
        Enable(dlg, id, a);
    for (const ULONG id : {kPortLabel, kPort, kHostLabel, kHost})
        Enable(dlg, id, s);
}

ObjServFields Fields(HWND dlg)
{
    ObjServFields f;
    f.name = Text(dlg, kName, kNameChars);
    f.txnName = Text(dlg, kTxn, kTxnChars);
    f.sysId = Text(dlg, kSysId, kSysIdChars);
    f.port = Text(dlg, kPort, kPortChars + 5);
    f.host = Text(dlg, kHost, kHostChars);
    f.kind = KindOf(dlg);
    f.flag = Checked(dlg, kFlag);
    return f;
}

void Validate(HWND dlg, const ObjServDlg *d)
{
    SASetOkButton(dlg, kOk, kCancel, ObjServComplete(Fields(dlg), d->hostFields));
}

bool Start(HWND dlg, ObjServDlg *d, ULONG msg, const AsyncCall &call)
{
    return SAStartWorkCall(dlg, d, msg, call);
}

void CloseLater(HWND dlg)
{
    SACloseWorkDialogLater(dlg);
}

void ShowError(HWND dlg, const RCSTRUCT *rc, ULONG code)
{
    RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
    SAShowApiError(dlg, &shown, kSource, __LINE__, code);
}

void FocusName(HWND dlg)
{
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
}

const OBJSERVINFOSTRUCT *Selected(HWND dlg, const ObjServDlg *d)
{
    ULONG handle = 0;
    if (SAListQuerySelection(WinWindowFromID(dlg, kList), nullptr, &handle) < 0 || handle >= d->servers.size())
        return nullptr;
    return &d->servers[handle];
}

std::string NameOf(const OBJSERVINFOSTRUCT &s)
{
    return StripBlanks(FieldText(s.szObjServName, sizeof s.szObjServName));
}

// The listing's code: 0 when it is usable.
ULONG ListingCode(HWND dlg, const RCSTRUCT *rc)
{
    if (!rc)
        return kMsgNoReply;
    if (rc->ulRC != 0)
        return rc->ulRC;
    if (!WinWindowFromID(dlg, kList))
        return kMsgNoResultRecord;
    if (rc->ulParam2 != 0 && !rc->ulParam1)
        return kStatusNoData;
    if (rc->ulParam2 == 0)
        return kMsgNoListing;
    return 0;
}

void FillList(HWND dlg, ObjServDlg *d, const RCSTRUCT &rc)
{
    const auto *s = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
    d->servers.assign(s, s + rc.ulParam2);
    const HWND list = WinWindowFromID(dlg, kList);
    for (ULONG i = 0; i < d->servers.size(); ++i)
        if (SAListInsertItem(list, LIT_SORTASCENDING, NameOf(d->servers[i]), i) < 0)
            break; // the servers inserted so far stay
}

void ShowSelected(HWND dlg, ObjServDlg *d)
{
    const OBJSERVINFOSTRUCT *s = Selected(dlg, d);
    if (!s)
        return;
    SASetDlgItemText(dlg, kName, NameOf(*s));
    WinSendDlgItemMsg(dlg, kFlag, BM_SETCHECK, MPFROMSHORT((s->usObjServFlags & 1) ? 1 : 0), MPVOID);
    if (d->hostFields) {
        SASetDlgItemText(dlg, kTxn, StripBlanks(FieldText(s->szTxnName, sizeof s->szTxnName)));
        SASetDlgItemText(dlg, kSysId, StripBlanks(FieldText(s->szSysID, sizeof s->szSysID)));
        SASetDlgItemText(dlg, kHost, StripBlanks(FieldText(s->szInetAddr, sizeof s->szInetAddr)));
        SASetDlgItemText(dlg, kPort, s->chConnType == kConnSocket ? std::to_string(s->ulPort) : std::string());
        SetConnKind(dlg, s->chConnType);
    }
    Validate(dlg, d);
    Enable(dlg, kDelete, true);
}

void Apply(HWND dlg, ObjServDlg *d)
{
    const ObjServFields f = Fields(dlg);
    const std::string name = StripBlanks(f.name);
    if (!ObjServComplete(f, d->hostFields)) {
        Validate(dlg, d);
        return;
    }
    const OBJSERVINFOSTRUCT *selected = Selected(dlg, d);
    if (!selected) {
        for (const OBJSERVINFOSTRUCT &s : d->servers)
            if (NameOf(s) == name) {
                SAMessageBox(dlg, kStyleNormal, kMsgExists, kMsgExists, {});
                FocusName(dlg);
                return;
            }
    }
    OBJSERVINFOSTRUCT def{};
    // A change names the server it changes; the typed name renames it.
    BuildObjServDef(f, d->hostFields, selected ? NameOf(*selected) : name, &def);
    char newName[FM_OSNAME_SIZE] = {};
    if (selected)
        PutField(newName, sizeof newName, name);
    const USHORT action = selected ? FM_DEFINE_CHANGE : FM_DEFINE_ADD;
    d->added = !selected;
    Start(dlg, d, kReplyDefine, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3DefineObjServ(g.session, &def, selected ? newName : nullptr, action, a, rc);
    });
}

void AskDelete(HWND dlg, ObjServDlg *d)
{
    const OBJSERVINFOSTRUCT *s = Selected(dlg, d);
    if (!s)
        return;
    if (SAMessageBox(dlg, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirmDelete,
                     kMsgConfirmDelete, {NameOf(*s)}) != MBID_OK)
        return;
    OBJSERVINFOSTRUCT def = *s;
    Start(dlg, d, kReplyDelete, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3DefineObjServ(g.session, &def, nullptr, FM_DEFINE_DELETE, a, rc);
    });
}

void Reply(HWND dlg, ObjServDlg *d, ULONG msg, RCSTRUCT *rc)
{
    d->busy = SACountRequests(dlg, d->busy, -1);
    switch (msg) {
    case kReplyList: {
        if (const ULONG code = ListingCode(dlg, rc)) {
            ShowError(dlg, rc, code);
            CloseLater(dlg);
        } else {
            FillList(dlg, d, *rc);
            FocusName(dlg);
        }
        break;
    }
    case kReplyDefine: {
        if (rc && rc->ulRC == 0) {
            if (!d->added) {
                CloseLater(dlg);
                break;
            }
            char server[FM_OSNAME_SIZE] = {}, coll[FM_COLLNAME_SIZE] = {}, none[1] = {};
            PutField(server, sizeof server, StripBlanks(Text(dlg, kName, kNameChars)));
            PutField(coll, sizeof coll, kDefaultCollection);
            if (!Start(dlg, d, kReplyColl, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *r) {
                    return Qx3DefineObjServColl(g.session, FM_DEFINE_ADD, server, coll, none, a, r);
                }))
                CloseLater(dlg);
            break;
        }
        const ULONG code = rc ? rc->ulRC : kMsgNoReply;
        if (rc && code != kRcExists && code != kRcUnknownServer && rc->ulExtRC == kMsgServerRefusedChange) {
            ShowError(dlg, rc, kMsgServerRefusedChange);
            CloseLater(dlg);
        } else {
            ShowError(dlg, rc, code);
            FocusName(dlg);
        }
        break;
    }
    case kReplyDelete:
        if (rc && rc->ulRC == 0)
            CloseLater(dlg);
        else
            ShowError(dlg, rc, rc ? rc->ulRC : kMsgNoReply);
        break;
    case kReplyColl:
        // The server stays defined whether or not its collection came.
        if (!rc || rc->ulRC != 0)
            ShowError(dlg, rc, rc ? rc->ulRC : kMsgNoReply);
        CloseLater(dlg);
        break;
    default: break;
    }
    SAFreeReply(rc);
}

bool Init(HWND dlg, ObjServDlg *d)
{
    d->hostFields = g.platform == kPlatformWithHostFields;
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
    WinSendDlgItemMsg(dlg, kTxn, EM_SETTEXTLIMIT, MPFROMSHORT(kTxnChars), MPVOID);
    WinSendDlgItemMsg(dlg, kSysId, EM_SETTEXTLIMIT, MPFROMSHORT(kSysIdChars), MPVOID);
    WinSendDlgItemMsg(dlg, kPort, EM_SETTEXTLIMIT, MPFROMSHORT(kPortChars), MPVOID);
    WinSendDlgItemMsg(dlg, kHost, EM_SETTEXTLIMIT, MPFROMSHORT(kHostChars), MPVOID);
    EnableHostFields(dlg, d->hostFields);
    SetConnKind(dlg, kConnNone);
    if (!d->hostFields)
        for (const ULONG id : {kSysIdLabel, kSysId, kPortLabel, kPort, kHostLabel, kHost})
            Enable(dlg, id, false);
    Enable(dlg, kDelete, false);
    SASetWindowText(dlg, SASettingsTitle(SALoadString(kStrTitleInsert, kRecordNameChars)));
    SASetOkButton(dlg, kOk, kCancel, false);
    return Start(dlg, d, kReplyList, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListObjServ(g.session, a, rc); });
}

MRESULT ObjServDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ObjServDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: return SAInitWorkDialog<ObjServDlg>(dlg, mp2, Init);
    case kReplyList:
    case kReplyDefine:
    case kReplyDelete:
    case kReplyColl: {
        RCSTRUCT *rc = nullptr;
        if (SATakeWorkReply(dlg, d, msg, mp1, mp2, &rc))
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: {
        if (!SAWorkDialogOpen(d))
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kList && code == LN_SELECT) {
            ShowSelected(dlg, d);
        } else if ((id == kKindA || id == kKindS) && code == BN_CLICKED) {
            SetConnKind(dlg, KindOf(dlg));
            Validate(dlg, d);
        } else if (code == EN_CHANGE && (id == kName || id == kSysId || id == kTxn || id == kPort || id == kHost)) {
            Validate(dlg, d);
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (!SAWorkTakesCommands(d))
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk: Apply(dlg, d); break;
        case kDelete: AskDelete(dlg, d); break;
        default: WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    default: break;
    }
    return SAWorkDialogDefault(dlg, d, msg, mp1, mp2);
}

LONG OpenObjServDefs(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgObjServ, ObjServDlgProc);
}

const bool kRegistered = SASetTypeSettings(kTypeObjectServerDefs, OpenObjServDefs);

} // namespace
} // namespace kqz::sa
