// Suspend: the document and folder dialogs, which build the release
// criteria on the window thread, the module's list of index classes a folder
// may await, and the action that suspends each selected item on the worker.
#include "wpdata.h"

#include "kqzaumem.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzauwin.h"
#include "kqzfmhist.h"
#include "kqzfmlookup.h"

#include "kqz/win.h"
#include "kqz/win_help.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kqz::wp {

namespace {

// Document dialog.
constexpr USHORT kDocDate = 2151, kDocTime = 2152, kDocDeadline = 2153, kDocCheckin = 2154, kDocDateFmt = 2155,
                 kDocTimeFmt = 2156, kDocOk = 2157, kDocCancel = 2158;
// Folder dialog: the release, the awaited items, the rest.
constexpr USHORT kFldDate = 2161, kFldTime = 2162, kFldDeadline = 2163, kFldWait = 2164, kFldClasses = 2165;
constexpr USHORT kFldReady = 2166, kFldAll = 2167, kFldAny = 2168;
constexpr USHORT kFldCheckin = 2169, kFldDateFmt = 2170, kFldTimeFmt = 2171, kFldOk = 2172, kFldCancel = 2173;
constexpr USHORT kTitleSuspend = 2303, kCtxSuspend = 2727, kKeysHelp = 10542;
constexpr ULONG kMsgTooManyClasses = 6597, kMsgBadTime = 6619, kMsgBadDate = 6639, kMsgBadStamp = 6504;
// The entries' limits, and the room the national texts of a stored release take.
constexpr USHORT kDateChars = 10, kTimeChars = 11, kDateRoom = 11, kTimeRoom = 12, kBasketChars = 80;
// The record's size in its 32-bit form, as the library's interface gives it.
constexpr ULONG kCriteriaSize = 73;

// ---- the index classes a folder may await ----

struct ClassEntry {
    USHORT id;
    std::string name;
};

// Shared by all threads of the process: GetClasses fills and reads it, and FreeClasses empties it.
// Touch the entries only with the lock held.
struct ClassList {
    std::mutex lock;
    std::vector<ClassEntry> entries;
};

ClassList &Classes()
{
    // Built on the first call. The language makes that first construction happen once even when
    // two threads arrive together.
    static ClassList l;
    return l;
}

// Loads the list once; a failed load leaves it empty to be tried again.
std::vector<ClassEntry> GetClasses(SIMSESSION *s)
{
    ClassList &l = Classes();
    // The lock stays held across the library call, so a second thread waits for the first one's
    // load and then finds the list filled, instead of adding the entries twice.
    std::lock_guard lk(l.lock);
    // Emptiness is the mark for "not loaded", so a load that returned no classes is asked for
    // again next time. The caller gets a copy, which LoadClasses can filter and sort without
    // disturbing the shared list.
    if (!l.entries.empty())
        return l.entries;
    RCSTRUCT rc{};
    if (ZarUdiListClasses(s, FM_LISTCLASSES_WITH_ATTRS, nullptr, &rc) != 0) {
        Log(kMsgLib, rc.ulRC, 0, "ZarUdiListClasses");
        return {};
    }
    const auto *names = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    // A null array ends the loop at once. The length is bounded by the field size, since a name
    // that fills its field need not end in a zero byte.
    for (uintptr_t k = 0; names && k < rc.ulParam2; ++k)
        l.entries.push_back({names[k].usID, std::string(names[k].szName, strnlen(names[k].szName, FM_LK_NAME_SIZE))});
    // The names were copied into strings above, so the library's block can be given back here.
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return l.entries;
}

// ---- the dialogs ----

// What sets the two dialogs apart.
struct PendKind {
    // Gates the folder-only steps: the wait box, the class list, the ready basket and the all/any
    // choice. Those controls use their kFld ids directly because the document dialog has none.
    bool folder;
    USHORT date, time, deadline, checkin, dateFmt, timeFmt, ok, cancel;
};
// Filled by position: the ids must stand in the order in which PendKind declares its members.
constexpr PendKind kDocKind{false,       kDocDate,    kDocTime, kDocDeadline, kDocCheckin,
                            kDocDateFmt, kDocTimeFmt, kDocOk,   kDocCancel};
constexpr PendKind kFldKind{true,        kFldDate,    kFldTime, kFldDeadline, kFldCheckin,
                            kFldDateFmt, kFldTimeFmt, kFldOk,   kFldCancel};

WIPREQUEST *PendBlock(HWND dlg)
{
    // The pointer is stored during WM_INITDLG. Before that the window word holds nothing, so
    // PendProc tests for null before it acts on control and command messages.
    return static_cast<WIPREQUEST *>(WinQueryWindowPtr(dlg, QWL_USER));
}

std::string ItemText(HWND dlg, USHORT id)
{
    char buf[FM_WB_NAME_SIZE + 1] = {};
    // The buffer starts zeroed, so a failed query reads as an empty entry. Longer text is cut to
    // the buffer.
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

bool IsChecked(HWND dlg, USHORT id)
{
    // A three-state button also reports 2 for the undetermined state; anything but 0 counts as
    // checked.
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND dlg, USHORT id, bool on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

void Focus(HWND dlg, USHORT id)
{
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
}

USHORT Tell(HWND dlg, ULONG msg, const std::string &insert = {})
{
    return Box(dlg, kTitleSuspend, msg, MB_OK | MB_INFORMATION, 0, insert);
}

// The work baskets a suspension may name, by the selection: false when none is listed.
bool LoadSuspWQs(WIPREQUEST *b, HWND combo)
{
    // Must come first: the loop below reads the module's basket list, which this call has to have
    // made ready.
    if (!EnsureBaskets(b->hSession, nullptr))
        return false;
    WinSendMsg(combo, EM_SETTEXTLIMIT, MPFROMSHORT(kBasketChars), MPVOID);
    std::vector<std::string> names;
    std::string own;
    bool onlyOwn = false;
    // Only a single item has one present basket to judge by. With several selected, own stays
    // empty and all baskets are offered; ProcessSuspend then tests the route right and the basket
    // item by item.
    if (b->sel.usCount == 1) {
        bool access = false;
        if (GetCurrentWorkBasket(b, nullptr, 0, &own, &access, nullptr) != 0)
            return false;
        // An item in no basket has to be routed into one, so without the route right there is
        // nothing to offer and the dialog does not open.
        if (own.empty() && !Grants(b, 0, kPrivRoute))
            return false;
        if (!own.empty()) {
            const Basket *bk = FindBasket(own);
            // The item may leave its basket only with the remove right on the item and a listed
            // basket that allows removal. If one of these is lacking, its own basket is the single
            // choice, which amounts to suspending it in place.
            onlyOwn = !Grants(b, 0, kPrivRemoveWB) || !bk || !bk->mayRemove;
        }
    }
    {
        std::lock_guard lk(M().basketLock);
        for (const Basket &bk : M().baskets) {
            // Example: an item lies in A, B has mayRoute set and C has not. If the item may leave,
            // A and B are listed; if it may not, only A. The own basket needs no mayRoute.
            const bool isOwn = !own.empty() && bk.id == own;
            if (isOwn || (!onlyOwn && (b->sel.usCount > 1 || bk.mayRoute)))
                names.push_back(bk.name);
        }
    }
    // The names were collected first, so no window message is sent while the basket lock is held.
    for (const std::string &n : names) {
        const SHORT at = InsertListBoxItem(combo, n.c_str(), 0, LIT_SORTASCENDING);
        if (at == LIT_ERROR || at == LIT_MEMERROR)
            return false;
    }
    return !names.empty();
}

// Fills the class list in name order, nothing selected; false on a refused insertion.
bool LoadClasses(WIPREQUEST *b, HWND list)
{
    std::vector<ClassEntry> classes = GetClasses(b->hSession);
    // Drops the classes Awaitable refuses, from this dialog's copy only.
    std::erase_if(classes, [](const ClassEntry &c) { return !Awaitable(c.id, c.name); });
    std::stable_sort(classes.begin(), classes.end(),
                     [](const ClassEntry &x, const ClassEntry &y) { return x.name < y.name; });
    for (const ClassEntry &c : classes) {
        // LIT_END keeps the order sorted above. The class id is stored as the item's handle, and
        // SelectedClasses and SelectClass find the class by that handle, not by its name.
        const SHORT at = InsertListBoxItem(list, c.name.c_str(), c.id, LIT_END);
        if (at == LIT_MEMERROR) {
            MemAllocError();
            return false;
        }
        if (at == LIT_ERROR) {
            Log(kMsgWinCall, static_cast<ULONG>(-at));
            return false;
        }
    }
    return true;
}

std::vector<USHORT> SelectedClasses(HWND dlg)
{
    std::vector<USHORT> out;
    const HWND list = WinWindowFromID(dlg, kFldClasses);
    // LIT_FIRST asks for the first selected item; passing an index back asks for the next selected
    // one after it. LIT_NONE ends the walk, at once when nothing is selected.
    SHORT at = LIT_FIRST;
    for (;;) {
        at = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(at), MPVOID));
        if (at == LIT_NONE)
            break;
        out.push_back(static_cast<USHORT>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(at), MPVOID))));
    }
    return out;
}

