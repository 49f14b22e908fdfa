// Check-out and check-in. A check-out row keeps other patrons from changing
// an item until it expires or is checked in; an expired one is removed by
// whichever order meets it. Both orders answer with the items held by someone
// so that the client can tell its patron who holds what.
//
// A check-out reads everything it will decide on before it writes a row: the
// access of each item, a pending replace, the current holder. So a refused
// item, a folder too large, or a list that would pass the reply's 47 entries
// leaves no check-out of this order behind, and only an item held by another
// patron dooms the unit of work, as a client that finds someone else's hold
// must not commit half of what it meant to take.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzlldoc.h"
#include "lsdoc.h"
#include "lsint.h"
#include "lssec.h"

#include "kqz/sql.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::ls::doc;
using kqz::ls::Fail;
using kqz::ls::Get32;
using kqz::ls::Put16;

constexpr const char *kSourceOut = "KQZPLLCO", *kSourceIn = "KQZPLLCI", *kSourceTree = "KQZPLLTR";
constexpr const char *kTable = "CHECKEDOUT";

using Id = std::array<char, kIdWidth>;

std::string Text(const char *p, std::size_t w)
{
    return kqz::ls::TextField(p, w);
}

// The reply's list and row count, and its closing fields.
class CheckReply {
public:
    CheckReply(uint8_t *r, uint16_t number, uint16_t code) : r_(r), number_(number), code_(code) {}
    uint32_t entries() const { return static_cast<uint32_t>(held_.size()); }
    // Reads exactly kIdWidth bytes of the item id, terminator or not. The patron field starts as
    // blanks and takes the name up to its first zero, so a null patron leaves it all blank: an
    // item that nobody holds.
    void Add(const char *item, const char *patron)
    {
        Id id{};
        std::memcpy(id.data(), item, kIdWidth);
        std::array<char, kPatronWidth> who;
        std::memset(who.data(), ' ', kPatronWidth);
        if (patron)
            std::memcpy(who.data(), patron, strnlen(patron, kPatronWidth));
        held_.push_back({id, who});
    }
    void Count(int32_t n) { rows_ += n; }
    // Writes the whole reply whatever the result and hands rc back unchanged. A failed order
    // answers with a row count of 0 but keeps its list, since that is how the client learns who
    // holds the item it was refused.
    APIRET Finish(APIRET rc, void **ppEnd)
    {
        const uint32_t n = std::min<uint32_t>(entries(), kCkMaxEntries);
        const uint32_t length = CheckReplyLength(n);
        LsWriteOrderHeader(r_, length, number_, code_);
        kqz::ls::reply::SetRowCount(r_, rc == 0 ? rows_ : 0);
        std::memset(r_ + kCkReplyReserved, 0, kCkReplyCount - kCkReplyReserved);
        Put16(r_ + kCkReplyCount, static_cast<uint16_t>(n));
        // The word counts its own two bytes along with the entries: 2 for an empty list, 2 *
        // kCkEntryWidth + 2 for two entries.
        Put16(r_ + kCkReplyListWord, static_cast<uint16_t>(kCkEntryWidth * n + 2));
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t *e = r_ + kCkReplyEntries + kCkEntryWidth * i;
            std::memcpy(e, held_[i].item.data(), kIdWidth);
            std::memcpy(e + kIdWidth, held_[i].patron.data(), kPatronWidth);
        }
        // The closing word lies right behind the last entry, so its place moves with n; with no
        // entries it stands at kCkReplyEntries itself.
        Put16(r_ + kCkReplyEntries + kCkEntryWidth * n, 2);
        if (ppEnd)
            *ppEnd = r_ + length;
        return rc;
    }

private:
    struct Entry {
        Id item;
        std::array<char, kPatronWidth> patron;
    };
    uint8_t *r_;
    uint16_t number_, code_;
    std::vector<Entry> held_;
    int32_t rows_ = 0;
};

