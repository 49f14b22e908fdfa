/*
 * Runs the server's child programs against a main program played inside the test process, and
 * drives them with real clients. MainStandIn creates the shared tables, offers four isolator
 * servers and serves each on its own thread; the loops and the test's calls meet in the child
 * table, the ready queue and the event list, all under mu_, with cv_ to wake waiters. A client is
 * either a forked process that takes commands over two pipes or a DirectClient in the test itself.
 * Request blocks come from the order builders, and Replies cuts the answers apart. Start comes
 * before StartChild, and Stop must run while the isolator is still up.
 */
#include "chkit.h"
#include "orderstest.h"
#include "kqzllreply.h"

#include "kqzfield.h"
#include "kqzllchmsg.h"
#include "kqzlldefs.h"
#include "kqzllquery.h"
#include "kqzllacl.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzmem.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include "kqz/kqzroot.h"
#include "seclink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace kqz::chkit {

namespace {

using kqz::llch::kEvEnded;
using kqz::llch::kEventSize;
using kqz::llch::kEvFailed;
using kqz::llch::kEvReady;
using kqz::llch::kEvShutdown;
using kqz::llch::kEvStart;
// The longest single wait of a receive loop before it looks at its stop flag again, so it also
// bounds how long Stop waits for an idle thread.
constexpr ULONG kTick = 200;

// The isolator header's code and size.
uint16_t MessageCode(const void *msg)
{
    // Copied into a local because callers also pass the bytes of a std::string, which need not be
    // aligned for the header.
    ISOMSGHDR h;
    std::memcpy(&h, msg, sizeof h);
    return h.usCode;
}
uint32_t MessageSize(const void *msg)
{
    ISOMSGHDR h;
    std::memcpy(&h, msg, sizeof h);
    return h.ulSize;
}

} // namespace

// ---- The main program's stand-in ------------------------------------------------

MainStandIn::~MainStandIn()
{
    // A joinable std::thread must not be destroyed, so the loops are joined here at the latest.
    // After an earlier Stop this call finds the lists and handles already cleared.
    Stop();
}

// Returns 0, 1 when there is no shared memory, 2 when the group cannot be made, joined or
// selected, or else the code of the table calls. *group is written even when a later step fails,
// which tells the caller that the memory has to be given back; *tables is written only once the
// tables exist.
int CreateServerTables(const std::string &server, const std::string &configId, unsigned long *group,
                       unsigned long *tables)
{
    *group = MemInitialize(0);
    if (*group == 0)
        return 1;
    if (MemDefineMemoryGroup(MEM_GROUP_CREATE, server.c_str(), 1u << 20) != 0 ||
        MemDefineMemoryUser(MEM_USER_JOIN) != 0 || MemSelectMemoryGroup(server.c_str()) != 0)
        return 2;
    ULONG t = 0;
    if (int32_t rc = LLiCreateMemoryTables(server.c_str(), &t))
        return rc;
    *tables = t;
    // What the load fills in here is dropped on return; only its return code is used.
    auto s = std::make_unique<LS_SESSION_DATA>();
    LLI_CONTROL_DATA control{};
    uint16_t a = 0, b = 0, c = 0, d = 0;
    return LLsLoadMemoryTables(s.get(), server.c_str(), configId.c_str(), &control, s->achTablePrefix, &a, &b, &c, &d);
}

// The callback owns each message it gets and has to free it or pass it on. A timeout and a receive
// error are treated alike: the loop just looks at the flag and tries again.
void ReceiveUntil(ISOSERVER *srv, const std::atomic<bool> &stop,
                  const std::function<void(void *msg, ULONG cb, HISO from)> &take)
{
    while (!stop) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (IsoReceive(srv, kTick, &msg, &cb, &from) == NO_ERROR && msg)
            take(msg, cb, from);
    }
}

// Returns 0 or the code of the first step that failed. Nothing is undone on failure: what was
// reached is kept in the members, and Stop clears exactly that.
int MainStandIn::Start(const std::string &server, const std::string &configId)
{
    server_ = server;
    const int rc = CreateServerTables(server, configId, &group_, &tables_);
    // Taken from the group and not from rc, because a failure after the memory was initialized
    // still leaves Stop something to give back.
    memory_ = group_ != 0;
    if (rc != 0)
        return rc;
    if (APIRET rc = IsoConnect((server + "MAIN").c_str(), &conn_))
        return static_cast<int>(rc);
    // With server "LIB1" the four names become LIB1PRODINIT, LIB1CONS, LIB1JOBBER and plain LIB1,
    // the last being the one clients open.
    auto reg = [&](const std::string &name, ULONG flags, ISOSERVER **srv) {
        return IsoInitServer(conn_, name.c_str(), 0, 0, ISO_EP_QUEUE, flags, 0, 0, srv);
    };
    if (APIRET rc = reg(server + "PRODINIT", 0, &prod_))
        return static_cast<int>(rc);
    if (APIRET rc = reg(server + "CONS", 0, &cons_))
        return static_cast<int>(rc);
    if (APIRET rc = reg(server + "JOBBER", 0, &jobber_))
        return static_cast<int>(rc);
    // Only the public server asks for raw opens: PublicLoop needs the ISO_MSG_INITCLIENT message
    // itself in hand to pass it to a child or to reject it.
    if (APIRET rc = reg(server, ISO_SRV_RAWINIT, &public_))
        return static_cast<int>(rc);
    // Started only when all four servers are registered, since the loops read these pointers
    // without a lock.
    threads_.emplace_back([this] { ProdLoop(); });
    threads_.emplace_back([this] { ConsumerLoop(); });
    threads_.emplace_back([this] { JobberLoop(); });
    threads_.emplace_back([this] { PublicLoop(); });
    return 0;
}

void MainStandIn::Receive(ISOSERVER *srv, const std::function<void(void *msg, ULONG cb, HISO from)> &take)
{
    ReceiveUntil(srv, stop_, take);
}

// A starting child speaks twice over the same handle. Its first kEvStart is answered with the
// memory group and the tables; its next message is the result StartChild waits for, so a second
// kEvStart means it is up. A first message with any other code counts as the result at once.
void MainStandIn::ProdLoop()
{
    // Used by this thread alone, so it needs no lock. The entry goes once the result is in, so
    // that a later child whose handle has the same value begins with a request again.
    std::map<HISO, bool> asked;
    Receive(prod_, [&](void *msg, ULONG cb, HISO from) {
        const auto *m = static_cast<const uint8_t *>(msg);
        if (MessageCode(m) == ISO_MSG_APPL && cb >= kEventSize) {
            const kqz::llch::Event ev = kqz::llch::DecodeEvent(m, cb);
            const uint16_t event = ev.code;
            const std::string &child = ev.name;
            if (!asked[from] && event == kEvStart) {
                // The start request: the group and the tables to reach.
                asked[from] = true;
                auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kqz::llch::kStartAnswerSize));
                if (r) {
                    kqz::llch::EncodeStartAnswer(r, {static_cast<uint32_t>(group_), static_cast<uint32_t>(tables_)});
                    // A message that was sent is no longer ours; one whose send failed still is
                    // and must be freed. The same rule holds at the other sends here.
                    if (IsoSend(from, 0, kqz::llch::kStartAnswerSize, r, ISO_SEND_WHOLE) != NO_ERROR)
                        IsoFreeMsg(from, r);
                }
            } else {
                asked.erase(from);
                std::lock_guard lk(mu_);
                children_[child].startResult = event;
                cv_.notify_all();
            }
        }
        IsoFreeMsg(prod_, msg);
    });
}

