// The work-in-process steps of the folder calls (see fipwip.h).
#include "fipwip.h"

#include "fipint.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmwf.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kqz::fip::toc {

namespace {

constexpr const char *kSourceWipUpdate = "FI\\FIPWIPU";
constexpr ULONG kLineWipUpdate = 576;
constexpr USHORT kRcWorkBasketNotCached = FM_RC_WB_NOT_CACHED;
constexpr uint16_t kCheckInListed = 2;
constexpr size_t kHolderChars = FM_ITEM_USER_SIZE - 1;
constexpr uint16_t kQueryWBItemCount = 49;

void Stamp(char (&ts)[FM_TS_SIZE])
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d.%02d.%02d.000000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(ts, buf, FM_TS_SIZE - 1);
    ts[FM_TS_SIZE - 1] = '\0';
}

// The holder of an item that another user holds, from the check-out reply
// (order 1): the item id, then the user's 26 characters. The code stays, or
// becomes 6288 or 5001 when the record cannot be made.
USHORT HandHolder(Request &req, RCSTRUCT *pRC, USHORT rc)
{
    uint16_t usCode = 0;
    int32_t lLib = 0, lSql = 0, lObj = 0, lCache = 0, lIso = 0;
    LIBREPLYDATA data{};
    if (const uint16_t rcLib =
            LibGetReplyInfo(req.reply(), kReply1, &usCode, &lLib, &lSql, &lObj, &lCache, &lIso, &data, nullptr);
        rcLib != 0)
        return req.Refused("LibGetReplyInfo", rcLib);
    if (!data.pItems || data.usValue == 0)
        return rc;
    auto *holder = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(USERACCESSSTRUCT_SIZE));
    if (!holder)
        return FM_RC_NO_MEMORY;
    const auto *p = static_cast<const char *>(data.pItems);
    holder->ulStruct = USERACCESSSTRUCT_STRUCT;
    CopyId(holder->szItemID, p);
    CopyCut(holder->useridCheckout, sizeof holder->useridCheckout,
            std::string_view(p + kIdChars, strnlen(p + kIdChars, kHolderChars)));
    TrimTrailingBlanks(holder->useridCheckout);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(holder);
    return rc;
}

// The first entry of a cache whose id (the member id) is pszID cut to an
// item id, or null.
template <typename Entry>
const Entry *FindIdInCache(const Entry *pEntries, USHORT usCount, const char (Entry::*id)[FM_ITEMID_SIZE],
                           const char *pszID)
{
    char szID[FM_ITEMID_SIZE];
    CopyId(szID, pszID);
    for (USHORT i = 0; pEntries && i < usCount; ++i)
        if (std::strncmp(pEntries[i].*id, szID, FM_ITEMID_SIZE) == 0)
            return &pEntries[i];
    return nullptr;
}

} // namespace

void EndOwnResultsCall(RCSTRUCT &rc, RCSTRUCT *pRC)
{
    if (void *block = reinterpret_cast<void *>(rc.ulParam1); block && FmTakeResultBlock(block))
        std::free(block);
    if (rc.ulExtReason != 0 && pRC->ulExtReason == 0)
        pRC->ulExtReason = rc.ulExtReason;
    else if (rc.ulExtReason != 0)
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
}

USHORT WorkBasketNameOf(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB, std::string *pName)
{
    // A record of its own keeps the caller's results as they are.
    RCSTRUCT rc = *pRC;
    rc.ulExtReason = 0;
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszWB);
    GETWORKBASKETINFODATA b{};
    b.cbStruct = GETWORKBASKETINFODATA_SIZE;
    b.pSession = s;
    b.pitemidWB = id;
    b.pRC = &rc;
    const USHORT code = GetWorkBasketInfo(&b);
    if (const auto *info = reinterpret_cast<const WORKBASKETINFOSTRUCT *>(rc.ulParam1); code == 0 && info && pName)
        pName->assign(info->szWorkBasketName, strnlen(info->szWorkBasketName, sizeof info->szWorkBasketName));
    EndOwnResultsCall(rc, pRC);
    return code;
}

USHORT CheckWorkBasketKnown(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB)
{
    if (IsWBCacheValid(s))
        return FindWBIDInCache(s, pszWB) ? 0 : kRcWorkBasketNotCached;
    // Without caches the library server has the definition: its code is the
    // check's.
    return WorkBasketNameOf(s, pRC, pszWB, nullptr);
}

const WORKBASKETCACHEINFO *FindWBIDInCache(const QX3SESSION *s, const char *pszID)
{
    return FindIdInCache(s->pWBCacheInfo, s->usNumWorkBaskets, &WORKBASKETCACHEINFO::szWBItemID, pszID);
}

const WORKFLOWCACHEINFO *FindWFIDInCache(const QX3SESSION *s, const char *pszID)
{
    return FindIdInCache(s->pWFCacheInfo, s->usNumWorkFlows, &WORKFLOWCACHEINFO::szWFItemID, pszID);
}

USHORT QueryById(Request &req, uint16_t usQuery, ULONG ulMaxRows, const char *pszId)
{
    // Fixed characters of 16: a shorter id is padded as the column holds it.
    char id[FM_ITEMID_SIZE];
    std::memset(id, ' ', kIdChars);
    std::memcpy(id, pszId, strnlen(pszId, kIdChars));
    id[kIdChars] = '\0';
    const ATTRVALUELIST crit = CharCriterion(id);
    if (const uint16_t rcLib = LibStatQuery(req.lib(), usQuery, ulMaxRows, kTextRows, 0, 1, &crit); rcLib != 0)
        return req.Refused("LibStatQuery", rcLib);
    req.Added();
    return 0;
}

