// The processor as a real process on both backends: the test driver plays the
// monitor (the PRODINIT handshake, the consumer's reports, the mounter and the
// purger a processor attaches to), and this process is the processor's
// client, as the library server is once the monitor has handed it a session.
// The priority rule and the component name are checked on their own.
#include "familytest.h"
#include "kqzolbpr.h"
#include "ordtest.h"

#include "kqzlbproc.h"
#include "kqzlbwork.h"

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace familytest;
using ordtest::Bytes;

namespace {

constexpr const char *kProcessor = "00000012";

TEST(ProcessorRules, ThePriorityTakesTheFirstTwoValuesAndNeedsTwo)
{
    struct Case {
        const char *value;
        uint16_t rc;
        long cls, delta;
    };
    const Case cases[] = {
        {"2,10", 0, 2, 10},
        {"2,10,5", 0, 2, 10},
        {"1,-3", 0, 1, -3},
        {"2", LBS_RC_BAD_PRIORITY, 0, 0},
        {"", LBS_RC_BAD_PRIORITY, 0, 0},
        {"2,x", LBS_RC_BAD_PRIORITY, 0, 0},
        {",,", LBS_RC_BAD_PRIORITY, 0, 0},
    };
    for (const Case &c : cases) {
        long cls = -1, delta = -1;
        std::string text;
        EXPECT_EQ(LbsParsePriority(c.value, &cls, &delta, &text), c.rc) << c.value;
        if (c.rc == 0) {
            EXPECT_EQ(cls, c.cls) << c.value;
            EXPECT_EQ(delta, c.delta) << c.value;
        }
    }
    std::string text;
    ASSERT_EQ(LbsParsePriority("2", nullptr, nullptr, &text), LBS_RC_BAD_PRIORITY);
    EXPECT_EQ(text, "less than two values for KQZLBOSPRIORITY Class 2 Delta ");
    EXPECT_EQ(LbsApplyPriority(9, 0), static_cast<uint32_t>(EINVAL));
}

TEST(ProcessorRules, AProcessorReportsUnderDAZEAndTheLastFourCharactersOfItsName)
{
    EXPECT_EQ(LbsProcessorComponent("00000012"), "DAZE0012");
    EXPECT_EQ(LbsProcessorComponent("7"), "DAZE7");
}

// The world of the family tests with a processor started by the driver, and a
// client session to the processor's endpoint.
class Processor : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLBSWAIT", "5000", 1);
        ASSERT_NO_FATAL_FAILURE(Prepare());
        driver = std::make_unique<Driver>(kServer);
        // The purger a processor opens a session to needs the destager's endpoint.
        ASSERT_TRUE(driver->StartWithDestager());
        ASSERT_TRUE(driver->StartPurger());
        driver->Say(std::string("start processor ") + kProcessor);
        ASSERT_TRUE(driver->Wait(std::string("started ") + kProcessor + (StartsToServe() ? " 0 " : " ")));
    }
    // Whether the processor starts to serve (else it may end before the monitor opens its session).
    virtual bool StartsToServe() const { return true; }
    // What a case changes in the configuration before the monitor loads it.
    virtual void Prepare() {}
    void TearDown() override
    {
        if (session)
            (void)IsoEndClient(conn, session);
        driver.reset();
        unsetenv("KQZLBSWAIT");
        Family::TearDown();
    }
    bool Open()
    {
        return IsoInitClient(conn, (std::string(kServer) + kProcessor).c_str(), 0, 0, 0, 0, &session) == NO_ERROR;
    }
    // Sends a body and takes the reply (empty: none within the wait).
    Bytes Ask(const Bytes &body)
    {
        const auto cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + body.size());
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(session, ISO_MSG_DATA, cb));
        std::memcpy(m + sizeof(ISOMSGHDR), body.data(), body.size());
        if (IsoSend(session, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR)
            return {};
        void *reply = nullptr;
        ULONG got = 0;
        if (IsoReceive(session, 10000, &reply, &got, nullptr) != NO_ERROR || !reply)
            return {};
        Bytes out(static_cast<uint8_t *>(reply), static_cast<uint8_t *>(reply) + got);
        IsoFreeMsg(session, reply);
        return out;
    }
    static Bytes EndTrans(char flag)
    {
        LBS_ENDTRANS_ORDER o;
        std::memset(&o, 0, sizeof o);
        LsWriteOrderHeader(&o.hdr, sizeof o, 1, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
        o.chCommit = flag;
        Bytes body(sizeof o);
        LsEncodeLbsEndTransOrder(&o, body.data());
        return body;
    }
    std::string Dormant() const { return std::string("report 10004 ") + kProcessor; }

    std::unique_ptr<Driver> driver;
    ISOSESSION *session = nullptr;
};

