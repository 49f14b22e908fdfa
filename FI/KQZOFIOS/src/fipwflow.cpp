// The calls that move an item through work flows and work baskets: start,
// route, change, complete and remove from a flow; put into and take out of a
// basket, hand out a basket's next item, read and set an item's priority,
// and name the basket after an item's current one.
//
// Every change is one library request: the check-out of the item when the
// session did not hold it yet, the workslip order, the history events and
// the check-in that matches the call's own check-out, committed together,
// so that the workslip and its events change together or not at all. The
// read requests before it change nothing, and a call that fails before the
// change takes its check-out entry back.
//
// An item's work status lives on its workslip and on its item row. The row
// is the one to read: suspension and activation write it (the library server
// hands out a basket's next item by it), so its marks are the item's; a
// change writes the one new status, the row's kept suspension marks
// included, onto the workslip and, when it differs, onto the row, so that
// both hold the same marks.
#include "fipevent.h"
#include "fipint.h"
#include "fipwip.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmlookupops.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <vector>

namespace kqz::fip::toc {

namespace {

constexpr USHORT kNoLoadLimit = 0xFFFF;
constexpr SHORT kRouteKeep = -5536; // 60000 as a signed 16-bit value
constexpr uint16_t kWorkslipDelete = 3;
constexpr char kTopFolderShort[] = "Top Folder";
constexpr SHORT kReplyCount = kReply3;
constexpr USHORT kNoTransactionEnd = 4;
constexpr uint16_t kQueryItemsOfWorkFlow = 57;

// The sites of the fix-up reports of a failed call.
constexpr FixUpSite kSiteStart{"FI\\FIPSTWF2", 976}, kSiteRoute{"FI\\FIPRWIP2", 743}, kSiteChange{"FI\\FIPCHWF2", 585},
    kSiteComplete{"FI\\FIPCOWF2", 477}, kSiteRemoveWF{"FI\\FIPRFWF2", 530}, kSiteRemoveWB{"FI\\FIPRWBI2", 378},
    kSitePriority{"FI\\FIPWBIP2", 311};

// What StartWorkFlow, ChangeWorkFlow and CompleteWorkFlow clear on entry:
// unlike the other calls they leave ulParam2 as the caller set it.
void ClearResultsButParam2(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
}

USHORT Finish(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// A work basket as the calls need it: name and load limit.
struct Basket {
    char szID[FM_ITEMID_SIZE] = {};
    char szName[FM_WBNAME_SIZE] = {};
    USHORT usLoadLimit = kNoLoadLimit;
};

// A work flow as the calls need it: name, history disposition, baskets.
struct Flow {
    char szName[FM_WFNAME_SIZE] = {};
    USHORT usDisposition = 0;
    std::vector<std::array<char, FM_ITEMID_SIZE>> baskets;
    const char *FirstWB() const { return baskets.empty() ? "" : baskets.front().data(); }
};

// A definition read from the library server by the information call, for a
// session that keeps no caches; the call's own results are taken back and
// the definition freed. "Not there" answers as the caches would.
template <typename Block, typename Info, typename Read>
USHORT ByLibrary(USHORT (*pfnInfo)(void *), Block &b, RCSTRUCT *pRC, USHORT usUnknown, USHORT usNotFound, Read &&read)
{
    USHORT rc = pfnInfo(&b);
    auto *info = reinterpret_cast<Info *>(pRC->ulParam1);
    if (rc == 0 && info)
        read(*info);
    if (info && FmTakeResultBlock(info))
        std::free(info);
    ClearResults(pRC);
    return rc == usUnknown ? usNotFound : rc;
}

USHORT BasketByLibrary(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB, Basket &wb)
{
    GETWORKBASKETINFODATA b{};
    b.cbStruct = GETWORKBASKETINFODATA_SIZE;
    b.pSession = s;
    b.pitemidWB = wb.szID;
    b.pRC = pRC;
    (void)pszWB;
    return ByLibrary<GETWORKBASKETINFODATA, WORKBASKETINFOSTRUCT>(
        GetWorkBasketInfo, b, pRC, FM_RC_WB_UNKNOWN, FM_RC_WB_NOT_CACHED, [&](const WORKBASKETINFOSTRUCT &info) {
            CopyCut(
                wb.szName, sizeof wb.szName,
                std::string_view(info.szWorkBasketName, strnlen(info.szWorkBasketName, sizeof info.szWorkBasketName)));
            wb.usLoadLimit = info.usWBLoadLimit;
        });
}

void AddBaskets(Flow &wf, const char *pWbIds, USHORT usCount)
{
    for (USHORT i = 0; pWbIds && i < usCount; ++i) {
        std::array<char, FM_ITEMID_SIZE> id{};
        CopyId(id.data(), pWbIds + static_cast<size_t>(i) * FM_ITEMID_SIZE);
        wf.baskets.push_back(id);
    }
}

USHORT FlowByLibrary(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWF, Flow &wf)
{
    char szWF[FM_ITEMID_SIZE];
    CopyId(szWF, pszWF);
    GETWORKFLOWINFODATA b{};
    b.cbStruct = GETWORKFLOWINFODATA_SIZE;
    b.pSession = s;
    b.pszWorkflowItemID = szWF;
    b.pRC = pRC;
    return ByLibrary<GETWORKFLOWINFODATA, WFINFOSTRUCT>(
        GetWorkFlowInfo, b, pRC, FM_RC_WF_UNKNOWN, FM_RC_WF_UNKNOWN, [&](WFINFOSTRUCT &info) {
            CopyCut(wf.szName, sizeof wf.szName,
                    std::string_view(info.szWorkFlowName, strnlen(info.szWorkFlowName, sizeof info.szWorkFlowName)));
            wf.usDisposition = info.cmdHistoryLogDisposition;
            AddBaskets(wf, info.pWbIds, info.usNbrWbIds);
            if (info.pWbIds && FmTakeResultBlock(info.pWbIds))
                std::free(info.pWbIds);
        });
}

USHORT FindBasket(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB, Basket &wb)
{
    CopyId(wb.szID, pszWB);
    if (!IsWBCacheValid(s))
        return BasketByLibrary(s, pRC, pszWB, wb);
    const WORKBASKETCACHEINFO *c = FindWBIDInCache(s, pszWB);
    if (!c)
        return FM_RC_WB_NOT_CACHED;
    CopyCut(wb.szName, sizeof wb.szName,
            std::string_view(c->szWorkBasketName, strnlen(c->szWorkBasketName, sizeof c->szWorkBasketName)));
    wb.usLoadLimit = c->usWBLoadLimit;
    return 0;
}

// The flow and its baskets: 8477 for an unknown flow.
USHORT FindFlow(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWF, Flow &wf)
{
    if (!IsWFCacheValid(s))
        return FlowByLibrary(s, pRC, pszWF, wf);
    const WORKFLOWCACHEINFO *c = FindWFIDInCache(s, pszWF);
    if (!c)
        return FM_RC_WF_UNKNOWN;
    CopyCut(wf.szName, sizeof wf.szName,
            std::string_view(c->szWorkFlowName, strnlen(c->szWorkFlowName, sizeof c->szWorkFlowName)));
    wf.usDisposition = c->usHistoryLogDisposition;
    AddBaskets(wf, c->pWbIds, c->usNbrWbIds);
    return 0;
}

// The flow that an item starts or changes into: known and with a basket
// (8473 for one without).
USHORT FindStartFlow(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWF, Flow &wf)
{
    const USHORT rc = FindFlow(s, pRC, pszWF, wf);
    return rc == 0 && wf.baskets.empty() ? FM_RC_WF_NO_BASKETS : rc;
}

// The basket after position n of the flow (0: its first), when there is one.
bool NextBasket(const Flow &wf, ULONG n, char (&szWB)[FM_ITEMID_SIZE])
{
    if (n >= wf.baskets.size())
        return false;
    CopyId(szWB, wf.baskets[n].data());
    return true;
}

bool SameId(const char *a, const char *b)
{
    return std::strncmp(a, b, kIdChars) == 0;
}

// What the first request of a call reads of the item: its row, its
// workslip and, when asked, the count of a basket's items.
struct ItemState {
    ItemRow item;
    bool fSlip = false;
    WipItemRecord wip{};
    USHORT usCount = 0;
    // The item's work status, as its row holds it.
    USHORT Status() const { return item.usWipStatus; }
    USHORT Kept() const { return static_cast<USHORT>(Status() & FM_WIP_KEPT); }
    bool InFlow() const { return fSlip && !SameId(wip.szWorkFlowID, kTopFolder) && wip.szWorkFlowID[0] != '\0'; }
    bool IsDocOrFolder() const
    {
        return item.fFound && (item.lType == FM_ITEMTYPE_DOCUMENT || item.lType == FM_ITEMTYPE_FOLDER);
    }
};

// The first request: the item's row (1), its workslip (2, unless fNoSlip)
// and, with pszCountWB, the basket's count (next).
USHORT ReadItem(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, const char *pszItem, bool fSlip, const char *pszCountWB,
                ItemState &st)
{
    Request req(s, pRC);
    USHORT rc = 0;
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszItem, kItemInfoRow, kOneRow, kTextRows); rcLib != 0)
        return req.Refused("LibQueryItemInfo", rcLib);
    req.Added();
    if (fSlip)
        rc = QueryWipItem(req.lib(), pszItem, pRC);
    if (rc == 0 && pszCountWB)
        rc = QueryWBItemCount(req, pszCountWB);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    if (rc == FM_RC_CHECKED_OUT_ELSEWHERE)
        rc = FM_RC_CHECKED_OUT_BY_OTHER;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &st.item);
    USHORT usRows = 0;
    if (rc == 0 && fSlip)
        rc = req.Count(kReply2, kOneRow, &usRows);
    if (rc == 0 && usRows != 0) {
        WipItemRecord *next = &st.wip;
        rc = req.Walk(kReply2, kOneRow, ProcessWipItemRow, &next);
        st.fSlip = true;
    }
    if (rc == 0 && pszCountWB)
        rc = req.Walk(fSlip ? kReplyCount : kReply2, kOneRow, ProcessWFCount, &st.usCount);
    return req.Release(rc);
}

