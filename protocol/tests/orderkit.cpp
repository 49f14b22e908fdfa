/*
 * Builds a sample order by walking the field descriptor of its code, making one argument for a
 * field where the code's packager takes one, and handing the list to the packaging function. The
 * arguments are plain integers or addresses into a pool kept per thread, which has to stay
 * unchanged until packaging returns. A second walk over the same descriptor turns the packed
 * client form, with its fixed-width fields, into the shorter wire form in the partner's byte
 * order. Codes with a variable part need extra work in both directions, so the two switches over
 * codes have to stay in step.
 */
#include "orderkit.h"

#include "../src/rsint.h"

#include <cstring>
#include <deque>
#include <stdexcept>

namespace kqz::orderkit {
namespace {

ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// Fields sit at odd offsets too (49 and 27 below), so the two bytes are copied rather than read
// through a cast pointer. The result is in this machine's byte order.
uint16_t G16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Swap16(uint8_t *dst, const uint8_t *src, HISO h)
{
    IsoPutShort(h, dst, src);
}

// Owns everything the argument list points to. Texts, byte blocks and longs live in deques,
// because appending to a deque leaves earlier elements where they are; in a vector, growth would
// move short strings and their characters with them. Values, nodes and entries must be contiguous
// arrays, so they are vectors, and their address may be taken only after the last push_back.
struct Pool {
    std::deque<std::string> texts;
    std::deque<std::vector<uint8_t>> bytes;
    std::vector<ATTRVALUELIST> values;
    std::vector<LS_SEARCH_NODE> nodes;
    std::vector<LibAttrIDEntry> entries;
    LS_ITEMATTR_VALUES itemAttr{};
    std::deque<int32_t> longs;
    std::deque<double> doubles;
    uintptr_t Text(const std::string &s)
    {
        texts.push_back(s);
        return reinterpret_cast<uintptr_t>(texts.back().data());
    }
    // Gives the text a 32-byte buffer of its own with zeros behind it, so there is room past the
    // end of a short or empty text.
    uintptr_t Writable(const std::string &s)
    {
        texts.push_back(s);
        texts.back().resize(32, '\0');
        return reinterpret_cast<uintptr_t>(texts.back().data());
    }
    // The pattern depends only on the seed and the position, so a sample can be repeated exactly:
    // seed 2 gives 63, 70, 77 and so on, modulo 256.
    uintptr_t Bytes(size_t n, int seed)
    {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
        bytes.push_back(std::move(b));
        return reinterpret_cast<uintptr_t>(bytes.back().data());
    }
};

// The text names its field and variant, then is filled with letters up to 12, 21, 30, 39 or 48
// characters, depending on the variant, and never beyond the width. Field 2 of variant 1 at width
// 40 starts "F2V1ghi" and ends at 21 characters; field 10 of variant 3 at width 4 is cut to
// "F10V".
std::string TextFor(uint32_t width, int field, int variant)
{
    std::string s = "F" + std::to_string(field) + "V" + std::to_string(variant);
    while (s.size() < width && s.size() < 12 + static_cast<size_t>(variant % 5) * 9)
        s += static_cast<char>('a' + (s.size() + field) % 26);
    if (s.size() > width)
        s.resize(width);
    return s;
}

// Appends the arguments that follow those of the fixed fields: a count and an array address, or
// for 1212 just the address of one structure. Other codes get nothing.
void AddVariablePart(uint16_t code, int variant, Pool &pool, std::vector<uintptr_t> &args)
{
    const int n = 1 + variant % 4;
    switch (code) {
    case 1954:
    case 1356: {
        static const int32_t kTypes[] = {448, 452, 496, 500, 480, 384, 392, 484, 388};
        pool.values.clear();
        // With n from 1 to 4 this gives 4 to 7 values for 1954 and 2 to 5 for 1356.
        const int count = code == 1954 ? n + 3 : n + 1;
        for (int i = 0; i < count; ++i) {
            ATTRVALUELIST v{};
            v.usAttrID = static_cast<int16_t>(100 + i);
            // The variant shifts the starting type, since one sample is too short to hold all
            // nine; variants 0 to 8 between them reach every type.
            v.lAttrType = kTypes[(i + variant) % 9];
            // Text types keep -1 and pass a zero-terminated string; the number types below replace
            // it with their size in bytes.
            v.sLength = -1;
            switch (v.lAttrType) {
            case 384: v.value.pszValue = reinterpret_cast<const char *>(pool.Text("2024-02-29")); break;
            case 388: v.value.pszValue = reinterpret_cast<const char *>(pool.Text("12.30.45")); break;
            case 392: v.value.pszValue = reinterpret_cast<const char *>(pool.Text("2024-02-29-12.30.45.123456")); break;
            case 448:
            case 452: v.value.pszValue = reinterpret_cast<const char *>(pool.Text(TextFor(40, i, variant))); break;
            case 496:
                v.sLength = 4;
                v.value.lValue = 70000 + i;
                break;
            case 500:
                v.sLength = 2;
                v.value.sValue = static_cast<int16_t>(-3 - i);
                break;
            default:
                v.sLength = 8;
                v.value.dblValue = 1.5 * (i + 1);
                break;
            }
            pool.values.push_back(v);
        }
        args.push_back(static_cast<uintptr_t>(pool.values.size()));
        args.push_back(reinterpret_cast<uintptr_t>(pool.values.data()));
        break;
    }
    case 1965: {
        pool.nodes.clear();
        // Leaves of several kinds joined by value-less nodes.
        struct K {
            int16_t kind, type;
            const char *v1, *v2;
            int32_t num;
        };
        // The kinds must agree with the value counts in ClientToWire: 10 and 15 have two values, 6
        // and 7 have none, the others here have one.
        const K kinds[] = {{1, 452, "ALPHA", nullptr, 0},     {6, 0, nullptr, nullptr, 0},
                           {10, 452, "AA", "ZZ", 0},          {2, 496, nullptr, nullptr, 4242},
                           {11, 452, "PATTERN%", nullptr, 0}, {15, 384, "2020-01-01", "2020-12-31", 0},
                           {7, 0, nullptr, nullptr, 0},       {5, 448, "VALUE", nullptr, 0}};
        // Between 3 and 8 nodes, so the table is never used twice in one sample. Variant 0 stops
        // after the AA to ZZ range.
        const int count = 3 + variant % 6;
        for (int i = 0; i < count; ++i) {
            const K &k = kinds[i % 8];
            LS_SEARCH_NODE nd{};
            nd.sKind = k.kind;
            nd.sOperAttr = static_cast<int16_t>(10 + i);
            nd.sType = k.type;
            nd.sLength = -1;
            if (k.type == 496) {
                // The node holds an address, not the number, so the number needs a place that
                // later additions don't move. The 496 row is reached at i = 3 and gives 4245.
                pool.longs.push_back(k.num + i);
                nd.pValue1 = &pool.longs.back();
                nd.sLength = 4;
            } else {
                nd.pValue1 = k.v1 ? reinterpret_cast<const void *>(pool.Text(k.v1)) : nullptr;
                nd.pValue2 = k.v2 ? reinterpret_cast<const void *>(pool.Text(k.v2)) : nullptr;
            }
            // Both dates are exactly 10 characters long; the other texts leave the length at -1.
            if (k.type == 384)
                nd.sLength = 10;
            pool.nodes.push_back(nd);
        }
        args.push_back(pool.nodes.size());
        args.push_back(reinterpret_cast<uintptr_t>(pool.nodes.data()));
        break;
    }
    case 1212: {
        // Every other group given, shifting with the variant.
        LS_ITEMATTR_VALUES &r = pool.itemAttr;
        // The structure is reused from sample to sample, so whatever the last one set is cleared
        // first.
        r = LS_ITEMATTR_VALUES{};
        const bool odd = variant & 1;
        r.fContainer = odd;
        // Texts and numbers are filled in whether or not their flag is set, so a flag of 0 can
        // stand beside a value that is present.
        r.pszContainer = reinterpret_cast<const char *>(pool.Text(TextFor(16, 2, variant)));
        r.fSemType = !odd;
        r.sSemType = static_cast<int16_t>(500 + variant);
        r.fOwner = odd;
        // Follows the second bit, not the first: variant 1 gives an owner without the default,
        // variant 3 an owner with it.
        r.fOwnDefault = variant & 2;
        r.pszOwner = reinterpret_cast<const char *>(pool.Text(TextFor(26, 7, variant)));
        r.fUserTime = !odd;
        r.fLogonTime = 0;
        r.pszUserTime = reinterpret_cast<const char *>(pool.Text("2001-02-03-04.05.06.000007"));
        r.fSecurity = odd;
        r.sSecurity = static_cast<int16_t>(-7 - variant);
        r.fACL = !odd;
        r.lACLOption = variant % 6;
        r.pszACLItemId = reinterpret_cast<const char *>(pool.Text(TextFor(16, 15, variant)));
        r.fFlag40 = odd;
        r.fFlag40On = 1;
        r.fFlag80 = !odd;
        r.fFlag80On = 0;
        r.fUserFlags = odd;
        r.sUserFlags = 0x1234;
        r.fIndexClass = !odd;
        r.sIndexClass = static_cast<int16_t>(40 + variant);
        // Set for every variant, so no sample is without a group.
        r.fName = 1;
        r.pszName = reinterpret_cast<const char *>(pool.Text(TextFor(50, 25, variant)));
        // Two different bytes, so that a number left unswapped shows.
        r.fWipStatus = !odd;
        r.usWipStatus = static_cast<uint16_t>(0x2200 + variant);
        args.push_back(reinterpret_cast<uintptr_t>(&r));
        break;
    }
    case 1923:
    case 1934:
    case 1976: {
        pool.entries.clear();
        const int count = variant == 7 ? 100 : n * 3; // variant 7: the most entries allowed
        // Identifiers count up from 200. The second number cycles through 1, 2, 3 for 1934 and
        // through 0, 1 for the other two codes.
        for (int i = 0; i < count; ++i)
            pool.entries.push_back(
                {static_cast<int16_t>(200 + i), static_cast<int16_t>(code == 1934 ? 1 + i % 3 : i % 2)});
        args.push_back(pool.entries.size());
        args.push_back(reinterpret_cast<uintptr_t>(pool.entries.data()));
        break;
    }
    default: break;
    }
}

} // namespace

HISO SwappedPartner()
{
    return &gSwapped;
}

std::vector<uint16_t> AllOrderCodes()
{
    uint16_t count = 0;
    const LS_ORDER_DESC_ENTRY *list = nullptr;
    LLsQueryLCToLSOrderDescList(&count, &list);
    std::vector<uint16_t> codes;
    for (uint16_t i = 0; i < count; ++i)
        codes.push_back(list[i].usOrderCode);
    // This code has a descriptor function but no list entry, so the loop above can't find it.
    codes.push_back(1034);
    return codes;
}

// Throws when the code has no descriptor; a packaging failure is not thrown but left in rc for the
// caller to check. The same code and variant give the same arguments.
Sample MakeSample(uint16_t code, int variant)
{
    Sample s;
    // Bytes the packager doesn't write keep 0xEE and so stand apart from zeros it did write.
    s.element.assign(LS_ORDER_ELEMENT_SIZE, 0xEE);
    PFNLSDESC fn = LLsQueryOrderDescFunction(code);
    LS_ORDER_DESC_ENTRY entry{};
    const bool listed = LLsQueryLCToLSOrderDescriptor(code, &entry) == 0;
    if (!fn)
        throw std::runtime_error("no descriptor");
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    // Holds one letter per field saying what argument the code's own packager takes for it. It
    // stays null for 1034 and for entries without a packager, and then the standard packaging is
    // used.
    const char *ops = listed && entry.pfnPackage ? kqz::rs::OwnPackOps(code) : nullptr;
    static thread_local Pool pool;
    pool.texts.clear();
    pool.bytes.clear();
    std::vector<uintptr_t> args;
    const size_t nOps = ops ? std::strlen(ops) : 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        // A single fixed byte right behind a variable text is taken as that text's terminator.
        const bool terminator =
            d.bType == ISO_FT_FIXBYTE && d.ulLength == 1 && i > 0 && desc[i - 1].bType == ISO_FT_VARCHAR;
        // The code's letter wins where there is one. Past the end of the letters a terminator
        // takes no argument ('z') and other fields are treated as 't'. With no letters at all each
        // field takes one argument, and a terminator's is 0 ('b').
        char op = 't';
        if (ops && i < nOps)
            op = ops[i];
        else if (terminator)
            op = ops ? 'z' : 'b';
        switch (op) {
        case 't':
            if (d.bType == ISO_FT_SHORT)
                args.push_back(static_cast<uint16_t>(i * 7 + variant));
            else if (d.bType == ISO_FT_LONG)
                args.push_back(static_cast<uint32_t>(0x01020304u * (i + 1) + variant));
            else if (d.bType == ISO_FT_FIXBYTE)
                args.push_back(terminator ? 0 : pool.Bytes(d.ulLength, i + variant));
            else
                args.push_back(pool.Text(TextFor(d.ulLength, i, variant)));
            break;
        case 'b': args.push_back(terminator ? 0 : pool.Bytes(d.ulLength, i + variant)); break;
        case 'a': args.push_back(1 + (i + variant) % 3); break;
        case 'k': args.push_back(3); break;
        case 'R': args.push_back(variant & 1); break;
        // Odd variants pass an empty text here and in the next case, so variants 0 and 1 together
        // cover both forms.
        case 'S': args.push_back(pool.Text(variant & 1 ? "" : "2001-02-03-04.05.06.000007")); break;
        case 'D': args.push_back(pool.Text(variant & 1 ? "" : TextFor(d.ulLength, i, variant))); break;
        case 'I': args.push_back(pool.Writable(variant & 1 ? "NewBlob" : "ABCDEFGH12345678")); break;
        case 'N': args.push_back(pool.Writable("")); break;
        case 'P': args.push_back(pool.Text(variant & 1 ? "SESS_PATRON" : "SOMEPATRON")); break;
        // The addition belongs to the even branch only: variant 2 gives 0xA7, while every odd
        // variant gives 0x1FF.
        case 'm': args.push_back(variant & 1 ? 0x1FFu : 0x0A5u + static_cast<unsigned>(variant)); break;
        case 'G': args.push_back(pool.Text(variant & 2 ? "1" : "0")); break;
        default: break; // z, 0, T, C, f take no argument
        }
    }
    if (ops)
        AddVariablePart(code, variant, pool, args);
    // Built only after the last argument is in, because a growing vector would leave the list with
    // an old address.
    LS_ARGLIST list{static_cast<uint32_t>(args.size()), args.data()};
    // An own packager gets the start of the element, the standard one the place of the order
    // inside it; order() reads at that same offset.
    if (ops)
        s.rc = entry.pfnPackage(s.element.data(), &list);
    else
        s.rc = LibPackageStandardOrder(code, 0, 1, fn, &list, s.element.data() + LS_ORDER_ELEMENT_OFFSET);
    return s;
}

