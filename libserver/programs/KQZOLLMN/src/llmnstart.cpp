// Start-up and shutdown of a library server, on the distributor thread.
//
// Start-up makes, in this order, the events and the instance mutex (a second
// server of the same name stops there, before it has made anything), the
// directories and the log, the database use, the isolator objects, the
// shared memory group with the catalogue tables, the consumer, the jobber and
// the processors; the public endpoint comes last. Shutdown undoes it in the
// reverse order and lets work end: the public endpoint first, then the
// consumer, the processors (each asked to stop, an active one after the
// request block it runs), the jobber, shared memory, the isolator, the log.
// What a killed main program leaves, its children and jobber notice (their
// parent is gone) and end; the kernel drops its named objects with it.
#include "llmnint.h"

#include "kqzllchmsg.h"
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "kqzlli.h"
#include "kqzmem.h"

#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <cstring>
#include <memory>

namespace kqz::llmn {

void Inform(LS_SERVER_CONTROL *c, const std::string &text)
{
    // Written to the component log whatever its classes, as an error is.
    if (c && c->hLog)
        (void)LogMessage(c->hLog, LOG_CLASS_ERROR | LOG_CLASS_INFO, LLS_LOG_TEXT, kSource, __LINE__, text.c_str());
    if (c && c->hwndMain) {
        auto box = std::make_unique<std::string>(text);
        if (WinPostMsg(c->hwndMain, kLmnWmInform, MPFROMP(box.get()), MPVOID))
            (void)box.release(); // the main window's now
    }
}

ULONG SettingMs(const char *name, ULONG defaultS, ULONG maxS)
{
    const char *v = std::getenv(name);
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : 0;
    const bool ok = v && *v && end && *end == '\0' && n >= 1 && n <= static_cast<long>(maxS);
    return static_cast<ULONG>(ok ? n : defaultS) * 1000u;
}

namespace {

// Opens a client session to a server that the other side registers about
// now: retried while the isolator does not know the name yet.
APIRET OpenSession(LS_SERVER_CONTROL *c, const std::string &server, ULONG ms, ISOSESSION **out)
{
    const uint64_t until = NowMs() + ms;
    for (;;) {
        const APIRET rc = LLsIsoInitClient(c->hLog, server.c_str(), c->hConn, out);
        if (rc == NO_ERROR)
            return 0;
        if ((rc != ISO_RC_NOT_IN_TABLE && rc != ISO_RC_NOT_REACHED) || NowMs() >= until)
            return rc;
        DosSleep(25);
    }
}

// The 60-byte notice of a code on a session: 0 or the send's code.
APIRET SendEvent(LS_SERVER_CONTROL *c, HISO session, uint16_t code)
{
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(c->hLog, session, kqz::llch::kEventSize));
    if (!m)
        return kLmnNoStorage;
    kqz::llch::EncodeEvent(m, {code, c->szServerName, static_cast<uint32_t>(DosQueryPid())});
    const APIRET rc = LLsIsoSend(c->hLog, session, m, kqz::llch::kEventSize, ISO_SEND_WHOLE);
    if (rc != NO_ERROR)
        (void)LLsIsoDeallocateMsg(c->hLog, session, m);
    return rc;
}

// Asks a processor to stop and waits for its answer and its end; killed
// when it does not end in time. 0 when it answered.
APIRET StopProcessor(LS_SERVER_CONTROL *c, LS_PROCESSOR *p, ULONG answerMs)
{
    APIRET rc = kLmnInternal;
    if (p->hSession && SendEvent(c, p->hSession, kLmnEvStop) == NO_ERROR) {
        void *answer = nullptr;
        ULONG cb = 0;
        HISO from = nullptr; // the receive takes no missing output: without it the answer was never read
        if (LLsIsoReceive(c->hLog, p->hSession, &answer, &cb, answerMs, &from) == NO_ERROR && answer) {
            if (kqz::llch::DecodeEvent(answer, cb).code == kLmnEvStop)
                rc = 0;
            (void)LLsIsoDeallocateMsg(c->hLog, p->hSession, answer);
        }
    }
    if (rc != 0)
        Trace(c, std::string("processor did not answer the stop: ") + p->szName);
    if (!WaitEnd(p->pid, rc == 0 ? kProcessorEndMs + kKillWaitMs : kProcessorEndMs))
        Kill(c, p->pid);
    if (p->hSession) {
        (void)LLsIsoEndClient(c->hLog, c->hConn, p->hSession);
        p->hSession = nullptr;
    }
    return rc;
}

// The instance mutex, held by the distributor thread for the server's life:
// a second server of the name finds it held; one that died holding it hands
// it on, so a killed server does not block the next start.
APIRET TakeInstance(const char *name, HMTX *h)
{
    APIRET rc = DosCreateMutexSem(name, h, 0, 1);
    if (rc != ERROR_DUPLICATE_NAME)
        return rc;
    rc = DosOpenMutexSem(name, h);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return rc;
    rc = DosRequestMutexSem(*h, 0);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        return NO_ERROR;
    (void)DosCloseMutexSem(*h);
    return rc;
}

} // namespace

