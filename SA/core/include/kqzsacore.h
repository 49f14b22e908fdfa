/*
 * The administration program's rules that need no window: the saved layout
 * record and the placement of windows without one, the privilege mask of the
 * logged-on user, the number fields' text rules, the messages an interface
 * code is shown as, and the logon's readings of the workstation id and the
 * library server's type.
 *
 * Everything here reads outside input (configuration-server records, typed
 * text, interface replies) and is fuzzed; the window procedures only feed it.
 */
#ifndef KQZ_SA_CORE_H
#define KQZ_SA_CORE_H

#include "kqzapi.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sa {

// ---- saved layout ---------------------------------------------------------

// One window's place as it was when the window closed.
struct WindowSlot {
    int32_t x = 0, y = 0, cx = 0, cy = 0; // restored position, lower-left origin
    uint32_t flags = 0;                   // kSlotMaximized, or 0 after a minimized close
    int32_t screenCx = 0, screenCy = 0;   // the screen it was saved on
    uint32_t view = 0;                    // kView*, 0 without a container
    bool Used() const { return cx > 0 && cy > 0; }
};

inline constexpr size_t kLayoutSlots = 22;
inline constexpr size_t kLayoutSlotBytes = 32;
inline constexpr size_t kLayoutRecordBytes = 704;
static_assert(kLayoutSlots * kLayoutSlotBytes == kLayoutRecordBytes);
inline constexpr uint32_t kSlotMaximized = 0x800;
// The slots of the windows this half of the program opens.
inline constexpr size_t kSlotMain = 0, kSlotWorkBaskets = 1, kSlotWorkflows = 2, kSlotLibraryServer = 3;
inline constexpr size_t kSlotLibraryDefs = 13, kSlotAttributes = 14, kSlotIndexClasses = 15;
inline constexpr size_t kSlotAccessControl = 16, kSlotUsersGroups = 17, kSlotContentClasses = 18;
// Where the record lies in the configuration server.
inline constexpr const char *kLayoutGroup = "SPB";
inline constexpr const char *kLayoutItem = "SA_WINDOW_CONFIG_DATA";

// The container views as the layout and the menus number them.
inline constexpr uint32_t kViewIcon = 4, kViewDetails = 8, kViewTree = 64;

using WindowLayout = std::array<WindowSlot, kLayoutSlots>;

// The record's one encoder and decoder (little-endian). A record of another
// size is not a saved layout: the decoder answers false and leaves *out.
std::string EncodeLayout(const WindowLayout &layout);
bool DecodeLayout(const void *data, size_t size, WindowLayout *out);
// Copies every used slot of what was read into the program's table; the
// other slots keep what the table held.
void MergeSavedSlots(const WindowLayout &read, WindowLayout *table);

