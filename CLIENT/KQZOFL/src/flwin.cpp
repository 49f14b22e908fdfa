// The folder manager: its window, the search for target folders with an
// embedded query form, the select-folder dialog, and the worker threads that
// add the window's items to folders or take them out.
#include "kqzofl.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzauwin.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmtoc.h"
#include "kqzoar.h"
#include "kqzolw.h"
#include "kqzosrqf.h"

#include "kqz/win.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::fl {

namespace {
// Gives a message result back as the pointer that it carries. AskItems uses it for the reply
// record, which the asker then has to free.
inline void *PtrOf(MRESULT r)
{
    return r;
}
// The result is as wide as a pointer and a window handle is narrower, so it goes through uintptr_t
// before it is cut down to an HWND.
inline HWND HwndOf(MRESULT r)
{
    return static_cast<HWND>(reinterpret_cast<uintptr_t>(r));
}
} // namespace

namespace {

constexpr const char *kClass = "Folder Manager", *kHeaderClass = "FLD_HEADER", *kLowClass = "PLIX_LOW";
constexpr ULONG kThreadStack = 65536;
constexpr USHORT kDlgSelectFolder = 3500, kDlgSelectWindow = 16600;
constexpr USHORT kIdClassList = 3501, kIdItemList = 3502, kIdOpenBox = 3503, kIdLabel = 3507, kIdClassHeader = 3508,
                 kIdItemHeader = 3509, kIdSelect = 3520, kIdCancel = 3521, kIdWindowList = 16603, kIdNoWindows = 16601;
constexpr USHORT kStrTitle = 3855, kStrNoName = 3856, kStrNoKind = 3859, kStrDocument = 20603, kStrFolder = 20604,
                 kStrDialogTitle = 16401, kStrWindowTitle = 16406;
constexpr USHORT kCmdAddTo = 15125, kCmdAddToNew = 15126, kCmdRemoveFrom = 15131;
constexpr USHORT kMenuFile = 15120, kMenuFolder = 15121, kMenuSelected = 15122;
constexpr USHORT kPrivAdd = 162, kPrivNew = 150, kPrivRemove = 163;
constexpr USHORT kCnfGroup = 3000, kCnfView = 3021, kCnfActivate = 3009, kNamingGroup = 3500, kNamingItem = 3501;
// Stands for no particular view. AddTo starts with it when the settings hold no view for the
// item's class, and ItemsFound takes it to cover whatever class the item has.
constexpr USHORT kAllViews = 0xFFFF;
constexpr USHORT kFolderType = 2, kFolderClass = 6, kResultClass = 1;
constexpr ULONG kUpdateRecords = 65244, kActionAdded = 1, kActionRemoved = 3;
constexpr ULONG kFolderOpenFailed = 22900, kFolderShowFailed = 22901;
// Messages shown or logged.
constexpr ULONG kMsgThread = 6516, kMsgNoItems = 6610, kMsgOnlyItself = 6609, kMsgFailed = 6543, kMsgFailedNew = 6542,
                kMsgQuery = 6534, kMsgLib = 6506, kMsgNoForm = 6533, kMsgNewFolder = 6535, kMsgRemoveFailed = 6537,
                kMsgRemoveOne = 6539, kMsgAddOne = 6628, kMsgAddMany = 4481, kMsgRemoveMany = 4100,
                kMsgRemoveAsk = 4116, kMsgHoldsAll = 2518, kMsgHoldsAllNew = 2519, kMsgHoldsOne = 4118,
                kMsgCancelNew = 4117, kMsgSetting = 6540, kMsgOpenWindow = 6536, kMsgShowFailed = 6548,
                kMsgForm = 11700, kMsgDialog = 6541, kMsgWinCall = 6511;
constexpr USHORT kHelpFailed = 3810, kHelpFailedNew = 3818, kHelpRemoveAsk = 3819;
// FolderHolds is asked about kLibRequestFailed alone, because that code does not say why an
// addition was refused. The two kLibHolds codes are taken at their word.
constexpr ULONG kLibAdded = 9007, kLibNotMember1 = 9029, kLibNotMember2 = 5030, kLibHolds1 = 5007, kLibHolds2 = 5029,
                kLibRequestFailed = FM_RC_REQUEST_FAILED, kXrefFolders = 2;

// State of one folder-manager window, kept at offset 0 of its window words. FolderMgrInit creates
// it and WM_DESTROY deletes it. The window's thread and the worker thread both use it. running and
// pending are atomic for that reason, and the other fields rely on one command at a time being
// under way.
struct Block {
    HWND self = 0, low = 0, form = 0, dialog = 0;
    SIMSESSION *session = nullptr;
    std::string userId;
    USHORT itemClass = 0;
    // Work that must end before the window may go. It is raised when a request is queued, set anew
    // by OpenFolders to the number of target folders, and lowered as their windows finish opening.
    // While it is above 0, WM_DM_REQUESTCLOSEOBJECT answers busy and the menu handler leaves the
    // menus alone.
    std::atomic<int> pending{0};
    UID newFolder{};
    // True from the moment CreateNewFolder has made the folder until DeleteNewFolder or the next
    // AddTo clears it. It chooses between the two failure messages, and it decides whether
    // WM_DM_QUERYSOURCE is passed on to the library object window.
    bool newFolderFlag = false;
    // The query form is hidden rather than destroyed between searches, so AddTo can show the same
    // one again. QFM_SETUP_FAILED clears this flag, and the next AddTo then creates a new form.
    bool formExists = false;
    bool openFolders = false;
    ITEM *resultAttr = nullptr;
    // Id of the folder in which the search left its results. CloseResult deletes that folder and
    // empties this field. An empty id means there is nothing to delete.
    UID resultFolder{};
    std::array<HWND, 32> opened{};
    // Set when a command starts and cleared when it ends. Clearing it early is also how a running
    // worker is cancelled, since both workers test it before they handle the next item.
    std::atomic<bool> running{false};
    std::string title;
    // A member rather than a local of AddTo, so that the context and the userId text it points to
    // last as long as the block.
    QFCONTEXT ctx{};
    // The dialog's lists: the found folders by class.
    struct Found {
        std::string id, name;
        USHORT cls = 0;
        bool selected = false;
    };
    std::vector<Found> found;
    // Class numbers with their names, sorted by name. The order must match the rows of the
    // dialog's class list, because ShownClass uses the selected row as an index into this vector.
    std::vector<std::pair<USHORT, std::string>> classes;
};

// One addition, allocated with new on the window's thread. It travels as mp1 of WM_FLD_BEGINADD to
// BeginAdd and from there to AddItemsThread, which deletes it. If the thread does not start,
// BeginAdd deletes it.
struct AddRequest {
    Block *b = nullptr;
    std::vector<std::string> targets;
    bool newFolder = false, open = false;
};

// One folder window being opened, handed from OpenFolders to the window's message handlers. rc
// must stay the first member: the library gets the address of rc, and the handlers read the
// address that comes back as the whole OpenRequest. It comes from DA_ALLOC and goes back through
// DA_FREE, not delete.
struct OpenRequest {
    RCSTRUCT rc{};
    UID uid{};
    USHORT cls = 0;
};

std::atomic<ULONG> failStarts{0};

// Null for a handle of 0 and for a window whose pointer is not set, as during creation and after
// WM_DESTROY. Callers have to test for that.
Block *BlockOf(HWND h)
{
    return h ? static_cast<Block *>(WinQueryWindowPtr(h, 0)) : nullptr;
}

HMODULE Resources()
{
    HMODULE m = 0;
    return GetResourceDLLHandle(&m) == NO_ERROR ? m : 0;
}

std::string String(USHORT id)
{
    char buf[256] = {};
    const LONG n = WinLoadString(0, Resources(), id, sizeof buf, buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void Log(ULONG msg, ULONG rc, const char *call = nullptr)
{
    DALogError("KQZOFL", 0, msg, rc, call ? DA_TEXT_CALL_FAILED : DA_TEXT_NO_INSERTS, call, nullptr);
}

USHORT Box(Block *b, HWND owner, ULONG msg, ULONG style, USHORT help, const char *i1 = nullptr,
           const char *i2 = nullptr, const char *i3 = nullptr)
{
    // A box without a help panel still carries its message number as its id,
    // by which an installation answers it.
    return MsgDisplayMessage(owner, 0, b->title.c_str(), msg, style | (help ? MB_HELP : 0),
                             help ? help : static_cast<USHORT>(msg), i1, i2, i3, nullptr);
}

void Failed(Block *b)
{
    Box(b, b->low, b->newFolderFlag ? kMsgFailedNew : kMsgFailed, MB_OK | MB_ERROR,
        b->newFolderFlag ? kHelpFailedNew : kHelpFailed);
}

// Reads at most UID_LENGTH characters, so an id that fills its array without a terminator does not
// run on into what follows. As strings, ids from different structures can be compared with ==.
std::string Id(const char *uid)
{
    return std::string(uid, strnlen(uid, UID_LENGTH));
}

// Owns the three arrays that the library object window allocates for its answer and frees them
// when it goes out of scope. Pass it by reference: a copy would free the same arrays a second
// time.
struct Items {
    DMUIDLIST list{};
    bool ok = false;
    ~Items()
    {
        for (void *p : {static_cast<void *>(list.pUids), static_cast<void *>(list.pPrivStrings),
                        static_cast<void *>(list.pusTypes)})
            if (p)
                DA_FREE(p);
    }
    bool Grants(USHORT i, USHORT priv) const
    {
        // Without privilege strings nothing is granted, so a missing answer denies the command.
        return list.pPrivStrings && LowCheckAccessControl(list.pPrivStrings[i], priv) != 0;
    }
};

// The library object window's items: false (logged) when it gave none.
bool AskItems(Block *b, Items &items)
{
    // The window fills the list and answers with an allocated record that is freed here. Its code
    // is read before the free, and no record at all counts as -1, so both cases end in the log and
    // a false result.
    auto *r = static_cast<MSG_RETURN *>(PtrOf(WinSendMsg(b->low, WM_DM_QUERYUIDS, MPFROMP(&items.list), MPVOID)));
    const LONG rc = r ? r->lRc : -1;
    if (r)
        DA_FREE(r);
    if (!r || rc != 0) {
        Log(kMsgQuery, static_cast<ULONG>(rc));
        return false;
    }
    items.ok = true;
    return true;
}

// Which items the user holds priv on (*ok, by item): the others are listed
// in the access-violation list, shown once; answers how many may go on.
size_t GrantedItems(Block *b, const Items &items, USHORT priv, std::vector<bool> *ok)
{
    // ok runs parallel to the item list. With three items of which the middle one is denied, it
    // becomes true, false, true and the answer is 2. viol starts at 0 and goes by address to each
    // call, so that the denied items collect in one list, shown after the loop.
    HWND viol = 0;
    ok->assign(items.list.usCount, false);
    size_t granted = 0;
    for (USHORT i = 0; i < items.list.usCount; ++i) {
        (*ok)[i] = items.Grants(i, priv);
        if ((*ok)[i])
            ++granted;
        else
            LowAddAccessViol(b->session, b->low, &viol, items.list.pUids[i]);
    }
    LowShowAccessViol(&viol, 1);
    return granted;
}

std::string ItemName(Block *b, const char *uid)
{
    // A failed query and an empty name both give the placeholder text, so that a message does not
    // show a gap where the name belongs.
    char name[257] = {};
    if (LowQueryItemName(b->session, uid, name, sizeof name) != 0 || !name[0])
        return String(kStrNoName);
    return name;
}

std::string KindText(Block *b, const char *uid)
{
    // Copies one character less than UID_LENGTH into a zeroed buffer, which guarantees the
    // terminator. ulParam1 is a type number here, not an address as in most other calls, so there
    // is nothing to free. A type other than document is described as a folder.
    char id[UID_LENGTH] = {};
    std::memcpy(id, uid, UID_LENGTH - 1);
    RCSTRUCT rc{};
    if (ZarUdiGetItemType(b->session, id, nullptr, &rc) != 0)
        return String(kStrNoKind);
    return String(rc.ulParam1 == LOW_OBJ_DOCUMENT ? kStrDocument : kStrFolder);
}

// The thread start the tests can make fail.
bool StartThread(void (*fn)(void *), void *arg)
{
    // Takes one from the counter with compare-and-exchange, so that threads starting at the same
    // time cannot use up the same failure twice. A failed exchange reloads n and the loop tests it
    // again. With a count of 2, two calls answer false and the third starts its thread. The
    // argument stays the caller's to delete when the answer is false.
    ULONG n = failStarts.load();
    while (n > 0)
        if (failStarts.compare_exchange_weak(n, n - 1))
            return false;
    return PlixStartAsync(fn, kThreadStack, arg) != -1;
}

// Whether the folder holds the item already: the library refuses a second
// link with no code of its own, so it is asked.
bool FolderHolds(Block *b, const char *folder, const char *item)
{
    // ulParam1 is the address of an array of ids and ulParam2 their number. The ids lie
    // FM_ITEMID_SIZE bytes apart, so the third one begins at 2 * FM_ITEMID_SIZE. If the query
    // fails the answer is false, and AddItemsThread then reports the refused addition as an error.
    char iid[UID_LENGTH] = {};
    std::memcpy(iid, item, strnlen(item, UID_LENGTH - 1));
    RCSTRUCT rc{};
    if (ZarUdiGetItemXREF(b->session, iid, kXrefFolders, nullptr, &rc) != 0)
        return false;
    bool holds = false;
    const char *slots = reinterpret_cast<const char *>(rc.ulParam1);
    for (uintptr_t i = 0; slots && rc.usParam && i < rc.ulParam2; ++i)
        if (std::strncmp(slots + i * FM_ITEMID_SIZE, folder, UID_LENGTH - 1) == 0)
            holds = true;
    // The array belongs to the library and goes back to it whether or not the folder was found in
    // it.
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(b->session, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return holds;
}

void DeleteNewFolder(Block *b)
{
    // The id and the flag are cleared even if the library refuses the deletion, so the folder is
    // not deleted a second time and later messages no longer speak of a new folder. Callers make
    // sure that a new folder exists.
    RCSTRUCT rc{};
    if (ZarUdiDeleteItem(b->session, b->newFolder, nullptr, &rc) != 0)
        Log(kMsgLib, rc.ulRC, "ZarUdiDeleteItem");
    std::memset(b->newFolder, 0, sizeof b->newFolder);
    b->newFolderFlag = false;
}

bool CreateNewFolder(AddRequest &rq)
{
    Block *b = rq.b;
    RCSTRUCT rc{};
    // Success without an id counts as a failure too, because the additions that follow need the id
    // as their target.
    if (ZarUdiCreateItem(b->session, kFolderType, kFolderClass, 0, nullptr, 0, nullptr, &rc) != 0 || !rc.ulParam1) {
        Log(kMsgNewFolder, rc.ulRC, "ZarUdiCreateItem");
        Box(b, b->low, kMsgNewFolder, MB_OK | MB_ERROR, 3809);
        return false;
    }
    // The id lies in the library's memory, so it is copied before that memory is freed. The new id
    // then replaces the empty placeholder that WM_FLD_ADDTONEW put into targets. The flag is set
    // last, when there is a folder that DeleteNewFolder can remove.
    const char *id = reinterpret_cast<const char *>(rc.ulParam1);
    std::memset(b->newFolder, 0, sizeof b->newFolder);
    std::memcpy(b->newFolder, id, strnlen(id, UID_LENGTH - 1));
    RCSTRUCT f{};
    ZarUdiFree(b->session, reinterpret_cast<void *>(rc.ulParam1), &f);
    rq.targets = {Id(b->newFolder)};
    b->newFolderFlag = true;
    return true;
}

// 0 go on, 1 stop.
int FolderAddError(Block *b, size_t folders, size_t items, const char *folder, const char *item)
{
    // The counts are those of the whole request, not of what is left. One folder and three items
    // ask whether to go on, even at the last item. One folder and one item have nothing to go on
    // with, so a plain error box is shown and the answer is 1.
    const std::string kind = KindText(b, item), name = ItemName(b, item), fname = ItemName(b, folder);
    if (folders > 1 || items > 1)
        return Box(b, b->low, kMsgAddMany, MB_YESNO | MB_WARNING, 0, kind.c_str(), name.c_str(), fname.c_str()) ==
                       MBID_YES
                   ? 0
                   : 1;
    Box(b, b->low, kMsgAddOne, MB_OK | MB_ERROR, 3817, kind.c_str(), name.c_str(), fname.c_str());
    return 1;
}

int FolderRemoveError(Block *b, size_t items, const char *folder, const char *item)
{
    // Works as FolderAddError does, but there is one folder here, so the number of items alone
    // decides whether the person is asked.
    const std::string kind = KindText(b, item), name = ItemName(b, item), fname = ItemName(b, folder);
    if (items > 1)
        return Box(b, b->low, kMsgRemoveMany, MB_YESNO | MB_WARNING, 0, kind.c_str(), name.c_str(), fname.c_str()) ==
                       MBID_YES
                   ? 0
                   : 1;
    Box(b, b->low, kMsgRemoveOne, MB_OK | MB_ERROR, 3815, kind.c_str(), name.c_str(), fname.c_str());
    return 1;
}

std::vector<HWND> OtherWindows(Block *b)
{
    // Walks the desktop's frame windows and keeps those whose client has the library object
    // window's class, leaving out this window's own frame and the invisible ones. The result holds
    // client windows, so a caller that wants to move or activate one must go back to its parent.
    std::vector<HWND> out;
    const HWND own = WinQueryWindow(b->low, QW_PARENT);
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (HWND f = WinGetNextWindow(e)) {
        if (f == own || !WinIsWindowVisible(f))
            continue;
        HWND client = WinWindowFromID(f, FID_CLIENT);
        char cls[32] = {};
        if (client && WinQueryClassName(client, sizeof cls, cls) && std::strcmp(cls, kLowClass) == 0)
            out.push_back(client);
    }
    WinEndEnumWindows(e);
    return out;
}

void SendRefresh(HWND low, const Items &items, ULONG action, const std::vector<bool> *which = nullptr)
{
    // Gathers the chosen item numbers first, so that the records lie without gaps. Items 0 and 2
    // of three become records 0 and 1. A null which means the whole list, and nothing is sent when
    // no item is chosen.
    std::vector<USHORT> idx;
    for (USHORT i = 0; i < items.list.usCount; ++i)
        if (!which || (*which)[i])
            idx.push_back(i);
    if (idx.empty())
        return;
    auto *recs = static_cast<TOCENTRYSTRUCT *>(DA_ALLOC(static_cast<uint32_t>(idx.size() * sizeof(TOCENTRYSTRUCT))));
    if (!recs)
        return;
    for (size_t k = 0; k < idx.size(); ++k) {
        recs[k].ulStruct = kUpdateRecords;
        recs[k].usItemStatus = static_cast<USHORT>(action);
        std::memcpy(recs[k].szItemID, items.list.pUids[idx[k]], std::min<size_t>(UID_LENGTH, sizeof recs[k].szItemID));
    }
    WinSendMsg(low, WM_DM_REFRESH, MPFROMP(recs), MPFROMLONG(idx.size()));
}

bool OpenFolders(AddRequest &rq, const Items &items)
{
    Block *b = rq.b;
    // Replaces the 1 that was counted when the request was queued by one for each target. With
    // three targets, one of them already on screen, pending goes from 3 to 2, and the open
    // messages of the other two windows bring it to 0.
    b->pending = static_cast<int>(rq.targets.size());
    if (rq.targets.empty())
        return true;
    std::vector<HWND> others = OtherWindows(b);

    std::vector<bool> shown(rq.targets.size(), false);
    HWND first = 0;
    // The store keeps the setting in a 4-byte value of which the first 2 count.
    ULONG activate = 0;
    RCSTRUCT crc{};
    // A folder made a moment ago cannot be on screen yet, so the search for existing windows is
    // skipped for it. It also needs another library object window and the setting at 1.
    if (!rq.newFolder && !others.empty() &&
        AuCnfGetVal(b->session, kCnfGroup, kCnfActivate, nullptr, nullptr, &activate, sizeof activate, &crc) == 0 &&
        (activate & 0xFFFFu) == 1) {
        for (size_t t = 0; t < rq.targets.size(); ++t)
            for (auto it = others.begin(); it != others.end(); ++it) {
                // Asks the window which object it shows. A matching window leaves the list, so
                // that it is not asked again for the next target. The erase invalidates the
                // iterator, which is why the loop must be left right after it.
                DMUIDINFO info{};
                WinSendMsg(*it, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
                if (Id(info.uid) == rq.targets[t]) {
                    shown[t] = true;
                    if (!first)
                        first = *it;
                    others.erase(it);
                    --b->pending;
                    break;
                }
            }
    }
    // New windows are created if at least one target is not on screen. If the targets are all
    // shown already, the code below brings the first matching window to the front instead.
    if (std::find(shown.begin(), shown.end(), false) != shown.end()) {
        for (size_t t = 0; t < rq.targets.size(); ++t) {
            if (shown[t])
                continue;
            auto *o = static_cast<OpenRequest *>(DA_ALLOC(sizeof(OpenRequest)));
            if (!o) {
                if (rq.newFolder)
                    DeleteNewFolder(b);
                return false;
            }
            std::memcpy(o->uid, rq.targets[t].c_str(), rq.targets[t].size());
            o->cls = rq.newFolder ? kFolderClass : 0;
            o->rc.ulStruct = RCSTRUCT_STRUCT;
            // A result of 0 means that the answer comes later as WM_FLD_LIBOBJCREATED, with the
            // address of rc in mp2. From then on the request belongs to the window's handlers and
            // must not be touched here.
            const ULONG r = Qx3LibObjCreateWin(b->session, b->self, b->userId.c_str(), 0, 0, 0, 0, 0,
                                               static_cast<USHORT>(WM_FLD_LIBOBJCREATED), &o->rc);
            if (r != 0) {
                if (!LibObjDisplayOpenError(b->self, r))
                    Log(kMsgOpenWindow, r);
                DA_FREE(o);
                // Takes off the window that failed and the ones not tried yet. With four targets
                // of which the second is shown, pending is 3. If the third target fails, two are
                // counted from there on and pending becomes 1, for the first target's window that
                // is still opening.
                b->pending -= static_cast<int>(std::count(shown.begin() + static_cast<long>(t), shown.end(), false));
                break;
            }
        }
        return true;
    }
    const HWND frame = WinQueryWindow(first, QW_PARENT);
    // Restores the frame before it is activated, so that a minimized window comes up at its normal
    // size.
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
    if (WinIsWindowVisible(frame))
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    SendRefresh(first, items, kActionAdded);
    return true;
}

// Worker for both kinds of addition. It asks for the items, checks the privileges, creates the
// folder if one is wanted, adds each granted item to each target and opens the folders at the end.
// The body is a lambda so that an early return from it still passes through the clean-up below.
void AddItemsThread(void *arg)
{
    auto *rq = static_cast<AddRequest *>(arg);
    Block *b = rq->b;
    // The thread needs a message queue of its own, because it sends messages to the library object
    // window and shows message boxes. Without a queue the work is skipped and only the clean-up
    // runs.
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;
    Items items;
    bool opening = false;
    [&] {
        if (!hmq || !AskItems(b, items))
            return;
        std::vector<bool> ok;
        if (GrantedItems(b, items, rq->newFolder ? kPrivNew : kPrivAdd, &ok) == 0)
            return;
        if (rq->newFolder && !CreateNewFolder(*rq))
            return;
        bool addedAny = false;
        for (const std::string &folder : rq->targets) {
            size_t counted = 0;
            for (USHORT i = 0; i < items.list.usCount; ++i) {
                // Leaves out the items without the privilege and the pair in which a folder would
                // be put into itself. That can happen when the items are folders and one of them
                // is also a target.
                if (!ok[i] || Id(items.list.pUids[i]) == folder)
                    continue;
                if (!b->running)
                    return; // cancelled: a new folder stays
                char fid[UID_LENGTH] = {}, iid[UID_LENGTH] = {};
                std::memcpy(fid, folder.c_str(), folder.size());
                std::memcpy(iid, items.list.pUids[i], UID_LENGTH - 1);
                RCSTRUCT rc{};
                const LONG r = ZarUdiAddFolderItem(b->session, fid, iid, nullptr, &rc);
                const ULONG code = static_cast<ULONG>(r);
                bool stop = false;
                // kLibAdded counts as a success as well. addedAny decides later whether a new
                // folder is kept.
                if (r == 0 || code == kLibAdded) {
                    addedAny = true;
                } else if (code == kLibHolds1 || code == kLibHolds2 ||
                           (code == kLibRequestFailed && FolderHolds(b, fid, iid))) {
                    // The library object window is asked about the item first. If it answers 0,
                    // the item is passed over without a message.
                    DMSELUID sel{};
                    std::memcpy(sel.uid, iid, UID_LENGTH);
                    if (WinSendMsg(b->low, WM_DM_QUERYSELUID, MPFROMP(&sel), MPVOID)) {
                        const std::string name = ItemName(b, iid);
                        // counted starts at 0 for each folder. With two items that the folder
                        // holds already, the first one asks whether to go on. The second brings
                        // the count to 2, the whole list, so a closing message is shown and the
                        // command stops. A single item goes straight to the closing message.
                        if (++counted == items.list.usCount) {
                            Box(b, b->low, rq->newFolder ? kMsgHoldsAllNew : kMsgHoldsAll, MB_OK | MB_WARNING, 0,
                                name.c_str());
                            stop = true;
                        } else {
                            stop = Box(b, b->low, kMsgHoldsOne, MB_YESNO | MB_WARNING, 0, name.c_str()) != MBID_YES;
                        }
                    }
                } else {
                    Log(kMsgLib, code, "ZarUdiAddFolderItem");
                    stop = FolderAddError(b, rq->targets.size(), items.list.usCount, fid, iid) != 0;
                }
                // A stop chosen by the person or forced by an error takes the new folder away
                // again, with whatever had been added to it. Links already added to existing
                // folders stay.
                if (stop) {
                    if (b->newFolderFlag)
                        DeleteNewFolder(b);
                    return;
                }
            }
        }
        // Reached when the items were passed over one after the other. An empty new folder would
        // be of no use, so it is deleted and not opened.
        if (rq->newFolder && !addedAny) {
            DeleteNewFolder(b);
            return;
        }
        if (rq->open)
            opening = OpenFolders(*rq, items);
    }();
    // Only windows still to open keep the command pending. The window may go
    // as soon as nothing is pending, so that is the thread's last word to it.
    b->running = false;
    // If OpenFolders was not reached, pending still holds the 1 from queuing the request and has
    // to be cleared here. The block may be deleted by the window's thread after this, so nothing
    // below may use b.
    if (!opening || b->pending < 0)
        b->pending = 0;
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    delete rq;
}

// Holds its own copy of the folder id, because the thread outlives the message whose mp1 pointed
// to the original.
struct RemoveRequest {
    Block *b = nullptr;
    std::string folder;
};

void RemoveItemsThread(void *arg)
{
    auto *rq = static_cast<RemoveRequest *>(arg);
    Block *b = rq->b;
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;
    Items items;
    [&] {
        if (!hmq || !AskItems(b, items))
            return;
        // removed runs parallel to the item list and later picks the records for the refresh, so
        // that the window drops just those items.
        std::vector<bool> ok, removed(items.list.usCount, false);
        if (GrantedItems(b, items, kPrivRemove, &ok) == 0)
            return;
        char fid[UID_LENGTH] = {};
        std::memcpy(fid, rq->folder.c_str(), rq->folder.size());
        for (USHORT i = 0; i < items.list.usCount; ++i) {
            if (!ok[i])
                continue;
            if (!b->running)
                return;
            char iid[UID_LENGTH] = {};
            std::memcpy(iid, items.list.pUids[i], UID_LENGTH - 1);
            RCSTRUCT rc{};
            const ULONG code = static_cast<ULONG>(ZarUdiRemoveFolderItem(b->session, fid, iid, nullptr, &rc));
            // These codes are treated like a removal, the aim being that the item is no longer
            // listed in the folder. The window is told to drop it too.
            if (code == 0 || code == kLibNotMember1 || code == kLibHolds1 || code == kLibHolds2 ||
                code == kLibNotMember2) {
                removed[i] = true;
                continue;
            }
            Log(kMsgLib, code, "ZarUdiRemoveFolderItem");
            // Leaves the loop but not the lambda, so the items taken out so far still reach
            // SendRefresh. A cancel through running returns at once instead and sends no refresh.
            if (FolderRemoveError(b, items.list.usCount, fid, iid) != 0)
                break;
        }
        SendRefresh(b->low, items, kActionRemoved, &removed);
    }();
    b->running = false;
    b->pending = 0; // the last word: the window may go once nothing is pending
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    delete rq;
}

// A command whose thread cannot start ends: the person is told, and its
// state is cleared so that the window can still close.
void ThreadNotStarted(Block *b, USHORT help)
{
    // Expects that the caller has set running and raised pending by 1. The request itself is the
    // caller's to delete.
    Log(kMsgThread, 0);
    Box(b, b->low, kMsgThread, MB_OK | MB_ERROR, help);
    --b->pending;
    b->running = false;
}

void BeginAdd(Block *b, AddRequest *rq)
{
    if (!StartThread(AddItemsThread, rq)) {
        // Read before the delete, since the help panel depends on what kind of request it was.
        const bool fresh = rq->newFolder;
        delete rq;
        ThreadNotStarted(b, fresh ? kHelpFailedNew : kHelpFailed);
    }
}

void AddTo(Block *b)
{
    // Runs on the window's thread with running already set. A return that ends the command has to
    // clear running, or the menu handler would keep treating the window as busy. When the form is
    // up running stays set, and WM_QFM_NOTIFY decides how the command goes on.
    b->newFolderFlag = false;
    Items items;
    if (!AskItems(b, items)) {
        Box(b, b->low, kMsgFailed, MB_OK | MB_ERROR, kHelpFailed);
        b->running = false;
        return;
    }
    if (items.list.usCount == 0) {
        Box(b, b->low, kMsgNoItems, MB_OK | MB_INFORMATION, 0);
        b->running = false;
        return;
    }
    USHORT view = kAllViews;
    RCSTRUCT rc{};
    const USHORT r = AuGetItemInfo(b->session, items.list.pUids[0], 1, FALSE, nullptr, &rc);
    // Fails on a nonzero result, or if ulParam2 and ulRC both hold a code other than 0 and
    // kLibHolds1. An ulParam2 of 5007 therefore passes, and so does an ulRC of 0.
    if (r != 0 || (rc.ulParam2 != 0 && rc.ulParam2 != kLibHolds1 && rc.ulRC != 0 && rc.ulRC != kLibHolds1)) {
        Log(kMsgLib, r);
        Box(b, b->low, kMsgFailed, MB_OK | MB_ERROR, kHelpFailed);
        b->running = false;
        return;
    }
    if (rc.ulParam1) {
        // The class of the first item stands for the whole selection. It is the key under which
        // ItemsFound stored the view last searched, so the form opens with the view used before
        // for this class. A stored 0 is ignored.
        b->itemClass = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        RCSTRUCT f{};
        ZarUdiFree(b->session, reinterpret_cast<void *>(rc.ulParam1), &f);
        USHORT stored = 0;
        RCSTRUCT c{};
        if (AuCnfGetVal(b->session, kCnfGroup, kCnfView, &b->itemClass, nullptr, &stored, sizeof stored, &c) == 0 &&
            stored)
            view = stored;
    }
    const HWND lowFrame = WinQueryWindow(b->low, QW_PARENT);
    // The existing form is reset and brought to the front, and the library object window is
    // disabled while it is used. HideForm enables it again, so a path that takes the form away
    // must go through there.
    if (b->formExists && b->form) {
        const HWND frame = HwndOf(WinSendMsg(b->form, WM_QFM_QUERYFRAMEHWND, MPVOID, MPVOID));
        WinSendMsg(b->form, WM_QFM_RESETCLASS, MPVOID, MPVOID);
        WinShowWindow(frame, TRUE);
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
        WinEnableWindow(lowFrame, FALSE);
        return;
    }
    b->ctx.hwndOwner = b->self;
    b->ctx.pszUserID = b->userId.c_str();
    b->ctx.hSession = b->session;
    b->form = QFCreateQueryFormWin(&b->ctx, b->self, view, 1, nullptr, 0);
    if (!b->form) {
        Log(kMsgNoForm, 0);
        Box(b, b->low, kMsgNoForm, MB_OK | MB_ERROR, 3808);
        b->running = false;
        return;
    }
    b->formExists = true;
}

// Counterpart of the reuse branch in AddTo. The library object window is enabled before it is
// activated, because a disabled window does not take activation.
void HideForm(Block *b)
{
    const HWND frame = HwndOf(WinSendMsg(b->form, WM_QFM_QUERYFRAMEHWND, MPVOID, MPVOID));
    if (frame)
        WinShowWindow(frame, FALSE);
    const HWND lowFrame = WinQueryWindow(b->low, QW_PARENT);
    WinEnableWindow(lowFrame, TRUE);
    WinSetWindowPos(lowFrame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
}

// The folders the search found, by class, for the dialog.
bool LoadFound(Block *b)
{
    b->found.clear();
    b->classes.clear();
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetTOC(b->session, b->resultFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, 128, 0, nullptr, nullptr,
                                nullptr, &rc);
    // The handle comes in ulParam2; its entries belong to it.
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    // An error code alone is not fatal: if a table came with it, its entries are used. Without a
    // table and without an error the lists stay empty and the answer is still true.
    if (r != 0 && !toc) {
        Log(kMsgLib, static_cast<ULONG>(r), "ZarUdiGetTOC");
        return false;
    }
    std::map<USHORT, std::string> names;
    for (ULONG i = 0; toc && i < toc->ulNumOfTOCEntries; ++i) {
        const TOCENTRYSTRUCT &e = toc->pTOCEntry[i];
        Block::Found f;
        f.id = Id(e.szItemID);
        f.cls = e.usIndexClass;
        f.name = ItemName(b, e.szItemID);
        // Asks the library for a class name once per class, however many folders share it. If
        // there is no answer the number serves as the name, so class 12 is listed as "12".
        if (!names.count(f.cls)) {
            RCSTRUCT ci{};
            std::string n = std::to_string(f.cls);
            if (ZarUdiGetClassInfo(b->session, FM_CLASSTYPE_CLASS, f.cls, nullptr, &ci) == 0 && ci.ulParam1) {
                n = reinterpret_cast<const CLASSINFOSTRUCT *>(ci.ulParam1)->szClassName;
                RCSTRUCT fr{};
                ZarUdiFree(b->session, reinterpret_cast<void *>(ci.ulParam1), &fr);
            }
            names[f.cls] = n;
        }
        b->found.push_back(f);
    }
    if (toc) {
        RCSTRUCT c{};
        Qx3CloseTOC(b->session, toc, nullptr, &c);
    }
    // Both vectors are sorted before the dialog opens and must keep their order while it is shown,
    // because its lists refer to them by position.
    for (auto &[cls, name] : names)
        b->classes.emplace_back(cls, name);
    std::sort(b->classes.begin(), b->classes.end(), [](auto &x, auto &y) { return x.second < y.second; });
    std::sort(b->found.begin(), b->found.end(), [](auto &x, auto &y) { return x.name < y.name; });
    return true;
}

USHORT ShownClass(HWND dlg, Block *b)
{
    // 0 means no filter. It is the answer when the class list is hidden for want of a second
    // class, and also when nothing is selected in it.
    if (b->classes.size() < 2)
        return 0;
    const SHORT sel =
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, kIdClassList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    return sel >= 0 && static_cast<size_t>(sel) < b->classes.size() ? b->classes[static_cast<size_t>(sel)].first : 0;
}

void LoadItemList(HWND dlg, Block *b)
{
    const USHORT cls = ShownClass(dlg, b);
    WinSendDlgItemMsg(dlg, kIdItemList, LM_DELETEALL, MPVOID, MPVOID);
    for (size_t i = 0; i < b->found.size(); ++i) {
        const Block::Found &f = b->found[i];
        if (cls && f.cls != cls)
            continue;
        const SHORT at = SHORT1FROMMR(
            WinSendDlgItemMsg(dlg, kIdItemList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(f.name.c_str())));
        // The row's handle is the folder's index in found, since the row number differs once a
        // class is filtered. If the found classes are 7, 9, 7 and class 9 is shown, row 0 carries
        // index 1.
        WinSendDlgItemMsg(dlg, kIdItemList, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i));
        // Puts back the selection kept in found, so that folders chosen under one class are still
        // chosen after a look at another.
        if (f.selected)
            WinSendDlgItemMsg(dlg, kIdItemList, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
    }
}

void SyncSelection(HWND dlg, Block *b)
{
    const HWND list = WinWindowFromID(dlg, kIdItemList);
    const SHORT n = SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    // Clears the marks of the rows in the list alone. Folders of classes not shown at the moment
    // keep theirs, and they count for the Select button and for the request.
    for (SHORT i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID)));
        if (at < b->found.size())
            b->found[at].selected = false;
    }
    SHORT s = LIT_FIRST;
    // Each query starts from the row found last, and a negative answer ends the list of selected
    // rows.
    while ((s = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(s), MPVOID))) >= 0) {
        const size_t at = static_cast<size_t>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(s), MPVOID)));
        if (at < b->found.size())
            b->found[at].selected = true;
    }
    const bool any = std::any_of(b->found.begin(), b->found.end(), [](auto &f) { return f.selected; });
    WinEnableWindow(WinWindowFromID(dlg, kIdSelect), any ? TRUE : FALSE);
}

