/*
 * The main program's rules: DA_TERM.LOG trimmed at each start (its last 4096
 * bytes from the first "=", emptied without one, a small one untouched, never
 * followed through a symbolic link, created owner-only) and its stamped
 * lines; the window's place from a saved one beyond the screen and from none;
 * the title's view tail after a cut at "%" or " - "; and the entries of
 * KQZEXITS, refused rather than cut.
 */
#include "imgparts.h"

#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace kqz::img;

class TermLog : public FreshRoot {};

TEST_F(TermLog, IsTrimmedAtEachStart)
{
    struct Row {
        const char *what;
        std::string before, after;
    };
    const std::string banner = "=====\nStarting QM Client";
    const std::string filler5000(5000, 'x');
    std::string withBanner = std::string(4000, 'a') + banner + std::string(1000, 'b');
    const Row rows[] = {
        {"5000 bytes without = in the last 4096 are emptied", filler5000, ""},
        {"the last 4096 from the first =", withBanner,
         withBanner.substr(withBanner.size() - 4096).substr(withBanner.substr(withBanner.size() - 4096).find('='))},
        {"a small log stays", "short=log\n", "short=log\n"},
        {"exactly 4096 bytes stay", std::string(4096, 'y'), std::string(4096, 'y')},
    };
    const std::string path = TermLogPath();
    for (const Row &row : rows) {
        WriteHost(path, row.before);
        EXPECT_TRUE(TrimTermLog(path)) << row.what;
        EXPECT_EQ(ReadHost(path), row.after) << row.what;
    }
    // None yet: nothing to trim, and no failure.
    ::unlink(path.c_str());
    EXPECT_TRUE(TrimTermLog(path));
}

TEST_F(TermLog, IsOwnerOnlyAndNeverALink)
{
    const std::string path = TermLogPath();
    ASSERT_TRUE(AppendTermLog(path, "line\n"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::unlink(path.c_str());
    const std::string target = root + "/elsewhere";
    WriteHost(target, std::string(5000, 'z'));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(AppendTermLog(path, "line\n"));
    EXPECT_FALSE(TrimTermLog(path));
    EXPECT_EQ(ReadHost(target), std::string(5000, 'z'));
}

TEST(TermLogLine, StampFormat)
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 30;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    EXPECT_EQ(StampedLine("Received Close message", 42, when, 3),
              "Received Close message    on pid [00042] 2026/12/30 at 09:05:07.03\n");
    EXPECT_EQ(StampedLine("Ending QM Client", 123456, when, 99),
              "Ending QM Client          on pid [123456] 2026/12/30 at 09:05:07.99\n");
}

TEST(MainWindowPlace, SavedPlacesAndTheDefault)
{
    struct Row {
        const char *what;
        Geometry saved, want;
    } rows[] = {
        {"inside the screen", {100, 200, 300, 400}, {100, 200, 300, 400}},
        {"beyond the right edge", {900, 100, 300, 200}, {724, 100, 290, 200}},
        {"beyond the top", {10, 700, 300, 200}, {10, 568, 300, 190}},
        {"beyond both", {900, 700, 300, 200}, {724, 568, 290, 190}},
        {"a negative corner", {-20, -5, 300, 200}, {0, 0, 300, 200}},
        {"zero width: the default", {100, 100, 0, 200}, {51, 576, 512, 192}},
        {"zero size: the default", {0, 0, 0, 0}, {51, 576, 512, 192}},
    };
    for (const Row &r : rows) {
        const Geometry g = WindowGeometry(r.saved, 1024, 768);
        EXPECT_EQ(g.x, r.want.x) << r.what;
        EXPECT_EQ(g.y, r.want.y) << r.what;
        EXPECT_EQ(g.cx, r.want.cx) << r.what;
        EXPECT_EQ(g.cy, r.want.cy) << r.what;
    }
}

TEST(MainWindowTitle, TheTailNamesTheView)
{
    const char *icons = " - Icon View", *details = " - Details View";
    struct Row {
        const char *title, *tail, *want;
    } rows[] = {
        {"Document Imaging Client", icons, "Document Imaging Client - Icon View"},
        {"Document Imaging Client - Icon View", details, "Document Imaging Client - Details View"},
        {"Document Imaging Client - Details View", icons, "Document Imaging Client - Icon View"},
        {"Client %s - here", details, "Client - Details View"},
        {"Client%", icons, "Client - Icon View"},
        {"A - B - C", icons, "A - B - Icon View"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TitleWithView(r.title, r.tail), r.want) << r.title;
}

TEST(UserExitSetting, PairsAreTakenOrRefusedWhole)
{
    const UserExitList two = ParseUserExits("p1,MOD1;;p2,MOD2");
    EXPECT_EQ(two.exits, (std::vector<UserExitName>{{"p1", "MOD1"}, {"p2", "MOD2"}}));
    EXPECT_TRUE(two.refused.empty());
    const UserExitList bad = ParseUserExits(" ok , MOD1 ;PROCEDURE9,MOD2;p3,../lib;p4;p5,MODULE$#");
    EXPECT_EQ(bad.exits, (std::vector<UserExitName>{{"ok", "MOD1"}, {"p5", "MODULE$#"}}));
    EXPECT_EQ(bad.refused, (std::vector<std::string>{"PROCEDURE9,MOD2", "p3,../lib", "p4"}));
    std::string many;
    for (int i = 0; i < 102; ++i)
        many += "p" + std::to_string(i) + ",M;";
    const UserExitList hundred = ParseUserExits(many);
    EXPECT_EQ(hundred.exits.size(), kMaxUserExits);
    EXPECT_EQ(hundred.refused, (std::vector<std::string>{"p100,M", "p101,M"}));
    EXPECT_TRUE(ParseUserExits("").exits.empty());
}

} // namespace
