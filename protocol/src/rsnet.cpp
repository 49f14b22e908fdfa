// The codec of the values of variable parts, both ways.
#include "kqzllnet.h"
#include "kqzlltext.h"

#include "kqzfield.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kqz::ls::net {

namespace {

// Inlined: it is the step of every field of every order and reply.
[[gnu::always_inline]] inline APIRET Field(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src,
                                           uint8_t *dst)
{
    // An empty field succeeds without a call to the isolator and without touching src or dst.
    // Varchar relies on this for a text of no characters and for a pad of 0.
    if (width == 0)
        return 0;
    const bool out = way == Way::kToNetwork;
    // The isolator's one-field calls for the fields every order and reply
    // carries: the record call would check a list of one for each.
    switch (type) {
    // A short, long or double of an unusual width leaves the switch and goes through the record
    // call below, which takes the width as it is given.
    case ISO_FT_SHORT:
        if (width == 2)
            return out ? IsoPutShort(h, dst, src) : IsoGetShort(h, dst, src);
        break;
    case ISO_FT_LONG:
        if (width == 4)
            return out ? IsoPutLong(h, dst, src) : IsoGetLong(h, dst, src);
        break;
    case ISO_FT_FIXBYTE: return IsoGetFixByte(h, dst, src, width);
    case ISO_FT_FIXCHAR:
        return out ? text::ToPartner(h, text::Rule::kBytes, src, dst, width) : text::FromPartner(h, src, dst, width);
    case ISO_FT_DOUBLE:
        // The double goes through a local because fields lie at arbitrary offsets on the wire, and
        // src or dst need not be aligned for one.
        if (width == 8) {
            double v;
            if (out) {
                std::memcpy(&v, src, 8);
                return IsoPutDouble(h, dst, &v);
            }
            const APIRET rc = IsoGetDouble(h, &v, src);
            std::memcpy(dst, &v, 8);
            return rc;
        }
        break;
    default: break;
    }
    const ISOFIELDDESC d{type, width};
    ULONG cb = 0;
    return out ? IsoPackNetFields(h, 1, &d, src, dst, &cb) : IsoUnpackNetFields(h, 1, &d, src, 0, dst, &cb);
}

} // namespace

// The callable form of Field for other units, such as PackRows with its closing short. It checks
// no bounds: width bytes must be there on both sides.
APIRET ConvertField(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src, uint8_t *dst)
{
    return Field(h, way, type, width, src, dst);
}

// The entry must be in own form already: the client's bytes when sending, the converted output
// when receiving. A node of kind 10 comes back with values 2; one of kind 11 and type 452 comes
// back with type 448 and one value.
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

// A value whose width is known beforehand. Both sides are checked before a byte is touched, and
// since the width is the same in both forms, the one figure in used moves both on.
Result Fixed(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src, uint32_t srcLeft, uint8_t *dst,
             uint32_t dstRoom)
{
    if (width > srcLeft || width > dstRoom)
        return {Fault::kPastEnd, 0, 0};
    if (APIRET rc = Field(h, way, type, width, src, dst))
        return {Fault::kCodec, rc, width};
    return {Fault::kNone, 0, width};
}

// The length word counts its own 2 bytes and must be known in own form before the text can be
// bounded: it is read from src when sending, but from dst after its conversion when receiving.
// With a search pad, 6 bytes follow the text and are carried as plain bytes. A word of 7 then
// means 5 characters, and 7 + 6 = 13 bytes used.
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
        if (APIRET rc = Field(h, way, ISO_FT_SHORT, 2, src, dst))
            return {Fault::kCodec, rc, 0};
        word = field::Get16(dst);
    }
    // A received word of 0 or 1 is taken as an empty text that still fills its 2 bytes. The same
    // word was refused above when sending.
    const uint32_t take = std::max<uint32_t>(word, 2);
    const uint32_t pad = vp.searchPad ? 6u : 0u;
    const uint64_t used = static_cast<uint64_t>(take) + pad;
    if (used > srcLeft || used > dstRoom)
        return {Fault::kPastEnd, 0, 0};
    // When sending, the word is written here, after the bounds are known; when receiving, it was
    // converted above and must not be converted twice.
    APIRET rc = way == Way::kToNetwork ? Field(h, way, ISO_FT_SHORT, 2, src, dst) : 0;
    if (!rc)
        rc = Field(h, way, ISO_FT_FIXCHAR, take - 2, src + 2, dst + 2);
    if (!rc)
        rc = Field(h, way, ISO_FT_FIXBYTE, pad, src + take, dst + take);
    if (rc)
        return {Fault::kCodec, rc, static_cast<uint32_t>(used)};
    return {Fault::kNone, 0, static_cast<uint32_t>(used)};
}

} // namespace

