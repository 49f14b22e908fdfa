// The reply-code table and what the client interface makes of a response:
// the translation of one reply's codes, the worst failing reply of a
// response, the walk over a query reply's rows and the generated identifier
// of a define reply.
#include "kqzfmcheckout.h"
#include "kqzfmitem.h"
#include "kqzfmlogon.h"
#include "kqzfmobj.h"
#include "kqzfmreply.h"
#include "kqzfmusers.h"
#include "kqzfmwip.h"
#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzllsec.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using RC = kqz::ls::ReplyCode;
// Gives an order's code as the reply carries it, so that a row can be compared directly with what
// the reply reader returns.
constexpr USHORT Rep(RC c)
{
    return kqz::ls::Wire(c);
}

// Severity depends on the FM code alone and has two outcomes: 0 is good, anything else is failed.
// LibExamineResponse stops at the first failed reply; a level between the two would make it go on
// and let a worse later reply replace a milder one.
constexpr USHORT Severity(USHORT usFMCode)
{
    return usFMCode == 0 ? FM_SEVERITY_GOOD : FM_SEVERITY_FAILED;
}

// The row helpers below all build through here, so a row cannot carry a severity at odds with its
// FM code. The initializer is positional and has to follow the field order of REPLYCODERULE.
constexpr REPLYCODERULE Rule(USHORT usOrder, USHORT usKind, LONG lCode, USHORT usFMCode)
{
    return REPLYCODERULE{usOrder, usKind, lCode, usFMCode, Severity(usFMCode)};
}
// Matches one library code exactly. Do not pass 0 here: Matches reads it as a wildcard, and the
// row would catch any nonzero library code.
constexpr REPLYCODERULE Library(USHORT usOrder, LONG lCode, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_LIBRARY, lCode, usFMCode);
}
// Any nonzero library code of the order.
constexpr REPLYCODERULE AnyLibrary(USHORT usOrder, USHORT usFMCode)
{
    // The 0 is the wildcard that Matches looks for. A reply whose library code is itself 0 does
    // not match, whatever its other codes are.
    return Rule(usOrder, FM_CODE_LIBRARY, 0, usFMCode);
}
// The SQL, object server and cache kinds have no wildcard. A row for code 0 of these kinds would
// match replies that carry no such code at all.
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
// Matches without a look at the codes, so for its order no later row is reached.
constexpr REPLYCODERULE AnyReply(USHORT usOrder, USHORT usFMCode)
{
    return Rule(usOrder, FM_CODE_ANY, 0, usFMCode);
}

// Rows with this order code are tried for any reply. They stand at the top of the table and so win
// over an order's own rows: LS_RC_PRIV_MISSING on a discard reply gives FM_RC_NO_ACCESS, although
// kDiscard has an any-library row further down.
constexpr USHORT kEveryOrder = 0;

// Library codes that, with SQL code 100 on a workslip reply, mean the row
// the order names is not there, whatever rule matched.
constexpr LONG kWorkslipRowMissing[] = {LS_RC_WS_NOT_FOUND, LS_RC_WS_DELETE, LS_RC_DATABASE};
// The library code of a workslip reply whose work basket is not there (it was
// deleted after the session read it): the caller hears that the basket is
// unknown, as it does for one its own look-up does not find.
constexpr LONG kWorkslipBasketMissing = LS_RC_NOT_FOUND;

// What the library client's reply readers are asked for, named for the
// records they fill.
constexpr const char *kReadReply = "LibGetReply";
constexpr const char *kReadReplyInfo = "LibGetReplyInfo";
constexpr const char *kReadQueryReply = "LibGetQueryReplyInfo";

// A define reply whose short is the id of what it made.
bool CarriesGeneratedId(USHORT usReplyCode)
{
    // A null result counts as carrying no id, so ExtractGeneratedID refuses the reply instead of
    // handing out its short as one.
    const kqz::ls::ReplyFacts *f = kqz::ls::FindReplyFacts(usReplyCode);
    return f && f->generatedId;
}

