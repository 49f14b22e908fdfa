// The fax client's entries, the request thread of each request with its
// object windows and worker, the instance list and the close protocol.
//
// A request passes through: created (the entry has the record), started
// (the request thread's window system and one-time set-up), listed (the
// manager window on the instance list, the worker preparing), sending (the
// spool's send dialog on the request thread), ending (WM_QUIT) and gone (off
// the list, the caller's message and the close waiter's posted, the image
// file removed, everything freed). A failure before the manager window is
// made goes straight to gone.
#include "faprivate.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"

#include "kqz/dos_proc.h"
#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace kqz::fa {

namespace {

// Window words wide enough for one pointer: both window classes keep their request's record there,
// and Rec reads it back.
constexpr ULONG kQueueSize = 50, kWindowBytes = sizeof(void *);
constexpr ULONG kRcWindowSystem = 6500, kRcNoDevice = 1;
constexpr const char *kWorkFolder = "WORK";

// What the worker and the request thread share besides the record's fields.
struct Request {
    FADATA fa;
    // Set by the request thread before it starts the worker and cleared by the worker as its very
    // last step, so a false value means that the worker no longer uses the record.
    std::atomic<bool> workerRunning{false};
    std::atomic<bool> quit{false};
};

// Fills the caller's RCSTRUCT when there is one and hands the code back, so an entry can end with
// it. ulParam1 is left alone; the entries that answer in it set it themselves afterwards.
ULONG Done(RCSTRUCT *rc, ULONG code)
{
    if (rc) {
        rc->ulStruct = RCSTRUCT_STRUCT;
        rc->ulRC = code;
    }
    return code;
}

// Null until WinSetWindowPtr has run for the window, which is why the window procedures test the
// result before they use it.
Request *Rec(HWND hwnd)
{
    return static_cast<Request *>(WinQueryWindowPtr(hwnd, 0));
}

// Ends a request from either of its threads. The message goes to the queue and not to a window, so
// it also works while the manager window is still being created; WinGetMsg then returns FALSE and
// FaxMgrThread begins its teardown.
void PostQuit(Request *r)
{
    r->quit = true;
    WinPostQueueMsg(r->fa.hmqMgr, WM_QUIT, MPVOID, MPVOID);
}

// ---- The record -------------------------------------------------------------

Request *CreateFaData()
{
    // This port is asked before every large allocation of a request, so a replaced port can make
    // the allocation fail; the real one agrees to any size.
    if (!P().allocate(sizeof(Request)))
        return nullptr;
    void *block = XPlixAlloc(sizeof(Request), nullptr, __FILE__, __LINE__);
    return block ? new (block) Request{} : nullptr;
}

// Frees the record with the id list it owns. The item list and the image file are not handled
// here: FaxMgr_Cleanup must have dealt with them, which matters only once the request thread has
// run.
void FreeFaData(Request *r)
{
    if (!r)
        return;
    if (r->fa.pItemIds)
        XPlixFree(r->fa.pItemIds, nullptr, __FILE__, __LINE__);
    // The record was built by placement new in a block from XPlixAlloc, so the destructor is
    // called by hand before the block goes back; delete would not match that allocation.
    r->~Request();
    XPlixFree(r, nullptr, __FILE__, __LINE__);
}

// The module's own copy of the caller's ids: 0, 3040, 6238 or 5001.
ULONG CopyItemIdList(ULONG count, const char *ids, char **copy)
{
    *copy = nullptr;
    // The record counts its ids in 16 bits: a longer list is refused, never cut.
    if (count == 0 || count > UINT16_MAX)
        return FAX_RC_NO_ITEMS;
    if (!ids)
        return FAX_RC_NULL_LIST;
    // The product is formed in size_t. Three 17-byte ids need 51 bytes, and the loop below ends
    // them at offsets 16, 33 and 50.
    const size_t bytes = size_t{count} * kUidSize;
    if (!P().allocate(bytes) ||
        !(*copy = static_cast<char *>(XPlixAlloc(static_cast<uint32_t>(bytes), nullptr, __FILE__, __LINE__)))) {
        Log(__LINE__, kMsgNoMemory, FAX_RC_NO_MEMORY);
        return FAX_RC_NO_MEMORY;
    }
    std::memcpy(*copy, ids, bytes);
    // Each id ends within its field, whatever the caller left in its last byte.
    for (size_t i = 0; i < count; ++i)
        (*copy)[i * kUidSize + kUidSize - 1] = '\0';
    return 0;
}

// ---- Boxes -------------------------------------------------------------------

// The one box of a request: later failures of the same request show none.
void ShowOnce(FADATA &fa, HWND owner, ULONG msg, USHORT style, bool withHelp)
{
    // The exchange is atomic because the worker and the request thread can both report a failure.
    // When DecomposeInputList has shown its own box and returned a code, the worker's
    // ShowGenericErrorMsg finds the flag at 1 and shows nothing more.
    if (fa.fErrorShown.exchange(1))
        return;
    // A missing help instance is logged but does not hold the box back. It is destroyed below only
    // if it was made here.
    const bool help = withHelp && CreateHelpInstance(owner, 0);
    if (withHelp && !help)
        Log(__LINE__, kMsgHelp, 0, "CreateHelpInstance");
    MsgDisplayError(owner, kStrCaption, nullptr, static_cast<USHORT>(msg), style, static_cast<USHORT>(msg), nullptr);
    if (help)
        DestroyHelpInstance(owner, 0);
}

// Takes the outcome of a whole step: 0 shows nothing, and any other code gives the general box
// unless a more exact one has been shown already.
void ShowGenericErrorMsg(FADATA &fa, ULONG rc)
{
    if (rc != 0)
        ShowOnce(fa, fa.hwndMgr, kMsgNotSent, kStyleError, false);
}

// ---- The instance list and the waiter --------------------------------------

bool PutSelfOnFaxMgrList(HWND mgr)
{
    Globals &g = G();
    std::lock_guard lock(g.listMutex);
    // An exception must not leave through the window procedure that calls this, so lack of memory
    // becomes a false result.
    try {
        g.instances.push_back(mgr);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// A handle that is not on the list is no error: nothing is erased.
void RemoveSelfFromFaxMgrList(HWND mgr)
{
    Globals &g = G();
    std::lock_guard lock(g.listMutex);
    if (const auto it = std::find(g.instances.begin(), g.instances.end(), mgr); it != g.instances.end())
        g.instances.erase(it);
}

// Must run after the request has left the instance list, or the last request would still count
// itself and the waiter would never hear.
void PostRequestCloseWaiter(const FADATA &fa)
{
    // The caller of a working-set request hears of its end whatever the outcome.
    if (fa.ulKind == kKindWorkingSet && fa.hwndNotify)
        P().notify(fa.hwndNotify, fa.ulNotifyMsg, reinterpret_cast<MPARAM>(fa.ulNotifyParm1),
                   reinterpret_cast<MPARAM>(fa.ulNotifyParm2));
    Globals &g = G();
    // Test, post and reset happen under one lock. If requests A and B have both left the list
    // before either gets here, the first finds it empty and posts, and the second finds
    // closePending false, so the message goes out once.
    std::lock_guard lock(g.listMutex);
    if (g.instances.empty() && g.closePending) {
        const ASYNCCTLSTRUCT &w = g.waiter;
        if (w.hSync)
            WinPostMsg(w.hSync, w.ulMsgId, reinterpret_cast<MPARAM>(w.ulMsgparm1),
                       reinterpret_cast<MPARAM>(w.ulMsgparm2));
        // Clearing the flag lets a later close request register a new waiter.
        g.closePending = false;
        g.waiter = ASYNCCTLSTRUCT{};
    }
}

// ---- The image file ----------------------------------------------------------

// Makes the first free SCAN<n>.TIF of the root's WORK folder, exclusively and
// owner-only; the descriptor stays open for the pages.
ULONG DetermineTiffFileName(FADATA &fa)
{
    const std::string folder = std::string(KqzRootDir()) + "/" + kWorkFolder;
    if (const APIRET r = KqzMakeOwnerFolder(folder.c_str()); r != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, r, "KqzMakeOwnerFolder");
        return r;
    }
    int last = 0;
    for (unsigned n = 1; n <= kMaxScanFile; ++n) {
        const std::string name = ScanFileName(folder, n);
        // O_EXCL makes the test for a free name and the creation one step, so two requests, even
        // in different processes, cannot get the same file. With SCAN1.TIF and SCAN2.TIF present,
        // the third try makes SCAN3.TIF.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fa.imageFile = name;
            fa.imageFd = fd;
            return 0;
        }
        // Any failure moves on to the next number, not just a name in use. After the last try this
        // holds the error that gets logged and returned.
        last = errno;
    }
    Log(__LINE__, kMsgCallFailed, static_cast<ULONG>(last), "DosOpen");
    return static_cast<ULONG>(last ? last : EEXIST);
}

// Fetches the pages into memory and writes them through the descriptor DetermineTiffFileName left
// open. On failure the partial file stays where it is, and RemoveImageFile takes it away when the
// request ends.
ULONG ExportWs(FADATA &fa)
{
    std::string bytes;
    ULONG rc = P().storeWorkingSet(fa.hWorkingSet, &bytes);
    if (rc != 0) {
        Log(__LINE__, kMsgCallFailed, rc, "SimWsStoreObj");
        return rc;
    }
    size_t at = 0;
    // write may take fewer bytes than asked: of 100 bytes it may accept 60, and the next round
    // then sends the 40 from offset 60. An interrupted call is repeated, and a result of 0 counts
    // as EIO so that the loop cannot spin.
    while (at < bytes.size()) {
        const ssize_t n = write(fa.imageFd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = static_cast<ULONG>(n < 0 ? errno : EIO);
            Log(__LINE__, kMsgCallFailed, rc, "DosWrite");
            return rc;
        }
        at += static_cast<size_t>(n);
    }
    // Closed before the send dialog gets the name, and checked because a write error may show up
    // only now. The field becomes -1 on both paths, so RemoveImageFile does not close the same
    // number twice.
    if (close(fa.imageFd) != 0) {
        fa.imageFd = -1;
        rc = static_cast<ULONG>(errno);
        Log(__LINE__, kMsgCallFailed, rc, "DosClose");
        return rc;
    }
    fa.imageFd = -1;
    return 0;
}

// Works from any state the export reached: no file made, file still open, or file written and
// closed. Requests for items have an empty name and return early.
void RemoveImageFile(FADATA &fa)
{
    if (fa.imageFd >= 0)
        close(fa.imageFd);
    fa.imageFd = -1;
    if (fa.imageFile.empty())
        return;
    // A file that is already gone is the wanted result and is not logged.
    if (unlink(fa.imageFile.c_str()) != 0 && errno != ENOENT) {
        const std::string text = "DosDelete failure - " + fa.imageFile;
        Log(__LINE__, kMsgCallFailed, static_cast<ULONG>(errno), text.c_str());
    }
    fa.imageFile.clear();
}

// ---- The item list -------------------------------------------------------------

ULONG DecomposeInputList(FADATA &fa)
{
    // The list belongs to the record from here on, and FaxMgr_Cleanup frees it whatever happens
    // next.
    const USHORT rc = P().decompose(fa.hSession, fa.pItemIds, fa.usInputCount, &fa.pItemList, &fa.usItemCount);
    if (rc != 0) {
        Log(__LINE__, kMsgCallFailed, rc, "DecomposeList");
        ShowOnce(fa, fa.hwndHelp, kMsgNotListed, kStyleInfo, true);
        return rc;
    }
    // Reached when decomposing succeeded but left nothing, for instance with empty folders or
    // documents the user may not fax. The nonzero return makes the worker end the request instead
    // of opening the dialog.
    if (fa.usItemCount == 0 || !fa.pItemList) {
        ShowOnce(fa, fa.hwndHelp, kMsgNothingToFax, kStyleInfo, true);
        return kMsgNothingToFax;
    }
    return 0;
}

ULONG GetItemNames(FADATA &fa)
{
    try {
        fa.itemNames.reserve(fa.usItemCount);
    } catch (const std::bad_alloc &) {
        Log(__LINE__, kMsgNoMemory, FAX_RC_NO_MEMORY);
        return FAX_RC_NO_MEMORY;
    }
    // Names are gathered in list order because ItemRecords pairs the n-th name with the n-th list
    // entry. One name that cannot be read fails the whole request, so the two never get out of
    // step.
    for (const OUTPUTITEM *p = fa.pItemList; p; p = p->pNext) {
        std::string name;
        if (const USHORT rc = P().itemName(fa.hSession, p->szItemID, &name); rc != 0) {
            Log(__LINE__, kMsgCallFailed, rc, "GetAsciiSnapshotClosed");
            return rc;
        }
        fa.itemNames.push_back(std::move(name));
    }
    return 0;
}

// ---- The worker ------------------------------------------------------------------

void Worker(Request *r, bool workingSet)
{
    FADATA &fa = r->fa;
    DA_TRACE_ENTER(workingSet ? "ExportWsThread" : "DecomposeThread");
    ULONG rc = 0;
    // The worker may show message boxes, and in Presentation Manager a thread needs its own anchor
    // block and message queue for that. If either fails, rc skips the work below, but the common
    // ending still runs.
    fa.habWorker = WinInitialize(0);
    if (!fa.habWorker) {
        rc = kRcWindowSystem;
        Log(__LINE__, kMsgWindowSystem, rc, "WinInitialize");
    } else if (!(fa.hmqWorker = WinCreateMsgQueue(fa.habWorker, kQueueSize))) {
        rc = kRcWindowSystem;
        Log(__LINE__, kMsgWindowSystem, rc, "WinCreateMsgQueue");
    }
    if (workingSet) {
        if (rc == 0)
            rc = DetermineTiffFileName(fa);
        if (rc == 0)
            rc = ExportWs(fa);
    } else {
        if (rc == 0)
            rc = DecomposeInputList(fa);
        if (rc == 0)
            rc = GetItemNames(fa);
    }
    ShowGenericErrorMsg(fa, rc);
    if (fa.hmqWorker)
        WinDestroyMsgQueue(fa.hmqWorker);
    if (fa.habWorker)
        WinTerminate(fa.habWorker);
    fa.hmqWorker = 0;
    fa.habWorker = 0;
    if (rc != 0)
        PostQuit(r);
    else
        WinPostMsg(fa.hwndMgr, workingSet ? WM_FAX_EXPORTED : WM_FAX_DECOMPOSED, MPVOID, MPVOID);
    DA_TRACE_EXIT(workingSet ? "ExportWsThread" : "DecomposeThread");
    // The last touch of the record: the request thread waits for it before freeing it.
    r->workerRunning = false;
}

void ExportWsThread(void *arg)
{
    Worker(static_cast<Request *>(arg), true);
}

void DecomposeThread(void *arg)
{
    Worker(static_cast<Request *>(arg), false);
}

// ---- Sending -----------------------------------------------------------------------

ULONG CallFr2Send(HWND owner, USHORT count, std::vector<uint8_t> &records)
{
    // The handle is read once into a local, so the test and the lookup below use the same value.
    const HMODULE module = G().sendModule.load();
    if (!module) {
        Log(__LINE__, kMsgCallFailed, kRcNoDevice, "FAX DLL handle");
        return kRcNoDevice;
    }
    PFN p = nullptr;
    if (const APIRET r = DosQueryProcAddr(module, 0, FR2_SEND_DIALOG_ENTRY, &p); r != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, r, "DosQueryProcAddr");
        return r;
    }
    const auto dialog = reinterpret_cast<PFR2SENDDIALOG>(reinterpret_cast<void (*)()>(p));
    // What the person did in the dialog, and a send that failed there, the dialog tells
    // itself. Records it refuses show no dialog at all: the person would hear of nothing.
    const uint16_t answer = dialog(owner, count, records.data());
    if (answer == kqz::fax::kFr2BadRecords) {
        Log(__LINE__, kMsgCallFailed, answer, FR2_SEND_DIALOG_ENTRY);
        return answer;
    }
    return 0;
}

