/*
 * KQZOUTSS, the utilities sub-server: registered with the isolator under the
 * name it is started with (the server name and ".REXE"), it runs the database
 * utility program's command lines for the utilities server and answers with
 * the program's outcome. Each command runs on a worker thread of its own,
 * which answers on the client's session itself.
 *
 * Only the database utility program is ever started, directly with its words
 * as arguments and never through a command interpreter, and only for this
 * sub-server's own server, with a work area that is "default" or an existing
 * absolute directory free of "..", and for clients whose workstation is on the
 * allow-list (setting KQZUTSSALLOW, workstation ids separated by blanks or
 * commas; unset: this machine only). Anything else is answered 8069 and
 * logged. The run mutex "\SEM32\<name>" is held for the program's whole life,
 * so a second sub-server of the name ends at once and the stop program can
 * wait for this one's end.
 */
#include "kqzutil.h"

#include "kqz/ascii.h"
#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqzcmn.h"
#include "kqzprb.h"
#include "kqzsem.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char *kSource = "utss";
constexpr const char *kComponent = "KQZUTSVR";
constexpr const char *kAllowSetting = "KQZUTSSALLOW";
constexpr const char *kRexeSuffix = ".REXE";
constexpr ULONG kWorkerStack = 20000;
constexpr int kMaxServerName = 30;

ULONG g_level = 1;

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

struct SubServer {
    std::string name;   // as registered, upper case
    std::string server; // the server whose database it serves: the name without ".REXE"
    std::vector<std::string> allowed;
    std::string own_ws; // this machine: its stop program may always stop the sub-server
    HLOG log = nullptr;
    PISOQ start_queue = nullptr;
};

SubServer g_ss;

