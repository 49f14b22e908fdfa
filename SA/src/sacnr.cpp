// Container windows: their records, views, menus and commands, and the close
// that waits for nothing outstanding and gives its folder record back.
#include "sacnr.h"
#include "sadefs.h"
#include "sawork.h"
#include "sasms.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// Opens a frame window for a kind of object, with a PM container in its client, and runs it until
// it closes. SAOpenCnrWindow hangs a CnrWindowData on the frame, and the window procedure and the
// helpers find it again by climbing from a window to that frame. Records start as templates, put
// in by a fill function or sent to the client as a listing, and are copied into container memory
// in chains. Opening a record gives a further container window or a settings window, whose handle
// the record keeps. A close deals with those windows first, then frees the records, and last
// destroys the frame, which frees the window data.
constexpr const char *kCnrClass = "GENERIC Cnr";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
constexpr ULONG kIdCnrFrame = 100, kIdCnr = 102, kIdRecordMenu = 101, kIdBackgroundMenu = 103;
constexpr ULONG kCmdOpen = 111, kCmdOpenIcons = 113, kCmdOpenDetails = 114, kCmdOpenTree = 115, kCmdViews = 116,
                kCmdCopy = 118, kCmdDelete = 119, kCmdPrivBits = 139, kCmdIndexes = 141, kCmdIconView = 121,
                kCmdDetailsView = 122, kCmdTreeView = 123, kCmdSort = 124, kCmdRefresh = 126;
// Submenu ids that WM_INITMENU compares with, to choose which items to gray just before the
// submenu drops down.
constexpr ULONG kMenuSelected = 110, kMenuCopyDelete = 117, kMenuView = 120, kMenuBackgroundView = 137;
constexpr ULONG kSepIndexes = 142;
constexpr ULONG kMsgNoMemory = 8519, kMsgCloseSettings = 4602;
constexpr ULONG kStrUsersGroups = 211, kStrPrivSets = 210, kStrAccessLists = 212, kStrNewUser = 213, kStrNewGroup = 214;

// What opening needs to know of a kind. SAOpenCnrWindow does nothing for a kind without a row, and
// still returns 0.
struct KindInfo {
    LONG kind;
    ULONG icon;
    // Index into g.layout, where the saved place and view of the window are read when it opens;
    // the close passes the same index to SASaveWindowConfig.
    size_t slot;
    // The container's selection style, added to its window style at creation.
    ULONG selection;
};
// The kind also indexes gKindFrames, so a kind added here must be below 12 or that array must grow
// with it.
constexpr KindInfo kKinds[] = {
    {kKindWorkBaskets, 5001, kSlotWorkBaskets, CCS_EXTENDSEL},
    {kKindWorkflows, 5002, kSlotWorkflows, CCS_EXTENDSEL},
    {kKindAccess, 5006, kSlotAccessControl, CCS_SINGLESEL},
    {kKindUsersGroups, 5164, kSlotUsersGroups, CCS_EXTENDSEL},
    {kKindContentClasses, 5007, kSlotContentClasses, CCS_SINGLESEL},
    {kKindLibraryDefs, 5005, kSlotLibraryDefs, CCS_SINGLESEL},
    {kKindAttributes, 5170, kSlotAttributes, CCS_EXTENDSEL},
    {kKindIndexClasses, 5173, kSlotIndexClasses, CCS_EXTENDSEL},
    {kKindLibraryServer, 5008, kSlotLibraryServer, CCS_EXTENDSEL},
};

// The folder records inside container windows and the kinds they open.
struct FolderKind {
    ULONG type;
    LONG kind;
};
// OpenRecord looks a record's type up here first. A type with a row opens as a container window;
// the others go to the settings opener.
constexpr FolderKind kFolderKinds[] = {
    {kTypeUsersGroups, kKindUsersGroups},
    {kTypeAttributesFolder, kKindAttributes},
    {kTypeIndexClassesFolder, kKindIndexClasses},
};

// The icon a record of each type shows, from the resource module.
struct TypeIcon {
    ULONG type, icon;
};
// A type without a row gets a null icon from IconOf.
constexpr TypeIcon kTypeIcons[] = {{kTypeAccessFolder, 5006},
                                   {kTypeLibraryDefsFolder, 5005},
                                   {kTypeUsersGroups, 5164},
                                   {kTypePrivSets, 5163},
                                   {kTypeAccessLists, 5167},
                                   {kTypeNewUser, 5168},
                                   {kTypeUser, 5165},
                                   {kTypeNewGroup, 5169},
                                   {kTypeGroup, 5166},
                                   {kTypeNewContentClass, 5160},
                                   {kTypeContentClass, 5161},
                                   {kTypeSystemContentClass, 5162},
                                   {kTypeAttributesFolder, 5170},
                                   {kTypeNewAttribute, 5171},
                                   {kTypeAttribute, 5172},
                                   {kTypeIndexClassesFolder, 5173},
                                   {kTypeNewIndexClass, 5174},
                                   {kTypeIndexClass, 5175},
                                   {kTypeClassView, 5177},
                                   {kTypeClassIndex, 5178},
                                   {kTypeNewWorkBasket, 5093},
                                   {kTypeWorkBasket, 5094},
                                   {kTypeNewWorkflow, 5095},
                                   {kTypeWorkflow, 5096},
                                   {kTypeServerControls, 5097},
                                   {kTypeControlSet, 5098},
                                   {kTypeObjectServerDefs, 5104},
                                   {kTypeLanguages, 5105},
                                   {kTypeCollections, 5106}};

// The open frame of each kind, 0 when there is none, so a kind has at most one window.
// SAOpenCnrWindow enters the frame before the first fill, and CloseCnrWindow takes it out.
HWND gKindFrames[12] = {};
// While this is null, a record that is not a folder does not open, and OpenRecord answers 0
// without marking it in use.
SettingsOpener gSettings = nullptr;
// Answers the new-name and confirm-delete messages on the window's thread; while it is null the
// sender gets 0.
TaskDialog gTaskDialog = nullptr;

