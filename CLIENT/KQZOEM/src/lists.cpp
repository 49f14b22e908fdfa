/*
 * The drive and folder lists of the client's file dialogs over a dialog's
 * current-directory array, the task-list entry of a dialog, and the slider
 * of the progress dialogs.
 *
 * An entry that cannot be given a block of its own (the allocator refused)
 * still exists: it points at the drive's root in a table of this module that
 * is never written or freed, so a dialog keeps every drive it lists, at its
 * root.
 */
#include "emint.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"

#include "kqz/win.h"
#include "kqz/win_switch.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using kqz::em::Checked;
using kqz::em::Root;
using kqz::em::Traced;

constexpr const char *kSource = "KQZOEM";
constexpr uint32_t kMsgWindowFailed = 6511;
constexpr size_t kListedDirMax = 256; // the folder part a search pattern is built from
constexpr int kAllEntries = 1;
constexpr const char *kParent = "..";

std::atomic<kqz::em::BlockAlloc> g_alloc{nullptr};

// The roots an entry falls back to: "A:\" to "Z:\".
std::array<std::array<char, 4>, EU_DRIVE_COUNT> &FallbackRoots()
{
    static std::array<std::array<char, 4>, EU_DRIVE_COUNT> roots = [] {
        std::array<std::array<char, 4>, EU_DRIVE_COUNT> r{};
        for (ULONG i = 0; i < EU_DRIVE_COUNT; ++i)
            r[i] = {static_cast<char>('A' + i), ':', '\\', '\0'};
        return r;
    }();
    return roots;
}

bool IsFallback(const char *entry)
{
    const auto &roots = FallbackRoots();
    return entry >= roots.front().data() && entry <= roots.back().data();
}

char *NewBlock()
{
    kqz::em::BlockAlloc alloc = g_alloc.load();
    return static_cast<char *>(alloc ? alloc(EU_CURDIR_SIZE) : DA_ALLOC(EU_CURDIR_SIZE));
}

void FreeEntry(char *&entry)
{
    if (entry && !IsFallback(entry))
        DA_FREE(entry);
    entry = nullptr;
}

// A fresh entry at the drive's root.
void AtRoot(EU_CURDIRARRAY *array, ULONG drive)
{
    char *&entry = array->apszDir[drive - 1];
    FreeEntry(entry);
    entry = NewBlock();
    if (entry)
        std::snprintf(entry, EU_CURDIR_SIZE, "%s", Root(drive).c_str());
    else
        entry = FallbackRoots()[drive - 1].data();
}

void LogSlider(int line)
{
    DALogError(kSource, static_cast<uint16_t>(line), kMsgWindowFailed, 0, DA_TEXT_NO_INSERTS, nullptr);
}

void SetTexts(HWND dlg, ULONG id1, const char *psz1, ULONG id2, const char *psz2, ULONG id3, const char *psz3)
{
    const std::pair<ULONG, const char *> pairs[] = {{id1, psz1}, {id2, psz2}, {id3, psz3}};
    for (const auto &[id, text] : pairs)
        if (id != 0 && text)
            WinSetDlgItemText(dlg, id, text);
}

// The drive's root and its current folder, with a trailing backslash; false
// when the folder cannot be had.
bool DrivePath(EU_CURDIRARRAY *array, ULONG drive, std::string &path)
{
    char dir[kListedDirMax + 1] = {};
    if (EU_DosQueryCurrentDir(array, drive, drive, dir, sizeof dir) != NO_ERROR)
        return false;
    path = Root(drive);
    path.append(dir);
    if (path.back() != '\\')
        path += '\\';
    return true;
}

// The first item of the list that begins with the letter (any case), or a
// negative index.
SHORT FindPrefix(HWND dlg, ULONG idList, char letter)
{
    const char prefix[2] = {letter, '\0'};
    return static_cast<SHORT>(SHORT1FROMMR(
        WinSendDlgItemMsg(dlg, idList, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(prefix))));
}

void CopyOut(const std::string &path, char *out)
{
    std::snprintf(out, EU_CURDIR_SIZE, "%s", path.c_str());
}

} // namespace

namespace kqz::em {

void Store(EU_CURDIRARRAY *array, ULONG drive, const std::string &path)
{
    char *&entry = array->apszDir[drive - 1];
    if (!entry || IsFallback(entry)) {
        char *block = NewBlock();
        if (!block) {
            entry = FallbackRoots()[drive - 1].data();
            return;
        }
        entry = block;
    }
    std::snprintf(entry, EU_CURDIR_SIZE, "%s", path.c_str());
}

void SetBlockAlloc(BlockAlloc alloc)
{
    g_alloc.store(alloc);
}

} // namespace kqz::em

KQZ_BEGIN_C

ULONG EU_InitCurDirArray(EU_CURDIRARRAY *pCurDir)
{
    Traced trace("EU_InitCurDirArray");
    ULONG current = 0, map = 0;
    if (EU_DosQueryCurrentDisk(&current, &map) != NO_ERROR)
        return 1;
    for (ULONG drive = 1; drive <= EU_DRIVE_COUNT; ++drive)
        if (map & (1u << (drive - 1)))
            AtRoot(pCurDir, drive);
    return 1;
}

