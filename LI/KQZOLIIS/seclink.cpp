// The network key, the opening that proves it and the sealed conversation;
// see seclink.h.
#include "seclink.h"

#include "kqz/bytes.h"
#include "kqz/kqzroot.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace kqz::li::link {

namespace {

// These four bytes open both the offer and the answer and are hashed into each proof and stream
// key, so both sides must agree on them.
constexpr uint8_t kMagic[4] = {'K', 'Q', 'Z', 'L'};
constexpr uint8_t kVersion = 1;
constexpr size_t kRecordHead = 4;

// seclink.h gives these sizes as plain numbers and does not include libsodium; a mismatch with the
// library's own sizes stops the build here.
static_assert(kSealOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kStreamHeaderLen == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(kKeyLen == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(kOfferLen == sizeof kMagic + 1 + kNonceLen);

// What each side proves and what each direction's key is derived for.
enum class Label : uint8_t { kAcceptingProof = 1, kConnectingProof = 2, kToAccepting = 3, kToConnecting = 4 };

// BLAKE2b keyed with the network key over the label and both nonces (the
// connecting side's first).
void Derive(const Key &key, Label label, const uint8_t *connecting, const uint8_t *accepting, uint8_t *out)
{
    // The 32 output bytes serve as a proof or as a stream key, and the label keeps the four uses
    // apart: a proof can't be sent back as the other side's, nor does it reveal a key. Both sides
    // must pass the nonces in the same order, or the results differ.
    crypto_generichash_state st;
    crypto_generichash_init(&st, key.data(), key.size(), 32);
    const uint8_t l = static_cast<uint8_t>(label);
    crypto_generichash_update(&st, kMagic, sizeof kMagic);
    crypto_generichash_update(&st, &l, 1);
    crypto_generichash_update(&st, connecting, kNonceLen);
    crypto_generichash_update(&st, accepting, kNonceLen);
    crypto_generichash_final(&st, out, 32);
}

bool Ready()
{
    // The static runs sodium_init once, even when several threads arrive together. It answers 1
    // when the library was already initialised, hence the test for not negative.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

bool SameProof(const uint8_t *a, const uint8_t *b)
{
    // Compares in constant time, so the time taken does not tell how many leading bytes matched.
    return sodium_memcmp(a, b, kProofLen) == 0;
}

// Starts the streams: this side sends under `out` and receives under `in`.
void StartSending(Streams &s, const Key &key, Label out, const uint8_t *nc, const uint8_t *na, uint8_t *header)
{
    uint8_t k[kKeyLen];
    Derive(key, out, nc, na, k);
    s.send.Start(k, header);
    // The stream state now holds what it needs of the key; sodium_memzero, unlike memset, is not
    // optimised away.
    sodium_memzero(k, sizeof k);
}

bool StartReceiving(Streams &s, const Key &key, Label in, const uint8_t *nc, const uint8_t *na, const uint8_t *header)
{
    uint8_t k[kKeyLen];
    Derive(key, in, nc, na, k);
    const bool ok = s.receive.Start(k, header);
    sodium_memzero(k, sizeof k);
    return ok;
}

} // namespace

std::string KeyPath()
{
    return std::string(KqzRootDir()) + "/" + kKeyFile;
}

Key NewKey()
{
    Key k{};
    if (Ready())
        randombytes_buf(k.data(), k.size());
    return k;
}

struct SendStream::State {
    // Defined here to keep libsodium's types out of the header, which is also why the constructors
    // and destructors are in this file.
    crypto_secretstream_xchacha20poly1305_state st;
};
struct ReceiveStream::State {
    crypto_secretstream_xchacha20poly1305_state st;
};

SendStream::SendStream() : st_(std::make_unique<State>()) {}
SendStream::~SendStream()
{
    // Wipes the stream's key while the state still exists; the unique_ptr frees it after this
    // body.
    sodium_memzero(st_.get(), sizeof *st_);
}

void SendStream::Start(const uint8_t *key, uint8_t *header)
{
    crypto_secretstream_xchacha20poly1305_init_push(&st_->st, header, key);
}

void SendStream::Seal(const uint8_t *p, size_t n, std::vector<uint8_t> &out)
{
    // An offset, not a pointer, since the resize may move the buffer. Sealing 100 bytes appends
    // 121: a 4-byte length holding 117, then 117 sealed bytes.
    const size_t at = out.size();
    out.resize(at + kRecordHead + n + kSealOverhead);
    kqz::bytes::PutBe32(out.data() + at, static_cast<uint32_t>(n + kSealOverhead));
    // Each push advances the stream state, so records must reach the partner in the order they
    // were sealed.
    crypto_secretstream_xchacha20poly1305_push(&st_->st, out.data() + at + kRecordHead, nullptr, p, n, nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
}

ReceiveStream::ReceiveStream() : st_(std::make_unique<State>()) {}
ReceiveStream::~ReceiveStream()
{
    sodium_memzero(st_.get(), sizeof *st_);
}

bool ReceiveStream::Start(const uint8_t *key, const uint8_t *header)
{
    return crypto_secretstream_xchacha20poly1305_init_pull(&st_->st, header, key) == 0;
}

bool ReceiveStream::RecordLength(const uint8_t *head, size_t &sealed)
{
    sealed = kqz::bytes::GetBe32(head);
    // Accepts 17 to 262161. The caller allocates this many bytes before anything is authenticated,
    // so the bound has to be tested first.
    return sealed >= kSealOverhead && sealed <= kMaxRecordPlain + kSealOverhead;
}

bool ReceiveStream::Open(const uint8_t *sealed, size_t n, std::vector<uint8_t> &plain)
{
    unsigned char tag = 0;
    // The test keeps the unsigned subtraction from wrapping when n is below 17.
    plain.resize(n >= kSealOverhead ? n - kSealOverhead : 0);
    // The order counts: a broken stream or a bad length ends the expression before the library is
    // called. Seal writes only the message tag, so a record with another tag breaks the stream
    // too.
    broken_ =
        broken_ || n < kSealOverhead || n > kMaxRecordPlain + kSealOverhead ||
        crypto_secretstream_xchacha20poly1305_pull(&st_->st, plain.data(), nullptr, &tag, sealed, n, nullptr, 0) != 0 ||
        tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    if (broken_)
        plain.clear();
    return !broken_;
}

std::vector<uint8_t> Connecting::Offer()
{
    if (Ready())
        randombytes_buf(nonce_, sizeof nonce_);
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(kVersion);
    out.insert(out.end(), nonce_, nonce_ + kNonceLen);
    return out;
}

bool Connecting::Prove(const uint8_t *answer, size_t n, std::vector<uint8_t> &proof, Streams &streams)
{
    if (!Ready() || n != kAnswerLen || std::memcmp(answer, kMagic, sizeof kMagic) != 0 || answer[4] != kVersion)
        return false;
    // Nonce at byte 5, proof at 37, stream header at 69, 93 bytes in all.
    const uint8_t *theirs = answer + 5, *theirProof = theirs + kNonceLen, *header = theirProof + kProofLen;
    uint8_t expect[kProofLen];
    Derive(key_, Label::kAcceptingProof, nonce_, theirs, expect);
    // The partner's proof is tested before this side's own is computed, so a failure leaves
    // nothing to send.
    if (!SameProof(expect, theirProof) || !StartReceiving(streams, key_, Label::kToConnecting, nonce_, theirs, header))
        return false;
    proof.resize(kProveLen);
    Derive(key_, Label::kConnectingProof, nonce_, theirs, proof.data());
    StartSending(streams, key_, Label::kToAccepting, nonce_, theirs, proof.data() + kProofLen);
    return true;
}

bool Accepting::Answer(const uint8_t *offer, size_t n, std::vector<uint8_t> &answer, Streams &streams)
{
    if (!Ready() || n != kOfferLen || std::memcmp(offer, kMagic, sizeof kMagic) != 0 || offer[4] != kVersion)
        return false;
    // Both nonces stay in the object because Check derives from them again; Answer must come
    // first.
    std::memcpy(theirs_, offer + 5, kNonceLen);
    randombytes_buf(mine_, sizeof mine_);
    answer.assign(kMagic, kMagic + sizeof kMagic);
    answer.push_back(kVersion);
    answer.insert(answer.end(), mine_, mine_ + kNonceLen);
    // Grown to full length before the pointer below is taken, as a later resize could leave it
    // dangling.
    answer.resize(kAnswerLen);
    uint8_t *proof = answer.data() + 5 + kNonceLen;
    Derive(key_, Label::kAcceptingProof, theirs_, mine_, proof);
    StartSending(streams, key_, Label::kToConnecting, theirs_, mine_, proof + kProofLen);
    return true;
}

bool Accepting::Check(const uint8_t *proof, size_t n, Streams &streams)
{
    if (n != kProveLen)
        return false;
    uint8_t expect[kProofLen];
    Derive(key_, Label::kConnectingProof, theirs_, mine_, expect);
    return SameProof(expect, proof) &&
           StartReceiving(streams, key_, Label::kToAccepting, theirs_, mine_, proof + kProofLen);
}

void SealedChannel::SealInto(const void *p, size_t n, std::vector<uint8_t> &out)
{
    auto *b = static_cast<const uint8_t *>(p);
    // A do loop, so that zero bytes still make one empty record. 300000 bytes make two, of 262144
    // and 37856.
    do {
        const size_t k = std::min(n, kMaxRecordPlain);
        streams_->send.Seal(b, k, out);
        b += k;
        n -= k;
    } while (n);
}

// This advances the sending stream just as Send does: the partner must receive these records
// before any sealed later, or its stream breaks.
std::vector<uint8_t> SealedChannel::Seal(const void *p, size_t n)
{
    std::vector<uint8_t> out;
    SealInto(p, n, out);
    return out;
}

bool SealedChannel::Send(const void *p, size_t n)
{
    // Send uses only sealed_ and the sending stream, Recv only plain_, at_ and the receiving
    // stream, so one thread for each direction shares no state of this class.
    sealed_.clear();
    SealInto(p, n, sealed_);
    return inner_->Send(sealed_.data(), sealed_.size());
}

bool SealedChannel::Recv(void *p, size_t n)
{
    auto *out = static_cast<uint8_t *>(p);
    while (n) {
        // Records need not match the reads: after a 100-byte record, a read of 4 leaves 96 for the
        // next. An empty record brings the loop back here for another.
        if (at_ == plain_.size()) {
            at_ = 0;
            uint8_t head[kRecordHead];
            size_t len = 0;
            std::vector<uint8_t> sealed;
            if (!inner_->Recv(head, sizeof head) || !ReceiveStream::RecordLength(head, len))
                return false;
            sealed.resize(len);
            if (!inner_->Recv(sealed.data(), len) || !streams_->receive.Open(sealed.data(), len, plain_))
                return false;
            continue;
        }
        const size_t k = std::min(n, plain_.size() - at_);
        std::memcpy(out, plain_.data() + at_, k);
        at_ += k;
        out += k;
        n -= k;
    }
    return true;
}

std::unique_ptr<SealedChannel> ConnectSealed(std::unique_ptr<tcp::Channel> ch, const Key &key)
{
    Connecting c(key);
    auto streams = std::make_unique<Streams>();
    const std::vector<uint8_t> offer = c.Offer();
    uint8_t answer[kAnswerLen];
    std::vector<uint8_t> proof;
    // Each step runs only if the one before succeeded. On failure the channel, owned here, is
    // destroyed with the half-started streams.
    if (!ch->Send(offer.data(), offer.size()) || !ch->Recv(answer, sizeof answer) ||
        !c.Prove(answer, sizeof answer, proof, *streams) || !ch->Send(proof.data(), proof.size()))
        return nullptr;
    return std::make_unique<SealedChannel>(std::move(ch), std::move(streams));
}

std::unique_ptr<SealedChannel> AcceptSealed(std::unique_ptr<tcp::Channel> ch, const Key &key)
{
    Accepting a(key);
    auto streams = std::make_unique<Streams>();
    uint8_t offer[kOfferLen], proof[kProveLen];
    std::vector<uint8_t> answer;
    // The sending stream starts in Answer, before the partner has proved the key, but no caller
    // gets a channel to send on until Check succeeds.
    if (!ch->Recv(offer, sizeof offer) || !a.Answer(offer, sizeof offer, answer, *streams) ||
        !ch->Send(answer.data(), answer.size()) || !ch->Recv(proof, sizeof proof) ||
        !a.Check(proof, sizeof proof, *streams))
        return nullptr;
    return std::make_unique<SealedChannel>(std::move(ch), std::move(streams));
}

} // namespace kqz::li::link
