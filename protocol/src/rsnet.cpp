// The codec of the values of variable parts, both ways.
#include "kqzllnet.h"

#include "kqzfield.h"

#include <algorithm>

namespace kqz::ls::net {

APIRET ConvertField(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src, uint8_t *dst)
{
    if (width == 0)
        return 0;
    const ISOFIELDDESC d{type, width};
    ULONG cb = 0;
    return way == Way::kToNetwork ? IsoPackNetFields(h, 1, &d, src, dst, &cb)
                                  : IsoUnpackNetFields(h, 1, &d, src, 0, dst, &cb);
}

ValueEntry ReadValueEntry(const VarPart &vp, const uint8_t *entry)
{
    ValueEntry e{field::Get16(entry + vp.typeAt), field::Get16(entry + vp.lengthAt), 1};
    if (vp.kindAt >= 0) {
        const auto kind = static_cast<int16_t>(field::Get16(entry + vp.kindAt));
        e.values = SearchValues(kind);
        if (SearchValuesAsVarchar(kind))
            e.type = 448;
    }
    return e;
}

namespace {

Result Fixed(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src, uint32_t srcLeft, uint8_t *dst,
             uint32_t dstRoom)
{
    if (width > srcLeft || width > dstRoom)
        return {Fault::kPastEnd, 0, 0};
    if (APIRET rc = ConvertField(h, way, type, width, src, dst))
        return {Fault::kCodec, rc, width};
    return {Fault::kNone, 0, width};
}

Result Varchar(HISO h, Way way, const VarPart &vp, const uint8_t *src, uint32_t srcLeft, uint8_t *dst, uint32_t dstRoom)
{
    if (srcLeft < 2 || dstRoom < 2)
        return {Fault::kPastEnd, 0, 0};
    uint32_t word = 0;
    if (way == Way::kToNetwork) {
        word = field::Get16(src);
        if (word < 2)
            return {Fault::kPastEnd, 0, 0};
    } else {
        if (APIRET rc = ConvertField(h, way, ISO_FT_SHORT, 2, src, dst))
            return {Fault::kCodec, rc, 0};
        word = field::Get16(dst);
    }
    const uint32_t take = std::max<uint32_t>(word, 2);
    const uint32_t pad = vp.searchPad ? 6u : 0u;
    const uint64_t used = static_cast<uint64_t>(take) + pad;
    if (used > srcLeft || used > dstRoom)
        return {Fault::kPastEnd, 0, 0};
    APIRET rc = way == Way::kToNetwork ? ConvertField(h, way, ISO_FT_SHORT, 2, src, dst) : 0;
    if (!rc)
        rc = ConvertField(h, way, ISO_FT_FIXCHAR, take - 2, src + 2, dst + 2);
    if (!rc)
        rc = ConvertField(h, way, ISO_FT_FIXBYTE, pad, src + take, dst + take);
    if (rc)
        return {Fault::kCodec, rc, static_cast<uint32_t>(used)};
    return {Fault::kNone, 0, static_cast<uint32_t>(used)};
}

} // namespace

Result ConvertValue(HISO h, Way way, const VarPart &vp, const ValueEntry &e, const uint8_t *src, uint32_t srcLeft,
                    uint8_t *dst, uint32_t dstRoom)
{
    uint32_t base = e.type;
    if (e.type & 1u) {
        if (!vp.nullable)
            return {Fault::kBadType, 0, 0};
        base = e.type - 1;
    }
    switch (base) {
    case 384:
    case 388:
    case 392:
    case 452: return Fixed(h, way, ISO_FT_FIXCHAR, e.length, src, srcLeft, dst, dstRoom);
    case 448: return Varchar(h, way, vp, src, srcLeft, dst, dstRoom);
    case 480:
    case 484: return Fixed(h, way, ISO_FT_DOUBLE, 8, src, srcLeft, dst, dstRoom);
    case 496: return Fixed(h, way, ISO_FT_LONG, 4, src, srcLeft, dst, dstRoom);
    case 500: return Fixed(h, way, ISO_FT_SHORT, 2, src, srcLeft, dst, dstRoom);
    default: return {Fault::kBadType, 0, 0};
    }
}

namespace {

APIRET TextField(HISO h, Way way, uint32_t width, const uint8_t *src, uint8_t *dst)
{
    if (way == Way::kFromNetwork || width == 0)
        return ConvertField(h, way, ISO_FT_FIXCHAR, width, src, dst);
    return IsoPutFixChar(h, reinterpret_cast<char *>(dst), reinterpret_cast<const char *>(src), width);
}

} // namespace

Result ConvertFields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
                     uint32_t room)
{
    uint32_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        const uint32_t left = room - at;
        APIRET rc = 0;
        uint32_t took = d.ulLength;
        if (d.bType == ISO_FT_VARCHAR) {
            if (left < 2)
                return {Fault::kPastEnd, 0, at};
            uint32_t word = 0;
            if (way == Way::kToNetwork) {
                word = field::Get16(src + at);
            } else {
                if ((rc = ConvertField(h, way, ISO_FT_SHORT, 2, src + at, dst + at)) != 0)
                    return {Fault::kCodec, rc, at};
                word = field::Get16(dst + at);
            }
            took = std::max<uint32_t>(word, 2);
            if (took > left || (way == Way::kFromNetwork && took - 2 > d.ulLength))
                return {Fault::kPastEnd, 0, at};
            if (way == Way::kToNetwork)
                rc = ConvertField(h, way, ISO_FT_SHORT, 2, src + at, dst + at);
            if (!rc && took > 2)
                rc = TextField(h, way, took - 2, src + at + 2, dst + at + 2);
        } else {
            if (d.ulLength > left)
                return {Fault::kPastEnd, 0, at};
            rc = d.bType == ISO_FT_FIXCHAR ? TextField(h, way, d.ulLength, src + at, dst + at)
                                           : ConvertField(h, way, d.bType, d.ulLength, src + at, dst + at);
        }
        if (rc)
            return {Fault::kCodec, rc, at};
        at += took;
    }
    return {Fault::kNone, 0, at};
}

Result ConvertFields(HISO h, Way way, PFNLSDESC fields, const uint8_t *src, uint8_t *dst, uint32_t room)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fields(&count, &desc);
    return ConvertFields(h, way, desc, count, src, dst, room);
}

} // namespace kqz::ls::net
