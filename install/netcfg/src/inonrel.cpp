/*
 * The editor's relation dialogs (nodes assigned to a target server, moved
 * between an available and an assigned list and written as relations) and
 * the session time-out dialog.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kqz/win_controls.h"
#include "kqzinstep.h"
#include "kqznetcf.h"

namespace kqz::netcf {
namespace {

enum class Kind { ClientToCs, LsToCs, LmToCs, OsToLs };

// Ties one relation kind to the control ids of its dialog and its help panel, so RelationProc and
// its helpers can serve four dialogs with the same code. The members are filled by position in the
// constants that follow.
struct Relation {
    Kind kind;
    ULONG target, avail, assigned, panel;
};
constexpr Relation kClToCs{Kind::ClientToCs, 202, 209, 208, 35190};
// Shares its three control ids with the next entry. The two differ in kind and panel alone, so
// code that must tell them apart has to look at kind.
constexpr Relation kLsToCs{Kind::LsToCs, 302, 303, 304, 35180};
constexpr Relation kLmToCs{Kind::LmToCs, 302, 303, 304, 35130};
constexpr Relation kOsToLs{Kind::OsToLs, 1203, 1204, 1205, 35200};

constexpr ULONG kPbOk = 504, kPbApply = 505, kPbUndo = 526, kPbAdd = 511, kPbRemove = 513, kPbCancel = 507;
constexpr ULONG kStrCaption = 16, kStrTimeoutCaption = 5;
// Room for 35 characters and the terminator. It is also the distance between the two names in a
// relation record, so Collect, Add and Remove depend on it as a layout value and not just as a
// buffer size.
constexpr size_t kNick = 36;

struct Pair {
    std::string assigned, target;
};

// The target the lists were filled for; a selection notice that names it
// again is the load's own (the list tells of the load's selection later).
std::string g_loadedTarget;

// Decides whether a node may appear in the node lists of a relation. A client must also run on
// ZYR, while for the server kinds a non-empty server name is the sign that the node has that role.
bool Assignable(Kind k, const NODESTRUCT &n)
{
    switch (k) {
    case Kind::ClientToCs: return n.fClient == 1 && n.enumPlatform == ZYR;
    case Kind::LsToCs: return n.szLibServerName[0] != '\0';
    case Kind::LmToCs: return n.szLstServerName[0] != '\0';
    case Kind::OsToLs: return n.szObjServerName[0] != '\0';
    }
    return false;
}

// Decides whether a node is offered as a target. Object servers are assigned to a node that has a
// library server name; the other three kinds are assigned to a configuration server.
bool IsTarget(Kind k, const NODESTRUCT &n)
{
    return k == Kind::OsToLs ? n.szLibServerName[0] != '\0' : n.fConfigServer == 1;
}

// Lets one routine read four record types by treating a record as two name fields of kNick bytes,
// the assigned node at offset 0 and the target at offset 36. A record type with another layout
// must not be passed here. If the query returns a nonzero code, out stays as it was.
template <class T>
void Collect(APIRET (*list)(T ***, uint16_t *), std::vector<Pair> &out)
{
    T **rel = nullptr;
    uint16_t count = 0;
    if (list(&rel, &count) != 0)
        return;
    for (uint16_t i = 0; i < count; ++i) {
        const char *p = reinterpret_cast<const char *>(rel[i]);
        // Both names are copied into strings here, so the pairs stay valid after the array is
        // freed below.
        out.push_back({std::string(p), std::string(p + kNick)});
    }
    NetConfigFree(rel, nullptr, nullptr, nullptr, nullptr);
}

std::vector<Pair> Relations(Kind k)
{
    std::vector<Pair> out;
    switch (k) {
    case Kind::ClientToCs: Collect(NetConfigListClientToCSRelations, out); break;
    case Kind::LsToCs: Collect(NetConfigListLSToCSRelations, out); break;
    case Kind::LmToCs: Collect(NetConfigListLMToCSRelations, out); break;
    case Kind::OsToLs: Collect(NetConfigListOSToLSRelations, out); break;
    }
    return out;
}

SHORT Count(HWND dlg, ULONG list)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

std::string ItemText(HWND dlg, ULONG list, SHORT i)
{
    char buf[kNick] = {0};
    WinSendDlgItemMsg(dlg, list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    return buf;
}

// The list chooses the sorted position itself, so the index it returns is needed to put the handle
// on the right item. The handle is the mark for a move: 0 means the item is where the load put it,
// 1 means it was moved and is still to be written.
void InsertSorted(HWND dlg, ULONG list, const std::string &text, ULONG handle)
{
    SHORT at = SHORT1FROMMR(
        WinSendDlgItemMsg(dlg, list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text.c_str())));
    if (at == static_cast<SHORT>(LIT_ERROR) || at == static_cast<SHORT>(LIT_MEMERROR))
        std::exit(1); // a list that refuses an item leaves nothing to work on
    WinSendDlgItemMsg(dlg, list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(handle));
}

std::string TargetText(HWND dlg, const Relation &r)
{
    char buf[kNick] = {0};
    WinQueryDlgItemText(dlg, r.target, sizeof buf, buf);
    return buf;
}

// Selects the first item and enables the button, or greys the button when the list is empty.
// Running it after a load and after a move gives the button a selected item to work on whenever it
// is enabled.
void UTSetFirst(HWND dlg, ULONG list, ULONG button)
{
    bool has = Count(dlg, list) > 0;
    if (has)
        WinSendDlgItemMsg(dlg, list, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    INGreyButton(WinWindowFromID(dlg, button), has ? FALSE : TRUE);
}

// State of the buttons after a load, when no item carries the moved mark. Moved does the opposite,
// passing the same two buttons in reverse order and turning Apply and Undo back on.
void NothingToWrite(HWND dlg)
{
    UTSwitchTabs(dlg, kPbOk, kPbCancel, true);
    INGreyButton(WinWindowFromID(dlg, kPbApply), TRUE);
    INGreyButton(WinWindowFromID(dlg, kPbUndo), TRUE);
}

// Steps 4 and 5 of the load: the node lists for the chosen target.
void FillNodeLists(HWND dlg, const Relation &r)
{
    WinSendDlgItemMsg(dlg, r.avail, LM_DELETEALL, MPVOID, MPVOID);
    WinSendDlgItemMsg(dlg, r.assigned, LM_DELETEALL, MPVOID, MPVOID);
    std::string target = TargetText(dlg, r);
    // Recorded before the lists are filled, so that a later selection notice naming this same
    // target does not fill them again and throw away moves made in the meantime.
    g_loadedTarget = target;
    std::vector<Pair> rel = Relations(r.kind);
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    NetConfigListNodes(&nodes, &count);
    // A library or list server related to another target is still offered for this one. A client
    // or object server is not. With CS2 chosen, a library server already related to CS1 shows as
    // available, while a client related to CS1 appears in neither list.
    bool perTarget = r.kind == Kind::LsToCs || r.kind == Kind::LmToCs;
    for (uint16_t i = 0; i < count; ++i) {
        const NODESTRUCT &n = *nodes[i];
        if (!Assignable(r.kind, n))
            continue;
        // A configuration server may be its own client only.
        if (r.kind == Kind::ClientToCs && n.fConfigServer == 1 && target != n.szNickName)
            continue;
        bool toThis = false, anywhere = false;
        // The scan does not stop at the first match, because a node can have several relations and
        // the one to the chosen target may come later in the vector.
        for (const Pair &p : rel) {
            if (p.assigned != n.szNickName)
                continue;
            anywhere = true;
            toThis = toThis || p.target == target;
        }
        // Items are inserted with handle 0 here, so a fresh load has nothing for Write to do.
        if (toThis)
            InsertSorted(dlg, r.assigned, n.szNickName, 0);
        else if (!anywhere || perTarget)
            InsertSorted(dlg, r.avail, n.szNickName, 0);
    }
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
    UTSetFirst(dlg, r.avail, kPbAdd);
    UTSetFirst(dlg, r.assigned, kPbRemove);
}

// Rebuilds the whole dialog from the stored configuration. It runs at the start, on Undo, after
// Apply and after a failed write, and in each case the marks on moved items are dropped and the
// first target is selected again.
void Load(HWND dlg, const Relation &r)
{
    WinSendDlgItemMsg(dlg, r.target, LM_DELETEALL, MPVOID, MPVOID);
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    NetConfigListNodes(&nodes, &count);
    if (!count) {
        WinEnableWindow(WinWindowFromID(dlg, r.target), FALSE);
        if (r.kind != Kind::ClientToCs)
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kPbCancel));
    }
    for (uint16_t i = 0; i < count; ++i)
        if (IsTarget(r.kind, *nodes[i]))
            InsertSorted(dlg, r.target, nodes[i]->szNickName, 0);
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
    // The selection has to come before FillNodeLists, which reads the chosen target from the text
    // of this control.
    if (Count(dlg, r.target) > 0)
        WinSendDlgItemMsg(dlg, r.target, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    FillNodeLists(dlg, r);
    NothingToWrite(dlg);
}

// Moves the selected item of one list to the other, its handle flipped.
int HandlePB(HWND dlg, ULONG from, ULONG to, ULONG button)
{
    SHORT sel = SHORT1FROMMR(WinSendDlgItemMsg(dlg, from, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    if (sel == static_cast<SHORT>(LIT_NONE))
        return 1;
    std::string text = ItemText(dlg, from, sel);
    ULONG handle = LONGFROMMR(WinSendDlgItemMsg(dlg, from, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID));
    // Flipping the handle makes two moves cancel out. An available node goes over with handle 1
    // and would be added; moved back, it has handle 0 again and Write skips it. The insertion uses
    // the copied text, so the old item can be deleted afterwards.
    InsertSorted(dlg, to, text, handle ? 0 : 1);
    WinSendDlgItemMsg(dlg, from, LM_DELETEITEM, MPFROMSHORT(sel), MPVOID);
    INGreyButton(WinWindowFromID(dlg, button), TRUE);
    return Count(dlg, from) > 0 ? 1 : 0;
}

// Runs after a move by button or by double-click. The moved item has left one list and the other
// may have gained its first, so both lists get a new selection and both buttons are set again.
void Moved(HWND dlg, const Relation &r)
{
    UTSwitchTabs(dlg, kPbCancel, kPbOk, false);
    INGreyButton(WinWindowFromID(dlg, kPbApply), FALSE);
    INGreyButton(WinWindowFromID(dlg, kPbUndo), FALSE);
    UTSetFirst(dlg, r.avail, kPbAdd);
    UTSetFirst(dlg, r.assigned, kPbRemove);
}

// Builds the record in the layout that Collect reads: node at offset 0, target at offset 36. The
// size given to snprintf cuts a longer name to 35 characters and keeps the terminator inside its
// own half.
APIRET Add(Kind k, const std::string &node, const std::string &target)
{
    char rec[2 * kNick] = {0};
    std::snprintf(rec, kNick, "%s", node.c_str());
    std::snprintf(rec + kNick, kNick, "%s", target.c_str());
    switch (k) {
    case Kind::ClientToCs: return NetConfigDefineClientToCS(reinterpret_cast<CSRELATIONSTRUCT *>(rec), TRUE);
    case Kind::LsToCs: return NetConfigDefineLSToCS(reinterpret_cast<LSTOCSSTRUCT *>(rec), TRUE);
    case Kind::LmToCs: return NetConfigDefineLMToCS(reinterpret_cast<LMTOCSSTRUCT *>(rec), TRUE);
    case Kind::OsToLs: return NetConfigDefineOSToLS(reinterpret_cast<OSTOLSSTRUCT *>(rec), TRUE);
    }
    return 0;
}

// Uses the same two-name record as Add. Two of the calls take the plain buffer, the other two need
// it cast to their record type.
APIRET Remove(Kind k, const std::string &node, const std::string &target)
{
    char rec[2 * kNick] = {0};
    std::snprintf(rec, kNick, "%s", node.c_str());
    std::snprintf(rec + kNick, kNick, "%s", target.c_str());
    switch (k) {
    case Kind::ClientToCs: return NetConfigRemoveClientFromCS(rec);
    case Kind::LsToCs: return NetConfigRemoveLSFromCS(reinterpret_cast<LSTOCSSTRUCT *>(rec));
    case Kind::LmToCs: return NetConfigRemoveLMFromCS(reinterpret_cast<LMTOCSSTRUCT *>(rec));
    case Kind::OsToLs: return NetConfigRemoveOSFromLS(rec);
    }
    return 0;
}

// Writes the moves: the first failing call's code (the calls after it are
// not made, those before it stay done), else 0; *made tells whether any call was made.
APIRET Write(HWND dlg, const Relation &r, bool *made)
{
    *made = false;
    std::string target = TargetText(dlg, r);
    // Additions are written before removals. A marked item in the assigned list came from the
    // available list and is added; a marked item in the available list came from the other side
    // and is removed.
    for (bool adding : {true, false}) {
        ULONG list = adding ? r.assigned : r.avail;
        for (SHORT i = 0, n = Count(dlg, list); i < n; ++i) {
            // Items that are still where the load put them have handle 0 and cause no call. If A
            // was moved to the assigned list beside an older B, just A is written.
            if (LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID)) != 1)
                continue;
            std::string node = ItemText(dlg, list, i);
            *made = true;
            APIRET rc = adding ? Add(r.kind, node, target) : Remove(r.kind, node, target);
            if (rc)
                return rc;
        }
    }
    return 0;
}

// Shared end of OK and Apply. After success, OK closes the dialog and Apply reloads it; after a
// failure the dialog stays open for both.
void WriteAndGoOn(HWND dlg, const Relation &r, bool apply)
{
    bool made = false;
    APIRET rc = Write(dlg, r, &made);
    // Depends on made and not on rc, because calls that succeeded before a failing one stay done
    // and the configuration has changed even though an error is shown.
    if (made)
        MarkChanged();
    if (rc == 0) {
        if (!apply) {
            WinDismissDlg(dlg, 1);
            return;
        }
        Load(dlg, r);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, r.target));
        return;
    }
    ShowNcMessage(dlg, rc, kStrCaption, MB_OK | MB_ERROR | MB_HELP);
    // Reloading after a failure shows what is really stored, including the part that was written.
    // Moves that were not written lose their marks and have to be made again.
    Load(dlg, r);
}

MRESULT RelationProc(const Relation &r, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT res = nullptr; DialogHelpMessage(hwnd, msg, mp1, mp2, r.panel, &res))
        return res;
    switch (msg) {
    case WM_INITDLG:
        if (App().help)
            WinAssociateHelpInstance(App().help, hwnd);
        // The name is a global that outlives a dialog, so the target of an earlier one is cleared
        // before this dialog's first notices are compared with it.
        g_loadedTarget.clear();
        Load(hwnd, r);
        return nullptr;
    case WM_CONTROL: {
        ULONG id = SHORT1FROMMP(mp1);
        USHORT code = SHORT2FROMMP(mp1);
        if (id == r.target && code == CBN_LBSELECT) {
            SHORT sel =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, r.target, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            // Picking the target already shown does nothing, which keeps pending moves. Just a
            // different target refills the lists.
            if (sel != static_cast<SHORT>(LIT_NONE) && TargetText(hwnd, r) != g_loadedTarget) {
                FillNodeLists(hwnd, r); // moves not yet written are lost
                NothingToWrite(hwnd);
            }
        } else if (code == LN_ENTER && (id == r.avail || id == r.assigned)) {
            bool add = id == r.avail;
            HandlePB(hwnd, add ? r.avail : r.assigned, add ? r.assigned : r.avail, add ? kPbAdd : kPbRemove);
            Moved(hwnd, r);
        }
        return nullptr;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPbAdd:
            HandlePB(hwnd, r.avail, r.assigned, kPbAdd);
            Moved(hwnd, r);
            break;
        case kPbRemove:
            HandlePB(hwnd, r.assigned, r.avail, kPbRemove);
            Moved(hwnd, r);
            break;
        case kPbOk: WriteAndGoOn(hwnd, r, false); break;
        case kPbApply: WriteAndGoOn(hwnd, r, true); break;
        case kPbUndo: Load(hwnd, r); break;
        case kPbCancel:
        case DID_CANCEL: WinDismissDlg(hwnd, 1); break;
        default: break;
        }
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// ---- session time-outs -----------------------------------------------------

constexpr ULONG kEfZyr = 602, kEfKestra = 603, kEfUnix = 604, kPbTmOk = 517;
constexpr ULONG kPanelTimeouts = 35230;
// Largest whole number of seconds whose milliseconds fit in 32 signed bits: 2147483 * 1000 is
// 2147483000, below the limit of 2147483647, while 2147484 * 1000 would pass it.
constexpr long kMaxSeconds = 2147483;
constexpr int32_t kMsPerSecond = 1000;

// What the dialog showed, with the milliseconds behind it: a field left as
// it was keeps its milliseconds, which a whole number of seconds may not hold.
struct Shown {
    ULONG field;
    int32_t ms;
    std::string text;
};
Shown g_shown[3]; // in the order the fields are checked: ZYR, UNIX, KESTRA

std::string FieldText(HWND dlg, ULONG id)
{
    char buf[64] = {0};
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    CnfRemoveLBlanks(buf);
    return buf;
}

// Accepts digits only, so signs, inner or trailing blanks and an empty text fail. The length test
// comes before the conversion and keeps it within a long. The value is then compared with the
// limit: "2147483" passes, "2147484" has seven digits too but fails.
bool Seconds(const std::string &text, long *value)
{
    if (!EditField2(text.c_str()) || text.size() > 7)
        return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return *value <= kMaxSeconds;
}

void TimeoutsInit(HWND dlg)
{
    WinSendDlgItemMsg(dlg, kEfZyr, EM_SETTEXTLIMIT, MPFROMSHORT(7), MPVOID);
    WinSendDlgItemMsg(dlg, kEfKestra, EM_SETTEXTLIMIT, MPFROMSHORT(7), MPVOID);
    int32_t kestra = 0, zyr = 0, unix = 0;
    // The call fills KESTRA, ZYR and UNIX in that order, while g_shown is kept as ZYR, UNIX,
    // KESTRA. TimeoutsOk has to map the slots back when it writes.
    NetConfigGetTM(&kestra, &zyr, &unix);
    g_shown[0] = {kEfZyr, zyr, std::to_string(zyr / kMsPerSecond)};
    g_shown[1] = {kEfUnix, unix, std::to_string(unix / kMsPerSecond)};
    g_shown[2] = {kEfKestra, kestra, std::to_string(kestra / kMsPerSecond)};
    for (const Shown &s : g_shown)
        WinSetDlgItemText(dlg, s.field, s.text.c_str());
    UTSwitchTabs(dlg, kPbTmOk, kPbCancel, true);
}

// Checks the three fields in turn and stops at the first bad one with a message and the focus on
// it. Nothing is written until all three have passed.
void TimeoutsOk(HWND dlg)
{
    int32_t ms[3];
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        std::string text = FieldText(dlg, g_shown[i].field);
        long value = 0;
        if (!Seconds(text, &value)) {
            ShowNcMessage(dlg, kMsgBadTimeout, kStrTimeoutCaption, MB_OK | MB_ERROR | MB_HELP);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, g_shown[i].field));
            return;
        }
        bool same = text == g_shown[i].text;
        // An untouched field gives back its stored value: 1500 ms is shown as "1", and leaving "1"
        // alone keeps 1500. Typing "2" gives 2000, and "01" counts as a change to 1000 because the
        // comparison is by text.
        ms[i] = same ? g_shown[i].ms : static_cast<int32_t>(value * kMsPerSecond);
        changed = changed || ms[i] != g_shown[i].ms;
    }
    if (changed) {
        // The three values are written together, with indices 2, 0, 1 turning the slot order back
        // into KESTRA, ZYR, UNIX.
        NetConfigSetTM(ms[2], ms[0], ms[1]);
        MarkChanged();
    }
    WinDismissDlg(dlg, 1);
}

} // namespace
} // namespace kqz::netcf

using namespace kqz::netcf;

KQZ_BEGIN_C

MRESULT UTWPWkstToCSerLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return RelationProc(kClToCs, hwnd, msg, mp1, mp2);
}

MRESULT UTWPLsToCSerLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return RelationProc(kLsToCs, hwnd, msg, mp1, mp2);
}

MRESULT UTWPLmToCsLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return RelationProc(kLmToCs, hwnd, msg, mp1, mp2);
}

MRESULT UTWPOsToLsLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return RelationProc(kOsToLs, hwnd, msg, mp1, mp2);
}

MRESULT UTWPPerformInhanceDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT r = nullptr; DialogHelpMessage(hwnd, msg, mp1, mp2, kPanelTimeouts, &r))
        return r;
    switch (msg) {
    case WM_INITDLG:
        if (App().help)
            WinAssociateHelpInstance(App().help, hwnd);
        TimeoutsInit(hwnd);
        return nullptr;
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == EN_CHANGE) {
            // True when all three fields hold some text, in spite of its name. This test just
            // steers the buttons; whether the text is a usable number is decided by TimeoutsOk.
            bool none = !FieldText(hwnd, kEfZyr).empty() && !FieldText(hwnd, kEfKestra).empty() &&
                        !FieldText(hwnd, kEfUnix).empty();
            if (none)
                UTSwitchTabs(hwnd, kPbCancel, kPbTmOk, false);
            else
                UTSwitchTabs(hwnd, kPbTmOk, kPbCancel, true);
        }
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPbTmOk: TimeoutsOk(hwnd); break;
        case kPbCancel:
        case DID_CANCEL: WinDismissDlg(hwnd, 1); break;
        default: break;
        }
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

KQZ_END_C
