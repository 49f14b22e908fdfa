// The field audit procedures: whether a typed value is acceptable, checked as
// text in the user's national conventions, never converted to a binary
// number, so that values longer than any integer are judged as well.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <kqz/dos_nls.h>
#include <kqz/win.h>

#include "fmint.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauoim.h"

namespace kqz::fm {
namespace {
// Each thread keeps its own last message number. It is 0 until the first rejection, and the audits
// here write it only through Reject, so a value that passes leaves the earlier number standing.
thread_local uint32_t t_lastRejection = 0;
} // namespace
void NoteRejection(uint32_t msg)
{
    t_lastRejection = msg;
}
uint32_t LastRejection()
{
    return t_lastRejection;
}
} // namespace kqz::fm

namespace {

using kqz::fm::CharBytes;
using kqz::fm::Nls;

// Messages of the audits.
enum : uint32_t {
    // These numbers go to GetMessage as they are, and LoadErrString picks the inserts by them. A
    // new message that takes inserts needs a case in its switch, because the default case loads
    // the text with none.
    kMsgNotAn = 9000,
    kMsgNotAlpha = 9001,
    kMsgNotInteger = 9002,
    kMsgNotDecimal = 9003,
    kMsgNotDigits = 9004,
    kMsgNotDate = 9006,
    kMsgBadYear = 9007,
    kMsgBadMonth = 9008,
    kMsgBadDay = 9009,
    kMsgNotTime = 9010,
    kMsgBadHour = 9011,
    kMsgBadMinutes = 9012,
    kMsgBadSeconds = 9013,
    kMsgRequired = 9014,
    kMsgTooShort = 9015,
    kMsgTooLong = 9016,
    kMsgBelow = 9017,
    kMsgAbove = 9018,
    kMsgNotInList = 9019,
    kMsgNotAnExt = 9020,
    kMsgNotTimestamp = 9021,
    kMsgTooManyDigits = 9022,
    kMsgTooManyPlaces = 9023,
    kMsgTooManyBefore = 9024,
};

// Dates, times and timestamps of this many bytes or more are rejected before any parsing.
constexpr size_t kLongValueMax = 256;
// MatchEachChar cuts a valid set to this many bytes. A set that fits a buffer of FM_CHARSET_SIZE
// bytes stays whole.
constexpr size_t kSetMax = 263;
// A long integer must be shorter than this. The longest acceptable text, -2,147,483,648, takes
// exactly 14 bytes.
constexpr size_t kLongIntegerBytes = 15;
constexpr size_t kLongIntegerDigits = 10;
// PartValue stops counting here. The cap lies above every range tested on a date or time part, so
// a capped part still fails its range test.
constexpr uint32_t kPartCap = 10000;
constexpr const char *kTimestampForm = "YYYY-MM-DD-HH.MM.SS.XXXXXX";

// Every rejection with a message passes through here. The number is recorded before the text is
// loaded, so LastRejection has it even when loading fails and the error buffer stays empty.
uint16_t Reject(uint32_t msg, const FMFIELDSTRUCT *f, uint16_t size, char *err)
{
    kqz::fm::NoteRejection(msg);
    LoadErrString(msg, f, size, err);
    return FM_RC_REJECTED;
}

std::string Value(const FMFIELDSTRUCT *f)
{
    return f && f->pszValue ? std::string(f->pszValue) : std::string();
}

// At most one sign, and only as the first character.
bool SignRule(const std::string &v)
{
    // "-5" and "+5" pass, while "5-" and "--5" fail. A value without a sign passes, the empty one
    // included.
    size_t signs = std::count_if(v.begin(), v.end(), [](char c) { return c == '+' || c == '-'; });
    if (signs == 0)
        return true;
    return signs == 1 && (v[0] == '+' || v[0] == '-');
}

// An empty text never matches. Otherwise an undefined separator would match everywhere, and the
// loops that step over it by its size would stand still.
bool StartsWith(const char *p, const std::string &what)
{
    return !what.empty() && std::strncmp(p, what.c_str(), what.size()) == 0;
}

std::string Separator(const std::string &s)
{
    // Only the first separatorWidth bytes of a national separator count; a shorter one is taken
    // whole.
    const size_t w = static_cast<size_t>(Nls().separatorWidth);
    return s.size() > w ? s.substr(0, w) : s;
}

// Thousands separators placed correctly over the first chars characters:
// none first, consecutive ones 4 characters apart, the last 4 before the end.
bool Thousand(const std::string &text, size_t chars)
{
    const std::string sep = Separator(Nls().thousand);
    long last = -1;
    // Positions count characters, not bytes, so a double-byte character moves the index by one. In
    // "1,234,567" the separators stand at 1 and 5 and the end is 9, so both distances are 4.
    size_t index = 0;
    const char *p = text.c_str();
    while (*p && index < chars) {
        if (StartsWith(p, sep)) {
            if (index == 0)
                return false;
            if (last >= 0 && index - static_cast<size_t>(last) != 4)
                return false;
            last = static_cast<long>(index);
            p += sep.size();
        } else {
            p += CharBytes(p);
        }
        ++index;
    }
    // Three characters must follow the last separator: "1,23" gives 4 - 1 = 3 and fails. A text
    // without separators passes.
    return last < 0 || index - static_cast<size_t>(last) == 4;
}

size_t CharCount(const char *p, size_t bytes)
{
    // The byte count is cut to the text's own length, so npos can be passed to mean the rest of
    // the text.
    bytes = std::min(bytes, std::strlen(p));
    size_t n = 0;
    for (const char *e = p + bytes; p < e; p += CharBytes(p))
        ++n;
    return n;
}

// An empty limit or one that does not start with a number reads as 0, so callers for whom "no
// limit" differs from 0 must test for the empty text first.
long IntegerOf(const char *text)
{
    return std::strtol(text, nullptr, 10);
}

// An empty text passes, since no character fails. Callers that need a digit must test for
// emptiness themselves, as the time audit does.
bool AllDigits(const std::string &s)
{
    return MatchEachChar(s.c_str(), kqz::fm::DigitSet().c_str(), 0, 0) != 0;
}

bool AllIn(const std::string &s, const char *set)
{
    return MatchEachChar(s.c_str(), set ? set : "", 0, 0) != 0;
}

// Splits text at one separator byte; empty parts are kept.
std::vector<std::string> Split(const std::string &text, char sep)
{
    // The result has at least one part, even for an empty text. With '-' as separator, "1--2"
    // gives "1", "" and "2", so a doubled separator still shows in the part count.
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

uint32_t PartValue(const std::string &s)
{
    // An empty part yields 0, and characters other than digits are skipped, so callers check the
    // digits first. The value is at most 10000 before each multiplication, which rules out
    // overflow on long parts.
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            continue;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (v > kPartCap)
            return kPartCap;
    }
    return v;
}

bool LeapYear(uint32_t y)
{
    // 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Strips the sign and the national thousands separators of a number.
void SignAndRest(const char *text, char &sign, std::string &rest)
{
    sign = '+';
    const char *p = text ? text : "";
    // A run of signs is consumed whole and its last one counts. Without any sign the number is
    // taken as positive.
    while (*p == '+' || *p == '-')
        sign = *p++;
    const std::string sep = Separator(Nls().thousand);
    rest.clear();
    // Dropping the separators turns "1,234" into "1234", so a grouped value compares equal to an
    // ungrouped limit.
    while (*p) {
        if (StartsWith(p, sep)) {
            p += sep.size();
            continue;
        }
        const size_t n = CharBytes(p);
        rest.append(p, n);
        p += n;
    }
}

// Compares two unsigned decimal texts: -1, 0, 1.
int CompareDigits(const std::string &a, const std::string &b, const std::string &dec)
{
    auto split = [&](const std::string &s, std::string &whole, std::string &frac) {
        // Without a decimal separator the whole text is taken as the integer part.
        size_t at = dec.empty() ? std::string::npos : s.find(dec);
        whole = s.substr(0, at);
        frac = at == std::string::npos ? std::string() : s.substr(at + dec.size());
    };
    std::string aw, af, bw, bf;
    split(a, aw, af);
    split(b, bw, bf);
    // Whole parts are filled with zeros on the left and fractions on the right, so that text order
    // equals numeric order. For 9.5 and 12.25 the comparison is "0950" against "1225", which gives
    // -1. An empty text is padded to zeros and so compares as 0.
    const size_t w = std::max(aw.size(), bw.size());
    aw.insert(0, w - aw.size(), '0');
    bw.insert(0, w - bw.size(), '0');
    const size_t f = std::max(af.size(), bf.size());
    af.append(f - af.size(), '0');
    bf.append(f - bf.size(), '0');
    const int c = (aw + af).compare(bw + bf);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Only an internal error is logged here; a rejection is an ordinary result and goes back to the
// caller unchanged.
uint16_t MinMaxOrLog(FMFIELDSTRUCT *f, uint16_t size, char *err, const char *dec, uint32_t wild, void *ctx)
{
    uint16_t rc = AuditMinMax(f, size, err, dec, wild, ctx);
    if (rc == FM_RC_INTERNAL)
        DALogError("kqzofrmg.cpp", static_cast<uint16_t>(__LINE__), FM_RC_INTERNAL, 0, DA_TEXT_NO_INSERTS,
                   "AuditMinMax", nullptr);
    return rc;
}

uint16_t CharacterAudit(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx, const char *set,
                        uint32_t msg)
{
    // The length is judged before the characters, so a value that fails both is reported for its
    // length. This call also returns 9005 for a null field or value, which is what allows f->sType
    // to be read further down.
    uint16_t rc = MinMaxOrLog(f, size, err, nullptr, wild, ctx);
    if (rc)
        return rc;
    // A null set counts as empty, so until InitNls has built the sets a value with ordinary
    // characters is rejected.
    if (!MatchEachChar(Value(f).c_str(), set ? set : "", wild, f->sType))
        return Reject(msg, f, size, err);
    return 0;
}

// Memory that runs out in a procedure is its internal error: logged, 9005.
template <class F>
uint16_t Guarded(F body)
{
    // Guards may nest: AuditMinMax has one of its own, so when memory runs out inside it the
    // calling audit sees 9005 as a return code, not as an exception.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        DALogError("kqzofrmg.cpp", static_cast<uint16_t>(__LINE__), FM_RC_INTERNAL, 0, DA_TEXT_NO_MEMORY, nullptr,
                   nullptr);
        return FM_RC_INTERNAL;
    }
}

} // namespace

