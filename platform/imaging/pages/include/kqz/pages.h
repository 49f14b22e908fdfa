/*
 * The imaging layer's page library: pages of document parts, without windows.
 *
 * A part is a byte string from outside: anything may be in it. The library
 * reads a TIFF part's page directory from memory (never a temporary file),
 * decodes one page when asked into a plain pixel buffer, writes pages back as
 * a multi-page TIFF (bilevel pages G4, grey and colour pages LZW), tells a
 * content class's format, and reads and writes the layer's annotation format.
 * All TIFF work is libtiff's; its messages go into the results here, never to
 * the standard streams.
 *
 * Everything a page directory says is checked before anything is allocated
 * or decoded, against the limits below: a page that passes them, whose strips
 * or tiles lie beyond the part, whose compression is unknown or whose data is
 * truncated is a placeholder page that says why it cannot be shown; the pages
 * before and after it stay. A directory chain that loops or leaves the part
 * ends the directory there, with the damage noted.
 *
 * Every function may be called from any thread at once.
 */
#ifndef KQZ_PAGES_H
#define KQZ_PAGES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::pages {

// ---- limits ---------------------------------------------------------------------

constexpr uint32_t kMaxSide = 20000;                // a side of this many pixels or more is refused
constexpr uint64_t kMaxDecodedBytes = 512ull << 20; // a decoded page of this size or more is refused
constexpr size_t kMaxPages = 10000;                 // pages read from one part; the rest are left
constexpr size_t kMaxPartBytes = size_t{64} << 20;  // the largest part the layer takes
constexpr size_t kMaxAnnotations = 100000;          // records in one annotation part
constexpr size_t kMaxAnnotationText = 1023;         // bytes of UTF-8 text in one annotation

// ---- formats of content classes -------------------------------------------------

enum class Format {
    Tiff,           // a (multi-page) TIFF file: this library's pages
    Image,          // an image file Qt's readers decode (JPEG, PNG, BMP, GIF)
    NotDisplayable, // anything else: one placeholder page naming its class
};

// The layer's class table: TIFF for classes 1, 2, 11 to 15, 31, 50 and 51; the other
// classes by the signature of their bytes (a TIFF, JPEG, PNG, BMP or GIF file is
// shown as what it is), anything else not displayable.
Format FormatOf(uint32_t contentClass, std::string_view bytes);
bool IsTiffClass(uint32_t contentClass);
// What the bytes are by their signature alone.
Format Sniff(std::string_view bytes);

// ---- page directory ---------------------------------------------------------------

struct PageEntry {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0;
    uint16_t compression = 0, photometric = 0;
    uint32_t xDpi = 0, yDpi = 0; // 0 when the page does not say
    bool ok = false;             // false: a placeholder page
    std::string reason;          // then why it cannot be shown
};

struct Directory {
    std::vector<PageEntry> pages;
    bool damaged = false; // the chain ended early, or a page is a placeholder
    std::string note;     // what ended the chain, when it did
    size_t Placeholders() const;
};

// Reads the page directory of a TIFF part. Bytes that are no TIFF at all give one
// placeholder page.
Directory ReadDirectory(std::string_view part);

// ---- decoded pages --------------------------------------------------------------

enum class PixelFormat {
    Bilevel, // 1 bit a pixel, the leftmost in the high bit; 1 is black
    Grey8,   // 0 black, 255 white
    Rgb32,   // 0xFFRRGGBB in host order
};

struct Pixels {
    PixelFormat format = PixelFormat::Grey8;
    uint32_t width = 0, height = 0, bytesPerLine = 0;
    uint32_t xDpi = 0, yDpi = 0;
    std::vector<uint8_t> data; // height * bytesPerLine bytes, rows from the top
};

struct Decoded {
    bool ok = false;
    Pixels pixels;
    std::string reason; // when not ok
};

// Told on the decoding thread, as a bilevel or grey page in strips is decoded, that rows
// [0, rows) of px are final (1 black for bilevel, 0 black for grey, as they stay): the
// memory they are in is the decoded page's (px.data moves into the result as it is). px.data
// is valid until a last call with kRowsEnd, which comes in every case once rows were told,
// before DecodePage returns: from then on the rows are read through the result alone. The
// rows are told in rising order, the page's height last when the whole page decoded; the
// pages of other kinds are not told about.
constexpr uint32_t kRowsEnd = UINT32_MAX;
using RowsDecoded = std::function<void(const Pixels &px, uint32_t rows)>;

// Decodes page `index` (from 0) of a TIFF part; one that cannot be shown is not ok and
// says why. Only this page is read.
Decoded DecodePage(std::string_view part, size_t index, const RowsDecoded &rows = {});

// Bytes per line and the buffer size of a page of this format, or 0 past the limits.
uint64_t DecodedSize(PixelFormat format, uint32_t width, uint32_t height);

// ---- writer -----------------------------------------------------------------------

// Writes the pages as one TIFF file: bilevel pages G4, grey and colour pages LZW.
// Empty (and a reason) when a page is empty, past the limits or inconsistent.
struct Written {
    bool ok = false;
    std::string bytes;
    std::string reason;
};
Written WriteTiff(const std::vector<const Pixels *> &pages);
// How bilevel pages are coded: G4, or one-dimensional G3 in a TIFF class F file (fax).
enum class BilevelCoding { G4, G3ClassF };
Written WriteTiff(const std::vector<const Pixels *> &pages, BilevelCoding bilevel);
// The coding of a content class's bilevel pages: class 12 (fax) G3 class F, the others G4.
constexpr uint32_t kFaxClass = 12;
BilevelCoding BilevelCodingOf(uint32_t contentClass);

// ---- annotations ------------------------------------------------------------------

enum class AnnotationKind : uint16_t { Note = 1, Highlight = 2, Line = 3 };

// Positions and sizes in the page's pixels; a line runs from (x, y) to (x + cx, y + cy),
// the other kinds cover the rectangle of non-negative size at (x, y).
struct Annotation {
    uint32_t page = 1; // from 1
    AnnotationKind kind = AnnotationKind::Note;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t colour = 0xFFFF00; // 0x00RRGGBB
    std::string text;           // UTF-8, at most kMaxAnnotationText bytes
};

// Whether an annotation may be written: page 1 or more, a known kind, positions within
// 0 to kMaxSide, sizes that stay within them, text within its limit, colour 24 bits.
bool AnnotationValid(const Annotation &a);

// Writes the annotations in the layer's format (README of platform/imaging); empty
// when one of them is not valid.
std::string EncodeAnnotations(const std::vector<Annotation> &annotations);

enum class AnnotationResult {
    Ok,
    BadHeader, // not this format, or a version this library does not read: nothing read
    BadRecord, // a record does not fit: the records before it are in the result
};
struct AnnotationsRead {
    AnnotationResult result = AnnotationResult::BadHeader;
    std::vector<Annotation> annotations;
    size_t badRecord = 0; // the index of the refused record
};
AnnotationsRead DecodeAnnotations(std::string_view bytes);

} // namespace kqz::pages

#endif
