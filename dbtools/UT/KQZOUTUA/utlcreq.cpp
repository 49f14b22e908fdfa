// Completing the utilities' library requests and recording their usage.
//
// Every step of a utility queues its orders on the run's library session and
// completes them here, so that one table decides which replies are failures
// and every failure is reported the same way. The table is the utilities' own:
// it differs from the client interface's in that a library-code row with value
// 0 matches any library code, 0 included, and that most rows name reply codes
// the interface never sees.
#include "utrun.h"

#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "kqzllsec.h"
#include "kqzlcpart.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace {

using kqz::ls::ReplyCode;

constexpr const char *kSource = "utlcreq";
constexpr const char *kComponent = "KQZUTSRV";
// Failed passes its three inserts in exactly this order, so a change to the message text and the
// argument list there must go together.
constexpr ULONG kPrbLibRequest = 8003; // thread id, the step's name, the code
constexpr ULONG kClientThreadStack = 20000;

// Being constexpr, it lets the reply codes serve as USHORT keys in a table built at compile time.
constexpr USHORT Reply(ReplyCode c)
{
    return kqz::ls::Wire(c);
}

constexpr USHORT kAnyOrder = 0;
// Only the library test treats this value as a wildcard; in a row for another code, 0 would match
// just a code of 0.
constexpr LONG kAnyCode = 0;

// What the rows translate replies to.
constexpr ULONG kGood = 0;
constexpr ULONG kLibraryNotReached = 6020;
// The catch-all library rows give this code too, so 6056 alone does not tell whether a row
// matched.
constexpr ULONG kOrderFailedCode = 6056; // rows name the order, none matched
constexpr ULONG kMissingRowCode = 6066;
constexpr ULONG kNoPassword = 6241;
constexpr ULONG kNotCheckedOut = 6253;
// Given to a reply of unknown order whatever its codes, unless one of the rows for every order
// above it matches first.
constexpr ULONG kReplyWaitEnded = 6259;
constexpr ULONG kNoAccess = 6260;
constexpr ULONG kCheckedOutElsewhere = 6261;
constexpr ULONG kConversationEnded = 6262;
constexpr ULONG kWrongPassword = 6263;
constexpr ULONG kObjFileAccess = 6264;
constexpr ULONG kObjNotMounted = 6265;
constexpr ULONG kItemNotFound = 6266;
constexpr ULONG kNoStorageDefaults = 6286;
constexpr ULONG kPatronUnknown = 8226;
constexpr ULONG kPatronBadType = 8227;
constexpr ULONG kPatronNoObjServ = 8233;
constexpr ULONG kPatronExists = 8234;
constexpr ULONG kAttrInUse = 8248;
constexpr ULONG kClassNameAdd = 8249;
constexpr ULONG kClassModuleBusy = 8250;
constexpr ULONG kNoRowCode = 8255; // no row names the order
constexpr ULONG kViewNotDefined = 8382;
constexpr ULONG kPrivSetName = 8403;
constexpr ULONG kAclDuplicate = 8438;
constexpr ULONG kAclEntryMissing = 8439;
constexpr ULONG kHasWorkslip = 8476;
constexpr ULONG kObjServExists = 8488;
constexpr ULONG kCollectionExists = 8489;
// Library codes that, with SQL code 100 on a work-slip reply, mean the row
// the order names is not there, whatever row matched.
constexpr LONG kWorkslipRowMissing[] = {LS_RC_WS_DELETE, LS_RC_WS_NOT_FOUND};

// Ties severity to the outcome: a row translated to 0 is good and any other is failed, so a row
// cannot carry an error code and still count as success.
constexpr USHORT Severity(ULONG translated)
{
    return static_cast<USHORT>(translated == 0 ? UTIL_SEVERITY_GOOD : UTIL_SEVERITY_FAILED);
}

