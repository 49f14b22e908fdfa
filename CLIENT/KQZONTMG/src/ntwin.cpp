// The note form's window: the log pane and, in append-only mode, the entry
// pane below it; the part opened, read, created and written through the
// document-part calls; the Edit menu and Find.
#include "kqzontmg.h"
#include "ntcore.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauwin.h"
#include "kqzcomponents.h"
#include "kqzoar.h"
#include "kqzolg.h"
#include "kqzolw.h"
#include "kqzomdi.h"

#include "kqz/win.h"

#include <atomic>
#include <cstring>
#include <string>

namespace kqz::nt {

namespace {

constexpr const char *kSource = "KQZONTMG", *kClass = "NM_MAIN";
constexpr ULONG kResources = 8;
constexpr LONG kDataAt = static_cast<LONG>(sizeof(void *)); // word 0 is the MDI child's
constexpr USHORT kStrTitle = 35400, kStrNote = 35401, kStrTooLong = 35403, kStrClipboard = 35404, kStrFindTitle = 35406,
                 kStrEntryText = 35704, kStrLogText = 35703, kStrSaveTitle = 15062, kStrBusyTitle = 15056,
                 kStrOverflowTitle = 15067, kStrClipTitle = 35455;
constexpr USHORT kStrUndo = 35450, kStrUndoCut = 35451, kStrUndoPaste = 35452, kStrUndoTyping = 35453,
                 kStrUndoClear = 35454;
constexpr uint32_t kMsgNoMemory = 6505, kMsgCall = 6506, kMsgOpen = 6507, kMsgSave = 6508, kMsgClose = 6509,
                   kMsgWindow = 6500, kMsgText = 6501, kMsgTime = 6504, kMsgBusy = 4320, kMsgTooLong = 6637,
                   kMsgOverflow = 6633, kMsgClipboard = 6634, kMsgNotFound = 2957, kMsgStorage = 6615,
                   kMsgAppendRefused = 6638;
constexpr USHORT kHelpBusy = 4320, kHelpSave = 35708, kHelpStorage = 20799, kHelpClipboard = 35709,
                 kHelpNotFound = 35706;
// Library codes with handling of their own: the first changes the result or message of a failed
// open or save, the second offers a retry of the open.
constexpr ULONG kLibStorageGone = 5003, kLibPartBusy = 6265;
constexpr ULONG kPriority = 2, kCreateOpen = 2, kCreateVersion = 2;
// The note part goes and its item stays: the other option also takes an item
// that is left without parts.
constexpr ULONG kDeleteOption = FM_DELETE_OPTION_0;
constexpr LONG kRetention = 999999999;
constexpr ULONG kAccessRead = 0, kAccessWrite = 2;
constexpr USHORT kMleOverflowFirst = 1, kMleOverflowLast = 4, kMleUndoOverflow = 13, kMleSetFocus = 8,
                 kMleClipboardFail = 15;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
constexpr USHORT kMleChange = 7;
// The Edit commands' keys belong to the note only while it is the active
// child: table 300 is added on activation and its commands taken out again
// when another child becomes active.
constexpr ULONG kAccelEdit = 300;
constexpr USHORT kCmdHelpForHelp = 15101, kCmdHelpGeneral = 15102, kCmdHelpKeys = 15103, kCmdHelpIndex = 15104,
                 kCmdProductInfo = 15105, kCmdHelpPanel = 15107;
constexpr ULONG kHelpGeneral = 51173, kHelpPanel = 51337, kHelpReadOnlyLog = 51170, kHelpReadOnlyOther = 51171,
                kHelpEditable = 51173;

// The one step Undo takes back: the editable pane's text before it. A run of
// typing is one step; a second Undo takes the first back.
enum class UndoKind { None, Typing, Cut, Paste, Clear };
// The text is the whole text of the editable pane, not a difference, so taking a step back
// replaces everything. A kind of None means there is no step; the other kinds choose the label of
// the Undo command.
struct UndoStep {
    UndoKind kind = UndoKind::None;
    std::string text;
};

// One for each note window, reached through the client's window word. Once that word is set,
// WM_DESTROY deletes the note, so it must not be used after its frame is destroyed. An open or a
// save runs in two halves, and its state waits here between the call and the message that ends it.
struct Note {
    SIMSESSION *session = nullptr;
    // focus is the pane that last had the input focus, not the window that has it now: menu
    // commands and Find act on it while a menu or the dialog has the focus. find is 0 while there
    // is no Find dialog.
    HWND low = 0, frame = 0, client = 0, log = 0, entry = 0, logText = 0, entryText = 0, focus = 0, find = 0;
    HMODULE res = 0;
    // A first save does not clear newNote, so the log stays the editable pane until the next open.
    // created marks a save whose part is being created, for SaveDone to read. showLastLine asks
    // for a single scroll to the end once the frame is visible.
    bool newNote = true, partOpen = false, created = false, saved = false, showLastLine = false;
    ULONG access = kAccessRead;
    Mode mode = Mode::Free;
    OBJ part{}; // the note part, once there is one
    OBJACC *handle = nullptr;
    char itemId[FM_OBJ_ITEMID_SIZE] = {};
    std::string userId;
    SMS sms{};
    // Part of the note and not a local, because an asynchronous call is given its address and ends
    // after the method that made it has returned.
    ASYNCCTLSTRUCT async{};
    // Held from Open until OpenDone or a failed StartOpen frees it; Destroy frees one that is
    // still held.
    RCSTRUCT *openResult = nullptr;
    // Counted in stored bytes, with CR LF line ends, so it can be larger than the length of the
    // text shown.
    ULONG partSize = 0;
    // h and v are the gaps around the panes, ch the height of a line of text.
    LONG h = 0, v = 0, ch = 0;
    UndoStep undo;
    std::string lastText; // the editable pane's text after its last change
};

Note *NoteOf(HWND client)
{
    // Null until NfCreateNoteFormWin has set the window word and again once Destroy has cleared
    // it, so callers have to check.
    return static_cast<Note *>(WinQueryWindowPtr(client, kDataAt));
}

// The edit controls' own procedure, which the panes' subclass hands on to.
std::atomic<PFNWP> editProc{nullptr};

// Tab and Backtab move between the two panes while an entry is appended to an
// existing note that may be written; every other key is the edit control's.
bool PaneKey(Note *n, HWND pane, MPARAM mp1, MPARAM mp2)
{
    const USHORT fl = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
    // Only the press of a virtual key counts; its release goes on to the edit control.
    if ((fl & KC_KEYUP) || !(fl & KC_VIRTUALKEY))
        return false;
    // The same condition as in TwoPanes: with one pane in view there is nowhere to move to.
    if ((vk != VK_TAB && vk != VK_BACKTAB) || n->mode != Mode::AppendOnly || n->access != kAccessWrite || n->newNote)
        return false;
    WinSetFocus(HWND_DESKTOP, pane == n->log ? n->entry : n->log);
    return true;
}

void Log(int line, uint32_t msg, ULONG rc, const char *call = nullptr)
{
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    else
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

// The buffer starts zeroed, so a string that is not loaded comes back empty; the check of the
// window title relies on this. A text is cut at 255 bytes.
std::string LoadText(HMODULE res, USHORT id)
{
    char buf[256] = {};
    WinLoadString(0, res, id, sizeof buf, buf);
    return buf;
}

// A zeroed result block with its structure tag set. Callers take a fresh one before a library
// call, so that a value left by the call before is not read as the new one's.
RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The extra byte is for the NUL that ends the copied text; the last resize drops it and keeps the
// length really copied. A negative length from either query counts as 0.
std::string PaneText(HWND pane)
{
    const LONG n = WinQueryWindowTextLength(pane);
    std::string t(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    const LONG got = WinQueryWindowText(pane, static_cast<LONG>(t.size()), t.data());
    t.resize(static_cast<size_t>(got > 0 ? got : 0));
    return t;
}

// The change flag is cleared after the text is set, so that text put in by the form does not count
// as the person's edit.
void SetPaneText(HWND pane, const std::string &text)
{
    WinSetWindowText(pane, text.c_str());
    WinSendMsg(pane, MLM_SETCHANGED, MPFROMLONG(FALSE), MPVOID);
}

bool Changed(HWND pane)
{
    // A pane of 0, which EditPane gives for a read-only note, counts as unchanged.
    return pane && LONGFROMMR(WinSendMsg(pane, MLM_QUERYCHANGED, MPVOID, MPVOID)) != 0;
}

// Called after loading, writing and deleting. A banner that LoadNote put into the log is therefore
// no change by itself: if nothing is typed, a save writes nothing and closing raises no question.
void ClearModified(Note *n)
{
    WinSendMsg(n->log, MLM_SETCHANGED, MPFROMLONG(FALSE), MPVOID);
    WinSendMsg(n->entry, MLM_SETCHANGED, MPFROMLONG(FALSE), MPVOID);
}

void SetCursor(HWND pane, LONG at)
{
    WinSendMsg(pane, MLM_SETSEL, MPFROMLONG(at), MPFROMLONG(at));
}

// The pane a person types into: none in read-only mode or while the part is
// open for reading; the log in free editing or for a new note; else the entry.
HWND EditPane(const Note *n)
{
    if (n->mode == Mode::ReadOnly || (n->partOpen && n->access != kAccessWrite))
        return 0;
    if (n->mode == Mode::Free || n->newNote)
        return n->log;
    return n->entry;
}

// Drops the step and takes the pane's present text as the base for the next one. lastText has to
// match the pane at all times, because KeepForUndo and Typed save it as the earlier text without
// reading the pane.
void ForgetUndo(Note *n)
{
    n->undo = UndoStep{};
    const HWND pane = EditPane(n);
    n->lastText = pane ? PaneText(pane) : std::string();
}

// Before a command changes the editable pane: what Undo would bring back.
void KeepForUndo(Note *n, UndoKind kind)
{
    n->undo = UndoStep{kind, n->lastText};
}

// After a command has changed the pane: lastText catches up, while the step that KeepForUndo
// stored stays as it is.
void Edited(Note *n)
{
    const HWND pane = EditPane(n);
    n->lastText = pane ? PaneText(pane) : std::string();
}

// The person typed into a pane: the first change of a run keeps the text
// before it.
void Typed(Note *n, HWND pane)
{
    if (pane != EditPane(n))
        return;
    // Typing x and then y after ab stores ab at the x and leaves it alone at the y, while lastText
    // goes to abx and abxy; one Undo takes both letters out.
    if (n->undo.kind != UndoKind::Typing)
        n->undo = UndoStep{UndoKind::Typing, n->lastText};
    n->lastText = PaneText(pane);
}

// Undo works only while the editable pane is the one that last had the focus. A focus of 0 stands
// for the log, as in the other commands.
bool CanUndo(const Note *n)
{
    const HWND edit = EditPane(n);
    return edit && n->undo.kind != UndoKind::None && (n->focus ? n->focus : n->log) == edit;
}

// Exchanges two texts: the stored one goes into the pane, and the one it replaces is stored in its
// place, which is how a second Undo gets back to it.
void Undo(Note *n)
{
    if (!CanUndo(n))
        return;
    const HWND pane = EditPane(n);
    std::string now = PaneText(pane);
    const std::string back = std::move(n->undo.text);
    WinSetWindowText(pane, back.c_str());
    // Still a change of the note's, for the save to find.
    WinSendMsg(pane, MLM_SETCHANGED, MPFROMLONG(TRUE), MPVOID);
    // The cursor goes where the two texts begin to differ: going from abXc back to abc, it lands
    // at 2, after ab.
    size_t at = 0;
    while (at < back.size() && at < now.size() && back[at] == now[at])
        ++at;
    SetCursor(pane, static_cast<LONG>(at));
    n->undo.text = std::move(now);
    n->lastText = back;
}

// A new note in append-only mode has no older text to keep apart, so it is typed into the log and
// needs one pane only.
bool TwoPanes(const Note *n)
{
    return n->mode == Mode::AppendOnly && n->access == kAccessWrite && !n->newNote;
}

void Layout(Note *n)
{
    SWP f{};
    WinQueryWindowPos(n->frame, &f);
    // A minimized frame has no room to share out; the size message on restoring it leads back
    // here.
    if (f.fl & SWP_MINIMIZE)
        return;
    SWP c{};
    WinQueryWindowPos(n->client, &c);
    const LONG cx = c.cx, cy = c.cy, h = n->h, v = n->v, ch = n->ch;
    if (TwoPanes(n)) {
        // Window coordinates start at the bottom left, so the entry pane comes first and the log's
        // label last. With cy 400, ch 20 and v 10, a is 320 and half is 160: the entry spans 10 to
        // 170, its label 175 to 195, the log 205 to 365 and its label 370 to 390, which leaves a
        // gap of v at the top.
        const LONG a = cy - (2 * ch + 4 * v), half = a / 2;
        WinSetWindowPos(n->entry, 0, h, v, cx - 2 * h, half, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetWindowPos(n->entryText, 0, h, half + v + v / 2, cx - 2 * h, ch, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetWindowPos(n->log, 0, h, 2 * v + half + ch + v / 2, cx - 2 * h, half, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetWindowPos(n->logText, 0, h, 2 * half + ch + 3 * v, cx - 2 * h, ch, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    } else {
        // Hidden and not destroyed, since the next note opened in this window may need both panes.
        WinShowWindow(n->entry, FALSE);
        WinShowWindow(n->entryText, FALSE);
        WinShowWindow(n->logText, FALSE);
        WinSetWindowPos(n->log, 0, h, v, cx - 2 * h, cy - 2 * v, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    }
    // The frame is shown by its owner, which tells the client nothing but the
    // size it gets: the first layout in view brings the note's end into view.
    if (n->showLastLine && WinIsWindowVisible(n->frame))
        WinPostMsg(n->client, WM_NTS_SHOWLASTLINE, MPVOID, MPVOID);
}

// Gives the owner window the result of an open or a save. A path that has answered must not run on
// into a second answer. The message is posted even when no return block could be allocated, and
// then carries a null pointer.
void Answer(Note *n, ULONG msg, LONG result, void *object = nullptr)
{
    DM_MSG_RETURN *r = AllocDmMsgReturn(result, object);
    if (r)
        r->lSecondary = 0;
    WinPostMsg(n->low, msg, MPFROMP(r), MPFROMLONG(LOW_PANE_NOTE));
}

// Date and time are those of the call, so an appended entry is stamped when it is saved, not when
// the note was opened. If either query fails, the result is false and out is untouched.
bool Banner(std::string *out, const Note *n)
{
    char date[16] = {}, time[16] = {};
    if (NlsQueryDate(sizeof date, date) != 0 || NlsQueryTime(sizeof time, time) != 0)
        return false;
    *out = MakeBanner(date, time, n->userId);
    return true;
}

// The handle is given up even when the close call fails, which is only logged, so that the form
// can go on to another note or be destroyed. DeleteNote depends on a successful close and so makes
// the call itself.
void ClosePart(Note *n)
{
    if (n->partOpen && n->handle) {
        RCSTRUCT rc = Rc();
        if (const LONG r = ZarUdiCloseObject(n->session, n->handle, FALSE, nullptr, &rc); r != 0)
            Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiCloseObject");
    }
    n->partOpen = false;
    n->handle = nullptr;
}

// The note before may have left the log read-only, or with the raised limit of an oversized text;
// both are put back before new text arrives.
void EmptyPanes(Note *n)
{
    WinSendMsg(n->log, MLM_SETREADONLY, MPFROMLONG(FALSE), MPVOID);
    WinSendMsg(n->log, MLM_SETTEXTLIMIT, MPFROMLONG(kPaneLimit), MPVOID);
    SetPaneText(n->log, "");
    SetPaneText(n->entry, "");
    ForgetUndo(n);
}

// ---- opening ----

void StartOpen(Note *n)
{
    // A return of 0 means only that the open has started. Its end comes as WM_NTS_LOADNOTE, which
    // hands the result block to OpenDone.
    n->async =
        ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, n->client, WM_NTS_LOADNOTE, 0, 0};
    *n->openResult = Rc();
    const LONG r = ZarUdiOpenObject(n->session, &n->part, n->access, kPriority, FALSE, 0, &n->async, n->openResult);
    if (r != 0) {
        Log(__LINE__, kMsgOpen, static_cast<ULONG>(r), "ZarUdiOpenObject");
        // No message follows an open that did not start, so the block is freed and the owner
        // answered here.
        DA_FREE(n->openResult);
        n->openResult = nullptr;
        Answer(n, WM_DM_OPENRESULT, DM_OPEN_FAILED);
    }
}

// First half of an opening: leaves the former note, works out mode and access and gets the part
// opened. New and existing notes both go on in OpenDone, so the code after that point serves the
// two alike.
void Open(Note *n, const DMOPENBLOCK *blk, ULONG flags)
{
    // Has to come first, while handle and partOpen still belong to the former note.
    ClosePart(n);
    EmptyPanes(n);
    if (!blk) {
        Answer(n, WM_DM_OPENRESULT, DM_OPEN_FAILED);
        return;
    }
    // The id is copied at full field size and then ended by force, so it is a proper C string even
    // if uid fills the whole field.
    std::memcpy(n->itemId, blk->uid, sizeof n->itemId);
    n->itemId[sizeof n->itemId - 1] = '\0';
    n->mode =
        DecideMode(flags, LowQueryDisableFlag(n->low), LowCheckAccessControl(blk->pszPrivString, kPrivEditFreely) != 0);
    // Append-only needs write access as well: a save rewrites the whole part, old text included.
    n->access = n->mode == Mode::ReadOnly ? kAccessRead : kAccessWrite;
    // A missing part and a part without an item id both mean that nothing has been stored yet.
    n->newNote = !blk->pNotePart || blk->pNotePart->szItemID[0] == '\0';
    n->saved = false;
    if (!n->newNote)
        n->part = *blk->pNotePart;
    else
        n->part = OBJ{};
    n->openResult = static_cast<RCSTRUCT *>(DA_ALLOC(RCSTRUCT_SIZE));
    if (!n->openResult) {
        Log(__LINE__, kMsgNoMemory, kMsgNoMemory);
        Answer(n, WM_DM_OPENRESULT, DM_OPEN_FAILED);
        return;
    }
    if (n->newNote) {
        *n->openResult = Rc();
        // There is nothing to open, so the form posts the message itself; the zero code in the
        // block sends OpenDone on to LoadNote.
        WinPostMsg(n->client, WM_NTS_LOADNOTE, MPVOID, MPFROMP(n->openResult));
        return;
    }
    StartOpen(n);
}

// The common end of the read failures: closes the part that LoadNote has just taken over and turns
// the code into the result for OpenDone to send.
LONG LoadFailed(Note *n, ULONG code)
{
    Log(__LINE__, kMsgOpen, code);
    ClosePart(n);
    WinSendMsg(n->log, MLM_SETREADONLY, MPFROMLONG(FALSE), MPVOID);
    return code == kLibStorageGone ? DM_OPEN_FAILED_MSG : DM_OPEN_FAILED;
}

// Fills the panes once the part is open; for a new note handle is ignored and nothing is read. It
// also sets limits, read-only state, undo base and focus, but leaves the answer to OpenDone, so it
// must not call Answer.
LONG LoadNote(Note *n, OBJACC *handle)
{
    std::string banner;
    // Only free editing puts the banner into the log at opening. In append-only mode ComposeNote
    // adds it at the save.
    bool withBanner = n->mode == Mode::Free;
    if (withBanner && !Banner(&banner, n)) {
        Log(__LINE__, kMsgTime, 0);
        return DM_OPEN_FAILED;
    }
    std::string old;
    if (!n->newNote) {
        // Taken over before the first call that can fail, so that LoadFailed finds the handle and
        // closes it.
        n->handle = handle;
        n->partOpen = true;
        RCSTRUCT rc = Rc();
        // The seek to the end is there for the size, returned in ulParam1; a second seek goes back
        // to the start before the read.
        if (const LONG r = ZarUdiSeekObject(n->session, handle, FM_SEEK_END, 0, nullptr, &rc); r != 0)
            return LoadFailed(n, static_cast<ULONG>(r));
        n->partSize = static_cast<ULONG>(rc.ulParam1);
        if (n->partSize) {
            std::string bytes(n->partSize, '\0');
            rc = Rc();
            if (const LONG r = ZarUdiSeekObject(n->session, handle, FM_SEEK_SET, 0, nullptr, &rc); r != 0)
                return LoadFailed(n, static_cast<ULONG>(r));
            rc = Rc();
            if (const LONG r = ZarUdiReadObject(n->session, handle, bytes.data(), n->partSize, nullptr, &rc); r != 0)
                return LoadFailed(n, static_cast<ULONG>(r));
            // The read may bring fewer bytes than asked for, and NULs left at the end would show
            // as blanks. The cap keeps the string from growing if the count is larger than the
            // buffer.
            bytes.resize(static_cast<size_t>(rc.ulParam1) <= bytes.size() ? static_cast<size_t>(rc.ulParam1)
                                                                          : bytes.size());
            old = FromStored(bytes);
        }
        // This compares stored bytes, CRs included, so a note of many lines loses its banner a
        // little before the pane is really full. The note still opens, just without a new heading.
        if (withBanner && banner.size() + n->partSize > kPaneLimit) {
            MsgDisplayMessage(n->frame, kStrNote, nullptr, kMsgTooLong, MB_OK | MB_INFORMATION,
                              static_cast<USHORT>(kMsgTooLong), nullptr);
            withBanner = false;
        }
        if (old.size() > kPaneLimit) {
            // More than the panes hold: shown whole, and never saved over.
            MsgDisplayMessage(n->frame, kStrOverflowTitle, LoadText(n->res, kStrNote).c_str(), kMsgOverflow,
                              MB_OK | MB_INFORMATION, 0, nullptr);
            // This one change stops all editing: EditPane gives 0, TwoPanes is false and BeginSave
            // refuses, although the part stays open with write access.
            n->mode = Mode::ReadOnly;
            withBanner = false;
            WinSendMsg(n->log, MLM_SETTEXTLIMIT, MPFROMLONG(old.size()), MPVOID);
        }
    }
    const std::string text = old + (withBanner ? banner : std::string());
    WinSetWindowText(n->log, text.c_str());
    SetCursor(n->log, static_cast<LONG>(text.size()));
    if (n->mode == Mode::AppendOnly && !n->newNote) {
        // Old text, banner and entry have to fit together, so the entry gets what the old text
        // leaves: 14411 characters after an old text of 50000.
        WinSendMsg(n->entry, MLM_SETTEXTLIMIT, MPFROMLONG(EntryLimit(old.size())), MPVOID);
    } else {
        WinSendMsg(n->entry, MLM_SETTEXTLIMIT, MPFROMLONG(kPaneLimit), MPVOID);
    }
    const bool logReadOnly =
        n->access != kAccessWrite || n->mode == Mode::ReadOnly || (n->mode == Mode::AppendOnly && !n->newNote);
    WinSendMsg(n->log, MLM_SETREADONLY, MPFROMLONG(logReadOnly), MPVOID);
    // Has to follow the setting of the text, which may itself mark the pane as changed. ForgetUndo
    // then takes the loaded text as its base, so Undo cannot go back to the note before.
    ClearModified(n);
    ForgetUndo(n);
    n->showLastLine = true;
    Layout(n);
    // Without an editable pane the focus goes to the log, which can still be read and scrolled.
    const HWND focus = EditPane(n) ? EditPane(n) : n->log;
    n->focus = focus;
    WinSetFocus(HWND_DESKTOP, focus);
    return DM_OPEN_OK;
}

// Second half of an opening. It takes over rc and frees it, except on a retry, and sends the owner
// the result. A null rc is treated as a lack of memory.
void OpenDone(Note *n, RCSTRUCT *rc)
{
    LONG result = DM_OPEN_FAILED;
    bool retry = false;
    const ULONG code = rc ? rc->ulRC : kMsgNoMemory;
    if (code == kLibStorageGone) {
        result = DM_OPEN_FAILED_MSG;
    } else if (code == kLibPartBusy) {
        const std::string note = LoadText(n->res, kStrNote);
        if (MsgDisplayMessage(n->frame, kStrBusyTitle, note.c_str(), kMsgBusy, MB_RETRYCANCEL | MB_QUERY | MB_HELP,
                              kHelpBusy, nullptr) == MBID_RETRY) {
            retry = true;
            // The block is still openResult and serves the new open, which may free it at once; rc
            // must not be touched after this call.
            StartOpen(n); // answers the open itself when it cannot start
            return;
        }
        result = DM_OPEN_NOTOPENED;
    } else if (code == 0) {
        // For a part that was opened, ulParam1 holds its handle.
        result = LoadNote(n, reinterpret_cast<OBJACC *>(rc->ulParam1));
    }
    if (!retry) {
        Answer(n, WM_DM_OPENRESULT, result);
        // The pointer has to be cleared with the block, or Destroy would free it a second time.
        if (rc == n->openResult)
            n->openResult = nullptr;
        if (rc)
            DA_FREE(rc);
    }
}

// ---- saving ----

void SaveFailed(Note *n, int line, ULONG code, bool storage = false)
{
    // Logs the failure and tells the person, but does not answer the owner: the caller still has
    // to.
    Log(line, kMsgSave, code);
    const std::string note = LoadText(n->res, kStrNote);
    if (storage)
        MsgDisplayError(n->frame, kStrSaveTitle, note.c_str(), static_cast<USHORT>(kMsgStorage), MB_OK | MB_ERROR,
                        kHelpStorage, nullptr);
    else
        MsgDisplayError(n->frame, kStrSaveTitle, note.c_str(), static_cast<USHORT>(kMsgSave), MB_OK | MB_ERROR,
                        kHelpSave, nullptr);
}

// Reads the panes anew at each call. BeginSave uses it to test the size, SaveDone to get the bytes
// to write, so typing done in between is included. In append-only mode the log pane keeps the old
// text without the entry, so a second save writes old text, banner and entry over the first and
// does not add the entry twice.
std::optional<std::string> Composed(Note *n)
{
    std::string banner;
    if (!Banner(&banner, n))
        return std::nullopt;
    // Compose only holds views of these strings, so they need names that last until ComposeNote
    // returns.
    const std::string log = PaneText(n->log), entry = PaneText(n->entry);
    return ComposeNote(Compose{n->mode, n->newNote, log, banner, entry});
}

// Writes the note over the part from its start and cuts the part at the
// new end, so that nothing of an earlier, longer version stays behind it.
LONG WriteNote(Note *n, const std::string &bytes)
{
    // A failing step returns before ClearModified, so the panes still count as changed and the
    // next save starts over from the beginning of the part.
    RCSTRUCT rc = Rc();
    if (const LONG r = ZarUdiSeekObject(n->session, n->handle, FM_SEEK_SET, 0, nullptr, &rc); r != 0) {
        Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiSeekObject");
        return r;
    }
    rc = Rc();
    if (const LONG r =
            ZarUdiWriteObject(n->session, n->handle, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &rc);
        r != 0) {
        Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiWriteObject");
        return r;
    }
    rc = Rc();
    // For an empty note the result of the resize is ignored; for any other it decides the save.
    if (const LONG r = ZarUdiResizeObject(n->session, n->handle, static_cast<ULONG>(bytes.size()), nullptr, &rc);
        !bytes.empty() && r != 0) {
        Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiResizeObject");
        return r;
    }
    rc = Rc();
    if (const LONG r = ZarUdiReopenObject(n->session, n->handle, FM_OBJ_ACCESS_UPDATE, FALSE, TRUE, 0, nullptr, &rc);
        r != 0) {
        Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiReopenObject");
        return r;
    }
    n->partSize = static_cast<ULONG>(bytes.size());
    ClearModified(n);
    return 0;
}

// True also when no part is open, as there is nothing to delete then. Serves both a save that
// finds the log emptied and the owner's own delete request.
bool DeleteNote(Note *n)
{
    if (!n->partOpen)
        return true;
    RCSTRUCT rc = Rc();
    // The part is closed before it is deleted. If the close fails, handle and partOpen are kept,
    // so the note can still be written or closed later.
    if (const LONG r = ZarUdiCloseObject(n->session, n->handle, FALSE, nullptr, &rc); r != 0) {
        Log(__LINE__, kMsgClose, static_cast<ULONG>(r), "ZarUdiCloseObject");
        return false;
    }
    n->partOpen = false;
    n->handle = nullptr;
    rc = Rc();
    if (const LONG r = ZarUdiDeleteObject(n->session, &n->part, kDeleteOption, nullptr, &rc); r != 0) {
        Log(__LINE__, kMsgCall, static_cast<ULONG>(r), "ZarUdiDeleteObject");
        return false;
    }
    // Back to a note that was never stored: the next save creates a part instead of writing to the
    // deleted one.
    n->newNote = true;
    n->part = OBJ{};
    ClearModified(n);
    return true;
}

// First half of a save: decides what is to be done and makes sure that there is an open part.
// SaveDone does the writing, for a part already open as for one just created. Each path ends in
// one answer to the owner, given here or there.
void BeginSave(Note *n)
{
    if (n->mode == Mode::ReadOnly) {
        Answer(n, WM_DM_SAVERESULT, DM_SAVE_FAILED);
        return;
    }
    SaveState s;
    s.mode = n->mode;
    s.newNote = n->newNote;
    s.partOpen = n->partOpen;
    s.logChanged = Changed(n->log);
    s.logEmpty = WinQueryWindowTextLength(n->log) == 0;
    s.entryChanged = Changed(n->entry);
    switch (DecideSave(s)) {
    // Having nothing to write counts as a successful save; the owner still gets the part if one is
    // open.
    case SaveAction::Nothing: Answer(n, WM_DM_SAVERESULT, DM_SAVE_OK, n->partOpen ? &n->part : nullptr); return;
    case SaveAction::Delete: Answer(n, WM_DM_SAVERESULT, DeleteNote(n) ? DM_SAVE_OK : DM_SAVE_FAILED); return;
    case SaveAction::Write: break;
    }
    // Refused whole before anything is written: the entry stays in its pane.
    if (!Composed(n)) {
        const std::string limit = std::to_string(kStoredLimit);
        MsgDisplayMessage(n->frame, kStrNote, nullptr, kMsgAppendRefused, MB_OK | MB_ERROR, 0, limit.c_str(), nullptr);
        Answer(n, WM_DM_SAVERESULT, DM_SAVE_FAILED);
        return;
    }
    auto *rc = static_cast<RCSTRUCT *>(DA_ALLOC(RCSTRUCT_SIZE));
    if (!rc) {
        Log(__LINE__, kMsgNoMemory, kMsgNoMemory);
        Answer(n, WM_DM_SAVERESULT, DM_SAVE_FAILED);
        return;
    }
    *rc = Rc();
    if (n->partOpen) {
        // Filled in like the result of a create, with a zero code and the handle in ulParam2, so
        // SaveDone can treat both alike.
        rc->ulParam2 = reinterpret_cast<uintptr_t>(n->handle);
        WinPostMsg(n->client, WM_NTS_SAVENOTE, MPVOID, MPFROMP(rc));
        return;
    }
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    // The part is created under the item id that Open took from the owner's block.
    std::memcpy(obj.szItemID, n->itemId, sizeof obj.szItemID);
    n->part = obj;
    n->sms = SMS{};
    n->sms.ulStruct = SMS_STRUCT;
    n->async =
        ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, n->client, WM_NTS_SAVENOTE, 0, 0};
    // Set before the call, so that it is in place however soon the result message arrives.
    n->created = true;
    const LONG r = ZarUdiCreateObject(n->session, &n->part, NT_CONTENT_CLASS, &n->sms, kPriority, kCreateOpen,
                                      kCreateVersion, 0, NT_AFFILIATED_TYPE, nullptr, &n->async, rc);
    // The create did not start and no message will follow, so the block is freed and the owner
    // answered here.
    if (r != 0) {
        n->created = false;
        DA_FREE(rc);
        SaveFailed(n, __LINE__, static_cast<ULONG>(r));
        Answer(n, WM_DM_SAVERESULT, DM_SAVE_FAILED);
    }
}

// Second half of a save; takes over rc and frees it at the end. If the part was created but the
// writing fails, the part stays open, and the next save writes to it instead of creating another.
void SaveDone(Note *n, RCSTRUCT *rc)
{
    LONG result = DM_SAVE_FAILED;
    const bool created = n->created;
    // Reset whatever the outcome, or the next save of an open part would read ulParam1 as a newly
    // created one.
    n->created = false;
    if (!rc || rc->ulRC != 0) {
        SaveFailed(n, __LINE__, rc ? rc->ulRC : kMsgNoMemory, rc && rc->ulRC == kLibStorageGone);
    } else {
        if (created) {
            if (auto *obj = reinterpret_cast<OBJ *>(rc->ulParam1)) {
                // Copied before the library's block is freed; from here on the note works with its
                // own copy.
                n->part = *obj;
                RCSTRUCT f = Rc();
                ZarUdiFree(n->session, obj, &f);
            }
        }
        n->handle = reinterpret_cast<OBJACC *>(rc->ulParam2);
        n->access = kAccessWrite;
        n->partOpen = n->handle != nullptr;
        // The text may have grown since BeginSave tested it, so the size limit can still refuse
        // the note here.
        const auto bytes = Composed(n);
        if (!n->partOpen || !bytes) {
            SaveFailed(n, __LINE__, 0);
        } else if (const LONG r = WriteNote(n, *bytes); r != 0) {
            SaveFailed(n, __LINE__, static_cast<ULONG>(r), r == static_cast<LONG>(kLibStorageGone));
        } else {
            n->saved = true;
            result = DM_SAVE_OK;
        }
    }
    Answer(n, WM_DM_SAVERESULT, result, result == DM_SAVE_OK ? &n->part : nullptr);
    if (rc)
        DA_FREE(rc);
}

// ---- the Edit menu and Find ----

void InitMenu(Note *n, HWND menu)
{
    // Brings the Edit menu up to date as it opens. Copy needs only a selection and so works in a
    // read-only pane too; the commands that change text also need an editable pane.
    const HWND edit = EditPane(n);
    const HWND focus = n->focus ? n->focus : n->log;
    MRESULT sel = WinSendMsg(focus, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), MPVOID);
    MRESULT selEnd = WinSendMsg(focus, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), MPVOID);
    const bool hasSel = LONGFROMMR(selEnd) > LONGFROMMR(sel);
    // In an appended note the old log can have the focus while the entry is the editable pane; the
    // changing commands are then off.
    const bool editable = edit && !(edit == n->entry && focus == n->log) && n->access == kAccessWrite;
    // MIA_DISABLED is the mask in both cases, so the item's other attributes are left alone; the
    // value beside it turns the item off or on.
    auto set = [&](USHORT id, bool on) {
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
    };
    set(NT_CMD_COPY, hasSel);
    const bool undo = editable && CanUndo(n);
    set(NT_CMD_UNDO, undo);
    // The plain label stays unless a step can be taken back; otherwise the label names the kind of
    // step.
    USHORT label = kStrUndo;
    if (undo) {
        switch (n->undo.kind) {
        case UndoKind::Typing: label = kStrUndoTyping; break;
        case UndoKind::Cut: label = kStrUndoCut; break;
        case UndoKind::Paste: label = kStrUndoPaste; break;
        case UndoKind::Clear: label = kStrUndoClear; break;
        case UndoKind::None: break;
        }
    }
    const std::string text = LoadText(n->res, label);
    WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(NT_CMD_UNDO), MPFROMP(text.c_str()));
    set(NT_CMD_CUT, editable && hasSel);
    set(NT_CMD_DELETE, editable && hasSel);
    set(NT_CMD_PASTE, editable && focus == edit);
}

// Searches from the cursor to the end of the pane that last had the focus, and does not start
// again from the top. A match is selected with the cursor at its end, so the next search goes on
// behind it: aa in aaaa is found at 0, then at 2, then no more.
void Find(Note *n, HWND dlg)
{
    // Room for 128 characters and the NUL, matching the limit FindDlgProc sets on the field.
    char pattern[129] = {};
    WinQueryDlgItemText(dlg, NT_ID_FINDTEXT, sizeof pattern, pattern);
    const bool matchCase = LONGFROMMR(WinSendDlgItemMsg(dlg, NT_ID_MATCHCASE, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    const HWND pane = n->focus ? n->focus : n->log;
    const std::string text = PaneText(pane);
    const size_t from = LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), MPVOID));
    const size_t at = FindText(text, from, pattern, matchCase);
    if (at == std::string::npos) {
        MsgDisplayMessage(dlg, kStrFindTitle, nullptr, kMsgNotFound, MB_OK | MB_INFORMATION | MB_MOVEABLE | MB_HELP,
                          kHelpNotFound, nullptr);
        return;
    }
    WinSendMsg(pane, MLM_SETSEL, MPFROMLONG(at), MPFROMLONG(at + std::strlen(pattern)));
}

void Help(Note *n, ULONG msg, ULONG panel);

// Accelerator keys come here as well as menu choices, so a command cannot count on InitMenu having
// disabled it: Undo, Cut, Paste and Delete check the pane for themselves.
void Command(Note *n, USHORT id)
{
    const HWND focus = n->focus ? n->focus : n->log;
    switch (id) {
    case NT_CMD_COPY: WinSendMsg(focus, MLM_COPY, MPVOID, MPVOID); break;
    case NT_CMD_UNDO: Undo(n); break;
    case NT_CMD_CUT:
    case NT_CMD_PASTE:
    case NT_CMD_DELETE: {
        // For a read-only note EditPane is 0, which is never the focused pane, so nothing is
        // changed there.
        if (focus != EditPane(n))
            break;
        // Must come before the pane changes, while lastText is still the text to bring back.
        KeepForUndo(n, id == NT_CMD_CUT ? UndoKind::Cut : id == NT_CMD_PASTE ? UndoKind::Paste : UndoKind::Clear);
        const LONG from = LONGFROMMR(WinSendMsg(focus, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), MPVOID));
        const LONG to = LONGFROMMR(WinSendMsg(focus, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), MPVOID));
        if (id == NT_CMD_DELETE && to == from) {
            // The Delete key comes here through the accelerators and goes no
            // further: without a selection it takes the character after the cursor.
            const std::string text = PaneText(focus);
            size_t len = from < static_cast<LONG>(text.size()) ? 1 : 0;
            // Bytes of the form 10xxxxxx continue a UTF-8 character and have to go with its first
            // byte: with C3 A9 at the cursor, len grows from 1 to 2. At the end of the text len
            // stays 0.
            while (from + static_cast<LONG>(len) < static_cast<LONG>(text.size()) &&
                   (static_cast<unsigned char>(text[static_cast<size_t>(from) + len]) & 0xC0) == 0x80)
                ++len;
            WinSendMsg(focus, MLM_DELETE, MPFROMLONG(from), MPFROMLONG(len));
        } else {
            const ULONG msg = id == NT_CMD_CUT ? MLM_CUT : id == NT_CMD_PASTE ? MLM_PASTE : MLM_CLEAR;
            WinSendMsg(focus, msg, MPVOID, MPVOID);
        }
        Edited(n);
        // The texts are compared, not the selection, so pasting a text over its equal leaves no
        // step either.
        if (n->lastText == n->undo.text)
            n->undo = UndoStep{}; // nothing was selected: nothing to take back
        break;
    }
    case NT_CMD_FIND:
        // There is one Find dialog at most; asking again moves the focus to it.
        if (n->find) {
            WinSetFocus(HWND_DESKTOP, n->find);
            break;
        }
        // The dialog does not hold up the form and keeps the note's pointer, so it has to be
        // destroyed before the note is.
        n->find = WinLoadDlg(HWND_DESKTOP, n->client, FindDlgProc, n->res, NT_DLG_FIND, n);
        if (n->find)
            WinShowWindow(n->find, TRUE);
        break;
    case kCmdHelpForHelp: Help(n, HM_DISPLAY_HELP, 0); break;
    case kCmdHelpGeneral: Help(n, HM_DISPLAY_HELP, kHelpGeneral); break;
    case kCmdHelpKeys: Help(n, HM_DISPLAY_HELP, kKeysHelpPanel); break;
    case kCmdHelpIndex: Help(n, HM_HELP_INDEX, 0); break;
    case kCmdProductInfo: DisplayLogo(n->low, 1); break;
    case kCmdHelpPanel: Help(n, HM_DISPLAY_HELP, kHelpPanel); break;
    default: break;
    }
}

void Control(Note *n, USHORT id, USHORT code)
{
    if (id != NT_ID_LOG && id != NT_ID_ENTRY)
        return;
    // The overflow codes share one message: the person learns that the text did not fit, whichever
    // limit was met.
    if ((code >= kMleOverflowFirst && code <= kMleOverflowLast) || code == kMleUndoOverflow) {
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgOverflow, 0, kStrTooLong, nullptr);
        MsgDisplayMessage(n->frame, kStrOverflowTitle, LoadText(n->res, kStrNote).c_str(), kMsgOverflow,
                          MB_OK | MB_INFORMATION, 0, nullptr);
    } else if (code == kMleChange) {
        Typed(n, WinWindowFromID(n->client, id));
    } else if (code == kMleSetFocus) {
        n->focus = WinWindowFromID(n->client, id);
    } else if (code == kMleClipboardFail) {
        DALogError(kSource, static_cast<uint16_t>(__LINE__), kMsgClipboard, 0, kStrClipboard, nullptr);
        MsgDisplayError(n->frame, kStrClipTitle, nullptr, static_cast<USHORT>(kMsgClipboard), MB_OK | MB_ERROR,
                        kHelpClipboard, nullptr);
    }
}

