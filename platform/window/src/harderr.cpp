/*
 * Hard-error pop-ups (kqz/win_harderr.h): a switch of the process, and the
 * box that shows one hard error while it is on.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <atomic>

#include "kqz/win.h"

namespace {

std::atomic<bool> g_shown{false};

constexpr const char *kCaption = "Hard Error";

// The errors that are the device's or the file system's, not the caller's.
bool IsHardError(int err)
{
    switch (err) {
    case EIO:
    case ENOSPC:
    case EROFS:
    case EDQUOT:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE: return true;
    default: return false;
    }
}

} // namespace

KQZ_BEGIN_C

APIRET WinSetHardErrors(ULONG fl)
{
    if (fl != FERR_ENABLEHARDERR && fl != FERR_DISABLEHARDERR)
        return ERROR_INVALID_PARAMETER;
    g_shown = fl == FERR_ENABLEHARDERR;
    return NO_ERROR;
}

BOOL WinHardError(HWND hwndOwner, const char *pszFile, int err)
{
    if (!g_shown || !IsHardError(err))
        return FALSE;
    const std::string text = std::string(pszFile && *pszFile ? pszFile : "?") + ": " + std::strerror(err);
    WinMessageBox(HWND_DESKTOP, hwndOwner, text.c_str(), kCaption, WIN_HARDERROR_BOX, MB_OK | MB_ERROR | MB_MOVEABLE);
    return TRUE;
}

KQZ_END_C
