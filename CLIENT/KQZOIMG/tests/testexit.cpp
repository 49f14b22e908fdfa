// A user-exit module for the tests: two exits that count their calls.
#include "kqzapi.h"

#include <atomic>

namespace {
std::atomic<unsigned> calls{0};
} // namespace

KQZ_BEGIN_C

KQZAPI ULONG p1(SIMSESSION *, ULONG, RCSTRUCT *)
{
    return ++calls;
}

KQZAPI ULONG p2(SIMSESSION *, ULONG, RCSTRUCT *)
{
    return ++calls;
}

KQZ_END_C
