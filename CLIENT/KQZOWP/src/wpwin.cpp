// The process window: its creation, the menu decisions, the start of a
// request and its worker thread, and the exchange with the owner.
#include "wpdata.h"

#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzoar.h"

#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace kqz::wp {

namespace {

constexpr ULONG kWorkerStack = 64000, kCloseWaitMs = 10000, kWorkerQueue = 50;
constexpr USHORT kHelpInit = 2421, kHelpMenu = 2417, kHelpNoThread = 2416;
constexpr USHORT kCtxSelection = 2424, kCtxOwnerId = 2431, kCtxThread = 2422;
constexpr USHORT kSaveLayout = 15026;
constexpr USHORT kFolderSuspendDialog = 2160, kFolderSuspendOk = 2172;
constexpr ULONG kRcNotChecked = 12; // a menu check that leaves the menu as built
// The strings the module loads once; a missing one fails its start.
constexpr USHORT kModuleStrings[] = {2369, 20601, 20606, 2304, 2379, 2382, 2352};
// InitGlobals registers the class under this name, and CloseAllActLogs recognises the log windows
// by it, so both must use the same text.
constexpr const char *kActivityLogClass = "ActivityLog";

// One row joins a command's two halves: StartProcessing runs the dialog and the worker runs the
// action. A null dialog starts the worker at once. Both halves use the title, message and help for
// their failure box.
struct Command {
    USHORT id;
    PFNWP dialog;
    USHORT dialogId, okId, title;
    USHORT message, help;
    USHORT (*action)(Run &);
};

// The suspend row names the document dialog; StartProcessing exchanges it for the folder dialog
// when no document is selected.
const Command kCommands[] = {
    {WIP_CMD_CHECKIN, nullptr, 0, 0, 2314, 6519, 2412, ProcessCheckin},
    {WIP_CMD_CHECKOUT, nullptr, 0, 0, 2315, 6520, 2413, ProcessCheckout},
    {WIP_CMD_FORWARD, WIPForwardDlgProc, 2100, 2106, 2304, 6521, 2403, ProcessForward},
    {WIP_CMD_SUSPEND, WIPPendDocDlgProc, 2150, 2157, 2303, 6524, 2402, ProcessSuspend},
    {WIP_CMD_ACTIVATE, nullptr, 0, 0, 2312, 6523, 2411, ProcessActivate},
    {WIP_CMD_PRIORITY, WIPSetPriorityDlgProc, 2140, 2142, 2305, 6522, 2404, ProcessPriority},
    {WIP_CMD_REMOVEBSKT, WIPRemoveBsktDlgProc, 2120, 2122, 2306, 6529, 2405, ProcessRemoveBskt},
    {WIP_CMD_STARTFLOW, WIPStartFlowDlgProc, 2210, 2212, 2308, 6525, 2407, ProcessStartFlow},
    {WIP_CMD_CHANGEFLOW, WIPChangeFlowDlgProc, 2220, 2222, 2309, 6526, 2408, ProcessChangeFlow},
    {WIP_CMD_REMOVEFLOW, WIPRemoveFlowDlgProc, 2200, 2202, 2307, 6527, 2406, ProcessRemoveFromFlow},
    {WIP_CMD_COMPLETEFLOW, WIPCompleteFlowDlgProc, 2190, 2192, 2310, 6528, 2409, ProcessCompleteFlow},
};

// The result points into the constant table, so it never has to be freed. ProcessWndProc uses null
// to tell a message that is not a command from this table.
const Command *FindCommand(USHORT id)
{
    for (const Command &c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

WIPREQUEST *BlockOf(HWND h)
{
    // Null while the window is being created and after WM_DESTROY; ProcessWndProc passes such
    // messages to the default procedure.
    return static_cast<WIPREQUEST *>(WinQueryWindowPtr(h, 0));
}

bool InitGlobals(SIMSESSION *s, HAB hab)
{
    for (USHORT id : kModuleStrings)
        if (String(id).empty()) {
            Log(kMsgWinCall, id);
            return false;
        }
    // Collected in a local copy and published at the end, so a start that fails halfway leaves the
    // module's flags unchanged.
    Globals g;
    RCSTRUCT rc{};
    if (Qx3ListWorkBaskets(s, nullptr, &rc) != 0) {
        Log(kMsgLib, rc.ulRC, 0, "Qx3ListWorkBaskets");
        return false;
    }
    const auto *e = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    const uintptr_t baskets = e ? rc.ulParam2 : 0;
    if (baskets == 0) {
        // With no basket there is no place to route to and no use for a work flow, so all four
        // flags are set without asking for the flows.
        g.noWorkBaskets = g.noRoutingBasket = g.noWorkFlows = g.flowsOff = true;
    } else {
        bool routing = false;
        // One basket that grants the route right is enough, so the search stops there and saves
        // the remaining queries.
        for (uintptr_t k = 0; k < baskets && !routing; ++k)
            routing = BasketGrants(s, e[k].itemidWF, kPrivRoute);
        if (!routing) {
            g.noRoutingBasket = g.flowsOff = g.noWorkFlows = true;
        } else {
            RCSTRUCT fr{};
            if (Qx3ListWorkFlows(s, nullptr, &fr) != 0) {
                Log(kMsgLib, fr.ulRC, 0, "Qx3ListWorkFlows");
                RCSTRUCT f{};
                // This early exit bypasses the release at the end, so the basket list is given
                // back here.
                ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
                return false;
            }
            const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(fr.ulParam1);
            const uintptr_t flows = w ? fr.ulParam2 : 0;
            if (flows == 0) {
                g.flowsOff = g.noWorkFlows = true;
            } else {
                bool startable = false;
                // Stops at the first flow the user may start. With three flows of which the second
                // grants it, the third is never queried. A flow whose data cannot be read counts
                // as not startable and does not fail the start.
                for (uintptr_t k = 0; k < flows && !startable; ++k) {
                    char id[UID_LENGTH] = {};
                    std::memcpy(id, w[k].itemidWF, UID_LENGTH - 1);
                    RCSTRUCT ir{};
                    if (Qx3GetWorkFlowInfo(s, id, FALSE, nullptr, &ir) == 0 && ir.ulParam1) {
                        const auto *info = reinterpret_cast<const WFINFOSTRUCT *>(ir.ulParam1);
                        startable = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivStartFlow);
                        RCSTRUCT f{};
                        // The id array is a separate allocation whose pointer lives in the record,
                        // so it has to go first.
                        if (info->pWbIds)
                            ZarUdiFree(s, info->pWbIds, &f);
                        ZarUdiFree(s, reinterpret_cast<void *>(ir.ulParam1), &f);
                    }
                }
                // Flows exist, but perhaps none that this user may start: only noWorkFlows is set,
                // while flowsOff is kept for the case of no flows at all.
                g.noWorkFlows = !startable;
            }
            if (fr.ulParam1) {
                RCSTRUCT f{};
                ZarUdiFree(s, reinterpret_cast<void *>(fr.ulParam1), &f);
            }
        }
    }
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    // The activity-log windows' class.
    // Word 0 is the MDI child's, the next the log's own data.
    if (!WinRegisterClass(hab, kActivityLogClass, ActLogWndProc, CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_SIZEREDRAW,
                          2 * sizeof(void *))) {
        Log(kMsgWindow, 0);
        return false;
    }
    M().g = g;
    return true;
}

// WM_DESTROY calls this with countLock held, and basketLock is taken inside it. Code that needs
// both must take them in that order.
void FreeGlobals()
{
    ModuleState &m = M();
    std::lock_guard lk(m.basketLock);
    m.baskets.clear();
    // Cleared together with the list, so an empty list is not taken for one already built.
    m.basketsBuilt = false;
    FreeFlowTables();
    FreeClasses();
}

// ---- menu ----

bool UserHasWFAccess(SIMSESSION *s, const std::string &wf)
{
    return Listed(s, Qx3ListWorkFlows, wf);
}

// Writes the three results only when the flow could be read; on false the caller's values stay as
// they were.
bool FlowGrants(SIMSESSION *s, const char *wf, bool *g172, bool *g173, bool *g174)
{
    char id[UID_LENGTH] = {};
    std::memcpy(id, wf, strnlen(wf, UID_LENGTH - 1));
    RCSTRUCT rc{};
    if (Qx3GetWorkFlowInfo(s, id, FALSE, nullptr, &rc) != 0 || !rc.ulParam1)
        return false;
    const auto *info = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
    *g172 = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivStartFlow);
    *g173 = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivEndFlow);
    *g174 = LowCheckAccessControl(info->szWorkFlowPrivString, kPrivChangeFlow);
    RCSTRUCT f{};
    if (info->pWbIds)
        ZarUdiFree(s, info->pWbIds, &f);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return true;
}

