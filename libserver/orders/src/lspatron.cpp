// An administrator's orders on patrons: define, change and delete users and
// groups (1056), and add or remove a user's membership in a group (1089).
//
// Every field is checked before a statement runs. A change or a delete needs
// the caller's privilege set to cover the target's (else the caller could
// reset the password of a patron stronger than itself and log on as it), and
// a patron changes its own password only through the connect order, which
// asks for the old one. Each handler holds its catalogue table's mutex while
// it runs, so definitions of all children go one at a time; the unit of work
// is the client's, ended by its end-transaction order.
#include "lssec.h"

#include "kqzllcm.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using kqz::ls::DatabaseFailure;
using kqz::ls::Fail;
using kqz::ls::SessionPatron;
using kqz::ls::sec::PatronOrder;

constexpr const char *kSourcePatron = "KQZPLLPT";
constexpr const char *kSourceGroup = "KQZPLLGR";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH;
// Both orders on patrons, definition and membership, use this one layout, and each handler refuses
// a length that is not exactly this before it decodes any field.
constexpr uint32_t kOrderLength = sizeof(LS_DEFPATRON_ORDER);
// User ids are drawn from 0 to this bound, and a define tries this many.
constexpr uint32_t kUserIdBound = 2147483646u;
constexpr int kInsertAttempts = 3;
// The access-list item a define resolves its object server and collection for.
constexpr const char *kNoItem = "*NOT APPLICABLE*";
// Define starts from this date and replaces it only for a user, so it is what a group's row gets.
constexpr const char *kGroupPasswordDate = "9999-12-31";
// Eight blanks and no terminating zero: a field of fixed width, not a C string. It fills the
// password argument for a new group and for a change that gives no password.
constexpr const char kBlankPassword[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// The numbers of the row's type column. The order names the same two kinds by the characters '0'
// and '1', so the two must not be compared directly.
constexpr int16_t kUser = 0, kGroup = 1;

// '0' defines, '1' changes and '2' deletes. The membership handler does not use this test, because
// it answers '1' with a code of its own.
bool IsAction(char c)
{
    return c == '0' || c == '1' || c == '2';
}

// The rows the last statement changed.
int32_t RowsChanged()
{
    // The count is the third 4-byte number of the SQLERRD group, hence offset 8. It belongs to the
    // latest statement, so it has to be fetched before another one runs.
    uint8_t ca[LDB_SQLCA_SIZE];
    LdbQuerySqlca(ca);
    return static_cast<int32_t>(kqz::field::Get32(ca + LDB_SQLCA_SQLERRD + 8));
}

// A patron's row as a change reads it and writes it back.
struct PatronRow {
    // Read with the row but never written back: the updates get the order's password, or blanks,
    // together with a flag that says which.
    char password[9] = {};
    // No field of the order alters this one; a change hands it back as it was read.
    int32_t manager = 0;
    int16_t privCode = 0;
    int32_t aclCode = 0;
    int32_t owner = 0;
    int16_t security = 0, itemSecurity = 0;
    int16_t objServ = 0, coll = 0;
    int16_t type = 0;
};

// Carries out one decoded order. DefinePatronHandler creates it once the table is held and calls
// exactly one of Define, Change or Delete. Each returns 0 or the code of the first check or
// statement that failed, and puts the count of changed rows in the reply only after its main
// statement succeeded.
class PatronDefinition {
public:
    PatronDefinition(LS_SESSION_DATA *s, const PatronOrder &p, void *reply) : s_(s), p_(p), r_(reply) {}

    APIRET Define();
    APIRET Change();
    APIRET Delete();

private:
    // A refusal by one of the order's own checks: it is reported with 0 as the inner code, and the
    // reply is left alone.
    template <typename... Inserts>
    APIRET Refuse(APIRET code, ULONG line, const Inserts &...inserts)
    {
        return Fail(kSourcePatron, code, 0, s_, line, inserts...);
    }
    // A failed statement: unlike Refuse it hands on the SQL code and the reply as well.
    template <typename... Inserts>
    APIRET Db(int32_t sql, ULONG line, const Inserts &...inserts)
    {
        return DatabaseFailure(kSourcePatron, s_, r_, sql, line, inserts...);
    }
    // The object server and collection of the names: their codes.
    APIRET Resolve(const std::string &objServ, const std::string &coll, int16_t *osCode, int16_t *collCode);
    // The privilege set of the name, which the caller must cover: its code.
    APIRET PrivilegeSet(APIRET notFound, const char *notFoundInsert, int16_t *code);
    // On failure *code holds the secondary code instead of an access-list code, so a caller must
    // not go on with it.
    APIRET AccessList(int32_t *code);
    APIRET ResetFailedLogons(const std::string &name);

    LS_SESSION_DATA *s_;
    // A reference, not a copy: the decoded order must outlive this object.
    const PatronOrder &p_;
    void *r_;
};

APIRET PatronDefinition::Resolve(const std::string &objServ, const std::string &coll, int16_t *osCode,
                                 int16_t *collCode)
{
    // The buffers start as zeros and the copies stop one short of their size, so both names stay
    // terminated. An object server name is cut at 26 characters and a collection name at 44.
    char os[27] = {}, cl[45] = {};
    std::memcpy(os, objServ.data(), std::min(objServ.size(), sizeof os - 1));
    std::memcpy(cl, coll.data(), std::min(coll.size(), sizeof cl - 1));
    int32_t sql = 0;
    LS_OBJSERV_CACHE *entry = nullptr;
    LS_OBJSERV_RESOLUTION res{};
    // Both names are resolved in one call, which is why Change must supply the pair even when the
    // order gives only one of them. The two codes are stored only on success.
    const APIRET rc = LLsChkObjSMS(s_, 0, '0', '0', os, cl, kNoItem, &sql, &entry, &res);
    if (rc != 0) {
        kqz::ls::reply::SetSecondary(r_, sql);
        return Fail(kSourcePatron, rc, static_cast<ULONG>(sql), s_, __LINE__, objServ, coll, "NO DEFAULTS");
    }
    *osCode = res.sObjServCode;
    *collCode = res.sCollCode;
    return 0;
}

// The caller chooses the code and first insert for an unknown name, since Define and Change answer
// that case differently.
APIRET PatronDefinition::PrivilegeSet(APIRET notFound, const char *notFoundInsert, int16_t *code)
{
    uint8_t bits[LLS_PRIVSET_BYTES] = {};
    const int32_t sql = LdbSelectPrivAndCode(s_, p_.privSet.c_str(), bits, code);
    if (sql == kqz::sql::kNotFound)
        return Refuse(notFound, __LINE__, notFoundInsert, p_.privSet);
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PRIVILEGES", "Select");
    // The set's code is already in *code when this test refuses it, so callers have to stop on a
    // nonzero return rather than look at the code.
    if (LLsComparePrivileges(s_->patron.abPrivileges, bits) != 0)
        return Refuse(LS_RC_NOT_COVERED, __LINE__, std::to_string(*code), SessionPatron(s_));
    return 0;
}

APIRET PatronDefinition::AccessList(int32_t *code)
{
    // The name is padded with blanks to 16 characters and ends in a zero: a name of 5 characters
    // gets 11 blanks. A longer one is cut at 16.
    char item[17] = {};
    std::memset(item, ' ', 16);
    std::memcpy(item, p_.aclItem.data(), std::min<std::size_t>(p_.aclItem.size(), 16));
    const APIRET rc = LLsGetACLCode(s_, item, 0, code);
    if (rc != 0) {
        kqz::ls::reply::SetSecondary(r_, *code);
        return Refuse(rc, __LINE__, p_.aclItem);
    }
    return 0;
}

// Does nothing unless the order asks for the reset. It runs a statement of its own, so callers
// record RowsChanged first; otherwise the reply would count this update instead of the main one.
APIRET PatronDefinition::ResetFailedLogons(const std::string &name)
{
    if (!p_.reset)
        return 0;
    const int32_t sql = LdbUpdateFailedLogons(s_, name.c_str(), 0);
    // These two codes go back to the caller as they are, without the report and the reply entry
    // that Db makes for other failures.
    if (sql == LLI_TABLE_BUSY || sql == LLI_NO_TABLES)
        return static_cast<APIRET>(sql);
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Update");
    return 0;
}

// A user must bring every field, and the checks run in a fixed order, so the first one missing
// decides the answer. A group skips them all and is inserted with the defaults set here: zero
// codes, a blank password and the fixed date.
APIRET PatronDefinition::Define()
{
    if (!p_.named || p_.user.empty())
        return Refuse(LS_RC_NOT_NAMED, __LINE__, SessionPatron(s_));
    const char *password = kBlankPassword;
    int16_t osCode = 0, collCode = 0, privCode = 0, security = 0, itemSecurity = 0;
    int32_t owner = 0, aclCode = 0;
    bool ownsItself = false;
    std::string date = kGroupPasswordDate;
    int16_t type = kGroup;
    if (p_.type == '0') {
        type = kUser;
        if (!p_.passwordGiven)
            return Refuse(LS_RC_NO_PASSWORD_GIVEN, __LINE__, p_.user);
        if (!p_.objServGiven)
            return Refuse(LS_RC_NO_OBJSERV_GIVEN, __LINE__, p_.user);
        if (!p_.collGiven)
            return Refuse(LS_RC_NO_COLL_GIVEN, __LINE__, p_.user);
        if (APIRET rc = Resolve(p_.objServ, p_.coll, &osCode, &collCode))
            return rc;
        if (!p_.privSetGiven)
            return Refuse(LS_RC_NO_PRIVSET_GIVEN, __LINE__, p_.user);
        if (APIRET rc = PrivilegeSet(LS_RC_PRIVSET_UNKNOWN, "PRIVILEGES", &privCode))
            return rc;
        if (!p_.ownerGiven)
            return Refuse(LS_RC_NO_OWNER_GIVEN, __LINE__, p_.user);
        // A patron that owns itself has no id to look up yet. The flag defers this to the insert,
        // where each attempt passes its own newly drawn id as the owner.
        if (p_.owner == p_.user) {
            ownsItself = true;
        } else {
            const int32_t sql = LdbSelectPatronsUserID(s_, p_.owner.c_str(), &owner);
            if (sql == kqz::sql::kNotFound)
                return Refuse(LS_RC_OWNER_UNKNOWN, __LINE__, p_.owner);
            if (sql != 0)
                return Db(sql, __LINE__, "Define Patron", "PATRONS", "Select");
        }
        if (!p_.securityGiven)
            return Refuse(LS_RC_NO_SECURITY_GIVEN, __LINE__, p_.user);
        if (!p_.itemSecurityGiven)
            return Refuse(LS_RC_NO_ITEMSEC_GIVEN, __LINE__, p_.user);
        if (!p_.aclGiven)
            return Refuse(LS_RC_NO_ACL_GIVEN, __LINE__, p_.user);
        if (APIRET rc = AccessList(&aclCode))
            return rc;
        security = p_.security;
        itemSecurity = p_.itemSecurity;
        password = p_.password;
        date = kqz::ls::DatePlusDays(s_->control.sPasswordDuration);
    } else if (p_.type != '1') {
        return Refuse(LS_RC_BAD_PATRON_TYPE, __LINE__, std::string(1, p_.type));
    }
    // A name that is taken would fail every attempt as a collision of ids.
    int32_t existing = 0;
    // Here "not found" is the good outcome, and finding a row is the refusal.
    int32_t sql = LdbSelectPatronsUserID(s_, p_.user.c_str(), &existing);
    if (sql == 0)
        return Refuse(LS_RC_DUPLICATE, __LINE__, "PATRONS", p_.user);
    if (sql != kqz::sql::kNotFound)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Select");
    int32_t id = 0;
    // Each attempt draws a new id and the first success ends the loop. If two inserts fail and the
    // third succeeds, sql is 0 and id is the third number. The tests below therefore see a failure
    // only when all three attempts failed, and it is that of the last.
    for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
        id = static_cast<int32_t>(LLsLibRandom(kUserIdBound));
        sql = LdbInsertPatrons(s_, id, p_.user.c_str(), password, s_->patron.lPatronNumber, privCode, aclCode,
                               ownsItself ? id : owner, security, itemSecurity, osCode, collCode, type, date.c_str());
        if (sql == 0)
            break;
    }
    // The name was found free just above, with the table held, so a duplicate key is put down to
    // the ids.
    if (sql == kqz::sql::kDuplicateKey)
        return Refuse(LS_RC_USERID_COLLISIONS, __LINE__, p_.user, std::to_string(id));
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Insert");
    kqz::ls::sec::SetChanged(r_, RowsChanged());
    return type == kUser ? ResetFailedLogons(p_.user) : 0;
}

