// The workflows window and the settings dialog of a workflow: a new one,
// routed through work baskets in the order given, or a listed one, whose
// access list and route stay as they are while its name and history log
// may change.
#include "sawork.h"

#include "salist.h"

#include "kqzsawork.h"

#include "kqz/win.h"

#include <cstring>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kDlgWorkflow = 8200, kName = 8201, kHistory = 8202, kAcl = 8203, kAclLabel = 8204, kBaskets = 8205,
                kAdd = 8206, kRoute = 8207, kUp = 8208, kDown = 8209, kRemove = 8210, kOk = 8211, kCancel = 8212;
constexpr ULONG kReplyAcls = WM_USER + 85, kReplyInfo = WM_USER + 86, kReplyCreated = WM_USER + 87,
                kReplyModified = WM_USER + 88, kReplyBaskets = WM_USER + 89;
constexpr ULONG kMsgNoReply = 8503, kMsgBasketGone = 8531, kMsgFlowGone = 8532, kMsgWindowError = 8515;
constexpr ULONG kRcNoSuchFlow = 8477;
constexpr ULONG kStrTemplate = 226, kStrNewFlow = 336;
constexpr ULONG kCountItems = 1;
constexpr LONG kStepChars = 80;

struct Basket {
    std::string id, name;
};

struct FlowDlg : WorkDialog {
    // The listed work baskets; a list item's handle is its place here.
    std::vector<Basket> baskets;
};

FlowDlg *Data(HWND dlg)
{
    return static_cast<FlowDlg *>(SAWorkDialogOf(dlg));
}

HWND Control(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(Control(dlg, id), max);
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(Control(dlg, id), on);
}

ULONG Handle(HWND list, LONG item)
{
    return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(static_cast<SHORT>(item)), MPVOID));
}

void Validate(HWND dlg)
{
    const bool complete = !StripBlanks(Text(dlg, kName, FM_WF_NAME_SIZE - 1)).empty() &&
                          !StripBlanks(Text(dlg, kAcl, FM_WF_ACLNAME_SIZE - 1)).empty() &&
                          SAListCount(Control(dlg, kRoute)) > 0;
    SASetOkButton(dlg, kOk, kCancel, complete);
}

void EnableRouteButtons(HWND dlg)
{
    const HWND route = Control(dlg, kRoute);
    const RouteButtons b = RouteButtonsFor(SAListCount(route), SAListNextSelection(route));
    Enable(dlg, kUp, b.up);
    Enable(dlg, kDown, b.down);
    Enable(dlg, kRemove, b.remove);
    if (SAListCount(route) <= 0)
        WinSetFocus(HWND_DESKTOP, Control(dlg, kAdd));
}

void SelectItem(HWND list, LONG item)
{
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(item)), MPFROMLONG(TRUE));
}

// A step of the route: 1, or 0 when nothing is selected.
int RouteAdd(HWND baskets, HWND route)
{
    const LONG chosen = SAListNextSelection(baskets);
    if (chosen < 0)
        return 0;
    const LONG at = SAListNextSelection(route);
    const LONG place = at < 0 ? LIT_END : at + 1;
    const LONG added =
        SAListInsertItem(route, place, SAListItemText(baskets, chosen).substr(0, kStepChars), Handle(baskets, chosen));
    if (added >= 0)
        SelectItem(route, added);
    return 1;
}

int RouteMove(HWND route, int by)
{
    const LONG at = SAListNextSelection(route);
    const LONG count = SAListCount(route);
    if (at < 0 || at + by < 0 || at + by >= count)
        return at < 0 ? 0 : 1;
    const std::string text = SAListItemText(route, at).substr(0, kStepChars);
    const ULONG handle = Handle(route, at);
    WinSendMsg(route, LM_DELETEITEM, MPFROMSHORT(static_cast<SHORT>(at)), MPVOID);
    const LONG moved = SAListInsertItem(route, at + by, text, handle);
    if (moved >= 0)
        SelectItem(route, moved);
    return 1;
}

int RouteRemove(HWND route)
{
    const LONG at = SAListNextSelection(route);
    if (at < 0)
        return 0;
    WinSendMsg(route, LM_DELETEITEM, MPFROMSHORT(static_cast<SHORT>(at)), MPVOID);
    const LONG left = SAListCount(route);
    if (left > 0)
        SelectItem(route, at < left ? at : left - 1);
    return 1;
}

bool Start(HWND dlg, FlowDlg *d, ULONG msg, const AsyncCall &call)
{
    return SAStartWorkCall(dlg, d, msg, call);
}

void CloseLater(HWND dlg)
{
    SACloseWorkDialogLater(dlg);
}

bool ReplyOk(HWND dlg, const RCSTRUCT *rc)
{
    return SAWorkReplyOk(dlg, rc, kRcNoSuchFlow, kMsgFlowGone, "SAWUWF");
}

