/*
 * Date and time, country and double-byte information, case mapping and
 * code-page conversion.
 *
 * Code pages are known by number and converted with iconv. The native page
 * is UTF-8 (1208); a process whose locale has another character set known
 * here reports that page instead. Country conventions come from the locale
 * named by the environment (LC_ALL, LC_<category>, LANG); the C locale has
 * no country, so it gets the defaults of country 1.
 *
 * iconv descriptors are not thread-safe: each thread keeps its own, one per
 * pair of pages, closed when the thread ends.
 */
#include "kqz/dos_nls.h"

#include "kqz/ascii.h"
#include "kqz/bytes.h"

#include "proc_internal.h"

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct CodePage {
    ULONG number;
    const char *charset; // iconv's name
};

constexpr CodePage kCodePages[] = {
    {1208, "UTF-8"},  {1200, "UTF-16LE"}, {850, "CP850"},        {437, "CP437"},      {852, "CP852"},
    {855, "CP855"},   {857, "CP857"},     {860, "CP860"},        {861, "CP861"},      {862, "CP862"},
    {863, "CP863"},   {864, "CP864"},     {865, "CP865"},        {866, "CP866"},      {869, "CP869"},
    {1250, "CP1250"}, {1251, "CP1251"},   {1252, "CP1252"},      {819, "ISO-8859-1"}, {923, "ISO-8859-15"},
    {37, "CP037"},    {273, "CP273"},     {277, "EBCDIC-CP-DK"}, {278, "CP278"},      {280, "CP280"},
    {284, "CP284"},   {285, "CP285"},     {297, "CP297"},        {500, "CP500"},      {932, "CP932"},
};

const char *CharsetOf(ULONG cp)
{
    for (const CodePage &p : kCodePages)
        if (p.number == cp)
            return p.charset;
    return nullptr;
}

// "ISO-8859-1", "iso88591" and "ISO_8859-1" name the same set.
std::string NormalCharset(std::string_view name)
{
    std::string out;
    for (char c : name)
        if (c != '-' && c != '_')
            out.push_back(kqz::AsciiUpper(c));
    return out;
}

// The page of a locale's character set; 0 when it has none here.
ULONG CodePageOfCharset(std::string_view charset)
{
    const std::string name = NormalCharset(charset);
    if (name == "ANSIX3.41968" || name == "ASCII" || name == "UTF8")
        return KQZ_CP_UTF8; // plain ASCII is the native page's first half
    if (name == "SHIFTJIS" || name == "SJIS")
        return 932;
    for (const CodePage &p : kCodePages)
        if (NormalCharset(p.charset) == name)
            return p.number;
    return 0;
}

class Locale {
public:
    Locale(int mask, const char *name) : loc_(newlocale(mask, name, static_cast<locale_t>(0))) {}
    ~Locale()
    {
        if (loc_)
            freelocale(loc_);
    }
    Locale(const Locale &) = delete;
    Locale &operator=(const Locale &) = delete;
    explicit operator bool() const { return loc_ != static_cast<locale_t>(0); }
    const char *Item(nl_item item) const { return nl_langinfo_l(item, loc_); }
    locale_t get() const { return loc_; }

private:
    locale_t loc_;
};

ULONG ProcessCodePage()
{
    Locale loc(LC_CTYPE_MASK, "");
    if (!loc)
        return KQZ_CP_UTF8;
    ULONG cp = CodePageOfCharset(loc.Item(CODESET));
    return cp ? cp : KQZ_CP_UTF8;
}

ULONG PageOf(const COUNTRYCODE *pcc)
{
    return pcc && pcc->codepage ? pcc->codepage : ProcessCodePage();
}

// Lead bytes of the pages whose characters take more than one byte.
std::vector<std::pair<uint8_t, uint8_t>> LeadRanges(ULONG cp)
{
    if (cp == KQZ_CP_UTF8)
        return {{0xC2, 0xF4}};
    if (cp == 932)
        return {{0x81, 0x9F}, {0xE0, 0xFC}};
    return {};
}

// ------------------------------------------------------------ conversion