KQZ_BEGIN_C

static uint32_t MatchEachCharBody(const char *pszValue, const char *pszValid, uint32_t fWildCards, int16_t sType)
{
    std::string set(pszValid ? pszValid : "");
    // The cut comes before the wildcards are appended, so that they are never the part that is
    // lost.
    if (set.size() > kSetMax)
        set.resize(kSetMax);
    // The flag must be exactly 1, and only the two character types accept wildcards; other types
    // are matched against the bare set.
    if (fWildCards == 1 && (sType == FMT_CHAR || sType == FMT_VARCHAR))
        set += szWildCards;
    // A null or empty value has nothing to fail and returns 1.
    for (const char *p = pszValue ? pszValue : ""; *p;) {
        const size_t n = CharBytes(p);
        bool found = false;
        // Whole characters are compared, width first. A byte-wise search could take the second
        // byte of a double-byte character for a single-byte member of the set.
        for (const char *s = set.c_str(); *s && !found; s += CharBytes(s))
            found = CharBytes(s) == n && std::strncmp(s, p, n) == 0;
        if (!found)
            return 0;
        p += n;
    }
    return 1;
}

uint32_t LoadErrString(uint32_t ulMsgId, const FMFIELDSTRUCT *pField, uint16_t usSize, char *pszErrText)
{
    if (!pszErrText || usSize == 0)
        return 0;
    // The buffer is emptied first, so the caller finds an empty string, not an old message, if
    // loading fails below.
    pszErrText[0] = 0;
    char text[DA_MESSAGE_SIZE] = {};
    char fmt[DA_MESSAGE_SIZE] = {};
    // A null field is allowed: its limits become empty inserts.
    const char *min = pField ? pField->szMin : "";
    const char *max = pField ? pField->szMax : "";
    uint32_t ok = 0;
    switch (ulMsgId) {
    case kMsgNotDate:
    case kMsgBadYear:
    case kMsgBadMonth:
    case kMsgBadDay:
        QueryDateFmt(fmt);
        ok = GetMessage(ulMsgId, text, 0, fmt, nullptr);
        break;
    case kMsgNotTime:
    case kMsgBadHour:
    case kMsgBadMinutes:
    case kMsgBadSeconds:
        QueryTimeFmt(fmt);
        ok = GetMessage(ulMsgId, text, 0, fmt, nullptr);
        break;
    case kMsgTooShort:
    case kMsgTooLong:
    case kMsgBelow:
    case kMsgAbove: ok = GetMessage(ulMsgId, text, 0, min, max, nullptr); break;
    case kMsgTooManyDigits:
    case kMsgTooManyBefore: {
        // For a decimal szMax holds the precision and szMin the scale, so the difference is the
        // number of digits allowed before the separator. Precision 7 and scale 2 give "5".
        const std::string whole = std::to_string(IntegerOf(max) - IntegerOf(min));
        ok = ulMsgId == kMsgTooManyDigits ? GetMessage(ulMsgId, text, 0, whole.c_str(), min, nullptr)
                                          : GetMessage(ulMsgId, text, 0, whole.c_str(), nullptr);
        break;
    }
    case kMsgTooManyPlaces: ok = GetMessage(ulMsgId, text, 0, min, nullptr); break;
    case kMsgNotTimestamp: ok = GetMessage(ulMsgId, text, 0, kTimestampForm, nullptr); break;
    default: ok = GetMessage(ulMsgId, text, 0, nullptr); break;
    }
    if (!ok) {
        const std::string id = std::to_string(ulMsgId);
        DALogError("kqzofrmg.cpp", static_cast<uint16_t>(__LINE__), ulMsgId, 0, DA_TEXT_NO_INSERTS, id.c_str(),
                   nullptr);
        return 0;
    }
    // A message longer than the caller's buffer is cut, and the terminator is still written.
    std::snprintf(pszErrText, usSize, "%s", text);
    return 1;
}

