// The engine's parts in this process: the volume check's verdicts, the
// staging area's preparation on both backends, the processor table, the
// replacement delays, the records that cross a process, and the fatal box.
#include "mnint.h"
#include "osdbtest.h"

#include "kqzlbdb.h"
#include "kqzlbstage.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kqz::lbmn;

// ---- The volume check ------------------------------------------------------------

struct Lookups {
    // The value is the return code the check answers with; a label missing from the map gets 0.
    std::map<std::string, APIRET> status; // labels whose status check fails
    std::vector<std::string> unassociated;
    // Filled by StatusOf while the check runs; the cases leave it empty.
    std::vector<std::string> asked; // labels whose status was asked, in order
};

// Stands in for the database's status check. The ctx is the case's Lookups, and the label is
// recorded before it is answered, so failing checks show in the list too.
APIRET StatusOf(const std::string &label, void *ctx)
{
    auto *l = static_cast<Lookups *>(ctx);
    l->asked.push_back(label);
    const auto it = l->status.find(label);
    return it == l->status.end() ? 0 : it->second;
}

// Answers true unless the label is listed as unassociated. It records nothing, so the asked list
// holds status checks alone.
bool AccessOf(const std::string &label, void *ctx)
{
    const auto &u = static_cast<Lookups *>(ctx)->unassociated;
    return std::find(u.begin(), u.end(), label) == u.end();
}

struct VolumeCase {
    const char *what;
    std::vector<DriveLabel> drives;
    Lookups lookups;
    std::vector<std::string> asked; // status checks made, in order
    bool statusProblem, warning;
    // Independent of the warning flag: duplicates and a missing label give kRcVolumes, while an
    // unreadable label or an unassociated volume warns and leaves this 0.
    APIRET scanError;
    std::vector<std::string> inText; // pieces of the lines
};

TEST(VolumeCheck, GivesEachDriveItsVerdict)
{
    const VolumeCase cases[] = {
        {"labels the database expects",
         {{'E', true, "VOLE"}, {'F', true, "VOLF"}},
         {},
         {"VOLE", "VOLF"},
         false,
         false,
         0,
         {}},
        {"an optical library's volume is neither checked nor compared",
         {{'E', true, "OPTLIB01"}, {'F', true, "OPTLIB01"}, {'G', true, "APTNOSS2"}},
         {},
         {},
         false,
         false,
         0,
         {}},
        {"labels alike in their first 11 characters are duplicates",
         {{'E', true, "LONGLABEL01A"}, {'F', true, "LONGLABEL01B"}, {'G', true, "LATER"}},
         {},
         {"LONGLABEL01A", "LONGLABEL01B"},
         false,
         true,
         kRcVolumes,
         {"\n    F         The volume label exists on drive E"}},
        {"a drive without a label stops the scan there",
         {{'E', true, "VOLE"}, {'F', true, ""}, {'G', true, "VOLG"}},
         {},
         {"VOLE"},
         false,
         true,
         kRcVolumes,
         {"\n    F            The volume label is NULL."}},
        {"an unreadable label and an unassociated volume are warnings only",
         {{'E', false, ""}, {'F', true, "VOLF"}},
         {{}, {"VOLF"}, {}},
         {"VOLF"},
         false,
         true,
         0,
         {"The volume label is unavailable.", "is not properly associated", "\n    F        Volume VOLF\n"}},
        {"a status problem is noted and the scan goes on",
         {{'E', true, "UNKNOWN"}, {'F', true, "VOLF"}},
         {{{"UNKNOWN", 9905}}, {}, {}},
         {"UNKNOWN", "VOLF"},
         true,
         false,
         0,
         {" is ASSIGNED, but", "\n    E        Volume UNKNOWN\n"}},
    };
    LBS_PARENT_PARMS parms{};
    char fail[64];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, LBS_RESOURCE_MODULE, &parms.hmodResources), NO_ERROR);
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because StatusOf appends to the asked list and the cases are const.
        Lookups l = c.lookups;
        const VolumeCheck v = CheckVolumes(c.drives, {StatusOf, AccessOf, &l, &parms});
        // Compares order and length as well, so it also proves which checks were left out: with F
        // unlabelled only VOLE is asked, and G behind it never is.
        EXPECT_EQ(l.asked, c.asked);
        EXPECT_EQ(v.statusProblem, c.statusProblem);
        EXPECT_EQ(v.warning, c.warning);
        EXPECT_EQ(v.scanError, c.scanError);
        for (const std::string &piece : c.inText)
            EXPECT_NE(v.lines.find(piece), std::string::npos) << piece << " in\n" << v.lines;
        // Text is expected exactly when one of the two flags is set, so a new case that expects
        // pieces of text must also expect a status problem or a warning.
        EXPECT_EQ(v.lines.empty(), !c.statusProblem && !c.warning) << v.lines;
        // The parms serve all the cases, so error text from one must not reach the next. free
        // accepts null, so a case that left no text needs no test.
        std::free(parms.pszErrorText);
        parms.pszErrorText = nullptr;
    }
}

