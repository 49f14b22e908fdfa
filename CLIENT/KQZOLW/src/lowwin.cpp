// The window procedure of a library object window, its frame subclass, and
// its open, save, close and delete procedures.
#include "lowdata.h"
#include "lowrules.h"
#include "partners.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzauattr.h"
#include "kqzaucf.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzoar.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqz/win_help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace kqz::low {

namespace {

constexpr ULONG kMsgCloseBusy = 2532, kMsgOpenFailed = 6624, kMsgPaneFailed = 6616, kMsgPaneFailed5 = 6615,
                kMsgResultView = 6618, kMsgLogPane = 6605, kMsgLogClose = 6600, kMsgSaveQuestion = 4110,
                kMsgResultSave = 4109, kMsgDeleteQuestion = 4107, kMsgDeleteHeld = 6613, kMsgNoDelete = 6607,
                kMsgLogLib = 6506, kMsgGone = 2526, kMsgLostPane = 6505;
constexpr USHORT kHelpCloseBusy = 15208, kHelpOpenFailed = 15220, kHelpPane = 15202, kHelpPane5 = 20799,
                 kHelpLostPane = 15218, kHelpGone = 15212, kHelpSave = 15204, kHelpDelete = 15200,
                 kHelpNoDelete = 15201, kHelpHeld = 15214;
constexpr USHORT kPrivDelete = 151;
constexpr ULONG kDlgInUse = 15000, kInUseRetry = 15002, kInUseDisplay = 15003;
constexpr ULONG kRcCloseFailed = 114;
constexpr LONG kDefaultMargin = 10;
constexpr ULONG kChildPosShow = 8, kChildPosRestore = 4096;
constexpr ULONG kMsgLogPost = 6511, kMsgLogHelp = 6518;
constexpr ULONG kMsgSaved = 2534, kMsgBasketEmpty = 2529, kMsgLogNext = 6604, kRcNoNextItem = 116;
constexpr USHORT kHelpBasketEmpty = 15211;
constexpr ULONG kOpenNextItem = 1, kSnapshotOption = 3;
constexpr USHORT kTocOption = 256;
constexpr ULONG kPrintCompletes = 9004, kViewDisplayedPage = 5106;
// The two-button question has No as its default button, so pressing Enter does not pick Yes.
constexpr USHORT kBoxStyle = MB_OK | MB_INFORMATION, kYesNoCancel = MB_YESNOCANCEL | MB_WARNING,
                 kYesNo = MB_YESNO | MB_WARNING | MB_DEFBUTTON2;
constexpr USHORT kAnswerYes = MBID_YES, kAnswerNo = MBID_NO;
constexpr uint16_t kLogText = DA_TEXT_NO_INSERTS;
constexpr LONG kRcItemGone = 6210, kRcItemGone2 = 6238, kRcInUse = 3022, kRcInUse2 = 6250, kRcAttrHandle = 6289;
constexpr USHORT kTypeOutsideA = 8, kTypeOutsideB = 16, kTypeOutsideC = 32;
constexpr ULONG kCaptionText = 15000, kCaptionNext = 15001, kCaptionEmpty = 15004, kCaptionNextEmpty = 15018,
                kTextDocument = 15009, kTextFolder = 15010, kTextWorkQueue = 15023, kTextNoObject = 15012,
                kTextNoName = 15020, kMsgLogString = 6501, kMsgLogWindow = 6511;
// The frame's pictures by the kind of object shown.
constexpr ULONG kIconNoObject = 4, kIconDocument = 24002, kIconFolder = 24003, kIconWorkQueue = 24017;
constexpr size_t kTypeTextMax = 31;
// A close that failed: its box, title, help and the text of the error insert.
constexpr ULONG kMsgCloseFailed = 6622, kTextClosingAttributes = 15803;
constexpr USHORT kTitleClose = 15058, kHelpCloseFailed = 15206;
constexpr size_t kCloseInsertMax = 80;
constexpr USHORT kCmdRingManager = 15150;

void Log(ULONG msg, ULONG rc)
{
    DALogError("lo_win", 0, msg, rc, kLogText, nullptr);
}

// Null comes back both for a window that does not exist and for one that gave no answer, so a
// caller to whom these differ must test the handle first. A block that is returned belongs to the
// caller, who releases it with DA_FREE.
MSG_RETURN *Send(HWND to, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return to ? static_cast<MSG_RETURN *>(static_cast<void *>(WinSendMsg(to, msg, mp1, mp2))) : nullptr;
}

constexpr USHORT kNamingGroup = 3500, kNamingItem = 3501;
constexpr USHORT kAttrDecimalDigits = 6; // a type whose leading zeros are dropped
constexpr size_t kAttrValueMax = 256;

// The value of the attribute that names items of a class, read through an
// open attribute handle; empty when none is configured or it has no value.
std::string NamingValue(SIMSESSION *session, ITEM *hItem, USHORT key, size_t max)
{
    USHORT attr = 0;
    RCSTRUCT rc{};
    // The class is the key of the setting, so each class can name its items by another attribute;
    // a stored attribute number of 0 counts as none configured.
    if (!hItem || AuCnfGetVal(session, kNamingGroup, kNamingItem, &key, nullptr, &attr, sizeof attr, &rc) != 0 || !attr)
        return {};
    RCSTRUCT ai{};
    // Stays 0 when the attribute information cannot be read. The value is then still used, as text
    // with its trailing blanks cut.
    USHORT type = 0;
    if (ZarUdiGetAttrInfo(session, attr, nullptr, &ai) == 0 && ai.ulParam1) {
        // The type is copied out before the library's block is freed two statements later.
        type = reinterpret_cast<const ATTRINFOSTRUCT *>(ai.ulParam1)->usAttrType;
        RCSTRUCT f{};
        ZarUdiFree(session, reinterpret_cast<void *>(ai.ulParam1), &f);
    }
    char value[kAttrValueMax + 1] = {};
    if (ReadAttr(session, hItem, attr, type, value, sizeof value, nullptr) != 0)
        return {};
    std::string v = value;
    if (type == kAttrDecimalDigits) {
        const size_t nz = v.find_first_not_of('0');
        // "000123" becomes "123", and a value of zeros only becomes "0" rather than nothing. An
        // empty value stays empty, so that the caller falls back to another name.
        v = nz == std::string::npos ? (v.empty() ? v : std::string("0")) : v.substr(nz);
    } else {
        const size_t end = v.find_last_not_of(' ');
        // "ABC  " becomes "ABC"; a value of blanks only counts as no name.
        v = end == std::string::npos ? std::string() : v.substr(0, end + 1);
    }
    return Cut(v.c_str(), max);
}

constexpr ULONG kMenuResource = 4, kContainerMenuResource = 3;
constexpr USHORT kFolderFile = 15121, kQueueFile = 15122;
constexpr USHORT kDocFile = 15120, kDocOptions = 15020, kProcess = 15095, kFolderOptions = 15021, kQueueOptions = 15022,
                 kRefresh = 15054, kSaveNext = 15134, kNext = 15135;
// The process pull-downs of a folder's and a work queue's bar (the
// selection manager's resource holds them).
constexpr USHORT kFolderProcess = 15096, kQueueProcess = 15080;

// With deep the menu also searches its submenus for the item; without it only the bar's own
// entries are looked at.
void RemoveItem(HWND bar, USHORT id, bool deep)
{
    WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(id, deep ? TRUE : FALSE), MPVOID);
}

// The object kind's menus: the previous kind's go, the new kind's come from
// the menu resource.
void SetMenus(LowData *d)
{
    HWND bar = WinWindowFromID(d->frame, FID_MENU);
    // Nothing changes for the same kind with the same next-item setting. While a ring operation
    // runs the menus are rebuilt even then. The return stands before the update is switched off,
    // which must be switched on again further down.
    if (!bar || (d->objectType == d->menuType && d->open.fNextItem == d->menuNext && !RingOperation()))
        return;
    // The bar on the screen changes once, when the kind's menus are all in.
    WinEnableWindowUpdate(bar, FALSE);
    switch (d->menuType) {
    case LOW_OBJ_DOCUMENT:
        for (USHORT id : {kDocFile, kDocOptions, kProcess})
            RemoveItem(bar, id, false);
        break;
    case LOW_OBJ_FOLDER:
        RemoveItem(bar, kFolderFile, false);
        RemoveItem(bar, kFolderOptions, false);
        RemoveItem(bar, kFolderProcess, false);
        // Folder and work queue share this command, so it survives a change from one to the other
        // and is removed otherwise. It lies inside a submenu, hence the deep search.
        if (d->objectType != LOW_OBJ_WORKQ)
            RemoveItem(bar, kRefresh, true);
        break;
    case LOW_OBJ_WORKQ:
        RemoveItem(bar, kQueueFile, false);
        RemoveItem(bar, kQueueOptions, false);
        RemoveItem(bar, kQueueProcess, false);
        if (d->objectType != LOW_OBJ_FOLDER)
            RemoveItem(bar, kRefresh, true);
        break;
    default: break;
    }
    switch (d->objectType) {
    case LOW_OBJ_DOCUMENT:
        MnuInsertMenu(d->frame, kMenuResource, kDocFile, 0);
        MnuInsertMenu(d->frame, kMenuResource, kDocOptions, 1);
        MnuInsertMenu(d->frame, kMenuResource, kProcess, 2);
        break;
    // A folder's and a work queue's commands (open, add to folder, remove
    // from folder...) come first, as a document's file menu does.
    case LOW_OBJ_FOLDER:
        MnuInsertMenu(d->frame, kContainerMenuResource, kFolderFile, 0);
        MnuInsertMenu(d->frame, kMenuResource, kFolderOptions, 1);
        MnuInsertMenu(d->frame, kContainerMenuResource, kFolderProcess, 2);
        break;
    case LOW_OBJ_WORKQ:
        MnuInsertMenu(d->frame, kContainerMenuResource, kQueueFile, 0);
        MnuInsertMenu(d->frame, kMenuResource, kQueueOptions, 1);
        MnuInsertMenu(d->frame, kContainerMenuResource, kQueueProcess, 2);
        break;
    default: break;
    }
    // The freshly inserted menus contain the two next-item commands, and only a work basket's next
    // item uses them. Once removed they return only with a new insertion, which is why menuNext
    // takes part in the test at the top.
    if (!d->open.fNextItem) {
        RemoveItem(bar, kSaveNext, true);
        RemoveItem(bar, kNext, true);
    }
    d->menuType = d->objectType;
    d->menuNext = d->open.fNextItem;
    WinEnableWindowUpdate(bar, TRUE);
    // The frame lays out its menu again only when told to; the bar was changed while its updating
    // was off.
    WinSendMsg(d->frame, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);
}

void RemoveSwitchEntry(LowData *d)
{
    if (d->switchEntry)
        WinRemoveSwitchEntry(d->switchEntry);
    // A zero handle makes SetCaption add a new entry the next time, instead of changing one that
    // is gone.
    d->switchEntry = 0;
}

// Tests the state bits and not the separate d->busy field, which some paths set or clear at other
// moments.
bool Busy(const LowData *d)
{
    return d->state & (kOpening | kSaving | kClosing);
}

// The requester of an open lies inside a library object window.
bool InsideLow(HWND h)
{
    for (; h && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT)) {
        char cls[33] = {};
        WinQueryClassName(h, sizeof cls, cls);
        if (std::strcmp(cls, "PLIX_LOW") == 0)
            return true;
    }
    return false;
}

// Maps a pane to its place in d->levels, which CheckIndexPrivilege fills: contents 2, view 3, note
// 4, index 5. The pane numbers themselves are not indexes into that array.
USHORT Level(const LowData *d, size_t pane)
{
    switch (pane) {
    case LOW_PANE_VIEW: return d->levels[3];
    case LOW_PANE_NOTE: return d->levels[4];
    case LOW_PANE_INDEX: return d->levels[5];
    default: return d->levels[2];
    }
}

} // namespace

// Depends on the object type and the current view together. FinishClose sets the type to 0, so the
// answer must be taken before that if it is needed later; during an open it is valid only once
// currentView has been read.
bool ResultFolder(const LowData *d)
{
    return d->objectType == LOW_OBJ_FOLDER && d->currentView == LOW_RESULT_VIEW;
}

