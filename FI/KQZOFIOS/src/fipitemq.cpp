// The reader of an item's work-in-process row, the query of its suspension
// rows, and the call that answers an item's type. The queries of an item that
// operations of every kind add to their requests are in fipitemdb.cpp.
#include "fiptocint.h"

#include <cstdio>
#include <ctime>

namespace kqz::fip::toc {

// pUserData is the address of the caller's cursor into an array of WipItemRecord, not of a record.
// Each row fills the record under the cursor and then moves the cursor on, so the distance it has
// moved after the walk is the number of rows read. The array needs a record for each row the walk
// may deliver.
USHORT ProcessWipItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto **ppNext = static_cast<WipItemRecord **>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    WipItemRecord *w = *ppNext;
    r.Text("WORKFLOWID", kIdChars, w->szWorkFlowID, sizeof w->szWorkFlowID);
    r.Text("WORKBASKETID", kIdChars, w->szWorkBasketID, sizeof w->szWorkBasketID);
    w->ulWorkBasketOrder = static_cast<ULONG>(r.Number("WORKBASKETORDER"));
    w->ulWipStatus = static_cast<ULONG>(r.Number("WIPSTATUS"));
    w->ulWipFlag = static_cast<ULONG>(r.Number("WIPFLAG"));
    w->ulIndexClass = static_cast<ULONG>(r.Number("INDEXCLASSCODE"));
    w->ulBasePriority = static_cast<ULONG>(r.Number("BASEPRIORITY"));
    w->ulCurrentPriority = static_cast<ULONG>(r.Number("CURRENTPRIORITY"));
    w->ulItemStatus = static_cast<ULONG>(r.Number("ITEMSTATUS"));
    r.Text("ENTEREDWB", kStampChars, w->tsEnteredWB, sizeof w->tsEnteredWB);
    r.Text("ENTEREDWF", kStampChars, w->tsEnteredWF, sizeof w->tsEnteredWF);
    r.Text("CREATED", kStampChars, w->tsCreated, sizeof w->tsCreated);
    ++*ppNext;
    return 0;
}

// Adds the query to the request; the rows come with the reply once the caller submits. usQuery
// picks the statement, and the item id is its one criterion.
USHORT QuerySuspension(Request &req, const char *pszItemID, uint16_t usQuery)
{
    const ATTRVALUELIST crit = CharCriterion(pszItemID);
    if (const uint16_t rcLib = LibStatQuery(req.lib(), usQuery, kRowsAsked, kTextRows, 0, 1, &crit); rcLib != 0)
        return req.Refused("LibStatQuery", rcLib);
    return 0;
}

} // namespace kqz::fip::toc

using namespace kqz::fip::toc;

KQZ_BEGIN_C

KQZAPI USHORT GetItemType(void *pArgBlock)
{
    auto *d = static_cast<GETITEMTYPEDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    char szId[FM_ITEMID_SIZE];
    CopyId(szId, d->pszItemID);
    Request req(d->pSession, pRC);
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), szId, kItemInfoRow, kRowsAsked, kTextRows); rcLib != 0)
        return Done(pRC, req.Refused("LibQueryItemInfo", rcLib));
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETITEMTYPE);
    ItemRow row;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &row);
    // A submit can succeed and still bring no row. The reader's fFound flag turns that into an
    // error instead of an item type that no row supplied.
    if (rc == 0 && !row.fFound)
        rc = FM_RC_NO_ITEM_ROW;
    // Release also runs when the submit or the walk failed, and its result decides whether the
    // type is given out. row is a local, so it can still be read afterwards.
    rc = req.Release(rc);
    if (rc == 0)
        pRC->ulParam1 = static_cast<uintptr_t>(row.lType);
    return Done(pRC, rc);
}

KQZ_END_C
