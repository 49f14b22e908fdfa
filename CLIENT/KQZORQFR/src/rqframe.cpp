// The request-module frame: entry calls, request and close threads, their
// object windows, and the instance list (see kqzrqfr.h).
#include "kqzrqfr.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzoar.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kqz::rq {

namespace {

// A manager's window messages lie at fixed offsets from its first (the
// bring-to-front and finish-work messages, where it has them, stand apart);
// export and mail answer with the same results.
struct Results {
    // Filled by position, so the order of the fields must match the two constants that follow.
    ULONG failed, closeStarted, noneRunning, closeNone;
};
constexpr Results kImportResults{6916, 2917, 4462, 2916}, kExportMailResults{6936, 2937, 4477, 2936};

struct Names {
    const char *source, *requestClass, *closeClass;
};
struct Question {
    ULONG dialog;
    USHORT caption;
    ULONG message;
};

// Derives most message numbers from the first one. Import's 19300 gives 19300 to 19303 for end,
// close now, close when done and instance ended, and 19306 to 19308 for start, ask and quit. Any
// new message must keep clear of these and of the two passed in separately.
constexpr Traits Manager(Names names, ULONG firstMsg, ULONG toFront, ULONG finishWork, Results rc, Question close,
                         bool listBeforeDialog)
{
    return Traits{
        .source = names.source,
        .requestClass = names.requestClass,
        .closeClass = names.closeClass,
        .msgEnd = firstMsg,
        .msgCloseNow = firstMsg + 1,
        .msgCloseWhenDone = firstMsg + 2,
        .msgInstanceEnded = firstMsg + 3,
        .msgToFront = toFront,
        .msgStart = firstMsg + 6,
        .msgAskClose = firstMsg + 7,
        .msgQuit = firstMsg + 8,
        .msgFinishWork = finishWork,
        .rcFailed = rc.failed,
        .rcCloseStarted = rc.closeStarted,
        .rcNoneRunning = rc.noneRunning,
        .rcCloseNone = rc.closeNone,
        .closeDialog = close.dialog,
        .closeCaption = close.caption,
        .closeQuestion = close.message,
        .listBeforeDialog = listBeforeDialog,
    };
}

} // namespace

const Traits kImportTraits = Manager({"kqzoim", "ImportReqWindow", "ImportCloseWindow"}, 19300, 19304, 19310,
                                     kImportResults, {19040, 19201, 4462}, false);
// The two zeros mean that a running export request is never brought to the front or told to finish
// its work; code using those messages tests for 0 first.
const Traits kExportTraits = Manager({"kqzoem", "ExportReqWindow", "ExportCloseWindow"}, 32300, 0, 0,
                                     kExportMailResults, {32030, 32200, 4477}, false);
// The last argument makes mail list a request before its dialog loads, so the request already
// counts as running during the load.
const Traits kMailTraits = Manager({"kqzomm", "MailReqWindow", "MailCloseWindow"}, 33300, 33312, 33313,
                                   kExportMailResults, {33150, 33200, 4490}, true);

