// The export dialog: the target folder through drive list, folder list and
// path field, interchange files or part files (with or without notes and
// annotations), and the start of the export. While the export runs the
// dialog stays hidden and answers the export thread's questions.
#include "exportint.h"

#include "kqzrqplace.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"

#include "kqz/dos_proc.h"

#include <cstring>

namespace kqz::em {

namespace {

void Enable(HWND d, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(d, id), on ? TRUE : FALSE);
}

bool Checked(HWND d, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(d, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND d, ULONG id, bool on)
{
    WinSendDlgItemMsg(d, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

std::string SelectedText(HWND d, ULONG id)
{
    // The cast to a signed 16-bit value turns LIT_NONE into -1; without it the reply would read as
    // 65535 and pass for an item.
    const LONG sel =
        static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(d, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    if (sel < 0)
        return {};
    char buf[EU_CURDIR_SIZE + 1] = {};
    WinSendDlgItemMsg(d, id, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, EU_CURDIR_SIZE), MPFROMP(buf));
    return buf;
}

std::string PathFieldText(HWND d)
{
    char buf[EU_CURDIR_SIZE + 2] = {};
    WinQueryDlgItemText(d, kIdPath, static_cast<LONG>(sizeof buf - 1), buf);
    return buf;
}

void SetPathField(HWND d, const std::string &text)
{
    // Setting the text is a change of the entry field just as typing is, so EN_CHANGE follows and
    // PathChanged lists the folder. DriveSelected and DirEntered rely on this and do not fill the
    // folder list themselves.
    WinSetDlgItemText(d, kIdPath, text.c_str());
}

void ShowError(HWND owner, ULONG msg, const char *insert = nullptr)
{
    MsgDisplayError(owner, kStrCaption, nullptr, static_cast<USHORT>(msg), MB_OK | MB_ERROR, static_cast<USHORT>(msg),
                    insert, nullptr);
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The window the thread's questions are shown over: the progress window
// while there is one (the dialog itself is hidden then).
HWND OwnerOfQuestions(const ExportRequest *r, HWND d)
{
    const HWND p = r->progress.load();
    return p ? p : d;
}

// Initialise puts this procedure ahead of the list box's own. It finds the request through the
// parent dialog, turns a press of Enter into the LN_ENTER that ends in DirEntered, and hands
// everything else to the procedure kept in dirListProc.
MRESULT DirListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND dialog = WinQueryWindow(hwnd, QW_PARENT);
    ExportRequest *r = RequestOf(dialog);
    if (msg == WM_CHAR && r) {
        const USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        if ((fs & KC_VIRTUALKEY) && (vk == VK_NEWLINE || vk == VK_ENTER)) {
            // Enter opens the folder and must not reach the dialog's
            // default button; its release is swallowed too.
            if (!(fs & KC_KEYUP))
                WinSendMsg(dialog, WM_CONTROL, MPFROM2SHORT(kIdDirs, LN_ENTER), MPFROMHWND(hwnd));
            return MRFROMLONG(TRUE);
        }
    }
    return r && r->dirListProc ? r->dirListProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Sets the controls and currentPath but does not show the path, so a Refresh must follow.
// userFlags must have been read before, since they decide whether notes and annotations can be
// chosen.
void ResetDlgSettings(HWND d, ExportRequest *r)
{
    Check(d, kIdPartFiles, true);
    Check(d, kIdInterchange, false);
    Check(d, kIdNotes, false);
    Check(d, kIdAnnotations, false);
    Enable(d, kIdNotes, r->userFlags[1] != 0);
    Enable(d, kIdAnnotations, r->userFlags[2] != 0);
    std::snprintf(r->currentPath, sizeof r->currentPath, "C:\\");
}

void SetRequestData(HWND d, ExportRequest *r)
{
    r->interchange = Checked(d, kIdInterchange) ? 1 : 0;
    // Choosing interchange only disables the two boxes and leaves their check marks, so the format
    // has to override them: with notes checked and interchange chosen, notes becomes 0.
    r->notes = !r->interchange && Checked(d, kIdNotes) ? 1 : 0;
    r->annotations = !r->interchange && Checked(d, kIdAnnotations) ? 1 : 0;
}

void Refresh(HWND d, ExportRequest *r)
{
    EU_RefreshCurrentPath(d, kIdDrives, kIdPath, "", &r->curDir, &r->curDrive, r->currentPath);
}

void DriveSelected(HWND d, ExportRequest *r)
{
    const std::string entry = SelectedText(d, kIdDrives);
    // No selection gives letter 0 and a blank entry gives a space; with either, a failed change of
    // drive below brings no message and removes nothing from the list.
    const char letter = entry.empty() ? 0 : Upper(entry[0]);
    if (EU_DosSetDefaultDisk(d, kIdDrives, kIdPath, EU_DiskNumFromChar(letter), &r->curDrive) != 0 &&
        !r->initialising && letter != 0 && letter != ' ') {
        ShowError(d, kMsgDriveUnusable);
        EU_DeleteDrive(d, kIdDrives, letter, &r->curDir);
        EU_SelectDrive(d, kIdDrives, EU_DiskCharFromNum(r->curDrive));
    }
    // Once the two blanks reach the path field, PathChanged takes the leading blank as no folder:
    // it empties the folder list and sets refreshPending.
    if (!EU_ResetCurrentPath(&r->curDir, r->curDrive, r->currentPath))
        std::strcpy(r->currentPath, "  ");
    if (!r->refreshPending)
        SetPathField(d, r->currentPath);
}

// The folder is not listed here. It is set as the drive's directory and read back into
// currentPath, and the change of the path field then lets PathChanged fill the list.
void DirEntered(HWND d, ExportRequest *r)
{
    const std::string entry = SelectedText(d, kIdDirs);
    if (entry.empty())
        return;
    char path[EU_CURDIR_SIZE] = {};
    std::strncpy(path, entry.c_str(), sizeof path - 2);
    EU_DosSetCurrentDir(&r->curDir, r->curDrive, path);
    EU_ResetCurrentPath(&r->curDir, r->curDrive, r->currentPath);
    if (!r->refreshPending)
        SetPathField(d, r->currentPath);
}

// Runs on each change of the field, whether typed or made by SetPathField, so it meets half-typed
// paths and can be entered again from its own calls. "d:" is ignored, while "d:\" is taken as
// drive D.
void PathChanged(HWND d, ExportRequest *r)
{
    const std::string text = PathFieldText(d);
    if (!text.empty() && text[0] == ' ') {
        r->refreshPending = true;
        WinSendDlgItemMsg(d, kIdDirs, LM_DELETEALL, MPVOID, MPVOID);
        return;
    }
    // A path is taken only once its drive is typed whole ("D:\").
    if (text.size() < 3 || text[1] != ':' || text[2] != '\\')
        return;
    // Each return after this point has to put the old pointer back, or the hourglass stays.
    const HPOINTER old = WinDisplayHourGlass(0, TRUE);
    std::string typed = text;
    typed[0] = Upper(typed[0]);
    const ULONG drive = EU_DiskNumFromChar(typed[0]);
    bool forced = false;
    if (drive != r->curDrive || r->initialising || r->refreshPending) {
        const ULONG set = EU_DosSetDefaultDisk(d, kIdDrives, kIdPath, drive, &r->curDrive);
        // Cleared before SetPathField below, whose change enters this function again; with the
        // flag still set, that inner run would be made to set the drive once more.
        r->refreshPending = false;
        if (set != 0) {
            // A drive that is only not ready stays in the list and gets no box here; with another
            // error it is reported and taken out.
            if (set != ERROR_NOT_READY) {
                ShowError(d, kMsgDriveUnusable);
                EU_DeleteDrive(d, kIdDrives, typed[0], &r->curDir);
            }
            SetPathField(d, Root(r->curDrive));
            WinDisplayHourGlass(old, FALSE);
            return;
        }
        forced = true;
        const std::string entry = std::string(1, typed[0]) + ":";
        const auto search = [&] {
            return static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                d, kIdDrives, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(entry.c_str()))));
        };
        LONG at = search();
        if (at < 0) {
            EU_FillDriveListBox(&r->curDir, d, kIdDrives);
            at = search();
        }
        // The list box answers a selection with LN_SELECT, which brings DriveSelected and may
        // rewrite the path field. typed is a copy, so the path handled below is still the one that
        // was entered.
        if (at >= 0)
            WinSendDlgItemMsg(d, kIdDrives, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
        char root[EU_CURDIR_SIZE] = "\\";
        EU_DosSetCurrentDir(&r->curDir, r->curDrive, root);
    }
    r->refreshPending = false;
    // The folder list is filled again only when EU_PathHasChanged reports a change, and forced
    // tells it that the drive was just set. currentPath follows only here, so it can lag behind
    // the field during typing.
    if (EU_PathHasChanged(&r->curDir, r->curDrive, typed.c_str(), forced ? 1 : 0, r->lastListed) != 0) {
        std::snprintf(r->currentPath, sizeof r->currentPath, "%s", typed.c_str());
        EU_FillDirListBox(&r->curDir, r->curDrive, d, kIdDirs, r->currentPath);
    }
    WinDisplayHourGlass(old, FALSE);
}

// Needs target and the interchange flag set beforehand. On false the caller destroys the dialog,
// so no progress window may remain and running must be 0. On true the dialog stays alive, hidden,
// until kMsgDestroy arrives.
bool StartExport(HWND d, ExportRequest *r)
{
    // The items: folders always, their contents only as part files (an
    // interchange file holds a folder's contents itself).
    const ULONG formed =
        EM_FormExportItemIDList(r->session, r->itemCount, r->items, r->interchange ? 0 : 1, &r->nodeCount, &r->list);
    if (formed != 0) {
        ShowError(d, formed == kRcItemGone ? kMsgNotFound : kMsgStartFailed);
        EM_FreeItemList(r->list);
        r->list = nullptr;
        r->nodeCount = 0;
        return false;
    }
    const HWND progress = WinLoadDlg(HWND_DESKTOP, d, ProgressDlgProc, r->resource, kDlgProgress, r);
    if (!progress) {
        // The item list stays in the request here: the caller destroys the dialog, and WM_DESTROY
        // frees the list through FreeRequestMemory.
        ShowError(d, kMsgStartFailed);
        Log(__LINE__, rq::kLogDialog, 0, "WinLoadDlg");
        return false;
    }
    WinRemoveSwitchEntry(WinQuerySwitchHandle(d, 0));
    WinShowWindow(d, FALSE);
    r->progress = progress;
    WinShowWindow(progress, TRUE);
    WinSetWindowPos(progress, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE);
    // Marked before the thread exists, so that a stop from now on reaches
    // the export however late its thread gets going.
    r->stop = 0;
    r->running = 1;
    TID tid = 0;
    if (DosCreateThread(&tid, ExportItemsThread, r, 0, rq::kThreadStack) != NO_ERROR) {
        // Both marks are reset before the window is destroyed, so that OwnerOfQuestions cannot
        // pick a dead window and Cancel does not wait for a thread that never started.
        r->running = 0;
        r->progress = 0;
        WinDestroyWindow(progress);
        ShowError(d, kMsgStartFailed);
        Log(__LINE__, rq::kLogThread, 0, "DosCreateThread");
        return false;
    }
    return true;
}

void Ok(HWND d, ExportRequest *r)
{
    Enable(d, kIdOk, false);
    const std::string typed = PathFieldText(d);
    ULONG v = EU_ValidateDrive(d, 1, EU_DiskCharFromNum(r->curDrive));
    bool driveFailed = v != 0, dirFailed = false;
    char checked[EU_CURDIR_SIZE + 1] = {};
    if (v == 0) {
        if (typed.empty() || typed.size() >= EU_CURDIR_SIZE - 1) {
            v = kMsgBadTarget;
        } else {
            // ValidateDirPath may append a backslash, so it gets a buffer of its own: "D:\OUT" in
            // the field becomes the target "D:\OUT\".
            std::snprintf(checked, sizeof checked, "%s", typed.c_str());
            v = ValidateDirPath(d, 1, checked);
        }
        dirFailed = v != 0;
    }
    if (v != 0) {
        if (!EU_DosDriveNotReadyError(v)) {
            if (driveFailed) {
                ShowError(d, kMsgDriveUnusable);
                EU_DeleteDrive(d, kIdDrives, typed.empty() ? EU_DiskCharFromNum(r->curDrive) : Upper(typed[0]),
                               &r->curDir);
            } else {
                ShowError(d, kMsgBadTarget);
            }
        }
        // A bad folder on a working drive falls back to that drive's root, such as "D:\"; a drive
        // that failed or is not ready falls back to "C:\".
        if (dirFailed && !EU_DosDriveNotReadyError(v)) {
            std::snprintf(r->currentPath, sizeof r->currentPath, "%s", Root(r->curDrive).c_str());
        } else {
            std::snprintf(r->currentPath, sizeof r->currentPath, "C:\\");
        }
        Refresh(d, r);
        Enable(d, kIdOk, true);
        return;
    }
    std::snprintf(r->currentPath, sizeof r->currentPath, "%s", checked);
    std::snprintf(r->target, sizeof r->target, "%s", checked);
    SetRequestData(d, r);
    if (!StartExport(d, r))
        WinDestroyWindow(d);
}

// The order matters: the user flags are read before ResetDlgSettings uses them, and curDir is set
// up before the drive list is filled from it. initialising stays set until Refresh is done, which
// keeps DriveSelected from reporting drives that fail meanwhile. On false, ExportDlgProc marks the
// request refused.
bool Initialise(HWND d, ExportRequest *r)
{
    r->running = 0;
    r->initialising = true;
    if (!CreateHelpInstance(d, 0))
        Log(__LINE__, rq::kLogNoHelp, 0, "CreateHelpInstance");
    LoadExportDlgStrings(r);
    if (HWND dirs = WinWindowFromID(d, kIdDirs))
        r->dirListProc = WinSubclassWindow(dirs, DirListProc);
    GetSavedWindowPos(r->session, d, kWindowNumberExport);
    if (EM_GetAndCheckUserPrivString(&r->userFlags[0], &r->userFlags[1], &r->userFlags[2]) != 0) {
        ShowError(d, kMsgStartFailed);
        return false;
    }
    WinSendDlgItemMsg(d, kIdPath, EM_SETTEXTLIMIT, MPFROMSHORT(EU_CURDIR_SIZE), MPVOID);
    ResetDlgSettings(d, r);
    EU_InitCurDirArray(&r->curDir);
    if (!EU_FillDriveListBox(&r->curDir, d, kIdDrives) ||
        LONGFROMMR(WinSendDlgItemMsg(d, kIdDrives, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) <= 0) {
        ShowError(d, kMsgNoDrives);
        return false;
    }
    Refresh(d, r);
    EU_AddWindowToTaskList(d, LoadText(r->resource, kStrTaskTitle).c_str());
    r->initialising = false;
    if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconExport))
        WinSendMsg(d, WM_SETICON, MPFROMLONG(icon), MPVOID);
    return true;
}

// The first request only sets stop, which the export thread reads between its steps. A further
// one, or one made after closeNow is set, just tells the user that the stop is pending.
void AskStop(HWND d, ExportRequest *r)
{
    if (Stopped(r))
        MsgDisplayMessage(OwnerOfQuestions(r, d), kStrCaption, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                          static_cast<USHORT>(kMsgStopPending), nullptr);
    else
        r->stop = 1;
}

void Command(HWND d, ExportRequest *r, USHORT id)
{
    switch (id) {
    case kIdOk:
        // Enter in the folder list opens the folder (its LN_ENTER); the
        // window system hands the same key on to the default button, which
        // must not start the export.
        if (WinQueryFocus(HWND_DESKTOP) != WinWindowFromID(d, kIdDirs))
            Ok(d, r);
        break;
    case kIdReset:
        ResetDlgSettings(d, r);
        Refresh(d, r);
        EU_FillDriveListBox(&r->curDir, d, kIdDrives);
        break;
    case kIdCancel:
        // Escape comes here too, as the window system sends it with DID_CANCEL, which is 2. During
        // an export the dialog must stay, since destroying it frees lists that the thread's
        // request holds.
        if (r->running)
            AskStop(d, r);
        else
            WinDestroyWindow(d);
        break;
    default: break;
    }
}

// A box for the export thread: the message in the low 16 bits of mp1, the
// style in the high; the answer into the request.
USHORT ThreadBox(HWND d, ExportRequest *r, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const ULONG p1 = LONGFROMMP(mp1);
    // For example, 0x00040019 gives message number 25 and style 4.
    const auto number = static_cast<USHORT>(p1 & 0xFFFF), style = static_cast<USHORT>(p1 >> 16);
    const char *insert = static_cast<const char *>(PVOIDFROMMP(mp2));
    if (msg == kMsgInfoBox)
        return MsgDisplayMessage(OwnerOfQuestions(r, d), kStrCaption, nullptr, number, style, number, insert, nullptr);
    const USHORT help = number == kMsgNoBaseParts ? static_cast<USHORT>(kMsgItemFailed) : number;
    return MsgDisplayError(OwnerOfQuestions(r, d), kStrCaption, nullptr, number, style, help, insert, nullptr);
}

MRESULT ExportDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        // mp2 travels as an untyped pointer made from a RequestHead pointer, so it must be turned
        // back into that type before the step down to ExportRequest. The window pointer is stored
        // as RequestHead for the same reason: RequestOf reads it that way.
        auto *r = static_cast<ExportRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        if (!Initialise(hwnd, r)) {
            // The destroy message is posted, not sent, because WinLoadDlg is still at work.
            // StartExportDlg thus gets its window handle, sees refused and leaves the dialog
            // hidden until the message is handled.
            r->refused = true;
            WinPostMsg(hwnd, kMsgDestroy, MPVOID, MPVOID);
        }
        return MRFROMLONG(TRUE);
    }
    ExportRequest *r = RequestOf(hwnd);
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
        else if (id == kIdInterchange && code == BN_CLICKED) {
            Enable(hwnd, kIdNotes, false);
            Enable(hwnd, kIdAnnotations, false);
        } else if (id == kIdPartFiles && code == BN_CLICKED) {
            Enable(hwnd, kIdNotes, r->userFlags[1] != 0);
            Enable(hwnd, kIdAnnotations, r->userFlags[2] != 0);
        }
        return MPVOID;
    }
    case WM_COMMAND: Command(hwnd, r, SHORT1FROMMP(mp1)); return MPVOID;
    case WM_CLOSE:
        // Unlike Cancel, a close during the export sets stop without any box, even when a stop is
        // already pending.
        if (r->running)
            r->stop = 1;
        else
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        if (swp)
            ShowControlWindows(hwnd, (swp->fl & SWP_MINIMIZE) ? FALSE : TRUE);
        break;
    }
    case WM_DESTROY:
        DestroyHelpInstance(hwnd, 0);
        // The place is saved while the window still exists. FreeRequestMemory comes after it, and
        // SendEnd is last, so the request's blocks are already released when the end is reported.
        PutSavedWindowPos(r->session, hwnd, kWindowNumberExport);
        FreeRequestMemory(r);
        rq::SendEnd(r);
        break;
    default:
        if (msg == kMsgDestroy) {
            // The progress window goes first, after its last half second.
            if (r->closingProgress && WinIsWindow(0, r->closingProgress))
                r->destroyPending = true;
            else
                WinDestroyWindow(hwnd);
            return MPVOID;
        }
        if (msg == kMsgErrorBox || msg == kMsgInfoBox) {
            // The export thread sends this message, so it waits until the box is answered and can
            // read answer as soon as its call returns.
            r->answer = ThreadBox(hwnd, r, msg, mp1, mp2);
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
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

void LoadExportDlgStrings(ExportRequest *r)
{
    Texts &t = r->texts;
    const HMODULE res = r->resource;
    t.caption = LoadText(res, kStrCaption);
    t.noName = LoadText(res, kStrNoName);
    t.docBase = LoadText(res, kStrDocBase);
    t.folderBase = LoadText(res, kStrFolderBase);
    t.docNotes = LoadText(res, kStrDocNotes);
    t.docAnnots = LoadText(res, kStrDocAnnots);
    t.folderNotes = LoadText(res, kStrFolderNotes);
    t.folderAnnots = LoadText(res, kStrFolderAnnots);
    t.preparing = LoadText(res, kStrPreparing);
    t.sourceType = LoadText(res, kStrSourceType);
    t.sourceId = LoadText(res, kStrSourceId);
}

void GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number)
{
    const char *call = nullptr;
    if (const USHORT r = rq::RestoreWindowPlace(session, hwnd, number, &call))
        Log(__LINE__, kLogSettings, r, call);
}

void PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number)
{
    const char *call = nullptr;
    if (const USHORT r = rq::SaveWindowPlace(session, hwnd, number, &call))
        Log(__LINE__, kLogSettings, r, call);
}

void DisableExportDlgControls(HWND d)
{
    for (ULONG id :
         {kIdInterchange, kIdPartFiles, kIdNotes, kIdAnnotations, kIdPath, kIdDrives, kIdDirs, kIdOk, kIdReset})
        Enable(d, id, false);
}

// Turns on Cancel alone; the controls that DisableExportDlgControls switched off stay off.
void EnableExportDlgControls(HWND d)
{
    Enable(d, kIdCancel, true);
}

// Runs at WM_DESTROY and again from the request's destructor. Each pointer is therefore cleared
// once freed, so the second run skips it. The blocks come from different allocators, and each must
// go back through its own release call.
void FreeRequestMemory(ExportRequest *r)
{
    if (r->items) {
        XPlixFree(r->items, nullptr, kSource, __LINE__);
        r->items = nullptr;
    }
    r->itemCount = 0;
    if (r->list) {
        EM_FreeItemList(r->list);
        r->list = nullptr;
    }
    r->nodeCount = 0;
    RCSTRUCT rc = Rc();
    if (r->handlers) {
        ZarUdiFree(r->session, r->handlers, &rc);
        r->handlers = nullptr;
    }
    if (r->cachedPriv) {
        ZarUdiFree(r->session, r->cachedPriv, &rc);
        r->cachedPriv = nullptr;
    }
    if (r->files) {
        EM_FreeFileList(r->files);
        r->files = nullptr;
    }
    // Called without a check, also on the second run and when Initialise gave up before
    // EU_InitCurDirArray, so it has to accept an array that is empty or already freed.
    EU_FreeCurDirArray(&r->curDir);
}

