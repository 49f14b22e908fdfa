/*
 * Inside the window layer: what the service files (accelerators, help,
 * pointers, frame formatting, owner drawing, input notifications) share with
 * the core and the GUI thread.
 */
#ifndef KQZ_WINDOW_SERVICES_H
#define KQZ_WINDOW_SERVICES_H

#include <functional>
#include <memory>
#include <string>

#include "winimpl.h"

class QApplication;
class QImage;
class QKeyEvent;
class QPixmap;
class QSize;
class QListWidget;
class QPainter;
class QWidget;

namespace kqz::win {

// Runs work on the thread of q at its next message retrieval, without waiting for it.
// Work the GUI thread hands to an owner thread goes this way: the GUI thread never waits.
// False, with nothing done, when the queue has ended.
bool RunLater(const std::shared_ptr<Queue> &q, std::function<MRESULT()> work);

// accel.cpp: the command of a key for the frame's (or its queue's) accelerator table.
// ch is the character (0 without one), vk the virtual key (0 without one), fs the
// AF_SHIFT/AF_CONTROL/AF_ALT state. Posts the command and answers true on a match.
bool TranslateAccel(HWND frame, USHORT ch, USHORT vk, USHORT fs);
// Whether the window was given an accelerator table of its own (a frame
// inside another, such as a child window of a main window, may be).
bool HasOwnAccelTable(HWND frame);

// help.cpp: the default handling of WM_HELP for a window (the help manager's part).
MRESULT DefaultHelp(HWND hwnd, MPARAM mp1, MPARAM mp2);

// pointer.cpp: the GUI thread shows the current pointer; an icon static shows a pointer.
void ApplyPointer();
bool SetStaticPointer(HWND h, HPOINTER hptr);
HPOINTER StaticPointer(HWND h);
// Whether hptr is a system pointer or a loaded one still there; a loaded pointer's picture
// (null for a system pointer, which has none of its own); the picture of any pointer (GUI
// thread: the message-box pointers are the desktop's icons).
bool PointerValid(HPOINTER hptr);
std::shared_ptr<const QImage> PointerImage(HPOINTER hptr);
QPixmap PointerPicture(HPOINTER hptr, QSize size);
// The resource id a loaded pointer was made from: 0 for a system pointer or one not there.
ULONG PointerResourceId(HPOINTER hptr);

// frameicon.cpp: WM_SETICON of a frame or dialog (false: no such pointer), and the GUI
// thread's part: the top-level widget w of h shows the icon h was given.
bool SetFrameIcon(HWND h, HPOINTER hptr);
void ApplyFrameIcon(HWND h, QWidget *w);

// framefmt.cpp: lays the frame's controls out by WM_QUERYFRAMECTLCOUNT and WM_FORMATFRAME,
// and the layer's frames' default answers to the frame messages (false: not one of them).
void FormatFrame(HWND frame);
bool DefaultFrameMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result);
// The dialog code of a preset control and BM_SETDEFAULT (false: not one of them).
bool DefaultControlMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result);

// ownerdraw.cpp: owner-drawn list boxes. Changed asks for the lines to be drawn again
// (by the owner, on the list box's thread, soon); Render is that drawing.
constexpr ULONG kOwnerDrawMsg = 0x0FF0; // private to the layer: below WM_USER, unused by the system
void OwnerDrawChanged(HWND listbox);
// All lines in view anew after a change, or (missingOnly) the lines come into view since.
MRESULT OwnerDrawRender(HWND listbox, bool missingOnly);
void InstallOwnerDraw(QListWidget *list, HWND h); // GUI thread
void OwnerDrawForget(HWND listbox);               // the list box ends
// The texts the owner wrote on each line as it last drew it ("" for a line not drawn yet).
std::vector<std::string> OwnerDrawnTexts(HWND listbox);

// gpi.cpp: presentation spaces that draw with a painter of the caller's (a line's image,
// a printer's page), height the device's height for the system's upward y.
HPS OpenDevicePS(std::unique_ptr<QPainter> painter, int height);
// What was written on a line's or page's presentation space, left to right, separated by tabs.
std::string DevicePSText(HPS hps);
bool CloseDevicePS(HPS hps); // ends the painting
QPainter *DevicePainter(HPS hps);

// input.cpp: the GUI thread's filter that turns what the user does to a frame into the
// system's messages (accelerators, help key, hit tests, focus, activation, moves).
void InstallInputFilter(QApplication *app);

// core.cpp: records the focus the user gave a window; gives the window that had it.
HWND UserFocused(HWND h);

} // namespace kqz::win

namespace kqz::win::gui {
HWND HwndOf(const QWidget *w); // GUI thread: the window a widget shows, or 0
// GUI thread: the release of a key whose press went on from a control of w's top-level window
// to a procedure goes there too (a field that took no press still keeps the release to itself).
void PassKeyRelease(QWidget *w, QKeyEvent *e);
} // namespace kqz::win::gui

#endif
