/*
 * Frames to pages: what a scanner sends (SANE's frame parameters, then the
 * frame's bytes in pieces of any size) becomes one page of the layer's pixel
 * formats: a grey frame of depth 1 a bilevel page, of depth 8 or 16 a grey
 * page (16 bits kept to their high 8), an RGB frame or the three frames of a
 * three-pass scanner a colour page.
 *
 * The scanner is outside input. Parameters that do not fit together (bytes
 * per line fewer than the pixels and depth need, a depth or frame format the
 * layer does not know, a colour frame twice or of another size than the
 * first), a page at or past the page library's limits, more bytes than the
 * parameters announce, or a frame that ends short refuse the page, saying
 * why; nothing is kept of it. A frame of unknown length (a hand scanner's,
 * lines -1) grows row by row until its end, within the limits. Memory is
 * held for decoded rows only, never for more than the limits allow.
 */
#ifndef KQZ_SCAN_FRAMES_H
#define KQZ_SCAN_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kqz/pages.h"

namespace kqz::scan {

// SANE's frame formats.
enum FrameFormat : int32_t { kFrameGray = 0, kFrameRgb = 1, kFrameRed = 2, kFrameGreen = 3, kFrameBlue = 4 };

struct FrameParams {
    int32_t format = kFrameGray;
    bool lastFrame = true;
    int32_t bytesPerLine = 0, pixelsPerLine = 0;
    int32_t lines = 0; // -1: not known before the frame ends
    int32_t depth = 0;
};

class PageAssembler {
public:
    PageAssembler(uint32_t xDpi, uint32_t yDpi) : xDpi_(xDpi), yDpi_(yDpi) {}

    // Starts the next frame of the page: false (and the page refused) when its
    // parameters do not fit.
    bool BeginFrame(const FrameParams &p);
    // The frame's next bytes: false once the page is refused.
    bool Feed(const uint8_t *data, size_t n);
    // The frame ended (end of frame): false when it was short, or the page is refused.
    bool EndFrame();
    // Whether every frame of the page is in (then TakePage gives it).
    bool Complete() const { return !refused_ && complete_; }
    bool Refused() const { return refused_; }
    const std::string &Reason() const { return reason_; }
    // Rows of the page converted so far (for a display of progress).
    uint32_t Rows() const { return rows_; }
    pages::Pixels TakePage();

private:
    bool Refuse(std::string why);
    void ConvertLine(const uint8_t *line);

    uint32_t xDpi_, yDpi_;
    FrameParams first_{}, cur_{};
    bool started_ = false, inFrame_ = false, complete_ = false, refused_ = false;
    unsigned coloursSeen_ = 0; // bits of the three-pass frames in
    size_t needed_ = 0;        // bytes a line carries that matter
    std::vector<uint8_t> partial_;
    uint32_t rows_ = 0; // rows of the current frame converted
    pages::Pixels page_;
    std::string reason_;
};

} // namespace kqz::scan

#endif
