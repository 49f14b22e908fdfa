// The broker's windows: a document's pages in a display window of the image
// services, on a display thread that outlives the request; an item in a
// library object window of the client, for as long as that window lives; the
// scan dialog, whose documents are stored when the person ends it.
#include "svattrs.h"
#include "svframe.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzolw.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace kqz::wfsv;

// The display request: process id, item id, the window's position block.
constexpr size_t kDocPosAt = kPidField + kIdField;
// 4 bytes of process id, 17 of item id and 40 of position block make 61.
constexpr ULONG kDisplayRequest = kDocPosAt + SIMDSP_POS_SIZE; // 61
static_assert(kDisplayRequest == 61);
constexpr ULONG kHandleReply = 4;
// The library object window's request: process id, item id, update flag,
// view, note and index controls.
constexpr size_t kQmUpdateAt = kPidField + kIdField, kQmViewAt = kQmUpdateAt + 4, kQmNoteAt = kQmViewAt + 2,
                 kQmIndexAt = kQmNoteAt + 2;
// The update flag is at 21, the view at 25, the note control at 27 and the index control at 29,
// which ends the request at 31.
constexpr ULONG kQmItemRequest = kQmIndexAt + 2; // 31
static_assert(kQmItemRequest == 31);

constexpr ULONG kRcNotDocument = 909, kRcReplyTooSmall = 914, kRcNoWindowSystem = 915, kRcNoPages = 931,
                kRcNoAffiliated = 939, kRcLoadFailed = 940, kRcNoThread = 941, kRcNoDisplay = 942;
constexpr ULONG kMessageQueueSize = 1000;
// The markup part a view keeps apart: an annotation part of pages (class 1)
// placed on page 1 at (1, 1).
constexpr ULONG kMarkupClass = SIMWS_CLASS_TIFF, kMarkupPage = 1;
constexpr USHORT kMarkupX = 1, kMarkupY = 1;
// The size an annotation record is known by (its packed 32-bit form).
constexpr ULONG kAnnotationRecord = 20;
// What the image-host close exit reads from a display's owner: the first
// word of its window data names the kind of host ("any other client
// window": the exit posts the quit message to it).
constexpr ULONG kHostOther = 3;
// Window class of the hidden owner window that each display thread creates for its display.
constexpr const char *kOwnerClass = "KQZOWFSV_Display";
// A part's bytes travel whole through memory: the layer's own limit.
constexpr ULONG kPartLimit = SIMWS_PART_MAX;

// The broker's windows that still show, so that its end closes them while
// its session can still store what they changed: the display views (their
// frames and the threads that run them) and the library object windows.
struct OpenWindows {
    // Guards all the members below, which display threads, request threads and the closing call
    // share.
    std::mutex lock;
    // Signalled by each display thread as it ends, for Service_CloseWindows, which waits on it.
    std::condition_variable ended;
    std::set<HWND> views, objectWindows;
    // Counts threads, not windows: it goes up before a thread starts and down when it ends, so it
    // covers a view not yet shown and one still storing its changes.
    size_t viewThreads = 0;
};
// A local static is constructed on first use, and the language makes that first use thread-safe,
// so no start-up order matters.
OpenWindows &Open()
{
    static OpenWindows w;
    return w;
}

