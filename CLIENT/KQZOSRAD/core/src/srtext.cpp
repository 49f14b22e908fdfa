/*
 * Walks text by whole characters, so that a trail byte which looks like a quote or a letter is
 * never taken for one. CharLength gives the length of one step, and the cutting, upper-casing and
 * searching functions advance by it from the start of the text. Removing line breaks and trimming
 * blanks work on plain bytes instead.
 */
#include "srtext.h"

#include "kqzdbcs.h"

#include <algorithm>

namespace kqz::sr {

// at has to lie inside the text; it is read without a check.
size_t CharLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80 || at + 1 >= text.size())
        return 1;
    // NextChar reads up to a terminator: give it the longest character a
    // code page has (4 bytes) and no more of the text.
    constexpr size_t kLongest = 4;
    char probe[kLongest + 1] = {};
    const size_t have = std::min(kLongest, text.size() - at);
    std::copy_n(text.data() + at, have, probe);
    const char *next = NextChar(probe);
    const size_t n = static_cast<size_t>(next - probe);
    // Never 0, or the loops that advance by this result would not end.
    return n == 0 ? 1 : std::min(n, have);
}

// A NUL ends the text as well. With n = 3, "ab" followed by a two-byte character gives "ab".
std::string CutToBytes(std::string_view text, size_t n)
{
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == 0)
            break;
        const size_t len = CharLength(text, at);
        if (at + len > n)
            break;
        at += len;
    }
    return std::string(text.substr(0, at));
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (size_t at = 0; at < out.size();) {
        const size_t len = CharLength(out, at);
        if (len == 1 && out[at] >= 'a' && out[at] <= 'z')
            out[at] = static_cast<char>(out[at] - 'a' + 'A');
        at += len;
    }
    return out;
}

size_t FindChar(std::string_view text, char c, size_t from)
{
    // The walk starts at 0 even for a later from, because boundaries are known only from the
    // start.
    for (size_t at = 0; at < text.size();) {
        const size_t len = CharLength(text, at);
        if (at >= from && len == 1 && text[at] == c)
            return at;
        at += len;
    }
    return std::string_view::npos;
}

size_t FindText(std::string_view text, std::string_view word, size_t from)
{
    if (word.empty())
        return std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
        if (at >= from && text.substr(at, word.size()) == word)
            return at;
        at += CharLength(text, at);
    }
    return std::string_view::npos;
}

std::string DropLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

} // namespace kqz::sr
