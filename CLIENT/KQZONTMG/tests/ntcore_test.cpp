// The note form's rules without a window: the mode of an opening, the
// banner, the stored form, what a save does, the note never cut, and Find.
#include "ntcore.h"

#include <gtest/gtest.h>

#include <string>

namespace kqz::nt {
namespace {

TEST(NoteMode, FirstConditionThatAppliesDecides)
{
    // Read-only wins over the other conditions: with both disable bits set the row still expects
    // ReadOnly. Free needs may159 true and neither disable bit, since kDisableAppend alone gives
    // AppendOnly even when may159 is true.
    struct Case {
        uint32_t openFlags, disable;
        bool may159;
        Mode mode;
    } cases[] = {
        {0, 0, true, Mode::Free},
        {0, 0, false, Mode::AppendOnly},
        {kOpenReadOnly, 0, true, Mode::ReadOnly},
        {0, kDisableRead, true, Mode::ReadOnly},
        {0, kDisableRead | kDisableAppend, true, Mode::ReadOnly},
        {0, kDisableAppend, true, Mode::AppendOnly},
        {0x0002, 0, true, Mode::Free}, // another open flag changes nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideMode(c.openFlags, c.disable, c.may159), c.mode)
            << c.openFlags << " " << c.disable << " " << c.may159;
}

TEST(NoteBanner, LinesOfAsterisksAroundDateTimeAndUser)
{
    // The leading line feed lets the banner follow text that has no line end, and the last one
    // starts the entry on its own line. For this user the banner is 88 characters, or 92 bytes
    // once its four line feeds become CR LF.
    const std::string stars(29, '*');
    EXPECT_EQ(MakeBanner("31.12.26", "16.05.00", "CLERK1"),
              "\n" + stars + "\n 31.12.26 16.05.00 CLERK1 \n" + stars + "\n");
}

TEST(NoteText, StoredFormHasCrLfAndNulsShowAsBlanks)
{
    EXPECT_EQ(ToStored("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(ToStored(""), "");
    // The explicit length of 12 keeps both NULs; without it the string would end after "tw".
    const std::string stored("one\r\ntw\0o\r\n\0", 12);
    EXPECT_EQ(FromStored(stored), "one\ntw o\n ");
    EXPECT_EQ(FromStored("lone\rcr"), "lone\rcr") << "a CR alone is text";
    EXPECT_EQ(FromStored(ToStored("x\ny\n\nz")), "x\ny\n\nz");
}

TEST(NoteText, EntryLeavesRoomForItsBanner)
{
    // The log, 100 places set aside and the entry together make 64511: 64000 + 100 + 411. Past
    // that the result must stay 0, as an unsigned difference would wrap to a huge limit.
    EXPECT_EQ(EntryLimit(0), 64411u);
    EXPECT_EQ(EntryLimit(64000), 411u);
    EXPECT_EQ(EntryLimit(64411), 0u);
    EXPECT_EQ(EntryLimit(64412), 0u) << "log and 100 pass the limit";
}

TEST(NoteSave, WhatASaveDoes)
{
    // An emptied note is deleted only if it was stored before; the emptied new note has nothing to
    // remove. In AppendOnly the last flag, a typed entry, brings the write although the fourth is
    // false, and ReadOnly ignores both.
    struct Case {
        const char *what;
        SaveState s;
        SaveAction action;
    } cases[] = {
        {"unchanged free note", {Mode::Free, false, true, false, false, false}, SaveAction::Nothing},
        {"changed free note", {Mode::Free, false, true, true, false, false}, SaveAction::Write},
        {"emptied free note", {Mode::Free, false, true, true, true, false}, SaveAction::Delete},
        {"emptied new note", {Mode::Free, true, false, true, true, false}, SaveAction::Nothing},
        {"new note typed", {Mode::AppendOnly, true, false, true, false, false}, SaveAction::Write},
        {"append entry typed", {Mode::AppendOnly, false, true, false, false, true}, SaveAction::Write},
        {"append, nothing typed", {Mode::AppendOnly, false, true, false, false, false}, SaveAction::Nothing},
        {"read only", {Mode::ReadOnly, false, true, true, false, true}, SaveAction::Nothing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideSave(c.s), c.action) << c.what;
}

TEST(NoteSave, AppendStoresOldBannerEntryInOrder)
{
    // The banner's own line feeds part the old text from the entry, so no break is added between
    // them.
    const auto bytes = ComposeNote({Mode::AppendOnly, false, "old\nlines", "\n**\n", "new entry"});
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "old\r\nlines\r\n**\r\nnew entry");
    const auto fresh = ComposeNote({Mode::AppendOnly, true, "typed", "\nB\n", "ignored"});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, "\r\nB\r\ntyped") << "a new note in append-only mode begins with its banner";
    const auto free = ComposeNote({Mode::Free, false, "all\nof it", "\nB\n", "ignored"});
    ASSERT_TRUE(free);
    EXPECT_EQ(*free, "all\r\nof it") << "in free editing the log holds the banner already";
}

// A note is refused whole rather than cut: at the limit it is stored, one
// byte more and nothing is.
TEST(NoteSave, NeverCutAtTheLimit)
{
    const std::string banner = MakeBanner("31.12.26", "16.05.00", "CLERK1");
    const size_t bannerStored = ToStored(banner).size();
    const std::string old(64500, 'o');
    // The old text has no line ends, so its stored size is its length; the banner must be counted
    // in stored form, 92 bytes and not 88, or the sum would miss the limit by four.
    const std::string fits(kStoredLimit - old.size() - bannerStored, 'e');
    const auto exact = ComposeNote({Mode::AppendOnly, false, old, banner, fits});
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), kStoredLimit);
    EXPECT_FALSE(ComposeNote({Mode::AppendOnly, false, old, banner, fits + "e"}));
    // Line ends grow to two bytes: a free note under the pane limit may still pass.
    EXPECT_FALSE(ComposeNote({Mode::Free, false, std::string(40000, '\n'), banner, ""}));
}

TEST(NoteFind, FromTheCursorIgnoringCaseUnlessAsked)
{
    // The matches start at 0, 17 and 33. A search from 18 with matchCase finds nothing, so Find
    // doesn't wrap round to 17. An empty pattern or a start past the end also gives npos.
    const std::string text = "Invoice checked. invoice booked. INVOICE paid.";
    struct Case {
        size_t from;
        const char *pattern;
        bool matchCase;
        size_t at;
    } cases[] = {
        {0, "invoice", false, 0},
        {1, "invoice", false, 17},
        {18, "invoice", false, 33},
        {0, "invoice", true, 17},
        {18, "invoice", true, std::string::npos},
        {0, "paid.", false, 41},
        {0, "", false, std::string::npos},
        {text.size() + 5, "x", false, std::string::npos},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindText(text, c.from, c.pattern, c.matchCase), c.at) << c.from << " " << c.pattern;
}

} // namespace
} // namespace kqz::nt
