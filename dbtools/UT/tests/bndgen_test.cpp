// The build's bind-file writer reads statement declarations from preprocessed sources:
// literals joined across lines and line markers, escapes kept, other uses passed over.
#include "fixture.h"
#include "kqz/sqladmin.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class BndGenTest : public FreshRoot {};

TEST_F(BndGenTest, DeclarationsBecomeStatementsNamedAfterTheirVariables)
{
    std::ofstream(root + "/a.i") << "# 1 \"a.cpp\"\n"
                                    "int32_t Exec(const StatementText &st, int n);\n"
                                    "const StatementText kSelect(\"SELECT A, \"\n"
                                    "# 12 \"a.cpp\" 3\n"
                                    "    \"B FROM T WHERE C = 'x\\\"y'\");\n"
                                    "const kqz::sql::StatementText\n    kUpdateRow(\"UPDATE T SET A = ?\");\n"
                                    "sql::StatementText st(texts.back().c_str());\n"
                                    "const StatementText kSelect(\"SELECT 1 FROM T\");\n"
                                    "MyStatementText kNot(\"SELECT 2 FROM T\");\n";
    std::ofstream(root + "/b.i") << "const StatementText kAVeryLongStatementName(\"DELETE FROM T\");\n";
    std::string cmd = std::string(KQZBNDGEN) + " " + root + "/P.bnd PKG " + root + "/a.i " + root + "/b.i";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    kqz::sql::BindFile f;
    std::string why;
    ASSERT_EQ(kqz::sql::ReadBindFile(root + "/P.bnd", f, why), 0) << why;
    EXPECT_EQ(f.package, "PKG");
    ASSERT_EQ(f.statements.size(), 4u);
    EXPECT_EQ(f.statements[0].name, "SELECT");
    EXPECT_EQ(f.statements[0].text, "SELECT A, B FROM T WHERE C = 'x\"y'");
    EXPECT_EQ(f.statements[1].name, "UPDATEROW");
    EXPECT_EQ(f.statements[1].text, "UPDATE T SET A = ?");
    EXPECT_EQ(f.statements[2].name, "S0003"); // a name taken already
    EXPECT_EQ(f.statements[3].name, "S0004"); // a name too long
    EXPECT_EQ(f.statements[3].text, "DELETE FROM T");
}

} // namespace
