// Mutex, event and mux-wait semaphores, within a process and across real processes.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../src/rootns.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast truncates to whole milliseconds, so 199.9 ms counts as 199. A check such as
// EXPECT_GE(MsSince(t0), 200) therefore passes only when the full 200 ms have gone by on the
// monotonic clock.
long long MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A one-way signal between processes that does not depend on the semaphores under test.
class Pipe {
public:
    // Build the pipe before the fork, so that parent and child share both ends; O_CLOEXEC acts on
    // exec and leaves a plain fork alone. If pipe2 fails, both ends stay -1: poll ignores a
    // negative descriptor, so Wait then runs out its time and answers false.
    Pipe()
    {
        if (pipe2(fd_, O_CLOEXEC) != 0)
            fd_[0] = fd_[1] = -1;
    }
    ~Pipe()
    {
        for (int fd : fd_)
            if (fd >= 0)
                close(fd);
    }
    // A copy would close the same descriptor numbers a second time, by when they may belong to
    // something else.
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    // One byte is one signal. Bytes stay in the pipe until read, so a signal sent before the other
    // side calls Wait is not lost, and signals from several processes can be counted by as many
    // Waits.
    void Signal() const
    {
        char c = 'x';
        [[maybe_unused]] ssize_t n = write(fd_[1], &c, 1);
    }
    // Takes exactly one byte, so one Signal satisfies one Wait. The waiter holds a write end
    // itself, so the death of the signalling process gives no end-of-file: a signal that never
    // comes shows as false after `ms`, not as a hang.
    bool Wait(int ms = 20000) const
    {
        pollfd p{fd_[0], POLLIN, 0};
        char c;
        return poll(&p, 1, ms) == 1 && read(fd_[0], &c, 1) == 1;
    }

private:
    int fd_[2];
};

// True once the process is in the given state: 'S' sleeping (here: blocked in
// a semaphore wait after its last signal), 'T' stopped.
bool WaitUntilInState(pid_t pid, char state)
{
    // 2000 looks, 5 ms apart, give the process about 10 seconds to reach the state.
    for (int i = 0; i < 2000; ++i) {
        // A process that has been reaped has no stat file. The string is then empty, no
        // parenthesis is found, and the loop goes on until it gives up with false.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The second field is the program name in parentheses, and that name may itself hold
        // spaces or parentheses. Searching from the end finds the real closing one: in "12 (a) b)
        // S 1" the state is the character two places after the last ')'.
        size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == state)
            return true;
        usleep(5000);
    }
    return false;
}

// The semaphore files in the current root's namespace folder.
std::set<std::string> SemFiles()
{
    std::set<std::string> names;
    std::error_code ec;
    // With the error code overload a folder that cannot be opened yields an empty range instead of
    // an exception, so a folder that does not exist yet counts as holding no semaphore files.
    for (const auto &e : std::filesystem::directory_iterator(kqz::ns::ShmDir(), ec)) {
        std::string n = e.path().filename().string();
        if (n.rfind("SEM", 0) == 0)
            names.insert(n);
    }
    return names;
}

// Anonymous shared memory that forked children see, for counters and results.
template <typename T>
class SharedValue {
public:
    // Create the value before forking: the shared mapping is what lets a child's writes reach the
    // parent, where ordinary memory would be copied on write. T must make sense in each process,
    // so it should hold plain data and no pointers to private memory.
    SharedValue()
        : p_(static_cast<T *>(mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
        *p_ = T{};
    }
    // Unmaps the page in the calling process alone; other processes keep their own mapping of it.
    ~SharedValue() { munmap(p_, sizeof(T)); }
    SharedValue(const SharedValue &) = delete;
    SharedValue &operator=(const SharedValue &) = delete;
    // Hands out a writable reference without any locking. Callers have to order their accesses
    // themselves, as the counter test does with the mutex it is testing.
    T &operator*() const { return *p_; }

private:
    T *p_;
};

} // namespace

// In a forked child: ends it with `step` as its exit status when the call answers otherwise.
#define CHILD_CHECK(step, call, want)                                                                          \
    do {                                                                                                       \
        APIRET rc_ = (call);                                                                                   \
        if (rc_ != static_cast<APIRET>(want)) {                                                                \
            std::fprintf(stderr, "child step %d: %s = %u, want %u\n", step, #call, static_cast<unsigned>(rc_), \
                         static_cast<unsigned>(want));                                                         \
            return step;                                                                                       \
        }                                                                                                      \
    } while (0)

// Works by `return`, so it belongs directly in the function given to ForkChild. The step must not
// be 0, which the parent reads as success. Children use these macros and not gtest's, because a
// failure recorded in a child's copy of gtest would not reach the parent.
#define CHILD_TRUE(step, cond)                                                 \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::fprintf(stderr, "child step %d: %s is false\n", step, #cond); \
            return step;                                                       \
        }                                                                      \
    } while (0)

using MutexSem = FreshRoot;
using EventSem = FreshRoot;
using MuxWaitSem = FreshRoot;
using SemNames = FreshRoot;

constexpr const char *kRunMutex = "\\SEM32\\KT\\RUN";

