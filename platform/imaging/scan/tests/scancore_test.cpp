// The profile format and the frame-to-page converter: what a profile file or a
// scanner sends is outside input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frames.h"
#include "scanprof.h"

namespace {

namespace scan = kqz::scan;
namespace pages = kqz::pages;

// The exact text EncodeProfile must give for the profile built in the first test, and the text
// DecodeProfile must turn back into it. Field order, single spaces, two decimals in the area and
// the closing newline are all part of the format checked here.
const char kGood[] = "KQZSCANPROFILE\nversion 1\ndevice test:0\nmode Gray\ndepth 8\nresolution 200\n"
                     "source Flatbed\narea 0.00 0.00 80.00 100.50\n";

TEST(ScanProfileFormat, WritesAndReadsBack)
{
    scan::Profile p;
    p.device = "test:0";
    p.mode = "Gray";
    p.depth = 8;
    p.resolution = 200;
    p.source = "Flatbed";
    // The area is held in whole hundredths and written with two decimals: 8000 becomes 80.00 and
    // 10050 becomes 100.50.
    p.area = scan::Area{0, 0, 8000, 10050};
    EXPECT_EQ(scan::EncodeProfile(p), kGood);
    const scan::ProfileRead r = scan::DecodeProfile(kGood);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.profile, p);
    EXPECT_EQ(r.version, scan::kProfileVersion);

    // Only the device is needed: the rest stays the device's own.
    scan::Profile bare;
    // Fields not set here keep the defaults of Profile. Comparing the whole profile after the
    // round trip shows that a field left out of the text comes back as that default.
    bare.device = "test:1";
    const scan::ProfileRead b = scan::DecodeProfile(scan::EncodeProfile(bare));
    ASSERT_TRUE(b.ok) << b.reason;
    EXPECT_EQ(b.profile, bare);
}

TEST(ScanProfileFormat, RefusesFieldByField)
{
    // A valid beginning, so that a case built on it can fail only through the text added after it.
    const std::string head = "KQZSCANPROFILE\nversion 1\ndevice test:0\n";
    // Several cases sit one step from good input: "last line cut" lacks only its newline, and
    // "area beyond" passes 100000 by one hundredth. An area reads left, top, right, bottom, so
    // 10.00 to 10.00 across is empty and 50.00 to 10.00 down is reversed. The resolution
    // 99999999999 does not fit in 32 bits and must be refused, not wrapped to a smaller number. In
    // the UTF-8 cases, C3 lacks its second byte, and C0 AF is a two-byte spelling of the slash.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another magic", "KQZSCANPROFILF\nversion 1\ndevice d\n"},
        {"no version", "KQZSCANPROFILE\ndevice d\n"},
        {"a later version", "KQZSCANPROFILE\nversion 2\ndevice d\n"},
        {"version not a number", "KQZSCANPROFILE\nversion 1x\ndevice d\n"},
        {"no device", "KQZSCANPROFILE\nversion 1\nmode Gray\n"},
        {"last line cut", head + "mode Gray"},
        {"unknown field", head + "gamma 2\n"},
        {"field twice", head + "mode Gray\nmode Color\n"},
        {"no value", head + "mode\n"},
        {"empty value", head + "mode \n"},
        {"control character", head + "mode Gr\tay\n"},
        {"carriage return", head + "mode Gray\r\n"},
        {"bad UTF-8", head + "mode Gr\xC3\n"},
        {"overlong UTF-8", head + "mode \xC0\xAF\n"},
        {"depth 0", head + "depth 0\n"},
        {"depth too deep", head + "depth 33\n"},
        {"depth with sign", head + "depth +8\n"},
        {"depth leading zero", head + "depth 08\n"},
        {"resolution too high", head + "resolution 100001\n"},
        {"resolution huge", head + "resolution 99999999999\n"},
        {"area of three", head + "area 0.00 0.00 80.00\n"},
        {"area of five", head + "area 0.00 0.00 80.00 10.00 1.00\n"},
        {"area one decimal", head + "area 0.0 0.00 80.00 100.00\n"},
        {"area empty", head + "area 10.00 0.00 10.00 100.00\n"},
        {"area reversed", head + "area 0.00 50.00 80.00 10.00\n"},
        {"area beyond", head + "area 0.00 0.00 100000.01 10.00\n"},
        {"value too long", head + "source " + std::string(256, 'a') + "\n"},
        {"larger than a profile", head + "mode " + std::string(scan::kProfileFileMax, 'a') + "\n"},
        {"blank line", head + "\n"},
    };
    for (const Case &c : cases) {
        const scan::ProfileRead r = scan::DecodeProfile(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.reason.empty()) << c.what;
        // Many cases carry a good device line before the fault, so a decoder that fills the
        // profile as it reads must still return it empty on refusal.
        EXPECT_TRUE(r.profile.device.empty()) << c.what << ": nothing of a refused profile is given";
    }
    // A value of the longest length still reads.
    EXPECT_TRUE(scan::DecodeProfile(head + "source " + std::string(255, 'a') + "\n").ok);
    // The writer never writes what the reader refuses.
    scan::Profile bad;
    bad.device = "test:0";
    // Written out as it stands, this newline would end the mode line early and make "ay" a line of
    // its own. The writer signals refusal by returning nothing.
    bad.mode = "Gr\nay";
    EXPECT_TRUE(scan::EncodeProfile(bad).empty());
    // With the mode cleared, the area is the only fault left, so the second check cannot pass
    // because of the first one.
    bad.mode.clear();
    // Left and right are both 10, so the area has no width.
    bad.area = scan::Area{10, 10, 10, 20};
    EXPECT_TRUE(scan::EncodeProfile(bad).empty());
}

