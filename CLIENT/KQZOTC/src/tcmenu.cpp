// The pane's menu commands and the opening of its items in library object
// windows, one window at a time.
#include <algorithm>
#include <cstring>

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "tcpane.h"

#include "kqz/alarm.h"

namespace kqz::tc {
namespace {

// Carries out the pane's menu commands and runs chains of asynchronous window opens. OpenItems
// picks the items and LoadNextLOW copies them into a batch in the pane; a request then passes
// through window creation, CreateResult, the open call and OpenResult, which asks LoadNextLOW for
// the next item. OpenListWindow, ListCreateResult and ListOpenResult form a separate chain that
// puts the whole selection into one window. Both chains share p.opensInProgress, which refuses a
// new open while it is above 0. The OpenRequest block travels with the messages, and the step that
// ends its journey frees it.
constexpr USHORT kCmdHelpIndex = 15104, kCmdExtHelp = 15102, kCmdHelpForHelp = 15101, kCmdKeysHelp = 15103,
                 kCmdHowTo = 15107, kCmdAbout = 15105, kCmdSelFolder = 16001, kCmdRefresh = 15054,
                 kCmdSelectAll = 15127, kCmdDeselectAll = 15128, kCmdOpenNew = 15136, kCmdOpenRepl = 15137,
                 kCmdOpenRing = 15147, kCmdBrowseNew = 15144, kCmdBrowseRepl = 15145, kCmdBrowseRing = 15146,
                 kCmdRingManager = 15150, kCmdOpenList = 15138, kCmdSort = 15028, kCmdLayout = 15029,
                 kCmdBrowse = 15030, kCmdFilters = 15032, kCmdViewWindow = 15023, kCmdContents = 15037,
                 kCmdItemAlways = 15124;
// ProcessMenuMsg passes these commands on unchanged to the window that owns the pane's frame, as
// it does the range 15080 to 15096.
constexpr USHORT kLowCommands[] = {15123, 15125, 15126, 15129, 15130, 15131, 15132, 15134,
                                   15135, 15142, 15148, 15149, 15151, 15152, 15153, 15154};
// New opens the selected items in windows of their own, Replace lets the user pick a window to
// take over, and One opens the single entry given by index, whether selected or not.
constexpr USHORT kOpenKindNew = 1, kOpenKindReplace = 2, kOpenKindOne = 4;
constexpr ULONG kMsgSortByExit = 2542;
constexpr ULONG kMsgOpenFailures = 6611;
constexpr ULONG kMsgTooManySelected = 6612;
constexpr ULONG kMsgOpenFailed = 6559;
constexpr ULONG kMsgCreateFailed = 6536;
constexpr ULONG kMsgOpenCallFailed = 6557;
constexpr ULONG kMsgNothingSelected = 6560;
constexpr ULONG kMsgBadOrder = 6561;
constexpr ULONG kHelpContents = 16708;
constexpr ULONG kListMax = 100;
constexpr USHORT kPrivFolderOpen = 161;

bool Grants(const std::string &priv, USHORT code)
{
    return LowCheckAccessControl(priv.c_str(), code) != 0;
}

// SetMenuOptions greys the opening commands until this holds: the pane is active, no load is
// running and no window creation is waiting for its answer.
bool ReadyToOpen(Pane &p)
{
    return p.active && !p.loading && p.creationsPending == 0;
}

// Adds up the counters of the classes instead of walking the items, so the result is right only
// while selectedCount is kept in step with the selected marks. An item without a valid classEntry
// is not counted by SelectAll.
USHORT SelectedCount(const Pane &p)
{
    USHORT n = 0;
    for (const ClassEntry &c : p.m.classes)
        n = static_cast<USHORT>(n + c.selectedCount);
    return n;
}

std::vector<HWND> BuildLOWList(Pane &p)
{
    std::vector<HWND> out;
    PID me = 0;
    TID t = 0;
    WinQueryWindowProcess(p.client, &me, &t);
    const HWND own = WinQueryWindow(p.frame, QW_OWNER);
    const HENUM en = WinBeginEnumWindows(HWND_DESKTOP);
    for (HWND f = WinGetNextWindow(en); f; f = WinGetNextWindow(en)) {
        PID pid = 0;
        // Only visible windows of this process are wanted: the client handles are later sent
        // messages that carry plain pointers, which mean nothing in another process.
        if (!WinQueryWindowProcess(f, &pid, &t) || pid != me || !WinIsWindowVisible(f))
            continue;
        const HWND client = WinWindowFromID(f, FID_CLIENT);
        char cls[32] = {};
        WinQueryClassName(client, sizeof cls, cls);
        // The class name tells library object windows from other frames, and the pane's own window
        // is left out so that it is not offered as a window to replace.
        if (std::strcmp(cls, "PLIX_LOW") != 0 || client == own)
            continue;
        out.push_back(client);
    }
    WinEndEnumWindows(en);
    if (const Ring &r = BoundRing(); r.modifyLowList && !out.empty()) {
        // The ring replaces the list it is given by a block of its own.
        USHORT n = static_cast<USHORT>(out.size());
        auto *list = static_cast<HWND *>(DA_ALLOC(static_cast<uint32_t>(n * sizeof(HWND))));
        if (list) {
            std::copy(out.begin(), out.end(), list);
            // Both the count and the pointer go in by address, so either may differ afterwards.
            // The block that comes back is copied and freed here. If the allocation fails, or a
            // null pointer comes back, the enumerated list stands.
            r.modifyLowList(&n, &list);
            if (list) {
                out.assign(list, list + n);
                DA_FREE(list);
            }
        }
    }
    return out;
}

void Activate(HWND lowClient)
{
    const HWND frame = WinQueryWindow(lowClient, QW_PARENT);
    // The zero position and size are ignored, because neither SWP_MOVE nor SWP_SIZE is given. The
    // window keeps its place and is restored if it was minimized.
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_RESTORE | SWP_ACTIVATE | SWP_ZORDER);
}

// Whether the item shows in another window: that window's client, or 0.
HWND OpenElsewhere(const std::vector<HWND> &windows, const ItemEntry &e)
{
    for (HWND w : windows) {
        // Cleared for each window, so one that does not fill it in cannot match through the id of
        // the window before it.
        DMUIDINFO info{};
        WinSendMsg(w, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
        // The last byte of the id field is left out of the comparison.
        if (!std::memcmp(info.uid, e.id.data(), UID_LENGTH - 1))
            return w;
    }
    return 0;
}

// The window-choice dialog of open replace: which library object window
// gives up its object for the item.
constexpr ULONG kDlgChoose = 16600, kIdWindows = 16603, kIdNewWindow = 16601;
constexpr ULONG kStrChooseTitle = 16406;
constexpr ULONG kTitleMax = 128;

// Input and result of the dialog in one block. It lies on the stack of OpenItems, which is sound
// because WinDlgBox returns only after the dialog has ended. A chosen value of 0 asks for a new
// window.
struct WindowChoice {
    Pane *pane;
    int item;
    HWND chosen;
    const std::vector<HWND> *windows;
};

// The dialog result says whether to go on and c->chosen says where: 1 with a handle reuses that
// window, 1 with 0 opens a new one, and 0 means cancelled, which ends the selection loop in
// OpenItems.
MRESULT SelectLOWDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *c = static_cast<WindowChoice *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        // The creation parameter of WinDlgBox arrives in mp2 of this message and is stored in the
        // window for the messages that follow.
        c = static_cast<WindowChoice *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, c);
        for (size_t i = 0; i < c->windows->size(); ++i) {
            char title[kTitleMax + 1] = {};
            WinQueryWindowText(WinQueryWindow((*c->windows)[i], QW_PARENT), kTitleMax, title);
            const SHORT at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                hwnd, kIdWindows, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(title))));
            // A list that cannot be filled ends the dialog with the cancel result, so no item is
            // opened into a window the user could not see listed.
            if (at < 0) {
                WinDismissDlg(hwnd, 0);
                return MRFROMLONG(0);
            }
            // The titles are sorted on insertion, so the handle keeps the index into windows that
            // the line position no longer gives.
            WinSendDlgItemMsg(hwnd, kIdWindows, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i));
        }
        WinSendDlgItemMsg(hwnd, kIdWindows, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        Pane &p = *c->pane;
        std::string name = " ";
        if (c->item >= 0 && c->item < static_cast<int>(p.m.items.size()))
            name = GetObjectName(p.m, p.m.items[c->item], 255, p.svc->Text(kStrObjectName));
        std::string title = p.svc->Text(kStrChooseTitle);
        // The title text carries %1 for the object name: "Replace for %1" with the name Invoice
        // would become "Replace for Invoice". Without the marker the text is used as it is.
        if (const size_t at = title.find("%1"); at != std::string::npos)
            title.replace(at, 2, name);
        WinSetWindowText(hwnd, title.c_str());
        WinCenterWindow(hwnd);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        // Enter or a double click in the list is turned into the OK command, so the choice is read
        // in one place.
        if (SHORT1FROMMP(mp1) == kIdWindows && SHORT2FROMMP(mp1) == LN_ENTER)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!c)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            const SHORT sel = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                hwnd, kIdWindows, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), MPVOID)));
            // A negative position means that no line is selected; the dialog then stays open.
            if (sel < 0)
                return MRFROMLONG(0);
            const ULONG h =
                LONGFROMMR(WinSendDlgItemMsg(hwnd, kIdWindows, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID));
            c->chosen = h < c->windows->size() ? (*c->windows)[h] : 0;
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        }
        case kIdNewWindow:
            c->chosen = 0;
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        // Cancel arrives here, as does closing the dialog, since WM_CLOSE is turned into the
        // cancel command.
        default:
            c->chosen = 0;
            WinDismissDlg(hwnd, 0);
            return MRFROMLONG(0);
        }
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Drops the id lists, reports failures and resets the counters. The empty lists tell a later
// LoadNextLOW that no batch is left to continue.
void EndBatch(Pane &p)
{
    p.batchIds.clear();
    p.batchTypes.clear();
    p.batchClasses.clear();
    const Ring &r = BoundRing();
    if (p.creationsPending == 0 && p.openFailures >= 1) {
        if (r.clearOverload)
            r.clearOverload(p.openFailures);
        ShowMessage(p.client, kMsgOpenFailures, MB_OK | MB_WARNING, kHelpContents,
                    {std::to_string(p.openFailures), std::to_string(p.opensInProgress)});
    }
    if (r.ghostsOpened)
        r.ghostsOpened(p.opensInProgress);
    // The counters are cleared last because the message and ghostsOpened still need them. With
    // opensInProgress back at 0, OpenItems and OpenListWindow accept a new request.
    p.creationsPending = p.openFailures = p.opensInProgress = 0;
}

} // namespace

