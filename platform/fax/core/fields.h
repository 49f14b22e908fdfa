/*
 * The character fields of the fax records: zero-terminated, padded with zero
 * bytes, never cut. Shared by the send records' codec and the spool's records.
 */
#ifndef KQZ_FAXFIELDS_H
#define KQZ_FAXFIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace kqz::fax::field {

// Writes text into a zero-padded field of len bytes that keeps its terminating
// zero; false when it does not fit or holds a zero of its own (it would be cut).
inline bool PutText(uint8_t *field, size_t len, const std::string &text)
{
    if (text.size() >= len || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

// The text of a field, or nullopt when the field has no terminating zero.
inline std::optional<std::string> GetText(const uint8_t *field, size_t len)
{
    const auto *end = static_cast<const uint8_t *>(std::memchr(field, 0, len));
    if (end == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(field), static_cast<size_t>(end - field));
}

} // namespace kqz::fax::field

#endif