namespace {

// ---- the stored layout ----

LayoutKind KindOfObject(const LowData *d)
{
    return KindOf(d->objectType, ResultFolder(d));
}

// Finds the window to move, hide or stack for a pane, or 0 when the pane has no window. The view
// window's frame was handed over when it was created; the index pane is asked for its form, whose
// parent is the frame.
HWND PaneFrame(LowData *d, size_t i)
{
    const Pane &p = d->panes[i];
    if (!p.hwnd)
        return 0;
    if (i == LOW_PANE_VIEW && d->viewFrame)
        return d->viewFrame;
    if (i == LOW_PANE_INDEX) {
        HWND form = HWNDFROMMP(WinSendMsg(p.hwnd, WM_DM_QUERYFORMWINDOW, MPVOID, MPVOID));
        if (form)
            return WinQueryWindow(form, QW_PARENT);
    }
    // For an index pane without a form this can be the object window's own client, which callers
    // that hide or move the result have to keep in mind.
    return WinQueryWindow(p.hwnd, QW_PARENT);
}

// The index pane is a window of its own below this window's client, and its
// form has the frame: hiding "the pane's parent" would hide the whole object
// window, which a pooled window then keeps for its next object.
void HidePaneFrame(LowData *d, size_t i)
{
    const HWND frame = PaneFrame(d, i);
    if (frame && frame != d->client)
        WinShowWindow(frame, FALSE);
}

// A hidden pane needs no frame: its record just says not shown. For a shown one the call fails,
// before anything is written, if the frame is missing or its position cannot be read.
bool StorePosition(LowData *d, LayoutKind kind, uint8_t slot, bool shown, HWND frame)
{
    LayoutPosition pos;
    pos.slot = slot;
    pos.kind = static_cast<uint8_t>(kind);
    if (shown) {
        SWP now{};
        if (!frame || !WinQueryWindowPos(frame, &now)) {
            Log(kMsgLogPost, 0);
            return false;
        }
        SWP restore{};
        // These window words are unsigned, yet a position may be negative: -20 is read as 65516
        // and the cast to SHORT makes it -20 again. Sizes need no such cast.
        restore.x = static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_XRESTORE));
        restore.y = static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_YRESTORE));
        restore.cx = WinQueryWindowUShort(frame, QWS_CXRESTORE);
        restore.cy = WinQueryWindowUShort(frame, QWS_CYRESTORE);
        pos = PositionToStore(slot, kind, now, &restore);
    }
    uint8_t rec[kLayoutRecordSize];
    EncodeLayout(pos, rec);
    const USHORT key = PositionKey(kind, slot);
    RCSTRUCT rc{};
    return AuCnfPutVal(d->session, kLayoutGroup, kLayoutPositionItem, &key, nullptr, rec, sizeof rec, &rc) == 0;
}

} // namespace

// *out is reset first, so after a failure it holds a position of zeros. RestorePosition and
// ReqOpenObject make use of this and look at the size instead of the result.
bool ReadPosition(LowData *d, LayoutKind kind, uint8_t slot, LayoutPosition *out)
{
    *out = LayoutPosition{};
    // Bytes the configuration call does not fill read as zero, and a last word of 0 tells
    // FreshDisplayState that no store wrote the record.
    uint8_t rec[kLayoutRecordSize] = {};
    const USHORT key = PositionKey(kind, slot);
    RCSTRUCT rc{};
    if (AuCnfGetVal(d->session, kLayoutGroup, kLayoutPositionItem, &key, nullptr, rec, sizeof rec, &rc) != 0)
        return false;
    auto p = DecodeLayout(rec, sizeof rec);
    if (!p)
        return false;
    *out = *p;
    return true;
}

bool RestorePosition(LowData *d, LayoutKind kind, uint8_t slot, HWND frame)
{
    // The view window's frame is the view window's to place. Frames of the
    // window layer can all be sized: each takes the stored size too.
    const HWND view = frame && frame == d->viewFrame ? d->panes[LOW_PANE_VIEW].hwnd : 0;
    LayoutPosition p;
    ReadPosition(d, kind, slot, &p);
    SWP at{};
    at.fl = SWP_MOVE | SWP_SIZE;
    // A zero size marks a place that was not stored or belongs to a hidden pane; both lead to the
    // default place.
    if (p.cx || p.cy) {
        at.fl |= p.fl;
        at.x = p.x;
        at.y = p.y;
        at.cx = p.cx;
        at.cy = p.cy;
    } else {
        // Nothing stored: the default place, the main window's below its title rows.
        HWND parent = WinQueryWindow(frame, QW_PARENT);
        RECTL r{};
        WinQueryWindowRect(parent ? parent : HWND_DESKTOP, &r);
        const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
        at.x = at.y = kDefaultMargin;
        // With a parent of 800 x 600 and a margin of 10 the default is 780 x 580 at (10, 10).
        at.cx = r.xRight - r.xLeft - 2 * kDefaultMargin;
        at.cy = r.yTop - r.yBottom - 2 * kDefaultMargin;
        // Presentation Manager counts y upwards from the bottom. With a title height of 20, a
        // border of 4 and a screen 600 high, the main frame starts at y = 80 and is 600 - 100 - 4
        // = 496 high, which leaves 24 above it.
        if (frame == d->frame) {
            at.y = 4 * title;
            at.cy = r.yTop - r.yBottom - 5 * title - border;
        }
    }
    if (view) {
        // The message is sent and not posted, so the address of the local record is valid for as
        // long as the view window works on it.
        WinSendMsg(view, WM_DM_SETCHILDPOS, MPFROMP(&at), MPFROMLONG(kChildPosShow));
        return true;
    }
    SWP now{};
    // A frame that is still minimised or maximised from its last use goes back to its normal state
    // first, unless the stored state is one of these two. The move and size below then act on a
    // normal frame.
    if (!(at.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) && WinQueryWindowPos(frame, &now) &&
        (now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)))
        WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
    return WinSetWindowPos(frame, 0, at.x, at.y, at.cx, at.cy, at.fl) != 0;
}

// Writes one record for the frame, one per pane and the stacking order, all under the kind of the
// object now shown. A record that fails is logged and the rest are still written; the result is
// true only if everything was stored.
bool StoreLayout(LowData *d)
{
    const LayoutKind kind = KindOfObject(d);
    bool ok = StorePosition(d, kind, kSlotFrame, true, d->frame);
    if (!ok)
        Log(kMsgLogClose, 0);
    for (uint8_t i = 0; i < LOW_PANES; ++i) {
        // Only a pane that finished opening counts as shown. The others get a hidden record, which
        // replaces any place stored for them earlier.
        const bool shown = d->panes[i].status & LOW_PANE_OPEN;
        if (!StorePosition(d, kind, i, shown, shown ? PaneFrame(d, i) : 0)) {
            Log(kMsgLogClose, 0);
            ok = false;
        }
    }
    // The order of the visible pane frames, front to back.
    std::vector<int> order;
    // The enumeration must be closed again, and it is on every path: the break below leaves only
    // the inner loop.
    HENUM e = WinBeginEnumWindows(d->client);
    while (HWND w = WinGetNextWindow(e)) {
        if (!WinIsWindowVisible(w))
            continue;
        for (int i = 0; i < static_cast<int>(LOW_PANES); ++i)
            if (PaneFrame(d, static_cast<size_t>(i)) == w) {
                order.push_back(i);
                break;
            }
    }
    WinEndEnumWindows(e);
    const std::string text = PaneOrderText(order);
    const USHORT key = OrderKey(kind);
    RCSTRUCT rc{};
    // The text goes out without its terminator, and with length 0 when no pane is visible.
    // RestackPanes supplies the terminator through a zeroed buffer one byte larger than the
    // longest text.
    if (AuCnfPutVal(d->session, kLayoutGroup, kLayoutOrderItem, &key, nullptr, text.data(),
                    static_cast<LONG>(text.size()), &rc) != 0)
        ok = false;
    return ok;
}