// An odd type is the nullable form of the even one below it and is accepted only in a part that
// allows it: 497 is then handled as 496, a 4-byte long, and elsewhere gives kBadType. No indicator
// byte is read for it here, unlike in a result row.
Result ConvertValue(HISO h, Way way, const VarPart &vp, const ValueEntry &e, const uint8_t *src, uint32_t srcLeft,
                    uint8_t *dst, uint32_t dstRoom)
{
    uint32_t base = e.type;
    if (e.type & 1u) {
        if (!vp.nullable)
            return {Fault::kBadType, 0, 0};
        base = e.type - 1;
    }
    // The entry's length decides the width of the fixed character types alone. Numbers take the
    // width of their type, and a varchar goes by its own length word.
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

// Sends text by the kText rule, where Field sends a FIXCHAR by kBytes; the two are not
// interchangeable on the way out. Receiving is the same in both.
APIRET TextField(HISO h, Way way, uint32_t width, const uint8_t *src, uint8_t *dst)
{
    return way == Way::kFromNetwork ? text::FromPartner(h, src, dst, width)
                                    : text::ToPartner(h, text::Rule::kText, src, dst, width);
}

} // namespace

namespace {

// The fields of a descriptor in wire layout, by the caller's options; field
// tells where a fault stopped the walk. A number takes its type's width.
Result Fields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
              uint32_t room, const FieldOptions &opt, uint16_t *field)
{
    uint32_t at = 0;
    uint16_t i = 0;
    // Captures i and at by reference, so a stop reports the field the walk stands on and the bytes
    // finished before it. On success *field is not written, and a caller who reads it must set it
    // first.
    auto stop = [&](Fault f, APIRET rc) {
        if (field)
            *field = i;
        return Result{f, rc, at};
    };
    const bool out = way == Way::kToNetwork;
    for (; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        // Cannot wrap: each case checks its bytes against left before at moves on, so at stays
        // within room.
        const uint32_t left = room - at;
        APIRET rc = 0;
        uint32_t took = d.ulLength;
        switch (d.bType) {
        case ISO_FT_VARCHAR: {
            if (left < 2)
                return stop(Fault::kPastEnd, 0);
            uint32_t word = 0;
            if (out) {
                // With varcharAtWidth the descriptor's width, taken to 16 bits, replaces the word
                // as the size of the whole field: a width of 50 carries the word and 48 characters
                // whatever the word says. The word itself is still sent as it stands in src.
                word = opt.varcharAtWidth ? (d.ulLength & 0xFFFFu) : field::Get16(src + at);
            } else {
                if ((rc = Field(h, way, ISO_FT_SHORT, 2, src + at, dst + at)) != 0)
                    return stop(Fault::kCodec, rc);
                word = field::Get16(dst + at);
            }
            took = std::max<uint32_t>(word, 2);
            // With holdVarchar a received text may not exceed the descriptor's width. For a width
            // of 8, a word of 10 passes with 8 characters, and a word of 11 stops as kPastEnd even
            // if the bytes are there.
            if (took > left || (opt.holdVarchar && !out && took - 2 > d.ulLength))
                return stop(Fault::kPastEnd, 0);
            if (out)
                rc = Field(h, way, ISO_FT_SHORT, 2, src + at, dst + at);
            if (!rc && took > 2)
                rc = TextField(h, way, took - 2, src + at + 2, dst + at + 2);
            break;
        }
        case ISO_FT_SHORT:
        case ISO_FT_LONG:
        case ISO_FT_DOUBLE:
            took = d.bType == ISO_FT_SHORT ? 2u : d.bType == ISO_FT_LONG ? 4u : 8u;
            if (took > left)
                return stop(Fault::kPastEnd, 0);
            rc = Field(h, way, d.bType, took, src + at, dst + at);
            break;
        case ISO_FT_FIXCHAR:
            if (d.ulLength > left)
                return stop(Fault::kPastEnd, 0);
            // The terminator takes the byte behind the field: only when it is the caller's.
            rc = !out && opt.terminator && left > d.ulLength
                     ? text::FromPartner(h, src + at, dst + at, d.ulLength, opt.terminator)
                     : TextField(h, way, d.ulLength, src + at, dst + at);
            break;
        case ISO_FT_FIXBYTE:
            if (d.ulLength > left)
                return stop(Fault::kPastEnd, 0);
            rc = Field(h, way, d.bType, d.ulLength, src + at, dst + at);
            break;
        default: return stop(Fault::kBadType, 0);
        }
        if (rc)
            return stop(Fault::kCodec, rc);
        at += took;
    }
    return {Fault::kNone, 0, at};
}

} // namespace

