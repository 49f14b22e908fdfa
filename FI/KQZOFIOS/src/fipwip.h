// The work-in-process steps that the work-flow and work-basket calls
// (fipwflow.cpp) share with the folder calls: the look-ups of baskets and
// flows in the session's caches, a basket's count and the one-id
// statistics queries, the workslip order, the item's status, and the
// submission of an update around a check-out. Their history events are
// recorded through fipevent.h.
#ifndef KQZ_FIPWIP_H
#define KQZ_FIPWIP_H

#include "fipint.h"
#include "fiptocint.h"
#include "kqzfmcache.h"
#include "kqzfmcheckout.h"
#include "kqzfmlookup.h"
#include "kqzfmtrans.h"

#include <functional>
#include <string>
#include <vector>

namespace kqz::fip::toc {

inline constexpr uint16_t kSuspendDelete = 3;
// The delete of one suspension row, keyed by its awaited class.
inline constexpr uint16_t kSuspendDeleteAwaited = 0;
inline constexpr uint16_t kWorkslipInsert = 1, kWorkslipUpdate = 2;
inline constexpr USHORT kLeaveOut = 0xFFFF;

// 0 when the work basket is known: in the session's cache when it keeps one
// (8470 otherwise).
USHORT CheckWorkBasketKnown(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB);
// GetWorkBasketInfo of the work basket, its name into *pName when that is
// given; made on a record of its own, so that the caller's results stay as
// they are.
USHORT WorkBasketNameOf(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB, std::string *pName);
// The end of a call made for its results on rc, a copy of pRC without its
// extended error: the block it handed back freed, and its extended error
// passed on to pRC unless pRC has one already.
void EndOwnResultsCall(RCSTRUCT &rc, RCSTRUCT *pRC);
// The index class's name (from GetClassInfo) into pszName (FM_LK_NAME_SIZE).
USHORT ClassNameOf(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, char *pszName);
// Adds the set-item-attributes order that makes the item row's status
// usStatus (6288 naming "LibSetItemAttributes" when the client refuses it).
USHORT SetItemWipStatus(Request &req, const char *pszItemID, USHORT usStatus);
// One define-workslip order; kLeaveOut leaves a number out.
USHORT DefineItemWorkslip(Request &req, uint16_t usAction, const char *pszWF, const char *pszWB, const char *pszItemID,
                          USHORT usOrder, USHORT usClass, USHORT usPriority, USHORT usStatus, bool fStampWB,
                          bool fStampWF);
// The session's cached work basket or work flow whose id is pszID (the
// first whole match in cache order), or null.
const WORKBASKETCACHEINFO *FindWBIDInCache(const QX3SESSION *s, const char *pszID);
const WORKFLOWCACHEINFO *FindWFIDInCache(const QX3SESSION *s, const char *pszID);
// Adds a statistics query with one parameter, the id as fixed characters
// (padded as the column holds it). 0, or 6288 naming "LibStatQuery".
USHORT QueryById(Request &req, uint16_t usQuery, ULONG ulMaxRows, const char *pszId);
// The count of a work basket's items (statistics query 49), and its row
// reader (user data: USHORT *): the last column whose name begins with N.
USHORT QueryWBItemCount(Request &req, const char *pszWB);
USHORT ProcessWFCount(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// Reads the replies of a submitted update before they are released.
using WipReplyReader = std::function<USHORT(Request &)>;
// Submits an update (transaction action 1): a check-in first when the call
// checked the item out; 6261 becomes 6250; after success the replies to
// read (when given); then the check-out fix-up.
USHORT SubmitWipUpdate(Request &req, QX3SESSION *s, ULONG ulFunction, const char *pszItemID, USHORT usKind,
                       BOOL32 fCheckInFirst, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC, const WipReplyReader &read = {});

// The source name and line under which a call reports a failing check-out
// fix-up.
struct FixUpSite {
    const char *pszSource;
    ULONG ulLine;
};

// A change of an item around its check-out for the call (FM_HOLD_CALL): the
// item checked out, the change's orders added by addOrders after the
// check-out's, and the request submitted with the check-in of a check-out
// the call made (SubmitWipUpdate), its replies read by read (given whether
// the check-out added an order) before they are released. On a failure
// before the submission the request is aborted and the check-out entry
// taken back; a failing fix-up is reported at the call's site and changes
// nothing of the result.
template <typename AddOrders>
USHORT Change(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, const char *pszItem, const FixUpSite &site,
              AddOrders &&addOrders, const std::function<USHORT(Request &, bool fCheckOutOrder)> &read = {})
{
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedOut = 0;
    USHORT rc = FmCheckOut(s, pszItem, FM_HOLD_CALL, 0, &pEntry, &fCheckedOut, pRC);
    Request req(s, pRC);
    if (rc == 0) {
        req.Added();
        rc = addOrders(req);
    }
    if (rc != 0) {
        if (pEntry)
            if (const USHORT rcFix = FmCheckOutFixUp(s, 0, fCheckedOut, pszItem, FM_HOLD_CALL, 0, pEntry, pRC);
                rcFix != 0)
                (void)Report(rcFix, site.ulLine, rcFix, site.pszSource);
        return rc;
    }
    WipReplyReader readReplies;
    if (read)
        readReplies = [&](Request &r) { return read(r, fCheckedOut != 0); };
    return SubmitWipUpdate(req, s, ulFunction, pszItem, FM_HOLD_CALL, fCheckedOut, pEntry, pRC, readReplies);
}

// The choice of a work basket's next item: an entry may be handed out
// unless it is suspended and not yet activated; among those, the highest
// current priority, the first in reply order on a tie (-1: none).
bool IsEligibleBasketEntry(LONG lWipStatus);
long ChooseBasketEntry(const std::vector<LONG> &priorities, const std::vector<LONG> &statuses);

} // namespace kqz::fip::toc

KQZ_BEGIN_C
KQZAPI USHORT OpenItemAttr(void *pArgBlock);
KQZ_END_C

#endif
