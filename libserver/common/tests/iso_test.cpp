// The isolator wrappers and job submission, against the real isolator
// program, which the first connection of each test starts in its fresh root.
#include "lcmtest.h"

#include "kqzllses.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ServeJobs registers under this name and the test opens its session to it, so both sides must use
// the same constant; the log check in the test spells the name out again and has to change with
// it.
constexpr const char *kJobber = "LIBSRVJOBBER";
// Two different non-zero bytes make a swapped byte order visible: 0x13 must arrive at wire offset
// 20 and 0x02 at offset 21.
constexpr uint16_t kViewNumber = 0x0213;

// Holds whatever a test opens, so that a test stopped half-way by an ASSERT still gets cleaned up.
// A test that closes a handle itself must set the member to null, or TearDown closes it a second
// time.
class LcmIso : public LcmRoot {
protected:
    void SetUp() override
    {
        LcmRoot::SetUp();
        // Set before the test body runs, so that the processes it forks or starts inherit the
        // value.
        setenv("KQZLITESTRETRYMS", "50", 1);
    }
    void TearDown() override
    {
        // Only children not yet collected through Reap are still listed. SIGKILL comes before the
        // wait, because a child blocked in a long receive would otherwise hold up the teardown.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            WaitChild(pid);
        }
        // The session ends before its connection, since ending it needs the connection handle.
        if (session_)
            IsoEndClient(conn_, session_);
        if (conn_)
            IsoDisconnect(conn_);
        // A test that never connected has no isolator to stop, so the stop program runs only when
        // the queue answers.
        if (IsolatorRunning()) {
            EXPECT_EQ(StopIsolator(), 0);
        }
        LcmRoot::TearDown();
    }

    static bool IsolatorRunning()
    {
        // Judges by the isolator's queue alone: if it can be opened, the program counts as
        // running. The handle is closed at once so that the probe leaves nothing behind.
        PID pid = 0;
        HQUEUE hq = 0;
        if (DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME) != NO_ERROR)
            return false;
        DosCloseQueue(hq);
        return true;
    }

    static int StopIsolator() { return RunProgram("KQZOLIIK"); }

    int Reap(pid_t pid)
    {
        // The pid leaves the list before the wait: once collected, the number may go to an
        // unrelated process, which TearDown would then kill.
        std::erase(children_, pid);
        return WaitChild(pid);
    }

    // Opens the session to a server that is on its way up.
    APIRET OpenSession(const char *server)
    {
        // Starting with the "not in table" code makes the loop run at least once. Only that code
        // is retried, so any other failure comes back immediately; 400 tries with 25 ms pauses
        // allow the server about 10 seconds to register.
        APIRET rc = ISO_RC_NOT_IN_TABLE;
        for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
            rc = LLsIsoInitClient(log, server, conn_, &session_);
            if (rc == ISO_RC_NOT_IN_TABLE)
                DosSleep(25);
        }
        return rc;
    }

    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
    // Pids forked by the test and not yet waited for.
    std::vector<pid_t> children_;
};

