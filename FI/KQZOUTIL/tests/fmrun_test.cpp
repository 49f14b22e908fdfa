// The call dispatcher over a test implementation, through the public entry
// frame, on library sessions of the library client's stand-in: what a call
// is refused with, what its record holds before, while and after it runs,
// its own library session, its asynchronous copy and its notification.
#include "kqzentry.h"
#include "kqzfmcore.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "lcsessfix.h"

#include "kqzsem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#ifdef KQZ_TEST_WINDOW
#include "kqz/win.h"
#endif

namespace {

constexpr const char *kName = "DispatchTestCall";
constexpr ULONG kGetClassInfo = 76;
// Upper limit in milliseconds for waits that are expected to succeed. It is spent in full only
// when something hangs, so it can be generous without slowing a passing run.
constexpr ULONG kWait = 60000;

// The argument block of the test call. The implementation receives nothing but the block's
// address, so the session and the record have to travel inside it. The text and the value are
// pointers that the descriptors name, so that an asynchronous start can copy what they point to.
struct TESTDATA {
    USHORT cbStruct;
    void *pSession;
    const char *pszText;
    const uint64_t *pValue;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
};

// What the implementation saw of one call.
struct Seen {
    // A copy by value, because the dispatcher rewrites the record once the call ends.
    RCSTRUCT rcAtStart{};
    void *block = nullptr;
    void *libSession = nullptr;
    void *libSessionAtEnd = nullptr;
    LONG dupCount = 0;
    // Kept for comparing addresses. The text is copied beside it because the pointer may lead into
    // a private block that need not outlive the call.
    const char *textPtr = nullptr;
    std::string text;
    bool fTerminated = false;
    const uint64_t *valuePtr = nullptr;
    uint64_t value = 0;
};

// The test implementation: records what it sees, waits while the test holds
// it, then does what the test asks and answers the test's code.
struct Probe {
    // Guards the fields below while calls run. TestCall keeps it locked while it runs the action,
    // so an action must not use Runs, Hold or Release, which take the same lock.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
    int waiting = 0;
    bool hold = false;
    USHORT result = 0;
    std::function<void(RCSTRUCT *)> action;
};
// TestCall is registered as a plain function and gets no context of its own, so it finds the
// current fixture's probe through this pointer, which SetUp points at the new fixture.
Probe *g_probe = nullptr;

// Reads the record and the arguments first, then parks while the test holds it, and only then adds
// what it saw to the probe. A held call is therefore counted in waiting but not yet in seen, and
// seen is in the order the calls got past the hold, not the order they started.
USHORT TestCall(void *p)
{
    auto *d = static_cast<TESTDATA *>(p);
    RCSTRUCT *pRC = d->pRC;
    auto *plat = static_cast<QX3SESSION *>(d->pSession);
    Seen s;
    // Taken before anything else is done with the record, so that it shows what the dispatcher
    // handed over.
    s.rcAtStart = *pRC;
    s.block = p;
    s.libSession = GetLibSession(plat, pRC);
    // The session is null when a test runs the call on a handle without a platform session.
    s.dupCount = plat ? plat->lDupSessionCounter : 0;
    s.textPtr = d->pszText;
    if (d->pszText) {
        s.text = d->pszText;
        s.fTerminated = d->pszText[s.text.size()] == '\0';
    }
    s.valuePtr = d->pValue;
    if (d->pValue)
        s.value = *d->pValue;
    Probe &pr = *g_probe;
    std::unique_lock lk(pr.m);
    ++pr.waiting;
    // WaitForRunning sleeps on the same condition variable, so it is woken here to look at the new
    // count.
    pr.cv.notify_all();
    pr.cv.wait(lk, [&] { return !pr.hold; });
    --pr.waiting;
    // Looked up a second time after the hold, so that a test can tell whether something done
    // meanwhile changed the running call's library session.
    s.libSessionAtEnd = GetLibSession(plat, pRC);
    pr.seen.push_back(s);
    if (pr.action)
        pr.action(pRC);
    pRC->ulRC = pr.result;
    return pr.result;
}

// What the user exits were called with. The test sets the expected handle and record before the
// call. One wrong argument turns fArgumentsRight false and it stays so, which lets a single check
// at the end cover the calls of a whole loop.
struct Exits {
    std::mutex m;
    std::vector<std::pair<char, ULONG>> calls;
    SIMSESSION *handle = nullptr;
    RCSTRUCT *rc = nullptr;
    bool fArgumentsRight = true;
};
Exits *g_exits = nullptr;

ULONG Record(char which, SIMSESSION *h, ULONG fn, RCSTRUCT *pRC)
{
    std::lock_guard lk(g_exits->m);
    g_exits->calls.emplace_back(which, fn);
    // EndTransaction frees its handle: its exits see a copy of it.
    const bool fHandle =
        h == g_exits->handle || (fn == FM_FN_ENDTRANSACTION && h && std::memcmp(h, g_exits->handle, sizeof *h) == 0);
    g_exits->fArgumentsRight = g_exits->fArgumentsRight && fHandle && pRC == g_exits->rc;
    // A value unlike the call's own code. The test still expects 0 from the call, which shows that
    // an exit's answer does not become the call's result.
    return 99;
}
// An exit is not told which table entry it was called from, so two functions with a letter each
// make the order visible.
ULONG ExitA(SIMSESSION *h, ULONG fn, RCSTRUCT *pRC)
{
    return Record('A', h, fn, pRC);
}
ULONG ExitB(SIMSESSION *h, ULONG fn, RCSTRUCT *pRC)
{
    return Record('B', h, fn, pRC);
}

class Dispatcher : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        // Set before the call is registered, since TestCall and Record reach the fixture through
        // these two pointers.
        g_probe = &probe;
        g_exits = &exits;
        lib = Start();
        ASSERT_NE(lib, nullptr);
        session.pSession = lib;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxDupSessionCounter), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        ASSERT_EQ(FmOpenCallRegistry(&session), 0);
        data.pSession = lib;
        MakeHandle(handle, data);
        ASSERT_EQ(FmRegisterFunction(kName, TestCall), 0);
        ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    }
    void TearDown() override
    {
        {
            // A test that stops at a failed assertion may leave calls parked in TestCall. Letting
            // them go first keeps their threads from waiting for ever on a probe that is about to
            // be destroyed.
            std::lock_guard lk(probe.m);
            probe.hold = false;
            probe.cv.notify_all();
        }
        FmRetireHandle(&handle);
        // Done after each test, although only the transaction test registers this handle. In the
        // others it is still zeroed here.
        FmRetireHandle(&transaction);
        (void)FmRegisterFunction(kName, nullptr);
        FmCloseCallRegistry(&session);
        (void)sCloseMutexSem(session.hmtxDupSessionCounter);
        (void)sCloseMutexSem(session.hmtxUserExitSem);
        (void)SemCloseEventSem(hev);
        LcSessionFixture::TearDown();
    }

    // Makes a handle on the shared platform session with session data of its own, and registers
    // it. The handle is registered by its address, so it has to stay where it is until it is
    // retired. The first test shows that a copy with the same contents is refused.
    void MakeHandle(SIMSESSION &h, QX3SESSIONDATA &d)
    {
        std::memcpy(h.pszPlatformType, "QX3", 4);
        h.pPlatsession = &session;
        h.pvPlatformData = &d;
        h.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&h), 0);
    }

    // A public entry of the test call: its text and value are described
    // pointers (a string, and 8 bytes).
    LONG Call(SIMSESSION *h, RCSTRUCT *pRC, ASYNCCTLSTRUCT *pAsync = nullptr, ULONG fn = kGetClassInfo,
              const char *name = kName)
    {
        TESTDATA block{};
        // The descriptors take the addresses of the block's pointer members, not the pointers
        // themselves, because the block is filled in later by the second function given to
        // RunEntry.
        PARMDESC desc[] = {kqz::api::DescribeBlock(block), kqz::api::Describe(0, 6201, false, &block.pszText),
                           kqz::api::Describe(sizeof value, 6202, false, &block.pValue)};
        return kqz::api::RunEntry(
            name, fn, desc, 3, h, pAsync, pRC, kqz::api::SessionCheck::Ordinary, [] { return USHORT{0}; },
            [&] {
                block.cbStruct = sizeof block;
                // Reads through the handle, so the filling must come after the handle has been
                // checked. The null handle in the first test depends on that order.
                block.pSession = h->pPlatsession;
                block.pszText = text;
                block.pValue = &value;
                block.pAsyncCtl = pAsync;
                block.pRC = pRC;
            });
    }

    // Must come before the call that is to be held. A call that has already passed the wait in
    // TestCall is not stopped.
    void Hold()
    {
        std::lock_guard lk(probe.m);
        probe.hold = true;
    }
    // Returns once n calls are parked in TestCall at the same time. Use it between Hold and
    // Release, since without the hold a call may come and go unnoticed.
    void WaitForRunning(int n)
    {
        std::unique_lock lk(probe.m);
        ASSERT_TRUE(probe.cv.wait_for(lk, std::chrono::milliseconds(kWait), [&] { return probe.waiting >= n; }));
    }
    void Release()
    {
        std::lock_guard lk(probe.m);
        probe.hold = false;
        probe.cv.notify_all();
    }
    // Counts the calls that got past the hold. A call still parked in TestCall is not included.
    size_t Runs()
    {
        std::lock_guard lk(probe.m);
        return probe.seen.size();
    }
    ASYNCCTLSTRUCT AsyncBySemaphore(HEV h)
    {
        ASYNCCTLSTRUCT a{};
        a.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM;
        a.hSync = h;
        return a;
    }

    Probe probe;
    Exits exits;
    PLIBSESSION lib = nullptr;
    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    QX3SESSIONDATA tdata{};
    SIMSESSION transaction{};
    HEV hev = 0;
    // Shared by the calls of a test, so a call that failed to release the record would make the
    // next one fail.
    RCSTRUCT rc{};
    const char *text = "hello";
    // Eight different bytes, so that a shortened or shifted copy does not compare equal.
    uint64_t value = 0x0102030405060708u;
};

