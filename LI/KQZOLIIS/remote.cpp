// Sessions with servers on other machines; see remote.h and tcplink.h.
//
// Who converts: the codec converts a session's fields for the partner that
// its handle describes. Between two of our isolators only the client's side
// converts, so that nothing is converted twice; a partner whose hello says it
// converts nothing is converted for on either side.
#include "liveness.h"
#include "remote.h"
#include "tcplink.h"

#include "kqz/appc.h"
#include "kqz/bytes.h"
#include "kqz/proglog.h"

#include "kqzstor.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_nls.h"

#include <array>
#include <cstddef>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace kqz::li::remote {

namespace {

using proto::Control;

constexpr ULONG kSliceMs = 500;
constexpr int kConnectMs = 5000;
constexpr int kAnswerSeconds = 30;   // for a server here to take or refuse a partner's session
constexpr uint32_t kLinkSession = 1; // the isolator's session id on either side
constexpr const char *kTransactionProgram = "KQZI";
constexpr const char *kDefaultMode = "KQZOKAL";
constexpr size_t kCoalesce = 64 * 1024;
constexpr size_t kCopyLimit = 4096; // as the isolator interface copies its small messages

constexpr kqz::ProgramLog kLog("KQZOLIIS");

ULONG OurCodePage()
{
    ULONG pages[4] = {}, cb = 0;
    return DosQueryCp(sizeof pages, pages, &cb) == NO_ERROR && cb >= sizeof(ULONG) ? pages[0] : 0;
}

struct Queue {
    HQUEUE hq = 0;
    ~Queue()
    {
        if (hq)
            DosCloseQueue(hq);
    }
};

bool SendFrame(tcp::Channel &c, const std::vector<uint8_t> &f)
{
    return c.Send(f.data(), f.size());
}

// An APPC conversation as a stream of frames: each send is a record, and
// receiving takes bytes from records as they come.
class AppcChannel : public tcp::Channel {
public:
    explicit AppcChannel(std::unique_ptr<kqz::appc::Conversation> c) : conv_(std::move(c)) {}
    bool Send(const void *p, size_t n) override { return conv_->Send(p, n) == kqz::appc::kOk; }
    bool Recv(void *p, size_t n) override
    {
        auto *out = static_cast<uint8_t *>(p);
        while (n) {
            if (at_ == record_.size()) {
                at_ = 0;
                if (conv_->Receive(record_) != kqz::appc::kOk)
                    return false;
                continue;
            }
            size_t k = std::min(n, record_.size() - at_);
            std::memcpy(out, record_.data() + at_, k);
            at_ += k;
            out += k;
            n -= k;
        }
        return true;
    }
    void Close() override { conv_->Abort(); }
    void CloseSending() override { conv_->Deallocate(); }
    void Deadline(tcp::Clock::time_point by) override { conv_->ReceiveBy(by); }

private:
    std::unique_ptr<kqz::appc::Conversation> conv_;
    std::vector<uint8_t> record_;
    size_t at_ = 0;
};

void SendCtl(HQUEUE hq, const Control &m)
{
    proto::SendControl(hq, m);
}

// The message that tells the partner here that the far side is gone: to a
// client "the server ended the session", to a server "the client ended".
void SendLoss(HQUEUE hq, uint32_t partnerSession)
{
    Control m = proto::NewControl(proto::kEndClient);
    m.hdr.ulRespHandle = partnerSession;
    SendCtl(hq, m);
}

// Carries one session's elements both ways until either side ends.
class Link {
public:
    Link(tcp::Channel &ch, HQUEUE own, HQUEUE partner, PID partnerPid, uint32_t partnerSession, bool clientSide)
        : ch_(ch), own_(own), partner_(partner), partnerPid_(partnerPid), partnerSession_(partnerSession),
          clientSide_(clientSide)
    {
    }

    void Run()
    {
        std::thread out([this] { QueueToSocket(); });
        SocketToQueue();
        Stop();
        out.join();
        SendLoss(partner_, partnerSession_);
    }

private:
    void Stop()
    {
        stop_ = true;
        ch_.Close();
    }

