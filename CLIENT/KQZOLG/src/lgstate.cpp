// The logon module's process state and its bounded copies. The password and
// the privilege string are kept in memory only and wiped when replaced and
// when the process ends.
#include "lgint.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kqz::lg {
namespace {

struct Secrets {
    char password[LOGON_PASSWORD_SIZE] = {};
    char privString[LOGON_PRIVSTRING_LEN + 1] = {};
    ~Secrets()
    {
        sodium_memzero(password, sizeof password);
        sodium_memzero(privString, sizeof privString);
    }
};

std::mutex lock;
Secrets secrets;
HMODULE resource = 0;

ULONG Store(char *slot, size_t cap, const char *psz)
{
    if (!psz)
        return 0;
    const size_t n = strnlen(psz, cap);
    if (n == 0 || n >= cap)
        return 0;
    std::lock_guard lk(lock);
    sodium_memzero(slot, cap);
    std::memcpy(slot, psz, n);
    return 1;
}

ULONG Fetch(char *out, const char *slot, size_t cap)
{
    if (!out)
        return 0;
    std::lock_guard lk(lock);
    std::memcpy(out, slot, strnlen(slot, cap - 1));
    out[strnlen(slot, cap - 1)] = '\0';
    return 1;
}

} // namespace

HMODULE ResourceModule()
{
    std::lock_guard lk(lock);
    return resource;
}

void SetResourceModule(HMODULE h)
{
    std::lock_guard lk(lock);
    resource = h;
}

APIRET LoadResourceModule()
{
    if (ResourceModule())
        return NO_ERROR;
    char fail[64] = {};
    HMODULE h = 0;
    APIRET rc = DosLoadModule(fail, sizeof fail, "KQZOLGAR", &h);
    if (rc == NO_ERROR)
        SetResourceModule(h);
    return rc;
}

ULONG SetPassword(const char *psz)
{
    return Store(secrets.password, sizeof secrets.password, psz);
}

ULONG SetPrivString(const char *psz)
{
    return Store(secrets.privString, sizeof secrets.privString, psz);
}

std::string_view Bounded(const char *text, size_t cap)
{
    return text ? std::string_view(text, strnlen(text, cap)) : std::string_view();
}

void CopyCut(char *dst, size_t cap, std::string_view src)
{
    if (!dst || cap == 0)
        return;
    size_t n = std::min(src.size(), cap - 1);
    // Never half a character: a cut inside a multi-byte sequence goes back to its start.
    if (n < src.size())
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

void StripTrailingBlanks(char *text)
{
    if (!text)
        return;
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n)
        text[n - 1] = '\0';
}

void FetchMessage(ULONG msgno, const char *const *inserts, size_t count, char (&text)[kMsgTextSize])
{
    std::memset(text, 0, sizeof text);
    char raw[kMsgTextSize * 4] = {};
    ULONG cb = 0;
    // Whatever the service placed is shown, also for a missing number.
    (void)DosGetMessage(inserts, static_cast<ULONG>(count), raw, sizeof raw - 1, msgno, kMessageFile, &cb);
    CopyCut(text, sizeof text, std::string_view(raw, std::min<size_t>(cb, sizeof raw - 1)));
}

} // namespace kqz::lg

KQZ_BEGIN_C

ULONG GetPassword(char *pszPassword)
{
    return kqz::lg::Fetch(pszPassword, kqz::lg::secrets.password, sizeof kqz::lg::secrets.password);
}

ULONG GetPrivString(char *pszPrivString)
{
    return kqz::lg::Fetch(pszPrivString, kqz::lg::secrets.privString, sizeof kqz::lg::secrets.privString);
}

KQZ_END_C
