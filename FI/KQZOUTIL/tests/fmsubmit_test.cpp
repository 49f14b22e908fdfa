// Handing a request over and waiting for its response: the end-of-transaction
// order, the waits that a time-out adjustment or the default rule make, the
// codes of waits that end without a response, failing replies and the
// time-out mutex. The waits are answered by a script (the submit functions'
// wait is replaceable), so no test waits for real.
#include "fmresponses.h"
#include "fmsubmit.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzprb.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <vector>

namespace {

using kqz::fmtest::Bytes;
using kqz::fmtest::RC;
using kqz::fmtest::Reply;

// Passed to the submit calls as the function number and used as the index of its wait time in the
// session's ulTimeoutValues. The cases set and check slot 42, and look at slot 43 to catch a write
// to a neighbour.
constexpr ULONG kFunction = 42;
// The first two of these wait codes count as a time-out and lead to a retry while retries remain.
// The third ends the call after one wait, with FM_RC_REPLY_WAIT_ENDED.
constexpr uint16_t kTimedOut = LCERR_RESPONSE_TIMEOUT;
constexpr uint16_t kNothingQueued = 342;
constexpr uint16_t kDaemonWaitEnded = 9024;
// Counted from the start of a request's block, while kOffOrderCode is counted from the start of an
// order; the first order's code therefore lies at kFirstOrder + 6.
constexpr size_t kFirstOrder = kqz::lcblk::kHeaderSize;
constexpr size_t kOffOrderCode = 6;
constexpr uint16_t kEndTransactionOrder = 1134;
constexpr uint16_t kEndTransactionReply = kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans);
// The end of a transaction's one byte behind its order header.
constexpr size_t kOrderHeaderSize = sizeof(LS_ORDER_HEADER);
// Characters, not numbers: the byte behind the order header is compared with '1' or '0', so a
// binary 1 would not pass as a commit.
constexpr char kCommitFlag = '1', kRollBackFlag = '0';

// One wait's answer: a code, a response of the script's making, or the
// library client's own wait (the stand-in daemon's response).
struct Answer {
    // The default makes an empty Answer{} a time-out, which is what ScriptedWait gives once its
    // answers have run out. An empty script is thus a daemon that stays silent.
    uint16_t code = kTimedOut;
    std::vector<Bytes> replies; // respond with these (code 0)
    bool fLibrary = false;
};
Answer Code(uint16_t code)
{
    return Answer{code, {}, false};
}
// Needs at least one reply. ScriptedWait takes an empty list for a plain code and would return 0
// without setting the response pointer.
Answer Respond(std::vector<Bytes> replies)
{
    return Answer{0, std::move(replies), false};
}
Answer Library()
{
    return Answer{0, {}, true};
}

// Global because the replaceable wait is a plain function with no object of its own; SetUp and
// Scripted put it back to a known state.
struct Script {
    std::vector<Answer> answers; // past the last: time-outs
    std::vector<ULONG> waits;    // the wait time of each wait made
    // A list keeps its earlier entries at their address when another is added, so an element that
    // refers to those bytes is not left dangling. A vector could move them.
    std::list<Bytes> kept;       // the bytes of responses handed out
} g_script;

// The number of waits already made selects the answer, so the index is read before this wait is
// recorded. With two answers scripted, the third wait gets the default time-out.
uint16_t ScriptedWait(PLIBSESSION pSession, ULONG ulRequest, ULONG ulTimeout, LSTELEMHANDLE **ppResponse)
{
    const size_t i = g_script.waits.size();
    g_script.waits.push_back(ulTimeout);
    const Answer a = i < g_script.answers.size() ? g_script.answers[i] : Answer{};
    if (a.fLibrary)
        return LibGetResponse(pSession, ulRequest, ulTimeout, ppResponse);
    if (a.replies.empty())
        return a.code;
    std::vector<Bytes> orders;
    for (size_t n = 0; n < a.replies.size(); ++n)
        orders.push_back(kqz::lcfake::MakeOrder(kqz::fmtest::kStatQueryOrder));
    g_script.kept.push_back(kqz::lcfake::MakeResponse(orders, a.replies));
    *ppResponse = kqz::lcfake::MakeElement(g_script.kept.back());
    return 0;
}

