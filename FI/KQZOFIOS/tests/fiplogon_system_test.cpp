// Logon, Logoff and LogoffPatron through the public entries against the
// real system of the test kit (the isolator, the request daemon started on
// demand, the library server), on both database backends.
//
// The orders a request carried are counted from its response: the library
// server answers every order of a request with one reply. The test puts its
// own LibGetResponse in front of the library client's and counts the replies
// of each response this thread receives.
#include "syskit.h"

#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmctlparm.h"
#include "kqzfmlogon.h"
#include "kqzfmreply.h"
#include "kqzlc.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The end-of-transaction order that submission adds to a request of its own
// accord: not one of the operation's orders.
constexpr uint16_t kReplyEndTransaction = 1143;

struct ResponseLog {
    int responses = 0; // that answer orders (a connection's own answers none)
    int replies = 0;   // to the operation's orders, in the last of them
    int checkIns = 0;  // replies to check-in orders, in all of them
};
thread_local ResponseLog t_log;

using PFNGETRESPONSE = uint16_t (*)(PLIBSESSION, ULONG, ULONG, LSTELEMHANDLE **);

} // namespace

// In front of the library client's own: the replies of each response that
// the library server sent back to this thread.
extern "C" uint16_t LibGetResponse(PLIBSESSION pSession, ULONG ulRequestNumber, ULONG ulTimeout,
                                   LSTELEMHANDLE **ppResponse)
{
    static const auto real = reinterpret_cast<PFNGETRESPONSE>(dlsym(RTLD_NEXT, "LibGetResponse"));
    const uint16_t rc = real(pSession, ulRequestNumber, ulTimeout, ppResponse);
    if (rc == 0 && ppResponse && *ppResponse) {
        int n = 0;
        uint16_t code = 0;
        int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
        for (int16_t i = 1;
             LibGetReplyInfo(*ppResponse, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr) == 0; ++i) {
            n += code != kReplyEndTransaction ? 1 : 0;
            t_log.checkIns += code == LC_REPLY_CHECKIN ? 1 : 0;
        }
        if (n != 0) {
            ++t_log.responses;
            t_log.replies = n;
        }
    }
    return rc;
}

namespace kqz::syskit {
namespace {

constexpr ULONG kFullOrders = 12, kLightOrders = 7;

// Environment settings of one test, put back afterwards.
class Setting {
public:
    Setting(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Setting()
    {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

class LogonSystem : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        // One child processor: a logoff that another child serves than the
        // logon now and then finds the user not logged on (7055).
        options_.processors = 1;
        SystemTest::SetUp();
    }

    // A logon as the administrator (or another user); the handle and the
    // logon information, null on failure.
    LONG Logon(RCSTRUCT &rc, ULONG fSession = 0, const char *user = kAdmin, const char *password = nullptr)
    {
        rc = RCSTRUCT{};
        const std::string pw = password ? password : system_.adminPassword();
        return ZarUdiLogon(kLibrary, "FIPTEST", user, pw.c_str(), nullptr, nullptr, nullptr, fSession, nullptr, &rc);
    }
    static SIMSESSION *Handle(const RCSTRUCT &rc) { return reinterpret_cast<SIMSESSION *>(rc.ulParam1); }
    static QX3SESSION *Session(const RCSTRUCT &rc) { return static_cast<QX3SESSION *>(Handle(rc)->pPlatsession); }
    static USERLOGONINFOSTRUCT *Info(const RCSTRUCT &rc)
    {
        return reinterpret_cast<USERLOGONINFOSTRUCT *>(rc.ulParam2);
    }
    void LogoffAndFree(RCSTRUCT &logon)
    {
        RCSTRUCT rc{};
        if (Info(logon)) {
            EXPECT_EQ(ZarUdiFree(Handle(logon), Info(logon), &rc), 0);
        }
        EXPECT_EQ(ZarUdiLogoff(Handle(logon), nullptr, &rc), 0) << system_.Logs();
    }
};

TEST_P(LogonSystem, AFullLogonSendsTwelveOrdersALightOneSevenAndTheLogonInformationIsAsGiven)
{
    const struct {
        ULONG fSession;
        int orders;
    } cases[] = {{0, kFullOrders}, {FM_SESSION_LIGHT, kLightOrders}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fSession);
        RCSTRUCT rc{};
        t_log = ResponseLog{};
        ASSERT_EQ(Logon(rc, c.fSession), 0) << system_.Logs();
        EXPECT_EQ(rc.ulRC, 0u);
        EXPECT_EQ(t_log.responses, 1) << "one request";
        EXPECT_EQ(t_log.replies, c.orders);
        ASSERT_NE(Handle(rc), nullptr);
        EXPECT_EQ(CheckSession(Handle(rc)), 0);
        const USERLOGONINFOSTRUCT *info = Info(rc);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->ulStruct, USERLOGONINFOSTRUCT_SIZE);
        EXPECT_EQ(info->ucVer, 1);
        EXPECT_EQ(info->ucRel, 1);
        EXPECT_EQ(info->ucMod, 2);
        EXPECT_EQ(info->ucCSD, 0);
        EXPECT_STREQ(info->szSessionType, "QX3");
        EXPECT_STREQ(info->szUserLanguage, "ENU");
        const std::string privs(info->szPrivString);
        EXPECT_EQ(privs.size(), 400u);
        EXPECT_EQ(privs.find_first_not_of("01"), std::string::npos);
        EXPECT_NE(privs.find('1'), std::string::npos) << "the administrator holds privileges";
        const std::string expire(info->tsPasswordExpire);
        if (!expire.empty()) {
            ASSERT_EQ(expire.size(), 26u) << expire;
            EXPECT_EQ(expire.substr(10), "-00.00.00.000000");
            EXPECT_EQ(expire[4], '-');
        }