namespace {

// Hides a pane without forgetting that the user may not see it: not-seen stays, any other state
// becomes hidden. The view window hides its own frame on request; for the others the frame is
// hidden directly.
void HidePane(LowData *d, size_t i)
{
    Pane &p = d->panes[i];
    if (p.display != LOW_DISPLAY_NOTSEEN)
        p.display = LOW_DISPLAY_HIDDEN;
    if (!p.hwnd)
        return;
    if (i == LOW_PANE_VIEW)
        WinSendMsg(p.hwnd, WM_DM_SHOWCHILD, MPFROMLONG(0), MPVOID);
    else
        HidePaneFrame(d, i);
}

// Creates the pane's window on first use, later objects reuse it, and posts the open. True means
// only that the request is on its way: the answer arrives in OpenResult, and until then the
// opening bit keeps CompleteOpenIfDone waiting.
bool OpenChildObject(LowData *d, size_t i, USHORT extra)
{
    Pane &p = d->panes[i];
    const Partners &ps = Bound();
    if (!p.hwnd) {
        SWP swp{};
        HWND frame = 0;
        switch (i) {
        case LOW_PANE_VIEW:
            if (ps.view)
                p.hwnd = ps.view(d->session, d->client, swp, d->userId.c_str(), &frame, nullptr);
            // Kept because PaneFrame has no other way to learn the view window's frame.
            if (frame)
                d->viewFrame = frame;
            break;
        case LOW_PANE_NOTE:
            if (ps.note)
                p.hwnd = ps.note(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        case LOW_PANE_INDEX:
            if (ps.index)
                p.hwnd = ps.index(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        default:
            if (ps.selmgr)
                p.hwnd = ps.selmgr(d->session, d->client, swp, d->userId.c_str(), nullptr);
            break;
        }
        if (!p.hwnd) {
            // A pane whose module is not there is one the user may not see.
            p.display = LOW_DISPLAY_NOTSEEN;
            p.status = 0;
            RingUpdate(d, MDV_STATUS_LOADERR);
            Log(kMsgLogPane, 0);
            return false;
        }
    }
    p.display = LOW_DISPLAY_SHOWN;
    // Set before the message is posted, so that the pane counts as pending from the start. A
    // caller that gets false clears the bit, as no answer would ever do it.
    p.status |= LOW_PANE_OPENING;
    const USHORT level = Level(d, i);
    // Update mode needs an open for update and a sufficient level: a note pane at level 3 keeps
    // it, at level 2 it opens for display. The contents pane is held back only at level 1, and
    // only for a real folder.
    USHORT flags = d->options ? DM_OPEN_UPDATE : DM_OPEN_DISPLAY;
    if (i == LOW_PANE_SELMGR) {
        if (level <= 1 && d->objectType == LOW_OBJ_FOLDER && !ResultFolder(d))
            flags = DM_OPEN_DISPLAY;
    } else if (level <= 2) {
        flags = DM_OPEN_DISPLAY;
    }
    // StartSave asks only panes whose access is above 2, and CloseReOpenObject compares this value
    // with the level under the new class.
    p.access = level;
    flags |= extra;
    if (d->checkWord <= 2)
        flags |= DM_OPEN_NOPRIVCHK;
    // The address travels in a posted message and is read after this function has returned. It
    // therefore points into the window's data, and d->open must keep its content until the pane
    // has opened.
    WinPostMsg(p.hwnd, WM_DM_OPENOBJECT, MPFROMP(&d->open), MPFROMLONG(flags));
    return true;
}

// The pane frames stacked as the user stored them, topmost first; the first
// is activated unless the open was a quiet one.
void RestackPanes(LowData *d)
{
    char text[kPaneOrderMax + 1] = {};
    const USHORT key = OrderKey(KindOfObject(d));
    RCSTRUCT rc{};
    // With no stored order the panes stay stacked as they are.
    if (AuCnfGetVal(d->session, kLayoutGroup, kLayoutOrderItem, &key, nullptr, text, kPaneOrderMax, &rc) != 0)
        return;
    HWND previous = 0;
    for (int i : ParsePaneOrder(text, std::strlen(text))) {
        HWND frame = PaneFrame(d, static_cast<size_t>(i));
        if (!frame || !WinIsWindowVisible(frame))
            continue;
        // "2,0,1" puts pane 2 on top, pane 0 behind it and pane 1 behind pane 0. Hidden panes are
        // passed over, and the next visible one goes behind the last that was placed.
        if (!previous) {
            WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
            // The message is posted, so the activation comes after all frames have been stacked.
            if (!(d->options & LOW_OPT_BACKGROUND))
                WinPostMsg(d->client, WM_DM_ACTIVATE_CHILD, MPFROMLONG(i), MPVOID);
        } else {
            WinSetWindowPos(frame, previous, 0, 0, 0, 0, SWP_ZORDER);
        }
        previous = frame;
    }
}

// Each shown pane takes a tile of the window as its place when the user
// stored no layout: the view window or else the contents pane the first.
void TilePanes(LowData *d)
{
    std::array<USHORT, LOW_PANES> display{};
    for (size_t i = 0; i < LOW_PANES; ++i)
        display[i] = d->panes[i].display;
    const std::vector<size_t> order = TileOrder(display);
    const auto shown = static_cast<USHORT>(std::count(display.begin(), display.end(), LOW_DISPLAY_SHOWN));
    const Partners &ps = Bound();
    std::array<SWP, LOW_PANES> tiles{};
    RECTL r{};
    // Without a shown pane, a tiling routine or a client rectangle the recorded places stay as
    // they were.
    if (!shown || !ps.mdiTiles || !WinQueryWindowRect(d->client, &r) || !ps.mdiTiles(&r, shown, tiles.data()))
        return;
    // Nothing moves yet: the tile is only recorded, and PlacePane applies it when the pane reports
    // that it has opened.
    for (size_t k = 0; k < order.size(); ++k)
        d->panes[order[k]].place = tiles[k];
}

// A pane's frame placed when the pane first shows the object: at its tile
// when the user stored no layout; else the main pane (a document's view
// window, a folder's contents pane) where the other one stood while the
// window kept it placed; else where the user stored the pane. It then keeps
// the place it stands at.
void PlacePane(LowData *d, size_t i)
{
    Pane &p = d->panes[i];
    // Marked before the frame is looked up, so OpenResult does not place the pane again until a
    // close or a reopen clears the mark.
    p.positioned = true;
    HWND frame = PaneFrame(d, i);
    if (!frame)
        return;
    if (d->noSavedPosition) {
        SWP at = p.place;
        at.fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
        SWP now{};
        // A minimised or maximised frame has to be restored before it can take a tile. The view
        // window does this itself on a message; the other frames are restored directly.
        const bool sized = WinQueryWindowPos(frame, &now) && (now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE));
        if (i == LOW_PANE_VIEW) {
            if (sized)
                WinSendMsg(p.hwnd, WM_DM_SETCHILDPOS, MPVOID, MPFROMLONG(kChildPosRestore));
            // An empty tile means no place was worked out, and the frame stays where it is.
            if (at.cx || at.cy)
                WinSendMsg(p.hwnd, WM_DM_SETCHILDPOS, MPFROMP(&at), MPFROMLONG(kChildPosShow));
        } else {
            if (sized)
                WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
            if (at.cx || at.cy)
                WinSetWindowPos(frame, 0, at.x, at.y, at.cx, at.cy, at.fl);
        }
        // A search-result folder is shown once as the tiles have it; what
        // the window shows after it stands where it stood.
        if (ResultFolder(d))
            d->noSavedPosition = false;
        return;
    }
    const Pane &other = d->panes[i == LOW_PANE_VIEW ? LOW_PANE_SELMGR : LOW_PANE_VIEW];
    const bool mainPane = i == LOW_PANE_VIEW || i == LOW_PANE_SELMGR;
    // When a document follows a folder, or the reverse, the new main pane takes over the old one's
    // rectangle, so the object seems to change in place. A zero width says that the other pane has
    // no recorded place.
    if (mainPane && other.hwnd && other.positioned && other.place.cx) {
        SWP at = other.place;
        // The recorded flags come from a position query and may hold other bits; only the
        // minimised, maximised and restored state is carried over.
        at.fl &= SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE;
        if (i == LOW_PANE_VIEW)
            WinSendMsg(p.hwnd, WM_DM_SETCHILDPOS, MPFROMP(&at), MPFROMLONG(kChildPosShow));
        else
            WinSetWindowPos(frame, 0, at.x, at.y, at.cx, at.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | at.fl);
    } else if (!RestorePosition(d, KindOfObject(d), static_cast<uint8_t>(i), frame)) {
        Log(kMsgLogPane, 0);
    }
    // Records where the frame really ended up, for the main pane that may follow it.
    WinQueryWindowPos(frame, &p.place);
}

// What a close keeps of the main pane's place: each of the two records where
// its frame stands, and the pane the closing object showed in front gives
// its place to the other.
void KeepMainPanePlace(LowData *d)
{
    // FinishClose calls this first, while the frames still stand and the object type is still
    // known. After closing a document at (50, 40), the contents pane of the next folder opens at
    // (50, 40) too.
    Pane &view = d->panes[LOW_PANE_VIEW], &contents = d->panes[LOW_PANE_SELMGR];
    if (HWND f = contents.hwnd ? PaneFrame(d, LOW_PANE_SELMGR) : 0)
        WinQueryWindowPos(f, &contents.place);
    if (HWND f = view.hwnd ? PaneFrame(d, LOW_PANE_VIEW) : 0)
        WinQueryWindowPos(f, &view.place);
    if (d->objectType == LOW_OBJ_DOCUMENT && view.hwnd)
        contents.place = view.place;
    else if (d->objectType != LOW_OBJ_DOCUMENT && contents.hwnd)
        view.place = contents.place;
}

// Meeting point of an open: called after the panes were asked and again after each answer, it
// returns at once until no pane is opening any more. The last call finishes the open, and clearing
// kOpening keeps later calls from doing so twice.
void CompleteOpenIfDone(LowData *d)
{
    for (const Pane &p : d->panes)
        if (p.status & LOW_PANE_OPENING)
            return;
    if (!(d->state & kOpening))
        return;
    WinPostMsg(d->client, WM_DM_ENABLETITLEBAR, MPVOID, MPVOID);
    d->state = static_cast<USHORT>((d->state & ~kOpening) | kOpen);
    // The view window's instance goes with the view window: the frame keeps one of its own.
    if (!d->helpFrame || (d->helpFrame == d->helpView && !d->ownHelp)) {
        if (CreateHelpInstance(d->frame, 0)) {
            d->helpFrame = WinQueryHelpInstance(d->frame);
            d->ownHelp = true;
        } else {
            Log(kMsgLogHelp, 0);
        }
    }
    d->busy = 0;
    // A single pane opened on request ends here: caption, stacking and the report to the opener
    // belong to a whole object's open.
    if (d->onDemandPane >= 0) {
        // One pane the user asked for: it comes to the front; the others stay as they are.
        const int pane = d->onDemandPane;
        d->onDemandPane = -1;
        // The pane may have answered with a failure, in which case there is nothing to bring
        // forward.
        if (d->panes[static_cast<size_t>(pane)].status & LOW_PANE_OPEN)
            WinPostMsg(d->client, WM_DM_ACTIVATE_CHILD, MPFROMLONG(pane), MPVOID);
        return;
    }
    SetCaption(d);
    // This open was the second half of a save that changed the class. The output or the saved
    // message that SaveResult put off is made up for now.
    if (d->state & kClassChanged) {
        d->state &= static_cast<USHORT>(~kClassChanged);
        if (d->state & kOutput)
            OutputObject(d, d->outputKind);
        else
            Box(d->frame, kMsgSaved, kBoxStyle, static_cast<USHORT>(kMsgSaved), d->name.c_str());
    }
    RestackPanes(d);
    if (d->openReq.hwnd && d->objectType != LOW_OBJ_WORKQ) {
        RingUpdate(d, MDV_STATUS_OK);
        RingDecrement();
    }
    Report(d, d->openReq, 0, 0, d->uid);
    // Set when a pane gave no answer at all. The opener has had its report by now, and the close
    // is posted so that this call can finish first.
    if (d->openFailed) {
        Box(d->frame, kMsgLostPane, kBoxStyle, kHelpLostPane);
        WinPostMsg(d->client, WM_CLOSE, MPVOID, MPVOID);
    }
}

// Settles each pane's display state, fills the block the panes read from, then opens the shown
// panes and hides the rest. The states narrow step by step: stored or kept state first, then
// missing rights, then panes that would have nothing to show.
void OpenChildren(LowData *d)
{
    // Applies to this open only: it is cleared at once, and the next object keeps the panes as
    // they are unless a close or reopen sets it again.
    const bool fresh = d->recompute;
    d->recompute = false;
    const LayoutKind kind = KindOfObject(d);
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        p.status = 0;
        const USHORT asked = d->requestedStates[i];
        if (fresh) {
            std::optional<LayoutPosition> stored;
            LayoutPosition read;
            // The configuration is read only when its answer can matter: no state was asked for
            // and the user has a stored layout. A failed read leaves stored empty, which counts as
            // no record.
            if (!asked && !d->noSavedPosition && ReadPosition(d, kind, static_cast<uint8_t>(i), &read))
                stored = read;
            p.display = FreshDisplayState(i, asked, ResultFolder(d), d->noSavedPosition, stored);
        } else {
            p.display = KeptDisplayState(i, asked, p.display);
        }
        if (i == LOW_PANE_SELMGR && d->objectType == LOW_OBJ_DOCUMENT)
            p.display = LOW_DISPLAY_HIDDEN;
    }
    // Level 1 means no right to the pane, and this overrides even a state the opener asked for. A
    // search-result folder is exempt, as its contents pane is all it has to show.
    if (d->levels[2] <= 1 && d->objectType == LOW_OBJ_FOLDER && !ResultFolder(d))
        d->panes[LOW_PANE_SELMGR].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[3] <= 1 && d->objectType == LOW_OBJ_DOCUMENT)
        d->panes[LOW_PANE_VIEW].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[4] <= 1 && d->objectType != LOW_OBJ_WORKQ)
        d->panes[LOW_PANE_NOTE].display = LOW_DISPLAY_NOTSEEN;
    if (d->levels[5] <= 1 && d->objectType != LOW_OBJ_WORKQ)
        d->panes[LOW_PANE_INDEX].display = LOW_DISPLAY_NOTSEEN;
    if (d->objectType != LOW_OBJ_DOCUMENT && d->objectType != LOW_OBJ_FOLDER)
        d->panes[LOW_PANE_VIEW].display =
            d->panes[LOW_PANE_VIEW].display == LOW_DISPLAY_NOTSEEN ? LOW_DISPLAY_NOTSEEN : LOW_DISPLAY_HIDDEN;
    // The block only borrows these: the table and the handle belong to d. Whoever replaces or
    // frees the table must update the block as well, as SaveResult and FreeObject do.
    d->open.hAttr = d->hAttr;
    d->open.pAffToc = d->affToc;
    d->open.ulAffCount = d->affCount;
    OBJ *note = nullptr;
    // The first entry of type 64 is taken as the note part and later ones are ignored; without one
    // the pointer stays null.
    for (ULONG k = 0; d->affToc && k < d->affCount; ++k)
        if (d->affToc[k].ulObjType == 64) {
            note = &d->affToc[k].Obj;
            break;
        }
    d->open.pNotePart = note;
    auto hideUnlessNotSeen = [&](size_t i) {
        if (d->panes[i].display != LOW_DISPLAY_NOTSEEN)
            d->panes[i].display = LOW_DISPLAY_HIDDEN;
    };
    if (d->objectType == LOW_OBJ_WORKQ)
        hideUnlessNotSeen(LOW_PANE_NOTE);
    // Nothing of a document opened for display to show: no view window.
    if (d->options == 0 && d->affCount == 0)
        hideUnlessNotSeen(LOW_PANE_VIEW);
    // Without a note the form is useful only to someone who may write one. Display mode, the
    // no-note flag and note level 2 each rule that out.
    if ((d->options == 0 || (d->requestFlags & LOW_RQF_NONOTE) || d->levels[4] == 2) && !note)
        hideUnlessNotSeen(LOW_PANE_NOTE);
    d->open.usObjType = d->objectType;
    d->open.usViewAtOpen = d->viewAtOpen;
    d->open.usIndexClass = d->indexClass;
    // The view window is set aside in the loop and asked last, after the requests to the other
    // panes have been posted.
    bool viewLast = false;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        if (d->panes[i].display != LOW_DISPLAY_SHOWN) {
            HidePane(d, i);
            continue;
        }
        if (i == LOW_PANE_VIEW) {
            viewLast = true;
            continue;
        }
        // A pane that could not be created will send no answer, and an opening bit left on it
        // would keep the open from ever completing.
        if (!OpenChildObject(d, i, 0))
            d->panes[i].status &= static_cast<USHORT>(~LOW_PANE_OPENING);
    }
    if (viewLast && !OpenChildObject(d, LOW_PANE_VIEW, 0))
        d->panes[LOW_PANE_VIEW].status &= static_cast<USHORT>(~LOW_PANE_OPENING);
    // The tiles go to the panes that have a window: one whose module is not
    // there takes none. They are placed when their answers come in.
    if (d->noSavedPosition)
        TilePanes(d);
    // Matters when no pane had to be opened, since no answer will then finish the open. Otherwise
    // it returns at once.
    CompleteOpenIfDone(d);
}

