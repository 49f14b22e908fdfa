// The settings records against golden bytes written from the format's own
// offsets, and their decoders against records too short or counting past
// their bytes.
#include "kqzaucfrec.h"
#include "sample_settings.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

namespace {

using namespace kqz::aucf;
namespace bytes = kqz::bytes;

// Compares with stored bytes instead of decoding again, because a mistake made alike in encoder
// and decoder would survive a round trip.
TEST(SettingsRecords, EncodersWriteTheGoldenBytes)
{
    EXPECT_EQ(Encode(sample::Main()), sample::Golden("main_rec.bin"));
    EXPECT_EQ(Encode(sample::Classes()), sample::Golden("class_data.bin"));
    EXPECT_EQ(Encode(sample::Views()), sample::Golden("view_data.bin"));
    EXPECT_EQ(Encode(sample::Attributes()), sample::Golden("attribute_data.bin"));
}

// The counterpart for the decoders, using the same samples, so both directions are tied to one set
// of bytes.
TEST(SettingsRecords, DecodersReadTheGoldenBytes)
{
    const auto main = DecodeMainRec(sample::Golden("main_rec.bin"));
    ASSERT_TRUE(main);
    EXPECT_EQ(*main, sample::Main());
    EXPECT_EQ(DecodeClassData(sample::Golden("class_data.bin")), sample::Classes());
    EXPECT_EQ(DecodeViewData(sample::Golden("view_data.bin")), sample::Views());
    EXPECT_EQ(DecodeAttributeData(sample::Golden("attribute_data.bin")), sample::Attributes());
}

TEST(SettingsRecords, AddressFieldsAreWrittenAsZeroAndNeverRead)
{
    // A record saved by another process carries its addresses; they are
    // replaced when read and written as zero again.
    std::vector<uint8_t> b = sample::Golden("main_rec.bin");
    // These are the two layout addresses and the three array addresses, given as plain numbers so
    // that a wrong constant in the encoder cannot hide itself.
    for (size_t off : {4410u, 4416u, 4485u, 4489u, 4493u})
        bytes::PutLe32(b.data() + off, 0xDEADBEEF);
    const auto r = DecodeMainRec(b);
    ASSERT_TRUE(r);
    // Equality with the untouched golden record shows two things at once: the planted addresses
    // are gone, and no neighbouring field was disturbed.
    EXPECT_EQ(Encode(*r), sample::Golden("main_rec.bin"));

    std::vector<uint8_t> a = sample::Golden("attribute_data.bin");
    bytes::PutLe32(a.data() + 2, 1);          // the update flag
    bytes::PutLe32(a.data() + 8, 0xCAFEF00D); // the value's address
    const auto attrs = DecodeAttributeData(a);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(Encode(*attrs), sample::Golden("attribute_data.bin"));
}

TEST(SettingsRecords, DefaultsAreZeroButEachChildOpenByte)
{
    const std::vector<uint8_t> b = Encode(DefaultMainRec());
    ASSERT_EQ(b.size(), kMainRecLen);
    for (size_t i = 0; i < b.size(); ++i) {
        // The first such byte is at 45 + 30 = 75 and the last at 45 + 50 * 35 + 30 = 1825. Every
        // other offset, the gaps included, must be 0.
        const bool childOpen = i >= 45 && i < 45 + 51 * 35 && (i - 45) % 35 == 30;
        ASSERT_EQ(b[i], childOpen ? 1 : 0) << "offset " << i;
    }
}

TEST(SettingsRecords, ArraysCountOnlyInTheirFirstEntry)
{
    std::vector<ClassData> v;
    for (uint16_t id = 1; id <= 5; ++id)
        v.push_back(ClassData{id, 0, "x"});
    const std::vector<uint8_t> b = Encode(v);
    ASSERT_EQ(b.size(), 5 * kClassDataLen);
    // Five entries are stored as 4, the count less one, in the last word of the first entry.
    EXPECT_EQ(bytes::GetLe16(b.data() + 305), 4);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(bytes::GetLe16(b.data() + i * kClassDataLen + 305), 0) << "entry " << i;
    // A reader that read one entry learns the full size from it.
    EXPECT_EQ(ClassDataCount(std::span(b).first(kClassDataLen)), 5u);
    // One byte less cuts into the count word itself, so there is no count to return.
    EXPECT_FALSE(ClassDataCount(std::span(b).first(kClassDataLen - 1)));
    EXPECT_EQ(ViewDataCount(Encode(sample::Views())), 2u);
    EXPECT_EQ(AttributeDataCount(Encode(sample::Attributes())), 2u);
    // No bytes at all is a valid empty array and not a refusal; the comparison would fail for
    // nullopt.
    EXPECT_EQ(DecodeClassData({}), std::vector<ClassData>{});
}

// Records that come from another program or version: refused before a field
// is used, never read past.
TEST(SettingsRecords, ShortRecordsAndCountsPastTheBytesAreRefused)
{
    const std::vector<uint8_t> main = sample::Golden("main_rec.bin");
    EXPECT_FALSE(DecodeMainRec(std::span(main).first(kMainRecLen - 1)));
    // The main record has no empty form, so unlike for the arrays, empty input is refused.
    EXPECT_FALSE(DecodeMainRec({}));

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> classes = sample::Golden("class_data.bin");
    std::vector<uint8_t> tooMany = classes;
    bytes::PutLe16(tooMany.data() + 305, 2); // three announced, two present
    std::vector<uint8_t> huge = classes;
    bytes::PutLe16(huge.data() + 305, 0xFFFF);
    // A byte missing from two entries leaves one whole entry of 307 bytes while the count still
    // says two, so the entire array is refused rather than shortened. The largest count claims
    // 65536 entries.
    const Case cases[] = {
        {"whole", classes, true},
        {"one byte short", std::vector<uint8_t>(classes.begin(), classes.end() - 1), false},
        {"count past the bytes", tooMany, false},
        {"largest count", huge, false},
        {"less than one entry", std::vector<uint8_t>(classes.begin(), classes.begin() + 10), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeClassData(c.bytes).has_value(), c.ok) << c.name;

    std::vector<uint8_t> views = sample::Golden("view_data.bin");
    views.pop_back();
    EXPECT_FALSE(DecodeViewData(views));
    std::vector<uint8_t> attrs = sample::Golden("attribute_data.bin");
    // Announces ten entries where the 28 bytes hold two.
    bytes::PutLe16(attrs.data() + 12, 9);
    EXPECT_FALSE(DecodeAttributeData(attrs));

    // Every fixed record refuses a byte short.
    const std::vector<uint8_t> zeros(400, 0);
    // 400 bytes exceed the longest record tried here, 348 for the scan data. The content is all
    // zeros, so a refusal can only come from the length.
    const auto shortOf = [&](size_t n) { return std::span(zeros).first(n - 1); };
    EXPECT_FALSE(DecodeFilterData(shortOf(kFilterDataLen)));
    EXPECT_FALSE(DecodeWindowSaveData(shortOf(kWindowSaveLen)));
    EXPECT_FALSE(DecodeWindowPlacement(shortOf(kWindowPlacementLen)));
    EXPECT_FALSE(DecodePrintDialogData(shortOf(kPrintDialogLen)));
    EXPECT_FALSE(DecodeScanInfoData(shortOf(kScanInfoLen)));
    EXPECT_FALSE(DecodeImportDialogData(shortOf(kImportDialogLen)));
    EXPECT_FALSE(DecodeSendMessageData(shortOf(kSendMessageLen)));
    EXPECT_FALSE(DecodeSendMailData(shortOf(kSendMailLen)));
    EXPECT_FALSE(DecodeReceiveMailData(shortOf(kReceiveMailLen)));
}

TEST(SettingsRecords, TextsWithoutTerminatorStayInTheirField)
{
    // A stored record whose texts fill their fields to the last byte: each is
    // read to its field's end and no further, and written back cut so that
    // its terminator fits.
    std::vector<uint8_t> b(kMainRecLen, 'Z');
    const auto r = DecodeMainRec(b);
    ASSERT_TRUE(r);
    // The whole field is returned, 17 characters where a properly ended id has at most 16. The
    // last Z order is checked too, because reading past it would run into the scanner basket's id.
    EXPECT_EQ(r->workBasketId, std::string(17, 'Z'));
    EXPECT_EQ(r->defaultPop, std::string(256, 'Z'));
    EXPECT_EQ(r->zOrder[4], std::string(301, 'Z'));
    const std::vector<uint8_t> again = Encode(*r);
    // Byte 16 is the last of the 17-byte id, and 1872 + 255 the last of the default pop text. Both
    // held a Z before and are terminators after the rewrite, at the price of one character.
    EXPECT_EQ(again[16], 0);
    EXPECT_EQ(again[1872 + 255], 0);
    EXPECT_EQ(DecodeMainRec(again)->workBasketId, std::string(16, 'Z'));
}

TEST(SettingsRecords, WindowPlacementsKeepPixelsThroughTheStoredForm)
{
    // The stored form keeps the horizontal position before the vertical one.
    WindowPlacement p;
    p.id = 50;
    p.type = 1;
    p.flags = 0x800;
    p.cy = 333;
    p.cx = 517;
    p.y = 91;
    p.x = 1023;
    p.insertBehind = 3;
    p.window = 77;
    // Given a value other than 0 so that the exchanged form has to prove it keeps these words; the
    // stored form drops them.
    p.reserved1 = p.reserved2 = 0x55;
    p.childOpen = 1;
    p.windowFlags = 2;
    const auto wire = Encode(p);
    EXPECT_EQ(bytes::GetLe32(wire.data() + 14), 91u);
    EXPECT_EQ(bytes::GetLe32(wire.data() + 18), 1023u);
    EXPECT_EQ(DecodeWindowPlacement(wire), p);

    struct Screen {
        int32_t cx, cy;
    };
    // At a width of 800 the x of 1023 lies beyond the screen and is stored as about 1.279.
    // Fractions above 1 are not limited, so the position still returns exactly.
    for (const Screen s : {Screen{1024, 768}, Screen{1920, 1080}, Screen{800, 600}, Screen{1366, 768}}) {
        const WindowSaveData stored = ToStored(p, s.cx, s.cy);
        const auto image = Encode(stored);
        EXPECT_FLOAT_EQ(stored.height, 333.0f / s.cy);
        EXPECT_EQ(bytes::GetLe32(image.data() + 14), std::bit_cast<uint32_t>(stored.x)) << "horizontal first";
        WindowPlacement back = FromStored(*DecodeWindowSaveData(image), s.cx, s.cy);
        // The stored form cannot return the reserved words, so they are put back before the whole
        // placement is compared.
        back.reserved1 = back.reserved2 = 0x55;
        EXPECT_EQ(back, p) << s.cx << "x" << s.cy;
    }
    // A fraction that is no number, or far off the screen, gives no pixels
    // rather than an undefined conversion.
    WindowSaveData bad;
    // The three bad values reach different parts of the check: the first is no number, the others
    // are finite but above and below the range of int32_t.
    bad.height = std::numeric_limits<float>::quiet_NaN();
    bad.width = 1e30f;
    bad.x = -1e30f;
    const WindowPlacement z = FromStored(bad, 1024, 768);
    EXPECT_EQ(z.cy, 0);
    EXPECT_EQ(z.cx, 0);
    EXPECT_EQ(z.x, 0);
}

TEST(SettingsRecords, NamesInTheStore)
{
    struct Case {
        uint16_t id;
        const char *item;
    };
    // 0 must give one digit and not an empty name, 300 shows that no leading zero is added, and
    // 0xFFFF uses all four digits.
    for (const Case c : {Case{26, "1A"}, Case{0, "0"}, Case{1, "1"}, Case{300, "12C"}, Case{0xFFFF, "FFFF"}})
        EXPECT_EQ(AttributeItemName(c.id), c.item) << c.id;
    // The stem has 22 characters, so an eight-character server name gives 30, the longest name
    // accepted. One character more gives the empty string, not a cut name.
    EXPECT_EQ(GroupName(kSettingsStem, "LIBSRV08"), "CNF_VARIABLE_DATA_FOR_LIBSRV08");
    EXPECT_EQ(GroupName(kSettingsStem, "LIBSRV008"), "") << "nine characters give 31";
    EXPECT_EQ(kMaxServerName, 8u);
}

TEST(SettingsRecords, SavedSearchesEndWithTheirMarker)
{
    // Builds a record whose announced length equals its size. The length must be at least 6, so
    // that the marker in the last two bytes does not overwrite the length word.
    const auto record = [](uint32_t len, uint16_t marker) {
        std::vector<uint8_t> r(len, 0xAB);
        bytes::PutLe32(r.data(), len);
        bytes::PutLe16(r.data() + len - 2, marker);
        return r;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool complete;
    };
    // The length word still says 100 while 60 bytes remain, as when a slot is too small for the
    // record.
    std::vector<uint8_t> cut = record(100, kSearchEndMarker);
    cut.resize(60);
    // This record's length agrees with its size, so only the minimum length can refuse it.
    std::vector<uint8_t> tiny(4, 0);
    bytes::PutLe32(tiny.data(), 4);
    // The zeros after byte 99 show that the marker is sought by the announced length; a check at
    // the buffer's end would fail here.
    std::vector<uint8_t> slot = record(100, kSearchEndMarker);
    slot.resize(4096, 0);
    const Case cases[] = {
        {"whole", record(100, kSearchEndMarker), true},
        {"smallest", record(6, kSearchEndMarker), true},
        {"in a larger slot", slot, true},
        {"no marker", record(100, 12345), false},
        {"cut by its slot", cut, false},
        {"length word only", tiny, false},
        {"three bytes", std::vector<uint8_t>(3, 0), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SavedSearchComplete(c.bytes), c.complete) << c.name;
    // The length is reported even though the record is cut, which lets a caller find out how many
    // bytes a complete read needs.
    EXPECT_EQ(SavedSearchLength(cut), 100u);
    EXPECT_FALSE(SavedSearchLength(std::vector<uint8_t>(3, 0)));
}

} // namespace