    void QueueToSocket()
    {
        while (!stop_) {
            REQUESTDATA req{};
            void *pb = nullptr;
            ULONG cb = 0, prio = 0;
            APIRET rc = DosReadQueueTimed(own_, &req, &cb, &pb, kSliceMs, &prio);
            if (rc == ERROR_QUE_EMPTY) {
                if (ProcessEnded(partnerPid_))
                    break; // a partner that may live is asked again next slice
                continue;
            }
            if (rc != NO_ERROR)
                break;
            if (!pb)
                continue;
            bool ok = true, ending = false;
            proto::Request w;
            // A later piece names the session it continues: this link's.
            if (req.pid == partnerPid_ && proto::DecodeRequest(req.ulData, w) &&
                (w.first || w.session == kLinkSession)) {
                auto *p = static_cast<uint8_t *>(pb);
                if (w.first && cb >= tcp::kHeaderLen) {
                    const uint16_t code = kqz::bytes::Get16(p + offsetof(ISOMSGHDR, usCode));
                    // Only the client library's own record ends the session; a
                    // message of the client may carry any code.
                    ending = clientSide_ && w.control && (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT);
                    endAck_ = ending && code == ISO_MSG_ENDCLIENT;
                    tcp::HeaderToWire(p);
                }
                ok = Forward(w, static_cast<uint8_t>(prio & 0xF), p, cb);
            }
            CmnFreeStorage(pb);
            if (!ok)
                break;
            if (ending && !endAck_) {
                // A deferred end has no answer: the session is over here.
                ch_.CloseSending();
                break;
            }
        }
        Stop();
    }

    // One element in frames of at most kMaxFrame bytes; a larger element
    // goes as pieces the receiver joins, as a multi-piece send does.
    // On the wire a request word names no session: a connection carries one.
    bool Forward(const proto::Request &w, uint8_t prio, const uint8_t *p, size_t cb)
    {
        size_t off = 0;
        do {
            size_t n = std::min(cb - off, tcp::kMaxFrame - tcp::kDataHeadLen);
            bool first = off == 0, last = off + n == cb;
            const ULONG word = proto::EncodeRequest({first && w.first, !last || w.more, 0, w.control});
            std::vector<uint8_t> frame;
            tcp::PutDataHead(frame, word, prio, n);
            // A small element goes in the same send as its head: one
            // segment on the wire, not two.
            if (n <= kCoalesce) {
                frame.insert(frame.end(), p + off, p + off + n);
                if (!SendFrame(ch_, frame))
                    return false;
            } else if (!SendFrame(ch_, frame) || !ch_.Send(p + off, n)) {
                return false;
            }
            off += n;
        } while (off < cb);
        return true;
    }

    void SocketToQueue()
    {
        while (!stop_) {
            uint8_t type;
            size_t n;
            if (!tcp::RecvFrameHead(ch_, type, n) || type != tcp::kData || n < tcp::kDataHeadLen)
                return;
            uint8_t head[tcp::kDataHeadLen];
            tcp::DataHead d;
            if (!ch_.Recv(head, sizeof head) || !tcp::GetDataHead(head, n, d))
                return;
            const uint32_t word = d.request;
            const uint8_t prio = d.priority;
            const size_t cb = d.elementBytes;
            proto::Request w;
            if (!proto::DecodeRequest(word, w) || w.session != 0 || prio > 15 || (w.first && cb < tcp::kHeaderLen) ||
                cb == 0)
                return;
            const bool first = w.first;
            // A small element is copied by the queue, as the isolator's own
            // small messages are; a large one travels as a giveable block.
            const bool small = cb <= kCopyLimit;
            void *buf = small ? small_.data() : CmnGetStorage(static_cast<ULONG>(cb));
            if (!buf)
                return;
            auto *p = static_cast<uint8_t *>(buf);
            auto release = [&] {
                if (!small)
                    CmnFreeStorage(buf);
            };
            if (!ch_.Recv(p, cb)) {
                release();
                return;
            }
            if (first) {
                tcp::HeaderFromWire(p);
                kqz::bytes::Put32(p + offsetof(ISOMSGHDR, ulRespHandle), partnerSession_);
            }
            // Here a later piece names the partner's session, which it continues.
            w.session = partnerSession_;
            APIRET rc = DosWriteQueue(partner_, proto::EncodeRequest(w), static_cast<ULONG>(cb), buf, prio);
            release();
            if (rc != NO_ERROR)
                return;
            if (endAck_ && first)
                return; // the answer to the client's end: the session is over
        }
    }

