// Suspension of items in work flows: SuspendItem, GetSuspendCriteria,
// ActivateItem.
//
// A suspension is the item's suspension rows at the library and the
// suspended bit of its work state. SuspendItem checks the criteria and the
// item, and looks up every name its history event shows, before it checks
// the item out; from there on its rows, its state and its event go in one
// request, so either all are kept or the check-out is taken back and
// nothing is sent.
#include "fipevent.h"
#include "fipint.h"
#include "fipsusp.h"
#include "fiptocint.h"
#include "fipwip.h"

#include "kqzcmn.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmhist.h"
#include "kqzfmwf.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kqz::fip::susp {

namespace {

using toc::Done;
using toc::kIdChars;
using toc::kOneRow;
using toc::kReply1;
using toc::kReply2;
using toc::kReply3;
using toc::kRowsAsked;
using toc::Request;
using toc::Row;

constexpr uint16_t kItemInfoRow = 0;
constexpr uint32_t kTextRows = 1;
constexpr toc::FixUpSite kSiteSuspend{"FI\\FIPSUIT2", 1}, kSiteActivate{"FI\\FIPACTI2", 1};

// The suspension order's actions and values.
constexpr uint16_t kSuspendAdd = 1, kSuspendDelete = 3;
constexpr uint16_t kDeleteAllRows = 2;
constexpr uint16_t kRowAwaitedClass = 0, kRowDate = 1, kRowNoCriteria = 2;
constexpr uint16_t kReleaseAnyClass = 0, kReleaseAllClasses = 1;
// The awaited class of the row of a suspension without criteria.
constexpr int16_t kNoCriteriaClass = 6;
constexpr USHORT kNoCriteriaRelease = 1;

constexpr USHORT kWipSuspendedBit = 0x20, kWipActiveBit = 0x40;

// What an event shows of a work-basket name.
constexpr size_t kEventNameChars = 40;

bool Empty(const char *psz)
{
    return !psz || psz[0] == '\0';
}
bool AwaitsClasses(USHORT usType)
{
    return usType == FM_RELTYPE_ANY || usType == FM_RELTYPE_ALL;
}

USHORT CheckCriteria(const char *pszItem, const RELCRITERIASTRUCT *c, const USHORT *pusClasses)
{
    if (Empty(pszItem))
        return FM_RC_NO_ITEM_ID;
    if (!c)
        return pusClasses ? FM_RC_SUSP_BAD_CLASSES : 0;
    const USHORT t = c->usReleaseType;
    if (t > FM_RELTYPE_TYPE_MAX)
        return FM_RC_SUSP_BAD_TYPE;
    const bool fDate = c->tsExpDateTime[0] != '\0';
    if (t == FM_RELTYPE_DATE && !fDate)
        return FM_RC_SUSP_BAD_DATE;
    if ((t == FM_RELTYPE_DATE || (AwaitsClasses(t) && fDate)) && c->itemidDeadlineWB[0] == '\0')
        return FM_RC_SUSP_NO_DEADLINE_WB;
    if (fDate && CmnValidateTimeStamp(c->tsExpDateTime) == 0)
        return FM_RC_SUSP_BAD_DATE;
    const USHORT n = c->usNumAwaitedClasses;
    if (AwaitsClasses(t) ? n == 0 : n != 0)
        return FM_RC_SUSP_BAD_COUNT;
    if (AwaitsClasses(t) ? !pusClasses : pusClasses != nullptr)
        return FM_RC_SUSP_BAD_CLASSES;
    if (AwaitsClasses(t) && c->itemidReadyWB[0] == '\0')
        return FM_RC_SUSP_NO_READY_WB;
    if (pusClasses)
        for (USHORT i = 0; i < n; ++i)
            if (pusClasses[i] == 0)
                return FM_RC_SUSP_CLASS_ZERO;
    return 0;
}

// The work basket's name, at most the event's 40 characters of it. The
// caller's results stay as they are.
USHORT WorkBasketNameOf(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB, std::string &name)
{
    const USHORT code = toc::WorkBasketNameOf(s, pRC, pszWB, &name);
    name.resize(std::min(name.size(), kEventNameChars));
    return code;
}

// The event's list of awaited class names (see fipsusp.h).
USHORT AwaitedClassList(QX3SESSION *s, RCSTRUCT *pRC, const USHORT *pusClasses, USHORT n, size_t budget,
                        std::string &list)
{
    for (USHORT i = 0; i < n; ++i) {
        char szName[FM_LK_NAME_SIZE] = {};
        if (const USHORT rc = toc::ClassNameOf(s, pRC, pusClasses[i], szName); rc != 0)
            return rc;
        (void)AppendAwaitedClassName(list, budget, std::string_view(szName, strnlen(szName, sizeof szName)));
    }
    return 0;
}

// One suspension row of the item (user data: the item id and the count).
struct RowsOf {
    const char *pszItem;
    USHORT usRows = 0;
};
USHORT CountSuspensionRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *rows = static_cast<RowsOf *>(pUserData);
    if (Row(pRow, usColumns, pColumns).Same("ITEMID", rows->pszItem, kIdChars))
        ++rows->usRows;
    return 0;
}

