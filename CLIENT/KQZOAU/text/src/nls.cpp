// National dates, times and numbers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kqzaunls.h"
#include "kqzaustr.h"
#include "textint.h"
#include "textsvc.h"

using namespace kqz::au;

namespace kqz::au {
namespace {

// Constant-initialised, so that the base's start-up, whenever it runs, is never
// overwritten by a later initialisation of the defaults.
AUNLSSETTINGS g_nls = {NLS_DATE_MDY, '-', NLS_CLOCK_12, ':', "AM", "PM", '.', ',', "MM-DD-YY", "HH:MM:SS am/pm"};

// February stands at 28 here; NlsParseDate raises it to 29 for a leap year.
constexpr uint16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint32_t kMaxYear = 9999;
// Three placeholders of 30 characters together plus two separators make 32, which with the
// terminator just fills a pattern of NLS_PATTERN_SIZE (33).
constexpr size_t kPlaceholdersMax = 30;
constexpr const char *kInvalidDate = "Invalid date format indicator";
constexpr const char *kInvalidTime = "Invalid time format indicator";

// The four number characters of client text 20622: a sign that is dropped, a
// sign that is kept, the zero digit, and a character that alone stands for zero.
struct NumberChars {
    char dropped, kept, zero, zeroAlone;
};
// Guards g_number. Unlike the settings, the number characters are loaded on first use, possibly by
// several threads at once, so they need a lock.
std::mutex g_numberMutex;
std::optional<NumberChars> g_number;

// Loads the characters once and answers from the cache afterwards. Only a success is cached: while
// the text cannot be read or has fewer than four bytes, the result is empty and the next call
// tries again. The result is a copy, so callers use it after the lock is released.
std::optional<NumberChars> LoadNumberChars()
{
    std::lock_guard lk(g_numberMutex);
    if (!g_number) {
        std::string text;
        if (GetText(kTextNumberChars, text) && text.size() >= 4)
            g_number = NumberChars{text[0], text[1], text[2], text[3]};
    }
    return g_number;
}

// By this rule 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Takes no size: the caller must know that the buffer holds the text and its terminator.
void CopyOut(std::string_view text, char *buffer)
{
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
}

// Takes the caller's line, so that the log entry points to the check that failed and not to this
// helper.
void LogBuffer(uint32_t line)
{
    LogError(kSourceNls, line, kMsgBufferTooSmall, kMsgBufferTooSmall, kTextDateBuffer);
}

} // namespace

// Splits at each separator and drops empty fields, so "-5--7" gives "5" and "7", and an empty text
// gives no fields. The parts are views into the text, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        // After the last field this is one past the text's size, which ends the loop.
        start = end + 1;
    }
    return parts;
}

// Accepts digits only; an empty field, any other character or a value of 100000 or more gives no
// number. Leading zeros are allowed ("007" is 7).
std::optional<uint32_t> DecimalField(std::string_view field)
{
    if (field.empty())
        return std::nullopt;
    uint32_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Tested after every digit, so the value is below 100000 before the next multiplication
        // and cannot overflow, however long the field is.
        if (value >= 100000)
            return std::nullopt;
    }
    return value;
}

// Reads the digits a field starts with and ignores the rest: "30abc" gives 30. No digits, or a
// number DecimalField refuses, gives 0, so a caller cannot tell these from a real zero.
uint32_t LeadingNumber(std::string_view field)
{
    size_t n = 0;
    while (n < field.size() && field[n] >= '0' && field[n] <= '9')
        ++n;
    return DecimalField(field.substr(0, n)).value_or(0);
}

// Hands out the live settings, not a copy, to the conversions outside this file.
const AUNLSSETTINGS &Nls()
{
    return g_nls;
}

