/*
 * Mutated parts through the page library. The first byte chooses: a part of any
 * bytes through the page directory and the decoder, or annotation bytes through
 * the reader; or, so that the fuzzer reaches deep into well-formed files, a good
 * three-page TIFF (G4, grey LZW, colour LZW) or a good annotation part with the
 * rest of the input as patches (two bytes of offset, one byte of value, repeated).
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kqz/pages.h"

namespace {

namespace pages = kqz::pages;

pages::Pixels Page(pages::PixelFormat f, uint32_t w, uint32_t h)
{
    pages::Pixels p;
    p.format = f;
    p.width = w;
    p.height = h;
    p.bytesPerLine = static_cast<uint32_t>(pages::DecodedSize(f, w, h) / h);
    p.data.resize(size_t{p.bytesPerLine} * h);
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = static_cast<uint8_t>(i * 37 + i / 11);
    return p;
}

const std::string &GoodTiff()
{
    static const std::string bytes = [] {
        const pages::Pixels a = Page(pages::PixelFormat::Bilevel, 61, 23);
        const pages::Pixels b = Page(pages::PixelFormat::Grey8, 17, 9);
        const pages::Pixels c = Page(pages::PixelFormat::Rgb32, 9, 13);
        return pages::WriteTiff({&a, &b, &c}).bytes;
    }();
    return bytes;
}

const std::string &GoodAnnotations()
{
    static const std::string bytes =
        pages::EncodeAnnotations({{1, pages::AnnotationKind::Note, 10, 20, 30, 40, 0xFFFF00, "a note"},
                                  {2, pages::AnnotationKind::Line, 100, 100, -50, 20, 0xFF0000, ""},
                                  {3, pages::AnnotationKind::Highlight, 0, 0, 5, 5, 0x00FF00, "x"}});
    return bytes;
}

std::string Patched(const std::string &good, std::string_view patches)
{
    std::string b = good;
    for (size_t i = 0; i + 3 <= patches.size(); i += 3) {
        const size_t at =
            (static_cast<uint8_t>(patches[i]) | static_cast<uint8_t>(patches[i + 1]) << 8) % (b.size() + 1);
        if (at == b.size())
            b.resize(static_cast<uint8_t>(patches[i + 2]) % (b.size() + 1)); // a cut
        else
            b[at] = patches[i + 2];
    }
    return b;
}

void Annotations(std::string_view part)
{
    const pages::AnnotationsRead read = pages::DecodeAnnotations(part);
    // What was read is valid, so it writes and reads back the same.
    const std::string again = pages::EncodeAnnotations(read.annotations);
    const pages::AnnotationsRead back = pages::DecodeAnnotations(again);
    if (again.empty() || back.result != pages::AnnotationResult::Ok ||
        back.annotations.size() != read.annotations.size())
        __builtin_trap();
}

void Tiff(std::string_view part)
{
    const pages::Directory dir = pages::ReadDirectory(part);
    for (size_t i = 0; i < dir.pages.size() && i < 8; ++i) {
        // Pages near the limits decode correctly but slowly; the limits are the tests' business.
        if (!dir.pages[i].ok || uint64_t{dir.pages[i].width} * dir.pages[i].height > (uint64_t{1} << 22))
            continue;
        const pages::Decoded page = pages::DecodePage(part, i);
        if (page.ok && page.pixels.data.size() != size_t{page.pixels.bytesPerLine} * page.pixels.height)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] & 3) {
    case 0: Tiff(rest); break;
    case 1: Annotations(rest); break;
    case 2: Tiff(Patched(GoodTiff(), rest)); break;
    default: Annotations(Patched(GoodAnnotations(), rest)); break;
    }
    return 0;
}