// Starts a process that creates kRunMutex, takes it and sleeps until killed.
static pid_t StartHolder(const Pipe &held)
{
    // The child neither releases nor closes the mutex, so its death leaves it both owned and open.
    return ForkChild([&] {
        HMTX h = 0;
        CHILD_CHECK(1, DosCreateMutexSem(kRunMutex, &h, 0, 0), NO_ERROR);
        CHILD_CHECK(2, DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
        // Signalled only after the request succeeded: a parent back from held.Wait() knows that
        // the mutex exists and has an owner.
        held.Signal();
        // pause() returns after a signal whose handler returns, hence the loop.
        for (;;)
            pause();
        return 3;
    });
}

// The death happens while another process is blocked in the request. The requester opens the mutex
// while the holder is alive, so the open itself answers NO_ERROR and the news comes with the
// request.
TEST_F(MutexSem, HolderKilledHandsMutexToWaitingRequesterWithOwnerDied)
{
    Pipe held, waiting;
    pid_t holder = StartHolder(held);
    ASSERT_TRUE(held.Wait());
    pid_t requester = ForkChild([&] {
        HMTX h = 0;
        CHILD_CHECK(1, DosOpenMutexSem(kRunMutex, &h), NO_ERROR);
        waiting.Signal();
        // ERROR_SEM_OWNER_DIED is an answer with ownership, not a refusal: the query that follows
        // finds this thread as the owner with a count of 1, and the mutex has to be released as
        // after NO_ERROR.
        CHILD_CHECK(2, DosRequestMutexSem(h, 30000), ERROR_SEM_OWNER_DIED);
        PID pid = 0;
        TID tid = 0;
        ULONG count = 0;
        CHILD_CHECK(3, DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
        CHILD_TRUE(4, pid == static_cast<PID>(getpid()) && tid == static_cast<TID>(gettid()));
        CHILD_TRUE(5, count == 1);
        CHILD_CHECK(6, DosReleaseMutexSem(h), NO_ERROR);
        // Releasing after the bad news has cleared it, so the next request is an ordinary success
        // and not a second report of the death.
        CHILD_CHECK(7, DosRequestMutexSem(h, 0), NO_ERROR);
        CHILD_CHECK(8, DosReleaseMutexSem(h), NO_ERROR);
        CHILD_CHECK(9, DosCloseMutexSem(h), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(waiting.Wait());
    // The requester signals before it makes the request, so the pipe alone does not prove that it
    // is waiting. Killing the holder too early would test a request made after the death, not the
    // waking of a blocked one.
    ASSERT_TRUE(WaitUntilInState(requester, 'S'));
    kill(holder, SIGKILL);
    // WaitChild gives 128 plus the signal number for a killed child: 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
    EXPECT_EQ(WaitChild(requester), 0);

    // Repaired: a newcomer opens it without news of a death.
    HMTX h = 0;
    // The requester has closed its handle, but the name can still be opened, since the killed
    // holder never closed its own.
    EXPECT_EQ(DosOpenMutexSem(kRunMutex, &h), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

// Here nobody waits when the holder dies, so the first to learn of it is a later open. The holder
// is reaped before the new process starts, which makes sure it has fully ended.
TEST_F(MutexSem, OpenAfterHolderDiedAnswersOwnerDiedWithHandleOpen)
{
    Pipe held;
    pid_t holder = StartHolder(held);
    ASSERT_TRUE(held.Wait());
    kill(holder, SIGKILL);
    ASSERT_EQ(WaitChild(holder), 128 + SIGKILL);

    pid_t fresh = ForkChild([&] {
        HMTX h = 0;
        // The open reports the death and still gives a usable handle. A caller that takes every
        // nonzero answer for a failed open would leave that handle unclosed.
        CHILD_CHECK(1, DosOpenMutexSem(kRunMutex, &h), ERROR_SEM_OWNER_DIED);
        CHILD_TRUE(2, h != 0);
        PID pid = 0;
        TID tid = 0;
        ULONG count = 0;
        CHILD_CHECK(3, DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
        // Opening changes nothing about the ownership: the query still names the dead process,
        // with its count of 1, until someone requests the mutex.
        CHILD_TRUE(4, pid == static_cast<PID>(holder) && count == 1);
        // The open's answer does not use up the news. The request reports the death once more, and
        // this time the caller becomes the owner, which is why the release after it succeeds.
        CHILD_CHECK(5, DosRequestMutexSem(h, 0), ERROR_SEM_OWNER_DIED);
        CHILD_CHECK(6, DosReleaseMutexSem(h), NO_ERROR);
        CHILD_CHECK(7, DosCloseMutexSem(h), NO_ERROR);
        return 0;
    });
    EXPECT_EQ(WaitChild(fresh), 0);
}

// The same sequence runs on a named, an unnamed shared and a private mutex, which must all answer
// alike.
TEST_F(MutexSem, NestedRequestsNeedAsManyReleases)
{
    struct Case {
        const char *what;
        const char *name;
        ULONG attr;
    } cases[] = {
        {"named", "\\SEM32\\KT\\NEST", 0},
        {"unnamed shared", nullptr, DC_SEM_SHARED},
        {"private", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HMTX h = 0;
        ASSERT_EQ(DosCreateMutexSem(c.name, &h, c.attr, 0), NO_ERROR);
        // For the thread that owns the mutex the timeout plays no part: all three requests succeed
        // and raise the count from 0 to 3. The list is braced directly in the loop, so its values
        // must have one type, hence 1000u.
        for (ULONG timeout : {SEM_INDEFINITE_WAIT, SEM_IMMEDIATE_RETURN, 1000u})
            EXPECT_EQ(DosRequestMutexSem(h, timeout), NO_ERROR);
        PID pid = 0;
        TID tid = 0;
        ULONG count = 0;
        EXPECT_EQ(DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
        EXPECT_EQ(pid, static_cast<PID>(getpid()));
        EXPECT_EQ(tid, static_cast<TID>(gettid()));
        EXPECT_EQ(count, 3u);
        // Closing is refused while the mutex is held, and the handle survives the refusal: the
        // three releases below still use it.
        EXPECT_EQ(DosCloseMutexSem(h), ERROR_SEM_BUSY);

        // Ownership belongs to a thread, not to the process: a second thread using the same handle
        // can neither release the mutex nor take it. The join comes before the releases, so both
        // answers are given while the count is still 3.
        std::thread other([&] {
            EXPECT_EQ(DosReleaseMutexSem(h), ERROR_NOT_OWNER);
            EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_TIMEOUT);
        });
        other.join();

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
        // Three requests took three releases; a fourth finds no owner and is refused instead of
        // driving the count below zero.
        EXPECT_EQ(DosReleaseMutexSem(h), ERROR_NOT_OWNER);
        EXPECT_EQ(DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
        // A free mutex is reported with 0 for process, thread and count. The variables held the
        // owner's values from the query above, so the zeros must have been written by this one.
        EXPECT_EQ(pid, 0u);
        EXPECT_EQ(tid, 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
        EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_INVALID_HANDLE);
    }
}

// Contention is tried in both directions: first the child finds the mutex held by the parent, then
// the parent finds it held by the child.
TEST_F(MutexSem, HeldByAnotherProcessTimesOut)
{
    HMTX h = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\KT\\HELD", &h, 0, 1), NO_ERROR); // created owned
    Pipe checked, held, release;
    // Read before the fork, because getpid() inside the child would give the child's own id.
    pid_t me = getpid();
    pid_t other = ForkChild([&] {
        HMTX c = 0;
        CHILD_CHECK(1, DosOpenMutexSem("\\SEM32\\KT\\HELD", &c), NO_ERROR);
        CHILD_CHECK(2, DosRequestMutexSem(c, 0), ERROR_TIMEOUT);
        PID pid = 0;
        ULONG count = 0;
        // The thread id is not wanted here, and a null pointer in its place is accepted.
        CHILD_CHECK(3, DosQueryMutexSem(c, &pid, nullptr, &count), NO_ERROR);
        CHILD_TRUE(4, pid == static_cast<PID>(me) && count == 1);
        checked.Signal();
        // The parent still owns the mutex when this wait is allowed to start, and releases it
        // after the `checked` signal. Whether the child is already blocked by then or arrives
        // later, it must end up as the owner.
        CHILD_CHECK(5, DosRequestMutexSem(c, SEM_INDEFINITE_WAIT), NO_ERROR);
        held.Signal();
        CHILD_TRUE(6, release.Wait());
        CHILD_CHECK(7, DosReleaseMutexSem(c), NO_ERROR);
        CHILD_CHECK(8, DosCloseMutexSem(c), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(checked.Wait());
    EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    // Without this wait the parent's immediate request below could win the mutex back before the
    // child has it, and the expected timeout would not come.
    ASSERT_TRUE(held.Wait());

    EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_TIMEOUT);
    auto t0 = Clock::now();
    EXPECT_EQ(DosRequestMutexSem(h, 200), ERROR_TIMEOUT);
    // The wait may last longer than asked on a busy machine but must not end early, so only the
    // lower bound is checked.
    EXPECT_GE(MsSince(t0), 200);

    // The signal does not release the mutex, it lets the child do so in its own time; the parent's
    // indefinite request covers the gap.
    release.Signal();
    EXPECT_EQ(DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_EQ(WaitChild(other), 0);
    EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

// Six threads in three processes add to one plain counter. The mutex is the only thing that orders
// them, so a lapse in exclusion shows as a total that is too small.
TEST_F(MutexSem, ExcludesThreadsOfSeveralProcesses)
{
    constexpr int kProcesses = 3, kThreads = 2, kRounds = 1000;
    SharedValue<long> counter;
    HMTX h = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\KT\\COUNT", &h, 0, 0), NO_ERROR);
    // Runs the threads of one process and returns how many calls failed. The caller passes the
    // handle, because each process uses one it opened or created itself.
    auto work = [&counter](HMTX m) {
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    if (DosRequestMutexSem(m, SEM_INDEFINITE_WAIT) != NO_ERROR) {
                        ++failures;
                        // A failed request means no ownership, so the round neither touches the
                        // counter nor releases the mutex.
                        continue;
                    }
                    // Read and write are kept apart on purpose. Yielding between them in rounds 0,
                    // 64, ... 960, 16 times per thread, gives others a chance to run inside the
                    // gap; if two threads were let in, both could read 7 and both write 8.
                    long v = *counter;
                    if (i % 64 == 0)
                        sched_yield();
                    *counter = v + 1;
                    if (DosReleaseMutexSem(m) != NO_ERROR)
                        ++failures;
                }
            });
        for (auto &t : threads)
            t.join();
        return failures.load();
    };
    std::vector<pid_t> children;
    // Starts at 1 because this process is one of the three. The children are forked before work(h)
    // starts threads here: fork copies only the calling thread, and a lock held by another would
    // stay locked in the child.
    for (int p = 1; p < kProcesses; ++p)
        children.push_back(ForkChild([&] {
            HMTX c = 0;
            CHILD_CHECK(1, DosOpenMutexSem("\\SEM32\\KT\\COUNT", &c), NO_ERROR);
            CHILD_TRUE(2, work(c) == 0);
            CHILD_CHECK(3, DosCloseMutexSem(c), NO_ERROR);
            return 0;
        }));
    EXPECT_EQ(work(h), 0);
    for (pid_t c : children)
        EXPECT_EQ(WaitChild(c), 0);
    // 3 processes * 2 threads * 1000 rounds = 6000. Any lost update leaves the counter below that.
    EXPECT_EQ(*counter, long{kProcesses} * kThreads * kRounds);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

// The table runs against one existing mutex and one existing event. Its calls are all refused, and
// the checks after it rely on that: the mutex must still have exactly the one open from its
// creation.
TEST_F(SemNames, CreateAndOpenAnswers)
{
    HMTX mtx = 0;
    HEV ev = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\KT\\TAKEN", &mtx, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\EVENT", &ev, 0, 0), NO_ERROR);
    struct Case {
        const char *what;
        std::function<APIRET()> call;
        APIRET want;
    } cases[] = {
        {"same name again",
         [] {
             HMTX h;
             return DosCreateMutexSem("\\SEM32\\KT\\TAKEN", &h, 0, 0);
         },
         ERROR_DUPLICATE_NAME},
        {"names ignore case",
         [] {
             // The name differs from the existing one in letter case alone and still collides.
             HMTX h;
             return DosCreateMutexSem("\\sem32\\kt\\taken", &h, 0, 0);
         },
         ERROR_DUPLICATE_NAME},
        {"events share the names",
         [] {
             // Mutexes and events draw on one set of names, so a name taken by a mutex is a
             // duplicate for an event too.
             HEV h;
             return DosCreateEventSem("\\SEM32\\KT\\TAKEN", &h, 0, 0);
         },
         ERROR_DUPLICATE_NAME},
        {"other prefix",
         [] {
             HMTX h;
             return DosCreateMutexSem("\\QUEUES\\KT\\X", &h, 0, 0);
         },
         ERROR_INVALID_NAME},
        {"no leading backslash",
         [] {
             HEV h;
             return DosCreateEventSem("SEM32\\KT\\X", &h, 0, 0);
         },
         ERROR_INVALID_NAME},
        {"prefix alone",
         [] {
             // The prefix is right but nothing follows it. That is a malformed name, not a
             // well-formed one that happens to be missing.
             HMTX h;
             return DosOpenMutexSem("\\SEM32\\", &h);
         },
         ERROR_INVALID_NAME},
        {"missing name",
         [] {
             HMTX h;
             return DosOpenMutexSem("\\SEM32\\KT\\NONE", &h);
         },
         ERROR_SEM_NOT_FOUND},
        {"missing event",
         [] {
             HEV h;
             return DosOpenEventSem("\\SEM32\\KT\\NONE", &h);
         },
         ERROR_SEM_NOT_FOUND},
        {"missing id",
         [] {
             // With a null name the handle variable is an input: it carries the id to open. An id
             // that nobody has created is not found, whereas 0 in the next case is rejected as
             // invalid.
             HMTX h = 0x7ffffff0;
             return DosOpenMutexSem(nullptr, &h);
         },
         ERROR_SEM_NOT_FOUND},
        {"id 0",
         [] {
             HMTX h = 0;
             return DosOpenMutexSem(nullptr, &h);
         },
         ERROR_INVALID_HANDLE},
        {"mutex opened as event",
         [] {
             // The name exists but belongs to the other kind. The answer is ERROR_INVALID_HANDLE
             // and not ERROR_SEM_NOT_FOUND, so a caller can tell the two cases apart.
             HEV h;
             return DosOpenEventSem("\\SEM32\\KT\\TAKEN", &h);
         },
         ERROR_INVALID_HANDLE},
        {"event opened as mutex",
         [] {
             HMTX h;
             return DosOpenMutexSem("\\SEM32\\KT\\EVENT", &h);
         },
         ERROR_INVALID_HANDLE},
        {"event handle to a mutex call", [ev] { return DosRequestMutexSem(ev, 0); }, ERROR_INVALID_HANDLE},
        {"mutex handle to an event call", [mtx] { return DosPostEventSem(mtx); }, ERROR_INVALID_HANDLE},
        {"unknown flag",
         [] {
             HMTX h;
             return DosCreateMutexSem(nullptr, &h, 0x80, 0);
         },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.want) << c.what;

    // Opening what this process has open counts one more open of the same handle.
    HMTX again = 0;
    EXPECT_EQ(DosOpenMutexSem("\\SEM32\\KT\\TAKEN", &again), NO_ERROR);
    EXPECT_EQ(again, mtx);
    // The mutex now has two opens under one handle value. The first close drops one of them and
    // the handle goes on working, the second ends it, and a third is refused.
    EXPECT_EQ(DosCloseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(mtx, 0), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mtx), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(ev), NO_ERROR);
}

// The handle value of an unnamed shared semaphore serves as its id: another process opens it by
// passing that value with a null name. The child knows the values through the memory copied by
// fork.
TEST_F(SemNames, UnnamedSharedOpensByIdInAnotherProcess)
{
    HMTX shared = 0, priv = 0;
    HEV ev = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &shared, DC_SEM_SHARED, 0), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &priv, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, DC_SEM_SHARED, 0), NO_ERROR);
    Pipe held, release;
    pid_t child = ForkChild([&] {
        // Handles are not inherited across fork: a process opens what it uses.
        CHILD_CHECK(1, DosRequestMutexSem(shared, 0), ERROR_INVALID_HANDLE);
        // A copy, since the variable is both the id going in and the handle coming out. The check
        // after the open shows that the value is the same in both processes.
        HMTX h = shared;
        CHILD_CHECK(2, DosOpenMutexSem(nullptr, &h), NO_ERROR);
        CHILD_TRUE(3, h == shared);
        HMTX p = priv;
        // Created without DC_SEM_SHARED, this mutex cannot be found from another process, even
        // with its exact handle value.
        CHILD_CHECK(4, DosOpenMutexSem(nullptr, &p), ERROR_SEM_NOT_FOUND);
        HEV wrong = shared;
        CHILD_CHECK(5, DosOpenEventSem(nullptr, &wrong), ERROR_INVALID_HANDLE);
        HEV e = ev;
        CHILD_CHECK(6, DosOpenEventSem(nullptr, &e), NO_ERROR);
        CHILD_CHECK(7, DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
        CHILD_CHECK(8, DosPostEventSem(e), NO_ERROR);
        // Sent after both the request and the post, so the parent's queries find the mutex owned
        // and the event posted once without any race.
        held.Signal();
        CHILD_TRUE(9, release.Wait());
        CHILD_CHECK(10, DosReleaseMutexSem(h), NO_ERROR);
        CHILD_CHECK(11, DosCloseMutexSem(h), NO_ERROR);
        CHILD_CHECK(12, DosCloseEventSem(e), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(held.Wait());
    PID pid = 0;
    ULONG count = 0, posts = 0;
    EXPECT_EQ(DosQueryMutexSem(shared, &pid, nullptr, &count), NO_ERROR);
    EXPECT_EQ(pid, static_cast<PID>(child));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosQueryEventSem(ev, &posts), NO_ERROR);
    EXPECT_EQ(posts, 1u);
    release.Signal();
    EXPECT_EQ(WaitChild(child), 0);
    // The child has closed its handle by now, but the parent's own open keeps the mutex alive,
    // free again with a count of 0.
    EXPECT_EQ(DosQueryMutexSem(shared, &pid, nullptr, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    for (HMTX h : {shared, priv})
        EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(ev), NO_ERROR);
}

TEST_F(SemNames, LastCloseRemovesTheFiles)
{
    // The later comparisons look at the whole set of files, so the folder has to start without any
    // semaphore file.
    ASSERT_TRUE(SemFiles().empty());
    HMTX h = 0, again = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\KT\\FILES", &h, 0, 0), NO_ERROR);
    std::set<std::string> made = SemFiles();
    EXPECT_EQ(made.size(), 2u); // the id file and the name link
    // The link is named after the semaphore: the leading backslash is dropped and the others
    // become '!', so \SEM32\KT\FILES gives SEM32!KT!FILES.
    EXPECT_EQ(made.count("SEM32!KT!FILES"), 1u);

    HMTX dup = 0;
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\KT\\FILES", &dup, 0, 0), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(SemFiles(), made); // the refused one left nothing behind

    // This makes two opens in this process; the child adds a third. The files must outlast the
    // first two closes and go with the last one, whichever process makes it.
    ASSERT_EQ(DosOpenMutexSem("\\SEM32\\KT\\FILES", &again), NO_ERROR);
    Pipe opened, closeNow;
    pid_t child = ForkChild([&] {
        HMTX c = 0;
        CHILD_CHECK(1, DosOpenMutexSem("\\SEM32\\KT\\FILES", &c), NO_ERROR);
        opened.Signal();
        CHILD_TRUE(2, closeNow.Wait());
        CHILD_CHECK(3, DosCloseMutexSem(c), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(opened.Wait());
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
    // Closes the second open. `again` has the same value as `h`, since opening a semaphore twice
    // in one process gives one handle.
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
    EXPECT_EQ(SemFiles(), made); // the child still has it open
    closeNow.Signal();
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_TRUE(SemFiles().empty());

    // With the files gone the name is unknown to open and free to create again.
    EXPECT_EQ(DosOpenMutexSem("\\SEM32\\KT\\FILES", &again), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\KT\\FILES", &h, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);

    HEV ev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, DC_SEM_SHARED, 0), NO_ERROR);
    // Without a name there is no link, so one file is all a shared event needs.
    EXPECT_EQ(SemFiles().size(), 1u);
    EXPECT_EQ(DosCloseEventSem(ev), NO_ERROR);
    EXPECT_TRUE(SemFiles().empty());
}

// The steps trace one event. Two posts make the count 2, the two waits after that succeed without
// using a post up, a third post makes 3, and the reset gives back that 3 and sets 0. Resetting an
// event that is not posted is no error and gives 0.
TEST_F(EventSem, PostResetWaitAnswers)
{
    enum Op { Post, Reset, Query, Wait0, Wait50 };
    struct Step {
        Op op;
        APIRET want;
        ULONG count; // Reset and Query: the post count given back
    } steps[] = {
        {Wait0, ERROR_TIMEOUT, 0}, {Query, NO_ERROR, 0},       {Reset, NO_ERROR, 0}, {Post, NO_ERROR, 0},
        {Post, NO_ERROR, 0},       {Query, NO_ERROR, 2},       {Wait0, NO_ERROR, 0}, {Wait50, NO_ERROR, 0},
        {Post, NO_ERROR, 0},       {Reset, NO_ERROR, 3},       {Reset, NO_ERROR, 0}, {Query, NO_ERROR, 0},
        {Wait0, ERROR_TIMEOUT, 0}, {Wait50, ERROR_TIMEOUT, 0},
    };
    // A private and a shared event go through the same table and must not differ in any answer.
    for (ULONG attr : {0u, DC_SEM_SHARED}) {
        HEV h = 0;
        ASSERT_EQ(DosCreateEventSem(nullptr, &h, attr, 0), NO_ERROR);
        int n = 0;
        for (const Step &s : steps) {
            SCOPED_TRACE(testing::Message() << "attr " << attr << " step " << n++);
            // A value that no step expects, so a call that leaves its output unwritten fails the
            // comparison.
            ULONG count = 99;
            switch (s.op) {
            case Post: EXPECT_EQ(DosPostEventSem(h), s.want); break;
            case Reset:
                EXPECT_EQ(DosResetEventSem(h, &count), s.want);
                EXPECT_EQ(count, s.count);
                break;
            case Query:
                EXPECT_EQ(DosQueryEventSem(h, &count), s.want);
                EXPECT_EQ(count, s.count);
                break;
            case Wait0: EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), s.want); break;
            case Wait50: EXPECT_EQ(DosWaitEventSem(h, 50), s.want); break;
            }
        }
        EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
    }

    HEV posted = 0;
    // The last argument creates the event already posted, so the first wait succeeds though nobody
    // has called DosPostEventSem.
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\POSTED", &posted, 0, 1), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(posted, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(posted), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(posted), ERROR_INVALID_HANDLE);
}

// Nobody posts the event, so the wait has to run its full 150 ms; a wake-up that ends it early
// would fail the lower bound.
TEST_F(EventSem, WaitTimesOutAfterTheTimeGiven)
{
    HEV h = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\LATE", &h, 0, 0), NO_ERROR);
    auto t0 = Clock::now();
    EXPECT_EQ(DosWaitEventSem(h, 150), ERROR_TIMEOUT);
    EXPECT_GE(MsSince(t0), 150);
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

// Waiters blocked in other processes are all released by one post, even when
// the event is reset at once: a waiter that is stopped during the post and
// reset still returns when it runs again.
TEST_F(EventSem, PostWakesWaitersInOtherProcesses)
{
    HEV h = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\WAKE", &h, 0, 0), NO_ERROR);
    // Both rounds use the same event. In the first it stays posted until the waiters have ended;
    // in the second it is posted and reset while they are stopped.
    for (bool pulse : {false, true}) {
        SCOPED_TRACE(pulse ? "pulse" : "post");
        Pipe ready;
        std::vector<pid_t> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.push_back(ForkChild([&] {
                HEV e = 0;
                CHILD_CHECK(1, DosOpenEventSem("\\SEM32\\KT\\WAKE", &e), NO_ERROR);
                ready.Signal();
                CHILD_CHECK(2, DosWaitEventSem(e, 30000), NO_ERROR);
                return 0;
            }));
        // Every waiter past its open before any is stopped: a ready byte does not
        // say whose it is, and a waiter stopped inside its open would hold the
        // event's bookkeeping from the others.
        for (size_t i = 0; i < waiters.size(); ++i)
            ASSERT_TRUE(ready.Wait());
        for (pid_t w : waiters) {
            // The ready byte comes before the wait call, so the sleeping state is what shows that
            // the waiter has got as far as blocking.
            ASSERT_TRUE(WaitUntilInState(w, 'S'));
            if (pulse) {
                // kill() returns before the stop has necessarily taken effect. The check for 'T'
                // makes sure that the waiter cannot run between the post and the reset.
                kill(w, SIGSTOP);
                ASSERT_TRUE(WaitUntilInState(w, 'T'));
            }
        }
        EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
        ULONG count = 0;
        if (pulse) {
            // The waiters run again only after the reset has succeeded, by when the event is no
            // longer posted. They must still return NO_ERROR, so looking at the current post count
            // alone would not be enough for a waiter.
            EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
            EXPECT_EQ(count, 1u);
            for (pid_t w : waiters)
                kill(w, SIGCONT);
        }
        for (pid_t w : waiters)
            EXPECT_EQ(WaitChild(w), 0);
        // After the plain round this clears the post. Left in place, it would let the next round's
        // waiters return at once instead of blocking.
        EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
    }
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

// A waiter killed in its wait must not keep later posts from reaching others.
TEST_F(EventSem, KilledWaiterDoesNotStopPosts)
{
    HEV h = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\KILLED", &h, 0, 0), NO_ERROR);
    // Both children run the same code, so the one that is killed and the one that must wake differ
    // in nothing but what the parent does to them.
    auto startWaiter = [](const Pipe &ready) {
        return ForkChild([&] {
            HEV e = 0;
            CHILD_CHECK(1, DosOpenEventSem("\\SEM32\\KT\\KILLED", &e), NO_ERROR);
            ready.Signal();
            CHILD_CHECK(2, DosWaitEventSem(e, 30000), NO_ERROR);
            return 0;
        });
    };
    // The event is kept over all three rounds, so anything a killed waiter leaves behind is still
    // there when the next round posts.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Pipe ready;
        pid_t doomed = startWaiter(ready);
        pid_t waiter = startWaiter(ready);
        // One byte from each child; the order does not matter, since both must be ready before
        // either is examined.
        ASSERT_TRUE(ready.Wait());
        ASSERT_TRUE(ready.Wait());
        ASSERT_TRUE(WaitUntilInState(doomed, 'S'));
        ASSERT_TRUE(WaitUntilInState(waiter, 'S'));
        kill(doomed, SIGKILL);
        // Waiting for the child here makes its death certain before the post. The other waiter is
        // then the only one left to wake.
        EXPECT_EQ(WaitChild(doomed), 128 + SIGKILL);
        EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
        EXPECT_EQ(WaitChild(waiter), 0);
        ULONG count = 0;
        // Clears the post, so that the waiters of the next round block.
        EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
    }
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

TEST_F(MuxWaitSem, OverEvents)
{
    HEV ev[3] = {};
    for (HEV &e : ev)
        ASSERT_EQ(DosCreateEventSem(nullptr, &e, DC_SEM_SHARED, 0), NO_ERROR);
    // The second value of a record is the caller's own label, which a wait-any gives back to tell
    // which semaphore ended it: 10, 20 or 30 here.
    SEMRECORD recs[3] = {{ev[0], 10}, {ev[1], 20}, {ev[2], 30}};
    HMUX any = 0, all = 0;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &any, 3, recs, DCMW_WAIT_ANY), NO_ERROR);
    ASSERT_EQ(DosCreateMuxWaitSem("\\SEM32\\KT\\ALL", &all, 3, recs, DCMW_WAIT_ALL), NO_ERROR);

    ULONG user = 0;
    EXPECT_EQ(DosWaitMuxWaitSem(any, SEM_IMMEDIATE_RETURN, &user), ERROR_TIMEOUT);
    auto t0 = Clock::now();
    EXPECT_EQ(DosWaitMuxWaitSem(any, 60, &user), ERROR_TIMEOUT);
    EXPECT_GE(MsSince(t0), 60);

    // Posted by another process while we wait.
    pid_t poster = ForkChild([&] {
        // The poster first opens the event by its id, because handles do not pass through fork.
        HEV e = ev[1];
        CHILD_CHECK(1, DosOpenEventSem(nullptr, &e), NO_ERROR);
        // The delay gives the parent time to block, so the post normally has to wake a waiter. If
        // the parent is slower the event is simply found posted, and the answers are the same.
        usleep(50000);
        CHILD_CHECK(2, DosPostEventSem(e), NO_ERROR);
        return 0;
    });
    EXPECT_EQ(DosWaitMuxWaitSem(any, 30000, &user), NO_ERROR);
    EXPECT_EQ(user, 20u);
    EXPECT_EQ(WaitChild(poster), 0);

    ULONG count = 0;
    // The event is still posted from the child, as waiting does not reset it. Clearing it leaves
    // only the first and third posted below.
    EXPECT_EQ(DosResetEventSem(ev[1], &count), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(ev[0]), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(ev[2]), NO_ERROR);
    EXPECT_EQ(DosWaitMuxWaitSem(any, SEM_IMMEDIATE_RETURN, &user), NO_ERROR);
    // Events 0 and 2 are both posted; the wait-any reports the earlier record, 10 and not 30.
    EXPECT_EQ(user, 10u);
    // Two of three are posted, so a wait for all must time out, both when it only looks and when
    // it waits.
    EXPECT_EQ(DosWaitMuxWaitSem(all, SEM_IMMEDIATE_RETURN, &user), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitMuxWaitSem(all, 50, &user), ERROR_TIMEOUT);
    // Supplies the missing post after 30 ms, while the wait for all is normally under way. The
    // events posted earlier still count, so this one post completes the set.
    std::thread late([&] {
        usleep(30000);
        DosPostEventSem(ev[1]);
    });
    EXPECT_EQ(DosWaitMuxWaitSem(all, 30000, &user), NO_ERROR);
    late.join();

    EXPECT_EQ(DosCloseMuxWaitSem(any), NO_ERROR);
    EXPECT_EQ(DosCloseMuxWaitSem(all), NO_ERROR);
    EXPECT_EQ(DosWaitMuxWaitSem(any, 0, &user), ERROR_INVALID_HANDLE);
    for (HEV e : ev)
        EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
}

// Unlike events, mutexes are taken by a successful wait: the caller owns what the wait covered and
// has to release it.
TEST_F(MuxWaitSem, OverMutexes)
{
    HMTX m[2] = {};
    for (HMTX &h : m)
        ASSERT_EQ(DosCreateMutexSem(nullptr, &h, DC_SEM_SHARED, 0), NO_ERROR);
    SEMRECORD recs[2] = {{m[0], 1}, {m[1], 2}};
    HMUX any = 0, all = 0;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &any, 2, recs, DCMW_WAIT_ANY), NO_ERROR);
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &all, 2, recs, DCMW_WAIT_ALL), NO_ERROR);

    Pipe held, release;
    pid_t holder = ForkChild([&] {
        HMTX h = m[1];
        CHILD_CHECK(1, DosOpenMutexSem(nullptr, &h), NO_ERROR);
        CHILD_CHECK(2, DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
        held.Signal();
        CHILD_TRUE(3, release.Wait());
        CHILD_CHECK(4, DosReleaseMutexSem(h), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(held.Wait());

    PID pid = 0;
    ULONG count = 0, user = 0;
    // The child holds m[1], so the wait can be met by m[0] alone, whose label is 1. The query
    // shows that the wait made this process its owner with a count of 1.
    EXPECT_EQ(DosWaitMuxWaitSem(any, 1000, &user), NO_ERROR);
    EXPECT_EQ(user, 1u);
    EXPECT_EQ(DosQueryMutexSem(m[0], &pid, nullptr, &count), NO_ERROR);
    EXPECT_EQ(pid, static_cast<PID>(getpid()));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosReleaseMutexSem(m[0]), NO_ERROR);

    auto t0 = Clock::now();
    // m[0] is free but m[1] is not. Keeping m[0] after the timeout would shut others out of a
    // mutex the caller does not know it holds, so its count has to be 0 again.
    EXPECT_EQ(DosWaitMuxWaitSem(all, 80, &user), ERROR_TIMEOUT);
    EXPECT_GE(MsSince(t0), 80);
    EXPECT_EQ(DosQueryMutexSem(m[0], &pid, nullptr, &count), NO_ERROR);
    EXPECT_EQ(count, 0u) << "a wait-all that failed must give back what it took";

    release.Signal();
    EXPECT_EQ(DosWaitMuxWaitSem(all, 30000, &user), NO_ERROR);
    EXPECT_EQ(WaitChild(holder), 0);
    for (HMTX h : m) {
        // A wait for all takes every mutex once, so each needs exactly one release.
        EXPECT_EQ(DosQueryMutexSem(h, &pid, nullptr, &count), NO_ERROR);
        EXPECT_EQ(pid, static_cast<PID>(getpid()));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    }

    // Two threads taking the same pair in opposite order never deadlock.
    SEMRECORD reversed[2] = {{m[1], 2}, {m[0], 1}};
    // Lists the same two mutexes the other way round from `all`. If each wait took its mutexes in
    // list order and held on to them, one thread could own m[0], the other m[1], and neither would
    // go on.
    HMUX back = 0;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &back, 2, reversed, DCMW_WAIT_ALL), NO_ERROR);
    std::atomic<int> failures{0};
    auto spin = [&](HMUX mx) {
        for (int i = 0; i < 200; ++i) {
            ULONG u = 0;
            // The 30 second limit turns a deadlock into counted failures instead of a test that
            // hangs. A failed wait owns nothing, so the round skips the releases.
            if (DosWaitMuxWaitSem(mx, 30000, &u) != NO_ERROR) {
                ++failures;
                continue;
            }
            if (DosReleaseMutexSem(m[0]) != NO_ERROR || DosReleaseMutexSem(m[1]) != NO_ERROR)
                ++failures;
        }
    };
    // Ownership goes by thread, so the two compete although they use the same handles of one
    // process.
    std::thread a(spin, all), b(spin, back);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);

    for (HMUX mx : {any, all, back})
        EXPECT_EQ(DosCloseMuxWaitSem(mx), NO_ERROR);
    for (HMTX h : m)
        EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST_F(MuxWaitSem, CreationAndWaitAnswers)
{
    HEV ev = 0;
    HMTX mtx = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mtx, 0, 0), NO_ERROR);
    SEMRECORD mixed[2] = {{ev, 1}, {mtx, 2}};
    // A handle value that is not open in this process.
    SEMRECORD unknown[1] = {{0x7ffffff0, 1}};
    // All 65 entries name the same valid event, so only their number can be the reason for the
    // refusal.
    std::vector<SEMRECORD> many(65, SEMRECORD{ev, 0});
    // Each case breaks one rule and keeps the rest in order. The flag cases, for example, pass a
    // count of 1, so only the event in `mixed` is looked at and the mix of kinds plays no part.
    struct Case {
        const char *what;
        const char *name;
        ULONG count;
        const SEMRECORD *recs;
        ULONG attr;
        APIRET want;
    } cases[] = {
        {"mixed kinds", nullptr, 2, mixed, DCMW_WAIT_ANY, ERROR_INVALID_PARAMETER},
        {"unknown handle", nullptr, 1, unknown, DCMW_WAIT_ALL, ERROR_INVALID_HANDLE},
        {"any and all", nullptr, 1, mixed, DCMW_WAIT_ANY | DCMW_WAIT_ALL, ERROR_INVALID_PARAMETER},
        {"neither any nor all", nullptr, 1, mixed, 0, ERROR_INVALID_PARAMETER},
        {"records missing", nullptr, 1, nullptr, DCMW_WAIT_ANY, ERROR_INVALID_PARAMETER},
        {"too many records", nullptr, 65, many.data(), DCMW_WAIT_ANY, ERROR_TOO_MANY_SEMAPHORES},
        {"bad name", "\\MUX\\X", 1, mixed, DCMW_WAIT_ANY, ERROR_INVALID_NAME},
    };
    for (const Case &c : cases) {
        HMUX h = 0;
        EXPECT_EQ(DosCreateMuxWaitSem(c.name, &h, c.count, c.recs, c.attr), c.want) << c.what;
    }

    HMUX empty = 0;
    ULONG user = 0;
    // A count of 0 with no records is a valid, empty mux-wait, whereas a count of 1 with null
    // records is refused above. Waiting on the empty one gets an answer of its own instead of a
    // timeout, as there is nothing that could end the wait.
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &empty, 0, nullptr, DCMW_WAIT_ANY), NO_ERROR);
    EXPECT_EQ(DosWaitMuxWaitSem(empty, 100, &user), ERROR_EMPTY_MUXWAIT);
    EXPECT_EQ(DosCloseMuxWaitSem(empty), NO_ERROR);
    EXPECT_EQ(DosCloseMuxWaitSem(empty), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(ev), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mtx), NO_ERROR);
}

TEST_F(SemNames, TwoRootsWithTheSameNameDoNotMeet)
{
    constexpr const char *kName = "\\SEM32\\KT\\SAME";
    // Each create below lands in the root made just before it, so both succeed with the same name;
    // in one root the second would be a duplicate.
    std::string rootA = MakeFreshRoot();
    ASSERT_FALSE(rootA.empty());
    HEV a = 0;
    ASSERT_EQ(DosCreateEventSem(kName, &a, 0, 0), NO_ERROR);
    std::string rootB = MakeFreshRoot();
    ASSERT_FALSE(rootB.empty());
    HEV b = 0;
    ASSERT_EQ(DosCreateEventSem(kName, &b, 0, 0), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(b), NO_ERROR);

    auto countSeenBy = [&](const std::string &root) {
        // The child switches KQZROOT in its own copy of the environment, so the parent is not
        // affected. It opens the name under that root and passes the post count back as its exit
        // status: 0 for the first root, 1 for the second, where the post went.
        return ForkChild([&] {
            setenv("KQZROOT", root.c_str(), 1);
            HEV e = 0;
            ULONG count = 99;
            CHILD_CHECK(1, DosOpenEventSem(kName, &e), NO_ERROR);
            CHILD_CHECK(2, DosQueryEventSem(e, &count), NO_ERROR);
            return static_cast<int>(count);
        });
    };
    EXPECT_EQ(WaitChild(countSeenBy(rootA)), 0);
    EXPECT_EQ(WaitChild(countSeenBy(rootB)), 1);

    // The environment is set to the root a handle was created under before that handle is used and
    // closed.
    setenv("KQZROOT", rootA.c_str(), 1);
    ULONG count = 99;
    EXPECT_EQ(DosQueryEventSem(a, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DosCloseEventSem(a), NO_ERROR);
    setenv("KQZROOT", rootB.c_str(), 1);
    EXPECT_EQ(DosQueryEventSem(b, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosCloseEventSem(b), NO_ERROR);

    RemoveRoot(rootA);
    RemoveRoot(rootB);
    // Both extra roots are gone, so the environment goes back to the root of the fixture.
    setenv("KQZROOT", root.c_str(), 1);
}

// A program killed while it holds a named semaphore it created never closes
// it; the name must not stay taken when the program is started again.
namespace {

constexpr const char *kCrashName = "\\SEM32\\KT\\CRASH";

// Starts a process that creates kCrashName (an event, or a mutex it also
// takes), opens it once more by name, posts the event, and sleeps until killed.
pid_t StartCreator(bool mutex, const Pipe &made)
{
    // The child leaves two opens behind when it is killed, so taking over the name has to cope
    // with more than one open of a dead process.
    return ForkChild([&] {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a failed test
        ULONG h = 0, again = 0;
        if (mutex) {
            // The last argument makes the creator the owner from the start, so a killed creator
            // leaves the mutex held as well as open.
            CHILD_CHECK(1, DosCreateMutexSem(kCrashName, &h, 0, 1), NO_ERROR);
            CHILD_CHECK(2, DosOpenMutexSem(kCrashName, &again), NO_ERROR);
        } else {
            CHILD_CHECK(1, DosCreateEventSem(kCrashName, &h, 0, 0), NO_ERROR);
            CHILD_CHECK(2, DosOpenEventSem(kCrashName, &again), NO_ERROR);
            // Leaves a post count of 1, which would be visible if a new event took over any state
            // of the old one.
            CHILD_CHECK(3, DosPostEventSem(h), NO_ERROR);
        }
        made.Signal();
        for (;;)
            pause();
        return 4;
    });
}

// Creates kCrashName in this process: the answer, and the handle in h.
APIRET CreateCrashName(bool mutex, ULONG &h)
{
    // Asks for a mutex without an owner or an event without a post, so a fresh one must show a
    // count of 0.
    return mutex ? DosCreateMutexSem(kCrashName, &h, 0, 0) : DosCreateEventSem(kCrashName, &h, 0, 0);
}

APIRET CloseCrashName(bool mutex, ULONG h)
{
    return mutex ? DosCloseMutexSem(h) : DosCloseEventSem(h);
}

} // namespace

// Each case kills the creator and creates the name anew from this process. The semaphore must be
// new, free of the old state, and the name must be guarded again as soon as the new one exists.
TEST_F(SemNames, CreateTakesOverTheNameOfAKilledCreator)
{
    struct Case {
        const char *what;
        bool mutex;
        bool reaped;   // the killed creator waited for, or still a zombie
        bool survivor; // another process keeps the old one open
    };
    const Case cases[] = {
        {"event, reaped", false, true, false},
        {"event, zombie", false, false, false},
        {"event, another process keeps it open", false, true, true},
        {"mutex held by the creator, reaped", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SemFiles().empty());
        Pipe made, opened, closeNow;
        pid_t creator = StartCreator(c.mutex, made);
        ASSERT_TRUE(made.Wait());
        pid_t survivor = -1;
        if (c.survivor) {
            survivor = ForkChild([&] {
                // The survivor handles its semaphore as an event, so a case with a survivor has to
                // be an event case.
                HEV old = 0;
                ULONG count = 0;
                CHILD_CHECK(1, DosOpenEventSem(kCrashName, &old), NO_ERROR);
                opened.Signal();
                CHILD_TRUE(2, closeNow.Wait());
                // Still the old semaphore, working, and not the new one.
                CHILD_CHECK(3, DosPostEventSem(old), NO_ERROR);
                CHILD_CHECK(4, DosQueryEventSem(old, &count), NO_ERROR);
                // One post by the creator before it was killed and one by this process. A count of
                // 1 would mean that the post had gone to the new event.
                CHILD_TRUE(5, count == 2);
                CHILD_CHECK(6, DosCloseEventSem(old), NO_ERROR);
                return 0;
            });
            ASSERT_TRUE(opened.Wait());
        }
        ASSERT_EQ(kill(creator, SIGKILL), 0);
        if (c.reaped)
            ASSERT_EQ(WaitChild(creator), 128 + SIGKILL);
        else
            ASSERT_TRUE(WaitUntilInState(creator, 'Z'));

        ULONG h = 0;
        ASSERT_EQ(CreateCrashName(c.mutex, h), NO_ERROR);
        // A fresh semaphore: nothing of the old one's state.
        if (c.mutex) {
            // Starts from 1, so the 0 expected for the count must come from the query.
            PID pid = 1;
            TID tid = 1;
            ULONG nest = 1;
            EXPECT_EQ(DosQueryMutexSem(h, &pid, &tid, &nest), NO_ERROR);
            EXPECT_EQ(nest, 0u);
        } else {
            ULONG count = 9;
            EXPECT_EQ(DosQueryEventSem(h, &count), NO_ERROR);
            EXPECT_EQ(count, 0u);
        }
        // The dead creator's opens are gone with it: only a survivor keeps the old files.
        EXPECT_EQ(SemFiles().size(), c.survivor ? 3u : 2u);
        ULONG dup = 0;
        EXPECT_EQ(CreateCrashName(c.mutex, dup), ERROR_DUPLICATE_NAME); // the new creator lives

        if (c.survivor) {
            // The survivor now posts and closes the old event. That must remove the old file only:
            // two files are left, and the new event's count is still 0.
            closeNow.Signal();
            EXPECT_EQ(WaitChild(survivor), 0);
            EXPECT_EQ(SemFiles().size(), 2u);
            ULONG count = 9;
            EXPECT_EQ(DosQueryEventSem(h, &count), NO_ERROR);
            EXPECT_EQ(count, 0u);
        }
        EXPECT_EQ(CloseCrashName(c.mutex, h), NO_ERROR);
        EXPECT_TRUE(SemFiles().empty());
        if (!c.reaped) {
            // Reaps the zombie last, so that it stayed one through all the checks above.
            EXPECT_EQ(WaitChild(creator), 128 + SIGKILL);
        }
    }
}

TEST_F(SemNames, CreateIsRefusedWhileTheNameIsHeldByALivingProcess)
{
    // The creator lives.
    Pipe made;
    pid_t creator = StartCreator(false, made);
    ASSERT_TRUE(made.Wait());
    HEV h = 0;
    // The creator has not ended, so its name is refused, although it does nothing but sleep.
    EXPECT_EQ(DosCreateEventSem(kCrashName, &h, 0, 0), ERROR_DUPLICATE_NAME);
    kill(creator, SIGKILL);
    ASSERT_EQ(WaitChild(creator), 128 + SIGKILL);
    // The same call succeeds once the creator is dead: what decides is whether the holder lives,
    // not whether the name was closed.
    ASSERT_EQ(DosCreateEventSem(kCrashName, &h, 0, 0), NO_ERROR);

    // The creator closed its opens and ended in good order; another process
    // that opened it still has it.
    Pipe opened, closeNow;
    // From here on the creator is this process, and the child is merely another opener.
    pid_t holder = ForkChild([&] {
        HEV e = 0;
        CHILD_CHECK(1, DosOpenEventSem(kCrashName, &e), NO_ERROR);
        opened.Signal();
        CHILD_TRUE(2, closeNow.Wait());
        CHILD_CHECK(3, DosCloseEventSem(e), NO_ERROR);
        return 0;
    });
    ASSERT_TRUE(opened.Wait());
    // The creator gives up its last open, yet the event was made without DC_SEM_CREATORS_NAME: its
    // name stays taken for as long as the holder has it open.
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
    pid_t other = ForkChild([&] {
        HEV e = 0;
        CHILD_CHECK(1, DosCreateEventSem(kCrashName, &e, 0, 0), ERROR_DUPLICATE_NAME);
        return 0;
    });
    EXPECT_EQ(WaitChild(other), 0);
    closeNow.Signal();
    EXPECT_EQ(WaitChild(holder), 0);
    // The holder's close was the last one, so it removed the files, although the holder did not
    // create them.
    EXPECT_TRUE(SemFiles().empty());
}

// The creator's pid alone is not enough: after it is killed, the pid may name
// a new process. The kernel hands out the pid after ns_last_pid next, which
// only root may set.
TEST_F(SemNames, CreatorsPidTakenByANewProcessCountsAsEnded)
{
    const char *lastPid = "/proc/sys/kernel/ns_last_pid";
    // The test depends on choosing a pid, which an ordinary user cannot do; it is then skipped,
    // not failed.
    if (geteuid() != 0 || access(lastPid, W_OK) != 0)
        GTEST_SKIP() << "needs root to choose a child's pid";
    Pipe made;
    pid_t creator = StartCreator(false, made);
    ASSERT_TRUE(made.Wait());
    kill(creator, SIGKILL);
    ASSERT_EQ(WaitChild(creator), 128 + SIGKILL);
    // A start time is counted in clock ticks: make sure the next one differs.
    usleep(50000);

    // Other processes of the machine take pids too: a few tries.
    pid_t heir = -1;
    Pipe started, endNow;
    // Stops as soon as the new child has the creator's old pid. Each try needs a new child, as a
    // pid is given once at fork.
    for (int attempt = 0; attempt < 20 && heir != creator; ++attempt) {
        if (heir > 0) {
            // Only the previous child reads this pipe, so the byte reaches it. It is ended and
            // reaped before the next try starts.
            endNow.Signal();
            WaitChild(heir);
        }
        // Written as one less than the wanted pid: for a creator with pid 4321 the value is 4320,
        // and the next process gets 4321 unless another one comes first.
        WriteHost(lastPid, std::to_string(creator - 1));
        heir = ForkChild([&] {
            started.Signal();
            // Stays alive until told to end, since the pid must belong to a living process while
            // the name is created.
            return endNow.Wait() ? 0 : 1;
        });
        ASSERT_GT(heir, 0);
        ASSERT_TRUE(started.Wait());
    }
    if (heir != creator) {
        endNow.Signal();
        WaitChild(heir);
        // Missing the pid 20 times says nothing about the semaphores, so it does not count as a
        // failure.
        GTEST_SKIP() << "the machine kept taking the pid";
    }
    HEV h = 0;
    // A living process now has the creator's pid and the create still succeeds, so the dead
    // creator is told apart from its namesake by more than the number.
    EXPECT_EQ(DosCreateEventSem(kCrashName, &h, 0, 0), NO_ERROR);
    endNow.Signal();
    EXPECT_EQ(WaitChild(heir), 0);
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
    EXPECT_TRUE(SemFiles().empty());
}

// A semaphore whose name is its creator's (a queue's event): once the creator
// has closed it in good order, living on or ended, the name is free while
// another process still has the old one open. The old one keeps working for
// that process and is never the new one; an open by name finds the new one.
TEST_F(SemNames, ACreatorsNameGoesWithTheCreatorsLastClose)
{
    constexpr const char *kName = "\\SEM32\\KT\\OWNED";
    for (const bool creatorEnds : {true, false}) {
        SCOPED_TRACE(creatorEnds ? "the creator ends" : "the creator lives on");
        ASSERT_TRUE(SemFiles().empty());
        Pipe made, closeNow, closed, endNow, opened, checkNow;
        pid_t creator = ForkChild([&] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            HEV h = 0, again = 0;
            // DC_SEM_CREATORS_NAME ties the name to the creator's own opens, where otherwise any
            // remaining open keeps it.
            CHILD_CHECK(1, DosCreateEventSem(kName, &h, DC_SEM_CREATORS_NAME, 0), NO_ERROR);
            CHILD_CHECK(2, DosOpenEventSem(kName, &again), NO_ERROR);
            made.Signal();
            CHILD_TRUE(3, closeNow.Wait());
            // Its own second open keeps the name: only the last close gives it up.
            CHILD_CHECK(4, DosCloseEventSem(h), NO_ERROR);
            HEV dup = 0;
            CHILD_CHECK(5, DosCreateEventSem(kName, &dup, 0, 0), ERROR_DUPLICATE_NAME);
            CHILD_CHECK(6, DosCloseEventSem(again), NO_ERROR);
            // Sent after the last close, so the parent does not try the name while the creator
            // still has a claim to it.
            closed.Signal();
            if (!creatorEnds)
                CHILD_TRUE(7, endNow.Wait());
            return 0;
        });
        ASSERT_TRUE(made.Wait());
        pid_t holder = ForkChild([&] {
            HEV old = 0;
            ULONG count = 0;
            CHILD_CHECK(1, DosOpenEventSem(kName, &old), NO_ERROR);
            opened.Signal();
            // The holder rests on its open until the parent has created the new event. Its post is
            // thus made while both exist, when a mix-up could show.
            CHILD_TRUE(2, checkNow.Wait());
            CHILD_CHECK(3, DosPostEventSem(old), NO_ERROR);
            CHILD_CHECK(4, DosQueryEventSem(old, &count), NO_ERROR);
            // The creator never posted, so the 1 is the holder's own post to the old event.
            CHILD_TRUE(5, count == 1);
            CHILD_CHECK(6, DosCloseEventSem(old), NO_ERROR);
            return 0;
        });
        ASSERT_TRUE(opened.Wait());
        closeNow.Signal();
        ASSERT_TRUE(closed.Wait());
        if (creatorEnds) {
            ASSERT_EQ(WaitChild(creator), 0);
        }

        HEV h = 0, byName = 0;
        ASSERT_EQ(DosCreateEventSem(kName, &h, DC_SEM_CREATORS_NAME, 0), NO_ERROR);
        ASSERT_EQ(DosOpenEventSem(kName, &byName), NO_ERROR);
        // The old event is still open elsewhere, but the name leads to the new one: opening by
        // name gives back the handle just created.
        EXPECT_EQ(byName, h);
        checkNow.Signal();
        EXPECT_EQ(WaitChild(holder), 0);
        // The holder's post went to the old one.
        ULONG count = 9;
        EXPECT_EQ(DosQueryEventSem(h, &count), NO_ERROR);
        // A 1 here would mean that the holder's post had reached the new event through the shared
        // name.
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(DosCloseEventSem(byName), NO_ERROR);
        EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
        // Checked while a creator that lives on is still running: its closes have already given up
        // its files, so its exit is not needed for the clean-up.
        EXPECT_TRUE(SemFiles().empty());
        if (!creatorEnds) {
            endNow.Signal();
            EXPECT_EQ(WaitChild(creator), 0);
        }
    }
}
