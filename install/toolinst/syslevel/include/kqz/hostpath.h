/*
 * The host path of a path in the system's form, for the tool's programs
 * that read or write through the kernel layer's bounded readers and
 * writers: "X:\DIR\FILE" lies in drive X's folder, a path without a drive
 * letter under the root. The names are checked as the kernel layer checks
 * them (no "..", "." or empty name, no second ":"); with mustExist the
 * kernel layer is asked about the path too, which refuses one that leaves
 * its drive through a link.
 */
#ifndef KQZ_HOSTPATH_H
#define KQZ_HOSTPATH_H

#include "kqz/dos_base.h"

#include <string>
#include <vector>

namespace kqz {

// The names of a path in the system's form and its drive letter (0: none).
APIRET SplitSystemPath(const char *path, char &drive, std::vector<std::string> &parts);

// 0 with the host path; ERROR_INVALID_NAME, ERROR_INVALID_DRIVE, or with
// mustExist the kernel layer's answer for the path.
APIRET HostPathOf(const char *path, std::string &host, bool mustExist);

} // namespace kqz

#endif
