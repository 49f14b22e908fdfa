#include "notavail.h"

#include "kqzoar.h"
#include "kqzolg.h"

#include "kqz/win.h"

namespace kqz::standin {

// The client's own title as the caption, as every box of the main program has it.
constexpr ULONG kCaptionString = 25088;

void ShowNotAvailable(HWND owner, const char *component)
{
    char caption[65] = {};
    HMODULE res = 0;
    if (GetResourceDLLHandle(&res) == NO_ERROR)
        (void)WinLoadString(0, res, kCaptionString, sizeof caption, caption);
    (void)MsgDisplayMsg(owner ? owner : HWND_DESKTOP, 0, 0, caption, kNotAvailableMsg, MB_OK | MB_INFORMATION,
                        kNotAvailableMsg, component, nullptr);
}

} // namespace kqz::standin