void SelectClass(HWND dlg, USHORT cls)
{
    const HWND list = WinWindowFromID(dlg, kFldClasses);
    const SHORT n = SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    // Selecting an item in a multiple-selection list leaves the others selected, so
    // DisplayPendInfo can call this once per awaited class. A class that is not in the list
    // changes nothing.
    for (SHORT k = 0; k < n; ++k)
        if (static_cast<USHORT>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(k), MPVOID))) == cls)
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(k), MPFROMSHORT(TRUE));
}

void SetPendButton(HWND dlg, const PendKind &k)
{
    // Either half of the release is enough here: a time alone with a deadline basket enables OK, a
    // deadline alone does not. Only presence is tested; PendOk judges the content when the button
    // is pressed.
    bool on = (!ItemText(dlg, k.date).empty() || !ItemText(dlg, k.time).empty()) && !ItemText(dlg, k.deadline).empty();
    if (k.folder) {
        const bool wait = IsChecked(dlg, kFldWait);
        // The awaited-item controls follow the wait box, so they are switched on each refresh and
        // not just when the box is clicked.
        for (USHORT id : {kFldClasses, kFldReady, kFldAll, kFldAny})
            WinEnableWindow(WinWindowFromID(dlg, id), wait ? TRUE : FALSE);
        // Waiting adds two demands: at least one selected class and a basket to move to when the
        // items have arrived.
        if (wait)
            on = on && !SelectedClasses(dlg).empty() && !ItemText(dlg, kFldReady).empty();
    }
    WinEnableWindow(WinWindowFromID(dlg, k.ok), on ? TRUE : FALSE);
}

