// The request daemon's client interface.
//
// What a client trusts: only the daemon's process (as the kernel names the
// writer of each answer) answers on the client's reply queues, and only an
// answer that names this connection's request is taken; anything else that
// arrives there is freed unread, blocks included. The daemon's ids (the
// client id and the client's record) are numbers the daemon hands out; no
// address ever leaves this process.
//
// Waits that the daemon must end are bounded while it lives: a daemon that
// has gone cannot answer, so a wait also ends when its process has ended.
//
// A connection whose daemon has ended can be joined to a daemon anew
// (DmnReconnect): the connection stays the caller's same record, so every
// thread that holds it goes on with it. Requests sent before keep waiting for
// the daemon they went to, and so end as soon as that one has gone; the old
// endpoints stay until the connection is freed, because another thread may
// still be writing to one of them (which then fails, as it would have).
#include "kqzdmn.h"

#include "kqz/ascii.h"
#include "kqzdmnmsg.h"
#include "kqzlcst.h"
#include "kqzstor.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dmn = kqz::dmn;

namespace {

constexpr ULONG kStartRetries = 15;
constexpr ULONG kStartRetryMs = 2000;
// How often the starter looks for the daemon's queue within those tries' time: a daemon
// that came up is taken at once, not at the end of a try's two seconds.
constexpr ULONG kStartLookMs = 50;
constexpr ULONG kStartGiveUpMostMs = 600000;
constexpr ULONG kAnswerWaitMs = 60000; // connect, disconnect, give element
constexpr ULONG kDaemonCheckMs = 1000; // how often a long wait looks whether the daemon lives
constexpr ULONG kRetrievePollMs = 100;
constexpr ULONG kResponseRetention = 0xFFFFFFFFu; // -1: kept until the caller frees it
constexpr ULONG kResponseStoreType = 1;
constexpr size_t kObjectKeyMax = DMN_OBJECT_KEY_LEN - 1;
// Reply queues of answered requests kept for the next ones: a queue costs a socket, its
// file and an event semaphore to make and to end, twice a document.
constexpr size_t kSpareReplyQueues = 4;
// Request blocks kept free for the next requests, and the unit their sizes are rounded up to: a
// block costs a shared memory object and its mapping, in this process and in the daemon's.
constexpr size_t kKeptRequestBlocks = 2;
constexpr ULONG kRequestBlockUnit = 4096;

// A request's own reply queue and the name the daemon answers it by.
struct ReplyQueue {
    PISOQ queue = nullptr;
    std::string name;
};

struct PendingRequest {
    ULONG releaseFlag = 0;
    ReplyQueue reply;
    PID daemonPid = 0; // the daemon the request went to
};

// A request block the connection lends. It is lent again only when nobody can still read it:
// its caller let it go, and the request that carried it was answered (the daemon reads a
// request's block only before it answers). A request whose answer is still owed, after a
// wait that timed out, keeps its block, as it keeps its reply queue.
struct RequestBlock {
    void *p = nullptr;
    ULONG size = 0;                  // the whole block
    ULONG used = 0;                  // the length last lent: the bytes that may not be zero
    bool lent = false;               // the caller holds it
    std::vector<std::string> owedBy; // the keys of the requests that carried it and are not answered

    bool Free() const { return !lent && owedBy.empty(); }
    bool Holds(const void *pb) const
    {
        const auto at = reinterpret_cast<uintptr_t>(pb), base = reinterpret_cast<uintptr_t>(p);
        return pb && at >= base && at - base < size;
    }
};

// What joins a connection to one daemon.
struct Link {
    PISOQ daemonQueue = nullptr;
    PISOQ replyQueue = nullptr;
    uint32_t clientId = 0;
    uint32_t clientRecord = 0;
    PID daemonPid = 0;
};

} // namespace

struct DMNCONNECTION {
    bool self = false; // the daemon's own record: its queue is not ours to close
    PID clientPid = 0;
    std::mutex lock;           // the link and the pending requests
    Link link;                 // to the daemon of now
    std::vector<Link> retired; // to daemons that ended, kept until the connection is freed
    std::mutex reconnecting;   // one reconnect at a time
    std::unordered_map<std::string, PendingRequest> pending;
    // Reply queues whose request was answered: empty, no answer is owed on them.
    std::vector<ReplyQueue> spare;
    std::vector<RequestBlock> blocks; // lent, owed and free request blocks
    char clientName[DMN_CLIENT_NAME_MAX + 1] = {};
};

