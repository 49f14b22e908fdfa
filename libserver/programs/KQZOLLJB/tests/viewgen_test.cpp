// The view-module generator over a fresh library database on each backend:
// the module's text (its entries, its statements, the names it refuses), and
// the module built with the installed compiler from registered search shapes,
// loaded and called as the view search calls it, then built again as the
// next generation. Handler level: the jobber's calls without its process.
#include "kqzlljbview.h"

#include "kqzldb.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "exprshape.h"
#include "libdbtest.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace kqz::lljb;
namespace fs = std::filesystem;

namespace {

constexpr const char *kServer = "LBSRV1";
// SetUp creates the SQL view under this name and registers it as view 1. The expected statement
// texts below spell the name out, so they must change with it.
constexpr const char *kView = "ICV00001";

// A file that cannot be opened gives an empty string, so a missing log does no harm in a failure
// message.
std::string Slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

// Trees for the text tests, nodes kept at stable addresses.
class Trees {
public:
    // A comparison node whose value has the same type as its attribute. It has no children,
    // because New zeroes the node first.
    LS_EXPR_NODE *Leaf(uint16_t op, int32_t attr, int16_t type, uint16_t length)
    {
        LS_EXPR_NODE &n = New(op);
        n.lAttr = attr;
        n.sAttrType = n.sValueType = type;
        n.usAttrLength = length;
        n.lValue = -1;
        return &n;
    }
    LS_EXPR_NODE *Node(uint16_t op, LS_EXPR_NODE *l, LS_EXPR_NODE *r = nullptr)
    {
        LS_EXPR_NODE &n = New(op);
        n.pLeft = l;
        n.pRight = r;
        return &n;
    }

private:
    LS_EXPR_NODE &New(uint16_t op)
    {
        LS_EXPR_NODE &n = nodes_.emplace_back();
        std::memset(&n, 0, sizeof n);
        n.usOperator = op;
        return n;
    }
    // A deque leaves existing elements where they are when it grows at the end. In a vector,
    // growth would move the nodes and break the pLeft and pRight pointers already handed out.
    std::deque<LS_EXPR_NODE> nodes_;
};

// Sets an environment variable for the lifetime of the object, then puts the old value back, or
// removes the variable if there was none.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object, as a string literal does.
    const char *name_;
    std::string old_;
    bool had_ = false;
};

