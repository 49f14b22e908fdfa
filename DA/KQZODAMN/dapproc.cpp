// The request daemon's client records and the handlers of its queue's messages.
#include "dapint.h"

#include "kqzcmn.h"
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzstor.h"

#include "kqz/bytes.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace kqz::damn {

namespace {

// The process that owns the queue of an endpoint opened with IsoQueueConnect.
PID QueueOwner(PISOQ ep)
{
    ISOQINFOIMAGE image{};
    if (IsoQueueQueryQInfo(ep, &image) != NO_ERROR)
        return 0;
    ISOQINFO info{};
    IsoQInfoDecode(&image, &info);
    return info.pidOwner;
}

// Opens an endpoint on a queue named by a client; only a queue that the
// client's own process owns is answered on.
APIRET OpenClientQueue(const std::string &name, PID owner, PISOQ *ep)
{
    *ep = nullptr;
    if (name.empty())
        return ERROR_INVALID_NAME;
    APIRET rc = IsoQueueConnect(ISOQ_KIND_QUEUE, name.c_str(), 0, 0, ep);
    if (rc != NO_ERROR)
        return rc;
    if (QueueOwner(*ep) != owner || owner == 0) {
        (void)IsoQueueDisconnect(*ep);
        *ep = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

// Writes a reply (with the response block, when given) on an open endpoint.
APIRET WriteReply(PISOQ ep, const dmn::ReplyMsg &r, void *response, uint32_t cbResponse)
{
    dmn::ReplyMsgImage image{};
    dmn::EncodeReplyMsg(r, image);
    // The record travels inside the element, copied: a giveable buffer of its own would cost a
    // shared memory object for every answer.
    if (response && r.type == dmn::kReplyRequest && r.responseId == dmn::kResponseBehind) {
        // The element is the record and the response it names: the record goes in the room left
        // for it at the start.
        std::memcpy(response, image.data(), dmn::kReplyMsgLen);
        return IsoQueueWriteMsg(ep, response, cbResponse, 0, dmn::kPriorityLow);
    }
    if (response) {
        const QUEUEBLOCK block{response, cbResponse};
        return IsoQueueWriteMsgBlocks(ep, image.data(), dmn::kReplyMsgLen, 1, &block, 0, dmn::kPriorityLow);
    }
    return IsoQueueWriteMsg(ep, image.data(), dmn::kReplyMsgLen, 0, dmn::kPriorityLow);
}

// Endpoints on a client's request reply queues kept at most: its connection keeps a few for
// its next requests, and makes more only while more requests are pending at once.
constexpr size_t kKeptAnswerEndpoints = 4;

uint32_t RandomId()
{
    static std::random_device rd;
    static std::mutex mu;
    std::lock_guard lk(mu);
    uint32_t v = 0;
    while (v == 0)
        v = rd();
    return v;
}

} // namespace

APIRET AnswerQueue(const std::string &queue, PID owner, const dmn::ReplyMsg &r, void *response, uint32_t cbResponse)
{
    PISOQ ep = nullptr;
    APIRET rc = OpenClientQueue(queue, owner, &ep);
    if (rc != NO_ERROR)
        return rc;
    rc = WriteReply(ep, r, response, cbResponse);
    (void)IsoQueueDisconnect(ep);
    return rc;
}

AnswerEndpoints::~AnswerEndpoints()
{
    for (auto &[name, ep] : open_)
        (void)IsoQueueDisconnect(ep);
}

APIRET AnswerEndpoints::Answer(const std::string &queue, PID owner, const dmn::ReplyMsg &r, void *response,
                               uint32_t cbResponse)
{
    std::lock_guard lk(lock_);
    auto kept = std::find_if(open_.begin(), open_.end(), [&](const auto &e) { return e.first == queue; });
    if (kept != open_.end()) {
        // A write that fails left the response ours: it goes on an endpoint opened anew, on the
        // queue only if that process owns it still.
        if (WriteReply(kept->second, r, response, cbResponse) == NO_ERROR)
            return NO_ERROR;
        (void)IsoQueueDisconnect(kept->second);
        open_.erase(kept);
    }
    PISOQ ep = nullptr;
    APIRET rc = OpenClientQueue(queue, owner, &ep);
    if (rc != NO_ERROR)
        return rc;
    rc = WriteReply(ep, r, response, cbResponse);
    if (rc != NO_ERROR) {
        (void)IsoQueueDisconnect(ep);
        return rc;
    }
    if (open_.size() >= kKeptAnswerEndpoints) {
        (void)IsoQueueDisconnect(open_.front().second);
        open_.erase(open_.begin());
    }
    open_.emplace_back(queue, ep);
    return NO_ERROR;
}

APIRET AnswerRequest(const Request &r, const dmn::ReplyMsg &a, void *response, uint32_t cbResponse)
{
    return r.answers->Answer(r.replyQueue, r.clientPid, a, response, cbResponse);
}

void AnswerRequestError(Daemon &d, const Request &r, APIRET code)
{
    dmn::ReplyMsg a;
    a.type = dmn::kReplyRequest;
    a.code = static_cast<uint16_t>(code);
    a.value = r.number;
    // The request's own reply queue is where the client waits for this
    // request; the connection's queue is where the system always answered
    // errors. Both get it.
    if (!r.replyQueue.empty()) {
        const APIRET rc = AnswerRequest(r, a);
        if (rc != NO_ERROR) {
            d.Report(kRcCannotWrite, __FILE__, __LINE__, rc);
            d.Log(LOG_CLASS_ERROR, kLogSendFailed, __FILE__, __LINE__, static_cast<int>(rc));
        }
    }
    if (!r.connectionQueue.empty())
        (void)AnswerQueue(r.connectionQueue, r.clientPid, a);
}

uint16_t DecideMode(const danet::RequestView &view, bool singleThread)
{
    // A chain that leaves the block decides nothing (the worker refuses it).
    if (singleThread || !view.headerOk)
        return dmn::kModeStaysOpen;
    return view.chain.endsTransaction ? dmn::kModeEndsTransaction : dmn::kModeStaysOpen;
}

uint16_t DecideMode(std::span<const uint8_t> block, bool singleThread)
{
    return DecideMode(danet::ParseRequest(block), singleThread);
}

APIRET Daemon::AnswerClient(Client &c, const dmn::ReplyMsg &r)
{
    if (!c.reply)
        return ERROR_INVALID_HANDLE;
    return WriteReply(c.reply, r, nullptr, 0);
}

Client *Daemon::ClientOf(const dmn::QueueMsg &m, PID writer)
{
    auto it = clients_.find(m.clientRecord);
    if (it == clients_.end() || it->second->pid != writer || it->second->clientId != m.clientId)
        return nullptr;
    return it->second.get();
}

bool Daemon::Dispatch(const dmn::QueueMsg &m, PID writer, BlockPtr block, uint32_t blockSize)
{
    switch (m.type) {
    case dmn::kMsgTerminate: return false;
    case dmn::kMsgConnect: Connect(m, writer); return true;
    case dmn::kMsgThreadFailed:
    case dmn::kMsgWorkerFailed:
    case dmn::kMsgWorkerEnded:
        // Only the daemon's own threads report their end.
        if (writer == DosQueryPid()) {
            RemoveThread(m.threadWord);
            SweepDeadClients();
        }
        return true;
    case dmn::kMsgDisconnect:
    case dmn::kMsgConnectLibrary:
    case dmn::kMsgDisconnectLibrary:
    case dmn::kMsgEndRequest:
    case dmn::kMsgGiveElement: break;
    default: return true; // 6, 8, 9, 10, 12, 15 and others: read and dropped
    }
    Client *c = ClientOf(m, writer);
    if (!c) {
        Log(LOG_CLASS_ERROR, kLogBadMessage, __FILE__, __LINE__, static_cast<unsigned>(m.type));
        return true;
    }
    switch (m.type) {
    case dmn::kMsgDisconnect: Disconnect(clients_.find(m.clientRecord)); break;
    case dmn::kMsgDisconnectLibrary: DisconnectLibrary(*c); break;
    case dmn::kMsgEndRequest: EndRequest(*c, m, std::move(block), blockSize); break;
    case dmn::kMsgGiveElement: GiveElement(*c, m); break;
    case dmn::kMsgConnectLibrary: {
        // Each request number of the range is answered as a request without block.
        const uint32_t first = m.firstRequest;
        const uint32_t last = m.lastRequest;
        if (last < first)
            break;
        const uint32_t count = last - first >= kMaxConnectLibraryRange ? kMaxConnectLibraryRange : last - first + 1;
        for (uint32_t i = 0; i < count; ++i) {
            dmn::QueueMsg one = m;
            one.type = dmn::kMsgEndRequest;
            one.requestNumber = first + i;
            one.replyQueue.clear();
            one.blockId = dmn::kNoBlock;
            one.blockLength = 0;
            EndRequest(*c, one, nullptr, 0);
        }
        break;
    }
    default: break;
    }
    return true;
}

void Daemon::Connect(const dmn::QueueMsg &m, PID writer)
{
    SweepDeadClients();
    auto c = std::make_unique<Client>();
    c->pid = writer;
    c->name = m.clientName;
    c->replyQueue = m.replyQueue;
    // A client whose reply queue cannot be had (or is not its own) cannot be answered.
    if (OpenClientQueue(m.replyQueue, writer, &c->reply) != NO_ERROR) {
        Log(LOG_CLASS_ERROR, kLogBadMessage, __FILE__, __LINE__, static_cast<unsigned>(m.type));
        return;
    }
    do {
        c->recordId = nextRecordId_++;
    } while (c->recordId == 0 || clients_.count(c->recordId));
    c->clientId = RandomId();
    APIRET rc = IsoConnect(c->replyQueue.c_str(), &c->conn);
    if (rc != NO_ERROR) {
        Log(LOG_CLASS_ERROR, kLogNoIsolator, __FILE__, __LINE__, static_cast<int>(rc));
    } else if (SemMuxCreateSem(nullptr, &c->mux, 0, nullptr, DC_SEM_SHARED | DCMW_WAIT_ALL) != NO_ERROR) {
        c->mux = 0;
        rc = kRcNoSemaphore;
    }
    dmn::ReplyMsg r;
    r.type = dmn::kReplyConnect;
    r.code = static_cast<uint16_t>(rc);
    if (rc == NO_ERROR) {
        r.value = c->clientId;
        r.clientRecord = c->recordId;
    }
    (void)AnswerClient(*c, r);
    if (rc != NO_ERROR) {
        ReleaseClient(*c);
        return;
    }
    clients_.emplace(c->recordId, std::move(c));
}

void Daemon::DisconnectLibrary(Client &c)
{
    if (!c.openWorker)
        return;
    c.openWorker->Push(Work{dmn::kMsgDisconnectLibrary, nullptr});
    c.openWorker.reset();
}

namespace {

// A disconnected client's last worker has ended: its record goes.
void CleanUpClient(void *arg)
{
    std::unique_ptr<Client> c(static_cast<Client *>(arg));
    ULONG user = 0;
    APIRET rc;
    do {
        rc = SemMuxWaitSem(c->mux, SEM_INDEFINITE_WAIT, &user);
    } while (rc == NO_ERROR || rc == ERROR_TIMEOUT);
    (void)SemMuxCloseSem(c->mux);
    if (c->conn)
        (void)IsoDisconnect(c->conn);
}

} // namespace

void Daemon::Disconnect(std::map<uint32_t, std::unique_ptr<Client>>::iterator it)
{
    std::unique_ptr<Client> c = std::move(it->second);
    clients_.erase(it);
    ReleaseClientParts(c->pid);
    DisconnectLibrary(*c);
    dmn::ReplyMsg r;
    r.type = dmn::kReplyDisconnect;
    ULONG running = 0;
    if (c->mux && SemMuxQuerySem(c->mux, &running) != NO_ERROR)
        running = 0;
    PISOQ reply = std::exchange(c->reply, nullptr);
    if (running > 0) {
        // Workers of the client still run: the record outlives the answer
        // and goes with the last of them.
        Client *raw = c.release();
        if (CmnBeginThread(&CleanUpClient, kThreadStack, raw, nullptr) == -1) {
            c.reset(raw);
            r.code = kRcNoThread;
        }
    }
    if (c)
        ReleaseClient(*c);
    if (reply) {
        (void)WriteReply(reply, r, nullptr, 0);
        (void)IsoQueueDisconnect(reply);
    }
}

void Daemon::ReleaseClient(Client &c)
{
    if (c.openWorker)
        c.openWorker->Push(Work{dmn::kMsgDisconnectLibrary, nullptr});
    c.openWorker.reset();
    if (c.mux)
        (void)SemMuxCloseSem(c.mux);
    c.mux = 0;
    if (c.conn)
        (void)IsoDisconnect(c.conn);
    c.conn = nullptr;
    if (c.reply)
        (void)IsoQueueDisconnect(c.reply);
    c.reply = nullptr;
}

void Daemon::SweepDeadClients()
{
    // A client process that ended without saying goodbye leaves its record;
    // once none of its workers runs any more the record goes.
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client &c = *it->second;
        ULONG running = 0;
        if (c.mux && SemMuxQuerySem(c.mux, &running) != NO_ERROR)
            running = 0;
        if (running == 0 && DosProcessState(c.pid) == PROCSTATE_DEAD) {
            const PID pid = c.pid;
            ReleaseClient(c);
            it = clients_.erase(it);
            ReleaseClientParts(pid);
        } else {
            ++it;
        }
    }
}

void Daemon::ReleaseParts(Request &r)
{
    r.held.End();
    for (const std::string &key : r.view.storeKeys)
        if (shelf_ && !flights_.Holds(key))
            shelf_->Withdraw(key, r.clientPid);
    r.view.storeKeys.clear();
}

void Daemon::ReleaseClientParts(PID pid)
{
    // A process's parts are its own, not one connection's: they go with its
    // last one (a part that a request of the daemon names stays for it).
    for (const auto &[id, c] : clients_)
        if (c->pid == pid)
            return;
    if (shelf_)
        (void)shelf_->FreeIf([&](const danet::HeldPart &p) { return p.handedBy == pid && !flights_.Holds(p.key); });
}

void Daemon::Housekeep()
{
    // A part handed over for storing goes once its client process has ended
    // or it has waited the hold time for a request that never came; a part
    // received for the workstation goes when no client took it in that time.
    // Whatever a request of the daemon names stays.
    if (shelf_)
        (void)shelf_->FreeIf([&](const danet::HeldPart &p) {
            if (p.handedBy != 0 && flights_.Holds(p.key))
                return false;
            return p.heldMs >= options_.holdMs || p.handerEnded;
        });
}

void Daemon::GiveElement(Client &c, const dmn::QueueMsg &m)
{
    dmn::ReplyMsg r;
    r.type = dmn::kReplyElementGiven;
    // The storage goes to the process that asked, as the kernel names it.
    const APIRET rc = shelf_ ? shelf_->Give(m.element, c.pid) : lcst::kRcNoStore;
    r.code = static_cast<uint16_t>(rc);
    if (AnswerClient(c, r) == kRcNoMemory)
        Report(kRcNoMemory, __FILE__, __LINE__, kRcNoMemory);
}

void Daemon::RemoveThread(TID tid)
{
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
        if (it->tid != tid)
            continue;
        if (it->event) {
            (void)SemMuxDeleteSem(it->mux, it->event);
            (void)SemCloseEventSem(it->event);
        }
        threads_.erase(it);
        return;
    }
}