namespace {

using Clock = std::chrono::steady_clock;

// Everything a read of a reply queue hands over, freed unless taken.
struct Received {
    Received() = default;
    Received(const Received &) = delete;
    Received &operator=(const Received &) = delete;
    ~Received() { Release(); }

    void Release()
    {
        if (buf)
            CmnFreeStorage(buf);
        for (ULONG k = 0; k < count; ++k)
            if (blocks[k].pb)
                CmnFreeStorage(blocks[k].pb);
        buf = nullptr;
        count = 0;
    }
    // Takes a block out of the set, so that it is not freed here. A response
    // behind its record is taken with the element's data, which the kernel
    // frees by the response's address as well.
    void *TakeBlock(uint32_t id, ULONG minSize)
    {
        if (id == dmn::kResponseBehind) {
            if (!buf || cb != dmn::kReplyMsgLen + minSize)
                return nullptr;
            void *response = static_cast<uint8_t *>(buf) + dmn::kReplyMsgLen;
            buf = nullptr;
            return response;
        }
        if (id < dmn::kFirstBlockId || id > count || blocks[id - 1].cb < minSize)
            return nullptr;
        void *pb = blocks[id - 1].pb;
        blocks[id - 1].pb = nullptr;
        return pb;
    }

    void *buf = nullptr;
    ULONG cb = 0;
    ULONG count = 0;
    std::array<QUEUEBLOCK, QUE_MAX_BLOCKS> blocks{};
    PID writer = 0;
};

bool DaemonAlive(PID daemonPid)
{
    return daemonPid == 0 || DosProcessAlive(daemonPid);
}

Link LinkOf(DMNCONNECTION &c)
{
    std::lock_guard lk(c.lock);
    return c.link;
}

ULONG RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<ULONG>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

// Waits up to timeoutMs (SEM_INDEFINITE_WAIT: no limit) for the daemon's
// answer of the wanted type on a reply queue; answers of other writers,
// damaged ones and those the predicate refuses are freed on the way. The
// wait also ends once the daemon's process has gone and its queue is empty.
template <class Want>
APIRET AwaitReply(PID daemonPid, PISOQ queue, ULONG timeoutMs, Want want, dmn::ReplyMsg &reply, Received &got)
{
    const bool forever = timeoutMs == SEM_INDEFINITE_WAIT;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    bool daemonGone = false;
    for (;;) {
        ULONG slice = daemonGone ? 0 : forever ? kDaemonCheckMs : std::min(kDaemonCheckMs, RemainingMs(deadline));
        got.Release();
        APIRET rc =
            IsoQueueReadMsgBlocks(queue, slice, &got.buf, &got.cb, &got.count, got.blocks.data(), &got.writer, nullptr);
        if (rc == NO_ERROR) {
            auto decoded = got.writer == daemonPid && got.buf
                               ? dmn::DecodeReplyMsg({static_cast<const uint8_t *>(got.buf), got.cb})
                               : std::nullopt;
            if (decoded && want(*decoded)) {
                reply = *decoded;
                // A response behind the record stays with the element's data for the caller.
                if (reply.type != dmn::kReplyRequest || reply.responseId != dmn::kResponseBehind) {
                    CmnFreeStorage(got.buf);
                    got.buf = nullptr;
                }
                return NO_ERROR;
            }
            continue; // not the daemon's, or not the answer waited for
        }
        if (rc != ERROR_TIMEOUT && rc != ERROR_QUE_EMPTY)
            return rc;
        if (daemonGone || (!forever && RemainingMs(deadline) == 0))
            return ERROR_TIMEOUT;
        // Whatever the daemon wrote before it ended is read once more.
        daemonGone = !DaemonAlive(daemonPid);
    }
}

// Allocates, fills and writes one message to the daemon.
uint16_t SendToDaemon(const Link &link, dmn::QueueMsg msg, ULONG priority, ULONG cBlocks = 0,
                      const QUEUEBLOCK *aBlocks = nullptr)
{
    msg.clientRecord = link.clientRecord;
    msg.clientId = link.clientId;
    dmn::QueueMsgImage image;
    if (!dmn::EncodeQueueMsg(msg, image))
        return DMN_RC_NO_MEMORY;
    // The record travels inside the element, copied: a giveable buffer of its own would cost a
    // shared memory object for every message.
    if (IsoQueueWriteMsgBlocks(link.daemonQueue, image.data(), dmn::kQueueMsgLen, cBlocks, aBlocks, 0, priority) !=
        NO_ERROR)
        return DMN_RC_WRITE;
    return 0;
}

uint16_t SendToDaemon(DMNCONNECTION &c, dmn::QueueMsg msg, ULONG priority, ULONG cBlocks = 0,
                      const QUEUEBLOCK *aBlocks = nullptr)
{
    return SendToDaemon(LinkOf(c), std::move(msg), priority, cBlocks, aBlocks);
}

// The settings a daemon takes from the client that starts it: the root, the
// element store's and the isolator interface's, the trace's, whether it is
// shown, the locale and time zone, and an instrumented build's runtime
// options. It serves every client of the root for as long as it runs, so
// nothing else of the first client's environment may reach it.
constexpr const char *kDaemonSettings[] = {"KQZROOT",
                                           "KQZNOLSTSLOTS",
                                           "KQZNOLSTHOLDMS",
                                           "KQZISORETRYCOUNT",
                                           "KQZISOSESSIONMS",
                                           "KQZLITESTRETRYMS",
                                           "KQZTRACELEV",
                                           "KQZCOMP",
                                           "KQZMAXLOGSIZE",
                                           "KQZDISP",
                                           "LANG",
                                           "LANGUAGE",
                                           "LC_*",
                                           "TZ",
                                           "ASAN_OPTIONS",
                                           "UBSAN_OPTIONS",
                                           "LSAN_OPTIONS",
                                           "TSAN_OPTIONS",
                                           nullptr};

// How long a start waits for the daemon's queue before it gives up. Test seam:
// KQZDMNTESTSTARTMS shortens it for the tests of a daemon that never comes; the
// product never sets it.
ULONG StartGiveUpMs()
{
    if (const char *v = std::getenv("KQZDMNTESTSTARTMS")) {
        char *end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && ms > 0 && ms <= static_cast<long>(kStartGiveUpMostMs))
            return static_cast<ULONG>(ms);
    }
    return kStartRetries * kStartRetryMs;
}

