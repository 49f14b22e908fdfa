// CD drives, the current drive and folders, what the system tells of itself,
// and files in the way of a write: a read-only file, a program running.
#include "fixture.h"

#include "kqz/dos_fault.h"

#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens with the given flags and closes again at once, so a caller sees only the return code and
// no handle stays open to disturb a later row.
APIRET Open(const char *path, ULONG flags, ULONG mode)
{
    HFILE hf = 0;
    ULONG action = 0;
    const APIRET rc = DosOpen(path, &hf, &action, 0, FILE_NORMAL, flags, mode, nullptr);
    if (rc == NO_ERROR)
        DosClose(hf);
    return rc;
}

std::string CurrentDir(ULONG drive)
{
    char buf[CCHMAXPATH] = {};
    ULONG cb = sizeof buf;
    const APIRET rc = DosQueryCurrentDir(drive, buf, &cb);
    // A failed query comes back as text such as "rc 15", so it can be compared in the same way as
    // a folder and is never mistaken for the root, which is the empty string.
    return rc == NO_ERROR ? buf : "rc " + std::to_string(rc);
}

ULONG CurrentDisk()
{
    ULONG current = 0, map = 0;
    // Drives are numbered from 1 for A, so 0 is free to stand for a query that failed.
    return DosQueryCurrentDisk(&current, &map) == NO_ERROR ? current : 0;
}

// Gives each test a fresh root with fixed drives C and E, present because their directories exist
// and without any drive table. E holds a small tree, and the fault rule is cleared on both sides
// of the test so that none reaches the next one.
class DriveKinds : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        KqzSetFileFault(nullptr);
        e = fs::path(root) / "DRIVES" / "E";
        fs::create_directories(e / "OBJ" / "SUB");
        fs::create_directories(fs::path(root) / "DRIVES" / "C");
        fs::create_directories(fs::path(root) / "OUTSIDE");
        // The link lies on E but leads outside its directory, which lets a test ask for a folder
        // whose name is well formed but whose place is off the drive.
        fs::create_directory_symlink(fs::path(root) / "OUTSIDE", e / "LINK");
        WriteHost(e / "OBJ" / "FILE", "x");
    }
    void TearDown() override
    {
        KqzSetFileFault(nullptr);
        FreshRoot::TearDown();
    }
    // A tree of files, each with its contents, to see that nothing changed.
    static std::vector<std::string> Listing(const fs::path &dir)
    {
        // A file is listed as its path, "=" and its contents, a folder as its path alone. A change
        // of contents, a new name and a missing one therefore all make two listings differ.
        std::vector<std::string> out;
        for (const auto &entry : fs::recursive_directory_iterator(dir))
            out.push_back(entry.path().string() + (entry.is_regular_file() ? "=" + ReadHost(entry.path()) : ""));
        // Directory iteration has no defined order, so without sorting two listings of the same
        // tree could compare unequal.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path e;
};

