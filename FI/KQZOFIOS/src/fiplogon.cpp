// Logon: the session's library-client session, its one request for the
// catalogue, and the session record with its caches.
//
// Nothing of a failed logon survives, except the half-open handle of a user
// who is logged on elsewhere, which only LogoffPatron accepts. The library
// client's session is ended on every other failure once it was started, so
// the request daemon keeps no connection for a refused logon.
#include "fipcache.h"
#include "fipctlparm.h"
#include "fipint.h"

#include "kqzfmcore.h"
#include "kqzfmlogon.h"
#include "kqzfmreply.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include "kqz/dos_nls.h"

#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace kqz::fip {

namespace {

constexpr ULONG kMaxUserID = 26, kMaxPassword = 8, kMaxApplName = LC_MAX_SHORT_NAME;
constexpr int kNameRetries = 4000;
constexpr size_t kListMgrNameChars = FM_LMUSER_SIZE - 1;
constexpr const char *kCacheList = "KQZCACHE";
constexpr const char *kCurrentConfig = "CURRENT";
constexpr const char *kDefaultLanguage = "ENU";
constexpr ULONG kDefaultEvents = 255;
constexpr ULONG kSessionTimeout = 3000000;
constexpr USHORT kFreeCheckoutEntries = 30;
constexpr const char *kExpireTime = "-00.00.00.000000";
constexpr size_t kDateChars = 10;
constexpr size_t kPrivOffset = 280;

// Queries and searches of the logon request.
constexpr uint16_t kViewAttrsKind = 6, kViewsKind = 5, kClassesKind = 7;
constexpr uint16_t kQueryPasswordDate = 45, kQueryAccessLists = 46, kQueryWfWbLinks = 47;
constexpr uint16_t kViewWorkBaskets = 2, kViewWorkFlows = 3, kViewClassItems = 4;
constexpr uint16_t kSearchSnapshot = 3, kSearchIds = 2, kScopeAll = 3;
constexpr int16_t kOpEquals = 2;
constexpr int16_t kAttrWBName = 4, kAttrWFName = 10, kAttrClassId = 12;
constexpr int16_t kSqlChar = 452, kSqlVarchar = 448, kSqlSmallint = 500;
// kRows is passed both as int16_t and as USHORT, so it must not go above 32767.
constexpr ULONG kRows = 10000, kSearchRows = 3000;
// Becomes -1 when AddOrders casts it to int16_t.
constexpr USHORT kAllRows = 0xFFFF;

// The reply of each order, counted from 1.
enum Reply : SHORT {
    // These numbers follow the sequence of calls in AddOrders: privileges are its second order,
    // the control parameters its seventh, the class items its twelfth. An order added or moved
    // there shifts every reply behind it, and the numbers must change with it.
    kReplyPrivs = 2,
    kReplyPasswordDate,
    kReplyCheckedOut,
    kReplyControl = 7,
    kReplyAccessLists,
    kReplyWorkBaskets,
    kReplyWorkFlows,
    kReplyWfWb,
    kReplyClassItems,
};

// Library codes of a refused connection and what the caller is told.
struct ConnectRule {
    uint16_t usLibrary;
    USHORT usResult;
};
// A code that is not listed is reported as a general library-client failure. 7213 and 7214 give
// the same result, and the caller tells them apart by the extended code.
constexpr ConnectRule kConnectRules[] = {
    {7057, FM_RC_UNKNOWN_USER}, {7051, FM_RC_WRONG_PASSWORD},    {7107, FM_RC_PASSWORD_EXPIRED},
    {7108, FM_RC_LOCKED_OUT},   {7213, FM_RC_LOGGED_ON_ALREADY}, {7214, FM_RC_LOGGED_ON_ALREADY},
};

// The fallback stands for an unset variable only. One that is set but does not start with a number
// gives 0, as strtoul does.
ULONG EnvNumber(const char *name, ULONG fallback, bool *pSet = nullptr)
{
    const char *v = std::getenv(name);
    if (pSet)
        *pSet = v != nullptr;
    if (!v)
        return fallback;
    return static_cast<ULONG>(std::strtoul(v, nullptr, 10));
}

// Eight letters 'A' to 'P' from the kernel's random source: logons started in
// the same second get different names.
void MakeRandomName(char *psz)
{
    unsigned char b[kListMgrNameChars];
    size_t got = 0;
    // A negative result, such as an interrupted call, is tried again, and a short one is continued
    // where it stopped, so no letter is made from an unfilled byte.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    // The low four bits choose the letter: a byte 0x3C gives 12 and so 'M'.
    for (size_t i = 0; i < kListMgrNameChars; ++i)
        psz[i] = static_cast<char>('A' + (b[i] & 0x0F));
    psz[kListMgrNameChars] = '\0';
}

// The default is written first and replaced only by a code that passes every check, so pszCode
// holds a usable code on each return.
void DefaultLanguage(char *pszCode)
{
    std::strcpy(pszCode, kDefaultLanguage);
    const char *v = std::getenv("KQZDEFLANG");
    if (!v)
        return;
    const size_t n = std::strlen(v);
    // Of four characters only the first three are used. The length test also keeps the reads of
    // v[0] to v[2] inside the string.
    if (n != 3 && n != 4)
        return;
    char code[FM_LANGCODE_SIZE] = {v[0], v[1], v[2], '\0'};
    if (NLSstrupr(code) != 0)
        return;
    if (CheckValidLanguageCode(code))
        std::memcpy(pszCode, code, sizeof code);
}

// ---- the row walks ---------------------------------------------------------

struct Walks {
    QX3SESSION *s;
    const LSTELEMHANDLE *reply;
    RCSTRUCT *pRC;
    // Kept between runs: OrderWBsInWFs reads what the last Run left here.
    CacheWalk walk{};