Result ConvertFields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
                     uint32_t room)
{
    return Fields(h, way, desc, count, src, dst, room, FieldOptions{}, nullptr);
}

Result ConvertFields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
                     uint32_t room, const FieldOptions &options, uint16_t *field)
{
    return Fields(h, way, desc, count, src, dst, room, options, field);
}

// Asks the descriptor function for its field list and count, then converts with default options.
Result ConvertFields(HISO h, Way way, PFNLSDESC fields, const uint8_t *src, uint8_t *dst, uint32_t room)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fields(&count, &desc);
    return ConvertFields(h, way, desc, count, src, dst, room);
}

// ---- orders -------------------------------------------------------------------

namespace {

constexpr uint32_t kOrderHeader = sizeof(LS_ORDER_HEADER);
// An order's variable texts are judged by its length walk, not held here.
constexpr FieldOptions kUnheld{false, false, 0};

OrderResult Stopped(OrderStop stop, APIRET rc = 0)
{
    OrderResult r;
    r.stop = stop;
    r.rc = rc;
    return r;
}

// A fault of the field or value codec as the stop of its part of the order.
struct PartStops {
    // Which stop a past-the-end, bad-type or codec fault becomes. The same three faults can come
    // from the fixed fields or from the values, and the caller is to see which part failed.
    OrderStop past, type, codec;
};
constexpr PartStops kFieldStops{OrderStop::kFieldPast, OrderStop::kFieldType, OrderStop::kFieldCodec};
constexpr PartStops kValueStops{OrderStop::kValuePast, OrderStop::kValueType, OrderStop::kCodec};

// Carries the return code over but not field or type, which the codec result does not have; the
// callers fill those in.
OrderResult StopOf(const Result &r, const PartStops &part)
{
    OrderResult o;
    o.rc = r.rc;
    switch (r.fault) {
    case Fault::kNone: o.stop = OrderStop::kNone; break;
    case Fault::kPastEnd: o.stop = part.past; break;
    case Fault::kBadType: o.stop = part.type; break;
    case Fault::kCodec: o.stop = part.codec; break;
    }
    return o;
}

// The fixed fields from the client's form (each at its descriptor's width)
// into the wire layout at dst; *pUsed the bytes written.
OrderResult ClientFields(HISO h, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *o, uint32_t srcRoom,
                         uint8_t *dst, uint32_t room, uint32_t *pUsed)
{
    // Two places move at different speeds. c counts from the start of the client's order and steps
    // by the descriptor's width; at counts from dst, which already lies behind the header, and
    // steps by what was written. A VARCHAR of width 20 that holds ABC moves c by 20 and at by 5.
    uint32_t c = kOrderHeader, at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        if (d.ulLength > srcRoom - c)
            return Stopped(OrderStop::kFieldPast);
        APIRET rc = 0;
        uint32_t took = d.ulLength;
        if (d.bType == ISO_FT_VARCHAR) {
            // A text that fills the whole width needs no terminator; the search for one ends at
            // the field's edge.
            const auto n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(o + c), d.ulLength));
            took = n + 2;
            if (took > room - at)
                return Stopped(OrderStop::kFieldPast);
            uint8_t word[2];
            // The word is made here, as the client's form has none, and counts its own 2 bytes as
            // the wire wants.
            field::Put16(word, static_cast<uint16_t>(took));
            rc = Field(h, Way::kToNetwork, ISO_FT_SHORT, 2, word, dst + at);
            if (!rc)
                rc = text::ToPartner(h, text::Rule::kBytes, o + c, dst + at + 2, n);
        } else {
            if (took > room - at)
                return Stopped(OrderStop::kFieldPast);
            rc = d.bType == ISO_FT_FIXCHAR ? text::ToPartner(h, text::Rule::kBytes, o + c, dst + at, took)
                                           : Field(h, Way::kToNetwork, d.bType, took, o + c, dst + at);
        }
        if (rc) {
            OrderResult r = Stopped(OrderStop::kFieldCodec, rc);
            r.field = i;
            return r;
        }
        c += d.ulLength;
        at += took;
    }
    *pUsed = at;
    return {};
}