TEST(ScanProfileNames, PathAndControlCharactersAreRefused)
{
    // Only the exact names "." and ".." are refused for their dots, so "..x" passes. Separators of
    // either kind and the colon are refused wherever the test runs. The byte FF can never occur in
    // UTF-8, while the two bytes C3 A4 are one valid letter.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"Gray 200", true},
        {"Grau 200 \xC3\xA4", true},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"..x", true},
        {"a/b", false},
        {"a\\b", false},
        {"C:x", false},
        {"a\nb", false},
        {"a\x7F", false},
        {"\xFF", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan::ProfileNameValid(c.name), c.ok) << c.name;
}

// A frame of lines lines, each bpl bytes of value v.
std::vector<uint8_t> Frame(int lines, int bpl, uint8_t v = 0x5A)
{
    // The cast comes first so that the product is computed as size_t. The count must be the real
    // number of lines: the -1 that stands for an unknown length in the parameters would ask for an
    // enormous vector here.
    return std::vector<uint8_t>(size_t(lines) * bpl, v);
}

// Bytes per line is passed apart from the pixel count, so a test can pad a line or make it too
// short. The lastFrame member keeps its default unless the caller sets it.
scan::FrameParams Params(int32_t format, int32_t depth, int32_t ppl, int32_t lines, int32_t bpl)
{
    scan::FrameParams p;
    p.format = format;
    p.depth = depth;
    p.pixelsPerLine = ppl;
    p.lines = lines;
    p.bytesPerLine = bpl;
    return p;
}

// Feeds the bytes in pieces of n.
bool FeedInPieces(scan::PageAssembler &a, const std::vector<uint8_t> &bytes, size_t n)
{
    // The last piece may be shorter: 370 bytes in pieces of 7 make 52 full pieces and one of 6. n
    // must not be 0, or the loop would never advance.
    for (size_t at = 0; at < bytes.size(); at += n)
        if (!a.Feed(bytes.data() + at, std::min(n, bytes.size() - at)))
            return false;
    return true;
}