// The index class's default priority for 60001: from the class cache, or
// without one from the class's definition item, read in a request of its own
// (8177 when the class is not there either way).
USHORT DefaultPriority(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, USHORT usClass, USHORT &usPriority)
{
    if (IsClassCacheValid(s)) {
        const SESSIONCLASSINFO *c = FindClassInCache(s, usClass);
        if (!c)
            return FM_RC_NO_CLASS_PRIORITY;
        usPriority = static_cast<USHORT>(c->ulDefaultPriority & 0xFFFF);
        return 0;
    }
    constexpr uint16_t kViewClassItems = 4, kRowsWithValues = 2, kScopeAll = 3;
    constexpr int16_t kOpEqual = 1, kAttrClassId = 12, kSqlSmallint = 500, kSmallintBytes = 2;
    const int16_t sClass = static_cast<int16_t>(usClass);
    const LS_SEARCH_NODE node{kOpEqual, kAttrClassId, kSqlSmallint, kSmallintBytes, &sClass, nullptr};
    Request req(s, pRC);
    if (const uint16_t rcLib =
            LibItemSearch(req.lib(), kViewClassItems, kRowsWithValues, kScopeAll, kOneRow, 1, 0, 1, &node);
        rcLib != 0)
        return req.Refused("LibItemSearch", rcLib);
    req.Added();
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kOneRow, &usRows);
    if (rc == 0 && usRows == 0)
        rc = FM_RC_NO_CLASS_PRIORITY;
    USHORT usDefault = 0;
    USHORT *pDefault = &usDefault;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessClassPriorityRow, &pDefault);
    if (rc == 0)
        usPriority = usDefault;
    return req.Release(rc);
}

