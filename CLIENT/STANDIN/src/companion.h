// The companion windows a library object window cannot start without: while
// their modules are stand-ins each is an invisible child that lets every
// close go on and has nothing to release.
#ifndef KQZ_STANDIN_COMPANION_H
#define KQZ_STANDIN_COMPANION_H

#include "kqz/win_base.h"

namespace kqz::standin {

HWND CreateCompanion(HWND parent, const char *cls);

} // namespace kqz::standin

#endif
