// KQZOLIIS: the isolator program. It keeps the names of this machine's
// connections and servers, hands session requests to the servers, starts
// local servers that the network table marks with a START program, and
// answers the network table's entries. The protocol is in kqzli.h.
//
// Whatever a request claims, the sender is the process the kernel names:
// a connection is used only by the process that made it, a queue named in a
// request must belong to the sender, and the workstation id and process id
// a server gets with a session request are the isolator's own record.
#include "kqzli.h"
#include "netable.h"
#include "ownedqueue.h"
#include "remote.h"

#include "kqzstor.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kqzli::OpenOwned;

constexpr ULONG kSweepMs = 500;
constexpr uint64_t kRestartAfterMs = 30000; // a START program gets this long to register

struct Conn {
    PID pid = 0;
    std::string name;
    std::string wsid;
    HQUEUE hq = 0; // its private queue
};

struct Server {
    uint32_t connId = 0;
    PID pid = 0;
    std::string qname;
};

std::map<uint32_t, Conn> g_conns;
// The servers and the table are read by the threads of remote sessions too;
// the main loop changes them only under this lock.
std::mutex g_reg;
std::map<std::string, Server> g_servers;
std::map<std::string, uint64_t> g_starting;
kqzli::NetTable g_table;
uint32_t g_nextConn = 1;
std::string g_host;

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Field(const char *p, size_t cap)
{
    return std::string(p, strnlen(p, cap));
}

