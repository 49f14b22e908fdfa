// The log's records taken apart and shown: the escapes of the tool's
// writer, damaged lines, and what a terminal is never handed.
#include "kqz/prblog.h"

#include <gtest/gtest.h>

namespace pl = kqz::prblog;

// The C++ literals double each backslash: "a\\|b" stands for a\|b in the log and must decode to
// a|b. An accepted line has 15 fields and so 14 separators.
TEST(PrbLog, LinesTakenApartByTheirEscapes)
{
    struct Case {
        const char *what;
        std::string line;
        bool ok;
        // The field and its value are compared only for accepted lines; in the refused cases they
        // are fillers.
        pl::Field field;
        std::string value;
    } cases[] = {
        {"plain", "t|KQZ|7055|1|COMP|src|00042|10|1|99|a|b|c|d|text", true, pl::kText, "text"},
        {"a separator in a field", "t|KQZ|1|1|C|s|00001|1|1|0|a\\|b||||x", true, pl::kInsert1, "a|b"},
        {"a backslash before a separator", "t|KQZ|1|1|C|s|00001|1|1|0|a\\\\||||x", true, pl::kInsert1, "a\\"},
        {"line ends", "t|KQZ|1|1|C|s|00001|1|1|0|||||one\\ntwo\\r", true, pl::kText, "one\ntwo\r"},
        {"an unknown escape stays", "t|KQZ|1|1|C|s|00001|1|1|0|||||a\\qb", true, pl::kText, "a\\qb"},
        {"a backslash at the end stays", "t|KQZ|1|1|C|s|00001|1|1|0|||||a\\", true, pl::kText, "a\\"},
        {"an empty text", "t|KQZ|1|1|C|s|00001|1|1|0|||||", true, pl::kText, ""},
        {"one field short", "t|KQZ|1|1|C|s|00001|1|1|0||||", false, pl::kText, ""},
        {"one field over", "t|KQZ|1|1|C|s|00001|1|1|0||||||", false, pl::kText, ""},
        {"empty", "", false, pl::kText, ""},
    };
    for (const Case &c : cases) {
        // Names the case in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.what);
        pl::Record r;
        ASSERT_EQ(pl::DecodeLine(c.line, r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r[c.field], c.value);
        }
    }
}

TEST(PrbLog, RecordsShownOnOneLineAndWhole)
{
    pl::Record r;
    // The line holds a real ESC byte; it must come out as a dot, leaving "[2J" as plain text.
    ASSERT_TRUE(pl::DecodeLine("2027-01-01-01.02.03.000004|KQZ|55|1|COMP|src|00042|10|1|99|||||bad \x1b[2Jthing", r));
    EXPECT_TRUE(r.IsError());
    EXPECT_EQ(pl::OneLine(r), "2027-01-01-01.02.03.000004 COMP KQZ0055E src(00042) rc 99: bad .[2Jthing");

    pl::Record probe;
    // The empty text makes this a probe record: its number stays unpadded, and the empty second
    // and fourth inserts leave no gaps.
    ASSERT_TRUE(pl::DecodeLine("t|RC000123|7|2|COMP|src|00001|10|1|0|value||x||", probe));
    EXPECT_FALSE(probe.IsError());
    EXPECT_EQ(pl::OneLine(probe), "t COMP RC000123 src(00001) rc 0: probe 7 value x");

    pl::Record lines;
    // Here the log holds a backslash and an n, which decoding turns into a line end and Whole
    // prints as a second, indented line.
    ASSERT_TRUE(pl::DecodeLine("t|KQZ|7|4|COMP|src|00001|10|1|0|||||first\\nsecond", lines));
    const std::string whole = pl::Whole(lines, 2, 3);
    EXPECT_EQ(whole.rfind("Problem report 2 of 3\n", 0), 0u);
    EXPECT_NE(whole.find("  Severity:        4 (detail)\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("  Message text:    first\n                   second\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("  Line:            00001\n"), std::string::npos);
}