    tcp::Channel &ch_;
    const HQUEUE own_, partner_;
    const PID partnerPid_;
    const uint32_t partnerSession_;
    const bool clientSide_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> endAck_{false};
    std::array<uint8_t, kCopyLimit> small_{};
};

uint32_t PartnerConversion(const tcp::Hello &h)
{
    return ConversionFor(h.byteOrder, h.platform);
}

uint32_t PartnerPage(const tcp::Hello &h)
{
    return h.codePage && h.codePage != OurCodePage() ? h.codePage : 0;
}

// The name the far machine knows its server by: an entry made at run time
// is named after the partner's network id.
std::string FarName(const std::string &name, const NetEntry &e)
{
    std::string prefix = e.netId + ".";
    if (name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0)
        return name.substr(prefix.size());
    return name;
}

// A channel to the isolator program that the entry names: over TCP/IP to
// host and port, over APPC to the partner LU under the entry's mode.
std::unique_ptr<tcp::Channel> Reach(const NetEntry &e)
{
    if (e.type == 'T') {
        int fd = tcp::Connect(e.netId, e.second, kConnectMs);
        return fd < 0 ? nullptr : std::make_unique<tcp::TcpChannel>(fd);
    }
    if (e.type == 'A') {
        kqz::appc::Rc rc;
        auto conv = kqz::appc::Allocate(e.netId, e.second.empty() ? kDefaultMode : e.second, kTransactionProgram, rc);
        return conv ? std::make_unique<AppcChannel>(std::move(conv)) : nullptr;
    }
    return nullptr;
}

} // namespace

APIRET Links::CreateLinkQueue(HQUEUE &hq, std::string &name)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\\QUEUES\\KQZOLIIS\\LINK%u.%u", DosQueryPid(), nextQueue_++);
    name = buf;
    return DosCreateQueue(&hq, QUE_PRIORITY, buf);
}

void Links::ClientSide(Control req, PID clientPid, std::string wsid, NetEntry entry)
{
    HQUEUE reply = 0;
    if (OpenOwnedQueue(req.szQueue, clientPid, &reply) != NO_ERROR)
        return;
    Queue replyQ{reply};
    Control a = proto::NewControl(proto::kSessionAnswer);
    a.ulSession = req.ulSession;
    a.ulRc = ISO_RC_NOT_REACHED;
    if (!settings_.key) {
        kLog.Info("no network key: server %s on another machine is not reached", req.szName);
        SendCtl(reply, a);
        return;
    }
    std::unique_ptr<tcp::Channel> raw = Reach(entry);
    if (!raw) {
        kLog.Info("%s %s cannot be reached for server %s", entry.netId.c_str(), entry.second.c_str(), req.szName);
        SendCtl(reply, a);
        return;
    }
    raw->Deadline(HelloDeadline());
    std::unique_ptr<tcp::Channel> ch = link::ConnectSealed(std::move(raw), *settings_.key);
    if (!ch) {
        kLog.Info("%s %s does not prove the network key; server %s is not reached", entry.netId.c_str(),
                  entry.second.c_str(), req.szName);
        SendCtl(reply, a);
        return;
    }
    std::vector<uint8_t> out;
    tcp::PutHello(out, tcp::OwnHello(wsid));
    tcp::PutOpen(out, tcp::Open{FarName(req.szName, entry), req.ulValue});
    std::vector<uint8_t> in;
    tcp::Hello partner;
    uint32_t rc = 0;
    // The far side answers once its server has taken or refused the session.
    ch->Deadline(tcp::Clock::now() + std::chrono::seconds(kAnswerSeconds + settings_.helloSeconds));
    if (!SendFrame(*ch, out) || !tcp::RecvFrame(*ch, tcp::kHello, in, tcp::kHelloLen) ||
        !tcp::GetHello(in.data(), in.size(), partner) || !tcp::RecvFrame(*ch, tcp::kOpened, in, 4) ||
        !tcp::GetOpened(in.data(), in.size(), rc)) {
        SendCtl(reply, a);
        return;
    }
    if (rc != NO_ERROR) {
        a.ulRc = rc;
        SendCtl(reply, a);
        return;
    }
    Queue own;
    std::string qname;
    if (CreateLinkQueue(own.hq, qname) != NO_ERROR) {
        a.ulRc = ISO_RC_QUEUE_FAILED;
        SendCtl(reply, a);
        return;
    }
    ch->Deadline(tcp::Clock::time_point::max());
    a.ulRc = NO_ERROR;
    a.ulValue = proto::kRemotePartner;
    a.ulId = kLinkSession;
    a.flConv = PartnerConversion(partner);
    a.ulCodePage = PartnerPage(partner);
    proto::PutText(a.szQueue, sizeof a.szQueue, qname);
    SendCtl(reply, a);
    Link(*ch, own.hq, reply, clientPid, req.ulSession, true).Run();
}

