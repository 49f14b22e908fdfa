// The public entries of the library's control parameters.
#include "kqzentry.h"
#include "kqzfmctlparm.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr USHORT kRcBadControlParams = 8170;
constexpr USHORT kRcBadConfigId = 8165;

constexpr auto kNoChecks = []() -> USHORT { return 0; };

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// Create and change take the same block under their own names.
template <typename Block>
LONG WriteEntry(const char *pszName, ULONG ulFunction, USHORT cbBlock, SIMSESSION *hSession,
                CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(CONTROLPARAMS_SIZE, kRcBadControlParams, true, &block.pControlParams)};
    return RunEntry(pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = cbBlock;
        block.pSession = SessionOf(hSession);
        block.pControlParams = pControlParams;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CreateControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return WriteEntry<CREATECONTROLPARAMSDATA>("CreateControlParams", FM_FN_CREATECONTROLPARAMS,
                                               CREATECONTROLPARAMSDATA_SIZE, hSession, pControlParams, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyControlParams(SIMSESSION *hSession, CONTROLPARAMS *pControlParams, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return WriteEntry<MODIFYCONTROLPARAMSDATA>("ModifyControlParams", FM_FN_MODIFYCONTROLPARAMS,
                                               MODIFYCONTROLPARAMSDATA_SIZE, hSession, pControlParams, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteControlParams(SIMSESSION *hSession, char *pszConfigID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    DELETECONTROLPARAMSDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(0, kRcBadConfigId, true, &block.pszConfigID)};
    return RunEntry("DeleteControlParams", FM_FN_DELETECONTROLPARAMS, desc, 2, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = DELETECONTROLPARAMSDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pszConfigID = pszConfigID;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ListControlParams(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    LISTCONTROLPARAMSDATA block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry("ListControlParams", FM_FN_LISTCONTROLPARAMS, desc, 1, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = LISTCONTROLPARAMSDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZ_END_C