// Builds the send records, runs the dialog and ends the request. PostQuit is reached on every
// path, so a request sends at most once and no failure leaves the message loop waiting.
ULONG LetsDoFax(Request *r)
{
    FADATA &fa = r->fa;
    ULONG rc = 0;
    std::vector<uint8_t> records;
    USHORT count = 0;
    if (fa.ulKind == kKindWorkingSet) {
        records = FileRecord(fa.imageFile);
        count = 1;
        // FileRecord and ItemRecords give an empty block when a field does not fit. A nonzero code
        // has to be set here, or the dialog would be called without records.
        if (records.empty()) {
            rc = kMsgCallFailed;
            Log(__LINE__, kMsgCallFailed, rc, "the image file's name does not fit its record");
        }
    } else {
        UserInfo user;
        rc = P().userInfo(fa.hSession, &user);
        if (rc != 0) {
            Log(__LINE__, kMsgCallFailed, rc, "Qx3GetLibSessionInfo");
        } else {
            records = ItemRecords(fa, user);
            // ItemRecords puts all records into one block without gaps, so the count follows from
            // its length.
            count = static_cast<USHORT>(records.size() / kqz::fax::kItemRecordSize);
            if (records.empty()) {
                rc = kMsgCallFailed;
                Log(__LINE__, kMsgCallFailed, rc, "a name does not fit its field of the send record");
            }
        }
    }
    if (rc == 0)
        rc = CallFr2Send(fa.hwndMgr, count, records);
    ShowGenericErrorMsg(fa, rc);
    PostQuit(r);
    return rc;
}

