/*
 * The core of the window layer: anchor blocks, per-thread queues, classes,
 * window records, sending and posting, the default procedures and timers.
 *
 * Sending to a window of another thread queues the call to that thread and
 * waits; while it waits the sender still serves calls sent to itself, so two
 * threads that send to each other do not lock up. Posted messages of one
 * sender arrive in the order they were posted.
 */
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "kqz/dos_proc.h"
#include "kqz/alarm.h"
#include "services.h"
#include "winimpl.h"
#include "xproc.h"

namespace kqz::win {
namespace {

// A window copies the procedure and style at creation and gets cbData zeroed bytes of window
// words, so registering a class again changes later windows and leaves existing ones as they are.
struct ClassInfo {
    PFNWP proc;
    ULONG style;
    ULONG cbData;
};

// m, taken through Lock(), guards the tables and the focus. The map owns the window records, while
// queues are held weakly: a thread's ts and its windows keep a queue alive.
struct Globals {
    std::mutex m;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::map<std::string, ClassInfo> classes;
    std::map<HMQ, std::weak_ptr<Queue>> queues;
    HWND focus = 0;
    // The program's focus changes, counted, and how many of them the widgets show yet.
    // A widget's focus-in while one is on its way (a window's activation restoring the
    // focus its widgets had) predates the program's choice and must not undo it.
    uint64_t focusAsked = 0, focusShown = 0;
    uint32_t nextHmq = 1;
};

// Never destroyed: a thread that lives as long as the process (the receiver of other
// processes' posts, a program's signal thread) may post while the process ends, after
// the ends of its statics ran. Replaced in a forked child: the parent's other threads,
// and their locks, are gone there.
Globals *G = new Globals;
// Counts forks. A ThreadState or OwnedQueue stamped with another number was made in a parent
// process, or was never set up, and is not used.
std::atomic<uint32_t> generation{1};

struct ThreadState {
    uint32_t generation = 0;
    std::shared_ptr<Queue> q;
    HAB hab = 0;
};
thread_local ThreadState ts;

// A thread that ends with its queue still made leaves windows that nobody serves: its
// queue is ended then. Thread-specific data, not ts: its end runs at the thread's own
// end and never in exit(), where threads woken from their sends would run on into the
// statics going away.
struct OwnedQueue {
    std::weak_ptr<Queue> q;
    HMQ hmq;
    uint32_t generation;
};
void QueueOwnerEnded(void *p);
pthread_key_t ownedKey;
const bool ownedKeyMade = pthread_key_create(&ownedKey, QueueOwnerEnded) == 0;

// Replaces the calling thread's record. A null q leaves the slot empty, and pthreads calls no
// destructor for an empty slot, so a queue already ended by WinDestroyMsgQueue() is not ended
// again at thread exit.
void Own(const std::shared_ptr<Queue> &q)
{
    if (!ownedKeyMade)
        return;
    delete static_cast<OwnedQueue *>(pthread_getspecific(ownedKey));
    (void)pthread_setspecific(ownedKey, q ? new OwnedQueue{q, q->hmq, generation.load()} : nullptr);
}

// The table is held across fork so the child gets a consistent copy of the classes;
// its windows and queues belong to the parent's threads and stay behind.
void AtForkPrepare()
{
    G->m.lock();
}

void AtForkParent()
{
    G->m.unlock();
}

void AtForkChild()
{
    auto *fresh = new Globals;
    fresh->classes = G->classes;
    G = fresh; // the parent's is left as it is: its mutex is held by this thread's former self
    // From here CurrentQueue() answers null in the child until WinInitialize() resets ts, and
    // QueueOwnerEnded() passes over records copied from the parent.
    generation.fetch_add(1);
    xproc::AfterFork();
}

[[maybe_unused]] const int atforkInstalled = pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild);

// Takes a class given as a number in pointer form or as text, and returns one name for both: 3 and
// "#3" both come back as "#3" with Kind::Button. A number that names nothing returns null and
// leaves *kind unset; a text that names nothing stays Kind::Generic for the caller to look up
// among the registered classes.
const char *PresetName(const char *cls, Kind *kind)
{
    if (IsPresetClassId(cls)) {
        auto v = reinterpret_cast<uintptr_t>(cls);
        switch (v & 0xffff) {
        case 1: *kind = Kind::Frame; return "#1";
        case 3: *kind = Kind::Button; return "#3";
        case 5: *kind = Kind::Static; return "#5";
        case 6: *kind = Kind::Entry; return "#6";
        case 7: *kind = Kind::ListBox; return "#7";
        case 4: *kind = Kind::Menu; return "#4";
        default:
            if (const ControlType *c = FindControl(static_cast<uint16_t>(v & 0xffff))) {
                *kind = Kind::Control;
                return c->cls;
            }
            return nullptr;
        }
    }
    *kind = Kind::Generic;
    if (cls && cls[0] == '#') {
        Kind k = Kind::Generic;
        if (!strcmp(cls, "#1"))
            k = Kind::Frame;
        else if (!strcmp(cls, "#3"))
            k = Kind::Button;
        else if (!strcmp(cls, "#4"))
            k = Kind::Menu;
        else if (!strcmp(cls, "#5"))
            k = Kind::Static;
        else if (!strcmp(cls, "#6"))
            k = Kind::Entry;
        else if (!strcmp(cls, "#7"))
            k = Kind::ListBox;
        else if (FindControl(std::string_view(cls)))
            k = Kind::Control;
        *kind = k;
    }
    return cls;
}

MRESULT PresetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Hands a sent call to its sender's wait.
void Complete(const std::shared_ptr<Sent> &s, MRESULT r)
{
    if (!s->sender) {
        s->result = r;
        s->done = true;
        return;
    }
    // The sender tests done under this same mutex in RunOn(). Setting it without the mutex could
    // fall between that test and the wait, and the wake-up would be lost.
    std::lock_guard lk(s->sender->m);
    s->result = r;
    s->done = true;
    s->sender->cv.notify_all();
}

// Serves one call sent to this thread, if any; lk holds q->m and is held again on return.
bool ServeOneSent(Queue &q, std::unique_lock<std::mutex> &lk)
{
    if (q.sent.empty())
        return false;
    auto s = q.sent.front();
    // Taken off before it runs: the procedure may itself send, and serving calls during that
    // nested wait must not meet this one again.
    q.sent.pop_front();
    // The work runs with the mutex released, since the procedure may post to this very queue or
    // send, and both take it.
    lk.unlock();
    MRESULT r = s->work();
    Complete(s, r);
    lk.lock();
    return true;
}

// The first limit characters of UTF-8 text, never part of one.
std::string TruncateChars(const std::string &s, size_t limit)
{
    // Counts the bytes that do not have the form 10xxxxxx, that is, the first byte of each
    // character, and cuts before the one past the limit. "aéb" with limit 2 is the bytes 61 C3 A9
    // 62: at 62 the count is already 2, so the first three bytes are returned.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == limit)
            return s.substr(0, i);
    }
    return s;
}

// The window filter compares exactly, so a message for a child does not pass its parent's filter.
// A zero range accepts every message. With first above last the range is turned inside out: 0x20
// to 0x10 accepts up to 0x10 and from 0x20 on, refusing 0x11 to 0x1F.
bool Matches(const QMSG &m, HWND filter, ULONG first, ULONG last)
{
    if (filter && m.hwnd != filter)
        return false;
    if (first == 0 && last == 0)
        return true;
    if (first <= last)
        return m.msg >= first && m.msg <= last;
    return m.msg >= first || m.msg <= last;
}

