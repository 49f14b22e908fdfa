// An administrator's orders on the security catalogue: define or delete a
// named privilege set (2112), show a patron's privilege set (2123), and add,
// change or delete an entry of the access list of an item or a class view
// (2134); and the access-list code of an access-list item.
//
// Nobody gives through an access list a privilege he does not hold himself,
// and a privilege set that a patron or an access-list entry still names is
// not deleted: the patron or entry would be left naming nothing.
#include "lssec.h"

#include "kqzllcm.h"

#include "kqz/sql.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

using kqz::ls::DatabaseFailure;
using kqz::ls::Fail;
using kqz::ls::SessionPatron;

constexpr const char *kSourcePrivs = "KQZPLLDP";
constexpr const char *kSourceQuery = "KQZPLLQP";
constexpr const char *kSourceAcl = "KQZPLLAC";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH;
constexpr uint32_t kAclCodeBound = 2147483646u;
// An entry kind of 1 is not accepted: CheckAclOrder passes 0, 2 and 3 only.
constexpr int16_t kPublicEntry = 0, kGroupEntry = 2, kUserEntry = 3;
// These are patron types as LdbSelectPatrons3 gives them, numbered apart from the entry kinds: a
// group is type 1 but entry kind 2, a user type 0 but entry kind 3. The two sets must not be
// compared directly.
constexpr int16_t kUser = 0, kGroup = 1;

// An item id of 16 characters, blank-padded and terminated.
struct ItemId {
    // Takes at most 16 characters of the value and leaves the rest blank: "ABC" becomes ABC and 13
    // blanks. The seventeenth byte is zeroed by the member's initializer and never written here,
    // so the id stays terminated.
    explicit ItemId(const std::string &v)
    {
        std::memset(id, ' ', 16);
        std::memcpy(id, v.data(), std::min<std::size_t>(v.size(), 16));
    }
    char id[17] = {};
};

// Gives the new set the highest code in the table plus one, so the caller must already hold the
// table: between the read of the maximum and the insert another session could otherwise arrive at
// the same code.
APIRET AddPrivilegeSet(LS_SESSION_DATA *s, const kqz::ls::sec::PrivsOrder &p, void *r)
{
    auto db = [&](int32_t sql, ULONG line, const char *op) {
        return DatabaseFailure(kSourcePrivs, s, r, sql, line, "Define Privs", "PRIVILEGES", op);
    };
    uint8_t bits[LLS_PRIVSET_BYTES];
    LLsProtToCntl(p.privs.c_str(), bits);
    int16_t max = 0;
    int32_t sql = LdbSelectMaxPrivCode(s, &max);
    // Stands when the table has no rows: the maximum is then null, which the select reports as
    // kNullWithoutIndicator, and the first set gets code 1.
    int16_t code = 1;
    if (sql == 0) {
        // Checked before adding, since 32767 + 1 does not fit the int16_t code. It is answered as
        // a database failure with an out-of-range code, and nothing is inserted.
        if (max == std::numeric_limits<int16_t>::max())
            return db(kqz::sql::kValueOutOfRange, __LINE__, "Select");
        // A highest code of 41 gives 42, and 0 gives 1. A negative maximum starts again at 1, so a
        // new code is always positive.
        code = static_cast<int16_t>(max < 0 ? 1 : max + 1);
    } else if (sql != kqz::sql::kNullWithoutIndicator) {
        return db(sql, __LINE__, "Select");
    }
    sql = LdbInsertNewPrivDef(s, code, bits, p.name.c_str(), p.description.c_str());
    if (sql == kqz::sql::kDuplicateKey)
        return Fail(kSourcePrivs, LS_RC_DUPLICATE, 0, s, __LINE__, "PRIVILEGES", p.name);
    if (sql != 0)
        return db(sql, __LINE__, "Insert");
    return 0;
}

