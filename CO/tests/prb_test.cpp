// Tests of the problem-reporting wrappers, the alert exit and the tool.
//
// Each test's root gets the test alert exit as its KQZOUTFX.so (the wrappers
// load the root's exit first), which writes every record it sees to
// LOG/ALERTEXIT.TXT; the tool and the message files come from the build.

#include "kqzprb.h"

#include "kqz/kqzroot.h"

#include "fixture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#ifndef PRB_TEST_EXIT
#error "PRB_TEST_EXIT must name the test alert exit module"
#endif
#ifndef PRB_TEST_MSG
#error "PRB_TEST_MSG must name the test message file"
#endif

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::string>;

// Splits a line at '|' that are not escaped, undoing "\|", "\\", "\n", "\r".
Fields SplitRecord(const std::string &line)
{
    Fields f(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            f.back() += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else if (c == '|') {
            f.emplace_back();
        } else {
            f.back() += c;
        }
    }
    return f;
}

std::vector<Fields> ReadRecords(const fs::path &p)
{
    std::vector<Fields> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        out.push_back(SplitRecord(line));
    return out;
}

// Field positions of a first-failure log record.
enum FfField {
    kTime,
    kProbe,
    kNumber,
    kSeverity,
    kComponent,
    kSource,
    kLine,
    kPid,
    kTid,
    kRc,
    kIns1,
    kIns2,
    kIns3,
    kIns4,
    kText,
    kFfFields
};
// Field positions of a line of the test exit.
enum ExitField {
    eNumber,
    eSeverity,
    eComponent,
    eSource,
    eLine,
    ePid,
    eRc,
    eIns1,
    eIns2,
    eIns3,
    eIns4,
    eText,
    kExitFields
};

class PrbTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        fs::copy_file(PRB_TEST_EXIT, fs::path(root) / "DLL" / "KQZOUTFX.so");
    }

    void TearDown() override
    {
        while (UtlPrbStop() == 0) {
        }
        while (LLsPrbSTOP() == 0) {
        }
        FreshRoot::TearDown();
    }

    std::vector<Fields> FirstFailureLog() const { return ReadRecords(fs::path(root) / "LOG" / PRB_LOG_FILE); }
    std::vector<Fields> AlertExitLog() const { return ReadRecords(fs::path(root) / "LOG" / "ALERTEXIT.TXT"); }

    ULONG level = 4;
};

TEST_F(PrbTest, NothingIsReportedBeforeTheStart)
{
    int32_t code = 5;
    EXPECT_EQ(UtlPrbMsg(8071, 1, nullptr, "a.c", 1, 0, nullptr, "X", &code), PRB_NOT_STARTED);
    EXPECT_EQ(UtlPrbProb("RC000001", "a.c", 9732, "Rename input %s", 0, 49, "A", 0), PRB_NOT_STARTED);
    EXPECT_EQ(UtlPrbStop(), PRB_NOT_STARTED);
    EXPECT_EQ(LLsPrbMSG(7670, 2, 0, nullptr, "KQZPLLCM", 1), PRB_NOT_STARTED);
    EXPECT_EQ(LLsPrbSTOP(), PRB_NOT_STARTED);
    // A start without its arguments starts nothing.
    EXPECT_EQ(UtlPrbStrt(nullptr, &level), PRB_NOT_STARTED);
    EXPECT_EQ(UtlPrbStrt("KQZUTDBX", nullptr), PRB_NOT_STARTED);
    EXPECT_EQ(LLsPrbSTRT(nullptr, "KQZ", 0, nullptr, 0), PRB_NOT_STARTED);
    EXPECT_EQ(UtlPrbMsg(8071, 1, nullptr, "a.c", 1, 0, nullptr, "X", &code), PRB_NOT_STARTED);
    EXPECT_TRUE(FirstFailureLog().empty());
    EXPECT_TRUE(AlertExitLog().empty());
}

