/*
 * The first byte chooses: the rest of the input as a profile file through the
 * reader (and, when it reads, through the writer and back); or as frames: up
 * to three frame parameter records of 21 bytes (format, last frame, bytes per
 * line, pixels per line, lines, depth: one byte, one byte, then 32-bit
 * little-endian, pixels and lines cut to sizes that run quickly), each
 * followed by a 16-bit length and that many bytes of the frame, fed in pieces
 * whose sizes the input gives too.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frames.h"
#include "scanprof.h"

namespace {

namespace scan = kqz::scan;

struct Reader {
    const uint8_t *p;
    size_t n;
    bool Take(size_t k, const uint8_t **out)
    {
        if (n < k)
            return false;
        *out = p;
        p += k;
        n -= k;
        return true;
    }
    uint32_t U32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24; }
};

void Profile(const uint8_t *data, size_t size)
{
    const scan::ProfileRead r = scan::DecodeProfile(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!r.ok)
        return;
    const std::string again = scan::EncodeProfile(r.profile);
    const scan::ProfileRead back = scan::DecodeProfile(again);
    if (!back.ok || !(back.profile == r.profile))
        __builtin_trap(); // what the reader takes, the writer writes and the reader takes again
}

void Frames(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    scan::PageAssembler a(300, 300);
    for (int frame = 0; frame < 3; ++frame) {
        const uint8_t *h;
        if (!in.Take(21, &h))
            break;
        scan::FrameParams p;
        p.format = static_cast<int8_t>(h[0]);
        p.lastFrame = h[1] & 1;
        p.bytesPerLine = static_cast<int32_t>(in.U32(h + 2));
        p.pixelsPerLine = static_cast<int32_t>(in.U32(h + 6));
        p.lines = static_cast<int32_t>(in.U32(h + 10));
        p.depth = static_cast<int32_t>(in.U32(h + 14));
        // Large sizes are refused or take long to fill: keep most of them small.
        if (h[18] & 1) {
            p.pixelsPerLine = p.pixelsPerLine % 300;
            p.bytesPerLine = p.bytesPerLine % 2000;
            if (p.lines > 0)
                p.lines = p.lines % 300;
        }
        if (!a.BeginFrame(p))
            break;
        const uint8_t *len;
        if (!in.Take(2, &len))
            break;
        size_t bytes = len[0] | len[1] << 8;
        bytes = bytes > in.n ? in.n : bytes;
        const size_t piece = h[19] ? h[19] : 1;
        const uint8_t *body;
        if (!in.Take(bytes, &body))
            break;
        for (size_t at = 0; at < bytes && !a.Refused(); at += piece)
            a.Feed(body + at, bytes - at < piece ? bytes - at : piece);
        if (!(h[20] & 1) || !a.EndFrame())
            break;
    }
    if (a.Complete()) {
        const kqz::pages::Pixels page = a.TakePage();
        const kqz::pages::Written w = kqz::pages::WriteTiff({&page}, (size & 1) ? kqz::pages::BilevelCoding::G3ClassF
                                                                                : kqz::pages::BilevelCoding::G4);
        if (!w.ok)
            __builtin_trap(); // a page the converter made is one the writer writes
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        Profile(data + 1, size - 1);
    else
        Frames(data + 1, size - 1);
    return 0;
}
