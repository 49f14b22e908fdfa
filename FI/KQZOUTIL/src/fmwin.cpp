// The completion message of a call, posted through the window layer.
//
// The layer (and with it the toolkit) is loaded by name at the first call
// that asks for a window notification, so a program without windows never
// loads it. A process that has the layer already gets the same instance.
#include "fmint.h"

#include "kqz/dos_proc.h"

#include <mutex>

namespace {

constexpr const char *kWindowModule = "libkqzwindow";
constexpr int kPostTries = 10;
constexpr ULONG kPostPauseMs = 50;

struct WindowCalls {
    ULONG (*initialize)(ULONG) = nullptr;
    ULONG (*terminate)(ULONG) = nullptr;
    ULONG (*postMsg)(ULONG hwnd, ULONG msg, void *mp1, void *mp2) = nullptr;
};

const WindowCalls &Windows()
{
    static WindowCalls calls;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE h = 0;
        char fail[256] = {};
        if (DosLoadModule(fail, sizeof fail, kWindowModule, &h) != NO_ERROR)
            return;
        PFN init = nullptr, term = nullptr, post = nullptr;
        if (DosQueryProcAddr(h, 0, "WinInitialize", &init) != NO_ERROR ||
            DosQueryProcAddr(h, 0, "WinTerminate", &term) != NO_ERROR ||
            DosQueryProcAddr(h, 0, "WinPostMsg", &post) != NO_ERROR)
            return;
        calls.initialize = kqz::fm::EntryAs<decltype(calls.initialize)>(init);
        calls.terminate = kqz::fm::EntryAs<decltype(calls.terminate)>(term);
        calls.postMsg = kqz::fm::EntryAs<decltype(calls.postMsg)>(post);
    });
    return calls;
}

} // namespace

namespace kqz::fm {

USHORT PostCompletionMessage(ULONG hwnd, ULONG ulMsgId, uintptr_t ulMsgparm1, RCSTRUCT *pRC)
{
    const WindowCalls &w = Windows();
    if (!w.postMsg) {
        Report(FM_RC_NOTIFY_WIN_FAILED, kSourceOutil, __LINE__, FM_RC_NOTIFY_WIN_FAILED);
        return FM_RC_NOTIFY_WIN_FAILED;
    }
    const ULONG hab = w.initialize(0);
    bool fPosted = false;
    for (int i = 0; i < kPostTries && !fPosted; ++i) {
        if (i > 0)
            (void)DosSleep(kPostPauseMs);
        fPosted = w.postMsg(hwnd, ulMsgId, reinterpret_cast<void *>(ulMsgparm1), pRC) != 0;
    }
    (void)w.terminate(hab);
    if (fPosted)
        return 0;
    Report(FM_RC_NOTIFY_WIN_FAILED, kSourceOutil, __LINE__, FM_RC_NOTIFY_WIN_FAILED);
    return FM_RC_NOTIFY_WIN_FAILED;
}

} // namespace kqz::fm
