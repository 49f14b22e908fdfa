// Processes of a running object server killed (SIGKILL) where it hurts, on
// both backends: a real processor inside a store, a discard, a replace and
// an update and while it sends a part from a mounted volume, the monitor
// with a store answered but not settled, and the mounter before a retrieve
// needs it and in the middle of the retrieve's mount. After each, the recovery program runs and the server starts
// again, and the parts acknowledged before come back whole with nothing left
// behind that no row or live claim names.
#include "objsrvrun.h"
#include "osorderkit.h"

#include "kqzlbproc.h"

#include "kqz/kqzroot.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace mntest;

class Crash : public ObjectServerRun {
protected:
    void SetUp() override
    {
        ObjectServerRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A storage class SECOND on VOLF in F: and a collection COLLB for the update.
        std::vector<std::string> more = SecondVolumeDefinitions();
        for (const char *s : {"INSERT INTO BASE_MGTCLASS VALUES (9, 'MGCB', 0, 0, 90)",
                              "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 5, 91, 30, 0, 0)",
                              "INSERT INTO BASE_COLLECTIONS VALUES (2, 'COLLB', 1, 9)"})
            more.emplace_back(s);
        for (const std::string &s : more)
            ASSERT_EQ(Sql(s), kqz::sql::kOk) << s;
        LabelDrive(root, 'F', "VOLF", "0000BEEF");
    }
    static void Recover()
    {
        const std::string recovery = std::string(KqzBuildRootDir()) + "/BIN/KQZOLBRC " + kServer + " " + kConfig;
        ASSERT_EQ(std::system(recovery.c_str()), 0);
        EXPECT_EQ(ServerActive(), 'N');
    }
    // Stores and settles the parts on a server started for them.
    void StoreFirst(const std::map<std::string, std::string> &parts)
    {
        Monitor m;
        ASSERT_TRUE(m.StartUp());
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ASSERT_NO_FATAL_FAILURE(StoreSettled(session, parts));
        End(session);
        m.Stop();
    }
    // Starts the server with its processors set to die at the step, sends the
    // order its body makes on a session, and waits until the monitor has seen
    // the processor die; answered when the order's 0 comes before.
    void KillInside(const char *step, const std::function<std::vector<uint8_t>(ISOSESSION *)> &body,
                    bool answered = false)
    {
        setenv("KQZLBSSTOPAT", step, 1);
        Monitor m;
        const bool up = m.StartUp();
        unsetenv("KQZLBSSTOPAT");
        ASSERT_TRUE(up);
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(SendBody(session, body(session)));
        if (answered) {
            EXPECT_EQ(ReadReply(session, false, 120000).result, 0u);
        }
        ASSERT_TRUE(m.Wait("notice 10001 "));
        End(session);
        m.Stop();
    }
    // Runs the recovery, starts the server and checks what the crash left;
    // then more may use the session.
    void AfterRecovery(const std::map<std::string, std::string> &acknowledged,
                       const std::function<void(ISOSESSION *)> &more = {})
    {
        ASSERT_NO_FATAL_FAILURE(Recover());
        Monitor m;
        ASSERT_TRUE(m.StartUp());
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ExpectSound(session, acknowledged);
        if (more)
            more(session);
        End(session);
        m.Stop();
    }
    // Waits until the condition holds (at most a minute).
    static bool WaitFor(const std::function<bool()> &done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            DosSleep(20);
        }
        return false;
    }
    // A part's bytes of its own.
    static std::string Bytes(const std::string &name, std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + (i * 13 + name.size()) % 26);
        return bytes;
    }
};

TEST_P(Crash, AProcessorKilledInsideAStoreLosesNoSettledPartAndLeavesNothingBehind)
{
    const struct {
        const char *step;
        bool answered; // the library server read 0 before the processor died
    } cases[] = {
        {"store-unpacked", false},
        {"store-staged", false},
        {"store-committed", false},
        // Answered but never settled: the session's end without an end of
        // transaction leaves it to the recovery to undo.
        {"store-replied", true},
    };
    std::map<std::string, std::string> acknowledged;
    for (std::size_t size : {1u, 4096u, 300000u})
        acknowledged["DOC.KEEP." + std::to_string(size)] = Bytes(std::to_string(size), size);
    ASSERT_NO_FATAL_FAILURE(StoreFirst(acknowledged));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const std::string victim = std::string("DOC.LOST.") + c.step;
        const std::string bytes = Bytes(victim, 70000);
        WriteHost(daemonDir + "/K." + victim, bytes);
        ASSERT_NO_FATAL_FAILURE(KillInside(
            c.step,
            [&](ISOSESSION *) {
                return OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), victim, bytes), false);
            },
            c.answered));
        ASSERT_NO_FATAL_FAILURE(AfterRecovery(acknowledged, [&](ISOSESSION *session) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = '" + victim + "'"), 0);
            EXPECT_FALSE(fs::exists(StagedFile(root, victim)));
            // The server stores again under the name the dead processor left unfinished.
            const std::map<std::string, std::string> again{{victim, bytes}};
            ASSERT_NO_FATAL_FAILURE(StoreSettled(session, again));
            acknowledged.insert(again.begin(), again.end());
        }));
    }
}

