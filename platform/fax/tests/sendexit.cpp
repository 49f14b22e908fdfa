/*
 * A send exit for the send dialog's tests, built as KQZNFAXD: it renders each
 * record as three pages, of which it writes the selected ones into the file as a
 * fax of that many pages, and writes one line per record into LOG/send.calls
 * under the root: the record's name and its first three selection bytes. With
 * no page selected in any record it answers 8178 and writes no file.
 */
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kqz/faxrec.h"

namespace fax = kqz::fax;

namespace {

constexpr uint32_t kPagesPerDocument = 3;
constexpr uint16_t kNothingSelected = 8178;

bool WriteFax(const char *file, uint32_t pages)
{
    TIFF *t = TIFFOpen(file, "w");
    if (t == nullptr)
        return false;
    const std::vector<uint8_t> row(8, 0);
    for (uint32_t p = 0; p < pages; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
        for (uint32_t y = 0; y < 8; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t *>(row.data()), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint16_t Qx3SendFax(uint16_t count, const void *records,
                                                                      const char *file)
{
    const auto *first = static_cast<const uint8_t *>(records);
    const auto length = fax::RequestLength(first, count);
    const auto decoded = length ? fax::DecodeRequest({first, *length}, count) : std::nullopt;
    if (!decoded)
        return 8282;
    const char *root = std::getenv("KQZROOT");
    std::FILE *log = std::fopen((std::string(root ? root : ".") + "/LOG/send.calls").c_str(), "a");
    uint32_t pages = 0;
    for (const fax::SendRecord &r : *decoded) {
        for (uint32_t p = 1; p <= kPagesPerDocument; ++p)
            if (r.selection[p - 1] != 0 && fax::PageSelected(r.selection, p))
                ++pages;
        if (log)
            std::fprintf(log, "%s|%c%c%c\n", r.name.c_str(), r.selection[0] ? r.selection[0] : '0',
                         r.selection[1] ? r.selection[1] : '0', r.selection[2] ? r.selection[2] : '0');
    }
    if (log)
        std::fclose(log);
    if (pages == 0)
        return kNothingSelected;
    return WriteFax(file, pages) ? 0 : 1;
}