// The control Tab leaves last: the check-in box while it can be used.
USHORT LastControl(HWND dlg, const PendKind &k)
{
    if (WinIsWindowEnabled(WinWindowFromID(dlg, k.checkin)))
        return k.checkin;
    if (!k.folder)
        return k.deadline;
    if (!IsChecked(dlg, kFldWait))
        return kFldWait;
    // Of the radio pair, the checked button is the one Tab stops on, so that one counts as the
    // last.
    return IsChecked(dlg, kFldAny) ? kFldAny : kFldAll;
}

// The present criteria of the one suspended item; false when they could not be read.
bool DisplayPendInfo(HWND dlg, WIPREQUEST *b, const PendKind &k)
{
    char id[UID_LENGTH] = {};
    // One byte less than the zeroed buffer is copied, so the id handed to the library always ends
    // in a zero byte.
    std::memcpy(id, b->sel.pUids[0], UID_LENGTH - 1);
    RCSTRUCT rc{};
    if (Qx3GetSuspendCriteria(b->hSession, id, nullptr, &rc) != 0 || !rc.ulParam1) {
        Log(kMsgLib, rc.ulRC, kCtxSuspend);
        return false;
    }
    auto *c = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
    uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char date[kDateRoom] = {}, time[kTimeRoom] = {};
    // The conditions run left to right and stop at the first failure, so both entries are filled
    // or neither. A stamp that cannot be shown is only logged: the dialog still opens, with OK
    // disabled until a date or time is typed.
    if (ParseTimestamp(&y, &mo, &d, &h, &mi, &s, c->tsExpDateTime, nullptr) &&
        NlsBuildDate(y, mo, d, date, sizeof date, nullptr) &&
        NlsBuildTime(h, mi, static_cast<int16_t>(s), time, sizeof time, nullptr)) {
        WinSetDlgItemText(dlg, k.date, date);
        WinSetDlgItemText(dlg, k.time, time);
    } else {
        Log(kMsgBadStamp, 0, kCtxSuspend);
    }
    SelectUID(WinWindowFromID(dlg, k.deadline), Id(c->itemidDeadlineWB));
    if (k.folder) {
        // Both the count and the array are required, since the loop below reads through the
        // pointer.
        const bool waits = c->usNumAwaitedClasses && c->pusAwaitedClasses;
        Check(dlg, kFldWait, waits);
        if (waits) {
            for (USHORT n = 0; n < c->usNumAwaitedClasses; ++n)
                SelectClass(dlg, c->pusAwaitedClasses[n]);
            SelectUID(WinWindowFromID(dlg, kFldReady), Id(c->itemidReadyWB));
        } else {
            // A suspension by date alone awaits nothing, so the ready entry starts on the basket
            // noted in the request block.
            SelectUID(WinWindowFromID(dlg, kFldReady), Id(b->uidItemWB));
        }
        // "Any" is checked only for an item that really waits for one of several classes. A
        // release by date shows "all", so the pair never stands without a choice.
        Check(dlg, c->usReleaseType == FM_RELTYPE_ANY && waits ? kFldAny : kFldAll, true);
    }
    RCSTRUCT f{};
    // The array is freed before the record because its pointer is read from the record. Both came
    // from the library and go back through ZarUdiFree, unlike the record PendOk builds, which uses
    // DA_ALLOC and DA_FREE.
    if (c->pusAwaitedClasses)
        ZarUdiFree(b->hSession, c->pusAwaitedClasses, &f);
    ZarUdiFree(b->hSession, c, &f);
    return true;
}