// The container fills the client. The frame may have its size before the
// window data is attached, when a size message finds no container to fit,
// so a new window fits it once it is placed.
void FitContainer(CnrWindowData *wd)
{
    RECTL r{};
    WinQueryWindowRect(wd->client, &r);
    WinSetWindowPos(wd->cnr, HWND_TOP, 0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
}

// A folder window's close goes to its client, whose answer says whether it closed.
bool CloseFrame(HWND frame)
{
    return WinSendMsg(WinWindowFromID(frame, FID_CLIENT), WM_CLOSE, MPVOID, MPVOID) != 0;
}

// Null for a kind without a row. Kinds are not contiguous positions in the table, so it is
// searched and not indexed.
const KindInfo *InfoOf(LONG kind)
{
    for (const KindInfo &k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

void *VoidOf(MRESULT mr)
{
    return reinterpret_cast<void *>(mr);
}

// Pass null to start and the last record to go on; null ends the walk. The record passed must
// still be in the container, so a loop that removes records has to fetch the next one first.
SaCnrRecord *NextRecord(HWND cnr, SaCnrRecord *after)
{
    return static_cast<SaCnrRecord *>(VoidOf(
        WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(after), MPFROM2SHORT(after ? CMA_NEXT : CMA_FIRST, CMA_ITEMORDER))));
}

// Walks the selection as NextRecord walks the records. To start, the message wants CMA_FIRST in
// the place of the record pointer, hence the cast of a number to a pointer.
SaCnrRecord *NextSelected(HWND cnr, SaCnrRecord *after)
{
    return static_cast<SaCnrRecord *>(VoidOf(WinSendMsg(
        cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(after ? static_cast<void *>(after) : reinterpret_cast<void *>(CMA_FIRST)),
        MPFROMSHORT(CRA_SELECTED))));
}

// The icon for a record type, or 0 for a type that is not in kTypeIcons.
HPOINTER IconOf(CnrWindowData *wd, ULONG type)
{
    for (const TypeIcon &t : kTypeIcons)
        if (t.type == type) {
            // Without window data there is no cache to look in, so the pointer is loaded for this
            // call.
            if (!wd)
                return WinLoadPointer(HWND_DESKTOP, g.res, t.icon);
            // Each icon number is loaded once per window, however many records show it. The window
            // owns the pointer and destroys it in WM_DESTROY, so a record must not outlive the
            // window with it.
            auto it = wd->icons.find(t.icon);
            if (it == wd->icons.end())
                it = wd->icons.emplace(t.icon, WinLoadPointer(HWND_DESKTOP, g.res, t.icon)).first;
            return it->second;
        }
    return 0;
}

// Builds a record from a type and a string resource. The record starts zeroed and strncpy writes
// at most kRecordNameChars characters, so the terminator after a name of full length is still
// there.
SaCnrRecord Template(ULONG type, ULONG nameString)
{
    SaCnrRecord t{};
    t.type = type;
    std::strncpy(t.name, SALoadString(nameString, kRecordNameChars).c_str(), kRecordNameChars);
    return t;
}

// Inserts each pair of type and name string as a top-level record. It stops at the first failure
// with -1, and an empty name counts as one; records already inserted stay, and are freed when the
// caller gives the window up.
LONG InsertTemplates(CnrWindowData *wd, std::initializer_list<std::pair<ULONG, ULONG>> records)
{
    for (const auto &[type, string] : records) {
        const SaCnrRecord t = Template(type, string);
        if (!t.name[0] || !SAInsertRecord(wd->cnr, t, nullptr, true))
            return -1;
    }
    return 0;
}

// First fill of a new window: the two name columns, then the records of its kind. Anything but 0
// makes SAOpenCnrWindow destroy the window again, so a fill must not report failure for a window
// that should stay.
LONG FillCnrWindow(CnrWindowData *wd)
{
    if (SAInsertNameColumns(wd->cnr) != 0)
        return -1;
    switch (wd->kind) {
    case kKindAccess: {
        // Each folder shows only with its privilege. A person who has kPrivGroups but neither
        // kPrivUsers nor kPrivPrivSets still gets the users-and-groups folder, since either of its
        // two privileges is enough.
        if ((g.privFlags & kPrivPrivSets) && InsertTemplates(wd, {{kTypePrivSets, kStrPrivSets}}) != 0)
            return -1;
        if ((g.privFlags & (kPrivUsers | kPrivGroups)) && InsertTemplates(wd, {{kTypeUsersGroups, kStrUsersGroups}}))
            return -1;
        if ((g.privFlags & kPrivAccessLists) && InsertTemplates(wd, {{kTypeAccessLists, kStrAccessLists}}) != 0)
            return -1;
        return 0;
    }
    // The templates go in at once, each by its own privilege; the existing users and groups come
    // later, from the task thread.
    case kKindUsersGroups: {
        if ((g.privFlags & kPrivUsers) && InsertTemplates(wd, {{kTypeNewUser, kStrNewUser}}) != 0)
            return -1;
        if ((g.privFlags & kPrivGroups) && InsertTemplates(wd, {{kTypeNewGroup, kStrNewGroup}}) != 0)
            return -1;
        return SAStartTaskThread(wd);
    }
    case kKindContentClasses: return SAFillContentClassCnr(wd->cnr);
    case kKindLibraryDefs: return SAFillLibDefFolder(wd);
    case kKindIndexClasses: return SAFillIndexClassCnr(wd);
    case kKindAttributes:
    case kKindWorkBaskets:
    case kKindWorkflows:
    case kKindLibraryServer: {
        // The windows of these kinds put in their own first records; without
        // them the window only lists.
        if (const KindFill fill = SAKindFill(wd->kind))
            return fill(wd);
        // Without a plugged-in fill, attributes have a fill function of their own, while the other
        // three kinds rely on the task thread.
        return wd->kind == kKindAttributes ? SAFillAttrCnr(wd) : SAStartTaskThread(wd);
    }
    default: return -1;
    }
}

// What a container window's menus offer by its kind: the tree view, the
// views and the indexes of a class only where index classes are listed,
// the privilege bits only where privilege sets are.
void TailorMenus(CnrWindowData *wd)
{
    // The TRUE makes the menu search its submenus too, so an item goes wherever it sits. A menu
    // that did not load has a null handle and is passed over.
    const auto remove = [](HWND menu, ULONG id) {
        if (menu)
            WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPVOID);
    };
    // Taking an access window as the example: it loses the tree view, the views, the indexes with
    // their separator and the open-as-tree item, and keeps the privilege bits. A
    // library-definitions window keeps open-as-tree but loses the bits.
    for (const HWND menu : {wd->menuBar, wd->menuRecord, wd->menuBackground}) {
        if (wd->kind != kKindIndexClasses) {
            for (const ULONG id : {kCmdTreeView, kCmdViews, kSepIndexes, kCmdIndexes})
                remove(menu, id);
        }
        // Only the index-classes folder opens in the tree view.
        if (wd->kind != kKindIndexClasses && wd->kind != kKindLibraryDefs)
            remove(menu, kCmdOpenTree);
        if (wd->kind != kKindAccess)
            remove(menu, kCmdPrivBits);
    }
}

// In kind 6 copy needs a user among the selection, delete any non-template.
void InitCopyDelete(CnrWindowData *wd, HWND menu)
{
    // Templates are skipped, so a selection of templates alone leaves both items gray. With one
    // group and one template selected in a users-and-groups window, anyObject is true and anyUser
    // false: delete is offered and copy is not.
    bool anyObject = false, anyUser = false;
    for (SaCnrRecord *r = NextSelected(wd->cnr, nullptr); r; r = NextSelected(wd->cnr, r)) {
        if (r->type & kTypeTemplateBit)
            continue;
        anyObject = true;
        anyUser = anyUser || r->type != kTypeGroup;
    }
    const bool copy = anyObject && (wd->kind != kKindUsersGroups || anyUser);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdCopy, TRUE), MPFROM2SHORT(MIA_DISABLED, copy ? 0 : MIA_DISABLED));
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDelete, TRUE),
               MPFROM2SHORT(MIA_DISABLED, anyObject ? 0 : MIA_DISABLED));
}