    // A walk with a processor over its data (the cache walk when none is
    // given); its failure is reported.
    USHORT Run(SHORT sReply, USHORT usLimit, PFNQUERYROW pfn, USHORT *pusRows = nullptr, void *pUser = nullptr)
    {
        walk.pSession = s;
        walk.Reset();
        // Without a pUser the processor gets the cache walk itself. The walk's own code is
        // returned, while FM_RC_ROW_WALK_FAILED appears only in the report.
        const USHORT rc = ProcessQueryRows(sReply, reply, usLimit, pusRows, nullptr, pfn, pUser ? pUser : &walk, pRC);
        if (rc != 0 && pfn)
            (void)Report(FM_RC_ROW_WALK_FAILED, __LINE__, rc, kSourceLogon);
        return rc;
    }
    // Passes no processor, so the rows are only counted. ReadReplies uses this to size a cache
    // before a second pass over the same reply fills it.
    USHORT Count(SHORT sReply, USHORT usLimit, USHORT *pusRows)
    {
        return ProcessQueryRows(sReply, reply, usLimit, pusRows, nullptr, nullptr, nullptr, pRC);
    }
};

struct PrivRow {
    USERLOGONINFOSTRUCT *info;
    bool fFound;
};

// A row without columns leaves fFound false, which ReadReplies answers with FM_RC_NO_PRIVILEGES.
USHORT ReadPrivRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usCols, const void *)
{
    auto &p = *static_cast<PrivRow *>(pUser);
    if (usCols == 0)
        return 0;
    // The privileges are a field of fixed width inside the row, copied by length and terminated
    // here. The row must reach at least to kPrivOffset + FM_PRIV_CHARS bytes.
    std::memcpy(p.info->szPrivString, static_cast<const char *>(pRow) + kPrivOffset, FM_PRIV_CHARS);
    p.info->szPrivString[FM_PRIV_CHARS] = '\0';
    p.fFound = true;
    return 0;
}

USHORT ReadPasswordDate(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto *info = static_cast<USERLOGONINFOSTRUCT *>(pUser);
    // The row begins with a ten-character date, and midnight is appended to make a timestamp:
    // "2031-05-01" becomes "2031-05-01-00.00.00.000000". That is 26 characters and a NUL, so the
    // target needs 27 bytes.
    std::memcpy(info->tsPasswordExpire, pRow, kDateChars);
    std::strcpy(info->tsPasswordExpire + kDateChars, kExpireTime);
    return 0;
}

struct CheckedOutRows {
    QX3SESSION *s;
};

USHORT ReadCheckedOut(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    char id[FM_ITEMID_SIZE];
    // The id is taken by its length, because the row's columns need not end in a NUL.
    CopyCut(id, sizeof id, std::string_view(static_cast<const char *>(pRow), kItemIdChars));
    return CheckoutAddPermanent(static_cast<CheckedOutRows *>(pUser)->s, id);
}

