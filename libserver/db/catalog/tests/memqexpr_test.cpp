// Search shapes and static queries in the in-memory tables over a fresh library
// database: what registering a shape stores and counts, what it asks the jobber
// for, what a failed registration leaves once its unit is rolled back and the
// tables are loaded again, and what the loaders make of the stored rows. The
// registration runs as the main program's consumer runs it (handler level: no
// server, the consumer's unit of work written out here).
#include "kqzldb.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "exprshape.h"
#include "libdbtest.h"

#include <string>
#include <tuple>
#include <vector>

using namespace kqz::sql;

namespace {

constexpr const char *kServer = "LBSRV1";
constexpr uint16_t kThreshold = 3;
constexpr uint16_t kEq = 1, kGt = 3, kLike = 5, kAnd = 6, kOr = 7, kNot = 8, kIn = 11;

LS_SESSION_DATA *S()
{
    static LS_SESSION_DATA block{};
    return &block;
}

using Shape = std::vector<LS_EXPR_ENTRY>;
// A shape as (operator, attribute) pairs in prefix order.
using Flat = std::vector<std::pair<uint16_t, int32_t>>;

Flat FlatOf(const LS_EXPR_ENTRY *e, uint16_t n)
{
    Flat f;
    for (uint16_t i = 0; i < n; ++i)
        f.emplace_back(e[i].usOperator, e[i].lAttrId);
    return f;
}

// A stored node row: id, operator, the present operands (small 1, large 1, large 2; -99 absent).
using NodeRow = std::tuple<int32_t, int16_t, int32_t, int32_t, int32_t>;

class QueryExprTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(MemInitialize(0), 0u);
        ASSERT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kServer, 1u << 20), 0u);
        ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
        ASSERT_EQ(MemSelectMemoryGroup(kServer), 0u);
        ULONG tables = 0;
        ASSERT_EQ(LLiCreateMemoryTables(kServer, &tables), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 1, 452, 1, 16, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 2, 496, 4, 4, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 3, 484, 2, 7, 0), 0);
        ASSERT_EQ(LdbInsertViewDefs(nullptr, 1, 0, "ICV00001", 1, 3, 1, 0), 0);
        ASSERT_EQ(LdbInsertViewDefs(nullptr, 2, 0, "ICV00002", 1, 3, 1, 0), 0);
        ASSERT_EQ(LdbCommit(), 0);
        LLI_CONTROL_DATA control{};
        uint16_t a = 0, b = 0, c = 0, d = 0;
        char prefix[8];
        ASSERT_EQ(LLsLoadMemoryTables(S(), kServer, "OKVCONFIG", &control, prefix, &a, &b, &c, &d), 0);
        S()->control.usDllThreshold = kThreshold;
    }
    void TearDown() override
    {
        LLiDetachMemoryTables();
        while (MemTerminate() == 0) {
        }
        LibDbTest::TearDown();
    }
    // One report as the consumer takes it: both mutexes, the registration, then
    // commit, or mark both tables stale and roll back.
    int32_t Register(const Shape &shape, uint16_t mode = 1, int16_t view = 1, bool *submit = nullptr)
    {
        EXPECT_EQ(LLiLockMemoryTable(S(), LS_TABLE_STATQRYS, "test"), 0);
        EXPECT_EQ(LLiLockMemoryTable(S(), LS_TABLE_QRYEXPR, "test"), 0);
        int32_t ask = -1;
        const int32_t rc =
            LLsRegisterStaticQuery(S(), view, static_cast<uint16_t>(shape.size()), mode, shape.data(), &ask);
        if (rc == 0) {
            EXPECT_EQ(LdbCommit(), 0);
        } else {
            EXPECT_EQ(LLiInvalidateMemoryTable(S(), LS_TABLE_STATQRYS), 0);
            EXPECT_EQ(LLiInvalidateMemoryTable(S(), LS_TABLE_QRYEXPR), 0);
            EXPECT_EQ(LdbRollback(), 0);
        }
        EXPECT_EQ(LLiUnlockMemoryTable(S(), LS_TABLE_QRYEXPR, "test"), 0);
        EXPECT_EQ(LLiUnlockMemoryTable(S(), LS_TABLE_STATQRYS, "test"), 0);
        if (submit)
            *submit = ask == 1;
        return rc;
    }
    int32_t Find(const Shape &shape)
    {
        int32_t id = -1;
        const int32_t rc = LLiFindQueryExpr(S(), static_cast<uint16_t>(shape.size()), shape.data(), &id);
        return rc == 0 ? id : -rc;
    }
    int Uses(int32_t expr, int16_t view = 1)
    {
        uint16_t uses = 0;
        return LLiSelectStaticQuery(S(), view, expr, &uses) == 0 ? uses : -1;
    }
    Flat Stored(int32_t expr)
    {
        LS_EXPR_ENTRY e[LS_EXPR_MAX_NODES];
        uint16_t n = 0;
        EXPECT_EQ(LLiQueryExprEntries(S(), expr, LS_EXPR_MAX_NODES, e, &n), 0) << expr;
        return FlatOf(e, n);
    }
    std::vector<NodeRow> NodeRows()
    {
        std::vector<NodeRow> rows;
        int16_t op = 0, s1 = 0, s2 = 0;
        int32_t id = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0, l1 = 0, l2 = 0;
        EXPECT_EQ(LdbFetchQueryExprRow(S(), 1, &op, &id, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2), 0);
        while (LdbFetchQueryExprRow(S(), 2, &op, &id, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2) == 0) {
            EXPECT_EQ(n3, 1) << "the second small operand is never stored";
            rows.emplace_back(id, op, n1 ? -99 : s1, n2 ? -99 : l1, n4 ? -99 : l2);
        }
        EXPECT_EQ(LdbFetchQueryExprRow(S(), 3, &op, &id, &n1, &s1, &n2, &l1, &n3, &s2, &n4, &l2), 0);
        EXPECT_EQ(LdbCommit(), 0);
        return rows;
    }
    // (view, expression, use count) rows.
    std::vector<std::tuple<int16_t, int32_t, int16_t>> StaticRows()
    {
        std::vector<std::tuple<int16_t, int32_t, int16_t>> rows;
        int16_t view = 0, uses = 0;
        int32_t expr = 0;
        EXPECT_EQ(LdbFetchStaticQueriesRow(S(), 1, &view, &expr, &uses), 0);
        while (LdbFetchStaticQueriesRow(S(), 2, &view, &expr, &uses) == 0)
            rows.emplace_back(view, expr, uses);
        EXPECT_EQ(LdbFetchStaticQueriesRow(S(), 3, &view, &expr, &uses), 0);
        EXPECT_EQ(LdbCommit(), 0);
        return rows;
    }
    void Reload()
    {
        ASSERT_EQ(LLsLoadMemQueryExprs(S()), 0);
        ASSERT_EQ(LLsLoadMemStaticQueries(S()), 0);
    }
    bool Current()
    {
        return LLiTableClean(LLiGetMemTable(LS_TABLE_QRYEXPR)) && LLiTableClean(LLiGetMemTable(LS_TABLE_STATQRYS));
    }
};

