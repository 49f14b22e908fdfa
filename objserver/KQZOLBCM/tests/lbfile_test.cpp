// Object file names and file operations: the naming rules, hostile names,
// bucket searches, archive names, directory pruning and copies (also one
// killed half-way).
#include "fixture.h"
#include "kqzlbfile.h"
#include "kqzlbtrace.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Counts matches, not lines: the search resumes one character behind each hit, so two hits on one
// line count twice.
size_t CountLines(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A fresh root with drive E and the object server's trace on (letter T).
class LbFileTest : public FreshRoot {
protected:
    // The root must exist before the drive directory, and LBS_TRACE must be set before the trace
    // is opened under it.
    void SetUp() override
    {
        FreshRoot::SetUp();
        drive = fs::path(root) / "DRIVES" / "E";
        fs::create_directories(drive);
        ::setenv("LBS_TRACE", "TRACE.TXT", 1);
        LBSInitTrace('T');
    }
    void TearDown() override
    {
        // The trace is closed before the base class takes the root down, since its file lies below
        // that root.
        LBSTermTrace();
        ::unsetenv("LBS_TRACE");
        FreshRoot::TearDown();
    }
    // The letter given to LBSInitTrace takes the place of the last letter of the base name:
    // TRACE.TXT with 'T' becomes TRACT.TXT.
    std::string Trace() const { return ReadHost(fs::path(root) / "LOG" / "TRACT.TXT"); }
    fs::path drive;
};

TEST(LbNames, StagedCachedAndArchivedLayouts)
{
    char path[LBS_MAX_PATH + 1];
    // The number is padded to five digits, so 7 gives 00007, and 65535 fills the field exactly.
    ASSERT_EQ(LbsBuildStagedObjectFileName("S:\\STAGE\\", 7, "A1B2", path), 0);
    EXPECT_STREQ(path, "S:\\STAGE\\00007.A1B2");
    ASSERT_EQ(LbsBuildStagedObjectFileName("S:\\STAGE\\", 65535, "A1B2", path), 0);
    EXPECT_STREQ(path, "S:\\STAGE\\65535.A1B2");
    ASSERT_EQ(LbsBuildCachedObjectFileName("S:\\STAGE\\", "1999-12-31-23.59.59.000000", "A1B2", path), 0);
    EXPECT_STREQ(path, "S:\\STAGE\\A1B2.1999-12-31-23.59.59.000000");
    // Layout 0 puts the volume in five digits and the bucket in two below the given directory.
    // Layout 5 ignores all three and uses the fixed OMS_DATA directory.
    ASSERT_EQ(LbsBuildArchivedObjectFileName(0, "OBJ1", "E:", "\\OBJ\\", 12, 3, "ABCDEFGH.IJK", path), 0);
    EXPECT_STREQ(path, "E:\\OBJ\\00012\\03\\ABCDEFGH.IJK");
    ASSERT_EQ(LbsBuildArchivedObjectFileName(5, "OBJ1", "E:", "\\OBJ\\", 12, 3, "ABCDEFGH.IJK", path), 0);
    EXPECT_STREQ(path, "E:\\OMS_DATA\\ABCDEFGH.IJK");

    // The lookup is process-wide and is put back to null below, so that later tests do not inherit
    // it. This one knows key 9 alone and answers 100 to others.
    LbsSetStringTableLookup([](int32_t key, char *text) -> int32_t {
        if (key != 9)
            return 100;
        std::strcpy(text, "\\TREE\\");
        return 0;
    });
    // Here the bucket argument 9 is the key of the directory text. Layout 4 ignores the object
    // name, 8 folds its parts into the file name, and 2 makes a directory level of each part.
    ASSERT_EQ(LbsBuildArchivedObjectFileName(4, "F1.F2.F3", "E:", "", 0, 9, "X.Y", path), 0);
    EXPECT_STREQ(path, "E:\\TREE\\X.Y");
    ASSERT_EQ(LbsBuildArchivedObjectFileName(8, "F1.F2.F3", "E:", "", 0, 9, "X.Y", path), 0);
    EXPECT_STREQ(path, "E:\\TREE\\F1F2-F3-X.Y");
    ASSERT_EQ(LbsBuildArchivedObjectFileName(2, "F1.F2.F3", "E:", "", 0, 9, "X.Y", path), 0);
    EXPECT_STREQ(path, "E:\\TREE\\F1\\F2\\F3\\X.Y");
    ASSERT_EQ(LbsBuildArchivedObjectFileName(2, "F1.F2.F3", "E:", "", 0, 8, "X.Y", path), 0);
    EXPECT_STREQ(path, "E:"); // failed lookup: the root alone
    LbsSetStringTableLookup(nullptr);

    char name[LBS_MAX_PATH + 1];
    // Later dots belong to the object name, so "00012.AB.CD" gives "AB.CD"; a name without a dot
    // has no object part and is refused.
    ASSERT_EQ(LbsExtractObjectName("00012.AB.CD", name), 0);
    EXPECT_STREQ(name, "AB.CD");
    EXPECT_EQ(LbsExtractObjectName("0001", name), LBS_RC_NO_OBJECT_NAME);

    int32_t position = 0;
    // The position is both input and output: 0 reads "A" and moves to 2, just behind the dot; 2
    // reads "B" and becomes -1, after which a call yields an empty string.
    LbsParseString("A.B", &position, '.', name);
    EXPECT_STREQ(name, "A");
    EXPECT_EQ(position, 2);
    LbsParseString("A.B", &position, '.', name);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(position, -1);
    LbsParseString("A.B", &position, '.', name);
    EXPECT_STREQ(name, "");

    int16_t bucket = 0;
    LbsChooseStoreSubdirectory(1, 7, &bucket);
    EXPECT_EQ(bucket, 7);
    LbsChooseStoreSubdirectory(0, 7, &bucket);
    EXPECT_EQ(bucket, 0);
}

TEST(LbNames, HostileNamesAreRefused)
{
    // Must outlive the array below, which keeps only a pointer to its characters.
    const std::string longName(300, 'A');
    const char *hostile[] = {"..", "..\\..\\ETC", "A/B",  "A\\B", "C:X",    "A..B",
                             "",   "\x01X",       "X\nY", ".",    "\\ROOT", longName.c_str()};
    for (const char *bad : hostile) {
        SCOPED_TRACE(bad);
        // The filler text shows that a refusal empties the caller's buffer rather than leaving an
        // old path in it. It is written again before the second builder because the first has
        // cleared it.
        char path[LBS_MAX_PATH + 1] = "untouched";
        EXPECT_EQ(LbsBuildStagedObjectFileName("S:\\STAGE\\", 1, bad, path), LBS_RC_BAD_NAME);
        EXPECT_STREQ(path, "");
        std::strcpy(path, "untouched");
        EXPECT_EQ(LbsBuildCachedObjectFileName("S:\\STAGE\\", "1999-12-31-23.59.59.000000", bad, path),
                  LBS_RC_BAD_NAME);
        EXPECT_STREQ(path, "");
        EXPECT_EQ(LbsBuildArchivedObjectFileName(0, "OBJ", "E:", "\\OBJ\\", 1, 0, bad, path), LBS_RC_BAD_NAME);
        // The object name is checked too, although layout 0 does not put it in the path.
        EXPECT_EQ(LbsBuildArchivedObjectFileName(0, bad, "E:", "\\OBJ\\", 1, 0, "F.X", path), LBS_RC_BAD_NAME);
        EXPECT_EQ(LbsCheckFileName(bad), LBS_RC_BAD_NAME);
    }
    // A string-table text names directories but never leaves the drive.
    static const char *text;
    // In turn: climbing at the start, climbing after a valid level, an empty level, a drive
    // letter, and a single dot.
    for (const char *bad : {"\\..\\..\\", "\\A\\..\\", "\\A\\\\B\\", "C:\\X\\", "\\.\\"}) {
        SCOPED_TRACE(bad);
        // The text is static because the lookup lambda captures nothing and can reach it only that
        // way.
        text = bad;
        LbsSetStringTableLookup([](int32_t, char *out) -> int32_t {
            std::strcpy(out, text);
            return 0;
        });
        char path[LBS_MAX_PATH + 1];
        EXPECT_EQ(LbsBuildArchivedObjectFileName(4, "OBJ", "E:", "", 0, 2, "F.X", path), LBS_RC_BAD_NAME);
        EXPECT_EQ(LbsBuildArchivedObjectFileName(2, "A.B.C", "E:", "", 0, 2, "F.X", path), LBS_RC_BAD_NAME);
    }
    LbsSetStringTableLookup(nullptr);
}

TEST_F(LbFileTest, HostileNamesCreateNothingOutsideTheDrive)
{
    fs::path outside = fs::path(root) / "OUTSIDE";
    fs::create_directories(outside);
    // With the dots resolved, the first two paths would end in OUTSIDE beside the drives; the
    // third names a second drive inside the path.
    for (const char *path : {"E:\\..\\OUTSIDE\\X", "E:\\A\\..\\..\\OUTSIDE", "E:\\C:\\X"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(LbsCreateDirectory(path), 0);
        EXPECT_NE(LbsDeleteFile(path), 0);
        EXPECT_NE(LbsOSFileCopy("E:\\NONE", path), 0);
        std::string dir = std::string(path) + "\\";
        char name[16];
        char buffer[LBS_MAX_PATH + 1];
        // The generator writes the name it found behind the directory in the same buffer, so it
        // gets a writable copy that ends in a backslash.
        std::strcpy(buffer, dir.c_str());
        EXPECT_EQ(LbsGenerateArchiveFileName(buffer, name), LBS_RC_NO_ARCHIVE_NAME);
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(LbFileTest, BucketSearchAsksInGroupsOfTen)
{
    ASSERT_EQ(LbsCreateVolumeDirectories("E:", "\\OBJ\\", 12, 23), 0);
    EXPECT_TRUE(fs::is_directory(drive / "OBJ" / "00012" / "23"));
    EXPECT_EQ(LbsCreateVolumeDirectories("E:", "\\OBJ\\", 12, 23), 0); // existing directories count as made
    WriteHost(drive / "OBJ" / "00012" / "23" / "FOUND.X", "x");

    // On input this is the number of buckets to search, on output the bucket that held the file.
    // With 25, bucket 23 lies in the third group.
    int16_t bucket = 25;
    uint16_t found = 0;
    char path[LBS_MAX_PATH + 1];
    ASSERT_EQ(LbsFindArchivedObjectByFileName(0, 0, "E:", "\\OBJ\\", 12, &bucket, "FOUND.X", path, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(bucket, 23);
    EXPECT_STREQ(path, "E:\\OBJ\\00012\\23\\FOUND.X");

    bucket = 25;
    found = 0;
    // The trace only grows, so cutting off its earlier length leaves just the lines of the next
    // search.
    std::string before = Trace();
    ASSERT_EQ(LbsFindArchivedObjectByFileName(0, 0, "E:", "\\OBJ\\", 12, &bucket, "NONE.X", path, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(bucket, -1);
    std::string asked = Trace().substr(before.size());
    // 25 buckets are asked for as 10 + 10 + 5. The total of three below rules out further searches
    // of another size.
    EXPECT_EQ(CountLines(asked, "DosSearchPath directories  10"), 2u);
    EXPECT_EQ(CountLines(asked, "DosSearchPath directories  5"), 1u);
    EXPECT_EQ(CountLines(asked, "DosSearchPath"), 3u);

    // With no buckets to search the call still succeeds.
    bucket = 0;
    EXPECT_EQ(LbsFindArchivedObjectByFileName(0, 0, "E:", "\\OBJ\\", 12, &bucket, "NONE.X", path, &found), 0);
}

TEST_F(LbFileTest, ArchiveNamesAreExclusiveAndGiveUpAfterFifty)
{
    fs::create_directories(drive / "ARC");
    char dir[LBS_MAX_PATH + 1] = "E:\\ARC\\";
    char name[16];
    ASSERT_EQ(LbsGenerateArchiveFileName(dir, name), 0);
    EXPECT_EQ(std::strlen(name), 12u);
    EXPECT_EQ(name[8], '.');
    // The generator creates the file as well as choosing the name, which is what reserves it.
    EXPECT_TRUE(fs::exists(drive / "ARC" / name));
    EXPECT_EQ(std::string(dir), std::string("E:\\ARC\\") + name);

    // The names come from the C library's generator: with a known seed all
    // fifty candidates are taken beforehand.
    std::srand(4242);
    for (int i = 0; i < 50; ++i) {
        char candidate[13];
        // Each character takes one draw: 15 bits divided by 2048 give 0 to 15, so 'A' to 'P';
        // 32767 gives 15, hence 'P'. The ninth draw is made and then overwritten by the dot,
        // because skipping it would shift all later names against the generator's.
        for (int j = 0; j < 12; ++j)
            candidate[j] = static_cast<char>('A' + (std::rand() & 0x7FFF) / 2048);
        candidate[8] = '.';
        candidate[12] = '\0';
        WriteHost(drive / "ARC" / candidate, "");
    }
    // The same seed again makes the generator propose exactly the names just taken. The directory
    // is also rewritten, since the first call appended a name to it.
    std::srand(4242);
    std::strcpy(dir, "E:\\ARC\\");
    EXPECT_EQ(LbsGenerateArchiveFileName(dir, name), LBS_RC_NO_ARCHIVE_NAME);
    EXPECT_STREQ(name, "");
}

TEST_F(LbFileTest, EmptyDirectoriesAboveARemovedFileArePrunedButNotTheDrive)
{
    ASSERT_EQ(LbsCreateVolumeDirectories("E:", "\\OBJ\\", 12, 3), 0);
    // The file itself was never created: the pruning works from the path and needs only the
    // directories above its last part.
    char path[] = "E:\\OBJ\\00012\\03\\ABCDEFGH.IJK";
    // Removes 03, then 00012, then OBJ, each being empty once its child is gone, and ends at the
    // drive.
    EXPECT_EQ(LbsRemoveZELDirectories(path), 0);
    EXPECT_FALSE(fs::exists(drive / "OBJ"));
    EXPECT_TRUE(fs::is_directory(drive));

    ASSERT_EQ(LbsCreateVolumeDirectories("E:", "\\OBJ\\", 12, 3), 0);
    WriteHost(drive / "OBJ" / "00012" / "KEEP", "k");
    char again[] = "E:\\OBJ\\00012\\03\\ABCDEFGH.IJK";
    EXPECT_NE(LbsRemoveZELDirectories(again), 0); // stops at the first directory that is not empty
    EXPECT_FALSE(fs::exists(drive / "OBJ" / "00012" / "03"));
    EXPECT_TRUE(fs::exists(drive / "OBJ" / "00012" / "KEEP"));

    // With the flag 1 a directory goes together with its contents, here 00012 and KEEP.
    EXPECT_EQ(LbsRemoveDirectory("E:\\OBJ", 1), 0);
    EXPECT_FALSE(fs::exists(drive / "OBJ"));
    EXPECT_EQ(LbsRemoveDirectory("E:\\OBJ", 1), ENOENT);
}

TEST_F(LbFileTest, CopiesGoInBlocksAndAreEqual)
{
    // One full block, one byte more than a block, and nothing at all.
    for (size_t size : {size_t{64512}, size_t{64513}, size_t{0}}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        WriteHost(drive / "SRC", data);
        // The target already exists with other content, so the copy has to replace it completely.
        WriteHost(drive / "DST", "old");
        std::string before = Trace();
        ASSERT_EQ(LbsOSFileCopy("E:\\SRC", "E:\\DST"), 0);
        // Rounds up to whole blocks: 64512 bytes give 1, 64513 give 2, and an empty file gives 0
        // reads.
        EXPECT_EQ(CountLines(Trace().substr(before.size()), "DosRead block"), (size + 64511) / 64512);
        EXPECT_EQ(ReadHost(drive / "DST"), data);
        double got = 0;
        ASSERT_EQ(LbsGetFileSize("E:\\DST", &got), 0);
        EXPECT_EQ(got, static_cast<double>(size));
        // Also leaves no target behind after the last round, which the check after the failed copy
        // depends on.
        EXPECT_EQ(LbsDeleteFile("E:\\DST"), 0);
    }
    EXPECT_NE(LbsOSFileCopy("E:\\MISSING", "E:\\DST"), 0);
    EXPECT_FALSE(fs::exists(drive / "DST"));
    EXPECT_EQ(LbsRenameFile("E:\\SRC", "E:\\MOVED"), 0);
    EXPECT_EQ(LbsRenameFile("E:\\SRC", "E:\\MOVED"), -1);
}

TEST_F(LbFileTest, CopyKilledHalfWayLeavesNoFileUnderTheTargetsName)
{
    // 200 full blocks, enough for the kill to arrive while the copy is still running.
    std::string data(64512 * 200, 'd');
    WriteHost(drive / "BIG", data);
    WriteHost(drive / "OLD", "old version");
    // CHILD.TXT with the letter 'K' becomes CHILK.TXT, by the same rule as the fixture's trace.
    std::string traceFile = (fs::path(root) / "LOG" / "CHILK.TXT").string();
    size_t traced = 0;
    pid_t child = ForkChild([] {
        // The child traces to a file of its own. Every block is traced and
        // flushed: the copy is slow enough to be caught after its first block.
        LBSTermTrace();
        ::setenv("LBS_TRACE", "CHILD.TXT", 1);
        LBSInitTrace('K');
        // The new target comes first, so a kill during that copy means OLD has not been reached
        // yet; its content must be intact either way.
        return LbsOSFileCopy("E:\\BIG", "E:\\NEW") == 0 && LbsOSFileCopy("E:\\BIG", "E:\\OLD") == 0 ? 0 : 1;
    });
    // Wait until the child has copied its first block, then kill it.
    bool started = false;
    // Polls at most 60000 times with a sleep of 1 ms between, so a child that never starts copying
    // fails the test instead of hanging it.
    for (int wait = 0; wait < 60000 && !started; ++wait) {
        std::string t = ReadHost(traceFile);
        started = t.size() > traced && t.find("DosRead block", traced) != std::string::npos;
        if (!started)
            DosSleep(1);
    }
    ASSERT_TRUE(started);
    ::kill(child, SIGKILL);
    // This status means death by the signal; a child that had finished its copies would have
    // returned 0 or 1.
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(drive / "NEW"));
    EXPECT_EQ(ReadHost(drive / "OLD"), "old version");
    // A search never shows what the killed copy left.
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 e{};
    ULONG count = 1;
    std::vector<std::string> names;
    APIRET rc = DosFindFirst("E:\\*.*", &h, FILE_NORMAL, &e, sizeof e, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
        names.push_back(e.achName);
        // The count is input and output, so it is set to one entry again before each step.
        count = 1;
        rc = DosFindNext(h, &e, sizeof e, &count);
    }
    DosFindClose(h);
    EXPECT_EQ(names, (std::vector<std::string>{"BIG", "OLD"}));
}

TEST_F(LbFileTest, FindFilesAndFileAttributes)
{
    WriteHost(drive / "00001.A", "a");
    WriteHost(drive / "00001.B", "b");
    FILEFINDBUF3 buffer[4];
    ULONG count = 4;
    HDIR h = 0;
    // Count goes in as the room in the buffer, 4, and comes out as the entries found, 2. The
    // handle starts at 0; passing back the returned one continues the same search, which then has
    // nothing left.
    ASSERT_EQ(LbsFindFiles("E:\\*.*", FILE_NORMAL, buffer, sizeof buffer, &count, &h), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(buffer[0].achName, "00001.A");
    count = 4;
    EXPECT_EQ(LbsFindFiles("E:\\*.*", FILE_NORMAL, buffer, sizeof buffer, &count, &h), ERROR_NO_MORE_FILES);
    EXPECT_EQ(LbsFindFilesClose(h), 0);

    EXPECT_EQ(LbsSetFileAttributes("E:\\00001.A", LBS_MODE_READ), 0);
    // The plain delete is refused on the read-only file, which shows that the next call has to
    // change the attributes itself.
    EXPECT_NE(DosDelete("E:\\00001.A"), NO_ERROR);
    EXPECT_EQ(LbsDeleteFile("E:\\00001.A"), 0); // made writable first
    EXPECT_EQ(LbsUpdateStageFileAccessDate("E:\\00001.B"), 0);
    EXPECT_EQ(LbsCreateDirectory("E:\\D"), 0);
    EXPECT_EQ(LbsCreateDirectory("E:\\D"), LBS_RC_DIR_EXISTS);
    EXPECT_EQ(LbsCreateDirectory(nullptr), static_cast<int32_t>(LBS_RC_NULL_ARGUMENT));
}

} // namespace
