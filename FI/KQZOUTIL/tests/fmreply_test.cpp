// What the client interface makes of the library server's replies: every rule
// of the reply-code table and its fall-backs, the worst reply of a response,
// the walk over a query reply's rows, generated identifiers, and the small
// shared services of the core.
#include "fixture.h"
#include "fmresponses.h"
#include "kqzfmwf.h"
#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "kqztrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kqz::fmtest {

Frees &FreeCalls()
{
    static Frees frees;
    return frees;
}

} // namespace kqz::fmtest

// The library client's free call: the tests' responses are elements of the
// stand-in's making.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    auto &frees = kqz::fmtest::FreeCalls();
    ++frees.count;
    kqz::lcfake::FreeElement(pElement);
    return frees.rc;
}

namespace {

using kqz::fmtest::Codes;
using kqz::fmtest::RC;
using kqz::fmtest::Reply;
using kqz::fmtest::Response;

constexpr USHORT kGood = FM_SEVERITY_GOOD;
constexpr USHORT kFailed = FM_SEVERITY_FAILED;
// An order code for which the table has no rule of its own.
constexpr USHORT kOrderWithoutRules = 4321;
// A library code that no rule names.
constexpr LONG kUnnamedLibraryCode = 7999;
constexpr USHORT kDocument = 1;

// One rule as it must stand in the table, and what its own codes translate
// to (a rule behind an earlier one for the same reply gives the earlier one's
// code).
struct RuleCase {
    USHORT order;
    USHORT kind;
    LONG code;
    USHORT fmCode;
    USHORT severity;
    int shadowedBy = 0; // the return code of the earlier rule, when one is
};

constexpr USHORT L = FM_CODE_LIBRARY, S = FM_CODE_SQL, O = FM_CODE_OBJSERVER, C = FM_CODE_CACHE, A = FM_CODE_ANY;

const RuleCase kRules[] = {
    {0, L, 7013, 0, kGood},         {0, L, 7014, 0, kGood},
    {0, L, 7017, 6266, kFailed},    {0, L, 7077, 6260, kFailed},
    {0, L, 7069, 6260, kFailed},    {0, L, 7083, 6260, kFailed},
    {9921, A, 0, 6259, kFailed},    {1021, L, 7126, 6261, kFailed},
    {1021, L, 7123, 6253, kFailed}, {1021, L, 7120, 6253, kFailed},
    {1021, L, 7128, 6253, kFailed}, {1032, L, 7126, 6261, kFailed},
    {1032, L, 7071, 6266, kFailed}, {1032, L, 7128, 6266, kFailed},
    {1043, C, 9005, 6020, kFailed}, {1043, C, 9024, 6262, kFailed},
    {1143, L, 7035, 0, kGood},      {1143, L, 7008, 0, kGood},
    {1521, O, 9927, 6264, kFailed}, {1521, O, 9936, 6265, kFailed},
    {1521, L, 7071, 6266, kFailed}, {1945, S, -803, 8127, kFailed},
    {1945, S, -1, 8127, kFailed},   {1945, L, 7395, 6228, kFailed},
    {1989, S, -803, 8127, kFailed}, {1989, S, -1, 8127, kFailed},
    {2121, L, 7004, 8125, kFailed}, {2121, S, -532, 8179, kFailed},
    {2121, L, 7001, 8415, kFailed}, {2121, L, 7673, 8403, kFailed},
    {2121, L, 7674, 8403, kFailed}, {1065, L, 7182, 8227, kFailed},
    {1065, L, 7183, 8226, kFailed}, {1065, L, 7184, 6241, kFailed},
    {1065, L, 7186, 8233, kFailed}, {1065, L, 7188, 8234, kFailed},
    {1065, L, 7193, 8226, kFailed}, {1065, L, 7648, 6286, kFailed},
    {1065, L, 7195, 6286, kFailed}, {1065, S, -803, 8234, kFailed},
    {1065, S, -1, 8234, kFailed},   {1921, L, 7334, 8248, kFailed},
    {1921, S, -803, 8127, kFailed}, {1921, S, -1, 8127, kFailed},
    {1921, S, 100, 6322, kFailed},  {1932, L, 7624, 6056, kFailed},
    {1932, L, 7376, 8250, kFailed}, {1932, L, 7632, 8186, kFailed},
    {1932, L, 7345, 8251, kFailed}, {1932, S, 100, 8479, kFailed},
    {1943, S, -803, 8127, kFailed}, {1943, S, -1, 8127, kFailed},
    {1943, L, 0, 8382, kFailed},    {2143, L, 7004, 8438, kFailed},
    {2143, L, 7673, 8438, kFailed}, {2143, L, 7674, 8438, kFailed},
    {2143, L, 7001, 8439, kFailed}, {2143, L, 7671, 8439, kFailed},
    {2143, L, 7672, 8439, kFailed}, {1365, L, 0, 6056, kFailed},
    {1376, L, 0, 6056, kFailed},    {2032, L, 7413, 8476, kFailed},
    {2032, L, 7671, 6066, kFailed}, {1121, L, 7299, 8126, kFailed},
    {1121, L, 0, 6266, kFailed},    {1945, L, 7380, 6266, kFailed},
    {1945, L, 0, 6056, kFailed},    {1054, L, 0, 6056, kFailed},
    {1098, L, 0, 6056, kFailed},    {1121, L, 0, 6056, kFailed, 6266},
    {1232, L, 0, 6056, kFailed},    {1243, L, 0, 6056, kFailed},
    {1321, L, 0, 6056, kFailed},    {1332, L, 0, 6056, kFailed},
    {1343, L, 0, 6056, kFailed},    {1354, L, 0, 6056, kFailed},
    {1421, L, 0, 6056, kFailed},    {1221, L, 0, 6056, kFailed},
    {1721, L, 0, 6056, kFailed},    {1945, L, 0, 6056, kFailed},
    {1956, L, 0, 6056, kFailed},    {1967, L, 0, 6056, kFailed},
    {1978, L, 7443, 8185, kFailed}, {1978, L, 7444, 8185, kFailed},
    {1978, L, 7445, 8184, kFailed}, {1989, L, 0, 6056, kFailed},
    {2021, L, 0, 6056, kFailed},    {2032, L, 0, 6056, kFailed},
    {2043, L, 0, 6056, kFailed},    {2132, L, 0, 6056, kFailed},
    {1621, L, 7641, 8107, kFailed}, {1621, L, 7644, 8107, kFailed},
    {1621, L, 7642, 8108, kFailed}, {1621, L, 7648, 8108, kFailed},
    {1621, L, 7645, 6289, kFailed}, {1621, L, 7224, 6257, kFailed},
    {1621, L, 0, 6056, kFailed},    {1821, L, 7004, 8489, kFailed},
    {1821, L, 7673, 8489, kFailed}, {1821, L, 7674, 8489, kFailed},
    {1821, L, 0, 6056, kFailed},    {1898, L, 7004, 8488, kFailed},
    {1898, L, 7001, 8183, kFailed}, {1898, L, 7673, 8488, kFailed},
    {1898, L, 7674, 8488, kFailed}, {1898, L, 0, 6056, kFailed},
    {2167, L, 7671, 6267, kFailed}, {2167, L, 7050, 6089, kFailed},
    {2167, L, 7644, 6090, kFailed}, {2167, O, 9933, 6090, kFailed},
    {2167, O, 9934, 6091, kFailed}, {2167, O, 9939, 6092, kFailed},
    {2167, L, 0, 6056, kFailed},    {2154, L, 7447, 8128, kFailed},
    {2154, L, 7446, 8129, kFailed}, {2154, L, 7730, 8130, kFailed},
    {2154, L, 7731, 8131, kFailed}, {2154, L, 0, 6056, kFailed},
};
static_assert(std::size(kRules) == FM_REPLY_CODE_RULES);

// The codes of a reply that the rule is about: its own code in the field it
// compares (any nonzero library code standing for "any").
Codes CodesOf(const RuleCase &r)
{
    Codes c;
    switch (r.kind) {
    case FM_CODE_LIBRARY: c.library = r.code ? r.code : kUnnamedLibraryCode; break;
    case FM_CODE_SQL: c.sql = r.code; break;
    case FM_CODE_OBJSERVER: c.objServer = r.code; break;
    case FM_CODE_CACHE: c.cache = r.code; break;
    default: c.library = kUnnamedLibraryCode; break;
    }
    return c;
}

USHORT Translate(USHORT order, const Codes &c, USHORT *severity)
{
    return TranslateReplyCode(order, c.library, c.sql, c.objServer, c.cache, c.iso, severity);
}

TEST(ReplyCodeTable, EveryRuleStandsInItsPlaceAndTranslatesItsCodes)
{
    for (size_t i = 0; i < std::size(kRules); ++i) {
        const RuleCase &want = kRules[i];
        SCOPED_TRACE("rule " + std::to_string(i + 1));
        const REPLYCODERULE &got = ReplyCodeTable[i];
        EXPECT_EQ(got.usOrderCode, want.order);
        EXPECT_EQ(got.usCodeKind, want.kind);
        EXPECT_EQ(got.lCode, want.code);
        EXPECT_EQ(got.usFMCode, want.fmCode);
        EXPECT_EQ(got.usSeverity, want.severity);

        // A rule for every order is tried on an order of no rules of its own
        // and on one that has some.
        for (USHORT order :
             want.order ? std::vector<USHORT>{want.order} : std::vector<USHORT>{kOrderWithoutRules, 1021}) {
            USHORT severity = 99;
            const USHORT fmCode = Translate(order, CodesOf(want), &severity);
            EXPECT_EQ(fmCode, want.shadowedBy ? want.shadowedBy : want.fmCode) << "order " << order;
            EXPECT_EQ(severity, want.severity) << "order " << order;
        }
    }
}

struct TranslationCase {
    const char *what;
    USHORT order;
    Codes codes;
    USHORT fmCode;
    USHORT severity;
};

TEST(ReplyCodeTable, OverridesAndFallBacks)
{
    const TranslationCase cases[] = {
        {"7014 alone is good for any order", 1021, {7014}, 0, kGood},
        {"7014 alone, a query", 1365, {7014}, 0, kGood},
        {"7014 alone, an order of no rules", kOrderWithoutRules, {7014}, 0, kGood},
        {"workslip row missing, 7670", 2032, {7670, 100}, FM_RC_MISSING_ROW, kFailed},
        {"workslip row missing, 7012", 2032, {7012, 100}, FM_RC_MISSING_ROW, kFailed},
        {"workslip row missing, 7415", 2032, {7415, 100}, FM_RC_MISSING_ROW, kFailed},
        {"7670 without SQL 100 is only a failure", 2032, {7670}, FM_RC_LIB_REQUEST_FAILED, kFailed},
        {"a duplicate workslip stays a duplicate", 2032, {7413, 100}, 8476, kFailed},
        {"workslip into a basket that is gone", 2032, {LS_RC_NOT_FOUND, 100}, FM_RC_NOT_A_WORKBASKET, kFailed},
        {"a basket gone, without SQL code", 2032, {LS_RC_NOT_FOUND}, FM_RC_NOT_A_WORKBASKET, kFailed},
        {"7001 on another order is only a failure", 2043, {LS_RC_NOT_FOUND, 100}, FM_RC_LIB_REQUEST_FAILED, kFailed},
        {"7670 and SQL 100 on another order", 1021, {7670, 100}, FM_RC_LIB_REQUEST_FAILED, kFailed},
        {"define attribute, SQL 100", 1921, {0, 100}, 6322, kFailed},
        {"define attribute, duplicate", 1921, {0, -803}, 8127, kFailed},
        {"rules for the order, none matches", 1921, {7001}, FM_RC_LIB_REQUEST_FAILED, kFailed},
        {"rules for the order, an unnamed SQL code", 1943, {0, -204}, FM_RC_LIB_REQUEST_FAILED, kFailed},
        {"no rules for the order", kOrderWithoutRules, {7001}, FM_RC_NO_REPLY_RULE, kFailed},
        {"no rules, an object-server code", kOrderWithoutRules, {0, 0, 9927}, FM_RC_NO_REPLY_RULE, kFailed},
        {"any library code needs one: an object-server code alone",
         1121,
         {0, 0, 9999},
         FM_RC_LIB_REQUEST_FAILED,
         kFailed},
        {"the daemon answered", 9921, {0, 0, 0, 0, 9024}, FM_RC_REPLY_WAIT_ENDED, kFailed},
        {"connect, cache code", 1043, {0, 0, 0, 9024}, 6262, kFailed},
        {"end of transaction, nothing to end", 1143, {7035}, 0, kGood},
    };
    for (const TranslationCase &c : cases) {
        SCOPED_TRACE(c.what);
        USHORT severity = 99;
        EXPECT_EQ(Translate(c.order, c.codes, &severity), c.fmCode);
        EXPECT_EQ(severity, c.severity);
    }
}

// ---- the worst reply of a response -----------------------------------------

TEST(ExamineResponse, TheFirstFailingReplyIsKeptWithItsNumberAndCodes)
{
    Response response({Reply(1365), Reply(1021, {7014}), Reply(1921, {0, -803}), Reply(1365, {7001})});
    DOCSSRESPONSEINFO info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(LibExamineResponse(response.get(), &info), kFailed);
    EXPECT_EQ(info.ulStruct, DOCSSRESPONSEINFO_STRUCT);
    EXPECT_EQ(info.usReplyNum, 3) << "the first reply is reply 1 without a connect reply";
    EXPECT_EQ(info.usOrderCode, 1921);
    EXPECT_EQ(info.lFMCode, 8127);
    EXPECT_EQ(info.lLibraryCode, 0);
    EXPECT_EQ(info.lSQLCode, -803);
    EXPECT_EQ(info.sClientCode, 0);
    EXPECT_EQ(info.szLibClientAPIName[0], '\0');
}

TEST(ExamineResponse, AConnectReplyIsReplyZeroAndEveryCodeIsKept)
{
    Response response({Reply(kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), {0, 0, 0, 9005, 0}), Reply(1365, {7001})});
    DOCSSRESPONSEINFO info{};
    EXPECT_EQ(LibExamineResponse(response.get(), &info), kFailed);
    EXPECT_EQ(info.usReplyNum, 0);
    EXPECT_EQ(info.usOrderCode, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect));
    EXPECT_EQ(info.lFMCode, FM_RC_BAD_SYSTEM_TYPE);
    EXPECT_EQ(info.lCacheCode, 9005);

    Response objectServer({Reply(1521, {0, 0, 9936, 0, 17})});
    EXPECT_EQ(LibExamineResponse(objectServer.get(), &info), kFailed);
    EXPECT_EQ(info.usReplyNum, 1);
    EXPECT_EQ(info.lFMCode, 6265);
    EXPECT_EQ(info.lObjServerCode, 9936);
    EXPECT_EQ(info.lIsoCode, 17);
}

