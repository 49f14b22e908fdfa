// The container's rules without a window: the display texts (a count is
// never cut), the settings record, the interval and the minute count.
#include "wbcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kqz::wb {
namespace {

std::string Display(const std::string &name, const char *count, bool withCount)
{
    char out[WB_DISPLAY_SIZE];
    std::memset(out, 'x', sizeof out);
    FormatDisplayText(name.c_str(), count, withCount, out);
    EXPECT_EQ(out[WB_DISPLAY_SIZE - 1], '\0') << "the text always ends inside the field";
    return out;
}

TEST(WorkBasketText, CountInBracketsOnlyWithRefresh)
{
    struct Case {
        std::string name;
        const char *count;
        bool withCount;
        std::string shown;
    } cases[] = {
        {"Intake", "12", true, "Intake [12]"},
        {"Intake", "12", false, "Intake"},
        {"Approval", "0", true, "Approval [0]"},
        // 80 characters and 9 digits: 80 + 2 + 9 + 1 = 92 fits exactly.
        {std::string(80, 'a'), "123456789", true, std::string(80, 'a') + " [123456789]"},
        // An 80-character name alone always fits.
        {std::string(80, 'b'), "4294967295", false, std::string(80, 'b')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Display(c.name, c.count, c.withCount), c.shown) << c.name.size() << " " << c.count;
}

// 80 characters and a 10-digit count are one byte too many: the name is cut
// and marked, the count stays whole.
TEST(WorkBasketText, LongNameIsCutNeverTheCount)
{
    const std::string shown = Display(std::string(80, 'n'), "4294967295", true);
    EXPECT_EQ(shown, std::string(76, 'n') + "\xE2\x80\xA6" + " [4294967295]");
    EXPECT_EQ(shown.size(), WB_DISPLAY_SIZE - 1u);
}

// A cut that would fall inside a character moves before it.
TEST(WorkBasketText, CutFallsOnACharacterBoundary)
{
    // Room is left for 76 bytes of the name; the byte after them is the
    // second of a two-byte character, so the cut moves before that character.
    std::string name(75, 'c');
    name += "\xC3\xA9\xC3\xA9x";
    EXPECT_EQ(Display(name, "4294967295", true), std::string(75, 'c') + "\xE2\x80\xA6" + " [4294967295]");
    const std::string three = Display(std::string(74, 'd') + "\xE2\x82\xAC\xE2\x82\xAC", "4294967295", true);
    EXPECT_EQ(three, std::string(74, 'd') + "\xE2\x80\xA6" + " [4294967295]") << "a three-byte character stays whole";
}

TEST(WorkBasketSettings, RecordRoundTripsAndKeepsItsLayout)
{
    Settings s;
    s.autoRefresh = true;
    s.interval = 25;
    s.flags = kFlagMaximised;
    s.cy = 300, s.cx = 500, s.y = -20, s.x = 40;
    const auto rec = EncodeSettings(s);
    ASSERT_EQ(rec.size(), 43u);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(rec[1], 25);
    EXPECT_EQ(rec[2] | rec[3] << 8, 0x0800);
    EXPECT_EQ(rec[10] | rec[11] << 8, 500) << "width at 10";
    EXPECT_EQ(rec[18], 40) << "x at 18";
    for (size_t i = 22; i < rec.size(); ++i)
        EXPECT_EQ(rec[i], 0) << i;
    const auto back = DecodeSettings(rec);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->autoRefresh);
    EXPECT_EQ(back->interval, 25u);
    EXPECT_EQ(back->y, -20);
    EXPECT_EQ(back->cx, 500);
}

TEST(WorkBasketSettings, ShortRecordOrZeroIntervalReadSafely)
{
    std::array<uint8_t, 43> rec{};
    EXPECT_FALSE(DecodeSettings(std::span<const uint8_t>(rec.data(), 42)));
    EXPECT_FALSE(DecodeSettings(std::span<const uint8_t>()));
    const auto zero = DecodeSettings(rec);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->interval, kDefaultInterval) << "0 means 10 minutes";
    EXPECT_FALSE(zero->autoRefresh);
    rec[1] = 61;
    EXPECT_EQ(DecodeSettings(rec)->interval, kDefaultInterval) << "a stored interval out of range is not taken";
}

TEST(WorkBasketSettings, MinimisedFrameKeepsOnlyItsRestoreBit)
{
    EXPECT_EQ(KeptFrameFlags(kFlagMinimised | kFlagRestore | 0x0008), kFlagRestore);
    EXPECT_EQ(KeptFrameFlags(kFlagMinimised), 0u);
    EXPECT_EQ(KeptFrameFlags(kFlagMaximised | 0x0008), kFlagMaximised);
}

TEST(WorkBasketRefresh, IntervalLimitsAndMinuteCount)
{
    for (long v : {0L, -1L, 61L, 1000L})
        EXPECT_FALSE(ValidInterval(v)) << v;
    for (long v : {1L, 30L, 60L})
        EXPECT_TRUE(ValidInterval(v)) << v;
    MinuteCount m;
    int due = 0;
    for (int tick = 1; tick <= 9; ++tick)
        due += m.Tick(3) ? 1 : 0;
    EXPECT_EQ(due, 3) << "every third minute";
    for (int tick = 1; tick <= 2; ++tick)
        EXPECT_FALSE(m.Tick(3));
    m.Reset();
    EXPECT_FALSE(m.Tick(3)) << "a reset starts the interval anew";
    EXPECT_FALSE(m.Tick(3));
    EXPECT_TRUE(m.Tick(3));
}

TEST(WorkBasketOrder, UpperCasedThenExact)
{
    EXPECT_LT(CompareDisplayTexts("approval", "Intake"), 0);
    EXPECT_GT(CompareDisplayTexts("intake", "Approval"), 0);
    EXPECT_NE(CompareDisplayTexts("Intake", "INTAKE"), 0) << "ties are broken, never equal";
    EXPECT_EQ(CompareDisplayTexts("Intake", "INTAKE"), -CompareDisplayTexts("INTAKE", "Intake"));
    EXPECT_EQ(CompareDisplayTexts("Intake", "Intake"), 0);
}

} // namespace
} // namespace kqz::wb
