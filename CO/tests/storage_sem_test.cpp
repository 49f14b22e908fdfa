// Giveable storage and the semaphore wrappers, across threads and real processes.
#include "fixture.h"

#include "kqzsem.h"
#include "kqzstor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// Drives the storage, mutex, event and mux-wait calls from the test's own thread, from helper
// threads and from forked children. A child reports through its exit code: 0 when its steps
// passed, otherwise a small number that tells which step failed, and the parent compares what
// WaitChild gives back with 0. Parent and child meet through names, or through handles and pids
// the child inherits at the fork. Short sleeps only make it likely that another thread is already
// waiting, while long time-outs keep a broken wake-up from hanging the run.
int OpenFds()
{
    int n = 0;
    // The iteration has a descriptor of its own open on the folder and counts it too, so the
    // result is useful only when compared with another call's.
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A pid that no process has any more.
PID DeadPid()
{
    // Waiting for the child matters: until it is reaped, an ended process still occupies its pid.
    pid_t pid = ForkChild([] { return 0; });
    WaitChild(pid);
    return static_cast<PID>(pid);
}

using StorageTest = FreshRoot;
using MutexTest = FreshRoot;
using EventTest = FreshRoot;
using MuxTest = FreshRoot;

// ---------------------------------------------------------------- storage

TEST_F(StorageTest, GetStorageGivesWritableBlocksAndRefusesZero)
{
    EXPECT_EQ(CmnGetStorage(0), nullptr);
    auto *p = static_cast<unsigned char *>(CmnGetStorage(100000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, 100000);
    // The last byte of the block, index 99999 of 100000, shows that the whole length asked for is
    // usable.
    EXPECT_EQ(p[99999], 0xA5);
    EXPECT_EQ(CmnFreeStorage(p), NO_ERROR);
    // A second free of the same address must be answered with an error code, as is a null pointer;
    // neither may crash.
    EXPECT_EQ(CmnFreeStorage(p), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(CmnFreeStorage(nullptr), ERROR_INVALID_ADDRESS);
}

TEST_F(StorageTest, ShareMemChecksAccessAndAddress)
{
    void *p = CmnGetStorage(64);
    ASSERT_NE(p, nullptr);
    // The child only sleeps, so that its pid belongs to a live process while storage is shared
    // with it.
    pid_t child = ForkChild([] {
        pause();
        return 0;
    });
    struct {
        ULONG access;
        APIRET rc;
    } cases[] = {{CMN_ACCESS_READ, NO_ERROR},
                 {CMN_ACCESS_READWRITE, NO_ERROR},
                 {0, ERROR_INVALID_PARAMETER},
                 {3, ERROR_INVALID_PARAMETER}};
    for (auto c : cases)
        EXPECT_EQ(CmnShareMem(p, static_cast<PID>(child), c.access), c.rc) << "access " << c.access;
    int onStack = 0;
    EXPECT_EQ(CmnShareMem(&onStack, static_cast<PID>(child), CMN_ACCESS_READWRITE), ERROR_INVALID_ADDRESS);
    // Starts as a wrong, non-null address, so the comparison below proves that the call stored the
    // block's address.
    void *shared = &onStack;
    EXPECT_EQ(CmnShareStorage(p, static_cast<PID>(child), &shared), NO_ERROR);
    EXPECT_EQ(shared, p);
    // Nothing else wakes the child from pause. Its wait result is ignored because it dies by the
    // signal and not with an exit code.
    kill(child, SIGKILL);
    WaitChild(child);
}

TEST_F(StorageTest, GetShrStorageToAnEndedProcessKeepsNothing)
{
    PID dead = DeadPid();
    int before = OpenFds();
    // Any non-null value will do here: the failed call has to overwrite it with null.
    void *out = &before;
    EXPECT_EQ(CmnGetShrStorage(4096, dead, &out), nullptr);
    EXPECT_EQ(out, nullptr);
    // An unchanged count shows that the failed call left no descriptor open.
    EXPECT_EQ(OpenFds(), before);
}

// A block given with CmnGetShrStorage outlives the giver's own access until a
// queue element carries it to the receiver, who reads it and frees it.
TEST_F(StorageTest, GivenBlockReachesTheOtherProcessAfterTheGiverFreedIt)
{
    // The queue exists before the fork, so the child's open by name cannot come too early.
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\STORTEST"), NO_ERROR);
    // Taken before the fork, since the same call inside the child would give the child's own pid.
    PID parent = DosQueryPid();
    pid_t child = ForkChild([parent] {
        PID owner = 0;
        HQUEUE w = 0;
        if (DosOpenQueue(&owner, &w, "\\QUEUES\\STORTEST") != NO_ERROR || owner != parent)
            return 2;
        void *out = nullptr;
        auto *p = static_cast<char *>(CmnGetShrStorage(1 << 16, parent, &out));
        if (!p || out != p)
            return 3;
        // Fills all 65536 bytes with a pattern that depends on the position, so that shifted or
        // missing pages would show in the parent's check.
        for (int i = 0; i < (1 << 16); ++i)
            p[i] = static_cast<char>(i * 7);
        // From here on the child may not touch the block; the write below passes on only its
        // address and length.
        if (CmnFreeStorage(p) != NO_ERROR)
            return 4;
        return DosWriteQueue(w, 0, 1 << 16, p, 0) == NO_ERROR ? 0 : 5;
    });
    // The child has ended before the queue is read, so the block must survive both the giver's
    // free and the giver's exit.
    ASSERT_EQ(WaitChild(child), 0);
    REQUESTDATA req{};
    ULONG cb = 0, prio = 0;
    void *data = nullptr;
    ASSERT_EQ(DosReadQueueTimed(hq, &req, &cb, &data, 10000, &prio), NO_ERROR);
    ASSERT_EQ(cb, 1u << 16);
    auto *bytes = static_cast<char *>(data);
    // Samples every 997th byte. As that is less than 4096, each 4 KiB page of the block is looked
    // at several times.
    for (int i = 0; i < (1 << 16); i += 997)
        ASSERT_EQ(bytes[i], static_cast<char>(i * 7)) << i;
    EXPECT_EQ(CmnFreeStorage(data), NO_ERROR);
    DosCloseQueue(hq);
}

// ---------------------------------------------------------------- mutexes

TEST_F(MutexTest, RequestsNestForTheOwnerAndTimeOutForOthers)
{
    HMTX h = 0;
    ASSERT_EQ(SemCreateMtxSem(nullptr, &h), NO_ERROR);
    ASSERT_NE(h, 0u);
    // Two requests by the same thread nest, so two clears are needed before anyone else can get
    // the mutex.
    ASSERT_EQ(SemMtxSemRequest(h, SEM_INDEFINITE_WAIT, nullptr), NO_ERROR);
    ASSERT_EQ(SemMtxSemRequest(h, 0, "owner"), NO_ERROR);

    // Ownership belongs to a thread, so a probe from the main thread would just nest. The helper
    // gives back what it obtains, which leaves the mutex as it was, and rc is read only after the
    // join.
    auto tryFromAnotherThread = [h](ULONG timeout) {
        APIRET rc = 0;
        std::thread t([&] {
            rc = SemMtxSemRequest(h, timeout, nullptr);
            if (rc == NO_ERROR)
                SemMtxSemClear(h, nullptr);
        });
        t.join();
        return rc;
    };
    EXPECT_EQ(tryFromAnotherThread(0), ERROR_TIMEOUT);
    // The count goes from 2 to 1 here, which still shuts others out; the second clear brings it to
    // 0 and the next probe succeeds.
    EXPECT_EQ(SemMtxSemClear(h, nullptr), NO_ERROR);
    EXPECT_EQ(tryFromAnotherThread(50), ERROR_TIMEOUT); // one request is still held
    EXPECT_EQ(SemMtxSemClear(h, nullptr), NO_ERROR);
    EXPECT_EQ(tryFromAnotherThread(0), NO_ERROR);
    // The main thread has cleared both of its requests, so a third clear is refused.
    EXPECT_EQ(SemMtxSemClear(h, nullptr), ERROR_NOT_OWNER);
    EXPECT_EQ(SemMtxSemClose(h), NO_ERROR);
}

TEST_F(MutexTest, NamesAndHandles)
{
    // The 77s are there to be overwritten: a failed create or open must set the handle to 0.
    HMTX h = 0, dup = 77, none = 77;
    ASSERT_EQ(SemCreateMtxSem("\\SEM32\\CO.MTX", &h), NO_ERROR);
    EXPECT_EQ(SemCreateMtxSem("\\SEM32\\CO.MTX", &dup), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(dup, 0u);
    EXPECT_EQ(SemOpenMtxSem("\\SEM32\\CO.NONE", &none), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(SemMtxSemClose(0), NO_ERROR);

    // Another process opens it by name, or by the handle when the name is 0.
    pid_t child = ForkChild([h] {
        // byHandle goes in holding the parent's handle, because an open without a name reads the
        // handle from that variable. Both ways must end with the same number as in the parent.
        HMTX byName = 0, byHandle = h;
        if (SemOpenMtxSem("\\SEM32\\CO.MTX", &byName) != NO_ERROR || byName != h)
            return 2;
        if (SemOpenMtxSem(nullptr, &byHandle) != NO_ERROR || byHandle != h)
            return 3;
        if (SemMtxSemRequest(byName, 1000, nullptr) != NO_ERROR || SemMtxSemClear(byName, nullptr) != NO_ERROR)
            return 4;
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(SemMtxSemClose(h), NO_ERROR);
}

// A process that ends holding a mutex hands it to the next requester with 105.
TEST_F(MutexTest, OwnerProcessEndedGives105)
{
    HMTX h = 0;
    ASSERT_EQ(SemCreateMtxSem("\\SEM32\\CO.DIES", &h), NO_ERROR);
    pid_t holder = ForkChild([] {
        HMTX mine = 0;
        if (SemOpenMtxSem("\\SEM32\\CO.DIES", &mine) != NO_ERROR)
            return 2;
        return SemMtxSemRequest(mine, 5000, nullptr) == NO_ERROR ? 0 : 3; // ends holding it
    });
    // The holder must be gone before the next steps, otherwise they would meet a mutex that is
    // merely owned.
    ASSERT_EQ(WaitChild(holder), 0);

    pid_t opener = ForkChild([] {
        HMTX other = 0;
        APIRET rc = SemOpenMtxSem("\\SEM32\\CO.DIES", &other);
        // Opening reports the dead owner but still yields a usable handle, so a caller must not
        // take this code for a failed open.
        return rc == ERROR_SEM_OWNER_DIED && other != 0 ? 0 : 10;
    });
    EXPECT_EQ(WaitChild(opener), 0);

    // The opener's 105 did not use up the state: the first request gets it again, and gets the
    // ownership with it.
    EXPECT_EQ(SemMtxSemRequest(h, 5000, nullptr), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(SemMtxSemClear(h, nullptr), NO_ERROR); // the requester owns it now
    // Once the new owner has cleared the mutex, requests give a plain success again.
    EXPECT_EQ(SemMtxSemRequest(h, 0, nullptr), NO_ERROR);
    EXPECT_EQ(SemMtxSemClear(h, nullptr), NO_ERROR);
    EXPECT_EQ(SemMtxSemClose(h), NO_ERROR);
}

// ---------------------------------------------------------------- events

TEST_F(EventTest, CreatedWithStateOneStartsReset)
{
    HEV h = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &h, DC_SEM_SHARED, 1), NO_ERROR);
    // The initial state of 1 passed above does not make the event posted: a wait of zero length
    // times out.
    EXPECT_EQ(SemWaitEventSem(h, 0), ERROR_TIMEOUT);
    EXPECT_EQ(SemCloseEventSem(h), NO_ERROR);
}

TEST_F(EventTest, PostOnPostedAndResetOnResetSucceed)
{
    HEV h = 0;
    ASSERT_EQ(SemCreateEventSem("\\SEM32\\CO.EV", &h, 0, 0), NO_ERROR);
    EXPECT_EQ(SemResetEventSem(h), NO_ERROR);
    EXPECT_EQ(SemPostEventSem(h), NO_ERROR);
    EXPECT_EQ(SemPostEventSem(h), NO_ERROR);
    // Waiting does not consume the post, so the indefinite wait that follows returns at once as
    // well.
    EXPECT_EQ(SemWaitEventSem(h, 0), NO_ERROR);
    EXPECT_EQ(SemWaitEventSem(h, SEM_INDEFINITE_WAIT), NO_ERROR); // stays posted
    EXPECT_EQ(SemResetEventSem(h), NO_ERROR);
    EXPECT_EQ(SemResetEventSem(h), NO_ERROR);
    EXPECT_EQ(SemWaitEventSem(h, 30), ERROR_TIMEOUT);
    HEV dup = 5;
    EXPECT_EQ(SemCreateEventSem("\\SEM32\\CO.EV", &dup, 0, 0), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(dup, 0u);
    EXPECT_EQ(SemCloseEventSem(h), NO_ERROR);
}

TEST_F(EventTest, PostFromAnotherProcessWakesTheWaiter)
{
    HEV h = 0;
    ASSERT_EQ(SemCreateEventSem("\\SEM32\\CO.WAKE", &h, DC_SEM_SHARED, 0), NO_ERROR);
    pid_t child = ForkChild([] {
        HEV mine = 0;
        // Opened with the base call instead of a wrapper, which shows that the wrappers work on
        // such a handle too.
        if (DosOpenEventSem("\\SEM32\\CO.WAKE", &mine) != NO_ERROR)
            return 2;
        // Gives the parent time to enter its wait. Should the post come first, the wait still
        // succeeds, because the event stays posted.
        DosSleep(50);
        return SemPostEventSem(mine) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(SemWaitEventSem(h, 10000), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(SemCloseEventSem(h), NO_ERROR);
}

// ---------------------------------------------------------------- mux-wait sets

class Events {
public:
    // Failures are recorded with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow.
    explicit Events(int n)
    {
        for (int i = 0; i < n; ++i) {
            HEV h = 0;
            EXPECT_EQ(SemCreateEventSem(nullptr, &h, DC_SEM_SHARED, 0), NO_ERROR);
            hev.push_back(h);
        }
    }
    // Runs at the end of the test, after the body has closed its sets. The object must not be
    // copied, as each copy would close the same handles again.
    ~Events()
    {
        for (HEV h : hev)
            SemCloseEventSem(h);
    }
    std::vector<HEV> hev;
};

TEST_F(MuxTest, ArgumentsAndMembership)
{
    Events ev(2);
    HMUX h = 0;
    // Exactly one of the two wait kinds must be given: neither and both are refused.
    EXPECT_EQ(SemMuxCreateSem(nullptr, &h, 0, nullptr, DC_SEM_SHARED), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SemMuxCreateSem(nullptr, &h, 0, nullptr, DCMW_WAIT_ANY | DCMW_WAIT_ALL), ERROR_INVALID_PARAMETER);
    // A handle that stands for no semaphore. The checks ask only for some error, so the exact code
    // is left open.
    SEMRECORD bogus{0x7FFFFFF0u, 1};
    EXPECT_NE(SemMuxCreateSem(nullptr, &h, 1, &bogus, DCMW_WAIT_ANY), NO_ERROR);
    EXPECT_EQ(h, 0u);

    ASSERT_EQ(SemMuxCreateSem(nullptr, &h, 0, nullptr, 5), NO_ERROR); // shared, wait all, empty
    ULONG count = 99, user = 99;
    EXPECT_EQ(SemMuxQuerySem(h, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    // An empty set is reported at once, even with an indefinite wait.
    EXPECT_EQ(SemMuxWaitSem(h, SEM_INDEFINITE_WAIT, &user), ERROR_EMPTY_MUXWAIT);

    SEMRECORD r0{ev.hev[0], 10}, r1{ev.hev[1], 11};
    EXPECT_EQ(SemMuxAddSem(h, &r0), NO_ERROR);
    EXPECT_EQ(SemMuxAddSem(h, &r1), NO_ERROR);
    // A semaphore can be in a set only once. This refusal and the next leave the count at 2.
    EXPECT_EQ(SemMuxAddSem(h, &r0), ERROR_INVALID_PARAMETER);
    EXPECT_NE(SemMuxAddSem(h, &bogus), NO_ERROR);
    EXPECT_EQ(SemMuxQuerySem(h, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(SemMuxDeleteSem(h, ev.hev[0]), NO_ERROR);
    EXPECT_EQ(SemMuxDeleteSem(h, ev.hev[0]), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SemMuxQuerySem(h, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(SemMuxCloseSem(h), NO_ERROR);
    EXPECT_EQ(SemMuxQuerySem(h, &count), ERROR_INVALID_HANDLE);
}

TEST_F(MuxTest, WaitAllNeedsEveryEventAndWaitAnyNamesThePostedOne)
{
    Events ev(3);
    SEMRECORD recs[3] = {{ev.hev[0], 100}, {ev.hev[1], 101}, {ev.hev[2], 102}};
    HMUX all = 0, any = 0;
    ASSERT_EQ(SemMuxCreateSem(nullptr, &all, 3, recs, DC_SEM_SHARED | DCMW_WAIT_ALL), NO_ERROR);
    ASSERT_EQ(SemMuxCreateSem(nullptr, &any, 3, recs, DC_SEM_SHARED | DCMW_WAIT_ANY), NO_ERROR);
    ULONG user = 0;
    EXPECT_EQ(SemMuxWaitSem(any, 0, &user), ERROR_TIMEOUT);
    // Posting only the middle event must give its user value, 101, from the wait-any set.
    ASSERT_EQ(SemPostEventSem(ev.hev[1]), NO_ERROR);
    EXPECT_EQ(SemMuxWaitSem(any, 0, &user), NO_ERROR);
    EXPECT_EQ(user, 101u);
    // One posted event of three is not enough for the wait-all set. It stays posted, though, so
    // the thread below has to post only the other two.
    EXPECT_EQ(SemMuxWaitSem(all, 30, &user), ERROR_TIMEOUT);

    std::thread poster([&] {
        DosSleep(30);
        SemPostEventSem(ev.hev[0]);
        DosSleep(30);
        SemPostEventSem(ev.hev[2]);
    });
    EXPECT_EQ(SemMuxWaitSem(all, 10000, &user), NO_ERROR);
    poster.join();
    EXPECT_EQ(SemMuxCloseSem(all), NO_ERROR);
    EXPECT_EQ(SemMuxCloseSem(any), NO_ERROR);
}

// The daemon's clean-up thread: it waits on a wait-all set of events that are
// never posted, and the wait ends when the last one has been deleted (and
// closed at once) by another thread.
TEST_F(MuxTest, WaitEndsWhenTheLastMemberLeaves)
{
    HMUX h = 0;
    ASSERT_EQ(SemMuxCreateSem(nullptr, &h, 0, nullptr, 5), NO_ERROR);
    std::vector<HEV> workers(3);
    for (size_t i = 0; i < workers.size(); ++i) {
        ASSERT_EQ(SemCreateEventSem(nullptr, &workers[i], DC_SEM_SHARED, 0), NO_ERROR);
        SEMRECORD r{workers[i], static_cast<ULONG>(i)};
        ASSERT_EQ(SemMuxAddSem(h, &r), NO_ERROR);
    }
    // Atomic because it is polled while the thread still runs; waitRc can be a plain variable, as
    // it is read only after the join.
    std::atomic<bool> done{false};
    APIRET waitRc = 0;
    std::thread cleanup([&] {
        ULONG user = 0;
        waitRc = SemMuxWaitSem(h, 20000, &user);
        done = true;
    });
    DosSleep(50);
    // A set cannot be closed while a thread waits on it. The sleep above lets the thread get into
    // its wait, and the refused close must leave that wait undisturbed.
    EXPECT_EQ(SemMuxCloseSem(h), ERROR_SEM_BUSY);
    for (size_t i = 0; i < workers.size(); ++i) {
        // Checked before each delete, when 3, 2 and then 1 members are left, so the wait must
        // outlast all but the last one.
        EXPECT_FALSE(done.load()) << "wait ended with " << workers.size() - i << " members left";
        EXPECT_EQ(SemMuxDeleteSem(h, workers[i]), NO_ERROR);
        EXPECT_EQ(SemCloseEventSem(workers[i]), NO_ERROR);
        // Gives a wait that ended too soon the time to set done before the next check.
        DosSleep(20);
    }
    cleanup.join();
    // Losing its last member ends the wait with the code that a wait on an empty set gives, not
    // with success.
    EXPECT_EQ(waitRc, ERROR_EMPTY_MUXWAIT);
    EXPECT_EQ(SemMuxCloseSem(h), NO_ERROR);
}

// A forked child has none of its parent's sets (a mux handle is valid in the
// process that made it), and makes and uses sets of its own although its
// parent's threads were busy with theirs when it was forked (a child that
// hangs is ended by its alarm and fails the test).
TEST_F(MuxTest, ForkedChildStartsWithoutItsParentsSets)
{
    Events ev(1);
    SEMRECORD rec{ev.hev[0], 1};
    HMUX waited = 0, busy = 0;
    ASSERT_EQ(SemMuxCreateSem(nullptr, &waited, 1, &rec, DCMW_WAIT_ANY), NO_ERROR);
    ASSERT_EQ(SemMuxCreateSem(nullptr, &busy, 1, &rec, DCMW_WAIT_ANY), NO_ERROR);
    APIRET waitRc = 1;
    std::thread waiter([&] {
        ULONG user = 0;
        waitRc = SemMuxWaitSem(waited, 20000, &user);
    });
    std::atomic<bool> stop{false};
    // Queries without pause, so that the forks below fall at arbitrary points inside the call.
    // Fork copies only the calling thread, so whatever this one was in the middle of is never
    // finished in the child.
    std::thread querier([&] {
        ULONG n = 0;
        while (!stop.load(std::memory_order_relaxed))
            SemMuxQuerySem(busy, &n);
    });
    DosSleep(20);
    int failed = 0;
    // Repeated because a single fork may miss the bad moment; the first failing exit code ends the
    // loop and is kept.
    for (int i = 0; i < 50 && !failed; ++i) {
        pid_t child = ForkChild([&] {
            alarm(5);
            ULONG n = 0;
            if (SemMuxQuerySem(waited, &n) != ERROR_INVALID_HANDLE)
                return 1;
            HEV mine = 0;
            HMUX h = 0;
            if (SemCreateEventSem(nullptr, &mine, 0, 0) != NO_ERROR)
                return 2;
            SEMRECORD r{mine, 7};
            // Any nonzero code counts as a failure here, and the calls after it are skipped.
            if (SemMuxCreateSem(nullptr, &h, 0, nullptr, DCMW_WAIT_ANY) || SemMuxAddSem(h, &r) || SemPostEventSem(mine))
                return 3;
            ULONG user = 0;
            if (SemMuxWaitSem(h, 1000, &user) != NO_ERROR || user != 7)
                return 4;
            return SemMuxDeleteSem(h, mine) == NO_ERROR && SemMuxCloseSem(h) == NO_ERROR ? 0 : 5;
        });
        failed = WaitChild(child);
    }
    stop = true;
    // The querier has to be finished before its set is closed below.
    querier.join();
    EXPECT_EQ(failed, 0);
    // The waiter has been in its wait through all the forks; its success shows that the children's
    // sets did not disturb the parent's.
    ASSERT_EQ(SemPostEventSem(ev.hev[0]), NO_ERROR);
    waiter.join();
    EXPECT_EQ(waitRc, NO_ERROR);
    EXPECT_EQ(SemMuxCloseSem(waited), NO_ERROR);
    EXPECT_EQ(SemMuxCloseSem(busy), NO_ERROR);
}

TEST_F(MuxTest, MemberAddedDuringAWaitCanEndIt)
{
    Events ev(2);
    SEMRECORD first{ev.hev[0], 1};
    HMUX h = 0;
    ASSERT_EQ(SemMuxCreateSem(nullptr, &h, 1, &first, DCMW_WAIT_ANY), NO_ERROR);
    ULONG user = 0;
    APIRET rc = 0;
    std::thread waiter([&] { rc = SemMuxWaitSem(h, 20000, &user); });
    DosSleep(30);
    // The first event is never posted, so only this later member can end the wait, and the user
    // value must be 2.
    SEMRECORD second{ev.hev[1], 2};
    ASSERT_EQ(SemMuxAddSem(h, &second), NO_ERROR);
    ASSERT_EQ(SemPostEventSem(ev.hev[1]), NO_ERROR);
    waiter.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(user, 2u);
    EXPECT_EQ(SemMuxCloseSem(h), NO_ERROR);
}

TEST_F(MuxTest, SetOfMutexesIsObtained)
{
    HMTX a = 0, b = 0;
    ASSERT_EQ(SemCreateMtxSem(nullptr, &a), NO_ERROR);
    ASSERT_EQ(SemCreateMtxSem(nullptr, &b), NO_ERROR);
    SEMRECORD recs[2] = {{a, 1}, {b, 2}};
    HMUX h = 0;
    ASSERT_EQ(SemMuxCreateSem(nullptr, &h, 2, recs, DCMW_WAIT_ALL), NO_ERROR);
    // Holds the second mutex for about 100 ms, so the wait-all has to block although the first
    // mutex is free.
    std::thread holder([&] {
        SemMtxSemRequest(b, SEM_INDEFINITE_WAIT, nullptr);
        DosSleep(100);
        SemMtxSemClear(b, nullptr);
    });
    DosSleep(20);
    ULONG user = 0;
    EXPECT_EQ(SemMuxWaitSem(h, 10000, &user), NO_ERROR);
    holder.join();
    // Both clears succeed only for an owner, which proves that the wait obtained both mutexes for
    // this thread.
    EXPECT_EQ(SemMtxSemClear(a, nullptr), NO_ERROR);
    EXPECT_EQ(SemMtxSemClear(b, nullptr), NO_ERROR);
    EXPECT_EQ(SemMuxCloseSem(h), NO_ERROR);
    SemMtxSemClose(a);
    SemMtxSemClose(b);
}

} // namespace
