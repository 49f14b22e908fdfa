// The unpack program's report of the files it could not write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unpackout.h"

namespace {

namespace ti = kqz::toolinst;

// Feeds captured unpack output to UnwrittenFiles and compares the file and error pairs in order. A
// failure line reports the nearest file line before it, so in "each reason" X:\C, followed by
// another file and no failure, is not reported, and two failures in a row both name X:\A.
TEST(UnpackOutput, FilesNamedBeforeAFailureLine)
{
    struct Want {
        std::string file;
        // The number from the failure line, so SYS0005 gives 5.
        int error;
    };
    struct Case {
        const char *what;
        std::string output;
        std::vector<Want> files;
    } cases[] = {
        {"nothing failed", "  C:\\ZYR\\A.TXT\n  C:\\ZYR\\B.TXT\n", {}},
        {"a busy file",
         "  C:\\ZYR\\A.TXT\n  C:\\ZYR\\MSGLOGF\nSYS0032: The process cannot access the file.\n",
         {{"C:\\ZYR\\MSGLOGF", 32}}},
        {"each reason",
         "  X:\\A\nSYS0005\n  X:\\B\nSYS0033\n  X:\\C\n  X:\\D\r\nSYS0032\r\n",
         {{"X:\\A", 5}, {"X:\\B", 33}, {"X:\\D", 32}}},
        {"a failure line is not a file line", "  X:\\A\nSYS0032\nSYS0032\n", {{"X:\\A", 32}, {"X:\\A", 32}}},
        {"no line before it", "SYS0032\n", {}},
        {"a line of two characters names nothing", "ab\nSYS0032\n", {}},
        {"other numbers are no report", "  X:\\A\nSYS0002\nSYS1032\n", {}},
        {"no line end at the end", "  X:\\A\nSYS0005", {{"X:\\A", 5}}},
    };
    for (const auto &c : cases) {
        auto files = ti::UnwrittenFiles(c.output);
        // Must stop the test on a mismatch, as the loop below indexes c.files by the size of
        // files.
        ASSERT_EQ(files.size(), c.files.size()) << c.what;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].file, c.files[i].file) << c.what;
            EXPECT_EQ(files[i].error, c.files[i].error) << c.what;
        }
    }
}

TEST(UnpackOutput, LongLinesAreCut)
{
    // Three times the limit still gives one line: the excess is dropped, not carried into further
    // lines.
    std::string line(ti::kOutputLineMax * 3, 'x');
    auto lines = ti::OutputLines(line + "\n" + "  X:\\A\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), ti::kOutputLineMax);
    auto files = ti::UnwrittenFiles("  " + line + "\nSYS0032\n");
    ASSERT_EQ(files.size(), 1u);
    // The two leading blanks count towards the limit before they are stripped from the name.
    EXPECT_EQ(files[0].file.size(), ti::kOutputLineMax - 2);
}

} // namespace
