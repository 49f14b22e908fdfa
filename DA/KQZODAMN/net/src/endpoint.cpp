// The daemon's object endpoint "KQZODAOS" (DmnObjectServerThread): object
// servers send it the parts the workstation retrieves (1556, answered 1565)
// and fetch from it the parts the workstation stores (1634, answered 1643).
//
// The layouts and their one encoder and decoder are the object server's own
// (kqzlbdmsg.h); offsets there count from the body behind the isolator's
// 10-byte header. Every message is served alone, in the order received; a
// message that cannot be served is answered with a code, and only a failed
// receive or the daemon's terminate message ends the thread. A client whose
// session is lost ends only that session.
#include "netint.h"

#include "kqzcmn.h"
#include "kqzlbdmsg.h"

#include "kqz/dos_proc.h"

#include <atomic>
#include <thread>

namespace kqz::danet {
namespace {

namespace dmsg = kqz::dmsg;

constexpr uint32_t kHead = dmsg::kHead;
// Messages of up to this many bytes hold no order.
constexpr uint32_t kShortest = 19;
// Where the order's length and code stand, counted from the message's start.
constexpr uint32_t kLengthAt = kHead + dmsg::kLength, kWordAt = kHead + dmsg::kNumber, kCodeAt = kHead + dmsg::kCode;
static_assert(kLengthAt == 10 && kWordAt == 14 && kCodeAt == 16, "the order's head in a message");
// The fixed part of a part message and of a part request.
constexpr uint32_t kPartFixed = kHead + dmsg::kBytes;
static_assert(kPartFixed == 111, "a part message's fixed part");
// The answers: 1565 and the error answer are 108 bytes, 1643 108 and the part.
constexpr uint32_t kAnswerFixed = kHead + dmsg::kPartAnswerFixed;
static_assert(kAnswerFixed == 108 && kHead + dmsg::kMessageAnswerBody == 108, "the answers are 108 bytes");
static_assert(kHead + dmsg::kResult == 58 && kHead + dmsg::kArrived == 96 && kHead + dmsg::kAnswered == 100 &&
                  kHead + dmsg::kAnswerSize == 104,
              "the answer's fields");
// Isolator message codes of the answers.
constexpr uint16_t kIsoPartMessageAnswer = 1024, kIsoPartAnswer = dmsg::kPartAnswer;
// The terminate order the daemon's main thread sends.
constexpr uint16_t kTerminate = 7;
constexpr uint32_t kTerminateLength = 20;
// The isolator carries no message larger than this (header included).
constexpr uint32_t kIsoMessageLimit = 1u << 30;

// Log texts.
constexpr uint16_t kLogNoMemory = 4, kLogWriteFailed = 6, kLogConnect = 16, kLogRegister = 17, kLogState = 18,
                   kLogUnknown = 20;

uint32_t Now()
{
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    return static_cast<uint32_t>(ms);
}

void Log(const EndpointHooks &hooks, uint16_t text, const std::string &insert)
{
    if (hooks.log)
        hooks.log(text, insert);
}

void Report(const EndpointHooks &hooks, APIRET code, const std::string &insert)
{
    if (hooks.report)
        hooks.report(code, insert);
}

std::string ThreadText(const std::string &what)
{
    return std::to_string(DosQueryTid()) + " " + what;
}

// An answer of 108 bytes (code 1565, or 0 for an error answer) or 1643
// with n part bytes to follow, in a message of the answerer's.
uint8_t *Answer(HISO h, const EndpointAnswerer &a, uint16_t isoCode, uint16_t code, uint32_t result,
                uint32_t receivedAt, uint32_t n)
{
    uint8_t *m = a.alloc ? a.alloc(isoCode, kAnswerFixed + n) : nullptr;
    if (!m)
        return nullptr;
    dmsg::Answer ans;
    ans.code = code;
    ans.result = result;
    ans.arrived = receivedAt;
    ans.answered = Now();
    ans.size = n;
    dmsg::EncodeAnswer(h, ans, m + kHead);
    // The word at 10 is the whole answer for 1565 and nothing for an error
    // answer (1643 keeps its length less the isolator header).
    uint32_t length = code == dmsg::kPartMessageAnswer ? kAnswerFixed : code == 0 ? 0u : kAnswerFixed - kHead + n;
    length = IsoPutNetLong(h, length);
    std::memcpy(m + kLengthAt, &length, 4);
    return m;
}

void SendError(HISO h, const EndpointAnswerer &a, APIRET code, uint32_t receivedAt, const EndpointHooks &hooks)
{
    if (uint8_t *m = Answer(h, a, kIsoPartAnswer, 0, code, receivedAt, 0))
        a.send(m, kAnswerFixed);
    else
        Log(hooks, kLogNoMemory, ThreadText("error answer"));
}

// An answer without a part (1565, or 1643 that found none); when there is
// no room for it, the error answer 8802.
void SendResult(HISO h, const EndpointAnswerer &a, uint16_t isoCode, uint16_t code, APIRET result, uint32_t receivedAt,
                const EndpointHooks &hooks)
{
    if (uint8_t *m = Answer(h, a, isoCode, code, result, receivedAt, 0))
        a.send(m, kAnswerFixed);
    else
        SendError(h, a, kRcNoMemory, receivedAt, hooks);
}

void KeepPart(HISO from, const dmsg::PartHead &part, const uint8_t *msg, uint32_t receivedAt, Shelf &shelf,
              Flights &flights, const EndpointHooks &hooks, const EndpointAnswerer &a)
{
    APIRET result;
    if (!flights.RetrieveInFlight()) {
        // Nobody on this workstation asked for a part: nothing is kept.
        result = kRcNotFound;
        Log(hooks, kLogState, ThreadText("blob not requested"));
    } else {
        result = shelf.Keep(part.key, std::span<const uint8_t>(msg + kPartFixed, part.size));
        Log(hooks, kLogState,
            ThreadText(result == 0 ? "blob retrieved and freed" : "blob retrieval failed.  Element freed"));
    }
    SendResult(from, a, kIsoPartMessageAnswer, dmsg::kPartMessageAnswer, result, receivedAt, hooks);
}

void ServeStore(HISO from, const dmsg::PartHead &part, uint32_t receivedAt, Shelf &shelf, Flights &flights,
                const EndpointHooks &hooks, const EndpointAnswerer &a)
{
    uint8_t *m = nullptr;
    uint32_t n = 0;
    bool tooLarge = false;
    APIRET result = kRcNotFound;
    // Only a part that a store order of this daemon names, and only once.
    if (flights.TakeStoreKey(part.key)) {
        result = shelf.Serve(part.key, [&](uint32_t size) -> uint8_t * {
            if (size > LargestPart()) {
                tooLarge = true;
                return nullptr;
            }
            m = Answer(from, a, kIsoPartAnswer, dmsg::kPartAnswer, 0, receivedAt, size);
            n = m ? size : 0;
            return m ? m + kAnswerFixed : nullptr;
        });
    }
    if (result != 0 && m) {
        // Room was had but the part was not: the answer goes without it.
        if (a.free)
            a.free(m);
        m = nullptr;
    }
    if (tooLarge || result == kRcNoMemory) {
        // Never cut: a part that cannot travel whole is refused.
        Report(hooks, kRcNoMemory, part.key);
        SendError(from, a, kRcNoMemory, receivedAt, hooks);
        return;
    }
    if (result != 0) {
        Log(hooks, kLogState, ThreadText("blob not stored"));
        SendResult(from, a, kIsoPartAnswer, dmsg::kPartAnswer, result, receivedAt, hooks);
        return;
    }
    Log(hooks, kLogState, ThreadText("blob stored and freed"));
    a.send(m, kAnswerFixed + n);
}

} // namespace

uint32_t LargestPart()
{
    return kIsoMessageLimit - kAnswerFixed;
}

bool ServeEndpointMessage(HISO from, bool fromDaemon, const uint8_t *msg, uint32_t cb, uint32_t receivedAt,
                          Shelf &shelf, Flights &flights, const EndpointHooks &hooks, const EndpointAnswerer &a)
{
    if (!msg || cb <= kShortest) {
        SendError(from, a, kRcMalformed, receivedAt, hooks);
        return false;
    }
    const uint16_t code = detail::Get16(msg + kCodeAt);
    const uint16_t order = IsoGetNetShort(from, code);
    switch (order) {
    case dmsg::kPartMessage:
    case dmsg::kPartRequest: {
        dmsg::PartHead part;
        // The fixed fields, and a part message's part, must lie wholly
        // inside the message: nothing is kept of one that promises more.
        if (cb < kPartFixed || !dmsg::DecodePart(from, msg + kHead, cb - kHead, part)) {
            SendError(from, a, kRcMalformed, receivedAt, hooks);
            return false;
        }
        if (order == dmsg::kPartMessage)
            KeepPart(from, part, msg, receivedAt, shelf, flights, hooks, a);
        else
            ServeStore(from, part, receivedAt, shelf, flights, hooks, a);
        return false;
    }
    case kTerminate:
        // Only the daemon ends its endpoint; from anyone else it is a code
        // the endpoint does not serve.
        if (fromDaemon)
            return true;
        [[fallthrough]];
    default:
        Report(hooks, kRcUnknownMessage, std::to_string(order));
        Log(hooks, kLogUnknown, std::to_string(order));
        SendError(from, a, kRcUnknownOrder, receivedAt, hooks);
        return false;
    }
}

// ---------------------------------------------------------------------------

struct ObjectEndpoint::State {
    State(Shelf &sh, Flights &fl, EndpointHooks h) : shelf(sh), flights(fl), hooks(std::move(h)) {}
    Shelf &shelf;
    Flights &flights;
    EndpointHooks hooks;
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
};

namespace {

// Receives in slices, so that a stop from this process is seen even when no
// message comes.
constexpr ULONG kReceiveSliceMs = 500;

void DmnObjectServerThread(ObjectEndpoint::State &s)
{
    Log(s.hooks, kLogState, ThreadText("processing"));
    const PID self = DosQueryPid();
    bool terminated = false;
    while (!s.stop.load()) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(s.server, kReceiveSliceMs, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST || rc == ISO_RC_SERVER_LOST || rc == ISO_RC_UNKNOWN_HANDLE)
            continue; // a lost object server ends only its own session
        if (rc != NO_ERROR)
            break;
        if (!msg)
            continue;
        const uint32_t receivedAt = Now();
        ISOMSGHDR head{};
        if (cb >= sizeof head)
            std::memcpy(&head, msg, sizeof head);
        // Only the isolator's notice ends a session: an object server's
        // message with its code is answered as an order the endpoint does not serve.
        if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kEnd) {
            IsoDefEndClientProc(s.server, msg);
            continue;
        }
        PID partner = 0;
        const bool fromDaemon = IsoQueryPartnerPid(from, &partner) == NO_ERROR && partner == self;
        EndpointAnswerer a;
        a.alloc = [from](uint16_t isoCode, uint32_t n) {
            return static_cast<uint8_t *>(IsoAllocMsg(from, isoCode, n));
        };
        a.free = [from](uint8_t *answer) { IsoFreeMsg(from, answer); };
        a.send = [from, &s](uint8_t *answer, uint32_t n) {
            if (IsoSend(from, 0, n, answer, ISO_SEND_WHOLE) != NO_ERROR) {
                IsoFreeMsg(from, answer);
                Log(s.hooks, kLogWriteFailed, ThreadText("answer not sent"));
            }
        };
        terminated = ServeEndpointMessage(from, fromDaemon, static_cast<const uint8_t *>(msg), cb, receivedAt, s.shelf,
                                          s.flights, s.hooks, a);
        IsoFreeMsg(s.server, msg);
        if (terminated)
            break;
    }
    terminated = terminated || s.stop.load();
    IsoEndServer(s.conn, s.server);
    IsoDisconnect(s.conn);
    s.server = nullptr;
    s.conn = nullptr;
    s.running = false;
    Log(s.hooks, kLogState, ThreadText(terminated ? "ended" : "aborted"));
    if (s.hooks.ended)
        s.hooks.ended(terminated);
}

} // namespace

