// The search-expression printer on trees made by hand (unit level, no database):
// every mode's text, the value numbering the modes share, and the module entries'
// names.
#include "kqzllqx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Builds expression trees with Trees, prints them through Print, and compares the exact text, the
// return code and the two counters that LLsPrintExprTree hands back. No session is passed, so a
// case must not need anything from a database. Nodes and values are numbered in one prefix walk,
// and that number links a marker, a declared variable and its bind call across the modes. The
// remaining tests cover tree comparison, the encoding of expression reports and the names of
// module functions.
constexpr int16_t kChar = 452, kVarchar = 448, kDecimal = 484, kInteger = 496, kSmallint = 500, kTimestamp = 392;

// Trees and their values, kept for the test's length.
class Trees {
public:
    // Makes a comparison node whose attribute and value share one type. An empty string leaves the
    // value pointer and length unset, which is how the null tests are written; an empty text value
    // therefore cannot be made this way.
    LS_EXPR_NODE *Cmp(uint16_t op, int32_t attr, int16_t type, const std::string &v1 = {}, const std::string &v2 = {},
                      uint16_t attrLength = 20)
    {
        LS_EXPR_NODE *n = New();
        n->usOperator = op;
        n->lAttr = attr;
        n->sAttrType = type;
        n->usAttrLength = attrLength;
        n->sValueType = type;
        if (!v1.empty()) {
            n->pValue1 = texts_.emplace_back(v1).data();
            n->usValueLength = static_cast<uint16_t>(v1.size());
        }
        if (!v2.empty()) {
            n->pValue2 = texts_.emplace_back(v2).data();
            n->usValueLength2 = static_cast<uint16_t>(v2.size());
        }
        return n;
    }
    // Stores the number's own bytes as the value, so T must fit the type: int32_t for INTEGER,
    // int16_t for SMALLINT, double for DECIMAL. The scale sets the decimals printed: 5.0 with
    // scale 2 gives 5.00.
    template <typename T>
    LS_EXPR_NODE *Number(uint16_t op, int32_t attr, int16_t type, T value, uint16_t scale = 0)
    {
        std::string bytes(sizeof value, '\0');
        std::memcpy(bytes.data(), &value, sizeof value);
        LS_EXPR_NODE *n = Cmp(op, attr, type, bytes);
        n->usValueScale = scale;
        return n;
    }
    // Joins nodes of the same Trees object; a NOT has its operand on the left and leaves the right
    // null.
    LS_EXPR_NODE *Logic(uint16_t op, LS_EXPR_NODE *left, LS_EXPR_NODE *right = nullptr)
    {
        LS_EXPR_NODE *n = New();
        n->usOperator = op;
        n->pLeft = left;
        n->pRight = right;
        return n;
    }

private:
    // The new node is value-initialised, so fields that Cmp and Logic do not set hold their
    // defaults.
    LS_EXPR_NODE *New() { return &nodes_.emplace_back(); }
    // Both containers must keep their elements in place, because nodes point to other nodes and to
    // the characters of strings. A deque does so when it grows at the end; a vector would move
    // them and leave those pointers dangling.
    std::deque<LS_EXPR_NODE> nodes_;
    std::deque<std::string> texts_;
};

struct Printed {
    APIRET rc;
    std::string text;
    uint16_t counter;
    int32_t items;
};

// The printer moves pos forward as it writes, so the text is what lies between the buffer's start
// and pos, also after an error. A small room lets a test force the text to overflow.
Printed Print(const LS_EXPR_NODE *tree, uint16_t mode, std::size_t room = 4096)
{
    std::string buffer(room, '\0');
    char *pos = buffer.data();
    uint16_t counter = 0;
    int32_t items = 0;
    const APIRET rc = LLsPrintExprTree(nullptr, tree, mode, &pos, buffer.data() + room, &counter, &items);
    return {rc, std::string(buffer.data(), static_cast<std::size_t>(pos - buffer.data())), counter, items};
}