// n entries of shorts from src to dst.
APIRET Entries(HISO h, Way way, const VarPart &vp, uint32_t n, const uint8_t *src, uint8_t *dst)
{
    // Entries consist of shorts throughout, so they need no layout of their own: 3 entries of 6
    // bytes are 9 shorts. The caller has made sure that they fit on both sides.
    APIRET rc = 0;
    for (uint32_t i = 0; i < n * vp.entryWidth / 2 && !rc; ++i)
        rc = Field(h, way, ISO_FT_SHORT, 2, src + 2 * i, dst + 2 * i);
    return rc;
}

// The values behind the entries (read in own form at ownEntries), from src
// (srcLeft bytes there) to dst (dstLeft bytes there).
OrderResult Values(HISO h, Way way, const VarPart &vp, uint32_t n, const uint8_t *ownEntries, const uint8_t *src,
                   uint32_t srcLeft, uint8_t *dst, uint32_t dstLeft, uint32_t *pUsed)
{
    // One count serves src and dst, because a value takes as many bytes in one form as in the
    // other.
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ValueEntry e = ReadValueEntry(vp, ownEntries + i * vp.entryWidth);
        // An entry of length 0 has no bytes among the values, not even when its type is a number
        // of fixed width; the next value starts where this one would have.
        if (e.length == 0 || e.values == 0)
            continue;
        // A node with two values has them one behind the other, both of the entry's type and
        // length: kind 10 with type 500 takes two shorts, 4 bytes.
        for (int k = 0; k < e.values; ++k) {
            const Result r = ConvertValue(h, way, vp, e, src + used, srcLeft - used, dst + used, dstLeft - used);
            if (r.fault != Fault::kNone) {
                OrderResult o = StopOf(r, kValueStops);
                o.type = e.type;
                return o;
            }
            used += r.used;
        }
    }
    *pUsed = used;
    return {};
}

