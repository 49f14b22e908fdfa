/*
 * The utilities server's client interface: each call checks its arguments in
 * a fixed order and answers the first failure before anything is sent, then
 * sends one request to the connection's server thread and waits for its
 * reply without a time limit. UtilConnect starts that thread; UtilTerminate
 * ends it and releases the connection whatever the server answered.
 *
 * The schedule call refuses a parameter longer than its 257-byte field, and
 * a reorganisation's work area that would make the database utility
 * program's command line longer than the sub-server's 256 characters
 * (UTIL_RC_PARM_TOO_LONG), so no run fails later for what the call can see.
 */
#include "kqzutil.h"
#include "utsrv.h"

#include "kqzcmn.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

constexpr ULONG kMaxConnectName = 36;
constexpr ULONG kMaxServerName = 30;
constexpr ULONG kMaxUserId = 26;
constexpr ULONG kMaxPassword = 8;
constexpr ULONG kMaxWeek = 5;
constexpr ULONG kMaxWeekday = 6;
constexpr ULONG kLastDayOfMonth = 32;
constexpr ULONG kMaxHour = 23;
constexpr ULONG kMaxMinute = 59;
constexpr std::size_t kMaxCommandLine = UTIL_CMDLINE_LEN - 1;
// The reorganisation's command line: program, server, verb, work area.
constexpr const char *kDbProgram = "KQZOUTDB.EXE ";
constexpr const char *kReorgVerb = " reorg ";
// An object server's database is named with this word before it.
constexpr const char *kObjectDatabase = "-o ";
constexpr int16_t kObjectServerKind = 2;
constexpr const char *kDefaultArea = "default";
constexpr ULONG kWaitForever = static_cast<ULONG>(-1);
constexpr int16_t kAnyKind = -1;

// A text is present, and at most max characters long.
bool Fits(const char *text, ULONG max)
{
    return text && *text && CmnStrNLen(text, max + 1) <= max;
}

bool KnownUtilKind(int16_t k)
{
    return (k >= UTIL_REORG && k <= UTIL_ACTLOG) || k == kAnyKind;
}

bool KnownServerKind(int16_t k)
{
    return (k >= 1 && k <= 4) || k == kAnyKind;
}

// Database utilities run on library (1) and object (2) servers; the two work-flow
// utilities on library servers (1) and the kind 3 servers.
bool KindsGoTogether(int16_t util, int16_t server)
{
    if (util == UTIL_REORG || util == UTIL_STATS)
        return server == 1 || server == 2 || server == kAnyKind;
    if (util == UTIL_EXPIRED || util == UTIL_ACTLOG)
        return server == 1 || server == 3 || server == kAnyKind;
    return true;
}

// Waits for the reply of the given type; its return code, and its value.
APIRET AwaitReply(PISOQ queue, uint16_t type, ULONG *pValue)
{
    void *m = nullptr;
    ULONG kind = 0;
    APIRET rc = UtilReceiveMsg(queue, kWaitForever, &m, &kind);
    if (rc != NO_ERROR)
        return rc;
    if (kind != UTIL_KIND_REPLY || static_cast<UTILREPLY *>(m)->usType != type) {
        UtilFreeMsg(m);
        return UTIL_RC_BAD_TYPE;
    }
    const auto *r = static_cast<UTILREPLY *>(m);
    rc = r->ulReturnCode;
    if (pValue)
        *pValue = r->ulValue;
    UtilFreeMsg(m);
    return rc;
}

APIRET SendAndAwait(PUTILCONNECTION c, UTILMSG *m, uint16_t replyType)
{
    if (APIRET rc = UtilSendToId(c->ulServerQueue, m, UTIL_MSG_LEN); rc != NO_ERROR)
        return rc;
    return AwaitReply(c->pReplyQueue, replyType, nullptr);
}

APIRET CheckNameAndKind(PUTILCONNECTION c, const char *server, int16_t util)
{
    if (!c)
        return UTIL_RC_NO_CONNECTION;
    if (!Fits(server, kMaxServerName))
        return UTIL_RC_SERVER_NAME;
    if (!KnownUtilKind(util))
        return UTIL_RC_UTIL_KIND;
    return NO_ERROR;
}

APIRET CheckSchedule(uint16_t type, uint16_t week, uint16_t day, uint16_t hour, uint16_t minute, int32_t window,
                     int32_t restart, uint16_t stopAtEnd)
{
    switch (type) {
    case UTIL_SCHED_MONTHLY:
        if (week == 0) {
            if (day == 0 || day > kLastDayOfMonth)
                return UTIL_RC_DAY;
        } else {
            if (week > kMaxWeek)
                return UTIL_RC_WEEK;
            if (day > kMaxWeekday)
                return UTIL_RC_DAY;
        }
        break;
    case UTIL_SCHED_WEEKLY:
        if (day > kMaxWeekday)
            return UTIL_RC_DAY;
        break;
    case UTIL_SCHED_DAILY: break;
    default: return UTIL_RC_SCHEDULE_TYPE;
    }
    if (hour > kMaxHour)
        return UTIL_RC_HOUR;
    if (minute > kMaxMinute)
        return UTIL_RC_MINUTE;
    if (window < 0)
        return UTIL_RC_WINDOW_LENGTH;
    if (restart < 0)
        return UTIL_RC_RESTART_INTERVAL;
    if (stopAtEnd > 1)
        return UTIL_RC_STOP_AT_END;
    return NO_ERROR;
}

