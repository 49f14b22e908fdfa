// Reply buffers and the end of the unit of work (lsbuffer.cpp).
#include "pipefixture.h"

using namespace kqz::pipetest;

namespace {

// --- Unit of work -------------------------------------------------------------

TEST_P(Pipe, CommitAndRollbackAsTheDatabaseSeesThem)
{
    char item[16];
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (78, 'ROLLED')"), kOk);
    EXPECT_EQ(LLsCommR(s, 0), 0u);
    // 100 is the database's "no row": flag 0 rolled the insert back.
    EXPECT_EQ(LdbSelectACLItemID(s, 78, item), 100);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (79, 'KEPT')"), kOk);
    EXPECT_EQ(LLsCommR(s, 1), 0u);
    // A new connection sees only committed rows, so finding 79 below proves the commit and not
    // just the session's own pending insert.
    ASSERT_EQ(LdbStopUsingDatabase(), 0);
    ASSERT_EQ(StartUsing(kDb), kOk);
    EXPECT_EQ(LdbSelectACLItemID(s, 79, item), 0);
    // Without a connection neither can be done.
    ASSERT_EQ(LdbStopUsingDatabase(), 0);
    EXPECT_EQ(LLsCommR(s, 1), 7567u);
    EXPECT_EQ(LLsCommR(s, 0), 7568u);
    ASSERT_EQ(StartUsing(kDb), kOk);
}

// --- Reply buffers ------------------------------------------------------------

class Buffers : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        session_ = BlankSession();
        ASSERT_EQ(IsoConnect("LSP.CHILD", &conn_), 0u);
        session_->hIsoConnection = conn_;
        first_.resize(LS_REPLY_FIRST_SIZE);
        std::memset(list_, 0, sizeof list_);
        // Entry 0 is the list's head: its cbSize is the index of the buffer in use. The buffers
        // themselves start at entry 1.
        list_[0].pBuffer = first_.data();
        list_[0].cbSize = 1;
        list_[1] = {first_.data(), LS_REPLY_FIRST_SIZE, LS_REPLY_FIRST_SIZE};
    }
    void TearDown() override
    {
        // Entries 0 and 1 point into first_, which the string owns, so only later entries are
        // isolator messages. They are freed through conn_ and so before it is disconnected.
        for (uint32_t i = 2; i < LS_REPLY_BUFFER_ENTRIES; ++i)
            if (list_[i].pBuffer)
                IsoFreeMsg(conn_, list_[i].pBuffer);
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        FreshRoot::TearDown();
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
    ISOCONNECTION *conn_ = nullptr;
    std::string first_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES];
};

TEST_F(Buffers, ARoomyBufferIsUsedAsItIs)
{
    // A buffer is kept while left >= need + reserve. One byte less opens a new one, and even a
    // need of 0 must leave the reserve free. In the last row a 32-bit sum would wrap to a small
    // number and wrongly fit.
    const struct {
        uint32_t left, need;
        bool fresh;
    } cases[] = {
        {1000 + LS_REPLY_RESERVE, 1000, false},
        {999 + LS_REPLY_RESERVE, 1000, true},
        {LS_REPLY_RESERVE - 1, 0, true},
        {LS_REPLY_FIRST_SIZE, 0xFFFFFFFFu, true}, // no wrap round past 4 GiB
    };
    for (const auto &c : cases) {
        std::memset(list_, 0, sizeof list_);
        list_[0].cbSize = 1;
        list_[1] = {first_.data(), LS_REPLY_FIRST_SIZE, c.left};
        void *fresh = nullptr;
        EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, c.need, 0, &fresh), 0u) << c.left;
        EXPECT_EQ(fresh != nullptr, c.fresh) << c.left;
        if (c.fresh) {
            EXPECT_EQ(list_[0].cbSize, 2u);
            EXPECT_EQ(list_[1].cbSize, LS_REPLY_FIRST_SIZE - c.left); // closed: its used length
            EXPECT_EQ(list_[2].pBuffer, fresh);
            EXPECT_EQ(list_[2].cbSize, LS_REPLY_FIRST_SIZE);
            EXPECT_EQ(list_[2].cbLeft, LS_REPLY_FIRST_SIZE);
            IsoFreeMsg(conn_, fresh);
            // Cleared because TearDown frees whatever entries from 2 on still hold, which would
            // free this message twice.
            list_[2].pBuffer = nullptr;
        } else {
            EXPECT_EQ(list_[0].cbSize, 1u);
            EXPECT_EQ(list_[1].cbLeft, c.left);
        }
    }
}

TEST_F(Buffers, NewBuffersAreAtLeastTheMinimumAndZeroed)
{
    // Ten bytes cannot take 100, so a new buffer is due. The requested minimum of 1000 is raised
    // to the standard size, while 200000 further down is used as given.
    list_[1].cbLeft = 10;
    void *a = nullptr;
    ASSERT_EQ(LLsCheckBuffer(session_.get(), list_, 100, 1000, &a), 0u);
    EXPECT_EQ(list_[2].cbSize, LS_REPLY_FIRST_SIZE);
    list_[2].cbLeft = 0;
    void *b = nullptr;
    ASSERT_EQ(LLsCheckBuffer(session_.get(), list_, 100, 200000, &b), 0u);
    EXPECT_EQ(list_[0].cbSize, 3u);
    EXPECT_EQ(list_[3].cbSize, 200000u);
    const auto *p = static_cast<const uint8_t *>(b);
    bool zero = true;
    for (uint32_t i = 0; i < 200000; ++i)
        zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
}

TEST_F(Buffers, TheFortyNinthFullBufferOverflows)
{
    list_[0].cbSize = 49;
    // 5000 bytes with 100 left: closing sets the size to the 4900 used, even though no further
    // buffer can follow.
    list_[49] = {first_.data(), 5000, 100};
    void *fresh = nullptr;
    EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, 10, 0, &fresh), 7021u);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(list_[49].cbSize, 4900u); // closed
    EXPECT_EQ(list_[50].pBuffer, nullptr);
    EXPECT_EQ(list_[0].cbSize, 49u);
    // This entry borrowed first_, which TearDown would otherwise pass to IsoFreeMsg.
    list_[49] = {};
    // No isolator connection: no memory for a sub-message.
    session_->hIsoConnection = nullptr;
    // Back to entry 1 with nothing left, so the call has to allocate. Only the session's pointer
    // was cleared; conn_ stays for TearDown.
    list_[0].cbSize = 1;
    list_[1].cbLeft = 0;
    EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, 10, 0, &fresh), 7023u);
    EXPECT_EQ(fresh, nullptr);
}

} // namespace
