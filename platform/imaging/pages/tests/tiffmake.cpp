/*
 * Makes TIFF parts from page specs and patches them byte by byte for the tests. Pixels come from
 * pattern functions of position and seed, so a test can work out the expected value of any pixel
 * without keeping a reference image. MakeTiff lets libtiff write a temporary file and returns its
 * bytes. The remaining helpers work on those bytes without libtiff: IfdOffsets walks the
 * directories, NextPointerAt and EntryValueAt find a place in one of them, and Get32, Put16 and
 * Put32 read or overwrite it in little-endian order.
 */
#include "tiffmake.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kqz::pagestest {

// Blocks of 8 by 5 pixels, one in three black, plus scattered single pixels that give the fax
// codings short runs. With seed 1, (0, 0) is white and (8, 5) is black, as 1 + 1 + 1 divides by 3.
bool PatternBlack(uint32_t x, uint32_t y, uint32_t seed)
{
    return ((x / 8 + y / 5 + seed) % 3 == 0) || ((x * 7 + y * 3 + seed) % 29 == 0);
}

// Wraps at 256; (10, 20) with seed 3 gives 30 + 100 + 33 = 163.
uint8_t PatternGrey(uint32_t x, uint32_t y, uint32_t seed)
{
    return static_cast<uint8_t>((x * 3 + y * 5 + seed * 11) & 0xFF);
}

// Red, green, blue from bit 16 down, top byte 0: (1, 2) with seed 5 gives 0x090826.
uint32_t PatternRgb(uint32_t x, uint32_t y, uint32_t seed)
{
    return (((x * 4 + seed) & 0xFF) << 16) | (((y * 4) & 0xFF) << 8) | ((x + y + seed * 7) & 0xFF);
}

std::string MakeTiff(const std::vector<PageSpec> &pages)
{
    char path[] = "/tmp/kqz-pages-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    // Only the name is needed, as libtiff opens the file itself.
    close(fd);
    TIFF *t = TIFFOpen(path, "w");
    if (!t)
        throw std::runtime_error("libtiff cannot write");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageSpec &p = pages[i];
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(pages.size()));
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
        // The quality tag belongs to the JPEG codec and is known only once that compression is
        // set.
        if (p.compression == COMPRESSION_JPEG)
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(p.dpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(p.dpi));
        const bool bilevel = p.bitsPerSample == 1;
        const bool rgb = p.samplesPerPixel == 3;
        const size_t line = bilevel ? (p.width + 7) / 8 : size_t{p.width} * p.samplesPerPixel;
        // Fills one row as the file stores it. Clearing comes first because bilevel pixels are
        // only ever added with OR.
        auto row = [&](uint32_t y, uint8_t *out) {
            std::memset(out, 0, line);
            for (uint32_t x = 0; x < p.width; ++x) {
                if (bilevel) {
                    const bool black = PatternBlack(x, y, p.seed);
                    // In a min-is-white page a 1 is black, otherwise a 1 is white; the picture
                    // stays the same.
                    const bool one = p.photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
                    if (one)
                        out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                } else if (rgb) {
                    const uint32_t v = PatternRgb(x, y, p.seed);
                    out[x * 3] = static_cast<uint8_t>(v >> 16);
                    out[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
                    out[x * 3 + 2] = static_cast<uint8_t>(v);
                } else {
                    const uint8_t g = PatternGrey(x, y, p.seed);
                    // Stored inverted for min-is-white, so 163 becomes 92.
                    out[x] = p.photometric == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - g) : g;
                }
            }
        };
        if (p.tiled) {
            // TIFF wants tile sides in multiples of 16.
            const uint32_t tw = 16, th = 16;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
            TIFFSetField(t, TIFFTAG_TILELENGTH, th);
            // A tile spans 16 rows, so the whole page is laid out before it is cut up.
            std::vector<uint8_t> all(line * p.height);
            for (uint32_t y = 0; y < p.height; ++y)
                row(y, all.data() + y * line);
            const size_t bpp = bilevel ? 0 : p.samplesPerPixel;
            std::vector<uint8_t> tile(TIFFTileSize(t));
            for (uint32_t ty = 0; ty < p.height; ty += th)
                for (uint32_t tx = 0; tx < p.width; tx += tw) {
                    // Tiles at the right and bottom edges keep zeros outside the page.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = 0; y < th && ty + y < p.height; ++y)
                        for (uint32_t x = 0; x < tw && tx + x < p.width; ++x)
                            for (size_t c = 0; c < bpp; ++c)
                                tile[(y * tw + x) * bpp + c] = all[(ty + y) * line + (tx + x) * bpp + c];
                    TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
                }
        } else {
            // 0 means the whole page in one strip, and then its offset sits directly in the entry,
            // where the tests patch it.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height);
            std::vector<uint8_t> buf(line);
            for (uint32_t y = 0; y < p.height; ++y) {
                row(y, buf.data());
                TIFFWriteScanline(t, buf.data(), y, 0);
            }
        }
        // Ends the page and starts the next with no tags set, hence the full list in each round.
        TIFFWriteDirectory(t);
    }
    // Has to come before the read, as closing writes out what is still buffered.
    TIFFClose(t);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::remove(path);
    return all.str();
}

// Past the end it gives 0, which a directory walk takes for the end of the chain.
uint32_t Get32(const std::string &b, size_t at)
{
    if (at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(b.data() + at);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

static uint16_t Get16(const std::string &b, size_t at)
{
    if (at + 2 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(b.data() + at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Put16(std::string &b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Overwrites four bytes that must already exist; the string does not grow.
void Put32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::vector<uint32_t> IfdOffsets(const std::string &tiff, size_t max)
{
    std::vector<uint32_t> out;
    // The first offset is at byte 4 of the header. Visited offsets are not remembered, so only max
    // ends the walk in a part that loops.
    for (uint32_t off = Get32(tiff, 4); off && off + 2 <= tiff.size() && out.size() < max;) {
        out.push_back(off);
        off = Get32(tiff, NextPointerAt(tiff, off));
    }
    return out;
}

size_t NextPointerAt(const std::string &tiff, uint32_t ifd)
{
    // A 2-byte count, then 12 bytes an entry: 15 entries at offset 8 put the pointer at 190.
    return ifd + 2 + size_t{Get16(tiff, ifd)} * 12;
}

size_t EntryValueAt(const std::string &tiff, uint32_t ifd, uint16_t tag)
{
    const uint16_t n = Get16(tiff, ifd);
    for (uint16_t i = 0; i < n; ++i) {
        // An entry is tag, type, count and value, with the value 8 bytes in. Values over 4 bytes
        // are stored elsewhere and the slot holds their offset.
        const size_t e = ifd + 2 + size_t{i} * 12;
        if (Get16(tiff, e) == tag)
            return e + 8;
    }
    // Means no such tag; a real slot cannot be at 0, where the header is.
    return 0;
}

} // namespace kqz::pagestest