// The item's information query and its suspension rows, and with fSlip its
// workslip (reply 3), handed over: 0 when the item has its row, 6238 when it
// has none.
USHORT QueryItemAndSuspension(Request &req, const char *pszItem, ULONG ulFunction, bool fSlip = false)
{
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszItem, kItemInfoRow, kRowsAsked, kTextRows); rcLib != 0)
        return req.Refused("LibQueryItemInfo", rcLib);
    if (const USHORT rc = toc::QuerySuspension(req, pszItem, toc::kQuerySuspension); rc != 0)
        return rc;
    if (fSlip)
        if (const USHORT rc = QueryWipItem(req.lib(), pszItem, req.pRC()); rc != 0)
            return rc;
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    USHORT usRows = 0, usColumns = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kOneRow, &usRows, &usColumns);
    if (rc == 0 && (usRows == 0 || usColumns == 0))
        rc = FM_RC_ITEMINFO_NO_ITEM;
    return rc;
}

// The item's information row and whether it is suspended: its row's
// suspended bit, or suspension rows of its own (an item suspended before its
// row carried the bit has only those); and whether it has a workslip.
USHORT ReadItemInfo(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, ULONG ulFunction, ITEMINFOSTRUCT &info,
                    bool &fSlip)
{
    Request req(s, pRC);
    USHORT rc = QueryItemAndSuspension(req, pszItem, ulFunction, true);
    USHORT usSlips = 0;
    if (rc == 0)
        rc = req.Count(kReply3, kOneRow, &usSlips);
    fSlip = usSlips != 0;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemInfoRow, &info);
    RowsOf rows{pszItem};
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply2, kRowsAsked, &usRows);
    if (rc == 0 && usRows != 0)
        rc = req.Walk(kReply2, kRowsAsked, CountSuspensionRow, &rows);
    if (rc == 0 && rows.usRows != 0)
        info.fSuspended = 1;
    return req.Release(rc);
}

// The item's new work state on its row and, when it has one, on its
// workslip, so that both hold the same suspension marks.
USHORT SetWorkState(Request &req, const char *pszItem, bool fSlip, USHORT usStatus)
{
    USHORT rc = toc::SetItemWipStatus(req, pszItem, usStatus);
    if (rc == 0 && fSlip)
        rc = toc::DefineItemWorkslip(req, toc::kWorkslipUpdate, nullptr, nullptr, pszItem, toc::kLeaveOut,
                                     toc::kLeaveOut, toc::kLeaveOut, usStatus, false, false);
    return rc;
}

USHORT DeleteSuspension(Request &req, const char *pszItem)
{
    LibSuspendItemRecord r{};
    r.usReleaseKind = kDeleteAllRows;
    if (const uint16_t rcLib = LibDefineSuspendedItem(req.lib(), kSuspendDelete, pszItem, 0, &r); rcLib != 0)
        return req.Refused("LibDefineSuspendedItem", rcLib);
    return 0;
}

