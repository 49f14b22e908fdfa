// The contents pane's window side: its data block, and the parts of the
// module that share it (window, drawing, messages, commands).
#ifndef KQZOTC_TCPANE_H
#define KQZOTC_TCPANE_H

#include <string>
#include <vector>

#include "kqzmdv.h"
#include "kqzolw.h"
#include "kqzotc.h"
#include "tccore.h"

#include "kqz/win.h"

namespace kqz::tc {

// The client's library session, item cache and settings.
class LibServices : public Services {
public:
    SIMSESSION *session = nullptr;
    HAB hab = 0;
    HMODULE res = 0;
    USHORT CnfGet(USHORT group, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got) override;
    USHORT CnfPut(USHORT group, USHORT item, const USHORT *key, const void *data, LONG len) override;
    SHORT DisplayCount() override;
    LONG GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **entries, ULONG *count) override;
    void CloseTOC(void *toc) override;
    LONG GetTOCUpdates(void *toc, std::vector<TOCENTRYSTRUCT> *updates) override;
    LONG IndexClassView(USHORT indexClass, USHORT *view) override;
    LONG ClassPriv(USHORT view, std::string *priv) override;
    LONG HasPriv(const std::string &priv, USHORT code, bool *granted) override;
    LONG ItemIndexClass(const char *id, USHORT *indexClass) override;
    LONG ViewInfo(USHORT view, std::string *name, std::vector<USHORT> *attrs) override;
    LONG AttrInfo(USHORT code, ATTRINFOSTRUCT *info) override;
    LONG ListViews(std::vector<std::pair<USHORT, std::string>> *views) override;
    LONG WorkFlowName(const char *flowId, std::string *name) override;
    USHORT Invalidate(const char *id) override;
    USHORT PrefetchTOC(const TOCENTRYSTRUCT *entries, ULONG count) override;
    USHORT Snapshot(const char *id, bool countUse, SNAPSHOTSTRUCT **snap, ULONG *detail) override;
    void FreeSnapshot(SNAPSHOTSTRUCT *snap) override;
    void DropUse(const char *id) override;
    USHORT SortExit(USHORT view, PFNSLSORTEXIT *exit) override;
    void Log(ULONG msg, ULONG rc) override;
    std::string Text(ULONG stringId) override;
    char DecimalSeparator() override;
    ULONG CodePage() override;
    int CompareNational(const char *a, const char *b) override;
    std::string FromOim(USHORT type, const char *value) override;
    std::string ToOim(USHORT type, const char *text) override;
    bool FromTimestamp(const char *ts, std::string *date, std::string *time) override;
};

struct Header {
    SHORT indent = 0;
    std::vector<std::pair<std::string, LONG>> cols; // title, width
    LONG offset = 0;
};

// The name of an item whose view names no attribute for it.
inline constexpr ULONG kStrObjectName = 16425;

// Pane states of the open object.
inline constexpr SHORT kStateOpen = 3;
inline constexpr SHORT kStateHeld = 1;
inline constexpr SHORT kStateReleased = 2;

// The open request: the result record the library object window fills,
// then the pane's own fields.
struct OpenRequest {
    RCSTRUCT rc;
    ULONG destroyOnFailure;
    USHORT options;
    UID id;
    USHORT type;
    USHORT indexClass;
};

// The library object window's requests the pane makes (tests put their own
// in their place).
struct LowCalls {
    ULONG(*create)
    (SIMSESSION *, HWND, const char *, USHORT, USHORT, USHORT, USHORT, USHORT, USHORT, RCSTRUCT *) = Qx3LibObjCreateWin;
    ULONG(*open)
    (SIMSESSION *, HWND, HWND, const LOWITEM *, USHORT, USHORT, USHORT, USHORT, USHORT, ULONG, ULONG, ULONG,
     RCSTRUCT *) = Qx3LibObjOpenObject;
};

struct Pane {
    HWND frame = 0, client = 0, classList = 0, itemList = 0, classHeader = 0, itemHeader = 0, label = 0, selFolder = 0;
    HWND lowMenu = 0; // the library object window's menu bar
    LibServices lib;
    LowCalls low;
    Services *svc = &lib; // the library's, unless the pane was made with others
    Model m;
    Header classHdr, itemHdr, wbHdr;
    ULONG browse = 0;
    bool active = false;
    SHORT state = 0;
    HAB hab = 0;
    HMODULE res = 0;
    LONG mx = 4, my = 4, gap = 8;
    LONG background = CLR_BACKGROUND;
    HBITMAP bmFolder = 0, bmDoc = 0, bmFolderOut = 0, bmDocOut = 0;
    int outLoads = 0; // checked-out bitmaps loaded (once each)
    LONG bmW = 16, bmH = 18;
    PFNWP oldClass = nullptr, oldItem = nullptr, oldCheck = nullptr;
    bool filling = false;
    bool loading = false;
    bool noSelFolderBox = false;
    SHORT creationsPending = 0, openFailures = 0, opensInProgress = 0;
    std::string countFormat, checkText, labelFormat, classTitle;
    ULONG lastDblClick = 0;
    // The batch of items being opened.
    std::vector<UidText> batchIds;
    std::vector<USHORT> batchTypes, batchClasses;
    USHORT total = 0, next = 0, options = 0;
    std::vector<UidText> listIds;
    USHORT reselectClass = 0;
    LONG lastClassLeft = -1, lastItemLeft = -1;
    LONG drawnLines = 0; // lines drawn by the owner, for the benchmark and tests
};