void Daemon::EndRequest(Client &c, const dmn::QueueMsg &m, BlockPtr block, uint32_t blockSize)
{
    ++c.requests;
    auto r = std::make_unique<Request>();
    r->number = m.requestNumber;
    r->releaseFlag = m.releaseFlag;
    r->blockLength = m.blockLength;
    r->clientPid = c.pid;
    r->replyQueue = m.replyQueue;
    r->connectionQueue = c.replyQueue;
    r->answers = c.answers;
    if (!block) {
        Report(kRcNoRequestBlock, __FILE__, __LINE__, 0);
        Log(LOG_CLASS_ERROR, kLogNoRequestBlock, __FILE__, __LINE__);
        AnswerRequestError(*this, *r, kRcNoBlock);
        return;
    }
    r->block = std::move(block);
    r->blockSize = blockSize;
    const uint32_t seen = r->blockLength < blockSize ? r->blockLength : blockSize;
    const std::span<const uint8_t> seenBlock(static_cast<const uint8_t *>(r->block.get()), seen);
    r->view = danet::ParseRequest(seenBlock);
    r->mode = DecideMode(r->view, options_.singleThread);
    // The parts the request will store stay while it waits for its worker.
    r->held = flights_.Hold(r->view.storeKeys);
    if (!c.openWorker) {
        StartWorker(c, std::move(r));
        return;
    }
    const bool ends = r->mode == dmn::kModeEndsTransaction;
    Work w{dmn::kMsgForwardedRequest, std::move(r)};
    if (!c.openWorker->Push(std::move(w))) {
        // The worker has ended on its own (its client seemed gone): a new one runs it.
        c.openWorker.reset();
        StartWorker(c, std::move(w.request));
        return;
    }
    // The worker ends after this request; the client's next one starts another.
    if (ends)
        c.openWorker.reset();
}