const Shape kA{Cmp(kEq, 1)};
const Shape kAandB{Inner(kAnd), Cmp(kEq, 1), Cmp(kGt, 2)};
const Shape kAandBorC{Inner(kOr), Inner(kAnd), Cmp(kEq, 1), Cmp(kGt, 2), Cmp(kLike, -13)};

TEST_P(QueryExprTest, TheSameShapeTwiceOnlyCountsAgain)
{
    ASSERT_TRUE(Current());
    ASSERT_EQ(Register(kA), 0);
    ASSERT_EQ(Register(kA), 0);
    // The first shape ever stored is 1; a comparison keeps its attribute as its first small operand.
    EXPECT_EQ(NodeRows(), (std::vector<NodeRow>{{1, kEq, 1, -99, -99}}));
    EXPECT_EQ(StaticRows(), (std::vector<std::tuple<int16_t, int32_t, int16_t>>{{1, 1, 2}}));
    EXPECT_EQ(Find(kA), 1);
    EXPECT_EQ(Uses(1), 2);
    // Another view counts the same shape on its own.
    ASSERT_EQ(Register(kA, 1, 2), 0);
    EXPECT_EQ(Uses(1, 2), 1);
    EXPECT_EQ(NodeRows().size(), 1u);
    // A view that does not exist stores nothing.
    EXPECT_EQ(Register(kA, 1, 77), LS_RC_EXPR_NO_VIEW);
    Reload();
    EXPECT_EQ(Uses(1), 2);
    EXPECT_EQ(StaticRows().size(), 2u);
}

