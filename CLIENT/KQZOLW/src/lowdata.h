// The window data of a library object window and the module's process-wide
// state, shared by its procedures.
#ifndef KQZOLW_LOWDATA_H
#define KQZOLW_LOWDATA_H

#include "kqzaumem.h"
#include "kqzmdv.h"
#include "kqzolw.h"
#include "lowrules.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kqz::low {

inline constexpr USHORT kOutPrint = 0, kOutFax = 1, kOutExport = 2, kOutMail = 3;
inline constexpr USHORT kTargetWhole = 9999; // close the whole object
inline constexpr USHORT kTargetAll = 9998;   // all panes, without closing (a save)

// State word bits.
inline constexpr USHORT kOpen = 0x01, kOpening = 0x02, kSaving = 0x04, kClosing = 0x08, kToPool = 0x10, kReopen = 0x20,
                        kOutput = 0x40, kClassChanged = 0x80;

struct Pane {
    HWND hwnd = 0;
    USHORT display = 0;
    USHORT requested = 0;
    USHORT status = 0;
    USHORT access = 0;
    bool positioned = false; // placed since the open; place is where it stands
    SWP place{};
};

struct Requester {
    HWND hwnd = 0;
    ULONG msg = 0;
    RCSTRUCT *rc = nullptr; // in this process
    PID pid = 0;            // another process: the block id holds the result
    ULONG block = 0;
};

struct LowData {
    HAB hab = 0;
    HWND client = 0, frame = 0;
    HWND process = 0, folders = 0;
    SIMSESSION *session = nullptr;
    std::string userId;
    bool pooled = false;
    USHORT checkWord = 0;
    USHORT state = 0;
    USHORT objectType = 0, previousType = 0;
    bool recompute = true; // the panes' states are worked out afresh at the next open
    USHORT menuType = 0;   // the kind whose menus the menu bar holds
    ULONG menuNext = 0;    // and the next-item flag it was set for
    int onDemandPane = -1; // a pane opening alone
    USHORT viewAtOpen = 0, currentView = 0, indexClass = 0;
    USHORT options = 0;
    ULONG requestFlags = 0;
    uintptr_t hAttr = 0; // an ITEM *, 1 for a work queue
    UID uid{};
    UID requested{};
    ULONG requestedNext = 0;
    UID requestedWorkBasket{};
    UID workBasket{};
    std::string workBasketName; // the caption's, read once per basket
    USHORT requestedType = 0, requestedClass = 0, requestedOptions = 0, extraWord = 0;
    std::array<USHORT, LOW_PANES> requestedStates{};
    std::string name;
    std::string privString;
    std::array<Pane, LOW_PANES> panes{};
    DMOPENBLOCK open{};
    AFFTOCENTRYSTRUCT *affToc = nullptr;
    ULONG affCount = 0;
    USHORT closeTarget = 0;
    Requester openReq;  // the open in progress
    Requester closeReq; // the close in progress (msg LW_CLOSE for the window's own)
    HWND owner = 0;
    HWND previousOwner = 0; // the owner of a close given up, until the object closes
    bool closeRequested = false;
    bool mayQuit = false;
    bool framePositioned = false, noSavedPosition = false;
    HWND viewFrame = 0;
    // Help: the instance the frame took (its first view window's, else one
    // of its own made when the first open completed) and the current view
    // window frame's; ownHelp when the frame's is its own, destroyed with it.
    HWND helpFrame = 0, helpView = 0;
    bool ownHelp = false;
    std::array<HWND, 2> ringButtons{}; // next, previous
    bool ringShown = false;
    bool outOfRing = false; // not treated as a ring member when it closes
    // A close the ring asked for: it was cancelled; a save event is owed to
    // the ring; the save question is asked on the ring's behalf.
    bool ringCloseCancelled = false, ringSaveEventOwed = false, ringQuestion = false;
    uint32_t switchEntry = 0; // the window list's entry while an object shows
    HPOINTER icon = 0;        // the frame's icon for iconType, once one was loaded
    USHORT iconType = 0;
    bool openFailed = false;
    bool saveFailed = false;
    bool saved = false;       // a save stored something since the open
    bool itemDeleted = false; // the delete procedure took the object away
    USHORT outputKind = 0;
    bool closeWithoutQuestion = false;
    HWND closeAfterwards = 0;
    bool pendingOpen = false; // an open waits for the close of the held object
    USHORT busy = 0;
    bool printRunning = false, exportRunning = false, mailRunning = false;
    std::array<USHORT, 6> levels{4, 4, 1, 1, 1, 1};
    void *applData = nullptr;
    uintptr_t ulApplData = 0;
    PFNWP frameProc = nullptr;
    std::vector<std::pair<std::string, HWND>> opened; // documents opened from a folder
    size_t openedCapacity = 0;
};

LowData *DataOf(HWND client);

// The thread priority delta from KQZCALOWPRIORITY, read at module start.
int32_t PriorityDeltaSetting();

// Shows message msg; the help id is also the box's window id, by which a
// later close finds a box still up.
USHORT Box(HWND owner, ULONG msg, ULONG style, USHORT help, const char *insert = nullptr);

// A client string of at most max bytes; a missing one is logged and the
// fallback stands in for it.
std::string ClientString(ULONG id, const char *fallback, size_t max);

// The process-wide count of live windows (including pooled ones); false
// when its mutex could not be had.
bool CountUp(bool *tooMany);
void CountDown();
USHORT LiveWindows();

// A result record of the window's own (ulStruct 44), with a copy of the item
// id in its block that ulParam2 points at; the receiver frees it.
RCSTRUCT *OwnRecord(const char *uid);

