// Work flows: start, change, remove from and complete. The four dialogs
// fill the request block on the window thread; the four actions run on the
// worker. The module's work-flow list, the class priority table and the
// class work-flow cross-reference are built on first use and kept until the
// last process window goes.
#include "wpdata.h"

#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzoar.h"

#include "kqz/win.h"

#include <cstring>
#include <mutex>

namespace kqz::wp {

namespace {

// Start dialog.
constexpr USHORT kStartList = 2211, kStartCheckin = 2215, kStartOk = 2212, kStartCancel = 2213;
// Change dialog.
constexpr USHORT kChangeList = 2221, kChangeFirst = 2225, kChangeCheckin = 2226, kChangeOk = 2222, kChangeCancel = 2223;
// Remove and complete dialogs.
constexpr USHORT kRemoveCheckin = 2201, kRemoveIcon = 2205, kRemoveBasket = 2206, kRemoveOk = 2202,
                 kRemoveCancel = 2203;
constexpr USHORT kCompleteCheckin = 2191, kCompleteIcon = 2195, kCompleteBasket = 2196, kCompleteOk = 2192,
                 kCompleteCancel = 2193, kCompleteText = 2197;
constexpr USHORT kTitleForward = 2304, kTitleStart = 2308, kTitleChange = 2309, kTitleRemove = 2307,
                 kTitleComplete = 2310;
constexpr USHORT kStrForwardOne = 2379, kStrForwardMany = 2382;
constexpr USHORT kCtxStart = 2716, kCtxChange = 2753, kCtxRemove = 2751, kCtxComplete = 2752, kCtxCheckin = 2760,
                 kCtxFirstWB = 2427, kCtxNoFlow = 2736, kCtxNames = 2420;
constexpr USHORT kCompleteDialogId = 2190;
constexpr ULONG kMsgNoFlowChosen = 6606, kMsgFirstNoAccess = 6643, kMsgNoWFOne = 6645, kMsgNoWFMany = 4132,
                kMsgSuggest = 6514, kMsgForward = 6521, kMsgStartBusyOne = 2538, kMsgStartBusyMany = 4127,
                kMsgChangeBusyOne = 2539, kMsgChangeBusyMany = 4128, kMsgInBasket = 4112;
constexpr USHORT kHelpNoWFMany = 2445, kHelpStartBusy = 2438, kHelpChangeBusy = 2439, kHelpNoThread = 2416;
constexpr USHORT kCfgGroup = 3300, kCfgPriority = 3307, kCfgSuggestKind = 3308, kCfgSuggestFlow = 3309;
// SuggestManualWorkflow goes on to read a flow id under this kind; with any other kind the class
// has no suggestion.
constexpr ULONG kSuggestConfigured = 2;
// Stands in when the item has no class, or when the configured priority cannot be read or is out
// of range.
constexpr USHORT kDefaultPriority = 1;
// Answers of GetCurrentWorkFlow besides 0, 1 and 7.
constexpr USHORT kFlowUnknown = 6;
// The mask for dropping an item from the cache; wpfwd.cpp passes the same value as a plain 15.
constexpr ULONG kCacheAllParts = 15;

// One work flow as the dialogs and actions need it. The three flags are worked out once, from the
// flow's privilege string at load time, so they stay as they were until FreeFlowTables empties the
// list and it is read again.
struct Flow {
    std::string id, name, firstWB;
    bool mayStart = false, mayEnd = false, mayChange = false;
};

// Caches shared by the window thread and the worker. Each table has its own lock, and the list
// lock also covers flowsLoaded, so a module without flows counts as loaded and is not read again
// at every call. The locks are not recursive: code that runs under one must not ask for the same
// table again.
struct FlowTables {
    std::mutex flowLock;
    bool flowsLoaded = false;
    std::vector<Flow> flows;
    std::mutex priorityLock;
    ClassPriorities priorities;
    std::mutex xrefLock;
    std::vector<std::pair<USHORT, std::string>> xref;
};

// The tables are created at the first call, and the language makes that creation happen once even
// when two threads arrive together.
FlowTables &T()
{
    static FlowTables t;
    return t;
}

bool Checked(HWND dlg, USHORT id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

// Sets mark and enabled state together, so a box that is refused can be shown both cleared and
// greyed.
void SetBox(HWND dlg, USHORT id, bool checked, bool enabled)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(checked ? 1 : 0), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, id), enabled ? TRUE : FALSE);
}

// Frees the basket ids before the structure that points to them; the other way round the pointer
// would be read from freed memory. Clearing ulParam1 turns a second call with the same answer into
// a no-op.
void FreeFlowInfo(SIMSESSION *s, RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return;
    const auto *info = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
    RCSTRUCT f{};
    if (info->pWbIds)
        ZarUdiFree(s, info->pWbIds, &f);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc.ulParam1 = 0;
}