        // The library's first class, that of the content-class items, is in
        // the cache with its views, and every cached view's attributes are
        // entries of the one attribute list.
        const QX3SESSION *s = Session(rc);
        EXPECT_EQ(s->fSessionType, c.fSession);
        EXPECT_STREQ(s->szApplName, "FIPTEST");
        EXPECT_STREQ(s->szDBName, kLibrary);
        ASSERT_GE(s->usNumIndexClass, 1);
        const SESSIONCLASSINFO &first = s->pClassInfo[0];
        EXPECT_EQ(first.usIndexClass, 1);
        EXPECT_STREQ(first.szClassName, "KQZ$CC");
        ASSERT_GE(first.usNumViews, 1);
        ASSERT_NE(first.pViewInfo, nullptr);
        EXPECT_EQ(first.pViewInfo[0].usView, 1);
        // Every class of the library, not only the first, and the attributes
        // of every view (the content-class view has its own).
        EXPECT_GT(s->usNumIndexClass, 1);
        EXPECT_GT(first.pViewInfo[0].usNumAttrs, 0);
        EXPECT_GT(s->ulNumAttrs, 0u);
        for (USHORT i = 0; i < s->usNumIndexClass; ++i)
            for (USHORT j = 0; j < s->pClassInfo[i].usNumViews; ++j) {
                const SESSIONVIEWINFO &v = s->pClassInfo[i].pViewInfo[j];
                for (USHORT k = 0; k < v.usNumAttrs; ++k) {
                    ASSERT_LT(v.pAttrInfo[k].ulAttrListIndex, s->ulNumAttrs);
                    EXPECT_STRNE(s->pAttrDataList[v.pAttrInfo[k].ulAttrListIndex].chAttributeName, "");
                }
            }
        const SESSIONVIEWINFO *own = &first.pViewInfo[0];
        EXPECT_EQ(s->usNumACLs, 0) << "the access-list cache lives only during the logon";
        EXPECT_EQ(s->pACLCacheInfo, nullptr);
        if (c.fSession & FM_SESSION_LIGHT) {
            EXPECT_EQ(s->usNumWorkBaskets, 0);
            EXPECT_EQ(s->pWBCacheInfo, nullptr);
            EXPECT_EQ(s->usNumWorkFlows, 0);
            EXPECT_EQ(s->pWFCacheInfo, nullptr);
            EXPECT_STREQ(own->szViewName, "") << "a light session reads no view names";
        } else {
            EXPECT_STRNE(own->szViewName, "");
        }

        // The information block is the caller's, freed once.
        RCSTRUCT rcFree{};
        SIMSESSION *h = Handle(rc);
        ASSERT_EQ(ZarUdiFree(h, Info(rc), &rcFree), 0);
        EXPECT_EQ(ZarUdiFree(h, Info(rc), &rcFree), FM_RC_BAD_FREE);