// ---- history events -----------------------------------------------------

USHORT RecordTwo(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, SHORT sEvent, const char *pszText,
                 bool *pfAdded = nullptr)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\"", s->pszUserIDSession, pszText);
    return AddHistoryEvent(s, sEvent, szText, nullptr, pszItem, pRC, pfAdded);
}
USHORT RecordWithPriority(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, SHORT sEvent, const char *pszWBName,
                          int priority)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\",\"%d\"", s->pszUserIDSession, pszWBName, priority);
    return AddHistoryEvent(s, sEvent, szText, nullptr, pszItem, pRC);
}

USHORT RecordWorkFlowEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, SHORT sEvent, const char *pszWFName)
{
    return RecordTwo(s, pRC, pszItem, sEvent, pszWFName);
}
USHORT RecordRouteEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, const char *pszWBName, int priority)
{
    return RecordWithPriority(s, pRC, pszItem, FM_EVENT_WF_ROUTE, pszWBName, priority);
}
USHORT RecordWorkBasketEntryEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, const char *pszWBName,
                                  int priority)
{
    return RecordWithPriority(s, pRC, pszItem, FM_EVENT_WB_ENTER, pszWBName, priority);
}
USHORT RecordChangeWorkFlowEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, SHORT sEvent,
                                 const char *pszOldName, const char *pszNewName)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\",\"%s\"", s->pszUserIDSession, pszOldName, pszNewName);
    return AddHistoryEvent(s, sEvent, szText, nullptr, pszItem, pRC);
}
USHORT RecordWorkBasketRemoveEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, const char *pszWBName,
                                   bool *pfAdded)
{
    return RecordTwo(s, pRC, pszItem, FM_EVENT_WB_REMOVE, pszWBName, pfAdded);
}
USHORT RecordPriorityEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, int priority)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%d\"", s->pszUserIDSession, priority);
    return AddHistoryEvent(s, FM_EVENT_WB_PRIORITY, szText, nullptr, pszItem, pRC);
}

// ---- the change -----------------------------------------------------------

int ShownPriority(USHORT usPriority, const ItemState &st)
{
    return usPriority == kLeaveOut ? static_cast<int>(st.wip.ulCurrentPriority) : usPriority;
}

// The copy of a text handed to the caller, or null when memory is short.
char *HandOut(const char *p, size_t cb)
{
    auto *copy = static_cast<char *>(FmAllocResultBlock(static_cast<ULONG>(cb)));
    if (copy) {
        std::memcpy(copy, p, cb - 1);
        copy[cb - 1] = '\0';
    }
    return copy;
}

// An item's workslip alone, in a read request of its own: 0 with the row,
// usNoRow when there is none, or the request's code.
USHORT ReadWipRow(QX3SESSION *s, RCSTRUCT *pRC, USHORT usAction, ULONG ulFunction, const char *pszItem, USHORT usNoRow,
                  WipItemRecord &wip)
{
    Request req(s, pRC);
    USHORT rc = QueryWipItem(req.lib(), pszItem, pRC);
    if (rc == 0)
        req.Added();
    if (rc == 0)
        rc = req.Submit(usAction, ulFunction);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kOneRow, &usRows);
    if (rc == 0 && usRows != 1)
        rc = usNoRow;
    WipItemRecord *next = &wip;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessWipItemRow, &next);
    return req.Release(rc);
}

// ---- work-basket item rows -----------------------------------------------

struct WBItemEntry {
    char szWorkFlowID[FM_ITEMID_SIZE];
    char szItemID[FM_ITEMID_SIZE];
    LONG lBasePriority, lCurrentPriority, lWipStatus;
};

