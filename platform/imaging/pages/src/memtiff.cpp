/*
 * Lets libtiff read from a byte view or write into a growing string through callbacks in place of
 * a file. OpenRead and OpenWrite pass their own callbacks to Open, which attaches the message
 * handlers and an allocation cap before libtiff reads or writes anything. The handle keeps the
 * addresses of the MemIn or MemOut and of the Messages, so both must stay in place until the
 * handle is closed. The two seek callbacks share NewPos, which does the range checks on positions.
 */
#include "memtiff.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "kqz/pages.h"

namespace kqz::pages::detail {

namespace {

// Once failed is set, later messages are dropped until the caller resets the Messages, so the
// reason names the first error and not what followed from it.
int OnError(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
{
    auto *msgs = static_cast<Messages *>(user);
    if (msgs && !msgs->failed) {
        // vsnprintf cuts a longer message to 255 characters and still ends it with a zero.
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        msgs->firstError = module && *module ? std::string(module) + ": " + text : std::string(text);
        msgs->failed = true;
    }
    return 1; // handled: the process-wide handler stays silent
}

int OnWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// Messages libtiff gives without a handle go nowhere either.
void SilenceProcessHandlers()
{
    static std::once_flag once;
    // These handlers belong to the whole process, and parts may be opened on several threads at
    // once.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

tmsize_t InRead(thandle_t h, void *buf, tmsize_t n)
{
    auto *in = static_cast<MemIn *>(h);
    // A seek may have left pos past the end; without this test the subtraction below would wrap to
    // a huge count.
    if (n <= 0 || in->pos >= in->bytes.size())
        return 0;
    const uint64_t left = in->bytes.size() - in->pos;
    const uint64_t take = std::min<uint64_t>(left, static_cast<uint64_t>(n));
    std::memcpy(buf, in->bytes.data() + in->pos, take);
    in->pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t NoWrite(thandle_t, void *, tmsize_t)
{
    return 0;
}

// A seek to a place the type cannot hold is refused; one past the end is allowed
// (reading there gives nothing).
bool NewPos(uint64_t cur, uint64_t size, toff_t off, int whence, uint64_t &out)
{
    // UINT64_MAX marks a whence that is none of the three.
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cur : whence == SEEK_END ? size : UINT64_MAX;
    if (base == UINT64_MAX)
        return false;
    // libtiff passes negative relative offsets as their two's complement.
    const auto delta = static_cast<int64_t>(off);
    if (whence == SEEK_SET) {
        out = off;
        return off <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    }
    // Adding 1 before negating gives the magnitude without overflowing on the lowest int64_t. From
    // position 10, an offset of -4 leads to 6, while -11 is refused.
    if (delta < 0 && static_cast<uint64_t>(-(delta + 1)) + 1 > base)
        return false;
    out = base + static_cast<uint64_t>(delta);
    return out <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

toff_t InSeek(thandle_t h, toff_t off, int whence)
{
    auto *in = static_cast<MemIn *>(h);
    uint64_t pos;
    if (!NewPos(in->pos, in->bytes.size(), off, whence, pos))
        return static_cast<toff_t>(-1);
    in->pos = pos;
    return pos;
}

toff_t InSize(thandle_t h)
{
    return static_cast<MemIn *>(h)->bytes.size();
}

int NoClose(thandle_t)
{
    return 0;
}

// Returning 0 says that mapping is not available, so libtiff falls back on the read callback.
int NoMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void NoUnmap(thandle_t, void *, toff_t) {}

// Writing needs a reader too: libtiff goes back over directories it has written to link the next
// one.
tmsize_t OutRead(thandle_t h, void *buf, tmsize_t n)
{
    auto *out = static_cast<MemOut *>(h);
    if (n <= 0 || out->pos >= out->bytes.size())
        return 0;
    const uint64_t take = std::min<uint64_t>(out->bytes.size() - out->pos, static_cast<uint64_t>(n));
    std::memcpy(buf, out->bytes.data() + out->pos, take);
    out->pos += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t OutWrite(thandle_t h, void *buf, tmsize_t n)
{
    auto *out = static_cast<MemOut *>(h);
    if (n <= 0)
        return 0;
    // The sum cannot wrap, because OutSeek and this function keep pos at kMaxPartBytes or less.
    const uint64_t end = out->pos + static_cast<uint64_t>(n);
    if (end > kMaxPartBytes)
        return 0; // a file the layer would not take back
    // The string only grows here, so rewriting an earlier field keeps what follows it, and a gap
    // left by a seek past the end is filled with zeros.
    if (end > out->bytes.size())
        out->bytes.resize(end);
    std::memcpy(out->bytes.data() + out->pos, buf, static_cast<size_t>(n));
    out->pos = end;
    return n;
}

toff_t OutSeek(thandle_t h, toff_t off, int whence)
{
    auto *out = static_cast<MemOut *>(h);
    uint64_t pos;
    if (!NewPos(out->pos, out->bytes.size(), off, whence, pos) || pos > kMaxPartBytes)
        return static_cast<toff_t>(-1);
    out->pos = pos;
    return pos;
}

toff_t OutSize(thandle_t h)
{
    return static_cast<MemOut *>(h)->bytes.size();
}

struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

std::unique_ptr<TIFFOpenOptions, OptionsFree> Options(Messages &msgs)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> o(TIFFOpenOptionsAlloc());
    if (!o)
        return o;
    TIFFOpenOptionsSetErrorHandlerExtR(o.get(), OnError, &msgs);
    TIFFOpenOptionsSetWarningHandlerExtR(o.get(), OnWarning, &msgs);
    // Bounds one allocation inside libtiff, whatever sizes the tags of a part claim.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
    return o;
}

} // namespace

void TiffCloser::operator()(TIFF *t) const
{
    TIFFClose(t);
}

namespace {

TiffPtr Open(const char *mode, thandle_t h, TIFFReadWriteProc rd, TIFFReadWriteProc wr, TIFFSeekProc sk,
             TIFFSizeProc sz, Messages &msgs)
{
    SilenceProcessHandlers();
    auto opts = Options(msgs);
    if (!opts) {
        msgs.failed = true;
        msgs.firstError = "out of memory";
        return nullptr;
    }
    // The options may be freed on return, since libtiff copies the settings into the handle.
    return TiffPtr(TIFFClientOpenExt("part", mode, h, rd, wr, sk, NoClose, sz, NoMap, NoUnmap, opts.get()));
}

} // namespace

TiffPtr OpenRead(MemIn &in, Messages &msgs)
{
    return Open("rm", &in, InRead, NoWrite, InSeek, InSize, msgs);
}

TiffPtr OpenWrite(MemOut &out, Messages &msgs)
{
    return Open("wm", &out, OutRead, OutWrite, OutSeek, OutSize, msgs);
}

} // namespace kqz::pages::detail
