// Attribute, index-class, class-view and database-index definitions over a
// fresh library database: the orders go through their catalogue handlers as
// the pipeline calls them, and the test reads what they left in the catalogue
// tables and in the attribute tables and views the database holds.
#include "kqzfield.h"
#include "kqzllcat.h"
#include "kqzlldefs.h"
#include "kqzllindex.h"
#include "pipefixture.h"

#include "kqz/sql.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::pipetest;
using kqz::ls::defs::Attribute;
using kqz::ls::defs::ClassView;
using kqz::ls::defs::DbmsIndex;
using kqz::ls::defs::IndexClass;
namespace reply = kqz::ls::reply;

// SQL type numbers as the definition orders carry them. TypeTextsAndNames shows that an even
// number stands for a NOT NULL column and the odd one above it for the nullable form: 452 gives
// CHAR (8) NOT NULL, 449 gives VARCHAR (20). An attribute order takes just the even form; whether
// a column may be null is said by the class's own entry.
constexpr int16_t kChar = 452, kVarchar = 448, kDecimal = 484, kDate = 384, kInteger = 496;

// Every helper that sends an order goes through Run, which fills the one reply buffer; Number and
// Secondary then read that buffer. A number must therefore be picked up before the next order
// runs, because Run clears the buffer first. The SQL helpers below leave the buffer alone, so they
// may stand between an order and the reading of its reply.
class ClassDefs : public Pipe {
protected:
    void SetUp() override
    {
        Pipe::SetUp();
        // A skip or a fatal failure inside the base set-up returns from that function alone and
        // does not stop this one. Without the check the patron would be set up over a database
        // that was never opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        AsFirstPatron();
    }
    // Runs one order through its catalogue handler and ends its unit of work
    // (committed when it succeeded, or whatever it answered when kept). The
    // reply's code.
    APIRET Run(const std::string &order, bool keep = false)
    {
        // The handler is found by the code in the encoded order's own header, not by one the
        // caller names, so an encoder that writes a wrong code ends up in the wrong handler and
        // shows as a failing test.
        const kqz::ls::OrderEntry *e = kqz::ls::FindOrder(LsOrderCode(order));
        EXPECT_NE(e, nullptr);
        // EXPECT_NE records the failure but goes on, so the null entry has to be caught here
        // before it is used. The 0 does not pass for success: the test has already failed.
        if (!e)
            return 0;
        // Cleared so that a field the handler leaves unwritten reads as zero and not as a remnant
        // of the previous order's reply.
        std::memset(reply_, 0, sizeof reply_);
        void *end = nullptr;
        const APIRET rc = e->handler(s, order.data(), reply_, &end);
        // Checked for refused orders as much as for accepted ones: the handler must always leave
        // its end pointer exactly one full reply beyond the start, and the code in the reply must
        // be the one it returned.
        EXPECT_EQ(static_cast<uint8_t *>(end), reply_ + e->replyLength);
        EXPECT_EQ(reply::ReturnCode(reply_), rc);
        (void)LLsCommR(s, rc == 0 || keep ? 1 : 0);
        return rc;
    }
    static uint16_t LsOrderCode(const std::string &order)
    {
        // The encoded order is a string of bytes, so the header is decoded through the library's
        // reader and not by casting the data to the structure.
        LS_ORDER_HEADER h;
        LsReadOrderHeader(order.data(), &h);
        return h.usCode;
    }
    // The number a definition was given follows directly after the generic reply, as 16 bits. It
    // holds until the next Run.
    int16_t Number() const { return static_cast<int16_t>(kqz::field::Get16(reply_ + LS_GENERIC_REPLY_LENGTH)); }
    int32_t Secondary() const { return reply::Secondary(reply_); }

    // Adds an attribute and returns the number it was given. The action is left at its default,
    // which adds. The checks are EXPECT because gtest's ASSERT macros need a function returning
    // void, so after a refused order the test continues with whatever number the reply holds.
    int16_t DefineAttr(int16_t type, int32_t min, int32_t max, const char *name)
    {
        Attribute a;
        a.type = type;
        a.min = min;
        a.max = max;
        a.name = name;
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(a)), 0u) << name;
        return Number();
    }
    // Adds an index class. Each entry pairs an attribute number with a flag: {2, 0} makes a
    // required column of attribute 2, {2, 1} a nullable one. A parent of 0 makes a class without
    // ancestors. The number returned also names the class's table and view: class 1 has AVT00001
    // and ICV00001.
    int16_t DefineClass(const char *name, std::vector<kqz::ls::defs::Entry> attrs, int16_t parent = 0)
    {
        IndexClass c;
        c.name = name;
        c.parent = parent;
        c.attrs = std::move(attrs);
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(c)), 0u) << name << " " << Secondary();
        return Number();
    }
    // A statement's one number (0 when it gives none).
    static int64_t Scalar(const std::string &sql)
    {
        // The value stays 0 when the select fails, so an expected 0 does not tell an empty table
        // from one that is not there. Where a table's or view's absence matters, the tests use
        // Exec and look at its code.
        const kqz::sql::StatementText st(sql.c_str());
        kqz::sql::Query q(st);
        int64_t v = 0;
        if (q.SelectOne() == 0)
            (void)q.GetInt64(0, v);
        (void)kqz::sql::Commit();
        return v;
    }
    static int32_t Exec(const std::string &sql)
    {
        // Each statement ends its own transaction. The rollback matters for the statements that
        // are meant to fail: PostgreSQL refuses further work in a transaction after an error until
        // it is rolled back, so the next check would otherwise fail for the wrong reason. The
        // commit also keeps whatever was pending before the statement.
        const int32_t rc = LdbExecuteImmediate(sql.c_str());
        if (rc == 0)
            (void)kqz::sql::Commit();
        else
            (void)kqz::sql::Rollback();
        return rc;
    }
    // Reads a name in the language ENU. The key class tells the kind of name: 1 for attributes, 2
    // for classes, 3 for views. A keyword that is not there comes back as an empty string, which
    // the tests use to show that a name has gone.
    std::string Keyword(int16_t keyClass, int16_t code)
    {
        char text[33] = {};
        const int32_t rc = LdbSelectNLSKeyword(s, "ENU", keyClass, code, text);
        (void)kqz::sql::Commit();
        return rc == 0 ? text : "";
    }
};

TEST_P(ClassDefs, AttributeLengthsAndTypes)
{
    // Limits are tried on both sides: CHAR takes 254 and refuses 255, VARCHAR takes 3985 and
    // refuses 3986, DECIMAL takes 31 digits and refuses 32. A minimum above the maximum (3 and 2)
    // and a negative minimum are refused with the type's own length code. For DECIMAL, min is the
    // scale and max the precision, so {2, 31} means DECIMAL (31,2). The nullable form, kChar + 1,
    // is no valid attribute type.
    const struct {
        int16_t type;
        int32_t min, max;
        APIRET rc;
    } cases[] = {
        {kChar, 0, 254, 0},
        {kChar, 0, 255, LS_RC_ATTR_CHAR_LENGTH},
        {kChar, 3, 2, LS_RC_ATTR_CHAR_LENGTH},
        {kVarchar, 0, 3985, 0},
        {kVarchar, 0, 3986, LS_RC_ATTR_VARCHAR_LENGTH},
        {kVarchar, -1, 10, LS_RC_ATTR_VARCHAR_LENGTH},
        {kDecimal, 2, 31, 0},
        {kDecimal, 2, 32, LS_RC_ATTR_DECIMAL_LENGTH},
        {kChar + 1, 0, 10, LS_RC_ATTR_TYPE},
        {999, 0, 10, LS_RC_ATTR_TYPE},
        {kInteger, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // Every round is an add under the same name. Four of them succeed, so a name already in
        // use is no ground for refusal; the number is what tells attributes apart.
        Attribute a;
        a.type = c.type;
        a.min = c.min;
        a.max = c.max;
        a.name = "A";
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(a)), c.rc) << c.type << " " << c.min << " " << c.max;
    }
}

