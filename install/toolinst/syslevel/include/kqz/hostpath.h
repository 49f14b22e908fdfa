/*
 * The host path of a path in the system's form, for the tool's programs
 * that read or write through the kernel layer's bounded readers and
 * writers, as the kernel layer's KqzQueryHostPath answers it; with
 * mustExist the kernel layer is asked about the path too, which refuses one
 * that leaves its drive through a link.
 */
#ifndef KQZ_HOSTPATH_H
#define KQZ_HOSTPATH_H

#include "kqz/dos_base.h"

#include <string>

namespace kqz {

// 0 with the host path; KqzQueryHostPath's error, or with mustExist the
// kernel layer's answer for the path.
APIRET HostPathOf(const char *path, std::string &host, bool mustExist);

} // namespace kqz

#endif