TEST(ExprPrinter, LiteralModesQuoteEveryValueAndDoubleItsApostrophes)
{
    Trees t;
    // Positive attribute numbers print with five digits, so 3 gives ATTRIBUTE00003; negative ones
    // name columns of QDTITEMS, such as -3 for SEMTYPE and -13 for ITEMNAME. Numbers print without
    // quotes. An IN list is copied as written and gets parentheses when it has none. The blank
    // after IS NULL and the one before NOT belong to the expected text.
    struct Case {
        const char *name;
        LS_EXPR_NODE *tree;
        uint16_t mode;
        const char *text;
    } cases[] = {
        {"varchar", t.Cmp(LS_EXPR_EQ, 3, kVarchar, "it's"), LS_PRINT_LITERALS, "ATTRIBUTE00003 = 'it''s'"},
        {"translated", t.Cmp(LS_EXPR_EQ, 3, kVarchar, "IT'S"), LS_PRINT_LITERALS_UPPER,
         "TRANSLATE(ATTRIBUTE00003) = 'IT''S'"},
        {"sql text", t.Cmp(LS_EXPR_EQ, 1, kChar, "x' OR '1'='1"), LS_PRINT_LITERALS,
         "ATTRIBUTE00001 = 'x'' OR ''1''=''1'"},
        {"double quote", t.Cmp(LS_EXPR_LIKE, 1, kChar, "a\"b%"), LS_PRINT_LITERALS, "ATTRIBUTE00001 LIKE 'a\"b%'"},
        {"decimal", t.Number(LS_EXPR_GT, 2, kDecimal, 5.0, 2), LS_PRINT_LITERALS, "ATTRIBUTE00002 > 5.00"},
        {"integer", t.Number(LS_EXPR_LE, 2, kInteger, int32_t{-17}), LS_PRINT_LITERALS, "ATTRIBUTE00002 <= -17"},
        {"smallint", t.Number(LS_EXPR_NE, -3, kSmallint, int16_t{-5}), LS_PRINT_LITERALS, "QDTITEMS.SEMTYPE <> -5"},
        {"between", t.Cmp(LS_EXPR_NOT_BETWEEN, 4, kChar, "A", "M"), LS_PRINT_LITERALS,
         "ATTRIBUTE00004 NOT BETWEEN 'A' AND 'M'"},
        {"in list as written", t.Cmp(LS_EXPR_IN, 5, kInteger, "(1, 2,3)"), LS_PRINT_LITERALS,
         "ATTRIBUTE00005 IN (1, 2,3)"},
        {"in list without its parentheses", t.Cmp(LS_EXPR_NOT_IN, 5, kVarchar, "'a', 'b''c'"), LS_PRINT_LITERALS,
         "ATTRIBUTE00005 NOT IN ('a', 'b''c')"},
        {"is null", t.Cmp(LS_EXPR_IS_NULL, 6, kVarchar), LS_PRINT_LITERALS, "ATTRIBUTE00006 IS NULL "},
        {"item name untranslated", t.Cmp(LS_EXPR_EQ, -13, kVarchar, "abc"), LS_PRINT_LITERALS_UPPER,
         "QDTITEMS.ITEMNAME = 'abc'"},
        {"timestamp", t.Cmp(LS_EXPR_LT, -7, kTimestamp, "2026-01-02-03.04.05.000000"), LS_PRINT_LITERALS,
         "QDTITEMS.CREATED < '2026-01-02-03.04.05.000000'"},
        {"and", t.Logic(LS_EXPR_AND, t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), t.Cmp(LS_EXPR_EQ, 2, kChar, "b")),
         LS_PRINT_LITERALS, "(ATTRIBUTE00001 = 'a') AND (ATTRIBUTE00002 = 'b')"},
        {"not or",
         t.Logic(LS_EXPR_NOT,
                 t.Logic(LS_EXPR_OR, t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), t.Cmp(LS_EXPR_IS_NOT_NULL, 2, kChar))),
         LS_PRINT_LITERALS, " NOT ((ATTRIBUTE00001 = 'a') OR (ATTRIBUTE00002 IS NOT NULL ))"},
    };
    for (const auto &c : cases) {
        const Printed p = Print(c.tree, c.mode);
        EXPECT_EQ(p.rc, 0) << c.name;
        EXPECT_EQ(p.text, c.text) << c.name;
    }
}

