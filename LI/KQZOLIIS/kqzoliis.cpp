// KQZOLIIS: the isolator program. It keeps the names of this machine's
// connections and servers, hands session requests to the servers, starts
// local servers that the network table marks with a START program, and
// answers the network table's entries. The protocol is in isoproto.h.
//
// Whatever a request claims, the sender is the process the kernel names:
// a connection is used only by the process that made it, a queue named in a
// request must belong to the sender, and the workstation id and process id
// a server gets with a session request are the isolator's own record.
#include "kqz/ascii.h"
#include "handover.h"
#include "isoproto.h"
#include "kqzli.h"
#include "liveness.h"
#include "netable.h"
#include "remote.h"
#include "seclink.h"

#include "kqzstor.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqz/proglog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace proto = kqz::li::proto;
using kqz::AsciiUpper;
using kqz::OpenOwnedQueue;
using kqz::li::HandoverNote;
using kqz::li::NetEntry;
using kqz::li::ProcessEnded;
using proto::Control;

constexpr ULONG kSweepMs = 500;
constexpr uint64_t kRestartAfterMs = 30000; // a START program gets this long to register
constexpr kqz::ProgramLog kLog("KQZOLIIS");

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Field(const char *p, size_t cap)
{
    return std::string(p, strnlen(p, cap));
}

std::string HostPart()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string out;
    for (const char *p = host; *p && *p != '.' && out.size() < 8; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            out += kqz::AsciiUpper(*p);
    return out.empty() ? std::string("LOCAL") : out;
}

Control Answer(const Control &req, uint32_t rc)
{
    Control a = proto::NewControl(proto::kAnswer);
    a.ulRc = rc;
    a.ulId = req.ulId;
    return a;
}

// Starts a START program with the server name as its only argument. The
// program is a name in the root's programs, never a path or a command line.
// child: the program's process.
bool StartServer(const NetEntry &e, PID &child)
{
    const char *argv[] = {e.name.c_str(), nullptr};
    STARTDATA sd{};
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = e.start.c_str();
    sd.PgmName = e.start.c_str();
    sd.PgmArgv = argv;
    ULONG idSession = 0;
    child = 0;
    APIRET rc = DosStartSession(&sd, &idSession, &child);
    kLog.Info("starting %s for server %s: %u", e.start.c_str(), e.name.c_str(), rc);
    return rc == NO_ERROR;
}

bool RootGone()
{
    struct stat st {};
    return stat(KqzRootDir(), &st) != 0;
}

// The isolator: this machine's connections, servers and network table, and
// the links that carry sessions with other machines. Requests come one at a
// time from its queue; the link threads read the servers and the table
// through the registry, so those change only under the lock.
class Isolator final : public kqz::li::remote::Registry {
public:
    explicit Isolator(std::string host) : host_(std::move(host)) {}
    Isolator(const Isolator &) = delete;
    Isolator &operator=(const Isolator &) = delete;

    // A missing table is an empty one; a bad line is told and skipped.
    void LoadTable(const std::string &path)
    {
        std::string err;
        if (!table_.Load(path, err))
            kLog.Error("%s", err.c_str());
    }
    size_t TableSize() const { return table_.Size(); }
    // Takes over what the program before this one left (handover.h): the
    // servers it knew whose processes still live are expected back.
    void TakeHandover();
    // Offers this machine's servers to other machines; false when a port or
    // the LU cannot be listened on.
    bool StartRemote(kqz::li::remote::Settings settings);
    // Serves the queue until a terminate request, a failed read or the
    // removal of the root.
    void Serve(HQUEUE hq);
    void CloseConnections();

    bool FindServer(const std::string &name, kqz::li::remote::LocalServer &out) override;
    bool FindEntry(const std::string &name, NetEntry &out) override;

private:
    struct Conn {
        PID pid = 0;
        std::string name;
        std::string wsid;
        HQUEUE hq = 0; // its private queue
    };
    // The isolator's handle of a registered server's queue, opened when the
    // server registers (only if the registering process owns the queue) and
    // kept: each session request is one write on it, where opening the queue
    // anew would cost a connection on both sides and asking the system whether
    // the server lives a look into /proc. A write that fails says that the
    // queue is gone.
    class ServerQueue {
    public:
        ServerQueue() = default;
        explicit ServerQueue(HQUEUE hq) : hq_(hq) {}
        ServerQueue(ServerQueue &&o) noexcept : hq_(std::exchange(o.hq_, 0)) {}
        ServerQueue &operator=(ServerQueue &&o) noexcept
        {
            std::swap(hq_, o.hq_);
            return *this;
        }
        ~ServerQueue()
        {
            if (hq_)
                DosCloseQueue(hq_);
        }
        HQUEUE Get() const { return hq_; }

