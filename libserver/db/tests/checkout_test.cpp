// Check-out rows on a fresh library database: who removes which rows, what
// the item-reference flag refreshes, and the count of pending replaces.
#include "itemrows.h"
#include "kqzldb.h"
#include "kqzlibdb.h"

#include <cstring>
#include <string>

using namespace kqz::sql;

namespace {

// Far enough ahead that no check-out made here expires during a run. The text has 26 characters,
// the size of the timestamp buffers below.
constexpr const char *kLater = "2099-01-01-00.00.00.000000";

// Each test starts with items A to D: ANNA holds A in group G1 and B in G2, BERT holds C in G1,
// and D is free. The tests look at two effects separately, who still holds an item and whether its
// change time has moved from kOld.
class CheckoutRows : public ItemRowsTest {
protected:
    void SetUp() override
    {
        ItemRowsTest::SetUp();
        // A fatal failure or a skip in the base only returns from the base's SetUp, so it has to
        // be checked here before rows are added.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(InsertItems({"A", "B", "C", "D"}));
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "A", "ANNA", "G1", kLater), 0);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "B", "ANNA", "G2", kLater), 0);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "C", "BERT", "G1", kLater), 0);
        // Ageing comes last, so that any change time other than kOld is the work of the test and
        // not of the set-up.
        ASSERT_NO_FATAL_FAILURE(AgeItems());
    }
    // Four characters are enough because both patrons' names are that long. A failed read gives
    // "error", so it can't be taken for a free item.
    static std::string Holder(const char *id)
    {
        char user[26], expires[26];
        const int32_t rc = LdbSelectCheckedout2(nullptr, id, user, expires);
        return rc == 0 ? std::string(user, 4) : rc == kNotFound ? "none" : "error";
    }
    // The third SQLERRD entry, 8 bytes in, holds the row count of the last statement. Call this
    // before any other database call, Holder included, or the count is lost. memcpy avoids an
    // unaligned read from the byte buffer.
    static int32_t Rows()
    {
        uint8_t ca[LDB_SQLCA_SIZE];
        LdbQuerySqlca(ca);
        int32_t n;
        std::memcpy(&n, ca + LDB_SQLCA_SQLERRD + 8, sizeof n);
        return n;
    }
};

TEST_P(CheckoutRows, SingleItemRemoversTakeOnlyTheirRowAndRefreshFirst)
{
    // Another patron's row stays, but the flag has refreshed the item already.
    EXPECT_EQ(LdbDeleteCheckedoutItemForUser(nullptr, '1', "C", "ANNA"), kNotFound);
    EXPECT_EQ(Holder("C"), "BERT");
    EXPECT_NE(Changed("C"), kOld);
    // An item not checked out is refreshed too, and answers 100.
    EXPECT_EQ(LdbDeleteCheckedoutItem(nullptr, '1', "D"), kNotFound);
    EXPECT_NE(Changed("D"), kOld);
    // Without the flag nothing but the check-out changes.
    EXPECT_EQ(LdbDeleteCheckedoutItem(nullptr, '0', "C"), 0);
    EXPECT_EQ(Holder("C"), "none");
    EXPECT_EQ(LdbDeleteCheckedoutItemForUser(nullptr, '0', "A", "ANNA"), 0);
    EXPECT_EQ(Holder("A"), "none");
    // A was removed without the flag, so it keeps its old time although its check-out is gone.
    EXPECT_EQ(Changed("A"), kOld);
    // With the flag a missing item answers 100 before any check-out is touched.
    EXPECT_EQ(LdbDeleteCheckedoutItem(nullptr, '1', "NOSUCH"), kNotFound);
}

TEST_P(CheckoutRows, PatronWideRemoversCountWhatTheyRemoved)
{
    // The rows expected are those matching patron and group: ANNA with G1 takes A alone, as B is
    // in G2, and ANNA with no group takes both. An item is refreshed only if its row was removed
    // and ref is '1'.
    struct Case {
        const char *patron;
        const char *group; // none: all of the patron's
        char ref;
        int32_t rows;
        const char *left[3]; // holders of A, B, C afterwards
        bool refreshed[3];
    } cases[] = {
        {"NOBODY", nullptr, '1', 0, {"ANNA", "ANNA", "BERT"}, {false, false, false}},
        {"ANNA", "G9", '1', 0, {"ANNA", "ANNA", "BERT"}, {false, false, false}},
        {"ANNA", "G1", '1', 1, {"none", "ANNA", "BERT"}, {true, false, false}},
        {"ANNA", nullptr, '0', 2, {"none", "none", "BERT"}, {false, false, false}},
        {"ANNA", nullptr, '1', 2, {"none", "none", "BERT"}, {true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.patron) + " " + (c.group ? c.group : "-") + " " + c.ref);
        const int32_t rc = c.group ? LdbDeleteCheckedoutByUserGroup(nullptr, c.ref, c.patron, c.group)
                                   : LdbDeleteCheckedoutByUser(nullptr, c.ref, c.patron);
        // Removing nothing is a success here, unlike in the single-item removers; only the row
        // count tells the cases apart.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(Rows(), c.rows);
        const char *ids[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Holder(ids[i]), c.left[i]) << ids[i];
            EXPECT_EQ(Changed(ids[i]) != kOld, c.refreshed[i]) << ids[i];
        }
        // Undoes the removals and refreshes, so each case starts from the same rows; without it
        // the later ANNA cases would find nothing to remove.
        ASSERT_EQ(LdbRollback(), 0);
    }
}

TEST_P(CheckoutRows, ReadsWithTheDatabasesTimeAndCountsPendingReplaces)
{
    char user[26], group[16], created[26], expires[26], now[26];
    ASSERT_EQ(LdbSelectCheckedoutPlusTS(nullptr, "A", user, group, created, expires, now), 0);
    EXPECT_EQ(std::string(group, 2), "G1");
    EXPECT_EQ(std::string(expires, 26), kLater);
    EXPECT_EQ(std::string(now, 4).substr(0, 2), "20");
    // A hyphen between date and time, as in kLater, rather than a blank or a "T".
    EXPECT_EQ(now[10], '-');
    EXPECT_EQ(LdbSelectCheckedoutPlusTS(nullptr, "D", user, group, created, expires, now), kNotFound);

    // Only parts flagged 0x20 count as a replace under way.
    for (auto [num, flags] : {std::pair{1, 0x02}, std::pair{2, 0x22}, std::pair{3, 0x26}, std::pair{4, 0x40}}) {
        // The four parts differ only in number and flags, so the flags alone decide the count.
        const std::string st = "INSERT INTO QDTPARTS VALUES ('A', 'TYPE', " + std::to_string(num) + ", 0, 1, '" + kOld +
                               "', '" + kOld + "', 1, 1, " + std::to_string(flags) + ", 0, 'LOC', 0, 0, '')";
        ASSERT_EQ(LdbExecuteImmediate(st.c_str()), 0) << st;
    }
    int16_t count = -1;
    ASSERT_EQ(LdbSelectReplaceItemReferences(nullptr, "A", &count), 0);
    // 0x22 and 0x26 contain 0x20, while 0x02 and 0x40 do not, which makes two of the four. A test
    // for equality with 0x20 would find none.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(LdbSelectReplaceItemReferences(nullptr, "B", &count), 0);
    // The parts all belong to A, so B has none and the count is 0 with a successful return.
    EXPECT_EQ(count, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckoutRows, KQZ_DB_BACKENDS, BackendName);

} // namespace
