// The import dialog: the files chosen through drive, directory and path
// field, the data format and work basket, and the start of an import run.
// It lives on its request's thread; the import thread reaches its controls
// only through sent messages.
#include "imint.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"

#include "kqz/dos_proc.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace kqz::im {

namespace {

LONG Count(HWND d, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(d, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

std::string ItemText(HWND d, ULONG id, LONG i)
{
    // The cast back to SHORT restores the sign of the 16-bit reply. Without it a negative error
    // code would read as a large positive length and pass the test below.
    const LONG len =
        static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(d, id, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(i), MPVOID)));
    if (len < 0)
        return {};
    // One byte more than the text, because the list box ends the copy with a NUL: a text of 5
    // characters gets 6 bytes, and the resize after the query drops the spare one.
    std::string s(static_cast<size_t>(len) + 1, '\0');
    WinSendDlgItemMsg(d, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, len + 1), MPFROMP(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Returns the place the entry really took, or a negative value on failure. With LIT_SORTASCENDING
// the list box chooses that place, so callers must use the returned index for anything they attach
// to the entry.
LONG Insert(HWND d, ULONG id, LONG at, const std::string &text)
{
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(d, id, LM_INSERTITEM, MPFROMSHORT(at), MPFROMP(text.c_str()))));
}

// Walks a multiple selection: pass LIT_FIRST to begin, then each returned index to get the next. A
// negative result ends the walk.
LONG NextSelected(HWND d, ULONG id, LONG after)
{
    return static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(d, id, LM_QUERYSELECTION, MPFROMSHORT(after), MPVOID)));
}

void Enable(HWND d, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(d, id), on ? TRUE : FALSE);
}

