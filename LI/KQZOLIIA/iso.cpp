// Connections, servers, sessions and messages on this machine.
//
// The isolator program brokers names; once a session stands, client and
// server write giveable blocks straight into each other's queues. Who wrote
// an element is the kernel's word (REQUESTDATA.pid): a server takes a
// session request only from the isolator, or over a live session (a request
// handed on with IsoPassInitClient), and takes session messages only from the
// process the isolator named for that session. The client's workstation id
// in a request is the isolator's, so a client cannot pose as another.
//
// Every handle is checked against the set of live ones before it is touched.
#include "kqz/ascii.h"
#include "kqzli.h"
#include "codec_internal.h"
#include "isoproto.h"
#include "isostats.h"
#include "ptrtable.h"

#include "kqzcmn.h"
#include "kqzstor.h"
#include "kqztrace.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqz/stopat.h"
#ifdef KQZ_LI_WINDOW
#include "kqz/win_base.h"

#include <dlfcn.h>
#endif

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace proto = kqz::li::proto;
using proto::Control;

constexpr uint32_t kKindConn = 0x4C49434Eu;
constexpr uint32_t kKindServer = 0x4C495356u;
constexpr uint32_t kKindSession = 0x4C495353u;

constexpr ULONG kSliceMs = 200;        // liveness checks while waiting
constexpr ULONG kAnswerWaitMs = 30000; // the isolator answers a control request
constexpr ULONG kEndAckWaitMs = 10000; // a server acknowledges an end of session
constexpr ULONG kQuickAckMs = 5;       // as a running server mostly does
constexpr ULONG kStartRetries = 15;
constexpr ULONG kRetryMs = 2000;
constexpr ULONG kSessionOpenMs = 120000; // a session request that its caller did not bound
constexpr size_t kEarlyNotes = 4;        // hand-on notes kept before the isolator says where a request went
constexpr uint32_t kMaxMessage = 1u << 30;
// A message of up to 64 KiB lives in this process's heap and is copied by the
// queue; larger ones (document parts) are giveable blocks from the start, and
// travel as themselves. Making, handing over, mapping and unmapping a block
// costs a dozen system calls and a page fault per page touched on each side,
// while the buffers in between (a library server's 60 KiB reply buffers, say)
// are mostly sent with a few hundred bytes used: the queue copies those bytes
// inline, and puts a fuller one into a block of its own.
constexpr ULONG kCopyLimit = 64u << 10;

// A message of a session whose later pieces are still to come.
struct Partial {
    unsigned char *buf = nullptr;
    uint32_t total = 0;
    uint32_t have = 0;
};

// Error traces are written whatever the trace's components.
constexpr ULONG kTraceComponent = 0;

// Pieces that continued no message of their session, or broke the rules.
std::atomic<uint64_t> g_droppedPieces{0};
// Whole messages a server endpoint dropped: one on no session of the server,
// or from a process that is not the session's partner, and a session request
// that the isolator did not send. Any process of the installation can write
// such a message; it costs the endpoint nothing but this count.
std::atomic<uint64_t> g_droppedMessages{0};

} // namespace

struct ISOCONNECTION : ISOHANDLE {
    uint32_t id = 0;
    std::string name;
    std::string wsid;
    HQUEUE hqPriv = 0;
    std::string privName;
    // The isolator program the connection is made with. When it ends, the
    // connection joins the next one (Rejoin); these change only under g_mu
    // and ctl together.
    HQUEUE hqIso = 0;
    PID isoPid = 0;
    bool joined = false;   // the program at hqIso knows the connection
    bool pending = false;  // a server of the connection waits to be registered again
    uint64_t nextLook = 0; // when a server's receive looks at the program again
    std::mutex ctl;
};

struct ISOSESSION : ISOHANDLE {
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr; // set on the server's record of a client
    uint32_t localId = 0;
    uint32_t partnerId = 0;
    PID partnerPid = 0;
    HQUEUE hqOut = 0;    // the partner's queue
    HQUEUE hqIn = 0;     // a client session's own reply queue
    std::string wsid;    // the client's, as the isolator told
    bool remote = false; // the client is on another machine: the isolator program is its partner
    std::string inName;  // a client session's reply queue, when its name is the library's own
    bool ended = false;
    Partial partial; // the partner's message in progress
};

struct ISOSERVER : ISOHANDLE {
    ISOCONNECTION *conn = nullptr;
    std::string name;
    std::string qname;
    HQUEUE hq = 0;
    bool raw = false;
    bool tellPassed = false; // handed-on sessions are delivered once accepted
    bool registered = false; // with the isolator program the connection is joined to
    uint32_t nextId = 1;
    std::map<uint32_t, ISOSESSION *> sessions;
    // A window endpoint: a thread of ours reads the queue and posts each
    // message to the window, so the address in mp2 is one of this process.
    uint32_t hwnd = 0;
    ULONG winMsg = 0;
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread pump;
};

namespace {

struct MsgRec {
    ISOCONNECTION *conn;
    bool sub;          // a further buffer of a multi-piece send, without a header
    bool heap = false; // our own small allocation; else the kernel's block
    ULONG size = 0;
    HISO resp = nullptr; // the session a message delivered to a window came on
    ISOHANDLE partner{}; // the conversion settings of the handle it was allocated for
    bool notice = false; // delivered as the isolator's own notice: a session request or an end
};

std::recursive_mutex g_mu;
kqz::li::PtrTable<char> g_live;
kqz::li::PtrTable<MsgRec> g_msgs;
std::vector<std::thread> g_retired; // pumps of ended window servers, joined outside g_mu

void JoinRetired()
{
    std::vector<std::thread> done;
    {
        std::lock_guard<std::recursive_mutex> lk(g_mu);
        done.swap(g_retired);
    }
    for (auto &t : done)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

// A message to send: small ones in the heap, larger ones in a giveable block.
void *AllocBlock(ULONG cb, bool &heap)
{
    heap = cb <= kCopyLimit;
    return heap ? std::malloc(cb) : CmnGetStorage(cb);
}

void FreeBlock(void *p, bool heap)
{
    if (heap)
        std::free(p);
    else
        CmnFreeStorage(p);
}

template <class T>
T *Find(HISO h, uint32_t kind)
{
    if (!g_live.Contains(h))
        return nullptr;
    auto *head = static_cast<ISOHANDLE *>(h);
    return head->ulKind == kind ? static_cast<T *>(head) : nullptr;
}

ISOCONNECTION *ConnOf(HISO h)
{
    if (!g_live.Contains(h))
        return nullptr;
    auto *head = static_cast<ISOHANDLE *>(h);
    switch (head->ulKind) {
    case kKindConn: return static_cast<ISOCONNECTION *>(head);
    case kKindServer: return static_cast<ISOSERVER *>(head)->conn;
    case kKindSession: return static_cast<ISOSESSION *>(head)->conn;
    default: return nullptr;
    }
}

void Copy(char *dst, size_t cap, std::string_view src)
{
    proto::PutText(dst, cap, src);
}

std::string Field(const char *p, size_t cap)
{
    return std::string(p, strnlen(p, cap));
}

ULONG RetryMs()
{
    // Test seam: tests shorten the start and re-send interval; the product
    // never sets it.
    if (const char *v = std::getenv("KQZLITESTRETRYMS")) {
        long ms = std::strtol(v, nullptr, 10);
        if (ms > 0 && ms <= 60000)
            return static_cast<ULONG>(ms);
    }
    return kRetryMs;
}

// A whole number from the environment within its range, else the fallback.
ULONG NumberSetting(const char *name, long least, long most, ULONG fallback)
{
    if (const char *v = std::getenv(name)) {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= least && n <= most)
            return static_cast<ULONG>(n);
    }
    return fallback;
}

// How long a session request waits for its answer when its caller sets no
// bound (KQZISOSESSIONMS, 1 to 3600000 ms; 120000 when unset or out of range).
ULONG SessionOpenMs()
{
    return NumberSetting("KQZISOSESSIONMS", 1, 3600000, kSessionOpenMs);
}

// Crash tests: KQZLISTOPAT may name a step of the isolator interface
// (kqz/stopat.h). The step "handed-on": a server that has been handed a
// session request and has not taken it yet.
void StopPoint(const char *step)
{
    kqz::stopat::Stop("KQZLISTOPAT", step);
}

// How often a client asks again while a server or the isolator program is
// being started (KQZISORETRYCOUNT, 15 when unset or out of range).
ULONG StartRetries()
{
    return NumberSetting("KQZISORETRYCOUNT", 1, 1000, kStartRetries);
}

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Creates a queue under a fresh generated name.
APIRET CreatePrivateQueue(HQUEUE *phq, std::string &name)
{
    APIRET rc = ERROR_QUE_DUPLICATE;
    for (int i = 0; i < 100 && rc == ERROR_QUE_DUPLICATE; ++i) {
        char letters[13] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        name = std::string("\\QUEUES\\KQZLI") + letters;
        rc = DosCreateQueue(phq, QUE_PRIORITY, name.c_str());
    }
    return rc;
}

// The reply queues of this process's client sessions that ended cleanly,
// kept for its next sessions: a short session (a transaction's talk with an
// object server, say) would otherwise make and delete a socket, its epoll set
// and a record file under /dev/shm each time. Only a queue whose generated
// name the caller never learnt is kept, and only once its server acknowledged
// the end: the server has then dropped its handle of the queue, so nothing of
// the old session can still come. Whatever came before the acknowledgement
// is purged when the queue is taken; and a client session takes only
// messages whose header names it and answers that name its session, so even a
// late word of the isolator about the old request is no answer to the new one.
// To a server the queue is a generated name like any other. The caller
// holds g_mu.
class ReplyQueuePool {
public:
    ReplyQueuePool() = default;
    ReplyQueuePool(const ReplyQueuePool &) = delete;
    ReplyQueuePool &operator=(const ReplyQueuePool &) = delete;
    // Deleted when the process ends, so that no record file stays behind;
    // unless a thread that outlives main holds the lock.
    ~ReplyQueuePool()
    {
        std::unique_lock<std::recursive_mutex> lk(g_mu, std::try_to_lock);
        if (lk.owns_lock())
            Clear();
    }

