// The contents pane's model: the class and item lists of one pane, the
// attribute lists and column orders behind them, sorting, loading from a
// table of contents and applying its updates. Nothing here makes a window;
// the library, the item cache, the settings and the texts are reached through
// Services, which the pane module binds to the client's interfaces and the
// tests to their own library.
#ifndef KQZOTC_TCCORE_H
#define KQZOTC_TCCORE_H

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kqzfmlookup.h"
#include "kqzfmtoc.h"
#include "kqzotcux.h"
#include "tclists.h"

namespace kqz::tc {

using UidText = std::array<char, FM_ITEMID_SIZE>; // 16 characters and a zero

// Result codes of the list operations.
inline constexpr USHORT kRcMutex = 16411;
inline constexpr USHORT kRcNoMemory = 16412;
inline constexpr USHORT kRcNoColumnOrder = 16413;
inline constexpr USHORT kRcRefreshed = 16437; // InsertItem of a refresh: not an error
inline constexpr int kLoadFailed = -2;

// Object kinds of a pane.
inline constexpr SHORT kKindFolder = 2;
inline constexpr SHORT kKindWorkBasket = 4;
// A folder of this index class holds search results.
inline constexpr USHORT kResultFolderClass = 7;

// Sort orders of a class.
inline constexpr USHORT kSortNone = 0;
inline constexpr USHORT kSortAscending = 1;
inline constexpr USHORT kSortDescending = 2;
inline constexpr USHORT kSortByExit = 3;

// Privileges the pane tests.
inline constexpr USHORT kPrivSeeItems = 115;
inline constexpr USHORT kPrivResultFolder = 154;

// Settings the pane reads and writes (group 3000 and 3500).
inline constexpr USHORT kGroupUser = 3000;
inline constexpr USHORT kGroupView = 3500;
inline constexpr USHORT kSetBrowse = 3002;
inline constexpr USHORT kSetWbLayout = 3004;
inline constexpr USHORT kSetFilter = 3006;
inline constexpr USHORT kSetActivate = 3009;
inline constexpr USHORT kSetColumns = 3013;
inline constexpr USHORT kSetSortColumn = 3017;
inline constexpr USHORT kSetSortOrder = 3018;
inline constexpr USHORT kSetNameAttr = 3501;
inline constexpr USHORT kCnfNotSet = 5421;
inline constexpr USHORT kCnfNoValue = 5425;

// Logged message numbers.
inline constexpr ULONG kMsgNoMemory = 6505;
inline constexpr ULONG kMsgLibraryCall = 6506;
inline constexpr ULONG kMsgBuildClass = 6550;
inline constexpr ULONG kMsgBadKind = 6551;
inline constexpr ULONG kMsgBuildClassList = 6552;
inline constexpr ULONG kMsgInsertItem = 6553;
inline constexpr ULONG kMsgLoadFailed = 6554;
inline constexpr ULONG kMsgRefreshStopped = 6549;
inline constexpr ULONG kMsgNoSortExit = 6635;
inline constexpr ULONG kMsgSortExitFailed = 6636;
inline constexpr ULONG kMsgSortExitBroken = 6637;
inline constexpr ULONG kMsgColumnsRewritten = 6638;

// Client strings of the list texts.
inline constexpr ULONG kStrActive = 16426;
inline constexpr ULONG kStrSuspended = 16427;
inline constexpr ULONG kStrNone = 16428;
inline constexpr ULONG kStrPriority = 16422;
inline constexpr ULONG kStrWorkFlowTitle = 6379;
inline constexpr ULONG kStrSuspendTitle = 6380;
inline constexpr ULONG kStrCheckedOutTitle = 6381;

// Filter bits of a work basket's table of contents, by group.
inline constexpr USHORT kFilterTypes = 0x03;
inline constexpr USHORT kFilterStates = 0x3C;
inline constexpr USHORT kFilterSuspend = 0xC0;
// An empty group selects the whole group.
USHORT NormaliseFilter(USHORT filter);

struct Selections {
    USHORT types, states, suspend;
};
Selections SelectionsFor(SHORT kind, USHORT filter);

// Table-of-contents update actions.
inline constexpr USHORT kUpdCancelled = 65535;
inline constexpr ULONG kUpdLimited = 65244; // ulStruct of the first record: the list is this object's

// The one library session, item cache and settings store a pane works with.
class Services {
public:
    virtual ~Services() = default;
    // Settings: a null key for settings without one. ulGot is what was read.
    virtual USHORT CnfGet(USHORT group, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got) = 0;
    virtual USHORT CnfPut(USHORT group, USHORT item, const USHORT *key, const void *data, LONG len) = 0;
    virtual SHORT DisplayCount() = 0;
    // Tables of contents. The entries stay the handle's until it is closed.
    virtual LONG GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **entries, ULONG *count) = 0;
    virtual void CloseTOC(void *toc) = 0;
    virtual LONG GetTOCUpdates(void *toc, std::vector<TOCENTRYSTRUCT> *updates) = 0;
    // Classes, views, attributes, privileges.
    virtual LONG IndexClassView(USHORT indexClass, USHORT *view) = 0;
    virtual LONG ClassPriv(USHORT view, std::string *priv) = 0;
    virtual LONG HasPriv(const std::string &priv, USHORT code, bool *granted) = 0;
    virtual LONG ItemIndexClass(const char *id, USHORT *indexClass) = 0;
    virtual LONG ViewInfo(USHORT view, std::string *name, std::vector<USHORT> *attrs) = 0;
    virtual LONG AttrInfo(USHORT code, ATTRINFOSTRUCT *info) = 0;
    virtual LONG ListViews(std::vector<std::pair<USHORT, std::string>> *views) = 0;
    virtual LONG WorkFlowName(const char *flowId, std::string *name) = 0;
    // The item cache: a snapshot is the caller's to free with FreeSnapshot.
    virtual USHORT Invalidate(const char *id) = 0;
    virtual USHORT PrefetchTOC(const TOCENTRYSTRUCT *entries, ULONG count) = 0;
    virtual USHORT Snapshot(const char *id, bool countUse, SNAPSHOTSTRUCT **snap, ULONG *detail) = 0;
    virtual void FreeSnapshot(SNAPSHOTSTRUCT *snap) = 0;
    virtual void DropUse(const char *id) = 0;
    // The view's sort exit (null when none): 0, or 1 when the look-up failed.
    virtual USHORT SortExit(USHORT view, PFNSLSORTEXIT *exit) = 0;
    virtual void Log(ULONG msg, ULONG rc) = 0;
    virtual std::string Text(ULONG stringId) = 0;
    // National settings: the decimal separator, the code page, and the
    // national comparison of two texts (-1, 0, 1).
    virtual char DecimalSeparator() = 0;
    virtual ULONG CodePage() = 0;
    virtual int CompareNational(const char *a, const char *b) = 0;
    // Display texts of library values and back.
    virtual std::string FromOim(USHORT type, const char *value) = 0;
    virtual std::string ToOim(USHORT type, const char *text) = 0;
    virtual bool FromTimestamp(const char *ts, std::string *date, std::string *time) = 0;
};