// A definition read: its route block goes with it.
void FreeDefinition(RCSTRUCT *rc)
{
    if (!rc)
        return;
    if (auto *wf = reinterpret_cast<WFINFOSTRUCT *>(rc->ulParam1); wf && wf->pWbIds) {
        RCSTRUCT freed{};
        ZarUdiFree(g.session, wf->pWbIds, &freed);
    }
    SAFreeReply(rc);
}

void FreeReply(RCSTRUCT *rc)
{
    SAFreeReply(rc);
}

void ListedBaskets(HWND dlg, FlowDlg *d, RCSTRUCT *rc)
{
    const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(rc->ulParam1);
    const HWND list = Control(dlg, kBaskets);
    for (ULONG i = 0; w && i < rc->ulParam2; ++i) {
        Basket b{FieldText(w[i].itemidWF, FM_ITEMID_SIZE - 1),
                 StripBlanks(FieldText(w[i].szWorkFlowName, sizeof w[i].szWorkFlowName))};
        d->baskets.push_back(b);
        SAListInsertItem(list, LIT_SORTASCENDING, b.name, static_cast<ULONG>(d->baskets.size() - 1));
    }
    if (SAListCount(list) > 0)
        SelectItem(list, 0);
}

// An existing workflow's route, step by step; false (8531 shown) when a
// step names a work basket the library no longer lists.
bool ShowDefinition(HWND dlg, FlowDlg *d, const WFINFOSTRUCT &wf)
{
    SASetDlgItemText(dlg, kName, FieldText(wf.szWorkFlowName, sizeof wf.szWorkFlowName));
    WinSendDlgItemMsg(dlg, kHistory, BM_SETCHECK, MPFROMSHORT(wf.cmdHistoryLogDisposition == FM_WF_HISTORY_1), MPVOID);
    const std::string acl = FieldText(wf.chAccessListName, sizeof wf.chAccessListName);
    SAListInsertItem(Control(dlg, kAcl), LIT_END, acl, 0);
    SAListSelectString(Control(dlg, kAcl), acl);
    const HWND route = Control(dlg, kRoute);
    for (USHORT i = 0; i < wf.usNbrWbIds; ++i) {
        const std::string id = wf.pWbIds ? FieldText(wf.pWbIds + size_t{i} * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1) : "";
        size_t at = 0;
        while (at < d->baskets.size() && d->baskets[at].id != id)
            ++at;
        if (at == d->baskets.size()) {
            SAMessageBox(dlg, kStyleNormal, kMsgBasketGone, kMsgBasketGone, {});
            return false;
        }
        SAListInsertItem(route, LIT_END, d->baskets[at].name.substr(0, kStepChars), static_cast<ULONG>(at));
    }
    if (SAListCount(route) > 0)
        SelectItem(route, 0);
    return true;
}

void Apply(HWND dlg, FlowDlg *d)
{
    WFINFOSTRUCT wf{};
    wf.cbStruct = WFINFOSTRUCT_STRUCT;
    // The name goes as typed; the record shows it without the blanks around it.
    PutField(wf.szWorkFlowName, sizeof wf.szWorkFlowName, Text(dlg, kName, FM_WF_NAME_SIZE - 1));
    wf.cmdHistoryLogDisposition = SHORT1FROMMR(WinSendDlgItemMsg(dlg, kHistory, BM_QUERYCHECK, MPVOID, MPVOID))
                                      ? FM_WF_HISTORY_1
                                      : FM_WF_HISTORY_2;
    PutField(wf.chAccessListName, sizeof wf.chAccessListName, StripBlanks(Text(dlg, kAcl, FM_WF_ACLNAME_SIZE - 1)));
    const HWND route = Control(dlg, kRoute);
    const LONG steps = SAListCount(route);
    std::vector<char> ids(static_cast<size_t>(std::max<LONG>(steps, 0)) * FM_ITEMID_SIZE, '\0');
    for (LONG i = 0; i < steps; ++i) {
        const ULONG at = Handle(route, i);
        if (at < d->baskets.size())
            std::memcpy(ids.data() + size_t(i) * FM_ITEMID_SIZE, d->baskets[at].id.c_str(),
                        std::min(d->baskets[at].id.size(), size_t{FM_ITEMID_SIZE - 1}));
    }
    wf.usNbrWbIds = static_cast<USHORT>(steps);
    wf.pWbIds = ids.empty() ? nullptr : ids.data();
    char id[FM_ITEMID_SIZE] = {};
    PutField(id, sizeof id, d->rec ? d->rec->shortName : "");
    // The call copies the definition and its route before it returns.
    if (d->isNew)
        Start(dlg, d, kReplyCreated,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3CreateWorkFlow(g.session, &wf, a, rc); });
    else
        Start(dlg, d, kReplyModified,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ModifyWorkFlow(g.session, id, &wf, a, rc); });
}

