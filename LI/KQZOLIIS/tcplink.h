// The isolator programs' conversation over TCP/IP: length-prefixed frames.
//
//   frame   := length (u32, big-endian: the bytes after it) type (u8) payload
//   HELLO  1   version (u8, 1), byte order ('L' or 'B'), converts (u8, 1 when
//              this side converts its sessions' fields for the partner),
//              code page (u32 BE), platform (8 chars, NUL-padded: "UNIX",
//              "ZYR", "KESTRA"), workstation id (18 chars, NUL-padded)
//   OPEN   2   server name (36 chars, NUL-padded), priority (u32 BE)
//   OPENED 3   result (u32 BE): 0, or the isolator code the client gets
//   DATA   4   queue request word (u32 BE: 0x100, + 1 a first piece, + 2
//              more pieces follow, + 4 an isolator's control record, which is
//              one whole first piece), priority (u8, 0-15), then one
//              queue element: when the
//              word marks a first piece, it begins with the message header in
//              big-endian order (size u32, code u16, response handle u32);
//              the rest is the caller's fields as its codec wrote them
//
// The side that connects sends HELLO and OPEN and waits for the partner's
// HELLO and OPENED; then DATA flows both ways until either side closes. One
// connection carries one session. Everything received is checked before it
// is used: a frame that breaks a rule ends the conversation. The frames
// travel sealed, after an opening that proves the network key (seclink.h).
#ifndef KQZLI_TCPLINK_H
#define KQZLI_TCPLINK_H

#include "kqz/dos_base.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::li::tcp {

enum FrameType : uint8_t { kHello = 1, kOpen = 2, kOpened = 3, kData = 4 };

constexpr size_t kMaxFrame = 16u << 20; // one DATA frame; larger elements go in pieces
constexpr size_t kHelloLen = 1 + 1 + 1 + 4 + 8 + 18;
constexpr size_t kOpenLen = 36 + 4;
constexpr size_t kHeaderLen = 10;

struct Hello {
    uint8_t version = 1;
    char byteOrder = 'L';
    bool converts = true;
    uint32_t codePage = 0;
    std::string platform; // at most 8
    std::string wsid;     // at most 17
};

struct Open {
    std::string server; // at most 35
    uint32_t priority = 0;
};

// Encoders append a whole frame to out.
void PutHello(std::vector<uint8_t> &out, const Hello &h);
void PutOpen(std::vector<uint8_t> &out, const Open &o);
void PutOpened(std::vector<uint8_t> &out, uint32_t rc);
// A DATA frame's head: length, type, request word, priority; the element follows.
constexpr size_t kDataHeadLen = 5;
void PutDataHead(std::vector<uint8_t> &out, uint32_t request, uint8_t priority, size_t elementBytes);

// Decoders of a payload (the frame without length and type); false when it
// breaks a rule.
bool GetHello(const uint8_t *p, size_t n, Hello &h);
bool GetOpen(const uint8_t *p, size_t n, Open &o);
bool GetOpened(const uint8_t *p, size_t n, uint32_t &rc);

// A DATA frame's request word and priority, and the element's size, from
// the first kDataHeadLen bytes of a payload of n bytes; false when they
// break a rule.
struct DataHead {
    uint32_t request = 0;
    uint8_t priority = 0;
    size_t elementBytes = 0;
};
bool GetDataHead(const uint8_t *p, size_t n, DataHead &d);

// The message header between this machine's order and the frame's.
void HeaderToWire(uint8_t *p);
void HeaderFromWire(uint8_t *p);

using Clock = std::chrono::steady_clock;

// What carries the frames: a TCP connection, or an APPC conversation.
class Channel {
public:
    virtual ~Channel() = default;
    // Each answers false on an error or a closed partner.
    virtual bool Send(const void *p, size_t n) = 0;
    virtual bool Recv(void *p, size_t n) = 0;
    // Ends the conversation; a Recv waiting in another thread returns.
    virtual void Close() = 0;
    // Ends only this side's sending, after what was sent arrived.
    virtual void CloseSending() = 0;
    // Receives fail once this time has passed (time_point::max(): never).
    virtual void Deadline(Clock::time_point by) = 0;
};

class TcpChannel : public Channel {
public:
    explicit TcpChannel(int fd) : fd_(fd) {}
    ~TcpChannel() override;
    bool Send(const void *p, size_t n) override;
    bool Recv(void *p, size_t n) override;
    void Close() override;
    void CloseSending() override;
    void Deadline(Clock::time_point by) override { by_ = by; }

private:
    int fd_;
    Clock::time_point by_ = Clock::time_point::max();
};

// Reads a frame's length and type; false for a closed partner or a length
// of 0 or over kMaxFrame + 1.
bool RecvFrameHead(Channel &c, uint8_t &type, size_t &payload);
// Reads one frame of the expected type whole, of at most maxLen bytes;
// false on anything else.
bool RecvFrame(Channel &c, uint8_t want, std::vector<uint8_t> &payload, size_t maxLen);
// Reads the partner's HELLO and OPEN, as the accepting side does; false for
// anything else.
bool RecvOpening(Channel &c, Hello &h, Open &o);
// Connects with a time-out in ms; -1 on failure.
int Connect(const std::string &host, const std::string &port, int timeoutMs);
// The addresses the listeners bind, from a setting's text: numeric IPv4 or
// IPv6 addresses between blanks or commas, each once; none (an unset or
// empty text) is every address. False, with the first word that is no
// numeric address in bad, when one is not.
bool ParseListenAddresses(const char *text, std::vector<std::string> &out, std::string &bad);
// A socket bound to the port at the address (empty: every address), not yet
// listening; -1 on failure (errno tells why).
int Bind(uint16_t port, const std::string &address);
// Listens on the port at the address (empty: every address); -1 on failure
// (errno tells why).
int Listen(uint16_t port, const std::string &address);

// This machine's platform as a hello names it.
Hello OwnHello(const std::string &wsid);

} // namespace kqz::li::tcp

#endif