TEST_P(Processor, AClientThatEndsNormallyGetsTheProcessorQueuedDormantWithItsCounts)
{
    ASSERT_TRUE(Open());
    const Bytes unknown = Ask(ordtest::HeaderOnly(&ordtest::gSame, 1146, 2, 462));
    ASSERT_EQ(unknown.size(), LBS_INVALID_REPLY_MSG_SIZE);
    EXPECT_EQ(ordtest::BodyAs<LS_ORDER_HEADER>(unknown).usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kUnknownReply));
    const Bytes end = Ask(EndTrans('1'));
    ASSERT_EQ(end.size(), LBS_ENDTRANS_REPLY_MSG_SIZE);
    EXPECT_EQ(ordtest::BodyAs<LS_ORDER_HEADER>(end).usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTransReply));
    ASSERT_EQ(IsoEndClient(conn, session), NO_ERROR);
    session = nullptr;
    ASSERT_TRUE(driver->Wait(Dormant() + " requests 2"));

    // The processor serves the next session as it served the first.
    ASSERT_TRUE(Open());
    EXPECT_EQ(Ask(EndTrans('0')).size(), LBS_ENDTRANS_REPLY_MSG_SIZE);
    ASSERT_EQ(IsoEndClient(conn, session), NO_ERROR);
    session = nullptr;
    ASSERT_TRUE(driver->Wait(Dormant() + " requests 1"));

    // The family's shutdown stops it too, echoed as it came.
    driver->Say(std::string("halt ") + kProcessor);
    ASSERT_TRUE(driver->Wait(std::string("stopped ") + kProcessor + " 0 answered 1"));
}

TEST_P(Processor, AClientWhoseConnectionIsLostGetsTheProcessorQueuedWithoutCounts)
{
    const pid_t client = ForkChild([] {
        ISOCONNECTION *c = nullptr;
        ISOSESSION *s = nullptr;
        if (IsoConnect("PRCLIENT", &c) != NO_ERROR ||
            IsoInitClient(c, (std::string(kServer) + kProcessor).c_str(), 0, 0, 0, 0, &s) != NO_ERROR)
            return 1;
        const Bytes body = ordtest::HeaderOnly(&ordtest::gSame, 1146, 2, 462);
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(s, ISO_MSG_DATA, 10 + body.size()));
        std::memcpy(m + 10, body.data(), body.size());
        if (IsoSend(s, 0, 10 + body.size(), m, ISO_SEND_WHOLE) != NO_ERROR)
            return 2;
        void *reply = nullptr;
        ULONG cb = 0;
        if (IsoReceive(s, 10000, &reply, &cb, nullptr) != NO_ERROR)
            return 3;
        _exit(0); // gone without ending its session
    });
    ASSERT_EQ(WaitChild(client), 0);
    ASSERT_TRUE(driver->Wait(Dormant()));
    EXPECT_EQ(driver->Count(Dormant() + " requests"), 0u) << driver->All();
}