// SetUp builds a library with one class, one view and three items, plus the shared memory tables
// the generator works from. Tests register search shapes with Use, run the generator, and judge it
// by Bookkeeping and Files.
class ViewGenTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(session.szServerName, kServer);
        dir = root + "/" + kServer + "/DLL/";
        // The memory group is created, joined and selected before the tables are made in it. Each
        // step works on what the one before set up.
        ASSERT_NE(MemInitialize(0), 0u);
        ASSERT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kServer, 1u << 20), 0u);
        ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
        ASSERT_EQ(MemSelectMemoryGroup(kServer), 0u);
        ULONG tables = 0;
        ASSERT_EQ(LLiCreateMemoryTables(kServer, &tables), 0);
        // Class 1 with a CHAR(16) and an INTEGER attribute, its table, its view 1.
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 1, 452, 1, 16, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 2, 496, 4, 4, 0), 0);
        ASSERT_EQ(LdbInsertClassDefs(nullptr, 1, 0, "AVT00001", "CLV00001", "KQZA0010", 0, 0, 0, 1, 1, 1, 10, 0, 1), 0);
        for (const char *sql : {"CREATE TABLE AVT00001 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00001 CHAR(16), "
                                "ATTRIBUTE00002 INTEGER, PRIMARY KEY (ITEMID))",
                                "CREATE VIEW ICV00001 AS SELECT ITEMID, ATTRIBUTE00001, ATTRIBUTE00002 FROM AVT00001"})
            ASSERT_EQ(kqz::sql::ExecuteImmediate(sql), 0) << sql;
        ASSERT_EQ(LdbInsertViewDefs(nullptr, 1, 1, kView, 1, 3, 1, 0), 0);
        // Two names differ only in case, which separates an exact search from a translated one.
        // Their apostrophe tests that values are bound, and the numbers 10, 20 and 30 let a
        // comparison pick a part of the rows.
        const std::vector<std::tuple<const char *, const char *, int>> rows = {{"VITEM00000000001", "O'Brien", 10},
                                                                               {"VITEM00000000002", "o'brien", 20},
                                                                               {"VITEM00000000003", "Smith", 30}};
        for (const auto &[id, name, n] : rows) {
            ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 1, 0, 1, nullptr, nullptr,
                                     "2001-01-01-00.00.00.000000", 0, 0, id),
                      0);
            kqz::sql::Query q(insert_);
            q.BindChar(1, id);
            q.BindChar(2, name);
            q.BindInt(3, n);
            ASSERT_EQ(q.Execute(), 0);
        }
        // The rows are committed before the memory tables are loaded from the database below.
        ASSERT_EQ(LdbCommit(), 0);
        LLI_CONTROL_DATA control{};
        uint16_t a = 0, b = 0, c = 0, d = 0;
        char prefix[8];
        ASSERT_EQ(LLsLoadMemoryTables(&session, kServer, "OKVCONFIG", &control, prefix, &a, &b, &c, &d), 0);
        // With these values a shape used once already gets into the module, and compiled shapes
        // with fewer than 2 uses are raised to 2. Tests that need other limits change them before
        // they call the generator.
        session.control.usDllThreshold = 2;
        session.control.usQueryThreshold = 1;
    }
    void TearDown() override
    {
        // The tables are detached while the memory still exists. MemTerminate is then repeated
        // until it no longer returns 0, so that no use of the memory is carried into the next
        // test.
        LLiDetachMemoryTables();
        while (MemTerminate() == 0) {
        }
        LibDbTest::TearDown();
    }
    // One use of a shape on view 1, as the consumer registers it: its id.
    int32_t Use(const std::vector<LS_EXPR_ENTRY> &shape)
    {
        int32_t submit = 0;
        // Registering counts one use of the shape. The id is then looked up by the same shape, so
        // a second call with an equal shape raises its count and returns the same id.
        EXPECT_EQ(LLsRegisterStaticQuery(&session, 1, static_cast<uint16_t>(shape.size()), 1, shape.data(), &submit),
                  0);
        EXPECT_EQ(LdbCommit(), 0);
        int32_t id = 0;
        EXPECT_EQ(LLiFindQueryExpr(&session, static_cast<uint16_t>(shape.size()), shape.data(), &id), 0);
        return id;
    }
    struct Info {
        int16_t generation = 0, status = 0;
        int32_t secondary = 0;
        std::string name, previous;
    };
    Info Bookkeeping()
    {
        Info i;
        int16_t cls = 0;
        char name[9] = {}, prev[9] = {}, view[19] = {};
        EXPECT_EQ(LdbSelectViewDLLInfo(&session, 1, &cls, &i.generation, &i.status, &i.secondary, name, prev, view), 0);
        (void)LdbCommit();
        // The names are at most 8 characters in zeroed buffers of 9. The previous name also loses
        // its trailing blanks, so a blank column compares equal to an empty string.
        i.name = std::string(name, strnlen(name, 8));
        i.previous = std::string(prev, strnlen(prev, 8));
        while (!i.previous.empty() && i.previous.back() == ' ')
            i.previous.pop_back();
        return i;
    }
    std::set<std::string> Files()
    {
        std::set<std::string> f;
        // With an error code the iterator does not throw: a folder that does not exist gives an
        // empty set. The test without a module relies on this.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir, ec))
            f.insert(e.path().filename().string());
        return f;
    }
    LS_SESSION_DATA session{};
    std::string dir;
    // As a member, this is set before SetUp runs and undone only after TearDown, so LIB holds for
    // the whole test.
    ScopedEnv lib{"LIB", KQZ_ROOT_DLL};
    kqz::sql::StatementText insert_{"INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001, ATTRIBUTE00002) VALUES (?, ?, ?)"};
};

