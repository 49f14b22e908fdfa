/*
 * Patrons (QDTPATRONS) and patron groups (QDTPATRONGROUP).
 *
 * The password a client sends is an 8-byte enciphered value; it is stored as an
 * Argon2id hash and never handed back: reads give 8 blanks in its place, and
 * LdbCheckPatronPassword compares. A value of 8 blanks means "no password" (a
 * group) and is stored as one blank, which no value ever matches.
 */
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "ldbexec.h"
#include "ldbpwrecord.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kqz::ldb;

namespace {

// Fixed widths of the patron name and of a date, the latter being as long as the first part of a
// time stamp that kSelPassword cuts out to compare it with.
constexpr std::size_t kName = 26;
constexpr std::size_t kDate = 10;
// Counts bytes, not single bits: a privileges record is 2 bytes of code and these 50, so 52 in
// all.
constexpr std::size_t kPrivBits = 50;

const StatementText kSelUserId("SELECT USERID FROM QDTPATRONS WHERE USERNAME = ?");
const StatementText kSel1("SELECT USERID, USERPRIVCODE, DFLTOBJSERVCODE FROM QDTPATRONS WHERE USERNAME = ?");
// The third column is a literal blank, so the caller's text field gets a defined value without a
// column being read.
const StatementText kSel2("SELECT USERID, USERPRIVCODE, ' ' FROM QDTPATRONS WHERE USERNAME = ?");
const StatementText kSel3("SELECT USERID, TYPEOFUSER FROM QDTPATRONS WHERE USERNAME = ?");
// The leading blank stands in the place of the password, which keeps the output list aligned with
// the parameters and the stored hash out of the result.
const StatementText kSel4("SELECT ' ', MANAGER, USERPRIVCODE, DFLTACCLISTCODE, DFLTITEMOWNER, SECURITY, "
                          "DFLTITEMSECURITY, DFLTOBJSERVCODE, DFLTCOLLCODE, TYPEOFUSER FROM QDTPATRONS "
                          "WHERE USERNAME = ?");
const StatementText kSel6("SELECT USERID, USERPRIVCODE, DFLTOBJSERVCODE, DFLTCOLLCODE FROM QDTPATRONS "
                          "WHERE USERNAME = ?");
// The password, whether its change is due (on the day itself too) and the
// privilege code, in one round trip: every logon that does not change the
// password needs them all.
const StatementText kSelPassword("SELECT PASSWORD, CASE WHEN PASSWDCHNGDT <= substr(CURRENT TIMESTAMP, 1, 10) "
                                 "THEN 1 ELSE 0 END, USERPRIVCODE FROM QDTPATRONS WHERE USERNAME = ?");
const StatementText kFetchAll("SELECT USERID, USERNAME, ' ', MANAGER, USERPRIVCODE, DFLTACCLISTCODE, DFLTITEMOWNER, "
                              "SECURITY, DFLTITEMSECURITY, DFLTOBJSERVCODE, DFLTCOLLCODE, TYPEOFUSER, PASSWDCHNGDT, "
                              "FAILEDLOGONS FROM QDTPATRONS ORDER BY USERID");
// Fourteen columns and thirteen markers: the failed logon count is a literal 0, so a new patron
// starts without failures.
const StatementText kInsert("INSERT INTO QDTPATRONS (USERID, USERNAME, PASSWORD, MANAGER, USERPRIVCODE, "
                            "DFLTACCLISTCODE, DFLTITEMOWNER, SECURITY, DFLTITEMSECURITY, DFLTOBJSERVCODE, "
                            "DFLTCOLLCODE, TYPEOFUSER, PASSWDCHNGDT, FAILEDLOGONS) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
// A macro, because adjacent string literals can be joined into one statement text. Four updates
// share it, and their bind lists must hold these eight values in this order: adding a column means
// adding a value in all four. USERID and TYPEOFUSER are absent, so an update does not change them.
#define KQZ_PATRON_SET                                                                      \
    "MANAGER = ?, USERPRIVCODE = ?, DFLTACCLISTCODE = ?, DFLTITEMOWNER = ?, SECURITY = ?, " \
    "DFLTITEMSECURITY = ?, DFLTOBJSERVCODE = ?, DFLTCOLLCODE = ?"
// The password goes before the shared columns and its change date after them, which splits the two
// in the bind list.
const StatementText kUpdate1Pw("UPDATE QDTPATRONS SET PASSWORD = ?, " KQZ_PATRON_SET ", PASSWDCHNGDT = ? "
                               "WHERE USERNAME = ?");
const StatementText kUpdate1("UPDATE QDTPATRONS SET " KQZ_PATRON_SET " WHERE USERNAME = ?");
const StatementText kUpdate2Pw("UPDATE QDTPATRONS SET USERNAME = ?, PASSWORD = ?, " KQZ_PATRON_SET
                               ", PASSWDCHNGDT = ? WHERE USERNAME = ?");
const StatementText kUpdate2("UPDATE QDTPATRONS SET USERNAME = ?, " KQZ_PATRON_SET " WHERE USERNAME = ?");
const StatementText kUpdateName("UPDATE QDTPATRONS SET USERNAME = ? WHERE USERNAME = ?");
const StatementText kUpdatePassword("UPDATE QDTPATRONS SET PASSWORD = ?, PASSWDCHNGDT = ? WHERE USERNAME = ?");
// A hash made with other parameters, replaced by one of the same password: only while the
// row still holds the text that was verified.
const StatementText kRehash("UPDATE QDTPATRONS SET PASSWORD = ? WHERE USERNAME = ? AND PASSWORD = ?");
// What goes with a patron: its memberships both ways, its access-list entries and its
// check-outs. Its names go through the foreign key.
const StatementText kDeleteGroups("DELETE FROM QDTPATRONGROUP WHERE USERID IN (SELECT USERID FROM QDTPATRONS "
                                  "WHERE USERNAME = ?) OR GROUPID IN (SELECT USERID FROM QDTPATRONS "
                                  "WHERE USERNAME = ?)");
// Entries whose USERKIND is 0 are kept even if their number equals the patron's USERID.
const StatementText kDeleteAccess("DELETE FROM QDTACCESSLIST WHERE USERKIND <> 0 AND USERID IN (SELECT USERID "
                                  "FROM QDTPATRONS WHERE USERNAME = ?)");
const StatementText kDeleteCheckouts("DELETE FROM QDTCHECKEDOUT WHERE USERNAME = ?");
const StatementText kDelete("DELETE FROM QDTPATRONS WHERE USERNAME = ?");
const StatementText kInsertGroup("INSERT INTO QDTPATRONGROUP (USERID, GROUPID) VALUES (?, ?)");
const StatementText kDeleteGroup("DELETE FROM QDTPATRONGROUP WHERE USERID = ? AND GROUPID = ?");
const StatementText kFetchGroups("SELECT GROUPID FROM QDTPATRONGROUP WHERE USERID = ? ORDER BY GROUPID");
const StatementText kFetchAllGroups("SELECT USERID, GROUPID FROM QDTPATRONGROUP ORDER BY USERID, GROUPID");

// The 8-byte value of a password field: up to its first NUL, the rest zero.
std::array<uint8_t, 8> PasswordValue(const char *field, bool &none)
{
    // Starting from zeros means that what follows the first NUL in the field has no influence:
    // "AB" gives 41 42 and six zero bytes, whatever comes after it.
    std::array<uint8_t, 8> v{};
    // Stays true for a null field, an empty one and one of blanks. One other character is enough
    // to clear it, so " A" is a password, with its leading blank kept.
    none = true;
    for (std::size_t i = 0; field && i < 8 && field[i] != '\0'; ++i) {
        v[i] = static_cast<uint8_t>(field[i]);
        if (field[i] != ' ')
            none = false;
    }
    return v;
}

// The stored form: a hash, or one blank for no password. Empty when hashing failed.
std::string StoredPassword(const char *field)
{
    // Set by PasswordValue on each path, so it needs no value here.
    bool none;
    auto v = PasswordValue(field, none);
    // The single blank is not an empty string, so it passes the callers' test for a failed hash
    // and is written like any other value.
    std::string s = none ? std::string(" ") : kqz::libdb::HashPassword(v);
    // sodium_memzero is used because a plain memset of a variable that is not read again may be
    // removed by the compiler.
    sodium_memzero(v.data(), v.size());
    return s;
}

// A delete that finds no rows is a normal outcome for a patron without memberships, access entries
// or check-outs, and must not stop the steps after it.
bool Ok(int32_t rc)
{
    return rc == 0 || rc == kqz::sql::kNotFound;
}

// Counts password checks that were not answered from a recent record. Atomic, so concurrent checks
// do not lose a count; it starts again at 0 with the process.
std::atomic<uint64_t> slowVerifications{0};

std::string_view NameOf(const char *name)
{
    // A name that fills its 26 characters may have no NUL, hence the bounded length. The view
    // points into the caller's buffer and must not outlive it; trailing blanks are kept, and null
    // gives an empty view.
    return name ? std::string_view(name, strnlen(name, kName)) : std::string_view();
}

// The longest a verification is taken on trust by default, in seconds.
constexpr uint64_t kDefaultTrustSeconds = 60;

// How long a verification of this session's patron is taken on trust: the
// setting KQZLOGONTRUST in seconds (0: never), and never longer than the
// session's client time-out, after which the patron's child gives the session
// up anyway.
uint64_t TrustMs(const LS_SESSION_DATA *s)
{
    // Worked in milliseconds, while the setting is in seconds. With KQZLOGONTRUST at 120 and a
    // client time-out of 45000 the result is 45000, provided kMaxAgeMs is not lower still.
    uint64_t ms = kDefaultTrustSeconds * 1000;
    if (const char *v = std::getenv("KQZLOGONTRUST"); v && *v) {
        char *end = nullptr;
        const long long seconds = std::strtoll(v, &end, 10);
        // The whole text must be a number: "30s" or a negative value is ignored and the default
        // stays. Limiting the seconds before multiplying keeps a huge setting from overflowing.
        if (end && *end == '\0' && seconds >= 0)
            ms = static_cast<uint64_t>(std::min<long long>(seconds, kqz::ldb::pwrecord::kMaxAgeMs / 1000)) * 1000;
    }
    // A time-out of 0 or less sets no limit, and neither does a null session. It can shorten the
    // time but not lengthen it.
    if (s && s->control.lClientTimeout > 0)
        ms = std::min<uint64_t>(ms, static_cast<uint64_t>(s->control.lClientTimeout));
    // Applied once more at the end so that the built-in default also keeps to the limit.
    return std::min(ms, kqz::ldb::pwrecord::kMaxAgeMs);
}

// What the patron may do, as a record of a verification keeps it: its
// privilege code and the set's bits. False when they cannot be read.
bool Privileges(LS_SESSION_DATA *s, int16_t code, std::array<uint8_t, 2 + kPrivBits> &out)
{
    // Cleared first because the whole array is compared and kept: with code 0, or when no set is
    // found, the bits must be zeros and not leftovers.
    out.fill(0);
    std::memcpy(out.data(), &code, sizeof code);
    // Code 0 needs no lookup; the record then holds 52 zero bytes.
    if (code == 0)
        return true;
    // The bits go behind the two bytes of the code. A code without a set still counts as read,
    // whereas another error makes the caller do without a record.
    const int32_t rc = LdbSelectPrivileges(s, code, out.data() + 2);
    return rc == 0 || rc == kqz::sql::kNotFound;
}

} // namespace

extern "C" {

int32_t LdbSelectPatronsUserID(LS_SESSION_DATA *s, const char *name, int32_t *id)
{
    // The outputs of this lookup are positional, and a null marks one that is not wanted. Checking
    // a call means counting: the id is first, the privilege code fourth, the object server ninth,
    // the collection tenth and the type eleventh.
    if (LLiSelectPatronByName(s, name, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSelUserId, {Char(name, kName)}, {OInt(id)});
}

int32_t LdbSelectPatrons1(LS_SESSION_DATA *s, const char *name, int32_t *id, int16_t *priv, int16_t *os)
{
    if (LLiSelectPatronByName(s, name, id, nullptr, nullptr, priv, nullptr, nullptr, nullptr, nullptr, os, nullptr,
                              nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSel1, {Char(name, kName)}, {OInt(id), OSmall(priv), OSmall(os)});
}

int32_t LdbSelectPatrons2(LS_SESSION_DATA *, const char *name, int32_t *id, int16_t *priv, char *text)
{
    // Goes to the database directly, without the lookup in memory that its neighbours make.
    return SelectInto(kSel2, {Char(name, kName)}, {OInt(id), OSmall(priv), OChar(text, kName)});
}

int32_t LdbSelectPatrons3(LS_SESSION_DATA *s, const char *name, int32_t *id, int16_t *type)
{
    if (LLiSelectPatronByName(s, name, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, type, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSel3, {Char(name, kName)}, {OInt(id), OSmall(type)});
}

int32_t LdbSelectPatrons4(LS_SESSION_DATA *s, const char *name, char *pw, int32_t *mgr, int16_t *priv, int32_t *acl,
                          int32_t *owner, int16_t *sec, int16_t *isec, int16_t *os, int16_t *coll, int16_t *type)
{
    // The id is null here because this caller does not ask for it; the remaining outputs are
    // passed in the order of the parameters.
    if (LLiSelectPatronByName(s, name, nullptr, pw, mgr, priv, acl, owner, sec, isec, os, coll, type, nullptr,
                              nullptr) == 0)
        return 0;
    return SelectInto(kSel4, {Char(name, kName)},
                      {OChar(pw, 8), OInt(mgr), OSmall(priv), OInt(acl), OInt(owner), OSmall(sec), OSmall(isec),
                       OSmall(os), OSmall(coll), OSmall(type)});
}

int32_t LdbSelectPatrons6(LS_SESSION_DATA *s, const char *name, int32_t *id, int16_t *priv, int16_t *os, int16_t *coll)
{
    if (LLiSelectPatronByName(s, name, id, nullptr, nullptr, priv, nullptr, nullptr, nullptr, nullptr, os, coll,
                              nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSel6, {Char(name, kName)}, {OInt(id), OSmall(priv), OSmall(os), OSmall(coll)});
}

int32_t LdbFetchPatron(LS_SESSION_DATA *, int16_t action, int32_t *id, char *name, char *pw, int32_t *mgr,
                       int16_t *priv, int32_t *acl, int32_t *owner, int16_t *sec, int16_t *isec, int16_t *os,
                       int16_t *coll, int16_t *type, char *date, int16_t *failed)
{
    // The password output is filled from the literal blank in kFetchAll, so a scan over the
    // patrons carries no hashes.
    return ActionCursor(kFetchAll, action, {},
                        {OInt(id), OChar(name, kName), OChar(pw, 8), OInt(mgr), OSmall(priv), OInt(acl), OInt(owner),
                         OSmall(sec), OSmall(isec), OSmall(os), OSmall(coll), OSmall(type), OChar(date, kDate),
                         OSmall(failed)});
}

int32_t LdbInsertPatrons(LS_SESSION_DATA *, int32_t id, const char *name, const char *pw, int32_t mgr, int16_t priv,
                         int32_t acl, int32_t owner, int16_t sec, int16_t isec, int16_t os, int16_t coll, int16_t type,
                         const char *date)
{
    // Hashed before the database is touched, so a failed hash returns kSystemError with no row
    // written. For a group the caller passes blanks and the stored text is one blank.
    std::string stored = StoredPassword(pw);
    if (stored.empty())
        return kqz::sql::kSystemError;
    return Stale(Exec(kInsert, {Num(id), Char(name, kName), Varchar(stored.c_str()), Num(mgr), Num(priv), Num(acl),
                                Num(owner), Num(sec), Num(isec), Num(os), Num(coll), Num(type), Char(date, kDate)}),
                 {LS_TABLE_PATRONS});
}

int32_t LdbUpdatePatrons1(LS_SESSION_DATA *, const char *name, const char *pw, int32_t mgr, int16_t priv, int32_t acl,
                          int32_t owner, int16_t sec, int16_t isec, int16_t os, int16_t coll, int32_t pwflag,
                          const char *date)
{
    // A record of a verification is dropped with any change of the patron.
    kqz::ldb::pwrecord::Forget(NameOf(name));
    // Without the flag both the password and the date argument are ignored, so the old password
    // keeps its change date.
    if (!pwflag)
        return Stale(Exec(kUpdate1, {Num(mgr), Num(priv), Num(acl), Num(owner), Num(sec), Num(isec), Num(os), Num(coll),
                                     Char(name, kName)}),
                     {LS_TABLE_PATRONS});
    // The record was already dropped above. If hashing fails the patron is unchanged, and the cost
    // is one full verification at the next logon.
    std::string stored = StoredPassword(pw);
    if (stored.empty())
        return kqz::sql::kSystemError;
    return Stale(Exec(kUpdate1Pw, {Varchar(stored.c_str()), Num(mgr), Num(priv), Num(acl), Num(owner), Num(sec),
                                   Num(isec), Num(os), Num(coll), Char(date, kDate), Char(name, kName)}),
                 {LS_TABLE_PATRONS});
}

int32_t LdbUpdatePatrons2(LS_SESSION_DATA *, const char *name, const char *newname, const char *pw, int32_t mgr,
                          int16_t priv, int32_t acl, int32_t owner, int16_t sec, int16_t isec, int16_t os, int16_t coll,
                          int32_t pwflag, const char *date)
{
    // Dropped under the old name, the one a record from before the rename was made with.
    kqz::ldb::pwrecord::Forget(NameOf(name));
    if (!pwflag)
        return Stale(Exec(kUpdate2, {Char(newname, kName), Num(mgr), Num(priv), Num(acl), Num(owner), Num(sec),
                                     Num(isec), Num(os), Num(coll), Char(name, kName)}),
                     {LS_TABLE_PATRONS});
    std::string stored = StoredPassword(pw);
    if (stored.empty())
        return kqz::sql::kSystemError;
    // Twelve values: new name and password, the eight shared columns, the date, and the old name
    // last for the WHERE clause.
    return Stale(
        Exec(kUpdate2Pw, {Char(newname, kName), Varchar(stored.c_str()), Num(mgr), Num(priv), Num(acl), Num(owner),
                          Num(sec), Num(isec), Num(os), Num(coll), Char(date, kDate), Char(name, kName)}),
        {LS_TABLE_PATRONS});
}

int32_t LdbUpdatePatronGroupName(LS_SESSION_DATA *, const char *name, const char *newname)
{
    // New name first, old name second, the reverse of the parameters. Memberships hold user ids
    // and not names, so they need no change.
    return Stale(Exec(kUpdateName, {Char(newname, kName), Char(name, kName)}), {LS_TABLE_PATRONS});
}

int32_t LdbDeletePatrons(LS_SESSION_DATA *, const char *name)
{
    kqz::ldb::pwrecord::Forget(NameOf(name));
    // The dependent rows go before the patron because the subqueries turn the name into a USERID
    // through QDTPATRONS; with the patron gone they would match nothing. The name is bound twice:
    // once as the member, once as the group.
    int32_t rc = Exec(kDeleteGroups, {Char(name, kName), Char(name, kName)});
    // An error ends the sequence with the earlier deletes done. Nothing here commits or rolls
    // back, so that decision is left to the caller.
    if (!Ok(rc))
        return rc;
    // Reported at once and not at the end, so that a failure in a later step does not leave the
    // membership change unreported. The return value is not needed, as rc was tested above.
    Stale(rc, {LS_TABLE_PATGRP});
    rc = Exec(kDeleteAccess, {Char(name, kName)});
    if (!Ok(rc))
        return rc;
    rc = Exec(kDeleteCheckouts, {Char(name, kName)});
    if (!Ok(rc))
        return rc;
    // The code returned is that of the patron's own row, so an unknown name is told by this step
    // although the earlier ones let "not found" pass.
    return Stale(Exec(kDelete, {Char(name, kName)}), {LS_TABLE_PATRONS});
}

// Memory and database change together under the PATRONS lock; the record keeps the new
// change date (never the password).
int32_t LdbUpdatePassword(LS_SESSION_DATA *s, const char *name, const char *pw, const char *date)
{
    kqz::ldb::pwrecord::Forget(NameOf(name));
    // Hashing with Argon2id is slow by design, so it is done before the lock is taken and other
    // users of the table do not wait for it.
    std::string stored = StoredPassword(pw);
    if (stored.empty())
        return kqz::sql::kSystemError;
    // Must stay a named variable: it covers both the database update and the change in memory, up
    // to the return.
    kqz::lli::Hold hold(LS_TABLE_PATRONS, "PATRONS");
    if (hold.rc() != 0)
        return hold.rc();
    int32_t rc = Exec(kUpdatePassword, {Varchar(stored.c_str()), Char(date, kDate), Char(name, kName)});
    // Memory follows only when the row was changed. The null is in the place of the password, so
    // just the date is handed over.
    if (rc == 0)
        LLiUpdatePatronPassword(s, name, nullptr, date);
    return rc;
}

int32_t LdbCheckPatronPassword(LS_SESSION_DATA *s, const char *name, const char *pw)
{
    return LdbCheckPatronPasswordDue(s, name, pw, nullptr);
}

int32_t LdbCheckPatronPasswordDue(LS_SESSION_DATA *s, const char *name, const char *pw, int16_t *pDue)
{
    namespace record = kqz::ldb::pwrecord;
    // One byte more than the widest hash, for the NUL. The text is passed on as a C string to the
    // check, the record and the rehash.
    char stored[kqz::libdb::kPasswordHashWidth + 1] = {};
    int16_t due = 0, privCode = 0;
    // -1 means "not known" and is what the caller finds when the patron cannot be read.
    if (pDue)
        *pDue = -1;
    int32_t rc = SelectInto(kSelPassword, {Char(name, kName)},
                            {OVarchar(stored, sizeof stored), OSmall(&due), OSmall(&privCode)});
    if (rc != 0)
        return rc;
    // Set before the password is compared, so it is also filled in when the result is a mismatch.
    if (pDue)
        *pDue = due != 0 ? 1 : 0;
    bool none;
    auto v = PasswordValue(pw, none);
    const std::string_view patron = NameOf(name);
    // Not asked for an absent password, which cannot match and so can never lead to a new hash.
    const bool rehash = !none && kqz::libdb::PasswordNeedsRehash(stored);
    // Privileges that cannot be read are never taken on trust nor recorded.
    std::array<uint8_t, 2 + kPrivBits> privileges;
    const uint64_t trustMs = TrustMs(s);
    // With a trust time of 0 the privileges are not read and the array stays unset; the uses below
    // are all guarded by trusting.
    const bool trusting = trustMs > 0 && Privileges(s, privCode, privileges);
    // The short way: a recent record spares the slow hash. It is given the stored text just read
    // from the row, so the database is still asked once per logon. A hash due for renewal takes
    // the long way, because it may be replaced only after a real verification.
    if (!none && !rehash && trusting && record::Recent(patron, stored, v, privileges, trustMs)) {
        sodium_memzero(v.data(), v.size());
        return 0;
    }
    ++slowVerifications;
    // An absent password fails here without a hash being computed, though it has been counted
    // above.
    const bool match = !none && kqz::libdb::VerifyPassword(stored, v);
    if (!match) {
        // After a wrong password the next attempt, even a right one, goes through the full
        // verification.
        record::Forget(patron);
        sodium_memzero(v.data(), v.size());
        return LDB_PASSWORD_MISMATCH;
    }
    // The text the row holds from here on: the old hash, unless the renewal below succeeds.
    std::string current = stored;
    if (rehash) {
        const std::string fresh = kqz::libdb::HashPassword(v);
        // If the password was changed in the meantime the row no longer holds the verified text
        // and nothing is updated. A failed renewal does not fail the logon; it is tried again at
        // the next full check.
        if (!fresh.empty() && Exec(kRehash, {Varchar(fresh.c_str()), Char(name, kName), Varchar(stored)}) == 0)
            current = fresh;
    }
    if (trusting)
        record::Remember(patron, current, v, privileges);
    else
        record::Forget(patron);
    // The value in clear is wiped on each of the three ways out after it was built; a new return
    // in between needs the same line.
    sodium_memzero(v.data(), v.size());
    return 0;
}

uint64_t LdbQueryPasswordVerifications(void)
{
    // A running total for the process, not for one session or patron. Comparing it before and
    // after a logon shows whether the slow check was made.
    return slowVerifications.load();
}

int32_t LdbInsertPatronGroup(LS_SESSION_DATA *, int32_t user, int32_t group)
{
    // Both arguments are user ids, because a group is itself a row of QDTPATRONS; the member comes
    // first.
    return Stale(Exec(kInsertGroup, {Num(user), Num(group)}), {LS_TABLE_PATGRP});
}

int32_t LdbDeletePatronGroup(LS_SESSION_DATA *, int32_t user, int32_t group)
{
    return Stale(Exec(kDeleteGroup, {Num(user), Num(group)}), {LS_TABLE_PATGRP});
}

int32_t LdbFetchPatronGroup(LS_SESSION_DATA *, int32_t user, int32_t *group)
{
    // No action argument: the caller repeats the call with the same user and gets the next group
    // each time, in ascending order of id.
    return SelfOpeningCursor(kFetchGroups, {Num(user)}, {OInt(group)});
}

int32_t LdbFetchAllPatronGroups(LS_SESSION_DATA *, int16_t action, int32_t *user, int32_t *group)
{
    // Both ids are outputs, since the scan covers the whole table; the rows of one user come
    // together.
    return ActionCursor(kFetchAllGroups, action, {}, {OInt(user), OInt(group)});
}

} // extern "C"
