// Utilities of the mail manager: log entries, texts, buttons, saved window
// positions and array growth.
#include "mmint.h"

#include "kqzrqplace.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"

#include "kqz/win_frame.h"

#include <algorithm>
#include <cstring>

namespace kqz::mm {

// With a call name, the entry gets two inserts, the name and the code in decimal:
// "DosCreateEventSem" and 8 give "DosCreateEventSem" and "8". The closing nullptr ends the
// variable argument list.
void Log(const char *source, uint32_t line, ULONG msg, ULONG rc, const char *call)
{
    if (call) {
        const std::string code = std::to_string(rc);
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    } else {
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
    }
}

// The buffer starts zeroed, so a failed load is logged with the text's id and gives an empty
// string. Longer texts are cut to 255 bytes.
std::string LoadText(HMODULE resource, USHORT id)
{
    char buf[256] = {};
    if (WinLoadString(0, resource, id, sizeof buf, buf) <= 0)
        Log(kSource, __LINE__, kLogRegister, id, "WinLoadString");
    return buf;
}

} // namespace kqz::mm

namespace kqz::mm {

void MM_EnableFirstGroupPB(HWND dialog, ULONG button, ULONG next, bool enable)
{
    WinEnableWindow(WinWindowFromID(dialog, button), enable ? TRUE : FALSE);
    const HWND other = WinWindowFromID(dialog, next);
    if (!other)
        return;
    // A disabled button cannot take the tab: its neighbour does instead.
    const ULONG style = WinQueryWindowULong(other, QWL_STYLE);
    // Enabling the button takes the tab stop away from the neighbour again.
    WinSetWindowULong(other, QWL_STYLE, enable ? (style & ~WS_TABSTOP) : (style | WS_TABSTOP));
}

void MM_ShowControlWindows(HWND hwnd, bool show)
{
    const HENUM e = WinBeginEnumWindows(hwnd);
    for (HWND child = WinGetNextWindow(e); child != 0; child = WinGetNextWindow(e))
        WinShowWindow(child, show ? TRUE : FALSE);
    WinEndEnumWindows(e);
}

// Returns 1 even when the restore fails; the failure is only logged. MM_PutSavedWindowPos does the
// same.
ULONG MM_GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key)
{
    const char *call = nullptr;
    if (const USHORT r = rq::RestoreWindowPlace(session, hwnd, key, &call))
        Log(kSource, __LINE__, kLogSettings, r, call);
    return 1;
}

ULONG MM_PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT key)
{
    const char *call = nullptr;
    if (const USHORT r = rq::SaveWindowPlace(session, hwnd, key, &call))
        Log(kSource, __LINE__, kLogSettings, r, call);
    return 1;
}

// Moves the array to a new, zeroed block, so added items start as zero. The old array must come
// from DA_ALLOC, as it is freed here. On failure it stays as it was and *array remains valid.
ULONG MM_ReallocBuffer(ULONG oldCount, ULONG newCount, ULONG size, void **array)
{
    // Multiplied in 64 bits: 65536 items of 65536 bytes give 4294967296, which is refused, where
    // 32 bits would wrap to 0.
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
        // The smaller count is copied, so the array can also shrink.
        std::memcpy(grown, *array, static_cast<size_t>(std::min(oldCount, newCount)) * size);
        DA_FREE(*array);
    }
    *array = grown;
    return kRcOk;
}

} // namespace kqz::mm
