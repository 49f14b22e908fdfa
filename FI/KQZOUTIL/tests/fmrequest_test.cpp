// One library request of an operation over the library client's stand-in
// daemon: a request that took orders and is dropped unsent leaves nothing
// behind for the session's next one, and a failing reply's record stays
// with the request for the caller to look at.
#include "kqzfmrequest.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fmresponses.h"
#include "kqzlcblk.h"
#include "kqzlcord.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

namespace {
int g_freed = 0;
} // namespace

// The stand-in's responses are bare element handles; the frees are counted.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    kqz::lcfake::FreeElement(pElement);
    ++g_freed;
    return 0;
}

namespace {

using kqz::fm::Request;

constexpr ULONG kFunction = 42;
constexpr uint16_t kQuery = 65;
constexpr uint32_t kRows = 10, kTextRows = 1;
constexpr LONG kSqlChar = 452;
constexpr int32_t kLibraryRefusal = 7126;
constexpr USHORT kCallersCode = 6123;

class RequestOverFake : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        for (ULONG &wait : s.ulTimeoutValues)
            wait = LC_RESPONSE_WAIT_MS;
        ASSERT_EQ(sCreateMutexSem(&s.hmtxTimeoutSem), 0);
    }
    void TearDown() override
    {
        if (s.hmtxTimeoutSem)
            (void)sCloseMutexSem(s.hmtxTimeoutSem);
        LcSessionFixture::TearDown();
    }
    // Adds one statistics query to the request's open library request.
    static void AddQuery(Request &r)
    {
        ATTRVALUELIST v{};
        v.lAttrType = kSqlChar;
        v.sLength = -1;
        v.value.pszValue = "ITEMAAAAAAAAAAAA";
        ASSERT_EQ(LibStatQuery(r.lib(), kQuery, kRows, kTextRows, 0, 1, &v), 0);
    }
    // The orders of the last request the daemon was handed.
    uint16_t OrdersHandedOver() const { return HeaderOf(fake->requests.back()).usNumOrders; }

    QX3SESSION s{};
    kqz::fmtest::RC rc;
};

TEST_F(RequestOverFake, ARequestDroppedUnsentIsAbortedSoTheNextHoldsOnlyItsOwnOrders)
{
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    }
    const uint16_t usOneQuery = OrdersHandedOver();
    {
        Request dropped(&s, &rc.rc);
        AddQuery(dropped);
        dropped.Added();
    }
    Request r(&s, &rc.rc);
    AddQuery(r);
    ASSERT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    EXPECT_EQ(OrdersHandedOver(), usOneQuery) << "the dropped request's query went out with this one";
}

TEST_F(RequestOverFake, AFailingReplyIsKeptWithTheRequestAndMayGiveTheCallersCode)
{
    fake->replyOf = [](uint16_t, uint16_t) {
        return kqz::fmtest::Reply(LC_REPLY_STAT_QUERY, kqz::fmtest::Codes{kLibraryRefusal});
    };
    Request r(&s, &rc.rc);
    AddQuery(r);
    EXPECT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction, kCallersCode), kCallersCode);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.libraryCode(), kLibraryRefusal);
    EXPECT_EQ(r.info().lLibraryCode, kLibraryRefusal);
    EXPECT_EQ(r.info().ulStruct, DOCSSRESPONSEINFO_STRUCT);

    // The next hand-over starts clean.
    fake->replyOf = nullptr;
    AddQuery(r);
    EXPECT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.libraryCode(), 0);
}

TEST_F(RequestOverFake, AKeptResponseIsFreedOnceWhetherReleasedOrLeftToTheEnd)
{
    g_freed = 0;
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction), 0);
        ASSERT_NE(r.reply(), nullptr);
        EXPECT_EQ(r.Release(0), 0);
        EXPECT_EQ(r.reply(), nullptr);
        EXPECT_EQ(r.Release(0), 0) << "nothing left to free";
    }
    EXPECT_EQ(g_freed, 1);
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction), 0);
    }
    EXPECT_EQ(g_freed, 2) << "the response left at the end";
}

} // namespace
