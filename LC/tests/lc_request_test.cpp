// Requests through the stand-in daemon: the order limit, the request block's
// header and orders, request numbers shared with duplicates, failed
// hand-overs, ending transactions, and listing the requests sent.
#include "kqz/bytes.h"
#include "kqzllrs.h"
#include "lcint.h"
#include "lcsessfix.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using LcRequestTest = LcSessionFixture;

uint16_t Send(PLIBSESSION p, ULONG *pulRequest)
{
    return LibEndRequest(p, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, pulRequest);
}

uint16_t SendOneCommit(PLIBSESSION p, ULONG *pulRequest)
{
    if (const uint16_t rc = LibEndTransaction(p, LC_END_COMMIT); rc != 0)
        return rc;
    return Send(p, pulRequest);
}

TEST_F(LcRequestTest, TheOrderLimitIsTwoHundredSeventyFive)
{
    PLIBSESSION p = Connected();
    for (int i = 0; i < 275; ++i)
        ASSERT_EQ(LibEndTransaction(p, i % 2), 0) << i;
    EXPECT_EQ(LibEndTransaction(p, LC_END_COMMIT), LCERR_TOO_MANY_ORDERS);
    EXPECT_EQ(kqz::lc::OrderCount(p), 275);
    ULONG ul = 0;
    ASSERT_EQ(Send(p, &ul), 0);
    const auto &r = fake->requests.back();
    const auto h = HeaderOf(r);
    EXPECT_EQ(h.usNumOrders, 275);
    EXPECT_EQ(h.ulTotalLength, r.block.size());
    EXPECT_EQ(r.block.size(), kqz::lcblk::kHeaderSize + 275u * 11u);
    // The orders follow the header in the order they were added.
    for (size_t i = 0; i < 275; ++i)
        ASSERT_EQ(r.block[kqz::lcblk::kHeaderSize + i * 11 + 10], i % 2 ? '0' : '1') << i;
    EXPECT_EQ(kqz::lc::OrderCount(p), 0);
}

TEST_F(LcRequestTest, TheHeaderCarriesTheSession)
{
    PLIBSESSION p = Start();
    ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "pw", 0, nullptr, 1, "BOB", "pw2"), 0);
    ASSERT_EQ(LibConnectLibrary(p, 7), 0);
    ULONG ul = 99;
    ASSERT_EQ(SendOneCommit(p, &ul), 0);
    EXPECT_EQ(ul, 1u);
    const auto &r = fake->requests.back();
    const auto h = HeaderOf(r);
    EXPECT_STREQ(h.szDatabase, "LIBRARY");
    EXPECT_STREQ(h.szApplication, "APP");
    EXPECT_STREQ(h.szPatron, "ALICE");
    EXPECT_EQ(h.fSecondPatron, 1u);
    EXPECT_STREQ(h.szSecondPatron, "BOB");
    EXPECT_STREQ(h.szRandomLetters, kqz::lc::SessionRandomLetters(p));
    EXPECT_STREQ(h.szWorkstationId, "KQZNET.FAKEWS");
    EXPECT_EQ(h.ulRequestNumber, 1u);
    EXPECT_EQ(h.ulRequestMode, kqz::lcblk::kModeOrdinary);
    EXPECT_EQ(r.ulRequestNumber, 1u);
    EXPECT_EQ(r.bPriority, 7);
    EXPECT_EQ(kqz::bytes::GetLe16(r.block.data() + kqz::lcblk::kOffReserved), 0);
}

TEST_F(LcRequestTest, EndRequestRefusals)
{
    PLIBSESSION p = Start();
    ULONG ul = 0;
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    EXPECT_EQ(Send(p, &ul), LCERR_NOT_CONNECTED);
    EXPECT_EQ(kqz::lc::OrderCount(p), 1);
    p = Connected();
    EXPECT_EQ(Send(p, &ul), LCERR_NO_ORDERS);
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    EXPECT_EQ(LibEndRequest(p, 0, 0, 0, 0, 0, 0, 0, &ul), LCERR_NOT_SUPPORTED);
    EXPECT_EQ(LibEndRequest(p, 0, 0, 0, 0, 2, 0, 0, &ul), LCERR_NOT_SUPPORTED);
    EXPECT_EQ(LibSubmitRequestQueue(p, "Q", 1, 2, 100), LCERR_NOT_SUPPORTED);
    const size_t cSent = fake->requests.size();
    // None of these touched the request number.
    ASSERT_EQ(Send(p, &ul), 0);
    EXPECT_EQ(ul, 1u);
    EXPECT_EQ(fake->requests.size(), cSent + 1);
}