constexpr UTILREPLYRULE L(USHORT order, LONG value, ULONG translated)
{
    return UTILREPLYRULE{order, UTIL_TEST_LIBRARY, value, translated, Severity(translated)};
}
// Severity is fixed at failed here and in C, since the object-server and cache rows all translate
// to a non-zero code.
constexpr UTILREPLYRULE O(USHORT order, LONG value, ULONG translated)
{
    return UTILREPLYRULE{order, UTIL_TEST_OBJSERVER, value, translated, UTIL_SEVERITY_FAILED};
}
constexpr UTILREPLYRULE C(USHORT order, LONG value, ULONG translated)
{
    return UTILREPLYRULE{order, UTIL_TEST_CACHE, value, translated, UTIL_SEVERITY_FAILED};
}
constexpr UTILREPLYRULE Always(USHORT order, ULONG translated)
{
    return UTILREPLYRULE{order, UTIL_TEST_ALWAYS, 0, translated, Severity(translated)};
}

constexpr USHORT kCheckin = Reply(ReplyCode::kCheckin), kCheckout = Reply(ReplyCode::kCheckout),
                 kConnect = Reply(ReplyCode::kConnect), kEndTrans = Reply(ReplyCode::kEndTrans),
                 kRetrieve = Reply(ReplyCode::kRetrieve), kDefPrivs = Reply(ReplyCode::kDefPrivs),
                 kDefPatron = Reply(ReplyCode::kDefPatron), kDefAttribute = Reply(ReplyCode::kDefAttribute),
                 kDefIndexClass = Reply(ReplyCode::kDefIndexClass), kDefClassView = Reply(ReplyCode::kDefClassView),
                 kSetAcl = Reply(ReplyCode::kSetAcl), kDefWorkslip = Reply(ReplyCode::kDefWorkslip),
                 kDiscard = Reply(ReplyCode::kDiscard), kSetAttrValues = Reply(ReplyCode::kSetAttrValues),
                 kDefSms = Reply(ReplyCode::kDefSms), kDefObj = Reply(ReplyCode::kDefObj);