// From the client's form, where texts fill their whole width and the variable part has set
// offsets, to the wire, where everything follows closed up. The header is not written here. len is
// the length the order claims and srcRoom the bytes readable at o, both counted from the start of
// the order.
OrderResult ToNetwork(HISO h, const OrderFacts &facts, const uint8_t *o, uint32_t srcRoom, uint8_t *dst, uint32_t len)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    facts.entry.pfnDesc(&count, &desc);
    uint32_t at = kOrderHeader;
    uint32_t used = 0;
    OrderResult r = ClientFields(h, desc, count, o, srcRoom, dst + at, len - at, &used);
    if (r.stop != OrderStop::kNone)
        return r;
    at += used;
    if (const VarPart *vp = facts.var) {
        // countAt is applied to the client's form here and to the wire form in FromNetwork. The
        // fields in front of the count must therefore take the same room in both, which a VARCHAR
        // would not.
        const uint32_t n = field::Get16(o + vp->countAt);
        // The client's form holds no more entries than its part allows.
        const uint64_t entries = static_cast<uint64_t>(n) * vp->entryWidth;
        // The 2 bytes added are the value-bytes field, which a trailing part does not have. Two
        // entries of 4 bytes thus need 8 bytes if trailing and 10 if not.
        if (n > vp->limit || entries + (vp->trailing ? 0 : 2) > len - at)
            return Stopped(OrderStop::kEntriesPast);
        if (APIRET rc = Entries(h, Way::kToNetwork, *vp, n, o + vp->clientEntriesAt, dst + at))
            return Stopped(OrderStop::kCodec, rc);
        at += static_cast<uint32_t>(entries);
        if (!vp->trailing) {
            if (APIRET rc = Field(h, Way::kToNetwork, ISO_FT_SHORT, 2, o + vp->clientValueBytesAt, dst + at))
                return Stopped(OrderStop::kCodec, rc);
            at += 2;
            // In the client's form the values begin directly behind the value-bytes field, at a
            // set offset however few entries are in use.
            const uint32_t valuesAt = vp->clientValueBytesAt + 2;
            r = Values(h, Way::kToNetwork, *vp, n, o + vp->clientEntriesAt, o + valuesAt, srcRoom - valuesAt, dst + at,
                       len - at, &used);
            if (r.stop != OrderStop::kNone)
                return r;
            at += used;
        }
    }
    // The pieces written must add up to exactly the length the order states, so the length
    // computed for an order has to agree with this conversion byte for byte.
    return at == len ? OrderResult{} : Stopped(OrderStop::kLength);
}

// Both sides have the wire's layout here, so in and out share their offsets. The header has to be
// converted beforehand, as Convert in rsmsg.cpp does to learn the length.
OrderResult FromNetwork(HISO h, const OrderFacts &facts, const uint8_t *in, uint8_t *out, uint32_t len)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    facts.entry.pfnDesc(&count, &desc);
    const uint32_t body = len - kOrderHeader;
    const VarPart *vp = facts.var;
    // The fixed fields within room bytes of the body; *pUsed their bytes.
    auto fields = [&](uint32_t room, uint32_t *pUsed) {
        uint16_t failed = 0;
        const Result r =
            Fields(h, Way::kFromNetwork, desc, count, in + kOrderHeader, out + kOrderHeader, room, kUnheld, &failed);
        OrderResult o = StopOf(r, kFieldStops);
        o.field = failed;
        *pUsed = r.used;
        return o;
    };
    uint32_t used = 0;
    // Trailing entries have no offset of their own, since the fields before them vary in length.
    // They are found from the end: with 3 entries of 4 bytes and a body of 100, the fields get 88
    // bytes and the entries are the last 12.
    if (!vp || vp->trailing) {
        // The trailing entries are counted before the fields are read.
        uint32_t entries = 0;
        if (vp) {
            if (vp->countAt + 2 > len)
                return Stopped(OrderStop::kEntriesPast);
            // The count is converted into a local, because out does not hold it until the fields
            // are converted, and their room depends on it.
            uint16_t n = 0;
            if (APIRET rc =
                    Field(h, Way::kFromNetwork, ISO_FT_SHORT, 2, in + vp->countAt, reinterpret_cast<uint8_t *>(&n)))
                return Stopped(OrderStop::kCodec, rc);
            entries = vp->entryWidth * n;
            if (len < kOrderHeader + entries)
                return Stopped(OrderStop::kEntriesPast);
        }
        const uint32_t room = body - entries;
        if (OrderResult o = fields(room, &used); o.stop != OrderStop::kNone)
            return o;
        // The fields must end exactly where the entries begin. As no single field is to blame, the
        // index reported is count, one past the last.
        if (used != room) {
            OrderResult o = Stopped(OrderStop::kNotAtLength);
            o.field = count;
            return o;
        }
        if (APIRET rc = vp ? Entries(h, Way::kFromNetwork, *vp, entries / vp->entryWidth, in + len - entries,
                                     out + len - entries)
                           : 0)
            return Stopped(OrderStop::kCodec, rc);
        return {};
    }

    if (OrderResult o = fields(body, &used); o.stop != OrderStop::kNone)
        return o;
    uint32_t off = kOrderHeader + used;
    const uint32_t width = vp->entryWidth;
    // Read from out, where the fields step has just put the count in own form; in still has the
    // partner's.
    const uint32_t n = field::Get16(out + vp->countAt);
    // The entries and the value-bytes field must lie inside the order.
    if (static_cast<uint64_t>(off) + static_cast<uint64_t>(width) * n + 2 > len)
        return Stopped(OrderStop::kEntriesPast);
    // Kept because Values reads types and lengths from the converted entries in out, while off
    // goes on to the values.
    const uint32_t entries = off;
    if (APIRET rc = Entries(h, Way::kFromNetwork, *vp, n, in + off, out + off))
        return Stopped(OrderStop::kCodec, rc);
    off += n * width;
    if (APIRET rc = Field(h, Way::kFromNetwork, ISO_FT_SHORT, 2, in + off, out + off))
        return Stopped(OrderStop::kCodec, rc);
    off += 2;
    return Values(h, Way::kFromNetwork, *vp, n, out + entries, in + off, len - off, out + off, len - off, &used);
}

} // namespace