// Works on the time it is given rather than on the clock; NlsQueryDate supplies the current one.
// Size 9 is three two-digit fields, two separators and the terminator.
uint16_t QueryDateAt(const std::tm &local, uint16_t size, char *buffer)
{
    TraceScope trace("NlsQueryDate");
    if (size < 9 || !buffer) {
        LogBuffer(__LINE__);
        return kMsgBufferTooSmall;
    }
    int year = (local.tm_year + 1900) % 100, month = local.tm_mon + 1, day = local.tm_mday;
    int first = month, second = day, third = year;
    if (g_nls.iDate == NLS_DATE_DMY)
        first = day, second = month;
    else if (g_nls.iDate == NLS_DATE_YMD)
        first = year, second = month, third = day;
    char sep = g_nls.chDateSeparator;
    std::snprintf(buffer, size, "%02d%c%02d%c%02d", first, sep, second, sep, third);
    return 0;
}

// Asks for 11 bytes with either clock: eight for the time, two for the mark and one for the
// terminator.
uint16_t QueryTimeAt(const std::tm &local, uint16_t size, char *buffer)
{
    TraceScope trace("NlsQueryTime");
    if (size < 11 || !buffer) {
        LogBuffer(__LINE__);
        return kMsgBufferTooSmall;
    }
    int hours = local.tm_hour;
    const char *mark = "";
    if (g_nls.iTime != NLS_CLOCK_24) {
        // The mark is chosen before the hour is reduced, since the reduced hour no longer tells
        // the half of the day: 0 becomes 12 with the AM mark, 12 stays 12 with the PM mark, 13
        // becomes 1.
        mark = hours >= 12 ? g_nls.szPm : g_nls.szAm;
        hours %= 12;
        if (hours == 0)
            hours = 12;
    }
    char sep = g_nls.chTimeSeparator;
    std::snprintf(buffer, size, "%02d%c%02d%c%02d%s", hours, sep, local.tm_min, sep, local.tm_sec, mark);
    return 0;
}

// The number of characters decides, not the value: with century 20, "05" is 2005 but "005" is the
// year 5. Longer fields must lie between 1 and kMaxYear.
std::optional<uint32_t> YearOfField(std::string_view field, unsigned century)
{
    auto value = DecimalField(field);
    if (!value)
        return std::nullopt;
    if (field.size() <= 2)
        return century * 100 + *value;
    if (*value < 1 || *value > kMaxYear)
        return std::nullopt;
    return value;
}

// Empties the cache, so that the next LoadNumberChars reads the client text again.
void ForgetNumberChars()
{
    std::lock_guard lk(g_numberMutex);
    g_number.reset();
}

} // namespace kqz::au

KQZ_BEGIN_C

