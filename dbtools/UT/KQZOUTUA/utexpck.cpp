// The expired-suspension check: the suspended items the library lists go
// back into the work basket their suspension names, their suspension is
// removed, their work state flips back and their history tells who released
// them.
//
// A step takes at most UTIL_WF_BATCH rows of the listing from the last item
// id of the step before it. Every item that was checked out is checked in
// again, whether its release succeeded or not: a failed release leaves the
// item suspended, and the next run takes it up again.
#include "utwf.h"

#include "kqzlcord.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kSource = "UTPEXPCK";
constexpr const char *kStepName = "UtilExpiredTimeCheck";
constexpr uint16_t kCountQuery = 41, kListQuery = 17;
constexpr uint32_t kTextForm = 1, kNoFlag = 0, kAllRows = 32767;
constexpr int32_t kSqlChar = 452;
constexpr int16_t kTextLength = -1;
// The route and the add to a basket as the public interface takes them.
constexpr ULONG kOverload = 1;
constexpr SHORT kRoutePriority = static_cast<SHORT>(60000);
constexpr USHORT kAddPriority = 60001;
constexpr ULONG kAddOverload = 1;
// The suspension's removal: the delete action, and the release kind of a
// suspension whose time has come.
constexpr uint16_t kSuspendDelete = 3;
constexpr int16_t kSuspendKey = 0;
constexpr uint16_t kReleasedByTime = 2;
constexpr USHORT kWipFlipBits = FM_WIP_SUSPENDED | FM_WIP_ACTIVATED;
// The history event of an item released from its suspension.
constexpr SHORT kReleasedEvent = 17;
constexpr size_t kListItem = 0, kListBasket = 1;

struct ExpiredState {
    char szLastItemId[UTIL_WF_ITEMID_CHARS + 1];
    ULONG ulTotal = 0, ulListed = 0, ulFailed = 0, ulReleased = 0;
    SIMSESSION *hSession = nullptr;
};

APIRET Fail(HLOG hLog, ULONG ulLine, const char *pszCall, ULONG ulCode)
{
    UtilReportCall(hLog, kSource, ulLine, pszCall, ulCode);
    return ulCode != 0 ? ulCode : UTIL_RC_BAD_ROW;
}

APIRET Complete(HLOG hLog, PLIBSESSION pSession, const char *pszCall)
{
    DOCSSRESPONSEINFO info{};
    void *pReply = nullptr;
    if (const APIRET rc = UtilSubmitOrder(pSession, UTIL_ORDER_TIMEOUT, &info, &pReply, UTIL_WF_YES, hLog); rc != 0)
        return Fail(hLog, __LINE__, pszCall, rc);
    return 0;
}

APIRET UtilUnsuspendWIPStatusOf(PLIBSESSION pSession, const char *pszItemId, HLOG hLog, USHORT *pusWip)
{
    std::string sql;
    if (!UtilWipStatusSql(pszItemId, sql))
        return Fail(hLog, __LINE__, "LibDynQuery", UTIL_RC_BAD_ROW);
    if (const uint16_t rc = LibDynQuery(pSession, kAllRows, sql.c_str(), kTextForm); rc != 0)
        return Fail(hLog, __LINE__, "LibDynQuery", rc);
    long lWip = 0;
    const APIRET rc = UtilCompleteNumber(hLog, kSource, pSession, &lWip);
    if (rc == 0)
        *pusWip = UtilUnsuspendedWipStatus(static_cast<USHORT>(lWip));
    return rc;
}

// Back into the basket: a route, or an add when no work process holds the
// item any more.
APIRET ReturnToBasket(HLOG hLog, SIMSESSION *h, char *pszItem, char *pszBasket)
{
    RCSTRUCT rc{};
    (void)Qx3RouteWipItem(h, pszItem, pszBasket, kOverload, kRoutePriority, nullptr, &rc);
    if (rc.ulRC == 0 || rc.ulRC == FM_RC_ALREADY_IN_BASKET)
        return 0;
    if (rc.ulRC != UTIL_WF_RC_NO_WORKSLIP)
        return Fail(hLog, __LINE__, "Qx3RouteWipItem", rc.ulRC);
    rc = RCSTRUCT{};
    (void)Qx3AddWorkBasketItem(h, pszBasket, pszItem, kAddPriority, kAddOverload, nullptr, &rc);
    if (rc.ulRC != 0)
        return Fail(hLog, __LINE__, "Qx3AddWorkBasketItem", rc.ulRC);
    return 0;
}