// Refuses an order shorter than its header up front, as both ways subtract the header from len
// without another check. srcRoom matters when sending; a received order is bounded by len on both
// sides.
OrderResult ConvertOrderBody(HISO h, Way way, const OrderFacts &facts, const uint8_t *src, uint32_t srcRoom,
                             uint8_t *dst, uint32_t len)
{
    if (len < kOrderHeader || !facts.entry.pfnDesc)
        return Stopped(OrderStop::kFieldPast);
    return way == Way::kToNetwork ? ToNetwork(h, facts, src, srcRoom, dst, len) : FromNetwork(h, facts, src, dst, len);
}

// Starts behind the header, which the caller converts. For a query result it covers the generic
// part alone, and ConvertQueryHead must follow.
Result ConvertReplyBody(HISO h, Way way, const ReplyFacts &facts, const uint8_t *src, uint8_t *dst, uint32_t len)
{
    constexpr uint32_t kHead = sizeof(LS_ORDER_HEADER), kGeneric = LS_GENERIC_REPLY_LENGTH;
    if (len < kGeneric)
        return {Fault::kPastEnd, 0, 0};
    Result r = ConvertFields(h, way, LLsQueryGenericReplyDesc, src + kHead, dst + kHead, kGeneric - kHead);
    if (r.fault != Fault::kNone || facts.body == ReplyBody::kQueryRows || facts.body == ReplyBody::kGenericOnly ||
        !facts.desc)
        return r;
    r = ConvertFields(h, way, facts.desc, src + kGeneric, dst + kGeneric, len - kGeneric);
    // On success used counts from behind the header, over the generic part and the reply's own
    // fields together. After a fault it stays relative to the part that failed.
    r.used += r.fault == Fault::kNone ? kGeneric - kHead : 0;
    return r;
}

// ---- query results ----------------------------------------------------------