// Leaves *out as it was when the module or the entry is missing, so pointers that start as null
// stay null. F must be the entry's true signature; nothing here can check it.
template <typename F>
void Find(HMODULE h, const char *name, F *out)
{
    PFN p = nullptr;
    if (h && DosQueryProcAddr(h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// The image services' entries, found by name once per process.
struct Sim {
    PFNSIMWSCREATEOBJ wsCreate = nullptr;
    PFNSIMWSDELETEOBJ wsDelete = nullptr;
    PFNSIMWSLOADOBJ wsLoad = nullptr;
    PFNSIMWSQUERYOBJ wsQuery = nullptr;
    PFNSIMWSSTOREOBJ wsStore = nullptr;
    PFNSIMDSPCREATEWIN dspCreate = nullptr;
    PFNSIMDSPDELETEWIN dspDelete = nullptr;
    PFNSIMDSPQUERYWIN dspQuery = nullptr;
    PFNSIMDSPSETWIN dspSet = nullptr;
    PFNSIMDSPSETMENU dspSetMenu = nullptr;
    PFNSIMDSPSETSPEEDBAR dspSpeed = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
    // The display and scan services demand all entries before they begin, so the code behind them
    // calls through the pointers without further tests. ConvertPart tests just the four it uses.
    bool Complete() const
    {
        return wsCreate && wsDelete && wsLoad && wsQuery && wsStore && dspCreate && dspDelete && dspQuery && dspSet &&
               dspSetMenu && dspSpeed && alloc && free;
    }
};

// Loads the three modules once and keeps the outcome for the life of the process. A failed load is
// not repeated: the entries stay null and Complete() reports it to every later request.
const Sim &Services()
{
    static Sim s;
    static std::once_flag once;
    std::call_once(once, [] {
        auto load = [](const char *name) {
            char fail[256] = {};
            HMODULE h = 0;
            // A module that cannot be loaded gives handle 0, which Find passes over.
            return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : HMODULE{0};
        };
        const HMODULE ws = load(SIM_WS_MODULE), dsp = load(SIM_DSP_MODULE), env = load(SIM_ENV_MODULE);
        Find(ws, SIM_ENTRY_WSCREATEOBJ, &s.wsCreate);
        Find(ws, SIM_ENTRY_WSDELETEOBJ, &s.wsDelete);
        Find(ws, SIM_ENTRY_WSLOADOBJ, &s.wsLoad);
        Find(ws, SIM_ENTRY_WSQUERYOBJ, &s.wsQuery);
        Find(ws, SIM_ENTRY_WSSTOREOBJ, &s.wsStore);
        Find(dsp, SIM_ENTRY_DSPCREATEWIN, &s.dspCreate);
        Find(dsp, SIM_ENTRY_DSPDELETEWIN, &s.dspDelete);
        Find(dsp, SIM_ENTRY_DSPQUERYWIN, &s.dspQuery);
        Find(dsp, SIM_ENTRY_DSPSETWIN, &s.dspSet);
        Find(dsp, SIM_ENTRY_DSPSETMENU, &s.dspSetMenu);
        Find(dsp, SIM_ENTRY_DSPSETSPEED, &s.dspSpeed);
        Find(env, SIM_ENTRY_ALLOCMEM, &s.alloc);
        Find(env, SIM_ENTRY_FREEMEM, &s.free);
    });
    return s;
}

// Gives a zeroed record with its structure tag set. A fresh one is taken for each call, so no
// value of an earlier call can be read as a result of the next.
RCSTRUCT SimRc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// An INI switch: on when the key exists and does not begin with "0".
bool Switch(const char *key, bool missing)
{
    // Only the first character counts: "0" and "01" are off, "1" and "yes" are on, and an empty
    // value is on too. A missing key gives the caller's default.
    const char *v = nullptr;
    if (SEARCHINI(key, &v) != 0 || !v)
        return missing;
    return *v != '0';
}

// A part's bytes read whole through the library: 0 or the library's code.
ULONG ReadPart(Frame &f, const AFFTOCENTRYSTRUCT &e, std::vector<uint8_t> &bytes)
{
    // Checked before any memory is taken. An empty part gets the same code as one over the limit,
    // as there would be nothing to load.
    if (e.ulObjLength == 0 || e.ulObjLength > kPartLimit)
        return SIMWS_RC_TOO_LARGE;
    // A copy, because the open call takes a pointer it may write through and the entry is const.
    OBJ obj = e.Obj;
    RCSTRUCT *rc = f.Call("ZarUdiOpenObject");
    LONG lrc = ZarUdiOpenObject(f.session(), &obj, FM_OBJ_ACCESS_READ0, 0, 0, FM_OPEN_MEMORY, nullptr, rc);
    if (lrc != 0 || !rc->ulParam1) {
        f.Returned("Can't open the object.");
        return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
    }
    auto *handle = reinterpret_cast<OBJACC *>(rc->ulParam1);
    bytes.resize(e.ulObjLength);
    RCSTRUCT r = SimRc();
    lrc = ZarUdiReadObject(f.session(), handle, bytes.data(), e.ulObjLength, nullptr, &r);
    // The library reports in ulParam2 how much it read. The buffer shrinks to that and never
    // grows, so a part shorter than its listed length has no zero bytes at its end.
    if (lrc == 0)
        bytes.resize(std::min<size_t>(r.ulParam2, bytes.size()));
    // The handle is closed whether or not the read worked. A record of its own keeps the close
    // away from the read's result, which is what the function returns.
    RCSTRUCT c = SimRc();
    ZarUdiCloseObject(f.session(), handle, 0, nullptr, &c);
    return static_cast<ULONG>(lrc);
}

// The working set's bytes (pages or annotations) written over a part.
ULONG WritePart(Frame &f, ULONG hObject, ULONG contentClass, ULONG mode, const OBJ &part)
{
    const Sim &s = Services();
    // The block goes in without a buffer: the image services supply pData and ulLength, and the
    // memory must go back through their own free entry.
    SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
    RCSTRUCT wrc = SimRc();
    // The bytes are produced before the library part is opened, so a working set that cannot be
    // stored leaves the part untouched.
    if (const ULONG r = s.wsStore(hObject, contentClass, mode, SIMWS_STORE_MEMORY, &block, 0, &wrc); r != 0)
        return r;
    OBJ o = part;
    RCSTRUCT *rc = f.Call("ZarUdiWriteObject");
    ULONG result =
        static_cast<ULONG>(ZarUdiOpenObject(f.session(), &o, FM_OBJ_ACCESS_UPDATE, 0, 0, FM_OPEN_MEMORY, nullptr, rc));
    auto *acc = reinterpret_cast<OBJACC *>(rc->ulParam1);
    if (result == 0 && acc) {
        RCSTRUCT r2 = SimRc();
        // The part is cut or extended to the new length first. Writing 300 bytes over a part of
        // 500 would otherwise leave 200 old bytes behind. The seek then puts the write at the
        // start.
        result = static_cast<ULONG>(ZarUdiResizeObject(f.session(), acc, block.ulLength, nullptr, &r2));
        if (result == 0) {
            r2 = SimRc();
            result = static_cast<ULONG>(ZarUdiSeekObject(f.session(), acc, FM_SEEK_SET, 0, nullptr, &r2));
        }
        if (result == 0) {
            r2 = SimRc();
            result = static_cast<ULONG>(ZarUdiWriteObject(f.session(), acc, block.pData, block.ulLength, nullptr, &r2));
        }
        r2 = SimRc();
        // The close receives 1 only if resize, seek and write all succeeded. Its own failure is
        // reported only when no earlier step failed, so the first cause is the one returned.
        const ULONG closed = static_cast<ULONG>(ZarUdiCloseObject(f.session(), acc, result == 0, nullptr, &r2));
        if (result == 0)
            result = closed;
    } else if (result == 0)
        result = WF_RC_FAILED;
    // The record of the open takes the outcome of the whole sequence before the call is reported
    // as returned.
    rc->ulRC = result;
    f.Returned(result ? "Write failed." : "Exit");
    RCSTRUCT mrc = SimRc();
    if (block.pData)
        s.free(block.pData, &mrc);
    return result;
}

// Everything one display thread holds.
struct DisplayJob {
    // Filled by the request, then shared with the thread. The call structure is a copy, because
    // the thread goes on after the request has returned and its own structure may be gone.
    SRVCALLSTRUCT call{};
    uint32_t callerPid = 0;
    std::string item;
    SIMDSPPOS pos{};
    // Belongs to the request until the thread reports 0, and from then on to the thread, which
    // deletes it at its end.
    ULONG hWorkingSet = 0;
    bool update = false, extMarkups = true;
    ULONG contentClass = 0;
    OBJ document{};
    // Empty when the item has no markup part; StoreChanges then creates one instead of writing
    // over it.
    std::optional<OBJ> markups;
    // The highest part number the item had: a new markup part takes the next.
    ULONG highestPart = 0;
    // Must be fulfilled once on every path of the thread, with a code and a frame, because the
    // request blocks on it.
    std::promise<std::pair<ULONG, HWND>> report;
};

// Turns off the change commands of a display opened without update, in the menu bar, the pop-up
// menu and the speed bar. A command that cannot be turned off is traced and the display still
// opens.
void DisableChangeMenus(Frame &f, HSIMDSP hDsp)
{
    const Sim &s = Services();
    struct Item {
        ULONG id;
        const char *failure;
    };
    // The change features: a page's image replaced, pages added or removed,
    // notes added and annotations changed; paging and turning stay.
    static constexpr Item kMenus[] = {
        {SIMDSP_MI_REPLACE, "Can't set menu edit feature."},
        {SIMDSP_MI_REMOVE, "Can't set menu edit feature."},
        {SIMDSP_MI_ADDPAGES, "Can't set menu edit feature."},
        {SIMDSP_MI_ADDNOTE, "Can't set menu create note feature."},
        {SIMDSP_MI_CHANGEANNOT, "Can't set menu create highlight feature."},
    };
    static constexpr Item kButtons[] = {
        {SIMDSP_SB_ADDNOTE, "Can't set speed bar create note feature."},
        {SIMDSP_SB_CHANGE, "Can't set speed bar create highlight feature."},
        {SIMDSP_SB_REPLACE, "Can't set speed bar edit feature."},
        {SIMDSP_SB_ADDPAGES, "Can't set speed bar edit feature."},
        {SIMDSP_SB_REMOVE, "Can't set speed bar edit feature."},
    };
    // The menu call takes its value by address, so the 0 needs a variable.
    const ULONG off = 0;
    for (const Item &m : kMenus)
        for (ULONG menu : {SIMDSP_MENU_BAR, SIMDSP_MENU_POPUP}) {
            RCSTRUCT rc = SimRc();
            // An item a menu does not hold is no failure (the pop-up holds
            // no pull-downs of the bar).
            if (ULONG r = s.dspSetMenu(hDsp, menu, m.id, SIMDSP_MENU_ENABLED, &off, &rc);
                r != 0 && !(menu == SIMDSP_MENU_POPUP && r == SIMDSP_RC_NO_ITEM))
                f.Misc(m.failure, static_cast<long>(r));
        }
    for (const Item &b : kButtons) {
        RCSTRUCT rc = SimRc();
        if (ULONG r = s.dspSpeed(hDsp, b.id, SIMDSP_SB_OFF, &rc); r != 0)
            f.Misc(b.failure, static_cast<long>(r));
    }
}

// Changed pages and markups back into the library (changes allowed only).
void StoreChanges(Frame &f, DisplayJob &job)
{
    // Must run while the working set still exists, since all the bytes written come from it.
    // Failures are traced and not returned: the request was answered long before.
    const Sim &s = Services();
    // Returns false when the question itself failed; the value is then 0, so a failure reads as
    // "not changed".
    auto query = [&](ULONG code, ULONG *value, const char *failure) {
        RCSTRUCT rc = SimRc();
        *value = 0;
        if (ULONG r = s.wsQuery(job.hWorkingSet, 0, code, value, &rc); r != 0) {
            f.Misc(failure, static_cast<long>(r));
            return false;
        }
        return true;
    };
    ULONG changed = 0;
    // Without separate markups there is one change flag and one part: pages and markups are stored
    // together over the document.
    if (!job.extMarkups) {
        if (query(SIMWS_Q_CHANGED, &changed, "Can't get document changed flag.") && changed &&
            WritePart(f, job.hWorkingSet, job.contentClass, SIMWS_STORE_PAGES1, job.document) != 0)
            f.Misc("Failed to Store Working Set object into Server.");
        return;
    }
    // With separate markups the pages and the annotations have change flags of their own, and a
    // failed write of the pages does not stop the markups from being stored.
    if (query(SIMWS_Q_PAGESCHANGED, &changed, "Can't get document changed flag.") && changed &&
        WritePart(f, job.hWorkingSet, job.contentClass, SIMWS_STORE_PAGES, job.document) != 0)
        f.Misc("Failed to Store Working Set document to Server.");
    ULONG markupsChanged = 0, count = 0;
    if (!query(SIMWS_Q_ANNCHANGED, &markupsChanged, "Can't get markup changed flag.") || !markupsChanged)
        return;
    if (!query(SIMWS_Q_ANNOTATIONS, &count, "Can't get number of markups in document."))
        return;
    // What happens depends on the part and the count. Part and markups: written over. Part but no
    // markups left: deleted. No part but markups: a new one is made. Neither: nothing to do.
    if (job.markups && count) {
        if (WritePart(f, job.hWorkingSet, kMarkupClass, SIMWS_STORE_ANNOTS, *job.markups) != 0)
            f.Misc("Failed to Store Working Set markups to Server.");
        else
            f.Misc("Markups written.");
    } else if (job.markups) {
        OBJ o = *job.markups;
        RCSTRUCT *rc = f.Call("ZarUdiDeleteObject");
        if (ZarUdiDeleteObject(f.session(), &o, 0, nullptr, rc) != 0)
            f.Returned("Failed to delete empty markups on Server.");
        else
            f.Returned("Empty markups deleted.");
    } else if (count) {
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
        RCSTRUCT wrc = SimRc();
        if (ULONG r = s.wsStore(job.hWorkingSet, kMarkupClass, SIMWS_STORE_ANNOTS, SIMWS_STORE_MEMORY, &block, 0, &wrc);
            r != 0) {
            f.Misc("Failed to Store Working Set markups to Server.", static_cast<long>(r));
            return;
        }
        OBJ obj{};
        obj.ulStruct = OBJ_STRUCT;
        // The highest number covers the content parts and the annotation parts, so with parts 1, 2
        // and 5 the new one is 6 and collides with none.
        obj.ulPart = job.highestPart + 1;
        std::memcpy(obj.szItemID, job.item.data(), std::min(job.item.size(), sizeof obj.szItemID - 1));
        std::memcpy(obj.chRepType, FM_OBJ_NULL_REPTYPE, sizeof FM_OBJ_NULL_REPTYPE - 1);
        // Ties the new part to the document's part, page 1, position (1, 1). DISPLAYDOCSRV finds
        // the markups by exactly these values, so a change here must be made there as well.
        ANNOTATIONSTRUCT a{};
        a.ulStruct = kAnnotationRecord;
        a.ulPart = job.document.ulPart;
        a.ulPageNumber = kMarkupPage;
        a.usX = kMarkupX;
        a.usY = kMarkupY;
        RCSTRUCT *rc = f.Call("ZarUdiStoreNewObject");
        if (ZarUdiStoreNewObject(f.session(), &obj, kMarkupClass, nullptr, block.pData, block.ulLength, 0,
                                 FM_AFF_ANNOTATION, &a, nullptr, rc) != 0)
            f.Returned("Can't create annotation object for markups.");
        else
            f.Returned("Markups stored.");
        FreeResult(f, *rc);
        RCSTRUCT mrc = SimRc();
        s.free(block.pData, &mrc);
    }
}

// The display thread: makes the window, reports it, and runs its messages
// until a close reaches it.
void DisplayThread(std::shared_ptr<DisplayJob> job)
{
    // Counted by the request that started it; told when it has ended.
    struct Ending {
        // A pointer, because the frame is not known yet when the guard is made; it reads the final
        // value when the thread ends. If no window came about it is 0, and erasing that removes
        // nothing.
        HWND *frame;
        ~Ending()
        {
            std::lock_guard lk(Open().lock);
            Open().views.erase(*frame);
            --Open().viewThreads;
            Open().ended.notify_all();
        }
    };
    HWND frame = 0;
    // Made before the trace frame, so destroyed after it: the thread stops being counted only when
    // it no longer uses the session.
    Ending ending{&frame};
    const Sim &s = Services();
    Frame f(&job->call, nullptr, nullptr, 0, "DispDocThread");
    KqzWfSetRequestPid(job->callerPid);
    f.Misc("DisplayDoc thread for [" + job->item + "] is starting.");
    // Window messages go to the queue of the thread that created the window, so the anchor block,
    // the queue and the windows are all made here and not by the request.
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, kMessageQueueSize) : 0;
    // Undoes what exists so far, queue before anchor block, and only then wakes the request. The
    // working set is left alone: the request deletes it on any nonzero code.
    auto fail = [&](ULONG code, const char *api, const char *text) {
        f.Log(WF_LOG_MISC, static_cast<long>(code), 0, api, text);
        if (hmq)
            WinDestroyMsgQueue(hmq);
        if (hab)
            WinTerminate(hab);
        job->report.set_value({code, 0});
    };
    if (!hab)
        return fail(kRcNoWindowSystem, "WinInitialize", "Can't initialize Trellis.");
    if (!hmq)
        return fail(kRcNoWindowSystem, "WinCreateMsgQueue", "Can't create TL message queue.");
    // The display's owner, so that a person's close of the frame reaches
    // this thread through the image-host close exit (or, without the exit,
    // as the display's own WM_CLOSE to its owner).
    static const ULONG kOwnerRecord = kHostOther;
    // The class reserves room for one pointer per window, which the WinSetWindowPtr call below
    // fills.
    WinRegisterClass(hab, kOwnerClass, WinDefWindowProc, 0, sizeof(void *));
    // A window under HWND_OBJECT is never shown; it exists to receive messages. If it cannot be
    // made the display opens without an owner, and every later use tests for that.
    const HWND owner = WinCreateWindow(HWND_OBJECT, kOwnerClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (owner)
        WinSetWindowPtr(owner, 0, const_cast<ULONG *>(&kOwnerRecord));
    HSIMDSP hDsp = 0;
    RCSTRUCT rc = SimRc();
    const std::string title = "Display of ItemID " + job->item;
    // A shortage of windows is told to the caller as a lack of handles; any other failure becomes
    // 942, and the image services' own code is not passed on.
    if (ULONG r = s.dspCreate(HWND_DESKTOP, owner, 0, title.c_str(), job->hWorkingSet, &job->pos, SIMDSP_FRAME_STANDARD,
                              0, &hDsp, &rc);
        r != 0) {
        // Destroyed here because fail destroys the queue that its messages go to.
        if (owner)
            WinDestroyWindow(owner);
        if (r == SIMDSP_RC_NO_WINDOW)
            return fail(WF_RC_HANDLES, "SimDspCreateWin", "Not enough file handles to display document.");
        return fail(kRcNoDisplay, "SimDspCreateWin", "Could not create a display window.");
    }
    rc = SimRc();
    // The frame handle is used three ways: it is reported to the caller, entered in the set of
    // open views, and compared with incoming messages to recognise a close.
    if (s.dspQuery(hDsp, SIMDSP_ATTR_FRAME, &frame, &rc) != 0)
        f.Misc("Can't get TL handle of QM Display window.");
    // Done before the window is made visible, so the person never sees a change command that is
    // about to go away.
    if (!job->update)
        DisableChangeMenus(f, hDsp);
    const ULONG shown = 1;
    rc = SimRc();
    if (s.dspSet(hDsp, SIMDSP_ATTR_SHOWN, &shown, &rc) != 0)
        f.Misc("Can't make window visible.");
    {
        // Entered before the request is answered, so that any frame a caller has heard of can
        // already be reached by Service_CloseWindows.
        std::lock_guard lk(Open().lock);
        Open().views.insert(frame);
    }
    // Passes the working set to this thread. From here on the request neither deletes it nor
    // learns of later failures.
    job->report.set_value({0, frame});

    QMSG q{};
    // True while the display exists. It keeps a second close message from deleting it twice, and
    // tells the code after the loop whether the deletion is still to be done.
    bool open = true;
    // Ends when WM_QUIT is taken from the queue, for which WinGetMsg returns false.
    while (WinGetMsg(hab, &q, 0, 0, 0)) {
        // A close arrives either as WM_CLOSE or as the system command SC_CLOSE;
        // Service_CloseWindows posts the second form to the frame.
        const bool closeCommand =
            q.hwnd == frame && (q.msg == WM_CLOSE || (q.msg == WM_SYSCOMMAND && SHORT1FROMMP(q.mp1) == SC_CLOSE));
        const bool ownerClose = owner && q.hwnd == owner && q.msg == WM_CLOSE;
        if (open && (closeCommand || ownerClose)) {
            f.Misc("Received a command to Close the Display window.");
            // What the person is doing (a note being placed) is finished first.
            const ULONG finish = 2;
            rc = SimRc();
            s.dspSet(hDsp, SIMDSP_ATTR_SHOWN, &finish, &rc);
            rc = SimRc();
            s.dspDelete(hDsp, &rc);
            open = false;
            // The loop ends through the queue, so messages already waiting are still handled. The
            // close message itself is not dispatched, because its window has just been deleted.
            WinPostQueueMsg(hmq, WM_QUIT, 0, 0);
            continue;
        }
        WinDispatchMsg(hab, &q);
    }
    // The close exit ends the loop with the quit message alone.
    if (open) {
        f.Misc("Received a command to Close the Display window.");
        rc = SimRc();
        s.dspDelete(hDsp, &rc);
    }
    // Window first, then queue, then anchor block: each depends on the next one still being there.
    if (owner)
        WinDestroyWindow(owner);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // Stored after the window is gone, when the person can change nothing more, and before the
    // working set is deleted below.
    if (job->update)
        StoreChanges(f, *job);
    rc = SimRc();
    // The last use of the working set, which this thread has owned since it reported success.
    if (s.wsDelete(job->hWorkingSet, SIMWS_DEL_OBJECT, &rc) != 0)
        f.Misc("Can't delete the working set.");
    f.Misc("DisplayDoc thread for [" + job->item + "] is terminating.");
}

// The affiliated parts of one kind, copied (the list freed): nullopt when
// the call failed.
std::optional<std::vector<AFFTOCENTRYSTRUCT>> Affiliated(Frame &f, std::string &item, ULONG kind, const char *text)
{
    // A failed call gives nullopt and an item without such parts gives an empty list; callers
    // treat the two differently. The item is not const because the library takes a writable
    // pointer.
    RCSTRUCT *rc = f.Call("ZarUdiGetItemAffiliatedTOC", text);
    const LONG lrc = ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), kind, nullptr, rc);
    if (lrc != 0) {
        f.Returned("Exit");
        FreeResult(f, *rc);
        return std::nullopt;
    }
    // The null test comes first, so a record with a count but no list yields no entries.
    const auto *list = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc->ulParam1);
    std::vector<AFFTOCENTRYSTRUCT> out;
    for (ULONG i = 0; list && i < rc->ulParam2; ++i)
        out.push_back(list[i]);
    FreeResult(f, *rc);
    return out;
}