// One suspension row. pszExpires null: the row has no expiry.
USHORT AddSuspensionRow(Request &req, const char *pszItem, USHORT usClass, uint16_t usType, uint16_t usRelease,
                        const char *pszNextWB, const char *pszExpires, int16_t sAwaited)
{
    LibSuspendItemRecord r{};
    r.usCount = usClass;
    r.fValue1 = 1;
    r.usValue1 = usType;
    r.fValue2 = 1;
    r.usValue2 = usRelease;
    r.fWorkbasketId = 1;
    toc::CopyId(r.achWorkbasketId, pszNextWB);
    if (pszExpires) {
        // A dated row awaits no class: the library tells it by its
        // entered stamp, which is now.
        r.fText1 = 1;
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        (void)localtime_r(&now, &tm);
        (void)CmnAnyTMTimeToTimeStamp(&tm, r.achText1);
        r.fText2 = 1;
        std::snprintf(r.achText2, sizeof r.achText2, "%.26s", pszExpires);
    }
    if (const uint16_t rcLib = LibDefineSuspendedItem(req.lib(), kSuspendAdd, pszItem, sAwaited, &r); rcLib != 0)
        return req.Refused("LibDefineSuspendedItem", rcLib);
    return 0;
}

// The suspension events with their fields.
USHORT RecordSuspendEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID, const char *pszStamp,
                          const std::string &deadlineWB)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\",\"%.40s\"", s->pszUserIDSession, pszStamp, deadlineWB.c_str());
    return AddHistoryEvent(s, FM_EVENT_SUSPENDED_DATE, szText, nullptr, pszItemID, pRC);
}
USHORT RecordSuspendCriteriaEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID, SHORT sEventCode,
                                  const char *pszStamp, const std::string &deadlineWB, const std::string &readyWB,
                                  const std::string &classList)
{
    char szText[kEventTextSize];
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\",\"%.40s\",\"%.40s\"%s", s->pszUserIDSession, pszStamp,
                  deadlineWB.c_str(), readyWB.c_str(), classList.c_str());
    return AddHistoryEvent(s, sEventCode, szText, nullptr, pszItemID, pRC);
}

// What a suspension or activation asks of the item: a document or a folder
// (a folder when it is to await classes) of an index class.
USHORT CheckItemKind(const ITEMINFOSTRUCT &info, bool fAwaitsClasses)
{
    if (info.usItemType != FM_ITEMTYPE_DOCUMENT && info.usItemType != FM_ITEMTYPE_FOLDER)
        return FM_RC_NOT_DOC_OR_FOLDER;
    if (fAwaitsClasses && info.usItemType != FM_ITEMTYPE_FOLDER)
        return FM_RC_SUSP_NOT_FOLDER;
    if (info.usIndexClass == 0)
        return FM_RC_SUSP_NO_INDEX_CLASS;
    return 0;
}

USHORT Suspend(SUSPENDITEMDATA *d)
{
    QX3SESSION *s = d->pSession;
    RCSTRUCT *pRC = d->pRC;
    const RELCRITERIASTRUCT *c = d->pReleaseCriteria;
    const USHORT *pusClasses = d->pusAwaitedClasses;
    if (const USHORT rc = CheckCriteria(d->pitemidItem, c, pusClasses); rc != 0)
        return rc;
    char szItem[FM_ITEM_ID_SIZE];
    toc::CopyId(szItem, d->pitemidItem);

    ITEMINFOSTRUCT info{};
    bool fSlip = false;
    if (const USHORT rc = ReadItemInfo(s, pRC, szItem, FM_FN_SUSPENDITEM, info, fSlip); rc != 0)
        return rc;

    const USHORT usType = c ? c->usReleaseType : FM_RELTYPE_NONE;
    std::string deadlineName, readyName, classList;
    // A class suspension without a date names no deadline basket.
    if (c && usType != FM_RELTYPE_NONE && c->itemidDeadlineWB[0] != '\0')
        if (const USHORT rc = WorkBasketNameOf(s, pRC, c->itemidDeadlineWB, deadlineName); rc != 0)
            return rc;
    if (c && AwaitsClasses(usType))
        if (const USHORT rc = WorkBasketNameOf(s, pRC, c->itemidReadyWB, readyName); rc != 0)
            return rc;
    if (pusClasses) {
        const size_t budget =
            std::strlen(s->pszUserIDSession) + kEventBudgetBase + deadlineName.size() + readyName.size();
        if (const USHORT rc = AwaitedClassList(s, pRC, pusClasses, c->usNumAwaitedClasses, budget, classList); rc != 0)
            return rc;
    }

    if (const USHORT rc = CheckItemKind(info, AwaitsClasses(usType)); rc != 0)
        return rc;

    return toc::Change(s, pRC, FM_FN_SUSPENDITEM, szItem, kSiteSuspend, [&](Request &req) {
        USHORT rc = 0;
        if (info.fSuspended)
            rc = DeleteSuspension(req, szItem);
        const char *pszStamp = c ? c->tsExpDateTime : "";
        if (rc == 0 && c && usType != FM_RELTYPE_NONE) {
            if (pszStamp[0] != '\0')
                rc = AddSuspensionRow(req, szItem, info.usIndexClass, kRowDate, kReleaseAnyClass, c->itemidDeadlineWB,
                                      pszStamp, 0);
            for (USHORT i = 0; rc == 0 && pusClasses && i < c->usNumAwaitedClasses; ++i)
                rc = AddSuspensionRow(req, szItem, info.usIndexClass, kRowAwaitedClass,
                                      usType == FM_RELTYPE_ALL ? kReleaseAllClasses : kReleaseAnyClass,
                                      c->itemidReadyWB, nullptr, static_cast<int16_t>(pusClasses[i]));
        } else if (rc == 0) {
            rc = AddSuspensionRow(req, szItem, info.usIndexClass, kRowNoCriteria, kNoCriteriaRelease, szItem, nullptr,
                                  kNoCriteriaClass);
        }
        if (rc == 0 && !info.fSuspended)
            rc = SetWorkState(req, szItem, fSlip, static_cast<USHORT>(info.usWipStatus | kWipSuspendedBit));
        if (rc == 0) {
            if (usType == FM_RELTYPE_DATE)
                rc = RecordSuspendEvent(s, pRC, szItem, pszStamp, deadlineName);
            else if (AwaitsClasses(usType))
                rc = RecordSuspendCriteriaEvent(
                    s, pRC, szItem, usType == FM_RELTYPE_ANY ? FM_EVENT_SUSPENDED_ANY : FM_EVENT_SUSPENDED_ALL,
                    pszStamp, deadlineName, readyName, classList);
            else
                rc = RecordItemEvent(s, pRC, szItem, FM_EVENT_SUSPENDED);
        }
        return rc;
    });
}

