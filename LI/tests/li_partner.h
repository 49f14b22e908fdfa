// A far isolator program played by a test: the sealed opening with the
// network key and the conversation's frames, from the isolator program's own
// code (seclink.h, tcplink.h), over a TCP connection of the test's.
#ifndef KQZLI_PARTNER_H
#define KQZLI_PARTNER_H

#include "seclink.h"
#include "tcplink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kqz::li::testpartner {

// The root's network key (KQZROOT); a failed test when it has none.
link::Key RootKey();
// Makes a key for the root `from` (when it has none) and gives the same key
// to each other root: the roots of one test are machines of one network.
bool ShareKey(const std::string &from, const std::vector<std::string> &to);

// A TCP connection to the loopback port, tried `tries` times 50 ms apart
// while nobody listens; -1 when none came.
int Dial(uint16_t port, int tries = 1);

class Partner {
public:
    // Connects to the loopback port and proves the key as a connecting
    // isolator does (retrying while nobody listens, for about 10 s); null
    // when the other side does not prove the key.
    static std::unique_ptr<Partner> Connect(uint16_t port, const link::Key &key);
    // The accepting side's opening on a connection the test accepted.
    static std::unique_ptr<Partner> Accept(int fd, const link::Key &key);

    bool Send(uint8_t type, const std::vector<uint8_t> &payload);
    bool Recv(uint8_t &type, std::vector<uint8_t> &payload);
    // The sealed bytes that sending the frame would put on the connection,
    // to be changed or sent twice by the test; SendRaw puts bytes on it as they are.
    std::vector<uint8_t> Sealed(uint8_t type, const std::vector<uint8_t> &payload);
    bool SendRaw(const std::vector<uint8_t> &bytes);
    // True when the other side ended the connection (within about 10 s).
    bool EndedByTheOtherSide();
    void Deadline(tcp::Clock::time_point by) { ch_->Deadline(by); }

private:
    Partner(int fd, std::unique_ptr<link::SealedChannel> ch) : fd_(fd), ch_(std::move(ch)) {}
    int fd_;
    std::unique_ptr<link::SealedChannel> ch_;
};

// A frame's payload in the conversation's forms.
std::vector<uint8_t> HelloPayload(char byteOrder, bool converts, uint32_t codePage, const std::string &platform,
                                  const std::string &wsid);
std::vector<uint8_t> OpenPayload(const std::string &server);
// A DATA frame with one whole message: header (big-endian) and body.
std::vector<uint8_t> DataPayload(uint16_t code, const std::string &body);

} // namespace kqz::li::testpartner

#endif
