// Drives and file calls: paths that could leave a drive are refused and touch
// nothing outside it; the drive table, label records, searches, attributes and
// copies.
#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <vector>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates the file or replaces one that is there, then closes it, so NO_ERROR means the path could
// be written and no handle is left open.
APIRET Create(const char *path)
{
    HFILE hf = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(path, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_READWRITE, nullptr);
    if (rc == NO_ERROR)
        DosClose(hf);
    return rc;
}

// Gives each test drive E by its default directory, with an empty folder OBJ. A directory beside
// the drives holds one file with known contents, and LINK on E leads there, so a path that escapes
// can be noticed from outside.
class DriveTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        drive = fs::path(root) / "DRIVES" / "E";
        outside = fs::path(root) / "OUTSIDE";
        fs::create_directories(drive / "OBJ");
        fs::create_directories(outside);
        WriteHost(outside / "secret", "keep");
        fs::create_symlink(outside, drive / "LINK");
    }
    fs::path drive, outside;
};

TEST_F(DriveTest, PathsThatLeaveTheDriveAreRefusedAndTouchNothingOutside)
{
    struct Case {
        const char *path;
        APIRET rc;
    };
    // Names with "..", ".", an empty part or a colon in the middle are refused as names, whichever
    // slash is used. The path through LINK is well formed and is refused only because the link
    // leads off the drive, hence the other code.
    const Case cases[] = {
        {"E:\\..\\OUTSIDE\\secret", ERROR_INVALID_NAME}, {"E:\\OBJ\\..\\..\\OUTSIDE\\secret", ERROR_INVALID_NAME},
        {"E:/../OUTSIDE/secret", ERROR_INVALID_NAME},    {"E:\\OBJ\\.\\secret", ERROR_INVALID_NAME},
        {"E:\\OBJ\\\\secret", ERROR_INVALID_NAME},       {"E:\\OBJ\\C:secret", ERROR_INVALID_NAME},
        {"E:\\LINK\\secret", ERROR_ACCESS_DENIED},       {"..\\OUTSIDE\\secret", ERROR_INVALID_NAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Create(c.path), c.rc);
        EXPECT_EQ(DosDelete(c.path), c.rc);
        // For the calls from here on only the failure matters, not its code. Create and delete
        // above must agree on the exact one.
        EXPECT_NE(DosCreateDir(c.path, nullptr), NO_ERROR);
        EXPECT_NE(DosCopy("E:\\OBJ", c.path, DCPY_EXISTING), NO_ERROR);
        FILESTATUS3 st{};
        EXPECT_NE(DosQueryPathInfo(c.path, FIL_STANDARD, &st, sizeof st), NO_ERROR);
    }
    // Nothing outside the drive was created, changed or removed.
    EXPECT_EQ(ReadHost(outside / "secret"), "keep");
    // Counting the entries finds a file that was added beside the known one, which reading the
    // known one alone would miss.
    size_t entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(outside))
        ++entries;
    EXPECT_EQ(entries, 1u);
    // The root of a drive cannot be deleted, even though it is a valid path.
    EXPECT_EQ(DosDeleteDir("E:\\"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Create("Q:\\X"), ERROR_INVALID_DRIVE);
}

