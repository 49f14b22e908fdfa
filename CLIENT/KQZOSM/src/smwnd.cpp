// The scan-manager window: the session's display window and its menus, the
// document list, the messages shown, fax-out and the close.
#include "smglobals.h"
#include "smimaging.h"
#include "smprivate.h"
#include "smsession.h"

#include "kqzaucf.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzcomponents.h"
#include "kqzofacl.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::sm {

namespace {

constexpr ULONG kMsgNotReady = 6901, kMsgScanFailed = 6904, kMsgDocEvent = 6908, kMsgFaxDoc = 6909, kMsgFax = 6911,
                kMsgRemove = 6913, kMsgNoNode = 6903, kMsgNoString = 2900, kMsgPointer = 6511, kMsgNoOwner = 6794,
                kMsgChanged = 4441, kMsgStoreIt = 4443, kMsgProfileGone = 4445, kMsgOtherProfile = 6927,
                kMsgScanStopped = 6910, kMsgThread = 6516;
constexpr ULONG kCodeChanged = 1000, kCodeDeviceGone = 7047;
constexpr USHORT kStrTitle = 14200, kStrBasicTitle = 14201, kStrBypass = 14202, kStrHint = 14214, kStrAsk = 14221,
                 kStrCaption = 14220, kStrAdvancedTitle = 14219;
constexpr ULONG kIcon = 1150, kOwnerDlg = 14450, kHelpGeneral = 14400;
constexpr ULONG kStyleChanged = MB_MOVEABLE | MB_HELP | MB_WARNING,
                kStyleQuestion = MB_HELP | MB_DEFBUTTON2 | MB_WARNING | MB_YESNO, kStyleNoOwner = MB_INFORMATION;
constexpr ULONG kScanStack = 64000;
// Both timers run on the scan-manager window, one for the fax wait in OnClose and one for the
// thread wait in AwaitWorkers, so their identifiers must differ.
constexpr ULONG kFaxTimer = 1, kFaxTick = 25, kWorkerTimer = 2, kWorkerTick = 20;
constexpr ULONG kDspStateMaximised = SIMDSP_STATE_MAXIMISED, kDspStateNormal = SIMDSP_STATE_NORMAL;
// The display window's creation block, as the display takes it.
constexpr ULONG kWindowBlock[10] = {40, 2, 0, 1, 0, 1, 400, 1, 400, 1};
// The speed-bar buttons the scan window has no use for.
constexpr ULONG kHiddenButtons[] = {8, 10, 9, 45, 43, 44};
constexpr ULONG kAnnotateMenu = SIMDSP_MI_ANNOTATE;
constexpr ULONG kWsEventMask = kWsDocAdded | kWsPending | kWsNonePending;
// The display's own item that removes the current page.
constexpr ULONG kRemovePage = SIMDSP_MI_REMOVE;
// Codes the fax client answers.
constexpr ULONG kFaxDeviceThere = FAX_DEVICE;
constexpr USHORT kMaxItemText = 63, kMaxKeyText = 2;

// Items of the session's menus, in the order of ScanSession's item arrays.
enum Item { kSaveDoc, kSaveAll, kSettings, kScan, kFax };
constexpr ULONG kIdScanPull = 51202, kIdScanMenu = 51204, kIdSaveDoc = 51205, kIdSaveAll = 51206, kIdSettings = 51370,
                kIdScan = 51302, kIdFax = 51371;
constexpr ULONG kBarPlace = 0x1000000, kPopupPlace = 0x6000000, kFaxPopupPlace = 0x1000000;

ScanSession *Rec(HWND hwnd)
{
    return static_cast<ScanSession *>(WinQueryWindowPtr(hwnd, 0));
}

std::string LoadText(const ScanSession &s, USHORT id, LONG max, bool *ok = nullptr)
{
    char buf[256] = {};
    const LONG n = WinLoadString(s.hab, s.res, id, max + 1, buf);
    // A text of length 0 still counts as loaded when the second call answers 0 or more, which
    // tells an empty string in the resources from a negative answer.
    if (ok)
        *ok = n > 0 || WinLoadString(s.hab, s.res, id, 2, buf) >= 0;
    return buf;
}

// Greys an item (1) or frees it (0) in both menus. An item that was not made has identifier 0 and
// is passed over, so callers need not ask whether the session has it.
void SetItemState(ScanSession &s, Item item, ULONG disabled)
{
    const Imaging &im = Services();
    if (!s.display || !im.dspSetMenu)
        return;
    RCSTRUCT rc = Rc();
    if (s.barItems[item])
        im.dspSetMenu(s.display, SIMDSP_MENU_BAR, s.barItems[item], SIMDSP_MENU_DISABLED, &disabled, &rc);
    if (s.popupItems[item])
        im.dspSetMenu(s.display, SIMDSP_MENU_POPUP, s.popupItems[item], SIMDSP_MENU_DISABLED, &disabled, &rc);
}

ULONG CustomizeViewWnd(ScanSession &s)
{
    const Imaging &im = Services();
    if (!im.dspSet || !im.dspSpeed || !im.dspSetMenu)
        return kRcNoEntry;
    bool ok = true;
    const std::string title = LoadText(s, kStrTitle, 128, &ok);
    if (!ok) {
        Log(__LINE__, kMsgNoString, 0, "WinLoadString");
        return kRcStringMissing;
    }
    RCSTRUCT rc = Rc();
    if (ULONG r = im.dspSet(s.display, SIMDSP_ATTR_STATUS, title.c_str(), &rc)) {
        Log(__LINE__, kMsgImaging, r, "SimDspSetWin");
        return r;
    }
    if (ULONG r = SetInfoText(s)) {
        Log(__LINE__, kMsgImaging, r, "SimDspSetWin");
        return r;
    }
    for (ULONG b : kHiddenButtons)
        if (ULONG r = im.dspSpeed(s.display, b, SIMDSP_SB_OFF, &rc)) {
            Log(__LINE__, kMsgImaging, r, "SimDspSetSpeedBar");
            return r;
        }
    const ULONG off = 0;
    // Here 0 switches the menu off, because the attribute is SIMDSP_MENU_ENABLED; SetItemState
    // uses SIMDSP_MENU_DISABLED, where 0 means the opposite.
    if (ULONG r = im.dspSetMenu(s.display, SIMDSP_MENU_BAR, kAnnotateMenu, SIMDSP_MENU_ENABLED, &off, &rc)) {
        Log(__LINE__, kMsgImaging, r, "SimDspSetMenu");
        return r;
    }
    return 0;
}

// key1 counts just when key is 0. The scan item gives 39, 32 and 8 with no key string, so 39 goes
// to the display; the save items name a string whose first character takes its place.
struct MenuSpec {
    ULONG id;
    USHORT text, barText, key; // key: a string whose first character is the accelerator, or 0
    ULONG key1, key2, key3;
};

// Makes one item in the pop-up menu (kind and anchor given) and one in the
// action bar; the action bar's text is the pop-up's with the second string.
ULONG CreatePair(ScanSession &s, const MenuSpec &m, ULONG popKind, ULONG popAnchor, ULONG popFlag, ULONG barKind,
                 ULONG barAnchor, ULONG barFlag, ULONG *popItem, ULONG *barItem)
{
    const Imaging &im = Services();
    bool ok = true;
    const std::string text = LoadText(s, m.text, kMaxItemText, &ok);
    const std::string second = m.barText ? LoadText(s, m.barText, kMaxItemText, &ok) : std::string();
    const std::string key = m.key ? LoadText(s, m.key, kMaxKeyText, &ok) : std::string();
    if (!ok) {
        Log(__LINE__, kMsgNoString, 0, "WinLoadString");
        return kRcStringMissing;
    }
    // The cast keeps a character above 127 from being sign-extended: 0xC4 becomes 196, where a
    // plain conversion of a signed char would give 0xFFFFFFC4.
    const ULONG key1 = m.key ? static_cast<unsigned char>(key.empty() ? 0 : key[0]) : m.key1;
    RCSTRUCT rc = Rc();
    // Both items carry the same identifier, which lets later items be anchored to it in either
    // menu. The pop-up's item gets no accelerator, and if it fails the bar's is not tried.
    if (ULONG r = im.dspMenu(s.display, SIMDSP_MENU_POPUP, popKind, popAnchor, text.c_str(), 0, 0, 0, m.id, popFlag,
                             popItem, &rc))
        return r;
    const std::string barText = text + second;
    return im.dspMenu(s.display, SIMDSP_MENU_BAR, barKind, barAnchor, barText.c_str(), key1, m.key2, m.key3, m.id,
                      barFlag, barItem, &rc);
}

// Builds from the outside in, because an anchor must exist before an item is placed by it: the
// pull-down, its sub-menu, the save and settings items inside that, then scan and fax. Once r is
// not 0 the remaining steps are skipped, and ScanMain takes the display down with whatever items
// it has.
ULONG CreateDspMenuItems(ScanSession &s)
{
    const Imaging &im = Services();
    if (!im.dspMenu || !im.dspSetMenu)
        return kRcNoEntry;
    bool ok = true;
    const std::string pull = LoadText(s, 14203, kMaxItemText, &ok);
    const std::string sub = LoadText(s, 14204, kMaxItemText, &ok);
    if (!ok) {
        Log(__LINE__, kMsgNoString, 0, "WinLoadString");
        return kRcStringMissing;
    }
    RCSTRUCT rc = Rc();
    ULONG pullItem = 0;
    if (ULONG r = im.dspMenu(s.display, SIMDSP_MENU_BAR, SIMDSP_PLACE_BEFORE, kBarPlace, pull.c_str(), 0, 0, 0,
                             kIdScanPull, SIMDSP_ITEM_SUBMENU, &pullItem, &rc))
        return r;
    if (ULONG r = im.dspMenu(s.display, SIMDSP_MENU_BAR, SIMDSP_PLACE_FIRST, kIdScanPull, sub.c_str(), 0, 0, 0,
                             kIdScanMenu, SIMDSP_ITEM_SUBMENU, &s.menuBar, &rc))
        return r;
    // After the pop-up's item 0x6000000; a display without one takes it at the end.
    ULONG r = im.dspMenu(s.display, SIMDSP_MENU_POPUP, SIMDSP_PLACE_AFTER, kPopupPlace, sub.c_str(), 0, 0, 0,
                         kIdScanMenu, SIMDSP_ITEM_SUBMENU, &s.menuPopup, &rc);
    if (r == SIMDSP_RC_NO_ITEM)
        r = im.dspMenu(s.display, SIMDSP_MENU_POPUP, SIMDSP_PLACE_BEFORE, 0, sub.c_str(), 0, 0, 0, kIdScanMenu,
                       SIMDSP_ITEM_SUBMENU, &s.menuPopup, &rc);
    if (r != 0)
        return r;
    const ULONG disabled = 1;
    if (s.basic) {
        // A command, not a sub-menu: an item that opens one is never chosen.
        r = CreatePair(s, {kIdSaveDoc, 14206, 14216, 14213, 0, 32, 32}, SIMDSP_PLACE_FIRST, s.menuPopup, 0,
                       SIMDSP_PLACE_FIRST, s.menuBar, 0, &s.popupItems[kSaveDoc], &s.barItems[kSaveDoc]);
        if (r == 0)
            r = CreatePair(s, {kIdSaveAll, 14205, 14215, 14212, 0, 32, 32}, SIMDSP_PLACE_AFTER, kIdSaveDoc, 0,
                           SIMDSP_PLACE_AFTER, kIdSaveDoc, 0, &s.popupItems[kSaveAll], &s.barItems[kSaveAll]);
        if (r == 0) {
            SetItemState(s, kSaveDoc, disabled);
            SetItemState(s, kSaveAll, disabled);
        }
    }
    if (r == 0) {
        const ULONG kind = s.basic ? SIMDSP_PLACE_AFTER : SIMDSP_PLACE_FIRST;
        const ULONG popAnchor = s.basic ? kIdSaveAll : s.menuPopup, barAnchor = s.basic ? kIdSaveAll : s.menuBar;
        r = CreatePair(s, {kIdSettings, 14222, 14223, 14224, 0, 32, 32}, kind, popAnchor, 0, kind, barAnchor, 0,
                       &s.popupItems[kSettings], &s.barItems[kSettings]);
    }
    // Scan stands beside the sub-menu rather than in it, anchored to kIdScanMenu, so its place is
    // the same with or without the save items.
    if (r == 0)
        r = CreatePair(s, {kIdScan, 14207, 14217, 0, 39, 32, 8}, SIMDSP_PLACE_AFTER, kIdScanMenu, 0, SIMDSP_PLACE_AFTER,
                       kIdScanMenu, 0, &s.popupItems[kScan], &s.barItems[kScan]);
    if (r == 0 && s.faxPrivilege) {
        // The device is asked for only when the user has the privilege. Otherwise faxAvailable is
        // not set here, and OnWsEvent leaves the item alone while it is 0.
        RCSTRUCT fax = Rc();
        Qx3QueryDeviceFax(&fax);
        if (fax.ulParam1 == kFaxDeviceThere) {
            s.faxAvailable = 1;
            r = CreatePair(s, {kIdFax, 14208, 14218, 0, 25, 32, 16}, SIMDSP_PLACE_BEFORE, kFaxPopupPlace, 0,
                           SIMDSP_PLACE_AFTER, kIdScan, 0, &s.popupItems[kFax], &s.barItems[kFax]);
            if (r == 0)
                SetItemState(s, kFax, disabled);
        }
    }
    if (r != 0)
        Log(__LINE__, kMsgImaging, r, "SimDspCreateMenu");
    return r;
}

ULONG CreateDspEvents(ScanSession &s)
{
    const Imaging &im = Services();
    if (!im.wsEvent)
        return kRcNoEntry;
    RCSTRUCT rc = Rc();
    // One registration covers the three events. They arrive as SMM_WSEVENT with the event in the
    // first parameter and the object in the second; the handle kept in wsEvent is what CloseNow
    // later deletes.
    const ULONG r = im.wsEvent(s.workingSet, 1, kWsEventMask, 1, nullptr, s.mgr, SMM_WSEVENT, &s.wsEvent, &rc);
    if (r != 0)
        Log(__LINE__, kMsgImaging, r, "SimWsCreateEvent");
    return r;
}

MRESULT OwnerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, 0, mp2);
        // The session's message boxes are owned by this dialog: their help is the caller's.
        if (mp2)
            JoinCallersHelp(*static_cast<const ScanSession *>(mp2), hwnd);
        return MRFROMLONG(0);
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_CANCEL)
            WinDismissDlg(hwnd, DID_CANCEL);
        return MRFROMLONG(0);
    case WM_DESTROY:
    case WM_CONTROL: return MRFROMLONG(0);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// The flags are set before the thread starts: a scan that ends at once clears
