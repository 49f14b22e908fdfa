/*
 * The way of the window routines to the configuration module.
 */
#include "uicore.h"

#include <mutex>

namespace kqz::au {

USHORT ReadSetting(SIMSESSION *session, USHORT group, USHORT item, void *key, void *buffer, LONG length, RCSTRUCT *rc)
{
    using GetVal = USHORT (*)(SIMSESSION *, USHORT, USHORT, void *, void *, void *, LONG, RCSTRUCT *);
    static std::once_flag once;
    static GetVal get = nullptr;
    std::call_once(once, [] {
        char fail[64];
        HMODULE h = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, "KQZOAUCF", &h) == NO_ERROR &&
            DosQueryProcAddr(h, 0, "AuCnfGetVal", &p) == NO_ERROR)
            get = reinterpret_cast<GetVal>(reinterpret_cast<void *>(p));
    });
    if (!get)
        return 5418;
    return get(session, group, item, key, nullptr, buffer, length, rc);
}

} // namespace kqz::au