// The last screenful of the log in view: the cursor first at the end of the
// first line of it, then at the end of the text, so that the pane scrolls
// down to show exactly those lines.
void ShowLastLine(Note *n)
{
    // A request for one scroll only, cleared first because Layout and WM_SHOW can both have posted
    // the message.
    n->showLastLine = false;
    const LONG lines = LONGFROMMR(WinSendMsg(n->log, MLM_QUERYLINECOUNT, MPVOID, MPVOID));
    if (lines <= 0)
        return;
    SWP p{};
    WinQueryWindowPos(n->log, &p);
    // Keeps the division below from a zero line height.
    const LONG line = n->ch > 0 ? n->ch : 1;
    // The pane wraps its words and has no horizontal scroll bar: its border alone takes room.
    const LONG room = p.cy - 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    const LONG fit = room > 0 ? room / line : 0;
    if (lines > fit) {
        const std::string text = PaneText(n->log);
        // The start of the first line of the last screenful.
        size_t at = text.size();
        // Goes back one line feed in each round. Searching from at - 1 avoids finding the same one
        // again, and at > 0 keeps that from wrapping. For the five lines a to e and a fit of 3, at
        // becomes 7, 5 and 3.
        for (LONG i = 0; i < fit && at > 0; ++i) {
            const size_t nl = text.rfind('\n', at - 1);
            at = nl == std::string::npos ? 0 : nl;
        }
        SetCursor(n->log, static_cast<LONG>(at));
        SetCursor(n->log, static_cast<LONG>(text.size()));
    }
    // Otherwise the whole note is in view, and the cursor stays where the
    // opening put it (after a new entry's banner).
}