// them itself, and must not find them set again after it has ended.
void StartScanThread(ScanSession &s, ULONG *rc)
{
    constexpr TID kStarting = ~TID{0};
    s.scanRunning = 1;
    s.scanTid = kStarting;
    TID tid = 0;
    if (DosCreateThread(&tid, s.basic ? BasicScanThread : AdvancedScanThread, &s, 0, kScanStack) != NO_ERROR) {
        s.scanRunning = 0;
        s.scanTid = 0;
        *rc = kRcNoThread;
        return;
    }
    TID starting = kStarting;
    // Stores the identifier only if the placeholder is still there. A scan that ended before this
    // line has set scanTid to 0; the exchange then fails and 0 remains, where a plain store would
    // leave the identifier of a thread that is gone.
    s.scanTid.compare_exchange_strong(starting, tid);
    AddWorker(s, tid, true);
}

// Takes down what ScanMain made before it failed.
void TakeDown(ScanSession &s)
{
    const Imaging &im = Services();
    RCSTRUCT rc = Rc();
    if (s.ownerDlg) {
        WinDestroyWindow(s.ownerDlg);
        s.ownerDlg = 0;
    }
    if (s.scanTid) {
        WinPostMsg(Frame(s), WM_CLOSE, MPVOID, MPFROMHWND(s.mgr));
        s.scanTid = 0;
        s.scanRunning = 0;
        s.displayCreated = 0;
    } else if (s.displayCreated && im.dspDelete) {
        im.dspDelete(s.display, &rc);
        s.displayCreated = 0;
        s.display = 0;
    }
    // Comes after the display, which was created over this set. The cleared handle lets a further
    // call pass over what is already gone.
    if (s.workingSet && im.wsDelete) {
        im.wsDelete(s.workingSet, SIMWS_DEL_OBJECT, &rc);
        s.workingSet = 0;
    }
}

} // namespace