TEST(ExprPrinter, MarkerModesNumberValuesInPrefixOrderAndNeverPrintOne)
{
    Trees t;
    // (BETWEEN on 1) AND ((ITEMNAME LIKE) OR (2 IS NULL)) AND (3 IN list):
    // values 1 and 2 for the BETWEEN, 3 the OR, 4 the LIKE, 5 the null test.
    LS_EXPR_NODE *tree = t.Logic(
        LS_EXPR_AND, t.Cmp(LS_EXPR_BETWEEN, 1, kChar, "secret-a", "secret-b"),
        t.Logic(LS_EXPR_OR, t.Cmp(LS_EXPR_LIKE, -13, kVarchar, "secret%"), t.Cmp(LS_EXPR_IS_NULL, 2, kVarchar)));
    const Printed p = Print(tree, LS_PRINT_MARKERS);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.text, "(ATTRIBUTE00001 BETWEEN  ?  AND  ? ) AND ((QDTITEMS.ITEMNAME LIKE  ? ) OR "
                      "(ATTRIBUTE00002 IS NULL ))");
    // Each value in the tree contains this word, so one search shows that none of them reached the
    // text.
    EXPECT_EQ(p.text.find("secret"), std::string::npos);
    // The AND takes index 0, the BETWEEN 1 and 2, the OR 3, the LIKE 4 and the null test 5, which
    // leaves the counter at 6. Logical nodes and null tests use up a number although they print no
    // marker.
    EXPECT_EQ(p.counter, 6) << "two logical nodes, three comparisons, one second value";
    // One comparison, the one on ITEMNAME, is on a column of the items table.
    EXPECT_EQ(p.items, 1);
    const Printed upper = Print(tree, LS_PRINT_MARKERS_UPPER);
    EXPECT_NE(upper.text.find("TRANSLATE(ATTRIBUTE00001) BETWEEN"), std::string::npos);
    EXPECT_NE(upper.text.find("QDTITEMS.ITEMNAME LIKE"), std::string::npos);
    // An IN list gets one marker per element.
    EXPECT_EQ(Print(t.Cmp(LS_EXPR_NOT_IN, 5, kVarchar, "('a', 'b''c', 3)"), LS_PRINT_MARKERS).text,
              "ATTRIBUTE00005 NOT IN (?, ?, ?)");
}

TEST(ExprPrinter, ModuleModesDeclareMoveAndBindEachValueAtItsMarker)
{
    Trees t;
    // The AND has index 0, the integer comparison 1, and the BETWEEN's values 2 and 3. Variable
    // names use the index plus one, hence 2, 3 and 4 in the declarations, while the case labels
    // and bind calls use the index itself.
    LS_EXPR_NODE *tree = t.Logic(LS_EXPR_AND, t.Number(LS_EXPR_EQ, 7, kInteger, int32_t{1}),
                                 t.Cmp(LS_EXPR_BETWEEN, -1, kChar, "A", "B"));
    const Printed decl = Print(tree, LS_PRINT_DECLARATIONS);
    EXPECT_EQ(decl.rc, 0);
    // ITEMID is declared with 17 characters, one more than the 16 that the moves accept, although
    // Cmp set an attribute length of 20.
    EXPECT_EQ(decl.text, "   int32_t hvar_________2;\n   char svar_________3[17];\n   char svar_________4[17];\n");
    const Printed moves = Print(tree, LS_PRINT_MOVES);
    EXPECT_EQ(moves.rc, 0);
    // Value number 2 (index 1) binds the first marker; the BETWEEN's values (indexes 2
    // and 3) the second and third.
    EXPECT_NE(moves.text.find("    case 1 :\n     if (ausFieldWidths[1] != sizeof hvar_________2)\n"),
              std::string::npos)
        << moves.text;
    EXPECT_NE(moves.text.find("KQZ_BIND_INT(1, hvar_________2);"), std::string::npos) << moves.text;
    // A text may have any width up to 16 and is bound with the width it has, whereas the integer's
    // width must equal the size of its variable.
    EXPECT_NE(moves.text.find("    case 2 :\n     if (ausFieldWidths[2] > 16)\n"), std::string::npos) << moves.text;
    EXPECT_NE(moves.text.find("KQZ_BIND_CHAR(2, svar_________3, ausFieldWidths[2]);"), std::string::npos);
    EXPECT_NE(moves.text.find("KQZ_BIND_CHAR(3, svar_________4, ausFieldWidths[3]);"), std::string::npos);
    // A tree with IN or NOT IN is not compiled: modes 3 and 4 answer at once.
    LS_EXPR_NODE *in = t.Logic(LS_EXPR_OR, t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), t.Cmp(LS_EXPR_NOT_IN, 2, kChar, "'x'"));
    for (uint16_t mode : {LS_PRINT_DECLARATIONS, LS_PRINT_MOVES}) {
        const Printed p = Print(in, mode);
        EXPECT_EQ(p.rc, LS_PRINT_HAS_IN) << mode;
        // The OR has index 0, the EQ 1 and the NOT IN 2, so the list's variable would end in 3.
        // Nothing is claimed about text printed before the list was met.
        EXPECT_EQ(p.text.find("var_________3"), std::string::npos) << mode;
    }
}