// A CD drive is read: every call that would change its medium answers write
// protect and changes nothing; its files are read-only; without a medium it
// is listed and not ready.
TEST_F(DriveKinds, ACdDriveIsRemovableAndNeverWritten)
{
    const fs::path medium = fs::path(root) / "MEDIA" / "CD1";
    fs::create_directories(medium / "SRC");
    WriteHost(medium / "SRC" / "FILE.TXT", "on the disc");
    // Each row gives a letter, a kind and a directory, here relative to the root. C and E have no
    // row and are expected to be fixed drives.
    WriteHost(fs::path(root) / DRIVE_TABLE, "D CD DRIVES/D\nA REMOVABLE DRIVES/A\n");
    const fs::path d = fs::path(root) / "DRIVES" / "D";
    // The drive's directory is a link to the medium, so taking the link away later ejects the disc
    // while its files stay where they are.
    fs::create_directory_symlink(medium, d);

    const struct {
        ULONG drive, kind;
    } kinds[] = {{4, KQZ_DRIVE_CD}, {1, KQZ_DRIVE_REMOVABLE}, {5, KQZ_DRIVE_FIXED}, {3, KQZ_DRIVE_FIXED}};
    for (const auto &k : kinds) {
        ULONG kind = 0;
        EXPECT_EQ(KqzQueryDriveKind(k.drive, &kind), NO_ERROR) << k.drive;
        EXPECT_EQ(kind, k.kind) << k.drive;
    }
    ULONG kind = 0;
    EXPECT_EQ(KqzQueryDriveKind(7, &kind), ERROR_INVALID_DRIVE);

    // Taken once before all the writing calls and compared once after them, so a change made by
    // one of the rows shows even if that row answered the right code.
    const std::vector<std::string> before = Listing(medium);
    const struct {
        const char *what;
        std::function<APIRET()> call;
    } writes[] = {
        {"create", [] { return Open("D:\\NEW.TXT", OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE); }},
        {"create to read",
         [] { return Open("D:\\NEW.TXT", OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, 0); }},
        {"open to write", [] { return Open("D:\\SRC\\FILE.TXT", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_WRITEONLY); }},
        {"truncate", [] { return Open("D:\\SRC\\FILE.TXT", OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_READONLY); }},
        {"delete", [] { return DosDelete("D:\\SRC\\FILE.TXT"); }},
        {"move", [] { return DosMove("D:\\SRC\\FILE.TXT", "D:\\SRC\\MOVED.TXT"); }},
        {"copy onto", [] { return DosCopy("E:\\OBJ\\FILE", "D:\\SRC\\FILE.TXT", DCPY_EXISTING); }},
        {"make a folder", [] { return DosCreateDir("D:\\NEWDIR", nullptr); }},
        {"remove a folder", [] { return DosDeleteDir("D:\\SRC"); }},
        {"clear attributes",
         [] {
             // The present values are read first so that the attribute is the only thing the call
             // asks to change.
             FILESTATUS3 fs3{};
             DosQueryPathInfo("D:\\SRC\\FILE.TXT", FIL_STANDARD, &fs3, sizeof fs3);
             fs3.attrFile = FILE_NORMAL;
             return DosSetPathInfo("D:\\SRC\\FILE.TXT", FIL_STANDARD, &fs3, sizeof fs3, 0);
         }},
        {"replace a module", [] { return DosReplaceModule("D:\\SRC\\FILE.TXT", nullptr, nullptr); }},
    };
    for (const auto &w : writes)
        EXPECT_EQ(w.call(), ERROR_WRITE_PROTECT) << w.what;
    EXPECT_EQ(Listing(medium), before);

    EXPECT_EQ(Open("D:\\SRC\\FILE.TXT", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY), NO_ERROR);
    // Reading from the disc must still work, including as the source of a copy, as long as the
    // target lies on a drive that can be written.
    ASSERT_EQ(DosCopy("D:\\SRC\\FILE.TXT", "E:\\FROMCD.TXT", 0), NO_ERROR);
    EXPECT_EQ(ReadHost(e / "FROMCD.TXT"), "on the disc");
    FILESTATUS3 fs3{};
    ASSERT_EQ(DosQueryPathInfo("D:\\SRC\\FILE.TXT", FIL_STANDARD, &fs3, sizeof fs3), NO_ERROR);
    // The test never took write permission from the host file, so the attribute has to come from
    // the kind of the drive.
    EXPECT_TRUE(fs3.attrFile & FILE_READONLY);

    // Only the link is removed, not the medium it leads to.
    fs::remove(d);
    ULONG current = 0, map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&current, &map), NO_ERROR);
    // Bit 0 of the map is A, so drive 4, which is D, is bit 3.
    EXPECT_TRUE(map & (1u << 3)) << "listed without its medium";
    EXPECT_EQ(DosQueryPathInfo("D:\\SRC\\FILE.TXT", FIL_STANDARD, &fs3, sizeof fs3), ERROR_NOT_READY);
}