TEST(FramesToPages, OneFramePagesInEachFormat)
{
    // Each frame is filled with one byte value, so a 16-bit sample is 0x1212 or 0x4040 and comes
    // down to 0x12 or 0x40 in either byte order. A colour pixel gets 0xFF in its top byte, which
    // gives 0xFF404040. The padded lineart case has 4 bytes a line where 21 pixels need 3.
    struct Case {
        const char *what;
        scan::FrameParams params;
        pages::PixelFormat format;
        uint8_t in;
        uint32_t firstPixel; // the first byte of a grey or bilevel page, the pixel of a colour page
    } cases[] = {
        {"lineart", Params(scan::kFrameGray, 1, 21, 5, 3), pages::PixelFormat::Bilevel, 0xFF, 0xFF},
        {"lineart padded", Params(scan::kFrameGray, 1, 21, 5, 4), pages::PixelFormat::Bilevel, 0xFF, 0xFF},
        {"grey", Params(scan::kFrameGray, 8, 7, 4, 7), pages::PixelFormat::Grey8, 0x80, 0x80},
        {"grey 16", Params(scan::kFrameGray, 16, 7, 4, 14), pages::PixelFormat::Grey8, 0x12, 0x12},
        {"colour", Params(scan::kFrameRgb, 8, 5, 3, 15), pages::PixelFormat::Rgb32, 0x40, 0xFF404040},
        {"colour 16", Params(scan::kFrameRgb, 16, 5, 3, 30), pages::PixelFormat::Rgb32, 0x40, 0xFF404040},
    };
    for (const Case &c : cases) {
        // The two resolutions differ so that exchanging them would show in the checks below.
        scan::PageAssembler a(300, 200);
        ASSERT_TRUE(a.BeginFrame(c.params)) << c.what << ": " << a.Reason();
        // In pieces that do not fall on line ends.
        ASSERT_TRUE(FeedInPieces(a, Frame(c.params.lines, c.params.bytesPerLine, c.in), 5)) << c.what;
        ASSERT_TRUE(a.EndFrame()) << c.what << ": " << a.Reason();
        ASSERT_TRUE(a.Complete()) << c.what;
        const pages::Pixels p = a.TakePage();
        EXPECT_EQ(p.format, c.format) << c.what;
        EXPECT_EQ(p.width, uint32_t(c.params.pixelsPerLine)) << c.what;
        EXPECT_EQ(p.height, uint32_t(c.params.lines)) << c.what;
        EXPECT_EQ(p.xDpi, 300u) << c.what;
        EXPECT_EQ(p.yDpi, 200u) << c.what;
        uint32_t first = p.data[0];
        // A colour pixel is four bytes read as one number in the machine's own byte order; memcpy
        // does this without relying on the alignment of the buffer.
        if (p.format == pages::PixelFormat::Rgb32)
            std::memcpy(&first, p.data.data(), 4);
        EXPECT_EQ(first, c.firstPixel) << c.what;
        if (p.format == pages::PixelFormat::Bilevel) { // bits past the width are white
            // Of 21 pixels, 16 fill the first two bytes and 5 the top of the third, so an input of
            // 0xFF must come out as 11111000, which is 0xF8.
            EXPECT_EQ(p.data[2], 0xF8) << c.what;
        }
        // What the converter made, the page library writes.
        EXPECT_TRUE(pages::WriteTiff({&p}).ok) << c.what;
    }
}