// Starts the daemon from the root's programs, detached, and waits for its
// queue to appear.
uint16_t StartDaemon(PISOQ &queue)
{
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root)
        return DMN_RC_NO_DAEMON;
    std::string program = std::string(root) + "/BIN/" DMN_DAEMON_PROGRAM;
    const char *const noArgs[] = {nullptr};
    STARTDATA sd{};
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = DMN_DAEMON_PROGRAM;
    sd.PgmName = program.c_str();
    sd.PgmArgv = noArgs;
    sd.Inherit = kDaemonSettings;
    ULONG session = 0;
    PID pid = 0;
    // Whether the start worked shows only in whether the queue appears.
    (void)DosStartSession(&sd, &session, &pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartGiveUpMs());
    do {
        DosSleep(kStartLookMs);
        if (IsoQueueConnect(ISOQ_KIND_QUEUE, DMN_DAEMON_QUEUE, 0, 0, &queue) == NO_ERROR)
            return 0;
    } while (std::chrono::steady_clock::now() < until);
    return DMN_RC_NO_DAEMON;
}

// Zeroes a block nobody can read any more for its next loan, so that it reads as a new one
// (no order or password of an earlier request stays in it), or lets it go when more than
// enough are kept. Called with the connection's lock held.
void Settle(DMNCONNECTION &c, std::vector<RequestBlock>::iterator at)
{
    if (!at->Free())
        return;
    if (c.blocks.size() > kKeptRequestBlocks) {
        (void)CmnFreeStorage(at->p);
        c.blocks.erase(at);
        return;
    }
    std::memset(at->p, 0, at->used);
    at->used = 0;
}

