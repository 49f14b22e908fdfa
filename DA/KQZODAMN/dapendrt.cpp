// A transaction worker: runs one client's library
// transaction on its own session to the library server.
#include "dapint.h"

#include "kqzcmn.h"
#include "kqzlcblk.h"
#include "kqzstor.h"

#include "kqz/dos_proc.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kqz::damn {

namespace {

// Responses up to this size travel inside the answer's element, behind its
// record: a shared block of their own would cost a shared memory object, a
// mapping and its page faults on each side, and the unmaps, for a few
// hundred bytes of replies.
constexpr uint64_t kResponseInElementMax = 16 * 1024;

// A response on its way to the client: in the answer's element (room for the
// record first), or in a block of its own.
struct Response {
    std::vector<uint8_t> element;
    BlockPtr block;
};

class Worker {
public:
    explicit Worker(WorkerStart &s)
        : d_(*s.daemon), conn_(s.clientConn), queue_(std::move(s.queue)), tid_(DosQueryTid())
    {
    }

    void Run(std::unique_ptr<Request> first);

private:
    void Trace(const char *what) { d_.Log(LOG_CLASS_INFO, kLogWorkerTrace, __FILE__, __LINE__, long(tid_), what); }
    APIRET RunRequest(Request &r);
    APIRET Exchange(Request &r, const lcblk::LibRequestBlock &h, void **answer, ULONG *cbAnswer, uint32_t *sent);
    Response Respond(Request &r, uint8_t *replies, uint32_t cbReplies, dmn::ReplyMsg &a);
    void Deliver(Request &r, const dmn::ReplyMsg &a, Response response);
    void EndSession();
    void CloseSession();
    void LoseSession();
    std::optional<Work> Next(PID client);