// Turns the privilege string into levels 1 to 4, testing the strongest privilege first: 159 gives
// note level 4, while a string with only 158 and 157 gives 3. d->privString must already belong to
// the current view. Elsewhere level 1 hides a pane, 2 allows display and more than 2 allows
// saving.
void CheckIndexPrivilege(LowData *d)
{
    const char *s = d->privString.c_str();
    auto has = [&](USHORT p) { return LowCheckAccessControl(s, p) != 0; };
    d->levels[2] = has(161) ? 3 : 1;
    d->levels[3] = has(167) ? 4 : (has(166) || has(165)) ? 3 : has(164) ? 2 : 1;
    d->levels[4] = has(159) ? 4 : has(158) ? 3 : has(157) ? 2 : 1;
    d->levels[5] = has(156) ? 4 : has(155) ? 3 : has(154) ? 2 : 1;
    d->levels[0] = d->levels[1] = 4;
    d->checkWord = 4;
}

// The next item of a work basket becomes the object; an empty basket (or a
// failure) gives the window up, and an owner that asked for the next item in
// an existing window hears LW_CLOSE.
bool NextWorkBasketItem(LowData *d)
{
    RCSTRUCT rc{};
    const LONG r = Qx3GetNextWorkBasketItem(d->session, d->workBasket, kOpenNextItem,
                                            d->options ? FM_ACCESS_UPDATE : FM_ACCESS_READ, nullptr, &rc);
    const char *id = reinterpret_cast<const char *>(rc.ulParam2);
    if (r == 0 && id && *id) {
        // The library hands over the item with its attributes already open. The loop in
        // ReqOpenObject sees the handle and does not open them a second time.
        d->hAttr = rc.ulParam1;
        // At most UID_LENGTH bytes are copied, including the terminator when the id is short
        // enough, and the library's string is freed only after that.
        std::memcpy(d->uid, id, std::min<size_t>(std::strlen(id) + 1, UID_LENGTH));
        std::memcpy(d->open.uid, d->uid, UID_LENGTH);
        std::memcpy(d->requested, d->uid, UID_LENGTH);
        RCSTRUCT f{};
        ZarUdiFree(d->session, const_cast<char *>(id), &f);
        RCSTRUCT snap{};
        // A failed snapshot does not end the open: the type stays as requested, and if that was
        // unknown ReqOpenObject asks the library for it.
        if (ZarUdiGetItemSnapshot(d->session, d->uid, kSnapshotOption, nullptr, &snap) == 0 && snap.ulParam1) {
            const auto *ss = reinterpret_cast<const SNAPSHOTSTRUCT *>(snap.ulParam1);
            d->objectType = ss->usItemType;
            if (ss->pICView && ss->usNumViews)
                d->indexClass = ss->pICView[0].usIndexClass;
            RCSTRUCT g{};
            ZarUdiFree(d->session, reinterpret_cast<void *>(snap.ulParam1), &g);
        }
        return true;
    }
    if (id) {
        RCSTRUCT f{};
        ZarUdiFree(d->session, const_cast<char *>(id), &f);
    }
    // Success without an item id is treated like an empty basket: the user sees a message and the
    // opener gets kRcNoNextItem. Other results are logged and reported with the library's code.
    if (r == FM_RC_WB_EMPTY || r == 0) {
        Box(d->frame, kMsgBasketEmpty, kBoxStyle, kHelpBasketEmpty);
        CancelOpen(d, false, kRcNoNextItem, true, 0);
    } else {
        Log(kMsgLogNext, static_cast<ULONG>(r));
        CancelOpen(d, true, LOW_RC_BAD_TYPE, true, static_cast<ULONG>(r));
    }
    if (d->owner && d->closeRequested) {
        Requester own;
        own.hwnd = d->owner;
        own.msg = LW_CLOSE;
        Report(d, own, 0, 0, d->workBasket);
    }
    // The handles are zeroed so that nothing sent during the shutdown can reach a pane that was
    // told to go.
    for (Pane &p : d->panes) {
        if (p.hwnd)
            if (MSG_RETURN *m = Send(p.hwnd, WM_DM_CLOSEOBJECT, MPFROMLONG(1), MPFROMLONG(1)))
                DA_FREE(m);
        p.hwnd = 0;
    }
    d->mayQuit = true;
    WinPostMsg(d->client, WM_CLOSE, MPVOID, MPVOID);
    return false;
}

// A window opened while the ring takes opened objects carries the ring's
// buttons; search results and work queues never do, and without an
// operation running an earlier object's buttons go.
void SetRingButtons(LowData *d)
{
    if (RingOperation()) {
        if (d->objectType == LOW_OBJ_WORKQ || ResultFolder(d)) {
            WinSendMsg(d->frame, WM_DM_REMOVERINGBUTTONS, MPVOID, MPVOID);
            if (ResultFolder(d))
                WinSetWindowPos(d->frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
        } else if (AddRingButtons(d, false)) {
            WinSendMsg(d->frame, WM_DM_ADDRINGBUTTONS, MPVOID, MPVOID);
        }
    } else {
        WinSendMsg(d->frame, WM_DM_REMOVERINGBUTTONS, MPVOID, MPVOID);
    }
    if (HWND bar = WinWindowFromID(d->frame, FID_MENU))
        WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(kCmdRingManager, TRUE),
                   MPFROM2SHORT(MIA_CHECKED, RingManagerShowing() ? MIA_CHECKED : 0));
}

// Makes the requested fields the current object and reads all that the panes need, in order: item,
// type, attributes, view, rights, table of parts. On false CancelOpen has already been called for
// the failure, so the caller need not report it. True means that the panes were asked, not that
// they have opened.
bool ReqOpenObject(LowData *d)
{
    d->busy = 1;
    d->openFailed = false;
    d->ringQuestion = false;
    // The request becomes current only here. While an earlier object is still closing, d->uid
    // names that one and d->requested the one that waits.
    std::memcpy(d->uid, d->requested, UID_LENGTH);
    d->options = d->requestedOptions;
    d->open = DMOPENBLOCK{};
    std::memcpy(d->open.uid, d->uid, UID_LENGTH);
    d->open.usExtraWord = d->extraWord;
    d->open.fNextItem = d->requestedNext;
    std::memcpy(d->workBasket, d->requestedWorkBasket, UID_LENGTH);
    d->objectType = d->requestedType;
    d->indexClass = d->requestedClass;
    // The basket's next item brings its own class.
    if (d->requestedNext && !NextWorkBasketItem(d))
        return false;
    RCSTRUCT rc{};
    if (d->objectType == LOW_OBJ_UNKNOWN) {
        const LONG r = ZarUdiGetItemType(d->session, d->uid, nullptr, &rc);
        // An item that no longer exists is reported with its own code and without the general
        // failure box.
        if (r == kRcItemGone || r == kRcItemGone2) {
            CancelOpen(d, false, LOW_RC_GONE, true, 0);
            return false;
        }
        if (r != 0) {
            Log(kMsgLogLib, static_cast<ULONG>(r));
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, static_cast<ULONG>(r));
            return false;
        }
        const auto t = static_cast<USHORT>(rc.ulParam1);
        if (t == kTypeOutsideA || t == kTypeOutsideB || t == kTypeOutsideC ||
            (t != LOW_OBJ_DOCUMENT && t != LOW_OBJ_FOLDER && t != LOW_OBJ_WORKQ)) {
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, 0);
            return false;
        }
        d->objectType = t;
    }
    if (d->objectType == LOW_OBJ_WORKQ) {
        // Only a mark that an object is held: a work queue has no attributes to open. FreeObject
        // closes handles above 1 only, and SetCaption takes any nonzero value as held.
        d->hAttr = 1;
    } else {
        // Runs until a handle is obtained or the open is given up. Retry repeats the same call,
        // and opening for display repeats it without update access. A handle brought by
        // NextWorkBasketItem skips the loop.
        for (; !d->hAttr;) {
            RCSTRUCT a{};
            const LONG r = ZarUdiOpenItemAttr(d->session, d->uid, d->indexClass, d->options ? 2 : 0, nullptr, &a);
            // This one error code still comes with a usable handle, so it counts as success when
            // the handle is there.
            if (r == 0 || (r == kRcAttrHandle && a.ulParam1)) {
                d->hAttr = a.ulParam1;
                // The item may be in another class than the request named; the library's answer
                // wins, as the view and the rights below are looked up by it.
                if (a.ulParam2)
                    d->indexClass = static_cast<USHORT>(a.ulParam2);
                break;
            }
            if (r == kRcInUse || r == kRcInUse2) {
                HMODULE res = 0;
                GetResourceDLLHandle(&res);
                // The dialog names the holders from the library's block: it is freed only after.
                const ULONG answer = WinDlgBox(HWND_DESKTOP, d->frame, OpenFailDlgProc, res, kDlgInUse, &a);
                if (a.ulParam1) {
                    RCSTRUCT f{};
                    ZarUdiFree(d->session, reinterpret_cast<void *>(a.ulParam1), &f);
                }
                if (answer == kInUseRetry)
                    continue;
                if (answer == kInUseDisplay) {
                    d->options = 0; // open for display
                    continue;
                }
                // The ring skips an item the user gave up.
                RingDecrement();
                RingPhantom();
                d->outOfRing = true;
                CancelOpen(d, false, LOW_RC_CANCELLED, true, 0);
                d->busy = 0;
                return false;
            }
            if (r == kRcItemGone) {
                Box(d->frame, kMsgGone, kBoxStyle, kHelpGone);
                CancelOpen(d, false, LOW_RC_GONE, true, 0);
                d->busy = 0;
                RingDecrement();
                RingPhantom();
                return false;
            }
            Log(kMsgLogPane, static_cast<ULONG>(r));
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, static_cast<ULONG>(r));
            return false;
        }
        RCSTRUCT v{};
        if (ZarUdiGetIndexClassView(d->session, d->indexClass, nullptr, &v) == 0) {
            // Both start out equal. StartSave later reads the form's class into currentView, and a
            // difference from viewAtOpen shows that the user changed it.
            d->viewAtOpen = d->currentView = static_cast<USHORT>(v.ulParam1);
        } else {
            CancelOpen(d, true, 110, true, 0);
            return false;
        }
        RCSTRUCT pr{};
        if (Qx3QueryClassPriv(d->session, 2, d->currentView, nullptr, &pr) != 0) {
            CancelOpen(d, true, LOW_RC_BAD_TYPE, true, 0);
            return false;
        }
        if (pr.ulParam1) {
            d->privString = Cut(reinterpret_cast<const char *>(pr.ulParam1), LOW_PRIVSTRING_SIZE - 1);
            RCSTRUCT f{};
            ZarUdiFree(d->session, reinterpret_cast<void *>(pr.ulParam1), &f);
        }
        // The pointer is good only until privString changes, so whoever assigns a new string must
        // set it again.
        d->open.pszPrivString = d->privString.c_str();
        // The place is stored per kind, and a result folder is told apart by its view, so this
        // cannot run before currentView is known. A missing or zero-width frame record also
        // decides that the panes are tiled.
        if (!d->framePositioned) {
            LayoutPosition stored;
            ReadPosition(d, KindOfObject(d), kSlotFrame, &stored);
            d->noSavedPosition = stored.cx == 0;
            if (!RestorePosition(d, KindOfObject(d), kSlotFrame, d->frame))
                Log(kMsgLogPane, 0);
            d->framePositioned = true;
        }
        // Has to come before OpenChildren, which reads the levels to decide which panes may
        // appear.
        CheckIndexPrivilege(d);
        RCSTRUCT toc{};
        if (ZarUdiGetItemAffiliatedTOC(d->session, d->uid, kTocOption, nullptr, &toc) != 0) {
            CancelOpen(d, true, 110, true, 0);
            return false;
        }
        d->affToc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(toc.ulParam1);
        d->affCount = static_cast<ULONG>(toc.ulParam2);
    }
    SetRingButtons(d);
    std::array<USHORT, LOW_PANES> shown{};
    for (size_t i = 0; i < LOW_PANES; ++i)
        shown[i] = d->panes[i].display;
    // Replaces undecided states with those of the previous object's panes, so it needs the
    // displays as they were before OpenChildren overwrites them.
    InheritDisplayStates(d->objectType, d->previousType, d->recompute, shown, d->requestedStates);
    SetLibObjWinIcon(d);
    SetMenus(d);
    d->name = NamingValue(d->session, reinterpret_cast<ITEM *>(d->hAttr), d->currentView, kNameMax);
    // Without a naming attribute or a value in it the item id serves as the name.
    if (d->name.empty())
        d->name = Cut(d->uid, UID_LENGTH);
    OpenChildren(d);
    return true;
}

