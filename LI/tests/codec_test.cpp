// The typed field codec against a partner on this machine and one that keeps
// its integers in the other byte order.
#include "kqzli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Character conversion is judged against this process's code page.
const bool utf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;

ISOHANDLE Partner(uint32_t conv)
{
    return ISOHANDLE{0, conv, 0};
}

std::vector<unsigned char> Bytes(const void *p, size_t n)
{
    auto *b = static_cast<const unsigned char *>(p);
    return {b, b + n};
}

// A record with every field type: the host form and, by hand, the form of a
// partner with the other byte order.
struct Record {
    std::vector<ISOFIELDDESC> desc;
    std::vector<unsigned char> host;
    std::vector<unsigned char> swapped;

    void Add(uint8_t type, std::vector<unsigned char> h, std::vector<unsigned char> s)
    {
        desc.push_back(ISOFIELDDESC{type, static_cast<uint32_t>(h.size())});
        host.insert(host.end(), h.begin(), h.end());
        swapped.insert(swapped.end(), s.begin(), s.end());
    }
};

Record EveryType()
{
    Record r;
    r.Add(ISO_FT_SHORT, {0x34, 0x12}, {0x12, 0x34});
    r.Add(ISO_FT_LONG, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78});
    r.Add(ISO_FT_FIXCHAR, {'a', 'b', ' ', ' '}, {'a', 'b', ' ', ' '});
    // Variable fields: the count includes its own bytes.
    r.Add(ISO_FT_VARCHAR, {5, 0, 'x', 'y', 'z', 0}, {0, 5, 'x', 'y', 'z', 0});
    r.Add(ISO_FT_LVARCHAR, {7, 0, 0, 0, 'p', 'q', 'r', 0}, {0, 0, 0, 7, 'p', 'q', 'r', 0});
    r.Add(ISO_FT_FIXBYTE, {1, 2, 3}, {1, 2, 3});
    r.Add(ISO_FT_VARBYTE, {4, 0, 0xAA, 0xBB, 0xCC}, {0, 4, 0xAA, 0xBB, 0xCC});
    double d = 1234.5625;
    std::vector<unsigned char> dh = Bytes(&d, 8), ds(dh.rbegin(), dh.rend());
    r.Add(ISO_FT_DOUBLE, dh, ds);
    return r;
}

TEST(LiCodec, EveryFieldTypeRoundTripsAgainstASwappedPartner)
{
    Record r = EveryType();
    ISOHANDLE other = Partner(ISO_CONV_SWAP);
    std::vector<unsigned char> wire(r.host.size()), back(r.host.size());
    ULONG cb = 0;
    ASSERT_EQ(IsoPackNetFields(&other, r.desc.size(), r.desc.data(), r.host.data(), wire.data(), &cb), 0u);
    EXPECT_EQ(cb, r.host.size());
    EXPECT_EQ(wire, r.swapped);
    ASSERT_EQ(IsoUnpackNetFields(&other, r.desc.size(), r.desc.data(), wire.data(), 1, back.data(), &cb), 0u);
    EXPECT_EQ(back, r.host);

    // In place, as callers convert a message they hold.
    std::vector<unsigned char> inPlace = r.host;
    ASSERT_EQ(IsoPackNetFields(&other, r.desc.size(), r.desc.data(), inPlace.data(), inPlace.data(), &cb), 0u);
    EXPECT_EQ(inPlace, r.swapped);
    ASSERT_EQ(IsoUnpackNetFields(&other, r.desc.size(), r.desc.data(), inPlace.data(), 0, inPlace.data(), &cb), 0u);
    EXPECT_EQ(inPlace, r.host);
}

TEST(LiCodec, SamePlatformPartnerIsNotConverted)
{
    Record r = EveryType();
    ISOHANDLE same = Partner(0);
    std::vector<unsigned char> wire(r.host.size());
    ULONG cb = 0;
    ASSERT_EQ(IsoPackNetFields(&same, r.desc.size(), r.desc.data(), r.host.data(), wire.data(), &cb), 0u);
    EXPECT_EQ(wire, r.host);
}

