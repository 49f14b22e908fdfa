// The build's bind-file writer reads statement declarations from preprocessed sources:
// literals joined across lines and line markers, escapes kept, other uses passed over.
#include "fixture.h"
#include "kqz/sqladmin.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The fixture adds nothing of its own; root, the folder where the tests put their inputs and
// output, comes from FreshRoot.
class BndGenTest : public FreshRoot {};

TEST_F(BndGenTest, DeclarationsBecomeStatementsNamedAfterTheirVariables)
{
    // Three of these uses must yield nothing: the parameter of Exec, the object st built from a
    // run-time value instead of a literal, and kNot, whose type name merely ends in StatementText.
    // Both kSelect declarations count, and so does the qualified type with its variable on the
    // next line.
    std::ofstream(root + "/a.i") << "# 1 \"a.cpp\"\n"
                                    "int32_t Exec(const StatementText &st, int n);\n"
                                    "const StatementText kSelect(\"SELECT A, \"\n"
                                    "# 12 \"a.cpp\" 3\n"
                                    "    \"B FROM T WHERE C = 'x\\\"y'\");\n"
                                    "const kqz::sql::StatementText\n    kUpdateRow(\"UPDATE T SET A = ?\");\n"
                                    "sql::StatementText st(texts.back().c_str());\n"
                                    "const StatementText kSelect(\"SELECT 1 FROM T\");\n"
                                    "MyStatementText kNot(\"SELECT 2 FROM T\");\n";
    // Without its k and in capitals this name has 22 characters. It stands in a second input, so
    // it also shows that statements are gathered across files.
    std::ofstream(root + "/b.i") << "const StatementText kAVeryLongStatementName(\"DELETE FROM T\");\n";
    // The output path comes first, then the package, then the inputs, whose order decides the
    // order of the statements: three from a.i, then one from b.i.
    std::string cmd = std::string(KQZBNDGEN) + " " + root + "/P.bnd PKG " + root + "/a.i " + root + "/b.i";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    kqz::sql::BindFile f;
    std::string why;
    ASSERT_EQ(kqz::sql::ReadBindFile(root + "/P.bnd", f, why), 0) << why;
    EXPECT_EQ(f.package, "PKG");
    ASSERT_EQ(f.statements.size(), 4u);
    EXPECT_EQ(f.statements[0].name, "SELECT");
    // The source holds a backslash before each inner quote; the bind file must hold the bare
    // quote, and no trace of the line marker between the two pieces.
    EXPECT_EQ(f.statements[0].text, "SELECT A, B FROM T WHERE C = 'x\"y'");
    EXPECT_EQ(f.statements[1].name, "UPDATEROW");
    EXPECT_EQ(f.statements[1].text, "UPDATE T SET A = ?");
    // The substitute name is S and the statement's one-based position in four digits, so index 2
    // gives S0003. The repeated name does not drop the statement.
    EXPECT_EQ(f.statements[2].name, "S0003"); // a name taken already
    EXPECT_EQ(f.statements[3].name, "S0004"); // a name too long
    EXPECT_EQ(f.statements[3].text, "DELETE FROM T");
}

TEST_F(BndGenTest, ConstantTextsBecomeStatementsOfAGeneratedModule)
{
    // With the option, two of these count: kDelete, joined across a line marker, and kSelect1,
    // with blanks in its brackets. kNotice is a pointer and holds no SQL, and the literal of
    // kBroken is followed by more of an expression.
    std::ofstream(root + "/m.i") << "# 1 \"KQZA0010.cpp\"\n"
                                    "int16_t hostvar1;\n"
                                    "char hostvar2[9];\n"
                                    "const char *kNotice = \"not a statement\";\n"
                                    "const char kDelete[] = \"DELETE FROM AVT00001 \"\n"
                                    "# 30 \"KQZA0010.cpp\"\n"
                                    "    \"WHERE ITEMID = ?\";\n"
                                    "const char kSelect1 [ ] =\n    \"SELECT A FROM AVT00001 WHERE ITEMID = ?\";\n"
                                    "const StatementText kOther(\"SELECT 1 FROM T\");\n"
                                    "const char kBroken[] = \"UPDATE T\" + 1;\n";
    const std::string out = root + "/M.BND";
    // Both rounds write the same output path, so the second also shows that the five-line input
    // leaves nothing of the first round's two statements behind.
    for (const bool constants : {true, false}) {
        SCOPED_TRACE(constants);
        std::string cmd =
            std::string(KQZBNDGEN) + (constants ? " --constants " : " ") + out + " KQZA0010 " + root + "/m.i";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        kqz::sql::BindFile f;
        std::string why;
        ASSERT_EQ(kqz::sql::ReadBindFile(out, f, why), 0) << why;
        EXPECT_EQ(f.package, "KQZA0010");
        if (!constants) {
            // Without the option only statement objects count.
            ASSERT_EQ(f.statements.size(), 1u);
            EXPECT_EQ(f.statements[0].name, "OTHER");
            continue;
        }
        // kOther is absent here: the option replaces the search for statement objects and does not
        // add to it.
        ASSERT_EQ(f.statements.size(), 2u);
        EXPECT_EQ(f.statements[0].name, "DELETE");
        EXPECT_EQ(f.statements[0].text, "DELETE FROM AVT00001 WHERE ITEMID = ?");
        EXPECT_EQ(f.statements[1].name, "SELECT1");
        EXPECT_EQ(f.statements[1].text, "SELECT A FROM AVT00001 WHERE ITEMID = ?");
    }
}

} // namespace