    // A kept queue, emptied, or false when there is none.
    bool Take(HQUEUE &hq, std::string &name)
    {
        Forked();
        OtherRoot();
        while (!kept_.empty()) {
            Kept k = std::move(kept_.back());
            kept_.pop_back();
            if (DosPurgeQueue(k.hq) == NO_ERROR) {
                hq = k.hq;
                name = std::move(k.name);
                return true;
            }
            DosCloseQueue(k.hq);
        }
        return false;
    }
    // Keeps a queue; false when enough are kept (the caller closes it).
    bool Give(HQUEUE hq, const std::string &name)
    {
        Forked();
        OtherRoot();
        if (kept_.size() >= kKept)
            return false;
        pid_ = DosQueryPid();
        root_ = KqzRootDir();
        kept_.push_back({hq, name});
        return true;
    }

private:
    static constexpr size_t kKept = 4; // sessions of one process open at a time, mostly one
    struct Kept {
        HQUEUE hq;
        std::string name;
    };
    // A forked child's copies are its parent's queues, never its own (closing
    // such a copy deletes nothing).
    void Forked()
    {
        if (!kept_.empty() && pid_ != DosQueryPid())
            Clear();
    }
    // A process that has moved to another root (a test's next case) has no
    // use for the queues of the old one: nobody there will answer on them.
    void OtherRoot()
    {
        if (!kept_.empty() && root_ != KqzRootDir())
            Clear();
    }
    void Clear()
    {
        for (const Kept &k : kept_)
            DosCloseQueue(k.hq);
        kept_.clear();
    }
    std::vector<Kept> kept_;
    PID pid_ = 0;
    std::string root_;
};

// First used after the kernel's queues: it is gone before them at the end.
ReplyQueuePool &ReplyQueues()
{
    static ReplyQueuePool pool;
    return pool;
}

// A control message; the caller fills the rest. It is small, so the queue
// copies it.
std::unique_ptr<Control> NewCtl(uint16_t code)
{
    return std::unique_ptr<Control>(new (std::nothrow) Control(proto::NewControl(code)));
}

APIRET SendCtlTo(HQUEUE hq, const std::unique_ptr<Control> &m)
{
    return m ? proto::SendControl(hq, *m) : ISO_RC_NO_MEMORY;
}

// Reads one element, waiting at most ms (0: not at all).
APIRET ReadOne(HQUEUE hq, ULONG ms, REQUESTDATA &req, void *&pb, ULONG &cb, ULONG &prio)
{
    pb = nullptr;
    cb = 0;
    if (ms == 0)
        return DosReadQueue(hq, &req, &cb, &pb, 0, DCWW_NOWAIT, &prio, 0);
    return DosReadQueueTimed(hq, &req, &cb, &pb, ms, &prio);
}

// The request word of the element an EndWake puts into a waiter's queue.
constexpr ULONG kEndWakeRequest = 0x454E4457u;

// A waiter on its own queue learns that the process it waits for has ended
// at once rather than at its next liveness look: a thread watches the
// process's descriptor and, when the process ends, puts an empty element
// into the queue, which wakes the read. Where no descriptor can be had the
// slice's looks remain.
class EndWake {
public:
    EndWake(PID pid, HQUEUE hq)
    {
        if (pid == 0)
            return;
        ended_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        cancel_ = ended_ >= 0 ? ::eventfd(0, EFD_CLOEXEC) : -1;
        if (cancel_ < 0)
            return;
        watcher_ = std::thread([this, hq] {
            pollfd p[2] = {{ended_, POLLIN, 0}, {cancel_, POLLIN, 0}};
            while (::poll(p, 2, -1) < 0 && errno == EINTR) {
            }
            if ((p[0].revents & POLLIN) && !(p[1].revents & POLLIN))
                (void)DosWriteQueue(hq, kEndWakeRequest, 0, nullptr, 0);
        });
    }
    ~EndWake()
    {
        if (watcher_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(cancel_, &one, sizeof one);
            watcher_.join();
        }
        for (int fd : {ended_, cancel_})
            if (fd >= 0)
                ::close(fd);
    }
    EndWake(const EndWake &) = delete;
    EndWake &operator=(const EndWake &) = delete;

private:
    int ended_ = -1, cancel_ = -1;
    std::thread watcher_;
};

// Waits on a private queue for a control answer from pid; other elements
// are dropped. ulTimeout SEM_INDEFINITE_WAIT waits while pid lives.
APIRET WaitCtl(HQUEUE hq, PID from, uint16_t code, ULONG ulTimeout, Control &out, PID *pSender = nullptr, PID watch = 0)
{
    const uint64_t deadline = ulTimeout == SEM_INDEFINITE_WAIT ? UINT64_MAX : NowMs() + ulTimeout;
    for (;;) {
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        uint64_t now = NowMs();
        ULONG slice = deadline == UINT64_MAX
                          ? kSliceMs
                          : static_cast<ULONG>(std::min<uint64_t>(kSliceMs, deadline > now ? deadline - now : 0));
        APIRET rc = ReadOne(hq, slice, req, pb, cb, prio);
        if (rc == NO_ERROR) {
            Control m;
            bool ok = proto::DecodeControl(pb, cb, m) && m.hdr.usCode == code && (from == 0 || req.pid == from);
            if (ok) {
                out = m;
                if (pSender)
                    *pSender = req.pid;
            }
            if (pb)
                CmnFreeStorage(pb);
            if (ok)
                return NO_ERROR;
            // An EndWake's element: the process waited for has ended (its
            // answer, had it given one, came before).
            if (!pb && req.ulData == kEndWakeRequest && req.pid == DosQueryPid())
                return ISO_RC_NO_ANSWER;
            continue;
        }
        if (rc != ERROR_QUE_EMPTY)
            return ISO_RC_QUEUE_IO;
        if ((from && !DosProcessAlive(from)) || (watch && !DosProcessAlive(watch)))
            return ISO_RC_NO_ANSWER;
        if (NowMs() >= deadline)
            return ISO_RC_TIMEOUT;
    }
}

// A control request of a connection to the isolator and its answer; the
// caller holds c.ctl.
APIRET AskLocked(ISOCONNECTION &c, const std::unique_ptr<Control> &m, Control &answer)
{
    m->ulId = c.id;
    APIRET rc = SendCtlTo(c.hqIso, m);
    if (rc != NO_ERROR)
        return ISO_RC_NOT_REACHED;
    rc = WaitCtl(c.hqPriv, c.isoPid, proto::kAnswer, kAnswerWaitMs, answer);
    if (rc == ISO_RC_TIMEOUT)
        rc = ISO_RC_NO_ANSWER;
    return rc != NO_ERROR ? rc : answer.ulRc;
}

APIRET OpenIsolator(HQUEUE *phq, PID *ppid)
{
    APIRET rc = DosOpenQueue(ppid, phq, ISO_QUEUE_NAME);
    if (rc != ERROR_QUE_NAME_NOT_EXIST)
        return rc;
    STARTDATA sd{};
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = "KQZOLIIS";
    sd.PgmName = "KQZOLIIS";
    ULONG idSession = 0;
    PID pid = 0;
    if (DosStartSession(&sd, &idSession, &pid) != NO_ERROR)
        return ISO_RC_NOT_STARTED;
    const ULONG interval = RetryMs();
    for (ULONG i = 0, n = StartRetries(); i < n; ++i) {
        DosSleep(interval);
        rc = DosOpenQueue(ppid, phq, ISO_QUEUE_NAME);
        if (rc == NO_ERROR)
            return NO_ERROR;
    }
    return ISO_RC_NOT_STARTED;
}

// False when there is no memory to note the handle.
[[nodiscard]] bool Register(const void *h)
{
    return g_live.Insert(h, 0);
}

void Unregister(const void *h)
{
    g_live.Erase(h);
}

// A request that names something and its queue (a connection, a server);
// the caller holds c.ctl.
APIRET AskWithQueue(ISOCONNECTION &c, uint16_t code, std::string_view name, std::string_view queue, Control &ans)
{
    auto m = NewCtl(code);
    if (!m)
        return ISO_RC_NO_MEMORY;
    Copy(m->szName, sizeof m->szName, name);
    Copy(m->szQueue, sizeof m->szQueue, queue);
    return AskLocked(c, m, ans);
}

// Makes the connection known to the isolator program at c.hqIso under its
// name, with its private queue; the caller holds c.ctl.
APIRET JoinLocked(ISOCONNECTION &c)
{
    Control ans{};
    APIRET rc = AskWithQueue(c, proto::kConnect, c.name, c.privName, ans);
    if (rc != NO_ERROR)
        return rc;
    c.id = ans.ulId;
    c.wsid = Field(ans.szWsId, sizeof ans.szWsId);
    c.joined = true;
    return NO_ERROR;
}

// Registers a server with the isolator program the connection is joined
// to; the caller holds c.ctl.
APIRET RegisterLocked(ISOCONNECTION &c, ISOSERVER &srv)
{
    Control ans{};
    APIRET rc = AskWithQueue(c, proto::kRegister, srv.name, srv.qname, ans);
    srv.registered = rc == NO_ERROR;
    return rc;
}

// The live handles of a kind (servers, sessions) that belong to a connection.
template <class T>
std::vector<T *> HandlesOf(const ISOCONNECTION &c, uint32_t kind)
{
    std::vector<T *> out;
    g_live.ForEach([&](const void *p, char) {
        auto *head = static_cast<const ISOHANDLE *>(p);
        if (head->ulKind == kind && static_cast<const T *>(head)->conn == &c)
            out.push_back(const_cast<T *>(static_cast<const T *>(head)));
    });
    return out;
}

std::vector<ISOSERVER *> ServersOf(const ISOCONNECTION &c)
{
    return HandlesOf<ISOSERVER>(c, kKindServer);
}

// Whether the isolator program the connection is joined to still runs: its
// queue goes when it ends.
bool IsolatorThere(const ISOCONNECTION &c)
{
    ULONG n = 0;
    return c.joined && DosQueryQueue(c.hqIso, &n) == NO_ERROR;
}

// The isolator program the connection was made with has ended (and its
// names with it): the connection joins the one running now, if any, and
// registers its servers again with their queues. Sessions go on between
// their queues; those whose partner was the ended program (sessions with
// other machines) end as when any partner ends. A server whose name another
// process took meanwhile is tried again later. The caller holds g_mu.
void Rejoin(ISOCONNECTION &c)
{
    std::lock_guard<std::mutex> lk(c.ctl);
    if (!IsolatorThere(c)) {
        if (c.joined || c.hqIso) {
            c.joined = false;
            DosCloseQueue(c.hqIso);
            c.hqIso = 0;
            for (ISOSERVER *srv : ServersOf(c)) {
                srv->registered = false;
                c.pending = true;
            }
        }
        if (DosOpenQueue(&c.isoPid, &c.hqIso, ISO_QUEUE_NAME) != NO_ERROR) {
            c.hqIso = 0;
            return;
        }
        if (JoinLocked(c) != NO_ERROR)
            return;
    }
    if (!c.pending)
        return;
    c.pending = false;
    for (ISOSERVER *srv : ServersOf(c))
        if (!srv->registered && RegisterLocked(c, *srv) != NO_ERROR)
            c.pending = true;
}

// A server's receive looks now and then whether its isolator program is
// still there. The caller holds g_mu.
void KeepJoined(ISOCONNECTION &c)
{
    const uint64_t now = NowMs();
    if (now < c.nextLook)
        return;
    c.nextLook = now + kSliceMs;
    if (!c.pending && IsolatorThere(c))
        return;
    Rejoin(c);
}

// A control request of a connection and its answer, made with the isolator
// program running now.
APIRET Ask(ISOCONNECTION &c, const std::unique_ptr<Control> &m, Control &answer)
{
    {
        std::lock_guard<std::recursive_mutex> lk(g_mu);
        if (!IsolatorThere(c))
            Rejoin(c);
    }
    std::lock_guard<std::mutex> lk(c.ctl);
    return AskLocked(c, m, answer);
}

// A request that only ends something (a server, the connection): an
// isolator program that has ended has nothing to end.
APIRET AskToEnd(ISOCONNECTION &c, const std::unique_ptr<Control> &m, Control &answer)
{
    std::lock_guard<std::mutex> lk(c.ctl);
    if (!c.joined)
        return ISO_RC_NOT_REACHED;
    const APIRET rc = AskLocked(c, m, answer);
    // The program may have ended since the connection last looked (a server's
    // receive looks only now and then): its names went with it.
    return rc != NO_ERROR && !IsolatorThere(c) ? NO_ERROR : rc;
}

// Joins the connection to a running isolator program, starting one as
// IsoConnect does when none runs; lk (g_mu) is let go meanwhile. False
// when none can be reached or the connection has gone.
bool EnsureJoined(std::unique_lock<std::recursive_mutex> &lk, ISOCONNECTION *pConn)
{
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return false;
    if (IsolatorThere(*c))
        return true;
    Rejoin(*c);
    if (IsolatorThere(*c))
        return true;
    lk.unlock();
    HQUEUE hq = 0;
    PID pid = 0;
    const APIRET rc = OpenIsolator(&hq, &pid);
    if (rc == NO_ERROR)
        DosCloseQueue(hq);
    lk.lock();
    c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c || rc != NO_ERROR)
        return false;
    Rejoin(*c);
    return IsolatorThere(*c);
}

