/*
 * Loads four service modules and looks up their entries by name, filling one table of function
 * pointers that Services hands out. Load answers 0 for a module that cannot be loaded, Find passes
 * over such a handle, and so the pointers concerned keep their null. The modules are not freed
 * here, which keeps the found pointers valid.
 */
#include "smimaging.h"

#include "kqz/dos_proc.h"

#include <mutex>

namespace kqz::sm {

namespace {

HMODULE Load(const char *name)
{
    char fail[256] = {};
    HMODULE h = 0;
    return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : 0;
}

// Writes the output on success alone; a failed lookup leaves what was there before, which is null
// for the table below.
template <typename F>
void Find(HMODULE h, const char *name, F *out)
{
    PFN p = nullptr;
    if (h && DosQueryProcAddr(h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

} // namespace

const Imaging &Services()
{
    static Imaging s;
    static std::once_flag once;
    // Scan and save threads can arrive here together; call_once lets one of them fill the table
    // while the others wait.
    std::call_once(once, [] {
        const HMODULE env = Load(SIM_ENV_MODULE), ws = Load(SIM_WS_MODULE), dsp = Load(SIM_DSP_MODULE);
        Find(env, SIM_ENTRY_QUERYENV, &s.queryEnv);
        Find(env, SIM_ENTRY_ALLOCMEM, &s.alloc);
        Find(env, SIM_ENTRY_FREEMEM, &s.free);
        Find(ws, SIM_ENTRY_WSCREATEOBJ, &s.wsCreate);
        Find(ws, SIM_ENTRY_WSDELETEOBJ, &s.wsDelete);
        Find(ws, SIM_ENTRY_WSQUERYOBJ, &s.wsQuery);
        Find(ws, SIM_ENTRY_WSSTOREOBJ, &s.wsStore);
        Find(ws, SIM_ENTRY_WSCREATEEVENT, &s.wsEvent);
        Find(ws, SIM_ENTRY_WSDELETEEVENT, &s.wsDeleteEvent);
        Find(dsp, SIM_ENTRY_DSPCREATEWIN, &s.dspCreate);
        Find(dsp, SIM_ENTRY_DSPDELETEWIN, &s.dspDelete);
        Find(dsp, SIM_ENTRY_DSPQUERYWIN, &s.dspQuery);
        Find(dsp, SIM_ENTRY_DSPSETWIN, &s.dspSet);
        Find(dsp, SIM_ENTRY_DSPCREATEMENU, &s.dspMenu);
        Find(dsp, SIM_ENTRY_DSPSETMENU, &s.dspSetMenu);
        Find(dsp, SIM_ENTRY_DSPSETSPEED, &s.dspSpeed);
        const HMODULE scan = Load(SIM_SCN_MODULE);
        Find(scan, SIM_ENTRY_SCNBASIC, &s.basicScan);
        Find(scan, SIM_ENTRY_SCNADVANCED, &s.advancedScan);
        Find(scan, SIM_ENTRY_SCNTERMINATE, &s.terminateScan);
        Find(scan, SIM_ENTRY_SCNQUERYDTP, &s.queryProfiles);
    });
    return s;
}

} // namespace kqz::sm
