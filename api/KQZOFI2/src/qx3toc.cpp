// The administration and query entries of tables of contents: the handle
// calls pass the handle through for the operation to check in the registry
// of live handles; the count describes its item id and, when it has one, its
// class list.
#include "fientblk.h"
#include "kqzfmtoc.h"

#include <iterator>

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunBlockEntry;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

KQZ_BEGIN_C

KQZAPI LONG Qx3CloseTOC(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<CLOSETOCDATA>("CloseTOC", FM_FN_CLOSETOC, hSession, pAsyncCtl, pRC,
                                       [&](CLOSETOCDATA &b) { b.hTOC = hTOC; });
}

KQZAPI LONG Qx3GetTOCUpdates(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fUpdate, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC)
{
    return RunBlockEntry<GETTOCUPDATESDATA>("GetTOCUpdates", FM_FN_GETTOCUPDATES, hSession, pAsyncCtl, pRC,
                                            [&](GETTOCUPDATESDATA &b) {
                                                b.hTOC = hTOC;
                                                b.fUpdate = fUpdate;
                                            });
}

KQZAPI LONG Qx3TOCStatus(SIMSESSION *hSession, TOCCONTROLSTRUCT *hTOC, USHORT fCheck, ASYNCCTLSTRUCT *pAsyncCtl,
                         RCSTRUCT *pRC)
{
    return RunBlockEntry<TOCSTATUSDATA>("TOCStatus", FM_FN_TOCSTATUS, hSession, pAsyncCtl, pRC, [&](TOCSTATUSDATA &b) {
        b.hTOC = hTOC;
        b.fCheck = fCheck;
    });
}

KQZAPI LONG Qx3TOCCount(SIMSESSION *hSession, char *pitemidItem, USHORT usItemType, USHORT usWipFilter,
                        USHORT usSuspendFilter, USHORT usNbrOfClasses, USHORT *pusClassIdList,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    COUNTTOCDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(FM_ITEMID_SIZE, FM_RC_BAD_ITEM_ID_ARG, false, &block.pitemidItem),
                       Describe(static_cast<ULONG>(usNbrOfClasses) * sizeof(USHORT), FM_RC_BAD_CLASS_LIST_ARG, false,
                                &block.pusClassIdList)};
    const ULONG cDesc = usNbrOfClasses != 0 ? 3 : 2;
    return RunEntry(
        "TOCCount", FM_FN_TOCCOUNT, desc, cDesc, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
        [] { return USHORT{0}; },
        [&] {
            block.cbStruct = COUNTTOCDATA_SIZE;
            block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
            block.pitemidItem = pitemidItem;
            block.usItemType = usItemType;
            block.usWipFilter = usWipFilter;
            block.usSuspendFilter = usSuspendFilter;
            block.usNbrOfClasses = usNbrOfClasses;
            block.pusClassIdList = pusClassIdList;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZ_END_C