void FreePartial(Partial &p)
{
    if (p.buf)
        CmnFreeStorage(p.buf);
    p = Partial{};
}

void DropSession(ISOSESSION *s)
{
    Unregister(s);
    if (s->hqOut)
        DosCloseQueue(s->hqOut);
    if (s->hqIn)
        DosCloseQueue(s->hqIn);
    FreePartial(s->partial);
    if (s->server)
        s->server->sessions.erase(s->localId);
    delete s;
}

// Sends a bare control message (end, answer) to a session's partner.
APIRET SendSessionCtl(ISOSESSION &s, uint16_t code, uint32_t rc, uint32_t value)
{
    if (!s.hqOut)
        return ERROR_QUE_INVALID_HANDLE;
    auto m = NewCtl(code);
    if (!m)
        return ISO_RC_NO_MEMORY;
    m->hdr.ulRespHandle = s.partnerId;
    m->ulRc = rc;
    m->ulValue = value;
    m->ulSession = s.localId;
    return SendCtlTo(s.hqOut, m);
}

// The answer to a session request (the isolator's or a handed-on one).
std::unique_ptr<Control> SessionAnswer(const Control &req, uint32_t rc, ISOSERVER *srv, uint32_t sessionId)
{
    auto m = NewCtl(proto::kSessionAnswer);
    if (!m)
        return m;
    m->ulRc = rc;
    m->ulId = sessionId;
    m->ulSession = req.ulSession;
    if (srv)
        Copy(m->szQueue, sizeof m->szQueue, srv->qname);
    return m;
}

// A session request that could not be answered although its client may
// still wait for it: told, since that client waits out its whole bound.
void TellUnanswered(const char *who, const Control &req, APIRET rc)
{
    CmnLogFunc(kTraceComponent, who, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc,
               "the session request of process %u could not be answered on its queue %s (%u)",
               static_cast<unsigned>(req.ulPid), Field(req.szQueue, sizeof req.szQueue).c_str(),
               static_cast<unsigned>(rc));
}

// Refuses a session request at the client's reply queue, which must belong
// to the process the request names. NO_ERROR when no client waits for it any
// more: told so, or gone.
APIRET RejectRequest(const Control &req)
{
    HQUEUE hq = 0;
    APIRET rc = proto::OpenPartnerQueue(req.szQueue, req.ulPid, &hq);
    if (rc == NO_ERROR) {
        auto m = SessionAnswer(req, ISO_RC_REJECTED, nullptr, 0);
        rc = m ? proto::SendToPartner(hq, *m) : ISO_RC_NO_MEMORY;
        DosCloseQueue(hq);
    }
    if (rc == NO_ERROR || proto::PartnerGone(rc))
        return NO_ERROR;
    TellUnanswered("IsoRejectInitClient", req, rc);
    return rc == ISO_RC_NO_MEMORY ? rc : ISO_RC_QUEUE_IO;
}

// Accepts a session request on a server: the session's client is the
// process the isolator named. Null when the client has gone, or could not be
// answered (which is told).
ISOSESSION *Accept(ISOSERVER &srv, const Control &req)
{
    auto *s = new (std::nothrow) ISOSESSION();
    if (!s) {
        RejectRequest(req);
        return nullptr;
    }
    s->ulKind = kKindSession;
    s->conn = srv.conn;
    s->server = &srv;
    s->partnerPid = req.ulPid;
    s->partnerId = req.ulSession;
    s->wsid = Field(req.szWsId, sizeof req.szWsId);
    // The isolator program names itself as the client of a session it
    // carries from another machine; a local client's request names the
    // process the kernel told the isolator, which is never the isolator's.
    s->remote = req.ulPid == srv.conn->isoPid;
    // A client on another machine: the isolator tells what to convert.
    s->flConv = req.flConv & (ISO_CONV_SWAP | ISO_CONV_HEXFLOAT);
    s->ulCodePage = req.ulCodePage;
    if (APIRET orc = proto::OpenPartnerQueue(req.szQueue, req.ulPid, &s->hqOut); orc != NO_ERROR) {
        if (!proto::PartnerGone(orc))
            TellUnanswered("IsoReceive", req, orc);
        delete s;
        return nullptr;
    }
    uint32_t id = srv.nextId;
    while (srv.sessions.count(id))
        id = proto::NextSessionId(id);
    s->localId = id;
    srv.nextId = proto::NextSessionId(id);
    srv.sessions[s->localId] = s;
    // The acceptance goes on the session's own handle of the reply queue,
    // which was opened above only if that process owns it.
    auto m = Register(s) ? SessionAnswer(req, NO_ERROR, &srv, s->localId) : nullptr;
    if (!m) {
        if (auto no = SessionAnswer(req, ISO_RC_REJECTED, nullptr, 0))
            (void)proto::SendToPartner(s->hqOut, *no);
        DropSession(s);
        return nullptr;
    }
    if (APIRET wrc = proto::SendToPartner(s->hqOut, *m); wrc != NO_ERROR) {
        if (!proto::PartnerGone(wrc))
            TellUnanswered("IsoReceive", req, wrc);
        DropSession(s);
        return nullptr;
    }
    return s;
}

