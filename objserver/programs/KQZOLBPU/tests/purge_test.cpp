// The purger's pass in one process: a control block's staging record in a
// fresh root, staged files on drive S: with chosen sizes, permissions and
// last-access times, and the isolator's endpoints for the purger, a waiting
// requester and the destager played by this test.
#include "fixture.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbproc.h"
#include "kqzolbde.h"
#include "kqzolbpu.h"

#include "kqz/dos_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Calls LbsPurgeStagedObjects directly, without the program's receive loop, and checks what a pass
// leaves behind: the files on disk, the limit flag, the space used and the opcodes waiting at each
// partner. The fixture sets an area of 1000 bytes with a start of 90 and a stop of 70 percent, so
// a test needs only files and a space used figure. The code under test sees the path below, while
// the tests make their files in the matching directory under the fresh root.
constexpr const char *kStage = "S:\\STAGE\\";

// A time stamp of local time.
time_t When(int year, int month, int day)
{
    std::tm t{};
    // mktime counts years from 1900 and months from 0. Noon keeps the stamp well inside its day,
    // and -1 lets the library decide on summer time.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Two connections stand for the two sides: the purger's holds its endpoint and its session to the
// destager, the other holds the destager's endpoint and the session by which requests reach the
// purger. The three flags are members, so they carry over from one pass to the next within a test
// as they do in main.
class Purge : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        stage = root + "/DRIVES/S/STAGE/";
        fs::create_directories(stage);
        ASSERT_EQ(LbsAllocateControl("PUT", &control), NO_ERROR);
        control->sBatchSize = 2; // several search batches in one pass
        s = LbsStaging(control);
        s->dSize = 1000;
        s->usPercentStart = 90;
        s->usPercentStop = 70;
        std::snprintf(s->szPath, sizeof s->szPath, "%s", kStage);
        ASSERT_EQ(LbsIsoConnect("PUTPURGER", &purgerConn), 0);
        ASSERT_EQ(LbsIsoConnect("PUTOTHER", &otherConn), 0);
        ASSERT_EQ(LbsIsoInitServer("PUTPURGER", purgerConn, &purgerEp), 0);
        ASSERT_EQ(LbsIsoInitServer("PUTDESTAGER", otherConn, &destagerEp), 0);
        // Both endpoints must be registered by now, since Open reads from the server's endpoint
        // while the session is being opened.
        toPurger = Open(otherConn, "PUTPURGER", purgerEp);
        toDestager = Open(purgerConn, "PUTDESTAGER", destagerEp);
        ASSERT_TRUE(toPurger && toDestager);
        // The window handle is 0 because no monitor takes part.
        links = {purgerEp, toDestager, 0};
    }
    void TearDown() override
    {
        // Each handle is tested because a failed assertion in SetUp can leave the later ones null.
        if (otherConn)
            LbsIsoDisconnect(otherConn);
        if (purgerConn)
            LbsIsoDisconnect(purgerConn);
        if (control)
            LbsDeallocateControl(control);
        RunProgram("KQZOLIIK");
        FreshRoot::TearDown();
    }
    // Opens a session while the server endpoint is read (its open is
    // accepted by the reading), and drops what the reading took.
    static ISOSESSION *Open(ISOCONNECTION *conn, const char *name, ISOSERVER *server)
    {
        ISOSESSION *session = nullptr;
        std::atomic<bool> done{false};
        // The opening runs in its own thread so that this one can keep reading in turns of 50 ms
        // until done is set. session is read only after the join, and stays null when the opening
        // failed.
        std::thread opener([&] {
            (void)LbsIsoInitClient(name, conn, &session);
            done = true;
        });
        while (!done) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LbsIsoReceive(server, &msg, &cb, 50, &from) == 0 && msg)
                LbsIsoDeallocateMsg(server, msg);
        }
        opener.join();
        return session;
    }
    // A staged file of the size, writable or not, last accessed then.
    void File(const std::string &name, size_t size, bool writable, time_t accessed)
    {
        const std::string path = stage + name;
        // One byte per unit of size, so the directory adds up to the figures the tests use.
        // Writing would change the time stamps, so they are set last; mode 0444 is what makes the
        // file read-only to the purger.
        std::ofstream(path) << std::string(size, 'p');
        ::chmod(path.c_str(), writable ? 0644 : 0444);
        struct timespec times[2] = {{accessed, 0}, {accessed, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    bool Exists(const std::string &name) const { return fs::exists(stage + name); }
    // A request for room (10015) taken from the purger's endpoint: its
    // session, which the pass answers.
    HISO Request()
    {
        EXPECT_EQ(LbsNotifyProcess(toPurger, "PROC", LBSOPCODE_PURGE), 0);
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        EXPECT_EQ(LbsIsoReceive(purgerEp, &msg, &cb, 5000, &from), 0);
        if (msg)
            LbsIsoDeallocateMsg(purgerEp, msg);
        return from;
    }
    // The opcodes waiting on a session or endpoint.
    static std::vector<uint16_t> Waiting(HISO h)
    {
        std::vector<uint16_t> got;
        for (;;) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LbsIsoReceive(h, &msg, &cb, 300, &from) != 0 || !msg)
                return got;
            LBS_CTLFIELDS f{};
            if (LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR)
                got.push_back(f.usOpcode);
            LbsIsoDeallocateMsg(h, msg);
        }
    }
    // The requester is a copy, so the null check shows that the pass itself cleared it. A test
    // that sends a shutdown could not use this, as the pass then puts the sender there.
    void Pass(HISO requester = nullptr, uint32_t needed = 0)
    {
        LbsPurgeStagedObjects(&links, control, needed, &shutdown, &disabled, &requester, &limit);
        EXPECT_EQ(requester, nullptr) << "the requester is answered";
    }

    std::string stage;
    LBS_CONTROL *control = nullptr;
    LBS_STAGING *s = nullptr;
    ISOCONNECTION *purgerConn = nullptr, *otherConn = nullptr;
    ISOSERVER *purgerEp = nullptr, *destagerEp = nullptr;
    ISOSESSION *toPurger = nullptr, *toDestager = nullptr;
    LBS_PURGER_LINKS links{};
    ULONG shutdown = 0, disabled = 0, limit = 0;
};

