// The attribute-table module generator: its text (the delivered modules are
// its output), the modules' behaviour on both backends, the build and its
// failures, and the jobber's generation of the classes marked for it.
#include "kqzavtsamples.h"
#include "samplecheck.h"
#include "kqzldb.h"
#include "kqzldbc.h"
#include "kqzllavt.h"
#include "kqzlljbgen.h"
#include "libdbtest.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace kqz::lljb;

namespace {

// Exercises the attribute-table generator from its source text up to loaded libraries. The text
// checks run without a database; the parameterized fixtures run on the backends of KQZ_DB_BACKENDS
// and share one connection, so what a test commits or rolls back decides what its later calls see.
// One fixture calls module entries directly against real tables. Another inserts class
// definitions, marks them for generation, runs the generator and reads back the bookkeeping and
// the folder. The last puts ready files into the server's folder and checks which of them the
// loader accepts. The environment variables LIB and KQZCXX steer a build and are changed through a
// scoped guard.
constexpr const char *kServer = "LIBSRV1";

// A file that cannot be opened gives an empty string, not an error: a comparison with it fails
// visibly, and a failure message that prints a build log that is not there just shows nothing.
// Binary mode keeps the bytes unchanged for the exact comparison of sources.
std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

// GenAttr takes the maximum length before the minimum, the reverse of LdbInsertAttrDefs further
// down: {3, 448, 20, 1} is a VARCHAR of 1 to 20 characters. No ancestors are filled in, so the
// result is a root class.
GenClass SampleClass(const kqz::avtsamples::SampleClass &c)
{
    GenClass g;
    g.module = c.module;
    g.own = GenTable{c.classId, AvtTableName(c.classId), {}};
    for (int i = 0; i < c.count; ++i)
        g.own.attrs.push_back({c.attrs[i].id, c.attrs[i].type, c.attrs[i].maxLen, c.attrs[i].minLen});
    return g;
}

// A setting changed for one test and put back after it.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, because the pointer getenv returns may not
    // survive the change. A null value removes the variable. The name is kept as a pointer and
    // must outlive the object, which string literals do.
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        // Kept apart from old_ so that a variable that was not set can be told from one set to an
        // empty text; the destructor unsets the first and restores the second.
        had_ = std::getenv(name) != nullptr;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Guards on the same variable may nest: they are destroyed in reverse order, so an inner LIB
    // setting falls back to the fixture's and that one to the setting from before the test.
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::string old_;
    bool had_ = false;
};

// ---- The text ------------------------------------------------------------------------

TEST(GeneratorText, DeliveredModulesAreTheGeneratorsOutput)
{
    // The comparison is byte for byte, so a change to the writer's output, even in a generated
    // comment or blank, needs the files in KQZ_GENERATED_DIR to be written anew along with it.
    for (const auto &c : kqz::avtsamples::kClasses) {
        GenOutput out;
        ASSERT_EQ(GenerateModuleText(SampleClass(c), out), 0) << c.module;
        EXPECT_EQ(out.source, Slurp(std::string(KQZ_GENERATED_DIR) + "/" + c.module + ".cpp")) << c.module;
        GenOutput again;
        ASSERT_EQ(GenerateModuleText(SampleClass(c), again), 0);
        EXPECT_EQ(again.source, out.source) << "the same class gives the same source";
    }
}

TEST(GeneratorText, ClassWithoutAttributesReadsAndWritesTheItemIdOnly)
{
    GenClass g;
    g.module = "KQZA0090";
    g.own = GenTable{9, "AVT00009", {}};
    GenOutput out;
    ASSERT_EQ(GenerateModuleText(g, out), 0);
    EXPECT_NE(out.source.find("#define NUMATTRS 0 "), std::string::npos);
    // The array has one element although NUMATTRS is 0, since standard C++ has no array of length
    // zero. Loops in the module have to go by NUMATTRS and not by the array's size.
    EXPECT_NE(out.source.find("static ATTRDESC attrs[1];"), std::string::npos);
    // Looking statements up by name leaves their order out of this test. A statement that was not
    // written comes back from the map as an empty text and fails its comparison.
    std::map<std::string, std::string> st;
    for (const auto &s : out.bind.statements)
        st[s.name] = s.text;
    EXPECT_EQ(st["SEL1"], "SELECT ITEMID FROM AVT00009 WHERE ITEMID = ?");
    EXPECT_EQ(st["INS1"], "INSERT INTO AVT00009 (ITEMID) VALUES (?)");
    EXPECT_EQ(st["DEL"], "DELETE FROM AVT00009 WHERE ITEMID = ?");
    EXPECT_EQ(out.bind.package, "KQZA0090");
}

