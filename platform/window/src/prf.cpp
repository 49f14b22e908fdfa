/*
 * Profiles: the user profile (ZYR.INI) and the system profile (ZYRSYS.INI)
 * at the top of the root, read and written by the kernel layer's profile
 * codec (kqz/profile.h): installation files, replaced whole by a write, every
 * line kept. A profile that cannot be read gives every key its default and
 * is not written over.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "kqz/kqzroot.h"
#include "kqz/profile.h"
#include "kqz/win.h"

namespace kqz::win {
namespace {

std::mutex lock;

std::string PathOf(HINI hini)
{
    return std::string(KqzRootDir()) + (hini == HINI_SYSTEMPROFILE ? "/ZYRSYS.INI" : "/ZYR.INI");
}

// The profile at path; nullopt when a file is there that may not be read (missing is empty).
std::optional<kqz::ProfileText> Read(const std::string &path)
{
    kqz::ProfileText p;
    switch (kqz::ReadProfile(path.c_str(), p)) {
    case kqz::ProfileStatus::Ok:
    case kqz::ProfileStatus::NotFound: return p;
    default: return std::nullopt;
    }
}

std::optional<std::string> Lookup(HINI hini, const char *app, const char *key)
{
    if (!app || !key)
        return std::nullopt;
    std::lock_guard lk(lock);
    // The combined profile is the user's first, then the system's.
    for (HINI h : {HINI_USERPROFILE, HINI_SYSTEMPROFILE}) {
        if (hini != HINI_PROFILE && hini != h)
            continue;
        std::optional<kqz::ProfileText> p = Read(PathOf(h));
        if (!p)
            continue;
        if (std::optional<std::string> v = p->Query(app, key))
            return v;
    }
    return std::nullopt;
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

LONG PrfQueryProfileInt(HINI hini, const char *pszApp, const char *pszKey, LONG sDefault)
{
    auto v = Lookup(hini, pszApp, pszKey);
    if (!v)
        return sDefault;
    // Leading digits count, as the system reads them; no digits is 0.
    return static_cast<LONG>(strtol(v->c_str(), nullptr, 10));
}

ULONG PrfQueryProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszDefault, char *pBuffer,
                            ULONG cchBufferMax)
{
    if (!pBuffer || cchBufferMax == 0)
        return 0;
    auto v = Lookup(hini, pszApp, pszKey);
    std::string s = v ? *v : (pszDefault ? pszDefault : "");
    size_t n = std::min<size_t>(s.size(), cchBufferMax - 1);
    memcpy(pBuffer, s.data(), n);
    pBuffer[n] = 0;
    return static_cast<ULONG>(n + 1);
}

BOOL PrfWriteProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszData)
{
    if (!pszApp || hini == HINI_PROFILE)
        return FALSE;
    std::lock_guard lk(lock);
    const std::string path = PathOf(hini);
    std::optional<kqz::ProfileText> read = Read(path);
    if (!read)
        return FALSE;
    kqz::ProfileText &p = *read;
    if (!pszKey)
        p.RemoveApplication(pszApp);
    else if (!pszData)
        p.Remove(pszApp, pszKey);
    else if (p.Set(pszApp, pszKey, pszData) != kqz::ProfileStatus::Ok)
        return FALSE; // would not read back as written
    return kqz::WriteProfile(path.c_str(), p) == kqz::ProfileStatus::Ok ? TRUE : FALSE;
}

KQZ_END_C