// ---- The windows -----------------------------------------------------------------

MRESULT HelpWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_FAX_CREATEHELP: {
        if (Request *r = Rec(hwnd)) {
            // Stored before the help instance is tried, so FaxMgrThread closes and destroys this
            // window even when help could not be set up. Faxing goes on without help.
            r->fa.hwndHelp = hwnd;
            if (!CreateHelpInstance(hwnd, 0))
                Log(__LINE__, kMsgHelp, 0, "CreateHelpInstance");
        }
        return MRFROMLONG(TRUE);
    }
    // Drops the help instance only; the window itself is destroyed by FaxMgrThread right after it
    // has sent this message.
    case WM_CLOSE: DestroyHelpInstance(hwnd, 0); return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Runs inside the WinCreateWindow call of FaxMgrThread. Failures also return FALSE, which lets the
// creation go on: the posted WM_QUIT then ends the message loop at once, and the teardown is the
// same as for a finished request.
MRESULT ManagerCreate(HWND hwnd, Request *r)
{
    FADATA &fa = r->fa;
    fa.hwndMgr = hwnd;
    if (!PutSelfOnFaxMgrList(hwnd)) {
        // Tells FaxMgrThread that there is no list entry to remove.
        fa.hwndMgr = 0;
        Log(__LINE__, kMsgNoMemory, FAX_RC_NO_MEMORY);
        PostQuit(r);
        return MRFROMLONG(FALSE);
    }
    // Needed before the worker starts: its message is answered through this pointer, and without
    // it LetsDoFax would never be called.
    WinSetWindowPtr(hwnd, 0, r);
    const HWND help = WinCreateWindow(HWND_OBJECT, kClassHelp, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!help) {
        Log(__LINE__, kMsgHelpWindow, kRcWindowSystem, "WinCreateWindow");
        PostQuit(r);
        return MRFROMLONG(FALSE);
    }
    WinSetWindowPtr(help, 0, r);
    WinSendMsg(help, WM_FAX_CREATEHELP, MPVOID, MPVOID);
    const bool workingSet = fa.ulKind == kKindWorkingSet;
    // Set before the thread exists. Set afterwards, it could overwrite the false of a worker that
    // had already finished, and the request thread would wait for ever.
    r->workerRunning = true;
    TID tid = 0;
    if (DosCreateThread(&tid, workingSet ? ExportWsThread : DecomposeThread, r, 0,
                        workingSet ? kExportStack : kThreadStack) != NO_ERROR) {
        // No worker will clear the flag, so it is taken back here; the waits in FaxMgrThread and
        // FaxMgr_Cleanup depend on it.
        r->workerRunning = false;
        Log(__LINE__, kMsgNoThread, FAX_RC_NO_THREAD, "DosCreateThread");
        PostQuit(r);
    }
    return MRFROMLONG(FALSE);
}

