/*
 * Page directories, page decoding and the writer, all through libtiff.
 */
#include "kqz/pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "memtiff.h"

namespace kqz::pages {

using detail::MemIn;
using detail::MemOut;
using detail::Messages;
using detail::TiffPtr;

namespace {

// The count is part of the type: raising it without adding a value would leave a 0 in the table,
// and class 0 would then count as TIFF.
constexpr std::array<uint32_t, 10> kTiffClasses = {1, 2, 11, 12, 13, 14, 15, 31, 50, 51};

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The fallback serves calls that fail without libtiff having given a message.
std::string Said(const Messages &m, const char *fallback)
{
    return m.failed && !m.firstError.empty() ? m.firstError : std::string(fallback);
}

// Decoded pages: 1-bit and 8-bit single-sample pages in strips keep their depth; all
// else goes through libtiff's RGBA reader.
PixelFormat FormatFor(const PageEntry &e, bool tiled)
{
    // Entry and DecodePage both choose through here, so the size that was checked is the size that
    // gets allocated. An 8-bit palette page has one sample but is not grey by its photometric
    // value, so it becomes Rgb32, as do 4-bit grey pages and tiled bilevel ones.
    const bool grey = e.photometric == PHOTOMETRIC_MINISWHITE || e.photometric == PHOTOMETRIC_MINISBLACK;
    if (!tiled && grey && e.samplesPerPixel == 1 && e.bitsPerSample == 1)
        return PixelFormat::Bilevel;
    if (!tiled && grey && e.samplesPerPixel == 1 && e.bitsPerSample == 8)
        return PixelFormat::Grey8;
    return PixelFormat::Rgb32;
}

uint32_t Dpi(TIFF *tif, ttag_t tag)
{
    float res = 0;
    uint16_t unit = RESUNIT_INCH;
    // Written as !(res > 0) so that a NaN is turned away along with zero and negative values.
    if (TIFFGetField(tif, tag, &res) != 1 || !(res > 0) || !std::isfinite(res))
        return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // 118.11 dots per centimetre give 299.9994, rounded to 300 below. Without a unit the two
    // resolutions only state a ratio, so the result is 0, not known.
    const double dpi = unit == RESUNIT_CENTIMETER ? res * 2.54 : unit == RESUNIT_NONE ? 0.0 : res;
    // The range is tested before rounding, so lround gets no value that its result cannot hold.
    return dpi >= 1 && dpi <= 100000 ? static_cast<uint32_t>(std::lround(dpi)) : 0;
}

// The current directory as a page: every value checked before anything is decoded.
PageEntry Entry(TIFF *tif, uint64_t partSize, Messages &msgs)
{
    // ok stays false until the last check has passed, so each early return yields a placeholder.
    // Fields read up to then stay filled in, which lets a refused page still report its size.
    PageEntry e;
    uint32_t w = 0, h = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1) {
        e.reason = "The page does not give its size.";
        return e;
    }
    e.width = w;
    e.height = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &e.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &e.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &e.compression);
    // With no photometric tag the sample count decides: three or more are taken as RGB, fewer as
    // grey with 0 for white.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &e.photometric) != 1)
        e.photometric = e.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    e.xDpi = Dpi(tif, TIFFTAG_XRESOLUTION);
    e.yDpi = Dpi(tif, TIFFTAG_YRESOLUTION);
    if (w == 0 || h == 0) {
        e.reason = "The page is empty.";
        return e;
    }
    if (w >= kMaxSide || h >= kMaxSide) {
        e.reason = "The page is too large to be shown (" + std::to_string(w) + " x " + std::to_string(h) + " pixels).";
        return e;
    }
    if (!TIFFIsCODECConfigured(e.compression)) {
        e.reason = "The page's compression (" + std::to_string(e.compression) + ") is not known.";
        return e;
    }
    const bool tiled = TIFFIsTiled(tif) != 0;
    const PixelFormat fmt = FormatFor(e, tiled);
    // The limit depends on the decoded format: 15000 x 15000 pixels take 225,000,000 bytes as
    // Grey8 and pass, but 900,000,000 as Rgb32, which is over the limit of 536,870,912.
    if (DecodedSize(fmt, w, h) == 0) {
        e.reason = "The page is too large to be shown.";
        return e;
    }
    if (fmt == PixelFormat::Rgb32) {
        // TIFFRGBAImageOK takes no length and expects room for 1024 characters, so this size must
        // not shrink.
        char why[1024] = "";
        if (!TIFFRGBAImageOK(tif, why)) {
            e.reason = std::string("The page's pixels are of a kind that cannot be shown: ") + why;
            return e;
        }
    }
    // A strile is a strip or a tile; libtiff's strile calls take either by the same index.
    const uint32_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (striles == 0) {
        e.reason = "The page has no image data.";
        return e;
    }
    for (uint32_t i = 0; i < striles; ++i) {
        int err = 0;
        const uint64_t off = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
        // The offset is tested first so that partSize - off cannot wrap; adding off and count
        // instead could overflow. In a part of 1000 bytes, a strip at 900 with 200 bytes is
        // refused because only 100 are left. A byte count of 0 is refused as well.
        if (err || count == 0 || off > partSize || count > partSize - off) {
            e.reason = "The page's image data lies beyond the end of the part.";
            return e;
        }
    }
    // libtiff can report an error and still return values, so a message alone is enough to refuse
    // the page.
    if (msgs.failed) {
        e.reason = "The page cannot be read: " + msgs.firstError;
        return e;
    }
    e.ok = true;
    return e;
}

