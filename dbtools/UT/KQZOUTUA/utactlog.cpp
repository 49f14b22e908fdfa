// The activity-log transition: for the items in the work states that close a
// work flow's history, the item's history events move from the library's
// events table into the item's activity log (an affiliated part of the item),
// the events are discarded and the item's work state advances.
//
// A step takes at most UTIL_WF_BATCH items after the last item id of the step
// before it, so a stop or the end of the run's window takes effect between
// batches. The first step logs on to the public interface (the check-out,
// check-in and the part calls go there) and keeps three replies for the whole
// run: the placement rows of the index classes and the object servers and
// collections they name. An item that fails stays checked out, so that no
// work process takes it up half transformed; its failure is recorded as a
// usage record and the run goes on with the next item.
#include "utwf.h"

#include "kqz/bytes.h"
#include "kqzlcord.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *kSource = "UTPACTLG";
constexpr const char *kStepName = "UtilActivityLogTransition";
constexpr int16_t kAllEventCodes = 0;
constexpr uint32_t kAllRows = 32767, kTextForm = 1, kBinaryForm = 0;
// The work states whose items are transformed, and what they become.
constexpr USHORT kWipSuspendedBit = FM_WIP_SUSPENDED;
constexpr USHORT kWipDoneSuspended = 36, kWipDone = 68;
// The part calls' values as the public interface takes them.
constexpr ULONG kContentClass = UTIL_ACTLOG_CONTENT_CLASS;
constexpr ULONG kOpenForUpdate = FM_OBJ_ACCESS_UPDATE, kPriority = 1, kNoConflict = 0, kOpenInMemory = FM_OPEN_MEMORY;
constexpr ULONG kCommit = 1, kDrop = 0;
constexpr ULONG kCreateVersion = 1;
constexpr LONG kSeqFirst = 0;
constexpr ULONG kNewPart = 0;
constexpr ULONG kClassOfIndexClass = 1;
// The placement rows' columns, and the rows of the object-server and collection queries.
constexpr size_t kPlaceClass = 0, kPlaceServer = 1, kPlaceCollection = 2;
constexpr long kReservedServer = 0;

struct ActLogState {
    char szLastItemId[UTIL_WF_ITEMID_CHARS + 1];
    ULONG ulTotal = 0, ulStored = 0, ulFailed = 0, ulWithLog = 0, ulWithoutEvents = 0;
    SIMSESSION *hSession = nullptr;
    UtilQueryReply placement, objServers, collections;
};

using kqz::bytes::GetLe16;

// A fixed text column into a field one byte longer, terminated.
void CopyText(unsigned char *pRecord, size_t at, const unsigned char *pRow, size_t from, size_t n)
{
    std::memcpy(pRecord + at, pRow + from, n);
    pRecord[at + n] = '\0';
}

// ---- the run's kept replies -----------------------------------------------------

// The placement of an index class: its object-server and collection names,
// when the placement rows give both.
bool PlacementOf(const ActLogState &s, USHORT usClass, SMS &sms)
{
    for (USHORT r = 0; r < s.placement.usRows; ++r) {
        long lClass = 0, lServer = 0, lCollection = 0;
        if (!UtilColumnNumber(s.placement, r, kPlaceClass, &lClass) || lClass != usClass)
            continue;
        if (!UtilColumnNumber(s.placement, r, kPlaceServer, &lServer) ||
            !UtilColumnNumber(s.placement, r, kPlaceCollection, &lCollection) || lServer == 0 || lCollection == 0)
            return false;
        bool fServer = false, fCollection = false;
        for (USHORT o = 0; o < s.objServers.usRows && !fServer; ++o) {
            long n = 0;
            fServer = UtilNamedNumber(s.objServers, o, "OBJSERVCODE", &n) && n == lServer &&
                      UtilNamedText(s.objServers, o, "OBJSERVNAME", sms.szStoreSite, sizeof sms.szStoreSite);
        }
        for (USHORT c = 0; c < s.collections.usRows && !fCollection; ++c) {
            long ns = 0, nc = 0;
            fCollection =
                UtilNamedNumber(s.collections, c, "OBJSERVCODE", &ns) && ns == lServer &&
                UtilNamedNumber(s.collections, c, "SMSCOLLCODE", &nc) && nc == lCollection &&
                UtilNamedText(s.collections, c, "SMSCOLLNAME", sms.szCollectionName, sizeof sms.szCollectionName);
        }
        return fServer && fCollection;
    }
    return false;
}