// The partner's whole opening runs by the deadline the channel was given;
// only a partner that proved the network key is believed, its workstation
// id included.
void Links::ServerSide(std::unique_ptr<tcp::Channel> raw, char protocol)
{
    std::unique_ptr<tcp::Channel> ch = link::AcceptSealed(std::move(raw), *settings_.key);
    tcp::Hello partner;
    tcp::Open open;
    if (!ch || !tcp::RecvOpening(*ch, partner, open))
        return;
    std::vector<uint8_t> out;
    tcp::PutHello(out, tcp::OwnHello(""));
    auto refuse = [&](uint32_t rc) {
        tcp::PutOpened(out, rc);
        SendFrame(*ch, out);
    };
    // Only servers the network table offers over this protocol are
    // reachable from other machines.
    NetEntry entry;
    const NetEntry *e = registry_.FindEntry(open.server, entry) ? &entry : nullptr;
    if (!e || !e->Offers(protocol))
        return refuse(ISO_RC_NOT_IN_TABLE);
    LocalServer srv;
    if (!registry_.FindServer(e->name, srv))
        return refuse(ISO_RC_NOT_REACHED);
    HQUEUE hsrv = 0;
    if (OpenOwnedQueue(srv.queue.c_str(), srv.pid, &hsrv) != NO_ERROR)
        return refuse(ISO_RC_NOT_REACHED);
    Queue srvQ{hsrv};
    Queue own;
    std::string qname;
    if (CreateLinkQueue(own.hq, qname) != NO_ERROR)
        return refuse(ISO_RC_QUEUE_FAILED);

    Control f = proto::NewControl(proto::kSessionRequest);
    f.ulPid = DosQueryPid();
    f.ulSession = kLinkSession;
    f.ulValue = open.priority;
    proto::PutText(f.szName, sizeof f.szName, e->name);
    proto::PutText(f.szQueue, sizeof f.szQueue, qname);
    proto::PutText(f.szWsId, sizeof f.szWsId, partner.wsid);
    if (!partner.converts) {
        f.flConv = PartnerConversion(partner);
        f.ulCodePage = PartnerPage(partner);
    }
    SendCtl(hsrv, f);

    // The answer comes on our queue, from the server's process or from the
    // process the server handed the request to (a child server, as a local
    // client's request can be handed on); the one that answers is the partner.
    // The server says where it handed the request: that process is watched
    // from then on, and its end before it answered is the partner's loss.
    Control ans{};
    PID partnerPid = 0, watched = srv.pid;
    bool answered = false, handedOn = false;
    for (int waited = 0; !answered && waited < kAnswerSeconds * 1000; waited += kSliceMs) {
        REQUESTDATA req{};
        void *pb = nullptr;
        ULONG cb = 0, prio = 0;
        APIRET rc = DosReadQueueTimed(own.hq, &req, &cb, &pb, kSliceMs, &prio);
        if (rc == NO_ERROR && pb) {
            Control m{};
            if (proto::DecodeControl(pb, cb, m) && m.hdr.usCode == proto::kSessionAnswer) {
                if (m.ulValue != proto::kHandedOn) {
                    ans = m;
                    answered = true;
                    partnerPid = req.pid;
                } else if (req.pid == watched && m.ulRc == NO_ERROR && m.ulPid != 0) {
                    watched = m.ulPid;
                    handedOn = true;
                }
            }
            CmnFreeStorage(pb);
        } else if (rc != ERROR_QUE_EMPTY || ProcessEnded(watched)) {
            break; // a server that may still live has until the deadline
        }
    }
    if (!answered)
        return refuse(handedOn && ProcessEnded(watched) ? ISO_RC_SERVER_LOST : ISO_RC_NOT_REACHED);
    if (ans.ulRc != NO_ERROR)
        return refuse(ans.ulRc);
    HQUEUE session = 0;
    if (OpenOwnedQueue(ans.szQueue, partnerPid, &session) != NO_ERROR)
        return refuse(ISO_RC_NOT_REACHED);
    Queue sessionQ{session};
    tcp::PutOpened(out, NO_ERROR);
    if (!SendFrame(*ch, out))
        return SendLoss(session, ans.ulId);
    ch->Deadline(tcp::Clock::time_point::max());
    Link(*ch, own.hq, session, partnerPid, ans.ulId, false).Run();
}

