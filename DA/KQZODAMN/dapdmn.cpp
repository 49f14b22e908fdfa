// The request daemon's start, queue loop and end.
#include "dapint.h"

#include "kqzcmn.h"
#include "kqzprb.h"
#include "kqzstor.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kqz::damn {

void BlockFree::operator()(void *p) const
{
    // A client's connection lends the same request block for each of its
    // requests: the block stays mapped for the next one.
    if (p)
        (void)DosReleaseMem(p);
}

bool WorkQueue::Push(Work &&w)
{
    {
        std::lock_guard lk(mu_);
        if (closed_)
            return false;
        items_.push_back(std::move(w));
    }
    cv_.notify_one();
    return true;
}

bool WorkQueue::Close()
{
    std::lock_guard lk(mu_);
    closed_ = true;
    bool terminate = false;
    for (const Work &w : items_)
        terminate = terminate || w.type == dmn::kMsgTerminate;
    items_.clear();
    return terminate;
}

std::optional<Work> WorkQueue::Pop(ULONG ms)
{
    std::unique_lock lk(mu_);
    auto ready = [&] { return !items_.empty(); };
    if (ms == SEM_INDEFINITE_WAIT)
        cv_.wait(lk, ready);
    else if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), ready))
        return std::nullopt;
    Work w = std::move(items_.front());
    items_.pop_front();
    return w;
}

Daemon::Daemon(const Options &options) : options_(options) {}

Daemon::~Daemon() = default;

void Daemon::Report(APIRET msg, const char *source, ULONG line, APIRET rc, const char *ins1, const char *ins2)
{
    (void)UtlPrbMsg(msg, PRB_SEV_ERROR, nullptr, source, line, rc, nullptr, ins1, ins2);
}

APIRET Daemon::ReportThread(uint16_t type, uint32_t word, bool toSync)
{
    PISOQ to = toSync ? sync_ : queue_;
    if (!to)
        return ERROR_INVALID_HANDLE;
    dmn::QueueMsg m;
    m.type = type;
    m.threadWord = word;
    dmn::QueueMsgImage image{};
    (void)dmn::EncodeQueueMsg(m, image);
    std::lock_guard lk(writeMu_);
    void *buf = IsoQueueAllocMsgBuf(to, dmn::kQueueMsgLen);
    if (!buf)
        return kRcNoMemory;
    std::memcpy(buf, image.data(), image.size());
    const APIRET rc = IsoQueueWriteMsg(to, buf, dmn::kQueueMsgLen, 0, dmn::kPriorityHigh);
    if (rc != NO_ERROR)
        (void)IsoQueueFreeMsgBuf(to, buf);
    return rc;
}

namespace {

// Ends the program before its log is open.
int InitFailed(APIRET rc)
{
    (void)UtlPrbMsg(kRcInitFailed, PRB_SEV_ERROR, kProblemComponent, __FILE__, __LINE__, rc, nullptr);
    std::printf("Daemon.exe:  error code %d during initialization!\n", static_cast<int>(rc));
    std::fflush(stdout);
    return static_cast<int>(rc);
}

} // namespace