// Keeps two positions: c moves through the client form by full field widths, while w grows only by
// the bytes sent. Counts and lengths are read from the client form, never from w, whose numbers
// may already be swapped. The code must be one that has a descriptor.
std::vector<uint8_t> ClientToWire(const uint8_t *client, HISO h, uint16_t orderNum)
{
    const uint16_t code = G16(client + 6);
    PFNLSDESC fn = LLsQueryOrderDescFunction(code);
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    std::vector<uint8_t> w;
    w.reserve(LS_MAX_CLIENT_ORDER);
    // Leaves room for the header, which is filled in last because it carries the total length.
    w.resize(10);
    size_t c = 10;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        const size_t at = w.size();
        switch (d.bType) {
        case ISO_FT_SHORT:
            w.resize(at + 2);
            Swap16(&w[at], client + c, h);
            c += 2;
            break;
        case ISO_FT_LONG:
            w.resize(at + 4);
            IsoPutLong(h, &w[at], client + c);
            c += 4;
            break;
        case ISO_FT_VARCHAR: {
            // A text that fills its field has no zero in it, so the search stops at the field
            // width. The length word counts its own two bytes: "ALPHA" in a 16-byte field goes out
            // as the word 7 and five characters, while c moves on by 16.
            const size_t len = strnlen(reinterpret_cast<const char *>(client + c), d.ulLength);
            const uint16_t word = static_cast<uint16_t>(len + 2);
            w.resize(at + 2 + len);
            IsoPutShort(h, &w[at], &word);
            std::memcpy(&w[at + 2], client + c, len);
            c += d.ulLength;
            break;
        }
        default:
            w.insert(w.end(), client + c, client + c + d.ulLength);
            c += d.ulLength;
            break;
        }
    }
    // Variable parts: their counts were written in the fields above.
    auto putShorts = [&](const uint8_t *src, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const size_t at = w.size();
            w.resize(at + 2);
            Swap16(&w[at], src + 2 * i, h);
        }
    };
    auto putValues = [&](const uint8_t *entries, uint32_t n, uint32_t width, const uint8_t *values, bool search) {
        for (uint32_t i = 0; i < n; ++i) {
            // The width selects the entry layout: type and length are at 2 and 4 in six-byte
            // entries, at 0 and 2 in four-byte ones, and at 4 and 6 in the eight-byte search
            // nodes, which start with their kind.
            const uint8_t *e = entries + i * width;
            uint16_t type, len;
            int vals = 1;
            if (width == 6) {
                type = G16(e + 2);
                len = G16(e + 4);
            } else if (width == 4) {
                type = G16(e);
                len = G16(e + 2);
            } else {
                const int16_t kind = static_cast<int16_t>(G16(e));
                type = G16(e + 4);
                len = G16(e + 6);
                vals = (kind == 10 || kind == 15)                                        ? 2
                       : (kind == 6 || kind == 7 || kind == 8 || kind <= 0 || kind > 15) ? 0
                                                                                         : 1;
                // Values of these two kinds are laid out as counted text whatever type the node
                // names.
                if (kind == 11 || kind == 12)
                    type = 448;
            }
            // An entry of length 0 has no bytes among the values, so the value position must stay
            // where it is.
            if (len == 0)
                continue;
            for (int k = 0; k < vals; ++k) {
                const size_t at = w.size();
                // Clearing the lowest bit handles an odd type like the even one below it, 497 like
                // 496. Type 452 is not counted text here and falls to the default, copied by its
                // length.
                switch (type & ~1) {
                case 448: {
                    // The word includes its own two bytes; a search value has six more bytes that
                    // it doesn't count. A word of 7 therefore takes 7 bytes, or 13 in a search.
                    // All are copied as they are, then the word is rewritten for the partner.
                    const uint16_t word = G16(values);
                    const size_t take = word + (search ? 6u : 0u);
                    w.insert(w.end(), values, values + take);
                    Swap16(&w[at], values, h);
                    values += take;
                    break;
                }
                case 480:
                case 484: {
                    double v;
                    std::memcpy(&v, values, 8);
                    w.resize(at + 8);
                    IsoPutDouble(h, &w[at], &v);
                    values += 8;
                    break;
                }
                case 496:
                    w.resize(at + 4);
                    IsoPutLong(h, &w[at], values);
                    values += 4;
                    break;
                case 500:
                    w.resize(at + 2);
                    Swap16(&w[at], values, h);
                    values += 2;
                    break;
                default:
                    w.insert(w.end(), values, values + len);
                    values += len;
                    break;
                }
            }
        }
    };
    switch (code) {
    case 1954: {
        // The entries and the values have fixed places in the client form, but on the wire only
        // the n used entries go out, followed directly by the byte count and the values.
        const uint32_t n = G16(client + 49);
        putShorts(client + LS_CL_1954_ENTRIES, 3 * n);
        putShorts(client + LS_CL_1954_VALBYTES, 1);
        putValues(client + LS_CL_1954_ENTRIES, n, 6, client + LS_CL_1954_VALBYTES + 2, false);
        break;
    }
    case 1356: {
        const uint32_t n = G16(client + 27);
        putShorts(client + LS_CL_1356_ENTRIES, 2 * n);
        putShorts(client + LS_CL_1356_VALBYTES, 1);
        putValues(client + LS_CL_1356_ENTRIES, n, 4, client + LS_CL_1356_VALBYTES + 2, false);
        break;
    }
    case 1965: {
        const uint32_t n = G16(client + 22);
        putShorts(client + LS_CL_1965_ENTRIES, 4 * n);
        putShorts(client + LS_CL_1965_VALBYTES, 1);
        putValues(client + LS_CL_1965_ENTRIES, n, 8, client + LS_CL_1965_VALBYTES + 2, true);
        break;
    }
    // These three codes have entries of two shorts and no values behind them.
    case 1923: putShorts(client + LS_CL_1923_ENTRIES, 2u * G16(client + 112)); break;
    case 1934: putShorts(client + LS_CL_1934_ENTRIES, 2u * G16(client + 73)); break;
    case 1976: putShorts(client + LS_CL_1976_ENTRIES, 2u * G16(client + 15)); break;
    default: break;
    }
    // The length includes the ten header bytes. The order number comes from the caller, not from
    // the client form, and the last field is sent as 0.
    LS_ORDER_HEADER hdr{static_cast<uint32_t>(w.size()), orderNum, code, 0};
    uint8_t raw[10];
    std::memcpy(raw, &hdr, 10);
    IsoPutLong(h, &w[0], raw);
    Swap16(&w[4], raw + 4, h);
    Swap16(&w[6], raw + 6, h);
    Swap16(&w[8], raw + 8, h);
    return w;
}

} // namespace kqz::orderkit
