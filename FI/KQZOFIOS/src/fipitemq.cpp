// The queries of one item that many calls add to their requests: its
// check-out record as of now, the folders that hold it, its work-in-process
// row and its suspension rows, with the readers of their rows; and the call
// that answers an item's type.
#include "fiptocint.h"

#include <cstdio>
#include <ctime>

namespace kqz::fip::toc {

namespace {

constexpr uint16_t kQueryFolders = 55;
constexpr uint16_t kQueryWipItem = 37;
constexpr int16_t kLinkKindFolder = 1;
constexpr size_t kUserChars = SIM_USERID_SIZE - 1;

// The workstation's time now, as the check-out table's time stamps read.
void NowStamp(char (&ts)[FM_TS_SIZE])
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u-%02i-%02i-%02i.%02i.%02i.000000", static_cast<unsigned>(tm.tm_year + 1900),
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(ts, buf, FM_TS_SIZE - 1);
    ts[FM_TS_SIZE - 1] = '\0';
}

USHORT Failed(RCSTRUCT *pRC, const char *pszApi, uint16_t rcLib)
{
    (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, pszApi, rcLib, pRC);
    return FM_RC_LIBCLIENT_FAILED;
}

} // namespace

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

KQZAPI USHORT QueryItemDB(void *pLibSession, const char *pszItemID, void *pUnused, USHORT usKind, RCSTRUCT *pRC)
{
    (void)pUnused;
    auto *lib = static_cast<PLIBSESSION>(pLibSession);
    if (usKind == FM_QUERYDB_CHECKOUT) {
        char ts[FM_TS_SIZE];
        NowStamp(ts);
        if (const uint16_t rcLib =
                LibQueryCheckedoutInfo(lib, pszItemID, nullptr, nullptr, ts, nullptr, kRowsAsked, kTextRows);
            rcLib != 0)
            return Failed(pRC, "LibQueryCheckedOut", rcLib);
    } else if (usKind == FM_QUERYDB_FOLDERS) {
        const ATTRVALUELIST crit[] = {CharCriterion(pszItemID), SmallCriterion(kLinkKindFolder)};
        if (const uint16_t rcLib = LibStatQuery(lib, kQueryFolders, kRowsAsked, kTextRows, 0, 2, crit); rcLib != 0)
            return Failed(pRC, "LibStatQuery", rcLib);
    }
    return 0;
}

KQZAPI USHORT QueryWipItem(void *pLibSession, const char *pszItemID, RCSTRUCT *pRC)
{
    const ATTRVALUELIST crit = CharCriterion(pszItemID);
    if (const uint16_t rcLib =
            LibStatQuery(static_cast<PLIBSESSION>(pLibSession), kQueryWipItem, kOneRow, kTextRows, 0, 1, &crit);
        rcLib != 0)
        return Failed(pRC, "LibStatQuery", rcLib);
    return 0;
}

KQZAPI USHORT ProcessCheckedOutProc(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns,
                                    const void *pColumns)
{
    auto *pszUser = static_cast<char *>(pUserData);
    if (!pszUser)
        return 0;
    // The holder follows the item id; read within the row's described width.
    const Row r(pRow, usColumns, pColumns);
    const kqz::fip::Column *c = r.Find("USERNAME");
    if (!c)
        c = r.At(1);
    Row::Text(c, kUserChars, pszUser, SIM_USERID_SIZE);
    bool fSeen = false;
    for (size_t i = 0; i < kUserChars && pszUser[i]; ++i) {
        if (pszUser[i] != ' ')
            fSeen = true;
        else if (fSeen) {
            pszUser[i] = '\0';
            break;
        }
    }
    return 0;
}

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
    if (rc == 0 && !row.fFound)
        rc = FM_RC_NO_ITEM_ROW;
    rc = req.Release(rc);
    if (rc == 0)
        pRC->ulParam1 = static_cast<uintptr_t>(row.lType);
    return Done(pRC, rc);
}

KQZ_END_C
