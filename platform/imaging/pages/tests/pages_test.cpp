/*
 * The page library: directories and decoding of every compression, damaged parts,
 * the limits, the writer's round trip, the class table and the annotation codec.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

#include "kqz/pages.h"
#include "tiffmake.h"

namespace {

namespace pages = kqz::pages;
using kqz::pagestest::MakeTiff;
using kqz::pagestest::PageSpec;
namespace tm = kqz::pagestest;

// Bits run from the high end of each byte, so x = 10 reads byte 1, bit 5. A set bit means black
// here, whatever photometric the file used.
bool BlackAt(const pages::Pixels &p, uint32_t x, uint32_t y)
{
    return (p.data[size_t{y} * p.bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

// Only for Rgb32 pages, four bytes a pixel. The copy avoids reading a uint32_t through a byte
// pointer; blue ends up in the low byte, red in bits 16 to 23.
uint32_t Rgb(const pages::Pixels &p, uint32_t x, uint32_t y)
{
    uint32_t v;
    std::memcpy(&v, p.data.data() + size_t{y} * p.bytesPerLine + size_t{x} * 4, 4);
    return v;
}

// Compares a decoded page with the pattern it was made from (within `slack` for lossy pages).
::testing::AssertionResult ShowsPattern(const pages::Decoded &d, const PageSpec &spec, int slack = 0)
{
    // Must come first: the code below reads pixels that a failed decode need not have.
    if (!d.ok)
        return ::testing::AssertionFailure() << "not decoded: " << d.reason;
    const pages::Pixels &p = d.pixels;
    // Without this check a page decoded too small would pass, since the loops run over the decoded
    // size, and a 0 by 0 page would compare nothing at all.
    if (p.width != spec.width || p.height != spec.height)
        return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height;
    // The single worst channel of the whole page decides, so one wrong pixel is enough to fail a
    // lossless case.
    int worst = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            int diff = 0;
            if (spec.bitsPerSample == 1) {
                // A one-bit page may come back as Bilevel or as 32-bit pixels. In the second form
                // the low byte is split at 128. A mismatch counts as 255, so a slack meant for
                // JPEG cannot hide it.
                const bool black =
                    p.format == pages::PixelFormat::Bilevel ? BlackAt(p, x, y) : (Rgb(p, x, y) & 0xFF) < 128;
                diff = black != tm::PatternBlack(x, y, spec.seed) ? 255 : 0;
            } else if (spec.samplesPerPixel == 3) {
                const uint32_t got = Rgb(p, x, y), want = tm::PatternRgb(x, y, spec.seed);
                // Blue, green and red are compared apart; the top byte of the pixel is left out.
                for (int sh : {0, 8, 16})
                    diff = std::max(diff, std::abs(int((got >> sh) & 0xFF) - int((want >> sh) & 0xFF)));
            } else {
                // A grey page that comes back as Rgb32, as the tiled case does, is judged by its
                // low byte alone.
                const int got = p.format == pages::PixelFormat::Grey8 ? p.data[size_t{y} * p.bytesPerLine + x]
                                                                      : int(Rgb(p, x, y) & 0xFF);
                diff = std::abs(got - int(tm::PatternGrey(x, y, spec.seed)));
            }
            worst = std::max(worst, diff);
        }
    if (worst > slack)
        return ::testing::AssertionFailure() << "a pixel off by " << worst;
    return ::testing::AssertionSuccess();
}

// ---- every compression the layer reads ---------------------------------------------

struct CompressionCase {
    const char *name;
    PageSpec spec;
    // The pixel format the decoder has to choose, which follows from the page's layout as well as
    // its depth.
    pages::PixelFormat format;
    // Largest difference allowed in one channel: 0 for lossless codings, above 0 for the JPEG
    // cases.
    int slack;
};

// Each spec goes through MakeTiff, then ReadDirectory, then DecodePage, and the pixels are held
// against the same pattern functions that made them. A failure in one case is labelled by its
// trace and mostly leaves the other cases running.
TEST(PageDecode, EveryCompressionShowsItsPixels)
{
    // 203 pixels take 26 bytes a row: 25 full ones and one with 3 pixels and 5 pad bits.
    auto bilevel = [](uint16_t c) {
        PageSpec s;
        s.compression = c;
        s.width = 203; // a width that does not fill its last byte
        return s;
    };
    auto grey = [](uint16_t c, uint16_t photometric = PHOTOMETRIC_MINISBLACK) {
        PageSpec s;
        s.bitsPerSample = 8;
        s.compression = c;
        s.photometric = photometric;
        s.seed = 3;
        return s;
    };
    auto rgb = [](uint16_t c) {
        PageSpec s;
        s.bitsPerSample = 8;
        s.samplesPerPixel = 3;
        s.photometric = PHOTOMETRIC_RGB;
        s.compression = c;
        s.seed = 5;
        return s;
    };
    PageSpec blackIsZero = bilevel(COMPRESSION_NONE);
    // MakeTiff now stores white as 1, so the decoder has to invert the bits to give set bits for
    // black again.
    blackIsZero.photometric = PHOTOMETRIC_MINISBLACK;
    PageSpec strips = bilevel(COMPRESSION_CCITTFAX4);
    // G4 codes each strip afresh against an imaginary white line, so the decoder must restart at
    // each strip and join the rows in order.
    strips.rowsPerStrip = 7;
    PageSpec tiledGrey = grey(COMPRESSION_LZW);
    // The only tiled case. It is grey, yet Rgb32 is the expected format, not Grey8 as for grey
    // pages in strips.
    tiledGrey.tiled = true;
    const std::vector<CompressionCase> cases = {
        {"uncompressed bilevel", bilevel(COMPRESSION_NONE), pages::PixelFormat::Bilevel, 0},
        {"bilevel, 0 is black", blackIsZero, pages::PixelFormat::Bilevel, 0},
        {"G3", bilevel(COMPRESSION_CCITTFAX3), pages::PixelFormat::Bilevel, 0},
        {"G4", bilevel(COMPRESSION_CCITTFAX4), pages::PixelFormat::Bilevel, 0},
        {"G4 in strips of 7 rows", strips, pages::PixelFormat::Bilevel, 0},
        {"packbits bilevel", bilevel(COMPRESSION_PACKBITS), pages::PixelFormat::Bilevel, 0},
        {"LZW grey", grey(COMPRESSION_LZW), pages::PixelFormat::Grey8, 0},
        {"deflate grey", grey(COMPRESSION_ADOBE_DEFLATE), pages::PixelFormat::Grey8, 0},
        {"grey, 0 is white", grey(COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE), pages::PixelFormat::Grey8, 0},
        {"tiled grey", tiledGrey, pages::PixelFormat::Rgb32, 0},
        {"JPEG grey", grey(COMPRESSION_JPEG), pages::PixelFormat::Grey8, 40},
        {"LZW colour", rgb(COMPRESSION_LZW), pages::PixelFormat::Rgb32, 0},
        {"packbits colour", rgb(COMPRESSION_PACKBITS), pages::PixelFormat::Rgb32, 0},
        {"JPEG colour", rgb(COMPRESSION_JPEG), pages::PixelFormat::Rgb32, 60},
    };
    for (const CompressionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string part = MakeTiff({c.spec});
        const pages::Directory dir = pages::ReadDirectory(part);
        // Fatal, because the lines below index page 0.
        ASSERT_EQ(dir.pages.size(), 1u);
        EXPECT_TRUE(dir.pages[0].ok) << dir.pages[0].reason;
        EXPECT_FALSE(dir.damaged);
        // None of the specs sets a resolution, so the 300 rests on the default in PageSpec.
        EXPECT_EQ(dir.pages[0].xDpi, 300u);
        const pages::Decoded d = pages::DecodePage(part, 0);
        EXPECT_EQ(d.pixels.format, c.format);
        EXPECT_TRUE(ShowsPattern(d, c.spec, c.slack));
    }
}

// A scanned document: 20 A4 pages at 300 dpi, G4, in one part.
TEST(PageDecode, TwentyPageScannedDocument)
{
    // Compression and resolution stay at PageSpec's defaults, which the G4 and 300 dpi checks
    // below rely on.
    std::vector<PageSpec> specs(20);
    for (uint32_t i = 0; i < specs.size(); ++i) {
        specs[i].width = 2480;
        specs[i].height = 3508;
        // A seed per page makes a mix-up of pages visible. Seeds 0 and 3 give the same blocks, as
        // that term repeats every 3, but the scattered pixels repeat only every 29, so all 20
        // pages differ.
        specs[i].seed = i;
    }
    const std::string part = MakeTiff(specs);
    const pages::Directory dir = pages::ReadDirectory(part);
    ASSERT_EQ(dir.pages.size(), 20u);
    EXPECT_FALSE(dir.damaged);
    for (const pages::PageEntry &e : dir.pages) {
        EXPECT_TRUE(e.ok) << e.reason;
        EXPECT_EQ(e.width, 2480u);
        EXPECT_EQ(e.height, 3508u);
        EXPECT_EQ(e.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(e.yDpi, 300u);
    }
    // Each page decodes alone, with its own pixels.
    for (size_t i : {size_t{0}, size_t{2}, size_t{19}}) {
        // The first page, an early one and the last; decoding all twenty would add time and little
        // else.
        SCOPED_TRACE(i);
        EXPECT_TRUE(ShowsPattern(pages::DecodePage(part, i), specs[i]));
    }
    // Index 20 is one past the last page and has to give a refusal rather than a read out of
    // range.
    EXPECT_FALSE(pages::DecodePage(part, 20).ok);
}

// ---- damaged parts ---------------------------------------------------------------

std::vector<PageSpec> ThreePages()
{
    // Seeds 1, 2 and 3 give three different block patterns. The damage test calls this again for
    // the expected pixels, so it must return the same specs each time.
    std::vector<PageSpec> s(3);
    for (uint32_t i = 0; i < 3; ++i)
        s[i].seed = i + 1;
    return s;
}

// One way to break a three-page part and what the directory must then say.
struct DamageCase {
    const char *name;
    // Edits the part in place. A plain function pointer, so the lambdas in the table cannot
    // capture anything.
    void (*damage)(std::string &part);
    // Also fixes the number of entries: where the chain of directories breaks off, one placeholder
    // stands for whatever would have followed. {true, true, false} can thus mean two good pages
    // and a broken link.
    std::vector<bool> shown; // which pages of the directory are not placeholders
    bool damaged;
};

// Two kinds of damage are told apart. A broken link ends the list with one placeholder, while a
// bad field inside the second page costs only that page and the third is still shown.
TEST(PageDamage, DamagedPartsKeepTheirGoodPages)
{
    const std::vector<DamageCase> cases = {
        {"intact", [](std::string &) {}, {true, true, true}, false},
        {"cut inside the second page's data",
         [](std::string &p) {
             // Offsets are looked up while the part is still whole, since the helpers follow the
             // very links that the edit breaks.
             const uint32_t ifd2 = tm::IfdOffsets(p)[1];
             // With a single strip the entry holds the strip's offset itself. Cutting 3 bytes into
             // that data also loses the directories behind it, so the list has two entries and not
             // three.
             p.resize(tm::Get32(p, tm::EntryValueAt(p, ifd2, TIFFTAG_STRIPOFFSETS)) + 3);
         },
         {true, false},
         true},
        {"cut after the second directory",
         [](std::string &p) {
             const uint32_t ifd2 = tm::IfdOffsets(p)[1];
             // The pointer's own 4 bytes are kept, so the second directory is complete and still
             // names a third one that is now beyond the end.
             p.resize(tm::NextPointerAt(p, ifd2) + 4);
         },
         {true, true, false},
         true},
        {"the third directory points back to the first",
         [](std::string &p) {
             const auto ifds = tm::IfdOffsets(p);
             // All three pages are good and stay; the reader must notice that it has been at this
             // offset before, or it would never finish. The repeat becomes the fourth entry.
             tm::Put32(p, tm::NextPointerAt(p, ifds[2]), ifds[0]);
         },
         {true, true, true, false},
         true},
        {"the second directory points to itself",
         [](std::string &p) {
             const auto ifds = tm::IfdOffsets(p);
             // The shortest possible loop. The second page is shown once, the third can no longer
             // be reached, and the placeholder takes its place.
             tm::Put32(p, tm::NextPointerAt(p, ifds[1]), ifds[1]);
         },
         {true, true, false},
         true},
        {"the next directory lies outside the part",
         [](std::string &p) { tm::Put32(p, tm::NextPointerAt(p, tm::IfdOffsets(p)[0]), 0x7FFFFF00u); },
         {true, false},
         true},
        {"the second page's strip starts beyond the part",
         [](std::string &p) {
             // Only the data offset changes; the link to the third directory stays, so that page
             // must still be found.
             tm::Put32(p, tm::EntryValueAt(p, tm::IfdOffsets(p)[1], TIFFTAG_STRIPOFFSETS),
                       static_cast<uint32_t>(p.size() + 100));
         },
         {true, false, true},
         true},
        {"the second page's strip runs past the part",
         [](std::string &p) {
             // The strip starts where it should but claims 256 MiB, so checking the start alone
             // would not catch it.
             tm::Put32(p, tm::EntryValueAt(p, tm::IfdOffsets(p)[1], TIFFTAG_STRIPBYTECOUNTS), 0x10000000u);
         },
         {true, false, true},
         true},
        {"the second page's compression is unknown",
         [](std::string &p) { tm::Put16(p, tm::EntryValueAt(p, tm::IfdOffsets(p)[1], TIFFTAG_COMPRESSION), 60000); },
         {true, false, true},
         true},
        {"the second page is 20000 pixels wide",
         [](std::string &p) { tm::Put16(p, tm::EntryValueAt(p, tm::IfdOffsets(p)[1], TIFFTAG_IMAGEWIDTH), 20000); },
         {true, false, true},
         true},
        {"the first directory lies outside the part",
         [](std::string &p) { tm::Put32(p, 4, 0x7FFFFF00u); },
         {false},
         true},
        {"only the header", [](std::string &p) { p.resize(8); }, {false}, true},
        {"no TIFF at all", [](std::string &p) { p = "%PDF-1.4 not a page"; }, {false}, true},
        {"empty", [](std::string &p) { p.clear(); }, {false}, true},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new part for each case, because the damage is done in place.
        std::string part = MakeTiff(ThreePages());
        c.damage(part);
        const pages::Directory dir = pages::ReadDirectory(part);
        std::vector<bool> shown;
        for (const pages::PageEntry &e : dir.pages) {
            shown.push_back(e.ok);
            if (!e.ok) {
                // A placeholder has to say why it is one.
                EXPECT_FALSE(e.reason.empty());
            }
        }
        // Compares the length too, so a missing or an extra entry fails as well as a wrong flag.
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(dir.damaged, c.damaged);
        // A page the directory shows decodes to its own pattern; a placeholder never decodes.
        for (size_t i = 0; i < dir.pages.size(); ++i) {
            // Placeholders are decoded on purpose: DecodePage has to refuse them by itself,
            // without the caller looking at the directory first.
            const pages::Decoded d = pages::DecodePage(part, i);
            if (dir.pages[i].ok) {
                EXPECT_TRUE(ShowsPattern(d, ThreePages()[i])) << "page " << i;
            } else {
                EXPECT_FALSE(d.ok) << "page " << i;
            }
        }
    }
}

// libtiff's complaints about damaged parts become reasons, never lines on the standard error.
TEST(PageDamage, LibtiffSaysNothingOnStandardError)
{
    std::vector<std::string> parts;
    std::string cut = MakeTiff(ThreePages());
    // Pages are written one after another, so the missing 40 bytes come off the last page.
    cut.resize(cut.size() - 40);
    parts.push_back(cut);
    std::string looping = MakeTiff(ThreePages());
    // The second directory now leads back to the first, so the third is never reached.
    tm::Put32(looping, tm::NextPointerAt(looping, tm::IfdOffsets(looping)[1]), tm::IfdOffsets(looping)[0]);
    parts.push_back(looping);
    std::string unknown = MakeTiff(ThreePages());
    tm::Put16(unknown, tm::EntryValueAt(unknown, tm::IfdOffsets(unknown)[0], TIFFTAG_COMPRESSION), 60000);
    parts.push_back(unknown);
    parts.push_back("II*\0garbage that is no directory");

    // An array and not a literal pointer, because mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/kqz-pages-stderr-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    // Text still waiting in the buffer has to leave before the switch, or it would land in the
    // capture file and be counted against libtiff.
    fflush(stderr);
    // The duplicate is the only way back to the real standard error once descriptor 2 is replaced.
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    // Redirecting the descriptor catches whatever reaches standard error, through stdio or by a
    // direct write.
    ASSERT_EQ(dup2(capture, 2), 2);
    size_t placeholders = 0;
    for (const std::string &part : parts) {
        const pages::Directory dir = pages::ReadDirectory(part);
        placeholders += dir.Placeholders();
        // Placeholders are decoded as well, since a refusal could also print.
        for (size_t i = 0; i < dir.pages.size(); ++i)
            pages::DecodePage(part, i);
    }
    // Again before the switch, this time so that buffered complaints reach the capture file and
    // are counted.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The end position is the number of bytes written; nothing needs to be read back.
    const off_t written = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(path);
    EXPECT_EQ(written, 0);
    // Silence proves something only if the damage was noticed, so the total must come to at least
    // one placeholder per part.
    EXPECT_GE(placeholders, parts.size());
}

// The limits hold before anything is allocated.
TEST(PageDamage, PagesPastTheLimitsAreRefused)
{
    // Sizes to claim in the directory, and whether the page may still be shown.
    struct Case {
        const char *name;
        uint32_t width, height;
        bool colour;
        bool shown;
    };
    // At 4 bytes a pixel, 15000 x 15000 is 900,000,000 bytes, above 512 MiB (536,870,912), while
    // 11000 x 11000 is 484,000,000. Both sides are below 20000, so only the size limit can
    // separate these two. The bilevel page takes about 50 million bytes and meets only the side
    // limit.
    const std::vector<Case> cases = {
        {"a bilevel page just below the side limit", 19999, 19999, false, true},
        {"a side of 20000", 20000, 100, false, false},
        {"a height of 20000", 100, 20000, false, false},
        {"a colour page of 512 MiB or more decoded", 15000, 15000, true, false},
        {"a colour page below 512 MiB", 11000, 11000, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A small page is made and its directory patched to claim the large size, which keeps the
        // test quick. The data no longer fits the claim, so the page is listed but not decoded.
        PageSpec s;
        if (c.colour) {
            s.bitsPerSample = 8;
            s.samplesPerPixel = 3;
            s.photometric = PHOTOMETRIC_RGB;
            s.compression = COMPRESSION_LZW;
        }
        std::string part = MakeTiff({s});
        const uint32_t ifd = tm::IfdOffsets(part)[0];
        // Width and length are written as one short each in a small page.
        tm::Put16(part, tm::EntryValueAt(part, ifd, TIFFTAG_IMAGEWIDTH), static_cast<uint16_t>(c.width));
        tm::Put16(part, tm::EntryValueAt(part, ifd, TIFFTAG_IMAGELENGTH), static_cast<uint16_t>(c.height));
        // Keeps the page at one strip, matching its single offset and byte count; with the old
        // value the new height would call for many strips.
        tm::Put32(part, tm::EntryValueAt(part, ifd, TIFFTAG_ROWSPERSTRIP), c.height);
        const pages::Directory dir = pages::ReadDirectory(part);
        ASSERT_EQ(dir.pages.size(), 1u);
        EXPECT_EQ(dir.pages[0].ok, c.shown) << dir.pages[0].reason;
    }
    // The exact edge: 11586 squared times 4 is 536,941,584, just over 512 MiB, and 11585 squared
    // times 4 is 536,848,900, just under. A result of 0 means the size is refused.
    EXPECT_EQ(pages::DecodedSize(pages::PixelFormat::Rgb32, 11586, 11586), 0u);
    EXPECT_GT(pages::DecodedSize(pages::PixelFormat::Rgb32, 11585, 11585), 0u);
}

// ---- the writer --------------------------------------------------------------------

pages::Pixels PatternPixels(pages::PixelFormat f, uint32_t w, uint32_t h, uint32_t seed)
{
    // Builds in memory what a decoder would deliver, so that the writer's output can be compared
    // with its input. Needs h above 0 and a size within the limits, since DecodedSize gives 0
    // otherwise.
    pages::Pixels p;
    p.format = f;
    p.width = w;
    p.height = h;
    // Unlike the 300 of the pages MakeTiff writes, so a resolution that was not carried over
    // shows.
    p.xDpi = p.yDpi = 200;
    // Taken from the library's own size, so whatever padding it gives a row is followed here and
    // not worked out a second time.
    p.bytesPerLine = static_cast<uint32_t>(pages::DecodedSize(f, w, h) / h);
    // Zeros make bilevel pixels white until a bit is set, and give the padding a known value for
    // the whole-buffer comparison.
    p.data.assign(size_t{p.bytesPerLine} * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *row = p.data.data() + size_t{y} * p.bytesPerLine;
            if (f == pages::PixelFormat::Bilevel) {
                if (tm::PatternBlack(x, y, seed))
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else if (f == pages::PixelFormat::Grey8) {
                row[x] = tm::PatternGrey(x, y, seed);
            } else {
                // The top byte is set to 0xFF because the round trip compares whole buffers, that
                // byte included.
                const uint32_t v = 0xFF000000u | tm::PatternRgb(x, y, seed);
                std::memcpy(row + size_t{x} * 4, &v, 4);
            }
        }
    return p;
}

// One page of each format in one file. The directory check shows which coding the writer chose by
// itself, and the decode shows that no pixel changed.
TEST(PageWriter, PagesWrittenReadBackTheSame)
{
    // 301 pixels leave 5 in the last byte of a row, so the row end is tested too.
    const pages::Pixels bilevel = PatternPixels(pages::PixelFormat::Bilevel, 301, 77, 1);
    const pages::Pixels grey = PatternPixels(pages::PixelFormat::Grey8, 90, 40, 2);
    const pages::Pixels colour = PatternPixels(pages::PixelFormat::Rgb32, 33, 65, 3);
    // The writer gets pointers, so the pages have to live through the call.
    const pages::Written w = pages::WriteTiff({&bilevel, &grey, &colour});
    ASSERT_TRUE(w.ok) << w.reason;
    const pages::Directory dir = pages::ReadDirectory(w.bytes);
    ASSERT_EQ(dir.pages.size(), 3u);
    EXPECT_EQ(dir.pages[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(dir.pages[1].compression, COMPRESSION_LZW);
    EXPECT_EQ(dir.pages[2].compression, COMPRESSION_LZW);
    // Same order as in the call above, since page i of the file is compared with entry i.
    const std::vector<const pages::Pixels *> want = {&bilevel, &grey, &colour};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const pages::Decoded d = pages::DecodePage(w.bytes, i);
        ASSERT_TRUE(d.ok) << d.reason;
        EXPECT_EQ(d.pixels.format, want[i]->format);
        EXPECT_EQ(d.pixels.width, want[i]->width);
        EXPECT_EQ(d.pixels.xDpi, 200u);
        // Bilevel rows compare on their pixels: the pad bits of the last byte are free.
        if (want[i]->format == pages::PixelFormat::Bilevel) {
            for (uint32_t y = 0; y < want[i]->height; ++y)
                for (uint32_t x = 0; x < want[i]->width; ++x) {
                    ASSERT_EQ(BlackAt(d.pixels, x, y), BlackAt(*want[i], x, y)) << x << "," << y;
                }
        } else {
            // Byte for byte, with padding and the top byte of colour pixels, which works because
            // PatternPixels fills both with fixed values.
            EXPECT_EQ(d.pixels.data, want[i]->data);
        }
    }
}

// The fax class's coding: one-dimensional G3 in a class F file, read back the same, its
// resolution kept; grey and colour pages stay LZW.
TEST(PageWriter, FaxCodingWritesClassF)
{
    // The class number picks the coding; 14 stands for a class that keeps G4.
    EXPECT_EQ(pages::BilevelCodingOf(pages::kFaxClass), pages::BilevelCoding::G3ClassF);
    EXPECT_EQ(pages::BilevelCodingOf(14), pages::BilevelCoding::G4);
    const pages::Pixels bilevel = PatternPixels(pages::PixelFormat::Bilevel, 301, 77, 1);
    const pages::Pixels grey = PatternPixels(pages::PixelFormat::Grey8, 90, 40, 2);
    // The second argument governs bilevel pages only, which is why a grey page goes along.
    const pages::Written w = pages::WriteTiff({&bilevel, &grey}, pages::BilevelCoding::G3ClassF);
    ASSERT_TRUE(w.ok) << w.reason;
    const pages::Directory dir = pages::ReadDirectory(w.bytes);
    ASSERT_EQ(dir.pages.size(), 2u);
    EXPECT_EQ(dir.pages[0].compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(dir.pages[1].compression, COMPRESSION_LZW);
    const pages::Decoded d = pages::DecodePage(w.bytes, 0);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.pixels.xDpi, 200u);
    // Pixel by pixel, as the unused bits at the end of a row may differ.
    for (uint32_t y = 0; y < bilevel.height; ++y)
        for (uint32_t x = 0; x < bilevel.width; ++x)
            ASSERT_EQ(BlackAt(d.pixels, x, y), BlackAt(bilevel, x, y)) << x << "," << y;
}

// Each case breaks one condition, and a refusal must leave no bytes behind that a caller could
// take for a file.
TEST(PageWriter, RefusesPagesItCannotWrite)
{
    pages::Pixels shortData = PatternPixels(pages::PixelFormat::Grey8, 10, 10, 0);
    // A grey page of 10 x 10 needs at least 100 bytes.
    shortData.data.resize(50);
    pages::Pixels narrowLines = PatternPixels(pages::PixelFormat::Rgb32, 10, 10, 0);
    // Ten pixels need 40 bytes a row. The data keeps its full length, so the row length is the
    // only thing wrong.
    narrowLines.bytesPerLine = 20;
    pages::Pixels empty;
    const std::vector<std::pair<const char *, std::vector<const pages::Pixels *>>> cases = {
        {"no pages", {}},
        {"data shorter than the page", {&shortData}},
        {"lines shorter than a row", {&narrowLines}},
        {"an empty page", {&empty}},
        {"a missing page", {nullptr}},
    };
    for (const auto &[name, list] : cases) {
        SCOPED_TRACE(name);
        const pages::Written w = pages::WriteTiff(list);
        EXPECT_FALSE(w.ok);
        EXPECT_TRUE(w.bytes.empty());
    }
}

// ---- the class table ---------------------------------------------------------------

TEST(PageFormats, ClassesAndSignatures)
{
    const std::string tiff = MakeTiff({PageSpec{}});
    // A hex escape runs on for as long as hex digits follow; the space after E0 ends it.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 rest";
    const std::string png = "\x89PNG\r\n\x1A\n rest";
    const std::string text = "plain text, no image";
    struct Case {
        uint32_t cls;
        // Points at one of the four strings above, which have to outlive the table.
        const std::string *bytes;
        pages::Format want;
    };
    // Some classes decide alone: 2 with plain text and 11 with JPEG bytes are still Tiff. For
    // others the leading bytes decide, so 16 gives Tiff or Image depending on its content, and
    // text gives NotDisplayable.
    const std::vector<Case> cases = {
        {1, &tiff, pages::Format::Tiff},
        {2, &text, pages::Format::Tiff},
        {11, &jpeg, pages::Format::Tiff},
        {15, &tiff, pages::Format::Tiff},
        {31, &tiff, pages::Format::Tiff},
        {50, &tiff, pages::Format::Tiff},
        {51, &tiff, pages::Format::Tiff},
        {16, &tiff, pages::Format::Tiff},
        {16, &jpeg, pages::Format::Image},
        {4, &png, pages::Format::Image},
        {43, &text, pages::Format::NotDisplayable},
        {10, &text, pages::Format::NotDisplayable},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pages::FormatOf(c.cls, *c.bytes), c.want) << "class " << c.cls;
    // Mostly the direct neighbours of the TIFF classes tested above, to catch a range that is one
    // too wide. Class 16 is among them: it can hold a TIFF, but only its bytes tell.
    for (uint32_t cls : {3u, 10u, 16u, 30u, 32u, 49u, 52u})
        EXPECT_FALSE(pages::IsTiffClass(cls)) << cls;
}

// ---- annotations -------------------------------------------------------------------

std::vector<pages::Annotation> SomeAnnotations()
{
    // Three valid records at the edges of the rules. The highlight reaches exactly 19999, and the
    // line runs 500 to the left from x = 500, ending at 0, which a line may do. The last text has
    // three characters in five bytes, so lengths must count bytes.
    pages::Annotation note{3, pages::AnnotationKind::Note, 100, 200, 300, 80, 0xFFFF00, "checked"};
    pages::Annotation mark{1, pages::AnnotationKind::Highlight, 0, 0, 19999, 19999, 0x00FF00, ""};
    pages::Annotation line{20, pages::AnnotationKind::Line, 500, 500, -500, 400, 0xFF0000, "\xC3\xA9t\xC3\xA9"};
    return {note, mark, line};
}

// Compares all eight values given in the lists here; one left out would let the codec lose it
// unnoticed.
bool Same(const pages::Annotation &a, const pages::Annotation &b)
{
    return a.page == b.page && a.kind == b.kind && a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy &&
           a.colour == b.colour && a.text == b.text;
}

TEST(AnnotationCodec, RoundTrip)
{
    // The lists cover no records, mixed kinds, and a text of 1023 bytes, the longest accepted:
    // 1024 is refused in the next test.
    for (const std::vector<pages::Annotation> &list :
         {std::vector<pages::Annotation>{}, SomeAnnotations(),
          std::vector<pages::Annotation>{{1, pages::AnnotationKind::Note, 1, 1, 0, 0, 0, std::string(1023, 'x')}}}) {
        const std::string bytes = pages::EncodeAnnotations(list);
        // An empty string is how the encoder reports a refusal, so even an empty list has to yield
        // bytes, namely the header.
        ASSERT_FALSE(bytes.empty());
        const pages::AnnotationsRead read = pages::DecodeAnnotations(bytes);
        EXPECT_EQ(read.result, pages::AnnotationResult::Ok);
        ASSERT_EQ(read.annotations.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_TRUE(Same(read.annotations[i], list[i])) << i;
    }
}

TEST(AnnotationCodec, WriterRefusesWhatTheReaderWouldRefuse)
{
    using K = pages::AnnotationKind;
    // Each entry has one value out of range. Position and extent count together: 19999 + 2 is past
    // the largest page, and a line from 5 by -6 ends at -1. A negative width is wrong for a note
    // although a line may have one.
    const std::vector<std::pair<const char *, pages::Annotation>> cases = {
        {"page 0", {0, K::Note, 1, 1, 1, 1, 0, ""}},
        {"unknown kind", {1, static_cast<K>(4), 1, 1, 1, 1, 0, ""}},
        {"negative x", {1, K::Note, -1, 1, 1, 1, 0, ""}},
        {"a note of negative width", {1, K::Note, 10, 1, -1, 1, 0, ""}},
        {"beyond the largest page", {1, K::Highlight, 19999, 1, 2, 1, 0, ""}},
        {"a line leaving the page", {1, K::Line, 5, 5, -6, 0, 0, ""}},
        {"colour above 24 bits", {1, K::Note, 1, 1, 1, 1, 0x1000000, ""}},
        {"text too long", {1, K::Note, 1, 1, 1, 1, 0, std::string(1024, 'x')}},
        {"a zero byte in the text", {1, K::Note, 1, 1, 1, 1, 0, std::string("a\0b", 3)}},
    };
    for (const auto &[name, a] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(pages::AnnotationValid(a));
        // The bad record follows a good one: the encoder must refuse the whole list and not write
        // the part that was fine.
        EXPECT_TRUE(pages::EncodeAnnotations({SomeAnnotations()[0], a}).empty());
    }
}

// Offsets in the format, for patching: the header is 16 bytes, a record's fixed part 36.
constexpr size_t kHeader = 16;
// A record, as the patches below address it, has its size at 0, page at 4, kind at 8, a reserved
// field at 10, x at 12, width at 20, colour at 28 and text length at 32, with the text from 36 on.
constexpr size_t kFirstRecord = kHeader;

TEST(AnnotationCodec, BadRecordsAreRefusedAndTheOnesBeforeKept)
{
    const std::string good = pages::EncodeAnnotations(SomeAnnotations());
    // The first text, "checked", has 7 bytes, so the second record starts at 16 + 36 + 7 = 59.
    const size_t second = kFirstRecord + 36 + SomeAnnotations()[0].text.size();
    struct Case {
        const char *name;
        // Gets the offset of the second record as an argument, since a captureless lambda cannot
        // see it.
        void (*patch)(std::string &b, size_t second);
        pages::AnnotationResult result;
        // Records still delivered, those before the bad one.
        size_t kept;
        // Index of the refused record, counted from 0; compared only when the result is BadRecord.
        size_t bad;
    };
    // A bad header gives no records at all. A bad record stops the reading but keeps those before
    // it. A count of 4 fails at index 3, where the data ends; a count of 2 keeps two and reports
    // the bytes left over as index 2.
    const std::vector<Case> cases = {
        {"another magic", [](std::string &b, size_t) { b[0] = 'X'; }, pages::AnnotationResult::BadHeader, 0, 0},
        {"version 2", [](std::string &b, size_t) { tm::Put16(b, 8, 2); }, pages::AnnotationResult::BadHeader, 0, 0},
        {"header size 20", [](std::string &b, size_t) { tm::Put16(b, 10, 20); }, pages::AnnotationResult::BadHeader, 0,
         0},
        {"a count past the limit", [](std::string &b, size_t) { tm::Put32(b, 12, 100001); },
         pages::AnnotationResult::BadHeader, 0, 0},
        {"cut inside the header", [](std::string &b, size_t) { b.resize(10); }, pages::AnnotationResult::BadHeader, 0,
         0},
        {"a count above the records", [](std::string &b, size_t) { tm::Put32(b, 12, 4); },
         pages::AnnotationResult::BadRecord, 3, 3},
        {"a count below the records", [](std::string &b, size_t) { tm::Put32(b, 12, 2); },
         pages::AnnotationResult::BadRecord, 2, 2},
        {"cut inside the second record", [](std::string &b, size_t s) { b.resize(s + 20); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record's size one more", [](std::string &b, size_t s) { tm::Put32(b, s, tm::Get32(b, s) + 1); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record's text length past the part",
         [](std::string &b, size_t s) {
             tm::Put32(b, s + 32, 0xFFFFFFF0u);
             // In 32 bits 36 + 0xFFFFFFF0 wraps to 20, so size and text length agree for a reader
             // that adds them in 32 bits. The length has to be checked against the bytes that
             // remain.
             tm::Put32(b, s, 36u + 0xFFFFFFF0u);
         },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record on page 0", [](std::string &b, size_t s) { tm::Put32(b, s + 4, 0); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record of kind 9", [](std::string &b, size_t s) { tm::Put16(b, s + 8, 9); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record's reserved field set", [](std::string &b, size_t s) { tm::Put16(b, s + 10, 1); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record at x -5", [](std::string &b, size_t s) { tm::Put32(b, s + 12, static_cast<uint32_t>(-5)); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"second record wider than a page", [](std::string &b, size_t s) { tm::Put32(b, s + 20, 0x7FFFFFFF); },
         pages::AnnotationResult::BadRecord, 1, 1},
        {"first record's colour above 24 bits", [](std::string &b, size_t) { tm::Put32(b, kFirstRecord + 28, ~0u); },
         pages::AnnotationResult::BadRecord, 0, 0},
        {"bytes after the last record", [](std::string &b, size_t) { b += "junk"; }, pages::AnnotationResult::BadRecord,
         3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each patch works on its own copy, so the cases do not add up.
        std::string b = good;
        c.patch(b, second);
        const pages::AnnotationsRead read = pages::DecodeAnnotations(b);
        EXPECT_EQ(read.result, c.result);
        // Fatal, as the loop below indexes up to the expected number.
        ASSERT_EQ(read.annotations.size(), c.kept);
        for (size_t i = 0; i < c.kept; ++i)
            EXPECT_TRUE(Same(read.annotations[i], SomeAnnotations()[i]));
        if (c.result == pages::AnnotationResult::BadRecord) {
            EXPECT_EQ(read.badRecord, c.bad);
        }
    }
}

} // namespace