// Records events with their raw bytes for the test to examine, and keeps the children's state up
// to date for PublicLoop.
void MainStandIn::ConsumerLoop()
{
    Receive(cons_, [&](void *msg, ULONG cb, HISO) {
        const auto *m = static_cast<const uint8_t *>(msg);
        const kqz::llch::Event ev = kqz::llch::DecodeEvent(m, cb);
        // Any event whose code came.
        if (MessageCode(m) == ISO_MSG_APPL && cb >= offsetof(kqz::llch::EventLayout, reserved2)) {
            Event e;
            e.code = ev.code;
            e.name = ev.name;
            e.bytes.assign(m, m + cb);
            std::lock_guard lk(mu_);
            auto it = children_.find(e.name);
            // The end of a client frees its child just as a ready notice does, so both queue the
            // name again. An event from a name that StartChild never entered is recorded but
            // changes no state.
            if (it != children_.end() && (e.code == kEvReady || e.code == kEvEnded)) {
                it->second.ready = true;
                it->second.busy = false;
                // The same name may stand in the queue more than once; PublicLoop checks the
                // child's flags at each entry's turn and throws out those that no longer hold.
                readyOrder_.push_back(e.name);
            } else if (it != children_.end() && e.code == kEvFailed) {
                // Stays set until StartChild makes a new entry under this name, so a failed child
                // is given no further client.
                it->second.failed = true;
                it->second.ready = false;
            }
            events_.push_back(std::move(e));
            cv_.notify_all();
        }
        IsoFreeMsg(cons_, msg);
    });
}

void MainStandIn::JobberLoop()
{
    // Messages for this server are taken and dropped; they do not show up in the recorded events.
    Receive(jobber_, [this](void *msg, ULONG, HISO) { IsoFreeMsg(jobber_, msg); });
}

// Hands a client's open to a child. The open is held until a child is free, for at most 30
// seconds, and is then rejected. Opens are handled one at a time, so a later client waits behind
// the one being placed.
void MainStandIn::PublicLoop()
{
    Receive(public_, [&](void *msg, ULONG, HISO) {
        const uint16_t code = MessageCode(msg);
        if (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT) {
            // The default procedure gets the message in place of a free here.
            IsoDefEndClientProc(public_, msg);
            return;
        }
        if (code != ISO_MSG_INITCLIENT) {
            IsoFreeMsg(public_, msg);
            return;
        }
        // The first ready child in the order they became ready.
        ISOSESSION *to = nullptr;
        {
            std::unique_lock lk(mu_);
            // One fixed deadline for the whole search: cv_ is also notified for events that free
            // no child, and those wakeups must not lengthen the wait.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!stop_ && !to) {
                for (auto it = readyOrder_.begin(); it != readyOrder_.end();) {
                    Child &c = children_[*it];
                    // Erased before the check, so entries of busy, failed or shut down children
                    // leave the queue for good. This also drops a child whose session is not open
                    // yet, which is why StartChild queues such a child again.
                    it = readyOrder_.erase(it);
                    if (c.ready && !c.busy && !c.failed && c.session) {
                        // Set before the lock is let go. The child becomes eligible again through
                        // its next ready or ended event.
                        c.busy = true;
                        c.ready = false;
                        to = c.session;
                        break;
                    }
                }
                if (!to && cv_.wait_until(lk, until) == std::cv_status::timeout)
                    break;
            }
        }
        // Also rejected when the passing fails, so that the client gets an answer instead of
        // waiting for its own timeout.
        if (!to || IsoPassInitClient(msg, to) != NO_ERROR)
            IsoRejectInitClient(msg);
    });
}

// Returns kEvStart when the child is up and its session is open, 0 when the program could not be
// run or ended or stayed silent for 30 seconds, kEvFailed when the session could not be opened,
// and otherwise the code the child reported.
int MainStandIn::StartChild(const std::string &child, pid_t *pid, const char *program)
{
    {
        std::lock_guard lk(mu_);
        // Entered before the process exists, because ProdLoop may store the result before
        // DosExecPgm has even returned. It also wipes the state of an earlier child of the same
        // name.
        children_[child] = Child{};
    }
    const char *argv[] = {server_.c_str(), child.c_str(), nullptr};
    RESULTCODES res{};
    char obj[256];
    if (DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv, nullptr, &res, program) != NO_ERROR)
        return 0;
    // For an asynchronous start DosExecPgm puts the process id, not an end code, in this field.
    const pid_t p = static_cast<pid_t>(res.codeTerminate);
    if (pid)
        *pid = p;
    int result = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    {
        std::unique_lock lk(mu_);
        children_[child].pid = p;
        while (children_[child].startResult == 0 && std::chrono::steady_clock::now() < until) {
            // Waits in short slices so that a child that dies without a report is noticed within
            // about 50 ms and not after the full 30 seconds.
            cv_.wait_for(lk, std::chrono::milliseconds(50));
            if (!DosProcessAlive(p))
                break;
        }
        result = children_[child].startResult;
    }
    if (result == kEvStart) {
        ISOSESSION *session = nullptr;
        // Opened without mu_ held, so the loops can go on recording events meanwhile. Each child
        // offers a server of its own, named for instance LIB1 followed by 00000000.
        if (IsoInitClient(conn_, (server_ + child).c_str(), ISO_EP_QUEUE, 0, 0, 0, &session) != NO_ERROR)
            return kEvFailed;
        std::lock_guard lk(mu_);
        // From here on PublicLoop can choose the child. An entry queued earlier may have been
        // thrown out for want of a session, hence the second look at the ready flag under the same
        // lock.
        children_[child].session = session;
        // Its ready notice may have come first.
        if (children_[child].ready)
            readyOrder_.push_back(child);
        cv_.notify_all();
    }
    return result;
}

