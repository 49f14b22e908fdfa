// Text helpers of the search core that step over whole characters: a
// delimiter is only ever found at a character boundary, and a cut never
// splits a double-byte character.
#ifndef KQZ_SRTEXT_H
#define KQZ_SRTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kqz::sr {

// The byte length of the character at text[at] (1 for a lone lead byte at the end).
size_t CharLength(std::string_view text, size_t at);
// The longest prefix of at most n bytes that ends on a character boundary.
std::string CutToBytes(std::string_view text, size_t n);
// Single-byte letters upper-cased; the bytes of double-byte characters kept.
std::string Upper(std::string_view text);
// The first single-byte c at or after from, on a character boundary; npos when none.
size_t FindChar(std::string_view text, char c, size_t from = 0);
// The first occurrence of word at a character boundary at or after from.
size_t FindText(std::string_view text, std::string_view word, size_t from = 0);
// The longest insert a message takes (its 128-byte buffer with the NUL).
inline constexpr size_t kInsertMax = 127;

// Every carriage return and line feed removed.
std::string DropLineBreaks(std::string_view text);
// Leading and trailing blanks removed.
std::string TrimBlanks(std::string_view text);

} // namespace kqz::sr

#endif
