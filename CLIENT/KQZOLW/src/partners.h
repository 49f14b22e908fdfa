// The modules a library object window calls that are built apart from it
// (the panes, the companion windows, the output services, the MDI frames):
// bound by name when first needed, so that this module and theirs can call
// each other without linking in a circle, and so that a module that is not
// there (or answers as not available) leaves its pane unseen and its command
// disabled instead of stopping the window.
#ifndef KQZOLW_PARTNERS_H
#define KQZOLW_PARTNERS_H

#include "kqzmdv.h"
#include "kqzolw.h"

namespace kqz::low {

using PaneCreator = HWND (*)(SIMSESSION *, HWND, SWP, const char *, void *);
using ViewCreator = HWND (*)(SIMSESSION *, HWND, SWP, const char *, HWND *, void *);
using ProcessMgrCreator = HWND (*)(SIMSESSION *, HWND, const char *, void *);
using FolderMgrCreator = HWND (*)(SIMSESSION *, HWND, void *, const char *);
using ItemsOutput = ULONG (*)(SIMSESSION *, ULONG, const char *, RCSTRUCT *);
using ItemsAsyncOutput = ULONG (*)(SIMSESSION *, ULONG, const char *, ASYNCCTLSTRUCT *, RCSTRUCT *);
using PrintOpen = ULONG (*)(SIMSESSION *, const char *, ULONG, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *);
using FaxQuery = ULONG (*)(RCSTRUCT *);
using MdiParentInit = BOOL (*)(HWND, USHORT, USHORT, void *);
using MdiWindowList = BOOL (*)(HWND, ULONG);
using MdiParentDestroy = void (*)(HWND, void *);
using MdiDesktopSize = void (*)(HWND, LONG, LONG, LONG, LONG);
using MdiSetFocus = void (*)(HWND, BOOL);
using MdiArrange = BOOL (*)(HWND, USHORT);
using MdiSelect = BOOL (*)(HWND, USHORT, void *);
using MdiTiles = BOOL (*)(const RECTL *, USHORT, SWP *);
// The viewer ring's entries, each bound alone: one that is missing is a
// call the window leaves out.
struct Ring {
    decltype(&MDVCycleWindow) cycle = nullptr;
    decltype(&MDVToggleRingMgr) toggle = nullptr;
    decltype(&MDVQueryRingState) state = nullptr;
    decltype(&MDVQueryAddtoRingCondition) operation = nullptr;
    decltype(&MDVQueryAddtoRingConditionPost) member = nullptr;
    decltype(&MDVUpdateItem) update = nullptr;
    decltype(&MDVChangeItem) change = nullptr;
    decltype(&MDVDecrementCnt) decrement = nullptr;
    decltype(&MDVAddPhantomWindow) phantom = nullptr;
    decltype(&MDVSetVisability) visibility = nullptr;
    decltype(&MDVSubmitToRemove) remove = nullptr;
    decltype(&MDVPostSaveEvent) saveEvent = nullptr;
    decltype(&MDVSetGhostClose) ghostClose = nullptr;
    decltype(&MDVAddItems) addItems = nullptr;
    decltype(&ResetWindow) resetWindow = nullptr;
    ULONG *saveQuestionUp = nullptr;    // blMDVSaveQuestDlgUp
    HWND *saveQuestionParent = nullptr; // hwndMDVSaveQuestDlgParent
};
using Logo = void (*)(HWND, ULONG);

struct Partners {
    ViewCreator view = nullptr;
    PaneCreator note = nullptr, index = nullptr, selmgr = nullptr;
    ProcessMgrCreator process = nullptr;
    FolderMgrCreator folders = nullptr;
    ItemsOutput printItems = nullptr, faxItems = nullptr;
    PrintOpen printOpen = nullptr;
    FaxQuery faxDevice = nullptr;
    ItemsAsyncOutput exportItems = nullptr, mailItems = nullptr;
    MdiParentInit mdiParentInit = nullptr;
    MdiWindowList mdiAdd = nullptr, mdiRemove = nullptr;
    MdiParentDestroy mdiParentDestroy = nullptr;
    MdiDesktopSize mdiDesktopSize = nullptr;
    MdiSetFocus mdiSetFocus = nullptr;
    MdiArrange mdiArrange = nullptr;
    MdiSelect mdiSelect = nullptr;
    MdiTiles mdiTiles = nullptr;
    Ring ring;                    // when its module is a real one
    ULONG *mainClosing = nullptr; // _fMainContainerBeingClosed of the selection manager's module
    Logo logo = nullptr;
    // whether the output modules are real ones rather than stand-ins
    bool printReal = false, faxReal = false, exportReal = false, mailReal = false;
};

// Bound once per process.
const Partners &Bound();

} // namespace kqz::low

#endif