static uint16_t AuditMinMaxRangeBody(const char *pszValue, const char *pszMin, const char *pszMax,
                                     const char *pszDecimal)
{
    // Without a decimal separator, as the integer types call it, the texts are compared as whole
    // numbers.
    const std::string dec = pszDecimal ? pszDecimal : "";
    char sv, smin, smax;
    std::string v, mn, mx;
    SignAndRest(pszValue, sv, v);
    SignAndRest(pszMin, smin, mn);
    SignAndRest(pszMax, smax, mx);
    // A null or empty limit means no limit on that side.
    const bool hasMin = pszMin && *pszMin, hasMax = pszMax && *pszMax;
    if (hasMin) {
        if (sv == '-' && smin != '-')
            return 1;
        const int c = CompareDigits(v, mn, dec);
        // Between two negative numbers the larger magnitude is the smaller number, so the test is
        // reversed: -7 against a minimum of -5 compares as 1 and lies below. A positive value with
        // a negative minimum needs no comparison.
        if ((sv == '-' && smin == '-' && c > 0) || (sv != '-' && smin != '-' && c < 0))
            return 1;
    }
    if (hasMax) {
        // A value without a minus sign exceeds any negative maximum, whatever the digits.
        if (smax == '-' && sv != '-')
            return 2;
        const int c = CompareDigits(v, mx, dec);
        // The mirror of the minimum test: -3 against a maximum of -5 compares as -1 and lies
        // above.
        if ((sv == '-' && smax == '-' && c < 0) || (sv != '-' && smax != '-' && c > 0))
            return 2;
    }
    return 0;
}