// Puts the SQL code into the reply's secondary code as well as the problem report, so the client
// sees it along with LS_RC_DATABASE.
APIRET Database(const char *source, LS_SESSION_DATA *s, void *reply, int32_t sql, ULONG line)
{
    kqz::ls::reply::SetSecondary(reply, sql);
    return Fail(source, LS_RC_DATABASE, static_cast<ULONG>(sql), s, line, kTable, std::to_string(sql));
}

// The current time as a check-out compares it, and as it goes into a row.
struct Now {
    // Taken once per check-out order and passed to each Decide and Write, so that all items of a
    // folder are judged against the same moment and get the same expiry.
    Now()
    {
        char stamp[kStampWidth + 1] = {};
        LLsCurTimeStamp(stamp);
        time = CmnTimestampToTime(stamp);
    }
    int32_t time = 0;
};

// The catalogue gives both orders no access rule, so their handlers ask here. With condition set,
// LS_RC_CONDITION is an answer and not a failure: it is returned unreported, and the caller has to
// check the members one by one.
APIRET AccessOn(LS_SESSION_DATA *s, void *reply, const char *source, const char *item, kqz::ls::OrderCode code,
                bool condition)
{
    int32_t secondary = 0;
    uint8_t privs[50];
    const APIRET rc = LLsCheckAccess(s, item, 0, 0, 0, Wire(code), LS_ACTION_ADD, 0, nullptr, 0, 0, 0, 0, 0, 0,
                                     condition ? 1 : 0, privs, &secondary);
    if (rc == 0 || (condition && rc == LS_RC_CONDITION))
        return rc;
    kqz::ls::reply::SetSecondary(reply, secondary);
    return Fail(source, rc, static_cast<ULONG>(secondary), s, __LINE__, std::to_string(Wire(code)), "0",
                Text(item, kIdWidth));
}

// Serves one order. The session, body, reply and list are borrowed and must outlive it. Run
// gathers the items, lets Decide fix a step for each, and only then lets Write carry the steps
// out.
class Checkout {
public:
    Checkout(LS_SESSION_DATA *s, const uint8_t *b, void *reply, CheckReply &list)
        : s_(s), b_(b), reply_(reply), list_(list), refFlag_(static_cast<char>(b[kCkItemRef]))
    {
    }

    APIRET Run()
    {
        // Read as signed, so a field of all one bits is -1 and falls below a minimum of zero or
        // more. Both limits are allowed values: with limits of 1 and 24, 24 hours pass and 25 are
        // refused.
        const auto hours = static_cast<int32_t>(Get32(b_ + kCkHours));
        if (hours < s_->control.lCheckoutMin)
            return Fail(kSourceOut, LS_RC_CO_HOURS_LOW, 0, s_, __LINE__, std::to_string(hours));
        if (hours > s_->control.lCheckoutMax)
            return Fail(kSourceOut, LS_RC_CO_HOURS_HIGH, 0, s_, __LINE__, std::to_string(hours));
        // The second id is stored as the group in each row this order writes; the top folder is
        // not accepted there.
        if (std::memcmp(b_ + kCkSecond, LS_TOP_FOLDER_ID, kIdWidth) == 0)
            return Fail(kSourceOut, LS_RC_CO_TOP_GROUP, 0, s_, __LINE__);
        const bool contents = b_[kCkContents] == '1';
        Id first;
        std::memcpy(first.data(), b_ + kCkItem, kIdWidth);
        const APIRET access =
            AccessOn(s_, reply_, kSourceOut, Item(first).c_str(), kqz::ls::OrderCode::kCheckout, contents);
        if (access != 0 && access != LS_RC_CONDITION)
            return access;
        // On LS_RC_CONDITION each member from index 1 on gets its own access check in Decide;
        // after a plain 0 the one check on the first item covers them all.
        const bool perItem = access == LS_RC_CONDITION;

        // Slot 0 is the item the order names and its members follow from slot 1, hence the extra
        // slot and the inclusive loop below: 3 members give slots 0 to 3 and four plans. Without
        // contents only slot 0 is used.
        std::vector<char> tree(static_cast<std::size_t>(kTreeMembers + 1) * kIdWidth);
        std::memcpy(tree.data(), first.data(), kIdWidth);
        uint32_t members = 0;
        if (contents) {
            int32_t sql = 0;
            const APIRET rc =
                LLsListFolderTree(s_, Item(first).c_str(), tree.data() + kIdWidth, kTreeMembers, 0, &members, &sql);
            if (rc != 0) {
                kqz::ls::reply::SetSecondary(reply_, sql);
                return rc;
            }
        }

        // Every decision first, every write after.
        Now now;
        std::vector<Plan> plans;
        for (uint32_t i = 0; i <= members; ++i) {
            Plan p;
            std::memcpy(p.item.data(), tree.data() + static_cast<std::size_t>(i) * kIdWidth, kIdWidth);
            if (APIRET rc = Decide(p, i > 0 && perItem, now))
                return rc;
            plans.push_back(p);
        }
        for (const Plan &p : plans)
            if (APIRET rc = Write(p, now))
                return rc;
        return 0;
    }

private:
    // kWrite inserts a row, kReplaceExpired deletes the old row and then inserts, kHeldAlready
    // leaves the patron's own row as it is. A plan starts as kWrite, which stands when Decide
    // finds no row.
    enum class Step { kWrite, kReplaceExpired, kHeldAlready };
    struct Plan {
        Id item{};
        Step step = Step::kWrite;
    };

