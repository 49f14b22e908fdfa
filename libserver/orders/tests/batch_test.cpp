// The end-of-session batch against the real isolator: a jobber in a child
// process counts the jobs it is sent.
#include "fixture.h"
#include "kqzllls.h"

#include "kqz/dos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kJobber = "LSBATCHJOBBER";

// Serves the jobber's name and answers, as its exit status, the number of
// generation jobs received before the test's end mark (job 1; 100 and up: a
// failure).
int CountJobs()
{
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect("LSB.JOBBER", &conn) != NO_ERROR)
        return 100;
    ISOSERVER *server = nullptr;
    if (IsoInitServer(conn, kJobber, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server) != NO_ERROR)
        return 101;
    int jobs = 0;
    for (int waits = 0; waits < 20;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        APIRET rc = IsoReceive(server, 1000, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT) {
            ++waits;
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST)
            break;
        if (rc != NO_ERROR)
            return 102;
        const auto *b = static_cast<const uint8_t *>(msg);
        uint16_t code, job;
        std::memcpy(&code, b + 4, 2);
        if (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT) {
            IsoDefEndClientProc(server, msg);
            break;
        }
        std::memcpy(&job, b + 16, 2);
        IsoFreeMsg(server, msg);
        if (code == ISO_MSG_APPL && job == 1) // the test's own end mark
            break;
        if (code == ISO_MSG_APPL && cb == 175 && job == 10026)
            ++jobs;
    }
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return jobs;
}

class Batch : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        session_ = std::make_unique<LS_SESSION_DATA>();
        std::memset(session_.get(), 0, sizeof *session_);
    }
    void TearDown() override
    {
        if (jobber_ > 0) {
            kill(jobber_, SIGKILL);
            WaitChild(jobber_);
        }
        if (conn_)
            IsoDisconnect(conn_);
        const char *argv[] = {nullptr};
        RESULTCODES res{};
        char obj[64];
        DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, "KQZOLIIK");
        FreshRoot::TearDown();
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
    ISOCONNECTION *conn_ = nullptr;
    pid_t jobber_ = 0;
};

TEST_F(Batch, OneDefinitionSubmitsTheJobOnce)
{
    // Nothing pending: nothing to do, no jobber needed.
    EXPECT_EQ(LLsBatch(session_.get()), 0u);
    // Pending without a jobber session: the submit's refusal, the flag kept.
    session_->fBatchPending = 1;
    EXPECT_EQ(LLsBatch(session_.get()), 7451u);
    EXPECT_EQ(session_->fBatchPending, 1);

    jobber_ = ForkChild(CountJobs);
    ASSERT_EQ(IsoConnect("LSB.CHILD", &conn_), 0u);
    ISOSESSION *jobber = nullptr;
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        rc = IsoInitClient(conn_, kJobber, ISO_EP_QUEUE, 0, 0, 0, &jobber);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    ASSERT_EQ(rc, 0u);
    session_->hIsoConnection = conn_;
    session_->hJobberSession = jobber;
    EXPECT_EQ(LLsBatch(session_.get()), 0u);
    EXPECT_EQ(session_->fBatchPending, 0);
    EXPECT_EQ(LLsBatch(session_.get()), 0u);
    // Messages of one session arrive in order, so the mark comes after any job.
    void *mark = IsoAllocMsg(jobber, ISO_MSG_APPL, 175);
    ASSERT_NE(mark, nullptr);
    std::memset(static_cast<uint8_t *>(mark) + 10, 0, 165);
    const uint16_t one = 1;
    std::memcpy(static_cast<uint8_t *>(mark) + 16, &one, 2);
    ASSERT_EQ(IsoSend(jobber, 0, 175, mark, ISO_SEND_WHOLE), 0u);
    const int jobs = WaitChild(jobber_);
    jobber_ = 0;
    EXPECT_EQ(jobs, 1);
}

} // namespace