TEST_P(ClassDefs, AttributeNumbersLengthsNamesAndUse)
{
    // The library's own attributes have negative numbers: the first defined is 1.
    const int16_t date = DefineAttr(kDate, 0, 0, "When");
    EXPECT_EQ(date, 1);
    int16_t type = 0;
    int32_t min = 0, max = 0;
    // The order gave 0 and 0 for the date, yet the catalogue holds 10 and 10: for a type of fixed
    // length the stored limits come from the type, here the ten characters of a value such as
    // 2026-01-02, and not from the order.
    ASSERT_EQ(LdbSelectAttrDefs(s, date, &type, &min, &max), 0);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 10);
    EXPECT_EQ(Keyword(1, date), "When");
    EXPECT_EQ(DefineAttr(kChar, 0, 8, "Code"), 2);

    // An attribute a class uses stays as it is.
    DefineClass("C1", {{2, 0}});
    // The action is a character: '0' adds, '1' changes, '2' drops. This change would lengthen
    // attribute 2 from 8 to 20 and rename it; since class C1 uses the attribute, neither part may
    // be carried out.
    Attribute change;
    change.action = '1';
    change.number = 2;
    change.type = kChar;
    change.max = 20;
    change.name = "Code2";
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(change)), static_cast<APIRET>(LS_RC_ATTR_IN_USE));
    // The refusal must leave definition and name alike as they were, so both the length and the
    // keyword are read back.
    ASSERT_EQ(LdbSelectAttrDefs(s, 2, &type, &min, &max), 0);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(Keyword(1, 2), "Code");

    // One no class uses changes and goes with its names.
    change.number = date;
    // The same order, now aimed at attribute 1, is accepted. It turns a DATE into a CHAR of up to
    // 20, so even the type may change as long as no class holds a column of it.
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(change)), 0u);
    EXPECT_EQ(Keyword(1, date), "Code2");
    Attribute drop;
    drop.action = '2';
    drop.number = date;
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(drop)), 0u);
    EXPECT_EQ(LdbSelectAttrDefs(s, date, &type, &min, &max), kqz::sql::kNotFound);
    EXPECT_EQ(Keyword(1, date), "");
    // Keyword looks in one language; this count covers every language, so a name left behind in
    // another one would show.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTNLSKEYWORDS WHERE KEYWORDCLASSFI = 1 AND KEYWORDCODE = 1"), 0);

    Attribute bad;
    // The order still has its default action, so a number other than 0 is enough for the refusal.
    bad.number = 3; // an add names no number
    bad.name = "X";
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(bad)), static_cast<APIRET>(LS_RC_ATTR_NUMBER));
    // The number is still 3, but the unknown action is what gets reported.
    bad.action = '7';
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(bad)), static_cast<APIRET>(LS_RC_DEF_ACTION));
}

// An attribute is numbered one above the highest positive number: 1 when the
// library holds only its own (negative) numbers, and also when 0 is the highest.
TEST_P(ClassDefs, TheFirstAttributeIsNumberOne)
{
    EXPECT_EQ(DefineAttr(kInteger, 0, 0, "Negatives below"), 1);
    // Dropping number 1 takes the catalogue back to negative numbers alone, so that the row added
    // next is the highest one.
    Attribute drop;
    drop.action = '2';
    drop.number = 1;
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefAttribute(drop)), 0u);
    // Attribute 0 is written straight into the catalogue because the orders give out numbers from
    // 1 up. The highest number is now 0, and 0 + 1 gives 1 again, the same answer as with only
    // negative numbers present.
    ASSERT_EQ(LdbInsertAttrDefs(s, 0, kInteger, 0, 4, 0), 0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    EXPECT_EQ(DefineAttr(kInteger, 0, 0, "Zero below"), 1);
    EXPECT_EQ(DefineAttr(kInteger, 0, 0, "Next"), 2);
}

// The names of attributes, classes and views are keywords of their kind in
// every language of the library, not only in the session's (which holds the
// name as given).
TEST_P(ClassDefs, NamesAreKeywordsInEveryLanguage)
{
    // The second language is added and committed before the first definition, so that the orders
    // below find two languages to write their names in.
    ASSERT_EQ(LdbInsertNLSLanguage(s, "DEU", "GERMAN"), 0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    const int16_t a = DefineAttr(kChar, 1, 8, "Code");
    const int16_t c1 = DefineClass("C1", {{a, 0}});
    ClassView v;
    v.cls = c1;
    v.name = "Second";
    v.attrs = {{a, 1}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(v)), 0u);
    const int16_t view = Number();
    // A class brings a view of its own, which has the class's number and name. That is why "own
    // view" looks up key class 3 under the class number c1, while the view added by order has a
    // number of its own.
    const struct {
        const char *what;
        int keyClass, code;
        const char *text;
    } names[] = {
        {"attribute", 1, a, "Code"}, {"class", 2, c1, "C1"}, {"own view", 3, c1, "C1"}, {"view", 3, view, "Second"}};
    for (const auto &n : names) {
        const std::string keyword =
            "SELECT COUNT(*) FROM QDTNLSKEYWORDS WHERE KEYWORDCLASSFI = " + std::to_string(n.keyClass) +
            " AND KEYWORDCODE = " + std::to_string(n.code);
        // In the added language only the presence of one row is checked; the text itself is
        // compared in ENU, where it must be exactly the name the order gave.
        EXPECT_EQ(Scalar(keyword + " AND LANGUAGECODE = 'DEU'"), 1) << n.what;
        EXPECT_EQ(Keyword(static_cast<int16_t>(n.keyClass), static_cast<int16_t>(n.code)), n.text) << n.what;
    }
}

TEST_P(ClassDefs, ClassTableViewNamesAndModule)
{
    const int16_t req = DefineAttr(kChar, 1, 8, "Required");
    const int16_t opt = DefineAttr(kVarchar, 0, 20, "Optional");
    const int16_t c1 = DefineClass("C1", {{req, 0}, {opt, 1}});
    EXPECT_EQ(c1, 1);
    // Defining a class raises this flag. The handler is called directly here, so nothing takes it
    // down again; ClassDefsPipeline shows the end of a transaction doing so.
    EXPECT_EQ(s->fBadDLL, 1);
    // Required column not null, the nullable one may be; the item id is the key.
    EXPECT_EQ(Exec("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001) VALUES ('I1', 'x')"), 0);
    // This row names the nullable column and leaves out the required ATTRIBUTE00001, which has no
    // default, so the database must refuse it.
    EXPECT_NE(Exec("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00002) VALUES ('I2', 'y')"), 0);
    EXPECT_EQ(Exec("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001) VALUES ('I1', 'z')"), kqz::sql::kDuplicateKey);
    // Of the three inserts just the first was kept. It gave no value for ATTRIBUTE00002, so the
    // view shows one row with a null there.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00001 WHERE ATTRIBUTE00002 IS NULL"), 1);
    EXPECT_EQ(Keyword(2, c1), "C1");
    EXPECT_EQ(Keyword(3, c1), "C1");
    // The class order by itself must have made view 1 over class 1, with a view attribute row for
    // each of the two attributes.
    EXPECT_EQ(Scalar("SELECT VIEWFLAGS FROM QDTVIEWDEFS WHERE VIEWID = 1 AND CLASSID = 1"), 18);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTVIEWATTRS WHERE VIEWID = 1 AND VIEWATTRFLAGS = 3"), 2);
    // The stored table name has a qualifier before the dot, which the pattern leaves open. The
    // table is entered with NONE in place of an index name.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTQDTABLES WHERE TABLENAME LIKE '%.AVT00001' AND INDEXNAME = 'NONE'"), 1);
    int16_t gen = 0, status = 0;
    int32_t seccode = 0;
    char module[9] = {};
    ASSERT_EQ(LdbSelectClassDLLInfo(s, c1, &gen, &status, &seccode, module), 0);
    // The module name is KQZA followed by the class number and, as the last digit, the generation:
    // class 1 in generation 0 gives KQZA0010, and the first change of its attributes gives
    // KQZA0011. A status of -1 is what a new or changed attribute list leaves.
    EXPECT_STREQ(module, "KQZA0010");
    EXPECT_EQ(status, -1);
    (void)kqz::sql::Commit();
}

