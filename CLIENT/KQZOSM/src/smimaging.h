// The image services the scan session calls (the scanning module among them), found by name in their modules
// once per process. A module or entry that is not there leaves its pointer
// null; the callers then answer as for a failing call.
#ifndef KQZ_SM_IMAGING_H
#define KQZ_SM_IMAGING_H

#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_scn.h"
#include "kqz/sim_ws.h"

namespace kqz::sm {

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
    PFNSIMSCNBASICSCAN basicScan = nullptr;
    PFNSIMSCNADVANCEDSCAN advancedScan = nullptr;
    PFNSIMSCNTERMINATESCAN terminateScan = nullptr;
    PFNSIMSCNQUERYDTP queryProfiles = nullptr;
};

const Imaging &Services();

} // namespace kqz::sm

#endif