// Each step changes the current drive or a drive's current folder, or is
// refused and changes nothing; after each, the current drive and the current
// folders of C and E are as the row says.
TEST_F(DriveKinds, TheCurrentDriveAndEachDrivesFolderStartAtTheRootAndMoveAsAsked)
{
    EXPECT_EQ(CurrentDisk(), 3u) << "the first drive from C on";
    // Drive 0 asks for the current drive, and a drive's root is answered as the empty string
    // without a leading backslash.
    EXPECT_EQ(CurrentDir(0), "");
    EXPECT_EQ(CurrentDir(5), "");
    // The rows build on one another and must run in this order: "e:SUB" is found only because the
    // row before left E in OBJ, and "SUB" without a letter reaches E only after drive 5 was made
    // current. The last three members are the state expected after the step, also when it was
    // refused.
    const struct {
        const char *step;
        std::function<APIRET()> call;
        APIRET rc;
        ULONG disk;
        const char *c, *e;
    } steps[] = {
        {"E:\\OBJ", [] { return DosSetCurrentDir("E:\\OBJ"); }, NO_ERROR, 3, "", "OBJ"},
        {"e:SUB from E's folder", [] { return DosSetCurrentDir("e:SUB"); }, NO_ERROR, 3, "", "OBJ\\SUB"},
        {"E:..", [] { return DosSetCurrentDir("E:.."); }, NO_ERROR, 3, "", "OBJ"},
        {"E:.", [] { return DosSetCurrentDir("E:."); }, NO_ERROR, 3, "", "OBJ"},
        {"a folder that is not there", [] { return DosSetCurrentDir("E:\\NOPE"); }, ERROR_PATH_NOT_FOUND, 3, "", "OBJ"},
        {"a file", [] { return DosSetCurrentDir("E:\\OBJ\\FILE"); }, ERROR_PATH_NOT_FOUND, 3, "", "OBJ"},
        {"above the root", [] { return DosSetCurrentDir("E:\\.."); }, ERROR_PATH_NOT_FOUND, 3, "", "OBJ"},
        {"a link off the drive", [] { return DosSetCurrentDir("E:\\LINK"); }, ERROR_ACCESS_DENIED, 3, "", "OBJ"},
        {"a drive not there", [] { return DosSetCurrentDir("Q:\\"); }, ERROR_INVALID_DRIVE, 3, "", "OBJ"},
        {"E current", [] { return DosSetDefaultDisk(5); }, NO_ERROR, 5, "", "OBJ"},
        {"SUB on the current drive", [] { return DosSetCurrentDir("SUB"); }, NO_ERROR, 5, "", "OBJ\\SUB"},
        {"C's own folder", [] { return DosSetCurrentDir("C:\\"); }, NO_ERROR, 5, "", "OBJ\\SUB"},
        {"the current drive's root", [] { return DosSetCurrentDir("\\"); }, NO_ERROR, 5, "", ""},
        {"drive 7 current", [] { return DosSetDefaultDisk(7); }, ERROR_INVALID_DRIVE, 5, "", ""},
        {"drive 0 current", [] { return DosSetDefaultDisk(0); }, ERROR_INVALID_DRIVE, 5, "", ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.call(), s.rc);
        EXPECT_EQ(CurrentDisk(), s.disk);
        EXPECT_EQ(CurrentDir(3), s.c);
        EXPECT_EQ(CurrentDir(5), s.e);
        // Asking for drive 0 must give the same answer as asking for the current drive by its
        // number.
        EXPECT_EQ(CurrentDir(0), CurrentDir(s.disk));
    }

    ASSERT_EQ(DosSetCurrentDir("E:\\OBJ\\SUB"), NO_ERROR);
    // "OBJ\SUB" needs 7 characters and a terminator, so 4 bytes are too few; the call then reports
    // the size that would do, 8, in the length it was given.
    char small[4];
    ULONG cb = sizeof small;
    EXPECT_EQ(DosQueryCurrentDir(5, small, &cb), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(cb, sizeof "OBJ\\SUB");
    EXPECT_EQ(CurrentDir(7), "rc " + std::to_string(ERROR_INVALID_DRIVE));

    // File calls do not read them: a path without a drive still lies under the root.
    ASSERT_EQ(Open("NOTE.TXT", OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE), NO_ERROR);
    EXPECT_TRUE(fs::exists(fs::path(root) / "NOTE.TXT"));
}

TEST(SysInfo, TheBootDriveIsCAndTheVersionTwentyOrLater)
{
    ULONG boot = 0;
    // The query covers the indices from first to last and fills one ULONG for each, so a single
    // value is asked for by giving the same index twice.
    ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot), NO_ERROR);
    EXPECT_EQ(boot, 3u);
    ULONG version[3] = {};
    ASSERT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, version, sizeof version), NO_ERROR);
    EXPECT_GE(version[0], 20u);
    ULONG path = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, &path, sizeof path), NO_ERROR);
    EXPECT_EQ(path, static_cast<ULONG>(CCHMAXPATH));

    // The refused ranges are an index below the first, a range running backwards, an index past
    // the end and a range with a gap in it. In the last row the range is good, but its three
    // values need 12 bytes and only 8 are offered.
    const struct {
        ULONG first, last, cb;
        APIRET rc;
    } refused[] = {
        {0, 0, 4, ERROR_INVALID_PARAMETER},
        {QSV_VERSION_MINOR, QSV_VERSION_MAJOR, 8, ERROR_INVALID_PARAMETER},
        {QSV_MAX + 1, QSV_MAX + 1, 4, ERROR_INVALID_PARAMETER},
        {QSV_BOOT_DRIVE, QSV_VERSION_MAJOR, 64, ERROR_INVALID_PARAMETER}, // indices without a value between
        {QSV_VERSION_MAJOR, QSV_VERSION_REVISION, 8, ERROR_BUFFER_OVERFLOW},
    };
    for (const auto &r : refused) {
        // Sixteen values hold the 64 bytes that the widest row announces, so the size given to the
        // call is never larger than the buffer.
        ULONG buf[16];
        // The fill value shows whether a refused call wrote the first value before it noticed the
        // error.
        std::fill(std::begin(buf), std::end(buf), 0xABCDu);
        EXPECT_EQ(DosQuerySysInfo(r.first, r.last, buf, r.cb), r.rc) << r.first << ".." << r.last;
        EXPECT_EQ(buf[0], 0xABCDu) << "nothing written";
    }
}