ObjectEndpoint::ObjectEndpoint(Shelf &shelf, Flights &flights, EndpointHooks hooks)
    : s_(std::make_unique<State>(shelf, flights, std::move(hooks)))
{
}

ObjectEndpoint::~ObjectEndpoint()
{
    (void)Stop(nullptr);
}

bool ObjectEndpoint::Running() const
{
    return s_->running.load();
}

APIRET ObjectEndpoint::Start()
{
    if (s_->thread.joinable())
        return 0;
    Log(s_->hooks, kLogState, ThreadText("started"));
    if (IsoConnect(kEndpointName, &s_->conn) != NO_ERROR) {
        s_->conn = nullptr;
        Report(s_->hooks, kRcEndpointConnect, kEndpointName);
        Log(s_->hooks, kLogConnect, kEndpointName);
        return kRcEndpointConnect;
    }
    if (IsoInitServer(s_->conn, kEndpointName, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &s_->server) != NO_ERROR) {
        s_->server = nullptr;
        IsoDisconnect(s_->conn);
        s_->conn = nullptr;
        Report(s_->hooks, kRcEndpointRegister, kEndpointName);
        Log(s_->hooks, kLogRegister, kEndpointName);
        return kRcEndpointRegister;
    }
    s_->stop = false;
    s_->running = true;
    s_->thread = std::thread([s = s_.get()] { DmnObjectServerThread(*s); });
    return 0;
}

APIRET ObjectEndpoint::Stop(ISOCONNECTION *daemonConn)
{
    if (!s_->thread.joinable())
        return 0;
    APIRET rc = 0;
    bool sent = false;
    ISOSESSION *session = nullptr;
    if (daemonConn && s_->running.load() &&
        IsoInitClient(daemonConn, kEndpointName, 0, 0, 0, 0, &session) == NO_ERROR) {
        if (auto *m = static_cast<uint8_t *>(IsoAllocMsg(session, ISO_MSG_DATA, kTerminateLength))) {
            std::memset(m + kHead, 0, kTerminateLength - kHead);
            detail::Put16(m + kCodeAt, IsoPutNetShort(session, kTerminate));
            if (IsoSend(session, 0, kTerminateLength, m, ISO_SEND_WHOLE) == NO_ERROR)
                sent = true;
            else
                IsoFreeMsg(session, m);
        }
    }
    if (!sent)
        s_->stop = true;
    s_->thread.join();
    if (session)
        rc = IsoEndClient(daemonConn, session);
    return rc;
}

} // namespace kqz::danet