    static std::string Item(const Id &id) { return std::string(id.data(), kIdWidth); }

    // Only reads the database; the outcome goes into p.step and, for an item that is held, into
    // the reply's list. A result other than 0 ends the order before the first Write.
    APIRET Decide(Plan &p, bool check, const Now &now)
    {
        const std::string item = Item(p.item);
        if (check) {
            const APIRET rc = AccessOn(s_, reply_, kSourceOut, item.c_str(), kqz::ls::OrderCode::kCheckout, false);
            if (rc != 0)
                return rc;
        }
        int16_t pending = 0;
        int32_t sql = LdbSelectReplaceItemReferences(s_, item.c_str(), &pending);
        if (sql != 0)
            return Database(kSourceOut, s_, reply_, sql, __LINE__);
        if (pending != 0)
            return Fail(kSourceOut, LS_RC_CO_REPLACE_PENDING, 0, s_, __LINE__, Text(item.c_str(), kIdWidth));
        char holder[kPatronWidth + 1] = {}, expires[kStampWidth + 1] = {};
        sql = LdbSelectCheckedout2(s_, item.c_str(), holder, expires);
        if (sql == kqz::sql::kNotFound)
            return 0;
        if (sql != 0)
            return Database(kSourceOut, s_, reply_, sql, __LINE__);
        // The expired row is only marked here and stays until Write, so a refusal of a later item
        // leaves it untouched.
        if (!CheckoutHolds(CmnTimestampToTime(expires), now.time)) {
            p.step = Step::kReplaceExpired;
            return 0;
        }
        // The list answers who holds what; past its room the client would
        // be told less than the order did, so the order is refused instead.
        if (list_.entries() == kCkMaxEntries)
            return Fail(kSourceOut, LS_RC_TREE_FULL, 0, s_, __LINE__, Text(item.c_str(), kIdWidth));
        // Listed before the holder is compared, so the client is told of its patron's own holds as
        // well as of another's.
        list_.Add(item.c_str(), holder);
        if (Text(holder, kPatronWidth) == Text(s_->patron.szUserName, kPatronWidth)) {
            p.step = Step::kHeldAlready;
            return 0;
        }
        // The first item held by another patron ends the search, so it is the last entry of the
        // list, after any own holds met earlier. The result is returned without a problem report.
        s_->fRollbackPending = 1;
        return LS_RC_CO_HELD;
    }