// Searched in order; the first matching row decides. A line of several
// replies of the same outcome is one row per reply, in that order.
#define UTIL_ANY_LIBRARY_FAILS(r) L(r, kAnyCode, kOrderFailedCode)
// Position matters. The rows for every order come first, so LS_RC_CO_NO_ITEM on a check-in gives
// 6266 before the Always row for kCheckin can turn it into 0. Within one order the specific codes
// must stand above its catch-all: LS_RC_DUPLICATE for kDefSms gives 8489, while another library
// code falls through to 6056. A new specific row placed below a catch-all of its order would never
// be reached.
constexpr UTILREPLYRULE kRules[] = {
    L(kAnyOrder, LS_RC_NOT_RUN, kGood),
    L(kAnyOrder, LS_RC_BATCH_FAILED, kGood),
    L(kAnyOrder, LS_RC_CO_NO_ITEM, kItemNotFound),
    L(kAnyOrder, LS_RC_ITEM_NOT_SEEN, kNoAccess),
    L(kAnyOrder, LS_RC_PRIV_MISSING, kNoAccess),
    Always(Reply(ReplyCode::kUnknown), kReplyWaitEnded),
    L(kCheckin, LS_RC_CO_HELD, kCheckedOutElsewhere),
    L(kCheckin, LS_RC_CI_NONE, kNotCheckedOut),
    L(kCheckin, LS_RC_CO_TOP_GROUP, kNotCheckedOut),
    L(kCheckin, LS_RC_CI_NONE_FOR_ITEM, kNotCheckedOut),
    Always(kCheckin, kGood),
    L(kCheckout, LS_RC_CO_HELD, kCheckedOutElsewhere),
    L(kCheckout, LS_RC_NO_ITEM, kItemNotFound),
    L(kCheckout, LS_RC_CI_NONE_FOR_ITEM, kItemNotFound),
    C(kConnect, ISO_RC_NOT_REACHED, kLibraryNotReached),
    C(kConnect, LS_CACHE_RC_WAIT_ENDED, kConversationEnded),
    L(kConnect, LS_RC_WRONG_PASSWORD, kWrongPassword),
    L(kEndTrans, LS_RC_DOOMED, kGood),
    L(kEndTrans, LS_RC_ROLLED_BACK, kGood),
    O(kRetrieve, LS_OS_RC_FILE_ACCESS, kObjFileAccess),
    O(kRetrieve, LS_OS_RC_NOT_MOUNTED, kObjNotMounted),
    L(kRetrieve, LS_RC_NO_ITEM, kItemNotFound),
    L(kDefPrivs, LS_RC_DUPLICATE, kPrivSetName),
    L(kDefPatron, LS_RC_BAD_PATRON_TYPE, kPatronBadType),
    L(kDefPatron, LS_RC_NOT_NAMED, kPatronUnknown),
    L(kDefPatron, LS_RC_NO_PASSWORD_GIVEN, kNoPassword),
    L(kDefPatron, LS_RC_NO_OBJSERV_GIVEN, kPatronNoObjServ),
    L(kDefPatron, LS_RC_USERID_COLLISIONS, kPatronExists),
    L(kDefPatron, LS_RC_PATRON_UNKNOWN, kPatronUnknown),
    L(kDefPatron, LS_RC_OS_SERVER_READ, kNoStorageDefaults),
    L(kDefPatron, LS_RC_NO_COLL_GIVEN, kNoStorageDefaults),
    L(kDefAttribute, LS_RC_ATTR_IN_USE, kAttrInUse),
    L(kDefIndexClass, LS_RC_CLASS_NAME_ADD, kClassNameAdd),
    L(kDefIndexClass, LS_RC_CLASS_MODULE_BUSY, kClassModuleBusy),
    L(kDefClassView, kAnyCode, kViewNotDefined),
    L(kSetAcl, LS_RC_DUPLICATE, kAclDuplicate),
    L(kSetAcl, LS_RC_NOT_FOUND, kAclEntryMissing),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kStaticQuery)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDynamicQuery)),
    L(kDefWorkslip, LS_RC_WS_EXISTS, kHasWorkslip),
    L(kDefWorkslip, LS_RC_ROW_MISSING, kMissingRowCode),
    L(kDiscard, kAnyCode, kItemNotFound),
    L(kSetAttrValues, LS_RC_SAV_CLASS_INFO, kItemNotFound),
    UTIL_ANY_LIBRARY_FAILS(kSetAttrValues),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDescribe)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDefGroup)),
    UTIL_ANY_LIBRARY_FAILS(kDiscard),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kLink)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kMoveBlobs)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kName)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kPartAttr)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kWithoutOrder)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kProperty)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kRecordUsage)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kItemAttr)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kUnfinished)),
    UTIL_ANY_LIBRARY_FAILS(kSetAttrValues),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kViewSearch)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDefDbmsIndex)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDefNlsLanguage)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDefNlsKeyword)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kStoreItem)),
    UTIL_ANY_LIBRARY_FAILS(kDefWorkslip),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kDefSuspend)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kQueryPrivs)),
    UTIL_ANY_LIBRARY_FAILS(Reply(ReplyCode::kStore)),
    L(kDefSms, LS_RC_DUPLICATE, kCollectionExists),
    UTIL_ANY_LIBRARY_FAILS(kDefSms),
    L(kDefObj, LS_RC_DUPLICATE, kObjServExists),
    UTIL_ANY_LIBRARY_FAILS(kDefObj),
};
#undef UTIL_ANY_LIBRARY_FAILS
// Adding or removing a row stops the build until the header's count is changed with it.
static_assert(std::size(kRules) == UTIL_REPLY_RULES);

// The five codes of one reply, in the order UtilClassifyReply takes them. They share one type, so
// a swapped pair would compile without complaint.
struct Codes {
    LONG lLibrary, lSQL, lObjServer, lCache, lIso;
};

