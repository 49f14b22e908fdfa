// Statement functions of the control row and the patrons, on a freshly created library
// database: the codes the handlers test, the cursor protocols, and the password rules.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllses.h"
#include "libdbtest.h"

#include <sodium.h>

#include <cstring>
#include <string>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace kqz::sql;

namespace {

// Helpers for the patron tests. Passwords go to the statement functions as the eight enciphered
// bytes that Pw makes; the database holds a hash of these.
class LdbTest : public LibDbTest {
protected:
    // The eight bytes are binary and not terminated, so the string is built by length. EXPECT is
    // used because the function returns a value.
    static std::string Pw(const char *clear)
    {
        uint8_t v[8];
        EXPECT_EQ(kqz::libdb::EncipherPassword(clear, v), 0);
        return std::string(reinterpret_cast<char *>(v), 8);
    }
    // Adds a patron who is their own owner: the id goes in a second time as the owner. Type 0 is a
    // user, 1 a group.
    static int32_t AddUser(int32_t id, const char *name, const std::string &pw, int16_t type = 0)
    {
        return LdbInsertPatrons(nullptr, id, name, pw.c_str(), 1, 3, 0, id, 0, 0, 1, 1, type, "2030-01-01");
    }
};

// Receives the fields of the control row by type, not by column: s takes the 16-bit values and l
// the 32-bit ones. The index says nothing about the column; SelectCntl alone ties the two
// together, for example s[12] to the maximum versions and l[4] to the client time-out.
struct Cntl {
    char prefix[8], lang[3], created[26];
    int16_t s[20];
    int32_t l[10];
};

int32_t SelectCntl(const char *id, Cntl &c)
{
    // Clears what an earlier read left, so a check can't pass on old values.
    std::memset(&c, 0, sizeof c);
    // A marker of exactly 26 characters, the width of the field, to see whether the read writes
    // it. ControlRow expects that it doesn't.
    std::memcpy(c.created, "untouched-untouched-untouc", 26);
    // The order of the arguments is that of the statement function. Moving an index here changes
    // what the checks in ControlRow look at.
    return LdbSelectCntl(nullptr, id, c.prefix, c.lang, &c.s[0], &c.l[0], &c.s[1], &c.l[1], &c.l[2], &c.s[2], &c.s[3],
                         &c.s[4], &c.s[5], &c.s[6], &c.l[3], &c.s[7], &c.s[8], &c.s[9], &c.s[10], &c.s[11], &c.s[12],
                         &c.s[13], &c.s[14], &c.l[4], &c.l[5], &c.s[15], &c.s[16], &c.l[6], c.created, &c.s[17],
                         &c.l[7]);
}

TEST_P(LdbTest, ControlRow)
{
    Cntl c;
    // The id is filled up to 16 characters here and passed bare further down; both find the row.
    ASSERT_EQ(SelectCntl("OKVCONFIG       ", c), 0);
    EXPECT_EQ(std::string(c.prefix, 8), "OKVPROD ");
    EXPECT_EQ(std::string(c.lang, 3), "ENU");
    EXPECT_EQ(c.s[0], 50);
    EXPECT_EQ(c.l[0], 5000);
    EXPECT_EQ(c.s[13], 1);     // item-reference flag
    EXPECT_EQ(c.s[12], 10);    // maximum versions, after the security-manager flag
    EXPECT_EQ(c.l[4], 720000); // client time-out
    EXPECT_EQ(c.s[16], 32767);
    EXPECT_EQ(std::string(c.created, 26), "untouched-untouched-untouc");
    EXPECT_EQ(SelectCntl("NOSUCH", c), kNotFound);

    // Only the id matters for this result: the row exists, so the other values are not stored.
    EXPECT_EQ(LdbInsertCntl(nullptr, "OKVCONFIG", "P", "ENU", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                            18, 19, 20, 21, 22, 23, 24, nullptr, 25, 26),
              kDuplicateKey);
    // Maximum versions 7 at position 21, query threshold 3 at position 19.
    ASSERT_EQ(LdbUpdateCntl(nullptr, "OKVCONFIG", "NEWPFX", "DEU", 60, 6000, 1, 1, 400, 5, 100, 1, 0, 1, 9, 0, 1, 12, 3,
                            0, 7, 0, 437, 1000, 2000, 4, 7, 1, nullptr, 2, 3),
              0);
    ASSERT_EQ(SelectCntl("OKVCONFIG", c), 0);
    // Read back, the maximum versions are in s[12] and the query threshold in s[10].
    EXPECT_EQ(c.s[12], 7);
    EXPECT_EQ(c.s[10], 3);
    EXPECT_EQ(std::string(c.prefix, 8), "NEWPFX  ");
    // Asks the table directly. If the update and the read mixed up the same two columns, they
    // would still agree with each other; 7 and 3 under their column names rule that out.
    const StatementText cols("SELECT MAXVERSIONS, QUERYTHRESHOLD FROM QDTCNTL WHERE CONFIGID = 'OKVCONFIG'");
    Query q(cols);
    ASSERT_EQ(q.SelectOne(), 0);
    int32_t mv = 0, qt = 0;
    q.GetInt(0, mv);
    q.GetInt(1, qt);
    EXPECT_EQ(mv, 7);
    EXPECT_EQ(qt, 3);
    EXPECT_EQ(LdbUpdateCntl(nullptr, "NOSUCH", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, nullptr, 0, 0),
              kNotFound);
    EXPECT_EQ(LdbDeleteCntl(nullptr, "NOSUCH"), kNotFound);
    EXPECT_EQ(LdbDeleteCntl(nullptr, "OKVCONFIG"), 0);
    EXPECT_EQ(SelectCntl("OKVCONFIG", c), kNotFound);
}

TEST_P(LdbTest, PatronReadsAndChanges)
{
    int32_t id = -1;
    // Trailing blanks in the name don't matter.
    EXPECT_EQ(LdbSelectPatronsUserID(nullptr, "KQZADMIN                  ", &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(LdbSelectPatronsUserID(nullptr, "NOBODY", &id), kNotFound);

    // A group is a patron of type 1 and has a blank password.
    ASSERT_EQ(AddUser(100, "GROUPA", "        ", 1), 0);
    ASSERT_EQ(AddUser(101, "ALICE", Pw("alicepw")), 0);
    // The id 102 is free, but the name is taken.
    EXPECT_EQ(AddUser(102, "ALICE", Pw("x")), kDuplicateKey);

    char pw[8];
    int32_t mgr, acl, owner;
    int16_t priv, sec, isec, os, coll, type = -1;
    ASSERT_EQ(LdbSelectPatrons4(nullptr, "GROUPA", pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(std::string(pw, 8), "        ");
    ASSERT_EQ(LdbSelectPatrons4(nullptr, "ALICE", pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type), 0);
    EXPECT_EQ(std::string(pw, 8), "        "); // the stored hash never leaves the database
    // The owner that AddUser set from the id.
    EXPECT_EQ(owner, 101);

    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "ALICE", Pw("alicepw").c_str()), 0);
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "ALICE", Pw("wrong").c_str()), LDB_PASSWORD_MISMATCH);
    // A blank password doesn't match even where the stored one is blank, so nobody can log on as a
    // group.
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "GROUPA", "        "), LDB_PASSWORD_MISMATCH);
    // An unknown name and a wrong password have different codes, and callers can tell them apart.
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "NOBODY", Pw("x").c_str()), kNotFound);
    // The administrator's password is the one the fixture passed when it created the library.
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "KQZADMIN", Pw("admin").c_str()), 0);

    // A password flag of 0 leaves the password and its date as they were.
    ASSERT_EQ(LdbUpdatePatrons1(nullptr, "ALICE", Pw("other").c_str(), 7, 5, 0, 101, 1, 1, 0, 1, 0, "2040-01-01"), 0);
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "ALICE", Pw("alicepw").c_str()), 0);
    // With the flag at 1 the same call does replace the password.
    ASSERT_EQ(LdbUpdatePatrons1(nullptr, "ALICE", Pw("other").c_str(), 7, 5, 0, 101, 1, 1, 0, 1, 1, "2040-01-01"), 0);
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "ALICE", Pw("other").c_str()), 0);
    ASSERT_EQ(LdbUpdatePassword(nullptr, "ALICE", Pw("third").c_str(), "2041-01-01"), 0);
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "ALICE", Pw("third").c_str()), 0);
    EXPECT_EQ(LdbUpdatePassword(nullptr, "NOBODY", Pw("x").c_str(), "2041-01-01"), kNotFound);

    // Changes the name along with the other fields. The password flag is 0, so the empty password
    // and date are not used.
    ASSERT_EQ(LdbUpdatePatrons2(nullptr, "ALICE", "ALICE2", "", 7, 5, 0, 101, 1, 1, 0, 1, 0, ""), 0);
    int16_t os1 = -1;
    ASSERT_EQ(LdbSelectPatrons1(nullptr, "ALICE2", &id, &priv, &os1), 0);
    // The id stays with the patron through the rename; the privilege code 5 is from the update.
    EXPECT_EQ(id, 101);
    EXPECT_EQ(priv, 5);
    ASSERT_EQ(LdbUpdatePatronGroupName(nullptr, "GROUPA", "GROUPB"), 0);
    EXPECT_EQ(LdbSelectPatrons3(nullptr, "GROUPB", &id, &type), 0);
    // After the rename there is no row under the old name.
    EXPECT_EQ(LdbUpdatePatronGroupName(nullptr, "GROUPA", "GROUPC"), kNotFound);
    // A name field is 26 characters: whatever follows is not part of it.
    EXPECT_EQ(LdbUpdatePatronGroupName(nullptr, "GROUPB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1"), 0);
    // The 27th character was dropped and the call succeeded; a name that is too long is cut here,
    // not refused.
    EXPECT_EQ(LdbSelectPatrons3(nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", &id, &type), 0);
}

// Two kinds of cursor: LdbFetchPatronGroup opens itself on the first call and starts over after
// its end, while the other two are opened, read and closed by the modes 1, 2 and 3.
TEST_P(LdbTest, GroupCursors)
{
    // The groups can be entered although no patrons with these ids exist.
    for (int g : {200, 201, 202})
        ASSERT_EQ(LdbInsertPatronGroup(nullptr, 101, g), 0);
    EXPECT_EQ(LdbInsertPatronGroup(nullptr, 101, 200), kDuplicateKey);
    int32_t group = 0;
    // The groups come in ascending order, one per call, with the user's id passed each time.
    for (int g : {200, 201, 202}) {
        ASSERT_EQ(LdbFetchPatronGroup(nullptr, 101, &group), 0);
        EXPECT_EQ(group, g);
    }
    EXPECT_EQ(LdbFetchPatronGroup(nullptr, 101, &group), kNotFound);
    // The next call starts over, with the key it is given.
    ASSERT_EQ(LdbFetchPatronGroup(nullptr, 101, &group), 0);
    EXPECT_EQ(group, 200);
    // Runs the open walk to its end, so that the call with 999 starts a new one with its own key.
    while (LdbFetchPatronGroup(nullptr, 101, &group) == 0) {
    }
    EXPECT_EQ(LdbFetchPatronGroup(nullptr, 999, &group), kNotFound);

    int32_t user = 0;
    EXPECT_EQ(LdbFetchAllPatronGroups(nullptr, 1, &user, &group), 0);
    EXPECT_EQ(LdbFetchAllPatronGroups(nullptr, 2, &user, &group), 0);
    // The first row comes with mode 2; mode 1 only opens the cursor.
    EXPECT_EQ(group, 200);
    // An unknown mode is refused with 7474. It must not move or close the cursor: the next fetch
    // continues with 201, right after the 200 already read.
    EXPECT_EQ(LdbFetchAllPatronGroups(nullptr, 5, &user, &group), 7474);
    EXPECT_EQ(LdbFetchAllPatronGroups(nullptr, 2, &user, &group), 0); // the cursor stayed where it was
    EXPECT_EQ(group, 201);
    EXPECT_EQ(LdbFetchAllPatronGroups(nullptr, 3, &user, &group), 0);

    char name[26], pw[8], date[10];
    int32_t id, mgr, acl, owner;
    int16_t priv, sec, isec, os, coll, type, failed;
    // The patron cursor refuses an unknown mode with the same code, here even before it was
    // opened.
    EXPECT_EQ(LdbFetchPatron(nullptr, 4, &id, name, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                             &failed),
              7474);
    ASSERT_EQ(LdbFetchPatron(nullptr, 1, &id, name, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                             &failed),
              0);
    int rows = 0;
    while (LdbFetchPatron(nullptr, 2, &id, name, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                          &failed) == 0) {
        ++rows;
        // As with the single read, the password field comes back blank instead of the stored hash.
        EXPECT_EQ(std::string(pw, 8), "        ");
        EXPECT_EQ(std::string(date, 10), "9999-12-31");
    }
    // The patrons a new library has. The group rows above added none.
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(LdbFetchPatron(nullptr, 3, &id, name, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                             &failed),
              0);
    EXPECT_EQ(LdbDeletePatronGroup(nullptr, 101, 200), 0);
    EXPECT_EQ(LdbDeletePatronGroup(nullptr, 101, 200), kNotFound);
}

// BOB is given a row in each table that refers to him, both as a member and as a group, and one
// delete of the patron must clear them all.
TEST_P(LdbTest, DeletingAPatronTakesWhatGoesWithIt)
{
    ASSERT_EQ(AddUser(100, "GROUPA", "        ", 1), 0);
    ASSERT_EQ(AddUser(101, "BOB", Pw("bob")), 0);
    ASSERT_EQ(AddUser(102, "CAROL", Pw("carol")), 0);
    ASSERT_EQ(LdbInsertPatronGroup(nullptr, 101, 100), 0);
    ASSERT_EQ(LdbInsertPatronGroup(nullptr, 102, 101), 0); // BOB as a group of CAROL
    // This membership has nothing to do with BOB and is not part of the count below.
    ASSERT_EQ(LdbInsertPatronGroup(nullptr, 102, 100), 0);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSLIST VALUES (1, 101, 3, 1)"), 0);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCHECKEDOUT VALUES ('Top Folder', 'BOB', 'G', CURRENT TIMESTAMP, "
                               "CURRENT TIMESTAMP)"),
              0);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTNAMES VALUES ('Top Folder', 101, CURRENT TIMESTAMP, 'n', 'd')"), 0);

    ASSERT_EQ(LdbDeletePatrons(nullptr, "BOB"), 0);
    // Adds up what is left. No count can be negative, so a sum of 0 means each of them is 0.
    // Check-outs and names are counted without a condition, as BOB's rows were the only ones put
    // in.
    const StatementText left("SELECT (SELECT COUNT(*) FROM QDTPATRONGROUP WHERE USERID = 101 OR GROUPID = 101) + "
                             "(SELECT COUNT(*) FROM QDTACCESSLIST WHERE USERID = 101) + "
                             "(SELECT COUNT(*) FROM QDTCHECKEDOUT) + (SELECT COUNT(*) FROM QDTNAMES)");
    Query q(left);
    ASSERT_EQ(q.SelectOne(), 0);
    // -1 rather than 0, so that a value never read can't pass for the expected result.
    int32_t n = -1;
    q.GetInt(0, n);
    EXPECT_EQ(n, 0);
    int32_t id;
    EXPECT_EQ(LdbSelectPatronsUserID(nullptr, "CAROL", &id), 0); // others stay
    // The patron's own row went too, so a second delete finds nobody.
    EXPECT_EQ(LdbDeletePatrons(nullptr, "BOB"), kNotFound);
    // A group is deleted by the same call, even while CAROL is still a member of it.
    EXPECT_EQ(LdbDeletePatrons(nullptr, "GROUPA"), 0);
}

} // namespace