// A piece that continues no message of its session, or breaks the rules.
void DropPiece(void *pb)
{
    CmnFreeStorage(pb);
    g_droppedPieces.fetch_add(1, std::memory_order_relaxed);
}

// The session of a server that a piece from pid names, when pid is its partner.
ISOSESSION *SessionOf(ISOSERVER &srv, uint32_t id, PID pid)
{
    auto it = srv.sessions.find(id);
    return it != srv.sessions.end() && it->second->partnerPid == pid && !it->second->ended ? it->second : nullptr;
}

// Joins the pieces of one send on the session they came on (null: none of
// the receiver's). Returns the whole message, or null while pieces are
// missing or a piece was dropped. A whole message is checked by the caller.
void *Assemble(ISOSESSION *on, const proto::Request &w, void *pb, ULONG &cb)
{
    if (w.first) {
        // A new message before the last one was complete: the old one is lost.
        if (on)
            FreePartial(on->partial);
        if (cb < sizeof(ISOMSGHDR)) {
            DropPiece(pb);
            return nullptr;
        }
        uint32_t total = static_cast<ISOMSGHDR *>(pb)->ulSize;
        if (!w.more || total <= cb)
            return pb;
        if (!on || total > kMaxMessage) {
            DropPiece(pb);
            return nullptr;
        }
        auto *buf = static_cast<unsigned char *>(CmnGetStorage(total));
        if (!buf) {
            CmnFreeStorage(pb);
            return nullptr;
        }
        std::memcpy(buf, pb, cb);
        CmnFreeStorage(pb);
        on->partial = Partial{buf, total, cb};
        return nullptr;
    }
    if (!on || !on->partial.buf) {
        DropPiece(pb);
        return nullptr;
    }
    Partial &p = on->partial;
    ULONG n = std::min<ULONG>(cb, p.total - p.have);
    std::memcpy(p.buf + p.have, pb, n);
    p.have += n;
    CmnFreeStorage(pb);
    if (p.have < p.total && w.more)
        return nullptr;
    reinterpret_cast<ISOMSGHDR *>(p.buf)->ulSize = p.have;
    cb = p.have;
    void *whole = p.buf;
    p = Partial{};
    return whole;
}

// Hands a whole message to the caller, with the session it came on. Without
// the memory to note it, the message is dropped and the caller told so.
APIRET Deliver(ISOCONNECTION *c, void *msg, ULONG cb, void **ppMsg, ULONG *pcb, HISO *phResp, HISO resp,
               bool notice = false)
{
    MsgRec rec{c, false, false, cb};
    rec.notice = notice;
    if (!g_msgs.Insert(msg, rec)) {
        CmnFreeStorage(msg);
        return ISO_RC_NO_MEMORY;
    }
    if (ppMsg)
        *ppMsg = msg;
    if (pcb)
        *pcb = cb;
    if (phResp)
        *phResp = resp;
    return NO_ERROR;
}

enum class Step { Next, Done };

// One whole message arrived at a server endpoint. Only a control record (the
// request word's control bit) is a session request or an end: a partner's
// message of the same code is delivered as the message it is.
Step ServerMessage(ISOSERVER &srv, PID pid, void *msg, ULONG cb, bool control, bool andEnd, APIRET &rc, void **ppMsg,
                   ULONG *pcb, HISO *phResp)
{
    auto *hdr = static_cast<ISOMSGHDR *>(msg);
    Control req;
    if (control && hdr->usCode == proto::kSessionRequest && proto::DecodeControl(msg, cb, req)) {
        bool fromIso = pid == srv.conn->isoPid;
        bool passed = false;
        if (!fromIso) {
            auto it = srv.sessions.find(uint32_t{hdr->ulRespHandle});
            passed = it != srv.sessions.end() && it->second->partnerPid == pid && !it->second->ended;
        }
        if (!fromIso && !passed) {
            g_droppedMessages.fetch_add(1, std::memory_order_relaxed);
            CmnFreeStorage(msg);
            return Step::Next;
        }
        if (passed)
            StopPoint("handed-on");
        // A request handed to the caller carries the decoded texts.
        std::memcpy(msg, &req, sizeof req);
        if (srv.raw) {
            rc = Deliver(srv.conn, msg, cb, ppMsg, pcb, phResp, nullptr, true);
            return Step::Done;
        }
        ISOSESSION *s = Accept(srv, req);
        if (s && (srv.hwnd || (passed && srv.tellPassed))) {
            // A window learns of each session it gets, with the session's handle.
            rc = Deliver(srv.conn, msg, cb, ppMsg, pcb, phResp, s, true);
            return Step::Done;
        }
        CmnFreeStorage(msg);
        return Step::Next;
    }
    auto it = srv.sessions.find(uint32_t{hdr->ulRespHandle});
    if (it == srv.sessions.end() || it->second->partnerPid != pid) {
        // A session that ended meanwhile, or a process that is not its partner.
        CmnLogFunc(kTraceComponent, "IsoReceive", CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr,
                   ISO_RC_UNKNOWN_HANDLE, "server %s dropped a message of process %u on session %u, unknown to it",
                   srv.name.c_str(), static_cast<unsigned>(pid), static_cast<unsigned>(hdr->ulRespHandle));
        g_droppedMessages.fetch_add(1, std::memory_order_relaxed);
        CmnFreeStorage(msg);
        rc = ISO_RC_UNKNOWN_HANDLE;
        return Step::Done;
    }
    ISOSESSION *s = it->second;
    if (control && (hdr->usCode == ISO_MSG_ENDCLIENT || hdr->usCode == ISO_MSG_DEFENDCLIENT)) {
        if (andEnd || srv.raw) {
            s->ended = true;
            rc = Deliver(srv.conn, msg, cb, ppMsg, pcb, phResp, s, true);
            return Step::Done;
        }
        if (hdr->usCode == ISO_MSG_ENDCLIENT)
            SendSessionCtl(*s, proto::kSessionAnswer, NO_ERROR, 0);
        DropSession(s);
        CmnFreeStorage(msg);
        return Step::Next;
    }
    rc = Deliver(srv.conn, msg, cb, ppMsg, pcb, phResp, s);
    return Step::Done;
}