HWND Frame(const ScanSession &s)
{
    const Imaging &im = Services();
    HWND frame = 0;
    if (s.display && im.dspQuery) {
        RCSTRUCT rc = Rc();
        im.dspQuery(s.display, SIMDSP_ATTR_FRAME, &frame, &rc);
    }
    return frame;
}

// The information line: whether documents are saved without asking, and how
// to work the window.
ULONG SetInfoText(ScanSession &s)
{
    const Imaging &im = Services();
    bool ok1 = true, ok2 = true;
    const std::string text =
        LoadText(s, s.settings.bypass ? kStrBypass : kStrAsk, 128, &ok1) + "\n" + LoadText(s, kStrHint, 128, &ok2);
    if (!ok1 || !ok2) {
        Log(__LINE__, kMsgNoString, 0, "WinLoadString");
        return kRcStringMissing;
    }
    RCSTRUCT rc = Rc();
    return im.dspSet ? im.dspSet(s.display, SIMDSP_ATTR_INFO, text.c_str(), &rc) : kRcNoEntry;
}

// Opens the session in one of three ways: with a scan running it just addresses the display, with
// a display but no scan it asks for a new scan, and otherwise it builds everything. The build
// order follows the dependencies: the display needs the working set's handle, the owner dialog
// needs the display's frame, and the menus and events must be ready before the window shows and
// the scan thread starts.
ULONG ScanMain(ScanSession &s, RCSTRUCT *out)
{
    DA_TRACE_ENTER("SmScanMain");
    const Imaging &im = Services();
    out->ulStruct = RCSTRUCT_STRUCT;
    out->ulRC = 0;
    RCSTRUCT rc = Rc();
    // Used from the creation of the working set on. The returns before that avoid it, because
    // TakeDown would dismantle a session that is already open.
    const auto end = [&](ULONG code) {
        out->ulRC = code;
        if (code != 0)
            TakeDown(s);
        DA_TRACE_EXIT("SmScanMain");
        return code;
    };
    if (s.scanRunning) {
        if (!im.dspSet || im.dspSet(s.display, SIMDSP_ATTR_STATE, nullptr, &rc) != 0)
            Log(__LINE__, kMsgNotReady, rc.ulRC);
        DA_TRACE_EXIT("SmScanMain");
        return 0;
    }
    if (s.displayCreated) {
        // Sent rather than posted, as the answer is needed: OnScan gives 1 when the thread could
        // not be started, and that becomes kRcResource.
        if (WinSendMsg(s.mgr, SMM_SCAN, MPVOID, MPVOID))
            out->ulRC = kRcResource;
        DA_TRACE_EXIT("SmScanMain");
        return out->ulRC;
    }
    ULONG ready = 0;
    const ULONG q = im.queryEnv ? im.queryEnv(SIM_QUERY_STARTED, &ready, &rc) : kRcNoEntry;
    // SIM_RC_NOT_STARTED does not count as a failed query; it goes on to the message below, whose
    // box has no owner because the session has no window on the screen yet.
    if (q != 0 && q != SIM_RC_NOT_STARTED) {
        Log(__LINE__, kMsgNotReady, q, "SimOpsQueryEnv");
        DA_TRACE_EXIT("SmScanMain");
        return q;
    }
    if (!ready) {
        Log(__LINE__, kMsgNotReady, q, "SimOpsQueryEnv");
        MsgDisplayError(0, kStrCaption, nullptr, kMsgNotReady, MB_OK, kMsgNotReady, 0, nullptr);
        DA_TRACE_EXIT("SmScanMain");
        return 0;
    }
    const HPOINTER pointer = WinDisplayHourGlass(0, TRUE);
    ULONG r = im.wsCreate ? im.wsCreate(0, 0, 0, &s.workingSet, &rc) : kRcNoEntry;
    if (r != 0) {
        Log(__LINE__, kMsgImaging, r, "SimWsCreateObj");
        WinDisplayHourGlass(pointer, FALSE);
        return end(r);
    }
    {
        uint8_t stored[kSettingsSize] = {};
        RCSTRUCT get = Rc();
        // Defaults go in first, so a failed read leaves zeros and empty texts and not values the
        // record held before.
        s.settings = ScanSettings{};
        if (AuCnfGetVal(s.session, 3000, kSettingsItem, nullptr, nullptr, stored, kSettingsSize, &get) == 0)
            if (auto d = DecodeSettings(stored))
                s.settings = *d;
    }
    if (!s.basic)
        LoadExits(s);
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, s.res, kIcon);
    if (!icon)
        Log(__LINE__, kMsgPointer, 0, "WinLoadPointer");
    r = im.dspCreate
            ? im.dspCreate(1, s.mgr, icon, "", s.workingSet, kWindowBlock, SIMDSP_FRAME_STANDARD, 0, &s.display, &rc)
            : kRcNoEntry;
    if (icon)
        WinDestroyPointer(icon);
    if (r != 0) {
        Log(__LINE__, kMsgImaging, r, "SimDspCreateWin");
        WinDisplayHourGlass(pointer, FALSE);
        return end(r);
    }
    s.displayCreated = 1;
    const HWND frame = Frame(s);
    // The record reaches OwnerDlgProc as the second parameter of WM_INITDLG. A failure here does
    // not stop the opening: ShowMsg then passes 0 as the owner.
    s.ownerDlg = WinLoadDlg(HWND_DESKTOP, frame, OwnerDlgProc, s.res, kOwnerDlg, &s);
    if (!s.ownerDlg)
        MsgDisplayMessage(frame, kStrCaption, nullptr, kMsgNoOwner, kStyleNoOwner, kHelpGeneral, nullptr);
    RCSTRUCT cfg = Rc();
    const ULONG got = GetViewCfgData(s.session, s.display, kScanLayoutItem, &cfg);
    // A layout that was never stored is expected and not logged. Other failures are logged, and
    // the opening goes on without the layout.
    if (got != 0 && got != kRcNotStoredLayout)
        Log(__LINE__, kMsgImaging, got, "GetViewCfgData");
    r = CustomizeViewWnd(s);
    if (r == 0)
        r = CreateDspMenuItems(s);
    if (r == 0)
        r = CreateDspEvents(s);
    // The window is shown only after its texts, menus and events have succeeded, so a person never
    // gets to use one that is half built.
    if (r == 0) {
        const ULONG shown = 1;
        r = im.dspSet(s.display, SIMDSP_ATTR_SHOWN, &shown, &rc);
    }
    if (r != 0) {
        Log(__LINE__, kMsgImaging, r);
        WinDisplayHourGlass(pointer, FALSE);
        return end(r);
    }
    WinDisplayHourGlass(pointer, FALSE);
    // Comes last, because the thread works on the record and the display built above. If it cannot
    // start, kRcNoThread lands in out->ulRC and end takes the whole build down again.
    StartScanThread(s, &out->ulRC);
    return end(out->ulRC);
}