APIRET CheckParameter(const char *server, int16_t serverKind, int16_t util, ULONG cbParm, const void *pParm)
{
    if (util == UTIL_REORG || util == UTIL_STATS) {
        if (cbParm > 0 && !pParm)
            return UTIL_RC_PARM_BYTES;
        if (cbParm > UTIL_PARM_LEN)
            return UTIL_RC_PARM_TOO_LONG;
        if (util == UTIL_REORG) {
            const std::size_t area =
                cbParm ? strnlen(static_cast<const char *>(pParm), cbParm) : std::strlen(kDefaultArea);
            const std::size_t kindWord = serverKind == kObjectServerKind ? std::strlen(kObjectDatabase) : 0;
            if (std::strlen(kDbProgram) + kindWord + std::strlen(server) + std::strlen(kReorgVerb) + area >
                kMaxCommandLine)
                return UTIL_RC_PARM_TOO_LONG;
        }
        return NO_ERROR;
    }
    if (util == UTIL_EXPIRED || util == UTIL_ACTLOG) {
        if (cbParm != 0)
            return UTIL_RC_PARM_GIVEN;
        if (pParm)
            return UTIL_RC_PARM_BYTES;
        return NO_ERROR;
    }
    return UTIL_RC_UTIL_KIND;
}

// The stop and clear requests: a name and a kind, checked alike.
APIRET SendNamed(PUTILCONNECTION c, const char *server, int16_t util, uint16_t type, uint16_t replyType)
{
    if (APIRET rc = CheckNameAndKind(c, server, util); rc != NO_ERROR)
        return rc;
    UTILMSG *m = nullptr;
    if (APIRET rc = UtilBuildMessage(c->ulReplyQueue, type, &m, server, util, 0); rc != NO_ERROR)
        return rc;
    return SendAndAwait(c, m, replyType);
}

void Copy(char *field, std::size_t width, const char *text)
{
    std::strncpy(field, text, width - 1);
    field[width - 1] = '\0';
}

} // namespace

