/*
 * The image services' entries that the image-host exits call back, found by
 * name in their modules (DorvENV, DorvWS, DorvD) the first time they are
 * needed, as the exits are themselves found by name. A module or entry that
 * is missing answers SIMHOST_RC_NO_ENTRY; nothing here ever calls through a
 * null entry.
 *
 * Every call ends with a 44-byte return-code record, zeroed, with its size
 * in its first field.
 */
#ifndef KQZ_SIMHOST_H
#define KQZ_SIMHOST_H

#include "kqz/dos_proc.h"

#include <stdint.h>

#include <cstring>
#include <mutex>

KQZ_BEGIN_C

#define SIMHOST_WS_MODULE  "DorvWS"
#define SIMHOST_DSP_MODULE "DorvD"
#define SIMHOST_ENV_MODULE "DorvENV"

/* A module or one of its entries is not there. */
#define SIMHOST_RC_NO_ENTRY 7060u

/* SimDspQueryWin attributes the exits ask. */
#define SIMDSP_QUERY_DISPLAYED 12u /* the displayed object */
#define SIMDSP_QUERY_FRAME     21u /* the host's window of the display */

/* SimWsQueryObj scope and the attributes the exits ask. */
#define SIMWS_SCOPE_OBJECT  1u
#define SIMWS_QUERY_PAGES   17u /* number of pages */
#define SIMWS_QUERY_PARENT  18u /* the object's parent: its part */
#define SIMWS_QUERY_CONTENT 19u /* the object's content: SIMCONTENT */
/* SimWsSetObj: replace the object's content from a file (SIMFILEREC). */
#define SIMWS_SET_FROM_FILE 8u
#define SIMWS_FILE_KIND     4u

/* The return-code record of the services' calls. */
typedef struct SIMERRREC {
    ULONG ulStruct; /* SIMERR_SIZE */
    ULONG aulRest[10];
} SIMERRREC;
#define SIMERR_SIZE 44u

/* The content of an object (SimWsQueryObj SIMWS_QUERY_CONTENT): a block of
 * the services' memory that the caller frees with SimOpsFreeMem. */
typedef struct SIMCONTENT {
    ULONG ulStruct; /* sizeof(SIMCONTENT) */
    ULONG cbData;
    void *pData;
} SIMCONTENT;

/* A file the services read an object's content from. */
typedef struct SIMFILEREC {
    const char *pszFile;
    ULONG ulKind; /* SIMWS_FILE_KIND */
} SIMFILEREC;

typedef ULONG (*PFNSIMDSPQUERYWIN)(ULONG hDisplay, ULONG ulAttr, void *pValue, void *pErr);
typedef ULONG (*PFNSIMWSQUERYOBJ)(ULONG hObject, ULONG ulScope, ULONG ulAttr, void *pValue, void *pErr);
typedef ULONG (*PFNSIMWSSETOBJ)(ULONG hObject, ULONG ulAttr, void *pValue, void *pErr);
typedef ULONG (*PFNSIMHOSTALLOC)(ULONG cb, void **ppv, void *pErr);
typedef ULONG (*PFNSIMHOSTFREE)(void *pv, void *pErr);

KQZ_END_C

#ifdef __cplusplus
namespace kqz::simhost {

inline SIMERRREC ErrRec()
{
    SIMERRREC e;
    std::memset(&e, 0, sizeof e);
    e.ulStruct = SIMERR_SIZE;
    return e;
}
static_assert(sizeof(SIMERRREC) == SIMERR_SIZE, "the services' return-code record keeps its 44 bytes");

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
    static Entry<PFNSIMDSPQUERYWIN> e(SIMHOST_DSP_MODULE, "SimDspQueryWin");
    SIMERRREC err = ErrRec();
    PFNSIMDSPQUERYWIN f = e.Get();
    return f ? f(hDisplay, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG WsQueryObj(ULONG hObject, ULONG attr, void *value)
{
    static Entry<PFNSIMWSQUERYOBJ> e(SIMHOST_WS_MODULE, "SimWsQueryObj");
    SIMERRREC err = ErrRec();
    PFNSIMWSQUERYOBJ f = e.Get();
    return f ? f(hObject, SIMWS_SCOPE_OBJECT, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG WsSetObj(ULONG hObject, ULONG attr, void *value)
{
    static Entry<PFNSIMWSSETOBJ> e(SIMHOST_WS_MODULE, "SimWsSetObj");
    SIMERRREC err = ErrRec();
    PFNSIMWSSETOBJ f = e.Get();
    return f ? f(hObject, attr, value, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG AllocMem(ULONG cb, void **ppv)
{
    static Entry<PFNSIMHOSTALLOC> e(SIMHOST_ENV_MODULE, "SimOpsAllocMem");
    SIMERRREC err = ErrRec();
    PFNSIMHOSTALLOC f = e.Get();
    return f ? f(cb, ppv, &err) : SIMHOST_RC_NO_ENTRY;
}

inline ULONG FreeMem(void *pv)
{
    static Entry<PFNSIMHOSTFREE> e(SIMHOST_ENV_MODULE, "SimOpsFreeMem");
    SIMERRREC err = ErrRec();
    PFNSIMHOSTFREE f = e.Get();
    return f ? f(pv, &err) : SIMHOST_RC_NO_ENTRY;
}

} // namespace kqz::simhost
#endif

#endif