void Activate(Note *n, HWND hwnd, bool active)
{
    MDIActivate(hwnd, active, 0);
    if (active) {
        AddAccelTable(n->frame, kAccelEdit);
        // Posted, so that the focus is looked at only after this message has been dealt with.
        WinPostMsg(hwnd, WM_NTS_ACTIVATE1, MPVOID, MPVOID);
    } else {
        DelAccelTable(n->frame, NT_CMD_UNDO, NT_CMD_FIND);
    }
}

// After activation the focus goes back to the pane that last had it, unless
// the person has put it on one of the note's panes or its frame controls.
void FocusAfterActivation(Note *n)
{
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    if (focus == n->log || focus == n->entry)
        return;
    if (focus && focus != n->frame && focus != n->client && WinQueryWindow(focus, QW_PARENT) == n->frame)
        return; // the system menu, the buttons or the menu bar
    WinSetFocus(HWND_DESKTOP, n->focus ? n->focus : n->log);
}

// Does nothing when the frame has no help instance.
void Help(Note *n, ULONG msg, ULONG panel)
{
    if (const HWND help = WinQueryHelpInstance(n->frame))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

// Goes by EditPane, so a note opened as too long to edit also gets a read-only panel.
ULONG HelpPanel(const Note *n)
{
    if (EditPane(n))
        return kHelpEditable;
    return WinQueryFocus(HWND_DESKTOP) == n->log ? kHelpReadOnlyLog : kHelpReadOnlyOther;
}

// The order matters. The part is closed while its handle is known, and the Find dialog goes while
// the note still exists, because its WM_DESTROY writes to the note. The window word is cleared
// before the delete, so that a later message finds no note.
void Destroy(Note *n, HWND hwnd)
{
    ClosePart(n);
    if (n->find)
        WinDestroyWindow(n->find);
    if (n->openResult)
        DA_FREE(n->openResult);
    MDIDestroy(hwnd, nullptr);
    WinSetWindowPtr(hwnd, kDataAt, nullptr);
    delete n;
}

} // namespace

} // namespace kqz::nt

