// What a person types and what stored settings bring back, through the text
// functions that read it: preference strings (rebuilt and read again when
// they are whole), national and library dates, times and time stamps, value
// conversions into blocks and into small buffers of the caller's, tokens and
// token lists, bounded copies and reserved class names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzausort.h"
#include "kqzaustr.h"
#include "kqzautext.h"

namespace {

uint32_t NumberChars(uint32_t id, char *dest)
{
    if (id != 20622)
        return 0;
    std::strcpy(dest, "+-0 ");
    return 1;
}

const bool installed = [] {
    AUTEXTSERVICES s{};
    s.pfnGetText = NumberChars;
    AuTextSetServices(&s);
    return true;
}();

void Conversions(const std::string &text)
{
    for (uint16_t type = 0; type <= 10; ++type) {
        char *block = nullptr;
        uint16_t size = 0;
        ConvertToOim(text.c_str(), type, &block, &size);
        std::free(block);
        std::string copy = text;
        block = nullptr;
        size = 0;
        ConvertFromOim(copy.data(), type, &block, &size);
        std::free(block);
        char small[7];
        char *mine = small;
        size = sizeof small;
        ConvertToOim(text.c_str(), type, &mine, &size);
        copy = text;
        mine = small;
        size = sizeof small;
        ConvertFromOim(copy.data(), type, &mine, &size);
        uint16_t length = 0;
        DetermineOimLength(text.c_str(), type, &length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!installed || size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));

    uint16_t count = 0;
    PREFPAIR *pairs = nullptr;
    if (ParsePrefString(text.c_str(), &count, &pairs) == 0) {
        char *rebuilt = nullptr;
        if (BuildPrefString(&rebuilt, count, pairs) == 0) {
            uint16_t again = 0;
            PREFPAIR *pairsAgain = nullptr;
            if (ParsePrefString(rebuilt, &again, &pairsAgain) != 0 || again != count)
                std::abort();
            std::free(pairsAgain);
        }
        std::free(rebuilt);
    }
    std::free(pairs);

    // A whole string built of the input's pieces, one byte then changed, so
    // that the reader also meets strings that are nearly right.
    if (size >= 2) {
        PREFPAIR built[4]{};
        size_t n = data[0] % 5, at = 2;
        for (size_t i = 0; i < n && at < size; ++i) {
            size_t len = data[at++] % 40;
            built[i].usId = static_cast<uint16_t>(len * 7);
            std::string piece = text.substr(std::min(at, text.size()), len);
            std::memcpy(built[i].szText, piece.c_str(), piece.size() + 1);
            at += len;
        }
        char *whole = nullptr;
        if (BuildPrefString(&whole, static_cast<uint16_t>(n), built) == 0) {
            size_t length = std::strlen(whole);
            if (length)
                whole[data[1] % length] = static_cast<char>(data[size - 1] ? data[size - 1] : ' ');
            if (ParsePrefString(whole, &count, &pairs) == 0)
                std::free(pairs);
            pairs = nullptr;
        }
        std::free(whole);
    }

    for (int order : {NLS_DATE_MDY, NLS_DATE_DMY, NLS_DATE_YMD}) {
        AUNLSSETTINGS s{};
        AuNlsQuerySettings(&s);
        s.iDate = order;
        s.iTime = order == NLS_DATE_MDY ? NLS_CLOCK_12 : NLS_CLOCK_24;
        AuNlsSetSettings(&s);
        uint16_t a, b, c;
        NlsParseDate(text.c_str(), &a, &b, &c);
        NlsParseTime(text.c_str(), &a, &b, &c);
        Conversions(text);
    }
    uint16_t v[6];
    ParseTimestamp(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], text.c_str(), nullptr);
    NlsParseOimDate(text.c_str(), &v[0], &v[1], &v[2]);
    NlsParseOimTime(text.c_str(), &v[0], &v[1], &v[2]);
    OimDateToLong(text.c_str());
    OimTimeToLong(text.c_str());
    char stamp[OIM_TIMESTAMP_SIZE], date[11], time[11];
    ConvertToTimestamp(text.c_str(), text.c_str(), stamp);
    ConvertFromTimestamp(time, date, text.c_str());

    // Tokens at a delimiter taken from the input's first bytes.
    std::string delimiter = text.substr(0, text.empty() ? 0 : 1 + data[0] % 3);
    const char *cursor = nullptr;
    char token[9];
    for (int i = 0; i < 5000 && StrNextToken(text.c_str(), &cursor, token, delimiter.c_str(), sizeof token); ++i) {
    }
    std::string list = text;
    CountTokens(list.c_str());
    RemoveToken(list.data(), delimiter.c_str());
    char room[16] = "";
    AttachToken(room, text.c_str(), sizeof room);
    for (uint16_t n : {0, 1, 2, 3, 5, 16}) {
        char dest[16];
        StrCopy(dest, text.c_str(), n);
    }
    std::string digits = text;
    PlixStripLeadingZeros(digits.data());
    IsReservedClass(text.c_str());
    return 0;
}
