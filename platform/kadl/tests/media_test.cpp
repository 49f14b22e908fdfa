// The media command, run as a program under a fresh root: what it changes,
// and the command lines and names it refuses before touching anything.
#include "fixture.h"

#include "kqz/kadl_admin.h"
#include "kqz/media.h"

#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

int RunMedia(const std::vector<std::string> &args)
{
    // These pointers lead into program and copy, so both strings must outlive the spawn and copy
    // must not grow once its elements are taken.
    std::vector<char *> argv;
    std::string program = KQZ_MEDIA_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error rather than setting errno. The -1 matches no exit code the
    // tests expect, so a program that cannot start fails the check.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return WaitChild(pid);
}

using MediaCommand = FreshRoot;

TEST_F(MediaCommand, InsertsAndEjectsDiskettesAndRefusesBadNames)
{
    WriteHost(root + "/" + DRIVE_TABLE, "A REMOVABLE DRIVES/A\nC FIXED DRIVES/C\n");
    // C gets a real directory, while nothing is made for A: its first insert has to create the
    // link.
    fs::create_directories(root + "/DRIVES/C");
    // The cases run in order against one root: D1 must exist before it is inserted. Exit 1 is a
    // change the library refused, such as a label of 13 characters where 11 is the limit; exit 2
    // is a command line the program could not parse, such as the serial XYZ or the drive AB.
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
    // Taken literally, "../D2" below MEDIA/DISKETTES would have landed here.
    EXPECT_FALSE(fs::exists(root + "/MEDIA/D2"));
    EXPECT_TRUE(fs::is_directory(root + "/DRIVES/C"));
    FSINFO fi{};
    // Drive 1 is A. The label and serial come back from D1's record, the serial read as hex:
    // 00001111 is 0x1111.
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &fi, sizeof fi), NO_ERROR);
    EXPECT_STREQ(fi.szVolLabel, "DISK1");
    EXPECT_EQ(fi.ulVSN, 0x1111u);
    EXPECT_EQ(RunMedia({"eject", "A"}), 0);
    EXPECT_EQ(DosQueryFSInfo(1, FSIL_VOLSER, &fi, sizeof fi), static_cast<APIRET>(ERROR_NOT_READY));
    // C's real directory is refused by eject as it was by insert.
    EXPECT_EQ(RunMedia({"eject", "C"}), 1);
}

TEST_F(MediaCommand, BuildsAnOpticalLibraryAndAJukebox)
{
    WriteHost(root + "/" + DRIVE_TABLE, "E OPTICAL DRIVES/E\n");
    fs::create_directories(root + "/DRIVES/E");
    EXPECT_EQ(RunMedia({"optical", "E", "2", "0"}), 0);
    // 6442450944 bytes is 6 GiB, more than 32 bits hold, so the capacity must travel as 64 bits.
    // With no FREE or NAME given, the free space equals the capacity and the name is the label.
    EXPECT_EQ(RunMedia({"platter", "E", "PLAT1", "0000ABCD", "6442450944"}), 0);
    EXPECT_EQ(RunMedia({"platter", "E", "PLAT1", "0000ABCD", "1000"}), 1); // there already
    EXPECT_EQ(RunMedia({"optical", "F", "1", "0"}), 1);                    // not an optical library
    FILESTATUS4 fs4{};
    EXPECT_EQ(DosQueryPathInfo("E:\\PLAT1", FIL_QUERYEASIZE, &fs4, sizeof fs4), NO_ERROR);
    // More than 4 bytes means the list holds more than its own length field.
    EXPECT_GT(fs4.cbList, 4u);
    // Sets the same library again with another mode; the path that was found above must now answer
    // not ready.
    EXPECT_EQ(RunMedia({"optical", "E", "2", "0", "failed"}), 0);
    EXPECT_EQ(DosQueryPathInfo("E:\\PLAT1", FIL_QUERYEASIZE, &fs4, sizeof fs4), static_cast<APIRET>(ERROR_NOT_READY));

    EXPECT_EQ(RunMedia({"jukebox", "library", "LIB1", "4", "JK"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "library", "LIB2", "4", "J"}), 1); // J belongs to LIB1
    EXPECT_EQ(RunMedia({"jukebox", "platter", "P1", "SIDEA", "1", "SIDEB", "2"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "slot", "P1", "LIB1"}), 0);
    EXPECT_EQ(RunMedia({"jukebox", "next", "mount", "73"}), 0);
    // The line parses, since 73 is a number, so the unknown call name is refused by the library
    // with 1. The "maybe" below fails in the program's own parsing and gives 2.
    EXPECT_EQ(RunMedia({"jukebox", "next", "format", "73"}), 1);
    EXPECT_EQ(RunMedia({"jukebox", "hide", "J", "maybe"}), 2);
    bool inSlot = false, next = false;
    for (const std::string &line : kqz::kadl::Describe()) {
        // A prefix test: the platter must be in slot 1 of LIB1, whatever follows on the line.
        inSlot = inSlot || line.rfind("platter P1 LIB1 1 ", 0) == 0;
        // No mount has been called since, so the chosen result is still waiting.
        next = next || line == "next mount 73";
    }
    EXPECT_TRUE(inSlot);
    EXPECT_TRUE(next);
    EXPECT_EQ(RunMedia({"jukebox", "shelf", "P1"}), 0);
}