TEST_F(Dispatcher, RefusedCallsRunNothingAndWriteOnlyUsableRecords)
{
    // The same bytes at another address, never registered: valid contents alone must not be
    // enough.
    SIMSESSION foreign = handle;
    const long page = ::sysconf(_SC_PAGESIZE);
    // A page that can be read but not written. A dispatcher that stored a code here without
    // checking would end the test with a fault.
    void *ro = ::mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    // Each row is meant to break one rule. The message without a window has the valid number 4096,
    // so the missing window decides, while 4095 comes with a window and is one below the lowest
    // number allowed.
    struct Case {
        const char *what;
        SIMSESSION *h;
        bool fRecord, fReadOnly;
        ULONG fOptions, hSync, ulMsgId;
        const char *name;
        LONG want;
    } cases[] = {
        {"a null handle", nullptr, true, false, 0, 0, 0, kName, FM_RC_BAD_SESSION},
        {"a foreign handle", &foreign, true, false, 0, 0, 0, kName, FM_RC_BAD_SESSION},
        {"a null RCSTRUCT", &handle, false, false, 0, 0, 0, kName, FM_RC_BAD_RCSTRUCT},
        {"a read-only RCSTRUCT", &handle, false, true, 0, 0, 0, kName, FM_RC_BAD_RCSTRUCT},
        {"fOptions 16", &handle, true, false, 16, 0, 0, kName, FM_RC_BAD_OPTIONS},
        {"a window message without a window", &handle, true, false, FM_OPT_NOTIFY_WIN, 0, 4096, kName, FM_RC_BAD_HSYNC},
        {"message 4095", &handle, true, false, FM_OPT_NOTIFY_WIN, 7, 4095, kName, FM_RC_BAD_MSGID},
        {"a name nobody answers to", &handle, true, false, 0, 0, 0, "NoSuchCall", FM_RC_UNKNOWN_FUNCTION},
    };
    for (const Case &c : cases) {
        ASYNCCTLSTRUCT a{};
        a.fOptions = c.fOptions;
        a.hSync = c.hSync;
        a.ulMsgId = c.ulMsgId;
        RCSTRUCT r{};
        // A value that none of the refusals gives, so the check below proves the code was really
        // stored.
        r.ulRC = 55;
        RCSTRUCT *pRC = c.fRecord ? &r : c.fReadOnly ? static_cast<RCSTRUCT *>(ro) : nullptr;
        EXPECT_EQ(Call(c.h, pRC, c.fOptions || c.hSync ? &a : nullptr, kGetClassInfo, c.name), c.want) << c.what;
        if (c.fRecord) {
            EXPECT_EQ(r.ulRC, static_cast<ULONG>(c.want)) << c.what;
        }
        EXPECT_EQ(Runs(), 0u) << c.what;
        // A refused call must not leave a duplicate session counted as open.
        EXPECT_EQ(session.lDupSessionCounter, 0) << c.what;
    }
    ::munmap(ro, static_cast<size_t>(page));
    // A refusal leaves the record free for the next call.
    EXPECT_EQ(Call(&handle, &rc), 0);
    EXPECT_EQ(Runs(), 1u);
}

