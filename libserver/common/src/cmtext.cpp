// Fixed-field text, privilege sets, random numbers, item ids, time stamps
// and blob names.
//
// Item ids name temporary objects that concurrent children create on one
// object server, so two processes must never draw the same sequence: every
// process (a forked child too, which inherits its parent's memory) seeds from
// the kernel's random source mixed with its own process id.

#include "cmint.h"

#include "kqz/ascii.h"
#include "kqzprb.h"
#include "kqz/dos_nls.h"
#include "kqz/timestamp.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

using namespace kqz::llcm;

namespace {

// Plain comparisons keep the test to ASCII whatever the locale, and a negative char is simply not
// a letter; the C library's isupper must not be given one.
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for a character that is no hex digit, the terminator included; the loops over blob
// names rely on that to stop at the end of the text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each step can be undone (adding a constant, folding in a right shift, multiplying by an odd
// number), so two different inputs never give the same result.
uint64_t Mix(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One 64-bit random word: the kernel's random source, mixed with the process
// id so that even a failing source (then a clock-seeded sequence kept per
// process) gives each process its own values.
uint64_t RandomWord()
{
    static std::mutex lock;
    static uint64_t fallback = 0;
    static pid_t fallbackPid = 0;
    const pid_t pid = getpid();
    uint64_t word = 0;
    if (getrandom(&word, sizeof word, 0) == static_cast<ssize_t>(sizeof word))
        return word ^ Mix(static_cast<uint64_t>(pid));
    std::lock_guard lk(lock);
    // A forked child inherits the parent's sequence and its pid. The pid no longer matches, so the
    // child starts a sequence of its own instead of repeating the parent's.
    if (fallbackPid != pid) {
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        fallback = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(pid) << 32);
        fallbackPid = pid;
    }
    fallback += 0x9E3779B97F4A7C15ull;
    return Mix(fallback ^ static_cast<uint64_t>(pid));
}

// The state words of LLsLibRandom, per process.
struct LibRandomState {
    std::mutex lock;
    uint32_t a = 0, b = 0, c = 0;
    pid_t pid = 0;
};

LibRandomState &RandomState()
{
    static LibRandomState state;
    return state;
}

void ReportBlobName(ULONG line, size_t pos, const char *blob, const char *what, const char *expected)
{
    std::string position = std::to_string(pos);
    LLsPrbMSG(LLS_RC_BAD_BLOBNAME, 2, 0, nullptr, kSourceCommon, line, position.c_str(), blob + pos, what, expected);
}

} // namespace

extern "C" {

// Fills exactly n characters and adds no terminator: "AB" with n = 5 and '*' gives "AB***". A
// longer source is cut, a null one gives padding only, and n of 0 or less writes nothing.
char *LLsCopyPad(char *pDest, const char *pszSource, int16_t n, char chPad)
{
    if (!pDest)
        return pDest;
    int16_t i = 0;
    for (; pszSource && i < n && pszSource[i]; ++i)
        pDest[i] = pszSource[i];
    for (; i < n; ++i)
        pDest[i] = chPad;
    return pDest;
}

char *LLsStrTrimRight(char *pszText)
{
    if (!pszText)
        return pszText;
    for (size_t n = std::strlen(pszText); n > 0 && pszText[n - 1] == ' '; --n)
        pszText[n - 1] = '\0';
    return pszText;
}

void LLsProtToCntl(const char *pchText, uint8_t *pbSet)
{
    if (!pbSet)
        return;
    std::memset(pbSet, 0, LLS_PRIVSET_BYTES);
    if (!pchText)
        return;
    for (size_t n = 0; n < LLS_PRIVSET_CHARS && pchText[n]; ++n)
        if (pchText[n] == '1')
            pbSet[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8));
}

// Reverses LLsProtToCntl and writes all LLS_PRIVSET_CHARS characters without a terminator.
void LLsCntlToProt(const uint8_t *pbSet, char *pchText)
{
    if (!pbSet || !pchText)
        return;
    for (size_t n = 0; n < LLS_PRIVSET_CHARS; ++n)
        pchText[n] = (pbSet[n / 8] & (0x80u >> (n % 8))) ? '1' : '0';
}