QMSG MakeMsg(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    QMSG m{};
    m.hwnd = h;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    return m;
}

} // namespace

// False for a null or ended queue. alive is tested under the mutex EndQueue() clears it under, so
// no message can be added after the queue was emptied.
bool PostToQueue(const std::shared_ptr<Queue> &q, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (!q)
        return false;
    std::lock_guard lk(q->m);
    if (!q->alive)
        return false;
    q->posted.push_back(MakeMsg(h, msg, mp1, mp2));
    q->cv.notify_all();
    return true;
}

namespace {

// Ends a queue: nothing more is posted or sent to it, and whoever waits for a call
// sent to it gets no answer; true when it was the last queue of the process.
bool EndQueue(Queue &q)
{
    // The calls are moved out first and completed after q.m is released, because Complete() takes
    // the mutex of each sender's queue: no two queue mutexes are held at once.
    std::deque<std::shared_ptr<Sent>> pending;
    {
        std::lock_guard lk(q.m);
        q.alive = false;
        pending.swap(q.sent);
        q.posted.clear();
    }
    for (auto &s : pending)
        Complete(s, nullptr);
    auto lk = Lock();
    G->queues.erase(q.hmq);
    return G->queues.empty();
}

// The queue's windows stay until someone destroys them, but are waited for no more.
void QueueOwnerEnded(void *p)
{
    std::unique_ptr<OwnedQueue> owned(static_cast<OwnedQueue *>(p));
    if (owned->generation != generation.load())
        return; // a forked child's copy of its parent's thread
    // The queue can outlive its thread, since window records hold it. Then its pending senders
    // must be let go; otherwise only the table entry is left to remove.
    if (auto q = owned->q.lock()) {
        (void)EndQueue(*q);
        return;
    }
    auto lk = Lock();
    G->queues.erase(owned->hmq);
}

// Takes the next message for WinGetMsg/WinPeekMsg: sent calls are served first,
// then posted messages, then due timers, then paints. Waits when wait is set.
bool NextMsg(Queue &q, QMSG *out, HWND filter, ULONG first, ULONG last, bool remove, bool wait)
{
    std::unique_lock lk(q.m);
    for (;;) {
        // Serving a call releases the mutex while it runs, so posted messages, timers and paints
        // are looked at afterwards, when no more calls are waiting. This happens for a peek too,
        // even one that finds nothing.
        while (ServeOneSent(q, lk)) {
        }
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (Matches(*it, filter, first, last)) {
                *out = *it;
                if (remove)
                    q.posted.erase(it);
                return true;
            }
        }
        auto now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto &t : q.timers) {
            if (t.due <= now) {
                // WM_TIMER is made when asked for and not stored, so a slow thread finds one tick
                // per timer waiting, not a pile of them.
                QMSG m = MakeMsg(t.hwnd, WM_TIMER, MPFROMLONG(t.id), MPVOID);
                if (Matches(m, filter, first, last)) {
                    // The next tick counts from now, not from the missed due time: a period of 100
                    // ms due at 1000 and taken at 1250 is next due at 1350. A look without removal
                    // leaves the timer due.
                    if (remove)
                        t.due = now + std::chrono::milliseconds(t.period);
                    *out = m;
                    return true;
                }
            }
            next = std::min(next, t.due);
        }
        for (auto it = q.paint.begin(); it != q.paint.end(); ++it) {
            // WM_PAINT is likewise made here, from the list of windows to paint; taking it removes
            // the window from the list until something invalidates it again.
            QMSG m = MakeMsg(*it, WM_PAINT, MPVOID, MPVOID);
            if (Matches(m, filter, first, last)) {
                if (remove)
                    q.paint.erase(it);
                *out = m;
                return true;
            }
        }
        if (!wait)
            return false;
        q.idle = true;
        // The largest time point stands for no timer. It gets a plain wait, because converting it
        // to another clock's time inside wait_until could overflow.
        if (next == Clock::time_point::max())
            q.cv.wait(lk);
        else
            q.cv.wait_until(lk, next);
        q.idle = false;
    }
}

MRESULT CallProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP proc;
    {
        // The procedure is read at the moment of the call, so a message posted before
        // WinSubclassWindow() reaches the new one. The lock is released before the call, since
        // procedures use functions that take it.
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return nullptr;
        proc = w->proc;
    }
    return proc ? proc(h, msg, mp1, mp2) : nullptr;
}

// known tells two failures apart: false when this process has no such window, true when the window
// is here but its queue takes nothing. WinPostMsg() tries other processes in the first case alone.
bool PostLocal(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, bool *known)
{
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        Window *w = Find(h);
        *known = w != nullptr;
        if (!w || !w->q)
            return false;
        q = w->q;
    }
    return PostToQueue(q, h, msg, mp1, mp2);
}

void DestroyTree(HWND h);

} // namespace

// The mutex is not recursive. With it held, nothing may be called that locks again, which rules
// out sending messages; Find(), QtGeometry() and WinQuerySysValue() take no lock and are used
// under it.
std::unique_lock<std::mutex> Lock()
{
    return std::unique_lock(G->m);
}

std::vector<HWND> AllWindows()
{
    std::vector<HWND> out;
    out.reserve(G->windows.size());
    for (auto &[h, w] : G->windows)
        if (!w->destroying)
            out.push_back(h);
    return out;
}

// The pointer is good while the caller holds Lock(); after that another thread may erase the
// record. A window marked destroying is reported as gone though its record still exists.
Window *Find(HWND h)
{
    auto it = G->windows.find(h);
    return it == G->windows.end() || it->second->destroying ? nullptr : it->second.get();
}

std::shared_ptr<Queue> CurrentQueue()
{
    if (ts.generation != generation.load())
        return nullptr;
    return ts.q;
}

HWND NewHandle()
{
    // Handles come from xproc because other processes address windows by them too. Ids of 16 and
    // below are passed over; 0 stands for no window.
    for (;;) {
        uint32_t id = xproc::NewId();
        if (id > 16)
            return id;
    }
}

MRESULT RunOn(const std::shared_ptr<Queue> &q, std::function<MRESULT()> work)
{
    auto self = CurrentQueue();
    // Called on the queue's own thread, the work runs at once, ahead of calls already waiting
    // there.
    if (self == q)
        return work();
    // A thread without a queue only waits: nothing can be sent to it meanwhile.
    auto waiter = self ? self : std::make_shared<Queue>();
    auto s = std::make_shared<Sent>();
    s->work = std::move(work);
    s->sender = waiter;
    {
        // q's mutex is released before the waiter's is taken, so two threads sending to each other
        // hold one mutex at a time and cannot block on the pair.
        std::lock_guard lk(q->m);
        if (!q->alive)
            return nullptr;
        q->sent.push_back(s);
        q->cv.notify_all();
    }
    std::unique_lock lk(waiter->m);
    // done is tested first because the other thread may have finished already. If A sends to B and
    // B sends back, A runs B's call inside this loop and then waits on. An ended queue completes
    // the call with null, so the wait ends.
    while (!s->done) {
        if (!ServeOneSent(*waiter, lk))
            waiter->cv.wait(lk);
    }
    return s->result;
}