    private:
        HQUEUE hq_ = 0;
    };
    struct Server {
        uint32_t connId = 0;
        PID pid = 0;
        std::string qname;
        ServerQueue queue;
    };

    // One request; false when it asks the isolator to end.
    bool Dispatch(const Control &m, PID pid);
    Conn *Owned(const Control &m, PID pid);
    void DropServersOf(uint32_t connId);
    void DropConn(uint32_t id);
    void OnConnect(const Control &m, PID pid);
    void OnDisconnect(const Control &m, PID pid);
    void OnRegister(const Control &m, PID pid);
    void OnEndServer(const Control &m, PID pid);
    void OnGetNetId(const Control &m, PID pid);
    void OnCreateNet(const Control &m, PID pid);
    void OnDeleteNet(const Control &m, PID pid);
    void OnSessionRequest(const Control &m, PID pid);
    static APIRET Forward(const Server &srv, const Control &m, PID pid, const std::string &wsid,
                          const std::string &name);
    void OnListServers(const Control &m, PID pid);
    void Sweep();
    // Whether a server of the last program may still register again, so that
    // its START program must not run meanwhile.
    bool ExpectedBack(const std::string &name);
    // Writes the notes for the program after this one.
    void SaveHandover();

    std::map<uint32_t, Conn> conns_;
    // The servers and the table are read by the threads of remote sessions
    // too; the main loop changes them only under this lock.
    std::mutex reg_;
    std::map<std::string, Server> servers_;
    // START programs launched and not registered yet.
    struct Launch {
        uint64_t at = 0;    // NowMs() of the launch
        int64_t wallAt = 0; // the same on the wall clock, for the handover
        PID pid = 0;
    };
    std::map<std::string, Launch> starting_;
    // Servers of the last program (or programs it launched) that may still
    // register again; each until its process ends or its time is up.
    struct Expected {
        HandoverNote note;
        uint64_t until = 0; // NowMs()
    };
    std::map<std::string, Expected> expected_;
    kqz::li::NetTable table_;
    uint32_t nextConn_ = 1;
    const std::string host_;
    kqz::li::remote::Links links_{*this};
};

// The connection a request names, when its sender made it.
Isolator::Conn *Isolator::Owned(const Control &m, PID pid)
{
    auto it = conns_.find(uint32_t{m.ulId});
    return it != conns_.end() && it->second.pid == pid ? &it->second : nullptr;
}

void Isolator::DropServersOf(uint32_t connId)
{
    {
        std::lock_guard lk(reg_);
        for (auto it = servers_.begin(); it != servers_.end();)
            it = it->second.connId == connId ? servers_.erase(it) : std::next(it);
        // The entries the connection made for its sessions go with it.
        table_.ReleaseAll(connId);
    }
    SaveHandover();
}

void Isolator::TakeHandover()
{
    const uint64_t now = NowMs();
    const int64_t wall = kqz::li::WallMs();
    for (const HandoverNote &n : kqz::li::LoadHandover()) {
        if (ProcessEnded(n.pid))
            continue;
        // A registered server comes back at its next look; a launched program
        // keeps what is left of the time it had to register.
        const int64_t left =
            n.kind == HandoverNote::kLaunched ? n.atMs + static_cast<int64_t>(kRestartAfterMs) - wall : kRestartAfterMs;
        if (left <= 0)
            continue;
        expected_[AsciiUpper(n.name)] = Expected{n, now + static_cast<uint64_t>(left)};
        kLog.Info("server %s of process %u is expected back", n.name.c_str(), n.pid);
    }
    SaveHandover();
}

bool Isolator::ExpectedBack(const std::string &name)
{
    auto it = expected_.find(name);
    if (it == expected_.end())
        return false;
    if (NowMs() < it->second.until && !ProcessEnded(it->second.note.pid))
        return true;
    expected_.erase(it);
    SaveHandover();
    return false;
}