void AuNlsBuildSettings(AUNLSSETTINGS *s, const char *const ph[6])
{
    if (!s)
        return;
    // A missing array or entry counts as an empty placeholder, so the code below needs no null
    // checks for them.
    auto at = [&](int i) { return std::string_view(ph && ph[i] ? ph[i] : ""); };
    std::string date;
    if (at(0).size() + at(1).size() + at(2).size() <= kPlaceholdersMax) {
        std::string_view order[3];
        switch (s->iDate) {
        case NLS_DATE_MDY: order[0] = at(1), order[1] = at(0), order[2] = at(2); break;
        case NLS_DATE_DMY: order[0] = at(0), order[1] = at(1), order[2] = at(2); break;
        case NLS_DATE_YMD: order[0] = at(2), order[1] = at(1), order[2] = at(0); break;
        default: break;
        }
        // An unknown date order leaves the text empty, and the check below then turns it into the
        // invalid-format text.
        if (s->iDate >= NLS_DATE_MDY && s->iDate <= NLS_DATE_YMD)
            date = std::string(order[0]) + s->chDateSeparator + std::string(order[1]) + s->chDateSeparator +
                   std::string(order[2]);
    }
    if (date.empty() || date.size() >= NLS_PATTERN_SIZE)
        date = kInvalidDate;
    std::string time;
    if (at(3).size() + at(4).size() + at(5).size() <= kPlaceholdersMax &&
        (s->iTime == NLS_CLOCK_12 || s->iTime == NLS_CLOCK_24)) {
        time = std::string(at(3)) + s->chTimeSeparator + std::string(at(4)) + s->chTimeSeparator + std::string(at(5));
        if (s->iTime == NLS_CLOCK_12)
            time += std::string(" ") + s->szAm + "/" + s->szPm;
    }
    // Long placeholders with both marks would not fit the 33-byte pattern.
    if (time.empty() || time.size() >= NLS_PATTERN_SIZE)
        time = kInvalidTime;
    // The patterns are finished before the marks are changed to upper case below, so the time
    // pattern shows them in their stored spelling.
    CopyOut(date, s->szDatePattern);
    CopyOut(time, s->szTimePattern);
    s->szAm[NLS_MARK_SIZE - 1] = s->szPm[NLS_MARK_SIZE - 1] = 0;
    // NlsParseTime changes the typed text to upper case before it looks for a mark, so a mark kept
    // in lower case would never be found. The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF.
    for (char *mark : {s->szAm, s->szPm})
        for (char *p = mark; *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

void AuNlsSetSettings(const AUNLSSETTINGS *s)
{
    if (!s)
        return;
    g_nls = *s;
    // The marks and patterns are read as C strings later, so each is terminated here whatever the
    // caller passed.
    g_nls.szAm[NLS_MARK_SIZE - 1] = g_nls.szPm[NLS_MARK_SIZE - 1] = 0;
    g_nls.szDatePattern[NLS_PATTERN_SIZE - 1] = g_nls.szTimePattern[NLS_PATTERN_SIZE - 1] = 0;
}

void AuNlsQuerySettings(AUNLSSETTINGS *s)
{
    if (s)
        *s = g_nls;
}

// Takes no size: the buffer must have room for a whole pattern, up to NLS_PATTERN_SIZE bytes. The
// same holds for QueryTimeFmt.
void QueryDateFmt(char *pszBuffer)
{
    TraceScope trace("QueryDateFmt");
    if (pszBuffer)
        CopyOut(g_nls.szDatePattern, pszBuffer);
}

void QueryTimeFmt(char *pszBuffer)
{
    TraceScope trace("QueryTimeFmt");
    if (pszBuffer)
        CopyOut(g_nls.szTimePattern, pszBuffer);
}

uint16_t NlsQueryDate(uint16_t usSize, char *pszBuffer)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, so threads asking at the same time do not
    // share a result as they would with localtime.
    localtime_r(&now, &local);
    return QueryDateAt(local, usSize, pszBuffer);
}

uint16_t NlsQueryTime(uint16_t usSize, char *pszBuffer)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return QueryTimeAt(local, usSize, pszBuffer);
}

// Checks the characters, splits the text, places the fields by the national order and then checks
// them against the calendar. The outputs are written only after the last check.
uint32_t NlsParseDate(const char *pszText, uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay)
{
    TraceScope trace("NlsParseDate");
    if (!pszText || !pusYear || !pusMonth || !pusDay)
        return 0;
    std::string_view text(pszText);
    char sep = g_nls.chDateSeparator;
    bool digit = false;
    // Only digits and the date separator may occur; a blank or a sign refuses the whole text.
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != sep)
            return 0;
    }
    if (!digit)
        return 0;
    auto parts = SplitFields(text, sep);
    if (parts.size() != 3)
        return 0;
    // Starts with the positions for month-day-year. Any order other than MDY and DMY is read as
    // year-month-day.
    size_t yearAt = 2, monthAt = 0, dayAt = 1;
    if (g_nls.iDate == NLS_DATE_DMY)
        dayAt = 0, monthAt = 1;
    else if (g_nls.iDate != NLS_DATE_MDY)
        yearAt = 0, monthAt = 1, dayAt = 2;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The century comes from today's local date: during 2024 it is 20, so "99" means 2099.
    auto year = YearOfField(parts[yearAt], static_cast<unsigned>(local.tm_year + 1900) / 100);
    auto month = DecimalField(parts[monthAt]);
    auto day = DecimalField(parts[dayAt]);
    // The month's range must be checked before it is used as an index into kMonthDays.
    if (!year || !month || !day || *month < 1 || *month > 12)
        return 0;
    uint32_t length = kMonthDays[*month - 1];
    if (*month == 2 && IsLeapYear(*year))
        length = 29;
    // With the default settings "2-29-2024" passes and "2-29-2023" is refused.
    if (*day < 1 || *day > length)
        return 0;
    *pusYear = static_cast<uint16_t>(*year);
    *pusMonth = static_cast<uint16_t>(*month);
    *pusDay = static_cast<uint16_t>(*day);
    return 1;
}