TEST(GeneratorText, AncestorsAreInsertedRootFirstAndReadParentFirst)
{
    GenClass g;
    g.module = "KQZA00C0";
    g.own = GenTable{12, "AVT00012", {{5, 385, 10, 10}}};
    // Ancestors are listed from the nearest to the root: class 11 is the parent of 12, and 10 the
    // root. The writer follows this order for selects and updates and reverses it for inserts.
    g.ancestors = {GenTable{11, "AVT00011", {{4, 496, 4, 0}}}, GenTable{10, "AVT00010", {{3, 448, 20, 1}}}};
    GenOutput out;
    ASSERT_EQ(GenerateModuleText(g, out), 0);
    std::vector<std::string> names, texts;
    for (const auto &s : out.bind.statements) {
        names.push_back(s.name);
        texts.push_back(s.text);
    }
    // The numbers count in the order of execution, not by table: SEL1 and UPD1 belong to the
    // class's own table AVT00012, but INS1 belongs to the root AVT00010. The root's row goes in
    // first because a subclass table can hold a foreign key to its parent's ITEMID, as AVT00102
    // does in the build test.
    const std::vector<std::string> want{"DEL", "SEL1", "SEL2", "SEL3", "INS1", "INS2", "INS3", "UPD1", "UPD2", "UPD3"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(texts[2], "SELECT ATTRIBUTE00004 FROM AVT00011 WHERE ITEMID = ?");
    EXPECT_EQ(texts[4], "INSERT INTO AVT00010 (ATTRIBUTE00003, ITEMID) VALUES (?, ?)");
    EXPECT_EQ(texts[6], "INSERT INTO AVT00012 (ATTRIBUTE00005, ITEMID) VALUES (?, ?)");
    // An update has the item id at both ends, as the first column set and as the last marker of
    // the condition, so a table with one attribute has three markers.
    EXPECT_EQ(texts[7], "UPDATE AVT00012 SET ITEMID = ?, ATTRIBUTE00005 = ? WHERE ITEMID = ?");
    // Three is one attribute from each of the three tables: the count covers the whole chain
    // although the comment in the generated line names only the class's own table.
    EXPECT_NE(out.source.find("#define NUMATTRS 3 /* For AVT00012,"), std::string::npos);
}

TEST(GeneratorText, RefusesWhatItCannotWriteBeforeWritingAnything)
{
    struct Case {
        const char *why;
        GenClass cls;
        int32_t rc;
    };
    // The class id is fixed at 1, so AVT00001 is the one table name that passes. A case changes
    // just the part it wants refused and leaves the other defaults valid.
    auto one = [](GenAttr a, std::string table = "AVT00001", std::string module = "KQZA0010") {
        GenClass g;
        g.module = module;
        g.own = GenTable{1, table, {a}};
        return g;
    };
    // The same attribute id stands in the class and in its ancestor. A value passed to a module is
    // matched by id alone, so an id has to be unique over the whole chain and not just within one
    // table.
    GenClass dup = one({1, 500, 2, 0});
    dup.ancestors = {GenTable{2, "AVT00002", {{1, 500, 2, 0}}}};
    // AVT00003 is a well-formed name, but the ancestor's id is 2: a table name must be the one
    // derived from its class id, for ancestors as for the class itself.
    GenClass badAncestor = one({1, 500, 2, 0});
    badAncestor.ancestors = {GenTable{2, "AVT00003", {}}};
    const Case cases[] = {
        {"CHAR 255", one({1, 452, 255, 1}), kRcGenLength},
        {"CHAR 0", one({1, 453, 0, 0}), kRcGenLength},
        {"VARCHAR 4001", one({1, 448, 4001, 1}), kRcGenLength},
        {"LONG VARCHAR 32701", one({1, 456, 32701, 1}), kRcGenLength},
        {"type 470", one({1, 470, 4, 0}), kRcGenType},
        {"type 0", one({1, 0, 4, 0}), kRcGenType},
        {"table with a quote", one({1, 500, 2, 0}, "AVT'0001"), kRcGenBadName},
        {"table of another class", one({1, 500, 2, 0}, "AVT00002"), kRcGenBadName},
        {"module name", one({1, 500, 2, 0}, "AVT00001", "KQZ\"0010"), kRcGenBadName},
        {"attribute 0", one({0, 500, 2, 0}), kRcGenBadName},
        {"attribute twice", dup, kRcGenBadName},
        {"ancestor's table", badAncestor, kRcGenBadName},
    };
    for (const Case &c : cases) {
        GenOutput out;
        EXPECT_EQ(GenerateModuleText(c.cls, out), c.rc) << c.why;
        // A refused class leaves the source empty, so a caller cannot end up with half a module to
        // write to disk.
        EXPECT_TRUE(out.source.empty()) << c.why;
    }
    // CHAR 254 and VARCHAR 4000 are the longest the module takes.
    GenOutput out;
    EXPECT_EQ(GenerateModuleText(one({1, 452, 254, 1}), out), 0);
    // With the refusals of 255 and 4001 above, these two calls pin the limits exactly. Type 449
    // also shows that the nullable code of a type has the same maximum as the even one.
    EXPECT_EQ(GenerateModuleText(one({1, 449, 4000, 1}), out), 0);
}

TEST(GeneratorText, NamesChecked)
{
    // A name starts with a capital letter, goes on with capitals, digits or underscores, and has
    // at most 30 characters. The last good one is the alphabet and four digits, which makes 30;
    // the long one in the next list has five digits, 31 characters, and is refused.
    for (const char *good : {"A", "AVT00001", "KQZA0010", "A_1", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"})
        EXPECT_TRUE(IsGeneratedName(good)) << good;
    for (const char *bad : {"", "1A", "_A", "a", "A B", "A'", "A;", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "A-B"})
        EXPECT_FALSE(IsGeneratedName(bad)) << bad;
    EXPECT_EQ(AvtTableName(1), "AVT00001");
    // Class 0 gets an empty text and not "AVT00000", so a missing class id cannot turn into
    // something that looks like a table name.
    EXPECT_EQ(AvtTableName(0), "");
    EXPECT_EQ(AttrColumnName(42), "ATTRIBUTE00042");
}

// ---- The modules on the database --------------------------------------------------------

// A text value, its length that of the text unless given.
constexpr int kTextLength = -32768;
// The entry holds the pointer and not a copy, so the text must live until the module has been
// called. A null pointer is possible when a length is given, because strlen runs only for the
// default. That default lies far from 0 and from small negative numbers, which tests pass as real
// lengths.
ATTRVALUELIST Text(int16_t id, int32_t type, const char *v, int len = kTextLength)
{
    ATTRVALUELIST a{};
    a.usAttrID = id;
    a.lAttrType = type;
    a.sLength = static_cast<int16_t>(len != kTextLength ? len : static_cast<int>(std::strlen(v)));
    a.value.pszValue = v;
    return a;
}

ATTRVALUELIST Small(int16_t id, int16_t v)
{
    ATTRVALUELIST a{};
    a.usAttrID = id;
    a.lAttrType = 500;
    a.sLength = 2;
    a.value.sValue = v;
    return a;
}

// A loaded module and its entry, freed at the end.
class Module {
public:
    // A failed load or a missing entry is not reported here; it leaves the entry null, so a test
    // must check ok() before its first call. If just the entry is missing the handle is still
    // kept, and the destructor frees it.
    explicit Module(const std::string &file)
    {
        char fail[256] = {};
        if (DosLoadModule(fail, sizeof fail, file.c_str(), &h_) != NO_ERROR)
            return;
        PFN p = nullptr;
        // The step through void (*)() converts between unlike function types without GCC's cast
        // warning. The pointer must have its true type again before it is called, which the outer
        // cast sees to.
        if (DosQueryProcAddr(h_, 0, LLS_AVT_ENTRY_NAME, &p) == NO_ERROR)
            entry_ = reinterpret_cast<PFN_LLSPROCESSAVTACTION>(reinterpret_cast<void (*)()>(p));
    }
    ~Module()
    {
        if (h_)
            (void)DosFreeModule(h_);
    }
    // Two copies would hold the same handle and free it twice.
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    bool ok() const { return entry_ != nullptr; }
    // The pointer is good only while this object lives, since the destructor may unload the code
    // behind it.
    PFN_LLSPROCESSAVTACTION entry() const { return entry_; }
    // The list is taken by value, so the module gets a writable array of the call's own. An empty
    // list is passed as count 0 with a null array.
    int16_t operator()(uint16_t action, const char *item, std::vector<ATTRVALUELIST> v, int32_t *out) const
    {
        return entry_(action, item, static_cast<uint16_t>(v.size()), v.empty() ? nullptr : v.data(), out);
    }
    // A call whose count and array need not agree.
    int16_t Raw(uint16_t action, const char *item, uint16_t count, ATTRVALUELIST *values, int32_t *out) const
    {
        return entry_(action, item, count, values, out);
    }

private:
    HMODULE h_ = 0;
    PFN_LLSPROCESSAVTACTION entry_ = nullptr;
};

class ModuleTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        // A skip or a fatal assertion inside the base's SetUp returns from that function alone, so
        // the derived fixture has to look for itself. Without this it would go on to create tables
        // without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The columns have to agree with sample class 1, whose module is called directly:
        // attributes 1 and 2 are required and hence NOT NULL, and attribute 3 is the nullable one
        // that the tests set to NULL.
        ASSERT_EQ(kqz::sql::ExecuteImmediate("CREATE TABLE AVT00001 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00001 "
                                             "SMALLINT NOT NULL, ATTRIBUTE00002 CHAR(8) NOT NULL, ATTRIBUTE00003 "
                                             "VARCHAR(40), PRIMARY KEY (ITEMID))"),
                  0);
        ASSERT_EQ(kqz::sql::ExecuteImmediate("CREATE TABLE AVT00006 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00040 "
                                             "VARCHAR(8), ATTRIBUTE00041 VARCHAR(26), ATTRIBUTE00042 TIMESTAMP, "
                                             "PRIMARY KEY (ITEMID))"),
                  0);
    }
    // The row of an item in AVT00001: "<1>|<2>|<3 or NULL>", or "none".
    static std::string Row(const char *item)
    {
        // Result columns count from 0 and markers from 1. Any failure of the select, not just an
        // absent row, reads as "none". Only the third column has an indicator because the other
        // two cannot be NULL.
        static const kqz::sql::StatementText q(
            "SELECT ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003 FROM AVT00001 WHERE ITEMID = ?");
        kqz::sql::Query r(q);
        r.BindChar(1, item);
        if (r.SelectOne() != 0)
            return "none";
        int16_t a = 0, ind = 0;
        // Each buffer is one longer than its column, CHAR(8) and VARCHAR(40), to hold the
        // terminator. The blanks that pad the CHAR do not show up in the text, so "ABC" compares
        // as it was passed.
        char b[9] = {}, c[41] = {};
        r.GetSmall(0, a);
        r.GetVarchar(1, b, sizeof b);
        r.GetVarchar(2, c, sizeof c, &ind);
        return std::to_string(a) + "|" + b + "|" + (ind < 0 ? "NULL" : c);
    }
};

TEST_P(ModuleTest, DeliveredModuleAddsUpdatesAndDeletesOneRow)
{
    Module m(KQZA0010_FILE);
    ASSERT_TRUE(m.ok());
    int32_t out = -1;
    const char *item = "ITEM0000000000A1";
    // An add without a required value names it; nothing is written.
    EXPECT_EQ(m(ACTION_ADD, item, {Text(2, 452, "ABC")}, &out), DB_REQUIRED_ATTR);
    // For a refused value the output number is the attribute's id, here the missing attribute 1.
    // For DB_ERROR it is the SQL code instead, as in the checks further down, so it can be read
    // only together with the return code.
    EXPECT_EQ(out, 1);
    EXPECT_EQ(Row(item), "none");
    ASSERT_EQ(m(ACTION_ADD, item, {Small(1, 7), Text(2, 452, "ABC"), Text(3, 448, "hello")}, &out), DB_OK);
    EXPECT_EQ(Row(item), "7|ABC|hello");
    // The same omission in an update keeps the stored value; a later entry wins.
    ASSERT_EQ(m(ACTION_UPDATE, item, {Text(2, 452, "XY"), Text(2, 452, "XYZ")}, &out), DB_OK);
    EXPECT_EQ(Row(item), "7|XYZ|hello");
    // A nullable value of length 0 becomes NULL; one not passed keeps its value.
    ASSERT_EQ(m(ACTION_UPDATE, item, {Text(3, 448, "", 0)}, &out), DB_OK);
    EXPECT_EQ(Row(item), "7|XYZ|NULL");
    ASSERT_EQ(m(ACTION_UPDATE, item, {Small(1, 9)}, &out), DB_OK);
    EXPECT_EQ(Row(item), "9|XYZ|NULL");
    // A count without an array is no entries: the update keeps every value.
    EXPECT_EQ(m.Raw(ACTION_UPDATE, item, 3, nullptr, &out), DB_OK);
    EXPECT_EQ(Row(item), "9|XYZ|NULL");
    // A second add of the same item is the database's refusal.
    EXPECT_EQ(m(ACTION_ADD, item, {Small(1, 7), Text(2, 452, "ABC")}, &out), DB_ERROR);
    EXPECT_EQ(out, kqz::sql::kDuplicateKey);
    ASSERT_EQ(m(ACTION_DELETE, item, {}, &out), DB_OK);
    EXPECT_EQ(Row(item), "none");
    EXPECT_EQ(m(ACTION_DELETE, item, {}, &out), DB_ERROR);
    // 100 is the SQL code for no row found: the item has already gone, so a delete that hits
    // nothing counts as an error and not as success. The update after it gets the same answer.
    EXPECT_EQ(out, 100);
    EXPECT_EQ(m(ACTION_UPDATE, item, {Small(1, 9)}, &out), DB_ERROR);
    EXPECT_EQ(out, 100);
}

TEST_P(ModuleTest, DeliveredModuleRefusesBadValuesAndChangesNothing)
{
    Module m(KQZA0010_FILE);
    ASSERT_TRUE(m.ok());
    const char *item = "ITEM0000000000B2";
    const std::string tooLong(41, 'v');
    int32_t out = -1;
    ASSERT_EQ(m(ACTION_ADD, item, {Small(1, 1), Text(2, 452, "KEEP")}, &out), DB_OK);
    struct Case {
        const char *why;
        uint16_t action;
        std::vector<ATTRVALUELIST> values;
        int16_t rc;
        int32_t out;
    };
    // The last three cases fix the order of the checks. Passed values are examined before the
    // action code, so an empty required value is reported even for action 0. A required value that
    // is left out altogether counts only for an add, so action 0 without it ends as a bad action,
    // with output 0.
    const Case cases[] = {
        {"odd type for a nullable VARCHAR", ACTION_UPDATE, {Text(3, 449, "x")}, DB_INVALID_TYPE, 3},
        {"type of another column", ACTION_UPDATE, {Text(1, 452, "x")}, DB_INVALID_TYPE, 1},
        {"CHAR over its maximum", ACTION_UPDATE, {Text(2, 452, "123456789")}, DB_INVALID_LEN, 2},
        {"VARCHAR over its maximum", ACTION_UPDATE, {Text(3, 448, tooLong.c_str(), 41)}, DB_INVALID_LEN, 3},
        {"negative length", ACTION_UPDATE, {Text(3, 448, "x", -2)}, DB_INVALID_LEN, 3},
        {"required value of length 0", ACTION_UPDATE, {Text(2, 452, "", 0)}, DB_REQUIRED_ATTR, 2},
        {"action 7 with valid values", 7, {Small(1, 5), Text(2, 452, "NEW")}, DB_BAD_ACTION, 0},
        {"action 0 without a required value", 0, {Text(2, 452, "NEW")}, DB_BAD_ACTION, 0},
        {"action 0 with an empty required value", 0, {Small(1, 5), Text(2, 452, "", 0)}, DB_REQUIRED_ATTR, 2},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that an id left by the previous one cannot satisfy the check.
        out = -1;
        EXPECT_EQ(m(c.action, item, c.values, &out), c.rc) << c.why;
        EXPECT_EQ(out, c.out) << c.why;
        // Every case is an attempt on the same stored row, so one that wrote anything before
        // refusing would show here, and in the cases after it.
        EXPECT_EQ(Row(item), "1|KEEP|NULL") << c.why;
    }
    // 448 is taken for a nullable VARCHAR; an unknown attribute is skipped.
    ASSERT_EQ(m(ACTION_UPDATE, item, {Text(3, 448, "ok"), Small(99, 1)}, &out), DB_OK);
    EXPECT_EQ(Row(item), "1|KEEP|ok");
}

TEST_P(ModuleTest, DeliveredTimestampModuleChecksTheLength)
{
    Module m(KQZA0060_FILE);
    ASSERT_TRUE(m.ok());
    int32_t out = -1;
    const std::string stamp = "2026-12-17-23.59.59.123456";
    // The text itself is complete with its 26 characters; just the length passed, 25, is wrong.
    // The module goes by that length and does not look for the end of the text.
    EXPECT_EQ(m(ACTION_ADD, "ITEM6", {Text(42, 392, stamp.c_str(), 25)}, &out), DB_INVALID_LEN);
    EXPECT_EQ(out, 42);
    ASSERT_EQ(m(ACTION_ADD, "ITEM6", {Text(42, 392, stamp.c_str())}, &out), DB_OK);
    // Nothing required: an update of nothing keeps the row.
    EXPECT_EQ(m(ACTION_UPDATE, "ITEM6", {}, &out), DB_OK);
}

// Every delivered module, loaded by itself over a table made as its class's
// definition makes it, shows the family's edge cases.
TEST_P(ModuleTest, EveryDeliveredModuleServesItsSampleClass)
{
    for (const auto &c : kqz::avtsamples::kClasses) {
        SCOPED_TRACE(c.module);
        const std::string table = AvtTableName(c.classId);
        // SetUp has already created the tables of classes 1 and 6, and creating them again would
        // fail.
        if (c.classId != 1 && c.classId != 6) {
            std::string ddl = "CREATE TABLE " + table + " (ITEMID CHAR(16) NOT NULL";
            for (int i = 0; i < c.count; ++i) {
                const auto &a = c.attrs[i];
                // The lowest bit of a type code says nullable and the rest says which type: 449
                // gives base 448, a VARCHAR, and its set bit leaves out NOT NULL below. Bases not
                // named in the chain become VARCHAR too.
                const int16_t base = a.type & ~1;
                const std::string type = base == 500   ? "SMALLINT"
                                         : base == 496 ? "INTEGER"
                                         : base == 392 ? "TIMESTAMP"
                                         : base == 452 ? "CHAR(" + std::to_string(a.maxLen) + ")"
                                                       : "VARCHAR(" + std::to_string(a.maxLen) + ")";
                ddl += ", " + AttrColumnName(a.id) + " " + type + ((a.type & 1) ? "" : " NOT NULL");
            }
            ASSERT_EQ(kqz::sql::ExecuteImmediate(ddl + ", PRIMARY KEY (ITEMID))"), 0);
        }
        Module m(std::string(KQZ_ROOT_DLL) + "/" + c.module + ".so");
        ASSERT_TRUE(m.ok());
        kqz::lljb::samplecheck::CheckSampleModule(c, m.entry());
    }
}

// The C interface as a module uses it: NULLs through indicators, widths and
// capacities, and a text the layer cannot take.
TEST_P(ModuleTest, TheModulesCInterfaceBindsAndReadsNullsAndWidths)
{
    EXPECT_EQ(LdbStmtBegin(nullptr), nullptr);
    // One character over the longest statement is refused with a null handle, the same answer as
    // for no text at all, so a module has one failure to check for.
    EXPECT_EQ(LdbStmtBegin(std::string(kqz::sql::kMaxStatementText + 1, ' ').c_str()), nullptr);
    const char *insert =
        "INSERT INTO AVT00001 (ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003, ITEMID) VALUES (?, ?, ?, ?)";
    LDB_STMT *st = LdbStmtBegin(insert);
    ASSERT_NE(st, nullptr);
    LdbStmtBindInt(st, 1, 3, 0);
    LdbStmtBindChar(st, 2, "AB      ", 8, 0);
    // The indicator -1 makes the value NULL whatever text and length come with it. The select
    // below reads it back as NULL and not as "ignored".
    LdbStmtBindVarchar(st, 3, "ignored", 7, -1);
    LdbStmtBindChar(st, 4, "I1", 16, 0);
    EXPECT_EQ(LdbStmtExecute(st), 0);
    LdbStmtEnd(st);

    st = LdbStmtBegin("SELECT ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003 FROM AVT00001 WHERE ITEMID = ?");
    ASSERT_NE(st, nullptr);
    LdbStmtBindChar(st, 1, "I1", 16, 0);
    ASSERT_EQ(LdbStmtSelectOne(st), 0);
    int16_t small = 0, ind = 0, len = -1;
    // Neither buffer has room for a terminator. The layer reports lengths or fills the width, so
    // the comparison below has to give the length 8 itself.
    char fixed[8], varying[4];
    EXPECT_EQ(LdbStmtGetSmall(st, 0, &small, nullptr), 0);
    EXPECT_EQ(small, 3);
    EXPECT_EQ(LdbStmtGetChar(st, 1, fixed, 8, nullptr), 0);
    EXPECT_EQ(std::string(fixed, 8), "AB      ") << "blank-padded to the width, no terminator";
    EXPECT_EQ(LdbStmtGetChar(st, 1, fixed, 0, nullptr), kqz::sql::kValueTooLong);
    // A NULL read without an indicator is an error, so it cannot pass for an empty value. The same
    // call with an indicator succeeds and reports it there.
    EXPECT_EQ(LdbStmtGetVarchar(st, 2, varying, sizeof varying, &len, nullptr), kqz::sql::kNullWithoutIndicator);
    EXPECT_EQ(LdbStmtGetVarchar(st, 2, varying, sizeof varying, &len, &ind), 0);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(len, -1) << "a NULL leaves the length as it was";
    // A value longer than the capacity is cut to it.
    EXPECT_EQ(LdbStmtGetVarchar(st, 1, varying, 1, &len, nullptr), 0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(varying[0], 'A');
    LdbStmtEnd(st);
    // Ending a null statement must do nothing, so that a caller can end whatever LdbStmtBegin gave
    // it without a test.
    LdbStmtEnd(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, ModuleTest, KQZ_DB_BACKENDS, BackendName);

// ---- The jobber's generation and build ------------------------------------------------

class GenerateTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(session.szServerName, kServer);
        // The path is only put together here; the folder is not created. The generator makes it
        // when it has something to write, which lets a test tell by an empty listing that nothing
        // was written.
        dir = root + "/" + kServer + "/DLL/";
        // Attributes 901 (VARCHAR 20, required), 902 (DATE), 903 (INTEGER).
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 901, 448, 1, 20, 0), 0);
        // Here the minimum comes before the maximum. A DATE has 10 for both, which allows one
        // exact length.
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 902, 384, 10, 10, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 903, 496, 0, 4, 0), 0);
        // Committed so that the rollbacks inside the tests take back module data but leave the
        // definitions standing.
        ASSERT_EQ(kqz::sql::Commit(), 0);
    }
    // A class row marked for generation and its attribute list (flags 1: not required).
    void AddClass(int16_t cls, int16_t parent, const std::vector<std::pair<int16_t, int16_t>> &attrs,
                  const char *table = nullptr)
    {
        // A table name given by the test is stored as it is, so a test can plant one the generator
        // has to refuse.
        const std::string t = table ? table : AvtTableName(cls);
        // The empty module name and the -1 after it say that the class has no module yet and waits
        // for one; the generator picks up the classes with this status.
        ASSERT_EQ(LdbInsertClassDefs(nullptr, cls, parent, t.c_str(), "VIEW", "", -1, 0, 0, 1, 1, 1, 10, 0, 1), 0);
        // The attributes are numbered from 1 in the order of the list, which is the order in which
        // they are later read back for the class.
        int16_t seq = 1;
        for (const auto &[attr, flags] : attrs)
            ASSERT_EQ(kqz::sql::ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (" + std::to_string(cls) + ", " +
                                                 std::to_string(attr) + ", " + std::to_string(seq++) + ", " +
                                                 std::to_string(flags) + ")"),
                      0);
        ASSERT_EQ(kqz::sql::Commit(), 0);
    }
    struct Info {
        int16_t generation = 0, status = 0;
        int32_t secondary = 0;
        std::string name;
    };
    // Ends the transaction its own select opened, and with it commits whatever the test has
    // pending: a test that wants to roll back module data must do so before asking.
    Info Bookkeeping(int16_t cls)
    {
        Info i;
        char name[9] = {};
        EXPECT_EQ(LdbSelectClassDLLInfo(nullptr, cls, &i.generation, &i.status, &i.secondary, name), 0);
        i.name = name;
        (void)kqz::sql::Commit();
        return i;
    }
    std::set<std::string> Files()
    {
        std::set<std::string> f;
        std::error_code ec;
        // The overload with an error code yields no entries for a folder that does not exist, so
        // the result is then an empty set and not an exception.
        for (const auto &e : fs::directory_iterator(dir, ec))
            f.insert(e.path().filename().string());
        return f;
    }
    LS_SESSION_DATA session{};
    std::string dir;
    // As a member it is in force before SetUp and until the fixture is destroyed, so the builds of
    // a test find the libraries without any setting of their own. A test that wants them missing
    // puts a second guard over it.
    ScopedEnv lib{"LIB", KQZ_ROOT_DLL};
};