USHORT QueryWBItemCount(Request &req, const char *pszWB)
{
    return QueryById(req, kQueryWBItemCount, kOneRow, pszWB);
}

USHORT ProcessWFCount(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *pusCount = static_cast<USHORT *>(pUserData);
    if (!pRow || !pusCount)
        return 0;
    const Row r(pRow, usColumns, pColumns);
    for (size_t i = 0; i < r.size(); ++i)
        if (const Column *c = r.At(i); !c->name.empty() && c->name[0] == 'N')
            *pusCount = static_cast<USHORT>(Row::Number(c));
    return 0;
}

USHORT ClassNameOf(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, char *pszName)
{
    // A record of its own, so that the caller's results stay as they are;
    // the running call's session data goes with it.
    RCSTRUCT rc = *pRC;
    rc.ulExtReason = 0;
    GETCLASSINFODATA b{};
    b.cbStruct = GETCLASSINFODATA_SIZE;
    b.pSession = s;
    b.usClassType = FM_CLASSTYPE_CLASS;
    b.usID = usClass;
    b.pRC = &rc;
    const USHORT code = GetClassInfo(&b);
    auto *info = reinterpret_cast<CLASSINFOSTRUCT *>(rc.ulParam1);
    if (code == 0 && info)
        CopyCut(pszName, FM_LK_NAME_SIZE,
                std::string_view(info->szClassName, strnlen(info->szClassName, FM_LK_NAME_SIZE)));
    EndOwnResultsCall(rc, pRC);
    return code;
}

USHORT SetItemWipStatus(Request &req, const char *pszItemID, USHORT usStatus)
{
    // The item row's status, not only the workslip's: the library server
    // hands out a work basket's next item by the row's suspended bit.
    LibItemInfoRecord r{};
    r.fWipStatus = 1;
    r.usWipStatus = usStatus;
    if (const uint16_t rcLib = LibSetItemAttributes(req.lib(), pszItemID, &r); rcLib != 0)
        return req.Refused("LibSetItemAttributes", rcLib);
    req.Added();
    return 0;
}

USHORT DefineItemWorkslip(Request &req, uint16_t usAction, const char *pszWF, const char *pszWB, const char *pszItemID,
                          USHORT usOrder, USHORT usClass, USHORT usPriority, USHORT usStatus, bool fStampWB,
                          bool fStampWF)
{
    LibWorkslipRecord w{};
    const bool fInsert = usAction == kWorkslipInsert;
    if (pszWF) {
        w.fWorkflowId = 1;
        CopyId(w.achWorkflowId, pszWF);
    }
    if (pszWB || fInsert) {
        w.fWorkbasketId = 1;
        CopyId(w.achWorkbasketId, pszWB);
    }
    if (usOrder != kLeaveOut) {
        w.fValue1 = 1;
        w.usValue1 = usOrder;
    }
    if (usStatus != kLeaveOut || fInsert) {
        w.fValue2 = 1;
        w.usValue2 = usStatus;
    }
    if (fInsert) {
        w.fValue3 = 1;
        w.usValue4 = usClass;
    }
    if (usPriority != kLeaveOut) {
        w.fValue5 = w.fValue6 = 1;
        w.usValue5 = w.usValue6 = usPriority;
    }
    if (fStampWB) {
        w.fTimestamp1 = 1;
        Stamp(w.achTimestamp1);
    }
    if (fStampWF) {
        w.fTimestamp2 = 1;
        Stamp(w.achTimestamp2);
    }
    if (const uint16_t rcLib = LibDefineWorkslip(req.lib(), fInsert ? 1 : 2, pszItemID, &w); rcLib != 0)
        return req.Refused("LibDefineWorkslip", rcLib);
    return 0;
}

USHORT SubmitWipUpdate(Request &req, QX3SESSION *s, ULONG ulFunction, const char *pszItemID, USHORT usKind,
                       BOOL32 fCheckInFirst, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC, const WipReplyReader &read)
{
    USHORT rc = 0;
    if (fCheckInFirst)
        if (const uint16_t rcLib = LibCheckIn(req.lib(), kCheckInListed, pszItemID, 0); rcLib != 0)
            rc = req.Refused("LibCheckIn", rcLib);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    if (rc == FM_RC_CHECKED_OUT_ELSEWHERE)
        rc = FM_RC_CHECKED_OUT_BY_OTHER;
    if (rc == FM_RC_CHECKED_OUT_BY_OTHER && req.reply())
        rc = HandHolder(req, pRC, rc);
    // The update is made once it was submitted: a reply that cannot be read
    // fails the call, but the check-out list follows what the library did.
    const USHORT rcRead = rc == 0 && read ? read(req) : 0;
    rc = req.Release(rc);
    if (pEntry) {
        const USHORT rcFix = FmCheckOutFixUp(s, rc == 0, fCheckInFirst, pszItemID, usKind, 0, pEntry, pRC);
        if (rcFix != 0) {
            (void)Report(rcFix, kLineWipUpdate, rcFix, kSourceWipUpdate);
            if (rc == 0)
                rc = rcFix;
        }
    }
    return rc != 0 ? rc : rcRead;
}

} // namespace kqz::fip::toc
