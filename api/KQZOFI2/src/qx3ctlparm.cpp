// The public entries of the library's control parameters.
#include "kqzentry.h"
#include "kqzfmctlparm.h"

namespace {

using kqz::api::BareEntry;
using kqz::api::kString;
using kqz::api::PointerArg;
using kqz::api::PointerEntry;

constexpr USHORT kRcBadControlParams = 8170;
constexpr USHORT kRcBadConfigId = 8165;

constexpr PointerArg kControlParams{CONTROLPARAMS_SIZE, kRcBadControlParams, true};
constexpr PointerArg kConfigId{kString, kRcBadConfigId, true};

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CreateControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return PointerEntry("CreateControlParams", FM_FN_CREATECONTROLPARAMS, hSession,
                        &CREATECONTROLPARAMSDATA::pControlParams, pControlParams, kControlParams, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return PointerEntry("ModifyControlParams", FM_FN_MODIFYCONTROLPARAMS, hSession,
                        &MODIFYCONTROLPARAMSDATA::pControlParams, pControlParams, kControlParams, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteControlParams(SIMSESSION *hSession, char *pszConfigID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("DeleteControlParams", FM_FN_DELETECONTROLPARAMS, hSession,
                        &DELETECONTROLPARAMSDATA::pszConfigID, pszConfigID, kConfigId, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListControlParams(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTCONTROLPARAMSDATA>("ListControlParams", FM_FN_LISTCONTROLPARAMS, hSession, pAsyncCtl, pRC);
}

KQZ_END_C