// Loads part bytes into the working set: 0 or a code.
ULONG LoadBytes(const std::vector<uint8_t> &bytes, ULONG kind, ULONG contentClass, ULONG where, ULONG target,
                bool readOnly, ULONG *phNew)
{
    const Sim &s = Services();
    // The const_cast is needed because the same block type also serves for storing, where the
    // buffer is written; here it is the source of a load.
    SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), const_cast<uint8_t *>(bytes.data())};
    // Passed only for a read-only load, where its fifth word carries the flag; otherwise the call
    // gets a null pointer.
    ULONG placement[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_READONLY, 0, 0, 0};
    RCSTRUCT rc = SimRc();
    return s.wsLoad(kind, contentClass, where, target, readOnly ? placement : nullptr, SIMWS_SRC_MEMORY, &block, phNew,
                    nullptr, &rc);
}

// The hidden window of a library object window's request.
struct QmItemContext {
    // Lives on the request's side for as long as the hidden window exists. The window keeps just a
    // pointer to it, so it must not move or be freed before WinDestroyWindow.
    SRVCALLSTRUCT call{};
    SIMSESSION *session = nullptr;
    std::string item, user;
    bool update = false;
    USHORT view = 0, note = 0, index = 0;
    // Members, not locals, because they are read when the completion messages arrive, after the
    // function that started the call has returned.
    RCSTRUCT createRc{}, openRc{};
    Frame *frame = nullptr;
    // Stays 0 until the library reports the window created, so a request that fails earlier
    // removes nothing from the set of open windows.
    HWND low = 0;
};
constexpr const char *kQmClass = "QDQMSVDM_Dummy";
constexpr ULONG kQmWindowId = 5800;
// Both lie above WM_USER (0x1000), the range left to applications, so they cannot clash with
// system messages.
constexpr ULONG kMsgCreateComplete = 0x1001, kMsgOpenComplete = 0x1002;
// The library object window's features: all kept without changes, the one
// of an update otherwise.
constexpr ULONG kFeaturesUpdate = 0x2000, kFeaturesReadOnly = LOW_RQF_KEEP;

