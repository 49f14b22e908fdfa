/*
 * What the walks of every program read through the window layer's test
 * driver in the same way: the lines of a list, a container or a multi-line
 * field of a window of any process of the root.
 */
#ifndef KQZ_WIN_DRVKIT_H
#define KQZ_WIN_DRVKIT_H

#include <sstream>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace kqz::drvkit {

// The lines the window holds now, none when the driver cannot read it.
inline std::vector<std::string> Lines(HWND h)
{
    std::vector<char> buf(16384);
    ULONG n = 0;
    if (WinDrvQueryLines(h, buf.data(), static_cast<ULONG>(buf.size()), &n) != NO_ERROR)
        return {};
    std::vector<std::string> out;
    std::istringstream in(buf.data());
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace kqz::drvkit

#endif
