/*
 * The user exits of KQZEXITS, installed on the session at logon: each
 * module by its plain name from the root's DLL or DAPEXITS folder only, and
 * only when that folder and file are the installation owner's alone; each
 * procedure found by name. Whatever is refused or missing is logged (6719)
 * and the rest is installed with Qx3SetUserExits.
 */
#ifndef KQZ_IMG_EXITS_H
#define KQZ_IMG_EXITS_H

#include "imgparts.h"

#include "kqzapi.h"

namespace kqz::img {

inline constexpr ULONG kMsgExitFailed = 6719;

// A module of a user exit: its handle, or 0 (with the reason's code) when it
// is not found, not a plain name or not to be trusted.
HMODULE LoadExitModule(const std::string &name, ULONG *failure);

// KQZEXITS onto the session: 0 when the table was installed or the setting
// is not there, the ulExtRC of a refused installation, else the code of the
// last failed load. *installed receives the number of exits installed.
ULONG EnableUserExits(SIMSESSION *session, const char *setting, size_t *installed);

} // namespace kqz::img

#endif