// Returns the exit code for a normal end, 0x100 plus the result for any other end, and -1 for an
// unknown child or when time runs out. Exit code 3 gives 3; an abnormal end with result 9 gives
// 265.
int MainStandIn::WaitExit(const std::string &child, int ms)
{
    pid_t pid = 0;
    {
        std::lock_guard lk(mu_);
        auto it = children_.find(child);
        if (it == children_.end())
            return -1;
        // A process can be waited for only once, so its status is remembered and handed out to
        // later callers.
        if (it->second.exited)
            return it->second.status;
        pid = it->second.pid;
    }
    // Polls every 20 ms without the lock. With ms 0 it still looks once; with 5000 it looks up to
    // 251 times. Only the sleeps are counted, so the real wait can be somewhat longer.
    for (int waited = 0; waited <= ms; waited += 20) {
        RESULTCODES res{};
        PID got = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, pid) == NO_ERROR) {
            std::lock_guard lk(mu_);
            children_[child].exited = true;
            children_[child].status = res.codeTerminate == TC_EXIT ? static_cast<int>(res.codeResult)
                                                                   : 0x100 + static_cast<int>(res.codeResult);
            return children_[child].status;
        }
        DosSleep(20);
    }
    return -1;
}

// Sends the child an event that carries the server's name. Returns -1 when the child is unknown or
// has no session, else the isolator's code, with 0 for sent.
int MainStandIn::Notify(const std::string &child, uint16_t code)
{
    ISOSESSION *session = nullptr;
    {
        std::lock_guard lk(mu_);
        auto it = children_.find(child);
        if (it == children_.end() || !it->second.session)
            return -1;
        // The pointer is used after the lock is gone, so a test must not shut this child down
        // while a Notify to it is still running.
        session = it->second.session;
    }
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(session, ISO_MSG_APPL, kEventSize));
    if (!m)
        return ISO_RC_NO_MEMORY;
    kqz::llch::EncodeEvent(m, {code, server_, 0});
    const APIRET rc = IsoSend(session, 0, kEventSize, m, ISO_SEND_WHOLE);
    if (rc != NO_ERROR)
        IsoFreeMsg(session, m);
    return static_cast<int>(rc);
}

// Asks the child to end and returns what WaitExit reports; -1 means that it is unknown or still
// running after the wait.
int MainStandIn::Shutdown(const std::string &child)
{
    ISOSESSION *session = nullptr;
    {
        std::lock_guard lk(mu_);
        auto it = children_.find(child);
        if (it == children_.end())
            return -1;
        session = it->second.session;
        // Taken out of the table under the lock, so PublicLoop passes no further client to this
        // child and a second Shutdown sends nothing and only waits.
        it->second.session = nullptr;
        it->second.ready = false;
    }
    if (session) {
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(session, ISO_MSG_APPL, kEventSize));
        if (m) {
            kqz::llch::EncodeEvent(m, {kEvShutdown, server_, 0});
            if (IsoSend(session, 0, kEventSize, m, ISO_SEND_WHOLE) == NO_ERROR) {
                void *ack = nullptr;
                ULONG cb = 0;
                // The answer is awaited but not examined, and its absence is no error here: the
                // exit status decides.
                if (IsoReceive(session, 30000, &ack, &cb, nullptr) == NO_ERROR && ack)
                    IsoFreeMsg(session, ack);
            } else {
                IsoFreeMsg(session, m);
            }
        }
    }
    // The session is held open until the process has ended or the wait is over, and is ended only
    // after that.
    const int status = WaitExit(child);
    if (session)
        IsoEndClient(conn_, session);
    return status;
}

// Undoes Start from the outside in: first the children, while the loops still run and can take
// their last events, then the threads, the servers, the connection and the shared memory. It can
// be called after a Start that failed halfway, and more than once.
void MainStandIn::Stop()
{
    std::vector<std::string> names;
    {
        // The names are copied first because Shutdown takes mu_ itself and must be called without
        // it.
        std::lock_guard lk(mu_);
        for (auto &[name, c] : children_)
            if (!c.exited && c.pid > 0)
                names.push_back(name);
    }
    for (const std::string &n : names) {
        // A child that would not end by request is killed, and then waited for so that it does not
        // stay behind as a zombie.
        if (Shutdown(n) < 0) {
            pid_t pid = 0;
            {
                std::lock_guard lk(mu_);
                pid = children_[n].pid;
            }
            if (pid > 0 && DosProcessAlive(pid)) {
                kill(pid, SIGKILL);
                WaitExit(n, 5000);
            }
        }
    }
    // Set only now, since the children needed the loops until here. The notify wakes PublicLoop if
    // it is waiting for a free child; the other loops notice the flag after at most one tick.
    stop_ = true;
    cv_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
    // The reverse of the order of registration. A null entry is a server that Start did not reach,
    // or one already ended.
    for (ISOSERVER **srv : {&public_, &jobber_, &cons_, &prod_})
        if (*srv) {
            IsoEndServer(conn_, *srv);
            *srv = nullptr;
        }
    if (conn_) {
        IsoDisconnect(conn_);
        conn_ = nullptr;
    }
    if (memory_) {
        // The tables are detached while the memory is still there. MemTerminate is then repeated
        // until it no longer returns 0.
        LLiDetachMemoryTables();
        while (MemTerminate() == 0) {
        }
        memory_ = false;
    }
}

// Gives out a copy, because ConsumerLoop goes on appending to the list.
std::vector<Event> MainStandIn::Events()
{
    std::lock_guard lk(mu_);
    return events_;
}

// An empty child name counts the events of all children.
size_t MainStandIn::Count(uint16_t code, const std::string &child)
{
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const Event &e : events_)
        if (e.code == code && (child.empty() || e.name == child))
            ++n;
    return n;
}

bool MainStandIn::WaitEvent(uint16_t code, size_t n, const std::string &child, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lk(mu_);
    for (;;) {
        size_t have = 0;
        for (const Event &e : events_)
            if (e.code == code && (child.empty() || e.name == child))
                ++have;
        if (have >= n)
            return true;
        if (cv_.wait_until(lk, until) == std::cv_status::timeout)
            return false;
    }
}

// ---- Request blocks -------------------------------------------------------------------

std::string ConnectOrder(const char *patron, const char *clearPassword, const char *workstation,
                         const char *newPassword, char action)
{
    return orderstest::Connect(patron, clearPassword, workstation, newPassword, action);
}

std::string EndTransactionOrder(char commit)
{
    return orderstest::Block({orderstest::EndTransaction(commit)});
}

std::string Block(const std::vector<std::string> &orders)
{
    return orderstest::Block(orders);
}

std::string AttributeOrder(int16_t type, int32_t minimum, int32_t maximum, const std::string &name)
{
    kqz::ls::defs::Attribute a;
    a.type = type;
    a.min = minimum;
    a.max = maximum;
    a.name = name;
    return kqz::ls::defs::EncodeDefAttribute(a);
}

std::string RootClassOrder(const std::string &name, const std::vector<std::pair<int16_t, int16_t>> &attrs)
{
    kqz::ls::defs::IndexClass c;
    c.aclGiven = '1';
    c.aclKind = '5';
    c.aclItem = LS_TOP_FOLDER_ID;
    c.attrsChanged = '1';
    c.name = name;
    c.attrs = attrs;
    return kqz::ls::defs::EncodeDefIndexClass(c);
}

