/*
 * libtiff over memory: a part's bytes opened for reading, a growing string for
 * writing, and libtiff's messages caught per handle (never the standard streams).
 */
#ifndef KQZ_PAGES_MEMTIFF_H
#define KQZ_PAGES_MEMTIFF_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kqz::pages::detail {

// What libtiff said about one handle: its first error, for the reason a page gives.
struct Messages {
    std::string firstError;
    bool failed = false;
};

struct TiffCloser {
    void operator()(TIFF *t) const;
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The bytes being read; they outlive the handle.
struct MemIn {
    std::string_view bytes;
    uint64_t pos = 0;
};

// The file being written.
struct MemOut {
    std::string bytes;
    uint64_t pos = 0;
};

// Opens the bytes for reading (no memory mapping: every read goes through the bounded
// reader). Null when libtiff refuses them; then msgs says why.
TiffPtr OpenRead(MemIn &in, Messages &msgs);
TiffPtr OpenWrite(MemOut &out, Messages &msgs);

} // namespace kqz::pages::detail

#endif