// One row of a basket's items (statistics query 32), read by its columns'
// names, into the next entry (user data: std::vector<WBItemEntry> *).
USHORT ProcessWBItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *entries = static_cast<std::vector<WBItemEntry> *>(pUserData);
    if (!pRow || !entries)
        return 0;
    const Row r(pRow, usColumns, pColumns);
    WBItemEntry e{};
    r.Text("WORKFLOWID", kIdChars, e.szWorkFlowID, sizeof e.szWorkFlowID);
    r.Text("ITEMID", kIdChars, e.szItemID, sizeof e.szItemID);
    e.lBasePriority = static_cast<LONG>(r.Number("BASEPRIORITY"));
    e.lCurrentPriority = static_cast<LONG>(r.Number("CURRENTPRIORITY"));
    e.lWipStatus = static_cast<LONG>(r.Number("WIPSTATUS"));
    entries->push_back(e);
    return 0;
}

} // namespace

// An entry may be handed out unless it is suspended and not yet activated.
bool IsEligibleBasketEntry(LONG lWipStatus)
{
    return (lWipStatus & FM_WIP_ACTIVATED) != 0 || (lWipStatus & FM_WIP_SUSPENDED) == 0;
}

// The entry handed out: the highest current priority among the eligible
// ones, the first in reply order on a tie; -1 when none is eligible.
long ChooseBasketEntry(const std::vector<LONG> &priorities, const std::vector<LONG> &statuses)
{
    long chosen = -1;
    for (size_t i = 0; i < priorities.size() && i < statuses.size(); ++i)
        if (IsEligibleBasketEntry(statuses[i]) &&
            (chosen < 0 || priorities[i] > priorities[static_cast<size_t>(chosen)]))
            chosen = static_cast<long>(i);
    return chosen;
}

} // namespace kqz::fip::toc

using namespace kqz::fip::toc;

KQZ_BEGIN_C

KQZAPI USHORT StartWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<STARTWORKFLOWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResultsButParam2(pRC);
    USHORT usPriority = d->usInitialPriority;
    USHORT rc = 0;
    if (usPriority > FM_PRIORITY_MAX && usPriority != FM_PRIORITY_KEEP && usPriority != FM_PRIORITY_DEFAULT)
        rc = FM_RC_BAD_PRIORITY;
    if (usPriority == FM_PRIORITY_KEEP)
        usPriority = kLeaveOut;
    if (d->fOverload != 0 && d->fOverload != 1)
        rc = FM_RC_BAD_OVERLOAD_FLAG;
    if (rc != 0)
        return Finish(pRC, rc);

    char szItem[FM_ITEMID_SIZE], szWF[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidItem);
    CopyId(szWF, d->pszWorkflowItemID);
    Flow wf;
    if ((rc = FindStartFlow(s, pRC, szWF, wf)) != 0)
        return Finish(pRC, rc);
    const SHORT sStartEvent = wf.usDisposition == FM_WF_HISTORY_LOG ? FM_EVENT_WF_START_LOG : FM_EVENT_WF_START;
    USHORT usOrder = 1;
    const char *pszStart = wf.FirstWB();
    if (d->pitemidWB) {
        if (!SameId(d->pitemidWB, wf.FirstWB()))
            usOrder = 0;
        pszStart = d->pitemidWB;
    }
    // The start basket is looked up whichever it is, so that its name goes
    // into the event and its load limit holds for the flow's first basket too.
    Basket wb;
    if ((rc = FindBasket(s, pRC, pszStart, wb)) != 0)
        return Finish(pRC, rc);
    const bool fOverload = d->fOverload != 0 || wb.usLoadLimit == kNoLoadLimit;

    ItemState st;
    if ((rc = ReadItem(s, pRC, FM_FN_STARTWORKFLOW, szItem, true, fOverload ? nullptr : wb.szID, st)) != 0)
        return Finish(pRC, rc);
    if (!st.IsDocOrFolder())
        rc = FM_RC_NOT_DOC_OR_FOLDER;
    else if (st.item.usIndexClass == 0)
        rc = FM_RC_NO_INDEX_CLASS;
    else if (st.Status() & FM_WIP_IN_FLOW)
        rc = FM_RC_IN_WORKFLOW;
    else if (!fOverload && st.usCount >= wb.usLoadLimit)
        rc = FM_RC_WB_FULL;
    else if (usPriority == FM_PRIORITY_DEFAULT)
        rc = DefaultPriority(s, pRC, FM_FN_STARTWORKFLOW, st.item.usIndexClass, usPriority);
    if (rc != 0)
        return Finish(pRC, rc);

    const USHORT usStatus = static_cast<USHORT>(st.Kept() | FM_WIP_IN_FLOW);
    kqz::fip::Trace("StartWorkFlow: item %s Into wf %s and wb %s order %d priority %d", szItem, szWF, wb.szID, usOrder,
                    usPriority);
    rc = Change(s, pRC, FM_FN_STARTWORKFLOW, szItem, kSiteStart, [&](Request &req) {
        USHORT r = DefineItemWorkslip(req, st.fSlip ? kWorkslipUpdate : kWorkslipInsert, szWF, wb.szID, szItem, usOrder,
                                      st.item.usIndexClass, usPriority, usStatus, true, true);
        if (r == 0 && usStatus != st.Status())
            r = SetItemWipStatus(req, szItem, usStatus);
        if (r == 0)
            r = RecordWorkFlowEvent(s, pRC, szItem, sStartEvent, wf.szName);
        if (r == 0)
            r = RecordWorkBasketEntryEvent(s, pRC, szItem, wb.szName, ShownPriority(usPriority, st));
        return r;
    });
    return Finish(pRC, rc);
}

