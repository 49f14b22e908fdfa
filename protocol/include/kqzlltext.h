// The rule of fixed text fields on the wire, in one place.
//
// In own form a fixed text field holds its text and blanks to its end, no
// terminator; a text longer than the field is cut at its width. A reader
// takes a field's text up to its first zero byte with its trailing blanks
// off.
//
// To a partner a field goes one of two ways. A field the library server or
// an object server writes goes as a text (kText): it ends at its first zero
// byte, and the rest of the field is the partner's blank. A field the
// library client wrote, and every value of a variable part, goes byte for
// byte (kBytes), zeros and all. From a partner every field comes byte for
// byte, converted only for its code page.
#ifndef KQZ_LLTEXT_H
#define KQZ_LLTEXT_H

#include "kqzli.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kqz::ls::text {

// A field of own form filled from a text: the text cut at the width, then
// blanks.
inline void Pad(void *field, std::size_t width, std::string_view text)
{
    auto *f = static_cast<char *>(field);
    const std::size_t n = std::min(text.size(), width);
    if (n) // an empty view may carry no address at all
        std::memcpy(f, text.data(), n);
    std::memset(f + n, ' ', width - n);
}
// The same from a zero-terminated text (null: a blank field).
inline void PadTerminated(void *field, std::size_t width, const char *text)
{
    Pad(field, width, text ? std::string_view(text, strnlen(text, width)) : std::string_view());
}
// A field's text: up to its first zero byte, its trailing blanks off.
inline std::string Trimmed(const void *field, std::size_t width)
{
    const auto *f = static_cast<const char *>(field);
    std::size_t n = strnlen(f, width);
    while (n > 0 && f[n - 1] == ' ')
        --n;
    return std::string(f, n);
}

enum class Rule : uint8_t {
    kBytes, // byte for byte
    kText,  // to its first zero byte, the rest of the field blank
};

// One fixed text field of width bytes to the partner h (the same place
// allowed). src holds the field's width of bytes; by kText it may be a
// shorter text with its terminator.
inline APIRET ToPartner(HISO h, Rule rule, const uint8_t *src, uint8_t *dst, uint32_t width)
{
    if (width == 0)
        return NO_ERROR;
    if (rule == Rule::kText)
        return IsoPutFixChar(h, reinterpret_cast<char *>(dst), reinterpret_cast<const char *>(src), width);
    const ISOFIELDDESC d{ISO_FT_FIXCHAR, width};
    ULONG cb = 0;
    return IsoPackNetFields(h, 1, &d, src, dst, &cb);
}
// One fixed text field of width bytes from the partner h, byte for byte;
// by a terminator, that byte behind it and its trailing blanks cleared (the
// caller owns the byte behind the field).
inline APIRET FromPartner(HISO h, const uint8_t *src, uint8_t *dst, uint32_t width, ULONG terminator = 0)
{
    if (width == 0 && terminator == 0)
        return NO_ERROR;
    return IsoGetFixChar(h, reinterpret_cast<char *>(dst), reinterpret_cast<const char *>(src), terminator, width);
}

} // namespace kqz::ls::text

#endif
