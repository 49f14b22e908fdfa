// The activity log's reading of history blocks and its text and places,
// without a window.
#include "wphist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kqz::wp {
namespace {

// A block laid out as the library lays it out: the header, room for `room`
// entries, then the texts one after another, each with its NUL, and `slack`
// spare bytes behind them.
struct Block {
    // Whole 64-bit words keep the buffer aligned for the structure and its pointers. The entries
    // point into this buffer, so a Block may be moved, which keeps the buffer, but a copy's
    // entries would still point into the original.
    std::vector<uint64_t> words;
    size_t size = 0;
    LISTHISTORYSTRUCT *h() { return reinterpret_cast<LISTHISTORYSTRUCT *>(words.data()); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(words.data()); }
};

Block Make(const std::vector<std::string> &texts, size_t room = 0, size_t slack = 0)
{
    // One entry of room is laid out even for no texts; the size checked for the empty block counts
    // it.
    room = std::max({room, texts.size(), size_t{1}});
    size_t cbTexts = slack;
    for (const std::string &t : texts)
        cbTexts += t.size() + 1;
    // Two measures run side by side: the _SIZE constants place the parts in memory, while cbStruct
    // is summed from the _STRUCT constants, so it need not equal the buffer's size.
    const size_t array = LISTHISTORYSTRUCT_HEADER_SIZE + room * HISTLOGENTRY_SIZE;
    Block b;
    b.size = array + cbTexts;
    // The zero fill supplies the NUL behind each text, which the copy below leaves out. Dividing
    // and adding one also leaves at least one zero byte beyond size.
    b.words.assign(b.size / 8 + 1, 0);
    b.h()->cbStruct = static_cast<ULONG>(LISTHISTORYSTRUCT_HEADER_STRUCT + room * HISTLOGENTRY_STRUCT + cbTexts);
    b.h()->ulNumOfEntries = static_cast<ULONG>(texts.size());
    char *at = reinterpret_cast<char *>(b.bytes() + array);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memcpy(at, texts[i].data(), texts[i].size());
        b.h()->EventLogEntries[i].usEventCode = static_cast<USHORT>(i + 1);
        b.h()->EventLogEntries[i].pszEventText = at;
        at += texts[i].size() + 1;
    }
    return b;
}

std::vector<std::string> Read(Block &b, HistoryRead expected = HistoryRead::kOk)
{
    std::vector<std::string_view> views;
    // The extent comes from the block's own header and then bounds the read, so a wrong extent
    // fails the read as well.
    const size_t extent = HistoryExtent(b.h());
    EXPECT_LE(extent, b.size) << "the extent never reaches past the block";
    EXPECT_EQ(ReadHistory(b.h(), extent, &views), expected);
    return {views.begin(), views.end()};
}

TEST(HistoryBlock, ReadsTheTextsInListOrderWhateverRoomTheLibraryMade)
{
    const std::vector<std::string> texts = {"2026-12-31-08.15.00.000000 Routed to Approval",
                                            "no stamp at all, shown as it stands", "", "\x01\xff bytes"};
    struct Case {
        const char *name;
        // Seven entries of room for four texts leave three unused ones, so the texts start further
        // on than the entry count alone would tell.
        size_t room, slack;
    } cases[] = {{"exact", 0, 0}, {"spare entries", 7, 0}, {"spare text room", 0, 256}, {"both", 3, 40}};
    for (const Case &c : cases) {
        Block b = Make(texts, c.room, c.slack);
        EXPECT_EQ(Read(b), texts) << c.name;
    }
    Block empty = Make({});
    EXPECT_EQ(empty.h()->cbStruct, LISTHISTORYSTRUCT_EMPTY_STRUCT);
    EXPECT_TRUE(Read(empty).empty());
}