APIRET StartJobber(LS_SERVER_CONTROL *c)
{
    c->ullJobberStartedMs = NowMs();
    const bool debug = c->ulDebugMode == 2 && std::getenv("KQZDEBUGGER");
    const PID pid = Spawn(c, kJobberProgram, {c->szServerName}, c->ulDebugMode == 2);
    if (pid == 0)
        return kLmnJobberStart;
    if (APIRET rc = Handshake(c, c->hJobberInit, pid, debug ? kDebugHandshakeMs : HandshakeMs(), kLmnJobberAnswer,
                              kLmnSession, 0)) {
        Kill(c, pid);
        return rc == kLmnStartMessage ? kLmnJobberAnswer : rc;
    }
    ISOSESSION *session = nullptr;
    APIRET opened = 0;
    {
        // The jobber ends its start-up session before it serves; its end is
        // answered meanwhile, or the jobber would wait out the end's time-out.
        EndPump pump(c->hJobberInit);
        opened = OpenSession(c, std::string(c->szServerName) + "JOBBER", HandshakeMs(), &session);
    }
    if (opened != 0) {
        Kill(c, pid);
        return kLmnSession;
    }
    {
        std::lock_guard lk(c->pool);
        if (c->pSession->hJobberSession)
            (void)LLsIsoEndClient(c->hLog, c->hConn, c->pSession->hJobberSession);
        c->pSession->hJobberSession = session;
        c->jobberPid = pid;
    }
    // Every start of a jobber writes the bind list and loads the modules.
    if (LLsSubmitJob(LLS_JOB_GENERATE_ALL, nullptr, c->pSession) != 0)
        Report(c, kLmnSubmitJob, __LINE__);
    return 0;
}

} // namespace kqz::llmn

using namespace kqz::llmn;