struct AttrListEntry {
    USHORT code;
    ATTRINFOSTRUCT info;
};

struct AttrList {
    USHORT view = 0;
    std::vector<AttrListEntry> attrs; // priority first, then the snapshot's order
    std::vector<USHORT> userColumns;  // the user's column order
    int IndexOf(USHORT code) const;
};

struct ClassEntry {
    USHORT view = 0;
    USHORT items = 0;
    USHORT selectedCount = 0;
    int attrList = -1;
    const std::string *name = nullptr; // inside the view-name cache
    USHORT sortOrder = kSortNone;
    USHORT sortColumn = 0;
    bool selected = false;
    bool displayed = false;
};

// The seven texts of a work-basket line, in the header's order.
enum WbText { kWbPriority, kWbDate, kWbTime, kWbClass, kWbCheckedOut, kWbSuspend, kWbFlow, kWbTexts };

struct ItemEntry {
    USHORT type = 0;
    USHORT view = 0;
    USHORT indexClass = 0;
    UidText id{};
    USHORT priority = 0;
    std::vector<std::string> texts;   // the priority, then one per attribute of the view's list
    std::vector<std::string> wbTexts; // work-basket panes only
    int classEntry = -1;
    bool selected = false;
    bool checkedOut = false;
    bool deleted = false;
    bool hidden = false;
    USHORT selectionOrder = 0;
    std::string priv; // 400 characters
};

struct ViewName {
    USHORT view;
    std::string name;
};
struct FlowName {
    UidText id;
    std::string name;
};

// What every pane of a process shares: the list mutexes (private to the
// process), the view-name and attribute-definition caches and the one-pair
// privilege cache of InsertItem.
struct Shared {
    std::timed_mutex items, classes, attrs, collation;
    std::deque<ViewName> viewNames; // names stay in place: class entries point at them
    std::vector<AttrListEntry> attrDefs;
    USHORT privView = 0;
    std::string privString;
    bool collationReady = false;
    ULONG codePage = 0;
};

inline constexpr std::chrono::milliseconds kListWait{300000};

struct PaneTexts {
    std::string active, suspended, none, priority;
};

