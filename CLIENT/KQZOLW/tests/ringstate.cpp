// The state the tests' ring shares with the test that drives it.
#include "testring.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {
TESTRING ring;
std::mutex logLock;
std::string log;
} // namespace

KQZ_BEGIN_C

TESTRING *TestRing(void)
{
    return &ring;
}

void TestRingNote(const char *what)
{
    std::lock_guard<std::mutex> l(logLock);
    log += what;
    log += ' ';
}

void TestRingLog(char *out, ULONG cb)
{
    std::lock_guard<std::mutex> l(logLock);
    if (cb) {
        const size_t n = std::min<size_t>(log.size(), cb - 1);
        std::memcpy(out, log.data(), n);
        out[n] = 0;
    }
    log.clear();
}

KQZ_END_C
