// Images are written through libtiff's file interface to a temporary file and
// read back for the memory form: the library's memory-stream interface varies
// between its versions, its file interface does not.
#include "tifffix.h"

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
// One bit per pixel: 64 / 8 = 8 bytes a row. The division drops a remainder, so the width has to
// stay a multiple of 8.
constexpr uint32_t kRowBytes = kWidth / 8;

// Silences libtiff's warnings about tags it doesn't know.
void Quiet(const char *, const char *, va_list) {}

bool WritePages(TIFF *tif, int cPages)
{
    std::vector<unsigned char> row(kRowBytes);
    for (int page = 0; page < cPages; ++page) {
        // The tags are set again for every page because TIFFWriteDirectory ends one directory and
        // starts the next one empty.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Page numbers count from 0. The casts matter because TIFFSetField takes variable
        // arguments and cannot convert them itself.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(cPages));
        for (uint32_t y = 0; y < kHeight; ++y) {
            // A set bit is black under MINISWHITE, so 0xFF is eight black pixels. On page 0, bytes
            // 0, 3 and 6 are black in row 0, and bytes 2 and 5 in row 1.
            for (uint32_t x = 0; x < kRowBytes; ++x)
                row[x] = static_cast<unsigned char>((x + y + static_cast<uint32_t>(page) * 7u) % 3 == 0 ? 0xFF : 0x00);
            if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
                return false;
        }
        if (!TIFFWriteDirectory(tif))
            return false;
    }
    return true;
}

} // namespace

extern "C" {

int KqzTiffWriteFile(const char *pszPath, int cPages)
{
    if (!pszPath || cPages < 1)
        return -1;
    TIFFSetWarningHandler(Quiet);
    TIFF *tif = TIFFOpen(pszPath, "w");
    if (!tif)
        return -1;
    // The result is kept so that the file is closed after a failed page too.
    const bool ok = WritePages(tif, cPages);
    TIFFClose(tif);
    return ok ? 0 : -1;
}

int KqzTiffWriteMemory(int cPages, unsigned char **ppb, size_t *pcb)
{
    if (!ppb || !pcb)
        return -1;
    // A writable array, since mkstemp puts the real name in place of the X's.
    char path[] = "/tmp/kqztiffXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return -1;
    ::close(fd);
    int rc = KqzTiffWriteFile(path, cPages);
    std::FILE *f = rc == 0 ? std::fopen(path, "rb") : nullptr;
    // Back to failure until the copy is complete; only then does 0 go out.
    rc = -1;
    if (f) {
        std::vector<unsigned char> bytes;
        unsigned char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
        // The caller releases the buffer with free, so the bytes move from the vector into
        // malloc'ed memory. When malloc fails, *ppb is null and *pcb is untouched.
        if (!bytes.empty() && (*ppb = static_cast<unsigned char *>(std::malloc(bytes.size())))) {
            std::memcpy(*ppb, bytes.data(), bytes.size());
            *pcb = bytes.size();
            rc = 0;
        }
    }
    ::unlink(path);
    return rc;
}

int KqzTiffCountPages(const char *pszPath)
{
    if (!pszPath)
        return -1;
    TIFFSetWarningHandler(Quiet);
    // A file that is no TIFF is an expected answer here, not worth a message. The handler is
    // global to the process and stays set after the return.
    TIFFSetErrorHandler(Quiet);
    TIFF *tif = TIFFOpen(pszPath, "r");
    if (!tif)
        return -1;
    int pages = 0;
    // TIFFOpen has already read the first directory, so it is counted before moving on. With three
    // pages TIFFReadDirectory succeeds twice, then fails, giving 3.
    do {
        ++pages;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

} // extern "C"
