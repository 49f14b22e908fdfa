// The library's value forms of dates, times, numbers and time stamps, and the
// conversion of display texts to and from them.
#include <cstdio>
#include <cstring>
#include <string>

#include <kqzdbcs.h>

#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "textint.h"
#include "textsvc.h"

using namespace kqz::au;

namespace {

// These three count characters without the terminator; the OIM_..._SIZE values include it.
constexpr size_t kOimDateChars = 10;
constexpr size_t kOimTimeChars = 8;
constexpr size_t kTimestampChars = 26;
constexpr const char *kSixBlanks = "      ";
constexpr uint32_t kMaxSize = 0xFFFF;

// Reads three numbers of a library date or time; false with fewer parts.
bool ThreeNumbers(std::string_view text, char sep, uint32_t out[3])
{
    // Empty fields do not count, so "2024--05" has too few parts; parts after the third are
    // ignored.
    auto parts = SplitFields(text, sep);
    if (parts.size() < 3)
        return false;
    // No range is checked here, and a part that starts with no digit gives 0.
    for (int i = 0; i < 3; ++i)
        out[i] = LeadingNumber(parts[i]);
    return true;
}

// Removes the national thousands separator everywhere, whatever the grouping.
std::string WithoutThousands(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != Nls().chThousand)
            out += c;
    return out;
}

// Sets up the result: the size the type needs when none was given, a block
// when no buffer was given. False when the block cannot be had.
bool SetUpResult(char **result, uint16_t *size, size_t need)
{
    // The size must be settled first, because the block is allocated with it. A caller's own size
    // is kept even when it is smaller than the need, so whatever writes the value must check
    // against the size and not rely on the need.
    if (*size == 0) {
        if (need > kMaxSize)
            return false;
        *size = static_cast<uint16_t>(need);
    }
    if (!*result) {
        *result = static_cast<char *>(Alloc(*size, __LINE__));
        if (!*result)
            return false;
    }
    return true;
}

// Writes a whole value into the result; false when it does not fit.
bool PutWhole(std::string_view value, char *result, uint16_t size)
{
    // The extra one is the terminator: "12345" needs a size of 6.
    if (value.size() + 1 > size)
        return false;
    std::memcpy(result, value.data(), value.size());
    result[value.size()] = 0;
    return true;
}

// The conversions ask this before they set up a result, so an unknown type leaves the caller's
// pointer and size unchanged.
bool ValidType(uint16_t type)
{
    switch (type) {
    case OIM_TYPE_TEXT:
    case OIM_TYPE_VARTEXT:
    case OIM_TYPE_LONGTEXT:
    case OIM_TYPE_SHORT:
    case OIM_TYPE_LONG:
    case OIM_TYPE_DECIMAL:
    case OIM_TYPE_DATE:
    case OIM_TYPE_TIME: return true;
    default: return false;
    }
}

// A plain range test, independent of the locale and valid for negative char values, unlike
// isdigit.
bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// A date or time of the value form into its three parts; nothing is written
// unless the whole text parses.
uint32_t ParseThreeParts(const char *pszText, size_t maxChars, char separator, uint16_t *a, uint16_t *b, uint16_t *c)
{
    if (!pszText || !a || !b || !c)
        return 0;
    uint32_t n[3];
    // Looks at no more than maxChars characters, so the text may go on after the value: with 10,
    // the date at the front of a time stamp is read and the rest ignored.
    if (!ThreeNumbers(std::string_view(pszText, strnlen(pszText, maxChars)), separator, n))
        return 0;
    *a = static_cast<uint16_t>(n[0]);
    *b = static_cast<uint16_t>(n[1]);
    *c = static_cast<uint16_t>(n[2]);
    return 1;
}

} // namespace

KQZ_BEGIN_C

uint32_t NlsParseOimDate(const char *pszText, uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay)
{
    TraceScope trace("NlsParseOimDate");
    return ParseThreeParts(pszText, kOimDateChars, '-', pusYear, pusMonth, pusDay);
}

uint32_t NlsBuildOimDate(uint16_t usYear, uint16_t usMonth, uint16_t usDay, char *pszBuffer, uint16_t usSize,
                         const void *)
{
    TraceScope trace("NlsBuildOimDate");
    // Values too wide for the form would not fit the 11 bytes.
    if (!pszBuffer || usSize < OIM_DATE_SIZE || usYear > 9999 || usMonth > 99 || usDay > 99) {
        LogError(kSourceNls, __LINE__, kMsgBufferTooSmall, kMsgBufferTooSmall, kTextDateBuffer);
        return 0;
    }
    std::snprintf(pszBuffer, usSize, "%04u-%02u-%02u", usYear, usMonth, usDay);
    return 1;
}

