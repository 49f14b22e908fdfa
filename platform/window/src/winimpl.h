/*
 * Inside the window layer: the window table, the per-thread queues and the
 * bridge to the GUI thread.
 *
 * Every window is a record in one process-wide table guarded by one mutex;
 * the owner thread changes it through the Win* calls, the GUI thread changes
 * it only for what the user did (typed text, a check) and then posts the
 * notification to the owner's queue. Widgets are never touched outside the
 * GUI thread: after a change the owner asks the bridge to bring the widget in
 * line with the record (SyncWidget), which is queued to the GUI thread in
 * order.
 */
#ifndef KQZ_WINDOW_WINIMPL_H
#define KQZ_WINDOW_WINIMPL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kqz/win.h"

class QWidget;
class QMenu;

namespace kqz::win {

using Clock = std::chrono::steady_clock;
struct Queue;

// A message sent from another thread, or work that must run on the owner thread.
struct Sent {
    std::function<MRESULT()> work;
    MRESULT result = nullptr;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND hwnd;
    ULONG id;
    ULONG period;
    Clock::time_point due;
};

struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<QMSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    std::vector<Timer> timers;
    std::vector<HWND> paint; // windows waiting for WM_PAINT, oldest first
    HMQ hmq = 0;
    bool alive = true;
    // The owner thread waits for its next message with nothing left to do (the test
    // driver lets a window's handling of its input run before it looks again).
    bool idle = false;
};

enum class Kind { Generic, Frame, Dialog, Button, Static, Entry, Menu, Picture, ListBox, Control };

struct ListItem {
    std::string text;
    ULONG handle = 0;
    bool selected = false;
};

struct MenuItem {
    int16_t pos;
    uint16_t style;
    uint16_t attr;
    uint16_t id;
    HWND submenu;
    std::string text;
};

struct Window {
    HWND h = 0;
    std::shared_ptr<Queue> q;
    std::string cls;
    Kind kind = Kind::Generic;
    PFNWP proc = nullptr;
    ULONG classStyle = 0;
    std::vector<uint8_t> words;
    void *user = nullptr;
    HWND parent = 0, owner = 0;
    ULONG id = 0;
    ULONG style = 0;
    std::string text;
    LONG x = 0, y = 0, cx = 0, cy = 0;
    bool visible = false, enabled = true, checked = false;
    LONG foreground = CLR_BLACK;
    ULONG textLimit = 32;       // entry fields: the most characters the field holds
    std::vector<HWND> children; // top of the z-order first
    bool object = false;        // a message-only window: no widget ever
    // A place in its parent's z-order that the program set and its widget has yet to take.
    bool restack = false;
    // A part of another window's widget (a combination box's entry field): that window's
    // widget shows it, and it has none of its own.
    HWND shownBy = 0;
    // A window that always holds the same text and text limit (a combination box and its
    // entry field); kept in step by KeepTwinInStep after every change of either.
    HWND twin = 0;
    // Counts the placements a program made: one the user made on a widget that did not show
    // the latest yet is dropped, the program's stands.
    uint32_t placements = 0;
    // Frames and dialogs: SWP_MINIMIZE or SWP_MAXIMIZE while minimised or maximised, else 0.
    ULONG minmax = 0;
    LONG restore[4] = {0, 0, 0, 0}; // x, y, cx, cy before minimising or maximising
    bool destroying = false;
    // dialogs
    bool dlgDone = false;
    bool dlgDismissedAtInit = false; // WinDismissDlg in the dialog's WM_INITDLG
    ULONG dlgResult = 0;
    HWND modalOwner = 0;
    // menus
    std::vector<MenuItem> items;
    uint32_t menuVersion = 0; // counts changes of a menu bar's items, for its widget
    // list boxes
    std::vector<ListItem> list;
    int listTop = 0; // the first line the view showed when last scrolled
    // frames: system-menu entries that remain, for the title bar's buttons
    bool canClose = true, canMinimize = false, canMaximize = false;
    // frames and dialogs whose procedure was subclassed: mouse input is hit-tested first
    bool hitTest = false;
    // edit controls whose procedure was subclassed: the user's key presses are offered to
    // the procedure as WM_CHAR before the widget takes them
    bool keysFirst = false;
    // controls of their own files (Kind::Control): the class and its state
    const struct ControlType *control = nullptr;
    std::shared_ptr<struct ControlState> ctl;
};

// A preset class is named by its number in a pointer's place (WC_* 0xffff000n): never read.
inline bool IsPresetClassId(const char *cls)
{
    auto v = reinterpret_cast<uintptr_t>(cls);
    return v >= 0xffff0000u && v <= 0xffffffffu;
}