// The suspension removed, the work state flipped back and the history event
// written; every step is tried that can be.
APIRET Release(HLOG hLog, PLIBSESSION pSession, ExpiredState &s, const UTILEXECUTION *pExec, char *pszItem)
{
    USHORT usWip = 0;
    if (const APIRET rc = UtilUnsuspendWIPStatus(pSession, pszItem, hLog, &usWip); rc != 0)
        return rc;
    LibSuspendItemRecord susp{};
    susp.usReleaseKind = kReleasedByTime;
    if (const uint16_t rc = LibDefineSuspendedItem(pSession, kSuspendDelete, pszItem, kSuspendKey, &susp); rc != 0)
        return Fail(hLog, __LINE__, "LibDefineSuspendedItem", rc);
    if (const APIRET rc = Complete(hLog, pSession, "UtilSubmitOrder"); rc != 0)
        return rc;
    LibItemInfoRecord info{};
    info.fWipStatus = 1;
    info.usWipStatus = usWip;
    APIRET result = 0;
    if (const uint16_t rc = LibSetItemAttributes(pSession, pszItem, &info); rc != 0)
        result = Fail(hLog, __LINE__, "LibSetItemAttributes", rc);
    // A refused change still lets what was queued before it complete.
    if (const APIRET rc = Complete(hLog, pSession, "UtilSubmitOrder"); rc != 0 && result == 0)
        result = rc;
    if (result != 0)
        return result;
    char szEvent[UTIL_USER_LEN + 3];
    std::snprintf(szEvent, sizeof szEvent, "\"%s\"", pExec->request.szUser2);
    char szNoLocation[] = "";
    RCSTRUCT rc{};
    (void)Qx3WriteHistoryEvent(s.hSession, pszItem, kReleasedEvent, szEvent, szNoLocation, nullptr, &rc);
    if (rc.ulRC != 0)
        return Fail(hLog, __LINE__, "Qx3WriteHistoryEvent", rc.ulRC);
    return 0;
}

APIRET ReleaseItem(HLOG hLog, PLIBSESSION pSession, ExpiredState &s, const UTILEXECUTION *pExec, char *pszItem,
                   char *pszBasket)
{
    SIMSESSION *h = s.hSession;
    RCSTRUCT rc{};
    (void)Qx3CheckOutItem(h, pszItem, nullptr, &rc);
    if (rc.ulRC != 0) {
        if (rc.ulRC == FM_RC_OBJ_CHECKED_OUT)
            UtilWfFree(h, rc.ulParam1);
        return Fail(hLog, __LINE__, "Qx3CheckOutItem", rc.ulRC);
    }
    APIRET result = ReturnToBasket(hLog, h, pszItem, pszBasket);
    if (result == 0)
        result = Release(hLog, pSession, s, pExec, pszItem);
    if (result == 0)
        ++s.ulReleased;
    rc = RCSTRUCT{};
    (void)Qx3CheckInItem(h, pszItem, nullptr, &rc);
    if (rc.ulRC == FM_RC_OBJ_CHECKED_OUT)
        UtilWfFree(h, rc.ulParam1);
    return result;
}

void ItemFailed(HLOG hLog, PLIBSESSION pSession, ExpiredState &s, const UTILEXECUTION *pExec, const char *pszItemId,
                APIRET code)
{
    ++s.ulFailed;
    (void)UtilRecordUsage(hLog, pSession, pExec->request.szServer, UTIL_WF_YES, UTIL_WF_NO, UTIL_KIND_CODE_EXPIRED,
                          UTIL_PRB_EXPIRED_ITEM, UTIL_USAGE_TEXT, pszItemId, UTIL_USAGE_ULONG,
                          static_cast<uint32_t>(code), UTIL_USAGE_END);
    (void)UtlPrbMsg(UTIL_PRB_EXPIRED_ITEM, PRB_SEV_ERROR, nullptr, kSource, __LINE__, code, nullptr, pszItemId);
}

APIRET UtilCleanupExpiredTimeCheck(ExpiredState *s, PLIBSESSION pSession, const char *pszServer, HLOG hLog)
{
    if (s->ulTotal < s->ulListed)
        s->ulTotal = s->ulListed;
    APIRET rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_NO, UTIL_WF_NO, UTIL_KIND_CODE_EXPIRED,
                                UTIL_USAGE_EXPIRED_LISTED, UTIL_USAGE_ULONG, s->ulListed, UTIL_USAGE_ULONG, s->ulTotal,
                                UTIL_USAGE_END);
    rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_NO, UTIL_WF_NO, UTIL_KIND_CODE_EXPIRED,
                         UTIL_USAGE_EXPIRED_RELEASED, UTIL_USAGE_ULONG, s->ulReleased, UTIL_USAGE_END);
    rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_YES, UTIL_WF_NO, UTIL_KIND_CODE_EXPIRED,
                         UTIL_USAGE_EXPIRED_FAILED, UTIL_USAGE_ULONG, s->ulFailed, UTIL_USAGE_END);
    if (s->hSession)
        rc = UtilWfLogoff(hLog, kSource, s->hSession);
    delete s;
    return rc;
}

