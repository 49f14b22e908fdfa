// The mounter's operator window and its dialogs: the Load Offline Volumes
// window lists each requested volume once, with the date and time of its
// latest request; Load has the operator choose a device manager and a drive,
// waits until the volume is in and then lets the mount manager carry out the
// waiting requests there; Delete cancels them.
//
// Everything here runs on the operator thread. Modal dialogs and the message
// box serve the thread's messages while they show, so notices are taken in
// the middle of a Load: a line is therefore always found again by its entry
// (the list item's handle is the entry's id), never by the position it had.
// A notice is a block of this process that is freed as soon as it is read,
// also when it is dropped.
#include "kqzolbmt.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/alarm.h"
#include "kqzprb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

// Keeps a table of wanted volumes behind a Presentation Manager list box and turns the operator's
// choices into calls to the mount manager. LbsOfflineRequestWindowProc receives the notices and
// sends them on to the dialog, which copies them, frees the block and merges the data into the
// table. A Load passes from the selected line to a device manager, a drive prompt and a query of
// the volume, and routes requests only once the entry's fLoaded is set. The Operator object and
// the map of list procedures are shared by it all without a lock. LbsSetOperatorResources and
// LBSOPCODE_INITIALIZE must run before the window is first needed.
constexpr ULONG kMsgCountry = 9722;
constexpr ULONG kHelpKeysPanel = 190;
// Differs from DID_OK, which is all LbsWaitForVolume tests for: a dialog that cannot fill itself
// ends the wait just as Cancel does.
constexpr ULONG kDlgError = 0xFFFF;
constexpr size_t kHeadingMost = 110;
constexpr size_t kInsertMost = 170;
// One for each letter from A: to Z:. It bounds both the bits read from a drive mask and the array
// of drive names, so the two cannot run apart.
constexpr size_t kDrivesMost = 26;
constexpr LONG kLineHeight = 16, kDescender = 4, kAverageWidth = 7;
constexpr uint16_t kHelpButton = 105;

struct LBS_OFFLINE_REQUEST {
    uint16_t usMountId = 0;
    // A withdrawn request stays in the vector and is merely passed over by RouteAll. The line
    // therefore stays in the list even when all its requests are withdrawn, until the operator
    // loads or deletes it.
    bool fWithdrawn = false;
};

// One line of the list.
struct LBS_OFFLINE_VOLUME {
    MNT_VOLKEY key{};
    char szLocation[LBS_OFFLINELOC_SIZE] = {};
    MNT_DATETIME when{};
    std::vector<LBS_OFFLINE_REQUEST> requests; // ascending mount ids
    // Cleared when LbsWaitForVolume starts and set there once the volume is seen.
    // LbsLoadOfflineVolume reads it after the dialogs to tell a volume that is in from a wait that
    // was given up.
    bool fLoaded = false;
};

struct Operator {
    HMODULE res = 0;
    HWND help = 0;
    LBS_MOUNTER_ANCHOR *anchor = nullptr;
    HWND load = 0; // the Load Offline Volumes window
    std::map<ULONG, LBS_OFFLINE_VOLUME> entries;
    // Ids start at 1 because 0 means "no entry" in EntryByLabel and SelectedEntry. They count up
    // and are not handed out again when an entry goes, so an id held across a dialog does not come
    // to mean a newer entry.
    ULONG nextId = 1;
};

Operator &Op()
{
    static Operator o;
    return o;
}