// Each start needs its stop; reporting lasts until the last one.
TEST_F(PrbTest, StartsAreCounted)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(UtlPrbStrt("KQZUTSVR", &level), 0u);
    EXPECT_EQ(UtlPrbStop(), 0u);
    EXPECT_EQ(UtlPrbStop(), 0u);
    EXPECT_EQ(UtlPrbMsg(8067, 1, nullptr, "a.c", 1, 0, nullptr, "still"), 0u);
    EXPECT_EQ(UtlPrbStop(), 0u);
    EXPECT_EQ(UtlPrbMsg(8067, 1, nullptr, "a.c", 2, 0, nullptr, "gone"), PRB_NOT_STARTED);
    EXPECT_EQ(UtlPrbStop(), PRB_NOT_STARTED);
    // A new first start binds again.
    ASSERT_EQ(UtlPrbStrt("KQZUTSVR", &level), 0u);
    EXPECT_EQ(UtlPrbMsg(8067, 1, nullptr, "a.c", 3, 0, nullptr, "again"), 0u);

    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), 2u);
    EXPECT_EQ(ff[0][kIns1], "still");
    EXPECT_EQ(ff[1][kIns1], "again");
    EXPECT_EQ(AlertExitLog().size(), 2u);
}

// Odd severities always go out; 2 not when the level word's low three bits
// are 1; 4 not when they are 1 or 2; 0 never. The word is read at each report.
TEST_F(PrbTest, LevelFilter)
{
    ASSERT_EQ(UtlPrbStrt("DAZE", &level), 0u);
    struct Case {
        ULONG level, severity;
        bool out;
    } cases[] = {
        {1, 1, true}, {1, 2, false}, {1, 3, true},  {1, 4, false}, {1, 5, true},   {1, 0, false},
        {2, 2, true}, {2, 4, false}, {2, 5, true},  {3, 2, true},  {3, 4, true},   {4, 2, true},
        {4, 4, true}, {4, 0, false}, {9, 2, false}, {9, 4, false}, {10, 4, false}, {12, 4, true},
    };
    std::vector<std::string> expected;
    int n = 0;
    for (const Case &c : cases) {
        level = c.level;
        std::string tag = "case" + std::to_string(n++);
        EXPECT_EQ(UtlPrbMsg(8067, c.severity, nullptr, "filter.c", 10, 0, nullptr, tag.c_str()), 0u) << tag;
        if (c.out)
            expected.push_back(tag);
    }
    std::vector<std::string> got;
    for (const Fields &f : FirstFailureLog())
        got.push_back(f.at(kIns1));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(AlertExitLog().size(), expected.size());
}