PageEntry Placeholder(std::string reason)
{
    PageEntry e;
    e.reason = std::move(reason);
    return e;
}

// Rows told as they are decoded, this many at a time: a reader of the rows follows closely
// without being woken for each.
constexpr uint32_t kRowsTold = 64;

// A page read a line at a time, each group of lines told when it is final (inverted as the
// page keeps its pixels, when invert says so).
bool ReadLines(TIFF *tif, Pixels &px, bool invert, Messages &msgs, std::string &why, const RowsDecoded &told)
{
    // Lines go strictly from the top down, since libtiff cannot jump about freely within a
    // compressed strip.
    for (uint32_t y = 0; y < px.height; ++y) {
        uint8_t *line = px.data.data() + uint64_t{y} * px.bytesPerLine;
        // A reported error counts as failure even when the call returns success, so damaged rows
        // are not told as final.
        if (TIFFReadScanline(tif, line, y, 0) < 0 || msgs.failed) {
            why = "The page's image data cannot be read: " + Said(msgs, "damaged data");
            return false;
        }
        // The inversion must come before the rows are told, because a listener may read them from
        // that moment on. It covers whole bytes, so the unused bits at the end of a bilevel line
        // flip too.
        if (invert)
            for (uint8_t *b = line, *end = line + px.bytesPerLine; b < end; ++b)
                *b = static_cast<uint8_t>(~*b);
        // A page of 150 rows is told at 64, 128 and 150; the second condition covers a last group
        // that is not full.
        if ((y + 1) % kRowsTold == 0 || y + 1 == px.height)
            told(px, y + 1);
    }
    return true;
}

bool ReadStrips(TIFF *tif, Pixels &px, Messages &msgs, std::string &why)
{
    uint32_t rowsPerStrip = px.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing tag defaults to the largest 32-bit value, meaning one strip for the page, and is
    // brought down to the height. A 0 becomes 1.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, px.height);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    const uint64_t total = px.data.size();
    for (uint32_t s = 0; s < strips; ++s) {
        const uint64_t first = uint64_t{s} * rowsPerStrip;
        // A file may list more strips than its height needs. Stopping here also keeps total - at
        // below from wrapping.
        if (first >= px.height)
            break;
        const uint64_t at = first * px.bytesPerLine;
        // The last strip is usually shorter: with 100 rows and 64 to a strip, the second starts at
        // row 64 and asks for 36 lines, so libtiff is not given room past the buffer.
        const uint64_t want = std::min<uint64_t>(uint64_t{rowsPerStrip} * px.bytesPerLine, total - at);
        if (TIFFReadEncodedStrip(tif, s, px.data.data() + at, static_cast<tmsize_t>(want)) < 0 || msgs.failed) {
            why = "The page's image data cannot be read: " + Said(msgs, "damaged data");
            return false;
        }
    }
    return true;
}

} // namespace

size_t Directory::Placeholders() const
{
    return static_cast<size_t>(std::count_if(pages.begin(), pages.end(), [](const PageEntry &p) { return !p.ok; }));
}

