// The state the tests' panes share with the test that drives them: one copy
// in the process, whichever name the panes' module was loaded under.
#include "testpanes.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace {
TESTPANES panes;
std::mutex logLock;
std::string log;
} // namespace

KQZ_BEGIN_C

TESTPANES *TestPanes(void)
{
    return &panes;
}

void TestPanesNote(ULONG pane, const char *what)
{
    std::lock_guard<std::mutex> l(logLock);
    log += std::to_string(pane) + ":" + what + " ";
}

void TestPanesLog(char *out, ULONG cb)
{
    std::lock_guard<std::mutex> l(logLock);
    if (cb) {
        const size_t n = std::min<size_t>(log.size(), cb - 1);
        log.copy(out, n);
        out[n] = 0;
    }
    log.clear();
}

KQZ_END_C
