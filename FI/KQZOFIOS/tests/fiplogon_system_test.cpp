// Logon, Logoff and LogoffPatron through the public entries against the
// real system of the test kit (the isolator, the request daemon started on
// demand, the library server), on both database backends.
//
// The orders a request carried are counted from its response: the library
// server answers every order of a request with one reply. The test puts its
// own LibGetResponse in front of the library client's and counts the replies
// of each response this thread receives.
#include "syskit.h"
#include "syslogon.h"

#include "chkit.h"
#include "fixture.h"
#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmctlparm.h"
#include "kqzfmlookup.h"
#include "kqzfmlogon.h"
#include "kqzfmreply.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include <dlfcn.h>

#include <cctype>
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

// The library session of each response that answers orders, on any thread.
struct SessionLog {
    std::mutex m;
    std::vector<PLIBSESSION> sessions;
} g_sessions;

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
            t_log.checkIns += code == kqz::ls::Wire(kqz::ls::ReplyCode::kCheckin) ? 1 : 0;
        }
        if (n != 0) {
            ++t_log.responses;
            t_log.replies = n;
            std::lock_guard lk(g_sessions.m);
            g_sessions.sessions.push_back(pSession);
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
        options_.processors = processors_;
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
    int processors_ = 1;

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
        EXPECT_EQ(info->ulStruct, USERLOGONINFOSTRUCT_STRUCT);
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
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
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
    EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);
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
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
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

TEST_P(LogonSystem, EachCallRunsOnALibrarySessionOfItsOwnThatEndsWithIt)
{
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    SIMSESSION *h = Handle(logon);
    const QX3SESSION *s = Session(logon);
    // A light session asks the library server for a class's definition;
    // synchronously and asynchronously, each request goes on a duplicate of
    // the session's library session, which is gone once the call completed.
    for (const bool fAsync : {false, true}) {
        SCOPED_TRACE(fAsync ? "asynchronous" : "synchronous");
        {
            std::lock_guard lk(g_sessions.m);
            g_sessions.sessions.clear();
        }
        HEV hev = 0;
        ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
        ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, 1, fAsync ? &async : nullptr, &rc), 0) << system_.Logs();
        if (fAsync) {
            ASSERT_EQ(SemWaitEventSem(hev, 120000), 0u);
        }
        (void)SemCloseEventSem(hev);
        ASSERT_EQ(rc.ulRC, 0u) << rc.ulExtRC;
        EXPECT_EQ(s->lDupSessionCounter, 0);
        {
            std::lock_guard lk(g_sessions.m);
            ASSERT_FALSE(g_sessions.sessions.empty());
            for (PLIBSESSION p : g_sessions.sessions) {
                EXPECT_NE(p, s->pSession) << "not the session's own library session";
                EXPECT_EQ(p, g_sessions.sessions[0]) << "the call's requests share its one duplicate";
            }
        }
        RCSTRUCT rcFree{};
        EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);
    }
    LogoffAndFree(logon);
}

TEST_P(LogonSystem, WithSessionsKeptByTheDaemonALogoffIsHeardAndTheUserLogsOnAgain)
{
    // The daemon keeps a library-server session past the end of each
    // transaction: the logoff goes on the session that the calls used.
    ASSERT_GT(system_.StartDaemon({"-s"}), 0) << system_.Logs();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RCSTRUCT logon{};
        ASSERT_EQ(Logon(logon), 0) << system_.Logs();
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiGetClassInfo(Handle(logon), FM_CLASSTYPE_CLASS, 1, nullptr, &rc), 0) << system_.Logs();
        RCSTRUCT rcFree{};
        EXPECT_EQ(ZarUdiFree(Handle(logon), reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);
        LogoffAndFree(logon);
    }
}

// ---- what a session holds at its log-off -------------------------------------------

constexpr ULONG kHoldFunction = 7;
constexpr uint32_t kDocument = 1;

