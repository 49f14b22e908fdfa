// The byte codec: each order's layout, and readers that stop at their end.
#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace kqz::bytes;

// Checks the codec at three levels: the free Put and Get functions against literal byte layouts, a
// Writer's output read back by a Reader in each order, and a Reader given input shorter than it
// claims. The round trip alone would miss a mistake made alike on both sides, which the literal
// layouts catch.
TEST(Bytes, EachOrderLaysOutItsBytes)
{
    std::array<uint8_t, 8> b{};
    PutLe32(b.data(), 0x11223344u);
    EXPECT_EQ((std::array<uint8_t, 4>{0x44, 0x33, 0x22, 0x11}), (std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]}));
    EXPECT_EQ(GetLe32(b.data()), 0x11223344u);
    PutBe32(b.data(), 0x11223344u);
    EXPECT_EQ((std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}), (std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]}));
    EXPECT_EQ(GetBe32(b.data()), 0x11223344u);
    // The odd offset also exercises an unaligned access.
    PutLe16(b.data() + 1, 0xA1B2);
    EXPECT_EQ(b[1], 0xB2);
    EXPECT_EQ(GetLe16(b.data() + 1), 0xA1B2);
    PutBe16(b.data() + 3, 0xA1B2);
    EXPECT_EQ(b[3], 0xA1);
    EXPECT_EQ(GetBe16(b.data() + 3), 0xA1B2);
    PutLe64(b.data(), 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(GetLe64(b.data()), 0x0102030405060708ull);
    PutBe64(b.data(), 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(GetBe64(b.data()), 0x0102030405060708ull);
    // Host order at an odd address is this machine's own layout.
    std::array<uint8_t, 9> odd{};
    Put32(odd.data() + 1, 0xDEADBEEFu);
    // Copied with memcpy because reading a uint32_t through a pointer to an odd address is
    // undefined behaviour.
    uint32_t native;
    std::memcpy(&native, odd.data() + 1, 4);
    EXPECT_EQ(native, 0xDEADBEEFu);
    EXPECT_EQ(Get32(odd.data() + 1), 0xDEADBEEFu);
}

TEST(Bytes, WriterAndReaderRoundTripInEveryOrder)
{
    for (Order order : {Order::Little, Order::Big, Order::Host}) {
        Writer w(order);
        w.U8(7);
        w.U16(0x1234);
        w.U32(0x89ABCDEFu);
        w.U64(0x1122334455667788ull);
        w.Fixed("ABC", 5, ' ');
        w.Name("name");
        // The length is passed explicitly since the data starts with a zero byte, which would end
        // a C string.
        w.Data("\0\1\2", 3);
        // The last four terms are a 2-byte length and 4 characters for the name, then a 4-byte
        // length and 3 bytes for the data: 33 in all.
        ASSERT_EQ(w.Size(), 1u + 2 + 4 + 8 + 5 + 2 + 4 + 4 + 3);
        Reader r(w.Bytes().data(), w.Size(), order);
        uint8_t a;
        uint16_t b;
        uint32_t c;
        uint64_t d;
        std::string fixed;
        std::string_view name;
        const uint8_t *data = nullptr;
        uint32_t cb = 0;
        // The stream carries no type tags, so the reads must follow the order of the writes; &&
        // keeps that order and stops at the first failure.
        ASSERT_TRUE(r.U8(a) && r.U16(b) && r.U32(c) && r.U64(d) && r.Fixed(fixed, 5) && r.Name(name) &&
                    r.Data(data, cb));
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 0x1234);
        EXPECT_EQ(c, 0x89ABCDEFu);
        EXPECT_EQ(d, 0x1122334455667788ull);
        EXPECT_EQ(fixed, "ABC  ");
        EXPECT_EQ(name, "name");
        ASSERT_EQ(cb, 3u);
        EXPECT_EQ(data[2], 2);
        EXPECT_EQ(r.Left(), 0u);
        EXPECT_TRUE(r.Ok());
    }
}

TEST(Bytes, AReaderFailsAtItsEndAndStaysFailed)
{
    const uint8_t in[] = {8, 0, 'a', 'b', 'c', 1, 2, 3, 4};
    Reader r(in, sizeof in);
    std::string_view name;
    EXPECT_FALSE(r.Name(name)); // claims eight bytes, seven follow
    EXPECT_FALSE(r.Ok());
    uint8_t v;
    EXPECT_FALSE(r.U8(v)); // even a byte that is there
    // Nothing is left once the reader has failed, though bytes of the input were never handed out.
    EXPECT_EQ(r.Left(), 0u);

    // Read as a little-endian length this is 0x7FFFFFFF, with a single byte behind it.
    const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0x7F, 0};
    Reader huge(data, sizeof data);
    const uint8_t *p = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(huge.Data(p, n));
    Reader passing(data, sizeof data);
    EXPECT_TRUE(passing.Pass(4));
    // Four of the five bytes are passed, so one remains and a step of two must fail.
    EXPECT_FALSE(passing.Pass(2));
}

} // namespace