uint32_t NlsParseOimTime(const char *pszText, uint16_t *pusHours, uint16_t *pusMinutes, uint16_t *pusSeconds)
{
    TraceScope trace("NlsParseOimTime");
    return ParseThreeParts(pszText, kOimTimeChars, '.', pusHours, pusMinutes, pusSeconds);
}

uint32_t NlsBuildOimTime(uint16_t usHours, uint16_t usMinutes, uint16_t usSeconds, char *pszBuffer, uint16_t usSize,
                         const void *)
{
    TraceScope trace("NlsBuildOimTime");
    // As with the date, 99 is a limit of width, not of the clock.
    if (!pszBuffer || usSize < OIM_TIME_SIZE || usHours > 99 || usMinutes > 99 || usSeconds > 99) {
        LogError(kSourceNls, __LINE__, kMsgBufferTooSmall, kMsgBufferTooSmall, kTextDateBuffer);
        return 0;
    }
    std::snprintf(pszBuffer, usSize, "%02u.%02u.%02u", usHours, usMinutes, usSeconds);
    return 1;
}

// Gives a key that grows with the date, not a count of days. A null text or one with fewer than
// three parts gives 0 and so sorts before real dates.
int32_t OimDateToLong(const char *pszText)
{
    TraceScope trace("OimDateToLong");
    uint32_t n[3];
    if (!pszText || !ThreeNumbers(pszText, '-', n))
        return 0;
    // 372 is 12 times 31, so each month has 31 places and the order holds across month and year
    // ends: 2024-02-29 gives 753019 and 2024-03-01 gives 753022.
    return static_cast<int32_t>(n[0] * 372 + n[1] * 31 + n[2]);
}

int32_t OimTimeToLong(const char *pszText)
{
    TraceScope trace("OimTimeToLong");
    if (!pszText)
        return 0;
    auto parts = SplitFields(pszText, '.');
    if (parts.size() < 3)
        return 0;
    // Only the first two characters of the third part count as seconds. "10.30.15" gives 36000 +
    // 1800 + 15 = 37815.
    uint32_t seconds = LeadingNumber(parts[2].substr(0, 2));
    return static_cast<int32_t>(LeadingNumber(parts[0]) * 3600 + LeadingNumber(parts[1]) * 60 + seconds);
}

// Tells the length a text needs as a given type. Types 1 and 9 are not among the cases, so they
// are logged and refused like an unknown type.
uint32_t DetermineOimLength(const char *pszText, uint16_t usType, uint16_t *pusLength)
{
    TraceScope trace("DetermineOimLength");
    if (!pszText || !pusLength)
        return 0;
    size_t length = std::strlen(pszText);
    size_t result;
    switch (usType) {
    case OIM_TYPE_VARTEXT: result = length + 1; break;
    case OIM_TYPE_SHORT: result = 2; break;
    case OIM_TYPE_LONG: result = 4; break;
    // Counts what is left without the separators, plus the terminator: with "," as separator,
    // "1,234" gives 5.
    case OIM_TYPE_DECIMAL: result = WithoutThousands(pszText).size() + 1; break;
    case OIM_TYPE_DATE: result = 11; break;
    case OIM_TYPE_TIME: result = 15; break;
    default: {
        std::string type = std::to_string(usType);
        LogError(kSourceOim, __LINE__, kMsgBadType, 0, kTextBadType, type.c_str());
        return 0;
    }
    }
    // The length goes out in 16 bits; a larger one is refused rather than cut to a wrong small
    // number.
    if (result > kMaxSize)
        return 0;
    *pusLength = static_cast<uint16_t>(result);
    return 1;
}