// Window positions count up from the parent's bottom edge, Qt's down from its top. In a parent 400
// high, a window 50 high at y 10 gets 400 - 10 - 50 = 340. Without a parent record the screen
// height is used. The caller holds Lock().
Geometry QtGeometry(const Window &w)
{
    LONG parentH = 0;
    if (Window *p = Find(w.parent))
        parentH = p->cy;
    else
        parentH = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    return Geometry{w.x, parentH - w.y - w.cy, w.cx, w.cy};
}

// Returns the focus as it was, whether or not it changed. It stays when the window is gone or
// disabled, or while a change the program made has not reached the widgets.
HWND UserFocused(HWND h)
{
    auto lk = Lock();
    HWND old = G->focus;
    if (Window *w = Find(h); w && w->enabled && G->focusShown == G->focusAsked)
        G->focus = h;
    return old;
}

// Copies one way, from w to its twin, so whichever of the pair was changed is passed here. The
// caller holds Lock().
void KeepTwinInStep(Window &w)
{
    if (Window *t = Find(w.twin)) {
        t->text = w.text;
        t->textLimit = w.textLimit;
    }
}

HWND ShownBy(HWND h)
{
    Window *w = Find(h);
    return w && w->shownBy ? w->shownBy : h;
}

void UserSetText(HWND h, std::string text)
{
    auto lk = Lock();
    if (Window *w = Find(h)) {
        w->text = std::move(text);
        KeepTwinInStep(*w);
    }
}

void UserSetCheck(HWND h, bool checked)
{
    auto lk = Lock();
    if (Window *w = Find(h))
        w->checked = checked;
}

namespace {
BOOL Place(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool byUser);
} // namespace

void UserPlaced(HWND h, int qx, int qy, int qcx, int qcy)
{
    std::shared_ptr<Queue> q;
    LONG x, y;
    uint32_t placements;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || !w->q)
            return;
        Window *p = Find(w->parent);
        LONG parentH = p ? p->cy : WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        x = qx;
        // The reverse of QtGeometry(): in a parent 400 high, qy 340 with height 50 gives y 10.
        y = parentH - qy - qcy;
        if (x == w->x && y == w->y && qcx == w->cx && qcy == w->cy)
            return; // our own placement coming back from the window system
        q = w->q;
        placements = gui::ShownPlacements(h);
    }
    // The GUI thread never waits: the owner thread hears of it at its next message.
    RunLater(q, [=] {
        ULONG fl = 0;
        {
            auto lk = Lock();
            Window *w = Find(h);
            if (!w || w->placements != placements)
                return MRESULT(nullptr); // the user saw an older placement of the program's: the newer stands
            // The flags are worked out again from the record as it is now, since it may have
            // changed while the call waited. If nothing differs any more, Place() is not called
            // and no messages are sent.
            if (x != w->x || y != w->y)
                fl |= SWP_MOVE;
            if (qcx != w->cx || qcy != w->cy)
                fl |= SWP_SIZE;
        }
        if (fl)
            Place(h, 0, x, y, qcx, qcy, fl, true);
        return MRESULT(nullptr);
    });
}

void UserChangedState(HWND h, ULONG fl)
{
    Place(h, 0, 0, 0, 0, 0, fl, true);
}

namespace {

void DestroyTree(HWND h)
{
    std::vector<HWND> kids;
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return;
        // Copied, because each child removes itself from this list when it is destroyed.
        kids = w->children;
        q = w->q;
    }
    // Sent while the window and its children still exist, so its procedure can use them for the
    // last time.
    WinSendMsg(h, WM_DESTROY, MPVOID, MPVOID);
    for (HWND k : kids)
        DestroyTree(k);
    // Windows owned by this one (dialogs, menus) go with it.
    std::vector<HWND> owned;
    {
        auto lk = Lock();
        for (auto &[id, w] : G->windows)
            if (!w->destroying && w->owner == h && w->parent != h)
                owned.push_back(id);
    }
    // WinDestroyWindow() rather than DestroyTree(), since an owned window may belong to another
    // thread and must be destroyed there.
    for (HWND o : owned)
        WinDestroyWindow(o);
    bool hadWidget = false;
    {
        auto lk = Lock();
        Window *w = Find(h);
        // Looked up again: a procedure called above may have destroyed the window already.
        if (!w)
            return;
        hadWidget = !w->object;
        // From here Find() reports the window gone, which turns away later calls on its handle,
        // while its record stays until the end of this function.
        w->destroying = true;
        if (Window *p = Find(w->parent))
            std::erase(p->children, h);
        if (G->focus == h)
            G->focus = 0;
    }
    // Timers and paint requests name the window by handle and would go on producing messages for
    // it.
    if (q) {
        std::lock_guard qlk(q->m);
        std::erase_if(q->timers, [h](const Timer &t) { return t.hwnd == h; });
        std::erase(q->paint, h);
    }
    if (hadWidget && gui::Running())
        gui::DestroyWidget(h);
    if (hadWidget)
        DropSurface(h);
    watch::Destroyed(h);
    xproc::Unpublish(h);
    auto lk = Lock();
    G->windows.erase(h);
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HAB WinInitialize(ULONG)
{
    // On a thread's first call, and in a forked child, the old state is thrown away with the queue
    // it holds.
    if (ts.generation != generation.load()) {
        ts = ThreadState{};
        ts.generation = generation.load();
    }
    if (!ts.hab)
        ts.hab = static_cast<HAB>(DosQueryTid());
    return ts.hab ? ts.hab : 1;
}

BOOL WinTerminate(HAB)
{
    ts.hab = 0;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG)
{
    // Has to come before the test of ts.q, which in a forked child may still be the parent's
    // queue.
    WinInitialize(0);
    if (ts.q)
        return ts.q->hmq;
    auto q = std::make_shared<Queue>();
    {
        auto lk = Lock();
        q->hmq = G->nextHmq++;
        G->queues[q->hmq] = q;
    }
    ts.q = q;
    Own(q);
    return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq)
{
    auto q = CurrentQueue();
    if (!q || q->hmq != hmq)
        return FALSE;
    // The thread's windows go with its queue.
    std::vector<HWND> mine;
    {
        auto lk = Lock();
        // Picks the windows at the top of this thread's trees, those whose parent is missing or
        // served by another queue; the rest go with them. They are listed before any is destroyed,
        // since destruction takes the lock and changes the map.
        for (auto &[h, w] : G->windows)
            if (w->q == q && !w->destroying && (!Find(w->parent) || Find(w->parent)->q != q))
                mine.push_back(h);
    }
    for (HWND h : mine)
        WinDestroyWindow(h);
    // Comes after the windows and before ts.q is dropped. While ts.q is set, RunOn() runs each
    // destruction directly; without it the call would be queued to this same thread, which would
    // be waiting and not serving it.
    const bool last = EndQueue(*q);
    ts.q.reset();
    Own(nullptr);
    if (last && gui::Running())
        gui::Park();
    return TRUE;
}

HAB WinQueryAnchorBlock(HWND)
{
    return WinInitialize(0);
}

BOOL WinGetMsg(HAB, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast)
{
    auto q = CurrentQueue();
    if (!q || !pqmsg)
        return FALSE;
    NextMsg(*q, pqmsg, hwndFilter, msgFirst, msgLast, true, true);
    // WM_QUIT is still copied to the caller; FALSE is what ends the usual message loop. A thread
    // without a queue gets FALSE too and does not wait.
    return pqmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl)
{
    auto q = CurrentQueue();
    if (!q || !pqmsg)
        return FALSE;
    return NextMsg(*q, pqmsg, hwndFilter, msgFirst, msgLast, fl & PM_REMOVE, false);
}

MRESULT WinDispatchMsg(HAB, QMSG *pqmsg)
{
    // Messages without a window, as WinPostQueueMsg() posts them, have no procedure to go to and
    // are dropped here.
    if (!pqmsg || !pqmsg->hwnd)
        return nullptr;
    return CallProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    bool known = false;
    if (PostLocal(hwnd, msg, mp1, mp2, &known))
        return TRUE;
    if (known)
        return FALSE;
    return xproc::Post(hwnd, msg, mp1, mp2) ? TRUE : FALSE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        auto it = G->queues.find(hmq);
        if (it != G->queues.end())
            q = it->second.lock();
    }
    if (!q)
        return FALSE;
    std::lock_guard lk(q->m);
    if (!q->alive)
        return FALSE;
    q->posted.push_back(MakeMsg(0, msg, mp1, mp2));
    q->cv.notify_all();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return nullptr;
        q = w->q;
    }
    // A window of the calling thread, or one without a queue, is served by a plain call. Otherwise
    // the call runs on the owner's thread, where CallProc() looks the window up again and answers
    // null if it is gone by then.
    if (!q || q == CurrentQueue())
        return CallProc(hwnd, msg, mp1, mp2);
    return RunOn(q, [=] { return CallProc(hwnd, msg, mp1, mp2); });
}

