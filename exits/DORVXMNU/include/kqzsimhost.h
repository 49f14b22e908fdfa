/*
 * The image services' entries that the image-host exits call back, found by
 * name in their modules (DorvENV, DorvWS, DorvD) the first time they are
 * needed, as the exits are themselves found by name. A module or entry that
 * is missing answers SIMHOST_RC_NO_ENTRY; nothing here ever calls through a
 * null entry.
 *
 * Every call ends with the client interface's return-code record, zeroed,
 * with its size in its first field.
 */
#ifndef KQZ_SIMHOST_H
#define KQZ_SIMHOST_H

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqzfmrec.h"

#include <stdint.h>

#include <cstring>
#include <mutex>

KQZ_BEGIN_C

/* A module or one of its entries is not there. */
#define SIMHOST_RC_NO_ENTRY 7090u

KQZ_END_C

#ifdef __cplusplus
namespace kqz::simhost {

inline RCSTRUCT ErrRec()
{
    RCSTRUCT e;
    std::memset(&e, 0, sizeof e);
    e.ulStruct = SIM_RC_STRUCT;
    return e;
}

// One entry of one module, looked up once; a failed lookup is asked again
// next time (the module may have been installed since).
template <typename F>
class Entry {
public:
    constexpr Entry(const char *module, const char *name) : module_(module), name_(name) {}
    F Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fn_)
            return fn_;
        char fail[256] = {};
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, module_, &h) != NO_ERROR)
            return nullptr;
        PFN p = nullptr;
        if (DosQueryProcAddr(h, 0, name_, &p) != NO_ERROR || !p)
            return nullptr;
        fn_ = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
        return fn_;
    }

private:
    const char *module_;
    const char *name_;
    std::mutex mutex_;
    F fn_ = nullptr;
};

inline ULONG DspQueryWin(ULONG hDisplay, ULONG attr, void *value)
{
    static Entry<PFNSIMDSPQUERYWIN> e(SIM_DSP_MODULE, SIM_ENTRY_DSPQUERYWIN);
    RCSTRUCT err = ErrRec();
    PFNSIMDSPQUERYWIN f = e.Get();
    return f ? f(hDisplay, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG WsQueryObj(ULONG hObject, ULONG attr, void *value)
{
    static Entry<PFNSIMWSQUERYOBJ> e(SIM_WS_MODULE, SIM_ENTRY_WSQUERYOBJ);
    RCSTRUCT err = ErrRec();
    PFNSIMWSQUERYOBJ f = e.Get();
    return f ? f(hObject, 1, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG WsSetObj(ULONG hObject, ULONG attr, const void *value)
{
    static Entry<PFNSIMWSSETOBJ> e(SIM_WS_MODULE, SIM_ENTRY_WSSETOBJ);
    RCSTRUCT err = ErrRec();
    PFNSIMWSSETOBJ f = e.Get();
    return f ? f(hObject, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG AllocMem(ULONG cb, void **ppv)
{
    static Entry<PFNSIMOPSALLOCMEM> e(SIM_ENV_MODULE, SIM_ENTRY_ALLOCMEM);
    RCSTRUCT err = ErrRec();
    PFNSIMOPSALLOCMEM f = e.Get();
    return f ? f(cb, ppv, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG FreeMem(void *pv)
{
    static Entry<PFNSIMOPSFREEMEM> e(SIM_ENV_MODULE, SIM_ENTRY_FREEMEM);
    RCSTRUCT err = ErrRec();
    PFNSIMOPSFREEMEM f = e.Get();
    return f ? f(pv, &err) : SIMHOST_RC_NO_ENTRY;
}

} // namespace kqz::simhost
#endif

#endif
