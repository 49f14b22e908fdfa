// The administration entries of item suspension and history. Each checks
// its session, describes its item id and texts, fills its block and
// dispatches; the operations check the values. SuspendItem describes its
// criteria and their class list only for the copy of an asynchronous call:
// neither is refused here.
#include "fientblk.h"
#include "kqzfmhist.h"

namespace {

using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::ItemIdEntry;
using kqz::api::kNoChecks;
using kqz::api::kString;
using kqz::api::PointerEntry;

constexpr ULONG kItemIdLength = FM_ITEM_ID_SIZE;
// Not reported: the descriptor only makes the asynchronous copy.
constexpr ULONG kCopyOnly = 0;

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3SuspendItem(SIMSESSION *hSession, char *pitemidItem, RELCRITERIASTRUCT *pReleaseCriteria,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    SUSPENDITEMDATA block{};
    // The class list is the record's, when the record can be read.
    const bool fReadable =
        pReleaseCriteria && sCheckPointer(pReleaseCriteria, RELCRITERIASTRUCT_SIZE, FM_PTR_DATA) == 0;
    USHORT *pusClasses = fReadable ? pReleaseCriteria->pusAwaitedClasses : nullptr;
    const USHORT usClasses = fReadable ? pReleaseCriteria->usNumAwaitedClasses : 0;
    const ULONG cbClasses = ULONG{usClasses > 1 ? usClasses : USHORT{1}} * sizeof(USHORT);
    PARMDESC desc[] = {{},
                       Describe(kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, false, &block.pitemidItem),
                       Describe(RELCRITERIASTRUCT_SIZE, kCopyOnly, false, &block.pReleaseCriteria),
                       Describe(cbClasses, kCopyOnly, false, &block.pusAwaitedClasses)};
    return DispatchBlock("SuspendItem", FM_FN_SUSPENDITEM, hSession, pAsyncCtl, pRC, block, desc, 4, kNoChecks, [&] {
        block.pitemidItem = pitemidItem;
        block.pReleaseCriteria = pReleaseCriteria;
        block.pusAwaitedClasses = pusClasses;
    });
}

KQZAPI LONG Qx3GetSuspendCriteria(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemIdEntry<GETSUSPENDCRITERIADATA>("GetSuspendCriteria", FM_FN_GETSUSPENDCRITERIA, true, hSession,
                                               pitemidItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ActivateItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemIdEntry<ACTIVATEITEMDATA>("ActivateItem", FM_FN_ACTIVATEITEM, true, hSession, pitemidItem, pAsyncCtl,
                                         pRC);
}

KQZAPI LONG Qx3ListHistory(SIMSESSION *hSession, char *pitemidItem, ULONG fCurrentHistoryRequest,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListHistory", FM_FN_LISTHISTORY, hSession, &LISTHISTORYDATA::pitemidItem, pitemidItem,
                        {kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, true}, pAsyncCtl, pRC,
                        [&](LISTHISTORYDATA &b) { b.fCurrentHistoryRequest = fCurrentHistoryRequest; });
}

KQZAPI LONG Qx3WriteHistoryEvent(SIMSESSION *hSession, char *pszItemID, SHORT sEventCode, char *pszEvent,
                                 char *pszLocation, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    WRITEHISTORYDATA block{};
    PARMDESC desc[] = {{},
                       Describe(kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, true, &block.pszItemID),
                       Describe(kString, FM_RC_HIST_EVENT_ARG, true, &block.pszEvent),
                       Describe(kString, FM_RC_HIST_LOCATION_ARG, true, &block.pszLocation)};
    return DispatchBlock("WriteHistoryEvent", FM_FN_WRITEHISTORYEVENT, hSession, pAsyncCtl, pRC, block, desc, 4,
                         kNoChecks, [&] {
                             block.pszItemID = pszItemID;
                             block.sEventCode = sEventCode;
                             block.pszEvent = pszEvent;
                             block.pszLocation = pszLocation;
                         });
}

KQZAPI LONG Qx3DeleteHistory(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemIdEntry<DELETEHISTORYDATA>("DeleteHistory", FM_FN_DELETEHISTORY, false, hSession, pitemidItem, pAsyncCtl,
                                          pRC);
}

KQZ_END_C