KQZAPI USHORT RouteWipItem(void *pArgBlock)
{
    auto *d = static_cast<ROUTEWIPITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = 0;
    if (d->fOverload != 0 && d->fOverload != 1)
        rc = FM_RC_BAD_OVERLOAD_FLAG;
    if ((d->sPriority < 0 || d->sPriority > FM_PRIORITY_MAX) && d->sPriority != kRouteKeep)
        rc = FM_RC_BAD_PRIORITY;
    if (rc != 0)
        return Finish(pRC, rc);
    const USHORT usPriority = d->sPriority == kRouteKeep ? kLeaveOut : static_cast<USHORT>(d->sPriority);

    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidWipItem);
    Basket wb;
    if ((rc = FindBasket(s, pRC, d->pitemidWB, wb)) != 0)
        return Finish(pRC, rc);
    const bool fOverload = d->fOverload != 0 || wb.usLoadLimit == kNoLoadLimit;

    ItemState st;
    if ((rc = ReadItem(s, pRC, FM_FN_ROUTEWIPITEM, szItem, true, fOverload ? nullptr : wb.szID, st)) != 0)
        return Finish(pRC, rc);
    if (!st.fSlip)
        rc = FM_RC_MISSING_ROW;
    else if (SameId(st.wip.szWorkBasketID, wb.szID))
        rc = FM_RC_ALREADY_IN_BASKET;
    else if (!fOverload && st.usCount >= wb.usLoadLimit)
        rc = FM_RC_WB_FULL;
    if (rc != 0)
        return Finish(pRC, rc);

    // An item in no flow moves with its order and status as they are.
    USHORT usStatus = st.Status();
    USHORT usOrder = kLeaveOut;
    if (st.InFlow()) {
        if (usStatus & FM_WIP_NO_COMPLETE)
            usStatus = static_cast<USHORT>(st.Kept() | FM_WIP_ROUTED);
        // A flow that is not known (any more) has no basket to follow.
        Flow wf;
        char szNext[FM_ITEMID_SIZE];
        if (FindFlow(s, pRC, st.wip.szWorkFlowID, wf) == 0 && NextBasket(wf, st.wip.ulWorkBasketOrder, szNext) &&
            SameId(szNext, wb.szID))
            usOrder = static_cast<USHORT>(st.wip.ulWorkBasketOrder + 1);
    }
    rc = Change(s, pRC, FM_FN_ROUTEWIPITEM, szItem, kSiteRoute, [&](Request &req) {
        USHORT r = DefineItemWorkslip(req, kWorkslipUpdate, nullptr, wb.szID, szItem, usOrder, kLeaveOut, usPriority,
                                      usStatus, true, false);
        if (r == 0 && usStatus != st.Status())
            r = SetItemWipStatus(req, szItem, usStatus);
        if (r == 0)
            r = RecordRouteEvent(s, pRC, szItem, wb.szName, ShownPriority(usPriority, st));
        return r;
    });
    return Finish(pRC, rc);
}

KQZAPI USHORT ChangeWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<CHANGEWORKFLOWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResultsButParam2(pRC);
    char szItem[FM_ITEMID_SIZE], szWF[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidWipItem);
    CopyId(szWF, d->pszWorkflowItemID);
    Flow wf;
    USHORT rc = FindStartFlow(s, pRC, szWF, wf);
    ItemState st;
    if (rc == 0)
        rc = ReadItem(s, pRC, FM_FN_CHANGEWORKFLOW, szItem, true, nullptr, st);
    if (rc == 0 && !st.IsDocOrFolder())
        rc = FM_RC_NOT_DOC_OR_FOLDER;
    else if (rc == 0 && st.item.usIndexClass == 0)
        rc = FM_RC_NO_INDEX_CLASS;
    else if (rc == 0 && (!st.fSlip || (st.Status() & FM_WIP_IN_FLOW) == 0))
        rc = FM_RC_MISSING_ROW;
    if (rc != 0)
        return Finish(pRC, rc);
    const USHORT usStatus = static_cast<USHORT>(st.Kept() | FM_WIP_IN_FLOW);
    const bool fSameFlow = SameId(st.wip.szWorkFlowID, szWF);
    if (fSameFlow && SameId(st.wip.szWorkBasketID, wf.FirstWB()) && usStatus == st.Status())
        return Finish(pRC, 0);

    Flow old;
    if ((rc = FindFlow(s, pRC, st.wip.szWorkFlowID, old)) != 0)
        return Finish(pRC, rc);
    const SHORT sEvent = wf.usDisposition == FM_WF_HISTORY_LOG ? FM_EVENT_WF_CHANGE_LOG : FM_EVENT_WF_CHANGE;
    rc = Change(s, pRC, FM_FN_CHANGEWORKFLOW, szItem, kSiteChange, [&](Request &req) {
        USHORT r = DefineItemWorkslip(req, kWorkslipUpdate, szWF, wf.FirstWB(), szItem, 1, st.item.usIndexClass,
                                      kLeaveOut, usStatus, true, true);
        if (r == 0 && (!fSameFlow || usStatus != st.Status()))
            r = SetItemWipStatus(req, szItem, usStatus);
        if (r == 0)
            r = RecordChangeWorkFlowEvent(s, pRC, szItem, sEvent, old.szName, wf.szName);
        return r;
    });
    return Finish(pRC, rc);
}