TEST(LiCodec, BadDescriptorsAreRefusedBeforeAnythingMoves)
{
    ISOHANDLE other = Partner(ISO_CONV_SWAP);
    unsigned char rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char orig[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ULONG cb = 99;
    struct Case {
        ISOFIELDDESC d[2];
        APIRET rc;
    } cases[] = {
        {{{ISO_FT_SHORT, 2}, {8, 2}}, ISO_RC_BAD_FIELD}, // type 8 does not exist
        {{{ISO_FT_SHORT, 2}, {0, 2}}, ISO_RC_BAD_FIELD},
        {{{ISO_FT_LONG, 4}, {ISO_FT_SHORT, 3}}, ISO_RC_BAD_FIELD},       // a short is 2 bytes
        {{{ISO_FT_VARCHAR, 4}, {ISO_FT_FIXBYTE, 4}}, ISO_RC_CONVERSION}, // count 0x0201 > 4
    };
    for (const Case &c : cases) {
        std::memcpy(rec, orig, 8);
        EXPECT_EQ(IsoPackNetFields(&other, 2, c.d, rec, rec, &cb), c.rc);
        if (c.rc == ISO_RC_BAD_FIELD) {
            EXPECT_EQ(0, std::memcmp(rec, orig, 8));
        }
    }
}

TEST(LiCodec, NumbersFollowThePartnersByteOrder)
{
    ISOHANDLE same = Partner(0), other = Partner(ISO_CONV_SWAP);
    uint16_t s = 0x1234, s2 = 0;
    uint32_t l = 0x11223344, l2 = 0;
    IsoPutShort(&other, &s2, &s);
    EXPECT_EQ(s2, 0x3412);
    IsoGetShort(&other, &s2, &s2); // in place
    EXPECT_EQ(s2, 0x1234);
    IsoPutLong(&same, &l2, &l);
    EXPECT_EQ(l2, l);
    IsoPutLong(&other, &l2, &l);
    EXPECT_EQ(l2, 0x44332211u);
    IsoGetLong(&other, &l2, &l2);
    EXPECT_EQ(l2, l);

    double d = -0.15625, back = 0;
    unsigned char raw[8];
    IsoPutDouble(&other, raw, &d);
    IsoGetDouble(&other, &back, raw);
    EXPECT_EQ(back, d);
    EXPECT_NE(0, std::memcmp(raw, &d, 8));

    // The network forms: a null partner always swaps.
    EXPECT_EQ(IsoGetNetShort(nullptr, 0x1234), 0x3412);
    EXPECT_EQ(IsoGetNetLong(nullptr, 0x11223344u), 0x44332211u);
    EXPECT_EQ(IsoPutNetLong(&other, 0x11223344u), 0x44332211u);
    EXPECT_EQ(IsoGetNetShort(&same, 0x1234), 0x1234);
    EXPECT_EQ(IsoPutNetShort(&same, 0x1234), 0x1234);
}

TEST(LiCodec, CharacterFields)
{
    ISOHANDLE same = Partner(0);
    char field[8];
    ASSERT_EQ(IsoPutFixChar(&same, field, "abc", 8), 0u);
    EXPECT_EQ(0, std::memcmp(field, "abc     ", 8));
    char text[9];
    ASSERT_EQ(IsoGetFixChar(&same, text, field, 1, 8), 0u);
    EXPECT_STREQ(text, "abc");
    ASSERT_EQ(IsoPutFixChar(&same, field, "longer than eight", 8), 0u);
    EXPECT_EQ(0, std::memcmp(field, "longer t", 8));

    unsigned char msg[32] = {};
    ASSERT_EQ(IsoPutVarChar(msg, 10, "hello", 20), 0u);
    uint16_t count;
    std::memcpy(&count, msg + 10, 2);
    EXPECT_EQ(count, 7); // five characters and the count itself
    char out[16];
    ASSERT_EQ(IsoGetVarChar(&same, out, msg + 10, sizeof out), 0u);
    EXPECT_STREQ(out, "hello");
    char small[4];
    EXPECT_EQ(IsoGetVarChar(&same, small, msg + 10, sizeof small), static_cast<APIRET>(ERROR_BUFFER_OVERFLOW));
    EXPECT_STREQ(small, "hel");

    unsigned char a[4] = {9, 8, 7, 6}, b[4] = {};
    IsoPutFixByte(&same, b, a, 4);
    EXPECT_EQ(0, std::memcmp(a, b, 4));
}

} // namespace

namespace {

// A partner that keeps doubles in hexadecimal floating point, big-endian.
const ISOHANDLE kHexPartner{0, ISO_CONV_SWAP | ISO_CONV_HEXFLOAT, 0};

uint64_t BigEndian(const unsigned char *b)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}

} // namespace

