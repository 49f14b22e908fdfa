// The entries of work in process: items through work flows and work
// baskets. Each checks its session, describes its item ids, fills its block
// and dispatches; the operations check the values.
#include "kqzentry.h"
#include "kqzfmwip.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };
constexpr ULONG kItemIdLength = 17;
constexpr bool kRequired = true, kOptional = false;

// The frame of every entry here: the block and its item-id descriptors,
// then the fields that the entry sets.
template <typename Block, size_t N, typename Set>
LONG WipEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC,
              Block &block, PARMDESC (&desc)[N], Set &&set) noexcept
{
    desc[0] = DescribeBlock(block);
    return RunEntry(pszName, ulFunction, desc, N, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
        set();
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

PARMDESC ItemId(ULONG ulCode, bool fRequired, char **ppField)
{
    return Describe(kItemIdLength, ulCode, fRequired, ppField);
}

// An entry whose one argument is the item in process.
template <typename Block>
LONG WipItemEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pitemidWipItem,
                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC) noexcept
{
    Block b{};
    PARMDESC desc[] = {{}, ItemId(FM_RC_WIPITEM_ARG, kRequired, &b.pitemidWipItem)};
    return WipEntry(pszName, ulFunction, hSession, pAsyncCtl, pRC, b, desc, [&] { b.pitemidWipItem = pitemidWipItem; });
}

// An entry whose one argument is an item in a basket.
template <typename Block>
LONG WBItemEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pitemidWBItem,
                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, USHORT usPriorityValue = 0) noexcept
{
    Block b{};
    PARMDESC desc[] = {{}, ItemId(FM_RC_WBITEM_ARG, kRequired, &b.pitemidWBItem)};
    return WipEntry(pszName, ulFunction, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWBItem = pitemidWBItem;
        if constexpr (requires { b.usPriorityValue; })
            b.usPriorityValue = usPriorityValue;
        else
            (void)usPriorityValue;
    });
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3StartWorkFlow(SIMSESSION *hSession, char *pitemidItem, char *pszWorkflowItemID, char *pitemidWB,
                             ULONG fOverload, USHORT usInitialPriority, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    STARTWORKFLOWDATA b{};
    PARMDESC desc[] = {{},
                       ItemId(FM_RC_BAD_ITEM_ID_ARG, kRequired, &b.pitemidItem),
                       ItemId(FM_RC_BAD_ITEM_ID_ARG, kRequired, &b.pszWorkflowItemID),
                       ItemId(FM_RC_BAD_ITEM_ID_ARG, kOptional, &b.pitemidWB)};
    return WipEntry("StartWorkFlow", FM_FN_STARTWORKFLOW, hSession, pAsyncCtl, pRC, b, desc, [&] {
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
    ROUTEWIPITEMDATA b{};
    PARMDESC desc[] = {{},
                       ItemId(FM_RC_WIPITEM_ARG, kRequired, &b.pitemidWipItem),
                       ItemId(FM_RC_BAD_WB_ID_ARG, kRequired, &b.pitemidWB)};
    return WipEntry("RouteWipItem", FM_FN_ROUTEWIPITEM, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWipItem = pitemidWipItem;
        b.pitemidWB = pitemidWB;
        b.fOverload = static_cast<BOOL32>(fOverload);
        b.sPriority = sPriority;
    });
}

KQZAPI LONG Qx3ChangeWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, char *pszWorkflowItemID,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CHANGEWORKFLOWDATA b{};
    PARMDESC desc[] = {{},
                       ItemId(FM_RC_WIPITEM_ARG, kRequired, &b.pitemidWipItem),
                       ItemId(FM_RC_WIPITEM_ARG, kRequired, &b.pszWorkflowItemID)};
    return WipEntry("ChangeWorkFlow", FM_FN_CHANGEWORKFLOW, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWipItem = pitemidWipItem;
        b.pszWorkflowItemID = pszWorkflowItemID;
    });
}

KQZAPI LONG Qx3CompleteWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return WipItemEntry<COMPLETEWORKFLOWDATA>("CompleteWorkFlow", FM_FN_COMPLETEWORKFLOW, hSession, pitemidWipItem,
                                              pAsyncCtl, pRC);
}

KQZAPI LONG Qx3RemoveFromWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return WipItemEntry<REMOVEFROMWORKFLOWDATA>("RemoveFromWorkFlow", FM_FN_REMOVEFROMWORKFLOW, hSession,
                                                pitemidWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3GetNextWorkBasketInWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                           RCSTRUCT *pRC)
{
    return WipItemEntry<NEXTWORKBASKETINWORKFLOWDATA>("GetNextWorkBasketInWorkFlow", FM_FN_GETNEXTWORKBASKETINWORKFLOW,
                                                      hSession, pitemidWipItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3AddWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, USHORT usInitialPriority,
                                 ULONG fOverload, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    ADDWORKBASKETITEMDATA b{};
    PARMDESC desc[] = {{},
                       ItemId(FM_RC_BAD_WB_ID_ARG, kRequired, &b.pitemidWB),
                       ItemId(FM_RC_BAD_ITEM_ID_ARG, kRequired, &b.pitemidItem)};
    return WipEntry("AddWorkBasketItem", FM_FN_ADDWORKBASKETITEM, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWB = pitemidWB;
        b.pitemidItem = pitemidItem;
        b.usInitialPriority = usInitialPriority;
        b.fOverload = static_cast<BOOL32>(fOverload);
    });
}

KQZAPI LONG Qx3RemoveWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                    RCSTRUCT *pRC)
{
    REMOVEWORKBASKETITEMDATA b{};
    PARMDESC desc[] = {{},
                       ItemId(FM_RC_BAD_WB_ID_ARG, kRequired, &b.pitemidWB),
                       ItemId(FM_RC_BAD_ITEM_ID_ARG, kRequired, &b.pitemidItem)};
    return WipEntry("RemoveWorkBasketItem", FM_FN_REMOVEWORKBASKETITEM, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWB = pitemidWB;
        b.pitemidItem = pitemidItem;
    });
}

KQZAPI LONG Qx3GetNextWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, ULONG fOpen, USHORT usAccessLevel,
                                     ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    GETNEXTWORKBASKETITEMDATA b{};
    PARMDESC desc[] = {{}, ItemId(FM_RC_BAD_WB_ID_ARG, kRequired, &b.pitemidWB)};
    return WipEntry("GetNextWorkBasketItem", FM_FN_GETNEXTWORKBASKETITEM, hSession, pAsyncCtl, pRC, b, desc, [&] {
        b.pitemidWB = pitemidWB;
        b.fOpen = static_cast<BOOL32>(fOpen);
        b.usAccessLevel = usAccessLevel;
    });
}

KQZAPI LONG Qx3GetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                         RCSTRUCT *pRC)
{
    return WBItemEntry<GETWORKBASKETITEMPRIORITYDATA>("GetWorkBasketItemPriority", FM_FN_GETWORKBASKETITEMPRIORITY,
                                                      hSession, pitemidWBItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3SetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, USHORT usPriorityValue,
                                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return WBItemEntry<SETWORKBASKETITEMPRIORITYDATA>("SetWorkBasketItemPriority", FM_FN_SETWORKBASKETITEMPRIORITY,
                                                      hSession, pitemidWBItem, pAsyncCtl, pRC, usPriorityValue);
}

KQZ_END_C
