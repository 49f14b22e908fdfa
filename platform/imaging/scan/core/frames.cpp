/*
 * Frames to pages (frames.h). Every line is converted as soon as it is whole,
 * so that no more than the decoded page is ever held.
 */
#include "frames.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kqz::scan {

namespace {

// Inclusive limit of 1,048,576 bytes. BeginFrame reserves a whole line of the size the scanner
// states, so this also bounds that allocation.
constexpr int32_t kLineBytesMax = 1 << 20; // padding beyond this is no scanner's

bool Colour(int32_t f)
{
    return f == kFrameRed || f == kFrameGreen || f == kFrameBlue;
}

// Bytes of one line the pixels and depth need, or 0 for a combination the layer does not read.
size_t LineBytes(int32_t format, int32_t depth, uint32_t ppl)
{
    // Widened first, so that the products below are computed in size_t. One-bit lines round up to
    // whole bytes: 10 pixels need (10 + 7) / 8 = 2.
    const size_t px = ppl;
    switch (format) {
    case kFrameGray: return depth == 1 ? (px + 7) / 8 : depth == 8 ? px : depth == 16 ? px * 2 : 0;
    case kFrameRgb: return depth == 8 ? px * 3 : depth == 16 ? px * 6 : 0;
    case kFrameRed:
    case kFrameGreen:
    case kFrameBlue: return depth == 8 ? px : depth == 16 ? px * 2 : 0;
    default: return 0;
    }
}

// The high byte of a 16-bit sample in the machine's order.
uint8_t High(const uint8_t *p)
{
    // Copied rather than read through a cast pointer, because a sample may lie at an odd address.
    // Shifting the loaded value gives the high byte on either byte order.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<uint8_t>(v >> 8);
}

} // namespace

// Keeps the first reason only and gives up the page and the partial line. From then on BeginFrame,
// Feed and EndFrame all return false. The result is always false, so a caller can refuse and
// return in one statement.
bool PageAssembler::Refuse(std::string why)
{
    if (!refused_) {
        refused_ = true;
        reason_ = std::move(why);
        page_ = {};
        partial_.clear();
        partial_.shrink_to_fit();
    }
    return false;
}

bool PageAssembler::BeginFrame(const FrameParams &p)
{
    if (refused_)
        return false;
    if (inFrame_ || complete_)
        return Refuse("a frame began before the one before it ended");
    if (p.format < kFrameGray || p.format > kFrameBlue)
        return Refuse("the scanner sends a frame format this system does not read");
    // A line count of -1 means the length is not known yet; zero and anything below -1 are
    // refused. The casts to unsigned further down rely on these checks.
    if (p.pixelsPerLine <= 0 || p.lines == 0 || p.lines < -1 || p.bytesPerLine <= 0)
        return Refuse("the scanner's frame parameters do not fit together");
    if (static_cast<uint32_t>(p.pixelsPerLine) >= pages::kMaxSide ||
        (p.lines > 0 && static_cast<uint32_t>(p.lines) >= pages::kMaxSide))
        return Refuse("the page is larger than this system takes");
    const size_t need = LineBytes(p.format, p.depth, static_cast<uint32_t>(p.pixelsPerLine));
    if (need == 0)
        return Refuse("the scanner sends a depth this system does not read for its frame format");
    // More bytes than needed are accepted as padding: a 10-pixel one-bit line needs 2 bytes but
    // may come as 4. ConvertLine never reads the surplus.
    if (static_cast<size_t>(p.bytesPerLine) < need || p.bytesPerLine > kLineBytesMax)
        return Refuse("the scanner's bytes per line do not fit its pixels and depth");
    const auto ppl = static_cast<uint32_t>(p.pixelsPerLine);
    if (!started_) {
        if (p.format == kFrameGray)
            page_.format = p.depth == 1 ? pages::PixelFormat::Bilevel : pages::PixelFormat::Grey8;
        else
            page_.format = pages::PixelFormat::Rgb32;
        // With an unknown length a single line is tested, which checks the width now; Feed checks
        // the height as the page grows.
        const uint32_t h = p.lines > 0 ? static_cast<uint32_t>(p.lines) : 1;
        if (pages::DecodedSize(page_.format, ppl, h) == 0)
            return Refuse("the page is larger than this system takes");
        page_.width = ppl;
        page_.bytesPerLine = static_cast<uint32_t>(pages::DecodedSize(page_.format, ppl, 1));
        page_.xDpi = xDpi_;
        page_.yDpi = yDpi_;
        if (p.lines > 0) {
            page_.height = h;
            // The zero fill matters for three-pass pages, where a pass keeps the channels it does
            // not write.
            page_.data.assign(size_t{page_.bytesPerLine} * h, 0);
        }
        first_ = p;
        started_ = true;
    } else {
        // Only the frames of a three-pass colour page follow a first.
        if (!Colour(first_.format) || !Colour(p.format))
            return Refuse("the scanner sends a further frame for a page of one frame");
        // Each pass writes into the same pixels, so the sizes must agree. Bytes per line may
        // differ, since each frame is cut by its own value.
        if (p.pixelsPerLine != first_.pixelsPerLine || p.lines != first_.lines || p.depth != first_.depth)
            return Refuse("the scanner's colour frames differ in size");
    }
    if (Colour(p.format)) {
        // Red gives bit 1. EndFrame waits for the value 7, so the three colour formats must stay
        // consecutive, starting at kFrameRed.
        const unsigned bit = 1u << (p.format - kFrameRed);
        if (coloursSeen_ & bit)
            return Refuse("the scanner sends a colour frame twice");
        coloursSeen_ |= bit;
    }
    cur_ = p;
    needed_ = need;
    rows_ = 0;
    partial_.clear();
    partial_.reserve(static_cast<size_t>(p.bytesPerLine));
    inFrame_ = true;
    return true;
}