void Isolator::SaveHandover()
{
    std::vector<HandoverNote> notes;
    const int64_t wall = kqz::li::WallMs();
    {
        std::lock_guard lk(reg_);
        for (const auto &[name, srv] : servers_)
            notes.push_back({HandoverNote::kRegistered, name, srv.pid, wall});
    }
    for (const auto &[name, launch] : starting_)
        if (launch.pid)
            notes.push_back({HandoverNote::kLaunched, name, launch.pid, launch.wallAt});
    for (const auto &[name, e] : expected_)
        notes.push_back(e.note);
    if (!kqz::li::SaveHandover(notes))
        kLog.Error("the notes for the next isolator program cannot be written: %s", kqz::li::HandoverPath().c_str());
}

void Isolator::DropConn(uint32_t id)
{
    auto it = conns_.find(id);
    if (it == conns_.end())
        return;
    DropServersOf(id);
    DosCloseQueue(it->second.hq);
    conns_.erase(it);
}

void Isolator::OnConnect(const Control &m, PID pid)
{
    HQUEUE hq = 0;
    if (OpenOwnedQueue(m.szQueue, pid, &hq) != NO_ERROR)
        return; // nowhere safe to answer
    Control a = Answer(m, NO_ERROR);
    std::string name = Field(m.szName, sizeof m.szName);
    bool taken = false;
    // A name stays taken while its process may live.
    for (auto &[id, c] : conns_)
        if (c.name == name && !ProcessEnded(c.pid))
            taken = true;
    if (name.empty()) {
        a.ulRc = ERROR_INVALID_PARAMETER;
    } else if (taken) {
        a.ulRc = ISO_RC_NAME_TAKEN;
    } else {
        uint32_t id = nextConn_++;
        if (nextConn_ == 0)
            nextConn_ = 1;
        // One id for every connection of this machine: programs take the part
        // after the dot as the machine's name and read it once for all.
        char ws[ISO_WSID_LEN];
        std::snprintf(ws, sizeof ws, "KQZNET.%s", host_.c_str());
        conns_[id] = Conn{pid, name, ws, hq};
        a.ulId = id;
        proto::PutText(a.szWsId, sizeof a.szWsId, ws);
        proto::SendControl(hq, a);
        return;
    }
    proto::SendControl(hq, a);
    DosCloseQueue(hq);
}

void Isolator::OnDisconnect(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    proto::SendControl(c->hq, Answer(m, NO_ERROR));
    DropConn(uint32_t{m.ulId});
}

void Isolator::OnRegister(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    std::string name = AsciiUpper(Field(m.szName, sizeof m.szName));
    Control a = Answer(m, NO_ERROR);
    HQUEUE hq = 0;
    auto it = servers_.find(name);
    if (name.empty()) {
        a.ulRc = ERROR_INVALID_PARAMETER;
    } else if (it != servers_.end() && !ProcessEnded(it->second.pid)) {
        a.ulRc = ISO_RC_NAME_TAKEN; // never taken over from a server that may live
    } else if (OpenOwnedQueue(m.szQueue, pid, &hq) != NO_ERROR) {
        a.ulRc = ISO_RC_QUEUE_FAILED;
    } else {
        {
            std::lock_guard lk(reg_);
            servers_[name] = Server{m.ulId, pid, Field(m.szQueue, sizeof m.szQueue), ServerQueue(hq)};
        }
        starting_.erase(name);
        expected_.erase(name);
        kLog.Info("server %s registered by process %u", name.c_str(), pid);
        SaveHandover();
    }
    proto::SendControl(c->hq, a);
}

void Isolator::OnEndServer(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    std::string name = AsciiUpper(Field(m.szName, sizeof m.szName));
    {
        std::lock_guard lk(reg_);
        auto it = servers_.find(name);
        if (it != servers_.end() && it->second.connId == m.ulId)
            servers_.erase(it);
    }
    SaveHandover();
    proto::SendControl(c->hq, Answer(m, NO_ERROR));
}

void Isolator::OnGetNetId(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    Control a = Answer(m, NO_ERROR);
    const NetEntry *e = table_.Find(Field(m.szName, sizeof m.szName));
    if (!e) {
        a.ulRc = ISO_RC_NOT_IN_TABLE;
    } else {
        a.chType = e->type;
        proto::PutText(a.szText1, sizeof a.szText1, e->netId);
        proto::PutText(a.szText2, sizeof a.szText2, e->second);
        proto::PutText(a.szName, sizeof a.szName, e->name);
    }
    proto::SendControl(c->hq, a);
}

void Isolator::OnCreateNet(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    Control a = Answer(m, NO_ERROR);
    std::string entry;
    std::lock_guard lk(reg_);
    a.ulRc = table_.AddRemote(Field(m.szName, sizeof m.szName), m.chType, Field(m.szText1, sizeof m.szText1),
                              Field(m.szText2, sizeof m.szText2), uint32_t{m.ulId}, entry);
    proto::PutText(a.szName, sizeof a.szName, entry);
    proto::SendControl(c->hq, a);
}

