// What the layout profile dialogs share: the texts and boxes they show, the
// help they answer and the logging of failed calls.
#ifndef KQZOTC_PROFDLG_H
#define KQZOTC_PROFDLG_H

#include "kqzotcdlg.h"

#include <string>

namespace kqz::otc::dlg {

inline constexpr ULONG kKeysHelpPanel = 10542;
inline constexpr ULONG kMsgWindowFailed = 6511;

// The client string with id, or empty.
std::string ClientString(ULONG id);
// Logs a failed call with the message number.
void LogFailure(const char *source, int line, ULONG msg, const char *call, uint32_t rc);
// The answers every profile dialog gives alike (help and activation); true when
// msg was one of them, with its result.
bool CommonMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result);
// Sets (on) or clears the group and tab-stop style bits of a button.
void FrMakeButtonTabstop(HWND button, bool on);

} // namespace kqz::otc::dlg

#endif