Pane *GetOurData(HWND hwnd);

// Set-up. A pane on services other than the library's (null: the library's).
HWND CreatePane(Services *svc, SIMSESSION *session, HWND low, SWP swp, const char *user);
bool InitGlobalData(Pane &p);

// Drawing (lines, headers, filling the list boxes).
USHORT LoadClassListbox(Pane &p);
USHORT LoadItemListbox(Pane &p);
USHORT BuildItemHeader(Pane &p);
void DrawClassListboxItem(Pane &p, OWNERITEM *oi);
void DrawItemListboxItem(Pane &p, OWNERITEM *oi);
int GetDisplayedClass(Pane &p);
int GetSelectedClass(Pane &p);
int ClassOfLine(Pane &p, int line);
void SetDisplayedClass(Pane &p, int line);
LONG QueryTextLength(HPS hps, const char *text);
MRESULT HeaderWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Window.
void DisplayPanel(Pane &p);
void DrawChildWindows(Pane &p, LONG cx, LONG cy);
USHORT QuerySelectionCount(HWND list);

// Messages.
MRESULT ProcessLOWMsg(Pane &p, ULONG msg, MPARAM mp1, MPARAM mp2);
int OpenObj(Pane &p, const DMOPENBLOCK *open, USHORT msg, bool thread);
int LoadFolder(Pane &p, USHORT msg, bool thread);
void LoadFolderLists(Pane &p, ULONG result);
void CloseObj(Pane &p, bool destroy, bool clear);
void Refresh(Pane &p, const TOCENTRYSTRUCT *list, ULONG count);

// Commands.
MRESULT ProcessMenuMsg(Pane &p, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetMenuOptions(Pane &p);
int OpenItems(Pane &p, int kind, int item);
USHORT LoadNextLOW(Pane &p, ULONG prev, HWND reuse, const std::vector<int> &indexes, int count);
void CreateResult(Pane &p, RCSTRUCT *req);
void OpenResult(Pane &p, RCSTRUCT *req);
int OpenListWindow(Pane &p);
void ListCreateResult(Pane &p, RCSTRUCT *req);
void ListOpenResult(Pane &p, RCSTRUCT *req);
void SelectAll(Pane &p, bool select);
bool CanOpen(const ItemEntry &e);

// The viewer ring, bound by name: without its module there is no ring.
struct Ring {
    // Typed from the ring's own declarations, so a changed entry cannot be called wrongly.
    decltype(&MDVQueryAddtoRingCondition) queryCondition = nullptr;
    decltype(&MDVSetAddtoRingCondition) setCondition = nullptr;
    decltype(&MDVAddGhostWindow) addGhost = nullptr;
    decltype(&MDVClearOverLoad) clearOverload = nullptr;
    decltype(&MDVNumberGhostWindowsOpened) ghostsOpened = nullptr;
    decltype(&MDVChangeItem) changeItem = nullptr;
    decltype(&MDVToggleRingMgr) toggleManager = nullptr;
    decltype(&MDVQueryRingState) queryState = nullptr;
    decltype(&MDVModifyLowList) modifyLowList = nullptr;
    bool Condition() const { return queryCondition && queryCondition(); }
    void SetCondition(bool on) const
    {
        if (setCondition)
            setCondition(on ? 1 : 0);
    }
};
const Ring &BoundRing();

// The layout dialogs, run with plain data (their window side is the
// dialogs module's). Each answers whether the user changed something.
struct SortColumn {
    USHORT index; // into the view's attribute list
    std::string name;
};
bool RunSortDialog(HWND owner, const std::vector<SortColumn> &columns, USHORT *column, USHORT *order);
bool RunFiltersDialog(HWND owner, USHORT *filter);
int RunColumnsDialog(HWND owner, std::string *chosen, const std::string &available, LONG *check, SIMSESSION *s);

// Message boxes by number, with text inserts.
USHORT ShowMessage(HWND owner, ULONG msg, ULONG style, ULONG help, const std::vector<std::string> &inserts = {});

} // namespace kqz::tc

#endif