TEST_P(QueryExprTest, ASharedSubexpressionIsOneNode)
{
    ASSERT_EQ(Register(kAandB), 0);
    ASSERT_EQ(Register(kAandBorC), 0);
    // A AND B keeps its node; only C and the OR are new. Inner nodes name their
    // operands' ids as large operands.
    EXPECT_EQ(NodeRows(), (std::vector<NodeRow>{{1, kEq, 1, -99, -99},
                                                {2, kGt, 2, -99, -99},
                                                {3, kAnd, -99, 1, 2},
                                                {4, kLike, -13, -99, -99},
                                                {5, kOr, -99, 3, 4}}));
    EXPECT_EQ(Find(kAandB), 3);
    EXPECT_EQ(Find(kAandBorC), 5);
    EXPECT_EQ(Find(Shape{Cmp(kGt, 2)}), 2); // a subtree is a shape of its own
    // Operands in another order are another shape; so is another attribute.
    EXPECT_EQ(Find(Shape{Inner(kAnd), Cmp(kGt, 2), Cmp(kEq, 1)}), -LS_RC_EXPR_NONE);
    EXPECT_EQ(Find(Shape{Inner(kAnd), Cmp(kEq, 1), Cmp(kGt, 3)}), -LS_RC_EXPR_NONE);
    EXPECT_EQ(Uses(3), 1);
    EXPECT_EQ(Uses(5), 1);
    EXPECT_EQ(Uses(1), -1); // counted for the searches only, not for their parts
    const Flat whole{{kOr, 0}, {kAnd, 0}, {kEq, 1}, {kGt, 2}, {kLike, -13}};
    EXPECT_EQ(Stored(5), whole);
    // The stored comparison keeps its attribute's definition; an items column has none.
    LS_EXPR_ENTRY e[LS_EXPR_MAX_NODES];
    uint16_t n = 0;
    ASSERT_EQ(LLiQueryExprEntries(S(), 5, 2, e, &n), 0);
    EXPECT_EQ(n, 5); // all of them counted, two written
    Shape c{Cmp(kEq, 3)};
    ASSERT_EQ(Register(c), 0);
    ASSERT_EQ(LLiQueryExprEntries(S(), 6, 1, e, &n), 0);
    EXPECT_EQ(e[0].sAttrType, 484);
    EXPECT_EQ(e[0].lAttrMinSize, 2);
    EXPECT_EQ(e[0].lAttrMaxSize, 7);
    ASSERT_EQ(LLiQueryExprEntries(S(), 4, 1, e, &n), 0);
    EXPECT_EQ(e[0].sAttrType, 0);
    // The same after a load from the database.
    Reload();
    EXPECT_EQ(Stored(5), whole);
    EXPECT_EQ(Find(kAandB), 3);
    ASSERT_EQ(Register(kAandBorC), 0);
    EXPECT_EQ(NodeRows().size(), 6u);
    EXPECT_EQ(Uses(5), 2);
}