extern "C" {

APIRET LLsInitializeServer(const char *pszFullServerName, const char *pszServerName, const char *pszConfigId,
                           uint32_t ulDebugMode, ISOCONNECTION **phConn, ISOSERVER **phPublic, ISOSESSION **phConsumer,
                           HWND hwndDistributor, HWND hwndStatus, LS_SERVER_CONTROL *c)
{
    if (phConn)
        *phConn = nullptr;
    if (phPublic)
        *phPublic = nullptr;
    if (phConsumer)
        *phConsumer = nullptr;
    if (!pszFullServerName || !pszServerName || !*pszServerName || !pszConfigId || !c || !phConn || !phPublic ||
        !phConsumer) {
        Report(c, kLmnNoData, __LINE__);
        return kLmnNoData;
    }
    const std::string server = pszServerName;
    std::memset(c->szServerName, 0, sizeof c->szServerName);
    std::memcpy(c->szServerName, server.data(), std::min(server.size(), sizeof c->szServerName - 1));
    c->ulDebugMode = ulDebugMode;
    c->hwndStatus = hwndStatus;

    if (DosCreateEventSem(nullptr, &c->hevDormant, 0, 0) != NO_ERROR ||
        DosCreateEventSem(nullptr, &c->hevConsumer, 0, 0) != NO_ERROR) {
        Report(c, kLmnSemaphore, __LINE__);
        return kLmnSemaphore;
    }
    if (TakeInstance(("\\SEM32\\" + server + "_SYSSEM").c_str(), &c->hmtxInstance) != NO_ERROR) {
        c->hmtxInstance = 0;
        Report(c, kLmnInstance, __LINE__, server);
        return kLmnInstance;
    }
    const char *root = LLsGetEnvString(nullptr, "KQZROOT");
    if (!root || !*root) {
        Report(c, kLmnNoRoot, __LINE__);
        return kLmnNoRoot;
    }
    c->root = root;
    (void)LLsCreateDirectory(nullptr, (c->root + "/" + server).c_str());
    (void)LLsCreateDirectory(nullptr, (c->root + "/" + server + "/DLL").c_str());
    // Owner-only, as the logs in them are.
    for (const std::string &dir : {c->root + "/LOG", c->root + "/LOG/" + server}) {
        if (KqzMakeOwnerFolder(dir.c_str()) != NO_ERROR) {
            Report(c, kLmnDirectory, __LINE__, dir);
            return kLmnDirectory;
        }
    }
    if (LogInit("MON", LLsLogMessageTable, (server + "\\" + server + ".LOG").c_str(), 0, &c->hLog) != NO_ERROR) {
        c->hLog = nullptr;
        Report(c, kLmnLog, __LINE__);
        return kLmnLog;
    }
    (void)LogMessage(c->hLog, LOG_CLASS_INFO, LLS_LOG_INITIALIZING, kSource, __LINE__, server.c_str());

    // There is no database manager to start: the database is used directly.
    // It must exist; nothing here ever makes one.
    (void)kqz::libdb::UseLibraryPlace(server);
    if (int32_t sql = LdbStartUsingDatabase(server.c_str(), 'S')) {
        const kqz::sql::Sqlca &ca = kqz::sql::LastSqlca();
        const bool unreachable = sql != kqz::sql::kNoSuchDatabase && std::strncmp(ca.state, "08", 2) == 0;
        const APIRET code = unreachable ? kLmnDatabaseManager : kLmnDatabase;
        if (unreachable)
            Trace(c, "Error starting Database Manager");
        Trace(c, ca.message.substr(0, 254));
        Report(c, code, __LINE__, server, std::to_string(sql));
        return code;
    }
    // A database that opens without the catalogue was never made a library
    // database: it is no library database, not a catalogue that fails to load.
    if (!kqz::libdb::HoldsCatalogue()) {
        (void)LdbStopUsingDatabase();
        Trace(c, "the database holds no library tables");
        Report(c, kLmnDatabase, __LINE__, server, std::to_string(kqz::sql::kUndefinedObject));
        return kLmnDatabase;
    }

    if (LLsIsoConnect(c->hLog, server.c_str(), phConn) != NO_ERROR) {
        *phConn = nullptr;
        Report(c, kLmnConnect, __LINE__);
        return kLmnConnect;
    }
    c->hConn = *phConn;
    if (LLsIsoInitServer(c->hLog, (server + "DISTINIT").c_str(), c->hConn, &c->hJobberInit) != NO_ERROR) {
        c->hJobberInit = nullptr;
        Report(c, kLmnJobberServer, __LINE__);
        return kLmnJobberServer;
    }

    c->ulMemoryHandle = MemInitialize(0);
    if (c->ulMemoryHandle == 0) {
        Report(c, kLmnMemory, __LINE__);
        return kLmnMemory;
    }
    if (MemDefineMemoryGroup(MEM_GROUP_CREATE, server.c_str(), kGroupBytes) != NO_ERROR) {
        Report(c, kLmnMemory, __LINE__);
        return kLmnMemory;
    }
    if (MemDefineMemoryUser(MEM_USER_JOIN) != NO_ERROR || MemSelectMemoryGroup(server.c_str()) != NO_ERROR) {
        Report(c, kLmnMemoryUser, __LINE__);
        return kLmnMemoryUser;
    }
    c->ownSession = std::make_unique<LS_SESSION_DATA>();
    c->pSession = c->ownSession.get();
    std::memcpy(c->pSession->szServerName, c->szServerName, sizeof c->pSession->szServerName);
    ULONG tables = 0;
    if (int32_t rc = LLiCreateMemoryTables(server.c_str(), &tables)) {
        Report(c, rc == LLI_NO_TABLE_MUTEX ? kLmnSemaphore : kLmnTables, __LINE__, std::to_string(rc));
        return rc == LLI_NO_TABLE_MUTEX ? kLmnSemaphore : kLmnTables;
    }
    c->fTables = true;
    c->ulMemTables = tables;
    c->pSession->pMemTables = MemPointer(tables);

    LLI_CONTROL_DATA control{};
    uint16_t n = 0, target = 0, maximum = 0, fourth = 0;
    const int16_t crc = LLsLoadMemControlData(c->pSession, server.c_str(), pszConfigId, &control,
                                              c->pSession->achTablePrefix, &n, &target, &maximum, &fourth);
    if (crc != 0) {
        const APIRET code = crc == kLoaderNoRow          ? kLmnNoControlRow
                            : crc == 7685 || crc == 7686 ? kLmnNotBound
                                                         : kLmnControlRow;
        (void)LLsPrbMSG(code, 2, static_cast<ULONG>(crc), nullptr, kSource, __LINE__, pszConfigId,
                        std::to_string(crc).c_str(), nullptr, nullptr);
        return code;
    }
    std::memcpy(&c->pSession->control, &control, sizeof control);
    // The other tables; the control row is loaded already.
    using Loader = int16_t (*)(LS_SESSION_DATA *);
    for (Loader load : {LLsLoadMemObjServers, LLsLoadMemCollections, LLsLoadMemAttrDefs, LLsLoadMemClassDefs,
                        LLsLoadMemViewDefs, LLsLoadMemPatrons, LLsLoadMemNLSLanguages, LLsLoadMemPrivileges,
                        LLsLoadMemPatronGroups, LLsLoadMemQueryExprs, LLsLoadMemStaticQueries})
        if (int16_t rc = load(c->pSession)) {
            Report(c, kLmnTableLoad, __LINE__, std::to_string(rc));
            return kLmnTableLoad;
        }
    // The tables are loaded; the program itself needs the database no more,
    // and an open connection would only hold back the children's work.
    (void)LdbCommit();
    (void)LdbStopUsingDatabase();
    {
        std::lock_guard lk(c->pool);
        c->usProcessors = n;
        c->usDormantTarget = n;
        c->usDormantMax = n;
        c->usReserved = 0;
        c->processors.assign(n, LS_PROCESSOR{});
        for (uint16_t i = 0; i < n; ++i) {
            LS_PROCESSOR &p = c->processors[i];
            const std::string name = LLsProcessorName(i);
            std::memcpy(p.szName, name.c_str(), name.size() + 1);
            p.ucState = PROC_INANIMATE;
            p.changed = std::time(nullptr);
        }
        std::fill(std::begin(c->ausCounters), std::end(c->ausCounters), 0);
        c->ausCounters[PROC_INANIMATE] = n;
    }

    ULONG posts = 0;
    (void)DosResetEventSem(c->hevConsumer, &posts);
    c->hwndDistributor = hwndDistributor;
    c->consumerPool = LLsMakeConsumerPool(c);
    c->consumerSetup = std::make_unique<ConsumerSetup>();
    ConsumerSetup &setup = *c->consumerSetup;
    setup.server = server;
    setup.debugMode = ulDebugMode;
    setup.statsFile = c->root + "/LOG/" + server + "/LBLSStat.txt";
    setup.log = c->hLog;
    setup.mainWindow = c->hwndMain;
    setup.distributorWindow = hwndDistributor;
    setup.pool = c->consumerPool.get();
    setup.consumerEvent = c->hevConsumer;
    setup.session = c->pSession;
    setup.database = server;
    if (LLsStartConsumer(&setup) != 0) {
        Report(c, kLmnConsumerStart, __LINE__);
        return kLmnConsumerStart;
    }
    c->fConsumerStarted = true;
    if (DosWaitEventSem(c->hevConsumer, kConsumerStartMs) != NO_ERROR) {
        Report(c, kLmnConsumerWait, __LINE__);
        return kLmnConsumerWait;
    }
    if (DosResetEventSem(c->hevConsumer, &posts) != NO_ERROR) {
        Report(c, kLmnConsumerReset, __LINE__);
        return kLmnConsumerReset;
    }
    if (OpenSession(c, server + "CONS", kConsumerStartMs, phConsumer) != 0) {
        *phConsumer = nullptr;
        Report(c, kLmnSession, __LINE__, "CONS");
        return kLmnSession;
    }

    if (APIRET rc = StartJobber(c)) {
        Report(c, rc, __LINE__, "JOBBER");
        return rc;
    }

    if (LLsIsoInitServer(c->hLog, (server + "PRODINIT").c_str(), c->hConn, &c->hProdInit) != NO_ERROR) {
        c->hProdInit = nullptr;
        Report(c, kLmnSession, __LINE__, "PRODINIT");
        return kLmnSession;
    }
    if (LLsProduceDormantProcessors(c->hConn, c->hProdInit, c) != 0) {
        std::lock_guard lk(c->pool);
        const uint16_t dormant = c->ausCounters[PROC_DORMANT];
        if (dormant == 0) {
            Report(c, kLmnNoFirstProcessor, __LINE__);
            return kLmnNoFirstProcessor;
        }
        char text[200];
        std::snprintf(text, sizeof text,
                      "Only %hu of %hu processors could be started.  The server will operate with %hu processors.",
                      dormant, c->usProcessors, dormant);
        Inform(c, text);
        // The records beyond the new N stay as they are (starting or failed)
        // and are never used.
        c->usProcessors = dormant;
    }
    // The start-up endpoint stays: processors that end are replaced through it.

    // The public endpoint, raw: its session requests are handed on, never
    // accepted here.
    if (IsoInitServer(c->hConn, pszFullServerName, hwndDistributor, ISO_WM_MESSAGE, ISO_EP_WINDOW, ISO_SRV_RAWINIT, 0,
                      0, phPublic) != NO_ERROR) {
        *phPublic = nullptr;
        Report(c, kLmnSession, __LINE__, pszFullServerName);
        return kLmnSession;
    }
    (void)LogMessage(c->hLog, LOG_CLASS_INFO, LLS_LOG_SERVER_STARTED, kSource, __LINE__, server.c_str());
    return 0;
}

APIRET LLsTerminateServer(ISOCONNECTION *hConn, ISOSERVER *hPublic, ISOSESSION *hConsumer, LS_SERVER_CONTROL *c)
{
    if (!c)
        return kLmnInternal;
    unsigned errors = 0;
    auto step = [&](bool ok, ULONG line) {
        if (!ok) {
            ++errors;
            Report(c, kLmnInternal, line);
        }
    };
    (void)LogMessage(c->hLog, LOG_CLASS_INFO, LLS_LOG_TERMINATING, kSource, __LINE__, c->szServerName);
    // 1. No new session request.
    if (hPublic)
        step(LLsIsoEndServer(c->hLog, hConn, hPublic) == NO_ERROR, __LINE__);
    // Nothing is replaced from here on.
    {
        std::lock_guard lk(c->pool);
        c->fStopping = true;
    }
    StopKeeper(c);
    // 2. The consumer.
    if (hConsumer) {
        bool ended = false;
        if (SendEvent(c, hConsumer, kLmnEvShutdown) == NO_ERROR)
            ended = DosWaitEventSem(c->hevConsumer, kConsumerEndMs) == NO_ERROR;
        step(ended, __LINE__);
        step(LLsIsoEndClient(c->hLog, hConn, hConsumer) == NO_ERROR, __LINE__);
    }
    if (c->fConsumerStarted && DosWaitEventSem(c->hevConsumer, 0) == NO_ERROR)
        c->fConsumerStarted = false;
    // 3. The processors: every one is stopped, even when the consumer did not
    //    end, so that no process of the server is left.
    for (size_t i = 0; i < c->processors.size(); ++i) {
        LS_PROCESSOR *p = &c->processors[i];
        uint8_t state = 0;
        {
            std::lock_guard lk(c->pool);
            state = p->ucState;
            if (state == PROC_DORMANT || state == PROC_ACTIVE) {
                c->dormant.erase(std::remove(c->dormant.begin(), c->dormant.end(), static_cast<uint16_t>(i)),
                                 c->dormant.end());
                LLsChangeProcessorState(c->hLog, "Distributor", p, PROC_STOPPING, c->ausCounters);
            }
        }
        if (state == PROC_DORMANT)
            step(StopProcessor(c, p, kJobberAnswerMs) == 0, __LINE__);
        else if (state == PROC_ACTIVE)
            (void)StopProcessor(c, p, kProcessorStopMs);
        else if (p->pid && !Ended(p->pid))
            Kill(c, p->pid);
        std::lock_guard lk(c->pool);
        if (p->hSession) {
            (void)LLsIsoEndClient(c->hLog, hConn, p->hSession);
            p->hSession = nullptr;
        }
        p->pid = 0;
        if (p->ucState != PROC_INANIMATE)
            LLsChangeProcessorState(c->hLog, "Distributor", p, PROC_INANIMATE, c->ausCounters);
    }
    // 4. The jobber.
    if (c->pSession && c->pSession->hJobberSession) {
        ISOSESSION *js = c->pSession->hJobberSession;
        bool answered = false;
        if (SendEvent(c, js, kLmnEvShutdown) == NO_ERROR) {
            void *answer = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LLsIsoReceive(c->hLog, js, &answer, &cb, kJobberAnswerMs, &from) == NO_ERROR && answer) {
                answered = cb == kqz::llch::kEventSize && kqz::llch::DecodeEvent(answer, cb).code == kLmnEvShutdown;
                (void)LLsIsoDeallocateMsg(c->hLog, js, answer);
            }
        }
        step(answered, __LINE__);
        if (!(answered && WaitEnd(c->jobberPid, kJobberEndMs)))
            Kill(c, c->jobberPid);
        (void)LLsIsoEndClient(c->hLog, hConn, js);
        c->pSession->hJobberSession = nullptr;
    } else if (c->jobberPid) {
        Kill(c, c->jobberPid);
    }
    c->jobberPid = 0;
    if (c->fConsumerStarted) {
        // A consumer that did not end is waited for a last time before the
        // memory it reads goes.
        if (DosWaitEventSem(c->hevConsumer, kConsumerEndMs) == NO_ERROR)
            c->fConsumerStarted = false;
    }
    // 5. Shared memory.
    if (c->fTables) {
        LLiDetachMemoryTables();
        c->fTables = false;
    }
    if (c->ulMemoryHandle) {
        (void)MemSelectMemoryGroup(nullptr);
        (void)MemDefineMemoryUser(MEM_USER_LEAVE);
        (void)MemDefineMemoryGroup(MEM_GROUP_DELETE, c->szServerName, 0);
        step(MemTerminate() == NO_ERROR, __LINE__);
        c->ulMemoryHandle = 0;
    }
    if (kqz::sql::Connected())
        (void)LdbStopUsingDatabase();
    // 6. The isolator.
    for (ISOSERVER **srv : {&c->hProdInit, &c->hJobberInit})
        if (*srv) {
            (void)LLsIsoEndServer(c->hLog, hConn, *srv);
            *srv = nullptr;
        }
    if (hConn)
        step(LLsIsoDisconnect(c->hLog, hConn) == NO_ERROR, __LINE__);
    c->hConn = nullptr;
    // 7. The log.
    (void)LogMessage(c->hLog, LOG_CLASS_INFO, LLS_LOG_SERVER_ENDED, kSource, __LINE__, c->szServerName,
                     static_cast<unsigned>(errors));
    if (c->hLog)
        (void)LogEnd(c->hLog);
    c->hLog = nullptr;
    // 8. The instance mutex.
    if (c->hmtxInstance) {
        (void)DosReleaseMutexSem(c->hmtxInstance);
        (void)DosCloseMutexSem(c->hmtxInstance);
        c->hmtxInstance = 0;
    }
    return errors ? 1 : 0;
}

} // extern "C"