// 0 when the dialog is up, else the result it ends with.
ULONG PendInit(HWND dlg, WIPREQUEST *b, const PendKind &k)
{
    // Clears the check-in option of an earlier request in the same block; PendOk sets it again if
    // the box is checked.
    b->fsOptions = 0;
    char fmt[NLS_PATTERN_SIZE] = {};
    QueryDateFmt(fmt);
    WinSetDlgItemText(dlg, k.dateFmt, fmt);
    QueryTimeFmt(fmt);
    WinSetDlgItemText(dlg, k.timeFmt, fmt);
    SetCheckinBox(dlg, k.checkin, b);
    WinSendDlgItemMsg(dlg, k.date, EM_SETTEXTLIMIT, MPFROMSHORT(kDateChars), MPVOID);
    WinSendDlgItemMsg(dlg, k.time, EM_SETTEXTLIMIT, MPFROMSHORT(kTimeChars), MPVOID);
    // The result 1 travels through WinDismissDlg to StartProcessing, which shows the command's
    // failure message and drops the selection.
    if (!LoadSuspWQs(b, WinWindowFromID(dlg, k.deadline)))
        return 1;
    if (k.folder) {
        Check(dlg, kFldWait, false);
        if (!LoadSuspWQs(b, WinWindowFromID(dlg, kFldReady)) || !LoadClasses(b, WinWindowFromID(dlg, kFldClasses)))
            return 1;
    }
    bool restored = false;
    if (b->sel.usCount == 1) {
        std::string wb;
        bool access = false;
        GetCurrentWorkBasket(b, nullptr, 0, &wb, &access, nullptr);
        // An item already suspended opens with its present criteria; otherwise its present basket
        // is proposed for both the deadline and the arrival.
        if (b->pusStatus && (b->pusStatus[0] & WIP_ST_SUSPENDED)) {
            restored = DisplayPendInfo(dlg, b, k);
        } else {
            SelectUID(WinWindowFromID(dlg, k.deadline), wb);
            if (k.folder)
                SelectUID(WinWindowFromID(dlg, kFldReady), wb);
        }
    }
    // DisplayPendInfo leaves the radio pair untouched when it cannot read the criteria, so the
    // default is needed then as well as for an item not yet suspended.
    if (k.folder && !restored)
        Check(dlg, kFldAll, true);
    // Last, because it judges the values that the steps above put into the controls.
    SetPendButton(dlg, k);
    return 0;
}

WallTime Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // The reentrant form writes into the caller's structure, so another thread's conversion cannot
    // overwrite it.
    localtime_r(&t, &local);
    WallTime w;
    // The C library counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 become 2024
    // and 1.
    w.year = static_cast<uint16_t>(local.tm_year + 1900);
    w.month = static_cast<uint16_t>(local.tm_mon + 1);
    w.day = static_cast<uint16_t>(local.tm_mday);
    w.hours = static_cast<uint16_t>(local.tm_hour);
    w.minutes = static_cast<uint16_t>(local.tm_min);
    w.seconds = static_cast<uint16_t>(local.tm_sec);
    return w;
}