// The object's attributes could not be closed, or its search-result folder
// not deleted: logged, and the user told with the library's error.
void TellCloseFailed(LowData *d, LONG rc, ULONG errLog)
{
    Log(kMsgLogLib, static_cast<ULONG>(rc));
    std::string insert = ClientString(kTextClosingAttributes, " ", kCloseInsertMax);
    // The text is used as an insert of another message, so its own placeholder is filled in here;
    // a text without "%1" is used as it is.
    if (const size_t at = insert.find("%1"); at != std::string::npos)
        insert.replace(at, 2, std::to_string(rc));
    const std::string error = std::to_string(errLog);
    MsgDisplayMessage(d->frame, kTitleClose, d->name.c_str(), kMsgCloseFailed, MB_OK | MB_ERROR | MB_HELP,
                      kHelpCloseFailed, error.c_str(), insert.c_str(), nullptr, nullptr);
}

// Gives back what the object holds: the table of parts, the attribute handle, the open block and
// the privilege string. It can be called with nothing held, and then returns 0. A failed attribute
// close is returned with its details in *closed, but the handle is forgotten either way.
LONG FreeObject(LowData *d, RCSTRUCT *closed = nullptr)
{
    if (d->affToc) {
        RCSTRUCT f{};
        ZarUdiFree(d->session, d->affToc, &f);
    }
    d->affToc = nullptr;
    d->affCount = 0;
    LONG r = 0;
    if (d->hAttr > 1) {
        RCSTRUCT rc{};
        r = ZarUdiCloseAttr(d->session, reinterpret_cast<ITEM *>(d->hAttr), 1, nullptr, &rc);
        if (closed)
            *closed = rc;
    }
    d->hAttr = 0;
    // The block pointed at the table and the privilege string just released, so it is emptied
    // along with them.
    d->open = DMOPENBLOCK{};
    d->privString.clear();
    return r;
}

constexpr USHORT kCloseOpenedItem = 3008;

// A recorded window still shows the recorded document (a minimised one
// counts as showing it); *inRing tells whether the ring holds it, in which
// case a hidden window counts too.
bool ShowsRecorded(HWND candidate, const std::string &uid, bool *inRing)
{
    *inRing = false;
    char cls[33] = {};
    if (!WinIsWindow(0, candidate) || WinQueryClassName(candidate, sizeof cls, cls) <= 0 ||
        std::strcmp(cls, "PLIX_LOW") != 0)
        return false;
    HWND frame = WinQueryWindow(candidate, QW_PARENT);
    SWP swp{};
    const bool minimised = WinQueryWindowPos(frame, &swp) && (swp.fl & SWP_MINIMIZE);
    if (!WinIsWindowVisible(frame) && minimised)
        return true;
    DMUIDINFO info{};
    WinSendMsg(candidate, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
    if (std::memcmp(info.uid, uid.data(), UID_LENGTH - 1) != 0)
        return false;
    *inRing = RingMember(info.uid, candidate);
    return WinIsWindowVisible(frame) || *inRing;
}

// A closed folder takes the documents opened from it along when the
// user's settings say so; the record of them goes either way.
void CloseOpenedDocuments(LowData *d)
{
    // The caller has already moved the closed object's type to previousType. A setting that cannot
    // be read counts as no, and the documents stay open.
    if (d->previousType == LOW_OBJ_FOLDER) {
        ULONG closeThem = 0;
        RCSTRUCT rc{};
        if (AuCnfGetVal(d->session, kLayoutGroup, kCloseOpenedItem, nullptr, nullptr, &closeThem, sizeof closeThem,
                        &rc) == 0 &&
            closeThem)
            for (const auto &[uid, low] : d->opened) {
                bool inRing = false;
                if (!ShowsRecorded(low, uid, &inRing))
                    continue;
                if (inRing)
                    RingRemove(uid.c_str()); // the ring closes its own
                else
                    WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
            }
    }
    d->opened.clear();
    d->openedCapacity = 0;
}

// The close, after every pane said yes (or the user let it go).
} // namespace

// Carries out a close that may no longer be refused, in one of two forms: a single pane lets go,
// or all do. After a whole close the window goes on with the first that applies: the waiting open,
// the same request again, staying empty, or the pool, and it quits if the pool does not take it. A
// pane that fails stops the close, and the object stays.
void FinishClose(LowData *d)
{
    d->ringQuestion = false;
    KeepMainPanePlace(d);
    if (d->closeTarget < LOW_PANES) {
        // One pane lets the object go; the window keeps it in the others.
        const size_t i = d->closeTarget;
        Pane &p = d->panes[i];
        bool failed = false;
        if (p.hwnd && (p.status & LOW_PANE_OPEN)) {
            MSG_RETURN *r = Send(p.hwnd, WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(0));
            // No answer counts as a failure, except after an open in which a pane was already
            // lost; there nothing more can be expected of it.
            failed = r ? r->lRc != 0 : !d->openFailed;
            if (r)
                DA_FREE(r);
            if (!failed)
                p.status = 0;
        }
        d->state &= static_cast<USHORT>(~(kClosing | kToPool | kReopen));
        d->closeTarget = kTargetWhole;
        d->busy = 0;
        Report(d, d->closeReq, failed ? kRcCloseFailed : 0, 0, d->uid);
        if (!failed) {
            HidePane(d, i);
            // Lets the view window be placed anew when it is opened again.
            if (i == LOW_PANE_VIEW)
                p.positioned = false;
            WinSetFocus(HWND_DESKTOP, d->client);
            if (i == LOW_PANE_INDEX)
                SetCaption(d);
        }
        return;
    }
    bool failed = false;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        if (!p.hwnd || !(p.status & LOW_PANE_OPEN))
            continue;
        MSG_RETURN *r = Send(p.hwnd, WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(1));
        if (!r) {
            // After a failed open a silent pane is simply written off, as the close could
            // otherwise never succeed.
            if (!d->openFailed) {
                failed = true;
                break; // the panes after it are not asked
            }
            p.status = 0;
            continue;
        }
        // A pane that failed keeps the object: a later close asks it again.
        if (r->lRc == 0)
            p.status = 0;
        else
            failed = true;
        DA_FREE(r);
    }
    // The companions let the object go only with a close that succeeded.
    for (HWND c : {d->process, d->folders})
        if (!failed)
            if (MSG_RETURN *r = Send(c, WM_DM_CLOSEOBJECT, MPVOID, MPVOID))
                DA_FREE(r);
    if (failed) {
        // A failed close leaves the closing state: the object stays, and the
        // window may be closed, saved or given another object later.
        d->state &= static_cast<USHORT>(~(kClosing | kToPool | kReopen));
        d->busy = 0;
        Report(d, d->closeReq, kRcCloseFailed, 0, d->uid);
        // The open that waited for this close cannot go ahead. It is cancelled without a reset,
        // because the old object is still on show.
        if (d->pendingOpen) {
            d->pendingOpen = false;
            CancelOpen(d, false, LOW_RC_NOT_SHOWN, false, 0);
        }
        return;
    }
    // Remembered now, since the bit is cleared below, long before the window is handed to the
    // pool.
    const bool toPool = d->state & kToPool;
    // A search-result folder lives only while a window shows it; the delete
    // procedure deletes its own object itself.
    const bool dropResults = ResultFolder(d) && !d->itemDeleted && d->hAttr > 1;
    UID results{};
    std::memcpy(results, d->uid, UID_LENGTH);
    d->itemDeleted = false;
    RCSTRUCT attrRc{};
    LONG closeFailure = FreeObject(d, &attrRc);
    ULONG errLog = closeFailure ? attrRc.hErrLog : 0;
    // Only a folder whose attributes closed can be deleted: the library keeps an item held open.
    if (dropResults && closeFailure == 0) {
        // The delete runs on after this function returns and fills the block later, so it is
        // allocated and not local. It is freed here only when the delete could not be started.
        auto *rc = static_cast<RCSTRUCT *>(DA_ALLOC(sizeof(RCSTRUCT)));
        ASYNCCTLSTRUCT a{
            ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, d->client, WM_DM_DELETE_COMPLETED, 0, 0};
        if (rc) {
            *rc = RCSTRUCT{};
            rc->ulStruct = RCSTRUCT_STRUCT;
            if (const LONG r = ZarUdiDeleteItem(d->session, results, &a, rc); r != 0) {
                closeFailure = r;
                errLog = rc->hErrLog;
                DA_FREE(rc);
            }
        }
    }
    if (closeFailure != 0)
        TellCloseFailed(d, closeFailure, errLog);
    // kReopen is left standing on purpose of the test further down, which starts the same request
    // again.
    d->state &= static_cast<USHORT>(~(kOpen | kClosing | kToPool));
    // The owner shows the object too: after a save it reads it again (the
    // owner of a close given up before it, when there was one).
    if (d->saved) {
        d->saved = false;
        if (HWND to = d->previousOwner ? d->previousOwner : d->owner)
            WinPostMsg(to, WM_DM_REFRESH, MPVOID, MPVOID);
    }
    d->previousOwner = 0;
    // Must come before SetEmptyTexts, which clears the id reported here.
    Report(d, d->closeReq, 0, 0, d->uid);
    // Kept for CloseOpenedDocuments just below and for the next open, where InheritDisplayStates
    // compares the two kinds.
    d->previousType = d->objectType;
    d->objectType = 0;
    CloseOpenedDocuments(d);
    if (d->previousType == LOW_OBJ_DOCUMENT && d->panes[LOW_PANE_VIEW].hwnd) {
        if (MSG_RETURN *r = Send(d->panes[LOW_PANE_VIEW].hwnd, WM_DM_CLOSEANDFREEOBJECT, MPVOID, MPVOID))
            DA_FREE(r);
    } else if (d->panes[LOW_PANE_SELMGR].hwnd) {
        if (MSG_RETURN *r = Send(d->panes[LOW_PANE_SELMGR].hwnd, WM_DM_CLOSEOBJECT, MPVOID, MPFROMLONG(1)))
            DA_FREE(r);
    }
    // A window going back to the pool is hidden: it keeps its icon until it shows something again.
    SetEmptyTexts(d, !toPool);
    // The request is already in the requested fields and kOpening was set by OpenObjectInit, so
    // the new object can be opened directly into the emptied window.
    if (d->pendingOpen) {
        d->pendingOpen = false;
        ReqOpenObject(d);
        return;
    }
    if (d->state & kReopen) {
        // The same request again: for a work basket, its next item.
        d->state = static_cast<USHORT>((d->state & ~kReopen) | kOpening);
        // The next item is treated like a first open: the frame is placed again, and the pane
        // states are read from the stored layout instead of being kept.
        d->framePositioned = false;
        d->recompute = true;
        for (Pane &p : d->panes)
            p.positioned = false;
        d->closeTarget = kTargetWhole;
        // A failed open normally ends in CancelOpen, which clears kOpening; the log entry is for a
        // failure that left the bit set.
        if (!ReqOpenObject(d) && (d->state & kOpening))
            Log(kMsgLogPane, 0);
        return;
    }
    d->requestedNext = 0;
    d->workBasketName.clear();
    if (toPool) {
        // A pooled window starts its next object afresh.
        d->recompute = true;
        for (Pane &p : d->panes) {
            p.display = p.requested = p.status = p.access = 0;
            p.positioned = false;
        }
    }
    d->busy = 0;
    if (!toPool) {
        d->panes[LOW_PANE_VIEW].positioned = false;
        return; // an empty window that stays, for its owner's next open
    }
    WinShowWindow(d->frame, FALSE);
    RemoveSwitchEntry(d);
    // The window that asked for the close without the three-way question
    // goes on with its own close now.
    if (d->closeWithoutQuestion) {
        d->closeWithoutQuestion = false;
        if (d->closeAfterwards)
            WinPostMsg(d->closeAfterwards, WM_CLOSE, MPVOID, MPVOID);
        d->closeAfterwards = 0;
    }
    // A window in which a pane was lost is not offered for reuse. The pool counts as absent when
    // its handle is 0 or -1, and it takes the window only if its answer is not zero.
    if (!d->openFailed) {
        HWND pool = LowMgrQueryWindow();
        if (pool && pool != static_cast<HWND>(-1) &&
            LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_RETURN, MPFROMHWND(d->client), MPVOID))) {
            for (Pane &p : d->panes)
                if (p.hwnd)
                    WinSendMsg(p.hwnd, WM_DM_RETURNEDTOCACHE, MPVOID, MPVOID);
            d->state &= static_cast<USHORT>(~kToPool);
            return;
        }
    }
    // Reached when there is no pool or it refused: the window ends instead of staying behind
    // hidden.
    d->mayQuit = true;
    WinPostMsg(d->client, WM_QUIT, MPVOID, MPVOID);
}