// Takes the request through its stages, one message each: WM_CREATE starts the library window, its
// completion opens the item, and the second completion checks the result. Any failure, or the
// window's own close, posts WM_CLOSE, which ends the message loop.
MRESULT QmItemProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_CREATE has stored the pointer; a message that comes earlier falls to the
    // default case, which does not use it.
    auto *c = static_cast<QmItemContext *>(WinQueryWindowPtr(hwnd, 0));
    switch (msg) {
    case WM_CREATE: {
        // On WM_CREATE the first parameter is the control data given to WinCreateWindow, here the
        // context.
        c = static_cast<QmItemContext *>(mp1);
        WinSetWindowPtr(hwnd, 0, c);
        Frame &f = *c->frame;
        f.Misc("Entry - WM_CREATE");
        c->createRc = SimRc();
        f.Log(WF_LOG_CALL, 0, 0, "Qx3LibObjCreateWin", "Entry");
        const ULONG r =
            Qx3LibObjCreateWin(c->session, hwnd, c->user.c_str(), 0, 0, 0, 0, 0, kMsgCreateComplete, &c->createRc);
        f.Log(WF_LOG_RETN, static_cast<long>(r), 0, "Qx3LibObjCreateWin", "Exit");
        if (r != 0) {
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            // A nonzero answer to WM_CREATE stops the creation, so WinCreateWindow returns 0 and
            // the request ends with 915.
            return MRFROMLONG(1);
        }
        return MRFROMLONG(0);
    }
    case kMsgCreateComplete: {
        Frame &f = *c->frame;
        f.Misc("Entry - LO_MSG_CREATE_WINDOW_COMPLETE");
        const HWND low = static_cast<HWND>(c->createRc.ulParam1);
        // The completion message carries the outcome in its first parameter; the window handle
        // comes in the record given to the create call. A zero code without a handle counts as a
        // failure.
        ULONG r = LONGFROMMP(mp1);
        if (r == 0 && low) {
            c->low = low;
            {
                std::lock_guard lk(Open().lock);
                // From here Service_CloseWindows can close the window. DisplayQmItemFunc takes it
                // out again at the end.
                Open().objectWindows.insert(low);
            }
            LOWITEM item{LOWITEM_STRUCT, 0, 0, {}};
            // The initialiser zeroed the field and one byte is left over, so the id stays
            // NUL-terminated.
            std::memcpy(item.uid, c->item.data(), std::min(c->item.size(), sizeof item.uid - 1));
            c->openRc = SimRc();
            f.Log(WF_LOG_CALL, 0, 0, "Qx3LibObjOpenObject", "Entry");
            // The update flag decides two arguments together, the open option and the feature set,
            // so a window opened for display does not get the features of an update.
            r = Qx3LibObjOpenObject(c->session, hwnd, low, &item, c->update ? LOW_OPT_UPDATE : LOW_OPT_DISPLAY, c->view,
                                    c->note, c->index, 1, 0, c->update ? kFeaturesUpdate : kFeaturesReadOnly,
                                    kMsgOpenComplete, &c->openRc);
            f.Log(WF_LOG_RETN, static_cast<long>(r), 0, "Qx3LibObjOpenObject", "Exit");
        } else if (r == 0)
            r = WF_RC_FAILED;
        f.Misc("Exit - LO_MSG_CREATE_WINDOW_COMPLETE", static_cast<long>(r));
        // The default procedure answers WM_CLOSE by posting WM_QUIT, and that ends the loop in
        // DisplayQmItemFunc.
        if (r != 0)
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(r);
    }
    case kMsgOpenComplete: {
        Frame &f = *c->frame;
        f.Misc("Entry - LO_MSG_OPEN_OBJECT_COMPLETE");
        // An item that differs from the one asked for is traced and the window stays open; a
        // record without an id skips the comparison.
        if (const char *got = reinterpret_cast<const char *>(c->openRc.ulParam2);
            got && std::string(got, strnlen(got, kIdField - 1)) != c->item)
            f.Misc("Returned item [" + std::string(got, strnlen(got, kIdField - 1)) +
                   "] different from Orginal Item [" + c->item + "]");
        f.Misc("Exit - LO_MSG_OPEN_OBJECT_COMPLETE", static_cast<long>(LONGFROMMP(mp1)));
        if (LONGFROMMP(mp1) != 0)
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    case LW_CLOSE:
        // The record that comes with it is the window's own, not a result
        // block of the library: nothing to free.
        c->frame->Misc("Entry/Exit - LW_CLOSE");
        // The person closed the library window: the hidden window is told to close too, which
        // releases the waiting request.
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Creates the hidden window and runs its messages until it closes, so the request thread is held
// all that time. Failures inside the window end the loop like a normal close and also give 0; only
// the set-up steps return a code.
ULONG DisplayQmItemFunc(QmItemContext &c, SRVCALLSTRUCT *pCall)
{
    Frame &f = *c.frame;
    f.Misc("Entry");
    // The broker gives each request thread the window system and a queue.
    HAB hab = pCall->hab ? pCall->hab : WinInitialize(0);
    if (!hab) {
        f.Misc("Exit, Initialize window for DiplayQMItem failed.", kRcNoWindowSystem);
        return kRcNoWindowSystem;
    }
    // The extra window data holds one pointer, the context.
    if (!WinRegisterClass(hab, kQmClass, QmItemProc, CS_SIZEREDRAW, sizeof(void *))) {
        f.Misc("Exit, WinRegisterClass failure", kRcNoWindowSystem);
        return kRcNoWindowSystem;
    }
    // No style and no size, so nothing shows. WM_CREATE is handled inside this call, so the
    // context must be complete before it.
    const HWND hwnd =
        WinCreateWindow(HWND_DESKTOP, kQmClass, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, kQmWindowId, &c, nullptr);
    if (!hwnd) {
        f.Misc("Exit, WinCreateWindow failure", kRcNoWindowSystem);
        return kRcNoWindowSystem;
    }
    QMSG q{};
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyWindow(hwnd);
    // The handle is taken out once the window has ended, so a later close is not posted to a
    // handle no longer in use.
    if (c.low) {
        std::lock_guard lk(Open().lock);
        Open().objectWindows.erase(c.low);
    }
    f.Misc("Exit");
    return 0;
}

} // namespace

extern "C" {

// Loads the document and any markup part into a working set, starts a display thread and waits
// until that thread has shown the window or failed. The reply is the frame's handle; the window
// and the storing of changes then go on without the request.
ULONG DISPLAYDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "DISPLAYDOCSRV");
    std::string item = f.Field(kPidField, kIdField);
    f.Misc("Entry to Display document[" + item + "].");
    if (f.input() < kDisplayRequest)
        return f.ShortInput("NOT enough input data passed to function.");
    // Asked before any work, because a window whose handle could not be returned would be of no
    // use to the caller.
    if (cbCapacity < kHandleReply) {
        f.Misc("SBM Return buffer too small.", kRcReplyTooSmall);
        return kRcReplyTooSmall;
    }
    const Sim &s = Services();
    if (!s.Complete()) {
        f.Misc("Failed to Load server object into a Working Set.", kRcLoadFailed);
        return kRcLoadFailed;
    }
    // Shared, as the thread may go on long after this function has returned; whichever of the two
    // ends last frees it.
    auto job = std::make_shared<DisplayJob>();
    job->call = *pCall;
    job->callerPid = GetLe32(f.in());
    job->item = item;
    std::memcpy(&job->pos, f.in() + kDocPosAt, SIMDSP_POS_SIZE);
    // Changes are off unless the INI file turns them on, while separate markups are on unless it
    // turns them off.
    job->update = Switch("DisplayDocUpdate", false);
    job->extMarkups = Switch("UseExtMarkups", true);

    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    const LONG lrc = ZarUdiGetItemType(f.session(), item.data(), nullptr, rc);
    // A failed call and an item of another type both answer 909; the library's own code goes to
    // the trace alone.
    if (lrc != 0 || rc->ulParam1 != FM_ITEMTYPE_DOCUMENT) {
        f.Misc("Bad document ID [" + item + "] found", kRcNotDocument, static_cast<long>(lrc));
        return kRcNotDocument;
    }
    // Three outcomes: the call failed (939), the document has no pages (931), or there are parts
    // to show.
    auto parts = Affiliated(f, item, FM_AFF_CONTENT, "Entry");
    if (!parts) {
        f.Misc("Can't get affiliated objects from server.", kRcNoAffiliated);
        return kRcNoAffiliated;
    }
    if (parts->empty()) {
        f.Misc("Document ID [" + item + "] contains no pages", kRcNoPages);
        return kRcNoPages;
    }
    // The numbering looks at all the parts, although only the first one is displayed.
    for (const AFFTOCENTRYSTRUCT &e : *parts)
        job->highestPart = std::max(job->highestPart, e.Obj.ulPart);
    // The first content part is the one shown, and the one that changed pages are written back to.
    job->document = (*parts)[0].Obj;
    job->contentClass = (*parts)[0].ulObjConCls;
    std::vector<uint8_t> bytes;
    // The set is loaded read-only when changes are off, so the restriction does not rest on the
    // disabled menus alone.
    ULONG r = ReadPart(f, (*parts)[0], bytes);
    if (r == 0)
        r = LoadBytes(bytes, SIMWS_LOAD_OBJECT, job->contentClass, SIMWS_WHERE_ALONE, 0, !job->update,
                      &job->hWorkingSet);
    if (r != 0) {
        f.Misc("Failed to Load server object into a Working Set.", kRcLoadFailed, static_cast<long>(r));
        return kRcLoadFailed;
    }
    // For the failure paths of this function, as long as the thread has not taken over the working
    // set.
    auto dropSet = [&] {
        RCSTRUCT drc = SimRc();
        s.wsDelete(job->hWorkingSet, SIMWS_DEL_OBJECT, &drc);
    };
    if (job->extMarkups) {
        // Failing to list the annotation parts is not fatal: the document is then shown without
        // markups.
        auto notes = Affiliated(f, item, FM_AFF_ANNOTATION, "Annotation parts");
        const AFFTOCENTRYSTRUCT *markup = nullptr;
        for (const AFFTOCENTRYSTRUCT &e : notes ? *notes : std::vector<AFFTOCENTRYSTRUCT>{})
            job->highestPart = std::max(job->highestPart, e.Obj.ulPart);
        if (!notes || notes->empty())
            f.Misc("Can't find any annotation objects from server.");
        else
            for (const AFFTOCENTRYSTRUCT &e : *notes)
                if (e.ulObjConCls == kMarkupClass && e.AnnotationData.ulPageNumber == kMarkupPage &&
                    e.AnnotationData.usX == kMarkupX && e.AnnotationData.usY == kMarkupY) {
                    // Points into the list held by notes, which stays in scope until the part has
                    // been loaded. The first match wins.
                    markup = &e;
                    break;
                }
        if (markup) {
            job->markups = markup->Obj;
            ULONG unused = 0;
            // Here a failure ends the request, unlike a missing markup part. Showing the pages
            // without markups that do exist could mislead the person.
            r = ReadPart(f, *markup, bytes);
            if (r == 0)
                r = LoadBytes(bytes, SIMWS_LOAD_SETANNOT, kMarkupClass, SIMWS_WHERE_APPEND, job->hWorkingSet, false,
                              &unused);
            if (r != 0) {
                f.Misc("Failed to Load markups object into the Working Set.", kRcLoadFailed, static_cast<long>(r));
                dropSet();
                return kRcLoadFailed;
            }
        } else
            f.Misc("Can't find any markup objects from server.");
    }
    // Taken before the thread starts, so the request holds its end of the promise before the
    // thread can fulfil it.
    auto reported = job->report.get_future();
    try {
        {
            std::lock_guard lk(Open().lock);
            // Counted before the thread exists: otherwise a closing call could see 0 and return
            // while a thread was just starting. If the start fails, the handler takes the count
            // back.
            ++Open().viewThreads;
        }
        // Detached because nobody joins it; its end shows in viewThreads and the condition
        // variable instead.
        std::thread(DisplayThread, job).detach();
    } catch (const std::system_error &) {
        {
            std::lock_guard lk(Open().lock);
            --Open().viewThreads;
        }
        f.Log(WF_LOG_MISC, kRcNoThread, 0, "_beginthread", "Couldn't create DisplayDoc thread.");
        dropSet();
        return kRcNoThread;
    }
    // Blocks until the thread has reported, which it does on its failure paths as well.
    const auto [result, frame] = reported.get();
    // On success the working set now belongs to the thread; on failure it is still this function's
    // and is dropped here.
    if (result == 0) {
        uint8_t reply[kHandleReply];
        kqz::bytes::PutLe32(reply, static_cast<uint32_t>(frame));
        f.Reply(reply, sizeof reply);
        const char *wait = nullptr;
        // Holds the answer back for a number of seconds from the INI file: "3" sleeps 3000 ms, and
        // a text that is not a number gives 0.
        if (SEARCHINI("DisplayDocWait", &wait) == 0 && wait)
            DosSleep(static_cast<ULONG>(std::strtoul(wait, nullptr, 10)) * 1000u);
    } else
        dropSet();
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

// Asks the open windows to close and waits for the display threads, since those may still store
// changes through the session. A wait of 0 has no time limit. The result is the number of threads
// still running, 0 when all have ended.
ULONG Service_CloseWindows(ULONG ulWaitMs)
{
    OpenWindows &w = Open();
    // The messages are posted, not sent, so holding the lock here does not wait on any window. The
    // wait below gives the lock up, which lets the ending threads take it.
    std::unique_lock lk(w.lock);
    for (HWND h : w.views)
        WinPostMsg(h, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPVOID);
    // Library object windows are asked to close but not waited for; only display threads are
    // counted.
    for (HWND h : w.objectWindows)
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
    auto done = [&] { return w.viewThreads == 0; };
    if (ulWaitMs == 0)
        w.ended.wait(lk, done);
    else
        w.ended.wait_for(lk, std::chrono::milliseconds(ulWaitMs), done);
    // Read with the lock held again, as both waits return with it taken.
    return static_cast<ULONG>(w.viewThreads);
}

// Unlike DISPLAYDOCSRV this uses no thread of its own: the request stays here until the window
// closes, and no handle is returned.
ULONG DISPLAYQMITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "DISPLAYQMITEMSRV");
    // Its records carry no caller of their own.
    KqzWfSetRequestPid(0);
    f.Misc("Entry");
    if (f.input() < kQmItemRequest)
        return f.ShortInput();
    auto c = std::make_unique<QmItemContext>();
    c->call = *pCall;
    c->session = f.session();
    c->item = f.Field(kPidField, kIdField);
    // The length limit covers a user id that fills its field without a NUL.
    c->user = std::string(pCall->pSession->logon.szUserID, strnlen(pCall->pSession->logon.szUserID, LOGON_USERID_SIZE));
    c->update = GetLe32(f.in() + kQmUpdateAt) != 0;
    c->view = kqz::bytes::GetLe16(f.in() + kQmViewAt);
    c->note = kqz::bytes::GetLe16(f.in() + kQmNoteAt);
    c->index = kqz::bytes::GetLe16(f.in() + kQmIndexAt);
    // Borrowed: the frame is local to this function, which outlasts the window that uses it.
    c->frame = &f;
    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    const LONG lrc = ZarUdiGetItemType(f.session(), c->item.data(), nullptr, rc);
    const ULONG type = static_cast<ULONG>(rc->ulParam1);
    // Documents, folders and workbaskets can be opened. A failed type call and any other type both
    // count as a bad item.
    if (lrc != 0 || (type != FM_ITEMTYPE_DOCUMENT && type != FM_ITEMTYPE_FOLDER && type != FM_ITEMTYPE_WORKBASKET)) {
        f.Misc("Exit, invalid ItemID [" + c->item + "].", WF_RC_BAD_ITEM, static_cast<long>(lrc));
        return WF_RC_BAD_ITEM;
    }
    // Returns after the hidden window has been destroyed, so the context may be freed when this
    // function ends.
    const ULONG result = DisplayQmItemFunc(*c, pCall);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"