// Every column is given as CHAR 16, whatever its name. The text tests check names and statements,
// not column types.
std::vector<ViewColumn> Columns(std::initializer_list<const char *> names)
{
    std::vector<ViewColumn> c;
    for (const char *n : names)
        c.push_back({452, 16, n});
    return c;
}

TEST_P(ViewGenTest, TheModuleHasItsEntriesAndStatements)
{
    Trees t;
    LS_EXPR_NODE *andTree = t.Node(LS_EXPR_AND, t.Leaf(LS_EXPR_EQ, 1, 452, 16), t.Leaf(LS_EXPR_GT, 2, 496, 4));
    LS_EXPR_NODE *inTree = t.Leaf(LS_EXPR_IN, 1, 452, 16);
    LS_EXPR_NODE *itemTree = t.Leaf(LS_EXPR_EQ, LS_ITEMCOL_ITEMNAME, 448, 50);
    // One column list per query type: the item id alone, the view's columns, and the items table
    // joined with the view. ITEMID stands twice in the last because both tables have it.
    const std::array<std::vector<ViewColumn>, kViewQueryTypes> cols{
        Columns({"ITEMID"}), Columns({"ITEMID", "ATTRIBUTE00001"}), Columns({"ITEMID", "CONTAINER", "ITEMID"})};
    ViewModuleText m;
    ASSERT_EQ(GenerateViewModuleText(&session, "KQZV0010", kView, cols, {{7, andTree}, {8, inTree}, {9, itemTree}}, m),
              0);
    // The describe functions and the searches without condition, then three
    // searches per shape but the one with IN.
    EXPECT_EQ(m.exports, (std::vector<std::string>{"LLsDescribeSQLDA1", "LLsStaticSearch0v1", "LLsDescribeSQLDA2",
                                                   "LLsStaticSearch0v2", "LLsDescribeSQLDA3", "LLsStaticSearch0v3",
                                                   "LLsStaticSearch7v1", "LLsStaticSearch7v2", "LLsStaticSearch7v3",
                                                   "LLsStaticSearch9v1", "LLsStaticSearch9v2", "LLsStaticSearch9v3"}));
    // Looking statements up by name makes the checks independent of the order in which the
    // generator writes them.
    std::map<std::string, std::string> texts;
    for (const auto &st : m.bind.statements)
        texts[st.name] = st.text;
    EXPECT_EQ(m.bind.package, "KQZV0010");
    // Ids 0, 7 and 9 each give three searches, and each search has a CURSOR and a TCURSOR
    // statement: 3 * 3 * 2 = 18. Shape 8, the one with IN, adds none.
    EXPECT_EQ(texts.size(), 2 * 9u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CURSOR0V1", "SELECT ICV00001.ITEMID FROM ICV00001"},
        {"CURSOR0V2", "SELECT ICV00001.* FROM ICV00001"},
        {"CURSOR0V3",
         "SELECT QDTITEMS.*, ICV00001.* FROM ICV00001, QDTITEMS WHERE (QDTITEMS.ITEMID = ICV00001.ITEMID)"},
        {"TCURSOR0V3",
         "SELECT QDTITEMS.*, ICV00001.* FROM ICV00001, QDTITEMS WHERE (QDTITEMS.ITEMID = ICV00001.ITEMID)"},
    };
    for (const auto &[name, text] : expected)
        EXPECT_EQ(texts[name], text) << name;
    // A condition holds markers only; the second cursor's compares the translated character attribute.
    for (const char *name : {"CURSOR7V1", "TCURSOR7V1", "CURSOR7V3"}) {
        SCOPED_TRACE(name);
        // A name that is not in the map gives an empty text here, which then fails the check for a
        // WHERE.
        const std::string &text = texts[name];
        EXPECT_NE(text.find(" WHERE ("), std::string::npos);
        // Two comparisons give two markers, and the absence of any quote shows that no literal was
        // written into the text.
        EXPECT_EQ(std::count(text.begin(), text.end(), '?'), 2);
        EXPECT_EQ(text.find('\''), std::string::npos);
    }
    EXPECT_EQ(texts["TCURSOR7V1"].find("TRANSLATE(ATTRIBUTE00001)") != std::string::npos, true);
    EXPECT_EQ(texts["CURSOR7V1"].find("TRANSLATE"), std::string::npos);
    // The condition stands in its own parentheses before the join is added with AND, so an OR
    // inside it could not weaken the join.
    EXPECT_NE(texts["CURSOR7V3"].find(") AND (QDTITEMS.ITEMID = ICV00001.ITEMID)"), std::string::npos);
    // A condition on an items column joins the items table whatever the select list.
    EXPECT_NE(texts["CURSOR9V1"].find("FROM ICV00001, QDTITEMS WHERE"), std::string::npos);
    EXPECT_NE(texts["CURSOR9V1"].find("AND (QDTITEMS.ITEMID = ICV00001.ITEMID)"), std::string::npos);
    // Every text of the bind file is the source's too, and each function's host variables are its own.
    for (const auto &[name, text] : texts)
        EXPECT_NE(m.source.find(text), std::string::npos) << name;
    EXPECT_EQ(m.source.find("hvar________"), std::string::npos);
    // The name carries the shape's id and the query type, here 7 and 2. This keeps the host
    // variables of different search functions in one source file apart.
    EXPECT_NE(m.source.find("hvar_7_____2"), std::string::npos);

    // Names that are no names are never written.
    const std::vector<std::tuple<const char *, std::string, std::string, std::vector<ViewColumn>>> refused = {
        {"a module of another kind", "KQZA0010", kView, Columns({"ITEMID"})},
        {"a lower-case module", "kqzv0010", kView, Columns({"ITEMID"})},
        {"a view name of another form", "KQZV0010", "AVT00001", Columns({"ITEMID"})},
        {"a column with a quote", "KQZV0010", kView, Columns({"A\"B"})},
        {"a column with a blank", "KQZV0010", kView, Columns({"A B"})},
        {"an empty column", "KQZV0010", kView, Columns({""})},
    };
    for (const auto &[what, module, view, c] : refused) {
        SCOPED_TRACE(what);
        // The same list is used for all three query types. m still holds the text generated above,
        // so the empty source after the first refusal shows that a refusal clears the old result.
        EXPECT_EQ(GenerateViewModuleText(&session, module, view, {c, c, c}, {}, m), kRcGenBadName);
        EXPECT_TRUE(m.source.empty());
    }
}