// One granted privilege is enough. Codes 154 to 160 count for all types; after those a folder
// depends on 161 alone, while other types may also qualify through 164 to 167.
bool CanOpen(const ItemEntry &e)
{
    for (USHORT c = 154; c <= 160; ++c)
        if (Grants(e.priv, c))
            return true;
    if (e.type == FM_ITEMTYPE_FOLDER)
        return Grants(e.priv, kPrivFolderOpen);
    for (USHORT c = 164; c <= 167; ++c)
        if (Grants(e.priv, c))
            return true;
    return false;
}

// Works in two passes, first on the list box and then on the entries. In the class layout the list
// box holds just the rows of one class, whereas the second pass marks the items of all classes.
void SelectAll(Pane &p, bool select)
{
    WinEnableWindowUpdate(p.itemList, FALSE);
    const LONG n = static_cast<LONG>(LONGFROMMR(WinSendMsg(p.itemList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    // Raised while the rows change, since the list box notifies its owner for each selection.
    p.filling = true;
    for (LONG l = 0; l < n; ++l)
        WinSendMsg(p.itemList, LM_SELECTITEM, MPFROMSHORT(l), MPFROMSHORT(select ? TRUE : FALSE));
    p.filling = false;
    WinEnableWindowUpdate(p.itemList, TRUE);
    for (ClassEntry &c : p.m.classes)
        c.selectedCount = 0;
    // Numbering goes on after the highest order in use, so earlier choices keep their place. If
    // two items hold 1 and 2, the next two get 3 and 4. ListCreateResult depends on these numbers.
    USHORT top = 0;
    for (const ItemEntry &e : p.m.items)
        top = std::max(top, e.selectionOrder);
    for (ItemEntry &e : p.m.items) {
        if (e.deleted)
            continue;
        if (!select) {
            e.selected = false;
            e.selectionOrder = 0;
            continue;
        }
        // Tested after the deselect branch on purpose: clearing reaches hidden items too, while
        // selecting passes over those the list does not show.
        if (e.hidden)
            continue;
        e.selected = true;
        if (!e.selectionOrder)
            e.selectionOrder = ++top;
        if (e.classEntry >= 0 && e.classEntry < static_cast<int>(p.m.classes.size()))
            ++p.m.classes[e.classEntry].selectedCount;
    }
    // The class rows display selectedCount, so they need repainting although their text in the
    // list box is unchanged.
    WinInvalidateRect(p.classList, nullptr, FALSE);
}

void SetMenuOptions(Pane &p)
{
    const HWND menu = WinWindowFromID(p.frame, FID_MENU);
    // The second argument means disable, so the conditions in the calls below describe when a
    // command is not available.
    auto set = [&](USHORT id, bool disable) { DisableMenuItem(menu, id, disable ? TRUE : FALSE); };
    bool canOpen = false;
    USHORT selected = 0, items = 0;
    for (const ItemEntry &e : p.m.items) {
        if (e.deleted)
            continue;
        ++items;
        if (!e.selected)
            continue;
        ++selected;
        // One openable item among the selected ones is enough here. LoadNextLOW checks the items
        // one by one later and reports those that are refused.
        canOpen = canOpen || CanOpen(e);
    }
    set(kCmdItemAlways, false);
    const USHORT kindItem = p.m.kind == 1 ? kCmdViewWindow : kCmdContents;
    if (!ReadyToOpen(p)) {
        for (USHORT id : {kCmdFilters, kindItem, kCmdSelectAll, kCmdDeselectAll, kCmdOpenNew, kCmdBrowseNew,
                          kCmdOpenRepl, kCmdBrowseRepl, kCmdBrowseRing, kCmdOpenRing})
            set(id, true);
        return;
    }
    const bool box = WinSendMsg(p.selFolder, BM_QUERYCHECK, MPVOID, MPVOID) != nullptr;
    const bool ring = BoundRing().Condition();
    // The reasons that block the open commands as a group: the box for selecting the folder itself
    // is checked, nothing is selected, or no selected item may be opened.
    const bool blocked = box || !selected || !canOpen;
    // Open replace needs a window to take over, so it is greyed when this is the sole library
    // object window, and also unless exactly one item is selected.
    const bool others = !BuildLOWList(p).empty();
    set(kCmdFilters, false);
    set(kCmdSort, p.m.WorkBasketLayout() || !items);
    set(kindItem, p.m.kind != kKindWorkBasket);
    set(kCmdSelectAll, !items || box || selected == items);
    set(kCmdLayout, !items || box);
    set(kCmdDeselectAll, box || !selected);
    set(kCmdOpenNew, ring || blocked);
    set(kCmdBrowseNew, ring || blocked);
    set(kCmdBrowseRing, blocked);
    set(kCmdOpenRing, blocked);
    set(kCmdOpenList, selected < 2);
    set(kCmdOpenRepl, !canOpen || selected != 1 || !others);
    set(kCmdBrowseRepl, canOpen ? (selected != 1 || !others) : selected < 2);
    if (const Ring &r = BoundRing(); r.queryState)
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdRingManager, TRUE),
                   MPFROM2SHORT(MIA_CHECKED, r.queryState() ? MIA_CHECKED : 0));
}

// Works out what is to be opened and hands it to LoadNextLOW, which starts the first item. The
// result is 1 on all paths, also when the user is merely warned or an open window is brought
// forward, so it does not tell whether something was opened.
int OpenItems(Pane &p, int kind, int item)
{
    if (p.opensInProgress > 0) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return 1;
    }
    // Items already open elsewhere, when the user asked for them to be activated.
    USHORT activate = 0;
    ULONG got = 0;
    // A setting that cannot be read counts as switched off.
    if (p.svc->CnfGet(kGroupUser, kSetActivate, nullptr, &activate, sizeof activate, &got) != 0)
        activate = 0;
    std::vector<HWND> windows;
    // Listing the windows walks the whole desktop, so it is done only when a choice or a search
    // needs the list.
    if (kind == kOpenKindReplace || activate == 1)
        windows = BuildLOWList(p);
    std::vector<int> candidates;
    if (kind == kOpenKindOne) {
        if (item >= 0 && item < static_cast<int>(p.m.items.size()))
            candidates.push_back(item);
    } else {
        for (size_t i = 0; i < p.m.items.size(); ++i)
            if (!p.m.items[i].deleted && p.m.items[i].selected)
                candidates.push_back(static_cast<int>(i));
    }
    // Indexed like p.m.items, not like candidates.
    std::vector<bool> already(p.m.items.size(), false);
    const Ring &ring = BoundRing();
    if (activate == 1 && !ring.Condition() && !windows.empty()) {
        HWND remembered = 0;
        bool allOpen = true;
        for (int c : candidates) {
            const HWND w = OpenElsewhere(windows, p.m.items[c]);
            if (!w) {
                allOpen = false;
                // Replace looks at its first candidate only; if that one is open elsewhere its
                // window is activated instead of offering a choice.
                if (kind == kOpenKindReplace)
                    break;
                continue;
            }
            if (ring.addGhost)
                ring.addGhost(p.m.items[c].id.data());
            if (kind == kOpenKindNew) {
                already[c] = true;
                if (!remembered)
                    remembered = w;
                // A window matched to one item is taken out, so it cannot be matched to another.
                std::erase(windows, w);
            } else {
                remembered = w;
            }
            if (kind == kOpenKindReplace)
                break;
        }
        // For new windows the jump to an open one happens only if all candidates are open. With
        // three selected and two of them open, both are marked and skipped and the third is
        // opened; with all three open, the window of the first comes to the front.
        if (remembered && (kind != kOpenKindNew || allOpen)) {
            Activate(remembered);
            return 1;
        }
    }
    std::vector<int> indexes;
    HWND reuse = 0;
    for (int c : candidates) {
        if (kind == kOpenKindNew && already[c])
            continue;
        if (kind == kOpenKindReplace && !windows.empty()) {
            WindowChoice choice{&p, c, 0, &windows};
            const HWND lowFrame = WinQueryWindow(WinQueryWindow(p.frame, QW_OWNER), QW_PARENT);
            // Cancelling ends the loop. If that happens at the first item, indexes stays empty,
            // and LoadNextLOW is called with a count of 0 and does nothing because no batch
            // exists.
            if (!WinDlgBox(HWND_DESKTOP, lowFrame, SelectLOWDlgProc, p.res, kDlgChoose, &choice))
                break;
            reuse = choice.chosen;
        }
        indexes.push_back(c);
    }
    LoadNextLOW(p, 0, reuse, indexes, static_cast<int>(indexes.size()));
    return 1;
}

