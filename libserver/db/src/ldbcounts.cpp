/*
 * Single-value counts that static queries answer as their one row, and the
 * delete sequences that clear what depends on an item or an index class
 * before its own row goes. The cascades never commit: the calling order
 * commits or rolls back the whole of its work.
 */
#include "kqzldb.h"
#include "ldbexec.h"

#include <initializer_list>

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;

// As many as the listing of the suspensions whose time has come finds.
const StatementText kSuspCount("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE EXPIRES <= CURRENT TIMESTAMP");
const StatementText kWipCount("SELECT COUNT(*) FROM QDTWIPITEMS");
const StatementText kFlowCount("SELECT COUNT(*) FROM QDTWIPITEMS WHERE WORKFLOWID = ?");
const StatementText kBasketCount("SELECT COUNT(*) FROM QDTWIPITEMS WHERE WORKBASKETID = ?");
const StatementText kSuspWBCount("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE NEXTWBID = ?");
// MAX over no rows is NULL; it reads as 0, the "no part yet" answer of the callers.
const StatementText kMaxPart("SELECT COALESCE(MAX(PARTNUM), 0) FROM QDTPARTS WHERE ITEMID = ?");
const StatementText kOSCount("SELECT COUNT(*) FROM QDTOBJECTSERVER");
const StatementText kItemCount("SELECT COUNT(*) FROM QDTITEMS");

const StatementText kDelLinks("DELETE FROM QDTLINKS WHERE PARENTITEMID = ? OR CHILDITEMID = ?");
// The item's rows in the catalogue tables that name items, in this order after its
// links; parts and the tombstone are the discard order's own work.
const StatementText kItemDeletes[] = {
    StatementText("DELETE FROM QDTNAMES WHERE ITEMID = ?"),
    StatementText("DELETE FROM QDTPROPERTIES WHERE ITEMID = ?"),
    StatementText("DELETE FROM QDTDESCRIPTIONS WHERE ITEMID = ?"),
    StatementText("DELETE FROM QDTCHECKEDOUT WHERE ITEMID = ?"),
    StatementText("DELETE FROM QDTWIPITEMS WHERE ITEMID = ?"),
    StatementText("DELETE FROM QDTWIPSUSPITEMS WHERE ITEMID = ?"),
};
const StatementText kDelClassAttrs("DELETE FROM QDTCLASSATTRS WHERE CLASSID = ?");
// The class's own view carries the class's number; its other views are found by class.
const StatementText kDelClassViewAttrs("DELETE FROM QDTVIEWATTRS WHERE VIEWID = ? OR VIEWID IN "
                                       "(SELECT VIEWID FROM QDTVIEWDEFS WHERE CLASSID = ?)");

// A count's output holds the value only when the statement succeeded, else 0.
int32_t Count(const StatementText &st, std::initializer_list<In> in, int32_t *count)
{
    int32_t value = 0;
    const int32_t rc = SelectInto(st, in, {OInt(&value)});
    if (count)
        *count = rc == 0 ? value : 0;
    return rc;
}

// A step of a cascade that finds nothing to delete has done its work.
int32_t Step(int32_t rc)
{
    return rc == kqz::sql::kNotFound ? 0 : rc;
}

} // namespace

extern "C" {

int32_t LdbSelectSuspItemCount(LS_SESSION_DATA *, int32_t *count)
{
    return Count(kSuspCount, {}, count);
}

int32_t LdbSelectWipStatusCount(LS_SESSION_DATA *, int32_t *count)
{
    return Count(kWipCount, {}, count);
}

int32_t LdbSelectWorkflowCount(LS_SESSION_DATA *, const char *flow, int32_t *count)
{
    return Count(kFlowCount, {Char(flow, kId)}, count);
}

int32_t LdbSelectWorkbasketCount(LS_SESSION_DATA *, const char *basket, int32_t *count)
{
    return Count(kBasketCount, {Char(basket, kId)}, count);
}

int32_t LdbSelectSuspItemCountForWB(LS_SESSION_DATA *, const char *basket, int32_t *count)
{
    return Count(kSuspWBCount, {Char(basket, kId)}, count);
}

int32_t LdbSelectMaxPartNum(LS_SESSION_DATA *, const char *item, int32_t *maxpart)
{
    return Count(kMaxPart, {Char(item, kId)}, maxpart);
}

int32_t LdbSelectOSCount(LS_SESSION_DATA *, int32_t *count)
{
    return Count(kOSCount, {}, count);
}

int32_t LdbSelectItemCount(LS_SESSION_DATA *, int32_t *count)
{
    return Count(kItemCount, {}, count);
}

int32_t LdbItemLinkDeletes(LS_SESSION_DATA *, const char *item)
{
    return Step(Exec(kDelLinks, {Char(item, kId), Char(item, kId)}));
}

int32_t LdbItemCascadeDeletes(LS_SESSION_DATA *session, const char *item)
{
    int32_t rc = LdbItemLinkDeletes(session, item);
    for (const StatementText &st : kItemDeletes) {
        if (rc != 0)
            break;
        rc = Step(Exec(st, {Char(item, kId)}));
    }
    return rc;
}

int32_t LdbIndexClassCascadeDeletes(LS_SESSION_DATA *, int16_t cls)
{
    int32_t rc = Step(Exec(kDelClassAttrs, {Num(cls)}));
    if (rc == 0)
        rc = Step(Exec(kDelClassViewAttrs, {Num(cls), Num(cls)}));
    // The cached class and view tables carry these attribute lists.
    return Stale(rc, {LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF});
}

int32_t LdbFindPEWTable(LS_SESSION_DATA *)
{
    // No table of this kind exists in this catalogue: nothing to find, nothing failed.
    return 0;
}

} // extern "C"
