// The typed field codec. A partner on this machine needs no conversion; a
// partner that keeps its integers in the other byte order gets every number
// and every count swapped; doubles go to and from hexadecimal floating point
// for a partner that uses it; character fields go through the code-page
// exit for a partner of another code page.
#include "kqzli.h"
#include "codec_internal.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_nls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace {

uint32_t Conv(HISO h)
{
    return h ? static_cast<const ISOHANDLE *>(h)->flConv : 0u;
}

bool Swapped(HISO h)
{
    return (Conv(h) & ISO_CONV_SWAP) != 0;
}

bool HexFloat(HISO h)
{
    return (Conv(h) & ISO_CONV_HEXFLOAT) != 0;
}

// Copies n bytes, reversed when asked; source and target may be the same.
void CopyNumber(void *pDest, const void *pSrc, size_t n, bool swap)
{
    unsigned char tmp[8];
    std::memcpy(tmp, pSrc, n);
    if (swap)
        std::reverse(tmp, tmp + n);
    std::memcpy(pDest, tmp, n);
}

uint16_t Load16(const unsigned char *p, bool swap)
{
    uint16_t v;
    CopyNumber(&v, p, 2, swap);
    return v;
}

uint32_t Load32(const unsigned char *p, bool swap)
{
    uint32_t v;
    CopyNumber(&v, p, 4, swap);
    return v;
}

ULONG OurCodePage()
{
    static const ULONG cp = [] {
        ULONG pages[4] = {}, cb = 0;
        return DosQueryCp(sizeof pages, pages, &cb) == NO_ERROR && cb >= sizeof(ULONG) ? pages[0] : 0u;
    }();
    return cp;
}

// The partner's code page when its characters must be converted, else 0.
ULONG PartnerPage(HISO h)
{
    ULONG cp = h ? static_cast<const ISOHANDLE *>(h)->ulCodePage : 0u;
    return cp && cp != OurCodePage() ? cp : 0u;
}

PFNISOCPEXIT Exit()
{
    static std::once_flag once;
    static PFNISOCPEXIT fn = nullptr;
    std::call_once(once, [] {
        char bad[260];
        HMODULE mod = 0;
        PFN entry = nullptr;
        if (DosLoadModule(bad, sizeof bad, ISO_CP_EXIT_MODULE, &mod) == NO_ERROR &&
            DosQueryProcAddr(mod, 0, ISO_CP_EXIT_ENTRY, &entry) == NO_ERROR)
            fn = reinterpret_cast<PFNISOCPEXIT>(reinterpret_cast<void (*)()>(entry));
    });
    return fn;
}

// Converts through the exit; false when there is none or it refuses.
bool Convert(ULONG from, ULONG to, const char *in, size_t cbIn, char *out, size_t cbOut, size_t &written)
{
    written = 0;
    PFNISOCPEXIT fn = Exit();
    if (!fn || cbIn > 0xFFFFFFFFu || cbOut > 0xFFFFFFFFu)
        return false;
    ULONG n = 0;
    if (fn(from, to, in, static_cast<ULONG>(cbIn), out, static_cast<ULONG>(cbOut), &n) != NO_ERROR || n > cbOut)
        return false;
    written = n;
    return true;
}

// The blank of a page, which pads fixed-width fields.
char BlankOf(ULONG page)
{
    char blank = ' ';
    size_t one = 0;
    if (page != OurCodePage())
        Convert(OurCodePage(), page, " ", 1, &blank, 1, one);
    return blank;
}

// A fixed-width character field between forms: the text without its
// trailing blanks is converted and padded again, in the target page's blank.
APIRET ConvertFixed(ULONG from, ULONG to, const char *src, char *dst, size_t width)
{
    std::string in(src, width);
    size_t n = width;
    const char blankFrom = BlankOf(from), blankTo = BlankOf(to);
    while (n > 0 && in[n - 1] == blankFrom)
        --n;
    size_t written = 0;
    if (n && !Convert(from, to, in.data(), n, dst, width, written))
        return ISO_RC_CONVERSION;
    std::memset(dst + written, blankTo, width - written);
    return NO_ERROR;
}

// Characters of a counted field, converted to the same length.
APIRET ConvertSameLength(ULONG from, ULONG to, const unsigned char *src, unsigned char *dst, size_t n)
{
    if (n == 0)
        return NO_ERROR;
    std::string in(reinterpret_cast<const char *>(src), n);
    size_t written = 0;
    if (!Convert(from, to, in.data(), n, reinterpret_cast<char *>(dst), n, written) || written != n)
        return ISO_RC_CONVERSION;
    return NO_ERROR;
}

