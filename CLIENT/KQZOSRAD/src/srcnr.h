// The search container's own records: its window data, its entries and
// their window lists, the search tables built at client start, and the
// saved searches as the container keeps them. Everything here runs on the
// container's window thread, except the table build (the main program's
// thread, before the done flag is set) and the listing thread (which only
// reads the tables while the frame is busy).
#ifndef KQZ_SRCNR_H
#define KQZ_SRCNR_H

#include "srform.h"

#include "kqzsrcore.h"

#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmrec.h"

#include "kqz/win.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::srad {

// User messages of the container and its forms.
inline constexpr ULONG SR_SEARCH_COMPLETE = 9097;
inline constexpr ULONG SR_LIST_CHECKED_OUT_ITEMS_DONE = 9098;
inline constexpr ULONG SR_INIT_DONE = 9100;
inline constexpr ULONG SR_ADD_DONE = 9101;
inline constexpr ULONG SR_ALL_ADDED = 9102;
// Ours: one listed saved search for the container to add (from the listing thread).
inline constexpr ULONG SR_ADD_LISTED = 9110;
inline constexpr ULONG kMsgLowCreated = 9105;
inline constexpr ULONG kMsgLowOpened = 9106;
inline constexpr ULONG WM_SHUTDOWN = 12099;
inline constexpr ULONG kMsgComponentClosed = 12131;
inline constexpr ULONG kClosedSearchContainer = 12133;

// Commands of the container.
inline constexpr USHORT IDM_SR_ICON_VIEW = 5103;
inline constexpr USHORT IDM_SR_DETAILS_VIEW = 5104;
inline constexpr USHORT IDM_SR_HELP_INDEX = 5106;
inline constexpr USHORT IDM_SR_GENERAL_HELP = 5107;
inline constexpr USHORT IDM_SR_USING_HELP = 5108;
inline constexpr USHORT IDM_SR_KEYS_HELP = 5109;
inline constexpr USHORT IDM_SR_HOW_DO_I = 5110;
inline constexpr USHORT IDM_SR_PRODUCT_INFORMATION = 5111;
inline constexpr USHORT IDM_SR_BASIC_SEARCH = 5166;
inline constexpr USHORT IDM_SR_CHECKED_OUT_ITEMS = 5167;
inline constexpr USHORT IDM_SR_SETTINGS = 5168;
inline constexpr USHORT IDM_SR_SEARCH = 5169;
inline constexpr USHORT IDM_SR_COPY = 5170;
inline constexpr USHORT IDM_SR_DELETE = 5171;

// Windows and resources.
inline constexpr ULONG kFrameId = 5113;
inline constexpr ULONG kContainerId = 5114;
inline constexpr ULONG kMenuContainer = 5115;
inline constexpr ULONG kMenuRecord = 5116;
inline constexpr ULONG kMenuNewSearch = 5219;
inline constexpr ULONG kMenuBasicSearch = 5224;
inline constexpr USHORT kWindowNumber = 33;
inline constexpr const char *kClientClass = "Search Container";

// Entry type tags.
inline constexpr ULONG kTagSaved = 1;
inline constexpr ULONG kTagNewSearch = 5117;
inline constexpr ULONG kTagBasicSearch = 5223;

// Results and messages of the container.
inline constexpr ULONG kRcWindow = 6511;
inline constexpr ULONG kRcNoMemory = 6599;
inline constexpr ULONG kRcNoData = 6640;
inline constexpr ULONG kRcNotAdded = 6642;
inline constexpr ULONG kRcNoContainer = 6821;
inline constexpr ULONG kMsgInitFailed = 6820;
inline constexpr ULONG kMsgStartFailed = 6822;
inline constexpr ULONG kMsgSaveFailed = 6823;
inline constexpr ULONG kMsgInvalidSearch = 6824;
inline constexpr ULONG kMsgNoThread = 6516;

// ---- saved searches ---------------------------------------------------------

// A saved search as the store hands it out: its bytes (length word first,
// end marker last when stored) and the record read from them. A record
// whose bytes do not hold together is kept, marked not well formed, with
// only what is needed to show and remove it.
struct SavedSearch {
    std::vector<uint8_t> bytes;
    bool wellFormed = false;
    sr::SavedSearch record;
    std::string itemId, name, owner;
    ULONG kind = sr::kPublic; // sr::kPrivate for the user's own list
};

// Reads a record (stored: with its end marker).
SavedSearch ReadSavedSearch(std::vector<uint8_t> bytes, bool stored);
// The record as the store takes it: under a new item id and the settled
// name, with the end marker; empty when the built record does not read back.
std::vector<uint8_t> PrepareForStore(const std::vector<uint8_t> &built, const std::string &itemId,
                                     const std::string &name);

// The search core's check of the record (sr::VerifySearch), with a damaged
// record answered as one whose attribute is gone (sr::kRcAttrNotInView).
ULONG VerifySearch(const sr::SearchTables &t, const SavedSearch &s);
// Listed at start: every search but one on a view the user may not search.
bool Listable(const sr::SearchTables &t, const SavedSearch &s);

// The entry text for a name, given the texts the container shows: the name,
// or the name, ":" and the smallest free number.
std::string NameSuffix(const std::string &name, const std::vector<std::string> &shown);

// ---- the process-wide state --------------------------------------------------

