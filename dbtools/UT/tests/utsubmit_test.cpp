// The completion of the utilities' library requests over the library client's
// stand-in neighbours (LC/tests/lcfake.h): what is sent, which reply decides,
// and that a response is freed exactly when nobody else will free it.
#include "lcsessfix.h"
#include "utrun.h"

#include "lcint.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int g_freed = 0;

using Bytes = std::vector<uint8_t>;

constexpr size_t kReplySqlCode = 96; // of a generic reply

Bytes Reply(uint16_t usCode, int32_t lLibrary, int32_t lSQL = 0)
{
    Bytes r = kqz::lcfake::MakeReply(usCode, lLibrary);
    std::memcpy(r.data() + kReplySqlCode, &lSQL, sizeof lSQL);
    return r;
}

} // namespace

// The library client's free of a response, as the element store would do it.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    ++g_freed;
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

namespace {

class UtilSubmit : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        g_freed = 0;
        s = Connected("KQZADMIN", "admin12");
    }
    // One response of these replies to as many orders.
    struct Response {
        explicit Response(const std::vector<Bytes> &replies)
        {
            std::vector<Bytes> orders(replies.size(), kqz::lcfake::MakeOrder(1412));
            bytes = kqz::lcfake::MakeResponse(orders, replies);
            element = kqz::lcfake::MakeElement(bytes);
        }
        ~Response() { kqz::lcfake::FreeElement(element); }
        Bytes bytes;
        LSTELEMHANDLE *element;
    };
    PLIBSESSION s = nullptr;
};

TEST_F(UtilSubmit, TheWorstReplyOfAResponseIsKeptAndTheFirstFailureEndsTheWalk)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        APIRET result;
        USHORT usReplyNum, usOrderCode;
        LONG lFMCode;
    } cases[] = {
        {"BusyAloneIsNoError", {Reply(1421, 7013)}, 0, 0, 0, 0},
        {"CheckinAlwaysRow", {Reply(1143, 0), Reply(1021, 9999)}, 0, 0, 0, 0},
        {"WorkslipRowMissing", {Reply(1143, 0), Reply(2032, 7012, 100)}, UTIL_SEVERITY_FAILED, 2, 2032, 6066},
        // The first failure stays, however the later replies read.
        {"FirstFailureStays",
         {Reply(1421, 7165), Reply(2032, 7413), Reply(1532, 0, -204)},
         UTIL_SEVERITY_FAILED,
         1,
         1421,
         6056},
        {"GoodThenFailure",
         {Reply(1421, 0), Reply(1143, 7035), Reply(1532, 0, -204)},
         UTIL_SEVERITY_FAILED,
         3,
         1532,
         8255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Response r(c.replies);
        DOCSSRESPONSEINFO info;
        std::memset(&info, 0x5a, sizeof info);
        EXPECT_EQ(UtilExamineLibResponse(r.element, &info), c.result);
        EXPECT_EQ(info.ulStruct, DOCSSRESPONSEINFO_STRUCT);
        EXPECT_EQ(info.usReplyNum, c.usReplyNum);
        EXPECT_EQ(info.usOrderCode, c.usOrderCode);
        EXPECT_EQ(info.lFMCode, c.lFMCode);
        EXPECT_EQ(info.sClientCode, 0);
        if (c.result == 0) {
            EXPECT_EQ(info.lLibraryCode, 0) << "the summary of a good response stays empty";
        }
    }
}

TEST_F(UtilSubmit, ACompletedRequestEndsTheTransactionAndFreesTheResponseUnlessTheCallerKeepsIt)
{
    auto &fake = kqz::lcfake::State();
    ASSERT_EQ(LibRecordUsage(s, 1003, " 2 7 ", UTIL_USAGE_UNIT, 2015, "LIBSYS"), 0);
    DOCSSRESPONSEINFO info{};
    void *reply = reinterpret_cast<void *>(1);
    ASSERT_EQ(UtilSubmitOrder(s, 1000, &info, &reply, 1, nullptr), 0u);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(HeaderOf(fake.requests.back()).usNumOrders, 2) << "the record and the end of the transaction";
    EXPECT_EQ(kqz::lc::OrderCount(s), 0);

    // Kept by the caller: handed over, not freed.
    ASSERT_EQ(LibRecordUsage(s, 1003, " ", UTIL_USAGE_UNIT, 2016, "LIBSYS"), 0);
    ASSERT_EQ(UtilSubmitOrder(s, 1000, &info, &reply, 0, nullptr), 0u);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(g_freed, 1);
    (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, static_cast<LSTELEMHANDLE *>(reply));

    // The synchronous end of a transaction is the same completion, freed.
    ASSERT_EQ(UtilEndTransaction(nullptr, s, 0, 1000), 0u);
    EXPECT_EQ(g_freed, 3);
}

TEST_F(UtilSubmit, AFailureLeavesNothingToFreeAndNoOrdersForTheNextRequest)
{
    auto &fake = kqz::lcfake::State();
    // A failing reply: the caller that wanted the response gets none, and it is freed.
    fake.replyOf = [](uint16_t usCode, uint16_t) { return usCode == 1412 ? Reply(1421, 7165) : Bytes{}; };
    ASSERT_EQ(LibRecordUsage(s, 1003, " ", UTIL_USAGE_UNIT, 2006, "LIBSYS"), 0);
    DOCSSRESPONSEINFO info{};
    void *reply = nullptr;
    EXPECT_EQ(UtilSubmitOrder(s, 1000, &info, &reply, 0, nullptr), UTIL_SEVERITY_FAILED);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(info.usOrderCode, 1421);
    EXPECT_EQ(info.lFMCode, 6056);
    // Through a usage record with its transaction ended: the failure is its result.
    EXPECT_EQ(UtilRecordUsage(nullptr, s, "LIBSYS", 1, 0, 1003, 2006, UTIL_USAGE_END), UTIL_SEVERITY_FAILED);
    EXPECT_EQ(g_freed, 2);
    fake.replyOf = nullptr;

    // A request that cannot be handed over takes its orders with it.
    fake.rcEndRequest = LCERR_DMN_UNREACHABLE;
    ASSERT_EQ(LibRecordUsage(s, 1003, " ", UTIL_USAGE_UNIT, 2006, "LIBSYS"), 0);
    EXPECT_EQ(UtilSubmitOrder(s, 1000, &info, &reply, 1, nullptr), LCERR_DMN_UNREACHABLE);
    EXPECT_EQ(kqz::lc::OrderCount(s), 0);
    fake.rcEndRequest = 0;

    // No response in time.
    fake.fNoResponses = true;
    ASSERT_EQ(LibRecordUsage(s, 1003, " ", UTIL_USAGE_UNIT, 2006, "LIBSYS"), 0);
    EXPECT_EQ(UtilSubmitOrder(s, 10, &info, &reply, 1, nullptr), LCERR_RESPONSE_TIMEOUT);
    EXPECT_EQ(reply, nullptr);
    fake.fNoResponses = false;
    EXPECT_EQ(g_freed, 2);
}

TEST_F(UtilSubmit, AUsageTextThatCannotBeMadeQueuesNoRecord)
{
    EXPECT_EQ(UtilRecordUsage(nullptr, s, "LIBSYS", 1, 0, 1003, 2006, 9, 1, UTIL_USAGE_END), UTIL_RC_BAD_TYPE);
    EXPECT_EQ(kqz::lc::OrderCount(s), 0);
    EXPECT_TRUE(kqz::lcfake::State().requests.size() == 1) << "only the connect went out";
}

} // namespace