USHORT Activate(ACTIVATEITEMDATA *d)
{
    QX3SESSION *s = d->pSession;
    RCSTRUCT *pRC = d->pRC;
    char szItem[FM_ITEM_ID_SIZE];
    toc::CopyId(szItem, d->pitemidItem);
    ITEMINFOSTRUCT info{};
    bool fSlip = false;
    if (const USHORT rc = ReadItemInfo(s, pRC, szItem, FM_FN_ACTIVATEITEM, info, fSlip); rc != 0)
        return rc;
    if (const USHORT rc = CheckItemKind(info, false); rc != 0)
        return rc;

    return toc::Change(s, pRC, FM_FN_ACTIVATEITEM, szItem, kSiteActivate, [&](Request &req) {
        USHORT rc = info.fSuspended ? DeleteSuspension(req, szItem) : FM_RC_NOT_SUSPENDED;
        if (rc == 0)
            rc = SetWorkState(req, szItem, fSlip, static_cast<USHORT>(info.usWipStatus | kWipActiveBit));
        if (rc == 0)
            rc = RecordItemEvent(s, pRC, szItem, FM_EVENT_ACTIVATED);
        return rc;
    });
}

// The criteria that an item's suspension rows give (user data: the criteria
// being built and the item id).
struct CriteriaRead {
    RELCRITERIASTRUCT *c;
    const char *pszItem;
    USHORT usClassesRead = 0;
    bool fClasses = false; // the second walk: the awaited classes
};

USHORT ProcessSuspendRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *cr = static_cast<CriteriaRead *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    if (!r.Same("ITEMID", cr->pszItem, kIdChars))
        return 0;
    RELCRITERIASTRUCT *c = cr->c;
    const long type = r.Number("SUSPENSIONTYPE");
    if (cr->fClasses) {
        if (type == kRowAwaitedClass && cr->usClassesRead < c->usNumAwaitedClasses)
            c->pusAwaitedClasses[cr->usClassesRead++] = static_cast<USHORT>(r.Number("AWAITINGCLASSCODE"));
        return 0;
    }
    switch (type) {
    case kRowNoCriteria: c->usReleaseType = FM_RELTYPE_NONE; break;
    case kRowDate:
        if (c->usReleaseType == FM_RELTYPE_NONE)
            c->usReleaseType = FM_RELTYPE_DATE;
        r.Text("NEXTWBID", kIdChars, c->itemidDeadlineWB, sizeof c->itemidDeadlineWB);
        r.Text("EXPIRES", toc::kStampChars, c->tsExpDateTime, sizeof c->tsExpDateTime);
        break;
    case kRowAwaitedClass:
        c->usReleaseType = r.Number("RELEASETYPE") != 0 ? FM_RELTYPE_ALL : FM_RELTYPE_ANY;
        r.Text("NEXTWBID", kIdChars, c->itemidReadyWB, sizeof c->itemidReadyWB);
        ++c->usNumAwaitedClasses;
        break;
    default: break;
    }
    return 0;
}

