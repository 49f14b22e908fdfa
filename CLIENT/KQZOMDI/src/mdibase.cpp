/*
 * Thin wrappers that hand the MDI frames' memory, error-log, module and text requests to the
 * client base, narrowing sizes and line numbers to the types its calls take.
 */
#include "mdibase.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzoar.h"

#include "kqz/win.h"

namespace kqz::mdi {

void *Alloc(size_t cb, const char *file, int line)
{
    return XPlixAlloc(static_cast<uint32_t>(cb), nullptr, file, static_cast<uint32_t>(line));
}

void Free(void *p, const char *file, int line)
{
    if (p)
        XPlixFree(p, nullptr, file, static_cast<uint32_t>(line));
}

void LogError(ULONG msg, int line, const char *what)
{
    DALogError("kqzomdi.cpp", static_cast<uint16_t>(line), msg, 0, DA_TEXT_NO_INSERTS, what, nullptr);
}

HMODULE ResourceModule()
{
    HMODULE h = 0;
    return GetResourceDLLHandle(&h) == NO_ERROR ? h : 0;
}

bool Text(ULONG id, const std::string &insert, std::string &out)
{
    char buf[DA_MESSAGE_SIZE] = {};
    // On failure out keeps its old value, since it is written only after the lookup.
    if (!GetMessage(id, buf, 0, insert.c_str(), nullptr))
        return false;
    out = buf;
    return true;
}

} // namespace kqz::mdi