ULONG ValidateDirPath(HWND owner, ULONG fAsk, char *path)
{
    const size_t n = std::strlen(path);
    // The 5 covers the added backslash, the three characters of "*.*" and the closing null. The
    // path buffer must hold EU_CURDIR_SIZE bytes, because the backslash is written into it and
    // stays there for the caller.
    if (n == 0 || n + 5 >= EU_CURDIR_SIZE)
        return kMsgBadTarget;
    std::string spec = path;
    if (path[n - 1] != '\\') {
        path[n] = '\\';
        path[n + 1] = 0;
        spec += '\\';
    }
    spec += "*.*";
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    const ULONG f =
        EU_DosFindFirst(owner, fAsk, spec.c_str(), &hdir, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    if (f == 0)
        DosFindClose(hdir);
    // ERROR_NO_MORE_FILES means that the folder was searched but held no match, as with an empty
    // root directory, so it is a valid target. Other codes go back unchanged for the caller to
    // judge.
    return f == 0 || f == ERROR_NO_MORE_FILES ? 0 : f;
}

// A refused dialog still counts as started: the result is 0 and the handle is valid, but the
// window is never shown and goes when its posted kMsgDestroy is handled. Only a failed load gives
// an error code.
ULONG StartExportDlg(HWND object, rq::RequestHead *request, HWND *dialog)
{
    DA_TRACE_ENTER("EM_StartExportDlg");
    *dialog = WinLoadDlg(HWND_DESKTOP, object, ExportDlgProc, request->resource, kDlgExport, request);
    ULONG r = 0;
    if (!*dialog) {
        Log(__LINE__, rq::kLogDialog, 5015, "WinLoadDlg");
        r = 5015;
    } else if (!static_cast<ExportRequest *>(request)->refused) {
        WinShowWindow(*dialog, TRUE);
    }
    DA_TRACE_EXIT("EM_StartExportDlg");
    return r;
}

} // namespace kqz::em