TEST(ViewGenNames, PlaceholdersGetTheFunctionsOwnNames)
{
    // The eight underscores become an underscore, the id filled up to five places with
    // underscores, another underscore and the type. The length stays the same: id 5 and type 2
    // turn hvar_________1 into hvar_5_____2_1, and the number at the end is kept.
    const std::vector<std::tuple<std::string, int32_t, int, std::string>> cases = {
        {"int32_t hvar_________1;", 5, 2, "int32_t hvar_5_____2_1;"},
        {"hvar_________1 svar_________2", 12345, 3, "hvar_12345_3_1 svar_12345_3_2"},
        {"hvar________", 0, 1, "hvar_0_____1"},
        {"no placeholder", 7, 1, "no placeholder"},
    };
    // The cases are copied, not referenced, because RenamePlaceholders changes the text in place.
    for (auto [text, id, type, want] : cases) {
        RenamePlaceholders(text, id, type);
        EXPECT_EQ(text, want);
    }
}

// A loaded view module and its entries.
class ViewModule {
public:
    // A failed load is not reported here. It leaves the handle 0, Entry then returns null, and the
    // test fails where it asks for an entry.
    explicit ViewModule(const std::string &file)
    {
        char fail[256] = {};
        if (DosLoadModule(fail, sizeof fail, file.c_str(), &h_) != NO_ERROR)
            h_ = 0;
    }
    // Pointers obtained from Entry must not be called after this, so the tests use them only while
    // the module object is in scope.
    ~ViewModule()
    {
        if (h_)
            (void)DosFreeModule(h_);
    }
    template <typename F>
    F *Entry(const std::string &name) const
    {
        PFN p = nullptr;
        // Null stands for an entry that is missing as well as for a module that did not load.
        // Tests that expect an entry to be absent therefore also look up one that must exist.
        if (!h_ || DosQueryProcAddr(h_, 0, name.c_str(), &p) != NO_ERROR)
            return nullptr;
        // The step through void (*)() is the neutral form for converting between function pointer
        // types.
        return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(p));
    }