bool RowValueOf(const reply::QueryColumn &c, bool textForm, RowValue &out)
{
    const uint32_t size = reply::ValueWidth(c, textForm);
    out.nullable = (c.type & reply::kNullIndicatorBit) != 0;
    if (size == 0 || size < (out.nullable ? 2u : 1u))
        return false;
    const uint32_t v = size - (out.nullable ? 1u : 0u);
    // A number carried as a number takes the width of its kind.
    auto number = [&](uint8_t type, uint32_t width) {
        // In text form a number is characters of whatever width the column has. Otherwise the
        // width must be exactly that of its type, or the columns behind it would be read at wrong
        // places.
        out.field = textForm ? ISOFIELDDESC{ISO_FT_FIXCHAR, v} : ISOFIELDDESC{type, width};
        return textForm || v == width;
    };
    switch (c.type & ~reply::kNullIndicatorBit) {
    case 384:
    case 388:
    case 392:
    case 452: out.field = {ISO_FT_FIXCHAR, v}; return true;
    case 448:
    // The width includes the length word, and ConvertRow subtracts 2 from it, so anything smaller
    // is refused here.
    case 456: out.field = {ISO_FT_VARCHAR, v}; return v >= 2;
    case 480:
    case 484: return number(ISO_FT_DOUBLE, 8);
    case 496: return number(ISO_FT_LONG, 4);
    case 500: return number(ISO_FT_SHORT, 2);
    default: return false;
    }
}

// Columns have the same width in every row, so a VARCHAR is converted over its full width and its
// word does not shorten the step. A null value keeps its bytes too: the indicator is converted as
// one character but not acted on.
Result ConvertRow(HISO h, Way way, const std::vector<RowValue> &row, const uint8_t *src, uint8_t *dst, uint32_t room)
{
    uint32_t at = 0;
    for (const RowValue &v : row) {
        const uint32_t w = v.field.ulLength;
        if (static_cast<uint64_t>(w) + (v.nullable ? 1u : 0u) > room - at)
            return {Fault::kPastEnd, 0, at};
        APIRET rc = v.nullable ? TextField(h, way, 1, src + at, dst + at) : 0;
        at += v.nullable ? 1u : 0u;
        if (!rc) {
            switch (v.field.bType) {
            case ISO_FT_VARCHAR:
                rc = Field(h, way, ISO_FT_SHORT, 2, src + at, dst + at);
                if (!rc)
                    rc = TextField(h, way, w - 2, src + at + 2, dst + at + 2);
                break;
            case ISO_FT_FIXCHAR: rc = TextField(h, way, w, src + at, dst + at); break;
            default: rc = Field(h, way, v.field.bType, w, src + at, dst + at); break;
            }
        }
        if (rc)
            return {Fault::kCodec, rc, at};
        at += w;
    }
    return {Fault::kNone, 0, at};
}

namespace {

// One column description of a query result.
constexpr ISOFIELDDESC kColumnFields[] = {
    {ISO_FT_SHORT, 2}, {ISO_FT_SHORT, 2}, {ISO_FT_FIXCHAR, sizeof(LS_QUERY_COLUMN::achName)}, {ISO_FT_SHORT, 2}};
// ConvertQueryHead steps from column to column by kQueryColumnSize but converts by kColumnFields;
// if the two sizes parted, the columns after the first would be misread.
static_assert(2 + 2 + sizeof(LS_QUERY_COLUMN::achName) + 2 == reply::kQueryColumnSize, "the column description");

// A number field at src converted to dst, and its value in own form.
template <typename T>
APIRET Number(HISO h, Way way, const uint8_t *src, uint8_t *dst, T &value)
{
    // T must be 2 or 4 bytes wide, as anything but 2 is treated as a long.
    constexpr uint8_t type = sizeof(T) == 2 ? ISO_FT_SHORT : ISO_FT_LONG;
    // The value is taken from whichever side is in own form, src before sending or dst after
    // receiving, and copied because the field may be unaligned.
    if (way == Way::kToNetwork)
        std::memcpy(&value, src, sizeof value);
    const APIRET rc = Field(h, way, type, sizeof(T), src, dst);
    if (way == Way::kFromNetwork)
        std::memcpy(&value, dst, sizeof value);
    return rc;
}

} // namespace

