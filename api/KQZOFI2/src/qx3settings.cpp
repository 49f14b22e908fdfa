// The public entries of the session settings.
#include "kqzentry.h"
#include "kqzfmsettings.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3SetUserExits(SIMSESSION *hSession, SHORT sUserExitCount, USEREXITENTRY *pUserExitTable,
                            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    SETUSEREXITSDATA block{};
    // Without entries there is nothing to check or copy: a length of 0
    // would describe a string.
    const ULONG cbTable = sUserExitCount > 0 ? static_cast<ULONG>(sUserExitCount) * USEREXITENTRY_SIZE : 0;
    PARMDESC desc[] = {DescribeBlock(block), Describe(cbTable, FM_RC_BAD_USEREXIT_TABLE, false, &block.pUserExitTable)};
    return RunEntry("SetUserExits", FM_FN_SETUSEREXITS, desc, cbTable ? 2 : 1, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = SETUSEREXITSDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.sUserExitCount = sUserExitCount;
                        block.pUserExitTable = pUserExitTable;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ListUserExits(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    LISTUSEREXITSDATA block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry("ListUserExits", FM_FN_LISTUSEREXITS, desc, 1, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        block.cbStruct = LISTUSEREXITSDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3SetUserTimeoutAdjustment(SIMSESSION *hSession, PFNFMTIMEOUT pTimeAdjustFtn, ASYNCCTLSTRUCT *pAsyncCtl,
                                        RCSTRUCT *pRC)
{
    SETUSERTIMEOUTADJUSTMENTDATA block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry("SetUserTimeoutAdjustment", FM_FN_SETUSERTIMEOUTADJUSTMENT, desc, 1, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = SETUSERTIMEOUTADJUSTMENTDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pTimeAdjustFtn = pTimeAdjustFtn;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3SetReserve(SIMSESSION *hSession, RCSTRUCT *pRC)
{
    SETRESERVEDATA block{};
    // A control record of its own: the call runs on the caller's thread and
    // tells nobody of its end.
    ASYNCCTLSTRUCT sync{};
    sync.ulStruct = ASYNCCTLSTRUCT_SIZE;
    sync.fOptions = FM_OPT_SYNC;
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry("SetReserve", FM_FN_SETRESERVE, desc, 1, hSession, &sync, pRC, SessionCheck::Ordinary, kNoChecks,
                    [&] {
                        block.cbStruct = SETRESERVEDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3GetLibSessionInfo(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    GETLIBSESSIONINFODATA block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry("GetLibSessionInfo", FM_FN_GETLIBSESSIONINFO, desc, 1, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = GETLIBSESSIONINFODATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3GetContentClassHandlers(SIMSESSION *hSession, const char *pszWorkStationID, ASYNCCTLSTRUCT *pAsyncCtl,
                                       RCSTRUCT *pRC)
{
    GETCONTENTCLASSHANDLERDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(0, FM_RC_BAD_WORKSTATION_ID, false, &block.pszWorkStationID)};
    return RunEntry(
        "GetContentClassHandlers", FM_FN_GETCONTENTCLASSHANDLERS, desc, 2, hSession, pAsyncCtl, pRC,
        SessionCheck::Ordinary,
        [&]() -> USHORT {
            return pszWorkStationID && sCheckPointer(pszWorkStationID, 1, FM_PTR_DATA) != 0 ? FM_RC_BAD_WORKSTATION_ID
                                                                                            : 0;
        },
        [&] {
            block.cbStruct = GETCONTENTCLASSHANDLERDATA_SIZE;
            block.pSession = SessionOf(hSession);
            block.pszWorkStationID = pszWorkStationID;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZ_END_C