HWND PaneFrameOf(LowData *d, size_t pane)
{
    return pane < LOW_PANES ? PaneFrame(d, pane) : 0;
}

// Opens one more pane of the object on show. Refused unless an object is fully open and nothing
// else is under way. True means that the pane was asked; its answer completes the request.
bool OpenPaneOnDemand(LowData *d, size_t pane)
{
    if (pane >= LOW_PANES || !(d->state & kOpen) || Busy(d))
        return false;
    // Set before the pane is asked, because CompleteOpenIfDone uses it to tell this from the open
    // of a whole object.
    d->onDemandPane = static_cast<int>(pane);
    d->state |= kOpening;
    if (!OpenChildObject(d, pane, 0)) {
        d->panes[pane].status &= static_cast<USHORT>(~LOW_PANE_OPENING);
        d->onDemandPane = -1;
        // Without this the window would stay busy for good, as no answer will come from a pane
        // that was not created.
        d->state &= static_cast<USHORT>(~kOpening);
        return false;
    }
    CompleteOpenIfDone(d);
    return true;
}

// Leaves the item on show and opens the basket's next one, after saving or after a close that may
// ask the user. True also covers the cases where nothing was started because the window is not on
// a basket or is busy.
bool NextItem(LowData *d, bool save)
{
    if (!d->requestedNext)
        return true; // only a window on a work basket's next item steps on
    if (save) {
        if (!(d->state & kOpen) || Busy(d))
            return true;
        // The steps are chained by state: SaveResult sees kReopen when the last pane has saved and
        // closes the object, and FinishClose then opens the next item. The whole-window target
        // also keeps SaveResult from reopening the panes after a class change.
        d->state |= kReopen;
        d->closeTarget = kTargetWhole;
        d->closeReq = Requester{};
        d->closeRequested = true;
        d->busy = 1;
        d->saveFailed = false;
        if (StartSave(d))
            return true;
        // Nothing could be saved, so no answer will come to carry the step on, and the mark must
        // not linger for a later close.
        d->state &= static_cast<USHORT>(~kReopen);
        d->busy = 0;
        Log(kMsgLogPane, 0);
        return false;
    }
    if (Busy(d))
        return true;
    if (d->state & kOpen) {
        d->state |= kReopen;
        d->closeRequested = true;
        d->closeReq = Requester{};
        d->closeTarget = kTargetWhole;
        // The user may cancel here; CancelClose then clears kReopen and the present item stays.
        if (!ReqCloseObject(d, false)) {
            Log(kMsgLogClose, 0);
            return false;
        }
        return true;
    }
    // No object is open, for example after an open that failed, so there is nothing to close
    // first.
    d->state = static_cast<USHORT>((d->state | kOpening) & ~kReopen);
    return ReqOpenObject(d);
}

std::string ItemDisplayName(SIMSESSION *session, const char *uid, size_t max)
{
    std::string name;
    RCSTRUCT info{};
    if (ZarUdiGetItemInfo(session, uid, 0, nullptr, &info) == 0 && info.ulParam1) {
        const auto *ii = reinterpret_cast<const ITEMINFOSTRUCT *>(info.ulParam1);
        // Class and type are copied before the block they stand in is freed.
        const USHORT cls = ii->usIndexClass;
        const USHORT type = ii->usItemType;
        RCSTRUCT f{};
        ZarUdiFree(session, reinterpret_cast<void *>(info.ulParam1), &f);
        if (type == LOW_OBJ_DOCUMENT || type == LOW_OBJ_FOLDER) {
            RCSTRUCT a{};
            if (ZarUdiOpenItemAttr(session, uid, cls, 0, nullptr, &a) == 0 && a.ulParam1) {
                auto *item = reinterpret_cast<ITEM *>(a.ulParam1);
                name = NamingValue(session, item, cls, max);
                RCSTRUCT c{};
                ZarUdiCloseAttr(session, item, 1, nullptr, &c);
            }
        }
    }
    // Used for items of other kinds and whenever a library call or the naming attribute gives
    // nothing. At most UID_LENGTH - 1 characters of the id are taken.
    return name.empty() ? Cut(uid, std::min<size_t>(max, UID_LENGTH - 1)) : name;
}

// Starts printing, faxing, exporting or mailing and tells whether it got under way. A missing
// module gives false. Export and mail run on in the background and report with a message to the
// client window; their running flags feed on that.
bool OutputItems(LowData *d, USHORT kind, ULONG count, const char *ids)
{
    const Partners &ps = Bound();
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, d->client, 0, 0, 0};
    switch (kind) {
    case kOutPrint: return ps.printReal && ps.printItems(d->session, count, ids, &rc) == 0;
    case kOutFax: return ps.faxReal && ps.faxItems(d->session, count, ids, &rc) == 0;
    case kOutExport:
        if (!ps.exportReal)
            return false;
        a.ulMsgId = WM_DM_EXPORT_COMPLETED;
        // Set before the call and taken back if it fails, so that the flag already holds while the
        // call is being made.
        d->exportRunning = true;
        if (ps.exportItems(d->session, count, ids, &a, &rc) != 0)
            d->exportRunning = false;
        return d->exportRunning;
    default:
        if (!ps.mailReal)
            return false;
        a.ulMsgId = WM_DM_SEND_COMPLETED;
        d->mailRunning = true;
        if (ps.mailItems(d->session, count, ids, &a, &rc) != 0)
            d->mailRunning = false;
        return d->mailRunning;
    }
}

void OutputObject(LowData *d, USHORT kind)
{
    // Cleared first, so that an output that waited for a save is carried out once, whatever its
    // result.
    d->state &= static_cast<USHORT>(~kOutput);
    if (kind != kOutPrint) {
        OutputItems(d, kind, 1, d->uid);
        return;
    }
    // A document's print starts at the page its view window shows.
    const Partners &ps = Bound();
    if (!ps.printReal || !ps.printOpen)
        return;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, d->client, WM_DM_PRINT_COMPLETED, 0, 0};
    const Pane &v = d->panes[LOW_PANE_VIEW];
    // Both stay 0 unless a document's view window is open and can be asked for its workspace and
    // page.
    ULONG ws = 0, page = 0;
    if (d->objectType == LOW_OBJ_DOCUMENT && (v.status & LOW_PANE_OPEN)) {
        ws = LONGFROMMR(WinSendMsg(v.hwnd, WM_DM_FLUSH, MPVOID, MPVOID));
        page = LONGFROMMR(WinSendMsg(v.hwnd, kViewDisplayedPage, MPVOID, MPVOID));
    }
    d->printRunning = false;
    ps.printOpen(d->session, d->uid, ws, page, &a, &rc);
    // The returned parameter tells whether a completion message will follow; only then is the
    // print counted as running.
    d->printRunning = rc.ulParam1 == kPrintCompletes;
}

USHORT Box(HWND owner, ULONG msg, ULONG style, USHORT help, const char *insert)
{
    return MsgDisplayMessage(owner, 0, nullptr, msg, style, help, insert, nullptr);
}

void SetEmptyTexts(LowData *d, bool icon)
{
    // With no object left the name and id go as well. While an object is still held, only the
    // caption and perhaps the icon are refreshed.
    if (d->objectType == 0) {
        d->name.clear();
        SetNullUid(d->uid);
    }
    SetCaption(d);
    if (icon)
        SetLibObjWinIcon(d);
}

bool SetLibObjWinIcon(LowData *d)
{
    // Loaded once per kind: the frame keeps the picture while the kind stays.
    if (d->icon && d->iconType == d->objectType)
        return true;
    // The frame must let go of the old picture before it is destroyed, or it could still draw with
    // it.
    WinSendMsg(d->frame, WM_SETICON, MPVOID, MPVOID);
    if (d->icon)
        WinDestroyPointer(d->icon);
    // Should the new picture fail to load, the zero handle makes the next call try again instead
    // of taking the old kind as done.
    d->icon = 0;
    const ULONG id = d->objectType == LOW_OBJ_DOCUMENT ? kIconDocument
                     : d->objectType == LOW_OBJ_FOLDER ? kIconFolder
                     : d->objectType == LOW_OBJ_WORKQ  ? kIconWorkQueue
                                                       : kIconNoObject;
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, res, id);
    if (!icon) {
        Log(kMsgLogWindow, id);
        return false;
    }
    d->icon = icon;
    d->iconType = d->objectType;
    WinSendMsg(d->frame, WM_SETICON, MPFROMLONG(icon), MPVOID);
    return true;
}

std::string ClientString(ULONG id, const char *fallback, size_t max)
{
    char text[DA_MESSAGE_SIZE] = {};
    // A missing text is logged and replaced by the fallback, which is returned uncut.
    if (!GetMessage(id, text, 0, nullptr)) {
        Log(kMsgLogString, id);
        return fallback;
    }
    return Cut(text, max);
}

// The name of the work basket whose next item the window shows, read once.
std::string WorkBasketName(LowData *d)
{
    // Only a name that was found is kept; after a failure the next caption asks the library again.
    // OpenObjectInit and FinishClose clear it when the basket may change.
    if (!d->workBasketName.empty())
        return d->workBasketName;
    RCSTRUCT rc{};
    if (Qx3GetWorkBasketInfo(d->session, d->workBasket, nullptr, &rc) != 0 || !rc.ulParam1) {
        Log(kMsgLogLib, 0);
        return {};
    }
    const auto *wb = reinterpret_cast<const WORKBASKETINFOSTRUCT *>(rc.ulParam1);
    d->workBasketName = Cut(wb->szWorkBasketName, kChangedNameMax);
    RCSTRUCT f{};
    ZarUdiFree(d->session, reinterpret_cast<void *>(rc.ulParam1), &f);
    return d->workBasketName;
}

