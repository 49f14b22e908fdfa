// The print module's entries, the manager thread of each request with its
// object window, the instance list and the close protocol.
//
// A request passes through: created (the entry has the record), initialising
// (queue, one-time and per-request set-up), dialog (on the instance list, the
// dialog shown), printing (the print thread runs), ending (quit set, WM_QUIT
// posted) and gone (off the list, the close waiter served when the list is
// empty, everything freed). A failure while initialising goes straight to
// gone without ever joining the list.
#include "kqzopm.h"
#include "pmprivate.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqz/win_prf.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace kqz::pm {

namespace {

// The window bytes hold the record's address.
constexpr ULONG kQueueSize = 50, kMgrWindowBytes = sizeof(void *);

ULONG Done(RCSTRUCT *rc, ULONG code)
{
    if (rc) {
        rc->ulStruct = RCSTRUCT_STRUCT;
        rc->ulRC = code;
    }
    return code;
}

PMDATA *Rec(HWND mgr)
{
    return static_cast<PMDATA *>(WinQueryWindowPtr(mgr, 0));
}

void PostQuit(PMDATA *pm)
{
    pm->fQuit = 1;
    WinPostQueueMsg(pm->hmqMgr, WM_QUIT, MPVOID, MPVOID);
}

// ---- The record -------------------------------------------------------------

PMDATA *CreatePmData()
{
    if (!P().allocate(sizeof(PMDATA)))
        return nullptr;
    void *block = XPlixAlloc(sizeof(PMDATA), nullptr, __FILE__, __LINE__);
    return block ? new (block) PMDATA{} : nullptr;
}

void FreePmData(PMDATA *pm)
{
    if (!pm)
        return;
    if (pm->pItemList)
        XPlixFree(pm->pItemList, nullptr, __FILE__, __LINE__);
    pm->~PMDATA();
    XPlixFree(pm, nullptr, __FILE__, __LINE__);
}

// The module's own copy of the caller's ids: 0, 3040, 6238 or 5001.
ULONG CopyItemIdList(ULONG count, const char *ids, char **copy)
{
    *copy = nullptr;
    // The record counts its ids in 16 bits: a longer list is refused, never cut.
    if (count == 0 || count > UINT16_MAX)
        return PM_RC_NO_ITEMS;
    if (!ids)
        return PM_RC_NULL_LIST;
    const size_t bytes = size_t{count} * PM_UID_SIZE;
    if (!P().allocate(bytes))
        return PM_RC_NO_MEMORY;
    *copy = static_cast<char *>(XPlixAlloc(static_cast<uint32_t>(bytes), nullptr, __FILE__, __LINE__));
    if (!*copy)
        return PM_RC_NO_MEMORY;
    std::memcpy(*copy, ids, bytes);
    return 0;
}

// ---- The instance list and the waiter --------------------------------------

bool PutSelfOnPrtMgrList(HWND mgr)
{
    Globals &g = G();
    std::lock_guard lock(g.listMutex);
    try {
        g.instances.push_back(mgr);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void RemoveSelfAndPostWaiter(HWND mgr)
{
    Globals &g = G();
    std::lock_guard lock(g.listMutex);
    if (const auto it = std::find(g.instances.begin(), g.instances.end(), mgr); it != g.instances.end())
        g.instances.erase(it);
    if (g.instances.empty() && g.waiterSet) {
        const ASYNCCTLSTRUCT &w = g.waiter;
        if (w.hSync)
            WinPostMsg(w.hSync, w.ulMsgId, reinterpret_cast<MPARAM>(w.ulMsgparm1),
                       reinterpret_cast<MPARAM>(w.ulMsgparm2));
        g.waiterSet = false;
        g.waiter = ASYNCCTLSTRUCT{};
    }
}

void PostAllInstances()
{
    Globals &g = G();
    std::lock_guard lock(g.listMutex);
    for (const HWND mgr : g.instances)
        WinPostMsg(mgr, WM_PM_REQUESTCLOSE, MPVOID, MPVOID);
}

// ---- Initialisation -----------------------------------------------------------

ULONG GlobalInit(PMDATA *pm)
{
    Globals &g = G();
    if (!WinRegisterClass(pm->habMgr, PM_CLASS_MANAGER, PrintMgrWndProc, 0, kMgrWindowBytes)) {
        Log(__LINE__, kMsgCallFailed, PM_RC_WINDOW, "WinRegisterClass");
        return PM_RC_WINDOW;
    }
    HMODULE res = 0;
    if (const APIRET r = P().resources(&res); r != 0) {
        Log(__LINE__, kMsgCallFailed, r, "GetResourceDLLHandle");
        return r;
    }
    g.resource = pm->hmodResource = res;
    g.codePage = P().codePage();
    g.country = PrfQueryProfileInt(HINI_SYSTEMPROFILE, "TL_National", "iCountry", 1);
    return 0;
}

// A failed first initialisation is not repeated during this load of the module.
ULONG OneTimeGlobalInit(PMDATA *pm)
{
    Globals &g = G();
    std::lock_guard lock(g.initMutex);
    if (g.firstRequest) {
        g.firstRequest = false;
        g.initCode = GlobalInit(pm);
        return g.initCode;
    }
    // Without the class or the resources no later request can show anything either.
    pm->hmodResource = g.resource;
    return g.initCode;
}

ULONG PerInstanceInit(PMDATA *pm)
{
    if (const APIRET r = DosCreateEventSem(nullptr, &pm->hevStop, 0, TRUE); r != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, r, "DosCreateEventSem");
        return r;
    }
    // An item the library cannot type is left out of both counts; the request goes on.
    for (USHORT i = 0; i < pm->usItemCount; ++i) {
        LONG type = 0;
        const char *id = pm->pItemList + size_t{i} * PM_UID_SIZE;
        if (const ULONG r = P().itemType(pm->hSession, id, &type); r != 0) {
            Log(__LINE__, kMsgCallFailed, r, "ZarUdiGetItemType");
            continue;
        }
        if (type == kTypeDocument)
            ++pm->sDocCount;
        else if (type == kTypeFolder)
            ++pm->sFolderCount;
    }
    return 0;
}

void PrintMgr_Cleanup(PMDATA *pm)
{
    // The print thread clears the printing flag as its last touch of the record.
    while (pm->fPrinting.load())
        std::this_thread::yield();
    if (pm->hevStop)
        DosCloseEventSem(pm->hevStop);
    if (pm->hWorkingSet)
        P().deleteWorkingSet(pm->hWorkingSet);
    FreePmData(pm);
}

void PrintMgrThread(void *arg)
{
    DA_TRACE_ENTER("PrintMgrThread");
    auto *pm = static_cast<PMDATA *>(arg);
    ULONG rc = 0;
    const HAB hab = WinInitialize(0);
    HMQ hmq = 0;
    if (!hab) {
        rc = PM_RC_WINDOW_SYSTEM;
        Log(__LINE__, kMsgCallFailed, rc, "WinInitialize");
    } else if (!(hmq = WinCreateMsgQueue(hab, kQueueSize))) {
        // Without a queue no window can be made and no quit could ever end the loop.
        rc = PM_RC_WINDOW_SYSTEM;
        Log(__LINE__, kMsgCallFailed, rc, "WinCreateMsgQueue");
    }
    pm->habMgr = hab;
    pm->hmqMgr = hmq;
    if (rc == 0)
        rc = OneTimeGlobalInit(pm);
    if (rc == 0)
        rc = PerInstanceInit(pm);
    HWND mgr = 0;
    if (rc == 0) {
        mgr = WinCreateWindow(HWND_OBJECT, PM_CLASS_MANAGER, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, PM_ID_MANAGER, pm,
                              nullptr);
        if (!mgr) {
            rc = PM_RC_WINDOW_SYSTEM;
            Log(__LINE__, kMsgCallFailed, rc, "WinCreateWindow");
        }
    }
    if (mgr) {
        QMSG q{};
        for (;;) {
            if (WinGetMsg(hab, &q, 0, 0, 0)) {
                WinDispatchMsg(hab, &q);
                continue;
            }
            if (pm->fQuit || q.msg != WM_QUIT)
                break;
            // A quit the request did not post (a shutdown): ask the named window to close instead.
            const HWND named = HWNDFROMMP(q.mp2);
            if (named && WinIsWindow(hab, named))
                WinPostMsg(named, WM_CLOSE, MPVOID, MPVOID);
        }
        WinDestroyWindow(mgr);
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    if (pm->hwndMgr)
        RemoveSelfAndPostWaiter(pm->hwndMgr);
    PrintMgr_Cleanup(pm);
    DA_TRACE_EXIT("PrintMgrThread");
}

ULONG StartPrintMgrThread(PMDATA *pm)
{
    TID tid = 0;
    if (DosCreateThread(&tid, PrintMgrThread, pm, 0, PM_THREAD_STACK) != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, PM_RC_NO_THREAD, "DosCreateThread");
        return PM_RC_NO_THREAD;
    }
    return 0;
}

// ---- The close question -------------------------------------------------------

void RequestCloseThread(void *)
{
    DA_TRACE_ENTER("RequestCloseThread");
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, kQueueSize) : 0;
    if (!hmq) {
        Log(__LINE__, kMsgCallFailed, PM_RC_WINDOW_SYSTEM, "WinCreateMsgQueue");
        if (hab)
            WinTerminate(hab);
        DA_TRACE_EXIT("RequestCloseThread");
        return;
    }
    HWND owner = 0;
    {
        std::lock_guard lock(G().listMutex);
        owner = G().waiter.hSync;
    }
    const bool help = CreateHelpInstance(owner, 0);
    if (!help)
        Log(__LINE__, kMsgHelp, 0, "CreateHelpInstance");
    const USHORT answer =
        MsgDisplayMessage(owner, kStrCaption, nullptr, kMsgCloseQuestion, MB_YESNO | MB_HELP | MB_QUERY,
                          static_cast<USHORT>(kMsgCloseQuestion), nullptr);
    if (help)
        DestroyHelpInstance(owner, 0);
    // On No the requests go on; the waiter's message follows when the last one ends.
    if (answer == MBID_YES)
        PostAllInstances();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DA_TRACE_EXIT("RequestCloseThread");
}

// ---- WM_CREATE of the manager window ---------------------------------------

ULONG LetsDoPrint(PMDATA *pm)
{
    pm->fPrinting = 1;
    ULONG rc = P().createProgressWindow(pm);
    if (rc == 0)
        rc = P().startPrintThread(pm);
    if (rc != 0) {
        Log(__LINE__, kMsgCallFailed, rc, "StartPrintThread");
        // No print thread runs to clear it.
        pm->fPrinting = 0;
    }
    return rc;
}

MRESULT ManagerCreate(HWND hwnd, PMDATA *pm)
{
    pm->hwndMgr = hwnd;
    if (!PutSelfOnPrtMgrList(hwnd)) {
        Log(__LINE__, kMsgNoMemory, PM_RC_NO_MEMORY);
        PostQuit(pm);
        return MRFROMLONG(FALSE);
    }
    WinSetWindowPtr(hwnd, 0, pm);
    const ULONG result = WinDlgBox(HWND_DESKTOP, hwnd, PrintDlgProc, pm->hmodResource, PM_DLG_PRINT, &pm->hwndMgr);
    const bool shown = pm->hwndDlg != 0;
    pm->hwndDlg = 0;
    if (result == DID_ERROR && shown) {
        // A quit ended the dialog: the message loop hears it first (a shutdown's asks its
        // window to close), and the request then ends as if cancelled.
        WinPostMsg(hwnd, WM_PM_REQUESTCLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    if (result == DID_ERROR) {
        char name[150] = {};
        const APIRET named = DosQueryModuleName(pm->hmodResource, sizeof name, name);
        Log(__LINE__, kMsgCallFailed, PM_RC_WINDOW_SYSTEM, named == NO_ERROR ? name : "DosQueryModuleName");
        // Creation fails and the thread ends.
        return MRFROMLONG(TRUE);
    }
    if (result == DID_CANCEL || LetsDoPrint(pm) != 0)
        PostQuit(pm);
    return MRFROMLONG(FALSE);
}

} // namespace

Globals &G()
{
    static Globals g;
    return g;
}

size_t RunningRequests()
{
    std::lock_guard lock(G().listMutex);
    return G().instances.size();
}

void ResetModuleState()
{
    std::lock_guard lock(G().initMutex);
    G().firstRequest = true;
    G().initCode = 0;
    G().resource = 0;
}

void Log(int line, ULONG msg, ULONG rc, const char *call)
{
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED2, call, code.c_str(), nullptr);
    else
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

MRESULT PrintMgrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: return ManagerCreate(hwnd, static_cast<PMDATA *>(mp1));
    case WM_PM_REQUESTCLOSE: {
        PMDATA *pm = Rec(hwnd);
        if (!pm)
            return nullptr;
        if (const HWND dlg = pm->hwndDlg)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(PM_ID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        else if (pm->fPrinting)
            pm->fStopRequested = 1;
        else
            PostQuit(pm);
        return nullptr;
    }
    case WM_PM_PRINTDONE:
        if (PMDATA *pm = Rec(hwnd))
            PostQuit(pm);
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace kqz::pm

using namespace kqz::pm;

KQZ_BEGIN_C

ULONG Qx3PrintItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3PrintItems");
    char *list = nullptr;
    ULONG rc = CopyItemIdList(ulCount, pItemIDs, &list);
    PMDATA *pm = nullptr;
    if (rc == 0 && !(pm = CreatePmData()))
        rc = PM_RC_NO_MEMORY;
    if (rc == 0) {
        pm->hSession = hSession;
        pm->pItemList = list;
        pm->usItemCount = static_cast<USHORT>(ulCount);
        pm->sRequestKind = PM_KIND_ITEMS;
        rc = StartPrintMgrThread(pm);
    }
    if (rc != 0) {
        // FreeLocalMemOnError: nothing runs, nothing is kept.
        if (pm)
            FreePmData(pm);
        else if (list)
            XPlixFree(list, nullptr, __FILE__, __LINE__);
    }
    DA_TRACE_EXIT("Qx3PrintItems");
    return Done(pRC, rc);
}

ULONG Qx3PrintOpenItem(SIMSESSION *hSession, const char *pszItemID, ULONG hWorkingSet, ULONG ulPage, ASYNCCTLSTRUCT *,
                       RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3PrintOpenItem");
    char *list = nullptr;
    ULONG rc = 0;
    if (!pszItemID) {
        rc = PM_RC_NULL_LIST;
    } else if (!P().allocate(PM_UID_SIZE) ||
               !(list = static_cast<char *>(XPlixAlloc(PM_UID_SIZE, nullptr, __FILE__, __LINE__)))) {
        Log(__LINE__, kMsgNoMemory, PM_RC_NO_MEMORY);
        rc = PM_RC_NO_MEMORY;
    } else {
        std::memcpy(list, pszItemID, PM_UID_SIZE - 1);
        list[PM_UID_SIZE - 1] = '\0';
    }
    PMDATA *pm = nullptr;
    if (rc == 0 && !(pm = CreatePmData())) {
        Log(__LINE__, kMsgNoMemory, PM_RC_NO_MEMORY);
        rc = PM_RC_NO_MEMORY;
    }
    if (rc == 0) {
        pm->hSession = hSession;
        pm->pItemList = list;
        pm->usItemCount = 1;
        pm->sRequestKind = PM_KIND_OPEN_ITEM;
        std::memcpy(pm->szOpenItem, list, PM_UID_SIZE);
        if (hWorkingSet)
            rc = P().copyOpenItem(hWorkingSet, ulPage, &pm->hWorkingSet, &pm->hCurrentPage);
        if (rc != 0)
            Log(__LINE__, kMsgCallFailed, rc, "SimWsCopyObj");
    }
    if (rc == 0)
        rc = StartPrintMgrThread(pm);
    if (rc != 0) {
        if (pm) {
            if (pm->hWorkingSet)
                P().deleteWorkingSet(pm->hWorkingSet);
            FreePmData(pm);
        } else if (list) {
            XPlixFree(list, nullptr, __FILE__, __LINE__);
        }
    }
    Done(pRC, rc);
    if (pRC)
        pRC->ulParam1 = PM_NO_COMPLETION;
    DA_TRACE_EXIT("Qx3PrintOpenItem");
    return rc;
}

ULONG Qx3RequestClosePrint(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestClosePrint");
    Globals &g = G();
    bool startThread = false;
    {
        std::lock_guard lock(g.listMutex);
        if (g.instances.empty()) {
            Done(pRC, 0);
            if (pRC)
                pRC->ulParam1 = PM_CLOSE_NONE;
            DA_TRACE_EXIT("Qx3RequestClosePrint");
            return 0;
        }
        // Only the first caller's message is ever posted.
        if (!g.waiterSet) {
            g.waiter = pAsync ? *pAsync : ASYNCCTLSTRUCT{};
            g.waiterSet = true;
            startThread = true;
        }
    }
    ULONG rc = 0;
    TID tid = 0;
    if (startThread && DosCreateThread(&tid, RequestCloseThread, nullptr, 0, PM_THREAD_STACK) != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, PM_RC_NO_THREAD, "DosCreateThread");
        rc = PM_RC_NO_THREAD;
    }
    Done(pRC, rc);
    if (pRC)
        pRC->ulParam1 = PM_CLOSE_PENDING;
    DA_TRACE_EXIT("Qx3RequestClosePrint");
    return rc;
}

KQZ_END_C