// Starts or continues a batch, depending on count. A count of 1 or more builds a new batch from
// indexes; 0 or -1 takes the next item of the current one, with -1 asking for a background open.
// When continuing, prev is the result of the step before. One call issues at most one request, and
// the answer to it drives the next call.
USHORT LoadNextLOW(Pane &p, ULONG prev, HWND reuse, const std::vector<int> &indexes, int count)
{
    ULONG r = prev;
    if (count >= 1) {
        WinPostMsg(p.client, WM_LIST_SELECTED, MPVOID, MPVOID);
        HWND violations = 0;
        std::vector<int> allowed;
        for (int i : indexes) {
            const ItemEntry &e = p.m.items[i];
            if (CanOpen(e))
                allowed.push_back(i);
            else
                LowAddAccessViol(p.m.session, p.client, &violations, e.id.data());
        }
        if (violations)
            LowShowAccessViol(&violations, 0);
        if (allowed.empty())
            return 0;
        p.total = static_cast<USHORT>(allowed.size());
        p.next = 0;
        p.options = p.browse ? LOW_OPT_DISPLAY : LOW_OPT_UPDATE;
        p.batchIds.clear();
        p.batchTypes.clear();
        p.batchClasses.clear();
        for (int i : allowed) {
            // Id, type and class are copied because later steps run from messages, after the model
            // may have been reloaded. The three lists share one index, p.next.
            p.batchIds.push_back(p.m.items[i].id);
            p.batchTypes.push_back(p.m.items[i].type);
            p.batchClasses.push_back(p.m.items[i].indexClass);
        }
        r = 0;
    } else {
        if (r)
            ++p.openFailures;
    }
    // Gives up the rest of the batch and counts the unstarted items as failed. If the first of
    // five opened and the creation for the second fails, openFailures is 1 and next is 2, so 1 +
    // (5 - 2) = 4 failures are reported. creationsPending is cleared first, since EndBatch reports
    // only when it is 0.
    auto cancel = [&](ULONG code) {
        p.opensInProgress = static_cast<SHORT>(p.total);
        p.openFailures = static_cast<SHORT>(p.openFailures + (p.total - p.next));
        p.creationsPending = 0;
        p.next = p.total;
        EndBatch(p);
        return static_cast<USHORT>(code);
    };
    // These three results speak of a lack of resources that would hit the following items as well.
    // Another code from the previous step counts as one failure, and the batch goes on.
    if (r == LOW_RC_NO_MEMORY || r == LOW_RC_NO_THREAD || r == LOW_RC_TOO_MANY)
        return cancel(r);
    if (p.next >= p.total || p.batchIds.empty()) {
        // The normal end: the last item has opened after its batch was already closed, so there is
        // nothing to report or reset.
        if (r == 0 && count < 1 && p.batchIds.empty())
            return 0;
        EndBatch(p);
        return static_cast<USHORT>(r);
    }
    // The block has to outlive this call. Once a message is on its way with it, CreateResult or
    // OpenResult frees it; on the failure paths below it is freed here.
    auto *req = static_cast<OpenRequest *>(DA_ALLOC(sizeof(OpenRequest)));
    if (!req)
        return cancel(LOW_RC_NO_MEMORY);
    std::memcpy(req->id, p.batchIds[p.next].data(), sizeof(UID));
    req->type = p.batchTypes[p.next];
    req->indexClass = p.batchClasses[p.next];
    req->options = static_cast<USHORT>(p.options | (count == -1 ? LOW_OPT_BACKGROUND : 0));
    ULONG step = 0;
    // An existing window needs no creation, so a successful creation result is posted by hand and
    // the item takes the same path through CreateResult. destroyOnFailure is set to 1 only in the
    // other branch, for windows made for this request.
    if (reuse) {
        req->rc.ulParam1 = reuse;
        req->rc.ulRC = 0;
        WinPostMsg(p.client, WM_LOW_CREATE_RESULT, MPVOID, MPFROMP(req));
    } else {
        // Counted before the call, so the figures already hold when the answer is handled; the
        // failure paths take the counts back.
        ++p.creationsPending;
        ++p.opensInProgress;
        // The main container is closing, so no further window is started. Failures are set to 0 to
        // let the batch end without a message.
        if (_fMainContainerBeingClosed) {
            DA_FREE(req);
            p.next = p.total;
            p.openFailures = 0;
            --p.creationsPending;
            EndBatch(p);
            return 0;
        }
        req->destroyOnFailure = 1;
        const ULONG rc =
            p.low.create(p.m.session, p.client, p.m.userId.c_str(), 0, 0, 0, 0, 0, WM_LOW_CREATE_RESULT, &req->rc);
        // An immediate error means that no answer will arrive, so the request must be freed and
        // uncounted here.
        if (rc) {
            if (rc != LOW_RC_NO_THREAD && rc != LOW_RC_TOO_MANY)
                p.svc->Log(kMsgCreateFailed, rc);
            DA_FREE(req);
            --p.creationsPending;
            --p.opensInProgress;
            step = rc;
        }
    }
    if (step == LOW_RC_NO_MEMORY || step == LOW_RC_NO_THREAD || step == LOW_RC_TOO_MANY)
        return cancel(step);
    if (step)
        ++p.openFailures;
    ++p.next;
    // The batch is closed as soon as its last request is issued, without waiting for the window.
    // The OpenResult of that item then finds the lists empty.
    if (p.next >= p.total)
        EndBatch(p);
    return static_cast<USHORT>(step);
}

