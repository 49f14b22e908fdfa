/*
 * The request daemon KQZODAMN, inside: its context, the records of its
 * clients and threads, and the requests its transaction workers run.
 *
 * One main thread reads \QUEUES\KQZODAMN and is the only one that changes
 * the client records and the thread list. A client's open library
 * transaction runs on a worker thread that takes the client's further
 * requests from an in-process work queue; a request that ends a transaction
 * while none is open runs on a worker of its own. Workers report their end
 * on the daemon queue, and acknowledge a terminate on the sync queue
 * \QUEUES\KQZODASY, which the main thread reads only while it waits for them.
 *
 * Nothing a client wrote is trusted: a message counts only when the kernel
 * says its writer is the process that connected the client record it names,
 * and answers go only to queues that process owns.
 */
#ifndef KQZ_DAPINT_H
#define KQZ_DAPINT_H

#include "dapnet.h"
#include "dapopts.h"
#include "kqzdmnmsg.h"
#include "kqzisoq.h"
#include "kqzlcst.h"
#include "kqzli.h"
#include "kqzsem.h"
#include "kqztrace.h"

#include "kqz/dos_base.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::damn {

// Names the daemon owns or uses.
constexpr const char kRunMutexName[] = "\\SEM32\\KQZODAMN.RUN";
constexpr const char kDaemonQueueName[] = "\\QUEUES\\KQZODAMN";
constexpr const char kSyncQueueName[] = "\\QUEUES\\KQZODASY";
constexpr const char kIsolatorName[] = "KQZODAMN";
constexpr const char kProblemComponent[] = "KQZDASVR";
constexpr const char kStoreServer[] = "KQZCACHE";
constexpr const char kExitModule[] = "KQZODAUX";
constexpr const char kExitEntry[] = "LibSelectLibraryTransPriority";

// Codes the daemon answers, reports or ends with.
constexpr APIRET kRcNoMemory = 8802;
constexpr APIRET kRcNoQueue = 8806;
constexpr APIRET kRcLengthMismatch = 8810;
constexpr APIRET kRcNoSemaphore = 8818;
constexpr APIRET kRcNoThread = 8819;
constexpr APIRET kRcNoRequestBlock = 8825;
constexpr APIRET kRcCannotWrite = 8826;
constexpr APIRET kRcNoSelf = 8832;
constexpr APIRET kRcInitFailed = 8833;
constexpr APIRET kRcUnexpected = 8838;
constexpr APIRET kRcNoAcknowledge = 8840;
constexpr APIRET kRcNoLibraryServer = 8841;
constexpr APIRET kRcNoNetId = 8842;
constexpr APIRET kRcNoBlock = 9105;

// Sizes and waits.
constexpr ULONG kThreadStack = 61440;
constexpr ULONG kAcknowledgeMs = 30000;
constexpr ULONG kSessionOpenMs = 60000;
// How often a worker that waits for its client's next request looks whether
// the client process still lives: a client that died never says goodbye.
constexpr ULONG kClientCheckMs = 2000;
// A connect-library message answers each request number of its range; a
// range is held to what one client can have outstanding.
constexpr uint32_t kMaxConnectLibraryRange = 275;

// Kinds of thread entries.
constexpr uint16_t kThreadEndpoint = 1;
constexpr uint16_t kThreadWorker = 2;
constexpr uint16_t kThreadOneRequest = 3;

// A giveable block mapped in this process, freed with it.
struct BlockFree {
    void operator()(void *p) const;
};
using BlockPtr = std::unique_ptr<void, BlockFree>;

// The endpoints on a client's request reply queues, kept for the client's session: its
// connection keeps those queues for its next requests, so each is opened once, not once an
// answer. Any thread may answer through it.
class AnswerEndpoints {
public:
    AnswerEndpoints() = default;
    AnswerEndpoints(const AnswerEndpoints &) = delete;
    AnswerEndpoints &operator=(const AnswerEndpoints &) = delete;
    ~AnswerEndpoints();

