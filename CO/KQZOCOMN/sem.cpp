// Semaphore wrappers over the kernel's mutex and event semaphores, and the
// mux-wait sets that the kernel cannot give: its mux-wait semaphore is fixed
// when it is made, while callers add and delete members of a set that another
// thread is waiting on (the daemon's clean-up thread waits until the last
// worker's semaphore has left its client's set).
//
// A set lives here as a list of records. A wait takes a snapshot, builds a
// kernel mux-wait semaphore for it and waits; every change of the set posts a
// private wake-up event of each waiter, which then drops its kernel mux-wait
// and waits on the new snapshot. A deletion returns only when no waiter still
// holds the deleted semaphore in a kernel mux-wait, so the caller may close it
// at once.
#include "kqz/ascii.h"
#include "kqzsem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- mux-wait sets

using Clock = std::chrono::steady_clock;

// How long a wait over mutexes sleeps between looks at its set; mutexes
// cannot share a kernel mux-wait with the wake-up event.
constexpr ULONG kMutexSliceMs = 50;
// How long a deletion waits at most for the waiters to let go of the
// semaphore; they normally do within a slice.
constexpr auto kDeleteGrace = std::chrono::seconds(5);

struct Member {
    SEMRECORD rec;
    bool isEvent;
};

struct Waiter {
    HEV wake;
    uint64_t seenGeneration;
};

struct MuxSet {
    std::string name;
    bool waitAll = false;
    std::vector<Member> members;
    uint64_t generation = 0;
    std::vector<Waiter *> waiters;
};

struct MuxTable {
    std::mutex lock;
    std::condition_variable caughtUp; // a waiter has taken a newer snapshot or left
    std::map<HMUX, std::shared_ptr<MuxSet>> sets;
    HMUX next = 1;
};

MuxTable &Muxes()
{
    static MuxTable table;
    // A mux handle is valid in the process that made it: a forked child
    // starts with no sets, with the lock free and a condition variable that
    // no thread of its parent is counted in (its old one could block the
    // child's first notify for ever).
    static const int forkHandlers = pthread_atfork([] { table.lock.lock(); }, [] { table.lock.unlock(); },
                                                   [] {
                                                       table.sets.clear();
                                                       std::construct_at(&table.caughtUp);
                                                       table.lock.unlock();
                                                   });
    (void)forkHandlers;
    return table;
}

bool SameName(const std::string &a, const char *b)
{
    std::string bb = b;
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(),
                                               [](char x, char y) { return kqz::AsciiUpper(x) == kqz::AsciiUpper(y); });
}

// Tells what kind of semaphore h is; the kernel's code when it is none.
APIRET Classify(ULONG h, bool *isEvent)
{
    ULONG count = 0;
    APIRET rc = DosQueryEventSem(h, &count);
    if (rc == NO_ERROR) {
        *isEvent = true;
        return NO_ERROR;
    }
    PID pid = 0;
    TID tid = 0;
    if (DosQueryMutexSem(h, &pid, &tid, &count) == NO_ERROR) {
        *isEvent = false;
        return NO_ERROR;
    }
    return rc;
}

// Tells every waiter of the set that it changed. Called with the table locked.
void WakeWaiters(MuxSet &set)
{
    ++set.generation;
    for (Waiter *w : set.waiters)
        DosPostEventSem(w->wake);
}

struct KernelMux {
    HMUX h = 0;
    ~KernelMux() { Close(); }
    void Close()
    {
        if (h)
            DosCloseMuxWaitSem(h);
        h = 0;
    }
};

// Milliseconds left until the deadline, for a kernel wait.
ULONG Remaining(bool limited, Clock::time_point deadline)
{
    if (!limited)
        return SEM_INDEFINITE_WAIT;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0u : static_cast<ULONG>(std::min<long long>(left, 0xFFFFFFFEll));
}

bool Posted(HEV hev, APIRET *rc)
{
    APIRET w = DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN);
    if (w == NO_ERROR)
        return true;
    if (w != ERROR_TIMEOUT && w != ERROR_SEM_TIMEOUT)
        *rc = w;
    return false;
}

// One waiter's registration with a set, made with the table locked; undone
// on every way out.
class WaitRegistration {
public:
    WaitRegistration(std::shared_ptr<MuxSet> set, Waiter *w) : set_(std::move(set)), w_(w)
    {
        set_->waiters.push_back(w_);
    }
    ~WaitRegistration()
    {
        MuxTable &t = Muxes();
        std::lock_guard lk(t.lock);
        auto &ws = set_->waiters;
        ws.erase(std::remove(ws.begin(), ws.end(), w_), ws.end());
        t.caughtUp.notify_all();
    }
    WaitRegistration(const WaitRegistration &) = delete;
    WaitRegistration &operator=(const WaitRegistration &) = delete;

private:
    std::shared_ptr<MuxSet> set_;
    Waiter *w_;
};

