// KQZOLLJB <server name>: the library server's background worker. It joins
// its main program through the start handshake on <server>DISTINIT, reaches
// the server's catalogue tables in the shared memory group the main program
// names, and then serves, one at a time, the jobs that the server's processes
// send to its endpoint <server>JOBBER: the bind list, the generated modules it
// keeps loaded and the clean-up of stale module files, and the stop. A second
// thread reloads catalogue tables that went stale.
//
// The library database is the one named like the server; on PostgreSQL the
// environment names the connection (KQZ_LIBDB_PG, KQZ_LIBDB_SCHEMA), as for
// the child processors.
#include "kqzlljb.h"
#include "kqzlljbgen.h"
#include "kqzlljbview.h"

#include "kqzllch.h"
#include "kqzllchmsg.h"
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "kqzprb.h"

#include "kqz/bytes.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace kqz::lljb;
using kqz::llch::kEventSize;

// The jobber control block.
struct JobberControl {
    ISOCONNECTION *hConn = nullptr;
    HLOG hLog = nullptr;
    ISOSERVER *hServer = nullptr;
    ISOSESSION *hConsumer = nullptr;
    LS_SESSION_DATA *pSession = nullptr;
};

// What the start made, for the end to undo.
struct StartState {
    ISOSESSION *hDistInit = nullptr;
    void *pStartMsg = nullptr;
    bool memory = false;
    bool tables = false;
    bool database = false;
};

// How often a jobber waiting for its main program, or for a job, looks
// whether that program still runs: a jobber never outlives its server.
constexpr ULONG kStarterCheckMs = 1000;

std::string Joined(const std::string &server, const char *part)
{
    return (server + part).substr(0, kqz::llch::kNameMax);
}

// The start message goes to the main program as it stands: 10001 until the
// jobber is ready.
void SendStart(JobberControl &ctl, StartState &st)
{
    if (st.pStartMsg && LLsIsoSend(ctl.hLog, st.hDistInit, st.pStartMsg, kEventSize, ISO_SEND_WHOLE) == NO_ERROR)
        st.pStartMsg = nullptr;
}

APIRET Failed(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &what = {})
{
    Report(code, secondary, s, line, what, std::to_string(secondary));
    return code;
}

// Receives the main program's answer to the start message, looking now and
// then whether it still runs.
APIRET ReceiveStartAnswer(JobberControl &ctl, StartState &st, kqz::llch::StartAnswer &answer)
{
    const PID starter = DosQueryParentPid();
    for (;;) {
        void *reply = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = LLsIsoReceive(ctl.hLog, st.hDistInit, &reply, &cb, kStarterCheckMs, &from);
        if (rc == ISO_RC_TIMEOUT && DosQueryParentPid() == starter)
            continue;
        if (rc != NO_ERROR || !reply)
            return Failed(kRcStartReceive, rc, nullptr, __LINE__, "start answer");
        const kqz::llch::Event ev = kqz::llch::DecodeEvent(reply, cb);
        const bool whole = kqz::llch::DecodeStartAnswer(reply, cb, answer);
        (void)LLsIsoDeallocateMsg(ctl.hLog, st.hDistInit, reply);
        if (!whole || ev.code != kqz::llch::kEvStart || answer.tables == 0)
            return Failed(kRcStartAnswer, ev.code, nullptr, __LINE__, "start answer");
        return 0;
    }
}