// Converts the head from behind the generic part up to the rows, and derives the row layout from
// the columns on the way. Each length or count has to be known in own form before the place of the
// next piece can be computed, which fixes the sequence of the steps. On success used is rowsAt,
// counted from the start of the reply, not from behind the header.
Result ConvertQueryHead(HISO h, Way way, const uint8_t *src, uint8_t *dst, uint32_t room, QueryShape &shape)
{
    shape = QueryShape{};
    if (room < sizeof(LS_QUERY_REPLY_HEAD))
        return {Fault::kPastEnd, 0, 0};
    const uint32_t generic = sizeof(LS_GENERIC_REPLY);
    // The form flag is a character: read on the own side of its conversion.
    if (way == Way::kToNetwork)
        shape.textForm = reply::DecodeQueryHead(src).textForm;
    Result r = ConvertFields(h, way, LLsQueryQueryReplyDesc, src + generic, dst + generic, reply::kQueryHeadFields);
    if (r.fault != Fault::kNone)
        return r;
    if (way == Way::kFromNetwork)
        shape.textForm = reply::DecodeQueryHead(dst).textForm;
    // The statement text: its length word counts itself.
    uint16_t t = 0;
    if (APIRET rc = Number(h, way, src + reply::kQueryTextAt, dst + reply::kQueryTextAt, t))
        return {Fault::kCodec, rc, 0};
    // Tested with no columns at first, since their number is not known yet; this makes sure that
    // the text and the count field lie inside room.
    if (t < sizeof(uint16_t) || static_cast<uint64_t>(reply::QueryPlacesOf(t, 0).columnsAt) > room)
        return {Fault::kPastEnd, 0, 0};
    if (APIRET rc = TextField(h, way, t - 2u, src + reply::kQueryTextAt + 2, dst + reply::kQueryTextAt + 2))
        return {Fault::kCodec, rc, 0};
    uint16_t n = 0;
    const uint32_t countAt = reply::QueryPlacesOf(t, 0).countAt;
    if (APIRET rc = Number(h, way, src + countAt, dst + countAt, n))
        return {Fault::kCodec, rc, 0};
    // Held before any memory is reserved or a column is touched.
    if (n > kMaxQueryColumns)
        return {Fault::kBadType, 0, 0};
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, n);
    // Now with the real number of columns: this one check covers the column loop and the row-block
    // field, which do no checking of their own.
    if (at.rowsAt > room)
        return {Fault::kPastEnd, 0, 0};
    shape.row.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = at.columnsAt + i * reply::kQueryColumnSize;
        // Taken before the conversion so that the own form is at hand when sending. When
        // receiving, dst is not filled yet, and col below decodes it again afterwards.
        const reply::QueryColumn own = reply::DecodeQueryColumn(way == Way::kToNetwork ? src + c : dst + c);
        r = ConvertFields(h, way, kColumnFields, static_cast<uint16_t>(std::size(kColumnFields)), src + c, dst + c,
                          reply::kQueryColumnSize);
        if (r.fault != Fault::kNone)
            return r;
        const reply::QueryColumn col = way == Way::kToNetwork ? own : reply::DecodeQueryColumn(dst + c);
        RowValue v;
        if (!RowValueOf(col, shape.textForm, v))
            return {Fault::kBadType, 0, 0};
        shape.row.push_back(v);
        // Adds up to the bytes ConvertRow uses for one row: a nullable 4-byte long and a
        // 10-character column give 5 + 10 = 15. Without columns it stays 0, which PackQuery
        // refuses if the result claims to have rows.
        shape.rowWidth += v.field.ulLength + (v.nullable ? 1u : 0u);
    }
    if (APIRET rc = Number(h, way, src + at.rowBlockAt, dst + at.rowBlockAt, shape.rowBlock))
        return {Fault::kCodec, rc, 0};
    shape.rowBlockAt = at.rowBlockAt;
    shape.rowsAt = at.rowsAt;
    return {Fault::kNone, 0, at.rowsAt};
}

} // namespace kqz::ls::net