void TrimBlanks(char *psz)
{
    for (size_t n = std::strlen(psz); n > 0 && psz[n - 1] == ' '; --n)
        psz[n - 1] = '\0';
}

// The class's own collection, when the library lists it on an object server
// that holds parts, with that server's name. The reserved object server 0
// holds none: a collection listed only there (as a class without a
// collection of its own names the library's reserved one) is left to the
// library, which places the part by its default.
bool StoringPlaceOf(const ActLogState &s, const char *pszCollection, SMS &sms)
{
    char szWanted[sizeof sms.szCollectionName];
    std::snprintf(szWanted, sizeof szWanted, "%s", pszCollection);
    TrimBlanks(szWanted);
    if (!*szWanted)
        return false;
    for (USHORT c = 0; c < s.collections.usRows; ++c) {
        long lServer = 0;
        char szName[sizeof sms.szCollectionName] = {};
        if (!UtilNamedNumber(s.collections, c, "OBJSERVCODE", &lServer) || lServer == kReservedServer ||
            !UtilNamedText(s.collections, c, "SMSCOLLNAME", szName, sizeof szName))
            continue;
        TrimBlanks(szName);
        if (std::strcmp(szName, szWanted) != 0)
            continue;
        std::snprintf(sms.szCollectionName, sizeof sms.szCollectionName, "%s", szWanted);
        for (USHORT o = 0; o < s.objServers.usRows; ++o) {
            long n = 0;
            if (UtilNamedNumber(s.objServers, o, "OBJSERVCODE", &n) && n == lServer &&
                UtilNamedText(s.objServers, o, "OBJSERVNAME", sms.szStoreSite, sizeof sms.szStoreSite))
                break;
        }
        return true;
    }
    return false;
}

// ---- storing the records -----------------------------------------------------------

APIRET Fail(HLOG hLog, ULONG ulLine, const char *pszCall, ULONG ulCode)
{
    UtilReportCall(hLog, kSource, ulLine, pszCall, ulCode);
    return ulCode != 0 ? ulCode : UTIL_RC_BAD_ROW;
}