TEST_F(Dispatcher, TheRecordIsClearedAndHoldsTheBlockWhileTheCallRunsOnADuplicate)
{
    int mine = 0;
    // Values other than zero, so that clearing them shows. The application's own fields further
    // down must instead come through the call unchanged.
    rc.usParam = 5;
    rc.ulParam1 = 6;
    rc.ulParam2 = 7;
    rc.ulExtRC = 8;
    rc.ulExtReason = 0; // an address here would be taken for an extended error
    rc.ulReserved = 10;
    rc.pApplData = &mine;
    rc.ulApplData = 11;
    rc.hErrLog = 12;
    probe.result = 4711;
    EXPECT_EQ(Call(&handle, &rc), 4711);
    ASSERT_EQ(probe.seen.size(), 1u);
    const Seen &s = probe.seen[0];
    EXPECT_EQ(s.rcAtStart.usParam, 0);
    EXPECT_EQ(s.rcAtStart.ulParam1, 0u);
    EXPECT_EQ(s.rcAtStart.ulParam2, 0u);
    EXPECT_EQ(s.rcAtStart.ulExtRC, 0u);
    EXPECT_EQ(s.rcAtStart.ulExtReason, 0u);
    EXPECT_EQ(s.rcAtStart.ulStruct, reinterpret_cast<uintptr_t>(s.block)) << "the argument block while it runs";
    ASSERT_NE(s.rcAtStart.ulReserved, 0u) << "the call's session data";
    EXPECT_NE(s.rcAtStart.ulReserved, reinterpret_cast<uintptr_t>(&data)) << "a private copy";
    EXPECT_NE(s.libSession, nullptr);
    EXPECT_NE(s.libSession, lib) << "a library session of its own";
    EXPECT_EQ(s.dupCount, 1);
    EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT) << "the record's size after the call";
    EXPECT_EQ(rc.ulRC, 4711u);
    EXPECT_EQ(rc.ulReserved, 0u);
    EXPECT_EQ(rc.pApplData, &mine);
    EXPECT_EQ(rc.ulApplData, 11u);
    EXPECT_EQ(rc.hErrLog, 12u);
    // The count was 1 while the call ran and has to be back at 0, or the session would seem to
    // have a call running.
    EXPECT_EQ(session.lDupSessionCounter, 0);
    EXPECT_EQ(data.pSession, lib) << "the handle's own data is not the call's";
}