// The codes of one reply, 0 where nothing was reported. TranslateReplyCode fills this by position,
// so two members swapped here would still compile but be matched against the wrong rows.
struct ReplyCodes {
    LONG lLibrary = 0, lSQL = 0, lObjServer = 0, lCache = 0, lIso = 0;

    // Has to be asked before Translate, which has no notion of a reply without codes: with all of
    // them 0 it normally finds no row and reports a failure.
    bool AnySet() const { return lLibrary || lSQL || lObjServer || lCache || lIso; }
};

// A row looks at the one code its kind names and ignores the others, so a reply with several codes
// can fit several rows; their order in the table decides.
bool Matches(const REPLYCODERULE &rule, const ReplyCodes &codes)
{
    switch (rule.usCodeKind) {
    // With a library code of 7, rows for 7 and for 0 match and a row for 8 does not. With a
    // library code of 0, the row for 0 does not match either.
    case FM_CODE_LIBRARY: return rule.lCode == 0 ? codes.lLibrary != 0 : codes.lLibrary == rule.lCode;
    case FM_CODE_SQL: return codes.lSQL == rule.lCode;
    case FM_CODE_OBJSERVER: return codes.lObjServer == rule.lCode;
    case FM_CODE_CACHE: return codes.lCache == rule.lCode;
    case FM_CODE_ISOLATOR: return codes.lIso == rule.lCode;
    case FM_CODE_ANY: return true;
    // A row of an unlisted kind is never chosen, yet Translate still counts it as a rule of its
    // order.
    default: return false;
    }
}

// Takes the first row from the top that fits both order and codes, so specific rows must stand
// above the any-library row of their order. For kDefClassView, a duplicate-key SQL code together
// with a library code that no every-order row names gives FM_RC_DEFINE_DUPLICATE; with the SQL
// rows below the any-library row it would give FM_RC_VIEW_NOT_DEFINED. Two workslip cases then
// override the table, and a reply still unmatched gets a fallback code.
USHORT Translate(USHORT usOrderCode, const ReplyCodes &codes, USHORT *pusSeverity)
{
    USHORT usFMCode = 0, usSeverity = FM_SEVERITY_FAILED;
    bool fMatched = false, fOrderHasRules = false;
    for (const REPLYCODERULE &rule : ReplyCodeTable) {
        // Counts only rows written for this very order. Including the every-order rows would make
        // the flag true for all orders and leave FM_RC_NO_REPLY_RULE unreachable.
        fOrderHasRules = fOrderHasRules || rule.usOrderCode == usOrderCode;
        if (!fMatched && (rule.usOrderCode == usOrderCode || rule.usOrderCode == kEveryOrder) && Matches(rule, codes)) {
            fMatched = true;
            usFMCode = rule.usFMCode;
            usSeverity = rule.usSeverity;
        }
    }
    // Overrides whatever row matched. For LS_RC_WS_DELETE with LS_SQL_NOT_FOUND, the any-library
    // row of kDefWorkslip has already set FM_RC_LIB_REQUEST_FAILED, and the caller gets
    // FM_RC_MISSING_ROW instead. Without that SQL code the table's answer stands.
    if (usOrderCode == Rep(RC::kDefWorkslip) && codes.lSQL == LS_SQL_NOT_FOUND &&
        std::find(std::begin(kWorkslipRowMissing), std::end(kWorkslipRowMissing), codes.lLibrary) !=
            std::end(kWorkslipRowMissing)) {
        fMatched = true;
        usFMCode = FM_RC_MISSING_ROW;
        // Set together with the code, so that the severity of the row matched earlier cannot
        // remain beside the new code.
        usSeverity = FM_SEVERITY_FAILED;
    } else if (usOrderCode == Rep(RC::kDefWorkslip) && codes.lLibrary == kWorkslipBasketMissing) {
        // This case goes by the library code alone, whatever the SQL code says.
        fMatched = true;
        usFMCode = FM_RC_NOT_A_WORKBASKET;
        usSeverity = FM_SEVERITY_FAILED;
    }
    if (!fMatched) {
        // Tells an order the table knows, but not with these codes, from an order it has no row
        // for. kConnect has cache rows only, so an SQL code alone on its reply gives
        // FM_RC_LIB_REQUEST_FAILED.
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
    // The memset wipes the structure id too, so it has to be put back each time.
    info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
}

// Shared by both ProcessQueryRows forms. ulLimit bounds the rows handed to the callback, fLimited
// decides whether further rows are an error, and ulCallbackValue is only passed through.
USHORT WalkRows(SHORT sReply, const LSTELEMHANDLE *pReply, ULONG ulLimit, bool fLimited, ULONG ulCallbackValue,
                USHORT *pusRows, USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC)
{
    // These two codes and the text are received but not judged here; only the reader's own return
    // code is. A caller that needs to know whether the query itself failed has to examine the
    // response as well.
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
    // Both counts are written before the limit is applied, so they tell the size of the whole
    // reply even when the walk is cut short. If the reader failed, they are left untouched.
    if (pusRows)
        *pusRows = usRows;
    if (pusColumns)
        *pusColumns = usColumns;
    // Without a callback this only counts, and a reply larger than the limit is no error.
    if (!pfnRow)
        return 0;
    const auto *pFirst = static_cast<const uint8_t *>(pRows);
    // Rows lie back to back at usRowLength bytes: with a length of 40, row 3 starts at byte 120.
    // The size_t in the product keeps the offset from being computed in a narrower type.
    for (USHORT usRow = 0; usRow < usRows && usRow < ulLimit; ++usRow) {
        const USHORT rcRow =
            pfnRow(usRow, ulCallbackValue, pFirst + size_t{usRow} * usRowLength, pUserData, usColumns, pColumns);
        // A nonzero code from the callback ends the walk and reaches the caller unchanged, ahead
        // of the check for too many rows.
        if (rcRow != 0)
            return rcRow;
    }
    // The rows up to the limit have been delivered by now. With a limit of 10 and 12 rows, the
    // callback has seen rows 0 to 9 and the result is FM_RC_TOO_MANY_ROWS; with exactly 10 rows it
    // is 0. A limit of 0 delivers nothing and fails as soon as there is a row.
    return fLimited && usRows > ulLimit ? FM_RC_TOO_MANY_ROWS : 0;
}

} // namespace

