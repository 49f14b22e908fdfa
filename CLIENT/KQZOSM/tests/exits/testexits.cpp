// Test exit modules of advanced scanning, built twice: as KQZOUES1 with the
// index exit and as KQZOUES2 with the data exit. Each answers what the
// setting KQZTESTSCANEXIT_INDEX or KQZTESTSCANEXIT_DATA says (2800 when it is
// not set) and counts its calls in KQZTESTSCANEXIT_CALLS, a file it appends
// one line to per call.
#include "kqz/dos_base.h"

#include <cstdio>
#include <cstdlib>

namespace {

ULONG Answer(const char *setting, const char *line)
{
    if (const char *calls = std::getenv("KQZTESTSCANEXIT_CALLS"))
        if (FILE *f = std::fopen(calls, "a")) {
            std::fprintf(f, "%s\n", line);
            std::fclose(f);
        }
    const char *v = std::getenv(setting);
    return v ? static_cast<ULONG>(std::strtoul(v, nullptr, 10)) : 2800u;
}

} // namespace

KQZ_BEGIN_C

#ifdef KQZ_INDEX_EXIT
KQZAPI ULONG Qx3ExitIndexDocument(void *, void *, ULONG, void *)
{
    return Answer("KQZTESTSCANEXIT_INDEX", "index");
}
#else
KQZAPI ULONG Qx3ExitUseDocumentData(void *, const char *, void *, void *)
{
    return Answer("KQZTESTSCANEXIT_DATA", "data");
}
#endif

KQZ_END_C