// The list side of a pane's data block.
struct Model {
    Services *svc = nullptr;
    Shared *shared = nullptr;
    SIMSESSION *session = nullptr;
    HWND pane = 0; // handed to sort exits
    UidText objectId{};
    SHORT kind = 0;
    ULONG wbLayout = 0;
    bool resultFolder = false;
    void *toc = nullptr;
    USHORT kept = 0, listed = 0;
    std::vector<ClassEntry> classes;
    std::vector<ItemEntry> items;
    std::vector<AttrList> attrLists;
    std::vector<FlowName> flows;
    std::string userId;
    PaneTexts texts;
    USHORT filter = 0xFF;
    bool limitReached = false;

    bool WorkBasketLayout() const { return kind == kKindWorkBasket && wbLayout; }
};

// ---- Lists ----
int ItemIndexFromUID(const Model &m, const char *id);
USHORT InsertItem(Model &m, const SNAPSHOTSTRUCT &snap, const ATTRLISTSTRUCT *attrs, USHORT count);
void DeleteItem(Model &m, const char *id, bool release);
USHORT PackItemList(Model &m);
void DeleteClassList(Model &m);
void DeleteItemList(Model &m);
int InsertClass(Model &m, USHORT view, int *newIndex);
USHORT BuildClassList(Model &m);
void SetSort(Model &m);
void SetLayout(Model &m);
// Items of a class that its sort exit did not hide.
USHORT ShownCount(const Model &m, const ClassEntry &c);
USHORT ShownItems(const Model &m);

// ---- Attribute lists ----
USHORT BuildOIMAttributeList(Model &m, const SNAPSHOTSTRUCT &snap, const ATTRLISTSTRUCT *attrs, USHORT count);
const AttrList *GetOIMAttributeList(const Model &m, USHORT view);
USHORT BuildUserAttributeList(Model &m, USHORT view);
// The columns the layout dialog offers beside the user's: the view's
// attributes (the priority column, which the dialog adds itself, left out)
// that the user's order does not hold already.
std::vector<USHORT> AvailableColumns(const AttrList &l);

// ---- Sorting ----
struct SortRecord {
    USHORT type, view;
    UidText id;
    USHORT priority;
    bool checkedOut;
    USHORT flags;                      // SLSORT_HIDDEN
    USHORT index;                      // the item entry
    const std::string *text = nullptr; // the key of text columns
    double number = 0;                 // the key of all other columns
};
// Sorts by the class's order and column; all-items mode (the work-basket
// layout) sorts every item by priority, oldest first.
USHORT BuildSortedItemList(Model &m, int classIndex, bool allItems, std::vector<SortRecord> *records);
void QsortItemList(Model &m, USHORT order, USHORT attrType, std::vector<SortRecord> &records);
void SubSort(Model &m, std::vector<SortRecord> &records, int column);
void SortEachClass(Model &m, int displayedClass);

// ---- Loading ----
int LoadFolderToc(Model &m, Selections sel, std::vector<TOCENTRYSTRUCT> *kept);
int LoadFolderSnapshots(Model &m, const std::vector<TOCENTRYSTRUCT> &kept);
int LoadFolderItems(Model &m, const std::vector<SNAPSHOTSTRUCT *> &snaps);
// The thread body's work: 0 loaded, 1 failed (the item list is then empty).
int LoadContents(Model &m);
// Closes the table of contents and empties the lists.
void CloseContents(Model &m);

// ---- Refresh ----
struct RefreshResult {
    ULONG rc = 0;        // a failed update query
    bool failed = false; // stopped on a failure (logged)
    bool listsChanged = false;
    bool itemsDeleted = false;
    bool none = false; // the library had no updates: nothing to redo
};
// Applies updates (null: asks the library). The caller rebuilds what changed.
RefreshResult ApplyUpdates(Model &m, const TOCENTRYSTRUCT *list, ULONG count);
// 1 the user may see the item, 2 may not, 0 a query failed.
int CheckSnapshotPrivileges(Model &m, const char *id);

// ---- Process-wide set-up ----
// The pane's settings: browse flag, work-basket layout and filter word.
struct PaneSettings {
    ULONG browse = 0, wbLayout = 0;
    USHORT filter = 0xFF;
};
PaneSettings ReadPaneSettings(Services &svc);
// Fills the view-name cache and seeds the pseudo attribute definitions.
bool BuildCachedOimInfo(Services &svc, Shared &shared);
PaneTexts LoadPaneTexts(Services &svc);

// The item's display name: the text of the view's naming attribute, else the
// fallback, cut to limit - 1 bytes.
std::string GetObjectName(Model &m, const ItemEntry &item, size_t limit, const std::string &fallback);

} // namespace kqz::tc

#endif