// Hexadecimal floating point, as a 64-bit image: sign, exponent of 16 biased
// by 64, 56-bit fraction. Every such value is exact in a double; a double
// beyond its range does not convert, one too small for it becomes zero.
bool ToHexFloat(double v, uint64_t &image)
{
    if (!std::isfinite(v))
        return false;
    const uint64_t sign = std::signbit(v) ? (uint64_t(1) << 63) : 0;
    double a = std::fabs(v);
    if (a == 0) {
        image = sign;
        return true;
    }
    int e = 0;
    double m = std::frexp(a, &e);               // a = m * 2^e, m in [0.5, 1)
    int q = e >= 0 ? (e + 3) / 4 : -((-e) / 4); // ceil(e / 4)
    int shift = 4 * q - e;                      // 0..3
    if (q + 64 > 127)
        return false;
    if (q + 64 < 0) {
        image = sign;
        return true;
    }
    auto fraction = static_cast<uint64_t>(std::ldexp(m, 56 - shift));
    image = sign | (uint64_t(q + 64) << 56) | (fraction & ((uint64_t(1) << 56) - 1));
    return true;
}

double FromHexFloat(uint64_t image)
{
    const bool negative = (image >> 63) != 0;
    const int exponent = static_cast<int>((image >> 56) & 0x7F) - 64;
    const uint64_t fraction = image & ((uint64_t(1) << 56) - 1);
    double v = std::ldexp(static_cast<double>(fraction), 4 * exponent - 56);
    return negative ? -v : v;
}

// A double between this machine's form and the partner's.
APIRET PutDouble(HISO h, const double &v, unsigned char *dst)
{
    bool swap = Swapped(h);
    if (!HexFloat(h)) {
        CopyNumber(dst, &v, 8, swap);
        return NO_ERROR;
    }
    uint64_t image;
    if (!ToHexFloat(v, image))
        return ISO_RC_CONVERSION;
    CopyNumber(dst, &image, 8, swap);
    return NO_ERROR;
}

double GetDouble(HISO h, const unsigned char *src)
{
    if (!HexFloat(h)) {
        double v;
        CopyNumber(&v, src, 8, Swapped(h));
        return v;
    }
    uint64_t image;
    CopyNumber(&image, src, 8, Swapped(h));
    return FromHexFloat(image);
}

// One field between the host form and the partner's form. toPartner tells
// which side the counts of variable fields are read on.
APIRET ConvertField(HISO h, const ISOFIELDDESC &d, const unsigned char *src, unsigned char *dst, bool toPartner)
{
    const bool swap = Swapped(h);
    const ULONG page = PartnerPage(h);
    const ULONG from = toPartner ? OurCodePage() : page, to = toPartner ? page : OurCodePage();
    const uint32_t len = d.ulLength;
    switch (d.bType) {
    case ISO_FT_SHORT:
        if (len != 2)
            return ISO_RC_BAD_FIELD;
        CopyNumber(dst, src, 2, swap);
        return NO_ERROR;
    case ISO_FT_LONG:
        if (len != 4)
            return ISO_RC_BAD_FIELD;
        CopyNumber(dst, src, 4, swap);
        return NO_ERROR;
    case ISO_FT_DOUBLE: {
        if (len != 8)
            return ISO_RC_BAD_FIELD;
        if (!toPartner) {
            double v = GetDouble(h, src);
            std::memcpy(dst, &v, 8);
            return NO_ERROR;
        }
        double v;
        std::memcpy(&v, src, 8);
        return PutDouble(h, v, dst);
    }
    case ISO_FT_FIXCHAR:
        if (page)
            return ConvertFixed(from, to, reinterpret_cast<const char *>(src), reinterpret_cast<char *>(dst), len);
        std::memmove(dst, src, len);
        return NO_ERROR;
    case ISO_FT_FIXBYTE: std::memmove(dst, src, len); return NO_ERROR;
    case ISO_FT_VARCHAR:
    case ISO_FT_VARBYTE: {
        if (len < 2)
            return ISO_RC_BAD_FIELD;
        // The count includes its own two bytes; it must stay inside the field.
        uint16_t count = Load16(src, toPartner ? false : swap);
        if (count > len)
            return ISO_RC_CONVERSION;
        CopyNumber(dst, src, 2, swap);
        std::memmove(dst + 2, src + 2, len - 2);
        if (page && d.bType == ISO_FT_VARCHAR && count > 2)
            return ConvertSameLength(from, to, dst + 2, dst + 2, count - 2u);
        return NO_ERROR;
    }
    case ISO_FT_LVARCHAR: {
        if (len < 4)
            return ISO_RC_BAD_FIELD;
        uint32_t count = Load32(src, toPartner ? false : swap);
        if (count > len)
            return ISO_RC_CONVERSION;
        CopyNumber(dst, src, 4, swap);
        std::memmove(dst + 4, src + 4, len - 4);
        if (page && count > 4)
            return ConvertSameLength(from, to, dst + 4, dst + 4, count - 4u);
        return NO_ERROR;
    }
    default: return ISO_RC_BAD_FIELD;
    }
}

