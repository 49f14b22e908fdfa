// The checks of a patron's logon: password against the stored hash, lock-out
// after failed logons, refusal, expiry, password change, and the session's
// patron part.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using kqz::ls::Get32;

constexpr const char *kSource = "KQZPLLCN";
// A failed-logon count on its own connection waits this long for the
// database; past it the session's own work is in the way (see CountFailure).
constexpr int kCountLockMs = 1000;
// Back-off of the public patron: the first failure waits this long, each
// further one twice as long, up to the cap.
constexpr int64_t kPublicBackoffMs = 100;
constexpr int64_t kPublicBackoffCapMs = 3200;

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {}, const std::string &d = {})
{
    kqz::ls::ReportFrom(kSource, msg, 2, secondary, s, line, a, b, c, d);
}

void CopyTerminated(char *dst, std::size_t width, const std::string &v)
{
    std::memset(dst, 0, width + 1);
    std::memcpy(dst, v.data(), std::min(width, v.size()));
}

// Stores the failed-logon count on a connection and unit of work of its own,
// so that the count is kept however the session's unit of work ends, and
// nothing of it is committed early. When the session's own work holds the
// row (or no database name is known), the session's work is rolled back
// first and flagged so, and the count is committed on the session's
// connection: a lost count would let passwords be guessed without limit.
int32_t CountFailure(LS_SESSION_DATA *s, const std::string &name, int16_t count)
{
    int32_t rc = kqz::sql::kNoConnection;
    if (s->szDatabase[0] != 0) {
        const std::string db(s->szDatabase, strnlen(s->szDatabase, sizeof s->szDatabase));
        std::thread t([&] {
            rc = kqz::sql::StartUsing(db, kCountLockMs);
            if (rc == 0)
                rc = LdbUpdateFailedLogons(s, name.c_str(), count);
            if (rc == 0)
                rc = LdbCommit();
            else
                (void)LdbRollback();
            (void)LdbStopUsingDatabase();
        });
        t.join();
    }
    if (rc == 0)
        return 0;
    (void)LdbRollback();
    s->fRollbackPending = 1;
    rc = LdbUpdateFailedLogons(s, name.c_str(), count);
    if (rc == 0)
        rc = LdbCommit();
    else
        (void)LdbRollback();
    return rc;
}

// The public patron's back-off after its failures-th failed logon.
int64_t PublicBackoffMs(int16_t failures)
{
    int64_t ms = kPublicBackoffMs;
    for (int i = 1; i < failures && ms < kPublicBackoffCapMs; ++i)
        ms *= 2;
    return std::min(ms, kPublicBackoffCapMs);
}

void Wait(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A key check's answer for a logon: 0 when the database was made under the
// root's key, else the refusal, reported.
APIRET KeyAnswer(LS_SESSION_DATA *s, const kqz::libdb::KeyCheck &k)
{
    const std::string db(s->szDatabase, strnlen(s->szDatabase, sizeof s->szDatabase));
    switch (k.verdict) {
    case kqz::libdb::KeyVerdict::kMatches: return 0;
    case kqz::libdb::KeyVerdict::kDiffers: Report(LS_RC_KEY_DIFFERS, 0, s, __LINE__, db); return LS_RC_KEY_DIFFERS;
    case kqz::libdb::KeyVerdict::kNoKey:
        Report(LS_RC_NO_KEY, static_cast<ULONG>(k.code), s, __LINE__, std::to_string(k.code));
        return LS_RC_NO_KEY;
    case kqz::libdb::KeyVerdict::kNotRecorded:
        Report(LS_RC_KEY_NOT_RECORDED, 0, s, __LINE__, db);
        return LS_RC_KEY_NOT_RECORDED;
    case kqz::libdb::KeyVerdict::kDatabaseError: break;
    }
    Report(LS_RC_DATABASE, static_cast<ULONG>(k.code), s, __LINE__, "Connect", "INSTKEY", "CheckKey",
           std::to_string(k.code));
    return LS_RC_DATABASE;
}

} // namespace