APIRET StartRun(HLOG hLog, PLIBSESSION pSession, ExpiredState &s, const UTILEXECUTION *pExec)
{
    std::snprintf(s.szLastItemId, sizeof s.szLastItemId, "%s", UTIL_WF_FIRST_ITEMID);
    if (const APIRET rc = UtilWfLogon(hLog, kSource, pExec, &s.hSession); rc != 0)
        return rc;
    if (const uint16_t rc = LibStatQuery(pSession, kCountQuery, UTIL_WF_BATCH, kTextForm, kNoFlag, 0, nullptr); rc != 0)
        return Fail(hLog, __LINE__, "LibStatQuery", rc);
    long lTotal = 0;
    const APIRET rc = UtilCompleteNumber(hLog, kSource, pSession, &lTotal);
    s.ulTotal = lTotal > 0 ? static_cast<ULONG>(lTotal) : 0;
    return rc;
}

APIRET RunBatch(HLOG hLog, PLIBSESSION pSession, ExpiredState &s, const UTILEXECUTION *pExec, bool *pfMore)
{
    *pfMore = false;
    ATTRVALUELIST key{};
    key.lAttrType = kSqlChar;
    key.sLength = kTextLength;
    key.value.pszValue = s.szLastItemId;
    if (const uint16_t rc = LibStatQuery(pSession, kListQuery, UTIL_WF_BATCH, kTextForm, kNoFlag, 1, &key); rc != 0)
        return Fail(hLog, __LINE__, "LibStatQuery", rc);
    UtilQueryReply list;
    if (const APIRET rc = UtilCompleteQuery(hLog, kSource, pSession, list); rc != 0) {
        (void)UtilFreeQuery(hLog, kSource, pSession, list);
        return rc;
    }
    s.ulListed += list.usRows;
    bool fNext = false;
    char szPrevious[UTIL_WF_ITEMID_CHARS + 1] = {};
    for (USHORT r = 0; r < list.usRows; ++r) {
        char szItem[UTIL_WF_ITEMID_CHARS + 1] = {}, szBasket[UTIL_WF_ITEMID_CHARS + 1] = {};
        const bool fRow = UtilColumnText(list, r, kListItem, szItem, sizeof szItem) &&
                          UtilColumnText(list, r, kListBasket, szBasket, sizeof szBasket) &&
                          UtilIsItemIdForm(szItem, std::strlen(szItem));
        if (!fRow) {
            ItemFailed(hLog, pSession, s, pExec, szItem, Fail(hLog, __LINE__, "LibGetQueryReplyInfo", UTIL_RC_BAD_ROW));
            continue;
        }
        // An item suspended for a date and for a class has a row of each, and
        // the listing names it once per row: its first row releases it (and
        // removes its suspension), so a second release would route it again
        // and flip its work state back.
        if (std::strcmp(szItem, szPrevious) == 0)
            continue;
        std::memcpy(szPrevious, szItem, sizeof szItem);
        if (const APIRET rc = ReleaseItem(hLog, pSession, s, pExec, szItem, szBasket); rc != 0)
            ItemFailed(hLog, pSession, s, pExec, szItem, rc);
        std::memcpy(s.szLastItemId, szItem, sizeof szItem);
        fNext = true;
    }
    *pfMore = list.usRows >= UTIL_WF_BATCH && fNext;
    return UtilFreeQuery(hLog, kSource, pSession, list);
}

constexpr UtilWfCourse<ExpiredState> kCourse{kStepName, StartRun, RunBatch, UtilCleanupExpiredTimeCheck};

} // namespace

USHORT UtilUnsuspendedWipStatus(USHORT usOld)
{
    return static_cast<USHORT>(usOld ^ kWipFlipBits);
}

APIRET UtilUnsuspendWIPStatus(PLIBSESSION pSession, const char *pszItemId, HLOG hLog, USHORT *pusWip)
{
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilUnsuspendWIPStatus Entered");
    const APIRET rc = UtilUnsuspendWIPStatusOf(pSession, pszItemId, hLog, pusWip);
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilUnsuspendWIPStatus Exited");
    return rc;
}

APIRET UtilExpiredTimeCheck(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop)
{
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilExpiredTimeCheck Entered");
    const APIRET rc = UtilWfStep(kCourse, kSource, hLog, pSession, ppState, pExec, fStop);
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilExpiredTimeCheck Exited");
    return rc;
}