// Second step of an open: the window exists, or was chosen for reuse, and now gets its item. On
// success the same request block goes on to OpenResult and must not be freed here.
void CreateResult(Pane &p, RCSTRUCT *rc)
{
    // The cast is valid only while rc is the first member of OpenRequest, because the address of
    // rc is what comes back. The other three result handlers rely on this too.
    auto *req = reinterpret_cast<OpenRequest *>(rc);
    if (!req)
        return;
    // The guard matters for a reused window, which was not counted, and for a batch whose counters
    // EndBatch has already reset.
    if (p.creationsPending > 0)
        --p.creationsPending;
    if (req->rc.ulRC) {
        // Copied because the request is freed before the code is passed on.
        const ULONG code = req->rc.ulRC;
        if (code != LOW_RC_TOO_MANY)
            p.svc->Log(kMsgCreateFailed, code);
        DA_FREE(req);
        LoadNextLOW(p, code, 0, {}, 0);
        return;
    }
    // Windows opened in the background do not show the wait pointer.
    if (!(req->options & LOW_OPT_BACKGROUND))
        WinDisplayHourGlass(0, TRUE);
    LOWITEM item{LOWITEM_STRUCT, 0, req->type, {}};
    std::memcpy(item.uid, req->id, sizeof(UID));
    const HWND low = static_cast<HWND>(req->rc.ulParam1);
    const ULONG flags = LowQueryDisableFlag(WinQueryWindow(p.frame, QW_OWNER));
    const ULONG r =
        p.low.open(p.m.session, p.client, low, &item, req->options, 0, 0, 0, 1, 0, flags, WM_LOW_OPEN_RESULT, &req->rc);
    if (r) {
        p.svc->Log(kMsgOpenCallFailed, r);
        // Only a window created for this request is destroyed. A reused one belonged to the user
        // before and stays.
        if (req->destroyOnFailure)
            WinDestroyWindow(WinQueryWindow(low, QW_PARENT));
        if (r != LOW_RC_NO_MEMORY)
            ShowMessage(p.client, kMsgOpenFailed, MB_OK | MB_ERROR, kHelpContents);
        else
            MemAllocError();
        DA_FREE(req);
        // The fixed code replaces r, so even a memory failure counts as one failed item here
        // instead of reaching the test that cancels the batch.
        LoadNextLOW(p, LOW_RC_BAD_REQUEST, 0, {}, 0);
    }
}

