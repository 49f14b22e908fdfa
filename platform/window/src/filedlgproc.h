/*
 * The procedure a caller gives the file dialog (FILEDLG's pfnDlgProc), as the
 * dialog's own window would run it: see filedlgproc.cpp.
 */
#ifndef KQZ_WIN_FILEDLGPROC_H
#define KQZ_WIN_FILEDLGPROC_H

#include <memory>

#include "kqz/win.h"

class QFileDialog;

namespace kqz::win {
struct Queue;
namespace filedlg {

// On the GUI thread, once the dialog is made: its items answer to their ids
// under the handle, and (with a Help button) the Help button, F1 and the
// other function keys become messages for the handle in the caller's queue.
void Attach(HWND handle, QFileDialog *dialog, const std::shared_ptr<Queue> &queue, bool helpButton);
// When the dialog has ended: the handle names nothing any more.
void Detach(HWND handle);
// Presses the dialog's Help button, as a click does: false without one.
bool PressHelp(HWND handle);
// A dialog item's text under a file dialog's handle: false when the handle is
// no file dialog's (*done then says nothing), else *done whether the item is
// there and took or gave its text.
bool SetItemText(HWND dialog, ULONG id, const char *text, BOOL *done);
bool QueryItemText(HWND dialog, ULONG id, LONG cchMax, char *buffer, ULONG *length);

} // namespace filedlg
} // namespace kqz::win

#endif
