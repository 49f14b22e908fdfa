// The database utility client: reorganisation and statistics of a server's
// database, table by table, through the utilities sub-server on that server's
// machine.
//
// Each call of the step sends one command line of the database utility
// program and waits for its outcome; the program handles one table a run and
// says when none is left. The step then has it count what is still to do and
// rebind the database's packages. Every failure of a command is recorded in
// the library as a usage record before the run ends with it.
#include "utrun.h"

#include "kqzcmn.h"
#include "kqzprb.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr const char *kSource = "utdbcli";
constexpr const char *kComponent = "KQZUTSRV";
constexpr const char *kProgram = "KQZOUTDB.EXE";
constexpr const char *kRexeSuffix = ".REXE";
constexpr const char *kVerbStats = "runstats";
constexpr const char *kVerbReorg = "reorg";
constexpr const char *kVerbCount = "count";
constexpr const char *kVerbBind = "bind";
constexpr const char *kDefaultArea = "default";
// An object server's database is named to the program with this word before it.
constexpr const char *kObjectDatabase = "-o";
constexpr int16_t kObjectServerKind = 2;
// The longest command line the sub-server's request field holds.
constexpr size_t kMaxCommandLine = UTIL_CMDLINE_LEN - 1;
// The letters of the isolator client name each call connects under.
constexpr ULONG kClientNameLetters = 9;
// What the sub-server answers for a table when nothing is left.
constexpr ULONG kNothingLeft = 1;

// Usage records of the database utilities.
constexpr ULONG kUsageCommandFailed = UTIL_RC_RUN_FAILED; // the program could not do its work
constexpr ULONG kUsageCommandLost = UTIL_USAGE_COMMAND_LOST;
constexpr ULONG kUsageCounted = UTIL_USAGE_COUNTED;
constexpr ULONG kUsageBound = UTIL_USAGE_BOUND;

// Problem reports and log entries of a sub-server call, each with the code.
struct CallFailure {
    ULONG ulReport;
    ULONG ulLogEntry;
};
constexpr CallFailure kNoReceive{8016, UTIL_LOG_ISO_RECEIVE};
constexpr CallFailure kNoSend{8017, UTIL_LOG_ISO_SEND};
constexpr CallFailure kNoBuild{8019, UTIL_LOG_ISO_BUILD};
constexpr CallFailure kNoIsolator{8020, UTIL_LOG_ISO_CONNECT};
constexpr CallFailure kNoSession{8021, UTIL_LOG_ISO_INIT_CLIENT};

struct DbState {
    uint16_t usPasses = 0;
};

APIRET Report(HLOG hLog, const CallFailure &f, APIRET rc)
{
    ULONG code = rc;
    (void)UtlPrbMsg(f.ulReport, PRB_SEV_ERROR, kComponent, kSource, __LINE__, 0, nullptr, &code);
    (void)LogMessage(hLog, LOG_CLASS_ERROR, f.ulLogEntry, kSource, __LINE__, static_cast<unsigned long>(code));
    return rc;
}

std::string ServerName(const UTILEXECUTION &exec)
{
    return std::string(exec.request.szServer, strnlen(exec.request.szServer, sizeof exec.request.szServer));
}

std::string CommandLine(const UTILEXECUTION &exec, const char *pszVerb)
{
    std::string line = std::string(kProgram) + " ";
    if (exec.request.sServerKind == kObjectServerKind)
        line += std::string(kObjectDatabase) + " ";
    return line + ServerName(exec) + " " + pszVerb;
}

// The line of one table of the execution's kind; empty when it would not fit.
std::string TableLine(const UTILEXECUTION &exec)
{
    if (exec.request.sUtilKind != UTIL_REORG)
        return CommandLine(exec, kVerbStats);
    std::string area = kDefaultArea;
    if (exec.request.cbParm != 0)
        area.assign(exec.request.achParm, strnlen(exec.request.achParm, sizeof exec.request.achParm));
    return CommandLine(exec, kVerbReorg) + " " + area;
}

// One command: a failure is recorded as usage (8069 when the program could
// not do its work, else 8077) and returned.
APIRET RunCommand(HLOG hLog, PLIBSESSION pSession, const UTILEXECUTION &exec, const std::string &line,
                  uint16_t *pusCount, ULONG *pulFlag)
{
    const std::string server = ServerName(exec);
    const APIRET rc = line.size() > kMaxCommandLine
                          ? UTIL_RC_PARM_TOO_LONG
                          : UtilSubServerCall(hLog, (server + kRexeSuffix).c_str(), line.c_str(), pusCount, pulFlag);
    if (rc != 0)
        (void)UtilRecordUsage(hLog, pSession, server.c_str(), 1, 0, exec.ulKindCode,
                              rc == kUsageCommandFailed ? kUsageCommandFailed : kUsageCommandLost, UTIL_USAGE_END);
    return rc;
}