// Shows a message of the session, owned by the hidden owner dialog.
ULONG ShowMsg(ScanSession &s, ULONG code, char *insert)
{
    const HWND owner = s.ownerDlg;
    ULONG answer = 0;
    // Some codes are translated: 1000 shows message 4441 and 7047 shows 6910, while the codes in
    // the long list are message numbers themselves.
    switch (code) {
    case kCodeChanged:
        MsgDisplayMessage(owner, kStrCaption, nullptr, kMsgChanged, kStyleChanged, kMsgChanged, nullptr);
        break;
    // The one question among them: the box's answer travels back through SMM_SHOWMSG to the
    // sender, where the other codes give 0. No is the default button.
    case kMsgStoreIt:
        answer = MsgDisplayMessage(owner, kStrCaption, nullptr, kMsgStoreIt, kStyleQuestion, kMsgStoreIt, nullptr);
        break;
    case kMsgProfileGone:
        MsgDisplayError(owner, kStrAdvancedTitle, nullptr, kMsgProfileGone, MB_ERROR, kMsgProfileGone, 0,
                        insert ? insert : "", nullptr);
        break;
    case kMsgOtherProfile:
        MsgDisplayError(owner, kStrCaption, nullptr, kMsgOtherProfile, MB_ERROR, kMsgOtherProfile, 0,
                        insert ? insert : "", nullptr);
        break;
    case kCodeDeviceGone:
        MsgDisplayError(owner, kStrCaption, nullptr, kMsgScanStopped, MB_OK, kMsgScanStopped, 0, nullptr);
        break;
    case 6905:
    case 6914:
    case 6915:
    case 6922:
    case 6924:
    case 6925:
    case 6926:
    case 6928:
    case 6929:
    case 7009:
    case 7010:
        MsgDisplayError(owner, kStrCaption, nullptr, static_cast<USHORT>(code), MB_OK, static_cast<USHORT>(code), 0,
                        nullptr);
        break;
    default: MsgDisplayError(owner, kStrCaption, nullptr, kMsgScanFailed, MB_OK, kMsgScanFailed, 0, nullptr); break;
    }
    // The insert belongs to this function whichever code came with it, so it must come from malloc
    // or be null, and the sender of SMM_SHOWMSG must not touch it afterwards.
    std::free(insert);
    return answer;
}