const std::vector<uint16_t> kAnswered = {LBSOPCODE_PURGE};
const std::vector<uint16_t> kNothing = {};
const std::vector<uint16_t> kDestage = {LBSOPCODE_DESTAGE_NOW};

TEST_F(Purge, BelowTheStartPercentageNothingIsDeletedAndTheRequesterIsAnswered)
{
    File("00001.OLD.1", 300, true, When(2020, 1, 1));
    // 890 of 1000 is above the stop of 70 percent but just under the start of 90, and the flag is
    // clear, so the pass only answers.
    s->dSpaceUsed = 890;
    Pass(Request());
    EXPECT_TRUE(Exists("00001.OLD.1"));
    EXPECT_EQ(limit, 0u);
    EXPECT_EQ(s->dSpaceUsed, 890);
    EXPECT_EQ(Waiting(toPurger), kAnswered);
    EXPECT_EQ(Waiting(destagerEp), kNothing) << "the destager is not asked";
}

TEST_F(Purge, OldestAccessGoesFirstAndOnlyWritableFilesOutsideTransitionGo)
{
    // Names in another order than the accesses; January 28 is older than
    // February 3 (the month counts before the day).
    File("00001.ZZZ.1", 100, true, When(2024, 1, 28));
    File("00001.AAA.1", 100, true, When(2024, 2, 3));
    File("00001.MMM.1", 100, true, When(2024, 3, 1));
    File("00001.BBB.1", 100, true, When(2024, 4, 1));
    // By date these two would go first; that they stay shows that the attribute and the '!' count
    // for more than age. Their 500 bytes still count as space used.
    File("00001.RO.1", 400, false, When(2000, 1, 1));       // on no volume yet
    File("00001.MOVE.1.REN!", 100, true, When(2000, 1, 1)); // in transition
    s->dSpaceUsed = -1;                                     // recomputed from the directory: 900
    Pass(Request());
    // 900 -> 800 -> 700, where the third candidate finds the stop reached.
    EXPECT_FALSE(Exists("00001.ZZZ.1"));
    EXPECT_FALSE(Exists("00001.AAA.1"));
    EXPECT_TRUE(Exists("00001.MMM.1"));
    EXPECT_TRUE(Exists("00001.BBB.1"));
    EXPECT_TRUE(Exists("00001.RO.1"));
    EXPECT_TRUE(Exists("00001.MOVE.1.REN!"));
    EXPECT_EQ(limit, 0u) << "a pass that reached the stop clears the flag";
    EXPECT_EQ(s->dSpaceUsed, 700) << "space used is recomputed from the files left";
    EXPECT_EQ(Waiting(toPurger), kAnswered) << "answered once";
    EXPECT_EQ(Waiting(destagerEp), kNothing);
}

TEST_F(Purge, APassThatCannotReachTheStopAsksTheDestagerAndTheNextPurgesBelowTheStart)
{
    // 850 and 50 add up to 900, which is exactly the start percentage. Only the 50 can go, leaving
    // 85 percent, so the list ends above the stop and the pass is not done.
    File("00001.RO.1", 850, false, When(2000, 1, 1));
    File("00001.DONE.1", 50, true, When(2024, 1, 1));
    s->dSpaceUsed = 900;
    Pass(Request());
    EXPECT_FALSE(Exists("00001.DONE.1"));
    EXPECT_TRUE(Exists("00001.RO.1")) << "the only copy stays";
    EXPECT_EQ(limit, 1u);
    // This is 900 less the size of the deleted file; the recomputation from the directory follows
    // only a pass that is done.
    EXPECT_EQ(s->dSpaceUsed, 850);
    EXPECT_EQ(Waiting(toPurger), kAnswered);
    EXPECT_EQ(Waiting(destagerEp), kDestage);

    // The destager made another copy writable: below the start percentage,
    // the flag still set, the pass purges it.
    File("00001.NEXT.1", 10, true, When(2024, 1, 2));
    // 86 percent would not start a purge by itself, only the flag left by the first pass does.
    s->dSpaceUsed = 860;
    Pass();
    EXPECT_FALSE(Exists("00001.NEXT.1"));
    EXPECT_TRUE(Exists("00001.RO.1"));
    EXPECT_EQ(limit, 1u) << "still above the stop";
    EXPECT_EQ(Waiting(destagerEp), kDestage);
}