// ---- The processor table and its replacements --------------------------------------

TEST(ProcessorTable, NamesEachEntryByItsIndexAndCountsEveryStateChange)
{
    LBS_MONITOR_ANCHOR a;
    MakeProcessorTable(&a, 3);
    ASSERT_EQ(a.processors.size(), 3u);
    EXPECT_STREQ(a.processors[0].szName, "00000000");
    EXPECT_STREQ(a.processors[2].szName, "00000002");
    EXPECT_EQ(ProcessorName(12), "00000012");
    EXPECT_EQ(a.asCounts[CNT_INANIMATE], 3);
    // The counts start at three inanimate. Entry 1 passes through launching to dormant and entry 2
    // goes to failed, which leaves one inanimate, one dormant, one failed and none launching: each
    // change must take one from the old state and add one to the new.
    LbsChangeProcessorState("test", &a.processors[1], PROC_LAUNCHING, a.asCounts);
    LbsChangeProcessorState("test", &a.processors[1], PROC_DORMANT, a.asCounts);
    LbsChangeProcessorState("test", &a.processors[2], PROC_FAILED, a.asCounts);
    EXPECT_EQ(a.asCounts[CNT_INANIMATE], 1);
    EXPECT_EQ(a.asCounts[CNT_DORMANT], 1);
    EXPECT_EQ(a.asCounts[CNT_FAILED], 1);
    EXPECT_EQ(a.asCounts[CNT_LAUNCHING], 0);
    // Entry 0 is the only one still inanimate, so the search has a single right answer.
    EXPECT_EQ(LbsFindInanimateProcessor(&a), &a.processors[0]);
    EXPECT_EQ(LbsFindProcessorByName("00000002", &a), &a.processors[2]);
    EXPECT_EQ(LbsFindProcessorByName("00000003", &a), nullptr);
}

// The keeper tells a child's end by the session the child was started in:
// a child that ended is reported although its entry's pid names a live
// process (this one, standing for a later process that got the pid), and a
// child that runs is not.
TEST(Keeper, ReportsAChildsEndByItsSessionWhateverProcessHasItsPid)
{
    struct Started {
        ULONG session = 0;
        PID pid = 0;
    } ended, running;
    ULONG spare = 0;
    // A sleep of 0 seconds ends at once, while the one of 30 is still running when KeepFamily
    // first looks.
    ASSERT_EQ(LbsSpawnChild(0, "0", "/bin/sleep", &ended.session, &ended.pid, &spare), NO_ERROR);
    ASSERT_EQ(LbsSpawnChild(0, "30", "/bin/sleep", &running.session, &running.pid, &spare), NO_ERROR);
    // Polls for about five seconds at most, 500 times 10 ms. The assertion after the loop tells a
    // child that ended from a loop that ran out.
    for (int i = 0; i < 500 && !LbsChildEnded(ended.session, ended.pid); ++i)
        DosSleep(10);
    ASSERT_TRUE(LbsChildEnded(ended.session, ended.pid));
    LBS_MONITOR_ANCHOR a;
    a.destager.ulSession = ended.session;
    // A check by pid alone would find this test process alive and leave the end unreported; the
    // session is what gives the ended child away.
    a.destager.pid = DosQueryPid();
    a.purger.ulSession = running.session;
    a.purger.pid = running.pid;
    KeepFamily(&a);
    EXPECT_TRUE(a.destager.fEndReported);
    EXPECT_FALSE(a.purger.fEndReported);
    // Ends the second child early and turns it into the opposite case. KeepFamily follows without
    // a wait, so the end must be visible once ObjKillChild has returned.
    EXPECT_EQ(ObjKillChild(0, running.session, running.pid), NO_ERROR);
    KeepFamily(&a);
    EXPECT_TRUE(a.purger.fEndReported);
}