TEST_F(Dispatcher, ADuplicateThatCannotBeOpenedFailsTheCallWithTheLibraryClientsCode)
{
    // A duplicate's duplicate is refused by the library client.
    PLIBSESSION dup = nullptr;
    ASSERT_EQ(LibDupSession(lib, &dup, 0), 0);
    // The dispatcher duplicates the platform session's library session, so putting a duplicate
    // there makes its own attempt fail.
    session.pSession = dup;
    EXPECT_EQ(Call(&handle, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_LIBCLIENT_FAILED));
    EXPECT_EQ(rc.ulExtRC, static_cast<ULONG>(LCERR_DUPLICATE_OF_DUP)) << "the library client's code";
    EXPECT_EQ(rc.ulExtReason, 0u) << "the extended-error record is consumed";
    EXPECT_EQ(Runs(), 0u);
    EXPECT_EQ(session.lDupSessionCounter, 0);
    // Put back before the duplicate is ended, so that the last call duplicates a live session
    // again.
    session.pSession = lib;
    EXPECT_EQ(LibEndSession(dup), 0);
    EXPECT_EQ(Call(&handle, &rc), 0) << "the record was released";
}

TEST_F(Dispatcher, HandlesWithoutAPlatformSessionSkipTheSessionsSteps)
{
    // The storage-management entries' handle: type "QX3" and nothing else.
    SIMSESSION bare{};
    std::memcpy(bare.pszPlatformType, "QX3", 4);
    // A handle of a further platform, with session data of its own.
    SIMSESSION dux = handle;
    std::memcpy(dux.pszPlatformType, "DUX", 4);
    struct Case {
        const char *what;
        SIMSESSION *h;
        // Whether the record's size replaces the block's address in ulStruct after the call. It
        // does for the bare QX3 handle and does not for DUX.
        bool fRecordSize;
    } cases[] = {{"a bare QX3 handle", &bare, true}, {"a DUX handle", &dux, false}};
    for (const Case &c : cases) {
        probe.seen.clear();
        TESTDATA block{sizeof(TESTDATA), nullptr, nullptr, nullptr, nullptr, &rc};
        PARMDESC desc{sizeof block, 0, 0, &block};
        // Calls RunFtn directly, because neither handle is registered and the entry frame refuses
        // such a handle in the first test. A synchronous call works on the caller's block itself,
        // which is why the DUX record is compared with its address.
        ASSERT_EQ(RunFtn(kName, kGetClassInfo, &desc, 1, c.h, nullptr, &rc), 0) << c.what;
        ASSERT_EQ(probe.seen.size(), 1u) << c.what;
        EXPECT_EQ(probe.seen[0].rcAtStart.ulReserved, 0u) << c.what << ": no session data for the call";
        EXPECT_EQ(session.lDupSessionCounter, 0) << c.what;
        EXPECT_EQ(rc.ulStruct, c.fRecordSize ? RCSTRUCT_STRUCT : reinterpret_cast<uintptr_t>(&block)) << c.what;
    }
}

