// Frames of the isolator programs' TCP/IP conversation; see tcplink.h.
#include "tcplink.h"

#include "isoproto.h"
#include "kqzli.h"
#include "kqz/bytes.h"
#include "kqz/dos_nls.h"
#include "kqz/netio.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kqz::li::tcp {

namespace {

using kqz::bytes::GetBe32;
using kqz::bytes::Order;

// Appends a frame: its length and type, then the payload's fields, and
// room for `following` bytes that the caller sends after them.
void PutFrame(std::vector<uint8_t> &out, FrameType t, const kqz::bytes::Writer &payload, size_t following = 0)
{
    kqz::bytes::Writer head(Order::Big);
    head.U32(static_cast<uint32_t>(payload.Size() + following + 1));
    head.U8(t);
    out.insert(out.end(), head.Bytes().begin(), head.Bytes().end());
    out.insert(out.end(), payload.Bytes().begin(), payload.Bytes().end());
}

// A NUL-padded text field: printable characters, then only NULs.
bool GetText(const uint8_t *p, size_t width, size_t maxLen, std::string &s)
{
    size_t n = strnlen(reinterpret_cast<const char *>(p), width);
    if (n > maxLen)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    for (size_t i = n; i < width; ++i)
        if (p[i] != 0)
            return false;
    s.assign(reinterpret_cast<const char *>(p), n);
    return true;
}

} // namespace

void PutHello(std::vector<uint8_t> &out, const Hello &h)
{
    kqz::bytes::Writer w(Order::Big);
    w.U8(h.version);
    w.U8(static_cast<uint8_t>(h.byteOrder));
    w.U8(h.converts ? 1 : 0);
    w.U32(h.codePage);
    w.Fixed(h.platform, 8);
    w.Fixed(h.wsid, 18);
    PutFrame(out, kHello, w);
}

void PutOpen(std::vector<uint8_t> &out, const Open &o)
{
    kqz::bytes::Writer w(Order::Big);
    w.Fixed(o.server, 36);
    w.U32(o.priority);
    PutFrame(out, kOpen, w);
}

void PutOpened(std::vector<uint8_t> &out, uint32_t rc)
{
    kqz::bytes::Writer w(Order::Big);
    w.U32(rc);
    PutFrame(out, kOpened, w);
}

void PutDataHead(std::vector<uint8_t> &out, uint32_t request, uint8_t priority, size_t elementBytes)
{
    kqz::bytes::Writer w(Order::Big);
    w.U32(request);
    w.U8(priority);
    PutFrame(out, kData, w, elementBytes);
}

bool GetHello(const uint8_t *p, size_t n, Hello &h)
{
    if (n != kHelloLen || p[0] != 1 || (p[1] != 'L' && p[1] != 'B') || p[2] > 1)
        return false;
    h.version = p[0];
    h.byteOrder = static_cast<char>(p[1]);
    h.converts = p[2] == 1;
    h.codePage = GetBe32(p + 3);
    return GetText(p + 7, 8, 8, h.platform) && GetText(p + 15, 18, ISO_WSID_LEN - 1, h.wsid);
}

bool GetOpen(const uint8_t *p, size_t n, Open &o)
{
    if (n != kOpenLen || !GetText(p, 36, ISO_NAME_LEN - 1, o.server) || o.server.empty())
        return false;
    o.priority = GetBe32(p + 36);
    return true;
}

bool GetOpened(const uint8_t *p, size_t n, uint32_t &rc)
{
    if (n != 4)
        return false;
    rc = GetBe32(p);
    return true;
}

bool GetDataHead(const uint8_t *p, size_t n, DataHead &d)
{
    if (n < kDataHeadLen)
        return false;
    d.request = GetBe32(p);
    d.priority = p[4];
    d.elementBytes = n - kDataHeadLen;
    // A connection carries one session: the word names none.
    proto::Request w;
    return proto::DecodeRequest(d.request, w) && w.session == 0 && d.priority <= 15 && d.elementBytes != 0 &&
           (!w.first || d.elementBytes >= kHeaderLen);
}

void HeaderToWire(uint8_t *p)
{
    using namespace kqz::bytes;
    const uint32_t size = Get32(p + offsetof(ISOMSGHDR, ulSize));
    const uint16_t code = Get16(p + offsetof(ISOMSGHDR, usCode));
    const uint32_t resp = Get32(p + offsetof(ISOMSGHDR, ulRespHandle));
    PutBe32(p + offsetof(ISOMSGHDR, ulSize), size);
    PutBe16(p + offsetof(ISOMSGHDR, usCode), code);
    PutBe32(p + offsetof(ISOMSGHDR, ulRespHandle), resp);
}