// Fills the module list from the library; false (logged, list left empty) on a failing read.
bool GetWorkFlows(SIMSESSION *s)
{
    // Runs with flowLock held by Flows, so it must not call Flows or FindFlow, which would lock
    // again.
    FlowTables &t = T();
    RCSTRUCT rc{};
    if (Qx3ListWorkFlows(s, nullptr, &rc) != 0) {
        Log(kMsgLib, rc.ulRC, 0, "Qx3ListWorkFlows");
        return false;
    }
    // The flows are collected in a local list and moved to the module list at the very end. One
    // failing flow therefore discards the whole read, and the next Flows call starts afresh
    // instead of working with half a list.
    std::vector<Flow> flows;
    bool ok = true;
    // ulParam1 holds the array and ulParam2 its length; a null array is taken as no flows at all.
    const auto *e = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    for (uintptr_t k = 0; e && k < rc.ulParam2 && ok; ++k) {
        // The buffer is zeroed and at most UID_LENGTH - 1 characters are copied, so the id is
        // terminated even when the library's field is full.
        char id[UID_LENGTH] = {};
        std::memcpy(id, e[k].itemidWF, strnlen(e[k].itemidWF, UID_LENGTH - 1));
        RCSTRUCT ir{};
        if (Qx3GetWorkFlowInfo(s, id, FALSE, nullptr, &ir) != 0 || !ir.ulParam1) {
            Log(kMsgLib, ir.ulRC, 0, "Qx3GetWorkFlowInfo");
            FreeFlowInfo(s, ir);
            ok = false;
            break;
        }
        const auto *info = reinterpret_cast<const WFINFOSTRUCT *>(ir.ulParam1);
        Flow f;
        f.id = id;
        f.name = std::string(e[k].szWorkFlowName, strnlen(e[k].szWorkFlowName, FM_WF_NAME_SIZE - 1));
        // pWbIds starts with the first basket's id, which is copied here because FreeFlowInfo
        // releases the array below. A flow without baskets keeps an empty firstWB, and GetFirstWB
        // then starts from no target.
        if (info->usNbrWbIds && info->pWbIds)
            f.firstWB = Id(info->pWbIds);
        f.mayStart = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivStartFlow);
        f.mayEnd = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivEndFlow);
        f.mayChange = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivChangeFlow);
        FreeFlowInfo(s, ir);
        flows.push_back(std::move(f));
    }
    // The list is released on the failing path too, which is why the loop breaks out instead of
    // returning.
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    if (!ok)
        return false;
    t.flows = std::move(flows);
    t.flowsLoaded = true;
    return true;
}

// A copy of the module list, loaded when it is not yet; false when it cannot be.
bool Flows(SIMSESSION *s, std::vector<Flow> *out)
{
    // The lock is held over the load and the copy, so two threads cannot both load, and the caller
    // gets a list that FreeFlowTables can no longer empty under it.
    FlowTables &t = T();
    std::lock_guard lk(t.flowLock);
    if (!t.flowsLoaded && !GetWorkFlows(s))
        return false;
    *out = t.flows;
    return true;
}

// False means either that the list could not be loaded or that the id is not in it. A caller that
// must tell the two apart calls Flows first, as GetFirstWB does.
bool FindFlow(SIMSESSION *s, const std::string &id, Flow *out)
{
    std::vector<Flow> flows;
    if (!Flows(s, &flows))
        return false;
    for (const Flow &f : flows)
        if (f.id == id) {
            *out = f;
            return true;
        }
    return false;
}

// Gives text for a message in every case: an unknown flow is logged and shown under the general
// no-name string, so the message can still be put up.
std::string FlowName(SIMSESSION *s, const std::string &id)
{
    Flow f;
    if (FindFlow(s, id, &f))
        return f.name;
    DALogError(kSource, 0, kMsgNoWFOne, 0, kCtxNames, id.c_str(), nullptr);
    return String(kStrNoName);
}

// ---- dialogs ----

// The names of the flows the user may start, sorted, each with its place in the module list.
bool LoadWorkFlows(HWND list, SIMSESSION *s)
{
    // The item handle is the index in the module list, not the row. With Zeta at 0 and Alpha at 1,
    // the sorted box shows Alpha first with handle 1, and SelectedFlow gets back to the right flow
    // through that handle.
    std::vector<Flow> flows;
    if (!Flows(s, &flows))
        return false;
    for (size_t k = 0; k < flows.size(); ++k) {
        if (!flows[k].mayStart)
            continue;
        // The name is cut to 32 characters for display only; the flow is found again by its
        // handle, so two names that look alike after the cut stay distinct.
        const SHORT at =
            InsertListBoxItem(list, flows[k].name.substr(0, 32).c_str(), static_cast<ULONG>(k), LIT_SORTASCENDING);
        if (at == LIT_ERROR || at == LIT_MEMERROR)
            return false;
    }
    return true;
}

// The flow selected in the list, or false.
bool SelectedFlow(HWND dlg, USHORT list, SIMSESSION *s, Flow *out)
{
    // With nothing selected the query answers LIT_NONE, which is negative.
    const HWND l = WinWindowFromID(dlg, list);
    const SHORT at = SHORT1FROMMR(WinSendMsg(l, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    if (at < 0)
        return false;
    // The handle indexes a new copy of the module list, so it holds as long as the list has not
    // been reloaded in another order since LoadWorkFlows filled the box. The bounds check covers a
    // list that became shorter.
    const auto k = static_cast<size_t>(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMHANDLE, MPFROMSHORT(at), MPVOID)));
    std::vector<Flow> flows;
    if (!Flows(s, &flows) || k >= flows.size())
        return false;
    *out = flows[k];
    return true;
}

// OK can be pressed only while a flow is selected. Set-up calls this once, and each notification
// from the list calls it again.
void SetFlowProcessButton(HWND dlg, USHORT list, USHORT ok)
{
    const SHORT at = SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    WinEnableWindow(WinWindowFromID(dlg, ok), at >= 0 ? TRUE : FALSE);
}

// The work flow the item's class was first met in; false when its snapshot could not be read.
bool GetClassWFXref(WIPREQUEST *b, USHORT cls, std::string *wf)
{
    // The entry for a class comes from the first single item of that class for which a start
    // dialog was opened; later items of the class get the same flow without a read. The lock is
    // held during the read, so a class is entered once.
    FlowTables &t = T();
    std::lock_guard lk(t.xrefLock);
    for (const auto &[c, id] : t.xref)
        if (c == cls) {
            *wf = id;
            return true;
        }
    std::string wb;
    bool access = false;
    const USHORT r = GetCurrentWorkBasket(b, nullptr, 0, &wb, &access, wf);
    if (r != 0)
        wf->clear();
    // An empty answer is remembered as well. After a failed read this call returns false, but the
    // next one for the class finds the empty entry and returns true, and SuggestWorkFlow then
    // turns to the configured flow.
    t.xref.emplace_back(cls, *wf);
    return r == 0;
}

