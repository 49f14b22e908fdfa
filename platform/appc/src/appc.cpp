// LU 6.2 conversations over TCP; see kqz/appc.h.
#include "kqz/appc.h"
#include "kqz/netio.h"

#include "kqz/ascii.h"
#include "kqz/bytes.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kqz::appc {

namespace {

using net::RecvAll;
using net::SendAll;

constexpr char kMagic[4] = {'L', 'U', '6', '2'};
constexpr size_t kNameLen = 8;
// 36 bytes: the magic at 0, the program at 4, the mode at 12, the sending LU at 20 and the
// receiving LU at 28. Allocate writes and Admit reads at these offsets, so both must change
// together.
constexpr size_t kAllocLen = 4 + 4 * kNameLen;
constexpr int kAllocateSeconds = 10;
constexpr const char *kServingNode = "*";

struct Where {
    std::string host, port;
};

struct Directory {
    std::string localLu, localPort;
    std::map<std::string, Where> partners;
};

// Far more than any LU directory needs: a larger file is none.
constexpr size_t kMaxDirectoryBytes = 1u << 20;

// False when there is no directory: missing, or not read because it is no
// regular file (a FIFO or a device never holds a caller up), holds more than
// kMaxDirectoryBytes, or the system refuses it.
bool ReadDirectory(Directory &d)
{
    std::vector<uint8_t> bytes;
    const std::string path = std::string(KqzRootDir()) + "/KQZAPPC.TBL";
    if (ReadInstallationFile(path.c_str(), kMaxDirectoryBytes, bytes) != InstFileStatus::Ok)
        return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string a, b, c;
        // A line of fewer than three words is passed over, and words after the third are ignored.
        // A later line for the same LU replaces the earlier one.
        if (!(words >> a >> b >> c))
            continue;
        if (AsciiUpper(a) == "LOCAL") {
            d.localLu = AsciiUpper(b);
            d.localPort = c;
        } else {
            d.partners[AsciiUpper(a)] = Where{b, c};
        }
    }
    return true;
}

void PutName(uint8_t *p, const std::string &s)
{
    // Blanks go in first, so a shorter name comes out padded; a name longer than 8 characters is
    // cut.
    std::memset(p, ' ', kNameLen);
    std::memcpy(p, s.data(), std::min(s.size(), kNameLen));
}

std::string GetName(const uint8_t *p)
{
    std::string s(reinterpret_cast<const char *>(p), kNameLen);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return AsciiUpper(s);
}