// Each node gives one entry, and its value bytes go into one common run in the same order, so the
// receiver can match them only by walking both together. A node with neither numbers nor text, and
// no list operator, gives an entry without value bytes.
std::string ViewSearchOrder(int16_t view, const std::vector<SearchNode> &nodes, uint16_t option, uint16_t compile,
                            int32_t maxRows)
{
    constexpr uint16_t kIn = 11, kNotIn = 12, kVarchar = 448, kChar = 452, kInteger = 496;
    kqz::ls::query::ViewSearch v;
    v.view = view;
    v.option = option;
    v.compile = compile;
    v.maxRows = maxRows;
    for (const SearchNode &n : nodes) {
        const bool list = n.op == kIn || n.op == kNotIn;
        kqz::ls::query::SearchEntry e;
        e.op = n.op;
        e.attr = n.attr;
        // Numbers go before text: a node that holds both sends only its numbers. The length is
        // that of one number, so {5, 7} adds eight bytes to the values while the entry says 4.
        if (!n.numbers.empty()) {
            e.type = kInteger;
            e.length = 4;
            for (int32_t number : n.numbers) {
                std::string w(4, '\0');
                kqz::field::Put32(reinterpret_cast<uint8_t *>(w.data()), static_cast<uint32_t>(number));
                v.values += w;
            }
        } else if (list) {
            e.type = kVarchar;
            // For the two list operators the length takes in the length word that precedes the
            // text. With any other operator the text "ABC" goes out as three plain bytes with
            // length 3.
            e.length = static_cast<uint16_t>(n.text.size() + kqz::ls::query::vs::kVaryingLengthWord);
            v.values += kqz::ls::query::VaryingSearchValue(n.text);
        } else if (!n.text.empty()) {
            e.type = kChar;
            e.length = static_cast<uint16_t>(n.text.size());
            v.values += n.text;
        }
        v.entries.push_back(e);
    }
    return kqz::ls::query::EncodeViewSearch(v);
}

std::string StaticQueryOrder(int32_t number, int32_t maxRows, const std::vector<QueryParam> &params)
{
    kqz::ls::query::StaticQuery q;
    q.number = number;
    q.maxRows = maxRows;
    q.form = '1';
    for (const QueryParam &p : params)
        q.params.push_back({p.type, p.bytes});
    return kqz::ls::query::EncodeStaticQuery(q);
}

std::string DynamicQueryOrder(const std::string &text, int32_t maxRows)
{
    kqz::ls::query::DynamicQuery q;
    q.maxRows = maxRows;
    q.form = '1';
    q.text = text;
    q.fillToLeast = true;
    return kqz::ls::query::EncodeDynamicQuery(q);
}

kqz::ls::sec::PatronOrder UserDefinition(const std::string &name, const std::string &privSet, const char *clearPassword)
{
    kqz::ls::sec::PatronOrder p;
    p.user = name;
    p.passwordGiven = true;
    // Copies the full width of the field, so the enciphered form must be at least that long,
    // whatever the length of the clear password.
    std::memcpy(p.password, orderstest::Enciphered(clearPassword).data(), sizeof p.password);
    p.objServGiven = p.collGiven = true;
    p.objServ = "OBJSRVR2";
    p.coll = "WXN.CLLCT001";
    p.privSetGiven = true;
    p.privSet = privSet;
    p.ownerGiven = true;
    p.owner = name;
    p.securityGiven = p.itemSecurityGiven = true;
    p.aclGiven = true;
    p.aclItem = "ALLPRIVILEGESACL";
    return p;
}

kqz::ls::sec::PatronOrder ObjectServerPatron()
{
    return UserDefinition(kObjServerPatron, "LBOSPRIVS", kObjServerPassword);
}

// Cuts a whole reply message, header included, into its replies. A message with a header alone is
// valid and gives none. On false, out may still hold the replies that came before the broken one.
bool Replies(const std::string &message, std::vector<Reply> &out)
{
    out.clear();
    if (message.size() < sizeof(ISOMSGHDR) || MessageSize(message.data()) != message.size())
        return false;
    for (size_t at = sizeof(ISOMSGHDR); at < message.size();) {
        if (message.size() - at < 10)
            return false;
        LS_ORDER_HEADER h;
        LsReadOrderHeader(message.data() + at, &h);
        // The lower limit also keeps the loop moving, as a length of 0 would leave it at the same
        // place for ever. With 30 bytes left, a length of 12 is taken and leaves 18, while a
        // length of 31 is refused.
        if (h.ulLength < 10 || h.ulLength > message.size() - at)
            return false;
        Reply r;
        r.code = h.usCode;
        r.number = h.usOrderNum;
        // A reply too short to hold the return code keeps the value a new Reply starts with.
        if (h.ulLength >= offsetof(LS_GENERIC_REPLY, lSecondary))
            r.rc = static_cast<int32_t>(kqz::ls::reply::ReturnCode(message.data() + at));
        r.bytes = message.substr(at, h.ulLength);
        out.push_back(std::move(r));
        at += h.ulLength;
    }
    return true;
}

HISO SwappedPartner()
{
    // No real session stands behind this handle: the two conversion functions read nothing but its
    // flag. It is shared and static, so callers must not free it.
    static ISOHANDLE swapped{0, ISO_CONV_SWAP, 0};
    return &swapped;
}