static uint16_t AuditMinMaxBody(FMFIELDSTRUCT *f, uint16_t size, char *err, const char *dec, uint32_t wild)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    // With both limits empty nothing is checked, whatever the type. For a decimal this means that
    // neither precision nor scale is enforced.
    if (!f->szMin[0] && !f->szMax[0])
        return 0;
    const std::string v = Value(f);
    switch (f->sType) {
    case FMT_CHAR:
    case FMT_VARCHAR:
    case FMT_OTHER: {
        // The length is counted in bytes, so a double-byte character counts as two.
        const long n = static_cast<long>(v.size());
        if (f->szMin[0] && n < IntegerOf(f->szMin) && !(wild && std::strstr(v.c_str(), szWCMulti)))
            return Reject(kMsgTooShort, f, size, err);
        // The empty limit must be excluded here, since it would read as 0 and reject any text at
        // all.
        if (f->szMax[0] && n > IntegerOf(f->szMax))
            return Reject(kMsgTooLong, f, size, err);
        return 0;
    }
    case FMT_SMALLINT:
    case FMT_INTEGER:
        switch (AuditMinMaxRange(v.c_str(), f->szMin, f->szMax, nullptr)) {
        case 1: return Reject(kMsgBelow, f, size, err);
        case 2: return Reject(kMsgAbove, f, size, err);
        default: return 0;
        }
    case FMT_DECIMAL: {
        // AuditReal passes the separator it parsed with; other callers may pass null or an empty
        // text and get the national one.
        const std::string d = dec && *dec ? dec : Nls().decimal;
        const long scale = IntegerOf(f->szMin), precision = IntegerOf(f->szMax);
        size_t digits = 0;
        // Digits on both sides of the separator count towards the precision; signs and separators
        // do not.
        for (char c : v)
            digits += c >= '0' && c <= '9';
        if (static_cast<long>(digits) > precision)
            return Reject(kMsgTooManyDigits, f, size, err);
        const size_t at = v.find(d);
        size_t start = !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
        const size_t end = at == std::string::npos ? v.size() : at;
        for (size_t i = start; i < end; ++i)
            if (static_cast<long>(v.size() - i - 1) > precision)
                return Reject(kMsgTooManyBefore, f, size, err);
        size_t before = 0;
        for (size_t i = start; i < end; ++i)
            before += v[i] >= '0' && v[i] <= '9';
        // Everything after the separator counts as a place, so with scale 2 "1.234" has 3 and is
        // rejected.
        if (at != std::string::npos &&
            static_cast<long>(CharCount(v.c_str() + at + d.size(), std::string::npos)) > scale)
            return Reject(kMsgTooManyPlaces, f, size, err);
        // The scale is reserved even when no places are typed. With precision 7 and scale 2,
        // "123456" has only 6 digits, but 6 exceeds 7 - 2 = 5 and it is rejected.
        if (static_cast<long>(before) > precision - scale)
            return Reject(kMsgTooManyBefore, f, size, err);
        return 0;
    }
    default: return FM_RC_REJECTED;
    }
}

