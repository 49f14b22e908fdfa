// The storage-entity settings dialogs' rules that need no window.
#include "kqzsasmsdlg2.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kqz::sa {
namespace {

constexpr size_t kZeroWordCompare = 10;
constexpr size_t kClassChars = sizeof(SMSTRANSITION::szStgClassName) - 1;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameIgnoringCase(std::string_view a, std::string_view b, size_t max)
{
    a = a.substr(0, std::min(a.size(), max));
    b = b.substr(0, std::min(b.size(), max));
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

int16_t SmsMcSequenceOf(std::string_view text)
{
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Hundredths, counted exactly: two digits after the point are all that count.
    int64_t hundredths = 0;
    size_t i = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        hundredths = std::min<int64_t>(hundredths * 10 + (text[i] - '0'), int64_t{1} << 40);
    hundredths *= 100;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && IsDigit(text[i]))
            hundredths += (text[i++] - '0') * 10;
        if (i < text.size() && IsDigit(text[i]))
            hundredths += text[i] - '0';
    }
    if (negative)
        hundredths = -hundredths;
    return static_cast<int16_t>(
        std::clamp<int64_t>(hundredths, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t SmsMcDaysOf(std::string_view text, std::string_view zeroWord)
{
    if (!zeroWord.empty() && SameIgnoringCase(text, zeroWord, kZeroWordCompare))
        return 0;
    text = Trimmed(text);
    int64_t days = 0;
    for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i)
        days = std::min<int64_t>(days * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(days);
}

std::string SmsMcSequenceText(int16_t sequence)
{
    return std::to_string(static_cast<uint16_t>(sequence / 100));
}

std::string SmsMcDaysText(int32_t days, std::string_view zeroWord)
{
    if (days == 0)
        return std::string(zeroWord);
    return std::to_string(static_cast<uint16_t>(days & 0xFFFF));
}

bool SmsMcApplyUsable(uint32_t flags)
{
    return flags == (kSmsMcHasName | kSmsMcHasRowClass) || flags == (kSmsMcHasName | kSmsMcHasFinal) ||
           flags == (kSmsMcHasName | kSmsMcHasRowClass | kSmsMcHasFinal);
}

std::vector<SmsTransition> SmsMcTransitionsOf(const SMSMGTCLASS &mc)
{
    std::vector<SmsTransition> out;
    if (!mc.pTransitions)
        return out;
    for (USHORT i = 0; i < mc.usTransCount; ++i) {
        const SMSTRANSITION &t = mc.pTransitions[i];
        out.push_back(
            {static_cast<int32_t>(t.ulDays), std::string(t.szStgClassName, strnlen(t.szStgClassName, kClassChars))});
    }
    return out;
}

size_t SmsMcRows::Show(size_t from)
{
    if (from >= rows.size())
        from = rows.size();
    first = from;
    // Blank rows carry the number their line shows, as if it had been typed.
    for (size_t line = 0; line < kSmsMcLines; ++line) {
        const size_t at = from + line;
        if (at >= rows.size())
            rows.push_back({});
        SmsMcRow &r = rows[at];
        if (r.storageClass.empty() && r.sequence <= 0)
            r.sequence = static_cast<int16_t>(std::min<size_t>((at + 1) * 100, std::numeric_limits<int16_t>::max()));
    }
    return first;
}

SmsMcRow *SmsMcRows::RowOfLine(size_t line)
{
    if (line >= kSmsMcLines || first + line >= rows.size())
        return nullptr;
    return &rows[first + line];
}

void SmsMcRows::Sort()
{
    std::vector<SmsMcRow> kept;
    for (SmsMcRow &r : rows)
        if (r.Complete())
            kept.push_back(std::move(r));
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SmsMcRow &a, const SmsMcRow &b) { return a.sequence < b.sequence; });
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i].sequence = static_cast<int16_t>(std::min<size_t>((i + 1) * 100, std::numeric_limits<int16_t>::max()));
    rows = std::move(kept);
    first = 0;
}

bool SmsMcRows::NextPage()
{
    const size_t next = first + kSmsMcLines;
    if (next < rows.size()) {
        Show(next);
        return false;
    }
    Show(rows.size());
    return true;
}

bool SmsMcRows::PreviousPage()
{
    Show(first > kSmsMcLines ? first - kSmsMcLines : 0);
    return first == 0;
}

void SmsMcRows::Load(const std::vector<SmsTransition> &transitions, const std::vector<std::string> &finalChoices,
                     std::string *final)
{
    rows.clear();
    first = 0;
    final->clear();
    if (transitions.empty())
        return;
    size_t asRows = transitions.size();
    const std::string &last = transitions.back().storageClass;
    if (!last.empty() && std::find(finalChoices.begin(), finalChoices.end(), last) != finalChoices.end()) {
        *final = last;
        --asRows;
    }
    for (size_t i = 0; i < asRows; ++i)
        rows.push_back({static_cast<int16_t>(std::min<size_t>((i + 1) * 100, std::numeric_limits<int16_t>::max())),
                        transitions[i].storageClass, transitions[i].days});
    if (rows.empty())
        rows.push_back({});
}

std::vector<SmsTransition> SmsMcRows::Transitions(const std::string &final) const
{
    std::vector<SmsTransition> out;
    for (const SmsMcRow &r : rows)
        if (r.Complete())
            out.push_back({r.days, r.storageClass.substr(0, kClassChars)});
    if (!final.empty())
        out.push_back({0, final.substr(0, kClassChars)});
    return out;
}