// The request that carried a block is answered: the daemon is done with it.
void Answered(DMNCONNECTION &c, const std::string &key)
{
    std::lock_guard lk(c.lock);
    for (auto at = c.blocks.begin(); at != c.blocks.end(); ++at) {
        auto owed = std::find(at->owedBy.begin(), at->owedBy.end(), key);
        if (owed != at->owedBy.end()) {
            at->owedBy.erase(owed);
            Settle(c, at);
            return;
        }
    }
}

void DestroyPending(DMNCONNECTION &c)
{
    std::lock_guard lk(c.lock);
    for (RequestBlock &b : c.blocks)
        (void)CmnFreeStorage(b.p);
    c.blocks.clear();
    for (auto &[key, p] : c.pending)
        if (p.reply.queue)
            IsoQueueDestroy(p.reply.queue);
    c.pending.clear();
    for (ReplyQueue &q : c.spare)
        IsoQueueDestroy(q.queue);
    c.spare.clear();
}

// A reply queue for a new request: a spare one, else one made now.
bool TakeReplyQueue(DMNCONNECTION &c, ReplyQueue &out)
{
    {
        std::lock_guard lk(c.lock);
        if (!c.spare.empty()) {
            out = std::move(c.spare.back());
            c.spare.pop_back();
            return true;
        }
    }
    char name[ISOQ_GENNAME_LEN] = {};
    PISOQ queue = nullptr;
    if (IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &queue, name) != NO_ERROR || !queue)
        return false;
    out.queue = queue;
    out.name = name;
    return true;
}

// A reply queue on which no answer is owed any more: kept for a later request, or ended.
void GiveBackReplyQueue(DMNCONNECTION &c, ReplyQueue &&q)
{
    {
        std::lock_guard lk(c.lock);
        if (c.spare.size() < kSpareReplyQueues) {
            c.spare.push_back(std::move(q));
            return;
        }
    }
    IsoQueueDestroy(q.queue);
}

// Closes a link's endpoints; the reply queue's result.
APIRET CloseLink(const Link &link, bool self)
{
    if (link.daemonQueue && !self)
        IsoQueueDisconnect(link.daemonQueue);
    return link.replyQueue ? IsoQueueDestroy(link.replyQueue) : NO_ERROR;
}

// Closes what a connection holds and frees it; the reply queue's result.
APIRET FreeConnection(DMNCONNECTION *c)
{
    DestroyPending(*c);
    for (const Link &old : c->retired)
        (void)CloseLink(old, false);
    const APIRET rc = CloseLink(c->link, c->self);
    delete c;
    return rc;
}

// Joins a daemon, starting it when its queue is missing, under the
// connection's client name: the link, or the code.
uint16_t Attach(const DMNCONNECTION &c, Link &out)
{
    Link link;
    if (IsoQueueConnect(ISOQ_KIND_QUEUE, DMN_DAEMON_QUEUE, 0, 0, &link.daemonQueue) != NO_ERROR) {
        link.daemonQueue = nullptr;
        if (uint16_t rc = StartDaemon(link.daemonQueue))
            return rc;
    }
    char replyName[ISOQ_GENNAME_LEN] = {};
    if (IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &link.replyQueue, replyName) != NO_ERROR ||
        !link.replyQueue) {
        link.replyQueue = nullptr;
        (void)CloseLink(link, false);
        return DMN_RC_NO_QUEUE;
    }
    ISOQINFOIMAGE image;
    ISOQINFO info{};
    IsoQueueQueryQInfo(link.daemonQueue, image.ab);
    IsoQInfoDecode(&image, &info);
    // The daemon's queue of this very process (a daemon talking to itself).
    link.daemonPid = info.pidOwner ? info.pidOwner : c.clientPid;

    dmn::QueueMsg msg;
    msg.type = dmn::kMsgConnect;
    msg.replyQueue = replyName;
    msg.clientName = c.clientName;
    if (uint16_t rc = SendToDaemon(link, msg, dmn::kPriorityHigh)) {
        (void)CloseLink(link, false);
        return rc;
    }
    dmn::ReplyMsg reply;
    Received got;
    if (AwaitReply(
            link.daemonPid, link.replyQueue, kAnswerWaitMs,
            [](const dmn::ReplyMsg &r) { return r.type == dmn::kReplyConnect; }, reply, got) != NO_ERROR) {
        (void)CloseLink(link, false);
        return DMN_RC_CONNECT_REPLY;
    }
    if (reply.code != 0) {
        // The daemon kept nothing of a connect it refused.
        (void)CloseLink(link, false);
        return reply.code;
    }
    link.clientId = reply.value;
    link.clientRecord = reply.clientRecord;
    out = link;
    return 0;
}