    Daemon &d_;
    ISOCONNECTION *conn_;
    std::shared_ptr<WorkQueue> queue_;
    TID tid_;
    ISOSESSION *session_ = nullptr;
    bool transactionEnded_ = true;
};

void Worker::EndSession()
{
    if (session_)
        (void)IsoDeferredEndClient(conn_, session_, 0);
    session_ = nullptr;
    transactionEnded_ = true;
}

// Ends the session and waits until the library server has taken the end,
// the session's logon with it.
void Worker::CloseSession()
{
    if (session_)
        (void)IsoEndClient(conn_, session_);
    session_ = nullptr;
    transactionEnded_ = true;
}

// A session whose partner is gone, or whose exchange broke off, cannot carry
// the transaction further.
void Worker::LoseSession()
{
    CloseSession();
}

APIRET Worker::Exchange(Request &r, const lcblk::LibRequestBlock &h, void **answer, ULONG *cbAnswer, uint32_t *sent)
{
    const std::span<const uint8_t> block(static_cast<const uint8_t *>(r.block.get()), r.blockLength);
    bool withConnect = false;
    if (!session_) {
        char server[ISO_NAME_LEN] = {};
        std::strncpy(server, h.szDatabase, sizeof server - 1);
        APIRET rc =
            IsoInitClient2(conn_, server, nullptr, ISO_EP_QUEUE, 0, 0, &session_, ISO_PRIORITY_NONE, kSessionOpenMs);
        if (rc != NO_ERROR) {
            session_ = nullptr;
            const std::string code = std::to_string(rc);
            d_.Report(kRcNoLibraryServer, __FILE__, __LINE__, rc, server, code.c_str());
            d_.Log(LOG_CLASS_ERROR, kLogNoClient, __FILE__, __LINE__, static_cast<int>(rc));
            return rc;
        }
        withConnect = true;
    }
    // A log-on or log-off asked for on a session kept open (-s, or a
    // transaction left open) still needs its connect order: without it the
    // library server would never hear of it.
    const bool switchesLogon = h.ulRequestMode == lcblk::kModeConnect || h.ulRequestMode == lcblk::kModeDisconnect;
    const bool freshSession = withConnect;
    withConnect = withConnect || switchesLogon;
    // A session opened for a request that never leaves has had no connect
    // order: it cannot serve the next request either.
    auto unsent = [&](APIRET code) {
        if (freshSession)
            EndSession();
        return code;
    };
    danet::NetRequest net;
    APIRET rc = danet::MeasureRequest(r.view, block, withConnect, net);
    if (rc != NO_ERROR)
        return unsent(rc);
    auto *msg = static_cast<uint8_t *>(IsoAllocMsg(session_, ISO_MSG_DATA, sizeof(ISOMSGHDR) + net.cbBody));
    if (!msg)
        return unsent(kRcNoMemory);
    const std::span<uint8_t> body(msg + sizeof(ISOMSGHDR), net.cbBody);
    std::memset(body.data(), 0, body.size());
    danet::Flights::Ticket ticket;
    rc = danet::ConvertRequestToNetwork(session_, r.view, block, withConnect, d_.endpointId(), body, d_.flights(),
                                        ticket);
    if (rc != NO_ERROR) {
        (void)IsoFreeMsg(session_, msg);
        return unsent(rc);
    }
    transactionEnded_ = net.endsTransaction;
    rc = IsoSend(session_, 0, static_cast<ULONG>(sizeof(ISOMSGHDR) + net.cbBody), msg, ISO_SEND_WHOLE);
    if (rc != NO_ERROR) {
        (void)IsoFreeMsg(session_, msg);
        LoseSession();
        return rc;
    }
    // The library server answers once per request; only the isolator's word
    // that the partner is gone (or another failure of the receive) ends the wait.
    rc = IsoReceive(session_, SEM_INDEFINITE_WAIT, answer, cbAnswer, nullptr);
    if (rc != NO_ERROR) {
        *answer = nullptr;
        LoseSession();
        return rc;
    }
    *sent = h.usNumOrders + (withConnect ? 1u : 0u);
    return NO_ERROR;
}

APIRET Worker::RunRequest(Request &r)
{
    // The block's own length word must agree with what the message says and
    // with the block that came, before anything goes to the library server.
    const lcblk::LibRequestBlock &h = r.view.header;
    if (r.blockLength > r.blockSize || !r.view.headerOk || h.ulTotalLength != r.blockLength) {
        d_.ReleaseParts(r);
        return kRcLengthMismatch;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    uint32_t sent = 0;
    APIRET rc = Exchange(r, h, &answer, &cb, &sent);
    // Whatever the object servers did not fetch by now they never will.
    d_.ReleaseParts(r);
    if (rc != NO_ERROR)
        return rc;
    auto *bytes = static_cast<uint8_t *>(answer);
    const uint32_t cbBody = cb > sizeof(ISOMSGHDR) ? static_cast<uint32_t>(cb - sizeof(ISOMSGHDR)) : 0;
    const danet::NetReplies replies =
        danet::ConvertAnswerFromNetwork(session_, std::span<uint8_t>(bytes + sizeof(ISOMSGHDR), cbBody), sent);
    dmn::ReplyMsg a;
    Response response = Respond(r, bytes + sizeof(ISOMSGHDR), replies.bytes, a);
    (void)IsoFreeMsg(session_, answer);
    // A logged-off session serves no further request, nor does one whose
    // connect the library server refused (that ends the session's logon,
    // a kept one's too): the next request opens a session of its own and
    // logs on again. A session that is not kept past the transaction's end
    // is ended before the client hears the answer: every session logs on
    // of its own, and the client's next request, on a session of its own,
    // must not find this one's logon still counted (a second logon to the
    // uniqueness rules, a logon elsewhere to a password change).
    if (h.ulRequestMode == lcblk::kModeDisconnect || replies.connectCode != 0 || r.mode == dmn::kModeEndsTransaction)
        CloseSession();
    Deliver(r, a, std::move(response));
    return NO_ERROR;
}

// The response to a request that the library server answered: the request
// block as sent and the replies behind it; *a the answer that carries it.
Response Worker::Respond(Request &r, uint8_t *replies, uint32_t cbReplies, dmn::ReplyMsg &a)
{
    a = dmn::ReplyMsg{};
    a.type = dmn::kReplyRequest;
    a.value = r.number;
    a.releaseFlag = r.releaseFlag;
    // The response: the request block as sent (its passwords wiped: a
    // response lives on in the element store) and the replies behind it.
    const uint64_t total = uint64_t{r.blockLength} + cbReplies;
    Response out;
    uint8_t *p = nullptr;
    if (total <= kResponseInElementMax) {
        try {
            out.element.resize(dmn::kReplyMsgLen + total);
            p = out.element.data() + dmn::kReplyMsgLen;
            a.responseId = dmn::kResponseBehind;
        } catch (const std::bad_alloc &) {
        }
    } else if (total <= UINT32_MAX) {
        out.block.reset(CmnGetStorage(static_cast<ULONG>(total)));
        p = static_cast<uint8_t *>(out.block.get());
        a.responseId = dmn::kFirstBlockId;
    }
    if (p) {
        std::memcpy(p, r.block.get(), r.blockLength);
        lcblk::WipePasswords(p);
        std::memcpy(p + r.blockLength, replies, cbReplies);
        a.responseLength = static_cast<uint32_t>(total);
    } else {
        a.responseId = dmn::kNoBlock;
        Trace("couldn't get storage.  PutInMemory = FALSE");
    }
    r.block.reset();
    return out;
}

void Worker::Deliver(Request &r, const dmn::ReplyMsg &a, Response response)
{
    const bool inElement = !response.element.empty();
    void *data = inElement ? response.element.data() : response.block.get();
    const auto cb = inElement ? static_cast<uint32_t>(response.element.size()) : a.responseLength;
    const APIRET rc = AnswerRequest(r, a, data, cb);
    if (rc != NO_ERROR) {
        d_.Report(kRcCannotWrite, __FILE__, __LINE__, rc);
        d_.Log(LOG_CLASS_ERROR, kLogSendFailed, __FILE__, __LINE__, static_cast<int>(rc));
    } else {
        Trace("client response sent");
    }
}

// The next work; a worker that keeps an idle session ends it after the
// daemon's time-out, and a worker whose client process has died stops
// waiting for it.
std::optional<Work> Worker::Next(PID client)
{
    ULONG idleLeft = d_.options().idleMs;
    for (;;) {
        const bool idling = session_ && transactionEnded_;
        const ULONG slice = idling && idleLeft < kClientCheckMs ? idleLeft : kClientCheckMs;
        if (std::optional<Work> w = queue_->Pop(slice))
            return w;
        if (idling) {
            idleLeft -= slice;
            if (idleLeft == 0) {
                EndSession();
                idleLeft = d_.options().idleMs;
            }
        }
        if (client && DosProcessState(client) == PROCSTATE_DEAD)
            return Work{dmn::kMsgDisconnectLibrary, nullptr};
    }
}

void Worker::Run(std::unique_ptr<Request> first)
{
    Trace("started");
    Trace("processing");
    const PID client = first ? first->clientPid : 0;
    bool terminated = false;
    std::optional<Work> w = Work{dmn::kMsgForwardedRequest, std::move(first)};
    for (;;) {
        bool stop = false;
        if (w->type == dmn::kMsgForwardedRequest && w->request) {
            Request &r = *w->request;
            const APIRET rc = RunRequest(r);
            if (rc != NO_ERROR) {
                r.block.reset();
                AnswerRequestError(d_, r, rc);
            }
            stop = r.mode == dmn::kModeEndsTransaction;
        } else if (w->type == dmn::kMsgTerminate) {
            EndSession();
            terminated = stop = true;
        } else if (w->type == dmn::kMsgDisconnectLibrary) {
            EndSession();
            stop = true;
        } else {
            d_.Report(kRcUnexpected, __FILE__, __LINE__, w->type);
            d_.Log(LOG_CLASS_ERROR, kLogBadMessage, __FILE__, __LINE__, static_cast<unsigned>(w->type));
        }
        if (stop || !queue_)
            break;
        w = Next(client);
    }
    // A terminate that came after the last work taken is answered as well:
    // the main thread waits for it.
    if (queue_ && queue_->Close())
        terminated = true;
    Trace("ended");
    EndSession();
    // A terminate is acknowledged on the sync queue, where the main thread
    // waits for it; any other end is told on the daemon queue.
    const APIRET rc = d_.ReportThread(terminated ? dmn::kMsgTerminate : dmn::kMsgWorkerEnded, tid_, terminated);
    if (rc != NO_ERROR) {
        d_.Report(kRcCannotWrite, __FILE__, __LINE__, rc);
        d_.Log(LOG_CLASS_ERROR, kLogSendFailed, __FILE__, __LINE__, static_cast<int>(rc));
    }
}

} // namespace

void DmnEndRequestThread(void *arg)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart *>(arg));
    std::unique_ptr<Request> first = std::move(start->first);
    Worker w(*start);
    start.reset();
    w.Run(std::move(first));
}

} // namespace kqz::damn