// What a time-out adjustment was asked, and what it answers.
struct Asked {
    ULONG function;
    // The address itself is kept, which lets a test tell the session's own table from a copy.
    const ULONG *table;
    ULONG timedOut, elapsed, retries;
};
struct Adjustment {
    std::vector<Asked> asked;
    std::vector<ULONG> answers; // past the last: 0
    ULONG setWaitTime = 0;      // when not 0, the first question sets the function's wait time
} g_adjust;

ULONG Adjust(ULONG ulFunction, ULONG *pulTimeoutValues, ULONG fTimedOut, ULONG ulElapsed, ULONG ulRetries)
{
    // The first question is recognised by the still empty list, so this test has to come before
    // the question is recorded below.
    if (g_adjust.asked.empty() && g_adjust.setWaitTime)
        pulTimeoutValues[ulFunction] = g_adjust.setWaitTime;
    const size_t i = g_adjust.asked.size();
    g_adjust.asked.push_back({ulFunction, pulTimeoutValues, fTimedOut, ulElapsed, ulRetries});
    return i < g_adjust.answers.size() ? g_adjust.answers[i] : 0;
}

class Submit : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        g_script = Script{};
        g_adjust = Adjustment{};
        // The record of free calls outlives a test. Without this reset the counts would include
        // earlier frees, and a failure code set by one test would reach the next.
        kqz::fmtest::FreeCalls() = {};
        session.pSession = Connected();
        ASSERT_NE(session.pSession, nullptr);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
    }
    void TearDown() override
    {
        (void)kqz::fm::SetResponseWait(nullptr);
        // The handle is 0 when SetUp failed before creating the mutex or when a test closed it
        // itself, and it must not be closed then.
        if (session.hmtxTimeoutSem)
            (void)sCloseMutexSem(session.hmtxTimeoutSem);
        LcSessionFixture::TearDown();
    }
    void Scripted(std::vector<Answer> answers)
    {
        // Clearing the waits restarts the script at its first answer, so one test can run several
        // cases. The kept responses are left alone until the next SetUp.
        g_script.answers = std::move(answers);
        g_script.waits.clear();
        (void)kqz::fm::SetResponseWait(&ScriptedWait);
    }
    // Commits the open request; the response is freed.
    USHORT Run() { return SubmitRequestBlock(&session, FM_SUBMIT_COMMIT, kFunction, &info, &rc.rc); }
    uint16_t LastFirstOrderCode() const
    {
        const auto &block = fake->requests.back().block;
        // A block too short for a first order of ten bytes gives 0, so a missing order fails the
        // comparison instead of being read past the end.
        return block.size() >= kFirstOrder + 10 ? kqz::bytes::GetLe16(block.data() + kFirstOrder + kOffOrderCode) : 0;
    }

    QX3SESSION session{};
    DOCSSRESPONSEINFO info{};
    RC rc;
};

TEST_F(Submit, ACommitEndsTheTransactionAndTheResponseIsLeftToTheCaller)
{
    const size_t before = fake->requests.size();
    LSTELEMHANDLE *reply = nullptr;
    ASSERT_EQ(SubmitRequestBlockQuery(&session, FM_SUBMIT_COMMIT, kFunction, &info, &rc.rc, &reply), 0);
    ASSERT_EQ(fake->requests.size(), before + 1);
    EXPECT_EQ(LastFirstOrderCode(), kEndTransactionOrder);
    EXPECT_EQ(session.LCMaxRetries, FM_DEFAULT_MAX_RETRIES) << "0 is read as 5";
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(kqz::fmtest::FreeCalls().count, 0);
    EXPECT_EQ(LibFreeItemPart(nullptr, LIB_PART_FREE_FORCE, reply), 0);

    EXPECT_EQ(SubmitRequestBlock(&session, FM_SUBMIT_ROLLBACK, kFunction, &info, &rc.rc), 0);
    EXPECT_EQ(LastFirstOrderCode(), kEndTransactionOrder);
    // One of the two is the test's own LibFreeItemPart above, the other the one made inside
    // SubmitRequestBlock.
    EXPECT_EQ(kqz::fmtest::FreeCalls().count, 2) << "SubmitRequestBlock frees the response itself";
    EXPECT_EQ(rc.rc.ulExtReason, 0u);
}