        // Nothing is held: the logoff sends no request of its own (only the
        // library client's disconnection), and the handle is gone.
        t_log = ResponseLog{};
        RCSTRUCT rcOff{};
        ASSERT_EQ(ZarUdiLogoff(h, nullptr, &rcOff), 0) << system_.Logs();
        EXPECT_EQ(t_log.checkIns, 0);
        EXPECT_LE(t_log.responses, 1);
        EXPECT_EQ(rcOff.ulParam1, 0u);
        EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rcOff), FM_RC_BAD_SESSION);
        EXPECT_EQ(CheckSession(h), FM_RC_BAD_SESSION);
    }
}

TEST_P(LogonSystem, TheLibraryServersRefusalsGiveTheInterfacesCodes)
{
    struct Case {
        const char *what;
        const char *user;
        std::string password;
        USHORT rc;
        ULONG extRC;
    };
    const Case cases[] = {
        {"an unknown user", "NOSUCHUSER", "SECRET", FM_RC_UNKNOWN_USER, 7057},
        {"a wrong password", kAdmin, "WRONGPW", FM_RC_WRONG_PASSWORD, 7051},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RCSTRUCT rc{};
        EXPECT_EQ(Logon(rc, 0, c.user, c.password.c_str()), c.rc) << system_.Logs();
        EXPECT_EQ(rc.ulRC, c.rc);
        EXPECT_EQ(rc.ulExtRC, c.extRC);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(rc.ulParam2, 0u);
    }
    // The failed logons left nothing behind: the next one succeeds.
    RCSTRUCT rc{};
    ASSERT_EQ(Logon(rc), 0) << system_.Logs();
    LogoffAndFree(rc);
}

TEST_P(LogonSystem, AnExpiredPasswordAndTooManyFailedLogonsAreRefused)
{
    struct Case {
        const char *what;
        std::string sql, undo;
        USHORT rc;
        ULONG extRC;
    };
    const Case cases[] = {
        {"an expired password", "UPDATE QDTPATRONS SET PASSWDCHNGDT = '2001-01-01' WHERE USERNAME = 'KQZADMIN'",
         "UPDATE QDTPATRONS SET PASSWDCHNGDT = '9999-12-31' WHERE USERNAME = 'KQZADMIN'", FM_RC_PASSWORD_EXPIRED, 7107},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system_.LibrarySql(c.sql), 0);
        RCSTRUCT rc{};
        EXPECT_EQ(Logon(rc), c.rc) << system_.Logs();
        EXPECT_EQ(rc.ulExtRC, c.extRC);
        EXPECT_EQ(rc.ulParam1, 0u);
        ASSERT_EQ(system_.LibrarySql(c.undo), 0);
    }

    // Wrong passwords until the library locks the user out.
    const int64_t allowed = system_.LibraryNumber("SELECT MAXFAILEDLOGONS FROM QDTCNTL");
    ASSERT_GT(allowed, 0);
    RCSTRUCT rc{};
    for (int64_t i = 0; i < allowed; ++i)
        ASSERT_EQ(Logon(rc, 0, kAdmin, "WRONGPW"), FM_RC_WRONG_PASSWORD) << i;
    EXPECT_EQ(Logon(rc), FM_RC_LOCKED_OUT) << system_.Logs();
    EXPECT_EQ(rc.ulExtRC, 7108u);
    EXPECT_EQ(rc.ulParam1, 0u);
}

TEST_P(LogonSystem, TheSessionTakesItsLanguageAndEventSettingsAndKeepsTheUserIdUpperCased)
{
    const struct {
        const char *deflang;
        const char *events;
        const char *timeout;
        const char *language;
        ULONG eventControl;
        LONG retries;
    } cases[] = {
        {nullptr, nullptr, nullptr, "ENU", 255, FM_DEFAULT_MAX_RETRIES},
        {"abcde", "0", "3", "ENU", 0, 3},
        {"fra", "7", nullptr, "FRA", 7, FM_DEFAULT_MAX_RETRIES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deflang ? c.deflang : "(unset)");
        Setting lang("KQZDEFLANG", c.deflang);
        Setting events("KQZFMEVENTS", c.events);
        Setting timeout("KQZFMTIMEOUT", c.timeout);
        RCSTRUCT rc{};
        const std::string pw = system_.adminPassword();
        ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, "kqzadmin", pw.c_str(), nullptr, nullptr, nullptr, FM_SESSION_LIGHT,
                              nullptr, &rc),
                  0)
            << system_.Logs();
        const QX3SESSION *s = Session(rc);
        EXPECT_STREQ(s->pszDefaultLanguageCode, c.language);
        EXPECT_STREQ(Info(rc)->szUserLanguage, c.language);
        EXPECT_EQ(s->ulEventLogControl, c.eventControl);
        EXPECT_EQ(s->LCMaxRetries, c.retries) << "without a setting the logon's own reply wait makes it 5";
        EXPECT_STREQ(s->pszUserIDSession, kAdmin);
        EXPECT_STREQ(Handle(rc)->szUserID, kAdmin);
        EXPECT_STREQ(s->szApplName, "") << "no application name";
        LogoffAndFree(rc);
    }
}