bool IsTiffClass(uint32_t contentClass)
{
    return std::find(kTiffClasses.begin(), kTiffClasses.end(), contentClass) != kTiffClasses.end();
}

Format Sniff(std::string_view b)
{
    // The length is given because these signatures contain a zero byte, at which a view made from
    // the plain literal would end.
    if (StartsWith(b, std::string_view("II*\0", 4)) || StartsWith(b, std::string_view("MM\0*", 4)) ||
        StartsWith(b, std::string_view("II+\0", 4)) || StartsWith(b, std::string_view("MM\0+", 4)))
        return Format::Tiff;
    // Two letters alone would match ordinary text, so BM also needs a minimum length.
    if (StartsWith(b, "\xFF\xD8\xFF") || StartsWith(b, "\x89PNG\r\n\x1A\n") || StartsWith(b, "GIF87a") ||
        StartsWith(b, "GIF89a") || (StartsWith(b, "BM") && b.size() >= 26))
        return Format::Image;
    return Format::NotDisplayable;
}

Format FormatOf(uint32_t contentClass, std::string_view bytes)
{
    // The class wins over the bytes here: a TIFF class with other content is still Tiff, and
    // ReadDirectory then answers with a placeholder.
    if (IsTiffClass(contentClass))
        return Format::Tiff;
    return Sniff(bytes);
}

uint64_t DecodedSize(PixelFormat format, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width >= kMaxSide || height >= kMaxSide)
        return 0;
    // Lines carry no padding beyond whole bytes, so DecodePage can divide the size by the height
    // to get the line length back. A bilevel line of 1001 pixels takes 126 bytes.
    const uint64_t line = format == PixelFormat::Bilevel ? (uint64_t{width} + 7) / 8
                          : format == PixelFormat::Grey8 ? uint64_t{width}
                                                         : uint64_t{width} * 4;
    const uint64_t size = line * height;
    return size < kMaxDecodedBytes ? size : 0;
}

Directory ReadDirectory(std::string_view part)
{
    Directory d;
    // Sets the note and adds a placeholder together, so even a part that cannot be opened has one
    // page to show. The note is copied before the reason is moved away.
    auto broken = [&d](std::string reason) {
        d.damaged = true;
        d.note = reason;
        d.pages.push_back(Placeholder(std::move(reason)));
    };
    if (part.size() > kMaxPartBytes) {
        broken("The part is larger than the layer takes.");
        return d;
    }
    MemIn in{part, 0};
    Messages msgs;
    TiffPtr tif = detail::OpenRead(in, msgs);
    if (!tif) {
        broken("The part is not a TIFF file that can be read: " + Said(msgs, "no page directory"));
        return d;
    }
    // Opening has already read the first directory, so each round records the current page before
    // moving to the next.
    for (;;) {
        d.pages.push_back(Entry(tif.get(), part.size(), msgs));
        // Cleared so that an error on one page does not make the next one a placeholder.
        msgs = {};
        if (TIFFLastDirectory(tif.get()))
            break;
        // Tested after the last-directory check, so a part with exactly kMaxPages pages is not
        // marked damaged.
        if (d.pages.size() >= kMaxPages) {
            d.damaged = true;
            d.note = "The part has more pages than the layer reads.";
            break;
        }
        if (!TIFFReadDirectory(tif.get())) {
            // One placeholder stands for all the pages that cannot be reached. The text is built
            // before broken adds it, so the number is that of the last page listed.
            broken("The pages after page " + std::to_string(d.pages.size()) +
                   " cannot be read: " + Said(msgs, "the page chain is damaged"));
            break;
        }
    }
    if (d.Placeholders() > 0)
        d.damaged = true;
    return d;
}