TEST_F(Submit, NoEndOfTransactionForOtherActionsNorInsideATransaction)
{
    QX3SESSIONDATA data{};
    data.pSession = session.pSession;
    data.bInTransaction = 1;
    struct Case {
        const char *what;
        USHORT action;
        bool fInTransaction;
    };
    // The open request is empty, so an end-of-transaction order added by the call would make it
    // valid. The LCERR_NO_ORDERS failure is the proof that none was added.
    for (const Case &c : {Case{"action 0", 0, false}, Case{"action 4", 4, false},
                          Case{"a commit inside a transaction", FM_SUBMIT_COMMIT, true}}) {
        SCOPED_TRACE(c.what);
        RC r;
        // The RCSTRUCT's ulReserved carries the address of the transaction's session data; 0 means
        // that the call runs outside a transaction.
        r.rc.ulReserved = c.fInTransaction ? reinterpret_cast<uintptr_t>(&data) : 0;
        const size_t before = fake->requests.size();
        // With no order of its own the request cannot be ended.
        EXPECT_EQ(SubmitRequestBlock(&session, c.action, kFunction, &info, &r.rc), FM_RC_LIBCLIENT_FAILED);
        EXPECT_EQ(fake->requests.size(), before);
        ASSERT_NE(r.Attached(), nullptr);
        EXPECT_STREQ(r.Attached()->szLibClientAPIName, "LibEndRequest");
        EXPECT_EQ(r.Attached()->sClientCode, LCERR_NO_ORDERS);
    }
}