// A report through UtlPrbMsg reaches the exit and the first-failure log with
// every field; the component given with the report wins over the started one.
TEST_F(PrbTest, UtlPrbMsgReachesExitAndTool)
{
    ASSERT_EQ(UtlPrbStrt("KQZUTDBX", &level), 0u);
    int32_t sql = -1015;
    ASSERT_EQ(UtlPrbMsg(8071, 1, nullptr, "D:\\kqz\\src\\KQZOUTDB.C", 123, 8069, nullptr, "LIBDB", &sql), 0u);
    ASSERT_EQ(
        UtlPrbMsg(8002, 5, "KQZUTSRV", "utactlog.cpp", 99999, 7, nullptr, "LibEndTransaction", &sql, "extra|x\ny"), 0u);

    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), 2u);
    const Fields &r = ff[0];
    ASSERT_EQ(r.size(), static_cast<size_t>(kFfFields));
    EXPECT_EQ(r[kTime].size(), 26u);
    EXPECT_EQ(r[kProbe], "KQZ");
    EXPECT_EQ(r[kNumber], "8071");
    EXPECT_EQ(r[kSeverity], "1");
    EXPECT_EQ(r[kComponent], "KQZUTDBX");
    EXPECT_EQ(r[kSource], "KQZOUTDB");
    EXPECT_EQ(r[kLine], "00123");
    EXPECT_EQ(r[kPid], std::to_string(getpid()));
    EXPECT_EQ(r[kRc], "8069");
    EXPECT_EQ(r[kIns1], "LIBDB");
    EXPECT_EQ(r[kIns2], "-1015");
    EXPECT_EQ(r[kIns3], "");
    EXPECT_NE(r[kText].find("LIBDB"), std::string::npos) << r[kText];
    EXPECT_NE(r[kText].find("-1015"), std::string::npos) << r[kText];
    EXPECT_EQ(r[kText].find('\n'), std::string::npos);

    const Fields &s = ff[1];
    ASSERT_EQ(s.size(), static_cast<size_t>(kFfFields));
    EXPECT_EQ(s[kComponent], "KQZUTSRV");
    EXPECT_EQ(s[kSource], "utactlog");
    EXPECT_EQ(s[kLine], "99999");
    EXPECT_EQ(s[kIns1], "LibEndTransaction");
    EXPECT_EQ(s[kIns2], std::to_string(static_cast<uint32_t>(sql)));
    EXPECT_EQ(s[kIns3], "extra|x\ny") << "a field keeps any byte";

    auto ex = AlertExitLog();
    ASSERT_EQ(ex.size(), 2u);
    ASSERT_EQ(ex[0].size(), static_cast<size_t>(kExitFields));
    EXPECT_EQ(ex[0][eNumber], "8071");
    EXPECT_EQ(ex[0][eSeverity], "1");
    EXPECT_EQ(ex[0][eComponent], "KQZUTDBX");
    EXPECT_EQ(ex[0][eSource], "KQZOUTDB");
    EXPECT_EQ(ex[0][eLine], "00123");
    EXPECT_EQ(ex[0][ePid], std::to_string(getpid()));
    EXPECT_EQ(ex[0][eIns2], "-1015");
    EXPECT_EQ(ex[0][eText], r[kText]);
}

// The library server's reports take their insert types from the table it
// registers, and its product code as probe id.
TEST_F(PrbTest, LLsPrbMSGReachesExitAndTool)
{
    static const LLSPRBMSGDEF table[] = {{7670, "%s%s%s%li"}, {7735, "%lu%s%s%s"}};
    ASSERT_EQ(LLsPrbSTRT("LIBSERVR", "KQZLS", 0, table, 2), 0u);
    int32_t sql = -803;
    uint32_t position = 8;
    ASSERT_EQ(LLsPrbMSG(7670, 2, 4711, nullptr, "libserver\\KQZPLLDP.CPP", 77, "Define Patron", "PATRON",
                        "InsertPatron", &sql),
              0u);
    ASSERT_EQ(LLsPrbMSG(7735, 2, 0, nullptr, "KQZPLLCM.CPP", 1300, &position, "X.B", "'.'", "expected"), 0u);
    ASSERT_EQ(LLsPrbMSG(7437, 2, 0, nullptr, "KQZPLLCM.CPP", 1301, "Request", "Table Refresh"), 0u);

    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), 3u);
    const Fields &r = ff[0];
    ASSERT_EQ(r.size(), static_cast<size_t>(kFfFields));
    EXPECT_EQ(r[kProbe], "KQZLS");
    EXPECT_EQ(r[kNumber], "7670");
    EXPECT_EQ(r[kSeverity], "2");
    EXPECT_EQ(r[kComponent], "LIBSERVR");
    EXPECT_EQ(r[kSource], "KQZPLLDP");
    EXPECT_EQ(r[kLine], "00077");
    EXPECT_EQ(r[kPid], std::to_string(getpid()));
    EXPECT_EQ(r[kRc], "4711");
    EXPECT_EQ((Fields{r[kIns1], r[kIns2], r[kIns3], r[kIns4]}),
              (Fields{"Define Patron", "PATRON", "InsertPatron", "-803"}));
    EXPECT_NE(r[kText].find("PATRON"), std::string::npos) << r[kText];
    EXPECT_EQ(ff[1][kIns1], "8");
    EXPECT_EQ(ff[2][kIns2], "Table Refresh") << "a number the table lacks has text inserts";

    auto ex = AlertExitLog();
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0][eComponent], "LIBSERVR");
    EXPECT_EQ(ex[0][eRc], "4711");
    EXPECT_EQ(ex[0][eIns4], "-803");
}