void CloseResult(Block *b)
{
    if (b->resultAttr) {
        RCSTRUCT rc{};
        if (ZarUdiCloseAttr(b->session, b->resultAttr, 1, nullptr, &rc) != 0) {
            Log(kMsgLib, rc.ulRC, "ZarUdiCloseAttr");
            b->resultAttr = nullptr;
            return;
        }
        b->resultAttr = nullptr;
    }
    // The id is emptied after the attempt, so a second call does nothing. That matters because
    // both ItemsFound and the dialog's WM_DESTROY call this function.
    if (b->resultFolder[0]) {
        RCSTRUCT rc{};
        if (ZarUdiDeleteItem(b->session, b->resultFolder, nullptr, &rc) != 0)
            Log(kMsgLib, rc.ulRC, "ZarUdiDeleteItem");
        std::memset(b->resultFolder, 0, sizeof b->resultFolder);
    }
}

MRESULT SelectFolder(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored it. The close and destroy cases test it, since they can
    // come to a dialog that was not set up.
    Block *b = static_cast<Block *>(WinQueryWindowPtr(hwnd, 0));
    switch (msg) {
    case WM_INITDLG: {
        const HWND owner = *static_cast<HWND *>(PVOIDFROMMP(mp2));
        b = BlockOf(owner);
        WinSetWindowPtr(hwnd, 0, b);
        b->dialog = hwnd;
        WinSetWindowText(hwnd, String(kStrDialogTitle).c_str());
        for (auto &[cls, name] : b->classes) {
            // A row reads like "Letters (3)", the number being the found folders of that class.
            // The rows go to the end in the order of classes, as ShownClass expects.
            const std::string line = name + " (" +
                                     std::to_string(std::count_if(b->found.begin(), b->found.end(),
                                                                  [c = cls](auto &f) { return f.cls == c; })) +
                                     ")";
            WinSendDlgItemMsg(hwnd, kIdClassList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(line.c_str()));
        }
        const bool classes = b->classes.size() >= 2;
        for (USHORT id : {kIdClassList, kIdClassHeader})
            WinShowWindow(WinWindowFromID(hwnd, id), classes ? TRUE : FALSE);
        // The lists here have one column each: their header rows stay empty.
        WinShowWindow(WinWindowFromID(hwnd, kIdItemHeader), FALSE);
        if (!classes) {
            // The folders found take the class list's room.
            SWP top{}, label{}, items{};
            WinQueryWindowPos(WinWindowFromID(hwnd, kIdClassHeader), &top);
            WinQueryWindowPos(WinWindowFromID(hwnd, kIdLabel), &label);
            WinQueryWindowPos(WinWindowFromID(hwnd, kIdItemList), &items);
            // Window coordinates grow upwards, so y + cy is a top edge. With the class header at y
            // 200 and 12 high and a label 10 high, the label moves to 202. A list that starts at
            // 40 then gets the height 202 - 4 - 40 = 158, which leaves a gap of 4 below the label.
            const LONG labelY = top.y + top.cy - label.cy;
            WinSetWindowPos(WinWindowFromID(hwnd, kIdLabel), 0, label.x, labelY, label.cx, label.cy, SWP_MOVE);
            WinSetWindowPos(WinWindowFromID(hwnd, kIdItemList), 0, items.x, items.y, items.cx, labelY - 4 - items.y,
                            SWP_SIZE);
        }
        // Must come before LoadItemList, which reads the selected class to filter the folders.
        if (classes)
            WinSendDlgItemMsg(hwnd, kIdClassList, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        LoadItemList(hwnd, b);
        // The levels are preset, so if the window does not fill them in, the first one stays at 4
        // and the open box stays enabled.
        USHORT levels[6] = {4, 4, 1, 1, 1, 1};
        WinSendMsg(b->low, WM_DM_QUERYSERPRIVS, MPFROMP(levels), MPVOID);
        WinEnableWindow(WinWindowFromID(hwnd, kIdOpenBox), levels[0] >= 2 ? TRUE : FALSE);
        WinEnableWindow(WinWindowFromID(hwnd, kIdSelect), FALSE);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kIdItemList));
        WinCenterWindow(hwnd);
        // TRUE says that the dialog has set the focus itself, which keeps the default focus from
        // replacing it.
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdItemList && SHORT2FROMMP(mp1) != LN_ENTER)
            SyncSelection(hwnd, b);
        else if (SHORT1FROMMP(mp1) == kIdClassList)
            LoadItemList(hwnd, b);
        else if (SHORT1FROMMP(mp1) == kIdOpenBox)
            b->openFolders = !b->openFolders;
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        // Builds the request from the marks in found, so folders of classes not shown are
        // included. pending is raised before the post, which makes a close request answer busy
        // from here on. The work itself starts from the window's queue, when the dialog is on its
        // way out.
        case kIdSelect: {
            auto *rq = new AddRequest;
            rq->b = b;
            for (auto &f : b->found)
                if (f.selected)
                    rq->targets.push_back(f.id);
            if (rq->targets.empty()) {
                delete rq;
                return MRFROMLONG(0);
            }
            rq->open = WinSendDlgItemMsg(hwnd, kIdOpenBox, BM_QUERYCHECK, MPVOID, MPVOID) != 0;
            ++b->pending;
            WinPostMsg(b->self, WM_FLD_BEGINADD, MPFROMP(rq), MPVOID);
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        }
        case kIdCancel:
        case DID_CANCEL:
            // Nothing was queued, so clearing running is all it takes to end the command. The
            // result folder goes in WM_DESTROY.
            b->running = false;
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case WM_CLOSE:
        if (b)
            b->running = false;
        WinDismissDlg(hwnd, 1);
        return MRFROMLONG(0);
    case WM_DESTROY:
        if (b) {
            // The one place where the result folder is deleted after the dialog was up, whichever
            // way it was closed.
            CloseResult(b);
            b->dialog = 0;
        }
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Carries on after a search. It remembers the result folder, takes a single item out of its own
// search result, stores the view, and lets the person choose among what is left. The caller keeps
// and frees n.
void ItemsFound(Block *b, QFMNOTIFY *n)
{
    Items items;
    if (!AskItems(b, items)) {
        MemAllocError();
        b->running = false;
        return;
    }
    std::memset(b->resultFolder, 0, sizeof b->resultFolder);
    if (n->pItem)
        std::memcpy(b->resultFolder, n->pItem, strnlen(n->pItem, UID_LENGTH - 1));
    USHORT count = n->usCount;
    // A single item that is a folder may turn up among the results and must not be offered as its
    // own target. With several items AddItemsThread skips such pairs one by one.
    if (items.list.usCount == 1) {
        RCSTRUCT rc{};
        USHORT cls = 0;
        if (AuGetItemInfo(b->session, items.list.pUids[0], 1, FALSE, nullptr, &rc) == 0 && rc.ulParam1) {
            cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
            RCSTRUCT f{};
            ZarUdiFree(b->session, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        // The item can be in the result only if the search covered its class. A search in view 12
        // cannot have found an item of class 7, so the library is not asked to remove it.
        if (n->usViewID == kAllViews || n->usViewID == cls) {
            char iid[UID_LENGTH] = {};
            std::memcpy(iid, items.list.pUids[0], UID_LENGTH - 1);
            RCSTRUCT r{};
            if (ZarUdiRemoveFolderItem(b->session, b->resultFolder, iid, nullptr, &r) == 0) {
                // If the item was the one hit, the count drops from 1 to 0. The person is told
                // that nothing else was found, and the result folder is deleted while the form
                // stays on the screen.
                --count;
                if (count == 0) {
                    const HWND frame = HwndOf(WinSendMsg(b->form, WM_QFM_QUERYFRAMEHWND, MPVOID, MPVOID));
                    char title[128] = {};
                    WinQueryWindowText(frame, sizeof title, title);
                    MsgDisplayMessage(frame, 0, title, kMsgOnlyItself, MB_OK | MB_INFORMATION | MB_HELP, 3504, nullptr);
                    CloseResult(b);
                    b->running = false;
                    return;
                }
            }
        }
    }
    RCSTRUCT c{};
    // Remembered under the class that AddTo read, for the next search from an item of that class.
    // A failure is only logged, since the command does not depend on it.
    if (AuCnfPutVal(b->session, kCnfGroup, kCnfView, &b->itemClass, nullptr, &n->usViewID, sizeof n->usViewID, &c) != 0)
        Log(kMsgSetting, c.ulRC);
    HideForm(b);
    if (!LoadFound(b)) {
        Failed(b);
        CloseResult(b);
        b->running = false;
        return;
    }
    // The dialog gets the address of this local as its create parameter. That holds because
    // WinDlgBox does not return until the dialog has ended.
    HWND self = b->self;
    const ULONG r = WinDlgBox(HWND_DESKTOP, b->self, SelectFolder, Resources(), kDlgSelectFolder, &self);
    // The dialog was not created, so its WM_DESTROY did not clean up. The result folder and
    // running are dealt with here instead.
    if (r == 0xFFFF) {
        Log(kMsgWinCall, 0);
        Failed(b);
        CloseResult(b);
        b->running = false;
    }
}

// The reply is allocated here and freed by the window that asked, in the same way as AskItems
// frees the replies it receives.
MRESULT Ret(LONG code)
{
    return static_cast<MRESULT>(AllocMsgReturn(code));
}

MRESULT FolderMgrProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Without a block, as while the window is being created, messages get the default handling.
    Block *b = BlockOf(hwnd);
    if (!b)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_INITMENU: {
        const USHORT id = SHORT1FROMMP(mp1);
        const HWND menu = HWNDFROMMP(mp2);
        // Leaves the menu as it is for other menus, while a command runs or windows are still
        // opening, and when the disable flag has bit 0x10.
        if ((id != kMenuFile && id != kMenuFolder && id != kMenuSelected) || b->pending > 0 || b->running ||
            (LowQueryDisableFlag(b->low) & 0x10))
            return MRFROMLONG(0);
        Items items;
        if (!AskItems(b, items))
            return MRFROMLONG(0);
        bool add = false, fresh = false, remove = false;
        // One item with the privilege is enough to enable a command. The worker checks the items
        // again one by one and lists those it must leave out.
        for (USHORT i = 0; i < items.list.usCount; ++i) {
            add = add || items.Grants(i, kPrivAdd);
            fresh = fresh || items.Grants(i, kPrivNew);
            remove = remove || items.Grants(i, kPrivRemove);
        }
        bool removeOn = false;
        if (id == kMenuFolder) {
            DMUIDINFO info{};
            auto *r = static_cast<MSG_RETURN *>(PtrOf(WinSendMsg(b->low, WM_DM_QUERYUID, MPFROMP(&info), MPVOID)));
            const LONG code = r ? r->lRc : 0;
            if (r)
                DA_FREE(r);
            if (code != 0)
                Log(kMsgQuery, static_cast<ULONG>(code));
            else if (info.usOpenMode)
                removeOn = items.list.usCount == 1
                               ? Id(items.list.pUids[0]) != Id(info.uid) && items.Grants(0, kPrivRemove)
                               : remove;
        }
        auto set = [&](USHORT cmd, bool on) {
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(cmd, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
        };
        set(kCmdAddTo, add);
        set(kCmdAddToNew, add && fresh);
        set(kCmdRemoveFrom, removeOn);
        return MRFROMLONG(0);
    }
    case WM_FLD_ADDTO: {
        b->running = true;
        // The previous pointer is kept and handed back when the hourglass goes.
        const HPOINTER was = WinDisplayHourGlass(0, TRUE);
        AddTo(b);
        WinDisplayHourGlass(was, FALSE);
        return MRFROMLONG(0);
    }
    case WM_FLD_ADDTONEW: {
        b->running = true;
        auto *rq = new AddRequest;
        rq->b = b;
        rq->newFolder = rq->open = true;
        // One empty place for the folder that does not exist yet. CreateNewFolder fills in its id
        // on the worker thread.
        rq->targets.resize(1);
        ++b->pending;
        WinPostMsg(hwnd, WM_FLD_BEGINADD, MPFROMP(rq), MPVOID);
        return MRFROMLONG(0);
    }
    case WM_FLD_REMOVEFROM: {
        // Set before the question is asked, because a message box lets other messages through, and
        // the menu handler has to see the window as busy meanwhile.
        b->running = true;
        const char *folder = static_cast<const char *>(PVOIDFROMMP(mp1));
        if (!folder ||
            Box(b, b->low, kMsgRemoveAsk, MB_YESNO | MB_WARNING | MB_DEFBUTTON2, kHelpRemoveAsk) == MBID_NO) {
            b->running = false;
            return MRFROMLONG(0);
        }
        auto *rq = new RemoveRequest{b, Id(folder)};
        ++b->pending;
        if (!StartThread(RemoveItemsThread, rq)) {
            delete rq;
            ThreadNotStarted(b, 3819);
        }
        return MRFROMLONG(0);
    }
    case WM_FLD_BEGINADD: BeginAdd(b, static_cast<AddRequest *>(PVOIDFROMMP(mp1))); return MRFROMLONG(0);
    case WM_FLD_LIBOBJCREATED: {
        // mp2 is the address of the request's first member, so the same pointer is read as the
        // request and as its return record.
        auto *o = static_cast<OpenRequest *>(PVOIDFROMMP(mp2));
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!o)
            return MRFROMLONG(0);
        if (rc->ulRC != 0) {
            const bool notShown = LibObjDisplayOpenError(hwnd, rc->ulRC) != 0;
            if (notShown)
                Log(kMsgNewFolder, rc->ulRC);
            if (b->newFolderFlag)
                DeleteNewFolder(b);
            DA_FREE(o);
            --b->pending;
            return MRFROMLONG(0);
        }
        const HWND win = static_cast<HWND>(rc->ulParam1);
        for (HWND &slot : b->opened)
            if (!slot) {
                slot = win;
                break;
            }
        LOWITEM item{LOWITEM_STRUCT, o->cls, kFolderType, {}};
        std::memcpy(item.uid, o->uid, UID_LENGTH);
        // On success the request lives on and comes back with WM_FLD_LIBOBJOPENOBJECT, which frees
        // it and lowers pending. On failure no such message is expected, so both happen here.
        if (Qx3LibObjOpenObject(b->session, hwnd, win, &item, 1, 0, 0, 0, 1, 0, LowQueryDisableFlag(b->low),
                                WM_FLD_LIBOBJOPENOBJECT, &o->rc) != 0) {
            LibObjDisplayOpenError(hwnd, o->rc.ulRC);
            Log(kMsgShowFailed, o->rc.ulRC);
            DA_FREE(o);
            --b->pending;
        }
        return MRFROMLONG(0);
    }
    case WM_FLD_LIBOBJOPENOBJECT: {
        auto *o = static_cast<OpenRequest *>(PVOIDFROMMP(mp2));
        if (!o)
            return MRFROMLONG(0);
        const HWND win = static_cast<HWND>(o->rc.ulParam1);
        // Codes below 100 count as opened. From 100 up the new folder, if there is one, is deleted
        // and the empty window is asked to close by a posted message.
        if (o->rc.ulRC >= 100) {
            if (!LibObjDisplayOpenError(hwnd, o->rc.ulRC))
                Log(kMsgShowFailed, o->rc.ulRC);
            if (b->newFolderFlag)
                DeleteNewFolder(b);
            if (win)
                WinPostMsg(win, WM_CLOSE, MPVOID, MPVOID);
        }
        for (HWND &slot : b->opened)
            if (slot == win)
                slot = 0;
        DA_FREE(o);
        --b->pending;
        return MRFROMLONG(0);
    }
    case WM_QFM_NOTIFY: {
        auto *n = static_cast<QFMNOTIFY *>(PVOIDFROMMP(mp2));
        const LONG code = LONGFROMMP(mp1);
        const HPOINTER was = WinDisplayHourGlass(0, TRUE);
        // Every notification but a found result ends the command. For a found result ItemsFound
        // decides, because the dialog and the worker may still follow.
        if (code != QFM_ITEMS_FOUND)
            b->running = false;
        if (code == QFM_ITEMS_FOUND && n)
            ItemsFound(b, n);
        else if (code == QFM_CLOSE_REQUESTED)
            HideForm(b);
        else if (code == QFM_OTHER || code == QFM_SEARCH_NOT_RUN || code == QFM_SETUP_FAILED) {
            Log(kMsgForm, static_cast<ULONG>(code));
            Box(b, b->low,
                code == QFM_OTHER            ? 6545
                : code == QFM_SEARCH_NOT_RUN ? 6546
                                             : 6547,
                MB_OK | MB_ERROR,
                code == QFM_OTHER            ? 3800
                : code == QFM_SEARCH_NOT_RUN ? 3802
                                             : 3803);
            // The form is of no further use, so the next AddTo has to create one instead of
            // showing this one.
            if (code == QFM_SETUP_FAILED)
                b->formExists = false;
        }
        WinDisplayHourGlass(was, FALSE);
        // The notification and its item id belong to this handler. They are freed last, since
        // ItemsFound reads them.
        if (n) {
            if (n->pItem)
                DA_FREE(n->pItem);
            DA_FREE(n);
        }
        return MRFROMLONG(0);
    }
    case WM_DM_REQUESTCLOSEOBJECT: return Ret(b->pending > 0 ? DM_CLOSE_BUSY : DM_CLOSE_MAY);
    case WM_DM_CLOSEOBJECT:
        // A visible form means that the command is still waiting for a search. Hiding it also
        // enables the library object window again, and the command is over.
        if (b->formExists && b->form) {
            const HWND frame = HwndOf(WinSendMsg(b->form, WM_QFM_QUERYFRAMEHWND, MPVOID, MPVOID));
            if (frame && WinIsWindowVisible(frame)) {
                HideForm(b);
                b->running = false;
            }
        }
        // Asks a worker to stop before its next item. pending is left alone, because the worker or
        // the open messages bring it down themselves.
        if (b->pending > 0)
            b->running = false;
        return Ret(0);
    case WM_DM_QUERYSOURCE:
        if (b->newFolderFlag)
            return MRFROMLONG(SHORT1FROMMR(WinSendMsg(b->low, WM_DM_QUERYSOURCE, mp1, mp2)));
        return MRFROMLONG(FLD_SOURCE_NONE);
    case WM_CLOSE:
        if (b->form)
            WinPostMsg(b->form, WM_QFM_CLOSEFORM, MPVOID, MPVOID);
        break;
    case WM_DESTROY:
        // The pointer is cleared before the block is deleted, so that messages arriving later find
        // no block and get the default handling.
        WinSetWindowPtr(hwnd, 0, nullptr);
        delete b;
        break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT HeaderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Create parameter of the window-choosing dialog. The dialog keeps the pointer in its window
// words, so the record and its array must last until it is dismissed. io is overwritten only by
// OK. Until then it names the folder manager, from which the block is found.
struct ChooseRecord {
    HWND *io; // in: the folder manager; out: the chosen window
    const char *uid;
    const HWND *windows;
    USHORT count;
};

} // namespace

} // namespace kqz::fl

using namespace kqz::fl;

KQZ_BEGIN_C

HWND FolderMgrInit(SIMSESSION *hSession, HWND hwndParent, void *, const char *pszUserID)
{
    DA_TRACE_ENTER("FolderMgrInit");
    // The block is this function's until WinSetWindowPtr succeeds, and from then on the window's.
    // The 16 extra bytes registered for the class give the pointer its place.
    auto *b = new Block;
    b->session = hSession;
    b->userId = pszUserID ? pszUserID : "";
    b->low = hwndParent;
    if (!WinRegisterClass(0, kClass, FolderMgrProc, 0, 16) ||
        !WinRegisterClass(0, kHeaderClass, HeaderProc, CS_CLIPSIBLINGS, 8)) {
        Log(6500, 0);
        delete b;
        return 0;
    }
    const HWND h = WinCreateWindow(hwndParent, kClass, "", 0, 0, 0, 0, 0, hwndParent, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!h) {
        Log(6500, 0);
        delete b;
        return 0;
    }
    b->self = h;
    // Without the pointer the window's WM_DESTROY finds no block and deletes nothing, so the
    // delete after WinDestroyWindow is the only one.
    if (!WinSetWindowPtr(h, 0, b)) {
        Log(kMsgWinCall, 0);
        WinDestroyWindow(h);
        delete b;
        return 0;
    }
    b->title = String(kStrTitle);
    return h;
}

MRESULT SelectFolderDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return SelectFolder(hwnd, msg, mp1, mp2);
}