TEST_P(GenerateTest, BuildsLoadsAndReplacesTheModuleOfAClassAndItsParent)
{
    // The tables the definitions made: binding prepares the module's statements on them.
    ASSERT_EQ(kqz::sql::ExecuteImmediate("CREATE TABLE AVT00101 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00901 "
                                         "VARCHAR(20) NOT NULL, PRIMARY KEY (ITEMID))"),
              0);
    ASSERT_EQ(kqz::sql::ExecuteImmediate(
                  "CREATE TABLE AVT00102 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00902 DATE, ATTRIBUTE00903 INTEGER, "
                  "PRIMARY KEY (ITEMID), FOREIGN KEY (ITEMID) REFERENCES AVT00101 ON DELETE CASCADE)"),
              0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    AddClass(101, 0, {{901, 0}});
    // Class 102 has 101 as its parent, and flag 1 makes both of its attributes nullable. Its
    // module must therefore ask for attribute 901, which only the parent's definition contains.
    AddClass(102, 101, {{902, 1}, {903, 1}});
    LoadedModules modules;
    // The result says that there was work, not how many classes were done or whether they
    // succeeded: two are marked here and it is 1, and the failing builds further down give 1 as
    // well. The outcome of a class stands in its bookkeeping.
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
    for (int16_t cls : {101, 102}) {
        const Info i = Bookkeeping(cls);
        EXPECT_EQ(i.status, 0) << cls << " secondary " << i.secondary << "\n" << Slurp(dir + i.name + ".LOG");
    }
    // The three characters after KQZA are the class id in base 36: 101 is 2 times 36 plus 29,
    // hence 02T, and 102 gives 02U. The last character is the generation. After a success the
    // source and the log are gone, and the library and the bind file stay.
    EXPECT_EQ(Files(), (std::set<std::string>{"KQZA02T0.so", "KQZA02T0.BND", "KQZA02U0.so", "KQZA02U0.BND"}));
    EXPECT_TRUE(modules.HasClass(101) && modules.HasClass(102));
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 0) << "nothing left to build";

    // The subclass's module writes the root's row first and reads both.
    (void)kqz::sql::Rollback();
    {
        Module m(dir + "KQZA02U0.so");
        ASSERT_TRUE(m.ok());
        int32_t out = -1;
        // Two things are wrong in this call, since 901 is missing and the date has 9 characters.
        // The answer names 901, the root's attribute; once that is passed, the same date is
        // refused for its length.
        EXPECT_EQ(m(ACTION_ADD, "IT1", {Text(902, 384, "2026-12-1")}, &out), DB_REQUIRED_ATTR);
        EXPECT_EQ(out, 901);
        EXPECT_EQ(m(ACTION_ADD, "IT1", {Text(901, 448, "root"), Text(902, 384, "2026-12-1")}, &out), DB_INVALID_LEN);
        EXPECT_EQ(out, 902);
        ASSERT_EQ(m(ACTION_ADD, "IT1", {Text(901, 448, "root"), Text(902, 384, "2026-12-17")}, &out), DB_OK) << out;
        ATTRVALUELIST n{};
        n.usAttrID = 903;
        n.lAttrType = 496;
        n.sLength = 4;
        n.value.lValue = 123456;
        // One call changes a column in each of the two tables, so the module has to run both
        // updates. The join below would miss a change made in just one of them.
        ASSERT_EQ(m(ACTION_UPDATE, "IT1", {n, Text(901, 448, "changed")}, &out), DB_OK) << out;
        static const kqz::sql::StatementText q("SELECT A.ATTRIBUTE00901, B.ATTRIBUTE00902, B.ATTRIBUTE00903 FROM "
                                               "AVT00101 A, AVT00102 B WHERE A.ITEMID = B.ITEMID");
        kqz::sql::Query r(q);
        ASSERT_EQ(r.SelectOne(), 0);
        char a[21] = {}, d[11] = {};
        int32_t v = 0;
        r.GetVarchar(0, a, sizeof a);
        r.GetVarchar(1, d, sizeof d);
        r.GetInt(2, v);
        EXPECT_EQ(std::string(a) + "|" + d + "|" + std::to_string(v), "changed|2026-12-17|123456");
        // Deleting through the root's module removes the subclass's row too.
        Module rootModule(dir + "KQZA02T0.so");
        ASSERT_TRUE(rootModule.ok());
        EXPECT_EQ(rootModule(ACTION_DELETE, "IT1", {}, &out), DB_OK);
        // The delete ran only against AVT00101, and the row of AVT00102 went through the foreign
        // key's ON DELETE CASCADE. The subclass's module then finds nothing to update.
        EXPECT_EQ(m(ACTION_UPDATE, "IT1", {}, &out), DB_ERROR);
        EXPECT_EQ(out, 100);
        (void)kqz::sql::Rollback();
    }

    // A new generation is built and loaded before the old one's files go.
    ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, 101, 1, -1, 0, "KQZA02T1"), 0);
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
    EXPECT_EQ(Bookkeeping(101).status, 0);
    EXPECT_EQ(Bookkeeping(101).name, "KQZA02T1");
    // Only class 101 was marked again, so its T0 files are replaced by T1 while the files of 102
    // stay untouched. The modules of the test above were freed at the end of their block, before
    // the old files are deleted.
    EXPECT_EQ(Files(), (std::set<std::string>{"KQZA02T1.so", "KQZA02T1.BND", "KQZA02U0.so", "KQZA02U0.BND"}));
}

