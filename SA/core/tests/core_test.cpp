/*
 * Checks rules that need no open window: layout records and window placement, privilege strings,
 * typed text, messages, logon, content classes, memberships and notebook pages. Many tests walk a
 * table of cases and add the case's name or input to the expectation, so that a failure tells
 * which row it came from. The privilege set tests build their input through Qx3SetPrivBuffer and
 * compare whole strings of '0' and '1'. In the placement tests y grows upwards from the bottom of
 * the screen, so a window's top edge is y + cy.
 */
#include "kqzsacore.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// ---- layout record --------------------------------------------------------

TEST(SaLayout, RecordIsLittleEndianSlotsOf32Bytes)
{
    // Slot 1 is filled and the others stay zero, so the fields must start exactly one slot into
    // the record.
    WindowLayout l{};
    l[1] = {-5, 7, 640, 480, kSlotMaximized, 1024, 768, kViewDetails};
    const std::string rec = EncodeLayout(l);
    ASSERT_EQ(rec.size(), kLayoutRecordBytes);
    const auto *p = reinterpret_cast<const uint8_t *>(rec.data()) + kLayoutSlotBytes;
    // A negative x is stored as its 32-bit two's complement and comes back through the cast. Each
    // field takes four bytes in the order of the initializer: cx is the third at 8, the flags the
    // fifth at 16, the view the eighth at 28.
    EXPECT_EQ(static_cast<int32_t>(bytes::GetLe32(p)), -5);
    EXPECT_EQ(bytes::GetLe32(p + 8), 640u);
    EXPECT_EQ(bytes::GetLe32(p + 16), kSlotMaximized);
    EXPECT_EQ(bytes::GetLe32(p + 28), kViewDetails);
    EXPECT_EQ(std::string(kLayoutSlotBytes, '\0'), rec.substr(0, kLayoutSlotBytes));

    WindowLayout back{};
    ASSERT_TRUE(DecodeLayout(rec.data(), rec.size(), &back));
    EXPECT_EQ(EncodeLayout(back), rec);
}

TEST(SaLayout, RecordOfAnotherSizeIsNotSaved)
{
    WindowLayout table{};
    table[3].cx = 99;
    const std::string rec = EncodeLayout(WindowLayout{});
    // Empty, one byte short and one byte long: the size must match exactly, and a refused record
    // must leave the marker 99 in the table.
    for (size_t size : {size_t{0}, kLayoutRecordBytes - 1, kLayoutRecordBytes + 1}) {
        std::string data = rec;
        data.resize(size);
        EXPECT_FALSE(DecodeLayout(data.data(), data.size(), &table)) << size;
        EXPECT_EQ(table[3].cx, 99);
    }
    EXPECT_FALSE(DecodeLayout(nullptr, kLayoutRecordBytes, &table));
}

TEST(SaLayout, OnlyUsedSlotsReplaceTheTable)
{
    WindowLayout table{}, read{};
    table[2] = {1, 2, 3, 4, 0, 5, 6, 0};
    table[5] = {9, 9, 9, 9, 0, 9, 9, 0};
    read[2] = {0, 0, 0, 300, 0, 0, 0, 0}; // zero width: never saved
    read[5] = {10, 20, 30, 40, 0, 800, 600, kViewIcon};
    // Slot 2 is read with height 300 but width 0 and must not replace the table's entry; slot 5
    // has a width, so its values take over.
    MergeSavedSlots(read, &table);
    EXPECT_EQ(table[2].cx, 3);
    EXPECT_EQ(table[5].x, 10);
    EXPECT_EQ(table[5].view, kViewIcon);
}

TEST(SaLayout, MainWindowPlace)
{
    const ScreenMetrics screen{1000, 800, 20, 4};
    const WindowSlot saved{100, 50, 600, 400, kSlotMaximized, 1000, 800, kViewDetails};
    // On 1000 by 800 the default is 900 wide and 320 high, with 50 left on both sides; 480 + 320 =
    // 800 puts its top edge at the top of the screen.
    const Rect byDefault{50, 480, 900, 320};
    // The second case differs in screen width only: rectangle and view fall back to the default,
    // yet the maximized flag is kept. A slot that was not read gives up all three.
    struct Case {
        const char *what;
        WindowSlot slot;
        bool read;
        Rect rect;
        uint32_t view;
        bool maximized;
    } cases[] = {
        {"saved on this screen", saved, true, {100, 50, 600, 400}, kViewDetails, true},
        {"saved on a screen of another width",
         {100, 50, 600, 400, kSlotMaximized, 1280, 800, kViewDetails},
         true,
         byDefault,
         kViewIcon,
         true},
        {"not read", saved, false, byDefault, kViewIcon, false},
        {"restored", {100, 50, 600, 400, 0, 1000, 800, kViewIcon}, true, {100, 50, 600, 400}, kViewIcon, false},
    };
    for (const Case &c : cases) {
        const MainPlace p = MainWindowPlace(c.slot, c.read, screen);
        EXPECT_EQ(p.rect, c.rect) << c.what;
        EXPECT_EQ(p.view, c.view) << c.what;
        EXPECT_EQ(p.maximized, c.maximized) << c.what;
    }
}

