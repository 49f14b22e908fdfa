// The image services the scan session calls, found by name in their modules
// once per process. A module or entry that is not there leaves its pointer
// null; the callers then answer as for a failing call.
#ifndef KQZ_SM_IMAGING_H
#define KQZ_SM_IMAGING_H

#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"

namespace kqz::sm {

// The scanning module and the calls of it the session makes; the module
// comes with the imaging layer's scanning and may be missing.
#define SM_SCAN_MODULE "DorvS"
typedef ULONG (*PFNSMBASICSCAN)(ULONG hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2, void *pRc);
typedef ULONG (*PFNSMADVANCEDSCAN)(ULONG hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2,
                                   const char *pszProfile, ULONG ulReserved3, ULONG ulReserved4, ULONG ulReserved5,
                                   ULONG ulReserved6, void *pResult, ULONG ulReserved7, void *pRc);
typedef ULONG (*PFNSMTERMINATESCAN)(void *pRc);
typedef ULONG (*PFNSMQUERYPROFILES)(ULONG *pulCount, void **ppList, ULONG ulReserved, void *pRc);

// Answered when the entry a call needs could not be found.
inline constexpr ULONG kRcNoEntry = 5011;

struct Imaging {
    PFNSIMOPSQUERYENV queryEnv = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
    PFNSIMWSCREATEOBJ wsCreate = nullptr;
    PFNSIMWSDELETEOBJ wsDelete = nullptr;
    PFNSIMWSQUERYOBJ wsQuery = nullptr;
    PFNSIMWSSTOREOBJ wsStore = nullptr;
    PFNSIMWSCREATEEVENT wsEvent = nullptr;
    PFNSIMWSDELETEEVENT wsDeleteEvent = nullptr;
    PFNSIMDSPCREATEWIN dspCreate = nullptr;
    PFNSIMDSPDELETEWIN dspDelete = nullptr;
    PFNSIMDSPQUERYWIN dspQuery = nullptr;
    PFNSIMDSPSETWIN dspSet = nullptr;
    PFNSIMDSPCREATEMENU dspMenu = nullptr;
    PFNSIMDSPSETMENU dspSetMenu = nullptr;
    PFNSIMDSPSETSPEEDBAR dspSpeed = nullptr;
    PFNSMBASICSCAN basicScan = nullptr;
    PFNSMADVANCEDSCAN advancedScan = nullptr;
    PFNSMTERMINATESCAN terminateScan = nullptr;
    PFNSMQUERYPROFILES queryProfiles = nullptr;
};

const Imaging &Services();

} // namespace kqz::sm

#endif
