#include "kqzsacore.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kqz::sa {
namespace {

// ---- layout record --------------------------------------------------------

TEST(SaLayout, RecordIsLittleEndianSlotsOf32Bytes)
{
    WindowLayout l{};
    l[1] = {-5, 7, 640, 480, kSlotMaximized, 1024, 768, kViewDetails};
    const std::string rec = EncodeLayout(l);
    ASSERT_EQ(rec.size(), kLayoutRecordBytes);
    const auto *p = reinterpret_cast<const uint8_t *>(rec.data()) + kLayoutSlotBytes;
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
    MergeSavedSlots(read, &table);
    EXPECT_EQ(table[2].cx, 3);
    EXPECT_EQ(table[5].x, 10);
    EXPECT_EQ(table[5].view, kViewIcon);
}

TEST(SaLayout, MainWindowPlace)
{
    const ScreenMetrics screen{1000, 800, 20, 4};
    const WindowSlot saved{100, 50, 600, 400, kSlotMaximized, 1000, 800, kViewDetails};
    const Rect byDefault{50, 480, 900, 320};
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
    const WindowSlot max = SlotFromFrame(shown, restore, false, true, screen, kViewIcon);
    EXPECT_EQ(max.cx, 300);
    EXPECT_EQ(max.flags, kSlotMaximized);
    const WindowSlot min = SlotFromFrame({0, 0, 40, 40}, restore, true, false, screen, kViewIcon);
    EXPECT_EQ(min.cx, 300);
    EXPECT_EQ(min.flags, 0u);
    const WindowSlot plain = SlotFromFrame({1, 2, 3, 4}, restore, false, false, screen, kViewDetails);
    EXPECT_EQ(plain.x, 1);
    EXPECT_EQ(plain.screenCx, 1000);
}

TEST(SaPlacement, BesideARecord)
{
    const ScreenMetrics screen{1000, 800, 20, 4};
    const Rect frame{0, 0, 1000, 800};
    // Without a frame: the plain default.
    EXPECT_EQ(PlaceBesideRecord(screen, nullptr, {}), (Rect{250, 200, 500, 400}));
    // A record in the right half: the window opens to its left.
    const Rect right = PlaceBesideRecord(screen, &frame, {800, 100, 40, 40});
    EXPECT_EQ(right.x + right.cx, 0 + 800 + 4 + 20);
    // In the left half: to its right.
    const Rect left = PlaceBesideRecord(screen, &frame, {100, 100, 40, 40});
    EXPECT_EQ(left.x, 100 + 4 + 20);
    EXPECT_EQ(left.y, 100 + 20 + 4);
}

TEST(SaPlacement, CascadeOneTitleBarAndBorderBelowEachOther)
{
    const ScreenMetrics desk{1000, 800, 20, 4};
    const CascadePlace first = CascadeBelow(desk, 400, 300, 0, 0);
    EXPECT_EQ(first.x, 300);
    EXPECT_EQ(first.y, 800 - 300 - 20);
    const int32_t headTop = first.y + 300;
    const CascadePlace second = CascadeBelow(desk, 400, 300, 1, headTop);
    const CascadePlace third = CascadeBelow(desk, 400, 300, 2, headTop);
    EXPECT_EQ(first.y - second.y, 24);
    EXPECT_EQ(second.y - third.y, 24);
    EXPECT_FALSE(third.centre);
    // So far down that its title bar would leave the screen: centred.
    EXPECT_TRUE(CascadeBelow(desk, 400, 300, 40, headTop).centre);
}

// ---- privileges -----------------------------------------------------------

std::string PrivString(std::initializer_list<USHORT> codes)
{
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
        uint32_t flags = ~0u;
        EXPECT_EQ(DecodePrivileges(s.c_str(), &flags), 0);
        EXPECT_EQ(flags & kTable, c.flags);
        EXPECT_EQ(flags & ~kTable, ~kTable);
    }
}

TEST(SaPrivileges, AFailingQueryStopsTheDecoding)
{
    uint32_t flags = kPrivStorage;
    EXPECT_EQ(DecodePrivileges(nullptr, &flags), FM_RC_BAD_PRIVBUFFER);
    EXPECT_EQ(flags, kPrivStorage);
}

// ---- typed text -----------------------------------------------------------

TEST(SaText, NumberFields)
{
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
    for (const Case &c : cases) {
        uint16_t v = 1;
        EXPECT_EQ(ReadShortText(c.text, c.isSigned, &v), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(v, 1);
        }
    }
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

} // namespace
} // namespace kqz::sa