static uint16_t AuditAnBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    // The set pointer is read at each call, because it is null until InitNls has built the sets.
    return CharacterAudit(f, size, err, wild, ctx, pszValidCharsAN, kMsgNotAn);
}

static uint16_t AuditAnExtBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return CharacterAudit(f, size, err, wild, ctx, pszValidCharsANExt, kMsgNotAnExt);
}

static uint16_t AuditAlphaBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return CharacterAudit(f, size, err, wild, ctx, pszValidCharsAlpha, kMsgNotAlpha);
}

static uint16_t AuditDigitsBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    // The digits are tested before the length here, the reverse of CharacterAudit, so a letter in
    // an overlong value is reported as a wrong character. On query forms MatchEachChar admits the
    // wildcards for the character types.
    if (!MatchEachChar(f->pszValue, kqz::fm::DigitSet().c_str(), wild, f->sType))
        return Reject(kMsgNotDigits, f, size, err);
    return MinMaxOrLog(f, size, err, nullptr, wild, ctx);
}

static uint16_t AuditOtherBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    // There is no character test: any text of an acceptable length passes.
    return MinMaxOrLog(f, size, err, nullptr, wild, ctx);
}

static uint16_t AuditIntegerBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    const std::string v = Value(f);
    // The three checks cover sign, characters and grouping, and an empty value passes them all.
    // The range check then treats it as 0, so a minimum of 1 rejects it as below.
    if (!SignRule(v) || !AllIn(v, pszValidCharsInteger) || !Thousand(v, std::string::npos))
        return Reject(kMsgNotInteger, f, size, err);
    return MinMaxOrLog(f, size, err, nullptr, wild, ctx);
}

static uint16_t AuditLongIntegerBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    const std::string v = Value(f);
    if (!SignRule(v) || !AllIn(v, pszValidCharsInteger) || v.size() >= kLongIntegerBytes)
        return Reject(kMsgNotInteger, f, size, err);
    std::string digits;
    long lastComma = -1;
    bool commaAfterFirst = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '+' || c == '-')
            continue;
        if (c == ',') {
            if (lastComma >= 0 && static_cast<long>(i) - lastComma != 4)
                return Reject(kMsgNotInteger, f, size, err);
            if (i > 0)
                commaAfterFirst = true;
            lastComma = static_cast<long>(i);
            continue;
        }
        digits += c;
        // Leading zeros count as digits too, so eleven digits are rejected even when the number
        // itself is small.
        if (digits.size() > kLongIntegerDigits)
            return Reject(kMsgNotInteger, f, size, err);
    }
    if (commaAfterFirst && v.size() - static_cast<size_t>(lastComma) - 1 != 3)
        return Reject(kMsgNotInteger, f, size, err);
    if (lastComma == 0)
        return Reject(kMsgNotInteger, f, size, err);
    // Fewer than ten digits always fit 32 bits. At exactly ten, both texts have the same length,
    // so comparing them as text gives the numeric order.
    if (digits.size() == kLongIntegerDigits) {
        if (digits[0] > '2')
            return Reject(kMsgNotInteger, f, size, err);
        // The negative range reaches one further: -2147483648 passes, 2147483648 does not.
        const char *limit = !v.empty() && v[0] == '-' ? "2147483648" : "2147483647";
        if (digits[0] == '2' && digits.compare(limit) > 0)
            return Reject(kMsgNotInteger, f, size, err);
    }
    return MinMaxOrLog(f, size, err, nullptr, wild, ctx);
}