// Runs f, turning an exception (memory, a system error of the C++ run time)
// into a code: none may cross the C interface.
template <class F>
APIRET Guarded(F f)
{
    try {
        return f();
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

APIRET MuxWait(HMUX hmux, ULONG ulTimeout, ULONG *pulUser)
{
    MuxTable &t = Muxes();
    Waiter self{};
    APIRET rc = DosCreateEventSem(nullptr, &self.wake, 0, 0);
    if (rc != NO_ERROR)
        return rc;
    struct WakeCloser {
        HEV h;
        ~WakeCloser() { DosCloseEventSem(h); }
    } wakeCloser{self.wake};

    std::shared_ptr<MuxSet> set;
    std::optional<WaitRegistration> registration;
    {
        std::lock_guard lk(t.lock);
        auto it = t.sets.find(hmux);
        if (it == t.sets.end())
            return ERROR_INVALID_HANDLE;
        set = it->second;
        if (set->members.empty())
            return ERROR_EMPTY_MUXWAIT;
        self.seenGeneration = set->generation;
        registration.emplace(set, &self);
    }

    const bool limited = ulTimeout != SEM_INDEFINITE_WAIT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? ulTimeout : 0);
    KernelMux kmux;
    for (;;) {
        // The reset comes before the snapshot, so a change after the snapshot
        // leaves the wake-up event posted.
        kmux.Close();
        ULONG ignored = 0;
        DosResetEventSem(self.wake, &ignored);
        std::vector<Member> snapshot;
        bool waitAll = false;
        {
            std::lock_guard lk(t.lock);
            snapshot = set->members;
            waitAll = set->waitAll;
            self.seenGeneration = set->generation;
            t.caughtUp.notify_all();
        }
        if (snapshot.empty())
            return ERROR_EMPTY_MUXWAIT;
        const bool allEvents = std::all_of(snapshot.begin(), snapshot.end(), [](const Member &m) { return m.isEvent; });

        if (allEvents) {
            // Wait any: the members and the wake-up event. Wait all: the members
            // not yet posted and the wake-up event, then look at all again.
            std::vector<SEMRECORD> recs;
            std::vector<size_t> index;
            APIRET bad = NO_ERROR;
            for (size_t i = 0; i < snapshot.size(); ++i) {
                if (waitAll && Posted(snapshot[i].rec.hsemCur, &bad))
                    continue;
                if (bad != NO_ERROR)
                    return bad;
                recs.push_back({snapshot[i].rec.hsemCur, static_cast<ULONG>(index.size())});
                index.push_back(i);
            }
            if (recs.empty()) {
                if (pulUser)
                    *pulUser = 0;
                return NO_ERROR;
            }
            const ULONG wakeUser = static_cast<ULONG>(index.size());
            recs.push_back({self.wake, wakeUser});
            rc = DosCreateMuxWaitSem(nullptr, &kmux.h, static_cast<ULONG>(recs.size()), recs.data(), DCMW_WAIT_ANY);
            if (rc != NO_ERROR)
                return rc;
            ULONG user = 0;
            rc = DosWaitMuxWaitSem(kmux.h, Remaining(limited, deadline), &user);
            if (rc == ERROR_TIMEOUT || rc == ERROR_SEM_TIMEOUT)
                return ERROR_TIMEOUT;
            if (rc != NO_ERROR)
                return rc;
            if (user == wakeUser || waitAll)
                continue;
            if (pulUser)
                *pulUser = snapshot[index[user]].rec.ulUser;
            return NO_ERROR;
        }

        // Mutexes: the kernel waits on the snapshot in slices, and the set is
        // looked at between them.
        std::vector<SEMRECORD> recs;
        for (size_t i = 0; i < snapshot.size(); ++i)
            recs.push_back({snapshot[i].rec.hsemCur, static_cast<ULONG>(i)});
        rc = DosCreateMuxWaitSem(nullptr, &kmux.h, static_cast<ULONG>(recs.size()), recs.data(),
                                 waitAll ? DCMW_WAIT_ALL : DCMW_WAIT_ANY);
        if (rc != NO_ERROR)
            return rc;
        for (;;) {
            ULONG left = Remaining(limited, deadline);
            ULONG user = 0;
            rc = DosWaitMuxWaitSem(kmux.h, std::min(left, kMutexSliceMs), &user);
            if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
                if (pulUser)
                    *pulUser = waitAll ? 0 : snapshot[user].rec.ulUser;
                return rc;
            }
            if (rc != ERROR_TIMEOUT && rc != ERROR_SEM_TIMEOUT)
                return rc;
            if (left <= kMutexSliceMs)
                return ERROR_TIMEOUT;
            std::lock_guard lk(t.lock);
            if (set->generation != self.seenGeneration)
                break;
        }
    }
}