// The jobber's side: registers, reads the jobs and checks every byte. Its
// exit status names the first thing that was wrong.
int ServeJobs()
{
    // Runs in a forked child, where a failed gtest expectation would not reach the parent, hence
    // the exit codes: 10 to 13 for set-up and receiving, 14 to 21 for message contents. The null
    // log keeps the child's calls out of the lines the parent counts.
    ISOCONNECTION *conn = nullptr;
    if (LLsIsoConnect(nullptr, "LCM.JOBBER", &conn) != NO_ERROR)
        return 10;
    ISOSERVER *server = nullptr;
    if (LLsIsoInitServer(nullptr, kJobber, conn, &server) != NO_ERROR)
        return 11;
    int result = 0;
    // Only a received job advances the count; a lost client leads to another receive without using
    // up one of the two turns.
    for (int jobs = 0; jobs < 2 && result == 0;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        APIRET rc = LLsIsoReceiveMsgNEndClient(nullptr, server, &msg, &cb, 20000, &from);
        if (rc == ISO_RC_CLIENT_LOST)
            continue;
        if (rc != NO_ERROR)
            return 12;
        const auto *b = static_cast<const uint8_t *>(msg);
        // Put together from single bytes, so the check does not depend on the codec under test or
        // on the byte order of the machine.
        uint16_t code = static_cast<uint16_t>(b[4] | (b[5] << 8));
        // This receive call is not expected to hand an end-client message to its caller, so
        // getting one is failure 13.
        if (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT) {
            LLsIsoDefaultEndClientProc(nullptr, server, msg);
            return 13;
        }
        // The wire form, byte by byte: little-endian, code at offset 16.
        const uint32_t size = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        const uint16_t job = static_cast<uint16_t>(b[16] | (b[17] << 8));
        // The length is checked twice, as received and as stated in the header. The chain goes
        // from size to code to job fields, so the status names the outermost mismatch.
        if (cb != LLS_JOB_MESSAGE_SIZE || size != LLS_JOB_MESSAGE_SIZE)
            result = 14;
        else if (code != LLS_MSG_APPL)
            result = 15;
        else if (jobs == 0 &&
                 (job != LLS_JOB_GENERATE_VIEW || b[20] != (kViewNumber & 0xFF) || b[21] != (kViewNumber >> 8)))
            result = 16;
        else if (jobs == 1 && job != LLS_JOB_GENERATE_CLASSES)
            result = 17;
        // The decoder is tried only on a message that passed the byte checks, and its answer is
        // compared with the bytes read by hand. The result == 0 guards keep the first failure from
        // being overwritten.
        LS_JOB_MESSAGE decoded{};
        if (result == 0 && LLsDecodeJobMessage(msg, cb, &decoded) != NO_ERROR)
            result = 18;
        if (result == 0 && decoded.usJobCode != job)
            result = 19;
        // Starts at 2 because the first two data bytes of the first job hold the view number,
        // checked above. The pattern wraps at a byte: i = 86 gives 258, stored as 2.
        for (size_t i = 2; result == 0 && i < LLS_JOB_DATA_SIZE; ++i) {
            // The first job's data is a pattern; the second had none: zeros.
            uint8_t expected = jobs == 0 ? static_cast<uint8_t>(i * 3) : 0;
            if (decoded.abJobData[i] != expected || b[20 + i] != expected)
                result = 20;
        }
        // Covers offsets 10 to 15, 18 and 19; 16 and 17 hold the job code. Offsets 6 to 9 are left
        // out because the response handle is there.
        for (size_t i = 10; result == 0 && i < 20; ++i)
            if (i != 16 && i != 17 && b[i] != 0)
                result = 21; // reserved bytes carry nothing
        // b points into this message, so it is given back only after the last check.
        LLsIsoDeallocateMsg(nullptr, server, msg);
        ++jobs;
    }
    LLsIsoEndServer(nullptr, conn, server);
    LLsIsoDisconnect(nullptr, conn);
    return result;
}

TEST_F(LcmIso, SubmitJobReachesTheJobber)
{
    // Forked before the parent connects, so the child starts without a copy of the parent's
    // connection.
    pid_t jobber = ForkChild(ServeJobs);
    // Listed before the first ASSERT, so that TearDown finds the child if one fails.
    children_.push_back(jobber);
    ASSERT_EQ(LLsIsoConnect(log, "LCM.CHILD", &conn_), 0u);
    ASSERT_EQ(OpenSession(kJobber), 0u);

    uint8_t data[LLS_JOB_DATA_SIZE];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>(i * 3);
    // Overwrites the first two pattern bytes with the view number, low byte first, as ServeJobs
    // expects them.
    data[0] = kViewNumber & 0xFF;
    data[1] = kViewNumber >> 8;
    auto block = std::make_unique<LS_SESSION_DATA>();
    // With everything else zero, the submission has to work from the two handles set below.
    std::memset(block.get(), 0, sizeof *block);
    block->hIsoConnection = conn_;
    block->hJobberSession = session_;
    EXPECT_EQ(LLsSubmitJob(LLS_JOB_GENERATE_VIEW, data, block.get()), 0u);
    EXPECT_EQ(LLsSubmitJob(LLS_JOB_GENERATE_CLASSES, nullptr, block.get()), 0u);
    // Status 0 means that both jobs passed the byte checks. The wait also makes sure the jobber is
    // gone before the next submission.
    EXPECT_EQ(Reap(jobber), 0);
    // With the jobber gone the isolator's code comes back (the unsent message
    // is freed, not leaked).
    const APIRET gone = LLsSubmitJob(LLS_JOB_GENERATE_ALL, nullptr, block.get());
    EXPECT_NE(gone, 0u);
    // Rules out that the call failed for lack of storage before it got as far as sending.
    EXPECT_NE(gone, LLS_RC_NO_STORAGE);
    // Only the block loses the handle; session_ keeps it for the end call below.
    block->hJobberSession = nullptr;
    EXPECT_EQ(LLsSubmitJob(LLS_JOB_GENERATE_ALL, nullptr, block.get()), LLS_RC_MISSING_ARGUMENT);

    EXPECT_EQ(LLsIsoEndClient(log, conn_, session_), 0u);
    session_ = nullptr;
    // OpenSession may have logged several failed tries while the jobber came up, so only the last
    // entry must be free of the error class.
    EXPECT_EQ(LogLines("IsoInitClient - Server: LIBSRVJOBBER").back().classes, LOG_CLASS_INFO);
    EXPECT_EQ(LogLines("IsoEndClient").size(), 1u);
}

