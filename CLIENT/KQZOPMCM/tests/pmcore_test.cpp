// The print-profile container's window-free rules: the opening place, what a
// closing frame keeps, the view titles, the listed names and the messages of
// the profile calls' results.
#include "pmcore.h"

#include "kqz/sim_prt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kqz::pmcm {
namespace {

// Each test runs a pure function from pmcore.h over a table of cases, or over a small list built
// in memory, and compares plain values, so no window or server is needed. Most tables carry a
// label, title or result code that is printed on a mismatch, to tell which row failed. The place
// tests meet: what KeptPlace yields for a closing frame goes through the configuration record's
// encoding and then into OpeningPlace, the way one closing leads to the next opening.
aucf::WindowPlacement Saved(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags = 0)
{
    aucf::WindowPlacement p{};
    p.x = x, p.y = y, p.cx = cx, p.cy = cy, p.flags = flags;
    return p;
}

// The default is a quarter in from the corner and half the screen each way: 1024 x 768 gives 256,
// 192, 512, 384. A saved place counts only when both its width and height are set; otherwise its
// maximised flag is dropped along with it.
TEST(PrintProfilesPlace, OpensAtTheSavedPlaceOrTheScreensMiddleQuarter)
{
    struct Case {
        const char *what;
        std::optional<aucf::WindowPlacement> saved;
        Opening want;
    } cases[] = {
        {"nothing saved", std::nullopt, {256, 192, 512, 384, false}},
        {"a saved place", Saved(10, 20, 300, 200), {10, 20, 300, 200, false}},
        {"saved maximised", Saved(10, 20, 300, 200, kFlagMaximised | kFlagRestore), {10, 20, 300, 200, true}},
        {"saved without a width", Saved(10, 20, 0, 200, kFlagMaximised), {256, 192, 512, 384, false}},
        {"saved without a height", Saved(10, 20, 300, 0), {256, 192, 512, 384, false}},
        {"a restore flag alone is no maximised", Saved(10, 20, 300, 200, kFlagRestore), {10, 20, 300, 200, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpeningPlace(c.saved, 1024, 768), c.want) << c.what;
    // The quarters are integer divisions of the screen's size.
    EXPECT_EQ(OpeningPlace(std::nullopt, 1023, 767), (Opening{255, 191, 511, 383, false}));
}

TEST(PrintProfilesPlace, AClosingFrameKeepsItsRestorePlaceWhenMinimisedOrMaximised)
{
    // Flags go in, and the place and flags to be kept come out. Minimised wins over maximised:
    // with both set, the row keeps the restore flag alone, so the next opening is not maximised.
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t x, y, cx, cy;
        uint32_t keptFlags;
    } cases[] = {
        {"shown as it is", 0, 5, 6, 700, 500, 0},
        {"maximised", kFlagMaximised, 70, 80, 400, 300, kFlagMaximised},
        {"minimised", kFlagMinimised, 70, 80, 400, 300, 0},
        {"minimised from maximised", kFlagMinimised | kFlagRestore | kFlagMaximised, 70, 80, 400, 300, kFlagRestore},
    };
    for (const Case &c : cases) {
        FrameState f;
        f.flags = c.flags;
        f.x = 5, f.y = 6, f.cx = 700, f.cy = 500;
        // The restore place differs from the current one in all four numbers, so taking even one
        // from the wrong set fails the comparison.
        f.restoreX = 70, f.restoreY = 80, f.restoreCx = 400, f.restoreCy = 300;
        const aucf::WindowPlacement p = KeptPlace(f);
        EXPECT_EQ(p.flags, c.keptFlags) << c.what;
        EXPECT_EQ(std::vector<int32_t>({p.x, p.y, p.cx, p.cy}), std::vector<int32_t>({c.x, c.y, c.cx, c.cy})) << c.what;
        // What is kept reads back through the configuration record.
        EXPECT_EQ(aucf::DecodeWindowPlacement(aucf::Encode(p)), p) << c.what;
        // A window kept minimised opens normal; one kept maximised opens maximised.
        EXPECT_EQ(OpeningPlace(p, 1024, 768).maximised, (c.keptFlags & kFlagMaximised) != 0) << c.what;
    }
}

// The expected titles follow from a cut one character before the first '-' that is not at the very
// start. In "Print Profiles - Icon View" that '-' is at index 15, so 14 characters stay and the
// ending is appended. In "A-B - Icon View" it is at index 1, so nothing stays but the ending.
TEST(PrintProfilesTitle, TheViewEndingReplacesTheOldOne)
{
    struct Case {
        const char *title, *ending, *want;
    } cases[] = {
        {"Print Profiles", " - Icon View", "Print Profiles - Icon View"},
        {"Print Profiles - Icon View", " - Details View", "Print Profiles - Details View"},
        {"Print Profiles - Details View", " - Icon View", "Print Profiles - Icon View"},
        {"-Profiles", " - Icon View", "-Profiles - Icon View"}, // a '-' first is kept
        {"A-B - Icon View", " - Details View", " - Details View"},
        {"", " - Icon View", " - Icon View"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ViewTitle(c.title, c.ending), c.want) << c.title;
}

TEST(PrintProfilesList, NamesAreReadAtTheirOffsetInEachEntry)
{
    // The entry's size and name offset must equal the header's constants, or names would be read
    // from the wrong bytes; a changed layout stops the build here.
    static_assert(sizeof(SIMPRTPOPENTRY) == SIMPRT_POP_ENTRY_SIZE);
    static_assert(offsetof(SIMPRTPOPENTRY, szName) == SIMPRT_POP_NAME_OFFSET);
    std::vector<SIMPRTPOPENTRY> list(3);
    std::snprintf(list[0].szName, sizeof list[0].szName, "PDF A4");
    std::snprintf(list[1].szName, sizeof list[1].szName, "Letter landscape");
    // Filling the whole field leaves no terminator, so the reader has to stop by length, at
    // SIMPRT_NAME_MAX characters.
    std::memset(list[2].szName, 'x', sizeof list[2].szName); // no zero at all
    const std::vector<std::string> names = ListedNames(list.data(), 3);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "PDF A4");
    EXPECT_EQ(names[1], "Letter landscape");
    EXPECT_EQ(names[2], std::string(SIMPRT_NAME_MAX, 'x')) << "cut to the longest name, not read past";
    // A null list yields no names even when the count says five.
    EXPECT_TRUE(ListedNames(nullptr, 5).empty());
    EXPECT_TRUE(ListedNames(list.data(), 0).empty());
}

TEST(PrintProfilesMessages, EachResultShowsItsMessage)
{
    // A shown value of 0 means no message. A cancel is silent for create and adjust but counts as
    // a failure for copy and rename. Copy and rename each have their own "exists" result: only the
    // matching one gives the name-taken message, the other's gives the general failure.
    struct Case {
        Action action;
        uint32_t result;
        uint16_t shown;
    } cases[] = {
        {Action::Create, 0, 0},
        {Action::Create, SIMPRT_RC_CANCELLED, 0},
        {Action::Create, kRcNoWindow, kMsgNoProfiles},
        {Action::Create, SIMPRT_RC_NO_PROFILES, kMsgNoProfiles},
        {Action::Create, SIMPRT_RC_BAD_NAME, kMsgCreateFailed},
        {Action::Adjust, 0, 0},
        {Action::Adjust, SIMPRT_RC_CANCELLED, 0},
        {Action::Adjust, SIMPRT_RC_NO_PROFILES, kMsgNoProfiles},
        {Action::Adjust, SIMPRT_RC_DAMAGED, kMsgAdjustFailed},
        {Action::Copy, 0, 0},
        {Action::Copy, SIMPRT_RC_COPY_EXISTS, kMsgNameTaken},
        {Action::Copy, SIMPRT_RC_RENAME_EXISTS, kMsgCopyFailed},
        {Action::Copy, SIMPRT_RC_CANCELLED, kMsgCopyFailed},
        {Action::Rename, 0, 0},
        {Action::Rename, SIMPRT_RC_RENAME_EXISTS, kMsgNameTaken},
        {Action::Rename, SIMPRT_RC_COPY_EXISTS, kMsgRenameFailed},
        {Action::Rename, SIMPRT_RC_NO_SUCH, kMsgRenameFailed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageFor(c.action, c.result), c.shown) << static_cast<int>(c.action) << " answered " << c.result;
}

} // namespace
} // namespace kqz::pmcm