void Isolator::OnDeleteNet(const Control &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    Control a = Answer(m, NO_ERROR);
    std::lock_guard lk(reg_);
    a.ulRc = table_.Release(Field(m.szName, sizeof m.szName), uint32_t{m.ulId});
    proto::SendControl(c->hq, a);
}

// Hands a session request of the client process pid to a registered server,
// with the client's process and workstation id as the isolator knows them.
APIRET Isolator::Forward(const Server &srv, const Control &m, PID pid, const std::string &wsid, const std::string &name)
{
    Control f = m;
    f.hdr.usCode = proto::kSessionRequest;
    f.hdr.ulRespHandle = 0;
    f.ulPid = pid;
    f.ulId = 0;
    proto::PutText(f.szWsId, sizeof f.szWsId, wsid);
    proto::PutText(f.szName, sizeof f.szName, name);
    return proto::SendControl(srv.queue.Get(), f);
}

void Isolator::OnSessionRequest(const Control &m, PID pid)
{
    HQUEUE reply = 0;
    if (APIRET rc = proto::OpenPartnerQueue(m.szQueue, pid, &reply); rc != NO_ERROR) {
        // A client that could not be told waits out its bound: that is said.
        if (!proto::PartnerGone(rc))
            kLog.Error("the session request of process %u could not be answered (%u)", pid, rc);
        return;
    }
    Control a = proto::NewControl(proto::kSessionAnswer);
    a.ulSession = m.ulSession;
    Conn *c = Owned(m, pid);
    std::string name = AsciiUpper(Field(m.szName, sizeof m.szName));
    auto it = servers_.find(name);
    if (!c) {
        a.ulRc = ISO_RC_NULL_CONNECTION;
    } else if (it != servers_.end() && Forward(it->second, m, pid, c->wsid, name) == NO_ERROR) {
        a.ulRc = NO_ERROR;
        a.ulValue = proto::kToServer; // the server answers
        a.ulPid = it->second.pid;
    } else if (it != servers_.end() && !ProcessEnded(it->second.pid)) {
        a.ulRc = ISO_RC_NOT_REACHED; // its queue is gone, it may live
    } else {
        const NetEntry *e = table_.Find(name);
        if (!e) {
            a.ulRc = ISO_RC_NOT_IN_TABLE;
        } else if (!e->local) {
            // A thread of ours becomes the partner and answers the client.
            links_.OpenForClient(m, pid, c->wsid, *e);
            DosCloseQueue(reply);
            return;
        } else if (e->start.empty()) {
            a.ulRc = ISO_RC_NOT_REACHED;
        } else {
            auto st = starting_.find(name);
            uint64_t now = NowMs();
            // A server of the last program registers again at its next look:
            // started now, it would run twice.
            if (!ExpectedBack(name) && (st == starting_.end() || now - st->second.at > kRestartAfterMs)) {
                PID child = 0;
                if (StartServer(*e, child)) {
                    starting_[name] = Launch{now, kqz::li::WallMs(), child};
                    SaveHandover();
                } else {
                    a.ulRc = ISO_RC_NOT_REACHED;
                }
            }
            if (a.ulRc == NO_ERROR)
                a.ulRc = ISO_RC_STARTING;
        }
    }
    if (APIRET rc = proto::SendToPartner(reply, a); rc != NO_ERROR && !proto::PartnerGone(rc))
        kLog.Error("the session request of process %u could not be answered (%u)", pid, rc);
    DosCloseQueue(reply);
}

// The registered servers (IsoListServers): answered on the queue the request
// names, which must be the sender's, with an answer whose value is the count,
// followed by that many server entries (type empty: the isolator does not
// know it; local 1: the server runs on this machine). The names are no
// secret of any connection, so no connection is asked for.
void Isolator::OnListServers(const Control &m, PID pid)
{
    HQUEUE reply = 0;
    if (OpenOwnedQueue(m.szQueue, pid, &reply) != NO_ERROR)
        return;
    std::string out(sizeof(Control), '\0');
    uint32_t count = 0;
    for (auto &[name, srv] : servers_) {
        if (ProcessEnded(srv.pid))
            continue;
        const ISOSERVERENTRY e = kqz::li::EncodeServerEntry({name, "", 1});
        out.append(reinterpret_cast<const char *>(&e), sizeof e);
        ++count;
    }
    Control a = Answer(m, NO_ERROR);
    a.hdr.ulSize = static_cast<uint32_t>(out.size());
    a.ulValue = count;
    std::memcpy(out.data(), &a, sizeof a);
    DosWriteQueue(reply, proto::kRequestControlWhole, static_cast<ULONG>(out.size()), out.data(), 0);
    DosCloseQueue(reply);
}