// 0, 12 (nothing to check: the menu stays disabled), or a failure.
ULONG ValidateWipRequest(WIPREQUEST *b, bool full)
{
    // A running worker still uses the selection in the block, so it must not be released and
    // queried anew.
    if (Busy(b) >= 1)
        return kRcNotChecked;
    // Drops what the previous request left before the owner fills b->sel again.
    ProcessCleanup(b);
    auto *reply = static_cast<MSG_RETURN *>(
        static_cast<void *>(WinSendMsg(b->hwndOwner, WM_DM_QUERYUIDS, MPFROMP(&b->sel), MPVOID)));
    if (!reply)
        return kRcNotChecked;
    const int32_t code = reply->lRc;
    // The owner allocates the reply and this side frees it, so its code is read out first.
    DA_FREE(reply);
    if (code != 0) {
        Log(kMsgWinCall, static_cast<ULONG>(code), kCtxSelection);
        return 1;
    }
    if (b->sel.usCount == 0)
        return kRcNotChecked;
    // The ids describe the previous selection. They are cleared before the new queries so that an
    // id the owner does not supply reads as null.
    SetId(b->uidWindowWB, {});
    SetId(b->uidCurrentWF, {});
    SetId(b->uidItemWB, {});
    DMUIDINFO info{};
    SetId(info.uid, {});
    if (LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYUID, MPFROMP(&info), MPVOID)) != 0) {
        Log(kMsgWinCall, 0, kCtxOwnerId);
        return 1;
    }
    if (!IsNull(info.uid)) {
        // If the owner is itself a basket window, its own id is the window's basket. Otherwise it
        // is asked for a basket, and a null answer leaves the id cleared.
        if (LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYTYPE, MPVOID, MPVOID)) == LOW_OBJ_WORKQ) {
            SetId(b->uidWindowWB, Id(info.uid));
        } else if (const char *wb = static_cast<const char *>(
                       static_cast<void *>(WinSendMsg(b->hwndOwner, WM_DM_QUERYWB, MPVOID, MPVOID)))) {
            SetId(b->uidWindowWB, Id(wb));
        }
    }
    return GetSelectedItemStatus(b, full);
}

