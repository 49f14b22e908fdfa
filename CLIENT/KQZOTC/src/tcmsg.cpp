// The document-manager messages the pane answers, the loading of its
// contents on a thread of its own, and the refresh of its lists.
#include <cstring>

#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "tcpane.h"

namespace kqz::tc {
namespace {

// Answers the window messages that open, hold, release, destroy, refresh and query the object
// shown in the pane. An open swaps the menus, then LoadFolder starts LoadThread, which fills the
// model and posts the result back as a message. The handler of that message fills the list boxes
// through LoadFolderLists and, for an owner's open, posts the open result. The steps share the
// Pane block, chiefly its state (open, held or released) and opensInProgress, which rises before a
// load and falls when its result message is handled.
constexpr USHORT kOptMenus[] = {15121, 15038, 15122, 15039, 15080, 15096};
constexpr USHORT kMenuFolder = 15121, kMenuFolderOptions = 15038, kMenuFolderObject = 15096;
constexpr USHORT kMenuWorkQueue = 15122, kMenuWorkQueueOptions = 15039, kMenuWorkQueueObject = 15080;
constexpr USHORT kItemSaveAndNext = 15134, kItemNext = 15135, kItemBrowse = 15030;
constexpr ULONG kMenuResource = 3;
constexpr ULONG kMsgCountsDiffer = 2541;
constexpr ULONG kMsgDisplayLimit = 6632;
constexpr ULONG kMsgOpenObjFailed = 6562;
constexpr ULONG kMsgCloseObjFailed = 6563;
constexpr ULONG kHelpContents = 16708;
constexpr ULONG kMsgAllocFailed = 6505;
constexpr ULONG kLoadStack = 65536;
// WM_CONTROL carries the control id in the low word and the notification code in the high word:
// 344381 = 5 * 65536 + 16701, so id 16701 with code 5.
constexpr ULONG kCtlEnter = 344381; // ID_CLASS with notification enter

// Allocated by LoadFolder and owned by LoadThread from the moment that function is entered,
// whether it runs on its own thread or as a plain call.
struct LoadRequest {
    HWND client;
    USHORT msg;
    bool thread;
};

void LoadThread(void *arg)
{
    // The request is copied and freed before anything else, so the return below cannot leak it.
    LoadRequest req = *static_cast<LoadRequest *>(arg);
    delete static_cast<LoadRequest *>(arg);
    // A window without pane data gets no result message.
    Pane *p = GetOurData(req.client);
    if (!p)
        return;
    const int result = LoadContents(p->m);
    // The result travels through the window's message queue, so the list boxes are filled by the
    // message handler and not on the loading thread.
    WinPostMsg(req.client, req.msg, MPFROMLONG(result), MPVOID);
}

void RemoveMenus(Pane &p)
{
    // Both menu sets are taken off, so a caller need not know which kind of object was shown last.
    for (USHORT id : kOptMenus)
        RemoveOptMenu(p.frame, id);
}

void SetBrowseMark(Pane &p)
{
    // TRUE makes the menu search its submenus for the item. The second parameter pairs the
    // attribute mask with the new value, so a value of 0 clears the check and leaves other
    // attributes alone.
    if (p.lowMenu)
        WinSendMsg(p.lowMenu, MM_SETITEMATTR, MPFROM2SHORT(kItemBrowse, TRUE),
                   MPFROM2SHORT(MIA_CHECKED, p.browse ? MIA_CHECKED : 0));
}

// Fills the caller's block with ids, privilege strings and types in three parallel arrays from
// DA_ALLOC. The answer is either the folder itself or the selected entries; an empty selection is
// a success with a count of 0 and null arrays.
MRESULT AnswerSelection(Pane &p, DMUIDLIST *list)
{
    if (!list)
        return static_cast<MRESULT>(AllocMsgReturn(1));
    list->ulSet = 1;
    // The check box decides, not the list selection: while it is checked, selected entries are
    // ignored and the open folder is the single item answered. A work basket takes the other path.
    if (WinSendMsg(p.selFolder, BM_QUERYCHECK, MPVOID, MPVOID) && p.m.kind != kKindWorkBasket) {
        USHORT indexClass = 0, view = 0;
        std::string priv;
        // The folder's privilege string is found in three steps, id to index class to view to
        // privilege, and the first failure stops the chain.
        LONG rc = p.svc->ItemIndexClass(p.m.objectId.data(), &indexClass);
        if (!rc)
            rc = p.svc->IndexClassView(indexClass, &view);
        if (!rc)
            rc = p.svc->ClassPriv(view, &priv);
        // Code 6057 is passed on as it is; other failures are folded into 1.
        if (rc)
            return static_cast<MRESULT>(AllocMsgReturn(rc == 6057 ? 6057 : 1));
        list->usCount = 1;
        list->pUids = static_cast<UID *>(DA_ALLOC(sizeof(UID)));
        list->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(LOW_PRIVSTRING_SIZE));
        list->pusTypes = static_cast<USHORT *>(DA_ALLOC(sizeof(USHORT)));
        // A partial allocation counts as a failure. The pointers and the count are reset, so the
        // caller is not left with freed memory.
        if (!list->pUids || !list->pPrivStrings || !list->pusTypes) {
            DA_FREE(list->pUids);
            DA_FREE(list->pPrivStrings);
            DA_FREE(list->pusTypes);
            list->pUids = nullptr;
            list->pPrivStrings = nullptr;
            list->pusTypes = nullptr;
            list->usCount = 0;
            return static_cast<MRESULT>(AllocMsgReturn(1));
        }
        std::memcpy(list->pUids[0], p.m.objectId.data(), sizeof(UID));
        std::memcpy(list->pPrivStrings[0], priv.data(), std::min<size_t>(priv.size(), LOW_PRIVSTRING_SIZE - 1));
        list->pusTypes[0] = LOW_OBJ_FOLDER;
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    // The per-class counts size the arrays; the entries' own flags, read further down, fill them.
    USHORT n = 0;
    for (const ClassEntry &c : p.m.classes)
        n = static_cast<USHORT>(n + c.selectedCount);
    list->usCount = 0;
    list->pUids = nullptr;
    list->pPrivStrings = nullptr;
    list->pusTypes = nullptr;
    if (!n)
        return static_cast<MRESULT>(AllocMsgReturn(0));
    auto *uids = static_cast<UID *>(DA_ALLOC(sizeof(UID) * n));
    auto *privs = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(LOW_PRIVSTRING_SIZE * n));
    auto *types = static_cast<USHORT *>(DA_ALLOC(sizeof(USHORT) * n));
    // The new arrays stay in locals until they are filled, so on failure the caller's block still
    // holds null pointers and a count of 0.
    if (!uids || !privs || !types) {
        DA_FREE(uids);
        DA_FREE(privs);
        DA_FREE(types);
        return static_cast<MRESULT>(AllocMsgReturn(1));
    }
    USHORT k = 0;
    for (const ItemEntry &e : p.m.items) {
        // The test of k against n keeps the writes inside the arrays if more entries are flagged
        // than the classes counted.
        if (e.deleted || !e.selected || k >= n)
            continue;
        std::memcpy(uids[k], e.id.data(), sizeof(UID));
        std::memcpy(privs[k], e.priv.data(), std::min<size_t>(e.priv.size(), LOW_PRIVSTRING_SIZE - 1));
        types[k] = e.type;
        ++k;
    }
    // The count is what was really copied: with class counts of 2 and 1 but one flagged entry
    // deleted, n is 3 and the caller is told 2.
    list->usCount = k;
    list->pUids = uids;
    list->pPrivStrings = privs;
    list->pusTypes = types;
    return static_cast<MRESULT>(AllocMsgReturn(0));
}

void PostToOwner(Pane &p, ULONG msg, LONG code)
{
    WinPostMsg(WinQueryWindow(p.frame, QW_OWNER), msg, MPFROMP(AllocDmMsgReturn(code, nullptr)),
               MPFROMLONG(LOW_PANE_SELMGR));
}

void OpenObject(Pane &p, const DMOPENBLOCK *open, ULONG flags)
{
    // A held object still has its contents and menus, so reopening it just refreshes and reports
    // success at once; the open block and flags are not looked at.
    if (p.state == kStateHeld) {
        p.state = kStateOpen;
        Refresh(p, nullptr, 0);
        PostToOwner(p, WM_DM_OPENRESULT, DM_OPEN_OK);
        return;
    }
    WinSendMsg(p.selFolder, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    // Has to be tested before the state is overwritten below: a pane coming back from a release
    // needs its global data set up again.
    if (p.state == kStateReleased)
        InitGlobalData(p);
    p.state = kStateOpen;
    p.browse = (flags & DM_OPEN_DISPLAY) ? 1 : 0;
    SetBrowseMark(p);
    // A return of 0 means the load was launched, not that it succeeded; the owner hears the
    // outcome when WM_SEL_OPENOBJ is handled.
    if (OpenObj(p, open, WM_SEL_OPENOBJ, true) == 1)
        p.svc->Log(kMsgOpenObjFailed, 1);
}

} // namespace

USHORT ShowMessage(HWND owner, ULONG msg, ULONG style, ULONG help, const std::vector<std::string> &inserts)
{
    // Unused slots stay null and inserts beyond the ninth are dropped. The pointers refer to the
    // caller's strings, which must live until the message call returns.
    const char *a[9] = {};
    for (size_t i = 0; i < inserts.size() && i < 9; ++i)
        a[i] = inserts[i].c_str();
    return MsgDisplayMessage(owner, 16400, nullptr, msg, style, static_cast<USHORT>(help), a[0], a[1], a[2], a[3], a[4],
                             a[5], a[6], a[7], a[8], nullptr);
}

int OpenObj(Pane &p, const DMOPENBLOCK *open, USHORT msg, bool thread)
{
    // Taking the old menus off first keeps a second open from stacking another set beside them.
    RemoveMenus(p);
    if (open && open->usObjType == LOW_OBJ_FOLDER) {
        MnuInsertMenu(p.frame, kMenuResource, kMenuFolder, 0);
        MnuInsertMenu(p.frame, kMenuResource, kMenuFolderOptions, 1);
        // These items arrive with the menus just inserted, so they can be deleted only after the
        // insertion.
        if (!open->fNextItem) {
            const HWND menu = WinWindowFromID(p.frame, FID_MENU);
            WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(kItemSaveAndNext, TRUE), MPVOID);
            WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(kItemNext, TRUE), MPVOID);
        }
        MnuInsertMenu(p.frame, kMenuResource, kMenuFolderObject, 2);
    } else {
        MnuInsertMenu(p.frame, kMenuResource, kMenuWorkQueue, 0);
        MnuInsertMenu(p.frame, kMenuResource, kMenuWorkQueueOptions, 1);
        MnuInsertMenu(p.frame, kMenuResource, kMenuWorkQueueObject, 2);
    }
    if (!open)
        return 1;
    std::memcpy(p.m.objectId.data(), open->uid, sizeof(UID));
    // The last byte is forced to zero so that the id can be used as a C string.
    p.m.objectId.back() = 0;
    p.noSelFolderBox = false;
    p.m.kind = static_cast<SHORT>(open->usObjType);
    if (p.m.kind == kKindFolder) {
        USHORT cls = 0;
        // A failed class query leaves the folder treated as an ordinary one.
        p.m.resultFolder = p.svc->ItemIndexClass(p.m.objectId.data(), &cls) == 0 && cls == kResultFolderClass;
    }
    if (p.m.kind == kKindFolder || p.m.kind == kKindWorkBasket)
        return LoadFolder(p, msg, thread);
    p.svc->Log(kMsgBadKind, open->usObjType);
    // The failure is posted like a load result, so the handler reports it to the owner in the same
    // way.
    if (msg)
        WinPostMsg(p.client, msg, MPFROMLONG(1), MPVOID);
    return 1;
}