TEST_F(Dispatcher, UserExitsSeeEveryCallButLogoffAndSomeCallsKeepTheSessionsLibrarySession)
{
    // Three entries with the middle one empty. The count covers the empty entry too; a count of 2
    // would miss ExitB.
    USEREXITENTRY table[3]{};
    table[0].pfnExit = ExitA;
    table[2].pfnExit = ExitB;
    session.pUserExitTable = table;
    session.sFunctionCount = 3;
    exits.handle = &handle;
    exits.rc = &rc;
    // Expected for each function number: whether the call gets a duplicate library session, and
    // whether the exits run. Without a duplicate the call sees the session's own library session
    // and the count stays 0.
    struct Case {
        ULONG fn;
        bool fDuplicate, fExits;
    } cases[] = {
        {kGetClassInfo, true, true},       {FM_FN_LOGON, false, true},      {FM_FN_LOGOFF, false, false},
        {FM_FN_LOGOFFPATRON, false, true}, {FM_FN_MODIFYUSER, false, true}, {FM_FN_ENDTRANSACTION, true, true},
    };
    for (const Case &c : cases) {
        probe.seen.clear();
        exits.calls.clear();
        ASSERT_EQ(Call(&handle, &rc, nullptr, c.fn), 0) << c.fn;
        ASSERT_EQ(probe.seen.size(), 1u) << c.fn;
        const Seen &s = probe.seen[0];
        EXPECT_EQ(s.libSession != lib, c.fDuplicate) << c.fn;
        EXPECT_EQ(s.dupCount, c.fDuplicate ? 1 : 0) << c.fn;
        if (c.fExits) {
            const std::vector<std::pair<char, ULONG>> want = {{'A', c.fn}, {'B', c.fn}};
            EXPECT_EQ(exits.calls, want) << c.fn << ": in table order, the empty entry skipped";
            EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT) << c.fn;
        } else {
            EXPECT_TRUE(exits.calls.empty()) << c.fn;
            EXPECT_EQ(rc.ulStruct, reinterpret_cast<uintptr_t>(s.block)) << "after Logoff: the argument block";
        }
    }
    EXPECT_TRUE(exits.fArgumentsRight) << "called with the handle, the number and the RCSTRUCT";
    // The table is local to this test while the session lives on into TearDown, so the pointer is
    // taken out before the table goes away.
    session.pUserExitTable = nullptr;
    session.sFunctionCount = 0;
}

