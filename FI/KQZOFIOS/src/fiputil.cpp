// Services the session operations share: problem reports, the process
// trace, and the password check value a session handle keeps.
#include "fipint.h"

#include "kqzprb.h"
#include "kqztrace.h"

#include <sodium.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kqz::fip {

namespace {

// The process-wide key of the password check values: a check value means
// nothing outside the process that made it.
const unsigned char *CheckKey()
{
    static unsigned char key[crypto_generichash_KEYBYTES];
    static const bool made = [] {
        if (sodium_init() < 0)
            std::abort();
        randombytes_buf(key, sizeof key);
        return true;
    }();
    (void)made;
    return key;
}

} // namespace

USHORT Report(USHORT usMsg, ULONG ulLine, ULONG ulCode, const char *pszSource)
{
    char code[16];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(ulCode));
    (void)UtlPrbMsg(usMsg, PRB_SEV_ERROR, kComponent, pszSource, ulLine, ulCode, nullptr, code);
    return usMsg;
}

void Trace(const char *pszFormat, ...)
{
    if (!pCmnGlobalVarBlk)
        return;
    char text[256];
    va_list ap;
    va_start(ap, pszFormat);
    std::vsnprintf(text, sizeof text, pszFormat, ap);
    va_end(ap);
    CmnLogFunc(CMN_COMP_CLIENTAPI, "Logon", CMN_TRACE_TRACE, 0, kSourceLogon, 0, nullptr, CMN_TRACE_NO_RC, "%s", text);
}

void PasswordCheck(const char *pszUpperPassword, UCHAR *pCheck)
{
    unsigned char digest[crypto_generichash_BYTES_MIN];
    const unsigned char *key = CheckKey();
    (void)crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(pszUpperPassword),
                             std::strlen(pszUpperPassword), key, crypto_generichash_KEYBYTES);
    std::memcpy(pCheck, digest, SIM_PWCHECK_SIZE);
    sodium_memzero(digest, sizeof digest);
}

bool PasswordCheckMatches(const UCHAR *a, const UCHAR *b)
{
    return sodium_memcmp(a, b, SIM_PWCHECK_SIZE) == 0;
}

} // namespace kqz::fip