void Reply(HWND dlg, FlowDlg *d, ULONG msg, RCSTRUCT *rc)
{
    d->busy = SACountRequests(dlg, d->busy, -1);
    switch (msg) {
    case kReplyBaskets: {
        if (!ReplyOk(dlg, rc)) {
            FreeReply(rc);
            CloseLater(dlg);
            return;
        }
        ListedBaskets(dlg, d, rc);
        FreeReply(rc);
        if (d->isNew) {
            Enable(dlg, kAdd, SAListCount(Control(dlg, kBaskets)) > 0);
        } else {
            char id[FM_ITEMID_SIZE] = {};
            PutField(id, sizeof id, d->rec ? d->rec->shortName : "");
            if (!Start(dlg, d, kReplyInfo, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *r) {
                    return Qx3GetWorkFlowInfo(g.session, id, kCountItems, a, r);
                }))
                CloseLater(dlg);
        }
        Validate(dlg);
        return;
    }
    case kReplyAcls:
        if (ReplyOk(dlg, rc))
            SAFillAccessLists(dlg, kAcl, *rc);
        else
            CloseLater(dlg);
        FreeReply(rc);
        Validate(dlg);
        return;
    case kReplyInfo: {
        if (!ReplyOk(dlg, rc)) {
            FreeDefinition(rc);
            CloseLater(dlg);
            return;
        }
        const auto *wf = reinterpret_cast<const WFINFOSTRUCT *>(rc->ulParam1);
        if (!wf) {
            SAMessageBox(dlg, kStyleNormal, kMsgNoReply, kMsgNoReply, {});
            FreeDefinition(rc);
            CloseLater(dlg);
            return;
        }
        const bool shown = ShowDefinition(dlg, d, *wf);
        FreeDefinition(rc);
        if (!shown) {
            CloseLater(dlg);
            return;
        }
        Validate(dlg);
        return;
    }
    case kReplyCreated:
    case kReplyModified:
        SAWorkSaved(dlg, d, msg == kReplyCreated, ReplyOk(dlg, rc) ? rc : nullptr, kTypeWorkflow, kKindWorkflows, kName,
                    StripBlanks(Text(dlg, kName, FM_WF_NAME_SIZE - 1)));
        FreeReply(rc);
        return;
    default: delete rc; return;
    }
}

// A reply of a dialog that has closed: a definition read brings its route block.
void FreeClosedReply(RCSTRUCT *rc)
{
    FreeDefinition(rc);
}

bool Init(HWND dlg, FlowDlg *d)
{
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_WF_NAME_SIZE - 1), MPVOID);
    SASetOkButton(dlg, kOk, kCancel, false);
    for (const ULONG id : {kAdd, kUp, kDown, kRemove})
        Enable(dlg, id, false);
    if (!Start(dlg, d, kReplyBaskets,
               [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListWorkBaskets(g.session, a, rc); }))
        return false;
    if (d->isNew) {
        SASetWindowText(dlg, SASettingsTitle(SALoadString(kStrNewFlow, kRecordNameChars)));
        WinSendDlgItemMsg(dlg, kHistory, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        return Start(dlg, d, kReplyAcls,
                     [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListAccessLists(g.session, nullptr, a, rc); });
    }
    SASetWindowText(dlg, SASettingsTitle(d->rec->name));
    Enable(dlg, kAcl, false);
    Enable(dlg, kAclLabel, false);
    return true;
}

void Command(HWND dlg, FlowDlg *d, ULONG id)
{
    const HWND route = Control(dlg, kRoute);
    switch (id) {
    case kOk: Apply(dlg, d); return;
    case kAdd:
        if (d->isNew)
            RouteAdd(Control(dlg, kBaskets), route);
        Validate(dlg);
        break;
    case kUp: RouteMove(route, -1); break;
    case kDown: RouteMove(route, +1); break;
    case kRemove:
        RouteRemove(route);
        Validate(dlg);
        break;
    default: WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID); return;
    }
    EnableRouteButtons(dlg);
}

MRESULT FlowDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    FlowDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: return SAInitWorkDialog<FlowDlg>(dlg, mp2, Init);
    case kReplyAcls:
    case kReplyInfo:
    case kReplyCreated:
    case kReplyModified:
    case kReplyBaskets: {
        RCSTRUCT *rc = nullptr;
        if (SATakeWorkReply(dlg, d, msg, mp1, mp2, &rc, FreeClosedReply))
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: {
        if (!SAWorkDialogOpen(d))
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1);
        if (id == kName || id == kAcl)
            Validate(dlg);
        else if (id == kRoute && d->isNew && SHORT2FROMMP(mp1) == LN_SELECT)
            EnableRouteButtons(dlg);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (!SAWorkTakesCommands(d))
            return MRFROMLONG(0);
        Command(dlg, d, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    default: break;
    }
    return SAWorkDialogDefault(dlg, d, msg, mp1, mp2);
}

LONG FillWorkFlowCnr(CnrWindowData *wd)
{
    return SAFillTemplateCnr(wd, kTypeNewWorkflow, kStrTemplate);
}

LONG OpenWorkflow(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgWorkflow, FlowDlgProc);
}

const bool kRegistered = SASetKindFill(kKindWorkflows, FillWorkFlowCnr) &&
                         SASetTypeSettings(kTypeWorkflow, OpenWorkflow) &&
                         SASetTypeSettings(kTypeNewWorkflow, OpenWorkflow);

} // namespace

} // namespace kqz::sa