// Works in three steps: the name gives the code, the code gives the number of uses, and only a
// count of zero lets the row go. The bits are read because the select delivers them, and are not
// used.
APIRET DeletePrivilegeSet(LS_SESSION_DATA *s, const kqz::ls::sec::PrivsOrder &p, void *r)
{
    auto db = [&](int32_t sql, ULONG line, const char *op) {
        return DatabaseFailure(kSourcePrivs, s, r, sql, line, "Define Privs", "PRIVILEGES", op);
    };
    uint8_t bits[LLS_PRIVSET_BYTES];
    int16_t code = 0;
    int32_t sql = LdbSelectPrivAndCode(s, p.name.c_str(), bits, &code);
    if (sql == kqz::sql::kNotFound)
        return Fail(kSourcePrivs, LS_RC_NOT_FOUND, 0, s, __LINE__, "PRIVILEGES", p.name);
    if (sql != 0)
        return db(sql, __LINE__, "Select");
    int32_t uses = 0;
    sql = LdbSelectCountPrivCodeUses(s, code, &uses);
    if (sql != 0)
        return db(sql, __LINE__, "Count");
    // The refusal carries the count, so a set with three uses is reported with its name and "3".
    if (uses != 0)
        return Fail(kSourcePrivs, LS_RC_PRIVSET_IN_USE, 0, s, __LINE__, p.name, std::to_string(uses));
    sql = LdbDeletePrivsTblInfo(s, p.name.c_str());
    if (sql == kqz::sql::kNotFound)
        return Fail(kSourcePrivs, LS_RC_NOT_FOUND, 0, s, __LINE__, "PRIVILEGES", p.name);
    if (sql != 0)
        return db(sql, __LINE__, "Delete");
    return 0;
}

// The order's checks that need no statement: 0 or the refusal.
APIRET CheckAclOrder(LS_SESSION_DATA *s, const kqz::ls::sec::AclOrder &a)
{
    const std::string view = std::to_string(a.view);
    // The object kind comes first because the next check and the handler's choice of list depend
    // on it: '1' is an item, '2' a class view.
    if (a.objectKind != '1' && a.objectKind != '2')
        return Fail(kSourceAcl, LS_RC_ACL_BAD_OBJECT, 0, s, __LINE__, std::string(1, a.objectKind), a.itemId, view);
    if (a.objectKind == '1' && a.itemId == LS_TOP_FOLDER_ID)
        return Fail(kSourceAcl, LS_RC_ACL_TOP_FOLDER, 0, s, __LINE__, a.itemId);
    if (a.entryKind != kPublicEntry && a.entryKind != kGroupEntry && a.entryKind != kUserEntry)
        return Fail(kSourceAcl, LS_RC_ACL_BAD_KIND, 0, s, __LINE__, std::to_string(a.entryKind));
    // '0' adds an entry, '1' changes one and '2' deletes one. The handler tests for '2' and '0'
    // and takes what is left as a change, so it relies on this check.
    if (a.action != '0' && a.action != '1' && a.action != '2')
        return Fail(kSourceAcl, LS_RC_ACL_BAD_ACTION, 0, s, __LINE__, std::string(1, a.action));
    return 0;
}

} // namespace

namespace kqz::ls {

APIRET DefinePrivilegesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, kReplyLength, Wire(ReplyCode::kDefPrivs), ppEnd);
    // The length must match exactly before the order is decoded, because the decoder gets only a
    // pointer and cannot tell where the order ends.
    if (h.ulLength != sizeof(LS_DEFPRIVS_ORDER))
        return Fail(kSourcePrivs, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const sec::PrivsOrder p = sec::DecodePrivsOrder(order);
    // A privilege set can be added or deleted but not changed in place, so '1' is refused here.
    if (p.action != '0' && p.action != '2')
        return Fail(kSourcePrivs, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, p.action));
    if (p.name.empty())
        return Fail(kSourcePrivs, LS_RC_NOT_NAMED, 0, s, __LINE__, SessionPatron(s));
    // Held before either branch, as both write on the strength of what they have just read: the
    // highest code when adding, the use count when deleting.
    if (const APIRET held = HoldTableForUnit(s, LS_TABLE_PRIVS, "PRIVILEGES"); held != 0)
        return held;
    const APIRET rc = p.action == '0' ? AddPrivilegeSet(s, p, r) : DeletePrivilegeSet(s, p, r);
    if (rc != 0)
        return rc;
    // Reached only after the insert or delete succeeded, so a refused order neither reports a
    // changed row nor notes a security change.
    sec::SetChanged(r, 1);
    NoteSecurityChangeInUnit(s);
    return 0;
}

