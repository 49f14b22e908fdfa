/*
 * Registers a window class under the caller's name and creates a bare child of it, whose procedure
 * answers the two close messages itself and leaves the rest to the default.
 */
#include "companion.h"

#include "kqzaumem.h"

namespace kqz::standin {

namespace {

// The document-manager questions a companion answers.
constexpr ULONG kRequestClose = 19100, kClose = 19101;

MRESULT CompanionProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRequestClose || msg == kClose)
        return static_cast<MRESULT>(AllocMsgReturn(0));
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

HWND CreateCompanion(HWND parent, const char *cls)
{
    if (!WinRegisterClass(WinQueryAnchorBlock(parent), cls, CompanionProc, 0, 0))
        return 0;
    // Style 0 and zero size keep it unseen; the parent is also its owner.
    return WinCreateWindow(parent, cls, "", 0, 0, 0, 0, 0, parent, HWND_BOTTOM, 0, nullptr, nullptr);
}

} // namespace kqz::standin