TEST_F(Dispatcher, AnAsynchronousCallRunsOnACopyAndReads1001UntilItsSemaphoreIsPosted)
{
    // Built by hand instead of through Call, because the test has to compare the addresses of the
    // caller's block and read the descriptors afterwards.
    TESTDATA block{sizeof(TESTDATA), &session, text, &value, nullptr, &rc};
    ASYNCCTLSTRUCT a = AsyncBySemaphore(hev);
    block.pAsyncCtl = &a;
    PARMDESC desc[] = {{sizeof block, 0, 0, &block}, {0, 6201, 0, &block.pszText}, {8, 6202, 0, &block.pValue}};
    Hold();
    probe.result = 0;
    ASSERT_EQ(RunFtn(kName, kGetClassInfo, desc, 3, &handle, &a, &rc), 0);
    WaitForRunning(1);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_ASYNC_STARTED));
    EXPECT_EQ(SemWaitEventSem(hev, 0), static_cast<APIRET>(ERROR_TIMEOUT)) << "not posted while it runs";
    EXPECT_EQ(session.lDupSessionCounter, 1);
    Release();
    // Once the event is posted the call is complete, so the record, the counter and the probe can
    // be read here without further waiting. The dispatcher therefore has to finish all of them
    // before it posts.
    ASSERT_EQ(SemWaitEventSem(hev, kWait), 0u);
    EXPECT_EQ(rc.ulRC, 0u);
    EXPECT_EQ(session.lDupSessionCounter, 0);
    EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);

    // Slots: the string's length with its terminator rounded up, 8 bytes in 12.
    EXPECT_EQ(desc[1].ulLength, 6u);
    EXPECT_EQ(desc[1].ulErrorCode, 8u);
    EXPECT_EQ(desc[2].ulErrorCode, 12u);
    ASSERT_EQ(probe.seen.size(), 1u);
    const Seen &s = probe.seen[0];
    EXPECT_NE(s.block, &block) << "a private copy of the block";
    EXPECT_EQ(s.rcAtStart.ulStruct, reinterpret_cast<uintptr_t>(s.block));
    EXPECT_EQ(s.textPtr, static_cast<const char *>(s.block) + desc[0].ulErrorCode);
    EXPECT_EQ(s.text, "hello");
    EXPECT_TRUE(s.fTerminated);
    EXPECT_EQ(reinterpret_cast<const char *>(s.valuePtr), s.textPtr + desc[1].ulErrorCode);
    EXPECT_EQ(s.value, value);
    EXPECT_NE(s.libSession, lib);
    EXPECT_EQ(block.pszText, text) << "the caller's block is left as it was";
}

TEST_F(Dispatcher, OneRecordServesOneRunningCallOfTheSession)
{
    ASYNCCTLSTRUCT a = AsyncBySemaphore(hev);
    Hold();
    ASSERT_EQ(Call(&handle, &rc, &a), 0);
    WaitForRunning(1);
    // This call is synchronous and the probe is still held. It has to be refused before it reaches
    // TestCall, because this thread is the one that would release it.
    EXPECT_EQ(Call(&handle, &rc), FM_RC_RC_IN_USE);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_RC_IN_USE)) << "stored in that record";
    RCSTRUCT other{};
    Release();
    ASSERT_EQ(SemWaitEventSem(hev, kWait), 0u);
    ASSERT_EQ(probe.seen.size(), 1u) << "the second call ran nothing";
    const Seen &s = probe.seen[0];
    EXPECT_EQ(s.libSessionAtEnd, s.libSession) << "the refusal left the running call's session data alone";
    // The completing call overwrites the refusal's code that was stored in the shared record.
    EXPECT_EQ(rc.ulRC, 0u);
    EXPECT_EQ(Call(&handle, &rc), 0) << "free again once the call completed";
    EXPECT_EQ(Call(&handle, &other), 0);
}

TEST_F(Dispatcher, ConcurrentCallsEachRunOnALibrarySessionOfTheirOwn)
{
    constexpr int kCalls = 4;
    HEV events[kCalls] = {};
    RCSTRUCT records[kCalls] = {};
    ASYNCCTLSTRUCT asyncs[kCalls] = {};
    // The hold makes the calls overlap. Without it they could finish one after another, and the
    // counter would never reach 4.
    Hold();
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(SemCreateEventSem(nullptr, &events[i], 0, 0), 0u);
        asyncs[i] = AsyncBySemaphore(events[i]);
        ASSERT_EQ(Call(&handle, &records[i], &asyncs[i]), 0);
    }
    WaitForRunning(kCalls);
    EXPECT_EQ(session.lDupSessionCounter, kCalls);
    Release();
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(SemWaitEventSem(events[i], kWait), 0u);
        EXPECT_EQ(records[i].ulRC, 0u);
        (void)SemCloseEventSem(events[i]);
    }
    EXPECT_EQ(session.lDupSessionCounter, 0);
    ASSERT_EQ(probe.seen.size(), static_cast<size_t>(kCalls));
    // Compares each pair once, which is 6 pairs for 4 calls. The order in which the calls finished
    // does not matter.
    for (int i = 0; i < kCalls; ++i)
        for (int j = i + 1; j < kCalls; ++j)
            EXPECT_NE(probe.seen[i].libSession, probe.seen[j].libSession);
}

