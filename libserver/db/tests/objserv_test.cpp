// Object servers and collections on a fresh library database.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>

using namespace kqz::sql;

namespace {

// Adds only the suite name. The tests count on the rows a new library has, two object servers and
// two collections, and the expected totals build on them.
class ObjServTest : public LibDbTest {};

TEST_P(ObjServTest, ObjectServers)
{
    int16_t n = 0, code = -1, flags = -1;
    ASSERT_EQ(LdbSelectCountObjectServer(nullptr, &n), 0);
    // The servers of a new library have the codes 0 and 1, so the highest code is 1 while the
    // count is 2.
    EXPECT_EQ(n, 2);
    ASSERT_EQ(LdbSelectMaxObjectServerID(nullptr, &code), 0);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(LdbInsertObjectServer(nullptr, 2, "SRV2", "SYS2", "TX2", "HLQ", 1, nullptr, 3, "T", 1234, "10.0.0.1"), 0);
    // Name and code are each unique: this call repeats the name under a free code, the next one
    // the code under a free name.
    EXPECT_EQ(LdbInsertObjectServer(nullptr, 3, "SRV2", "", "", "", 1, nullptr, 0, "", 0, ""), kDuplicateKey);
    EXPECT_EQ(LdbInsertObjectServer(nullptr, 2, "OS3", "", "", "", 1, nullptr, 0, "", 0, ""), kDuplicateKey);

    // Fixed-width fields, filled up with blanks and without a terminator; the checks below
    // therefore compare by length.
    char sysid[4], txn[4], hlq[8], conn[1], addr[64], name[26];
    int32_t port = 0;
    ASSERT_EQ(LdbSelectObjectServer1(nullptr, "SRV2", sysid, txn, hlq, &flags, &code, conn, &port, addr), 0);
    EXPECT_EQ(std::string(sysid, 4), "SYS2");
    EXPECT_EQ(std::string(txn, 4), "TX2 ");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(port, 1234);
    EXPECT_EQ(std::string(addr, 8), "10.0.0.1");
    // The last of the 64 characters is a blank, so the field was filled to its full width.
    EXPECT_EQ(addr[63], ' ');
    // Finds the row by its old name and renames it in the same call, which is why the repeat finds
    // nothing. The code stays 2.
    ASSERT_EQ(LdbUpdateObjectServer(nullptr, "SRV2", "SRV2NEW", "S", "T", "H", 1, nullptr, 4, "U", 99, "host"), 0);
    EXPECT_EQ(LdbUpdateObjectServer(nullptr, "SRV2", "X", "S", "T", "H", 1, nullptr, 4, "U", 99, "host"), kNotFound);
    ASSERT_EQ(LdbSelectObjectServer3(nullptr, 2, name, sysid, txn, hlq, &flags), 0);
    EXPECT_EQ(std::string(name, 8), "SRV2NEW ");
    // The update replaced the 3 of the insert.
    EXPECT_EQ(flags, 4);
    ASSERT_EQ(LdbSelectObjectServer2(nullptr, "OBJSERV0", &code, sysid, txn, hlq, &flags), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(sysid, 4), "    ");
    ASSERT_EQ(LdbSelectObjectServerCode(nullptr, "SRV2NEW", &code), 0);
    EXPECT_EQ(code, 2);

    char changed[26];
    int32_t user;
    int rows = 0;
    ASSERT_EQ(
        LdbFetchObjectServerRow(nullptr, 1, &code, name, sysid, txn, hlq, &user, changed, &flags, conn, &port, addr),
        0);
    // Mode 2 fetches one row after mode 1 opened the cursor, and the loop ends with the first code
    // other than 0. The three rows are the two default servers and SRV2NEW.
    while (LdbFetchObjectServerRow(nullptr, 2, &code, name, sysid, txn, hlq, &user, changed, &flags, conn, &port,
                                   addr) == 0)
        ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(LdbDeleteObjectServer(nullptr, "SRV2NEW"), 0);
    EXPECT_EQ(LdbDeleteObjectServer(nullptr, "SRV2NEW"), kNotFound);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTOBJECTSERVER"), 0);
    // The highest code of an empty table is null and is reported as such, not as kNotFound or 0.
    EXPECT_EQ(LdbSelectMaxObjectServerID(nullptr, &code), kNullWithoutIndicator);
}

TEST_P(ObjServTest, Collections)
{
    int16_t code = -1, n = 0;
    ASSERT_EQ(LdbSelectCountCollName(nullptr, &n), 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(LdbSelectSMSCollCodeByName(nullptr, "WXN.CLLCT001", &code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(LdbSelectSMSCollCodeByName(nullptr, "NOSUCH", &code), kNotFound);
    // A name known on server 1 keeps its code on server 0.
    ASSERT_EQ(LdbInsertSMSCollectionName(nullptr, 0, code, 1, nullptr, "WXN.CLLCT001"), 0);
    // A code is unique within its server: 1 can stand on both 0 and 1, but not twice on 0.
    EXPECT_EQ(LdbInsertSMSCollectionName(nullptr, 0, code, 1, nullptr, "OTHER"), kDuplicateKey);
    // The highest code is asked for per server, here for server 0.
    ASSERT_EQ(LdbSelectMaxSMSCollectionCode(nullptr, 0, &code), 0);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(LdbInsertSMSCollectionName(nullptr, 1, 2, 1, nullptr, "SECOND"), 0);

    char name[45];
    // Unlike the server's fields, the collection name comes back terminated; the fill would show a
    // missing terminator.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(LdbSelectCollectionByCode(nullptr, 1, 2, name), 0);
    EXPECT_STREQ(name, "SECOND");
    ASSERT_EQ(LdbSelectCollectionByName(nullptr, 1, "SECOND", &code), 0);
    EXPECT_EQ(code, 2);
    // Given only the server, the call picks the collection itself: code 1, although SECOND is
    // there with code 2.
    ASSERT_EQ(LdbSelectCollectionForObj(nullptr, 1, name, &code), 0);
    EXPECT_STREQ(name, "WXN.CLLCT001");
    EXPECT_EQ(code, 1);
    ASSERT_EQ(LdbUpdateSMSCollectionName(nullptr, 1, 2, 5, nullptr, "RENAMED"), 0);
    EXPECT_EQ(LdbUpdateSMSCollectionName(nullptr, 1, 9, 5, nullptr, "X"), kNotFound);
    // 45 characters are refused, not cut; the buffer above holds 44 and the terminator.
    EXPECT_EQ(LdbInsertSMSCollectionName(nullptr, 1, 3, 1, nullptr, std::string(45, 'n').c_str()), kValueTooLong);

    int16_t os;
    int32_t user;
    char changed[26];
    int rows = 0;
    // There is no call with mode 1 before this loop, so the first fetch must open the cursor
    // itself. Two default rows and two inserted ones make four.
    while (LdbFetchSMSCollNameRow(nullptr, 2, &os, &code, &user, changed, name) == 0)
        ++rows;
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(LdbDeleteSMSCollectionByName(nullptr, 1, "RENAMED"), 0);
    EXPECT_EQ(LdbDeleteSMSCollectionByName(nullptr, 1, "RENAMED"), kNotFound);
    EXPECT_EQ(LdbDeleteSMSCollectionByCode(nullptr, 0, 1), 0);
    EXPECT_EQ(LdbDeleteSMSCollectionByCode(nullptr, 0, 1), kNotFound);
}

// The two counts show what still refers to a server or a collection. The test adds one reference
// at a time, so that each step accounts for its own change in the number.
TEST_P(ObjServTest, WhatStillNamesAnObjectServerOrACollectionIsCounted)
{
    int32_t n = -1;
    // The default rows: server 1 has a collection.
    ASSERT_EQ(LdbCountObjServerUses(nullptr, 1, &n), kOk);
    // Only a lower bound, since other default rows may name server 1 as well.
    EXPECT_GE(n, 1);
    ASSERT_EQ(LdbInsertObjectServer(nullptr, 5, "OS5", "", "", "", 1, nullptr, 0, "", 0, ""), kOk);
    ASSERT_EQ(LdbCountObjServerUses(nullptr, 5, &n), kOk);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(LdbInsertSMSCollectionName(nullptr, 5, 9, 1, nullptr, "C9"), kOk);
    ASSERT_EQ(LdbCountCollectionUses(nullptr, 5, 9, &n), kOk);
    // A collection doesn't count as a use of itself.
    EXPECT_EQ(n, 0);
    // Makes the administrator's defaults name both the server and the collection.
    ASSERT_EQ(
        ExecuteImmediate("UPDATE QDTPATRONS SET DFLTOBJSERVCODE = 5, DFLTCOLLCODE = 9 WHERE USERNAME = 'KQZADMIN'"),
        kOk);
    ASSERT_EQ(LdbCountCollectionUses(nullptr, 5, 9, &n), kOk);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(LdbCountObjServerUses(nullptr, 5, &n), kOk);
    // One for the collection on server 5 and one for the patron whose default it is.
    EXPECT_EQ(n, 2);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ObjServTest, KQZ_DB_BACKENDS, BackendName);
