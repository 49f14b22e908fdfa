/*
 * Check-out rows (QDTCHECKEDOUT): reading one item's, and removing one item's,
 * one patron's or one patron's group of them. Every remover takes the order's
 * item-reference flag: with "1" the CHANGED stamp of each item concerned is
 * refreshed before its row goes, so that a client holding the item's old stamp
 * sees that what the item refers to changed. The patron-wide removers refresh
 * and delete with one statement each, so the communication area's row count
 * after them is the number of check-outs removed.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kTs = 26;
constexpr std::size_t kUser = 26;

const StatementText kSel2("SELECT USERNAME, EXPIRES FROM QDTCHECKEDOUT WHERE ITEMID = ?");
const StatementText kSelTs("SELECT USERNAME, GROUPID, CREATED, EXPIRES, CURRENT TIMESTAMP FROM QDTCHECKEDOUT "
                           "WHERE ITEMID = ?");
// Only an existing item row counts: a refresh of a missing item answers 100.
const StatementText kTouchItem("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID = ?");
const StatementText kDelItem("DELETE FROM QDTCHECKEDOUT WHERE ITEMID = ?");
const StatementText kDelItemUser("DELETE FROM QDTCHECKEDOUT WHERE ITEMID = ? AND USERNAME = ?");
const StatementText kTouchUser("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                               "(SELECT ITEMID FROM QDTCHECKEDOUT WHERE USERNAME = ?)");
const StatementText kDelUser("DELETE FROM QDTCHECKEDOUT WHERE USERNAME = ?");
const StatementText kTouchGroup("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                                "(SELECT ITEMID FROM QDTCHECKEDOUT WHERE USERNAME = ? AND GROUPID = ?)");
const StatementText kDelGroup("DELETE FROM QDTCHECKEDOUT WHERE USERNAME = ? AND GROUPID = ?");
// A part whose replace is under way carries flag 0x20 until the replace ends.
const StatementText kReplaceRefs("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = ? AND (PARTFLAGS / 32) % 2 = 1");

int32_t Touch(char refflag, const char *item)
{
    return refflag == '1' ? Exec(kTouchItem, {FreshStamp().Bound(), Char(item, kId)}) : 0;
}

// A searched change that touched nothing is no failure for the patron-wide removers.
int32_t NoneIsFine(int32_t rc)
{
    return rc == kqz::sql::kNotFound ? 0 : rc;
}

} // namespace

extern "C" {

int32_t LdbSelectCheckedout2(LS_SESSION_DATA *, const char *item, char *user, char *expires)
{
    return SelectInto(kSel2, {Char(item, kId)}, {OChar(user, kUser), OChar(expires, kTs)});
}

int32_t LdbSelectCheckedoutPlusTS(LS_SESSION_DATA *, const char *item, char *user, char *group, char *created,
                                  char *expires, char *now)
{
    return SelectInto(
        kSelTs, {Char(item, kId)},
        {OChar(user, kUser), OChar(group, kId), OChar(created, kTs), OChar(expires, kTs), OChar(now, kTs)});
}

int32_t LdbDeleteCheckedoutItem(LS_SESSION_DATA *, char refflag, const char *item)
{
    if (int32_t rc = Touch(refflag, item))
        return rc;
    return Exec(kDelItem, {Char(item, kId)});
}

int32_t LdbDeleteCheckedoutItemForUser(LS_SESSION_DATA *, char refflag, const char *item, const char *user)
{
    if (int32_t rc = Touch(refflag, item))
        return rc;
    return Exec(kDelItemUser, {Char(item, kId), Char(user, kUser)});
}

int32_t LdbDeleteCheckedoutByUser(LS_SESSION_DATA *, char refflag, const char *user)
{
    if (refflag == '1')
        if (int32_t rc = NoneIsFine(Exec(kTouchUser, {FreshStamp().Bound(), Char(user, kUser)})))
            return rc;
    return NoneIsFine(Exec(kDelUser, {Char(user, kUser)}));
}

int32_t LdbDeleteCheckedoutByUserGroup(LS_SESSION_DATA *, char refflag, const char *user, const char *group)
{
    if (refflag == '1')
        if (int32_t rc = NoneIsFine(Exec(kTouchGroup, {FreshStamp().Bound(), Char(user, kUser), Char(group, kId)})))
            return rc;
    return NoneIsFine(Exec(kDelGroup, {Char(user, kUser), Char(group, kId)}));
}

int32_t LdbSelectReplaceItemReferences(LS_SESSION_DATA *, const char *item, int16_t *count)
{
    int32_t n = 0;
    const int32_t rc = SelectInto(kReplaceRefs, {Char(item, kId)}, {OInt(&n)});
    if (rc == 0 && count)
        *count = static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
    return rc;
}

} // extern "C"