TEST_F(LcmIso, ReceiveTimeOutIsANormalEntry)
{
    ASSERT_EQ(LLsIsoConnect(log, "LCM.IDLE", &conn_), 0u);
    ISOSERVER *server = nullptr;
    ASSERT_EQ(LLsIsoInitServer(log, "LCMIDLE", conn_, &server), 0u);
    // Preset to a non-null value, so the null check after the time-out shows that the wrapper
    // cleared it.
    void *msg = reinterpret_cast<void *>(1);
    ULONG cb = 5;
    HISO from = nullptr;
    EXPECT_EQ(LLsIsoReceive(log, server, &msg, &cb, 50, &from), static_cast<APIRET>(ISO_RC_TIMEOUT));
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(LLsIsoReceiveMsgNEndClient(log, server, &msg, &cb, 50, &from), static_cast<APIRET>(ISO_RC_TIMEOUT));

    // Both receive wrappers log the isolator call with the same text, hence two entries; 9013 is
    // the time-out code.
    std::vector<LogLine> receives = LogLines("IsoReceive - lhSession");
    ASSERT_EQ(receives.size(), 2u);
    for (const LogLine &l : receives) {
        EXPECT_EQ(l.classes, LOG_CLASS_INFO) << l.body;
        EXPECT_NE(l.body.find("returned 9013"), std::string::npos) << l.body;
        EXPECT_EQ(l.source, "KQZPLLIS");
    }
    // This text is also the beginning of LLsIsoReceiveMsgNEndClient, so the search finds entries
    // of either function.
    EXPECT_EQ(LogLines("ENTER function LLsIsoReceive").size(), 2u);

    // A failure proper carries the error class.
    EXPECT_EQ(LLsIsoInitServer(log, "LCMIDLE", conn_, &server), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    // The successful registration logged the same text earlier; the last entry belongs to the
    // refused one.
    EXPECT_EQ(LogLines("IsoInitServer - Server: LCMIDLE").back().classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);
    ISOSERVER *first = nullptr;
    EXPECT_EQ(LLsIsoForceOutClient(log, first, nullptr), 0u);
}

// The server's side: a client's message, its session checked, then forced
// out, after which the client has lost its server and the session is unknown.
TEST_F(LcmIso, ServerChecksAndForcesOutAClient)
{
    ASSERT_EQ(LLsIsoConnect(log, "LCM.SERVER", &conn_), 0u);
    ISOSERVER *server = nullptr;
    ASSERT_EQ(LLsIsoInitServer(log, "LCMSERVER", conn_, &server), 0u);
    // Makes its own connection and returns 1 to 5 for the step that failed. It logs nothing, so
    // the line counts at the end cover the parent's calls alone.
    pid_t client = ForkChild([] {
        ISOCONNECTION *c = nullptr;
        ISOSESSION *s = nullptr;
        if (LLsIsoConnect(nullptr, "LCM.CLIENT", &c) != NO_ERROR)
            return 1;
        APIRET rc = ISO_RC_NOT_IN_TABLE;
        for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i)
            if ((rc = LLsIsoInitClient(nullptr, "LCMSERVER", c, &s)) == ISO_RC_NOT_IN_TABLE)
                DosSleep(25);
        if (rc != NO_ERROR)
            return 2;
        auto *m = static_cast<char *>(LLsIsoAllocateMsg(nullptr, s, sizeof(ISOMSGHDR) + 5));
        if (!m)
            return 3;
        // Five bytes without a terminating zero; the receiver therefore builds its string from a
        // counted length.
        std::memcpy(m + sizeof(ISOMSGHDR), "hello", 5);
        if (LLsIsoSend(nullptr, s, m, sizeof(ISOMSGHDR) + 5, ISO_SEND_WHOLE) != NO_ERROR)
            return 4;
        void *r = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        // This receive also keeps the client alive until the server forces it out; only the
        // "server lost" answer gives exit status 0.
        return LLsIsoReceive(nullptr, s, &r, &cb, 10000, &from) == ISO_RC_SERVER_LOST ? 0 : 5;
    });
    children_.push_back(client);

    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    ASSERT_EQ(LLsIsoReceive(log, server, &msg, &cb, 10000, &from), 0u);
    ASSERT_EQ(cb, sizeof(ISOMSGHDR) + 5);
    const auto *b = static_cast<const char *>(msg);
    // The mask is needed because char may be signed. Code 256 arrives as the bytes 0 and 1.
    EXPECT_EQ((b[4] & 0xFF) | (b[5] << 8), static_cast<int>(LLS_MSG_APPL));
    EXPECT_EQ(std::string(b + sizeof(ISOMSGHDR), 5), "hello");
    EXPECT_EQ(LLsIsoDeallocateMsg(log, server, msg), 0u);
    EXPECT_EQ(LLsIsoValidateSessionID(log, server, from, 0), 0u);
    EXPECT_EQ(LLsIsoForceOutClient(log, server, from), 0u);
    EXPECT_EQ(LLsIsoValidateSessionID(log, server, from, 0), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    // Collected before the server ends, so the client's "server lost" comes from being forced out
    // and not from the server's shutdown.
    EXPECT_EQ(Reap(client), 0);
    EXPECT_EQ(LLsIsoEndServer(log, conn_, server), 0u);
    EXPECT_EQ(LLsIsoDisconnect(log, conn_), 0u);
    conn_ = nullptr;

    std::vector<LogLine> checks = LogLines("IsoValidateRespHandle");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].classes, LOG_CLASS_INFO);
    // The same check on the same handle fails after the force-out, which adds the error class to
    // its entry.
    EXPECT_EQ(checks[1].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);
    EXPECT_EQ(LogLines("IsoForceOutClient - Client Handle: ").size(), 1u);
    EXPECT_EQ(LogLines("IsoFreeMsg").size(), 1u);
    EXPECT_EQ(LogLines("IsoEndServer").size(), 1u);
    EXPECT_EQ(LogLines("IsoDisconnect").size(), 1u);
}