// false: the whole menu stays disabled and a failure is reported.
bool BuildMenu(WIPREQUEST *b, MenuState &s)
{
    SingleItem one;
    if (b->sel.usCount == 1) {
        one.status = b->pusStatus[0];
        one.checkedOutBy = b->pCheckedOutBy[0];
        // For an item checked out by another user, the basket and flow are not looked up, and
        // DisplayMenu decides with the defaults of SingleItem.
        const bool otherHolds = !one.checkedOutBy.empty() && one.checkedOutBy != b->szUserId;
        if (!otherHolds) {
            std::string wb, wf;
            bool access = false;
            one.basketRead = GetCurrentWorkBasket(b, nullptr, 0, &wb, &access, &wf) == 0;
            one.basketAccess = access;
            one.inBasket = !wb.empty();
            // ReadPrivileges tests this bit for singleUnroutable, so the menu has to be built
            // before the privileges are read.
            if (one.inBasket)
                b->pusStatus[0] |= WIP_ST_INWORKBSKT;
            if (!wf.empty() && UserHasWFAccess(b->hSession, wf)) {
                one.usableFlow = true;
                // Noted only for a flow the user has access to. ReadPrivileges uses the id for the
                // flow's rights and then clears it.
                SetId(b->uidCurrentWF, wf);
            }
        }
    }
    bool ok = true;
    s = DisplayMenu(M().g, b->sel.usCount, Busy(b) >= 1, b->szUserId, b->fAdmin, one, &ok);
    return ok;
}