// Scanning: the scan dialog of the image services' scan layer runs on a scan
// thread over a display window of the request thread; when the person ends
// it, every document scanned into the window's working set is stored.
namespace {

// The scan layer's module and its basic scan (display window, title, 0, 0,
// return-code record), which returns when the person ends the dialog.
constexpr const char *kScanModule = "DorvS", *kScanEntry = "SimScnBasicScan";
using PFNSIMSCNBASICSCAN = ULONG (*)(HSIMDSP hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2,
                                     void *pRc);
// After the 4-byte process id the class name starts at 4, the highest number of documents is at
// 37, the attribute count at 39 and the pairs at 41.
constexpr size_t kScanClassAt = kPidField, kScanClassField = 33, kScanMaxAt = kScanClassAt + kScanClassField,
                 kScanCountAt = kScanMaxAt + 2;
constexpr ULONG kScanRequest = kScanCountAt + 2; // 41
static_assert(kScanRequest == 41);
constexpr USHORT kDefaultClass = 6;
// Content class of the stored pages when the INI file names none.
constexpr ULONG kDefaultScanClass = 1;
constexpr const char *kScanTitle = "KQZOWFSB";
constexpr const char *kScanStatus = "Page %2PageInDoc. of %2NumPageInDoc. of Document %2DocInWs.";
constexpr ULONG kScanWidth = 400, kScanHeight = 600;

// Kept apart from Services() so that a missing scan layer does not stop documents from being
// displayed. Null means it is not installed, and that outcome is remembered for the life of the
// process.
PFNSIMSCNBASICSCAN BasicScan()
{
    static PFNSIMSCNBASICSCAN scan = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        char fail[256] = {};
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, kScanModule, &h) == NO_ERROR)
            Find(h, kScanEntry, &scan);
    });
    return scan;
}