bool Printable(const uint8_t *p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// 0 seconds lifts the limit. It bounds each recv, not a whole exchange; one that runs out fails
// with EAGAIN, which RecvAll reports as false.
void ReceiveTimeout(int fd, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

} // namespace

Conversation::Conversation(int fd, std::string partner) : fd_(fd), partner_(std::move(partner)) {}

// The partner is told of the end here unless ended_ is already set. Allocate sets it by hand on
// failure, so that no deallocate record follows a refused allocation.
Conversation::~Conversation()
{
    Deallocate();
    close(fd_);
}

Rc Conversation::Send(const void *data, size_t n)
{
    if (ended_)
        return kDeallocated;
    // Tested before the length is narrowed to 32 bits. Nothing has been sent yet, so the
    // conversation stays usable.
    if (n > kMaxRecord)
        return kProtocolError;
    // A small record goes in one send with its head: one segment, not two.
    constexpr size_t kCoalesce = 64 * 1024;
    std::vector<uint8_t> out(5);
    bytes::PutBe32(out.data(), static_cast<uint32_t>(n));
    out[4] = 0;
    bool ok;
    if (n <= kCoalesce) {
        out.insert(out.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + n);
        ok = SendAll(fd_, out.data(), out.size());
    } else {
        ok = SendAll(fd_, out.data(), out.size()) && SendAll(fd_, data, n);
    }
    if (!ok) {
        // Part of the record may have gone out, and the partner could no longer tell where the
        // next one begins.
        ended_ = true;
        return kDeallocated;
    }
    return kOk;
}

bool Conversation::RecvAll(void *p, size_t n)
{
    return by_ == std::chrono::steady_clock::time_point::max() ? net::RecvAll(fd_, p, n)
                                                               : net::RecvAllBy(fd_, p, n, by_);
}

Rc Conversation::Receive(std::vector<uint8_t> &record)
{
    record.clear();
    if (ended_)
        return kDeallocated;
    uint8_t head[5];
    if (!RecvAll(head, sizeof head)) {
        ended_ = true;
        return kDeallocated;
    }
    const uint32_t n = bytes::GetBe32(head);
    // Flag 1 with a length of 5 falls through to the protocol error below, while flag 0 with
    // length 0 is an empty record and gives kOk.
    if (head[4] == 1 && n == 0) {
        ended_ = true;
        return kDeallocated;
    }
    // Checked before the resize, so that a head claiming 0xFFFFFFFF bytes costs no memory.
    if (head[4] != 0 || n > kMaxRecord) {
        Abort();
        return kProtocolError;
    }
    record.resize(n);
    if (!RecvAll(record.data(), n)) {
        ended_ = true;
        return kDeallocated;
    }
    return kOk;
}

// Setting ended_ makes a second call do nothing, so the destructor may follow an explicit call.
void Conversation::Deallocate()
{
    if (ended_)
        return;
    uint8_t head[5] = {0, 0, 0, 0, 1};
    SendAll(fd_, head, sizeof head);
    shutdown(fd_, SHUT_WR);
    ended_ = true;
}

void Conversation::Abort()
{
    ended_ = true;
    // The shutdown wakes a recv or poll waiting in another thread. Closing here instead could let
    // the descriptor number be reused while that thread still reads from it.
    shutdown(fd_, SHUT_RDWR);
}

std::unique_ptr<Conversation> Allocate(const std::string &partnerLu, const std::string &mode, const std::string &tp,
                                       Rc &rc)
{
    Directory d;
    if (!ReadDirectory(d)) {
        rc = kNoDirectory;
        return nullptr;
    }
    auto it = d.partners.find(AsciiUpper(partnerLu));
    // An end node reaches the LUs it does not know through its network-node server.
    if (it == d.partners.end())
        it = d.partners.find(kServingNode);
    if (it == d.partners.end()) {
        rc = kUnknownPartner;
        return nullptr;
    }
    int fd = net::Connect(it->second.host, it->second.port, kAllocateSeconds * 1000);
    if (fd < 0) {
        rc = kAllocationFailed;
        return nullptr;
    }
    // Owns the socket from here on, so the returns below close it.
    std::unique_ptr<Conversation> c(new Conversation(fd, AsciiUpper(partnerLu)));
    uint8_t a[kAllocLen];
    std::memcpy(a, kMagic, 4);
    PutName(a + 4, AsciiUpper(tp));
    PutName(a + 4 + kNameLen, AsciiUpper(mode));
    PutName(a + 4 + 2 * kNameLen, d.localLu);
    // The name asked for goes out even when the connection leads to the serving node, whose Admit
    // answers kWrongLu unless that is its own name.
    PutName(a + 4 + 3 * kNameLen, AsciiUpper(partnerLu));
    uint8_t answer[4];
    ReceiveTimeout(fd, kAllocateSeconds);
    if (!SendAll(fd, a, sizeof a) || !RecvAll(fd, answer, sizeof answer)) {
        c->ended_ = true;
        rc = kAllocationFailed;
        return nullptr;
    }
    // The time-out stays with the socket: left in place, it would end a conversation whose partner
    // is silent for 10 seconds.
    ReceiveTimeout(fd, 0);
    rc = static_cast<Rc>(bytes::GetBe32(answer));
    if (rc != kOk) {
        c->ended_ = true;
        return nullptr;
    }
    return c;
}

Attach::Attach(int fd, std::string lu, std::set<std::string> programs, std::set<std::string> modes)
    : fd_(fd), lu_(std::move(lu)), programs_(std::move(programs)), modes_(std::move(modes))
{
}

Attach::~Attach()
{
    Stop();
    close(fd_);
}

// On a listening socket the shutdown makes a waiting accept4 fail, and later ones too, which
// Accept turns into null. The descriptor itself stays open until the destructor.
void Attach::Stop()
{
    shutdown(fd_, SHUT_RDWR);
}

std::unique_ptr<Attach> Attach::Listen(std::set<std::string> programs, std::set<std::string> modes, Rc &rc)
{
    Directory d;
    char *end = nullptr;
    unsigned long port = 0;
    if (ReadDirectory(d) && !d.localLu.empty())
        port = std::strtoul(d.localPort.c_str(), &end, 10);
    // Port 0 covers no directory, no LOCAL line and a port that is no number. It must be tested
    // first, as end is still null when strtoul did not run. "5000x" fails on the x left at end.
    if (!port || port > 65535 || *end) {
        rc = kNoDirectory;
        return nullptr;
    }
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1, zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With this off, the one IPv6 socket takes IPv4 partners as well.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_any;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0)
            close(fd);
        rc = kAllocationFailed;
        return nullptr;
    }
    // Admit looks up names that GetName has put in upper case, so the sets must hold them that
    // way.
    std::set<std::string> p, m;
    for (const auto &s : programs)
        p.insert(AsciiUpper(s));
    for (const auto &s : modes)
        m.insert(AsciiUpper(s));
    rc = kOk;
    return std::unique_ptr<Attach>(new Attach(fd, d.localLu, std::move(p), std::move(m)));
}