APIRET Receive(HISO h, ULONG ulTimeout, void **ppMsg, ULONG *pcb, HISO *phResp, bool andEnd,
               const std::atomic<bool> *stop = nullptr)
{
    if (ppMsg)
        *ppMsg = nullptr;
    if (pcb)
        *pcb = 0;
    if (phResp)
        *phResp = nullptr;
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    if (stop && *stop)
        return ISO_RC_UNKNOWN_HANDLE;
    ISOSERVER *srv = Find<ISOSERVER>(h, kKindServer);
    ISOSESSION *ses = srv ? nullptr : Find<ISOSESSION>(h, kKindSession);
    if (ses && ses->server)
        ses = nullptr; // a response handle has no queue of its own
    if (!srv && !ses)
        return h ? ISO_RC_UNKNOWN_HANDLE : ISO_RC_NULL_CONNECTION;
    const HQUEUE hq = srv ? srv->hq : ses->hqIn;
    const uint64_t deadline = ulTimeout == SEM_INDEFINITE_WAIT ? UINT64_MAX : NowMs() + ulTimeout;
    for (;;) {
        if (ses && ses->ended)
            return ISO_RC_SERVER_LOST;
        // A server stays known to the isolator program, whichever runs.
        if (srv)
            KeepJoined(*srv->conn);
        uint64_t now = NowMs();
        ULONG slice = deadline == UINT64_MAX
                          ? kSliceMs
                          : static_cast<ULONG>(std::min<uint64_t>(kSliceMs, deadline > now ? deadline - now : 0));
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        lk.unlock();
        APIRET rc = ReadOne(hq, slice, req, pb, cb, prio);
        lk.lock();
        // The handle may have been ended by another thread meanwhile.
        if ((stop && *stop) || (srv && !Find<ISOSERVER>(h, kKindServer)) ||
            (ses && !Find<ISOSESSION>(h, kKindSession))) {
            if (rc == NO_ERROR && pb)
                CmnFreeStorage(pb);
            return ISO_RC_UNKNOWN_HANDLE;
        }
        if (rc == NO_ERROR) {
            if (!pb)
                continue;
            proto::Request w;
            if (!proto::DecodeRequest(req.ulData, w)) {
                DropPiece(pb);
                continue;
            }
            // The session a piece is of: a first piece names it in its header.
            ISOSESSION *on = nullptr;
            if (srv) {
                const uint32_t id = !w.first                  ? w.session
                                    : cb >= sizeof(ISOMSGHDR) ? static_cast<ISOMSGHDR *>(pb)->ulRespHandle
                                                              : 0;
                on = SessionOf(*srv, id, req.pid);
            } else if (req.pid == ses->partnerPid && (w.first || w.session == ses->localId)) {
                on = ses;
            }
            void *msg = Assemble(on, w, pb, cb);
            if (!msg)
                continue;
            if (srv) {
                APIRET out = NO_ERROR;
                if (ServerMessage(*srv, req.pid, msg, cb, w.control, andEnd, out, ppMsg, pcb, phResp) == Step::Done)
                    return out;
                continue;
            }
            auto *hdr = static_cast<ISOMSGHDR *>(msg);
            // The header names the receiver's session: a message for another
            // session of the same partner is none of this one's.
            if (req.pid != ses->partnerPid || hdr->ulRespHandle != ses->localId ||
                (w.control && hdr->usCode == proto::kSessionAnswer)) {
                CmnFreeStorage(msg);
                continue;
            }
            if (w.control && hdr->usCode == ISO_MSG_ENDCLIENT) {
                // The server ended the session.
                ses->ended = true;
                CmnFreeStorage(msg);
                return ISO_RC_SERVER_LOST;
            }
            return Deliver(ses->conn, msg, cb, ppMsg, pcb, phResp, ses);
        }
        if (rc != ERROR_QUE_EMPTY)
            return ISO_RC_QUEUE_IO;
        // Nothing came: is the partner still there?
        if (ses && !DosProcessAlive(ses->partnerPid)) {
            ses->ended = true;
            return ISO_RC_SERVER_LOST;
        }
        if (srv) {
            for (auto &[id, s] : srv->sessions) {
                if (!s->ended && !DosProcessAlive(s->partnerPid)) {
                    ISOSESSION *lost = s;
                    if (phResp)
                        *phResp = lost;
                    // The handle names the session the loss concerns; it is gone.
                    DropSession(lost);
                    return ISO_RC_CLIENT_LOST;
                }
            }
        }
        if (NowMs() >= deadline)
            return ISO_RC_TIMEOUT;
    }
}

#ifdef KQZ_LI_WINDOW
// A window endpoint serves a window of this process, so the window layer is
// only looked up where the process has it already, never loaded here: a
// client without windows (the library client, the programming interface)
// never brings in the toolkit.
struct WindowLayer {
    BOOL (*isWindow)(HAB, HWND) = nullptr;
    BOOL (*postMsg)(HWND, ULONG, MPARAM, MPARAM) = nullptr;
};

WindowLayer LoadedWindowLayer()
{
    constexpr const char *kWindowLibrary = "libkqzwindow.so";
    WindowLayer w;
    void *h = dlopen(kWindowLibrary, RTLD_NOW | RTLD_NOLOAD);
    void *scope = h ? h : RTLD_DEFAULT;
    w.isWindow = reinterpret_cast<BOOL (*)(HAB, HWND)>(dlsym(scope, "WinIsWindow"));
    w.postMsg = reinterpret_cast<BOOL (*)(HWND, ULONG, MPARAM, MPARAM)>(dlsym(scope, "WinPostMsg"));
    if (h)
        dlclose(h); // only the reference NOLOAD took: the process still holds the layer
    if (!w.isWindow || !w.postMsg)
        return {};
    return w;
}

// Reads a window server's queue in the server's process and posts each whole
// message to the window: mp1 the size, mp2 the message's address here. The
// window frees it (IsoFreeMsg or CmnFreeStorage) and finds the session to
// answer on with IsoQueryRespHandle.
void Pump(ISOSERVER *srv, HWND hwnd, ULONG winMsg, std::shared_ptr<std::atomic<bool>> stop,
          BOOL (*postMsg)(HWND, ULONG, MPARAM, MPARAM))
{
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        APIRET rc = Receive(srv, kSliceMs, &msg, &cb, &resp, false, stop.get());
        if (rc != NO_ERROR) {
            if (*stop || rc == ISO_RC_QUEUE_IO)
                return;
            // Whatever else failed concerned one message (one of no session of
            // the server, or one without the memory to hand it on), which was
            // dropped: the window serves on, whoever wrote into its queue.
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> lk(g_mu);
            if (MsgRec *rec = g_msgs.Find(msg))
                rec->resp = resp;
        }
        if (!postMsg(hwnd, winMsg, MPFROMLONG(cb), MPFROMP(msg))) {
            // The window is gone: nobody will free the message.
            std::lock_guard<std::recursive_mutex> lk(g_mu);
            if (MsgRec *rec = g_msgs.Find(msg)) {
                bool heap = rec->heap;
                g_msgs.Erase(msg);
                FreeBlock(msg, heap);
            }
        }
    }
}
#endif

APIRET EndServerLocked(ISOCONNECTION &c, ISOSERVER *srv)
{
    Unregister(srv);
    auto m = NewCtl(proto::kEndServer);
    APIRET rc = NO_ERROR;
    if (m && srv->registered) {
        Copy(m->szName, sizeof m->szName, srv->name);
        Control ans{};
        rc = AskToEnd(c, m, ans);
    }
    while (!srv->sessions.empty()) {
        ISOSESSION *s = srv->sessions.begin()->second;
        SendSessionCtl(*s, ISO_MSG_ENDCLIENT, NO_ERROR, 0);
        DropSession(s);
    }
    if (srv->stop)
        *srv->stop = true;
    if (srv->pump.joinable())
        g_retired.push_back(std::move(srv->pump));
    DosCloseQueue(srv->hq);
    delete srv;
    return rc;
}

