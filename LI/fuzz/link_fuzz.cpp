// The isolator program's network side takes whatever a peer sends: the
// opening that proves the network key, then sealed records that carry the
// frames (hello, open, data). The input is either the peer's raw opening, or
// frames that a peer holding the key seals (and may then change), read back
// as the accepting isolator reads them.
#include "seclink.h"
#include "tcplink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace link = kqz::li::link;
namespace tcp = kqz::li::tcp;

// Receives from bytes given in advance; sends go nowhere.
class MemoryChannel : public tcp::Channel {
public:
    explicit MemoryChannel(std::vector<uint8_t> in) : in_(std::move(in)) {}
    bool Send(const void *, size_t) override { return true; }
    bool Recv(void *p, size_t n) override
    {
        if (n > in_.size() - at_)
            return false;
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    void Close() override {}
    void CloseSending() override {}
    void Deadline(tcp::Clock::time_point) override {}

private:
    std::vector<uint8_t> in_;
    size_t at_ = 0;
};

link::Key FixedKey()
{
    link::Key k{};
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(i * 13 + 1);
    return k;
}

// The accepting side reads the partner's opening frames and its data frames.
void ReadAsAccepting(tcp::Channel &ch)
{
    tcp::Hello h;
    tcp::Open o;
    if (!tcp::RecvOpening(ch, h, o))
        return;
    for (int frames = 0; frames < 64; ++frames) {
        uint8_t type;
        size_t n;
        if (!tcp::RecvFrameHead(ch, type, n) || type != tcp::kData || n > 1 << 16)
            return;
        std::vector<uint8_t> payload(n);
        tcp::DataHead d;
        if (!ch.Recv(payload.data(), n) || !tcp::GetDataHead(payload.data(), n, d))
            return;
        if ((d.request & 1) != 0)
            tcp::HeaderFromWire(payload.data() + tcp::kDataHeadLen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t *p = data + 1;
    const size_t n = size - 1;
    const link::Key key = FixedKey();

    if (mode == 0) {
        // A peer's raw opening, to either side.
        link::Streams streams;
        link::Accepting a(key);
        std::vector<uint8_t> answer, proof;
        if (a.Answer(p, std::min(n, link::kOfferLen), answer, streams) && n > link::kOfferLen)
            a.Check(p + link::kOfferLen, n - link::kOfferLen, streams);
        link::Connecting c(key);
        c.Offer();
        link::Streams mine;
        c.Prove(p, n, proof, mine);
        (void)link::AcceptSealed(std::make_unique<MemoryChannel>(std::vector<uint8_t>(p, p + n)), key);
        return 0;
    }

    // A peer with the key: the opening done in memory, then the input as
    // the frames it seals, in records whose sizes the first byte chooses.
    link::Connecting c(key);
    link::Accepting a(key);
    auto near = std::make_unique<link::Streams>();
    auto far = std::make_unique<link::Streams>();
    std::vector<uint8_t> offer = c.Offer(), answer, proof;
    if (!a.Answer(offer.data(), offer.size(), answer, *far) || !c.Prove(answer.data(), answer.size(), proof, *near) ||
        !a.Check(proof.data(), proof.size(), *far))
        __builtin_trap(); // the two sides of one key must agree
    const size_t chunk = 1 + p[0] % 64;
    std::vector<uint8_t> wire;
    for (size_t at = 1; at < n; at += chunk)
        near->send.Seal(p + at, std::min(chunk, n - at), wire);
    if (mode == 2 && !wire.empty())
        wire[(p[0] * 131u) % wire.size()] ^= static_cast<uint8_t>(1u << (p[0] % 8));
    link::SealedChannel ch(std::make_unique<MemoryChannel>(std::move(wire)), std::move(far));
    ReadAsAccepting(ch);

    // The decoders alone, on the raw input.
    tcp::Hello h;
    tcp::Open o;
    uint32_t rc;
    tcp::DataHead d;
    tcp::GetHello(p, n, h);
    tcp::GetOpen(p, n, o);
    tcp::GetOpened(p, n, rc);
    tcp::GetDataHead(p, n, d);
    return 0;
}