ULONG EU_FreeCurDirArray(EU_CURDIRARRAY *pCurDir)
{
    Traced trace("EU_FreeCurDirArray");
    for (char *&entry : pCurDir->apszDir)
        FreeEntry(entry);
    return 1;
}

ULONG EU_AddDrive(char chDrive, EU_CURDIRARRAY *pCurDir)
{
    Traced trace("EU_AddDrive");
    AtRoot(pCurDir, EU_DiskNumFromChar(chDrive));
    return 1;
}

ULONG EU_DeleteDrive(HWND hwndDlg, ULONG idDriveList, char chDrive, EU_CURDIRARRAY *pCurDir)
{
    Traced trace("EU_DeleteDrive");
    const SHORT at = FindPrefix(hwndDlg, idDriveList, chDrive);
    if (at >= 0)
        WinSendDlgItemMsg(hwndDlg, idDriveList, LM_DELETEITEM, MPFROMSHORT(at), MPVOID);
    FreeEntry(pCurDir->apszDir[EU_DiskNumFromChar(chDrive) - 1]);
    return 1;
}

ULONG EU_SelectDrive(HWND hwndDlg, ULONG idDriveList, char chDrive)
{
    Traced trace("EU_SelectDrive");
    const char fallback = EU_DiskCharFromNum(EU_DRIVE_DEFAULT);
    const char letter = EU_ValidateDrive(hwndDlg, 0, chDrive) == NO_ERROR ? chDrive : fallback;
    SHORT at = FindPrefix(hwndDlg, idDriveList, letter);
    if (at < 0)
        at = FindPrefix(hwndDlg, idDriveList, fallback);
    if (at >= 0)
        WinSendDlgItemMsg(hwndDlg, idDriveList, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
    return 1;
}

ULONG EU_FillDriveListBox(EU_CURDIRARRAY *pCurDir, HWND hwndDlg, ULONG idDriveList)
{
    Traced trace("EU_FillDriveListBox");
    WinSendDlgItemMsg(hwndDlg, idDriveList, LM_DELETEALL, MPVOID, MPVOID);
    ULONG current = 0, map = 0;
    if (EU_DosQueryCurrentDisk(&current, &map) != NO_ERROR)
        map = 0;
    for (ULONG drive = 1; drive <= EU_DRIVE_COUNT; ++drive) {
        if (map & (1u << (drive - 1))) {
            const char item[3] = {EU_DiskCharFromNum(drive), ':', '\0'};
            WinSendDlgItemMsg(hwndDlg, idDriveList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
        } else {
            FreeEntry(pCurDir->apszDir[drive - 1]);
        }
    }
    return 1;
}

ULONG EU_FillDirListBox(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, HWND hwndDlg, ULONG idDirList, char *pszPath)
{
    Traced trace("EU_FillDirListBox");
    WinSendDlgItemMsg(hwndDlg, idDirList, LM_DELETEALL, MPVOID, MPVOID);
    const ULONG drive = Checked(ulDrive);
    std::string path;
    if (!DrivePath(pCurDir, drive, path)) {
        WinSendDlgItemMsg(hwndDlg, idDirList, LM_DELETEALL, MPVOID, MPVOID);
        return 0;
    }
    CopyOut(path, pszPath);
    const std::string spec = path + "*.*";
    HDIR hdir = HDIR_CREATE;
    ULONG count = kAllEntries;
    FILEFINDBUF3 found{};
    const ULONG rc =
        EU_DosFindFirst(hwndDlg, 1, spec.c_str(), &hdir, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES)
        return 1;
    // The kernel's searches never answer ".."; a folder below the root that
    // can be read offers it all the same, so that the person can go up.
    if (path.size() > Root(drive).size())
        WinSendDlgItemMsg(hwndDlg, idDirList, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(kParent));
    if (rc != NO_ERROR)
        return 1;
    while (count > 0) {
        if ((found.attrFile & FILE_DIRECTORY) && std::strcmp(found.achName, ".") != 0)
            WinSendDlgItemMsg(hwndDlg, idDirList, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                              MPFROMP(found.achName));
        count = kAllEntries;
        if (DosFindNext(hdir, &found, sizeof found, &count) != NO_ERROR)
            break;
    }
    DosFindClose(hdir);
    return 1;
}

ULONG EU_PathHasChanged(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, const char *pszTyped, ULONG fForce, char *pszLastDir)
{
    Traced trace("EU_PathHasChanged");
    const std::string typed(pszTyped ? pszTyped : "");
    if (typed.size() < 3)
        return 0;
    const size_t slash = typed.rfind('\\');
    const std::string dir = slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
    if (fForce == 0 && dir == pszLastDir)
        return 0;
    CopyOut(dir, pszLastDir);
    // The folder after the drive letter and colon; the drive's root when it
    // does not begin with a backslash ("C:DOCS\").
    char path[EU_CURDIR_SIZE] = "\\";
    if (dir.size() > 2 && dir[2] == '\\')
        CopyOut(dir.substr(2), path);
    EU_DosSetCurrentDir(pCurDir, ulDrive, path);
    return 1;
}

ULONG EU_RefreshCurrentPath(HWND hwndDlg, ULONG idDriveList, ULONG idPathField, const char *pszSuffix,
                            EU_CURDIRARRAY *pCurDir, ULONG *pulCurDrive, char *pszPath)
{
    Traced trace("EU_RefreshCurrentPath");
    EU_DosSetDefaultDisk(hwndDlg, idDriveList, idPathField, EU_DiskNumFromChar(pszPath[0]), pulCurDrive);
    EU_DosSetCurrentDir(pCurDir, *pulCurDrive, pszPath);
    std::string shown = pszPath;
    if (pszSuffix)
        shown += pszSuffix;
    WinSetDlgItemText(hwndDlg, idPathField, " ");
    WinSetDlgItemText(hwndDlg, idPathField, shown.c_str());
    return 1;
}

ULONG EU_ResetCurrentPath(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, char *pszPath)
{
    Traced trace("EU_ResetCurrentPath");
    std::string path;
    if (!DrivePath(pCurDir, Checked(ulDrive), path))
        return 0;
    CopyOut(path, pszPath);
    return 1;
}

ULONG EU_AddWindowToTaskList(HWND hwnd, const char *pszTitle)
{
    Traced trace("EU_AddWindowToTaskList");
    SWCNTRL entry{};
    entry.hwnd = hwnd;
    PID pid = 0;
    TID tid = 0;
    WinQueryWindowProcess(hwnd, &pid, &tid);
    entry.idProcess = pid;
    entry.idSession = 0;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", pszTitle ? pszTitle : "");
    return WinAddSwitchEntry(&entry);
}

ULONG EU_ProgressInit(HWND hwndDlg, ULONG idSlider, USHORT usTotal, ULONG id1, const char *psz1, ULONG id2,
                      const char *psz2, ULONG id3, const char *psz3)
{
    Traced trace("EU_ProgressInit");
    ULONG result = 1;
    const HWND slider = WinWindowFromID(hwndDlg, idSlider);
    SLDCDATA scale{sizeof(SLDCDATA), static_cast<USHORT>(usTotal + 1u), 0, 0, 0};
    WNDPARAMS params{};
    params.fsStatus = WPM_CTLDATA;
    params.cbCtlData = sizeof scale;
    params.pCtlData = &scale;
    if (!LONGFROMMR(WinSendMsg(slider, WM_SETWINDOWPARAMS, MPFROMP(&params), MPVOID))) {
        LogSlider(__LINE__);
        result = 0;
    }
    const std::string low = "   0", high = std::to_string(usTotal) + "   ";
    if (!LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(0), MPFROMP(low.c_str())))) {
        LogSlider(__LINE__);
        result = 0;
    }
    if (!LONGFROMMR(WinSendMsg(slider, SLM_SETSCALETEXT, MPFROMSHORT(usTotal), MPFROMP(high.c_str())))) {
        LogSlider(__LINE__);
        result = 0;
    }
    SetTexts(hwndDlg, id1, psz1, id2, psz2, id3, psz3);
    return result;
}