Decoded DecodePage(std::string_view part, size_t index, const RowsDecoded &rows)
{
    Decoded out;
    if (part.size() > kMaxPartBytes || index >= kMaxPages) {
        out.reason = "There is no such page.";
        return out;
    }
    MemIn in{part, 0};
    Messages msgs;
    TiffPtr tif = detail::OpenRead(in, msgs);
    if (!tif) {
        out.reason = "The part is not a TIFF file that can be read: " + Said(msgs, "no page directory");
        return out;
    }
    // Page 0 is already current after opening, so only later pages need the chain to be walked.
    if (index > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index))) {
        out.reason = "The page cannot be found: " + Said(msgs, "the page chain is damaged");
        return out;
    }
    // Messages from opening and from walking the chain are dropped, so the page is judged by what
    // its own checks and decoding report.
    msgs = {};
    const PageEntry e = Entry(tif.get(), part.size(), msgs);
    if (!e.ok) {
        out.reason = e.reason;
        return out;
    }
    const bool tiled = TIFFIsTiled(tif.get()) != 0;
    Pixels &px = out.pixels;
    px.format = FormatFor(e, tiled);
    px.width = e.width;
    px.height = e.height;
    px.xDpi = e.xDpi;
    px.yDpi = e.yDpi;
    // Not 0 here: Entry accepted the page with the same format and sides, which also rules out a
    // division by a zero height.
    const uint64_t size = DecodedSize(px.format, px.width, px.height);
    px.bytesPerLine = static_cast<uint32_t>(size / px.height);
    std::string why;
    try {
        if (px.format == PixelFormat::Rgb32) {
            // libtiff fills the buffer with its packed pixels, which are turned into ours in place:
            // one page-sized buffer, never two.
            px.data.assign(size, 0);
            auto *raster = reinterpret_cast<uint32_t *>(px.data.data());
            // The orientation asks for rows from the top, as Pixels keeps them; libtiff's plain
            // RGBA call starts at the bottom. The final 1 makes it stop at the first error.
            if (!TIFFReadRGBAImageOriented(tif.get(), px.width, px.height, raster, ORIENTATION_TOPLEFT, 1) ||
                msgs.failed) {
                out.pixels = {};
                out.reason = "The page's image data cannot be read: " + Said(msgs, "damaged data");
                return out;
            }
            // libtiff packs red in the lowest byte, so 0xFF332211 becomes 0xFF112233. The alpha is
            // replaced by 0xFF, whatever the file held.
            for (size_t i = 0; i < size; i += 4) {
                uint32_t v;
                std::memcpy(&v, px.data.data() + i, 4);
                const uint32_t argb = 0xFF000000u | (TIFFGetR(v) << 16) | (TIFFGetG(v) << 8) | TIFFGetB(v);
                std::memcpy(px.data.data() + i, &argb, 4);
            }
        } else {
            // Bilevel pages keep 1 as black, grey pages 0 as black, whatever the file said.
            const bool invert = px.format == PixelFormat::Bilevel ? e.photometric == PHOTOMETRIC_MINISBLACK
                                                                  : e.photometric == PHOTOMETRIC_MINISWHITE;
            px.data.assign(size, 0);
            if (rows) {
                // The listener gets the address of px.data, so the buffer must not be resized or
                // moved until the kRowsEnd call that follows.
                const bool read = ReadLines(tif.get(), px, invert, msgs, why, rows);
                rows(px, kRowsEnd); // before the rows may go
                if (!read) {
                    out.pixels = {};
                    out.reason = why;
                    return out;
                }
            } else {
                // With no listener, whole strips are decoded straight into place and the inversion
                // runs once over the finished buffer.
                if (!ReadStrips(tif.get(), px, msgs, why)) {
                    out.pixels = {};
                    out.reason = why;
                    return out;
                }
                if (invert)
                    for (uint8_t &b : px.data)
                        b = static_cast<uint8_t>(~b);
            }
        }
    } catch (const std::bad_alloc &) {
        // Gives back any buffer already allocated, so a failed result carries no half-filled page.
        out.pixels = {};
        out.reason = "There is not enough memory to show the page.";
        return out;
    }
    out.ok = true;
    return out;
}

Written WriteTiff(const std::vector<const Pixels *> &pages)
{
    return WriteTiff(pages, BilevelCoding::G4);
}

BilevelCoding BilevelCodingOf(uint32_t contentClass)
{
    return contentClass == kFaxClass ? BilevelCoding::G3ClassF : BilevelCoding::G4;
}