// ---- the logon -------------------------------------------------------------

class LogonRun {
public:
    explicit LogonRun(LOGONDATA *d) : d_(d), pRC_(d->pRC) {}
    // Wipes both passwords however Go ended. sodium_memzero is used because a plain memset of
    // memory about to go away may be optimised out.
    ~LogonRun()
    {
        sodium_memzero(password_, sizeof password_);
        sodium_memzero(newPassword_, sizeof newPassword_);
    }
    LogonRun(const LogonRun &) = delete;
    LogonRun &operator=(const LogonRun &) = delete;
    USHORT Go();

private:
    USHORT CheckAndCopy();
    USHORT Allocate();
    USHORT StartLibrarySession();
    USHORT Connect();
    USHORT AddOrders();
    USHORT ReadReplies(const LSTELEMHANDLE *reply);
    USHORT FinishSession();
    USHORT LibFailed(const char *api, uint16_t code, QX3SESSION *s = nullptr)
    {
        (void)ReturnExtError(s, FM_RC_LIBCLIENT_FAILED, api, code, pRC_);
        return FM_RC_LIBCLIENT_FAILED;
    }
    // AddOrders and ReadReplies must both go by this test: a light session sends the first seven
    // orders only, so replies 8 to 12 do not exist for it.
    bool Full() const { return (d_->fSession & FM_SESSION_LIGHT) == 0; }
    void FailCleanup();

    LOGONDATA *d_;
    RCSTRUCT *pRC_;
    char user_[SIM_USERID_SIZE] = {};
    char password_[kMaxPassword + 1] = {};
    char newPassword_[kMaxPassword + 1] = {};
    // Everything from here to lib_ belongs to this run until Go succeeds. Then the handle and the
    // information block go to the caller through the result, and the session record hangs on the
    // handle.
    SIMSESSION *h_ = nullptr;
    QX3SESSIONDATA *data_ = nullptr;
    QX3SESSION *s_ = nullptr;
    USERLOGONINFOSTRUCT *info_ = nullptr;
    // Separate from the session until ReadReplies has found its one row. FailCleanup does not free
    // it; Go does.
    CONTROLPARAMS *control_ = nullptr;
    PLIBSESSION lib_ = nullptr;
    bool connected_ = false;
    // The library's own code for a logon found elsewhere, kept because Go puts it into the result
    // again at the very end.
    uint16_t halfOpenCode_ = 0;
};

// Runs before anything is allocated, so a refusal here leaves nothing to undo. The strings are
// upper-cased in this object's copies, and the caller's stay as they were.
USHORT LogonRun::CheckAndCopy()
{
    if (USHORT rc = ValidateString(d_->pszUserID, 1, kMaxUserID, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH); rc != 0)
        return rc;
    if (USHORT rc = ValidateString(d_->pszPassword, 1, kMaxPassword, FM_RC_PASSWORD_CHARS, FM_RC_PASSWORD_LENGTH);
        rc != 0)
        return rc;
    if (d_->pszNewPassword) {
        if (USHORT rc =
                ValidateString(d_->pszNewPassword, 1, kMaxPassword, FM_RC_PASSWORD_CHARS, FM_RC_PASSWORD_LENGTH);
            rc != 0)
            return rc;
    }
    // The library client takes application names of up to 8 characters: a
    // longer one is refused before it is copied anywhere.
    if (d_->pszApplicationName && std::strlen(d_->pszApplicationName) > kMaxApplName)
        return FM_RC_BAD_APPLNAME;
    CopyCut(user_, sizeof user_, d_->pszUserID);
    CopyCut(password_, sizeof password_, d_->pszPassword);
    if (d_->pszNewPassword)
        CopyCut(newPassword_, sizeof newPassword_, d_->pszNewPassword);
    if (USHORT rc = NLSstrupr(user_); rc != 0)
        return Report(FM_RC_UPPER_USERID, __LINE__, rc, kSourceLogon);
    if (NLSstrupr(password_) != 0 || (d_->pszNewPassword && NLSstrupr(newPassword_) != 0))
        return Report(FM_RC_UPPER_PASSWORD, __LINE__, FM_RC_UPPER_PASSWORD, kSourceLogon);
    return 0;
}