// A request of the session's own library session, as an operation submits it.
USHORT SubmitOnSession(QX3SESSION *s)
{
    RCSTRUCT rc{};
    DOCSSRESPONSEINFO info{};
    const USHORT result = SubmitRequestBlock(s, FM_SUBMIT_COMMIT, kHoldFunction, &info, &rc);
    if (result == FM_RC_SUBMIT_REPLY_FAILED)
        (void)LogDocSSError(&info);
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    return result;
}

// Checks an item out to the session's list as a holder of the kind does.
void HoldOnSession(QX3SESSION *s, const std::string &id, USHORT usKind, uintptr_t hHolder)
{
    RCSTRUCT rc{};
    ITEMCHECKOUTLIST *e = nullptr;
    BOOL32 fOrder = 0;
    ASSERT_EQ(FmCheckOut(s, id.c_str(), usKind, hHolder, &e, &fOrder, &rc), 0);
    ASSERT_TRUE(fOrder);
    const USHORT out = SubmitOnSession(s);
    ASSERT_EQ(out, 0);
    ASSERT_EQ(FmCheckOutFixUp(s, 1, fOrder, id.c_str(), usKind, hHolder, e, &rc), 0);
}

TEST_P(LogonSystem, LogoffChecksInWhatOpenReferencesHoldAndPermanentCheckOutsStayAtTheLibraryServer)
{
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    QX3SESSION *s = Session(logon);
    s->ulTimeoutValues[kHoldFunction] = LC_RESPONSE_WAIT_MS;
    auto *lib = static_cast<PLIBSESSION>(s->pSession);
    std::string ids[2];
    for (std::string &id : ids) {
        char buffer[LIB_ITEMID_BUFFER] = {};
        ASSERT_EQ(LibStoreItemOnly(lib, nullptr, kDocument, buffer), 0);
        ASSERT_EQ(SubmitOnSession(s), 0) << system_.Logs();
        id = buffer;
        ASSERT_FALSE(id.empty());
    }
    const std::string &permanent = ids[0], &opened = ids[1];
    // The caller's own check-out, and one an open-attribute handle holds.
    ASSERT_NO_FATAL_FAILURE(HoldOnSession(s, permanent, FM_HOLD_PERMANENT, 0)) << system_.Logs();
    int holder = 0;
    ASSERT_NO_FATAL_FAILURE(HoldOnSession(s, opened, FM_HOLD_OPENITEM, reinterpret_cast<uintptr_t>(&holder)))
        << system_.Logs();
    const auto checkedOut = [&](const std::string &id) {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTCHECKEDOUT WHERE ITEMID = '" + id + "'");
    };
    ASSERT_EQ(checkedOut(permanent), 1);
    ASSERT_EQ(checkedOut(opened), 1);

    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiFree(Handle(logon), Info(logon), &rc), 0);
    t_log = ResponseLog{};
    ASSERT_EQ(ZarUdiLogoff(Handle(logon), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(t_log.checkIns, 1) << "one check-in order";
    EXPECT_EQ(checkedOut(opened), 0) << "the open reference's item is back";
    EXPECT_EQ(checkedOut(permanent), 1) << "the permanent check-out stays";

    // The next logon lists it, though it was made long before that logon.
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTCHECKEDOUT SET CREATED = '2020-01-02-03.04.05.000000' WHERE ITEMID = '" +
                                 permanent + "'"),
              0);
    RCSTRUCT again{};
    ASSERT_EQ(Logon(again, FM_SESSION_LIGHT), 0) << system_.Logs();
    bool listed = false;
    for (const ITEMCHECKOUTLIST *e = Session(again)->pItemCheckOutList; e; e = e->pNext)
        listed = listed || permanent == e->szItemID;
    EXPECT_TRUE(listed) << "the earlier check-out is on the new session's list";
    ASSERT_EQ(ZarUdiFree(Handle(again), Info(again), &rc), 0);
    ASSERT_EQ(ZarUdiLogoff(Handle(again), nullptr, &rc), 0) << system_.Logs();
}

// ---- the control rows, through the dispatcher -------------------------------------