MRESULT FaxMgrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: return ManagerCreate(hwnd, static_cast<Request *>(mp1));
    // Both messages mean that the data is ready; LetsDoFax tells the kinds apart by ulKind. It
    // runs on the request thread, as the dialog must have that thread's queue.
    case WM_FAX_EXPORTED:
    case WM_FAX_DECOMPOSED:
        if (Request *r = Rec(hwnd))
            LetsDoFax(r);
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- The request thread -----------------------------------------------------------

ULONG GlobalInit(FADATA &fa)
{
    Globals &g = G();
    if (!WinRegisterClass(fa.habMgr, kClassManager, FaxMgrWndProc, 0, kWindowBytes) ||
        !WinRegisterClass(fa.habMgr, kClassHelp, HelpWndProc, 0, kWindowBytes)) {
        Log(__LINE__, kMsgClass, kMsgClass, "WinRegisterClass");
        return kMsgClass;
    }
    HMODULE res = 0;
    if (const APIRET r = P().resources(&res); r != 0) {
        Log(__LINE__, kMsgCallFailed, r, "GetResourceDLLHandle");
        return r;
    }
    g.resource = fa.hmodResource = res;
    return 0;
}

ULONG OneTimeGlobalInit(FADATA &fa)
{
    Globals &g = G();
    // Held during the whole set-up, so a second request that starts at the same moment waits until
    // the first is through with the classes and the resource handle.
    std::lock_guard lock(g.initMutex);
    if (g.firstRequest) {
        g.firstRequest = false;
        return GlobalInit(fa);
    }
    fa.hmodResource = g.resource;
    return 0;
}