// Last step of an open: reports the outcome, starts the next item and frees the request. Both
// outcomes continue the batch.
void OpenResult(Pane &p, RCSTRUCT *rc)
{
    auto *req = reinterpret_cast<OpenRequest *>(rc);
    if (!req)
        return;
    const Ring &ring = BoundRing();
    const HWND low = static_cast<HWND>(req->rc.ulParam1);
    // Results up to 100 count as opened. The owner is then told which item went into which window.
    if (req->rc.ulRC <= 100) {
        WinSendMsg(WinQueryWindow(p.frame, QW_OWNER), WM_DM_ITEMOPENED, MPFROMP(req->rc.ulParam2), MPFROMHWND(low));
    } else {
        if (req->rc.ulRC != LOW_RC_CANCELLED)
            p.svc->Log(kMsgOpenFailed, req->rc.ulRC);
        // With the ring condition set, the ring is told to delete the entry of an item that did
        // not open.
        if (ring.Condition() && ring.changeItem) {
            MDVRINGITEM item{};
            std::memcpy(item.achItemID, req->id, UID_LENGTH);
            item.usStatus = MDV_STATUS_DELETE;
            ring.changeItem(item);
        }
        if (req->rc.ulRC == LOW_RC_NO_MEMORY)
            MemAllocError();
        else
            LibObjDisplayOpenError(p.client, req->rc.ulRC);
        WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
    }
    // The previous result is passed as 0 even after a failure, because the user has already been
    // told about this item and it should not appear again in the batch total. With the ring
    // condition set, the count of -1 makes the remaining items open in the background.
    LoadNextLOW(p, 0, 0, {}, ring.Condition() ? -1 : 0);
    DA_FREE(req);
}