    // AnswerQueue through a kept endpoint: one is opened (only on a queue that owner's process
    // owns) when none is kept, and opened anew once when the kept one's queue has gone.
    APIRET Answer(const std::string &queue, PID owner, const dmn::ReplyMsg &r, void *response = nullptr,
                  uint32_t cbResponse = 0);

private:
    std::mutex lock_;
    std::vector<std::pair<std::string, PISOQ>> open_; // the most recently opened last
};

// A request handed to the daemon (end request), as a worker runs it.
struct Request {
    uint32_t number = 0;
    uint32_t releaseFlag = 0;
    uint32_t blockLength = 0; // as the message says
    uint16_t mode = dmn::kModeStaysOpen;
    PID clientPid = 0;                        // the writer of the message, as the kernel says
    std::string replyQueue;                   // the request's own reply queue
    std::string connectionQueue;              // the client connection's reply queue
    std::shared_ptr<AnswerEndpoints> answers; // the client's kept endpoints, set with the request
    BlockPtr block;
    uint32_t blockSize = 0; // bytes mapped
    // The block parsed once, when it came: every step reads its header and
    // orders here. The parts its store-part orders name (view.storeKeys) are
    // kept for it while it waits and runs (Daemon::ReleaseParts lets go of
    // those not stored).
    danet::RequestView view;
    danet::Flights::Ticket held;
};

// What a transaction worker is given to do next.
struct Work {
    uint16_t type = 0; // dmn::kMsgForwardedRequest, kMsgTerminate or kMsgDisconnectLibrary
    std::unique_ptr<Request> request;
};

// A worker's queue of work: in-process, so requests pass with their blocks.
// Once its worker has closed it nothing more is taken: a push then fails,
// so that nobody waits for a worker that will not read.
class WorkQueue {
public:
    // Takes w only when it returns true.
    bool Push(Work &&w);
    // The next work, waiting at most ms (SEM_INDEFINITE_WAIT: no limit).
    std::optional<Work> Pop(ULONG ms);
    // The worker's last word: true when a terminate was pushed that it did not take.
    bool Close();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Work> items_;
    bool closed_ = false;
};

// One connected client.
struct Client {
    uint32_t recordId = 0;
    uint32_t clientId = 0;
    PID pid = 0;
    std::string name;
    std::string replyQueue;
    PISOQ reply = nullptr;         // endpoint on the client's reply queue
    ISOCONNECTION *conn = nullptr; // the daemon's isolator connection for this client
    HMUX mux = 0;                  // an event per running worker of the client
    uint32_t reserved = 0;
    uint16_t requests = 0;
    std::shared_ptr<WorkQueue> openWorker; // the worker of the open transaction
    std::shared_ptr<AnswerEndpoints> answers = std::make_shared<AnswerEndpoints>();
};

// One thread the main thread must stop or wait for.
struct ThreadEntry {
    TID tid = 0;
    uint16_t kind = 0;
    std::shared_ptr<WorkQueue> queue; // kind 2
    HMUX mux = 0;
    HEV event = 0; // 0 when it could not join the mux-wait set
};

class Daemon {
public:
    explicit Daemon(const Options &options);
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Starts, runs the loop until terminated, stops: the exit status.
    int Run();

    // ---- used by the workers ------------------------------------------------
    const Options &options() const { return options_; }
    const danet::EndpointId &endpointId() const { return endpointId_; }
    danet::Flights &flights() { return flights_; }
    // Writes a numbered log text (level 1 errors, level 2 traces).
    template <class... Values>
    void Log(ULONG classes, ULONG text, const char *source, ULONG line, Values... values)
    {
        if (log_ && text < kLogTextCount)
            (void)LogMessage(log_, classes, text, source, line, values...);
    }
    // Files a problem report of severity 1.
    void Report(APIRET msg, const char *source, ULONG line, APIRET rc, const char *ins1 = nullptr,
                const char *ins2 = nullptr);
    // Writes a 146-byte report of a thread (type, thread word) to the daemon
    // queue or, with toSync, to the sync queue.
    APIRET ReportThread(uint16_t type, uint32_t word, bool toSync);
    // A request is over (answered, failed or dropped): the parts its client
    // handed over for it that were not stored are freed, unless another
    // request of the daemon names them. Called before the client is answered,
    // so that a client that stores again never meets the old copy.
    void ReleaseParts(Request &r);

private:
    int Start();
    void Loop();
    void TerminateThreads();
    bool AwaitAcknowledge(TID tid);
    void CloseDown();