extern "C" {

KQZAPI APIRET UtilConnect(PUTILCONNECTION *ppConnection, const char *pszServer)
{
    if (!ppConnection)
        return UTIL_RC_NO_CONNECTION;
    *ppConnection = nullptr;
    if (!Fits(pszServer, kMaxConnectName))
        return UTIL_RC_SERVER_NAME;
    auto *c = static_cast<PUTILCONNECTION>(std::calloc(1, sizeof(UTILCONNECTION)));
    if (!c)
        return UTIL_RC_NO_MEMORY;
    APIRET rc = UtilCreateQueue(&c->pReplyQueue, &c->ulReplyQueue);
    if (rc == NO_ERROR) {
        auto *arg = new (std::nothrow) UTILSERVERARG{c->ulReplyQueue};
        if (!arg)
            rc = UTIL_RC_NO_MEMORY;
        else if (CmnBeginThread(UtilServerThread, UTIL_THREAD_STACK, arg, nullptr) == -1) {
            delete arg;
            rc = UTIL_RC_NO_THREAD;
        }
    }
    ULONG serverQueue = 0;
    if (rc == NO_ERROR)
        rc = AwaitReply(c->pReplyQueue, UTIL_MSG_READY, &serverQueue);
    if (rc == NO_ERROR) {
        c->ulServerQueue = serverQueue;
        c->pServerQueue = static_cast<PISOQ>(UtilHandleFind(serverQueue));
        if (!c->pServerQueue)
            rc = ERROR_INVALID_HANDLE;
    }
    if (rc != NO_ERROR) {
        UtilDestroyQueue(c->pReplyQueue, c->ulReplyQueue);
        std::free(c);
        return rc;
    }
    *ppConnection = c;
    return NO_ERROR;
}

KQZAPI APIRET UtilScheduleExecution(PUTILCONNECTION pConnection, const char *pszServer, int16_t sServerKind,
                                    int16_t sUtilKind, int16_t sRunType, const char *pszLibServer, const char *pszUser1,
                                    const char *pszPassword1, const char *pszUser2, const char *pszPassword2,
                                    uint16_t usScheduleType, uint16_t usWeek, uint16_t usDay, uint16_t usHour,
                                    uint16_t usMinute, int32_t lWindowLength, int32_t lRestartInterval,
                                    uint16_t usStopAtWindowEnd, ULONG cbParm, const void *pParm, ULONG ulNotifyWindow)
{
    APIRET rc = NO_ERROR;
    if (!pConnection)
        rc = UTIL_RC_NO_CONNECTION;
    else if (!Fits(pszServer, kMaxServerName))
        rc = UTIL_RC_SERVER_NAME;
    else if (!KnownServerKind(sServerKind))
        rc = UTIL_RC_SERVER_KIND;
    else if (!KnownUtilKind(sUtilKind))
        rc = UTIL_RC_UTIL_KIND;
    else if (!KindsGoTogether(sUtilKind, sServerKind))
        rc = UTIL_RC_KIND_COMBINATION;
    else if (!Fits(pszLibServer, kMaxServerName))
        rc = UTIL_RC_LIB_SERVER;
    // A bad run type is told before anything else.
    if (sRunType != UTIL_RUN_ONCE && sRunType != UTIL_RUN_SCHEDULED)
        return UTIL_RC_RUN_TYPE;
    if (rc != NO_ERROR)
        return rc;
    if (!Fits(pszUser1, kMaxUserId))
        return UTIL_RC_USER1;
    if (!Fits(pszPassword1, kMaxPassword))
        return UTIL_RC_PASSWORD1;
    if (!Fits(pszUser2, kMaxUserId))
        return UTIL_RC_USER2;
    if (!Fits(pszPassword2, kMaxPassword))
        return UTIL_RC_PASSWORD2;
    const bool repeating = sRunType == UTIL_RUN_SCHEDULED;
    if (repeating) {
        rc = CheckSchedule(usScheduleType, usWeek, usDay, usHour, usMinute, lWindowLength, lRestartInterval,
                           usStopAtWindowEnd);
        if (rc != NO_ERROR)
            return rc;
    }
    if (rc = CheckParameter(pszServer, sServerKind, sUtilKind, cbParm, pParm); rc != NO_ERROR)
        return rc;

    UTILMSG f{};
    Copy(f.szServer, sizeof f.szServer, pszServer);
    f.sUtilKind = sUtilKind;
    f.sServerKind = sServerKind;
    Copy(f.szLibServer, sizeof f.szLibServer, pszLibServer);
    Copy(f.szUser1, sizeof f.szUser1, pszUser1);
    Copy(f.szPassword1, sizeof f.szPassword1, pszPassword1);
    Copy(f.szUser2, sizeof f.szUser2, pszUser2);
    Copy(f.szPassword2, sizeof f.szPassword2, pszPassword2);
    if (repeating) {
        f.usScheduleType = usScheduleType;
        f.usWeek = usWeek;
        f.usDay = usDay;
        f.usHour = usHour;
        f.usMinute = usMinute;
        f.lWindowLength = lWindowLength;
        f.lRestartInterval = lRestartInterval;
        f.usStopAtWindowEnd = usStopAtWindowEnd;
    }
    f.cbParm = cbParm;
    if (cbParm)
        std::memcpy(f.achParm, pParm, cbParm);
    f.ulNotifyWindow = ulNotifyWindow;
    UTILMSG *m = nullptr;
    rc = UtilBuildRequest(pConnection->ulReplyQueue, repeating ? UTIL_MSG_SCHEDULE : UTIL_MSG_RUN, &f, &m);
    explicit_bzero(&f, sizeof f);
    if (rc != NO_ERROR)
        return rc;
    return SendAndAwait(pConnection, m, repeating ? UTIL_MSG_SCHED_REPLY : UTIL_MSG_RUN_REPLY);
}

KQZAPI APIRET UtilStopExecution(PUTILCONNECTION pConnection, const char *pszServer, int16_t sUtilKind)
{
    return SendNamed(pConnection, pszServer, sUtilKind, UTIL_MSG_STOP, UTIL_MSG_STOP_REPLY);
}

KQZAPI APIRET UtilClearScheduledExecutions(PUTILCONNECTION pConnection, const char *pszServer, int16_t sUtilKind)
{
    return SendNamed(pConnection, pszServer, sUtilKind, UTIL_MSG_CLEAR, UTIL_MSG_CLEAR_REPLY);
}

KQZAPI APIRET UtilTerminate(PUTILCONNECTION pConnection)
{
    if (!pConnection)
        return UTIL_RC_NO_CONNECTION;
    UTILMSG *m = nullptr;
    APIRET rc = UtilBuildMessage(pConnection->ulReplyQueue, UTIL_MSG_END, &m, nullptr, 0, 0);
    if (rc == NO_ERROR)
        rc = SendAndAwait(pConnection, m, UTIL_MSG_ENDED);
    UtilDestroyQueue(pConnection->pReplyQueue, pConnection->ulReplyQueue);
    std::free(pConnection);
    return rc;
}

KQZAPI void UtilFreeNotify(UTILNOTIFY *pNotify)
{
    std::free(pNotify);
}

} // extern "C"