// Returns 0 once the load has been launched or run; its outcome arrives in msg. Each launch here
// must be matched by one LoadFolderLists call, which takes the open count down again.
int LoadFolder(Pane &p, USHORT msg, bool thread)
{
    auto *req = new (std::nothrow) LoadRequest{p.client, msg, thread};
    if (!req) {
        p.svc->Log(kMsgAllocFailed, 0);
        if (msg)
            WinPostMsg(p.client, msg, MPFROMLONG(1), MPVOID);
        return 1;
    }
    p.loading = true;
    // Counted before the thread runs, so that a close asked meanwhile is refused too.
    ++p.opensInProgress;
    // If no thread is wanted or none can be started, the load runs here and blocks the caller. The
    // result is still posted, so the lists are filled later in both cases.
    if (!thread || PlixStartAsync(LoadThread, kLoadStack, req) < 0) {
        req->thread = false;
        LoadThread(req);
    }
    return 0;
}

void LoadFolderLists(Pane &p, ULONG result)
{
    p.loading = false;
    if (result == 1) {
        p.svc->Log(kMsgLoadFailed, 1);
    } else if (!p.m.items.empty()) {
        // Reaching the display limit explains a shortfall, so the count message is held back then.
        // Otherwise 12 listed against 10 kept shows both numbers.
        if (p.m.listed != p.m.items.size() && !p.m.limitReached)
            ShowMessage(p.client, kMsgCountsDiffer, MB_OK | MB_INFORMATION, kHelpContents,
                        {std::to_string(p.m.items.size()), std::to_string(p.m.listed)});
        if (LoadClassListbox(p) == 0 && !p.noSelFolderBox)
            WinEnableWindow(p.selFolder, TRUE);
    }
    // An object the pane cannot load never counted as an open in progress.
    if (p.opensInProgress > 0)
        --p.opensInProgress;
    if (p.m.limitReached) {
        if (!p.m.resultFolder)
            ShowMessage(p.client, kMsgDisplayLimit, MB_OK | MB_INFORMATION, kHelpContents,
                        {std::to_string(p.m.items.size())});
        // Cleared even when a result folder suppressed the message, so that a later refresh does
        // not report an old limit.
        p.m.limitReached = false;
    }
}