// A module built for a class of every type the generator takes: each value
// goes in, reads back and is written again unchanged, each type's length rule
// holds, and every refusal leaves the row as it was.
TEST_P(GenerateTest, EveryTypeIsStoredReadBackAndCheckedByItsRule)
{
    struct Def {
        int16_t id, type, min, max;
        const char *column;
    };
    // Odd types: the class does not require the attribute.
    const Def defs[] = {
        {921, 385, 10, 10, "DATE"},           {922, 388, 8, 8, "TIME NOT NULL"},
        {923, 393, 26, 26, "TIMESTAMP"},      {924, 449, 2, 12, "VARCHAR(12)"},
        {925, 452, 1, 6, "CHAR(6) NOT NULL"}, {926, 457, 1, 50, "VARCHAR(50)"},
        {927, 461, 1, 10, "VARCHAR(10)"},     {928, 481, 0, 8, "FLOAT"},
        {929, 485, 2, 9, "DECIMAL(9,2)"},     {930, 496, 0, 4, "INTEGER NOT NULL"},
        {931, 501, 0, 2, "SMALLINT"},
    };
    std::string ddl = "CREATE TABLE AVT00120 (ITEMID CHAR(16) NOT NULL";
    std::vector<std::pair<int16_t, int16_t>> list;
    for (const Def &d : defs) {
        // The stored definition has the even code, and whether the class requires the attribute
        // goes into its list as a flag: 385 is split into type 384 and flag 1, which the generator
        // puts together again.
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, d.id, static_cast<int16_t>(d.type & ~1), d.min, d.max, 0), 0);
        ddl += ", " + AttrColumnName(d.id) + " " + d.column;
        list.emplace_back(d.id, static_cast<int16_t>(d.type & 1));
    }
    ASSERT_EQ(kqz::sql::ExecuteImmediate(ddl + ", PRIMARY KEY (ITEMID))"), 0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    AddClass(120, 0, list);
    LoadedModules modules;
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
    const Info built = Bookkeeping(120);
    ASSERT_EQ(built.status, 0) << built.secondary << "\n" << Slurp(dir + built.name + ".LOG");
    (void)kqz::sql::Rollback();
    Module m(dir + built.name + ".so");
    ASSERT_TRUE(m.ok());

    // The length is 8 even for INTEGER and SMALLINT, and these values are stored all the same: for
    // a number the width follows from the type. FLOAT and DECIMAL both travel as a double.
    auto number = [](int16_t id, int32_t type, double d, int32_t l, int16_t sv) {
        ATTRVALUELIST a{};
        a.usAttrID = id;
        a.lAttrType = type;
        a.sLength = 8;
        if (type == 480 || type == 484)
            a.value.dblValue = d;
        else if (type == 496)
            a.value.lValue = l;
        else
            a.value.sValue = sv;
        return a;
    };
    // The text columns as stored, "NULL" for none, and the numbers by comparison.
    auto row = [] {
        // FLOAT and DECIMAL are compared inside the statement and come back as 1 or 0, so the
        // expected text does not depend on how a backend prints such numbers.
        static const kqz::sql::StatementText q(
            "SELECT ATTRIBUTE00921, ATTRIBUTE00922, ATTRIBUTE00923, ATTRIBUTE00924, ATTRIBUTE00925, ATTRIBUTE00926, "
            "ATTRIBUTE00927, CASE WHEN ATTRIBUTE00928 = 2.5 THEN 1 ELSE 0 END, CASE WHEN ATTRIBUTE00929 = 1234.56 "
            "THEN 1 ELSE 0 END, ATTRIBUTE00930, ATTRIBUTE00931 FROM AVT00120 WHERE ITEMID = 'ALL'");
        kqz::sql::Query r(q);
        if (r.SelectOne() != 0)
            return std::string("none");
        std::string out;
        for (int c = 0; c < 11; ++c) {
            // 64 bytes are enough for the longest column, the VARCHAR(50), with its terminator.
            // Numbers are fetched as text as well, so one loop can serve all columns.
            char v[64] = {};
            int16_t ind = 0;
            r.GetVarchar(c, v, sizeof v, &ind);
            out += (c ? "|" : "") + (ind < 0 ? std::string("NULL") : std::string(v));
        }
        return out;
    };
    // Passed with length 9 as type 460, which ends at the first NUL: the stored value is "nul",
    // and the "after" behind it must not reach the database. The length as passed still has to fit
    // the maximum of 10.
    const char nul[] = "nul\0after";
    const std::vector<ATTRVALUELIST> all{
        Text(921, 384, "2026-12-18"),  Text(922, 388, "23.59.58"),  Text(923, 392, "2026-12-18-10.11.12.123456"),
        Text(924, 448, "varying"),     Text(925, 452, "FIX"),       Text(926, 456, "a long varying text"),
        Text(927, 460, nul, 9),        number(928, 480, 2.5, 0, 0), number(929, 484, 1234.56, 0, 0),
        number(930, 496, 0, 70000, 0), number(931, 500, 0, 0, -3),
    };
    const std::string stored = "2026-12-18|23.59.58|2026-12-18-10.11.12.123456|varying|FIX|a long varying "
                               "text|nul|1|1|70000|-3";
    int32_t out = -1;
    ASSERT_EQ(m(ACTION_ADD, "ALL", all, &out), DB_OK) << out;
    EXPECT_EQ(row(), stored);
    // An update of nothing reads every column into the module and writes it back as it was.
    ASSERT_EQ(m(ACTION_UPDATE, "ALL", {}, &out), DB_OK) << out;
    EXPECT_EQ(row(), stored);

    struct Case {
        const char *why;
        ATTRVALUELIST value;
        int16_t rc;
    };
    const std::string over(51, 'o');
    // The texts miss their limits by one: 13 characters for a maximum of 12, 7 for 6, 11 for 10. A
    // null pointer with length 4 has to be refused before anything reads it. Code 501 is refused
    // because a caller passes the even code even for a nullable attribute.
    const Case refused[] = {
        {"DATE of 9", Text(921, 384, "2026-12-1"), DB_INVALID_LEN},
        {"TIME of 9", Text(922, 388, "23.59.580"), DB_INVALID_LEN},
        {"TIMESTAMP of 25", Text(923, 392, "2026-12-18-10.11.12.12345"), DB_INVALID_LEN},
        {"VARCHAR under its minimum", Text(924, 448, "v"), DB_INVALID_LEN},
        {"VARCHAR over its maximum", Text(924, 448, "thirteen char"), DB_INVALID_LEN},
        {"CHAR over its maximum", Text(925, 452, "SEVEN77"), DB_INVALID_LEN},
        {"LONG VARCHAR over its maximum", Text(926, 456, over.c_str()), DB_INVALID_LEN},
        {"NUL CHAR over its maximum", Text(927, 460, "eleven char"), DB_INVALID_LEN},
        {"text without its characters", Text(924, 448, nullptr, 4), DB_INVALID_LEN},
        {"a required value of length 0", Text(922, 388, "", 0), DB_REQUIRED_ATTR},
        {"DECIMAL passed for FLOAT", number(928, 484, 1.0, 0, 0), DB_INVALID_TYPE},
        {"SMALLINT passed for INTEGER", number(930, 500, 0, 0, 1), DB_INVALID_TYPE},
        {"the nullable code", number(931, 501, 0, 0, 1), DB_INVALID_TYPE},
    };
    for (const Case &c : refused) {
        out = -1;
        EXPECT_EQ(m(ACTION_UPDATE, "ALL", {c.value}, &out), c.rc) << c.why;
        EXPECT_EQ(out, c.value.usAttrID) << c.why;
        EXPECT_EQ(row(), stored) << c.why;
    }
    // Shorter values replace longer ones whole; a CHAR shorter than its width is kept blank-padded.
    ASSERT_EQ(m(ACTION_UPDATE, "ALL", {Text(924, 448, "ab"), Text(925, 452, "Z"), Text(927, 460, "n")}, &out), DB_OK);
    EXPECT_EQ(row(), "2026-12-18|23.59.58|2026-12-18-10.11.12.123456|ab|Z|a long varying text|n|1|1|70000|-3");
    // Every nullable attribute passed with length 0 becomes NULL; the required ones keep their values.
    std::vector<ATTRVALUELIST> empty;
    // The odd types are the attributes the class does not require. 922, 925 and 930 are even and
    // left out, because length 0 would be refused for them.
    for (const Def &d : defs)
        if (d.type & 1) {
            // Taken from the full list so that the type and the value pointer stay valid; the
            // length alone turns the entry into a NULL.
            ATTRVALUELIST e = *std::find_if(all.begin(), all.end(), [&](const auto &a) { return a.usAttrID == d.id; });
            e.sLength = 0;
            empty.push_back(e);
        }
    ASSERT_EQ(m(ACTION_UPDATE, "ALL", empty, &out), DB_OK) << out;
    // The two zeros are the CASE columns: a comparison with NULL is not true, so they fall to ELSE
    // and do not read as "NULL" like the other columns.
    EXPECT_EQ(row(), "NULL|23.59.58|NULL|NULL|Z|NULL|NULL|0|0|70000|NULL");
    ASSERT_EQ(m(ACTION_UPDATE, "ALL", {}, &out), DB_OK) << "NULLs read back and written again";
    EXPECT_EQ(row(), "NULL|23.59.58|NULL|NULL|Z|NULL|NULL|0|0|70000|NULL");
    (void)kqz::sql::Rollback();
}