uint32_t ConversionFor(char byteOrder, const std::string &platform)
{
    uint32_t conv = byteOrder == 'B' ? ISO_CONV_SWAP : 0;
    if (platform == "KESTRA")
        conv |= ISO_CONV_HEXFLOAT;
    return conv;
}

Settings SettingsFromEnvironment(std::optional<link::Key> key)
{
    Settings s;
    s.key = std::move(key);
    auto number = [](const char *name, int fallback) {
        const char *v = std::getenv(name);
        char *end = nullptr;
        const long n = v && *v ? std::strtol(v, &end, 10) : 0;
        return v && *v && *end == '\0' && n > 0 && n <= 1000000 ? static_cast<int>(n) : fallback;
    };
    s.helloSeconds = number("KQZISOHELLOTIMEOUT", s.helloSeconds);
    s.maxConnections = number("KQZISOMAXCONN", s.maxConnections);
    return s;
}

bool Links::Admit()
{
    if (open_.fetch_add(1) < settings_.maxConnections)
        return true;
    open_.fetch_sub(1);
    return false;
}

tcp::Clock::time_point Links::HelloDeadline() const
{
    return tcp::Clock::now() + std::chrono::seconds(settings_.helloSeconds);
}

// Each accepted connection is counted while it lasts; the accepting thread
// only accepts, so that no partner's opening holds up another's.
bool Links::ListenOn(uint16_t port, const std::string &address)
{
    int fd = tcp::Listen(port, address);
    if (fd < 0)
        return false;
    std::thread([this, fd] {
        for (;;) {
            int s = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                    if (errno == EMFILE || errno == ENFILE)
                        usleep(100000);
                    continue;
                }
                return;
            }
            if (!Admit()) {
                close(s);
                continue;
            }
            // Small messages answer each other: waiting to fill a segment
            // would only delay them.
            int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([this, s] {
                auto ch = std::make_unique<tcp::TcpChannel>(s);
                ch->Deadline(HelloDeadline());
                ServerSide(std::move(ch), 'T');
                open_.fetch_sub(1);
            }).detach();
        }
    }).detach();
    return true;
}

kqz::appc::Rc Links::ListenAppc(const std::vector<std::string> &modes)
{
    std::set<std::string> known = {"KQZOKAL", "KQZOSRCL", "KQZOLMCL"};
    known.insert(modes.begin(), modes.end());
    kqz::appc::Rc rc;
    std::shared_ptr<kqz::appc::Attach> attach = kqz::appc::Attach::Listen({kTransactionProgram}, known, rc);
    if (!attach)
        return rc;
    std::thread([this, attach] {
        while (auto in = attach->Accept()) {
            if (!Admit())
                continue;
            std::thread([this, c = std::shared_ptr<kqz::appc::Incoming>(std::move(in))] {
                const tcp::Clock::time_point by = HelloDeadline();
                std::string tp, mode;
                if (auto conv = c->Admit(by, tp, mode)) {
                    auto ch = std::make_unique<AppcChannel>(std::move(conv));
                    ch->Deadline(by);
                    ServerSide(std::move(ch), 'A');
                }
                open_.fetch_sub(1);
            }).detach();
        }
    }).detach();
    return kqz::appc::kOk;
}

void Links::OpenForClient(const Control &request, PID clientPid, const std::string &clientWsId, const NetEntry &entry)
{
    std::thread(&Links::ClientSide, this, request, clientPid, clientWsId, entry).detach();
}

} // namespace kqz::li::remote