// A stored shape carries no size for an attribute whose definition has none,
// such as a number: only a text column's host variable needs the size, so no
// other column asks for its definition (there is no database here to ask).
TEST(ExprPrinter, ModuleModesNeedNoSizeForNumbersAndFixedWidths)
{
    const struct {
        int16_t type;
        // A lone comparison has index 0 and so variable number 1. The timestamp's 27 characters
        // are the 26 of a text such as 2026-01-02-03.04.05.000000 and one more.
        const char *declaration;
    } cases[] = {
        {kInteger, "   int32_t hvar_________1;\n"},
        {kSmallint, "   int16_t hvar_________1;\n"},
        {kDecimal, "   double hvar_________1;\n"},
        {kTimestamp, "   char hvar_________1[27];\n"},
    };
    Trees t;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The last argument makes the attribute length 0, the missing size. The one-character
        // value serves all four types, because the expected text depends on the type and not on
        // the value.
        LS_EXPR_NODE *n = t.Cmp(LS_EXPR_EQ, 59, c.type, "1", {}, 0);
        const Printed decl = Print(n, LS_PRINT_DECLARATIONS);
        EXPECT_EQ(decl.rc, 0);
        EXPECT_EQ(decl.text, c.declaration);
        const Printed moves = Print(n, LS_PRINT_MOVES);
        EXPECT_EQ(moves.rc, 0);
        EXPECT_NE(moves.text.find("    case 0 :\n"), std::string::npos) << moves.text;
    }
}

TEST(ExprPrinter, RefusesWhatItCannotPrint)
{
    Trees t;
    // The unknown operator sits in the right branch, so the error has to come up through the AND
    // after the left branch was printed.
    LS_EXPR_NODE *bad = t.Logic(LS_EXPR_AND, t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), t.Cmp(99, 2, kChar, "b"));
    EXPECT_EQ(Print(bad, LS_PRINT_LITERALS).rc, LS_RC_EXPR_MALFORMED);
    EXPECT_EQ(Print(t.Cmp(LS_EXPR_EQ, -4, kChar, "a"), LS_PRINT_MARKERS).rc, LS_RC_EXPR_MALFORMED) << "no column -4";
    EXPECT_EQ(Print(t.Logic(LS_EXPR_AND, t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), nullptr), LS_PRINT_MARKERS).rc,
              LS_RC_EXPR_MALFORMED);
    // An unknown mode gets the same code as a malformed tree.
    EXPECT_EQ(Print(t.Cmp(LS_EXPR_EQ, 1, kChar, "a"), 7).rc, LS_RC_EXPR_MALFORMED);
    // A text that does not fit stops within the room given, terminated.
    const Printed full = Print(t.Cmp(LS_EXPR_EQ, 1, kChar, std::string(100, 'x')), LS_PRINT_LITERALS, 40);
    EXPECT_EQ(full.rc, LS_RC_SEARCH_TEXT_LONG);
    // Strictly less than the room, so a byte is left for the terminator.
    EXPECT_LT(full.text.size(), 40u);
}