bool Checked(HWND d, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(d, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

std::string PathFieldText(HWND d)
{
    // Room for kPathMax + 1 characters and the NUL, matching the text limit that Initialise sets
    // on the field. A text one character too long therefore arrives whole and can be classified as
    // too long instead of being cut to fit.
    std::string s(kPathMax + 2, '\0');
    WinQueryDlgItemText(d, kIdPath, static_cast<LONG>(s.size()), s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

void ShowError(HWND owner, ULONG msg, const char *insert = nullptr)
{
    MsgDisplayError(owner, kStrCaption, nullptr, static_cast<USHORT>(msg), MB_OK | MB_ERROR, static_cast<USHORT>(msg),
                    insert, nullptr);
}

// The selected list's files, without its heading line.
std::vector<std::string> SelectedFiles(HWND d)
{
    std::vector<std::string> out;
    for (LONG i = 1, n = Count(d, kIdSelected); i < n; ++i)
        out.push_back(ItemText(d, kIdSelected, i));
    return out;
}

void EnableImport(HWND d, bool on)
{
    Enable(d, kIdImport, on);
}

// Subclass procedure of the directory list. It turns the Enter key into the LN_ENTER notification,
// so that the keyboard reaches DirEntered by the same way as a double click. Other messages go on
// to the procedure saved in r->dirListProc.
MRESULT DirListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND dialog = WinQueryWindow(hwnd, QW_PARENT);
    ImportRequest *r = RequestOf(dialog);
    if (msg == WM_CHAR && r) {
        const USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        // Only the key going down counts. Its release arrives as a WM_CHAR too and would otherwise
        // enter a second directory for one key press.
        if ((fs & KC_VIRTUALKEY) && !(fs & KC_KEYUP) && (vk == VK_NEWLINE || vk == VK_ENTER)) {
            WinSendMsg(dialog, WM_CONTROL, MPFROM2SHORT(kIdDirs, LN_ENTER), MPFROMHWND(hwnd));
            return MRFROMLONG(TRUE);
        }
    }
    return r && r->dirListProc ? r->dirListProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool FillClassListBox(HWND d, ImportRequest *r)
{
    WinSendDlgItemMsg(d, kIdClasses, LM_DELETEALL, MPVOID, MPVOID);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG got = Qx3ListContentClasses(r->session, FM_CC_LIST_ALL, nullptr, &rc);
    if (got != 0 || !rc.ulParam1) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(got), "Qx3ListContentClasses");
        return false;
    }
    r->classes = reinterpret_cast<CONTENTCLASSINFO *>(rc.ulParam1);
    r->classCount = static_cast<ULONG>(rc.ulParam2);
    for (ULONG i = 0; i < r->classCount; ++i) {
        // The list sorts by name, so an entry's place says nothing about its index in r->classes;
        // the item handle carries that index. If classes[0] is "Text" and classes[1] is "Image",
        // the entry at 0 is "Image" with handle 1.
        const LONG at = Insert(d, kIdClasses, LIT_SORTASCENDING, r->classes[i].szCCName);
        if (at < 0 || !WinSendDlgItemMsg(d, kIdClasses, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i))) {
            Log(__LINE__, kMsgStartFailed, 0, "LM_SETITEMHANDLE");
            return false;
        }
    }
    WinSendDlgItemMsg(d, kIdClasses, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    return true;
}

bool FillWorkbasketListBox(HWND d, ImportRequest *r)
{
    WinSendDlgItemMsg(d, kIdBaskets, LM_DELETEALL, MPVOID, MPVOID);
    const ULONG got = GetListOfWorkbaskets(r->session, &r->basketCount, &r->baskets);
    // A failed query is logged and then treated as a user without baskets, so files can still be
    // imported without one. The function returns false only when the list box refuses an entry or
    // its handle.
    if (got != 0) {
        Log(__LINE__, rq::kLogLibrary, got, "GetListOfWorkbaskets");
        r->basketCount = 0;
    }
    bool any = false;
    for (ULONG i = 0; i < r->basketCount; ++i) {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (const LONG q = Qx3QueryPrivBuffer(r->baskets[i].szWorkBasketPrivString, kPrivAddToBasket, &rc); q != 0) {
            Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(q), "Qx3QueryPrivBuffer");
            continue;
        }
        // Baskets the user may not add to are left out, so places in the list and indexes in
        // r->baskets drift apart. With three baskets and only the last one allowed, the single
        // entry stands at 0 with handle 2.
        if (!rc.usParam)
            continue;
        const LONG at = Insert(d, kIdBaskets, LIT_END, r->baskets[i].szName);
        if (at < 0 || !WinSendDlgItemMsg(d, kIdBaskets, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i)))
            return false;
        any = true;
    }
    // With no usable basket the list shows one explanatory line, which gets no basket index as its
    // handle. Both controls are disabled so that this line cannot be chosen as a basket.
    if (!any) {
        Insert(d, kIdBaskets, LIT_END, LoadText(r->resource, kStrNoBasket));
        Enable(d, kIdToBasket, false);
        Enable(d, kIdBaskets, false);
    }
    WinSendDlgItemMsg(d, kIdBaskets, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    return true;
}

// The length of the longest head of text within room bytes that ends on a
// character boundary of the process's code page (UTF-8).
size_t CharBoundary(std::string_view text, size_t room)
{
    if (text.size() <= room)
        return text.size();
    // text[n] is the first byte that would be cut off. While it is a UTF-8 continuation byte, the
    // cut lies inside a character and moves back. For the bytes 61 C3 A9 and room 2, text[2] is
    // A9, so n becomes 1; text[1] is C3, a lead byte, and the result is 1.
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Builds the attribute values of imported documents: the fixed text, the
// user, and where the time stamp goes.
bool SetUpAttributes(HWND d, ImportRequest *r)
{
    // This rebuilds r->attrs with zeroed values and reports its own errors, which is why
    // Initialise shows no message when this step fails. r->attrList points into those values, so
    // below they are only written in place; adding or removing slots would leave the pointers
    // dangling.
    if (GetIndexClassAttrs(r, d) != 0)
        return false;
    const std::string text = LoadText(r->resource, kStrSaveText);
    for (size_t i = 0; i < r->attrs.size(); ++i) {
        AttrSlot &a = r->attrs[i];
        // A text of the resource module longer than its attribute takes is
        // cut on a character boundary: a translation must not stop imports.
        const size_t room = std::min(a.maxLength, kValueSize - 1);
        if (a.id == kAttrText)
            std::memcpy(a.value, text.data(), CharBoundary(text, room));
        else if (a.id == kAttrUser)
            std::memcpy(a.value, r->userId, CharBoundary(r->userId, room));
        else if (a.id == kAttrStamp) {
            // Only the position is noted here. The import thread writes the time itself before
            // each file, so every document gets its own stamp.
            r->hasStamp = true;
            r->stampPos = static_cast<USHORT>(i);
        }
    }
    return true;
}

void FillFileListBox(HWND d, ImportRequest *r, const std::string &typed, bool changed)
{
    const std::string mask = DetermineFileNameMask(typed);
    // The same mask in an unchanged directory needs no new search. The caller passes changed as
    // true when the directory is another one, which refills the list even under the same mask.
    if (mask == r->mask && !changed)
        return;
    r->mask = mask;
    WinSendDlgItemMsg(d, kIdFiles, LM_DELETEALL, MPVOID, MPVOID);
    const std::vector<std::string> selected = SelectedFiles(d);
    // The kernel's search tells case apart; the mask does not.
    const std::string spec = std::string(r->currentPath) + "*.*";
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG n = 1;
    if (EU_DosFindFirst(d, 1, spec.c_str(), &hdir, FILE_NORMAL, &found, sizeof found, &n, FIL_STANDARD) != 0)
        return;
    do {
        if (MaskMatches(mask, found.achName) && !NamedInSelected(found.achName, selected))
            Insert(d, kIdFiles, LIT_SORTASCENDING, found.achName);
        // The count is both input and output of DosFindNext: entries wanted going in, entries
        // found coming out. It is set again for each round, and the loop test relies on the value
        // that comes back.
        n = 1;
    } while (DosFindNext(hdir, &found, sizeof found, &n) == 0 && n == 1);
    DosFindClose(hdir);
    // The heading goes in last and at 0, after the sorted inserts, so that no file name can be
    // sorted above it. The selection code takes item 0 for the heading without looking at its
    // text.
    Insert(d, kIdFiles, 0, LoadText(r->resource, kStrFilesHeading));
}

// The path field drives the lists. Changing its text raises EN_CHANGE, which ImportDlgProc answers
// with PathChanged, so DriveSelected and DirEntered only set the field and leave the refilling to
// that call.
void SetPathField(HWND d, const std::string &text)
{
    WinSetDlgItemText(d, kIdPath, text.c_str());
}

// Brings drive, directory list and file list into line with the path field. It runs on each change
// of the text, whether typed by the user or set by the dialog, so it can be entered again from the
// SetPathField call below.
void PathChanged(HWND d, ImportRequest *r)
{
    const std::string text = PathFieldText(d);
    switch (ClassifyPathText(text)) {
    case PathText::Refresh:
        // Remembers that the lists were emptied. The next full path then goes through the drive
        // change even if the drive is the same, and until then DriveSelected and DirEntered leave
        // the field's text alone.
        r->refreshPending = true;
        WinSendDlgItemMsg(d, kIdDirs, LM_DELETEALL, MPVOID, MPVOID);
        WinSendDlgItemMsg(d, kIdFiles, LM_DELETEALL, MPVOID, MPVOID);
        Insert(d, kIdFiles, 0, LoadText(r->resource, kStrFilesHeading));
        return;
    case PathText::Typing: return;
    case PathText::TooLong: {
        const std::string limit = std::to_string(kPathMax);
        ShowError(d, kMsgPathTooLong, limit.c_str());
        return;
    }
    case PathText::Path: break;
    }
    // Each way out from here on has to put the old pointer back, the early returns included.
    const HPOINTER old = WinDisplayHourGlass(0, TRUE);
    std::string typed = text;
    // Only the drive letter is folded, since it is compared with the drive list and turned into a
    // number. "c:\Docs\*.txt" becomes "C:\Docs\*.txt"; the rest keeps its case.
    if (typed[0] >= 'a' && typed[0] <= 'z')
        typed[0] = static_cast<char>(typed[0] - 'a' + 'A');
    const ULONG drive = EU_DiskNumFromChar(typed[0]);
    bool forced = false;
    if (drive != r->curDrive || r->initialising || r->refreshPending) {
        const ULONG set = EU_DosSetDefaultDisk(d, kIdDrives, kIdPath, drive, &r->curDrive);
        if (set != 0) {
            // A drive that is merely not ready stays in the list and brings no message here. Any
            // other error shows a message and takes the drive out of the list.
            if (set != ERROR_NOT_READY) {
                ShowError(d, kMsgDriveUnusable);
                EU_DeleteDrive(d, kIdDrives, typed[0], &r->curDir);
            }
            // Cleared before the field is set, because the new text brings PathChanged again and a
            // flag still set would send that call through the drive change once more. The field
            // falls back to the root of the drive in r->curDrive.
            r->refreshPending = false;
            SetPathField(d, std::string(1, EU_DiskCharFromNum(r->curDrive)) + ":\\");
            WinDisplayHourGlass(old, FALSE);
            return;
        }
        const std::string entry = std::string(1, typed[0]) + ":";
        LONG at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
            d, kIdDrives, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(entry.c_str()))));
        // A drive missing from the list may have appeared since it was filled, so the list is
        // built again and searched a second time. If it is still missing, the path is used without
        // a selected entry.
        if (at < 0) {
            EU_FillDriveListBox(&r->curDir, d, kIdDrives);
            at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                d, kIdDrives, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(entry.c_str()))));
        }
        if (at >= 0)
            WinSendDlgItemMsg(d, kIdDrives, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
        char root[EU_CURDIR_SIZE] = "\\";
        if (EU_DosSetCurrentDir(&r->curDir, r->curDrive, root) != 0) {
            WinDisplayHourGlass(old, FALSE);
            r->refreshPending = false;
            return;
        }
        forced = true;
    }
    r->refreshPending = false;
    const bool changed = EU_PathHasChanged(&r->curDir, r->curDrive, typed.c_str(), forced ? 1 : 0, r->lastListed) != 0;
    if (changed) {
        // r->currentPath is updated and the directory list filled before the file list, since
        // FillFileListBox searches in r->currentPath. When only the mask differs, this block is
        // skipped and just the files are listed anew.
        std::strncpy(r->currentPath, typed.c_str(), sizeof r->currentPath - 1);
        WinSendDlgItemMsg(d, kIdFiles, LM_DELETEALL, MPVOID, MPVOID);
        EU_FillDirListBox(&r->curDir, r->curDrive, d, kIdDirs, r->currentPath);
    }
    FillFileListBox(d, r, typed, changed);
    WinDisplayHourGlass(old, FALSE);
}