// A privilege set opens in one of its two windows, the notebook unless asked for its bits.
LONG OpenRecord(CnrWindowData *wd, SaCnrRecord *rec, ULONG view, USHORT privSetMode = kOpenNotebookMode)
{
    if (!rec)
        return -1;
    // The mode changes only while no window is open. InitSelected reads it to tell which of the
    // two windows is up, so changing it under an open window would gray the wrong item.
    if (rec->type == kTypePrivSets && !(rec->openWindow && WinIsWindow(g.hab, rec->openWindow)))
        rec->openMode = privSetMode;
    // The handle alone does not prove that the window exists, so it is checked with WinIsWindow
    // before use; a stale handle leads on to a fresh open.
    if (rec->openWindow && WinIsWindow(g.hab, rec->openWindow)) {
        WinSetWindowPos(rec->openWindow, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        return 0;
    }
    LONG r = -1;
    const FolderKind *folder = nullptr;
    for (const FolderKind &f : kFolderKinds)
        if (f.type == rec->type)
            folder = &f;
    if (folder) {
        r = SAOpenCnrWindow(static_cast<ULONG>(folder->kind), rec->name, view, wd->client);
        // SAOpenCnrWindow also returns 0 when it opened nothing, for instance for a kind without a
        // row, so the frame table decides whether there is a window to tie to the record.
        if (r == 0 && gKindFrames[folder->kind]) {
            rec->openWindow = gKindFrames[folder->kind];
            rec->owningCnr = wd->cnr;
            // The back link lets the folder window, when it closes, clear openWindow in this
            // record and take its in-use mark away. Without it the close would report to the main
            // window instead.
            if (CnrWindowData *child = SAQueryFrameData(rec->openWindow))
                child->folder = rec;
        }
    } else if (gSettings) {
        r = gSettings(rec, wd->client);
    } else {
        return 0;
    }
    // The in-use hatching is posted, not sent, and goes on only after a successful open; the
    // window that opened is responsible for having it removed.
    if (r == 0)
        SAPostMsgRetry(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_INUSE), 0);
    return r;
}

// Opens each selected record in turn. A failure does not stop the rest, and the result is that of
// the last record, or 0 with nothing selected.
LONG OpenSelected(CnrWindowData *wd, ULONG view, USHORT privSetMode = kOpenNotebookMode)
{
    LONG r = 0;
    for (SaCnrRecord *rec = NextSelected(wd->cnr, nullptr); rec; rec = NextSelected(wd->cnr, rec))
        r = OpenRecord(wd, rec, view, privSetMode);
    return r;
}

// An index class opens as its notebook, its views or a new index; a class
// whose settings window is open only comes to the front. The template of a
// new class has neither views nor indexes: it stays selected once its
// notebook made a class, and the views or indexes asked for then are those
// of the classes selected with it.
LONG OpenClasses(CnrWindowData *wd, USHORT mode, bool firstOnly)
{
    LONG r = 0;
    bool first = true;
    for (SaCnrRecord *rec = NextSelected(wd->cnr, nullptr); rec; rec = NextSelected(wd->cnr, rec)) {
        // The skip comes before first is cleared, so a selected template does not use up the turn
        // of the first real class.
        if (mode != kOpenClassNotebook && rec->type == kTypeNewIndexClass)
            continue;
        const bool open = rec->openWindow && WinIsWindow(g.hab, rec->openWindow);
        // With firstOnly, only the first class gets the mode asked for. If three closed classes
        // are selected and their views are asked for, the first opens with kOpenClassViews and the
        // other two with the openMode they already hold.
        if (rec->type == kTypeIndexClass && !open && (first || !firstOnly))
            rec->openMode = mode;
        first = false;
        // 4 asks for no particular view; 1, 2 and 3 stand for icons, details and tree.
        r = OpenRecord(wd, rec, 4);
    }
    return r;
}

// A privilege set open in one window does not offer the other.
void InitSelected(CnrWindowData *wd, HWND menu)
{
    const SaCnrRecord *r = NextSelected(wd->cnr, nullptr);
    const bool privSet = r && r->type == kTypePrivSets;
    const bool open = privSet && r->openWindow && WinIsWindow(g.hab, r->openWindow);
    const bool offerOpen = !open || r->openMode != kOpenBitsMode;
    const bool offerBits = privSet && (!open || r->openMode != kOpenNotebookMode);
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdOpen, TRUE),
               MPFROM2SHORT(MIA_DISABLED, r && offerOpen ? 0 : MIA_DISABLED));
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdPrivBits, TRUE),
               MPFROM2SHORT(MIA_DISABLED, offerBits ? 0 : MIA_DISABLED));
}

// Folder records are left out because their windows are container windows, which close by their
// own rules.
bool SettingsOpen(const SaCnrRecord *r)
{
    return r->openWindow && WinIsWindow(g.hab, r->openWindow) && !(r->type & kTypeFolderBit);
}