BOOL WinRegisterClass(HAB, const char *pszClass, PFNWP pfn, ULONG flStyle, ULONG cbWindowData)
{
    if (!pszClass || IsPresetClassId(pszClass) || !*pszClass)
        return FALSE;
    if (Kind kind; PresetName(pszClass, &kind) && kind != Kind::Generic)
        return FALSE; // "#n" names a preset class, the system's own: a class of that name would never be used
    auto lk = Lock();
    G->classes[pszClass] = ClassInfo{pfn ? pfn : WinDefWindowProc, flStyle, cbWindowData};
    return TRUE;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfn)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w || !pfn)
        return nullptr;
    PFNWP old = w->proc;
    w->proc = pfn;
    if (w->kind == Kind::Frame || w->kind == Kind::Dialog)
        w->hitTest = true; // the owner may answer hit tests: mouse input asks it first
    else if (w->kind == Kind::Entry ||
             (w->control && w->control == FindControl(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(WC_MLE)))))
        w->keysFirst = true; // the owner may take keys the edit would otherwise type
    return old;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, void *p)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return FALSE;
    if (index == QWL_USER) {
        w->user = p;
        return TRUE;
    }
    // Apart from QWL_USER, index is a byte offset into the window words and the whole value has to
    // fit. A preset class has room for one pointer, so with 8-byte pointers index 0 is accepted
    // and 1 refused.
    if (index < 0 || static_cast<size_t>(index) + sizeof p > w->words.size())
        return FALSE;
    memcpy(w->words.data() + index, &p, sizeof p);
    return TRUE;
}

void *WinQueryWindowPtr(HWND hwnd, LONG index)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return nullptr;
    if (index == QWL_USER)
        return w->user;
    if (index < 0 || static_cast<size_t>(index) + sizeof(void *) > w->words.size())
        return nullptr;
    void *p;
    memcpy(&p, w->words.data() + index, sizeof p);
    return p;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return FALSE;
    if (index == QWL_USER) {
        w->user = reinterpret_cast<void *>(static_cast<uintptr_t>(ul));
        return TRUE;
    }
    if (index == QWL_STYLE) {
        // The whole style is replaced, but w->visible and w->enabled are separate and keep their
        // values: setting WS_VISIBLE here does not mark a window as visible.
        w->style = ul;
        bool object = w->object;
        lk.unlock();
        if (!object)
            gui::SyncWidget(hwnd); // read-only, hidden text and the like show at once
        return TRUE;
    }
    if (index < 0 || static_cast<size_t>(index) + 4 > w->words.size())
        return FALSE;
    memcpy(w->words.data() + index, &ul, 4);
    return TRUE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, char *pch)
{
    if (!pch || cchMax <= 0)
        return 0;
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w) {
        pch[0] = 0;
        return 0;
    }
    // One byte is kept for the closing zero, and the count returned leaves it out: "#3" into 2
    // bytes gives "#" and 1.
    size_t n = std::min<size_t>(w->cls.size(), static_cast<size_t>(cchMax - 1));
    memcpy(pch, w->cls.data(), n);
    pch[n] = 0;
    return static_cast<LONG>(n);
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return 0;
    if (index == QWL_USER)
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(w->user));
    if (index == QWL_STYLE)
        return w->style;
    if (index < 0 || static_cast<size_t>(index) + 4 > w->words.size())
        return 0;
    ULONG v;
    memcpy(&v, w->words.data() + index, 4);
    return v;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return 0;
    if (index == QWS_ID)
        return static_cast<USHORT>(w->id);
    // The four restore indexes run downwards from QWS_XRESTORE, so the difference picks x, y, cx
    // or cy as 0 to 3. A minimised or maximised window answers with the place it had before,
    // others with the present one.
    if (index <= QWS_XRESTORE && index >= QWS_CYRESTORE) {
        const LONG normal[4] = {w->x, w->y, w->cx, w->cy};
        return static_cast<USHORT>((w->minmax ? w->restore : normal)[QWS_XRESTORE - index]);
    }
    if (index < 0 || static_cast<size_t>(index) + 2 > w->words.size())
        return 0;
    USHORT v;
    memcpy(&v, w->words.data() + index, 2);
    return v;
}

KQZ_END_C