// Drops the connections of processes that have ended, with the servers
// they registered; a process whose state cannot be told now keeps them
// until a later sweep can.
void Isolator::Sweep()
{
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (ProcessEnded(it->second.pid)) {
            uint32_t id = it->first;
            ++it;
            DropConn(id);
        } else {
            ++it;
        }
    }
}

bool Isolator::FindServer(const std::string &name, kqz::li::remote::LocalServer &out)
{
    std::lock_guard lk(reg_);
    auto it = servers_.find(AsciiUpper(name));
    if (it == servers_.end() || ProcessEnded(it->second.pid))
        return false;
    out.pid = it->second.pid;
    out.queue = it->second.qname;
    return true;
}

bool Isolator::FindEntry(const std::string &name, NetEntry &out)
{
    std::lock_guard lk(reg_);
    const NetEntry *e = table_.Find(name);
    if (e)
        out = *e;
    return e != nullptr;
}

// Partners on other machines reach the servers that the table offers over
// TCP/IP on the entries' ports and on the port KQZSOCK names, at the
// addresses KQZISOLISTENADDR names (every address when unset), and over APPC
// when this machine has an LU; but only partners that hold the network key.
// Without the key nothing is listened on, yet the ports are checked all the
// same: a table that could not be offered is told at this start, not at the
// first start after the key is copied in.
bool Isolator::StartRemote(kqz::li::remote::Settings settings)
{
    namespace tcp = kqz::li::tcp;
    const bool keyed = settings.key.has_value();
    links_.Configure(std::move(settings));

    std::vector<std::string> addresses;
    std::string bad;
    if (!tcp::ParseListenAddresses(std::getenv("KQZISOLISTENADDR"), addresses, bad)) {
        kLog.Error("cannot listen on TCP/IP address %s (KQZISOLISTENADDR): not a numeric IPv4 or IPv6 address",
                   bad.c_str());
        return false;
    }
    if (addresses.empty())
        addresses.emplace_back(); // every address
    std::vector<std::string> texts;
    for (const NetEntry &e : table_.Entries())
        if (e.local && e.type == 'T' && !e.second.empty())
            texts.push_back(e.second);
    if (const char *env = std::getenv("KQZSOCK"); env && *env)
        texts.push_back(env);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::vector<std::pair<std::string, uint16_t>> ports;
    for (const std::string &p : texts) {
        char *end = nullptr;
        const unsigned long port = std::strtoul(p.c_str(), &end, 10);
        if (p.empty() || !std::isdigit(static_cast<unsigned char>(p[0])) || *end != '\0' || port == 0 || port > 65535) {
            kLog.Error("cannot listen on TCP/IP port %s: not a port number", p.c_str());
            return false;
        }
        ports.emplace_back(p, static_cast<uint16_t>(port));
    }
    auto where = [](const std::string &address) { return address.empty() ? std::string("every address") : address; };

    if (!keyed) {
        for (const auto &[text, port] : ports) {
            for (const std::string &address : addresses) {
                const int fd = tcp::Bind(port, address);
                if (fd < 0) {
                    kLog.Error("cannot listen on TCP/IP port %s at %s: %s", text.c_str(), where(address).c_str(),
                               std::strerror(errno));
                    return false;
                }
                close(fd);
            }
        }
        return true;
    }

    std::vector<std::string> modes;
    for (const NetEntry &e : table_.Entries())
        if (e.type == 'A' && !e.second.empty())
            modes.push_back(e.second);
    const kqz::appc::Rc appc = links_.ListenAppc(modes);
    if (appc == kqz::appc::kOk) {
        kLog.Info("accepting APPC conversations");
    } else if (appc != kqz::appc::kNoDirectory) {
        kLog.Error("cannot accept APPC conversations on this machine's LU (%u): is its port in use?", appc);
        return false;
    }
    for (const auto &[text, port] : ports) {
        for (const std::string &address : addresses) {
            if (!links_.ListenOn(port, address)) {
                kLog.Error("cannot listen on TCP/IP port %s at %s: %s", text.c_str(), where(address).c_str(),
                           std::strerror(errno));
                return false;
            }
            kLog.Info("listening on TCP/IP port %s at %s", text.c_str(), where(address).c_str());
        }
    }
    return true;
}