APIRET Initialize(JobberControl &ctl, const std::string &server, std::unique_ptr<LS_SESSION_DATA> &block,
                  StartState &st)
{
    const std::string logFile = server + "\\" + kName + ".LOG";
    if (LogInit("JOB", LLsLogMessageTable, logFile.c_str(), 0, &ctl.hLog) != NO_ERROR)
        return Failed(kRcLog, 0, nullptr, __LINE__, logFile);
    LogText(ctl.hLog, "Connect to Communications Isolator");
    if (APIRET rc = LLsIsoConnect(ctl.hLog, Joined(server, "JOB").c_str(), &ctl.hConn))
        return Failed(kRcConnect, rc, nullptr, __LINE__);
    LogText(ctl.hLog, "Register as InitSrvr Client");
    if (APIRET rc = LLsIsoInitClient(ctl.hLog, Joined(server, "DISTINIT").c_str(), ctl.hConn, &st.hDistInit))
        return Failed(kRcDistInit, rc, nullptr, __LINE__);
    auto *start = static_cast<uint8_t *>(LLsIsoAllocateMsg(ctl.hLog, st.hDistInit, kEventSize));
    if (!start)
        return Failed(kRcStorage, 0, nullptr, __LINE__, "start message");
    kqz::llch::EncodeEvent(start, {kEvFailed, kName, static_cast<uint32_t>(DosQueryPid())});
    st.pStartMsg = start;

    LogText(ctl.hLog, "Register as Consumer Server Client");
    if (APIRET rc = LLsIsoInitClient(ctl.hLog, Joined(server, "CONS").c_str(), ctl.hConn, &ctl.hConsumer)) {
        SendStart(ctl, st);
        return Failed(kRcConsumer, rc, nullptr, __LINE__);
    }
    if (APIRET rc = LLsIsoInitServer(ctl.hLog, Joined(server, kName).c_str(), ctl.hConn, &ctl.hServer)) {
        SendStart(ctl, st);
        return Failed(kRcEndpoint, rc, nullptr, __LINE__);
    }
    block = std::make_unique<LS_SESSION_DATA>();
    LS_SESSION_DATA *s = block.get();
    std::memcpy(s->szServerName, server.data(), std::min(server.size(), sizeof s->szServerName - 1));
    s->hIsoConnection = ctl.hConn;
    s->hConsumerSession = ctl.hConsumer;

    LogText(ctl.hLog, "Access Database");
    std::memcpy(s->szDatabase, server.data(), std::min(server.size(), sizeof s->szDatabase - 1));
    (void)kqz::libdb::UseLibraryPlace(s->szDatabase);
    if (const int32_t sql = LdbStartUsingDatabase(s->szDatabase, 'S')) {
        SendStart(ctl, st);
        const std::string text = kqz::sql::LastSqlca().message;
        LogText(ctl.hLog, "Logger could not start using SQL database. \n   " + text.substr(0, 512));
        Report(kRcDatabase, static_cast<ULONG>(sql), nullptr, __LINE__, std::to_string(sql), text);
        return kRcDatabase;
    }
    st.database = true;

    kqz::llch::SetEventCode(st.pStartMsg, kqz::llch::kEvStart);
    if (LLsIsoSend(ctl.hLog, st.hDistInit, st.pStartMsg, kEventSize, ISO_SEND_WHOLE) != NO_ERROR)
        return Failed(kRcStartSend, 0, nullptr, __LINE__);
    st.pStartMsg = nullptr;
    kqz::llch::StartAnswer answer;
    if (APIRET rc = ReceiveStartAnswer(ctl, st, answer))
        return rc;

    if (MemInitialize(answer.group) != answer.group || answer.group == 0)
        return Failed(kRcInternal, 0, nullptr, __LINE__, "MemInitialize");
    st.memory = true;
    if (MemDefineMemoryUser(MEM_USER_JOIN) != NO_ERROR || MemSelectMemoryGroup(server.c_str()) != NO_ERROR)
        return Failed(kRcInternal, 0, nullptr, __LINE__, "MemSelectMemoryGroup");
    if (APIRET rc = LLsIsoEndClient(ctl.hLog, ctl.hConn, st.hDistInit))
        return Failed(kRcEndDistInit, rc, nullptr, __LINE__);
    st.hDistInit = nullptr;

    if (const int32_t rc = LLiAttachMemoryTables(server.c_str(), answer.tables))
        return Failed(kRcInternal, static_cast<ULONG>(rc), nullptr, __LINE__, "LLiAttachMemoryTables");
    st.tables = true;
    s->pMemTables = MemPointer(answer.tables);
    LLI_CONTROL_DATA control{};
    if (const int32_t rc = LLiSelectControlData(s, server.c_str(), &control)) {
        if (rc == LLI_TABLE_BUSY)
            Report(kRcTableBusy, static_cast<ULONG>(rc), s, __LINE__, std::to_string(rc), "Request", "Control",
                   "kqzplljb");
        return Failed(kRcInternal, static_cast<ULONG>(rc), s, __LINE__, "LLiSelectControlData");
    }
    // Generations that failed before are tried again.
    (void)LdbRetryAllBadDLLs(s, 1);
    std::memcpy(&s->control, &control, sizeof s->control);
    ctl.pSession = s;
    return 0;
}