std::string RequestKey(ULONG request)
{
    char key[DMN_REQUEST_KEY_LEN];
    DmnRequestIDToElemKey(request, DMN_KEY_RESPONSE, key);
    return key;
}

bool UpperAlpha(char ch)
{
    return ch >= 'A' && ch <= 'Z';
}

} // namespace

extern "C" {

KQZAPI uint16_t DmnConnect(uint8_t, const char *pszClientName, PDMNCONNECTION *ppConnection)
{
    if (!ppConnection)
        return DMN_RC_NO_MEMORY;
    *ppConnection = nullptr;
    DMNCONNECTION *c = new (std::nothrow) DMNCONNECTION;
    if (!c)
        return DMN_RC_NO_MEMORY;
    c->clientPid = DosQueryPid();
    if (pszClientName) {
        std::strncpy(c->clientName, pszClientName, DMN_CLIENT_NAME_MAX);
        c->clientName[DMN_CLIENT_NAME_MAX] = '\0';
    }
    if (uint16_t rc = Attach(*c, c->link)) {
        FreeConnection(c);
        return rc;
    }
    *ppConnection = c;
    return 0;
}

KQZAPI uint16_t DmnConnectSelf(PISOQ pDaemonQueue, PDMNCONNECTION *ppConnection)
{
    if (!ppConnection)
        return DMN_RC_NO_MEMORY;
    *ppConnection = nullptr;
    DMNCONNECTION *c = new (std::nothrow) DMNCONNECTION;
    if (!c)
        return DMN_RC_NO_MEMORY;
    c->link.daemonQueue = pDaemonQueue;
    c->self = true;
    *ppConnection = c;
    return 0;
}

KQZAPI uint16_t DmnDisconnect(PDMNCONNECTION pConnection)
{
    if (!pConnection)
        return 0;
    DMNCONNECTION &c = *pConnection;
    const Link link = LinkOf(c);
    if (!c.self && link.replyQueue) {
        dmn::QueueMsg msg;
        msg.type = dmn::kMsgDisconnect;
        if (SendToDaemon(link, msg, dmn::kPriorityLow) == 0) {
            dmn::ReplyMsg reply;
            Received got;
            AwaitReply(
                link.daemonPid, link.replyQueue, kAnswerWaitMs,
                [](const dmn::ReplyMsg &r) { return r.type == dmn::kReplyDisconnect; }, reply, got);
        }
    }
    return FreeConnection(pConnection) == NO_ERROR ? 0 : DMN_RC_DESTROY_QUEUE;
}

KQZAPI uint16_t DmnDaemonEnded(PDMNCONNECTION pConnection)
{
    return pConnection && !pConnection->self && !DaemonAlive(LinkOf(*pConnection).daemonPid) ? 1 : 0;
}

KQZAPI uint16_t DmnReconnect(PDMNCONNECTION pConnection)
{
    if (!pConnection)
        return DMN_RC_NO_DAEMON;
    DMNCONNECTION &c = *pConnection;
    std::lock_guard one(c.reconnecting);
    if (c.self || DaemonAlive(LinkOf(c).daemonPid))
        return 0;
    Link fresh;
    if (uint16_t rc = Attach(c, fresh))
        return rc;
    std::lock_guard lk(c.lock);
    c.retired.push_back(c.link);
    c.link = fresh;
    return 0;
}

KQZAPI uint16_t DmnConnectLibrary(PDMNCONNECTION pConnection, ULONG ulFirstRequest, ULONG ulLastRequest)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgConnectLibrary;
    msg.firstRequest = ulFirstRequest;
    msg.lastRequest = ulLastRequest;
    msg.clientPid = pConnection->clientPid;
    return SendToDaemon(*pConnection, msg, dmn::kPriorityHigh);
}

