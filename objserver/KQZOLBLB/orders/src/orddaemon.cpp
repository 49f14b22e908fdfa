// The exchange with a request daemon's object endpoint (kqzlbdmn.h): the
// fetch and delivery of a part.
//
// A session is the order's alone while the order uses it: every path that
// fails ends it and clears the caller's slot, so the caller never finds a
// session to end after a failure, and a successful fetch leaves it open only
// while the caller holds the part (LbsTerminatePartnerCommunications,
// kqzlbord.h). A session whose order ended well is kept for the next order
// to the same endpoint: its start and end would cost two isolator exchanges
// each order. A kept session that cannot take the next order's message (its
// daemon ended or restarted) is ended and the order goes on a new one; any
// other failure drops it as before.
#include "kqzlbdmn.h"

#include "kqzlbco.h"
#include "kqzlbdmsg.h"
#include "ordpart.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kqz::dmsg;
using kqz::lbord::Stopwatch;

constexpr const char *kSource = "orddaemon.cpp";

// Sessions to daemons' endpoints: lent to an order, or kept between orders.
struct DaemonSession {
    ISOCONNECTION *conn = nullptr;
    std::string server;
    ISOSESSION *session = nullptr;
};
// A processor serves one order at a time; a few endpoints' sessions are plenty.
constexpr std::size_t kKeptSessions = 4;

struct Sessions {
    std::mutex lock;
    std::vector<DaemonSession> kept, lent;
};

Sessions &Daemons()
{
    static Sessions *s = new Sessions; // outlives every order, also at the process's end
    return *s;
}

// A kept session to the server for an order, else none.
ISOSESSION *TakeKept(ISOCONNECTION *conn, const std::string &server)
{
    Sessions &d = Daemons();
    std::lock_guard lk(d.lock);
    for (auto it = d.kept.begin(); it != d.kept.end(); ++it)
        if (it->conn == conn && it->server == server) {
            DaemonSession lent = *it;
            d.kept.erase(it);
            d.lent.push_back(lent);
            return lent.session;
        }
    return nullptr;
}

void Lend(ISOCONNECTION *conn, const std::string &server, ISOSESSION *session)
{
    Sessions &d = Daemons();
    std::lock_guard lk(d.lock);
    // A new session at an address means whatever was known of one before it there has ended.
    const auto same = [&](const DaemonSession &x) { return x.session == session; };
    std::erase_if(d.kept, same);
    std::erase_if(d.lent, same);
    d.lent.push_back({conn, server, session});
}

// Takes the session out of the lent ones: false when it is none of them.
bool Unlend(ISOSESSION *session, DaemonSession *out = nullptr)
{
    Sessions &d = Daemons();
    std::lock_guard lk(d.lock);
    auto it = std::find_if(d.lent.begin(), d.lent.end(), [&](const DaemonSession &x) { return x.session == session; });
    if (it == d.lent.end())
        return false;
    if (out)
        *out = *it;
    d.lent.erase(it);
    return true;
}

// An order that ended well gives its session back for the next one; the oldest kept one
// makes room. False when the session is no daemon's that an order was lent.
bool GiveBack(ISOSESSION *session, uint16_t *rc)
{
    *rc = 0;
    DaemonSession back;
    if (!Unlend(session, &back))
        return false;
    DaemonSession oldest;
    {
        Sessions &d = Daemons();
        std::lock_guard lk(d.lock);
        if (d.kept.size() >= kKeptSessions) {
            oldest = d.kept.front();
            d.kept.erase(d.kept.begin());
        }
        d.kept.push_back(back);
    }
    if (oldest.session)
        *rc = static_cast<uint16_t>(IsoDeferredEndClient(oldest.conn, oldest.session, 0));
    return true;
}

// The fixed part of a part request or part message for the order.
PartHead Head(const LBS_NORMAL_ORDER &o, uint16_t code, uint32_t sent)
{
    PartHead h;
    h.code = code;
    h.number = o.usSender;
    h.sent = sent;
    h.item = o.szItemId;
    h.key = o.szElementKey;
    h.stamp = o.szPartTimestamp;
    h.size = o.ulSize;
    return h;
}