TEST_P(ClassDefs, EveryTypeMakesAColumnOnEveryBackend)
{
    // One row for each column type, with a value the column must take. DECIMAL with scale 2 and
    // precision 9 is filled to its limit by 1234567.89, seven digits before the point and two
    // after.
    const struct {
        int16_t type;
        int32_t min, max;
        const char *value;
    } types[] = {{kDate, 0, 0, "'2026-01-02'"},
                 {388, 0, 0, "'12.30.00'"},
                 {392, 0, 0, "'2026-01-02-12.30.00.000000'"},
                 {480, 0, 0, "1.5"},
                 {kDecimal, 2, 9, "1234567.89"},
                 {kInteger, 0, 0, "7"},
                 {500, 0, 0, "3"},
                 {kChar, 1, 4, "'abcd'"},
                 {kVarchar, 0, 30, "'text'"}};
    std::vector<kqz::ls::defs::Entry> attrs;
    std::string values = "'I1'";
    for (const auto &t : types) {
        // The library is fresh, so the attributes get the numbers 1 to 9 in the order of the
        // table, and the values are strung together in the same order.
        attrs.push_back({DefineAttr(t.type, t.min, t.max, "T"), 0});
        values += std::string(", ") + t.value;
    }
    DefineClass("AllTypes", attrs);
    // Without a column list the insert depends on the table's column order: the item id first,
    // then the attributes as the class lists them.
    EXPECT_EQ(Exec("INSERT INTO AVT00001 VALUES (" + values + ")"), 0);
    // INTEGER is the sixth type in the table, hence ATTRIBUTE00006 and its value 7.
    EXPECT_EQ(Scalar("SELECT ATTRIBUTE00006 FROM ICV00001"), 7);
    // Every attribute was entered as required, so a row that fills the first one alone is refused.
    EXPECT_NE(Exec("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001) VALUES ('I2', '2026-01-02')"), 0);
}

// A database view's text as the database's own catalogue keeps it, upper-cased.
std::string ViewDefinition(kqz::sql::Backend backend, const char *name)
{
    // SQLite keeps the CREATE text under the name as written. PostgreSQL folds unquoted names to
    // lower case, so the name is lowered for the lookup, and pg_views covers the whole database,
    // so the search is held to the test's own schema.
    const std::string sql =
        backend == kqz::sql::Backend::kSQLite
            ? std::string("SELECT sql FROM sqlite_master WHERE type = 'view' AND name = '") + name + "'"
            : std::string(
                  "SELECT definition FROM pg_views WHERE schemaname = current_schema() AND viewname = lower('") +
                  name + "')";
    const kqz::sql::StatementText st(sql.c_str());
    kqz::sql::Query q(st);
    char text[2048] = {};
    if (q.SelectOne() == 0)
        (void)q.GetVarchar(0, text, sizeof text);
    (void)kqz::sql::Commit();
    std::string out(text);
    // Upper-casing lets one search word serve for both databases, whichever case they print. The
    // cast is needed because std::toupper is undefined for a negative char.
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// How often a word stands in a text.
int Occurrences(const std::string &text, const std::string &word)
{
    int n = 0;
    // The search goes on behind each word it finds, so overlapping matches count once. The word
    // must not be empty: the position moves on by its length and would otherwise stand still.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

TEST_P(ClassDefs, SubclassesCascadeAndJoinTheirAncestors)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    const int16_t c = DefineAttr(kInteger, 0, 0, "C");
    // Three levels, each with one attribute of its own: C1 holds A, C2 adds B, C3 adds C. Tables
    // and views are named by class number, and the statements below write 00001 to 00003 out in
    // full, which is why the last number is asserted first.
    const int16_t c1 = DefineClass("C1", {{a, 0}});
    const int16_t c2 = DefineClass("C2", {{b, 0}}, c1);
    const int16_t c3 = DefineClass("C3", {{c, 1}}, c2);
    ASSERT_EQ(c3, 3);
    ASSERT_EQ(Exec("INSERT INTO AVT00001 VALUES ('I1', 'one')"), 0);
    ASSERT_EQ(Exec("INSERT INTO AVT00002 VALUES ('I1', 2)"), 0);
    // A subclass row needs its parent's row.
    EXPECT_NE(Exec("INSERT INTO AVT00002 VALUES ('I9', 2)"), 0);
    // The class's own view selects inherited attributes from their tables, joined.
    EXPECT_EQ(Scalar("SELECT ATTRIBUTE00002 FROM ICV00002 WHERE ITEMID = 'I1'"), 2);
    // Item I1 has rows in the tables of C1 and C2 but none yet in that of C3. The join gives a row
    // only when every level has one.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00003"), 0);
    ASSERT_EQ(Exec("INSERT INTO AVT00003 (ITEMID) VALUES ('I1')"), 0);
    // Once C3 has its row, all three levels are complete, and the view of C3 shows A and B from
    // the ancestors' tables.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00003 WHERE ATTRIBUTE00001 = 'one' AND ATTRIBUTE00002 = 2"), 1);
    // The parent's table is joined by one WHERE clause, each further ancestor's by one AND.
    const std::string two = ViewDefinition(GetParam(), "ICV00002"), three = ViewDefinition(GetParam(), "ICV00003");
    // Tables are joined by item id, one condition fewer than there are tables: two tables need one
    // condition, so WHERE and no AND; three tables need two, so WHERE and one AND. The blanks
    // around AND keep it from matching inside another word.
    EXPECT_EQ(Occurrences(two, "WHERE"), 1) << two;
    EXPECT_EQ(Occurrences(two, " AND "), 0) << two;
    EXPECT_EQ(Occurrences(three, "WHERE"), 1) << three;
    EXPECT_EQ(Occurrences(three, " AND "), 1) << three;
    for (const char *table : {"AVT00001", "AVT00002", "AVT00003"})
        EXPECT_NE(three.find(table), std::string::npos) << table << " in " << three;

    // A view of C3 naming only the grandparent's attribute reads it there.
    ClassView v;
    v.cls = c3;
    v.name = "Grand";
    v.attrs = {{a, 1}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(v)), 0u);
    const int16_t view = Number();
    // Views 1 to 3 are the classes' own, so the first one added by order is number 4 and its
    // database view is ICV00004.
    EXPECT_EQ(view, 4);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00004 WHERE ATTRIBUTE00001 = 'one'"), 1);

    // The root's delete cascades through every subclass table.
    ASSERT_EQ(Exec("DELETE FROM AVT00001 WHERE ITEMID = 'I1'"), 0);
    // The delete named the root table alone, yet the row two levels down is gone as well: the
    // cascade runs from C1 through C2 to C3.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM AVT00003"), 0);

    // A class with subclasses keeps its attributes and stays.
    IndexClass change;
    // C3 inherits from C2, so C2's attribute list is part of what C3 and its views are made of and
    // may not change beneath them.
    change.action = '1';
    change.number = c2;
    change.attrsChanged = '1';
    change.attrs = {{b, 0}, {c, 1}};
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(change)), static_cast<APIRET>(LS_RC_CLASS_HAS_SUBCLASS));
    // The module status is set to 0 by hand so that it has no part in the answer to the drop: the
    // refusal must come from the subclass.
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 1, c2, 0, 0, 0, "KQZA0020"), 0);
    IndexClass drop;
    drop.action = '2';
    drop.number = c2;
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(drop)), static_cast<APIRET>(LS_RC_CLASS_HAS_SUBCLASS));
    // The refused change listed two attributes. One remaining row shows that nothing of it was
    // written.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTCLASSATTRS WHERE CLASSID = 2"), 1);
}

