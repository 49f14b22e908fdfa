// Utilities of the mail manager: log entries, texts, buttons, saved window
// positions and array growth.
#include "mmint.h"

#include "kqzaumsg.h"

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