TEST(ProcessorTable, AQuickFailureWaitsLongerEachTimeUpToAMinute)
{
    // The delay doubles from one second: 1000, 2000, 4000. The seventh failure would give 64000
    // and is held at 60000, and 40 checks that a large count stays at that limit instead of
    // overflowing. No failure means no delay.
    const std::pair<uint32_t, uint64_t> cases[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {7, 60000}, {40, 60000}};
    for (const auto &[failures, delay] : cases)
        EXPECT_EQ(RestartDelayMs(failures), delay) << failures;
}

TEST(Waits, TheDebuggerWaitsFiveMinutesAndTheSettingReplacesBoth)
{
    // Cleared first so that a value inherited from the environment cannot replace the defaults
    // under test. Setting it between calls works only because HandshakeWait takes up the
    // variable's current value.
    unsetenv("KQZLBMNWAIT");
    EXPECT_EQ(HandshakeWait(false), 60000u);
    EXPECT_EQ(HandshakeWait(true), 300000u);
    setenv("KQZLBMNWAIT", "1500", 1);
    EXPECT_EQ(HandshakeWait(false), 1500u);
    EXPECT_EQ(HandshakeWait(true), 1500u);
    unsetenv("KQZLBMNWAIT");
}

// ---- Records that cross a process ------------------------------------------------------

TEST(Records, TheRegistrationAndTheNoticeTravelWholeAndOthersAreRefused)
{
    uint8_t msg[LBS_MONITOR_MSG_SIZE] = {};
    LBS_MONITOR_FIELDS f{};
    f.usOpcode = LBSOPCODE_MONITOR_CONNECT;
    std::strcpy(f.szName, "A23456789012345678901234567890123456"); // longer than the field
    std::strcpy(f.szNetId, "NET");
    f.chNetType = 'T';
    f.fWindow = 1;
    f.hwnd = 0x12345678;
    f.usMaxProcessors = 7;
    LbsEncodeMonitorMsg(msg, &f);
    // Checks the bytes themselves, since a round trip would pass with any order both sides shared.
    // Numbers travel low byte first, so 0x12345678 starts with 0x78.
    EXPECT_EQ(msg[LBS_MONMSG_AT_OPCODE], LBSOPCODE_MONITOR_CONNECT & 0xFF);
    EXPECT_EQ(msg[LBS_MONMSG_AT_WINDOW], 0x78);
    LBS_MONITOR_FIELDS g{};
    ASSERT_EQ(LbsDecodeMonitorMsg(msg, sizeof msg, &g), NO_ERROR);
    // An overlong name is cut, not refused: one place of the field is kept for the terminating
    // null.
    EXPECT_EQ(std::string(g.szName), std::string(f.szName, LBS_MONMSG_NAME_LEN - 1));
    EXPECT_STREQ(g.szNetId, "NET");
    EXPECT_EQ(g.chNetType, 'T');
    EXPECT_EQ(g.fWindow, 1u);
    EXPECT_EQ(g.hwnd, 0x12345678u);
    EXPECT_EQ(g.usMaxProcessors, 7u);
    // Only the exact size is accepted: empty, one byte short and one byte long are all refused.
    for (ULONG cb : {0u, LBS_MONITOR_MSG_SIZE - 1, LBS_MONITOR_MSG_SIZE + 1})
        EXPECT_EQ(LbsDecodeMonitorMsg(msg, cb, &g), LBS_RC_BAD_MESSAGE) << cb;

    uint8_t notice[LBS_CTLMSG_SIZE] = {};
    LBS_NOTICE_FIELDS n{};
    n.ctl.usOpcode = LBSOPCODE_TICK;
    n.ctl.ulPid = 42;
    // Both statistics need more than one byte, so a count cut to its low byte would show: 300
    // would come back as 44.
    n.usRequests = 300;
    n.ulBusyMs = 30000;
    LbsEncodeMonitorNotice(notice, sizeof notice, &n);
    LBS_NOTICE_FIELDS m{};
    ASSERT_EQ(LbsDecodeMonitorNotice(notice, sizeof notice, &m), NO_ERROR);
    EXPECT_EQ(m.ctl.usOpcode, LBSOPCODE_TICK);
    EXPECT_EQ(m.ctl.ulPid, 42u);
    EXPECT_EQ(m.usRequests, 300u);
    EXPECT_EQ(m.ulBusyMs, 30000u);
    EXPECT_EQ(LbsDecodeMonitorNotice(notice, LBS_CTLMSG_SIZE - 1, &m), LBS_RC_BAD_MESSAGE);
}