// Puts the new records in front of what the open part holds.
APIRET PrependToPart(HLOG hLog, SIMSESSION *h, OBJACC *pAcc, const unsigned char *pRecords, ULONG cbRecords)
{
    RCSTRUCT rc{};
    if (ZarUdiSeekObject(h, pAcc, FM_SEEK_END, 0, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiSeekObject", rc.ulRC);
    const ULONG cbOld = static_cast<ULONG>(rc.ulParam1);
    if (ZarUdiSeekObject(h, pAcc, FM_SEEK_SET, 0, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiSeekObject", rc.ulRC);
    auto *pOld = static_cast<unsigned char *>(std::malloc(cbOld ? cbOld : 1));
    if (!pOld) {
        UtilReportNoMemory(hLog, kSource, __LINE__, "malloc activity log blob");
        return UTIL_RC_STEP_NO_MEMORY;
    }
    APIRET result = 0;
    if (cbOld && ZarUdiReadObject(h, pAcc, pOld, cbOld, nullptr, &rc) != 0)
        result = Fail(hLog, __LINE__, "ZarUdiReadObject", rc.ulRC);
    else if (ZarUdiSeekObject(h, pAcc, FM_SEEK_SET, 0, nullptr, &rc) != 0)
        result = Fail(hLog, __LINE__, "ZarUdiSeekObject", rc.ulRC);
    else if (ZarUdiWriteObject(h, pAcc, pRecords, cbRecords, nullptr, &rc) != 0)
        result = Fail(hLog, __LINE__, "ZarUdiWriteObject", rc.ulRC);
    else if (cbOld && ZarUdiWriteObject(h, pAcc, pOld, cbOld, nullptr, &rc) != 0)
        result = Fail(hLog, __LINE__, "ZarUdiWriteObject", rc.ulRC);
    std::free(pOld);
    return result;
}

APIRET CloseObject(HLOG hLog, SIMSESSION *h, OBJACC *pAcc, APIRET result)
{
    RCSTRUCT rc{};
    if (ZarUdiCloseObject(h, pAcc, result == 0 ? kCommit : kDrop, nullptr, &rc) != 0 && result == 0)
        return Fail(hLog, __LINE__, "ZarUdiCloseObject", rc.ulRC);
    return result;
}

APIRET AddToExistingLog(HLOG hLog, SIMSESSION *h, OBJ &obj, const unsigned char *pRecords, ULONG cbRecords)
{
    RCSTRUCT rc{};
    if (ZarUdiOpenObject(h, &obj, kOpenForUpdate, kPriority, kNoConflict, kOpenInMemory, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiOpenObject", rc.ulRC);
    auto *pAcc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    return CloseObject(hLog, h, pAcc, PrependToPart(hLog, h, pAcc, pRecords, cbRecords));
}

// Where a new activity log of the item goes: its index class's placement, or
// the class's own collection where an object server holds it, or else where
// the library places it.
APIRET PlaceNewLog(HLOG hLog, ActLogState &s, const char *pszItemId, SMS &sms)
{
    SIMSESSION *h = s.hSession;
    RCSTRUCT rc{};
    if (ZarUdiGetItemInfo(h, pszItemId, 0, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiGetItemInfo", rc.ulRC);
    if (!rc.ulParam1)
        return Fail(hLog, __LINE__, "ZarUdiGetItemInfo", UTIL_PRB_MISSING);
    const USHORT usClass = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
    UtilWfFree(h, rc.ulParam1);
    if (PlacementOf(s, usClass, sms))
        return 0;
    sms = SMS{};
    sms.ulStruct = SMS_STRUCT;
    if (ZarUdiGetClassInfo(h, kClassOfIndexClass, usClass, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiGetClassInfo", rc.ulRC);
    if (!rc.ulParam1)
        return Fail(hLog, __LINE__, "ZarUdiGetClassInfo", UTIL_PRB_MISSING);
    const auto *pClass = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    (void)StoringPlaceOf(s, pClass->szCollectionName, sms);
    UtilWfFree(h, rc.ulParam1);
    return 0;
}

APIRET CreateLog(HLOG hLog, ActLogState &s, const char *pszItemId, const unsigned char *pRecords, ULONG cbRecords)
{
    SIMSESSION *h = s.hSession;
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    if (const APIRET rc = PlaceNewLog(hLog, s, pszItemId, sms); rc != 0)
        return rc;
    TrimBlanks(sms.szCollectionName);
    TrimBlanks(sms.szStoreSite);
    // No trial part is stored and deleted first: deleting an item's last part
    // removes the item, and an item in a work flow may have no other part. A
    // placement the object server refuses fails the create below instead.
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", pszItemId);
    RCSTRUCT rc{};
    obj.ulPart = kNewPart;
    if (ZarUdiCreateObject(h, &obj, kContentClass, &sms, kPriority, FM_CREATE_OPEN, kCreateVersion, kSeqFirst,
                           UTIL_ACTLOG_AFFILIATION, nullptr, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiCreateObject", rc.ulRC);
    UtilWfFree(h, rc.ulParam1);
    auto *pAcc = reinterpret_cast<OBJACC *>(rc.ulParam2);
    APIRET result = 0;
    if (ZarUdiWriteObject(h, pAcc, pRecords, cbRecords, nullptr, &rc) != 0)
        result = Fail(hLog, __LINE__, "ZarUdiWriteObject", rc.ulRC);
    return CloseObject(hLog, h, pAcc, result);
}

// ---- one item --------------------------------------------------------------------

APIRET UtilStoreActLog(ActLogState &s, const char *pszItemId, const unsigned char *pRecords, USHORT usCount, HLOG hLog)
{
    SIMSESSION *h = s.hSession;
    const ULONG cbRecords = static_cast<ULONG>(usCount) * UTIL_ACTREC_SIZE;
    RCSTRUCT rc{};
    if (ZarUdiGetItemAffiliatedTOC(h, const_cast<char *>(pszItemId), UTIL_ACTLOG_AFFILIATION, nullptr, &rc) != 0)
        return Fail(hLog, __LINE__, "ZarUdiGetItemAffiliatedTOC", rc.ulRC);
    if (rc.usParam == 1 && rc.ulParam2 > 0) {
        if (!rc.ulParam1)
            return Fail(hLog, __LINE__, "ZarUdiGetItemAffiliatedTOC", UTIL_PRB_MISSING);
        OBJ obj = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1)->Obj;
        UtilWfFree(h, rc.ulParam1);
        return AddToExistingLog(hLog, h, obj, pRecords, cbRecords);
    }
    UtilWfFree(h, rc.ulParam1);
    return CreateLog(hLog, s, pszItemId, pRecords, cbRecords);
}

// The item's events into its activity log: *pfStored when it received records.
APIRET MoveEvents(HLOG hLog, PLIBSESSION pSession, ActLogState &s, const char *pszItemId, bool *pfStored)
{
    *pfStored = false;
    if (const uint16_t rc =
            LibQueryEventInfo(pSession, kAllEventCodes, pszItemId, nullptr, nullptr, kAllRows, kBinaryForm);
        rc != 0)
        return Fail(hLog, __LINE__, "LibQueryEventInfo", rc);
    UtilQueryReply events;
    APIRET result = UtilCompleteQuery(hLog, kSource, pSession, events);
    unsigned char *pRecords = nullptr;
    USHORT usCount = events.usRows;
    if (result == 0 && usCount > 0)
        result = UtilMakeActLog(events.pRows, events.cbRow, &usCount, &pRecords, hLog);
    if (result == 0 && usCount > 0) {
        ++s.ulStored;
        result = UtilStoreActLog(s, pszItemId, pRecords, usCount, hLog);
        *pfStored = result == 0;
    }
    std::free(pRecords);
    const APIRET rcFree = UtilFreeQuery(hLog, kSource, pSession, events);
    return result != 0 ? result : rcFree;
}

APIRET UtilCompletedWIPStatus(PLIBSESSION pSession, USHORT usOld, const char *pszItemId, HLOG hLog)
{
    LibItemInfoRecord info{};
    info.fWipStatus = 1;
    info.usWipStatus = UtilActLogNewWipStatus(usOld);
    if (const uint16_t rc = LibSetItemAttributes(pSession, pszItemId, &info); rc != 0)
        return Fail(hLog, __LINE__, "LibSetItemAttributes", rc);
    DOCSSRESPONSEINFO resp{};
    void *pReply = nullptr;
    if (const APIRET rc = UtilSubmitOrder(pSession, UTIL_ORDER_TIMEOUT, &resp, &pReply, UTIL_WF_YES, hLog); rc != 0) {
        UtilReportCall(hLog, kSource, __LINE__, "UtilSubmitOrder", rc);
        return rc;
    }
    return 0;
}

// One item of a batch: 0, or the failing call's code (each failure reported).
APIRET TransformItem(HLOG hLog, PLIBSESSION pSession, ActLogState &s, const char *pszItemId, USHORT usWip,
                     bool *pfStored)
{
    SIMSESSION *h = s.hSession;
    RCSTRUCT rc{};
    (void)Qx3CheckOutItem(h, const_cast<char *>(pszItemId), nullptr, &rc);
    if (rc.ulRC != 0) {
        if (rc.ulRC == FM_RC_OBJ_CHECKED_OUT)
            UtilWfFree(h, rc.ulParam1);
        return Fail(hLog, __LINE__, "Qx3CheckOutItem", rc.ulRC);
    }
    if (const APIRET r = MoveEvents(hLog, pSession, s, pszItemId, pfStored); r != 0)
        return r;
    if (const uint16_t r = LibDiscardEvents(pSession, 0, 0, pszItemId, nullptr, nullptr); r != 0)
        return Fail(hLog, __LINE__, "LibDiscardEvents", r);
    DOCSSRESPONSEINFO resp{};
    void *pReply = nullptr;
    if (const APIRET r = UtilSubmitOrder(pSession, UTIL_ORDER_TIMEOUT, &resp, &pReply, UTIL_WF_YES, hLog); r != 0)
        return Fail(hLog, __LINE__, "UtilSubmitOrder", r);
    if (const APIRET r = UtilCompletedWIPStatus(pSession, usWip, pszItemId, hLog); r != 0)
        return Fail(hLog, __LINE__, "UtilCompletedWIPStatus", r);
    rc = RCSTRUCT{};
    (void)Qx3CheckInItem(h, const_cast<char *>(pszItemId), nullptr, &rc);
    if (rc.ulRC == FM_RC_OBJ_CHECKED_OUT) {
        UtilWfFree(h, rc.ulParam1);
        return Fail(hLog, __LINE__, "Qx3CheckInItem", rc.ulRC);
    }
    return 0;
}

void ItemFailed(HLOG hLog, PLIBSESSION pSession, ActLogState &s, const UTILEXECUTION *pExec, const char *pszItemId,
                APIRET code)
{
    ++s.ulFailed;
    if (code == 0)
        return;
    (void)UtilRecordUsage(hLog, pSession, pExec->request.szServer, UTIL_WF_YES, UTIL_WF_NO, UTIL_KIND_CODE_ACTLOG,
                          UTIL_PRB_ACTLOG_ITEM, UTIL_USAGE_TEXT, pszItemId, UTIL_USAGE_ULONG,
                          static_cast<uint32_t>(code), UTIL_USAGE_END);
    (void)UtlPrbMsg(UTIL_PRB_ACTLOG_ITEM, PRB_SEV_ERROR, nullptr, kSource, __LINE__, code, nullptr, pszItemId);
}

// ---- the run --------------------------------------------------------------------------

APIRET UtilCleanupActivityLog(ActLogState *s, PLIBSESSION pSession, const char *pszServer, HLOG hLog)
{
    const ULONG ulDone = s->ulFailed + s->ulWithLog + s->ulWithoutEvents;
    if (s->ulTotal < ulDone)
        s->ulTotal = ulDone;
    for (UtilQueryReply *q : {&s->placement, &s->objServers, &s->collections})
        (void)UtilFreeQuery(hLog, kSource, pSession, *q);
    APIRET rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_NO, UTIL_WF_NO, UTIL_KIND_CODE_ACTLOG,
                                UTIL_USAGE_ACTLOG_STORED, UTIL_USAGE_ULONG, s->ulStored, UTIL_USAGE_ULONG, s->ulTotal,
                                UTIL_USAGE_END);
    rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_NO, UTIL_WF_NO, UTIL_KIND_CODE_ACTLOG,
                         UTIL_USAGE_ACTLOG_WITH_LOG, UTIL_USAGE_ULONG, s->ulWithLog, UTIL_USAGE_END);
    rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_NO, UTIL_WF_NO, UTIL_KIND_CODE_ACTLOG,
                         UTIL_USAGE_ACTLOG_NO_EVENTS, UTIL_USAGE_ULONG, s->ulWithoutEvents, UTIL_USAGE_END);
    rc = UtilRecordUsage(hLog, pSession, pszServer, UTIL_WF_YES, UTIL_WF_NO, UTIL_KIND_CODE_ACTLOG,
                         UTIL_USAGE_ACTLOG_FAILED, UTIL_USAGE_ULONG, s->ulFailed, UTIL_USAGE_END);
    if (s->hSession)
        rc = UtilWfLogoff(hLog, kSource, s->hSession);
    delete s;
    return rc;
}

// Queues a dynamic query of text rows and completes it.
APIRET RunQuery(HLOG hLog, PLIBSESSION pSession, const std::string &sql, uint32_t ulRows, UtilQueryReply &q)
{
    if (const uint16_t rc = LibDynQuery(pSession, ulRows, sql.c_str(), kTextForm); rc != 0)
        return Fail(hLog, __LINE__, "LibDynQuery", rc);
    return UtilCompleteQuery(hLog, kSource, pSession, q);
}

APIRET StartRun(HLOG hLog, PLIBSESSION pSession, ActLogState &s, const UTILEXECUTION *pExec)
{
    std::snprintf(s.szLastItemId, sizeof s.szLastItemId, "%s", UTIL_WF_FIRST_ITEMID);
    if (const APIRET rc = UtilWfLogon(hLog, kSource, pExec, &s.hSession); rc != 0)
        return rc;
    if (const uint16_t r = LibDynQuery(pSession, kAllRows, UtilActLogCountSql().c_str(), kTextForm); r != 0)
        return Fail(hLog, __LINE__, "LibDynQuery", r);
    long lTotal = 0;
    APIRET rc = UtilCompleteNumber(hLog, kSource, pSession, &lTotal);
    s.ulTotal = lTotal > 0 ? static_cast<ULONG>(lTotal) : 0;
    if (rc != 0)
        return rc;
    if ((rc = RunQuery(hLog, pSession, UtilActLogPlacementSql(), kAllRows, s.placement)) != 0)
        return rc;
    if (const uint16_t r = LibQueryObjectServers(pSession, nullptr, kAllRows, kTextForm); r != 0)
        return Fail(hLog, __LINE__, "LibQueryObjectServers", r);
    if ((rc = UtilCompleteQuery(hLog, kSource, pSession, s.objServers)) != 0)
        return rc;
    if (const uint16_t r = LibQuerySMSCollections(pSession, nullptr, nullptr, kAllRows, kTextForm); r != 0)
        return Fail(hLog, __LINE__, "LibQuerySMSCollections", r);
    return UtilCompleteQuery(hLog, kSource, pSession, s.collections);
}

// One batch: 0 and *pfMore when a full batch leaves items for the next step.
APIRET RunBatch(HLOG hLog, PLIBSESSION pSession, ActLogState &s, const UTILEXECUTION *pExec, bool *pfMore)
{
    *pfMore = false;
    std::string sql;
    if (!UtilActLogBatchSql(s.szLastItemId, sql))
        return Fail(hLog, __LINE__, "LibDynQuery", UTIL_RC_BAD_ROW);
    UtilQueryReply batch;
    if (const APIRET rc = RunQuery(hLog, pSession, sql, UTIL_WF_BATCH, batch); rc != 0) {
        (void)UtilFreeQuery(hLog, kSource, pSession, batch);
        return rc;
    }
    bool fNext = false;
    for (USHORT r = 0; r < batch.usRows; ++r) {
        char szItem[UTIL_WF_ITEMID_CHARS + 1] = {};
        long lWip = 0;
        const bool fRow = UtilColumnText(batch, r, 0, szItem, sizeof szItem) && UtilColumnNumber(batch, r, 1, &lWip) &&
                          UtilIsItemIdForm(szItem, std::strlen(szItem));
        if (!fRow) {
            // Not an item id the library makes: nothing is done with it, and
            // it never goes into a statement.
            ItemFailed(hLog, pSession, s, pExec, szItem, Fail(hLog, __LINE__, "LibGetQueryReplyInfo", UTIL_RC_BAD_ROW));
            continue;
        }
        bool fStored = false;
        if (const APIRET rc = TransformItem(hLog, pSession, s, szItem, static_cast<USHORT>(lWip), &fStored); rc != 0)
            ItemFailed(hLog, pSession, s, pExec, szItem, rc);
        else if (fStored)
            ++s.ulWithLog;
        else
            ++s.ulWithoutEvents;
        std::memcpy(s.szLastItemId, szItem, sizeof szItem);
        fNext = true;
    }
    *pfMore = batch.usRows >= UTIL_WF_BATCH && fNext;
    return UtilFreeQuery(hLog, kSource, pSession, batch);
}

constexpr UtilWfCourse<ActLogState> kCourse{kStepName, StartRun, RunBatch, UtilCleanupActivityLog};

} // namespace

USHORT UtilActLogNewWipStatus(USHORT usOld)
{
    return (usOld & kWipSuspendedBit) != 0 ? kWipDoneSuspended : kWipDone;
}

void UtilEncodeActLogRecord(const unsigned char *pRow, unsigned char *pRecord)
{
    std::memset(pRecord, 0, UTIL_ACTREC_SIZE);
    CopyText(pRecord, UTIL_ACTREC_SESSIONTS, pRow, UTIL_EVROW_SESSIONTS, UTIL_EV_STAMP_CHARS);
    std::memcpy(pRecord + UTIL_ACTREC_EVENTCODE, pRow + UTIL_EVROW_EVENTCODE, sizeof(int16_t));
    CopyText(pRecord, UTIL_ACTREC_CREATED, pRow, UTIL_EVROW_CREATED, UTIL_EV_STAMP_CHARS);
    std::memcpy(pRecord + UTIL_ACTREC_USERID, pRow + UTIL_EVROW_USERID, sizeof(int32_t));
    CopyText(pRecord, UTIL_ACTREC_ITEMID, pRow, UTIL_EVROW_ITEMID, UTIL_WF_ITEMID_CHARS);
    CopyText(pRecord, UTIL_ACTREC_REPTYPE, pRow, UTIL_EVROW_REPTYPE, UTIL_EV_REPTYPE_CHARS);
    std::memcpy(pRecord + UTIL_ACTREC_PARTNUM, pRow + UTIL_EVROW_PARTNUM, sizeof(int32_t));
    std::memcpy(pRecord + UTIL_ACTREC_VERSIONNUM, pRow + UTIL_EVROW_VERSIONNUM, sizeof(int16_t));
    std::memcpy(pRecord + UTIL_ACTREC_UNITOFMEASR, pRow + UTIL_EVROW_UNITOFMEASR, sizeof(int16_t));
    std::memcpy(pRecord + UTIL_ACTREC_MEASURE, pRow + UTIL_EVROW_MEASURE, sizeof(int32_t));
    std::memcpy(pRecord + UTIL_ACTREC_LOCATION, pRow + UTIL_EVROW_LOCATION, UTIL_EV_LOCATION_BYTES);
    std::memcpy(pRecord + UTIL_ACTREC_EVENTDATA, pRow + UTIL_EVROW_EVENTDATA, UTIL_EV_EVENTDATA_BYTES);
}

APIRET UtilMakeActLog(const void *pRows, USHORT cbRow, USHORT *pusCount, unsigned char **ppRecords, HLOG hLog)
{
    *ppRecords = nullptr;
    const USHORT usRows = *pusCount;
    *pusCount = 0;
    if (usRows == 0)
        return 0;
    if (!pRows || cbRow < UTIL_EVROW_SIZE)
        return UTIL_RC_BAD_ROW;
    const auto *rows = static_cast<const unsigned char *>(pRows);
    auto *area = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(usRows) * UTIL_ACTREC_SIZE));
    if (!area) {
        UtilReportNoMemory(hLog, kSource, __LINE__, "malloc activity log blob");
        return UTIL_RC_STEP_NO_MEMORY;
    }
    // Walking back from the newest event: an opening event of a flow and the
    // events before it go in, back to an event that closed an earlier
    // history; events newer than the newest opening event stay out.
    bool fCollecting = false, fClosed = false;
    size_t next = usRows;
    for (size_t i = usRows; i-- > 0;) {
        const unsigned char *row = rows + i * cbRow;
        const int16_t sCode = static_cast<int16_t>(GetLe16(row + UTIL_EVROW_EVENTCODE));
        if (sCode == UTIL_EVENT_OPEN1 || sCode == UTIL_EVENT_OPEN2) {
            fCollecting = true;
            fClosed = false;
        } else if (sCode == UTIL_EVENT_CLOSE1 || sCode == UTIL_EVENT_CLOSE2) {
            fCollecting = fClosed = true;
        }
        if (fCollecting && !fClosed)
            UtilEncodeActLogRecord(row, area + --next * UTIL_ACTREC_SIZE);
    }
    const size_t count = usRows - next;
    if (count == 0) {
        std::free(area);
        return 0;
    }
    std::memmove(area, area + next * UTIL_ACTREC_SIZE, count * UTIL_ACTREC_SIZE);
    *ppRecords = area;
    *pusCount = static_cast<USHORT>(count);
    return 0;
}

APIRET UtilActivityLogTransition(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop)
{
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilActivityLogTransition Entered");
    const APIRET rc = UtilWfStep(kCourse, kSource, hLog, pSession, ppState, pExec, fStop);
    (void)LogMessage(hLog, LOG_CLASS_TRACE, UTIL_LOG_TRACE, kSource, __LINE__, "UtilActivityLogTransition Exited");
    return rc;
}