// The work flow configured for the class, or empty.
std::string SuggestManualWorkflow(SIMSESSION *s, USHORT cls)
{
    // Two settings are read per class: the kind, which says whether a flow is configured, and then
    // the flow's id. A setting that cannot be read counts as no suggestion, not as an error.
    ULONG kind = 0;
    RCSTRUCT rc{};
    if (AuCnfGetVal(s, kCfgGroup, kCfgSuggestKind, &cls, nullptr, &kind, sizeof kind, &rc) != 0 ||
        kind != kSuggestConfigured)
        return {};
    char id[UID_LENGTH] = {};
    rc = RCSTRUCT{};
    if (AuCnfGetVal(s, kCfgGroup, kCfgSuggestFlow, &cls, nullptr, id, UID_LENGTH, &rc) != 0)
        return {};
    return Id(id);
}

// Looks for a flow in two steps: the one remembered for the class, then the configured one. False
// is kept for failing reads; having nothing to suggest is a normal outcome and returns true.
bool SuggestWorkFlow(HWND list, WIPREQUEST *b)
{
    const USHORT cls = b->pusClasses ? b->pusClasses[0] : 0;
    std::string wf;
    if (!GetClassWFXref(b, cls, &wf))
        return false;
    bool configured = false;
    if (wf.empty()) {
        wf = SuggestManualWorkflow(b->hSession, cls);
        configured = !wf.empty();
    }
    if (wf.empty())
        return true;
    std::vector<Flow> flows;
    if (!Flows(b->hSession, &flows))
        return false;
    const SHORT n = SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    // The box is sorted, so the row cannot be worked out from the list index. Each row's handle is
    // followed to its flow and the ids are compared.
    for (SHORT at = 0; at < n; ++at) {
        const auto k = static_cast<size_t>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(at), MPVOID)));
        if (k < flows.size() && flows[k].id == wf) {
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(configured ? TRUE : FALSE));
            return true;
        }
    }
    // A flow missing from the box may simply be one the user must not start, which is not worth a
    // log entry. If all flows may be started, the box holds the whole list, so the suggested flow
    // is unknown to the module and the class is logged.
    bool allListed = true;
    for (const Flow &f : flows)
        allListed = allListed && f.mayStart;
    if (allListed)
        Log(kMsgExit, 0, 0, std::to_string(cls).c_str());
    return true;
}

// 0 when the single item's work flow is known, 6 when not, 7 when the item is gone, 1 on failure.
USHORT GetCurrentWorkFlow(WIPREQUEST *b)
{
    // Called when the change dialog's OK is pressed, so it reads the item's state at that moment
    // and not the one from when the dialog was opened.
    std::string wb, wf;
    bool access = false;
    const USHORT r = GetCurrentWorkBasket(b, nullptr, 0, &wb, &access, &wf);
    if (r == WIP_RC_GONE) {
        const USHORT g = ProcessInvalidUid(b, 0, kTitleChange);
        return g == WIP_RC_FAILED ? WIP_RC_FAILED : WIP_RC_GONE;
    }
    if (r != 0)
        return WIP_RC_FAILED;
    Flow f;
    // An item on no flow and an item on a flow that the module list does not hold get the same
    // answer.
    if (wf.empty() || !FindFlow(b->hSession, wf, &f)) {
        Log(kMsgExit, 0, 0, Id(b->sel.pUids[0]).c_str());
        return kFlowUnknown;
    }
    return 0;
}

// Whether the remove-from-work-basket box may be offered.
bool MayTakeOutOfBasket(WIPREQUEST *b)
{
    // For several items the box is offered without a look at the rights.
    if (b->sel.usCount > 1)
        return true;
    if (!Grants(b, 0, kPrivRemoveWB))
        return false;
    // Both rights are needed for a single item: the one on the item and, if it lies in a work
    // basket, the one on that basket.
    const std::string wb = Id(b->uidItemWB);
    return wb.empty() || BasketGrants(b->hSession, wb.c_str(), kPrivRemoveWB);
}

// Fills the start dialog. The answer 1 makes DialogProc dismiss the dialog with that result, which
// happens when the flows cannot be listed.
ULONG StartInit(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    SetCheckinBox(dlg, kStartCheckin, b);
    const HWND list = WinWindowFromID(dlg, kStartList);
    if (!LoadWorkFlows(list, b->hSession))
        return 1;
    // A suggestion makes sense for one item, since several may differ in class. Its failure is
    // logged and the dialog still opens, because the user can choose without it.
    if (b->sel.usCount == 1 && !SuggestWorkFlow(list, b))
        Log(kMsgSuggest, 0);
    SetFlowProcessButton(dlg, kStartList, kStartOk);
    WinSetFocus(HWND_DESKTOP, list);
    return 0;
}

