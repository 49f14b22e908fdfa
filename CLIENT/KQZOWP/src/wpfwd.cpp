// Forward, remove from work basket and priority: the three dialogs, which
// fill the request block on the window thread, and the three actions, which
// run on the worker.
#include "wpdata.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzauci.h"

#include "kqz/win.h"

#include <cstdlib>
#include <cstring>

namespace kqz::wp {

namespace {

// Forward dialog.
constexpr USHORT kFwdCombo = 2101, kFwdActivate = 2102, kFwdCheckin = 2103, kFwdPriority = 2104, kFwdOk = 2106,
                 kFwdCancel = 2107;
// Remove dialog.
constexpr USHORT kRmvCheckin = 2121, kRmvIcon = 2125, kRmvOk = 2122, kRmvCancel = 2123;
// Priority dialog.
constexpr USHORT kPrtyEntry = 2141, kPrtyOk = 2142, kPrtyCancel = 2143;
constexpr USHORT kTitleForward = 2304, kTitlePriority = 2305, kTitleRemove = 2306;
constexpr USHORT kKeysHelp = 10542;
constexpr ULONG kMsgInBasket = 4112, kMsgOnRouteOne = 2506, kMsgOnRouteMany = 4124, kMsgNoBasketOne = 6593,
                kMsgNoBasketMany = 4129, kMsgRouteHeldOne = 2540, kMsgRouteHeldMany = 4126;
constexpr USHORT kHelpOnRouteMany = 2435, kHelpNoBasketOne = 2440, kHelpNoBasketMany = 2446, kHelpHeldMany = 2437;
constexpr USHORT kCtxForward = 2720, kCtxNotWip = 2790, kCtxRemove = 2732, kCtxPriority = 2775, kCtxActivate = 2750;
// Limits both the entry fields and Number, so a pasted or preset text is held to the same length
// as a typed one.
constexpr USHORT kPriorityChars = 5;
constexpr USHORT kReleaseNever = 4; // a snapshot's release type that keeps the item from being activated
constexpr SHORT kPriorityUnknown = -1;

// The request block that Keep stored in the window, or null while WM_INITDLG has not come yet.
WIPREQUEST *DlgBlock(HWND dlg)
{
    return static_cast<WIPREQUEST *>(WinQueryWindowPtr(dlg, QWL_USER));
}

// Reads at most 127 characters, which is ample for a priority; for the combo box the callers ask
// only whether there is any text.
std::string Text(HWND dlg, USHORT id)
{
    char buf[128] = {};
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

bool Checked(HWND dlg, USHORT id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Enable(HWND dlg, USHORT id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on ? TRUE : FALSE);
}

// A whole number of at most five digits, else -1.
long Number(const std::string &s)
{
    // Blanks around the digits are ignored: " 42 " gives 42. An empty text, "12a", "-1" and
    // "123456" all give -1. The largest result is 99999, which is more than a USHORT holds, so
    // callers check the range before they narrow it.
    size_t a = 0, e = s.size();
    while (a < e && s[a] == ' ')
        ++a;
    while (e > a && s[e - 1] == ' ')
        --e;
    if (a == e || e - a > kPriorityChars)
        return -1;
    long v = 0;
    for (size_t k = a; k < e; ++k) {
        if (s[k] < '0' || s[k] > '9')
            return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// Set-up common to the three dialogs; false when the block cannot be kept.
bool Keep(HWND dlg, MPARAM mp2)
{
    // Dismisses the dialog itself on failure, so the caller has only to return.
    if (!WinSetWindowPtr(dlg, QWL_USER, PVOIDFROMMP(mp2))) {
        Log(kMsgWinCall, 0);
        WinDismissDlg(dlg, 1);
        return false;
    }
    return true;
}

// What all three dialogs answer alike; true when the message was handled.
bool Common(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, USHORT ok, USHORT cancel, USHORT first, USHORT last,
            MRESULT *out)
{
    switch (msg) {
    case HM_QUERY_KEYS_HELP: *out = MRFROMSHORT(kKeysHelp); return true;
    case WM_CLOSE:
        // Closing the window is turned into a press of the cancel button, so that there is a
        // single way of cancelling, through WM_COMMAND.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(cancel), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        *out = MRFROMLONG(0);
        return true;
    case WM_CHAR: {
        // For WM_CHAR the flags are in the low half of mp1 and the virtual key in the high half of
        // mp2. A key that TabPastDisabledButton does not take goes on to the default procedure.
        const USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        if ((flags & KC_VIRTUALKEY) && TabPastDisabledButton(dlg, vkey, flags, ok, cancel, first, last)) {
            *out = MRFROMLONG(TRUE);
            return true;
        }
        return false;
    }
    default: return false;
    }
}

// ---- forward ----

void SetRouteToButton(HWND dlg, WIPREQUEST *b)
{
    // A target is needed in any case. The priority may be left empty with several items, each of
    // which then gets its own, but a single item must show one.
    const bool on = !Text(dlg, kFwdCombo).empty() && (b->sel.usCount > 1 || !Text(dlg, kFwdPriority).empty());
    Enable(dlg, kFwdOk, on);
}

// One item can be activated if it is suspended and the user has the right; with several the box is
// offered and the items are not looked at here. It always starts cleared.
void SetActivateBox(HWND dlg, WIPREQUEST *b)
{
    bool on = true;
    if (b->sel.usCount == 1)
        on = (b->pusStatus[0] & WIP_ST_SUSPENDED) && Grants(b, 0, kPrivSuspend);
    WinSendDlgItemMsg(dlg, kFwdActivate, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    Enable(dlg, kFwdActivate, on);
}

// The one item's priority and the next work basket of its flow.
ULONG SetFwdDlgSingleItem(HWND dlg, WIPREQUEST *b, std::string *proposal, bool *allVisited)
{
    // An item in no basket has no priority to read and goes straight to the default for its class.
    const std::string wb = Id(b->uidItemWB);
    USHORT priority = 0;
    if (!wb.empty()) {
        const LONG code = ItemPriority(b->hSession, b->sel.pUids[0], &priority);
        if (code != 0 && code != kRcNotInBasket)
            Log(kMsgLib, static_cast<ULONG>(code), 0, "Qx3GetWorkBasketItemPriority");
    }
    // Zero covers both an item without a priority and a read that failed, since the variable
    // started at 0. A value above the maximum is replaced too, so the field opens with something
    // OK will accept.
    if (priority == 0 || priority > WIP_PRIORITY_MAX) {
        b->usPriority = SetDefaultPrty(b, 0);
        priority = b->usPriority;
    }
    WinSetDlgItemText(dlg, kFwdPriority, std::to_string(priority).c_str());
    if (b->pusStatus[0] & WIP_ST_ONROUTE) {
        char id[UID_LENGTH] = {};
        std::memcpy(id, b->sel.pUids[0], UID_LENGTH - 1);
        RCSTRUCT rc{};
        if (Qx3GetNextWorkBasketInWorkFlow(b->hSession, id, nullptr, &rc) != 0) {
            // A failed look-up is only logged: the dialog opens without a proposal and the user
            // picks the basket.
            Log(kMsgLib, rc.ulRC, 0, "Qx3GetNextWorkBasketInWorkFlow");
        } else if (rc.usParam == 1 && rc.ulParam1) {
            *proposal = Id(reinterpret_cast<const char *>(rc.ulParam1));
        } else {
            *allVisited = Grants(b, 0, kPrivEndFlow);
        }
        // The id was copied to the proposal above, so the library's memory can go now.
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(b->hSession, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
    }
    return 0;
}

// Sets up the forward dialog and answers 0 to open it. Anything else is translated by ForwardInit
// into the result the dialog ends with.
ULONG ProcessFwdInitDlg(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    const bool many = b->sel.usCount > 1;
    const std::string wb = Id(b->uidItemWB);
    // One item needs the priority right on itself and, if it is in a basket, on that basket.
    // Several items are checked one by one in ForwardItem.
    const bool mayPriority =
        many || (Grants(b, 0, kPrivPriority) && (wb.empty() || BasketGrants(b->hSession, wb.c_str(), kPrivPriority)));
    WinSendDlgItemMsg(dlg, kFwdPriority, EM_SETTEXTLIMIT, MPFROMSHORT(kPriorityChars), MPVOID);
    Enable(dlg, kFwdPriority, mayPriority);
    SetCheckinBox(dlg, kFwdCheckin, b);
    SetActivateBox(dlg, b);
    // The combo must be filled before the proposal can be selected in it further down.
    if (!LoadWQs(WinWindowFromID(dlg, kFwdCombo), b->hSession))
        return 1;
    std::string proposal;
    bool allVisited = false;
    if (!many) {
        if (const ULONG r = SetFwdDlgSingleItem(dlg, b, &proposal, &allVisited))
            return r;
    }
    // The exit may put another basket in place of the proposal or supply one where there was none,
    // so rights are checked after it.
    if (const USHORT r = NextWBUserExit(b, &proposal, WIP_REASON_FORWARD, allVisited ? 1 : 0))
        return r;
    if (!proposal.empty()) {
        if (BasketGrants(b->hSession, proposal.c_str(), kPrivRoute)) {
            SelectUID(WinWindowFromID(dlg, kFwdCombo), proposal);
        } else if (const USHORT a = NextWBnoAccess(dlg, kTitleForward, proposal)) {
            return a;
        }
    }
    // Runs after the exit has been told that all baskets were visited. If the user completes the
    // flow instead, the nonzero answer ends this set-up; if he declines, the dialog goes on.
    if (allVisited)
        if (const ULONG r = ProcessAllWBVisited(dlg, b))
            return r;
    SetRouteToButton(dlg, b);
    return 0;
}

// Checks the entries and stores them in the block. A bad entry shows a message and returns without
// dismissing, so the dialog stays open for correction.
void ProcessFwdRouteToDlg(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    const Basket *target = GetSelectedHandle(dlg, kFwdCombo);
    if (!target) {
        Box(dlg, kTitleForward, kMsgNoTarget, MB_OK | MB_INFORMATION, 0);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kFwdCombo));
        return;
    }
    const std::string typed = Text(dlg, kFwdPriority);
    // With several items a blank field means that each keeps or is given its own priority. With
    // one item the same blank falls through to Number, yields -1 and is refused.
    if (b->sel.usCount > 1 && Number(typed) < 0 && typed.find_first_not_of(' ') == std::string::npos) {
        b->usPriority = WIP_PRIORITY_NONE;
    } else {
        const long v = Number(typed);
        if (v < 0) {
            Box(dlg, kTitlePriority, kMsgBadPriority, MB_OK | MB_INFORMATION, 0);
            return;
        }
        // Checked while still a long: 70000 passes Number with its five digits, but narrowed to a
        // USHORT it would become 4464.
        if (v < static_cast<long>(WIP_PRIORITY_MIN) || v > static_cast<long>(WIP_PRIORITY_MAX)) {
            Box(dlg, kTitleForward, kMsgBadPriority, MB_OK | MB_INFORMATION, 0);
            return;
        }
        b->usPriority = static_cast<USHORT>(v);
    }
    SetId(b->uidTarget, target->id);
    if (Checked(dlg, kFwdCheckin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    if (Checked(dlg, kFwdActivate))
        b->fsOptions |= WIP_OPT_ACTIVATE;
    WinDismissDlg(dlg, kFwdOk);
}

// ---- the forward action ----

// Routes an item that is on no work-flow route.
USHORT ProcessFwdNotWip(Run &r, USHORT i, const std::string &wb, USHORT reason, ULONG *override, USHORT priority)
{
    // Answers 0 when the item was routed, WIP_RC_YES when the overload exit lets a full basket be
    // used and the caller should try again, and otherwise the code that ends this item.
    WIPREQUEST *b = r.b;
    bool applied = false;
    char item[UID_LENGTH] = {}, target[UID_LENGTH] = {};
    std::memcpy(item, r.Item(i), UID_LENGTH - 1);
    std::memcpy(target, b->uidTarget, UID_LENGTH - 1);
    RCSTRUCT rc{};
    LONG code;
    // An item in no basket is added to the target, one in a basket is routed from there. These are
    // different library calls, so wb must be what the item was really found in.
    if (wb.empty()) {
        if (priority == WIP_PRIORITY_NONE) {
            priority = SetDefaultPrty(b, i);
            applied = true;
        }
        code = Call("Qx3AddWorkBasketItem", item,
                    [&] { return Qx3AddWorkBasketItem(b->hSession, target, item, priority, *override, nullptr, &rc); });
    } else {
        // The routing call wants a definite priority, so the item's own is read and passed back.
        // With own priority 10 and none chosen, 10 is sent and applied stays false; with 20
        // chosen, 20 is sent and applied becomes true.
        if (priority == WIP_PRIORITY_NONE) {
            USHORT own = 0;
            const LONG p = ItemPriority(b->hSession, item, &own);
            // The item left its basket after the snapshot was taken. That is no error here: it
            // takes the default priority of its class.
            if (p == kRcNotInBasket) {
                priority = SetDefaultPrty(b, i);
                applied = true;
            } else if (p != 0) {
                Log(kMsgLib, static_cast<ULONG>(p), 0, "Qx3GetWorkBasketItemPriority");
                BackOut(r, kCtxNotWip, i);
                return WIP_RC_FAILED;
            } else {
                priority = own;
            }
        } else {
            applied = true;
        }
        code = Call("Qx3RouteWipItem", item, [&] {
            return Qx3RouteWipItem(b->hSession, item, target, *override, static_cast<SHORT>(priority), nullptr, &rc);
        });
    }
    // The step is backed out before the exit is asked, and the override is left in the caller's
    // variable for the next attempt.
    if (code == kRcFull) {
        if (!BackOut(r, kCtxNotWip, i))
            return WIP_RC_FAILED;
        const USHORT o = OverloadUserExit(r, reason, i, override);
        return o == WIP_RC_CHOSEN ? WIP_RC_YES : o;
    }
    const USHORT c = CheckOimRc(r, i, code, rc, kCtxNotWip, kRcHasWorkslip);
    if (c == WIP_RC_ACCESS)
        return c;
    if (c == WIP_RC_DONE) {
        // The row is marked for reading again only if a priority was set that the window may not
        // show yet.
        if (applied && !Change(r, kChangeReread, i))
            return WIP_RC_FAILED;
        return 0;
    }
    return c;
}

// Where the item came from, when the owner is a document window and the
// item left another work basket: that window is refreshed at the end.
void RememberSource(Run &r, USHORT i, const std::string &from)
{
    // The cached item is dropped as well, since its cached basket is now out of date.
    WIPREQUEST *b = r.b;
    if (LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYTYPE, MPVOID, MPVOID)) == LOW_OBJ_DOCUMENT &&
        from != Id(b->uidTarget)) {
        r.sourceWindow = HWNDFROMMP(WinSendMsg(b->hwndOwner, WM_DM_QUERYOWNER, MPVOID, MPVOID));
        RCSTRUCT rc{};
        AuInvalidateItem(nullptr, r.Item(i), 15, &rc);
    }
}

// Forwards one item, from fresh snapshot to commit. Items on a flow's route are routed here; the
// others go through ProcessFwdNotWip.
USHORT ForwardItem(Run &r, USHORT i)
{
    WIPREQUEST *b = r.b;
    char item[UID_LENGTH] = {};
    std::memcpy(item, r.Item(i), UID_LENGTH - 1);
    // The cached copy is dropped before the snapshot is taken, so that basket, flow and priority
    // are current. The 15 is the mask that wpflow.cpp calls kCacheAllParts.
    RCSTRUCT inv{};
    AuInvalidateItem(nullptr, item, 15, &inv);
    std::string wb, wf;
    bool access = false;
    USHORT current = 0, release = FM_RELEASE_NONE;
    const USHORT g = GetCurrentWorkBasket(b, nullptr, i, &wb, &access, &wf, &current, &release);
    if (g == WIP_RC_GONE)
        return ProcessInvalidUid(b, i, r.title);
    if (g != 0)
        return WIP_RC_FAILED;
    if (!wb.empty())
        b->pusStatus[i] |= WIP_ST_INWORKBSKT;
    // Routing takes the item out of its basket, so an item that lies in one needs that right as
    // well.
    if (!Grants(b, i, kPrivRoute) || (!wb.empty() && !Grants(b, i, kPrivRemoveWB)))
        return WIP_RC_ACCESS;
    const bool mayPriority =
        Grants(b, i, kPrivPriority) && (wb.empty() || BasketGrants(r.Plain(), wb.c_str(), kPrivPriority));
    ULONG override = 0;
    // Another round follows only when the overload exit has approved a full basket. The checks run
    // again, but the question about the basket does not, as its answer is kept in confirmed.
    for (;;) {
        std::string itemWB;
        if (const USHORT v = VerifyCurrWorkBasket(r, i, &itemWB))
            return v;
        if (!r.confirmed[i]) {
            const USHORT q = ProcessInWBMsg(r, i, itemWB, kMsgInBasket);
            if (q == WIP_RC_YES)
                r.confirmed[i] = true;
            else if (q != 0)
                return q;
        }
        if (const USHORT u = UpdateItemStatus(r, i))
            return u;
        // With fAdmin the check-in comes before routing, otherwise after it. A No here skips the
        // item, because it is not to be forwarded without its check-in.
        if (b->fAdmin) {
            const USHORT c = ProcessCheckinFlag(r, i);
            if (c == WIP_RC_SKIP || c == WIP_RC_NO || c == WIP_RC_ACCESS)
                return c == WIP_RC_ACCESS ? c : WIP_RC_SKIP;
            if (c != 0)
                return c;
        }
        // Opened before routing, so that routing, check-in and activation are committed together.
        if ((b->fsOptions & (WIP_OPT_CHECKIN | WIP_OPT_ACTIVATE)) && !StartTrans(r, kCtxForward))
            return WIP_RC_FAILED;
        const bool chosen = b->usPriority != WIP_PRIORITY_NONE;
        if (b->pusStatus[i] & WIP_ST_ONROUTE) {
            // Without the right, or without a choice, the priority from the snapshot is sent back
            // unchanged.
            const USHORT priority = mayPriority && chosen ? b->usPriority : current;
            char target[UID_LENGTH] = {};
            std::memcpy(target, b->uidTarget, UID_LENGTH - 1);
            RCSTRUCT rc{};
            LONG code = Call("Qx3RouteWipItem", item, [&] {
                return Qx3RouteWipItem(b->hSession, item, target, override, static_cast<SHORT>(priority), nullptr, &rc);
            });
            // The library has no work slip for an item whose status says it is on a route, so it
            // is handled as a conflict with another user.
            if (code == kRcNoWorkslip) {
                const USHORT c =
                    ProcessUserConflict(r, i, kMsgRouteHeldOne, kMsgRouteHeldMany, r.Many() ? kHelpHeldMany : 0);
                return c;
            }
            if (code == kRcFull) {
                if (!BackOut(r, kCtxForward, i))
                    return WIP_RC_FAILED;
                const USHORT o = OverloadUserExit(r, WIP_REASON_FORWARD, i, &override);
                if (o == WIP_RC_CHOSEN)
                    continue;
                return o;
            }
            // The item is already in the target basket, which is what was asked for, so the later
            // steps still run.
            if (code == kRcInBasket)
                code = 0;
            const USHORT c = CheckOimRc(r, i, code, rc, kCtxForward, kRcHasWorkslip);
            if (c != WIP_RC_DONE)
                return c;
            RememberSource(r, i, wb);
            const std::string target2 = Id(b->uidTarget);
            // If the window shows basket A and the target is B, the row is marked as gone. If the
            // window shows B, or no basket at all, the row stays and is read again.
            if (!Change(r, IsNull(b->uidWindowWB) || Id(b->uidWindowWB) == target2 ? kChangeReread : kChangeGone, i))
                return WIP_RC_FAILED;
        } else {
            // Without the right to set it the item keeps its own (a default when it has none yet).
            USHORT priority = WIP_PRIORITY_NONE;
            // A chosen priority is used if the user may set it. If he may not, a valid present one
            // is kept. In all other cases WIP_PRIORITY_NONE goes on, and ProcessFwdNotWip finds
            // the item's own or the default.
            if (mayPriority && chosen)
                priority = b->usPriority;
            else if (!mayPriority && current >= WIP_PRIORITY_MIN && current <= WIP_PRIORITY_MAX)
                priority = current;
            const USHORT c = ProcessFwdNotWip(r, i, wb, WIP_REASON_FORWARD, &override, priority);
            if (c == WIP_RC_YES)
                continue;
            if (c != 0)
                return c;
            RememberSource(r, i, wb);
            if (!IsNull(b->uidWindowWB) && Id(b->uidWindowWB) != Id(b->uidTarget) && !Change(r, kChangeGone, i))
                return WIP_RC_FAILED;
        }
        if (const USHORT f = ProcessFlags(r, i, wb, release != kReleaseNever))
            return f;
        if (!b->fAdmin) {
            const USHORT c = ProcessCheckinFlag(r, i);
            if (c == WIP_RC_STOP || c == WIP_RC_SKIP || c == WIP_RC_BUSY || c == WIP_RC_ACCESS)
                return c;
            // An answer other than those above backs the routing out, so the item does not arrive
            // in the target without its check-in.
            if (c != 0) {
                BackOut(r, kCtxForward, i);
                return WIP_RC_FAILED;
            }
        }
        if (!EndTrans(r, kCtxForward, FM_END_COMMIT))
            return WIP_RC_FAILED;
        // Set after the commit, so ProcessForward updates the target basket's window only if at
        // least one item got there.
        r.forwarded = true;
        return 0;
    }
}

} // namespace

USHORT ProcessForward(Run &r)
{
    if (!EnsureBaskets(r.b->hSession, &r.errLog))
        return WIP_RC_FAILED;
    const USHORT c = ForEachItem(r, kPrivRoute, 2537, 4125, [&](USHORT i) { return ForwardItem(r, i); });
    // Both updates wait until the loop is over and are done whatever its result, since some items
    // may have moved before it stopped.
    if (r.sourceWindow)
        WinSendMsg(r.sourceWindow, WM_DM_REFRESH, MPVOID, MPVOID);
    if (r.forwarded)
        WipUpdateTargetWB(r.b);
    return c;
}

// ---- remove from work basket ----

USHORT ProcessRemoveBskt(Run &r)
{
    // Takes items out of their work baskets. An item on a route is refused, because its flow
    // decides where it lies; it has to be removed from the flow first.
    WIPREQUEST *b = r.b;
    return ForEachItem(r, kPrivRemoveWB, 2537, 4125, [&](USHORT i) -> USHORT {
        std::string wb;
        if (const USHORT v = VerifyCurrWorkBasket(r, i, &wb))
            return v;
        if (const USHORT u = UpdateItemStatus(r, i))
            return u;
        // Refused before check-in or removal, so nothing has to be undone.
        if (b->hSavedSession) {
            Log(kMsgLib, 0, kCtxRemove);
            return WIP_RC_FAILED;
        }
        if (b->fAdmin) {
            const USHORT c = ProcessCheckinFlag(r, i);
            if (c == WIP_RC_SKIP || c == WIP_RC_ACCESS)
                return c;
            if (c == WIP_RC_FAILED || c == WIP_RC_STOP)
                return c;
        } else if ((b->fsOptions & WIP_OPT_CHECKIN) && !StartTrans(r, kCtxRemove)) {
            return WIP_RC_FAILED;
        }
        if (b->pusStatus[i] & WIP_ST_ONROUTE) {
            // A transaction may have been opened for the check-in just above, so it is backed out
            // before the message waits for an answer.
            BackOut(r, kCtxRemove, i);
            std::string name, type;
            GetObjectName(b, i, false, &name, &type);
            const std::string flow = String(kStrNoName);
            if (!r.Many()) {
                Box(b->hwndOwner, r.title, kMsgOnRouteOne, MB_OK | MB_INFORMATION, 0, type, name, flow);
                return WIP_RC_STOP;
            }
            // With several items Yes skips this one and goes on; No, or any other answer, stops
            // the run.
            return Box(b->hwndOwner, r.title, kMsgOnRouteMany, MB_YESNO | MB_ERROR, kHelpOnRouteMany, type, name,
                       flow) == MBID_YES
                       ? WIP_RC_SKIP
                       : WIP_RC_STOP;
        }
        // An item that is in no basket needs no library call; it is only recorded for the window.
        if (!wb.empty()) {
            char w[UID_LENGTH] = {}, item[UID_LENGTH] = {};
            std::memcpy(w, wb.data(), std::min(wb.size(), size_t(UID_LENGTH - 1)));
            std::memcpy(item, r.Item(i), UID_LENGTH - 1);
            RCSTRUCT rc{};
            const LONG code = Call("Qx3RemoveWorkBasketItem", item,
                                   [&] { return Qx3RemoveWorkBasketItem(b->hSession, w, item, nullptr, &rc); });
            const USHORT c = CheckOimRc(r, i, code, rc, kCtxRemove, kRcNotInBasket);
            if (c != WIP_RC_DONE)
                return c;
            if (!b->fAdmin) {
                const USHORT k = ProcessCheckinFlag(r, i);
                if (k == WIP_RC_ACCESS || k == WIP_RC_STOP)
                    return k;
                // The item is out of its basket by now, and that is committed although the
                // check-in failed. The run still reports the failure.
                if (k != 0) {
                    EndTrans(r, kCtxRemove, FM_END_COMMIT);
                    return WIP_RC_FAILED;
                }
            }
        }
        // A window that shows no particular basket keeps the row and reads it again; a basket
        // window loses it. The commit comes last, after the change has been recorded.
        if (!Change(r, IsNull(b->uidWindowWB) ? kChangeReread : kChangeGone, i) ||
            !EndTrans(r, kCtxRemove, FM_END_COMMIT))
            return WIP_RC_FAILED;
        return 0;
    });
}

// ---- priority ----

USHORT ProcessPriority(Run &r)
{
    // Sets one priority, already checked by PriorityOk, on each item. There is a single library
    // call per item, so no transaction is opened here.
    WIPREQUEST *b = r.b;
    return ForEachItem(r, kPrivPriority, 2537, 4125, [&](USHORT i) -> USHORT {
        std::string wb;
        if (const USHORT v = VerifyCurrWorkBasket(r, i, &wb))
            return v;
        // A priority belongs to an item's place in a basket, so an item without one cannot have
        // it. A single item ends the run; with several the user may skip it.
        if (wb.empty()) {
            std::string name, type;
            GetObjectName(b, i, false, &name, &type);
            if (!r.Many()) {
                Box(b->hwndOwner, r.title, kMsgNoBasketOne, MB_OK | MB_ERROR, kHelpNoBasketOne, type, name);
                return WIP_RC_STOP;
            }
            return Box(b->hwndOwner, r.title, kMsgNoBasketMany, MB_YESNO | MB_ERROR, kHelpNoBasketMany, type, name) ==
                           MBID_YES
                       ? WIP_RC_SKIP
                       : WIP_RC_STOP;
        }
        char item[UID_LENGTH] = {};
        std::memcpy(item, r.Item(i), UID_LENGTH - 1);
        RCSTRUCT rc{};
        const LONG code = Call("Qx3SetWorkBasketItemPriority", item, [&] {
            return Qx3SetWorkBasketItemPriority(b->hSession, item, b->usPriority, nullptr, &rc);
        });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxPriority, kRcNotInBasket);
        if (c != WIP_RC_DONE)
            return c;
        // If the item is found in another basket than the one the window shows, it has been moved
        // meanwhile, so its row is marked as gone.
        const bool here = IsNull(b->uidWindowWB) || Id(b->uidWindowWB) == wb;
        return Change(r, here ? kChangeReread : kChangeGone, i) ? WIP_RC_DONE : WIP_RC_FAILED;
    });
}

// ---- activate ----

USHORT ProcessActivate(Run &r)
{
    // Follows the course of ProcessPriority, but an item in no basket is let through to the
    // library.
    WIPREQUEST *b = r.b;
    return ForEachItem(r, kPrivSuspend, 2537, 4125, [&](USHORT i) -> USHORT {
        std::string wb;
        if (const USHORT v = VerifyCurrWorkBasket(r, i, &wb))
            return v;
        char item[UID_LENGTH] = {};
        std::memcpy(item, r.Item(i), UID_LENGTH - 1);
        RCSTRUCT rc{};
        const LONG code =
            Call("Qx3ActivateItem", item, [&] { return Qx3ActivateItem(b->hSession, item, nullptr, &rc); });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxActivate, kRcActivated);
        if (c != WIP_RC_DONE)
            return c;
        // The row is marked as activated where the item is still shown, and as gone if it now lies
        // in another basket.
        const bool here = IsNull(b->uidWindowWB) || Id(b->uidWindowWB) == wb;
        return Change(r, here ? kChangeActivated : kChangeGone, i) ? WIP_RC_DONE : WIP_RC_FAILED;
    });
}

// The window procedure behind all the dialogs here and in wpflow.cpp. What differs between them
// comes from the table; this code stores the block, runs the set-up, passes on control changes and
// ends the dialog.
MRESULT DialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, const DialogKind &k)
{
    MRESULT out = nullptr;
    if (Common(dlg, msg, mp1, mp2, k.ok, k.cancel, k.first, k.last, &out))
        return out;
    WIPREQUEST *b = DlgBlock(dlg);
    switch (msg) {
    case WM_INITDLG: {
        if (!Keep(dlg, mp2))
            return MRFROMLONG(FALSE);
        // Read again because the value fetched at the top dates from before Keep stored the
        // pointer.
        b = DlgBlock(dlg);
        // Set-up calls the library and may take a while. The earlier pointer is restored before
        // the result is looked at, so a failed set-up does not leave the hourglass standing.
        const HPOINTER before = WinDisplayHourGlass(0, TRUE);
        const ULONG r = k.init(dlg, b);
        WinDisplayHourGlass(before, FALSE);
        // The set-up's answer becomes the result of the dialog, so the caller can tell a failure
        // (1) from a quiet cancel.
        if (r != 0) {
            WinDismissDlg(dlg, r);
            return MRFROMLONG(FALSE);
        }
        WinCenterWindow(b->hwndOwner, dlg, TRUE);
        // TRUE tells the system that the set-up has placed the focus itself; with FALSE it would
        // go to the first control instead.
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        // Controls can send notifications while the dialog is being created, before there is a
        // block. During set-up the block is already there, so texts set by it do reach onChange.
        if (b && k.onChange)
            k.onChange(dlg, b, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!b)
            break;
        // OK does not dismiss here, since the handler may refuse the entries. The Escape key
        // arrives as DID_CANCEL and ends with the same result as the cancel button.
        if (SHORT1FROMMP(mp1) == k.ok)
            k.onOk(dlg, b);
        else if (SHORT1FROMMP(mp1) == k.cancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            WinDismissDlg(dlg, k.cancel);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

namespace {

// Turns the set-up's answers into dialog results. A stop, or a flow completed instead, has been
// dealt with already and ends as a cancel; every other nonzero answer becomes 1.
ULONG ForwardInit(HWND dlg, WIPREQUEST *b)
{
    const ULONG r = ProcessFwdInitDlg(dlg, b);
    if (r == 0) {
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kFwdCombo));
        return 0;
    }
    // A set-up that failed (1) is told by the request's start.
    return r == WIP_RC_STOP || r == WIP_RC_CHANGED ? kFwdCancel : 1;
}

// Reacts to typing in the combo, to a pick from its list and to a changed priority, as the OK
// button depends on both fields.
void ForwardChange(HWND dlg, WIPREQUEST *b, USHORT id, USHORT code)
{
    if ((id == kFwdCombo && (code == CBN_EFCHANGE || code == CBN_LBSELECT)) ||
        (id == kFwdPriority && code == EN_CHANGE))
        SetRouteToButton(dlg, b);
}

// The focus falls to OK when the check-in box is greyed.
ULONG RemoveInit(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    SetCheckinBox(dlg, kRmvCheckin, b);
    InsertDlgIcon(dlg, kRmvIcon, SPTR_ICONWARNING);
    const HWND box = WinWindowFromID(dlg, kRmvCheckin);
    WinSetFocus(HWND_DESKTOP, WinIsWindowEnabled(box) ? box : WinWindowFromID(dlg, kRmvOk));
    return 0;
}

// Adds to the options that RemoveInit cleared. It always dismisses, so it runs once per dialog and
// needs no reset of its own.
void RemoveOk(HWND dlg, WIPREQUEST *b)
{
    if (Checked(dlg, kRmvCheckin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    WinDismissDlg(dlg, kRmvOk);
}

ULONG PriorityInit(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    WinSendDlgItemMsg(dlg, kPrtyEntry, EM_SETTEXTLIMIT, MPFROMSHORT(kPriorityChars), MPVOID);
    // A single item shows its present priority. Several may differ, so the field stays empty and
    // OK is greyed until something is typed.
    if (b->sel.usCount == 1) {
        USHORT priority = 0;
        const LONG code = ItemPriority(b->hSession, b->sel.pUids[0], &priority);
        if (code == 0) {
            WinSetDlgItemText(dlg, kPrtyEntry, std::to_string(priority).c_str());
        } else if (code != kRcNotInBasket) {
            Log(kMsgLib, static_cast<ULONG>(code), 0, "Qx3GetWorkBasketItemPriority");
            return 1;
        }
    }
    Enable(dlg, kPrtyOk, !Text(dlg, kPrtyEntry).empty());
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kPrtyEntry));
    return 0;
}

void PriorityChange(HWND dlg, WIPREQUEST *, USHORT id, USHORT code)
{
    if (id == kPrtyEntry && code == EN_CHANGE)
        Enable(dlg, kPrtyOk, !Text(dlg, kPrtyEntry).empty());
}

void PriorityOk(HWND dlg, WIPREQUEST *b)
{
    b->fsOptions = 0;
    // Unlike in the forward dialog a blank is never accepted: Number gives -1, which fails the
    // lower limit like any other bad entry.
    const long v = Number(Text(dlg, kPrtyEntry));
    if (v < static_cast<long>(WIP_PRIORITY_MIN) || v > static_cast<long>(WIP_PRIORITY_MAX)) {
        Box(dlg, kTitlePriority, kMsgBadPriority, MB_OK | MB_INFORMATION, 0);
        return;
    }
    b->usPriority = static_cast<USHORT>(v);
    WinDismissDlg(dlg, kPrtyOk);
}

constexpr DialogKind kForwardDialog{kFwdOk,      kFwdCancel,           kFwdCombo,    kFwdPriority,
                                    ForwardInit, ProcessFwdRouteToDlg, ForwardChange};
// First and last are the same control because check-in is the only one besides the buttons.
constexpr DialogKind kRemoveDialog{kRmvOk, kRmvCancel, kRmvCheckin, kRmvCheckin, RemoveInit, RemoveOk, nullptr};
constexpr DialogKind kPriorityDialog{kPrtyOk,      kPrtyCancel, kPrtyEntry,    kPrtyEntry,
                                     PriorityInit, PriorityOk,  PriorityChange};

} // namespace

} // namespace kqz::wp

using namespace kqz::wp;

// Entry points for the dialogs of this file; each adds its table and leaves the work to
// DialogProc.
KQZ_BEGIN_C

MRESULT WIPForwardDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kForwardDialog);
}

MRESULT WIPRemoveBsktDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kRemoveDialog);
}

MRESULT WIPSetPriorityDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return DialogProc(dlg, msg, mp1, mp2, kPriorityDialog);
}

KQZ_END_C
