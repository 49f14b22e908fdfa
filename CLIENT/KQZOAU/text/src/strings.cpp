// Strings, token lists, item ids and reserved class names.
#include <cstring>
#include <string_view>

#include <kqzdbcs.h>

#include "kqzaustr.h"
#include "textsvc.h"

using kqz::au::TraceScope;

namespace {

constexpr char kNullUidChar = '0';
constexpr std::string_view kReservedMark = "KQZ$";

// The scramble's modulus keeps every non-zero byte apart: 255 maps onto
// 0..254, and the one added makes the result 1..255.
constexpr unsigned kScrambleModulus = 255;
constexpr unsigned kScrambleRotation = 3;

// The length of the longest prefix of at most limit bytes that ends on a
// character boundary.
size_t WholeCharsWithin(const char *src, size_t limit)
{
    size_t n = 0;
    while (src[n]) {
        size_t next = static_cast<size_t>(NextChar(src + n) - src);
        if (next > limit)
            break;
        n = next;
    }
    return n;
}

unsigned char RotateLeft(unsigned char b)
{
    return static_cast<unsigned char>((b << kScrambleRotation) | (b >> (8 - kScrambleRotation)));
}
unsigned char RotateRight(unsigned char b)
{
    return static_cast<unsigned char>((b >> kScrambleRotation) | (b << (8 - kScrambleRotation)));
}

} // namespace

KQZ_BEGIN_C

char *StrCopy(char *pszDest, const char *pszSrc, uint16_t usSize)
{
    TraceScope trace("StrCopy");
    if (!pszDest || usSize == 0)
        return pszDest;
    if (!pszSrc) {
        pszDest[0] = 0;
        return pszDest;
    }
    size_t n = WholeCharsWithin(pszSrc, usSize - 1u);
    std::memmove(pszDest, pszSrc, n);
    pszDest[n] = 0;
    return pszDest;
}

char *StrNextToken(const char *pszWhole, const char **ppszCursor, char *pszDest, const char *pszDelimiter,
                   uint16_t usSize)
{
    TraceScope trace("StrNextToken");
    if (!pszWhole || !ppszCursor || !pszDest)
        return nullptr;
    if (!*ppszCursor)
        *ppszCursor = pszWhole;
    const char *cursor = *ppszCursor;
    if (!*cursor)
        return nullptr;
    const char *found = pszDelimiter && *pszDelimiter ? mc_strstr(cursor, pszDelimiter) : nullptr;
    if (!found) {
        StrCopy(pszDest, cursor, usSize);
        *ppszCursor = cursor + std::strlen(cursor);
        return pszDest;
    }
    size_t tokenLength = static_cast<size_t>(found - cursor);
    uint16_t limit = tokenLength + 1 < usSize ? static_cast<uint16_t>(tokenLength + 1) : usSize;
    StrCopy(pszDest, cursor, limit);
    *ppszCursor = found + std::strlen(pszDelimiter);
    return pszDest;
}

uint16_t CountTokens(const char *pszList)
{
    TraceScope trace("CountTokens");
    if (!pszList || !*pszList)
        return 0;
    size_t commas = 0;
    for (const char *p = pszList; *p; p = NextChar(p))
        if (*p == ',')
            ++commas;
    return static_cast<uint16_t>(commas + 1);
}

uint32_t AttachToken(char *pszList, const char *pszToken, uint32_t cbList)
{
    TraceScope trace("AttachToken");
    if (!pszList || !pszToken)
        return 0;
    size_t have = strnlen(pszList, cbList);
    if (have >= cbList)
        return 0;
    size_t add = std::strlen(pszToken) + (have ? 1 : 0);
    if (have + add + 1 > cbList)
        return 0;
    if (have)
        pszList[have++] = ',';
    std::memcpy(pszList + have, pszToken, std::strlen(pszToken) + 1);
    return 1;
}

uint32_t RemoveToken(char *pszList, const char *pszToken)
{
    TraceScope trace("RemoveToken");
    if (!pszList || !pszToken)
        return 1;
    std::string_view list(pszList);
    std::string_view token(pszToken);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (list.substr(start, end - start) == token) {
            // The first token takes the comma after it, any other the one before it.
            size_t from = start, to = end;
            if (start == 0) {
                if (to < list.size())
                    ++to;
            } else {
                --from;
            }
            std::memmove(pszList + from, pszList + to, list.size() - to + 1);
            return 1;
        }
        if (end == list.size())
            break;
        start = end + 1;
    }
    return 1;
}