// 0 keeps the dialog open; else the result it ends with.
ULONG StartChosen(HWND dlg, WIPREQUEST *b)
{
    // Options are rebuilt from the boxes at each press of OK, so a press that ended in a message
    // leaves nothing behind for the next.
    b->fsOptions = 0;
    b->usPriority = WIP_PRIORITY_NONE;
    Flow f;
    if (!SelectedFlow(dlg, kStartList, b->hSession, &f)) {
        Box(dlg, kTitleStart, kMsgNoFlowChosen, MB_OK | MB_INFORMATION, 0);
        return 0;
    }
    SetId(b->uidChosenWF, f.id);
    if (Checked(dlg, kStartCheckin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    return kStartOk;
}

// Like StartInit, but without a suggestion, and with the send-to-first box set beforehand: unless
// the user clears it, the item goes to the new flow's first basket.
ULONG ChangeInit(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    SetCheckinBox(dlg, kChangeCheckin, b);
    SetBox(dlg, kChangeFirst, true, true);
    const HWND list = WinWindowFromID(dlg, kChangeList);
    if (!LoadWorkFlows(list, b->hSession))
        return 1;
    SetFlowProcessButton(dlg, kChangeList, kChangeOk);
    WinSetFocus(HWND_DESKTOP, list);
    return 0;
}

// Answers 0 to keep the dialog open, otherwise the result to dismiss it with. The chosen flow is
// written to the block before the item is looked at, so the block may hold it although the dialog
// stays open.
ULONG ChangeChosen(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    if (Checked(dlg, kChangeCheckin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    if (Checked(dlg, kChangeFirst))
        b->fsOptions |= WIP_OPT_TOFIRST;
    Flow f;
    if (!SelectedFlow(dlg, kChangeList, b->hSession, &f)) {
        Box(dlg, kTitleChange, kMsgNoFlowChosen, MB_OK | MB_INFORMATION, 0);
        return 0;
    }
    SetId(b->uidChosenWF, f.id);
    // With several items the present flow is not looked up here; the worker checks each item in
    // VerifyCurrWBWF.
    if (b->sel.usCount != 1)
        return kChangeOk;
    switch (GetCurrentWorkFlow(b)) {
    case 0: return kChangeOk;
    case kFlowUnknown: Box(dlg, kTitleChange, kMsgNoFlowChosen, MB_OK | MB_INFORMATION, 0); return 0;
    // An item that is gone leaves nothing to change, so the dialog ends as if cancelled.
    case WIP_RC_GONE: return kChangeCancel;
    default: return 1;
    }
}

// Shared by the remove and complete dialogs, which differ only in control ids. The basket box is
// set exactly when it is allowed, so by default the item also leaves its work basket.
ULONG EndInit(HWND dlg, WIPREQUEST *b, USHORT checkin, USHORT icon, USHORT basket, USHORT ok)
{
    b->fsOptions = 0;
    SetCheckinBox(dlg, checkin, b);
    const bool take = MayTakeOutOfBasket(b);
    SetBox(dlg, basket, take, take);
    InsertDlgIcon(dlg, icon, SPTR_ICONWARNING);
    // The focus goes to the first control that can take it. If check-in and basket are both
    // greyed, that is the OK button.
    for (USHORT id : {checkin, basket, ok})
        if (WinIsWindowEnabled(WinWindowFromID(dlg, id))) {
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
            break;
        }
    return 0;
}

ULONG RemoveInit(HWND dlg, WIPREQUEST *b)
{
    return EndInit(dlg, b, kRemoveCheckin, kRemoveIcon, kRemoveBasket, kRemoveOk);
}

// The same dialog serves the complete command and a forward whose flow has no further basket. It
// tells them apart by usCommand, so ProcessAllWBVisited must not change the command until the
// dialog has ended.
ULONG CompleteInit(HWND dlg, WIPREQUEST *b)
{
    if (b->usCommand == WIP_CMD_FORWARD) {
        WinSetWindowText(dlg, String(kTitleForward).c_str());
        WinSetDlgItemText(dlg, kCompleteText, String(b->sel.usCount > 1 ? kStrForwardMany : kStrForwardOne).c_str());
    }
    return EndInit(dlg, b, kCompleteCheckin, kCompleteIcon, kCompleteBasket, kCompleteOk);
}

// Cannot refuse: it turns the boxes into option bits and returns the OK id, with which EndWith
// closes the dialog.
ULONG EndOk(HWND dlg, WIPREQUEST *b, USHORT checkin, USHORT basket, USHORT ok)
{
    b->fsOptions = 0;
    if (Checked(dlg, checkin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    if (Checked(dlg, basket))
        b->fsOptions |= WIP_OPT_REMOVEWB;
    return ok;
}

// Ties the answer of the chosen functions to the dialog: 0 leaves it open for another try, and any
// other value becomes the result that WinDlgBox returns.
void EndWith(HWND dlg, ULONG r)
{
    if (r != 0)
        WinDismissDlg(dlg, r);
}

void StartOk(HWND dlg, WIPREQUEST *b)
{
    EndWith(dlg, StartChosen(dlg, b));
}

void ChangeOk(HWND dlg, WIPREQUEST *b)
{
    EndWith(dlg, ChangeChosen(dlg, b));
}

void RemoveOk(HWND dlg, WIPREQUEST *b)
{
    EndWith(dlg, EndOk(dlg, b, kRemoveCheckin, kRemoveBasket, kRemoveOk));
}

void CompleteOk(HWND dlg, WIPREQUEST *b)
{
    EndWith(dlg, EndOk(dlg, b, kCompleteCheckin, kCompleteBasket, kCompleteOk));
}

void StartChange(HWND dlg, WIPREQUEST *, USHORT id, USHORT)
{
    if (id == kStartList)
        SetFlowProcessButton(dlg, kStartList, kStartOk);
}

void ChangeChange(HWND dlg, WIPREQUEST *, USHORT id, USHORT)
{
    if (id == kChangeList)
        SetFlowProcessButton(dlg, kChangeList, kChangeOk);
}

// Each table holds the OK and cancel ids, the first and last control for tabbing, and the handlers
// that DialogProc in wpfwd.cpp calls. A null last entry means that changes in the controls need no
// reaction.
constexpr DialogKind kStartDialog{kStartOk, kStartCancel, kStartList, kStartCheckin, StartInit, StartOk, StartChange};
constexpr DialogKind kChangeDialog{kChangeOk,  kChangeCancel, kChangeList, kChangeCheckin,
                                   ChangeInit, ChangeOk,      ChangeChange};
constexpr DialogKind kRemoveDialog{kRemoveOk,  kRemoveCancel, kRemoveCheckin, kRemoveBasket,
                                   RemoveInit, RemoveOk,      nullptr};
constexpr DialogKind kCompleteDialog{kCompleteOk,  kCompleteCancel, kCompleteCheckin, kCompleteBasket,
                                     CompleteInit, CompleteOk,      nullptr};

// ---- the actions ----

// The first work basket of the chosen flow, passed through the class exit.
USHORT GetFirstWB(Run &r, USHORT reason)
{
    // The list is loaded first so that a failed load ends here, while a flow missing from a loaded
    // list is logged with the item's id.
    WIPREQUEST *b = r.b;
    Flow f;
    std::vector<Flow> flows;
    if (!Flows(r.Plain(), &flows))
        return WIP_RC_FAILED;
    if (!FindFlow(r.Plain(), Id(b->uidChosenWF), &f)) {
        DALogError(kSource, 0, kMsgExit, 0, kCtxFirstWB, Id(b->sel.pUids[0]).c_str(), nullptr);
        return WIP_RC_FAILED;
    }
    std::string wb = f.firstWB;
    // The exit gets the basket by pointer and may replace it, so the target must be stored after
    // the call. StartOrChange goes no further when the exit answers anything but 0.
    const USHORT c = NextWBUserExit(b, &wb, reason, 0);
    SetId(b->uidTarget, wb);
    return c;
}

// Whether the target accepts the user's items; told when it does not.
bool WfFirstWbAccess(Run &r)
{
    // No target means there is no basket whose rights could refuse the items.
    WIPREQUEST *b = r.b;
    if (IsNull(b->uidTarget))
        return true;
    if (BasketGrants(r.Plain(), b->uidTarget, kPrivRoute))
        return true;
    Box(b->hwndOwner, r.title, kMsgFirstNoAccess, MB_OK | MB_INFORMATION, 0, BasketName(Id(b->uidTarget)));
    return false;
}

// Tells the user that the item's flow is closed to him. A single item ends the run after the
// message; with several the user decides, Yes skipping this item and No stopping, and any other
// answer of the box counts as a failure.
USHORT ProcessNoWFAccess(Run &r, USHORT i, const std::string &wf)
{
    std::string name, type;
    if (!GetObjectName(r.b, i, false, &name, &type))
        return WIP_RC_FAILED;
    const std::string flow = FlowName(r.Plain(), wf);
    if (!r.Many()) {
        Box(r.b->hwndOwner, r.title, kMsgNoWFOne, MB_OK | MB_INFORMATION, 0, type, name, flow);
        return WIP_RC_STOP;
    }
    const USHORT a = Box(r.b->hwndOwner, r.title, kMsgNoWFMany, MB_YESNO | MB_ERROR, kHelpNoWFMany, type, name, flow);
    return a == MBID_YES ? WIP_RC_SKIP : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
}

// The common check and the item's work flow: 0 when both may be used.
USHORT VerifyCurrWBWF(Run &r, USHORT i, std::string *wb)
{
    // A nonzero answer of the basket check goes straight to the caller. The second read is there
    // for the flow id; the basket it brings along is not used.
    WIPREQUEST *b = r.b;
    if (const USHORT v = VerifyCurrWorkBasket(r, i, wb))
        return v;
    std::string again, wf;
    bool access = false;
    if (const USHORT g = GetCurrentWorkBasket(b, &r, i, &again, &access, &wf))
        return g == WIP_RC_GONE ? ProcessInvalidUid(b, i, r.title) : g;
    // An item on no flow has no flow rights to check and passes.
    if (wf.empty())
        return 0;
    // The flow must be in the library's list, and the run's title then decides which right is
    // needed: mayEnd for remove and complete, mayStart or mayChange for change. A flow with
    // mayChange alone can thus be changed but not completed.
    bool usable = Listed(r.Plain(), Qx3ListWorkFlows, wf);
    const bool ends = r.title == kTitleRemove || r.title == kTitleComplete;
    if (usable && (ends || r.title == kTitleChange)) {
        Flow f;
        usable = FindFlow(r.Plain(), wf, &f) && (ends ? f.mayEnd : f.mayStart || f.mayChange);
    }
    if (usable)
        return 0;
    // BackOut comes before the message, so the step is not left hanging while the user thinks; if
    // it fails, no question is asked.
    if (!BackOut(r, kCtxNoFlow, i))
        return WIP_RC_FAILED;
    return ProcessNoWFAccess(r, i, wf);
}

// The answers of the check-in step that runs before the library call.
USHORT CheckinFirst(Run &r, USHORT i)
{
    // Yes and No both mean that the user has answered and the action may go on, so they become 0.
    // Failure, stop, skip and missing access are passed on, and an answer not listed here ends as
    // a failure.
    const USHORT c = ProcessCheckinFlag(r, i);
    switch (c) {
    case 0:
    case WIP_RC_YES:
    case WIP_RC_NO: return 0;
    case WIP_RC_FAILED:
    case WIP_RC_STOP:
    case WIP_RC_SKIP:
    case WIP_RC_ACCESS: return c;
    default: return WIP_RC_FAILED;
    }
}

// What separates start from change in StartOrChange: the reason given to the exits, the log
// context, the messages and help for an item in use, and the flag that selects the change rules.
struct FlowStep {
    USHORT reason, context;
    ULONG busyOne, busyMany;
    USHORT busyHelp;
    bool change;
};

// Takes the item into the chosen work flow: a removal first when it is on a
// route. The change-list status goes to *status.
USHORT StartItem(Run &r, USHORT i, const FlowStep &k, const std::string &wb, ULONG *override, USHORT *status)
{
    WIPREQUEST *b = r.b;
    char item[UID_LENGTH] = {}, wf[UID_LENGTH] = {};
    // Copying UID_LENGTH - 1 bytes into zeroed buffers keeps both ids terminated for the library
    // calls.
    std::memcpy(item, r.Item(i), UID_LENGTH - 1);
    std::memcpy(wf, b->uidChosenWF, UID_LENGTH - 1);
    const USHORT priority = SetDefaultPrty(b, i);
    // Change: without send-to-first the item stays in its own work basket.
    const bool toTarget = !k.change || (b->fsOptions & WIP_OPT_TOFIRST);
    // An item that stays where it is gets override 1 for the start below, so that its own basket,
    // if full, need not be approved by the overload exit.
    std::string into = toTarget ? Id(b->uidTarget) : wb;
    if (k.change && !toTarget)
        *override = 1;
    // A change with follow-up steps opens its transaction before the first library call, so those
    // steps belong to it. A restart calls StartTrans again below; the code relies on a second call
    // being accepted.
    if (k.change && (b->fsOptions & (WIP_OPT_CHECKIN | WIP_OPT_ACTIVATE | WIP_OPT_REMOVEWB)) &&
        !StartTrans(r, k.context))
        return WIP_RC_FAILED;
    // Decides whether the old route must be removed first. A start does so when the item is on a
    // route, a change unless the item's flow is already done.
    const bool restart = k.change ? !(b->pusStatus[i] & WIP_ST_FLOWDONE) : (b->pusStatus[i] & WIP_ST_ONROUTE) != 0;
    USHORT give;
    if (restart) {
        give = WIP_PRIORITY_NONE;
        *status = kChangeFlowRestarted;
        if (!StartTrans(r, k.context))
            return WIP_RC_FAILED;
        // Removal must come before the new start, and both lie in the transaction opened above, so
        // that a start that fails need not leave the item without a flow.
        RCSTRUCT rc{};
        const LONG code =
            Call("Qx3RemoveFromWorkFlow", item, [&] { return Qx3RemoveFromWorkFlow(b->hSession, item, nullptr, &rc); });
        if (const USHORT c = CheckOimRc(r, i, code, rc, k.context, kRcNoWorkslip))
            return c;
    } else {
        // Only an item that is in no basket gets a priority here. If its class is configured with
        // 5 it starts with 5, but when it already lies in a basket it is passed WIP_PRIORITY_NONE
        // instead.
        give = wb.empty() ? priority : static_cast<USHORT>(WIP_PRIORITY_NONE);
        *status = kChangeFlowStarted;
    }
    char target[UID_LENGTH] = {};
    std::memcpy(target, into.data(), std::min(into.size(), size_t(UID_LENGTH - 1)));
    RCSTRUCT rc{};
    // An override is good for one attempt. With *override at 1, overload becomes 1 and *override
    // goes back to 0, so another round needs a new approval from OverloadUserExit.
    const ULONG overload = *override;
    *override = 0;
    LONG code = Call("Qx3StartWorkFlow", item, [&] {
        return Qx3StartWorkFlow(b->hSession, item, wf, into.empty() ? nullptr : target, overload, give, nullptr, &rc);
    });
    // A full basket undoes the step before the overload exit is asked. When the exit chooses to go
    // on, WIP_RC_CHOSEN sends StartOrChange round its loop again with the new override.
    if (code == kRcFull) {
        if (!BackOut(r, k.context, i))
            return WIP_RC_FAILED;
        const USHORT o = OverloadUserExit(r, k.reason, i, override);
        if (o == WIP_RC_CHOSEN)
            return WIP_RC_CHOSEN;
        // The user's stop is no failure; anything else is the full basket's.
        if (o == WIP_RC_STOP)
            return o;
        return CheckOimRc(r, i, code, rc, k.context, 0);
    }
    // The library's busy answer to the start of an item it just let go of, or
    // a work slip left by another start: the same conflict question.
    if ((restart && code == kRcNoWorkslip) || (!restart && code == kRcHasWorkslip))
        return ProcessUserConflict(r, i, k.busyOne, k.busyMany, r.Many() ? k.busyHelp : 0);
    return CheckOimRc(r, i, code, rc, k.context, restart ? kRcHasWorkslip : 0);
}

// Records the started item for the owner (or the window to refresh).
bool RecordStart(Run &r, USHORT i, USHORT status, const std::string &wb, bool sendsToTarget, HWND *refresh)
{
    // Two ways to make the windows follow. Normally a change is recorded for the owner, plus
    // kChangeGone when the item leaves the basket shown: with basket A in the window and target B,
    // a started item gets both entries.
    WIPREQUEST *b = r.b;
    const std::string target = Id(b->uidTarget);
    const bool leavesWindow = !IsNull(b->uidWindowWB) && Id(b->uidWindowWB) != target;
    const ULONG kind = LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYTYPE, MPVOID, MPVOID));
    if (kind != LOW_OBJ_DOCUMENT || wb.empty() || wb == target) {
        if (!Change(r, status, i))
            return false;
        if (sendsToTarget && leavesWindow && !Change(r, kChangeGone, i))
            return false;
        return true;
    }
    *refresh = HWNDFROMMP(WinSendMsg(b->hwndOwner, WM_DM_QUERYOWNER, MPVOID, MPVOID));
    RCSTRUCT rc{};
    AuInvalidateItem(nullptr, r.Item(i), kCacheAllParts, &rc);
    return true;
}

// Common course of start and change. The target is worked out once for all items, then each item
// is checked, started and committed on its own, so items already done stay done when a later one
// fails.
USHORT StartOrChange(Run &r, const FlowStep &k)
{
    WIPREQUEST *b = r.b;
    if (GetFirstWB(r, k.reason) != 0)
        return WIP_RC_FAILED;
    if (!EnsureBaskets(r.Plain(), &r.errLog))
        return WIP_RC_FAILED;
    bool started = false, refused = false;
    HWND refresh = 0;
    const USHORT c = ForEachItem(r, kPrivRoute, k.busyOne, k.busyMany, [&](USHORT i) -> USHORT {
        std::string wb, wf;
        bool access = false;
        const USHORT g = GetCurrentWorkBasket(b, &r, i, &wb, &access, &wf);
        if (g == WIP_RC_GONE)
            return ProcessInvalidUid(b, i, r.title);
        if (g != 0)
            return WIP_RC_FAILED;
        // The bit is set from the snapshot just read, as later checks work on the status word.
        if (!wb.empty())
            b->pusStatus[i] |= WIP_ST_INWORKBSKT;
        // The right to route is asked only if the item really moves: one that already lies in the
        // target basket passes. A refusal has been told to the user by then, which is what the
        // flag records.
        if (wb.empty() || wb != Id(b->uidTarget)) {
            if (!WfFirstWbAccess(r)) {
                refused = true;
                return WIP_RC_STOP;
            }
        }
        // A start needs the start right, while for a change either the start or the change right
        // will do. An item in a basket also needs the right to be taken out of it.
        const bool mayFlow = Grants(b, i, kPrivStartFlow) || (k.change && Grants(b, i, kPrivChangeFlow));
        if (!mayFlow || (!wb.empty() && !Grants(b, i, kPrivRemoveWB)))
            return WIP_RC_ACCESS;
        ULONG override = 0;
        // Goes round again only when the overload exit lets a full basket be used. All checks are
        // then repeated, because the item may have changed in the meantime, while the override is
        // kept outside the loop.
        for (;;) {
            std::string itemWB;
            if (const USHORT v = k.change ? VerifyCurrWBWF(r, i, &itemWB) : VerifyCurrWorkBasket(r, i, &itemWB))
                return v;
            // The answer is kept per item, so a second round does not ask the same question again.
            if (!k.change && !r.confirmed[i]) {
                const USHORT q = ProcessInWBMsg(r, i, itemWB, kMsgInBasket);
                if (q == WIP_RC_YES)
                    r.confirmed[i] = true;
                else if (q != 0)
                    return q;
            }
            if (const USHORT u = UpdateItemStatus(r, i))
                return u;
            // Put back after UpdateItemStatus, so that the bit does not depend on what that call
            // left in the status.
            if (!wb.empty())
                b->pusStatus[i] |= WIP_ST_INWORKBSKT;
            // Start and change are not carried out while the block holds a saved session; the item
            // fails before anything is altered.
            if (b->hSavedSession) {
                Log(kMsgLib, 0, k.context);
                return WIP_RC_FAILED;
            }
            // With fAdmin the check-in runs before the library call; otherwise it runs after the
            // start, inside the same transaction. Moving either would change what a refused
            // check-in leaves behind.
            if (b->fAdmin) {
                if (const USHORT a = CheckinFirst(r, i))
                    return a;
            } else if (!k.change && (b->fsOptions & WIP_OPT_CHECKIN) && !StartTrans(r, k.context)) {
                return WIP_RC_FAILED;
            }
            USHORT status = 0;
            const USHORT s = StartItem(r, i, k, wb, &override, &status);
            if (s == WIP_RC_CHOSEN)
                continue;
            if (s != 0)
                return s;
            b->pusStatus[i] |= WIP_ST_ONROUTE;
            const bool sends = !k.change || (b->fsOptions & WIP_OPT_TOFIRST);
            if (!RecordStart(r, i, status, wb, sends, &refresh))
                return WIP_RC_FAILED;
            // The flags of a change are worked off after the new flow is in place, using the
            // basket the item was in before.
            if (k.change) {
                const USHORT f = ProcessFlags(r, i, wb, true);
                if (f != 0)
                    return f;
            }
            if (!b->fAdmin) {
                const USHORT a = ProcessCheckinFlag(r, i);
                if (a == WIP_RC_STOP || a == WIP_RC_SKIP || a == WIP_RC_BUSY || a == WIP_RC_ACCESS)
                    return a;
                // Unlike the answers above, an unexpected one backs the started flow out, so the
                // item does not stay in it with its check-in undone.
                if (a != 0) {
                    BackOut(r, kCtxCheckin, i);
                    return WIP_RC_FAILED;
                }
            }
            if (!EndTrans(r, k.context, FM_END_COMMIT))
                return WIP_RC_FAILED;
            started = true;
            return 0;
        }
    });
    // One refresh after the loop is enough for all items, and it also happens when a later item
    // stopped the run.
    if (refresh)
        WinSendMsg(refresh, WM_DM_REFRESH, MPVOID, MPVOID);
    if (started && (!k.change || (b->fsOptions & WIP_OPT_TOFIRST)))
        WipUpdateTargetWB(b);
    // When the run stopped because the target refused the items, the user has already been told,
    // so it ends as done.
    return refused && c == WIP_RC_STOP ? WIP_RC_DONE : c;
}

// Remove from and complete: the same steps around their library call.
USHORT EndFlow(Run &r, bool complete)
{
    WIPREQUEST *b = r.b;
    const USHORT context = complete ? kCtxComplete : kCtxRemove;
    const char *call = complete ? "Qx3CompleteWorkFlow" : "Qx3RemoveFromWorkFlow";
    // The work basket an item is taken out of is found in the cached list.
    if (!EnsureBaskets(r.Plain(), &r.errLog))
        return WIP_RC_FAILED;
    return ForEachItem(r, kPrivEndFlow, 2537, 4125, [&](USHORT i) -> USHORT {
        std::string wb;
        // Checks the basket and the user's right to end the item's flow before anything is
        // touched.
        if (const USHORT v = VerifyCurrWBWF(r, i, &wb))
            return v;
        if (b->hSavedSession) {
            Log(kMsgLib, 0, context);
            return WIP_RC_FAILED;
        }
        if (b->fAdmin)
            if (const USHORT a = CheckinFirst(r, i))
                return a;
        // A transaction is opened only if something follows the library call: check-in, activation
        // or leaving the basket.
        if ((b->fsOptions & (WIP_OPT_CHECKIN | WIP_OPT_ACTIVATE | WIP_OPT_REMOVEWB)) && !StartTrans(r, context))
            return WIP_RC_FAILED;
        char item[UID_LENGTH] = {};
        std::memcpy(item, r.Item(i), UID_LENGTH - 1);
        RCSTRUCT rc{};
        LONG code = Call(call, item, [&] {
            return complete ? Qx3CompleteWorkFlow(b->hSession, item, nullptr, &rc)
                            : Qx3RemoveFromWorkFlow(b->hSession, item, nullptr, &rc);
        });
        // An item that has already left its flow is where the user wants it, so this answer counts
        // as success and the remaining steps still run.
        if (code == FM_RC_NOT_IN_WORKFLOW)
            code = 0;
        if (const USHORT c = CheckOimRc(r, i, code, rc, context, kRcNoWorkslip))
            return c;
        if (!Change(r, complete ? kChangeFlowCompleted : kChangeFlowRemoved, i))
            return WIP_RC_FAILED;
        if (const USHORT f = ProcessFlags(r, i, wb, true))
            return f;
        if (!b->fAdmin) {
            const USHORT a = ProcessCheckinFlag(r, i);
            if (a == WIP_RC_ACCESS || a == WIP_RC_STOP)
                return a;
            // The flow has been ended by now, and it is committed even though the check-in failed;
            // the item is then reported as failed.
            if (a != 0) {
                EndTrans(r, context, FM_END_COMMIT);
                return WIP_RC_FAILED;
            }
        }
        return EndTrans(r, context, FM_END_COMMIT) ? WIP_RC_DONE : WIP_RC_FAILED;
    });
}

} // namespace

USHORT ProcessStartFlow(Run &r)
{
    return StartOrChange(r,
                         {WIP_REASON_STARTFLOW, kCtxStart, kMsgStartBusyOne, kMsgStartBusyMany, kHelpStartBusy, false});
}

USHORT ProcessChangeFlow(Run &r)
{
    return StartOrChange(
        r, {WIP_REASON_CHANGEFLOW, kCtxChange, kMsgChangeBusyOne, kMsgChangeBusyMany, kHelpChangeBusy, true});
}

USHORT ProcessRemoveFromFlow(Run &r)
{
    return EndFlow(r, false);
}

USHORT ProcessCompleteFlow(Run &r)
{
    return EndFlow(r, true);
}

// Looks up the priority an item starts with and keeps it per class. Class 0, also used when the
// block has no class array, takes the default without a configuration read.
USHORT SetDefaultPrty(WIPREQUEST *b, USHORT i)
{
    const USHORT cls = b->pusClasses ? b->pusClasses[i] : 0;
    FlowTables &t = T();
    std::lock_guard lk(t.priorityLock);
    return t.priorities.Get(cls, [&] {
        ULONG value = 0;
        RCSTRUCT rc{};
        USHORT key = cls;
        // The value is read as a ULONG and checked against the limits before it is narrowed;
        // unchecked, 65537 would turn into 1. The saved session is preferred when there is one.
        if (cls &&
            AuCnfGetVal(b->hSavedSession ? b->hSavedSession : b->hSession, kCfgGroup, kCfgPriority, &key, nullptr,
                        &value, sizeof value, &rc) == 0 &&
            value >= WIP_PRIORITY_MIN && value <= WIP_PRIORITY_MAX)
            return static_cast<USHORT>(value);
        return kDefaultPriority;
    });
}

// Takes the three locks one after the other and never two together. The next use of a table fills
// it again, so changed rights or settings take effect from then on.
void FreeFlowTables()
{
    FlowTables &t = T();
    {
        std::lock_guard lk(t.flowLock);
        t.flows.clear();
        t.flowsLoaded = false;
    }
    {
        std::lock_guard lk(t.priorityLock);
        t.priorities.Clear();
    }
    std::lock_guard lk(t.xrefLock);
    t.xref.clear();
}

MRESULT WIPCompleteFlowDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kCompleteDialog);
}

// Called by the forward dialog's set-up when the item has been through all baskets of its flow. It
// offers to complete the flow instead and, if accepted, starts the worker on the same block.
ULONG ProcessAllWBVisited(HWND dlg, WIPREQUEST *b)
{
    (void)dlg;
    const HWND frame = WinQueryWindow(b->hwndOwner, QW_PARENT);
    // The frame is disabled while the dialog is up and must be enabled again on every way out, so
    // this is done right after WinDlgBox returns.
    WinEnableWindow(frame, FALSE);
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    const ULONG r = WinDlgBox(HWND_DESKTOP, b->hwndOwner, WIPCompleteFlowDlgProc, res, kCompleteDialogId, b);
    WinEnableWindow(frame, TRUE);
    if (r == 0 || r == kCompleteOk) {
        // The command has to be switched before the worker starts, since the worker runs on this
        // block. If no worker can be started it is set back to forward.
        b->usCommand = WIP_CMD_COMPLETEFLOW;
        TakeCancelLock(b);
        if (!StartWorker(b)) {
            Log(kMsgThread, 0);
            MsgDisplayError(b->hwndOwner, kTitleForward, nullptr, kMsgNoThread, MB_OK | MB_ERROR, kHelpNoThread,
                            nullptr);
            b->usCommand = WIP_CMD_FORWARD;
            return WIP_RC_FAILED;
        }
        // This answer tells ForwardInit to end its own dialog as cancelled, because the item is
        // already being completed.
        return WIP_RC_CHANGED;
    }
    if (r == 1) {
        Log(kMsgForward, 1);
        return WIP_RC_FAILED;
    }
    // The user declined, and the forward dialog opens as usual.
    return 0;
}

} // namespace kqz::wp

using namespace kqz::wp;

// The window procedures share DialogProc and differ in the table they hand over. The one for
// completing stands above, in the namespace, where ProcessAllWBVisited passes it to WinDlgBox.
KQZ_BEGIN_C

MRESULT WIPStartFlowDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kStartDialog);
}

MRESULT WIPChangeFlowDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kChangeDialog);
}

MRESULT WIPRemoveFlowDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kRemoveDialog);
}

KQZ_END_C
