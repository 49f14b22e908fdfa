/*
 * The image-host menu and window exits: SimOpsInvokeMenu (module DORVXMNU)
 * and SimOpsCloseWin (module DORVXCLS), each loaded by name by the image
 * services (a root's own module of the name replaces it) and called when a
 * person picks a command of a display's menus or closes a display.
 *
 * Both find the client window behind the display: the owner of the
 * display's frame (SimDspQueryWin 21), whose window data begins with its
 * kind (VW_HOST_* of kqzovw.h). A view window's record is VIEWDATA; the
 * library object window that holds it is two levels above the view client.
 */
#ifndef KQZDORVX_H
#define KQZDORVX_H

#include "kqzovw.h"
#include "kqz/sim_dsp.h"

KQZ_BEGIN_C

#define DORVX_MENU_MODULE  "DORVXMNU"
#define DORVX_CLOSE_MODULE "DORVXCLS"

/* The document-manager messages the exits post to a library object window. */
#ifndef WM_DM_CLOSE
#define WM_DM_CLOSE 19107u
#endif
#ifndef WM_DM_DELETE
#define WM_DM_DELETE 19156u
#endif

/* What a close exit asks of the display: the host closes the window. */
#define DORVX_CLOSE_ACTION SIM_CLOSE_ACTION_CLOSE

#define DORVX_MSG_DELETE_DOC 4304u /* the only page: delete the document? */
#define DORVX_MSG_NO_DELETE  6756u /* the document may not be deleted */
#define DORVX_TITLE_STRING   1007u /* of KQZOLGAR */

/* A command of the display's menus: 0 or the first failing image-services
 * code. The host passes *pfGoOn as 1 and carries the command out itself
 * unless the exit sets it to 0 (the exit took the command over). */
KQZAPI ULONG SimOpsInvokeMenu(HSIMDSP hDisplay, ULONG ulUnused, ULONG ulCommand, ULONG *pfGoOn);
/* The display is to close: the code of the window query; *pulAction is
 * DORVX_CLOSE_ACTION. */
KQZAPI ULONG SimOpsCloseWin(HSIMDSP hDisplay, ULONG *pulAction);

KQZ_END_C

#ifdef __cplusplus
#include "kqz/win_base.h"
namespace kqz::dorvx {
/* The client window behind a display frame, and its kind (0: none). */
struct Host {
    HWND hwndOwner = 0;
    void *pRecord = nullptr;
    ULONG ulKind = 0;
};
inline Host HostOf(HWND hwndFrame)
{
    Host h;
    h.hwndOwner = WinQueryWindow(hwndFrame, QW_OWNER);
    h.pRecord = h.hwndOwner ? WinQueryWindowPtr(h.hwndOwner, 0) : nullptr;
    if (h.pRecord)
        h.ulKind = *static_cast<const ULONG *>(h.pRecord);
    return h;
}
/* The window two levels above: the library object window of a view client. */
inline HWND TwoUp(HWND hwnd)
{
    const HWND up = hwnd ? WinQueryWindow(hwnd, QW_PARENT) : 0;
    return up ? WinQueryWindow(up, QW_PARENT) : 0;
}
} // namespace kqz::dorvx
#endif

#endif
