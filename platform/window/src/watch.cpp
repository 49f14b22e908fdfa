/*
 * The watch service (kqz/win_watch.h).
 *
 * The process of a watched window keeps the watches of its windows and tells
 * each event where it happens: a post of the watch's message when the window
 * to notify is its own, else a post of the layer's own event message to that
 * window's process, which turns it into the watch's message there. So a
 * watch of a window of another process is kept twice: in the watched
 * window's process (asked by a post of the layer's own add message) and in
 * the watcher's, which alone knows the watch's message and watches the other
 * process's end (a pidfd: a process that ends without destroying its windows
 * tells nobody). The watcher drops its record when the destruction is told,
 * so a destruction is told once, whichever way it comes.
 *
 * The layer's own messages travel only between processes, as posts do, and
 * so only from the installation's owner: they never reach a window procedure.
 */
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "winimpl.h"
#include "xproc.h"

namespace kqz::win::watch {
namespace {

// The layer's own messages between processes, beyond every 16-bit message number.
constexpr ULONG kAdd = 0xFFFF5701u;    // to the watched window: mp1 notify | flags << 32, mp2 message
constexpr ULONG kRemove = 0xFFFF5702u; // to the watched window: mp1 notify
constexpr ULONG kEvent = 0xFFFF5703u;  // to the window to notify: mp1 watched, mp2 the event
// To the window to notify, from the watched window's process, for a watch asked there: its
// process keeps the watcher's record (mp1 watched | flags << 32, mp2 message), or drops it.
constexpr ULONG kKeep = 0xFFFF5704u;
constexpr ULONG kDrop = 0xFFFF5705u; // mp1 watched
constexpr ULONG kAll = WW_DESTROYED | WW_SHOWN | WW_HIDDEN;
constexpr int kLookMs = 200; // how often the watcher looks at its table again

// A watch of a window of this process.
struct Watch {
    HWND watched, notify;
    ULONG msg, flags;
};
// A watch this process made of a window of another.
struct Far {
    HWND watched, notify;
    ULONG msg, flags;
    PID pid;
    int pidfd; // -1 when the system gives none: the process is then looked at by its pid
};

// The tables are never destroyed: the monitor thread may look at them while the process ends.
struct Tables {
    std::mutex lock;
    std::vector<Watch> watches;
    std::vector<Far> fars;
    PID monitorPid = 0;
    bool ending = false; // the process ends: the monitor tells nothing more
};
Tables &T()
{
    static auto *t = new Tables;
    return *t;
}
std::mutex &lock = T().lock;
std::vector<Watch> &watches = T().watches;
std::vector<Far> &fars = T().fars;

bool Here(HWND h)
{
    auto lk = Lock();
    return Find(h) != nullptr;
}

int OpenPidFd(PID pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

// Without a pidfd: whether the process is gone, or ended and not yet waited for.
bool Ended(PID pid)
{
    if (kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

void TellHere(HWND notify, ULONG msg, HWND watched, ULONG event)
{
    WinPostMsg(notify, msg, MPFROMHWND(watched), MPFROMLONG(event));
}

// The watcher's side: told of a far window's end by its process's.
void FarEnded(std::vector<Far> &ended)
{
    for (const Far &f : ended) {
        if (f.pidfd >= 0)
            close(f.pidfd);
        if (f.flags & WW_DESTROYED)
            TellHere(f.notify, f.msg, f.watched, WW_DESTROYED);
    }
}

void EndMonitor()
{
    std::lock_guard lk(lock);
    T().ending = true;
}

void Monitor()
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Far> ended;
        {
            std::lock_guard lk(lock);
            if (T().ending)
                return;
            for (auto it = fars.begin(); it != fars.end();) {
                if (it->pidfd < 0 && Ended(it->pid)) {
                    ended.push_back(*it);
                    it = fars.erase(it);
                    continue;
                }
                if (it->pidfd >= 0)
                    fds.push_back(pollfd{it->pidfd, POLLIN, 0});
                ++it;
            }
        }
        FarEnded(ended);
        ended.clear();
        if (poll(fds.data(), fds.size(), kLookMs) <= 0)
            continue;
        {
            std::lock_guard lk(lock);
            if (T().ending)
                return;
            for (const pollfd &p : fds) {
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                for (auto it = fars.begin(); it != fars.end();) {
                    if (it->pidfd == p.fd) {
                        ended.push_back(*it);
                        it = fars.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        FarEnded(ended);
    }
}

void EnsureMonitor() // under lock
{
    const PID self = static_cast<PID>(getpid());
    if (T().monitorPid == self)
        return;
    T().monitorPid = self;
    static const bool ends = std::atexit(EndMonitor) == 0;
    (void)ends;
    std::thread(Monitor).detach();
}

// Drops the watcher's record of a watch (under lock).
bool DropFar(HWND watched, HWND notify)
{
    bool found = false;
    for (auto it = fars.begin(); it != fars.end();) {
        if (it->watched == watched && it->notify == notify) {
            if (it->pidfd >= 0)
                close(it->pidfd);
            it = fars.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

// Tells one event of a watch kept here.
bool Tell(const Watch &w, ULONG event)
{
    if (!(w.flags & event))
        return true;
    if (Here(w.notify)) {
        TellHere(w.notify, w.msg, w.watched, event);
        return true;
    }
    return xproc::Post(w.notify, kEvent, MPFROMHWND(w.watched), MPFROMLONG(event));
}

} // namespace

void Shown(HWND h, bool shown)
{
    std::vector<Watch> mine;
    {
        std::lock_guard lk(lock);
        for (const Watch &w : watches)
            if (w.watched == h)
                mine.push_back(w);
    }
    for (const Watch &w : mine)
        if (!Tell(w, shown ? WW_SHOWN : WW_HIDDEN)) {
            // The window to notify is gone with its process: the watch goes too.
            std::lock_guard lk(lock);
            std::erase_if(watches, [&](const Watch &x) { return x.watched == w.watched && x.notify == w.notify; });
        }
}

void Destroyed(HWND h)
{
    std::vector<Watch> mine;
    std::vector<Far> farsOfIt;
    {
        std::lock_guard lk(lock);
        for (const Watch &w : watches)
            if (w.watched == h)
                mine.push_back(w);
        // Watches told to h, or of h, end with it.
        std::erase_if(watches, [h](const Watch &w) { return w.watched == h || w.notify == h; });
        for (auto it = fars.begin(); it != fars.end();) {
            if (it->notify == h) {
                farsOfIt.push_back(*it);
                it = fars.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Watch &w : mine)
        Tell(w, WW_DESTROYED);
    for (const Far &f : farsOfIt) {
        if (f.pidfd >= 0)
            close(f.pidfd);
        xproc::Post(f.watched, kRemove, MPFROMHWND(f.notify), MPVOID);
    }
}

bool Received(HWND h, ULONG msg, uint64_t mp1, uint64_t mp2)
{
    if (msg == kAdd) {
        const Watch w{h, static_cast<HWND>(mp1 & 0xFFFFFFFFu), static_cast<ULONG>(mp2),
                      static_cast<ULONG>(mp1 >> 32) & kAll};
        if (!Here(h) || !w.flags)
            return true;
        std::lock_guard lk(lock);
        std::erase_if(watches, [&](const Watch &x) { return x.watched == h && x.notify == w.notify; });
        watches.push_back(w);
        return true;
    }
    if (msg == kRemove) {
        std::lock_guard lk(lock);
        std::erase_if(watches, [&](const Watch &x) { return x.watched == h && x.notify == HWND(mp1); });
        return true;
    }
    if (msg == kKeep) {
        const HWND watched = static_cast<HWND>(mp1 & 0xFFFFFFFFu);
        const ULONG flags = static_cast<ULONG>(mp1 >> 32) & kAll;
        const PID pid = xproc::ProcessOf(watched);
        if (!Here(h) || !flags || !pid)
            return true;
        const int pidfd = OpenPidFd(pid);
        std::lock_guard lk(lock);
        DropFar(watched, h);
        fars.push_back(Far{watched, h, static_cast<ULONG>(mp2), flags, pid, pidfd});
        EnsureMonitor();
        return true;
    }
    if (msg == kDrop) {
        std::lock_guard lk(lock);
        DropFar(static_cast<HWND>(mp1), h);
        return true;
    }
    if (msg == kEvent) {
        const HWND watched = static_cast<HWND>(mp1);
        const ULONG event = static_cast<ULONG>(mp2);
        std::optional<Far> found;
        {
            std::lock_guard lk(lock);
            auto it = std::find_if(fars.begin(), fars.end(),
                                   [&](const Far &f) { return f.watched == watched && f.notify == h; });
            if (it == fars.end())
                return true; // no longer watched here (or never: the watcher alone knows its watches)
            found = *it;
            if (event == WW_DESTROYED) {
                if (it->pidfd >= 0)
                    close(it->pidfd);
                fars.erase(it);
            }
        }
        if (found->flags & event)
            TellHere(h, found->msg, watched, event);
        return true;
    }
    return false;
}

} // namespace kqz::win::watch

using namespace kqz::win;

KQZ_BEGIN_C

BOOL WinWatchWindow(HWND hwndWatched, HWND hwndNotify, ULONG msg, ULONG flWatch)
{
    flWatch &= watch::kAll;
    if (!flWatch || !hwndWatched || !hwndNotify)
        return FALSE;
    if (!watch::Here(hwndNotify) && !xproc::Published(hwndNotify))
        return FALSE;
    if (watch::Here(hwndWatched)) {
        // A window to notify in another process: that process keeps the watcher's record,
        // which turns the events into the watch's message there and sees this one's end.
        if (!watch::Here(hwndNotify)) {
            const uint64_t keep = uint64_t{hwndWatched} | uint64_t{flWatch} << 32;
            if (!xproc::Post(hwndNotify, watch::kKeep, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(keep)),
                             MPFROMLONG(msg)))
                return FALSE;
        }
        std::lock_guard lk(watch::lock);
        std::erase_if(watch::watches,
                      [&](const watch::Watch &x) { return x.watched == hwndWatched && x.notify == hwndNotify; });
        watch::watches.push_back(watch::Watch{hwndWatched, hwndNotify, msg, flWatch});
        return TRUE;
    }
    const PID pid = xproc::ProcessOf(hwndWatched);
    if (!pid || pid == static_cast<PID>(getpid()))
        return FALSE;
    const int pidfd = watch::OpenPidFd(pid);
    {
        std::lock_guard lk(watch::lock);
        watch::DropFar(hwndWatched, hwndNotify);
        watch::fars.push_back(watch::Far{hwndWatched, hwndNotify, msg, flWatch, pid, pidfd});
        watch::EnsureMonitor();
    }
    const uint64_t add = uint64_t{hwndNotify} | uint64_t{flWatch} << 32;
    if (!xproc::Post(hwndWatched, watch::kAdd, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(add)),
                     MPFROMLONG(msg))) {
        WinUnwatchWindow(hwndWatched, hwndNotify);
        return FALSE;
    }
    return TRUE;
}

BOOL WinUnwatchWindow(HWND hwndWatched, HWND hwndNotify)
{
    bool found = false, far = false;
    const bool notifyHere = watch::Here(hwndNotify);
    {
        std::lock_guard lk(watch::lock);
        found = std::erase_if(watch::watches, [&](const watch::Watch &x) {
                    return x.watched == hwndWatched && x.notify == hwndNotify;
                }) > 0;
        far = watch::DropFar(hwndWatched, hwndNotify);
    }
    if (far)
        xproc::Post(hwndWatched, watch::kRemove, MPFROMHWND(hwndNotify), MPVOID);
    if (found && !notifyHere)
        xproc::Post(hwndNotify, watch::kDrop, MPFROMHWND(hwndWatched), MPVOID);
    return found || far ? TRUE : FALSE;
}

ULONG WinQueryRootWindows(WWWINDOW *aWindows, ULONG cMax)
{
    const auto found = xproc::TopWindowsOfOthers();
    for (ULONG i = 0; i < cMax && aWindows && i < found.size(); ++i) {
        WWWINDOW &w = aWindows[i];
        w = WWWINDOW{};
        w.hwnd = found[i].hwnd;
        w.pid = found[i].pid;
        w.id = found[i].id;
        const size_t n = std::min(found[i].title.size(), sizeof w.szTitle - 1);
        std::memcpy(w.szTitle, found[i].title.data(), n);
    }
    return static_cast<ULONG>(found.size());
}

KQZ_END_C
