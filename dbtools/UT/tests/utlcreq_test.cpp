// What the utilities make of a library reply's codes, and the text of a usage
// record built from its typed values.
#include "utrun.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

struct ClassifyCase {
    const char *name;
    USHORT usOrder;
    LONG lLibrary, lSQL, lObjServer, lCache, lIso;
    ULONG ulTranslated;
    USHORT usSeverity;
};

TEST(UtilClassifyReply, FirstMatchingRowDecidesThenTheWorkslipRuleThenTheFallbacks)
{
    const ClassifyCase cases[] = {
        // Rows for every order come first.
        {"AnyOrderBusyIsNoError", 1021, 7013, 0, 0, 0, 0, 0, UTIL_SEVERITY_GOOD},
        {"AnyOrderNotRunIsNoError", 1365, 7014, 0, 0, 0, 0, 0, UTIL_SEVERITY_GOOD},
        {"AnyOrderFailure", 1945, 7077, 0, 0, 0, 0, 6260, UTIL_SEVERITY_FAILED},
        // The unknown-order reply matches whatever its codes.
        {"UnknownOrderAlways", 9921, 0, -1, 0, 0, 0, 6259, UTIL_SEVERITY_FAILED},
        // The check-in rows end with one that always matches, without error.
        {"CheckinOwnRow", 1021, 7126, 0, 0, 0, 0, 6261, UTIL_SEVERITY_FAILED},
        {"CheckinAlwaysRow", 1021, 9999, 0, 0, 0, 0, 0, UTIL_SEVERITY_GOOD},
        {"CheckinSqlOnlyAlwaysRow", 1021, 0, -911, 0, 0, 0, 0, UTIL_SEVERITY_GOOD},
        // Other codes than the library's.
        {"ConnectCache", 1043, 0, 0, 0, 9024, 0, 6262, UTIL_SEVERITY_FAILED},
        {"RetrieveObjServer", 1521, 0, 0, 9936, 0, 0, 6265, UTIL_SEVERITY_FAILED},
        {"EndTransactionGood", 1143, 7008, 0, 0, 0, 0, 0, UTIL_SEVERITY_GOOD},
        // A library row with value 0 matches library code 0 as well.
        {"ClassViewAnyLibraryEvenZero", 1943, 0, -204, 0, 0, 0, 8382, UTIL_SEVERITY_FAILED},
        {"QueryAnyLibrary", 1376, 7500, 0, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        // An earlier row for the same order wins over the later any-code row.
        {"DiscardAnyRowBeforeList", 1121, 7380, 0, 0, 0, 0, 6266, UTIL_SEVERITY_FAILED},
        {"SmsOwnRowFirst", 1821, 7004, 0, 0, 0, 0, 8489, UTIL_SEVERITY_FAILED},
        {"SmsThenAnyRow", 1821, 7005, 0, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        {"ObjServerOwnRowFirst", 1898, 7004, 0, 0, 0, 0, 8488, UTIL_SEVERITY_FAILED},
        {"RecordUsageAnyRow", 1421, 7165, 0, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        // Work-slip replies: a missing row is 6066 whatever row matched before.
        {"WorkslipOwnRow", 2032, 7413, 0, 0, 0, 0, 8476, UTIL_SEVERITY_FAILED},
        {"Workslip7012NotFound", 2032, 7012, 100, 0, 0, 0, 6066, UTIL_SEVERITY_FAILED},
        {"Workslip7415NotFound", 2032, 7415, 100, 0, 0, 0, 6066, UTIL_SEVERITY_FAILED},
        {"Workslip7012OtherSql", 2032, 7012, -803, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        {"OtherOrder7012NotFound", 2043, 7012, 100, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        // Nothing matched: rows for the order, or none at all.
        {"ConnectNoRowMatched", 1043, 0, -1, 0, 0, 0, 6056, UTIL_SEVERITY_FAILED},
        {"OrderWithoutRowsSqlOnly", 4711, 0, -204, 0, 0, 0, 8255, UTIL_SEVERITY_FAILED},
        {"OrderWithoutRowsNetwork", 1534, 0, 0, 0, 0, 12, 8255, UTIL_SEVERITY_FAILED},
    };
    for (const ClassifyCase &c : cases) {
        SCOPED_TRACE(c.name);
        USHORT usSeverity = 99;
        EXPECT_EQ(UtilClassifyReply(c.usOrder, c.lLibrary, c.lSQL, c.lObjServer, c.lCache, c.lIso, &usSeverity),
                  c.ulTranslated);
        EXPECT_EQ(usSeverity, c.usSeverity);
    }
    EXPECT_EQ(UtilClassifyReply(4711, 0, -204, 0, 0, 0, nullptr), 8255u) << "the severity is optional";
}

TEST(UtilExamineLibResponse, AReplyThatCannotBeReadIsNeitherGoodNorAFailedReply)
{
    DOCSSRESPONSEINFO info;
    std::memset(&info, 0x5a, sizeof info);
    const APIRET rc = UtilExamineLibResponse(nullptr, &info);
    EXPECT_NE(rc, 0u);
    EXPECT_NE(rc, UTIL_SEVERITY_FAILED);
    EXPECT_EQ(static_cast<APIRET>(static_cast<USHORT>(info.sClientCode)), rc);
    EXPECT_EQ(info.usOrderCode, 0);
    EXPECT_EQ(info.lFMCode, 0);
}

APIRET Text(std::string &out, ULONG cb, ...)
{
    std::string buf(cb, '#');
    va_list args;
    va_start(args, cb);
    const APIRET rc = UtilUsageText(buf.data(), cb, args);
    va_end(args);
    out = buf.c_str();
    return rc;
}

TEST(UtilUsageText, EachValueByItsTypeFollowedByABlank)
{
    std::string t;
    ASSERT_EQ(Text(t, 64, UTIL_USAGE_TEXT, "X", UTIL_USAGE_ULONG, uint32_t{5}, UTIL_USAGE_END), 0u);
    EXPECT_EQ(t, " X 5 ");
    ASSERT_EQ(Text(t, 64, UTIL_USAGE_END), 0u);
    EXPECT_EQ(t, " ");
    // Every type, with the values at the edges of their widths.
    ASSERT_EQ(Text(t, 128, UTIL_USAGE_SHORT, int16_t{-32768}, UTIL_USAGE_USHORT, uint16_t{65535}, UTIL_USAGE_LONG,
                   int32_t{-2147483647 - 1}, UTIL_USAGE_ULONG, uint32_t{4294967295u}, UTIL_USAGE_CHAR, 'c',
                   UTIL_USAGE_TEXT, "2026-12-29-13.30.00.000000-GMT", UTIL_USAGE_END),
              0u);
    EXPECT_EQ(t, " -32768 65535 -2147483648 4294967295 c 2026-12-29-13.30.00.000000-GMT ");
    // The passes and the passes plus the program's count of a statistics run.
    ASSERT_EQ(Text(t, 64, UTIL_USAGE_USHORT, uint16_t{2}, UTIL_USAGE_USHORT, uint16_t{7}, UTIL_USAGE_END), 0u);
    EXPECT_EQ(t, " 2 7 ");
}

TEST(UtilUsageText, ATextThatDoesNotFitOrAnUnknownTypeGivesNoText)
{
    std::string t;
    // " 12345 " needs 7 characters and its terminator.
    EXPECT_EQ(Text(t, 8, UTIL_USAGE_LONG, int32_t{12345}, UTIL_USAGE_END), 0u);
    EXPECT_EQ(t, " 12345 ");
    EXPECT_EQ(Text(t, 7, UTIL_USAGE_LONG, int32_t{12345}, UTIL_USAGE_END), UTIL_RC_PARM_TOO_LONG);
    EXPECT_EQ(t, "");
    EXPECT_EQ(Text(t, 64, UTIL_USAGE_TEXT, "A", 9, 1, UTIL_USAGE_END), UTIL_RC_BAD_TYPE);
    EXPECT_EQ(t, "");
}

} // namespace