// Looks at the codes only; the caller has already checked that the row applies to the order.
bool Matches(const UTILREPLYRULE &rule, const Codes &c)
{
    switch (rule.usTest) {
    // A row with value 0 matches even when the library code is 0 and another code carries the
    // error. A discard reply with lLibrary 0 and lSQL -1 therefore still matches its row and
    // becomes 6266.
    case UTIL_TEST_LIBRARY: return rule.lValue == kAnyCode || c.lLibrary == rule.lValue;
    case UTIL_TEST_SQL: return c.lSQL == rule.lValue;
    case UTIL_TEST_OBJSERVER: return c.lObjServer == rule.lValue;
    case UTIL_TEST_CACHE: return c.lCache == rule.lValue;
    case UTIL_TEST_NETWORK: return c.lIso == rule.lValue;
    case UTIL_TEST_ALWAYS: return true;
    // A row with an unknown test kind matches nothing, so the search goes on to the next row.
    default: return false;
    }
}

// Zeroes the whole structure first and then sets its identifier, which the memset would otherwise
// wipe.
void ClearSummary(DOCSSRESPONSEINFO &info)
{
    std::memset(&info, 0, sizeof info);
    info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
}

// A failed step of a request's completion: the problem report, its log line,
// and the code for the caller.
APIRET Failed(HLOG hLog, ULONG tid, const char *pszStep, APIRET rc)
{
    // The report takes its inserts by address, hence the local copy. __LINE__ is the line in this
    // function whichever step failed, so pszStep is what tells the failures apart.
    ULONG code = rc;
    (void)UtlPrbMsg(kPrbLibRequest, PRB_SEV_ERROR, kComponent, kSource, __LINE__, 0, nullptr, &tid, pszStep, &code);
    (void)LogMessage(hLog, LOG_CLASS_ERROR, UTIL_LOG_CLIENT_THREAD_ERROR, kSource, __LINE__,
                     static_cast<unsigned long>(tid), pszStep, static_cast<unsigned long>(code));
    // Hands the code back unchanged, so that a caller can report and return in one statement.
    return rc;
}

void FreeResponse(PLIBSESSION pSession, LSTELEMHANDLE *pResponse)
{
    // Accepts null, so the paths of UtilSubmitOrder need not check whether a response was
    // delivered.
    if (pResponse)
        (void)LibFreeItemPart(pSession, LIB_PART_FREE_FORCE, pResponse);
}

// What the asynchronous end of a transaction hands its thread.
struct EndTransactionJob {
    HLOG hLog;
    // Borrowed, not owned: the session must stay valid until the thread has completed the request.
    PLIBSESSION pSession;
    ULONG ulTimeout;
};

// Takes ownership of the job block. Nobody waits for this thread, so a failure shows only in the
// report and log line that UtilSubmitOrder writes.
void LibClientThread(void *arg)
{
    const EndTransactionJob job = *static_cast<EndTransactionJob *>(arg);
    // The block is copied and freed before the request starts, so it is not held during the wait
    // and no later path has to free it.
    delete static_cast<EndTransactionJob *>(arg);
    DOCSSRESPONSEINFO info;
    (void)UtilSubmitOrder(job.pSession, job.ulTimeout, &info, nullptr, 1, job.hLog);
}

} // namespace