TEST(ExamineResponse, GoodRepliesLeaveAClearRecord)
{
    // No connect reply: reply 0 is not there, which is no failure.
    Response response({Reply(1365), Reply(1143, {7035}), Reply(1021, {7014})});
    DOCSSRESPONSEINFO info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(LibExamineResponse(response.get(), &info), kGood);
    DOCSSRESPONSEINFO clear{};
    clear.ulStruct = DOCSSRESPONSEINFO_STRUCT;
    EXPECT_EQ(std::memcmp(&info, &clear, sizeof info), 0);
}

TEST(ExamineResponse, AReplyThatCannotBeReadFailsTheResponse)
{
    struct Case {
        const char *what;
        std::vector<kqz::fmtest::Bytes> replies;
        bool fNull;
        uint16_t clientCode;
    };
    const Case cases[] = {
        {"a reply code the library client does not know", {Reply(1365), Reply(1999)}, false, LCERR_UNKNOWN_REPLY},
        {"no response at all", {}, true, LCERR_NO_RESPONSE_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Response response(c.replies.empty() ? std::vector<kqz::fmtest::Bytes>{Reply(1365)} : c.replies);
        DOCSSRESPONSEINFO info{};
        info.usReplyNum = 9;
        EXPECT_EQ(LibExamineResponse(c.fNull ? nullptr : response.get(), &info), kFailed);
        EXPECT_EQ(info.usReplyNum, 0) << "the record is cleared";
        EXPECT_EQ(info.lFMCode, FM_RC_LIBCLIENT_FAILED);
        EXPECT_EQ(info.sClientCode, static_cast<SHORT>(c.clientCode));
        EXPECT_STREQ(info.szLibClientAPIName, "LibGetReply");
    }
}

// ---- query rows ------------------------------------------------------------

struct Seen {
    std::vector<std::string> rows;
    std::vector<ULONG> limits;
    std::vector<USHORT> columns;
    USHORT stopAt = 0xFFFF; // the row whose callback answers kStopCode
};
constexpr USHORT kStopCode = 4711;

USHORT Collect(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto &seen = *static_cast<Seen *>(pUser);
    seen.rows.emplace_back(static_cast<const char *>(pRow), 4);
    seen.limits.push_back(ulLimit);
    seen.columns.push_back(pColumns ? usColumns : 0);
    return usRow == seen.stopAt ? kStopCode : 0;
}

struct WalkCase {
    const char *what;
    bool fLong; // ProcessQueryRowsL
    ULONG limitOrValue;
    bool fCallback;
    USHORT stopAt;
    USHORT rc;
    std::vector<std::string> rows; // the rows the callback saw
};

TEST(QueryRows, TheWalkStopsAtItsLimitAtACallbacksCodeOrAtTheEnd)
{
    const WalkCase cases[] = {
        {"a limit of 1 on three rows", false, 1, true, 0xFFFF, FM_RC_TOO_MANY_ROWS, {"AAAA"}},
        {"a limit of all rows", false, 3, true, 0xFFFF, 0, {"AAAA", "BBBB", "CCCC"}},
        {"a limit past the rows", false, 64000, true, 0xFFFF, 0, {"AAAA", "BBBB", "CCCC"}},
        {"a callback's code on the third row", false, 3, true, 2, kStopCode, {"AAAA", "BBBB", "CCCC"}},
        {"a callback's code comes before the limit's", false, 2, true, 1, kStopCode, {"AAAA", "BBBB"}},
        {"no callback: only the counts", false, 1, false, 0xFFFF, 0, {}},
        {"without a limit, every row", true, 1, true, 0xFFFF, 0, {"AAAA", "BBBB", "CCCC"}},
        {"without a limit, a code on the third row", true, 77, true, 2, kStopCode, {"AAAA", "BBBB", "CCCC"}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        Response response({kqz::fmtest::QueryReply({"AAAA", "BBBB", "CCCC"})});
        Seen seen;
        seen.stopAt = c.stopAt;
        USHORT usRows = 0, usColumns = 0;
        RC rc;
        const PFNQUERYROW pfn = c.fCallback ? &Collect : nullptr;
        const USHORT got =
            c.fLong ? ProcessQueryRowsL(1, response.get(), c.limitOrValue, &usRows, &usColumns, pfn, &seen, &rc.rc)
                    : ProcessQueryRows(1, response.get(), static_cast<USHORT>(c.limitOrValue), &usRows, &usColumns, pfn,
                                       &seen, &rc.rc);
        EXPECT_EQ(got, c.rc);
        EXPECT_EQ(seen.rows, c.rows);
        EXPECT_EQ(usRows, 3) << "the count is every row of the reply";
        EXPECT_EQ(usColumns, 1);
        for (size_t i = 0; i < seen.limits.size(); ++i) {
            EXPECT_EQ(seen.limits[i], c.limitOrValue) << "the limit, or the caller's value";
            EXPECT_EQ(seen.columns[i], 1) << "with the column descriptors";
        }
        EXPECT_EQ(rc.rc.ulExtReason, 0u);
    }
}

TEST(QueryRows, AReplyThatIsNoQueryReplyIsALibraryClientFailure)
{
    Response response({Reply(1921)});
    Seen seen;
    RC rc;
    USHORT usRows = 9;
    EXPECT_EQ(ProcessQueryRows(1, response.get(), 10, &usRows, nullptr, &Collect, &seen, &rc.rc),
              FM_RC_LIBCLIENT_FAILED);
    EXPECT_TRUE(seen.rows.empty());
    ASSERT_NE(rc.Attached(), nullptr);
    EXPECT_STREQ(rc.Attached()->szLibClientAPIName, "LibGetQueryReplyInfo");
    EXPECT_EQ(rc.Attached()->sClientCode, LCERR_NOT_QUERY_REPLY);
    EXPECT_EQ(ProcessQueryRowsL(2, response.get(), 0, nullptr, nullptr, &Collect, &seen, &rc.rc),
              FM_RC_LIBCLIENT_FAILED)
        << "past the last reply";
}

// ---- generated identifiers -------------------------------------------------

TEST(GeneratedId, OnlyDefineRepliesCarryOne)
{
    struct Case {
        uint16_t reply;
        USHORT rc;
        USHORT id;
    };
    const Case cases[] = {
        {kqz::ls::Wire(kqz::ls::ReplyCode::kDefAttribute), 0, 311},
        {kqz::ls::Wire(kqz::ls::ReplyCode::kDefIndexClass), 0, 312},
        {kqz::ls::Wire(kqz::ls::ReplyCode::kDefClassView), 0, 313},
        {1945, FM_RC_NO_REPLY_RULE, 0}, // the library client reads a value, but it is no new id
        {kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), FM_RC_NO_REPLY_RULE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const USHORT sent = c.id ? c.id : 999;
        Response response({kqz::fmtest::DefineReply(c.reply, sent)});
        USHORT id = 1;
        RC rc;
        EXPECT_EQ(ExtractGeneratedID(1, response.get(), &id, &rc.rc), c.rc);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(rc.rc.ulExtReason, 0u);
    }
    Response response({kqz::fmtest::DefineReply(kqz::ls::Wire(kqz::ls::ReplyCode::kDefAttribute), 5)});
    USHORT id = 1;
    RC rc;
    EXPECT_EQ(ExtractGeneratedID(2, response.get(), &id, &rc.rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(id, 0);
    ASSERT_NE(rc.Attached(), nullptr);
    EXPECT_STREQ(rc.Attached()->szLibClientAPIName, "LibGetReplyInfo");
    EXPECT_EQ(rc.Attached()->sClientCode, LCERR_BAD_REPLY_INDEX);
}

// The interface runs in the caller's process: the record is one error line of
// the interface's trace with every field, and nothing reaches the caller's
// standard output.
class LogDocSSError : public FreshRoot {};

TEST_F(LogDocSSError, TheRecordIsTracedInItsFixedFormAndNeverPrinted)
{
    DOCSSRESPONSEINFO info{};
    info.usOrderCode = 1921;
    info.lFMCode = FM_RC_LIBCLIENT_FAILED;
    info.lLibraryCode = 7334;
    info.lSQLCode = -803;
    info.lObjServerCode = 9927;
    info.lIsoCode = 5;
    info.lCacheCode = 6;
    info.sClientCode = -7;
    std::strcpy(info.szLibClientAPIName, "LibGetReply");
    setenv("KQZTRACELEV", "8", 1); // the error level only
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_CLIENT, "FMTEST"), NO_ERROR);
    unsetenv("KQZTRACELEV");
    testing::internal::CaptureStdout();
    EXPECT_EQ(::LogDocSSError(&info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CmnTermLog();
    std::ifstream in(root + "/LOG/KQZT" + std::to_string(getpid()) + ".TRC", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("DocSS ERROR! Order 1921 lFMCode 6288 lLibraryCode 7334 lSQLCode -803 lObjServerCode 9927 "
                         "lIsoCode 5 lCacheCode 6 sClientCode -7 LibClientAPIName LibGetReply"),
              std::string::npos)
        << trace;
}

// ---- shared services -------------------------------------------------------

TEST(CoRealloc, TheNewBlockHoldsWhatFitsOfTheOld)
{
    auto *old = static_cast<char *>(std::malloc(8));
    std::memcpy(old, "ABCDEFGH", 8);
    auto *smaller = static_cast<char *>(CoRealloc(old, 8, 4));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::string(smaller, 4), "ABCD");
    auto *larger = static_cast<char *>(CoRealloc(smaller, 4, 16));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(std::string(larger, 4), "ABCD");
    EXPECT_EQ(CoRealloc(larger, 16, 0), nullptr) << "a size of 0 leaves the block alone";
    EXPECT_EQ(larger[0], 'A');
    void *fresh = CoRealloc(nullptr, 0, 10);
    EXPECT_NE(fresh, nullptr);
    std::free(fresh);
    std::free(larger);
    EXPECT_EQ(AddParams(nullptr, nullptr, nullptr), 0);
}

TEST(StoreOnlyAttrs, ANewItemGetsTheDefaultOwnerAndTheOrdinaryAccessList)
{
    LibItemInfoRecord block;
    std::memset(&block, 0xA5, sizeof block);
    CoSetItemAttrsStoreOnly(&block, kDocument);
    LibItemInfoRecord want{};
    want.fOwner = 1;
    want.ulOwnerChoice = FM_STORE_OWNER_DEFAULT;
    want.fAccess = 1;
    want.ulAccessKind = FM_STORE_ACCESS_KIND;
    EXPECT_EQ(std::memcmp(&block, &want, sizeof block), 0);
}

} // namespace
