// Reading the text rows of the library server's statistics queries.
//
// In a text row every column takes its full width: a small integer 6
// characters of right-aligned decimal text, an integer 11, CHAR(n) n
// characters, VARCHAR(n) a little-endian length word that counts its own two
// bytes followed by a slot of n characters. The readers never read past a
// column's width and never write past the field they fill: a length word
// larger than its slot, or a text longer than its field, is cut.
#ifndef KQZ_FIPROWS_H
#define KQZ_FIPROWS_H

#include "kqz/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kqz::fi::rows {

inline constexpr size_t kSmall = 6;
inline constexpr size_t kInteger = 11;
inline constexpr size_t kStamp = 26;
inline constexpr size_t kLengthWord = 2;

// The width of a VARCHAR(n) column.
constexpr size_t Varchar(size_t n)
{
    return kLengthWord + n;
}

// A number of decimal text: blanks, an optional sign, digits up to the first
// other character. Nothing past the column's width is read.
inline long Number(const void *pRow, size_t offset, size_t width)
{
    const auto *p = static_cast<const char *>(pRow) + offset;
    size_t i = 0;
    while (i < width && p[i] == ' ')
        ++i;
    bool negative = false;
    if (i < width && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    long value = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10 + (p[i] - '0');
    return negative ? -value : value;
}

// Copies at most n characters (stopping at a NUL) into a field of cbField
// bytes, NUL-terminated: a longer text is cut at the field's room.
inline void Chars(const char *pText, size_t n, char *pField, size_t cbField)
{
    if (cbField == 0)
        return;
    const size_t len = std::min(strnlen(pText, n), cbField - 1);
    std::memcpy(pField, pText, len);
    std::memset(pField + len, 0, cbField - len);
}

inline void Fixed(const void *pRow, size_t offset, size_t width, char *pField, size_t cbField)
{
    Chars(static_cast<const char *>(pRow) + offset, width, pField, cbField);
}

// The text of a VARCHAR(slot) column, cut at its slot and at the field.
inline void Variable(const void *pRow, size_t offset, size_t slot, char *pField, size_t cbField)
{
    const auto *p = static_cast<const uint8_t *>(pRow) + offset;
    const size_t word = kqz::bytes::GetLe16(p);
    const size_t len = word > kLengthWord ? std::min(word - kLengthWord, slot) : 0;
    Chars(reinterpret_cast<const char *>(p + kLengthWord), len, pField, cbField);
}

// A class's default object server as its store-site field of cbField bytes
// gives it, from the name's column (width characters, cut at the first blank):
// the name when it fits; else the short name the server goes by itself, the
// part after the last dot, which the library takes back in a class definition;
// else nothing, rather than the front of a name that names no server.
inline void StoreSite(const void *pRow, size_t offset, size_t width, char *pField, size_t cbField)
{
    std::string_view name(static_cast<const char *>(pRow) + offset, width);
    name = name.substr(0, name.find_first_of(std::string_view(" \0", 2)));
    if (name.size() >= cbField) {
        const size_t dot = name.rfind('.');
        name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        if (name.size() >= cbField)
            name = std::string_view();
    }
    Chars(name.empty() ? "" : name.data(), name.size(), pField, cbField);
}

} // namespace kqz::fi::rows

#endif
