// The destager and the purger as real processes on both backends: the test
// driver kqzmntdriver plays the monitor (start handshake, child commands,
// the consumer's reports, a stand-in for the monitor's window), starts the
// mounter KQZOLBMT with the fixed-disk device manager, then KQZOLBDE and
// KQZOLBPU; parts are stored into staging and catalogued by this process as
// a processor stores them.
#include "familytest.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace familytest;

using Reports = std::vector<std::string>;

TEST_P(Family, TheDestagerFollowsTheMonitorsCommandsAndAsksForThePurgerAfterEachBatch)
{
    ASSERT_NO_FATAL_FAILURE(StoreEach({"A.P.1", "B.P.1", "C.P.1"}, 200));
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());

    // Start-now: enabled, active, and enabled again after the pass; two
    // batches of two, each followed by the purger's start command.
    ASSERT_TRUE(d.DestageNow(2));
    EXPECT_EQ(d.Reports("DESTAGER"), (Reports{"10062", "10064", "10062"}));
    // The window's commands and the consumer's reports travel apart.
    ASSERT_TRUE(d.Wait("window 2026 99", 2));
    EXPECT_EQ(d.Count("window 2026 99"), 2u);
    for (const char *name : {"A.P.1", "B.P.1", "C.P.1"}) {
        EXPECT_EQ(Status(name), LBS_OBJ_ARCHIVED) << name;
        EXPECT_TRUE(Writable(Staged(name))) << name;
    }

    // Disabled: a destage request only repeats the report.
    ASSERT_NO_FATAL_FAILURE(Store("D.P.1", "later"));
    d.Say("child DESTAGER 10029");
    ASSERT_TRUE(d.Wait("report 10063 DESTAGER", 1));
    d.Say("child DESTAGER 10017");
    ASSERT_TRUE(d.Wait("report 10063 DESTAGER", 2));
    EXPECT_EQ(Status("D.P.1"), LBS_OBJ_STAGED);
    EXPECT_FALSE(Writable(Staged("D.P.1")));

    // Start-now while disabled: enabled and a pass at once.
    ASSERT_TRUE(d.DestageNow(4));
    EXPECT_EQ(d.Reports("DESTAGER", 3), (Reports{"10063", "10063", "10062", "10064", "10062"}));
    EXPECT_EQ(Status("D.P.1"), LBS_OBJ_ARCHIVED);

    d.Say("halt DESTAGER");
    EXPECT_TRUE(d.Wait("stopped DESTAGER 0 answered 1"));
}

TEST_P(Family, ADisableDuringAPassStopsItAfterTheCurrentFileAndTheBatchIsStillAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(StoreEach({"A.P.1", "B.P.1", "C.P.1"}, 200));
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    // The disable waits on the endpoint when the pass polls it.
    d.Say("child DESTAGER 10028\nchild DESTAGER 10029");
    ASSERT_TRUE(d.Wait("report 10063 DESTAGER"));
    EXPECT_EQ(d.Reports("DESTAGER"), (Reports{"10062", "10064", "10063"}));
    ASSERT_TRUE(d.Wait("window 2026 99")) << "the batch that was begun is announced";
    EXPECT_EQ(d.Count("window 2026 99"), 1u);
    int left = 0;
    for (const char *name : {"A.P.1", "B.P.1", "C.P.1"})
        if (Status(name) == LBS_OBJ_STAGED) {
            ++left;
            EXPECT_FALSE(Writable(Staged(name))) << name;
        }
    EXPECT_GE(left, 2) << "the pass stopped after at most one file";
}

TEST_P(Family, ABatchOfExactlyTheBatchSizeIsOneBatchAndThePassEndsOnNoMoreFiles)
{
    ASSERT_NO_FATAL_FAILURE(StoreEach({"A.P.1", "B.P.1"}, 50)); // the configuration's batch size
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    d.Say("child DESTAGER 10017");
    ASSERT_TRUE(d.Wait("report 10062 DESTAGER"));
    EXPECT_EQ(d.Reports("DESTAGER"), (Reports{"10064", "10062"}));
    ASSERT_TRUE(d.Wait("window 2026 99"));
    EXPECT_EQ(d.Count("window 2026 99"), 1u);
    EXPECT_EQ(Status("A.P.1"), LBS_OBJ_ARCHIVED);
    EXPECT_EQ(Status("B.P.1"), LBS_OBJ_ARCHIVED);
}