extern "C" {

// One rule a row, in the order they are tried.
const REPLYCODERULE ReplyCodeTable[] = {
    // Every order.
    Library(kEveryOrder, LS_RC_NOT_RUN, FM_RC_GOOD),
    Library(kEveryOrder, LS_RC_BATCH_FAILED, FM_RC_GOOD),
    Library(kEveryOrder, LS_RC_CO_NO_ITEM, FM_RC_ITEM_NOT_FOUND),
    Library(kEveryOrder, LS_RC_ITEM_NOT_SEEN, FM_RC_NO_ACCESS),
    Library(kEveryOrder, LS_RC_PRIV_MISSING, FM_RC_NO_ACCESS),
    Library(kEveryOrder, LS_RC_ACL_MISSING, FM_RC_NO_ACCESS),
    // The wait for the library server ended.
    AnyReply(Rep(RC::kUnknown), FM_RC_REPLY_WAIT_ENDED),
    // Check-in and check-out.
    Library(Rep(RC::kCheckin), LS_RC_CO_HELD, FM_RC_CHECKED_OUT_ELSEWHERE),
    Library(Rep(RC::kCheckin), LS_RC_CI_NONE, FM_RC_NOT_CHECKED_OUT),
    Library(Rep(RC::kCheckin), LS_RC_CO_TOP_GROUP, FM_RC_NOT_CHECKED_OUT),
    Library(Rep(RC::kCheckin), LS_RC_CI_NONE_FOR_ITEM, FM_RC_NOT_CHECKED_OUT),
    Library(Rep(RC::kCheckout), LS_RC_CO_HELD, FM_RC_CHECKED_OUT_ELSEWHERE),
    Library(Rep(RC::kCheckout), LS_RC_NO_ITEM, FM_RC_ITEM_NOT_FOUND),
    Library(Rep(RC::kCheckout), LS_RC_CI_NONE_FOR_ITEM, FM_RC_ITEM_NOT_FOUND),
    // Connect.
    Cache(Rep(RC::kConnect), ISO_RC_NOT_REACHED, FM_RC_LIBRARY_NOT_REACHED),
    Cache(Rep(RC::kConnect), LS_CACHE_RC_WAIT_ENDED, FM_RC_CONVERSATION_ENDED),
    // End of transaction.
    Library(Rep(RC::kEndTrans), LS_RC_DOOMED, FM_RC_GOOD),
    Library(Rep(RC::kEndTrans), LS_RC_ROLLED_BACK, FM_RC_GOOD),
    // Retrieving a part.
    ObjServer(Rep(RC::kRetrieve), LS_OS_RC_FILE_ACCESS, FM_RC_OBJ_FILE_ACCESS),
    ObjServer(Rep(RC::kRetrieve), LS_OS_RC_NOT_MOUNTED, FM_RC_OBJ_NOT_MOUNTED),
    Library(Rep(RC::kRetrieve), LS_RC_NO_ITEM, FM_RC_ITEM_NOT_FOUND),
    Sql(Rep(RC::kSetAttrValues), LS_SQL_DUPLICATE_KEY, FM_RC_DEFINE_DUPLICATE),
    Sql(Rep(RC::kSetAttrValues), LS_SQL_DUPLICATE, FM_RC_DEFINE_DUPLICATE),
    Library(Rep(RC::kSetAttrValues), LS_RC_SAV_REQUIRED, FM_RC_REQUIRED_VALUE),
    Sql(Rep(RC::kDefNlsKeyword), LS_SQL_DUPLICATE_KEY, FM_RC_DEFINE_DUPLICATE),
    Sql(Rep(RC::kDefNlsKeyword), LS_SQL_DUPLICATE, FM_RC_DEFINE_DUPLICATE),
    Library(Rep(RC::kDefPrivs), LS_RC_DUPLICATE, FM_RC_PRIVSET_EXISTS),
    Sql(Rep(RC::kDefPrivs), LS_SQL_FK_DELETE, FM_RC_PRIVSET_IN_USE),
    Library(Rep(RC::kDefPrivs), LS_RC_NOT_FOUND, FM_RC_PRIVSET_UNKNOWN),
    Library(Rep(RC::kDefPrivs), LS_RC_INSERT_DUPLICATE, FM_RC_PRIVSET_NAME),
    Library(Rep(RC::kDefPrivs), LS_RC_ACL_DUPLICATE, FM_RC_PRIVSET_NAME),
    // Define patron.
    Library(Rep(RC::kDefPatron), LS_RC_BAD_PATRON_TYPE, FM_RC_PATRON_BAD_TYPE),
    Library(Rep(RC::kDefPatron), LS_RC_NOT_NAMED, FM_RC_PATRON_UNKNOWN),
    Library(Rep(RC::kDefPatron), LS_RC_NO_PASSWORD_GIVEN, FM_RC_NO_PASSWORD),
    Library(Rep(RC::kDefPatron), LS_RC_NO_OBJSERV_GIVEN, FM_RC_PATRON_NO_OBJSERV),
    Library(Rep(RC::kDefPatron), LS_RC_USERID_COLLISIONS, FM_RC_PATRON_EXISTS),
    Library(Rep(RC::kDefPatron), LS_RC_PATRON_UNKNOWN, FM_RC_PATRON_UNKNOWN),
    Library(Rep(RC::kDefPatron), LS_RC_OS_SERVER_READ, FM_RC_OBJ_NO_SMS),
    Library(Rep(RC::kDefPatron), LS_RC_NO_COLL_GIVEN, FM_RC_OBJ_NO_SMS),
    Sql(Rep(RC::kDefPatron), LS_SQL_DUPLICATE_KEY, FM_RC_PATRON_EXISTS),
    Sql(Rep(RC::kDefPatron), LS_SQL_DUPLICATE, FM_RC_PATRON_EXISTS),
    // Define attribute, index class and view.
    Library(Rep(RC::kDefAttribute), LS_RC_ATTR_IN_USE, FM_RC_ATTR_IN_USE),
    Sql(Rep(RC::kDefAttribute), LS_SQL_DUPLICATE_KEY, FM_RC_DEFINE_DUPLICATE),
    Sql(Rep(RC::kDefAttribute), LS_SQL_DUPLICATE, FM_RC_DEFINE_DUPLICATE),
    Sql(Rep(RC::kDefAttribute), LS_SQL_NOT_FOUND, FM_RC_ATTR_MISSING),
    Library(Rep(RC::kDefIndexClass), LS_RC_CLASS_NAME_ADD, FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kDefIndexClass), LS_RC_CLASS_MODULE_BUSY, FM_RC_CLASS_MODULE_BUSY),
    Library(Rep(RC::kDefIndexClass), LS_RC_AVT_STATEMENT, FM_RC_CLASS_STATEMENT),
    Library(Rep(RC::kDefIndexClass), LS_RC_CLASS_HAS_ITEMS, FM_RC_CLASS_HAS_ITEMS),
    Sql(Rep(RC::kDefIndexClass), LS_SQL_NOT_FOUND, FM_RC_CLASS_MISSING),
    Sql(Rep(RC::kDefClassView), LS_SQL_DUPLICATE_KEY, FM_RC_DEFINE_DUPLICATE),
    Sql(Rep(RC::kDefClassView), LS_SQL_DUPLICATE, FM_RC_DEFINE_DUPLICATE),
    AnyLibrary(Rep(RC::kDefClassView), FM_RC_VIEW_NOT_DEFINED),
    // Access lists.
    Library(Rep(RC::kSetAcl), LS_RC_DUPLICATE, FM_RC_ACL_DUPLICATE),
    Library(Rep(RC::kSetAcl), LS_RC_INSERT_DUPLICATE, FM_RC_ACL_DUPLICATE),
    Library(Rep(RC::kSetAcl), LS_RC_ACL_DUPLICATE, FM_RC_ACL_DUPLICATE),
    Library(Rep(RC::kSetAcl), LS_RC_NOT_FOUND, FM_RC_ACL_ENTRY_MISSING),
    Library(Rep(RC::kSetAcl), LS_RC_ROW_MISSING, FM_RC_ACL_ENTRY_MISSING),
    Library(Rep(RC::kSetAcl), LS_RC_NO_ROW_TO_CHANGE, FM_RC_ACL_ENTRY_MISSING),
    // Statistics and dynamic queries.
    AnyLibrary(Rep(RC::kStaticQuery), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDynamicQuery), FM_RC_LIB_REQUEST_FAILED),
    // Workslips.
    Library(Rep(RC::kDefWorkslip), LS_RC_WS_EXISTS, FM_RC_HAS_WORKSLIP),
    Library(Rep(RC::kDefWorkslip), LS_RC_ROW_MISSING, FM_RC_MISSING_ROW),
    Library(Rep(RC::kDiscard), LS_RC_DC_ACL_IN_USE, FM_RC_ACL_IN_USE),
    AnyLibrary(Rep(RC::kDiscard), FM_RC_ITEM_NOT_FOUND),
    Library(Rep(RC::kSetAttrValues), LS_RC_SAV_CLASS_INFO, FM_RC_ITEM_NOT_FOUND),
    AnyLibrary(Rep(RC::kSetAttrValues), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDescribe), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDefGroup), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDiscard), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kLink), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kMoveBlobs), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kName), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kPartAttr), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kWithoutOrder), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kProperty), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kRecordUsage), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kItemAttr), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kUnfinished), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kSetAttrValues), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kViewSearch), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDefDbmsIndex), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kDefNlsLanguage), LS_RC_NLS_LANG_EXISTS, FM_RC_LANGUAGE_EXISTS),
    Library(Rep(RC::kDefNlsLanguage), LS_RC_NLS_NAME_TAKEN, FM_RC_LANGUAGE_EXISTS),
    Library(Rep(RC::kDefNlsLanguage), LS_RC_NLS_NO_LANGUAGE, FM_RC_LANGUAGE_UNKNOWN),
    AnyLibrary(Rep(RC::kDefNlsKeyword), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kStoreItem), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDefWorkslip), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kDefSuspend), FM_RC_LIB_REQUEST_FAILED),
    AnyLibrary(Rep(RC::kQueryPrivs), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kStore), LS_RC_OS_NO_COLLECTION, FM_RC_STORE_NO_COLLECTION),
    Library(Rep(RC::kStore), LS_RC_OS_COLLECTION, FM_RC_STORE_NO_COLLECTION),
    Library(Rep(RC::kStore), LS_RC_OS_NO_SERVER, FM_RC_STORE_NO_OBJSERV),
    Library(Rep(RC::kStore), LS_RC_OS_SERVER_READ, FM_RC_STORE_NO_OBJSERV),
    Library(Rep(RC::kStore), LS_RC_OS_CLASS, FM_RC_STORE_CLASS_DEFAULTS),
    Library(Rep(RC::kStore), LS_RC_ST_PART_EXISTS, FM_RC_PART_EXISTS),
    AnyLibrary(Rep(RC::kStore), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kDefSms), LS_RC_DUPLICATE, FM_RC_COLLECTION_EXISTS),
    Library(Rep(RC::kDefSms), LS_RC_INSERT_DUPLICATE, FM_RC_COLLECTION_EXISTS),
    Library(Rep(RC::kDefSms), LS_RC_ACL_DUPLICATE, FM_RC_COLLECTION_EXISTS),
    AnyLibrary(Rep(RC::kDefSms), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kDefObj), LS_RC_DUPLICATE, FM_RC_OBJSERV_EXISTS),
    Library(Rep(RC::kDefObj), LS_RC_NOT_FOUND, FM_RC_OBJSERV_UNKNOWN),
    Library(Rep(RC::kDefObj), LS_RC_INSERT_DUPLICATE, FM_RC_OBJSERV_EXISTS),
    Library(Rep(RC::kDefObj), LS_RC_ACL_DUPLICATE, FM_RC_OBJSERV_EXISTS),
    AnyLibrary(Rep(RC::kDefObj), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kUpdateSms), LS_RC_ROW_MISSING, FM_RC_OBJ_NO_PART_INFO),
    Library(Rep(RC::kUpdateSms), LS_RC_SMS_NOT_UPDATED, FM_RC_SMS_NOT_UPDATED),
    Library(Rep(RC::kUpdateSms), LS_RC_OS_COLLECTION, FM_RC_SMS_NO_COLLECTION),
    ObjServer(Rep(RC::kUpdateSms), LS_OS_RC_NO_COLLECTION, FM_RC_SMS_NO_COLLECTION),
    ObjServer(Rep(RC::kUpdateSms), LS_OS_RC_NO_MGMT_CLASS, FM_RC_SMS_NO_MGMT_CLASS),
    ObjServer(Rep(RC::kUpdateSms), LS_OS_RC_NO_STORAGE_CLASS, FM_RC_SMS_NO_STORAGE_CLASS),
    AnyLibrary(Rep(RC::kUpdateSms), FM_RC_LIB_REQUEST_FAILED),
    Library(Rep(RC::kDefControl), LS_RC_CONTROL_UNKNOWN, FM_RC_CONTROL_UNKNOWN),
    Library(Rep(RC::kDefControl), LS_RC_CONTROL_EXISTS, FM_RC_CONTROL_EXISTS),
    Library(Rep(RC::kDefControl), LS_RC_CONTROL_NO_CHANGE, FM_RC_CONTROL_NO_CHANGE),
    Library(Rep(RC::kDefControl), LS_RC_CONTROL_NO_DELETE, FM_RC_CONTROL_NO_DELETE),
    AnyLibrary(Rep(RC::kDefControl), FM_RC_LIB_REQUEST_FAILED),
};
// Adding or removing a row means changing FM_REPLY_CODE_RULES too, or the build stops here.
static_assert(std::size(ReplyCodeTable) == FM_REPLY_CODE_RULES, "every rule of the table");
// The fields fill this without padding: 2 + 2 + 4 + 2 + 2 bytes.
static_assert(sizeof(REPLYCODERULE) == 12, "a rule is 12 bytes");

