// The reply-code table and what the client interface makes of a response:
// the translation of one reply's codes, the worst failing reply of a
// response, the walk over a query reply's rows and the generated identifier
// of a define reply.
#include "kqzfmreply.h"
#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using RC = kqz::ls::ReplyCode;
constexpr USHORT Rep(RC c)
{
    return kqz::ls::Wire(c);
}

constexpr USHORT Severity(USHORT usFMCode)
{
    return usFMCode == 0 ? FM_SEVERITY_GOOD : FM_SEVERITY_FAILED;
}

constexpr REPLYCODERULE Rule(USHORT usOrder, USHORT usKind, LONG lCode, USHORT usFMCode)
{
    return REPLYCODERULE{usOrder, usKind, lCode, usFMCode, Severity(usFMCode)};
}
constexpr REPLYCODERULE Library(USHORT usOrder, LONG lCode, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_LIBRARY, lCode, usFMCode);
}
// Any nonzero library code of the order.
constexpr REPLYCODERULE AnyLibrary(USHORT usOrder, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_LIBRARY, 0, usFMCode);
}
constexpr REPLYCODERULE Sql(USHORT usOrder, LONG lCode, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_SQL, lCode, usFMCode);
}
constexpr REPLYCODERULE ObjServer(USHORT usOrder, LONG lCode, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_OBJSERVER, lCode, usFMCode);
}
constexpr REPLYCODERULE Cache(USHORT usOrder, LONG lCode, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_CACHE, lCode, usFMCode);
}
constexpr REPLYCODERULE AnyReply(USHORT usOrder, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_ANY, 0, usFMCode);
}

constexpr USHORT kEveryOrder = 0;

// Library codes that, with SQL code 100 on a workslip reply, mean the row
// the order names is not there, whatever rule matched.
constexpr LONG kWorkslipRowMissing[] = {7012, 7415, 7670};

// What the library client's reply readers are asked for, named for the
// records they fill.
constexpr const char *kReadReply = "LibGetReply";
constexpr const char *kReadReplyInfo = "LibGetReplyInfo";
constexpr const char *kReadQueryReply = "LibGetQueryReplyInfo";

// A define reply whose short is the id of what it made.
bool CarriesGeneratedId(USHORT usReplyCode)
{
    const kqz::ls::ReplyFacts *f = kqz::ls::FindReplyFacts(usReplyCode);
    return f && f->generatedId;
}

struct ReplyCodes {
    LONG lLibrary = 0, lSQL = 0, lObjServer = 0, lCache = 0, lIso = 0;

    bool AnySet() const { return lLibrary || lSQL || lObjServer || lCache || lIso; }
};

bool Matches(const REPLYCODERULE &rule, const ReplyCodes &codes)
{
    switch (rule.usCodeKind) {
    case FM_CODE_LIBRARY: return rule.lCode == 0 ? codes.lLibrary != 0 : codes.lLibrary == rule.lCode;
    case FM_CODE_SQL: return codes.lSQL == rule.lCode;
    case FM_CODE_OBJSERVER: return codes.lObjServer == rule.lCode;
    case FM_CODE_CACHE: return codes.lCache == rule.lCode;
    case FM_CODE_ISOLATOR: return codes.lIso == rule.lCode;
    case FM_CODE_ANY: return true;
    default: return false;
    }
}

USHORT Translate(USHORT usOrderCode, const ReplyCodes &codes, USHORT *pusSeverity)
{
    USHORT usFMCode = 0, usSeverity = FM_SEVERITY_FAILED;
    bool fMatched = false, fOrderHasRules = false;
    for (const REPLYCODERULE &rule : ReplyCodeTable) {
        fOrderHasRules = fOrderHasRules || rule.usOrderCode == usOrderCode;
        if (!fMatched && (rule.usOrderCode == usOrderCode || rule.usOrderCode == kEveryOrder) && Matches(rule, codes)) {
            fMatched = true;
            usFMCode = rule.usFMCode;
            usSeverity = rule.usSeverity;
        }
    }
    if (usOrderCode == Rep(RC::kDefWorkslip) && codes.lSQL == FM_SQL_NOT_FOUND &&
        std::find(std::begin(kWorkslipRowMissing), std::end(kWorkslipRowMissing), codes.lLibrary) !=
            std::end(kWorkslipRowMissing)) {
        fMatched = true;
        usFMCode = FM_RC_MISSING_ROW;
        usSeverity = FM_SEVERITY_FAILED;
    }
    if (!fMatched) {
        usFMCode = fOrderHasRules ? FM_RC_LIB_REQUEST_FAILED : FM_RC_NO_REPLY_RULE;
        usSeverity = FM_SEVERITY_FAILED;
    }
    if (pusSeverity)
        *pusSeverity = usSeverity;
    return usFMCode;
}