TEST_P(ClassDefs, ChangesOfAClassWithItemsOrABusyModule)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    const int16_t c1 = DefineClass("C1", {{a, 0}});
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 1, c1, 0, 0, 0, "KQZA0010"), 0);
    // The item is written straight into the catalogue. A single row in the items table that names
    // the class is enough to make it a class with items.
    ASSERT_EQ(LdbInsertItems(s, "ITEM1", "Top Folder", 1, 0, 0, 1, 0, c1, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0, "doc"),
              0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    IndexClass change;
    change.action = '1';
    change.number = c1;
    change.name = "Renamed";
    // A new name touches neither table nor columns, so items do not stand in its way. The class's
    // own view takes the new name too.
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(change)), 0u);
    EXPECT_EQ(Keyword(2, c1), "Renamed");
    EXPECT_EQ(Keyword(3, c1), "Renamed");
    change.attrsChanged = '1';
    change.attrs = {{a, 0}, {b, 1}};
    // This is the same order with the attribute list marked as changed, and now the item counts:
    // the table would have to be made anew.
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(change)), static_cast<APIRET>(LS_RC_CLASS_HAS_ITEMS));
    ASSERT_EQ(Exec("DELETE FROM QDTITEMS WHERE ITEMID = 'ITEM1'"), 0);

    // Without items the list changes: the next module generation, a new table.
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(change)), 0u) << Secondary();
    int16_t gen = 0, status = 0;
    int32_t seccode = 0;
    char module[9] = {};
    ASSERT_EQ(LdbSelectClassDLLInfo(s, c1, &gen, &status, &seccode, module), 0);
    // The generation, the last digit, has gone from 0 to 1, and the status is back at -1 although
    // it was set to 0 above.
    EXPECT_STREQ(module, "KQZA0011");
    EXPECT_EQ(status, -1);
    (void)kqz::sql::Commit();
    // The insert and the view both use the changed layout: ATTRIBUTE00002 exists now and, entered
    // as nullable, may be left out.
    EXPECT_EQ(Exec("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001) VALUES ('I1', 'x')"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00001 WHERE ATTRIBUTE00002 IS NULL"), 1);
    EXPECT_EQ(Keyword(3, c1), "Renamed");

    // A module being built keeps its class.
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 1, c1, 1, 7376, 0, "KQZA0011"), 0);
    // The status set just before is neither 0 nor -1, and with it the drop is refused. After the
    // status goes back to 0, the very same order succeeds.
    IndexClass drop;
    drop.action = '2';
    drop.number = c1;
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(drop)), static_cast<APIRET>(LS_RC_CLASS_MODULE_BUSY));
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 1, c1, 1, 0, 0, "KQZA0011"), 0);
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(drop)), 0u) << Secondary();
    // Exec is used because only its code tells a missing table from an empty one. The catalogue
    // rows for table, views and names must go along with it.
    EXPECT_NE(Exec("SELECT COUNT(*) FROM AVT00001"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTQDTABLES WHERE TABLENAME LIKE '%.AVT00001'"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTVIEWDEFS WHERE CLASSID = 1"), 0);
    EXPECT_EQ(Keyword(2, c1), "");
}

TEST_P(ClassDefs, DefaultsAndAccessListsOfAClass)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    // The object server and the collection are given together or not at all, so '1' and '0' are
    // refused. Whether an access list kind is allowed depends on the library's choice: kind 5 is
    // refused under choice 1 and accepted under choice 2, while kind 1 is refused under choice 3.
    // With no list given, choice 3 accepts the class.
    const struct {
        const char *what;
        char osGiven, collGiven, aclGiven, aclKind;
        int16_t choice;
        APIRET rc;
    } cases[] = {
        {"flags differ", '1', '0', '0', '4', 0, LS_RC_DEF_STORAGE_FLAGS},
        {"kind 2", '0', '0', '1', '2', 0, LS_RC_SI_ACL_OPTION},
        {"kind 5 under choice 1", '0', '0', '1', '5', 1, LS_RC_SI_ACL_NOT_ALLOWED},
        {"kind 1 under choice 3", '0', '0', '1', '1', 3, LS_RC_SI_ACL_NOT_ALLOWED},
        {"kind 5 under choice 2", '0', '0', '1', '5', 2, 0},
        {"default", '0', '0', '0', '0', 3, 0},
    };
    for (const auto &c : cases) {
        // The choice is set directly in the control block before each order. The last case's 3
        // stays in force for the classes defined after the loop.
        s->control.sAccessListChoice = c.choice;
        IndexClass cls;
        cls.name = c.what;
        cls.osGiven = c.osGiven;
        cls.objServer = "OBJSRVR2";
        cls.collGiven = c.collGiven;
        cls.aclGiven = c.aclGiven;
        cls.aclKind = c.aclKind;
        cls.attrs = {{a, 0}};
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(cls)), c.rc) << c.what;
    }
    // Both storage names given: resolved to their codes; an unknown server is refused.
    IndexClass stored;
    stored.name = "Stored";
    stored.osGiven = stored.collGiven = '1';
    stored.objServer = "OBJSRVR2";
    stored.collection = "WXN.CLLCT001";
    stored.attrs = {{a, 0}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(stored)), 0u) << Secondary();
    // One select checks both codes by packing them into a number: server code 1 and collection
    // code 1 give 1 * 10 + 1 = 11.
    EXPECT_EQ(Scalar("SELECT DFLTOBJSERVCODE * 10 + DFLTCOLLCODE FROM QDTCLASSDEFS WHERE CLASSID = " +
                     std::to_string(Number())),
              11);
    stored.objServer = "NOSUCHSERVER";
    EXPECT_NE(Run(kqz::ls::defs::EncodeDefIndexClass(stored)), 0u);
    // A negative number of versions is refused when the order marks the versions as given.
    IndexClass versions;
    versions.versionsGiven = '1';
    versions.versions = -1;
    versions.attrs = {{a, 0}};
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(versions)), static_cast<APIRET>(LS_RC_CLASS_VERSIONS));
}