TEST(SaLayout, SlotKeepsTheRestoredSize)
{
    const ScreenMetrics screen{1000, 800, 20, 4};
    const Rect shown{0, 0, 1000, 800}, restore{10, 20, 300, 200};
    // A maximized frame covers the screen, so the slot takes the restore rectangle's width of 300
    // and records the state in its flags.
    const WindowSlot max = SlotFromFrame(shown, restore, false, true, screen, kViewIcon);
    EXPECT_EQ(max.cx, 300);
    EXPECT_EQ(max.flags, kSlotMaximized);
    // A minimized frame keeps the restore size too, but its state is not stored: the flags stay 0,
    // which MainWindowPlace reads as not maximized.
    const WindowSlot min = SlotFromFrame({0, 0, 40, 40}, restore, true, false, screen, kViewIcon);
    EXPECT_EQ(min.cx, 300);
    EXPECT_EQ(min.flags, 0u);
    const WindowSlot plain = SlotFromFrame({1, 2, 3, 4}, restore, false, false, screen, kViewDetails);
    EXPECT_EQ(plain.x, 1);
    EXPECT_EQ(plain.screenCx, 1000);
}

TEST(SaPlacement, BesideARecord)
{
    // The last two metrics are the title bar height 20 and the border 4; together they give the
    // offset of 24 used below.
    const ScreenMetrics screen{1000, 800, 20, 4};
    const Rect frame{0, 0, 1000, 800};
    // Without a frame: the plain default.
    EXPECT_EQ(PlaceBesideRecord(screen, nullptr, {}), (Rect{250, 200, 500, 400}));
    // A record in the right half: the window opens to its left.
    const Rect right = PlaceBesideRecord(screen, &frame, {800, 100, 40, 40});
    // The new window's right edge is 824, so it still covers the record's first 24 units.
    EXPECT_EQ(right.x + right.cx, 0 + 800 + 4 + 20);
    // In the left half: to its right.
    const Rect left = PlaceBesideRecord(screen, &frame, {100, 100, 40, 40});
    EXPECT_EQ(left.x, 100 + 4 + 20);
    EXPECT_EQ(left.y, 100 + 20 + 4);
}

TEST(SaPlacement, CascadeOneTitleBarAndBorderBelowEachOther)
{
    const ScreenMetrics desk{1000, 800, 20, 4};
    // The first window takes its place from the screen: centred across at (1000 - 400) / 2 = 300,
    // its top 20 below the screen's. Its top edge, 480 + 300 = 780, is the reference for the ones
    // after it.
    const CascadePlace first = CascadeBelow(desk, 400, 300, 0, 0);
    EXPECT_EQ(first.x, 300);
    EXPECT_EQ(first.y, 800 - 300 - 20);
    const int32_t headTop = first.y + 300;
    const CascadePlace second = CascadeBelow(desk, 400, 300, 1, headTop);
    const CascadePlace third = CascadeBelow(desk, 400, 300, 2, headTop);
    // Each step is 20 + 4: the second window stands at 780 - 24 - 300 = 456, the third at 432.
    EXPECT_EQ(first.y - second.y, 24);
    EXPECT_EQ(second.y - third.y, 24);
    EXPECT_FALSE(third.centre);
    // So far down that its title bar would leave the screen: centred.
    EXPECT_TRUE(CascadeBelow(desk, 400, 300, 40, headTop).centre);
}

