/*
 * The places where a manager's windows were left, kept in the user's client
 * settings (the window-placement record, keyed by window number), which the
 * import, export and mail managers share.
 *
 * A window minimised or maximised is kept at the place it goes back to. A
 * record never written holds no place, and the window stays where its
 * template put it.
 */
#ifndef KQZ_RQPLACE_H
#define KQZ_RQPLACE_H

#include "kqzapi.h"

#include "kqz/win.h"

namespace kqz::rq {

// 0, or the settings call's result with *failed naming that call, for the
// caller's log.
USHORT RestoreWindowPlace(SIMSESSION *session, HWND hwnd, USHORT number, const char **failed);
USHORT SaveWindowPlace(SIMSESSION *session, HWND hwnd, USHORT number, const char **failed);

} // namespace kqz::rq

#endif