APIRET MuxCreate(const char *pszName, HMUX *phmux, ULONG cSemRec, const SEMRECORD *pSemRec, ULONG flAttr)
{
    if (!phmux)
        return ERROR_INVALID_PARAMETER;
    *phmux = 0;
    const bool any = flAttr & DCMW_WAIT_ANY, all = flAttr & DCMW_WAIT_ALL;
    if (any == all || (cSemRec && !pSemRec))
        return ERROR_INVALID_PARAMETER;
    if (pszName && !SameName(std::string(pszName).substr(0, 7), "\\SEM32\\"))
        return ERROR_INVALID_NAME;
    auto set = std::make_shared<MuxSet>();
    set->waitAll = all;
    if (pszName)
        set->name = pszName;
    for (ULONG i = 0; i < cSemRec; ++i) {
        Member m{pSemRec[i], false};
        APIRET rc = Classify(m.rec.hsemCur, &m.isEvent);
        if (rc != NO_ERROR)
            return rc;
        for (const Member &o : set->members)
            if (o.rec.hsemCur == m.rec.hsemCur)
                return ERROR_INVALID_PARAMETER;
        set->members.push_back(m);
    }
    MuxTable &t = Muxes();
    std::lock_guard lk(t.lock);
    if (pszName)
        for (const auto &[h, other] : t.sets)
            if (!other->name.empty() && SameName(other->name, pszName))
                return ERROR_DUPLICATE_NAME;
    HMUX h = t.next++;
    if (t.next == 0)
        t.next = 1;
    t.sets.emplace(h, std::move(set));
    *phmux = h;
    return NO_ERROR;
}