// Builds the title from the object's kind and name, and the basket's name for a next item, then
// sets the frame's text and its window list entry. It reads hAttr, state and requestedNext, so it
// must run after these are up to date.
void SetCaption(LowData *d)
{
    const ULONG typeId = d->objectType == LOW_OBJ_DOCUMENT ? kTextDocument
                         : d->objectType == LOW_OBJ_FOLDER ? kTextFolder
                         : d->objectType == LOW_OBJ_WORKQ  ? kTextWorkQueue
                                                           : kTextNoObject;
    const std::string type = ClientString(typeId, "", kTypeTextMax);
    std::string name = Cut(d->name.c_str(), kNameMax);
    if (name.empty())
        name = ClientString(kTextNoName, "", kNameMax);
    // An object whose attributes are open, or one on its way in, has the
    // plain caption; a work basket's next item names the basket first.
    const bool held = d->hAttr != 0 || (d->state & kOpening);
    const bool next = d->requestedNext != 0;
    const ULONG id = next ? (held ? kCaptionNext : kCaptionNextEmpty) : (held ? kCaptionText : kCaptionEmpty);
    char caption[DA_MESSAGE_SIZE] = {};
    bool built = false;
    if (next) {
        const std::string basket = WorkBasketName(d);
        built = GetMessage(id, caption, 0, basket.c_str(), name.c_str(), type.c_str(), nullptr);
    } else {
        built = GetMessage(id, caption, 0, name.c_str(), type.c_str(), nullptr);
    }
    if (!built) {
        Log(kMsgLogString, id);
        // Should the pattern be missing, name and kind are joined plainly; the call cuts at the
        // buffer's size and always terminates.
        std::snprintf(caption, sizeof caption, "%s %s", name.c_str(), type.c_str());
    }
    WinSetWindowText(d->frame, caption);
    // A hidden window gets its title but no entry in the window list, so a pooled window does not
    // appear there.
    if (!WinIsWindowVisible(d->frame))
        return;
    // The window list shows at most 59 characters of it.
    SWCNTRL sw{};
    sw.hwnd = d->frame;
    sw.idProcess = DosQueryPid();
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    const std::string shortCaption = Cut(caption, kCaptionMax);
    // At most 59 characters and the terminator, 60 bytes, are copied.
    std::memcpy(sw.szSwtitle, shortCaption.c_str(), shortCaption.size() + 1);
    if (d->switchEntry)
        WinChangeSwitchEntry(d->switchEntry, &sw);
    else
        d->switchEntry = WinAddSwitchEntry(&sw);
}

// Ends an open that cannot go on and tells its requester why. With reset the window is emptied and
// hidden; without it an object that was on show before stays. The box appears only for opens
// started by nobody or from inside a library object window, as other requesters have the code to
// act on.
void CancelOpen(LowData *d, bool message, ULONG code, bool reset, ULONG err)
{
    // The first call clears kOpening, so a second one for the same failure neither reports nor
    // shows a box again.
    if (!(d->state & kOpening))
        return;
    if (reset)
        FreeObject(d);
    if (message && (!d->openReq.hwnd || InsideLow(d->openReq.hwnd))) {
        d->outOfRing = true;
        RingDecrement();
        RingPhantom();
        RingUpdate(d, MDV_STATUS_ERROR, d->requested);
        Box(d->frame, kMsgOpenFailed, kBoxStyle, kHelpOpenFailed);
    }
    // The requested id is reported and not d->uid, which may still name the object that stays.
    Report(d, d->openReq, code, err, d->requested);
    if (reset)
        d->state &= static_cast<USHORT>(~kOpen);
    d->state &= static_cast<USHORT>(~(kOpening | kToPool | kReopen));
    d->busy = 0;
    if (reset) {
        d->objectType = 0;
        SetEmptyTexts(d);
        RemoveSwitchEntry(d);
        WinShowWindow(d->frame, FALSE);
    }
}

// Takes over a request and starts it. An empty window opens the object at once; one that holds an
// object first closes it, with pendingOpen marking the request that waits. While the window is
// busy the request is refused, and the fields of the running one stay untouched.
void OpenObjectInit(LowData *d, const OpenRequest &rq)
{
    if (Busy(d)) {
        Requester r = rq.req;
        UID uid{};
        std::memcpy(uid, rq.uid, UID_LENGTH);
        // The address handed back is the second request's own item id.
        thread_local UID second{};
        // The report passes this address on, so it must stay good after the return; the next
        // refused open on this thread overwrites it.
        std::memcpy(second, uid, UID_LENGTH);
        if (RingObject(d)) {
            RingUpdate(d, MDV_STATUS_ERROR);
            RingDecrement();
        }
        Report(d, r, LOW_RC_BUSY, 0, second);
        return;
    }
    std::memcpy(d->requested, rq.uid, UID_LENGTH);
    d->requestedOptions = rq.options;
    d->extraWord = rq.extraWord;
    d->requestedClass = rq.indexClass;
    d->requestedType = rq.objType;
    d->requestFlags = rq.requestFlags & LOW_RQF_KEEP;
    d->requestedNext = rq.fNextItem;
    SetNullUid(d->requestedWorkBasket);
    d->workBasketName.clear();
    if (d->requestedNext) {
        // The item named is a work basket whose next item the window shows.
        if (d->requestedType == LOW_OBJ_UNKNOWN) {
            RCSTRUCT t{};
            if (ZarUdiGetItemType(d->session, d->requested, nullptr, &t) == 0)
                d->requestedType = static_cast<USHORT>(t.ulParam1);
        }
        if (d->requestedType == LOW_OBJ_WORKQ) {
            // The named id moves to the basket field, and item and type are left open for
            // NextWorkBasketItem to fill in. Anything that is not a work queue, also when its type
            // could not be read, is opened as an ordinary object.
            std::memcpy(d->requestedWorkBasket, d->requested, UID_LENGTH);
            SetNullUid(d->requested);
            d->requestedType = LOW_OBJ_UNKNOWN;
        } else {
            d->requestedNext = 0;
        }
    }
    if (rq.applData)
        d->applData = rq.applData;
    d->ulApplData = rq.ulApplData;
    // The request has three states for four panes: the first serves both main panes, view and
    // contents, the second the note form and the third the index form. InheritDisplayStates later
    // rules out the main pane that the kind does not use.
    d->requestedStates = {rq.states[0], rq.states[1], rq.states[2], rq.states[0]};
    d->openReq = rq.req;
    // The ring decides when one of its windows shows.
    if (!WinIsWindowVisible(d->frame)) {
        if (d->requestedType == LOW_OBJ_DOCUMENT || d->requestedType == LOW_OBJ_FOLDER)
            RingShowFrame(d);
        else
            WinShowWindow(d->frame, TRUE);
    }
    // Read before the state changes below. kOpening must be set before ReqOpenObject runs, because
    // CancelOpen does nothing without it.
    const bool held = d->state & kOpen;
    d->state |= kOpening;
    if (!held) {
        d->owner = rq.req.hwnd;
        ReqOpenObject(d);
        return;
    }
    d->closeTarget = kTargetWhole;
    d->closeReq = Requester{};
    d->closeRequested = true;
    // Marks the open as waiting: FinishClose starts it when the old object is gone, and
    // CancelClose or a failed close gives it up.
    d->pendingOpen = true;
    if (!ReqCloseObject(d, false))
        Log(kMsgLogClose, 0);
    // The new owner is entered only after the close call, which may finish at once and then still
    // notifies the old owner of a saved object.
    d->owner = rq.req.hwnd;
}

// Checks a close request and starts it. Busy windows and pooled ones without an object answer
// busy, an empty window that is not pooled answers success, and a request naming another object
// than the one on show is turned down.
void CloseObjectInit(LowData *d, const CloseRequest &rq)
{
    Requester r = rq.req;
    thread_local UID asked{};
    std::memcpy(asked, rq.uid, UID_LENGTH);
    if (Busy(d) || (!(d->state & kOpen) && d->pooled)) {
        Report(d, r, LOW_RC_BUSY, 0, asked);
        Box(d->frame, kMsgCloseBusy, kBoxStyle, kHelpCloseBusy, d->name.c_str());
        return;
    }
    if (!(d->state & kOpen)) {
        Report(d, r, 0, 0, asked);
        return;
    }
    // A null id asks to close whatever is shown.
    if (!IsNullUid(rq.uid) && std::memcmp(rq.uid, d->uid, UID_LENGTH) != 0) {
        Report(d, r, LOW_RC_NOT_SHOWN, 0, asked);
        return;
    }
    d->owner = r.hwnd;
    d->closeReq = r;
    d->closeRequested = true;
    d->closeTarget = kTargetWhole;
    if (!ReqCloseObject(d, false))
        Log(kMsgLogPane, 0);
}

// Asks everyone concerned whether the object may be closed, puts the save question if needed, and
// then saves, closes or cancels. False is returned only when a companion window gave no answer; a
// refusal, a busy pane or the user's Cancel is handled in CancelClose and returns true.
bool ReqCloseObject(LowData *d, bool noQuestion)
{
    if (!(d->state & kOpen)) {
        FinishClose(d);
        return true;
    }
    bool unsaved = false, busy = false;
    // The companion windows belong to the object as a whole, so they are not asked when a single
    // pane closes.
    if (d->closeTarget == kTargetWhole) {
        for (HWND c : {d->folders, d->process}) {
            // Send gives null for a missing window too, which would be taken for a companion that
            // did not answer.
            if (!c)
                continue;
            MSG_RETURN *r = Send(c, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID);
            if (!r) {
                CancelClose(d, LOW_RC_NOT_SHOWN, 0);
                return false;
            }
            busy = busy || r->lRc == DM_CLOSE_BUSY;
            DA_FREE(r);
        }
    }
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        if (!p.hwnd || !(p.status & LOW_PANE_OPEN))
            continue;
        if (d->closeTarget != kTargetWhole && d->closeTarget != i)
            continue;
        MSG_RETURN *r = Send(p.hwnd, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID);
        // A pane that gives no answer is taken as refusing, so the object is not closed over its
        // head.
        const int32_t code = r ? r->lRc : DM_CLOSE_REFUSED;
        if (r)
            DA_FREE(r);
        if (code == DM_CLOSE_REFUSED) {
            CancelClose(d, LOW_RC_NOT_SHOWN, 0);
            return true;
        }
        unsaved = unsaved || code == DM_CLOSE_UNSAVED;
        busy = busy || code == DM_CLOSE_BUSY;
    }
    // Comes before the save question: with a busy pane the close cannot go on whatever the user
    // would answer.
    if (busy) {
        Box(d->frame, kMsgCloseBusy, kBoxStyle, kHelpCloseBusy, d->name.c_str());
        CancelClose(d, LOW_RC_BUSY, 0);
        return true;
    }
    // No question for an object opened for display, nor when the caller has ruled it out; the
    // close then goes on without saving.
    if (unsaved && !noQuestion && d->options) {
        const bool result = ResultFolder(d);
        // A hidden window (a ring member not in front) shows for its question.
        const bool hidden = !WinIsWindowVisible(d->frame);
        if (hidden)
            WinSetWindowPos(d->frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER | SWP_RESTORE);
        if (!d->closeWithoutQuestion)
            RingSaveQuestion(d->client, d->ringQuestion);
        const USHORT answer =
            Box(d->frame, result ? kMsgResultSave : kMsgSaveQuestion,
                d->closeWithoutQuestion || result ? kYesNo : kYesNoCancel, kHelpSave, d->name.c_str());
        RingSaveQuestion(0, false);
        if (hidden)
            WinShowWindow(d->frame, FALSE);
        // Search results are never stored: their Yes keeps the window open.
        if (answer == kAnswerYes && !result) {
            // Set before the save begins, because SaveResult finishes the close only if it finds
            // this bit. If no pane had anything to save no answer will come, and the close is
            // finished right here.
            d->state |= kClosing;
            if (!StartSave(d))
                FinishClose(d);
            return true;
        }
        if (answer != kAnswerNo) {
            // Cancel (or Yes to keep the search results): the object stays; the close's requester and a waiting
            // open hear 113.
            CancelClose(d, LOW_RC_CANCELLED, 0);
            return true;
        }
    }
    d->state |= kClosing;
    FinishClose(d);
    return true;
}

// Gives up a close and brings the state back to an open object. A requester that named a window
// and a message hears the code. An open or a next-item step that depended on the close is given up
// with it.
void CancelClose(LowData *d, ULONG code, ULONG err)
{
    d->ringCloseCancelled = true;
    d->ringQuestion = false;
    if (d->closeRequested && d->closeReq.hwnd && d->closeReq.msg) {
        Report(d, d->closeReq, code, err, d->uid);
        // The owner of the close given up still hears of a later save.
        d->previousOwner = d->owner;
        d->owner = 0;
        d->closeRequested = false;
    }
    d->closeWithoutQuestion = false;
    d->closeTarget = kTargetWhole;
    d->state &= static_cast<USHORT>(~(kReopen | kClosing | kToPool));
    if (d->pendingOpen) {
        // The open that waited for this close: told why, with a box unless
        // the user chose it or the window was busy.
        d->pendingOpen = false;
        // A cancel by the user and a busy window pass on their own code without a box. Any other
        // reason reaches the opener as LOW_RC_NOT_SHOWN, with a box. The object on show stays, as
        // no reset is asked for.
        const bool message = code != LOW_RC_CANCELLED && code != LOW_RC_BUSY;
        CancelOpen(d, message, message ? LOW_RC_NOT_SHOWN : code, false, err);
    } else {
        SetCaption(d);
    }
}