// Writes row rows_ of the page, which must already exist; Feed sees to that and counts the row
// afterwards.
void PageAssembler::ConvertLine(const uint8_t *line)
{
    uint8_t *out = page_.data.data() + size_t{rows_} * page_.bytesPerLine;
    const uint32_t w = page_.width;
    switch (cur_.format) {
    case kFrameGray:
        if (cur_.depth == 1) {
            std::memcpy(out, line, needed_);
            // Clears the unused low bits of the last byte. For w = 10 the mask is 0xFF << 6, cut
            // to 0xC0, which keeps two pixels. Without the test a width divisible by 8 would shift
            // by 8 and wipe a full byte.
            if (w % 8)
                out[needed_ - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        } else if (cur_.depth == 8)
            std::memcpy(out, line, w);
        else
            for (uint32_t x = 0; x < w; ++x)
                out[x] = High(line + size_t{x} * 2);
        break;
    case kFrameRgb:
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t r, g, b;
            if (cur_.depth == 8) {
                r = line[size_t{x} * 3];
                g = line[size_t{x} * 3 + 1];
                b = line[size_t{x} * 3 + 2];
            } else {
                r = High(line + size_t{x} * 6);
                g = High(line + size_t{x} * 6 + 2);
                b = High(line + size_t{x} * 6 + 4);
            }
            const uint32_t v = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
            std::memcpy(out + size_t{x} * 4, &v, 4);
        }
        break;
    // Only the three colour formats get here, as BeginFrame refuses unknown ones.
    default: {
        // One channel of a three-pass page: the others keep what their frames wrote.
        const int shift = cur_.format == kFrameRed ? 16 : cur_.format == kFrameGreen ? 8 : 0;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t s = cur_.depth == 8 ? line[x] : High(line + size_t{x} * 2);
            uint32_t v;
            std::memcpy(&v, out + size_t{x} * 4, 4);
            // If red left 0xFF800000, a green sample of 0x40 makes it 0xFF804000. Every pass sets
            // the top byte, so the passes may come in any order.
            v = (v & ~(0xFFu << shift)) | 0xFF000000u | uint32_t{s} << shift;
            std::memcpy(out + size_t{x} * 4, &v, 4);
        }
        break;
    }
    }
}

// Chunks need not match lines. With 4 bytes per line, a call with 6 bytes converts one line and
// holds 2 back, and the next 2 bytes complete the second.
bool PageAssembler::Feed(const uint8_t *data, size_t n)
{
    if (refused_)
        return false;
    if (!inFrame_)
        return n == 0 ? true : Refuse("the scanner sends bytes outside a frame");
    const auto bpl = static_cast<size_t>(cur_.bytesPerLine);
    while (n > 0) {
        const size_t take = std::min(n, bpl - partial_.size());
        partial_.insert(partial_.end(), data, data + take);
        data += take;
        n -= take;
        if (partial_.size() < bpl)
            break;
        // Tested once a surplus line is whole; a shorter surplus stays in partial_ and is refused
        // by EndFrame.
        if (cur_.lines > 0 && rows_ >= static_cast<uint32_t>(cur_.lines))
            return Refuse("the scanner sends more lines than its parameters say");
        if (cur_.lines < 0 && rows_ >= page_.height) {
            // A page of unknown length grows by its lines; its first frame sets its height.
            if (Colour(cur_.format) && std::popcount(coloursSeen_) != 1)
                return Refuse("the scanner's colour frames differ in length");
            if (rows_ + 1 >= pages::kMaxSide || pages::DecodedSize(page_.format, page_.width, rows_ + 1) == 0)
                return Refuse("the page is longer than this system takes");
            // Growing may move the buffer, so ConvertLine works out its output pointer anew for
            // each line.
            page_.data.resize(page_.data.size() + page_.bytesPerLine, 0);
            page_.height = rows_ + 1;
        }
        ConvertLine(partial_.data());
        ++rows_;
        partial_.clear();
    }
    return true;
}

bool PageAssembler::EndFrame()
{
    if (refused_)
        return false;
    if (!inFrame_)
        return Refuse("a frame ended that had not begun");
    inFrame_ = false;
    if (!partial_.empty())
        return Refuse("the scanner's frame ended within a line");
    // With an unknown length the row count must equal the page's height. In a first frame that
    // holds by itself; a green frame of 90 lines after a red one of 100 is refused here.
    if (cur_.lines > 0 ? rows_ != static_cast<uint32_t>(cur_.lines) : rows_ == 0 || rows_ != page_.height)
        return Refuse(rows_ == 0 ? "the scanner's frame ended before its first line"
                                 : "the scanner's frame ended before the lines its parameters say");
    // A grey or RGB page is done after one frame. A colour page needs all three bits, and until
    // then this returns true with the page still incomplete.
    if (!Colour(first_.format) || coloursSeen_ == 7u)
        complete_ = true;
    return true;
}

pages::Pixels PageAssembler::TakePage()
{
    if (!Complete())
        return {};
    complete_ = false;
    started_ = false;
    // page_ is a member, so without the move its pixel buffer would be copied.
    return std::move(page_);
}

} // namespace kqz::scan