// A message allocated through the wrappers has code 256 and can be handed back.
TEST_F(LcmIso, AllocateAndFreeMessages)
{
    ASSERT_EQ(LLsIsoConnect(log, "LCM.ALLOC", &conn_), 0u);
    void *msg = LLsIsoAllocateMsg(log, conn_, 64);
    ASSERT_NE(msg, nullptr);
    const auto *b = static_cast<const uint8_t *>(msg);
    EXPECT_EQ(b[0] | (b[1] << 8), 64);
    EXPECT_EQ(b[4] | (b[5] << 8), static_cast<int>(LLS_MSG_APPL));
    EXPECT_EQ(LLsIsoDeallocateMsg(log, conn_, msg), 0u);
    // Refused without reaching the isolator, so the log still holds one allocation entry.
    EXPECT_EQ(LLsIsoAllocateMsg(log, nullptr, 64), nullptr);
    EXPECT_EQ(LogLines("IsoAllocMsg").size(), 1u);
    EXPECT_EQ(LLsIsoDisconnect(log, conn_), 0u);
    conn_ = nullptr;
}

// Every missing argument is answered 7451 before the isolator is reached:
// the isolator program is never started and nothing is logged.
TEST_F(LcmIso, MissingArgumentsMakeNoIsolatorCall)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    ISOSESSION *session = nullptr;
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    auto *fakeConn = reinterpret_cast<ISOCONNECTION *>(&cb);
    auto *fakeServer = reinterpret_cast<ISOSERVER *>(&cb);
    char request[16] = {};

    const APIRET results[] = {
        LLsIsoConnect(log, "LCM.NONE", nullptr),
        LLsIsoDisconnect(log, nullptr),
        LLsIsoInitServer(log, nullptr, fakeConn, &server),
        LLsIsoInitServer(log, "X", nullptr, &server),
        LLsIsoInitServer(log, "X", fakeConn, nullptr),
        LLsIsoInitPMServer(log, "X", 1, nullptr, &server),
        LLsIsoEndServer(log, nullptr, fakeServer),
        LLsIsoEndServer(log, fakeConn, nullptr),
        LLsIsoInitClient(log, nullptr, fakeConn, &session),
        LLsIsoInitClient(log, "X", nullptr, &session),
        LLsIsoInitClient(log, "X", fakeConn, nullptr),
        LLsIsoEndClient(log, fakeConn, nullptr),
        LLsIsoSend(log, nullptr, request, sizeof request, 1),
        LLsIsoSend(log, fakeConn, nullptr, 10, 1),
        LLsIsoReceive(log, nullptr, &msg, &cb, 10, &from),
        LLsIsoReceive(log, fakeServer, nullptr, &cb, 10, &from),
        LLsIsoReceive(log, fakeServer, &msg, nullptr, 10, &from),
        LLsIsoReceive(log, fakeServer, &msg, &cb, 10, nullptr),
        LLsIsoReceiveMsgNEndClient(log, nullptr, &msg, &cb, 10, &from),
        LLsIsoDeallocateMsg(log, nullptr, request),
        LLsIsoPassInitClient(log, nullptr, fakeServer),
        LLsIsoPassInitClient(log, request, nullptr),
        LLsIsoRejectInitClient(log, nullptr),
        LLsIsoValidateSessionID(log, nullptr, fakeConn, 1),
        LLsIsoValidateSessionID(log, fakeServer, nullptr, 1),
        LLsSubmitJob(LLS_JOB_GENERATE_ALL, nullptr, nullptr),
    };
    // The case number in a failure message is the row's position in the list above, counted from
    // 0.
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], LLS_RC_MISSING_ARGUMENT) << "case " << i;
    // These calls do not answer with 7451: the allocation gives null, forcing out gives 0 and the
    // clean-up returns nothing.
    EXPECT_EQ(LLsIsoAllocateMsg(log, nullptr, 175), nullptr);
    EXPECT_EQ(LLsIsoForceOutClient(log, nullptr, fakeConn), 0u);
    EXPECT_EQ(LLsIsoForceOutClient(log, fakeServer, nullptr), 0u);
    LLsIsoCleanUpSession(nullptr, fakeConn);
    EXPECT_EQ(conn, nullptr);
    EXPECT_FALSE(IsolatorRunning());
    EXPECT_TRUE(LogLines().empty());
}

