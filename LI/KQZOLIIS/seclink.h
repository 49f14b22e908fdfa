// The isolator programs of one network trust one another only by a key they
// share: 32 random bytes in the owner-only file "KQZNET.KEY" under each
// machine's root, made once by `KQZOLIIS -makekey` and copied by the
// administrator. Before any frame of tcplink.h crosses, the two sides prove
// the key to each other; afterwards every byte of the conversation travels
// sealed, so a peer without the key is refused before any server sees it and
// a changed, dropped or replayed record ends the conversation.
//
// The opening, before anything else on the connection:
//
//   OFFER   connecting side   magic "KQZL", version (u8, 1), its nonce (32)
//   ANSWER  accepting side    magic, version, its nonce (32), its proof (32),
//                             the header of its sending stream (24)
//   PROOF   connecting side   its proof (32), the header of its sending stream (24)
//
// A proof is BLAKE2b keyed with the network key over the side's role and both
// nonces; each direction's key is derived the same way under a label of its
// own. The accepting side answers only an offer, and the connecting side
// proves the key only to a side that has proved it first: neither learns
// anything from a peer without the key. Then each direction is one libsodium
// secret stream (XChaCha20-Poly1305); on the connection each sealed record is
// its length (u32, big-endian: the sealed bytes after it) and the sealed bytes.
#ifndef KQZLI_SECLINK_H
#define KQZLI_SECLINK_H

#include "tcplink.h"

#include "kqz/keyfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kqz::li::link {

constexpr size_t kKeyLen = 32;
using Key = std::array<uint8_t, kKeyLen>;
constexpr const char *kKeyFile = "KQZNET.KEY";

// What a read or write of the key file answers (the kernel layer's key files).
using KeyRc = kqz::KeyFileRc;
inline const char *KeyProblem(KeyRc rc)
{
    return kqz::KeyFileProblem(rc);
}

// The key file of the root in KQZROOT.
std::string KeyPath();
inline KeyRc ReadKey(const std::string &path, Key &key)
{
    return kqz::ReadKeyFile(path.c_str(), key.data(), key.size());
}
// Writes a key to a new owner-only file; never over an existing one.
inline KeyRc WriteKey(const std::string &path, const Key &key)
{
    return kqz::WriteKeyFile(path.c_str(), key.data(), key.size());
}
// A new random key.
Key NewKey();

constexpr size_t kNonceLen = 32;
constexpr size_t kProofLen = 32;
constexpr size_t kStreamHeaderLen = 24;
constexpr size_t kOfferLen = 4 + 1 + kNonceLen;
constexpr size_t kAnswerLen = 4 + 1 + kNonceLen + kProofLen + kStreamHeaderLen;
constexpr size_t kProveLen = kProofLen + kStreamHeaderLen;
// The most plain bytes in one sealed record, and what sealing adds.
constexpr size_t kMaxRecordPlain = 256 * 1024;
constexpr size_t kSealOverhead = 17;

// One direction of a conversation.
class SendStream {
public:
    SendStream();
    ~SendStream();
    SendStream(const SendStream &) = delete;
    SendStream &operator=(const SendStream &) = delete;
    // Starts the stream under the key; writes the header the receiver needs.
    void Start(const uint8_t *key, uint8_t *header);
    // Appends a record (length and sealed bytes) of at most kMaxRecordPlain bytes.
    void Seal(const uint8_t *p, size_t n, std::vector<uint8_t> &out);

private:
    struct State;
    std::unique_ptr<State> st_;
};

class ReceiveStream {
public:
    ReceiveStream();
    ~ReceiveStream();
    ReceiveStream(const ReceiveStream &) = delete;
    ReceiveStream &operator=(const ReceiveStream &) = delete;
    bool Start(const uint8_t *key, const uint8_t *header);
    // A record's length from its first 4 bytes; false when no record may be so long.
    static bool RecordLength(const uint8_t *head, size_t &sealed);
    // Opens the sealed bytes of the next record; false when they were
    // changed, replayed or are out of order: after that every Open fails.
    bool Open(const uint8_t *sealed, size_t n, std::vector<uint8_t> &plain);

private:
    struct State;
    std::unique_ptr<State> st_;
    bool broken_ = false;
};

struct Streams {
    SendStream send;
    ReceiveStream receive;
};

// The opening as steps on bytes, without a connection.
class Connecting {
public:
    explicit Connecting(const Key &key) : key_(key) {}
    std::vector<uint8_t> Offer();
    // Checks the answer; on success writes the proof to send and starts both streams.
    bool Prove(const uint8_t *answer, size_t n, std::vector<uint8_t> &proof, Streams &streams);

private:
    Key key_;
    uint8_t nonce_[kNonceLen] = {};
};

class Accepting {
public:
    explicit Accepting(const Key &key) : key_(key) {}
    // Answers an offer; false for anything that is not one.
    bool Answer(const uint8_t *offer, size_t n, std::vector<uint8_t> &answer, Streams &streams);
    // Checks the partner's proof and starts the receiving stream.
    bool Check(const uint8_t *proof, size_t n, Streams &streams);

private:
    Key key_;
    uint8_t mine_[kNonceLen] = {}, theirs_[kNonceLen] = {};
};

// A channel whose bytes travel sealed over another.
class SealedChannel : public tcp::Channel {
public:
    SealedChannel(std::unique_ptr<tcp::Channel> inner, std::unique_ptr<Streams> streams)
        : inner_(std::move(inner)), streams_(std::move(streams))
    {
    }
    bool Send(const void *p, size_t n) override;
    bool Recv(void *p, size_t n) override;
    void Close() override { inner_->Close(); }
    void CloseSending() override { inner_->CloseSending(); }
    void Deadline(tcp::Clock::time_point by) override { inner_->Deadline(by); }
    // The records that Send would send for these bytes, for a partner's test
    // of what a changed record does.
    std::vector<uint8_t> Seal(const void *p, size_t n);

private:
    void SealInto(const void *p, size_t n, std::vector<uint8_t> &out);

    std::unique_ptr<tcp::Channel> inner_;
    std::unique_ptr<Streams> streams_;
    std::vector<uint8_t> plain_;
    size_t at_ = 0;
    std::vector<uint8_t> sealed_;
};

// The opening over a channel, by the channel's deadline; null when the
// partner does not prove the key or breaks a rule.
std::unique_ptr<SealedChannel> ConnectSealed(std::unique_ptr<tcp::Channel> ch, const Key &key);
std::unique_ptr<SealedChannel> AcceptSealed(std::unique_ptr<tcp::Channel> ch, const Key &key);

} // namespace kqz::li::link

#endif