char *PlixStrTok(char *psz, const char *pszDelimiters)
{
    TraceScope trace("PlixStrTok");
    return mc_strtok(psz, pszDelimiters);
}

void PlixStripBlanks(char *psz)
{
    TraceScope trace("PlixStripBlanks");
    if (!psz)
        return;
    for (size_t n = std::strlen(psz); n > 0 && psz[n - 1] == ' '; --n)
        psz[n - 1] = 0;
}

char *UidToString(char *pszDest, const char *pUid)
{
    TraceScope trace("UidToString");
    if (!pszDest)
        return pszDest;
    if (!pUid) {
        pszDest[0] = 0;
        return pszDest;
    }
    std::memcpy(pszDest, pUid, UID_LENGTH);
    pszDest[UID_LENGTH] = 0;
    return pszDest;
}

void CopyUid(char *pDest, const char *pSrc)
{
    TraceScope trace("CopyUid");
    if (pDest && pSrc)
        std::memmove(pDest, pSrc, UID_LENGTH);
}

void ClearUid(char *pUid)
{
    TraceScope trace("ClearUid");
    if (pUid)
        std::memset(pUid, kNullUidChar, UID_LENGTH);
}

uint32_t IsNullUid(const char *pUid)
{
    TraceScope trace("IsNullUid");
    return !pUid || pUid[0] == kNullUidChar ? 1 : 0;
}

uint32_t CompareUids(const char *pUid1, const char *pUid2)
{
    TraceScope trace("CompareUids");
    return pUid1 && pUid2 && std::memcmp(pUid1, pUid2, UID_LENGTH) == 0 ? 1 : 0;
}

uint16_t IsReservedClass(const char *pszClass)
{
    TraceScope trace("IsReservedClass");
    if (!pszClass)
        return RESERVED_NONE;
    std::string_view name(pszClass);
    if (name.find(kReservedMark) == std::string_view::npos)
        return RESERVED_NONE;
    static constexpr struct {
        std::string_view name;
        uint16_t kind;
    } kReserved[] = {
        {"KQZ$CC", RESERVED_CC},     {"KQZ$INDX", RESERVED_INDX}, {"KQZ$SC", RESERVED_SC},
        {"KQZ$VIEW", RESERVED_VIEW}, {"KQZ$WB", RESERVED_WB},     {"KQZ$WF", RESERVED_WF},
    };
    std::string_view bare = name.starts_with('*') ? name.substr(1) : name;
    for (const auto &r : kReserved)
        if (bare == r.name)
            return r.kind;
    return RESERVED_OTHER_KQZ;
}

uint32_t Encript(const void *pSrc, void *pDest, uint16_t usLength)
{
    TraceScope trace("Encript");
    if (!pSrc || !pDest)
        return 1;
    auto *src = static_cast<const unsigned char *>(pSrc);
    auto *dest = static_cast<unsigned char *>(pDest);
    for (unsigned i = 0; i < usLength; ++i) {
        unsigned b = src[i];
        if (b == 0) {
            dest[i] = 0;
            continue;
        }
        unsigned shifted = (b + (i & 0xFFu)) % kScrambleModulus + 1;
        dest[i] = RotateLeft(static_cast<unsigned char>(shifted));
    }
    return 1;
}

uint32_t Decript(const void *pSrc, void *pDest, uint16_t usLength)
{
    TraceScope trace("Decript");
    if (!pSrc || !pDest)
        return 1;
    auto *src = static_cast<const unsigned char *>(pSrc);
    auto *dest = static_cast<unsigned char *>(pDest);
    for (unsigned i = 0; i < usLength; ++i) {
        unsigned b = src[i];
        if (b == 0) {
            dest[i] = 0;
            continue;
        }
        unsigned shifted = RotateRight(static_cast<unsigned char>(b));
        unsigned plain = (shifted - 1 + kScrambleModulus - (i & 0xFFu) % kScrambleModulus) % kScrambleModulus;
        // 255 and 0 share a residue; a scrambled byte never came from 0, so it was 255.
        dest[i] = static_cast<unsigned char>(plain == 0 ? 255 : plain);
    }
    return 1;
}

uint32_t LoadCfgString(const void *, char *pszDest)
{
    TraceScope trace("LoadCfgString");
    if (!pszDest)
        return 0;
    pszDest[0] = 0;
    return 1;
}

uint32_t SaveLineAndFile(void)
{
    return 0;
}

KQZ_END_C
