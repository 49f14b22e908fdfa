// IsoListServers: the servers the isolator program knows (message 14),
// merged with the name server's list (KQZONSVR, list "NAMELIST", group
// "NAMESERVER": one record per server, item = server name, data = its type
// text).
//
// The configuration-data interface (KQZOLMLA) is loaded at run time, not
// linked: it sits above this library. When the name server is not there,
// the isolator's list stands alone.
#include "isoproto.h"
#include "kqzli.h"
#include "kqzlm.h"

#include "kqzcmn.h"
#include "kqzstor.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace proto = kqz::li::proto;
using proto::Control;
using Server = kqz::li::ServerEntry;

constexpr size_t kEntry = sizeof(ISOSERVERENTRY);
constexpr size_t kType = sizeof(ISOSERVERENTRY::szType);
constexpr ULONG kAnswerWaitMs = 30000;
constexpr ULONG kSliceMs = 200;

std::string Field(const char *p, size_t cap)
{
    return std::string(p, strnlen(p, cap));
}

// The isolator's servers: a request on a private queue, answered there.
APIRET AskIsolator(std::vector<Server> &out)
{
    HQUEUE hqIso = 0;
    PID isoPid = 0;
    if (DosOpenQueue(&isoPid, &hqIso, ISO_QUEUE_NAME) != NO_ERROR)
        return ISO_RC_NOT_REACHED;
    HQUEUE hq = 0;
    std::string qname;
    APIRET rc = ERROR_QUE_DUPLICATE;
    for (int i = 0; i < 100 && rc == ERROR_QUE_DUPLICATE; ++i) {
        char letters[13] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        qname = std::string("\\QUEUES\\KQZLS") + letters;
        rc = DosCreateQueue(&hq, QUE_FIFO, qname.c_str());
    }
    if (rc != NO_ERROR) {
        DosCloseQueue(hqIso);
        return ISO_RC_QUEUE_FAILED;
    }
    Control m = proto::NewControl(proto::kListServers);
    proto::PutText(m.szQueue, sizeof m.szQueue, qname);
    rc = proto::SendControl(hqIso, m);
    DosCloseQueue(hqIso);
    if (rc != NO_ERROR) {
        DosCloseQueue(hq);
        return ISO_RC_QUEUE_IO;
    }
    rc = ISO_RC_NO_ANSWER;
    for (ULONG waited = 0; waited < kAnswerWaitMs; waited += kSliceMs) {
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        APIRET qrc = DosReadQueueTimed(hq, &req, &cb, &pb, kSliceMs, &prio);
        if (qrc == ERROR_QUE_EMPTY) {
            if (!DosProcessAlive(isoPid))
                break;
            continue;
        }
        if (qrc != NO_ERROR) {
            rc = ISO_RC_QUEUE_IO;
            break;
        }
        // Only the isolator's answer counts, and only when its size matches
        // the count it claims.
        Control a;
        bool mine = pb && req.pid == isoPid && proto::DecodeControl(pb, cb, a) && a.hdr.usCode == proto::kAnswer;
        if (mine) {
            const auto *entries = static_cast<const char *>(pb) + sizeof(Control);
            if (a.ulRc != NO_ERROR) {
                rc = a.ulRc;
            } else if (a.ulValue > (cb - sizeof(Control)) / kEntry || cb - sizeof(Control) != a.ulValue * kEntry) {
                rc = ISO_RC_QUEUE_IO;
            } else {
                rc = NO_ERROR;
                for (ULONG i = 0; i < a.ulValue; ++i)
                    out.push_back(kqz::li::DecodeServerEntry(entries + i * kEntry));
            }
        }
        if (pb)
            CmnFreeStorage(pb);
        if (mine)
            break;
    }
    DosCloseQueue(hq);
    return rc;
}

// The configuration-data calls used here, as KQZOLMLA exports them.
// The interface is loaded, not linked (it links this library), but its
// declarations are used, so the calls have exactly its types.
using FnLogon = decltype(&CnfLogon);
using FnLogoff = decltype(&CnfLogoff);
using FnRead = decltype(&CnfReadData);
using FnFree = decltype(&CnfFree);

template <class F>
bool Proc(HMODULE h, const char *name, F &fn)
{
    PFN p = nullptr;
    if (DosQueryProcAddr(h, 0, name, &p) != NO_ERROR || !p)
        return false;
    fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
    return true;
}

// Adds the name server's entries; a name server that is not there adds none.
void AskNameServer(std::vector<Server> &list)
{
    char fail[64] = {};
    HMODULE h = 0;
    if (DosLoadModule(fail, sizeof fail, "KQZOLMLA", &h) != NO_ERROR)
        return;
    FnLogon logon = nullptr;
    FnLogoff logoff = nullptr;
    FnRead read = nullptr;
    FnFree release = nullptr;
    if (Proc(h, "CnfLogon", logon) && Proc(h, "CnfLogoff", logoff) && Proc(h, "CnfReadData", read) &&
        Proc(h, "CnfFree", release)) {
        char user[8] = {};
        CmnGenerateRandomString(user, sizeof user);
        LSTSESSION *session = nullptr;
        if (logon("KQZONSVR", user, 0, &session) == NO_ERROR) {
            ULONG count = 0;
            void *recs = nullptr;
            const ULONG cbData = kType;
            if (read(session, "NAMELIST", "NAMESERVER", "ALL", cbData, 0, &count, &recs, nullptr) == NO_ERROR) {
                const size_t stride = sizeof(CNFRECORD) + cbData;
                for (ULONG i = 0; i < count; ++i) {
                    const char *rec = static_cast<const char *>(recs) + i * stride;
                    std::string name = Field(rec + offsetof(CNFRECORD, szItem),
                                             std::min<size_t>(sizeof(CNFRECORD::szItem), ISO_NAME_LEN - 1));
                    std::string type = Field(rec + sizeof(CNFRECORD), kType - 1);
                    auto it = std::find_if(list.begin(), list.end(), [&](const Server &s) { return s.name == name; });
                    if (it == list.end())
                        list.push_back(Server{name, type, 0});
                    else if (it->type.empty())
                        it->type = type;
                }
                release(&recs);
            }
            logoff(session);
        }
    }
    DosFreeModule(h);
}

} // namespace

extern "C" KQZAPI APIRET IsoListServers(ISOCONNECTION *pConn, ULONG *pulCount, void **ppList)
{
    if (pulCount)
        *pulCount = 0;
    if (ppList)
        *ppList = nullptr;
    char ws[ISO_WSID_LEN] = {};
    // A live connection of this process, checked the way every call checks it.
    APIRET rc = IsoGetWorkStationID(pConn, ws);
    if (rc != NO_ERROR)
        return rc;
    if (!pulCount || !ppList)
        return ERROR_INVALID_PARAMETER;
    std::vector<Server> servers;
    try {
        rc = AskIsolator(servers);
        if (rc != NO_ERROR)
            return rc;
        AskNameServer(servers);
    } catch (const std::bad_alloc &) {
        return ISO_RC_NO_MEMORY;
    }
    if (servers.empty())
        return NO_ERROR;
    auto *out = static_cast<ISOSERVERENTRY *>(std::calloc(servers.size(), kEntry));
    if (!out)
        return ISO_RC_NO_MEMORY;
    for (size_t i = 0; i < servers.size(); ++i)
        out[i] = kqz::li::EncodeServerEntry(servers[i]);
    *pulCount = static_cast<ULONG>(servers.size());
    *ppList = out;
    return NO_ERROR;
}