    // Carries out one plan. An item the patron already holds is passed over, so its old expiry
    // stays and a repeated check-out does not extend it.
    APIRET Write(const Plan &p, const Now &now)
    {
        if (p.step == Step::kHeldAlready)
            return 0;
        const std::string item = Item(p.item);
        int32_t sql = 0;
        // The old row has to go before the insert, or the item would still have it when the new
        // one arrives. Any code but 0 ends the order as a database error.
        if (p.step == Step::kReplaceExpired && (sql = LdbDeleteCheckedoutItem(s_, refFlag_, item.c_str())) != 0)
            return Database(kSourceOut, s_, reply_, sql, __LINE__);
        // Summed in 64 bits because the product alone can pass 32: 600000 hours are 2160000000
        // seconds, above INT32_MAX. A sum that is too late is then cut to INT32_MAX instead of
        // wrapping into the past.
        const int64_t seconds =
            static_cast<int64_t>(now.time) + static_cast<int64_t>(static_cast<int32_t>(Get32(b_ + kCkHours))) * 3600;
        char expires[kStampWidth + 1] = {};
        CmnTimeToTimestamp(static_cast<int32_t>(std::min<int64_t>(seconds, INT32_MAX)), expires);
        char group[kIdWidth + 1] = {};
        std::memcpy(group, b_ + kCkSecond, kIdWidth);
        sql = LdbInsertCheckedout(s_, refFlag_, item.c_str(), s_->patron.szUserName, group, expires);
        // Two codes mean that the item does not exist: a foreign key failure, or not found when
        // the order's flag is '1'. Not found with another flag is an ordinary database error.
        if (sql == kqz::sql::kForeignKeyInsert ||
            (sql == kqz::sql::kNotFound && refFlag_ == '1')) { // the refresh found no item
            kqz::ls::reply::SetSecondary(reply_, sql);
            return Fail(kSourceOut, LS_RC_CO_NO_ITEM, static_cast<ULONG>(sql), s_, __LINE__,
                        Text(item.c_str(), kIdWidth));
        }
        if (sql != 0)
            return Database(kSourceOut, s_, reply_, sql, __LINE__);
        // Counts rows written, not items asked for: a folder with 3 members, one of them already
        // held by the patron, gives a row count of 3 and one list entry.
        list_.Count(1);
        return 0;
    }

    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    void *reply_;
    CheckReply &list_;
    char refFlag_;
};

// The results that tell the client there was nothing of its own to check in
// doom the unit of work without a problem report.
APIRET Doomed(LS_SESSION_DATA *s, APIRET rc)
{
    s->fRollbackPending = 1;
    return rc;
}

// The mode decides which rows go and how the second id is read: as a group in kCiByGroup, as an
// item in the two item modes, and not at all in kCiByPatron.
APIRET Checkin(LS_SESSION_DATA *s, const uint8_t *b, void *reply, CheckReply &list)
{
    const char ref = static_cast<char>(b[kCkItemRef]);
    const char *patron = s->patron.szUserName;
    char second[kIdWidth + 1] = {};
    std::memcpy(second, b + kCkSecond, kIdWidth);
    const char mode = static_cast<char>(b[kCkMode]);
    int32_t sql = 0;
    switch (mode) {
    case kCiByPatron:
        sql = LdbDeleteCheckedoutByUser(s, ref, patron);
        // These two deletes can succeed without removing a row, so the count has to tell that
        // there was nothing to check in; the item modes get kNotFound instead.
        if (sql == 0 && RowsTouched() == 0)
            return Doomed(s, LS_RC_CI_NONE);
        break;
    case kCiByGroup:
        sql = LdbDeleteCheckedoutByUserGroup(s, ref, patron, second);
        if (sql == 0 && RowsTouched() == 0)
            return Doomed(s, LS_RC_CI_NONE_IN_GROUP);
        break;
    case kCiOwnItem:
        sql = LdbDeleteCheckedoutItemForUser(s, ref, second, patron);
        // The delete matches item and patron together, so not found has two meanings. The second
        // read tells them apart: no row lists the item with a blank patron, another's row lists
        // its holder.
        if (sql == kqz::sql::kNotFound) {
            char holder[kPatronWidth + 1] = {}, expires[kStampWidth + 1] = {};
            sql = LdbSelectCheckedout2(s, second, holder, expires);
            if (sql == kqz::sql::kNotFound) {
                list.Add(second, nullptr);
                return Doomed(s, LS_RC_CI_NONE_FOR_ITEM);
            }
            if (sql != 0)
                return Database(kSourceIn, s, reply, sql, __LINE__);
            list.Add(second, holder);
            return Doomed(s, LS_RC_CO_HELD);
        }
        break;
    case kCiAnyItem: {
        // This delete names no patron and can remove someone else's hold, so it is the one mode
        // that needs an access check first.
        if (APIRET rc = AccessOn(s, reply, kSourceIn, second, kqz::ls::OrderCode::kCheckin, false))
            return rc;
        sql = LdbDeleteCheckedoutItem(s, ref, second);
        if (sql == kqz::sql::kNotFound)
            return Doomed(s, LS_RC_CI_NONE_FOR_ITEM);
        break;
    }
    default:
        return Fail(kSourceIn, LS_RC_DEF_ACTION, 0, s, __LINE__, std::to_string(Wire(kqz::ls::OrderCode::kCheckin)),
                    std::string(1, mode), Text(second, kIdWidth));
    }
    if (sql != 0)
        return Database(kSourceIn, s, reply, sql, __LINE__);
    // No database call may come between the delete and this line, as RowsTouched takes no argument
    // to say which statement it means.
    list.Count(RowsTouched());
    return 0;
}