// The host path of a path: in the drive's directory (the table's or the
// default one), in the root folder without a drive letter, and refused for
// the names every file call refuses; a short buffer is an error, not a cut.
TEST_F(DriveTest, HostPathsLieInTheDrivesDirectoryAndRefuseWhatCallsRefuse)
{
    const fs::path elsewhere = fs::path(root) / "VOLS" / "f";
    fs::create_directories(elsewhere);
    // F is placed by the table while E keeps its default directory, so the cases below cover both
    // ways of finding a drive.
    WriteHost(fs::path(root) / DRIVE_TABLE, "F FIXED " + elsewhere.string() + "\n");
    struct Case {
        const char *path;
        APIRET rc;
        std::string host;
    };
    // The letter's case, the kind of slash and a slash at the end make no difference to the
    // answer. LINK is kept in the host path as it is named, not replaced by its target: this call
    // translates names and leaves the refusal of links to the calls that open files.
    const Case cases[] = {
        {"E:\\OBJ\\NEW.TXT", NO_ERROR, (drive / "OBJ" / "NEW.TXT").string()},
        {"e:/OBJ/", NO_ERROR, (drive / "OBJ").string()},
        {"E:", NO_ERROR, drive.string()},
        {"f:\\DATA.BIN", NO_ERROR, (elsewhere / "DATA.BIN").string()},
        {"\\BIN\\X", NO_ERROR, root + "/BIN/X"},
        {"E:\\LINK\\secret", NO_ERROR, (drive / "LINK" / "secret").string()},
        {"E:\\..\\OUTSIDE\\secret", ERROR_INVALID_NAME, ""},
        {"E:\\OBJ\\.\\X", ERROR_INVALID_NAME, ""},
        {"E:\\OBJ\\\\X", ERROR_INVALID_NAME, ""},
        {"E:\\OBJ\\C:X", ERROR_INVALID_NAME, ""},
        {"1:\\X", ERROR_INVALID_NAME, ""},
        {"..\\OUTSIDE", ERROR_INVALID_NAME, ""},
        {nullptr, ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // The buffer starts with known text, so a refused path can be seen to have left it alone.
        char host[CCHMAXPATH * 4] = "unchanged";
        EXPECT_EQ(KqzQueryHostPath(c.path, host, sizeof host), c.rc);
        EXPECT_EQ(std::string(host), c.rc == NO_ERROR ? c.host : "unchanged");
    }
    // One name of exactly CCHMAXPATHCOMP characters is already too long.
    const std::string longName(CCHMAXPATHCOMP, 'N');
    char host[CCHMAXPATH * 4] = {};
    EXPECT_EQ(KqzQueryHostPath(("E:\\" + longName).c_str(), host, sizeof host), ERROR_FILENAME_EXCED_RANGE);
    const std::string want = (drive / "OBJ").string();
    // The first size has room for the characters but not for the terminator and must be refused;
    // one byte more is exactly enough.
    std::vector<char> tight(want.size());
    EXPECT_EQ(KqzQueryHostPath("E:\\OBJ", tight.data(), static_cast<ULONG>(tight.size())), ERROR_BUFFER_OVERFLOW);
    tight.resize(want.size() + 1);
    ASSERT_EQ(KqzQueryHostPath("E:\\OBJ", tight.data(), static_cast<ULONG>(tight.size())), NO_ERROR);
    EXPECT_EQ(std::string(tight.data()), want);
    EXPECT_EQ(KqzQueryHostPath("E:\\OBJ", nullptr, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(DriveTest, DriveTableAndLabelRecord)
{
    fs::path elsewhere = fs::path(root) / "VOLS" / "f";
    fs::create_directories(elsewhere);
    // A line starting with "#" is a comment in the table, and the directory may be an absolute
    // path that lies outside DRIVES.
    WriteHost(fs::path(root) / DRIVE_TABLE, "# drives\nF FIXED " + elsewhere.string() + "\n");
    // The serial is read as hexadecimal without a prefix, the capacity as a decimal number of
    // bytes.
    WriteHost(elsewhere / DRIVE_LABEL_FILE, "label=VOL00001\nserial=1A2B3C4D\ncapacity=1048576\n");
    ASSERT_EQ(Create("f:\\DATA.BIN"), NO_ERROR);
    EXPECT_TRUE(fs::exists(elsewhere / "DATA.BIN"));

    FSINFO info{};
    ASSERT_EQ(DosQueryFSInfo(6, FSIL_VOLSER, &info, sizeof info), NO_ERROR);
    EXPECT_STREQ(info.szVolLabel, "VOL00001");
    EXPECT_EQ(info.ulVSN, 0x1A2B3C4Du);
    FSALLOCATE alloc{};
    ASSERT_EQ(DosQueryFSInfo(6, FSIL_ALLOC, &alloc, sizeof alloc), NO_ERROR);
    // The product is taken in 64 bits, since units, sectors and bytes multiplied in 32 bits could
    // overflow for a large drive.
    uint64_t capacity = uint64_t{alloc.cUnit} * alloc.cSectorUnit * alloc.cbSector;
    EXPECT_EQ(capacity, 1048576u);
    EXPECT_LE(alloc.cUnitAvail, alloc.cUnit);

    ULONG current = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
    // There is no directory for C in this fixture, so only bits 4 and 5 are set.
    EXPECT_EQ(map, (1u << 4) | (1u << 5)); // E by default, F by the table
    EXPECT_EQ(DosCheckDriveFileSystem(5), NO_ERROR);
    EXPECT_EQ(DosCheckDriveFileSystem(7), ERROR_INVALID_DRIVE);
}

// A drive for removable media is listed whether or not a medium is in it;
// a call on it without one answers not ready, and a fixed drive whose
// directory is missing is not listed at all.
TEST_F(DriveTest, ARemovableDriveIsListedWithOrWithoutItsMedium)
{
    const fs::path media = fs::path(root) / "MEDIA" / "D1";
    fs::create_directories(media);
    // A's directory does not exist yet, and G's never does. The kind alone decides that A is
    // listed and G is not.
    WriteHost(fs::path(root) / DRIVE_TABLE,
              "A REMOVABLE DRIVES/A\nG FIXED " + (fs::path(root) / "GONE").string() + "\n");
    const fs::path a = fs::path(root) / "DRIVES" / "A";
    constexpr ULONG kA = 1u << 0, kE = 1u << 4, kG = 1u << 6;
    struct Case {
        const char *what;
        bool medium;
        APIRET create;
    };
    for (const Case &c : {Case{"with a medium", true, NO_ERROR}, Case{"without one", false, ERROR_NOT_READY}}) {
        SCOPED_TRACE(c.what);
        // Takes away the link of the turn before; on the first turn there is nothing to remove,
        // which is not an error.
        fs::remove(a);
        if (c.medium)
            fs::create_directory_symlink(media, a);
        ULONG current = 0, map = 0;
        ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
        // G is part of the mask so that its bit is checked to be clear, not just ignored.
        EXPECT_EQ(map & (kA | kE | kG), kA | kE);
        // With neither C nor D present the first drive is E, number 5; A is listed but comes
        // before C and is passed over.
        EXPECT_EQ(current, 5u) << "the first drive from C on";
        EXPECT_EQ(Create("A:\\NOTE.TXT"), c.create);
    }
}

TEST_F(DriveTest, FreeSpaceUnderACapacityCountsOnlyTheVolumesOwnFiles)
{
    // Other drives and files on the same host file system must not eat into
    // a capacity the label record gives.
    constexpr uint64_t kCapacity = 10u << 20, kFile = 1u << 20;
    fs::path other = fs::path(root) / "DRIVES" / "F";
    fs::create_directories(other);
    WriteHost(other / DRIVE_LABEL_FILE, "label=OTHER\nserial=00000001\n");
    // These 2 MiB lie on F and must not lower what E reports as free.
    WriteHost(other / "BIG.BIN", std::string(2 * kFile, 'x'));
    const std::string record = "label=TENMEG\nserial=0000ABCD\ncapacity=" + std::to_string(kCapacity) + "\n";
    WriteHost(drive / DRIVE_LABEL_FILE, record);
    WriteHost(drive / "OBJ" / "PART.BIN", std::string(kFile, 'y'));
    // A second name for the same file takes no further space, so the file has to be counted once
    // although it is met twice.
    fs::create_hard_link(drive / "OBJ" / "PART.BIN", drive / "OBJ" / "SAME.BIN");

    FSALLOCATE alloc{};
    ASSERT_EQ(DosQueryFSInfo(5, FSIL_ALLOC, &alloc, sizeof alloc), NO_ERROR);
    const uint64_t unit = uint64_t{alloc.cSectorUnit} * alloc.cbSector;
    EXPECT_EQ(uint64_t{alloc.cUnit} * unit, kCapacity);
    struct statvfs host {};
    ASSERT_EQ(::statvfs(drive.c_str(), &host), 0);
    const uint64_t hostFree = uint64_t{host.f_bavail} * host.f_frsize;
    // The label record lies on the volume and counts as one of its files. With PART.BIN counted
    // once that makes 1048576 bytes plus the 47 of the record.
    const uint64_t own = kFile + record.size();
    // The answer is the smaller of what the host has free and what the capacity leaves, in whole
    // units. With units of 4096 bytes the capacity leaves 10485760 - 1048623 = 9437137 bytes,
    // which is 2303 units.
    EXPECT_EQ(alloc.cUnitAvail, std::min(hostFree, kCapacity - own) / unit);
    EXPECT_GT(alloc.cUnitAvail, 0u);
}

TEST_F(DriveTest, SearchesAnswerInNameOrderAndReadOnlyIsTheWriteBits)
{
    // The files are created out of name order, so an answer in the order of creation would fail
    // the comparison below.
    for (const char *name : {"C.TXT", "A.TXT", "B.DAT", "B.TXT"})
        ASSERT_EQ(Create((std::string("E:\\OBJ\\") + name).c_str()), NO_ERROR);
    ASSERT_EQ(DosCreateDir("E:\\OBJ\\SUB", nullptr), NO_ERROR);
    std::vector<std::string> found;
    // HDIR_CREATE asks for a new search; the call puts its handle in h, which the later calls
    // need.
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 e{};
    ULONG count = 1;
    APIRET rc = DosFindFirst("E:\\OBJ\\*.TXT", &h, FILE_NORMAL, &e, sizeof e, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
        found.push_back(e.achName);
        // The count says how many entries are wanted and comes back as how many were found, so it
        // is set again before each call.
        count = 1;
        rc = DosFindNext(h, &e, sizeof e, &count);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    // Reaching the end does not release the handle; the search still has to be closed.
    DosFindClose(h);
    EXPECT_EQ(found, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));

    ::chmod((drive / "OBJ" / "A.TXT").c_str(), 0444);
    FILESTATUS3 st{};
    ASSERT_EQ(DosQueryPathInfo("E:\\OBJ\\A.TXT", FIL_STANDARD, &st, sizeof st), NO_ERROR);
    EXPECT_TRUE(st.attrFile & FILE_READONLY);
    EXPECT_EQ(DosDelete("E:\\OBJ\\A.TXT"), ERROR_ACCESS_DENIED); // also for root
    // Only the read-only bit is cleared and the rest is written back as it was read; after that
    // the delete which was refused goes through.
    st.attrFile &= ~FILE_READONLY;
    ASSERT_EQ(DosSetPathInfo("E:\\OBJ\\A.TXT", FIL_STANDARD, &st, sizeof st, 0), NO_ERROR);
    EXPECT_EQ(DosDelete("E:\\OBJ\\A.TXT"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("E:\\OBJ"), ERROR_ACCESS_DENIED); // not empty
}

// A search matches names without regard to case, as a file dialog's mask
// does ("*.txt" finds LETTER.TXT), and answers the names as they are.
TEST_F(DriveTest, SearchesMatchNamesWithoutRegardToCase)
{
    for (const char *name : {"a.txt", "B.Txt", "C.TXT", "D.DAT"})
        ASSERT_EQ(Create((std::string("E:\\OBJ\\") + name).c_str()), NO_ERROR);
    // Runs one search to its end and returns the names in the order they were answered, so the
    // checks below cover the order as well as the matching.
    const auto search = [](const char *spec) {
        std::vector<std::string> found;
        HDIR h = HDIR_CREATE;
        FILEFINDBUF3 e{};
        ULONG count = 1;
        for (APIRET rc = DosFindFirst(spec, &h, FILE_NORMAL, &e, sizeof e, &count, FIL_STANDARD); rc == NO_ERROR;
             rc = DosFindNext(h, &e, sizeof e, &count)) {
            found.push_back(e.achName);
            count = 1;
        }
        DosFindClose(h);
        return found;
    };
    // Case is ignored for matching but not for the order: capital letters sort before small ones,
    // so "a.txt" comes last.
    const std::vector<std::string> texts{"B.Txt", "C.TXT", "a.txt"};
    EXPECT_EQ(search("E:\\OBJ\\*.txt"), texts);
    EXPECT_EQ(search("E:\\OBJ\\*.TXT"), texts);
    EXPECT_EQ(search("E:\\OBJ\\?.dAt"), std::vector<std::string>{"D.DAT"});
    // A name without wildcards is matched in the same way, and the answer is the stored "a.txt",
    // not the spelling that was asked for.
    EXPECT_EQ(search("E:\\OBJ\\A.TXT"), std::vector<std::string>{"a.txt"});
    // The mask has to cover the whole name, so "*.TX" does not find a name ending in .TXT.
    EXPECT_EQ(search("E:\\OBJ\\*.TX"), std::vector<std::string>{});
}

TEST_F(DriveTest, CopiesFilesAndTreesWithTheirExtendedAttributes)
{
    fs::create_directories(drive / "SRC" / "DEEP");
    WriteHost(drive / "SRC" / "ONE", "first");
    WriteHost(drive / "SRC" / "DEEP" / "TWO", std::string(100000, 'x'));
    // The host file system may not support user attributes. The copy is then still checked, but
    // not for them.
    bool eas = ::setxattr((drive / "SRC" / "ONE").c_str(), "user.TYPE", "doc", 3, 0) == 0;
    ASSERT_EQ(DosCopy("E:\\SRC", "E:\\DST", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(ReadHost(drive / "DST" / "ONE"), "first");
    EXPECT_EQ(ReadHost(drive / "DST" / "DEEP" / "TWO"), std::string(100000, 'x'));
    if (eas) {
        FILESTATUS4 st{};
        ASSERT_EQ(DosQueryPathInfo("E:\\DST\\ONE", FIL_QUERYEASIZE, &st, sizeof st), NO_ERROR);
        // The size includes the list's own four-byte length, so only more than 4 means that an
        // attribute came along.
        EXPECT_GT(st.cbList, 4u);
    }
    EXPECT_EQ(DosCopy("E:\\SRC\\ONE", "E:\\DST\\ONE", 0), ERROR_ACCESS_DENIED); // no replace asked
    // A copy leaves no file of its own behind.
    for (const auto &e : fs::directory_iterator(drive / "DST"))
        EXPECT_EQ(e.path().filename().string().rfind(KQZ_COPY_TEMP_PREFIX, 0), std::string::npos);
}

// What a drive shows: its label and serial, or the code of the query.
struct Shown {
    APIRET rc = NO_ERROR;
    std::string label;
    uint32_t serial = 0;
    // Compares the code, the label and the serial together, so one expectation covers everything a
    // drive shows.
    bool operator==(const Shown &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "rc " << s.rc << " label '" << s.label << "' serial " << std::hex << s.serial;
}

// If the query fails, the label stays empty and the serial 0, so a drive that is not ready
// compares equal to its code with an empty label and 0.
Shown Show(ULONG drive)
{
    FSINFO fi{};
    Shown s;
    s.rc = DosQueryFSInfo(drive, FSIL_VOLSER, &fi, sizeof fi);
    if (s.rc == NO_ERROR) {
        s.label = fi.szVolLabel;
        s.serial = fi.ulVSN;
    }
    return s;
}

// The serial is always eight digits, for example 0xB as "0000000B", so records whose labels are
// equally long have the same size. Several cases below rely on this to change the contents without
// changing the size.
std::string Record(const std::string &label, uint32_t serial)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", serial);
    return "label=" + label + "\nserial=" + hex + "\n";
}

// Gives a file the times it had before it changed (as a copy that keeps times does).
void KeepTimes(const fs::path &file, const struct stat &before)
{
    // Sets the access and modification times back. The file's change time cannot be set this way
    // and still moves on.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(DriveTest, EveryChangeOfTheTableOrALabelRecordIsSeenByTheNextCall)
{
    // Each case changes one drive's files from another process after this
    // one has read them, and long after they were written, so that what it
    // read is what it keeps; the next call must show the change.
    struct Case {
        // The letter picks the drive and with it the starting state. The change gets that drive's
        // host directory, and the last member is what the next query must show.
        char letter;
        const char *what;
        std::function<void(const fs::path &dir)> change;
        Shown after;
    };
    const fs::path media = fs::path(root) / "MEDIA";
    const fs::path moved = fs::path(root) / "MOVED";
    fs::create_directories(media / "D1");
    fs::create_directories(media / "D2");
    fs::create_directories(moved);
    WriteHost(media / "D1" / DRIVE_LABEL_FILE, Record("DISK1", 0x1111));
    WriteHost(media / "D2" / DRIVE_LABEL_FILE, Record("DISK2", 0x2222));
    WriteHost(moved / DRIVE_LABEL_FILE, Record("MOVED", 0x7777));
    // The times are taken before the write, since the write itself changes them, and are put back
    // only when the case asks for it.
    auto rewrite = [](const fs::path &dir, const std::string &record, bool keepTimes) {
        const fs::path file = dir / DRIVE_LABEL_FILE;
        struct stat before {};
        ::stat(file.c_str(), &before);
        WriteHost(file, record);
        if (keepTimes)
            KeepTimes(file, before);
    };
    // Before its change each of G, H, I, J and M shows "VOL" and its own letter with serial 0xA; K
    // and L show DISK1. So G changes only its serial and H only one letter of its label, and
    // neither changes the record's size.
    const std::vector<Case> cases = {
        {'G',
         "same size, new serial",
         [&](const fs::path &d) { rewrite(d, Record("VOLG", 0x0000000B), false); },
         {NO_ERROR, "VOLG", 0xB}},
        {'H',
         "same size and times",
         [&](const fs::path &d) { rewrite(d, Record("VOLX", 0x0000000A), true); },
         {NO_ERROR, "VOLX", 0xA}},
        {'I',
         "renamed over, times kept",
         [&](const fs::path &d) {
             struct stat before {};
             ::stat((d / DRIVE_LABEL_FILE).c_str(), &before);
             // The new record is a different file that gets the old one's times before it takes
             // over the name, so that neither the size nor the modification time gives the change
             // away.
             WriteHost(d / "NEW", Record("VOLY", 0x0000000A));
             KeepTimes(d / "NEW", before);
             fs::rename(d / "NEW", d / DRIVE_LABEL_FILE);
         },
         {NO_ERROR, "VOLY", 0xA}},
        {'J', "record removed", [&](const fs::path &d) { fs::remove(d / DRIVE_LABEL_FILE); }, {NO_ERROR, "", 0}},
        {'K',
         "another medium inserted",
         [&](const fs::path &d) {
             // The new link is made beside the old one and renamed over it, which swaps the medium
             // in one step without a moment in which the drive is empty. The rename acts on the
             // link, not on the medium behind it.
             fs::create_directory_symlink(media / "D2", d.string() + ".new");
             fs::rename(d.string() + ".new", d);
         },
         {NO_ERROR, "DISK2", 0x2222}},
        {'L', "medium ejected", [&](const fs::path &d) { fs::remove(d); }, {ERROR_NOT_READY, "", 0}},
        {'M',
         "the table names another directory",
         [&](const fs::path &) {
             std::string table = ReadHost(fs::path(root) / DRIVE_TABLE);
             // Everything from M's row to the end of the table is replaced, which is right only
             // while that row is the last one.
             table.replace(table.find("M FIXED"), std::string::npos, "M FIXED " + moved.string() + "\n");
             WriteHost(fs::path(root) / DRIVE_TABLE, table);
         },
         {NO_ERROR, "MOVED", 0x7777}},
    };
    std::string table = "K REMOVABLE DRIVES/K\nL REMOVABLE DRIVES/L\n";
    for (const Case &c : cases) {
        const fs::path dir = fs::path(root) / "DRIVES" / std::string(1, c.letter);
        // The two removable drives begin as links to the first medium; the others are plain
        // directories with a record of their own.
        if (c.letter == 'K' || c.letter == 'L') {
            fs::create_directory_symlink(media / "D1", dir);
        } else {
            fs::create_directories(dir);
            WriteHost(dir / DRIVE_LABEL_FILE, Record(std::string("VOL") + c.letter, 0xA));
        }
    }
    WriteHost(fs::path(root) / DRIVE_TABLE, table + "M FIXED " + (fs::path(root) / "DRIVES" / "M").string() + "\n");
    // Files this fresh are read on every call; wait until they have settled.
    ::sleep(3);
    // This first round makes the process read each record and the table before anything changes.
    // Without it the second round would be a first reading and prove nothing.
    for (const Case &c : cases)
        ASSERT_EQ(Show(static_cast<ULONG>(c.letter - 'A' + 1)).rc, NO_ERROR) << c.letter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fs::path(root) / "DRIVES" / std::string(1, c.letter);
        // The change is made in a child, so this process learns of it only through the files.
        // Waiting for the child makes sure the change is complete before the next query.
        ASSERT_EQ(WaitChild(ForkChild([&] {
                      c.change(dir);
                      return 0;
                  })),
                  0);
        // The drive number comes from the letter, for example 'G' - 'A' + 1 = 7.
        EXPECT_EQ(Show(static_cast<ULONG>(c.letter - 'A' + 1)), c.after);
    }
}

TEST_F(DriveTest, AVolumeOfManyFilesCountsWhatItsFilesHoldAfterEachChange)
{
    // A volume of many files keeps its count between calls; a file added,
    // grown or removed must still show in the free space.
    constexpr uint64_t kCapacity = 16u << 20, kSmall = 100, kFiles = 600, kBig = 1u << 20;
    const std::string record = "label=MANY\nserial=00000001\ncapacity=" + std::to_string(kCapacity) + "\n";
    WriteHost(drive / DRIVE_LABEL_FILE, record);
    for (uint64_t i = 0; i < kFiles; ++i)
        WriteHost(drive / "OBJ" / ("F" + std::to_string(i)), std::string(kSmall, 'f'));
    // What the volume should hold is kept as a sum of file lengths, not of blocks: the 45 bytes of
    // the record and 600 times 100 make 60045.
    uint64_t own = record.size() + kFiles * kSmall;
    auto avail = [] {
        FSALLOCATE alloc{};
        EXPECT_EQ(DosQueryFSInfo(5, FSIL_ALLOC, &alloc, sizeof alloc), NO_ERROR);
        return uint64_t{alloc.cUnitAvail} * alloc.cSectorUnit * alloc.cbSector;
    };
    // Free space is reported in whole units of 4096 bytes, so the remainder is cut. At first
    // 16777216 - 60045 = 16717171 bytes are left, which is 4081 units or 16715776 bytes. The host
    // needs at least this much free for the figure to hold.
    auto expected = [&] { return (kCapacity - own) / 4096 * 4096; };
    EXPECT_EQ(avail(), expected());
    // Asked again with nothing changed, the answer must be the same, whether it is counted anew or
    // taken from the kept count.
    EXPECT_EQ(avail(), expected());
    const struct {
        const char *what;
        std::function<void()> change;
        // The change in the volume's bytes is signed, because the last step removes a file.
        int64_t bytes;
    } steps[] = {
        {"a large file added", [&] { WriteHost(drive / "OBJ" / "BIG", std::string(kBig, 'b')); }, int64_t{kBig}},
        {"a small one grown past its block",
         [&] { WriteHost(drive / "OBJ" / "F1", std::string(kSmall + 3 * 4096, 'g')); }, 3 * 4096},
        {"the large one removed", [&] { fs::remove(drive / "OBJ" / "BIG"); }, -int64_t{kBig}},
    };
    // The steps add up, so their order matters: the large file has to be there before the last one
    // removes it.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // A negative number becomes a very large unsigned one, and adding it wraps around to the
        // same result as subtracting.
        own += static_cast<uint64_t>(step.bytes);
        EXPECT_EQ(avail(), expected());
    }
}

} // namespace