// Last step of a request thread, after the dialog has returned and no longer needs the image file.
// The wait also covers the path where no manager window came back and the message loop was
// skipped.
void FaxMgr_Cleanup(Request *r)
{
    FADATA &fa = r->fa;
    // The worker's last touch of the record is to clear its flag.
    while (r->workerRunning.load())
        std::this_thread::yield();
    FreeFAOutputList(fa.pItemList);
    fa.pItemList = nullptr;
    RemoveImageFile(fa);
    FreeFaData(r);
}

// Owns the record from its start to FaxMgr_Cleanup. The windows go before the queue and the queue
// before the anchor block, as each depends on the next; the list entry goes before the waiter is
// considered.
void FaxMgrThread(void *arg)
{
    DA_TRACE_ENTER("FaxMgrThread");
    auto *r = static_cast<Request *>(arg);
    FADATA &fa = r->fa;
    ULONG rc = 0;
    fa.habMgr = WinInitialize(0);
    if (!fa.habMgr || !(fa.hmqMgr = WinCreateMsgQueue(fa.habMgr, kQueueSize))) {
        rc = kRcWindowSystem;
        Log(__LINE__, kMsgWindowSystem, rc, "WinCreateMsgQueue");
    }
    if (rc == 0)
        rc = OneTimeGlobalInit(fa);
    HWND mgr = 0;
    if (rc == 0) {
        mgr = WinCreateWindow(HWND_OBJECT, kClassManager, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, kManagerId, r, nullptr);
        if (!mgr)
            Log(__LINE__, kMsgWindowSystem, kRcWindowSystem, "WinCreateWindow");
    }
    if (mgr) {
        QMSG q{};
        while (WinGetMsg(fa.habMgr, &q, 0, 0, 0))
            WinDispatchMsg(fa.habMgr, &q);
        // The worker may still be at work when a quit came from elsewhere: it ends first.
        while (r->workerRunning.load())
            std::this_thread::yield();
        if (fa.hwndHelp) {
            WinSendMsg(fa.hwndHelp, WM_CLOSE, MPVOID, MPVOID);
            WinDestroyWindow(fa.hwndHelp);
        }
        WinDestroyWindow(mgr);
    }
    if (fa.hmqMgr)
        WinDestroyMsgQueue(fa.hmqMgr);
    if (fa.habMgr)
        WinTerminate(fa.habMgr);
    // Tests the record's field and not mgr, because ManagerCreate may have listed the window even
    // if WinCreateWindow then returned 0.
    if (fa.hwndMgr)
        RemoveSelfFromFaxMgrList(fa.hwndMgr);
    PostRequestCloseWaiter(fa);
    // Frees the record, so neither r nor fa may be used below this line.
    FaxMgr_Cleanup(r);
    // Counted after everything of the request is released, including requests that failed before
    // they had a manager window.
    ++G().ended;
    DA_TRACE_EXIT("FaxMgrThread");
}