// Where the window system frames each window (left 3, title bar 25, right
// and bottom 3), the rules place the outer rectangles: no title bar above
// the screen, the default main window's outer edges where the plain rule
// puts the frame's.
TEST(SaPlacement, OuterRectanglesWithDecorations)
{
    const ScreenMetrics screen{1000, 800, 20, 4};
    const Decorations decor{3, 25, 3, 3};
    // Rect describes the window without its decorations, so the outer top adds the title bar to
    // the window's own top edge.
    const auto outerTop = [&](const Rect &r) { return r.y + r.cy + decor.top; };

    const MainPlace byDefault = MainWindowPlace({}, false, screen, decor);
    // The default outer rectangle 50, 480, 900, 320 shrinks by the decorations: x 50 + 3, y 480 +
    // 3, width 900 - 6, height 320 - 28.
    EXPECT_EQ(byDefault.rect, (Rect{53, 483, 894, 292})) << "outer 900 by 320 at the top, centred";

    // Tops above the screen come down to 800 - 25 - 400 = 375; a title bar below the bottom edge
    // rises until the window's top is at 0, so y is -400. Windows wholly off a side come back to 3
    // on the left or 1000 - 3 - 600 = 397 on the right. A window partly off the right edge stays.
    struct Saved {
        const char *what;
        Rect slot, placed;
    } saved[] = {
        {"wholly on the screen", {100, 50, 600, 400}, {100, 50, 600, 400}},
        {"its frame's top at the screen's", {100, 400, 600, 400}, {100, 375, 600, 400}},
        {"above the screen", {100, 900, 600, 400}, {100, 375, 600, 400}},
        {"its title bar below the screen", {100, -500, 600, 400}, {100, -400, 600, 400}},
        {"wholly left of the screen", {-700, 50, 600, 400}, {3, 50, 600, 400}},
        {"wholly right of the screen", {1200, 50, 600, 400}, {397, 50, 600, 400}},
        {"partly off the right edge, its bar still reachable", {700, 50, 600, 400}, {700, 50, 600, 400}},
    };
    for (const Saved &c : saved) {
        const WindowSlot slot{c.slot.x, c.slot.y, c.slot.cx, c.slot.cy, 0, 1000, 800, kViewIcon};
        EXPECT_EQ(MainWindowPlace(slot, true, screen, decor).rect, c.placed) << c.what;
        EXPECT_EQ(KeepTitleBarOnScreen(screen, c.slot, decor), c.placed) << c.what;
    }

    // Beside a record in the right half: the outer right edge where the
    // plain rule puts the frame's, the outer size half the screen's.
    const Rect frame{0, 0, 1000, 800};
    const Rect right = PlaceBesideRecord(screen, &frame, {800, 100, 40, 40}, decor);
    // The outer right edge stays at 824, so the window's own right edge is 821; 6 is the left plus
    // right decoration, 28 the title bar plus the bottom one.
    EXPECT_EQ(right.x + right.cx + decor.right, 0 + 800 + 4 + 20);
    EXPECT_EQ(right.cx + 6, 500);
    EXPECT_EQ(right.cy + 28, 400);
    const Rect left = PlaceBesideRecord(screen, &frame, {100, 100, 40, 40}, decor);
    EXPECT_EQ(left.x - decor.left, 100 + 4 + 20);
    EXPECT_EQ(left.y - decor.bottom, 100 + 20 + 4);
    // Below the top-left corner of a main window at the top of the screen:
    // the new window's outer top edge is under that corner, on the screen.
    const Rect main = byDefault.rect;
    // An empty record rectangle leaves only the frame to go by: the outer top is 483 + 292 - 24 =
    // 751, below the screen's 800.
    const Rect below = PlaceBesideRecord(screen, &main, {}, decor);
    EXPECT_EQ(outerTop(below), main.y + main.cy - 20 - 4);
    EXPECT_LE(outerTop(below), screen.cy);

    // The cascade: the first one's outer top a title bar below the screen's,
    // the next ones one title bar plus one border below each other.
    const CascadePlace first = CascadeBelow(screen, 400, 300, 0, 0, decor);
    // With decorations the first window sits at 800 - 20 - 25 - 300 = 455, 25 lower than without
    // them, while x stays 300.
    EXPECT_EQ(first.y + 300 + 25, 800 - 20);
    EXPECT_EQ(first.x, 300);
    // The reference passed on is the window's top without its title bar, 755, not the outer top of
    // 780.
    const CascadePlace second = CascadeBelow(screen, 400, 300, 1, first.y + 300, decor);
    EXPECT_EQ(first.y - second.y, 24);
    EXPECT_FALSE(second.centre);
    // Forty steps of 24 are 960, more than the 755 available, so the flag asks for the centre
    // instead.
    EXPECT_TRUE(CascadeBelow(screen, 400, 300, 40, first.y + 300, decor).centre);
}

// ---- privileges -----------------------------------------------------------

std::string PrivString(std::initializer_list<USHORT> codes)
{
    // The string keeps its full FM_PRIVSTRING_BYTES, zero bytes included, so callers pass it on
    // with c_str(). The call with code 0 comes before those for the privileges, as for the other
    // buffers filled here.
    std::string s(FM_PRIVSTRING_BYTES, '\0');
    EXPECT_EQ(Qx3SetPrivBuffer(s.data(), 0), 0);
    for (USHORT c : codes)
        EXPECT_EQ(Qx3SetPrivBuffer(s.data(), c), 0) << c;
    return s;
}

TEST(SaPrivileges, FlagsFollowTheInterfaceTable)
{
    struct Case {
        std::initializer_list<USHORT> granted;
        uint32_t flags;
    } cases[] = {
        {{}, 0},
        {{102}, kPrivGroups},
        {{101, 111}, kPrivUsers | kPrivContentClasses},
        {{104, 105, 106, 110, 112},
         kPrivAccessLists | kPrivWorkBaskets | kPrivWorkflows | kPrivStorage | kPrivLibraryServer},
    };
    for (const Case &c : cases) {
        const std::string s = PrivString(c.granted);
        // Bits the table does not know are not the decoder's to touch.
        constexpr uint32_t kTable = 0x0FBF;
        // Starting from all ones shows both halves of the rule: the table's bits must be cleared
        // when not granted, and the rest must stay set. The mask 0x0FBF has bits 0 to 11 without
        // bit 6.
        uint32_t flags = ~0u;
        EXPECT_EQ(DecodePrivileges(s.c_str(), &flags), 0);
        EXPECT_EQ(flags & kTable, c.flags);
        EXPECT_EQ(flags & ~kTable, ~kTable);
    }
}