using namespace kqz::nt;

KQZ_BEGIN_C

static MRESULT NotePaneProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The pane's parent is the client, whose window word leads to the note. A key that PaneKey has
    // used ends here.
    if (msg == WM_CHAR)
        if (Note *n = NoteOf(WinQueryWindow(hwnd, QW_PARENT)); n && PaneKey(n, hwnd, mp1, mp2))
            return MRFROMLONG(TRUE);
    // Null until the first pane has been subclassed and its procedure stored; a message in between
    // gets the default handling.
    const PFNWP own = editProc.load();
    return own ? own(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT FindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the pointer, so the cases that need the note test it.
    auto *n = static_cast<Note *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        WinSendDlgItemMsg(hwnd, NT_ID_FINDTEXT, EM_SETTEXTLIMIT, MPFROMSHORT(128), MPVOID);
        // OK is off while there is nothing to search for; the EN_CHANGE case switches it as the
        // field fills or empties.
        WinEnableWindow(WinWindowFromID(hwnd, DID_OK), FALSE);
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == NT_ID_FINDTEXT && SHORT2FROMMP(mp1) == EN_CHANGE)
            WinEnableWindow(WinWindowFromID(hwnd, DID_OK),
                            WinQueryWindowTextLength(WinWindowFromID(hwnd, NT_ID_FINDTEXT)) > 0);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (n && SHORT1FROMMP(mp1) == DID_OK) {
            // Handled without WinDefDlgProc, which would dismiss the dialog; it stays open for the
            // next search.
            Find(n, hwnd);
            return MRFROMLONG(0);
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL)
            WinDestroyWindow(hwnd);
        return MRFROMLONG(0);
    case WM_CLOSE: WinDestroyWindow(hwnd); return MRFROMLONG(0);
    case WM_DESTROY:
        if (n) {
            // Also reached when the note itself destroys the dialog. The message is posted so that
            // the pane gets the focus back after the dialog has gone.
            n->find = 0;
            WinPostMsg(n->client, WM_NTS_FIND_DONE, MPVOID, MPVOID);
        }
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The owner's requests come in as WM_DM messages, the form's own later steps as posted WM_NTS
// messages. While the window is being created n is null, so the cases test it before use.
MRESULT NoteFormWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Note *n = NoteOf(hwnd);
    switch (msg) {
    case WM_CREATE:
        // A result of 1 stops the creation of the window.
        if (!MDIChildInit(hwnd, TRUE, nullptr))
            return MRFROMLONG(1);
        return MRFROMLONG(0);
    case WM_DM_OPENOBJECT:
        if (n)
            Open(n, static_cast<const DMOPENBLOCK *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_NTS_LOADNOTE:
        if (n)
            OpenDone(n, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case WM_DM_SAVEOBJECT:
        if (n)
            BeginSave(n);
        return MRFROMLONG(0);
    case WM_NTS_SAVENOTE:
        if (n)
            SaveDone(n, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case WM_DM_REQUESTCLOSEOBJECT: {
        // A read-only note has no editable pane and so can close at any time.
        const HWND edit = n ? EditPane(n) : 0;
        return static_cast<MRESULT>(AllocMsgReturn(edit && Changed(edit) ? DM_CLOSE_UNSAVED : DM_CLOSE_MAY));
    }
    case WM_DM_CLOSEOBJECT:
        if (n) {
            ClosePart(n);
            if (n->find) {
                WinDestroyWindow(n->find);
                n->find = 0;
            }
            // Destroying the frame takes the client with it, and Destroy deletes the note, so n
            // must not be used after this. With a zero mp1 the window stays, emptied, ready for
            // another note.
            if (LONGFROMMP(mp1)) {
                WinDestroyWindow(n->frame);
                return static_cast<MRESULT>(AllocMsgReturn(0));
            }
            EmptyPanes(n);
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    case WM_DM_DELETEOBJECT:
        if (n) {
            const bool ok = DeleteNote(n);
            WinPostMsg(n->low, WM_DM_DELETERESULT, MPFROMP(AllocDmMsgReturn(ok ? 0 : 1, nullptr)),
                       MPFROMLONG(LOW_PANE_NOTE));
        }
        return MRFROMLONG(0);
    case WM_DM_FLUSH: return MRFROMLONG(0);
    case WM_NTS_FIND_DONE:
        if (n)
            WinSetFocus(HWND_DESKTOP, n->focus ? n->focus : n->log);
        return MRFROMLONG(0);
    case WM_INITMENU:
        if (!n)
            return MRFROMLONG(0);
        // Help asked for while the menu is open is the note's.
        if (const HWND help = WinQueryHelpInstance(n->frame))
            WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(n->frame), MPFROMHWND(n->frame));
        if (SHORT1FROMMP(mp1) == NT_MENU_EDIT)
            InitMenu(n, HWNDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (n)
            Command(n, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (n)
            Control(n, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_SIZE:
        if (n)
            Layout(n);
        return MRFROMLONG(0);
    case WM_SHOW:
        // Covers a layout that ran before the frame was visible and so did not ask for the scroll.
        if (n && SHORT1FROMMP(mp1) && n->showLastLine)
            WinPostMsg(hwnd, WM_NTS_SHOWLASTLINE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_NTS_SHOWLASTLINE:
        if (n && n->showLastLine)
            ShowLastLine(n);
        return MRFROMLONG(0);
    // Posted on, so that accelerators and focus are changed after the activation message itself
    // has been handled.
    case WM_ACTIVATE: WinPostMsg(hwnd, WM_NTS_ACTIVATE, mp1, MPVOID); return MRFROMLONG(0);
    case WM_NTS_ACTIVATE:
        if (n)
            Activate(n, hwnd, SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(0);
    case WM_NTS_ACTIVATE1:
        if (n)
            FocusAfterActivation(n);
        return MRFROMLONG(0);
    case WM_HELP:
        if (n)
            Help(n, HM_DISPLAY_HELP, HelpPanel(n));
        return MRFROMLONG(0);

    // Closes nothing by itself: the owner is told, and the window stays until WM_DM_CLOSEOBJECT or
    // its destruction.
    case WM_CLOSE:
        if (n)
            WinPostMsg(n->low, WM_DM_CLOSE, MPFROMLONG(1), MPVOID);
        return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    case WM_DESTROY:
        if (n)
            Destroy(n, hwnd);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds the frame, the client and both panes and returns the client, or 0 on failure. Nothing is
// loaded yet: that waits for WM_DM_OPENOBJECT.
HWND NfCreateNoteFormWin(SIMSESSION *hSession, HWND hwndLow, SWP, const char *pszUserID, void *)
{
    auto *n = new (std::nothrow) Note;
    if (!n) {
        Log(__LINE__, kMsgNoMemory, kMsgNoMemory);
        return 0;
    }
    n->session = hSession;
    n->low = hwndLow;
    n->userId = pszUserID ? pszUserID : "";
    GetResourceDLLHandle(&n->res);
    n->sms.ulStruct = SMS_STRUCT;
    n->sms.lSMSRetention = kRetention;
    QuerySpacingSize(&n->v, &n->h);
    n->ch = QueryCharacterHeight();
    const HAB hab = WinQueryAnchorBlock(hwndLow);
    // The extra bytes hold two pointers: the MDI child's and, at kDataAt, the note.
    if (!WinRegisterClass(hab, kClass, NoteFormWinProc, CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_SIZEREDRAW,
                          2 * sizeof(void *))) {
        Log(__LINE__, kMsgWindow, 0);
        delete n;
        return 0;
    }
    ULONG fcf = FCF_TITLEBAR | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON | FCF_ACCELTABLE;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(hwndLow, 0, &fcf, kClass, "", 0, n->res, kResources, &client);
    if (!frame || !client) {
        Log(__LINE__, kMsgWindow, 0);
        if (frame)
            WinDestroyWindow(frame);
        // The window word is not set yet, so WM_DESTROY found no note to delete and it has to be
        // done here.
        delete n;
        return 0;
    }
    WinSetOwner(frame, hwndLow);
    n->frame = frame;
    n->client = client;
    WinSetWindowPtr(client, kDataAt, n);
    const std::string title = LoadText(n->res, kStrTitle);
    if (title.empty())
        Log(__LINE__, kMsgText, 0);
    WinSetWindowText(frame, title.c_str());
    const ULONG style = WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL;
    n->log = WinCreateWindow(client, WC_MLE, "", style, 0, 0, 0, 0, client, HWND_TOP, NT_ID_LOG, nullptr, nullptr);
    // Starts hidden; Layout shows it when a note needs two panes.
    n->entry = WinCreateWindow(client, WC_MLE, "", style & ~WS_VISIBLE, 0, 0, 0, 0, client, HWND_TOP, NT_ID_ENTRY,
                               nullptr, nullptr);
    n->logText = WinCreateWindow(client, WC_STATIC, LoadText(n->res, kStrLogText).c_str(), SS_TEXT, 0, 0, 0, 0, client,
                                 HWND_TOP, NT_ID_LOGTEXT, nullptr, nullptr);
    n->entryText = WinCreateWindow(client, WC_STATIC, LoadText(n->res, kStrEntryText).c_str(), SS_TEXT, 0, 0, 0, 0,
                                   client, HWND_TOP, NT_ID_ENTRYTEXT, nullptr, nullptr);
    if (!n->log || !n->entry) {
        Log(__LINE__, kMsgWindow, 0);
        // The window owns the note by now: destroying the frame leads to Destroy, which deletes
        // it, so a delete here would be the second.
        WinDestroyWindow(frame);
        return 0;
    }
    // Both panes are of the same window class, so one stored procedure serves the two.
    for (HWND pane : {n->log, n->entry}) {
        if (const PFNWP own = WinSubclassWindow(pane, NotePaneProc))
            editProc.store(own);
        WinSendMsg(pane, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT), MPVOID);
        WinSendMsg(pane, MLM_SETTEXTLIMIT, MPFROMLONG(kPaneLimit), MPVOID);
    }
    n->focus = n->log;
    return client;
}

KQZ_END_C