// Takes the first matching row, then applies the work-slip exception, then falls back to a failure
// when nothing matched. Callers must not pass a reply whose codes are all 0: the catch-all rows
// would call it failed.
ULONG UtilClassifyReply(USHORT usOrderCode, LONG lLibrary, LONG lSQL, LONG lObjServer, LONG lCache, LONG lIso,
                        USHORT *pusSeverity)
{
    const Codes codes{lLibrary, lSQL, lObjServer, lCache, lIso};
    ULONG ulTranslated = 0;
    USHORT usSeverity = UTIL_SEVERITY_FAILED;
    bool fMatched = false, fOrderNamed = false;
    for (const UTILREPLYRULE &rule : kRules) {
        // The search stops at a match, so this flag is complete only when no row matched, which is
        // the one case where it is used.
        fOrderNamed = fOrderNamed || rule.usOrderCode == usOrderCode;
        if ((rule.usOrderCode == usOrderCode || rule.usOrderCode == kAnyOrder) && Matches(rule, codes)) {
            fMatched = true;
            ulTranslated = rule.ulTranslated;
            usSeverity = rule.usSeverity;
            break;
        }
    }
    // Overrides the row found above. A kDefWorkslip reply with LS_RC_WS_NOT_FOUND and SQL code 100
    // first matches the order's catch-all as 6056 and leaves here as 6066; with another SQL code
    // it stays 6056.
    if (usOrderCode == kDefWorkslip && lSQL == LS_SQL_NOT_FOUND &&
        std::find(std::begin(kWorkslipRowMissing), std::end(kWorkslipRowMissing), lLibrary) !=
            std::end(kWorkslipRowMissing)) {
        fMatched = true;
        ulTranslated = kMissingRowCode;
        usSeverity = UTIL_SEVERITY_FAILED;
    }
    if (!fMatched) {
        // For example, a kEndTrans reply with an unlisted library code gives 6056, because rows
        // name that order, while an order found in no row gives 8255. Both are failures, so an
        // unforeseen error code is not taken for success.
        ulTranslated = fOrderNamed ? kOrderFailedCode : kNoRowCode;
        usSeverity = UTIL_SEVERITY_FAILED;
    }
    if (pusSeverity)
        *pusSeverity = usSeverity;
    return ulTranslated;
}

// Walks the replies by index and stops at the first failed one, which is the one described in the
// summary. The return value says only that a reply failed (2) or could not be read; the translated
// code is in lFMCode.
APIRET UtilExamineLibResponse(void *pReply, DOCSSRESPONSEINFO *pInfo)
{
    DOCSSRESPONSEINFO scratch;
    // Callers that want only the result may pass null; the scratch summary spares the code below a
    // test at each write.
    DOCSSRESPONSEINFO &info = pInfo ? *pInfo : scratch;
    ClearSummary(info);
    const auto *pResponse = static_cast<const LSTELEMHANDLE *>(pReply);
    APIRET worst = UTIL_SEVERITY_GOOD;
    for (int16_t sReply = 0; worst != UTIL_SEVERITY_FAILED; ++sReply) {
        uint16_t usOrder = 0;
        // Set to 0 afresh for each reply, so no code carries over from the previous one.
        int32_t lLibrary = 0, lSQL = 0, lObjServer = 0, lCache = 0, lIso = 0;
        const uint16_t rc = LibGetReplyInfo(pResponse, sReply, &usOrder, &lLibrary, &lSQL, &lObjServer, &lCache, &lIso,
                                            nullptr, nullptr);
        // Running past the last reply is the normal end of the walk, not an error.
        if (rc == LCERR_BAD_REPLY_INDEX)
            break;
        // LCERR_NO_CONNECT_REPLY is let through, and the codes of that reply are judged like those
        // of any other.
        if (rc != 0 && rc != LCERR_NO_CONNECT_REPLY) {
            // A reply that cannot be read ends the walk: every later one would
            // most likely fail the same way, and the request has failed anyway.
            ClearSummary(info);
            info.sClientCode = static_cast<SHORT>(rc);
            return rc;
        }
        // A reply with no codes is a plain success and must be skipped here: for an order such as
        // kStore the catch-all row would match library code 0 and turn it into 6056.
        if (!(lLibrary || lSQL || lObjServer || lCache || lIso))
            continue;
        USHORT usSeverity = UTIL_SEVERITY_GOOD;
        const ULONG ulTranslated = UtilClassifyReply(usOrder, lLibrary, lSQL, lObjServer, lCache, lIso, &usSeverity);
        // With two severities this is true only for a failed reply, so one with codes that
        // translate to good leaves the summary cleared.
        if (usSeverity > worst) {
            info.usReplyNum = static_cast<USHORT>(sReply);
            info.usOrderCode = usOrder;
            info.lFMCode = static_cast<LONG>(ulTranslated);
            info.lLibraryCode = lLibrary;
            info.lSQLCode = lSQL;
            info.lObjServerCode = lObjServer;
            info.lCacheCode = lCache;
            info.lIsoCode = lIso;
            info.sClientCode = 0;
            worst = usSeverity;
        }
    }
    return worst;
}