// ---- The fatal box --------------------------------------------------------------------

// What the window layer logs of the boxes a call shows without an operator.
std::string BoxesOf(const std::function<void()> &call)
{
    // The pid in the name keeps test processes that run side by side from writing to the same
    // file.
    const std::string file = fs::temp_directory_path() / ("mnboxes." + std::to_string(getpid()));
    // Text already buffered must go out to the old stderr before the descriptor changes, or it
    // would land among the boxes.
    std::fflush(stderr);
    // Keeps the original stderr open under another descriptor so that it can be put back after the
    // call.
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    (void)dup2(fd, STDERR_FILENO);
    call();
    // Flushed again before stderr is restored; text still in the buffer would otherwise miss the
    // file that is read below.
    std::fflush(stderr);
    (void)dup2(saved, STDERR_FILENO);
    close(fd);
    close(saved);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return text;
}

TEST(FatalBox, ShowsTheStartsErrorOrStringInitializationFailedWhenItIsEmpty)
{
    // Qt's offscreen platform needs no display, so the boxes can be made on a machine without one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", "", 1);
    // Boxes are shown from a thread with a message queue, as the statistics window's.
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    LBS_PARENT_PARMS parms{};
    char fail[64];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, LBS_RESOURCE_MODULE, &parms.hmodResources), NO_ERROR);
    struct Case {
        const char *text; // null: no text at all
        const char *box;
    };
    // The order matters: the last case allocates nothing and relies on the one before it, whose
    // call left the text pointer null and whose error code was 0.
    const Case cases[] = {
        {"KQZ9802E: The object server MNSRV is already running.",
         "message box 9802 \"Object Server for Zyra\": KQZ9802E: The object server MNSRV is already running."},
        {"", "message box 9893 \"Object Server for Zyra\": Initialization failed. Check the log file."},
        {nullptr, "message box 0 \"Internal error\": Internal error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        if (c.text) {
            parms.pszErrorText = static_cast<char *>(std::calloc(1, LBS_ERROR_TEXT_SIZE));
            std::snprintf(parms.pszErrorText, LBS_ERROR_TEXT_SIZE, "%s", c.text);
            // Empty text goes with code 0, yet its box is expected under 9893, so that number
            // comes from the called function and not from the parms.
            parms.ulErrorCode = *c.text ? 9802 : 0;
        }
        // Despite its name the function returns here, and it takes the text with it: the pointer
        // must be null afterwards, which is why each case with a text allocates its own.
        const std::string boxes = BoxesOf([&] { LbsDisplayFatalMsgandQuit(&parms); });
        EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
        EXPECT_EQ(parms.pszErrorText, nullptr);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    unsetenv("KQZBOXANSWERS");
}

// ---- The staging area, on both backends ---------------------------------------------