// The table. Lock() guards every Window field.
std::unique_lock<std::mutex> Lock();
Window *Find(HWND h); // under Lock()
// Every window of the process, oldest first (under Lock()).
std::vector<HWND> AllWindows();
// While a key press the user made is offered to the procedure of edit control h (on
// h's thread): the stock procedure then has the widget type it where its cursor is
// (TypeOfferedKey, once however often it is called), rather than editing the text as for
// a WM_CHAR a program sent, and answers whether the widget used it.
bool OfferedKey(HWND h);
bool TypeOfferedKey(HWND h);
std::shared_ptr<Queue> CurrentQueue();
// Posts a message for window h (any handle the queue's thread knows) to that queue: false when it is gone.
bool PostToQueue(const std::shared_ptr<Queue> &q, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND NewHandle();
// Copies the text and text limit of w to its twin, if it has one (under Lock()).
void KeepTwinInStep(Window &w);
// WinCreateWindow for a window that is a part of shownBy's widget (see Window::shownBy).
HWND CreatePartWindow(HWND shownBy, const char *cls, const char *text, ULONG style, HWND owner, ULONG id);
// The window whose widget shows h: h itself, or the window it is a part of (under Lock()).
HWND ShownBy(HWND h);

// Whether the updating of menu h, or of a menu it hangs from, is switched off
// (update.cpp; under Lock()).
bool UpdateHeld(HWND h);
// A menu's items changed: its frame's widget shows them, unless updating is off (menu.cpp).
void MenuChanged(HWND menu);

// Runs work on the thread of q (now, when that is the calling thread), waiting for it.
MRESULT RunOn(const std::shared_ptr<Queue> &q, std::function<MRESULT()> work);

// Model changes made by the GUI thread for the user, then notified to the owner.
void UserSetText(HWND h, std::string text);
void UserSetCheck(HWND h, bool checked);
// The user moved or sized the widget of h to (x, y, cx, cy), Qt's coordinates in its parent
// widget. The owner thread is asked as for WinSetWindowPos (WM_ADJUSTWINDOWPOS) and the
// record follows its answer; the widget is put back where the answer differs.
void UserPlaced(HWND h, int x, int y, int cx, int cy);
// Owner thread: the user minimised, maximised or restored frame h (fl one of SWP_MINIMIZE,
// SWP_MAXIMIZE, SWP_RESTORE); told as for WinSetWindowPos, the widget put back if refused.
void UserChangedState(HWND h, ULONG fl);

// The procedure of menu windows (menu.cpp), and a frame's system menu.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND CreateSystemMenu(HWND frame);
// Restore is offered in the system menu only while the frame is minimised or maximised.
void SystemMenuFollowsState(HWND frame, ULONG minmax);
// The height of a frame's menu bar, which the client gives up to it.
constexpr LONG kMenuBarHeight = 24;
// The procedure of list boxes (listbox.cpp), and the selection the user made.
MRESULT ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void UserSelectItem(HWND h, int index, bool enter);
// GUI thread: the lines the user turned on and off in one action, which the owner hears of
// once (line numbers of the widget; those the record no longer has are passed over).
void UserChangedSelection(HWND h, const std::vector<int> &on, const std::vector<int> &off);
void UserScrolledList(HWND h, int top); // GUI thread: the view of a list box scrolled
// Forgets what was painted into a window that is gone (gpi.cpp).
void DropSurface(HWND h);

// Controls kept in files of their own (containers, notebooks, value sets, multi-line
// edits, combo boxes, spin buttons, sliders): each registers its preset class number,
// its name in resource text, its procedure and its widget (see controls.h).
struct ControlState {
    virtual ~ControlState() = default;
};
struct ControlType {
    uint16_t number;          // the class is WC_* 0xffff0000 | number, or "#number"
    const char *cls;          // "#number"
    const char *resourceName; // the class in resource text, e.g. "CONTAINER"
    PFNWP proc;
    QWidget *(*make)(HWND h, QWidget *parent); // GUI thread
    void (*apply)(HWND h, QWidget *w);         // GUI thread: the widget follows the record
};
bool RegisterControl(const ControlType &t); // at static initialisation only
const ControlType *FindControl(uint16_t number);
const ControlType *FindControl(std::string_view name); // "#number" or the resource name

// Coordinates of a window in its parent widget, top-left origin, from the table.
struct Geometry {
    int x, y, w, h;
};
Geometry QtGeometry(const Window &w); // under Lock()

// Boxes without an operator (unattended.cpp): whether KQZBOXANSWERS is set; whether boxes
// go unseen (no display, or unattended) and so are written to the program's log; the
// answer the setting gives window id (a message box's button, or a dialog's command),
// else fallback; and the log line of a box or dialog with its answer.
bool Unattended();
bool Unseen();
ULONG UnattendedAnswer(ULONG id, bool box, ULONG fallback);
void LogModal(const char *kind, ULONG id, const char *title, const char *text, ULONG answer, bool waited);
// The modal loop of a dialog or message box, without logging or answering.
ULONG ModalLoop(HWND hwndDlg);

// The test driver (driver.cpp): a process's driver endpoint, opened with its first window
// when the setting asks for it; the message boxes and modal dialogs it tells of (hwnd 0
// for a box answered without being shown), and their end.
namespace driver {
void EnsureEndpoint();
void NoteModal(HWND h, ULONG id, const char *caption, const char *text, bool dialog);
void ModalEnded(HWND h);
// A modal dialog that the toolkit shows itself (the file dialog) under a handle of its own:
// typing sets its text field (Enter answers DID_OK), an answer of DID_OK accepts and any
// other cancels, a query reads its text. The hooks run on the GUI thread; ModalEnded ends them.
struct ForeignModal {
    std::function<void(const std::string &typed, bool enter)> type;
    std::function<void(ULONG answer)> answer;
    std::function<std::string()> text;
};
void NoteForeignModal(HWND h, ULONG id, const char *caption, ForeignModal hooks);
// A window shown (on its own thread): grabbed now when a grab is armed for its id.
void Appeared(HWND h);
} // namespace driver
// The watch service (watch.cpp): a window shown or hidden (after the change), a window being
// destroyed (before its handle goes), and a post from another process, which is the
// service's own when this answers true (it then goes to no window).
namespace watch {
void Shown(HWND h, bool shown);
void Destroyed(HWND h);
bool Received(HWND h, ULONG msg, uint64_t mp1, uint64_t mp2);
} // namespace watch
// The lines a container shows, in view order (container.cpp); its column titles first in
// the details view.
std::vector<std::string> ContainerLines(HWND h);

} // namespace kqz::win