void Daemon::StartWorker(Client &c, std::unique_ptr<Request> r)
{
    HEV event = 0;
    if (SemCreateEventSem(nullptr, &event, 0, 0) != NO_ERROR) {
        AnswerRequestError(*this, *r, kRcNoSemaphore);
        return;
    }
    const uint16_t mode = r->mode;
    auto start = std::make_unique<WorkerStart>();
    start->daemon = this;
    start->clientConn = c.conn;
    if (mode == dmn::kModeStaysOpen)
        start->queue = std::make_shared<WorkQueue>();
    start->first = std::move(r);
    std::shared_ptr<WorkQueue> queue = start->queue;
    WorkerStart *raw = start.release();
    const int32_t tid = CmnBeginThread(&DmnEndRequestThread, kThreadStack, raw, nullptr);
    if (tid == -1) {
        start.reset(raw);
        (void)SemCloseEventSem(event);
        AnswerRequestError(*this, *start->first, kRcNoThread);
        return;
    }
    ThreadEntry e;
    e.tid = static_cast<TID>(tid);
    e.kind = mode == dmn::kModeStaysOpen ? kThreadWorker : kThreadOneRequest;
    e.queue = queue;
    e.mux = c.mux;
    e.event = event;
    // The worker's event stands in the client's mux-wait set while the worker
    // runs; a disconnected client's record waits for the set to empty.
    const SEMRECORD rec{event, static_cast<ULONG>(tid)};
    if (!c.mux || SemMuxAddSem(c.mux, &rec) != NO_ERROR) {
        (void)SemCloseEventSem(event);
        e.event = 0;
    }
    threads_.push_front(std::move(e));
    if (mode == dmn::kModeStaysOpen)
        c.openWorker = std::move(queue);
}

} // namespace kqz::damn