void ClearRecord(DOCSSRESPONSEINFO &info)
{
    std::memset(&info, 0, sizeof info);
    info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
}

USHORT WalkRows(SHORT sReply, const LSTELEMHANDLE *pReply, ULONG ulLimit, bool fLimited, ULONG ulCallbackValue,
                USHORT *pusRows, USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC)
{
    int32_t lLibrary = 0, lSQL = 0;
    char szText[FM_QUERY_TEXT_BUFFER_SIZE] = {};
    USHORT usColumns = 0, usRowLength = 0, usRows = 0;
    const void *pColumns = nullptr, *pRows = nullptr;
    const uint16_t rc = LibGetQueryReplyInfo(pReply, sReply, &lLibrary, &lSQL, sizeof szText, szText, &usColumns,
                                             &pColumns, &usRowLength, &usRows, &pRows);
    if (rc != 0) {
        // The request is over: there is nothing left to abort.
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, kReadQueryReply, rc, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    if (pusRows)
        *pusRows = usRows;
    if (pusColumns)
        *pusColumns = usColumns;
    if (!pfnRow)
        return 0;
    const auto *pFirst = static_cast<const uint8_t *>(pRows);
    for (USHORT usRow = 0; usRow < usRows && usRow < ulLimit; ++usRow) {
        const USHORT rcRow =
            pfnRow(usRow, ulCallbackValue, pFirst + size_t{usRow} * usRowLength, pUserData, usColumns, pColumns);
        if (rcRow != 0)
            return rcRow;
    }
    return fLimited && usRows > ulLimit ? FM_RC_TOO_MANY_ROWS : 0;
}

} // namespace