APIRET InitClient(ISOCONNECTION *pConn, const char *pszServer, char *pszReplyQueue, ISOSESSION **ppSession,
                  ULONG ulPriority, ULONG ulTimeout)
{
    if (ppSession)
        *ppSession = nullptr;
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    if (!pszServer || !*pszServer || std::strlen(pszServer) >= ISO_NAME_LEN || !ppSession)
        return ERROR_INVALID_PARAMETER;
    // The isolator program may have ended since the connection was made.
    if (!EnsureJoined(lk, pConn))
        return Find<ISOCONNECTION>(pConn, kKindConn) ? ISO_RC_NOT_REACHED : ISO_RC_NULL_CONNECTION;
    c = Find<ISOCONNECTION>(pConn, kKindConn);
    auto s = std::make_unique<ISOSESSION>();
    s->ulKind = kKindSession;
    s->conn = c;
    std::string qname;
    APIRET rc = NO_ERROR;
    if (pszReplyQueue && *pszReplyQueue) {
        qname = pszReplyQueue;
        rc = DosCreateQueue(&s->hqIn, QUE_PRIORITY, qname.c_str());
    } else if (pszReplyQueue || !ReplyQueues().Take(s->hqIn, qname)) {
        rc = CreatePrivateQueue(&s->hqIn, qname);
        if (rc == NO_ERROR && pszReplyQueue)
            Copy(pszReplyQueue, 64, qname);
    }
    if (rc != NO_ERROR)
        return ISO_RC_QUEUE_FAILED;
    if (!pszReplyQueue)
        s->inName = qname;
    static uint32_t nextLocal = 1;
    s->localId = nextLocal;
    nextLocal = proto::NextSessionId(nextLocal);
    const HQUEUE hqIn = s->hqIn;
    const PID isoPid = c->isoPid;
    const HQUEUE hqIso = c->hqIso;
    const uint32_t connId = c->id;
    lk.unlock();

    // No session request waits without end: a server that never answers
    // must not hold its client for ever.
    if (ulTimeout == SEM_INDEFINITE_WAIT)
        ulTimeout = SessionOpenMs();
    const uint64_t deadline = NowMs() + ulTimeout;
    const ULONG interval = RetryMs();
    Control ans{};
    PID sender = 0;
    for (ULONG attempt = 0;; ++attempt) {
        auto m = NewCtl(proto::kSessionRequest);
        if (!m) {
            DosCloseQueue(hqIn);
            return ISO_RC_NO_MEMORY;
        }
        m->ulId = connId;
        Copy(m->szName, sizeof m->szName, pszServer);
        Copy(m->szQueue, sizeof m->szQueue, qname);
        m->ulValue = ulPriority < 256 ? ulPriority : ISO_PRIORITY_NONE;
        m->ulSession = s->localId;
        if (SendCtlTo(hqIso, m) != NO_ERROR) {
            DosCloseQueue(hqIn);
            return ISO_RC_NOT_REACHED;
        }
        // The isolator answers at once when it cannot forward; otherwise it
        // tells the server's process, and the server (or the server it hands
        // the request to) answers.
        PID watch = 0;
        // The server may hand the request on before the isolator's word that
        // it went there arrives: such notes wait for that word.
        std::vector<std::pair<PID, PID>> early; // from, to
        auto follow = [&] {
            for (auto it = early.begin(); it != early.end();)
                if (it->first == watch) {
                    watch = it->second;
                    early.erase(it);
                    it = early.begin();
                } else {
                    ++it;
                }
        };
        for (;;) {
            uint64_t now = NowMs();
            ULONG wait = static_cast<ULONG>(deadline > now ? deadline - now : 0);
            rc = WaitCtl(hqIn, 0, proto::kSessionAnswer, wait, ans, &sender, watch ? watch : isoPid);
            if (rc != NO_ERROR)
                break;
            if (ans.ulSession != s->localId)
                continue;
            if (sender == isoPid && ans.ulRc == NO_ERROR && ans.ulValue == proto::kToServer) {
                watch = ans.ulPid; // forwarded to this server
                follow();
                continue;
            }
            if (ans.ulValue == proto::kHandedOn) {
                // Only the process the request is with can say where it went.
                if (ans.ulRc == NO_ERROR && ans.ulPid != 0) {
                    if (watch && sender == watch)
                        watch = ans.ulPid;
                    else if (!watch && early.size() < kEarlyNotes)
                        early.emplace_back(sender, PID{ans.ulPid}); // a copy: the record's field is unaligned
                    follow();
                }
                continue;
            }
            if (sender != isoPid && ans.ulRc != NO_ERROR && ans.ulRc != ISO_RC_REJECTED)
                continue;
            break;
        }
        if (rc == ISO_RC_NO_ANSWER)
            rc = watch ? ISO_RC_SERVER_LOST : ISO_RC_NOT_REACHED;
        if (rc != NO_ERROR) {
            DosCloseQueue(hqIn);
            return rc;
        }
        if (ans.ulRc == ISO_RC_STARTING && attempt + 1 < StartRetries() && NowMs() + interval < deadline) {
            DosSleep(interval);
            continue;
        }
        break;
    }
    if (ans.ulRc != NO_ERROR) {
        DosCloseQueue(hqIn);
        return ans.ulRc;
    }
    ans.szQueue[sizeof ans.szQueue - 1] = '\0';
    if (proto::OpenPartnerQueue(ans.szQueue, sender, &s->hqOut) != NO_ERROR) {
        DosCloseQueue(hqIn);
        return ISO_RC_SERVER_LOST;
    }
    s->partnerPid = sender;
    s->partnerId = ans.ulId;
    if (sender == isoPid && ans.ulValue == proto::kRemotePartner) {
        // A server on another machine: the isolator is the partner here.
        s->flConv = ans.flConv & (ISO_CONV_SWAP | ISO_CONV_HEXFLOAT);
        s->ulCodePage = ans.ulCodePage;
    }
    if (sender == isoPid)
        s->inName.clear(); // the isolator's link threads answer on their own time: never kept
    lk.lock();
    if (!Find<ISOCONNECTION>(pConn, kKindConn)) {
        DosCloseQueue(s->hqOut);
        DosCloseQueue(hqIn);
        return ISO_RC_NULL_CONNECTION;
    }
    if (!Register(s.get())) {
        // The server holds the session already: it must learn that it ends.
        SendSessionCtl(*s, ISO_MSG_DEFENDCLIENT, NO_ERROR, 0);
        DosCloseQueue(s->hqOut);
        DosCloseQueue(hqIn);
        return ISO_RC_NO_MEMORY;
    }
    *ppSession = s.release();
    return NO_ERROR;
}

// A session request handed to the caller (a raw server's), as the caller
// gives it back: the header's size names the record, within the block.
bool SessionRequestOf(const void *msg, ULONG cbBlock, Control &out)
{
    ISOMSGHDR hdr;
    std::memcpy(&hdr, msg, sizeof hdr);
    if (hdr.usCode != proto::kSessionRequest || hdr.ulSize < sizeof(Control))
        return false;
    return proto::DecodeControl(msg, std::min<ULONG>(hdr.ulSize, cbBlock), out);
}

} // namespace