// The stored hash text of a patron.
std::string StoredHash(const char *name)
{
    const std::string text = std::string("SELECT PASSWORD FROM QDTPATRONS WHERE USERNAME = '") + name + "'";
    StatementText st(text.c_str());
    Query q(st);
    // Room for the widest hash and a terminator.
    char out[kqz::libdb::kPasswordHashWidth + 1] = {};
    // A failed read gives an empty text, which equals none of the hashes the tests compare it
    // with.
    if (q.SelectOne() != 0 || q.GetVarchar(0, out, sizeof out) != 0)
        return {};
    std::string hash(out);
    // Takes off trailing blanks so that the text can be compared with a hash that was never
    // padded.
    while (!hash.empty() && hash.back() == ' ')
        hash.pop_back();
    return hash;
}

// Writes the hash straight into the table, past LdbUpdatePassword, to act as another process
// would. The commit makes it the state a later rollback returns to. A failed ASSERT only leaves
// this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void SetStoredHash(const char *name, const std::string &hash)
{
    const std::string text = "UPDATE QDTPATRONS SET PASSWORD = '" + hash + "' WHERE USERNAME = '" + name + "'";
    ASSERT_EQ(LdbExecuteImmediate(text.c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
}

// A verification that succeeded is taken from the process's record while the row's
// text and the password are the same and it is younger than the client time-out; a
// failed verification drops it, and a changed password (here or by another process)
// never matches it.
TEST_P(LdbTest, APasswordVerifiedOnceIsTakenFromTheRecordUntilItChangesFailsOrAges)
{
    ASSERT_EQ(AddUser(201, "BOB", Pw("bobpw")), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LS_SESSION_DATA s{};
    // In milliseconds: twelve minutes, far longer than the test takes, so age plays no part until
    // the value is lowered at the end.
    s.control.lClientTimeout = 720000;
    // The counter belongs to the process and may have moved in earlier tests, so only the
    // difference from here on is meaningful.
    const uint64_t n = LdbQueryPasswordVerifications();
    auto check = [&](const char *pw) { return LdbCheckPatronPassword(&s, "BOB", Pw(pw).c_str()); };
    // Number of full verifications since the start of the test; a logon taken from the record
    // leaves it unchanged.
    auto slow = [&] { return LdbQueryPasswordVerifications() - n; };
    EXPECT_EQ(check("bobpw"), 0);
    EXPECT_EQ(slow(), 1u);
    EXPECT_EQ(check("bobpw"), 0);
    EXPECT_EQ(check("bobpw"), 0);
    // Three logons, one verification: the second and third came from the record.
    EXPECT_EQ(slow(), 1u);
    EXPECT_EQ(check("wrong"), LDB_PASSWORD_MISMATCH);
    // A wrong password doesn't match the record and is checked in full, which makes two.
    EXPECT_EQ(slow(), 2u);
    EXPECT_EQ(check("bobpw"), 0); // dropped with the failure: verified again
    EXPECT_EQ(slow(), 3u);

    ASSERT_EQ(LdbUpdatePassword(&s, "BOB", Pw("newpw").c_str(), "2041-01-01"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The old password is verified against the new hash and fails. Together with the first logon
    // with the new one that is 3 + 2 = 5; the second one adds nothing.
    EXPECT_EQ(check("bobpw"), LDB_PASSWORD_MISMATCH);
    EXPECT_EQ(check("newpw"), 0);
    EXPECT_EQ(check("newpw"), 0);
    EXPECT_EQ(slow(), 5u);

    // Another process changes the password: the row's new text matches no record.
    uint8_t v[8];
    ASSERT_EQ(kqz::libdb::EncipherPassword("thirdpw", v), 0);
    // Hashes the eight enciphered bytes, not the clear text, since those are what a logon sends.
    ASSERT_NO_FATAL_FAILURE(SetStoredHash("BOB", kqz::libdb::HashPassword(std::span<const uint8_t, 8>(v, 8))));
    EXPECT_EQ(check("newpw"), LDB_PASSWORD_MISMATCH);
    EXPECT_EQ(check("thirdpw"), 0);
    // One for the password that no longer matches and one for the new one: 5 + 2 = 7.
    EXPECT_EQ(slow(), 7u);

    // Past the session's client time-out the record is not taken.
    s.control.lClientTimeout = 1;
    // Five milliseconds against a time-out of one: the record of the last logon is too old by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(check("thirdpw"), 0);
    EXPECT_EQ(slow(), 8u);
}

// A repeated logon is taken on trust for KQZLOGONTRUST seconds (60 unless
// set, 0 never), and only while the patron's privilege code and the set's
// privileges are those of the verification: a change of either, here or by
// another process, makes the next logon verify the password again.
TEST_P(LdbTest, ALogonIsTakenOnTrustForTheSettingsTimeAndTheSamePrivileges)
{
    // Kept for the whole test, because a later step changes the second byte and stores the set
    // again.
    uint8_t bits[50] = {};
    bits[0] = 0x80;
    ASSERT_EQ(LdbInsertNewPrivDef(nullptr, 90, bits, "TRUSTSET", "trusted logons"), 0);
    ASSERT_EQ(AddUser(203, "DAVE", Pw("davepw")), 0);
    // AddUser gives its own privilege code, so the patron is moved to the set 90 afterwards.
    ASSERT_EQ(LdbExecuteImmediate("UPDATE QDTPATRONS SET USERPRIVCODE = 90 WHERE USERNAME = 'DAVE'"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LS_SESSION_DATA s{};
    // Ten minutes, well above the 60 seconds of trust, so the client time-out can't be what ends
    // it.
    s.control.lClientTimeout = 600000;
    struct Step {
        const char *what;
        std::function<void()> change;
        uint64_t slow; // password verifications of the two logons after the change
    };
    // Changes a row and commits it without the functions for patrons, as another process would.
    // The lambda returns nothing, which is what lets it use ASSERT.
    auto sql = [](const char *text) {
        ASSERT_EQ(LdbExecuteImmediate(text), 0);
        ASSERT_EQ(LdbCommit(), 0);
    };
    // The order counts, as each step starts from the record and the settings the last one left.
    // The number is for two logons: 1 means the first was verified and the second trusted, 0 that
    // both were trusted, 2 that neither was.
    const Step steps[] = {
        {"the first logon verifies, the second is trusted", [] {}, 1},
        {"nothing changed", [] {}, 0},
        {"trust switched off", [] { setenv("KQZLOGONTRUST", "0", 1); }, 2},
        {"trust back (the record went while it was off)", [] { setenv("KQZLOGONTRUST", "60", 1); }, 1},
        {"a setting that is no number keeps the default", [] { setenv("KQZLOGONTRUST", "soon", 1); }, 0},
        {"another process gives the patron another privilege code",
         [&] { sql("UPDATE QDTPATRONS SET USERPRIVCODE = 3 WHERE USERNAME = 'DAVE'"); }, 1},
        {"and back to the set", [&] { sql("UPDATE QDTPATRONS SET USERPRIVCODE = 90 WHERE USERNAME = 'DAVE'"); }, 1},
        {"the set's privileges change",
         [&] {
             // Makes the set differ from the stored one while its code stays 90, so only a
             // comparison of the privileges themselves can notice.
             bits[1] = 0x40;
             ASSERT_EQ(LdbUpdatePrivsTblInfo(nullptr, "TRUSTSET", bits, "trusted logons"), 0);
             ASSERT_EQ(LdbCommit(), 0);
         },
         1},
        {"the patron is changed here without a new password",
         [&] {
             // The password flag is 0 and the privilege code is still 90: neither password nor
             // privileges change. The logon is verified again all the same, because changing the
             // patron here ends the trust.
             ASSERT_EQ(LdbUpdatePatrons1(&s, "DAVE", "        ", 1, 90, 0, 203, 0, 0, 1, 1, 0, "2030-01-01"), 0);
             ASSERT_EQ(LdbCommit(), 0);
         },
         1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.change());
        // Taken after the change, so that only the two logons below are counted.
        const uint64_t n = LdbQueryPasswordVerifications();
        // The answer is 0 in each step; trust decides only whether the password is verified again.
        EXPECT_EQ(LdbCheckPatronPassword(&s, "DAVE", Pw("davepw").c_str()), 0);
        EXPECT_EQ(LdbCheckPatronPassword(&s, "DAVE", Pw("davepw").c_str()), 0);
        EXPECT_EQ(LdbQueryPasswordVerifications() - n, step.slow);
    }
    // A wrong password is never taken on trust.
    EXPECT_EQ(LdbCheckPatronPassword(&s, "DAVE", Pw("wrong").c_str()), LDB_PASSWORD_MISMATCH);
    // The setting belongs to the process and would otherwise carry over into the tests that run
    // after this one.
    unsetenv("KQZLOGONTRUST");
}

// New hashes are Argon2id with 2 passes over 19 MiB. A hash made with other parameters
// still verifies and is replaced, in the caller's unit of work, by a new one of the same
// password: a rollback keeps the old one.
TEST_P(LdbTest, AHashWithOtherParametersIsReplacedAfterItMatched)
{
    ASSERT_EQ(AddUser(202, "CAROL", Pw("carolpw")), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The memory is given in KiB: 19456 = 19 * 1024. t is the number of passes.
    EXPECT_NE(StoredHash("CAROL").find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos) << StoredHash("CAROL");

    uint8_t v[8];
    ASSERT_EQ(kqz::libdb::EncipherPassword("carolpw", v), 0);
    // The size libsodium sets for a hash text, terminator included.
    char old[crypto_pwhash_STRBYTES];
    // Also Argon2id, but the interactive limits use 64 MiB, so the memory differs from that of the
    // library's own hashes.
    ASSERT_EQ(crypto_pwhash_str(old, reinterpret_cast<const char *>(v), 8, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    ASSERT_NO_FATAL_FAILURE(SetStoredHash("CAROL", old));
    // Makes sure the hash really counts as outdated; otherwise the checks for its replacement
    // would mean nothing.
    EXPECT_TRUE(kqz::libdb::PasswordNeedsRehash(old));

    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "CAROL", Pw("carolpw").c_str()), 0);
    // The replacement was part of the open unit of work and goes with it; the logon itself had
    // succeeded.
    ASSERT_EQ(LdbRollback(), 0);
    EXPECT_EQ(StoredHash("CAROL"), old);

    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "CAROL", Pw("wrong").c_str()), LDB_PASSWORD_MISMATCH);
    // A wrong password must not lead to a new hash: it would be made from the wrong bytes.
    EXPECT_EQ(StoredHash("CAROL"), old);
    // The old hash is back after the rollback, so this logon replaces it again, and this time the
    // commit keeps the new one.
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "CAROL", Pw("carolpw").c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const std::string fresh = StoredHash("CAROL");
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(kqz::libdb::PasswordNeedsRehash(fresh));
    // Checks the new hash directly against the same eight bytes, so the password is unchanged
    // whatever LdbCheckPatronPassword may have on record.
    EXPECT_TRUE(kqz::libdb::VerifyPassword(fresh, std::span<const uint8_t, 8>(v, 8)));
    EXPECT_EQ(LdbCheckPatronPassword(nullptr, "CAROL", Pw("carolpw").c_str()), 0);
}

// The suite runs in full on each backend; KQZ_DB_BACKENDS supplies the parameters.
INSTANTIATE_TEST_SUITE_P(Backends, LdbTest, KQZ_DB_BACKENDS, BackendName);