// Creates the window for the list but does not collect the ids yet; ListCreateResult does that
// from the selection at the time the window is ready. The result is 0 when nothing was started,
// and 1 when a creation is under way or another open is still running.
int OpenListWindow(Pane &p)
{
    if (p.opensInProgress > 0) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return 1;
    }
    // Exactly 100 selected items are still accepted; 101 bring the message.
    if (SelectedCount(p) > kListMax) {
        ShowMessage(p.client, kMsgTooManySelected, MB_OK | MB_WARNING, kHelpContents, {std::to_string(kListMax)});
        return 0;
    }
    auto *req = static_cast<OpenRequest *>(DA_ALLOC(sizeof(OpenRequest)));
    if (!req) {
        p.svc->Log(6505, 0);
        return 0;
    }
    // Keeps both open chains shut until ListCreateResult fails or ListOpenResult has run.
    ++p.opensInProgress;
    req->options = p.browse ? LOW_OPT_DISPLAY : LOW_OPT_UPDATE;
    req->destroyOnFailure = 1;
    const ULONG rc =
        p.low.create(p.m.session, p.client, p.m.userId.c_str(), 0, 0, 0, 0, 0, WM_LIST_CREATE_RESULT, &req->rc);
    if (rc) {
        p.svc->Log(kMsgCreateFailed, rc);
        DA_FREE(req);
        --p.opensInProgress;
        return 0;
    }
    return 1;
}

void ListCreateResult(Pane &p, RCSTRUCT *rc)
{
    auto *req = reinterpret_cast<OpenRequest *>(rc);
    if (!req)
        return;
    p.listIds.clear();
    // For the failure paths: frees the request and reopens the chain. After a successful open call
    // this is left to ListOpenResult, so calling it there would free the block twice.
    auto end = [&] {
        DA_FREE(req);
        --p.opensInProgress;
    };
    if (req->rc.ulRC) {
        if (req->rc.ulRC != LOW_RC_TOO_MANY)
            p.svc->Log(kMsgCreateFailed, req->rc.ulRC);
        end();
        return;
    }
    // Counted afresh, since the selection can change between the command and this answer.
    const USHORT n = SelectedCount(p);
    if (!n) {
        p.svc->Log(kMsgNothingSelected, 0);
        end();
        return;
    }
    // The list window gets the items in the order the user chose them.
    p.listIds.assign(n + 1u, UidText{});
    for (const ItemEntry &e : p.m.items) {
        if (e.deleted || !e.selected)
            continue;
        if (e.selectionOrder < 1 || e.selectionOrder > n) {
            p.svc->Log(kMsgBadOrder, e.selectionOrder);
            continue;
        }
        // Orders start at 1 and slots at 0. Three items with the orders 2, 1 and 3 go to slots 1,
        // 0 and 2; slot 3 is the extra one and keeps the empty id that ends the list.
        p.listIds[e.selectionOrder - 1u] = e.id;
    }
    const HWND low = static_cast<HWND>(req->rc.ulParam1);
    LOWITEM item{LOWITEM_STRUCT, 0, 0, {}};
    std::memcpy(item.uid, p.listIds[0].data(), sizeof(UID));
    // The window reads the whole list from the first id on.
    static_assert(sizeof(UidText) == sizeof(UID));
    const ULONG r = p.low.open(p.m.session, p.client, low, &item, static_cast<USHORT>(req->options + 2), 0, 0, 0, 1, 0,
                               0, WM_LIST_OPEN_RESULT, &req->rc);
    if (r) {
        p.svc->Log(kMsgOpenCallFailed, r);
        WinDestroyWindow(WinQueryWindow(low, QW_PARENT));
        if (r == LOW_RC_NO_MEMORY)
            MemAllocError();
        p.listIds.clear();
        end();
    }
}