std::unique_ptr<Incoming> Attach::Accept()
{
    for (;;) {
        int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors, the connection stays queued and accept4 would fail again at
            // once; the 100 ms pause keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE) {
                usleep(100000);
                continue;
            }
            return nullptr;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Incoming holds its own copies of the names, so Admit does not need this Attach any more.
        return std::unique_ptr<Incoming>(new Incoming(fd, lu_, programs_, modes_));
    }
}

std::unique_ptr<Conversation> Attach::Next(std::string &tp, std::string &mode)
{
    // After a refusal the Incoming closes its connection and the loop goes on. tp and mode may
    // then hold the refused names, so they count only when a conversation is returned.
    while (auto in = Accept())
        if (auto c = in->Admit(std::chrono::steady_clock::now() + std::chrono::seconds(kAllocateSeconds), tp, mode))
            return c;
    return nullptr;
}

Incoming::~Incoming()
{
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<Conversation> Incoming::Admit(std::chrono::steady_clock::time_point by, std::string &tp,
                                              std::string &mode)
{
    uint8_t a[kAllocLen];
    if (!net::RecvAllBy(fd_, a, sizeof a, by) || std::memcmp(a, kMagic, 4) != 0 || !Printable(a + 4, sizeof a - 4))
        return nullptr;
    tp = GetName(a + 4);
    mode = GetName(a + 4 + kNameLen);
    std::string from = GetName(a + 4 + 2 * kNameLen), to = GetName(a + 4 + 3 * kNameLen);
    // The first failing test decides: a wrong LU together with an unknown program gives kWrongLu.
    Rc rc = to != lu_ ? kWrongLu : !programs_.count(tp) ? kTpNotAvailable : !modes_.count(mode) ? kModeNotKnown : kOk;
    uint8_t answer[4];
    bytes::PutBe32(answer, rc);
    if (!SendAll(fd_, answer, sizeof answer) || rc != kOk)
        return nullptr;
    // The descriptor passes to the Conversation; -1 keeps the destructor from closing it too.
    const int fd = fd_;
    fd_ = -1;
    return std::unique_ptr<Conversation>(new Conversation(fd, from));
}

} // namespace kqz::appc