// Gives the table's answer for codes the caller already holds. Codes that are all 0 are not
// treated as success here, so test for that first. pusSeverity may be null.
KQZAPI USHORT TranslateReplyCode(USHORT usOrderCode, LONG lLibraryCode, LONG lSQLCode, LONG lObjServerCode,
                                 LONG lCacheCode, LONG lIsoCode, USHORT *pusSeverity)
{
    return Translate(usOrderCode, ReplyCodes{lLibraryCode, lSQLCode, lObjServerCode, lCacheCode, lIsoCode},
                     pusSeverity);
}

// Reads the replies in order until one translates to a failure or none is left, and returns the
// severity. The record describes the failing reply; a good response leaves it cleared except for
// its structure id. pInfo may be null when only the severity matters.
KQZAPI USHORT LibExamineResponse(const LSTELEMHANDLE *pReply, DOCSSRESPONSEINFO *pInfo)
{
    DOCSSRESPONSEINFO scratch;
    DOCSSRESPONSEINFO &info = pInfo ? *pInfo : scratch;
    ClearRecord(info);
    USHORT usHighest = FM_SEVERITY_GOOD;
    // The bound on sReply keeps the signed 16-bit index from overflowing if the reader never
    // reports the end of the replies.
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
            // The record then holds only the client failure; sClientCode being set and the reply
            // codes being 0 tell it from a failing reply.
            ClearRecord(info);
            info.lFMCode = FM_RC_LIBCLIENT_FAILED;
            info.sClientCode = static_cast<SHORT>(rc);
            std::snprintf(info.szLibClientAPIName, sizeof info.szLibClientAPIName, "%s", kReadReply);
            return FM_SEVERITY_FAILED;
        }
        // Replies without any code are plain successes and must not reach Translate.
        if (!codes.AnySet())
            continue;
        USHORT usSeverity = FM_SEVERITY_GOOD;
        const USHORT usFMCode = Translate(usOrderCode, codes, &usSeverity);
        // Strictly greater, so a reply whose codes translate to good, as LS_RC_DOOMED does at the
        // end of a transaction, leaves no trace in the record and the search goes on.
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