namespace kqz::win {
namespace {

HWND CreateWindowOf(HWND hwndParent, const char *pszClass, const char *pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                    LONG cy, HWND hwndOwner, ULONG id, void *pCtlData, HWND shownBy)
{
    auto q = CurrentQueue();
    if (!q || !pszClass)
        return 0;
    Kind kind;
    const char *name = PresetName(pszClass, &kind);
    if (!name)
        return 0;
    auto w = std::make_unique<Window>();
    {
        auto lk = Lock();
        if (kind == Kind::Generic) {
            auto it = G->classes.find(name);
            if (it == G->classes.end())
                return 0;
            w->proc = it->second.proc;
            w->classStyle = it->second.style;
            w->words.assign(it->second.cbData, 0);
        } else if (kind == Kind::Control) {
            w->control = FindControl(std::string_view(name));
            w->proc = w->control->proc;
        } else {
            w->proc = PresetProc;
        }
        // Windows of the preset classes have one pointer's worth of window words:
        // a program that subclasses a frame keeps its data in the first one.
        if (kind != Kind::Generic)
            w->words.assign(sizeof(void *), 0);
        w->kind = kind;
        w->cls = name;
        // An object window has HWND_OBJECT or another object window as its parent. It gets no
        // widget, which is why many functions here test object before they call the GUI.
        bool objectParent = hwndParent == HWND_OBJECT;
        if (Window *p = Find(hwndParent)) {
            objectParent = p->object;
        } else if (hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT) {
            return 0;
        }
        w->object = objectParent;
        w->shownBy = objectParent ? 0 : shownBy;
        w->parent = hwndParent;
        w->owner = hwndOwner;
        w->id = id;
        // WS_VISIBLE is held back so that the window stays hidden until its procedure has handled
        // WM_CREATE; the end of this function shows it.
        w->style = flStyle & ~WS_VISIBLE;
        w->enabled = !(flStyle & WS_DISABLED);
        w->text = pszName ? pszName : "";
        if (kind == Kind::Entry)
            w->text = TruncateChars(w->text, w->textLimit);
        w->x = x;
        w->y = y;
        w->cx = cx;
        w->cy = cy;
        w->q = q;
    }
    HWND h = NewHandle();
    w->h = h;
    // For a window with a widget the GUI has to be running before the record goes into the table;
    // if it does not start, nothing has to be undone.
    if (!w->object && !gui::Start())
        return 0;
    {
        auto lk = Lock();
        if (Window *p = Find(hwndParent))
            p->children.insert(p->children.begin(), h);
        // The record has to be in the table before WM_CREATE is sent, since WinSendMsg() finds the
        // window there and the procedure may already use the handle.
        G->windows[h] = std::move(w);
    }
    xproc::Publish(h);
    if (hwndParent == HWND_DESKTOP)
        xproc::Describe(h, true, id, pszName ? pszName : "");
    if (!Find(h)->object)
        gui::SyncWidget(h);
    // A non-zero answer refuses the window. It is then destroyed in the usual way, so its
    // procedure gets WM_DESTROY as well.
    if (WinSendMsg(h, WM_CREATE, MPFROMP(pCtlData), MPVOID)) {
        WinDestroyWindow(h);
        return 0;
    }
    if (flStyle & WS_VISIBLE)
        WinShowWindow(h, TRUE);
    return h;
}

} // namespace

HWND CreatePartWindow(HWND shownBy, const char *cls, const char *text, ULONG style, HWND owner, ULONG id)
{
    // The part takes the size of the window that shows it, and that window is its parent as well;
    // position 0, 0 is its lower left corner.
    LONG cx = 0, cy = 0;
    {
        auto lk = Lock();
        if (Window *w = Find(shownBy)) {
            cx = w->cx;
            cy = w->cy;
        }
    }
    return CreateWindowOf(shownBy, cls, text, style, 0, 0, cx, cy, owner, id, nullptr, shownBy);
}

} // namespace kqz::win

KQZ_BEGIN_C

HWND WinCreateWindow(HWND hwndParent, const char *pszClass, const char *pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, void *pCtlData, void *pPresParams)
{
    (void)hwndInsertBehind;
    (void)pPresParams;
    return CreateWindowOf(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner, id, pCtlData, 0);
}

BOOL WinDestroyWindow(HWND hwnd)
{
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        q = w->q;
    }
    // Destruction runs on the owner thread, whose procedure gets WM_DESTROY.
    RunOn(q, [hwnd] {
        DestroyTree(hwnd);
        return MRESULT(nullptr);
    });
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd)
{
    auto lk = Lock();
    return Find(hwnd) ? TRUE : FALSE;
}

BOOL WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid)
{
    bool here = false;
    {
        auto lk = Lock();
        here = Find(hwnd) != nullptr;
    }
    // A handle unknown here may belong to another process, so xproc is asked; a process id of 0
    // means no owner was found, and the answer is FALSE.
    const PID pid = here ? DosQueryPid() : xproc::ProcessOf(hwnd);
    if (ppid)
        *ppid = pid;
    if (ptid)
        *ptid = 0;
    return pid ? TRUE : FALSE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return 0;
    switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    case QW_TOP: return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM: return w->children.empty() ? 0 : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
        // Siblings are found through the parent's list, which runs from the top window to the
        // bottom one. The desktop has no record, so a top-level window gets 0.
        Window *p = Find(w->parent);
        if (!p)
            return 0;
        auto it = std::find(p->children.begin(), p->children.end(), hwnd);
        if (cmd == QW_NEXT)
            return (it == p->children.end() || it + 1 == p->children.end()) ? 0 : *(it + 1);
        return it == p->children.begin() ? 0 : *(it - 1);
    }
    default: return 0;
    }
}

namespace kqz::win {
namespace {
std::mutex enumLock;
// Each entry is a copy of the handles taken at the start and the index of the next to return, so
// windows made later do not appear.
std::map<HENUM, std::pair<std::vector<HWND>, size_t>> enumerations;
HENUM nextEnum = 1;
} // namespace
} // namespace kqz::win

HENUM WinBeginEnumWindows(HWND hwnd)
{
    std::vector<HWND> list;
    {
        auto lk = Lock();
        if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) {
            for (auto &[h, w] : G->windows)
                if (w->parent == hwnd && !w->destroying)
                    list.push_back(h);
        } else if (Window *w = Find(hwnd)) {
            list = w->children;
        } else {
            return 0;
        }
    }
    std::lock_guard lk(enumLock);
    HENUM e = nextEnum++;
    if (!e)
        e = nextEnum++;
    enumerations[e] = {std::move(list), 0};
    return e;
}

HWND WinGetNextWindow(HENUM henum)
{
    for (;;) {
        HWND h;
        {
            std::lock_guard lk(enumLock);
            auto it = enumerations.find(henum);
            if (it == enumerations.end() || it->second.second >= it->second.first.size())
                return 0;
            h = it->second.first[it->second.second++];
        }
        auto lk = Lock();
        if (Window *w = Find(h); w && !w->destroying)
            return h; // one destroyed since the start is passed over
    }
}

BOOL WinEndEnumWindows(HENUM henum)
{
    std::lock_guard lk(enumLock);
    return enumerations.erase(henum) ? TRUE : FALSE;
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL)
{
    ULONG id;
    std::string text;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w || w->object)
            return FALSE;
        Window *np = Find(hwndNewParent);
        if (!np && hwndNewParent != HWND_DESKTOP)
            return FALSE;
        if (np && np->object)
            return FALSE;
        // Walks from the new parent up to the top. With B inside A, putting A into B reaches A on
        // the second step and is refused; naming the window itself is refused on the first. A ring
        // would keep loops over parents, such as the one in WinIsWindowVisible(), from ending.
        for (HWND a = hwndNewParent; Window *aw = Find(a); a = aw->parent)
            if (a == hwnd)
                return FALSE; // a window cannot become its own descendant
        if (Window *op = Find(w->parent))
            std::erase(op->children, hwnd);
        w->parent = hwndNewParent;
        if (np)
            np->children.insert(np->children.begin(), hwnd);
        id = w->id;
        text = w->text;
    }
    xproc::Describe(hwnd, hwndNewParent == HWND_DESKTOP, id, text);
    gui::SyncWidget(hwnd);
    return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w)
        return FALSE;
    w->owner = hwndNewOwner;
    return TRUE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id)
{
    auto lk = Lock();
    if (hwndParent == HWND_DESKTOP) {
        for (auto &[h, w] : G->windows)
            if (!w->destroying && w->parent == HWND_DESKTOP && w->id == id)
                return h;
        return 0;
    }
    Window *p = Find(hwndParent);
    if (!p)
        return 0;
    // Looks at direct children, not at their children, and from the top down, so of two with the
    // same id the upper one is returned.
    for (HWND c : p->children)
        if (Window *w = Find(c); w && w->id == id)
            return c;
    return 0;
}

