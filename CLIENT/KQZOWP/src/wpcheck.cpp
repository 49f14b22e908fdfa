// Check-in and check-out of the selected items, the take-over question of an
// administrator, and the two work-basket exits: the overload exit of a full
// work basket and the next-work-basket exit of an index class.
#include "wpdata.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauux.h"
#include "kqzoif.h"

#include "kqz/win.h"

#include <cstddef>
#include <cstring>

namespace kqz::wp {

// Checks items in and out one at a time inside the shared per-item loop, and runs the two
// work-basket exits on behalf of other commands. Check-in first settles who holds the item, then
// wraps the library call in its own transaction; check-out makes its call without one. Both exits
// get the same record from BuildUserExitStruct and can change the work basket, one by rewriting
// the request's target, the other through the caller's string. Results travel as WIP_RC_* codes,
// where 0 also means there was nothing to ask or to run.
static_assert(sizeof(WBUSEREXITDATA) == sizeof(OVERLOADEXITDATA) &&
                  offsetof(WBUSEREXITDATA, hSession) == offsetof(OVERLOADEXITDATA, hSession) &&
                  offsetof(WBUSEREXITDATA, szUserId) == offsetof(OVERLOADEXITDATA, szText),
              "the exit record is the client base's overload record");

namespace {

constexpr USHORT kCtxCheckout = 2755, kCtxCheckin = 2756, kCtxOverload = 2430, kCtxExitRc = 2428, kCtxClassExit = 2429;
constexpr ULONG kMsgTakeOver = 4114;

// Copies an id into a writable buffer of UID_LENGTH bytes for calls that take a non-const pointer.
// Only UID_LENGTH - 1 bytes are copied, so the last byte stays NUL.
char *Mutable(char *buf, const char *id)
{
    std::memset(buf, 0, UID_LENGTH);
    std::memcpy(buf, id, UID_LENGTH - 1);
    return buf;
}

} // namespace

// Yields WIP_RC_SKIP when nobody holds the item and 0 when no question is due: the user holds it,
// or is no administrator and the library call is left to decide. Otherwise the administrator's
// answer comes back as YES, NO or STOP.
USHORT ProcessAdminCheckin(Run &r, USHORT i, bool backOutFirst)
{
    WIPREQUEST *b = r.b;
    const std::string holder = b->pCheckedOutBy ? std::string(b->pCheckedOutBy[i]) : std::string();
    if (holder.empty())
        return WIP_RC_SKIP;
    if (!b->fAdmin || holder == b->szUserId)
        return 0;
    // A caller with a transaction open has it backed out before the box goes up, so it does not
    // stay open while the user thinks.
    if (backOutFirst && !BackOut(r, r.title, i))
        return WIP_RC_FAILED;
    std::string name, type;
    if (!GetObjectName(b, i, false, &name, &type))
        return WIP_RC_FAILED;
    // Cancel is offered only with several items, where it stops the rest; the second button, No,
    // is the default.
    const ULONG buttons = r.Many() ? MB_YESNOCANCEL : MB_YESNO;
    switch (Box(b->hwndOwner, r.title, kMsgTakeOver, buttons | MB_WARNING | MB_DEFBUTTON2, 0, type, name, holder)) {
    case MBID_YES: return WIP_RC_YES;
    case MBID_NO: return WIP_RC_NO;
    case MBID_CANCEL: return WIP_RC_STOP;
    default: return WIP_RC_FAILED;
    }
}

USHORT ProcessCheckout(Run &r)
{
    return ForEachItem(r, kPrivCheck, 2537, 4125, [&](USHORT i) -> USHORT {
        char id[UID_LENGTH];
        Mutable(id, r.Item(i));
        RCSTRUCT rc{};
        const LONG code = Call("Qx3CheckOutItem", id, [&] { return Qx3CheckOutItem(r.b->hSession, id, nullptr, &rc); });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxCheckout, kRcHeld);
        if (c == WIP_RC_DONE)
            return Change(r, kChangeReread, i) ? WIP_RC_DONE : WIP_RC_FAILED;
        return c;
    });
}

USHORT ProcessCheckin(Run &r)
{
    return ForEachItem(r, kPrivCheck, 2537, 4125, [&](USHORT i) -> USHORT {
        const USHORT a = ProcessAdminCheckin(r, i, false);
        if (a == WIP_RC_SKIP || a == WIP_RC_NO)
            return WIP_RC_SKIP;
        if (a == WIP_RC_FAILED || a == WIP_RC_STOP)
            return a;
        // Only 0 and YES go on to the check-in; any other code counts as a failure.
        if (a != 0 && a != WIP_RC_YES)
            return WIP_RC_FAILED;
        // A saved session means a transaction is already open, so the item fails before a second
        // one is started.
        if (r.b->hSavedSession) {
            Log(kMsgLib, 0, kCtxCheckin);
            return WIP_RC_FAILED;
        }
        if (!StartTrans(r, kCtxCheckin))
            return WIP_RC_FAILED;
        char id[UID_LENGTH];
        Mutable(id, r.Item(i));
        RCSTRUCT rc{};
        const LONG code = Call("Qx3CheckInItem", id, [&] { return Qx3CheckInItem(r.b->hSession, id, nullptr, &rc); });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxCheckin, 0);
        if (c != WIP_RC_DONE)
            return c;
        // The change is recorded before the commit, and the item counts as done only when both
        // succeed.
        if (!Change(r, kChangeReread, i) || !EndTrans(r, kCtxCheckin, FM_END_COMMIT))
            return WIP_RC_FAILED;
        return WIP_RC_DONE;
    });
}

