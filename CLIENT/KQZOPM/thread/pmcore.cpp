// What the print thread and its window share: the image services found by
// name once, and the environment in place (the module's, or a test's).
#include "pmthread.h"

#include "kqz/dos_proc.h"
#include "simentry.h"

#include <atomic>
#include <mutex>

namespace kqz::pm {

namespace {

using kqz::imaging::Load;

std::atomic<PrintEnv *> g_env{nullptr};

} // namespace

const Imaging &Services()
{
    static Imaging s;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE env = Load(SIM_ENV_MODULE), ws = Load(SIM_WS_MODULE), prt = Load(SIM_PRT_MODULE);
        kqz::imaging::Entry(env, SIM_ENTRY_FREEMEM, &s.freeMem);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSCREATEOBJ, &s.create);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSDELETEOBJ, &s.del);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSLOADOBJ, &s.load);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSCOPYOBJ, &s.copy);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSFINDOBJ, &s.find);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSMOVEOBJ, &s.move);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSQUERYOBJ, &s.query);
        kqz::imaging::Entry(ws, SIM_ENTRY_WSSETOBJ, &s.set);
        kqz::imaging::Entry(prt, SIM_ENTRY_PRTPRINTOBJ, &s.print);
        kqz::imaging::Entry(prt, SIM_ENTRY_PRTQUERYDEST, &s.destination);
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