// Goes from the patron to his privilege code, then from the code to the set's bits and name.
// Either read failing returns LS_RC_NOT_FOUND whatever the database said; the SQL code itself is
// in the reply's secondary field and in the report.
APIRET QueryPatronPrivilegesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, sizeof(LS_QUERYPRIVS_REPLY), Wire(ReplyCode::kQueryPrivs), ppEnd);
    // Whatever happens, the reply carries a name and 400 characters.
    sec::QueryPrivsAnswer answer;
    sec::EncodeQueryPrivsAnswer(r, answer);
    if (h.ulLength != sizeof(LS_QUERYPRIVS_ORDER))
        return Fail(kSourceQuery, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const sec::QueryPrivsOrder q = sec::DecodeQueryPrivsOrder(order);
    // An order that names no patron asks about the session's own.
    const std::string patron = q.named ? q.patron : SessionPatron(s);
    int16_t code = 0;
    int32_t sql = LdbSelectPatronPrivs(s, patron.c_str(), &code);
    if (sql != 0) {
        reply::SetSecondary(r, sql);
        ReportFrom(kSourceQuery, LS_RC_NO_PRIVSET_READ, 2, static_cast<ULONG>(sql), s, __LINE__, patron);
        return LS_RC_NOT_FOUND;
    }
    uint8_t bits[LLS_PRIVSET_BYTES] = {};
    char name[27] = {};
    sql = LdbSelectPrivInfo(s, code, bits, name);
    if (sql != 0) {
        reply::SetSecondary(r, sql);
        ReportFrom(kSourceQuery, LS_RC_NO_PRIVSET_ROW, 2, static_cast<ULONG>(sql), s, __LINE__, patron,
                   std::to_string(code));
        return LS_RC_NOT_FOUND;
    }
    char text[LLS_PRIVSET_CHARS];
    LLsCntlToProt(bits, text);
    answer.name = TextField(name, 26);
    // The text is copied by its array size, not as a C string, since the array has no room set
    // aside for a terminator.
    answer.privs.assign(text, sizeof text);
    sec::EncodeQueryPrivsAnswer(r, answer);
    return 0;
}

// Settles whom the entry is for, then which list it belongs to, and only then touches the entry.
// Each lookup that fails ends the order before anything is written.
APIRET SetAccessListHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, kReplyLength, Wire(ReplyCode::kSetAcl), ppEnd);
    if (h.ulLength != sizeof(LS_SETACL_ORDER))
        return Fail(kSourceAcl, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const sec::AclOrder a = sec::DecodeAclOrder(order);
    if (APIRET rc = CheckAclOrder(s, a))
        return rc;
    auto db = [&](int32_t sql, ULONG line, const char *table, const char *op) {
        return DatabaseFailure(kSourceAcl, s, r, sql, line, "Set Access List", table, op);
    };
    auto missing = [&](APIRET code, ULONG line, const char *table, const char *op, const std::string &what) {
        reply::SetSecondary(r, kqz::sql::kNotFound);
        return Fail(kSourceAcl, code, kqz::sql::kNotFound, s, line, "Set Access List", table, op, what);
    };

    // Whom the entry is for.
    int32_t patron = 0;
    // A public entry belongs to no patron: the order's name is not looked up and the entry is
    // stored under patron 0.
    if (a.entryKind != kPublicEntry) {
        int16_t type = 0;
        const int32_t sql = LdbSelectPatrons3(s, a.name.c_str(), &patron, &type);
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_ROW_MISSING, __LINE__, "PATRONS", "Select3", a.name);
        if (sql != 0)
            return db(sql, __LINE__, "PATRONS", "Select3");
        // The name must be of the kind the entry claims: a group's name (type 1) with entry kind 3
        // is refused, and so is a user's name with entry kind 2.
        if ((a.entryKind == kUserEntry && type != kUser) || (a.entryKind == kGroupEntry && type != kGroup))
            return Fail(kSourceAcl, LS_RC_ACL_KIND_MISMATCH, 0, s, __LINE__, a.name, std::to_string(a.entryKind));
    }
    // Which list.
    int32_t list = 0;
    if (a.objectKind == '1') {
        const ItemId item(a.itemId);
        const int32_t sql = LdbSelectItemACL(s, item.id, &list);
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_ROW_MISSING, __LINE__, "ITEMS", "SelectACL", a.itemId);
        if (sql != 0)
            return db(sql, __LINE__, "ITEMS", "SelectACL");
    } else {
        const int32_t sql = LdbSelectViewACL(s, a.view, &list);
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_NO_ROW_TO_CHANGE, __LINE__, "VIEWDEFS", "SelectACL", std::to_string(a.view));
        if (sql != 0)
            return db(sql, __LINE__, "VIEWDEFS", "SelectACL");
    }

    int32_t sql = 0;
    // A delete gives nobody a privilege, so it reads no privilege set and makes no comparison. The
    // entry is found by list, patron and entry kind together.
    if (a.action == '2') {
        sql = LdbDeleteACLRecord(s, list, patron, a.entryKind);
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_NO_ROW_TO_CHANGE, __LINE__, "ACCESSLIST", "Delete", std::to_string(list));
        if (sql != 0)
            return db(sql, __LINE__, "ACCESSLIST", "Delete");
    } else {
        uint8_t bits[LLS_PRIVSET_BYTES];
        int16_t privCode = 0;
        sql = LdbSelectPrivAndCode(s, a.privSet.c_str(), bits, &privCode);
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_ROW_MISSING, __LINE__, "PRIVILEGES", "SelectPriv&Code", a.privSet);
        if (sql != 0)
            return db(sql, __LINE__, "PRIVILEGES", "SelectPriv&Code");
        // Compares the set to be given with the session patron's own privileges, before the insert
        // or update; any result but 0 refuses the order. Changing an entry is held to this just as
        // adding one is.
        if (LLsComparePrivileges(s->patron.abPrivileges, bits) != 0)
            return Fail(kSourceAcl, LS_RC_NOT_COVERED, 0, s, __LINE__, std::to_string(privCode), SessionPatron(s));
        const char *op = a.action == '0' ? "Insert" : "Update";
        sql = a.action == '0' ? LdbInsertNewACLRecord(s, list, patron, a.entryKind, privCode)
                              : LdbUpdateACLRecord(s, list, patron, a.entryKind, privCode);
        // Handled ahead of the general failure so that an entry already on the list gets its own
        // code.
        if (sql == kqz::sql::kDuplicateKey) {
            reply::SetSecondary(r, sql);
            return Fail(kSourceAcl, LS_RC_ACL_DUPLICATE, static_cast<ULONG>(sql), s, __LINE__, "Set Access List",
                        "ACCESSLIST", op, std::to_string(list));
        }
        if (sql == kqz::sql::kNotFound)
            return missing(LS_RC_NO_ROW_TO_CHANGE, __LINE__, "ACCESSLIST", op, std::to_string(list));
        if (sql != 0)
            return db(sql, __LINE__, "ACCESSLIST", op);
    }
    sec::SetChanged(r, 1);
    NoteSecurityChangeInUnit(s);
    return 0;
}

} // namespace kqz::ls

