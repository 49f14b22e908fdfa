// The end-of-session batch against the real isolator: a jobber in a child
// process counts the jobs it is sent.
#include "fixture.h"
#include "kqzllcm.h"
#include "kqzllls.h"
#include "orderstest.h"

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
    int jobs = 0;
    const int rc = kqz::orderstest::Serve("LSB.JOBBER", kJobber, true, [&](uint16_t code, uint16_t job, ULONG cb) {
        if (code == ISO_MSG_APPL && job == 1) // the test's own end mark
            return 1;
        if (code == ISO_MSG_APPL && cb == LLS_JOB_MESSAGE_SIZE && job == LLS_JOB_GENERATE_CLASSES)
            ++jobs;
        return 0;
    });
    return rc ? rc : jobs;
}

class Batch : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        session_ = kqz::orderstest::BlankSession();
    }
    void TearDown() override
    {
        if (jobber_ > 0) {
            kill(jobber_, SIGKILL);
            WaitChild(jobber_);
        }
        if (conn_)
            IsoDisconnect(conn_);
        kqz::orderstest::StopIsolator();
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
    ASSERT_EQ(kqz::orderstest::OpenClient(conn_, kJobber, &jobber), 0u);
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
