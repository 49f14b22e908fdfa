// Attribute definitions and privilege sets on a fresh library database.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <vector>

using namespace kqz::sql;

namespace {

// An empty fixture over LibDbTest that gives the suite its name. The expected numbers come from a
// new database: attribute ids -13 to -1 and privilege codes 0 to 6.
class AttrPrivTest : public LibDbTest {};

TEST_P(AttrPrivTest, AttributeDefinitions)
{
    int16_t type = 0, max16 = 0;
    int32_t min = -1, max = -1;
    ASSERT_EQ(LdbSelectAttrDefs(nullptr, -13, &type, &min, &max), 0);
    EXPECT_EQ(type, 448);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 50);
    EXPECT_EQ(LdbSelectAttrDefs(nullptr, 5, &type, &min, &max), kNotFound);
    // The initial ids are all negative, so the highest is -1 and not 0.
    ASSERT_EQ(LdbSelectMaxAttrID(nullptr, &max16), 0);
    EXPECT_EQ(max16, -1);

    ASSERT_EQ(LdbInsertAttrDefs(nullptr, 1, 452, 1, 20, 0), 0);
    EXPECT_EQ(LdbInsertAttrDefs(nullptr, 1, 452, 1, 20, 0), kDuplicateKey);
    ASSERT_EQ(LdbUpdateAttrDefs(nullptr, 1, 448, 0, 30), 0);
    EXPECT_EQ(LdbUpdateAttrDefs(nullptr, 2, 448, 0, 30), kNotFound);
    // The maximum was inserted as 20; reading 30 shows that the update took effect.
    ASSERT_EQ(LdbSelectAttrDefs(nullptr, 1, &type, &min, &max), 0);
    EXPECT_EQ(max, 30);

    // In use by a class: the restrict code, and the row stays.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (0, 1, 1, 0)"), 0);
    EXPECT_EQ(LdbDeleteAttrDefs(nullptr, 1), kForeignKeyDelete);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTCLASSATTRS"), 0);
    EXPECT_EQ(LdbDeleteAttrDefs(nullptr, 1), 0);
    EXPECT_EQ(LdbDeleteAttrDefs(nullptr, 1), kNotFound);

    // The loaders' scan: open from -9999, fetch to 100, close.
    int16_t id;
    int32_t flags;
    // The second argument picks the step: 1 opens, 2 fetches, 3 closes. The third is the id to
    // start from.
    for (auto fetch : {LdbFetchAttrDefsRow}) {
        ASSERT_EQ(fetch(nullptr, 1, -9999, &id, &type, &min, &max, &flags), 0);
        std::vector<int16_t> ids;
        while (fetch(nullptr, 2, -9999, &id, &type, &min, &max, &flags) == 0)
            ids.push_back(id);
        // Ids -13 to -1 make 13 rows in ascending order. The open returns no row of its own, or
        // -13 would be missing from the front.
        ASSERT_EQ(ids.size(), 13u);
        EXPECT_EQ(ids.front(), -13);
        EXPECT_EQ(ids.back(), -1);
        EXPECT_EQ(fetch(nullptr, 3, 0, &id, &type, &min, &max, &flags), 0);
        // Fetching without an open starts a scan from the given id.
        ASSERT_EQ(fetch(nullptr, 2, -2, &id, &type, &min, &max, &flags), 0);
        EXPECT_EQ(id, -2);
        EXPECT_EQ(fetch(nullptr, 3, 0, &id, &type, &min, &max, &flags), 0);
    }
    // Again a fetch with no open before it: starting at -1 it finds the one row left, and the next
    // fetch answers kNotFound.
    ASSERT_EQ(LdbFetchAttrDefsRowWithNLSInfo(nullptr, 2, "ENU", -1, &id, &type, &min, &max, &flags, nullptr), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(LdbFetchAttrDefsRowWithNLSInfo(nullptr, 2, "ENU", -1, &id, &type, &min, &max, &flags, nullptr),
              kNotFound);

    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTATTRDEFS"), 0);
    // The maximum over an empty table is null, not "no row", so the code differs from kNotFound.
    EXPECT_EQ(LdbSelectMaxAttrID(nullptr, &max16), kNullWithoutIndicator);
}

TEST_P(AttrPrivTest, PrivilegeSets)
{
    uint8_t bits[50], expect[50];
    // The fill is neither 0xFF nor 0, so leftover bytes can't pass for either expected set.
    std::fill(std::begin(bits), std::end(bits), 0xEE);
    ASSERT_EQ(LdbSelectPrivileges(nullptr, 1, bits), 0);
    std::fill(std::begin(expect), std::end(expect), 0xFF);
    EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), expect));

    // Code 0 is no privileges, whatever its row says.
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTPRIVILEGES SET PRIVILEGE = (SELECT PRIVILEGE FROM QDTPRIVILEGES "
                               "WHERE PRIVCODE = 1) WHERE PRIVCODE = 0"),
              0);
    ASSERT_EQ(LdbSelectPrivileges(nullptr, 0, bits), 0);
    // This all-zero set is used again in the scan below, so expect must not be refilled in
    // between.
    std::fill(std::begin(expect), std::end(expect), 0);
    EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), expect));
    EXPECT_EQ(LdbSelectPrivileges(nullptr, 77, bits), kNotFound);

    int16_t code = -1;
    ASSERT_EQ(LdbSelectPrivCodeByName(nullptr, "ADMINPRIVS                ", &code), 0);
    EXPECT_EQ(code, 5);
    // A round trip: the bits read for code 4 must lead back to code 4.
    ASSERT_EQ(LdbSelectPrivileges(nullptr, 4, bits), 0);
    ASSERT_EQ(LdbSelectPrivCode(nullptr, bits, &code), 0);
    EXPECT_EQ(code, 4);
    // One bit flipped in the last byte must spoil the match, so the search has to compare the
    // whole set.
    bits[49] ^= 1;
    EXPECT_EQ(LdbSelectPrivCode(nullptr, bits, &code), kNotFound);

    char name[26], descr[254];
    // Step 0 is none of open, fetch and close, and is refused with its own code.
    EXPECT_EQ(LdbFetchPrivilege(nullptr, 0, &code, name, bits, descr), 7474);
    ASSERT_EQ(LdbFetchPrivilege(nullptr, 1, &code, name, bits, descr), 0);
    int n = 0;
    while (LdbFetchPrivilege(nullptr, 2, &code, name, bits, descr) == 0) {
        // The row of code 0 still holds the full set from the update above, so the scan too must
        // blank it.
        if (code == 0) {
            EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), expect));
        }
        if (code == 6) {
            EXPECT_EQ(std::string(descr, 21), "FAX SERVER PRIVILEGES");
        }
        ++n;
    }
    // Codes 0 to 6, with none added by this test.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(LdbFetchPrivilege(nullptr, 3, &code, name, bits, descr), 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, AttrPrivTest, KQZ_DB_BACKENDS, BackendName);
