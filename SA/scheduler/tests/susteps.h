/*
 * A person's steps in the scheduler's windows that its walk and its
 * screenshots share: waiting for an object's line, choosing one, and turning
 * the settings notebook to a page.
 */
#ifndef KQZ_SU_STEPS_H
#define KQZ_SU_STEPS_H

#include "clientrun.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace kqz::su::steps {

inline constexpr ULONG kBookControl = 505;
inline constexpr int kPollMs = 100;

// Waits at most ms until the container shows the line (or no longer does),
// looking again every pollMs.
inline bool WaitLine(HWND cnr, const std::string &line, bool shown, int ms, int pollMs = kPollMs)
{
    for (int waited = 0; waited < ms; waited += pollMs) {
        const auto lines = walk::Lines(cnr);
        if ((std::find(lines.begin(), lines.end(), line) != lines.end()) == shown)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return false;
}

// Clicks the object's line (flags: WDRV_CLICK_DOUBLE opens it).
inline bool ClickObject(HWND cnr, const std::string &line, ULONG flags = 0)
{
    const auto lines = walk::Lines(cnr);
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at != lines.end() &&
           WinDrvClick(cnr, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | flags) == NO_ERROR;
}

// The notebook's page that holds control turned to, as a person clicks
// along the tabs until it shows.
inline bool TurnToPageOf(HWND book, HWND control)
{
    constexpr LONG kTabsFromTop = 14, kTabStep = 12;
    HWND pages = 0;
    SWP swp{};
    if (WinDrvControl(book, kBookControl, &pages) != NO_ERROR || WinDrvQueryPos(pages, &swp) != NO_ERROR)
        return false;
    for (LONG x = 4; x < swp.cx; x += kTabStep) {
        if (walk::Query(control).fVisible)
            return true;
        WinDrvClick(pages, x, swp.cy - kTabsFromTop, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return walk::Query(control).fVisible;
}

} // namespace kqz::su::steps

#endif