// Posts the result of a request to its requester and forgets it.
void Report(LowData *d, Requester &r, ULONG code, ULONG err, const char *uid);

// An item's name for lists and captions: the value of its class's naming
// attribute, else its id; at most max bytes.
std::string ItemDisplayName(SIMSESSION *session, const char *uid, size_t max);

bool IsNullUid(const char *uid);
void SetNullUid(char *uid);

// The open and close procedures.
void OpenObjectInit(LowData *d, const struct OpenRequest &rq);
void CloseObjectInit(LowData *d, const struct CloseRequest &rq);
bool ReqCloseObject(LowData *d, bool noQuestion);
// A close given up: its requester hears code (with err), the owner's place
// goes to the previous owner, and an open that waited for the close is
// cancelled.
void CancelClose(LowData *d, ULONG code, ULONG err);
void CancelOpen(LowData *d, bool message, ULONG code, bool reset, ULONG err);
void OpenResult(LowData *d, DM_MSG_RETURN *r, ULONG pane);
void SaveResult(LowData *d, DM_MSG_RETURN *r, ULONG pane);
// Deletes the items the contents pane has selected, or else the window's
// own object (asking first when confirm is set); false when it stopped on a
// failure of its own, with the library's error word in *error where it had one.
bool DeleteObject(LowData *d, bool confirm, ULONG *error);
// The close's last step: the panes let the object go, and the window goes
// back to its pool or to its requester.
void FinishClose(LowData *d);
bool ResultFolder(const LowData *d);
void SetEmptyTexts(LowData *d, bool icon = true);
void SetCaption(LowData *d);
// The frame's icon for the kind of object shown: false when it could not be loaded.
bool SetLibObjWinIcon(LowData *d);
bool StartSave(LowData *d);
// Outputs the object.
void OutputObject(LowData *d, USHORT kind);
// Starts an output of count items (their ids one after the other) through
// the kind's module; false when none is there or it refused.
bool OutputItems(LowData *d, USHORT kind, ULONG count, const char *ids);
// An output command: of the selected items (each with the rights the kind
// needs), or of the object itself, saved first when the user wants its
// unsaved changes in.
void OutputCommand(LowData *d, USHORT kind);
// The stored layout (configuration group 3000): a position read, applied to
// a frame (the default place when none is stored), and the whole layout.
bool ReadPosition(LowData *d, LayoutKind kind, uint8_t slot, LayoutPosition *out);
bool RestorePosition(LowData *d, LayoutKind kind, uint8_t slot, HWND frame);
bool StoreLayout(LowData *d);
// The viewer ring's buttons: made once (shown in the frame or parked), and
// the frame messages that move them in and out of the title-bar row.
bool AddRingButtons(LowData *d, bool showNow);
MRESULT RingFrameMessage(LowData *d, HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP prev);

// The window's side of the viewer ring. Without a ring module (or without
// one of its entries) no open-into-ring operation runs, nothing is a member,
// the window shows itself and every report is left out.
// A ring object: a document, or a folder other than a search-result folder.
bool RingObject(const LowData *d);
bool RingOperation();
bool RingManagerShowing();
// Whether the ring holds this item with this window.
bool RingMember(const char *uid, HWND low);
// A report of the object the window shows (item id, window, kind, name).
void RingUpdate(const LowData *d, USHORT status, const char *uid = nullptr);
// A change for item uid shown by this window; false when the ring took nothing.
bool RingChange(const LowData *d, USHORT status, const char *uid, const char *name = nullptr,
                const char *className = nullptr);
void RingDecrement();
void RingPhantom();
void RingGhostClose(bool deleting);
void RingRemove(const char *uid);
void RingSaveEvent();
void RingResetWindow(const LowData *d);
void RingShowFrame(const LowData *d);
// The ring's save-question words: up with the window that asks, or cleared.
void RingSaveQuestion(HWND asking, bool up);
HWND RingSaveQuestionParent();
void RingAddItems(DMUIDLIST list, SIMSESSION *session);

// The selection's arrays freed; whether a contents pane shows a folder or
// work queue; two item ids compared.
void FreeList(DMUIDLIST &list);
// Asks the contents pane for what it has selected: its answer's code, or none
// when it gave no answer record; the lists it filled are the caller's to free.
std::optional<int32_t> AskSelection(LowData *d, DMUIDLIST *list);
bool SelectionShown(const LowData *d);
bool SameUid(const char *a, const char *b);
// The commands of the menu bar and the initialisation of its submenus.
MRESULT Command(LowData *d, MPARAM mp1, MPARAM mp2);
void InitMenu(LowData *d, USHORT id, HWND menu);
// The frame of a pane (the index form's is its form window's).
HWND PaneFrameOf(LowData *d, size_t pane);
// A pane opened alone, on the user's demand, while the object is shown.
bool OpenPaneOnDemand(LowData *d, size_t pane);
// A work basket's next item: with an object open it is closed and the next
// one opened after it (saving first when save is set); with none the open
// runs again.
bool NextItem(LowData *d, bool save);

struct OpenRequest {
    SIMSESSION *session = nullptr;
    Requester req;
    UID uid{};
    USHORT options = 0;
    USHORT states[3]{};
    USHORT extraWord = 0;
    ULONG fNextItem = 0;
    ULONG requestFlags = 0;
    void *applData = nullptr;
    uintptr_t ulApplData = 0;
    USHORT indexClass = 0;
    USHORT objType = 0;
};

struct CloseRequest {
    SIMSESSION *session = nullptr;
    Requester req;
    UID uid{};
};

} // namespace kqz::low

#endif
