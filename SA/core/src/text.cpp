/*
 * Converts short texts into checked values or shorter texts: number fields, typed keys, window
 * titles, workstation ids and server types. Both number readers go through DigitsValue, which
 * strips with StripBlanks and collects the digits, and then apply the range of their own width.
 * They return false and leave the result untouched when the text does not qualify. Nothing here
 * keeps state between calls.
 */
#include "kqzsacore.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kqz::sa {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// A number field's accepted text as a number; false for anything but digits.
bool DigitsValue(std::string_view text, bool isSigned, int64_t *value)
{
    // The cut comes before the strip, so leading blanks use up the field's characters too. Blank
    // text leaves no digits and reads as 0.
    const std::string digits = StripBlanks(text.substr(0, kNumberFieldChars));
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    // Ten digits fit; a signed reading wraps as the conversion of the text would.
    if (isSigned && v > std::numeric_limits<int32_t>::max())
        v = static_cast<int32_t>(static_cast<uint32_t>(v));
    *value = v;
    return true;
}

} // namespace

std::string StripBlanks(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

bool ReadULongText(std::string_view text, bool isSigned, uint32_t *value)
{
    int64_t v = 0;
    // A signed reading is already wrapped into 32 bits, so only the unsigned one needs the upper
    // check: 4294967296 has ten digits but is refused.
    if (!DigitsValue(text, isSigned, &v) || (!isSigned && v > std::numeric_limits<uint32_t>::max()))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ReadShortText(std::string_view text, bool isSigned, uint16_t *value)
{
    int64_t v = 0;
    if (!DigitsValue(text, isSigned, &v))
        return false;
    if (isSigned ? (v < -32768 || v > 32767) : v > 65535)
        return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

bool NumberKeyAccepted(char c, bool hexadecimal, bool negativePrepared, bool fieldEmpty)
{
    if (c >= '0' && c <= '9')
        return true;
    if (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        return true;
    return c == '-' && negativePrepared && fieldEmpty;
}

std::string TitleWithView(std::string_view title, std::string_view viewName)
{
    size_t cut = title.find('%');
    if (cut == std::string_view::npos) {
        size_t dash = title.find('-');
        // A dash without a blank before it belongs to a word, so the next dash is used:
        // "Access-Control - Icon View" is cut at its second dash.
        if (dash != std::string_view::npos && (dash == 0 || title[dash - 1] != ' '))
            dash = title.find('-', dash + 1);
        cut = dash;
    }
    std::string head(title.substr(0, cut == std::string_view::npos ? title.size() : cut));
    while (!head.empty() && head.back() == ' ')
        head.pop_back();
    return head + " " + std::string(viewName);
}

std::string WorkstationPart(std::string_view id)
{
    const size_t dot = id.find('.');
    if (dot != std::string_view::npos)
        id = id.substr(dot + 1);
    return std::string(id.substr(0, 8));
}

int16_t PlatformOfServerType(const char *type)
{
    static constexpr const char *kTypes[] = {"KQZLSZYR", "KQZLSKAL", "KQZLSPEW"};
    if (!type)
        return -1;
    const std::string_view t(type, strnlen(type, 8));
    // Six characters decide, so KQZLSKxx gives 1, as KQZLSKAL does.
    for (int16_t i = 0; i < 3; ++i)
        if (t.size() >= 6 && t.substr(0, 6) == std::string_view(kTypes[i], 6))
            return i;
    return -1;
}

} // namespace kqz::sa
