// The record of recent password verifications of this process (see
// LdbCheckPatronPassword): never in shared memory, a file or a log.
#ifndef KQZ_LDBPWRECORD_H
#define KQZ_LDBPWRECORD_H

#include <cstdint>
#include <span>
#include <string_view>

namespace kqz::ldb::pwrecord {

// The longest a verification is taken on trust.
inline constexpr uint64_t kMaxAgeMs = 15u * 60u * 1000u;

// Whether a verification of this stored text with this value succeeded for the
// patron less than maxAgeMs ago, while the patron's privileges were what
// `privileges` holds (its privilege code and set, as the caller reads them).
bool Recent(std::string_view patron, std::string_view stored, std::span<const uint8_t, 8> value,
            std::span<const uint8_t> privileges, uint64_t maxAgeMs);
// Records a verification that succeeded (the stored text as the row now holds it).
void Remember(std::string_view patron, std::string_view stored, std::span<const uint8_t, 8> value,
              std::span<const uint8_t> privileges);
// Drops the patron's record.
void Forget(std::string_view patron);

} // namespace kqz::ldb::pwrecord

#endif