USHORT LogonRun::Allocate()
{
    // Zeroed memory matters here: FailCleanup takes a mutex handle of 0 to mean that the mutex was
    // not created.
    h_ = static_cast<SIMSESSION *>(std::calloc(1, sizeof(SIMSESSION)));
    data_ = static_cast<QX3SESSIONDATA *>(std::calloc(1, sizeof(QX3SESSIONDATA)));
    s_ = static_cast<QX3SESSION *>(std::calloc(1, sizeof(QX3SESSION)));
    // Comes from the result-block allocator because the caller receives it. It therefore has to be
    // taken back with FmTakeResultBlock before it may be freed here.
    info_ = static_cast<USERLOGONINFOSTRUCT *>(FmAllocResultBlock(sizeof(USERLOGONINFOSTRUCT)));
    control_ = static_cast<CONTROLPARAMS *>(std::calloc(1, sizeof(CONTROLPARAMS)));
    if (!h_ || !data_ || !s_ || !info_ || !control_)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY, kSourceLogon);
    std::memcpy(h_->szUserID, user_, sizeof h_->szUserID);
    // The handle keeps a check value, not the password. It is made from the upper-cased form,
    // which is also what LogoffPatron compares against.
    PasswordCheck(password_, h_->achPasswordCheck);
    // From here on FreeSession(h_) frees the session record and the platform data as well.
    h_->pPlatsession = s_;
    h_->pvPlatformData = data_;
    CopyCut(s_->szDBName, sizeof s_->szDBName, d_->pszDBName ? d_->pszDBName : "");
    CopyCut(s_->szApplName, sizeof s_->szApplName, d_->pszApplicationName ? d_->pszApplicationName : "");
    s_->fSessionType = d_->fSession;
    bool fSet = false;
    const ULONG retries = EnvNumber("KQZFMTIMEOUT", 0, &fSet);
    if (fSet)
        s_->LCMaxRetries = static_cast<LONG>(retries);
    info_->ulStruct = USERLOGONINFOSTRUCT_STRUCT;
    info_->ucVer = FM_LOGONINFO_VERSION;
    info_->ucRel = FM_LOGONINFO_RELEASE;
    info_->ucMod = FM_LOGONINFO_MODIFICATION;
    info_->ucCSD = FM_LOGONINFO_CSD;
    return 0;
}

// Only a name that is already in use is worth another try with a new random name; any other code
// ends the loop. rc starts as that very code so that the first pass runs.
USHORT LogonRun::StartLibrarySession()
{
    uint16_t rc = LCERR_LST_CLIENT_IN_USE;
    for (int i = 0; i < kNameRetries && rc == LCERR_LST_CLIENT_IN_USE; ++i) {
        MakeRandomName(s_->pszListMgrUserID);
        lib_ = nullptr;
        rc = LibStartSession(kCacheList, "", s_->pszListMgrUserID, "", 0, 0, &lib_, 0);
    }
    if (rc == LCERR_LST_CLIENT_IN_USE)
        return FM_RC_NAME_IN_USE;
    if (rc != 0) {
        // Cleared so that FailCleanup does not end a session that was not started.
        lib_ = nullptr;
        return LibFailed("LibStartSession", rc);
    }
    return 0;
}

USHORT LogonRun::Connect()
{
    const uint16_t rcChoose = LibChooseLibrary(lib_, d_->pszDBName, s_->szApplName, user_, password_,
                                               d_->pszNewPassword ? 1 : 0, newPassword_, 0, nullptr, nullptr);
    if (rcChoose != 0)
        return LibFailed("LibChooseLibrary", rcChoose);
    const uint16_t rc = LibConnectLibrary(lib_, LC_CONNECT_PRIORITY);
    // A connection with a warning counts as a full success, and the warning is not passed on.
    if (rc == 0 || rc == LCLS_RC_CONNECTED_WARNING) {
        connected_ = true;
        return 0;
    }
    for (const ConnectRule &r : kConnectRules)
        if (r.usLibrary == rc) {
            // A refusal the caller has a code for carries the library's code
            // itself as the extended code.
            pRC_->ulExtRC = rc;
            if (r.usResult == FM_RC_LOGGED_ON_ALREADY)
                halfOpenCode_ = rc;
            return r.usResult;
        }
    return LibFailed("LibConnectLibrary", rc);
}