namespace kqz::ls {

// Today plus a number of days as a database date "YYYY-MM-DD", in 64-bit
// calendar arithmetic (a duration of 32767 days is far past 2038).
std::string DatePlusDays(int64_t days)
{
    using namespace std::chrono;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const year_month_day today{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                               day{static_cast<unsigned>(tm.tm_mday)}};
    const year_month_day due{sys_days{today} + std::chrono::days{days}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(due.year()), static_cast<unsigned>(due.month()),
                  static_cast<unsigned>(due.day()));
    return buf;
}

void LogonState::Precheck(LS_SESSION_DATA *s, const uint8_t *o)
{
    Forget();
    auto add = [&](size_t nameAt, size_t passwordAt) {
        Prechecked p{TextField(o + nameAt, 26), {}, 0, -1};
        if (p.name.empty())
            return;
        std::memcpy(p.sent, o + passwordAt, 8);
        p.result = LdbCheckPatronPasswordDue(s, p.name.c_str(), p.sent, &p.due);
        prechecked_.push_back(p);
        explicit_bzero(p.sent, sizeof p.sent);
    };
    add(LS_CONN_PATRON, LS_CONN_PASSWORD);
    if (o[LS_CONN_REP_FLAG] != '0')
        add(LS_CONN_REP_PATRON, LS_CONN_REP_PASSWORD);
    if (prechecked_.empty())
        return;
    const kqz::libdb::KeyCheck k = kqz::libdb::CheckInstallationKey();
    keyRead_ = true;
    keyVerdict_ = static_cast<int>(k.verdict);
    keyCode_ = k.code;
}

APIRET LogonState::CheckKey(LS_SESSION_DATA *s) const
{
    if (!keyRead_)
        return LLsCheckInstallationKey(s);
    return KeyAnswer(s, {static_cast<kqz::libdb::KeyVerdict>(keyVerdict_), keyCode_});
}

int32_t LogonState::CheckPassword(LS_SESSION_DATA *s, const std::string &name, const char *sent, int16_t *due) const
{
    for (const Prechecked &p : prechecked_)
        if (p.name == name && std::memcmp(p.sent, sent, 8) == 0) {
            *due = p.due;
            return p.result;
        }
    return LdbCheckPatronPasswordDue(s, name.c_str(), sent, due);
}

void LogonState::TakeBackoff()
{
    const int64_t ms = pendingMs_;
    pendingMs_ = 0;
    Wait(ms);
}

void LogonState::Forget()
{
    for (Prechecked &p : prechecked_)
        explicit_bzero(p.sent, sizeof p.sent);
    prechecked_.clear();
    keyRead_ = false;
}

// The checks of one patron of the order: the connecting one (the patron part
// goes to the session) or the represented one (its own patron part; no
// password change; the expiry always checked).
APIRET CheckPatron(LS_SESSION_DATA *s, const uint8_t *o, uint8_t *reply, bool represented, LS_PATRON_DATA &p,
                   LogonState *state)
{
    int32_t code = 0, secondary = 0;
    auto done = [&]() -> APIRET {
        reply::SetSecondary(reply, secondary);
        return static_cast<APIRET>(code);
    };
    // A refusal or failure: reported, its secondary code to the reply, returned.
    auto fail = [&](APIRET c, int32_t sec, ULONG line, const auto &...inserts) -> APIRET {
        code = static_cast<int32_t>(c);
        secondary = sec;
        ::Report(c, static_cast<ULONG>(sec), s, line, std::string(inserts)...);
        return done();
    };

    s->patron.fLogonFlag = 0;
    if (represented) {
        // The represented patron's name; its password is kept nowhere.
        s->patron.fRepresented = 1;
        std::memcpy(s->patron.achRepUserName, o + LS_CONN_REP_PATRON, sizeof s->patron.achRepUserName);
        std::memset(s->patron.achRepPassword, 0, sizeof s->patron.achRepPassword);
    } else if (o[LS_CONN_REP_FLAG] == '0') {
        std::memset(s->patron.achRepUserName, 0, sizeof s->patron.achRepUserName);
        std::memset(s->patron.achRepPassword, 0, sizeof s->patron.achRepPassword);
        s->patron.fRepresented = 0;
    }
    const std::string name = kqz::ls::TextField(o + (represented ? LS_CONN_REP_PATRON : LS_CONN_PATRON), 26);
    if (name.empty()) {
        return fail(LS_RC_NO_PATRON_NAME, 0, __LINE__);
    }
    // Under another key every password looks wrong: refused with the cause,
    // before any password is looked at, so that no failure is counted.
    if (const APIRET key = state ? state->CheckKey(s) : LLsCheckInstallationKey(s)) {
        code = static_cast<int32_t>(key);
        return done();
    }
    const bool isPublic = name == LS_PUBLIC_PATRON;
    // The password sent: its 8 bytes as the client enciphered them.
    char sent[9] = {};
    std::memcpy(sent, o + (represented ? LS_CONN_REP_PASSWORD : LS_CONN_PASSWORD), 8);

    int32_t id = 0, manager = 0, acl = 0, owner = 0;
    int16_t priv = 0, sec = 0, isec = 0, objserv = 0, coll = 0, refused = 0, failed = 0;
    char stored[8], date[10];
    int32_t sql = LdbSelectPatronConnOrdrInfo(s, name.c_str(), &id, stored, &manager, &priv, &acl, &owner, &sec, &isec,
                                              &objserv, &coll, &refused, date, &failed);
    if (sql == kqz::sql::kNotFound) {
        return fail(LS_RC_NO_SUCH_PATRON, 0, __LINE__, name);
    }
    if (sql != 0) {
        return fail(LS_RC_DATABASE, sql, __LINE__, "Connect", "PATRONS", "SelectConnOrdr", std::to_string(sql));
    }
    if (refused == 1) {
        return fail(LS_RC_LOGON_REFUSED, 0, __LINE__, name);
    }
    // The public patron is shared by everyone: locking it out would shut every
    // public user out, so its guesses are slowed down instead.
    if (!isPublic && failed >= s->control.sMaxFailedLogons) {
        return fail(LS_RC_LOCKED_OUT, 0, __LINE__, name);
    }
    // Whether the password's change is due comes with the row the password is
    // checked against (-1: not known, then asked on its own below).
    int16_t due = -1;
    sql = state ? state->CheckPassword(s, name, sent, &due) : LdbCheckPatronPasswordDue(s, name.c_str(), sent, &due);
    if (sql == LDB_PASSWORD_MISMATCH) {
        const int16_t count = failed < INT16_MAX ? static_cast<int16_t>(failed + 1) : failed;
        const int32_t rc = CountFailure(s, name, count);
        if (rc != 0) {
            // Reported, but the answer stays the refusal: a failed count never grants.
            ::Report(LS_RC_DATABASE, static_cast<ULONG>(rc), s, __LINE__, "Connect", "PATRONS", "UpdateFailLogon",
                     std::to_string(rc));
        }
        if (isPublic) {
            if (state)
                state->DeferBackoff(PublicBackoffMs(count));
            else
                Wait(PublicBackoffMs(count));
        }
        return fail(LS_RC_WRONG_PASSWORD, 0, __LINE__, name);
    }
    if (sql != 0) {
        return fail(LS_RC_DATABASE, sql, __LINE__, "Connect", "PATRONS", "CheckPassword", std::to_string(sql));
    }

    CopyTerminated(p.szUserName, 26, name);
    CopyTerminated(p.szSecondName, 26, kqz::ls::TextField(o + LS_CONN_SECOND_NAME, 26));
    // The isolator's word for the client's workstation outweighs the order's.
    const std::string ws = s->szIsoWorkstation[0] != 0
                               ? kqz::ls::TextField(reinterpret_cast<const uint8_t *>(s->szIsoWorkstation), 17)
                               : kqz::ls::TextField(o + LS_CONN_WORKSTATION, 17);
    CopyTerminated(p.szWorkstation, 17, ws);
    const bool change = !represented && o[LS_CONN_CHANGE_FLAG] == '1';
    if (change) {
        const std::string due = DatePlusDays(s->control.sPasswordDuration);
        char fresh[9] = {};
        std::memcpy(fresh, o + LS_CONN_NEW_PASSWORD, 8);
        sql = LdbUpdatePassword(s, name.c_str(), fresh, due.c_str());
        std::memset(fresh, 0, sizeof fresh);
        if (sql != 0) {
            return fail(LS_RC_DATABASE, sql, __LINE__, "Connect", "PATRONS", "UpdatePassword", std::to_string(sql));
        }
    }
    // Passwords are checked against the stored hash only; the session keeps none.
    std::memset(p.achPassword, 0, sizeof p.achPassword);
    p.lPatronNumber = id;
    p.lConnectValue = static_cast<int32_t>(Get32(o + LS_CONN_VALUE2));
    std::memcpy(p.achDaemonAddress, o + LS_CONN_DAEMON, sizeof p.achDaemonAddress);
    p.lUserId = owner;
    p.sSecurityDefault = isec;
    p.lAccessListCode = acl;
    p.sExitValue = sec;
    p.sDefaultObjServer = objserv;
    p.sDefaultCollection = coll;
    sql = LdbSelectPrivileges(s, priv, p.abPrivileges);
    if (sql != 0) {
        std::memset(p.abPrivileges, 0, sizeof p.abPrivileges);
        return fail(LS_RC_NO_PRIVSET, sql, __LINE__, name, std::to_string(priv));
    }
    if (!change) {
        sql = due == 1 ? 0 : due == 0 ? kqz::sql::kNotFound : LdbCheckExpiredPassword(s, name.c_str());
        if (sql == 0) {
            return fail(LS_RC_PASSWORD_EXPIRED, 0, __LINE__, name);
        }
        if (sql != kqz::sql::kNotFound) {
            return fail(LS_RC_DATABASE, sql, __LINE__, "Connect", "PATRONS", "CheckExpPasswd", std::to_string(sql));
        }
    }
    if (failed != 0) {
        sql = LdbUpdateFailedLogons(s, name.c_str(), 0);
        if (sql != 0) {
            return fail(LS_RC_DATABASE, sql, __LINE__, "Connect", "PATRONS", "UpdateFailLogon", std::to_string(sql));
        }
    }
    return done();
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsCheckInstallationKey(LS_SESSION_DATA *pSession)
{
    if (!pSession)
        return ERROR_INVALID_PARAMETER;
    return KeyAnswer(pSession, kqz::libdb::CheckInstallationKey());
}

KQZAPI APIRET LLsProcessConnectLib(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply,
                             kqz::ls::CheckPatron(pSession, static_cast<const uint8_t *>(pOrder),
                                                  static_cast<uint8_t *>(pReply), false, pSession->patron, nullptr));
}

KQZAPI APIRET LLsProcessCSConnectLib(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply,
                                     LS_PATRON_DATA *pRepresented)
{
    if (!pSession || !pOrder || !pReply || !pRepresented)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply,
                             kqz::ls::CheckPatron(pSession, static_cast<const uint8_t *>(pOrder),
                                                  static_cast<uint8_t *>(pReply), true, *pRepresented, nullptr));
}

} // extern "C"
