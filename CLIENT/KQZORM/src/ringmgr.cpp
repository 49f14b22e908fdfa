// The ring manager: a frame with a container in details view, one line per
// ring member with its icon, name, index class and state.
#include "ringwin.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzoar.h"
#include "lowrules.h"

#include "kqz/alarm.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_switch.h"

#include <cstring>

namespace kqz::rm {

namespace {
inline void *PtrOf(MRESULT r)
{
    return r;
}
inline HWND HwndOf(MRESULT r)
{
    return static_cast<HWND>(reinterpret_cast<uintptr_t>(r));
}
} // namespace

namespace {

constexpr USHORT kFrameId = 23002, kStrCnrTitle = 23044, kStrColIcon = 23038, kStrColName = 23039, kStrColClass = 23040,
                 kStrColState = 23041, kStrReady = 23033, kStrCurrent = 23034, kStrNotAvailable = 23035,
                 kStrError = 23042;
constexpr USHORT kCmdRemove = 23011, kCmdDisplay = 23012, kCmdExit = 23015, kCmdHelpIndex = 23017,
                 kCmdHelpGeneral = 23018, kCmdHelpUsing = 23019, kCmdHelpKeys = 23020, kCmdHelpHowTo = 23021,
                 kCmdProductInfo = 23022;
constexpr USHORT kMsgRemoveLast = 4201, kMsgNotAvailable = 4202, kMsgLineInError = 4214, kMsgHelpError = 6794,
                 kMsgLineMemory = 6599;
constexpr USHORT kPanelUsing = 10533, kPanelHowTo = 51337, kPanelContainer = 52330, kKeysHelp = 10542;
constexpr USHORT kPositionKey = 39;
constexpr LONG kDefaultWidth = 500, kDefaultHeight = 300, kSplitBar = 200;
constexpr USHORT kDocumentIcon = 24002, kFolderIcon = 24003;
constexpr USHORT kHelpErrors[] = {4105, 4106, 8194, 8195, 8196, 8199, 8200};

// A line: the container's record, then the member's own texts.
struct Line {
    // Must stay the first field: the container hands out RECORDCORE pointers that are cast
    // straight to Line, and the column offsets in InitCnr count from the start of the record.
    RECORDCORE core;
    USHORT kind;
    // Compared as UID_LENGTH raw bytes, not as a string.
    char *uid;       // 18 bytes
    char *name;      // 255
    char *className; // 81
    // The text shown in the state column is also the line's state: the code compares it with
    // Manager::texts to tell a current, unavailable or failed member, so write nothing here but
    // those texts or a value saved in previous.
    char *state;     // 51
    // The state text the line had before its last change; a line that stops being current gets it
    // back.
    char *previous;  // 51
};

// Everything the manager's window procedures share. The cnrTitle and columns buffers live here
// because the container is given their addresses, so they must last as long as the window.
struct Manager {
    HWND frame = 0, cnr = 0, menu = 0, object = 0;
    PFNWP previousProc = nullptr, previousCnrProc = nullptr;
    HSWITCH entry = 0;
    HMODULE resources = 0;
    bool haveResources = false;
    std::string texts[5]; // ready, current, not available, error, title
    HPOINTER document = 0, folder = 0;
    char cnrTitle[81] = {};
    char columns[4][51] = {};
};

// The one instance, created at first use. Nothing here locks it, so the functions below count on
// running on the thread that owns the manager's windows.
Manager &Mgr()
{
    static Manager m;
    return m;
}

// Several statuses share a text: a member with MDV_STATUS_LOADERR still reads as ready, and a
// status not listed reads as an error. The result refers into Manager::texts, so it stays valid as
// long as those strings are not reassigned.
const std::string &StateText(USHORT status)
{
    Manager &m = Mgr();
    switch (status) {
    case MDV_STATUS_OK:
    case MDV_STATUS_LOADERR: return m.texts[0];
    case MDV_STATUS_PENDING: return m.texts[2];
    case MDV_STATUS_CURRENT:
    case MDV_STATUS_CHGPOS: return m.texts[1];
    default: return m.texts[3];
    }
}

// Cut on a character boundary.
void SetText(char *dst, size_t size, const char *src)
{
    // The whole buffer is cleared first, so a short text leaves nothing of a longer one behind it.
    std::memset(dst, 0, size);
    StrCopy(dst, src ? src : "", static_cast<uint16_t>(size));
}

// A null argument asks for the first line, a line asks for the one after it; null comes back after
// the last. The loops below rely on both ends of this.
Line *Next(Line *l)
{
    return static_cast<Line *>(PtrOf(
        WinSendMsg(Mgr().cnr, CM_QUERYRECORD, MPFROMP(l), MPFROM2SHORT(l ? CMA_NEXT : CMA_FIRST, CMA_ITEMORDER))));
}

// Counted by walking the container each time, so there is no separate counter to keep in step when
// lines come and go.
ULONG LineCount()
{
    ULONG n = 0;
    for (Line *l = Next(nullptr); l; l = Next(l))
        ++n;
    return n;
}

// Reads UID_LENGTH bytes from uid whatever they hold, so the caller's buffer must be at least that
// long. Null means the member has no line.
Line *DesperatelySeekingID(const char *uid)
{
    for (Line *l = Next(nullptr); l; l = Next(l))
        if (std::memcmp(l->uid, uid, UID_LENGTH) == 0)
            return l;
    return nullptr;
}

// Gives the first line in container order whose state column holds exactly this text;
// ChangeCurrentItem uses it to find the line that is current so far.
Line *LookingForRecordWithStatus(const std::string &text)
{
    for (Line *l = Next(nullptr); l; l = Next(l))
        if (text == l->state)
            return l;
    return nullptr;
}

// The container is created with CCS_SINGLESEL, so the first selected record is the only one. Null
// when nothing is selected.
Line *Selected()
{
    return static_cast<Line *>(
        PtrOf(WinSendMsg(Mgr().cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
}

// The message takes an array of record pointers, hence the address of l: an array of one.
void Redraw(Line *l)
{
    WinSendMsg(Mgr().cnr, CM_INVALIDATERECORD, MPFROMP(&l), MPFROM2SHORT(1, CMA_TEXTCHANGED));
}

// Accepts a line whose allocations failed halfway, since null texts are skipped. The pointers are
// not cleared, so the record itself must be given back right after.
void FreeLine(Line *l)
{
    for (char *p : {l->uid, l->name, l->className, l->state, l->previous})
        if (p)
            DA_FREE(p);
}

void RemoveLine(Line *l)
{
    // The texts go first: CMA_FREE makes the container release the record, and with it the
    // pointers to them.
    FreeLine(l);
    WinSendMsg(Mgr().cnr, CM_REMOVERECORD, MPFROMP(&l), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
}

// TRUE in the first parameter lets the menu find the command in its submenus too. The second one
// names the attribute to change and then its new value. Without a menu nothing happens.
void EnableCommand(USHORT id, bool on)
{
    if (Mgr().menu)
        WinSendMsg(Mgr().menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

// The stored handle doubles as the flag that an entry exists, so adding twice makes one entry and
// removing twice is harmless.
void UpdateTaskListEntry(bool add)
{
    Manager &m = Mgr();
    if (add) {
        if (m.entry)
            return;
        SWCNTRL sw{};
        sw.hwnd = m.frame;
        sw.idProcess = DosQueryPid();
        sw.uchVisibility = SWL_VISIBLE;
        sw.fbJump = SWL_JUMPABLE;
        // One byte less than the field is copied; sw started out zeroed, so a long title still
        // ends in a zero.
        std::strncpy(sw.szSwtitle, m.texts[4].c_str(), sizeof sw.szSwtitle - 1);
        m.entry = WinAddSwitchEntry(&sw);
    } else if (m.entry) {
        WinRemoveSwitchEntry(m.entry);
        m.entry = 0;
    }
}

// The window is only hidden, never destroyed, so its lines go on being updated and MDVM_TOGGLE can
// bring it back as it was. The task list entry follows the visibility.
void Hide()
{
    WinSetWindowPos(Mgr().frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_HIDE | SWP_ZORDER);
    UpdateTaskListEntry(false);
}

// The defaults hold when no record is stored or it cannot be decoded. A record with a zero width
// or height gives its position only: x 40, y 60, cx 0 puts a 500 by 300 window at 40, 60.
void GetSavedWindowPos()
{
    uint8_t rec[low::kLayoutRecordSize] = {};
    RCSTRUCT rc{};
    LONG x = 0, y = 0, cx = kDefaultWidth, cy = kDefaultHeight;
    if (AuCnfGetVal(ConfigSession(), low::kLayoutGroup, low::kLayoutPositionItem, &kPositionKey, nullptr, rec,
                    sizeof rec, &rc) == 0) {
        if (auto p = low::DecodeLayout(rec, sizeof rec)) {
            // Read as a signed 16-bit value, so that 65526 becomes -10, a frame partly off the
            // left edge.
            x = static_cast<SHORT>(p->x);
            y = static_cast<SHORT>(p->y);
            if (p->cx && p->cy) {
                cx = p->cx;
                cy = p->cy;
            }
        }
    }
    // The frame is created without a visible style; SWP_SHOW here is what first puts it on the
    // screen.
    WinSetWindowPos(Mgr().frame, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

// Called while the frame is being destroyed, when its position can still be queried. A failed
// query or an empty size writes nothing, so the position stored earlier survives.
void PutSavedWindowPos()
{
    SWP now{};
    if (!WinQueryWindowPos(Mgr().frame, &now) || !now.cx || !now.cy)
        return;
    low::LayoutPosition p;
    p.shown = true;
    p.x = now.x;
    p.y = now.y;
    p.cx = now.cx;
    p.cy = now.cy;
    uint8_t rec[low::kLayoutRecordSize] = {};
    low::EncodeLayout(p, rec);
    RCSTRUCT rc{};
    AuCnfPutVal(ConfigSession(), low::kLayoutGroup, low::kLayoutPositionItem, &kPositionKey, nullptr, rec, sizeof rec,
                &rc);
}

// Unavailable means that the state column holds the "not available" text. Without resources the
// texts are empty and prove nothing, so the line then counts as available. With tell set the user
// gets a message as well.
bool ItemAvailable(Line *l, bool tell)
{
    Manager &m = Mgr();
    if (!m.haveResources || m.texts[2] != l->state)
        return true;
    if (tell)
        MsgDisplayMessage(m.frame, kStrRingTitleOf, m.texts[4].c_str(), kMsgNotAvailable, MB_OK | MB_HELP | MB_WARNING,
                          kMsgNotAvailable, nullptr);
    return false;
}

// Moves the current mark from one line to another. With A current (previous "ready") and B ready,
// B saves "ready" in previous and becomes current, then A gets its "ready" back. An unavailable
// member is refused with a message and the mark stays where it was.
void ChangeCurrentItem(Line *l)
{
    Manager &m = Mgr();
    if (!ItemAvailable(l, true))
        return;
    EnableCommand(kCmdDisplay, true);
    // Looked up before l gets the current text; afterwards the search could find l itself and the
    // old line would keep its mark.
    Line *cur = LookingForRecordWithStatus(m.texts[1]);
    if (cur == l)
        return;
    // Reached only when l was not current already; otherwise the current text would be saved as
    // its own previous state and the real one lost.
    SetText(l->previous, 51, l->state);
    SetText(l->state, 51, m.texts[1].c_str());
    if (cur) {
        WinSendMsg(m.cnr, CM_SETRECORDEMPHASIS, MPFROMP(cur), MPFROM2SHORT(FALSE, CRA_INUSE));
        char keep[51];
        SetText(keep, sizeof keep, cur->previous);
        SetText(cur->state, 51, keep);
        Redraw(cur);
    }
    Redraw(l);
    WinSendMsg(m.cnr, CM_SETRECORDEMPHASIS, MPFROMP(l), MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_INUSE));
}

// Builds a line in three steps: the record, its five texts, the insertion. A failure on the way
// gives back what was obtained before it, and the member simply has no line; later updates for it
// find nothing and are ignored.
void AddItemIntoRing(const MDVRINGITEM &item)
{
    Manager &m = Mgr();
    // The container allocates its own RECORDCORE plus this many bytes, which together make room
    // for a whole Line.
    const ULONG extra = sizeof(Line) - sizeof(RECORDCORE);
    auto *l = static_cast<Line *>(PtrOf(WinSendMsg(m.cnr, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMSHORT(1))));
    if (!l) {
        LogError(kMsgLineMemory, kMsgNoMemory, nullptr);
        return;
    }
    l->uid = static_cast<char *>(DA_ALLOC(UID_LENGTH + 1));
    l->name = static_cast<char *>(DA_ALLOC(255));
    l->className = static_cast<char *>(DA_ALLOC(81));
    l->state = static_cast<char *>(DA_ALLOC(51));
    l->previous = static_cast<char *>(DA_ALLOC(51));
    if (!l->uid || !l->name || !l->className || !l->state || !l->previous) {
        FreeLine(l);
        // The record is not in the container yet, so it is freed with CM_FREERECORD and not taken
        // out as in RemoveLine.
        WinSendMsg(m.cnr, CM_FREERECORD, MPFROMP(&l), MPFROMSHORT(1));
        LogError(kMsgLineMemory, kMsgNoMemory, nullptr);
        return;
    }
    l->kind = item.usKind;
    std::memcpy(l->uid, item.achItemID, UID_LENGTH);
    SetText(l->name, 255, item.szName);
    SetText(l->className, 81, item.szClassName);
    SetText(l->state, 51, StateText(item.usStatus).c_str());
    SetText(l->previous, 51, " ");
    l->core.hptrIcon = item.usKind == LOW_OBJ_DOCUMENT ? m.document : m.folder;
    // Shares the name buffer instead of copying it, so a new name written into that buffer changes
    // both. The buffer must therefore be rewritten in place, not replaced.
    l->core.pszIcon = l->name;
    l->core.flRecordAttr |= CRA_RECORDREADONLY;
    // CMA_END puts each new line after the existing ones, so the list shows members in the order
    // in which their messages arrive.
    RECORDINSERT ins{sizeof(RECORDINSERT), reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 1};
    if (!WinSendMsg(m.cnr, CM_INSERTRECORD, MPFROMP(l), MPFROMP(&ins))) {
        FreeLine(l);
        WinSendMsg(m.cnr, CM_FREERECORD, MPFROMP(&l), MPFROMSHORT(1));
    }
}

// Applies one status report to the line of that member. Discard, class, name and position changes
// have their own handling; any other status only changes the state text.
void Update(const MDVRINGITEM &item)
{
    Manager &m = Mgr();
    Line *l = DesperatelySeekingID(item.achItemID);
    if (!l)
        return;
    switch (item.usStatus) {
    case MDV_STATUS_DISCARD:
        // When the last line goes, a visible manager hides itself. The toggle is posted, so it is
        // handled after the line has been removed.
        if (LineCount() == 1 && WinIsWindowVisible(m.frame))
            WinPostMsg(m.frame, MDVM_TOGGLE, MPVOID, MPVOID);
        RemoveLine(l);
        break;
    case MDV_STATUS_CLASSCHG:
        SetText(l->className, 81, item.szClassName);
        Redraw(l);
        break;
    case MDV_STATUS_NAMECHG:
        // A member without a name gets the text for unknown names. The temporary string lives
        // until SetText returns, which is long enough for the copy.
        SetText(l->name, 255, item.szName[0] ? item.szName : ClientString(kStrUnknownName, 255).c_str());
        Redraw(l);
        break;
    case MDV_STATUS_CHGPOS:
        if (m.haveResources)
            ChangeCurrentItem(l);
        break;
    default: {
        const std::string &text = StateText(item.usStatus);
        // Nothing is saved when the text stays the same: a load error on a ready line still reads
        // "ready", and previous keeps the last text that really differed.
        if (text != l->state) {
            SetText(l->previous, 51, l->state);
            SetText(l->state, 51, text.c_str());
            Redraw(l);
        }
        break;
    }
    }
}

// The id travels in a block of its own, because the line may be gone by the time the message is
// handled. The object window's procedure frees the block; if the post fails, it is freed here.
void PostId(USHORT msg, Line *l)
{
    auto *b = static_cast<char *>(DA_ALLOC(UID_LENGTH + 1));
    if (!b) {
        LogError(kMsgLineMemory, kMsgNoMemory, nullptr);
        return;
    }
    std::memcpy(b, l->uid, UID_LENGTH);
    if (!WinPostMsg(Mgr().object, msg, MPFROMP(b), MPVOID))
        DA_FREE(b);
}

// Only asks the ring to remove the member. The line itself stays until the ring reports
// MDV_STATUS_DISCARD. Removing the last member needs a Yes first; any other answer leaves it.
void RemoveCommand(Line *l)
{
    if (!l)
        return;
    if (LineCount() == 1 &&
        MsgDisplayMessage(Mgr().frame, kStrRingTitle, nullptr, kMsgRemoveLast,
                          MB_YESNO | MB_WARNING | MB_HELP | MB_MOVEABLE, kMsgRemoveLast, nullptr) != MBID_YES)
        return;
    PostId(MDVM_REMOVE_ITEM, l);
}

void Help(ULONG msg, MPARAM mp1)
{
    if (HWND h = WinQueryHelpInstance(Mgr().frame))
        WinSendMsg(h, msg, mp1, MPVOID);
}

MRESULT Command(USHORT id)
{
    Manager &m = Mgr();
    switch (id) {
    case kCmdRemove: RemoveCommand(Selected()); break;
    case kCmdDisplay: {
        Line *l = Selected();
        // A member in error is not displayed: the user is told, and the ring is then asked to
        // remove it.
        if (l && m.texts[3] == l->state) {
            MsgDisplayMessage(m.frame, kStrRingTitle, nullptr, kMsgLineInError, MB_OK | MB_HELP | MB_WARNING,
                              kMsgLineInError, nullptr);
            PostId(MDVM_REMOVE_ITEM, l);
        } else if (l && m.haveResources) {
            PostId(MDVM_GOTO_ITEM, l);
        }
        break;
    }
    case kCmdExit:
        // While the ring closes, a second exit only brings up a message; otherwise CloseAll would
        // be requested again through the object window.
        if (TheRing().State().closing) {
            MsgDisplayMessage(m.frame, kStrClosingTitle, nullptr, kMsgRingClosing, MB_OK | MB_INFORMATION, 0, nullptr);
            break;
        }
        WinSetWindowPos(m.frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
        WinPostMsg(m.object, MDVM_CLOSE, MPVOID, MPVOID);
        break;
    case kCmdHelpIndex: Help(HM_HELP_INDEX, MPVOID); break;
    case kCmdHelpGeneral: Help(HM_EXT_HELP, MPVOID); break;
    case kCmdHelpUsing: Help(HM_DISPLAY_HELP, MPFROMSHORT(kPanelUsing)); break;
    case kCmdHelpKeys: Help(HM_KEYS_HELP, MPVOID); break;
    case kCmdHelpHowTo: Help(HM_DISPLAY_HELP, MPFROMSHORT(kPanelHowTo)); break;
    case kCmdProductInfo: break;
    default: break;
    }
    return MRFROMLONG(0);
}

// Cases that return have dealt with the message; those that break pass it on to the frame's former
// procedure, so a new case must choose one of the two.
MRESULT MyFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Manager &m = Mgr();
    switch (msg) {
    case WM_COMMAND: Command(SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == FID_CLIENT) {
            const USHORT code = SHORT2FROMMP(mp1);
            if (code == CN_EMPHASIS) {
                auto *n = static_cast<NOTIFYRECORDEMPHASIS *>(PVOIDFROMMP(mp2));
                // Other kinds of emphasis, such as the in-use mark set by ChangeCurrentItem, also
                // send this notification; only a change of selection affects the commands.
                if (n && (n->fEmphasisMask & CRA_SELECTED) && n->pRecord) {
                    if (ItemAvailable(reinterpret_cast<Line *>(n->pRecord), false)) {
                        EnableCommand(kCmdDisplay, true);
                    } else {
                        EnableCommand(kCmdRemove, false);
                        EnableCommand(kCmdDisplay, false);
                    }
                }
                return MRFROMLONG(0);
            }
            if (code == CN_ENTER) {
                // Enter or a double click takes the same path as the menu's display command,
                // posted so that the container has finished its notification first.
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kCmdDisplay), MPVOID);
                return MRFROMLONG(0);
            }
            if (code == CN_HELP) {
                Help(HM_DISPLAY_HELP, MPFROMSHORT(kPanelContainer));
                return MRFROMLONG(0);
            }
        }
        break;
    case WM_INITMENU:
        if (Line *l = Selected(); l && ItemAvailable(l, false))
            EnableCommand(kCmdDisplay, true);
        break;
    case HM_ERROR:
        for (USHORT e : kHelpErrors)
            if (LONGFROMMP(mp1) == e)
                MsgDisplayMessage(hwnd, kStrRingTitle, nullptr, kMsgHelpError, MB_OK | MB_ERROR, 4209, nullptr);
        break;
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysHelp);
    case WM_SYSCOMMAND:
        // Caught before the frame's own handling so that closing the window from the system menu
        // merely hides it; the ring and its members go on.
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            if (TheRing().State().closing)
                MsgDisplayMessage(hwnd, kStrClosingTitle, nullptr, kMsgRingClosing, MB_OK | MB_INFORMATION, 0, nullptr);
            else
                Hide();
            return MRFROMLONG(0);
        }
        break;
    case WM_CLOSE: Hide(); return MRFROMLONG(0);
    case WM_DESTROY:
        // Starts again from the first line each time, because the line just removed can no longer
        // be asked for its successor.
        for (Line *l = Next(nullptr); l; l = Next(nullptr))
            RemoveLine(l);
        PutSavedWindowPos();
        UpdateTaskListEntry(false);
        break;
    case MDVM_LOW_LEVEL_HWND:
        if (HWND help = HWNDFROMMP(mp2))
            if (HWND inst = WinQueryHelpInstance(help))
                WinAssociateHelpInstance(inst, hwnd);
        // The first such message brings the object window and opens the manager at its saved
        // position. Later ones find m.object set and only bring back a hidden manager.
        if (!m.object) {
            m.object = HWNDFROMMP(mp1);
            GetSavedWindowPos();
            UpdateTaskListEntry(true);
        } else if (!WinIsWindowVisible(hwnd)) {
            WinPostMsg(hwnd, MDVM_TOGGLE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case MDVM_ADD_ITEM:
        // The sender gave this block away when it posted it, so it is freed here once the line has
        // been built; the same goes for MDVM_UPDATE.
        if (auto *r = static_cast<MDVRINGITEM *>(PVOIDFROMMP(mp1))) {
            AddItemIntoRing(*r);
            DA_FREE(r);
        }
        return MRFROMLONG(0);
    case MDVM_UPDATE:
        if (auto *r = static_cast<MDVRINGITEM *>(PVOIDFROMMP(mp1))) {
            Update(*r);
            DA_FREE(r);
        }
        return MRFROMLONG(0);
    case MDVM_CLOSE: WinPostMsg(m.object, MDVM_CLOSE, MPVOID, MPVOID); return MRFROMLONG(0);
    case MDVM_TOGGLE:
        if (WinIsWindowVisible(hwnd)) {
            Hide();
        } else {
            WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
            UpdateTaskListEntry(true);
        }
        return MRFROMLONG(0);
    case MDVM_ENABLE_EXIT: EnableCommand(kCmdExit, true); return MRFROMLONG(0);
    case MDVM_DISABLE_EXIT: EnableCommand(kCmdExit, false); return MRFROMLONG(0);
    case MDVM_ENABLE_REMOVE: EnableCommand(kCmdRemove, true); return MRFROMLONG(0);
    case MDVM_DISABLE_REMOVE: EnableCommand(kCmdRemove, false); return MRFROMLONG(0);
    default: break;
    }
    // previousProc is still null while the subclassing call is running, so messages arriving then
    // fall back to the default procedure.
    return m.previousProc ? m.previousProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The frame's menu commands reach its client, the container: they are the
// frame's to handle.
MRESULT CnrProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Manager &m = Mgr();
    if (msg == WM_COMMAND || msg == WM_INITMENU)
        return MyFrameProc(m.frame, msg, mp1, mp2);
    return m.previousCnrProc ? m.previousCnrProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Sets up the title and the four columns. False leaves a half-built container, which the caller
// gets rid of together with the frame.
bool InitCnr()
{
    Manager &m = Mgr();
    SetText(m.cnrTitle, sizeof m.cnrTitle, ClientString(kStrCnrTitle, 50).c_str());
    const USHORT ids[4] = {kStrColIcon, kStrColName, kStrColClass, kStrColState};
    for (int i = 0; i < 4; ++i)
        SetText(m.columns[i], sizeof m.columns[i], ClientString(ids[i], 50).c_str());
    CNRINFO info{};
    info.cb = sizeof info;
    info.pszCnrTitle = m.cnrTitle;
    info.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES | CA_DRAWICON;
    info.xVertSplitbar = kSplitBar;
    // For the string columns the container expects a pointer to the text at the offset, not the
    // text itself, which is why Line holds char pointers.
    const ULONG offs[4] = {offsetof(RECORDCORE, hptrIcon), offsetof(Line, name), offsetof(Line, className),
                           offsetof(Line, state)};
    const ULONG data[4] = {CFA_BITMAPORICON | CFA_SEPARATOR | CFA_HORZSEPARATOR, CFA_STRING | CFA_HORZSEPARATOR,
                           CFA_STRING | CFA_SEPARATOR | CFA_HORZSEPARATOR, CFA_STRING | CFA_HORZSEPARATOR};
    PFIELDINFO second = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto *fi = static_cast<FIELDINFO *>(PtrOf(WinSendMsg(m.cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(1), MPVOID)));
        if (!fi)
            return false;
        fi->flData = data[i] | CFA_LEFT | CFA_FIREADONLY;
        fi->flTitle = CFA_CENTER;
        fi->pTitleData = m.columns[i];
        fi->offStruct = offs[i];
        FIELDINFOINSERT ins{sizeof(FIELDINFOINSERT), reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 1};
        if (!WinSendMsg(m.cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&ins)))
            return false;
        // The name column is the last one left of the split bar: icon and name stay on the left,
        // class and state on the right.
        if (i == 1)
            second = fi;
    }
    info.pFieldInfoLast = second;
    WinSendMsg(m.cnr, CM_SETCNRINFO, MPFROMP(&info),
               MPFROMLONG(CMA_FLWINDOWATTR | CMA_CNRTITLE | CMA_XVERTSPLITBAR | CMA_PFIELDINFOLAST));
    // Remove starts out disabled; MDVM_ENABLE_REMOVE switches it on.
    EnableCommand(kCmdRemove, false);
    return true;
}

} // namespace

// Returns the frame still hidden, or 0 on failure. It appears when the first MDVM_LOW_LEVEL_HWND
// arrives with the object window.
HWND CreateRingManagerCnr(SIMSESSION *)
{
    Manager &m = Mgr();
    if (GetResourceDLLHandle(&m.resources) != NO_ERROR) {
        LogError(kMsgRingCall, 0, "GetResourceDLLHandle");
        return 0;
    }
    m.haveResources = true;
    // The texts are loaded once, before any line exists, since they serve as keys for the state of
    // a line: loading different ones later would break the comparisons with lines already shown.
    m.texts[0] = ClientString(kStrReady, 50);
    m.texts[1] = ClientString(kStrCurrent, 50);
    m.texts[2] = ClientString(kStrNotAvailable, 50);
    m.texts[3] = ClientString(kStrError, 50);
    m.texts[4] = ClientString(kStrRingTitle, 80);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON;
    HWND client = 0;
    m.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_CONTAINER, m.texts[4].c_str(),
                                 CCS_READONLY | CCS_AUTOPOSITION | CCS_SINGLESEL, m.resources, kFrameId, &client);
    if (!m.frame)
        return 0;
    m.cnr = client ? client : WinWindowFromID(m.frame, FID_CLIENT);
    m.menu = WinWindowFromID(m.frame, FID_MENU);
    m.document = WinLoadPointer(HWND_DESKTOP, m.resources, kDocumentIcon);
    m.folder = WinLoadPointer(HWND_DESKTOP, m.resources, kFolderIcon);
    // The frame is not subclassed at this point, so destroying it does not run the WM_DESTROY case
    // above and no window position is stored.
    if (!InitCnr()) {
        LogError(kMsgLineMemory, kMsgNoMemory, nullptr);
        WinDestroyWindow(m.frame);
        m.frame = 0;
        return 0;
    }
    m.previousProc = WinSubclassWindow(m.frame, MyFrameProc);
    m.previousCnrProc = WinSubclassWindow(m.cnr, CnrProc);
    // Cleared so that the next MDVM_LOW_LEVEL_HWND counts as the first for this new window.
    m.object = 0;
    return m.frame;
}

} // namespace kqz::rm