// A settings window whose box is up is in the middle of handling a reply,
// which goes on with the window's record once the person has answered: the
// container that holds the record cannot go before that.
HWND SettingsWithBoxUp(CnrWindowData *wd)
{
    for (SaCnrRecord *r = NextRecord(wd->cnr, nullptr); r; r = NextRecord(wd->cnr, r))
        if (SettingsOpen(r) && SABoxesUp(r->openWindow))
            return r->openWindow;
    return 0;
}

// 1 when it closed, 0 when it stays.
bool CloseCnrWindow(CnrWindowData *wd)
{
    // A pending of -1 means that a close is already under way. The message box and the sent
    // messages below let other messages in, and a second close arriving through them must not walk
    // and free the same records.
    if (!WinIsWindowEnabled(wd->frame) || wd->pending.load() < 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return false;
    }
    if (const HWND busy = SettingsWithBoxUp(wd)) {
        WinSetWindowPos(busy, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW);
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return false;
    }
    // From here every return of false has to put 0 back first, or the window could never be closed
    // again.
    wd->pending.store(-1);
    bool asked = false;
    for (SaCnrRecord *r = NextRecord(wd->cnr, nullptr); r; r = NextRecord(wd->cnr, r)) {
        if (!r->openWindow || !WinIsWindow(g.hab, r->openWindow))
            continue;
        // The child runs this same function, with its own question and its own refusal. One child
        // that stays keeps this window open too, because its folder pointer leads to a record held
        // here. Windows closed before the refusal stay closed.
        if (r->type & kTypeFolderBit) {
            if (!CloseFrame(r->openWindow)) {
                wd->pending.store(0);
                return false;
            }
            continue;
        }
        // One question covers all the settings windows of this container, put when the first of
        // them is met. No is the default button and moves the focus to that window.
        if (!asked) {
            asked = true;
            if (SAMessageBox(wd->frame, MB_MOVEABLE | MB_HELP | MB_QUERY | MB_YESNO | MB_DEFBUTTON2, kMsgCloseSettings,
                             kMsgCloseSettings, {SAQueryWindowText(wd->frame, 299)}) != MBID_YES) {
                WinSetFocus(HWND_DESKTOP, r->openWindow);
                wd->pending.store(0);
                return false;
            }
        }
        // Each settings window closes as by its Cancel and lets go of its
        // record before the records are freed; one that keeps it (it waits
        // for something of its own) keeps the container too.
        const HWND settings = r->openWindow;
        WinSendMsg(settings, WM_CLOSE, MPVOID, MPVOID);
        if (r->openWindow == settings && WinIsWindow(g.hab, settings)) {
            WinSetFocus(HWND_DESKTOP, settings);
            wd->pending.store(0);
            return false;
        }
    }
    // The layout is saved while frame and container still exist and the container still shows its
    // view.
    SASaveWindowConfig(wd->frame, wd->cnr, wd->slot);
    // The exchange takes the handle out before the task window is told to close, so a later copy,
    // delete or refresh finds 0 and posts nothing to it.
    if (const HWND task = wd->task.exchange(0))
        WinSendMsg(task, WM_CLOSE, MPVOID, MPVOID);
    // A window opened from a folder record clears that record and has the mark removed in the
    // container holding it. One without a record tells the main window's client its kind instead.
    if (wd->folder) {
        wd->folder->openWindow = 0;
        SAPostMsgRetry(wd->folder->owningCnr, CM_SETRECORDEMPHASIS, MPFROMP(wd->folder), MPFROM2SHORT(FALSE, CRA_INUSE),
                       0);
        // Cleared last, since the line above still needs it to address the message.
        wd->folder->owningCnr = 0;
    } else {
        WinSendMsg(g.client, kMsgFolderClosed, MPFROMLONG(wd->kind), MPVOID);
    }
    // A count of 0 means all records, and CMA_FREE gives their memory back; the columns go the
    // same way next. Pointers to records of this container are invalid from here on.
    WinSendMsg(wd->cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    WinSendMsg(wd->cnr, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    // The entry goes only if it names this frame, so a slot that holds another window is left
    // alone.
    if (wd->kind > 0 && wd->kind < 12 && gKindFrames[wd->kind] == wd->frame)
        gKindFrames[wd->kind] = 0;
    // This sends WM_DESTROY to the client, which deletes wd. Nothing after this line may touch it.
    WinDestroyWindow(wd->frame);
    return true;
}

// Messages that arrive during creation, before the frame has its data, or after WM_DESTROY has
// cleared it, find no wd and get the default handling.
MRESULT CnrWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CnrWindowData *wd = SAQueryFrameData(h);
    if (!wd)
        return WinDefWindowProc(h, msg, mp1, mp2);
    switch (msg) {
    case WM_SIZE:
        WinSetWindowPos(wd->cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kCmdOpen:
            if (wd->kind == kKindIndexClasses)
                OpenClasses(wd, kOpenClassNotebook, false);
            else
                OpenSelected(wd, 4);
            break;
        case kCmdOpenIcons: OpenSelected(wd, 1); break;
        case kCmdOpenDetails: OpenSelected(wd, 2); break;
        case kCmdOpenTree: OpenSelected(wd, 3); break;
        case kCmdViews: OpenClasses(wd, kOpenClassViews, true); break;
        case kCmdIndexes: OpenClasses(wd, kOpenClassIndex, true); break;
        case kCmdPrivBits: OpenSelected(wd, 4, kOpenBitsMode); break;
        case kCmdCopy:
            // Copy and delete run on the task side and are only posted from here, so the menu
            // returns at once. A window without a task window ignores them.
            if (const HWND task = wd->task.load())
                WinPostMsg(task, kReqCopy, MPVOID, MPVOID);
            break;
        case kCmdDelete:
            if (const HWND task = wd->task.load())
                WinPostMsg(task, kReqDelete, MPVOID, MPVOID);
            break;
        case kCmdIconView: SASetCnrView(wd->frame, wd->cnr, 1); break;
        case kCmdDetailsView: SASetCnrView(wd->frame, wd->cnr, 2); break;
        case kCmdTreeView:
            if (wd->kind == kKindIndexClasses)
                SASetCnrView(wd->frame, wd->cnr, 3);
            break;
        case kCmdSort:
            WinPostMsg(wd->cnr, CM_SORTRECORD, MPFROMP(reinterpret_cast<void *>(SACompareRecords)), MPVOID);
            break;
        case kCmdRefresh:
            // A window with a task window lists anew through it. Of the others, only content
            // classes can be refreshed, by the same call that filled them first.
            if (wd->task.load())
                SAStartList(wd, kReqRefreshList);
            else if (wd->kind == kKindContentClasses)
                SAFillContentClassCnr(wd->cnr);
            break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdCnr && SHORT2FROMMP(mp1) == CN_ENTER) {
            const auto *n = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
            if (n && n->pRecord) {
                auto *rec = reinterpret_cast<SaCnrRecord *>(n->pRecord);
                // A double click or Enter always means the notebook, so the mode left from an
                // earlier opening of the views or indexes is replaced, unless a window is still
                // open with it.
                if (rec->type == kTypeIndexClass && !(rec->openWindow && WinIsWindow(g.hab, rec->openWindow)))
                    rec->openMode = kOpenClassNotebook;
                OpenRecord(wd, rec, 4);
            }
        } else if (SHORT1FROMMP(mp1) == kIdCnr && SHORT2FROMMP(mp1) == CN_CONTEXTMENU) {
            auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
            POINTL pt{};
            WinQueryPointerPos(HWND_DESKTOP, &pt);
            WinMapWindowPoints(HWND_DESKTOP, h, &pt, 1);
            // The commands of the menu work on the selection, so the record under the pointer must
            // be selected before the menu comes up. A null record means the background was
            // clicked, and the other menu is used.
            if (rec)
                WinSendMsg(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
            WinPopupMenu(h, h, rec ? wd->menuRecord : wd->menuBackground, pt.x, pt.y, 0, 0);
        }
        return MRFROMLONG(0);
    case WM_INITMENU: {
        const HWND menu = HWNDFROMMP(mp2);
        // True for the icon and the tree view alike, which is why the tree case below puts the
        // icon item right. In the tree view the icon item is first grayed, then tree is grayed,
        // and then icon is enabled again, leaving icon and details to choose.
        const bool icons = SAQueryCnrView(wd->cnr) != kViewDetails;
        if (SHORT1FROMMP(mp1) == kMenuCopyDelete)
            InitCopyDelete(wd, menu);
        else if (SHORT1FROMMP(mp1) == kMenuSelected)
            InitSelected(wd, menu);
        else if (SHORT1FROMMP(mp1) == kMenuView || SHORT1FROMMP(mp1) == kMenuBackgroundView) {
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdIconView, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, icons ? MIA_DISABLED : 0));
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdDetailsView, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, icons ? 0 : MIA_DISABLED));
            const bool tree = SAQueryCnrView(wd->cnr) == kViewTree;
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdTreeView, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, tree ? MIA_DISABLED : 0));
            if (tree)
                WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdIconView, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
        }
        return MRFROMLONG(0);
    }
    case kMsgFolderClosed: {
        // Here mp1 is a record and the low word of mp2 says whether the mark goes on or off. The
        // message of the same name that CloseCnrWindow sends to the main client carries a kind in
        // mp1 instead.
        auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp1));
        WinSendMsg(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(SHORT1FROMMP(mp2) != 0, CRA_INUSE));
        return MRFROMLONG(0);
    }
    case kMsgTakeListing: {
        // The listing belongs to the sender, who waits in WinSendMsg until this returns; no
        // pointer to it may be kept.
        const auto *listing = static_cast<const SaListing *>(PVOIDFROMMP(mp1));
        return MRFROMLONG(listing && SAInsertListing(wd->cnr, *listing) ? TRUE : FALSE);
    }
    case kMsgApiError:
        SAShowApiError(wd->frame, static_cast<const RCSTRUCT *>(PVOIDFROMMP(mp1)), "SAWUTASK", LONGFROMMP(mp2), 0);
        return MRFROMLONG(0);
    case kMsgNewName:
    case kMsgConfirmDelete: return MRFROMLONG(gTaskDialog ? gTaskDialog(wd, msg, mp1) : 0);
    case WM_CLOSE: return MRFROMLONG(CloseCnrWindow(wd) ? TRUE : FALSE);
    case WM_DESTROY:
        // The icons were loaded by IconOf and SACachedIcon and belong to this window, so they go
        // with it.
        for (auto &[id, icon] : wd->icons)
            WinDestroyPointer(icon);
        // Cleared before the delete, so that messages still coming during destruction do not find
        // freed data through SAQueryFrameData.
        WinSetWindowPtr(wd->frame, QWL_USER, nullptr);
        delete wd;
        return MRFROMLONG(0);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

} // namespace

