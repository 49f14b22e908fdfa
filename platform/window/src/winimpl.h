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
    std::vector<HWND> paint;  // windows waiting for WM_PAINT, oldest first
    HMQ hmq = 0;
    bool alive = true;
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
    ULONG textLimit = 32;  // entry fields: the most characters the field holds
    std::vector<HWND> children;  // top of the z-order first
    bool object = false;         // a message-only window: no widget ever
    bool destroying = false;
    // dialogs
    bool dlgDone = false;
    ULONG dlgResult = 0;
    HWND modalOwner = 0;
    // menus
    std::vector<MenuItem> items;
    uint32_t menuVersion = 0;  // counts changes of a menu bar's items, for its widget
    // list boxes
    std::vector<ListItem> list;
    // frames: system-menu entries that remain, for the title bar's buttons
    bool canClose = true, canMinimize = false, canMaximize = false;
    // frames and dialogs whose procedure was subclassed: mouse input is hit-tested first
    bool hitTest = false;
    // controls of their own files (Kind::Control): the class and its state
    const struct ControlType *control = nullptr;
    std::shared_ptr<struct ControlState> ctl;
};

// The table. Lock() guards every Window field.
std::unique_lock<std::mutex> Lock();
Window *Find(HWND h);  // under Lock()
std::shared_ptr<Queue> CurrentQueue();
HWND NewHandle();

// Runs work on the thread of q (now, when that is the calling thread), waiting for it.
MRESULT RunOn(const std::shared_ptr<Queue> &q, std::function<MRESULT()> work);

// Model changes made by the GUI thread for the user, then notified to the owner.
void UserSetText(HWND h, std::string text);
void UserSetCheck(HWND h, bool checked);
void UserResized(HWND h, LONG cx, LONG cy);

// The procedure of menu windows (menu.cpp), and a frame's system menu.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND CreateSystemMenu(HWND frame);
// The height of a frame's menu bar, which the client gives up to it.
constexpr LONG kMenuBarHeight = 24;
// The procedure of list boxes (listbox.cpp), and the selection the user made.
MRESULT ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void UserSelectItem(HWND h, int index, bool enter);
// Forgets what was painted into a window that is gone (gpi.cpp).
void DropSurface(HWND h);

// Controls kept in files of their own (containers, notebooks, value sets, multi-line
// edits, combo boxes, spin buttons, sliders): each registers its preset class number,
// its name in resource text, its procedure and its widget (see controls.h).
struct ControlState {
    virtual ~ControlState() = default;
};
struct ControlType {
    uint16_t number;            // the class is WC_* 0xffff0000 | number, or "#number"
    const char *cls;            // "#number"
    const char *resourceName;   // the class in resource text, e.g. "CONTAINER"
    PFNWP proc;
    QWidget *(*make)(HWND h, QWidget *parent);  // GUI thread
    void (*apply)(HWND h, QWidget *w);          // GUI thread: the widget follows the record
};
bool RegisterControl(const ControlType &t);          // at static initialisation only
const ControlType *FindControl(uint16_t number);
const ControlType *FindControl(std::string_view name);  // "#number" or the resource name

// Coordinates of a window in its parent widget, top-left origin, from the table.
struct Geometry {
    int x, y, w, h;
};
Geometry QtGeometry(const Window &w);  // under Lock()

}  // namespace kqz::win

namespace kqz::win::gui {

QWidget *WidgetOf(HWND h);  // GUI thread only; for tests that drive widgets as a user would

bool Start();               // starts the GUI thread once; false when no display can be opened
bool Running();
// The screen's size once the GUI thread runs; a common size before.
extern std::atomic<int> screenWidth, screenHeight;
void Park();
void Beep();
// Shows menu as a pop-up at (x, y) of parent, system coordinates; picks go to owner.
void Popup(HWND parent, HWND owner, HWND menu, LONG x, LONG y);                // rests the GUI thread while no thread has a queue
void SyncWidget(HWND h);    // create or update the widget of h from its record
bool Syncing();             // GUI thread: the widget is being brought in line, not changed by the user
void DestroyWidget(HWND h);
void SetFocus(HWND h);
void SetModal(HWND dlg, bool modal);
void SetImage(HWND h, std::shared_ptr<const void> image);  // a QImage, kept opaque for the core
void RunOnGui(std::function<void()> fn);                   // queued to the GUI thread
void CallOnGui(const std::function<void()> &fn);           // run there and waited for

}  // namespace kqz::win::gui

#endif