// The release time stamp into the record; false (told, the focus on the entry at fault) otherwise.
bool AuditPendDateTime(HWND dlg, const PendKind &k, RELCRITERIASTRUCT *rec)
{
    // The text is cut to the limits PendInit sets on the entries, whatever way it got into them.
    const std::string date = ItemText(dlg, k.date).substr(0, kDateChars);
    const std::string time = ItemText(dlg, k.time).substr(0, kTimeChars);
    TypedRelease t;
    // Typed and read are kept apart so that AuditRelease can tell an entry left empty from one
    // whose text could not be parsed.
    t.dateTyped = !date.empty();
    t.dateRead = t.dateTyped && NlsParseDate(date.c_str(), &t.year, &t.month, &t.day);
    t.timeTyped = !time.empty();
    t.timeRead = t.timeTyped && NlsParseTime(time.c_str(), &t.hours, &t.minutes, &t.seconds);
    WallTime r;
    char fmt[NLS_PATTERN_SIZE] = {};
    switch (AuditRelease(t, Now(), &r)) {
    case ReleaseFault::kDate:
        // The message carries the expected national pattern, so the user sees how to write the
        // entry.
        QueryDateFmt(fmt);
        Tell(dlg, kMsgBadDate, fmt);
        Focus(dlg, k.date);
        return false;
    case ReleaseFault::kTime:
        QueryTimeFmt(fmt);
        Tell(dlg, kMsgBadTime, fmt);
        Focus(dlg, k.time);
        return false;
    case ReleaseFault::kNone: break;
    }
    if (!BuildTimestamp(r.year, r.month, r.day, r.hours, r.minutes, r.seconds, rec->tsExpDateTime,
                        sizeof rec->tsExpDateTime, nullptr)) {
        // The audit passed but no stamp could be built. The user is sent to the date, and the
        // dialog stays open as for a mistyped one.
        Log(kMsgBadStamp, 0, kCtxSuspend);
        QueryDateFmt(fmt);
        Tell(dlg, kMsgBadDate, fmt);
        Focus(dlg, k.date);
        return false;
    }
    return true;
}

// The selected entry's work basket into the id; false (told) when required and none is selected.
bool AuditPendBasket(HWND dlg, USHORT combo, bool required, char *uid)
{
    const Basket *bk = GetSelectedHandle(dlg, combo, false);
    if (bk) {
        SetId(uid, bk->id);
        return true;
    }
    if (!required) {
        // The id is cleared explicitly, so the record says "no basket" in the form SetId gives an
        // empty id.
        SetId(uid, {});
        return true;
    }
    Tell(dlg, kMsgNoTarget);
    Focus(dlg, combo);
    return false;
}

// OK: the criteria into the block, or the dialog stays open.
void PendOk(HWND dlg, WIPREQUEST *b, const PendKind &k)
{
    b->fsOptions = 0;
    // The class list may keep its selection after the wait box is cleared. Reading it only while
    // the box is checked keeps those hidden choices out of the criteria.
    const std::vector<USHORT> classes =
        k.folder && IsChecked(dlg, kFldWait) ? SelectedClasses(dlg) : std::vector<USHORT>{};
    if (classes.size() > kMaxAwaitedClasses) {
        Tell(dlg, kMsgTooManyClasses, std::to_string(kMaxAwaitedClasses));
        return;
    }
    // The record and its class array are one block, freed with the request.
    auto *rec = static_cast<RELCRITERIASTRUCT *>(DA_ALLOC(sizeof(RELCRITERIASTRUCT) + classes.size() * sizeof(USHORT)));
    // Leaves with 1 rather than staying open, so StartProcessing reports the failure.
    if (!rec) {
        WinDismissDlg(dlg, 1);
        return;
    }
    rec->ulStruct = kCriteriaSize;
    // The release is by date unless classes were collected; only then do the all/any buttons
    // decide.
    rec->usReleaseType = FM_RELTYPE_DATE;
    if (!classes.empty()) {
        // The array begins directly behind the record. With three classes the block is the record
        // plus three USHORTs, and one DA_FREE of the record releases both, so the array must never
        // be freed by itself.
        rec->pusAwaitedClasses = reinterpret_cast<USHORT *>(rec + 1);
        std::copy(classes.begin(), classes.end(), rec->pusAwaitedClasses);
        rec->usNumAwaitedClasses = static_cast<USHORT>(classes.size());
        rec->usReleaseType = IsChecked(dlg, kFldAll) ? FM_RELTYPE_ALL : FM_RELTYPE_ANY;
    }
    // The chain stops at the first fault, so the user gets one message and the focus goes to one
    // entry. The ready basket is required only when classes are awaited; a document's record gets
    // an empty one, the comma expression then yielding true.
    const bool ok =
        AuditPendDateTime(dlg, k, rec) && AuditPendBasket(dlg, k.deadline, true, rec->itemidDeadlineWB) &&
        (k.folder ? AuditPendBasket(dlg, kFldReady, rec->usReleaseType != FM_RELTYPE_DATE, rec->itemidReadyWB)
                  : (SetId(rec->itemidReadyWB, {}), true));
    // The unfinished record is dropped while the block's earlier criteria stay as they were.
    if (!ok) {
        DA_FREE(rec);
        return;
    }
    if (IsChecked(dlg, k.checkin))
        b->fsOptions |= WIP_OPT_CHECKIN;
    if (b->pSuspend)
        DA_FREE(b->pSuspend);
    // From here the request block owns the record; ProcessSuspend reads it on the worker after the
    // dialog is gone. The dialog ends with its OK id because StartProcessing compares the result
    // with the command's okId: 2157 for documents, 2172 for folders.
    b->pSuspend = rec;
    WinDismissDlg(dlg, k.ok);
}