// Gives an empty string when the resource cannot be loaded. Callers that cannot do without the
// text test for empty and give up their dialog or box.
std::string Str(ULONG id)
{
    char buf[256] = {};
    if (WinLoadString(0, Op().res, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

// A list's item index as the list answers it: a 16-bit number, LIT_NONE and the
// other negative answers included.
LONG ItemIndex(MRESULT mr)
{
    // The cast to SHORT keeps the sign: a low word of 0xFFFF becomes -1 and equals LIT_NONE, where
    // an unsigned read would give 65535 and pass the "item >= 0" tests.
    return static_cast<SHORT>(SHORT1FROMMR(mr));
}

// The pointer leads into a map node, so it survives the adding or removing of other entries but
// not the removal of its own. Code that has shown a dialog or a box must call this again before it
// touches the entry.
LBS_OFFLINE_VOLUME *Find(ULONG id)
{
    auto it = Op().entries.find(id);
    return it == Op().entries.end() ? nullptr : &it->second;
}

HWND List()
{
    return Op().load ? WinWindowFromID(Op().load, LBS_ID_OFFLINE_LIST) : 0;
}

LONG ItemCount()
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(List(), LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
}

ULONG ItemHandle(LONG item)
{
    return LONGFROMMR(WinSendMsg(List(), LM_QUERYITEMHANDLE, MPFROMLONG(item), MPVOID));
}

// The item of an entry, or LIT_NONE.
LONG ItemOf(ULONG id)
{
    for (LONG i = 0, n = ItemCount(); i < n; ++i)
        if (ItemHandle(i) == id)
            return i;
    return LIT_NONE;
}

// The first line from the top whose label is exactly this one; 0 when none.
ULONG EntryByLabel(const char *label)
{
    for (LONG i = 0, n = ItemCount(); i < n; ++i) {
        const ULONG id = ItemHandle(i);
        // Only the label is compared, with case, and not the serial number or class. Requests that
        // differ just in those share one line, which keeps the key of the first of them.
        if (const LBS_OFFLINE_VOLUME *e = Find(id); e && std::strcmp(e->key.szLabel, label) == 0)
            return id;
    }
    return 0;
}

ULONG SelectedEntry()
{
    const LONG sel = ItemIndex(WinSendMsg(List(), LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
    return sel == LIT_NONE ? 0 : ItemHandle(sel);
}

void PostRefresh()
{
    // Posted rather than sent, so the buttons and the selection are brought up to date after the
    // handler that changed the list has finished.
    if (Op().load)
        WinPostMsg(Op().load, WM_COMMAND, MPFROMSHORT(LBS_ID_REFRESH), MPVOID);
}

// Removes an entry and its line.
void DropEntry(ULONG id)
{
    // An entry has no line if its insertion into the list failed, hence the test. The line goes
    // first, so the list does not hold a handle whose entry is already erased.
    if (const LONG item = ItemOf(id); item != LIT_NONE)
        WinSendMsg(List(), LM_DELETEITEM, MPFROMLONG(item), MPVOID);
    Op().entries.erase(id);
    PostRefresh();
}

// Routes every request of the entry that was not withdrawn; the results are the
// mount manager's to report.
void RouteAll(const LBS_OFFLINE_VOLUME &e, uint8_t action, uint16_t devmgr)
{
    // Goes in ascending order of mount id, and a request that fails does not keep the ones after
    // it from being routed.
    for (const LBS_OFFLINE_REQUEST &r : e.requests)
        if (!r.fWithdrawn) {
            MNT_RESULT result{};
            result.ulSize = MNT_RESULT_SIZE;
            (void)MntRouteOfflineRequest(r.usMountId, action, devmgr, &result);
        }
}

void InsertRequest(LBS_OFFLINE_VOLUME &e, uint16_t mountId)
{
    LBS_OFFLINE_REQUEST r;
    r.usMountId = mountId;
    r.fWithdrawn = mountId == 0; // a request nobody can route
    // upper_bound keeps the order and puts an equal id behind the ones already there: a new 7
    // added to 3, 7, 9 gives 3, 7, 7, 9. Duplicates are not merged.
    auto at = std::upper_bound(e.requests.begin(), e.requests.end(), mountId,
                               [](uint16_t id, const LBS_OFFLINE_REQUEST &q) { return id < q.usMountId; });
    e.requests.insert(at, r);
}

void LbsAddOfflineRequest(const MNT_OPERMSG &notice)
{
    MNT_VOLKEY key = notice.key;
    // The notice is const, so the label is terminated in a copy. It is used as a C string from
    // here on, by strcmp, by the volume lookup and by the list box.
    key.szLabel[sizeof key.szLabel - 1] = '\0';
    ULONG id = EntryByLabel(key.szLabel);
    if (id == 0) {
        id = Op().nextId++;
        LBS_OFFLINE_VOLUME &e = Op().entries[id];
        e.key = key;
        e.when = notice.when;
        // The location is looked up just once, when the entry is made. It stays empty when there
        // is no anchor or control block yet, or when the label is not in the volume table.
        if (const LBS_CONTROL *c = Op().anchor ? Op().anchor->pControl : nullptr)
            if (const LBS_VOLUME *v =
                    LbsFindVolumeByLabel(key.szLabel, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c)))
                std::snprintf(e.szLocation, sizeof e.szLocation, "%s", v->szOfflineLocation);
        InsertRequest(e, notice.usMountId);
    } else {
        // Find cannot be null here, because EntryByLabel returns an id only after it has found the
        // entry behind it.
        LBS_OFFLINE_VOLUME &e = *Find(id);
        e.when = notice.when;
        InsertRequest(e, notice.usMountId);
        // The old line is removed and a new one inserted at index 0, which moves the volume with
        // the latest request to the top. The new item needs its handle set again, and if the
        // selection went with the old line, the refresh selects the first one.
        WinSendMsg(List(), LM_DELETEITEM, MPFROMLONG(ItemOf(id)), MPVOID);
    }
    const LONG item = ItemIndex(WinSendMsg(List(), LM_INSERTITEM, MPFROMLONG(0), MPFROMP(key.szLabel)));
    if (item >= 0)
        WinSendMsg(List(), LM_SETITEMHANDLE, MPFROMLONG(item), MPFROMLONG(id));
    PostRefresh();
}

void LbsWithdrawOfflineRequest(const MNT_OFFLINE_WITHDRAWN &notice, uint16_t mountId)
{
    char label[MNT_LABEL_SIZE];
    std::memcpy(label, notice.szLabel, sizeof label);
    label[sizeof label - 1] = '\0';
    // An unknown label gives id 0, for which Find returns null since no entry has that id; the
    // notice is then dropped without a trace.
    if (LBS_OFFLINE_VOLUME *e = Find(EntryByLabel(label)))
        for (LBS_OFFLINE_REQUEST &r : e->requests)
            if (r.usMountId == mountId)
                r.fWithdrawn = true;
}

// ---- keyboard --------------------------------------------------------------------

// The procedures the list boxes had before LbsListBoxProc took them over.
std::map<HWND, PFNWP> &ListProcs()
{
    static std::map<HWND, PFNWP> procs;
    return procs;
}

bool VirtualKeyPressed(MPARAM mp1)
{
    const USHORT flags = SHORT1FROMMP(mp1);
    // WM_CHAR comes for the release of a key as well as for the press. Without the KC_KEYUP test
    // one keystroke would move the focus or the selection twice.
    return (flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP);
}

ULONG DialogCode(HWND hwnd)
{
    return LONGFROMMR(WinSendMsg(hwnd, WM_QUERYDLGCODE, MPVOID, MPVOID));
}

bool Usable(HWND hwnd)
{
    return WinIsWindowVisible(hwnd) && WinIsWindowEnabled(hwnd);
}

// The dialog's controls in their order, and the one that has (or holds) the focus.
std::vector<HWND> Controls(HWND dlg)
{
    std::vector<HWND> controls;
    for (HWND h = WinQueryWindow(dlg, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
        controls.push_back(h);
    return controls;
}

size_t FocusIndex(HWND dlg, const std::vector<HWND> &controls)
{
    // The focus may be on a window inside a control, so this climbs through the parents to the
    // direct child of the dialog. If the focus is elsewhere, or on the dialog itself, the climb
    // ends at null and the result is controls.size(), which callers must treat as "none".
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    while (focus && WinQueryWindow(focus, QW_PARENT) != dlg)
        focus = WinQueryWindow(focus, QW_PARENT);
    const auto at = std::find(controls.begin(), controls.end(), focus);
    return at == controls.end() ? controls.size() : static_cast<size_t>(at - controls.begin());
}

// Moves the focus and, onto a push button, the default emphasis with it.
void MoveFocus(const std::vector<HWND> &controls, HWND to)
{
    WinSetFocus(HWND_DESKTOP, to);
    if (!(DialogCode(to) & DLGC_PUSHBUTTON))
        return;
    // Each push button is told whether it is the default, so exactly the focused one ends up with
    // the emphasis. When the focus goes to another kind of control the loop is not reached and the
    // default stays where it was.
    for (HWND h : controls)
        if (DialogCode(h) & DLGC_PUSHBUTTON)
            WinSendMsg(h, BM_SETDEFAULT, MPFROMSHORT(h == to), MPVOID);
}

// The next (step 1) or previous (-1) control after the focus that passes the
// test, round the dialog; null when none does.
HWND Step(const std::vector<HWND> &controls, size_t from, int step, const std::function<bool(size_t)> &take)
{
    const size_t n = controls.size();
    if (n == 0)
        return 0;
    // Without a focused control the search starts just outside the wanted end: forward from n - 1,
    // so that 0 is tried first, and backward from 0, so that n - 1 is tried first.
    size_t at = from < n ? from : (step > 0 ? n - 1 : 0);
    for (size_t k = 0; k < n; ++k) {
        // Adding n before the remainder keeps a backward step from going below zero: with n = 5,
        // at = 0 and step -1 the sum is 4. After n rounds the last control tried is the starting
        // one, so a single usable control finds itself.
        at = (at + n + static_cast<size_t>(step)) % n;
        if (take(at))
            return controls[at];
    }
    return 0;
}

// Tab and Back-tab go from tab stop to tab stop, the arrows within the
// focus's group (from a control with WS_GROUP to the next one). True when
// the key was taken.
bool MoveByKey(HWND dlg, USHORT key)
{
    const std::vector<HWND> controls = Controls(dlg);
    const size_t focus = FocusIndex(dlg, controls);
    const auto style = [&](size_t i) { return WinQueryWindowULong(controls[i], QWL_STYLE); };
    HWND to = 0;
    if (key == VK_TAB || key == VK_BACKTAB) {
        to = Step(controls, focus, key == VK_TAB ? 1 : -1,
                  [&](size_t i) { return (style(i) & WS_TABSTOP) && Usable(controls[i]); });
    } else if (key == VK_RIGHT || key == VK_DOWN || key == VK_LEFT || key == VK_UP) {
        if (focus >= controls.size())
            return false;
        size_t first = focus;
        // The group runs from the nearest WS_GROUP control at or before the focus, or from the
        // first control, up to but not including the next WS_GROUP. With groups starting at 0, 3
        // and 6 and the focus at 4, first is 3 and end is 6, and Down from 5 goes round to 3.
        while (first > 0 && !(style(first) & WS_GROUP))
            --first;
        size_t end = focus + 1;
        while (end < controls.size() && !(style(end) & WS_GROUP))
            ++end;
        const std::vector<HWND> group(controls.begin() + static_cast<long>(first),
                                      controls.begin() + static_cast<long>(end));
        to = Step(group, focus - first, key == VK_RIGHT || key == VK_DOWN ? 1 : -1,
                  [&](size_t i) { return Usable(group[i]); });
    } else {
        return false;
    }
    if (to)
        MoveFocus(controls, to);
    // Tab and the arrows count as taken even if no control passed the test, so the default dialog
    // procedure does not move the focus in its own way.
    return true;
}

// Gives a list box of the dialog to LbsListBoxProc.
void TakeListKeys(HWND dlg, ULONG id)
{
    // The dialog may have no such list, and a list must not be taken twice: a second subclassing
    // would record LbsListBoxProc as its own predecessor and it would call itself without end.
    if (HWND list = WinWindowFromID(dlg, id); list && !ListProcs().count(list))
        ListProcs()[list] = WinSubclassWindow(list, LbsListBoxProc);
}

// ---- the Enter volume dialogs ---------------------------------------------------

struct EnterVolumeParms {
    uint16_t usDrives = 0;
    // Each name is a letter, a colon and the terminating zero that comes from the initializer.
    // usChosen is an index into this array, not a drive number.
    char aszDrives[kDrivesMost][3] = {};
    ULONG ulEntry = 0;
    std::string serialText;
    uint16_t usChosen = 0;
    std::string driveTemplate;
};

MRESULT LbsEnterVolumeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

void DisableClose(HWND dlg)
{
    WinSendMsg(WinWindowFromID(dlg, FID_SYSMENU), MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
}

bool InitEnterVolume(HWND hwnd, EnterVolumeParms &p)
{
    const LBS_OFFLINE_VOLUME *e = Find(p.ulEntry);
    if (!e || p.usDrives == 0)
        return false;
    DisableClose(hwnd);
    std::string text;
    if (p.usDrives == 1) {
        if (!LbsInsertText(Str(LBS_STR_ONE_DRIVE), {p.aszDrives[0]}, kInsertMost, text))
            return false;
        WinSetDlgItemText(hwnd, LBS_ID_ONE_DRIVE, text.c_str());
    } else {
        // The template is kept in the parameters because the text is built anew at each selection.
        // It has to be loaded before the first item is selected, since that selection can already
        // bring an LN_SELECT that uses it.
        p.driveTemplate = Str(LBS_STR_DRIVE_TEMPLATE);
        if (p.driveTemplate.empty())
            return false;
        for (uint16_t i = 0; i < p.usDrives; ++i)
            WinSendDlgItemMsg(hwnd, LBS_ID_DRIVE_LIST, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(p.aszDrives[i]));
        WinSendDlgItemMsg(hwnd, LBS_ID_DRIVE_LIST, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        if (!LbsInsertText(p.driveTemplate, {p.aszDrives[0]}, kInsertMost, text))
            return false;
        WinSetDlgItemText(hwnd, LBS_ID_DRIVE_TEXT, text.c_str());
    }
    // A serial number of 0 means the volume has none to show, and the heading then names the label
    // alone.
    const bool serial = e->key.ulSerial != 0;
    const bool ok = serial
                        ? LbsInsertText(Str(LBS_STR_HEADING_SERIAL), {e->key.szLabel, p.serialText}, kHeadingMost, text)
                        : LbsInsertText(Str(LBS_STR_HEADING), {e->key.szLabel}, kHeadingMost, text);
    if (!ok)
        return false;
    WinSetDlgItemText(hwnd, LBS_ID_HEADING, text.c_str());
    return true;
}

MRESULT LbsEnterVolumeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null for messages that arrive before WM_INITDLG has stored the pointer, which is why the
    // cases below test p before they use it.
    auto *p = static_cast<EnterVolumeParms *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        p = static_cast<EnterVolumeParms *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, p);
        if (Op().help)
            WinAssociateHelpInstance(Op().help, hwnd);
        TakeListKeys(hwnd, LBS_ID_DRIVE_LIST);
        if (!p || !InitEnterVolume(hwnd, *p))
            WinDismissDlg(hwnd, kDlgError);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (p && SHORT1FROMMP(mp1) == LBS_ID_DRIVE_LIST && SHORT2FROMMP(mp1) == LN_SELECT) {
            const LONG sel =
                ItemIndex(WinSendDlgItemMsg(hwnd, LBS_ID_DRIVE_LIST, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
            if (sel >= 0 && sel < p->usDrives) {
                p->usChosen = static_cast<uint16_t>(sel);
                std::string text;
                if (LbsInsertText(p->driveTemplate, {p->aszDrives[sel]}, kInsertMost, text))
                    WinSetDlgItemText(hwnd, LBS_ID_DRIVE_TEXT, text.c_str());
            }
        }
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: WinDismissDlg(hwnd, DID_OK); break;
        case DID_CANCEL: WinDismissDlg(hwnd, DID_CANCEL); break;
        case kHelpButton:
            if (Op().help)
                WinSendMsg(Op().help, HM_EXT_HELP, MPVOID, MPVOID);
            break;
        default: break;
        }
        return nullptr;
    case WM_CLOSE: return nullptr; // the Close item is off: OK or Cancel answers
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kHelpKeysPanel);
    default: return LbsDialogKeyProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the device-manager choice ---------------------------------------------------

struct SelectDevMgrParms {
    const LBS_STGCLASS_DEVMGRS *cls = nullptr;
    ULONG ulEntry = 0;
    // Holds the device manager's number, read from the item handle, and not a position in the list
    // as in the drive dialog.
    uint16_t usChosen = 0;
};

constexpr LONG kLabelMost = 32;

MRESULT LbsSelectDeviceMgrDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *p = static_cast<SelectDevMgrParms *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        p = static_cast<SelectDevMgrParms *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, p);
        if (Op().help)
            WinAssociateHelpInstance(Op().help, hwnd);
        const LBS_OFFLINE_VOLUME *e = p ? Find(p->ulEntry) : nullptr;
        if (!e || !p->cls) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return MRFROMLONG(FALSE);
        }
        WinSendDlgItemMsg(hwnd, LBS_ID_DM_LABEL, EM_SETTEXTLIMIT, MPFROMSHORT(kLabelMost), MPVOID);
        WinSetDlgItemText(hwnd, LBS_ID_DM_LABEL, e->key.szLabel);
        WinSetDlgItemText(hwnd, LBS_ID_DM_SERIAL, LbsFormatSerialNumber(e->key.ulSerial).c_str());
        WinSetDlgItemText(hwnd, LBS_ID_DM_LOCATION, e->szLocation);
        for (const LBS_DEVMGRINFO &d : p->cls->devmgrs) {
            // The list sorts by text, so a line's position says nothing about its place in
            // devmgrs. The number travels as the item handle and is read back when Load is
            // pressed.
            const LONG item = ItemIndex(WinSendDlgItemMsg(hwnd, LBS_ID_DM_LIST, LM_INSERTITEM,
                                                          MPFROMLONG(LIT_SORTASCENDING), MPFROMP(d.szText)));
            if (item >= 0)
                WinSendDlgItemMsg(hwnd, LBS_ID_DM_LIST, LM_SETITEMHANDLE, MPFROMLONG(item), MPFROMLONG(d.usNumber));
        }
        WinSendDlgItemMsg(hwnd, LBS_ID_DM_LIST, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        TakeListKeys(hwnd, LBS_ID_DM_LIST);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case LBS_ID_DM_LOAD: {
            const LONG sel =
                ItemIndex(WinSendDlgItemMsg(hwnd, LBS_ID_DM_LIST, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
            if (sel == LIT_NONE || !p)
                break;
            p->usChosen = static_cast<uint16_t>(
                LONGFROMMR(WinSendDlgItemMsg(hwnd, LBS_ID_DM_LIST, LM_QUERYITEMHANDLE, MPFROMLONG(sel), MPVOID)));
            WinDismissDlg(hwnd, LBS_ID_DM_LOAD);
            break;
        }
        case DID_CANCEL: WinDismissDlg(hwnd, DID_CANCEL); break;
        default: break;
        }
        return nullptr;
    case WM_CLOSE: WinDismissDlg(hwnd, DID_CANCEL); return nullptr;
    default: return LbsDialogKeyProc(hwnd, msg, mp1, mp2);
    }
}

// ---- waiting for the volume --------------------------------------------------------

// The operator's answer; a box that cannot be built answers Cancel.
ULONG LbsPromptInsertVolume(const LBS_OFFLINE_VOLUME &e, const char *drive)
{
    std::string text;
    const bool ok = e.key.ulSerial != 0 ? LbsInsertText(Str(LBS_STR_INSERT_SERIAL),
                                                        {e.key.szLabel, LbsFormatSerialNumber(e.key.ulSerial), drive},
                                                        kInsertMost, text)
                                        : LbsInsertText(Str(LBS_STR_INSERT), {e.key.szLabel, drive}, kInsertMost, text);
    const std::string title = Str(LBS_STR_INSERT_TITLE);
    if (!ok || title.empty())
        return MBID_CANCEL;
    if (WinQuerySysValue(HWND_DESKTOP, SV_ALARM))
        WinAlarm(HWND_DESKTOP, WA_ERROR);
    // The box serves messages while it shows, and the entry behind e may be gone when it returns.
    // The texts are built beforehand and e is not read after this call.
    return WinMessageBox(HWND_DESKTOP, Op().load, text.c_str(), title.c_str(), LBS_BOX_INSERT_VOLUME,
                         MB_MOVEABLE | MB_ERROR | MB_RETRYCANCEL | MB_HELP);
}

// 1 when the mount manager sees the volume in a drive, 0 when not, -1 when the query failed.
int VolumeIsIn(const LBS_OFFLINE_VOLUME &e)
{
    // Works on a copy of the key because the size field has to be filled in for the call, while
    // the entry is const.
    MNT_VOLKEY key = e.key;
    key.usSize = MNT_VOLKEY_LENGTH;
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    // Both the return value and the result block's ulRC must be zero before info is read. A
    // failure ends the wait, whereas a plain "not there" brings up the insert prompt.
    if (MntQueryVolume(1, &key, &info, TRUE, &result) != 0 || result.ulRC != 0)
        return -1;
    return info.usState == MNT_VOLSTATE_KNOWN || info.usState == MNT_VOLSTATE_INDRIVE ||
           info.usState == MNT_VOLSTATE_MOUNTED;
}

// Sets the entry's loaded flag when the volume is in.
void LbsWaitForVolume(ULONG id, uint32_t drives)
{
    LBS_OFFLINE_VOLUME *e = Find(id);
    if (!e)
        return;
    // Cleared first, so that each early return below leaves the entry marked as not loaded.
    e->fLoaded = false;
    EnterVolumeParms p;
    p.ulEntry = id;
    p.serialText = LbsFormatSerialNumber(e->key.ulSerial);
    // Bit 0 stands for A:. A mask of 0x18 has bits 3 and 4 set and gives "D:" and "E:", so
    // usDrives is 2 and the dialog with the drive list is shown; a single bit leads to the
    // one-drive dialog.
    for (uint32_t bit = 0; bit < kDrivesMost; ++bit)
        if (drives & (1u << bit)) {
            p.aszDrives[p.usDrives][0] = static_cast<char>('A' + bit);
            p.aszDrives[p.usDrives][1] = ':';
            ++p.usDrives;
        }
    if (p.usDrives == 0)
        return; // no drive to ask for
    // The outer loop asks for a drive and the inner one checks for the volume. Retry checks again
    // with the same drive named in the prompt, another answer goes back to the drive dialog, and
    // leaving that dialog other than with OK gives up.
    for (;;) {
        p.usChosen = 0;
        const ULONG dlg = p.usDrives == 1 ? LBS_DLG_ENTER_ONE_DRIVE : LBS_DLG_ENTER_DRIVES;
        if (WinDlgBox(HWND_DESKTOP, Op().load, LbsEnterVolumeDlgProc, Op().res, dlg, &p) != DID_OK)
            return;
        // usChosen stays 0 in the one-drive dialog. The minimum keeps the index within the names
        // that were filled in.
        const char *drive = p.aszDrives[std::min<uint16_t>(p.usChosen, p.usDrives - 1)];
        for (;;) {
            e = Find(id);
            if (!e)
                return;
            const int in = VolumeIsIn(*e);
            if (in < 0)
                return;
            if (in > 0) {
                e->fLoaded = true;
                return;
            }
            if (LbsPromptInsertVolume(*e, drive) != MBID_RETRY)
                break;
        }
    }
}

void LbsLoadOfflineVolume()
{
    // The id is taken once at the start and used throughout, since a notice during the dialogs can
    // reorder the list and change the selection.
    const ULONG id = SelectedEntry();
    const LBS_OFFLINE_VOLUME *e = Find(id);
    if (!e || !Op().anchor)
        return;
    const LBS_STGCLASS_DEVMGRS *cls = LbsFindStgClassDevMgrs(*Op().anchor, e->key.usClassId);
    if (!cls || cls->devmgrs.empty())
        return;
    uint16_t chosen = 0;
    if (cls->devmgrs.size() == 1) {
        chosen = cls->devmgrs.front().usNumber;
        LbsWaitForVolume(id, cls->devmgrs.front().ulDrives);
    } else {
        // With several device managers, giving up on the drive returns to this choice rather than
        // ending the Load. The loop ends when the choice is cancelled, the entry is gone or the
        // volume is in.
        for (;;) {
            SelectDevMgrParms p;
            p.cls = cls;
            p.ulEntry = id;
            if (WinDlgBox(HWND_DESKTOP, Op().load, LbsSelectDeviceMgrDlgProc, Op().res, LBS_DLG_SELECT_DEVMGR, &p) !=
                LBS_ID_DM_LOAD)
                break;
            if (const LBS_DEVMGRINFO *d = LbsFindDeviceMgrInfo(*cls, p.usChosen)) {
                chosen = d->usNumber;
                LbsWaitForVolume(id, d->ulDrives);
            }
            e = Find(id);
            if (!e || e->fLoaded)
                break;
        }
    }
    e = Find(id);
    if (!e || !e->fLoaded)
        return;
    // The entry was looked up afresh, so requests that arrived while the operator was busy are
    // routed too, and those withdrawn meanwhile are left out. DropEntry must come after, as it
    // destroys what e points to.
    RouteAll(*e, MNT_ROUTE, chosen);
    DropEntry(id);
}

// No confirmation.
void LbsDeleteOfflineVolume()
{
    const ULONG id = SelectedEntry();
    if (const LBS_OFFLINE_VOLUME *e = Find(id)) {
        RouteAll(*e, MNT_CANCEL, 0);
        DropEntry(id);
    }
}

void LbsCancelAllOfflineVolumes()
{
    for (const auto &[id, e] : Op().entries)
        RouteAll(e, MNT_CANCEL, 0);
    // Emptying the table lets this be called again without cancelling twice, as happens when the
    // owner window is destroyed along with the dialog. The list lines are not touched, because the
    // callers are taking the window down.
    Op().entries.clear();
}

void Refresh(HWND dlg)
{
    const bool any = ItemCount() > 0;
    WinEnableWindow(WinWindowFromID(dlg, LBS_ID_LOAD), any);
    WinEnableWindow(WinWindowFromID(dlg, LBS_ID_DELETE), any);
    // Load and Delete act on the selected line, so the first one is selected when there are lines
    // but no selection.
    if (any && SelectedEntry() == 0)
        WinSendMsg(List(), LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
}

// ---- drawing a line ---------------------------------------------------------------

std::string DateText(const LBS_OFFLINE_VOLUME &e)
{
    const unsigned day = e.when.day, month = e.when.month, year = e.when.year;
    COUNTRYCODE cc{};
    COUNTRYINFO ci{};
    ULONG got = 0;
    // Order 0 puts the month first and also serves when the query fails. For day 7 of month 3,
    // order 0 starts "3-7", order 1 starts "7-3" and order 2 puts the year in front and ends in
    // "3-7", with the country's separator in place of the dash.
    ULONG order = 0;
    std::string sep = "-";
    if (DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) == NO_ERROR) {
        order = ci.fsDateFmt;
        sep = ci.szDateSeparator;
    } else {
        UtlPrbMsg(kMsgCountry, 3, nullptr, __FILE__, __LINE__, 0, "DosQueryCtryInfo");
    }
    char text[32];
    if (order == 1)
        std::snprintf(text, sizeof text, "%u%s%u%s%u", day, sep.c_str(), month, sep.c_str(), year);
    else if (order == 2)
        std::snprintf(text, sizeof text, "%u%s%u%s%u", year, sep.c_str(), month, sep.c_str(), day);
    else
        std::snprintf(text, sizeof text, "%u%s%u%s%u", month, sep.c_str(), day, sep.c_str(), year);
    return text;
}

std::string TimeText(const LBS_OFFLINE_VOLUME &e)
{
    COUNTRYCODE cc{};
    COUNTRYINFO ci{};
    ULONG got = 0;
    std::string sep = ":";
    // A failure goes unreported here, since DrawItem calls DateText first and that reports the
    // same query. An empty separator also leaves the colon in place.
    if (DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) == NO_ERROR && ci.szTimeSeparator[0])
        sep = ci.szTimeSeparator;
    char text[16];
    std::snprintf(text, sizeof text, "%u%s%u", unsigned{e.when.hours}, sep.c_str(), unsigned{e.when.minutes});
    return text;
}

// x of a text centred under a column header, in the line's coordinates.
LONG CentredUnder(HWND dlg, ULONG header, const OWNERITEM &oi, const std::string &text)
{
    SWP volume{}, column{};
    WinQueryWindowPos(WinWindowFromID(dlg, LBS_ID_VOLUME_HEADER), &volume);
    WinQueryWindowPos(WinWindowFromID(dlg, header), &column);
    // Header positions are relative to the dialog, so the volume header's left edge is matched to
    // the line's. With column.x 200, cx 60, xLeft 2, volume.x 10 and 10 characters: 200 + 30 + 2 -
    // 10 - 35 = 187. The text's width is an estimate from the average character width.
    return column.x + column.cx / 2 + oi.rclItem.xLeft - volume.x - static_cast<LONG>(text.size()) * kAverageWidth / 2;
}

MRESULT DrawItem(HWND dlg, OWNERITEM *oi)
{
    if (!oi || oi->fsState != oi->fsStateOld)
        return MRFROMLONG(FALSE); // the list box shows the highlight itself
    const LBS_OFFLINE_VOLUME *e = Find(oi->hItem);
    if (!e)
        return MRFROMLONG(FALSE);
    WinFillRect(oi->hps, &oi->rclItem, CLR_WHITE);
    GpiSetColor(oi->hps, CLR_BLACK);
    const LONG y = oi->rclItem.yBottom + kDescender;
    POINTL at{oi->rclItem.xLeft, y};
    GpiCharStringAt(oi->hps, &at, static_cast<LONG>(std::strlen(e->key.szLabel)), e->key.szLabel);
    const std::string date = DateText(*e), time = TimeText(*e);
    at = {CentredUnder(dlg, LBS_ID_DATE_HEADER, *oi, date), y};
    GpiCharStringAt(oi->hps, &at, static_cast<LONG>(date.size()), date.c_str());
    at = {CentredUnder(dlg, LBS_ID_TIME_HEADER, *oi, time), y};
    GpiCharStringAt(oi->hps, &at, static_cast<LONG>(time.size()), time.c_str());
    return MRFROMLONG(TRUE);
}

// ---- the Load Offline Volumes window -------------------------------------------------

template <typename T>
bool TakeNotice(MPARAM mp, T &out)
{
    void *block = PVOIDFROMMP(mp);
    if (!block)
        return false;
    // T has to be the type the block was filled with, as sizeof out bytes are read from it. The
    // block is freed here, so the sender of the message must not use it again.
    std::memcpy(&out, block, sizeof out);
    DosFreeMem(block);
    return true;
}

MRESULT LbsLoadOfflineVolumesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        if (Op().help)
            WinAssociateHelpInstance(Op().help, hwnd);
        TakeListKeys(hwnd, LBS_ID_OFFLINE_LIST);
        WinCenterWindow(hwnd);
        PostRefresh();
        return MRFROMLONG(FALSE);
    case MNT_WM_OFFLINE: {
        MNT_OPERMSG notice{};
        if (TakeNotice(mp1, notice))
            LbsAddOfflineRequest(notice);
        return nullptr;
    }
    case MNT_WM_WITHDRAWN: {
        MNT_OFFLINE_WITHDRAWN notice{};
        if (TakeNotice(mp1, notice))
            LbsWithdrawOfflineRequest(notice, SHORT1FROMMP(mp2));
        return nullptr;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case LBS_ID_LOAD: LbsLoadOfflineVolume(); break;
        case LBS_ID_DELETE: LbsDeleteOfflineVolume(); break;
        case LBS_ID_REFRESH: Refresh(hwnd); break;
        // Cancel and Close only hide the window. The entries and their waiting requests stay, and
        // the next notice or command shows the same window again.
        case DID_CANCEL: WinShowWindow(hwnd, FALSE); break;
        default: break; // the monitor's load-volume command only brings the window up
        }
        return nullptr;
    case WM_CLOSE: WinShowWindow(hwnd, FALSE); return nullptr;
    case WM_ACTIVATE:
        if (SHORT1FROMMP(mp1) && WinIsWindowEnabled(hwnd))
            PostRefresh();
        return LbsDialogKeyProc(hwnd, msg, mp1, mp2);
    case WM_MEASUREITEM: return MRFROMLONG(kLineHeight);
    case WM_DRAWITEM: return DrawItem(hwnd, static_cast<OWNERITEM *>(PVOIDFROMMP(mp2)));
    case WM_DESTROY:
        // Whatever still waits is cancelled when the window goes, as the operator could no longer
        // reach it. Clearing the handle makes List() return 0 and lets a later notice create a new
        // window.
        LbsCancelAllOfflineVolumes();
        Op().load = 0;
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default: return LbsDialogKeyProc(hwnd, msg, mp1, mp2);
    }
}

// Brings the window up, creating it at the first need; false when it cannot be had.
bool ShowLoadWindow()
{
    Operator &o = Op();
    if (!o.load) {
        o.load =
            WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, LbsLoadOfflineVolumesDlgProc, o.res, LBS_DLG_LOAD_OFFLINE, o.anchor);
        if (!o.load)
            return false;
    }
    WinSetWindowPos(o.load, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_RESTORE | SWP_ZORDER | SWP_ACTIVATE);
    WinSetFocus(HWND_DESKTOP, o.load);
    return true;
}

void FreeNotice(MPARAM mp)
{
    // For notices that no dialog will take: the block's ownership came with the message, and
    // without this it would be lost.
    if (void *block = PVOIDFROMMP(mp))
        DosFreeMem(block);
}

} // namespace