TEST(LcmJobMessage, EncodeAndDecode)
{
    LS_JOB_MESSAGE job{};
    job.hdr.ulSize = LLS_JOB_MESSAGE_SIZE;
    job.hdr.usCode = LLS_MSG_APPL;
    // Four different bytes, so their order on the wire shows: 04 03 02 01 at offsets 6 to 9.
    job.hdr.ulRespHandle = 0x01020304;
    job.usJobCode = LLS_JOB_GENERATE_ALL;
    for (size_t i = 0; i < LLS_JOB_DATA_SIZE; ++i)
        job.abJobData[i] = static_cast<uint8_t>(i + 1);
    // The extra byte is a guard: if the encoder writes past the message, 0xEE is lost.
    uint8_t wire[LLS_JOB_MESSAGE_SIZE + 1];
    wire[LLS_JOB_MESSAGE_SIZE] = 0xEE;
    LLsEncodeJobMessage(&job, wire);
    EXPECT_EQ(wire[LLS_JOB_MESSAGE_SIZE], 0xEE);
    const uint8_t head[] = {175, 0, 0, 0, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(wire, head, sizeof head), 0);
    EXPECT_EQ(wire[16], LLS_JOB_GENERATE_ALL & 0xFF);
    EXPECT_EQ(wire[17], LLS_JOB_GENERATE_ALL >> 8);
    EXPECT_EQ(wire[20], 1);
    // Data starts at offset 20, so the last byte, index 154 with value 155, lands at 174.
    EXPECT_EQ(wire[174], 155);

    LS_JOB_MESSAGE back{};
    ASSERT_EQ(LLsDecodeJobMessage(wire, LLS_JOB_MESSAGE_SIZE, &back), 0u);
    EXPECT_EQ(std::memcmp(&back, &job, sizeof job), 0);
    EXPECT_EQ(LLsDecodeJobMessage(wire, LLS_JOB_MESSAGE_SIZE - 1, &back), static_cast<APIRET>(ERROR_INVALID_DATA));
    // Now the header states 174 while 175 bytes are passed; the decoder must refuse a message
    // whose two lengths disagree.
    wire[0] = 174;
    EXPECT_EQ(LLsDecodeJobMessage(wire, LLS_JOB_MESSAGE_SIZE, &back), static_cast<APIRET>(ERROR_INVALID_DATA));
    EXPECT_EQ(LLsDecodeJobMessage(nullptr, LLS_JOB_MESSAGE_SIZE, &back), LLS_RC_MISSING_ARGUMENT);
}

} // namespace