// Lives on the stack of SCANDOCSRV, which joins the thread before it returns, so the thread can
// use a plain pointer.
struct ScanJob {
    SRVCALLSTRUCT call{};
    uint32_t callerPid = 0;
    HSIMDSP hDsp = 0;
    // The queue of the request thread, to which the scan thread posts the message that ends the
    // request's loop.
    HMQ hmq = 0;
};

// Runs the scan dialog to its end, then closes the display window and posts WM_QUIT to the
// request's queue. The request waits in its message loop for that message, so it is posted on
// every path, even when no scan layer was found.
void ScanThread(ScanJob *job)
{
    const Sim &s = Services();
    Frame f(&job->call, nullptr, nullptr, 0, "ScanDocThread");
    KqzWfSetRequestPid(job->callerPid);
    f.Misc("ScanDoc thread scanning via SimScnBasicScan().");
    if (PFNSIMSCNBASICSCAN scan = BasicScan()) {
        RCSTRUCT rc = SimRc();
        scan(job->hDsp, kScanTitle, 0, 0, &rc);
        // The outcome of the scan is traced and goes no further; whether there is anything to
        // store is decided later from the working set.
        f.Misc("SimScnBasicScan() terminated.", static_cast<long>(rc.ulRC));
    } else
        f.Log(WF_LOG_MISC, WF_RC_FAILED, 0, kScanEntry, "The scan layer is not installed: nothing scanned.");
    HWND frame = 0;
    RCSTRUCT rc = SimRc();
    if (s.dspQuery(job->hDsp, SIMDSP_ATTR_FRAME, &frame, &rc) != 0 || !frame)
        f.Misc("Scan Display window not valid.");
    else {
        f.Log(WF_LOG_MISC, 0, 0, "WinPostMsg", "[WM_CLOSE]");
        // Posted before the quit message, which ends the request's loop.
        if (!WinPostMsg(frame, WM_CLOSE, MPVOID, MPVOID))
            f.Misc("WinPostMsg - TL message queue may be full.");
    }
    if (!WinPostQueueMsg(job->hmq, WM_QUIT, 0, 0))
        f.Misc("WinPostQueueMsg - TL message queue may be full.", WF_RC_FAILED);
}