// Why a command line is not run, or empty when it may be.
std::string Refusal(const std::vector<std::string> &all)
{
    if (all.empty() || (kqz::AsciiUpper(all[0]) != "KQZOUTDB.EXE" && kqz::AsciiUpper(all[0]) != "KQZOUTDB"))
        return "not the database utility program";
    // An object server's database comes with "-o" before its name; the checks of
    // the rest are the same for both kinds.
    std::vector<std::string> w = all;
    if (w.size() > 1 && w[1] == "-o")
        w.erase(w.begin() + 1);
    if (w.size() < 3 || w[1].size() > kMaxServerName)
        return "no server name";
    std::string db = kqz::AsciiUpper(w[1]);
    std::size_t dot = db.rfind('.');
    if (db != g_ss.server && (dot == std::string::npos || db.substr(dot + 1) != g_ss.server))
        return "another server's database";
    // The program itself compares its verb exactly and refuses another spelling (8070).
    const std::string verb = Lower(w[2]);
    if (verb == "runstats" || verb == "count" || verb == "bind")
        return w.size() == 3 ? "" : "extra words";
    if (verb != "reorg" || w.size() != 4)
        return "not a database utility command";
    const std::string &area = w[3];
    if (area == "default")
        return "";
    struct stat st {};
    if (area.front() != '/' || area.find("/..") != std::string::npos || ::stat(area.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return "work area is not an existing absolute directory";
    return "";
}

bool AllowedClient(HISO session, std::string &ws)
{
    char id[ISO_WSID_LEN] = {};
    if (IsoQueryClientWsId(session, id) != NO_ERROR)
        return false;
    ws = id;
    if (ws.empty())
        return false;
    for (const auto &a : g_ss.allowed)
        if (kqz::AsciiUpper(a) == kqz::AsciiUpper(ws))
            return true;
    return false;
}

APIRET Answer(HISO session, const UTILISOMSG &body)
{
    void *m = nullptr;
    APIRET rc = UtilBuildIsoMsg(session, &body, &m);
    return rc == NO_ERROR ? UtilSendIsoMsg(session, m) : rc;
}

struct Work {
    HISO session = nullptr;
    uint16_t type = 0;
    char command[UTIL_CMDLINE_LEN + 1] = {};
    bool allowed = false;
    std::string ws;
};

// Runs the command line's program and waits: its exit code, 8069 when it could not be
// started, and abnormal ends as the codes they carry (never mistaken for success).
ULONG RunProgram(const std::vector<std::string> &w, bool &abnormal)
{
    std::vector<const char *> argv;
    for (std::size_t i = 1; i < w.size(); ++i)
        argv.push_back(w[i].c_str());
    argv.push_back(nullptr);
    RESULTCODES res{};
    char failed[CCHMAXPATH];
    abnormal = false;
    if (DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.data(), nullptr, &res, "KQZOUTDB") != NO_ERROR)
        return UTIL_RC_RUN_FAILED;
    abnormal = res.codeTerminate != TC_EXIT;
    return abnormal ? UTIL_RC_RUN_FAILED : res.codeResult;
}

void Worker(void *arg)
{
    std::unique_ptr<Work> work(static_cast<Work *>(arg));
    const bool db = work->type == UTIL_ISO_DBCOMMAND;
    ULONG tid = DosQueryTid();
    LogMessage(g_ss.log, 2, db ? UTIL_LOG_DB_THREAD : UTIL_LOG_REXE_THREAD, kSource, __LINE__, tid, "started");
    UTILREPLY *started = nullptr;
    if (UtilBuildReply(UTIL_MSG_WORKER_START, &started, 0, 0) != NO_ERROR ||
        UtilSendMsg(g_ss.start_queue, started, UTIL_REPLY_LEN) != NO_ERROR)
        return;

    std::vector<std::string> w = Words(work->command);
    std::string why = work->allowed ? Refusal(w) : "workstation " + work->ws + " is not allowed";
    ULONG exit = UTIL_RC_RUN_FAILED;
    bool abnormal = false;
    if (!why.empty()) {
        LogMessage(g_ss.log, 1, UTIL_LOG_BAD_REQUEST, kSource, __LINE__);
        LogMessage(g_ss.log, 1, UTIL_LOG_REFUSED, kSource, __LINE__, work->ws.c_str(), why.c_str());
    } else {
        exit = RunProgram(w, abnormal);
    }
    UTILISOMSG reply{};
    if (db) {
        reply.usType = UTIL_ISO_DBCOMMAND_REP;
        if (exit == 0 || exit == 20000) {
            reply.ulValue = exit == 20000 ? 1 : 0;
        } else if (exit > 20000) {
            reply.usCount = static_cast<uint16_t>(exit - 20000);
        } else {
            reply.ulReturnCode = UTIL_RC_RUN_FAILED;
            if (exit == UTIL_RC_BAD_COMMAND)
                (void)UtlPrbMsg(8070, PRB_SEV_ERROR, nullptr, kSource, __LINE__, 0, nullptr, work->command);
            else if (why.empty() && (exit != UTIL_RC_RUN_FAILED || abnormal))
                (void)UtlPrbMsg(8015, PRB_SEV_ERROR, nullptr, kSource, __LINE__, 0, nullptr, &tid, "system() error",
                                &exit);
        }
    } else {
        reply.usType = UTIL_ISO_COMMAND_REPLY;
        reply.ulReturnCode = exit;
        if (exit != 0 && why.empty())
            (void)UtlPrbMsg(8015, PRB_SEV_ERROR, nullptr, kSource, __LINE__, 0, nullptr, &tid, "system() error", &exit);
    }
    APIRET rc = Answer(work->session, reply);
    if (rc != NO_ERROR) {
        (void)UtlPrbMsg(8015, PRB_SEV_ERROR, nullptr, kSource, __LINE__, 0, nullptr, &tid, "ended in error", &rc);
        LogMessage(g_ss.log, 1, db ? UTIL_LOG_DB_THREAD_ERROR : UTIL_LOG_REXE_THREAD_ERROR, kSource, __LINE__, tid,
                   "ended in error", rc);
    } else {
        LogMessage(g_ss.log, 2, db ? UTIL_LOG_DB_THREAD : UTIL_LOG_REXE_THREAD, kSource, __LINE__, tid, "ended");
    }
}

// Hands a command to a worker and waits for it to have started.
APIRET StartWorker(HISO session, const UTILISOMSG &req)
{
    auto work = std::make_unique<Work>();
    work->session = session;
    work->type = req.usType;
    UtilCommandText(&req, work->command, sizeof work->command);
    work->allowed = AllowedClient(session, work->ws);
    TID tid = 0;
    Work *raw = work.release();
    if (DosCreateThread(&tid, Worker, raw, 0, kWorkerStack) != NO_ERROR) {
        delete raw;
        return UTIL_RC_NO_THREAD;
    }
    void *m = nullptr;
    ULONG kind = 0;
    APIRET rc = UtilReceiveMsg(g_ss.start_queue, static_cast<ULONG>(-1), &m, &kind);
    if (rc != NO_ERROR)
        return rc;
    ULONG started = kind == UTIL_KIND_REPLY ? static_cast<UTILREPLY *>(m)->ulReturnCode : UTIL_RC_BAD_TYPE;
    UtilFreeMsg(m);
    if (started != 0) {
        UTILISOMSG reply{};
        reply.usType = UTIL_ISO_DBCOMMAND_REP;
        reply.ulReturnCode = started;
        (void)Answer(session, reply);
    }
    return NO_ERROR;
}

APIRET LocalTime(HISO session)
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    UTILISOMSG reply{};
    reply.usType = UTIL_ISO_TIME_REPLY;
    const int values[UTIL_TIME_FIELDS] = {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                                          t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
    for (ULONG i = 0; i < UTIL_TIME_FIELDS; ++i)
        reply.alTime[i] = values[i];
    return Answer(session, reply);
}

APIRET RequestLoop(ISOSERVER *srv)
{
    for (;;) {
        UTILISOMSG req{};
        HISO session = nullptr;
        APIRET rc = UtilReceiveIsoMsg(srv, static_cast<ULONG>(-1), &req, &session);
        if (rc == UTIL_RC_BAD_TYPE) {
            // A message that is no request of ours: dropped, and the server goes on.
            LogMessage(g_ss.log, 1, UTIL_LOG_BAD_TYPE, kSource, __LINE__, static_cast<unsigned>(req.usType));
            continue;
        }
        if (rc != NO_ERROR)
            return rc;
        switch (req.usType) {
        case UTIL_ISO_COMMAND:
        case UTIL_ISO_DBCOMMAND: rc = StartWorker(session, req); break;
        case UTIL_ISO_TIME: rc = LocalTime(session); break;
        case UTIL_ISO_STOP: {
            // Only this machine or a client that may run commands may end the sub-server.
            std::string ws;
            if (AllowedClient(session, ws) || (!ws.empty() && kqz::AsciiUpper(ws) == kqz::AsciiUpper(g_ss.own_ws)))
                return NO_ERROR;
            LogMessage(g_ss.log, 1, UTIL_LOG_REFUSED, kSource, __LINE__, ws.c_str(),
                       "a stop from a workstation not allowed");
            break;
        }
        default: {
            // A reply sent as a request: reported and dropped; one client's mistake never
            // ends the service for the others.
            ULONG type = req.usType;
            (void)UtlPrbMsg(8004, PRB_SEV_ERROR, nullptr, kSource, __LINE__, 0, nullptr, &type);
            LogMessage(g_ss.log, 1, UTIL_LOG_BAD_TYPE, kSource, __LINE__, static_cast<unsigned>(req.usType));
            break;
        }
        }
        if (rc != NO_ERROR)
            return rc;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return UTIL_RC_SS_ARGS;
    g_ss.name = kqz::AsciiUpper(argv[1]);
    if (g_ss.name.empty() || g_ss.name.size() >= ISO_NAME_LEN)
        return UTIL_RC_SS_ARGS;
    g_ss.server = g_ss.name;
    if (g_ss.server.ends_with(kRexeSuffix))
        g_ss.server.resize(g_ss.server.size() - std::strlen(kRexeSuffix));

    const std::string mutex = "\\SEM32\\" + g_ss.name;
    HMTX run = 0;
    APIRET rc = SemCreateMtxSem(mutex.c_str(), &run);
    if (rc == ERROR_DUPLICATE_NAME) {
        rc = SemOpenMtxSem(mutex.c_str(), &run);
        if (rc == ERROR_SEM_OWNER_DIED)
            rc = NO_ERROR;
    }
    if (rc == NO_ERROR) {
        rc = SemMtxSemRequest(run, 0, nullptr);
        if (rc == ERROR_SEM_OWNER_DIED)
            rc = NO_ERROR;
    }
    if (rc != NO_ERROR)
        return static_cast<int>(rc);

    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    rc = UtlPrbStrt(kComponent, &g_level);
    if (rc == NO_ERROR) {
        char random[8] = {};
        CmnGenerateRandomString(random, sizeof random);
        std::string file = std::string("SS") + random + ".LOG";
        rc = LogInit("UT", UtilLogMessageTable, file.c_str(), 0, &g_ss.log);
    }
    if (rc == NO_ERROR)
        rc = IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_FIFO, &g_ss.start_queue, nullptr);
    if (rc == NO_ERROR)
        rc = IsoConnect(g_ss.name.c_str(), &conn);
    if (rc == NO_ERROR) {
        char ws[ISO_WSID_LEN] = {};
        if (IsoGetWorkStationID(conn, ws) == NO_ERROR) {
            g_ss.own_ws = ws;
            g_ss.allowed.push_back(ws);
        }
        if (const char *allow = std::getenv(kAllowSetting); allow && *allow) {
            std::string list = allow;
            for (char &c : list)
                if (c == ',')
                    c = ' ';
            g_ss.allowed = Words(list);
        }
        rc = IsoInitServer(conn, g_ss.name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv);
    }
    if (rc == NO_ERROR) {
        LogMessage(g_ss.log, 1, UTIL_LOG_TRACE, kSource, __LINE__, "Utilities Sub-Server: started");
        rc = RequestLoop(srv);
        LogMessage(g_ss.log, 1, UTIL_LOG_TRACE, kSource, __LINE__, "Utilities Sub-Server: ended");
    }
    if (g_ss.start_queue)
        IsoQueueDestroy(g_ss.start_queue);
    if (srv)
        IsoEndServer(conn, srv);
    if (conn)
        IsoDisconnect(conn);
    if (g_ss.log)
        LogEnd(g_ss.log);
    (void)UtlPrbStop();
    return static_cast<int>(rc);
}