int Daemon::Start()
{
    // The run mutex is held for the daemon's whole life and never released:
    // its owner-died state is how the stop program learns that we ended. A
    // daemon that ended left the mutex behind; its next one takes it over.
    APIRET rc = SemCreateMtxSem(kRunMutexName, &runMutex_);
    if (rc == ERROR_DUPLICATE_NAME)
        rc = SemOpenMtxSem(kRunMutexName, &runMutex_);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        rc = SemMtxSemRequest(runMutex_, SEM_IMMEDIATE_RETURN, nullptr);
    if (rc == ERROR_SEM_OWNER_DIED)
        rc = NO_ERROR;
    if (rc != NO_ERROR)
        return InitFailed(rc);

    rc = UtlPrbStrt(kProblemComponent, &prbLevel_);
    prbStarted_ = rc == NO_ERROR;
    if (rc == NO_ERROR)
        rc = LogInit(kLogComponent, kLogTable, kLogFile, 0, &log_);
    if (rc != NO_ERROR)
        return InitFailed(rc);
    auto failed = [&](APIRET code, ULONG text, ULONG line) {
        Report(kRcInitFailed, __FILE__, line, code);
        Log(LOG_CLASS_ERROR, text, __FILE__, line, static_cast<int>(code));
        return static_cast<int>(code);
    };
    rc = IsoConnect(kIsolatorName, &conn_);
    if (rc != NO_ERROR)
        return failed(rc, kLogNoInit, __LINE__);
    rc = lcst::LstConnectListMgr(kStoreServer, lcst::kDaemonName, nullptr, 0, &store_);
    if (rc != NO_ERROR)
        return failed(rc, kLogNoInit, __LINE__);
    shelf_ = danet::MakeStoreShelf(store_);

    rc = IsoQueueCreate(kDaemonQueueName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &queue_);
    if (rc != NO_ERROR) {
        Report(kRcNoQueue, __FILE__, __LINE__, rc);
        Log(LOG_CLASS_ERROR, kLogNoWorkQueue, __FILE__, __LINE__, static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    rc = IsoQueueCreate(kSyncQueueName, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &sync_);
    if (rc != NO_ERROR) {
        Report(kRcNoQueue, __FILE__, __LINE__, rc);
        Log(LOG_CLASS_ERROR, kLogNoWorkQueue, __FILE__, __LINE__, static_cast<int>(rc));
        return static_cast<int>(rc);
    }

    // The object endpoint: its thread reports failures through the hooks and
    // its unexpected end on the daemon queue, as any daemon thread does.
    danet::EndpointHooks hooks;
    hooks.log = [this](uint16_t text, const std::string &insert) {
        // The endpoint's texts take a number as their insert, but for its trace.
        const int number = std::atoi(insert.c_str());
        switch (text) {
        case kLogEndpointTrace:
            Log(LOG_CLASS_INFO, text, __FILE__, __LINE__, static_cast<long>(DosQueryTid()), insert.c_str());
            break;
        case kLogNoServer: Log(LOG_CLASS_ERROR, text, __FILE__, __LINE__, danet::kEndpointName, number); break;
        case kLogSendFailed:
        case kLogNoIsolator:
        case kLogBadMessage: Log(LOG_CLASS_ERROR, text, __FILE__, __LINE__, number); break;
        default: Log(LOG_CLASS_ERROR, text, __FILE__, __LINE__); break;
        }
    };
    hooks.report = [this](APIRET code, const std::string &insert) {
        Report(code, __FILE__, __LINE__, code, insert.empty() ? nullptr : insert.c_str());
    };
    hooks.ended = [this](bool terminated) {
        if (!terminated)
            (void)ReportThread(dmn::kMsgThreadFailed, DosQueryTid(), false);
    };
    endpoint_ = std::make_unique<danet::ObjectEndpoint>(*shelf_, flights_, std::move(hooks));
    rc = endpoint_->Start();
    if (rc != NO_ERROR) {
        rc = kRcNoThread;
    } else {
        char kind = 0;
        char name[ISO_NETID_LEN] = {};
        char qualifier[ISO_NETPARM_LEN] = {};
        rc = IsoGetNetID(conn_, danet::kEndpointName, &kind, name, qualifier);
        if (rc != NO_ERROR) {
            const std::string code = std::to_string(rc);
            Report(kRcNoNetId, __FILE__, __LINE__, rc, danet::kEndpointName, code.c_str());
            Log(LOG_CLASS_ERROR, kLogNoNetId, __FILE__, __LINE__, danet::kEndpointName, static_cast<int>(rc));
        } else {
            endpointId_.kind = kind;
            endpointId_.name = name;
            endpointId_.qualifier = qualifier;
        }
    }
    if (rc != NO_ERROR)
        return static_cast<int>(rc);

    // The optional exit module is resolved; nothing in the daemon turns on
    // the switch that would call it, so it is never called.
    char fail[256] = {};
    if (DosLoadModule(fail, sizeof fail, kExitModule, &exitModule_) == NO_ERROR) {
        PFN entry = nullptr;
        if (DosQueryProcAddr(exitModule_, 0, kExitEntry, &entry) != NO_ERROR)
            entry = nullptr;
        (void)entry;
    }
    return 0;
}

namespace {

// One element read from a queue the daemon owns: its message decoded (none
// when it is not a DMNQUEUEMSG), its writer as the kernel names it, and the
// request block the message names, when it is an end request. Every other
// block the element carried is freed unused.
struct Received {
    std::optional<dmn::QueueMsg> msg;
    PID writer = 0;
    BlockPtr block;
    uint32_t blockSize = 0;
};

APIRET ReadQueued(PISOQ queue, ULONG ms, Received &out)
{
    void *buf = nullptr;
    ULONG cb = 0, blocks = 0, prio = 0;
    QUEUEBLOCK block[QUE_MAX_BLOCKS] = {};
    out = Received{};
    const APIRET rc = IsoQueueReadMsgBlocks(queue, ms, &buf, &cb, &blocks, block, &out.writer, &prio);
    if (rc != NO_ERROR)
        return rc;
    if (buf) {
        out.msg = dmn::DecodeQueueMsg(std::span<const uint8_t>(static_cast<const uint8_t *>(buf), cb));
        (void)IsoQueueFreeMsgBuf(queue, buf);
    }
    for (ULONG i = 0; i < blocks && i < QUE_MAX_BLOCKS; ++i) {
        BlockPtr b(block[i].pb);
        if (out.msg && out.msg->type == dmn::kMsgEndRequest && out.msg->blockId == i + dmn::kFirstBlockId) {
            out.block = std::move(b);
            out.blockSize = block[i].cb;
        }
    }
    return NO_ERROR;
}

// A report of one of the daemon's own threads that it has ended.
bool IsThreadEnd(const Received &r)
{
    const uint16_t t = r.msg ? r.msg->type : 0;
    return r.writer == DosQueryPid() &&
           (t == dmn::kMsgThreadFailed || t == dmn::kMsgWorkerFailed || t == dmn::kMsgWorkerEnded);
}

uint64_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

void Daemon::Loop()
{
    // The housekeeping of the element store runs between messages, a quarter
    // of the hold time apart and at least every 2 s, so that a part whose
    // client has ended goes soon.
    const ULONG every = std::clamp<ULONG>(options_.holdMs / 4, 20, kClientCheckMs);
    for (;;) {
        const uint64_t now = SteadyMs();
        if (now >= nextHousekeepMs_) {
            Housekeep();
            nextHousekeepMs_ = now + every;
        }
        Received r;
        const APIRET rc = ReadQueued(queue_, static_cast<ULONG>(nextHousekeepMs_ - now), r);
        if (rc == ERROR_TIMEOUT || rc == ERROR_QUE_EMPTY)
            continue;
        if (rc != NO_ERROR)
            return;
        if (!r.msg) {
            Log(LOG_CLASS_ERROR, kLogBadMessage, __FILE__, __LINE__, 0u);
            continue;
        }
        if (!Dispatch(*r.msg, r.writer, std::move(r.block), r.blockSize))
            return;
    }
}

bool Daemon::AwaitAcknowledge(TID tid)
{
    // Only the daemon's own threads acknowledge; one that names another
    // thread (which came too late for its own wait) is not this one's.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcknowledgeMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        Received r;
        if (ReadQueued(sync_, static_cast<ULONG>(left.count()), r) != NO_ERROR)
            return false;
        if (r.msg && r.writer == DosQueryPid() && r.msg->type == dmn::kMsgTerminate &&
            (r.msg->threadWord == tid || !r.msg->threadWord))
            return true;
    }
}

void Daemon::TerminateThreads()
{
    // Threads that ended while the loop was ending have said so on the daemon
    // queue; they are not waited for. Whatever else waits there goes unanswered.
    Received r;
    while (queue_ && ReadQueued(queue_, SEM_IMMEDIATE_RETURN, r) == NO_ERROR)
        if (IsThreadEnd(r))
            RemoveThread(r.msg->threadWord);
    // Workers were put at the head of the list, the endpoint at its tail.
    for (ThreadEntry &e : threads_) {
        if (e.kind == kThreadOneRequest) {
            // A one-request worker has no queue to be told on; the process's end takes it.
            Report(kRcNoAcknowledge, __FILE__, __LINE__, 0, std::to_string(e.tid).c_str());
            Log(LOG_CLASS_ERROR, kLogTerminated, __FILE__, __LINE__, static_cast<long>(e.tid));
            continue;
        }
        if (!e.queue->Push(Work{dmn::kMsgTerminate, nullptr}))
            continue; // ended already; its report is still on the daemon queue
        if (!AwaitAcknowledge(e.tid)) {
            Report(kRcNoAcknowledge, __FILE__, __LINE__, ERROR_TIMEOUT, std::to_string(e.tid).c_str());
            Log(LOG_CLASS_ERROR, kLogTerminated, __FILE__, __LINE__, static_cast<long>(e.tid));
        }
    }
    threads_.clear();
    if (endpoint_ && endpoint_->Running())
        (void)endpoint_->Stop(conn_);
}

void Daemon::CloseDown()
{
    endpoint_.reset();
    if (shelf_)
        shelf_->ReleaseAll();
    if (store_)
        (void)lcst::LstDisconnectListMgr(store_);
    store_ = nullptr;
    for (auto &[id, c] : clients_)
        ReleaseClient(*c);
    clients_.clear();
    if (conn_)
        (void)IsoDisconnect(conn_);
    conn_ = nullptr;
    if (queue_)
        (void)IsoQueueDestroy(queue_);
    queue_ = nullptr;
    if (sync_)
        (void)IsoQueueDestroy(sync_);
    sync_ = nullptr;
    if (exitModule_)
        (void)DosFreeModule(exitModule_);
    exitModule_ = 0;
    if (log_)
        (void)LogEnd(log_);
    log_ = nullptr;
    if (prbStarted_)
        (void)UtlPrbStop();
    prbStarted_ = false;
}

int Daemon::Run()
{
    int status = Start();
    if (status == 0)
        Loop();
    TerminateThreads();
    CloseDown();
    // The run mutex stays ours until the process ends.
    return status;
}

} // namespace kqz::damn
