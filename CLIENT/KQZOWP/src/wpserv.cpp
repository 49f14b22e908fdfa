// The services every work-flow command shares: the request block's life,
// the per-item loop, the classification of a library code, the item's
// transaction, the change list, the cached work-basket list, the reading of
// an item's status and current work basket, and the standard per-item
// messages.
#include "wpdata.h"

#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauux.h"
#include "kqzauwin.h"
#include "kqzdbcs.h"
#include "kqzfmhist.h"
#include "kqzoar.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kqz::wp {

namespace {

// Context strings of the log entries.
constexpr USHORT kCtxFailure = 2791, kCtxFailureLog = 2426, kCtxNoMemory = 2741, kCtxStatus = 2763, kCtxSnapshot = 2742,
                 kCtxNoAccess = 2797, kCtxFlags = 2760, kCtxConflict = 2719, kCtxBasketExit = 2428, kCtxNames = 2401;
// The standard messages: single item, several, help of several.
constexpr ULONG kMsgNoWBOne = 6630, kMsgNoWBMany = 4130, kMsgBusyOne = 2535, kMsgBusyMany = 4122, kMsgGoneOne = 2536,
                kMsgGoneMany = 4123, kMsgNextNoAccess = 4131;
constexpr USHORT kHelpNoWBMany = 2444, kHelpBusy = 2425, kHelpGone = 2433, kHelpNextNoAccess = 2443;
// ProcessBusy finds the holder's user id this many bytes into the block the library hands back
// with a held item.
constexpr size_t kHolderIdOffset = 8;
constexpr ULONG kCacheAllParts = 15, kMsgNoExit = 6512;

} // namespace

// The static is built on the first call, and the language makes that first call thread-safe.
// Baskets, block count and test hooks all live in this one object, so every command sees the same
// state.
ModuleState &M()
{
    static ModuleState m;
    return m;
}

// ---- the request block ----

WIPREQUEST *NewBlock()
{
    auto *b = static_cast<WIPREQUEST *>(DA_ALLOC(sizeof(WIPREQUEST)));
    if (!b)
        return nullptr;
    // The new block starts with one reference, which belongs to the caller and is given back
    // through ReleaseBlock.
    b->ulRefs = 1;
    b->usPriority = WIP_PRIORITY_NONE;
    ++M().blocks;
    return b;
}

// The caller must already own a reference. Raising a count that has dropped to zero would not stop
// the block from being freed.
void HoldBlock(WIPREQUEST *b)
{
    std::atomic_ref<ULONG>(b->ulRefs).fetch_add(1);
}

void ReleaseBlock(WIPREQUEST *b)
{
    // fetch_sub returns the count before the subtraction. With two holders the first release reads
    // 2 and returns, the second reads 1 and goes on to free. A null block is accepted.
    if (!b || std::atomic_ref<ULONG>(b->ulRefs).fetch_sub(1) != 1)
        return;
    // The cleanup has to come before the semaphore is closed, because it may still release that
    // semaphore, and before the block's memory goes, because it reads the pointers in it.
    ProcessCleanup(b);
    if (b->hmtxCancel)
        DosCloseMutexSem(b->hmtxCancel);
    DA_FREE(b);
    --M().blocks;
}

// The cast is there because atomic_ref needs a non-const object; the counter is only read.
SHORT Busy(const WIPREQUEST *b)
{
    return std::atomic_ref<SHORT>(const_cast<WIPREQUEST *>(b)->sBusy).load();
}

// A negative d counts down again, so begin and end of a piece of work go through the same call.
void AddBusy(WIPREQUEST *b, SHORT d)
{
    std::atomic_ref<SHORT>(b->sBusy).fetch_add(d);
}

// Frees what hangs off the block but not the block itself. Each pointer is cleared after its free,
// so a second run, as from ReleaseBlock, finds nothing to free again.
void ProcessCleanup(WIPREQUEST *b)
{
    for (void **p :
         {reinterpret_cast<void **>(&b->pusStatus), reinterpret_cast<void **>(&b->pCheckedOutBy),
          reinterpret_cast<void **>(&b->pusClasses), reinterpret_cast<void **>(&b->sel.pUids),
          reinterpret_cast<void **>(&b->sel.pPrivStrings), reinterpret_cast<void **>(&b->sel.pusTypes), &b->pSuspend}) {
        if (*p)
            DA_FREE(*p);
        *p = nullptr;
    }
    // With the count at zero Grants refuses every index, and no loop over the selection touches
    // the freed arrays.
    b->sel.usCount = 0;
    b->fsCombined = 0;
    // Only a thread that holds the lock gives it up; for any other this is no error.
    if (b->hmtxCancel)
        (void)DosReleaseMutexSem(b->hmtxCancel);
}

// Missing rights data and an index past the selection both count as a refusal. The tests stand
// before the array access and guard it.
bool Grants(const WIPREQUEST *b, USHORT i, USHORT priv)
{
    return b->sel.pPrivStrings && i < b->sel.usCount && LowCheckAccessControl(b->sel.pPrivStrings[i], priv) != 0;
}

// Turns a fixed-size id field into a string: reads at most UID_LENGTH - 1 characters, so a field
// without terminator is fine, and gives an empty string for a null id. Callers can therefore test
// with empty() and compare with ==.
std::string Id(const char *uid)
{
    if (!uid)
        return {};
    std::string s(uid, strnlen(uid, UID_LENGTH - 1));
    return IsNull(s.c_str()) ? std::string() : s;
}

// A missing pointer, an empty text and a text made up wholly of the digit 0 are all "no id". "000"
// is null, "0010" is not, as the loop stops at the 1.
bool IsNull(const char *uid)
{
    if (!uid || !uid[0])
        return true;
    for (size_t i = 0; i < UID_LENGTH - 1 && uid[i]; ++i)
        if (uid[i] != '0')
            return false;
    return true;
}