// The count and the job request of each mode, use after use, with a threshold of 3.
TEST_P(QueryExprTest, ModesCountAndAskForTheModule)
{
    struct Step {
        uint16_t mode;
        int uses;    // in memory after the use
        int16_t row; // in the database
        bool submit;
    };
    const std::vector<std::pair<const char *, std::vector<Step>>> cases = {
        {"mode 3 asks exactly when the count reaches the threshold",
         {{3, 1, 1, false}, {3, 2, 2, false}, {3, 3, 3, true}, {3, 4, 3, false}, {3, 5, 3, false}}},
        {"mode 2 sets the threshold and asks every time",
         {{2, 3, 3, true}, {2, 4, 3, true}, {2, 3, 3, true}, {1, 4, 3, false}, {2, 3, 3, true}}},
        {"mode 1 only counts", {{1, 1, 1, false}, {1, 2, 2, false}, {1, 3, 3, false}, {1, 4, 3, false}}},
    };
    int16_t view = 1;
    for (const auto &[what, steps] : cases) {
        SCOPED_TRACE(what);
        // A shape of its own per case.
        const Shape shape{Cmp(kEq, view)};
        int step = 0;
        for (const Step &st : steps) {
            SCOPED_TRACE(step++);
            bool submit = false;
            ASSERT_EQ(Register(shape, st.mode, 1, &submit), 0);
            const int32_t id = Find(shape);
            EXPECT_EQ(Uses(id), st.uses);
            EXPECT_EQ(submit, st.submit);
            int16_t row = -1;
            for (const auto &[v, e, u] : StaticRows())
                if (v == 1 && e == id)
                    row = u;
            EXPECT_EQ(row, st.row);
        }
        ++view;
    }
    // No job while the view's module is being built.
    ASSERT_EQ(LdbUpdateViewDLLInfo(S(), 1, 0, 2, 0, 7376, 0, "KQZV0020", ""), 0);
    bool submit = true;
    ASSERT_EQ(Register(Shape{Cmp(kEq, 1)}, 2, 2, &submit), 0);
    EXPECT_FALSE(submit);
}

// Lists that are no shape: nothing of them stays once the unit is rolled back
// and the tables are loaded again.
TEST_P(QueryExprTest, AMalformedListLeavesTheTablesAsTheyWere)
{
    ASSERT_EQ(Register(kAandB), 0);
    const auto nodes = NodeRows();
    const auto statics = StaticRows();
    Shape big{Inner(kNot)};
    while (big.size() < LS_EXPR_MAX_NODES)
        big.insert(big.begin(), Inner(kNot));
    big.push_back(Cmp(kEq, 1)); // 51 nodes
    Shape fifty(big.begin() + 1, big.end());
    const std::vector<std::pair<const char *, Shape>> cases = {
        {"an AND with one operand left", {Inner(kOr), Cmp(kEq, 1), Inner(kAnd), Cmp(kGt, 2)}},
        {"a NOT as the last entry", {Inner(kAnd), Cmp(kEq, 2), Inner(kNot)}},
        {"an unknown operator", {Inner(kAnd), Cmp(kEq, 1), Cmp(18, 2)}},
        {"operator 0", {Cmp(0, 1)}},
        {"more than 50 nodes", big},
        {"no node", {}},
    };
    for (const auto &[what, shape] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Register(shape), LS_RC_EXPR_MALFORMED);
        EXPECT_FALSE(Current());
        EXPECT_EQ(Find(kAandB), -LS_RC_EXPR_NONE); // a stale table answers nothing
        Reload();
        EXPECT_EQ(NodeRows(), nodes);
        EXPECT_EQ(StaticRows(), statics);
        EXPECT_EQ(Find(kAandB), 3);
    }
    // Fifty nodes are a shape; an IN is stored like any comparison.
    ASSERT_EQ(Register(fifty), 0);
    EXPECT_EQ(Stored(Find(fifty)).size(), 50u);
    ASSERT_EQ(Register(Shape{Cmp(kIn, 2)}), 0);
    EXPECT_GT(Find(Shape{Cmp(kIn, 2)}), 0);
}