TEST_P(ClassDefs, ViewsOfAClass)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    // The seven classes take the view numbers 1 to 7 for their own views, so the views added below
    // become 8 and 9. They come from the same order sent twice, which shows that two views of a
    // class may share a name.
    for (int i = 0; i < 7; ++i)
        DefineClass(("C" + std::to_string(i + 1)).c_str(), {{a, 0}, {b, 1}});
    ClassView v;
    v.cls = 7;
    v.name = "Nine";
    v.attrs = {{b, 3}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(v)), 0u);
    ASSERT_EQ(Number(), 8);
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(v)), 0u);
    ASSERT_EQ(Number(), 9);

    // A name-only change keeps the attributes and the database view.
    ClassView rename;
    rename.action = '1';
    rename.cls = 7;
    rename.view = 9;
    rename.name = "Renamed";
    // Marked as not given, so that the change leaves the view's owner and access list as they
    // stand. The orders copied from this one below inherit both settings.
    rename.ownerGiven = '0';
    rename.aclGiven = '0';
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(rename)), 0u) << Secondary();
    EXPECT_EQ(Keyword(3, 9), "Renamed");
    // Still the one attribute, B, that the view was defined with.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTVIEWATTRS WHERE VIEWID = 9"), 1);
    // The row leaves out ATTRIBUTE00002, which the classes entered as nullable. Seeing it through
    // ICV00009 shows that the database view still reads class 7's table after the rename.
    EXPECT_EQ(Exec("INSERT INTO AVT00007 (ITEMID, ATTRIBUTE00001) VALUES ('I1', 'x')"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00009"), 1);

    // The attributes of a view change with its database view, under the same name.
    ClassView attrs = rename;
    // An empty name in a change means that the name stays, as the keyword check after this order
    // confirms.
    attrs.name.clear();
    attrs.attrsChanged = '1';
    attrs.attrs = {{a, 1}, {b, 1}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(attrs)), 0u) << Secondary();
    // View 9 held only ATTRIBUTE00002 before. That it can now be searched by ATTRIBUTE00001 shows
    // that the database view itself was made again, not just its catalogue rows.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00009 WHERE ATTRIBUTE00001 = 'x'"), 1);
    EXPECT_EQ(Keyword(3, 9), "Renamed");
    // Given flags and values replace the view's; the others stay.
    ClassView flags = rename;
    flags.name.clear();
    flags.ownerFlagGiven = '1';
    flags.ownerFlag = '1';
    flags.secGiven = '1';
    flags.security = 7;
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(flags)), 0u) << Secondary();
    // The owner flag is added to the flags the view already had: 18 | 0x40 is 82. The access list
    // code read below was not given and must be unchanged.
    EXPECT_EQ(Scalar("SELECT VIEWFLAGS FROM QDTVIEWDEFS WHERE VIEWID = 9"), 18 | 0x40);
    EXPECT_EQ(Scalar("SELECT SECURITY FROM QDTVIEWDEFS WHERE VIEWID = 9"), 7);
    EXPECT_EQ(Scalar("SELECT ACCESSLISTCODE FROM QDTVIEWDEFS WHERE VIEWID = 9"), 1);
    ClassView owner = rename;
    // With the owner given but not taken from the session, the name decides, and no patron has
    // this one.
    owner.ownerGiven = '1';
    owner.ownerIsSession = '0';
    owner.owner = "NOSUCHPATRON";
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefClassView(owner)), static_cast<APIRET>(LS_RC_ROW_MISSING));

    // View 7 is class 7's own view: it may be neither dropped nor given other attributes by a view
    // order. An added view needs at least one attribute and may not bring a number, and a view
    // that does not exist cannot be dropped.
    const struct {
        const char *what;
        char action;
        int16_t view;
        char attrsChanged;
        std::vector<kqz::ls::defs::Entry> attrs;
        APIRET rc;
    } refused[] = {
        {"own view deleted", '2', 7, '0', {}, LS_RC_VIEW_NUMBER},
        {"own view's attributes", '1', 7, '1', {{a, 1}}, LS_RC_VIEW_NUMBER},
        {"no attributes", '0', 0, '0', {}, LS_RC_VIEW_NO_ATTRS},
        {"number on add", '0', 3, '0', {{a, 1}}, LS_RC_VIEW_NUMBER},
        {"unknown view", '2', 99, '0', {}, LS_RC_VIEW_UNKNOWN},
    };
    for (const auto &r : refused) {
        ClassView x;
        x.action = r.action;
        x.cls = 7;
        x.view = r.view;
        x.attrsChanged = r.attrsChanged;
        x.attrs = r.attrs;
        x.name = "X";
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefClassView(x)), r.rc) << r.what;
    }
    ClassView drop;
    drop.action = '2';
    drop.cls = 7;
    drop.view = 9;
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefClassView(drop)), 0u);
    // The database view must be gone, which only a failing statement can show.
    EXPECT_NE(Exec("SELECT COUNT(*) FROM ICV00009"), 0);
    EXPECT_EQ(Keyword(3, 9), "");
    // View 8 came from the same order as view 9 and still shows the row, so the drop took just the
    // view it named.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00008"), 1);
}

// The index's definition as the database's own catalogue shows it.
std::string IndexDefinition(kqz::sql::Backend backend, const char *name)
{
    // Both queries ask for indexes alone. AFailedCompanionLeavesNoIndexBehind relies on that:
    // there a table has the name being looked up, and it must not count as an index.
    const std::string sql =
        backend == kqz::sql::Backend::kSQLite
            ? std::string("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = '") + name + "'"
            // This test's own schema only: other tests' schemas in the same database hold
            // indexes of the same names.
            : std::string(
                  "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND indexname = lower('") +
                  name + "')";
    const kqz::sql::StatementText st(sql.c_str());
    kqz::sql::Query q(st);
    char text[512] = {};
    // When there is no such index the text stays empty, and an empty result is what the tests take
    // as proof of absence.
    if (q.SelectOne() == 0)
        (void)q.GetVarchar(0, text, sizeof text);
    (void)kqz::sql::Commit();
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

TEST_P(ClassDefs, DatabaseIndexes)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    const int16_t c1 = DefineClass("C1", {{a, 0}, {b, 0}});
    DbmsIndex x;
    x.cls = c1;
    x.unique = 1;
    x.name = "AVTIX1";
    // In an index entry the second value is the sort order, 1 for descending and 0 for ascending.
    // The list gives B before A, the reverse of their numbers, so the check below can tell that
    // the order's sequence was kept.
    x.attrs = {{b, 1}, {a, 0}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << Secondary();
    const std::string def = IndexDefinition(GetParam(), "AVTIX1");
    EXPECT_NE(def.find("UNIQUE"), std::string::npos) << def;
    // Only the column name is sought for the ascending part, because PostgreSQL leaves the default
    // ASC out of the definition it shows.
    const auto desc = def.find("ATTRIBUTE00002 DESC"), asc = def.find("ATTRIBUTE00001");
    EXPECT_NE(desc, std::string::npos) << def;
    EXPECT_LT(desc, asc) << def;
    EXPECT_EQ(Exec("INSERT INTO AVT00001 VALUES ('I1', 'x', 1)"), 0);
    // The item ids differ, but the pair (1, 'x') is the same, and the index covers the pair.
    EXPECT_EQ(Exec("INSERT INTO AVT00001 VALUES ('I2', 'x', 1)"), kqz::sql::kDuplicateKey);

    // Uniqueness and sort order take 0 or 1 and nothing else. A name with a quote or in lower case
    // is refused as a failed create.
    const struct {
        const char *what;
        uint16_t unique;
        int16_t sort;
        const char *name;
        APIRET rc;
    } refused[] = {
        {"unique 2", 2, 0, "AVTIX2", LS_RC_INDEX_UNIQUE},
        {"sort 2", 0, 2, "AVTIX2", LS_RC_INDEX_SORT},
        {"quote in name", 0, 0, "IX'; DROP", LS_RC_INDEX_CREATE},
        {"lower case", 0, 0, "ix2", LS_RC_INDEX_CREATE},
    };
    for (const auto &r : refused) {
        DbmsIndex y;
        y.cls = c1;
        y.unique = r.unique;
        y.name = r.name;
        y.attrs = {{a, r.sort}};
        EXPECT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(y)), r.rc) << r.what;
    }
    // Neither of the refused orders that used this name may have left an index behind.
    EXPECT_EQ(IndexDefinition(GetParam(), "AVTIX2"), "");
    DbmsIndex drop;
    drop.action = '2';
    drop.cls = c1;
    drop.name = "AVTIX1";
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(drop)), 0u);
    EXPECT_EQ(IndexDefinition(GetParam(), "AVTIX1"), "");
}

