/*
 * Copies pages into a new in-memory TIFF file strip by strip through libtiff, leaving their G4
 * coding as it is. MayCopyCoded judges a page by its directory entry, before a file is opened;
 * CopyCoded then opens each part, selects the page and has CopyPage test its layout, set the new
 * directory's fields and move the raw strips. The first page that fails ends the copy with a
 * reason and no bytes, so a caller can decode the pages instead.
 */
#include "coded.h"

#include "memtiff.h"

#include <tiffio.h>

#include <algorithm>
#include <string>

namespace kqz::ws {

namespace detail = pages::detail;

namespace {

// T must be the type libtiff stores for the tag, since TIFFGetField writes through an untyped
// pointer. A tag the file does not set gives `otherwise`.
template <typename T>
T Field(TIFF *t, ttag_t tag, T otherwise)
{
    T v{};
    return TIFFGetField(t, tag, &v) == 1 ? v : otherwise;
}

// One page of `in` (its current directory) appended to `out` with its strips as they are.
bool CopyPage(TIFF *in, TIFF *out, uint16_t number, uint16_t count, std::string &why)
{
    const auto width = Field<uint32_t>(in, TIFFTAG_IMAGEWIDTH, 0), height = Field<uint32_t>(in, TIFFTAG_IMAGELENGTH, 0);
    const auto rows = Field<uint32_t>(in, TIFFTAG_ROWSPERSTRIP, height);
    const auto photometric = Field<uint16_t>(in, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    const uint32_t strips = TIFFNumberOfStrips(in);
    // Width, height and rows are tested before the division. Height 2200 with 64 rows a strip
    // needs 2199 / 64 + 1 = 35 strips; the smaller of rows and height makes a huge ROWSPERSTRIP
    // mean one strip.
    const bool fits = !TIFFIsTiled(in) && Field<uint16_t>(in, TIFFTAG_COMPRESSION, 0) == COMPRESSION_CCITTFAX4 &&
                      Field<uint16_t>(in, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
                      Field<uint16_t>(in, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                      Field<uint16_t>(in, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_CONTIG &&
                      Field<uint16_t>(in, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == FILLORDER_MSB2LSB &&
                      Field<uint16_t>(in, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == ORIENTATION_TOPLEFT &&
                      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) && width &&
                      height && rows && strips == (height - 1) / std::min(rows, height) + 1;
    if (!fits) {
        why = "a page that is not laid out as G4 strips";
        return false;
    }
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(out, TIFFTAG_PAGENUMBER, number, count);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    float x = 0, y = 0;
    if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(in, TIFFTAG_YRESOLUTION, &y) == 1) {
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, Field<uint16_t>(in, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH));
        TIFFSetField(out, TIFFTAG_XRESOLUTION, x);
        TIFFSetField(out, TIFFTAG_YRESOLUTION, y);
    }
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // Set after the compression, because libtiff knows this tag only once the G4 codec is chosen.
    if (const auto options = Field<uint32_t>(in, TIFFTAG_T6OPTIONS, 0))
        TIFFSetField(out, TIFFTAG_T6OPTIONS, options);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    std::string strip;
    for (uint32_t s = 0; s < strips; ++s) {
        // The page's directory was read within the part's limits: its strips lie inside the part.
        const uint64_t size = TIFFGetStrileByteCount(in, s);
        // Tested before the resize, so a wrong count in the file cannot ask for a huge buffer.
        if (size == 0 || size > pages::kMaxPartBytes) {
            why = "a strip that is empty or past the limits";
            return false;
        }
        strip.resize(size);
        const auto n = static_cast<tmsize_t>(size);
        if (TIFFReadRawStrip(in, s, strip.data(), n) != n || TIFFWriteRawStrip(out, s, strip.data(), n) != n) {
            why = "a strip cannot be copied";
            return false;
        }
    }
    // Ends this page's directory; the fields set next belong to the following page.
    if (!TIFFWriteDirectory(out)) {
        why = "a page cannot be written";
        return false;
    }
    return true;
}

} // namespace

bool MayCopyCoded(const pages::PageEntry &e)
{
    return e.ok && e.compression == COMPRESSION_CCITTFAX4 && e.bitsPerSample == 1 && e.samplesPerPixel == 1;
}

pages::Written CopyCoded(const std::vector<CodedPage> &list)
{
    pages::Written w;
    if (list.empty() || list.size() > pages::kMaxPages) {
        w.reason = "no pages, or more than the layer writes";
        return w;
    }
    // Declared before `tif`, so on an early return the TIFF handle closes first, while its buffer
    // and messages still exist.
    detail::MemOut out;
    detail::Messages outMsgs;
    detail::TiffPtr tif = detail::OpenWrite(out, outMsgs);
    if (!tif) {
        w.reason = outMsgs.firstError;
        return w;
    }
    const auto count = static_cast<uint16_t>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        detail::MemIn in{list[i].part};
        detail::Messages inMsgs;
        detail::TiffPtr src = detail::OpenRead(in, inMsgs);
        if (!src || !TIFFSetDirectory(src.get(), static_cast<tdir_t>(list[i].index))) {
            w.reason = "a page cannot be read";
            return w;
        }
        if (!CopyPage(src.get(), tif.get(), static_cast<uint16_t>(i), count, w.reason))
            return w;
        // libtiff may report an error through its handler though the calls themselves succeeded,
        // so both message records are looked at after every page.
        if (inMsgs.failed || outMsgs.failed) {
            w.reason = inMsgs.failed ? inMsgs.firstError : outMsgs.firstError;
            return w;
        }
    }
    tif.reset(); // flushes what is left
    if (outMsgs.failed) {
        w.reason = outMsgs.firstError;
        return w;
    }
    w.ok = true;
    w.bytes = std::move(out.bytes);
    return w;
}

} // namespace kqz::ws
