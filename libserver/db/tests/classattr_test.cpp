// Class attributes, item classes and view membership; stored search shapes,
// static queries and the library's table list.
#include "kqzldb.h"
#include "kqzlli.h"
#include "libdbtest.h"

#include <cstring>
#include <string>

using namespace kqz::sql;

namespace {

// Runs the library's calls for classes, attributes, items, views, stored search shapes and the
// table list against real databases, checking return codes together with what the output arguments
// hold afterwards. SetUp commits five attributes and two classes, and the tests add their own rows
// on top. The row-by-row fetch calls take a step code first: 1 opens the scan, 2 delivers the next
// row until a non-zero code, 3 closes it. Steps outside these are refused with 7474.
class ClassAttrTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // tested here; otherwise the inserts would run without a prepared database.
        if (IsSkipped() || HasFatalFailure())
            return;
        LLiEnableInMemoryTables(0);
        // Attribute a gets the size limit 10 + a, so attribute 2 can be recognised later by its
        // limit of 12.
        for (int16_t a = 1; a <= 5; ++a)
            ASSERT_EQ(LdbInsertAttrDefs(nullptr, a, 452, 0, 10 + a, 0), 0);
        // The 7 is the access list code of class 1 and the 8 that of class 2; LdbClassFromView is
        // later expected to return the 7.
        ASSERT_EQ(LdbInsertClassDefs(nullptr, 1, 0, "AVT00001", "AVT00001", "KQZA0010", -1, 0, 0, 7, 0, 0, 0, 0, 1), 0);
        ASSERT_EQ(LdbInsertClassDefs(nullptr, 2, 0, "AVT00002", "AVT00002", "KQZA0020", -1, 0, 0, 8, 0, 0, 0, 0, 1), 0);
        ASSERT_EQ(Commit(), 0);
    }
    void TearDown() override
    {
        // TearDown puts the switch to 1 whatever the test's result, so the 0 from SetUp does not
        // carry over to later tests in the same process.
        LLiEnableInMemoryTables(1);
        LibDbTest::TearDown();
    }
};

TEST_P(ClassAttrTest, ListingCountsEveryAttributeBeyondTheCapacity)
{
    // Only attribute 3 carries flag 1, which makes the sum of all flags below exactly 1.
    for (int16_t a = 1; a <= 5; ++a)
        ASSERT_EQ(LdbInsertClassAttrs(nullptr, 1, a, a, a == 3 ? 1 : 0), 0);
    // There is one entry more than the capacity of 2 passed below. It starts zeroed, so a write
    // past the capacity would show.
    LS_CLASSATTR_ENTRY entries[3] = {};
    int16_t count = 0;
    ASSERT_EQ(LdbQueryClassAttrs(nullptr, 1, 2, &count, entries), 0);
    // The count is the number of attributes the class has, not the number filled in: 5 against a
    // capacity of 2 tells the caller that the list was cut short.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(entries[0].sAttrId, 1);
    EXPECT_EQ(entries[1].lMaxSize, 12);
    EXPECT_EQ(entries[2].sAttrId, 0); // nothing past the capacity
    // A class without attributes is an error code here, not an empty success, and the count is
    // still set to 0.
    EXPECT_EQ(LdbQueryClassAttrs(nullptr, 2, 2, &count, entries), 7570);
    EXPECT_EQ(count, 0);

    int16_t attr = -1;
    EXPECT_EQ(LdbFetchClassAttr(nullptr, 4, 1, &attr), 7474);
    EXPECT_EQ(attr, -1);
    ASSERT_EQ(LdbFetchClassAttr(nullptr, 1, 1, &attr), 0);
    int seen = 0;
    // The pre-increment expects 1, 2, 3, 4, 5, so order and completeness are checked together.
    while (LdbFetchClassAttr(nullptr, 2, 1, &attr) == 0)
        EXPECT_EQ(attr, ++seen);
    // Without this check a scan that ended at once would pass, because the loop body would never
    // run.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(LdbFetchClassAttr(nullptr, 3, 1, &attr), 0);

    int16_t seq, flags, type;
    int32_t min, max;
    ASSERT_EQ(LdbFetchClassAttrDef(nullptr, 1, 1, &seq, &attr, &flags, &type, &min, &max), 0);
    int nullable = 0;
    while (LdbFetchClassAttrDef(nullptr, 2, 1, &seq, &attr, &flags, &type, &min, &max) == 0)
        nullable += flags;
    EXPECT_EQ(nullable, 1);
    EXPECT_EQ(LdbFetchClassAttrDef(nullptr, 3, 1, &seq, &attr, &flags, &type, &min, &max), 0);

    EXPECT_EQ(LdbSelectClassAttr(nullptr, 1, 3), 0);
    EXPECT_EQ(LdbSelectClassAttr(nullptr, 2, 3), kNotFound);
    // Deleting nothing is reported as kNotFound, so a caller can tell it from a real removal.
    EXPECT_EQ(LdbDeleteClassAttrs(nullptr, 2), kNotFound);
    EXPECT_EQ(LdbDeleteClassAttrs(nullptr, 1), 0);
    EXPECT_EQ(LdbQueryClassAttrs(nullptr, 1, 2, &count, entries), 7570);
}