// Posts a save to each open pane with write access and returns at once; the answers come in
// through SaveResult. False means that nothing was posted, and the caller must then go on by
// itself, as no answer will arrive.
bool StartSave(LowData *d)
{
    if (d->panes[LOW_PANE_INDEX].status & LOW_PANE_OPEN) {
        MRESULT v = WinSendMsg(d->panes[LOW_PANE_INDEX].hwnd, IF_MSG_QUERYVIEW, MPVOID, MPVOID);
        // The user may have chosen another class in the index form; a zero answer leaves the view
        // as it was.
        if (LONGFROMMR(v))
            d->currentView = SHORT1FROMMR(v);
    }
    if (d->currentView == LOW_RESULT_VIEW) {
        Box(d->frame, kMsgResultView, kBoxStyle, kMsgResultView, d->name.c_str());
        d->busy = 0;
        return false;
    }
    Pane &ix = d->panes[LOW_PANE_INDEX];
    // With a changed class the index form must save after the others. Its open bit is replaced by
    // the deferred bit, which keeps it out of the loop below, and SaveResult asks it in a second
    // round. A closing window skips this, as it has no panes to reopen.
    if (d->currentView != d->viewAtOpen && (ix.status & LOW_PANE_OPEN) && !(d->state & kClosing)) {
        d->state |= kClassChanged;
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_OPEN) | LOW_PANE_DEFERRED);
    }
    bool posted = false;
    d->state |= kSaving;
    for (Pane &p : d->panes) {
        if ((p.status & LOW_PANE_OPEN) && p.access > 2) {
            p.status |= LOW_PANE_SAVING;
            // The id's address is read after this function returns, so it points into the window's
            // data and not to a local copy.
            WinPostMsg(p.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
            posted = true;
        }
    }
    // No other pane has anything to save, so there is no first round to wait for and the index
    // form is asked now.
    if (!posted && (ix.status & LOW_PANE_DEFERRED)) {
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_DEFERRED) | LOW_PANE_OPEN | LOW_PANE_SAVING);
        WinPostMsg(ix.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
        posted = true;
    }
    // With no answers to come nothing would ever clear this bit, and the window would stay busy.
    if (!posted)
        d->state &= static_cast<USHORT>(~kSaving);
    return posted;
}

// A save that cannot go on: a close waiting for it is cancelled, an output
// waiting for it is dropped.
void AbandonSave(LowData *d, ULONG closeCode)
{
    // Taken before CancelClose, which clears the closing bit and the ring question that the lines
    // below depend on.
    const bool closing = d->state & kClosing;
    const bool ringAsked = d->ringQuestion, owed = d->ringSaveEventOwed;
    if (closing)
        CancelClose(d, closeCode, 0);
    d->state &= static_cast<USHORT>(~(kClassChanged | kOutput | kReopen | kSaving));
    d->panes[LOW_PANE_INDEX].status &= static_cast<USHORT>(~LOW_PANE_DEFERRED);
    d->busy = 0;
    if (!closing)
        return;
    // The ring's close goes on without the save: the ring waits for it.
    if (ringAsked) {
        // CancelClose has just removed these bits; they are set again so that FinishClose sends
        // the window back to the pool.
        d->state |= kClosing | kToPool;
        FinishClose(d);
    }
    if (owed) {
        d->ringSaveEventOwed = false;
        RingSaveEvent();
    }
}

// After a save that changed the item's class: the panes whose rights
// changed open again under the new view.
void CloseReOpenObject(LowData *d)
{
    // The old access is noted first, since reopening a pane overwrites it with the new level.
    std::array<USHORT, LOW_PANES> before{};
    for (size_t i = 0; i < LOW_PANES; ++i)
        before[i] = d->panes[i].access;
    RCSTRUCT pr{};
    if (Qx3QueryClassPriv(d->session, 2, d->currentView, nullptr, &pr) != 0) {
        d->state &= static_cast<USHORT>(~kClassChanged);
        return;
    }
    if (pr.ulParam1) {
        d->privString = Cut(reinterpret_cast<const char *>(pr.ulParam1), LOW_PRIVSTRING_SIZE - 1);
        RCSTRUCT f{};
        ZarUdiFree(d->session, reinterpret_cast<void *>(pr.ulParam1), &f);
    }
    d->open.pszPrivString = d->privString.c_str();
    // Works on the string just read for the new view. If that query failed the function has
    // already returned, with the old rights in force.
    CheckIndexPrivilege(d);
    d->viewAtOpen = d->currentView;
    d->open.usViewAtOpen = d->viewAtOpen;
    d->state |= kOpening;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        Pane &p = d->panes[i];
        // A pane whose level did not change keeps the object open and is not disturbed.
        if (!(p.status & LOW_PANE_OPEN) || Level(d, i) == before[i])
            continue;
        if (MSG_RETURN *r = Send(p.hwnd, WM_DM_CLOSEOBJECT, MPVOID, MPVOID))
            DA_FREE(r);
        p.status = 0;
        if (!OpenChildObject(d, i, 0))
            p.status &= static_cast<USHORT>(~LOW_PANE_OPENING);
    }
    d->closeTarget = 0;
    // Finishes at once when no pane had to be reopened; it then shows the saved message or starts
    // the waiting output, as kClassChanged is still set.
    CompleteOpenIfDone(d);
}

// Takes one pane's answer to a save and owns the block r. Nothing further happens until the last
// pane has answered; then the deferred index form is saved, the table of parts is read again, and
// the state decides what the save was for: a class change, a close, the next item, an output or
// just a message.
void SaveResult(LowData *d, DM_MSG_RETURN *r, ULONG pane)
{
    if (!r || pane >= LOW_PANES) {
        if (pane >= LOW_PANES)
            Log(kMsgLogPane, 0);
        AbandonSave(d, LOW_RC_NOT_SHOWN);
        if (r)
            DA_FREE(r);
        return;
    }
    Pane &p = d->panes[pane];
    p.status &= static_cast<USHORT>(~LOW_PANE_SAVING);
    if (r->lRc == DM_SAVE_OK) {
        // The stored part may be a new one, and the panes read its handle from the open block; it
        // is fetched before the answer is freed.
        if (pane == LOW_PANE_VIEW)
            d->open.hViewPart = reinterpret_cast<uintptr_t>(r->pObject);
    } else {
        d->saveFailed = true;
        AbandonSave(d, LOW_RC_CANCELLED);
        d->state |= kSaving; // the other panes' answers are still due
    }
    DA_FREE(r);
    for (const Pane &q : d->panes)
        if (q.status & LOW_PANE_SAVING)
            return;
    Pane &ix = d->panes[LOW_PANE_INDEX];
    // Second round: the open bit comes back, the form is asked, and its answer passes through here
    // again, this time without the deferred bit.
    if (ix.status & LOW_PANE_DEFERRED) {
        ix.status = static_cast<USHORT>((ix.status & ~LOW_PANE_DEFERRED) | LOW_PANE_OPEN | LOW_PANE_SAVING);
        WinPostMsg(ix.hwnd, WM_DM_SAVEOBJECT, MPFROMP(d->uid), MPVOID);
        return;
    }
    if (d->objectType != LOW_OBJ_WORKQ && !d->saveFailed) {
        // The parts the panes stored are new entries: the view window learns them.
        RCSTRUCT toc{};
        if (ZarUdiGetItemAffiliatedTOC(d->session, d->uid, kTocOption, nullptr, &toc) == 0) {
            // The old table is freed only once the new one has arrived, so a failed read leaves
            // the window with a valid table. The open block and the view window are then switched
            // to the new one.
            if (d->affToc) {
                RCSTRUCT f{};
                ZarUdiFree(d->session, d->affToc, &f);
            }
            d->affToc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(toc.ulParam1);
            d->affCount = static_cast<ULONG>(toc.ulParam2);
            d->open.pAffToc = d->affToc;
            d->open.ulAffCount = d->affCount;
            if (d->panes[LOW_PANE_VIEW].hwnd)
                WinSendMsg(d->panes[LOW_PANE_VIEW].hwnd, WM_DM_REFRESH_AFTOC, MPFROMP(d->affToc),
                           MPFROMLONG(d->affCount));
        } else {
            Log(kMsgLogLib, 0);
        }
        // FinishClose reads this to tell the owner to refresh.
        d->saved = true;
    }
    d->state &= static_cast<USHORT>(~kSaving);
    if (d->saveFailed) {
        d->busy = 0;
        return;
    }
    // Panes are reopened only if the object stays; when the whole window is to close they would
    // have to be closed again straight away.
    if ((d->state & kClassChanged) && d->closeTarget != kTargetWhole) {
        CloseReOpenObject(d);
        d->busy = 0;
        return;
    }
    d->state &= static_cast<USHORT>(~kClassChanged);
    // A close goes before a next-item step, and both before an output; the plain message appears
    // only when nothing waited for the save.
    if (d->state & kClosing) {
        FinishClose(d);
        if (d->ringSaveEventOwed) {
            d->ringSaveEventOwed = false;
            RingSaveEvent();
        }
    } else if (d->state & kReopen) {
        d->state |= kClosing;
        FinishClose(d);
    } else if (d->state & kOutput) {
        OutputObject(d, d->outputKind);
    } else {
        Box(d->frame, kMsgSaved, kBoxStyle, static_cast<USHORT>(kMsgSaved), d->name.c_str());
    }
    d->busy = 0;
}

// Takes one pane's answer to an open and owns the block r. A pane that answers with a failure is
// dropped while the others go on; a missing answer marks the whole open as failed, and
// CompleteOpenIfDone then closes the window.
void OpenResult(LowData *d, DM_MSG_RETURN *r, ULONG pane)
{
    if (pane >= LOW_PANES) {
        Log(kMsgLogPane, 0);
        d->busy = 0;
        if (r)
            DA_FREE(r);
        return;
    }
    Pane &p = d->panes[pane];
    if (!r) {
        d->openFailed = true;
        p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
    } else {
        switch (r->lRc) {
        case DM_OPEN_OK:
            p.status = static_cast<USHORT>((p.status & ~LOW_PANE_OPENING) | LOW_PANE_OPEN);
            // Done before the pane is shown, so that it appears in its place at once. A pane that
            // kept its place from the last object is not moved.
            if (!p.positioned)
                PlacePane(d, pane);
            if (pane == LOW_PANE_VIEW) {
                WinSendMsg(p.hwnd, WM_DM_SHOWCHILD, MPFROMLONG(1), MPVOID);
                if (d->viewFrame) {
                    d->helpView = WinQueryHelpInstance(d->viewFrame);
                    // Only a stopgap: CompleteOpenIfDone gives the frame an instance of its own
                    // when it finds the view window's here.
                    if (!d->helpFrame)
                        d->helpFrame = d->helpView;
                }
            } else if (pane != LOW_PANE_INDEX) {
                // The index form shows its own frame as it opens.
                WinShowWindow(WinQueryWindow(p.hwnd, QW_PARENT), TRUE);
            }
            break;
        case DM_OPEN_FAILED:
            if (RingObject(d))
                RingUpdate(d, MDV_STATUS_LOADERR);
            Box(d->frame, kMsgPaneFailed, kBoxStyle, kHelpPane);
            p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
            break;
        case DM_OPEN_FAILED_MSG:
            if (RingObject(d))
                RingUpdate(d, MDV_STATUS_LOADERR);
            Box(d->frame, kMsgPaneFailed5, kBoxStyle, kHelpPane5);
            p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING));
            break;
        case DM_OPEN_NOTOPENED: p.status &= static_cast<USHORT>(~(LOW_PANE_OPEN | LOW_PANE_OPENING)); break;
        default: break;
        }
        DA_FREE(r);
    }
    // Called for each outcome, failures included, since the pane that failed may be the last one
    // the open was waiting for.
    CompleteOpenIfDone(d);
}

} // namespace kqz::low