APIRET ConvertRecord(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, void *pTarget, ULONG *pcbOut,
                     bool toPartner)
{
    if (pcbOut)
        *pcbOut = 0;
    if (cDesc && (!pDesc || !pSrc || !pTarget))
        return ERROR_INVALID_PARAMETER;
    // Every descriptor is checked before a byte moves, so a bad list leaves
    // an in-place record untouched.
    uint64_t total = 0;
    for (ULONG i = 0; i < cDesc; ++i) {
        const ISOFIELDDESC &d = pDesc[i];
        bool good;
        switch (d.bType) {
        case ISO_FT_SHORT: good = d.ulLength == 2; break;
        case ISO_FT_LONG: good = d.ulLength == 4; break;
        case ISO_FT_DOUBLE: good = d.ulLength == 8; break;
        case ISO_FT_VARCHAR:
        case ISO_FT_VARBYTE: good = d.ulLength >= 2; break;
        case ISO_FT_LVARCHAR: good = d.ulLength >= 4; break;
        case ISO_FT_FIXCHAR:
        case ISO_FT_FIXBYTE: good = true; break;
        default: good = false; break;
        }
        if (!good)
            return ISO_RC_BAD_FIELD;
        total += d.ulLength;
    }
    if (total > 0xFFFFFFFFu)
        return ISO_RC_BAD_FIELD;
    auto *src = static_cast<const unsigned char *>(pSrc);
    auto *dst = static_cast<unsigned char *>(pTarget);
    uint64_t off = 0;
    for (ULONG i = 0; i < cDesc; ++i) {
        APIRET rc = ConvertField(h, pDesc[i], src + off, dst + off, toPartner);
        if (rc != NO_ERROR)
            return rc;
        off += pDesc[i].ulLength;
    }
    if (pcbOut)
        *pcbOut = static_cast<ULONG>(total);
    return NO_ERROR;
}

} // namespace

extern "C" {

KQZAPI APIRET IsoGetShort(HISO h, void *pDest, const void *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    CopyNumber(pDest, pSrc, 2, Swapped(h));
    return NO_ERROR;
}

KQZAPI APIRET IsoGetLong(HISO h, void *pDest, const void *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    CopyNumber(pDest, pSrc, 4, Swapped(h));
    return NO_ERROR;
}

KQZAPI APIRET IsoPutShort(HISO h, void *pDest, const void *pSrc)
{
    return IsoGetShort(h, pDest, pSrc);
}

KQZAPI APIRET IsoPutLong(HISO h, void *pDest, const void *pSrc)
{
    return IsoGetLong(h, pDest, pSrc);
}

KQZAPI APIRET IsoGetDouble(HISO h, double *pDest, const void *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    *pDest = GetDouble(h, static_cast<const unsigned char *>(pSrc));
    return NO_ERROR;
}

KQZAPI APIRET IsoPutDouble(HISO h, void *pDest, const double *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    return PutDouble(h, *pSrc, static_cast<unsigned char *>(pDest));
}

// With no partner at all the bytes are always reversed: callers without a
// handle rely on that.
KQZAPI uint16_t IsoGetNetShort(HISO h, uint16_t us)
{
    return (!h || Swapped(h)) ? static_cast<uint16_t>((us >> 8) | (us << 8)) : us;
}

KQZAPI uint32_t IsoGetNetLong(HISO h, uint32_t ul)
{
    return (!h || Swapped(h)) ? __builtin_bswap32(ul) : ul;
}

KQZAPI uint16_t IsoPutNetShort(HISO h, uint16_t us)
{
    return IsoGetNetShort(h, us);
}

KQZAPI uint32_t IsoPutNetLong(HISO h, uint32_t ul)
{
    return IsoGetNetLong(h, ul);
}

KQZAPI APIRET IsoGetFixChar(HISO h, char *pDest, const char *pSrc, ULONG fTerminate, ULONG cbWidth)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    if (ULONG page = PartnerPage(h)) {
        APIRET rc = ConvertFixed(page, OurCodePage(), pSrc, pDest, cbWidth);
        if (rc != NO_ERROR)
            return rc;
    } else {
        std::memmove(pDest, pSrc, cbWidth);
    }
    if (fTerminate) {
        pDest[cbWidth] = '\0';
        for (ULONG n = cbWidth; n > 0 && pDest[n - 1] == ' '; --n)
            pDest[n - 1] = '\0';
    }
    return NO_ERROR;
}