// Only the monitor's session stops a processor: the same opcode from a client
// is an order the server does not know.
TEST_P(Processor, AShutdownFromAClientIsAnUnknownOrderAndOneFromTheMonitorForcesTheClientOut)
{
    ASSERT_TRUE(Open());
    Bytes stop(LBS_CTLMSG_SIZE, 0);
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_STOP_PROCESSOR;
    LbsEncodeCtlMsg(stop.data(), &f);
    const Bytes answer = Ask(Bytes(stop.begin() + sizeof(ISOMSGHDR), stop.end()));
    ASSERT_EQ(answer.size(), LBS_INVALID_REPLY_MSG_SIZE);
    EXPECT_EQ(ordtest::BodyAs<LBS_UNKNOWN_REPLY>(answer).alValues1[0], LBSRCOD_BAD_ORDER);
    EXPECT_EQ(Ask(EndTrans('1')).size(), LBS_ENDTRANS_REPLY_MSG_SIZE);

    driver->Say(std::string("child ") + kProcessor + " 10003");
    ASSERT_TRUE(driver->Wait(std::string("sent ") + kProcessor + " 10003 0"));
    // The client is forced out: its session ends.
    void *msg = nullptr;
    ULONG cb = 0;
    EXPECT_EQ(IsoReceive(session, 20000, &msg, &cb, nullptr), ISO_RC_SERVER_LOST);
    // The echo goes back on the session the shutdown came on, once the
    // processor has put its own house in order.
    driver->Say(std::string("await ") + kProcessor);
    ASSERT_TRUE(driver->Wait(std::string("answer ") + kProcessor + " "));
    EXPECT_EQ(driver->Count(std::string("answer ") + kProcessor + " 10003"), 1u) << driver->All();
    driver->Say(std::string("halt ") + kProcessor);
    ASSERT_TRUE(driver->Wait(std::string("stopped ") + kProcessor));
}