KQZAPI uint16_t DmnDisconnectLibrary(PDMNCONNECTION pConnection, uint8_t bPriority)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgDisconnectLibrary;
    return SendToDaemon(*pConnection, msg, bPriority);
}

KQZAPI uint16_t DmnEndRequest(PDMNCONNECTION pConnection, ULONG ulRequest, uint8_t bPriority, ULONG ulReleaseFlag,
                              ULONG cbBlock, void *pBlock)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    DMNCONNECTION &c = *pConnection;
    const Link link = LinkOf(c);
    // The block travels with the message as itself: it must be giveable
    // storage that holds the whole length.
    if (pBlock) {
        ULONG left = 0, flags = 0;
        if (DosQueryMem(pBlock, &left, &flags) != NO_ERROR || !(flags & OBJ_GIVEABLE) || left < cbBlock)
            return DMN_RC_GIVE_BLOCK;
    }
    ReplyQueue reply;
    if (!TakeReplyQueue(c, reply))
        return DMN_RC_NO_QUEUE;
    const std::string key = RequestKey(ulRequest);
    const std::string replyName = reply.name;
    bool made = false;
    {
        std::lock_guard lk(c.lock);
        auto [at, fresh] = c.pending.try_emplace(key);
        if (fresh) {
            at->second = PendingRequest{ulReleaseFlag, std::move(reply), link.daemonPid};
            // A lent block is the request's from before the write on: its answer may come
            // before this call returns.
            for (RequestBlock &b : c.blocks)
                if (b.Holds(pBlock))
                    b.owedBy.push_back(key);
        }
        made = fresh;
    }
    if (!made) {
        GiveBackReplyQueue(c, std::move(reply));
        return DMN_RC_NO_MEMORY;
    }
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgEndRequest;
    msg.requestNumber = ulRequest;
    msg.releaseFlag = ulReleaseFlag;
    msg.blockLength = pBlock ? cbBlock : 0;
    msg.blockId = pBlock ? dmn::kFirstBlockId : dmn::kNoBlock;
    msg.clientPid = c.clientPid;
    msg.replyQueue = replyName;
    const QUEUEBLOCK block{pBlock, cbBlock};
    uint16_t rc = SendToDaemon(link, msg, bPriority, pBlock ? 1 : 0, &block);
    if (rc != 0) {
        // Nothing went out: the request may be sent again under its number.
        ReplyQueue unused;
        {
            std::lock_guard lk(c.lock);
            auto it = c.pending.find(key);
            unused = std::move(it->second.reply);
            c.pending.erase(it);
            for (RequestBlock &b : c.blocks)
                std::erase(b.owedBy, key);
        }
        GiveBackReplyQueue(c, std::move(unused));
    }
    return rc;
}

KQZAPI void *DmnRequestBlock(PDMNCONNECTION pConnection, ULONG cbBlock)
{
    if (cbBlock == 0)
        return nullptr;
    // Without a connection the block is the caller's own, as any other.
    if (!pConnection)
        return CmnGetStorage(cbBlock);
    DMNCONNECTION &c = *pConnection;
    {
        std::lock_guard lk(c.lock);
        auto best = c.blocks.end();
        for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it)
            if (it->Free() && it->size >= cbBlock && (best == c.blocks.end() || it->size < best->size))
                best = it;
        if (best != c.blocks.end()) {
            best->lent = true;
            best->used = cbBlock;
            return best->p;
        }
    }
    const ULONG size = cbBlock > ULONG_MAX - kRequestBlockUnit
                           ? cbBlock
                           : (cbBlock + kRequestBlockUnit - 1) / kRequestBlockUnit * kRequestBlockUnit;
    void *p = CmnGetStorage(size);
    if (!p)
        return nullptr;
    std::lock_guard lk(c.lock);
    // A free block too small for this request makes room for the bigger one.
    if (c.blocks.size() >= kKeptRequestBlocks) {
        auto small = std::find_if(c.blocks.begin(), c.blocks.end(), [](const RequestBlock &b) { return b.Free(); });
        if (small != c.blocks.end()) {
            (void)CmnFreeStorage(small->p);
            c.blocks.erase(small);
        }
    }
    c.blocks.push_back(RequestBlock{p, size, cbBlock, true, {}});
    return p;
}