Written WriteTiff(const std::vector<const Pixels *> &pages, BilevelCoding bilevel)
{
    Written w;
    if (pages.empty() || pages.size() > kMaxPages) {
        w.reason = "no pages, or more than the layer writes";
        return w;
    }
    for (const Pixels *p : pages) {
        const uint64_t size = p ? DecodedSize(p->format, p->width, p->height) : 0;
        // A line may be longer than needed but not shorter: a bilevel page 1001 pixels wide needs
        // 126 bytes a line, and 128 are accepted. A null page has size 0 and stops the test before
        // p is used. All pages are checked before the file is begun.
        if (size == 0 || p->bytesPerLine < size / p->height || uint64_t{p->bytesPerLine} * p->height > p->data.size()) {
            w.reason = "a page that is empty, past the limits or shorter than its size";
            return w;
        }
    }
    // out and msgs are declared before tif so that they are destroyed after it: on an early
    // return, closing the handle may still write to them.
    MemOut out;
    Messages msgs;
    TiffPtr tif = detail::OpenWrite(out, msgs);
    if (!tif) {
        w.reason = Said(msgs, "the file cannot be made");
        return w;
    }
    // kMaxPages keeps the count and each index within the 16 bits of the page number tag.
    const auto n = static_cast<uint16_t>(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const Pixels &p = *pages[i];
        TIFF *t = tif.get();
        // TIFFWriteDirectory starts a fresh directory after each page, so every field has to be
        // set again here.
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), n);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (p.xDpi && p.yDpi) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(p.xDpi));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(p.yDpi));
        }
        // Holds one row as the file wants it, without line padding. The copy also protects the
        // caller's pixels, since libtiff's horizontal predictor changes the row it is given.
        std::vector<uint8_t> row;
        switch (p.format) {
        case PixelFormat::Bilevel:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            // Matches Pixels, where 1 is black, so the rows are written without inversion.
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            if (bilevel == BilevelCoding::G3ClassF) {
                // Class F: modified Huffman rows, the fax fields a fax reader looks for.
                TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
                // The fax fields are known to libtiff only once the fax compression is set, so
                // they must follow it. Options of 0 select one-dimensional coding.
                TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
                TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
                TIFFSetField(t, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
                TIFFSetField(t, TIFFTAG_BADFAXLINES, 0u);
                TIFFSetField(t, TIFFTAG_CONSECUTIVEBADFAXLINES, 0u);
                // Used when either resolution is unknown; otherwise the values set above stand.
                if (!p.xDpi || !p.yDpi) {
                    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
                    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
                }
            } else
                TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
            row.resize((p.width + 7) / 8);
            break;
        case PixelFormat::Grey8:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // Belongs to the LZW codec and so comes after the compression. Storing differences
            // between neighbouring pixels usually makes smooth areas pack better.
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            // The default is worked out from the width, depth, samples and compression, so those
            // must be set first.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            row.resize(p.width);
            break;
        case PixelFormat::Rgb32:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            row.resize(size_t{p.width} * 3);
            break;
        }
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t *src = p.data.data() + size_t{y} * p.bytesPerLine;
            if (p.format == PixelFormat::Rgb32) {
                for (uint32_t x = 0; x < p.width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, src + size_t{x} * 4, 4);
                    // Shifting the host-order value gives the same result on either byte order:
                    // 0xFF112233 is written as 11, 22, 33, and the top byte is left out.
                    row[size_t{x} * 3] = static_cast<uint8_t>(v >> 16);
                    row[size_t{x} * 3 + 1] = static_cast<uint8_t>(v >> 8);
                    row[size_t{x} * 3 + 2] = static_cast<uint8_t>(v);
                }
            } else {
                std::memcpy(row.data(), src, row.size());
            }
            if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
                w.reason = Said(msgs, "a row cannot be written");
                return w;
            }
        }
        // Also stops on an error that was only reported, such as one from a row whose call
        // returned success.
        if (!TIFFWriteDirectory(t) || msgs.failed) {
            w.reason = Said(msgs, "a page cannot be written");
            return w;
        }
    }
    // Closing must come before the check below and before the bytes are moved out. TIFFClose
    // returns nothing, so msgs is the only sign that the last writes failed.
    tif.reset(); // flushes what is left
    if (msgs.failed) {
        w.reason = Said(msgs, "the file cannot be finished");
        return w;
    }
    w.ok = true;
    w.bytes = std::move(out.bytes);
    return w;
}

} // namespace kqz::pages
