/*
 * TIFF parts for the tests, made with libtiff, and the means to cut and patch them.
 */
#ifndef KQZ_PAGES_TIFFMAKE_H
#define KQZ_PAGES_TIFFMAKE_H

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::pagestest {

struct PageSpec {
    uint32_t width = 64, height = 48;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1;
    uint16_t compression = COMPRESSION_CCITTFAX4;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint32_t dpi = 300;
    uint32_t seed = 0;
    uint32_t rowsPerStrip = 0; // 0: the whole page in one strip
    bool tiled = false;
};

// The pattern a page holds: for bilevel pages whether (x, y) is black, for grey pages
// its darkness-free grey (0 black), for colour pages 0xRRGGBB.
bool PatternBlack(uint32_t x, uint32_t y, uint32_t seed);
uint8_t PatternGrey(uint32_t x, uint32_t y, uint32_t seed);
uint32_t PatternRgb(uint32_t x, uint32_t y, uint32_t seed);

// A multi-page TIFF (little-endian, classic), written by libtiff.
std::string MakeTiff(const std::vector<PageSpec> &pages);

// The directories of a classic little-endian TIFF, in chain order (at most `max`).
std::vector<uint32_t> IfdOffsets(const std::string &tiff, size_t max = 64);
// The place of the value field of an entry with `tag` in the directory at `ifd` (0: none).
size_t EntryValueAt(const std::string &tiff, uint32_t ifd, uint16_t tag);
// The place of the directory's next-directory pointer.
size_t NextPointerAt(const std::string &tiff, uint32_t ifd);
void Put16(std::string &b, size_t at, uint16_t v);
void Put32(std::string &b, size_t at, uint32_t v);
uint32_t Get32(const std::string &b, size_t at);

} // namespace kqz::pagestest

#endif
