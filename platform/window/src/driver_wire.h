/*
 * The test driver's records between processes: a request to a process's
 * driver endpoint and its answer, each with one encoder and one decoder.
 *
 * Request, little-endian:
 *    0 tag "WD" (2)   2 operation (2)   4 sequence (4)   8 window (4)
 *   12 id (4)        16 flags (4)      20 x (4)         24 y (4)
 *   28 wait, ms (4)  32 first text's length (4)   36 second text's length (4)
 *   40 the first text, then the second
 * Answer:
 *    0 tag "WA" (2)   2 operation (2)   4 sequence (4)   8 result (4)
 *   12 window (4)    16 count (4)      20 text's length (4)
 *   24 the text: what the operation gives back (a window's record, lines,
 *      box records), each field as the encoders below write it
 */
#ifndef KQZ_WINDOW_DRIVER_WIRE_H
#define KQZ_WINDOW_DRIVER_WIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kqz/win_driver.h"

namespace kqz::win::driver::wire {

enum class Op : uint16_t { Find = 1, Type, Click, Menu, Query, Lines, Boxes, Answer, Grab, ArmGrab, View, Pos };

constexpr size_t kRequestHeader = 40;
constexpr size_t kAnswerHeader = 24;
constexpr size_t kTextMax = 256 * 1024; // no text of a request or answer is longer
// A search's flags: the top bit tells that its second text is a title to match (a title
// may be empty, which is not the same as none).
constexpr uint32_t kFindTitleGiven = 0x80000000u;
// A grab's flags: the window's icon rather than what the window shows.
constexpr uint32_t kGrabIcon = 0x00000001u;

struct Request {
    Op op = Op::Find;
    uint32_t seq = 0;
    HWND hwnd = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    int32_t x = 0, y = 0;
    uint32_t waitMs = 0;
    std::string text1, text2;
};

struct Answer {
    Op op = Op::Find;
    uint32_t seq = 0;
    uint32_t rc = 0;
    HWND hwnd = 0;
    uint32_t count = 0;
    std::string text;
};

std::vector<uint8_t> Encode(const Request &r);
std::optional<Request> DecodeRequest(const uint8_t *p, size_t n);
std::vector<uint8_t> Encode(const Answer &a);
std::optional<Answer> DecodeAnswer(const uint8_t *p, size_t n);

// A window's record in an answer's text: hwnd, parent, id, pid, visible, enabled,
// checked (4 bytes each), class length and text length (4 each), then class and text.
std::string EncodeInfo(const WDRVINFO &i);
bool DecodeInfo(const std::string &s, WDRVINFO *i);
// A list's view in an answer's text: the first line shown whole (signed, -1
// for none) and the number of lines shown whole (4 bytes each).
std::string EncodeView(int32_t top, uint32_t shown);
bool DecodeView(const std::string &s, int32_t *top, uint32_t *shown);
// A window's place in an answer's text: x, y, cx, cy (signed) and the show flags (4 bytes each).
std::string EncodePos(const SWP &swp);
bool DecodePos(const std::string &s, SWP *swp);
// Box records, one after another: hwnd, pid, window id, message, dialog, open (4 bytes
// each), caption length and text length (4 each), caption, text.
void AppendBox(std::string &out, const WDRVBOX &b);
// The boxes in s, in order; false when the records do not add up to s.
bool DecodeBoxes(const std::string &s, std::vector<WDRVBOX> *out);

} // namespace kqz::win::driver::wire

#endif