TEST_P(Family, APassWithNoReadOnlyFilePostsNothingAndTimeOutsWhileDisabledRepeatTheReport)
{
    setenv("KQZLBSPASSWAIT", "100", 1);
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    // Time-outs make passes over an empty staging area.
    ASSERT_TRUE(d.Wait("report 10064 DESTAGER", 2));
    d.Say("child DESTAGER 10029");
    ASSERT_TRUE(d.Wait("report 10063 DESTAGER", 3));
    const size_t passes = d.Count("report 10064 DESTAGER");
    ASSERT_TRUE(d.Wait("report 10063 DESTAGER", 5));
    EXPECT_EQ(d.Count("report 10064 DESTAGER"), passes) << "no pass while disabled";
    EXPECT_EQ(d.Count("window 2026"), 0u) << "no batch, no purger command";
}

TEST_P(Family, ThePurgerDeletesOnlyDestagedCopiesAndAnswersRequestsWhenDisabled)
{
    // The staging area stands above its start percentage.
    ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = STA_SIZE * 0.95"), 0);
    ASSERT_NO_FATAL_FAILURE(StoreEach({"A.P.1", "B.P.1"}, 100));
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    ASSERT_TRUE(d.DestageNow(2));
    // A part the destager never copies here: its class is another server's.
    ASSERT_NO_FATAL_FAILURE(Store("C.P.1", "only copy", kOtherMgt, kOtherClass));
    ASSERT_TRUE(d.StartPurger());

    d.Say("child PURGER 10024");
    ASSERT_TRUE(d.Wait("report 10068 ", 1));
    EXPECT_EQ(d.Reports(" "), (Reports{"10070", "10068"}));
    // Still above the stop: the destager is asked to destage, and its pass
    // (which renames the files it looks at) has ended.
    ASSERT_TRUE(d.Wait("report 10062 DESTAGER", 3));
    EXPECT_FALSE(fs::exists(Staged("A.P.1")));
    EXPECT_FALSE(fs::exists(Staged("B.P.1")));
    EXPECT_TRUE(fs::exists(Staged("C.P.1"))) << "the only copy stays";
    EXPECT_FALSE(Writable(Staged("C.P.1")));

    // A disabled purger answers a request for room at once.
    d.Say("child PURGER 10026");
    ASSERT_TRUE(d.Wait("report 10069 ", 1));

    ISOSESSION *session = nullptr;
    ASSERT_EQ(LbsIsoInitClient((std::string(kServer) + "PURGER").c_str(), conn, &session), 0);
    void *msg = LbsIsoAllocateMsg(session, LBS_CTLMSG_SIZE);
    ASSERT_NE(msg, nullptr);
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_PURGE;
    f.dSize = 1000;
    LbsEncodeCtlMsg(msg, &f);
    ASSERT_EQ(LbsIsoSend(session, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE), 0);
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    ASSERT_EQ(LbsIsoReceive(session, &answer, &cb, 30000, &from), 0);
    LBS_CTLFIELDS got{};
    ASSERT_EQ(LbsDecodeCtlMsg(answer, cb, &got), NO_ERROR);
    EXPECT_EQ(got.usOpcode, LBSOPCODE_PURGE);
    LbsIsoDeallocateMsg(session, answer);
    LbsIsoEndClient(conn, session);
    EXPECT_EQ(d.Count("report 10070 "), 1u) << "no pass while disabled";

    d.Say("halt PURGER");
    EXPECT_TRUE(d.Wait("stopped PURGER 0 answered 1"));
    EXPECT_EQ(d.Count("answer PURGER 10015"), 1u) << "the start-now's sender was answered once";
}