namespace {

// The end of an item's flow, completed or removed: flow "Top Folder", order
// 0, the new state bit with the kept marks, and the event.
USHORT LeaveFlow(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, const char *pszItemID, bool fComplete,
                 const FixUpSite &site)
{
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, pszItemID);
    ItemState st;
    USHORT rc = ReadItem(s, pRC, ulFunction, szItem, true, nullptr, st);
    if (rc != 0)
        return rc;
    constexpr USHORT kEnded = FM_WIP_NO_COMPLETE | FM_WIP_REMOVED | FM_WIP_COMPLETED;
    if (fComplete) {
        if (st.Status() & kEnded)
            return FM_RC_NOT_IN_WORKFLOW;
        if (!st.fSlip)
            return FM_RC_MISSING_ROW;
        if (!st.InFlow())
            return FM_RC_NOT_IN_WORKFLOW;
    } else if ((st.Status() & FM_WIP_IN_FLOW) == 0 || !st.fSlip) {
        return FM_RC_MISSING_ROW;
    }
    const USHORT usStatus = static_cast<USHORT>(st.Kept() | (fComplete ? FM_WIP_COMPLETED : FM_WIP_REMOVED));
    const SHORT sEvent = fComplete ? FM_EVENT_WF_COMPLETE : FM_EVENT_WF_REMOVE;
    return Change(s, pRC, ulFunction, szItem, site, [&](Request &req) {
        USHORT r = DefineItemWorkslip(req, kWorkslipUpdate, kTopFolderShort, nullptr, szItem, 0, kLeaveOut, kLeaveOut,
                                      usStatus, false, false);
        if (r == 0)
            r = SetItemWipStatus(req, szItem, usStatus);
        if (r == 0)
            r = kqz::fip::RecordItemEvent(s, pRC, szItem, sEvent);
        return r;
    });
}

} // namespace

KQZAPI USHORT CompleteWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<COMPLETEWORKFLOWDATA *>(pArgBlock);
    ClearResultsButParam2(d->pRC);
    return Finish(d->pRC,
                  LeaveFlow(d->pSession, d->pRC, FM_FN_COMPLETEWORKFLOW, d->pitemidWipItem, true, kSiteComplete));
}

KQZAPI USHORT RemoveFromWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<REMOVEFROMWORKFLOWDATA *>(pArgBlock);
    ClearResults(d->pRC);
    return Finish(d->pRC,
                  LeaveFlow(d->pSession, d->pRC, FM_FN_REMOVEFROMWORKFLOW, d->pitemidWipItem, false, kSiteRemoveWF));
}

KQZAPI USHORT AddWorkBasketItem(void *pArgBlock)
{
    auto *d = static_cast<ADDWORKBASKETITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = 0;
    if (d->fOverload != 0 && d->fOverload != 1)
        rc = FM_RC_BAD_OVERLOAD_FLAG;
    const auto sPriority = static_cast<SHORT>(d->usInitialPriority);
    if ((sPriority < 0 || sPriority > FM_PRIORITY_MAX) && d->usInitialPriority != FM_PRIORITY_DEFAULT)
        rc = FM_RC_BAD_PRIORITY;
    if (rc != 0)
        return Finish(pRC, rc);
    USHORT usPriority = d->usInitialPriority;

    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidItem);
    Basket wb;
    if ((rc = FindBasket(s, pRC, d->pitemidWB, wb)) != 0)
        return Finish(pRC, rc);
    const bool fOverload = d->fOverload != 0 || wb.usLoadLimit == kNoLoadLimit;
    ItemState st;
    if ((rc = ReadItem(s, pRC, FM_FN_ADDWORKBASKETITEM, szItem, false, fOverload ? nullptr : wb.szID, st)) != 0)
        return Finish(pRC, rc);
    if (!st.IsDocOrFolder())
        rc = FM_RC_NOT_DOC_OR_FOLDER;
    else if (!fOverload && st.usCount >= wb.usLoadLimit)
        rc = FM_RC_WB_FULL;
    else if (usPriority == FM_PRIORITY_DEFAULT)
        rc = DefaultPriority(s, pRC, FM_FN_ADDWORKBASKETITEM, st.item.usIndexClass, usPriority);
    if (rc != 0)
        return Finish(pRC, rc);

    // The item is neither checked out nor given another status here.
    Request req(s, pRC);
    req.Added();
    rc = DefineItemWorkslip(req, kWorkslipInsert, nullptr, wb.szID, szItem, kLeaveOut, st.item.usIndexClass, usPriority,
                            st.item.usWipStatus, true, true);
    if (rc == 0)
        rc = RecordWorkBasketEntryEvent(s, pRC, szItem, wb.szName, usPriority == kLeaveOut ? 0 : usPriority);
    if (rc == 0)
        rc = SubmitWipUpdate(req, s, FM_FN_ADDWORKBASKETITEM, szItem, 0, 0, nullptr, pRC);
    return Finish(pRC, rc);
}

