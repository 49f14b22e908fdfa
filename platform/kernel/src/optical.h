/*
 * Inside the kernel layer: the optical library's part in opening, closing
 * and querying files (kqz/dos_optical.h).
 */
#ifndef KQZ_KERNEL_OPTICAL_H
#define KQZ_KERNEL_OPTICAL_H

#include "kqz/dos_optical.h"

namespace kqz::optical {

// Before a file is opened: loads the platter for a probe (*probe set then)
// and answers for a failed or busy library; 0 when the open may go on.
APIRET BeforeOpen(const char *path, bool *probe);
// The probe of path was opened as hf, or its open failed after the load.
void ProbeOpened(const char *path, HFILE hf);
void ProbeOpenFailed(const char *path);
// A file handle closed: a probe's platter gives up one open.
void Closed(HFILE hf);
// Before a path query: ERROR_NOT_READY on a failed library.
APIRET BeforeQuery(const char *path);

} // namespace kqz::optical

#endif