void HeaderFromWire(uint8_t *p)
{
    using namespace kqz::bytes;
    const uint32_t size = GetBe32(p + offsetof(ISOMSGHDR, ulSize));
    const uint16_t code = GetBe16(p + offsetof(ISOMSGHDR, usCode));
    const uint32_t resp = GetBe32(p + offsetof(ISOMSGHDR, ulRespHandle));
    Put32(p + offsetof(ISOMSGHDR, ulSize), size);
    Put16(p + offsetof(ISOMSGHDR, usCode), code);
    Put32(p + offsetof(ISOMSGHDR, ulRespHandle), resp);
}

TcpChannel::~TcpChannel()
{
    close(fd_);
}

bool TcpChannel::Send(const void *p, size_t n)
{
    return kqz::net::SendAll(fd_, p, n);
}

bool TcpChannel::Recv(void *p, size_t n)
{
    return by_ == Clock::time_point::max() ? kqz::net::RecvAll(fd_, p, n) : kqz::net::RecvAllBy(fd_, p, n, by_);
}

void TcpChannel::Close()
{
    shutdown(fd_, SHUT_RDWR);
}

void TcpChannel::CloseSending()
{
    shutdown(fd_, SHUT_WR);
}

bool RecvFrameHead(Channel &c, uint8_t &type, size_t &payload)
{
    uint8_t h[5];
    if (!c.Recv(h, sizeof h))
        return false;
    uint32_t len = GetBe32(h);
    if (len == 0 || len > kMaxFrame + 1)
        return false;
    type = h[4];
    payload = len - 1;
    return true;
}

bool RecvFrame(Channel &c, uint8_t want, std::vector<uint8_t> &payload, size_t maxLen)
{
    uint8_t type;
    size_t n;
    if (!RecvFrameHead(c, type, n) || type != want || n > maxLen)
        return false;
    payload.resize(n);
    return c.Recv(payload.data(), n);
}

bool RecvOpening(Channel &c, Hello &h, Open &o)
{
    std::vector<uint8_t> in;
    return RecvFrame(c, kHello, in, kHelloLen) && GetHello(in.data(), in.size(), h) &&
           RecvFrame(c, kOpen, in, kOpenLen) && GetOpen(in.data(), in.size(), o);
}

int Connect(const std::string &host, const std::string &port, int timeoutMs)
{
    return kqz::net::Connect(host, port, timeoutMs);
}

namespace {

// The address as the socket calls take it; false when it is no numeric address.
bool NumericAddress(const std::string &address, uint16_t port, sockaddr_storage &out, socklen_t &len)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    len = found->ai_addrlen;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return true;
}

} // namespace

bool ParseListenAddresses(const char *text, std::vector<std::string> &out, std::string &bad)
{
    out.clear();
    const std::string all = text ? text : "";
    size_t at = 0;
    while (at < all.size()) {
        const size_t begin = all.find_first_not_of(" \t,", at);
        if (begin == std::string::npos)
            break;
        const size_t end = std::min(all.find_first_of(" \t,", begin), all.size());
        std::string word = all.substr(begin, end - begin);
        at = end;
        sockaddr_storage a{};
        socklen_t len = 0;
        if (!NumericAddress(word, 0, a, len)) {
            bad = word;
            return false;
        }
        // The same address twice would only make the second bind fail.
        if (std::find(out.begin(), out.end(), word) == out.end())
            out.push_back(std::move(word));
    }
    return true;
}

int Bind(uint16_t port, const std::string &address)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    if (!address.empty()) {
        if (!NumericAddress(address, port, a, len)) {
            errno = EINVAL;
            return -1;
        }
    } else {
        // Every address: both families on one socket where the machine has IPv6.
        auto *six = reinterpret_cast<sockaddr_in6 *>(&a);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        six->sin6_addr = in6addr_any;
        len = sizeof *six;
    }
    int fd = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && address.empty()) {
        auto *four = reinterpret_cast<sockaddr_in *>(&a);
        *four = sockaddr_in{};
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        four->sin_addr.s_addr = htonl(INADDR_ANY);
        len = sizeof *four;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.ss_family == AF_INET6) {
        // A named IPv6 address is that address alone; "every address" takes
        // IPv4 partners too.
        const int only = address.empty() ? 0 : 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int Listen(uint16_t port, const std::string &address)
{
    const int fd = Bind(port, address);
    if (fd < 0)
        return -1;
    if (listen(fd, 16) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

Hello OwnHello(const std::string &wsid)
{
    Hello h;
    h.byteOrder = 'L';
    h.converts = true;
    ULONG pages[4] = {}, cb = 0;
    h.codePage = DosQueryCp(sizeof pages, pages, &cb) == NO_ERROR && cb >= sizeof(ULONG) ? pages[0] : 0;
    h.platform = "UNIX";
    h.wsid = wsid;
    return h;
}

} // namespace kqz::li::tcp