TEST_P(QueryExprTest, AStoredNotIsLoadedWithItsOperand)
{
    const Shape notA{Inner(kNot), Cmp(kEq, 1)};
    const Shape notNotA{Inner(kNot), Inner(kNot), Cmp(kEq, 1)};
    ASSERT_EQ(Register(notNotA), 0);
    EXPECT_EQ(NodeRows(),
              (std::vector<NodeRow>{{1, kEq, 1, -99, -99}, {2, kNot, -99, 1, -99}, {3, kNot, -99, 2, -99}}));
    Reload();
    EXPECT_EQ(Stored(3), (Flat{{kNot, 0}, {kNot, 0}, {kEq, 1}}));
    EXPECT_EQ(Find(notA), 2);
    EXPECT_EQ(Find(notNotA), 3);
}

// Rows no registration writes: the loader refuses them and its table stays stale.
TEST_P(QueryExprTest, TheLoaderRefusesNodesItCannotResolve)
{
    const std::vector<std::tuple<const char *, int16_t, std::vector<std::vector<int32_t>>>> cases = {
        {"an operand that is not stored", 7474, {{1, kEq, 1, 0, 0}, {2, kAnd, 0, 1, 9}}},
        {"a node that is its own operand", 7474, {{1, kNot, 0, 1, 0}}},
        {"two nodes that are each other's operand", 7474, {{1, kNot, 0, 2, 0}, {2, kNot, 0, 1, 0}}},
        {"an operator without a list", 7472, {{1, 19, 1, 0, 0}}},
        {"the same shape twice", 7472, {{1, kEq, 1, 0, 0}, {2, kEq, 1, 0, 0}}},
    };
    for (const auto &[what, code, rows] : cases) {
        SCOPED_TRACE(what);
        ASSERT_GE(ExecuteImmediate("DELETE FROM QDTQUERYEXPRS"), kOk); // 100 when there was none
        for (const auto &r : rows) {
            const bool leaf = r[1] != kAnd && r[1] != kOr && r[1] != kNot;
            ASSERT_EQ(LdbInsertQueryExpr(S(), r[0], static_cast<int16_t>(r[1]), leaf, static_cast<int16_t>(r[2]), !leaf,
                                         r[3], 0, 0, r[1] == kAnd, r[4]),
                      0);
        }
        ASSERT_EQ(LdbCommit(), 0);
        EXPECT_EQ(LLsLoadMemQueryExprs(S()), code);
        EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_QRYEXPR)), 0);
    }
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTQUERYEXPRS"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(LLsLoadMemQueryExprs(S()), 0);
    EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_QRYEXPR)), 1);
}

TEST_P(QueryExprTest, AViewListsItsStaticQueriesInIdOrder)
{
    ASSERT_EQ(Register(kAandB), 0);
    ASSERT_EQ(Register(kA), 0);
    ASSERT_EQ(Register(kA, 1, 2), 0);
    int32_t ids[4] = {};
    uint16_t uses[4] = {}, n = 0;
    ASSERT_EQ(LLiQueryStaticQueries(S(), 1, 4, ids, uses, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 1); // A was stored first, as part of A AND B
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(LLiQueryStaticQueries(S(), 9, 4, ids, uses, &n), LS_RC_EXPR_NONE);
    ASSERT_EQ(LLiUpdateStaticQueryUse(S(), 1, 3, 9), 0);
    EXPECT_EQ(Uses(3), 9);
    EXPECT_EQ(LLiUpdateStaticQueryUse(S(), 1, 2, 9), LS_RC_EXPR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryExprTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