KQZAPI USHORT RemoveWorkBasketItem(void *pArgBlock)
{
    auto *d = static_cast<REMOVEWORKBASKETITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (!d->pitemidWB)
        return Finish(pRC, FM_RC_NO_BASKET_ID);
    if (!d->pitemidItem)
        return Finish(pRC, FM_RC_NO_ITEM_ID);
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidItem);
    Basket wb;
    USHORT rc = FindBasket(s, pRC, d->pitemidWB, wb);
    if (rc != 0)
        return Finish(pRC, rc);

    // Whether the item was in a flow, the item row read back in the request
    // that deletes the workslip says: its reply follows those of the
    // check-out, the delete and the event, each when it was added.
    ItemRow row;
    bool fEvent = false;
    rc = Change(
        s, pRC, FM_FN_REMOVEWORKBASKETITEM, szItem, kSiteRemoveWB,
        [&](Request &req) {
            if (const uint16_t rcLib = LibDefineWorkslip(req.lib(), kWorkslipDelete, szItem, nullptr); rcLib != 0)
                return req.Refused("LibDefineWorkslip", rcLib);
            if (const USHORT r = RecordWorkBasketRemoveEvent(s, pRC, szItem, wb.szName, &fEvent); r != 0)
                return r;
            if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), szItem, kItemInfoRow, kOneRow, kTextRows);
                rcLib != 0)
                return req.Refused("LibQueryItemInfo", rcLib);
            return USHORT{0};
        },
        [&](Request &req, bool fCheckOutOrder) {
            const auto sAt = static_cast<SHORT>(kReply1 + (fCheckOutOrder ? 1 : 0) + (fEvent ? 1 : 0) + 1);
            return req.Walk(sAt, kOneRow, ProcessItemRow, &row);
        });
    // With the workslip gone the item row is all that is left of its state.
    if (rc == 0 && (row.usWipStatus & FM_WIP_IN_FLOW)) {
        Request req(s, pRC);
        rc = SetItemWipStatus(req, szItem, static_cast<USHORT>((row.usWipStatus & FM_WIP_KEPT) | FM_WIP_REMOVED));
        if (rc == 0)
            rc = SubmitWipUpdate(req, s, FM_FN_REMOVEWORKBASKETITEM, szItem, 0, 0, nullptr, pRC);
    }
    return Finish(pRC, rc);
}

KQZAPI USHORT GetNextWorkBasketItem(void *pArgBlock)
{
    auto *d = static_cast<GETNEXTWORKBASKETITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (d->fOpen != 0 && d->fOpen != 1)
        return Finish(pRC, FM_RC_BAD_OPEN_FLAG);
    if (d->fOpen == 1 && d->usAccessLevel != FM_ACCESS_READ && d->usAccessLevel != FM_ACCESS_UPDATE)
        return Finish(pRC, FM_RC_BAD_ACCESS_LEVEL);
    const bool fOpen = d->fOpen == 1;
    const int16_t sCheckOut = fOpen && d->usAccessLevel == FM_ACCESS_UPDATE ? 1 : 0;
    char szWB[FM_ITEMID_SIZE];
    CopyId(szWB, d->pitemidWB);

    std::vector<WBItemEntry> entries;
    USHORT rc = 0;
    {
        Request req(s, pRC);
        if (const uint16_t rcLib = LibQueryWBItems(req.lib(), szWB, kOneRow, sCheckOut, kTextRows); rcLib != 0)
            rc = req.Refused("LibQueryWBItems", rcLib);
        else
            req.Added();
        if (rc == 0)
            rc = req.Submit(fOpen ? kNoTransactionEnd : FM_SUBMIT_COMMIT, FM_FN_GETNEXTWORKBASKETITEM);
        USHORT usRows = 0;
        if (rc == 0)
            rc = req.Count(kReply1, kRowsCounted, &usRows);
        if (rc == 0 && usRows == 0)
            rc = IsWBCacheValid(s) && !FindWBIDInCache(s, szWB) ? FM_RC_WB_NOT_CACHED : FM_RC_WB_EMPTY;
        if (rc == 0) {
            entries.reserve(usRows);
            rc = req.Walk(kReply1, kRowsCounted, ProcessWBItemRow, &entries);
        }
        rc = req.Release(rc);
    }
    if (rc != 0 && fOpen) {
        // The query left the library transaction open for the opening.
        Request end(s, pRC);
        (void)end.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_GETNEXTWORKBASKETITEM);
    }
    if (rc != 0)
        return Finish(pRC, rc);

    std::vector<LONG> priorities, statuses;
    for (const WBItemEntry &e : entries) {
        priorities.push_back(e.lCurrentPriority);
        statuses.push_back(e.lWipStatus);
    }
    const long chosen = ChooseBasketEntry(priorities, statuses);
    char szChosen[FM_ITEMID_SIZE] = {};
    if (chosen >= 0)
        CopyId(szChosen, entries[static_cast<size_t>(chosen)].szItemID);
    if (fOpen) {
        OPENITEMATTRDATA open{};
        open.cbStruct = OPENITEMATTRDATA_SIZE;
        open.pSession = s;
        open.pszItemID = szChosen;
        open.ulAccessLevel = d->usAccessLevel;
        open.pRC = pRC;
        if (chosen < 0) {
            Request end(s, pRC);
            (void)end.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_GETNEXTWORKBASKETITEM);
            return Finish(pRC, FM_RC_WB_EMPTY);
        }
        if ((rc = OpenItemAttr(&open)) != 0)
            return Finish(pRC, rc);
    }
    char *copy = HandOut(szChosen, FM_ITEMID_SIZE);
    if (!copy)
        return Finish(pRC, FM_RC_NO_MEMORY);
    pRC->ulParam2 = reinterpret_cast<uintptr_t>(copy);
    return Finish(pRC, 0);
}

