// National settings and valid-character sets of the form manager's audits.
//
// The settings are read once per process, on the window thread that builds
// the first form, before any audit runs; afterwards they are only read. A
// failed first call keeps nothing built, so the next call reads everything
// again and never answers 1 while a set is missing.
#include <cctype>
#include <cstring>
#include <mutex>
#include <new>

#include <kqz/dos_nls.h>
#include <kqz/dos_proc.h>
#include <kqz/win.h>

#include "fmint.h"
#include "kqzaumsg.h"

namespace kqz::fm {
namespace {

constexpr const char *kNationalApp = "TL_National";
constexpr uint32_t kSeparatorWidthText = 28030, kAlphaText = 28028, kDigitsText = 28029, kExtendedText = 28041;
constexpr int kLoadTries = 5;
constexpr ULONG kLoadPauseMs = 100;
constexpr size_t kSeparatorMax = 7, kMarkMax = 3;
constexpr uint16_t kMsgStringMissing = 9501;
constexpr uint16_t kMsgSetFailed = 9502;

National g_nls;
bool g_ready = false;
// Lead-byte ranges of the process code page, pairs ended by 0,0.
char g_lead[12] = {};
bool g_utf8 = false;

// The sets, each with its exported pointer; null until built.
std::string g_setAN, g_setANExt, g_setAlpha, g_setInteger, g_setReal, g_setDigits;

bool ClientString(uint32_t id, std::string &out)
{
    char buf[DA_MESSAGE_SIZE] = {};
    if (!GetMessage(id, buf, 0))
        return false;
    out = buf;
    return true;
}

StringSource g_source = ClientString;

std::string ProfileText(const char *key, const char *fallback, size_t keep)
{
    char buf[64] = {};
    PrfQueryProfileString(HINI_PROFILE, kNationalApp, key, fallback, buf, sizeof buf);
    std::string s(buf);
    if (s.empty())
        s = fallback;
    if (s.size() > keep)
        s.resize(keep);
    return s;
}

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

DateOrder OrderOf(int iDate)
{
    switch (iDate) {
    case 0: return {2, 0, 1};
    case 1: return {2, 1, 0};
    default: return {0, 1, 2};
    }
}

void ReadProfile(National &n)
{
    n.decimal = ProfileText("sDecimal", ".", kSeparatorMax);
    n.thousand = ProfileText("sThousand", ",", kSeparatorMax);
    n.iDate = PrfQueryProfileInt(HINI_PROFILE, kNationalApp, "iDate", 0);
    n.order = OrderOf(n.iDate);
    n.dateSeparator = ProfileText("sDate", "-", 1)[0];
    n.am = Upper(ProfileText("s1159", "AM", kMarkMax));
    n.pm = Upper(ProfileText("s2359", "PM", kMarkMax));
    n.iTime = PrfQueryProfileInt(HINI_PROFILE, kNationalApp, "iTime", 0) == 1 ? 1 : 0;
    n.timeSeparator = ProfileText("sTime", ":", 1)[0];
}

bool LoadWithRetries(uint32_t id, std::string &out)
{
    for (int i = 0; i < kLoadTries; ++i) {
        if (g_source(id, out))
            return true;
        if (i + 1 < kLoadTries)
            DosSleep(kLoadPauseMs);
    }
    return false;
}

void LogFailure(uint16_t line, uint16_t msg, uint32_t id)
{
    const std::string what = std::to_string(id);
    DALogError("kqzofrmg.cpp", line, msg, 0, DA_TEXT_NO_INSERTS, what.c_str(), nullptr);
}

bool QueryInfo(National &n)
{
    ULONG cps[4] = {};
    ULONG count = 0;
    if (DosQueryCp(sizeof cps, cps, &count) == NO_ERROR && count > 0)
        n.codePage = cps[0];
    n.country = static_cast<uint32_t>(PrfQueryProfileInt(HINI_SYSTEMPROFILE, "RI_DIRARIZI", "iCountry", 1));
    COUNTRYCODE cc{0, n.codePage};
    std::memset(g_lead, 0, sizeof g_lead);
    if (DosQueryDBCSEnv(sizeof g_lead, &cc, g_lead) != NO_ERROR)
        std::memset(g_lead, 0, sizeof g_lead);
    g_utf8 = n.codePage == 1208;
    std::string width;
    const uint32_t ids[] = {kSeparatorWidthText, kAlphaText, kDigitsText, kExtendedText};
    std::string *dest[] = {&width, &n.alpha, &n.digits, &n.extended};
    for (size_t i = 0; i < 4; ++i) {
        if (!LoadWithRetries(ids[i], *dest[i])) {
            LogFailure(__LINE__, kMsgStringMissing, ids[i]);
            return false;
        }
    }
    n.separatorWidth = width == "2" ? 2 : 1;
    return true;
}

// A set holds at most FM_CHARSET_SIZE - 1 bytes and its terminator (the
// decimal set the separator's width more).
bool Fits(const std::string &s, size_t extra)
{
    return s.size() < FM_CHARSET_SIZE + extra;
}

bool BuildSets(const National &n)
{
    const std::string an = n.alpha + n.digits;
    const std::string anExt = an + n.extended;
    const std::string integer = n.digits + n.thousand + "+-";
    const std::string real = n.digits + n.decimal + n.thousand + "+-";
    if (!Fits(an, 0) || !Fits(anExt, 0) || !Fits(n.alpha, 0) || !Fits(integer, 0) ||
        !Fits(real, static_cast<size_t>(n.separatorWidth))) {
        LogFailure(__LINE__, kMsgSetFailed, 0);
        return false;
    }
    g_setAN = an;
    g_setANExt = anExt;
    g_setAlpha = n.alpha;
    g_setInteger = integer;
    g_setReal = real;
    g_setDigits = n.digits;
    pszValidCharsAN = g_setAN.c_str();
    pszValidCharsANExt = g_setANExt.c_str();
    pszValidCharsAlpha = g_setAlpha.c_str();
    pszValidCharsInteger = g_setInteger.c_str();
    pszValidCharsReal = g_setReal.c_str();
    return true;
}

} // namespace

const National &Nls()
{
    return g_nls;
}

void ResetNls()
{
    g_ready = false;
    g_nls = National{};
    pszValidCharsAN = pszValidCharsANExt = pszValidCharsAlpha = pszValidCharsInteger = pszValidCharsReal = nullptr;
}

bool LoadString(uint32_t id, std::string &out)
{
    return g_source(id, out);
}

void SetStringSource(StringSource source)
{
    g_source = source ? source : ClientString;
}

size_t CharBytes(const char *p)
{
    if (!p || !*p)
        return 1;
    const unsigned char c = static_cast<unsigned char>(*p);
    for (size_t i = 0; i + 1 < sizeof g_lead && (g_lead[i] || g_lead[i + 1]); i += 2) {
        if (c >= static_cast<unsigned char>(g_lead[i]) && c <= static_cast<unsigned char>(g_lead[i + 1])) {
            if (!g_utf8)
                return p[1] ? 2 : 1;
            size_t n = 1;
            while (n < 4 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
                ++n;
            return n;
        }
    }
    return 1;
}

const std::string &DigitSet()
{
    return g_setDigits;
}

} // namespace kqz::fm

using namespace kqz::fm;

KQZ_BEGIN_C

const char *pszValidCharsAN = nullptr;
const char *pszValidCharsANExt = nullptr;
const char *pszValidCharsAlpha = nullptr;
const char *pszValidCharsInteger = nullptr;
const char *pszValidCharsReal = nullptr;

uint32_t InitNls(void *)
{
    static std::mutex m;
    std::lock_guard lock(m);
    if (g_ready)
        return 1;
    try {
        National n;
        ReadProfile(n);
        g_nls = n;
        if (!QueryInfo(n))
            return 0;
        if (!BuildSets(n))
            return 0;
        g_nls = n;
        g_ready = true;
        return 1;
    } catch (const std::bad_alloc &) {
        LogFailure(__LINE__, kMsgSetFailed, 0);
        return 0;
    }
}

uint16_t NlsQueryCharSet(uint16_t usKind, char *pszBuffer)
{
    const std::string *sets[] = {&g_nls.alpha, &g_nls.digits, &g_setAN, &g_setANExt};
    if (usKind >= 4 || !pszBuffer)
        return FM_RC_BADCHARSET;
    std::string s = *sets[usKind];
    if (s.size() >= FM_CHARSET_SIZE)
        s.resize(FM_CHARSET_SIZE - 1);
    std::memcpy(pszBuffer, s.c_str(), s.size() + 1);
    return 0;
}

uint16_t NlsStrlen(const char *pszText)
{
    if (!pszText)
        return 0;
    uint16_t n = 0;
    for (const char *p = pszText; *p; p += CharBytes(p))
        ++n;
    return n;
}

KQZ_END_C
