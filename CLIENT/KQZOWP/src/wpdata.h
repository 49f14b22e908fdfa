// The process window's module state, the run of one command on the worker,
// and the services the commands share.
#ifndef KQZ_WPDATA_H
#define KQZ_WPDATA_H

#include "kqzowp.h"
#include "wpcore.h"

#include "kqzapi.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzfmtrans.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include "kqz/dos_proc.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::wp {

inline constexpr const char *kSource = "KQZOWP";
inline constexpr const char *kProcessClass = "Process";

// Privileges the commands test.
inline constexpr USHORT kPrivAdminA = 101, kPrivAdminB = 140, kPrivSuspend = 152, kPrivCheck = 153, kPrivHistory = 160,
                        kPrivRoute = 169, kPrivRemoveWB = 170, kPrivPriority = 171, kPrivStartFlow = 172,
                        kPrivEndFlow = 173, kPrivChangeFlow = 174;

// Library codes the services handle.
// The library's item calls answer an item that is gone with 6266, its item
// information with 6238: both are the item that no longer exists.
inline constexpr LONG kRcBusy = 5002, kRcNoWorkslip = FM_RC_NO_WORKFLOW, kRcGone = 6238,
                      kRcNotFound = FM_RC_ITEM_NOT_FOUND, kRcHeld = 6250, kRcNotHeld = 6253, kRcNoAccess = 6260,
                      kRcInBasket = FM_RC_ALREADY_IN_BASKET, kRcFull = FM_RC_WB_FULL,
                      kRcHasWorkslip = FM_RC_HAS_WORKSLIP, kRcNotInBasket = FM_RC_NO_WORKSLIP, kRcActivated = 8498;

// Messages.
inline constexpr ULONG kMsgWindow = 6500, kMsgCallFailed = 6501, kMsgLib = 6506, kMsgWinCall = 6511, kMsgExit = 6515,
                       kMsgThread = 6516, kMsgInit = 6517, kMsgHelp = 6518, kMsgNoThread = 6532, kMsgMenu = 6627,
                       kMsgLock = 6966, kMsgBadPriority = 6538, kMsgNoTarget = 6631;

// String ids of the resource module.
inline constexpr USHORT kTitleProcess = 2001, kStrNoName = 20601, kStrPaneType = 20606, kStrDocument = 20603,
                        kStrFolder = 20604, kStrWorkBasket = 20605;

// One entry of the cached work-basket list.
struct Basket {
    std::string id;
    std::string name;
    bool mayRoute = false, mayRemove = false, mayPrioritise = false;
    PFN overload = nullptr;
};

struct ModuleState {
    std::mutex countLock;
    int windows = 0;
    Globals g;
    std::mutex basketLock;
    bool basketsBuilt = false;
    std::vector<Basket> baskets;
    std::atomic<ULONG> blocks{0};
    WIPTESTHOOKS hooks{};
};
ModuleState &M();

// ---- the request block ----

WIPREQUEST *NewBlock();
void HoldBlock(WIPREQUEST *b);
void ReleaseBlock(WIPREQUEST *b);
SHORT Busy(const WIPREQUEST *b);
void AddBusy(WIPREQUEST *b, SHORT d);
// Frees the selection and its arrays and gives up the cancel lock when the
// calling thread holds it.
void ProcessCleanup(WIPREQUEST *b);
bool Grants(const WIPREQUEST *b, USHORT i, USHORT priv);
std::string Id(const char *uid);
bool IsNull(const char *uid);
void SetId(char *uid, const std::string &id);

// ---- texts and boxes ----

std::string String(USHORT id);
void Log(ULONG msg, ULONG rc, USHORT context = 0, const char *text = nullptr);
// A box; the help id names the box too (the message number when there is none).
USHORT Box(HWND owner, USHORT title, ULONG msg, ULONG style, USHORT help, const std::string &i1 = {},
           const std::string &i2 = {}, const std::string &i3 = {});

// ---- the run of one command, on the worker ----

