// Frames of the isolator programs' TCP/IP conversation; see tcplink.h.
#include "tcplink.h"

#include "kqzli.h"
#include "kqz/dos_nls.h"
#include "kqz/netio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kqzli::tcp {

namespace {

// Most significant byte first, whatever this machine's own order: 0x0102 goes out as 00 00 01 02.
// Get32 is the inverse.
void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t Get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Writes exactly width bytes, so the fields after it keep their fixed offsets. A longer text is
// cut without notice, and one that fills the width has no NUL after it.
void PutText(std::vector<uint8_t> &out, const std::string &s, size_t width)
{
    size_t n = std::min(s.size(), width);
    out.insert(out.end(), s.begin(), s.begin() + static_cast<long>(n));
    out.insert(out.end(), width - n, 0);
}

// A NUL-padded text field: printable characters, then only NULs.
bool GetText(const uint8_t *p, size_t width, size_t maxLen, std::string &s)
{
    // The search stops at width, so a field without a NUL is not read past its end. A maxLen below
    // width makes a NUL compulsory.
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

// The length on the wire counts the type byte too: a payload of 4 is sent as 5, and RecvFrameHead
// takes the 1 off again. The caller must append exactly the payload it announces.
void Head(std::vector<uint8_t> &out, FrameType t, size_t payload)
{
    Put32(out, static_cast<uint32_t>(payload + 1));
    out.push_back(t);
}

} // namespace

// The fields take 3 + 4 + 8 + 18 = 33 bytes. GetHello reads them at fixed offsets, so order and
// widths must change in both together.
void PutHello(std::vector<uint8_t> &out, const Hello &h)
{
    Head(out, kHello, kHelloLen);
    out.push_back(h.version);
    out.push_back(static_cast<uint8_t>(h.byteOrder));
    out.push_back(h.converts ? 1 : 0);
    Put32(out, h.codePage);
    PutText(out, h.platform, 8);
    PutText(out, h.wsid, 18);
}

void PutOpen(std::vector<uint8_t> &out, const Open &o)
{
    Head(out, kOpen, kOpenLen);
    PutText(out, o.server, 36);
    Put32(out, o.priority);
}

void PutOpened(std::vector<uint8_t> &out, uint32_t rc)
{
    Head(out, kOpened, 4);
    Put32(out, rc);
}

// Appends only the start of the frame. The length already includes elementBytes, so that many
// bytes must follow, or the receiver loses the frame boundaries.
void PutDataHead(std::vector<uint8_t> &out, uint32_t request, uint8_t priority, size_t elementBytes)
{
    Head(out, kData, kDataHeadLen + elementBytes);
    Put32(out, request);
    out.push_back(priority);
}

// The length is checked before any byte is read. On false, h may already be partly filled.
bool GetHello(const uint8_t *p, size_t n, Hello &h)
{
    if (n != kHelloLen || p[0] != 1 || (p[1] != 'L' && p[1] != 'B') || p[2] > 1)
        return false;
    h.version = p[0];
    h.byteOrder = static_cast<char>(p[1]);
    h.converts = p[2] == 1;
    h.codePage = Get32(p + 3);
    return GetText(p + 7, 8, 8, h.platform) && GetText(p + 15, 18, ISO_WSID_LEN - 1, h.wsid);
}

bool GetOpen(const uint8_t *p, size_t n, Open &o)
{
    if (n != kOpenLen || !GetText(p, 36, ISO_NAME_LEN - 1, o.server) || o.server.empty())
        return false;
    o.priority = Get32(p + 36);
    return true;
}

bool GetOpened(const uint8_t *p, size_t n, uint32_t &rc)
{
    if (n != 4)
        return false;
    rc = Get32(p);
    return true;
}

// Swaps the three integers of a 10-byte ISOMSGHDR in place, at offsets 0, 4 and 6. The copies
// through locals allow p any alignment.
void HeaderToWire(uint8_t *p)
{
    uint32_t size, resp;
    uint16_t code;
    std::memcpy(&size, p, 4);
    std::memcpy(&code, p + 4, 2);
    std::memcpy(&resp, p + 6, 4);
    size = __builtin_bswap32(size);
    code = __builtin_bswap16(code);
    resp = __builtin_bswap32(resp);
    std::memcpy(p, &size, 4);
    std::memcpy(p + 4, &code, 2);
    std::memcpy(p + 6, &resp, 4);
}

void HeaderFromWire(uint8_t *p)
{
    HeaderToWire(p); // swapping is its own inverse on this little-endian machine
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
    return kqz::net::RecvAll(fd_, p, n);
}

// Ends both directions but keeps the descriptor, which the destructor closes. A thread blocked in
// Recv is woken, and the number cannot be reused while the channel exists.
void TcpChannel::Close()
{
    shutdown(fd_, SHUT_RDWR);
}

// The partner reads end of stream after the data already sent, while Recv here goes on working.
void TcpChannel::CloseSending()
{
    shutdown(fd_, SHUT_WR);
}

// Zero seconds means no limit, as SO_RCVTIMEO defines it.
void TcpChannel::ReceiveTimeout(int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool RecvFrameHead(Channel &c, uint8_t &type, size_t &payload)
{
    uint8_t h[5];
    if (!c.Recv(h, sizeof h))
        return false;
    uint32_t len = Get32(h);
    // A length of 0 would lack even the type byte and make len - 1 wrap. The upper bound limits
    // the payload passed on to kMaxFrame.
    if (len == 0 || len > kMaxFrame + 1)
        return false;
    type = h[4];
    payload = len - 1;
    return true;
}

int Connect(const std::string &host, const std::string &port, int timeoutMs)
{
    return kqz::net::Connect(host, port, timeoutMs);
}

// Returns a listening socket that the caller must close, or -1. IPv4 alone is tried only when no
// IPv6 socket can be created, not when bind fails.
int Listen(uint16_t port)
{
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool v6 = fd >= 0;
    if (!v6)
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1, zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (v6) {
        // With this option off, the one IPv6 socket takes IPv4 partners as well.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc != 0 || listen(fd, 16) != 0) {
        close(fd);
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
    // The first page listed is the process's current one. The page stays 0 when the query fails or
    // returns less than one entry.
    h.codePage = DosQueryCp(sizeof pages, pages, &cb) == NO_ERROR && cb >= sizeof(ULONG) ? pages[0] : 0;
    h.platform = "UNIX";
    h.wsid = wsid;
    return h;
}

} // namespace kqzli::tcp