// How the job loop ended.
enum class Ending { Stopped, Failed, Orphaned };

Ending JobLoop(JobberControl &ctl, LoadedModules &modules, HISO *phStopper)
{
    LS_SESSION_DATA *s = ctl.pSession;
    const PID starter = DosQueryParentPid();
    bool announce = true;
    for (;;) {
        if (announce)
            (void)LLsNotifyMonitor(ctl.hLog, s->szProcessorName, ctl.hConsumer, kEvJobberReady);
        announce = false;
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = LLsIsoReceiveMsgNEndClient(ctl.hLog, ctl.hServer, &msg, &cb, kStarterCheckMs, &from);
        if (rc == ISO_RC_TIMEOUT) {
            if (DosQueryParentPid() != starter)
                return Ending::Orphaned;
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST || rc == ISO_RC_UNKNOWN_HANDLE)
            continue;
        if (rc != NO_ERROR || !msg) {
            Report(kRcJobReceive, rc, s, __LINE__, std::to_string(rc));
            return Ending::Failed;
        }
        ISOMSGHDR head{};
        if (cb >= sizeof head)
            std::memcpy(&head, msg, sizeof head);
        // Only the isolator's notice ends a session; a partner's message of
        // its code is no job and is dropped as one.
        if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kEnd) {
            (void)LLsIsoDefaultEndClientProc(ctl.hLog, ctl.hServer, msg);
            continue;
        }
        // The server's shutdown stops the jobber with its 60-byte event of the stop's code,
        // which is no job: taken, as a job is, from the server's own process only.
        if (head.usCode == LLS_MSG_APPL && cb == kqz::llch::kEventSize &&
            kqz::llch::DecodeEvent(msg, cb).code == kJobStop && FromServerProcess(from)) {
            (void)IsoFreeMsg(ctl.hServer, msg);
            (void)LLsNotifyMonitor(ctl.hLog, s->szProcessorName, ctl.hConsumer, kEvJobberStopping);
            *phStopper = from;
            return Ending::Stopped;
        }
        LS_JOB_MESSAGE job{};
        const bool whole =
            head.usCode == LLS_MSG_APPL && cb == LLS_JOB_MESSAGE_SIZE && LLsDecodeJobMessage(msg, cb, &job) == NO_ERROR;
        (void)IsoFreeMsg(ctl.hServer, msg);
        if (!whole) {
            LogText(ctl.hLog, "Jobber dropped a message that is no job: code " + std::to_string(head.usCode) + ", " +
                                  std::to_string(cb) + " bytes");
            continue;
        }
        if (!FromServerProcess(from)) {
            LogText(ctl.hLog,
                    "Jobber dropped job " + std::to_string(job.usJobCode) + " from a process that is not the server's");
            continue;
        }
        announce = true;
        switch (job.usJobCode) {
        case LLS_JOB_GENERATE_ALL:
            (void)LLsGenerateAVTDLLs(s, modules);
            LLsGenerateViewDLLs(s, 0, modules);
            (void)RewriteBindList(s);
            modules.LoadValid(s);
            (void)DeleteStaleModules(s);
            break;
        case LLS_JOB_GENERATE_CLASSES:
            (void)LLsGenerateAVTDLLs(s, modules);
            (void)RewriteBindList(s);
            break;
        case LLS_JOB_GENERATE_VIEW:
            // A view number that names no view ends the job at its first read.
            LLsGenerateViewDLLs(s, static_cast<int16_t>(kqz::bytes::GetLe16(job.abJobData)), modules);
            (void)RewriteBindList(s);
            break;
        case kJobStop:
            (void)LLsNotifyMonitor(ctl.hLog, s->szProcessorName, ctl.hConsumer, kEvJobberStopping);
            *phStopper = from;
            return Ending::Stopped;
        default: {
            char text[96];
            std::snprintf(text, sizeof text, "Jobber received an unrecognized command code: %d, ignored",
                          static_cast<int>(job.usJobCode));
            LogText(ctl.hLog, text);
            Report(kRcUnknownJob, job.usJobCode, s, __LINE__, std::to_string(job.usJobCode));
        }
        }
    }
}

