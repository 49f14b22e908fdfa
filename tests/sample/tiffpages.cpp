// Scanned pages as a scanner at 300 dpi would give them: A4, one bit per
// pixel, G4 compressed, with lines of "text" and a frame, different on each
// page so that no two pages compare equal.
#include "sample.h"

#include <tiffio.h>

#include <memory>
#include <vector>

namespace kqz::sample {
namespace {

constexpr uint32_t kWidth = 2480;  // 210 mm at 300 dpi
constexpr uint32_t kHeight = 3508; // 297 mm
constexpr float kDpi = 300.0f;

struct TiffClose {
    void operator()(TIFF *t) const { TIFFClose(t); }
};

// Whether the pixel is black: a frame, and lines of words whose lengths
// follow the page and the seed.
bool Black(uint32_t x, uint32_t y, int page, int seed)
{
    if ((x >= 150 && x < 160) || (x >= kWidth - 160 && x < kWidth - 150) || (y >= 150 && y < 160) ||
        (y >= kHeight - 160 && y < kHeight - 150))
        return x >= 150 && x < kWidth - 150 && y >= 150 && y < kHeight - 150;
    if (x < 300 || x >= kWidth - 300 || y < 400 || y >= kHeight - 400)
        return false;
    const uint32_t line = (y - 400) / 90, inLine = (y - 400) % 90;
    if (inLine >= 40)
        return false;
    const uint32_t word = (x - 300) / 160, inWord = (x - 300) % 160;
    const uint32_t len = 40 + ((line * 7 + word * 13 + static_cast<uint32_t>(page * 31 + seed * 17)) % 110);
    return inWord < len;
}

} // namespace

int WriteScannedPages(const std::string &path, int pages, int seed)
{
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif)
        return -1;
    std::vector<unsigned char> row((kWidth + 7) / 8);
    for (int p = 0; p < pages; ++p) {
        TIFF *t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, kDpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, kDpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
        for (uint32_t y = 0; y < kHeight; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < kWidth; ++x)
                if (Black(x, y, p, seed))
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
                return -1;
        }
        if (!TIFFWriteDirectory(t))
            return -1;
    }
    return 0;
}

} // namespace kqz::sample
