// KQZOLMLM: the list manager server. It registers with the isolator under
// its server name (KQZOCSVR unless the first argument names another), holds
// the run mutex "\SEM32\" + that name while it runs, and answers the
// requests of lmproto.h from the store under the root's LSTMGR folder.
//
// Every request comes from the network's side of a session and is
// untrusted: each field is read through a bounds-checked reader and each
// name checked before the store sees it; a malformed request gets an answer
// with a code, never a crash. Who asks is the session the isolator gave the
// message; a session's logon name is its own record, never a request field.
//
// A session of this machine is the installation's owner's and may do
// everything. A session from another machine acts for the user of the
// configuration ticket it presented (request 903), checked under the
// root's configuration key, and reads and writes only what rights.h lets
// that user; a refused request answers 9140, changes nothing and leaves one
// line in the log (never data, never a ticket).
//
//   KQZOLMLM [NAME]      serves the store of server NAME (KQZOCSVR)
//   KQZOLMLM -makekey    makes the root's configuration key KQZCNF.KEY
#include "kqzcnftk.h"
#include "kqzlm.h"
#include "lmproto.h"
#include "lmwire.h"
#include "rights.h"
#include "store.h"

#include "kqzcmn.h"
#include "kqzli.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"
#include "kqz/proglog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace proto = kqz::lm::proto;
namespace wire = kqz::lm::wire;
namespace store = kqz::lm::store;
namespace rights = kqz::lm::rights;
using rights::Verdict;

constexpr ULONG kReceiveSliceMs = 1000;
constexpr kqz::ProgramLog kLog("KQZOLMLM");

struct Client {
    std::string name;    // empty until logged on
    bool placed = false; // where the client is was asked of the isolator
    std::string wsid;    // its workstation id, as the isolator told it
    rights::Session who;
};

std::map<HISO, Client> g_clients;
store::Store g_store;
std::optional<kqz::cnf::Key> g_key; // none: tickets are refused with 9142
bool g_stop = false;

uint64_t Now()
{
    return static_cast<uint64_t>(std::time(nullptr));
}

// The isolator's word on where the session's client is, asked once: a
// session it cannot place counts as one from another machine.
Client &Placed(HISO resp)
{
    Client &c = g_clients[resp];
    if (c.placed)
        return c;
    c.placed = true;
    BOOL32 remote = 1;
    if (IsoQueryClientRemote(resp, &remote) != NO_ERROR)
        remote = 1;
    c.who.local = remote == 0;
    char ws[ISO_WSID_LEN] = {};
    if (IsoQueryClientWsId(resp, ws) == NO_ERROR)
        c.wsid = ws;
    return c;
}