APIRET CountAndRebind(HLOG hLog, PLIBSESSION pSession, const UTILEXECUTION &exec, uint16_t usPasses)
{
    const std::string server = ServerName(exec);
    uint16_t usCount = 0;
    ULONG ulFlag = 0;
    if (APIRET rc = RunCommand(hLog, pSession, exec, CommandLine(exec, kVerbCount), &usCount, &ulFlag))
        return rc;
    (void)UtilRecordUsage(hLog, pSession, server.c_str(), 1, 0, exec.ulKindCode, kUsageCounted, UTIL_USAGE_USHORT,
                          unsigned{usPasses}, UTIL_USAGE_USHORT, unsigned{static_cast<uint16_t>(usPasses + usCount)},
                          UTIL_USAGE_END);
    if (APIRET rc = RunCommand(hLog, pSession, exec, CommandLine(exec, kVerbBind), &usCount, &ulFlag))
        return rc;
    (void)UtilRecordUsage(hLog, pSession, server.c_str(), 1, 0, exec.ulKindCode, kUsageBound, UTIL_USAGE_END);
    return 0;
}

// An isolator connection and one session to a sub-server, ended in reverse.
class SubServerSession {
public:
    ~SubServerSession()
    {
        if (session_)
            (void)IsoEndClient(conn_, session_);
        if (conn_)
            (void)IsoDisconnect(conn_);
    }
    APIRET Connect()
    {
        char name[kClientNameLetters + 1];
        CmnGenerateRandomString(name, sizeof name);
        return IsoConnect(name, &conn_);
    }
    APIRET Open(const char *pszSubServer) { return IsoInitClient(conn_, pszSubServer, 0, 1, 0, 0, &session_); }
    HISO Handle() const { return session_; }

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

} // namespace

APIRET UtilSubServerCall(HLOG hLog, const char *pszSubServer, const char *pszCommand, uint16_t *pusCount,
                         ULONG *pulFlag)
{
    if (pusCount)
        *pusCount = 0;
    if (pulFlag)
        *pulFlag = 0;
    if (!pszSubServer || !pszCommand)
        return ERROR_INVALID_PARAMETER;
    if (std::strlen(pszCommand) > kMaxCommandLine)
        return UTIL_RC_PARM_TOO_LONG;
    SubServerSession s;
    if (APIRET rc = s.Connect())
        return Report(hLog, kNoIsolator, rc);
    if (APIRET rc = s.Open(pszSubServer))
        return Report(hLog, kNoSession, rc);
    UTILISOMSG request{};
    request.usType = UTIL_ISO_DBCOMMAND;
    std::memcpy(request.achCommand, pszCommand, std::strlen(pszCommand));
    void *pMsg = nullptr;
    if (APIRET rc = UtilBuildIsoMsg(s.Handle(), &request, &pMsg))
        return Report(hLog, kNoBuild, rc);
    if (APIRET rc = UtilSendIsoMsg(s.Handle(), pMsg))
        return Report(hLog, kNoSend, rc);
    UTILISOMSG reply{};
    APIRET rc = UtilReceiveIsoMsg(s.Handle(), SEM_INDEFINITE_WAIT, &reply, nullptr);
    // Only the answer to a database command tells an outcome.
    if (rc == 0 && reply.usType != UTIL_ISO_DBCOMMAND_REP)
        rc = UTIL_RC_BAD_TYPE;
    if (rc)
        return Report(hLog, kNoReceive, rc);
    if (pusCount)
        *pusCount = reply.usCount;
    if (pulFlag)
        *pulFlag = reply.ulValue;
    return reply.ulReturnCode;
}

APIRET UtilDBStep(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop)
{
    if (!ppState || !pExec)
        return ERROR_INVALID_PARAMETER;
    if (!*ppState) {
        *ppState = new (std::nothrow) DbState;
        if (!*ppState)
            return UTIL_RC_NO_MEMORY;
    }
    // The state goes whenever the step does not ask to be called again.
    std::unique_ptr<DbState> state(static_cast<DbState *>(*ppState));
    *ppState = nullptr;
    if (fStop)
        return CountAndRebind(hLog, pSession, *pExec, state->usPasses);
    uint16_t usCount = 0;
    ULONG ulFlag = 0;
    if (APIRET rc = RunCommand(hLog, pSession, *pExec, TableLine(*pExec), &usCount, &ulFlag))
        return rc;
    if (ulFlag == kNothingLeft)
        return CountAndRebind(hLog, pSession, *pExec, state->usPasses);
    ++state->usPasses;
    *ppState = state.release();
    return 0;
}