// On success the new thread owns the record and may already have freed it when this returns, so
// the caller must not touch it again. On failure the record is still the caller's to free.
ULONG StartFaxMgrThread(Request *r)
{
    TID tid = 0;
    if (DosCreateThread(&tid, FaxMgrThread, r, 0, kThreadStack) != NO_ERROR) {
        Log(__LINE__, kMsgNoThread, FAX_RC_NO_THREAD, "DosCreateThread");
        return FAX_RC_NO_THREAD;
    }
    return 0;
}

// ---- The close notice --------------------------------------------------------------

void RequestCloseThread(void *)
{
    DA_TRACE_ENTER("RequestCloseThread");
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, kQueueSize) : 0;
    if (hmq) {
        // Running requests are not stopped: the last one to end posts the waiter's message.
        MsgDisplayError(0, kStrCaption, nullptr, static_cast<USHORT>(kMsgCloseNotice), kStyleInfo,
                        static_cast<USHORT>(kMsgCloseNotice), nullptr);
        WinDestroyMsgQueue(hmq);
    } else {
        Log(__LINE__, kMsgWindowSystem, kRcWindowSystem, "WinCreateMsgQueue");
    }
    if (hab)
        WinTerminate(hab);
    DA_TRACE_EXIT("RequestCloseThread");
}