KQZ_END_C

namespace kqz::win {
namespace {

constexpr ULONG kStates = SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE;

// A move, size, minimise, maximise or restore goes to the window's procedure first
// (WM_ADJUSTWINDOWPOS), which may change the SWP; what it leaves there is applied. A
// placement the user made is already on the screen: its widget is put back only where the
// procedure changed it. Only frames and dialogs are minimised and maximised; they hear of it
// by WM_MINMAXFRAME before WM_WINDOWPOSCHANGED.
BOOL Place(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool byUser)
{
    bool framed;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        framed = w->kind == Kind::Frame || w->kind == Kind::Dialog;
    }
    if (!framed)
        fl &= ~kStates;
    bool adjusted = false;
    if (fl & (SWP_MOVE | SWP_SIZE | kStates)) {
        if (byUser && framed && (fl & (SWP_MOVE | SWP_SIZE)))
            WinSendMsg(hwnd, WM_TRACKFRAME, MPVOID, MPVOID);
        // The SWP lives on this stack; WinSendMsg() waits for the answer, so the procedure, even
        // on another thread, can change it in place.
        SWP swp{fl, cy, cx, y, x, hwndInsertBehind, hwnd};
        WinSendMsg(hwnd, WM_ADJUSTWINDOWPOS, MPFROMP(&swp), MPVOID);
        adjusted = swp.fl != fl || swp.cy != cy || swp.cx != cx || swp.y != y || swp.x != x;
        fl = swp.fl;
        x = swp.x;
        y = swp.y;
        cx = std::max<LONG>(swp.cx, 0);
        cy = std::max<LONG>(swp.cy, 0);
        hwndInsertBehind = swp.hwndInsertBehind;
    }
    LONG oldCx, oldCy;
    bool sized = false, object;
    bool moved = false;
    bool stateChanged = false;
    ULONG state = 0;
    SWP was{};
    std::vector<HWND> kids;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        object = w->object;
        oldCx = w->cx;
        oldCy = w->cy;
        was = SWP{0, w->cy, w->cx, w->y, w->x, 0, hwnd};
        if (fl & SWP_MOVE) {
            moved = w->x != x || w->y != y;
            w->x = x;
            w->y = y;
        }
        if ((fl & SWP_SIZE) && (cx != w->cx || cy != w->cy)) {
            w->cx = cx;
            w->cy = cy;
            sized = true;
        }
        if (fl & SWP_ZORDER) {
            if (Window *p = Find(w->parent)) {
                w->restack = true;
                std::erase(p->children, hwnd);
                if (hwndInsertBehind == HWND_BOTTOM)
                    p->children.push_back(hwnd);
                else
                    p->children.insert(p->children.begin(), hwnd);
            }
        }
        // UserPlaced() compares this count, so a placement the user made before the program's is
        // dropped instead of undoing it.
        if (!byUser && (moved || sized))
            ++w->placements;
        if (framed && (fl & kStates)) {
            state = (fl & SWP_MINIMIZE) ? SWP_MINIMIZE : (fl & SWP_MAXIMIZE) ? SWP_MAXIMIZE : 0;
            stateChanged = state != w->minmax;
            // Saved when leaving the normal state and not between the other two: minimising a
            // maximised window keeps the rectangle from before it was maximised.
            if (state && !w->minmax) {
                w->restore[0] = w->x;
                w->restore[1] = w->y;
                w->restore[2] = w->cx;
                w->restore[3] = w->cy;
            }
            w->minmax = state;
        } else {
            state = w->minmax;
        }
        kids = w->children;
    }
    if (!object) {
        if (!byUser || adjusted || (fl & SWP_ZORDER))
            gui::SyncWidget(hwnd);
        if (sized)
            for (HWND k : kids)
                gui::SyncWidget(k); // their distance from the top follows the new height
    }
    if (sized) {
        WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(cx, cy));
        WinInvalidateRect(hwnd, nullptr, TRUE);
    }
    if (moved)
        WinSendMsg(hwnd, WM_MOVE, MPVOID, MPVOID);
    ULONG stateFl = stateChanged ? (state ? state : SWP_RESTORE) : 0;
    if (stateChanged) {
        SWP swp{};
        // Read afresh, because the procedure may have moved or sized the window while it handled
        // WM_SIZE or WM_MOVE.
        WinQueryWindowPos(hwnd, &swp);
        swp.fl = stateFl;
        WinSendMsg(hwnd, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
        SystemMenuFollowsState(hwnd, state);
    }
    if (!object && framed && ((stateChanged && !byUser) || (byUser && adjusted)))
        gui::SetWindowState(hwnd, state); // a refused change of the user's is undone on the screen
    if (moved || sized || stateChanged) {
        SWP swp[2] = {{}, was}; // the new position, then the old
        WinQueryWindowPos(hwnd, &swp[0]);
        // The flags name what really changed, not what was asked: a move to the same place that
        // also resizes reports SWP_SIZE alone.
        swp[0].fl = (moved ? SWP_MOVE : 0) | (sized ? SWP_SIZE : 0) | stateFl;
        WinSendMsg(hwnd, WM_WINDOWPOSCHANGED, MPFROMP(swp), MPVOID);
    }
    if (fl & SWP_SHOW)
        WinShowWindow(hwnd, TRUE);
    if (fl & SWP_HIDE)
        WinShowWindow(hwnd, FALSE);
    if (fl & SWP_ACTIVATE)
        WinSetFocus(HWND_DESKTOP, hwnd);
    return TRUE;
}

} // namespace
} // namespace kqz::win

KQZ_BEGIN_C

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    return Place(hwnd, hwndInsertBehind, x, y, cx, cy, fl, false);
}