TEST(HistoryBlock, RefusesABlockWhoseCountsOrTextsDoNotFitItsSize)
{
    struct Case {
        const char *name;
        void (*spoil)(Block &);
        HistoryRead expected;
    } cases[] = {
        {"more entries than the block holds", [](Block &b) { b.h()->ulNumOfEntries = 5000; }, HistoryRead::kShort},
        {"a size below its entries",
         [](Block &b) { b.h()->cbStruct = LISTHISTORYSTRUCT_HEADER_STRUCT + HISTLOGENTRY_STRUCT; },
         HistoryRead::kBadSize},
        {"a size below the header", [](Block &b) { b.h()->cbStruct = 4; }, HistoryRead::kBadSize},
        {"a text before the texts",
         [](Block &b) { b.h()->EventLogEntries[1].pszEventText = reinterpret_cast<char *>(b.bytes() + 4); },
         HistoryRead::kBadText},
        {"a text past the block",
         [](Block &b) { b.h()->EventLogEntries[1].pszEventText = reinterpret_cast<char *>(b.bytes() + b.size + 64); },
         HistoryRead::kBadText},
        {"a text without its end", [](Block &b) { b.bytes()[b.size - 1] = 'x'; }, HistoryRead::kBadText},
    };
    for (const Case &c : cases) {
        // Each case spoils a fresh block without slack, so its last byte is the NUL of "second".
        // With that overwritten, a reader running past size would meet the zero padding and
        // wrongly accept the text.
        Block b = Make({"first", "second"});
        c.spoil(b);
        std::vector<std::string_view> views;
        EXPECT_EQ(ReadHistory(b.h(), b.size, &views), c.expected) << c.name;
        // Where only the second entry is bad, the good first text must not be handed out either.
        EXPECT_TRUE(views.empty()) << c.name;
        EXPECT_LE(HistoryExtent(b.h()), b.size) << c.name;
    }
    // Texts that take more than the packed size leaves them, inside a span
    // that would hold them.
    Block b = Make({"first", "second"}, 0, 64);
    // This leaves 8 bytes for texts that need 13 (6 and 7 with their NULs), while the slack gives
    // the span 77.
    b.h()->cbStruct = LISTHISTORYSTRUCT_HEADER_STRUCT + 2 * HISTLOGENTRY_STRUCT + 8;
    std::vector<std::string_view> views;
    EXPECT_EQ(ReadHistory(b.h(), b.size, &views), HistoryRead::kTooLarge);
    EXPECT_EQ(ReadHistory(nullptr, 100, &views), HistoryRead::kShort);
}

TEST(HistoryBlock, LogTextStopsAtTheFirstEntryBoundaryAtOrPastTheLimitAndShowsNoMore)
{
    // The lengths are chosen around 65535: 40000 + 25535 meets it exactly, and 40000 + 30000
    // crosses it, so only 25535 of the third string's bytes show.
    const std::string k1(40000, 'a'), k2(25535, 'b'), k3(30000, 'c'), tail(10, 'd');
    struct Case {
        const char *name;
        std::vector<std::string_view> texts;
        size_t size;
        char last;
    } cases[] = {
        {"under the limit", {k1, tail}, 40010, 'd'},
        {"exactly the limit ends the text", {k1, k2, tail}, kLogTextMax, 'b'},
        {"an entry across the limit is cut there", {k1, k3, tail}, kLogTextMax, 'c'},
    };
    for (const Case &c : cases) {
        const std::string t = LogText(c.texts);
        EXPECT_EQ(t.size(), c.size) << c.name;
        EXPECT_EQ(t.back(), c.last) << c.name;
        EXPECT_EQ(t.find('d') == std::string::npos, c.last != 'd') << c.name;
    }
    EXPECT_EQ(LogText({"one ", "two"}), "one two");
    // The explicit length carries the NUL into the view; it comes out as a space, so the text
    // behind it still shows.
    EXPECT_EQ(LogText({std::string_view("a\0b", 3)}), "a b");
}

TEST(LogPlaces, CascadeSixDeepThenFromTheFirstAgainAndASavedLayoutServesOnlyWithASize)
{
    const long w = 900, h = 600, step = 30;
    // Thirteen positions cover two full rounds and the start of a third. Position 0 gives (0,
    // 200), position 5 gives (150, 50), and position 6 is back at (0, 200).
    for (unsigned pos = 0; pos < 13; ++pos) {
        const LogPlace p = CascadePlace(w, h, step, pos);
        const long k = pos % 6;
        EXPECT_EQ(p.x, k * step) << pos;
        EXPECT_EQ(p.y, h - 400 - k * step) << pos;
        EXPECT_EQ(p.cx, 600) << pos;
        EXPECT_EQ(p.cy, 400) << pos;
    }
    // Two thirds as the integer third times two.
    EXPECT_EQ(CascadePlace(901, 602, step, 0).cx, 600);
    // The height tells the order of arithmetic apart: 602 / 3 is 200, doubled 400, whereas
    // doubling first would give 401.
    EXPECT_EQ(CascadePlace(901, 602, step, 0).cy, 400);
    const LogPlace saved{11, 12, 300, 200}, noWidth{11, 12, 0, 200};
    EXPECT_EQ(SinglePlace(w, h, step, &saved).cx, 300);
    EXPECT_EQ(SinglePlace(w, h, step, &saved).x, 11);
    // No layout and one with zero width fall back alike, to one step into the cascade: x 30, y
    // 170. The saved corner of 11, 12 is then ignored.
    for (const LogPlace *none : {static_cast<const LogPlace *>(nullptr), &noWidth}) {
        const LogPlace p = SinglePlace(w, h, step, none);
        EXPECT_EQ(p.x, step);
        EXPECT_EQ(p.y, h - 400 - step);
        EXPECT_EQ(p.cx, 600);
    }
}

} // namespace
} // namespace kqz::wp