bool Isolator::Dispatch(const Control &m, PID pid)
{
    switch (m.hdr.usCode) {
    case proto::kConnect: OnConnect(m, pid); break;
    case proto::kDisconnect: OnDisconnect(m, pid); break;
    case proto::kRegister: OnRegister(m, pid); break;
    case proto::kEndServer: OnEndServer(m, pid); break;
    case proto::kGetNetId: OnGetNetId(m, pid); break;
    case proto::kCreateNet: OnCreateNet(m, pid); break;
    case proto::kDeleteNet: OnDeleteNet(m, pid); break;
    case proto::kSessionRequest: OnSessionRequest(m, pid); break;
    case proto::kListServers: OnListServers(m, pid); break;
    case proto::kTerminate: return false;
    default: break;
    }
    return true;
}

void Isolator::Serve(HQUEUE hq)
{
    uint64_t lastSweep = NowMs();
    for (;;) {
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        APIRET rc = DosReadQueueTimed(hq, &req, &cb, &pb, kSweepMs, &prio);
        if (rc == NO_ERROR && pb) {
            Control m;
            const bool stop = proto::DecodeControl(pb, cb, m) && !Dispatch(m, req.pid);
            CmnFreeStorage(pb);
            if (stop) {
                kLog.Info("terminate request from process %u", req.pid);
                return;
            }
        } else if (rc != NO_ERROR && rc != ERROR_QUE_EMPTY) {
            kLog.Error("reading the queue failed (%u)", rc);
            return;
        }
        if (NowMs() - lastSweep >= kSweepMs) {
            lastSweep = NowMs();
            Sweep();
            // A root that was removed has no one left to serve.
            if (RootGone())
                return;
        }
    }
}

void Isolator::CloseConnections()
{
    for (auto &[id, c] : conns_)
        DosCloseQueue(c.hq);
}

// The network key, or none (told in the log: then nothing is offered to
// other machines and no session with them is opened).
std::optional<kqz::li::link::Key> NetworkKey()
{
    namespace link = kqz::li::link;
    link::Key key;
    const std::string path = link::KeyPath();
    const link::KeyRc rc = link::ReadKey(path, key);
    if (rc == link::KeyRc::kOk)
        return key;
    kLog.Error("no network key (%s: %s): nothing is offered to other machines and none is reached; "
               "make one with KQZOLIIS -makekey and copy it to every machine of the network",
               path.c_str(), link::KeyProblem(rc));
    return std::nullopt;
}

// KQZOLIIS -makekey: a new network key for this root, never over one that exists.
int MakeKey()
{
    namespace link = kqz::li::link;
    const std::string path = link::KeyPath();
    const link::KeyRc rc = link::WriteKey(path, link::NewKey());
    if (rc != link::KeyRc::kOk) {
        kLog.Error("the network key %s cannot be made: %s", path.c_str(), link::KeyProblem(rc));
        return 1;
    }
    kLog.Info("network key made in %s; copy it (owner-only) to the same place on every machine of the network",
              path.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (kqz::RefusedUser(kLog))
        return 1;
    if (argc == 2 && std::strcmp(argv[1], "-makekey") == 0)
        return MakeKey();
    if (argc > 1) {
        kLog.Error("usage: KQZOLIIS [-makekey]");
        return 2;
    }
    HQUEUE hq = 0;
    APIRET rc = DosCreateQueue(&hq, QUE_FIFO, ISO_QUEUE_NAME);
    if (rc != NO_ERROR) {
        kLog.Error("the isolator queue cannot be made (%u); is it running already?", rc);
        return 1;
    }
    // The link threads hold the isolator until the process ends.
    static Isolator isolator(HostPart());
    isolator.LoadTable(std::string(KqzRootDir()) + "/KQZOLINT.TBL");
    isolator.TakeHandover();
    if (!isolator.StartRemote(kqz::li::remote::SettingsFromEnvironment(NetworkKey()))) {
        DosCloseQueue(hq);
        kLog.Error("ended: what the network table offers cannot be offered");
        return 1;
    }
    kLog.Info("running, process %u, %zu network table entries", DosQueryPid(), isolator.TableSize());
    isolator.Serve(hq);
    isolator.CloseConnections();
    DosCloseQueue(hq);
    kLog.Info("ended");
    return 0;
}