namespace {

// Turns the numbers of fixed fields round, in place: the same step takes own
// form to a byte-swapped partner's form and back. Variable fields do not occur
// in the orders and replies the kit converts; false for one, or when the
// fields run past the bytes.
// Turns the numbers of fields between the two byte orders; a variable text's
// word counts itself and is read in own form: before its turn going to the
// wire, after it coming back.
bool TurnFields(uint8_t *p, size_t n, PFNLSDESC fn, bool toWire = true)
{
    if (!fn)
        return false;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    size_t at = 0;
    // The bytes may end before the description does, but only between fields. With a long, a short
    // and a long described, 6 bytes are accepted as the first two fields, and 7 are refused
    // because they cut the third.
    for (uint16_t i = 0; i < count && at < n; ++i) {
        const size_t w = desc[i].ulLength; // a variable text's: its most
        if (desc[i].bType != ISO_FT_VARCHAR && at + w > n)
            return false;
        switch (desc[i].bType) {
        case ISO_FT_SHORT:
        case ISO_FT_LONG:
        case ISO_FT_DOUBLE: std::reverse(p + at, p + at + w); break;
        case ISO_FT_FIXCHAR:
        case ISO_FT_FIXBYTE: break;
        case ISO_FT_VARCHAR: {
            if (at + sizeof(uint16_t) > n)
                return false;
            // The text "ABC" has the word 5. Going out, 5 is read first and the two bytes are then
            // turned; coming back, they are turned first and then give 5. Either way the position
            // moves on by 5.
            uint16_t word = 0;
            if (toWire)
                std::memcpy(&word, p + at, sizeof word);
            std::reverse(p + at, p + at + sizeof word);
            if (!toWire)
                std::memcpy(&word, p + at, sizeof word);
            // The word counts its own two bytes, so a smaller value cannot be right and might keep
            // the position from moving.
            if (word < sizeof word || at + word > n)
                return false;
            // Moves by the actual length and skips the common step below, which would add the
            // field's greatest length.
            at += word;
            continue;
        }
        default: return false;
        }
        at += w;
    }
    return true;
}

// The description of what follows the generic part of a reply. Null means that nothing is
// described for the code, and ReplyFromWire then leaves the rest of that reply as it came.
PFNLSDESC SpecificReply(uint16_t code)
{
    switch (code) {
    case kqz::ls::Wire(kqz::ls::ReplyCode::kConnect): return LLsQueryConnectReplyDesc;
    case kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished): return LLsQueryUnfinishedReplyDesc;
    case kqz::ls::Wire(kqz::ls::ReplyCode::kUnknown): return LLsQueryUnknownReplyDesc;
    case kqz::ls::Wire(kqz::ls::ReplyCode::kCheckout):
    case kqz::ls::Wire(kqz::ls::ReplyCode::kCheckin): return LLsQueryCheckoutReplyDesc;
    default: return nullptr;
    }
}

} // namespace

// Converts a request block in place. Returns 0, 1 or 2 for a block whose lengths do not add up, or
// else the code of the order that could not be converted, including one without a description.
// After a failure the block is partly converted and must not be used.
uint32_t RequestToWire(std::string &block, HISO partner)
{
    if (!(static_cast<const ISOHANDLE *>(partner)->flConv & ISO_CONV_SWAP))
        return 0;
    auto *b = reinterpret_cast<uint8_t *>(block.data());
    for (size_t at = 0; at < block.size();) {
        if (block.size() - at < 10)
            return 1;
        LS_ORDER_HEADER h;
        // Read before the header is turned, because its length and code are in own form only until
        // then. The copy in h also carries the step to the next order.
        LsReadOrderHeader(b + at, &h);
        if (h.ulLength < 10 || h.ulLength > block.size() - at)
            return 2;
        if (!TurnFields(b + at, 10, LLsQueryGenericHeaderDesc) ||
            !TurnFields(b + at + 10, h.ulLength - 10, LLsQueryOrderDescFunction(h.usCode)))
            return h.usCode;
        at += h.ulLength;
    }
    return 0;
}

// The way back: the header of each reply has to be turned before it can be read. The message
// header in front is not touched, since the transport has already put it in this machine's order.
// A failure leaves the message partly converted.
uint32_t ReplyFromWire(std::string &message, HISO partner)
{
    if (message.size() < sizeof(ISOMSGHDR))
        return 1;
    if (!(static_cast<const ISOHANDLE *>(partner)->flConv & ISO_CONV_SWAP))
        return 0;
    auto *b = reinterpret_cast<uint8_t *>(message.data());
    for (size_t at = sizeof(ISOMSGHDR); at < message.size();) {
        if (message.size() - at < 10 || !TurnFields(b + at, 10, LLsQueryGenericHeaderDesc))
            return 2;
        LS_ORDER_HEADER h;
        LsReadOrderHeader(b + at, &h);
        // The generic part must be complete, or the two lengths computed below would wrap round.
        if (h.ulLength < LS_GENERIC_REPLY_LENGTH || h.ulLength > message.size() - at)
            return 3;
        if (!TurnFields(b + at + sizeof h, LS_GENERIC_REPLY_LENGTH - sizeof h, LLsQueryGenericReplyDesc))
            return h.usCode;
        // The last argument marks the coming-back direction, in which the word of a variable text
        // is turned before it is read.
        if (PFNLSDESC fn = SpecificReply(h.usCode);
            fn && !TurnFields(b + at + LS_GENERIC_REPLY_LENGTH, h.ulLength - LS_GENERIC_REPLY_LENGTH, fn, false))
            return h.usCode;
        at += h.ulLength;
    }
    return 0;
}

// ---- The client process ------------------------------------------------------------