APIRET MuxAdd(HMUX hmux, const SEMRECORD *pSemRec)
{
    if (!pSemRec)
        return ERROR_INVALID_PARAMETER;
    Member m{*pSemRec, false};
    APIRET rc = Classify(m.rec.hsemCur, &m.isEvent);
    if (rc != NO_ERROR)
        return rc;
    MuxTable &t = Muxes();
    std::lock_guard lk(t.lock);
    auto it = t.sets.find(hmux);
    if (it == t.sets.end())
        return ERROR_INVALID_HANDLE;
    MuxSet &set = *it->second;
    for (const Member &o : set.members)
        if (o.rec.hsemCur == m.rec.hsemCur)
            return ERROR_INVALID_PARAMETER;
    set.members.push_back(m);
    WakeWaiters(set);
    return NO_ERROR;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- mutexes

KQZAPI APIRET SemCreateMtxSem(const char *pszName, HMTX *phmtx)
{
    if (!phmtx)
        return ERROR_INVALID_PARAMETER;
    *phmtx = 0;
    HMTX h = 0;
    APIRET rc = DosCreateMutexSem(pszName, &h, DC_SEM_SHARED, 0);
    if (rc == NO_ERROR)
        *phmtx = h;
    return rc;
}

KQZAPI APIRET SemOpenMtxSem(const char *pszName, HMTX *phmtx)
{
    if (!phmtx)
        return ERROR_INVALID_PARAMETER;
    HMTX h = pszName ? 0 : *phmtx;
    APIRET rc = DosOpenMutexSem(pszName, &h);
    // With "owner died" the kernel has opened it; the caller decides what to
    // make of the state the dead holder left, and closes it as usual.
    *phmtx = (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) ? h : 0;
    return rc;
}

KQZAPI APIRET SemMtxSemRequest(HMTX hmtx, ULONG ulTimeout, const char *)
{
    APIRET rc = DosRequestMutexSem(hmtx, ulTimeout);
    return rc == ERROR_SEM_TIMEOUT ? ERROR_TIMEOUT : rc;
}

KQZAPI APIRET SemMtxSemClear(HMTX hmtx, const char *)
{
    return DosReleaseMutexSem(hmtx);
}

KQZAPI APIRET SemMtxSemClose(HMTX hmtx)
{
    return hmtx ? DosCloseMutexSem(hmtx) : NO_ERROR;
}

// ---------------------------------------------------------------- events

KQZAPI APIRET SemCreateEventSem(const char *pszName, HEV *phev, ULONG flAttr, ULONG fState)
{
    if (!phev)
        return ERROR_INVALID_PARAMETER;
    *phev = 0;
    HEV h = 0;
    APIRET rc = DosCreateEventSem(pszName, &h, flAttr & DC_SEM_SHARED, fState ? 1 : 0);
    if (rc != NO_ERROR)
        return rc;
    if (fState) {
        ULONG count = 0;
        rc = DosResetEventSem(h, &count);
        if (rc != NO_ERROR && rc != ERROR_ALREADY_RESET) {
            DosCloseEventSem(h);
            return rc;
        }
    }
    *phev = h;
    return NO_ERROR;
}

KQZAPI APIRET SemPostEventSem(HEV hev)
{
    APIRET rc = DosPostEventSem(hev);
    return rc == ERROR_ALREADY_POSTED ? NO_ERROR : rc;
}

KQZAPI APIRET SemResetEventSem(HEV hev)
{
    ULONG count = 0;
    APIRET rc = DosResetEventSem(hev, &count);
    return rc == ERROR_ALREADY_RESET ? NO_ERROR : rc;
}

KQZAPI APIRET SemWaitEventSem(HEV hev, ULONG ulTimeout)
{
    APIRET rc = DosWaitEventSem(hev, ulTimeout);
    return rc == ERROR_SEM_TIMEOUT ? ERROR_TIMEOUT : rc;
}

KQZAPI APIRET SemCloseEventSem(HEV hev)
{
    return DosCloseEventSem(hev);
}

// ---------------------------------------------------------------- mux-wait sets

KQZAPI APIRET SemMuxCreateSem(const char *pszName, HMUX *phmux, ULONG cSemRec, const SEMRECORD *pSemRec, ULONG flAttr)
{
    return Guarded([&] { return MuxCreate(pszName, phmux, cSemRec, pSemRec, flAttr); });
}

KQZAPI APIRET SemMuxAddSem(HMUX hmux, const SEMRECORD *pSemRec)
{
    return Guarded([&] { return MuxAdd(hmux, pSemRec); });
}
KQZAPI APIRET SemMuxDeleteSem(HMUX hmux, ULONG hsem)
{
    MuxTable &t = Muxes();
    std::unique_lock lk(t.lock);
    auto it = t.sets.find(hmux);
    if (it == t.sets.end())
        return ERROR_INVALID_HANDLE;
    std::shared_ptr<MuxSet> set = it->second;
    auto m = std::find_if(set->members.begin(), set->members.end(),
                          [hsem](const Member &o) { return o.rec.hsemCur == hsem; });
    if (m == set->members.end())
        return ERROR_INVALID_HANDLE;
    set->members.erase(m);
    WakeWaiters(*set);
    const uint64_t gen = set->generation;
    t.caughtUp.wait_for(lk, kDeleteGrace, [&] {
        return std::all_of(set->waiters.begin(), set->waiters.end(),
                           [gen](const Waiter *w) { return w->seenGeneration >= gen; });
    });
    return NO_ERROR;
}

KQZAPI APIRET SemMuxQuerySem(HMUX hmux, ULONG *pcSemRec)
{
    if (!pcSemRec)
        return ERROR_INVALID_PARAMETER;
    MuxTable &t = Muxes();
    std::lock_guard lk(t.lock);
    auto it = t.sets.find(hmux);
    if (it == t.sets.end())
        return ERROR_INVALID_HANDLE;
    *pcSemRec = static_cast<ULONG>(it->second->members.size());
    return NO_ERROR;
}

KQZAPI APIRET SemMuxWaitSem(HMUX hmux, ULONG ulTimeout, ULONG *pulUser)
{
    return Guarded([&] { return MuxWait(hmux, ulTimeout, pulUser); });
}

KQZAPI APIRET SemMuxCloseSem(HMUX hmux)
{
    MuxTable &t = Muxes();
    std::lock_guard lk(t.lock);
    auto it = t.sets.find(hmux);
    if (it == t.sets.end())
        return ERROR_INVALID_HANDLE;
    if (!it->second->waiters.empty())
        return ERROR_SEM_BUSY;
    t.sets.erase(it);
    return NO_ERROR;
}

} // extern "C"