// The update statements for a user write all the columns together. The row is therefore read
// first, the fields given in the order are laid over it, and the rest goes back with its old
// values.
APIRET PatronDefinition::Change()
{
    const std::string me = SessionPatron(s_);
    if (p_.passwordGiven && p_.user == me)
        return Refuse(LS_RC_OWN_PATRON, __LINE__, p_.user);
    if (p_.rename && p_.newName.empty())
        return Refuse(LS_RC_NOT_NAMED, __LINE__, p_.user);
    int32_t sql = 0;
    // The cover check's code is returned without a further report; only its SQL code is added to
    // the reply.
    if (APIRET rc = LLsCheckPatronCover(s_, p_.user.c_str(), &sql)) {
        kqz::ls::reply::SetSecondary(r_, sql);
        return rc;
    }
    PatronRow row;
    sql = LdbSelectPatrons4(s_, p_.user.c_str(), row.password, &row.manager, &row.privCode, &row.aclCode, &row.owner,
                            &row.security, &row.itemSecurity, &row.objServ, &row.coll, &row.type);
    if (sql == kqz::sql::kNotFound)
        return Refuse(LS_RC_PATRON_UNKNOWN, __LINE__, p_.user);
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Select");

    // A group can only be renamed, and the order must also name the type as '1'. This branch
    // returns by itself, so everything after it deals with users.
    if (row.type != kUser) {
        if (p_.type != '1' || !p_.rename)
            return Refuse(LS_RC_GROUP_CHANGE, __LINE__, p_.user);
        sql = LdbUpdatePatronGroupName(s_, p_.user.c_str(), p_.newName.c_str());
        if (sql == kqz::sql::kNotFound)
            return Refuse(LS_RC_PATRON_UNKNOWN, __LINE__, p_.user);
        if (sql == kqz::sql::kDuplicateKey)
            return Refuse(LS_RC_DUPLICATE, __LINE__, "PATRONS", p_.newName);
        if (sql != 0)
            return Db(sql, __LINE__, "Define Patron", "PATRONS", "Update");
        kqz::ls::sec::SetChanged(r_, RowsChanged());
        return 0;
    }

    // Stays empty unless a password is given, in step with passwordFlag being 0.
    std::string date;
    if (p_.passwordGiven)
        date = kqz::ls::DatePlusDays(s_->control.sPasswordDuration);
    if (p_.objServGiven || p_.collGiven) {
        std::string objServ = p_.objServ, coll = p_.coll;
        // With only a collection given, for example, the object server's name is looked up from
        // the row's code and then resolved together with the new collection.
        if (!p_.objServGiven || !p_.collGiven) {
            // The one not given keeps its current value, by name.
            LS_OBJSERV_CACHE *entry = nullptr;
            LS_OBJSERV_RESOLUTION current{};
            const APIRET rc = LLsChkObjSMSByCode(s_, 0, row.objServ, row.coll, &entry, &current);
            if (rc != 0)
                return Refuse(rc, __LINE__, std::to_string(row.objServ), std::to_string(row.coll));
            if (!p_.collGiven)
                coll = current.szCollName;
            if (!p_.objServGiven) {
                char name[27] = {}, sysid[9] = {}, txn[9] = {}, hlq[9] = {};
                int16_t flags = 0;
                sql = LdbSelectObjectServer3(s_, row.objServ, name, sysid, txn, hlq, &flags);
                if (sql != 0)
                    return Db(sql, __LINE__, "Define Patron", "OBJSERVER", "Select");
                objServ = kqz::ls::TextField(name, 26);
            }
        }
        // Overwrites the row's two codes, so the current names have to be looked up before this
        // call.
        if (APIRET rc = Resolve(objServ, coll, &row.objServ, &row.coll))
            return rc;
    }
    if (p_.privSetGiven) {
        if (APIRET rc = PrivilegeSet(LS_RC_NOT_FOUND, "QDTPATRONS", &row.privCode))
            return rc;
    }
    if (p_.ownerGiven && p_.owner != p_.user && (!p_.rename || p_.owner != p_.newName)) {
        sql = LdbSelectPatronsUserID(s_, p_.owner.c_str(), &row.owner);
        if (sql == kqz::sql::kNotFound)
            return Refuse(LS_RC_NOT_FOUND, __LINE__, "QDTPATRONS", p_.owner);
        if (sql != 0)
            return Db(sql, __LINE__, "Define Patron", "PATRONS", "Select");
    }
    if (p_.securityGiven)
        row.security = p_.security;
    if (p_.itemSecurityGiven)
        row.itemSecurity = p_.itemSecurity;
    if (p_.aclGiven) {
        if (APIRET rc = AccessList(&row.aclCode))
            return rc;
    }
    const char *password = p_.passwordGiven ? p_.password : kBlankPassword;
    const int32_t passwordFlag = p_.passwordGiven ? 1 : 0;
    if (p_.rename)
        sql = LdbUpdatePatrons2(s_, p_.user.c_str(), p_.newName.c_str(), password, row.manager, row.privCode,
                                row.aclCode, row.owner, row.security, row.itemSecurity, row.objServ, row.coll,
                                passwordFlag, date.c_str());
    else
        sql = LdbUpdatePatrons1(s_, p_.user.c_str(), password, row.manager, row.privCode, row.aclCode, row.owner,
                                row.security, row.itemSecurity, row.objServ, row.coll, passwordFlag, date.c_str());
    if (sql == kqz::sql::kDuplicateKey)
        return Refuse(LS_RC_DUPLICATE, __LINE__, "PATRONS", p_.newName);
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Update");
    kqz::ls::sec::SetChanged(r_, RowsChanged());
    kqz::ls::NoteSecurityChangeInUnit(s_);
    // After a rename the row is found only under its new name, so the reset must use that one.
    return ResetFailedLogons(p_.rename ? p_.newName : p_.user);
}