class StagingArea : public OsDbTest {
protected:
    void SetUp() override
    {
        OsDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Leaves the inserted row as the only one, which Active relies on: its query has no WHERE
        // clause.
        ASSERT_EQ(Sql("DELETE FROM BASE_STAGING"), 0);
        ASSERT_EQ(Sql("INSERT INTO BASE_STAGING VALUES (1, 1000000, 0, 80, 60, 'N', 'S:\\STAGE\\')"), 0);
        // The size check reports through problem reporting.
        ASSERT_EQ(UtlPrbStrt("MNTEST", &level), 0u);
        fs::create_directories(root + "/DRIVES/S");
        fs::create_directories(root + "/DRIVES/D");
    }
    // Runs one preparation with the given path and size. The text of an earlier call is dropped
    // first, so a test sees only what this call left; stage and anchor carry over between calls of
    // the same test.
    APIRET Prepare(const char *path, double size = 1000000)
    {
        std::snprintf(stage.szPath, sizeof stage.szPath, "%s", path);
        stage.dSize = size;
        std::free(parms.pszErrorText);
        parms.pszErrorText = nullptr;
        return LbsInitializeStagingArea(&parms, &stage, &anchor);
    }
    // GoogleTest calls this even when SetUp stopped early, so the text may still be null here. The
    // base class goes last, in the reverse order of SetUp.
    void TearDown() override
    {
        std::free(parms.pszErrorText);
        (void)UtlPrbStop();
        OsDbTest::TearDown();
    }
    static char Active()
    {
        // Scalar yields a number, so the flag is fetched as a character code: 89 is 'Y' and 78 is
        // 'N'. Any value other than 'Y', null included, reads as 'N'.
        return static_cast<char>(
            Scalar("SELECT CASE WHEN STA_SERVERACTIVE = 'Y' THEN 89 ELSE 78 END FROM BASE_STAGING"));
    }
    LBS_STAGING stage{};
    LBS_MONITOR_ANCHOR anchor;
    LBS_PARENT_PARMS parms{};
    ULONG level = 4;
};

TEST_P(StagingArea, UsesADriveRootAsItStandsAndCreatesADirectoryOnce)
{
    ASSERT_EQ(Prepare("D:\\"), 0u);
    EXPECT_EQ(stage.ulServerActive, 1u);
    EXPECT_EQ(Active(), 'Y');
    ASSERT_EQ(Prepare("D:\\STAGE\\"), 0u);
    EXPECT_TRUE(fs::is_directory(root + "/DRIVES/D/STAGE"));
    // An existing directory is no error.
    ASSERT_EQ(Prepare("D:\\STAGE\\"), 0u);
}

TEST_P(StagingArea, LowersASizeBeyondTheDrivesRoomAndReportsIt)
{
    // The huge size comes in through the row, while Prepare still passes its default of 1000000:
    // the size measured against the drive's room is the table's.
    ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SIZE = 1.0E18"), 0);
    // Bytes already staged count as room for the area, so the expected size is the free space plus
    // these 4096.
    anchor.dStagedBytes = 4096;
    ASSERT_EQ(Prepare("S:\\STAGE\\"), 0u);
    FSALLOCATE fa{};
    // Drives are numbered from 1 for A, so S is 19.
    ASSERT_EQ(DosQueryFSInfo('S' - 'A' + 1, FSIL_ALLOC, &fa, sizeof fa), NO_ERROR);
    // Units times sectors per unit times bytes per sector. The cast comes first so that the
    // product is formed in double: 2000000 units of 8 sectors of 512 bytes are 8192000000, more
    // than 32 bits hold.
    const double free = static_cast<double>(fa.cUnitAvail) * fa.cSectorUnit * fa.cbSector;
    EXPECT_LT(stage.dSize, 1.0E18);
    // The host's free space can move between the preparation and the query above, hence a
    // tolerance of 64 MiB instead of equality.
    EXPECT_NEAR(stage.dSize, free + 4096, 64.0 * 1048576);
    EXPECT_NE(ReadHost(root + "/LOG/KQZFFLOG.LOG").find("|9744|"), std::string::npos);
}

TEST_P(StagingArea, RefusesADriveThatCannotHoldItAndFilesLeftInTransition)
{
    // Maps drive P to /proc, where Linux lets no directory be created, so the preparation has to
    // fail whatever user runs the test.
    WriteHost(root + "/DRIVES.TBL", "P FIXED /proc\n");
    EXPECT_EQ(Prepare("P:\\STAGE\\"), kRcStagingFs);
    ASSERT_NE(parms.pszErrorText, nullptr);
    EXPECT_EQ(parms.ulErrorCode, kRcStagingFs);
    fs::remove(root + "/DRIVES.TBL");
    // From here the drive is a good one and only the consistency flag stands in the way, so the
    // different return code can come from nothing else. The refused start must also leave the row
    // not active.
    anchor.fConsistent = 0;
    EXPECT_EQ(Prepare("S:\\STAGE\\"), kRcRecovery);
    EXPECT_EQ(Active(), 'N');
}

INSTANTIATE_TEST_SUITE_P(Backends, StagingArea, KQZ_DB_BACKENDS, BackendName);

} // namespace