// The isolator's name of the daemon an order names: its endpoint on this machine, the
// network table's entry of it for another.
std::string DaemonServer(const LBS_NORMAL_ORDER &o)
{
    if (o.chNetType == 'Q' || !o.szNetName[0])
        return o.szEndpoint;
    std::string entry = std::string(o.szNetName) + "." + o.szEndpoint;
    entry.resize(std::min<std::size_t>(entry.size(), ISO_NAME_LEN - 1));
    return entry;
}

// Ends the session in the slot, when there is one, and clears the slot.
uint16_t EndDaemon(ISOCONNECTION *pConn, ISOSESSION **ppDaemon)
{
    uint16_t rc = 0;
    if (*ppDaemon) {
        (void)Unlend(*ppDaemon);
        rc = LbsIsoEndClient(pConn, *ppDaemon);
    }
    *ppDaemon = nullptr;
    return rc;
}

// Sends the order's first message on the session in the slot. A kept session whose
// daemon cannot take it any more is ended and the message goes on a new session.
template <class Make>
uint16_t SendFirst(ISOCONNECTION *pConn, const LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout, ISOSESSION **ppDaemon,
                   bool kept, ULONG cb, Make make)
{
    for (;;) {
        const HISO h = *ppDaemon;
        auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, cb));
        if (!m)
            return LBSRCOD_NO_MEMORY;
        if (uint16_t rc = make(h, m); rc != 0) {
            (void)LbsIsoDeallocateMsg(h, m);
            return rc;
        }
        const uint16_t rc = LbsIsoSend(h, m, cb, 0);
        if (rc == 0)
            return 0;
        (void)LbsIsoDeallocateMsg(h, m);
        if (!kept)
            return rc;
        (void)EndDaemon(pConn, ppDaemon);
        kept = false;
        if (uint16_t again = LbsConnectToDaemon(pConn, pOrder, ulTimeout, ppDaemon); again != 0) {
            *ppDaemon = nullptr;
            return again;
        }
    }
}

// A 32-bit daemon result as a 16-bit failure that is never 0.
uint16_t DaemonFailure(uint32_t result)
{
    return result <= 0xFFFFu ? static_cast<uint16_t>(result) : LBSRCOD_NO_REPLY;
}