// Deleting oneself is refused before any statement runs.
APIRET PatronDefinition::Delete()
{
    if (p_.user == SessionPatron(s_))
        return Refuse(LS_RC_OWN_PATRON, __LINE__, p_.user);
    int32_t sql = 0;
    if (APIRET rc = LLsCheckPatronCover(s_, p_.user.c_str(), &sql)) {
        kqz::ls::reply::SetSecondary(r_, sql);
        return rc;
    }
    sql = LdbDeletePatrons(s_, p_.user.c_str());
    if (sql == kqz::sql::kNotFound)
        return Refuse(LS_RC_PATRON_UNKNOWN, __LINE__, p_.user);
    if (sql != 0)
        return Db(sql, __LINE__, "Define Patron", "PATRONS", "Delete");
    kqz::ls::sec::SetChanged(r_, RowsChanged());
    kqz::ls::NoteSecurityChangeInUnit(s_);
    return 0;
}

} // namespace

namespace kqz::ls {

APIRET DefinePatronHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, kReplyLength, Wire(ReplyCode::kDefPatron), ppEnd);
    // Checked before decoding, which reads the fields of the full layout.
    if (h.ulLength != kOrderLength)
        return Fail(kSourcePatron, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const PatronOrder p = sec::DecodePatronOrder(order);
    if (!IsAction(p.action))
        return Fail(kSourcePatron, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, p.action));
    // Taken after the checks that need no table and before the first statement, so a malformed
    // order never waits for the table.
    if (const APIRET held = HoldTableForUnit(s, LS_TABLE_PATRONS, "PATRON"); held != 0)
        return held;
    PatronDefinition d(s, p, r);
    // IsAction has let through only three characters, so the last branch can only be '2'.
    return p.action == '0' ? d.Define() : p.action == '1' ? d.Change() : d.Delete();
}