static uint16_t AuditRealBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    const std::string dec = Separator(Nls().decimal);
    const std::string v = Value(f);
    const size_t at = v.find(dec);
    const bool twoSeparators = at != std::string::npos && v.find(dec, at + dec.size()) != std::string::npos;
    // Only the part before the decimal separator is checked for grouping. "1,234.5" has 5
    // characters there and its separator at 1, which leaves the required distance of 4.
    const size_t beforeChars = CharCount(v.c_str(), at == std::string::npos ? v.size() : at);
    if (!SignRule(v) || twoSeparators || !AllIn(v, pszValidCharsReal) || !Thousand(v, beforeChars))
        return Reject(kMsgNotDecimal, f, size, err);
    const size_t start = !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
    const std::string body = v.substr(start);
    // A value that is empty, only a sign or only the separator holds no number.
    if (body.empty() || body == dec)
        return Reject(kMsgNotDecimal, f, size, err);
    // Leading zeros go; a value left as the separator alone gets its zero back.
    std::string sign = v.substr(0, start);
    std::string rest = body;
    // The zeros are removed in place inside the string's buffer, so its length must be taken again
    // from the terminator.
    PlixStripLeadingZeros(rest.data());
    rest.resize(std::strlen(rest.c_str()));
    // A value of nothing but zeros must not end up empty.
    if (rest.empty())
        rest = "0";
    if (rest.compare(0, dec.size(), dec) == 0)
        rest.insert(0, "0");
    // The value is written back before the limits are checked, because AuditMinMax reads it from
    // the field. "007.50" is therefore judged as "7.50", with three digits. The size is the text
    // limit plus the terminator; a negative limit leaves room for the terminator alone.
    std::snprintf(f->pszValue, static_cast<size_t>(std::max<int16_t>(f->sTextLimit, 0)) + 1, "%s%s", sign.c_str(),
                  rest.c_str());
    return MinMaxOrLog(f, size, err, dec.c_str(), wild, ctx);
}

static uint16_t AuditDateBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t, void *)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    const std::string v = Value(f);
    if (v.size() >= kLongValueMax)
        return Reject(kMsgNotDate, f, size, err);
    const kqz::fm::National &n = Nls();
    // The parts come in the user's national order, and n.order gives the index of year, month and
    // day among them.
    const std::vector<std::string> parts = Split(v, n.dateSeparator);
    for (const std::string &p : parts)
        if (!AllDigits(p))
            return Reject(kMsgNotDate, f, size, err);
    // The count must be settled before the parts are indexed below.
    if (parts.size() != 3)
        return Reject(kMsgNotDate, f, size, err);
    const std::string &yearText = parts[static_cast<size_t>(n.order.year)];
    if (yearText.size() == 1 || yearText.size() == 3)
        return Reject(kMsgBadYear, f, size, err);
    uint32_t year = PartValue(yearText);
    const uint32_t month = PartValue(parts[static_cast<size_t>(n.order.month)]);
    const uint32_t day = PartValue(parts[static_cast<size_t>(n.order.day)]);
    bool completed = false;
    // A two-digit year is placed in the current century: 24 typed in 2031 becomes 2024. "0024" has
    // four characters, so it is not completed and fails the range test.
    if (year <= 99 && yearText.size() <= 2) {
        DATETIME now{};
        DosGetDateTime(&now);
        year += (now.year / 100u) * 100u;
        completed = true;
    }
    if (year < 1000 || year > 9999)
        return Reject(kMsgBadYear, f, size, err);
    if (month < 1 || month > 12)
        return Reject(kMsgBadMonth, f, size, err);
    static const uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has been checked by now, so the index into the table lies within 0 to 11.
    const uint32_t last = month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
    if (day < 1 || day > last)
        return Reject(kMsgBadDay, f, size, err);
    // A year typed in full leaves the buffer as the user wrote it.
    if (!completed)
        return 0;
    // The numbers go back into the positions they were typed in, so the rewritten date keeps the
    // national order.
    uint32_t at[3];
    at[n.order.year] = year;
    at[n.order.month] = month;
    at[n.order.day] = day;
    char built[16];
    auto piece = [&](int i) {
        char b[8];
        std::snprintf(b, sizeof b, i == n.order.year ? "%04u" : "%02u", at[i]);
        return std::string(b);
    };
    std::snprintf(built, sizeof built, "%s%c%s%c%s", piece(0).c_str(), n.dateSeparator, piece(1).c_str(),
                  n.dateSeparator, piece(2).c_str());
    // Completing the year lengthens the text: "01/02/24" has 8 characters, "01/02/2024" has 10. If
    // the field's limit is 8, the date is rejected, since the buffer holds only the limit plus the
    // terminator.
    if (f->sTextLimit < 0 || std::strlen(built) > static_cast<size_t>(f->sTextLimit))
        return Reject(kMsgNotDate, f, size, err);
    std::memcpy(f->pszValue, built, std::strlen(built) + 1);
    // This code counts as accepted and tells the caller that the buffer no longer holds what was
    // typed.
    return FM_RC_REWRITTEN;
}

