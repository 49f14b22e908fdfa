// The typed field codec against a partner on this machine and one that keeps
// its integers in the other byte order.
#include "kqzli.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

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
        {{{ISO_FT_SHORT, 2}, {8, 2}}, ISO_RC_BAD_FIELD},  // type 8 does not exist
        {{{ISO_FT_SHORT, 2}, {0, 2}}, ISO_RC_BAD_FIELD},
        {{{ISO_FT_LONG, 4}, {ISO_FT_SHORT, 3}}, ISO_RC_BAD_FIELD}, // a short is 2 bytes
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

}  // namespace