// Writes a four-digit year, unlike NlsQueryDate. The upper limits keep the fields within the 11
// bytes; they are no calendar check, so February 31 is written as given.
uint32_t NlsBuildDate(uint16_t usYear, uint16_t usMonth, uint16_t usDay, char *pszBuffer, uint16_t usSize, const void *)
{
    TraceScope trace("NlsBuildDate");
    if (usSize < 11 || !pszBuffer || usYear > kMaxYear || usMonth > 12 || usDay > 31) {
        LogBuffer(__LINE__);
        return 0;
    }
    char sep = g_nls.chDateSeparator;
    switch (g_nls.iDate) {
    case NLS_DATE_MDY: std::snprintf(pszBuffer, usSize, "%02u%c%02u%c%04u", usMonth, sep, usDay, sep, usYear); break;
    case NLS_DATE_DMY: std::snprintf(pszBuffer, usSize, "%02u%c%02u%c%04u", usDay, sep, usMonth, sep, usYear); break;
    case NLS_DATE_YMD: std::snprintf(pszBuffer, usSize, "%04u%c%02u%c%02u", usYear, sep, usMonth, sep, usDay); break;
    default: break;
    }
    return 1;
}

// Cuts off a mark at the end, checks the remaining characters, then reads the fields and turns the
// hour into 0 to 23. Seconds may be left out and then count as 0; hours and minutes are required.
uint32_t NlsParseTime(const char *pszText, uint16_t *pusHours, uint16_t *pusMinutes, uint16_t *pusSeconds)
{
    TraceScope trace("NlsParseTime");
    if (!pszText || !pusHours || !pusMinutes || !pusSeconds)
        return 0;
    std::string text(pszText);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto stripBlanks = [&] {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    };
    stripBlanks();
    bool twelve = g_nls.iTime != NLS_CLOCK_24;
    std::string_view am(g_nls.szAm), pm(g_nls.szPm);
    bool hadAm = false, hadPm = false;
    if (twelve) {
        auto cutMark = [&](std::string_view mark) {
            size_t at = text.find(mark);
            // The callers below have already found the mark, so the position is valid here. The
            // first occurrence must end the text: "10:30 AM" passes, "AM 10:30" is refused.
            if (at + mark.size() != text.size())
                return false;
            text.resize(at);
            return true;
        };
        // An empty mark is skipped, because a search for an empty text always succeeds.
        if (!am.empty() && text.find(am) != std::string::npos) {
            if (!cutMark(am))
                return 0;
            hadAm = true;
        } else if (!pm.empty() && text.find(pm) != std::string::npos) {
            if (!cutMark(pm))
                return 0;
            hadPm = true;
        }
        // Removes the blanks between the digits and the mark just cut off; a blank left anywhere
        // else is refused by the loop below.
        stripBlanks();
    }
    char sep = g_nls.chTimeSeparator;
    bool digit = false;
    int separators = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == sep)
            ++separators;
        else
            return 0;
    }
    if (!digit || separators > 2)
        return 0;
    auto parts = SplitFields(text, sep);
    if (parts.size() < 2)
        return 0;
    uint32_t hours = LeadingNumber(parts[0]);
    uint32_t minutes = LeadingNumber(parts[1]);
    uint32_t seconds = parts.size() > 2 ? LeadingNumber(parts[2]) : 0;
    if (twelve) {
        if (hours < 1 || hours > 12)
            return 0;
        // Equal marks cannot tell the halves of the day apart, so the hour then stays as typed, as
        // it does without a mark. Otherwise "12:05 AM" gives hour 0, "1:30 PM" gives 13 and "12:30
        // PM" stays 12.
        if (am != pm) {
            if (hadAm && hours == 12)
                hours = 0;
            else if (hadPm && hours < 12)
                hours += 12;
        }
    } else if (hours > 23) {
        return 0;
    }
    if (minutes > 59 || seconds > 59)
        return 0;
    *pusHours = static_cast<uint16_t>(hours);
    *pusMinutes = static_cast<uint16_t>(minutes);
    *pusSeconds = static_cast<uint16_t>(seconds);
    return 1;
}