// Each step depends on the one before: the transaction is closed, the request sent, its response
// fetched by request number, and the replies judged. *pInfo is written only by the last step, so
// after an earlier failure it still holds what the caller had in it.
APIRET UtilSubmitOrder(PLIBSESSION pSession, ULONG ulTimeout, DOCSSRESPONSEINFO *pInfo, void **ppReply, BOOL32 fFree,
                       HLOG hLog)
{
    // The calling thread's id goes into each failure report; in the asynchronous form that is the
    // helper thread's.
    const ULONG tid = DosQueryTid();
    // Cleared before anything can fail, so the caller sees null on each error path.
    if (ppReply)
        *ppReply = nullptr;
    if (uint16_t rc = LibEndTransaction(pSession, LC_END_COMMIT)) {
        // The orders cannot go out: none of them may ride on the next request.
        (void)LibAbortRequest(pSession);
        return Failed(hLog, tid, "LibEndTransaction", rc);
    }
    ULONG ulRequest = 0;
    // A request that could not be ended is dropped as well, for the same reason as above.
    if (uint16_t rc = LibEndRequest(pSession, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &ulRequest)) {
        (void)LibAbortRequest(pSession);
        return Failed(hLog, tid, "LibEndRequest", rc);
    }
    LSTELEMHANDLE *pResponse = nullptr;
    if (uint16_t rc = LibGetResponse(pSession, ulRequest, ulTimeout, &pResponse))
        return Failed(hLog, tid, "LibGetResponse", rc);
    // A failed reply is returned as 2; callers find the reason in *pInfo.
    if (APIRET rc = UtilExamineLibResponse(pResponse, pInfo)) {
        // Nobody reads a failed response's rows: it is freed here, so that a
        // failure leaves nothing behind for the caller to free.
        FreeResponse(pSession, pResponse);
        return Failed(hLog, tid, "UtilExamineLibResponse", rc);
    }
    // Without ppReply there is nobody to take the response over, so it is freed even when fFree is
    // 0.
    if (fFree || !ppReply)
        FreeResponse(pSession, pResponse);
    else
        *ppReply = pResponse;
    return 0;
}