MRESULT FmSelectLOWDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *rec = static_cast<ChooseRecord *>(WinQueryWindowPtr(hwnd, 0));
    switch (msg) {
    case WM_INITDLG: {
        rec = static_cast<ChooseRecord *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, 0, rec);
        WinEnableWindow(WinWindowFromID(hwnd, DID_OK), FALSE);
        // With nothing to choose from the dialog ends at once with an answer of its own, which a
        // caller can tell from OK (1) and cancel (2).
        if (!rec || rec->count == 0) {
            WinDismissDlg(hwnd, kIdNoWindows);
            return MRFROMLONG(0);
        }
        for (USHORT i = 0; i < rec->count; ++i) {
            char title[128] = {};
            // The array holds client windows, and the title belongs to the frame, their parent.
            // The client's handle is stored with the row and is what OK gives back.
            WinQueryWindowText(WinQueryWindow(rec->windows[i], QW_PARENT), sizeof title, title);
            const SHORT at = SHORT1FROMMR(
                WinSendDlgItemMsg(hwnd, kIdWindowList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(title)));
            WinSendDlgItemMsg(hwnd, kIdWindowList, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(rec->windows[i]));
        }
        WinSendDlgItemMsg(hwnd, kIdWindowList, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        Block *b = BlockOf(*rec->io);
        std::string name = b && rec->uid ? ItemName(b, rec->uid) : " ";
        char text[256] = {};
        const std::string pattern = String(kStrWindowTitle);
        InsertMessage(pattern.c_str(), text, 0, name.c_str(), nullptr);
        WinSetWindowText(hwnd, text);
        WinCenterWindow(hwnd);
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdWindowList) {
            WinEnableWindow(WinWindowFromID(hwnd, DID_OK), TRUE);
            if (SHORT2FROMMP(mp1) == LN_ENTER)
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            const SHORT sel =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdWindowList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            // The dialog stays open, and io still names the folder manager.
            if (sel < 0) {
                MsgDisplayMessage(hwnd, 0, nullptr, kMsgNoItems, MB_OK | MB_INFORMATION, 0, nullptr);
                return MRFROMLONG(0);
            }
            *rec->io = static_cast<HWND>(
                LONGFROMMR(WinSendDlgItemMsg(hwnd, kIdWindowList, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID)));
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        }
        case kIdNoWindows: WinDismissDlg(hwnd, kIdNoWindows); return MRFROMLONG(0);
        case DID_CANCEL: {
            // If a new folder was made for this command, leaving needs a yes. Another answer keeps
            // the dialog open, and No is the default button.
            Block *b = rec ? BlockOf(*rec->io) : nullptr;
            if (b && b->newFolderFlag &&
                MsgDisplayMessage(hwnd, 0, b->title.c_str(), kMsgCancelNew, MB_YESNO | MB_WARNING | MB_DEFBUTTON2, 0,
                                  nullptr) != MBID_YES)
                return MRFROMLONG(0);
            WinDismissDlg(hwnd, 2);
            return MRFROMLONG(0);
        }
        default: return MRFROMLONG(0);
        }
    // Goes through the cancel command, so that closing the window asks the same question about a
    // new folder.
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void FolderMgrFailThreadStarts(ULONG ulCount)
{
    // Replaces the count rather than adding to it, so 0 lets the threads start normally again.
    failStarts = ulCount;
}

KQZ_END_C