void DriveSelected(HWND d, ImportRequest *r)
{
    const LONG sel = NextSelected(d, kIdDrives, LIT_FIRST);
    if (sel < 0)
        return;
    const std::string entry = ItemText(d, kIdDrives, sel);
    char letter = entry.empty() ? 0 : entry[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    // The message is for a drive the user chose. While the dialog is being set up, or for a blank
    // entry, a failure passes silently. After a refusal the drive leaves the list and the
    // selection returns to the one still current.
    if (EU_DosSetDefaultDisk(d, kIdDrives, kIdPath, EU_DiskNumFromChar(letter), &r->curDrive) != 0 &&
        !r->initialising && letter != 0 && letter != ' ') {
        ShowError(d, kMsgDriveUnusable);
        EU_DeleteDrive(d, kIdDrives, letter, &r->curDir);
        EU_SelectDrive(d, kIdDrives, EU_DiskCharFromNum(r->curDrive));
    }
    // Without a usable current directory two blanks stand in for the path, so with the mask "*.*"
    // the field would show "  *.*".
    if (!EU_ResetCurrentPath(&r->curDir, r->curDrive, r->currentPath))
        std::strcpy(r->currentPath, "  ");
    if (!r->refreshPending)
        SetPathField(d, std::string(r->currentPath) + r->mask);
}

void DirEntered(HWND d, ImportRequest *r)
{
    const LONG sel = NextSelected(d, kIdDirs, LIT_FIRST);
    if (sel < 0)
        return;
    char path[EU_CURDIR_SIZE] = {};
    // Copying two bytes less than the buffer holds leaves it terminated with one byte to spare,
    // however long the entry is.
    std::strncpy(path, ItemText(d, kIdDirs, sel).c_str(), sizeof path - 2);
    EU_DosSetCurrentDir(&r->curDir, r->curDrive, path);
    EU_ResetCurrentPath(&r->curDir, r->curDrive, r->currentPath);
    if (!r->refreshPending)
        SetPathField(d, std::string(r->currentPath) + r->mask);
}

void SelectAllFiles(HWND d, ULONG id)
{
    for (LONG i = 1, n = Count(d, id); i < n; ++i)
        WinSendDlgItemMsg(d, id, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
    // The heading is deselected last. Until then each selection above can call ListSelection with
    // the heading still chosen; r->selectAllGuard, released only after this function returns,
    // keeps those calls from posting another pass.
    WinSendDlgItemMsg(d, id, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(FALSE));
}

void ListSelection(HWND d, ImportRequest *r, ULONG id)
{
    const LONG first = NextSelected(d, id, LIT_FIRST);
    Enable(d, id == kIdFiles ? kIdAdd : kIdRemove, first >= 0);
    // The select-all runs once the click that chose the heading has been
    // taken in whole, so that the click's own selection does not undo it.
    if (first == 0 && !r->selectAllGuard) {
        r->selectAllGuard = true;
        WinPostMsg(d, kMsgSelectAll, MPFROMLONG(id), MPVOID);
    }
}

void AddSelectedFiles(HWND d, ImportRequest *r)
{
    std::vector<LONG> picked;
    // The places are collected first and the heading is skipped. They stay valid through the loop
    // below because it only deselects entries of the file list and removes none.
    for (LONG i = NextSelected(d, kIdFiles, LIT_FIRST); i >= 0; i = NextSelected(d, kIdFiles, i))
        if (i > 0)
            picked.push_back(i);
    if (picked.empty())
        return;
    EnableImport(d, true);
    // The selected list read once: asked again for each file, adding many costs the
    // square of their number.
    const std::vector<std::string> listed = SelectedFiles(d);
    std::set<std::string> selected(listed.begin(), listed.end());
    for (LONG i : picked) {
        const std::string full = std::string(r->currentPath) + ItemText(d, kIdFiles, i);
        // A path already listed is passed over, so a file is not imported twice in one run. Only a
        // path the list box accepted enters the set.
        if (!selected.count(full) && Insert(d, kIdSelected, LIT_END, full) >= 0)
            selected.insert(full);
        WinSendDlgItemMsg(d, kIdFiles, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(FALSE));
    }
}

void RemoveSelectedFiles(HWND d)
{
    std::vector<LONG> picked;
    for (LONG i = NextSelected(d, kIdSelected, LIT_FIRST); i >= 0; i = NextSelected(d, kIdSelected, i))
        if (i > 0)
            picked.push_back(i);
    // Deleting runs from the bottom up because each deletion moves the later entries up by one.
    // With 2 and 4 picked, removing 2 first would put the other file at 3, and deleting 4 would
    // hit the wrong one.
    for (auto it = picked.rbegin(); it != picked.rend(); ++it)
        WinSendDlgItemMsg(d, kIdSelected, LM_DELETEITEM, MPFROMSHORT(*it), MPVOID);
    WinSendDlgItemMsg(d, kIdSelected, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(FALSE));
    Enable(d, kIdRemove, false);
    // A count of 1 is the heading alone, so there is nothing left to import.
    if (Count(d, kIdSelected) <= 1)
        EnableImport(d, false);
}

void ResetSelected(HWND d, ImportRequest *r)
{
    WinSendDlgItemMsg(d, kIdSelected, LM_DELETEALL, MPVOID, MPVOID);
    Insert(d, kIdSelected, 0, LoadText(r->resource, kStrSelectedHeading));
}

void StartImport(HWND d, ImportRequest *r)
{
    EnableImport(d, false);
    // Comes before the saving and the thread, since both take the choices from r: the run reads
    // the content class, the basket and the interchange setting there, not from the controls.
    SetRequestData(d, r);
    PutSavedDlgSettings(r->session, r);
    const HWND progress = WinLoadDlg(HWND_DESKTOP, r->object, ProgressDlgProc, r->resource, kDlgProgress, r);
    if (!progress) {
        ShowError(d, kMsgStartFailed);
        Log(__LINE__, rq::kLogDialog, 0, "WinLoadDlg");
        WinDestroyWindow(d);
        return;
    }
    r->progress = progress;
    WinShowWindow(progress, TRUE);
    TID tid = 0;
    // Set before the thread exists, so that a stop this dialog takes from now
    // on reaches the run whenever its thread starts.
    r->cancel = 0;
    // It also keeps r alive for the thread. Until kMsgRunEnded clears it, Cancel and WM_CLOSE only
    // ask the run to stop and do not destroy the dialog.
    r->running = 1;
    if (DosCreateThread(&tid, ImportFilesThread, r, 0, rq::kThreadStack) != NO_ERROR) {
        // Undoes the start: the run counts as not running, the progress window goes and clears
        // r->progress in its WM_DESTROY, and the files stay listed for another try.
        r->running = 0;
        ShowError(d, kMsgStartFailed);
        Log(__LINE__, rq::kLogThread, 0, "DosCreateThread");
        WinDestroyWindow(progress);
        EnableImport(d, true);
    }
}

// Sets the dialog up in the order its parts depend on each other. On false the caller posts
// WM_CLOSE; running is already 0 by then, so that message destroys the dialog instead of asking a
// run to stop.
bool Initialise(HWND d, ImportRequest *r)
{
    r->running = 0;
    r->initialising = true;
    if (!CreateHelpInstance(d, 0))
        Log(__LINE__, rq::kLogNoHelp, 0, "CreateHelpInstance");
    if (HWND dirs = WinWindowFromID(d, kIdDirs))
        r->dirListProc = WinSubclassWindow(dirs, DirListProc);
    GetSavedWindowPos(r->session, d, kWindowNumber);
    if (!FillClassListBox(d, r)) {
        ShowError(d, kMsgNoClasses);
        return false;
    }
    if (!FillWorkbasketListBox(d, r)) {
        ShowError(d, kMsgNoBaskets);
        return false;
    }
    if (!SetUpAttributes(d, r))
        return false;
    ResetSelected(d, r);
    Enable(d, kIdAdd, false);
    Enable(d, kIdRemove, false);
    EnableImport(d, false);
    WinSendDlgItemMsg(d, kIdPath, EM_SETTEXTLIMIT, MPFROMSHORT(kPathMax + 1), MPVOID);
    r->interchange = false;
    r->addToBasket = true;
    // Without saved settings the defaults of Choices are used. Either way the values are in r
    // before ResetDlgSettings is called with it.
    if (!GetSavedDlgSettings(r->session, r)) {
        const Choices first;
        r->interchange = first.interchange;
        r->contentClass = first.contentClass;
        r->addToBasket = first.addToBasket;
        r->basketId = first.basketId;
        r->savedPath = first.path;
    }
    ResetDlgSettings(d, r);
    EU_InitCurDirArray(&r->curDir);
    EU_FillDriveListBox(&r->curDir, d, kIdDrives);
    if (Count(d, kIdDrives) <= 0) {
        ShowError(d, kMsgNoDrives);
        return false;
    }
    EU_RefreshCurrentPath(d, kIdDrives, kIdPath, r->mask.c_str(), &r->curDir, &r->curDrive, r->currentPath);
    EU_AddWindowToTaskList(d, LoadText(r->resource, kStrTaskTitle).c_str());
    // Stays true until the first drive and path are in place. Meanwhile PathChanged sets the drive
    // even if its number is unchanged, and DriveSelected reports no errors.
    r->initialising = false;
    if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconImport))
        WinSendMsg(d, WM_SETICON, MPFROMLONG(icon), MPVOID);
    return true;
}