static uint16_t AuditTimeBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t, void *)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    std::string v = Value(f);
    if (v.size() >= kLongValueMax)
        return Reject(kMsgNotTime, f, size, err);
    // Upper case lets a typed "pm" match an upper-case mark. Only the copy changes, so the field
    // keeps the user's spelling.
    for (char &c : v)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    auto strip = [&] {
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
    };
    // Trailing blanks go first, because the mark must stand at the very end. The second strip
    // removes the blank before the mark, so "10:30 PM" becomes "10:30".
    strip();
    const kqz::fm::National &n = Nls();
    const bool twelve = n.iTime == 0;
    if (twelve) {
        for (const std::string &mark : {n.am, n.pm}) {
            if (mark.empty())
                continue;
            const size_t at = v.find(mark);
            if (at == std::string::npos)
                continue;
            // Text after the mark makes the value no time. A value without a mark is accepted on
            // the 12-hour clock as well.
            if (at + mark.size() != v.size())
                return Reject(kMsgNotTime, f, size, err);
            v.erase(at);
            break;
        }
        strip();
    }
    const std::vector<std::string> parts = Split(v, n.timeSeparator);
    for (const std::string &p : parts)
        if (!AllDigits(p))
            return Reject(kMsgNotTime, f, size, err);
    // Seconds may be left out, minutes may not. An empty hour is left to the next test, which
    // reports it as a bad hour.
    if (parts.size() < 2 || parts.size() > 3 || parts[1].empty())
        return Reject(kMsgNotTime, f, size, err);
    const uint32_t hour = PartValue(parts[0]), minutes = PartValue(parts[1]);
    // The 12-hour clock runs from 1 to 12, the 24-hour clock from 0 to 23.
    if (parts[0].empty() || (twelve ? hour < 1 || hour > 12 : hour > 23))
        return Reject(kMsgBadHour, f, size, err);
    if (minutes > 59)
        return Reject(kMsgBadMinutes, f, size, err);
    // A separator at the end, as in "10:30:", produces an empty third part and is reported as bad
    // seconds.
    if (parts.size() == 3 && (parts[2].empty() || PartValue(parts[2]) > 59))
        return Reject(kMsgBadSeconds, f, size, err);
    return 0;
}

static uint16_t AuditTimeStampBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t, void *)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    uint16_t y, mo, d, h, mi, s;
    if (std::strlen(f->pszValue) >= kLongValueMax || !ParseTimestamp(&y, &mo, &d, &h, &mi, &s, f->pszValue, nullptr))
        return Reject(kMsgNotTimestamp, f, size, err);
    // The parse reads the form; the fields must also name a moment that exists.
    static const uint16_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The order of the tests matters: the month is checked before it indexes the table of days.
    if (mo < 1 || mo > 12 || d < 1 || d > (mo == 2 && LeapYear(y) ? 29 : kDays[mo - 1]) || h > 23 || mi > 59 || s > 59)
        return Reject(kMsgNotTimestamp, f, size, err);
    return 0;
}

static uint16_t AuditRequiredBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t, void *)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    // Only the first byte is looked at, so a value of blanks counts as filled in.
    return f->pszValue[0] ? 0 : Reject(kMsgRequired, f, size, err);
}

static uint16_t AuditComboBoxBody(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t, void *)
{
    if (!f || !f->pszValue)
        return FM_RC_INTERNAL;
    // Without a list nothing can match, so any value is rejected.
    for (int16_t i = 0; f->pListEntries && i < f->sListCount; ++i) {
        // The entries lie end to end in slots of fixed size; entry 2 starts at byte 128. The
        // comparison is exact, including case, and stays within one slot.
        const char *entry = f->pListEntries + static_cast<size_t>(i) * FM_LIST_ENTRY_SIZE;
        if (std::strncmp(entry, f->pszValue, FM_LIST_ENTRY_SIZE) == 0)
            return 0;
    }
    return Reject(kMsgNotInList, f, size, err);
}