// The counterpart of Id: an empty string is stored as a row of '0' digits, which IsNull
// recognises. The target must have room for UID_LENGTH bytes; a longer id is cut so that the
// terminator stays.
void SetId(char *uid, const std::string &id)
{
    std::memset(uid, id.empty() ? '0' : 0, UID_LENGTH);
    uid[UID_LENGTH - 1] = '\0';
    if (!id.empty())
        std::memcpy(uid, id.data(), std::min(id.size(), size_t(UID_LENGTH - 1)));
}

// ---- texts and boxes ----

std::string String(USHORT id)
{
    // Any failure, of the resource library or of the single string, gives an empty text.
    // CheckOimRc relies on that to fall back to another string.
    HMODULE m = 0;
    if (GetResourceDLLHandle(&m) != NO_ERROR)
        return {};
    char buf[256] = {};
    const LONG n = WinLoadString(0, m, id, sizeof buf, buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// When text is given it is the insert and the context is ignored; otherwise context selects the
// insert, and 0 stands for an entry without inserts.
void Log(ULONG msg, ULONG rc, USHORT context, const char *text)
{
    if (text)
        DALogError(kSource, 0, msg, rc, DA_TEXT_CALL_FAILED, text, nullptr);
    else
        DALogError(kSource, 0, msg, rc, context ? context : DA_TEXT_NO_INSERTS, nullptr);
}

// Help 0 leaves out the Help button, and the message number then serves as the help id. Unused
// inserts are passed as empty strings, since the null pointer at the end closes the list.
USHORT Box(HWND owner, USHORT title, ULONG msg, ULONG style, USHORT help, const std::string &i1, const std::string &i2,
           const std::string &i3)
{
    return MsgDisplayMessage(owner, title, nullptr, msg, style | MB_MOVEABLE | (help ? MB_HELP : 0),
                             help ? help : static_cast<USHORT>(msg), i1.c_str(), i2.c_str(), i3.c_str(), nullptr);
}

// ---- the run of one command ----

Run::Run(WIPREQUEST *block, USHORT titleId) : b(block), title(titleId)
{
    // One flag per selected item, so the selection must be in the block before the Run is built.
    confirmed.assign(block->sel.usCount, false);
}

Run::~Run()
{
    // Whatever an interrupted step left open is given up.
    if (b->hSavedSession)
        EndTrans(*this, kCtxFailure, FM_END_ROLLBACK);
    FreeChanges(changes);
}

// Meant for the worker thread. A mutex can be requested again by the thread that owns it, so the
// window thread would get a yes at once. The wait time of 0 makes this a poll that does not block,
// and a block without semaphore cannot be cancelled.
bool Cancelled(WIPREQUEST *b)
{
    // The window thread holds the lock for the whole request: obtaining it
    // means the window let go of the request.
    if (!b->hmtxCancel || DosRequestMutexSem(b->hmtxCancel, 0) != NO_ERROR)
        return false;
    // Nobody keeps it: every later check answers the same.
    DosReleaseMutexSem(b->hmtxCancel);
    return true;
}

// Runs steps for the selection by filling an ItemLoop with callbacks and handing it to RunItems.
// The callbacks capture this function's locals by reference, which holds because the loop is
// finished before the function returns.
USHORT ForEachItem(Run &r, USHORT priv, USHORT busyOne, USHORT busyMany, const std::function<USHORT(USHORT)> &steps)
{
    WIPREQUEST *b = r.b;
    ItemLoop loop;
    loop.count = b->sel.usCount;
    loop.granted = [&](uint16_t i) { return Grants(b, i, priv); };
    loop.steps = [&](uint16_t i) -> uint16_t {
        // The rollback happens here, before the loop learns the code, so steps may return a skip,
        // busy or access code with its transaction still open. Passing i also takes the item's
        // entries out of the change list.
        const USHORT c = steps(i);
        // An item skipped or tried again never leaves its transaction to the next attempt.
        if ((c == WIP_RC_SKIP || c == WIP_RC_BUSY || c == WIP_RC_ACCESS) && b->hSavedSession)
            BackOut(r, kCtxFailure, i);
        return c;
    };
    loop.cancelled = [&] { return Cancelled(b); };
    // A test hook can replace the sleep, so that retries of a busy item need not take real time.
    loop.wait = [](uint32_t ms) {
        if (auto w = M().hooks.wait)
            w(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    loop.conflict = [&](uint16_t i) -> uint16_t { return ProcessUserConflict(r, i, busyOne, busyMany, 2436); };
    loop.violation = [&](uint16_t i) { LowAddAccessViol(b->hSession, b->hwndOwner, &r.violations, r.Item(i)); };
    loop.showViolations = [&] {
        if (r.violations)
            LowShowAccessViol(&r.violations, 1);
    };
    const USHORT c = RunItems(loop);
    // A run that ends early with a code still shows the refused items collected so far, if any are
    // pending.
    if (c != 0 && r.violations)
        LowShowAccessViol(&r.violations, 1);
    return c;
}

// Translates a library code into the code the item loop understands, showing the standard message
// where there is one. The cases in the switch are decided first, so tolerated has an effect only
// for other codes; 0 means that nothing extra is tolerated.
USHORT CheckOimRc(Run &r, USHORT i, LONG code, const RCSTRUCT &rc, USHORT context, LONG tolerated)
{
    switch (code) {
    case kRcBusy: return WIP_RC_BUSY;
    case kRcGone:
    case kRcNotFound: return ProcessInvalidUid(r.b, i, r.title);
    case kRcHeld:
        // The transaction is given up before the message box appears, so it does not stay open
        // while the user thinks about the answer.
        if (!BackOut(r, kCtxFailure, i))
            return WIP_RC_FAILED;
        return ProcessBusy(r, i, rc.ulParam1);
    case kRcNoAccess:
        if (!BackOut(r, kCtxFailure, i))
            return WIP_RC_FAILED;
        return WIP_RC_ACCESS;
    default: break;
    }
    // Example: ProcessCheckinFlag passes kRcNotHeld as tolerated, so checking in an item that
    // nobody holds counts as done.
    if (code == 0 || (tolerated && code == tolerated))
        return WIP_RC_DONE;
    BackOut(r, kCtxFailure, i);
    // Set after the rollback on purpose of order: a failing rollback writes its own handle to
    // errLog, and the error that started it all is the one to keep.
    r.errLog = rc.hErrLog;
    std::string text = String(context);
    if (text.empty())
        text = String(kStrNoName);
    DALogError(kSource, 0, kMsgCallFailed, static_cast<ULONG>(code), kCtxFailureLog, text.c_str(), nullptr);
    return WIP_RC_FAILED;
}

// While a transaction runs, hSession is the transaction's session and hSavedSession the plain one.
// A non-null hSavedSession is thus the mark of an open transaction, and a second call joins it
// instead of opening another.
bool StartTrans(Run &r, USHORT context)
{
    WIPREQUEST *b = r.b;
    if (b->hSavedSession)
        return true;
    RCSTRUCT rc{};
    if (Qx3StartTransaction(b->hSession, nullptr, &rc) != 0 || !rc.ulParam1) {
        r.errLog = rc.hErrLog;
        Log(kMsgLib, rc.ulRC, context);
        return false;
    }
    b->hSavedSession = b->hSession;
    b->hSession = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    return true;
}

// Ends the open transaction, if there is one, and puts the plain session back. On a rollback with
// an item of 0 or more, that item's entries leave the change list too, even when no transaction is
// open, so the windows are not told of changes that did not last.
bool EndTrans(Run &r, USHORT context, USHORT action, int item)
{
    WIPREQUEST *b = r.b;
    bool kept = true;
    if (action == FM_END_ROLLBACK && item >= 0 && r.changes.count)
        kept = RemoveChanges(r.changes, r.Item(static_cast<USHORT>(item)));
    if (!b->hSavedSession)
        return true;
    RCSTRUCT rc{};
    const LONG code = Qx3EndTransaction(b->hSession, action, nullptr, &rc);
    // The sessions are swapped back before the code is looked at. Even after a failed end the
    // block is on its plain session and StartTrans can open a new transaction.
    b->hSession = b->hSavedSession;
    b->hSavedSession = nullptr;
    if (code != 0) {
        r.errLog = rc.hErrLog;
        Log(kMsgLib, static_cast<ULONG>(code), context);
        return false;
    }
    return kept;
}

bool BackOut(Run &r, USHORT context, int item)
{
    return EndTrans(r, context, FM_END_ROLLBACK, item);
}

// Notes a change for the windows and drops the item from the item cache, so that the next read
// does not get old data. An outcome other than kAdded or kNoMemory counts as success and leaves
// the cache alone. Without memory the transaction is rolled back, since the change could not be
// reported.
bool Change(Run &r, USHORT code, USHORT i)
{
    const Added a = AddChange(r.changes, code, r.Item(i));
    if (a == Added::kNoMemory) {
        BackOut(r, kCtxNoMemory);
        return false;
    }
    if (a == Added::kAdded) {
        RCSTRUCT rc{};
        AuInvalidateItem(nullptr, r.Item(i), kCacheAllParts, &rc);
    }
    return true;
}

// ---- work baskets ----

bool ReadBasket(SIMSESSION *s, const char *id, WORKBASKETINFOSTRUCT *out)
{
    char wb[UID_LENGTH] = {};
    std::strncpy(wb, id, UID_LENGTH - 1);
    RCSTRUCT rc{};
    if (Qx3GetWorkBasketInfo(s, wb, nullptr, &rc) != 0 || !rc.ulParam1)
        return false;
    *out = *reinterpret_cast<const WORKBASKETINFOSTRUCT *>(rc.ulParam1);
    // The information has been copied by value, so the library's block can be freed here.
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return true;
}

// A basket that cannot be read grants nothing.
bool BasketGrants(SIMSESSION *s, const char *id, USHORT priv)
{
    WORKBASKETINFOSTRUCT wb{};
    return ReadBasket(s, id, &wb) && LowCheckAccessControl(wb.szWorkBasketPrivString, priv);
}

// Builds the basket list once and answers true at once afterwards. The lock is held during the
// library calls, so a second thread waits and then finds the list ready. After a failure
// basketsBuilt stays false and the next call tries again. The rights stored are those found at the
// time of building.
bool EnsureBaskets(SIMSESSION *s, ULONG *errLog)
{
    ModuleState &m = M();
    std::lock_guard lk(m.basketLock);
    if (m.basketsBuilt)
        return true;
    RCSTRUCT rc{};
    if (Qx3ListWorkBaskets(s, nullptr, &rc) != 0) {
        if (errLog)
            *errLog = rc.hErrLog;
        Log(kMsgLib, rc.ulRC, 0, "Qx3ListWorkBaskets");
        return false;
    }
    // The list is collected here and moved into the shared state at the very end, so a failure
    // halfway leaves no partial list behind.
    std::vector<Basket> list;
    const auto *e = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    bool ok = true;
    for (uintptr_t k = 0; e && k < rc.ulParam2; ++k) {
        Basket bk;
        bk.id = std::string(e[k].itemidWF, strnlen(e[k].itemidWF, FM_ITEMID_SIZE - 1));
        bk.name = std::string(e[k].szWorkFlowName, strnlen(e[k].szWorkFlowName, FM_WB_NAME_SIZE - 1));
        WORKBASKETINFOSTRUCT info{};
        // A basket whose information cannot be read is still listed, with the rights a fresh
        // Basket starts with.
        if (ReadBasket(s, bk.id.c_str(), &info)) {
            bk.mayRoute = LowCheckAccessControl(info.szWorkBasketPrivString, kPrivRoute);
            bk.mayRemove = LowCheckAccessControl(info.szWorkBasketPrivString, kPrivRemoveWB);
            bk.mayPrioritise = LowCheckAccessControl(info.szWorkBasketPrivString, kPrivPriority);
        }
        // Every basket needs its user exit: one that does not load ends the whole build. Success
        // without an exit is logged here under its own message.
        const USHORT lr = UxLoadWbUserExit(s, UX_KIND_WORKBASKET, bk.id.c_str(), &bk.overload, nullptr);
        if (lr != 0 || !bk.overload) {
            if (lr == 0)
                Log(kMsgNoExit, lr, kCtxBasketExit);
            ok = false;
            break;
        }
        list.push_back(std::move(bk));
    }
    // Stands before the test of ok, so the library's list is freed after a failure as well.
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    if (!ok)
        return false;
    m.baskets = std::move(list);
    m.basketsBuilt = true;
    return true;
}

// Null means either that the basket is unknown or that the list has not been built. The pointer
// goes into the shared vector and is used after the lock is gone, so it is good only as long as
// that vector is not changed.
const Basket *FindBasket(const std::string &id)
{
    ModuleState &m = M();
    std::lock_guard lk(m.basketLock);
    if (!m.basketsBuilt)
        return nullptr;
    for (const Basket &b : m.baskets)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Needs a list built by EnsureBaskets; until then every id is unknown, which is logged and
// answered with the substitute name.
std::string BasketName(const std::string &id)
{
    if (const Basket *b = FindBasket(id))
        return b->name;
    DALogError(kSource, 0, kMsgNoWBOne, 0, kCtxNames, id.c_str(), nullptr);
    return String(kStrNoName);
}

// Takes the library's list function as a parameter and looks for id in its result. A failed call
// counts as not listed.
bool Listed(SIMSESSION *s, LONG (*list)(SIMSESSION *, ASYNCCTLSTRUCT *, RCSTRUCT *), const std::string &id)
{
    RCSTRUCT rc{};
    if (list(s, nullptr, &rc) != 0)
        return false;
    bool found = false;
    const auto *e = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    for (uintptr_t k = 0; e && k < rc.ulParam2 && !found; ++k)
        found = std::strncmp(e[k].itemidWF, id.c_str(), FM_ITEMID_SIZE - 1) == 0;
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return found;
}

// An administrator, and anyone for an item that is in no basket, passes without a library call.
// For the rest the library is asked anew, not the cached list.
bool UserHasWBAccess(bool admin, const std::string &wb, SIMSESSION *s)
{
    return admin || wb.empty() || Listed(s, Qx3ListWorkBaskets, wb);
}

// ---- item status ----

void SetItemStatus(WIPREQUEST *b, USHORT i, const ITEMINFOSTRUCT *info)
{
    // The status is a set of bits, with exactly one of free or checked out and one of suspended or
    // active. A document that nobody holds, not suspended and with usWipStatus 2, gets free, on
    // route, active and document.
    USHORT st = 0;
    const std::string holder = UpperUserId(info->useridCheckout);
    st |= holder.empty() ? WIP_ST_FREE : WIP_ST_CHECKEDOUT;
    if (info->usWipStatus == 2)
        st |= WIP_ST_ONROUTE;
    st |= info->fSuspended ? WIP_ST_SUSPENDED : WIP_ST_ACTIVE;
    if (info->usItemType == FM_ITEMTYPE_DOCUMENT)
        st |= WIP_ST_DOCUMENT;
    if (info->usWipStatus == 1 || info->usWipStatus == 4 || info->usWipStatus == 8)
        st |= WIP_ST_FLOWDONE;
    b->pusStatus[i] = st;
    // Clearing the whole field first removes the tail of a longer earlier name and leaves a
    // terminator behind the copied characters.
    std::memset(b->pCheckedOutBy[i], 0, WIP_USERID_SIZE);
    std::memcpy(b->pCheckedOutBy[i], holder.c_str(), std::min(holder.size(), size_t(WIP_USERID_SIZE - 1)));
    b->pusClasses[i] = info->usIndexClass;
    // The bits of all items are gathered here; GetSelectedItemStatus clears the field before its
    // loop.
    b->fsCombined |= st;
}

namespace {

// Leaves the selection alone and frees only what the status reading allocated. The null pointers
// tell ProcessBusy and SetCheckinBox that no holder is known.
void FreeStatusArrays(WIPREQUEST *b)
{
    for (void **p : {reinterpret_cast<void **>(&b->pusStatus), reinterpret_cast<void **>(&b->pCheckedOutBy),
                     reinterpret_cast<void **>(&b->pusClasses)}) {
        if (*p)
            DA_FREE(*p);
        *p = nullptr;
    }
}

// The item information from the item cache: the library's code, the copy in *info.
LONG ReadInfo(SIMSESSION *s, const char *id, ITEMINFOSTRUCT **info)
{
    RCSTRUCT rc{};
    const USHORT r = AuGetItemInfo(s, id, AUCACHE_ITEMINFO, FALSE, nullptr, &rc);
    *info = reinterpret_cast<ITEMINFOSTRUCT *>(rc.ulParam1);
    if (r == 0)
        return 0;
    if (*info) {
        DA_FREE(*info);
        *info = nullptr;
    }
    // AUCACHE_RC_LIBRARY says that the library failed and its code is in rc; any other value is
    // the cache's own code. On success the caller owns *info and frees it with DA_FREE.
    return r == AUCACHE_RC_LIBRARY ? static_cast<LONG>(rc.ulRC) : static_cast<LONG>(r);
}

} // namespace

// Reads status, holder and class of every selected item into new arrays. Returns 0, WIP_RC_GONE or
// WIP_RC_FAILED, and after the last two no arrays remain.
USHORT GetSelectedItemStatus(WIPREQUEST *b, bool full)
{
    const USHORT n = b->sel.usCount;
    FreeStatusArrays(b);
    b->fsCombined = 0;
    b->pusStatus = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
    b->pCheckedOutBy = static_cast<char(*)[WIP_USERID_SIZE]>(DA_ALLOC(n * WIP_USERID_SIZE));
    b->pusClasses = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
    if (!b->pusStatus || !b->pCheckedOutBy || !b->pusClasses) {
        FreeStatusArrays(b);
        return WIP_RC_FAILED;
    }
    for (USHORT i = 0; i < n; ++i) {
        ITEMINFOSTRUCT *info = nullptr;
        const LONG code = ReadInfo(b->hSession, b->sel.pUids[i], &info);
        if (code == 0 && info) {
            SetItemStatus(b, i, info);
            DA_FREE(info);
            continue;
        }
        // One vanished item among several does not end the reading. UpdateItemStatus meets the
        // same code when it handles that item, and the user is told then.
        if (code == kRcGone && n > 1)
            continue;
        if (code == kRcGone) {
            if (full)
                WinPostMsg(b->hwndSelf, WM_WIP_INVALIDUID, MPFROMSHORT(i), MPVOID);
            FreeStatusArrays(b);
            return WIP_RC_GONE;
        }
        DALogError(kSource, 0, kMsgLib, static_cast<ULONG>(code), DA_TEXT_CALL_FAILED, Id(b->sel.pUids[i]).c_str(),
                   nullptr);
        FreeStatusArrays(b);
        return WIP_RC_FAILED;
    }
    return 0;
}

// Rereads one item just before it is worked on. The arrays must exist from GetSelectedItemStatus.
// The old status is cleared first, so a failed read leaves no outdated bits.
USHORT UpdateItemStatus(Run &r, USHORT i)
{
    WIPREQUEST *b = r.b;
    b->pusStatus[i] = 0;
    ITEMINFOSTRUCT *info = nullptr;
    const LONG code = Call("AuGetItemInfo", r.Item(i), [&] { return ReadInfo(r.Plain(), r.Item(i), &info); });
    // Stays empty because ReadInfo passes on the code alone. If the item is held, ProcessBusy
    // therefore gets no holder block and uses the name from the last status reading.
    RCSTRUCT rc{};
    const USHORT c = CheckOimRc(r, i, code, rc, kCtxStatus, 0);
    if (c == WIP_RC_DONE) {
        if (!info)
            return WIP_RC_FAILED;
        SetItemStatus(b, i, info);
        DA_FREE(info);
        return 0;
    }
    if (info)
        DA_FREE(info);
    // WIP_RC_ACCESS is not among the codes passed on; a refused read of the status becomes a
    // failure.
    return (c == WIP_RC_FAILED || c == WIP_RC_SKIP || c == WIP_RC_STOP || c == WIP_RC_BUSY) ? c : WIP_RC_FAILED;
}

USHORT GetCurrentWorkBasket(WIPREQUEST *b, Run *inside, USHORT i, std::string *wb, bool *access, std::string *wf,
                            USHORT *priority, USHORT *releaseType)
{
    // Reads through the plain session even while a transaction is open.
    SIMSESSION *s = b->hSavedSession ? b->hSavedSession : b->hSession;
    RCSTRUCT rc{};
    USHORT r = AuGetItemInfo(s, b->sel.pUids[i], AUCACHE_SNAPSHOT, FALSE, nullptr, &rc);
    const LONG code = r == AUCACHE_RC_LIBRARY ? static_cast<LONG>(rc.ulRC) : static_cast<LONG>(r);
    auto *snap = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
    wb->clear();
    if (wf)
        wf->clear();
    *access = false;
    // kRcNoWorkslip is not an error, it only means there may be no basket to report. For other
    // codes the rollback comes first, so that even WIP_RC_GONE reaches the caller with no
    // transaction open. Without a Run there is nothing to roll back here.
    if (code != 0 && code != kRcNoWorkslip && inside && !BackOut(*inside, kCtxSnapshot, i)) {
        if (snap)
            DA_FREE(snap);
        return WIP_RC_FAILED;
    }
    if (code == kRcGone) {
        if (snap)
            DA_FREE(snap);
        return WIP_RC_GONE;
    }
    // A snapshot that did not come is taken as a failure.
    if ((code != 0 && code != kRcNoWorkslip) || !snap) {
        if (inside)
            inside->errLog = rc.hErrLog;
        Log(kMsgLib, static_cast<ULONG>(code), 0, "AuGetItemInfo");
        if (snap)
            DA_FREE(snap);
        return WIP_RC_FAILED;
    }
    if (const WMSNAPSHOTSTRUCT *w = snap->pWmSnapshot) {
        *wb = Id(w->szWorkBasketID);
        // The work flow is reported only while the item is marked as being in one; an id alone is
        // not enough.
        if (wf && !IsNull(w->szWorkFlowID) && (w->usWIPStatus & FM_WIP_IN_FLOW))
            *wf = Id(w->szWorkFlowID);
        if (priority)
            *priority = w->usPriority;
        if (releaseType)
            *releaseType = w->usReleaseType;
    } else if (releaseType) {
        *releaseType = FM_RELEASE_NONE;
    }
    // Everything needed has been copied out of the snapshot by now, as w points into it.
    DA_FREE(snap);
    SetId(b->uidItemWB, *wb);
    *access = UserHasWBAccess(b->fAdmin, *wb, s);
    return 0;
}

// Returns 0 when the command may work on the item in its present basket, otherwise the outcome of
// the message shown. An item without basket has nothing to check beyond the first access test.
USHORT VerifyCurrWorkBasket(Run &r, USHORT i, std::string *wb)
{
    WIPREQUEST *b = r.b;
    bool access = false;
    const USHORT c = GetCurrentWorkBasket(b, &r, i, wb, &access, nullptr);
    if (c == WIP_RC_FAILED)
        return WIP_RC_FAILED;
    if (c == WIP_RC_GONE)
        return ProcessInvalidUid(b, i, r.title);
    if (access && !wb->empty()) {
        WORKBASKETINFOSTRUCT info{};
        const bool read = ReadBasket(r.Plain(), wb->c_str(), &info);
        // A basket that could not be read counts as lacking every right.
        auto lacks = [&](USHORT p) { return !read || !LowCheckAccessControl(info.szWorkBasketPrivString, p); };
        // The title id tells which command is running, and with it which right on the basket is
        // needed.
        switch (r.title) {
        case 2304:
        case 2308:
        case 2309:
            // The right to remove is not needed when the item is already in the target basket,
            // since it does not have to leave.
            if (lacks(kPrivRemoveWB) && *wb != Id(b->uidTarget))
                access = false;
            break;
        case 2305:
            if (lacks(kPrivPriority))
                access = false;
            break;
        case 2306:
            if (lacks(kPrivRemoveWB))
                access = false;
            break;
        case 2303:
            // The right matters only if the criteria name a basket other than the present one.
            // With the item in A, a ready basket B is refused without the right, while A or no
            // basket at all passes.
            if (const auto *crit = static_cast<const RELCRITERIASTRUCT *>(b->pSuspend); crit && lacks(kPrivRemoveWB)) {
                for (const char *named : {crit->itemidDeadlineWB, crit->itemidReadyWB})
                    if (!IsNull(named) && Id(named) != *wb)
                        access = false;
            }
            break;
        default: break;
        }
    }
    if (access)
        return 0;
    if (!BackOut(r, kCtxNoAccess, i))
        return WIP_RC_FAILED;
    return ProcessNoWBAccess(r, i, *wb);
}

// ---- messages ----

bool GetObjectName(WIPREQUEST *b, USHORT i, bool fromPane, std::string *name, std::string *type)
{
    // The pane is asked for the name when the library no longer knows the item, as in
    // ProcessInvalidUid. WinSendMsg returns after the message is handled, so the record may live
    // on the stack.
    if (fromPane) {
        *type = String(kStrPaneType);
        DMSELUID rec{};
        std::memcpy(rec.uid, b->sel.pUids[i], UID_LENGTH);
        if (LONGFROMMR(WinSendMsg(b->hwndOwner, WM_DM_QUERYSELUID, MPFROMP(&rec), MPVOID)) && rec.szName[0])
            *name = std::string(rec.szName, strnlen(rec.szName, sizeof rec.szName));
        else
            *name = String(kStrNoName);
        return true;
    }
    SIMSESSION *s = b->hSavedSession ? b->hSavedSession : b->hSession;
    char n[65] = {};
    *name = LowQueryItemName(s, b->sel.pUids[i], n, sizeof n) == 0 && n[0] ? std::string(n) : String(kStrNoName);
    char id[UID_LENGTH] = {};
    std::memcpy(id, b->sel.pUids[i], UID_LENGTH - 1);
    RCSTRUCT rc{};
    // Without a known type the result is false, and callers that go through the library turn that
    // into a failure, although the name has been filled in.
    if (ZarUdiGetItemType(s, id, nullptr, &rc) != 0)
        return false;
    switch (rc.ulParam1) {
    case FM_ITEMTYPE_DOCUMENT: *type = String(kStrDocument); return true;
    case FM_ITEMTYPE_FOLDER: *type = String(kStrFolder); return true;
    case LOW_OBJ_WORKQ: *type = String(kStrWorkBasket); return true;
    default: return false;
    }
}

namespace {

// Single item: an information box, the command stops. Several: Yes goes on.
USHORT Standard(Run &r, USHORT i, ULONG one, ULONG many, USHORT helpMany, const std::string &third)
{
    std::string name, type;
    if (!GetObjectName(r.b, i, false, &name, &type))
        return WIP_RC_FAILED;
    if (!r.Many()) {
        Box(r.b->hwndOwner, r.title, one, MB_OK | MB_INFORMATION, 0, type, name, third);
        return WIP_RC_STOP;
    }
    const USHORT a = Box(r.b->hwndOwner, r.title, many, MB_YESNO | MB_ERROR, helpMany, type, name, third);
    // Yes skips this item and goes on, No stops the command. Any other answer, such as a box that
    // could not be shown, is a failure.
    return a == MBID_YES ? WIP_RC_SKIP : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
}

} // namespace

USHORT ProcessNoWBAccess(Run &r, USHORT i, const std::string &wb)
{
    return Standard(r, i, kMsgNoWBOne, kMsgNoWBMany, kHelpNoWBMany, BasketName(wb));
}

// Takes over the holder block from the library, copies the name and frees it; the caller must not
// use it afterwards. A holder of 0 is allowed.
USHORT ProcessBusy(Run &r, USHORT i, uintptr_t holder)
{
    std::string who;
    if (holder) {
        const char *p = reinterpret_cast<const char *>(holder) + kHolderIdOffset;
        who.assign(p, strnlen(p, SIM_USERID_SIZE - 1));
        // The id may be padded with blanks: "ABC   " is shown as "ABC".
        while (!who.empty() && who.back() == ' ')
            who.pop_back();
        RCSTRUCT f{};
        ZarUdiFree(r.Plain(), reinterpret_cast<void *>(holder), &f);
    }
    if (who.empty() && r.b->pCheckedOutBy)
        who = r.b->pCheckedOutBy[i];
    std::string name, type;
    if (!GetObjectName(r.b, i, false, &name, &type))
        return WIP_RC_FAILED;
    if (!r.Many()) {
        Box(r.b->hwndOwner, r.title, kMsgBusyOne, MB_OK | MB_INFORMATION, 0, type, name, who);
        return WIP_RC_STOP;
    }
    const USHORT a = Box(r.b->hwndOwner, r.title, kMsgBusyMany, MB_YESNO | MB_ERROR, kHelpBusy, type, name, who);
    return a == MBID_YES ? WIP_RC_SKIP : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
}

// Works on the block and not on a Run, so it can also be used where no command is running.
// Whatever the user answers, the owner window is told that the item is gone.
USHORT ProcessInvalidUid(WIPREQUEST *b, USHORT i, USHORT title)
{
    std::string name, type;
    GetObjectName(b, i, true, &name, &type);
    USHORT result;
    if (b->sel.usCount <= 1) {
        Box(b->hwndOwner, title, kMsgGoneOne, MB_OK | MB_INFORMATION, 0, type, name);
        result = WIP_RC_STOP;
    } else {
        const USHORT a = Box(b->hwndOwner, title, kMsgGoneMany, MB_YESNO | MB_ERROR, kHelpGone, type, name);
        result = a == MBID_YES ? WIP_RC_SKIP : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
    }
    ChangeList one;
    // The entries travel with the posted message and then belong to the receiver. They are freed
    // here only if the post fails.
    if (AddChange(one, kChangeGone, b->sel.pUids[i]) == Added::kAdded &&
        !WinPostMsg(b->hwndOwner, WM_DM_REFRESH, MPFROMP(one.entries), MPFROMLONG(one.count)))
        FreeChanges(one);
    return result;
}

// The transaction is rolled back before the box is shown, so nothing stays open while it waits.
USHORT ProcessUserConflict(Run &r, USHORT i, ULONG msgOne, ULONG msgMany, USHORT help)
{
    if (!BackOut(r, kCtxConflict, i))
        return WIP_RC_FAILED;
    std::string name, type;
    if (!GetObjectName(r.b, i, false, &name, &type))
        return WIP_RC_FAILED;
    if (!r.Many()) {
        Box(r.b->hwndOwner, r.title, msgOne, MB_OK | MB_INFORMATION, 0, type, name);
        return WIP_RC_STOP;
    }
    const USHORT a = Box(r.b->hwndOwner, r.title, msgMany, MB_YESNO | MB_ERROR, help, type, name);
    return a == MBID_YES ? WIP_RC_SKIP : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
}

// No is the default button, so pressing Enter at once does not confirm. Yes returns 0 and the
// command goes on.
USHORT NextWBnoAccess(HWND owner, USHORT title, const std::string &wb)
{
    const USHORT a =
        Box(owner, title, kMsgNextNoAccess, MB_YESNO | MB_WARNING | MB_DEFBUTTON2, kHelpNextNoAccess, BasketName(wb));
    return a == MBID_YES ? 0 : a == MBID_NO ? WIP_RC_STOP : WIP_RC_FAILED;
}

USHORT ProcessInWBMsg(Run &r, USHORT i, const std::string &wb, ULONG msg)
{
    WIPREQUEST *b = r.b;
    // No question is needed if the item is in no basket, already in the target or in the basket
    // the window shows.
    if (wb.empty() || wb == Id(b->uidTarget) || wb == Id(b->uidWindowWB))
        return 0;
    std::string name, type;
    if (!GetObjectName(b, i, false, &name, &type))
        return WIP_RC_FAILED;
    // With a single item No is enough to end; with several, No skips the item and Cancel stops the
    // rest.
    const ULONG buttons = r.Many() ? MB_YESNOCANCEL : MB_YESNO;
    const USHORT a = Box(b->hwndOwner, r.title, msg, buttons | MB_WARNING | MB_DEFBUTTON2, static_cast<USHORT>(msg),
                         type, name.substr(0, 64), BasketName(wb).substr(0, 80));
    switch (a) {
    case MBID_YES: return WIP_RC_YES;
    case MBID_NO: return WIP_RC_SKIP;
    case MBID_CANCEL: return WIP_RC_STOP;
    default: return WIP_RC_FAILED;
    }
}

USHORT ProcessCheckinFlag(Run &r, USHORT i)
{
    if (!(r.b->fsOptions & WIP_OPT_CHECKIN))
        return 0;
    const USHORT a = ProcessAdminCheckin(r, i, true);
    if (a == WIP_RC_FAILED || a == WIP_RC_STOP)
        return a;
    // Declining the check-in does not stop the item: 0 lets the command carry on with it.
    if (a == WIP_RC_SKIP || a == WIP_RC_NO)
        return 0;
    if (a != 0 && a != WIP_RC_YES)
        return WIP_RC_FAILED;
    // Opened only after the question has been answered, so the transaction does not wait for the
    // user.
    if (!StartTrans(r, kCtxFlags))
        return WIP_RC_FAILED;
    char id[UID_LENGTH] = {};
    std::memcpy(id, r.Item(i), UID_LENGTH - 1);
    RCSTRUCT rc{};
    const LONG code = Call("Qx3CheckInItem", id, [&] { return Qx3CheckInItem(r.b->hSession, id, nullptr, &rc); });
    const USHORT c = CheckOimRc(r, i, code, rc, kCtxFlags, kRcNotHeld);
    if (c == WIP_RC_DONE) {
        // An item that was not held has not changed, so no change is noted for it.
        if (code != kRcNotHeld && code != kRcHeld && !Change(r, kChangeReread, i))
            return WIP_RC_FAILED;
        return 0;
    }
    switch (c) {
    case WIP_RC_FAILED:
    case WIP_RC_SKIP:
    case WIP_RC_STOP:
    case WIP_RC_BUSY:
    case WIP_RC_ACCESS: return c;
    default: return WIP_RC_FAILED;
    }
}

// Carries out the options that go with a command: activate first, then remove from the basket. It
// opens no transaction and uses hSession as it finds it, so inside a transaction both steps belong
// to it. An option the user has no right to is passed over without a message.
USHORT ProcessFlags(Run &r, USHORT i, const std::string &wb, bool mayActivate)
{
    WIPREQUEST *b = r.b;
    char id[UID_LENGTH] = {};
    std::memcpy(id, r.Item(i), UID_LENGTH - 1);
    // Lets through the codes the item loop expects and turns any other into a failure.
    auto pass = [](USHORT c) {
        switch (c) {
        case WIP_RC_FAILED:
        case WIP_RC_STOP:
        case WIP_RC_ACCESS:
        case WIP_RC_SKIP:
        case WIP_RC_BUSY: return c;
        default: return static_cast<USHORT>(WIP_RC_FAILED);
        }
    };
    if (mayActivate && (b->fsOptions & WIP_OPT_ACTIVATE) && Grants(b, i, kPrivSuspend)) {
        RCSTRUCT rc{};
        const LONG code = Call("Qx3ActivateItem", id, [&] { return Qx3ActivateItem(b->hSession, id, nullptr, &rc); });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxFlags, kRcActivated);
        if (c != WIP_RC_DONE)
            return pass(c);
        if (code != kRcActivated && !Change(r, kChangeActivated, i))
            return WIP_RC_FAILED;
    }
    if ((b->fsOptions & WIP_OPT_REMOVEWB) && Grants(b, i, kPrivRemoveWB) && !wb.empty()) {
        const Basket *bk = FindBasket(wb);
        // Both the right on the item and the cached right on the basket are needed.
        if (bk && bk->mayRemove) {
            char w[UID_LENGTH] = {};
            std::memcpy(w, wb.data(), std::min(wb.size(), size_t(UID_LENGTH - 1)));
            RCSTRUCT rc{};
            const LONG code = Call("Qx3RemoveWorkBasketItem", id,
                                   [&] { return Qx3RemoveWorkBasketItem(b->hSession, w, id, nullptr, &rc); });
            const USHORT c = CheckOimRc(r, i, code, rc, kCtxFlags, kRcNotInBasket);
            if (c != WIP_RC_DONE)
                return pass(c);
            // The item disappears from view only in a window that shows a basket, so other windows
            // get no such change.
            if (!IsNull(b->uidWindowWB) && !Change(r, kChangeGone, i))
                return WIP_RC_FAILED;
        }
    }
    return 0;
}

void WipUpdateTargetWB(WIPREQUEST *b)
{
    const std::string name = BasketName(Id(b->uidTarget)).substr(0, 80);
    if (name.empty())
        return;
    // The owner is a client window; its parent is the frame, which is what the enumeration
    // returns. The command's own frame is passed over.
    const HWND own = WinQueryWindow(b->hwndOwner, QW_PARENT);
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    HWND found = 0;
    while (HWND f = WinGetNextWindow(e)) {
        if (f == own)
            continue;
        char title[256] = {};
        WinQueryWindowText(f, sizeof title, title);
        // The basket's name is looked for inside the title, and the first window that contains it
        // is taken.
        if (mc_strstr(title, name.c_str())) {
            found = f;
            break;
        }
    }
    WinEndEnumWindows(e);
    if (found)
        WinSendMsg(WinWindowFromID(found, FID_CLIENT), WM_DM_REFRESH, MPVOID, MPVOID);
}

// *priority is written only on success. The block the library returns is freed in either case.
LONG ItemPriority(SIMSESSION *s, const char *item, USHORT *priority)
{
    char id[UID_LENGTH] = {};
    std::memcpy(id, item, strnlen(item, UID_LENGTH - 1));
    RCSTRUCT rc{};
    const LONG code = Qx3GetWorkBasketItemPriority(s, id, nullptr, &rc);
    if (code == 0)
        *priority = static_cast<USHORT>(rc.ulParam2);
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return code;
}

// ---- dialog helpers ----

void SetCheckinBox(HWND dlg, USHORT control, WIPREQUEST *b)
{
    // With several items there is no single holder to compare, so the control is left as it is.
    if (b->sel.usCount != 1)
        return;
    const HWND box = WinWindowFromID(dlg, control);
    const std::string holder = b->pCheckedOutBy ? std::string(b->pCheckedOutBy[0]) : std::string();
    // The holder was stored through UpperUserId, so szUserId must be in the same form for the
    // names to match.
    const bool mine = !holder.empty() && holder == b->szUserId;
    const bool on = mine && Grants(b, 0, kPrivCheck);
    WinSendMsg(box, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
    WinEnableWindow(box, on ? TRUE : FALSE);
}

bool LoadWQs(HWND combo, SIMSESSION *s)
{
    if (!EnsureBaskets(s, nullptr))
        return false;
    WinSendMsg(combo, EM_SETTEXTLIMIT, MPFROMSHORT(80), MPVOID);
    // The pointers are collected under the lock and the combo box is filled after it is released.
    // Filling sends window messages, and a handler that called GetSelectedHandle would otherwise
    // meet the lock already taken.
    std::vector<const Basket *> routable;
    {
        std::lock_guard lk(M().basketLock);
        for (const Basket &b : M().baskets)
            if (b.mayRoute)
                routable.push_back(&b);
    }
    for (const Basket *b : routable) {
        // The entry is found again by its text (GetSelectedHandle).
        const SHORT at = InsertListBoxItem(combo, b->name.c_str(), 0, LIT_SORTASCENDING);
        if (at == LIT_ERROR || at == LIT_MEMERROR)
            return false;
    }
    return true;
}

// Finds the basket by the text shown; if two have the same name, the first in the list is taken.
// Null means an empty field or no match.
const Basket *GetSelectedHandle(HWND dlg, USHORT combo, bool routableOnly)
{
    char text[FM_WB_NAME_SIZE] = {};
    WinQueryDlgItemText(dlg, combo, sizeof text, text);
    if (!text[0])
        return nullptr;
    std::lock_guard lk(M().basketLock);
    for (const Basket &b : M().baskets)
        if ((b.mayRoute || !routableOnly) && b.name == text)
            return &b;
    return nullptr;
}

// Selects the entry by comparing names, since the combo holds texts only. Nothing changes if the
// basket is unknown or not in the combo.
void SelectUID(HWND combo, const std::string &wb)
{
    const Basket *want = FindBasket(wb);
    if (!want)
        return;
    const SHORT n = SHORT1FROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT k = 0; k < n; ++k) {
        char text[FM_WB_NAME_SIZE] = {};
        WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(k, sizeof text), MPFROMP(text));
        if (want->name == text) {
            WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(k), MPFROMSHORT(TRUE));
            return;
        }
    }
}

} // namespace kqz::wp

KQZ_BEGIN_C

void WIPSetTestHooks(const WIPTESTHOOKS *pHooks)
{
    // The structure is copied, so the caller need not keep it. A null pointer removes all hooks.
    kqz::wp::M().hooks = pHooks ? *pHooks : WIPTESTHOOKS{};
}

ULONG WIPQueryBlockCount(void)
{
    // Blocks created by NewBlock and not yet freed by ReleaseBlock; a value above zero means
    // someone still holds a reference.
    return kqz::wp::M().blocks.load();
}

KQZ_END_C