// The wrappers' own table types the inserts of the numbers it knows; others
// are texts, and a missing insert is empty.
TEST_F(PrbTest, InsertTypesFollowTheMessageNumber)
{
    ASSERT_EQ(UtlPrbStrt("KQZUTDBX", &level), 0u);
    int32_t sql = -204;
    uint32_t big = 4000000000u;
    struct Case {
        ULONG number;
        const void *ins[4];
        Fields want;
    } cases[] = {
        {8073, {&sql, "QDTQDTABLES", nullptr, nullptr}, {"-204", "QDTQDTABLES", "", ""}},
        {8076, {&sql, "T1", "LIBDB", nullptr}, {"-204", "T1", "LIBDB", ""}},
        {8081, {&big, nullptr, nullptr, nullptr}, {"4000000000", "", "", ""}},
        {8003, {&big, "LibEndTransaction", &big, nullptr}, {"4000000000", "LibEndTransaction", "4000000000", ""}},
        {8999, {"free", "text", nullptr, "four"}, {"free", "text", "", "four"}},
    };
    for (const Case &c : cases)
        ASSERT_EQ(UtlPrbMsg(c.number, 1, nullptr, "t.c", 1, 0, nullptr, c.ins[0], c.ins[1], c.ins[2], c.ins[3]), 0u);
    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), std::size(cases));
    for (size_t i = 0; i < ff.size(); ++i) {
        SCOPED_TRACE(cases[i].number);
        EXPECT_EQ((Fields{ff[i][kIns1], ff[i][kIns2], ff[i][kIns3], ff[i][kIns4]}), cases[i].want);
    }
    EXPECT_EQ(ff.back()[kText], PRB_NOFORMAT) << "8999 has no text";
}

// A preformatted text replaces the message file's.
TEST_F(PrbTest, PreformattedText)
{
    ASSERT_EQ(UtlPrbStrt("DAZE", &level), 0u);
    ASSERT_EQ(UtlPrbMsg(9877, 1, nullptr, "lbsmig.c", 5, 9877, "Obj = A StgCls = B", "UNKNOWN ChkProb"), 0u);
    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), 1u);
    EXPECT_EQ(ff[0][kText], "Obj = A StgCls = B");
    EXPECT_EQ(ff[0][kIns1], "UNKNOWN ChkProb");
}

// A probe record carries the caller's probe id and text, but no message text.
TEST_F(PrbTest, ProbeRecord)
{
    ASSERT_EQ(UtlPrbStrt("PURGER", &level), 0u);
    ASSERT_EQ(UtlPrbProb("RC000123", "src\\lbsrec.c", 9732, "Rename input %s", 0, 49, "OLD.NAME", 0), 0u);
    auto ff = FirstFailureLog();
    ASSERT_EQ(ff.size(), 1u);
    EXPECT_EQ(ff[0][kProbe], "RC000123");
    EXPECT_EQ(ff[0][kNumber], "9732");
    EXPECT_EQ(ff[0][kSeverity], "49");
    EXPECT_EQ(ff[0][kComponent], "PURGER");
    EXPECT_EQ(ff[0][kSource], "lbsrec");
    EXPECT_EQ(ff[0][kIns1], "Rename input OLD.NAME");
    EXPECT_EQ(ff[0][kText], "");
    EXPECT_EQ(AlertExitLog().size(), 1u);
}

// When the tool cannot be loaded the wrappers still start, call the exit
// and answer 0.
TEST_F(PrbTest, WithoutTheToolOnlyTheExit)
{
    std::ofstream(fs::path(root) / "DLL" / (std::string(PRB_TOOL_MODULE) + ".so")) << "not a module";
    ASSERT_EQ(UtlPrbStrt("KQZOSA", &level), 0u);
    ASSERT_EQ(LLsPrbSTRT("LIBSERVR", nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(UtlPrbMsg(8517, 1, nullptr, "sautil.c", 12, 0, nullptr, "6100"), 0u);
    EXPECT_EQ(LLsPrbMSG(7671, 2, 100, nullptr, "KQZPLLIT", 13, "Select Item"), 0u);
    EXPECT_EQ(UtlPrbProb("RC000001", "a.c", 9732, "Copy input %s", 0, 49, "A", 0), 0u);
    auto ex = AlertExitLog();
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0][eNumber], "8517");
    EXPECT_EQ(ex[1][eNumber], "7671");
    EXPECT_EQ(ex[1][eComponent], "LIBSERVR");
    EXPECT_FALSE(fs::exists(fs::path(root) / "LOG" / PRB_LOG_FILE));
    EXPECT_EQ(UtlPrbStop(), 0u);
    EXPECT_EQ(LLsPrbSTOP(), 0u);
}

