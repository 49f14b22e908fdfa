// The two field helpers: a run of fields, described by field descriptors,
// between the library server's own form and a partner's wire form through
// the isolator's typed field codec. Every field is bounded by the bytes the
// caller says are there before the codec touches it.
#include "lsint.h"

#include "kqzlltext.h"

namespace kqz::ls {

APIRET PackFieldsAt(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, const uint8_t *src,
                    uint8_t *dst, bool lengthFromWord, uint16_t *pusDone, uint32_t *pcbUsed)
{
    uint32_t off = 0;
    APIRET rc = 0;
    uint16_t i = 0;
    for (; i < cDesc; ++i) {
        const ISOFIELDDESC &d = pDesc[i];
        const uint32_t left = cbAvailable - off;
        switch (d.bType) {
        case ISO_FT_SHORT:
            if (left < 2) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoPutShort(h, dst + off, src + off);
            off += 2;
            break;
        case ISO_FT_LONG:
            if (left < 4) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoPutLong(h, dst + off, src + off);
            off += 4;
            break;
        case ISO_FT_FIXCHAR:
            if (left < d.ulLength) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = text::ToPartner(h, text::Rule::kText, src + off, dst + off, d.ulLength);
            off += d.ulLength;
            break;
        case ISO_FT_FIXBYTE:
            if (left < d.ulLength) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoPutFixByte(h, dst + off, src + off, d.ulLength);
            off += d.ulLength;
            break;
        case ISO_FT_DOUBLE: {
            // Doubles follow the partner's byte order like every other number.
            if (left < 8) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            double v;
            std::memcpy(&v, src + off, 8);
            rc = IsoPutDouble(h, dst + off, &v);
            off += 8;
            break;
        }
        case ISO_FT_VARCHAR: {
            if (left < 2) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            const uint32_t word = Get16(src + off);
            const uint32_t len = lengthFromWord ? word : (d.ulLength & 0xFFFFu);
            const uint32_t take = len < 2 ? 2 : len;
            if (left < take) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoPutShort(h, dst + off, src + off);
            if (!rc && len >= 3)
                rc = text::ToPartner(h, text::Rule::kText, src + off + 2, dst + off + 2, len - 2);
            off += take;
            break;
        }
        default:
            rc = LS_RC_BAD_FIELD_TYPE;
            Report(LS_RC_BAD_FIELD_TYPE, 1, 0, nullptr, __LINE__, Num(i), Num(cDesc));
            break;
        }
        if (rc)
            break;
    }
    if (pusDone)
        *pusDone = i;
    if (pcbUsed)
        *pcbUsed = off;
    return rc;
}

APIRET UnpackFieldsAt(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, uint32_t cbTotal,
                      const uint8_t *src, uint32_t fCharOption, uint8_t *dst, uint16_t *pusFailed, uint32_t *pcbUsed)
{
    uint32_t off = 0;
    APIRET rc = 0;
    uint16_t i = 0;
    for (; i < cDesc; ++i) {
        const ISOFIELDDESC &d = pDesc[i];
        const uint32_t left = cbAvailable - off;
        switch (d.bType) {
        case ISO_FT_SHORT:
            if (left < 2) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoGetShort(h, dst + off, src + off);
            off += 2;
            break;
        case ISO_FT_LONG:
            if (left < 4) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoGetLong(h, dst + off, src + off);
            off += 4;
            break;
        case ISO_FT_FIXCHAR: {
            // The terminate option writes a byte behind the field: only when it is ours.
            if (left < d.ulLength) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            const ULONG term = (fCharOption && left > d.ulLength) ? fCharOption : 0;
            rc = IsoGetFixChar(h, reinterpret_cast<char *>(dst + off), reinterpret_cast<const char *>(src + off), term,
                               d.ulLength);
            off += d.ulLength;
            break;
        }
        case ISO_FT_FIXBYTE:
            if (left < d.ulLength) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoGetFixByte(h, dst + off, src + off, d.ulLength);
            off += d.ulLength;
            break;
        case ISO_FT_DOUBLE: {
            if (left < 8) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            double v;
            rc = IsoGetDouble(h, &v, src + off);
            std::memcpy(dst + off, &v, 8);
            off += 8;
            break;
        }
        case ISO_FT_VARCHAR: {
            if (left < 2) {
                rc = LS_RC_PAST_REMAINING;
                break;
            }
            rc = IsoGetShort(h, dst + off, src + off);
            if (rc)
                break;
            const uint32_t len = Get16(dst + off);
            if (len > 2) {
                if (len > left) {
                    rc = LS_RC_PAST_REMAINING;
                    Report(LS_RC_PAST_REMAINING, 1, 0, nullptr, __LINE__, Num(i), Num(d.ulLength), Num(cDesc));
                    break;
                }
                rc = IsoGetFixChar(h, reinterpret_cast<char *>(dst + off + 2),
                                   reinterpret_cast<const char *>(src + off + 2), 0, len - 2);
                off += len;
            } else {
                off += 2;
            }
            break;
        }
        default:
            rc = LS_RC_BAD_FIELD_TYPE;
            Report(LS_RC_BAD_FIELD_TYPE, 1, 0, nullptr, __LINE__, Num(i), Num(cDesc));
            break;
        }
        if (rc)
            break;
    }
    if (pusFailed)
        *pusFailed = i;
    if (pcbUsed)
        *pcbUsed = off;
    if (!rc && cbTotal && off != cbTotal) {
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(off), Num(cbTotal));
        rc = LS_RC_NOT_AT_LENGTH;
    }
    return rc;
}

} // namespace kqz::ls

using namespace kqz::ls;

extern "C" {

KQZAPI APIRET LLsPackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, const void *pSrc,
                            void *pDest, uint16_t fLengthChoice, uint16_t *pusDone)
{
    if (cDesc && (!pDesc || !pSrc || !pDest))
        return ERROR_INVALID_PARAMETER;
    return PackFieldsAt(h, cDesc, pDesc, cbAvailable, static_cast<const uint8_t *>(pSrc), static_cast<uint8_t *>(pDest),
                        fLengthChoice == 1, pusDone, nullptr);
}

KQZAPI APIRET LLsUnpackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, uint32_t cbTotal,
                              const void *pSrc, uint32_t fCharOption, void *pDest, uint16_t *pusFailed)
{
    if (cDesc && (!pDesc || !pSrc || !pDest))
        return ERROR_INVALID_PARAMETER;
    return UnpackFieldsAt(h, cDesc, pDesc, cbAvailable, cbTotal, static_cast<const uint8_t *>(pSrc), fCharOption,
                          static_cast<uint8_t *>(pDest), pusFailed, nullptr);
}

} // extern "C"