extern "C" {

KQZAPI APIRET IsoConnect(const char *pszName, ISOCONNECTION **ppConn)
{
    if (!ppConn)
        return ERROR_INVALID_PARAMETER;
    *ppConn = nullptr;
    if (!pszName || !*pszName || std::strlen(pszName) >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
    auto c = std::make_unique<ISOCONNECTION>();
    c->ulKind = kKindConn;
    c->name = pszName;
    APIRET rc = OpenIsolator(&c->hqIso, &c->isoPid);
    if (rc != NO_ERROR)
        return rc == ISO_RC_NOT_STARTED ? rc : ISO_RC_NOT_REACHED;
    if (CreatePrivateQueue(&c->hqPriv, c->privName) != NO_ERROR) {
        DosCloseQueue(c->hqIso);
        return ISO_RC_QUEUE_FAILED;
    }
    {
        std::lock_guard<std::mutex> ck(c->ctl);
        rc = JoinLocked(*c);
    }
    if (rc != NO_ERROR) {
        DosCloseQueue(c->hqPriv);
        DosCloseQueue(c->hqIso);
        return rc;
    }
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    if (!Register(c.get())) {
        if (auto d = NewCtl(proto::kDisconnect)) {
            Control dans{};
            AskToEnd(*c, d, dans);
        }
        DosCloseQueue(c->hqPriv);
        DosCloseQueue(c->hqIso);
        return ISO_RC_NO_MEMORY;
    }
    *ppConn = c.release();
    return NO_ERROR;
}

KQZAPI APIRET IsoDisconnect(ISOCONNECTION *pConn)
{
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    // Everything registered on the connection ends with it.
    for (ISOSESSION *s : HandlesOf<ISOSESSION>(*c, kKindSession)) {
        if (s->server)
            continue; // a server's, ended with its server
        if (!s->ended)
            SendSessionCtl(*s, ISO_MSG_DEFENDCLIENT, NO_ERROR, 0);
        DropSession(s);
    }
    for (ISOSERVER *srv : ServersOf(*c))
        EndServerLocked(*c, srv);
    g_msgs.ForEach([&](const void *, MsgRec &rec) {
        if (rec.conn == c)
            rec.conn = nullptr;
    });
    Unregister(c);
    auto m = NewCtl(proto::kDisconnect);
    APIRET rc = m ? NO_ERROR : ISO_RC_NO_MEMORY;
    if (m) {
        Control ans{};
        rc = AskToEnd(*c, m, ans);
    }
    DosCloseQueue(c->hqPriv);
    DosCloseQueue(c->hqIso);
    delete c;
    lk.unlock();
    JoinRetired();
    return rc;
}

// A workstation id into the caller's ISO_WSID_LEN bytes: 9045 when there is none.
static APIRET GiveWsId(const std::string &wsid, char *pszWsId)
{
    if (!pszWsId)
        return ERROR_INVALID_PARAMETER;
    if (wsid.empty()) {
        *pszWsId = '\0';
        return ISO_RC_NO_WSID;
    }
    Copy(pszWsId, ISO_WSID_LEN, wsid);
    return NO_ERROR;
}

KQZAPI APIRET IsoGetWorkStationID(ISOCONNECTION *pConn, char *pszWsId)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    return GiveWsId(c->wsid, pszWsId);
}

KQZAPI APIRET IsoGetNetID(ISOCONNECTION *pConn, const char *pszServer, char *pchType, char *pszNetId, char *pszSecond)
{
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    if (!pszServer || std::strlen(pszServer) >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
    auto m = NewCtl(proto::kGetNetId);
    if (!m)
        return ISO_RC_NO_MEMORY;
    Copy(m->szName, sizeof m->szName, pszServer);
    lk.unlock();
    Control ans{};
    APIRET rc = Ask(*c, m, ans);
    if (rc != NO_ERROR)
        return rc;
    if (pchType)
        *pchType = ans.chType;
    if (pszNetId)
        Copy(pszNetId, ISO_NETID_LEN, Field(ans.szText1, sizeof ans.szText1));
    if (pszSecond)
        Copy(pszSecond, ISO_NETPARM_LEN, Field(ans.szText2, sizeof ans.szText2));
    return NO_ERROR;
}

KQZAPI APIRET IsoCreateNetServer(ISOCONNECTION *pConn, const char *pszServer, char chType, const char *pszNetId,
                                 const char *pszSecond, char *pszEntryName)
{
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    if (!pszServer || !*pszServer || std::strlen(pszServer) >= ISO_NAME_LEN || !pszNetId ||
        std::strlen(pszNetId) >= ISO_NETID_LEN || (pszSecond && std::strlen(pszSecond) >= ISO_NETPARM_LEN))
        return ERROR_INVALID_PARAMETER;
    auto m = NewCtl(proto::kCreateNet);
    if (!m)
        return ISO_RC_NO_MEMORY;
    Copy(m->szName, sizeof m->szName, pszServer);
    m->chType = chType;
    Copy(m->szText1, sizeof m->szText1, pszNetId);
    Copy(m->szText2, sizeof m->szText2, pszSecond ? pszSecond : "");
    lk.unlock();
    Control ans{};
    APIRET rc = Ask(*c, m, ans);
    if (rc == NO_ERROR && pszEntryName)
        Copy(pszEntryName, ISO_NAME_LEN, Field(ans.szName, sizeof ans.szName));
    return rc;
}

KQZAPI APIRET IsoDeleteNetServer(ISOCONNECTION *pConn, const char *pszEntryName)
{
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    if (!pszEntryName || !*pszEntryName || std::strlen(pszEntryName) >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
    auto m = NewCtl(proto::kDeleteNet);
    if (!m)
        return ISO_RC_NO_MEMORY;
    Copy(m->szName, sizeof m->szName, pszEntryName);
    lk.unlock();
    Control ans{};
    return Ask(*c, m, ans);
}

KQZAPI APIRET IsoInitServer(ISOCONNECTION *pConn, const char *pszName, ULONG hwnd, ULONG ulWinMsg, ULONG ulType,
                            ULONG flFlags, ULONG, ULONG, ISOSERVER **ppServer)
{
    if (ppServer)
        *ppServer = nullptr;
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    if (!ppServer || !pszName || !*pszName || std::strlen(pszName) >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
#ifdef KQZ_LI_WINDOW
    // The message's address is only good in this process: the window must be one of ours.
    const WindowLayer windows = ulType == ISO_EP_WINDOW ? LoadedWindowLayer() : WindowLayer{};
    if (ulType == ISO_EP_WINDOW && (!hwnd || !windows.isWindow || !windows.isWindow(0, static_cast<HWND>(hwnd))))
        return ERROR_INVALID_PARAMETER;
#else
    (void)hwnd;
    (void)ulWinMsg;
    if (ulType == ISO_EP_WINDOW)
        return ERROR_INVALID_FUNCTION; // built without the window layer
#endif
    if (ulType != ISO_EP_QUEUE && ulType != ISO_EP_WINDOW)
        return ERROR_INVALID_PARAMETER;
    auto srv = std::make_unique<ISOSERVER>();
    srv->ulKind = kKindServer;
    srv->conn = c;
    srv->name = pszName;
    srv->raw = flFlags & ISO_SRV_RAWINIT;
    srv->tellPassed = flFlags & ISO_SRV_TELLPASSED;
    if (ulType == ISO_EP_WINDOW) {
        srv->hwnd = hwnd;
        srv->winMsg = ulWinMsg ? ulWinMsg : ISO_WM_MESSAGE;
    }
    if (CreatePrivateQueue(&srv->hq, srv->qname) != NO_ERROR)
        return ISO_RC_QUEUE_FAILED;
    if (!IsolatorThere(*c))
        Rejoin(*c);
    APIRET rc;
    {
        std::lock_guard<std::mutex> ck(c->ctl);
        rc = RegisterLocked(*c, *srv);
    }
    if (rc != NO_ERROR) {
        DosCloseQueue(srv->hq);
        return rc;
    }
    if (!Register(srv.get())) {
        EndServerLocked(*c, srv.release());
        return ISO_RC_NO_MEMORY;
    }
#ifdef KQZ_LI_WINDOW
    if (srv->hwnd) {
        srv->stop = std::make_shared<std::atomic<bool>>(false);
        try {
            srv->pump =
                std::thread(Pump, srv.get(), static_cast<HWND>(srv->hwnd), srv->winMsg, srv->stop, windows.postMsg);
        } catch (...) {
            EndServerLocked(*c, srv.release());
            return ISO_RC_NO_MEMORY;
        }
    }
#endif
    *ppServer = srv.release();
    return NO_ERROR;
}

KQZAPI APIRET IsoEndServer(ISOCONNECTION *pConn, ISOSERVER *pServer)
{
    APIRET rc;
    {
        std::lock_guard<std::recursive_mutex> lk(g_mu);
        ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
        if (!c)
            return ISO_RC_NULL_CONNECTION;
        ISOSERVER *srv = Find<ISOSERVER>(pServer, kKindServer);
        if (!srv || srv->conn != c)
            return ISO_RC_UNKNOWN_HANDLE;
        rc = EndServerLocked(*c, srv);
    }
    JoinRetired();
    return rc;
}

KQZAPI APIRET IsoQueryRespHandle(void *pMsg, HISO *phResp)
{
    if (phResp)
        *phResp = nullptr;
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    MsgRec *rec = g_msgs.Find(pMsg);
    if (!rec || !phResp)
        return ISO_RC_WRONG_HANDLE;
    *phResp = rec->resp;
    return NO_ERROR;
}

KQZAPI APIRET IsoInitClient(ISOCONNECTION *pConn, const char *pszServer, ULONG, ULONG, ULONG, ULONG,
                            ISOSESSION **ppSession)
{
    if (!pszServer)
        return ERROR_INVALID_PARAMETER;
    const std::string name = kqz::AsciiUpper(pszServer);
    return InitClient(pConn, name.c_str(), nullptr, ppSession, ISO_PRIORITY_NONE, SEM_INDEFINITE_WAIT);
}

KQZAPI APIRET IsoInitClient2(ISOCONNECTION *pConn, char *pszServer, char *pszReplyQueue, ULONG, ULONG, ULONG,
                             ISOSESSION **ppSession, ULONG ulPriority, ULONG ulTimeout)
{
    if (!pszServer)
        return ERROR_INVALID_PARAMETER;
    for (char *p = pszServer; *p; ++p)
        *p = kqz::AsciiUpper(*p);
    return InitClient(pConn, pszServer, pszReplyQueue, ppSession, ulPriority, ulTimeout);
}

KQZAPI APIRET IsoEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession)
{
    std::unique_lock<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    ISOSESSION *s = Find<ISOSESSION>(pSession, kKindSession);
    if (!s || s->server || s->conn != c)
        return ISO_RC_UNKNOWN_HANDLE;
    Unregister(s);
    bool acknowledged = false;
    if (!s->ended && SendSessionCtl(*s, ISO_MSG_ENDCLIENT, NO_ERROR, 0) == NO_ERROR) {
        lk.unlock();
        // The acknowledgement; a server that has gone meanwhile cannot give
        // it, and one that ends on the end of its session often does not. A
        // running server mostly answers at once: only a slower answer is
        // waited for with the server's end watched.
        Control ans{};
        APIRET waited = WaitCtl(s->hqIn, s->partnerPid, proto::kSessionAnswer, kQuickAckMs, ans);
        if (waited == ISO_RC_TIMEOUT) {
            const EndWake wake(s->partnerPid, s->hqIn);
            waited = WaitCtl(s->hqIn, s->partnerPid, proto::kSessionAnswer, kEndAckWaitMs - kQuickAckMs, ans);
        }
        acknowledged = waited == NO_ERROR;
        lk.lock();
    }
    if (acknowledged && !s->inName.empty() && ReplyQueues().Give(s->hqIn, s->inName))
        s->hqIn = 0;
    DropSession(s);
    return NO_ERROR;
}

KQZAPI APIRET IsoDeferredEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession, ULONG ulValue)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = Find<ISOCONNECTION>(pConn, kKindConn);
    if (!c)
        return ISO_RC_NULL_CONNECTION;
    ISOSESSION *s = Find<ISOSESSION>(pSession, kKindSession);
    if (!s || s->server || s->conn != c)
        return ISO_RC_UNKNOWN_HANDLE;
    APIRET rc = s->ended ? NO_ERROR : SendSessionCtl(*s, ISO_MSG_DEFENDCLIENT, NO_ERROR, ulValue);
    DropSession(s);
    return rc;
}

KQZAPI APIRET IsoPassInitClient(void *pRequest, HISO hSession)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    const MsgRec *rec = g_msgs.Find(pRequest);
    if (!rec)
        return ISO_RC_WRONG_HANDLE;
    // Only a request the isolator delivered is handed on, never a partner's message of its code.
    if (!rec->notice)
        return ERROR_INVALID_PARAMETER;
    const bool heap = rec->heap;
    Control req;
    if (!SessionRequestOf(pRequest, rec->size, req))
        return ERROR_INVALID_PARAMETER;
    ISOSESSION *s = Find<ISOSESSION>(hSession, kKindSession);
    if (!s || s->server || s->ended)
        return ISO_RC_UNKNOWN_HANDLE;
    // A client that has gone, or stopped waiting (its reply queue is closed),
    // can never be answered: the server it would be handed to could not take
    // the session and would never learn of it. The request stays the caller's.
    HQUEUE client = 0;
    if (proto::OpenPartnerQueue(req.szQueue, req.ulPid, &client) != NO_ERROR)
        return ISO_RC_CLIENT_LOST;
    auto m = NewCtl(proto::kSessionRequest);
    if (!m) {
        DosCloseQueue(client);
        return ISO_RC_NO_MEMORY;
    }
    *m = req;
    m->hdr.ulRespHandle = s->partnerId;
    APIRET rc = SendCtlTo(s->hqOut, m);
    if (rc != NO_ERROR) {
        DosCloseQueue(client);
        return rc == ERROR_QUE_INVALID_HANDLE ? ISO_RC_SERVER_LOST : ISO_RC_QUEUE_IO;
    }
    // The client learns which process now holds its request: should that one
    // end before it takes the session, the client hears so at once instead of
    // waiting on us, who live on. (A client that reads the note after the
    // acceptance drops it.)
    if (auto note = NewCtl(proto::kSessionAnswer)) {
        note->ulRc = NO_ERROR;
        note->ulValue = proto::kHandedOn;
        note->ulPid = s->partnerPid;
        note->ulSession = req.ulSession;
        (void)proto::SendToPartner(client, *note);
    }
    DosCloseQueue(client);
    g_msgs.Erase(pRequest);
    FreeBlock(pRequest, heap);
    return NO_ERROR;
}