    // Message handlers (dapproc.cpp).
    bool Dispatch(const dmn::QueueMsg &m, PID writer, BlockPtr block, uint32_t blockSize);
    Client *ClientOf(const dmn::QueueMsg &m, PID writer);
    void Connect(const dmn::QueueMsg &m, PID writer);
    void Disconnect(std::map<uint32_t, std::unique_ptr<Client>>::iterator it);
    void DisconnectLibrary(Client &c);
    void EndRequest(Client &c, const dmn::QueueMsg &m, BlockPtr block, uint32_t blockSize);
    void StartWorker(Client &c, std::unique_ptr<Request> r);
    void GiveElement(Client &c, const dmn::QueueMsg &m);
    void RemoveThread(TID tid);
    void ReleaseClient(Client &c);
    void SweepDeadClients();
    // The parts that nobody will come for go: see ReleaseParts, Housekeep.
    void ReleaseClientParts(PID pid);
    void Housekeep();
    APIRET AnswerClient(Client &c, const dmn::ReplyMsg &r);

    Options options_;
    HMTX runMutex_ = 0;
    ULONG prbLevel_ = 0;
    bool prbStarted_ = false;
    HLOG log_ = nullptr;
    ISOCONNECTION *conn_ = nullptr;
    LSTSESSION *store_ = nullptr;
    PISOQ queue_ = nullptr;
    PISOQ sync_ = nullptr;
    HMODULE exitModule_ = 0;
    danet::EndpointId endpointId_;
    danet::Flights flights_;
    std::unique_ptr<danet::Shelf> shelf_;
    std::unique_ptr<danet::ObjectEndpoint> endpoint_;
    std::mutex writeMu_; // the daemon's own endpoints are shared by its threads
    std::list<ThreadEntry> threads_;
    std::map<uint32_t, std::unique_ptr<Client>> clients_;
    uint32_t nextRecordId_ = 1;
    uint64_t nextHousekeepMs_ = 0;
};

// A worker thread's start record; the worker owns it.
struct WorkerStart {
    Daemon *daemon = nullptr;
    ISOCONNECTION *clientConn = nullptr;
    std::shared_ptr<WorkQueue> queue; // null for a one-request worker
    std::unique_ptr<Request> first;
};
void DmnEndRequestThread(void *start);

// Writes a DMNREPLYMSG (and the response block, when given) to the queue
// named, when the process owner owns that queue. For an answer whose response
// travels behind its record (kResponseBehind), response is the whole element,
// cbResponse bytes, with the record's room at its start. 0, or the code.
APIRET AnswerQueue(const std::string &queue, PID owner, const dmn::ReplyMsg &r, void *response = nullptr,
                   uint32_t cbResponse = 0);
// AnswerQueue on the request's own reply queue, through its client's kept endpoints.
APIRET AnswerRequest(const Request &r, const dmn::ReplyMsg &a, void *response = nullptr, uint32_t cbResponse = 0);
// An error answer of a request: to its own reply queue and its connection's.
void AnswerRequestError(Daemon &d, const Request &r, APIRET code);

// How a request ends: mode 2 when its block's last order ends the
// transaction (and the daemon does not keep sessions), else mode 1.
uint16_t DecideMode(const danet::RequestView &view, bool singleThread);
uint16_t DecideMode(std::span<const uint8_t> block, bool singleThread);

} // namespace kqz::damn

#endif
