// The administration and query entries of work baskets and work flows: their
// definitions, their lists and the definition of one. Each checks its
// session, describes the records and ids it hands on (a new flow's
// work-basket ids beside its record, so that an asynchronous call copies
// them), fills its block and dispatches.
#include "fientblk.h"
#include "kqzfmitem.h"
#include "kqzfmwf.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunBlockEntry;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };
constexpr ULONG kItemId = FM_ITEMID_SIZE;

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// An entry whose block carries one item id (17 bytes, required) and,
// through set, what else the call takes.
template <typename Block, typename Set>
LONG RunIdEntry(const char *pszName, ULONG ulFunction, ULONG ulCode, char *Block::*pField, char *pszId,
                SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, Set &&set)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(kItemId, ulCode, true, &(block.*pField))};
    return RunEntry(pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = SessionOf(hSession);
        block.*pField = pszId;
        set(block);
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

// An entry whose block carries an item id and the record of a definition,
// both required.
template <typename Block, typename Record>
LONG RunIdRecordEntry(const char *pszName, ULONG ulFunction, ULONG ulIdCode, char *Block::*pIdField, char *pszId,
                      ULONG ulRecordCode, Record *Block::*pRecordField, Record *pRecord, SIMSESSION *hSession,
                      ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(kItemId, ulIdCode, true, &(block.*pIdField)),
                       Describe(static_cast<ULONG>(sizeof(Record)), ulRecordCode, true, &(block.*pRecordField))};
    return RunEntry(pszName, ulFunction, desc, 3, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = SessionOf(hSession);
        block.*pIdField = pszId;
        block.*pRecordField = pRecord;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

template <typename Block>
void NothingElse(Block &)
{
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CreateWorkBasket(SIMSESSION *hSession, WORKBASKETINFOSTRUCT *pWorkBasketInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    CREATEWORKBASKETDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(WORKBASKETINFOSTRUCT_SIZE, FM_RC_BAD_WB_RECORD, true, &block.pWorkBasketInfo)};
    return RunEntry("CreateWorkBasket", FM_FN_CREATEWORKBASKET, desc, 2, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = CREATEWORKBASKETDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pWorkBasketInfo = pWorkBasketInfo;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ModifyWorkBasket(SIMSESSION *hSession, char *pWBitemID, WORKBASKETINFOSTRUCT *pWorkBasketInfo,
                                ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdRecordEntry("ModifyWorkBasket", FM_FN_MODIFYWORKBASKET, FM_RC_BAD_WB_ID_ARG,
                            &MODIFYWORKBASKETDATA::pWBitemID, pWBitemID, FM_RC_BAD_WB_RECORD,
                            &MODIFYWORKBASKETDATA::pWorkBasketInfo, pWorkBasketInfo, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteWorkBasket(SIMSESSION *hSession, char *pWBitemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdEntry("DeleteWorkBasket", FM_FN_DELETEWORKBASKET, FM_RC_BAD_WB_ID_ARG, &DELETEWORKBASKETDATA::pWBitemID,
                      pWBitemID, hSession, pAsyncCtl, pRC, NothingElse<DELETEWORKBASKETDATA>);
}

KQZAPI LONG Qx3ListWorkBaskets(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTWORKBASKETDATA>("ListWorkBaskets", FM_FN_LISTWORKBASKETS, hSession, pAsyncCtl, pRC,
                                             NothingElse<LISTWORKBASKETDATA>);
}

KQZAPI LONG Qx3GetWorkBasketInfo(SIMSESSION *hSession, char *pitemidWB, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdEntry("GetWorkBasketInfo", FM_FN_GETWORKBASKETINFO, FM_RC_BAD_WB_ID_ARG,
                      &GETWORKBASKETINFODATA::pitemidWB, pitemidWB, hSession, pAsyncCtl, pRC,
                      NothingElse<GETWORKBASKETINFODATA>);
}

KQZAPI LONG Qx3CreateWorkFlow(SIMSESSION *hSession, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CREATEWORKFLOWDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(WFINFOSTRUCT_SIZE, FM_RC_BAD_WF_RECORD, true, &block.pwfInfo),
                       Describe(0, FM_RC_BAD_WF_RECORD, false, &block.pWbIds)};
    // The ids are described beside the record when the record can be read;
    // an unreadable record is left to its descriptor.
    const bool fReadable = pwfInfo && sCheckPointer(pwfInfo, WFINFOSTRUCT_SIZE, FM_PTR_DATA) == 0;
    char *pWbIds = fReadable ? pwfInfo->pWbIds : nullptr;
    const USHORT usIds = fReadable ? pwfInfo->usNbrWbIds : 0;
    desc[2].ulLength = ULONG{usIds} * FM_ITEMID_SIZE;
    return RunEntry("CreateWorkFlow", FM_FN_CREATEWORKFLOW, desc, usIds != 0 ? 3 : 2, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = CREATEWORKFLOWDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pwfInfo = pwfInfo;
                        block.pWbIds = pWbIds;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ModifyWorkFlow(SIMSESSION *hSession, char *pitemidWF, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    // The record alone is described: its work-basket list is not changed.
    return RunIdRecordEntry("ModifyWorkFlow", FM_FN_MODIFYWORKFLOW, FM_RC_BAD_WF_ID_ARG, &MODIFYWORKFLOWDATA::pitemidWF,
                            pitemidWF, FM_RC_BAD_WF_RECORD, &MODIFYWORKFLOWDATA::pwfInfo, pwfInfo, hSession, pAsyncCtl,
                            pRC);
}

KQZAPI LONG Qx3DeleteWorkFlow(SIMSESSION *hSession, char *pitemidWF, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdEntry("DeleteWorkFlow", FM_FN_DELETEWORKFLOW, FM_RC_BAD_WF_ID_ARG, &DELETEWORKFLOWDATA::pitemidWF,
                      pitemidWF, hSession, pAsyncCtl, pRC, NothingElse<DELETEWORKFLOWDATA>);
}

KQZAPI LONG Qx3ListWorkFlows(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTWORKFLOWSDATA>("ListWorkFlows", FM_FN_LISTWORKFLOWS, hSession, pAsyncCtl, pRC,
                                            NothingElse<LISTWORKFLOWSDATA>);
}

KQZAPI LONG Qx3GetWorkFlowInfo(SIMSESSION *hSession, char *pszWorkflowItemID, ULONG fCountItems,
                               ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdEntry("GetWorkFlowInfo", FM_FN_GETWORKFLOWINFO, FM_RC_BAD_ITEM_ID_ARG,
                      &GETWORKFLOWINFODATA::pszWorkflowItemID, pszWorkflowItemID, hSession, pAsyncCtl, pRC,
                      [&](GETWORKFLOWINFODATA &b) { b.fItemCount = fCountItems; });
}

KQZAPI LONG Qx3XrefWorkFlow(SIMSESSION *hSession, char *pszWorkflowItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunIdEntry("XrefWorkFlow", FM_FN_XREFWORKFLOW, FM_RC_BAD_ITEM_ID_ARG, &XREFWORKFLOWDATA::pszWorkflowItemID,
                      pszWorkflowItemID, hSession, pAsyncCtl, pRC, NothingElse<XREFWORKFLOWDATA>);
}

KQZ_END_C