KQZAPI APIRET IsoPutFixChar(HISO h, char *pDest, const char *pszSrc, ULONG cbWidth)
{
    if (!pDest || !pszSrc)
        return ERROR_INVALID_PARAMETER;
    if (ULONG page = PartnerPage(h)) {
        // The width is the partner's: a text longer here may still fit there,
        // and is cut to the width as an unconverted one is.
        constexpr size_t kMaxBytesPerChar = 4;
        std::string text(pszSrc, strnlen(pszSrc, size_t(cbWidth) * kMaxBytesPerChar));
        std::string out(text.size() + 1, '\0');
        size_t written = 0;
        if (!text.empty() && !Convert(OurCodePage(), page, text.data(), text.size(), out.data(), out.size(), written))
            return ISO_RC_CONVERSION;
        written = std::min<size_t>(written, cbWidth);
        std::memcpy(pDest, out.data(), written);
        std::memset(pDest + written, BlankOf(page), cbWidth - written);
        return NO_ERROR;
    }
    size_t n = strnlen(pszSrc, cbWidth);
    std::memmove(pDest, pszSrc, n);
    std::memset(pDest + n, ' ', cbWidth - n);
    return NO_ERROR;
}

KQZAPI APIRET IsoPutVarChar(void *pMsg, ULONG ulOffset, const char *pszText, ULONG cbLength)
{
    if (!pMsg || !pszText)
        return ERROR_INVALID_PARAMETER;
    size_t n = std::min<size_t>(strnlen(pszText, cbLength), 0xFFFDu);
    auto *p = static_cast<unsigned char *>(pMsg) + ulOffset;
    const ISOHANDLE partner = kqz::li::PartnerOfMessage(pMsg);
    if (ULONG page = PartnerPage(const_cast<ISOHANDLE *>(&partner))) {
        std::string text(pszText, n);
        APIRET rc =
            ConvertSameLength(OurCodePage(), page, reinterpret_cast<const unsigned char *>(text.data()), p + 2, n);
        if (rc != NO_ERROR)
            return rc;
    } else {
        std::memmove(p + 2, pszText, n);
    }
    uint16_t count = static_cast<uint16_t>(n + 2);
    CopyNumber(p, &count, 2, (partner.flConv & ISO_CONV_SWAP) != 0);
    return NO_ERROR;
}

KQZAPI APIRET IsoGetVarChar(HISO h, char *pszTarget, const void *pSrc, ULONG cbTarget)
{
    if (!pszTarget || !pSrc || cbTarget == 0)
        return ERROR_INVALID_PARAMETER;
    auto *p = static_cast<const unsigned char *>(pSrc);
    uint16_t count = Load16(p, Swapped(h));
    size_t n = count >= 2 ? count - 2u : 0u;
    APIRET rc = NO_ERROR;
    if (n > cbTarget - 1) {
        n = cbTarget - 1;
        rc = ERROR_BUFFER_OVERFLOW;
    }
    if (ULONG page = PartnerPage(h)) {
        APIRET cv = ConvertSameLength(page, OurCodePage(), p + 2, reinterpret_cast<unsigned char *>(pszTarget), n);
        if (cv != NO_ERROR)
            return cv;
    } else {
        std::memmove(pszTarget, p + 2, n);
    }
    pszTarget[n] = '\0';
    return rc;
}

KQZAPI APIRET IsoGetFixByte(HISO, void *pDest, const void *pSrc, ULONG cb)
{
    if (cb && (!pDest || !pSrc))
        return ERROR_INVALID_PARAMETER;
    if (cb)
        std::memmove(pDest, pSrc, cb);
    return NO_ERROR;
}

KQZAPI APIRET IsoPutFixByte(HISO h, void *pDest, const void *pSrc, ULONG cb)
{
    return IsoGetFixByte(h, pDest, pSrc, cb);
}

KQZAPI APIRET IsoPackNetFields(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, void *pTarget,
                               ULONG *pcbOut)
{
    return ConvertRecord(h, cDesc, pDesc, pSrc, pTarget, pcbOut, true);
}

KQZAPI APIRET IsoUnpackNetFields(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, ULONG, void *pTarget,
                                 ULONG *pcbOut)
{
    return ConvertRecord(h, cDesc, pDesc, pSrc, pTarget, pcbOut, false);
}

} // extern "C"