MRESULT LbsDialogKeyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Handles the keys the dialogs share. One that MoveByKey does not take, such as Enter or Esc,
    // goes on to the default dialog procedure.
    if (msg == WM_CHAR && VirtualKeyPressed(mp1) && MoveByKey(hwnd, SHORT2FROMMP(mp2)))
        return MRFROMLONG(TRUE);
    if (msg == WM_ACTIVATE && SHORT1FROMMP(mp1) && !WinIsWindowEnabled(hwnd))
        return nullptr; // a disabled dialog is not activated
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT LbsListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const auto found = ListProcs().find(hwnd);
    const PFNWP before = found == ListProcs().end() ? nullptr : found->second;
    if (msg == WM_CHAR && VirtualKeyPressed(mp1)) {
        // The layer's list boxes have no horizontal scroll bar: Left and Right
        // move as Up and Down do.
        const USHORT key = SHORT2FROMMP(mp2);
        const int step = key == VK_UP || key == VK_LEFT ? -1 : key == VK_DOWN || key == VK_RIGHT ? 1 : 0;
        const LONG n = static_cast<LONG>(LONGFROMMR(WinSendMsg(hwnd, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        if (step != 0 && n > 0) {
            const LONG sel = ItemIndex(WinSendMsg(hwnd, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
            // The selection goes round: with n = 4, Down from 3 gives (3 + 1 + 4) % 4 = 0 and Up
            // from 0 gives 3. With nothing selected, Down takes the first line and Up the last.
            const LONG next = sel == LIT_NONE ? (step > 0 ? 0 : n - 1) : (sel + step + n) % n;
            WinSendMsg(hwnd, LM_SELECTITEM, MPFROMLONG(next), MPFROMLONG(TRUE));
            // Answering TRUE keeps the arrow from reaching the dialog, where MoveByKey would move
            // the focus out of the list. An empty list does not answer here and leaves the key to
            // the earlier procedure.
            return MRFROMLONG(TRUE);
        }
    }
    if (msg == WM_BUTTON1DOWN)
        WinSetFocus(HWND_DESKTOP, hwnd);
    const MRESULT result = before ? before(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
    // The earlier procedure has to see WM_DESTROY first. Then the record is removed, so that a
    // later window given the same handle is not tied to an old procedure.
    if (msg == WM_DESTROY)
        ListProcs().erase(hwnd);
    return result;
}

void LbsSetOperatorResources(HMODULE hmod, HWND hwndHelp)
{
    // Stores the handles without checking them. The help window may be 0, and each use tests for
    // that; the module is needed for the dialogs and all texts.
    Op().res = hmod;
    Op().help = hwndHelp;
}

MRESULT LbsOfflineRequestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Operator &o = Op();
    switch (msg) {
    case LBSOPCODE_INITIALIZE: o.anchor = static_cast<LBS_MOUNTER_ANCHOR *>(PVOIDFROMMP(mp1)); return nullptr;
    case WM_COMMAND:
        // Posted with its parameters unchanged, so Load or Delete sent to this window acts as if
        // pressed in the dialog, after the window has come up.
        if (ShowLoadWindow())
            WinPostMsg(o.load, WM_COMMAND, mp1, mp2);
        return nullptr;
    case MNT_WM_OFFLINE:
        // Handed over at once, so that no notice waits in a queue that may go.
        if (ShowLoadWindow())
            WinSendMsg(o.load, msg, mp1, mp2);
        else
            FreeNotice(mp1);
        return nullptr;
    case MNT_WM_WITHDRAWN:
        // No window is created for a withdrawal: without one the table holds no entry that could
        // be marked.
        if (o.load)
            WinSendMsg(o.load, msg, mp1, mp2);
        else
            FreeNotice(mp1);
        return nullptr;
    case LBS_WM_ENABLE:
    case LBS_WM_DISABLE:
        if (o.load)
            WinEnableWindow(o.load, msg == LBS_WM_ENABLE);
        return MRFROMLONG(0);
    case WM_DESTROY:
        // Destroying the dialog runs its own WM_DESTROY, which cancels the requests and clears the
        // handle. The two steps after it then find nothing left to do.
        if (o.load)
            WinDestroyWindow(o.load);
        o.load = 0;
        LbsCancelAllOfflineVolumes();
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