Privileges ReadPrivileges(WIPREQUEST *b)
{
    Privileges p;
    if (!IsNull(b->uidWindowWB)) {
        WORKBASKETINFOSTRUCT wb{};
        if (ReadBasket(b->hSession, b->uidWindowWB, &wb)) {
            p.windowBasket = true;
            p.windowGrants170 = LowCheckAccessControl(wb.szWorkBasketPrivString, kPrivRemoveWB);
            p.windowGrants171 = LowCheckAccessControl(wb.szWorkBasketPrivString, kPrivPriority);
        }
    }
    if (!IsNull(b->uidCurrentWF)) {
        p.currentFlow = FlowGrants(b->hSession, b->uidCurrentWF, &p.flowGrants172, &p.flowGrants173, &p.flowGrants174);
        // The id serves one menu only. A second call without BuildMenu in between would find no
        // current flow.
        SetId(b->uidCurrentWF, {});
    }
    // One item that grants a right is enough to leave the entry open: if only the second of three
    // may be suspended, any152 is true. The action checks again item by item, as ProcessSuspend
    // does.
    for (USHORT i = 0; i < b->sel.usCount; ++i) {
        p.any153 |= Grants(b, i, kPrivCheck);
        p.any152 |= Grants(b, i, kPrivSuspend);
        p.any160 |= Grants(b, i, kPrivHistory);
        p.any169 |= Grants(b, i, kPrivRoute);
        p.any170 |= Grants(b, i, kPrivRemoveWB);
        p.any171 |= Grants(b, i, kPrivPriority);
        p.any172 |= Grants(b, i, kPrivStartFlow);
        p.any173 |= Grants(b, i, kPrivEndFlow);
        p.any174 |= Grants(b, i, kPrivChangeFlow);
    }
    // True for a lone item in no basket that cannot be put into one, either for want of the route
    // right or because no basket accepts routing.
    p.singleUnroutable = b->sel.usCount == 1 && b->pusStatus && !(b->pusStatus[0] & WIP_ST_INWORKBSKT) &&
                         (!Grants(b, 0, kPrivRoute) || M().g.noRoutingBasket);
    return p;
}

void ApplyProcessMenu(HWND menu, MenuState s, WIPREQUEST *b, bool checked)
{
    // An unchecked state comes from a failed or skipped validation. It is applied as given, with
    // no query on a selection that may be missing.
    if (checked) {
        AccessControl(s, ReadPrivileges(b));
        ApplyOwnerFlags(s, LowQueryDisableFlag(b->hwndOwner));
    }
    for (size_t e = 0; e < kEntries; ++e)
        DisableMenuItem(menu, kEntryIds[e], s[e] ? TRUE : FALSE);
    // The second activity-log entry has no state of its own and follows the first.
    DisableMenuItem(menu, kActivityLogAllId, s[kActivityLog] ? TRUE : FALSE);
}

void ApplyItemMenu(HWND menu, MenuState s, WIPREQUEST *b, bool checked)
{
    if (checked) {
        // The window's basket has to allow removal too, whatever the single items grant.
        if (!IsNull(b->uidWindowWB) && !BasketGrants(b->hSession, b->uidWindowWB, kPrivRemoveWB))
            s[kRemoveWB] = true;
        bool any = false;
        for (USHORT i = 0; i < b->sel.usCount; ++i)
            any |= Grants(b, i, kPrivRemoveWB);
        // One item with the right keeps the entry enabled, unless the owner has switched it off.
        if (!any || (LowQueryDisableFlag(b->hwndOwner) & kOwnerNoRemoveWB))
            s[kRemoveWB] = true;
    }
    DisableMenuItem(menu, kEntryIds[kRemoveWB], s[kRemoveWB] ? TRUE : FALSE);
}

// 0, or 1 when a failure is to be shown.
ULONG ProcessInitMenu(WIPREQUEST *b, USHORT id, HWND menu)
{
    const bool processMenu = id == WIP_MENU_PROCESS || id == WIP_MENU_PROCESS_B || id == WIP_MENU_PROCESS_C;
    const bool itemMenu = id >= WIP_MENU_ITEMS_1 && id <= WIP_MENU_ITEMS_3;
    // Other menus are left untouched, and the owner is not asked for its selection.
    if (!processMenu && !itemMenu)
        return 0;
    auto apply = [&](const MenuState &s, bool checked) {
        if (processMenu)
            ApplyProcessMenu(menu, s, b, checked);
        else
            ApplyItemMenu(menu, s, b, checked);
    };
    const ULONG v = ValidateWipRequest(b, processMenu);
    if (v != 0) {
        // The menu is disabled whatever the reason. No items, a busy worker or a vanished item
        // pass silently; only a real failure is returned to be shown.
        apply(AllDisabled(), false);
        return v == kRcNotChecked || v == WIP_RC_GONE ? 0 : v;
    }
    // Needs all three rights on the first selected item. It is set before BuildMenu, which hands
    // it to DisplayMenu, and ProcessSuspend later reads it to order the check-in.
    b->fAdmin = Grants(b, 0, kPrivAdminB) && Grants(b, 0, kPrivAdminA) && Grants(b, 0, kPrivCheck);
    MenuState s;
    if (!BuildMenu(b, s)) {
        apply(AllDisabled(), false);
        return 1;
    }
    apply(s, true);
    return 0;
}