// A program running from a file: the kernel's "text file busy" reaches the
// caller as a sharing violation, and DosReplaceModule releases the name so a
// copy can go over it while the program goes on.
TEST_F(DriveKinds, ARunningProgramIsReplacedBesideItselfAndAReadOnlyFileIsNotCopiedOver)
{
    const fs::path program = e / "PROG";
    fs::copy_file(KQZKT_CHILD, program);
    // The group may write at first (0775), so that the check after DosReplaceModule can see this
    // permission go.
    fs::permissions(program,
                    fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
    WriteHost(e / "NEW", "the new program");
    const std::string host = program.string();
    // The exec replaces the forked copy of the test with the program on E; the return is reached
    // only if the exec fails. The path was made into a string before the fork and is only read in
    // the child.
    const pid_t running = ForkChild([&] {
        execl(host.c_str(), "PROG", "sleep", "600000", static_cast<char *>(nullptr));
        return 120;
    });
    // Wait until the copy runs from the file.
    const std::string exe = "/proc/" + std::to_string(running) + "/exe";
    // Until the exec has happened the link still names the test program itself, and the file on E
    // is not yet busy. Going on too early would let the writes below succeed.
    for (char target[PATH_MAX];;) {
        const ssize_t n = readlink(exe.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so the string is built from the length it returned.
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == host)
            break;
        ASSERT_EQ(kill(running, 0), 0) << "the program ended";
        DosSleep(1);
    }

    EXPECT_EQ(Open("E:\\PROG", OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_WRITEONLY), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosCopy("E:\\NEW", "E:\\PROG", DCPY_EXISTING), ERROR_SHARING_VIOLATION);
    // Without a new module and a backup the call only puts a copy of the file in the name's place.
    // The running program keeps the old file, and the name no longer leads to it.
    ASSERT_EQ(DosReplaceModule("E:\\PROG", nullptr, nullptr), NO_ERROR);
    // The mode goes from 0775 to 0755: the execute and read permissions are kept, the group's
    // write permission is not.
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                      fs::perms::group_exec | fs::perms::others_read |
                                                                      fs::perms::others_exec)
        << "the released copy may be written by its owner alone";
    // The same copy was refused a few steps above; it passes now because the name leads to a file
    // that nobody is running.
    ASSERT_EQ(DosCopy("E:\\NEW", "E:\\PROG", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(ReadHost(program), "the new program");
    EXPECT_EQ(kill(running, 0), 0) << "the running program goes on";
    // The program was started to sleep for a long time, so it is ended by a signal and then waited
    // for, which leaves no process behind for the later steps.
    kill(running, SIGKILL);
    WaitChild(running);

    // A new module in the name, with the old one kept as the backup.
    ASSERT_EQ(DosReplaceModule("E:\\PROG", "E:\\OBJ\\FILE", "E:\\PROG.BAK"), NO_ERROR);
    EXPECT_EQ(ReadHost(program), "x");
    EXPECT_EQ(ReadHost(e / "PROG.BAK"), "the new program");
    EXPECT_EQ(DosReplaceModule("E:\\NOPE", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosReplaceModule("E:\\OBJ", nullptr, nullptr), ERROR_ACCESS_DENIED);

    // A read-only file is not copied over until its attribute is cleared,
    // which gives its owner write permission.
    ASSERT_EQ(chmod(program.c_str(), 0444), 0);
    EXPECT_EQ(DosCopy("E:\\NEW", "E:\\PROG", DCPY_EXISTING), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHost(program), "x");
    FILESTATUS3 fs3{};
    ASSERT_EQ(DosQueryPathInfo("E:\\PROG", FIL_STANDARD, &fs3, sizeof fs3), NO_ERROR);
    fs3.attrFile = FILE_NORMAL;
    ASSERT_EQ(DosSetPathInfo("E:\\PROG", FIL_STANDARD, &fs3, sizeof fs3, 0), NO_ERROR);
    EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_write) != fs::perms::none);
    ASSERT_EQ(DosCopy("E:\\NEW", "E:\\PROG", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(ReadHost(program), "the new program");
}

// The fault seam answers a sharing violation on the calls an installer copies
// and unlocks with, as a file held by another program would.
TEST_F(DriveKinds, TheFaultSeamAnswersASharingViolationOnCopyAndUnlock)
{
    WriteHost(e / "PRB.INI", "[CFG]\n");
    const struct {
        const char *call;
        std::function<APIRET()> run;
    } rows[] = {
        {"DosCopy", [] { return DosCopy("E:\\OBJ\\FILE", "E:\\PRB.INI", DCPY_EXISTING); }},
        {"DosOpen", [] { return Open("E:\\PRB.INI", OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY); }},
        {"DosSetPathInfo",
         [] {
             // The query is not the call that the rule names, so it does not use the rule up, and
             // the DosSetPathInfo that follows still meets it.
             FILESTATUS3 fs3{};
             DosQueryPathInfo("E:\\PRB.INI", FIL_STANDARD, &fs3, sizeof fs3);
             return DosSetPathInfo("E:\\PRB.INI", FIL_STANDARD, &fs3, sizeof fs3, 0);
         }},
        {"DosReplaceModule", [] { return DosReplaceModule("E:\\PRB.INI", nullptr, nullptr); }},
    };
    for (const auto &r : rows) {
        // The rule reads call, path pattern, return code and number of times. For
        // "DosCopy:E:\*.INI:32:1" the next DosCopy touching an .INI file on E answers 32, a
        // sharing violation, once. The copy's source has no such name, so it is the target that
        // matches.
        ASSERT_EQ(KqzSetFileFault((std::string(r.call) + ":E:\\*.INI:32:1").c_str()), NO_ERROR);
        EXPECT_EQ(r.run(), ERROR_SHARING_VIOLATION) << r.call;
        EXPECT_EQ(ReadHost(e / "PRB.INI"), "[CFG]\n") << r.call;
        EXPECT_EQ(r.run(), NO_ERROR) << r.call << ": the rule is spent";
        // The second run went through and may have changed the file: the copy leaves "x" in it and
        // the replacing open empties it. Each row must start from the same contents.
        WriteHost(e / "PRB.INI", "[CFG]\n");
    }
}

} // namespace