// Only queues the orders; Go submits them all as one request. Their sequence fixes the reply
// numbers in Reply, and the first failure abandons the logon.
USHORT LogonRun::AddOrders()
{
    const char *lang = s_->pszDefaultLanguageCode;
    ATTRVALUELIST user{};
    user.lAttrType = kSqlChar;
    user.sLength = -1;
    // Points at the member user_, which outlives the submit, and not at a local copy.
    user.value.pszValue = user_;

    uint16_t rc = LibQueryIndexClassViews(lib_, kViewAttrsKind, lang, 0, static_cast<int16_t>(kAllRows), 0, 1);
    if (rc != 0)
        return LibFailed("LibQueryIndexClassViews", rc);
    if ((rc = LibQueryPatronPrivs(lib_, 0, nullptr)) != 0)
        return LibFailed("LibQueryPatronPrivs", rc);
    if ((rc = LibStatQuery(lib_, kQueryPasswordDate, kRows, 1, 0, 1, &user)) != 0)
        return LibFailed("LibStatQuery", rc);
    // Every check-out of the user's, whenever it was made: the library's
    // time range applies to the rows' creation, so "from now on" finds none.
    if ((rc = LibQueryCheckedoutInfo(lib_, nullptr, user_, nullptr, nullptr, nullptr, kRows, 1)) != 0)
        return LibFailed("LibQueryCheckedOut", rc, s_);
    if ((rc = LibQueryIndexClasses(lib_, kClassesKind, lang, 1, static_cast<int16_t>(kRows), 0, 1)) != 0)
        return LibFailed("LibQueryIndexClasses", rc);
    if ((rc = LibQueryIndexClassViews(lib_, kViewsKind, lang, 1, static_cast<int16_t>(kRows), 1, 1)) != 0)
        return LibFailed("LibQueryIndexClassViews", rc);
    if ((rc = LibQueryControlInfo(lib_, kCurrentConfig, 1, 0)) != 0)
        return LibFailed("LibQueryControlInfo", rc, s_);
    // A light session stops after the seventh order, so it has no access lists, workbaskets,
    // workflows or class items to read later.
    if (!Full())
        return 0;

    // The search nodes hold the addresses of these values, and static storage keeps them valid
    // after this method has returned.
    static const char blank[] = " ";
    static const int16_t zero = 0;
    const LS_SEARCH_NODE wb{kOpEquals, kAttrWBName, kSqlVarchar, 1, blank, nullptr};
    const LS_SEARCH_NODE wf{kOpEquals, kAttrWFName, kSqlVarchar, 1, blank, nullptr};
    const LS_SEARCH_NODE ic{kOpEquals, kAttrClassId, kSqlSmallint, 2, &zero, nullptr};
    if ((rc = LibStatQuery(lib_, kQueryAccessLists, kRows, 1, 0, 0, nullptr)) != 0)
        return LibFailed("LibStatQuery", rc);
    if ((rc = LibItemSearch(lib_, kViewWorkBaskets, kSearchSnapshot, kScopeAll, kSearchRows, 1, 1, 1, &wb)) != 0)
        return LibFailed("LibItemSearch", rc);
    if ((rc = LibItemSearch(lib_, kViewWorkFlows, kSearchSnapshot, kScopeAll, kSearchRows, 1, 1, 1, &wf)) != 0)
        return LibFailed("LibItemSearch", rc);
    if ((rc = LibStatQuery(lib_, kQueryWfWbLinks, kRows, 1, 0, 0, nullptr)) != 0)
        return LibFailed("LibStatQuery", rc);
    if ((rc = LibItemSearch(lib_, kViewClassItems, kSearchIds, kScopeAll, kRows, 1, 0, 1, &ic)) != 0)
        return LibFailed("LibItemSearch", rc);
    return 0;
}