TEST_P(Crash, AProcessorKilledInsideADiscardReplaceOrUpdateLeavesTheAcknowledgedContent)
{
    // No discard or replace was settled by an end of transaction: the
    // recovery undoes it, whether or not it had committed; an update that
    // had not committed is undone too.
    enum Kind { kDiscard, kReplace, kUpdate };
    const struct {
        const char *step;
        const char *object;
        Kind kind;
    } cases[] = {
        {"discard-renamed", "DOC.D1", kDiscard}, {"discard-committed", "DOC.D2", kDiscard},
        {"replace-copied", "DOC.T1", kReplace},  {"replace-committed", "DOC.T2", kReplace},
        {"update-renamed", "DOC.U1", kUpdate},
    };
    std::map<std::string, std::string> acknowledged{{"DOC.SRC", Bytes("DOC.SRC", 9000)}};
    for (const auto &c : cases)
        acknowledged[c.object] = Bytes(c.object, 30000);
    ASSERT_NO_FATAL_FAILURE(StoreFirst(acknowledged));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_NO_FATAL_FAILURE(KillInside(c.step, [&](ISOSESSION *session) {
            if (c.kind == kDiscard)
                return served::NormalOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), c.object).body();
            if (c.kind == kUpdate)
                return served::SmsOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage),
                                        {c.object, "COLLB", "SECOND"})
                    .body();
            served::Pair p;
            p.source = "DOC.SRC";
            p.target = c.object;
            return served::PairOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), p).body();
        }));
        ASSERT_NO_FATAL_FAILURE(AfterRecovery(acknowledged));
    }
}

// No end of transaction comes after a processor's death and no recovery runs:
// the monitor, which saw it die, undoes what it left undecided on its own, so
// that a library server that heard the loss and dropped its side finds the
// object server agreeing while it serves on.
TEST_P(Crash, TheMonitorUndoesWhatAKilledProcessorLeftUndecidedWhileItServesOn)
{
    constexpr int kSettleWithinMs = 15000;
    const struct {
        const char *step;
        const char *object;
        bool store;    // else a replace of the object by DOC.SRC
        bool answered; // the library server read 0 before the processor died
    } cases[] = {
        {"store-committed", "DOC.NEW1", true, false},
        {"store-replied", "DOC.NEW2", true, true},
        {"replace-committed", "DOC.OLD", false, false},
    };
    std::map<std::string, std::string> acknowledged{{"DOC.SRC", Bytes("DOC.SRC", 9000)},
                                                    {"DOC.OLD", Bytes("DOC.OLD", 30000)}};
    ASSERT_NO_FATAL_FAILURE(StoreFirst(acknowledged));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const std::string bytes = Bytes(c.object, 70000);
        if (c.store)
            WriteHost(daemonDir + "/K." + c.object, bytes);
        setenv("KQZLBSSTOPAT", c.step, 1);
        Monitor m;
        const bool up = m.StartUp();
        unsetenv("KQZLBSSTOPAT");
        ASSERT_TRUE(up);
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(SendBody(
            session,
            c.store ? OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), c.object, bytes), false) : [&] {
                served::Pair p;
                p.source = "DOC.SRC";
                p.target = c.object;
                return served::PairOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), p).body();
            }()));
        if (c.answered) {
            EXPECT_EQ(ReadReply(session, false, 120000).result, 0u);
        }
        ASSERT_TRUE(m.Wait("notice 10001 "));
        End(session);
        // Well before the destager's next round, whose claim of the object would settle it too.
        bool settled = false;
        for (int i = 0; i < kSettleWithinMs / 50 && !settled; ++i) {
            settled = Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES") == 0;
            DosSleep(50);
        }
        EXPECT_TRUE(settled) << "the dead processor's work stays undecided";
        if (c.store) {
            EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = '") +
                             c.object + "'"),
                      0);
            EXPECT_FALSE(fs::exists(StagedFile(root, c.object)));
        }
        // The server serves the parts it had as they were, with nothing left behind.
        session = Session();
        ASSERT_NE(session, nullptr);
        ExpectSound(session, acknowledged);
        End(session);
        m.Stop();
    }
}

TEST_P(Crash, AKilledMonitorTakesItsUnsettledStoreAlongAndKeepsTheSettledParts)
{
    const std::map<std::string, std::string> settled{{"DOC.SETTLED", Bytes("DOC.SETTLED", 60000)}};
    const std::string unsettled = Bytes("DOC.UNSETTLED", 80000);
    {
        Monitor m;
        ASSERT_TRUE(m.StartUp());
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ASSERT_NO_FATAL_FAILURE(StoreSettled(session, settled));
        // Answered 0, but the library server's end of transaction never comes.
        WriteHost(daemonDir + "/K.DOC.UNSETTLED", unsettled);
        ASSERT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "DOC.UNSETTLED", unsettled)),
                  0u);
        ASSERT_EQ(kill(m.Pid(), SIGKILL), 0);
        End(session);
        m.Stop();
    }
    EXPECT_EQ(ServerActive(), 'Y');
    ASSERT_NO_FATAL_FAILURE(AfterRecovery(settled, [&](ISOSESSION *) {
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = 'DOC.UNSETTLED'"), 0);
        EXPECT_FALSE(fs::exists(StagedFile(root, "DOC.UNSETTLED")));
    }));
}

