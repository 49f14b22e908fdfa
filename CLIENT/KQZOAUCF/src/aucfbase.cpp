// The client base's trace, error log and allocator as the configuration
// module and the item cache call them. With the base's own calls built
// (KQZAUCF_BASE_FROM_KQZOAU) they go there; until then the module keeps to
// the same contract on its own: no trace, no log entry, and blocks of the
// runtime heap zero-filled, which the base's free releases as well.
#include "aucfbase.h"

#include <cstdlib>
#include <vector>

#ifdef KQZAUCF_BASE_FROM_KQZOAU
#include "kqz/dos_base.h"
KQZ_BEGIN_C
extern LONG lDATrace;
ULONG XDATrace(SHORT sKind, const char *pszName);
ULONG DALogError(const char *pszFile, USHORT usLine, ULONG ulMessage, ULONG ulRC, ULONG ulStringId, ...);
void *XPlixAlloc(ULONG ulSize, void *pReserved, const char *pszFile, ULONG ulLine);
void XPlixFree(void *pBlock, void *pReserved, const char *pszFile, ULONG ulLine);
KQZ_END_C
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
    DALogError(file, static_cast<USHORT>(line), message, rc, stringId, v[0], v[1], v[2], v[3], nullptr);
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
    return n > 0xFFFFFFFFu ? nullptr : XPlixAlloc(static_cast<ULONG>(n), nullptr, file, static_cast<ULONG>(line));
#else
    (void)file;
    (void)line;
    return n ? std::calloc(1, n) : nullptr;
#endif
}

void Free(void *p, const char *file, int line)
{
#ifdef KQZAUCF_BASE_FROM_KQZOAU
    XPlixFree(p, nullptr, file, static_cast<ULONG>(line));
#else
    (void)file;
    (void)line;
    std::free(p);
#endif
}

} // namespace kqz::aucf::base
