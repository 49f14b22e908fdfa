/*
 * What a stand-in shows when a person opens a component that is not there
 * yet: one information box (6995) naming it, owned by the window that asked
 * (the desktop when the call names none).
 */
#ifndef KQZ_STANDIN_NOTAVAIL_H
#define KQZ_STANDIN_NOTAVAIL_H

#include "kqz/win_base.h"

namespace kqz::standin {

inline constexpr unsigned long kNotAvailableMsg = 6995;

void ShowNotAvailable(HWND owner, const char *component);

} // namespace kqz::standin

#endif