TEST_F(LcRequestTest, DuplicatesShareTheRequestNumbers)
{
    PLIBSESSION p = Connected(); // the connect was request 0
    PLIBSESSION shared = nullptr, own = nullptr;
    ASSERT_EQ(LibDupSession(p, &shared, 0), 0);
    ASSERT_EQ(LibDupSession(p, &own, 1), 0);
    ULONG a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(SendOneCommit(p, &a), 0);
    ASSERT_EQ(SendOneCommit(p, &b), 0);
    ASSERT_EQ(SendOneCommit(shared, &c), 0);
    ASSERT_EQ(SendOneCommit(own, &d), 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(d, a + 3);
    // A duplicate builds its own request: its orders never join the primary's.
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    EXPECT_EQ(kqz::lc::OrderCount(shared), 0);
    EXPECT_EQ(LibEndSession(shared), 0);
    EXPECT_EQ(LibEndSession(own), 0);
}

TEST_F(LcRequestTest, AFailedHandOverLeavesNoOrdersAndTheSameNumber)
{
    PLIBSESSION p = Connected();
    ULONG first = 0, failed = 0, next = 0;
    ASSERT_EQ(SendOneCommit(p, &first), 0);
    fake->rcEndRequest = LCERR_DMN_WRITE;
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    ASSERT_EQ(LibEndTransaction(p, LC_END_BACKOUT), 0);
    EXPECT_EQ(Send(p, &failed), LCERR_DMN_WRITE);
    EXPECT_EQ(failed, first + 1);
    EXPECT_EQ(kqz::lc::OrderCount(p), 0);
    fake->rcEndRequest = 0;
    ASSERT_EQ(SendOneCommit(p, &next), 0);
    EXPECT_EQ(next, failed);
    EXPECT_EQ(HeaderOf(fake->requests.back()).usNumOrders, 1);
}

// A hand-over that found the daemon ended makes the session's next one join
// its connection to a daemon anew, under the same number (in place, so a
// duplicate that shares the connection goes on with it); one that failed for
// another reason does not.
TEST_F(LcRequestTest, AHandOverThatFoundTheDaemonEndedConnectsAnewNextTime)
{
    struct Case {
        const char *what;
        bool daemonEnded;    // when the hand-over failed
        bool sharedDup;      // a duplicate shares the primary's connection
        uint16_t rcRenew;    // the reconnect's answer the first time
        int reconnectsAfter; // by the next hand-overs
    };
    const Case cases[] = {
        {"the daemon ended", true, false, 0, 1},
        {"the daemon runs on", false, false, 0, 0},
        {"a duplicate shares the connection", true, true, 0, 1},
        {"no daemon can be reached at first", true, false, LCERR_DMN_UNREACHABLE, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLIBSESSION p = Connected();
        PLIBSESSION dup = nullptr;
        if (c.sharedDup) {
            ASSERT_EQ(LibDupSession(p, &dup, 0), 0);
        }
        ULONG first = 0, failed = 0, next = 0;
        ASSERT_EQ(SendOneCommit(p, &first), 0);
        fake->rcEndRequest = LCERR_DMN_WRITE;
        fake->fDaemonEnded = c.daemonEnded;
        EXPECT_EQ(SendOneCommit(p, &failed), LCERR_DMN_WRITE);
        fake->rcEndRequest = 0;
        fake->fDaemonEnded = false;
        const int reconnects = fake->cDaemonReconnects, connects = fake->cDaemonConnects;
        fake->rcDaemonReconnect = c.rcRenew;
        if (c.rcRenew) {
            EXPECT_EQ(SendOneCommit(p, &next), c.rcRenew);
            EXPECT_EQ(next, failed);
            EXPECT_EQ(kqz::lc::OrderCount(p), 0);
            fake->rcDaemonReconnect = 0;
        }
        ASSERT_EQ(SendOneCommit(p, &next), 0);
        EXPECT_EQ(next, failed);
        EXPECT_EQ(fake->requests.back().ulRequestNumber, failed);
        EXPECT_EQ(fake->cDaemonReconnects - reconnects, c.reconnectsAfter);
        EXPECT_EQ(fake->cDaemonConnects, connects); // the session keeps its connection record
        if (dup) {
            ULONG dupNext = 0;
            EXPECT_EQ(SendOneCommit(dup, &dupNext), 0);
            EXPECT_EQ(dupNext, failed + 1);
            EXPECT_EQ(LibEndSession(dup), 0);
        }
        EXPECT_EQ(LibEndSession(p), 0);
        Forget(p);
    }
}

TEST(LcRequestHeaderTest, EncodeAndDecodeByName)
{
    kqz::lcblk::LibRequestBlock h{};
    std::strcpy(h.szDatabase, "LIBRARY");
    std::strcpy(h.szApplication, "APP");
    std::strcpy(h.szPatron, "ALICE");
    std::memcpy(h.abPassword, "ABCDEFGH", 8);
    std::memcpy(h.abNewPassword, "NEWNEWNE", 8);
    std::memcpy(h.abSecondPassword, "SECONDPW", 8);
    std::strcpy(h.szSecondPatron, "BOB");
    h.usNumOrders = 275;
    std::strcpy(h.szRandomLetters, "ABCDEFGHIJKLMNOP");
    h.ulRequestNumber = 0x01020304;
    h.ulTotalLength = 176 + 11;
    std::strcpy(h.szWorkstationId, "KQZNET.HOST");
    h.ulRequestMode = kqz::lcblk::kModeDisconnect;
    uint8_t ab[kqz::lcblk::kHeaderSize + 1];
    std::memset(ab, 0xEE, sizeof ab);
    kqz::lcblk::EncodeRequestHeader(h, ab);
    EXPECT_EQ(ab[kqz::lcblk::kHeaderSize], 0xEE); // nothing past the header
    EXPECT_EQ(std::memcmp(ab + kqz::lcblk::kOffPatron, "ALICE", 6), 0);
    EXPECT_EQ(kqz::bytes::GetLe32(ab + kqz::lcblk::kOffRequestNumber), 0x01020304u);
    EXPECT_EQ(kqz::bytes::GetLe16(ab + kqz::lcblk::kOffNumOrders), 275);
    EXPECT_EQ(kqz::bytes::GetLe32(ab + kqz::lcblk::kOffRequestMode), kqz::lcblk::kModeDisconnect);
    // The new password and the second patron travel only when flagged.
    EXPECT_EQ(ab[kqz::lcblk::kOffNewPassword], 0);
    EXPECT_EQ(ab[kqz::lcblk::kOffSecondPatron], 0);
    EXPECT_EQ(ab[kqz::lcblk::kOffSecondPassword], 0);
    h.fChangePassword = h.fSecondPatron = 1;
    kqz::lcblk::EncodeRequestHeader(h, ab);
    kqz::lcblk::LibRequestBlock back{};
    ASSERT_TRUE(kqz::lcblk::DecodeRequestHeader(ab, kqz::lcblk::kHeaderSize, &back));
    uint8_t again[kqz::lcblk::kHeaderSize];
    kqz::lcblk::EncodeRequestHeader(back, again);
    EXPECT_EQ(std::memcmp(again, ab, sizeof again), 0);
    EXPECT_STREQ(back.szSecondPatron, "BOB");
    EXPECT_EQ(std::memcmp(back.abNewPassword, "NEWNEWNE", 8), 0);
    EXPECT_FALSE(kqz::lcblk::DecodeRequestHeader(ab, kqz::lcblk::kHeaderSize - 1, &back));
    EXPECT_EQ(back.ulTotalLength, 0u);
    // Unterminated texts in a received block come back terminated.
    std::memset(ab + kqz::lcblk::kOffPatron, 'X', kqz::lcblk::kLenPatron);
    ASSERT_TRUE(kqz::lcblk::DecodeRequestHeader(ab, sizeof ab, &back));
    EXPECT_EQ(std::strlen(back.szPatron), kqz::lcblk::kLenPatron - 1);
    kqz::lcblk::WipePasswords(ab);
    for (size_t off : {kqz::lcblk::kOffPassword, kqz::lcblk::kOffNewPassword, kqz::lcblk::kOffSecondPassword})
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ab) + off, 9), std::string(9, '\0')) << off;
    EXPECT_EQ(ab[kqz::lcblk::kOffSecondPatron], 'B');
}