void AddWorker(ScanSession &s, TID tid, bool scan)
{
    // The wait with DCWW_NOWAIT returns at once, and just ERROR_THREAD_NOT_TERMINATED keeps an
    // entry. Clearing before the push holds the list down to threads that still run, plus the new
    // one.
    std::erase_if(s.workers, [](ScanSession::Worker w) {
        return DosWaitThread(&w.tid, DCWW_NOWAIT) != ERROR_THREAD_NOT_TERMINATED;
    });
    s.workers.push_back({tid, scan});
}

void AwaitWorkers(HAB hab, HWND mgr, ScanSession &s)
{
    if (s.workers.empty())
        return;
    const Imaging &im = Services();
    // The queue is read only for the timer's tick and what is sent: a message
    // posted now would reach a session that has closed.
    WinStartTimer(hab, mgr, kWorkerTimer, kWorkerTick);
    for (ScanSession::Worker w : s.workers) {
        QMSG q{};
        while (DosWaitThread(&w.tid, DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED) {
            if (w.scan && im.terminateScan) {
                RCSTRUCT rc = Rc();
                im.terminateScan(&rc);
            }
            // Blocks until the next tick, about 20 milliseconds, and lets sent messages through to
            // the window procedure. Without that, a worker waiting in WinSendMsg and this loop
            // would wait for each other.
            WinGetMsg(hab, &q, mgr, WM_TIMER, WM_TIMER);
        }
    }
    WinStopTimer(hab, mgr, kWorkerTimer);
    s.workers.clear();
}

void PostCloseNotice(const CloseNotice &c)
{
    const ASYNCCTLSTRUCT &n = c.notify;
    // Posts nothing for a count of 0 or a notice without a window. With a count of 2 the same
    // message is posted twice, and SwitchActiveWindow follows each post.
    for (int i = 0; i < c.count && n.hSync; ++i) {
        WinPostMsg(n.hSync, n.ulMsgId, reinterpret_cast<MPARAM>(n.ulMsgparm1), reinterpret_cast<MPARAM>(n.ulMsgparm2));
        SwitchActiveWindow(n.hSync);
    }
}

namespace {

void CloseNow(HWND hwnd, ScanSession &s)
{
    Globals &g = G();
    const Imaging &im = Services();
    g.savedPointer = WinDisplayHourGlass(0, TRUE);
    // A scan still running would never end once its session is gone, and the
    // record it writes is freed after its thread ends.
    if (s.scanRunning && im.terminateScan) {
        RCSTRUCT end = Rc();
        im.terminateScan(&end);
    }
    s.scanRunning = 0;
    {
        const auto bytes = EncodeSettings(s.settings);
        RCSTRUCT put = Rc();
        if (ULONG r = AuCnfPutVal(s.session, 3000, kSettingsItem, nullptr, nullptr, bytes.data(), kSettingsSize, &put))
            Log(__LINE__, kMsgSetting, r, "AuCnfPutVal");
    }
    RCSTRUCT rc = Rc();
    if (s.display) {
        // The layout is taken from the live display, so this has to come before dspDelete.
        RCSTRUCT cfg = Rc();
        const ULONG r = PutViewCfgData(s.session, s.display, kScanLayoutItem, &cfg);
        if (r != 0 && r != kCodeChanged)
            Log(__LINE__, kMsgImaging, r, "PutViewCfgData");
    }
    // The registration ends before the display goes, so it raises no further SMM_WSEVENT for a
    // session being taken apart.
    if (s.wsEvent && im.wsDeleteEvent)
        im.wsDeleteEvent(s.wsEvent, &rc);
    s.wsEvent = 0;
    if (s.ownerDlg)
        WinDestroyWindow(s.ownerDlg);
    s.ownerDlg = 0;
    if (s.display && im.dspDelete)
        im.dspDelete(s.display, &rc);
    s.display = 0;
    s.displayCreated = 0;
    const ASYNCCTLSTRUCT n = s.notify;
    // Two reasons to notify can add up. A requested close gives 1; a close by the user adds 1 if
    // the options are 4 or 2. With both the caller gets 2 notices, and a user's close alone with
    // options 0 gives none.
    const int notices = (s.closeRequested ? 1 : 0) +
                        (s.userClosed && (n.fOptions == kNotifyOnFailure || n.fOptions == kNotifyOnUserClose) ? 1 : 0);
    if (s.docMutex) {
        DosCloseMutexSem(s.docMutex);
        s.docMutex = 0;
    }
    // Posted so that the current message can finish: the record is still written below and goes
    // only when the window is destroyed.
    WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
    s.closeDeferred = 0;
    s.userClosed = 0;
    s.scanTid = 0;
    s.kind = 0;
    g.open = 0;
    // Told only once the session is gone: a caller that asks again on the
    // notice must hear that nothing is open, not that the close comes later
    // (it would then wait for a notice that never comes). The scan-manager
    // thread posts it after the window has freed the record and modules.
    if (s.closeNotice) {
        s.closeNotice->notify = n;
        s.closeNotice->count = notices;
    } else {
        PostCloseNotice(CloseNotice{n, notices});
    }
}

// Answers 0 when the close has to wait for a person and 1 when it has been handled, which covers a
// deferred close as well as a completed one. Pending documents are dealt with first, then a
// running fax; CloseNow is reached only if closeDeferred is not set by then.
MRESULT OnClose(HWND hwnd, ScanSession &s, ULONG fromUser)
{
    const Imaging &im = Services();
    if (fromUser)
        s.userClosed = 1;
    if (s.displayCreated) {
        const HWND frame = Frame(s);
        if (s.docsPending) {
            if (s.scanRunning && im.terminateScan) {
                RCSTRUCT rc = Rc();
                im.terminateScan(&rc);
            }
            s.scanRunning = 0;
            // A modal dialog is up on the display: the close waits for the person.
            if ((frame && !WinIsWindowEnabled(frame)) || s.modalDepth)
                return MRFROMLONG(0);
            s.saveOnClose = 1;
            // Sent, so OpenDialog has returned before saveOnClose is dropped and closeDeferred is
            // looked at further down.
            WinSendMsg(hwnd, SMM_SAVEONCLOSE, MPVOID, MPVOID);
            s.saveOnClose = 0;
        }
        if (s.faxInProgress) {
            s.saveOnClose = 1;
            // The tick makes WinGetMsg return regularly, so faxInProgress is tested again even
            // when no other message comes. The loop has to dispatch, since SMM_FAXDONE must reach
            // the window to lower that flag; WM_QUIT ends the wait as well.
            WinStartTimer(s.hab, hwnd, kFaxTimer, kFaxTick);
            QMSG q{};
            while (s.faxInProgress && WinGetMsg(s.hab, &q, 0, 0, 0))
                WinDispatchMsg(s.hab, &q);
            WinStopTimer(s.hab, hwnd, kFaxTimer);
        }
    }
    if (s.closeDeferred) {
        s.closeDeferred = 0;
        // The session stays open, so the scan item is enabled again. With saves still running,
        // closeRequested and userClosed are kept, because CloseNow counts its notices from them;
        // with none running, the wish to close is forgotten.
        WinPostMsg(hwnd, SMM_SCANSTATE, MPFROMLONG(0), MPVOID);
        if (s.runningSaves == 0) {
            s.closeRequested = 0;
            s.userClosed = 0;
        }
        return MRFROMLONG(1);
    }
    CloseNow(hwnd, s);
    return MRFROMLONG(1);
}

void OnMenuEvent(HWND hwnd, ScanSession &s, ULONG item)
{
    const Imaging &im = Services();
    static constexpr struct {
        Item item;
        ULONG msg;
    } kChosen[] = {{kScan, SMM_SCAN},
                   {kFax, SMM_FAXOUT},
                   {kSaveDoc, SMM_SAVEDOC},
                   {kSettings, SMM_SETTINGS},
                   {kSaveAll, SMM_SAVEALL}};
    // An item matches in either menu; the test for 0 keeps items that were never made, whose
    // identifiers are 0, from matching. The work is posted, so the display's event is answered
    // before a dialog or a scan starts.
    for (const auto &c : kChosen)
        if (item && (item == s.barItems[c.item] || item == s.popupItems[c.item])) {
            WinPostMsg(hwnd, c.msg, MPVOID, MPVOID);
            return;
        }
    if (item != kRemovePage || !im.dspQuery || !im.wsQuery || !im.wsDelete)
        return;
    // The display's own remove: the last page of a document takes the
    // document with it.
    RCSTRUCT rc = Rc();
    ULONG page = 0, doc = 0, pages = 0;
    if (im.dspQuery(s.display, SIMDSP_ATTR_CURRENT, &page, &rc) != 0 || !page)
        return;
    if (im.wsQuery(page, 0, SIMWS_Q_PARENT, &doc, &rc) != 0 || im.wsQuery(doc, 0, SIMWS_Q_PAGES, &pages, &rc) != 0) {
        Log(__LINE__, kMsgRemove, rc.ulRC, "SimWsDeleteObj");
        return;
    }
    // With three pages nothing is done here and the display removes the one. With a single page
    // the document itself is deleted, and OnDocDeleted drops its node when SMM_DOCDELETED arrives.
    if (pages == 1)
        if (ULONG r = im.wsDelete(doc, SIMWS_DEL_OBJECT, &rc))
            Log(__LINE__, kMsgRemove, r, "SimWsDeleteObj");
}

void OnDocDeleted(ScanSession &s, ULONG doc)
{
    DocLock lock(s);
    // Walks the links, not the nodes, so the first node is unlinked like the others. A document
    // that is not in the list changes nothing.
    for (DocNode **at = &s.docs; *at; at = &(*at)->next)
        if ((*at)->doc == doc) {
            DocNode *gone = *at;
            *at = gone->next;
            delete gone;
            return;
        }
}

MRESULT OnWsEvent(ScanSession &s, ULONG event, ULONG object)
{
    const Imaging &im = Services();
    switch (event) {
    case kWsDocAdded: {
        // The set's registration hears the pages added to its documents too: the list holds documents.
        ULONG kind = 0;
        RCSTRUCT krc = Rc();
        // An object is turned away only if the query succeeds and names another kind; when the
        // query fails it is taken for a document.
        if (im.wsQuery && im.wsQuery(object, 0, SIMWS_Q_KIND, &kind, &krc) == 0 && kind != SIMWS_KIND_DOCUMENT)
            return MRFROMLONG(1);
        DocLock lock(s);
        // One walk does two things: it finds a document already listed, which is not added again,
        // and otherwise ends at the link where the new node goes, keeping the order of arrival.
        DocNode **tail = &s.docs;
        for (; *tail; tail = &(*tail)->next)
            if ((*tail)->doc == object)
                return MRFROMLONG(1);
        auto *node = new (std::nothrow) DocNode;
        if (!node) {
            Log(__LINE__, kMsgNoNode, kRcNoMemory);
            return MRFROMLONG(1);
        }
        node->doc = object;
        *tail = node;
        RCSTRUCT rc = Rc();
        if (!im.wsEvent ||
            im.wsEvent(object, 1, SIMWS_EVENT_DELETED, 1, nullptr, s.mgr, SMM_DOCDELETED, &node->deleteEvent, &rc) != 0)
            Log(__LINE__, kMsgDocEvent, rc.ulRC, "SimWsCreateEvent");
        break;
    }
    case kWsPending:
        // While this is set and the display exists, SMM_QUERYCLOSE answers 0 and OnClose goes
        // through the saving of documents first.
        s.docsPending = 1;
        if (s.basic) {
            if (s.faxAvailable)
                SetItemState(s, kFax, 0);
            SetItemState(s, kSaveDoc, 0);
            SetItemState(s, kSaveAll, 0);
        }
        break;
    case kWsNonePending: {
        DocLock lock(s);
        // The event alone is not enough: docsPending drops only when the list is empty too, or the
        // close would pass over a document still listed.
        if (!s.docs) {
            s.docsPending = 0;
            if (s.displayCreated && s.basic && !s.userClosed && !s.closeRequested) {
                if (s.faxAvailable)
                    SetItemState(s, kFax, 1);
                SetItemState(s, kSaveDoc, 1);
                SetItemState(s, kSaveAll, 1);
            }
        }
        break;
    }
    default: break;
    }
    return MRFROMLONG(1);
}

MRESULT OnDocChanged(HWND hwnd, ScanSession &s)
{
    Globals &g = G();
    // Other messages still arrive while the message box below is up; a second change during that
    // time is dropped here rather than shown again.
    if (g.cancelInProgress)
        return MRFROMLONG(1);
    s.cancelCode = kCodeChanged;
    g.cancelInProgress = 1;
    if (s.progressDlg) {
        WinEnableWindow(WinWindowFromID(s.progressDlg, kProgressStop), FALSE);
        SetDefaultButton(s.progressDlg, kProgressHide);
    } else if (s.saveDlg) {
        WinEnableWindow(WinWindowFromID(s.saveDlg, kSaveButton), FALSE);
        SetDefaultButton(s.saveDlg, DID_CANCEL);
    }
    WinSendMsg(hwnd, SMM_SHOWMSG, MPFROMLONG(kCodeChanged), MPVOID);
    // The handles are tested again, as a dialog may have ended while the box was up. The dialog is
    // told by a posted message, so it closes after this one is done.
    if (s.progressDlg) {
        WinPostMsg(s.progressDlg, WM_CLOSE, MPVOID, MPVOID);
        s.progressDlg = 0;
    } else if (s.saveDlg) {
        WinPostMsg(s.saveDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    }
    return MRFROMLONG(1);
}

void OnScanState(ScanSession &s, ULONG disabled)
{
    SetItemState(s, kScan, disabled);
}

MRESULT OnScan(HWND hwnd, ScanSession &s)
{
    // The window comes forward even when a scan is already running; that case answers 0 like a
    // fresh start, so ScanMain does not take it for a failure.
    WinSendMsg(hwnd, SMM_SHOWDISPLAY, MPVOID, MPVOID);
    if (s.scanRunning)
        return MRFROMLONG(0);
    ULONG rc = 0;
    StartScanThread(s, &rc);
    if (rc != 0) {
        Log(__LINE__, kMsgThread, rc, "DosCreateThread");
        return MRFROMLONG(1);
    }
    return MRFROMLONG(0);
}

void OnShowDisplay(ScanSession &s)
{
    const Imaging &im = Services();
    if (!s.display || !im.dspQuery || !im.dspSet)
        return;
    RCSTRUCT rc = Rc();
    ULONG state = 0;
    im.dspQuery(s.display, SIMDSP_ATTR_STATE, &state, &rc);
    if (state == kDspStateMaximised) {
        const ULONG normal = kDspStateNormal;
        im.dspSet(s.display, SIMDSP_ATTR_STATE, &normal, &rc);
    }
    WinSetFocus(HWND_DESKTOP, Frame(s));
}

void FaxOut(ScanSession &s)
{
    const Imaging &im = Services();
    RCSTRUCT rc = Rc();
    ULONG page = 0, doc = 0;
    if (!im.dspQuery || im.dspQuery(s.display, SIMDSP_ATTR_CURRENT, &page, &rc) != 0 || !im.wsQuery ||
        im.wsQuery(page, 1, SIMWS_Q_PARENT, &doc, &rc) != 0) {
        Log(__LINE__, kMsgFaxDoc, rc.ulRC, "SimWsQueryObj");
        return;
    }
    s.faxDoc = doc;
    SetItemState(s, kFax, 1);
    s.faxInProgress = 1;
    // The fax client reports to the scan-manager window with SMM_FAXDONE. That branch lowers
    // faxInProgress after a request that was accepted, and OnClose waits for just that.
    ASYNCCTLSTRUCT done{};
    done.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    done.fOptions = kFaxNotifyOptions;
    done.hSync = s.mgr;
    done.ulMsgId = SMM_FAXDONE;
    RCSTRUCT fax = Rc();
    if (ULONG r = Qx3FaxWorkingSet(s.session, doc, &done, &fax)) {
        Log(__LINE__, kMsgFax, r, "Qx3FaxWorkingSet");
        // The fax client posts its notification only for a request it started:
        // waiting for it after a refusal would hold every later close for ever.
        s.faxInProgress = 0;
        SetItemState(s, kFax, 0);
    }
}

// Called from WM_DESTROY alone. The list is walked without DocLock, since CloseNow closes docMutex
// and the threads using the record must have ended before the window is destroyed.
void FreeRecord(ScanSession *s)
{
    while (s->docs) {
        DocNode *n = s->docs;
        s->docs = n->next;
        delete n;
    }
    FreeSaveData(*s);
    if (s->countMutex)
        DosCloseMutexSem(s->countMutex);
    if (s->saveSlot)
        DosCloseEventSem(s->saveSlot);
    delete s;
}

} // namespace

MRESULT ScanMgrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Globals &g = G();
    if (msg == WM_CREATE) {
        g.cancelInProgress = 0;
        return MRFROMLONG(0);
    }
    ScanSession *s = Rec(hwnd);
    if (msg == WM_DESTROY) {
        if (s) {
            // Detached before it is freed, so a message that comes during the freeing finds no
            // record and goes to the default procedure.
            WinSetWindowPtr(hwnd, 0, nullptr);
            FreeRecord(s);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    if (!s || msg < WM_USER)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case SMM_CLOSE: return OnClose(hwnd, *s, LONGFROMMP(mp1));
    case SMM_MENUEVENT: OnMenuEvent(hwnd, *s, LONGFROMMP(mp1)); return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case SMM_DOCDELETED: OnDocDeleted(*s, LONGFROMMP(mp2)); return MRFROMLONG(1);
    case SMM_SCANSTATE: OnScanState(*s, LONGFROMMP(mp1)); return MRFROMLONG(0);
    case SMM_FAXOUT: FaxOut(*s); return MRFROMLONG(0);
    case SMM_FAXDONE:
        s->faxInProgress = 0;
        if (s->saveOnClose)
            s->saveOnClose = 0;
        else
            SetItemState(*s, kFax, 0);
        return MRFROMLONG(0);
    case SMM_WSEVENT: return OnWsEvent(*s, LONGFROMMP(mp1), LONGFROMMP(mp2));
    case SMM_DOCCHANGED: return OnDocChanged(hwnd, *s);
    case SMM_SHOWMSG: return MRFROMLONG(ShowMsg(*s, LONGFROMMP(mp1), static_cast<char *>(mp2)));
    case SMM_SAVEDOC:
    case SMM_SAVEALL:
    case SMM_SAVEONCLOSE:
    // The message number goes along, since OpenDialog serves these four and needs it to tell them
    // apart.
    case SMM_SETTINGS: return MRFROMLONG(OpenDialog(hwnd, *s, msg));
    case SMM_OPENBASIC:
    case SMM_OPENADVANCED: {
        RCSTRUCT rc = Rc();
        if (ULONG r = ScanMain(*s, &rc)) {
            Log(__LINE__, kMsgImaging, r, "SmScanMain");
            return MRFROMLONG(1);
        }
        return MRFROMLONG(0);
    }
    case SMM_SCAN: return OnScan(hwnd, *s);
    case SMM_SHOWDISPLAY: OnShowDisplay(*s); return MRFROMLONG(0);
    // Changes nothing and just answers: 0 if a close would meet pending documents, 1 if it would
    // not.
    case SMM_QUERYCLOSE: return MRFROMLONG(s->displayCreated && s->docsPending ? 0 : 1);
    case WM_QUIT: return MRFROMLONG(0);
    default: return MRFROMLONG(0);
    }
}

} // namespace kqz::sm
