// The administration and query entries of work baskets and work flows: their
// definitions, their lists and the definition of one. Each checks its
// session, describes the records and ids it hands on (a new flow's
// work-basket ids beside its record, so that an asynchronous call copies
// them), fills its block and dispatches.
#include "kqzentry.h"
#include "kqzfmitem.h"
#include "kqzfmwf.h"

namespace {

using kqz::api::BareEntry;
using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::PointerArg;
using kqz::api::PointerEntry;
using kqz::api::TwoPointerEntry;

constexpr PointerArg kBasketId{FM_ITEMID_SIZE, FM_RC_BAD_WB_ID_ARG, true};
constexpr PointerArg kFlowId{FM_ITEMID_SIZE, FM_RC_BAD_WF_ID_ARG, true};
constexpr PointerArg kFlowItemId{FM_ITEMID_SIZE, FM_RC_BAD_ITEM_ID_ARG, true};
constexpr PointerArg kBasketRecord{WORKBASKETINFOSTRUCT_SIZE, FM_RC_BAD_WB_RECORD, true};
constexpr PointerArg kFlowRecord{WFINFOSTRUCT_SIZE, FM_RC_BAD_WF_RECORD, true};

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CreateWorkBasket(SIMSESSION *hSession, WORKBASKETINFOSTRUCT *pWorkBasketInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    return PointerEntry("CreateWorkBasket", FM_FN_CREATEWORKBASKET, hSession, &CREATEWORKBASKETDATA::pWorkBasketInfo,
                        pWorkBasketInfo, kBasketRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyWorkBasket(SIMSESSION *hSession, char *pWBitemID, WORKBASKETINFOSTRUCT *pWorkBasketInfo,
                                ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return TwoPointerEntry("ModifyWorkBasket", FM_FN_MODIFYWORKBASKET, hSession, &MODIFYWORKBASKETDATA::pWBitemID,
                           pWBitemID, kBasketId, &MODIFYWORKBASKETDATA::pWorkBasketInfo, pWorkBasketInfo, kBasketRecord,
                           pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteWorkBasket(SIMSESSION *hSession, char *pWBitemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("DeleteWorkBasket", FM_FN_DELETEWORKBASKET, hSession, &DELETEWORKBASKETDATA::pWBitemID,
                        pWBitemID, kBasketId, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListWorkBaskets(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTWORKBASKETDATA>("ListWorkBaskets", FM_FN_LISTWORKBASKETS, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetWorkBasketInfo(SIMSESSION *hSession, char *pitemidWB, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("GetWorkBasketInfo", FM_FN_GETWORKBASKETINFO, hSession, &GETWORKBASKETINFODATA::pitemidWB,
                        pitemidWB, kBasketId, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3CreateWorkFlow(SIMSESSION *hSession, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CREATEWORKFLOWDATA block{};
    PARMDESC desc[] = {
        {}, Describe(kFlowRecord, &block.pwfInfo), Describe(0, FM_RC_BAD_WF_RECORD, false, &block.pWbIds)};
    // The ids are described beside the record when the record can be read;
    // an unreadable record is left to its descriptor.
    const bool fReadable = pwfInfo && sCheckPointer(pwfInfo, WFINFOSTRUCT_SIZE, FM_PTR_DATA) == 0;
    char *pWbIds = fReadable ? pwfInfo->pWbIds : nullptr;
    const USHORT usIds = fReadable ? pwfInfo->usNbrWbIds : 0;
    desc[2].ulLength = ULONG{usIds} * FM_ITEMID_SIZE;
    return DispatchBlock("CreateWorkFlow", FM_FN_CREATEWORKFLOW, hSession, pAsyncCtl, pRC, block, desc,
                         usIds != 0 ? 3 : 2, kNoChecks, [&] {
                             block.pwfInfo = pwfInfo;
                             block.pWbIds = pWbIds;
                         });
}

KQZAPI LONG Qx3ModifyWorkFlow(SIMSESSION *hSession, char *pitemidWF, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    // The record alone is described: its work-basket list is not changed.
    return TwoPointerEntry("ModifyWorkFlow", FM_FN_MODIFYWORKFLOW, hSession, &MODIFYWORKFLOWDATA::pitemidWF, pitemidWF,
                           kFlowId, &MODIFYWORKFLOWDATA::pwfInfo, pwfInfo, kFlowRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteWorkFlow(SIMSESSION *hSession, char *pitemidWF, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("DeleteWorkFlow", FM_FN_DELETEWORKFLOW, hSession, &DELETEWORKFLOWDATA::pitemidWF, pitemidWF,
                        kFlowId, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListWorkFlows(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTWORKFLOWSDATA>("ListWorkFlows", FM_FN_LISTWORKFLOWS, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetWorkFlowInfo(SIMSESSION *hSession, char *pszWorkflowItemID, ULONG fCountItems,
                               ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("GetWorkFlowInfo", FM_FN_GETWORKFLOWINFO, hSession, &GETWORKFLOWINFODATA::pszWorkflowItemID,
                        pszWorkflowItemID, kFlowItemId, pAsyncCtl, pRC,
                        [&](GETWORKFLOWINFODATA &b) { b.fItemCount = fCountItems; });
}

KQZAPI LONG Qx3XrefWorkFlow(SIMSESSION *hSession, char *pszWorkflowItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("XrefWorkFlow", FM_FN_XREFWORKFLOW, hSession, &XREFWORKFLOWDATA::pszWorkflowItemID,
                        pszWorkflowItemID, kFlowItemId, pAsyncCtl, pRC);
}

KQZ_END_C