bool ChangesButton(const PendKind &k, USHORT id, USHORT code)
{
    // Notification codes have a meaning only together with the kind of control that sent them, so
    // the id is tested before the code.
    if (id == k.date || id == k.time)
        return code == EN_CHANGE;
    if (id == k.deadline || (k.folder && id == kFldReady))
        return code == CBN_EFCHANGE || code == CBN_LBSELECT;
    return k.folder && (id == kFldWait || id == kFldClasses) && (code == BN_CLICKED || code == LN_SELECT);
}

MRESULT PendProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, const PendKind &k)
{
    WIPREQUEST *b = PendBlock(dlg);
    switch (msg) {
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kKeysHelp);
    case WM_ACTIVATE:
        if (SHORT1FROMMP(mp1))
            if (const HWND help = WinQueryHelpInstance(dlg))
                WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(dlg), MPFROMHWND(dlg));
        break;
    case WM_CLOSE:
        // Closing the window is turned into the Cancel command, so both ways out end with the same
        // result.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(k.cancel), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return MRFROMLONG(0);
    case WM_CHAR: {
        const USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        // The virtual key in mp2 is valid only when KC_VIRTUALKEY is set. The last control is
        // worked out anew for each key, since it depends on what is checked and enabled at that
        // moment.
        if ((flags & KC_VIRTUALKEY) &&
            TabPastDisabledButton(dlg, vkey, flags, k.ok, k.cancel, k.date, LastControl(dlg, k)))
            return MRFROMLONG(TRUE);
        break;
    }
    case WM_INITDLG: {
        // mp2 carries the request block that StartProcessing gave to WinDlgBox as the creation
        // parameter.
        if (!WinSetWindowPtr(dlg, QWL_USER, PVOIDFROMMP(mp2))) {
            Log(kMsgWinCall, 0, kCtxSuspend);
            WinDismissDlg(dlg, 1);
            return MRFROMLONG(FALSE);
        }
        // Read again because the value taken on entry predates the store above.
        b = PendBlock(dlg);
        const HPOINTER before = WinDisplayHourGlass(0, TRUE);
        const ULONG r = PendInit(dlg, b, k);
        WinDisplayHourGlass(before, FALSE);
        if (r != 0) {
            WinDismissDlg(dlg, r);
            return MRFROMLONG(FALSE);
        }
        WinCenterWindow(b->hwndOwner, dlg, TRUE);
        Focus(dlg, k.date);
        // TRUE tells the system that the focus was set here; with FALSE it would choose the first
        // control itself.
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        if (b && ChangesButton(k, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)))
            SetPendButton(dlg, k);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!b)
            break;
        // DID_CANCEL is what the Esc key sends. Both cancel forms end with the Cancel id, which
        // StartProcessing treats as neither success nor failure, so no message appears.
        if (SHORT1FROMMP(mp1) == k.ok)
            PendOk(dlg, b, k);
        else if (SHORT1FROMMP(mp1) == k.cancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            WinDismissDlg(dlg, k.cancel);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

void FreeClasses()
{
    // Called through FreeGlobals when the last process window goes. The emptied list makes the
    // next GetClasses load it again.
    ClassList &l = Classes();
    std::lock_guard lk(l.lock);
    l.entries.clear();
}

// ---- the suspend action ----

USHORT ProcessSuspend(Run &r)
{
    WIPREQUEST *b = r.b;
    // One record serves all selected items and stays owned by the block. Without it there is
    // nothing to suspend with, so the action fails before touching an item.
    auto *crit = static_cast<RELCRITERIASTRUCT *>(b->pSuspend);
    if (!crit)
        return WIP_RC_FAILED;
    return ForEachItem(r, kPrivSuspend, 2537, 4125, [&](USHORT i) -> USHORT {
        std::string wb;
        // A nonzero code ends this item here. Otherwise wb holds the basket that the tests below
        // compare with.
        if (const USHORT v = VerifyCurrWorkBasket(r, i, &wb))
            return v;
        if (b->hSavedSession) {
            Log(kMsgLib, 0, kCtxSuspend);
            return WIP_RC_FAILED;
        }
        // With fAdmin set, the check-in step comes before the suspension. Otherwise it comes after
        // it, and a requested check-in first opens a transaction that spans both.
        if (b->fAdmin) {
            switch (const USHORT c = ProcessCheckinFlag(r, i)) {
            case 0:
            case WIP_RC_YES:
            case WIP_RC_NO: break;
            case WIP_RC_FAILED:
            case WIP_RC_STOP:
            case WIP_RC_BUSY: return c;
            case WIP_RC_SKIP:
            // A refused check-in counts as a skipped item here, whereas the later check-in of the
            // other branch returns WIP_RC_ACCESS as it is.
            case WIP_RC_ACCESS: return WIP_RC_SKIP;
            default: return WIP_RC_FAILED;
            }
        } else if ((b->fsOptions & WIP_OPT_CHECKIN) && !StartTrans(r, kCtxSuspend)) {
            return WIP_RC_FAILED;
        }
        // Without the route right, only criteria that SuspendsInPlace accepts for the item's
        // present basket will do. A transaction may be open by now, so the refusal goes through
        // BackOut instead of returning directly.
        if (!Grants(b, i, kPrivRoute) && !SuspendsInPlace(wb, Id(crit->itemidDeadlineWB), Id(crit->itemidReadyWB)))
            return BackOut(r, kCtxSuspend, i) ? WIP_RC_ACCESS : WIP_RC_FAILED;
        char id[UID_LENGTH] = {};
        std::memcpy(id, r.Item(i), UID_LENGTH - 1);
        RCSTRUCT rc{};
        const LONG code =
            Call("Qx3SuspendItem", id, [&] { return Qx3SuspendItem(b->hSession, id, crit, nullptr, &rc); });
        const USHORT c = CheckOimRc(r, i, code, rc, kCtxSuspend, 0);
        // WIP_RC_DONE means go on to the change and the check-in; other codes end the item as
        // CheckOimRc decided.
        if (c != WIP_RC_DONE)
            return c;
        // In a window that shows no basket, or the item's own, the item is noted as suspended. In
        // a window on basket A, an item whose basket is B is noted as gone.
        const bool here = IsNull(b->uidWindowWB) || Id(b->uidWindowWB) == wb;
        if (!Change(r, here ? kChangeSuspended : kChangeGone, i))
            return WIP_RC_FAILED;
        if (!b->fAdmin) {
            const USHORT k = ProcessCheckinFlag(r, i);
            // A busy check-in is tried again with the item's whole steps.
            if (k == WIP_RC_ACCESS || k == WIP_RC_STOP || k == WIP_RC_BUSY)
                return k;
            if (k != 0) {
                EndTrans(r, kCtxSuspend, FM_END_COMMIT);
                return WIP_RC_FAILED;
            }
        }
        // The item counts as done only once the commit has succeeded.
        return EndTrans(r, kCtxSuspend, FM_END_COMMIT) ? WIP_RC_DONE : WIP_RC_FAILED;
    });
}

} // namespace kqz::wp

using namespace kqz::wp;

KQZ_BEGIN_C

MRESULT WIPPendDocDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return PendProc(dlg, msg, mp1, mp2, kDocKind);
}

MRESULT WIPPendFldDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return PendProc(dlg, msg, mp1, mp2, kFldKind);
}

KQZ_END_C