// A name for the log: what the request named, with anything unprintable
// shown as '?', so that a name cannot forge lines of its own.
std::string Printable(std::string_view s)
{
    std::string out(s);
    for (char &ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            ch = '?';
    return out;
}

APIRET Refuse(const Client &c, const proto::Request &req, std::string_view group, std::string_view item, Verdict v)
{
    if (v == Verdict::kExpired)
        return LM_RC_BAD_TICKET;
    kLog.Info("not authorised: request %u, list %s, group %s, item %s, from %s, %s", req.code,
              Printable(req.list).c_str(), Printable(group).c_str(), Printable(item).c_str(),
              c.wsid.empty() ? "an unknown workstation" : Printable(c.wsid).c_str(),
              c.who.ticket ? ("ticket of " + Printable(c.who.user)).c_str() : "no ticket");
    return LM_RC_NOT_AUTHORISED;
}

// A ticket presented on a session: checked under this server's key against
// the workstation the isolator gave the session.
APIRET Present(Client &c, const proto::Request &req)
{
    CNFTICKETFIELDS f{};
    const APIRET rc =
        CnfCheckTicket(req.data.data(), static_cast<ULONG>(req.data.size()), g_key->data(), c.wsid.c_str(), Now(), &f);
    if (rc != NO_ERROR) {
        kLog.Info("a ticket from %s failed its check",
                  c.wsid.empty() ? "an unknown workstation" : Printable(c.wsid).c_str());
        return rc;
    }
    c.who.ticket = true;
    c.who.library = kqz::AsciiUpper(f.szLibrary);
    c.who.user = kqz::AsciiUpper(f.szUserId);
    c.who.rights = f.flRights;
    c.who.expires = f.ullExpires;
    return NO_ERROR;
}

bool RootGone()
{
    struct stat st {};
    return stat(KqzRootDir(), &st) != 0;
}

void PutElement(wire::Writer &w, const store::Element &e, bool withData)
{
    w.Name(e.group);
    w.Name(e.item);
    if (withData)
        w.Data(e.data.data(), static_cast<uint32_t>(e.data.size()));
}

APIRET Logon(HISO resp, const proto::Request &req)
{
    for (auto &[h, c] : g_clients)
        if (h != resp && c.name == req.name)
            return LM_RC_SIGNED_ON;
    Placed(resp).name = req.name;
    return NO_ERROR;
}

// Splits "GROUP.ITEM" at its first point.
bool SplitKey(const std::string &key, std::string &group, std::string &item)
{
    size_t dot = key.find('.');
    if (dot == std::string::npos)
        return false;
    group = key.substr(0, dot);
    item = key.substr(dot + 1);
    return wire::NameOk(group, LM_MAX_GROUP) && wire::NameOk(item, LM_MAX_ITEM);
}

// Whether the session may change an element that exists now (or would be
// new): the public-search rule reads who made it.
Verdict MayChange(const Client &c, std::string_view list, const store::Element &e, bool exists)
{
    const rights::Target t{exists, e.creator};
    return rights::MayWrite(c.who, list, e.group, &t, Now());
}

// Whether the session may see the list: one that holds no element the
// session could read (or could with its ticket, had it not expired) is, to
// the session, no list at all, so that nobody learns which lists of others
// exist. all: the list's elements (without data).
APIRET Visible(const Client &c, const std::string &list, std::vector<store::Element> &all, bool &visible)
{
    visible = false;
    if (APIRET rc = g_store.Enumerate(list, {}, {}, false, all))
        return rc;
    const uint64_t now = Now();
    for (const auto &e : all)
        if (rights::MayRead(c.who, list, e.group, now) != Verdict::kRefused)
            visible = true;
    return NO_ERROR;
}

// Removing a group or a list writes every element it would remove: one the
// session may not write refuses the whole request. A group is judged by its
// names first.
APIRET MayRemoveAll(const Client &c, const proto::Request &req, const std::string *group)
{
    if (c.who.local)
        return NO_ERROR;
    std::vector<store::Element> all;
    bool visible = false;
    if (APIRET rc = Visible(c, req.list, all, visible))
        return rc;
    if (!visible)
        return LM_RC_NO_LIST;
    if (group) {
        if (const Verdict v = rights::MayWrite(c.who, req.list, *group, nullptr, Now()); v != Verdict::kAllowed)
            return Refuse(c, req, *group, {}, v);
    }
    for (const auto &e : all) {
        if (group && e.group != *group)
            continue;
        if (const Verdict v = MayChange(c, req.list, e, true); v != Verdict::kAllowed)
            return Refuse(c, req, e.group, e.item, v);
    }
    return NO_ERROR;
}

// A decoded request of a logged-on session, as far as its session may.
APIRET Handle(const Client &c, const proto::Request &req, wire::Writer &w)
{
    const uint64_t now = Now();
    switch (req.code) {
    case proto::kWrite:
    case proto::kRemove: {
        // The names first: nothing of the store is looked at for a request
        // they refuse.
        Verdict v = rights::MayWrite(c.who, req.list, req.group, nullptr, now);
        if (v == Verdict::kAllowed && !c.who.local) {
            store::Element e{req.group, req.item, {}, {}};
            bool exists = false;
            if (APIRET rc = g_store.Find(req.list, req.group, req.item, exists, e.creator))
                return rc;
            v = MayChange(c, req.list, e, exists);
        }
        if (v != Verdict::kAllowed)
            return Refuse(c, req, req.group, req.item, v);
        if (req.code == proto::kRemove)
            return g_store.Remove(req.list, req.group, req.item);
        return g_store.Write(req.list, req.group, req.item, req.data, rights::CreatorOf(c.who));
    }
    case proto::kRetrieve:
    case proto::kRetrieve8: {
        std::string group, item;
        if (!SplitKey(req.key, group, item)) {
            // No element is named: nothing to read, and nothing to say
            // about a list the session may not read.
            const Verdict v = rights::MayRead(c.who, req.list, {}, now);
            return v == Verdict::kAllowed ? LM_RC_NO_ELEMENT : Refuse(c, req, req.key, {}, v);
        }
        if (const Verdict v = rights::MayRead(c.who, req.list, group, now); v != Verdict::kAllowed)
            return Refuse(c, req, group, item, v);
        std::string data;
        APIRET rc = g_store.Read(req.list, group, item, data);
        if (rc == NO_ERROR)
            w.Data(data.data(), static_cast<uint32_t>(data.size()));
        return rc;
    }
    case proto::kRemoveGroup:
        if (APIRET rc = MayRemoveAll(c, req, &req.group))
            return rc;
        return g_store.RemoveGroup(req.list, req.group);
    case proto::kDestroy:
        if (APIRET rc = MayRemoveAll(c, req, nullptr))
            return rc;
        return g_store.Destroy(req.list);
    case proto::kEnumerate: {
        // A group is named: reading it is decided by the names, as for 912.
        if (!req.group.empty())
            if (const Verdict v = rights::MayRead(c.who, req.list, req.group, now); v != Verdict::kAllowed)
                return Refuse(c, req, req.group, req.item, v);
        std::vector<store::Element> out;
        APIRET rc = g_store.Enumerate(req.list, req.group, req.item, req.withData, out);
        if (rc != NO_ERROR)
            return rc;
        // Only what the session may read, and no word of the rest; what
        // only its expired ticket would show asks for a fresh ticket.
        bool hidden = false, expired = false;
        std::erase_if(out, [&](const store::Element &e) {
            const Verdict v = rights::MayRead(c.who, req.list, e.group, now);
            hidden = hidden || v != Verdict::kAllowed;
            expired = expired || v == Verdict::kExpired;
            return v != Verdict::kAllowed;
        });
        if (expired)
            return LM_RC_BAD_TICKET;
        if (hidden && out.empty()) {
            std::vector<store::Element> all;
            bool visible = false;
            if (APIRET vrc = Visible(c, req.list, all, visible))
                return vrc;
            if (!visible)
                return LM_RC_NO_LIST;
        }
        w.U32(static_cast<uint32_t>(out.size()));
        for (const auto &e : out)
            PutElement(w, e, req.withData);
        return NO_ERROR;
    }
    case proto::kLists: {
        if (const Verdict v = rights::MayListNames(c.who, now); v != Verdict::kAllowed)
            return Refuse(c, req, {}, {}, v);
        std::vector<std::string> names;
        APIRET rc = g_store.Lists(names);
        if (rc != NO_ERROR)
            return rc;
        w.U32(static_cast<uint32_t>(names.size()));
        for (const auto &n : names)
            w.Name(n);
        return NO_ERROR;
    }
    default: return LM_RC_BAD_OPTION;
    }
}

// An answer larger than a message may be (a list of many huge records) is
// refused whole rather than cut.
constexpr size_t kMaxAnswer = 1u << 30;

void Answer(HISO resp, uint16_t code, APIRET rc, const wire::Writer &w)
{
    const std::string &body = w.Bytes();
    if (rc == NO_ERROR && body.size() > kMaxAnswer)
        rc = LM_RC_NO_MEMORY;
    const ULONG total = static_cast<ULONG>(sizeof(ISOMSGHDR) + 4 + (rc == NO_ERROR ? body.size() : 0));
    auto *msg = static_cast<unsigned char *>(IsoAllocMsg(resp, code, total));
    if (!msg)
        return;
    wire::Writer head;
    head.U32(rc);
    std::memcpy(msg + sizeof(ISOMSGHDR), head.Bytes().data(), 4);
    if (rc == NO_ERROR && !body.empty())
        std::memcpy(msg + sizeof(ISOMSGHDR) + 4, body.data(), body.size());
    if (IsoSend(resp, 0, total, msg, ISO_SEND_WHOLE) != NO_ERROR)
        IsoFreeMsg(resp, msg);
}

void OnMessage(ISOSERVER *srv, HISO resp, void *msg, ULONG cb)
{
    const auto *hdr = static_cast<const ISOMSGHDR *>(msg);
    const uint16_t code = cb >= sizeof(ISOMSGHDR) ? hdr->usCode : 0;
    // Only the isolator's notice ends a session: a client's request of its
    // code is answered as any request the server does not know.
    if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kEnd) {
        g_clients.erase(resp);
        IsoDefEndClientProc(srv, msg);
        return;
    }
    const unsigned char *fields = static_cast<const unsigned char *>(msg) + sizeof(ISOMSGHDR);
    const size_t cbFields = cb >= sizeof(ISOMSGHDR) ? cb - sizeof(ISOMSGHDR) : 0;
    wire::Writer w;
    APIRET rc;
    try {
        auto it = g_clients.find(resp);
        bool loggedOn = it != g_clients.end() && !it->second.name.empty();
        proto::Request req;
        if (code == proto::kLogon) {
            rc = proto::DecodeRequest(code, fields, cbFields, req);
            if (rc == NO_ERROR)
                rc = Logon(resp, req);
        } else if (code == proto::kLogoff) {
            g_clients.erase(resp);
            rc = NO_ERROR;
        } else if (code == proto::kTerminate) {
            // Only the installation's owner stops the server.
            if (Placed(resp).who.local) {
                rc = NO_ERROR;
                g_stop = true;
            } else {
                rc = LM_RC_NOT_AUTHORISED;
            }
        } else if (!loggedOn) {
            rc = LM_RC_NO_MUTEX;
        } else {
            Client &c = Placed(resp);
            // A server without a key answers every presentation alike.
            rc = code == proto::kTicket && !g_key ? LM_RC_NO_KEY : proto::DecodeRequest(code, fields, cbFields, req);
            if (rc == NO_ERROR)
                rc = code == proto::kTicket ? Present(c, req) : Handle(c, req, w);
        }
    } catch (const std::bad_alloc &) {
        rc = LM_RC_NO_MEMORY;
        w = wire::Writer();
    }
    IsoFreeMsg(srv, msg);
    Answer(resp, code, rc, w);
}