void Copy(char *dst, size_t cap, const std::string &src)
{
    size_t n = std::min(cap - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string HostPart()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string out;
    for (const char *p = host; *p && *p != '.' && out.size() < 8; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return out.empty() ? std::string("LOCAL") : out;
}

// A control message is small: the queue copies it.
void Send(HQUEUE hq, const ISOCTLMSG &m)
{
    ISOCTLMSG out = m;
    out.hdr.ulSize = sizeof out;
    DosWriteQueue(hq, 0x101u, sizeof out, &out, 0);
}

ISOCTLMSG Answer(const ISOCTLMSG &req, uint32_t rc)
{
    ISOCTLMSG a{};
    a.hdr.usCode = ISO_CTL_ANSWER;
    a.ulRc = rc;
    a.ulId = req.ulId;
    return a;
}

// The connection a request names, when its sender made it.
Conn *Owned(const ISOCTLMSG &m, PID pid)
{
    auto it = g_conns.find(uint32_t{m.ulId});
    return it != g_conns.end() && it->second.pid == pid ? &it->second : nullptr;
}

void DropServersOf(uint32_t connId)
{
    std::lock_guard lk(g_reg);
    for (auto it = g_servers.begin(); it != g_servers.end();)
        it = it->second.connId == connId ? g_servers.erase(it) : std::next(it);
}

void DropConn(uint32_t id)
{
    auto it = g_conns.find(id);
    if (it == g_conns.end())
        return;
    DropServersOf(id);
    DosCloseQueue(it->second.hq);
    g_conns.erase(it);
}

void OnConnect(const ISOCTLMSG &m, PID pid)
{
    HQUEUE hq = 0;
    if (OpenOwned(m.szQueue, pid, &hq) != NO_ERROR)
        return; // nowhere safe to answer
    ISOCTLMSG a = Answer(m, NO_ERROR);
    std::string name = Field(m.szName, sizeof m.szName);
    bool taken = false;
    for (auto &[id, c] : g_conns)
        if (c.name == name && DosProcessAlive(c.pid))
            taken = true;
    if (name.empty()) {
        a.ulRc = ERROR_INVALID_PARAMETER;
    } else if (taken) {
        a.ulRc = ISO_RC_NAME_TAKEN;
    } else {
        uint32_t id = g_nextConn++;
        if (g_nextConn == 0)
            g_nextConn = 1;
        // One id for every connection of this machine: programs take the part
        // after the dot as the machine's name and read it once for all.
        char ws[ISO_WSID_LEN];
        std::snprintf(ws, sizeof ws, "KQZNET.%s", g_host.c_str());
        g_conns[id] = Conn{pid, name, ws, hq};
        a.ulId = id;
        Copy(a.szWsId, sizeof a.szWsId, ws);
        Send(hq, a);
        return;
    }
    Send(hq, a);
    DosCloseQueue(hq);
}

void OnDisconnect(const ISOCTLMSG &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    Send(c->hq, Answer(m, NO_ERROR));
    DropConn(uint32_t{m.ulId});
}

void OnRegister(const ISOCTLMSG &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    std::string name = Upper(Field(m.szName, sizeof m.szName));
    ISOCTLMSG a = Answer(m, NO_ERROR);
    HQUEUE hq = 0;
    auto it = g_servers.find(name);
    if (name.empty()) {
        a.ulRc = ERROR_INVALID_PARAMETER;
    } else if (it != g_servers.end() && DosProcessAlive(it->second.pid)) {
        a.ulRc = ISO_RC_NAME_TAKEN;
    } else if (OpenOwned(m.szQueue, pid, &hq) != NO_ERROR) {
        a.ulRc = ISO_RC_QUEUE_FAILED;
    } else {
        DosCloseQueue(hq);
        std::lock_guard lk(g_reg);
        g_servers[name] = Server{m.ulId, pid, Field(m.szQueue, sizeof m.szQueue)};
        g_starting.erase(name);
        std::printf("KQZOLIIS: server %s registered by process %u\n", name.c_str(), pid);
        std::fflush(stdout);
    }
    Send(c->hq, a);
}

void OnEndServer(const ISOCTLMSG &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    std::string name = Upper(Field(m.szName, sizeof m.szName));
    std::lock_guard lk(g_reg);
    auto it = g_servers.find(name);
    if (it != g_servers.end() && it->second.connId == m.ulId)
        g_servers.erase(it);
    Send(c->hq, Answer(m, NO_ERROR));
}

void OnGetNetId(const ISOCTLMSG &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    ISOCTLMSG a = Answer(m, NO_ERROR);
    const kqzli::NetEntry *e = g_table.Find(Field(m.szName, sizeof m.szName));
    if (!e) {
        a.ulRc = ISO_RC_NOT_IN_TABLE;
    } else {
        a.chType = e->type;
        Copy(a.szText1, sizeof a.szText1, e->netId);
        Copy(a.szText2, sizeof a.szText2, e->second);
        Copy(a.szName, sizeof a.szName, e->name);
    }
    Send(c->hq, a);
}

void OnCreateNet(const ISOCTLMSG &m, PID pid)
{
    Conn *c = Owned(m, pid);
    if (!c)
        return;
    ISOCTLMSG a = Answer(m, NO_ERROR);
    std::string entry;
    std::lock_guard lk(g_reg);
    a.ulRc = g_table.AddRemote(Field(m.szName, sizeof m.szName), m.chType, Field(m.szText1, sizeof m.szText1),
                               Field(m.szText2, sizeof m.szText2), entry);
    Copy(a.szName, sizeof a.szName, entry);
    Send(c->hq, a);
}

// Starts a START program with the server name as its only argument. The
// program is a name in the root's programs, never a path or a command line.
bool StartServer(const kqzli::NetEntry &e)
{
    const char *argv[] = {e.name.c_str(), nullptr};
    STARTDATA sd{};
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = e.start.c_str();
    sd.PgmName = e.start.c_str();
    sd.PgmArgv = argv;
    ULONG idSession = 0;
    PID child = 0;
    APIRET rc = DosStartSession(&sd, &idSession, &child);
    std::printf("KQZOLIIS: starting %s for server %s: %u\n", e.start.c_str(), e.name.c_str(), rc);
    std::fflush(stdout);
    return rc == NO_ERROR;
}

void OnSessionRequest(const ISOCTLMSG &m, PID pid)
{
    HQUEUE reply = 0;
    if (OpenOwned(m.szQueue, pid, &reply) != NO_ERROR)
        return;
    ISOCTLMSG a{};
    a.hdr.usCode = ISO_CTL_SESSANSWER;
    a.ulSession = m.ulSession;
    Conn *c = Owned(m, pid);
    std::string name = Upper(Field(m.szName, sizeof m.szName));
    auto it = g_servers.find(name);
    if (!c) {
        a.ulRc = ISO_RC_NULL_CONNECTION;
    } else if (it != g_servers.end() && DosProcessAlive(it->second.pid)) {
        HQUEUE hq = 0;
        if (OpenOwned(it->second.qname.c_str(), it->second.pid, &hq) != NO_ERROR) {
            a.ulRc = ISO_RC_NOT_REACHED;
        } else {
            ISOCTLMSG f = m;
            f.hdr.usCode = ISO_MSG_INITCLIENT;
            f.hdr.ulRespHandle = 0;
            f.ulPid = pid;
            f.ulId = 0;
            Copy(f.szWsId, sizeof f.szWsId, c->wsid);
            Copy(f.szName, sizeof f.szName, name);
            Send(hq, f);
            DosCloseQueue(hq);
            a.ulRc = NO_ERROR;
            a.ulValue = 1; // forwarded: the server answers
            a.ulPid = it->second.pid;
        }
    } else {
        const kqzli::NetEntry *e = g_table.Find(name);
        if (!e) {
            a.ulRc = ISO_RC_NOT_IN_TABLE;
        } else if (!e->local) {
            // A thread of ours becomes the partner and answers the client.
            kqzli::remote::OpenForClient(m, pid, c->wsid, *e);
            DosCloseQueue(reply);
            return;
        } else if (e->start.empty()) {
            a.ulRc = ISO_RC_NOT_REACHED;
        } else {
            auto st = g_starting.find(name);
            uint64_t now = NowMs();
            if (st == g_starting.end() || now - st->second > kRestartAfterMs) {
                if (StartServer(*e))
                    g_starting[name] = now;
                else
                    a.ulRc = ISO_RC_NOT_REACHED;
            }
            if (a.ulRc == NO_ERROR)
                a.ulRc = ISO_RC_STARTING;
        }
    }
    Send(reply, a);
    DosCloseQueue(reply);
}

// ---- Message 14: the registered servers (IsoListServers) ----------------
// Answered on the queue the request names, which must be the sender's, with
// an answer (27) whose ulValue is the count, followed by that many 49-byte
// entries: name (36), type text (9, empty: the isolator does not know it),
// 32-bit flag 1 (the server runs on this machine). The names are no secret
// of any connection, so no connection is asked for.
void OnListServers(const ISOCTLMSG &m, PID pid)
{
    HQUEUE reply = 0;
    if (OpenOwned(m.szQueue, pid, &reply) != NO_ERROR)
        return;
    constexpr size_t kEntry = 49;
    std::string out(sizeof(ISOCTLMSG), '\0');
    uint32_t count = 0;
    for (auto &[name, srv] : g_servers) {
        if (!DosProcessAlive(srv.pid))
            continue;
        char e[kEntry] = {};
        Copy(e, 36, name);
        const uint32_t local = 1;
        std::memcpy(e + 45, &local, 4);
        out.append(e, kEntry);
        ++count;
    }
    ISOCTLMSG a = Answer(m, NO_ERROR);
    a.hdr.ulSize = static_cast<uint32_t>(out.size());
    a.ulValue = count;
    std::memcpy(out.data(), &a, sizeof a);
    DosWriteQueue(reply, 0x101u, static_cast<ULONG>(out.size()), out.data(), 0);
    DosCloseQueue(reply);
}
// ---- end of message 14 ------------------------------------------------------

void Sweep()
{
    for (auto it = g_conns.begin(); it != g_conns.end();) {
        if (!DosProcessAlive(it->second.pid)) {
            uint32_t id = it->first;
            ++it;
            DropConn(id);
        } else {
            ++it;
        }
    }
}

// Partners on other machines reach the servers that the table offers over
// TCP/IP on the entries' ports and on the port KQZSOCK names, and over APPC
// when this machine has an LU.
void StartRemote()
{
    kqzli::remote::Host host;
    host.findServer = [](const std::string &name, kqzli::remote::LocalServer &out) {
        std::lock_guard lk(g_reg);
        auto it = g_servers.find(Upper(name));
        if (it == g_servers.end() || !DosProcessAlive(it->second.pid))
            return false;
        out.pid = it->second.pid;
        out.queue = it->second.qname;
        return true;
    };
    host.findEntry = [](const std::string &name, kqzli::NetEntry &out) {
        std::lock_guard lk(g_reg);
        const kqzli::NetEntry *e = g_table.Find(name);
        if (e)
            out = *e;
        return e != nullptr;
    };
    kqzli::remote::Init(host);
    std::vector<std::string> ports;
    for (const kqzli::NetEntry &e : g_table.Entries())
        if (e.local && e.type == 'T' && !e.second.empty())
            ports.push_back(e.second);
    if (const char *env = std::getenv("KQZSOCK"); env && *env)
        ports.push_back(env);
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    std::vector<std::string> modes;
    for (const kqzli::NetEntry &e : g_table.Entries())
        if (e.type == 'A' && !e.second.empty())
            modes.push_back(e.second);
    if (kqzli::remote::ListenAppc(modes)) {
        std::printf("KQZOLIIS: accepting APPC conversations\n");
        std::fflush(stdout);
    }
    for (const std::string &p : ports) {
        char *end = nullptr;
        unsigned long port = std::strtoul(p.c_str(), &end, 10);
        bool ok = *end == '\0' && port > 0 && port < 65536 && kqzli::remote::ListenOn(static_cast<uint16_t>(port));
        std::printf("KQZOLIIS: %s TCP/IP port %s\n", ok ? "listening on" : "cannot listen on", p.c_str());
        std::fflush(stdout);
    }
}

bool RootGone()
{
    struct stat st {};
    return stat(KqzRootDir(), &st) != 0;
}

} // namespace

int main()
{
    HQUEUE hq = 0;
    APIRET rc = DosCreateQueue(&hq, QUE_FIFO, ISO_QUEUE_NAME);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "KQZOLIIS: the isolator queue cannot be made (%u); is it running already?\n", rc);
        return 1;
    }
    g_host = HostPart();
    std::string tablePath = std::string(KqzRootDir()) + "/KQZOLINT.TBL";
    std::string err;
    if (!g_table.Load(tablePath, err))
        std::fprintf(stderr, "KQZOLIIS: %s\n", err.c_str());
    StartRemote();
    std::printf("KQZOLIIS: running, process %u, %zu network table entries\n", DosQueryPid(), g_table.Size());
    std::fflush(stdout);
    uint64_t lastSweep = NowMs();
    for (;;) {
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        rc = DosReadQueueTimed(hq, &req, &cb, &pb, kSweepMs, &prio);
        if (rc == NO_ERROR && pb) {
            bool stop = false;
            if (cb >= sizeof(ISOCTLMSG)) {
                ISOCTLMSG m;
                std::memcpy(&m, pb, sizeof m);
                m.szName[sizeof m.szName - 1] = '\0';
                m.szQueue[sizeof m.szQueue - 1] = '\0';
                m.szText1[sizeof m.szText1 - 1] = '\0';
                m.szText2[sizeof m.szText2 - 1] = '\0';
                switch (m.hdr.usCode) {
                case ISO_CTL_CONNECT: OnConnect(m, req.pid); break;
                case ISO_CTL_DISCONNECT: OnDisconnect(m, req.pid); break;
                case ISO_CTL_REGISTER: OnRegister(m, req.pid); break;
                case ISO_CTL_ENDSERVER: OnEndServer(m, req.pid); break;
                case ISO_CTL_GETNETID: OnGetNetId(m, req.pid); break;
                case ISO_CTL_CREATENET: OnCreateNet(m, req.pid); break;
                case ISO_MSG_INITCLIENT: OnSessionRequest(m, req.pid); break;
                case ISO_MSG_LISTSERVERS: OnListServers(m, req.pid); break;
                case ISO_CTL_TERMINATE: stop = true; break;
                default: break;
                }
            }
            CmnFreeStorage(pb);
            if (stop) {
                std::printf("KQZOLIIS: terminate request from process %u\n", req.pid);
                break;
            }
        } else if (rc != NO_ERROR && rc != ERROR_QUE_EMPTY) {
            std::fprintf(stderr, "KQZOLIIS: reading the queue failed (%u)\n", rc);
            break;
        }
        if (NowMs() - lastSweep >= kSweepMs) {
            lastSweep = NowMs();
            Sweep();
            // A root that was removed has no one left to serve.
            if (RootGone())
                break;
        }
    }
    for (auto &[id, c] : g_conns)
        DosCloseQueue(c.hq);
    DosCloseQueue(hq);
    std::printf("KQZOLIIS: ended\n");
    return 0;
}