TEST_F(LcRequestTest, EndTransactionActions)
{
    PLIBSESSION p = Connected();
    EXPECT_EQ(LibEndTransaction(p, 2), LCERR_INVALID_PARM1);
    EXPECT_EQ(kqz::lc::OrderCount(p), 0);
    struct Case {
        uint16_t usAction;
        char ch;
    };
    const Case cases[] = {{LC_END_COMMIT, '1'}, {LC_END_BACKOUT, '0'}};
    for (const Case &c : cases) {
        ASSERT_EQ(LibEndTransaction(p, c.usAction), 0);
        uint32_t cb = 0;
        const uint8_t *pOrder = kqz::lc::OpenOrder(p, 0, &cb);
        ASSERT_NE(pOrder, nullptr);
        EXPECT_EQ(cb, 11u);
        LS_ORDER_HEADER oh;
        LsReadOrderHeader(pOrder, &oh);
        EXPECT_EQ(oh.usCode, 1134);
        EXPECT_EQ(pOrder[10], c.ch);
        EXPECT_EQ(LibAbortRequest(p), 0);
        EXPECT_EQ(kqz::lc::OrderCount(p), 0);
    }
}

TEST_F(LcRequestTest, AnUnknownOrderCodeAddsNothing)
{
    PLIBSESSION p = Connected();
    EXPECT_EQ(kqz::lc::ProcessOrderArgs(p, 4711, 1), LCERR_NO_ORDER_DESCRIPTOR);
    EXPECT_EQ(kqz::lc::OrderCount(p), 0);
}

