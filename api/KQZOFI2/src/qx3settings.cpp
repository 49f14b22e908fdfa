// The public entries of the session settings.
#include "kqzentry.h"
#include "kqzfmsettings.h"

namespace {

using kqz::api::BareEntry;
using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::ValueEntry;

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3SetUserExits(SIMSESSION *hSession, SHORT sUserExitCount, USEREXITENTRY *pUserExitTable,
                            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    SETUSEREXITSDATA block{};
    // Without entries there is nothing to check or copy: a length of 0
    // would describe a string.
    const ULONG cbTable = sUserExitCount > 0 ? static_cast<ULONG>(sUserExitCount) * USEREXITENTRY_SIZE : 0;
    PARMDESC desc[] = {{}, Describe(cbTable, FM_RC_BAD_USEREXIT_TABLE, false, &block.pUserExitTable)};
    return DispatchBlock("SetUserExits", FM_FN_SETUSEREXITS, hSession, pAsyncCtl, pRC, block, desc, cbTable ? 2 : 1,
                         kNoChecks, [&] {
                             block.sUserExitCount = sUserExitCount;
                             block.pUserExitTable = pUserExitTable;
                         });
}

KQZAPI LONG Qx3ListUserExits(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTUSEREXITSDATA>("ListUserExits", FM_FN_LISTUSEREXITS, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3SetUserTimeoutAdjustment(SIMSESSION *hSession, PFNFMTIMEOUT pTimeAdjustFtn, ASYNCCTLSTRUCT *pAsyncCtl,
                                        RCSTRUCT *pRC)
{
    return ValueEntry<SETUSERTIMEOUTADJUSTMENTDATA>(
        "SetUserTimeoutAdjustment", FM_FN_SETUSERTIMEOUTADJUSTMENT, hSession, pAsyncCtl, pRC,
        [&](SETUSERTIMEOUTADJUSTMENTDATA &b) { b.pTimeAdjustFtn = pTimeAdjustFtn; });
}

KQZAPI LONG Qx3SetReserve(SIMSESSION *hSession, RCSTRUCT *pRC)
{
    // A control record of its own: the call runs on the caller's thread and
    // tells nobody of its end. The block has no place for it.
    ASYNCCTLSTRUCT sync{};
    sync.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    sync.fOptions = FM_OPT_SYNC;
    return BareEntry<SETRESERVEDATA>("SetReserve", FM_FN_SETRESERVE, hSession, &sync, pRC);
}

KQZAPI LONG Qx3GetConfigTicket(SIMSESSION *hSession, CNFTICKET *pTicket, RCSTRUCT *pRC)
{
    // As SetReserve: on the caller's thread, telling nobody of its end.
    ASYNCCTLSTRUCT sync{};
    sync.ulStruct = ASYNCCTLSTRUCT_SIZE;
    sync.fOptions = FM_OPT_SYNC;
    GETCONFIGTICKETDATA block{};
    PARMDESC desc[] = {{}, Describe(CNF_TICKET_SIZE, FM_RC_BAD_TICKET_BUFFER, true, &block.pTicket)};
    return DispatchBlock(
        "GetConfigTicket", FM_FN_GETCONFIGTICKET, hSession, &sync, pRC, block, desc, 2,
        [&]() -> USHORT {
            // The ticket is written into the caller's record.
            return !pTicket || sCheckPointer(pTicket, CNF_TICKET_SIZE, FM_PTR_WRITE) != 0 ? FM_RC_BAD_TICKET_BUFFER : 0;
        },
        [&] { block.pTicket = pTicket; });
}

KQZAPI LONG Qx3GetLibSessionInfo(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<GETLIBSESSIONINFODATA>("GetLibSessionInfo", FM_FN_GETLIBSESSIONINFO, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetContentClassHandlers(SIMSESSION *hSession, const char *pszWorkStationID, ASYNCCTLSTRUCT *pAsyncCtl,
                                       RCSTRUCT *pRC)
{
    GETCONTENTCLASSHANDLERDATA block{};
    PARMDESC desc[] = {{}, Describe(0, FM_RC_BAD_WORKSTATION_ID, false, &block.pszWorkStationID)};
    return DispatchBlock(
        "GetContentClassHandlers", FM_FN_GETCONTENTCLASSHANDLERS, hSession, pAsyncCtl, pRC, block, desc, 2,
        [&]() -> USHORT {
            return pszWorkStationID && sCheckPointer(pszWorkStationID, 1, FM_PTR_DATA) != 0 ? FM_RC_BAD_WORKSTATION_ID
                                                                                            : 0;
        },
        [&] { block.pszWorkStationID = pszWorkStationID; });
}

KQZ_END_C