// Replies are fetched by number, so the walks need not follow the sequence of the orders. They
// follow what the caches need instead: the class tables come first, and the access lists come
// before the class, workbasket and workflow rows. Go frees the reply, whatever is returned here.
USHORT LogonRun::ReadReplies(const LSTELEMHANDLE *reply)
{
    Walks w{s_, reply, pRC_};
    USHORT rows = 0;
    // Classes, views and attributes.
    const RowWalk walk = [&](SHORT sReply, USHORT usLimit, USHORT *pusRows, PFNQUERYROW pfn, void *pUser) {
        const USHORT rc = ProcessQueryRows(sReply, reply, usLimit, pusRows, nullptr, pfn, pUser, pRC_);
        // A pass that only counts has no processor, and its failure is returned without a report,
        // as in Walks::Run.
        if (rc != 0 && pfn)
            (void)Report(FM_RC_ROW_WALK_FAILED, __LINE__, rc, kSourceLogon);
        return rc;
    };
    if (USHORT rc = BuildClassCaches(s_, walk); rc != 0)
        return rc;
    // The user's privileges and password date.
    PrivRow priv{info_, false};
    if (USHORT rc = w.Run(kReplyPrivs, 1, ReadPrivRow, nullptr, &priv); rc != 0)
        return rc;
    // Walking no row is not an error in itself, so the flag is what refuses a user without a
    // privilege row.
    if (!priv.fFound)
        return FM_RC_NO_PRIVILEGES;
    if (USHORT rc = w.Run(kReplyPasswordDate, 1, ReadPasswordDate, nullptr, info_); rc != 0)
        return rc;
    // What the user has checked out stays listed for good.
    if (USHORT rc = CheckoutAddFreeEntries(s_, kFreeCheckoutEntries); rc != 0)
        return rc;
    CheckedOutRows co{s_};
    {
        const USHORT rc = ProcessQueryRows(kReplyCheckedOut, reply, static_cast<USHORT>(kRows), nullptr, nullptr,
                                           ReadCheckedOut, &co, pRC_);
        if (rc != 0) {
            (void)Report(FM_RC_ROW_WALK_FAILED, __LINE__, rc, kSourceLogon);
            return rc;
        }
    }
    // The control parameters: none, or exactly one row.
    {
        ControlRows cr{control_};
        USHORT count = 0;
        const USHORT rc =
            ProcessQueryRows(kReplyControl, reply, 1, &count, nullptr, ProcessControlParamsRow, &cr, pRC_);
        if (rc != 0) {
            (void)Report(FM_RC_ROW_WALK_FAILED, __LINE__, rc, kSourceLogon);
            return rc;
        }
        // Both the walk's count and the reader's own count must be 1. With no row the session
        // keeps a null pControlParams, and Go frees the unused block.
        if (count == 1 && cr.ulRead == 1) {
            s_->pControlParams = control_;
            // The session owns the block now and FreeSession will free it. Without this line Go
            // would free it too.
            control_ = nullptr;
        }
    }
    if (Full()) {
        // Access lists, workbaskets, workflows and their links each take the same three steps:
        // count the rows, create the table for that count, then walk again to fill it. Count and
        // Run must be given the same limit, or the table would not fit the rows.
        if (USHORT rc = w.Count(kReplyAccessLists, static_cast<USHORT>(kRows), &rows); rc != 0)
            return rc;
        if (USHORT rc = AllocACLs(s_, rows); rc != 0)
            return rc;
        if (USHORT rc = w.Run(kReplyAccessLists, static_cast<USHORT>(kRows), ProcessACLRow); rc != 0)
            return rc;
    }
    if (USHORT rc = w.Run(kReplyClasses, static_cast<USHORT>(kRows), ProcessClassRow); rc != 0)
        return rc;
    if (!Full())
        return 0;
    if (USHORT rc = w.Count(kReplyWorkBaskets, kSearchRows, &rows); rc != 0)
        return rc;
    Trace("WB search count %u", rows);
    if (USHORT rc = CreateWBCache(s_, rows); rc != 0)
        return rc;
    if (USHORT rc = w.Run(kReplyWorkBaskets, kSearchRows, ProcessWBRow); rc != 0)
        return rc;
    if (USHORT rc = w.Count(kReplyWorkFlows, kSearchRows, &rows); rc != 0)
        return rc;
    Trace("WF search count %u", rows);
    if (USHORT rc = CreateWFCache(s_, rows); rc != 0)
        return rc;
    if (USHORT rc = w.Run(kReplyWorkFlows, kSearchRows, ProcessWFRow); rc != 0)
        return rc;
    // Without workflows there is nothing to attach workbaskets to, so the link reply is left
    // unread.
    if (s_->usNumWorkFlows != 0) {
        if (USHORT rc = w.Count(kReplyWfWb, kSearchRows, &rows); rc != 0)
            return rc;
        Trace("WBWF combo count %u", rows);
        if (USHORT rc = CreateWBsInWFs(s_, rows); rc != 0)
            return rc;
        if (USHORT rc = w.Run(kReplyWfWb, kSearchRows, ProcessWBInWFRow); rc != 0)
            return rc;
        // Must directly follow the link walk: it uses the state that walk left in w.walk, and the
        // next Run resets it.
        OrderWBsInWFs(s_, w.walk);
    }
    if (USHORT rc = w.Run(kReplyViews, static_cast<USHORT>(kRows), ProcessViewRow, &rows); rc != 0)
        return rc;
    Trace("View count %u", rows);
    return w.Run(kReplyClassItems, static_cast<USHORT>(kRows), ProcessICRow);
}