// Turns a display text in national form into the library form. Each type sets up the result first
// and converts afterwards, so a text that does not parse can still leave a new block in the
// caller's pointer, which the caller then has to release.
uint32_t ConvertToOim(const char *pszText, uint16_t usType, char **ppszResult, uint16_t *pusSize)
{
    TraceScope trace("ConvertToOim");
    if (!pszText || !ppszResult || !pusSize)
        return 0;
    size_t length = std::strlen(pszText);
    // Handled before the type is checked: an empty text gives an empty result for every type, even
    // an unknown one.
    if (length == 0) {
        if (!SetUpResult(ppszResult, pusSize, 1))
            return 0;
        (*ppszResult)[0] = 0;
        return 1;
    }
    if (!ValidType(usType))
        return 0;
    const AUNLSSETTINGS &nls = Nls();
    switch (usType) {
    case OIM_TYPE_TEXT:
    case OIM_TYPE_VARTEXT:
    case OIM_TYPE_LONGTEXT:
        if (!SetUpResult(ppszResult, pusSize, length + 1))
            return 0;
        StrCopy(*ppszResult, pszText, *pusSize);
        return 1;
    case OIM_TYPE_SHORT:
    case OIM_TYPE_LONG:
    case OIM_TYPE_DECIMAL: {
        bool decimal = usType == OIM_TYPE_DECIMAL;
        // Counts the text with its separators, so it is an upper bound: six blanks and the
        // terminator make 7, and decimals get three bytes to spare.
        if (!SetUpResult(ppszResult, pusSize, length + (decimal ? 10 : 7)))
            return 0;
        // The separators must go before the decimal character is replaced. Where "." groups and
        // "," is the decimal character, "1.234,5" becomes "1234,5" and then "1234.5"; in the other
        // order the new point would be removed too.
        std::string value = WithoutThousands(pszText);
        if (decimal) {
            size_t at = value.find(nls.chDecimal);
            if (at != std::string::npos)
                value[at] = '.';
        }
        // The trailing blanks are part of the value, so a caller's own buffer must have room for
        // them: "42" needs 9 bytes.
        return PutWhole(value + kSixBlanks, *ppszResult, *pusSize) ? 1 : 0;
    }
    case OIM_TYPE_DATE: {
        if (!SetUpResult(ppszResult, pusSize, OIM_DATE_SIZE))
            return 0;
        uint16_t y, m, d;
        // The build runs only after a successful parse, so the three variables are never read
        // unset. With the default settings "5-17-2024" becomes "2024-05-17".
        return NlsParseDate(pszText, &y, &m, &d) && NlsBuildOimDate(y, m, d, *ppszResult, *pusSize, nullptr) ? 1 : 0;
    }
    case OIM_TYPE_TIME: {
        if (!SetUpResult(ppszResult, pusSize, OIM_DATE_SIZE))
            return 0;
        uint16_t h, m, s;
        // The clock's mark is resolved by the parse: with the default settings "1:30 PM" becomes
        // "13.30.00".
        return NlsParseTime(pszText, &h, &m, &s) && NlsBuildOimTime(h, m, s, *ppszResult, *pusSize, nullptr) ? 1 : 0;
    }
    default: return 0;
    }
}

// The way back, from the library form to the display form, with the same set-up of the result and
// the same handling of an empty text as ConvertToOim.
uint32_t ConvertFromOim(char *pszText, uint16_t usType, char **ppszResult, uint16_t *pusSize)
{
    TraceScope trace("ConvertFromOim");
    if (!pszText || !ppszResult || !pusSize)
        return 0;
    size_t length = std::strlen(pszText);
    if (length == 0) {
        if (!SetUpResult(ppszResult, pusSize, 1))
            return 0;
        (*ppszResult)[0] = 0;
        return 1;
    }
    if (!ValidType(usType))
        return 0;
    switch (usType) {
    case OIM_TYPE_TEXT:
    case OIM_TYPE_VARTEXT:
    case OIM_TYPE_LONGTEXT:
    case OIM_TYPE_SHORT:
    case OIM_TYPE_LONG:
        if (!SetUpResult(ppszResult, pusSize, length + 1))
            return 0;
        StrCopy(*ppszResult, pszText, *pusSize);
        return 1;
    case OIM_TYPE_DECIMAL: {
        // Done before the size is worked out, so the need follows the stripped text. The caller's
        // text stays changed even when the result is refused afterwards.
        PlixStripLeadingZeros(pszText);
        std::string value(pszText);
        if (!SetUpResult(ppszResult, pusSize, value.size() + 4))
            return 0;
        // Only the decimal point is translated; no thousands separators are put in.
        size_t at = value.find('.');
        if (at != std::string::npos)
            value[at] = Nls().chDecimal;
        return PutWhole(value, *ppszResult, *pusSize) ? 1 : 0;
    }
    case OIM_TYPE_DATE: {
        if (!SetUpResult(ppszResult, pusSize, OIM_DATE_SIZE))
            return 0;
        uint16_t y, m, d;
        return NlsParseOimDate(pszText, &y, &m, &d) && NlsBuildDate(y, m, d, *ppszResult, *pusSize, nullptr) ? 1 : 0;
    }
    case OIM_TYPE_TIME: {
        // 11 bytes is also the least NlsBuildTime accepts, as it reserves room for the mark even
        // with the 24-hour clock.
        if (!SetUpResult(ppszResult, pusSize, OIM_DATE_SIZE))
            return 0;
        uint16_t h, m, s;
        // Eight characters with two separators leave at most four digits for the seconds, so the
        // cast cannot give a negative number that would pass as "no seconds"; NlsBuildTime refuses
        // those above 59. With the default settings "13.30.00" becomes "01:30:00PM".
        return NlsParseOimTime(pszText, &h, &m, &s) &&
                       NlsBuildTime(h, m, static_cast<int16_t>(s), *ppszResult, *pusSize, nullptr)
                   ? 1
                   : 0;
    }
    default: return 0;
    }
}