void CloseObj(Pane &p, bool destroy, bool clear)
{
    // With neither flag the object is merely held: contents and list lines stay for a quick
    // reopen.
    if (!destroy && !clear)
        return;
    // The earlier release already closed the contents, so the window is all that remains to be
    // destroyed.
    if (p.state == kStateReleased && destroy) {
        WinDestroyWindow(p.frame);
        return;
    }
    CloseContents(p.m);
    if (destroy) {
        WinDestroyWindow(p.frame);
    } else {
        WinSendMsg(p.classList, LM_DELETEALL, MPVOID, MPVOID);
        WinSendMsg(p.itemList, LM_DELETEALL, MPVOID, MPVOID);
    }
}

void Refresh(Pane &p, const TOCENTRYSTRUCT *list, ULONG count)
{
    // A reopen of a held object passes null and 0 here; WM_DM_REFRESH passes the sender's entries.
    const RefreshResult r = ApplyUpdates(p.m, list, count);
    if (r.none)
        return;
    // The lines hold entry indexes, which the updates may have moved.
    WinSendMsg(p.itemList, LM_DELETEALL, MPVOID, MPVOID);
    size_t before = 0;
    if (!r.failed) {
        if (r.listsChanged) {
            // Taken before BuildClassList replaces the classes, so that the old and new counts can
            // be compared below.
            before = p.m.classes.size();
            BuildClassList(p.m);
            LoadClassListbox(p);
            DisplayPanel(p);
        } else {
            LoadItemListbox(p);
        }
        const size_t now = p.m.classes.size();
        // Moving between none, one and several classes changes the layout. After a rebuild, 1 to 3
        // or 2 to 1 displays the panel once more, while 3 to 2 does not.
        if (before != now && (before <= 1 || now <= 1)) {
            DisplayPanel(p);
            if (!now) {
                WinShowWindow(p.itemHeader, FALSE);
                WinShowWindow(p.label, FALSE);
            }
        }
    }
    if (p.m.limitReached) {
        ShowMessage(p.client, kMsgDisplayLimit, MB_OK | MB_INFORMATION, kHelpContents,
                    {std::to_string(p.m.items.size())});
        p.m.limitReached = false;
    }
}