TEST_P(GenerateTest, ARefusedTableNameStopsTheWriterBeforeAnyFile)
{
    AddClass(103, 0, {{901, 0}}, "AVT'0103");
    LoadedModules modules;
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
    const Info i = Bookkeeping(103);
    // The status names the step that failed, and the secondary code the reason the writer gave for
    // it. The generator had work to do, so its result is still 1.
    EXPECT_EQ(i.status, kRcGenRead);
    EXPECT_EQ(i.secondary, kRcGenBadName);
    EXPECT_TRUE(Files().empty());
}

TEST_P(GenerateTest, FailedBuildsAreRecordedAndKeepTheirWorkFiles)
{
    // Stands in for the compiler: it prints a line and exits with 12, so the test can follow both
    // the exit code into the secondary code and the output into the log.
    const std::string failing = root + "/failing-cxx";
    {
        std::ofstream f(failing);
        f << "#!/bin/sh\necho compiler says no\nexit 12\n";
    }
    fs::permissions(failing, fs::perms::owner_all);
    struct Case {
        const char *why, *cxx, *lib;
        int32_t status, secondary;
        std::set<std::string> files;
    };
    // With no database library the build stops before the compiler is started, so the failing
    // script in that case does not run and no work file appears. In the other two the source, the
    // bind file and the log are kept for looking into the failure.
    const Case cases[] = {
        {"compiler missing",
         "/nonexistent/c++",
         KQZ_ROOT_DLL,
         kRcCompileRun,
         kRcRunStart,
         {"KQZA02W0.cpp", "KQZA02W0.BND", "KQZA02W0.LOG"}},
        {"compiler exits 12",
         failing.c_str(),
         KQZ_ROOT_DLL,
         kRcCompileExit,
         12,
         {"KQZA02W0.cpp", "KQZA02W0.BND", "KQZA02W0.LOG"}},
        {"no database library", failing.c_str(), "/nonexistent:/also/not", kRcNoDatabaseLib, 0, {}},
    };
    AddClass(104, 0, {{901, 0}});
    AddClass(105, 0, {{903, 1}});
    for (const Case &c : cases) {
        // Files left by the previous case would otherwise be counted for this one.
        fs::remove_all(dir);
        // The previous case has replaced the status with its failure code, so both classes must be
        // set back to -1 or the generator would pass them over.
        ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, 104, 0, -1, 0, "KQZA02W0"), 0);
        ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, 105, 0, -1, 0, "KQZA02X0"), 0);
        ScopedEnv cxx("KQZCXX", c.cxx);
        ScopedEnv lib2("LIB", c.lib);
        LoadedModules modules;
        EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1) << c.why;
        const Info i = Bookkeeping(104);
        EXPECT_EQ(i.status, c.status) << c.why;
        EXPECT_EQ(i.secondary, c.secondary) << c.why;
        if (c.status == kRcNoDatabaseLib) {
            // The first class taken carries the failure; the others wait for the next job.
            EXPECT_EQ(Bookkeeping(105).status, -1) << c.why;
        }
        // In the compile cases class 105 is attempted too and leaves files of its own; only those
        // of class 104 are compared.
        std::set<std::string> mine;
        for (const std::string &f : Files())
            if (f.rfind("KQZA02W0", 0) == 0)
                mine.insert(f);
        EXPECT_EQ(mine, c.files) << c.why;
        if (c.status == kRcCompileExit) {
            EXPECT_NE(Slurp(dir + "KQZA02W0.LOG").find("compiler says no"), std::string::npos);
        }
    }
}