// True only if all of them closed. The kinds in kFolderKinds are not listed: such a window is tied
// to a record, and closing the container of that record closes it first.
bool SACloseFolderWindows()
{
    bool all = SASmsCloseMain();
    for (LONG kind :
         {kKindAccess, kKindContentClasses, kKindWorkBaskets, kKindWorkflows, kKindLibraryServer, kKindLibraryDefs})
        if (const HWND f = gKindFrames[kind])
            all = CloseFrame(f) && all;
    return all;
}

// 0 when the kind is out of range or has no window. A kind being filled is found already, as its
// frame is entered before the fill.
HWND SAKindCnr(LONG kind)
{
    const HWND frame = kind > 0 && kind < static_cast<LONG>(std::size(gKindFrames)) ? gKindFrames[kind] : 0;
    const CnrWindowData *wd = frame ? SAQueryFrameData(frame) : nullptr;
    return wd ? wd->cnr : 0;
}

SaCnrRecord *SANextRecord(HWND cnr, SaCnrRecord *after)
{
    return NextRecord(cnr, after);
}

SaCnrRecord *SANextSelected(HWND cnr, SaCnrRecord *after)
{
    return NextSelected(cnr, after);
}

void SASetSettingsOpener(SettingsOpener opener)
{
    gSettings = opener;
}

void SASetTaskDialog(TaskDialog dialog)
{
    gTaskDialog = dialog;
}

// Accepts the frame, its client, the container or anything else below them. A pointer counts only
// if its frame is the very window it was read from. Null when the climb reaches the desktop
// without a match.
CnrWindowData *SAQueryFrameData(HWND h)
{
    for (HWND w = h; w && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_PARENT))
        if (auto *wd = static_cast<CnrWindowData *>(WinQueryWindowPtr(w, QWL_USER)); wd && wd->frame == w)
            return wd;
    return nullptr;
}

