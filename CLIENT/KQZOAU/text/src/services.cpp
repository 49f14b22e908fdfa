// The services the text functions call, with the defaults that hold until
// the client base installs its own.
#include <cstdlib>
#include <cstring>

#include <kqz/ascii.h>

#include "textsvc.h"

namespace kqz::au {
namespace {

void *DefaultAlloc(uint32_t cb, const char *, uint32_t)
{
    return cb ? std::calloc(1, cb) : nullptr;
}
void DefaultFree(void *pv, const char *, uint32_t)
{
    std::free(pv);
}
uint32_t DefaultCompare(uintptr_t, const char *a, const char *b)
{
    int r = std::strcmp(a, b);
    return r == 0 ? AU_CMP_EQUAL : r < 0 ? AU_CMP_LESS : AU_CMP_GREATER;
}
void DefaultUpper(char *psz)
{
    for (; *psz; ++psz)
        *psz = AsciiUpper(*psz);
}

AUTEXTSERVICES g_services{nullptr, nullptr, nullptr, nullptr, DefaultAlloc, DefaultFree, DefaultCompare, DefaultUpper};

constexpr const char *kFile = "auotext.cpp";

} // namespace

const AUTEXTSERVICES &Services()
{
    return g_services;
}

void LogError(const char *source, uint32_t line, uint32_t msg, uint32_t rc, uint32_t stringId, const char *insert1,
              const char *insert2)
{
    if (g_services.pfnLogError)
        g_services.pfnLogError(source, line, msg, rc, stringId, insert1, insert2);
}

void *Alloc(uint32_t cb, uint32_t line)
{
    return g_services.pfnAlloc(cb, kFile, line);
}

void Free(void *pv, uint32_t line)
{
    if (pv)
        g_services.pfnFree(pv, kFile, line);
}

bool GetText(uint32_t stringId, std::string &out)
{
    if (!g_services.pfnGetText)
        return false;
    char buf[256] = {};
    if (!g_services.pfnGetText(stringId, buf))
        return false;
    buf[255] = 0;
    out = buf;
    return true;
}

uint32_t Compare(uintptr_t hab, const char *a, const char *b)
{
    return g_services.pfnCompare(hab, a, b);
}

void Upper(std::string &text)
{
    g_services.pfnUpper(text.data());
}

} // namespace kqz::au

using namespace kqz::au;

KQZ_BEGIN_C

void AuTextSetServices(const AUTEXTSERVICES *p)
{
    if (!p)
        return;
    g_services.plTrace = p->plTrace;
    g_services.pfnTrace = p->pfnTrace;
    g_services.pfnLogError = p->pfnLogError;
    g_services.pfnGetText = p->pfnGetText;
    if (p->pfnAlloc && p->pfnFree) {
        g_services.pfnAlloc = p->pfnAlloc;
        g_services.pfnFree = p->pfnFree;
    }
    if (p->pfnCompare)
        g_services.pfnCompare = p->pfnCompare;
    if (p->pfnUpper)
        g_services.pfnUpper = p->pfnUpper;
}

KQZ_END_C