extern "C" {

// Returns the code an item already has, or draws a new one and records it. On return *plCode holds
// the code if the result is 0 and otherwise the SQL code of the failure, so a caller must look at
// the result before using it. Null arguments are refused without writing to it.
KQZAPI APIRET LLsGetACLCode(LS_SESSION_DATA *pSession, const char *pchItemId, int32_t fCreate, int32_t *plCode)
{
    if (!pSession || !pchItemId || !plCode)
        return ERROR_INVALID_PARAMETER;
    // Copies up to 16 characters and stops early at a terminator, so the caller's id need not be
    // terminated if it has 16. Unlike ItemId, a shorter id is not padded with blanks.
    char item[17] = {};
    std::memcpy(item, pchItemId, strnlen(pchItemId, 16));
    int32_t code = 0;
    int32_t sql = LdbSelectACLCode(pSession, item, &code);
    if (sql == 0) {
        *plCode = code;
        return 0;
    }
    if (sql != kqz::sql::kNotFound) {
        *plCode = sql;
        return LS_RC_ACL_CODE_READ;
    }
    // Without fCreate a code is made only if the count for this item is exactly 1; with it the
    // count is skipped. In both cases a missing code leads to an insert.
    if (!fCreate) {
        int16_t count = 0;
        sql = LdbSelectCountACLItemID(pSession, item, &count);
        if (sql != 0) {
            *plCode = sql;
            return LS_RC_ACL_COUNT_READ;
        }
        if (count != 1) {
            *plCode = kqz::sql::kNotFound;
            return LS_RC_ACL_ITEM_COUNT;
        }
    }
    // The bound lies below the int32_t maximum of 2147483647, so a draw within it keeps its value
    // in the cast.
    code = static_cast<int32_t>(LLsLibRandom(kAclCodeBound));
    sql = LdbInsertNewACLCode(pSession, code, item);
    if (sql == 0) {
        *plCode = code;
        return 0;
    }
    *plCode = sql;
    // A duplicate key is told apart from other insert failures, and no second code is drawn here:
    // trying again is left to the caller.
    return sql == kqz::sql::kDuplicateKey ? LS_RC_ACL_CODE_TAKEN : LS_RC_ACL_CODE_INSERT;
}

} // extern "C"
