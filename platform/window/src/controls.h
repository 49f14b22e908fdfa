/*
 * Inside the controls that live in files of their own (containers, notebooks,
 * value sets, multi-line edits, combo boxes, spin buttons, sliders).
 *
 * Each keeps its state in the window record (Window::ctl), guarded by the
 * state's own mutex, which the GUI thread also takes to read what it shows.
 * The state changes on the control's own thread, in its procedure: what the
 * user does to a widget comes back as WM_KQZ_USERINPUT posted to the
 * control, in order with its keys, so that a subclass procedure sees it and
 * the notifications reach the owner from the control's thread. Only typed
 * text and an edit field's cursor are written by the GUI thread as they
 * happen, as entry fields do, so that a query right after reads them.
 *
 * Lock order: a state's mutex before the window table's (Lock()); never the
 * other way round, and no wait for the GUI thread while a state's mutex is held.
 */
#ifndef KQZ_WINDOW_CONTROLS_H
#define KQZ_WINDOW_CONTROLS_H

#include <QtCore/qnamespace.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winimpl.h"

class QKeyEvent;
class QWidget;

namespace kqz::win {

// What a widget tells its control: mp1 the event (the control's own codes), mp2 its argument.
constexpr ULONG WM_KQZ_USERINPUT = 0x0FEF;

// The state of control h, of type T; null before WM_CREATE and after WM_DESTROY.
template <class T>
std::shared_ptr<T> StateOf(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    return w ? std::dynamic_pointer_cast<T>(w->ctl) : nullptr;
}

// Gives control h its state (at WM_CREATE) or takes it away (WM_DESTROY, with null).
void SetState(HWND h, std::shared_ptr<ControlState> state);

// Sends WM_CONTROL (id of h, code) with mp2 to the owner of h; its answer.
MRESULT NotifyOwner(HWND h, USHORT code, MPARAM mp2);

// Whole numbers in a control's text, for templates that carry no control data ("13 1").
std::vector<long> NumbersIn(std::string_view text);

// The style and the text of h.
ULONG StyleOf(HWND h);
std::string TextOf(HWND h);

// Posts a key the user pressed in a control's widget to the control as WM_CHAR.
void PostKey(HWND h, QKeyEvent *e, bool up);
// A key a control had no use for goes on to its owner, as WM_CHAR with the same parameters,
// so that a dialog hears the keys its controls leave (F2 for its keys help); the owner's
// answer, FALSE without an owner.
MRESULT KeyToOwner(HWND h, MPARAM mp1, MPARAM mp2);
// The parameters of WM_CHAR for a key event; the scan-code flag only where asked.
void CharMessage(const QKeyEvent *e, bool up, bool withScanCode, MPARAM *mp1, MPARAM *mp2);
// The system's virtual key for a Qt key, 0 when it has none.
USHORT VirtualKeyOf(int key, Qt::KeyboardModifiers mods);

} // namespace kqz::win

#endif