// This and the exported audits below run their bodies under Guarded, so that running out of memory
// reaches a C caller as 9005 and not as an exception. They share the PFNFMAUDIT signature, which
// lets ChooseAudit return them.
uint16_t AuditAn(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditAnBody(f, size, err, wild, ctx); });
}

uint16_t AuditAnExt(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditAnExtBody(f, size, err, wild, ctx); });
}

uint16_t AuditAlpha(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditAlphaBody(f, size, err, wild, ctx); });
}

uint16_t AuditDigits(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditDigitsBody(f, size, err, wild, ctx); });
}

uint16_t AuditOther(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditOtherBody(f, size, err, wild, ctx); });
}

uint16_t AuditInteger(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditIntegerBody(f, size, err, wild, ctx); });
}

uint16_t AuditLongInteger(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditLongIntegerBody(f, size, err, wild, ctx); });
}

uint16_t AuditReal(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditRealBody(f, size, err, wild, ctx); });
}

uint16_t AuditDate(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditDateBody(f, size, err, wild, ctx); });
}

uint16_t AuditTime(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditTimeBody(f, size, err, wild, ctx); });
}

uint16_t AuditTimeStamp(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditTimeStampBody(f, size, err, wild, ctx); });
}

uint16_t AuditRequired(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditRequiredBody(f, size, err, wild, ctx); });
}

uint16_t AuditComboBox(FMFIELDSTRUCT *f, uint16_t size, char *err, uint32_t wild, void *ctx)
{
    return Guarded([&] { return AuditComboBoxBody(f, size, err, wild, ctx); });
}

// The additional decimal separator gives this one a different signature, so it cannot serve as a
// field's audit procedure; the type audits call it instead.
uint16_t AuditMinMax(FMFIELDSTRUCT *f, uint16_t size, char *err, const char *dec, uint32_t wild, void *)
{
    return Guarded([&] { return AuditMinMaxBody(f, size, err, dec, wild); });
}

uint16_t AuditMinMaxRange(const char *pszValue, const char *pszMin, const char *pszMax, const char *pszDecimal)
{
    // Out of memory counts as in range: the value's own audit has failed with 9005 by then.
    try {
        return AuditMinMaxRangeBody(pszValue, pszMin, pszMax, pszDecimal);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

uint32_t MatchEachChar(const char *pszValue, const char *pszValid, uint32_t fWildCards, int16_t sType)
{
    try {
        return MatchEachCharBody(pszValue, pszValid, fWildCards, sType);
    } catch (const std::bad_alloc &) {
        // Out of memory counts as no match, so a calling audit rejects the value and does not let
        // it through unchecked.
        return 0;
    }
}

KQZ_END_C

namespace kqz::fm {

PFNFMAUDIT ChooseAudit(const FMFIELDSTRUCT &f)
{
    // Null means that the field gets no audit of its type. FMF_REQUIRED plays no part in this
    // choice.
    if (!(f.usFlags & FMF_AUDIT))
        return nullptr;
    // The list decides before the type does: a combination box of an integer type is checked for
    // membership only, not for digits or range.
    if (f.ulComboStyle)
        return AuditComboBox;
    switch (f.sType) {
    case FMT_CHAR:
    case FMT_VARCHAR:
        // The class is compared as a whole, not bit by bit. A combination such as FMC_ALPHA |
        // FMC_DIGITS (9) matches no case and gets only the length check of AuditOther.
        switch (f.ulCharClass) {
        case FMC_ALPHA: return AuditAlpha;
        case FMC_AN: return AuditAn;
        case FMC_ANEXT: return AuditAnExt;
        case FMC_DIGITS: return AuditDigits;
        default: return AuditOther;
        }
    // AuditInteger has no built-in 16-bit range, so only the field's own szMin and szMax bound the
    // value. AuditLongInteger, by contrast, enforces the 32-bit range itself.
    case FMT_SMALLINT: return AuditInteger;
    case FMT_INTEGER: return AuditLongInteger;
    case FMT_DECIMAL: return AuditReal;
    case FMT_DATE: return AuditDate;
    case FMT_TIME: return AuditTime;
    case FMT_TIMESTAMP: return AuditTimeStamp;
    case FMT_OTHER: return AuditOther;
    default: return nullptr;
    }
}

} // namespace kqz::fm
