#include "mdibase.h"

#include "kqzoar.h"

#include "kqz/proglog.h"
#include "kqz/win.h"

#include <cstdlib>

namespace kqz::mdi {

void *Alloc(size_t cb, const char *, int)
{
    return std::calloc(1, cb); // zero-filled, as every client block
}

void Free(void *p, const char *, int)
{
    std::free(p);
}

void LogError(ULONG msg, int line, const char *what)
{
    static const kqz::ProgramLog log("KQZOMDI");
    log.Error("error %lu at line %d: %s", static_cast<unsigned long>(msg), line, what);
}

HMODULE ResourceModule()
{
    HMODULE h = 0;
    return GetResourceDLLHandle(&h) == NO_ERROR ? h : 0;
}

bool Text(ULONG id, const std::string &insert, std::string &out)
{
    char buf[256] = {};
    if (WinLoadString(0, ResourceModule(), id, sizeof buf, buf) <= 0)
        return false;
    out = buf;
    if (size_t at = out.find("%1"); at != std::string::npos)
        out.replace(at, 2, insert);
    return true;
}

} // namespace kqz::mdi