// The list window counts as one open, but the owner is told about its items one at a time. The id
// list is released here, whatever the outcome.
void ListOpenResult(Pane &p, RCSTRUCT *rc)
{
    auto *req = reinterpret_cast<OpenRequest *>(rc);
    if (!req)
        return;
    const HWND low = static_cast<HWND>(req->rc.ulParam1);
    if (req->rc.ulRC <= 100) {
        for (const UidText &id : p.listIds) {
            // The empty id after the last item marks the end and is not reported.
            if (!id[0])
                break;
            // Sent, not posted: the id points into listIds, which is cleared at the end of this
            // function.
            WinSendMsg(WinQueryWindow(p.frame, QW_OWNER), WM_DM_ITEMOPENED, MPFROMP(id.data()), MPFROMHWND(low));
        }
    } else if (req->rc.ulRC != LOW_RC_CANCELLED) {
        p.svc->Log(kMsgOpenFailed, req->rc.ulRC);
        LibObjDisplayOpenError(p.client, req->rc.ulRC);
        WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
    }
    --p.opensInProgress;
    p.listIds.clear();
    DA_FREE(req);
}

namespace {

void SortCommand(Pane &p)
{
    if (p.m.classes.empty())
        return;
    int line = GetDisplayedClass(p);
    const int c = ClassOfLine(p, line < 0 ? 0 : line);
    if (c < 0)
        return;
    ClassEntry &ce = p.m.classes[c];
    // A class sorted by an exit has no order the user could change, so an explanation is shown
    // instead of the dialog.
    if (ce.sortOrder == kSortByExit) {
        ShowMessage(p.client, kMsgSortByExit, MB_OK | MB_INFORMATION, kHelpContents);
        return;
    }
    const AttrList *l = ce.attrList >= 0 ? &p.m.attrLists[ce.attrList] : nullptr;
    if (!l)
        return;
    // A column carries its index in the full attribute list, since attributes that are not shown
    // are left out and the place in the dialog would differ. If the first of three is left out,
    // the dialog offers indexes 1 and 2.
    std::vector<SortColumn> columns;
    for (size_t i = 0; i < l->attrs.size(); ++i)
        if (IsShownAttr(l->attrs[i].code))
            columns.push_back({static_cast<USHORT>(i), l->attrs[i].info.szAttributeName});
    USHORT column = ce.sortColumn, order = ce.sortOrder;
    if (!RunSortDialog(p.client, columns, &column, &order))
        return;
    if (column < l->attrs.size()) {
        const USHORT code = l->attrs[column].code;
        // The attribute's code is saved rather than its index, as the index depends on the order
        // of the attribute list.
        p.svc->CnfPut(kGroupUser, kSetSortColumn, &ce.view, &code, sizeof code);
    }
    p.svc->CnfPut(kGroupUser, kSetSortOrder, &ce.view, &order, sizeof order);
    // The new values are not written to ce here, so SetSort has to run after both settings are
    // saved and before the list is filled.
    SetSort(p.m);
    LoadItemListbox(p);
}

void FiltersCommand(Pane &p)
{
    USHORT filter = p.m.filter;
    const HWND lowFrame = WinQueryWindow(WinQueryWindow(p.frame, QW_OWNER), QW_PARENT);
    if (!RunFiltersDialog(lowFrame, &filter))
        return;
    // Normalised once, before the value is both saved and used, so that the two cannot differ.
    filter = NormaliseFilter(filter);
    unsigned char word[8] = {};
    // The setting is eight bytes long with the filter in the last two; the six before it stay
    // zero.
    std::memcpy(word + 6, &filter, sizeof filter);
    p.svc->CnfPut(kGroupUser, kSetFilter, nullptr, word, sizeof word);
    p.m.filter = filter;
    // The window takes no input while the contents are thrown away and loaded again. It must be
    // enabled again afterwards, or it would remain dead to the user.
    WinEnableWindow(lowFrame, FALSE);
    const int line = GetDisplayedClass(p);
    const int c = ClassOfLine(p, line);
    // The view is remembered because an index or line may mean another class after the reload. It
    // must be read before CloseObj; 0 stands for no class.
    p.reselectClass = c >= 0 ? p.m.classes[c].view : 0;
    CloseObj(p, false, true);
    LoadFolder(p, WM_SEL_SETFILTERS, true);
    WinEnableWindow(lowFrame, TRUE);
}

void SetUserLayout(Pane &p)
{
    if (p.m.classes.empty())
        return;
    int line = GetDisplayedClass(p);
    const int c = p.m.WorkBasketLayout() ? 0 : ClassOfLine(p, line < 0 ? 0 : line);
    if (c < 0)
        return;
    ClassEntry &ce = p.m.classes[c];
    const AttrList *l = GetOIMAttributeList(p.m, ce.view);
    if (!l)
        return;
    // A column the user shows already is not offered a second time.
    const std::vector<USHORT> available = AvailableColumns(*l);
    std::string chosen = FormatAttrList(l->userColumns);
    // The work basket switch applies only to that kind of container; for others -1 is handed to
    // the dialog, and the value is not saved afterwards.
    LONG check = p.m.kind == kKindWorkBasket ? static_cast<LONG>(p.m.wbLayout) : -1;
    if (RunColumnsDialog(p.client, &chosen, FormatAttrList(available), &check, p.m.session) != 1)
        return;
    // Columns are saved per view, while the work basket switch below is saved without a view and
    // so holds for all of them.
    p.svc->CnfPut(kGroupUser, kSetColumns, &ce.view, chosen.c_str(), static_cast<LONG>(chosen.size()));
    if (p.m.kind == kKindWorkBasket) {
        const ULONG flag = static_cast<ULONG>(check);
        p.svc->CnfPut(kGroupUser, kSetWbLayout, nullptr, &flag, sizeof flag);
    }
    // The layout has to be applied first, because LoadItemListbox chooses the header and the rows
    // by it.
    SetLayout(p.m);
    LoadItemListbox(p);
    DisplayPanel(p);
}

void Help(Pane &p, ULONG msg, MPARAM mp1)
{
    // Without a help instance on the frame the request is dropped silently.
    if (const HWND help = WinQueryHelpInstance(p.frame))
        WinSendMsg(help, msg, mp1, MPFROMSHORT(HM_RESOURCEID));
}

} // namespace