TEST_P(GenerateTest, LibrariesAreLookedForInEveryDirectoryOfTheSetting)
{
    const std::string empty = root + "/EMPTY";
    fs::create_directories(empty);
    BuildPlaces p;
    {
        // LIB may separate its directories with a semicolon or, as in the next block, with a
        // colon. The first directory is empty, so the search has to go on to the second.
        ScopedEnv l("LIB", (empty + ";" + KQZ_ROOT_DLL).c_str());
        EXPECT_EQ(FindBuildPlaces(p), 0);
        EXPECT_EQ(p.databaseLib, KQZ_ROOT_DLL);
    }
    {
        ScopedEnv l("LIB", (empty + ":" + empty).c_str());
        EXPECT_EQ(FindBuildPlaces(p), kRcNoDatabaseLib);
    }
    {
        // KQZOLLIO.so and the header without KQZOCOCL.so.
        fs::create_directories(root + "/L/DLL");
        // The header is looked for in an INCLUDE folder beside the library's folder: for a library
        // in L/DLL that is L/INCLUDE. The one-letter contents show that finding goes by the files'
        // presence.
        fs::create_directories(root + "/L/INCLUDE");
        std::ofstream(root + "/L/DLL/KQZOLLIO.so") << "x";
        std::ofstream(root + "/L/INCLUDE/kqzldbc.h") << "x";
        ScopedEnv l("LIB", (root + "/L/DLL").c_str());
        EXPECT_EQ(FindBuildPlaces(p), kRcNoRuntimeLib);
    }
    {
        ScopedEnv cxx("KQZCXX", "/opt/cc");
        ScopedEnv l("LIB", nullptr);
        (void)FindBuildPlaces(p);
        // The compiler is taken from the setting even when the search for the libraries fails,
        // which is why the result of the call is not checked.
        EXPECT_EQ(p.compiler, "/opt/cc");
    }
}