TEST_P(Crash, APartOnAVolumeSurvivesAProcessorKilledWhileSendingItAndAKilledMounter)
{
    const std::map<std::string, std::string> onVolume{{"DOC.VOL", Bytes("DOC.VOL", 50000)}};
    const std::string &vol = onVolume.begin()->second;
    std::map<std::string, std::string> all = onVolume;
    setenv("KQZLBSSTOPAT", "retrieve-sending", 1);
    {
        Monitor m;
        ASSERT_TRUE(m.StartUp());
        unsetenv("KQZLBSSTOPAT");
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        // The part goes to the volume and leaves staging.
        ASSERT_NO_FATAL_FAILURE(StoreSettled(session, onVolume));
        m.Say("child " + std::to_string(LBSOPCODE_DESTAGER_START));
        ASSERT_TRUE(WaitCount("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS = 'A'", 1)) << m.All();
        // One small part is below the purger's threshold: its copy is let go as the purger would.
        ASSERT_TRUE(Writable(StagedFile(root, "DOC.VOL"))) << "the part was not destaged";
        fs::remove(StagedFile(root, "DOC.VOL"));
        // The processor dies with the part open on its mounted volume.
        ASSERT_TRUE(
            SendBody(session, OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "DOC.VOL", vol), false)));
        ASSERT_TRUE(m.Wait("notice 10001 "));
        End(session);
        m.Stop();
    }
    // The mounter killed before the retrieve reaches it, and in the middle of
    // the retrieve's mount (held at its step until the kill). Either way the
    // retrieve answers 9935 and sends nothing, staged parts are still served
    // and the monitor reports the mounter's end; the mounter starts again only
    // after the recovery.
    const std::string held = root + "/LOG/" LBS_PAUSE_AT_ENV "." + "mounting";
    for (const bool whileMounting : {false, true}) {
        SCOPED_TRACE(whileMounting ? "killed while it mounts" : "killed before the retrieve");
        const std::string stagedName = whileMounting ? "DOC.STAGED.2" : "DOC.STAGED.1";
        const std::map<std::string, std::string> staged{{stagedName, Bytes(stagedName, 20000)}};
        if (whileMounting)
            setenv(LBS_PAUSE_AT_ENV, "mounting", 1);
        Monitor m;
        const bool up = m.StartUp();
        unsetenv(LBS_PAUSE_AT_ENV);
        ASSERT_TRUE(up);
        ISOSESSION *session = Session();
        ASSERT_NE(session, nullptr);
        ASSERT_NO_FATAL_FAILURE(StoreSettled(session, staged));
        all.insert(staged.begin(), staged.end());

        const std::string mounter = ChildLine(m.Pid(), "KQZOLBMT");
        ASSERT_FALSE(mounter.empty());
        pid_t pid = 0;
        for (const auto &[p, line] : ChildrenOf(m.Pid()))
            if (line == mounter)
                pid = p;
        ASSERT_GT(pid, 0);
        fs::remove(daemonDir + "/R.DOC.VOL");
        if (whileMounting) {
            ASSERT_TRUE(SendBody(
                session, OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "DOC.VOL", vol), false)));
            ASSERT_TRUE(WaitFor([&] { return fs::exists(held); })) << "the mounter never took the mount";
        }
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        // Its own end, not an earlier operator message of the stores.
        ASSERT_TRUE(WaitFor([&] {
            return m.All().find("The MOUNTER of object server MNSRV ended") != std::string::npos;
        })) << m.All();
        if (!whileMounting) {
            ASSERT_TRUE(SendBody(
                session, OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "DOC.VOL", vol), false)));
        }
        // A reply that never came reads as result 0: the code tells them apart.
        const PartReply r = ReadReply(session, false, 120000);
        EXPECT_EQ(r.code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve))) << "no reply to the retrieve";
        EXPECT_EQ(r.result, 9935u);
        EXPECT_FALSE(fs::exists(daemonDir + "/R.DOC.VOL")) << "a part was sent without its volume";
        const std::string &part = staged.begin()->second;
        EXPECT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), stagedName, part)), 0u);
        EXPECT_TRUE(ReadHost(daemonDir + "/R." + stagedName) == part);
        End(session);
        m.Stop();
        fs::remove(held);
        ASSERT_NO_FATAL_FAILURE(Recover());
    }
    // The volume serves again.
    Monitor m;
    ASSERT_TRUE(m.StartUp());
    ISOSESSION *session = Session();
    ASSERT_NE(session, nullptr);
    ExpectSound(session, all);
    End(session);
    m.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, KQZ_DB_BACKENDS, BackendName);

} // namespace