TEST_F(Dispatcher, ATransactionHandleKeepsItsSessionAndRefusesWhatDoesNotBelongInIt)
{
    // Session data of its own on the same platform session, so the transaction's state does not
    // touch the ordinary handle.
    tdata.pSession = lib;
    tdata.bInTransaction = 1;
    MakeHandle(transaction, tdata);

    // Asynchronous: refused, the caller's option cleared, and still notified.
    ASYNCCTLSTRUCT a = AsyncBySemaphore(hev);
    EXPECT_EQ(Call(&transaction, &rc, &a), FM_RC_ASYNC_IN_TRANS);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_ASYNC_IN_TRANS));
    EXPECT_EQ(a.fOptions & FM_OPT_ASYNC, 0u);
    EXPECT_EQ(SemWaitEventSem(hev, kWait), 0u);
    EXPECT_EQ(Runs(), 0u);
    EXPECT_EQ(tdata.bTransactionError, 0u) << "a refused start is no failure of the transaction";

    // A call inside: the transaction's library session, no duplicate.
    ASSERT_EQ(Call(&transaction, &rc), 0);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].libSession, tdata.pSession);
    // The call gets the transaction's session data itself and not a private copy, so a failure
    // inside it can mark the transaction.
    EXPECT_EQ(probe.seen[0].rcAtStart.ulReserved, reinterpret_cast<uintptr_t>(&tdata));
    EXPECT_EQ(probe.seen[0].dupCount, 0);

    for (ULONG fn : {FM_FN_STARTTRANSACTION, FM_FN_LOGON, FM_FN_LOGOFF, FM_FN_MODIFYUSER}) {
        // Cleared in each round, since a transaction already marked as failed would answer
        // FM_RC_TRANS_FAILED and hide the code under test.
        tdata.bTransactionError = 0;
        EXPECT_EQ(Call(&transaction, &rc, nullptr, fn), FM_RC_NOT_IN_TRANS) << fn;
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_NOT_IN_TRANS)) << fn;
        EXPECT_EQ(tdata.bTransactionError, 1u) << fn << ": a failure inside spoils the transaction";
    }
    EXPECT_EQ(Runs(), 1u);
    // The mark left by the last round of the loop is still set, so even a call that is otherwise
    // allowed is refused and runs nothing.
    EXPECT_EQ(Call(&transaction, &rc), FM_RC_TRANS_FAILED);
    EXPECT_EQ(Runs(), 1u);
    EXPECT_EQ(Call(&transaction, &rc, nullptr, FM_FN_ENDTRANSACTION), 0) << "ending it is still allowed";
    EXPECT_EQ(Runs(), 2u);
}