TEST(SaPrivileges, AFailingQueryStopsTheDecoding)
{
    uint32_t flags = kPrivStorage;
    // A null string makes the query fail; its code comes back to the caller and the flags keep
    // what they held.
    EXPECT_EQ(DecodePrivileges(nullptr, &flags), FM_RC_BAD_PRIVBUFFER);
    EXPECT_EQ(flags, kPrivStorage);
}

// ---- typed text -----------------------------------------------------------

TEST(SaText, NumberFields)
{
    // The 7 put in before the call must survive a refusal. A minus is refused even in a signed
    // field, as is a carriage return, while blank text reads as 0.
    struct Case {
        const char *text;
        bool isSigned;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"  42 ", false, true, 42},
        {"", false, true, 0},
        {" \t\n", false, true, 0},
        {"4 2", false, false, 0},
        {"-4", true, false, 0},
        {"+4", false, false, 0},
        {"4294967295", false, true, 4294967295u},
        {"4294967296", false, false, 0},
        {"12345678901", false, true, 1234567890}, // only ten characters count
        {"0x1F", false, false, 0},
        {"42\r", false, false, 0},
    };
    for (const Case &c : cases) {
        uint32_t v = 7;
        EXPECT_EQ(ReadULongText(c.text, c.isSigned, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 7u) << c.text;
    }
}

TEST(SaText, ShortFieldsAreRanged)
{
    struct Case {
        const char *text;
        bool isSigned;
        bool ok;
    } cases[] = {{"65535", false, true}, {"65536", false, false}, {"32767", true, true}, {"40000", true, false}};
    // 40000 fits 16 bits unsigned but exceeds 32767, so the signed field refuses it.
    for (const Case &c : cases) {
        uint16_t v = 1;
        EXPECT_EQ(ReadShortText(c.text, c.isSigned, &v), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(v, 1);
        }
    }
}

