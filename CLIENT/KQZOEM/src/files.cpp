/*
 * The kernel's file calls as a file dialog or a worker makes them: a drive
 * that is not ready is put to the owner window (which asks the person)
 * instead of failing at once or bringing up a box of the system; and a
 * dialog's current drive and folders, kept in its own current-directory
 * array.
 */
#include "emint.h"

#include "kqz/dos_file.h"
#include "kqz/win.h"
#include "kqz/win_harderr.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using kqz::em::Checked;
using kqz::em::Root;
using kqz::em::Traced;

constexpr ULONG kDiskChange = 107; // a medium changed under an open file
constexpr ULONG kGeneralFailure = 31;

// Calls the kernel until it answers something other than not ready, or the
// owner answers other than Retry; the last answer of the kernel.
template <typename Call>
ULONG AskWhileNotReady(HWND owner, bool ask, const char *name, Call call)
{
    WinSetHardErrors(FERR_DISABLEHARDERR);
    for (;;) {
        const ULONG rc = call();
        if (!ask || !EU_DosDriveNotReadyError(rc))
            return rc;
        USHORT answer = 0;
        const auto first = static_cast<unsigned char>(name && *name ? name[0] : 0);
        WinSendMsg(owner, EU_MSG_DRIVE_NOT_READY, MPFROMSHORT(first), MPFROMP(&answer));
        if (answer != EU_ANSWER_RETRY)
            return rc;
    }
}

// The kernel's search passes over a folder it cannot reach, so a search
// that found nothing looks at the folders of its list: the code of the
// first on a drive that is not ready, which the caller asks about like any
// other call's; else found.
ULONG UnreachedFolder(const char *list, ULONG found)
{
    for (std::string_view rest = list ? list : ""; !rest.empty();) {
        const size_t semi = rest.find(';');
        const std::string folder(rest.substr(0, semi));
        rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
        if (folder.empty())
            continue;
        FILESTATUS3 st{};
        if (const ULONG q = DosQueryPathInfo(folder.c_str(), FIL_STANDARD, &st, sizeof st); EU_DosDriveNotReadyError(q))
            return q;
    }
    return found;
}

char *Entry(EU_CURDIRARRAY *array, ULONG drive)
{
    char *&entry = array->apszDir[drive - 1];
    if (!entry)
        EU_AddDrive(EU_DiskCharFromNum(drive), array);
    return entry;
}

} // namespace

KQZ_BEGIN_C

ULONG EU_DosFindFirst(HWND hwndOwner, ULONG fAsk, const char *pszFileSpec, HDIR *phdir, ULONG flAttribute,
                      void *pfindbuf, ULONG cbBuf, ULONG *pcFileNames, ULONG ulInfoLevel)
{
    Traced trace("EU_DosFindFirst");
    HDIR hdir = phdir ? *phdir : HDIR_CREATE;
    ULONG count = pcFileNames ? *pcFileNames : 0;
    const ULONG rc = AskWhileNotReady(hwndOwner, fAsk != 0, pszFileSpec, [&] {
        hdir = phdir ? *phdir : HDIR_CREATE;
        count = pcFileNames ? *pcFileNames : 0;
        return DosFindFirst(pszFileSpec, &hdir, flAttribute, pfindbuf, cbBuf, &count, ulInfoLevel);
    });
    if (phdir)
        *phdir = hdir;
    if (pcFileNames)
        *pcFileNames = count;
    return rc;
}

ULONG EU_DosCopy(HWND hwndOwner, const char *pszSource, const char *pszTarget, ULONG ulOptions)
{
    Traced trace("EU_DosCopy");
    return AskWhileNotReady(hwndOwner, true, pszTarget, [&] { return DosCopy(pszSource, pszTarget, ulOptions); });
}

ULONG EU_DosSearchPath(HWND hwndOwner, ULONG flSearch, const char *pszPathList, const char *pszFile, char *pBuf,
                       ULONG cbBuf)
{
    Traced trace("EU_DosSearchPath");
    return AskWhileNotReady(hwndOwner, true, pszPathList, [&] {
        const ULONG rc = DosSearchPath(flSearch, pszPathList, pszFile, pBuf, cbBuf);
        return rc == ERROR_FILE_NOT_FOUND ? UnreachedFolder(pszPathList, rc) : rc;
    });
}

ULONG EU_DosOpen(HWND hwndOwner, const char *pszFileName, HFILE *phf, ULONG *pulAction, ULONG cbFile, ULONG ulAttribute,
                 ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2 *peaop2)
{
    Traced trace("EU_DosOpen");
    return AskWhileNotReady(hwndOwner, true, pszFileName, [&] {
        return DosOpen(pszFileName, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, peaop2);
    });
}

ULONG EU_DosDelete(HWND hwndOwner, const char *pszFileName)
{
    Traced trace("EU_DosDelete");
    return AskWhileNotReady(hwndOwner, true, pszFileName, [&] { return DosDelete(pszFileName); });
}

ULONG EU_DosDriveNotReadyError(ULONG ulRC)
{
    return ulRC == ERROR_NOT_READY || ulRC == kGeneralFailure || ulRC == kDiskChange ? 1 : 0;
}