TEST_P(LogonSystem, TheEntriesRefuseBadArgumentsBeforeAnythingRuns)
{
    const std::string pw = system_.adminPassword();
    struct Case {
        const char *what;
        const char *db, *appl, *user, *password;
        ULONG fSession;
        USHORT rc;
    };
    const Case cases[] = {
        {"no library", "", "A", kAdmin, pw.c_str(), 0, FM_RC_NO_DBNAME},
        {"no user", kLibrary, "A", "", pw.c_str(), 0, FM_RC_NO_USERID},
        {"no password", kLibrary, "A", kAdmin, nullptr, 0, FM_RC_NO_PASSWORD},
        {"an unknown session option", kLibrary, "A", kAdmin, pw.c_str(), 4, FM_RC_BAD_SESSION_OPT},
        {"an application name of 9", kLibrary, "NINECHARS", kAdmin, pw.c_str(), 0, FM_RC_BAD_APPLNAME},
        {"a user id of 27", kLibrary, "A", "ABCDEFGHIJKLMNOPQRSTUVWXYZA", pw.c_str(), 0, FM_RC_USERID_LENGTH},
        {"a password of 9", kLibrary, "A", kAdmin, "NINECHARS", 0, FM_RC_PASSWORD_LENGTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RCSTRUCT rc{};
        t_log = ResponseLog{};
        EXPECT_EQ(ZarUdiLogon(c.db, c.appl, c.user, c.password, nullptr, nullptr, nullptr, c.fSession, nullptr, &rc),
                  c.rc);
        EXPECT_EQ(rc.ulRC, c.rc);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(t_log.responses, 0);
    }
    EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, pw.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr),
              FM_RC_BAD_RCSTRUCT);

    // An open session is not the half-open handle LogoffPatron ends.
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    char user[] = "KQZADMIN";
    std::string password = pw;
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiLogoffPatron(Handle(logon), user, password.data(), nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(ZarUdiLogoffPatron(nullptr, user, password.data(), nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(ZarUdiLogoff(nullptr, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(CheckSession(Handle(logon)), 0) << "the refusals left the session alone";
    LogoffAndFree(logon);
}

TEST_P(LogonSystem, AnAsynchronousLogonRunsOnAThreadOfItsOwnAndIsToldOfItsEndByItsEventSemaphore)
{
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_SIZE, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
    RCSTRUCT rc{};
    {
        // The caller's strings may go as soon as the entry returns.
        std::string user = "kqzadmin", pw = system_.adminPassword();
        ASSERT_EQ(ZarUdiLogon(kLibrary, "ASYNC", user.c_str(), pw.c_str(), nullptr, nullptr, nullptr, 0, &async, &rc),
                  0);
        user.assign(user.size(), 'X');
        pw.assign(pw.size(), 'X');
    }
    ASSERT_EQ(SemWaitEventSem(hev, 120000), 0u);
    (void)SemCloseEventSem(hev);
    ASSERT_EQ(rc.ulRC, 0u) << rc.ulExtRC << system_.Logs();
    ASSERT_NE(Handle(rc), nullptr);
    EXPECT_STREQ(Handle(rc)->szUserID, kAdmin);
    EXPECT_STREQ(Session(rc)->szApplName, "ASYNC");
    EXPECT_EQ(rc.ulStruct, RCSTRUCT_SIZE);
    LogoffAndFree(rc);
}

// ---- a call in progress -----------------------------------------------------------

struct Held {
    std::mutex m;
    std::condition_variable cv;
    bool running = false, release = false;
} g_held;

struct HeldBlock {
    SHORT cbStruct;
    void *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
};

USHORT HeldCall(void *p)
{
    auto *b = static_cast<HeldBlock *>(p);
    std::unique_lock lk(g_held.m);
    g_held.running = true;
    g_held.cv.notify_all();
    g_held.cv.wait(lk, [] { return g_held.release; });
    b->pRC->ulRC = 0;
    return 0;
}

constexpr const char *kHeldName = "GetClassInfo";
constexpr ULONG kHeldFunction = 31;

TEST_P(LogonSystem, LogoffWhileACallOfTheSessionRunsOnADuplicateIsRefused)
{
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    SIMSESSION *h = Handle(logon);
    ASSERT_EQ(FmRegisterFunction(kHeldName, HeldCall), 0);
    g_held.running = g_held.release = false;

    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_SIZE, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
    RCSTRUCT rcHeld{};
    HeldBlock block{sizeof(HeldBlock), h->pPlatsession, &async, &rcHeld};
    PARMDESC desc[] = {{sizeof block, 0, 0, &block}};
    ASSERT_EQ(RunFtn(kHeldName, kHeldFunction, desc, 1, h, &async, &rcHeld), 0);
    {
        std::unique_lock lk(g_held.m);
        ASSERT_TRUE(g_held.cv.wait_for(lk, std::chrono::seconds(60), [] { return g_held.running; }));
    }
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rc), FM_RC_DUP_SESSION_OPEN);
    EXPECT_EQ(CheckSession(h), 0) << "the session stays";
    {
        std::lock_guard lk(g_held.m);
        g_held.release = true;
        g_held.cv.notify_all();
    }
    ASSERT_EQ(SemWaitEventSem(hev, 60000), 0u);
    EXPECT_EQ(rcHeld.ulRC, 0u);
    (void)SemCloseEventSem(hev);
    (void)FmRegisterFunction(kHeldName, nullptr);
    LogoffAndFree(logon);
}

TEST_P(LogonSystem, EightThreadsLogOnAtOnceAndEachGetsTheWholeCatalogue)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<RCSTRUCT> logons(kThreads);
    std::vector<LONG> results(kThreads, 1);
    const std::string pw = system_.adminPassword();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            results[t] =
                ZarUdiLogon(kLibrary, nullptr, kAdmin, pw.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &logons[t]);
        });
    for (std::thread &th : threads)
        th.join();
    RCSTRUCT one{};
    ASSERT_EQ(Logon(one), 0) << one.ulExtRC << system_.Logs();
    const QX3SESSION *alone = Session(one);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(results[t], 0) << logons[t].ulExtRC;
        const QX3SESSION *s = Session(logons[t]);
        ASSERT_EQ(s->usNumIndexClass, alone->usNumIndexClass);
        ASSERT_EQ(s->ulNumAttrs, alone->ulNumAttrs);
        for (USHORT i = 0; i < s->usNumIndexClass; ++i) {
            const SESSIONCLASSINFO &a = s->pClassInfo[i], &b = alone->pClassInfo[i];
            EXPECT_EQ(a.usIndexClass, b.usIndexClass);
            ASSERT_EQ(a.usNumViews, b.usNumViews);
            for (USHORT j = 0; j < a.usNumViews; ++j)
                EXPECT_EQ(a.pViewInfo[j].usNumAttrs, b.pViewInfo[j].usNumAttrs) << "class " << a.usIndexClass;
        }
        for (ULONG k = 0; k < s->ulNumAttrs; ++k)
            EXPECT_EQ(s->pAttrDataList[k].sConstant, alone->pAttrDataList[k].sConstant);
    }
    for (RCSTRUCT &rc : logons)
        LogoffAndFree(rc);
    LogoffAndFree(one);
}

// The check-out periods of a session are the library's control row's, or
// without one the defaults: never those of a record that was not read, which
// would let every check-out lapse within its second.
TEST_P(LogonSystem, ASessionsCheckOutPeriodsAreTheLibrarysOrTheDefaults)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Logon(rc), 0) << system_.Logs();
    auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    const auto *s = static_cast<const QX3SESSION *>(h->pPlatsession);
    // Without control parameters the check-outs take the default periods.
    if (s->pControlParams) {
        EXPECT_EQ(static_cast<int64_t>(s->pControlParams->ulCheckoutMax),
                  system_.LibraryNumber("SELECT CHECKOUTMAX FROM QDTCNTL"));
        EXPECT_EQ(static_cast<int64_t>(s->pControlParams->ulCheckoutMin),
                  system_.LibraryNumber("SELECT CHECKOUTMIN FROM QDTCNTL"));
    }
    RCSTRUCT rcEnd{};
    if (rc.ulParam2) {
        EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam2), &rcEnd), 0);
    }
    EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rcEnd), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