KQZAPI USHORT SetWorkBasketItemPriority(void *pArgBlock)
{
    auto *d = static_cast<SETWORKBASKETITEMPRIORITYDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (!d->pitemidWBItem)
        return Finish(pRC, FM_RC_NO_WBITEM_ID);
    if (d->usPriorityValue > FM_PRIORITY_MAX)
        return Finish(pRC, FM_RC_BAD_PRIORITY);
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidWBItem);
    const USHORT usPriority = d->usPriorityValue;
    USHORT rc = Change(s, pRC, FM_FN_SETWORKBASKETITEMPRIORITY, szItem, kSitePriority, [&](Request &req) {
        LibWorkslipRecord w{};
        w.fValue6 = 1;
        w.usValue6 = usPriority;
        if (const uint16_t rcLib = LibDefineWorkslip(req.lib(), kWorkslipUpdate, szItem, &w); rcLib != 0)
            return req.Refused("LibDefineWorkslip", rcLib);
        return RecordPriorityEvent(s, pRC, szItem, usPriority);
    });
    if (rc == FM_RC_MISSING_ROW)
        rc = FM_RC_NO_WORKSLIP;
    return Finish(pRC, rc);
}

KQZAPI USHORT GetWorkBasketItemPriority(void *pArgBlock)
{
    auto *d = static_cast<GETWORKBASKETITEMPRIORITYDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (!d->pitemidWBItem)
        return Finish(pRC, FM_RC_NO_WBITEM_ID);
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidWBItem);
    WipItemRecord wip{};
    const USHORT rc =
        ReadWipRow(s, pRC, FM_SUBMIT_COMMIT, FM_FN_GETWORKBASKETITEMPRIORITY, szItem, FM_RC_NO_WORKSLIP, wip);
    if (rc != 0)
        return Finish(pRC, rc);
    char *copy = HandOut(wip.tsEnteredWB, FM_TS_SIZE);
    if (!copy)
        return Finish(pRC, FM_RC_NO_MEMORY);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(copy);
    pRC->ulParam2 = wip.ulCurrentPriority;
    return Finish(pRC, 0);
}

KQZAPI USHORT GetNextWorkBasketInWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<NEXTWORKBASKETINWORKFLOWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pitemidWipItem);
    WipItemRecord wip{};
    USHORT rc =
        ReadWipRow(s, pRC, FM_SUBMIT_COMMIT_LAST, FM_FN_GETNEXTWORKBASKETINWORKFLOW, szItem, FM_RC_MISSING_ROW, wip);
    if (rc == 0 && SameId(wip.szWorkFlowID, kTopFolder))
        rc = FM_RC_NOT_IN_WORKFLOW;
    if (rc != 0)
        return Finish(pRC, rc);
    Flow wf;
    if ((rc = FindFlow(s, pRC, wip.szWorkFlowID, wf)) != 0)
        return Finish(pRC, rc == FM_RC_WF_UNKNOWN ? FM_RC_ITEM_NOT_FOUND : rc);
    char szNext[FM_ITEMID_SIZE];
    if (!NextBasket(wf, wip.ulWorkBasketOrder, szNext))
        return Finish(pRC, 0);
    char *copy = HandOut(szNext, FM_ITEMID_SIZE);
    if (!copy)
        return Finish(pRC, FM_RC_NO_MEMORY);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(copy);
    return Finish(pRC, 0);
}

// The items that are in a work flow, as an array of ids the caller frees;
// nothing when there are none. ulParam2 is the count, so it is left alone
// until then.
KQZAPI USHORT XrefWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<XREFWORKFLOWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    Request req(s, pRC);
    USHORT rc = QueryById(req, kQueryItemsOfWorkFlow, kRowsAsked, d->pszWorkflowItemID);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_XREFWORKFLOW);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kRowsAsked, &usRows);
    char *pIds = nullptr;
    if (rc == 0 && usRows != 0) {
        pIds = static_cast<char *>(FmAllocResultBlock(size_t{usRows} * FM_ITEMID_SIZE));
        char *cursor = pIds;
        rc = pIds ? req.Walk(kReply1, kRowsAsked, kqz::fip::ProcessItemIDRow, &cursor) : FM_RC_NO_MEMORY;
    }
    rc = req.Release(rc);
    if (rc != 0) {
        if (pIds && FmTakeResultBlock(pIds))
            std::free(pIds);
        return Finish(pRC, rc);
    }
    if (usRows != 0) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(pIds);
        pRC->ulParam2 = usRows;
    }
    return Finish(pRC, 0);
}

KQZ_END_C