TEST(FramesToPages, ThreePassColourJoinsItsFrames)
{
    scan::PageAssembler a(100, 100);
    // The frames come as blue, red, green, so each must be placed by its format and not by its
    // arrival. Blue 03, red 01 and green 02 give 0xFF010203.
    const int32_t order[] = {scan::kFrameBlue, scan::kFrameRed, scan::kFrameGreen};
    const uint8_t value[] = {0x03, 0x01, 0x02};
    for (int i = 0; i < 3; ++i) {
        scan::FrameParams p = Params(order[i], 8, 4, 2, 4);
        // Only the third frame is marked as the last, and the page must not count as complete
        // before it.
        p.lastFrame = i == 2;
        ASSERT_TRUE(a.BeginFrame(p)) << a.Reason();
        ASSERT_TRUE(FeedInPieces(a, Frame(2, 4, value[i]), 3));
        ASSERT_TRUE(a.EndFrame()) << a.Reason();
        EXPECT_EQ(a.Complete(), i == 2);
    }
    const pages::Pixels p = a.TakePage();
    uint32_t px;
    // Pixel 7 is the last of the 4 by 2 page and starts at byte 28, so the whole page must have
    // been filled, not just its beginning.
    std::memcpy(&px, p.data.data() + 4 * 7, 4);
    EXPECT_EQ(px, 0xFF010203u);

    // A colour twice, or a frame of another size, refuses the page.
    scan::PageAssembler twice(100, 100);
    ASSERT_TRUE(twice.BeginFrame(Params(scan::kFrameRed, 8, 4, 2, 4)));
    ASSERT_TRUE(twice.Feed(Frame(2, 4).data(), 8) && twice.EndFrame());
    // The repeated colour is refused when the frame begins, before any of its bytes are fed.
    EXPECT_FALSE(twice.BeginFrame(Params(scan::kFrameRed, 8, 4, 2, 4)));
    scan::PageAssembler other(100, 100);
    ASSERT_TRUE(other.BeginFrame(Params(scan::kFrameRed, 8, 4, 2, 4)));
    ASSERT_TRUE(other.Feed(Frame(2, 4).data(), 8) && other.EndFrame());
    // Five pixels a line against the four of the red frame; the number of lines is the same.
    EXPECT_FALSE(other.BeginFrame(Params(scan::kFrameGreen, 8, 5, 2, 5)));
    EXPECT_TRUE(other.Refused());
}

TEST(FramesToPages, HandScannerPageGrowsToItsEnd)
{
    scan::PageAssembler a(200, 200);
    // A line count of -1 means the length is unknown until EndFrame, which takes the height from
    // the bytes fed: 370 bytes at 10 a line are 37 lines.
    ASSERT_TRUE(a.BeginFrame(Params(scan::kFrameGray, 8, 10, -1, 10)));
    ASSERT_TRUE(FeedInPieces(a, Frame(37, 10), 7));
    ASSERT_TRUE(a.EndFrame()) << a.Reason();
    const pages::Pixels p = a.TakePage();
    EXPECT_EQ(p.height, 37u);
    EXPECT_EQ(p.data.size(), 370u);

    // Beyond the page limit the page is refused, and what it held is let go.
    scan::PageAssembler endless(200, 200);
    ASSERT_TRUE(endless.BeginFrame(Params(scan::kFrameGray, 1, 8, -1, 1)));
    // Eight bilevel pixels make one byte a line, so the number of bytes is the number of lines,
    // here five more than kMaxSide.
    const std::vector<uint8_t> lines(pages::kMaxSide + 5, 0);
    EXPECT_FALSE(endless.Feed(lines.data(), lines.size()));
    EXPECT_TRUE(endless.Refused());
    // The test looks for this word in the reason, so rewording the message can break it.
    EXPECT_NE(endless.Reason().find("longer"), std::string::npos);
    EXPECT_FALSE(endless.EndFrame());

    // A frame of unknown length without a line.
    scan::PageAssembler none(200, 200);
    ASSERT_TRUE(none.BeginFrame(Params(scan::kFrameGray, 8, 10, -1, 10)));
    // Nothing was fed, so the page would have no height.
    EXPECT_FALSE(none.EndFrame());
}