// Lists the items of one folder, then each of theirs in turn, into the
// entries from *count on.
APIRET ListTree(LS_SESSION_DATA *s, const char *folder, char *list, uint32_t max, uint32_t *count, int32_t *sql)
{
    // Marks where this folder's own items begin; what lies before it belongs to folders listed
    // earlier.
    const uint32_t start = *count;
    char item[kIdWidth + 1] = {};
    bool full = false;
    for (;;) {
        const int32_t rc = LdbFetchItemByContainer(s, folder, item);
        if (rc == kqz::sql::kNotFound)
            break;
        if (rc != 0) {
            *sql = rc;
            return Fail(kSourceTree, LS_RC_TREE_DB, static_cast<ULONG>(rc), s, __LINE__, Text(folder, kIdWidth),
                        std::to_string(rc));
        }
        // The fetch runs on to its end so that its cursor is closed for the next listing.
        if (*count == max) {
            // Set only when a further item turns up with the list full, so a tree of exactly max
            // members still passes.
            full = true;
            continue;
        }
        std::memcpy(list + static_cast<std::size_t>(*count) * kIdWidth, item, kIdWidth);
        ++*count;
    }
    if (full)
        return Fail(kSourceTree, LS_RC_TREE_FULL, 0, s, __LINE__, Text(folder, kIdWidth), std::to_string(max));
    // Fixed before the recursion, which makes *count grow. If A holds B and C, and B holds D, the
    // list becomes B, C, D: A's loop covers entries 0 and 1, and D, added by B's call, is not
    // visited twice. Folders that contain each other keep adding entries until the list is full,
    // which ends the recursion.
    const uint32_t end = *count;
    for (uint32_t i = start; i < end; ++i) {
        char member[kIdWidth + 1] = {};
        std::memcpy(member, list + static_cast<std::size_t>(i) * kIdWidth, kIdWidth);
        if (APIRET rc = ListTree(s, member, list, max, count, sql))
            return rc;
    }
    return 0;
}

APIRET Run(bool checkin, LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(order);
    auto *r = static_cast<uint8_t *>(reply);
    const uint16_t code = Wire(checkin ? kqz::ls::ReplyCode::kCheckin : kqz::ls::ReplyCode::kCheckout);
    const LS_ORDER_HEADER h = kqz::ls::StartReply(o, r, CheckReplyLength(0), code, ppEnd);
    CheckReply list(r, h.usOrderNum, code);
    const char *source = checkin ? kSourceIn : kSourceOut;
    // Must come before the body is touched: Checkin and the constructor of Checkout read fields at
    // fixed offsets without looking at the length.
    if (h.ulLength < kBody + kCkEnd)
        return list.Finish(Fail(source, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)), ppEnd);
    // A number from 32768 up is refused for a check-out, as 40000 reads as -25536 in 16 signed
    // bits; a check-in accepts it.
    if (!checkin && static_cast<int16_t>(h.usOrderNum) < 0)
        return list.Finish(Fail(source, LS_RC_CO_ORDER_NUMBER, 0, s, __LINE__, std::to_string(h.usOrderNum)), ppEnd);
    const APIRET rc = checkin ? Checkin(s, o + kBody, reply, list) : Checkout(s, o + kBody, reply, list).Run();
    return list.Finish(rc, ppEnd);
}

} // namespace

