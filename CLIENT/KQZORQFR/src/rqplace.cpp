/*
 * Keeps a window's position per user: SaveWindowPlace encodes it and stores it through
 * AuCnfPutVal, RestoreWindowPlace reads it back under the same group, key and number and moves the
 * window, and a failure returns the call's code and leaves its name in *failed.
 */
#include "kqzrqplace.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"

#include <span>

namespace kqz::rq {

namespace {

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

} // namespace

USHORT RestoreWindowPlace(SIMSESSION *session, HWND hwnd, USHORT number, const char **failed)
{
    uint8_t saved[aucf::kWindowPlacementLen] = {};
    RCSTRUCT rc = Rc();
    if (const USHORT r =
            AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &number, nullptr, saved, sizeof saved, &rc);
        r != 0) {
        *failed = "AuCnfGetVal";
        return r;
    }
    const auto d = aucf::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved));
    // A stored 0,0 counts as no place and leaves the window alone; 0,40 still moves it.
    if (d && (d->x != 0 || d->y != 0))
        WinSetWindowPos(hwnd, 0, d->x, d->y, 0, 0, SWP_MOVE);
    return 0;
}

USHORT SaveWindowPlace(SIMSESSION *session, HWND hwnd, USHORT number, const char **failed)
{
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    aucf::WindowPlacement place{};
    // A minimised or maximised window reports where it stands now, so the position it will be
    // restored to is stored instead.
    if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        place.x = static_cast<SHORT>(WinQueryWindowUShort(hwnd, QWS_XRESTORE));
        place.y = static_cast<SHORT>(WinQueryWindowUShort(hwnd, QWS_YRESTORE));
    } else {
        place.x = swp.x;
        place.y = swp.y;
    }
    const auto bytes = aucf::Encode(place);
    RCSTRUCT rc = Rc();
    if (const USHORT r = AuCnfPutVal(session, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &number, nullptr, bytes.data(),
                                     static_cast<LONG>(bytes.size()), &rc);
        r != 0) {
        *failed = "AuCnfPutVal";
        return r;
    }
    return 0;
}

} // namespace kqz::rq
