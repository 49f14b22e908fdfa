// What the print thread and its window share: the image services found by
// name once, and the environment in place (the module's, or a test's).
#include "pmthread.h"

#include "kqz/dos_proc.h"

#include <atomic>
#include <mutex>

namespace kqz::pm {

namespace {

HMODULE Load(const char *name)
{
    char fail[256] = {};
    HMODULE h = 0;
    return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : 0;
}

template <typename F>
void Find(HMODULE h, const char *name, F *out)
{
    PFN p = nullptr;
    if (h && DosQueryProcAddr(h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

std::atomic<PrintEnv *> g_env{nullptr};

} // namespace

const Imaging &Services()
{
    static Imaging s;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE env = Load(SIM_ENV_MODULE), ws = Load(SIM_WS_MODULE), prt = Load(SIM_PRT_MODULE);
        Find(env, SIM_ENTRY_FREEMEM, &s.freeMem);
        Find(ws, SIM_ENTRY_WSCREATEOBJ, &s.create);
        Find(ws, SIM_ENTRY_WSDELETEOBJ, &s.del);
        Find(ws, SIM_ENTRY_WSLOADOBJ, &s.load);
        Find(ws, SIM_ENTRY_WSCOPYOBJ, &s.copy);
        Find(ws, SIM_ENTRY_WSFINDOBJ, &s.find);
        Find(ws, SIM_ENTRY_WSMOVEOBJ, &s.move);
        Find(ws, SIM_ENTRY_WSQUERYOBJ, &s.query);
        Find(ws, SIM_ENTRY_WSSETOBJ, &s.set);
        Find(prt, SIM_ENTRY_PRTPRINTOBJ, &s.print);
        Find(prt, SIM_ENTRY_PRTQUERYDEST, &s.destination);
    });
    return s;
}

PrintEnv &Env()
{
    PrintEnv *p = g_env.load();
    return p ? *p : ModuleEnv();
}

void SetPrintEnv(PrintEnv *pEnv)
{
    g_env.store(pEnv);
}

} // namespace kqz::pm