uint32_t NlsBuildTime(uint16_t usHours, uint16_t usMinutes, int16_t sSeconds, char *pszBuffer, uint16_t usSize,
                      const void *)
{
    TraceScope trace("NlsBuildTime");
    // The 11 bytes are asked for even when seconds or the mark are left out and the text would be
    // shorter.
    if (usSize < 11 || !pszBuffer || usHours > 23 || usMinutes > 59 || sSeconds > 59 || sSeconds < -1) {
        LogBuffer(__LINE__);
        return 0;
    }
    bool twelve = g_nls.iTime != NLS_CLOCK_24;
    const char *mark = "";
    unsigned hours = usHours;
    if (twelve) {
        // Uses the 24-hour value, so it must come before the hour is folded below: 0 becomes 12,
        // 13 becomes 1.
        if (*g_nls.szAm && hours < 12)
            mark = g_nls.szAm;
        else if (*g_nls.szPm && hours >= 12)
            mark = g_nls.szPm;
        if (hours == 0)
            hours = 12;
        else if (hours != 12)
            hours %= 12;
    }
    char sep = g_nls.chTimeSeparator;
    if (sSeconds == -1)
        std::snprintf(pszBuffer, usSize, "%02u%c%02u%s", hours, sep, usMinutes, mark);
    else
        std::snprintf(pszBuffer, usSize, "%02u%c%02u%c%02d%s", hours, sep, usMinutes, sep, sSeconds, mark);
    return 1;
}

// Works in place, and leaves the text alone when the number characters cannot be read.
void PlixStripLeadingZeros(char *pszText)
{
    TraceScope trace("PlixStripLeadingZeros");
    if (!pszText || !*pszText)
        return;
    auto chars = LoadNumberChars();
    if (!chars)
        return;
    // Reading starts at from and writing at keepTo. A dropped sign is skipped by reading only, a
    // kept sign by both. If the four characters were "+-0.", "-007" would read from 3 and write to
    // 1, giving "-7", and "0.5" would become ".5".
    size_t keepTo = 0, from = 0;
    if (pszText[0] == chars->dropped) {
        from = 1;
    } else if (pszText[0] == chars->kept) {
        keepTo = from = 1;
    }
    while (pszText[from] == chars->zero)
        ++from;
    // Source and destination overlap, which memmove allows and memcpy does not; the extra byte
    // carries the terminator.
    std::memmove(pszText + keepTo, pszText + from, std::strlen(pszText + from) + 1);
    std::string_view result(pszText);
    // When nothing is left but a kept sign or the character that alone means zero, one zero digit
    // is written: with the same characters "000" and "-0" both become "0". The two bytes fit, as
    // the text was not empty at the start.
    if (result.empty() || (result.size() == 1 && (result[0] == chars->kept || result[0] == chars->zeroAlone))) {
        pszText[0] = chars->zero;
        pszText[1] = 0;
    }
}

// Drops the separator wherever it stands, without checking the grouping. Writing never overtakes
// reading, so the buffer may be the text itself.
void StripThousandSeparator(const char *pszText, char *pszBuffer)
{
    TraceScope trace("StripThousandSeparator");
    if (!pszText || !pszBuffer)
        return;
    char *out = pszBuffer;
    for (const char *p = pszText; *p; ++p)
        if (*p != g_nls.chThousand)
            *out++ = *p;
    *out = 0;
}

KQZ_END_C