// ---- requests ----

struct WorkerStart {
    WIPREQUEST *b;
};

void ProcessWIPThread(void *arg)
{
    WIPREQUEST *b = static_cast<WIPREQUEST *>(arg);
    const HAB hab = WinInitialize(0);
    // A thread needs its own message queue to take part in window messaging, here with the owner
    // window. Without one the action is not run, but the release steps at the end still are.
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, kWorkerQueue) : 0;
    if (hab && hmq) {
        const Command *c = FindCommand(b->usCommand);
        USHORT result = 0;
        ChangeList changes;
        ULONG errLog = 0;
        if (c) {
            Run r(b, c->title);
            result = c->action(r);
            changes = r.changes;
            // The entries now belong to the local copy; emptying the list in r leaves a single
            // holder when r goes out of scope.
            r.changes = ChangeList{};
            errLog = r.errLog;
        }
        (void)errLog;
        // Only an outright failure is reported here; the other results bring up no box from this
        // thread.
        if (result == WIP_RC_FAILED && c) {
            Log(c->message, result);
            char text[8];
            std::snprintf(text, sizeof text, "%d", result);
            MsgDisplayError(b->hwndOwner, c->title, nullptr, c->message, MB_OK | MB_ERROR, c->help, text, nullptr);
        }
        if (changes.count) {
            // A posted refresh hands the entries over to the owner. If the post fails, nobody
            // receives them, so they are freed here.
            if (!WinPostMsg(b->hwndOwner, WM_DM_REFRESH, MPFROMP(changes.entries), MPFROMLONG(changes.count)))
                FreeChanges(changes);
        }
        WinDestroyMsgQueue(hmq);
    }
    // The selection is released while the block still counts as busy, so the window thread keeps
    // its hands off it until the count drops.
    ProcessCleanup(b);
    if (hab)
        WinTerminate(hab);
    AddBusy(b, -1);
    // Comes last: this may be the final hold on the block, so b must not be used afterwards.
    ReleaseBlock(b);
}

} // namespace

bool StartWorker(WIPREQUEST *b)
{
    // Both the hold and the count are taken before the start because the new thread may finish,
    // and give them back, before PlixStartAsync returns. A failed start undoes them here.
    HoldBlock(b);
    AddBusy(b, 1);
    if (PlixStartAsync(ProcessWIPThread, kWorkerStack, b) == -1) {
        AddBusy(b, -1);
        ReleaseBlock(b);
        return false;
    }
    return true;
}

// Must run on the window's own thread, since a mutex semaphore belongs to the thread that took it
// and counts its requests. Held three times, it would need three releases. After this it is held
// exactly once, so the single release at close or destroy really frees it for the worker to
// notice.
void TakeCancelLock(WIPREQUEST *b)
{
    // The window holds the lock once for the whole request, however often it took it before.
    while (DosReleaseMutexSem(b->hmtxCancel) == NO_ERROR) {
    }
    DosRequestMutexSem(b->hmtxCancel, SEM_INDEFINITE_WAIT);
}