// The frame itself stays enabled, so the window can still be moved while its container and menu
// bar take no input.
void SASetCnrBusy(CnrWindowData *wd, bool on)
{
    WinEnableWindow(wd->cnr, !on);
    WinEnableWindow(wd->menuBar, !on);
}

namespace {

// Copies field by field and not as a whole, because the core of the new record carries the link to
// the next record of the allocation. owningCnr is not taken over either.
void CopyTemplate(SaCnrRecord *rec, const SaCnrRecord &tmpl, HPOINTER icon)
{
    rec->type = tmpl.type;
    std::memcpy(rec->name, tmpl.name, sizeof rec->name);
    rec->name[kRecordNameChars] = 0;
    rec->valueCount = tmpl.valueCount;
    std::memcpy(rec->values, tmpl.values, sizeof rec->values);
    rec->data = tmpl.data;
    rec->openWindow = tmpl.openWindow;
    rec->openMode = tmpl.openMode;
    rec->extra = tmpl.extra;
    std::memcpy(rec->shortName, tmpl.shortName, sizeof rec->shortName);
    std::memcpy(rec->text, tmpl.text, sizeof rec->text);
    std::memcpy(rec->details, tmpl.details, sizeof rec->details);
    rec->core.hptrIcon = icon;
    // The text must point into the new record's own name: a pointer taken from the template would
    // dangle once the template is gone.
    rec->core.pszIcon = rec->name;
    // Read-only is added to whatever the template asks for, so that names cannot be edited
    // directly in the container.
    rec->core.flRecordAttr = tmpl.core.flRecordAttr | CRA_RECORDREADONLY;
}

// One allocation and one insertion for the whole chain: the container lives on
// the window thread, and a send per record from the task thread costs two
// thread switches each.
bool InsertChain(HWND cnr, const SaCnrRecord *tmpls, size_t count, SaCnrRecord *parent, bool redraw,
                 std::vector<SaCnrRecord *> *chainOut)
{
    // The container adds the size of its own small core to the extra bytes asked for, so the core
    // is subtracted to avoid counting it twice. The count must be at least 1, which the callers
    // see to.
    auto *first = static_cast<SaCnrRecord *>(VoidOf(
        WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(SaCnrRecord) - sizeof(MINIRECORDCORE)), MPFROMLONG(count))));
    if (!first)
        return false;
    // Null for a container that is not in one of these windows; IconOf then works without a cache.
    CnrWindowData *wd = SAQueryFrameData(cnr);
    std::vector<SaCnrRecord *> chain;
    chain.reserve(count);
    auto *rec = first;
    for (size_t i = 0; i < count && rec; ++i) {
        // The template's own link is never copied: the chain is the container's.
        CopyTemplate(rec, tmpls[i], IconOf(wd, tmpls[i].type));
        chain.push_back(rec);
        rec = reinterpret_cast<SaCnrRecord *>(rec->core.preccNextRecord);
    }
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    // CMA_END puts the chain after the existing records under the same parent, in the order of the
    // templates; a null parent means top level.
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.pRecordParent = reinterpret_cast<PRECORDCORE>(parent);
    ri.zOrder = CMZ_TOP;
    ri.cRecordsInsert = static_cast<ULONG>(count);
    ri.fInvalidateRecord = redraw ? TRUE : FALSE;
    // Until the insertion succeeds the records belong to this function. A chain shorter than asked
    // for or a refused insertion hands them back, so the outcome is all of the chain or none of
    // it.
    if (chain.size() != count || !WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))) {
        WinSendMsg(cnr, CM_FREERECORD, MPFROMP(chain.data()), MPFROMLONG(chain.size()));
        return false;
    }
    if (chainOut)
        chainOut->insert(chainOut->end(), chain.begin(), chain.end());
    return true;
}

// A count the allocation's word can carry per chain.
constexpr size_t kChainMax = 0x7FFF;

} // namespace

// Returns the inserted record, which the container owns, or null. The template can be dropped
// afterwards.
SaCnrRecord *SAInsertRecord(HWND cnr, const SaCnrRecord &tmpl, SaCnrRecord *parent, bool redraw)
{
    std::vector<SaCnrRecord *> chain;
    return InsertChain(cnr, &tmpl, 1, parent, redraw, &chain) ? chain.front() : nullptr;
}

bool SAInsertChildren(HWND cnr, const std::vector<SaCnrRecord> &tmpls, SaCnrRecord *parent, bool redraw)
{
    // No templates counts as success, and the test keeps a count of 0 away from the allocation.
    return tmpls.empty() || InsertChain(cnr, tmpls.data(), tmpls.size(), parent, redraw, nullptr);
}

bool SAInsertRecords(HWND cnr, const std::vector<SaCnrRecord> &tmpls, bool redraw, std::vector<SaCnrRecord *> *shown)
{
    // 70000 records go in as chains of 32767, 32767 and 4466. If a chain fails, the earlier ones
    // stay in the container and are already in shown.
    for (size_t at = 0; at < tmpls.size(); at += kChainMax)
        if (!InsertChain(cnr, tmpls.data() + at, std::min(kChainMax, tmpls.size() - at), nullptr, redraw, shown))
            return false;
    return true;
}