struct Run {
    WIPREQUEST *b = nullptr;
    ChangeList changes;
    HWND violations = 0;
    USHORT title = 0;
    ULONG errLog = 0;
    std::vector<bool> confirmed; // forward: asked about the third work basket
    HWND sourceWindow = 0;       // forward: refreshed at the end
    bool forwarded = false;
    Run(WIPREQUEST *block, USHORT titleId);
    ~Run();
    USHORT Count() const { return b->sel.usCount; }
    const char *Item(USHORT i) const { return b->sel.pUids[i]; }
    bool Many() const { return b->sel.usCount > 1; }
    SIMSESSION *Plain() const { return b->hSavedSession ? b->hSavedSession : b->hSession; }
};

// A library call of an item step, through the tests' hook.
template <typename F>
LONG Call(const char *name, const char *item, F f)
{
    if (auto before = M().hooks.before)
        if (const LONG r = before(name, item))
            return r;
    return f();
}

// The per-item loop of a command.
USHORT ForEachItem(Run &r, USHORT priv, USHORT busyOne, USHORT busyMany, const std::function<USHORT(USHORT)> &steps);
bool Cancelled(WIPREQUEST *b);

USHORT CheckOimRc(Run &r, USHORT i, LONG code, const RCSTRUCT &rc, USHORT context, LONG tolerated);
bool StartTrans(Run &r, USHORT context);
// action FM_END_ROLLBACK or FM_END_COMMIT; a rollback drops the item's changes first.
bool EndTrans(Run &r, USHORT context, USHORT action, int item = -1);
bool BackOut(Run &r, USHORT context, int item = -1);
// Adds the change and drops the item from the item cache; false (backed out) without memory.
bool Change(Run &r, USHORT code, USHORT i);

bool EnsureBaskets(SIMSESSION *s, ULONG *errLog);
const Basket *FindBasket(const std::string &id);
std::string BasketName(const std::string &id);
bool ReadBasket(SIMSESSION *s, const char *id, WORKBASKETINFOSTRUCT *out);
bool BasketGrants(SIMSESSION *s, const char *id, USHORT priv);

// 0, 1 failed, 7 the single item is gone.
USHORT GetSelectedItemStatus(WIPREQUEST *b, bool full);
void SetItemStatus(WIPREQUEST *b, USHORT i, const ITEMINFOSTRUCT *info);
USHORT UpdateItemStatus(Run &r, USHORT i);
// 0, 1, or 7; the item's work basket and work flow (empty when none).
USHORT GetCurrentWorkBasket(WIPREQUEST *b, Run *inside, USHORT i, std::string *wb, bool *access, std::string *wf,
                            USHORT *priority = nullptr, USHORT *releaseType = nullptr);
// Whether the user's list (Qx3ListWorkBaskets or Qx3ListWorkFlows) names the id.
bool Listed(SIMSESSION *s, LONG (*list)(SIMSESSION *, ASYNCCTLSTRUCT *, RCSTRUCT *), const std::string &id);
bool UserHasWBAccess(bool admin, const std::string &wb, SIMSESSION *s);
USHORT VerifyCurrWorkBasket(Run &r, USHORT i, std::string *wb);

USHORT ProcessInWBMsg(Run &r, USHORT i, const std::string &wb, ULONG msg);
USHORT ProcessCheckinFlag(Run &r, USHORT i);
USHORT ProcessFlags(Run &r, USHORT i, const std::string &wb, bool mayActivate);
USHORT ProcessNoWBAccess(Run &r, USHORT i, const std::string &wb);
USHORT ProcessBusy(Run &r, USHORT i, uintptr_t holder);
USHORT ProcessInvalidUid(WIPREQUEST *b, USHORT i, USHORT title);
USHORT ProcessUserConflict(Run &r, USHORT i, ULONG msgOne, ULONG msgMany, USHORT help);
USHORT NextWBnoAccess(HWND owner, USHORT title, const std::string &wb);
// The item's name and type text for inserts; false when its type is none of ours.
bool GetObjectName(WIPREQUEST *b, USHORT i, bool fromPane, std::string *name, std::string *type);
void WipUpdateTargetWB(WIPREQUEST *b);

// ---- the commands ----