// A compiler that cannot link through gold still builds the module: the link
// is tried again with the compiler's own linker.
TEST_P(GenerateTest, ALinkTheChosenLinkerRefusesIsLeftToTheCompilersOwn)
{
    const std::string cxx = root + "/no-gold-cxx";
    {
        std::ofstream f(cxx);
        // The script looks through its arguments for the option that picks gold and fails if it is
        // there. Otherwise it hands all of them to the real compiler, and the quoted "$@" keeps
        // arguments with blanks whole.
        f << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = -fuse-ld=gold ] && { echo no gold here; exit 1; }; done\nexec '"
          << KQZ_DEFAULT_TEST_CXX << "' \"$@\"\n";
    }
    fs::permissions(cxx, fs::perms::owner_all);
    ScopedEnv compiler("KQZCXX", cxx.c_str());
    ASSERT_EQ(kqz::sql::ExecuteImmediate("CREATE TABLE AVT00121 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00903 INTEGER, "
                                         "PRIMARY KEY (ITEMID))"),
              0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    AddClass(121, 0, {{903, 1}});
    LoadedModules modules;
    EXPECT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
    const Info i = Bookkeeping(121);
    EXPECT_EQ(i.status, 0) << i.secondary << "\n" << Slurp(dir + i.name + ".LOG");
    // No log or source is left, so the build counts as a plain success and the refused first link
    // leaves no trace in the folder.
    EXPECT_EQ(Files(), (std::set<std::string>{i.name + ".so", i.name + ".BND"}));
    EXPECT_TRUE(modules.HasClass(121));
}

TEST_P(GenerateTest, GoldLinksWhereTheStepsFindItAndTheCompilerChoosesElsewhere)
{
    for (const char *d : {"/HAS", "/PLAIN", "/EMPTY"})
        fs::create_directories(root + d);
    std::ofstream(root + "/HAS/ld.gold") << "#!/bin/sh\n";
    fs::permissions(root + "/HAS/ld.gold", fs::perms::owner_all);
    std::ofstream(root + "/PLAIN/ld.gold") << "not a program";
    // The name is right but the execute permission is missing, so the search must go by whether
    // the file can be run and not just by whether it exists.
    fs::permissions(root + "/PLAIN/ld.gold", fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> gold{"-fuse-ld=gold"}, none;
    struct Case {
        const char *why;
        std::string path;
        std::vector<std::string> args;
    } cases[] = {
        {"in the one directory", root + "/HAS", gold},
        {"in a later directory", root + "/EMPTY:" + root + "/HAS", gold},
        {"a file that is no program", root + "/PLAIN", none},
        {"in no directory", root + "/EMPTY:" + root + "/PLAIN", none},
        {"no directory at all", "", none},
        {"empty entries only", ":", none},
    };
    // The search path comes in as an argument, so the result does not depend on the machine. Empty
    // entries are passed over and not taken for the current directory. An empty answer means no
    // option, which leaves the choice of linker to the compiler.
    for (const Case &c : cases)
        EXPECT_EQ(LinkerChoice(c.path), c.args) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Backends, GenerateTest, KQZ_DB_BACKENDS, BackendName);

} // namespace

// ---- Loading a class's module for one call ---------------------------------------------

class LoaderTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(session.szServerName, kServer);
        dir = root + "/" + kServer + "/DLL/";
        fs::create_directories(dir);
        // Group and others may read and enter but not write. The loader refuses a folder that
        // others can write to, so every case that expects success depends on these permissions.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(
            LdbInsertClassDefs(nullptr, kClass, 0, "AVT00106", "ICV00106", "KQZA02Y0", 0, 0, 0, 1, 1, 1, 10, 0, 1), 0);
        ASSERT_EQ(kqz::sql::Commit(), 0);
    }
    void Put(const std::string &from, fs::perms extra = fs::perms::none)
    {
        // copy_file throws when the target exists, so the old file must go first. Removing also
        // takes away a symbolic link itself and leaves the module it points to alone.
        fs::remove(dir + "KQZA02Y0.so");
        fs::copy_file(from, dir + "KQZA02Y0.so");
        // Set outright because a copy takes over the permissions of its source, which may differ
        // from one build tree to another. A case adds the one write permission it wants refused.
        fs::permissions(dir + "KQZA02Y0.so",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read | extra);
    }
    static constexpr int16_t kClass = 106;
    LS_SESSION_DATA session{};
    std::string dir;
};

TEST_P(LoaderTest, LoadsOnlyTheCurrentModuleFromTheServersOwnFolder)
{
    struct Case {
        const char *why;
        int16_t status;
        const char *name;
        std::function<void()> arrange;
        // Two results because the two calls tell different amounts: the handle call separates a
        // module not yet built from a failed build, while the entry call reports both as not
        // loaded. For a library without the entry it is the other way round.
        int32_t handleRc, procRc;
    };
    const std::string module = KQZA0010_FILE;
    // The cases share one folder and must run in this order: the case of the folder others may
    // write to leaves it that way, and the one after it takes the permission back before it puts
    // its link there.
    const Case cases[] = {
        {"built and ours", 0, "KQZA02Y0", [&] { Put(module); }, 0, 0},
        {"generation requested", -1, "KQZA02Y0", [&] { Put(module); }, LLS_RC_MODULE_NOT_BUILT,
         LLS_RC_MODULE_NOT_LOADED},
        {"being generated", 7376, "KQZA02Y0", [&] { Put(module); }, LLS_RC_MODULE_NOT_BUILT, LLS_RC_MODULE_NOT_LOADED},
        {"failed generation", 7366, "KQZA02Y0", [&] { Put(module); }, LLS_RC_MODULE_BUILD_ERROR,
         LLS_RC_MODULE_NOT_LOADED},
        {"no file", 0, "KQZA02Y0", [&] { fs::remove(dir + "KQZA02Y0.so"); }, LLS_RC_MODULE_NOT_LOADED,
         LLS_RC_MODULE_NOT_LOADED},
        {"file others may write", 0, "KQZA02Y0", [&] { Put(module, fs::perms::others_write); },
         LLS_RC_MODULE_NOT_LOADED, LLS_RC_MODULE_NOT_LOADED},
        {"file the group may write", 0, "KQZA02Y0", [&] { Put(module, fs::perms::group_write); },
         LLS_RC_MODULE_NOT_LOADED, LLS_RC_MODULE_NOT_LOADED},
        {"folder others may write", 0, "KQZA02Y0",
         [&] {
             Put(module);
             fs::permissions(dir, fs::perms::others_write, fs::perm_options::add);
         },
         LLS_RC_MODULE_NOT_LOADED, LLS_RC_MODULE_NOT_LOADED},
        {"a link to a module elsewhere", 0, "KQZA02Y0",
         [&] {
             fs::permissions(dir, fs::perms::others_write, fs::perm_options::remove);
             fs::remove(dir + "KQZA02Y0.so");
             // The target is the very module that loads in the first case, so the refusal can only
             // come from its being a link. The folder is closed again by now and cannot be the
             // reason.
             fs::create_symlink(module, dir + "KQZA02Y0.so");
         },
         LLS_RC_MODULE_NOT_LOADED, LLS_RC_MODULE_NOT_LOADED},
        {"a name that is no module name", 0, "../KQZA0", [&] { Put(module); }, LLS_RC_MODULE_NOT_LOADED,
         LLS_RC_MODULE_NOT_LOADED},
        {"a module without the entry", 0, "KQZA02Y0", [&] { Put(KQZOCOCL_FILE); }, 0, LLS_RC_MODULE_NO_ENTRY},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, kClass, 0, c.status, 0, c.name), 0) << c.why;
        c.arrange();
        // Starts as a value that is no zero, so that a failing call has to clear the handle itself
        // to pass the check below.
        HMODULE h = 99;
        EXPECT_EQ(LLsGetDLLHandle(&session, kClass, &h), c.handleRc) << c.why;
        EXPECT_EQ(h != 0, c.handleRc == 0) << c.why;
        if (h)
            (void)DosFreeModule(h);
        PFN_LLSPROCESSAVTACTION entry = nullptr;
        h = 0;
        EXPECT_EQ(LLsGetAVTActionProc(&session, kClass, &entry, &h), c.procRc) << c.why;
        EXPECT_EQ(entry != nullptr, c.procRc == 0) << c.why;
        // The handle comes back with the entry and when only the entry is missing.
        EXPECT_EQ(h != 0, c.procRc == 0 || c.procRc == LLS_RC_MODULE_NO_ENTRY) << c.why;
        if (h)
            (void)DosFreeModule(h);
    }
    HMODULE h = 0;
    // Class 107 was not inserted, so the answer is the database's own code for not found and not
    // one of the module codes.
    EXPECT_EQ(LLsGetDLLHandle(&session, 107, &h), kqz::sql::kNotFound) << "a class without a row";
}