namespace {

// Moves all n bytes through fd (writes when `out`), going on after signals.
bool MoveAll(int fd, uint8_t *b, size_t n, bool out)
{
    // A short read or write just continues with the rest. End of file while bytes are still due
    // counts as failure, and with n 0 the descriptor is not touched at all, so an empty reply
    // passes.
    while (n) {
        const ssize_t k = out ? write(fd, b, n) : read(fd, b, n);
        if (k <= 0) {
            if (k < 0 && errno == EINTR)
                continue;
            return false;
        }
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool ReadAll(int fd, void *p, size_t n)
{
    return MoveAll(fd, static_cast<uint8_t *>(p), n, false);
}

bool WriteAll(int fd, const void *p, size_t n)
{
    // A client process that failed its open writes its code and ends: a write to it after
    // that must fail, not end the test by SIGPIPE.
    static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    // The cast only serves the pointer type shared with reading; in this direction the bytes are
    // not changed.
    return MoveAll(fd, static_cast<uint8_t *>(const_cast<void *>(p)), n, true);
}

void PutBE32(std::string &s, uint32_t v)
{
    // The highest byte goes first: 0x101 becomes 00 00 01 01.
    for (int sh = 24; sh >= 0; sh -= 8)
        s.push_back(static_cast<char>(v >> sh));
}
uint32_t BE32(const uint8_t *p)
{
    // Widened before the shift, because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One transport of the client process.
struct Transport {
    virtual ~Transport() = default;
    // 0 once the session stands, else a code for the parent. ServeParent uses the other methods
    // only after a 0.
    virtual int Open(const std::string &server) = 0;
    // The whole reply message, header in this machine's order; false with *err.
    virtual bool Exchange(const std::string &block, std::string &reply, int *err) = 0;
    // A message that is not a request, without an answer: 0 or a code.
    virtual int Poke(uint16_t) { return ISO_RC_WRONG_HANDLE; }
    virtual void Close() = 0;
};

struct LibraryTransport : Transport {
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *session = nullptr;
    int Open(const std::string &server) override
    {
        // The process id keeps the names of clients that run at the same time apart.
        if (APIRET rc = IsoConnect(("CLIENT" + std::to_string(getpid())).c_str(), &conn))
            return static_cast<int>(rc);
        char name[ISO_NAME_LEN] = {};
        // At most one byte less than the buffer is copied, so a long name is cut and the zero at
        // the end stays.
        std::memcpy(name, server.data(), std::min<size_t>(server.size(), ISO_NAME_LEN - 1));
        // Bounded: a server that neither takes nor refuses the session is an answer too.
        APIRET rc = IsoInitClient2(conn, name, nullptr, ISO_EP_QUEUE, 0, 0, &session, ISO_PRIORITY_NONE, 60000);
        return static_cast<int>(rc);
    }
    // The request goes out as one whole message. The reply keeps its header, which the parent's
    // parsing relies on.
    bool Exchange(const std::string &block, std::string &reply, int *err) override
    {
        const ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + block.size());
        auto *m = static_cast<char *>(IsoAllocMsg(session, ISO_MSG_DATA, cb));
        if (!m) {
            *err = 1;
            return false;
        }
        std::memcpy(m + sizeof(ISOMSGHDR), block.data(), block.size());
        if (APIRET rc = IsoSend(session, 0, cb, m, ISO_SEND_WHOLE)) {
            IsoFreeMsg(session, m);
            *err = static_cast<int>(rc);
            return false;
        }
        void *r = nullptr;
        ULONG rcb = 0;
        if (APIRET rc = IsoReceive(session, 60000, &r, &rcb, nullptr)) {
            *err = static_cast<int>(rc);
            return false;
        }
        reply.assign(static_cast<char *>(r), rcb);
        IsoFreeMsg(session, r);
        return true;
    }
    // Does not wait for any answer. With event 0 nothing is encoded and the message goes out as it
    // was allocated.
    int Poke(uint16_t event) override
    {
        auto *m = IsoAllocMsg(session, ISO_MSG_APPL, kEventSize);
        if (!m)
            return ISO_RC_NO_MEMORY;
        if (event)
            kqz::llch::EncodeEvent(m, {event, "", 0});
        const APIRET rc = IsoSend(session, 0, kEventSize, m, ISO_SEND_WHOLE);
        if (rc != NO_ERROR)
            IsoFreeMsg(session, m);
        return static_cast<int>(rc);
    }
    void Close() override
    {
        if (session)
            IsoEndClient(conn, session);
        if (conn)
            IsoDisconnect(conn);
        session = nullptr;
        conn = nullptr;
    }
};

// A partner on a big-endian platform that converts nothing itself: it speaks
// the isolator programs' frames to the port where the server is offered.
struct SwappedTransport : Transport {
    uint16_t port = 0;
    std::string workstation;
    int fd = -1;
    // The frames travel sealed, after the opening with the network key.
    std::unique_ptr<kqz::li::tcp::Channel> ch;
    // The length in front counts the type byte as well as the payload: four bytes of payload are
    // announced as 5.
    bool Frame(uint8_t type, const std::string &payload)
    {
        std::string f;
        PutBE32(f, static_cast<uint32_t>(payload.size() + 1));
        f.push_back(static_cast<char>(type));
        f += payload;
        return ch->Send(f.data(), f.size());
    }
    bool Recv(uint8_t &type, std::string &payload)
    {
        uint8_t h[5];
        if (!ch->Recv(h, 5))
            return false;
        const uint32_t len = BE32(h);
        // A length of 0 lacks even the type byte and would wrap in the subtraction below; the
        // upper limit keeps a garbled length from asking for a huge buffer.
        if (len == 0 || len > (64u << 20))
            return false;
        type = h[4];
        payload.resize(len - 1);
        return ch->Recv(payload.data(), payload.size());
    }
    // Connects, seals the channel, and then sends a hello and an open frame. The peer must answer
    // with a frame of type 1 and one of type 3, whose four bytes are the result of the open;
    // anything else counts as not reached.
    int Open(const std::string &server) override
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = false;
        // The port may not be listening yet, so it is tried for about five seconds: 200 times with
        // 25 ms between. Each try gets a new socket, since the state of one whose connect failed
        // is not specified.
        for (int i = 0; i < 200 && !connected; ++i) {
            connected = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (!connected) {
                close(fd);
                fd = socket(AF_INET, SOCK_STREAM, 0);
                usleep(25000);
            }
        }
        if (!connected)
            return ISO_RC_NOT_REACHED;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // No wait for an answer is without end.
        timeval limit{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        kqz::li::link::Key key{};
        if (kqz::li::link::ReadKey(kqz::li::link::KeyPath(), key) != kqz::li::link::KeyRc::kOk ||
            !(ch = kqz::li::link::ConnectSealed(std::make_unique<kqz::li::tcp::TcpChannel>(fd), key)))
            return ISO_RC_NOT_REACHED;
        std::string hello = {1, 'B', 0};
        PutBE32(hello, 0);
        // The explicit length keeps the zeros, which a plain C string would lose; the field is
        // always eight bytes.
        hello += std::string("UNIX\0\0\0\0", 8);
        std::string ws(18, '\0');
        // Replaces as many bytes as it inserts, so the field stays 18 long and ends in at least
        // one zero: "WS1" gives three letters and 15 zeros. The server name below is fitted into
        // its 36 bytes in the same way.
        ws.replace(0, std::min<size_t>(workstation.size(), 17), workstation.substr(0, 17));
        hello += ws;
        std::string open(36, '\0');
        open.replace(0, std::min<size_t>(server.size(), 35), server.substr(0, 35));
        PutBE32(open, 0);
        if (!Frame(1, hello) || !Frame(2, open))
            return ISO_RC_NOT_REACHED;
        uint8_t type = 0;
        std::string p;
        if (!Recv(type, p) || type != 1 || !Recv(type, p) || type != 3 || p.size() != 4)
            return ISO_RC_NOT_REACHED;
        return static_cast<int>(BE32(reinterpret_cast<const uint8_t *>(p.data())));
    }
    // Writes the message header by hand in big-endian form. The block itself has to arrive already
    // converted, which ClientProcess::Exchange does in the parent.
    bool Exchange(const std::string &block, std::string &reply, int *err) override
    {
        std::string data;
        PutBE32(data, 0x101);
        data.push_back(0);
        // The size covers the 10 header bytes too: a block of 40 bytes is announced as 50.
        PutBE32(data, static_cast<uint32_t>(10 + block.size()));
        data.push_back(static_cast<char>(ISO_MSG_DATA >> 8));
        data.push_back(static_cast<char>(ISO_MSG_DATA & 0xFF));
        PutBE32(data, 0);
        data += block;
        if (!Frame(4, data)) {
            *err = ISO_RC_SERVER_LOST;
            return false;
        }
        reply.clear();
        // A reply may come in several frames. Bit 1 of the word marks the element that begins with
        // the header, bit 2 says that more follows: words 3, 2 and 0 make one reply of three
        // joined elements, and a single one has 1.
        for (;;) {
            uint8_t type = 0;
            std::string p;
            if (!Recv(type, p) || type != 4 || p.size() < 5) {
                *err = ISO_RC_SERVER_LOST;
                return false;
            }
            const uint32_t word = BE32(reinterpret_cast<const uint8_t *>(p.data()));
            // Skips the word and the one byte after it.
            std::string element = p.substr(5);
            if (word & 1) {
                if (element.size() < 10) {
                    *err = ISO_RC_SERVER_LOST;
                    return false;
                }
                // The header in this machine's order, as the library hands it over.
                const auto *h = reinterpret_cast<const uint8_t *>(element.data());
                const uint32_t size = BE32(h);
                const uint16_t code = static_cast<uint16_t>((h[4] << 8) | h[5]);
                const uint32_t resp = BE32(h + 6);
                // Only the header is turned here; the replies behind it stay in the partner's
                // order until the parent runs ReplyFromWire.
                std::memcpy(element.data(), &size, 4);
                std::memcpy(element.data() + 4, &code, 2);
                std::memcpy(element.data() + 6, &resp, 4);
                reply.clear();
            }
            reply += element;
            if (!(word & 2))
                return true;
        }
    }
    void Close() override
    {
        ch.reset();
        fd = -1;
    }
};

// What the parent writes in place of a block's length to have a poke sent.
// A poke: the mark, then the event code it carries.
constexpr uint32_t kPokeMark = 0xFFFFFFFEu;

// The client's side of the pipe protocol. It first reports the code of the open, then takes
// commands by a four-byte word: 0 or end of file ends it, the poke mark announces an event code,
// and anything else is the length of a block. Numbers go in native byte order, as both ends run on
// one machine.
int ServeParent(Transport &t, const std::string &server, int in, int out)
{
    int32_t rc = t.Open(server);
    // Written even when the open failed, for the parent waits for exactly this code; after a
    // failure the process ends without reading a command.
    if (!WriteAll(out, &rc, 4) || rc != 0)
        return 1;
    for (;;) {
        uint32_t len = 0;
        if (!ReadAll(in, &len, 4) || len == 0)
            break;
        if (len == kPokeMark) {
            uint16_t event = 0;
            if (!ReadAll(in, &event, sizeof event))
                break;
            const int32_t prc = t.Poke(event);
            if (!WriteAll(out, &prc, 4))
                break;
            continue;
        }
        std::string block(len, '\0');
        if (!ReadAll(in, block.data(), len))
            break;
        std::string reply;
        int err = 0;
        if (t.Exchange(block, reply, &err)) {
            const uint32_t n = static_cast<uint32_t>(reply.size());
            if (!WriteAll(out, &n, 4) || !WriteAll(out, reply.data(), n))
                break;
        } else {
            // Stands where a reply's length would, and tells the parent that an error code follows
            // instead of a message.
            const uint32_t none = 0xFFFFFFFFu;
            const int32_t e = err;
            if (!WriteAll(out, &none, 4) || !WriteAll(out, &e, 4))
                break;
        }
    }
    t.Close();
    return 0;
}

} // namespace

int RunClient(ClientProcess::Kind kind, const std::string &server, uint16_t port, const std::string &workstation,
              int in, int out)
{
    // Only this kind uses the port and the workstation name.
    if (kind == ClientProcess::Kind::Swapped) {
        SwappedTransport t;
        t.port = port;
        t.workstation = workstation;
        return ServeParent(t, server, in, out);
    }
    LibraryTransport t;
    return ServeParent(t, server, in, out);
}

ClientProcess::~ClientProcess()
{
    if (pid_ > 0)
        Kill();
}

// Returns the code the client process got from its open, or -1 when the process could not be
// started or ended without reporting. A process that was started has to be collected with Close or
// Kill even after a failed open.
int ClientProcess::Open(const std::string &server, Kind kind, uint16_t port, const std::string &workstation)
{
    char tool[4096];
    if (KqzFindRootFile("BIN", "kqzllchdriver", tool, sizeof tool) != NO_ERROR)
        return -1;
    // down carries commands to the client, up its answers. Close-on-exec keeps programs started
    // later from inheriting these ends; otherwise end of file would not be seen while such a
    // program lives.
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return -1;
    }
    kind_ = kind;
    // Made before the fork, because in the copy of a threaded process memory must not be allocated
    // until exec.
    const std::string portText = std::to_string(port);
    const char *argv[] = {tool,           "client",         kind == Kind::Swapped ? "swapped" : "library",
                          server.c_str(), portText.c_str(), workstation.c_str(),
                          nullptr};
    // The parent may run threads: only exec follows the fork.
    pid_ = fork();
    if (pid_ == 0) {
        // The ends are first moved to 100 or above: if up[1] happened to be 3, placing down[0]
        // there directly would close it. The copies also lose close-on-exec, so 3 and 4 survive
        // into the new program.
        const int in = fcntl(down[0], F_DUPFD, 100), out = fcntl(up[1], F_DUPFD, 100);
        if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0)
            _exit(120);
        execv(tool, const_cast<char *const *>(argv));
        _exit(121);
    }
    // The parent gives up the client's ends, so that reading from_ yields end of file once the
    // client is gone.
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
    if (pid_ < 0)
        return -1;
    int32_t rc = -1;
    if (!ReadAll(from_, &rc, 4))
        return -1;
    return rc;
}