std::string SmsTrimmedName(std::string_view text, size_t max)
{
    std::string s(Trimmed(text));
    if (s.size() > max)
        s.resize(max);
    return std::string(Trimmed(s));
}

std::string SmsUpperName(std::string_view text, size_t max)
{
    std::string s = SmsTrimmedName(text, max);
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string SmsGroupVolumeLine(std::string_view storageClass, char status, std::string_view volume)
{
    char line[8 + 5 + 1 + 6 + 1024];
    std::snprintf(line, sizeof line, "%-8.8s     %1c      %-.1023s", std::string(storageClass).c_str(),
                  status ? status : ' ', std::string(volume).c_str());
    return line;
}

char SmsVolumeCreateStatus(SmsVolButton checked)
{
    return checked == SmsVolButton::Offline ? 'O' : 'U';
}

char SmsVolumeUpdateStatus(SmsVolButton checked, bool full)
{
    switch (checked) {
    case SmsVolButton::Unassigned: return 'U';
    case SmsVolButton::Offline: return 'O';
    case SmsVolButton::Groups: return full ? 'F' : 'A';
    }
    return 'U';
}

bool SmsVolumeStatusChosen(SmsVolButton checked, bool groupSelected)
{
    return checked != SmsVolButton::Groups || groupSelected;
}

namespace {

constexpr size_t kNoLimitCompare = 15;

// Digits alone, their value (at most max+1 so that larger ones stay larger), else none.
bool DigitsValue(std::string_view s, uint64_t max, uint64_t *value)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), max + 1);
    }
    *value = v;
    return true;
}

bool InRange(std::string_view text, uint64_t least, uint64_t most)
{
    uint64_t v = 0;
    return DigitsValue(Trimmed(text), most, &v) && v >= least && v <= most;
}

} // namespace

bool SmsIsTimeLimit(std::string_view text, std::string_view noLimit, bool fourth)
{
    const std::string_view t = Trimmed(text);
    if (!noLimit.empty() && SameIgnoringCase(t, noLimit, kNoLimitCompare))
        return true;
    uint64_t seconds = 0;
    return DigitsValue(t, kSmsMostSeconds, &seconds) && seconds <= kSmsMostSeconds &&
           (!fourth || seconds >= kSmsFourthLeast);
}

uint32_t SmsTimeLimitOf(std::string_view text, std::string_view noLimit)
{
    const std::string_view t = Trimmed(text);
    if (!noLimit.empty() && SameIgnoringCase(t, noLimit, kNoLimitCompare))
        return kSmsNoLimit;
    uint64_t seconds = 0;
    if (!DigitsValue(t, kSmsMostSeconds, &seconds))
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(seconds, kSmsMostSeconds) * 1000);
}

std::string SmsTimeLimitText(uint32_t ms, std::string_view noLimit)
{
    return ms == kSmsNoLimit ? std::string(noLimit) : std::to_string(ms / 1000);
}

bool SmsIsTimeOfDay(std::string_view text)
{
    const std::string_view t = Trimmed(text);
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || t.size() != colon + 3)
        return false;
    uint64_t h = 0, m = 0;
    return DigitsValue(t.substr(0, colon), 23, &h) && h <= 23 && DigitsValue(t.substr(colon + 1), 59, &m) && m <= 59;
}

void SmsPutStart(std::string_view text, SMSSCHEDULE *day)
{
    const std::string_view t = Trimmed(text);
    char hour[2] = {'0', '0'}, minute[2] = {'0', '0'};
    if (const size_t colon = t.find(':'); colon != std::string_view::npos && SmsIsTimeOfDay(t)) {
        // A one-digit hour gets its leading zero.
        hour[1] = t[colon - 1];
        if (colon == 2)
            hour[0] = t[0];
        minute[0] = t[colon + 1];
        minute[1] = t[colon + 2];
    }
    std::memcpy(day->szHour, hour, 2);
    day->szHour[2] = 0;
    std::memcpy(day->szMinute, minute, 2);
    day->szMinute[2] = 0;
    if (t.empty())
        day->usDuration = 0;
}

std::string SmsStartText(const SMSSCHEDULE &day)
{
    const auto digit = [](char c) { return IsDigit(c) ? c : '0'; };
    return std::string{digit(day.szHour[0]), digit(day.szHour[1]), ':', digit(day.szMinute[0]), digit(day.szMinute[1])};
}

USHORT SmsLengthOf(LONG hours, LONG minutes)
{
    hours = std::clamp<LONG>(hours, 0, 24);
    minutes = hours == 24 ? 0 : std::clamp<LONG>(minutes, 0, 59);
    return static_cast<USHORT>(hours * 60 + minutes);
}

bool SmsIsCount(std::string_view text)
{
    return InRange(text, 1, 65535);
}

bool SmsIsAmount(std::string_view text)
{
    return InRange(text, 1, 1000);
}

void SmsConfigDefaults(SMSCONFIG *c)
{
    constexpr uint32_t kTenMinutes = 600 * 1000;
    c->usProcessors = 5;
    c->ulProcTimeout = c->ulIsoTimeout = c->ulPurgeTimeout = kTenMinutes;
    c->lMountTimeout = static_cast<LONG>(kTenMinutes);
    c->usPurgeInterval = 60;
    c->usMigrateInterval = 30;
    c->usDestageInterval = 15;
    c->usBatchSize = 50;
    c->usLimit2 = 50;
    for (SMSSCHEDULE &d : c->aSchedule) {
        std::memcpy(d.szHour, "00", 3);
        std::memcpy(d.szMinute, "00", 3);
        d.usDuration = 24 * 60;
    }
}

} // namespace kqz::sa
