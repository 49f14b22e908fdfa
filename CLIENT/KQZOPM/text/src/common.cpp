// The log entries, allocations and client strings the print text routines share.
#include "pmtext.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"

#include <cstdio>
#include <cstring>

namespace kqz::pmtext {

namespace {
constexpr const char *kSource = "KQZOPM";
} // namespace

bool Stopped(const ULONG *pfStop)
{
    // A null pointer means the caller offers no stop flag, so the work never counts as stopped.
    // The load is atomic because the flag may be set while this code runs, and relaxed because no
    // other data is passed along with it.
    return pfStop && __atomic_load_n(pfStop, __ATOMIC_RELAXED) != 0;
}

size_t CharLength(unsigned char c)
{
    // The tests go from the highest lead byte down: 0xE2 fails the first and gives 3, 0xC3 gives
    // 2. The result is at least 1, so a loop that steps by it moves on.
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

size_t CharsIn(std::string_view s)
{
    size_t n = 0;
    // A character cut off at the end of the text still counts as one: its step goes past size()
    // and ends the loop.
    for (size_t i = 0; i < s.size(); i += CharLength(static_cast<unsigned char>(s[i])))
        ++n;
    return n;
}

void LogCall(int line, const char *call, ULONG rc)
{
    const std::string code = std::to_string(rc);
    DALogError(kSource, static_cast<uint16_t>(line), kMsgCallFailed, rc, DA_TEXT_CALL_FAILED, call, code.c_str(),
               nullptr);
}

void LogNoMemory(int line)
{
    DALogError(kSource, static_cast<uint16_t>(line), kMsgNoMemory, kRcNoMemory, DA_TEXT_NO_MEMORY, nullptr);
}

void LogSettings(int line, const char *what, ULONG rc)
{
    const std::string code = std::to_string(rc);
    DALogError(kSource, static_cast<uint16_t>(line), kMsgSettings, rc, DA_TEXT_CALL_FAILED, what, code.c_str(),
               nullptr);
}

void *Alloc(size_t cb)
{
    void *p = DA_ALLOC(static_cast<uint32_t>(cb));
    if (p)
        std::memset(p, 0, cb);
    return p;
}

void Free(void *pv)
{
    if (pv)
        DA_FREE(pv);
}

char *Copy(const char *psz)
{
    // Null is copied as an empty text, a one-byte block. The terminator is not written here, since
    // Alloc has already zeroed it.
    const size_t n = psz ? std::strlen(psz) : 0;
    auto *p = static_cast<char *>(Alloc(n + 1));
    if (p && n)
        std::memcpy(p, psz, n);
    return p;
}

char *Copy(const std::string &s)
{
    return Copy(s.c_str());
}

bool String(uint32_t id, std::string *text, const char *insert1, const char *insert2, const char *insert3,
            const char *insert4)
{
    char buf[DA_MESSAGE_SIZE] = {};
    const uint32_t ok = GetMessage(id, buf, 0, insert1, insert2, insert3, insert4, nullptr);
    // The text is replaced on failure too, so a caller that ignores the answer works with an empty
    // string, not an old one.
    text->assign(ok ? buf : "");
    return ok != 0;
}

void LibFree(SIMSESSION *hSession, const void *pBlock)
{
    if (!pBlock)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(hSession, const_cast<void *>(pBlock), &rc);
}

USHORT ClassPriv(SIMSESSION *hSession, USHORT usType, USHORT usId, char *priv, int line)
{
    // Emptied first, so that a failed query leaves an empty privilege string and not uninitialised
    // bytes.
    priv[0] = '\0';
    RCSTRUCT rc{};
    const LONG r = Qx3QueryClassPriv(hSession, usType, usId, nullptr, &rc);
    if (r != 0) {
        LogCall(line, "Qx3QueryClassPriv", Code(r));
        LibFree(hSession, reinterpret_cast<const void *>(rc.ulParam1));
        return Code(r);
    }
    // The text is copied, cut to PMTEXT_PRIV_SIZE with its terminator, before the library's block
    // is released below.
    if (rc.ulParam1)
        std::snprintf(priv, PMTEXT_PRIV_SIZE, "%s", reinterpret_cast<const char *>(rc.ulParam1));
    LibFree(hSession, reinterpret_cast<const void *>(rc.ulParam1));
    return 0;
}

bool Grants(const char *priv, USHORT code, int line)
{
    RCSTRUCT rc{};
    const LONG r = Qx3QueryPrivBuffer(priv, code, &rc);
    if (r != 0) {
        LogCall(line, "Qx3QueryPrivBuffer", Code(r));
        return false;
    }
    // The call's own code only says whether the query worked; the answer to it is in usParam.
    return rc.usParam != 0;
}

} // namespace kqz::pmtext
