/*
 * National-language calls of the window system: upper-casing, national
 * collation and code-page translation, over the kernel layer's code pages.
 * Collation compares the texts as Unicode under the locale's rules, so the
 * order is the same whatever page the texts came in.
 */
#include <QCollator>
#include <QLocale>
#include <QString>

#include <cstring>
#include <string>

#include "kqz/dos_nls.h"
#include "kqz/win.h"

namespace kqz::win {
namespace {

ULONG CurrentCp()
{
    ULONG cps[4] = {0};
    ULONG cb = 0;
    if (DosQueryCp(sizeof cps, cps, &cb) != NO_ERROR || cb < sizeof(ULONG) || !cps[0])
        return KQZ_CP_UTF8;
    return cps[0];
}

// Text in UTF-8, from code page cp; false when it is not valid in that page.
bool ToUtf8(ULONG cp, const char *s, std::string *out)
{
    size_t n = strlen(s);
    if (cp == KQZ_CP_UTF8) {
        out->assign(s, n);
        return true;
    }
    out->resize(n * 4 + 4);
    ULONG written = 0;
    if (KqzCpConvert(cp, KQZ_CP_UTF8, s, static_cast<ULONG>(n), out->data(), static_cast<ULONG>(out->size()),
                     &written) != NO_ERROR)
        return false;
    out->resize(written);
    return true;
}

// The collation locale of a country code (the telephone code, as the system numbers
// countries); English for the countries without rules of their own here.
QLocale CountryLocale(ULONG country)
{
    if (country == 0) {
        COUNTRYCODE cc{0, 0};
        COUNTRYINFO ci{};
        ULONG got = 0;
        if (DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) == NO_ERROR)
            country = ci.country;
    }
    switch (country) {
    case 2:
    case 33: return QLocale(QLocale::French);
    case 3:
    case 34: return QLocale(QLocale::Spanish);
    case 31: return QLocale(QLocale::Dutch);
    case 32: return QLocale(QLocale::Dutch, QLocale::Belgium);
    case 39: return QLocale(QLocale::Italian);
    case 41:
    case 49: return QLocale(QLocale::German);
    case 45: return QLocale(QLocale::Danish);
    case 46: return QLocale(QLocale::Swedish);
    case 47: return QLocale(QLocale::NorwegianBokmal);
    case 55:
    case 351: return QLocale(QLocale::Portuguese);
    case 358: return QLocale(QLocale::Finnish);
    case 81: return QLocale(QLocale::Japanese);
    case 82: return QLocale(QLocale::Korean);
    case 86: return QLocale(QLocale::Chinese, QLocale::China);
    case 88: return QLocale(QLocale::Chinese, QLocale::Taiwan);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

ULONG WinUpper(HAB, ULONG idcp, ULONG idcc, char *psz)
{
    if (!psz)
        return 0;
    auto n = static_cast<ULONG>(strlen(psz));
    COUNTRYCODE cc{idcc, idcp};
    DosMapCase(n, &cc, psz);
    return n;
}

ULONG WinCompareStrings(HAB, ULONG idcp, ULONG idcc, const char *psz1, const char *psz2, ULONG)
{
    if (!psz1 || !psz2)
        return WCS_ERROR;
    ULONG cp = idcp ? idcp : CurrentCp();
    std::string a, b;
    if (!ToUtf8(cp, psz1, &a) || !ToUtf8(cp, psz2, &b))
        return WCS_ERROR;
    QCollator collator(CountryLocale(idcc));
    collator.setCaseSensitivity(Qt::CaseSensitive);
    int c = collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                             QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    if (c == 0 && a != b)
        c = a < b ? -1 : 1; // texts the locale ranks alike are still not equal
    return c == 0 ? WCS_EQ : c < 0 ? WCS_LT : WCS_GT;
}

BOOL WinCpTranslateString(HAB, ULONG cpSrc, const char *pszSrc, ULONG cpDst, ULONG cchDestMax, char *pchDest)
{
    if (!pszSrc || !pchDest || cchDestMax == 0)
        return FALSE;
    ULONG written = 0;
    APIRET rc = KqzCpConvert(cpSrc ? cpSrc : CurrentCp(), cpDst ? cpDst : CurrentCp(), pszSrc,
                             static_cast<ULONG>(strlen(pszSrc)), pchDest, cchDestMax - 1, &written);
    pchDest[written < cchDestMax ? written : cchDestMax - 1] = 0;
    return rc == NO_ERROR ? TRUE : FALSE;
}

unsigned char WinCpTranslateChar(HAB, ULONG cpSrc, unsigned char chSrc, ULONG cpDst)
{
    char in = static_cast<char>(chSrc), out[4] = {0};
    ULONG written = 0;
    if (KqzCpConvert(cpSrc ? cpSrc : CurrentCp(), cpDst ? cpDst : CurrentCp(), &in, 1, out, sizeof out, &written) !=
            NO_ERROR ||
        written != 1)
        return chSrc; // no single-byte equal: the character stays
    return static_cast<unsigned char>(out[0]);
}

KQZ_END_C