TEST(ExprPrinter, ComparesShapesNotValues)
{
    Trees t;
    // Each call builds a new tree, so equal shapes are recognised by their content and not by
    // shared nodes.
    auto tree = [&](int32_t attr, const char *value) {
        return t.Logic(LS_EXPR_AND, t.Cmp(LS_EXPR_EQ, attr, kChar, value), t.Cmp(LS_EXPR_LIKE, 2, kChar, "p%"));
    };
    EXPECT_EQ(LLsCompareExprTrees(nullptr, tree(1, "a"), tree(1, "b")), 0);
    EXPECT_EQ(LLsCompareExprTrees(nullptr, tree(1, "a"), tree(3, "a")), LS_RC_NO_STATIC_SEARCH);
    // Here the root operator differs, and the right branch is a whole tree instead of one
    // comparison.
    EXPECT_EQ(LLsCompareExprTrees(nullptr, tree(1, "a"), t.Logic(LS_EXPR_OR, tree(1, "a")->pLeft, tree(1, "a"))),
              LS_RC_NO_STATIC_SEARCH);
}

TEST(ExprReport, OneEncoderAndOneDecoder)
{
    using namespace kqz::ls::qx;
    const ReportNode nodes[] = {{LS_EXPR_OR, 0, 0}, {LS_EXPR_EQ, 3, -1}, {LS_EXPR_LIKE, -13, -1}};
    // The buffer starts out filled with 0xEE, so a byte that the encoder skips would not read as
    // zero.
    std::vector<uint8_t> msg(ReportSize(3), 0xEE);
    EncodeReport(msg.data(), 2, 7, nodes, 3);
    EXPECT_EQ(msg[sizeof(ISOMSGHDR)], 0) << "the bytes not named are zero";
    uint16_t compile = 0, n = 0;
    int16_t view = 0;
    // The decoder is not told the array's size, so the array needs room for the largest count it
    // accepts.
    ReportNode back[LS_EXPR_MAX_NODES] = {};
    ASSERT_TRUE(DecodeReport(msg.data(), static_cast<uint32_t>(msg.size()), compile, view, back, n));
    EXPECT_EQ(compile, 2);
    EXPECT_EQ(view, 7);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].op, nodes[i].op);
        EXPECT_EQ(back[i].attr, nodes[i].attr);
        EXPECT_EQ(back[i].value, nodes[i].value);
    }
    // A size other than the count's, or a count over the limit, is not read.
    EXPECT_FALSE(DecodeReport(msg.data(), static_cast<uint32_t>(msg.size()) - 1, compile, view, back, n));
    // The size passed next agrees with the raised count, which leaves the limit as the reason to
    // refuse. The buffer still holds three nodes, so the refusal must come before any node is
    // read.
    kqz::field::Put16(msg.data() + kReportCountAt, LS_EXPR_MAX_NODES + 1);
    EXPECT_FALSE(DecodeReport(msg.data(), ReportSize(LS_EXPR_MAX_NODES + 1), compile, view, back, n));
}

TEST(ExprPrinter, ModuleEntryNames)
{
    char name[LS_ENTRY_NAME_SIZE];
    // The numbers are written without padding; the v between the two keeps pairs such as 1, 22 and
    // 12, 2 apart.
    EXPECT_STREQ(LLsDeriveDescribeFuncName(3, name), "LLsDescribeSQLDA3");
    EXPECT_STREQ(LLsDeriveSearchFuncName(12, 2, name), "LLsStaticSearch12v2");
    EXPECT_STREQ(LLsDeriveSearchFuncName(0, 1, name), "LLsStaticSearch0v1");
}

} // namespace