namespace kqz::win::gui {

QWidget *WidgetOf(HWND h);        // GUI thread only; for tests that drive widgets as a user would
uint32_t ShownPlacements(HWND h); // GUI thread only: Window::placements when the widget last followed it

bool Start(); // starts the GUI thread once; false when no display can be opened
bool Running();
// The GUI thread may be at work now: started, and neither parked nor at rest for a thread's end.
bool Working();
// The screen's size once the GUI thread runs; a common size before.
extern std::atomic<int> screenWidth, screenHeight;
// What the window system added around the last top-level window it placed (0 while it added nothing).
extern std::atomic<int> decorLeft, decorTop, decorRight, decorBottom;
void NoteDecorations(QWidget *top); // GUI thread: a top-level window was placed
void Park();
void Beep();
// Shows menu as a pop-up at (x, y) of parent, system coordinates; picks go to owner.
void Popup(HWND parent, HWND owner, HWND menu, LONG x, LONG y); // rests the GUI thread while no thread has a queue
bool PopupShown(HWND menu); // any thread: menu is shown as a pop-up now (the test driver finds it so)
// GUI thread: ends every pop-up menu that is up, as a click elsewhere does (each owner is
// told by WM_MENUEND); the pop-up that shows menu now, if any.
void ClosePopups();
QMenu *PopupOf(HWND menu);
void SyncWidget(HWND h);              // create or update the widget of h from its record
void ShowListLine(HWND h, LONG line); // scrolls the list box's view until the line is shown whole
// Menu mode of a frame's menu bar (GUI thread only): the id of the bar's item whose pull-down
// is open (MIT_NONE for none), closing it, and opening barItem's pull-down on item (MIT_NONE:
// on none).
USHORT OpenPullDown(HWND frame);
void ClosePullDown(HWND frame);
void OpenPullDown(HWND frame, USHORT barItem, USHORT item);
bool Syncing(); // GUI thread: the widget is being brought in line, not changed by the user
void DestroyWidget(HWND h);
void SetFocus(HWND h);
void SetModal(HWND dlg, bool modal);
// Minimises (SWP_MINIMIZE), maximises (SWP_MAXIMIZE) or restores (0) the widget of a frame;
// the geometry it then has comes back as the user's placement (UserPlaced).
void SetWindowState(HWND h, ULONG minmax);
void SetImage(HWND h, std::shared_ptr<const void> image); // a QImage, kept opaque for the core
void RunOnGui(std::function<void()> fn);                  // queued to the GUI thread
void CallOnGui(const std::function<void()> &fn);          // run there and waited for

} // namespace kqz::win::gui

#endif
