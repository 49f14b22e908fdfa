/*
 * The recovery program's progress window (dialog 5000 of KQZOLBRS): objects to
 * process and processed, the time elapsed, the slider, and Pause, Resume and
 * Close. The volume thread reaches it only through posted and sent window
 * messages (WindowProgress); Pause holds the thread at its gate between two
 * objects, Close only hides the window.
 */
#ifndef KQZ_RCWINDOW_H
#define KQZ_RCWINDOW_H

#include "rcvolume.h"

#include "kqz/win.h"

#include <string>

namespace kqz::rc {

inline constexpr ULONG kProgressDialog = 5000;

// The resource module the window takes its strings from.
void SetProgressResources(HMODULE resources);
// The gate the window's Pause and Resume work.
PauseGate &ProgressGate();
MRESULT LbsRecoveryProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The volume thread's messages to the window.
class WindowProgress : public Progress {
public:
    explicit WindowProgress(HWND hwnd) : hwnd_(hwnd) {}
    void AddToProcess(uint32_t count) override;
    void OneProcessed() override;
    void Percent(uint32_t percent) override;
    void Message(const std::string &text) override;
    void Close() override;

private:
    HWND hwnd_;
};

} // namespace kqz::rc

#endif