BOOL WinQueryWindowPos(HWND hwnd, SWP *pswp)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w || !pswp)
        return FALSE;
    *pswp = SWP{};
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    pswp->hwnd = hwnd;
    pswp->fl = (w->visible ? SWP_SHOW : SWP_HIDE) | w->minmax;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL *prcl)
{
    if (hwnd == HWND_DESKTOP && prcl) {
        *prcl = RECTL{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
        return TRUE;
    }
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!w || !prcl)
        return FALSE;
    *prcl = RECTL{0, 0, w->cx, w->cy};
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow)
{
    bool changed, object;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        // Without a change there is no message and no repaint, so showing a visible window again
        // has no effect.
        changed = w->visible != bool(fShow);
        w->visible = fShow;
        if (fShow)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        object = w->object;
    }
    if (!changed)
        return TRUE;
    if (!object)
        gui::SyncWidget(hwnd);
    WinSendMsg(hwnd, WM_SHOW, MPFROMLONG(fShow ? 1 : 0), MPVOID);
    watch::Shown(hwnd, fShow);
    if (fShow) {
        WinInvalidateRect(hwnd, nullptr, TRUE);
        driver::Appeared(hwnd);
    }
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd)
{
    auto lk = Lock();
    // A window hidden at any level of the parents makes the answer FALSE, even when the window's
    // own flag is set.
    for (Window *w = Find(hwnd); w; w = Find(w->parent))
        if (!w->visible)
            return FALSE;
    return Find(hwnd) ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    bool changed, object;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        changed = w->enabled != bool(fEnable);
        w->enabled = fEnable;
        if (fEnable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        object = w->object;
    }
    if (changed) {
        if (!object)
            gui::SyncWidget(hwnd);
        WinSendMsg(hwnd, WM_ENABLE, MPFROMLONG(fEnable ? 1 : 0), MPVOID);
    }
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL WinSetFocus(HWND, HWND hwndFocus)
{
    HWND old;
    uint64_t asked = 0;
    {
        auto lk = Lock();
        Window *w = Find(hwndFocus);
        if (hwndFocus && (!w || !w->enabled))
            return FALSE;
        old = G->focus;
        if (old == hwndFocus)
            return TRUE;
        G->focus = hwndFocus;
        // Raises the count before any message goes out; until the GUI thread has caught up,
        // UserFocused() leaves the choice made here alone. Taking the focus away is not counted,
        // as no widget receives it.
        if (hwndFocus)
            asked = ++G->focusAsked;
    }
    // Counted as shown once the GUI thread has given the widget the focus, in order
    // behind it; at once when there is no GUI thread to show it.
    const auto shown = [asked] {
        auto lk = Lock();
        // The larger value is kept, so a call that finishes late cannot lower the count another
        // has raised.
        G->focusShown = std::max(G->focusShown, asked);
    };
    if (old) {
        // Sent with the lock free, first to the window that loses the focus and then to the one
        // that gains it. G->focus was changed before, so WinQueryFocus() inside either procedure
        // already gives the new window.
        WinSendMsg(old, WM_FOCUSCHANGE, MPFROMHWND(hwndFocus), MPFROM2SHORT(0, FALSE));
        WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(hwndFocus), MPFROMLONG(FALSE));
    }
    if (hwndFocus) {
        WinSendMsg(hwndFocus, WM_FOCUSCHANGE, MPFROMHWND(old), MPFROM2SHORT(0, TRUE));
        WinSendMsg(hwndFocus, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(TRUE));
        if (gui::Running()) {
            gui::SetFocus(hwndFocus);
            gui::RunOnGui(shown);
        } else {
            shown();
        }
    }
    return TRUE;
}

HWND WinQueryFocus(HWND)
{
    auto lk = Lock();
    return G->focus;
}

BOOL WinSetWindowText(HWND hwnd, const char *pszText)
{
    bool object, topLevel;
    ULONG id;
    std::string text;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        w->text = pszText ? pszText : "";
        if (w->kind == Kind::Entry || w->twin) // a combination box's text is its entry field's
            w->text = TruncateChars(w->text, w->textLimit);
        KeepTwinInStep(*w);
        object = w->object;
        topLevel = w->parent == HWND_DESKTOP;
        id = w->id;
        text = w->text;
    }
    if (topLevel)
        xproc::Describe(hwnd, true, id, text);
    if (!object)
        gui::SyncWidget(hwnd);
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    if (!pchBuffer || cchBufferMax <= 0)
        return 0;
    if (!w) {
        pchBuffer[0] = 0;
        return 0;
    }
    size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(cchBufferMax - 1));
    memcpy(pchBuffer, w->text.data(), n);
    pchBuffer[n] = 0;
    return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd)
{
    auto lk = Lock();
    Window *w = Find(hwnd);
    return w ? static_cast<LONG>(w->text.size()) : 0;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL *, BOOL fIncludeChildren)
{
    std::shared_ptr<Queue> q;
    std::vector<HWND> kids;
    bool ownDrawing;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w || w->object)
            return FALSE;
        q = w->q;
        kids = w->children;
        // Frames and controls are drawn by their widgets; only the caller's classes paint.
        ownDrawing = w->kind == Kind::Generic || w->kind == Kind::Picture;
    }
    if (ownDrawing) {
        std::lock_guard lk(q->m);
        // A window stands in the list once, so several invalidations before the next WM_PAINT give
        // a single one.
        if (std::find(q->paint.begin(), q->paint.end(), hwnd) == q->paint.end())
            q->paint.push_back(hwnd);
        q->cv.notify_all();
    }
    if (fIncludeChildren)
        for (HWND k : kids)
            WinInvalidateRect(k, nullptr, TRUE);
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue)
{
    switch (iSysValue) {
    case SV_CXSCREEN: return gui::screenWidth;
    case SV_CYSCREEN: return gui::screenHeight;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CYTITLEBAR: return 22;
    case SV_CXDECORLEFT: return gui::decorLeft;
    case SV_CYDECORTOP: return gui::decorTop;
    case SV_CXDECORRIGHT: return gui::decorRight;
    case SV_CYDECORBOTTOM: return gui::decorBottom;
    case SV_MOUSEPRESENT: return 1;
    case SV_ALARM: return 1;
    default: return 0;
    }
}

BOOL WinCenterWindow(HWND hwnd)
{
    LONG pw, ph, cx, cy;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        cx = w->cx;
        cy = w->cy;
        if (Window *p = Find(w->parent)) {
            pw = p->cx;
            ph = p->cy;
        } else {
            pw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
            ph = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        }
    }
    // A parent 400 wide and a window 100 wide give x 150. A window wider than its parent gets a
    // negative x and hangs over equally at both sides.
    return WinSetWindowPos(hwnd, 0, (pw - cx) / 2, (ph - cy) / 2, 0, 0, SWP_MOVE);
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, void *pbParam)
{
    if (id != PP_FOREGROUNDCOLORINDEX || cbParam < 4 || !pbParam)
        return FALSE;
    bool object;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        memcpy(&w->foreground, pbParam, 4);
        object = w->object;
    }
    if (!object)
        gui::SyncWidget(hwnd);
    return TRUE;
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout)
{
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return 0;
        // The timer goes to the queue of the window's thread, which may not be the caller's, so
        // its ticks arrive there.
        q = w->q;
    } else {
        q = CurrentQueue();
    }
    if (!q)
        return 0;
    std::lock_guard lk(q->m);
    // Without a window and an id, the first number from 0x8000 that no other windowless timer of
    // this queue has is given out.
    if (!hwnd && !idTimer) {
        idTimer = 0x8000;
        while (
            std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer &t) { return !t.hwnd && t.id == idTimer; }))
            ++idTimer;
    }
    std::erase_if(q->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == idTimer; });
    q->timers.push_back(Timer{hwnd, idTimer, dtTimeout, Clock::now() + std::chrono::milliseconds(dtTimeout)});
    // Wakes a thread already waiting in NextMsg(), which then works out its wait again with the
    // new due time.
    q->cv.notify_all();
    // 0 means failure, so a timer whose id is 0 answers 1.
    return idTimer ? idTimer : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer)
{
    std::shared_ptr<Queue> q;
    if (hwnd) {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return FALSE;
        q = w->q;
    } else {
        q = CurrentQueue();
    }
    if (!q)
        return FALSE;
    std::lock_guard lk(q->m);
    // Ticks are made when asked for, so none is left behind in the queue once the timer is gone.
    auto n = std::erase_if(q->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == idTimer; });
    return n ? TRUE : FALSE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_HELP: return DefaultHelp(hwnd, mp1, mp2);
    case WM_FOCUSCHANGE: {
        // Passed up to the frame, so that a dialog hears of its controls' focus.
        HWND parent = WinQueryWindow(hwnd, QW_PARENT);
        // A parent using this default passes the message up again, until a procedure handles it or
        // the next parent is the desktop.
        return WinIsWindow(0, parent) ? WinSendMsg(parent, msg, mp1, mp2) : nullptr;
    }
    case DM_DRAGOVER: return MRFROMLONG(DOR_NEVERDROP);
    case WM_SETICON: {
        bool frame;
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            frame = w && (w->kind == Kind::Frame || w->kind == Kind::Dialog);
        }
        return MRFROMLONG(frame && SetFrameIcon(hwnd, LONGFROMMP(mp1)));
    }
    // Closing by default ends the message loop of the window's thread: the WM_QUIT goes to that
    // queue without a window and makes WinGetMsg() return FALSE. The window itself is not
    // destroyed here.
    case WM_CLOSE: {
        std::shared_ptr<Queue> q;
        {
            auto lk = Lock();
            if (Window *w = Find(hwnd))
                q = w->q;
        }
        if (q) {
            std::lock_guard lk(q->m);
            q->posted.push_back(MakeMsg(0, WM_QUIT, MPVOID, MPVOID));
            q->cv.notify_all();
        }
        return nullptr;
    }
    case WM_SYSCOMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE: {
            // A frame with a client window hands the close to it; without one the frame gets
            // WM_CLOSE. It is posted, so this call returns before it is handled.
            HWND target = WinWindowFromID(hwnd, FID_CLIENT);
            WinPostMsg(target ? target : hwnd, WM_CLOSE, MPVOID, MPVOID);
            break;
        }
        // The system menu's size commands change the frame as its buttons do: the frame is
        // asked and told by the same messages, and may refuse.
        case SC_MINIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE); break;
        case SC_MAXIMIZE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MAXIMIZE); break;
        case SC_RESTORE: WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE); break;
        default: break;
        }
        return nullptr;
    case WM_PAINT: {
        // Nothing to draw: validating is enough.
        RECTL r;
        WinEndPaint(WinBeginPaint(hwnd, 0, &r));
        return nullptr;
    }
    default: return nullptr;
    }
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: return nullptr;
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1)); return nullptr;
    case WM_CLOSE:
        // Closing is turned into a cancel command, so a dialog procedure can handle both in one
        // place; left to the default, it then dismisses the dialog with DID_CANCEL.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

