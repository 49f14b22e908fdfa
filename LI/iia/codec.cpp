// The typed field codec. A partner on this machine needs no conversion; a
// partner that keeps its integers in the other byte order gets every number
// and every count swapped. Code pages are all the same one until the
// conversion exit exists, so character fields are copied as they are.
#include "kqzli.h"

#include <algorithm>
#include <cstring>

namespace {

// Without a handle there are no conversion flags, so the field functions built on this copy
// numbers unchanged.
uint32_t Conv(HISO h)
{
    return h ? static_cast<const ISOHANDLE *>(h)->flConv : 0u;
}

bool Swapped(HISO h)
{
    return (Conv(h) & ISO_CONV_SWAP) != 0;
}

// Copies n bytes, reversed when asked; source and target may be the same.
void CopyNumber(void *pDest, const void *pSrc, size_t n, bool swap)
{
    // The buffer limits n to 8; the callers pass 2, 4 or 8. The whole number is read before any
    // byte is written, which is what makes converting in place work: 01 02 03 04 becomes 04 03 02
    // 01.
    unsigned char tmp[8];
    std::memcpy(tmp, pSrc, n);
    if (swap)
        std::reverse(tmp, tmp + n);
    std::memcpy(pDest, tmp, n);
}

// Goes through a byte copy, so p needs no alignment; counts can start at odd offsets in a packed
// record.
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

// One field between the host form and the partner's form. toPartner tells
// which side the counts of variable fields are read on.
APIRET ConvertField(const ISOFIELDDESC &d, const unsigned char *src, unsigned char *dst, bool swap, bool toPartner)
{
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
    case ISO_FT_DOUBLE:
        if (len != 8)
            return ISO_RC_BAD_FIELD;
        CopyNumber(dst, src, 8, swap);
        return NO_ERROR;
    case ISO_FT_FIXCHAR:
    case ISO_FT_FIXBYTE:
        // Characters and raw bytes are never reversed, whatever the partner's byte order. memmove
        // allows the source and target to be the same record.
        std::memmove(dst, src, len);
        return NO_ERROR;
    case ISO_FT_VARCHAR:
    case ISO_FT_VARBYTE: {
        if (len < 2)
            return ISO_RC_BAD_FIELD;
        // The count includes its own two bytes; it must stay inside the field.
        uint16_t count = Load16(src, toPartner ? false : swap);
        // The count has to be in host order for this test. When packing, the source already is;
        // when unpacking from a swapped partner, Load16 has reversed it. A count of 12 in a field
        // of 10 is refused before anything of this field is written.
        if (count > len)
            return ISO_RC_CONVERSION;
        CopyNumber(dst, src, 2, swap);
        // The whole rest of the field moves, not just the counted bytes, because every field keeps
        // its full described length in the record.
        std::memmove(dst + 2, src + 2, len - 2);
        return NO_ERROR;
    }
    case ISO_FT_LVARCHAR: {
        if (len < 4)
            return ISO_RC_BAD_FIELD;
        // Same scheme as the two-byte form, but the count is four bytes wide and includes those
        // four.
        uint32_t count = Load32(src, toPartner ? false : swap);
        if (count > len)
            return ISO_RC_CONVERSION;
        CopyNumber(dst, src, 4, swap);
        std::memmove(dst + 4, src + 4, len - 4);
        return NO_ERROR;
    }
    default:
        return ISO_RC_BAD_FIELD;
    }
}

// Fields lie back to back with no padding, at the same offsets on both sides. A SHORT, a LONG and
// a FIXCHAR of 10 start at 0, 2 and 6, and *pcbOut becomes 16. On failure *pcbOut is 0.
APIRET ConvertRecord(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, void *pTarget, ULONG *pcbOut,
                     bool toPartner)
{
    if (pcbOut)
        *pcbOut = 0;
    // An empty descriptor list may come with null pointers; it succeeds with a length of 0.
    if (cDesc && (!pDesc || !pSrc || !pTarget))
        return ERROR_INVALID_PARAMETER;
    // Every descriptor is checked before a byte moves, so a bad list leaves
    // an in-place record untouched.
    uint64_t total = 0;
    for (ULONG i = 0; i < cDesc; ++i) {
        const ISOFIELDDESC &d = pDesc[i];
        bool good;
        // These length rules repeat those in ConvertField. A new field type has to be added in
        // both places, or it is refused here or fails halfway through a record.
        switch (d.bType) {
        case ISO_FT_SHORT: good = d.ulLength == 2; break;
        case ISO_FT_LONG: good = d.ulLength == 4; break;
        case ISO_FT_DOUBLE: good = d.ulLength == 8; break;
        case ISO_FT_VARCHAR: case ISO_FT_VARBYTE: good = d.ulLength >= 2; break;
        case ISO_FT_LVARCHAR: good = d.ulLength >= 4; break;
        case ISO_FT_FIXCHAR: case ISO_FT_FIXBYTE: good = true; break;
        default: good = false; break;
        }
        if (!good)
            return ISO_RC_BAD_FIELD;
        // Summed in 64 bits so that many large lengths cannot wrap around before the check against
        // the 32-bit result.
        total += d.ulLength;
    }
    if (total > 0xFFFFFFFFu)
        return ISO_RC_BAD_FIELD;
    const bool swap = Swapped(h);
    auto *src = static_cast<const unsigned char *>(pSrc);
    auto *dst = static_cast<unsigned char *>(pTarget);
    uint64_t off = 0;
    for (ULONG i = 0; i < cDesc; ++i) {
        // The first pass sees only descriptors, not data. A count that is too large shows up here,
        // after earlier fields have been written, so the target then holds part of a record.
        APIRET rc = ConvertField(pDesc[i], src + off, dst + off, swap, toPartner);
        if (rc != NO_ERROR)
            return rc;
        off += pDesc[i].ulLength;
    }
    if (pcbOut)
        *pcbOut = static_cast<ULONG>(total);
    return NO_ERROR;
}

}  // namespace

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