// A store answered before its end of transaction stays undecided: a session
// that ends without one leaves nothing of it.
TEST_P(Processor, TheWorkOfASessionThatEndsWithoutItsEndOfTransactionIsUndone)
{
    const std::string staged = root + "/DRIVES/S/STAGE/00001.UNDO.ME";
    std::ofstream(staged) << "undecided";
    ASSERT_EQ(LbsCatalogStoredObject("00001.UNDO.ME", 9, 1, 1, 1, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    ASSERT_TRUE(Open());
    ASSERT_EQ(Ask(ordtest::HeaderOnly(&ordtest::gSame, 1146, 2, 462)).size(), LBS_INVALID_REPLY_MSG_SIZE);
    // The journal record as the processor's store writes it, in the processor's name.
    PID processor = 0;
    {
        const std::string line = driver->Line(std::string("started ") + kProcessor);
        processor = static_cast<PID>(std::stoul(line.substr(line.rfind(' ') + 1)));
    }
    ASSERT_NE(processor, 0u);
    ASSERT_EQ(Sql("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, CLF_VOLUMEID, CLF_KIND) "
                  "VALUES ('00001.UNDO.ME', " +
                  std::to_string(processor) + ", 'S:\\STAGE\\00001.UNDO.ME', 0, " + std::to_string(LBS_WORK_NEWFILE) +
                  ")"),
              kqz::sql::kOk);
    ASSERT_EQ(Sql("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, CLF_VOLUMEID, CLF_KIND) "
                  "VALUES ('00001.UNDO.ME', " +
                  std::to_string(processor) + ", '', 0, " + std::to_string(LBS_WORK_NEWROW) + ")"),
              kqz::sql::kOk);
    ASSERT_EQ(IsoEndClient(conn, session), NO_ERROR);
    session = nullptr;
    ASSERT_TRUE(driver->Wait(Dormant() + " requests 1"));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(Status("00001.UNDO.ME"), 0);
}

// The command line: fewer than four arguments end the program with 9874; a
// processor that finds no monitor to greet ends with a code. Neither writes the
// password into a trace, a log or a problem report.
TEST_P(Processor, FewerThanFourArgumentsEndTheProgramWith9874AndNoPasswordIsWritten)
{
    struct Case {
        std::vector<const char *> args;
        bool refused;
    };
    const Case cases[] = {
        {{kServer, kProcessor, "USER", nullptr}, true},
        {{kServer, "00000013", "USER", "SECRETPW1", nullptr}, false},
    };
    // The processors trace everything they write.
    setenv("KQZTRACELEV", "0x1F", 1);
    for (const Case &c : cases) {
        RESULTCODES res{};
        char failed[256];
        ASSERT_EQ(DosExecPgm(failed, sizeof failed, EXEC_SYNC, c.args.data(), nullptr, &res, "KQZOLBPR"), NO_ERROR);
        if (c.refused) {
            EXPECT_EQ(res.codeResult, LBS_RC_BAD_COMMAND);
        } else {
            EXPECT_NE(res.codeResult, 0u);
        }
    }
    unsetenv("KQZTRACELEV");
    std::string logs;
    for (const auto &f : fs::recursive_directory_iterator(root + "/LOG"))
        if (f.is_regular_file())
            logs += ReadHost(f.path().string());
    EXPECT_NE(logs.find("invalid number of input parms 3"), std::string::npos);
    EXPECT_EQ(logs.find("SECRETPW1"), std::string::npos);
}

// A session idle past the configuration's processor time-out is forced out.
class IdleProcessor : public Processor {
protected:
    void Prepare() override
    {
        ASSERT_EQ(Sql("UPDATE BASE_CONTROL SET CTL_PROCTIMEOUT = 300 WHERE CTL_CONFIGID = 'CFG1'"), kqz::sql::kOk);
    }
};

TEST_P(IdleProcessor, AnIdleSessionIsForcedOutAndTheProcessorQueuedDormantWithItsCounts)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(Ask(EndTrans('1')).size(), LBS_ENDTRANS_REPLY_MSG_SIZE);
    ASSERT_TRUE(driver->Wait(Dormant() + " requests 1"));
    void *msg = nullptr;
    ULONG cb = 0;
    EXPECT_EQ(IsoReceive(session, 20000, &msg, &cb, nullptr), ISO_RC_SERVER_LOST);
    // The next session is served.
    (void)IsoEndClient(conn, session);
    session = nullptr;
    ASSERT_TRUE(Open());
    EXPECT_EQ(Ask(EndTrans('1')).size(), LBS_ENDTRANS_REPLY_MSG_SIZE);
}

// The monitor hands a session over and its client never sends a request (it
// stopped waiting, or has nothing to ask): the processor must not serve it for
// ever, or the pool is one processor short for good. This process hands the
// session over as the monitor does, over its own session to the processor.
TEST_P(IdleProcessor, AHandedOverSessionThatNeverSendsIsForcedOutAndTheProcessorQueuedDormant)
{
    ASSERT_TRUE(Open());
    ISOSERVER *front = nullptr;
    ASSERT_EQ(IsoInitServer(conn, "PRFRONT", 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &front), NO_ERROR);
    ISOCONNECTION *other = nullptr;
    ASSERT_EQ(IsoConnect("PRSILENT", &other), NO_ERROR);
    ISOSESSION *silent = nullptr;
    APIRET opened = ISO_RC_NOT_REACHED;
    std::thread client([&] { opened = IsoInitClient(other, "PRFRONT", 0, 0, 0, 0, &silent); });
    void *request = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const APIRET received = IsoReceive(front, 20000, &request, &cb, &from);
    const APIRET passed = received == NO_ERROR ? IsoPassInitClient(request, session) : received;
    if (passed != NO_ERROR && request)
        (void)IsoRejectInitClient(request);
    client.join();
    ASSERT_EQ(passed, NO_ERROR);
    ASSERT_EQ(opened, NO_ERROR);

    ASSERT_TRUE(driver->Wait(Dormant() + " requests 0"));
    void *msg = nullptr;
    EXPECT_EQ(IsoReceive(silent, 20000, &msg, &cb, nullptr), ISO_RC_SERVER_LOST);
    (void)IsoEndClient(other, silent);
    (void)IsoDisconnect(other);
    (void)IsoEndServer(conn, front);
    // The processor serves the next session.
    EXPECT_EQ(Ask(EndTrans('1')).size(), LBS_ENDTRANS_REPLY_MSG_SIZE);
}

// A priority setting that cannot be used ends the processor before it serves.
class BadPriority : public Processor {
protected:
    void SetUp() override
    {
        setenv(LBS_PRIORITY_SETTING, "2", 1);
        Processor::SetUp();
    }
    void TearDown() override
    {
        unsetenv(LBS_PRIORITY_SETTING);
        Processor::TearDown();
    }
    bool StartsToServe() const override { return false; }
};

TEST_P(BadPriority, APriorityOfOneValueEndsTheProcessorBeforeItServes)
{
    ASSERT_TRUE(driver->Wait(std::string("report 10001 ") + kProcessor));
    EXPECT_FALSE(Open());
}

INSTANTIATE_TEST_SUITE_P(Backends, Processor, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, BadPriority, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, IdleProcessor, KQZ_DB_BACKENDS, BackendName);

} // namespace