USHORT LogonRun::FinishSession()
{
    // The access lists serve only while the caches are being filled, so they can go once all walks
    // are done.
    FreeACLCache(s_);
    s_->pSession = lib_;
    s_->ulTimeout = kSessionTimeout;
    s_->ulCheckOut = 1;
    std::memcpy(s_->pszUserIDSession, user_, sizeof s_->pszUserIDSession);
    s_->ulEventLogControl = EnvNumber("KQZFMEVENTS", kDefaultEvents);
    // The time-out mutex is missing here because Go has already created it. When a later step
    // fails, FailCleanup closes those that exist.
    if (USHORT rc = sCreateMutexSem(&data_->hmtxTransactionSem); rc != 0)
        return rc;
    if (USHORT rc = sCreateMutexSem(&s_->hmtxCheckoutSem); rc != 0)
        return rc;
    if (USHORT rc = sCreateMutexSem(&s_->hmtxUserExitSem); rc != 0)
        return rc;
    if (USHORT rc = FmOpenCallRegistry(s_); rc != 0)
        return rc;
    return sCreateMutexSem(&s_->hmtxDupSessionCounter);
}

// Undoes whatever part of the logon exists. The library session ends first, then the call registry
// and the mutexes are closed, and memory goes last because the mutex handles lie in it. The
// pointers are cleared, so a second call does nothing.
void LogonRun::FailCleanup()
{
    if (lib_)
        (void)LibEndSession(lib_);
    lib_ = nullptr;
    if (s_) {
        FmCloseCallRegistry(s_);
        // FreeSession frees memory only, so the mutexes have to be closed before it is called.
        for (HMTX m : {s_->hmtxTimeoutSem, s_->hmtxCheckoutSem, s_->hmtxUserExitSem, s_->hmtxDupSessionCounter})
            if (m)
                (void)sCloseMutexSem(m);
    }
    if (data_ && data_->hmtxTransactionSem)
        (void)sCloseMutexSem(data_->hmtxTransactionSem);
    // FreeSession reaches the session record and the platform data through the handle, so they
    // must not be freed here a second time.
    if (h_)
        (void)FreeSession(h_);
    else {
        if (s_)
            FreeCaches(s_);
        std::free(s_);
        std::free(data_);
    }
    h_ = nullptr;
    s_ = nullptr;
    data_ = nullptr;
    // The block is freed only if it could be taken back from the result blocks.
    if (info_ && FmTakeResultBlock(info_))
        std::free(info_);
    info_ = nullptr;
}