TEST_F(Submit, AFullRequestCannotTakeTheEndOfTransactionAndIsAborted)
{
    // Fills the open request to its limit, so that the end order which Run adds is the one
    // refused.
    for (unsigned i = 0; i < LC_MAX_ORDERS; ++i)
        ASSERT_EQ(LibEndTransaction(static_cast<PLIBSESSION>(session.pSession), LC_END_COMMIT), 0) << i;
    const size_t before = fake->requests.size();
    EXPECT_EQ(Run(), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(fake->requests.size(), before) << "nothing handed over";
    ASSERT_NE(rc.Attached(), nullptr);
    EXPECT_STREQ(rc.Attached()->szLibClientAPIName, "LibEndTransaction");
    EXPECT_EQ(rc.Attached()->sClientCode, LCERR_TOO_MANY_ORDERS);

    // The full request is gone: the next call's request holds its own order.
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(fake->requests.size(), before + 1);
    // Had the full request stayed open, its earlier orders would be counted here as well.
    EXPECT_EQ(HeaderOf(fake->requests.back()).usNumOrders, 1);
}

// Several orders that must be kept all or none go without the end of their
// transaction; the end follows as their replies decide, and a refusal among
// them stays the call's code and record, not the roll-back's.
TEST_F(Submit, AWholeRequestIsCommittedOnlyWhenEveryReplyWasGood)
{
    auto *lib = static_cast<PLIBSESSION>(session.pSession);
    constexpr const char *kItem = "ABCDEFGHIJKLMNOP";
    constexpr uint16_t kValuesReply = kqz::ls::Wire(kqz::ls::ReplyCode::kSetAttrValues);
    constexpr int32_t kValueTooLong = 7397; // the library's refusal of a value over its length
    constexpr size_t kCommitFlagAt = kFirstOrder + kOrderHeaderSize;
    struct Case {
        const char *what;
        Bytes second;
        USHORT rc;
        char end;
    };
    const Case cases[] = {
        {"every reply good", Reply(kValuesReply), 0, kCommitFlag},
        {"the second order refused", Reply(kValuesReply, {kValueTooLong}), FM_RC_SUBMIT_REPLY_FAILED, kRollBackFlag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(LibSetAttrValues(lib, 1, kItem, 1, 0, nullptr, 0, nullptr), 0);
        RC r;
        // Two answers for two requests: the first replies to the two value orders, the second to
        // the end order that SubmitRequestBlockWhole sends once it has seen those replies.
        Scripted({Respond({Reply(kValuesReply), c.second}), Respond({Reply(kEndTransactionReply)})});
        const size_t before = fake->requests.size();
        EXPECT_EQ(SubmitRequestBlockWhole(&session, kFunction, &info, &r.rc), c.rc);
        ASSERT_EQ(fake->requests.size(), before + 2);
        EXPECT_EQ(HeaderOf(fake->requests[before]).usNumOrders, 2) << "the orders alone";
        const auto &end = fake->requests[before + 1].block;
        EXPECT_EQ(HeaderOf(fake->requests[before + 1]).usNumOrders, 1);
        EXPECT_EQ(LastFirstOrderCode(), kEndTransactionOrder);
        ASSERT_GT(end.size(), kCommitFlagAt);
        EXPECT_EQ(static_cast<char>(end[kCommitFlagAt]), c.end);
        if (c.rc != 0) {
            // Replies are counted from 1. The later roll-back has a good reply of its own, which
            // must not overwrite this record.
            EXPECT_EQ(info.usReplyNum, 2) << "the refused order's reply";
            ASSERT_NE(r.Attached(), nullptr);
            EXPECT_EQ(std::memcmp(r.Attached(), &info, sizeof info), 0);
        }
    }

    // Inside a transaction its own end decides: one request, no end.
    QX3SESSIONDATA data{};
    data.pSession = session.pSession;
    data.bInTransaction = 1;
    RC r;
    r.rc.ulReserved = reinterpret_cast<uintptr_t>(&data);
    ASSERT_EQ(LibSetAttrValues(lib, 1, kItem, 1, 0, nullptr, 0, nullptr), 0);
    // A single answer is enough here: a second request would show in the request count below.
    Scripted({Respond({Reply(kValuesReply)})});
    const size_t before = fake->requests.size();
    EXPECT_EQ(SubmitRequestBlockWhole(&session, kFunction, &info, &r.rc), 0);
    ASSERT_EQ(fake->requests.size(), before + 1);
    EXPECT_NE(LastFirstOrderCode(), kEndTransactionOrder);
}

// The length of waits is the number of waits expected, the first one included; waitTime is put
// into the function's slot before the call and waitTimeAfter is looked for there afterwards.
struct WaitCase {
    const char *what;
    LONG maxRetries;
    ULONG waitTime;
    std::vector<Answer> answers;
    USHORT rc;
    std::vector<ULONG> waits; // the wait time of each wait
    ULONG waitTimeAfter;
};

TEST_F(Submit, WithoutAnAdjustmentTheDefaultRuleDecidesTheRetries)
{
    const ULONG d = FM_DEFAULT_REPLY_WAIT_MS;
    // A retry count of 3 gives four waits. A wait time of 0 is used as it is for the first wait
    // and replaced in the session's table before the second, hence {0, d, d, d} with d left in the
    // slot.
    const WaitCase cases[] = {
        {"time-outs until the retries are used up", 3, 500, {}, FM_RC_REPLY_TIMEOUT, {500, 500, 500, 500}, 500},
        {"no retries set: five", 0, 500, {}, FM_RC_REPLY_TIMEOUT, {500, 500, 500, 500, 500, 500}, 500},
        {"a wait time of 0 becomes the default", 3, 0, {}, FM_RC_REPLY_TIMEOUT, {0, d, d, d}, d},
        {"the response comes during the second wait", 3, 0, {Code(kTimedOut), Library()}, 0, {0, d}, d},
        {"a response after a time-out", 3, 500, {Code(kTimedOut), Library()}, 0, {500, 500}, 500},
        {"nothing queued yet is a time-out",
         1,
         500,
         {Code(kNothingQueued), Code(kNothingQueued)},
         FM_RC_REPLY_TIMEOUT,
         {500, 500},
         500},
        {"the wait ended", 3, 500, {Code(kDaemonWaitEnded)}, FM_RC_REPLY_WAIT_ENDED, {500}, 500},
        {"the daemon's own time-out is not retried",
         3,
         500,
         {Code(LCERR_DMN_TIMEOUT)},
         FM_RC_REPLY_TIMEOUT,
         {500},
         500},
        {"another failure of the wait", 3, 500, {Code(LCERR_DMN_UNREACHABLE)}, LCERR_DMN_UNREACHABLE, {500}, 500},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scripted(c.answers);
        // The session is shared by the cases and an earlier call may have changed both values, so
        // each case sets them anew.
        session.LCMaxRetries = c.maxRetries;
        session.ulTimeoutValues[kFunction] = c.waitTime;
        EXPECT_EQ(Run(), c.rc);
        EXPECT_EQ(g_script.waits, c.waits);
        EXPECT_EQ(session.ulTimeoutValues[kFunction], c.waitTimeAfter) << "the session's table";
        EXPECT_EQ(session.ulTimeoutValues[kFunction + 1], 0u) << "no other function's";
    }
}

TEST_F(Submit, AFunctionNumberPastTheTableWaitsWithoutTouchingIt)
{
    const QX3SESSION before = session;
    session.LCMaxRetries = 2;
    Scripted({});
    EXPECT_EQ(SubmitRequestBlock(&session, FM_SUBMIT_COMMIT, FM_FUNCTION_SLOTS + 10, &info, &rc.rc),
              FM_RC_REPLY_TIMEOUT);
    // The retries still use the default wait time although there is no slot to store it in. Two
    // retries make three waits.
    EXPECT_EQ(g_script.waits, (std::vector<ULONG>{0, FM_DEFAULT_REPLY_WAIT_MS, FM_DEFAULT_REPLY_WAIT_MS}));
    EXPECT_EQ(std::memcmp(session.ulTimeoutValues, before.ulTimeoutValues, sizeof session.ulTimeoutValues), 0);
}

TEST_F(Submit, AnAdjustmentFunctionIsAskedAndItsAnswerDecides)
{
    session.pfnTimeoutFtn = &Adjust;
    session.LCMaxRetries = 1; // the adjustment, not the count, decides
    session.ulTimeoutValues[kFunction] = 0;
    // Three answers of 1 allow three retries and the 0 ends the call, so four waits are made. The
    // retry count of 1 would have stopped after two.
    g_adjust.answers = {1, 1, 1, 0};
    g_adjust.setWaitTime = 25;
    Scripted({});
    EXPECT_EQ(Run(), FM_RC_REPLY_TIMEOUT);
    ASSERT_EQ(g_adjust.asked.size(), 4u);
    for (ULONG i = 0; i < g_adjust.asked.size(); ++i) {
        const Asked &a = g_adjust.asked[i];
        EXPECT_EQ(a.function, kFunction);
        EXPECT_EQ(a.table, session.ulTimeoutValues);
        EXPECT_EQ(a.timedOut, 1u);
        EXPECT_EQ(a.retries, i);
    }
    EXPECT_EQ(g_script.waits, (std::vector<ULONG>{0, 25, 25, 25})) << "a changed wait time applies to the next wait";
    EXPECT_EQ(session.ulTimeoutValues[kFunction], 25u);

    // On a response the answer is asked too, but a response is never waited
    // for again.
    g_adjust = Adjustment{};
    // The answer 1 would ask for another wait after a time-out; here it has to be ignored because
    // the response is already there.
    g_adjust.answers = {1, 1};
    Scripted({Library()});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(g_adjust.asked.size(), 1u);
    EXPECT_EQ(g_adjust.asked[0].timedOut, 0u);
    EXPECT_EQ(g_script.waits.size(), 1u);

    // With an adjustment the default rule does not raise a wait time of 0.
    g_adjust = Adjustment{};
    session.ulTimeoutValues[kFunction] = 0;
    Scripted({});
    EXPECT_EQ(Run(), FM_RC_REPLY_TIMEOUT);
    EXPECT_EQ(g_script.waits, std::vector<ULONG>{0});
    EXPECT_EQ(session.ulTimeoutValues[kFunction], 0u);
}

TEST_F(Submit, AFailingReplyIsReportedInTheRecordAndAGeneralOneAttached)
{
    struct Case {
        const char *what;
        Bytes reply;
        USHORT fmCode;
        bool fAttached;
    };
    const Case cases[] = {
        {"a code the table has no particular answer for", Reply(1365, {7001}), FM_RC_LIB_REQUEST_FAILED, true},
        {"a particular code", Reply(1921, {0, -803}), 8127, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RC r;
        // The first reply is good and the second fails, so the record must name reply 2 and the
        // search cannot stop at the first reply.
        Scripted({Respond({Reply(1143), c.reply})});
        const int freed = kqz::fmtest::FreeCalls().count;
        EXPECT_EQ(SubmitRequestBlock(&session, FM_SUBMIT_COMMIT, kFunction, &info, &r.rc), FM_RC_SUBMIT_REPLY_FAILED);
        EXPECT_EQ(kqz::fmtest::FreeCalls().count, freed + 1);
        EXPECT_EQ(info.usReplyNum, 2);
        EXPECT_EQ(info.lFMCode, c.fmCode);
        if (c.fAttached) {
            ASSERT_NE(r.Attached(), nullptr);
            EXPECT_EQ(std::memcmp(r.Attached(), &info, sizeof info), 0) << "a copy of the record";
        } else {
            EXPECT_EQ(r.Attached(), nullptr);
        }
    }
}

TEST_F(Submit, AResponseThatCannotBeFreedFailsASuccessfulCall)
{
    // Makes the freeing of the response fail while the request itself succeeds, so the only error
    // left to report is the one from LibFreeItemPart.
    kqz::fmtest::FreeCalls().rc = LCERR_BAD_ELEMENT;
    Scripted({Library()});
    EXPECT_EQ(Run(), FM_RC_LIBCLIENT_FAILED);
    ASSERT_NE(rc.Attached(), nullptr);
    EXPECT_STREQ(rc.Attached()->szLibClientAPIName, "LibFreeItemPart");
    EXPECT_EQ(rc.Attached()->sClientCode, LCERR_BAD_ELEMENT);
}

TEST_F(Submit, ATimeOutMutexThatCannotBeTakenIsTheResultAndTheResponseIsFreed)
{
    ULONG level = 1;
    ASSERT_EQ(UtlPrbStrt("KQZFMTEST", &level), 0u);
    // The session keeps the closed handle, so the call fails when it uses the mutex. The one wait
    // counted below shows that the response had already come by then.
    ASSERT_EQ(sCloseMutexSem(session.hmtxTimeoutSem), 0);
    Scripted({Respond({Reply(1143)})});
    LSTELEMHANDLE *reply = nullptr;
    EXPECT_EQ(SubmitRequestBlockQuery(&session, FM_SUBMIT_COMMIT, kFunction, &info, &rc.rc, &reply),
              FM_RC_MUTEX_BAD_HANDLE);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(kqz::fmtest::FreeCalls().count, 1);
    EXPECT_EQ(g_script.waits.size(), 1u);
    // Keeps TearDown from closing the same handle a second time.
    session.hmtxTimeoutSem = 0;

    // The failure is reported as the core's problem, with its code.
    EXPECT_EQ(UtlPrbStop(), 0u);
    const std::string log = ReadHost(root + "/LOG/" PRB_LOG_FILE);
    EXPECT_NE(log.find("|2275|1|KQZFM|FOPLC|"), std::string::npos) << log;
    EXPECT_NE(log.find("|2275|2275|"), std::string::npos) << "the code as return code and insert: " << log;
}

} // namespace