TEST(LiCodec, HexadecimalFloatingPointBothWays)
{
    struct Case {
        double value;
        uint64_t image;
    } cases[] = {
        {0.0, 0},
        {1.0, 0x4110000000000000ull},
        {-118.625, 0xC276A00000000000ull},
        {0.5, 0x4080000000000000ull},
        {1.0 / 16, 0x4010000000000000ull},
        {255.0, 0x42FF000000000000ull},
    };
    HISO h = const_cast<ISOHANDLE *>(&kHexPartner);
    for (const Case &c : cases) {
        unsigned char wire[8];
        ASSERT_EQ(IsoPutDouble(h, wire, &c.value), NO_ERROR) << c.value;
        EXPECT_EQ(BigEndian(wire), c.image) << c.value;
        double back = -1;
        ASSERT_EQ(IsoGetDouble(h, &back, wire), NO_ERROR);
        EXPECT_EQ(back, c.value);
    }
    // Every double within the range survives the trip exactly.
    for (double v : {0.1, -3.141592653589793, 1e-70, 7e75, 123456789.123456789, 0x1.fffffffffffffp-1}) {
        unsigned char wire[8];
        double back = 0;
        ASSERT_EQ(IsoPutDouble(h, wire, &v), NO_ERROR) << v;
        ASSERT_EQ(IsoGetDouble(h, &back, wire), NO_ERROR);
        EXPECT_EQ(back, v);
    }
    // Beyond the range: refused; below it: zero.
    for (double v : {1e300, -1e77, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        unsigned char wire[8];
        EXPECT_EQ(IsoPutDouble(h, wire, &v), ISO_RC_CONVERSION) << v;
    }
    double tiny = 1e-300, back = 1;
    unsigned char wire[8];
    ASSERT_EQ(IsoPutDouble(h, wire, &tiny), NO_ERROR);
    ASSERT_EQ(IsoGetDouble(h, &back, wire), NO_ERROR);
    EXPECT_EQ(back, 0.0);

    // A record's double field converts the same way.
    double field = -118.625, out = 0;
    ISOFIELDDESC d{ISO_FT_DOUBLE, 8};
    unsigned char rec[8];
    ULONG cb = 0;
    ASSERT_EQ(IsoPackNetFields(h, 1, &d, &field, rec, &cb), NO_ERROR);
    EXPECT_EQ(BigEndian(rec), 0xC276A00000000000ull);
    ASSERT_EQ(IsoUnpackNetFields(h, 1, &d, rec, 0, &out, &cb), NO_ERROR);
    EXPECT_EQ(out, -118.625);
}

// A partner of another code page (EBCDIC 37); this process runs in UTF-8.
TEST(LiCodec, CharacterFieldsOfAnotherCodePage)
{
    ASSERT_TRUE(utf8);
    ISOHANDLE partner{0, 0, 37};
    HISO h = &partner;
    char field[6];
    ASSERT_EQ(IsoPutFixChar(h, field, "AB1", sizeof field), NO_ERROR);
    EXPECT_EQ(Bytes(field, 6), (std::vector<unsigned char>{0xC1, 0xC2, 0xF1, 0x40, 0x40, 0x40}));
    char text[7];
    ASSERT_EQ(IsoGetFixChar(h, text, field, 1, sizeof field), NO_ERROR);
    EXPECT_STREQ(text, "AB1");

    // Two bytes here, one there: it fits the partner's field, but coming
    // back it needs more room than the field has.
    ASSERT_EQ(IsoPutFixChar(h, field, "\xC3\xA9t\xC3\xA9", 3), NO_ERROR);
    EXPECT_EQ(Bytes(field, 3), (std::vector<unsigned char>{0x51, 0xA3, 0x51}));
    EXPECT_EQ(IsoGetFixChar(h, text, field, 0, 3), ISO_RC_CONVERSION);

    // Counted fields in a record: the characters convert, the count stays.
    ISOFIELDDESC d{ISO_FT_VARCHAR, 6};
    unsigned char host[6] = {5, 0, 'x', 'y', 'z', 0}, wire[6], back[6];
    ULONG cb = 0;
    ASSERT_EQ(IsoPackNetFields(h, 1, &d, host, wire, &cb), NO_ERROR);
    EXPECT_EQ(Bytes(wire, 6), (std::vector<unsigned char>{5, 0, 0xA7, 0xA8, 0xA9, 0}));
    ASSERT_EQ(IsoUnpackNetFields(h, 1, &d, wire, 0, back, &cb), NO_ERROR);
    EXPECT_EQ(Bytes(back, 6), Bytes(host, 6));
    char var[8];
    ASSERT_EQ(IsoGetVarChar(h, var, wire, sizeof var), NO_ERROR);
    EXPECT_STREQ(var, "xyz");
}