// On false, *pError tells the stage: the client's own code as it came, the negated result of
// RequestToWire, or -100000 less the result of ReplyFromWire, so that its result 3 shows as
// -100003. If a pipe breaks before a code arrives, *pError is not written.
bool ClientProcess::Exchange(const std::string &block, std::string &reply, int *pError)
{
    // Converted in a copy, so the caller's block stays usable for another exchange.
    std::string wire = block;
    if (kind_ == Kind::Swapped) {
        if (uint32_t rc = RequestToWire(wire, SwappedPartner())) {
            if (pError)
                *pError = -static_cast<int>(rc);
            return false;
        }
    }
    // The block must not be empty, because a length of 0 is the command to end.
    const uint32_t len = static_cast<uint32_t>(wire.size());
    if (!WriteAll(to_, &len, 4) || !WriteAll(to_, wire.data(), len))
        return false;
    uint32_t n = 0;
    if (!ReadAll(from_, &n, 4))
        return false;
    if (n == 0xFFFFFFFFu) {
        int32_t e = 0;
        ReadAll(from_, &e, 4);
        if (pError)
            *pError = e;
        return false;
    }
    reply.assign(n, '\0');
    if (!ReadAll(from_, reply.data(), n))
        return false;
    if (kind_ == Kind::Swapped) {
        if (uint32_t rc = ReplyFromWire(reply, SwappedPartner())) {
            if (pError)
                *pError = -100000 - static_cast<int>(rc);
            return false;
        }
    }
    return true;
}

// Returns the transport's code, or -1 when there is no process or a pipe is broken. Unlike
// Exchange it brings back only whether the message was sent.
int ClientProcess::Poke(uint16_t event)
{
    const uint32_t mark = kPokeMark;
    int32_t rc = -1;
    if (pid_ <= 0 || !WriteAll(to_, &mark, 4) || !WriteAll(to_, &event, sizeof event) || !ReadAll(from_, &rc, 4))
        return -1;
    return rc;
}

