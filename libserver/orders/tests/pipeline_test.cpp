// The order pipeline (lspipe.cpp with the catalogue): dispatch, the logon
// test, the access check before any handler, batches and their unfinished
// replies, malformed blocks.
#include "pipefixture.h"
#include "kqzllquery.h"

using namespace kqz::pipetest;

namespace {

// --- Order pipeline -----------------------------------------------------------------

class PipelineTest : public ConnectOrder {
protected:
    void SetUp() override
    {
        ConnectOrder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_EQ(IsoConnect("LSP.PIPE", &conn_), 0u);
        s->hIsoConnection = conn_;
    }
    void TearDown() override
    {
        Free();
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        ConnectOrder::TearDown();
    }
    void Free() { FreeReplies(conn_, list_); }
    APIRET Run(const std::vector<std::string> &orders)
    {
        Free();
        body_ = Block(orders);
        return LLsProcessOrder(s, body_.data(), static_cast<uint32_t>(body_.size()), list_);
    }
    std::vector<Reply> Replies() { return ReadReplies(list_); }
    ISOCONNECTION *conn_ = nullptr;
    std::string body_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
};

TEST_P(PipelineTest, ALogonRequestIsAnswered)
{
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect));
    EXPECT_EQ(r[0].number, 1);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(+s->fLoggedOn, 1);
    EXPECT_NE(ActiveUser("KQZADMIN"), nullptr);
    // The log off as the library client sends it: the end of the transaction
    // behind it still runs, so that the log off is not answered as failed.
    ASSERT_EQ(Run({Action(Connect("KQZADMIN", kAdminPw, "W1"), '1'), EndTransaction()}), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans));
    EXPECT_EQ(r[1].rc, 0);
    // It leaves the session logged off: nothing but a connect runs, even
    // behind the log off in the same request.
    EXPECT_EQ(+s->fLoggedOn, 0);
    ASSERT_EQ(Run({Describe()}), 0u);
    EXPECT_EQ(Replies()[0].rc, LS_RC_NO_LOGON);
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")}), 0u);
    ASSERT_EQ(Run({Action(Connect("KQZADMIN", kAdminPw, "W1"), '1'), Describe(), EndTransaction()}), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, LS_RC_NO_LOGON);
}

TEST_P(PipelineTest, ASessionNotLoggedOnRunsNothingButAConnect)
{
    ASSERT_EQ(Run({Describe(), EndTransaction(), Describe()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kDescribe));
    EXPECT_EQ(r[0].rc, LS_RC_NO_LOGON);
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[1].rc, LS_RC_NOT_RUN);
    EXPECT_EQ(r[1].failedNo, 1);
    EXPECT_EQ(r[1].failedCode, kqz::ls::Wire(kqz::ls::OrderCode::kDescribe));
    EXPECT_EQ(r[1].unanswered, kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans));
    // The next batch starts after the end transaction, and meets the same test.
    EXPECT_EQ(r[2].rc, LS_RC_NO_LOGON);
}

TEST_P(PipelineTest, AFailureAnswersTheRestOfItsBatch)
{
    // A failed connect dooms its end transaction; the order behind starts a new batch.
    ASSERT_EQ(Run({Connect("KQZADMIN", "wrong", "W1"), EndTransaction(), Describe()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rc, LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[1].unanswered, kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans));
    EXPECT_EQ(r[2].rc, LS_RC_NO_LOGON);
    // Logged on: an unknown code fails its batch like any failed order.
    constexpr uint16_t kNoSuchOrder = 9999;
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1"), Coded(kNoSuchOrder), Describe()}), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect));
    EXPECT_EQ(r[0].rc, LS_RC_BATCH_FAILED);
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnknown));
    EXPECT_EQ(r[1].rc, LS_RC_UNKNOWN_ORDER);
    EXPECT_EQ(r[2].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[2].rc, LS_RC_NOT_RUN);
    EXPECT_EQ(r[2].failedNo, 2);
    EXPECT_EQ(r[2].failedCode, kNoSuchOrder);
}

std::string StaticQuery(int32_t number)
{
    // No host variables and every other field zero.
    kqz::ls::query::StaticQuery q;
    q.orderNum = 0;
    q.number = number;
    q.maxRows = 0;
    q.form = q.privChoice = '\0';
    return kqz::ls::query::EncodeStaticQuery(q);
}

TEST_P(PipelineTest, TheAccessCheckRunsBeforeAnyHandler)
{
    ASSERT_EQ(Run({Connect(LS_PUBLIC_PATRON, kPublicPw, "W1")}), 0u);
    // The public set lacks describe; static query 100 is no one's.
    ASSERT_EQ(Run({Describe()}), 0u);
    EXPECT_EQ(Replies()[0].rc, LS_RC_PRIV_MISSING);
    ASSERT_EQ(Run({StaticQuery(100)}), 0u);
    EXPECT_EQ(Replies()[0].rc, LS_RC_STATIC_RESERVED);
    // Static query 18 needs no privilege: its handler runs (the order asks for no rows).
    ASSERT_EQ(Run({StaticQuery(18)}), 0u);
    EXPECT_EQ(Replies()[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery));
    EXPECT_EQ(Replies()[0].rc, 7158);
}

TEST_P(PipelineTest, TwoHundredNinetyOrdersAtMost)
{
    std::vector<std::string> orders(290, Describe());
    ASSERT_EQ(Run(orders), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 290u);
    EXPECT_EQ(r[0].rc, LS_RC_NO_LOGON);
    EXPECT_EQ(r[289].rc, LS_RC_NOT_RUN);
    orders.push_back(Describe());
    ASSERT_EQ(Run(orders), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[0].rc, LS_RC_TOO_MANY_ORDERS);
    EXPECT_EQ(r[0].number, 0);
}

TEST_P(PipelineTest, MalformedBlocksGetNoReply)
{
    std::string shortOrder(9, '\0');
    LsWriteOrderHeader(shortOrder.data(), 9, 0, kqz::ls::Wire(kqz::ls::OrderCode::kDescribe));
    EXPECT_EQ(Run({Describe(), shortOrder}), 7005u);
    std::string past = Describe();
    const uint32_t len = 4000;
    std::memcpy(past.data(), &len, 4);
    EXPECT_EQ(Run({past}), 7005u);
}

TEST_P(PipelineTest, APendingRollbackAnswersUpToTheEndTransaction)
{
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")}), 0u);
    s->fRollbackPending = 1;
    ASSERT_EQ(Run({Describe(), Describe(), EndTransaction()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[0].failedNo, 0);
    EXPECT_EQ(r[0].failedCode, kqz::ls::Wire(kqz::ls::ReplyCode::kUnknown));
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[2].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans)); // the end transaction itself runs
    EXPECT_EQ(r[2].rc, LS_RC_DOOMED);                                   // and rolls the doomed transaction back
}

INSTANTIATE_TEST_SUITE_P(Backends, PipelineTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