USHORT ProcessCheckin(Run &r);
USHORT ProcessCheckout(Run &r);
USHORT ProcessForward(Run &r);
USHORT ProcessRemoveBskt(Run &r);
USHORT ProcessPriority(Run &r);
USHORT ProcessActivate(Run &r);
USHORT ProcessStartFlow(Run &r);
USHORT ProcessChangeFlow(Run &r);
USHORT ProcessRemoveFromFlow(Run &r);
USHORT ProcessCompleteFlow(Run &r);
// The complete-work-flow dialog, also shown by forward when the item has visited every work basket of its flow.
MRESULT WIPCompleteFlowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Forward found no next work basket: offers completion; 9 when the request became the completion.
ULONG ProcessAllWBVisited(HWND dlg, WIPREQUEST *b);
// The work-flow list, the class priorities and the class work-flow cross-reference go.
void FreeFlowTables();
USHORT ProcessSuspend(Run &r);
// Forgets the index classes a folder may await (the last window went).
void FreeClasses();
USHORT ProcessAdminCheckin(Run &r, USHORT i, bool backOutFirst);
// The exit record for the item (the first with several); false when it cannot be built.
bool BuildUserExitStruct(WIPREQUEST *b, USHORT i, USHORT reason, WBUSEREXITDATA *out);
USHORT OverloadUserExit(Run &r, USHORT reason, USHORT i, ULONG *override);
USHORT NextWBUserExit(WIPREQUEST *b, std::string *wb, USHORT reason, ULONG callerValue);

// Starts the worker for the block's command: false when it could not start.
bool StartWorker(WIPREQUEST *b);
// The window thread's hold on the request: the worker stops once it is let go.
void TakeCancelLock(WIPREQUEST *b);

// The item's priority in its work basket: the library's code.
LONG ItemPriority(SIMSESSION *s, const char *item, USHORT *priority);

// ---- the activity logs ----

// Private messages of a log window: the history record (mp2, sent), and
// show the frame with the focus on its text.
inline constexpr ULONG WM_WIP_ACTLOG_HISTORY = 6138, WM_WIP_ACTLOG_SHOW = 6140;
inline constexpr ULONG kMsgArrange = 6513;
// Opens or refills the item's log window; opened counts the windows the
// request opened, from the number of items on. kind 1: the current history.
bool WIPCreateActivityLog(WIPREQUEST *b, const char *item, USHORT *opened, ULONG kind);
// The frame of the item's open log window among the owner's children, or 0;
// every log window met is counted.
HWND FindMatchingWindow(HWND owner, USHORT *counter, const char *item);
// Commands 15093 and 15094 for the selected items that grant the history.
void ProcessActivityLog(WIPREQUEST *b, USHORT command);
// Saves the place of the focused (else the first) log window of the owner as
// the log windows' layout.
bool ProcessSaveActLayout(SIMSESSION *s, HWND owner, const char *userId);

// ---- dialog helpers ----

// What sets one of the process window's dialogs apart.
struct DialogKind {
    USHORT ok, cancel, first, last;
    // 0 when the dialog is up, else the result it ends with.
    ULONG (*init)(HWND dlg, WIPREQUEST *b);
    void (*onOk)(HWND dlg, WIPREQUEST *b);
    void (*onChange)(HWND dlg, WIPREQUEST *b, USHORT id, USHORT code);
};
// The dialog procedure they share: the block from the creation data, the
// wait pointer while setting up, keys help, Tab past a disabled OK, close as Cancel.
MRESULT DialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, const DialogKind &k);

void SetCheckinBox(HWND dlg, USHORT control, WIPREQUEST *b);
bool LoadWQs(HWND combo, SIMSESSION *s);
// The entry chosen in the box: among the baskets that may route, or any.
const Basket *GetSelectedHandle(HWND dlg, USHORT combo, bool routableOnly = true);
void SelectUID(HWND combo, const std::string &wb);
// The default priority of the item's class (1 when none is stored), kept per process.
USHORT SetDefaultPrty(WIPREQUEST *b, USHORT i);

} // namespace kqz::wp

#endif
