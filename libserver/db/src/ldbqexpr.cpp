/*
 * Stored search shapes (QDTQUERYEXPRS), their use counts per view
 * (QDTSTATICQUERIES) and the library's table list (QDTQDTABLES). An operand
 * of a node is either present or null; the reader hands back a null flag for
 * each, so a node written with absent operands reads back the same way on
 * both backends. None of these marks a catalogue table stale: the programs
 * that register expressions keep their tables in step themselves.
 */
#include "kqzldb.h"
#include "ldbexec.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

// Each entry point runs one of the fixed statements below, with its values bound in the order of
// the question marks, and hands back the database's return code. The two listings, of nodes and of
// use counts, are cursors that a mode argument drives over several calls, so an open and its later
// fetches meet through the statement object and not through a local variable. A node's operands go
// in through BindOperand and come out through GetOperand.
constexpr std::size_t kComponentWidth = 4;
constexpr std::size_t kQualifiedWidth = 26;
// The qualifier buffer holds the 26-character name and its terminator, cut at 27.
constexpr std::size_t kQualifierCut = 27;

const StatementText kMaxNode("SELECT MAX(NODEID) FROM QDTQUERYEXPRS");
const StatementText kInsNode("INSERT INTO QDTQUERYEXPRS (NODEID, OPERATOR, SMALLOPERAND1, LARGEOPERAND1, "
                             "SMALLOPERAND2, LARGEOPERAND2) VALUES (?, ?, ?, ?, ?, ?)");
const StatementText kNodes("SELECT OPERATOR, NODEID, SMALLOPERAND1, LARGEOPERAND1, SMALLOPERAND2, LARGEOPERAND2 "
                           "FROM QDTQUERYEXPRS ORDER BY NODEID");
const StatementText kInsStatic("INSERT INTO QDTSTATICQUERIES (VIEWID, EXPRID, USECOUNT) VALUES (?, ?, ?)");
const StatementText kUpdStatic("UPDATE QDTSTATICQUERIES SET USECOUNT = ? WHERE VIEWID = ? AND EXPRID = ?");
const StatementText kStatics("SELECT VIEWID, EXPRID, USECOUNT FROM QDTSTATICQUERIES ORDER BY VIEWID, EXPRID");
const StatementText kInsTable("INSERT INTO QDTQDTABLES (CREATED, TABLEKIND, COMPONENT, TABLENAME, INDEXNAME) "
                              "VALUES (CURRENT TIMESTAMP, ?, ?, ?, ?)");
const StatementText kUpdTable("UPDATE QDTQDTABLES SET CREATED = CURRENT TIMESTAMP, TABLEKIND = ?, COMPONENT = ?, "
                              "INDEXNAME = ? WHERE TABLENAME = ?");
const StatementText kDelTable("DELETE FROM QDTQDTABLES WHERE TABLENAME = ?");
const StatementText kFirstTable("SELECT TABLENAME FROM QDTQDTABLES");

constexpr int kFetch = 2;

// With present at zero the value is ignored and null is stored, so an operand that is 0 and one
// that is absent stay different in the row. Parameter numbers count from 1, the column numbers of
// GetOperand from 0.
void BindOperand(kqz::sql::Query &q, int index, int32_t present, int64_t value)
{
    if (present)
        q.BindInt(index, value);
    else
        q.BindNull(index);
}

// One nullable operand of the current row: its null flag and, when set, a zero value.
template <typename T>
int32_t GetOperand(kqz::sql::Query &q, int column, int32_t *isNull, T *value)
{
    // A negative indicator stands for SQL null. Both outputs follow from it, and either pointer
    // may be null when the caller does not want that half.
    int16_t ind = 0;
    int32_t rc = 0;
    if constexpr (sizeof(T) == 2) {
        int16_t v = 0;
        rc = q.GetSmall(column, v, &ind);
        if (value)
            *value = ind < 0 ? 0 : v;
    } else {
        int32_t v = 0;
        rc = q.GetInt(column, v, &ind);
        if (value)
            *value = ind < 0 ? 0 : v;
    }
    if (isNull)
        *isNull = ind < 0 ? 1 : 0;
    return rc;
}

} // namespace