namespace {

ULONG StartProcessing(HWND self, WIPREQUEST *b, const Command &c)
{
    b->hwndSelf = self;
    b->usCommand = c.id;
    ULONG result = 0;
    // A copy, since the table row is constant and the dialog may be exchanged below.
    Command run = c;
    // Only items that are all folders may await the arrival of others.
    if (c.id == WIP_CMD_SUSPEND && !(b->fsCombined & WIP_ST_DOCUMENT)) {
        run.dialog = WIPPendFldDlgProc;
        run.dialogId = kFolderSuspendDialog;
        run.okId = kFolderSuspendOk;
    }
    if (run.dialog) {
        HMODULE res = 0;
        GetResourceDLLHandle(&res);
        // The block goes along as the creation parameter and reaches the dialog procedure in
        // WM_INITDLG.
        result = WinDlgBox(HWND_DESKTOP, b->hwndOwner, run.dialog, res, run.dialogId, b);
    }
    // 0 means there was no dialog to run, or one that ended with 0; okId means the user confirmed.
    if (result == 0 || result == run.okId) {
        // Taken before the worker starts, so its first cancel check does not find the lock free
        // and stop at once.
        TakeCancelLock(b);
        if (!StartWorker(b)) {
            Log(kMsgThread, 0, kCtxThread);
            MsgDisplayError(b->hwndOwner, kTitleProcess, nullptr, kMsgNoThread, MB_OK | MB_ERROR, kHelpNoThread,
                            nullptr);
            // Without a worker nobody else would release the selection; when one starts, it does
            // so itself at its end.
            ProcessCleanup(b);
            return 0;
        }
        return 1;
    }
    if (result == 1) {
        Log(c.message, 1);
        MsgDisplayError(b->hwndOwner, c.title, nullptr, c.message, MB_OK | MB_ERROR, c.help, nullptr);
        ProcessCleanup(b);
        return 0;
    }
    // The user cancelled: the selection is dropped unless a worker is still using it, and the
    // command counts as handled.
    if (Busy(b) == 0)
        ProcessCleanup(b);
    return 1;
}

// Waits for the worker while serving what it sends to this thread.
void WaitForWorker(HWND self, WIPREQUEST *b)
{
    const HAB hab = WinQueryAnchorBlock(self);
    // The steady clock keeps the limit at ten seconds even if the system time is changed
    // meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    // The worker may be waiting for an answer from this thread. Sleeping alone would leave both
    // waiting until the limit, so each round serves sent messages and then pauses 10 ms.
    while (Busy(b) > 0 && std::chrono::steady_clock::now() < until) {
        QMSG q{};
        // A filter nothing matches: only the messages sent to this thread are served.
        WinPeekMsg(hab, &q, self, WM_WIP_MENUERROR + 1, WM_WIP_MENUERROR + 1, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CloseAllActLogs(HWND owner)
{
    HENUM e = WinBeginEnumWindows(owner);
    std::vector<HWND> logs;
    while (HWND w = WinGetNextWindow(e)) {
        const HWND client = WinWindowFromID(w, FID_CLIENT);
        char cls[41] = {};
        // The class is looked up on the client window, while the frame around it is what gets
        // closed.
        if (client && WinQueryClassName(client, sizeof cls, cls) > 0 && std::strncmp(cls, kActivityLogClass, 40) == 0)
            logs.push_back(w);
    }
    WinEndEnumWindows(e);
    // Destroyed only after the enumeration has ended, so the set of windows does not change while
    // it is being walked.
    for (HWND w : logs)
        WinDestroyWindow(w);
}

} // namespace

} // namespace kqz::wp

using namespace kqz::wp;

KQZ_BEGIN_C

MRESULT ProcessWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    WIPREQUEST *b = BlockOf(hwnd);
    if (!b)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY: {
        ModuleState &m = M();
        {
            std::lock_guard lk(m.countLock);
            // The last window frees the module's tables. The lock stays held meanwhile, so a
            // window being created waits and then loads them afresh.
            if (--m.windows == 0)
                FreeGlobals();
        }
        // Cleared before the block is released, so a message that still arrives finds no block and
        // gets the default handling.
        WinSetWindowPtr(hwnd, 0, nullptr);
        // A worker still running owns the selection until it ends, and stops at its next check.
        if (Busy(b) == 0)
            ProcessCleanup(b);
        else
            DosReleaseMutexSem(b->hmtxCancel);
        // Gives up the window's hold only; a worker still running has its own and ends the block's
        // life later.
        ReleaseBlock(b);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kSaveLayout)
            return MRFROMLONG(ProcessSaveActLayout(b->hSession, b->hwndOwner, b->szUserId) ? 1 : 0);
        break;
    case WM_INITMENU: {
        const ULONG r = ProcessInitMenu(b, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        // Posted instead of shown at once, so the box appears after the menu message has been
        // answered.
        if (r == 1)
            WinPostMsg(hwnd, WM_WIP_MENUERROR, MPFROMLONG(0), MPVOID);
        return MRFROMLONG(0);
    }
    case WM_WIP_INVALIDUID:
        // The index comes with the message, so it is checked against the present selection before
        // use.
        if (SHORT1FROMMP(mp1) < b->sel.usCount)
            ProcessInvalidUid(b, SHORT1FROMMP(mp1), kTitleProcess);
        return MRFROMLONG(0);
    case WM_WIP_MENUERROR:
        MsgDisplayError(b->hwndOwner, kTitleProcess, nullptr, kMsgMenu, MB_OK | MB_ERROR, kHelpMenu, nullptr);
        return MRFROMLONG(0);
    case WM_DM_REQUESTCLOSEOBJECT: return static_cast<MRESULT>(AllocMsgReturn(Busy(b) != 0 ? DM_CLOSE_BUSY : 0));
    case WM_DM_CLOSEOBJECT: {
        if (Busy(b) != 0) {
            // The running action stops at its next cancel check.
            DosReleaseMutexSem(b->hmtxCancel);
            WaitForWorker(hwnd, b);
        }
        CloseAllActLogs(b->hwndOwner);
        // If the wait ran out, the worker still owns the selection and releases it at its end.
        if (Busy(b) == 0)
            ProcessCleanup(b);
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WIP_CMD_ACTLOG_CURRENT:
    case WIP_CMD_ACTLOG_ALL:
        if (Busy(b) != 0)
            return MRFROMLONG(0);
        TakeCancelLock(b);
        ProcessActivityLog(b, static_cast<USHORT>(msg));
        // The log action may have left a worker running, which then does the cleanup itself.
        if (Busy(b) == 0)
            ProcessCleanup(b);
        return MRFROMLONG(1);
    default:
        // The messages not named above are looked up as command ids; those with no row go to the
        // default procedure.
        if (const Command *c = FindCommand(static_cast<USHORT>(msg)))
            return MRFROMLONG(StartProcessing(hwnd, b, *c));
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND WIPCreateProcessMgr(SIMSESSION *hSession, HWND hwndParent, const char *pszUserID, void *pErrCtx)
{
    (void)pErrCtx;
    const HAB hab = WinQueryAnchorBlock(hwndParent);
    static std::once_flag registered;
    static bool classOk = false;
    // Registration is tried once per process and its outcome kept: after a failure later calls
    // return 0 without a new attempt. The 8 extra bytes hold the pointer to the window's block.
    std::call_once(registered,
                   [&] { classOk = WinRegisterClass(hab, kProcessClass, ProcessWndProc, CS_SIZEREDRAW, 8); });
    if (!classOk) {
        Log(kMsgWindow, 0);
        return 0;
    }
    // Has no size and no visible style: it exists to receive messages. Its procedure already runs
    // during this call, while no block is attached.
    const HWND w =
        WinCreateWindow(hwndParent, kProcessClass, "", 0, 0, 0, 0, 0, hwndParent, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!w) {
        Log(kMsgWindow, 0);
        return 0;
    }
    WIPREQUEST *b = NewBlock();
    if (!b) {
        WinDestroyWindow(w);
        return 0;
    }
    b->hwndOwner = hwndParent;
    b->hwndSelf = w;
    const std::string user = UpperUserId(pszUserID);
    std::memcpy(b->szUserId, user.c_str(), std::min(user.size(), size_t(WIP_USERID_SIZE - 1)));
    b->hab = hab;
    b->hSession = hSession;
    DosCreateMutexSem(nullptr, &b->hmtxCancel, 0, FALSE);
    if (!WinSetWindowPtr(w, 0, b)) {
        Log(kMsgWinCall, 0);
        ReleaseBlock(b);
        WinDestroyWindow(w);
        return 0;
    }
    ModuleState &m = M();
    // Held to the end, so a second window cannot start while the first is still loading the
    // module's data.
    std::lock_guard lk(m.countLock);
    if (m.windows == 0 && !InitGlobals(hSession, hab)) {
        Log(kMsgInit, 0);
        MsgDisplayError(hwndParent, kTitleProcess, nullptr, kMsgInit, MB_OK | MB_ERROR, kHelpInit, nullptr);
        // Detaching the block first matters: with it, WM_DESTROY would ask for countLock, which is
        // held here, lower a count that was never raised, and release the block a second time.
        WinSetWindowPtr(w, 0, nullptr);
        ReleaseBlock(b);
        WinDestroyWindow(w);
        return 0;
    }
    // Raised only for a window that is fully set up; WM_DESTROY lowers it again.
    ++m.windows;
    return w;
}

KQZ_END_C