namespace {

// These codes go to the log or stay inside the frame; an entry's caller gets the result codes of
// its Traits.
constexpr ULONG kWindowFailed = 5015, kNoMemory = 5001;
// Room for one pointer in each object window, holding its block at offset 0 for BlockOf.
constexpr ULONG kWindowData = sizeof(void *);

// Where a request-close call's caller hears that the close is done.
struct CloseNotify {
    // 0 means that the caller asked for no notification.
    HWND window = 0;
    ULONG msg = 0;
    uintptr_t parm1 = 0, parm2 = 0;
};

// The block of one request-close call.
struct CloseBlock {
    // Belongs to the calling thread until the close thread runs, and to that thread from then on.
    // Other threads reach it through Pending, holding PendingLock, to read done and to add to
    // joined.
    Frame *frame = nullptr;
    HAB hab = 0;
    HMODULE resource = 0;
    HEV handshake = 0;
    SIMSESSION *session = nullptr;
    HWND notifyWindow = 0;
    ULONG notifyMsg = 0;
    uintptr_t notifyParm1 = 0, notifyParm2 = 0;
    // Set when the window is created; PostAll hands it to the requests so that they know whom to
    // tell when they end.
    HWND close = 0;
    bool done = false; // the caller has been notified (under PendingLock)
    // Callers of a later close while this one waited: they were not asked again and hear
    // with the first (under PendingLock).
    std::vector<CloseNotify> joined;
};

// The close of a manager that is waiting for its requests, while one is: a second close
// call joins it rather than asking its question again. Never destroyed: a close thread
// still ending as the process exits takes its block out of them.
std::mutex &PendingLock()
{
    // The lock covers the map and, in every block, done and joined. They must change together, or
    // a caller could join a close whose callers have just been notified.
    static auto *m = new std::mutex;
    return *m;
}
std::map<const Frame *, CloseBlock *> &Pending()
{
    // One entry at most for each manager's frame, so closes of different managers do not join one
    // another. Callers hold PendingLock while using the map.
    static auto *m = new std::map<const Frame *, CloseBlock *>;
    return *m;
}

void FillRc(RCSTRUCT *pRC, ULONG result, uintptr_t param1)
{
    // Entries may be given no result structure, so every path can call this without a test of its
    // own.
    if (!pRC)
        return;
    pRC->ulStruct = RCSTRUCT_STRUCT;
    pRC->ulRC = result;
    pRC->usParam = 0;
    pRC->ulParam1 = param1;
    pRC->ulParam2 = 0;
}

template <typename Block>
Block *BlockOf(HWND hwnd)
{
    // Null until WM_CREATE has stored the block; the window procedures pass messages that come
    // earlier to the default procedure.
    return static_cast<Block *>(WinQueryWindowPtr(hwnd, 0));
}

// Registers the class and creates the thread's object window with the block
// as creation data: the window, or 0 (logged).
HWND CreateObjectWindow(const Frame &f, HAB hab, const char *cls, PFNWP proc, void *block)
{
    if (!WinRegisterClass(hab, cls, proc, 0, kWindowData)) {
        f.Log(__LINE__, kLogRegister, kWindowFailed, "WinRegisterClass");
        return 0;
    }
    // A child of HWND_OBJECT is never shown and just receives messages. WM_CREATE is handled
    // before this call returns, with the block as its first parameter, so the block knows its
    // window before the hand-shake is posted.
    HWND w = WinCreateWindow(HWND_OBJECT, cls, "", 0, 0, 0, 0, 0, HWND_DESKTOP, HWND_TOP, 0, block, nullptr);
    if (!w)
        f.Log(__LINE__, kLogWindow, kWindowFailed, "WinCreateWindow");
    return w;
}

// Two answers, because a failed wait is a failure although the thread runs: the caller must then
// report the error and still leave the block to the thread.
struct Started {
    ULONG result;
    bool running; // the thread runs (and owns the block)
};

// Starts fn on a thread of its own and waits until it has posted the
// semaphore: 0, or the failure (logged).
Started StartAndWait(const Frame &f, PFNTHREAD fn, void *block, HEV *slot)
{
    // The handle goes into the block before the thread is created, since the thread reads it from
    // there to post. After the wait nothing here touches the block, which the thread may already
    // have freed; the local copy of the handle is used instead.
    HEV hev = 0;
    if (DosCreateEventSem(nullptr, &hev, 0, FALSE) != NO_ERROR) {
        f.Log(__LINE__, kLogKernel, f.traits().rcFailed, "DosCreateEventSem");
        return {f.traits().rcFailed, false};
    }
    *slot = hev;
    TID tid = 0;
    ULONG result = 0;
    if (const APIRET r = DosCreateThread(&tid, fn, block, 0, kThreadStack); r != NO_ERROR) {
        f.Log(__LINE__, kLogThread, r, "DosCreateThread");
        result = f.traits().rcFailed;
    } else if (const APIRET w = DosWaitEventSem(hev, SEM_INDEFINITE_WAIT); w != NO_ERROR) {
        f.Log(__LINE__, kLogKernel, w, "DosWaitEventSem");
        result = f.traits().rcFailed;
    }
    // Closed on the success path only after the thread has posted, so the thread must not use the
    // handle again after its hand-shake.
    DosCloseEventSem(hev);
    // The thread id stays 0 when no thread was created, which leaves the block with the caller.
    return {result, tid != 0};
}

// The thread's part of the hand-shake: after the post the entry returns.
bool PostHandshake(const Frame &f, HEV hev)
{
    // On false the thread skips its message loop and goes straight to its cleanup.
    if (DosPostEventSem(hev) != NO_ERROR) {
        f.Log(__LINE__, kLogKernel, 0, "DosPostEventSem");
        return false;
    }
    return true;
}

// The window system of a request or close thread: its anchor block and a
// message queue, ended (after the thread's block is freed) when it goes.
class ThreadWindowing {
public:
    // The thread functions declare this before the pointer that owns the block. Locals are
    // destroyed in reverse order, so the block goes while the queue and anchor still exist.
    explicit ThreadWindowing(const Frame &f) : f_(f)
    {
        hab_ = WinInitialize(0);
        if (!hab_)
            f_.Log(__LINE__, kLogKernel, 0, "WinInitialize");
        hmq_ = WinCreateMsgQueue(hab_, kQueueSize);
        if (!hmq_)
            f_.Log(__LINE__, kLogKernel, 0, "WinCreateMsgQueue");
    }
    ~ThreadWindowing()
    {
        // The queue goes before the anchor block it was created with.
        if (hmq_ && !WinDestroyMsgQueue(hmq_))
            f_.Log(__LINE__, kLogKernel, 0, "WinDestroyMsgQueue");
        if (hab_ && !WinTerminate(hab_))
            f_.Log(__LINE__, kLogKernel, 0, "WinTerminate");
    }
    ThreadWindowing(const ThreadWindowing &) = delete;
    ThreadWindowing &operator=(const ThreadWindowing &) = delete;
    HAB hab() const { return hab_; }

private:
    const Frame &f_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

void PostNotify(HWND window, ULONG msg, uintptr_t p1, uintptr_t p2)
{
    // Posted rather than sent, so an ending request does not wait for its caller's window
    // procedure.
    if (window)
        WinPostMsg(window, msg, reinterpret_cast<MPARAM>(p1), reinterpret_cast<MPARAM>(p2));
}

} // namespace

Frame::Frame(const Traits &traits, StartDialogFn start, NewRequestFn make) : traits_(traits), start_(start), make_(make)
{
}

void Frame::Log(uint32_t line, ULONG msg, ULONG rc, const char *call) const
{
    // Without a call name the entry has no inserts; otherwise the name and the code in decimal go
    // into the text.
    if (call) {
        const std::string code = std::to_string(rc);
        DALogError(traits_.source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(),
                   nullptr);
    } else {
        DALogError(traits_.source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
    }
}

std::string Frame::LoadText(HMODULE res, USHORT id) const
{
    char buf[256] = {};
    // On failure the string id is logged in the place of the return code, and the zeroed buffer
    // gives the empty string.
    if (WinLoadString(0, res, id, sizeof buf, buf) <= 0)
        Log(__LINE__, kLogRegister, id, "WinLoadString");
    return buf;
}

// Gathers everything the request needs in a block, then starts its thread and returns once that
// thread has posted its hand-shake. Whatever fails on the way, the caller gets rcFailed, and the
// cause is found in the log.
ULONG Frame::Request(SIMSESSION *session, const ASYNCCTLSTRUCT *async, RCSTRUCT *pRC, uint8_t kind, bool single,
                     const std::function<ULONG(RequestHead &)> &fill)
{
    DA_TRACE_ENTER("RQ_Request");
    ULONG result = 0;
    if (single) {
        if (HWND running = FirstOfKind(kind)) {
            // Where the manager has no such message, the call still answers 0 and starts nothing.
            if (traits_.msgToFront)
                WinPostMsg(running, traits_.msgToFront, MPVOID, MPVOID);
            FillRc(pRC, 0, 0);
            DA_TRACE_EXIT("RQ_Request");
            return 0;
        }
    }
    // Owns the block until a thread runs, so each failure before that frees it on return.
    std::unique_ptr<RequestHead> block;
    HMODULE res = 0;
    if (!async || !pRC) {
        Log(__LINE__, kLogBadArgument, 0, nullptr);
        result = traits_.rcFailed;
    } else if (const APIRET r = GetResourceDLLHandle(&res); r != NO_ERROR) {
        Log(__LINE__, kLogBadArgument, r, "GetResourceDLLHandle");
        result = traits_.rcFailed;
    } else if (block.reset(make_ ? make_() : nullptr); !block) {
        Log(__LINE__, kLogNoMemory, kNoMemory, nullptr);
        result = traits_.rcFailed;
    } else {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        // The session data comes back as a pointer in ulParam1, so a zero there is a failure even
        // when the call itself returns 0.
        const LONG r = Qx3GetLibSessionInfo(session, nullptr, &rc);
        if (r != 0 || !rc.ulParam1) {
            Log(__LINE__, kLogLibrary, static_cast<ULONG>(r), "Qx3GetLibSessionInfo");
            result = traits_.rcFailed;
        } else {
            auto *info = reinterpret_cast<LIBSESSIONINFOSTRUCT *>(rc.ulParam1);
            // At most 8 characters are copied into the zeroed 9-byte field, so it stays
            // terminated: an id of 10 characters keeps its first 8. The copy must come before
            // ZarUdiFree releases the source.
            const size_t n = strnlen(info->szUserIDSession, sizeof block->userId - 1);
            std::memcpy(block->userId, info->szUserIDSession, n);
            // A structure of its own, so the result of freeing does not overwrite the one just
            // read.
            RCSTRUCT frc{};
            ZarUdiFree(session, info, &frc);
            block->frame = this;
            block->resource = res;
            block->session = session;
            block->kind = kind;
            // Copied field by field, because the request notifies its caller long after this call
            // has returned and the caller's structure may be gone.
            block->notifyWindow = async->hSync;
            block->notifyMsg = async->ulMsgId;
            block->notifyParm1 = async->ulMsgparm1;
            block->notifyParm2 = async->ulMsgparm2;
            // Runs last, so a manager's fill finds the common fields set. Any code but 0 refuses
            // the request before a thread exists, and the caller sees rcFailed rather than that
            // code.
            if (fill && fill(*block) != 0)
                result = traits_.rcFailed;
        }
    }
    if (result == 0) {
        RequestHead *b = block.get();
        const Started s = StartAndWait(*this, RequestThread, b, &b->handshake);
        // Release just drops the pointer without touching the block, which a quick thread may have
        // freed by now. It depends on running, not on the result, or a failed wait would free the
        // block twice.
        if (s.running)
            block.release(); // the thread owns it now
        if (s.result != 0)
            result = traits_.rcFailed;
    }
    FillRc(pRC, result, 0);
    DA_TRACE_EXIT("RQ_Request");
    return result;
}

void Frame::RequestThread(void *arg)
{
    auto *raw = static_cast<RequestHead *>(arg);
    const Frame &f = *raw->frame;
    // Declared before b, so the block is freed before the queue and anchor block go.
    const ThreadWindowing windowing(f);
    std::unique_ptr<RequestHead> b(raw);
    const HAB hab = windowing.hab();
    b->hab = hab;
    // Creating the window also posts msgStart to it, but that message waits in the queue until the
    // loop below, after the hand-shake.
    const HWND object = CreateObjectWindow(f, hab, f.traits_.requestClass, RequestWinProc, b.get());
    // Posted even when no window was made, since the entry waits without a time limit.
    const bool posted = PostHandshake(f, b->handshake);
    if (object && posted) {
        QMSG q{};
        for (;;) {
            // WinGetMsg gives FALSE for WM_QUIT. The loop goes on all the same, because the dialog
            // must still close and report its end; without a dialog only the flag is set.
            if (!WinGetMsg(hab, &q, 0, 0, 0)) {
                // The window system asks the thread to end (a shutdown, say):
                // the dialog closes, and its end ends the thread.
                b->quitPending = true;
                if (HWND d = b->dialog.load())
                    WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
                continue;
            }
            // The one way out of the loop, taken when the request's own window has been told that
            // its end is handled.
            if (q.hwnd == object && q.msg == f.traits_.msgQuit)
                break;
            WinDispatchMsg(hab, &q);
        }
    }
    // Destroyed while b is still alive, because the window's data points to the block.
    if (object)
        WinDestroyWindow(object);
}

// Runs on the request's thread and takes it through its stages: msgStart loads the dialog, msgEnd
// notifies and unlists, and msgQuit, which the thread's loop catches, ends the thread. Other
// threads reach the request by posting here, so listed and ended are touched on this one thread
// and need no lock.
MRESULT Frame::RequestWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto *b = static_cast<RequestHead *>(PVOIDFROMMP(mp1));
        WinSetWindowPtr(hwnd, 0, b);
        if (b) {
            b->object = hwnd;
            // Posted rather than done here, so that window creation and the entry's hand-shake are
            // over before the dialog loads.
            WinPostMsg(hwnd, b->frame->traits_.msgStart, MPVOID, MPVOID);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    RequestHead *b = BlockOf<RequestHead>(hwnd);
    if (!b)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    Frame &f = *b->frame;
    const Traits &t = f.traits_;
    if (msg == t.msgStart) {
        HWND dialog = 0;
        ULONG r = 0;
        // Once listed, the request can be addressed by a close call and is counted by NumInstances
        // even while its dialog is still loading.
        if (t.listBeforeDialog) {
            r = f.AddInstance(hwnd, b->kind);
            b->listed = r == 0;
            if (r == 0)
                r = f.start_(hwnd, b, &dialog);
        } else {
            r = f.start_(hwnd, b, &dialog);
            // The dialog may already have ended inside the start function, since SendEnd is
            // handled at once on this thread. Such a request must not be listed now: its end
            // message has passed and nothing would take it off again.
            if (r == 0 && !b->ended)
                b->listed = f.AddInstance(hwnd, b->kind) == 0;
        }
        if (r == 0 && !b->ended) {
            // Until here the close and to-front messages find no dialog and skip it.
            b->dialog = dialog;
            // The zero position and size are ignored, since the flags ask just for activation and
            // order.
            WinSetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
        } else if (!b->ended) {
            // A request without its dialog ends at once: its caller hears of
            // it, nothing keeps it listed, and its thread frees the block.
            b->ended = true;
            if (b->listed)
                f.RemoveInstance(hwnd);
            b->listed = false;
            PostNotify(b->notifyWindow, b->notifyMsg, b->notifyParm1, b->notifyParm2);
            WinPostMsg(hwnd, t.msgQuit, MPVOID, MPVOID);
        }
    } else if (msg == t.msgEnd) {
        // A second end message does nothing, so the caller is notified once.
        if (!b->ended) {
            b->ended = true;
            // Cleared first, so later messages do not reach a dialog that is being destroyed.
            b->dialog = 0;
            PostNotify(b->notifyWindow, b->notifyMsg, b->notifyParm1, b->notifyParm2);
            // Collects the close windows PostAll recorded on the list entry. They are there even
            // when the close message itself is still waiting in this window's queue, so a request
            // that ends first still reports to the close.
            std::vector<HWND> closes;
            if (b->listed)
                f.RemoveInstance(hwnd, &closes);
            b->listed = false;
            // Adds the window from the last close message unless the list already gave it, so no
            // close window is told twice.
            if (HWND c = b->closeWindow.load(); c && std::find(closes.begin(), closes.end(), c) == closes.end())
                closes.push_back(c);
            // Comes after the removal, because a close window counts the list when it gets this
            // message; with the order reversed it could still find the request there and wait on.
            for (HWND c : closes)
                WinPostMsg(c, t.msgInstanceEnded, MPFROMHWND(hwnd), MPVOID);
            // Posted, since this end message is usually sent from a dialog in the middle of its
            // destruction; the thread leaves its loop after that has returned.
            WinPostMsg(hwnd, t.msgQuit, MPVOID, MPVOID);
        }
    } else if (msg == t.msgCloseNow) {
        b->closeWindow = LONGFROMMP(mp1);
        // Set before the dialog is told to close, so its procedure and a worker thread already see
        // the flag.
        b->closeNow = 1;
        if (HWND d = b->dialog.load())
            WinSendMsg(d, WM_CLOSE, MPVOID, MPVOID);
    } else if (msg == t.msgCloseWhenDone) {
        b->closeWindow = LONGFROMMP(mp1);
        // A manager without a finish-work message leaves its dialog alone here; the request has
        // just noted which close window to tell.
        if (HWND d = b->dialog.load(); d && t.msgFinishWork)
            WinSendMsg(d, t.msgFinishWork, MPVOID, MPVOID);
    } else if (t.msgToFront && msg == t.msgToFront) {
        if (HWND d = b->dialog.load()) {
            SWP swp{};
            WinQueryWindowPos(d, &swp);
            // A minimised dialog is restored first, since raising alone would leave it an icon. A
            // dialog that is hidden stays hidden.
            if (swp.fl & SWP_MINIMIZE)
                WinSetWindowPos(d, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ACTIVATE | SWP_SHOW | SWP_ZORDER);
            if (WinIsWindowVisible(d))
                WinSetWindowPos(d, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
        }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void SendEnd(const RequestHead *request)
{
    // Object is 0 when the request never got its window, and then there is nobody to tell.
    if (request && request->object)
        WinSendMsg(request->object, request->frame->traits().msgEnd, MPVOID, MPVOID);
}

// ---- the instance list ----

ULONG Frame::AddInstance(HWND object, uint8_t kind)
{
    std::lock_guard l(lock_);
    // The exception becomes a return code, which the start step treats like a failed dialog.
    try {
        list_.push_back(Node{object, kind, {}});
    } catch (...) {
        Log(__LINE__, kLogNoMemory, kNoMemory, nullptr);
        return kNoMemory;
    }
    return 0;
}

USHORT Frame::RemoveInstance(HWND object, std::vector<HWND> *closes)
{
    std::lock_guard l(lock_);
    auto it = std::find_if(list_.begin(), list_.end(), [&](const Node &n) { return n.object == object; });
    if (it == list_.end()) {
        Log(__LINE__, kLogBadArgument, 0, nullptr);
    } else {
        // Copied before the entry is erased. For a window not on the list the caller's vector
        // stays as it was.
        if (closes)
            *closes = it->close;
        list_.erase(it);
    }
    // Counted under the same lock as the removal, so no other thread's change comes between.
    return static_cast<USHORT>(list_.size());
}

USHORT Frame::NumInstances() const
{
    std::lock_guard l(lock_);
    return static_cast<USHORT>(list_.size());
}

HWND Frame::FirstOfKind(int kind) const
{
    std::lock_guard l(lock_);
    // New entries go to the end, so this finds the oldest match, or 0 for none. The lock is
    // released on return, so the request may end before the caller uses its window.
    for (const Node &n : list_)
        if (kind < 0 || n.kind == kind)
            return n.object;
    return 0;
}

void Frame::PostAll(HWND closeWindow, ULONG msg)
{
    // Recording and posting happen under one lock, so a request leaving the list has either been
    // addressed, with the close window on its entry, or is not addressed at all. Posting does not
    // wait for the receiver; a send could block on a request that itself needs this lock to
    // unlist.
    std::lock_guard l(lock_);
    for (Node &n : list_) {
        if (std::find(n.close.begin(), n.close.end(), closeWindow) == n.close.end())
            n.close.push_back(closeWindow);
        WinPostMsg(n.object, msg, MPFROMHWND(closeWindow), MPVOID);
    }
}

// ---- the close call ----

ULONG Frame::RequestClose(SIMSESSION *session, const ASYNCCTLSTRUCT *async, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("RQ_RequestClose");
    // The answer when nothing runs: for import the result is 4462 with 2916 as parameter 1, and no
    // notification follows.
    ULONG result = traits_.rcNoneRunning;
    ULONG reason = traits_.rcCloseNone;
    if (NumInstances() != 0) {
        std::lock_guard hold(PendingLock());
        // A close already done is not joined, because its list of callers has been taken and a
        // newcomer would never be notified.
        if (const auto it = Pending().find(this); it != Pending().end() && !it->second->done) {
            // Stays all zero when the caller gave no async structure; it joins all the same and is
            // simply not notified.
            CloseNotify n;
            if (async)
                n = {async->hSync, async->ulMsgId, async->ulMsgparm1, async->ulMsgparm2};
            try {
                it->second->joined.push_back(n);
                // Both the result and parameter 1 say that the close has started, as for the first
                // caller.
                FillRc(pRC, traits_.rcCloseStarted, traits_.rcCloseStarted);
                DA_TRACE_EXIT("RQ_RequestClose");
                return traits_.rcCloseStarted;
            } catch (...) {
                // Without room to remember the caller, a close of its own asks it.
            }
        }
    }
    // Counted again, because the last request may have ended since the first look; the call then
    // answers that none is running.
    if (NumInstances() != 0) {
        // From here failure is assumed until the thread has started. Parameter 1 keeps rcCloseNone
        // meanwhile, so a failed import close gives 6916 with 2916.
        result = traits_.rcFailed;
        auto block = std::make_unique<CloseBlock>();
        HMODULE res = 0;
        if (const APIRET r = GetResourceDLLHandle(&res); r != NO_ERROR) {
            Log(__LINE__, kLogBadArgument, r, "GetResourceDLLHandle");
        } else {
            block->frame = this;
            block->resource = res;
            block->session = session;
            if (async) {
                block->notifyWindow = async->hSync;
                block->notifyMsg = async->ulMsgId;
                block->notifyParm1 = async->ulMsgparm1;
                block->notifyParm2 = async->ulMsgparm2;
            }
            CloseBlock *b = block.get();
            // Known before its thread runs: the thread, which deletes the block, takes it
            // out first.
            {
                std::lock_guard hold(PendingLock());
                Pending()[this] = b;
            }
            const Started s = StartAndWait(*this, CloseThread, b, &b->handshake);
            // Decided by running alone, as in Request: a thread that runs frees the block itself.
            if (s.running)
                block.release();
            if (s.result == 0)
                result = reason = traits_.rcCloseStarted;
            if (!s.running || s.result != 0) {
                std::lock_guard hold(PendingLock());
                // Compares the pointer without following it, since the block may be gone. An entry
                // that a different close call has put there is left alone.
                if (const auto it = Pending().find(this); it != Pending().end() && it->second == b)
                    Pending().erase(it);
            }
        }
    }
    FillRc(pRC, result, reason);
    DA_TRACE_EXIT("RQ_RequestClose");
    return result;
}

void Frame::CloseThread(void *arg)
{
    auto *raw = static_cast<CloseBlock *>(arg);
    const Frame &f = *raw->frame;
    // Declared before b for the same reason as in RequestThread: the block goes before the queue.
    const ThreadWindowing windowing(f);
    std::unique_ptr<CloseBlock> b(raw);
    const HAB hab = windowing.hab();
    b->hab = hab;
    const HWND close = CreateObjectWindow(f, hab, f.traits_.closeClass, CloseWinProc, b.get());
    const bool posted = PostHandshake(f, b->handshake);
    if (close && posted) {
        QMSG q{};
        // Unlike a request thread, this one ends at WM_QUIT, which FinishClose posts once the
        // callers have been notified.
        while (WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
    }
    if (close)
        WinDestroyWindow(close);
    // Taken after the window is gone and declared after b, so the lock is released before the
    // block is freed. Marking and removing here covers a thread that ends without passing through
    // FinishClose.
    std::lock_guard hold(PendingLock());
    b->done = true;
    // After FinishClose has removed this block, a new close call may have entered its own under
    // the same frame, so the entry is erased only when it is still this one.
    if (const auto it = Pending().find(&f); it != Pending().end() && it->second == b.get())
        Pending().erase(it);
}

namespace {

// Notifies the close call's caller once, and ends the close thread.
void FinishClose(CloseBlock *b, HWND hwnd)
{
    // The waiting callers are moved out under the lock and notified after it is released, so
    // posting does not hold up other close calls.
    std::vector<CloseNotify> joined;
    {
        std::lock_guard hold(PendingLock());
        // Both the end of the question and the message of an ended request can lead here;
        // whichever comes second finds done set and leaves.
        if (b->done)
            return;
        b->done = true;
        // Removed in the same locked step as done is set, so the next close call starts a question
        // of its own.
        if (const auto it = Pending().find(b->frame); it != Pending().end() && it->second == b)
            Pending().erase(it);
        joined.swap(b->joined);
    }
    PostNotify(b->notifyWindow, b->notifyMsg, b->notifyParm1, b->notifyParm2);
    for (const CloseNotify &n : joined)
        PostNotify(n.window, n.msg, n.parm1, n.parm2);
    // Posted last, so the thread leaves its loop after all notifications are out.
    WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
}

} // namespace

MRESULT Frame::CloseWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto *b = static_cast<CloseBlock *>(PVOIDFROMMP(mp1));
        WinSetWindowPtr(hwnd, 0, b);
        if (b) {
            b->close = hwnd;
            // Posted so that the entry's hand-shake comes before the question, and the calling
            // thread does not wait for the user's answer.
            WinPostMsg(hwnd, b->frame->traits_.msgAskClose, MPVOID, MPVOID);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    CloseBlock *b = BlockOf<CloseBlock>(hwnd);
    if (!b)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    Frame &f = *b->frame;
    if (msg == f.traits_.msgAskClose) {
        // Returns when the dialog is dismissed. Its modal loop goes on dispatching meanwhile, so
        // messages from ended requests can arrive at this window while the question is still open.
        WinDlgBox(HWND_DESKTOP, hwnd, CloseDlgProc, b->resource, f.traits_.closeDialog, b);
        // Requests that ended while the question was up were told nothing
        // and so tell this window nothing either.
        if (f.NumInstances() == 0)
            FinishClose(b, hwnd);
    } else if (msg == f.traits_.msgInstanceEnded) {
        // Looks at the list instead of counting messages, so the order of the ends does not
        // matter. With two requests the first end finds one left and does nothing; the second
        // finds none and finishes the close.
        if (f.NumInstances() == 0)
            FinishClose(b, hwnd);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT Frame::CloseDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // A dialog gets its creation data in the second parameter, where WM_CREATE has it in the
    // first.
    if (msg == WM_INITDLG) {
        auto *b = static_cast<CloseBlock *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, b);
        // Without help the question is still asked; the failure is just logged.
        if (!CreateHelpInstance(hwnd, 0))
            b->frame->Log(__LINE__, kLogNoHelp, 0, "CreateHelpInstance");
        // Posted so that the dialog is fully set up before the message box appears over it. The
        // number is the one the close window uses, but it goes to the dialog here.
        WinPostMsg(hwnd, b->frame->traits_.msgAskClose, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    auto *b = static_cast<CloseBlock *>(WinQueryWindowPtr(hwnd, QWL_USER));
    // The block is missing until WM_INITDLG has stored it, so earlier messages fall through to the
    // default procedure.
    if (b && msg == b->frame->traits_.msgAskClose) {
        const Traits &t = b->frame->traits_;
        const USHORT answer = MsgDisplayMessage(hwnd, t.closeCaption, nullptr, t.closeQuestion, kCloseQuestionStyle,
                                                static_cast<USHORT>(t.closeQuestion), nullptr);
        // Yes lets running requests finish and No stops them. The requests are told before the
        // dialog is dismissed, so they know this close window by the time the list is checked
        // after WinDlgBox.
        if (answer == MBID_YES)
            b->frame->PostAll(b->close, t.msgCloseWhenDone);
        else if (answer == MBID_NO)
            b->frame->PostAll(b->close, t.msgCloseNow);
        WinDismissDlg(hwnd, answer);
        return MPVOID;
    }
    // Gives back what WM_INITDLG set up, whichever way the dialog goes.
    if (msg == WM_DESTROY)
        DestroyHelpInstance(hwnd, 0);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::rq
