// The piece map: its bytes as the library keeps them, and the reader's
// refusal of every map that does not hold together.
#include "kqzfosplit.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kqz::fo;
namespace bytes = kqz::bytes;

constexpr uint32_t kMillion = 1000000;

TEST(PieceMap, TwoAndAHalfMillionBytesGiveThreePiecesAndTheGoldenMap)
{
    const PieceMap map = SplitPieces(2500000, kMillion);
    const std::vector<uint8_t> b = EncodePieceMap(map);
    std::vector<uint8_t> golden(140, 0);
    const uint32_t head[] = {56, 3, 140, 2500000};
    for (size_t i = 0; i < 4; ++i)
        bytes::PutLe32(golden.data() + 4 * i, head[i]);
    std::memcpy(golden.data() + 32, "PIECE_MAP_DATA_AREA", 20);
    const uint32_t lengths[] = {1000000, 1000000, 500000};
    const char *names[] = {"PCE00001", "PCE00002", "PCE00003"};
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t *e = golden.data() + 56 + 28 * i;
        bytes::PutLe32(e, i + 1);
        bytes::PutLe32(e + 4, lengths[i]);
        std::memcpy(e + 16, names[i], 9);
    }
    EXPECT_EQ(b, golden);

    PieceMap back;
    ASSERT_EQ(DecodePieceMap(b, &back), 0);
    EXPECT_EQ(back.ulTotal, 2500000u);
    ASSERT_EQ(back.entries.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.entries[i].ulNumber, i + 1);
        EXPECT_EQ(back.entries[i].ulLength, lengths[i]);
        EXPECT_EQ(back.entries[i].name, names[i]);
    }
}

TEST(PieceMap, SplitsByThePieceSize)
{
    struct Case {
        uint32_t total, piece;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {2000000, kMillion, {kMillion, kMillion}},                   // an exact multiple: no empty piece
        {3000000, kMillion, {kMillion, kMillion, kMillion}},         // grown on commit
        {3200000, kMillion, {kMillion, kMillion, kMillion, 200000}}, // grown past it
        {kMillion, kMillion, {kMillion}},                            // exactly one piece
        {1, kMillion, {1}},
        {0, kMillion, {}},
    };
    for (const Case &c : cases) {
        const PieceMap map = SplitPieces(c.total, c.piece);
        std::vector<uint32_t> got;
        for (const auto &e : map.entries)
            got.push_back(e.ulLength);
        EXPECT_EQ(got, c.lengths) << c.total;
    }
}

TEST(PieceMap, NamesCountUpInTheLastFourDigits)
{
    char name[kPieceNameSize] = "PCE00009";
    NextPieceName(name);
    EXPECT_STREQ(name, "PCE00010");
    std::strcpy(name, "PCE00999");
    NextPieceName(name);
    EXPECT_STREQ(name, "PCE01000");
    std::strcpy(name, "PCE09999"); // the carry stops at the fourth digit
    NextPieceName(name);
    EXPECT_STREQ(name, "PCE00000");
}

TEST(PieceMap, IsTheMarkerAtItsPlace)
{
    std::vector<uint8_t> b = EncodePieceMap(SplitPieces(10, 4));
    EXPECT_TRUE(IsPieceMap(b));
    EXPECT_FALSE(IsPieceMap(std::span(b).first(kPieceMapMinProbe - 1)));
    b[kPieceMapMarkerOffset] = 'X';
    EXPECT_FALSE(IsPieceMap(b));
    const std::vector<uint8_t> plain(200, 'P');
    EXPECT_FALSE(IsPieceMap(plain));
}

// Each mutation of a good map that the reader must refuse, with nothing of
// the map copied out.
TEST(PieceMap, RefusesMapsThatDoNotHoldTogether)
{
    const std::vector<uint8_t> good = EncodePieceMap(SplitPieces(2500000, kMillion));
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
    } cases[] = {
        {"no piece", [](auto &b) { bytes::PutLe32(b.data() + kHeadCountAt, 0); }},
        {"more pieces than the map holds", [](auto &b) { bytes::PutLe32(b.data() + kHeadCountAt, 4); }},
        {"a count that wraps 32 bits", [](auto &b) { bytes::PutLe32(b.data() + kHeadCountAt, 0x0924924A); }},
        {"entries past the end", [](auto &b) { bytes::PutLe32(b.data() + kHeadLengthAt, 57); }},
        {"a head shorter than a head", [](auto &b) { bytes::PutLe32(b.data() + kHeadLengthAt, 28); }},
        {"an empty piece", [](auto &b) { bytes::PutLe32(b.data() + 56 + 28 + kEntryLengthAt, 0); }},
        {"pieces that do not add up", [](auto &b) { bytes::PutLe32(b.data() + kHeadTotalAt, 2500001); }},
        {"a name without its NUL", [](auto &b) { std::memset(b.data() + 56 + kEntryNameAt, 'N', 9); }},
        {"an empty name", [](auto &b) { b[56 + kEntryNameAt] = 0; }},
        {"cut short", [](auto &b) { b.resize(139); }},
        {"only the head", [](auto &b) { b.resize(56); }},
        {"shorter than a head", [](auto &b) { b.resize(55); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.spoil(b);
        PieceMap map;
        map.ulTotal = 7;
        EXPECT_EQ(DecodePieceMap(b, &map), FM_RC_OBJ_BAD_PIECE_MAP) << c.what;
        EXPECT_EQ(map.ulTotal, 7u) << c.what;
        EXPECT_TRUE(map.entries.empty()) << c.what;
    }
}

TEST(PieceMap, FindsTheEntriesThroughTheHeadLength)
{
    // A head longer than 56 bytes moves the entries; readers follow it.
    std::vector<uint8_t> b = EncodePieceMap(SplitPieces(10, 4));
    b.insert(b.begin() + kPieceMapHeadSize, 4, 0);
    bytes::PutLe32(b.data() + kHeadLengthAt, kPieceMapHeadSize + 4);
    PieceMap map;
    ASSERT_EQ(DecodePieceMap(b, &map), 0);
    ASSERT_EQ(map.entries.size(), 3u);
    EXPECT_EQ(map.entries[2].ulLength, 2u);
    EXPECT_EQ(map.entries[2].name, "PCE00003");
}

} // namespace