bool SAInsertListing(HWND cnr, const SaListing &listing)
{
    const std::vector<SaCnrRecord> &tmpls = listing.records;
    // children[i] belongs to records[i], so the lists must be of equal length; otherwise only the
    // top level is inserted.
    const bool withChildren = listing.children.size() == tmpls.size();
    std::vector<SaCnrRecord *> shown;
    shown.reserve(tmpls.size());
    bool ok = true;
    for (size_t at = 0; ok && at < tmpls.size(); at += kChainMax)
        ok = InsertChain(cnr, tmpls.data() + at, std::min(kChainMax, tmpls.size() - at), nullptr, false, &shown);
    const HPOINTER icon = listing.parentIcon ? SACachedIcon(cnr, listing.parentIcon) : 0;
    // Bounded by shown and not by the templates: after a failed chain there are fewer records than
    // templates, but those present still match by index because they were collected in order.
    for (size_t i = 0; withChildren && i < shown.size(); ++i) {
        const std::vector<SaCnrRecord> &kids = listing.children[i];
        if (kids.empty())
            continue;
        if (!InsertChain(cnr, kids.data(), kids.size(), shown[i], false, nullptr)) {
            // A failed set of children makes the result false but does not stop the others; that
            // parent keeps its own icon and is not expanded.
            ok = false;
            continue;
        }
        // Taken by the one redraw below, which reads every record again.
        if (icon)
            shown[i]->core.hptrIcon = icon;
        // The two attributes exclude each other, so collapsed is cleared as expanded is set. A
        // parent then shows its children at once in the tree view.
        shown[i]->core.flRecordAttr = (shown[i]->core.flRecordAttr & ~CRA_COLLAPSED) | CRA_EXPANDED;
    }
    // The insertions above ran without redrawing, so this also has to happen after a partial
    // failure, or the records that did go in would not appear.
    if (!shown.empty())
        SARedrawCnr(cnr);
    return ok;
}

bool SASendListing(CnrWindowData *wd, const SaListing &listing)
{
    if (listing.records.empty())
        return true;
    // Sent and not posted: the call returns only after the window has inserted the records, so the
    // caller's listing is alive for as long as it is read. The cast only suits the message
    // parameter; the receiver reads it as const.
    return WinSendMsg(wd->client, kMsgTakeListing, MPFROMP(const_cast<SaListing *>(&listing)), MPVOID) != 0;
}

// 0 when the record is gone, -1 for a null argument or a settings window that stays open. After 0
// the caller's pointer is invalid.
LONG SARemoveRecord(HWND cnr, SaCnrRecord *rec, bool redraw)
{
    if (!cnr || !rec)
        return -1;
    // Its settings window closes first and lets go of the record; one that
    // cannot yet (its box is up) keeps the record, which is not freed under it.
    if (const HWND settings = rec->openWindow; settings && WinIsWindow(g.hab, settings)) {
        WinSendMsg(settings, WM_CLOSE, MPVOID, MPVOID);
        if (rec->openWindow == settings && WinIsWindow(g.hab, settings))
            return -1;
    }
    // Without redraw the record is freed but the view is not brought up to date, which lets a
    // caller remove several and then call SARedrawCnr once.
    ULONG flags = CMA_FREE | (redraw ? CMA_INVALIDATE : 0);
    // The message takes an array of record pointers, so the address of the one pointer serves as
    // an array of length 1.
    WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&rec), MPFROM2SHORT(1, flags));
    return 0;
}

// Uses the same per-window cache as IconOf, but by icon number and not by record type. The window
// owns the pointer, so callers must not destroy it. 0 for a container outside these windows.
HPOINTER SACachedIcon(HWND cnr, ULONG icon)
{
    CnrWindowData *wd = SAQueryFrameData(cnr);
    if (!wd)
        return 0;
    auto it = wd->icons.find(icon);
    if (it == wd->icons.end())
        it = wd->icons.emplace(icon, WinLoadPointer(HWND_DESKTOP, g.res, icon)).first;
    return it->second;
}

// The order that CM_SORTRECORD uses: templates before everything else, then by name. A template
// compared with any ordinary record gives -1, and two templates compare as equal whatever their
// names.
SHORT SACompareRecords(PRECORDCORE a, PRECORDCORE b, void *)
{
    const auto *ra = reinterpret_cast<const SaCnrRecord *>(a);
    const auto *rb = reinterpret_cast<const SaCnrRecord *>(b);
    const bool ta = (ra->type & kTypeTemplateBit) != 0, tb = (rb->type & kTypeTemplateBit) != 0;
    if (ta != tb)
        return ta ? -1 : 1;
    if (ta)
        return 0;
    // An installed compare exit takes the place of the system's comparison, and must answer with
    // the same WCS_ values. Any result other than less or greater, an error included, counts as
    // equal.
    const USHORT r = g.exits.compareStrings
                         ? g.exits.compareStrings(g.hab, ra->name, rb->name)
                         : static_cast<USHORT>(WinCompareStrings(g.hab, 0, 0, ra->name, rb->name, 0));
    return r == WCS_LT ? -1 : r == WCS_GT ? 1 : 0;
}

// Appends one column, so columns appear in the order of the calls. Returns 0, or -1 with the
// column freed again.
LONG SAInsertDetailField(HWND cnr, const FIELDINFO &tmpl)
{
    auto *fi = static_cast<FIELDINFO *>(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(1), MPVOID));
    if (!fi)
        return -1;
    FIELDINFO copy = tmpl;
    // The size that the container set in its own structure is kept and the link cleared, since the
    // template's values for these two mean nothing here.
    copy.cb = fi->cb;
    copy.pNextFieldInfo = nullptr;
    *fi = copy;
    FIELDINFOINSERT ins{sizeof ins, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 1};
    if (!WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&ins))) {
        WinSendMsg(cnr, CM_FREEDETAILFIELDINFO, MPFROMP(&fi), MPFROMSHORT(1));
        return -1;
    }
    return 0;
}

LONG SAInsertNameColumns(HWND cnr)
{
    // Every record starts with the small record core: the main window's full
    // one has its icon and icon text at the same places.
    static_assert(offsetof(RECORDCORE, hptrIcon) == offsetof(MINIRECORDCORE, hptrIcon) &&
                  offsetof(RECORDCORE, pszIcon) == offsetof(MINIRECORDCORE, pszIcon));
    constexpr ULONG kTitleFlags = CFA_FITITLEREADONLY | CFA_VCENTER;
    FIELDINFO icon{};
    icon.flData = CFA_BITMAPORICON;
    icon.flTitle = kTitleFlags;
    // The column refers to the title text in g, so that text must stay where it is while a
    // container shows it.
    icon.pTitleData = g.columnTitles[0].data();
    // The container reads each cell at this offset in the record: a pointer handle for the icon
    // column, and for the name column the text pointer that CopyTemplate aimed at the record's
    // name.
    icon.offStruct = offsetof(MINIRECORDCORE, hptrIcon);
    FIELDINFO name = icon;
    name.flData = CFA_STRING;
    name.pTitleData = g.columnTitles[1].data();
    name.offStruct = offsetof(MINIRECORDCORE, pszIcon);
    return SAInsertDetailField(cnr, icon) == 0 && SAInsertDetailField(cnr, name) == 0 ? 0 : -1;
}