// Library initialisation: the send module is looked for once per load.
struct SendModuleAtLoad {
    SendModuleAtLoad() { LoadSendModule(); }
} sendModuleAtLoad;

} // namespace

Globals &G()
{
    // Built at first use, so it is ready even for the static sendModuleAtLoad object, whose
    // constructor calls LoadSendModule during library initialisation.
    static Globals g;
    return g;
}

void LoadSendModule()
{
    char fail[100] = {};
    HMODULE h = 0;
    // Taken out before it is freed, so a lookup that begins meanwhile reads 0 and reports no
    // device. If the load below fails, the handle simply stays 0.
    const HMODULE old = G().sendModule.exchange(0);
    if (old)
        DosFreeModule(old);
    if (DosLoadModule(fail, sizeof fail, FR2_SEND_MODULE, &h) == NO_ERROR)
        G().sendModule = h;
}

// Counts listed manager windows: a request whose thread has not got that far yet is not included.
size_t RunningRequests()
{
    std::lock_guard lock(G().listMutex);
    return G().instances.size();
}

size_t EndedRequests()
{
    return G().ended.load();
}

// Folder "A/WORK" and number 3 give "A/WORK/SCAN3.TIF"; an empty folder gives "SCAN3.TIF" without
// a leading slash.
std::string ScanFileName(const std::string &folder, unsigned n)
{
    std::string name = folder;
    if (!name.empty())
        name += '/';
    return name + "SCAN" + std::to_string(n) + ".TIF";
}

void Log(int line, ULONG msg, ULONG rc, const char *call)
{
    // Kept in a local because its text must last until DALogError returns. With a call name the
    // message takes two inserts, the name and this code; nullptr ends the inserts.
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED2, call, code.c_str(), nullptr);
    else
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

} // namespace kqz::fa

using namespace kqz::fa;

KQZ_BEGIN_C