// Serves the endpoint's session requests and ends (nothing else) until done
// is set, at most about ten seconds: a session of the jobber's own opens and
// ends only while its endpoint receives.
void ServeWhile(JobberControl &ctl, const std::atomic<bool> &done)
{
    for (int i = 0; !done && i < 100; ++i) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LLsIsoReceiveMsgNEndClient(ctl.hLog, ctl.hServer, &msg, &cb, 100, &from) != NO_ERROR || !msg)
            continue;
        if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kEnd)
            (void)LLsIsoDefaultEndClientProc(ctl.hLog, ctl.hServer, msg);
        else
            (void)IsoFreeMsg(ctl.hServer, msg);
    }
}

// The end: the number of steps that failed. The refresh thread has been
// stopped by the caller: it must not touch the tables once they are left.
APIRET Terminate(JobberControl &ctl, std::unique_ptr<LS_SESSION_DATA> &block, StartState &st, HISO hAnswer,
                 uint16_t usCode)
{
    APIRET errors = 0;
    if (st.tables)
        LLiDetachMemoryTables();
    if (st.memory) {
        (void)MemSelectMemoryGroup(nullptr);
        (void)MemDefineMemoryUser(MEM_USER_LEAVE);
        (void)MemTerminate();
    }
    if (st.database) {
        LogText(ctl.hLog, "Stop using database");
        if (LdbStopUsingDatabase() != 0)
            ++errors;
    }
    if (st.pStartMsg && st.hDistInit)
        (void)LLsIsoDeallocateMsg(ctl.hLog, st.hDistInit, st.pStartMsg);
    if (st.hDistInit && LLsIsoEndClient(ctl.hLog, ctl.hConn, st.hDistInit) != NO_ERROR)
        ++errors;
    // The end message goes before the sessions end: a failure is told on the
    // consumer session itself.
    if (hAnswer) {
        auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(ctl.hLog, hAnswer, kEventSize));
        if (m) {
            kqz::llch::EncodeEvent(m, {usCode, kName, static_cast<uint32_t>(DosQueryPid())});
            if (LLsIsoSend(ctl.hLog, hAnswer, m, kEventSize, ISO_SEND_WHOLE) != NO_ERROR) {
                (void)LLsIsoDeallocateMsg(ctl.hLog, hAnswer, m);
                ++errors;
            }
        }
    }
    LogText(ctl.hLog, "Deregister as Consumer client");
    if (ctl.hConsumer && LLsIsoEndClient(ctl.hLog, ctl.hConn, ctl.hConsumer) != NO_ERROR)
        ++errors;
    // The jobber's own session has ended beside the loop (a session still open
    // goes with the disconnect).
    if (block && block->hJobberSession)
        ++errors;
    block.reset();
    ctl.pSession = nullptr;
    LogText(ctl.hLog, "Deregister as a Job Server server");
    if (ctl.hServer && LLsIsoEndServer(ctl.hLog, ctl.hConn, ctl.hServer) != NO_ERROR)
        ++errors;
    LogText(ctl.hLog, "Deregister as a Communications Isolator client");
    if (ctl.hConn && LLsIsoDisconnect(ctl.hLog, ctl.hConn) != NO_ERROR)
        ++errors;
    LogText(ctl.hLog, "-- Jobber brought down with " + std::to_string(errors) + " errors.");
    if (ctl.hLog && LogEnd(ctl.hLog) != NO_ERROR)
        ++errors;
    ctl.hLog = nullptr;
    if (errors)
        Report(kRcEndErrors, errors, nullptr, __LINE__, std::to_string(errors));
    return errors;
}

} // namespace