// Ends the client in an orderly way and returns its exit code: 0 after a normal run, 1 when its
// open had failed, 120 or 121 when the program could not be started. -1 means no process or an end
// by signal. The wait has no time limit.
int ClientProcess::Close()
{
    if (pid_ <= 0)
        return -1;
    const uint32_t zero = 0;
    // A process whose open failed has ended already and does not read the word (WriteAll
    // fails instead of raising SIGPIPE).
    (void)WriteAll(to_, &zero, 4);
    // Closed before the wait, so a client still reading commands meets end of file even if the
    // word did not reach it.
    close(to_);
    close(from_);
    to_ = from_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Unlike Close this gives the client no chance to end its session, so the server is left with a
// client that simply vanished.
void ClientProcess::Kill()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    if (to_ >= 0)
        close(to_);
    if (from_ >= 0)
        close(from_);
    to_ = from_ = -1;
}

std::string OfferLine(const std::string &name, uint16_t port)
{
    // Name LIB1 and port 5001 give "LIB1 LOCAL TCPIP - 5001" and a line end.
    return name + " LOCAL TCPIP - " + std::to_string(port) + "\n";
}

void ServerTest::SetUp()
{
    LibraryTest::SetUp();
    // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to be
    // looked for here.
    if (IsSkipped() || HasFatalFailure())
        return;
    if (!target.pg_conninfo.empty()) {
        // Passed through the environment because the child programs inherit it. The other branch
        // clears both names, so values set outside the test do not reach them.
        setenv("KQZ_LIBDB_PG", target.pg_conninfo.c_str(), 1);
        setenv("KQZ_LIBDB_SCHEMA", target.pg_schema.c_str(), 1);
    } else {
        unsetenv("KQZ_LIBDB_PG");
        unsetenv("KQZ_LIBDB_SCHEMA");
    }
    // Each test gets a new key, written before anything can open a sealed channel.
    ASSERT_EQ(kqz::li::link::WriteKey(root + "/" + kqz::li::link::kKeyFile, kqz::li::link::NewKey()),
              kqz::li::link::KeyRc::kOk);
}

void ServerTest::TearDown()
{
    // Before the isolator is stopped, since shutting the children down goes through it.
    main_.Stop();
    orderstest::StopIsolator();
    // Takes in settings that a test may have made for itself, so that they do not carry over to
    // the next test in this process.
    for (const char *setting : {"KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", LLI_WAIT_LONG_SETTING, "KQZLOGONTIMEOUT"})
        unsetenv(setting);
    LibraryTest::TearDown();
}

// Starts the children one after another and waits for each to be ready, so the queue follows their
// numbers and the first client goes to child 00000000. A failed assertion only returns from here;
// the calling test has to check for it.
void ServerTest::StartServer(int children)
{
    ASSERT_EQ(main_.Start(db_), 0);
    for (int i = 0; i < children; ++i) {
        const std::string name = ChildName(i);
        ASSERT_EQ(main_.StartChild(name, nullptr), kqz::llch::kEvStart) << name;
        ASSERT_TRUE(main_.WaitEvent(kEvReady, 1, name)) << name;
    }
}

std::string ServerTest::ChildName(int i)
{
    char n[16];
    std::snprintf(n, sizeof n, "%08d", i);
    return n;
}

// Opens the session and logs on as the administrator, with the transaction ended in the same
// block: two orders, hence two replies, of which the first belongs to the connect.
void ServerTest::LogOn(ClientProcess &c, const char *ws)
{
    ASSERT_EQ(c.Open(name_), 0);
    const auto r = Exchange(c, {ConnectOrder("KQZADMIN", orderstest::kAdminPw, ws), EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].rc, 0);
}

// Returns a value, so it can only use EXPECT and goes on after a failure. The result may then be
// short or empty, and callers must check its size before indexing, as LogOn does.
std::vector<Reply> ServerTest::Exchange(ClientProcess &c, const std::vector<std::string> &orders)
{
    std::string reply;
    std::vector<Reply> out;
    int err = 0;
    EXPECT_TRUE(c.Exchange(Block(orders), reply, &err)) << "isolator code " << err;
    EXPECT_TRUE(Replies(reply, out)) << "a reply message of " << reply.size() << " bytes";
    return out;
}

DirectClient::DirectClient(std::string name) : name_(std::move(name))
{
    if (name_.empty()) {
        // The process id tells test processes apart and the counter the clients within one, as in
        // DIRC4711_0 and DIRC4711_1.
        static std::atomic<int> n{0};
        name_ = "DIRC" + std::to_string(getpid()) + "_" + std::to_string(n++);
    }
}

DirectClient::~DirectClient()
{
    Close();
    if (conn_)
        (void)IsoDisconnect(conn_);
}

// Ends an earlier session but keeps the connection, so a client that opens again does so under the
// same name.
bool DirectClient::Open(const char *server, unsigned long waitMs)
{
    Close();
    if (!conn_ && IsoConnect(name_.c_str(), &conn_) != NO_ERROR) {
        conn_ = nullptr;
        return false;
    }
    char name[ISO_NAME_LEN] = {};
    std::snprintf(name, sizeof name, "%s", server);
    return IsoInitClient2(conn_, name, nullptr, ISO_EP_QUEUE, 0, 0, &session_, ISO_PRIORITY_NONE, waitMs) == NO_ERROR;
}

void DirectClient::Close()
{
    if (session_)
        (void)IsoEndClient(conn_, session_);
    session_ = nullptr;
}

// Sends without waiting, and with any message code, so a test can also send what is not a request.
// False without an open session.
bool DirectClient::Send(uint16_t isoCode, const std::string &block)
{
    if (!session_)
        return false;
    const ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + block.size());
    auto *m = static_cast<char *>(IsoAllocMsg(session_, isoCode, cb));
    if (!m)
        return false;
    std::memcpy(m + sizeof(ISOMSGHDR), block.data(), block.size());
    if (IsoSend(session_, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)IsoFreeMsg(session_, m);
        return false;
    }
    return true;
}

// False when the send fails, no answer comes within waitMs, or the answer cannot be cut into
// replies; in the last case some replies may already be in the list.
bool DirectClient::Exchange(const std::string &block, std::vector<Reply> &replies, unsigned long waitMs)
{
    replies.clear();
    if (!Send(ISO_MSG_DATA, block))
        return false;
    void *r = nullptr;
    ULONG rcb = 0;
    if (IsoReceive(session_, waitMs, &r, &rcb, nullptr) != NO_ERROR || !r)
        return false;
    const std::string reply(static_cast<char *>(r), rcb);
    (void)IsoFreeMsg(session_, r);
    return Replies(reply, replies);
}

} // namespace kqz::chkit
