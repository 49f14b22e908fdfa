// The optical library simulated on a drive: a probe open loads its platter,
// the state words follow, a library whose drives all hold open platters
// answers busy, a process that died with probes open gives them up, and a
// failed library is not ready.
#include "fixture.h"

#include "kqz/dos_optical.h"

#include <filesystem>
#include <string>
#include <sys/xattr.h>

namespace {

// Gives each test a library on E: with one drive and two platters, so that loading one platter
// must displace the other.
class OpticalLibrary : public FreshRoot {
protected:
    void SetUp() override
    {
        // Must come first: the paths below are built on the root it prepares.
        FreshRoot::SetUp();
        WriteHost(root + "/" + DRIVE_TABLE, "E OPTICAL DRIVES/E\n");
        std::filesystem::create_directories(root + "/DRIVES/E");
        // Drive 5 is E, counted from A as 1, and matches the line in the drive table.
        ASSERT_EQ(KqzOpticalSetLibrary(5, 1, 0, OPTICAL_MODE_NORMAL), NO_ERROR);
        ASSERT_EQ(KqzOpticalAddPlatter(5, "P1", 0x11, 1ull << 33, 1ull << 32, "ONE", 7), NO_ERROR);
        ASSERT_EQ(KqzOpticalAddPlatter(5, "P2", 0x22, 1000, 500, "TWO", 8), NO_ERROR);
    }
    // Reads the state from the extended attribute on the platter's host folder, without going
    // through the Dos calls. A failed read or decode marks the test failed but still returns a
    // record, so later checks may fail as well.
    kqz::optical::VolInfo Platter(const std::string &label)
    {
        char buf[256];
        ssize_t n = ::getxattr((root + "/DRIVES/E/" + label).c_str(), "user." OPTICAL_VOL_INFO, buf, sizeof buf);
        kqz::optical::VolInfo v;
        EXPECT_TRUE(n > 0 && kqz::optical::DecodeVolInfo(buf, static_cast<size_t>(n), v));
        return v;
    }
    // Opens the probe file, creating it if needed, and returns the code for the caller to judge.
    // On success the caller owns the handle, and the platter counts as in use until it is closed.
    static APIRET Probe(const char *platter, HFILE *h)
    {
        ULONG action = 0;
        std::string path = std::string("E:\\") + platter + "\\" + OPTICAL_PROBE_FILE;
        return DosOpen(path.c_str(), h, &action, 0, FILE_HIDDEN, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                       OPEN_ACCESS_READONLY, nullptr);
    }
};

TEST_F(OpticalLibrary, ProbesLoadPlattersAndTheStateWordsFollow)
{
    auto v = Platter("P1");
    EXPECT_EQ(v.capacity, 1ull << 33); // exact beyond 32 bits
    // The first word is 1 while the platter is out of the drives and 0 once loaded; the second
    // counts its open probes.
    EXPECT_EQ(v.first, 1);
    EXPECT_EQ(v.second, 0);
    HFILE a = 0, b = 0, c = 0;
    ASSERT_EQ(Probe("P1", &a), NO_ERROR);
    // A second probe of a loaded platter needs no further drive; it only raises the count to 2.
    ASSERT_EQ(Probe("P1", &b), NO_ERROR);
    EXPECT_EQ(Platter("P1").first, 0);
    EXPECT_EQ(Platter("P1").second, 2);
    // The only drive holds P1 with probes open.
    EXPECT_EQ(Probe("P2", &c), static_cast<APIRET>(ERROR_BUSY_DRIVE));
    EXPECT_EQ(DosClose(a), NO_ERROR);
    EXPECT_EQ(DosClose(b), NO_ERROR);
    EXPECT_EQ(Platter("P1").second, 0);
    EXPECT_EQ(Platter("P1").first, 0); // stays in its drive until needed
    ASSERT_EQ(Probe("P2", &c), NO_ERROR);
    // With no probe left on P1, opening P2 may take the drive, which puts P1 back.
    EXPECT_EQ(Platter("P1").first, 1);
    EXPECT_EQ(Platter("P2").second, 1);
    EXPECT_EQ(DosClose(c), NO_ERROR);
}

TEST_F(OpticalLibrary, ProbesOfADeadProcessAreGivenUp)
{
    pid_t child = ForkChild([&] {
        HFILE h = 0;
        return Probe("P1", &h) == NO_ERROR ? 0 : 1; // ends with the probe open
    });
    ASSERT_EQ(WaitChild(child), 0);
    // The child's end alone does not lower the count. The dead probe is dropped when the next open
    // needs the drive, as P2's does below.
    EXPECT_EQ(Platter("P1").second, 1);
    HFILE h = 0;
    ASSERT_EQ(Probe("P2", &h), NO_ERROR);
    EXPECT_EQ(Platter("P1").second, 0);
    EXPECT_EQ(Platter("P1").first, 1);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

TEST_F(OpticalLibrary, BusyAndFailedModes)
{
    HFILE h = 0;
    ASSERT_EQ(KqzOpticalSetLibrary(5, 1, 0, OPTICAL_MODE_BUSY), NO_ERROR);
    // The mode decides here: no probe is open, so the drive itself would be free.
    EXPECT_EQ(Probe("P1", &h), static_cast<APIRET>(ERROR_BUSY_DRIVE));
    ASSERT_EQ(KqzOpticalSetLibrary(5, 1, 0, OPTICAL_MODE_FAILED), NO_ERROR);
    FILESTATUS4 fs{};
    EXPECT_EQ(DosQueryPathInfo("E:\\P1", FIL_QUERYEASIZE, &fs, sizeof fs), static_cast<APIRET>(ERROR_NOT_READY));
    EXPECT_EQ(Probe("P1", &h), static_cast<APIRET>(ERROR_NOT_READY));
    ASSERT_EQ(KqzOpticalSetLibrary(5, 1, 0, OPTICAL_MODE_NORMAL), NO_ERROR);
    // Back in normal mode the platter answers again, so changing modes kept it.
    EXPECT_EQ(DosQueryPathInfo("E:\\P1", FIL_QUERYEASIZE, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(KqzOpticalAddPlatter(5, "..", 1, 1, 1, "X", 0), static_cast<APIRET>(ERROR_INVALID_NAME));
    // P1 was already added in SetUp, and a second platter of that name is refused.
    EXPECT_EQ(KqzOpticalAddPlatter(5, "P1", 1, 1, 1, "X", 0), static_cast<APIRET>(ERROR_ACCESS_DENIED));
    // The drive table lists E only, so drive 6, F, cannot hold a library.
    EXPECT_EQ(KqzOpticalSetLibrary(6, 1, 0, OPTICAL_MODE_NORMAL), static_cast<APIRET>(ERROR_INVALID_DRIVE));
}

} // namespace