// Problem records name users, items and statements: the first-failure log
// and the folder made for it are the owner's alone, whatever the umask lets
// through.
TEST_F(PrbTest, TheFirstFailureLogIsOwnerOnly)
{
    ASSERT_EQ(UtlPrbStrt("KQZUTDBX", &level), 0u);
    fs::remove_all(fs::path(root) / "LOG");
    const mode_t old = umask(0);
    const APIRET rc = UtlPrbMsg(8071, 1, nullptr, "a.c", 1, 8069, nullptr, "LIBDB");
    umask(old);
    ASSERT_EQ(rc, 0u);
    struct stat st {};
    ASSERT_EQ(stat((fs::path(root) / "LOG" / PRB_LOG_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((fs::path(root) / "LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(UtlPrbStop(), 0u);
}

// Line breaks inside a message become blanks, the final one goes; a missing
// number shows "**NOFORMAT**".
TEST_F(PrbTest, FormatMsg)
{
    char buf[256];
    ASSERT_EQ(UtlPrbFormatMsg(100, 1, PRB_TEST_MSG, "A", "B", nullptr, nullptr, sizeof buf, buf), 0u);
    EXPECT_STREQ(buf, "First line A second line B third line");
    ASSERT_EQ(UtlPrbFormatMsg(101, 1, PRB_TEST_MSG, "x", "y", "z", "w", sizeof buf, buf), 0u);
    EXPECT_STREQ(buf, "KQZ0101E: Failed: x y z w");
    char small[8];
    ASSERT_EQ(UtlPrbFormatMsg(100, 1, PRB_TEST_MSG, "A", "B", nullptr, nullptr, sizeof small, small), 0u);
    EXPECT_STREQ(small, "First l");
    EXPECT_EQ(UtlPrbFormatMsg(102, 1, PRB_TEST_MSG, nullptr, nullptr, nullptr, nullptr, sizeof buf, buf),
              static_cast<APIRET>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_STREQ(buf, PRB_NOFORMAT);
    EXPECT_EQ(UtlPrbFormatMsg(100, 1, PRB_TEST_MSG, "A", "B", nullptr, nullptr, 0, buf),
              static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    // The product's files are found under the build's root.
    ASSERT_EQ(
        UtlPrbFormatMsg(9920, 2, "KQZOUTMS.MSG", "USER1", "WS1", "2024-01-02-03.04.05.000000", "0", sizeof buf, buf),
        0u);
    EXPECT_NE(std::string(buf).find("USER1"), std::string::npos) << buf;
    EXPECT_EQ(std::string(buf).find_first_of("\r\n"), std::string::npos);
}

// A message file that cannot be used leaves a record, and a formatted
// message, that says which file and why, never only "**NOFORMAT**": an
// operator reading the log can mend the installation.
TEST_F(PrbTest, AMessageFileThatCannotBeUsedIsNamedWithItsCause)
{
    const fs::path file = fs::path(root) / PRB_MSG_FILE;
    const fs::path shipped = fs::path(KqzBuildRootDir()) / PRB_MSG_FILE;
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *cause;
    };
    const Case cases[] = {
        {"an empty file", [&] { std::ofstream{file}; }, "is empty"},
        {"a text that was never compiled", [&] { std::ofstream(file) << "KQZ\nKQZ8071E: Not compiled.\n"; },
         "is damaged"},
        {"the shipped file cut short",
         [&] {
             fs::copy_file(shipped, file);
             fs::resize_file(file, fs::file_size(shipped) / 2);
         },
         "is damaged"},
        {"a folder", [&] { fs::create_directory(file); }, "is not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
    };
    int32_t sql = -911;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        fs::remove(fs::path(root) / "LOG" / PRB_LOG_FILE);
        c.make();
        ASSERT_EQ(UtlPrbStrt("KQZUTDBX", &level), 0u);
        ASSERT_EQ(LLsPrbSTRT("LIBSERVR", nullptr, 0, nullptr, 0), 0u);
        ASSERT_EQ(UtlPrbMsg(8071, 1, nullptr, "a.c", 1, 0, nullptr, "LIBDB", &sql), 0u);
        ASSERT_EQ(LLsPrbMSG(7055, 2, 0, nullptr, "KQZPLLCN", 2, "KQZADMIN", "WS1"), 0u);
        auto ff = FirstFailureLog();
        ASSERT_EQ(ff.size(), 2u);
        for (const auto &[record, number] : {std::pair{ff[0], "KQZ8071"}, std::pair{ff[1], "KQZ7055"}}) {
            const std::string &text = record.at(kText);
            EXPECT_EQ(text.rfind(number, 0), 0u) << text;
            EXPECT_NE(text.find(file.string()), std::string::npos) << text;
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        }
        char buf[512];
        EXPECT_NE(UtlPrbFormatMsg(8071, 1, PRB_MSG_FILE, "LIBDB", nullptr, nullptr, nullptr, sizeof buf, buf), 0u);
        EXPECT_NE(std::string(buf).find(file.string() + " " + c.cause), std::string::npos) << buf;
        EXPECT_EQ(UtlPrbStop(), 0u);
        EXPECT_EQ(LLsPrbSTOP(), 0u);
    }
    fs::remove_all(file);

    // A file that is nowhere: by name, where it was looked for; by path, that path.
    char buf[512];
    EXPECT_EQ(UtlPrbFormatMsg(8071, 1, "NOSUCH.MSG", "LIBDB", nullptr, nullptr, nullptr, sizeof buf, buf),
              static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(std::string(buf).find("NOSUCH.MSG is missing"), std::string::npos) << buf;
    EXPECT_NE(std::string(buf).find(root), std::string::npos) << buf;
    const std::string gone = root + "/GONE.MSG";
    EXPECT_EQ(UtlPrbFormatMsg(8071, 1, gone.c_str(), "LIBDB", nullptr, nullptr, nullptr, sizeof buf, buf),
              static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(std::string(buf).find(gone + " is missing"), std::string::npos) << buf;
    // The shipped file again: a number it lacks still shows "**NOFORMAT**".
    EXPECT_EQ(UtlPrbFormatMsg(8998, 1, PRB_MSG_FILE, nullptr, nullptr, nullptr, nullptr, sizeof buf, buf),
              static_cast<APIRET>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_STREQ(buf, PRB_NOFORMAT);
}

// The sequence numbers (insert 1, "writer.number") of each writer's records
// in the old log and then the current one.
std::map<std::string, std::vector<int>> SequencesByWriter(const std::vector<Fields> &records)
{
    std::map<std::string, std::vector<int>> out;
    for (const Fields &f : records) {
        EXPECT_EQ(f.size(), static_cast<size_t>(kFfFields)) << "a line was mixed or cut";
        if (f.size() != static_cast<size_t>(kFfFields))
            continue;
        const std::string &tag = f[kIns1];
        const size_t dot = tag.find('.');
        out[tag.substr(0, dot)].push_back(std::stoi(tag.substr(dot + 1)));
    }
    return out;
}

// The first-failure log is bounded: a record that would take it past its
// bound moves it to the old log first, so the two files stay within the
// bound each and together hold every newest record, in order, whole.
TEST_F(PrbTest, TheFirstFailureLogKeepsItsNewestRecordsWithinItsBound)
{
    ASSERT_EQ(UtlPrbStrt("KQZUTDBX", &level), 0u);
    const fs::path log = fs::path(root) / "LOG" / PRB_LOG_FILE;
    const fs::path old = fs::path(root) / "LOG" / PRB_LOG_OLD_FILE;
    const std::string filler(200, 'x');
    int written = 0, moves = 0;
    uintmax_t last = 0, record = 0;
    for (; moves < 2 && written < 100000; ++written) {
        const std::string tag = "w." + std::to_string(written);
        ASSERT_EQ(UtlPrbMsg(8067, 2, nullptr, "bound.c", 1, 0, nullptr, tag.c_str(), filler.c_str(), filler.c_str(),
                            filler.c_str()),
                  0u);
        const uintmax_t size = fs::file_size(log);
        ASSERT_LE(size, PRB_LOG_MAX_BYTES) << written;
        if (size < last)
            ++moves;
        else
            record = std::max(record, size - last);
        last = size;
    }
    ASSERT_EQ(moves, 2) << "the log was never moved aside";
    const uintmax_t oldSize = fs::file_size(old);
    EXPECT_LE(oldSize, PRB_LOG_MAX_BYTES);
    EXPECT_GT(oldSize + record, PRB_LOG_MAX_BYTES) << "the old log was moved before it was full";
    struct stat st {};
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::vector<Fields> both = ReadRecords(old);
    const size_t inOld = both.size();
    for (Fields &f : ReadRecords(log))
        both.push_back(std::move(f));
    ASSERT_GT(inOld, 0u);
    const std::vector<int> seq = SequencesByWriter(both)["w"];
    ASSERT_FALSE(seq.empty());
    for (size_t i = 0; i < seq.size(); ++i)
        ASSERT_EQ(seq[i], seq.front() + static_cast<int>(i)) << "a record is missing or out of order";
    EXPECT_EQ(seq.back(), written - 1) << "the newest record is kept";
}

// Processes reporting at once move a full log aside once: no line is mixed,
// both files stay within the bound, and what each writer wrote since the
// last move but one is there whole and in order, up to its last record.
TEST_F(PrbTest, ProcessesReportingAtOnceKeepTheBoundAndEveryNewestRecord)
{
    constexpr int kWriters = 4, kEach = 4000;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(ForkChild([w] {
            ULONG childLevel = 4;
            if (UtlPrbStrt("KQZUTDBX", &childLevel) != 0)
                return 1;
            const std::string filler(200, 'y');
            for (int i = 0; i < kEach; ++i) {
                const std::string tag = std::to_string(w) + "." + std::to_string(i);
                if (UtlPrbMsg(8067, 2, nullptr, "bound.c", 1, 0, nullptr, tag.c_str(), filler.c_str(), filler.c_str(),
                              filler.c_str()) != 0)
                    return 2;
            }
            return UtlPrbStop() == 0 ? 0 : 3;
        }));
    }
    for (pid_t p : writers)
        EXPECT_EQ(WaitChild(p), 0);
    const fs::path log = fs::path(root) / "LOG" / PRB_LOG_FILE;
    const fs::path old = fs::path(root) / "LOG" / PRB_LOG_OLD_FILE;
    EXPECT_LE(fs::file_size(log), PRB_LOG_MAX_BYTES);
    ASSERT_TRUE(fs::exists(old)) << "the log was never moved aside";
    EXPECT_LE(fs::file_size(old), PRB_LOG_MAX_BYTES);
    std::vector<Fields> both = ReadRecords(old);
    for (Fields &f : ReadRecords(log))
        both.push_back(std::move(f));
    for (const auto &[writer, seq] : SequencesByWriter(both)) {
        SCOPED_TRACE("writer " + writer);
        for (size_t i = 0; i < seq.size(); ++i)
            ASSERT_EQ(seq[i], seq.front() + static_cast<int>(i)) << "a record is missing or out of order";
        EXPECT_EQ(seq.back(), kEach - 1);
    }
    // Only a full log was moved aside: two writers that both found the log
    // full would move the second's fresh one over it.
    EXPECT_GT(fs::file_size(old) + 2048, PRB_LOG_MAX_BYTES);
}

} // namespace