void Command(HWND d, ImportRequest *r, USHORT id)
{
    switch (id) {
    case kIdAdd: AddSelectedFiles(d, r); break;
    case kIdRemove: RemoveSelectedFiles(d); break;
    case kIdImport: StartImport(d, r); break;
    case kIdReset:
        ResetDlgSettings(d, r);
        EU_RefreshCurrentPath(d, kIdDrives, kIdPath, r->mask.c_str(), &r->curDir, &r->curDrive, r->currentPath);
        EU_FillDriveListBox(&r->curDir, d, kIdDrives);
        ResetSelected(d, r);
        EnableImport(d, false);
        break;
    case kIdCancel:
        // During a run the first Cancel sets the stop flag, which the thread reads between files.
        // A further one only tells the user that the stop is pending. With no run the button
        // closes the dialog.
        if (r->running) {
            if (r->closeNow || r->cancel)
                MsgDisplayMessage(d, kStrCaption, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            else
                r->cancel = 1;
        } else {
            WinDestroyWindow(d);
        }
        break;
    default: break;
    }
}

HWND OwnerOfQuestions(const ImportRequest *r, HWND d)
{
    // Read once, so that the window tested is also the one returned even if r->progress is cleared
    // in between.
    const HWND p = r->progress.load();
    return p ? p : d;
}

MRESULT ImportDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        // The pointer travels as a RequestHead and must be cast back to that type before going
        // down to ImportRequest.
        auto *r = static_cast<ImportRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        // Posted, not sent, because the window is still being created. StartImportDlg gets its
        // handle first, and the dialog goes when its thread reads the message.
        if (!Initialise(hwnd, r))
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(TRUE);
    }
    ImportRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kIdPath && code == EN_CHANGE)
            PathChanged(hwnd, r);
        else if (id == kIdDrives && code == LN_SELECT)
            DriveSelected(hwnd, r);
        else if (id == kIdDirs && code == LN_ENTER)
            DirEntered(hwnd, r);
        else if ((id == kIdFiles || id == kIdSelected) && code == LN_SELECT)
            ListSelection(hwnd, r, id);
        else if (id == kIdFiles && code == LN_ENTER)
            AddSelectedFiles(hwnd, r);
        else if (id == kIdSelected && code == LN_ENTER)
            RemoveSelectedFiles(hwnd);
        else if (code == BN_CLICKED && (id == kIdInterchange || id == kIdPlain))
            Enable(hwnd, kIdClasses, id == kIdPlain);
        else if (code == BN_CLICKED && (id == kIdNoBasket || id == kIdToBasket))
            Enable(hwnd, kIdBaskets, id == kIdToBasket);
        return MPVOID;
    }
    case WM_COMMAND: Command(hwnd, r, SHORT1FROMMP(mp1)); return MPVOID;
    case WM_CLOSE:
        // A close during a run only stops it, and the dialog then stays open. It goes at the end
        // of the run only if r->closeWindow or r->quitPending is set.
        if (r->running)
            r->cancel = 1;
        else
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        if (swp)
            ShowControlWindows(hwnd, !(swp->fl & SWP_MINIMIZE));
        break;
    }
    case WM_DESTROY:
        DestroyHelpInstance(hwnd, 0);
        // The position is saved while window and session are still there. SendEnd comes last
        // because it reports the request as ended; nothing after it touches r.
        PutSavedWindowPos(r->session, hwnd, kWindowNumber);
        FreeRequestMemory(r);
        rq::SendEnd(r);
        break;
    default:
        // Ignored while a run is active, so that the dialog is not destroyed under the import
        // thread.
        if (msg == rq::kImportTraits.msgFinishWork) {
            if (!r->running)
                WinDestroyWindow(hwnd);
            return MPVOID;
        }
        if (msg == kMsgQuestion) {
            // The import thread packs the button style into the high half and the message number
            // into the low half: style * 65536 + 4463 gives back 4463 under the mask. It waits in
            // WinSendMsg, so r->answer is set before it reads it, and its path text stays valid
            // meanwhile.
            const ULONG p1 = LONGFROMMP(mp1);
            r->answer =
                MsgDisplayError(OwnerOfQuestions(r, hwnd), kStrCaption, nullptr, static_cast<USHORT>(p1 & 0xFFFF),
                                static_cast<USHORT>(p1 >> 16), static_cast<USHORT>(p1 & 0xFFFF),
                                static_cast<const char *>(PVOIDFROMMP(mp2)), nullptr);
            return MPVOID;
        }
        if (msg == EU_MSG_DRIVE_NOT_READY) {
            const std::string drive = std::string(1, static_cast<char>(LONGFROMMP(mp1))) + ":";
            const USHORT a = MsgDisplayError(OwnerOfQuestions(r, hwnd), kStrCaption, nullptr, kMsgDriveNotReady,
                                             MB_RETRYCANCEL, kMsgDriveNotReady, drive.c_str(), nullptr);
            if (auto *answer = static_cast<USHORT *>(PVOIDFROMMP(mp2)))
                *answer = a;
            return MPVOID;
        }
        if (msg == kMsgRunEnded) {
            EnableImportDlgControls(hwnd);
            // Must be cleared before the held-over close below, which would otherwise only set the
            // stop flag. That close can end the request, so r is not used after it.
            r->running = 0;
            if (r->closeWindow.load() || r->quitPending)
                WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            return MPVOID;
        }
        if (msg == kMsgSelectAll) {
            SelectAllFiles(hwnd, LONGFROMMP(mp1));
            r->selectAllGuard = false;
            return MPVOID;
        }
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

