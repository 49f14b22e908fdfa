// Preference strings: numbered texts packed into one self-describing text.
//
// The string comes back from stored settings that another program or version
// may have written, so every field is checked against the bytes at hand
// before it is used: a field that is not five places of a number and a ";",
// a length that does not match, a count the bytes cannot hold or a text that
// runs past the end is a damaged string, and nothing is read past it.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kqzausort.h"
#include "kqzaustr.h"
#include "textsvc.h"

using namespace kqz::au;

namespace {

constexpr size_t kFieldWidth = 6;               // "%5d;"
constexpr size_t kHeaderSize = 2 * kFieldWidth; // total length, pair count
constexpr size_t kPairFields = 2 * kFieldWidth; // number, text length
constexpr size_t kMaxField = 99999;
constexpr size_t kMaxText = PREF_TEXT_SIZE - 1;

std::optional<size_t> FieldAt(std::string_view s, size_t at)
{
    if (at > s.size() || s.size() - at < kFieldWidth || s[at + kFieldWidth - 1] != ';')
        return std::nullopt;
    std::string_view f = s.substr(at, kFieldWidth - 1);
    size_t i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    if (i == f.size())
        return std::nullopt;
    size_t value = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<size_t>(f[i] - '0');
    }
    return value;
}

void PutField(std::string &out, size_t value)
{
    char field[kFieldWidth + 1];
    std::snprintf(field, sizeof field, "%5u;", static_cast<unsigned>(value));
    out += field;
}

} // namespace

KQZ_BEGIN_C

uint16_t BuildPrefString(char **ppszResult, uint16_t usCount, const PREFPAIR *pPairs)
{
    TraceScope trace("BuildPrefString");
    if (!ppszResult || (usCount && !pPairs))
        return kMsgNoMemory;
    size_t total = kHeaderSize + 1;
    for (size_t i = 0; i < usCount; ++i)
        total += kPairFields + strnlen(pPairs[i].szText, kMaxText);
    // Beyond five digits the form cannot describe the string.
    if (total > kMaxField)
        return kMsgNoMemory;
    std::string out;
    PutField(out, total);
    PutField(out, usCount);
    for (size_t i = 0; i < usCount; ++i) {
        size_t length = strnlen(pPairs[i].szText, kMaxText);
        PutField(out, pPairs[i].usId);
        PutField(out, length);
        out.append(pPairs[i].szText, length);
    }
    auto *result = static_cast<char *>(Alloc(static_cast<uint32_t>(total), __LINE__));
    if (!result)
        return kMsgNoMemory;
    std::memcpy(result, out.c_str(), out.size() + 1);
    *ppszResult = result;
    return 0;
}

uint16_t ParsePrefString(const char *pszString, uint16_t *pusCount, PREFPAIR **ppPairs)
{
    TraceScope trace("ParsePrefString");
    if (!pszString || !pusCount || !ppPairs)
        return kMsgDamagedPref;
    std::string_view s(pszString);
    auto total = FieldAt(s, 0);
    auto count = FieldAt(s, kFieldWidth);
    if (!total || *total != s.size() + 1 || !count || *count > 0xFFFF ||
        *count > (s.size() - kHeaderSize) / kPairFields)
        return kMsgDamagedPref;
    PREFPAIR *pairs = nullptr;
    if (*count) {
        pairs = static_cast<PREFPAIR *>(Alloc(static_cast<uint32_t>(*count * sizeof(PREFPAIR)), __LINE__));
        if (!pairs)
            return kMsgNoMemory;
    }
    size_t at = kHeaderSize;
    for (size_t i = 0; i < *count; ++i) {
        auto id = FieldAt(s, at);
        auto length = FieldAt(s, at + kFieldWidth);
        at += kPairFields;
        // Both fields were read whole, so at is within the string.
        if (!id || *id > 0xFFFF || !length || *length > kMaxText || *length > s.size() - at) {
            Free(pairs, __LINE__);
            return kMsgDamagedPref;
        }
        pairs[i].usId = static_cast<uint16_t>(*id);
        std::string text(s.substr(at, *length));
        StrCopy(pairs[i].szText, text.c_str(), static_cast<uint16_t>(*length + 1));
        at += *length;
    }
    if (at != s.size()) {
        Free(pairs, __LINE__);
        return kMsgDamagedPref;
    }
    *pusCount = static_cast<uint16_t>(*count);
    *ppPairs = pairs;
    return 0;
}

KQZ_END_C
