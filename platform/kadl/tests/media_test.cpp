// The media command, run as a program under a fresh root: what it changes,
// and the command lines and names it refuses before touching anything.
#include "fixture.h"

#include "kqz/kadl_admin.h"

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

int RunMedia(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string program = KQZ_MEDIA_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return WaitChild(pid);
}

using MediaCommand = FreshRoot;

TEST_F(MediaCommand, InsertsAndEjectsDiskettesAndRefusesBadNames)
{
    WriteHost(root + "/" + DRIVE_TABLE, "A REMOVABLE DRIVES/A\nC FIXED DRIVES/C\n");
    fs::create_directories(root + "/DRIVES/C");
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"diskette", "D1", "DISK1", "00001111"}, 0},
        {{"diskette", "../D2", "DISK2"}, 1},
        {{"diskette", "D3", "LABELTOOLONG1"}, 1},
        {{"diskette", "D4", "DISK4", "XYZ"}, 2},
        {{"insert", "A", "NOSUCH"}, 1},
        {{"insert", "A", ".."}, 1},
        {{"insert", "C", "D1"}, 1}, // a fixed drive's real directory is never replaced
        {{"insert", "AB", "D1"}, 2},
        {{"insert", "A", "D1"}, 0},
        {{"bogus"}, 2},
        {{}, 2},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(RunMedia(c.args), c.exit);
    }
    EXPECT_FALSE(fs::exists(root + "/MEDIA/D2"));
    EXPECT_TRUE(fs::is_directory(root + "/DRIVES/C"));
    FSINFO fi{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &fi, sizeof fi), NO_ERROR);
    EXPECT_STREQ(fi.szVolLabel, "DISK1");
    EXPECT_EQ(fi.ulVSN, 0x1111u);
    EXPECT_EQ(RunMedia({"eject", "A"}), 0);
    EXPECT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &fi, sizeof fi), static_cast<APIRET>(ERROR_NOT_READY));
    EXPECT_EQ(RunMedia({"eject", "C"}), 1);
}

TEST_F(MediaCommand, BuildsAnOpticalLibraryAndAJukebox)
{
    WriteHost(root + "/" + DRIVE_TABLE, "E OPTICAL DRIVES/E\n");
    fs::create_directories(root + "/DRIVES/E");
    EXPECT_EQ(RunMedia({"optical", "E", "2", "0"}), 0);
    EXPECT_EQ(RunMedia({"platter", "E", "PLAT1", "0000ABCD", "6442450944"}), 0);
    EXPECT_EQ(RunMedia({"platter", "E", "PLAT1", "0000ABCD", "1000"}), 1); // there already
    EXPECT_EQ(RunMedia({"optical", "F", "1", "0"}), 1);                    // not an optical library
    FILESTATUS4 fs4{};
    EXPECT_EQ(DosQueryPathInfo("E:\\PLAT1", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    EXPECT_GT(fs4.cbList, 4u);
    EXPECT_EQ(RunMedia({"optical", "E", "2", "0", "failed"}), 0);
    EXPECT_EQ(DosQueryPathInfo("E:\\PLAT1", FIL_QUERYEASIZE, &fs4, sizeof fs4), static_cast<APIRET>(ERROR_NOT_READY));

    EXPECT_EQ(RunMedia({"jukebox", "library", "LIB1", "4", "JK"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "library", "LIB2", "4", "J"}), 1); // J belongs to LIB1
    EXPECT_EQ(RunMedia({"jukebox", "platter", "P1", "SIDEA", "1", "SIDEB", "2"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "slot", "P1", "LIB1"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "next", "mount", "73"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "next", "format", "73"}), 1);
    EXPECT_EQ(RunMedia({"jukebox", "hide", "J", "maybe"}), 2);
    bool inSlot = false, next = false;
    for (const std::string &line : kqz::kadl::Describe()) {
        inSlot = inSlot || line.rfind("platter P1 LIB1 1 ", 0) == 0;
        next = next || line == "next mount 73";
    }
    EXPECT_TRUE(inSlot);
    EXPECT_TRUE(next);
    EXPECT_EQ(RunMedia({"jukebox", "shelf", "P1"}), 0);
}

} // namespace