KQZAPI APIRET IsoRejectInitClient(void *pRequest)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    const MsgRec *rec = g_msgs.Find(pRequest);
    if (!rec)
        return ISO_RC_WRONG_HANDLE;
    if (!rec->notice)
        return ERROR_INVALID_PARAMETER;
    const bool heap = rec->heap;
    Control req;
    if (!SessionRequestOf(pRequest, rec->size, req))
        return ERROR_INVALID_PARAMETER;
    const APIRET rc = RejectRequest(req);
    g_msgs.Erase(pRequest);
    FreeBlock(pRequest, heap);
    return rc;
}

KQZAPI ULONG IsoIsNotice(const void *pMsg)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    const MsgRec *rec = g_msgs.Find(pMsg);
    return rec && rec->notice ? 1u : 0u;
}

KQZAPI APIRET IsoValidateRespHandle(ISOSERVER *pServer, HISO hResp, ULONG)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSERVER *srv = Find<ISOSERVER>(pServer, kKindServer);
    ISOSESSION *s = Find<ISOSESSION>(hResp, kKindSession);
    if (!srv || !s || s->server != srv || s->ended)
        return ISO_RC_UNKNOWN_HANDLE;
    return NO_ERROR;
}

// A live session this process serves, by its response handle; null when the
// handle is no such session. The caller holds g_mu.
static ISOSESSION *ServedSession(HISO hResp)
{
    ISOSESSION *s = Find<ISOSESSION>(hResp, kKindSession);
    return s && s->server && !s->ended ? s : nullptr;
}

KQZAPI APIRET IsoQueryClientWsId(HISO hResp, char *pszWsId)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSESSION *s = ServedSession(hResp);
    if (!s)
        return ISO_RC_UNKNOWN_HANDLE;
    return GiveWsId(s->wsid, pszWsId);
}

KQZAPI APIRET IsoQueryPartnerPid(HISO hResp, PID *pPid)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSESSION *s = ServedSession(hResp);
    if (!s)
        return ISO_RC_UNKNOWN_HANDLE;
    if (!pPid)
        return ERROR_INVALID_PARAMETER;
    *pPid = s->partnerPid;
    return NO_ERROR;
}

KQZAPI APIRET IsoQueryClientRemote(HISO hResp, BOOL32 *pfRemote)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSESSION *s = ServedSession(hResp);
    if (!s)
        return ISO_RC_UNKNOWN_HANDLE;
    if (!pfRemote)
        return ERROR_INVALID_PARAMETER;
    *pfRemote = s->remote ? 1 : 0;
    return NO_ERROR;
}

KQZAPI APIRET IsoDefEndClientProc(ISOSERVER *pServer, void *pEndMsg)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSERVER *srv = Find<ISOSERVER>(pServer, kKindServer);
    if (!srv)
        return ISO_RC_UNKNOWN_HANDLE;
    const MsgRec *rec = g_msgs.Find(pEndMsg);
    if (!rec || rec->conn != srv->conn)
        return ISO_RC_WRONG_HANDLE;
    const bool heap = rec->heap;
    auto *hdr = static_cast<ISOMSGHDR *>(pEndMsg);
    // Only the notice ends a session, never a partner's message of its code.
    if (!rec->notice || (hdr->usCode != ISO_MSG_ENDCLIENT && hdr->usCode != ISO_MSG_DEFENDCLIENT))
        return ERROR_INVALID_PARAMETER;
    auto sit = srv->sessions.find(uint32_t{hdr->ulRespHandle});
    if (sit != srv->sessions.end()) {
        if (hdr->usCode == ISO_MSG_ENDCLIENT)
            SendSessionCtl(*sit->second, proto::kSessionAnswer, NO_ERROR, 0);
        DropSession(sit->second);
    }
    g_msgs.Erase(pEndMsg);
    FreeBlock(pEndMsg, heap);
    return NO_ERROR;
}

KQZAPI APIRET IsoForceOutClient(ISOSERVER *pServer, HISO hResp)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSERVER *srv = Find<ISOSERVER>(pServer, kKindServer);
    ISOSESSION *s = Find<ISOSESSION>(hResp, kKindSession);
    if (!srv || !s || s->server != srv)
        return ISO_RC_UNKNOWN_HANDLE;
    if (!s->ended)
        SendSessionCtl(*s, ISO_MSG_ENDCLIENT, NO_ERROR, 0);
    DropSession(s);
    return NO_ERROR;
}

KQZAPI void *IsoAllocMsg(HISO h, ULONG ulCode, ULONG cb)
{
    if (cb < sizeof(ISOMSGHDR))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = ConnOf(h);
    if (!c)
        return nullptr;
    bool heap = false;
    auto *hdr = static_cast<ISOMSGHDR *>(AllocBlock(cb, heap));
    if (!hdr)
        return nullptr;
    hdr->ulSize = cb;
    hdr->usCode = static_cast<uint16_t>(ulCode);
    const auto *head = static_cast<const ISOHANDLE *>(h); // live: ConnOf looked
    hdr->ulRespHandle = head->ulKind == kKindSession ? static_cast<const ISOSESSION *>(head)->partnerId : 0;
    MsgRec rec{c, false, heap, cb};
    rec.partner = *head;
    if (!g_msgs.Insert(hdr, rec)) {
        FreeBlock(hdr, heap);
        return nullptr;
    }
    return hdr;
}

KQZAPI void *IsoSubAllocMsg(HISO h, ULONG cb)
{
    if (cb == 0)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = ConnOf(h);
    if (!c)
        return nullptr;
    bool heap = false;
    void *p = AllocBlock(cb, heap);
    if (!p)
        return nullptr;
    if (!g_msgs.Insert(p, MsgRec{c, true, heap, cb})) {
        FreeBlock(p, heap);
        return nullptr;
    }
    return p;
}

KQZAPI APIRET IsoFreeMsg(HISO h, void *pMsg)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOCONNECTION *c = ConnOf(h);
    MsgRec *rec = g_msgs.Find(pMsg);
    if (!rec || !c || rec->conn != c)
        return ISO_RC_WRONG_HANDLE;
    const bool heap = rec->heap;
    g_msgs.Erase(pMsg);
    FreeBlock(pMsg, heap);
    return NO_ERROR;
}

KQZAPI APIRET IsoSend(HISO h, ULONG ulPriority, ULONG cb, void *pMsg, ULONG flSend)
{
    if (ulPriority > 15)
        return ISO_RC_PRIORITY;
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    ISOSESSION *s = Find<ISOSESSION>(h, kKindSession);
    if (!s)
        return h ? ISO_RC_UNKNOWN_HANDLE : ISO_RC_NULL_CONNECTION;
    const MsgRec *rec = g_msgs.Find(pMsg);
    if (!rec || rec->conn != s->conn)
        return ISO_RC_WRONG_HANDLE;
    const bool first = !rec->sub;
    const bool heap = rec->heap;
    if (cb == 0 || cb > rec->size || (first && cb < sizeof(ISOMSGHDR)))
        return ERROR_INVALID_PARAMETER;
    const APIRET lost = s->server ? ISO_RC_CLIENT_LOST : ISO_RC_SERVER_LOST;
    if (s->ended)
        return lost;
    const bool more = flSend == ISO_SEND_PIECE;
    if (first) {
        auto *hdr = static_cast<ISOMSGHDR *>(pMsg);
        hdr->ulRespHandle = s->partnerId;
        if (!more)
            hdr->ulSize = cb;
    }
    // A later piece names the partner's session: pieces are joined per session.
    const ULONG request = proto::EncodeRequest({first, more, s->partnerId});
    APIRET rc = DosWriteQueue(s->hqOut, request, cb, pMsg, ulPriority);
    if (rc != NO_ERROR)
        return rc == ERROR_QUE_INVALID_HANDLE ? lost : ISO_RC_QUEUE_IO;
    g_msgs.Erase(pMsg);
    FreeBlock(pMsg, heap);
    return NO_ERROR;
}

KQZAPI APIRET IsoReceive(HISO h, ULONG ulTimeout, void **ppMsg, ULONG *pcb, HISO *phResp)
{
    return Receive(h, ulTimeout, ppMsg, pcb, phResp, false);
}

KQZAPI APIRET IsoRecvMsgAndEnd(HISO h, ULONG ulTimeout, void **ppMsg, ULONG *pcb, HISO *phResp)
{
    return Receive(h, ulTimeout, ppMsg, pcb, phResp, true);
}

} // extern "C"

namespace kqz::li {

Stats QueryStats()
{
    Stats st{};
    st.droppedPieces = g_droppedPieces.load(std::memory_order_relaxed);
    st.droppedMessages = g_droppedMessages.load(std::memory_order_relaxed);
    return st;
}

ISOHANDLE PartnerOfMessage(const void *msg)
{
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    const MsgRec *rec = g_msgs.Find(msg);
    return rec ? rec->partner : ISOHANDLE{};
}

} // namespace kqz::li