uint32_t BuildTimestamp(uint16_t usYear, uint16_t usMonth, uint16_t usDay, uint16_t usHours, uint16_t usMinutes,
                        uint16_t usSeconds, char *pszBuffer, uint16_t usSize, const void *)
{
    TraceScope trace("BuildTimestamp");
    // The day is checked against 31 only, whatever the month.
    if (!pszBuffer || usSize < OIM_TIMESTAMP_SIZE || usMonth < 1 || usMonth > 12 || usDay < 1 || usDay > 31 ||
        usHours > 23 || usMinutes > 59 || usSeconds > 59)
        return 0;
    // Built here first, so the caller's buffer stays untouched when the text turns out too long: a
    // five-digit year makes 27 characters and needs 28 bytes.
    char text[40];
    int n = std::snprintf(text, sizeof text, "%u-%02u-%02u-%02u.%02u.%02u.000000", usYear, usMonth, usDay, usHours,
                          usMinutes, usSeconds);
    if (n < 0 || static_cast<size_t>(n) + 1 > usSize)
        return 0;
    std::memcpy(pszBuffer, text, static_cast<size_t>(n) + 1);
    return 1;
}

uint32_t ParseTimestamp(uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay, uint16_t *pusHours,
                        uint16_t *pusMinutes, uint16_t *pusSeconds, const char *pszText, const void *)
{
    TraceScope trace("ParseTimestamp");
    if (!pszText || !pusYear || !pusMonth || !pusDay || !pusHours || !pusMinutes || !pusSeconds)
        return 0;
    // Never reads past the 26th character; what follows it is ignored.
    if (strnlen(pszText, kTimestampChars) < kTimestampChars)
        return 0;
    for (size_t i = 0; i < kTimestampChars; ++i) {
        // The character required at this place, or 0 where a digit must stand.
        char want = i == 4 || i == 7 || i == 10 ? '-' : i == 13 || i == 16 || i == 19 ? '.' : 0;
        if (want ? pszText[i] != want : !Digit(pszText[i]))
            return 0;
    }
    // Every place has been checked, so the fields can be read at fixed positions. The last six
    // digits must be there but are not returned. Values are not checked for range: month 13 passes
    // here.
    std::string_view t(pszText, kTimestampChars);
    *pusYear = static_cast<uint16_t>(LeadingNumber(t.substr(0, 4)));
    *pusMonth = static_cast<uint16_t>(LeadingNumber(t.substr(5, 2)));
    *pusDay = static_cast<uint16_t>(LeadingNumber(t.substr(8, 2)));
    *pusHours = static_cast<uint16_t>(LeadingNumber(t.substr(11, 2)));
    *pusMinutes = static_cast<uint16_t>(LeadingNumber(t.substr(14, 2)));
    *pusSeconds = static_cast<uint16_t>(LeadingNumber(t.substr(17, 2)));
    return 1;
}

// Takes both texts in the user's national form. No size is passed, so the buffer must hold
// OIM_TIMESTAMP_SIZE bytes; it is written only when both texts parse.
uint32_t ConvertToTimestamp(const char *pszTime, const char *pszDate, char *pszBuffer)
{
    TraceScope trace("ConvertToTimestamp");
    uint16_t y, mo, d, h, mi, s;
    return NlsParseDate(pszDate, &y, &mo, &d) && NlsParseTime(pszTime, &h, &mi, &s) &&
                   BuildTimestamp(y, mo, d, h, mi, s, pszBuffer, OIM_TIMESTAMP_SIZE, nullptr)
               ? 1
               : 0;
}

uint32_t ConvertFromTimestamp(char *pszTime, char *pszDate, const char *pszTimestamp)
{
    TraceScope trace("ConvertFromTimestamp");
    uint16_t y, mo, d, h, mi, s;
    // Both outputs must hold 11 bytes. Values out of range, which ParseTimestamp lets through, are
    // refused by the two build routines. The date is written first, so an hour of 24 gives 0 with
    // the date already filled in.
    return ParseTimestamp(&y, &mo, &d, &h, &mi, &s, pszTimestamp, nullptr) &&
                   NlsBuildDate(y, mo, d, pszDate, OIM_DATE_SIZE, nullptr) &&
                   NlsBuildTime(h, mi, static_cast<int16_t>(s), pszTime, OIM_DATE_SIZE, nullptr)
               ? 1
               : 0;
}

KQZ_END_C