ULONG EU_DosQueryCurrentDisk(ULONG *pulDrive, ULONG *pulLogical)
{
    Traced trace("EU_DosQueryCurrentDisk");
    return DosQueryCurrentDisk(pulDrive, pulLogical);
}

ULONG EU_DosSetDefaultDisk(HWND hwndDlg, ULONG idDriveList, ULONG idPathField, ULONG ulDrive, ULONG *pulCurDrive)
{
    Traced trace("EU_DosSetDefaultDisk");
    ULONG current = 0, map = 0;
    if (EU_DosQueryCurrentDisk(&current, &map) != NO_ERROR || ulDrive < 1 || ulDrive > EU_DRIVE_COUNT ||
        !(map & (1u << (ulDrive - 1))))
        return ERROR_INVALID_DRIVE;
    const char letter = EU_DiskCharFromNum(ulDrive);
    const ULONG rc = EU_ValidateDrive(hwndDlg, 1, letter);
    if (rc == NO_ERROR) {
        *pulCurDrive = ulDrive;
        return NO_ERROR;
    }
    if (EU_DosDriveNotReadyError(rc)) {
        char field[CCHMAXPATH + 1] = {};
        WinQueryDlgItemText(hwndDlg, idPathField, sizeof field, field);
        if (std::toupper(static_cast<unsigned char>(field[0])) == letter)
            return ERROR_NOT_READY;
    }
    EU_SelectDrive(hwndDlg, idDriveList, EU_DiskCharFromNum(*pulCurDrive));
    return NO_ERROR;
}

ULONG EU_DosSetCurrentDir(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, char *pszPath)
{
    Traced trace("EU_DosSetCurrentDir");
    const ULONG drive = Checked(ulDrive);
    const std::string current = Entry(pCurDir, drive);
    const std::string root = Root(drive);
    const std::string_view path(pszPath);
    std::string next;
    if (path.size() >= 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\') {
        next = path;
    } else if (path == "\\") {
        next = root;
    } else if (!path.empty() && path[0] == '\\') {
        next = root + std::string(path.substr(1));
    } else if (path == "..") {
        next = current;
        if (next.size() > root.size()) {
            next.pop_back(); // the trailing backslash
            next.erase(next.rfind('\\') + 1);
        }
    } else {
        next = current + std::string(path);
    }
    if (next.back() != '\\')
        next += '\\';
    // A path is never cut: one that does not fit changes nothing.
    if (next.size() >= EU_CURDIR_SIZE)
        return ERROR_FILENAME_EXCED_RANGE;
    kqz::em::Store(pCurDir, drive, next);
    std::memcpy(pszPath, next.c_str(), next.size() + 1);
    return NO_ERROR;
}

ULONG EU_DosQueryCurrentDir(EU_CURDIRARRAY *pCurDir, ULONG ulCurDrive, ULONG ulDrive, char *pszBuf, ULONG cbBuf)
{
    Traced trace("EU_DosQueryCurrentDir");
    const ULONG drive = ulDrive == 0 ? Checked(ulCurDrive) : Checked(ulDrive);
    const char *entry = Entry(pCurDir, drive);
    if (!pszBuf || cbBuf == 0)
        return NO_ERROR;
    std::memset(pszBuf, 0, cbBuf);
    const size_t skip = std::strlen(entry) >= 3 ? 3 : std::strlen(entry);
    std::strncpy(pszBuf, entry + skip, cbBuf - 1);
    return NO_ERROR;
}

ULONG EU_ValidateDrive(HWND hwndOwner, ULONG fAsk, char chDrive)
{
    Traced trace("EU_ValidateDrive");
    const std::string root{chDrive, ':', '\\'};
    return EU_ValidateDirPath(hwndOwner, fAsk, root.c_str());
}

ULONG EU_ValidateDirPath(HWND hwndOwner, ULONG fAsk, const char *pszDir)
{
    Traced trace("EU_ValidateDirPath");
    std::string spec(pszDir ? pszDir : "");
    const bool root = spec.size() == 3;
    if (!root && !spec.empty())
        spec.pop_back();
    HDIR hdir = HDIR_CREATE;
    ULONG count = 1;
    FILEFINDBUF3 found{};
    const ULONG rc = EU_DosFindFirst(hwndOwner, fAsk, spec.c_str(), &hdir, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &found,
                                     sizeof found, &count, FIL_STANDARD);
    if (rc == NO_ERROR) {
        DosFindClose(hdir);
        return NO_ERROR;
    }
    // A search of a drive's root finds nothing, and says so, when the drive is
    // there; of a folder, finding nothing means the folder is not there.
    if (rc == ERROR_NO_MORE_FILES)
        return root ? NO_ERROR : ERROR_PATH_NOT_FOUND;
    return rc;
}

char EU_DiskCharFromNum(ULONG ulDrive)
{
    return static_cast<char>('A' + Checked(ulDrive) - 1);
}

ULONG EU_DiskNumFromChar(char chDrive)
{
    return chDrive >= 'A' && chDrive <= 'Z' ? static_cast<ULONG>(chDrive - 'A' + 1) : EU_DRIVE_DEFAULT;
}

KQZ_END_C