// The plan the database gives for a view search's comparison, upper-cased in
// one text. PostgreSQL is told to avoid a table scan, so that an index that
// can serve the comparison shows in the plan of a table this small.
std::string SearchPlan(kqz::sql::Backend backend, const std::string &where)
{
    const bool pg = backend == kqz::sql::Backend::kPostgres;
    // On a table this small PostgreSQL would scan whatever indexes there are, so scans are made
    // unattractive for the time of the question. The setting belongs to the connection and is
    // reset below, so that later statements are planned as usual.
    if (pg)
        (void)LdbExecuteImmediate("SET enable_seqscan = off");
    const std::string sql =
        std::string(pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + "SELECT ITEMID FROM ICV00001 WHERE " + where;
    const kqz::sql::StatementText st(sql.c_str());
    kqz::sql::Query q(st);
    std::string plan;
    if (q.Open() == 0) {
        char text[512];
        // A plan comes as several rows, which are put together into one text. PostgreSQL gives
        // each line as its only column; SQLite puts the description in the fourth, after three
        // numbers.
        while (q.Fetch() == 0)
            if (q.GetVarchar(pg ? 0 : 3, text, sizeof text) == 0)
                plan += std::string(text) + "\n";
        q.Close();
    }
    if (pg)
        (void)LdbExecuteImmediate("RESET enable_seqscan");
    (void)kqz::sql::Commit();
    for (char &c : plan)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return plan;
}

// No database is needed for the texts, so this is a plain test that runs once and not for each
// backend.
TEST(IndexNames, ACompanionsNameIsOneIndexsAndNoOrdersOwn)
{
    namespace ix = kqz::ls::index;
    // The names differ by as little as a trailing underscore, so a companion name made by simple
    // padding would give two of them the same result. The last has 18 characters, the longest that
    // gets a companion name.
    const std::string names[] = {"A", "AB", "AB_", "AB__", "IX_UC02", "A23456789012345678"};
    std::set<std::string> seen;
    for (const std::string &n : names) {
        const std::string upper = ix::UpperName(n);
        // Longer than any name an order can carry, so no order can create or drop a companion by
        // its own name. The upper bound is 30 characters.
        EXPECT_GT(upper.size(), ix::kOrderNameWidth) << n;
        EXPECT_LE(upper.size(), 30u) << n;
        EXPECT_TRUE(seen.insert(upper).second) << n << " shares " << upper;
        EXPECT_EQ(ix::UpperDropText(n), "DROP INDEX IF EXISTS " + upper);
    }
    // 19 characters are one too many, and the answer is an empty name, as it is for no name at
    // all.
    EXPECT_EQ(ix::UpperName("A234567890123456789"), "");
    EXPECT_EQ(ix::UpperName(""), "");
    // An index of no character column has none.
    EXPECT_EQ(ix::UpperCreateText("IX", "AVT00001", {{"ATTRIBUTE00001", false, false}}), "");
    // A column is given as its name, whether it sorts descending and whether it holds characters.
    // Only the character column is wrapped in TRANSLATE; the other is taken over plainly, and both
    // keep their place and direction.
    EXPECT_EQ(ix::UpperCreateText("IX", "AVT00001", {{"ATTRIBUTE00002", true, false}, {"ATTRIBUTE00001", false, true}}),
              "CREATE INDEX " + ix::UpperName("IX") +
                  " ON AVT00001 (ATTRIBUTE00002 DESC, TRANSLATE(ATTRIBUTE00001) ASC)");
}

TEST_P(ClassDefs, ACaseInsensitiveLibrarysIndexesGetCompanionsItsSearchesUse)
{
    namespace ix = kqz::ls::index;
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    const int16_t v = DefineAttr(kVarchar, 0, 20, "V");
    ASSERT_EQ(DefineClass("C1", {{a, 0}, {b, 0}, {v, 0}}), 1);
    // Set in the control block before the indexes are made, because the create order is what
    // decides whether an index gets a companion.
    s->control.fCaseInsensitive = 1;
    const bool pg = GetParam() == kqz::sql::Backend::kPostgres;
    // PostgreSQL's catalogue shows the upper-casing as UPPER, while SQLite keeps the TRANSLATE of
    // the create text. IndexDefinition upper-cases either one.
    const char *upper = pg ? "UPPER(" : "TRANSLATE(";
    const struct {
        const char *name;
        uint16_t unique;
        std::vector<kqz::ls::defs::Entry> attrs;
        bool companion;
        const char *before; // a column the companion holds before its first upper-cased one
    } cases[] = {
        {"IXA", 0, {{a, 0}}, true, nullptr},
        {"IXB", 0, {{b, 0}}, false, nullptr},
        {"IXBA", 1, {{b, 1}, {a, 0}}, true, "ATTRIBUTE00002 DESC"},
        {"IXV", 0, {{v, 0}}, true, nullptr},
    };
    for (const auto &c : cases) {
        DbmsIndex x;
        x.cls = 1;
        x.unique = c.unique;
        x.name = c.name;
        x.attrs = c.attrs;
        ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << c.name << " " << Secondary();
        EXPECT_NE(IndexDefinition(GetParam(), c.name), "") << c.name;
        const std::string def = IndexDefinition(GetParam(), ix::UpperName(c.name).c_str());
        if (!c.companion) {
            EXPECT_EQ(def, "") << c.name;
            continue;
        }
        // Even the companion of the unique IXBA is an ordinary index. A unique one would refuse
        // values that differ only in case.
        EXPECT_EQ(def.find("UNIQUE"), std::string::npos) << def;
        const auto at = def.find(upper);
        EXPECT_NE(at, std::string::npos) << def;
        if (c.before) {
            EXPECT_LT(def.find(c.before), at) << def;
        }
    }
    // The searches' comparisons of upper-cased values go through the companions.
    const struct {
        const char *where;
        const char *index;
    } searches[] = {
        {"TRANSLATE(ATTRIBUTE00001) = 'ABC'", "IXA"},
        {"TRANSLATE(ATTRIBUTE00003) = 'ABC'", "IXV"},
    };
    for (const auto &q : searches) {
        const std::string plan = SearchPlan(GetParam(), q.where);
        EXPECT_NE(plan.find(ix::UpperName(q.index)), std::string::npos) << q.where << "\n" << plan;
    }
    // A drop takes the companion with it.
    for (const auto &c : cases) {
        DbmsIndex drop;
        drop.action = '2';
        drop.cls = 1;
        drop.name = c.name;
        // The loop includes IXB, which never had a companion: its drop must succeed all the same.
        ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(drop)), 0u) << c.name << " " << Secondary();
        EXPECT_EQ(IndexDefinition(GetParam(), c.name), "") << c.name;
        EXPECT_EQ(IndexDefinition(GetParam(), ix::UpperName(c.name).c_str()), "") << c.name;
    }
}

