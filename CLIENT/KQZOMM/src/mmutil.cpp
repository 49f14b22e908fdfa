// Utilities of the mail manager: log entries, texts, buttons, saved window
// positions and array growth.
#include "mmint.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"

#include "kqz/win_frame.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kqz::mm {

void Log(const char *source, uint32_t line, ULONG msg, ULONG rc, const char *call)
{
    if (call) {
        const std::string code = std::to_string(rc);
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    } else {
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
    }
}

std::string LoadText(HMODULE resource, USHORT id)
{
    char buf[256] = {};
    if (WinLoadString(0, resource, id, sizeof buf, buf) <= 0)
        Log(kSource, __LINE__, kLogRegister, id, "WinLoadString");
    return buf;
}

} // namespace kqz::mm

namespace kqz::mm {

namespace {

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

} // namespace

void MM_EnableFirstGroupPB(HWND dialog, ULONG button, ULONG next, bool enable)
{
    WinEnableWindow(WinWindowFromID(dialog, button), enable ? TRUE : FALSE);
    const HWND other = WinWindowFromID(dialog, next);
    if (!other)
        return;
    // A disabled button cannot take the tab: its neighbour does instead.
    const ULONG style = WinQueryWindowULong(other, QWL_STYLE);
    WinSetWindowULong(other, QWL_STYLE, enable ? (style & ~WS_TABSTOP) : (style | WS_TABSTOP));
}

void MM_ShowControlWindows(HWND hwnd, bool show)
{
    const HENUM e = WinBeginEnumWindows(hwnd);
    for (HWND child = WinGetNextWindow(e); child != 0; child = WinGetNextWindow(e))
        WinShowWindow(child, show ? TRUE : FALSE);
    WinEndEnumWindows(e);
}

ULONG MM_GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key)
{
    uint8_t saved[aucf::kWindowPlacementLen] = {};
    RCSTRUCT rc = Rc();
    if (const USHORT r = AuCnfGetVal(session, kPosGroup, kPosItem, &key, nullptr, saved, sizeof saved, &rc); r != 0) {
        Log(kSource, __LINE__, kLogSettings, r, "AuCnfGetVal");
        return 1;
    }
    const auto d = aucf::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved));
    // A record never written holds no place: the template's stands.
    if (!d || (d->x == 0 && d->y == 0))
        return 1;
    WinSetWindowPos(hwnd, 0, static_cast<SHORT>(d->x), static_cast<SHORT>(d->y), 0, 0, SWP_MOVE);
    return 1;
}

ULONG MM_PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key)
{
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    aucf::WindowPlacement place{};
    if (swp.fl & SWP_MINIMIZE) {
        place.x = static_cast<SHORT>(WinQueryWindowUShort(hwnd, QWS_XRESTORE));
        place.y = static_cast<SHORT>(WinQueryWindowUShort(hwnd, QWS_YRESTORE));
    } else {
        place.x = swp.x;
        place.y = swp.y;
    }
    const auto bytes = aucf::Encode(place);
    RCSTRUCT rc = Rc();
    if (const USHORT r = AuCnfPutVal(session, kPosGroup, kPosItem, &key, nullptr, bytes.data(),
                                     static_cast<LONG>(bytes.size()), &rc);
        r != 0)
        Log(kSource, __LINE__, kLogSettings, r, "AuCnfPutVal");
    return 1;
}

ULONG MM_ReallocBuffer(ULONG oldCount, ULONG newCount, ULONG size, void **array)
{
    const uint64_t bytes = uint64_t{newCount} * size;
    if (bytes > UINT32_MAX) {
        Log(kSource, __LINE__, kLogNoMemory, kRcNoMemory);
        return kRcNoMemory;
    }
    void *grown = DA_ALLOC(static_cast<uint32_t>(bytes));
    if (!grown) {
        Log(kSource, __LINE__, kLogNoMemory, kRcNoMemory);
        return kRcNoMemory;
    }
    std::memset(grown, 0, static_cast<size_t>(bytes));
    if (*array) {
        std::memcpy(grown, *array, static_cast<size_t>(std::min(oldCount, newCount)) * size);
        DA_FREE(*array);
    }
    *array = grown;
    return kRcOk;
}

} // namespace kqz::mm
