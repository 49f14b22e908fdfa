/*
 * KQZOLLDB's windows: the parameter dialog, the status window with its text
 * field and progress bar, and the progress bar's class.
 */
#ifndef KQZ_DBINSTALL_H
#define KQZ_DBINSTALL_H

#include <cstdint>
#include <string>

#include "kqz/win.h"
#include "kqzdbinst.h"
#include "kqzinstep.h"

namespace kqz::dbinst {

// Resources of the install's module.
inline constexpr ULONG kDlgParameters = 257;
inline constexpr ULONG kHelpTable = 257;
inline constexpr ULONG kIconStatus = 500;
inline constexpr ULONG kStrStatusTitle = 102;
inline constexpr ULONG kStrBadParameter = 103;
inline constexpr ULONG kStrParameterTitle = 105;
inline constexpr ULONG kStrErrorTitle = 106;
inline constexpr ULONG kStrWarningTitle = 107;
inline constexpr ULONG kStrQuestionTitle = 109;
inline constexpr ULONG kStrHelpTitle = 111;
inline constexpr ULONG kStrDefaultLibrary = 115;
inline constexpr ULONG kStrDefaultDrive = 116;
inline constexpr ULONG kStrDefaultComment = 117;
inline constexpr ULONG kStrHelpErrorTitle = 119;
inline constexpr ULONG kStrCaption = 120;
inline constexpr ULONG kStrDefaultObject = 121;
inline constexpr ULONG kStrFirstChars = 125;
inline constexpr ULONG kStrNameChars = 126;

// The progress bar's class and message.
inline constexpr const char *kProgressClass = "WC_PROGRESS";
inline constexpr ULONG kProgressIncrement = WM_USER + 1;
// Registers the class; the caption is the module's string 120.
bool RegisterProgress(HAB hab, const instep::StepFrame &frame);
// The program's counter (shared by every bar; never reset).
int ProgressCounter();
// Where the bar ends for a window cx wide with the em increment em (nothing below em + 1).
LONG ProgressBarEnd(LONG cx, LONG em, int counter);

// What the dialog and the status window share with the program.
struct Session {
    instep::StepFrame *frame = nullptr;
    InstallParams params;
    HWND help = 0;
    // Values of the pool the dialog starts with (empty: the module's defaults).
    std::string poolLibrary, poolObject, poolDrive, poolComment, fileDir;
    int runState = 0; // 0 running or done, 1 failed, 2 replacement declined
};
inline constexpr int kRunFailed = 1;
inline constexpr int kRunDeclined = 2;

// The parameter dialog: true when Create accepted the values into s.params.
bool AskParameters(Session &s);
// The status window with the worker: returns when its loop ended. false when
// the window could not be made (8914 was shown).
bool RunStatusWindow(Session &s);

} // namespace kqz::dbinst

#endif