// The tables and the search list; built by SRInitialize.
struct InitState {
    bool done = false;
    ULONG result = 0;
    std::shared_ptr<sr::SearchTables> tables;
    std::vector<std::shared_ptr<SavedSearch>> searches; // the search list
    HWND client = 0;                                    // the search container's client once it is made, 0 while none
};
InitState &Init();
// Serialises the done flag with the container's lookup, so that the window
// gets SR_INIT_DONE exactly once.
std::mutex &InitMutex();

// Reads every saved search of a kind; failures are logged and give none.
std::vector<std::shared_ptr<SavedSearch>> ReadStoredSearches(USHORT kind);

// ---- the container ---------------------------------------------------------

struct CnrData;

struct SaveStruct {
    SIMSESSION *session = nullptr;
    std::string userId;
    HAB hab = 0;
    HMODULE resources = 0;
    HWND owner = 0;
    HWND cnr = 0;
    HWND popupCnr = 0;
    HWND popupRecord = 0;
    HWND menuBar = 0;
    HWND frame = 0;
    HWND client = 0;
    HWND help = 0;
    std::string priv; // 400 characters '0' and '1'
    bool iconView = false;
    HWND progress = 0; // the checked-out items request while it runs
    SrFormHost host;
    std::shared_ptr<sr::SearchTables> tables;      // the forms' tables, kept while the container lives
    std::vector<std::unique_ptr<CnrData>> retired; // entries removed while the container lives
};

struct SRRECORD;
using RecordOp = void (*)(SRRECORD *);

struct CnrData {
    HMODULE resources = 0;
    HWND cnr = 0;
    HWND client = 0;
    std::vector<HWND> windows; // the forms opened from this entry
    bool hasList = false;      // a window list exists (it may have become empty)
    RecordOp open = nullptr;
    RecordOp menu = nullptr;
    USHORT help = 0;
    SaveStruct *save = nullptr;
    std::shared_ptr<SavedSearch> search; // null for the two fixed entries
    bool invalid = false;                // the search failed its check when listed
    SrFormEntry entry;
};

struct SRRECORD {
    MINIRECORDCORE core;
    char szText[81];
    ULONG ulType;
    CnrData *pData;
    HWND hwndCnr;
};

SaveStruct *SaveOf(HWND client);
SRRECORD *SRAddContainerRecord(HWND cnr, const char *text, ULONG type, HPOINTER icon, SRRECORD *parent, CnrData *data);
ULONG AddToWindowList(SRRECORD *rec, HWND window);
ULONG RemoveFromWindowList(SRRECORD *rec, HWND window);
void RemoveSearchRecord(SRRECORD *rec);
void DeleteSearchRecord(SRRECORD *rec);
SRRECORD *SelectedRecord(const SaveStruct &s);
std::vector<std::string> ShownTexts(HWND cnr);
void SetMenuOptionsForPublicSearch(SRRECORD *rec);
void SetMenuOptionsForPrivateSearch(SRRECORD *rec);
void OpenSavedSearch(SRRECORD *rec);

// The entry of a listed or newly stored saved search, at the end: the record or null.
SRRECORD *AddSavedEntry(SaveStruct &s, std::shared_ptr<SavedSearch> search, const std::string &text, bool invalid);

// Saved searches: the container's part of Save, of listing and of Delete.
void AddExistingSearch(HWND form, void *built);
// Stores a search built in a form (its bytes without the end marker), in
// place of the saved search with the item id replaced (empty: a new one):
// true when it was stored and the container shows it.
bool SaveBuiltSearch(SaveStruct &s, HWND form, std::vector<uint8_t> bytes, const std::string &replaced);
void StartInsertExistingSearches(SaveStruct &s);
void AddListedSearch(SaveStruct &s, MPARAM mp1, MPARAM mp2);
void DeleteSavedSearch(SaveStruct &s, SRRECORD *rec);
// The duplicate-name dialog over a name: the name to keep, or empty when cancelled.
std::string GetNameSuffix(HWND owner, HWND cnr, HMODULE resources, std::string &name);

// The checked-out items list.
ULONG ProcCmdListItems(HWND client);
MRESULT ListItemsDone(HWND client, MPARAM mp1, MPARAM mp2);
MRESULT CheckedOutComplete(HWND client, MPARAM mp1, MPARAM mp2);
MRESULT LibraryWindowCreated(HWND client, MPARAM mp1, MPARAM mp2);
MRESULT LibraryObjectOpened(HWND client, MPARAM mp1, MPARAM mp2);
bool IsUserAdmin(std::string_view priv);
// The library calls that build the folder of checked-out items (tests put
// their own in to see what is added, or to make the folder fail).
struct FolderCalls {
    LONG (*create)(SIMSESSION *, USHORT, USHORT, USHORT, const ATTRLISTSTRUCT *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*add)(SIMSESSION *, char *, char *, ASYNCCTLSTRUCT *, RCSTRUCT *);
};
FolderCalls &CheckedOutFolderCalls();

// Logging and boxes.
void LogText(unsigned line, ULONG msg, ULONG rc, const char *text);
USHORT ShowBox(HWND owner, USHORT caption, ULONG msg, ULONG style, const char *insert = nullptr);
std::string LoadText(HMODULE resources, ULONG id, const char *fallback, size_t size = 82);

} // namespace kqz::srad

#endif
