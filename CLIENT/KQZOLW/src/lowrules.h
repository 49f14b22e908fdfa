// The library object window's rules that need no window: the priority
// setting, the stored layout records, the cross-process request blocks, the
// cut of names and captions and the enabling of its menu items. Each record
// that reaches a file or another process has one encoder and one decoder
// here, with its size fixed.
#ifndef KQZOLW_LOWRULES_H
#define KQZOLW_LOWRULES_H

#include "kqzolw.h"

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kqz::low {

// KQZCALOWPRIORITY: its decimal value as the thread's priority delta, 0 when
// unset, longer than 499 characters, not a number or beyond ±31.
int32_t PriorityDelta(const char *value);

// ---- stored layout (configuration group 3000) ----
inline constexpr uint16_t kLayoutGroup = 3000;
inline constexpr uint16_t kLayoutPositionItem = 3007;
inline constexpr uint16_t kLayoutOrderItem = 3020;
inline constexpr uint8_t kSlotFrame = 5;
inline constexpr size_t kLayoutRecordSize = 43;
inline constexpr size_t kPaneOrderMax = 300;
inline constexpr ULONG kLayoutKeptFlags = SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE;

enum class LayoutKind : uint8_t { ResultFolder = 0, Folder = 2, Document = 3, WorkQueue = 4 };
LayoutKind KindOf(USHORT objectType, bool resultFolder);
uint16_t PositionKey(LayoutKind kind, uint8_t slot); // kind × 6 + slot + 1
uint16_t OrderKey(LayoutKind kind);                  // kind + 1

struct LayoutPosition {
    uint8_t slot = 0;
    uint8_t kind = 0;
    ULONG fl = 0; // only the minimised, maximised and restored bits
    LONG cy = 0, cx = 0, y = 0, x = 0;
    bool shown = false;
    uint32_t mark = 1; // the last word: 1 in every record a store wrote
};
void EncodeLayout(const LayoutPosition &p, uint8_t out[kLayoutRecordSize]);
// nullopt for a value of another size; a record whose shown byte is 0 reads
// as an all-zero position.
std::optional<LayoutPosition> DecodeLayout(const uint8_t *p, size_t n);
// The position to store for a frame: its restore rectangle when it is
// minimised or maximised.
LayoutPosition PositionToStore(uint8_t slot, LayoutKind kind, const SWP &now, const SWP *restore);

// The display state a pane opens with when the window works its panes out
// afresh: the state asked for; else, when the user stored no layout for the
// kind, shown (of a search-result folder only its contents pane); else shown
// or hidden as the pane's stored record says, a record that could not be
// read (nullopt) or that no store wrote counting as none.
USHORT FreshDisplayState(size_t pane, USHORT asked, bool resultFolder, bool noSavedPosition,
                         const std::optional<LayoutPosition> &stored);
// The display state a pane keeps when the window opens another object with
// its panes as they are: the state asked for; the view window and the
// contents pane take it even when nothing was asked; the note and index
// forms keep being shown or hidden, and one the last object kept from the
// user is shown again.
USHORT KeptDisplayState(size_t pane, USHORT asked, USHORT now);
// The shown panes in the order they take the tiles of the window when no
// layout is stored: the view window, else the contents pane, then the note
// form and the index form.
std::vector<size_t> TileOrder(const std::array<USHORT, 4> &display);

std::string PaneOrderText(const std::vector<int> &frontToBack);
std::vector<int> ParsePaneOrder(const char *text, size_t n);

// ---- requests handed to a window of another process ----
// A packed, little-endian block in id memory: its kind, the request's fields,
// the requester's process, then the result record as the window fills it.
inline constexpr uint32_t kXreqMagic = 0x4C4F5752u; // "RWOL"
inline constexpr uint32_t kXreqOpen = 1, kXreqClose = 2;
inline constexpr size_t kXreqSize = 160;
struct CrossRequest {
    uint32_t kind = 0;
    PID requester = 0;
    uint32_t hev = 0; // the requester's shared event semaphore
    // the request
    HWND hwndRequester = 0;
    ULONG ulResultMsg = 0;
    UID uid{};
    USHORT usOptions = 0;
    USHORT ausStates[3]{};
    USHORT usExtraWord = 0;
    ULONG fNextItem = 0;
    ULONG ulRequestFlags = 0;
    USHORT usIndexClass = 0;
    USHORT usObjType = 0;
    uint64_t applData = 0; // the caller's pApplData, carried as a number
    uint64_t ulApplData = 0;
    // the result
    ULONG ulRC = 0;
    ULONG hErrLog = 0;
    HWND hwndLow = 0;
    UID resultUid{};
    bool answered = false;
};
void EncodeCross(const CrossRequest &r, uint8_t out[kXreqSize]);
bool DecodeCross(const uint8_t *p, size_t n, CrossRequest *r);

// ---- texts ----
inline constexpr size_t kNameMax = 256; // object name
inline constexpr size_t kChangedNameMax = 80;
inline constexpr size_t kCaptionMax = 59; // caption of the frame's switch entry
// At most max bytes of text, cut on a character boundary of the client's code page.
std::string Cut(const char *text, size_t max);

// ---- menus ----
struct MenuFacts {
    USHORT objectType = 0; // LOW_OBJ_*
    bool resultFolder = false;
    bool displayOnly = false; // request options 0
    bool busy = false;        // no object open, or opening, saving, closing
    bool opening = false, saving = false, closing = false;
    bool act = true;  // something to act on
    bool same = true; // the object itself is the target
    bool outputRunning = false;
    ULONG requestFlags = 0;
    USHORT ownLevel = 4, noteLevel = 4, indexLevel = 4, folderLevel = 3;
    bool rightSave = false, rightPrint = false, rightFax = false, rightOutput = false, rightDelete = false;
    bool faxDevice = false;
    bool printModule = true, faxModule = true, exportModule = true, mailModule = true;
};
struct MenuItem {
    USHORT id;
    bool enabled;
};
// The rights on an object from its privilege string (has answers whether a
// privilege is granted) and the request flag bits that switch features off.
inline constexpr ULONG kRqfNoDelete = 0x02, kRqfNoExportMail = 0x04, kRqfNoFax = 0x08;
void ObjectRights(MenuFacts &f, bool (*has)(const void *ctx, USHORT privilege), const void *ctx);

// The file submenu's items (15120 to 15122) as the rules enable them.
std::vector<MenuItem> FileMenu(const MenuFacts &f);

// One item the contents pane has selected: its kind and privilege string.
struct SelectedItem {
    USHORT type = 0;
    const char *priv = nullptr;
};
// The rights when a contents pane shows the object: the commands act on
// what it has selected (the object's own save right stands when nothing
// is), each right granted when any selected item has it; onlyItself says
// that the one item selected is the folder itself.
void SelectionRights(MenuFacts &f, const SelectedItem *items, size_t count, bool onlyItself, const char *ownPriv,
                     bool (*has)(const char *priv, USHORT privilege));

// What the options submenus (15020, 15021) are enabled from.
struct OptionsFacts {
    USHORT objectType = 0;
    bool open = false; // an object is open
    bool displayOnly = false;
    bool resultFolder = false;
    bool hasEntries = false;  // a document's affiliated entries
    bool hasNote = false;     // the note form has a part
    bool hasPanePart = false; // a folder's contents pane has a part
    USHORT noteLevel = 4;
    ULONG requestFlags = 0;
    std::array<USHORT, 4> status{}; // per pane
    std::array<USHORT, 4> display{};
};
std::vector<MenuItem> OptionsMenu(const OptionsFacts &f);
// Whether the ring commands (15148 to 15150) stay in an options submenu.
bool KeepRingItems(bool ringMember, bool resultFolder, bool ringOperation);
// The work-flow items a process submenu disables when the process window
// does not take its initialisation.
inline constexpr USHORT kProcessItems[] = {15081, 15082, 15083, 15084, 15085, 15086,
                                           15088, 15089, 15090, 15092, 15093, 15094};

// The panes' requested display states (view, note, index, contents) for
// an object of a kind that follows one of previousType in the same window:
// the main pane (the view window of a document, the contents of a folder)
// takes the state the other kind's main pane had, and a pane the kind has
// no use for is one the user may not see. recompute says that the states
// are worked out afresh rather than kept from a work queue.
void InheritDisplayStates(USHORT type, USHORT previousType, bool recompute, const std::array<USHORT, 4> &display,
                          std::array<USHORT, 4> &requested);

// The help panel that extended help shows for an object kind.
ULONG ExtendedHelpPanel(USHORT objectType);

} // namespace kqz::low

#endif
