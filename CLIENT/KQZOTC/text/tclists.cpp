/*
 * Reads and writes column codes as decimal text, and checks an order of places before it is used.
 * ParseAttrList collects the codes in a local vector and hands them over only at its end, so a
 * refused text never yields part of a list. No state is kept between calls.
 */
#include "tclists.h"

#include <charconv>

namespace kqz::tc {

bool IsPseudoAttr(uint16_t code)
{
    return code == kAttrPriority || code == kAttrWorkFlow || code == kAttrSuspendState || code == kAttrCheckedOutBy;
}

bool IsShownAttr(uint16_t code)
{
    return code < kAttrSystemFirst || IsPseudoAttr(code);
}

ParsedList ParseAttrList(std::string_view text, size_t maxChars)
{
    ParsedList out;
    if (text.size() > maxChars) {
        out.status = ListText::TooLong;
        return out;
    }
    std::vector<uint16_t> codes;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ' ') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ',' && text[end] != ' ')
            ++end;
        const std::string_view token = text.substr(i, end - i);
        for (char d : token) {
            if (d < '0' || d > '9') {
                out.status = ListText::NotANumber;
                return out;
            }
        }
        // Digits only, so an overflow of the 32-bit parse is the only other failure.
        uint32_t value = 0;
        const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
        // On overflow from_chars leaves value at 0, so the range test alone would let 4294967296
        // through as code 0; 65536 parses and fails the second test.
        if (r.ec != std::errc() || value > 0xFFFFu) {
            out.status = ListText::OutOfRange;
            return out;
        }
        codes.push_back(static_cast<uint16_t>(value));
        i = end;
    }
    if (codes.empty()) {
        out.status = ListText::Empty;
        return out;
    }
    out.status = ListText::Ok;
    out.codes = std::move(codes);
    return out;
}

std::string FormatAttrList(std::span<const uint16_t> codes)
{
    std::string s;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i)
            s += ',';
        s += std::to_string(codes[i]);
    }
    return s;
}

bool IsWholeOrder(std::span<const uint16_t> positions, size_t count)
{
    if (positions.size() != count)
        return false;
    std::vector<bool> seen(count, false);
    for (uint16_t p : positions) {
        // The range test must come first, as p indexes seen. With the size equal to count and no
        // repeat, no place can be missing: {2,0,1} passes for 3, {0,0,2} fails.
        if (p >= count || seen[p])
            return false;
        seen[p] = true;
    }
    return true;
}

} // namespace kqz::tc