ULONG Qx3FaxItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3FaxItems");
    char *list = nullptr;
    ULONG rc = CopyItemIdList(ulCount, pItemIDs, &list);
    Request *r = nullptr;
    if (rc == 0 && !(r = CreateFaData())) {
        Log(__LINE__, kMsgNoMemory, FAX_RC_NO_MEMORY);
        rc = FAX_RC_NO_MEMORY;
    }
    if (rc == 0) {
        // The session is kept as a pointer and not copied: the worker and LetsDoFax use it after
        // this entry has returned, so it has to stay valid until the request ends.
        r->fa.hSession = hSession;
        r->fa.pItemIds = list;
        // Nothing is lost in the cast, since CopyItemIdList has refused counts above 65535.
        r->fa.usInputCount = static_cast<USHORT>(ulCount);
        r->fa.ulKind = kKindItems;
        rc = StartFaxMgrThread(r);
    }
    if (rc != 0) {
        // Nothing runs, nothing is kept.
        if (r)
            FreeFaData(r);
        else if (list)
            XPlixFree(list, nullptr, __FILE__, __LINE__);
    }
    DA_TRACE_EXIT("Qx3FaxItems");
    return Done(pRC, rc);
}

ULONG Qx3FaxWorkingSet(SIMSESSION *hSession, ULONG hDocument, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3FaxWorkingSet");
    ULONG rc = 0;
    Request *r = CreateFaData();
    if (!r) {
        Log(__LINE__, kMsgNoMemory, FAX_RC_NO_MEMORY);
        rc = FAX_RC_NO_MEMORY;
    } else {
        r->fa.hSession = hSession;
        r->fa.hWorkingSet = hDocument;
        r->fa.ulKind = kKindWorkingSet;
        // Without an ASYNCCTLSTRUCT hwndNotify stays 0 and no message is posted at the end. If the
        // thread cannot be started nothing is posted either: the return code is then the answer.
        if (pAsync) {
            r->fa.hwndNotify = pAsync->hSync;
            r->fa.ulNotifyMsg = pAsync->ulMsgId;
            r->fa.ulNotifyParm1 = pAsync->ulMsgparm1;
            r->fa.ulNotifyParm2 = pAsync->ulMsgparm2;
        }
        rc = StartFaxMgrThread(r);
        if (rc != 0)
            FreeFaData(r);
    }
    Done(pRC, rc);
    if (pRC)
        pRC->ulParam1 = FAX_REQUEST;
    DA_TRACE_EXIT("Qx3FaxWorkingSet");
    return rc;
}

ULONG Qx3QueryDeviceFax(RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3QueryDeviceFax");
    Done(pRC, 0);
    if (pRC)
        pRC->ulParam1 = G().sendModule.load() ? FAX_DEVICE : FAX_NO_DEVICE;
    DA_TRACE_EXIT("Qx3QueryDeviceFax");
    return 0;
}

ULONG Qx3RequestCloseFax(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestCloseFax");
    Globals &g = G();
    bool startThread = false;
    {
        // The lock covers both the test for an empty list and the setting of closePending.
        // Otherwise the last request could end between the two, and the waiter would be registered
        // with no request left to post its message.
        std::lock_guard lock(g.listMutex);
        if (g.instances.empty()) {
            Done(pRC, 0);
            if (pRC)
                pRC->ulParam1 = FAX_CLOSE_NONE;
            DA_TRACE_EXIT("Qx3RequestCloseFax");
            return 0;
        }
        // Only the first caller's message is ever posted.
        if (!g.closePending) {
            // A null pAsync stores an empty waiter: the user still gets the notice, but with hSync
            // 0 nothing is posted.
            g.waiter = pAsync ? *pAsync : ASYNCCTLSTRUCT{};
            g.closePending = true;
            startThread = true;
        }
    }
    ULONG rc = 0;
    TID tid = 0;
    // Done outside the lock, so requests that are ending are not held up. A second close call
    // while one is pending has startThread false and shows no second notice, yet still gets 9002.
    if (startThread && DosCreateThread(&tid, RequestCloseThread, nullptr, 0, kThreadStack) != NO_ERROR) {
        // The close stays pending: the waiter's message still follows the last request.
        Log(__LINE__, kMsgNoThread, FAX_RC_NO_THREAD, "DosCreateThread");
        rc = FAX_RC_NO_THREAD;
    }
    Done(pRC, rc);
    if (pRC)
        pRC->ulParam1 = FAX_CLOSE_PENDING;
    DA_TRACE_EXIT("Qx3RequestCloseFax");
    return rc;
}

KQZ_END_C