TEST_P(ClassDefs, ACompanionFollowsTheLibrarysCaseRuleWhenMadeAndGoesWithItsIndex)
{
    namespace ix = kqz::ls::index;
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    ASSERT_EQ(DefineClass("C1", {{a, 0}}), 1);
    // The library's rule may change between an index's create and its drop.
    const struct {
        // In the case {1, 0} the companion was made and must still go, although the library no
        // longer asks for one. In {0, 1} the drop runs under a rule that asks for companions and
        // must accept that there is none.
        int32_t madeIgnoringCase, droppedIgnoringCase;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.madeIgnoringCase) + std::to_string(c.droppedIgnoringCase);
        DbmsIndex x;
        x.cls = 1;
        x.name = "IXA";
        x.attrs = {{a, 0}};
        s->control.fCaseInsensitive = c.madeIgnoringCase;
        ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << what << " " << Secondary();
        EXPECT_EQ(IndexDefinition(GetParam(), ix::UpperName("IXA").c_str()) != "", c.madeIgnoringCase != 0) << what;
        s->control.fCaseInsensitive = c.droppedIgnoringCase;
        // The create order is sent again as a drop. Each round must leave nothing behind, because
        // the next one makes an index of the same name.
        x.action = '2';
        ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << what << " " << Secondary();
        EXPECT_EQ(IndexDefinition(GetParam(), "IXA"), "") << what;
        EXPECT_EQ(IndexDefinition(GetParam(), ix::UpperName("IXA").c_str()), "") << what;
    }
}

TEST_P(ClassDefs, AUniqueIndexOfACaseInsensitiveLibraryRefusesOnlyTheExactValue)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t b = DefineAttr(kInteger, 0, 0, "B");
    ASSERT_EQ(DefineClass("C1", {{a, 0}, {b, 0}}), 1);
    s->control.fCaseInsensitive = 1;
    DbmsIndex x;
    x.cls = 1;
    x.unique = 1;
    x.name = "IXU";
    x.attrs = {{a, 0}};
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << Secondary();
    // To the unique index abc, ABC and aBc are three values. Only the fourth row repeats one
    // exactly; its different integer does not help, because the index covers the character column
    // alone.
    const struct {
        const char *row;
        int32_t rc;
    } rows[] = {
        {"('I1', 'abc', 1)", 0},
        {"('I2', 'ABC', 1)", 0},
        {"('I3', 'aBc', 1)", 0},
        {"('I4', 'abc', 2)", kqz::sql::kDuplicateKey},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Exec(std::string("INSERT INTO AVT00001 VALUES ") + r.row), r.rc) << r.row;
    // The search that ignores case finds all three spellings, so it counts 3 where an exact
    // comparison would count 1.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV00001 WHERE TRANSLATE(ATTRIBUTE00001) = 'ABC'"), 3);
}

TEST_P(ClassDefs, AFailedCompanionLeavesNoIndexBehind)
{
    namespace ix = kqz::ls::index;
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    ASSERT_EQ(DefineClass("C1", {{a, 0}}), 1);
    s->control.fCaseInsensitive = 1;
    // Something else already holds the companion's name.
    ASSERT_EQ(Exec("CREATE TABLE " + ix::UpperName("IXA") + " (X INTEGER)"), 0);
    DbmsIndex x;
    x.cls = 1;
    x.name = "IXA";
    x.attrs = {{a, 0}};
    // The order's own work is kept whatever it answers: the index must not be part of it.
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x), true), static_cast<APIRET>(LS_RC_INDEX_CREATE));
    // The secondary code holds what the database answered to the failed create.
    EXPECT_NE(Secondary(), 0);
    // Run committed the work despite the refusal. The index itself had been asked for under a free
    // name, so its absence means that the handler took it back and did not leave that to the
    // caller's rollback.
    EXPECT_EQ(IndexDefinition(GetParam(), "IXA"), "");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + ix::UpperName("IXA")), 0);
    // With the name free again, the same order succeeds, so the failed attempt left nothing that
    // blocks a second one.
    ASSERT_EQ(Exec("DROP TABLE " + ix::UpperName("IXA")), 0);
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefDbmsIndex(x)), 0u) << Secondary();
}

TEST_P(ClassDefs, TypeTextsAndNames)
{
    // The length appears in the text for the character types and DECIMAL only, where 9 and 2
    // become (9,2); for the others it is passed but not printed. A type number outside the list
    // gives a fixed text and clears the valid flag.
    const struct {
        int16_t type;
        int32_t scale, length;
        const char *text;
        int32_t valid;
    } cases[] = {
        {384, 0, 10, "DATE NOT NULL", 1},         {389, 0, 8, "TIME", 1},
        {392, 0, 26, "TIMESTAMP NOT NULL", 1},    {449, 0, 20, "VARCHAR (20)", 1},
        {452, 0, 8, "CHAR (8) NOT NULL", 1},      {481, 0, 8, "FLOAT", 1},
        {484, 2, 9, "DECIMAL (9,2) NOT NULL", 1}, {497, 0, 4, "INTEGER", 1},
        {500, 0, 2, "SMALLINT NOT NULL", 1},      {456, 0, 8, "INVALID FIELD TYPE", 0},
    };
    for (const auto &c : cases) {
        char buf[LS_SQLTYPE_TEXT_SIZE];
        // Starts at a value that is neither answer, so the check fails if the function does not
        // set it.
        int32_t valid = -1;
        EXPECT_STREQ(LLsFormatSQLType(buf, c.type, c.scale, c.length, &valid), c.text);
        EXPECT_EQ(valid, c.valid) << c.type;
    }
    char name[16];
    // Numbers are padded to five digits: 42 becomes 00042.
    EXPECT_STREQ(LLsDeriveAVTTableName(42, name), "AVT00042");
    EXPECT_STREQ(LLsDeriveAttrColumnName(7, name), "ATTRIBUTE00007");
}

TEST_P(ClassDefs, AStoredTableNameThatIsNotOursNeverReachesAStatement)
{
    const int16_t a = DefineAttr(kChar, 1, 8, "A");
    const int16_t c1 = DefineClass("C1", {{a, 0}});
    // The doubled quote is SQL's way of writing one inside a text, so the stored name becomes
    // AVT1'; DROP and no longer has the form AVT plus five digits.
    ASSERT_EQ(Exec("UPDATE QDTCLASSDEFS SET CLASSTABLENAME = 'AVT1''; DROP' WHERE CLASSID = 1"), 0);
    // Switched off for this one call and on again right after it, before any check that could end
    // the test, so that the tests that follow find the usual setting.
    LLiEnableInMemoryTables(0);
    char table[19];
    int32_t secondary = 0;
    EXPECT_EQ(LLsDropAVTTable(s, c1, table, &secondary), static_cast<APIRET>(LS_RC_AVT_NAME_READ));
    LLiEnableInMemoryTables(1);
    (void)kqz::sql::Rollback();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM AVT00001"), 0);
    // An insert that succeeds proves that the class's table is still there, which the count of 0
    // before it would not.
    EXPECT_EQ(Exec("INSERT INTO AVT00001 VALUES ('I1', 'x')"), 0);
}