TEST_F(Dispatcher, ExtendedErrorsBecomeCodesAtCompletionInTheirPrecedence)
{
    // The rows fill several sources at once to show which wins. In the first, 9927 is chosen
    // although 7071, 31 and 9005 are present, with 1521 as the reason. In the second, 7334 is
    // chosen and the database's -803 becomes the reason 803, without its sign.
    struct Case {
        const char *what;
        USHORT code;
        DOCSSRESPONSEINFO reply;
        ULONG extRC, extReason;
    } cases[] = {
        {"object server first",
         FM_RC_LIB_REQUEST_FAILED,
         {0, 2, 0, 1521, 6056, 7071, -803, 9927, 9005, 31, 0, {}},
         9927,
         1521},
        {"library, the database's code as reason",
         FM_RC_LIB_REQUEST_FAILED,
         {0, 1, 0, 1921, 6056, 7334, -803, 0, 9005, 31, 0, {}},
         7334,
         803},
        {"network before cache", FM_RC_LIB_REQUEST_FAILED, {0, 0, 0, 1043, 6056, 0, 0, 0, 9005, 31, 0, {}}, 31, 1043},
        {"cache", FM_RC_LIB_REQUEST_FAILED, {0, 0, 0, 1043, 6056, 0, 0, 0, 9024, 0, 0, {}}, 9024, 1043},
        {"none", FM_RC_LIB_REQUEST_FAILED, {0, 0, 0, 1043, 6056, 0, 0, 0, 0, 0, 0, {}}, 0, 0},
    };
    for (const Case &c : cases) {
        probe.seen.clear();
        probe.result = c.code;
        // Attaches the error while the call runs, as an implementation would. It refers to the
        // current row, which is fine because the call is synchronous and ends within the round.
        probe.action = [&](RCSTRUCT *pRC) {
            ASSERT_EQ(ReturnExtError(nullptr, c.code, nullptr, reinterpret_cast<uintptr_t>(&c.reply), pRC), 0);
        };
        EXPECT_EQ(Call(&handle, &rc), c.code) << c.what;
        EXPECT_EQ(rc.ulExtRC, c.extRC) << c.what;
        EXPECT_EQ(rc.ulExtReason, c.extReason) << c.what;
    }
    // A failed library-client call: its code, sign-extended, and no reason.
    probe.result = FM_RC_LIBCLIENT_FAILED;
    probe.action = [](RCSTRUCT *pRC) {
        // In 16 bits -2 is 65534. It must come back widened as -2, not as 65534.
        ASSERT_EQ(ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibEndRequest", static_cast<uint16_t>(-2), pRC), 0);
    };
    EXPECT_EQ(Call(&handle, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rc.ulExtRC, static_cast<ULONG>(-2));
    EXPECT_EQ(rc.ulExtReason, 0u);
    probe.action = nullptr;
}

#ifdef KQZ_TEST_WINDOW
// Runs while the program's globals are initialised, ahead of the tests, so the setting is in place
// before a window is created and no display is needed.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

struct Posted {
    ULONG msg;
    uintptr_t mp1;
    void *mp2;
};
// Needs no lock: it is filled by the window procedure, which runs on the test's own thread when
// the loop below dispatches a message.
std::vector<Posted> g_posted;

MRESULT NotifiedProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Messages below the application range belong to the window itself and go to the default
    // procedure, so they do not disturb the count.
    if (msg >= FM_MIN_MSGID) {
        g_posted.push_back({msg, reinterpret_cast<uintptr_t>(mp1), mp2});
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Dispatcher, AWindowIsPostedTheRecordsAddressWhateverTheSecondParameterSays)
{
    ASSERT_TRUE(offscreen);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "FmNotified", NotifiedProc, 0, 0));
    const HWND hwnd = WinCreateWindow(HWND_OBJECT, "FmNotified", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(hwnd, 0u);
    g_posted.clear();
    // Both modes must notify alike. A synchronous call has already posted its message when the
    // loop below starts, while an asynchronous one may still be running.
    for (ULONG mode : {FM_OPT_SYNC, FM_OPT_ASYNC}) {
        ASYNCCTLSTRUCT a{};
        a.fOptions = mode | FM_OPT_NOTIFY_WIN;
        a.hSync = hwnd;
        a.ulMsgId = FM_MIN_MSGID; // the lowest number allowed
        a.ulMsgparm1 = 123;
        // Must not arrive: the second parameter is replaced by the record's address, while 123 is
        // passed on as given.
        a.ulMsgparm2 = 999;
        RCSTRUCT r{};
        EXPECT_EQ(Call(&handle, &r, &a), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
        QMSG q{};
        while (g_posted.empty() && std::chrono::steady_clock::now() < end) {
            // Peeking does not block, so the deadline still holds if no message ever comes.
            if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            else
                (void)DosSleep(1);
        }
        ASSERT_EQ(g_posted.size(), 1u) << mode;
        EXPECT_EQ(g_posted[0].msg, FM_MIN_MSGID);
        EXPECT_EQ(g_posted[0].mp1, 123u);
        EXPECT_EQ(g_posted[0].mp2, &r);
        EXPECT_EQ(r.ulRC, 0u);
        g_posted.clear();
    }
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}
#endif

} // namespace