// The run mutex: created owned, or taken over from a server that died
// holding it. Another live server keeps it: this one must not run.
bool TakeRunMutex(const std::string &name, HMTX &h)
{
    std::string sem = "\\SEM32\\" + name;
    APIRET rc = DosCreateMutexSem(sem.c_str(), &h, DC_SEM_SHARED, 1);
    if (rc == NO_ERROR)
        return true;
    if (rc != ERROR_DUPLICATE_NAME)
        return false;
    rc = DosOpenMutexSem(sem.c_str(), &h);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return false;
    rc = DosRequestMutexSem(h, 0);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        return true;
    DosCloseMutexSem(h);
    return false;
}

// Makes the root's configuration key: 32 random bytes, owner-only, never
// over a key that exists.
int MakeKey()
{
    const std::string path = kqz::cnf::KeyPath();
    kqz::cnf::Key key{};
    kqz::KeyFileRc rc = kqz::RandomKey(key.data(), key.size()) ? kqz::WriteKeyFile(path.c_str(), key.data(), key.size())
                                                               : kqz::KeyFileRc::kFailed;
    key.fill(0);
    if (rc != kqz::KeyFileRc::kOk) {
        kLog.Error("the configuration key %s cannot be made: %s", path.c_str(), kqz::KeyFileProblem(rc));
        return 1;
    }
    kLog.Info("configuration key %s made", path.c_str());
    return 0;
}

