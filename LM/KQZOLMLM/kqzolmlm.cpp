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
#include "kqzlm.h"
#include "lmproto.h"
#include "lmwire.h"
#include "store.h"

#include "kqzcmn.h"
#include "kqzli.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/kqzroot.h"
#include "kqz/proglog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace proto = kqz::lm::proto;
namespace wire = kqz::lm::wire;
namespace store = kqz::lm::store;

constexpr ULONG kReceiveSliceMs = 1000;
constexpr kqz::ProgramLog kLog("KQZOLMLM");

struct Client {
    std::string name; // empty until logged on
};

std::map<HISO, Client> g_clients;
store::Store g_store;
bool g_stop = false;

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
    g_clients[resp].name = req.name;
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

// A decoded request of a logged-on session.
APIRET Handle(const proto::Request &req, wire::Writer &w)
{
    switch (req.code) {
    case proto::kWrite: return g_store.Write(req.list, req.group, req.item, req.data);
    case proto::kRetrieve:
    case proto::kRetrieve8: {
        std::string group, item;
        if (!SplitKey(req.key, group, item))
            return LM_RC_NO_ELEMENT;
        std::string data;
        APIRET rc = g_store.Read(req.list, group, item, data);
        if (rc == NO_ERROR)
            w.Data(data.data(), static_cast<uint32_t>(data.size()));
        return rc;
    }
    case proto::kRemove: return g_store.Remove(req.list, req.group, req.item);
    case proto::kRemoveGroup: return g_store.RemoveGroup(req.list, req.group);
    case proto::kDestroy: return g_store.Destroy(req.list);
    case proto::kEnumerate: {
        std::vector<store::Element> out;
        APIRET rc = g_store.Enumerate(req.list, req.group, req.item, req.withData, out);
        if (rc != NO_ERROR)
            return rc;
        w.U32(static_cast<uint32_t>(out.size()));
        for (const auto &e : out)
            PutElement(w, e, req.withData);
        return NO_ERROR;
    }
    case proto::kLists: {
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
    if (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT) {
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
            rc = NO_ERROR;
            g_stop = true;
        } else if (!loggedOn) {
            rc = LM_RC_NO_MUTEX;
        } else {
            rc = proto::DecodeRequest(code, fields, cbFields, req);
            if (rc == NO_ERROR)
                rc = Handle(req, w);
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

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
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