APIRET PatronGroupHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, kReplyLength, Wire(ReplyCode::kDefGroup), ppEnd);
    if (h.ulLength != kOrderLength)
        return Fail(kSourceGroup, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const PatronOrder p = sec::DecodePatronOrder(order);
    // A membership is just a pair of ids with nothing in it to change, so '1' gets its own code
    // rather than that of an unknown action.
    if (p.action == '1')
        return Fail(kSourceGroup, LS_RC_MEMBERSHIP_CHANGE, 0, s, __LINE__, p.user, p.group);
    if (p.action != '0' && p.action != '2')
        return Fail(kSourceGroup, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, p.action));
    if (const APIRET held = HoldTableForUnit(s, LS_TABLE_PATGRP, "PATRON GROUP"); held != 0)
        return held;
    auto db = [&](int32_t sql, ULONG line, const char *table, const char *op) {
        return DatabaseFailure(kSourceGroup, s, r, sql, line, "Define Group", table, op);
    };
    int32_t member = 0, group = 0;
    int16_t type = 0;
    int32_t sql = LdbSelectPatrons3(s, p.user.c_str(), &member, &type);
    if (sql == kqz::sql::kNotFound)
        return Fail(kSourceGroup, LS_RC_NO_MEMBER, 0, s, __LINE__, p.user);
    if (sql != 0)
        return db(sql, __LINE__, "PATRONS", "Select3");
    // Only users can be members, so groups do not nest.
    if (type != kUser)
        return Fail(kSourceGroup, LS_RC_GROUP_AS_MEMBER, 0, s, __LINE__, p.user);
    // Reuses type, which is why the member's type has to be tested before this select.
    sql = LdbSelectPatrons3(s, p.group.c_str(), &group, &type);
    if (sql == kqz::sql::kNotFound)
        return Fail(kSourceGroup, LS_RC_NO_GROUP, 0, s, __LINE__, p.group);
    if (sql != 0)
        return db(sql, __LINE__, "PATRONS", "Select3");
    if (type != kGroup)
        return Fail(kSourceGroup, LS_RC_USER_AS_GROUP, 0, s, __LINE__, p.group);
    if (p.action == '0') {
        sql = LdbInsertPatronGroup(s, member, group);
        // The pair is already there: the user is a member of this group.
        if (sql == kqz::sql::kDuplicateKey)
            return Fail(kSourceGroup, LS_RC_DUPLICATE, 0, s, __LINE__, "PATRONGROUP");
        if (sql != 0)
            return db(sql, __LINE__, "PATRONGROUP", "Insert");
    } else {
        sql = LdbDeletePatronGroup(s, member, group);
        if (sql == kqz::sql::kNotFound)
            return Fail(kSourceGroup, LS_RC_NOT_FOUND, 0, s, __LINE__, "PATRONSGROUP");
        if (sql != 0)
            return db(sql, __LINE__, "PATRONGROUP", "Delete");
    }
    // Reached only when the insert or delete of the one pair succeeded, so the count is fixed at
    // 1.
    sec::SetChanged(r, 1);
    NoteSecurityChangeInUnit(s);
    return 0;
}

} // namespace kqz::ls