extern "C" {

// One rule a row, in the order they are tried.
const REPLYCODERULE ReplyCodeTable[] = {
    // Every order.
    Library(kEveryOrder, 7013, 0),
    Library(kEveryOrder, 7014, 0),
    Library(kEveryOrder, 7017, 6266),
    Library(kEveryOrder, 7077, 6260),
    Library(kEveryOrder, 7069, 6260),
    Library(kEveryOrder, 7083, 6260),
    // The wait for the library server ended.
    AnyReply(Rep(RC::kUnknown), 6259),
    // Check-in and check-out.
    Library(Rep(RC::kCheckin), 7126, 6261),
    Library(Rep(RC::kCheckin), 7123, 6253),
    Library(Rep(RC::kCheckin), 7120, 6253),
    Library(Rep(RC::kCheckin), 7128, 6253),
    Library(Rep(RC::kCheckout), 7126, 6261),
    Library(Rep(RC::kCheckout), 7071, 6266),
    Library(Rep(RC::kCheckout), 7128, 6266),
    // Connect.
    Cache(Rep(RC::kConnect), 9005, 6020),
    Cache(Rep(RC::kConnect), 9024, 6262),
    // End of transaction.
    Library(Rep(RC::kEndTrans), 7035, 0),
    Library(Rep(RC::kEndTrans), 7008, 0),
    // Retrieving a part.
    ObjServer(Rep(RC::kRetrieve), 9927, 6264),
    ObjServer(Rep(RC::kRetrieve), 9936, 6265),
    Library(Rep(RC::kRetrieve), 7071, 6266),
    Sql(Rep(RC::kSetAttrValues), -803, 8127),
    Sql(Rep(RC::kSetAttrValues), -1, 8127),
    Library(Rep(RC::kSetAttrValues), 7395, 6228),
    Sql(Rep(RC::kDefNlsKeyword), -803, 8127),
    Sql(Rep(RC::kDefNlsKeyword), -1, 8127),
    Library(Rep(RC::kDefPrivs), 7004, 8125),
    Sql(Rep(RC::kDefPrivs), -532, 8179),
    Library(Rep(RC::kDefPrivs), 7001, 8415),
    Library(Rep(RC::kDefPrivs), 7673, 8403),
    Library(Rep(RC::kDefPrivs), 7674, 8403),
    // Define patron.
    Library(Rep(RC::kDefPatron), 7182, 8227),
    Library(Rep(RC::kDefPatron), 7183, 8226),
    Library(Rep(RC::kDefPatron), 7184, 6241),
    Library(Rep(RC::kDefPatron), 7186, 8233),
    Library(Rep(RC::kDefPatron), 7188, 8234),
    Library(Rep(RC::kDefPatron), 7193, 8226),
    Library(Rep(RC::kDefPatron), 7648, 6286),
    Library(Rep(RC::kDefPatron), 7195, 6286),
    Sql(Rep(RC::kDefPatron), -803, 8234),
    Sql(Rep(RC::kDefPatron), -1, 8234),
    // Define attribute, index class and view.
    Library(Rep(RC::kDefAttribute), 7334, 8248),
    Sql(Rep(RC::kDefAttribute), -803, 8127),
    Sql(Rep(RC::kDefAttribute), -1, 8127),
    Sql(Rep(RC::kDefAttribute), 100, 6322),
    Library(Rep(RC::kDefIndexClass), 7624, 6056),
    Library(Rep(RC::kDefIndexClass), 7376, 8250),
    Library(Rep(RC::kDefIndexClass), 7632, 8186),
    Library(Rep(RC::kDefIndexClass), 7345, 8251),
    Sql(Rep(RC::kDefIndexClass), 100, 8479),
    Sql(Rep(RC::kDefClassView), -803, 8127),
    Sql(Rep(RC::kDefClassView), -1, 8127),
    AnyLibrary(Rep(RC::kDefClassView), 8382),
    // Access lists.
    Library(Rep(RC::kSetAcl), 7004, 8438),
    Library(Rep(RC::kSetAcl), 7673, 8438),
    Library(Rep(RC::kSetAcl), 7674, 8438),
    Library(Rep(RC::kSetAcl), 7001, 8439),
    Library(Rep(RC::kSetAcl), 7671, 8439),
    Library(Rep(RC::kSetAcl), 7672, 8439),
    // Statistics and dynamic queries.
    AnyLibrary(Rep(RC::kStaticQuery), 6056),
    AnyLibrary(Rep(RC::kDynamicQuery), 6056),
    // Workslips.
    Library(Rep(RC::kDefWorkslip), 7413, 8476),
    Library(Rep(RC::kDefWorkslip), 7671, 6066),
    Library(Rep(RC::kDiscard), 7299, 8126),
    AnyLibrary(Rep(RC::kDiscard), 6266),
    Library(Rep(RC::kSetAttrValues), 7380, 6266),
    AnyLibrary(Rep(RC::kSetAttrValues), 6056),
    AnyLibrary(Rep(RC::kDescribe), 6056),
    AnyLibrary(Rep(RC::kDefGroup), 6056),
    AnyLibrary(Rep(RC::kDiscard), 6056),
    AnyLibrary(Rep(RC::kLink), 6056),
    AnyLibrary(Rep(RC::kMoveBlobs), 6056),
    AnyLibrary(Rep(RC::kName), 6056),
    AnyLibrary(Rep(RC::kPartAttr), 6056),
    AnyLibrary(1343, 6056),
    AnyLibrary(Rep(RC::kProperty), 6056),
    AnyLibrary(Rep(RC::kRecordUsage), 6056),
    AnyLibrary(Rep(RC::kItemAttr), 6056),
    AnyLibrary(Rep(RC::kUnfinished), 6056),
    AnyLibrary(Rep(RC::kSetAttrValues), 6056),
    AnyLibrary(Rep(RC::kViewSearch), 6056),
    AnyLibrary(Rep(RC::kDefDbmsIndex), 6056),
    Library(Rep(RC::kDefNlsLanguage), 7443, 8185),
    Library(Rep(RC::kDefNlsLanguage), 7444, 8185),
    Library(Rep(RC::kDefNlsLanguage), 7445, 8184),
    AnyLibrary(Rep(RC::kDefNlsKeyword), 6056),
    AnyLibrary(Rep(RC::kStoreItem), 6056),
    AnyLibrary(Rep(RC::kDefWorkslip), 6056),
    AnyLibrary(Rep(RC::kDefSuspend), 6056),
    AnyLibrary(Rep(RC::kQueryPrivs), 6056),
    Library(Rep(RC::kStore), 7641, 8107),
    Library(Rep(RC::kStore), 7644, 8107),
    Library(Rep(RC::kStore), 7642, 8108),
    Library(Rep(RC::kStore), 7648, 8108),
    Library(Rep(RC::kStore), 7645, 6289),
    Library(Rep(RC::kStore), 7224, 6257),
    AnyLibrary(Rep(RC::kStore), 6056),
    Library(Rep(RC::kDefSms), 7004, 8489),
    Library(Rep(RC::kDefSms), 7673, 8489),
    Library(Rep(RC::kDefSms), 7674, 8489),
    AnyLibrary(Rep(RC::kDefSms), 6056),
    Library(Rep(RC::kDefObj), 7004, 8488),
    Library(Rep(RC::kDefObj), 7001, 8183),
    Library(Rep(RC::kDefObj), 7673, 8488),
    Library(Rep(RC::kDefObj), 7674, 8488),
    AnyLibrary(Rep(RC::kDefObj), 6056),
    Library(Rep(RC::kUpdateSms), 7671, 6267),
    Library(Rep(RC::kUpdateSms), 7050, 6089),
    Library(Rep(RC::kUpdateSms), 7644, 6090),
    ObjServer(Rep(RC::kUpdateSms), 9933, 6090),
    ObjServer(Rep(RC::kUpdateSms), 9934, 6091),
    ObjServer(Rep(RC::kUpdateSms), 9939, 6092),
    AnyLibrary(Rep(RC::kUpdateSms), 6056),
    Library(Rep(RC::kDefControl), 7447, 8128),
    Library(Rep(RC::kDefControl), 7446, 8129),
    Library(Rep(RC::kDefControl), 7730, 8130),
    Library(Rep(RC::kDefControl), 7731, 8131),
    AnyLibrary(Rep(RC::kDefControl), 6056),
};
static_assert(std::size(ReplyCodeTable) == FM_REPLY_CODE_RULES, "every rule of the table");
static_assert(sizeof(REPLYCODERULE) == 12, "a rule is 12 bytes");

KQZAPI USHORT TranslateReplyCode(USHORT usOrderCode, LONG lLibraryCode, LONG lSQLCode, LONG lObjServerCode,
                                 LONG lCacheCode, LONG lIsoCode, USHORT *pusSeverity)
{
    return Translate(usOrderCode, ReplyCodes{lLibraryCode, lSQLCode, lObjServerCode, lCacheCode, lIsoCode},
                     pusSeverity);
}

KQZAPI USHORT LibExamineResponse(const LSTELEMHANDLE *pReply, DOCSSRESPONSEINFO *pInfo)
{
    DOCSSRESPONSEINFO scratch;
    DOCSSRESPONSEINFO &info = pInfo ? *pInfo : scratch;
    ClearRecord(info);
    USHORT usHighest = FM_SEVERITY_GOOD;
    for (SHORT sReply = 0; usHighest < FM_SEVERITY_FAILED && sReply < INT16_MAX; ++sReply) {
        uint16_t usOrderCode = 0;
        ReplyCodes codes;
        const uint16_t rc = LibGetReplyInfo(pReply, sReply, &usOrderCode, &codes.lLibrary, &codes.lSQL,
                                            &codes.lObjServer, &codes.lCache, &codes.lIso, nullptr, nullptr);
        if (rc == LCERR_BAD_REPLY_INDEX)
            break;
        // A request that did not open with a connect has no reply 0.
        if (rc == LCERR_NO_CONNECT_REPLY)
            continue;
        if (rc != 0) {
            ClearRecord(info);
            info.lFMCode = FM_RC_LIBCLIENT_FAILED;
            info.sClientCode = static_cast<SHORT>(rc);
            std::snprintf(info.szLibClientAPIName, sizeof info.szLibClientAPIName, "%s", kReadReply);
            return FM_SEVERITY_FAILED;
        }
        if (!codes.AnySet())
            continue;
        USHORT usSeverity = FM_SEVERITY_GOOD;
        const USHORT usFMCode = Translate(usOrderCode, codes, &usSeverity);
        if (usSeverity > usHighest) {
            usHighest = usSeverity;
            info.usReplyNum = static_cast<USHORT>(sReply);
            info.usOrderCode = usOrderCode;
            info.lFMCode = usFMCode;
            info.lLibraryCode = codes.lLibrary;
            info.lSQLCode = codes.lSQL;
            info.lObjServerCode = codes.lObjServer;
            info.lCacheCode = codes.lCache;
            info.lIsoCode = codes.lIso;
            info.sClientCode = 0;
        }
    }
    return usHighest;
}

KQZAPI USHORT LogDocSSError(const DOCSSRESPONSEINFO *pInfo)
{
    if (!pInfo)
        return 0;
    char szName[FM_CLIENT_API_NAME_SIZE];
    std::snprintf(szName, sizeof szName, "%.*s", static_cast<int>(sizeof szName - 1), pInfo->szLibClientAPIName);
    // The interface runs in the caller's process: the record goes to the
    // interface's trace as one error line, never to the caller's standard
    // output.
    CmnLogFunc(CMN_COMP_CLIENTAPI, "LogDocSSError", CMN_TRACE_ERROR, 0, "FI\\FMREPLY", __LINE__, nullptr,
               CMN_TRACE_NO_RC,
               "DocSS ERROR! Order %d lFMCode %ld lLibraryCode %ld lSQLCode %ld lObjServerCode %ld lIsoCode %ld "
               "lCacheCode %ld sClientCode %d LibClientAPIName %s",
               pInfo->usOrderCode, static_cast<long>(pInfo->lFMCode), static_cast<long>(pInfo->lLibraryCode),
               static_cast<long>(pInfo->lSQLCode), static_cast<long>(pInfo->lObjServerCode),
               static_cast<long>(pInfo->lIsoCode), static_cast<long>(pInfo->lCacheCode), pInfo->sClientCode, szName);
    return 0;
}

KQZAPI USHORT ProcessQueryRows(SHORT sReply, const LSTELEMHANDLE *pReply, USHORT usLimit, USHORT *pusRows,
                               USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC)
{
    return WalkRows(sReply, pReply, usLimit, true, usLimit, pusRows, pusColumns, pfnRow, pUserData, pRC);
}

KQZAPI USHORT ProcessQueryRowsL(SHORT sReply, const LSTELEMHANDLE *pReply, ULONG ulValue, USHORT *pusRows,
                                USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC)
{
    return WalkRows(sReply, pReply, UINT32_MAX, false, ulValue, pusRows, pusColumns, pfnRow, pUserData, pRC);
}

KQZAPI USHORT ExtractGeneratedID(SHORT sReply, const LSTELEMHANDLE *pReply, USHORT *pusID, RCSTRUCT *pRC)
{
    if (pusID)
        *pusID = 0;
    uint16_t usOrderCode = 0;
    ReplyCodes codes;
    LIBREPLYDATA data{};
    const uint16_t rc = LibGetReplyInfo(pReply, sReply, &usOrderCode, &codes.lLibrary, &codes.lSQL, &codes.lObjServer,
                                        &codes.lCache, &codes.lIso, &data, nullptr);
    if (rc != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, kReadReplyInfo, rc, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    if (!CarriesGeneratedId(usOrderCode))
        return FM_RC_NO_REPLY_RULE;
    if (pusID)
        *pusID = data.usValue;
    return 0;
}

} // extern "C"