void FreeCriteria(RELCRITERIASTRUCT *c)
{
    if (!c)
        return;
    if (c->pusAwaitedClasses && FmTakeResultBlock(c->pusAwaitedClasses))
        std::free(c->pusAwaitedClasses);
    if (FmTakeResultBlock(c))
        std::free(c);
}

USHORT ReadCriteria(GETSUSPENDCRITERIADATA *d, RELCRITERIASTRUCT **ppCriteria)
{
    QX3SESSION *s = d->pSession;
    RCSTRUCT *pRC = d->pRC;
    char szItem[FM_ITEM_ID_SIZE];
    toc::CopyId(szItem, d->pitemidItem);
    Request req(s, pRC);
    USHORT rc = QueryItemAndSuspension(req, szItem, FM_FN_GETSUSPENDCRITERIA);
    USHORT usRows = 0, usColumns = 0;
    USHORT usType = 0;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemTypeRow, &usType);
    if (rc == 0 && usType != FM_ITEMTYPE_DOCUMENT && usType != FM_ITEMTYPE_FOLDER)
        rc = FM_RC_NOT_DOC_OR_FOLDER;
    if (rc == 0)
        rc = req.Count(kReply2, kRowsAsked, &usRows, &usColumns);
    if (rc != 0 || usRows == 0 || usColumns == 0)
        return req.Release(rc);

    auto *c = static_cast<RELCRITERIASTRUCT *>(FmAllocResultBlock(RELCRITERIASTRUCT_SIZE));
    if (!c)
        return req.Release(FM_RC_NO_MEMORY);
    CriteriaRead cr{c, szItem};
    rc = req.Walk(kReply2, kRowsAsked, ProcessSuspendRow, &cr);
    if (rc == 0 && AwaitsClasses(c->usReleaseType) && c->usNumAwaitedClasses != 0) {
        c->pusAwaitedClasses =
            static_cast<USHORT *>(FmAllocResultBlock(size_t{c->usNumAwaitedClasses} * sizeof(USHORT)));
        if (!c->pusAwaitedClasses)
            rc = FM_RC_NO_MEMORY;
        cr.fClasses = true;
        if (rc == 0)
            rc = req.Walk(kReply2, kRowsAsked, ProcessSuspendRow, &cr);
    } else if (rc == 0) {
        // The class rows of an item that no longer awaits classes say nothing.
        c->usNumAwaitedClasses = 0;
    }
    if ((rc = req.Release(rc)) != 0) {
        FreeCriteria(c);
        return rc;
    }
    *ppCriteria = c;
    return 0;
}

template <typename Fn>
USHORT Guarded(Fn &&fn)
{
    try {
        return fn();
    } catch (...) {
        return FM_RC_NO_MEMORY;
    }
}

} // namespace

} // namespace kqz::fip::susp

using namespace kqz::fip::susp;

KQZ_BEGIN_C

KQZAPI USHORT SuspendItem(void *pArgBlock)
{
    auto *d = static_cast<SUSPENDITEMDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return kqz::fip::toc::Done(d->pRC, Guarded([&] { return Suspend(d); }));
}

KQZAPI USHORT ActivateItem(void *pArgBlock)
{
    auto *d = static_cast<ACTIVATEITEMDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return kqz::fip::toc::Done(d->pRC, Guarded([&] { return Activate(d); }));
}

KQZAPI USHORT GetSuspendCriteria(void *pArgBlock)
{
    auto *d = static_cast<GETSUSPENDCRITERIADATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    kqz::fip::toc::ClearResults(pRC);
    RELCRITERIASTRUCT *c = nullptr;
    const USHORT rc = Guarded([&] { return ReadCriteria(d, &c); });
    if (rc == 0) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(c);
    }
    return kqz::fip::toc::Done(pRC, rc);
}

KQZ_END_C