MRESULT ProcessLOWMsg(Pane &p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_DM_OPENOBJECT: OpenObject(p, static_cast<const DMOPENBLOCK *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2)); return 0;
    case WM_DM_SAVEOBJECT: PostToOwner(p, WM_DM_SAVERESULT, DM_SAVE_OK); return 0;
    case WM_DM_REQUESTCLOSEOBJECT:
        // Refused while a load result is outstanding, since the loading thread may still be
        // filling the pane's model.
        return static_cast<MRESULT>(AllocMsgReturn(p.opensInProgress > 0 ? DM_CLOSE_BUSY : DM_CLOSE_MAY));
    case WM_DM_CLOSEOBJECT: {
        const bool destroy = LONGFROMMP(mp1) == 1, release = LONGFROMMP(mp2) == 1;
        // Releasing or holding an already released object succeeds without doing anything.
        if (p.state == kStateReleased && !destroy)
            return static_cast<MRESULT>(AllocMsgReturn(0));
        CloseObj(p, destroy, release);
        // After a destroy the pane block is not touched again; state and menus matter only while
        // the window lives on.
        if (!destroy) {
            if (release) {
                p.state = kStateReleased;
                DisplayPanel(p);
            } else {
                p.state = kStateHeld;
            }
            // A held object keeps its menus, because the reopen path does not insert them again.
            if (p.state != kStateHeld)
                RemoveMenus(p);
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_QUERYUIDS: return AnswerSelection(p, static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1)));
    case WM_DM_REFRESH: {
        const HWND low = WinQueryWindow(p.frame, QW_OWNER);
        LowSetFrameBusy(low, 1);
        auto *list = static_cast<TOCENTRYSTRUCT *>(PVOIDFROMMP(mp1));
        Refresh(p, list, LONGFROMMP(mp2));
        // The update array passes to this handler, which frees it once Refresh has finished with
        // it.
        if (list)
            DA_FREE(list);
        LowSetFrameBusy(low, 0);
        return 0;
    }
    case WM_DM_QUERYSELUID: {
        auto *rec = static_cast<DMSELUID *>(PVOIDFROMMP(mp1));
        if (!rec)
            return MRFROMLONG(0);
        for (const ItemEntry &e : p.m.items) {
            // The comparison leaves out the last byte of the id, and the first entry that matches
            // gives the answer.
            if (std::memcmp(e.id.data(), rec->uid, UID_LENGTH - 1) != 0)
                continue;
            rec->usType = e.type;
            rec->usView = e.view;
            const std::string name = GetObjectName(p.m, e, sizeof rec->szName, p.svc->Text(kStrObjectName));
            std::snprintf(rec->szName, sizeof rec->szName, "%s", name.c_str());
            return MRFROMLONG(1);
        }
        return MRFROMLONG(0);
    }
    case WM_DM_ENABLESELECTFOLDER:
        if (!LONGFROMMP(mp1)) {
            // Disabling must also clear the check, because AnswerSelection reads the check state
            // and not whether the box is enabled.
            WinSendMsg(p.selFolder, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
            WinEnableWindow(p.selFolder, FALSE);
        } else {
            WinEnableWindow(p.selFolder, TRUE);
        }
        return 0;
    case LW_CLOSE:
        // The block in the second parameter belongs to the receiver and is released here.
        if (mp2)
            DA_FREE(PVOIDFROMMP(mp2));
        return 0;
    case WM_LOW_CREATE_RESULT: CreateResult(p, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case WM_LOW_OPEN_RESULT: OpenResult(p, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case WM_LIST_CREATE_RESULT: ListCreateResult(p, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case WM_LIST_OPEN_RESULT: ListOpenResult(p, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case WM_SEL_DBLCLICK:
        if (BoundRing().Condition()) {
            WinAlarm(HWND_DESKTOP, 1);
        } else {
            p.browse = 0;
            OpenItems(p, 4, static_cast<int>(LONGFROMMP(mp2)));
        }
        return 0;
    case WM_SEL_SETFILTERS: {
        LoadFolderLists(p, LONGFROMMP(mp1));
        const HWND low = WinQueryWindow(p.frame, QW_OWNER);
        // The owner's parent window is disabled while the class is reselected and the panel
        // redrawn. The code in between must reach the enabling call at the end, or that window
        // stays disabled.
        WinEnableWindow(WinQueryWindow(low, QW_PARENT), FALSE);
        if (p.reselectClass) {
            for (size_t i = 0; i < p.m.classes.size(); ++i) {
                if (p.m.classes[i].view != p.reselectClass)
                    continue;
                const LONG n =
                    static_cast<LONG>(LONGFROMMR(WinSendMsg(p.classList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
                // List lines and class indexes need not agree, so each line is mapped back to its
                // class to find the one to select.
                for (LONG l = 0; l < n; ++l)
                    if (ClassOfLine(p, static_cast<int>(l)) == static_cast<int>(i)) {
                        WinSendMsg(p.classList, LM_SELECTITEM, MPFROMSHORT(l), MPFROMSHORT(TRUE));
                        // Sends the class list's enter notification as if the user had opened the
                        // line, since selecting it is a separate step.
                        WinSendMsg(p.client, WM_CONTROL, MPFROMLONG(kCtlEnter), MPFROMHWND(p.classList));
                    }
            }
        }
        DisplayPanel(p);
        WinEnableWindow(WinQueryWindow(low, QW_PARENT), TRUE);
        return 0;
    }
    case WM_SEL_OPENOBJ: {
        LoadFolderLists(p, LONGFROMMP(mp1));
        DisplayPanel(p);
        // Sent after the lists and panel are up to date; any nonzero load result is reported as a
        // failed open.
        PostToOwner(p, WM_DM_OPENRESULT, LONGFROMMP(mp1) ? DM_OPEN_FAILED : DM_OPEN_OK);
        return 0;
    }
    case WM_LIST_SELECTED:
        return WinSendMsg(WinQueryWindow(p.frame, QW_OWNER), WM_DM_START_MDV_PROC, MPFROMHWND(p.client), MPVOID);
    default: return 0;
    }
}

} // namespace kqz::tc