// Returns 0 in either case, so logging cannot change the outcome of the request being reported; a
// null record logs nothing.
KQZAPI USHORT LogDocSSError(const DOCSSRESPONSEINFO *pInfo)
{
    if (!pInfo)
        return 0;
    char szName[FM_CLIENT_API_NAME_SIZE];
    // The precision stops the read after FM_CLIENT_API_NAME_SIZE - 1 characters, even if the field
    // holds no terminator by then.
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
    // The limit goes in twice: as the bound of the walk and as the value the callback receives.
    return WalkRows(sReply, pReply, usLimit, true, usLimit, pusRows, pusColumns, pfnRow, pUserData, pRC);
}

KQZAPI USHORT ProcessQueryRowsL(SHORT sReply, const LSTELEMHANDLE *pReply, ULONG ulValue, USHORT *pusRows,
                                USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC)
{
    // The row count is 16 bits wide, so UINT32_MAX never cuts the walk short, and ulValue serves
    // the callback only.
    return WalkRows(sReply, pReply, UINT32_MAX, false, ulValue, pusRows, pusColumns, pfnRow, pUserData, pRC);
}

// Fetches the id from the reply's data, after checking by its order code that the short there is
// an id at all. The reply's own codes are read but not judged.
KQZAPI USHORT ExtractGeneratedID(SHORT sReply, const LSTELEMHANDLE *pReply, USHORT *pusID, RCSTRUCT *pRC)
{
    // Cleared first, so each failing path below leaves 0 and not a stale id.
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
    // The short of any other reply may mean something else, so it is refused and *pusID stays 0.
    if (!CarriesGeneratedId(usOrderCode))
        return FM_RC_NO_REPLY_RULE;
    if (pusID)
        *pusID = data.usValue;
    return 0;
}

} // extern "C"