KQZAPI void DmnReleaseRequestBlock(PDMNCONNECTION pConnection, void *pBlock)
{
    if (!pBlock)
        return;
    if (pConnection) {
        DMNCONNECTION &c = *pConnection;
        std::lock_guard lk(c.lock);
        auto at =
            std::find_if(c.blocks.begin(), c.blocks.end(), [&](const RequestBlock &b) { return b.Holds(pBlock); });
        if (at != c.blocks.end()) {
            at->lent = false;
            Settle(c, at);
            return;
        }
    }
    (void)CmnFreeStorage(pBlock);
}

KQZAPI uint16_t DmnGetResponse(PDMNCONNECTION pConnection, void *pStore, void *pList, ULONG ulRequest, ULONG ulTimeout,
                               LSTELEMHANDLE **ppElement)
{
    if (ppElement)
        *ppElement = nullptr;
    if (!pConnection || !ppElement)
        return DMN_RC_TIMEOUT;
    DMNCONNECTION &c = *pConnection;
    const std::string key = RequestKey(ulRequest);
    PendingRequest entry;
    bool found = false;
    {
        std::lock_guard lk(c.lock);
        auto it = c.pending.find(key);
        if (it != c.pending.end()) {
            entry = std::move(it->second);
            c.pending.erase(it);
            found = true;
        }
    }
    if (!found) {
        // Not sent here: perhaps filed under its key by someone else.
        auto *list = static_cast<LSTLIST *>(pList);
        int64_t left = static_cast<int32_t>(ulTimeout);
        for (;;) {
            APIRET rc = kqz::lcst::LstRetrieveElement(list, 0, key.c_str(), LM_OPT_RETRIEVE, 0, ulTimeout, ppElement);
            if (rc != kqz::lcst::kRcNotFound)
                return static_cast<uint16_t>(rc);
            DosSleep(kRetrievePollMs);
            left -= kRetrievePollMs;
            if (left < 0)
                return static_cast<uint16_t>(rc);
        }
    }

    dmn::ReplyMsg reply;
    Received got;
    auto mine = [ulRequest](const dmn::ReplyMsg &r) { return r.type == dmn::kReplyRequest && r.value == ulRequest; };
    APIRET rc = AwaitReply(entry.daemonPid, entry.reply.queue, ulTimeout, mine, reply, got);
    if (rc != NO_ERROR) {
        // A later call may wait again; the answer still owed keeps the queue the request's own.
        std::lock_guard lk(c.lock);
        c.pending.try_emplace(key, std::move(entry));
        return DMN_RC_TIMEOUT;
    }
    GiveBackReplyQueue(c, std::move(entry.reply));
    Answered(c, key);
    if (reply.code != 0)
        return reply.code;
    if (reply.responseLength != 0) {
        if (void *storage = got.TakeBlock(reply.responseId, reply.responseLength)) {
            APIRET made = LstLCMakeElementHandle(pStore, storage, reply.responseLength, kResponseRetention,
                                                 kResponseStoreType, ppElement);
            if (made != NO_ERROR)
                CmnFreeStorage(storage);
            return static_cast<uint16_t>(made);
        }
    }
    return static_cast<uint16_t>(
        kqz::lcst::LstRetrieveElement(static_cast<LSTLIST *>(pList), 0, key.c_str(), LM_OPT_RETRIEVE, 0, 0, ppElement));
}

KQZAPI uint16_t DmnGiveElement(PDMNCONNECTION pConnection, ULONG ulElement)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    DMNCONNECTION &c = *pConnection;
    const Link link = LinkOf(c);
    if (!link.replyQueue)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgGiveElement;
    msg.element = ulElement;
    msg.clientPid = c.clientPid;
    if (uint16_t rc = SendToDaemon(link, msg, dmn::kPriorityHigh))
        return rc;
    dmn::ReplyMsg reply;
    Received got;
    auto given = [](const dmn::ReplyMsg &r) { return r.type == dmn::kReplyElementGiven; };
    APIRET rc = AwaitReply(link.daemonPid, link.replyQueue, kAnswerWaitMs, given, reply, got);
    return rc == NO_ERROR ? reply.code : static_cast<uint16_t>(rc);
}