// A destager killed at a step of its destage, the claims of the dead then
// settled as the recovery settles them: nothing stored is lost, no volume
// file is left that no row names, the staged copy of a part on no volume
// is still read-only, and no claim remains.
TEST_P(Family, ADestagerKilledAtAnyStepLosesNothingOnceItsClaimIsSettled)
{
    struct Step {
        const char *name;
        char status; // the row's status after the settlement
    };
    const Step steps[] = {{"renamed", LBS_OBJ_STAGED},
                          {"recorded", LBS_OBJ_STAGED},
                          {"copied", LBS_OBJ_STAGED},
                          {"updated", LBS_OBJ_STAGED},
                          {"committed", LBS_OBJ_ARCHIVED}};
    int i = 0;
    for (const Step &step : steps) {
        const std::string name = "K" + std::to_string(++i) + ".P.1", data(300 + i, 'k');
        ASSERT_NO_FATAL_FAILURE(Store(name, data));
        setenv("KQZLBSSTOPAT", step.name, 1);
        {
            Driver d(kServer);
            ASSERT_TRUE(d.StartWithDestager());
            const std::string marker = root + "/LOG/KQZLBSSTOPAT." + step.name;
            const std::string started = d.Line("started DESTAGER 0 pid ");
            const ProcessWatch destager(static_cast<PID>(std::stoul(started.substr(started.rfind(' ') + 1))));
            d.Say("child DESTAGER 10028");
            ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker) && destager.Ended(); })) << step.name;
            d.Say("halt DESTAGER");
            ASSERT_TRUE(d.Wait("stopped DESTAGER dead")) << step.name;
        }
        unsetenv("KQZLBSSTOPAT");
        uint32_t broken = 0;
        // A killed worker's claims are broken once its database session has ended too
        // (on PostgreSQL the server may hear of the end a moment after the kill).
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
        // The commit released the claim with the unit that used it.
        EXPECT_EQ(broken, step.status == LBS_OBJ_STAGED ? 1u : 0u) << step.name;
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0) << step.name;
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0) << step.name;

        LBS_OBJECTROW row{};
        ASSERT_EQ(LbsQueryObjectCatalogRetrieve(name.c_str(), &row), 0);
        EXPECT_EQ(row.chStatus, step.status) << step.name;
        // The staged copy, under its own or its transition name.
        const std::string staged = fs::exists(Staged(name)) ? Staged(name) : Staged(name) + ".REN!";
        EXPECT_EQ(ReadHost(staged), data) << step.name;
        const std::vector<std::string> onVolume = VolumeFiles(root);
        if (row.chStatus == LBS_OBJ_STAGED) {
            EXPECT_FALSE(Writable(staged)) << step.name << ": the only copy";
        }
        if (row.chStatus == LBS_OBJ_ARCHIVED) {
            char bucket[8];
            std::snprintf(bucket, sizeof bucket, "%02d", static_cast<int>(row.lPathId));
            EXPECT_EQ(ReadHost(root + "/DRIVES/E/OBJ/00001/" + bucket + "/" + row.szFileName), data) << step.name;
        }
        // Every volume file is one that a row names.
        for (const std::string &f : onVolume)
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_FILENAME = '" +
                             fs::path(f).filename().string() + "'"),
                      1)
                << step.name << ": " << f;
    }
}

TEST_P(Family, WithTheMounterKilledADestageCopiesNothingAndTheDestagerGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Store("M.P.1", "waits for a volume"));
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    const std::string started = d.Line("started 0 window ");
    const pid_t mounter = static_cast<pid_t>(std::stol(started.substr(started.rfind(' ') + 1)));
    ASSERT_EQ(kill(mounter, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return DosProcessState(static_cast<PID>(mounter)) == PROCSTATE_DEAD; }));

    ASSERT_TRUE(d.DestageNow(2));
    EXPECT_EQ(Status("M.P.1"), LBS_OBJ_STAGED);
    EXPECT_EQ(ReadHost(Staged("M.P.1")), "waits for a volume");
    EXPECT_FALSE(Writable(Staged("M.P.1")));
    EXPECT_TRUE(VolumeFiles(root).empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    d.Say("halt DESTAGER");
    EXPECT_TRUE(d.Wait("stopped DESTAGER 0 answered 1")) << "the destager went on";
}