// One scanned document stored as a new item: 0 with its id, or the code.
ULONG StoreScanned(Frame &f, ULONG hDoc, USHORT classId, const std::vector<ATTRLISTSTRUCT> &attrs, ULONG pageClass,
                   bool extMarkups, std::string *id)
{
    // Creates the item first and then stores its pages as part 1. A failure up to there deletes
    // the item again; after that the document stands and only its markups can be missing.
    const Sim &s = Services();
    RCSTRUCT *rc = f.Call("ZarUdiCreateItem");
    LONG lrc = ZarUdiCreateItem(f.session(), FM_ITEMTYPE_DOCUMENT, classId, static_cast<USHORT>(attrs.size()),
                                attrs.empty() ? nullptr : attrs.data(), 1, nullptr, rc);
    const char *newId = reinterpret_cast<const char *>(rc->ulParam1);
    if (lrc != 0 || !newId) {
        f.Returned("ZarUdiCreateItem() failed.");
        FreeResult(f, *rc);
        return static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
    }
    *id = std::string(newId, strnlen(newId, kIdField - 1));
    FreeResult(f, *rc);
    f.Misc(*id + " - QM ItemID created.");
    // Used while the item has no stored pages, so a failed document leaves no empty item in the
    // library.
    auto drop = [&] {
        RCSTRUCT *drc = f.Call("ZarUdiDeleteItem");
        ZarUdiDeleteItem(f.session(), id->c_str(), nullptr, drc);
        f.Returned("Exit");
    };
    // The pages, as one file of the page class.
    SIMWSMEMBLOCK pages{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
    RCSTRUCT wrc = SimRc();
    // With separate markups the pages are stored without them and the markups follow as a part of
    // their own; otherwise one call stores the document whole.
    const ULONG mode = extMarkups ? SIMWS_STORE_PAGES : SIMWS_STORE_PAGES1;
    if (ULONG r = s.wsStore(hDoc, pageClass, mode, SIMWS_STORE_MEMORY, &pages, 0, &wrc); r != 0) {
        f.Misc("SimWsStoreObj() failed.", static_cast<long>(r));
        drop();
        return r;
    }
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    obj.ulPart = 1;
    std::memcpy(obj.szItemID, id->data(), std::min(id->size(), sizeof obj.szItemID - 1));
    std::memcpy(obj.chRepType, FM_OBJ_NULL_REPTYPE, sizeof FM_OBJ_NULL_REPTYPE - 1);
    rc = f.Call("ZarUdiStoreNewObject");
    lrc = ZarUdiStoreNewObject(f.session(), &obj, pageClass, nullptr, pages.pData, pages.ulLength, 0, FM_AFF_CONTENT,
                               nullptr, nullptr, rc);
    // The result is already in lrc, so the record and the page buffer are released before the
    // test, on success and failure alike.
    FreeResult(f, *rc);
    RCSTRUCT mrc = SimRc();
    s.free(pages.pData, &mrc);
    if (lrc != 0) {
        f.Returned("ZarUdiCreateObject() failed.");
        drop();
        return static_cast<ULONG>(lrc);
    }
    f.Returned("Exit");
    if (!extMarkups)
        return 0;
    ULONG count = 0;
    wrc = SimRc();
    // When the markups cannot be counted they are taken as none, and the document is still
    // reported as stored.
    if (s.wsQuery(hDoc, 0, SIMWS_Q_ANNOTATIONS, &count, &wrc) != 0) {
        f.Misc("Can't get number of markups in document.");
        count = 0;
    }
    if (!count)
        return 0;
    // Markup failures leave the document stored.
    SIMWSMEMBLOCK notes{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
    wrc = SimRc();
    if (s.wsStore(hDoc, kMarkupClass, SIMWS_STORE_ANNOTS, SIMWS_STORE_MEMORY, &notes, 0, &wrc) != 0) {
        f.Misc("Failed to Store Working Set markups to Server.");
        return 0;
    }
    // Starts from the page part's identity, so only the part number has to change: pages in part
    // 1, markups in part 2.
    OBJ markup = obj;
    markup.ulPart = obj.ulPart + 1;
    ANNOTATIONSTRUCT a{};
    a.ulStruct = kAnnotationRecord;
    // Refers to the page part at page 1, position (1, 1), the mark by which DISPLAYDOCSRV later
    // recognises a markup part.
    a.ulPart = obj.ulPart;
    a.ulPageNumber = kMarkupPage;
    a.usX = kMarkupX;
    a.usY = kMarkupY;
    rc = f.Call("ZarUdiStoreNewObject");
    if (ZarUdiStoreNewObject(f.session(), &markup, kMarkupClass, nullptr, notes.pData, notes.ulLength, 0,
                             FM_AFF_ANNOTATION, &a, nullptr, rc) != 0)
        f.Returned("Can't create annotation object for markups.");
    else
        f.Returned("Exit");
    FreeResult(f, *rc);
    mrc = SimRc();
    s.free(notes.pData, &mrc);
    return 0;
}

} // namespace

extern "C" {

// Shows an empty working set in a display window, lets the scan thread fill it while this thread
// runs the window's messages, and then stores each scanned document as a new item. The reply is a
// row of 17-byte item ids.
ULONG SCANDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "SCANDOCSRV");
    f.Misc("ScanDoc service routine starting.");
    if (f.input() < kScanRequest)
        return f.ShortInput("NOT enough input data passed to function.");
    const USHORT most = kqz::bytes::GetLe16(f.in() + kScanMaxAt), count = kqz::bytes::GetLe16(f.in() + kScanCountAt);
    // A limit of 0 documents is refused with the same code as a reply area that cannot hold one
    // id.
    if (cbCapacity < kIdField || most == 0) {
        f.Misc("SBM Return buffer too small.", kRcReplyTooSmall);
        return kRcReplyTooSmall;
    }
    const std::string className = f.Field(kScanClassAt, kScanClassField);
    std::vector<ATTRLISTSTRUCT> attrs;
    USHORT classId = kDefaultClass;
    // The class and attributes are checked before the dialog opens, so a bad request fails before
    // the person has scanned anything. All documents of the scan share them.
    if (!className.empty()) {
        auto specs = ParseAttrSpecs(static_cast<uint8_t *>(pData) + kScanRequest, f.input() - kScanRequest, count);
        if (!specs)
            return f.ShortInput();
        if (ULONG r = CreateAttrList(f, className.c_str(), *specs, attrs, &classId))
            return r;
    } else if (count)
        f.Misc("Attributes supplied when NULL Index Class name.", WF_RC_BAD_COUNT);
    const Sim &s = Services();
    if (!s.Complete()) {
        f.Misc("SimWsCreateObj() failed.", WF_RC_FAILED);
        return WF_RC_FAILED;
    }
    ULONG hWs = 0;
    RCSTRUCT rc = SimRc();
    // Starts empty; each document scanned becomes a child of it, which is how they are found
    // afterwards.
    if (ULONG r = s.wsCreate(0, 0, 0, &hWs, &rc); r != 0) {
        f.Misc("SimWsCreateObj() failed.", static_cast<long>(r));
        return r;
    }
    auto dropSet = [&] {
        RCSTRUCT drc = SimRc();
        s.wsDelete(hWs, SIMWS_DEL_OBJECT, &drc);
    };
    const SIMDSPPOS pos{SIMDSP_POS_SIZE, SIMDSP_POS_PIXELS, 0, 1, 0, 1, kScanWidth, 1, kScanHeight, 1};
    ScanJob job;
    job.call = *pCall;
    job.callerPid = GetLe32(f.in());
    // Must be the queue of the thread that runs the loop below, or the quit message would not
    // reach it.
    job.hmq = pCall->hmq;
    rc = SimRc();
    if (ULONG r =
            s.dspCreate(HWND_DESKTOP, HWND_DESKTOP, 0, kScanTitle, hWs, &pos, SIMDSP_FRAME_STANDARD, 1, &job.hDsp, &rc);
        r != 0) {
        f.Misc("SimDspCreateWin() failed.", static_cast<long>(r));
        dropSet();
        return r;
    }
    rc = SimRc();
    if (s.dspSet(job.hDsp, SIMDSP_ATTR_INFO, kScanStatus, &rc) != 0)
        f.Misc("SimDspSetWin( SIMDSP_DIL ) error setting window DIL.");
    const ULONG update = SIMDSP_UPDATE_NORMAL;
    rc = SimRc();
    if (s.dspSet(job.hDsp, SIMDSP_ATTR_UPDATE, &update, &rc) != 0)
        f.Misc("SimDspSetWin( SIMDSP_UPDATE ) error setting Update Mode.");
    std::thread scanner;
    try {
        scanner = std::thread(ScanThread, &job);
    } catch (const std::system_error &) {
        f.Log(WF_LOG_MISC, WF_RC_FAILED, 0, "_beginthread", "_beginthread() failed.");
        // The display goes first, because it shows the working set that is dropped next.
        rc = SimRc();
        s.dspDelete(job.hDsp, &rc);
        dropSet();
        return WF_RC_FAILED;
    }
    f.Misc("Scan Thread successfully created.");
    QMSG q{};
    // The window was created on this thread, so its messages are handled here while the dialog
    // runs on the other one.
    while (WinGetMsg(pCall->hab, &q, 0, 0, 0))
        WinDispatchMsg(pCall->hab, &q);
    // The join must come before the display is deleted and the working set read, as the scan
    // thread uses both the display and the job on this stack.
    scanner.join();
    rc = SimRc();
    s.dspDelete(job.hDsp, &rc);

    ULONG n = 0;
    rc = SimRc();
    const ULONG qrc = s.wsQuery(hWs, 0, SIMWS_Q_NUMCHILDREN, &n, &rc);
    // A scan that produced nothing is reported as a failure, so an answer of 0 means at least one
    // document was found.
    if (qrc != 0 || n == 0) {
        f.Misc("SimWsQueryObj() returned SIMWS_NUM_CHILD = " + std::to_string(n) + ".",
               static_cast<long>(qrc ? qrc : WF_RC_FAILED));
        dropSet();
        return qrc ? qrc : WF_RC_FAILED;
    }
    f.Misc(std::to_string(n) + " objects created by Scanning operation.");
    // The list comes from the image services and is returned through their free entry once the
    // documents are stored.
    ULONG *children = nullptr;
    rc = SimRc();
    if (ULONG r = s.wsQuery(hWs, 0, SIMWS_Q_CHILDREN, &children, &rc); r != 0 || !children) {
        f.Misc("SimWsQueryObj( SIMWS_LIST_CHILD ) failed.", static_cast<long>(r));
        dropSet();
        return r ? r : WF_RC_FAILED;
    }
    ULONG result = 0;
    // The smaller of two limits: the ids that fit the reply and the number the caller allowed. A
    // capacity of 100 holds five ids (100 / 17); with a limit of 3, three are stored.
    const ULONG room = std::min<ULONG>(cbCapacity / kIdField, most);
    ULONG toStore = n;
    // Of seven documents with room for five, the first five are stored and replied to, and the
    // code 914 tells the caller there were more.
    if (n > room) {
        result = kRcReplyTooSmall;
        f.Misc("SBM Buffer too small - [" + std::to_string(n) + "] scanned docs.", kRcReplyTooSmall);
        toStore = room;
    }
    const char *v = nullptr;
    const ULONG pageClass = SEARCHINI("ScanContClass", &v) == 0 && v && *v
                                ? static_cast<ULONG>(std::strtoul(v, nullptr, 10))
                                : kDefaultScanClass;
    const bool extMarkups = Switch("UseExtMarkups", true);
    std::vector<uint8_t> reply;
    for (ULONG i = 0; i < toStore; ++i) {
        std::string id;
        // One failure does not stop the rest. The failed document gets no place in the reply, so
        // the ids are not aligned with the scan order, and the last failure's code is the one
        // returned.
        if (ULONG r = StoreScanned(f, children[i], classId, attrs, pageClass, extMarkups, &id); r != 0) {
            result = r;
            continue;
        }
        const size_t at = reply.size();
        // Grows by one zeroed field and copies at most 16 characters, so each id in the reply ends
        // with a NUL.
        reply.resize(at + kIdField, 0);
        std::memcpy(&reply[at], id.data(), std::min(id.size(), kIdField - 1));
    }
    // The child handles refer into the working set, so both are let go only after the last
    // document has been stored.
    RCSTRUCT mrc = SimRc();
    s.free(children, &mrc);
    dropSet();
    // The ids are sent even when result is nonzero, so the caller learns which documents were
    // stored.
    f.Reply(reply.data(), reply.size());
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"

namespace kqz::wfsv {

// Reads the part, loads it into a working set in its own content class and stores it to memory in
// the class asked for. The library part is not changed. On failure *out keeps what it held.
ULONG ConvertPart(Frame &f, const AFFTOCENTRYSTRUCT &part, USHORT contentClass, std::vector<uint8_t> *out)
{
    const Sim &s = Services();
    // Tests the load, store, delete and free entries alone, so a conversion works even when the
    // display module is missing.
    if (!s.wsLoad || !s.wsStore || !s.wsDelete || !s.free) {
        f.Log(WF_LOG_MISC, kRcLoadFailed, 0, "SimWsLoadObj", "Exit, service aborted due to previous error");
        return kRcLoadFailed;
    }
    std::vector<uint8_t> stored;
    if (const ULONG r = ReadPart(f, part, stored); r != 0) {
        f.Log(WF_LOG_MISC, static_cast<long>(r), 0, "SimWsLoadObj", "Exit, service aborted due to previous error");
        return r;
    }
    // The part read as it is stored, in a working set of its own.
    ULONG hSet = 0;
    if (const ULONG r = LoadBytes(stored, SIMWS_LOAD_OBJECT, part.ulObjConCls, SIMWS_WHERE_ALONE, 0, false, &hSet);
        r != 0) {
        f.Log(WF_LOG_MISC, static_cast<long>(r), 0, "SimWsLoadObj", "Exit, service aborted due to previous error");
        return r;
    }
    SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 1, kPartLimit, nullptr};
    RCSTRUCT rc = SimRc();
    // The mode that stores pages and annotations together, since the result is a single block of
    // bytes.
    const ULONG r = s.wsStore(hSet, contentClass, SIMWS_STORE_PAGES1, SIMWS_STORE_MEMORY, &block, 0, &rc);
    if (r != 0)
        f.Log(WF_LOG_MISC, static_cast<long>(r), 0, "SimWsStoreObj", "Exit, service aborted due to previous error");
    else if (block.pData) {
        const auto *p = static_cast<const uint8_t *>(block.pData);
        // Copied into the caller's vector, because the buffer belongs to the image services and is
        // freed below. Success without a buffer gives an empty result.
        out->assign(p, p + block.ulLength);
    } else
        out->clear();
    // Tested apart from the result, so a buffer that came with a failed store is released too.
    if (block.pData) {
        RCSTRUCT mrc = SimRc();
        s.free(block.pData, &mrc);
    }
    rc = SimRc();
    // A failed delete is traced but does not change the answer, which is the result of the store.
    if (s.wsDelete(hSet, SIMWS_DEL_OBJECT, &rc) != 0)
        f.Log(WF_LOG_MISC, 0, 0, "SimWsDeleteObj", "Can't delete the working set.");
    return r;
}

} // namespace kqz::wfsv
