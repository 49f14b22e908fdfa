// Text helpers of the common services: trimming fixed-width fields, bounded
// length, upper-casing, random names and memory copies.

#include "kqz/ascii.h"
#include "kqzcmn.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace {

// Callers retry "with a new name" within milliseconds of a refusal, so the
// generator is seeded once per process and keeps its state; a forked child
// reseeds, else parent and child would draw the same names.
class NameGenerator {
public:
    void Fill(char *buffer, ULONG count)
    {
        std::lock_guard lk(lock_);
        PID pid = DosQueryPid();
        if (!seeded_ || pid != seededFor_)
            Seed(pid);
        std::uniform_int_distribution<int> letter(0, 15);
        for (ULONG i = 0; i < count; ++i)
            buffer[i] = static_cast<char>('A' + letter(engine_));
    }

private:
    void Seed(PID pid)
    {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        auto nanos = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        std::seed_seq seq{static_cast<uint32_t>(nanos), static_cast<uint32_t>(nanos >> 32), pid};
        engine_.seed(seq);
        seeded_ = true;
        seededFor_ = pid;
    }

    std::mutex lock_;
    std::mt19937 engine_;
    bool seeded_ = false;
    PID seededFor_ = 0;
};

NameGenerator g_names;

bool IsBlankOrZero(char c)
{
    return c == ' ' || c == '\0';
}

} // namespace

extern "C" {

char *CmnStrTrim(char *pText, ULONG ulFlags, ULONG cbLength)
{
    if (!pText || cbLength == 0)
        return pText;
    if (ulFlags & CMN_TRIM_TRAILING)
        for (ULONG i = cbLength; i > 0 && IsBlankOrZero(pText[i - 1]); --i)
            pText[i - 1] = '\0';
    if (!(ulFlags & CMN_TRIM_LEADING))
        return pText;
    ULONG start = 0;
    while (start < cbLength && pText[start] == ' ')
        pText[start++] = '\0';
    // A field of blanks only keeps its start, now an empty text, rather than
    // pointing past its end.
    return start < cbLength ? pText + start : pText;
}

ULONG CmnStrNLen(const char *pszText, ULONG ulMax)
{
    if (!pszText)
        return 0;
    const void *end = std::memchr(pszText, '\0', ulMax);
    return end ? static_cast<ULONG>(static_cast<const char *>(end) - pszText) : ulMax;
}

char *CmnStrUpr(char *pszText)
{
    if (!pszText)
        return pszText;
    // Only ASCII letters: bytes of multi-byte characters must stay as they are.
    for (char *p = pszText; *p; ++p)
        *p = kqz::AsciiUpper(*p);
    return pszText;
}

char *CmnGenerateRandomString(char *pBuffer, ULONG cbBuffer)
{
    if (!pBuffer)
        return nullptr;
    if (cbBuffer == 0)
        return pBuffer;
    g_names.Fill(pBuffer, cbBuffer - 1);
    pBuffer[cbBuffer - 1] = '\0';
    return pBuffer;
}

void *CmnMemCpy(void *pTarget, const void *pSource, ULONG cb)
{
    if (cb && pTarget && pSource)
        std::memmove(pTarget, pSource, cb);
    return pTarget;
}

} // extern "C"
