/*
 * helpcomm's insides: the record each help window's object keeps, the
 * messages between its windows, and what the object, the subclass
 * procedures and the note, tutorial and debug parts call of each other.
 * Everything runs on the help viewer's window thread.
 */
#ifndef KQZ_HELPCOMM_H
#define KQZ_HELPCOMM_H

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqzhelpopts.h"

namespace kqz::helpcomm {

// Messages among the object's windows (all posted or sent inside the viewer's process).
inline constexpr ULONG kMsgCheckSplit = 4849;       // to a page client: subclass its inner frames
inline constexpr ULONG kMsgFocusFirstPage = 4850;   // mp1 instance, mp2 kSysMenuCommand or 0
inline constexpr ULONG kMsgHookRegistration = 4852; // mp1 object window, mp2 owner window
inline constexpr ULONG kMsgOwnerDestroyed = 4853;
inline constexpr ULONG kMsgOwnerShown = 4854;    // mp1 1 shown, 0 hidden
inline constexpr ULONG kMsgPageDestroyed = 4856; // mp1 instance, mp2 page record
inline constexpr ULONG kMsgOwnerWatch = 4857;    // the watch service's notice: mp1 the owner, mp2 a WW_* event
inline constexpr ULONG kMsgRegisterAgain = 4858;
// After the viewer showed a page: in SDI mode the cover page, placed by the options,
// is hidden again (the viewer shows it by itself, not through a placement request).
inline constexpr ULONG kMsgHideCover = 4859;

inline constexpr ULONG kTimerHighlight = 32765, kHighlightMs = 500;
inline constexpr ULONG kTimerOwnerSearch = 32766, kOwnerSearchMs = 2500;
inline constexpr ULONG kObjectWindowId = 1234;
// The second parameter of a button-down the object makes itself, for link highlighting.
inline constexpr ULONG kSyntheticClick = 505;

// The viewer's own numbers.
inline constexpr USHORT kMenuFile = 32512;      // the pull-down the note item goes into
inline constexpr USHORT kMenuAfterNote = 32514; // the item it follows
inline constexpr USHORT kMenuHasClose = 32516;
inline constexpr USHORT kMenuTutorialAt = 32560;
inline constexpr USHORT kCmdNote = 32527;
inline constexpr USHORT kCmdTutorial = 32575;
inline constexpr USHORT kCmdAltContents = 32547;
inline constexpr USHORT kCmdFocusFirst = 32513, kCmdFocusSecond = 32514, kCmdFocusThird = 32515;
inline constexpr USHORT kCmdCloseWhenLast = 2015;
inline constexpr USHORT kPageCmdForward = 7, kPageCmdBack = 6, kPageCmdPrevious = 1;
inline constexpr USHORT kSysMenuCommand = SC_SYSMENU;

// A page frame of the viewer that the object subclassed.
struct Page {
    HWND client = 0;
    PFNWP clientFirstOld = nullptr; // replaced by the split-window procedure
    HSWITCH taskEntry = 0;
    HWND frame = 0;
    PFNWP frameOld = nullptr;
    HWND controls = 0;
    PFNWP controlsOld = nullptr;
    PFNWP clientSecondOld = nullptr; // replaced by the client procedure (the split-window one)
    bool topLevel = false, tracking = false, keyPassed = false;
    LONG userX = 0, userY = 0, userW = 0, userH = 0;
    LONG viewerX = 0, viewerY = 0, viewerW = 0, viewerH = 0;
};

struct Instance {
    ACVP viewer{};
    HWND object = 0, previous = 0, help = 0;
    bool passive = false;
    inst::HelpOptions opt;
    bool closeItemAdded = false;
    int pageCount = 0;
    bool closePending = false;
    std::list<std::unique_ptr<Page>> pages;
    HWND cover = 0;
    PFNWP coverOld = nullptr;
    bool contextMenuShown = false;
    HWND coverMenu = 0; // the cover page's menu bar, the pages' pop-up menu in SDI mode
    bool coverTracking = false;
    HWND coverClient = 0;
    PFNWP coverClientOld = nullptr;
    HWND contents = 0;
    PFNWP contentsOld = nullptr;
    HWND contentsSysMenu = 0;
    PFNWP contentsSysMenuOld = nullptr;
    HWND owner = 0;
    bool ownerShown = true;
    PID pid = 0;
    TID tid = 0;
    LONG lastX = -1, lastY = -1;
    HAB hab = 0;
    std::string module;
    HMODULE hmod = 0;
    std::vector<HWND> notes; // note windows open, closed with the object
};

// The instances of this process, oldest first.
std::list<std::unique_ptr<Instance>> &Instances();
// Drops what OwnerHook recorded for an object window that closes.
void ForgetHook(HWND object);
Instance *InstanceOfObject(HWND object);
// The instance and page whose client, frame or controls window is h.
bool FindPageOfWindow(HWND h, Instance **in, Page **page);
bool IsFixedViewerWindow(HWND frame); // ids whose requests are never moved or centred

// Subclassing (subclass.cpp).
void SubclassHelpPage(Instance &in, HWND frame);
void ResubclassControls(Instance &in, Page &page);
void RemovePage(Instance &in, Page *page); // restores and frees
void SubclassCoverFrame(Instance &in);
void SubclassCoverClient(Instance &in);
void SubclassContents(Instance &in, HWND frame);
void SubclassContentsSysMenu(Instance &in, HWND sysMenu);
void RestoreAll(Instance &in);
void MakeTopLevel(HWND frame);

// Note, tutorial, menu items (note.cpp).
bool LoadTextFile(const std::string &name, std::string &out);
void AddNoteMenuItem(Instance &in);
void AddTutorialMenuItem(Instance &in);
void ShowNote(Instance &in);
void CloseNotes(Instance &in);
bool StartTutorial();

} // namespace kqz::helpcomm

// What a send-message hook is given: the message and its window.
typedef struct {
    MPARAM mp2;
    MPARAM mp1;
    ULONG msg;
    HWND hwnd;
    ULONG model;
} SMHSTRUCT;

extern "C" {
__attribute__((visibility("default"))) ULONG OnlineInfoCommObject(ACVP *acvp, const char *info);
__attribute__((visibility("default"))) MRESULT CommObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
__attribute__((visibility("default"))) BOOL OwnerHook(BOOL interTask, SMHSTRUCT *smh);
// Trace lines to the debug viewer's queue (debug.cpp); see DebugPrintf's comment there.
__attribute__((visibility("default"), format(printf, 1, 2))) int DebugPrintf(const char *format, ...);
}

#endif