int main(int argc, char **argv)
{
    (void)LLsPrbSTRT("LIBSERVR", "KQZ", 0, nullptr, 0);
    if (argc < 2) {
        Report(kRcNoArgument, 0, nullptr, __LINE__);
        (void)LLsPrbSTOP();
        return static_cast<int>(kRcExit);
    }
    const std::string server(argv[1], strnlen(argv[1], kqz::llch::kNameMax));
    JobberControl ctl;
    std::unique_ptr<LS_SESSION_DATA> block;
    StartState st;
    // The name goes into file names: nothing but a server name is taken.
    if (!kqz::libdb::IsServerFileName(server) || Initialize(ctl, server, block, st) != 0) {
        (void)Terminate(ctl, block, st, nullptr, 0);
        (void)LLsPrbSTOP();
        return static_cast<int>(kRcExit);
    }
    LoadedModules modules;
    HISO hStopper = nullptr;
    Ending how;
    {
        TableRefresher refresher(*ctl.pSession, ctl.hLog, RefreshCheckMs(), RefreshDelayMs());
        refresher.Start();
        // A client of its own endpoint, so that jobs it submits reach itself. The
        // endpoint accepts it only while the job loop receives, so it is opened
        // beside the loop.
        std::atomic<bool> opened{false};
        std::thread own([&ctl, &server, &opened] {
            LS_SESSION_DATA *s = ctl.pSession;
            if (APIRET rc = LLsIsoInitClient(ctl.hLog, Joined(server, kName).c_str(), ctl.hConn, &s->hJobberSession))
                (void)Failed(kRcOwnClient, rc, s, __LINE__);
            opened = true;
        });
        how = JobLoop(ctl, modules, &hStopper);
        // A loop that ended at once still lets the session in, or the opener would
        // wait for ever; and the session ends while the endpoint still answers.
        ServeWhile(ctl, opened);
        std::atomic<bool> closed{false};
        std::thread closer([&ctl, &closed, &opened] {
            LS_SESSION_DATA *s = ctl.pSession;
            LogText(ctl.hLog, "Deregister as Jobber client");
            if (opened && s->hJobberSession && LLsIsoEndClient(ctl.hLog, ctl.hConn, s->hJobberSession) == NO_ERROR)
                s->hJobberSession = nullptr;
            closed = true;
        });
        ServeWhile(ctl, closed);
        // A thread still waiting is left to the process's end.
        if (opened)
            own.join();
        else
            own.detach();
        if (closed)
            closer.join();
        else
            closer.detach();
        refresher.Stop();
    }
    modules.FreeAll();
    const APIRET errors = how == Ending::Stopped  ? Terminate(ctl, block, st, hStopper, kEvStopped)
                          : how == Ending::Failed ? Terminate(ctl, block, st, ctl.hConsumer, kEvFailed)
                                                  : Terminate(ctl, block, st, nullptr, 0);
    (void)LLsPrbSTOP();
    return static_cast<int>(errors);
}