// Asks the owner for its index form only when one item is selected; with several, the item id
// stays zero.
bool BuildUserExitStruct(WIPREQUEST *b, USHORT i, USHORT reason, WBUSEREXITDATA *out)
{
    std::memset(out, 0, sizeof *out);
    if (b->sel.usCount == 1) {
        UXITEMSTRUCT *form = nullptr;
        char id[UID_LENGTH];
        Mutable(id, b->sel.pUids[i]);
        // The form becomes this function's to free, its value block first because the pointer to
        // it lies in the form.
        if (LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYUSEREXIT, MPFROMP(&form), MPFROMP(id))) && form) {
            std::memcpy(out->uidItem, form->achItemID, UID_LENGTH);
            std::memcpy(out->uidWorkBasket, form->achWorkBasketID, UID_LENGTH);
            std::memcpy(out->szUserId, form->szUserID, WIP_USERID_SIZE);
            // The index values are in one block that the first entry names.
            if (form->pEntries && form->usCount && form->pEntries[0].pszValue)
                DA_FREE(form->pEntries[0].pszValue);
            DA_FREE(form);
        } else {
            std::memcpy(out->uidItem, b->sel.pUids[i], UID_LENGTH - 1);
        }
    }
    if (!out->szUserId[0])
        std::memcpy(out->szUserId, b->szUserId, WIP_USERID_SIZE);
    // Overwrites whatever basket the form supplied, since for these reasons the field carries the
    // chosen work flow.
    if (reason == WIP_REASON_STARTFLOW || reason == WIP_REASON_CHANGEFLOW)
        std::memcpy(out->uidWorkBasket, b->uidChosenWF, UID_LENGTH);
    // While a transaction is open, hSession is the transaction's handle, so the exit gets the
    // saved session instead.
    out->hSession = b->hSavedSession ? b->hSavedSession : b->hSession;
    return true;
}

// The exit's answer decides: an empty id stops the run, the proposed target again sets *override
// to 1, and another id becomes the request's new target with *override 0.
USHORT OverloadUserExit(Run &r, USHORT reason, USHORT i, ULONG *override)
{
    WIPREQUEST *b = r.b;
    const std::string target = Id(b->uidTarget);
    const Basket *bk = FindBasket(target);
    if (!bk) {
        DALogError(kSource, 0, kMsgExit, 0, kCtxOverload, target.c_str(), nullptr);
        return WIP_RC_FAILED;
    }
    WBUSEREXITDATA rec{};
    if (!BuildUserExitStruct(b, i, reason, &rec))
        return WIP_RC_FAILED;
    char chosen[UID_LENGTH];
    SetId(chosen, {});
    if (Cancelled(b))
        return WIP_RC_STOP;
    OVERLOADEXITDATA data;
    // A plain byte copy is enough because the assertion at the top ties the two records' size and
    // key offsets together.
    std::memcpy(&data, &rec, sizeof data);
    auto exitFn = reinterpret_cast<PFNOVERLOADEXIT>(reinterpret_cast<void (*)()>(bk->overload));
    const USHORT er = exitFn(b->hwndOwner, reason, b->sel.usCount, i, b->sel.pUids[0], data, target.c_str(), chosen);
    if (er != 0) {
        Log(kMsgExit, er, kCtxExitRc);
        return WIP_RC_FAILED;
    }
    const std::string to = Id(chosen);
    if (to.empty()) {
        *override = 0;
        return WIP_RC_STOP;
    }
    if (to == target) {
        *override = 1;
    } else {
        *override = 0;
        SetId(b->uidTarget, to);
    }
    return WIP_RC_CHOSEN;
}

// Leaves *wb untouched unless the exit ran and succeeded. The exit is looked up by the first
// item's class, and class 0 is used when there are no classes.
USHORT NextWBUserExit(WIPREQUEST *b, std::string *wb, USHORT reason, ULONG callerValue)
{
    PFN fn = nullptr;
    const USHORT cls = b->pusClasses ? b->pusClasses[0] : 0;
    if (UxLoadUserExit(b->hSavedSession ? b->hSavedSession : b->hSession, WIP_NEXTWB_EXIT_KIND, cls, &fn) != 0)
        return WIP_RC_FAILED;
    if (!fn)
        return 0;
    WBUSEREXITDATA rec{};
    if (!BuildUserExitStruct(b, 0, reason, &rec))
        return WIP_RC_FAILED;
    char local[UID_LENGTH];
    SetId(local, *wb);
    ULONG goOn = 1;
    auto exitFn = reinterpret_cast<PFNWIPNEXTWBEXIT>(reinterpret_cast<void (*)()>(fn));
    // The exit gets the address of this function's own copy of callerValue, so a change to it does
    // not reach the caller.
    const USHORT er = exitFn(b->hwndOwner, reason, b->sel.usCount, b->sel.pUids[0], rec, local, &callerValue, &goOn);
    if (er != 0) {
        Log(kMsgExit, er, kCtxClassExit);
        return WIP_RC_FAILED;
    }
    // The go-on flag counts for forward alone; with other reasons a cleared flag is ignored and
    // the basket is still taken over.
    if (reason == WIP_REASON_FORWARD && !goOn)
        return WIP_RC_STOP;
    *wb = Id(local);
    return 0;
}

} // namespace kqz::wp