// The import thread calls this as the run begins. Cancel is disabled too, so from then on a stop
// comes from the progress window or from closing the dialog.
void DisableImportDlgControls(HWND d)
{
    for (ULONG id : {kIdInterchange, kIdPlain, kIdClasses, kIdNoBasket, kIdToBasket, kIdBaskets, kIdPath, kIdDrives,
                     kIdDirs, kIdFiles, kIdSelected, kIdAdd, kIdRemove, kIdImport, kIdReset, kIdCancel, kIdOther})
        Enable(d, id, false);
}

void EnableImportDlgControls(HWND d)
{
    // Import and Remove are left out on purpose: a finished run has deleted its files from the
    // list and a stopped one has emptied it, so only the heading remains.
    for (ULONG id : {kIdInterchange, kIdPlain, kIdNoBasket, kIdPath, kIdDrives, kIdDirs, kIdFiles, kIdSelected,
                     kIdReset, kIdCancel, kIdOther})
        Enable(d, id, true);
    ImportRequest *r = RequestOf(d);
    Enable(d, kIdClasses, Checked(d, kIdPlain));
    // The privilege is asked for again here, and one basket the user may add to is enough. Without
    // any, the basket choice stays off as FillWorkbasketListBox left it.
    const bool baskets = r && r->baskets && [&] {
        for (ULONG i = 0; i < r->basketCount; ++i) {
            RCSTRUCT rc{};
            if (Qx3QueryPrivBuffer(r->baskets[i].szWorkBasketPrivString, kPrivAddToBasket, &rc) == 0 && rc.usParam)
                return true;
        }
        return false;
    }();
    Enable(d, kIdToBasket, baskets);
    Enable(d, kIdBaskets, baskets && Checked(d, kIdToBasket));
    Enable(d, kIdAdd, NextSelected(d, kIdFiles, LIT_FIRST) >= 0);
}

void ShowControlWindows(HWND hwnd, bool show)
{
    HENUM e = WinBeginEnumWindows(hwnd);
    while (HWND child = WinGetNextWindow(e))
        WinShowWindow(child, show ? TRUE : FALSE);
    WinEndEnumWindows(e);
}

ULONG StartImportDlg(HWND object, rq::RequestHead *request, HWND *dialog)
{
    DA_TRACE_ENTER("IM_StartImportDlg");
    *dialog = WinLoadDlg(HWND_DESKTOP, object, ImportDlgProc, request->resource, kDlgImport, request);
    ULONG r = 0;
    if (!*dialog) {
        Log(__LINE__, rq::kLogDialog, 5015, "WinLoadDlg");
        r = 5015;
    } else {
        WinShowWindow(*dialog, TRUE);
    }
    DA_TRACE_EXIT("IM_StartImportDlg");
    return r;
}

} // namespace kqz::im
