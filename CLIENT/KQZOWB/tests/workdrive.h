// What the tests of the day's-work windows share when they drive a window
// from the test's thread: waiting for a condition, and the message boxes
// shown, known by their message number or window id.
#ifndef KQZ_WORKDRIVE_H
#define KQZ_WORKDRIVE_H

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <unistd.h>

#include <functional>
#include <vector>

namespace kqz::worktest {

inline bool WaitFor(const std::function<bool()> &cond, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (cond())
            return true;
        usleep(10000);
    }
    return cond();
}

// Collects the boxes shown since the last ask into seen; true once one of
// them carries the number.
inline bool BoxShown(ULONG number, std::vector<WDRVBOX> &seen)
{
    WDRVBOX boxes[32];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 32, &n);
    seen.insert(seen.end(), boxes, boxes + n);
    for (const WDRVBOX &b : seen)
        if (b.ulMessage == number || b.idWindow == number)
            return true;
    return false;
}

} // namespace kqz::worktest

#endif