TEST_F(MediaCommand, MountsBelongToTheirProcessAndDieWithIt)
{
    std::string why;
    // A single letter gives the library a single drive, so one mount is enough to leave none for
    // the other platter.
    ASSERT_EQ(kqz::kadl::DefineLibrary("LIB1", 4, "J", &why), 0) << why;
    ASSERT_EQ(kqz::kadl::DefinePlatter("P1", "SA1", 1, "SB1", 2, &why), 0) << why;
    ASSERT_EQ(kqz::kadl::DefinePlatter("P2", "SA2", 3, "SB2", 4, &why), 0) << why;
    ASSERT_EQ(kqz::kadl::PutInSlot("P1", "LIB1", &why), 0) << why;
    ASSERT_EQ(kqz::kadl::PutInSlot("P2", "LIB1", &why), 0) << why;
    KADL_LIBRARY lib{};
    std::snprintf(lib.szName, sizeof lib.szName, "LIB1");
    // Made before the fork so that both processes hold them: fromChild brings back the result of
    // the mount, toChild tells the child to end.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t child = ForkChild([&] {
        char drive[KADL_DRIVE_SIZE];
        char rc = static_cast<char>(KADLMOUNTVOLUME(&lib, "SA1", 0, 1, 1, 0, drive, 5));
        if (write(fromChild[1], &rc, 1) != 1)
            return 1;
        char go = 0;
        return read(toChild[0], &go, 1) == 1 ? 0 : 1; // holds the mount until told
    });
    char rc = 1;
    // Blocks until the child has tried its mount, so the checks below cannot run ahead of it.
    ASSERT_EQ(read(fromChild[0], &rc, 1), 1);
    ASSERT_EQ(rc, 0);
    // Mount id 5 of another process is not this one's to end; the only
    // drive is held.
    EXPECT_EQ(KADLDISMOUNTVOLUME(5), KADL_RC_NO_SUCH_MOUNT);
    char drive[KADL_DRIVE_SIZE];
    EXPECT_EQ(KADLMOUNTVOLUME(&lib, "SA2", 0, 1, 1, 0, drive, 6), KADL_RC_NO_DRIVE);
    // Once it has died its mount is given up.
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    // The child must be gone before the next mount, as it exits without dismounting and its death
    // alone frees the drive.
    ASSERT_EQ(WaitChild(child), 0);
    // The same call that found no drive above now gets J.
    EXPECT_EQ(KADLMOUNTVOLUME(&lib, "SA2", 0, 1, 1, 0, drive, 6), 0);
    EXPECT_STREQ(drive, "J:");
    EXPECT_EQ(KADLDISMOUNTVOLUME(6), 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
}

TEST_F(MediaCommand, DiskettesAndPlatterSidesHaveTheCapacityOfTheirKind)
{
    // Not the host file system's size: a volume that size would never fill.
    WriteHost(root + "/" + DRIVE_TABLE, "A REMOVABLE DRIVES/A\nP FIXED JUKEBOX/PLATTERS/P1/A\n"
                                        "Q FIXED JUKEBOX/PLATTERS/P1/B\n");
    ASSERT_EQ(RunMedia({"diskette", "D1", "DISK1"}), 0);
    ASSERT_EQ(RunMedia({"insert", "A", "D1"}), 0);
    // The platter stays on the shelf: P and Q reach its two sides through the directories named in
    // the drive table, with no mount.
    ASSERT_EQ(RunMedia({"jukebox", "platter", "P1", "SIDEA", "1", "SIDEB", "2"}), 0);
    const struct {
        char letter;
        uint64_t capacity;
    } cases[] = {{'A', kqz::media::kDisketteCapacity}, {'P', KADL_SIDE_CAPACITY}, {'Q', KADL_SIDE_CAPACITY}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        FSALLOCATE alloc{};
        ASSERT_EQ(DosQueryFSInfo(static_cast<ULONG>(c.letter - 'A' + 1), FSIL_ALLOC, &alloc, sizeof alloc), NO_ERROR);
        // Widened before multiplying, so the bytes per unit are computed in 64 bits.
        const uint64_t unit = uint64_t{alloc.cSectorUnit} * alloc.cbSector;
        EXPECT_EQ(uint64_t{alloc.cUnit}, c.capacity / unit);
        // Only the label record is on the new medium.
        EXPECT_EQ(uint64_t{alloc.cUnitAvail}, (c.capacity - 1) / unit);
    }
}

} // namespace
