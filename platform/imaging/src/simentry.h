// How a caller of the image services finds the entries of their modules (and
// the modules of the services find each other's).
#ifndef KQZ_IMAGING_SIMENTRY_H
#define KQZ_IMAGING_SIMENTRY_H

#include "kqz/dos_proc.h"

namespace kqz::imaging {

// The entry name of the module h; null where h is not loaded or has no such entry.
template <typename F>
F Entry(HMODULE h, const char *name)
{
    PFN fn = nullptr;
    if (!h || DosQueryProcAddr(h, 0, name, &fn) != NO_ERROR || !fn)
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

// The same into out (null when not found); whether it was found.
template <typename F>
bool Entry(HMODULE h, const char *name, F *out)
{
    *out = Entry<F>(h, name);
    return *out != nullptr;
}

// The module of that name, loaded; 0 when it cannot be.
inline HMODULE Load(const char *name)
{
    char fail[256] = {};
    HMODULE h = 0;
    return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : 0;
}

// The entry name of the module of that name; null where either is missing.
template <typename F>
F EntryOf(const char *module, const char *name)
{
    return Entry<F>(Load(module), name);
}

} // namespace kqz::imaging

#endif