TEST_P(Family, APurgeBelowTheStartDeletesNothingAndLetsTheMonitorAcceptRequestsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Store("A.P.1", "kept"));
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    ASSERT_TRUE(d.DestageNow(2));
    ASSERT_TRUE(d.StartPurger());
    d.Say("child PURGER 10024");
    ASSERT_TRUE(d.Wait("window 2050 99"));
    ASSERT_TRUE(d.Wait("report 10068 "));
    EXPECT_TRUE(fs::exists(Staged("A.P.1"))) << "destaged, but no room is needed";
    d.Say("halt PURGER");
    ASSERT_TRUE(d.Wait("stopped PURGER 0 answered 1"));
    EXPECT_EQ(d.Count("answer PURGER 10015"), 1u);
    EXPECT_EQ(d.Count("report 10064 DESTAGER"), 1u) << "the destager was not asked";
}

TEST_P(Family, APurgerKilledWhileDeletingLeavesTheOnlyCopiesAndTheNextPurgerGoesOn)
{
    ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = STA_SIZE * 0.95"), 0);
    ASSERT_NO_FATAL_FAILURE(StoreEach({"A.P.1", "B.P.1"}, 100));
    ASSERT_NO_FATAL_FAILURE(Store("C.P.1", "only copy", kOtherMgt, kOtherClass));
    setenv("KQZLBSSTOPAT", "purged", 1);
    Driver d(kServer);
    ASSERT_TRUE(d.StartWithDestager());
    ASSERT_TRUE(d.DestageNow(2));
    ASSERT_TRUE(d.StartPurger());
    const std::string started = d.Line("started PURGER 0 pid ");
    const ProcessWatch purger(static_cast<PID>(std::stoul(started.substr(started.rfind(' ') + 1))));
    d.Say("child PURGER 10024");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(root + "/LOG/KQZLBSSTOPAT.purged") && purger.Ended(); }));
    EXPECT_NE(fs::exists(Staged("A.P.1")), fs::exists(Staged("B.P.1"))) << "killed after its first deletion";
    EXPECT_EQ(ReadHost(Staged("C.P.1")), "only copy");
    EXPECT_FALSE(Writable(Staged("C.P.1")));
    for (const char *name : {"A.P.1", "B.P.1"})
        EXPECT_EQ(Status(name), LBS_OBJ_ARCHIVED) << name << ": readable from its volume";

    // A purger started again goes on from where the dead one stopped.
    d.Say("halt PURGER");
    ASSERT_TRUE(d.Wait("stopped PURGER dead"));
    ASSERT_TRUE(d.StartPurger(2));
    d.Say("child PURGER 10024");
    ASSERT_TRUE(d.Wait("report 10070 ", 2));
    ASSERT_TRUE(d.Wait("report 10068 ", 1));
    EXPECT_FALSE(fs::exists(Staged("A.P.1")));
    EXPECT_FALSE(fs::exists(Staged("B.P.1")));
    // The destager the purger asked may hold it under its transition name.
    const std::string c = fs::exists(Staged("C.P.1")) ? Staged("C.P.1") : Staged("C.P.1") + ".REN!";
    EXPECT_EQ(ReadHost(c), "only copy");
    EXPECT_FALSE(Writable(c));
    EXPECT_EQ(d.Count("report 10001"), 0u) << "the purger's death ended no other child";
    unsetenv("KQZLBSSTOPAT");
}

// Too short a command line ends either program before anything else.
class CommandLine : public FreshRoot {
protected:
    static int Run(const char *program, std::vector<const char *> argv)
    {
        argv.push_back(nullptr); // the program's name goes before them
        char failed[256] = {};
        RESULTCODES res{};
        const std::string path =
            std::string(KQZMNTDRIVER_PROGRAM).substr(0, std::string(KQZMNTDRIVER_PROGRAM).rfind('/') + 1) + program;
        if (DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &res, path.c_str()) != NO_ERROR)
            return -2;
        RESULTCODES done{};
        PID got = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &got, static_cast<PID>(res.codeTerminate)) != NO_ERROR)
            return -1;
        return done.codeTerminate == TC_EXIT ? static_cast<int>(done.codeResult) : -1;
    }
};

TEST_F(CommandLine, TooFewArgumentsEndTheDestagerAndThePurgerWith9874)
{
    EXPECT_EQ(Run("KQZOLBDE", {"FAMSRV", "USER"}), 9874);
    EXPECT_EQ(Run("KQZOLBPU", {}), 9874);
}

INSTANTIATE_TEST_SUITE_P(Backends, Family, KQZ_DB_BACKENDS, BackendName);

} // namespace
