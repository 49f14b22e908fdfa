// A class's attribute-table module loaded for one order's calls and freed
// when it goes (lsattrval.cpp, lsdiscard.cpp).
#ifndef KQZ_LSAVTCALL_H
#define KQZ_LSAVTCALL_H

#include "kqzllavt.h"
#include "lsint.h"

#include "kqz/dos_proc.h"

namespace kqz::ls {

class AvtModule {
public:
    AvtModule() = default;
    ~AvtModule()
    {
        if (handle_)
            (void)DosFreeModule(handle_);
    }
    AvtModule(const AvtModule &) = delete;
    AvtModule &operator=(const AvtModule &) = delete;
    // 0, 7386 or 7387 (the loader reported it).
    APIRET Load(LS_SESSION_DATA *s, int16_t cls) { return LLsGetAVTActionProc(s, cls, &entry_, &handle_); }
    int16_t Call(uint16_t action, const char *item, uint16_t n, ATTRVALUELIST *values, int32_t *out) const
    {
        return entry_(action, item, n, values, out);
    }

private:
    HMODULE handle_ = 0;
    PFN_LLSPROCESSAVTACTION entry_ = nullptr;
};

} // namespace kqz::ls

#endif