APIRET LLsComparePrivileges(const uint8_t *pbHeld, const uint8_t *pbRequired)
{
    if (!pbHeld || !pbRequired)
        return LLS_RC_MISSING_ARGUMENT;
    for (size_t i = 0; i < LLS_PRIVSET_BYTES; ++i)
        if ((pbRequired[i] & pbHeld[i]) != pbRequired[i])
            return LLS_RC_PRIVILEGE_MISSING;
    return NO_ERROR;
}

APIRET LLsNLSstrupr(char *pszText)
{
    if (!pszText)
        return LLS_RC_MISSING_ARGUMENT;
    COUNTRYCODE cc{0, 0};
    return DosMapCase(static_cast<ULONG>(std::strlen(pszText)), &cc, pszText);
}

char *LLsCurrentDate(char *pszDate)
{
    if (!pszDate)
        return pszDate;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[48];
    // Month and day are padded with blanks, not zeros: month 7, day 3 begins " 7/ 3/". The
    // remainder keeps the year within its four places.
    std::snprintf(text, sizeof text, "%2d/%2d/%4d", tm.tm_mon + 1, tm.tm_mday, (tm.tm_year + 1900) % 10000);
    std::memcpy(pszDate, text, LLS_DATE_SIZE - 1);
    pszDate[LLS_DATE_SIZE - 1] = '\0';
    return pszDate;
}

uint32_t LLsLibRandom(uint32_t ulBound)
{
    LibRandomState &s = RandomState();
    std::lock_guard lk(s.lock);
    const pid_t pid = getpid();
    if (s.a == 0 || s.pid != pid) {
        uint64_t seed = RandomWord();
        // A fixed seed repeats the numbers, so that a test can foresee them.
        if (const char *fixed = std::getenv(LLS_RANDOM_SEED_SETTING); fixed && *fixed)
            seed = std::strtoull(fixed, nullptr, 10);
        // Setting the lowest bit keeps a from starting at zero, so the fixed seeds 2 and 3 give
        // the same numbers. The setting is read only when seeding, and a changed value has no
        // effect on a running sequence.
        s.a = static_cast<uint32_t>(seed) | 1u;
        s.b = ~static_cast<uint32_t>(seed >> 32);
        s.c = 0;
        s.pid = pid;
    }
    s.a = s.a << 1;
    s.a = s.b ^ s.a;
    s.b = s.b >> 1;
    s.b = s.a ^ s.b;
    s.c = s.c + ulBound;
    // Ends after two passes at the latest: if c is 0 too, it has become 1 for the second.
    while (s.a == 0) {
        s.a = s.c;
        s.c = s.c + 1;
    }
    // The whole range: b + 1 would wrap to 0.
    if (ulBound == UINT32_MAX)
        return s.a;
    // The bound itself can be drawn: 9 gives 0 to 9, and 0 gives 0. With a fixed seed of 1, a
    // starts as 1 and b as 0xFFFFFFFF; a first call with bound 9 makes a 0xFFFFFFFD, which is
    // 4294967293, and returns 3.
    return s.a % (ulBound + 1u);
}