TEST_F(Purge, AnEmptyStagingAreaEndsThePassNotDoneAndAsksTheDestager)
{
    // The figure is not negative, so the pass believes it although the directory is empty. With no
    // candidate to find the stop reached, the pass ends not done.
    s->dSpaceUsed = 950;
    Pass(Request());
    EXPECT_EQ(limit, 1u);
    EXPECT_EQ(Waiting(toPurger), kAnswered);
    EXPECT_EQ(Waiting(destagerEp), kDestage);
}

TEST_F(Purge, ADisableInThePassSuspendsDeletionsUntilAnEnableInTheSameWalk)
{
    File("00001.A.1", 100, true, When(2024, 1, 1));
    File("00001.B.1", 100, true, When(2024, 1, 2));
    File("00001.C.1", 100, true, When(2024, 1, 3));
    File("00001.D.1", 100, true, When(2024, 1, 4));
    s->dSpaceUsed = 900;
    limit = 1;
    // Polled before the first and the second candidate.
    ASSERT_EQ(LbsNotifyProcess(toPurger, "MONITOR", LBSOPCODE_PURGER_DISABLE), 0);
    ASSERT_EQ(LbsNotifyProcess(toPurger, "MONITOR", LBSOPCODE_PURGER_ENABLE), 0);
    Pass();
    EXPECT_TRUE(Exists("00001.A.1")) << "skipped while disabled";
    EXPECT_FALSE(Exists("00001.B.1"));
    EXPECT_FALSE(Exists("00001.C.1"));
    EXPECT_TRUE(Exists("00001.D.1"));
    EXPECT_EQ(disabled, 0u);
}

TEST_F(Purge, ADriveWithLessFreeSpaceThanTheRoomRaisesSpaceUsedAfterADonePass)
{
    // The drive holds at most 64 KB; the staging area says 1 MB.
    std::ofstream(root + "/DRIVES/S/" + DRIVE_LABEL_FILE) << "label=STAGE\nserial=00000001\ncapacity=65536\n";
    s->dSize = 1000000;
    File("00001.BIG.1", 30000, true, When(2024, 1, 1));
    File("00001.SMALL.1", 10, true, When(2024, 1, 2));
    // 71 percent is above the stop but below the start, so the flag is set by hand. Deleting 30000
    // leaves 680000, and the small file then finds the stop reached, which makes the pass done and
    // brings on the adjustment.
    s->dSpaceUsed = 710000;
    limit = 1;
    Pass();
    EXPECT_FALSE(Exists("00001.BIG.1"));
    EXPECT_TRUE(Exists("00001.SMALL.1"));
    FSALLOCATE a{};
    ASSERT_EQ(DosQueryFSInfo('S' - 'A' + 1, FSIL_ALLOC, &a, sizeof a), NO_ERROR);
    const double free = static_cast<double>(a.cUnitAvail) * a.cSectorUnit * a.cbSector;
    // Makes sure the case is really met: with 10 bytes left the room would be 999990, and only a
    // smaller free space makes the pass raise the space used.
    ASSERT_LT(free, 1000000 - 10);
    EXPECT_DOUBLE_EQ(s->dSize - s->dSpaceUsed, free) << "the room is the drive's free space";
}

// Needs no fixture, since the list is built from records in memory and no file is touched.
TEST(PurgeList, EqualAccessTimesPutTheLaterFoundFirstAndReadOnlyRecordsAreLeftOut)
{
    std::vector<FILEFINDBUF3> records(3);
    const char *names[] = {"00001.FIRST.1", "00001.SECOND.1", "00001.RO.1"};
    for (size_t i = 0; i < records.size(); ++i) {
        // The records lie one after another, so each offset is the record size, and 0 ends the
        // chain at the last.
        records[i].oNextEntryOffset = i + 1 < records.size() ? sizeof(FILEFINDBUF3) : 0;
        records[i].fdateLastAccess.usDate = 0x5821;
        records[i].ftimeLastAccess.usTime = 0x6000;
        records[i].attrFile = i == 2 ? FILE_READONLY : FILE_NORMAL;
        records[i].cbFile = 5;
        std::snprintf(records[i].achName, sizeof records[i].achName, "%s", names[i]);
    }
    LBS_PURGE_ENTRY *list = nullptr;
    ASSERT_EQ(LbsAddFilesToPurgeList(kStage, records.data(), 3, &list), 0);
    std::vector<std::string> order;
    // The paths are copied out first because freeing the list deletes its entries.
    for (LBS_PURGE_ENTRY *e = list; e; e = e->pNext)
        order.push_back(e->path);
    LbsFreePurgeList(&list);
    EXPECT_EQ(order, (std::vector<std::string>{std::string(kStage) + names[1], std::string(kStage) + names[0]}));
    EXPECT_EQ(list, nullptr);
}

} // namespace