std::string Trimmed(const char *text, size_t n)
{
    std::string t(text, strnlen(text, n));
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

TEST_P(LogonSystem, TheControlRowsAreListedCreatedChangedAndDeletedAtTheLibraryServer)
{
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    SIMSESSION *h = Handle(logon);
    const auto list = [&](RCSTRUCT &rc) {
        rc = RCSTRUCT{};
        return Qx3ListControlParams(h, nullptr, &rc);
    };
    const auto write = [&](decltype(&Qx3CreateControlParams) entry, CONTROLPARAMS &p) {
        RCSTRUCT rc{};
        const LONG code = entry(h, &p, nullptr, &rc);
        EXPECT_EQ(static_cast<LONG>(rc.ulRC), code);
        return code;
    };
    const auto number = [&](const char *column, const char *config) {
        return system_.LibraryNumber(std::string("SELECT ") + column + " FROM QDTCNTL WHERE CONFIGID = '" + config +
                                     "'");
    };

    // The library's own row, its access list by name (cut at the field).
    RCSTRUCT rc{};
    ASSERT_EQ(list(rc), 0) << rc.ulExtRC << system_.Logs();
    EXPECT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 1u);
    auto *rows = reinterpret_cast<CONTROLPARAMS *>(rc.ulParam1);
    const CONTROLPARAMS library = rows[0];
    const std::string config = Trimmed(library.achConfigID, sizeof library.achConfigID);
    EXPECT_EQ(library.ulCheckoutMax, static_cast<ULONG>(number("CHECKOUTMAX", config.c_str())));
    const std::string acl = Trimmed(library.chAccessListName, sizeof library.chAccessListName);
    ASSERT_FALSE(acl.empty());
    EXPECT_EQ(acl.size(), sizeof library.chAccessListName - 1) << acl;
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = 'Top Folder' AND ITEMNAME LIKE '" +
                                    acl + "%'"),
              1)
        << acl;
    RCSTRUCT rcFree{};
    EXPECT_EQ(ZarUdiFree(h, rows, &rcFree), 0);

    // A row of its own under another access list, given by its name.
    constexpr const char *kAcl = "All Privileges";
    constexpr const char *kConfig = "FIPCTL0123456789"; // as long as the library takes
    CONTROLPARAMS mine = library;
    std::memset(mine.achConfigID, 0, sizeof mine.achConfigID);
    std::strcpy(mine.achConfigID, kConfig);
    std::memset(mine.chAccessListName, 0, sizeof mine.chAccessListName);
    std::strcpy(mine.chAccessListName, kAcl);
    mine.ulCheckoutMax = 999;
    ASSERT_EQ(write(Qx3CreateControlParams, mine), 0) << system_.Logs();
    EXPECT_STREQ(mine.achConfigID, kConfig);
    EXPECT_EQ(number("CHECKOUTMAX", kConfig), 999);
    ASSERT_EQ(list(rc), 0) << rc.ulExtRC;
    ASSERT_EQ(rc.ulParam2, 2u);
    rows = reinterpret_cast<CONTROLPARAMS *>(rc.ulParam1);
    bool found = false;
    for (ULONG i = 0; i < rc.ulParam2; ++i)
        if (Trimmed(rows[i].achConfigID, sizeof rows[i].achConfigID) == kConfig) {
            found = true;
            EXPECT_EQ(rows[i].ulCheckoutMax, 999u);
            EXPECT_STREQ(rows[i].chAccessListName, kAcl);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(ZarUdiFree(h, rows, &rcFree), 0);

    // A change rewrites every parameter; without an access list's name it
    // puts the row under the top folder's.
    mine.ulCheckoutMax = 1234;
    std::memset(mine.chAccessListName, 0, sizeof mine.chAccessListName);
    ASSERT_EQ(write(Qx3ModifyControlParams, mine), 0) << system_.Logs();
    EXPECT_EQ(number("CHECKOUTMAX", kConfig), 1234);
    EXPECT_EQ(system_.LibraryNumber(
                  std::string("SELECT COUNT(*) FROM QDTCNTL C, QDTACCESSCODES A WHERE C.CONFIGID = '") + kConfig +
                  "' "
                  "AND A.ACCESSLISTCODE = C.ACCESSLISTITEMID AND A.ACCESSLISTITEMID = 'Top Folder'"),
              1);

    // Refusals before anything is sent, and of a name no item has.
    struct Refusal {
        const char *what;
        LONG choice;
        const char *name;
        LONG rc;
        int responses;
    };
    const Refusal refusals[] = {
        {"choice 3 without an access list", FM_ACL_CHOICE_NAMED, "", FM_RC_ACL_NAME_REQUIRED, 0},
        {"an access list no item is", 0, "NOSUCHACL", FM_RC_ACL_NOT_FOUND, 1},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        CONTROLPARAMS bad = mine;
        bad.sAccessListChoice = r.choice;
        std::memset(bad.chAccessListName, 0, sizeof bad.chAccessListName);
        std::strcpy(bad.chAccessListName, r.name);
        bad.ulCheckoutMax = 77;
        t_log = ResponseLog{};
        EXPECT_EQ(write(Qx3ModifyControlParams, bad), r.rc);
        EXPECT_EQ(t_log.responses, r.responses);
        EXPECT_EQ(number("CHECKOUTMAX", kConfig), 1234) << "the row stays";
    }

    // An identifier longer than the library takes is refused, never cut to
    // name the row of its first 16 characters.
    const auto rows16 = [&] {
        return system_.LibraryNumber(std::string("SELECT COUNT(*) FROM QDTCNTL WHERE CONFIGID = '") + kConfig + "'");
    };
    char longer[] = "fipctl0123456789X";
    EXPECT_EQ(Qx3DeleteControlParams(h, longer, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rows16(), 1);
    CONTROLPARAMS full = mine;
    std::memcpy(full.achConfigID, longer, sizeof full.achConfigID); // no terminator
    EXPECT_EQ(write(Qx3ModifyControlParams, full), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(number("CHECKOUTMAX", kConfig), 1234);

    // The identifier goes as the library takes it, in upper case.
    char id[] = "fipctl0123456789";
    ASSERT_EQ(Qx3DeleteControlParams(h, id, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(id, "fipctl0123456789") << "the caller's text stays";
    EXPECT_EQ(rows16(), 0);
    ASSERT_EQ(list(rc), 0);
    EXPECT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &rcFree), 0);

    // The entries refuse what they cannot read before anything is sent.
    t_log = ResponseLog{};
    EXPECT_EQ(Qx3CreateControlParams(h, nullptr, nullptr, &rc), 8170);
    EXPECT_EQ(Qx3DeleteControlParams(h, nullptr, nullptr, &rc), 8165);
    EXPECT_EQ(Qx3ListControlParams(nullptr, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(t_log.responses, 0);
    LogoffAndFree(logon);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// ---- the library's control row --------------------------------------------------------

// A control row with values of its own; the library server reads it when it
// starts. Restrict-logons 1 refuses only a logon from a second workstation.
constexpr ULONG kCheckoutMin = 17, kCheckoutMax = 4242;
constexpr int kOneWorkstationOnly = 1, kOneLogonOnly = 2;
constexpr ULONG kResponseWaitMs = 120000;

class ControlRowSystem : public LogonSystem {
protected:
    void SetUp() override
    {
        options_.librarySql.push_back("UPDATE QDTCNTL SET RESTRICTLOGONS = " + std::to_string(kOneWorkstationOnly) +
                                      ", CHECKOUTMIN = " + std::to_string(kCheckoutMin) +
                                      ", CHECKOUTMAX = " + std::to_string(kCheckoutMax));
        LogonSystem::SetUp();
    }
};

TEST_P(ControlRowSystem, TheSessionKeepsTheControlRowTheLibraryServerRuns)
{
    RCSTRUCT logon{};
    ASSERT_EQ(Logon(logon, FM_SESSION_LIGHT), 0) << system_.Logs();
    const CONTROLPARAMS *p = Session(logon)->pControlParams;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cbStruct, CONTROLPARAMS_STRUCT);
    // The identifier as the row holds it, blank-padded to its width.
    std::string config = p->achConfigID;
    EXPECT_EQ(config.size(), 16u);
    config.erase(config.find_last_not_of(' ') + 1);
    ASSERT_FALSE(config.empty());
    ASSERT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTCNTL WHERE CONFIGID = '" + config + "'"), 1) << config;
    EXPECT_EQ(p->usRestrictLogons, kOneWorkstationOnly);
    EXPECT_EQ(p->ulCheckoutMin, kCheckoutMin);
    EXPECT_EQ(p->ulCheckoutMax, kCheckoutMax);
    // Every number of the row as the library database holds it.
    const struct {
        const char *column;
        int64_t value;
    } columns[] = {
        {"COLUMNLIMIT", p->usColumnLimit},
        {"ROWLIMIT", p->ulRowLimit},
        {"TOMBSTONEREQ", p->bTombstoneReq},
        {"MAXFAILEDLOGONS", p->sMaxFailedLogons},
        {"PASSWORDDURATION", p->usPasswordDuration},
        {"OWNERENABLED", p->bOwnerEnabled},
        {"PUBACCESSENABLED", p->bPubAccessEnabled},
        {"ACCESSLISTCHOICE", p->sAccessListChoice},
        {"SMSCHOICE", p->sSMSChoice},
        {"MAXVERSIONS", p->usMaxVersions},
        {"ALLOWDYNQUERY", p->bAllowDynQuery},
        {"DLLTHRESHOLD", p->usDLLThreshold},
        {"QUERYTHRESHOLD", p->usQueryThreshold},
        {"CHECKTESSAL", p->bCheckTessal},
        {"ITEMREFERENCEFLAG", p->bItemReferenceFlag},
        {"LIBCODEPAGE", p->ulLibCodepage},
        {"CLIENTTIMEOUT", p->lClientTimeout},
        {"OBJSERVTIMEOUT", p->lObjServTimeout},
        {"PROCESSMAX", p->usProcessMax},
        {"CACHETABLEFLAGS", p->usCacheTableFlags},
        {"CONTROLFLAGS", p->ulControlFlags},
    };
    for (const auto &c : columns)
        EXPECT_EQ(c.value, system_.LibraryNumber(std::string("SELECT ") + c.column +
                                                 " FROM QDTCNTL WHERE CONFIGID = '" + config + "'"))
            << c.column;
    LogoffAndFree(logon);
}

INSTANTIATE_TEST_SUITE_P(Backends, ControlRowSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// ---- a library that keeps a user to one logon ---------------------------------------

class RestrictedLogonSystem : public LogonSystem {
protected:
    void SetUp() override
    {
        options_.librarySql.push_back("UPDATE QDTCNTL SET RESTRICTLOGONS = " + std::to_string(kOneLogonOnly));
        // The held logon's open transaction keeps a child processor.
        processors_ = 2;
        LogonSystem::SetUp();
    }
};

TEST_P(RestrictedLogonSystem, ALogonWhileTheUserIsLoggedOnIsHalfOpenAndOnlyLogoffPatronEndsIt)
{
    // LogoffPatron forces the other logon off while it lasts, and ends the
    // handle as well when that logon has ended by itself meanwhile.
    for (const bool endedFirst : {false, true}) {
        SCOPED_TRACE(endedFirst ? "the other logon ended first" : "while the other logon lasts");
        HeldLogon other;
        ASSERT_EQ(other.Start("FIPOTHER", system_.adminPassword()), 0) << system_.Logs();

        RCSTRUCT refused{};
        ASSERT_EQ(Logon(refused, FM_SESSION_LIGHT), FM_RC_LOGGED_ON_ALREADY) << system_.Logs();
        EXPECT_EQ(refused.ulRC, FM_RC_LOGGED_ON_ALREADY);
        EXPECT_EQ(refused.ulExtRC, 7213u) << "logged on at this workstation";
        EXPECT_EQ(refused.ulParam2, 0u) << "no logon information";
        SIMSESSION *h = Handle(refused);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->fHalfOpen, 1u);

        // Only LogoffPatron takes the handle.
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiGetSessionType(h, nullptr, &rc), FM_RC_BAD_SESSION);
        EXPECT_EQ(ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, 1, nullptr, &rc), FM_RC_BAD_SESSION);
        EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rc), FM_RC_BAD_SESSION);
        std::string user = "kqzadmin", wrong = "WRONGPW", given = system_.adminPassword();
        EXPECT_EQ(ZarUdiLogoffPatron(h, user.data(), wrong.data(), nullptr, &rc), FM_RC_NO_PASSWORD);
        EXPECT_EQ(CheckSessionPatron(h), 0) << "a refused LogoffPatron keeps the handle";

        if (endedFirst)
            other.End();
        RCSTRUCT patron{};
        ASSERT_EQ(ZarUdiLogoffPatron(h, user.data(), given.data(), nullptr, &patron), 0)
            << patron.ulExtRC << system_.Logs();
        EXPECT_EQ(patron.ulRC, 0u);
        EXPECT_EQ(CheckSessionPatron(h), FM_RC_BAD_SESSION);

        // The user logs on again at the library server at once: the other
        // logon is gone from its table, whether or not its session has ended.
        HeldLogon again;
        EXPECT_EQ(again.Start("FIPAGAIN", system_.adminPassword()), 0) << system_.Logs();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RestrictedLogonSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The one-logon library offered to other machines too: a client of another
// workstation reaches it over TCP/IP through the isolator program, as a far
// isolator of the other byte order would.
class FarWorkstationLogonSystem : public RestrictedLogonSystem {
protected:
    void SetUp() override
    {
        port_ = FreeTcpPort();
        ASSERT_NE(port_, 0);
        options_.networkTable.push_back(chkit::OfferLine(kLibrary, port_));
        RestrictedLogonSystem::SetUp();
    }
    // The replies of one request of the far client.
    std::vector<chkit::Reply> FarExchange(chkit::ClientProcess &far, const std::vector<std::string> &orders)
    {
        std::string message;
        std::vector<chkit::Reply> replies;
        EXPECT_TRUE(far.Exchange(chkit::Block(orders), message));
        EXPECT_TRUE(chkit::Replies(message, replies));
        return replies;
    }
    uint16_t port_ = 0;
};

// Logged on at another workstation, the user's logon here is half open with
// 7214; LogoffPatron forces the far logon off, and the far session's next
// request finds itself logged off.
TEST_P(FarWorkstationLogonSystem, ALogonWhileTheUserIsLoggedOnElsewhereIsHalfOpenUntilLogoffPatronEndsTheOther)
{
    chkit::ClientProcess far;
    ASSERT_EQ(far.Open(kLibrary, chkit::ClientProcess::Kind::Swapped, port_, "W2"), 0) << system_.Logs();
    std::vector<chkit::Reply> r = FarExchange(
        far, {chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str(), "W2"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].rc, 0) << system_.Logs();

    RCSTRUCT refused{};
    ASSERT_EQ(Logon(refused, FM_SESSION_LIGHT), FM_RC_LOGGED_ON_ALREADY) << system_.Logs();
    EXPECT_EQ(refused.ulExtRC, 7214u) << "logged on at another workstation";
    EXPECT_EQ(refused.ulParam2, 0u) << "no logon information";
    SIMSESSION *h = Handle(refused);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fHalfOpen, 1u);

    std::string user = kAdmin, given = system_.adminPassword();
    RCSTRUCT patron{};
    ASSERT_EQ(ZarUdiLogoffPatron(h, user.data(), given.data(), nullptr, &patron), 0)
        << patron.ulExtRC << system_.Logs();
    HeldLogon again;
    EXPECT_EQ(again.Start("FIPAGAIN", system_.adminPassword()), 0) << system_.Logs();

    r = FarExchange(far, {chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, LS_RC_NO_LOGON) << "the far session's logon was forced off";
    EXPECT_EQ(far.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FarWorkstationLogonSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
