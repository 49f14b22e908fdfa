// The entries of work in process: items through work flows and work
// baskets. Each checks its session, describes its item ids, fills its block
// and dispatches; the operations check the values.
#include "kqzentry.h"
#include "kqzfmwip.h"

namespace {

using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::PointerArg;
using kqz::api::PointerEntry;
using kqz::api::TwoPointerEntry;

constexpr ULONG kItemIdLength = 17;
constexpr PointerArg kWipItem{kItemIdLength, FM_RC_WIPITEM_ARG, true};
constexpr PointerArg kBasketItem{kItemIdLength, FM_RC_WBITEM_ARG, true};
constexpr PointerArg kBasket{kItemIdLength, FM_RC_BAD_WB_ID_ARG, true};
constexpr PointerArg kItem{kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, true};
constexpr PointerArg kOptionalItem{kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, false};

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3StartWorkFlow(SIMSESSION *hSession, char *pitemidItem, char *pszWorkflowItemID, char *pitemidWB,
                             ULONG fOverload, USHORT usInitialPriority, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    STARTWORKFLOWDATA b{};
    PARMDESC desc[] = {{},
                       Describe(kItem, &b.pitemidItem),
                       Describe(kItem, &b.pszWorkflowItemID),
                       Describe(kOptionalItem, &b.pitemidWB)};
    return DispatchBlock("StartWorkFlow", FM_FN_STARTWORKFLOW, hSession, pAsyncCtl, pRC, b, desc, 4, kNoChecks, [&] {
        b.pitemidItem = pitemidItem;
        b.pszWorkflowItemID = pszWorkflowItemID;
        b.usInitialPriority = usInitialPriority;
        b.pitemidWB = pitemidWB;
        b.fOverload = static_cast<BOOL32>(fOverload);
    });
}

KQZAPI LONG Qx3RouteWipItem(SIMSESSION *hSession, char *pitemidWipItem, char *pitemidWB, ULONG fOverload,
                            SHORT sPriority, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return TwoPointerEntry("RouteWipItem", FM_FN_ROUTEWIPITEM, hSession, &ROUTEWIPITEMDATA::pitemidWipItem,
                           pitemidWipItem, kWipItem, &ROUTEWIPITEMDATA::pitemidWB, pitemidWB, kBasket, pAsyncCtl, pRC,
                           [&](ROUTEWIPITEMDATA &b) {
                               b.fOverload = static_cast<BOOL32>(fOverload);
                               b.sPriority = sPriority;
                           });
}

KQZAPI LONG Qx3ChangeWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, char *pszWorkflowItemID,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return TwoPointerEntry("ChangeWorkFlow", FM_FN_CHANGEWORKFLOW, hSession, &CHANGEWORKFLOWDATA::pitemidWipItem,
                           pitemidWipItem, kWipItem, &CHANGEWORKFLOWDATA::pszWorkflowItemID, pszWorkflowItemID,
                           kWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3CompleteWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("CompleteWorkFlow", FM_FN_COMPLETEWORKFLOW, hSession, &COMPLETEWORKFLOWDATA::pitemidWipItem,
                        pitemidWipItem, kWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3RemoveFromWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("RemoveFromWorkFlow", FM_FN_REMOVEFROMWORKFLOW, hSession,
                        &REMOVEFROMWORKFLOWDATA::pitemidWipItem, pitemidWipItem, kWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetNextWorkBasketInWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                           RCSTRUCT *pRC)
{
    return PointerEntry("GetNextWorkBasketInWorkFlow", FM_FN_GETNEXTWORKBASKETINWORKFLOW, hSession,
                        &NEXTWORKBASKETINWORKFLOWDATA::pitemidWipItem, pitemidWipItem, kWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3AddWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, USHORT usInitialPriority,
                                 ULONG fOverload, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return TwoPointerEntry("AddWorkBasketItem", FM_FN_ADDWORKBASKETITEM, hSession, &ADDWORKBASKETITEMDATA::pitemidWB,
                           pitemidWB, kBasket, &ADDWORKBASKETITEMDATA::pitemidItem, pitemidItem, kItem, pAsyncCtl, pRC,
                           [&](ADDWORKBASKETITEMDATA &b) {
                               b.usInitialPriority = usInitialPriority;
                               b.fOverload = static_cast<BOOL32>(fOverload);
                           });
}

KQZAPI LONG Qx3RemoveWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                    RCSTRUCT *pRC)
{
    return TwoPointerEntry("RemoveWorkBasketItem", FM_FN_REMOVEWORKBASKETITEM, hSession,
                           &REMOVEWORKBASKETITEMDATA::pitemidWB, pitemidWB, kBasket,
                           &REMOVEWORKBASKETITEMDATA::pitemidItem, pitemidItem, kItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetNextWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, ULONG fOpen, USHORT usAccessLevel,
                                     ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("GetNextWorkBasketItem", FM_FN_GETNEXTWORKBASKETITEM, hSession,
                        &GETNEXTWORKBASKETITEMDATA::pitemidWB, pitemidWB, kBasket, pAsyncCtl, pRC,
                        [&](GETNEXTWORKBASKETITEMDATA &b) {
                            b.fOpen = static_cast<BOOL32>(fOpen);
                            b.usAccessLevel = usAccessLevel;
                        });
}

KQZAPI LONG Qx3GetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                         RCSTRUCT *pRC)
{
    return PointerEntry("GetWorkBasketItemPriority", FM_FN_GETWORKBASKETITEMPRIORITY, hSession,
                        &GETWORKBASKETITEMPRIORITYDATA::pitemidWBItem, pitemidWBItem, kBasketItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3SetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, USHORT usPriorityValue,
                                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("SetWorkBasketItemPriority", FM_FN_SETWORKBASKETITEMPRIORITY, hSession,
                        &SETWORKBASKETITEMPRIORITYDATA::pitemidWBItem, pitemidWBItem, kBasketItem, pAsyncCtl, pRC,
                        [&](SETWORKBASKETITEMPRIORITYDATA &b) { b.usPriorityValue = usPriorityValue; });
}

KQZ_END_C