TEST_P(ClassAttrTest, ItemsViewsAndMembership)
{
    ASSERT_EQ(LdbInsertItems(nullptr, "ITEM1", "Top Folder", 1, 0, 0, 1, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0, "doc"),
              0);
    int16_t cls = -1;
    int32_t acl = -1;
    ASSERT_EQ(LdbSelectItemsClassInfo(nullptr, "ITEM1", &cls, &acl), 0);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(acl, 1);
    ASSERT_EQ(LdbUpdateItemsClassInfo(nullptr, "ITEM1", 1, 2, "2026-02-02-00.00.00.000000"), 0);
    ASSERT_EQ(LdbGetACLcode(nullptr, "ITEM1", &acl), 0);
    EXPECT_EQ(acl, 2);
    // Reset so that the failed lookup can be seen to leave the output untouched.
    cls = -1;
    EXPECT_EQ(LdbSelectItemsClassInfo(nullptr, "NOSUCH", &cls, &acl), kNotFound);
    EXPECT_EQ(cls, -1);
    EXPECT_EQ(LdbUpdateItemsClassInfo(nullptr, "NOSUCH", 1, 2, nullptr), kNotFound);

    ASSERT_EQ(LdbInsertViewDefs(nullptr, 5, 1, "ICV00005", 3, 18, 1, 0), 0);
    // Attribute 2 enters view 5 with flag value 2, which LdbValidateAttrInView must hand back.
    ASSERT_EQ(LdbInsertViewAttrs(nullptr, 5, 2, 1, 2), 0);
    EXPECT_EQ(LdbValidateViewInClass(nullptr, 1, 5), 0);
    EXPECT_EQ(LdbValidateViewInClass(nullptr, 2, 5), kNotFound); // another class's view
    EXPECT_EQ(LdbValidateViewInClass(nullptr, 1, 6), kNotFound);
    int16_t flags = 0;
    EXPECT_EQ(LdbValidateAttrInView(nullptr, 5, 2, &flags), 0);
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(LdbValidateAttrInView(nullptr, 5, 3, &flags), kNotFound);
    // The 7 expected below occurs in class 1's row and not among the values given for the view, so
    // the code comes from the class.
    ASSERT_EQ(LdbClassFromView(nullptr, 5, &cls, &acl), 0);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(acl, 7);
    EXPECT_EQ(LdbClassFromView(nullptr, 6, &cls, &acl), kNotFound);

    int32_t n = -1;
    ASSERT_EQ(LdbSelectNumSubclasses(nullptr, 1, &n), 0);
    EXPECT_EQ(n, 0);
    // The second number is the parent: class 3 hangs under class 1, while classes 1 and 2 have
    // parent 0. That gives one subclass for class 1 and two for class 0.
    ASSERT_EQ(LdbInsertClassDefs(nullptr, 3, 1, "AVT00003", "AVT00003", "KQZA0030", -1, 0, 0, 8, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(LdbSelectNumSubclasses(nullptr, 1, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(LdbSelectNumSubclasses(nullptr, 0, &n), 0);
    EXPECT_EQ(n, 2); // class 0 is nobody's subclass, itself included
}

TEST_P(ClassAttrTest, SearchShapesAndStaticQueries)
{
    int32_t max = -1;
    // An empty table gives 0 rather than an error or a null, so the highest id plus one works for
    // the first row too.
    ASSERT_EQ(LdbSelectMaxQueryExprID(nullptr, &max), 0);
    EXPECT_EQ(max, 0);
    // After id and operator come four pairs of a presence mark and a value. Here only the first
    // pair is present, with value 5; in row 3 the second and fourth are, with 1 and 2.
    ASSERT_EQ(LdbInsertQueryExpr(nullptr, 1, 1, 1, 5, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(LdbInsertQueryExpr(nullptr, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(LdbInsertQueryExpr(nullptr, 3, 6, 0, 0, 1, 1, 0, 0, 1, 2), 0);
    // The refused duplicate must not disturb the unit of work: the next read still finds 3 as the
    // highest id.
    EXPECT_EQ(LdbInsertQueryExpr(nullptr, 3, 6, 0, 0, 0, 0, 0, 0, 0, 0), kDuplicateKey);
    ASSERT_EQ(LdbSelectMaxQueryExprID(nullptr, &max), 0);
    EXPECT_EQ(max, 3);

    struct Row {
        int16_t op, s1, s2;
        int32_t node, n1, n2, n3, n4, l1, l2;
    };
    std::vector<Row> rows;
    int16_t op = 0, s1 = 0, s2 = 0;
    int32_t node = 0, n1, n2, n3, n4, l1, l2;
    EXPECT_EQ(LdbFetchQueryExprRow(nullptr, 9, &op, &node, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2), 7474);
    ASSERT_EQ(LdbFetchQueryExprRow(nullptr, 1, &op, &node, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2), 0);
    while (LdbFetchQueryExprRow(nullptr, 2, &op, &node, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2) == 0)
        rows.push_back({op, s1, s2, node, n1, n2, n3, n4, l1, l2});
    EXPECT_EQ(LdbFetchQueryExprRow(nullptr, 3, &op, &node, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2), 0);
    // Fatal on purpose, since the lines below index three rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].s1, 5);
    // On reading, the marks are reversed: 1 means absent. The weights show which ones are set: 0 +
    // 2 + 4 + 8 = 14, so only the first operand is there.
    EXPECT_EQ(rows[0].n1 + rows[0].n2 * 2 + rows[0].n3 * 4 + rows[0].n4 * 8, 14);
    EXPECT_EQ(rows[1].n1 + rows[1].n2 + rows[1].n3 + rows[1].n4, 4); // four absent operands
    EXPECT_EQ(rows[2].l1, 1);
    EXPECT_EQ(rows[2].l2, 2);

    ASSERT_EQ(LdbInsertStaticQueries(nullptr, 5, 3, 1), 0);
    EXPECT_EQ(LdbInsertStaticQueries(nullptr, 5, 3, 1), kDuplicateKey);
    ASSERT_EQ(LdbUpdateStaticQueryUseCount(nullptr, 5, 3, 4), 0);
    EXPECT_EQ(LdbUpdateStaticQueryUseCount(nullptr, 5, 9, 4), kNotFound);
    int16_t view = 0, uses = 0;
    int32_t expr = 0;
    ASSERT_EQ(LdbFetchStaticQueriesRow(nullptr, 1, &view, &expr, &uses), 0);
    ASSERT_EQ(LdbFetchStaticQueriesRow(nullptr, 2, &view, &expr, &uses), 0);
    // The update replaces the count instead of adding to it: 4, not 1 + 4.
    EXPECT_EQ(uses, 4);
    EXPECT_EQ(LdbFetchStaticQueriesRow(nullptr, 2, &view, &expr, &uses), kNotFound);
    EXPECT_EQ(LdbFetchStaticQueriesRow(nullptr, 3, &view, &expr, &uses), 0);
}

TEST_P(ClassAttrTest, QualifierOfTheTableList)
{
    char q[28];
    // The new library's rows are qualified by its creator.
    ASSERT_EQ(LdbSelectQualifiedName(nullptr, q), 0);
    const std::string qualifier = q;
    ASSERT_FALSE(qualifier.empty());
    EXPECT_EQ(qualifier.back(), '.');
    ASSERT_EQ(LdbInsertQDTableDef(nullptr, nullptr, 1, "LBLS", (qualifier + "AVT00001").c_str(), "NONE"), 0);
    ASSERT_EQ(LdbUpdateQDTableDef(nullptr, nullptr, 1, "LBLS", (qualifier + "AVT00001").c_str(), "IX"), 0);
    ASSERT_EQ(LdbDeleteQDTableDef(nullptr, (qualifier + "AVT00001").c_str()), 0);
    EXPECT_EQ(LdbDeleteQDTableDef(nullptr, (qualifier + "AVT00001").c_str()), kNotFound);

    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTQDTABLES"), 0);
    // Junk goes in first to show that a miss clears the buffer instead of leaving the old text.
    std::strcpy(q, "junk");
    EXPECT_EQ(LdbSelectQualifiedName(nullptr, q), kNotFound);
    EXPECT_STREQ(q, "");
    ASSERT_EQ(LdbInsertQDTableDef(nullptr, nullptr, 1, "LBLS", "PLAINNAME", "NONE"), 0);
    ASSERT_EQ(LdbSelectQualifiedName(nullptr, q), 0);
    // A name without a dot comes back whole, so a caller can't count on a trailing dot.
    EXPECT_STREQ(q, "PLAINNAME");
}

INSTANTIATE_TEST_SUITE_P(Backends, ClassAttrTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