KQZAPI uint16_t DmnTerminate(PDMNCONNECTION pConnection)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgTerminate;
    return SendToDaemon(*pConnection, msg, dmn::kPriorityHigh);
}

KQZAPI uint16_t DmnSubmitRequestQueue(PDMNCONNECTION pConnection, const char *pszName, ULONG ulNumber1, ULONG ulNumber2,
                                      ULONG ulTimeout)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgSubmitRequestQueue;
    msg.submitNumber1 = ulNumber1;
    msg.submitNumber2 = ulNumber2;
    msg.submitExpiry = static_cast<uint32_t>(std::time(nullptr) + ulTimeout / 1000);
    msg.clientPid = pConnection->clientPid;
    msg.submitName = pszName ? pszName : "";
    return SendToDaemon(*pConnection, msg, dmn::kPriorityHigh);
}

KQZAPI uint16_t DmnDisSRQ(PDMNCONNECTION pConnection, ULONG ulValue)
{
    if (!pConnection)
        return DMN_RC_WRITE;
    dmn::QueueMsg msg;
    msg.type = dmn::kMsgStopRequestQueue;
    // The connection as the daemon knows it, not where it lies here.
    msg.stopConnection = LinkOf(*pConnection).clientId;
    msg.stopValue = ulValue;
    return SendToDaemon(*pConnection, msg, dmn::kPriorityLow);
}

KQZAPI char *DmnRequestIDToElemKey(ULONG ulRequest, ULONG ulFlag, char *pszKey)
{
    if (!pszKey)
        return nullptr;
    std::snprintf(pszKey, DMN_REQUEST_KEY_LEN, "%.8lX%c", static_cast<unsigned long>(ulRequest),
                  ulFlag == DMN_KEY_RESPONSE ? 'B' : 'A');
    return pszKey;
}

KQZAPI char *DmnCreateObjectIDKey(const char *pszItemId, char *pszPartName, ULONG ulPartNumber, uint16_t usVersion,
                                  char *pszKey)
{
    constexpr size_t kItemIdLen = 16, kHalf = 8, kPartNameMax = 8;
    if (!pszItemId || !pszPartName || !pszKey)
        return nullptr;
    const std::string_view item(pszItemId, strnlen(pszItemId, kItemIdLen + 1));
    if (item.size() != kItemIdLen || item.find(' ') != std::string_view::npos || !UpperAlpha(item[0]) ||
        !UpperAlpha(item[kHalf]))
        return nullptr;
    // The caller's own text is normalised, whether or not it then passes.
    for (char *p = pszPartName; *p; ++p)
        *p = kqz::AsciiUpper(*p);
    size_t len = std::strlen(pszPartName);
    while (len > 0 && pszPartName[len - 1] == ' ')
        pszPartName[--len] = '\0';
    const std::string_view part(pszPartName, len);
    if (part.empty() || part.size() > kPartNameMax || part.find(' ') != std::string_view::npos || !UpperAlpha(part[0]))
        return nullptr;

    const std::string a(item.substr(0, kHalf)), b(item.substr(kHalf)), name(part);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%lX", static_cast<unsigned long>(ulPartNumber));
    char key[96];
    if (std::strlen(digits) <= 7)
        std::snprintf(key, sizeof key, "%s.%s.%s.P%s.V%X", a.c_str(), b.c_str(), name.c_str(), digits,
                      static_cast<unsigned>(usVersion));
    else
        std::snprintf(key, sizeof key, "%s.%s.%s.P%.7s.P%c.V%X", a.c_str(), b.c_str(), name.c_str(), digits, digits[7],
                      static_cast<unsigned>(usVersion));
    // A key that would not fit its field is refused rather than cut.
    if (std::strlen(key) > kObjectKeyMax)
        return nullptr;
    std::memcpy(pszKey, key, std::strlen(key) + 1);
    return pszKey;
}

} // extern "C"
