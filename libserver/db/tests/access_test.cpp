// Access lists, privilege-set definitions, access-control reads and logon information.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <algorithm>
#include <cstring>

using namespace kqz::sql;

namespace {

// Adds nothing to LibDbTest; its own name makes a suite that is run once for each of the backends
// listed at the end. The tests lean on rows they never insert, such as privilege codes up to 6,
// the lists ALLPRIVILEGESACL and NOPRIVILEGESACL, the item "Top Folder" and the patron KQZADMIN,
// so a change to the initial rows can fail them.
class AccessTest : public LibDbTest {};

// A privilege set is 50 bytes, and the caller's buffer must hold them all.
bool AllZero(const uint8_t *b)
{
    return std::all_of(b, b + 50, [](uint8_t v) { return v == 0; });
}

TEST_P(AccessTest, PrivilegeSetDefinitions)
{
    int16_t max = 0, code = -1;
    ASSERT_EQ(LdbSelectMaxPrivCode(nullptr, &max), 0);
    // The highest code present is 6, which leaves 7 free for the insert below.
    EXPECT_EQ(max, 6);
    uint8_t bits[50];
    // A nonzero fill lets the later read tell copied bytes from zeroed ones.
    std::fill(std::begin(bits), std::end(bits), 0x5A);
    ASSERT_EQ(LdbInsertNewPrivDef(nullptr, 7, bits, "MYPRIVS", "Mine"), 0);
    // The code differs from the first insert's, so the duplicate can only come from the name.
    EXPECT_EQ(LdbInsertNewPrivDef(nullptr, 8, bits, "MYPRIVS", "Mine"), kDuplicateKey);
    uint8_t out[50];
    char descr[254];
    ASSERT_EQ(LdbSelectPrivUpdInfo(nullptr, "MYPRIVS", out, descr), 0);
    // The last byte is checked to show that the set is copied to its full length.
    EXPECT_EQ(out[49], 0x5A);
    // Character results are blank-padded, so strings are built with an explicit length rather than
    // up to a terminator. The fifth character here is the first blank of the padding.
    EXPECT_EQ(std::string(descr, 5), "Mine ");
    // One changed byte is enough for the read by code 7 to show that the update by name reached
    // the same row.
    bits[0] = 1;
    ASSERT_EQ(LdbUpdatePrivsTblInfo(nullptr, "MYPRIVS", bits, "Changed"), 0);
    EXPECT_EQ(LdbUpdatePrivsTblInfo(nullptr, "NOSUCH", bits, "x"), kNotFound);
    char name[26];
    ASSERT_EQ(LdbSelectPrivInfo(nullptr, 7, out, name), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(std::string(name, 8), "MYPRIVS ");
    ASSERT_EQ(LdbSelectPrivAndCode(nullptr, "MYPRIVS", out, &code), 0);
    EXPECT_EQ(code, 7);

    // Code 0 gives zero bits even when its row says otherwise.
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTPRIVILEGES SET PRIVILEGE = (SELECT PRIVILEGE FROM QDTPRIVILEGES "
                               "WHERE PRIVCODE = 1) WHERE PRIVCODE = 0"),
              0);
    // The row of code 0 now holds the bits of code 1, so zeros can only come from the function
    // itself. The lookup by name below must apply the same rule.
    ASSERT_EQ(LdbSelectPrivInfo(nullptr, 0, out, name), 0);
    EXPECT_TRUE(AllZero(out));
    ASSERT_EQ(LdbSelectPrivAndCode(nullptr, "NOPRIVS", out, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(AllZero(out));

    EXPECT_EQ(LdbDeletePrivsTblInfo(nullptr, "MYPRIVS"), 0);
    EXPECT_EQ(LdbDeletePrivsTblInfo(nullptr, "MYPRIVS"), kNotFound);
}

TEST_P(AccessTest, AccessLists)
{
    int32_t code = -1, count = -1;
    ASSERT_EQ(LdbSelectACLCode(nullptr, "ALLPRIVILEGESACL", &code), 0);
    EXPECT_EQ(code, 1);
    char item[16];
    ASSERT_EQ(LdbSelectACLItemID(nullptr, 0, item), 0);
    // Ten characters of name and six blanks fill the 16 bytes exactly, leaving no room for a
    // terminator.
    EXPECT_EQ(std::string(item, 16), "Top Folder      ");
    int16_t n = -1;
    ASSERT_EQ(LdbSelectCountACLItemID(nullptr, "NOPRIVILEGESACL", &n), 0);
    EXPECT_EQ(n, 1);
    // A count over no rows succeeds with 0; it does not answer kNotFound. As n still holds 1 from
    // the call before, the 0 must have been written.
    ASSERT_EQ(LdbSelectCountACLItemID(nullptr, "NOSUCHITEM", &n), 0);
    EXPECT_EQ(n, 0);

    // The list has to exist before its entries: the insert for list 999, which was never made,
    // fails on the foreign key.
    ASSERT_EQ(LdbInsertNewACLCode(nullptr, 123456, "Top Folder"), 0);
    EXPECT_EQ(LdbInsertNewACLCode(nullptr, 123456, "Top Folder"), kDuplicateKey);
    ASSERT_EQ(LdbInsertNewACLRecord(nullptr, 123456, 1, 3, 5), 0);
    EXPECT_EQ(LdbInsertNewACLRecord(nullptr, 123456, 1, 3, 5), kDuplicateKey);
    EXPECT_EQ(LdbInsertNewACLRecord(nullptr, 999, 1, 3, 5), kForeignKeyInsert);
    ASSERT_EQ(LdbUpdateACLRecord(nullptr, 123456, 1, 3, 4), 0);
    // Only the third key number differs from the entry just updated, 2 instead of 3, so the update
    // must match on it as well.
    EXPECT_EQ(LdbUpdateACLRecord(nullptr, 123456, 1, 2, 4), kNotFound);
    int16_t priv = -1;
    ASSERT_EQ(LdbSelectPubUserPrivInfo(nullptr, 123456, 1, 3, &priv), 0);
    EXPECT_EQ(priv, 4);
    ASSERT_EQ(LdbSelectCountACLRecords(nullptr, 123456, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(LdbDeleteACLCode(nullptr, 123456), kForeignKeyDelete); // entries still use it
    ASSERT_EQ(LdbDeleteACLRecord(nullptr, 123456, 1, 3), 0);
    EXPECT_EQ(LdbDeleteACLRecord(nullptr, 123456, 1, 3), kNotFound);
    // This is the call that failed above; it succeeds once the last entry is gone.
    EXPECT_EQ(LdbDeleteACLCode(nullptr, 123456), 0);
}

// A list's entries go all at once, and only that list's.
TEST_P(AccessTest, EveryEntryOfOneListGoesAtOnce)
{
    // The two entries differ in both key numbers after the list code, so a delete that matched on
    // more than the list would leave one behind.
    ASSERT_EQ(LdbInsertNewACLCode(nullptr, 123457, "Top Folder"), 0);
    ASSERT_EQ(LdbInsertNewACLRecord(nullptr, 123457, 0, 0, 1), 0);
    ASSERT_EQ(LdbInsertNewACLRecord(nullptr, 123457, 1, 3, 5), 0);
    ASSERT_EQ(LdbDeleteACLRecords(nullptr, 123457), 0);
    int32_t count = -1;
    ASSERT_EQ(LdbSelectCountACLRecords(nullptr, 123457, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LdbDeleteACLRecords(nullptr, 123457), kNotFound) << "none left";
    ASSERT_EQ(LdbSelectCountACLRecords(nullptr, 1, &count), 0);
    EXPECT_EQ(count, 1) << "another list keeps its entry";
    // The list itself outlives its entries and is deleted on its own. That this works also shows
    // that no entry still refers to it.
    EXPECT_EQ(LdbDeleteACLCode(nullptr, 123457), 0);
}

TEST_P(AccessTest, AccessControlReads)
{
    int32_t acl = -1, owner = -1;
    int16_t sec, uf, itf;
    ASSERT_EQ(LdbSelectACItemDefInfo(nullptr, "Top Folder      ", &acl, &owner, &sec, &uf, &itf), 0);
    EXPECT_EQ(acl, 1);
    EXPECT_EQ(itf, 210);
    EXPECT_EQ(LdbSelectACItemDefInfo(nullptr, "NOSUCH", &acl, &owner, &sec, &uf, &itf), kNotFound);
    ASSERT_EQ(LdbSelectItemACL(nullptr, "NOPRIVILEGESACL", &acl), 0);
    EXPECT_EQ(acl, 2);
    // A value no row holds, to show that a lookup that finds nothing leaves the output as it was.
    acl = 4711;
    EXPECT_EQ(LdbGetIndexClassACLCode(nullptr, 99, &acl), kNotFound);
    EXPECT_EQ(acl, 4711);
    // Class 0 exists with list code 0, so a zero result is a real answer; only the return code
    // tells it from a missing class.
    ASSERT_EQ(LdbGetIndexClassACLCode(nullptr, 0, &acl), 0);
    EXPECT_EQ(acl, 0);

    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTVIEWDEFS VALUES (1, 0, 'ICV00001', 0, 0, CURRENT TIMESTAMP, 'M', 'P', "
                               "0, 0, 0, 0, 1, 2)"),
              0);
    int16_t flags;
    // Four different values, so that two columns swapped in the update or in the read would show.
    ASSERT_EQ(LdbUpdateACViewDefInfo(nullptr, 1, 7, 8, 9, 10), 0);
    EXPECT_EQ(LdbUpdateACViewDefInfo(nullptr, 2, 7, 8, 9, 10), kNotFound);
    ASSERT_EQ(LdbSelectACViewDefInfo(nullptr, 1, &acl, &owner, &sec, &flags), 0);
    EXPECT_EQ(acl, 7);
    EXPECT_EQ(owner, 8);
    EXPECT_EQ(sec, 9);
    EXPECT_EQ(flags, 10);
    // The short read must agree with the full one on the code written by the update.
    ASSERT_EQ(LdbSelectViewACL(nullptr, 1, &acl), 0);
    EXPECT_EQ(acl, 7);

    char name[26];
    ASSERT_EQ(LdbSelectPatronName(nullptr, 0, name), 0);
    EXPECT_EQ(std::string(name, 12), "KQZ$PUBLIC  ");
    int16_t priv;
    ASSERT_EQ(LdbSelectPatronPrivs(nullptr, "KQZADMIN", &priv), 0);
    EXPECT_EQ(priv, 1);
}

TEST_P(AccessTest, LogonInformation)
{
    int32_t id, mgr, acl, owner;
    // The failed count starts at -1, so the 0 expected below has to come from the row.
    int16_t priv, sec, isec, os, coll, type, failed = -1;
    char pw[8], date[10];
    ASSERT_EQ(LdbSelectPatronConnOrdrInfo(nullptr, "KQZADMIN", &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os,
                                          &coll, &type, date, &failed),
              0);
    EXPECT_EQ(id, 1);
    // An empty password reads as eight blanks, filling the buffer without a terminator.
    EXPECT_EQ(std::string(pw, 8), "        ");
    EXPECT_EQ(std::string(date, 10), "9999-12-31");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(LdbSelectPatronConnOrdrInfo(nullptr, "NOBODY", &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os,
                                          &coll, &type, date, &failed),
              kNotFound);

    ASSERT_EQ(LdbUpdateFailedLogons(nullptr, "KQZADMIN", 2), 0);
    EXPECT_EQ(LdbUpdateFailedLogons(nullptr, "NOBODY", 2), kNotFound);
    ASSERT_EQ(LdbSelectPatronConnOrdrInfo(nullptr, "KQZADMIN", &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os,
                                          &coll, &type, date, &failed),
              0);
    EXPECT_EQ(failed, 2);

    // kNotFound has two meanings here: the password has not expired, or there is no such patron. A
    // result of 0 means expired.
    EXPECT_EQ(LdbCheckExpiredPassword(nullptr, "KQZADMIN"), kNotFound);
    EXPECT_EQ(LdbCheckExpiredPassword(nullptr, "NOBODY"), kNotFound);
    // The password check gives the same answer from its own read of the row,
    // whether the password matched or not.
    int16_t due = 7;
    // With no patron there is no date to judge, and due is set to -1 over the 7 it held.
    EXPECT_EQ(LdbCheckPatronPasswordDue(nullptr, "NOBODY", "WRONGPW!", &due), kNotFound);
    EXPECT_EQ(due, -1);
    // A wrong password still fills in due, here 0 for not due, so the mismatch code does not make
    // the output meaningless.
    EXPECT_EQ(LdbCheckPatronPasswordDue(nullptr, "KQZADMIN", "WRONGPW!", &due), LDB_PASSWORD_MISMATCH);
    EXPECT_EQ(due, 0);
    // The first ten characters are the date as year-month-day, which sorts as text in date order,
    // so the string comparison below is valid.
    const std::string today = CurrentTimestamp().substr(0, 10);
    // A future, a present and a past date. Today is the boundary: it already counts as expired,
    // which is why the comparison uses <= and not <.
    for (const std::string &when : {std::string("2999-12-31"), today, std::string("2000-01-01")}) {
        std::string sql = "UPDATE QDTPATRONS SET PASSWDCHNGDT = '" + when + "' WHERE USERID = 1";
        ASSERT_EQ(ExecuteImmediate(sql), 0);
        const bool expired = when <= today;
        EXPECT_EQ(LdbCheckExpiredPassword(nullptr, "KQZADMIN"), expired ? 0 : kNotFound) << when;
        EXPECT_EQ(LdbCheckPatronPasswordDue(nullptr, "KQZADMIN", "WRONGPW!", &due), LDB_PASSWORD_MISMATCH) << when;
        EXPECT_EQ(due, expired ? 1 : 0) << when;
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, AccessTest, KQZ_DB_BACKENDS, BackendName);
