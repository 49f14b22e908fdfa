// A far isolator program played by a test; see li_partner.h.
#include "li_partner.h"

#include "isoproto.h"
#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kqz::li::testpartner {

namespace {

// The payload of a whole frame that an encoder wrote.
std::vector<uint8_t> PayloadOf(std::vector<uint8_t> frame)
{
    // The five bytes cut off are the frame's head, four of length and one of type, as Frame writes
    // them. Send and Sealed put a head on again, so a payload that kept its own would carry two.
    frame.erase(frame.begin(), frame.begin() + 5);
    return frame;
}

std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t> &payload)
{
    kqz::bytes::Writer w(kqz::bytes::Order::Big);
    // The length counts the type byte but not itself: a payload of 3 bytes gives length 4 and a
    // frame of 8 bytes.
    w.U32(static_cast<uint32_t>(payload.size() + 1));
    w.U8(type);
    w.Raw(payload.data(), payload.size());
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}

} // namespace

link::Key RootKey()
{
    link::Key key{};
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller goes on
    // after a failure.
    EXPECT_EQ(link::ReadKey(link::KeyPath(), key), link::KeyRc::kOk);
    return key;
}

bool ShareKey(const std::string &from, const std::vector<std::string> &to)
{
    link::Key key{};
    const std::string source = from + "/" + link::kKeyFile;
    // A new key is read back from its file, so what the other roots get is what the source root
    // has stored.
    if (link::ReadKey(source, key) != link::KeyRc::kOk &&
        (link::WriteKey(source, link::NewKey()) != link::KeyRc::kOk || link::ReadKey(source, key) != link::KeyRc::kOk))
        return false;
    for (const std::string &r : to)
        if (link::WriteKey(r + "/" + link::kKeyFile, key) != link::KeyRc::kOk)
            return false;
    return true;
}

int Dial(uint16_t port, int tries)
{
    // The pause comes before each try but the first: 200 tries wait about 10 s, one try not at
    // all. Each try takes a new socket, as one whose connect failed cannot portably be used again.
    for (int i = 0; i < tries; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        close(fd);
    }
    return -1;
}

std::unique_ptr<Partner> Partner::Connect(uint16_t port, const link::Key &key)
{
    const int fd = Dial(port, 200);
    if (fd < 0)
        return nullptr;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto raw = std::make_unique<tcp::TcpChannel>(fd);
    raw->Deadline(tcp::Clock::now() + std::chrono::seconds(10));
    auto ch = link::ConnectSealed(std::move(raw), key);
    if (!ch)
        return nullptr;
    // A deadline is a point in time, and Send and Recv do not move it: the opening has 10 s, then
    // the whole conversation 60 s unless the test calls Deadline.
    ch->Deadline(tcp::Clock::now() + std::chrono::seconds(60));
    return std::unique_ptr<Partner>(new Partner(fd, std::move(ch)));
}

std::unique_ptr<Partner> Partner::Accept(int fd, const link::Key &key)
{
    auto raw = std::make_unique<tcp::TcpChannel>(fd);
    raw->Deadline(tcp::Clock::now() + std::chrono::seconds(10));
    auto ch = link::AcceptSealed(std::move(raw), key);
    if (!ch)
        return nullptr;
    ch->Deadline(tcp::Clock::now() + std::chrono::seconds(60));
    return std::unique_ptr<Partner>(new Partner(fd, std::move(ch)));
}

bool Partner::Send(uint8_t type, const std::vector<uint8_t> &payload)
{
    const std::vector<uint8_t> f = Frame(type, payload);
    return ch_->Send(f.data(), f.size());
}

bool Partner::Recv(uint8_t &type, std::vector<uint8_t> &payload)
{
    size_t n = 0;
    if (!tcp::RecvFrameHead(*ch_, type, n))
        return false;
    // On a false return from here on, type and payload have already been overwritten.
    payload.resize(n);
    return ch_->Recv(payload.data(), n);
}

std::vector<uint8_t> Partner::Sealed(uint8_t type, const std::vector<uint8_t> &payload)
{
    const std::vector<uint8_t> f = Frame(type, payload);
    return ch_->Seal(f.data(), f.size());
}

bool Partner::SendRaw(const std::vector<uint8_t> &bytes)
{
    // This bypasses the channel, so the bytes go out unsealed. MSG_NOSIGNAL turns a closed
    // connection into false instead of a SIGPIPE that would end the test; a short write is false
    // too.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool Partner::EndedByTheOtherSide()
{
    pollfd pf{fd_, POLLIN, 0};
    if (poll(&pf, 1, 10000) != 1)
        return false;
    char b;
    // An orderly close reads as 0 and a reset as -1. Waiting data gives false and loses one byte
    // below the seal, so receive expected frames first.
    return recv(fd_, &b, 1, MSG_DONTWAIT) <= 0;
}

std::vector<uint8_t> HelloPayload(char byteOrder, bool converts, uint32_t codePage, const std::string &platform,
                                  const std::string &wsid)
{
    tcp::Hello h;
    h.byteOrder = byteOrder;
    h.converts = converts;
    h.codePage = codePage;
    h.platform = platform;
    h.wsid = wsid;
    std::vector<uint8_t> f;
    tcp::PutHello(f, h);
    return PayloadOf(f);
}

std::vector<uint8_t> OpenPayload(const std::string &server)
{
    std::vector<uint8_t> f;
    tcp::PutOpen(f, tcp::Open{server, 0});
    return PayloadOf(f);
}

std::vector<uint8_t> DataPayload(uint16_t code, const std::string &body)
{
    kqz::bytes::Writer w(kqz::bytes::Order::Big);
    // The word is 0x101, without the control bit, so even code 4 arrives as a partner's message
    // and not as a session request.
    w.U32(proto::kRequestWhole);
    w.U8(0);
    w.U32(static_cast<uint32_t>(tcp::kHeaderLen + body.size()));
    w.U16(code);
    w.U32(0);
    w.Raw(body.data(), body.size());
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}

} // namespace kqz::li::testpartner
