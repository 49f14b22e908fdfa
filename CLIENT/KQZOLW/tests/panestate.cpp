// The state the tests' panes and their stand-in partner module share with
// the test that drives them: one copy in the process, whichever name (and
// whichever test's root) their modules were loaded under.
#include "testpanes.h"
#include "testpartners.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
TESTPANES panes;
std::mutex logLock;
std::string log, partnerLog;
BOOL arrangeAnswer = TRUE;

// Hands a log to the test and clears it.
void Take(std::string &from, char *out, ULONG cb)
{
    std::lock_guard<std::mutex> l(logLock);
    if (cb) {
        const size_t n = std::min<size_t>(from.size(), cb - 1);
        from.copy(out, n);
        out[n] = 0;
    }
    from.clear();
}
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
    Take(log, out, cb);
}

void TestPartnersNote(const char *call, HWND hwnd, ULONG a, ULONG b)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s(%s,%lu,%lu) ", call, hwnd ? "w" : "0", static_cast<unsigned long>(a),
                  static_cast<unsigned long>(b));
    std::lock_guard<std::mutex> l(logLock);
    partnerLog += line;
}

void TestPartnersLog(char *out, ULONG cb)
{
    Take(partnerLog, out, cb);
}

void TestPartnersSetArrangeAnswer(BOOL answer)
{
    std::lock_guard<std::mutex> l(logLock);
    arrangeAnswer = answer;
}

BOOL TestPartnersArrangeAnswer(void)
{
    std::lock_guard<std::mutex> l(logLock);
    return arrangeAnswer;
}

KQZ_END_C