extern "C" {

int32_t LdbSelectMaxQueryExprID(LS_SESSION_DATA *, int32_t *maxId)
{
    kqz::sql::Query q(kMaxNode);
    int32_t rc = q.SelectOne();
    int32_t v = 0;
    // MAX over an empty table still yields one row, which holds null, so it is the indicator that
    // tells there are no nodes; maxId is then 0.
    int16_t ind = 0;
    if (rc == 0)
        rc = q.GetInt(0, v, &ind);
    // A failure gives 0 as well, so only the return code tells it from an empty table.
    if (maxId)
        *maxId = rc == 0 && ind >= 0 ? v : 0;
    return rc;
}

int32_t LdbInsertQueryExpr(LS_SESSION_DATA *, int32_t node, int16_t op, int32_t has1, int16_t small1, int32_t has2,
                           int32_t large1, int32_t has3, int16_t small2, int32_t has4, int32_t large2)
{
    kqz::sql::Query q(kInsNode);
    q.BindInt(1, node);
    q.BindInt(2, op);
    // The flags pair up as has1 with small1, has2 with large1, has3 with small2 and has4 with
    // large2. Flags 1, 0, 0, 1 store small1 and large2 with two nulls between them.
    BindOperand(q, 3, has1, small1);
    BindOperand(q, 4, has2, large1);
    BindOperand(q, 5, has3, small2);
    BindOperand(q, 6, has4, large2);
    return q.Execute();
}

int32_t LdbFetchQueryExprRow(LS_SESSION_DATA *, int16_t mode, int16_t *op, int32_t *node, int32_t *null1,
                             int16_t *small1, int32_t *null2, int32_t *large1, int32_t *null3, int16_t *small2,
                             int32_t *null4, int32_t *large2)
{
    if (mode != kFetch)
        return ActionCursor(kNodes, mode, {}, {});
    kqz::sql::Query q(kNodes);
    int32_t rc = q.Fetch();
    if (rc != 0)
        return rc;
    rc = CopyOut(q, {OSmall(op), OInt(node)});
    // The operands start at column 2, after OPERATOR and NODEID. All four are read even if one
    // fails, and the loop below keeps the first code that is not zero.
    const int32_t r3 = GetOperand(q, 2, null1, small1);
    const int32_t r4 = GetOperand(q, 3, null2, large1);
    const int32_t r5 = GetOperand(q, 4, null3, small2);
    const int32_t r6 = GetOperand(q, 5, null4, large2);
    for (int32_t r : {r3, r4, r5, r6})
        if (rc == 0)
            rc = r;
    return rc;
}

int32_t LdbInsertStaticQueries(LS_SESSION_DATA *, int16_t view, int32_t expr, int16_t uses)
{
    return Exec(kInsStatic, {Num(view), Num(expr), Num(uses)});
}

int32_t LdbUpdateStaticQueryUseCount(LS_SESSION_DATA *, int16_t view, int32_t expr, int16_t uses)
{
    // The new count comes first because SET stands ahead of WHERE. It replaces the stored count
    // and is not added to it.
    return Exec(kUpdStatic, {Num(uses), Num(view), Num(expr)});
}

int32_t LdbFetchStaticQueriesRow(LS_SESSION_DATA *, int16_t mode, int16_t *view, int32_t *expr, int16_t *uses)
{
    return ActionCursor(kStatics, mode, {}, {OSmall(view), OInt(expr), OSmall(uses)});
}

int32_t LdbInsertQDTableDef(LS_SESSION_DATA *, const char *, int16_t kind, const char *component, const char *table,
                            const char *index)
{
    return Exec(kInsTable, {Num(kind), Char(component, kComponentWidth), Char(table, kQualifiedWidth),
                            Char(index, kQualifiedWidth)});
}

int32_t LdbUpdateQDTableDef(LS_SESSION_DATA *, const char *, int16_t kind, const char *component, const char *table,
                            const char *index)
{
    // The table name is the key here and is bound last, unlike in the insert. It has the same
    // width as the index name, so a swap would not show as a type error.
    return Exec(kUpdTable, {Num(kind), Char(component, kComponentWidth), Char(index, kQualifiedWidth),
                            Char(table, kQualifiedWidth)});
}

int32_t LdbDeleteQDTableDef(LS_SESSION_DATA *, const char *table)
{
    return Exec(kDelTable, {Char(table, kQualifiedWidth)});
}

int32_t LdbSelectQualifiedName(LS_SESSION_DATA *, char *qualifier)
{
    if (!qualifier)
        return kqz::sql::kNullWithoutIndicator;
    // Emptied first, so that a failed select leaves the caller an empty string.
    qualifier[0] = '\0';
    char name[kQualifierCut + 1] = {};
    const int32_t rc = SelectFirst(kFirstTable, {}, {OChar(name, kQualifiedWidth)});
    if (rc != 0)
        return rc;
    name[kQualifierCut] = '\0';
    std::size_t n = strnlen(name, kQualifiedWidth);
    // The dot is kept: for ADMIN.QDTITEMS it is at offset 5, so n is 6. The search covers at most
    // 26 characters, so the caller's buffer needs 27 bytes.
    if (const char *dot = static_cast<const char *>(std::memchr(name, '.', n)))
        n = static_cast<std::size_t>(dot - name) + 1;
    else
        while (n > 0 && name[n - 1] == ' ')
            --n;
    std::memcpy(qualifier, name, n);
    qualifier[n] = '\0';
    return 0;
}

} // extern "C"