// Reads type and value pairs until UTIL_USAGE_END. That end mark is required: without it va_arg
// would read past the caller's arguments.
APIRET UtilUsageText(char *pszText, ULONG cbText, va_list args)
{
    // Two bytes are the least that hold the leading blank and the terminator.
    if (!pszText || cbText < 2)
        return UTIL_RC_PARM_TOO_LONG;
    size_t used = 0;
    auto append = [&](int n) {
        // snprintf returns the length it wanted, so a result equal to the room left means the text
        // was cut. With cbText 8, the leading blank and "1234 " use 6; "7 " then needs 2
        // characters plus the terminator in 2 bytes and is refused.
        if (n < 0 || static_cast<size_t>(n) >= cbText - used)
            return false;
        used += static_cast<size_t>(n);
        return true;
    };
    (void)append(std::snprintf(pszText, cbText, " "));
    for (;;) {
        const int type = va_arg(args, int);
        char *at = pszText + used;
        const size_t room = cbText - used;
        int n = 0;
        switch (type) {
        case UTIL_USAGE_END: return 0;
        // Types narrower than int are promoted when passed through an ellipsis, so short, unsigned
        // short and char values are fetched as int or unsigned and narrowed afterwards.
        case UTIL_USAGE_SHORT: n = std::snprintf(at, room, "%hd ", static_cast<short>(va_arg(args, int))); break;
        case UTIL_USAGE_USHORT:
            n = std::snprintf(at, room, "%hu ", static_cast<unsigned short>(va_arg(args, unsigned)));
            break;
        // Fetched as exactly 32 bits; a caller passing a 64-bit long for this type would break the
        // match that va_arg requires.
        case UTIL_USAGE_LONG: n = std::snprintf(at, room, "%ld ", static_cast<long>(va_arg(args, int32_t))); break;
        case UTIL_USAGE_ULONG:
            n = std::snprintf(at, room, "%lu ", static_cast<unsigned long>(va_arg(args, uint32_t)));
            break;
        case UTIL_USAGE_CHAR: n = std::snprintf(at, room, "%c ", static_cast<char>(va_arg(args, int))); break;
        case UTIL_USAGE_TEXT: {
            const char *s = va_arg(args, const char *);
            // Passing a null pointer to %s is undefined, so it is replaced first.
            n = std::snprintf(at, room, "%s ", s ? s : "");
            break;
        }
        default:
            // The value's size is not known: nothing after it can be read.
            pszText[0] = '\0';
            return UTIL_RC_BAD_TYPE;
        }
        if (!append(n)) {
            // The library keeps a usage text whole or not at all.
            pszText[0] = '\0';
            return UTIL_RC_PARM_TOO_LONG;
        }
    }
}

// Formats the text before touching the session, so a text that is too long or has an unknown type
// queues nothing. Without fEndTrans the record stays queued until a later call completes the
// session's orders.
APIRET UtilRecordUsage(HLOG hLog, PLIBSESSION pSession, const char *pszServer, BOOL32 fEndTrans, BOOL32 fAsync,
                       ULONG ulKindCode, ULONG ulMessage, ...)
{
    char szText[UTIL_USAGE_TEXT_LEN + 1];
    va_list args;
    va_start(args, ulMessage);
    const APIRET rcText = UtilUsageText(szText, sizeof szText, args);
    va_end(args);
    if (rcText)
        return rcText;
    // Returned without a report or log line, unlike failures in UtilSubmitOrder. The kind codes
    // 1000 to 1003 fit the int16_t cast.
    if (uint16_t rc = LibRecordUsage(pSession, static_cast<int16_t>(ulKindCode), szText, UTIL_USAGE_UNIT,
                                     static_cast<int32_t>(ulMessage), pszServer))
        return rc;
    return fEndTrans ? UtilEndTransaction(hLog, pSession, fAsync, UTIL_USAGE_TIMEOUT) : 0;
}

// In the synchronous form the result is the request's own outcome. In the asynchronous form 0
// means only that the thread was started, and the caller must leave the session to that thread
// until it is done.
APIRET UtilEndTransaction(HLOG hLog, PLIBSESSION pSession, BOOL32 fAsync, ULONG ulTimeout)
{
    if (!fAsync) {
        DOCSSRESPONSEINFO info;
        return UtilSubmitOrder(pSession, ulTimeout, &info, nullptr, 1, hLog);
    }
    // On the heap because the thread may read it after this function has returned.
    auto *job = new (std::nothrow) EndTransactionJob{hLog, pSession, ulTimeout};
    if (!job)
        return UTIL_RC_SHORT_OF_MEMORY;
    TID tid = 0;
    // Once the thread exists it owns the job; only when creation fails is the block still this
    // function's to free.
    if (DosCreateThread(&tid, LibClientThread, job, 0, kClientThreadStack) != NO_ERROR) {
        delete job;
        return UTIL_RC_NO_THREAD;
    }
    return 0;
}
