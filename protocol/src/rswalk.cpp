// The length walk of a received order (own form): every length the order
// states is checked against its descriptor before a handler reads a field.
// The order is untrusted, so every read is bounded by the order's length
// and by the bytes the caller has.
#include "kqzllfacts.h"
#include "rsint.h"

#include <algorithm>

namespace kqz::rs {
namespace {

using kqz::ls::VarPart;

const VarPart *FindVarPart(uint16_t code)
{
    const kqz::ls::OrderFacts *o = kqz::ls::FindOrderFacts(code);
    return o ? o->var : nullptr;
}

// Bytes one value takes, by type code; 0 with ok false for a code the
// variable parts never carry. Nullable codes are accepted where asked.
uint32_t ValueWidth(uint32_t type, uint32_t len, bool nullable, bool &varchar, bool &ok)
{
    ok = true;
    varchar = false;
    uint32_t base = type;
    if (nullable && (type & 1u))
        base = type - 1;
    else if (type & 1u) {
        ok = false;
        return 0;
    }
    switch (base) {
    case 384:
    case 388:
    case 392:
    case 452: return len;
    case 448: varchar = true; return 0;
    case 480:
    case 484: return 8;
    case 496: return 4;
    case 500: return 2;
    default: ok = false; return 0;
    }
}

// Walks the values of a variable part with values (1954, 1356, 1965) from
// p (the first value) to end; returns their total bytes or -1.
int64_t WalkValues(const VarPart &vp, const unsigned char *entries, uint32_t n, const unsigned char *p,
                   const unsigned char *end)
{
    int64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char *e = entries + i * vp.entryWidth;
        const uint32_t type = Get16(e + vp.typeAt), len = Get16(e + vp.lengthAt);
        uint32_t values = 1;
        bool forceVarchar = false;
        if (vp.kindAt >= 0) {
            const auto kind = static_cast<int16_t>(Get16(e + vp.kindAt));
            values = static_cast<uint32_t>(kqz::ls::SearchValues(kind));
            forceVarchar = kqz::ls::SearchValuesAsVarchar(kind);
        }
        if (len == 0 || values == 0)
            continue;
        bool varchar = false, ok = false;
        uint32_t width = forceVarchar ? 0 : ValueWidth(type, len, vp.nullable, varchar, ok);
        if (forceVarchar)
            varchar = ok = true;
        if (!ok)
            return -1;
        for (uint32_t k = 0; k < values; ++k) {
            uint32_t w = width;
            if (varchar) {
                if (end - p < 2)
                    return -1;
                const uint32_t lw = Get16(p);
                if (lw < 2)
                    return -1;
                w = lw + (vp.searchPad ? 6u : 0u);
            }
            if (static_cast<uint64_t>(end - p) < w)
                return -1;
            p += w;
            total += w;
        }
    }
    return total;
}

} // namespace
} // namespace kqz::rs

using namespace kqz::rs;

extern "C" KQZAPI APIRET LLsValidateOrderLength(const void *pOrder, uint32_t cbAvailable, const uint8_t **apVarFields,
                                                uint32_t cMaxVarFields, uint32_t *pcVarFields)
{
    if (pcVarFields)
        *pcVarFields = 0;
    if (!pOrder || cbAvailable < sizeof(LS_ORDER_HEADER))
        return LS_RC_BAD_LENGTHS;
    const auto *o = static_cast<const unsigned char *>(pOrder);
    LS_ORDER_HEADER hdr;
    LsReadOrderHeader(o, &hdr);
    const uint32_t len = hdr.ulLength;
    const uint16_t code = hdr.usCode;
    if (len < sizeof(LS_ORDER_HEADER) || len > cbAvailable)
        return LS_RC_BAD_LENGTHS;
    PFNLSDESC fn = LLsQueryOrderDescFunction(code);
    if (!fn)
        return LS_RC_UNKNOWN_ORDER;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);

    const VarPart *vp = FindVarPart(code);
    uint32_t fieldsEnd = len;
    if (vp && vp->trailing) {
        if (vp->countAt + 2 > len)
            return LS_RC_BAD_LENGTHS;
        const uint32_t n = Get16(o + vp->countAt);
        if (n > vp->limit)
            return LS_RC_BAD_LENGTHS;
        if (len < sizeof(LS_ORDER_HEADER) + 4 * n)
            return LS_RC_ENTRIES_TOO_LONG;
        fieldsEnd = len - 4 * n;
    }

    uint32_t off = sizeof(LS_ORDER_HEADER);
    uint32_t found = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        uint64_t w;
        switch (d.bType) {
        case ISO_FT_SHORT: w = 2; break;
        case ISO_FT_LONG: w = 4; break;
        case ISO_FT_DOUBLE: w = 8; break;
        case ISO_FT_FIXCHAR:
        case ISO_FT_FIXBYTE: w = d.ulLength; break;
        case ISO_FT_VARCHAR: {
            if (off + 2 > fieldsEnd)
                return LS_RC_BAD_LENGTHS;
            w = Get16(o + off);
            if (w < 2 || w - 2 > d.ulLength)
                return LS_RC_BAD_LENGTHS;
            if (apVarFields && found < cMaxVarFields)
                apVarFields[found] = o + off;
            ++found;
            break;
        }
        default: return LS_RC_BAD_DESC_TYPE;
        }
        if (off + w > fieldsEnd)
            return LS_RC_BAD_LENGTHS;
        off += static_cast<uint32_t>(w);
    }
    if (pcVarFields)
        *pcVarFields = std::min(found, cMaxVarFields);

    if (vp && !vp->trailing) {
        const uint32_t n = Get16(o + vp->countAt);
        if (n > vp->limit)
            return LS_RC_BAD_LENGTHS;
        const uint64_t entriesEnd = static_cast<uint64_t>(off) + vp->entryWidth * n;
        if (entriesEnd + 2 > len)
            return LS_RC_BAD_LENGTHS;
        const uint32_t v = Get16(o + entriesEnd);
        if (v < 2 || entriesEnd + v != len)
            return LS_RC_BAD_LENGTHS;
        // The value-bytes field must say what the entries say.
        const int64_t values = WalkValues(*vp, o + off, n, o + entriesEnd + 2, o + len);
        if (values < 0 || static_cast<uint64_t>(values) + 2 != v)
            return LS_RC_BAD_LENGTHS;
        return 0;
    }
    return off == fieldsEnd ? 0 : LS_RC_BAD_LENGTHS;
}