// Each step runs only if those before it succeeded, so the first failure falls through to the
// common ends below. There are three: a full session, a half-open handle returned with an error
// code, and a failure that leaves nothing.
USHORT LogonRun::Go()
{
    USHORT rc = CheckAndCopy();
    if (rc == 0)
        rc = Allocate();
    if (rc == 0)
        rc = StartLibrarySession();
    if (rc == 0)
        rc = Connect();
    LSTELEMHANDLE *reply = nullptr;
    if (rc == 0) {
        // Must come before AddOrders, which sends this code with the class and view queries.
        DefaultLanguage(s_->pszDefaultLanguageCode);
        rc = AddOrders();
    }
    if (rc == 0 || rc == FM_RC_LOGGED_ON_ALREADY) {
        // A half-open handle gets this mutex too, and LogoffPatron closes it. There a failure to
        // create it is passed over, so that the caller still learns of the other logon.
        const USHORT rcMutex = sCreateMutexSem(&s_->hmtxTimeoutSem);
        if (rc == 0)
            rc = rcMutex;
    }
    if (rc == 0) {
        // The submit is given only the session record, so it finds the library session through
        // this field.
        s_->pSession = lib_;
        data_->bInTransaction = 0;
        DOCSSRESPONSEINFO response{};
        rc = SubmitRequestBlockQuery(s_, FM_SUBMIT_COMMIT, FM_FN_LOGON, &response, pRC_, &reply);
        if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
            (void)LogDocSSError(&response);
            // The caller sees the code carried in the failed reply, not the general submit code.
            rc = static_cast<USHORT>(response.lFMCode);
        }
    }
    if (rc == 0)
        rc = ReadReplies(reply);
    if (reply) {
        // Done after the caches are filled and before FailCleanup can end the library session the
        // reply belongs to. A failure to free counts only when nothing failed earlier.
        const uint16_t rcFree = LibFreeItemPart(lib_, LC_REPLY_MODE_RELEASE, reply);
        if (rcFree != 0 && rc == 0)
            rc = LibFailed("LibFreeItemPart", rcFree);
    }
    if (rc == 0)
        rc = FinishSession();

    if (rc == 0) {
        std::memcpy(h_->pszPlatformType, "QX3", sizeof h_->pszPlatformType);
        // Set only now, when all the rest has succeeded, so an unfinished handle does not carry
        // the check value.
        h_->ulCheckData = SIM_CHECK_DATA;
        std::memcpy(info_->szSessionType, "QX3", sizeof "QX3");
        std::memcpy(info_->szUserLanguage, s_->pszDefaultLanguageCode, sizeof info_->szUserLanguage);
        // The last step of a full logon; if it fails, the session is taken down again below.
        rc = FmRegisterHandle(h_);
    }
    if (rc == FM_RC_LOGGED_ON_ALREADY) {
        // Only LogoffPatron accepts this handle: it has no check value.
        std::memcpy(h_->pszPlatformType, "QX3", sizeof h_->pszPlatformType);
        h_->fHalfOpen = 1;
        s_->pSession = lib_;
        // The half-open session must still reach the library server: its one
        // request is the order that forces the other logon off. It is marked
        // connected only once the handle survives, because ending a connected
        // session logs it off at the library server, and the logon found there
        // may be the user's other one at this workstation.
        if (FmRegisterHandle(h_) != 0) {
            // rc stays nonzero, so the common failure block below runs as well and calls
            // FailCleanup again, which then finds only null pointers.
            FailCleanup();
            rc = FM_RC_NO_MEMORY;
        } else if (const uint16_t rcMark = LibMarkSessionConnected(lib_); rcMark != 0) {
            // The handle is already registered here, so it is retired before FailCleanup frees its
            // memory.
            FmRetireHandle(h_);
            rc = LibFailed("LibMarkSessionConnected", rcMark);
            FailCleanup();
        } else {
            // The half-open answer has no information block: ulParam2 stays 0, and the block is
            // freed here.
            if (FmTakeResultBlock(info_))
                std::free(info_);
            info_ = nullptr;
            std::free(control_);
            control_ = nullptr;
            pRC_->usParam = 0;
            // The one case where a handle comes back with a nonzero code. The caller has to pass
            // it to LogoffPatron to get rid of it.
            pRC_->ulParam1 = reinterpret_cast<uintptr_t>(h_);
            pRC_->ulParam2 = 0;
            // Written again because the calls since Connect also had access to the result
            // structure.
            pRC_->ulExtRC = halfOpenCode_;
            pRC_->ulRC = rc;
            return rc;
        }
    }
    if (rc != 0) {
        FailCleanup();
        std::free(control_);
        control_ = nullptr;
        pRC_->usParam = 0;
        pRC_->ulParam1 = 0;
        pRC_->ulParam2 = 0;
        pRC_->ulRC = rc;
        return rc;
    }
    // Null when the session took the block over, which free accepts.
    std::free(control_);
    pRC_->usParam = 0;
    pRC_->ulParam1 = reinterpret_cast<uintptr_t>(h_);
    // The information block now belongs to the caller, separately from the handle.
    pRC_->ulParam2 = reinterpret_cast<uintptr_t>(info_);
    pRC_->ulRC = 0;
    return 0;
}

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

KQZAPI USHORT Logon(void *pArgBlock)
{
    auto *d = static_cast<LOGONDATA *>(pArgBlock);
    // A local object, so its destructor wipes the passwords before control returns to the caller.
    // Go has filled the result structure by then.
    kqz::fip::LogonRun run(d);
    const USHORT rc = run.Go();
    return rc;
}

KQZ_END_C