// A count of 0 stands for all records, and repositioning makes the container read them again and
// lay them out, not just repaint.
void SARedrawCnr(HWND cnr)
{
    WinSendMsg(cnr, CM_INVALIDATERECORD, MPVOID, MPFROM2SHORT(0, CMA_REPOSITION));
}

namespace {

// The main container's selected record's rectangle (its icon in the icon view,
// its text in the others) in the main frame's coordinates; all zero when none
// is selected or the container does not tell it.
Rect SelectedRecordInFrame()
{
    auto *rec = static_cast<PRECORDCORE>(
        PVOIDFROMMP(WinSendMsg(g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
    if (!rec)
        return {};
    QUERYRECORDRECT q{};
    q.cb = sizeof q;
    q.pRecord = rec;
    q.fsExtent = SAQueryCnrView(g.cnr) == kViewIcon ? CMA_ICON : CMA_TEXT;
    RECTL r{};
    if (!LONGFROMMR(WinSendMsg(g.cnr, CM_QUERYRECORDRECT, MPFROMP(&r), MPFROMP(&q))))
        return {};
    // The container lies inside the client, which lies inside the frame.
    for (HWND w = g.cnr; w && w != g.frame; w = WinQueryWindow(w, QW_PARENT)) {
        SWP at{};
        if (!WinQueryWindowPos(w, &at))
            return {};
        r.xLeft += at.x;
        r.xRight += at.x;
        r.yBottom += at.y;
        r.yTop += at.y;
    }
    // PM counts upward from the lower left corner, so the rectangle starts at its bottom edge and
    // its height is top minus bottom.
    return {r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom};
}

} // namespace

// Opens the window of a kind or brings the open one forward. Returns -1 when creation or the first
// fill fails, and 0 otherwise, including for a kind that has no window to offer.
LONG SAOpenCnrWindow(ULONG kind, const std::string &title, ULONG view, HWND owner)
{
    if (kind == kKindStorage)
        return SASmsOpenMain(owner);
    const KindInfo *info = InfoOf(static_cast<LONG>(kind));
    // The library server's window plugs in with its own fill.
    if (!info || (kind == kKindLibraryServer && !SAKindFill(kKindLibraryServer)))
        return 0;
    // A second request never makes a second window. The open one is restored and brought forward,
    // and its view changes only if one was asked for, so 4 leaves it as it is.
    if (const HWND open = gKindFrames[kind]) {
        WinSetWindowPos(open, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        if (view != 4)
            if (CnrWindowData *wd = SAQueryFrameData(open))
                SASetCnrView(wd->frame, wd->cnr, view);
        return 0;
    }
    // A local static, so the class is registered on the first call only and its result holds for
    // all later ones; if it failed then, each later call reports it again.
    static const bool registered = WinRegisterClass(g.hab, kCnrClass, CnrWndProc, CS_SIZEREDRAW, sizeof(void *));
    auto *wd = new (std::nothrow) CnrWindowData;
    if (!registered || !wd) {
        SAMessageBox(owner, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        delete wd;
        return -1;
    }
    wd->kind = static_cast<LONG>(kind);
    wd->owner = owner;
    wd->slot = info->slot;
    ULONG fl = kFrameFlags;
    // The style of 0 leaves the frame invisible, so it appears only after it is filled and placed.
    // Until the next step the client has no window data and its messages take the default route.
    wd->frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kCnrClass, title.c_str(), 0, g.res, kIdCnrFrame, &wd->client);
    if (!wd->frame) {
        delete wd;
        return -1;
    }
    // From here WM_DESTROY finds wd and frees it, so the failure path further down destroys the
    // frame and does not delete wd itself.
    WinSetWindowPtr(wd->frame, QWL_USER, wd);
    SASetWindowText(wd->frame, title);
    wd->menuBar = WinWindowFromID(wd->frame, FID_MENU);
    wd->menuRecord = WinLoadMenu(wd->client, g.res, kIdRecordMenu);
    wd->menuBackground = WinLoadMenu(wd->client, g.res, kIdBackgroundMenu);
    TailorMenus(wd);
    // Created without a size, as FitContainer gives it one later. The client is its owner as well
    // as its parent, which is what brings its WM_CONTROL notices to CnrWndProc.
    wd->cnr = WinCreateWindow(wd->client, WC_CONTAINER, "",
                              WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | info->selection, 0, 0, 0, 0,
                              wd->client, HWND_TOP, kIdCnr, nullptr, nullptr);
    // Entered before the fill, so that SAKindCnr already finds the container while the records go
    // in; a failure takes the entry out again.
    gKindFrames[kind] = wd->frame;
    if (!wd->client || !wd->cnr || FillCnrWindow(wd) != 0) {
        gKindFrames[kind] = 0;
        WinDestroyWindow(wd->frame);
        return -1;
    }
    const WindowSlot &slot = g.layout[info->slot];
    Rect place;
    bool maximized = false;
    if (slot.Used()) {
        // The saved place may come from a different screen size, so it is adjusted before use.
        place = KeepTitleBarOnScreen(g.screen, {slot.x, slot.y, slot.cx, slot.cy}, g.decor);
        maximized = (slot.flags & kSlotMaximized) != 0;
    } else {
        // With no saved place, the window goes by the main frame and its selected record; an
        // all-zero rectangle stands for no selection.
        SWP swp{};
        WinQueryWindowPos(g.frame, &swp);
        const Rect frame{swp.x, swp.y, swp.cx, swp.cy};
        place = PlaceBesideRecord(g.screen, &frame, SelectedRecordInFrame(), g.decor);
    }
    WinSetWindowPos(wd->frame, HWND_TOP, place.x, place.y, place.cx, place.cy,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    // Maximized only after the normal placement, so that restoring the window brings it back to
    // that place and size.
    if (maximized)
        WinSetWindowPos(wd->frame, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE);
    FitContainer(wd);
    WinSetFocus(HWND_DESKTOP, wd->cnr);
    // With 4 the saved view decides: a slot saved in details gives 2, and any other, the tree
    // included, gives 1. An explicit view such as 3 is taken as it is.
    const ULONG useView = view != 4 ? view : slot.view == kViewDetails ? 2 : 1;
    SASetCnrView(wd->frame, wd->cnr, useView);
    return 0;
}

} // namespace kqz::sa
