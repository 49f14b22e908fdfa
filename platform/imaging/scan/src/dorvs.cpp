/*
 * The scanning module (kqz/sim_scn.h). Until the SANE part is built this
 * answers every scan with "no scanner" and keeps no profiles.
 */
#include <cstddef>
#include <cstring>

#include "kqz/sim_scn.h"

namespace {

SIMRCHEAD *Record(void *pRc)
{
    auto *rc = static_cast<SIMRCHEAD *>(pRc);
    return rc && rc->ulStruct == SIM_RC_STRUCT ? rc : nullptr;
}

ULONG Done(void *pRc, ULONG code)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    rc->ulRC = code;
    return code;
}

} // namespace

extern "C" {

ULONG SimScnBasicScan(HSIMDSP, const char *, ULONG, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_SCANNER);
}

ULONG SimScnAdvancedScan(HSIMDSP, const char *, ULONG, ULONG, const char *, ULONG, ULONG, ULONG, ULONG, SIMSCNRESULT *,
                         ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_SCANNER);
}

ULONG SimScnTerminateScan(void *pRc)
{
    return Done(pRc, SIM_RC_OK);
}

ULONG SimScnQueryStatus(SIMSCNSTATUS *pStatus, void *pRc)
{
    if (!pStatus)
        return Done(pRc, SIM_RC_BAD_ARGUMENT);
    std::memset(pStatus, 0, sizeof *pStatus);
    pStatus->ulStruct = sizeof *pStatus;
    return Done(pRc, SIM_RC_OK);
}

ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG, void *pRc)
{
    if (!pulCount || !ppList)
        return Done(pRc, SIM_RC_BAD_ARGUMENT);
    *pulCount = 0;
    *ppList = nullptr;
    return Done(pRc, SIM_RC_OK);
}

ULONG SimScnCreateDTP(const char *, char *, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_SCANNER);
}
ULONG SimScnAdjustDTP(const char *, char *, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_PROFILE);
}
ULONG SimScnCopyDTP(const char *, const char *, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_PROFILE);
}
ULONG SimScnRenameDTP(const char *, const char *, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_PROFILE);
}
ULONG SimScnDeleteDTP(const char *, ULONG, void *pRc)
{
    return Done(pRc, SIMSCN_RC_NO_PROFILE);
}

} // extern "C"

static_assert(sizeof(SIMSCNDTP) == SIMSCN_DTP_SIZE);
static_assert(offsetof(SIMSCNDTP, szName) == 4);