// Reversing bytes is its own inverse, so writing for the partner is the same operation as reading
// from it.
KQZAPI APIRET IsoPutShort(HISO h, void *pDest, const void *pSrc)
{
    return IsoGetShort(h, pDest, pSrc);
}

KQZAPI APIRET IsoPutLong(HISO h, void *pDest, const void *pSrc)
{
    return IsoGetLong(h, pDest, pSrc);
}

// All eight bytes are reversed as one unit; the floating-point format itself is not converted.
KQZAPI APIRET IsoGetDouble(HISO h, double *pDest, const void *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    CopyNumber(pDest, pSrc, 8, Swapped(h));
    return NO_ERROR;
}

KQZAPI APIRET IsoPutDouble(HISO h, void *pDest, const double *pSrc)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    CopyNumber(pDest, pSrc, 8, Swapped(h));
    return NO_ERROR;
}

// With no partner at all the bytes are always reversed: callers without a
// handle rely on that.
KQZAPI uint16_t IsoGetNetShort(HISO h, uint16_t us)
{
    // The null test must stay separate, because Swapped(nullptr) is false. Without a handle 0x1234
    // becomes 0x3412 here, while IsoGetShort would leave it alone.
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

// With fTerminate set the target needs cbWidth + 1 bytes. Without it exactly cbWidth bytes are
// written, trailing blanks included.
KQZAPI APIRET IsoGetFixChar(HISO, char *pDest, const char *pSrc, ULONG fTerminate, ULONG cbWidth)
{
    if (!pDest || !pSrc)
        return ERROR_INVALID_PARAMETER;
    std::memmove(pDest, pSrc, cbWidth);
    if (fTerminate) {
        pDest[cbWidth] = '\0';
        // Blanks are cleared from the end up to the first other character, so "AB  " becomes "AB"
        // and an all-blank field becomes an empty string. Blanks inside the text stay.
        for (ULONG n = cbWidth; n > 0 && pDest[n - 1] == ' '; --n)
            pDest[n - 1] = '\0';
    }
    return NO_ERROR;
}

// Writes exactly cbWidth bytes and no terminating zero. With a width of 4, "AB" becomes "AB  " and
// "ABCDE" is cut to "ABCD".
KQZAPI APIRET IsoPutFixChar(HISO, char *pDest, const char *pszSrc, ULONG cbWidth)
{
    if (!pDest || !pszSrc)
        return ERROR_INVALID_PARAMETER;
    size_t n = strnlen(pszSrc, cbWidth);
    std::memmove(pDest, pszSrc, n);
    std::memset(pDest + n, ' ', cbWidth - n);
    return NO_ERROR;
}

KQZAPI APIRET IsoPutVarChar(void *pMsg, ULONG ulOffset, const char *pszText, ULONG cbLength)
{
    if (!pMsg || !pszText)
        return ERROR_INVALID_PARAMETER;
    // The cap of 0xFFFD keeps n + 2 within 16 bits. "hello" gets a count of 7 and takes 7 bytes,
    // without a terminating zero.
    size_t n = std::min<size_t>(strnlen(pszText, cbLength), 0xFFFDu);
    auto *p = static_cast<unsigned char *>(pMsg) + ulOffset;
    // There is no handle to tell the partner's byte order, so the count is stored in host order.
    uint16_t count = static_cast<uint16_t>(n + 2);
    std::memcpy(p, &count, 2);
    std::memmove(p + 2, pszText, n);
    return NO_ERROR;
}

KQZAPI APIRET IsoGetVarChar(HISO h, char *pszTarget, const void *pSrc, ULONG cbTarget)
{
    if (!pszTarget || !pSrc || cbTarget == 0)
        return ERROR_INVALID_PARAMETER;
    auto *p = static_cast<const unsigned char *>(pSrc);
    uint16_t count = Load16(p, Swapped(h));
    // A count below 2 cannot even cover itself and is read as empty text; subtracting without this
    // test would wrap to a huge length.
    size_t n = count >= 2 ? count - 2u : 0u;
    APIRET rc = NO_ERROR;
    // Text that is too long is cut but still terminated, and the caller is told. With cbTarget 4,
    // a stored "hello" gives "hel" and ERROR_BUFFER_OVERFLOW. A cbTarget of 0 was refused above,
    // so the subtraction cannot wrap.
    if (n > cbTarget - 1) {
        n = cbTarget - 1;
        rc = ERROR_BUFFER_OVERFLOW;
    }
    std::memmove(pszTarget, p + 2, n);
    pszTarget[n] = '\0';
    return rc;
}

KQZAPI APIRET IsoGetFixByte(HISO, void *pDest, const void *pSrc, ULONG cb)
{
    // Null pointers are accepted when there is nothing to copy.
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

// Differs from packing only in where counts are read: here they arrive in the partner's byte order
// and must be turned before the range check.
KQZAPI APIRET IsoUnpackNetFields(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, ULONG,
                                 void *pTarget, ULONG *pcbOut)
{
    return ConvertRecord(h, cDesc, pDesc, pSrc, pTarget, pcbOut, false);
}

}  // extern "C"