// Reads cb bytes of the file into p: the bytes it gave.
uint32_t ReadWhole(HFILE hf, uint8_t *p, uint32_t cb)
{
    uint32_t got = 0;
    while (got < cb) {
        ULONG n = 0;
        if (DosRead(hf, p + got, cb - got, &n) != NO_ERROR || n == 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    return got;
}

void Keep(LBS_NORMAL_ORDER &o, const Answer &a)
{
    o.ulDaemonAnswered = Stopwatch();
    o.ulDaemonTime1 = a.arrived;
    o.ulDaemonTime2 = a.answered;
    o.ulDaemonResult = a.result;
}

} // namespace

uint16_t LbsConnectToDaemon(ISOCONNECTION *pConn, const LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                            ISOSESSION **ppDaemon)
{
    if (!ppDaemon)
        return LBSRCOD_NULL_ARGUMENT;
    *ppDaemon = nullptr;
    if (!pConn || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    const std::string endpoint = pOrder->szEndpoint;
    if (endpoint.empty() || endpoint.size() >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
    char server[ISO_NAME_LEN] = {};
    const std::string entry = DaemonServer(*pOrder);
    // A daemon of this machine is reached by its endpoint's own name.
    if (pOrder->chNetType == 'Q' || !pOrder->szNetName[0]) {
        std::memcpy(server, endpoint.c_str(), endpoint.size() + 1);
    } else {
        // A daemon of another machine only through the entry the network
        // table already holds for it: the address an order names is the
        // client's word, and a host and port of its choosing would have
        // this server connect anywhere and grow the isolator's table.
        char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
        if (const APIRET rc = IsoGetNetID(pConn, entry.c_str(), &type, netId, second); rc != NO_ERROR)
            return static_cast<uint16_t>(rc);
        if (type != 'T' && type != 'A')
            return ISO_RC_NOT_IN_TABLE;
        std::memcpy(server, entry.c_str(), entry.size() + 1);
    }
    char queue[64] = {};
    const uint16_t rc =
        static_cast<uint16_t>(IsoInitClient2(pConn, server, queue, 1, 0, 0, ppDaemon, ISO_PRIORITY_NONE, ulTimeout));
    if (rc == 0 && *ppDaemon)
        Lend(pConn, entry, *ppDaemon);
    return rc;
}

namespace {

// The order's session: a kept one to its daemon, else a new one (*kept tells which).
uint16_t OpenDaemon(ISOCONNECTION *pConn, const LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout, ISOSESSION **ppDaemon,
                    bool *kept)
{
    *kept = false;
    if (pConn && pOrder) {
        if (ISOSESSION *s = TakeKept(pConn, DaemonServer(*pOrder))) {
            *ppDaemon = s;
            *kept = true;
            return 0;
        }
    }
    return LbsConnectToDaemon(pConn, pOrder, ulTimeout, ppDaemon);
}

} // namespace

uint16_t LbsReceiveObjectFromDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                                    const uint8_t **ppData, void **ppAnswer, ISOSESSION **ppDaemon)
{
    if (!ppData || !ppAnswer || !ppDaemon || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    *ppData = nullptr;
    *ppAnswer = nullptr;
    // Nothing is asked of the daemon for a part the server would refuse.
    if (pOrder->ulSize > LbsLargestPart())
        return LBSRCOD_PART_TOO_LARGE;
    bool kept = false;
    if (uint16_t rc = OpenDaemon(pConn, pOrder, ulTimeout, ppDaemon, &kept); rc != 0) {
        *ppDaemon = nullptr;
        return rc;
    }
    const uint16_t sent =
        SendFirst(pConn, pOrder, ulTimeout, ppDaemon, kept, kHead + kRequestBody, [&](HISO session, uint8_t *m) {
            pOrder->ulDaemonRequested = Stopwatch();
            EncodePart(session, Head(*pOrder, kPartRequest, pOrder->ulDaemonRequested), nullptr, m + kHead);
            return uint16_t{0};
        });
    if (sent != 0) {
        (void)EndDaemon(pConn, ppDaemon);
        return sent;
    }
    const HISO h = *ppDaemon;
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (uint16_t rc = LbsIsoReceive(h, &answer, &cb, ulTimeout, &from); rc != 0 || !answer) {
        (void)EndDaemon(pConn, ppDaemon);
        return rc != 0 ? rc : LBSRCOD_SEND_FAILED;
    }
    Answer a;
    const bool whole = DecodeAnswer(h, answer, static_cast<uint32_t>(cb), a);
    Keep(*pOrder, a);
    uint16_t rc = 0;
    if (cb >= kHead + kMessageAnswerBody && a.result != 0)
        rc = DaemonFailure(a.result);
    else if (!whole || a.code != kPartAnswer)
        rc = LBSRCOD_SEND_FAILED;
    else if (a.size > LbsLargestPart())
        rc = LBSRCOD_PART_TOO_LARGE;
    else if (a.size != pOrder->ulSize)
        // The part is the truth: an order that announced another length is
        // not the part the daemon holds, and keeping either would be wrong.
        rc = LBSRCOD_SEND_FAILED;
    if (rc != 0) {
        (void)LbsIsoDeallocateMsg(h, answer);
        (void)EndDaemon(pConn, ppDaemon);
        return rc;
    }
    *ppAnswer = answer;
    *ppData = a.bytes;
    return 0;
}

uint16_t LbsSendObjectToDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout, ISOSESSION **ppDaemon,
                               HFILE hf)
{
    if (!ppDaemon || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    *ppDaemon = nullptr;
    const uint32_t size = pOrder->ulSize;
    if (size > LbsLargestPart())
        return LBSRCOD_PART_TOO_LARGE;
    bool kept = false;
    if (OpenDaemon(pConn, pOrder, ulTimeout, ppDaemon, &kept) != 0) {
        *ppDaemon = nullptr;
        return LBSRCOD_NO_SESSION;
    }
    const ULONG total = kHead + kBytes + size;
    bool read = false;
    const uint16_t sent = SendFirst(pConn, pOrder, ulTimeout, ppDaemon, kept, total, [&](HISO session, uint8_t *m) {
        // The part is read straight into the message, then the head put before it.
        if (read)
            (void)DosSetFilePtr(hf, 0, FILE_BEGIN, nullptr);
        read = true;
        const uint32_t got = ReadWhole(hf, m + kHead + kBytes, size);
        if (got < size) {
            const std::string text = "read file " + std::to_string(got) + " blobsize " + std::to_string(size);
            kqz::lbord::ReportProblem(LBSRCOD_NOT_FOUND, 1, kSource, __LINE__, LBSRCOD_NOT_FOUND, pOrder->szObjectName,
                                      text.c_str());
            return uint16_t{LBSRCOD_NOT_FOUND};
        }
        pOrder->ulDaemonRequested = Stopwatch();
        PartHead head = Head(*pOrder, kPartMessage, pOrder->ulDaemonRequested);
        EncodePart(session, head, nullptr, m + kHead);
        // EncodePart wrote the length of a request; the message carries the part.
        const uint32_t length = IsoPutNetLong(session, kBytes + size);
        std::memcpy(m + kHead + kLength, &length, 4);
        return uint16_t{0};
    });
    if (sent != 0) {
        (void)EndDaemon(pConn, ppDaemon);
        if (sent == LBSRCOD_NO_MEMORY) {
            kqz::lbord::ReportProblem(LBSRCOD_NO_MEMORY, 1, kSource, __LINE__, LBSRCOD_NO_MEMORY, "LbsAllocateMsg",
                                      "insufficient memory");
            return LBSRCOD_NO_MESSAGE;
        }
        return sent == LBSRCOD_NOT_FOUND ? LBSRCOD_NOT_FOUND : LBSRCOD_SEND_REQUEST;
    }
    const HISO h = *ppDaemon;
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (LbsIsoReceive(h, &answer, &cb, ulTimeout, &from) != 0 || !answer) {
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_REPLY;
    }
    Answer a;
    const bool whole = DecodeAnswer(h, answer, static_cast<uint32_t>(cb), a) && a.code == kPartMessageAnswer;
    (void)LbsIsoDeallocateMsg(h, answer);
    if (!whole) {
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_REPLY;
    }
    Keep(*pOrder, a);
    // The daemon has answered: the session serves the next order.
    uint16_t rc = 0;
    if (!GiveBack(*ppDaemon, &rc))
        rc = static_cast<uint16_t>(IsoDeferredEndClient(pConn, *ppDaemon, 0));
    *ppDaemon = nullptr;
    return rc;
}

uint16_t LbsEndDaemonSessions(ISOCONNECTION *pConn)
{
    std::vector<DaemonSession> ending;
    {
        Sessions &d = Daemons();
        std::lock_guard lk(d.lock);
        const auto of = [&](const DaemonSession &x) { return x.conn == pConn; };
        std::copy_if(d.kept.begin(), d.kept.end(), std::back_inserter(ending), of);
        std::erase_if(d.kept, of);
        std::erase_if(d.lent, of);
    }
    uint16_t rc = 0;
    for (const DaemonSession &x : ending)
        if (uint16_t ended = static_cast<uint16_t>(IsoDeferredEndClient(x.conn, x.session, 0)); ended != 0 && rc == 0)
            rc = ended;
    return rc;
}

bool kqz::lbord::KeepDaemonSession(ISOSESSION *pSession, uint16_t *pRc)
{
    return pSession && GiveBack(pSession, pRc);
}