KQZ_END_C

namespace kqz::win {
namespace {

// A key sent to an entry field as a message (not one the user pressed, which the field
// types at its cursor) edits its text at the end, as typing would: a character is added,
// a backspace takes the last one away. A read-only field takes neither, and says so; key
// releases and other keys are not edits.
MRESULT EntryChar(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    if (OfferedKey(hwnd))
        return MRFROMLONG(TypeOfferedKey(hwnd)); // the user's key: the field types it at its cursor
    USHORT flags = SHORT1FROMMP(mp1);
    USHORT ch = SHORT1FROMMP(mp2);
    bool backspace = (flags & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_BACKSPACE;
    // Refused here are key releases, keys without a character, control characters below 0x20 and
    // values from 0xD800 to 0xDFFF, which are halves of a surrogate pair and no character alone.
    // FALSE says the key was not used.
    if (flags & KC_KEYUP || (!backspace && (!(flags & KC_CHAR) || ch < 0x20 || (ch >= 0xD800 && ch < 0xE000))))
        return MRFROMLONG(FALSE);
    HWND owner;
    ULONG id;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w || (w->style & ES_READONLY))
            return MRFROMLONG(FALSE);
        std::string &t = w->text;
        if (backspace) {
            // The key counts as used even when there is nothing to take away, and no EN_CHANGE is
            // posted.
            if (t.empty())
                return MRFROMLONG(TRUE);
            // Steps back over continuation bytes to the first byte of the last character: "aé" is
            // 61 C3 A9, i goes from 2 to 1, and "a" is left.
            size_t i = t.size() - 1;
            while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80)
                --i;
            t.erase(i);
        } else {
            std::string add;
            // Encodes the 16-bit value as UTF-8 in one to three bytes: 0xE9 becomes C3 A9, 0x20AC
            // becomes E2 82 AC.
            if (ch < 0x80) {
                add += static_cast<char>(ch);
            } else if (ch < 0x800) {
                add += static_cast<char>(0xC0 | (ch >> 6));
                add += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                add += static_cast<char>(0xE0 | (ch >> 12));
                add += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                add += static_cast<char>(0x80 | (ch & 0x3F));
            }
            // If the text with the new character cuts back to the old length, the limit is
            // reached. The limit counts characters while size() counts bytes, so the two cannot be
            // compared directly.
            if (TruncateChars(t + add, w->textLimit).size() == t.size())
                return MRFROMLONG(TRUE); // full: the key is taken, nothing added
            t += add;
        }
        KeepTwinInStep(*w);
        owner = w->owner;
        id = w->id;
    }
    gui::SyncWidget(hwnd);
    // Posted, so the sender of the key gets its answer without waiting for the owner.
    WinPostMsg(owner, WM_CONTROL, MPFROM2SHORT(id, EN_CHANGE), MPFROMHWND(hwnd));
    return MRFROMLONG(TRUE);
}

// Procedure of the preset classes: the behaviour lives in the record, the widget follows it.
MRESULT PresetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Kind kind;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return nullptr;
        kind = w->kind;
    }
    if (MRESULT r; DefaultControlMsg(hwnd, msg, mp1, mp2, &r))
        return r;
    if (kind == Kind::Button && (msg == BM_SETCHECK || msg == BM_QUERYCHECK)) {
        bool old;
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            if (!w)
                return nullptr;
            // Both messages answer with the state from before, so setting a check also tells what
            // it was.
            old = w->checked;
            if (msg == BM_SETCHECK)
                w->checked = SHORT1FROMMP(mp1) != 0;
        }
        if (msg == BM_SETCHECK)
            gui::SyncWidget(hwnd);
        return MRFROMSHORT(old ? 1 : 0);
    }
    if (kind == Kind::Entry && msg == EM_SETTEXTLIMIT) {
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            if (!w)
                return MRFROMLONG(FALSE);
            w->textLimit = SHORT1FROMMP(mp1);
            // A lower limit cuts text that is already there, and does so at a character boundary.
            w->text = TruncateChars(w->text, w->textLimit);
            KeepTwinInStep(*w);
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    if (kind == Kind::Entry && (msg == EM_SETREADONLY || msg == EM_QUERYREADONLY)) {
        bool was;
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            if (!w)
                return MRFROMLONG(FALSE);
            was = w->style & ES_READONLY;
            if (msg == EM_SETREADONLY) {
                if (SHORT1FROMMP(mp1))
                    w->style |= ES_READONLY;
                else
                    w->style &= ~ULONG(ES_READONLY);
            }
        }
        if (msg == EM_SETREADONLY)
            gui::SyncWidget(hwnd);
        return MRFROMLONG(was ? TRUE : FALSE);
    }
    if (kind == Kind::Entry && msg == WM_CHAR)
        return EntryChar(hwnd, mp1, mp2);
    if (kind == Kind::Menu)
        return MenuProc(hwnd, msg, mp1, mp2);
    if (kind == Kind::ListBox)
        return ListBoxProc(hwnd, msg, mp1, mp2);
    if (kind == Kind::Frame)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace
} // namespace kqz::win
