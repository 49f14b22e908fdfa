/*
 * What the MDI frames take from the client base (KQZOAU): its allocator,
 * its error log and the client's texts by string id, in the forms the
 * frames' code uses.
 */
#ifndef KQZ_MDI_MDIBASE_H
#define KQZ_MDI_MDIBASE_H

#include "kqz/win_base.h"

#include <cstddef>
#include <string>

namespace kqz::mdi {

// Error-log message numbers of the module.
inline constexpr ULONG kLogState = 6595;  // missing data, a failed step
inline constexpr ULONG kLogWindow = 6511; // a window-system call failed
inline constexpr ULONG kLogText = 6501;   // a text could not be built

void *Alloc(size_t cb, const char *file, int line);
void Free(void *p, const char *file, int line);
void LogError(ULONG msg, int line, const char *what);
// The client resource module KQZOAR (0 when it is not loaded in the process).
HMODULE ResourceModule();
// String id of KQZOAR with "%1" replaced by insert: false when it is missing.
bool Text(ULONG id, const std::string &insert, std::string &out);

} // namespace kqz::mdi

#define MDI_ALLOC(cb) ::kqz::mdi::Alloc((cb), __FILE__, __LINE__)
#define MDI_FREE(p)   ::kqz::mdi::Free((p), __FILE__, __LINE__)

#endif