class Iconv {
public:
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(Iconv &&o) noexcept : cd_(std::exchange(o.cd_, reinterpret_cast<iconv_t>(-1))) {}
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

constexpr ULONG kUtf32 = 0xFFFFFFFFu; // decoder key: a page to UTF-32LE

struct Converter {
    Iconv cd;
    std::string substitute; // '?' in the target page
};

class ConverterCache {
public:
    Converter *Get(ULONG from, ULONG to)
    {
        auto key = std::make_pair(from, to);
        auto it = cache_.find(key);
        if (it != cache_.end())
            return &it->second;
        const char *fromName = CharsetOf(from);
        const char *toName = to == kUtf32 ? "UTF-32LE" : CharsetOf(to);
        if (!fromName || !toName)
            return nullptr;
        Converter c{Iconv(toName, fromName), {}};
        if (!c.cd.ok())
            return nullptr;
        if (to != kUtf32) {
            Iconv sub(toName, "UTF-8");
            char q[] = "?";
            char out[8];
            char *in = q, *o = out;
            size_t inLeft = 1, outLeft = sizeof out;
            if (sub.ok() && iconv(sub.get(), &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
                c.substitute.assign(out, o);
        }
        return &cache_.emplace(key, std::move(c)).first->second;
    }

private:
    std::map<std::pair<ULONG, ULONG>, Converter> cache_;
};

thread_local ConverterCache t_converters;

// Bytes of the character at the start of in when it is valid in page cp; 0
// when it is not. Fed one byte more at a time, the decoder can only answer
// for that one character.
size_t SourceCharLength(ULONG cp, const char *in, size_t inLeft)
{
    Converter *dec = t_converters.Get(cp, kUtf32);
    if (!dec)
        return 0;
    for (size_t n = 1; n <= std::min<size_t>(inLeft, 4); ++n) {
        dec->cd.Reset();
        char *src = const_cast<char *>(in);
        size_t srcLeft = n;
        char out[8];
        char *dst = out;
        size_t dstLeft = sizeof out;
        if (iconv(dec->cd.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            return srcLeft == 0 ? n : 0;
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}

// ------------------------------------------------------------ case mapping

using CaseTable = std::array<uint8_t, 256>;

// Each byte of the page is decoded, upper-cased as Unicode says and encoded
// back; a letter whose capital is not a single byte of the page stays.
CaseTable BuildCaseTable(ULONG cp)
{
    CaseTable table;
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<uint8_t>(b);
    const char *charset = CharsetOf(cp);
    Iconv dec("UTF-32LE", charset);
    Iconv enc(charset, "UTF-32LE");
    Locale unicode(LC_CTYPE_MASK, "C.UTF-8");
    if (!dec.ok() || !enc.ok())
        return table;
    for (int b = 0; b < 256; ++b) {
        dec.Reset();
        char byte = static_cast<char>(b);
        char *src = &byte;
        size_t srcLeft = 1;
        uint8_t u[4];
        char *dst = reinterpret_cast<char *>(u);
        size_t dstLeft = sizeof u;
        if (iconv(dec.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || dstLeft != 0)
            continue;
        const uint32_t ch = kqz::bytes::GetLe32(u);
        uint32_t up = ch;
        if (ch >= 'a' && ch <= 'z')
            up = ch - 0x20;
        else if (unicode && ch >= 0x80)
            up = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(ch), unicode.get()));
        if (up == ch)
            continue;
        uint8_t w[4];
        kqz::bytes::PutLe32(w, up);
        enc.Reset();
        src = reinterpret_cast<char *>(w);
        srcLeft = sizeof w;
        char out[8];
        dst = out;
        dstLeft = sizeof out;
        if (iconv(enc.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && dst - out == 1)
            table[b] = static_cast<uint8_t>(out[0]);
    }
    return table;
}

const CaseTable *CaseTableOf(ULONG cp)
{
    static kqz::NoDestroy<std::mutex> lock;
    static kqz::NoDestroy<std::map<ULONG, CaseTable>> tables;
    std::lock_guard lk(*lock);
    auto it = tables->find(cp);
    if (it == tables->end())
        it = tables->emplace(cp, BuildCaseTable(cp)).first;
    return &it->second; // map nodes stay put
}

// ------------------------------------------------------------ country

struct Territory {
    const char code[3];
    ULONG country;
};

constexpr Territory kTerritories[] = {
    {"US", 1},  {"CA", 2},  {"NL", 31}, {"BE", 32}, {"FR", 33}, {"ES", 34},  {"IT", 39},  {"CH", 41},
    {"AT", 43}, {"GB", 44}, {"DK", 45}, {"SE", 46}, {"NO", 47}, {"PL", 48},  {"DE", 49},  {"BR", 55},
    {"AU", 61}, {"JP", 81}, {"KR", 82}, {"CN", 86}, {"TW", 88}, {"PT", 351}, {"FI", 358}, {"CZ", 420},
};

// The locale name the C library would use for a category.
std::string LocaleName(const char *categoryVar)
{
    for (const char *var : {"LC_ALL", categoryVar, "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "C";
}

bool IsCLocale(std::string_view name)
{
    return name == "C" || name == "POSIX" || name.starts_with("C.");
}

ULONG CountryOfLocale(std::string_view name)
{
    size_t us = name.find('_');
    if (us == std::string_view::npos || name.size() < us + 3)
        return 1;
    std::string_view code = name.substr(us + 1, 2);
    for (const Territory &t : kTerritories)
        if (code == t.code)
            return t.country;
    return 1;
}

void SetField(char *field, size_t size, std::string_view text)
{
    // A separator of several bytes (a narrow no-break space) is a blank here.
    if (size == 2 && text.size() > 1)
        text = " ";
    size_t n = std::min(text.size(), size - 1);
    if (size > 2) {
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n; // never split a character
    }
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// Order and separator of a date format such as "%d.%m.%Y" or "%D".
void ReadDateFormat(std::string_view fmt, COUNTRYINFO &ci)
{
    std::string order;
    std::string sep;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            if (!order.empty() && sep.empty())
                sep = fmt[i];
            continue;
        }
        if (++i >= fmt.size())
            break;
        while (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O' || fmt[i] == '-' || fmt[i] == '0'))
            ++i;
        switch (fmt[i]) {
        case 'd':
        case 'e': order += 'd'; break;
        case 'm': order += 'm'; break;
        case 'y':
        case 'Y': order += 'y'; break;
        case 'D':
            order += "mdy";
            sep = "/";
            break;
        case 'F':
            order += "ymd";
            sep = "-";
            break;
        default: break;
        }
    }
    if (order == "mdy")
        ci.fsDateFmt = 0;
    else if (order == "dmy")
        ci.fsDateFmt = 1;
    else if (order == "ymd")
        ci.fsDateFmt = 2;
    if (!sep.empty())
        SetField(ci.szDateSeparator, sizeof ci.szDateSeparator, sep);
}

void ReadTimeFormat(std::string_view fmt, COUNTRYINFO &ci)
{
    if (fmt.find("%I") != std::string_view::npos || fmt.find("%l") != std::string_view::npos ||
        fmt.find("%r") != std::string_view::npos)
        ci.fsTimeFmt = 0;
    else if (fmt.find("%H") != std::string_view::npos || fmt.find("%k") != std::string_view::npos ||
             fmt.find("%T") != std::string_view::npos || fmt.find("%R") != std::string_view::npos)
        ci.fsTimeFmt = 1;
    if (fmt.find("%T") != std::string_view::npos || fmt.find("%R") != std::string_view::npos ||
        fmt.find("%r") != std::string_view::npos) {
        SetField(ci.szTimeSeparator, sizeof ci.szTimeSeparator, ":");
        return;
    }
    size_t conv = fmt.find('%');
    if (conv != std::string_view::npos && conv + 2 < fmt.size() && fmt[conv + 2] != '%')
        SetField(ci.szTimeSeparator, sizeof ci.szTimeSeparator, fmt.substr(conv + 2, 1));
}

COUNTRYINFO CountryInfo(ULONG country, ULONG codepage, bool ownCountry)
{
    COUNTRYINFO ci{};
    ci.country = country;
    ci.codepage = codepage;
    ci.fsDateFmt = 0;
    SetField(ci.szCurrency, sizeof ci.szCurrency, "$");
    SetField(ci.szThousandsSeparator, sizeof ci.szThousandsSeparator, ",");
    SetField(ci.szDecimal, sizeof ci.szDecimal, ".");
    SetField(ci.szDateSeparator, sizeof ci.szDateSeparator, "-");
    SetField(ci.szTimeSeparator, sizeof ci.szTimeSeparator, ":");
    ci.fsCurrencyFmt = 0;
    ci.cDecimalPlace = 2;
    ci.fsTimeFmt = 0;
    SetField(ci.szDataSeparator, sizeof ci.szDataSeparator, ",");
    if (!ownCountry)
        return ci; // no conventions of other countries are kept here

    std::string name = LocaleName("LC_TIME");
    if (!IsCLocale(name)) {
        Locale loc(LC_TIME_MASK, name.c_str());
        if (loc) {
            ReadDateFormat(loc.Item(D_FMT), ci);
            ReadTimeFormat(loc.Item(T_FMT), ci);
        }
    }
    name = LocaleName("LC_NUMERIC");
    if (!IsCLocale(name)) {
        Locale loc(LC_NUMERIC_MASK, name.c_str());
        if (loc) {
            SetField(ci.szDecimal, sizeof ci.szDecimal, loc.Item(RADIXCHAR));
            SetField(ci.szThousandsSeparator, sizeof ci.szThousandsSeparator, loc.Item(THOUSEP));
            if (ci.szDecimal[0] == ',')
                SetField(ci.szDataSeparator, sizeof ci.szDataSeparator, ";");
        }
    }
    name = LocaleName("LC_MONETARY");
    if (!IsCLocale(name)) {
        Locale loc(LC_MONETARY_MASK, name.c_str());
        if (loc) {
            // "-$": the symbol comes first; "+EUR": it follows the amount.
            std::string_view cur = loc.Item(CRNCYSTR);
            if (cur.size() > 1 && (cur[0] == '-' || cur[0] == '+')) {
                SetField(ci.szCurrency, sizeof ci.szCurrency, cur.substr(1));
                ci.fsCurrencyFmt = cur[0] == '+' ? 1 : 0;
            }
            char digits = *loc.Item(FRAC_DIGITS);
            if (digits >= 0 && digits < CHAR_MAX)
                ci.cDecimalPlace = static_cast<uint8_t>(digits);
        }
    }
    return ci;
}

// localtime_r need not notice a changed TZ by itself, so the zone is taken
// again with tzset; but with TZ unset tzset looks at the machine's zone file
// on every call (a path lookup and a stat), which was a tenth of what a
// library server spent on a small request. The zone is taken again when TZ
// changes, and otherwise at most once a second, so a new zone file still
// counts within a second.
std::mutex &ZoneLock()
{
    static std::mutex mu;
    return mu;
}

// A fork taken while another thread held the lock would leave the child's
// copy locked for ever.
[[maybe_unused]] const int g_zoneForkHandlers =
    pthread_atfork([] { ZoneLock().lock(); }, [] { ZoneLock().unlock(); }, [] { ZoneLock().unlock(); });

void TakeZone(const timespec &now)
{
    static bool taken = false;
    static std::optional<std::string> tzTaken;
    static time_t secondTaken = 0;
    const char *tz = std::getenv("TZ");
    std::lock_guard lk(ZoneLock());
    const bool sameTz = taken && tzTaken.has_value() == (tz != nullptr) && (!tz || *tzTaken == tz);
    if (sameTz && now.tv_sec == secondTaken)
        return;
    tzset();
    taken = true;
    tzTaken = tz ? std::optional<std::string>(tz) : std::nullopt;
    secondTaken = now.tv_sec;
}

} // namespace

extern "C" {

APIRET DosGetDateTime(DATETIME *pdt)
{
    if (!pdt)
        return ERROR_INVALID_PARAMETER;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    TakeZone(ts);
    tm local{};
    if (!localtime_r(&ts.tv_sec, &local))
        return ERROR_INVALID_DATA;
    pdt->hours = static_cast<uint8_t>(local.tm_hour);
    pdt->minutes = static_cast<uint8_t>(local.tm_min);
    pdt->seconds = static_cast<uint8_t>(std::min(local.tm_sec, 59));
    pdt->hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000L);
    pdt->day = static_cast<uint8_t>(local.tm_mday);
    pdt->month = static_cast<uint8_t>(local.tm_mon + 1);
    pdt->year = static_cast<uint16_t>(local.tm_year + 1900);
    pdt->timezone = static_cast<int16_t>(-local.tm_gmtoff / 60);
    pdt->weekday = static_cast<uint8_t>(local.tm_wday);
    return NO_ERROR;
}

APIRET DosQueryCtryInfo(ULONG cb, const COUNTRYCODE *pcc, COUNTRYINFO *pci, ULONG *pcbActual)
{
    if (!pci)
        return ERROR_INVALID_PARAMETER;
    const ULONG own = CountryOfLocale(LocaleName("LC_MONETARY"));
    const ULONG country = pcc && pcc->country ? pcc->country : own;
    const ULONG cp = PageOf(pcc);
    if (!CharsetOf(cp))
        return ERROR_INVALID_PARAMETER;
    const COUNTRYINFO ci = CountryInfo(country, cp, country == own);
    const ULONG n = std::min<ULONG>(cb, sizeof ci);
    std::memcpy(pci, &ci, n);
    if (pcbActual)
        *pcbActual = n;
    return NO_ERROR;
}

APIRET DosQueryDBCSEnv(ULONG cb, const COUNTRYCODE *pcc, char *pBuf)
{
    if (!pBuf)
        return ERROR_INVALID_PARAMETER;
    const ULONG cp = PageOf(pcc);
    if (!CharsetOf(cp))
        return ERROR_INVALID_PARAMETER;
    const auto ranges = LeadRanges(cp);
    if (cb < 2 * ranges.size() + 2)
        return ERROR_BUFFER_OVERFLOW;
    size_t i = 0;
    for (const auto &[first, last] : ranges) {
        pBuf[i++] = static_cast<char>(first);
        pBuf[i++] = static_cast<char>(last);
    }
    pBuf[i++] = 0;
    pBuf[i] = 0;
    return NO_ERROR;
}

APIRET DosMapCase(ULONG cb, const COUNTRYCODE *pcc, char *pch)
{
    if (!pch && cb)
        return ERROR_INVALID_PARAMETER;
    const ULONG cp = PageOf(pcc);
    if (!CharsetOf(cp) || cp == 1200) // text of two-byte units is not mapped byte by byte
        return ERROR_INVALID_PARAMETER;
    const CaseTable &table = *CaseTableOf(cp);
    const auto leads = cp == KQZ_CP_UTF8 ? decltype(LeadRanges(cp)){} : LeadRanges(cp);
    for (ULONG i = 0; i < cb; ++i) {
        const uint8_t b = static_cast<uint8_t>(pch[i]);
        bool lead = false;
        for (const auto &[first, last] : leads)
            lead |= b >= first && b <= last;
        if (lead) {
            ++i; // the second byte may look like a letter; it is not one
            continue;
        }
        pch[i] = static_cast<char>(table[b]);
    }
    return NO_ERROR;
}

APIRET DosQueryCp(ULONG cb, ULONG *arCP, ULONG *pcCP)
{
    if (!arCP || !pcCP)
        return ERROR_INVALID_PARAMETER;
    if (cb < sizeof(ULONG))
        return ERROR_BUFFER_OVERFLOW;
    arCP[0] = ProcessCodePage();
    *pcCP = sizeof(ULONG);
    return NO_ERROR;
}

APIRET KqzCpConvert(ULONG cpFrom, ULONG cpTo, const char *pIn, ULONG cbIn, char *pOut, ULONG cbOut, ULONG *pcbOut)
{
    if ((!pIn && cbIn) || (!pOut && cbOut))
        return ERROR_INVALID_PARAMETER;
    if (!CharsetOf(cpFrom) || !CharsetOf(cpTo))
        return ERROR_INVALID_PARAMETER;
    Converter *conv = t_converters.Get(cpFrom, cpTo);
    if (!conv)
        return ERROR_INVALID_PARAMETER;
    conv->cd.Reset();
    char *in = const_cast<char *>(pIn);
    size_t inLeft = cbIn;
    char *out = pOut;
    size_t outLeft = cbOut;
    auto done = [&](APIRET rc) {
        if (pcbOut)
            *pcbOut = static_cast<ULONG>(out - pOut);
        return rc;
    };
    while (inLeft > 0) {
        if (iconv(conv->cd.get(), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            return done(ERROR_BUFFER_OVERFLOW);
        if (errno != EILSEQ)
            return done(ERROR_INVALID_DATA); // a character cut at the end
        // Valid in the source but missing from the target: a substitute
        // keeps the text's length and shape.
        size_t len = SourceCharLength(cpFrom, in, inLeft);
        if (len == 0 || conv->substitute.empty())
            return done(ERROR_INVALID_DATA);
        if (outLeft < conv->substitute.size())
            return done(ERROR_BUFFER_OVERFLOW);
        std::memcpy(out, conv->substitute.data(), conv->substitute.size());
        out += conv->substitute.size();
        outLeft -= conv->substitute.size();
        in += len;
        inLeft -= len;
    }
    if (iconv(conv->cd.get(), nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        return done(ERROR_BUFFER_OVERFLOW);
    return done(NO_ERROR);
}

} // extern "C"