// The root's configuration key, read once at start: without one, every
// presented ticket is answered 9142 and sessions of other machines keep a
// public session's rights.
void LoadKey()
{
    kqz::cnf::Key key{};
    const kqz::KeyFileRc rc = kqz::cnf::ReadKey(key);
    if (rc == kqz::KeyFileRc::kOk) {
        g_key = key;
    } else {
        kLog.Error("the configuration key %s is not used: %s; tickets are refused and sessions of other machines "
                   "have public rights only",
                   kqz::cnf::KeyPath().c_str(), kqz::KeyFileProblem(rc));
    }
    key.fill(0);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (kqz::RefusedUser(kLog))
        return 1;
    if (argc > 1 && std::strcmp(argv[1], "-makekey") == 0)
        return MakeKey();
    std::string name = argc > 1 ? kqz::AsciiUpper(argv[1]) : std::string(LM_DEFAULT_SERVER);
    if (!wire::NameOk(name, ISO_NAME_LEN - 1) || name.find_first_of("/\\.") != std::string::npos) {
        kLog.Error("bad server name");
        return 2;
    }
    HMTX run = 0;
    if (!TakeRunMutex(name, run)) {
        kLog.Error("server %s runs already", name.c_str());
        return 1;
    }
    std::string dir = std::string(KqzRootDir()) + "/LSTMGR";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        kLog.Error("cannot make %s", dir.c_str());
        return 1;
    }
    std::string err;
    if (!g_store.Open(dir + "/" + name + ".DB", err)) {
        kLog.Error("the store cannot be opened: %s", err.c_str());
        return 1;
    }
    LoadKey();
    ISOCONNECTION *conn = nullptr;
    APIRET rc = ISO_RC_NAME_TAKEN;
    for (int i = 0; i < 20 && rc == ISO_RC_NAME_TAKEN; ++i) {
        char letters[13] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        rc = IsoConnect(("KQZOLMLM." + std::string(letters)).c_str(), &conn);
    }
    if (rc != NO_ERROR) {
        kLog.Error("IsoConnect %u", rc);
        return 1;
    }
    ISOSERVER *srv = nullptr;
    rc = IsoInitServer(conn, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv);
    if (rc != NO_ERROR) {
        kLog.Error("IsoInitServer %s: %u", name.c_str(), rc);
        IsoDisconnect(conn);
        return 1;
    }
    kLog.Info("server %s running, process %u", name.c_str(), DosQueryPid());
    while (!g_stop) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        rc = IsoRecvMsgAndEnd(srv, kReceiveSliceMs, &msg, &cb, &resp);
        if (rc == NO_ERROR && msg) {
            OnMessage(srv, resp, msg, cb);
        } else if (rc == ISO_RC_CLIENT_LOST) {
            g_clients.erase(resp);
        } else if (rc == ISO_RC_TIMEOUT) {
            if (RootGone())
                break;
        } else if (rc == ISO_RC_UNKNOWN_HANDLE) {
            continue; // a message from no session of ours: dropped
        } else {
            kLog.Error("receiving failed (%u)", rc);
            break;
        }
    }
    IsoEndServer(conn, srv);
    IsoDisconnect(conn);
    kLog.Info("server %s ended", name.c_str());
    DosReleaseMutexSem(run);
    DosCloseMutexSem(run);
    return 0;
}