TEST_F(LcRequestTest, QueryRequestListWalksBackFromTheLastRequest)
{
    PLIBSESSION p = Start();
    ULONG c = 0, *pul = reinterpret_cast<ULONG *>(8);
    EXPECT_EQ(LibQueryRequestList(p, &c, &pul), LCERR_INVALID_PARM1);
    c = 4;
    EXPECT_EQ(LibQueryRequestList(p, &c, &pul), LCERR_NO_REQUEST_SENT);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(pul, nullptr);
    c = 4;
    EXPECT_EQ(LibQueryRequestList(nullptr, &c, &pul), LCERR_NULL_SESSION);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(pul, nullptr);

    PLIBSESSION q = Connected();
    ULONG ul = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SendOneCommit(q, &ul), 0);
    c = 2;
    ASSERT_EQ(LibQueryRequestList(q, &c, &pul), 0);
    ASSERT_EQ(c, 2u);
    EXPECT_EQ(pul[0], 3u);
    EXPECT_EQ(pul[1], 2u);
    std::free(pul);
    // A number without a response ends the walk.
    fake->responses.erase(2);
    c = 10;
    EXPECT_EQ(LibQueryRequestList(q, &c, &pul), LCERR_REQUEST_WALK);
    ASSERT_EQ(c, 1u);
    EXPECT_EQ(pul[0], 3u);
    std::free(pul);
}

TEST_F(LcRequestTest, ResponsesAndTheirWait)
{
    PLIBSESSION p = Connected();
    ULONG ul = 0;
    ASSERT_EQ(SendOneCommit(p, &ul), 0);
    LSTELEMHANDLE *pe = nullptr;
    ASSERT_EQ(LibGetResponse(p, ul, 1000, &pe), 0);
    uint16_t usCode = 0;
    int32_t l = 0;
    EXPECT_EQ(LibGetReplyInfo(pe, 1, &usCode, &l, &l, &l, &l, &l, nullptr, nullptr), 0);
    EXPECT_EQ(usCode, 1143);
    kqz::lcfake::FreeElement(pe);
    // The daemon's time-out is the library client's.
    fake->fNoResponses = true;
    EXPECT_EQ(LibGetResponse(p, ul, 10, &pe), LCERR_RESPONSE_TIMEOUT);
    EXPECT_EQ(pe, nullptr);
    // Ending a connected session waits for its disconnect's response.
    EXPECT_EQ(LibEndSession(p), LCERR_RESPONSE_TIMEOUT);
    fake->fNoResponses = false;
}

TEST_F(LcRequestTest, DiscardOnlyBeforeTheFirstConnect)
{
    PLIBSESSION p = Start();
    EXPECT_EQ(LibDiscardRequest(p, 1), 0);
    p = Connected();
    EXPECT_EQ(LibDiscardRequest(p, 1), LCERR_SESSION_CONNECTED);
}

} // namespace
