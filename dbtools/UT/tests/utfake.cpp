// The stand-in library side and step functions of the server's tests.
#include "utfake.h"

namespace {

int g_session;

APIRET Open(const UTILEXECUTION *, PLIBSESSION *ppSession)
{
    FakeRuns &f = Fake();
    std::lock_guard lk(f.lock);
    ++f.opened;
    *ppSession = reinterpret_cast<PLIBSESSION>(&g_session);
    return f.openCode;
}

APIRET Record(HLOG, PLIBSESSION, const UTILEXECUTION *pExec, BOOL32 fEndTrans, ULONG ulMessage, const char *pszText)
{
    FakeRuns &f = Fake();
    std::lock_guard lk(f.lock);
    f.records.push_back(
        {pExec->request.szServer, pExec->ulKindCode, ulMessage, pszText ? pszText : "", fEndTrans != 0});
    f.changed.notify_all();
    // The record is kept either way, but recordCode answers only the three outcome messages; the
    // others get NO_ERROR.
    const bool outcome =
        ulMessage == UTIL_RESULT_FAILED || ulMessage == UTIL_RESULT_COMPLETED || ulMessage == UTIL_RESULT_STOPPED;
    return outcome ? f.recordCode : NO_ERROR;
}

void Close(PLIBSESSION)
{
    FakeRuns &f = Fake();
    std::lock_guard lk(f.lock);
    ++f.closed;
    f.changed.notify_all();
}

const UTILRUNLIBRARY kFakeLibrary = {Open, Record, Close};

// The state counts the run's steps; it is freed when the work is done or stopped.
APIRET Step(HLOG, PLIBSESSION, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop)
{
    FakeRuns &f = Fake();
    std::unique_lock lk(f.lock);
    // Noted before the wait below, so a test can see that a held step has arrived.
    f.calls.push_back({pExec->request.szServer, pExec->request.sUtilKind, fStop != 0});
    f.changed.notify_all();
    int *done = static_cast<int *>(*ppState);
    if (fStop) {
        // A run stopped before its first counted step has a null state, which delete accepts.
        delete done;
        *ppState = nullptr;
        return NO_ERROR;
    }
    // Waiting gives up the lock, so stop calls, other runs and the test go on meanwhile.
    f.changed.wait(lk, [&] { return !f.held; });
    if (!done)
        *ppState = done = new int(0);
    // With stepsPerRun 2 the first call leaves a count of 1 and a non-null state; the second
    // reaches 2 and sets the state to null, which marks the work as done.
    if (++*done >= f.stepsPerRun) {
        delete done;
        *ppState = nullptr;
    }
    return f.stepCode;
}

} // namespace

FakeRuns &Fake()
{
    static FakeRuns f;
    return f;
}

void FakeRuns::Install()
{
    InstallSteps();
    UtilSetRunLibrary(&kFakeLibrary);
}

void FakeRuns::InstallSteps()
{
    {
        std::lock_guard lk(lock);
        records.clear();
        calls.clear();
        held = false;
        stepsPerRun = 1;
        stepCode = 0;
        recordCode = 0;
        openCode = 0;
        opened = closed = 0;
    }
    for (int16_t kind = UTIL_REORG; kind <= UTIL_ACTLOG; ++kind)
        UtilSetStep(kind, Step);
}

void FakeRuns::Uninstall()
{
    Release();
    UtilSetRunLibrary(nullptr);
    for (int16_t kind = UTIL_REORG; kind <= UTIL_ACTLOG; ++kind)
        UtilSetStep(kind, nullptr);
}

void FakeRuns::Hold()
{
    std::lock_guard lk(lock);
    held = true;
}

void FakeRuns::Release()
{
    std::lock_guard lk(lock);
    held = false;
    changed.notify_all();
}

// Returns what pred last gave, so false means the limit passed. As the lock is not recursive, pred
// must read the fields directly and not call Messages, Calls or SessionsOpen.
bool FakeRuns::WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    std::unique_lock lk(lock);
    return changed.wait_for(lk, limit, pred);
}

std::vector<ULONG> FakeRuns::Messages(const std::string &server)
{
    std::lock_guard lk(lock);
    std::vector<ULONG> out;
    for (const Record &r : records)
        if (r.server == server)
            out.push_back(r.message);
    return out;
}

std::vector<FakeRuns::StepCall> FakeRuns::Calls(const std::string &server)
{
    std::lock_guard lk(lock);
    std::vector<StepCall> out;
    for (const StepCall &c : calls)
        if (c.server == server)
            out.push_back(c);
    return out;
}

int FakeRuns::SessionsOpen()
{
    std::lock_guard lk(lock);
    return opened - closed;
}