private:
    HMODULE h_ = 0;
};

// Runs a search function: open with the values, fetch every row's first two
// columns (CHAR 16 each, as types 1 and 2 begin), close. The rows' item ids.
std::vector<std::string> Search(LS_VIEW_SEARCH *search, uint16_t openOp, const std::vector<std::string> &values,
                                int32_t *openRc = nullptr)
{
    std::vector<uint16_t> widths;
    std::vector<uint8_t *> fields;
    // The fields point into this copy, since they need writable bytes. It is not resized
    // afterwards, so the pointers hold through the open call.
    std::vector<std::string> held = values;
    for (std::string &v : held) {
        widths.push_back(static_cast<uint16_t>(v.size()));
        // Widths and fields run in parallel, one slot for each node of the shape. An empty value
        // becomes a null field of width 0, which is what the slot of an AND gets.
        fields.push_back(v.empty() ? nullptr : reinterpret_cast<uint8_t *>(v.data()));
    }
    std::vector<std::byte> area(LDB_SQLDA_SIZE(1));
    auto *sqlda = reinterpret_cast<LDB_SQLDA *>(area.data());
    std::memcpy(sqlda->sqldaid, "SQLDA   ", 8);
    // One output variable is described, so each fetch fills the 16 bytes of id and nothing else of
    // the row.
    sqlda->sqln = 1;
    sqlda->sqld = 1;
    char id[16];
    sqlda->sqlvar[0].sqltype = 452;
    sqlda->sqlvar[0].sqllen = 16;
    sqlda->sqlvar[0].sqldata = id;
    const auto op = static_cast<CURSOR_OPCODE>(openOp);
    const int32_t rc = search(nullptr, op, static_cast<uint16_t>(fields.size()), widths.data(), fields.data(), sqlda);
    if (openRc)
        *openRc = rc;
    std::vector<std::string> rows;
    // An open that was refused leaves no cursor to fetch from or close, so the function ends with
    // no rows and the caller can inspect openRc.
    if (rc != 0)
        return rows;
    // The operation codes come in two groups: the first cursor opens with 1, fetches with 2 and
    // closes with 3, the second uses 6, 7 and 9.
    const auto fetch = static_cast<CURSOR_OPCODE>(openOp + 1);
    // The limit of 10 lies well above the three rows of the fixture and ends the loop even if a
    // cursor never reports its end. id has no terminating zero, so its length is given.
    for (int i = 0; i < 10 && search(nullptr, fetch, 0, nullptr, nullptr, sqlda) == 0; ++i)
        rows.emplace_back(id, 16);
    EXPECT_EQ(search(nullptr, static_cast<CURSOR_OPCODE>(openOp == 1 ? 3 : 9), 0, nullptr, nullptr, sqlda), 0);
    // -501 is the SQL code for a fetch on a cursor that is not open, so it proves the close took
    // effect.
    EXPECT_EQ(search(nullptr, fetch, 0, nullptr, nullptr, sqlda), -501) << "closed";
    return rows;
}