struct Rect {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const Rect &) const = default;
};
// What the window system adds around a top-level frame (its own title bar
// and borders): a frame's outer rectangle is its place grown by these. The
// placements below work on the outer rectangle; without decorations (none
// given, or offscreen) it is the frame's place.
struct Decorations {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct ScreenMetrics {
    int32_t cx = 0, cy = 0; // screen
    int32_t titleBar = 0;   // title-bar height
    int32_t border = 0;     // sizing-border width
};

// A frame's place moved so that its title bar is on the screen: the outer
// top edge no higher than the screen's and the title bar not below its foot,
// nor wholly beside it.
Rect KeepTitleBarOnScreen(const ScreenMetrics &screen, const Rect &frame, const Decorations &decor = {});

// The main window's first place: the saved one when the layout was read
// and its screen had this width, else an outer rectangle of 90 % by 40 %
// centred at the top; the maximized flag is taken whenever the layout was
// read. Either keeps its title bar on the screen.
struct MainPlace {
    Rect rect;
    uint32_t view = kViewIcon;
    bool maximized = false;
};
MainPlace MainWindowPlace(const WindowSlot &slot0, bool layoutRead, const ScreenMetrics &screen,
                          const Decorations &decor = {});

// A slot filled from a frame's place: the restore position when it is
// minimized or maximized, the flags kept only for a maximized frame.
WindowSlot SlotFromFrame(const Rect &shown, const Rect &restore, bool minimized, bool maximized,
                         const ScreenMetrics &screen, uint32_t view);

// A new window beside a container record: frame is the container window's
// place, record the record's rectangle in the frame's coordinates (all zero
// when none was given or the container did not answer). The new window's
// outer rectangle is half the screen's and lies beside the record.
Rect PlaceBesideRecord(const ScreenMetrics &screen, const Rect *frame, const Rect &record,
                       const Decorations &decor = {});

// The place of a settings window below the ones still open: liveBefore is
// the number of live windows before the first gap of the cascade list,
// headTop the first one's top edge. The first one's outer top edge lies a
// title bar below the screen's. centre is set when its title bar would fall
// off the screen, and the window is then centred instead.
struct CascadePlace {
    int32_t x = 0, y = 0;
    bool centre = false;
};
CascadePlace CascadeBelow(const ScreenMetrics &desktop, int32_t cx, int32_t cy, size_t liveBefore, int32_t headTop,
                          const Decorations &decor = {});

// ---- privileges -----------------------------------------------------------

inline constexpr uint32_t kPrivUsers = 0x0001, kPrivGroups = 0x0002, kPrivPrivSets = 0x0004, kPrivAccessLists = 0x0008,
                          kPrivAttributes = 0x0010, kPrivIndexClasses = 0x0020, kPrivContentClasses = 0x0080,
                          kPrivWorkBaskets = 0x0100, kPrivWorkflows = 0x0200, kPrivStorage = 0x0400,
                          kPrivLibraryServer = 0x0800;

// SA_PRIV_FLAGS from a privilege string, asking the interface's table for
// each privilege: 0, or the first failing query's code (the bits decoded up
// to it kept).
LONG DecodePrivileges(const char *privString, uint32_t *flags);

// ---- privilege sets and bits ----------------------------------------------

// The bits list shows 103 positions, the groups list 40 runs of them.
inline constexpr size_t kPrivBitCount = 103, kPrivGroupCount = 40;
inline constexpr ULONG kPrivBitFirstString = 400, kPrivGroupFirstString = 4500;
// The bits dialog owns positions 0 to 174 of a string; the rest is a copy's source's.
inline constexpr size_t kPrivBitsOwned = 175;
inline constexpr USHORT kPrivNumberEveryone = 140;

using PrivBitSelection = std::bitset<kPrivBitCount>;
using PrivGroupSelection = std::bitset<kPrivGroupCount>;

// The string position of the bit at list index bit (string 400 + bit).
USHORT PrivBitPosition(size_t bit);
struct PrivBitRun {
    size_t first = 0, count = 0;
};
// The run of list indexes group (string 4500 + group) covers.
PrivBitRun PrivGroupBits(size_t group);
// Every group whose bits are all selected; every other group not.
PrivGroupSelection GroupsOfBits(const PrivBitSelection &bits);
// The bits a privilege string holds ("1" at their position).
PrivBitSelection BitsOfString(const char *privString);
// The string of a set made from the bits: positions below 175 from the
// selection, those from 175 on from source (none: "0").
void StringOfBits(const PrivBitSelection &bits, const char *source, char out[FM_PRIVSTRING_BYTES]);

// A control of the privilege-set notebook: a check box (levels 0) stands
// for all its numbers and shows checked when the first shownBy are held; a
// slider of levels n stands for the first k numbers of its run at level k
// and shows how many are held in a row from the first.
struct PrivSetControl {
    USHORT page;
    USHORT id;
    uint8_t levels;
    uint8_t count;
    uint8_t shownBy;
    USHORT numbers[4];
};
std::span<const PrivSetControl> PrivSetControls();
// The check state or level a string shows: 0, or the interface's code.
LONG ShowPrivControl(const PrivSetControl &c, const char *privString, int *value);
// Adds what the control at value stands for to the string: 0 or the code.
LONG StorePrivControl(const PrivSetControl &c, int value, char *privString);
// The start of a new set's string: number 140 for a set made with OK; for
// a copy (fromCopy) the part of 140 its source holds, nothing without a
// source. 0 or the interface's code.
LONG StartPrivString(bool fromCopy, const char *source, char out[FM_PRIVSTRING_BYTES]);
// Sets the interface lets nobody delete.
bool IsFixedPrivSet(USHORT id, std::string_view name);

// ---- content classes ------------------------------------------------------

inline constexpr ULONG kTypeContentClass = 241, kTypeSystemContentClass = 242, kTypeNewContentClass = 0x200F0;
// Classes up to the last system number are the library's own: their
// description is never changed here.
ULONG ContentClassType(USHORT id);
// A handler program is started by clients as it is named: an absolute path
// to an existing regular file with an execute bit that others cannot write.
bool HandlerProgramUsable(const std::string &path);
// A drive letter and its colon alone name that drive's root.
std::string NormalWorkDir(const std::string &dir);
// Extensions and module names: digits, letters, "_", "{" and "}" only.
bool IsHandlerNameText(std::string_view text);

// ---- typed text -----------------------------------------------------------

// Blanks, tabs and newlines off either end (carriage returns stay).
std::string StripBlanks(std::string_view text);
inline constexpr size_t kNumberFieldChars = 10;
// A number field's text (only the first ten characters count): blanks off
// both ends, then digits only; empty reads 0. false leaves *value.
bool ReadULongText(std::string_view text, bool isSigned, uint32_t *value);
bool ReadShortText(std::string_view text, bool isSigned, uint16_t *value);
// Whether a number field takes a typed character: digits, with the
// hexadecimal flag also a to f in either case, and a minus sign only as the
// first character of a field prepared with a negative value. Blanks and
// everything else are refused.
bool NumberKeyAccepted(char c, bool hexadecimal, bool negativePrepared, bool fieldEmpty);

// A frame title with its view part replaced by viewName: cut at the first
// "%", else at the first " -" (or the next "-" after an unspaced one),
// ending in exactly one blank.
std::string TitleWithView(std::string_view title, std::string_view viewName);

// ---- replaceable modules ----------------------------------------------------

// A replaceable module (the text or privilege exits) by its plain name: from
// the root's DLL or DAPEXITS folder only when that folder and file are the
// installation owner's alone (code another account could have put there is
// never run: 0, with *refused set), else the installation's default found by
// its plain name; 0 when none loads.
HMODULE LoadExitModule(const char *name, bool *refused);
// An entry of a loaded module as its type, or null.
void (*ExitEntryAddress(HMODULE module, const char *name))();
template <class F>
F *ExitEntry(HMODULE module, const char *name)
{
    return reinterpret_cast<F *>(ExitEntryAddress(module, name));
}

// ---- messages -------------------------------------------------------------

inline constexpr size_t kMaxInserts = 9;
// The program's messages, and the most bytes of a message box's text.
inline constexpr const char *kMessageFile = "KQZOUTMS.MSG";
inline constexpr size_t kMessageTextBytes = 300;

// The text a message box shows: message's text from the message file with
// the first kMaxInserts inserts (any beyond are left out), cut to
// kMessageTextBytes; a number the file lacks reads as the file says so.
std::string MessageText(ULONG message, const std::vector<std::string> &inserts);

// How an interface code is shown: the message, its inserts, and the problem
// report written first (report 0: none).
struct ApiErrorShow {
    ULONG message = 0;
    std::vector<std::string> inserts;
    ULONG report = 0;
    ULONG reportValues[4] = {};
};
bool IsKnownCode(ULONG code);
// message 0: nothing to show (code 0).
ApiErrorShow MapApiError(ULONG code, const RCSTRUCT *rc);

// ---- logon ----------------------------------------------------------------

// The workstation id the program keeps: the part after the first ".", the
// whole id without one, at most 8 characters.
std::string WorkstationPart(std::string_view id);
// 0, 1, 2 for the three server types (the first six characters compared,
// so a KQZLSK.. server is of the second platform), -1 otherwise.
int16_t PlatformOfServerType(const char *type);
// The message of a failed logon (Qx3Logon's code and reason), and whether
// the reason goes with it as the extended code.
struct LogonFailure {
    ULONG message = 0;
    bool withReason = false;
};
LogonFailure LogonFailureMessage(ULONG code, ULONG reason);

// ---- users and groups -----------------------------------------------------

// What makes a list's selection the memberships: every selected name not
// held is joined, every held name not selected is left (names compared
// exactly).
struct MembershipDiff {
    std::vector<std::string> join, leave;
};
MembershipDiff DiffMemberships(const std::vector<std::string> &selected, std::vector<std::string> current);

// The messages of the user, group and access dialogs: an interface code of
// their short list is shown as it is, 6288 and 6056 with their extended
// codes, any other as 8517 with the code.
inline constexpr ULONG kMsgUnexpectedCode = 8517, kMsgExtendedCode = 6288, kMsgExtendedReason = 6056;
ULONG UserApiMessage(ULONG code);
// The field a refused user definition puts the focus on; kNone for a
// message without a field of its own, after which the dialog closes.
enum class UserField { kNone, kId, kPassword, kPrivSet, kObjServer, kCollection };
UserField RefusedUserField(ULONG message);

// The public patron is everybody: no group lists it as a member.
inline constexpr std::string_view kPublicPatron = "KQZ$PUBLIC";
bool IsPublicPatron(std::string_view id);

// ---- settings notebooks ---------------------------------------------------

// OK of a settings notebook asks its pages from the last to the first, each
// only after the page after it applied its settings (apply answers true); a
// page that refuses, or takes the rest of the work over, keeps the notebook
// open and the pages before it are not asked. The number of pages applied:
// all of them when the notebook may close.
size_t ApplyPagesFromLast(size_t pages, const std::function<bool(size_t page)> &apply);

} // namespace kqz::sa

#endif
