// Recent password verifications, so that a patron who logs on again and again
// (a session per transaction) pays the slow hash once per client time-out.
//
// What is kept proves nothing outside this process: per patron, a keyed hash
// (libsodium's generic hash, with a key drawn when the process first needs it)
// of the stored hash text, the value that matched it and the patron's
// privileges at the time, and when. The key and
// the records live in one block of guarded memory that is locked against
// swapping and wiped when it is freed at the process's end. A record matches
// only the row's present text and privileges, so any change of the password or
// of what the patron may do voids it, whichever process made the change.
#include "ldbpwrecord.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kqz::ldb::pwrecord {
namespace {

constexpr size_t kPatronWidth = 26;
// Patrons remembered at once; the oldest record makes room.
constexpr size_t kRecords = 1024;

struct Record {
    char patron[kPatronWidth + 1];
    uint8_t mac[crypto_generichash_BYTES];
    uint64_t atMs;
};
struct Block {
    uint8_t key[crypto_generichash_KEYBYTES];
    Record records[kRecords];
};

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class Records {
public:
    ~Records()
    {
        // sodium_free wipes the block before it unmaps it.
        if (block_)
            sodium_free(block_);
    }
    // The block, made on first use; null when no locked memory could be had
    // (then nothing is remembered and every logon verifies).
    Block *Get()
    {
        if (!block_ && !failed_) {
            if (sodium_init() < 0 || !(block_ = static_cast<Block *>(sodium_malloc(sizeof(Block))))) {
                failed_ = true;
                return nullptr;
            }
            sodium_memzero(block_, sizeof(Block));
            crypto_generichash_keygen(block_->key);
        }
        return block_;
    }
    std::mutex mu;

private:
    Block *block_ = nullptr;
    bool failed_ = false;
};

Records &TheRecords()
{
    static Records r;
    return r;
}

// Each input's length goes before it, so that no other texts give the same input.
void Update(crypto_generichash_state &st, const uint8_t *data, size_t size)
{
    uint8_t length[4];
    const uint32_t n = static_cast<uint32_t>(size);
    std::memcpy(length, &n, sizeof length);
    crypto_generichash_update(&st, length, sizeof length);
    crypto_generichash_update(&st, data, size);
}

void Mac(const Block &b, std::string_view stored, std::span<const uint8_t, 8> value,
         std::span<const uint8_t> privileges, uint8_t *out)
{
    crypto_generichash_state st;
    crypto_generichash_init(&st, b.key, sizeof b.key, crypto_generichash_BYTES);
    Update(st, reinterpret_cast<const uint8_t *>(stored.data()), stored.size());
    Update(st, privileges.data(), privileges.size());
    crypto_generichash_update(&st, value.data(), value.size());
    crypto_generichash_final(&st, out, crypto_generichash_BYTES);
    sodium_memzero(&st, sizeof st);
}

Record *Find(Block &b, std::string_view patron)
{
    for (Record &r : b.records)
        if (r.patron[0] != 0 && patron == std::string_view(r.patron, strnlen(r.patron, kPatronWidth)))
            return &r;
    return nullptr;
}

bool Storable(std::string_view patron)
{
    return !patron.empty() && patron.size() <= kPatronWidth;
}

} // namespace

bool Recent(std::string_view patron, std::string_view stored, std::span<const uint8_t, 8> value,
            std::span<const uint8_t> privileges, uint64_t maxAgeMs)
{
    if (!Storable(patron) || maxAgeMs == 0)
        return false;
    Records &rs = TheRecords();
    std::lock_guard lk(rs.mu);
    Block *b = rs.Get();
    Record *r = b ? Find(*b, patron) : nullptr;
    if (!r || NowMs() - r->atMs >= std::min(maxAgeMs, kMaxAgeMs))
        return false;
    uint8_t mac[crypto_generichash_BYTES];
    Mac(*b, stored, value, privileges, mac);
    const bool same = sodium_memcmp(mac, r->mac, sizeof mac) == 0;
    sodium_memzero(mac, sizeof mac);
    return same;
}

void Remember(std::string_view patron, std::string_view stored, std::span<const uint8_t, 8> value,
              std::span<const uint8_t> privileges)
{
    if (!Storable(patron))
        return;
    Records &rs = TheRecords();
    std::lock_guard lk(rs.mu);
    Block *b = rs.Get();
    if (!b)
        return;
    Record *r = Find(*b, patron);
    if (!r) {
        r = std::min_element(std::begin(b->records), std::end(b->records),
                             [](const Record &x, const Record &y) { return x.atMs < y.atMs; });
        sodium_memzero(r, sizeof *r);
        std::memcpy(r->patron, patron.data(), patron.size());
    }
    Mac(*b, stored, value, privileges, r->mac);
    r->atMs = NowMs();
}

void Forget(std::string_view patron)
{
    Records &rs = TheRecords();
    std::lock_guard lk(rs.mu);
    Block *b = rs.Get();
    if (Record *r = b ? Find(*b, patron) : nullptr)
        sodium_memzero(r, sizeof *r);
}

} // namespace kqz::ldb::pwrecord