TEST_P(ViewGenTest, BuildsTheViewModuleFromItsStaticQueriesAndBuildsItAgain)
{
    const int32_t byName = Use({Cmp(LS_EXPR_EQ, 1)});
    // The shape lists the AND before its two operands. Search values must follow the same order,
    // with a slot for the AND itself.
    const int32_t both = Use({Inner(LS_EXPR_AND), Cmp(LS_EXPR_GT, 2), Cmp(LS_EXPR_LIKE, 1)});
    const int32_t listed = Use({Cmp(LS_EXPR_IN, 1)});
    ASSERT_GT(byName, 0);
    ASSERT_GT(listed, 0);
    (void)Use({Cmp(LS_EXPR_EQ, 1)}); // at the threshold: counted twice

    // This object is passed to both generations, so the second run finds the first module still
    // recorded in it.
    LoadedModules modules;
    // The generator's return is not what counts here: success, error code and module name are read
    // back from the view's bookkeeping.
    LLsGenerateViewDLLs(&session, 1, modules);
    Info i = Bookkeeping();
    ASSERT_EQ(i.status, 0) << i.secondary << "\n" << Slurp(dir + "KQZV0010.LOG");
    EXPECT_EQ(i.name, "KQZV0010");
    EXPECT_EQ(i.generation, 0);
    // Comparing the whole set also shows that no source, log or other working file stays in the
    // folder after a success.
    EXPECT_EQ(Files(), (std::set<std::string>{"KQZV0010.so", "KQZV0010.BND"}));
    EXPECT_TRUE(modules.HasView(1));
    // Compiled queries count as often used: those below the threshold were raised.
    uint16_t uses = 0;
    ASSERT_EQ(LLiSelectStaticQuery(&session, 1, both, &uses), 0);
    // This shape was registered once, so the count of 2 can only come from the generator raising
    // it to usDllThreshold.
    EXPECT_EQ(uses, 2);

    {
        // The block ends the test's own use of the first module before the next generation
        // replaces its files.
        ViewModule m(dir + "KQZV0010.so");
        auto *describe = m.Entry<LS_VIEW_DESCRIBER>("LLsDescribeSQLDA2");
        ASSERT_NE(describe, nullptr);
        uint16_t n = 0;
        const STATICQUERY_FIELDINFO *info = nullptr;
        describe(&n, &info);
        ASSERT_EQ(n, 3);
        EXPECT_STRCASEEQ(info[1].pszSQLName, "ATTRIBUTE00001");
        // The descriptions are those the dynamic search's describe gives.
        std::vector<std::byte> area(LDB_SQLDA_SIZE(8));
        auto *da = reinterpret_cast<LDB_SQLDA *>(area.data());
        ASSERT_EQ(LdbCreateDynamicCursor("SELECT ICV00001.* FROM ICV00001", 8, da), 0);
        ASSERT_EQ(da->sqld, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(info[k].sSQLType, da->sqlvar[k].sqltype) << k;
            EXPECT_EQ(info[k].sSQLLen, da->sqlvar[k].sqllen) << k;
            // The name in the descriptor comes with a length and need not end in a zero, so the
            // string is built from both.
            EXPECT_EQ(std::string(info[k].pszSQLName),
                      std::string(da->sqlvar[k].sqlname.data, static_cast<size_t>(da->sqlvar[k].sqlname.length)))
                << k;
        }
        auto *d3 = m.Entry<LS_VIEW_DESCRIBER>("LLsDescribeSQLDA3");
        ASSERT_NE(d3, nullptr);
        d3(&n, &info);
        // The joined type also returns the columns of the items table, so it must have more than
        // the view's three.
        EXPECT_GT(n, 3);
        // The shape's id was checked to be above 0, so the missing entry means it was left out of
        // the module, not that it was never registered.
        EXPECT_EQ(m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch" + std::to_string(listed) + "v1"), nullptr)
            << "IN is not compiled";

        auto *all = m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch0v1");
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(Search(all, 1, {}).size(), 3u);
        auto *joined = m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch0v3");
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(Search(joined, 1, {}).size(), 3u);

        auto *eq = m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch" + std::to_string(byName) + "v1");
        ASSERT_NE(eq, nullptr);
        // The value is bound: an apostrophe is searched for as it stands.
        EXPECT_EQ(Search(eq, 1, {"O'Brien"}), (std::vector<std::string>{"VITEM00000000001"}));
        // The first cursor compares exactly, so the upper-case form finds neither "O'Brien" nor
        // "o'brien".
        EXPECT_TRUE(Search(eq, 1, {"O'BRIEN"}).empty());
        // At 12 characters this value passes the limit of 16, so it reaches the comparison and is
        // matched as one plain string.
        EXPECT_TRUE(Search(eq, 1, {"x' OR '1'='1"}).empty());
        // The second cursor compares the translated column with the (upper-cased) value.
        EXPECT_EQ(Search(eq, 6, {"O'BRIEN"}), (std::vector<std::string>{"VITEM00000000001", "VITEM00000000002"}));
        // A value longer than its attribute is refused before anything runs.
        int32_t rc = 0;
        // 17 characters against the attribute's 16: the open itself returns INVALID_LENGTH and no
        // row is fetched.
        EXPECT_TRUE(Search(eq, 1, {std::string(17, 'A')}, &rc).empty());
        EXPECT_EQ(rc, INVALID_LENGTH);

        auto *two = m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch" + std::to_string(both) + "v2");
        ASSERT_NE(two, nullptr);
        int32_t fifteen = 15;
        // An INTEGER value is passed as its four bytes in memory, not as digits. With 15, the rows
        // 20 and 30 pass the comparison, and of these only "o'brien" contains an apostrophe, which
        // leaves the second item.
        std::string number(reinterpret_cast<const char *>(&fifteen), 4);
        // Slots: the AND's (empty), then one per comparison.
        EXPECT_EQ(Search(two, 1, {"", number, "%'%"}), (std::vector<std::string>{"VITEM00000000002"}));
    }
    (void)LdbRollback();

    // The next generation: a new name, and the old files only once it loaded.
    LLsGenerateViewDLLs(&session, 1, modules);
    i = Bookkeeping();
    ASSERT_EQ(i.status, 0) << Slurp(dir + "KQZV0011.LOG");
    EXPECT_EQ(i.name, "KQZV0011");
    EXPECT_EQ(i.previous, "KQZV0010");
    // The files of the first generation must be gone, although its name is still kept as the
    // previous one.
    EXPECT_EQ(Files(), (std::set<std::string>{"KQZV0011.so", "KQZV0011.BND"}));
    EXPECT_TRUE(modules.HasView(1));
}

TEST_P(ViewGenTest, QueriesBelowTheInclusionThresholdLeaveTheSearchesWithoutCondition)
{
    const int32_t byName = Use({Cmp(LS_EXPR_EQ, 1)});
    // The shape has one use, below this limit of 5, so it is left out, while the searches without
    // condition do not depend on any count.
    session.control.usQueryThreshold = 5;
    // A column limit below the joined query type's columns builds the module all the same.
    session.control.sColumnLimit = 2;
    LoadedModules modules;
    LLsGenerateViewDLLs(&session, 1, modules);
    const Info i = Bookkeeping();
    ASSERT_EQ(i.status, 0) << i.secondary << "\n" << Slurp(dir + "KQZV0010.LOG");
    ViewModule m(dir + "KQZV0010.so");
    auto *joined = m.Entry<LS_VIEW_DESCRIBER>("LLsDescribeSQLDA3");
    ASSERT_NE(joined, nullptr);
    uint16_t n = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    joined(&n, &info);
    EXPECT_GT(n, 3);
    for (int type = 1; type <= 3; ++type) {
        EXPECT_NE(m.Entry<LS_VIEW_DESCRIBER>("LLsDescribeSQLDA" + std::to_string(type)), nullptr) << type;
        EXPECT_NE(m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch0v" + std::to_string(type)), nullptr) << type;
        // The shape's searches must be missing for all three types, while the lookups above show
        // that the module itself loaded.
        EXPECT_EQ(m.Entry<LS_VIEW_SEARCH>("LLsStaticSearch" + std::to_string(byName) + "v" + std::to_string(type)),
                  nullptr);
    }
    uint16_t uses = 0;
    ASSERT_EQ(LLiSelectStaticQuery(&session, 1, byName, &uses), 0);
    EXPECT_EQ(uses, 1) << "a query left out is not raised";
}

TEST_P(ViewGenTest, AViewWithoutStaticQueriesOrWithStaleTablesGetsNoModule)
{
    LoadedModules modules;
    // Nothing registered: the view is not in the static-query table.
    LLsGenerateViewDLLs(&session, 1, modules);
    EXPECT_EQ(Bookkeeping().status, kRcViewNotListed);
    (void)Use({Cmp(LS_EXPR_EQ, 1)});
    // The shape just registered puts the view in the static-query table. The invalid expression
    // table is then what stops the generator, which shows as a different status.
    ASSERT_EQ(LLiInvalidateMemoryTable(&session, LS_TABLE_QRYEXPR), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LLsGenerateViewDLLs(&session, 1, modules);
    EXPECT_EQ(Bookkeeping().status, kRcViewTables);
    // Neither failed run may leave a file behind. The check also holds if the folder was never
    // created.
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(modules.HasView(1));
}

// Whether a module file is mapped into this process.
bool Mapped(const std::string &file)
{
    // Linux lists the files mapped into the process here. The full path is searched for, so the
    // saved copy in another folder does not match.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(file) != std::string::npos)
            return true;
    return false;
}

// A process keeps a view's module loaded between searches: what a search runs
// must still be the file the folder holds and the bookkeeping names, also
// after the file was replaced, removed or opened to others.
TEST_P(ViewGenTest, EachSearchRunsTheModuleTheFolderHoldsNow)
{
    (void)Use({Cmp(LS_EXPR_EQ, 1)});
    {
        // The generator's own use of the module ends with it, as the jobber's
        // is in another process than the searches.
        LoadedModules modules;
        LLsGenerateViewDLLs(&session, 1, modules);
        ASSERT_EQ(Bookkeeping().status, 0) << Slurp(dir + "KQZV0010.LOG");
        (void)LdbRollback();
    }
    // The copy lies outside the module folder, so it is not taken for a module and survives the
    // steps that remove or replace the original.
    const std::string file = dir + "KQZV0010.so", saved = root + "/KQZV0010.saved";
    fs::copy_file(file, saved);
    const auto put = [&](const std::string &from) {
        // The file is removed before the copy instead of being overwritten. A module still mapped
        // keeps its old contents that way, and the folder gets a new file, which the next search
        // has to notice.
        fs::remove(file);
        fs::copy_file(from, file);
        // The permissions are set explicitly because a file that others may write is refused, as a
        // later step shows.
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    };
    struct Step {
        const char *why;
        std::function<void()> arrange;
        APIRET rc;
    };
    // The steps depend on their order: each starts from the file the one before left, and every
    // refusal is followed by a repair that must make the search work again.
    const Step steps[] = {
        {"the module built", [] {}, 0},
        {"found again", [] {}, 0},
        {"replaced by a module without the entries", [&] { put(KQZOCOCL_FILE); }, LS_RC_NO_STATIC_SEARCH},
        {"the module put back", [&] { put(saved); }, 0},
        {"its file gone", [&] { fs::remove(file); }, LS_RC_NO_STATIC_SEARCH},
        {"its file back", [&] { put(saved); }, 0},
        {"others may write it", [&] { fs::permissions(file, fs::perms::others_write, fs::perm_options::add); },
         LS_RC_NO_STATIC_SEARCH},
        {"closed again", [&] { fs::permissions(file, fs::perms::others_write, fs::perm_options::remove); }, 0},
    };
    for (const Step &c : steps) {
        SCOPED_TRACE(c.why);
        c.arrange();
        int32_t id = -1;
        LS_VIEW_DESCRIBER *describe = nullptr;
        LS_VIEW_SEARCH *search = nullptr;
        HMODULE h = 0;
        // No expression is passed, so the search found is the one without condition, with id 0,
        // for query type 1.
        ASSERT_EQ(LLsFindStaticSearch(&session, 1, nullptr, 1, &id, &describe, &search, &h), c.rc);
        EXPECT_EQ(search != nullptr && describe != nullptr && h != 0, c.rc == 0);
        // A refused call gives no module use to return, so the rest of the step applies to
        // successes only.
        if (c.rc != 0)
            continue;
        EXPECT_EQ(id, 0);
        // The search runs code inside the module, so it has to finish before the handle is given
        // back below.
        EXPECT_EQ(Search(search, 1, {}).size(), 3u);
        (void)DosFreeModule(h);
        // The call's use given back, the module stays for the next search.
        EXPECT_TRUE(Mapped(file));
    }
    (void)LdbRollback();
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewGenTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