void LLsGenDocID(char *pchItemId)
{
    if (!pchItemId)
        return;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int half = 0; half < 2; ++half) {
        uint64_t word = RandomWord();
        char *out = pchItemId + half * 8;
        // Each half is a capital letter and seven digits, such as 42 giving "0000042" after its
        // letter. This meets the id checks in LLsGenerateBlobName. The 16 characters get no
        // terminator.
        out[0] = kLetters[(word >> 40) % 26];
        // Right-aligned with leading zeros: every number gives its own digits.
        uint32_t number = static_cast<uint32_t>(word % 10000000u);
        for (int i = 7; i >= 1; --i) {
            out[i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
    }
}

void LLsCurTimeStamp(char *pchTimestamp)
{
    if (!pchTimestamp)
        return;
    static_assert(LLS_TIMESTAMP_LEN == kqz::kTimestampLen);
    kqz::CurrentTimestamp(pchTimestamp);
}

// Checks the form only, digits and separators at their places; a month of 99 passes. The answer is
// 1 for valid and 0 for invalid, the reverse of the return codes elsewhere.
ULONG LLsValidateTimeStamp(const char *pchText)
{
    if (!pchText)
        return 0;
    for (size_t i = 0; i < LLS_TIMESTAMP_LEN; ++i) {
        const char c = pchText[i];
        if (i == 4 || i == 7 || i == 10) {
            if (c != '-')
                return 0;
        } else if (i == 13 || i == 16 || i == 19) {
            if (c != '.')
                return 0;
        } else if (!IsDigit(c)) {
            return 0; // also stops at a terminator before the end
        }
    }
    return 1;
}

APIRET LLsGenerateBlobName(const char *pszItemId, const char *pszRepType, uint32_t ulPartNumber, uint16_t usVersion,
                           char *pszBlobName)
{
    if (!pszBlobName)
        return LLS_RC_MISSING_ARGUMENT;
    // Cleared first, so every later refusal leaves an empty name. Looking one character past the
    // id length then catches ids that are too long as well as too short.
    std::memset(pszBlobName, 0, LLS_BLOBNAME_SIZE);
    if (!pszItemId || strnlen(pszItemId, LLS_ITEMID_LEN + 1) != LLS_ITEMID_LEN ||
        std::memchr(pszItemId, ' ', LLS_ITEMID_LEN) || !IsUpper(pszItemId[0]) || !IsUpper(pszItemId[8])) {
        LLsPrbMSG(LLS_RC_BAD_ITEMID, 2, 0, nullptr, kSourceCommon, __LINE__, Text(pszItemId));
        return LLS_RC_BAD_ITEMID;
    }
    std::string rep = pszRepType ? std::string(pszRepType, strnlen(pszRepType, LLS_REPTYPE_LEN)) : std::string();
    while (!rep.empty() && rep.back() == ' ')
        rep.pop_back();
    rep = kqz::AsciiUpper(rep);
    if (rep.empty() || rep.find(' ') != std::string::npos || !IsUpper(rep[0])) {
        LLsPrbMSG(LLS_RC_BAD_REPTYPE, 2, 0, nullptr, kSourceCommon, __LINE__, rep.c_str());
        return LLS_RC_BAD_REPTYPE;
    }
    char part[16];
    // A part group holds at most seven hex digits, so an eighth goes into a group of its own:
    // 0x12345678 becomes "P1234567.P8", while 0x2A is just "P2A".
    if (ulPartNumber > 0x0FFFFFFFu)
        std::snprintf(part, sizeof part, "P%07X.P%X", ulPartNumber >> 4, ulPartNumber & 0xFu);
    else
        std::snprintf(part, sizeof part, "P%X", ulPartNumber);
    // At most 8 + 1 + 8 + 1 + 8 + 1 + 10 + 1 + 5 = 43 characters.
    std::snprintf(pszBlobName, LLS_BLOBNAME_SIZE, "%.8s.%.8s.%s.%s.V%X", pszItemId, pszItemId + 8, rep.c_str(), part,
                  static_cast<unsigned>(usVersion));
    return NO_ERROR;
}

APIRET LLsExtractPartFromBlobName(const char *pszBlobName, char *pchItemId, char *pchRepType, uint32_t *pulPartNumber,
                                  uint16_t *pusVersion)
{
    if (!pszBlobName || !pchItemId || !pchRepType || !pulPartNumber || !pusVersion)
        return LLS_RC_MISSING_ARGUMENT;
    std::memset(pchItemId, ' ', LLS_ITEMID_LEN);
    std::memset(pchRepType, ' ', LLS_REPTYPE_LEN);
    // Positions past the terminator read as the terminator, never beyond it.
    const size_t len = strnlen(pszBlobName, LLS_BLOBNAME_SIZE);
    const std::string blob(pszBlobName, len);
    auto at = [&](size_t i) { return i < len ? blob[i] : '\0'; };
    auto fail = [&](ULONG line, size_t pos, const char *what, const char *expected) {
        ReportBlobName(line, pos < len ? pos : len, blob.c_str(), what, expected);
        return static_cast<APIRET>(LLS_RC_BAD_BLOBNAME);
    };

    // The periods at 8 and 17 are checked before copying; finding the second proves that both id
    // halves lie within the text.
    if (at(8) != '.')
        return fail(__LINE__, 8, "Separator", "Period");
    if (at(17) != '.')
        return fail(__LINE__, 17, "Separator", "Period");
    if (!IsUpper(at(0)))
        return fail(__LINE__, 0, "ItemName", "Uppercase Alpha");
    if (!IsUpper(at(9)))
        return fail(__LINE__, 9, "ItemName", "Uppercase Alpha");
    std::memcpy(pchItemId, blob.data(), 8);
    std::memcpy(pchItemId + 8, blob.data() + 9, 8);
    if (!IsUpper(at(18)))
        return fail(__LINE__, 18, "RepType", "Uppercase Alpha");

    size_t pos = 18;
    while (pos < 26 && at(pos) != '.' && at(pos) != '\0')
        ++pos;
    if (at(pos) != '.')
        return fail(__LINE__, pos, "Separator", "Period");
    std::memcpy(pchRepType, blob.data() + 18, pos - 18);
    if (at(++pos) != 'P')
        return fail(__LINE__, pos, "Part Number", "Letter 'P'");

    uint32_t partNumber = 0;
    size_t digits = 0;
    // A terminator is no hex digit and fails here, so a name cut short in the part number is
    // refused.
    for (++pos; digits < 7 && at(pos) != '.'; ++pos, ++digits) {
        int v = HexValue(at(pos));
        if (v < 0)
            return fail(__LINE__, pos, "Part Number", "Hex Digit");
        partNumber = partNumber * 16 + static_cast<uint32_t>(v);
    }
    if (digits == 0)
        return fail(__LINE__, pos, "Part Number", "Hex Digit");
    if (at(pos) != '.')
        return fail(__LINE__, pos, "Separator", "Period");
    const size_t group = pos;

    size_t version;
    // A second group is accepted only after seven full digits, as LLsGenerateBlobName writes it:
    // 0x1234567 and 8 join to 0x12345678, but "P2A.P8" is refused.
    if (at(group + 1) == 'P') {
        if (digits != 7)
            return fail(__LINE__, group + 1, "Version Num", "Letter 'V'");
        int v = HexValue(at(group + 2));
        if (v < 0)
            return fail(__LINE__, group + 2, "Part Number", "Hex Digit");
        if (at(group + 3) != '.')
            return fail(__LINE__, group + 3, "Separator", "Period");
        if (at(group + 4) != 'V')
            return fail(__LINE__, group + 4, "Version Num", "Letter 'V'");
        partNumber = partNumber * 16 + static_cast<uint32_t>(v);
        version = group + 5;
    } else if (at(group + 1) == 'V') {
        version = group + 2;
    } else {
        return fail(__LINE__, group + 1, "Part/Version", "Letter 'P'or'V'");
    }

    uint32_t versionNumber = 0;
    size_t vdigits = 0;
    // Four hex digits at most, so the value always fits the 16-bit version. Part number and
    // version are stored only after this last check, while the id and type fields may already be
    // filled when a later check fails.
    for (; vdigits < 4 && HexValue(at(version + vdigits)) >= 0; ++vdigits)
        versionNumber = versionNumber * 16 + static_cast<uint32_t>(HexValue(at(version + vdigits)));
    if (vdigits == 0)
        return fail(__LINE__, version, "Version Num", "Hex Digit");

    *pulPartNumber = partNumber;
    *pusVersion = static_cast<uint16_t>(versionNumber);
    return NO_ERROR;
}

} // extern "C"