TEST_P(ClassDefs, CapacitiesAndAnAncestorWithoutAttributes)
{
    // An ancestor of no attributes of its own still holds a row for its descendants.
    const int16_t a = DefineAttr(kInteger, 0, 0, "A");
    // The table of a class without attributes has the item id as its only column, so its row is a
    // single value.
    const int16_t empty = DefineClass("Empty", {});
    const int16_t child = DefineClass("Child", {{a, 0}}, empty);
    ASSERT_EQ(child, 2);
    EXPECT_EQ(Exec("INSERT INTO AVT00001 VALUES ('I1')"), 0);
    EXPECT_EQ(Exec("INSERT INTO AVT00002 VALUES ('I1', 5)"), 0);
    EXPECT_EQ(Scalar("SELECT ATTRIBUTE00001 FROM ICV00002"), 5);

    // 100 inherited attributes are the most a class may have: the class that would
    // pass them is refused, so no module drops one.
    std::vector<kqz::ls::defs::Entry> first, second;
    for (int i = 0; i < 100; ++i)
        (i < 60 ? first : second).push_back({DefineAttr(kInteger, 0, 0, "N"), 1});
    const int16_t p1 = DefineClass("P1", first);
    const int16_t p2 = DefineClass("P2", second, p1);
    const int16_t extra = DefineAttr(kInteger, 0, 0, "X");
    IndexClass over;
    over.name = "Over";
    over.parent = p2;
    over.attrs = {{extra, 1}};
    // 100 inherited: accepted; one more level with one more attribute: refused.
    ASSERT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(over)), 0u) << Secondary();
    // The class just accepted has 100 inherited attributes and one of its own. As a parent it
    // passes on 101, so the same order one level further down is refused.
    over.parent = Number();
    EXPECT_EQ(Run(kqz::ls::defs::EncodeDefIndexClass(over)), static_cast<APIRET>(LS_RC_CLASS_CAPACITY));
}

TEST_P(ClassDefs, TheSystemClassesOfANewLibrary)
{
    // On a failure this tells where the work stopped, and it is printed with the failed check.
    int32_t which = -1;
    ASSERT_EQ(LLsDefineSystemClasses(s, "ENU", 1, &which), 0u) << which;
    ASSERT_EQ(kqz::sql::Commit(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTATTRDEFS WHERE ATTRIBUTEID BETWEEN 1 AND 46"), 46);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8 AND DLLSTATUS = -1"), 8);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTCLASSATTRS"), 46);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QDTCLASSATTRS WHERE CLASSID = 4"), 21);
    for (int16_t c = 1; c <= 8; ++c) {
        int16_t gen = 0, status = 0;
        int32_t seccode = 0;
        char module[9] = {};
        ASSERT_EQ(LdbSelectClassDLLInfo(s, c, &gen, &status, &seccode, module), 0);
        // Class numbers run from 1 to 8 here, so a single digit fits the pattern: class 3 in
        // generation 0 has the module KQZA0030.
        EXPECT_EQ(module, "KQZA00" + std::to_string(c) + "0");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ICV0000" + std::to_string(c)), 0);
    }
    // Required and nullable columns as the delivered modules expect them.
    EXPECT_NE(Exec("INSERT INTO AVT00002 (ITEMID) VALUES ('I1')"), 0);
    // The insert without ATTRIBUTE00004 was refused and the one with it goes through, so that
    // column is the only required one of class 2.
    EXPECT_EQ(Exec("INSERT INTO AVT00002 (ITEMID, ATTRIBUTE00004) VALUES ('I1', 'basket')"), 0);
    EXPECT_EQ(Exec("INSERT INTO AVT00006 (ITEMID, ATTRIBUTE00042) VALUES ('I1', '2026-01-01-00.00.00.000000')"), 0);
    // A second run finds the numbers taken and stops at the first attribute.
    EXPECT_EQ(LLsDefineSystemClasses(s, "ENU", 1, &which), static_cast<APIRET>(LS_RC_ATTR_NUMBER));
    // Attribute 1 is already there, so the second run gets no further than the first number it
    // asks for.
    EXPECT_EQ(which, 1);
    (void)kqz::sql::Rollback();
}

// Parameterized tests run only when instantiated. Each one is run once for every backend in the
// list, and GetParam tells the test which one it has.
INSTANTIATE_TEST_SUITE_P(Backends, ClassDefs, KQZ_DB_BACKENDS, BackendName);

// The definitions as a client's request block meets them: the pipeline checks
// each against its descriptor and the administrator's privileges first.
class ClassDefsPipeline : public ThroughPipeline<ConnectOrder> {};

TEST_P(ClassDefsPipeline, AnAdministratorDefinesAttributesAndAClassInOneRequest)
{
    Attribute a;
    a.type = kChar;
    a.min = 1;
    a.max = 8;
    a.name = "Code";
    // The copy keeps the lengths 1 and 8; only type and name differ.
    Attribute b = a;
    b.type = kVarchar;
    b.name = "Note";
    IndexClass c;
    c.name = "C1";
    // The class must name its attributes before any reply has come back, so the test counts on a
    // fresh library giving out 1 and 2 in the order of the request.
    c.attrs = {{1, 0}, {2, 1}};
    const auto r = Run({Connect("KQZADMIN", kAdminPw, "W1"), kqz::ls::defs::EncodeDefAttribute(a),
                        kqz::ls::defs::EncodeDefAttribute(b), kqz::ls::defs::EncodeDefIndexClass(c), EndTransaction()});
    // One reply for each order, in the order sent. Asserted because the replies are then read by
    // position.
    ASSERT_EQ(r.size(), 5u);
    const uint16_t codes[] = {kqz::ls::Wire(kqz::ls::ReplyCode::kDefAttribute),
                              kqz::ls::Wire(kqz::ls::ReplyCode::kDefAttribute),
                              kqz::ls::Wire(kqz::ls::ReplyCode::kDefIndexClass)};
    for (std::size_t i = 0; i < 3; ++i) {
        // Reply 0 answers the connect, so the three definitions have the replies 1 to 3.
        EXPECT_EQ(r[i + 1].code, codes[i]) << i;
        EXPECT_EQ(r[i + 1].rc, 0) << i;
    }
    EXPECT_EQ(r[4].rc, 0);
    // The end of the transaction turned the bad-module flag into the session's batch.
    EXPECT_EQ(s->fBadDLL, 0);
    EXPECT_EQ(s->fBatchPending, 1);
    int16_t gen = 0, status = 0;
    int32_t seccode = 0;
    char module[9] = {};
    ASSERT_EQ(LdbSelectClassDLLInfo(s, 1, &gen, &status, &seccode, module), 0);
    EXPECT_STREQ(module, "KQZA0010");
    EXPECT_EQ(status, -1);
    (void)kqz::sql::Commit();

    // A patron without the definition privileges is refused before the handler runs.
    IndexClass drop;
    // The drop would be valid for an administrator: class 1 exists and has neither items nor
    // subclasses. What refuses it is the patron who connects in this second request.
    drop.action = '2';
    drop.number = 1;
    const auto refused = Run({Connect("KQZ$PUBLIC", kPublicPw, "W2"), kqz::ls::defs::EncodeDefIndexClass(drop)});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[1].rc, 0);
    // The class's module row can still be read, so the refused drop changed nothing.
    ASSERT_EQ(LdbSelectClassDLLInfo(s, 1, &gen, &status, &seccode, module), 0);
    (void)kqz::sql::Commit();
}

INSTANTIATE_TEST_SUITE_P(Backends, ClassDefsPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
