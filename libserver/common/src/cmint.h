// Shared by the sources of KQZOLLCM: log classes, source names and the
// conversions of handles and addresses into the log table's printf types.
#ifndef KQZ_LLCM_INTERNAL_H
#define KQZ_LLCM_INTERNAL_H

#include "kqzllcm.h"

#include <cstdint>

namespace kqz::llcm {

inline constexpr const char *kSourceCommon = "KQZPLLCM";
inline constexpr const char *kSourceIsolator = "KQZPLLIS";

// Every entry is information; a failed platform call adds the error class.
inline ULONG Classes(bool failed)
{
    return failed ? (LOG_CLASS_INFO | LOG_CLASS_ERROR) : LOG_CLASS_INFO;
}

// The table's %lx and %lu conversions take an unsigned long: addresses and
// handles are passed as such, never as the pointer itself.
inline unsigned long Addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

inline const char *Text(const char *p)
{
    return p ? p : "";
}

} // namespace kqz::llcm

#endif
