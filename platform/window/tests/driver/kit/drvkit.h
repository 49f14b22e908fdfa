/*
 * What the walks of every program do through the window layer's test
 * driver in the same way: read the lines of a list, a container or a
 * multi-line field of a window of any process of the root, and answer the
 * boxes that are open.
 */
#ifndef KQZ_WIN_DRVKIT_H
#define KQZ_WIN_DRVKIT_H

#include <sstream>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace kqz::drvkit {

// The lines the window holds now, none when the driver cannot read it. A
// window of thousands of records takes a larger buffer, asked for again
// until it holds them all.
inline std::vector<std::string> Lines(HWND h)
{
    constexpr size_t kFirst = 16384, kMost = size_t{64} << 20;
    std::vector<char> buf(kFirst);
    ULONG n = 0;
    APIRET r;
    while ((r = WinDrvQueryLines(h, buf.data(), static_cast<ULONG>(buf.size()), &n)) == WDRV_TOO_SMALL &&
           buf.size() < kMost)
        buf.resize(buf.size() * 4);
    if (r != NO_ERROR)
        return {};
    std::vector<std::string> out;
    std::istringstream in(buf.data());
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Answers every message box and dialog that is open with that button.
inline void AnswerOpen(ULONG button)
{
    WDRVBOX boxes[32];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 32, &n);
    for (ULONG i = 0; i < n; ++i)
        if (boxes[i].fOpen)
            WinDrvAnswerBox(boxes[i].hwnd, button);
}

} // namespace kqz::drvkit

#endif