// Commands of the owning window are sent on first, and their result is returned. The rest are
// handled here, and unknown ones go to the default procedure.
MRESULT ProcessMenuMsg(Pane &p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const USHORT id = SHORT1FROMMP(mp1);
    const Ring &ring = BoundRing();
    for (USHORT low : kLowCommands)
        if (id == low)
            return WinSendMsg(WinQueryWindow(p.frame, QW_OWNER), msg, mp1, mp2);
    if (id >= 15080 && id <= 15096)
        return WinSendMsg(WinQueryWindow(p.frame, QW_OWNER), msg, mp1, mp2);
    switch (id) {
    case kCmdHelpIndex: Help(p, HM_HELP_INDEX, MPVOID); return 0;
    case kCmdExtHelp: Help(p, HM_DISPLAY_HELP, MPFROMSHORT(p.m.kind == kKindWorkBasket ? 51287 : 51289)); return 0;
    case kCmdHelpForHelp: Help(p, HM_DISPLAY_HELP, MPVOID); return 0;
    case kCmdKeysHelp: Help(p, HM_KEYS_HELP, MPVOID); return 0;
    case kCmdHowTo: Help(p, HM_DISPLAY_HELP, MPFROMSHORT(51337)); return 0;
    case kCmdAbout: return 0;
    case kCmdSelFolder:
        if (WinIsWindowVisible(p.selFolder)) {
            const bool on = WinSendMsg(p.selFolder, BM_QUERYCHECK, MPVOID, MPVOID) != nullptr;
            WinSendMsg(p.selFolder, BM_SETCHECK, MPFROMSHORT(on ? 0 : 1), MPVOID);
            // Setting the check by message does not produce a click notification, so it is sent by
            // hand; the client then reacts as if the user had clicked the box.
            WinSendMsg(p.client, WM_CONTROL, MPFROM2SHORT(SM_ID_SELFOLDER, BN_CLICKED), MPFROMHWND(p.selFolder));
            return 0;
        }
        return WinDefWindowProc(p.client, msg, mp1, mp2);
    case kCmdRefresh: {
        const HWND low = WinQueryWindow(p.frame, QW_OWNER);
        LowSetFrameBusy(low, 1);
        Refresh(p, nullptr, 0);
        LowSetFrameBusy(low, 0);
        return 0;
    }
    case kCmdSelectAll: SelectAll(p, true); return 0;
    case kCmdDeselectAll: SelectAll(p, false); return 0;
    case kCmdOpenNew:
        // The ring condition and the browse mode must both be set before OpenItems runs: it tests
        // the condition, and LoadNextLOW turns p.browse into the options of the batch. The open
        // and browse cases below follow the same rule.
        ring.SetCondition(false);
        p.browse = 0;
        OpenItems(p, kOpenKindNew, -1);
        return 0;
    case kCmdOpenRepl:
        ring.SetCondition(false);
        p.browse = 0;
        OpenItems(p, kOpenKindReplace, -1);
        return 0;
    case kCmdOpenRing:
        p.browse = 0;
        ring.SetCondition(true);
        OpenItems(p, kOpenKindNew, -1);
        return 0;
    case kCmdBrowseNew:
        p.browse = 1;
        ring.SetCondition(false);
        OpenItems(p, kOpenKindNew, -1);
        return 0;
    case kCmdBrowseRepl:
        ring.SetCondition(false);
        p.browse = 1;
        OpenItems(p, kOpenKindReplace, -1);
        return 0;
    case kCmdBrowseRing:
        ring.SetCondition(true);
        p.browse = 1;
        OpenItems(p, kOpenKindNew, -1);
        return 0;
    case kCmdRingManager:
        if (ring.toggleManager)
            ring.toggleManager();
        return 0;
    case kCmdOpenList: OpenListWindow(p); return 0;
    case kCmdSort: SortCommand(p); return 0;
    case kCmdLayout: SetUserLayout(p); return 0;
    case kCmdBrowse:
        // The switch matters for opening a list, which takes p.browse as it finds it; the open and
        // browse commands above set the mode themselves.
        p.browse = !p.browse;
        if (p.lowMenu)
            WinSendMsg(p.lowMenu, MM_SETITEMATTR, MPFROM2SHORT(kCmdBrowse, TRUE),
                       MPFROM2SHORT(MIA_CHECKED, p.browse ? MIA_CHECKED : 0));
        return 0;
    case kCmdFilters: FiltersCommand(p); return 0;
    default: return WinDefWindowProc(p.client, msg, mp1, mp2);
    }
}

} // namespace kqz::tc