// A process keeps its modules loaded between calls: what a call runs must still be the
// file the folder holds and the bookkeeping names, also after the file was replaced.
TEST_P(LoaderTest, EachCallRunsTheModuleTheFolderHoldsNow)
{
    struct Step {
        const char *why;
        const char *name;
        std::function<void()> arrange;
        int32_t rc;
    };
    const std::string module = KQZA0010_FILE, other = KQZOCOCL_FILE;
    // The steps build on one another. A replacement keeps the same path and the same name in the
    // bookkeeping, so a loader that compared names alone would go on running the old code; the
    // third step would then still return an entry.
    const Step steps[] = {
        {"a module loaded", "KQZA02Y0", [&] { Put(module); }, 0},
        {"loaded again", "KQZA02Y0", [] {}, 0},
        {"replaced by a file without the entry", "KQZA02Y0", [&] { Put(other); }, LLS_RC_MODULE_NO_ENTRY},
        {"the module put back", "KQZA02Y0", [&] { Put(module); }, 0},
        {"the bookkeeping names a module that is not there", "KQZA02Y1", [] {}, LLS_RC_MODULE_NOT_LOADED},
        {"its file put there without the entry", "KQZA02Y1",
         [&] { fs::copy_file(other, dir + "KQZA02Y1.so", fs::copy_options::overwrite_existing); },
         LLS_RC_MODULE_NO_ENTRY},
        {"the first name again", "KQZA02Y0", [] {}, 0},
        {"its file gone", "KQZA02Y0", [&] { fs::remove(dir + "KQZA02Y0.so"); }, LLS_RC_MODULE_NOT_LOADED},
        {"its file back", "KQZA02Y0", [&] { Put(module); }, 0},
    };
    for (const Step &c : steps) {
        // The bookkeeping is written before the file is arranged, and both are in place when the
        // loader is called. The status stays 0 throughout, so a failure here comes from the name
        // or the file.
        ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, kClass, 0, 0, 0, c.name), 0) << c.why;
        c.arrange();
        PFN_LLSPROCESSAVTACTION entry = nullptr;
        HMODULE h = 0;
        EXPECT_EQ(LLsGetAVTActionProc(&session, kClass, &entry, &h), c.rc) << c.why;
        EXPECT_EQ(entry != nullptr, c.rc == 0) << c.why;
        if (h)
            (void)DosFreeModule(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LoaderTest, KQZ_DB_BACKENDS, BackendName);

TEST_P(GenerateTest, InheritedAttributesComeParentFirstAndNothingIsCut)
{
    // The chain is 110, then 111 with no attributes of its own, then 112. The middle class must
    // still count as an ancestor although it adds nothing to the attribute list.
    AddClass(110, 0, {{901, 1}, {902, 0}});
    AddClass(111, 110, {});
    AddClass(112, 111, {{903, 0}});
    std::vector<int16_t> ancestors(LLS_AVT_MAX_ANCESTORS), owners(10), mins(10);
    std::vector<LLS_GEN_ATTR> attrs(10);
    int16_t nAnc = -1, nAttr = -1;
    ASSERT_EQ(LLsGetInheritedAttrs(&session, 112, 10, ancestors.data(), owners.data(), attrs.data(), mins.data(), &nAnc,
                                   &nAttr),
              0);
    ASSERT_EQ(nAnc, 2);
    EXPECT_EQ(ancestors[0], 111);
    EXPECT_EQ(ancestors[1], 110);
    // Just the two attributes of class 110. 903 belongs to 112 itself and is not inherited, so it
    // is left out.
    ASSERT_EQ(nAttr, 2);
    EXPECT_EQ(attrs[0].sAttrId, 901);
    EXPECT_EQ(attrs[0].lType, 449) << "not required: the nullable code";
    EXPECT_STREQ(attrs[0].szColumn, "ATTRIBUTE00901");
    EXPECT_EQ(attrs[1].lType, 384);
    // The arrays run in parallel: position 1 is attribute 902, its owner is 110 and its minimum
    // length 10.
    EXPECT_EQ(owners[1], 110);
    EXPECT_EQ(mins[1], 10);
    // A root has no ancestors; arrays too small for the attributes are refused, not cut.
    EXPECT_EQ(LLsGetInheritedAttrs(&session, 110, 10, ancestors.data(), owners.data(), attrs.data(), mins.data(), &nAnc,
                                   &nAttr),
              0);
    EXPECT_EQ(nAnc, 0);
    // Room for one attribute where two are inherited. An error is the right answer because a
    // module written from a shortened list would lack a column.
    EXPECT_EQ(LLsGetInheritedAttrs(&session, 112, 1, ancestors.data(), owners.data(), attrs.data(), mins.data(), &nAnc,
                                   &nAttr),
              LLS_RC_AVT_CAPACITY);
    // Parents that name each other never end: refused at the capacity.
    AddClass(113, 114, {});
    AddClass(114, 113, {});
    // 113 leads to 114 and back to 113 without reaching a root. What ends the walk is the room for
    // ancestors, LLS_AVT_MAX_ANCESTORS.
    EXPECT_EQ(LLsGetInheritedAttrs(&session, 113, 10, ancestors.data(), owners.data(), attrs.data(), mins.data(), &nAnc,
                                   &nAttr),
              LLS_RC_AVT_CAPACITY);
    (void)kqz::sql::Rollback();
}

TEST_P(GenerateTest, AStepIsStartedWithoutAShellAndStoppedAtItsLimit)
{
    const std::string slow = root + "/slow-step";
    {
        std::ofstream f(slow);
        // With exec the sleep takes the place of the shell, so the kill at the limit hits the one
        // process there is and no child goes on for 30 seconds.
        f << "#!/bin/sh\nexec sleep 30\n";
    }
    fs::permissions(slow, fs::perms::owner_all);
    fs::create_directories(dir);
    struct Case {
        const char *why;
        std::vector<std::string> argv;
        uint32_t limitMs;
        int32_t rc, exitCode;
        bool started;
    };
    // A step killed by a signal reports 128 plus the signal's number, 137 for SIGKILL. "sh" is
    // refused although a search of PATH would find it, because a program must be named by its full
    // path. A step that was not started reports exit code 0, so the flag is needed to tell it from
    // a success.
    const Case cases[] = {
        {"killed at its limit", {slow}, 100, kRcRunExit, 128 + SIGKILL, true},
        {"a relative program", {"sh", "-c", "true"}, 1000, kRcRunStart, 0, false},
        {"no such program", {"/nonexistent/step"}, 1000, kRcRunStart, 0, false},
        {"a shell's words are plain arguments", {"/bin/echo", "a;", "touch", dir + "x"}, 10000, 0, 0, true},
    };
    for (const Case &c : cases) {
        int32_t exitCode = -1;
        // Starts as the opposite of what is expected, so the call has to write it in either case.
        bool started = !c.started;
        EXPECT_EQ(LLsRunCommandSession(&session, c.argv, dir, dir + "STEP.LOG", c.limitMs, &exitCode, &started), c.rc)
            << c.why;
        EXPECT_EQ(exitCode, c.exitCode) << c.why;
        EXPECT_EQ(started, c.started) << c.why;
    }
    // Had a shell read the line, the semicolon would have ended the echo and touch would have made
    // this file. Its absence, and the words in the log below, show that they were passed on as
    // plain arguments.
    EXPECT_FALSE(fs::exists(dir + "x"));
    EXPECT_NE(Slurp(dir + "STEP.LOG").find("a; touch"), std::string::npos);
}

TEST_P(GenerateTest, APathLongerThanTheSystemTakesStartsNoStep)
{
    // Nothing is made or run: every step's paths are measured first, and the last step
    // that would not fit names the failure.
    const std::string deep = "/" + std::string(PATH_MAX, 'd') + "/";
    int32_t secondary = -1;
    EXPECT_EQ(LLsCreateDLL(&session, &secondary, deep, "KQZA02T0"), kRcBindLong);
    EXPECT_EQ(secondary, 0);
    // The folder comes to PATH_MAX minus 18 characters with its two slashes, and a name such as
    // KQZA02T0.cpp adds 12. That stays 6 below the limit, so the length check passes and the
    // failure comes from a later step.
    const std::string justUnder = "/" + std::string(PATH_MAX - 20, 'd') + "/";
    EXPECT_EQ(LLsCreateDLL(&session, &secondary, justUnder, "KQZA02T0"), kRcCompileRun)
        << "the paths fit; the compiler cannot run in a folder that does not exist";
}
