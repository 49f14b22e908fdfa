// The client base's trace, error log and allocator as the configuration
// module and the item cache call them. Linked with the base
// (KQZAUCF_BASE_FROM_KQZOAU) they go there; a build without it keeps to the
// same contract on its own: no trace, no log entry, and zero-filled blocks of
// the runtime heap, which the base's free releases as well.
#include "aucfbase.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef KQZAUCF_BASE_FROM_KQZOAU
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#endif

namespace kqz::aucf::base {

void Trace(int16_t kind, const char *name)
{
#ifdef KQZAUCF_BASE_FROM_KQZOAU
    if (lDATrace)
        XDATrace(kind, name);
#else
    (void)kind;
    (void)name;
#endif
}

void LogError(const char *file, unsigned line, uint32_t message, uint32_t rc, uint32_t stringId,
              std::initializer_list<const char *> inserts)
{
#ifdef KQZAUCF_BASE_FROM_KQZOAU
    std::vector<const char *> v(inserts);
    v.resize(4, nullptr);
    DALogError(file, static_cast<uint16_t>(line), message, rc, stringId, v[0], v[1], v[2], v[3], nullptr);
#else
    (void)file;
    (void)line;
    (void)message;
    (void)rc;
    (void)stringId;
    (void)inserts;
#endif
}

void *Alloc(size_t n, const char *file, int line)
{
#ifdef KQZAUCF_BASE_FROM_KQZOAU
    // The base's sizes are 32 bits: a larger block is refused, never cut.
    if (n == 0 || n > UINT32_MAX)
        return nullptr;
    return XPlixAlloc(static_cast<uint32_t>(n), nullptr, file, static_cast<uint32_t>(line));
#else
    (void)file;
    (void)line;
    return n ? std::calloc(1, n) : nullptr;
#endif
}

void Free(void *p, const char *file, int line)
{
#ifdef KQZAUCF_BASE_FROM_KQZOAU
    XPlixFree(p, nullptr, file, static_cast<uint32_t>(line));
#else
    (void)file;
    (void)line;
    std::free(p);
#endif
}

} // namespace kqz::aucf::base