namespace kqz::ls {

// Answers 0 when the item has no check-out row, when the row is the session patron's own, expired
// or not, and when another's row had expired and was removed here. A hold still in force gives the
// code the caller passed as held.
APIRET CheckoutTest(LS_SESSION_DATA *s, const char *item, void *reply, const char *source, APIRET held)
{
    char holder[kPatronWidth + 1] = {}, group[kIdWidth + 1] = {}, created[kStampWidth + 1] = {},
                               expires[kStampWidth + 1] = {}, now[kStampWidth + 1] = {};
    int32_t sql = LdbSelectCheckedoutPlusTS(s, item, holder, group, created, expires, now);
    if (sql == kqz::sql::kNotFound)
        return 0;
    if (sql != 0)
        return Database(source, s, reply, sql, __LINE__);
    // memcmp looks at the full width, so the session's name is padded with blanks; a terminating
    // zero inside the field would count as a difference.
    char self[kPatronWidth];
    std::memset(self, ' ', kPatronWidth);
    std::memcpy(self, s->patron.szUserName, strnlen(s->patron.szUserName, kPatronWidth));
    if (std::memcmp(holder, self, kPatronWidth) == 0)
        return 0;
    if (CheckoutHolds(CmnTimestampToTime(expires), CmnTimestampToTime(now)))
        return Fail(source, held, 0, s, __LINE__, Text(item, kIdWidth));
    sql = LdbDeleteCheckedoutItem(s, '0', item);
    // The row was read a moment ago, so not finding it now gets its own code, LS_RC_ROW_MISSING,
    // and not the general database error.
    if (sql == kqz::sql::kNotFound) {
        reply::SetSecondary(reply, sql);
        return Fail(source, LS_RC_ROW_MISSING, static_cast<ULONG>(sql), s, __LINE__, kTable, Text(item, kIdWidth));
    }
    return sql == 0 ? 0 : Database(source, s, reply, sql, __LINE__);
}

APIRET CheckoutHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(false, s, order, reply, ppEnd);
}

APIRET CheckinHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(true, s, order, reply, ppEnd);
}

} // namespace kqz::ls

extern "C" {

// The list needs room for ulMax ids of kIdWidth bytes, which are stored back to back without
// terminators. The starting folder is not put in front of them; a caller that wants it there keeps
// a slot of its own, as Checkout does. After a failure *pulCount still tells how many entries were
// filled.
KQZAPI APIRET LLsListFolderTree(LS_SESSION_DATA *pSession, const char *pchFolderId, char *pchList, uint32_t ulMax,
                                int32_t fFlag, uint32_t *pulCount, int32_t *plSql)
{
    if (!pSession || !pchFolderId || !pchList || !pulCount || !plSql)
        return ERROR_INVALID_PARAMETER;
    *pulCount = 0;
    *plSql = 0;
    if (fFlag != 0)
        return Fail(kSourceTree, LS_RC_TREE_FLAG, 0, pSession, __LINE__, std::to_string(fFlag));
    // The id is copied to get a terminator, so the caller only has to supply kIdWidth readable
    // bytes.
    char folder[kIdWidth + 1] = {};
    std::memcpy(folder, pchFolderId, kIdWidth);
    return ListTree(pSession, folder, pchList, ulMax, pulCount, plSql);
}

KQZAPI APIRET LLsProcessCheckoutOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    // The handlers use these three pointers unchecked, so null is turned away here, and in that
    // case no reply is written.
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::CheckoutHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessCheckinOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::CheckinHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
