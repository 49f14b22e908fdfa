// The administration and query entries of tables of contents: the handle
// calls pass the handle through for the operation to check in the registry
// of live handles; the count describes its item id and, when it has one, its
// class list.
#include "kqzentry.h"
#include "kqzfmtoc.h"

using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::ValueEntry;

KQZ_BEGIN_C

KQZAPI LONG Qx3CloseTOC(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<CLOSETOCDATA>("CloseTOC", FM_FN_CLOSETOC, hSession, pAsyncCtl, pRC,
                                    [&](CLOSETOCDATA &b) { b.hTOC = hTOC; });
}

KQZAPI LONG Qx3GetTOCUpdates(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fUpdate, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC)
{
    return ValueEntry<GETTOCUPDATESDATA>("GetTOCUpdates", FM_FN_GETTOCUPDATES, hSession, pAsyncCtl, pRC,
                                         [&](GETTOCUPDATESDATA &b) {
                                             b.hTOC = hTOC;
                                             b.fUpdate = fUpdate;
                                         });
}

KQZAPI LONG Qx3TOCStatus(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fCheck, ASYNCCTLSTRUCT *pAsyncCtl,
                         RCSTRUCT *pRC)
{
    return ValueEntry<TOCSTATUSDATA>("TOCStatus", FM_FN_TOCSTATUS, hSession, pAsyncCtl, pRC, [&](TOCSTATUSDATA &b) {
        b.hTOC = hTOC;
        b.fCheck = fCheck;
    });
}

KQZAPI LONG Qx3TOCCount(SIMSESSION *hSession, char *pitemidItem, USHORT usItemType, USHORT usWipFilter,
                        USHORT usSuspendFilter, USHORT usNbrOfClasses, USHORT *pusClassIdList,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    COUNTTOCDATA block{};
    PARMDESC desc[] = {{},
                       Describe(FM_ITEMID_SIZE, FM_RC_BAD_ITEM_ID_ARG, false, &block.pitemidItem),
                       Describe(static_cast<ULONG>(usNbrOfClasses) * sizeof(USHORT), FM_RC_BAD_CLASS_LIST_ARG, false,
                                &block.pusClassIdList)};
    // Without classes the list is neither checked nor copied.
    const ULONG cDesc = usNbrOfClasses != 0 ? 3 : 2;
    return DispatchBlock("TOCCount", FM_FN_TOCCOUNT, hSession, pAsyncCtl, pRC, block, desc, cDesc, kNoChecks, [&] {
        block.pitemidItem = pitemidItem;
        block.usItemType = usItemType;
        block.usWipFilter = usWipFilter;
        block.usSuspendFilter = usSuspendFilter;
        block.usNbrOfClasses = usNbrOfClasses;
        block.pusClassIdList = pusClassIdList;
    });
}

KQZ_END_C
