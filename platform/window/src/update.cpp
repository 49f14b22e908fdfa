/*
 * Updating of a window switched off and on: while it is off, what the
 * window's widget shows of it stays as it was (a menu bar keeps its items on
 * the screen while the program rebuilds them); switching it on shows the
 * window as it is now, in one step.
 */
#include <mutex>
#include <set>

#include "winimpl.h"

namespace kqz::win {
namespace {

std::mutex held_lock;
std::set<HWND> held; // windows whose updating is off

bool Held(HWND h)
{
    std::lock_guard lk(held_lock);
    return held.count(h) != 0;
}

} // namespace

bool UpdateHeld(HWND menu)
{
    // The menu itself, or a menu (bar) it hangs from; under Lock().
    for (Window *w = Find(menu); w; w = Find(w->owner)) {
        if (Held(w->h))
            return true;
        if (w->kind != Kind::Menu)
            break;
    }
    return false;
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable)
{
    bool menu = false;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        menu = w->kind == Kind::Menu;
        std::lock_guard hl(held_lock);
        if (!fEnable) {
            held.insert(hwnd);
            return TRUE;
        }
        if (!held.erase(hwnd))
            return TRUE; // it was on
    }
    if (menu)
        MenuChanged(hwnd);
    else
        WinInvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

KQZ_END_C