TEST(SaText, NumberKeys)
{
    // The minus needs both a field prepared for negatives and an empty one; hexadecimal changes
    // nothing about that. The x is refused even in a hexadecimal field, so a 0x prefix cannot be
    // typed.
    const struct Case {
        char c;
        bool hex, negative, empty, taken;
    } cases[] = {
        {'7', false, false, false, true}, {'a', false, false, true, false}, {'a', true, false, false, true},
        {'F', true, false, false, true},  {'f', true, false, false, true},  {'g', true, false, false, false},
        {' ', true, true, true, false},   {'-', false, false, true, false}, {'-', false, true, true, true},
        {'-', false, true, false, false}, // only first
        {'-', true, true, true, true},    {'+', false, true, true, false},  {'x', true, false, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NumberKeyAccepted(c.c, c.hex, c.negative, c.empty), c.taken)
            << "'" << c.c << "' hex " << c.hex << " negative " << c.negative << " empty " << c.empty;
}

TEST(SaText, StripKeepsCarriageReturns)
{
    EXPECT_EQ(StripBlanks("   "), "");
    EXPECT_EQ(StripBlanks("\t a b\n"), "a b");
    EXPECT_EQ(StripBlanks("\ra\r"), "\ra\r");
}

TEST(SaText, TitleTakesTheViewName)
{
    struct Case {
        const char *title, *expect;
    } cases[] = {
        {"Users and Groups - Icon View", "Users and Groups Details"},
        {"Users and Groups %1", "Users and Groups Details"},
        {"Access-Control - Icon View", "Access-Control Details"}, // a dash inside a word is no separator
        {"Content Classes", "Content Classes Details"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TitleWithView(c.title, "Details"), c.expect) << c.title;
}

// ---- messages -------------------------------------------------------------

TEST(SaMessages, ApiCodesAndTheirMessages)
{
    // With a record, 6288 and extended code 77 are shown as message 6288 with 77 inserted; without
    // one, 6288 becomes 8517 with 6288 inserted. For 6056 with 7670, reason 532 has a message of
    // its own, while reason 1 is shown with both codes.
    struct Case {
        const char *what;
        ULONG code;
        bool withRc;
        ULONG extRc, extReason;
        ULONG message;
        std::vector<std::string> inserts;
        ULONG report;
    } cases[] = {
        {"nothing", 0, false, 0, 0, 0, {}, 0},
        {"unknown code", 1234, false, 0, 0, 8517, {"1234"}, 8517},
        {"known code", 8519, false, 0, 0, 8519, {}, 0},
        {"too long", 6288, true, 8711, 0, 8541, {}, 0},
        {"duplicate", 6288, true, 7055, 0, 7055, {}, 0},
        {"extended code shown", 6288, true, 77, 0, 6288, {"77"}, 6288},
        {"extended without record", 6288, false, 0, 0, 8517, {"6288"}, 6288},
        {"logon failure", 8535, true, 6999, 0, 8535, {"6999"}, 8535},
        {"collection in use", 6056, true, 7670, 532, 8545, {}, 0},
        {"server code", 6056, true, 7670, 1, 6056, {"7670", "1"}, 6056},
    };
    for (const Case &c : cases) {
        RCSTRUCT rc{};
        rc.ulRC = c.code;
        rc.ulExtRC = c.extRc;
        rc.ulExtReason = c.extReason;
        const ApiErrorShow s = MapApiError(c.code, c.withRc ? &rc : nullptr);
        EXPECT_EQ(s.message, c.message) << c.what;
        EXPECT_EQ(s.inserts, c.inserts) << c.what;
        EXPECT_EQ(s.report, c.report) << c.what;
    }
}

TEST(SaMessages, RecordCodeWinsOverTheArgument)
{
    RCSTRUCT rc{};
    rc.ulRC = 8519;
    EXPECT_EQ(MapApiError(1, &rc).message, 8519u);
    EXPECT_FALSE(IsKnownCode(8535));
    EXPECT_TRUE(IsKnownCode(9998));
    EXPECT_FALSE(IsKnownCode(9999));
}

// A box's text: the inserts beyond nine are left out (the message file takes no more), the
// text cut to the box's bytes.
TEST(SaMessages, BoxTextTakesNineInsertsAndItsBytes)
{
    const std::vector<std::string> twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    const std::string nine = "Values: a b c d e f g h i\r\n";
    const std::string longInsert(400, '7');
    // Placeholders without an insert stay in the text, as %4 to %9 do after three inserts, and are
    // not blanked out.
    struct Case {
        const char *what;
        ULONG message;
        std::vector<std::string> inserts;
        std::string text;
    } cases[] = {
        {"twelve inserts", 2999, twelve, nine},
        {"nine inserts", 2999, std::vector<std::string>(twelve.begin(), twelve.begin() + 9), nine},
        {"three inserts", 2999, {"a", "b", "c"}, "Values: a b c %4 %5 %6 %7 %8 %9\r\n"},
        {"an error", 8517, {"1234"}, "KQZ8517E: The request ended with return code 1234.\r\n"},
        {"cut to the box",
         8517,
         {longInsert},
         ("KQZ8517E: The request ended with return code " + longInsert).substr(0, kMessageTextBytes)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageText(c.message, c.inserts), c.text) << c.what;
}

// ---- logon ----------------------------------------------------------------

TEST(SaLogon, WorkstationPlatformAndFailures)
{
    EXPECT_EQ(WorkstationPart("KQZNET.HOSTNAME12"), "HOSTNAME");
    EXPECT_EQ(WorkstationPart("HOSTNAME12"), "HOSTNAME");
    EXPECT_EQ(WorkstationPart("A.B.C"), "B.C");
    EXPECT_EQ(WorkstationPart(""), "");

    EXPECT_EQ(PlatformOfServerType("KQZLSZYR"), 0);
    EXPECT_EQ(PlatformOfServerType("KQZLSKAL"), 1);
    EXPECT_EQ(PlatformOfServerType("KQZLSKxx"), 1);
    EXPECT_EQ(PlatformOfServerType("KQZLSPEW"), 2);
    EXPECT_EQ(PlatformOfServerType("KQZLS"), -1);
    EXPECT_EQ(PlatformOfServerType("OTHER"), -1);
    EXPECT_EQ(PlatformOfServerType(nullptr), -1);

    // For 6737 the reason picks the message: 6260 gives 8536, 6316 and 6235 have messages of their
    // own, and the unlisted 1234 falls back to 8535 with withReason set.
    struct Case {
        ULONG code, reason, message;
        bool withReason;
    } cases[] = {{6737, 6260, 8536, false}, {6737, 6316, 6316, false}, {6737, 6235, 6235, false},
                 {6737, 1234, 8535, true},  {5001, 0, 8519, false},    {6736, 0, 8535, true}};
    for (const Case &c : cases) {
        const LogonFailure f = LogonFailureMessage(c.code, c.reason);
        EXPECT_EQ(f.message, c.message) << c.code << "/" << c.reason;
        EXPECT_EQ(f.withReason, c.withReason) << c.code << "/" << c.reason;
    }
}

// ---- privilege sets and bits ---------------------------------------------

std::string Zeros()
{
    return std::string(FM_PRIVSTRING_CHARS, '0');
}

std::string WithNumbers(std::initializer_list<USHORT> numbers)
{
    char s[FM_PRIVSTRING_BYTES] = {};
    EXPECT_EQ(Qx3SetPrivBuffer(s, 0), 0);
    for (USHORT n : numbers)
        EXPECT_EQ(Qx3SetPrivBuffer(s, n), 0);
    return s;
}

const PrivSetControl &Control(USHORT id)
{
    for (const PrivSetControl &c : PrivSetControls())
        if (c.id == id)
            return c;
    // ADD_FAILURE records the failure and lets the function go on, where a fatal ASSERT cannot be
    // used because a value is returned; the first control only serves to return something.
    ADD_FAILURE() << "no control " << id;
    return PrivSetControls()[0];
}

size_t BitOfPosition(USHORT position)
{
    for (size_t i = 0; i < kPrivBitCount; ++i)
        if (PrivBitPosition(i) == position)
            return i;
    return kPrivBitCount;
}

TEST(SaPrivBits, ListsEachPositionOnceWith127LastAndGroupsCoverRunsInOrder)
{
    std::set<USHORT> seen;
    for (size_t i = 0; i < kPrivBitCount; ++i) {
        // Positions from kPrivBitsOwned on belong to the part that a copied set keeps from its
        // source, so no bit may lie there.
        EXPECT_LT(PrivBitPosition(i), kPrivBitsOwned);
        EXPECT_TRUE(seen.insert(PrivBitPosition(i)).second) << PrivBitPosition(i);
    }
    EXPECT_EQ(PrivBitPosition(kPrivBitCount - 1), 127);
    EXPECT_EQ(PrivBitPosition(kPrivBitCount - 2), 155);
    size_t next = 0;
    for (size_t g = 0; g < kPrivGroupCount; ++g) {
        // Each run must start where the last one ended, and the total must reach kPrivBitCount:
        // together this leaves no gap and no overlap.
        EXPECT_EQ(PrivGroupBits(g).first, next) << "group " << kPrivGroupFirstString + g;
        next += PrivGroupBits(g).count;
    }
    EXPECT_EQ(next, kPrivBitCount);
    const PrivBitRun big = PrivGroupBits(4538 - kPrivGroupFirstString);
    ASSERT_EQ(big.count, 19u);
    EXPECT_EQ(PrivBitPosition(big.first), 137);
    EXPECT_EQ(PrivBitPosition(big.first + big.count - 1), 155);
}

TEST(SaPrivBits, GroupIsSelectedOnlyWhileAllItsBitsAre)
{
    const size_t big = 4538 - kPrivGroupFirstString, pair = 4505 - kPrivGroupFirstString;
    PrivBitSelection bits;
    const PrivBitRun run = PrivGroupBits(big);
    for (size_t i = 0; i < run.count; ++i)
        bits.set(run.first + i);
    EXPECT_TRUE(GroupsOfBits(bits)[big]);
    EXPECT_EQ(GroupsOfBits(bits).count(), 1u);
    // Taking one of the 19 positions away deselects the group and leaves 18 bits.
    bits.reset(BitOfPosition(140));
    EXPECT_FALSE(GroupsOfBits(bits)[big]);
    EXPECT_EQ(bits.count(), 18u); // the group rule never takes the others away

    std::string s = Zeros();
    s[30] = '1';
    EXPECT_FALSE(GroupsOfBits(BitsOfString(s.c_str()))[pair]);
    EXPECT_TRUE(BitsOfString(s.c_str())[BitOfPosition(30)]);
    s[31] = '1';
    EXPECT_TRUE(GroupsOfBits(BitsOfString(s.c_str()))[pair]);
}

TEST(SaPrivBits, NewSetHoldsOnlyTheBitsACopyKeepsItsSourceFrom175On)
{
    std::string source = WithNumbers({1, 8, 140}); // positions 185 and 192 lie above the bits
    ASSERT_EQ(source[185], '1');
    PrivBitSelection bits;
    bits.set(BitOfPosition(30));
    char made[FM_PRIVSTRING_BYTES];
    StringOfBits(bits, nullptr, made);
    std::string expect = Zeros();
    expect[30] = '1';
    EXPECT_EQ(std::string(made), expect);

    StringOfBits(bits, source.c_str(), made);
    // Below kPrivBitsOwned only the selected position 30 may be 1; from there on the source's text
    // is copied unchanged, the '1' at 185 included.
    expect.replace(kPrivBitsOwned, std::string::npos, source.substr(kPrivBitsOwned));
    EXPECT_EQ(std::string(made), expect);
    EXPECT_EQ(made[15], '0'); // 140's bits below 175 came from the selection, not the source
}

TEST(SaPrivSets, SlidersShowTheRunHeldInARowAndStoreItsFirstNumbers)
{
    const PrivSetControl &run = Control(6233);
    int level = -1;
    // The level counts numbers held without a gap from the first: with 155 missing, 156 does not
    // count and the level is 1.
    ASSERT_EQ(ShowPrivControl(run, WithNumbers({154, 156}).c_str(), &level), 0);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(ShowPrivControl(run, WithNumbers({154, 155, 156}).c_str(), &level), 0);
    EXPECT_EQ(level, 3);

    char s[FM_PRIVSTRING_BYTES] = {};
    ASSERT_EQ(Qx3SetPrivBuffer(s, 0), 0);
    ASSERT_EQ(StorePrivControl(run, 2, s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({154, 155}));
    // Storing adds to the string: 160 joins the 154 and 155 already there.
    ASSERT_EQ(StorePrivControl(Control(6235), 1, s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({154, 155, 160}));
}

TEST(SaPrivSets, CheckBoxesStoreAllTheirNumbersAndShowByTheirLeadingOnes)
{
    struct Case {
        USHORT id;
        std::initializer_list<USHORT> held;
        int shown;
    } cases[] = {
        {6331, {108}, 1},                // shown by 108 alone
        {6331, {109}, 0},                //
        {6326, {101}, 0},                // needs both
        {6326, {101, 102}, 1},           //
        {6337, {112, 176, 177}, 0},      // needs all four
        {6337, {112, 176, 177, 178}, 1}, //
        {6301, {1}, 1},                  //
    };
    for (const Case &c : cases) {
        int shown = -1;
        ASSERT_EQ(ShowPrivControl(Control(c.id), WithNumbers(c.held).c_str(), &shown), 0);
        EXPECT_EQ(shown, c.shown) << c.id;
    }
    char s[FM_PRIVSTRING_BYTES] = {};
    ASSERT_EQ(Qx3SetPrivBuffer(s, 0), 0);
    ASSERT_EQ(StorePrivControl(Control(6337), 1, s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({112, 176, 177, 178}));
    // Storing 0 adds nothing, so the four numbers of 6337 stay as they were.
    ASSERT_EQ(StorePrivControl(Control(6331), 0, s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({112, 176, 177, 178}));
}

TEST(SaPrivSets, NewSetsHold140AndACopyOnlyThePartItsSourceHolds)
{
    char s[FM_PRIVSTRING_BYTES];
    // The first argument tells a copy from a new set; a copy without a source starts from zeros,
    // not from 140.
    ASSERT_EQ(StartPrivString(false, nullptr, s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({140}));
    ASSERT_EQ(StartPrivString(true, nullptr, s), 0);
    EXPECT_EQ(std::string(s), Zeros());

    std::string part = WithNumbers({1});
    // Two positions of 140 are set by hand: the copy must keep just these and drop what number 1
    // set.
    part[15] = part[44] = '1'; // two of 140's positions
    ASSERT_EQ(StartPrivString(true, part.c_str(), s), 0);
    std::string expect = Zeros();
    expect[15] = expect[44] = '1';
    EXPECT_EQ(std::string(s), expect);
    ASSERT_EQ(StartPrivString(true, WithNumbers({140, 2}).c_str(), s), 0);
    EXPECT_EQ(std::string(s), WithNumbers({140}));
}

TEST(SaPrivSets, OnlyTheTwoFixedSetsWithNumber0Or1AreKept)
{
    EXPECT_TRUE(IsFixedPrivSet(0, "KQZRESERVED"));
    EXPECT_TRUE(IsFixedPrivSet(1, "MAXPRIVS"));
    EXPECT_FALSE(IsFixedPrivSet(2, "MAXPRIVS"));
    EXPECT_FALSE(IsFixedPrivSet(1, "PS1"));
    EXPECT_FALSE(IsFixedPrivSet(0, "maxprivs"));
}

// ---- content classes ------------------------------------------------------

TEST(SaContentClasses, SystemClassesEndAt4096)
{
    EXPECT_EQ(ContentClassType(1), kTypeSystemContentClass);
    EXPECT_EQ(ContentClassType(4096), kTypeSystemContentClass);
    EXPECT_EQ(ContentClassType(4097), kTypeContentClass);
}

TEST(SaContentClasses, HandlerProgramMustBeAnAbsoluteExecutableOthersCannotWrite)
{
    // mkdtemp replaces the X characters in place, so the array must be writable.
    char tmpl[] = "/tmp/sa_handler_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct File {
        const char *name;
        mode_t mode;
    } files[] = {{"good", 0750}, {"plain", 0640}, {"open", 0757}};
    for (const File &f : files) {
        const std::string path = dir + "/" + f.name;
        FILE *out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fclose(out);
        // chmod sets the mode after creation because the umask can take bits from a file as it is
        // created, such as the write bit for others that 0757 needs.
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    }
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {
        {dir + "/good", true},   {"good", false},        {dir, false}, {dir + "/missing", false},
        {dir + "/plain", false}, {dir + "/open", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HandlerProgramUsable(c.path), c.usable) << c.path;
    // rmdir removes only an empty directory, so the files go first.
    for (const File &f : files)
        std::remove((dir + "/" + f.name).c_str());
    rmdir(dir.c_str());
}

TEST(SaContentClasses, DriveAloneGetsItsRootAndNamesAllowOnlyTheirCharacters)
{
    EXPECT_EQ(NormalWorkDir("X:"), "X:\\");
    EXPECT_EQ(NormalWorkDir("X:\\work"), "X:\\work");
    EXPECT_EQ(NormalWorkDir("/srv/work"), "/srv/work");
    EXPECT_EQ(NormalWorkDir("1:"), "1:");
    EXPECT_TRUE(IsHandlerNameText("tif_{2}"));
    EXPECT_TRUE(IsHandlerNameText(""));
    for (const char *bad : {".tif", "t.f", "a-b", "a b", "\xc3\xa4"})
        EXPECT_FALSE(IsHandlerNameText(bad)) << bad;
}

// ---- users and groups -----------------------------------------------------

TEST(SaMembers, OnlyTheDifferencesAreSent)
{
    using V = std::vector<std::string>;
    // join follows the order of selected. Each held name is used up by one selection, so a second
    // G1 is sent as a join although G1 is held.
    const struct Case {
        const char *what;
        V selected, current, join, leave;
    } cases[] = {
        {"unchanged", {"G1", "G2"}, {"G2", "G1"}, {}, {}},
        {"a new user's groups", {"G1", "G2"}, {}, {"G1", "G2"}, {}},
        {"one taken off, one added", {"G1", "G3"}, {"G1", "G2"}, {"G3"}, {"G2"}},
        {"none selected", {}, {"G1"}, {}, {"G1"}},
        // Names are compared exactly: a case or a blank makes another group.
        {"exact names", {"g1"}, {"G1"}, {"g1"}, {"G1"}},
        {"one held name answers one selection", {"G1", "G1"}, {"G1"}, {"G1"}, {}},
    };
    for (const Case &c : cases) {
        const MembershipDiff d = DiffMemberships(c.selected, c.current);
        EXPECT_EQ(d.join, c.join) << c.what;
        EXPECT_EQ(d.leave, c.leave) << c.what;
    }
}

// A refused user definition: the codes with a field of their own keep the
// dialog open there; any other (6244 and 6246 among them) is shown as 8517
// and closes it.
TEST(SaMembers, RefusedDefinitionsFocusTheirFieldOrClose)
{
    const struct Case {
        ULONG code, message;
        UserField field;
    } cases[] = {
        {6243, 6243, UserField::kId},
        {8405, 8405, UserField::kId},
        {6296, 6296, UserField::kId},
        {6245, 6245, UserField::kPassword},
        {8403, 8403, UserField::kPrivSet},
        {8408, 8408, UserField::kObjServer},
        {8409, 8409, UserField::kCollection},
        {6244, kMsgUnexpectedCode, UserField::kNone},
        {6246, kMsgUnexpectedCode, UserField::kNone},
        {8392, 8392, UserField::kNone},
        {6288, 6288, UserField::kNone},
        {6056, 6056, UserField::kNone},
        {1, kMsgUnexpectedCode, UserField::kNone},
    };
    for (const Case &c : cases) {
        // The code goes through UserApiMessage first, and the field is chosen from the resulting
        // message. A code with a message of its own, such as 8392, can still have no field.
        EXPECT_EQ(UserApiMessage(c.code), c.message) << c.code;
        EXPECT_EQ(RefusedUserField(UserApiMessage(c.code)), c.field) << c.code;
    }
}

TEST(SaMembers, PublicPatronByItsFirstTenCharacters)
{
    EXPECT_TRUE(IsPublicPatron("KQZ$PUBLIC"));
    // The eleventh character is not looked at, so a longer name counts as public too.
    EXPECT_TRUE(IsPublicPatron("KQZ$PUBLIC2"));
    EXPECT_FALSE(IsPublicPatron("KQZ$PUBLI"));
    EXPECT_FALSE(IsPublicPatron("kqz$public"));
    EXPECT_FALSE(IsPublicPatron(""));
}

// OK goes from the last page to the first and stops at the first refusal:
// a refusing last page leaves every page as it was, a refusing first page
// follows the pages after it, which applied already.
TEST(SaNotebook, OkAppliesFromTheLastPageAndStopsAtARefusal)
{
    using V = std::vector<size_t>;
    const struct Case {
        const char *what;
        size_t pages;
        V refusing, applied;
    } cases[] = {
        {"every page applies", 3, {}, {2, 1, 0}},
        {"the last page refuses", 3, {2}, {}},
        {"the first page refuses", 3, {0}, {2, 1}},
        {"a middle page refuses", 3, {1}, {2}},
        {"no pages", 0, {}, {}},
    };
    for (const Case &c : cases) {
        // asked records each call, applied only the accepted ones; the difference shows how far
        // the walk went.
        V asked, applied;
        const size_t n = ApplyPagesFromLast(c.pages, [&](size_t page) {
            asked.push_back(page);
            if (std::find(c.refusing.begin(), c.refusing.end(), page) != c.refusing.end())
                return false;
            applied.push_back(page);
            return true;
        });
        EXPECT_EQ(applied, c.applied) << c.what;
        // The result counts applied pages. One more is asked when a page refuses, and min caps
        // that at the page count when none does: with page 1 of 3 refusing, 1 is applied and 2 are
        // asked.
        EXPECT_EQ(n, c.applied.size()) << c.what;
        // Nothing before a refusal is asked.
        EXPECT_EQ(asked.size(), std::min(c.pages, c.applied.size() + 1)) << c.what;
    }
}

} // namespace
} // namespace kqz::sa
