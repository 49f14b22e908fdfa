// Work slips, suspensions, counts and cascade deletes on a fresh library database.
#include "kqzldb.h"
#include "libdbtest.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

using namespace kqz::sql;

namespace {

// Two different stamps, so that swapped columns show. Both are exactly 26 characters, the size of
// the stamp buffers, which leaves no room for a terminator.
constexpr const char *kTs1 = "2026-01-01-00.00.00.000000";
constexpr const char *kTs2 = "2026-02-02-00.00.00.000000";

class WorkslipTest : public LibDbTest {
protected:
    // Inserts a slip whose six small numbers are 1 to 6 in argument order, so a test can tell from
    // the digits which column each one reached. A flag of '1' stores the stamp passed with it.
    static int32_t Slip(const char *item, char wbflag, char wfflag, int16_t cls = 5, const char *basket = "WB1",
                        const char *flow = "WF1")
    {
        return LdbInsertWorkslip(nullptr, flow, basket, 1, 2, 3, item, cls, 4, 5, 6, wbflag, kTs1, wfflag, kTs2);
    }
    // Inserts a suspension of the item that waits for class awaiting, with both stamps given. Item
    // and awaited class together must be new.
    static int32_t Susp(const char *item, int16_t awaiting, const char *nextwb = "WB2")
    {
        return LdbInsertSuspendedItem(nullptr, item, 5, 1, 2, awaiting, nextwb, '1', kTs1, '1', kTs2);
    }
    // Reads the class straight from the table, since LdbSelectWorkslip does not return it. The
    // result is -1 when there is no such slip.
    static int16_t StoredClass(const char *item)
    {
        static const StatementText st("SELECT INDEXCLASSCODE FROM QDTWIPITEMS WHERE ITEMID = ?");
        Query q(st);
        q.BindChar(1, item, 16);
        int16_t cls = -1;
        if (q.SelectOne() == 0)
            q.GetSmall(0, cls);
        return cls;
    }
    // Counts the rows that match a condition. A failure gives -1, which no expected count equals,
    // so a broken statement cannot pass for an empty table.
    static int32_t Rows(const std::string &table, const std::string &where)
    {
        std::vector<ColumnDescription> cols;
        if (PrepareDynamic("SELECT COUNT(*) FROM " + table + " WHERE " + where, cols) != 0)
            return -1;
        // Runs the text that PrepareDynamic has just prepared, so the two calls must stay in this
        // order.
        Query q(kDynamic);
        int32_t n = -1;
        if (q.SelectOne() == 0)
            q.GetInt(0, n);
        return n;
    }
};

// Each pair of time-stamp flags picks its own statement: a given stamp is stored as
// passed, a missing one is the database's time.
TEST_P(WorkslipTest, InsertVariantsByTimestampFlags)
{
    struct Case {
        const char *item;
        char wbflag, wfflag;
    } cases[] = {{"S11", '1', '1'}, {"S10", '1', '0'}, {"S01", '0', '1'}, {"S00", '0', ' '}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_EQ(Slip(c.item, c.wbflag, c.wfflag), 0);
        // The buffers are filled to their full width without a terminator, so each comparison
        // below names its length.
        char flow[16], basket[16], wb[26], wf[26];
        int16_t order, st, fl, bp, cp, is;
        ASSERT_EQ(LdbSelectWorkslip(nullptr, c.item, flow, basket, &order, &st, &fl, &bp, &cp, &is, wb, wf), 0);
        EXPECT_EQ(std::string(flow, 16), "WF1             ");
        EXPECT_EQ(std::string(basket, 16), "WB1             ");
        // Folds the six numbers into one: 1, 2, 3, 4, 5, 6 give 123456, and any two columns
        // swapped would change the digits.
        EXPECT_EQ(order * 100000 + st * 10000 + fl * 1000 + bp * 100 + cp * 10 + is, 123456);
        // Checks both directions: the stamp equals the one passed when the flag is '1', and
        // differs from it otherwise.
        EXPECT_EQ(std::string(wb, 26) == kTs1, c.wbflag == '1');
        EXPECT_EQ(std::string(wf, 26) == kTs2, c.wfflag == '1');
        // Index 10 is the dash between date and time, so a stamp supplied by the database must
        // have the same form as one passed in.
        EXPECT_EQ(wb[10], '-');
        EXPECT_EQ(wf[10], '-');
    }
    // The other flags choose another statement, but the item is the key in each of them.
    EXPECT_EQ(Slip("S11", '0', '0'), kDuplicateKey);
}

TEST_P(WorkslipTest, UpdateKeepsTheClassAndDeleteEndsTheSlip)
{
    ASSERT_EQ(Slip("ITEM1", '1', '1', 7), 0);
    // Every value differs from what Slip stored, and the two stamps change places. The class is
    // not among the arguments, so the 7 from the insert must survive.
    ASSERT_EQ(LdbUpdateWorkslip(nullptr, "WF9", "WB9", 9, 8, 7, "ITEM1", 6, 5, 4, kTs2, kTs1), 0);
    EXPECT_EQ(StoredClass("ITEM1"), 7);
    char flow[16], basket[16], wb[26], wf[26];
    int16_t order, st, fl, bp, cp, is;
    ASSERT_EQ(LdbSelectWorkslip(nullptr, "ITEM1", flow, basket, &order, &st, &fl, &bp, &cp, &is, wb, wf), 0);
    EXPECT_EQ(std::string(basket, 3), "WB9");
    // 9, 8, 7 before the item and 6, 5, 4 after it land in the same column order as on insert.
    EXPECT_EQ(order * 100000 + st * 10000 + fl * 1000 + bp * 100 + cp * 10 + is, 987654);
    EXPECT_EQ(std::string(wb, 26), kTs2);

    EXPECT_EQ(LdbUpdateWorkslip(nullptr, "WF9", "WB9", 9, 8, 7, "NOSUCH", 6, 5, 4, kTs2, kTs1), kNotFound);
    EXPECT_EQ(LdbDeleteWorkslip(nullptr, "ITEM1"), 0);
    EXPECT_EQ(LdbDeleteWorkslip(nullptr, "ITEM1"), kNotFound);
    EXPECT_EQ(LdbSelectWorkslip(nullptr, "ITEM1", flow, basket, &order, &st, &fl, &bp, &cp, &is, wb, wf), kNotFound);
}

TEST_P(WorkslipTest, SuspensionsAreKeyedByAwaitedClass)
{
    ASSERT_EQ(Susp("ITEM1", 3), 0);
    ASSERT_EQ(Susp("ITEM1", 4), 0);
    ASSERT_EQ(Susp("ITEM1", 0), 0); // until a time: awaits no class
    // Three rows for one item are fine as long as the awaited class differs; a second row for
    // class 4 is not.
    EXPECT_EQ(Susp("ITEM1", 4), kDuplicateKey);
    // Stamps the statement supplies.
    ASSERT_EQ(LdbInsertSuspendedItem(nullptr, "ITEM2", 5, 1, 2, 3, "WB2", '0', kTs1, 'x', kTs2), 0);

    int16_t stype = -1, rtype = -1;
    char next[16], entered[26], expires[26];
    // No row of ITEM1 awaits class 9.
    EXPECT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM1", &stype, &rtype, 9, next, entered, expires), kNotFound);
    EXPECT_EQ(stype, -1); // untouched on failure
    ASSERT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM1", &stype, &rtype, 4, next, entered, expires), 0);
    // The two types are folded into one number: 1 and 2 give 12.
    EXPECT_EQ(stype * 10 + rtype, 12);
    EXPECT_EQ(std::string(expires, 26), kTs2);
    ASSERT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM2", &stype, &rtype, 3, next, entered, expires), 0);
    // The flag was '0', so the stamp passed with it was ignored.
    EXPECT_NE(std::string(entered, 26), kTs1);

    // The 4 picks the row to change; 7 and 8 are the new types, read back below as 78.
    ASSERT_EQ(LdbUpdateSuspendedItem(nullptr, "ITEM1", 7, 8, 4, "WB7", kTs2, kTs1), 0);
    ASSERT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM1", &stype, &rtype, 3, next, entered, expires), 0);
    EXPECT_EQ(stype * 10 + rtype, 12); // the other class's row is its own
    ASSERT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM1", &stype, &rtype, 4, next, entered, expires), 0);
    EXPECT_EQ(stype * 10 + rtype, 78);
    EXPECT_EQ(std::string(next, 3), "WB7");

    EXPECT_EQ(LdbDeleteOneSuspItem(nullptr, "ITEM1", 3), 0);
    EXPECT_EQ(LdbDeleteOneSuspItem(nullptr, "ITEM1", 3), kNotFound);
    EXPECT_EQ(LdbSelectSuspendedItem(nullptr, "ITEM1", &stype, &rtype, 4, next, entered, expires), 0);
    // The class suspensions go, the one until a time stays.
    EXPECT_EQ(LdbDeleteSuspForClass(nullptr, "ITEM1"), 0);
    // The row for class 0 is still there but does not count as a class suspension, so this call
    // finds nothing.
    EXPECT_EQ(LdbDeleteSuspForClass(nullptr, "ITEM1"), kNotFound);
    // Of the three rows, class 3 went on its own and class 4 with the class suspensions; class 0
    // is left.
    EXPECT_EQ(Rows("QDTWIPSUSPITEMS", "ITEMID = 'ITEM1'"), 1);
    EXPECT_EQ(LdbDeleteAllSuspItem(nullptr, "ITEM1"), 0);
    EXPECT_EQ(LdbDeleteAllSuspItem(nullptr, "ITEM1"), kNotFound);
    EXPECT_EQ(Rows("QDTWIPSUSPITEMS", "ITEMID = 'ITEM2'"), 1);
}

TEST_P(WorkslipTest, CountsAnswerTheirValueOrZero)
{
    ASSERT_EQ(Slip("I1", '1', '1', 5, "WB1", "WF1"), 0);
    ASSERT_EQ(Slip("I2", '1', '1', 5, "WB1", "WF2"), 0);
    ASSERT_EQ(Slip("I3", '1', '1', 5, "WB2", "WF2"), 0);
    ASSERT_EQ(Susp("I1", 3, "WB2"), 0);
    ASSERT_EQ(Susp("I1", 4, "WB3"), 0);

    using Fn = int32_t (*)(int32_t *);
    // Lambdas without captures convert to a plain function pointer, so calls with different
    // arguments fit one table. The counts taken with Rows are read while the table is built, so
    // nothing may insert or delete before the loop has run.
    struct Case {
        const char *name;
        Fn fn;
        int32_t want;
    } cases[] = {
        {"suspensions", [](int32_t *n) { return LdbSelectSuspItemCount(nullptr, n); }, 2},
        {"work slips", [](int32_t *n) { return LdbSelectWipStatusCount(nullptr, n); }, 3},
        {"flow WF2", [](int32_t *n) { return LdbSelectWorkflowCount(nullptr, "WF2", n); }, 2},
        {"flow none", [](int32_t *n) { return LdbSelectWorkflowCount(nullptr, "WF9", n); }, 0},
        {"basket WB1", [](int32_t *n) { return LdbSelectWorkbasketCount(nullptr, "WB1", n); }, 2},
        {"suspended for WB2", [](int32_t *n) { return LdbSelectSuspItemCountForWB(nullptr, "WB2", n); }, 1},
        {"object servers", [](int32_t *n) { return LdbSelectOSCount(nullptr, n); }, Rows("QDTOBJECTSERVER", "1=1")},
        {"items", [](int32_t *n) { return LdbSelectItemCount(nullptr, n); }, Rows("QDTITEMS", "1=1")},
        {"no parts", [](int32_t *n) { return LdbSelectMaxPartNum(nullptr, "I1", n); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so an expected 0 has to be written by the call.
        int32_t n = -1;
        EXPECT_EQ(c.fn(&n), 0);
        EXPECT_EQ(n, c.want);
    }

    // The largest number is neither the last inserted nor the row count, and it is not the largest
    // as text either, where 7 sorts after 11.
    for (int part : {3, 11, 7})
        ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTPARTS VALUES ('I1', 'FAX', " + std::to_string(part) +
                                   ", 1, 1, CURRENT TIMESTAMP, CURRENT TIMESTAMP, 1, 1, 0, 0, 'L', 0, 0, 'D')"),
                  0);
    int32_t maxpart = -1;
    ASSERT_EQ(LdbSelectMaxPartNum(nullptr, "I1", &maxpart), 0);
    EXPECT_EQ(maxpart, 11);

    // A count whose statement fails leaves 0, not the caller's old value.
    ASSERT_EQ(ExecuteImmediate("DROP TABLE QDTWIPSUSPITEMS"), 0);
    int32_t n = 42;
    EXPECT_LT(LdbSelectSuspItemCount(nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    // Set again because the call before has already cleared it.
    n = 42;
    EXPECT_LT(LdbSelectSuspItemCountForWB(nullptr, "WB2", &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_P(WorkslipTest, ItemCascadeClearsEveryDependentRow)
{
    // An item without dependent rows is no error here, unlike in the single deletes, which answer
    // kNotFound.
    EXPECT_EQ(LdbItemCascadeDeletes(nullptr, "LONELY"), 0);
    EXPECT_EQ(LdbItemLinkDeletes(nullptr, "LONELY"), 0);

    const char *rows[] = {
        "INSERT INTO QDTLINKS VALUES ('ITEM1', 'OTHER', 'L1', 1, CURRENT TIMESTAMP, '', '')",
        "INSERT INTO QDTLINKS VALUES ('OTHER', 'ITEM1', 'L2', 1, CURRENT TIMESTAMP, '', '')",
        "INSERT INTO QDTLINKS VALUES ('OTHER', 'THIRD', 'L3', 1, CURRENT TIMESTAMP, '', '')",
        "INSERT INTO QDTNAMES VALUES ('ITEM1', 1, CURRENT TIMESTAMP, 'n', 'd')",
        "INSERT INTO QDTPROPERTIES VALUES ('ITEM1', 1, CURRENT TIMESTAMP, 'v')",
        "INSERT INTO QDTDESCRIPTIONS VALUES ('ITEM1', 1, CURRENT TIMESTAMP, 'd')",
    };
    for (const char *r : rows)
        ASSERT_EQ(ExecuteImmediate(r), 0) << r;
    ASSERT_EQ(Slip("ITEM1", '1', '1'), 0);
    ASSERT_EQ(Susp("ITEM1", 3), 0);
    // A row of another item, to show that the cascade keeps to the item it was given.
    ASSERT_EQ(Susp("OTHER", 3), 0);

    // Only links: both directions go, the others' link stays.
    ASSERT_EQ(LdbItemLinkDeletes(nullptr, "ITEM1"), 0);
    // Two of the three links name ITEM1, one on each side; only the link from OTHER to THIRD is
    // left.
    EXPECT_EQ(Rows("QDTLINKS", "1=1"), 1);
    EXPECT_EQ(Rows("QDTNAMES", "ITEMID = 'ITEM1'"), 1);

    ASSERT_EQ(LdbItemCascadeDeletes(nullptr, "ITEM1"), 0);
    for (const char *t : {"QDTNAMES", "QDTPROPERTIES", "QDTDESCRIPTIONS", "QDTWIPITEMS", "QDTWIPSUSPITEMS"})
        EXPECT_EQ(Rows(t, "ITEMID = 'ITEM1'"), 0) << t;
    EXPECT_EQ(Rows("QDTWIPSUSPITEMS", "ITEMID = 'OTHER'"), 1);
    // The links of ITEM1 went with the earlier call, so this shows only that the cascade spares
    // the link between other items.
    EXPECT_EQ(Rows("QDTLINKS", "1=1"), 1);

    // A failing step stops the sequence with its code.
    ASSERT_EQ(Slip("ITEM2", '1', '1'), 0);
    // Comes last because the table stays gone for the rest of the test. The slip of ITEM2 is in
    // place, but the cascade must still report the failed statement with a negative code.
    ASSERT_EQ(ExecuteImmediate("DROP TABLE QDTDESCRIPTIONS"), 0);
    EXPECT_LT(LdbItemCascadeDeletes(nullptr, "ITEM2"), 0);
}

TEST_P(WorkslipTest, ClassCascadeClearsItsAttributeRows)
{
    // Nothing is stored for class 42 yet, and the cascade still succeeds.
    EXPECT_EQ(LdbIndexClassCascadeDeletes(nullptr, 42), 0);

    const char *rows[] = {
        "INSERT INTO QDTATTRDEFS VALUES (1, 452, 1, 10, 0)",
        "INSERT INTO QDTCLASSATTRS VALUES (42, 1, 1, 0)",
        "INSERT INTO QDTCLASSATTRS VALUES (43, 1, 1, 0)",
        "INSERT INTO QDTVIEWATTRS VALUES (42, 1, 1, 2)", // the class's own view
        "INSERT INTO QDTVIEWATTRS VALUES (50, 1, 1, 2)", // another view of the class
        "INSERT INTO QDTVIEWATTRS VALUES (51, 1, 1, 2)", // a view of another class
        "INSERT INTO QDTVIEWDEFS VALUES (50, 42, 'V50', 0, 0, CURRENT TIMESTAMP, '', '', 1, 0, 0, 0, 1, 1)",
        "INSERT INTO QDTVIEWDEFS VALUES (51, 43, 'V51', 0, 0, CURRENT TIMESTAMP, '', '', 1, 0, 0, 0, 1, 1)",
    };
    for (const char *r : rows)
        ASSERT_EQ(ExecuteImmediate(r), 0) << r;
    ASSERT_EQ(LdbIndexClassCascadeDeletes(nullptr, 42), 0);
    EXPECT_EQ(Rows("QDTCLASSATTRS", "CLASSID = 42"), 0);
    EXPECT_EQ(Rows("QDTCLASSATTRS", "CLASSID = 43"), 1);
    // View 42 has no definition row and is found by the class number itself; view 50 is found
    // through its definition, which names class 42.
    EXPECT_EQ(Rows("QDTVIEWATTRS", "VIEWID IN (42, 50)"), 0);
    EXPECT_EQ(Rows("QDTVIEWATTRS", "VIEWID = 51"), 1);
    // The cascade removes attribute rows only: the definition of view 50 stays, although its
    // attributes are gone.
    EXPECT_EQ(Rows("QDTVIEWDEFS", "CLASSID = 42"), 1);
    EXPECT_EQ(LdbFindPEWTable(nullptr), 0);
}

} // namespace

// Runs each TEST_P above once for every backend in KQZ_DB_BACKENDS, so the expected codes and
// counts must hold on all of them.
INSTANTIATE_TEST_SUITE_P(Backends, WorkslipTest, KQZ_DB_BACKENDS, BackendName);