TEST(FramesToPages, ParametersThatDoNotFitRefuseThePage)
{
    // Apart from the value under test, the parameters agree with each other, so each refusal has
    // one cause: 20000 bilevel pixels do take 2500 bytes, and 10 colour pixels need 30 bytes where
    // 29 are given. The "too large decoded" page would need about 1.6 GB at four bytes a pixel.
    struct Case {
        const char *what;
        scan::FrameParams params;
    } cases[] = {
        {"unknown frame format", Params(7, 8, 10, 10, 10)},
        {"negative frame format", Params(-1, 8, 10, 10, 10)},
        {"unknown depth", Params(scan::kFrameGray, 4, 10, 10, 5)},
        {"colour of depth 1", Params(scan::kFrameRgb, 1, 8, 10, 3)},
        {"bytes per line too few", Params(scan::kFrameGray, 8, 10, 10, 9)},
        {"colour bytes per line too few", Params(scan::kFrameRgb, 8, 10, 10, 29)},
        {"16-bit bytes per line too few", Params(scan::kFrameGray, 16, 10, 10, 19)},
        {"no pixels", Params(scan::kFrameGray, 8, 0, 10, 10)},
        {"no lines", Params(scan::kFrameGray, 8, 10, 0, 10)},
        {"lines below -1", Params(scan::kFrameGray, 8, 10, -2, 10)},
        {"too wide", Params(scan::kFrameGray, 1, 20000, 10, 2500)},
        {"too long", Params(scan::kFrameGray, 1, 10, 20000, 2)},
        {"too large decoded", Params(scan::kFrameRgb, 8, 19999, 19999, 59997)},
        {"absurd padding", Params(scan::kFrameGray, 8, 10, 10, (1 << 20) + 1)},
    };
    for (const Case &c : cases) {
        scan::PageAssembler a(300, 300);
        EXPECT_FALSE(a.BeginFrame(c.params)) << c.what;
        EXPECT_TRUE(a.Refused()) << c.what;
        EXPECT_FALSE(a.Reason().empty()) << c.what;
        // After a refused BeginFrame the assembler must take no bytes either.
        EXPECT_FALSE(a.Feed(reinterpret_cast<const uint8_t *>("xx"), 2)) << c.what;
        EXPECT_FALSE(a.Complete()) << c.what;
    }
}

TEST(FramesToPages, FramesThatLieAboutTheirLengthRefuseThePage)
{
    // Too many bytes are noticed in Feed: 12 bytes are three lines where two were announced. Too
    // few can only be noticed in EndFrame, since more might still come, so those feeds succeed.
    struct Case {
        const char *what;
        int lines;     // of the parameters
        size_t bytes;  // fed, of lines of 4 bytes
        bool feedGood; // whether the feed is taken
    } cases[] = {
        {"more bytes than the parameters say", 2, 12, false},
        {"fewer lines", 3, 8, true},
        {"ending within a line", 1, 3, true},
        {"no line at all", 1, 0, true},
    };
    for (const Case &c : cases) {
        scan::PageAssembler a(300, 300);
        ASSERT_TRUE(a.BeginFrame(Params(scan::kFrameGray, 8, 4, c.lines, 4))) << c.what;
        const std::vector<uint8_t> bytes(c.bytes, 0x11);
        // In the last case the vector is empty, and a feed of 0 bytes must be accepted.
        EXPECT_EQ(a.Feed(bytes.data(), bytes.size()), c.feedGood) << c.what;
        EXPECT_FALSE(a.EndFrame()) << c.what;
        EXPECT_TRUE(a.Refused()) << c.what;
        EXPECT_FALSE(a.Complete()) << c.what;
    }
    // A second frame for a grey page.
    scan::PageAssembler again(300, 300);
    ASSERT_TRUE(again.BeginFrame(Params(scan::kFrameGray, 8, 4, 1, 4)));
    ASSERT_TRUE(again.Feed(Frame(1, 4).data(), 4) && again.EndFrame());
    EXPECT_TRUE(again.Complete());
    // One grey frame completes the page, so a further frame is refused even though its parameters
    // are the same.
    EXPECT_FALSE(again.BeginFrame(Params(scan::kFrameGray, 8, 4, 1, 4)));
}

} // namespace