ULONG EU_ProgressUpdate(HWND hwndDlg, ULONG idSlider, USHORT usCount, ULONG id1, const char *psz1, ULONG id2,
                        const char *psz2, ULONG id3, const char *psz3)
{
    Traced trace("EU_ProgressUpdate");
    ULONG result = 1;
    if (!LONGFROMMR(WinSendDlgItemMsg(hwndDlg, idSlider, SLM_SETSLIDERINFO,
                                      MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMSHORT(usCount)))) {
        LogSlider(__LINE__);
        result = 0;
    }
    SetTexts(hwndDlg, id1, psz1, id2, psz2, id3, psz3);
    return result;
}

ULONG EM_UpdateProgressDlg(HWND hwndProgress, USHORT usCount, const char *pszItemName, const char *pszFileName,
                           const char *pszTypeText, EM_PROGRESSREC *pRec)
{
    Traced trace("EM_UpdateProgressDlg");
    pRec->usCount = usCount;
    std::snprintf(pRec->szItemName, sizeof pRec->szItemName, "%s", pszItemName ? pszItemName : "");
    std::snprintf(pRec->szFileName, sizeof pRec->szFileName, "%s", pszFileName ? pszFileName : "");
    std::snprintf(pRec->szTypeText, sizeof pRec->szTypeText, "%s", pszTypeText ? pszTypeText : "");
    WinSendMsg(hwndProgress, EM_MSG_PROGRESS, MPFROMP(pRec), MPVOID);
    return 1;
}

KQZ_END_C

namespace kqz::em {

void ShowControlWindows(HWND hwnd, BOOL fShow)
{
    const HENUM henum = WinBeginEnumWindows(hwnd);
    while (const HWND child = WinGetNextWindow(henum))
        WinShowWindow(child, fShow);
    WinEndEnumWindows(henum);
}

} // namespace kqz::em
