// The double-byte-aware string library: the lead-byte table of the process's
// code page and the mc_* functions that walk text one character at a time.
//
// The table in use is immutable and published through one atomic pointer:
// it starts as the UTF-8 table, and initdbcs swaps in the table of the
// process's code page. A function reads the pointer once, so a call that
// races with initdbcs sees one table from start to end. Tables are never
// freed, since a reader on another thread may still hold one.

#include "kqzdbcs.h"

#include <kqz/ascii.h>
#include <kqz/dos_nls.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>

namespace {

using uchar = unsigned char;

struct DbcsTable {
    std::array<uint8_t, 256> lead{};  // 1 for a lead byte
    std::array<uint8_t, 128> width{}; // bytes 0x80-0xFF: length of the character the byte starts
    bool utf8 = true;                 // trail bytes are UTF-8 continuation bytes, not any byte
    ULONG flag = 0;                   // 1 when there is any lead byte
    bool operator==(const DbcsTable &) const = default;
};

constexpr uint8_t Utf8Width(unsigned b)
{
    if ((b & 0xE0u) == 0xC0u)
        return 2;
    if ((b & 0xF0u) == 0xE0u)
        return 3;
    if ((b & 0xF8u) == 0xF0u)
        return 4;
    return 1;
}

// ranges: (first, last) pairs ended by 0,0. Bytes below 0x80 never lead: an
// ASCII byte (the terminator, a blank, a delimiter) is always a character of
// its own, whatever the system reports.
constexpr DbcsTable BuildTable(std::span<const uint8_t> ranges, bool utf8)
{
    DbcsTable t;
    t.utf8 = utf8;
    for (auto &w : t.width)
        w = 1;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const unsigned first = ranges[i], last = ranges[i + 1];
        if (first == 0 && last == 0)
            break;
        for (unsigned b = std::max(first, 0x80u); b <= last; ++b) {
            const uint8_t w = utf8 ? Utf8Width(b) : 2;
            if (w < 2)
                continue; // a UTF-8 byte that cannot start a sequence
            t.lead[b] = 1;
            t.width[b - 0x80] = w;
            t.flag = 1;
        }
    }
    return t;
}

constexpr uint8_t kUtf8Ranges[] = {0xC2, 0xF4, 0, 0};
constinit const DbcsTable kUtf8Table = BuildTable(kUtf8Ranges, true);

constinit std::atomic<const DbcsTable *> g_table{&kUtf8Table};

const DbcsTable &Table()
{
    return *g_table.load(std::memory_order_acquire);
}

// A process meets very few code pages; when the slots run out the table in
// use stays rather than overwrite one a reader may hold.
const DbcsTable *Keep(const DbcsTable &t)
{
    if (t == kUtf8Table)
        return &kUtf8Table;
    static constinit std::mutex lock;
    static constinit std::array<DbcsTable, 4> slots{};
    static constinit size_t used = 0;
    std::lock_guard guard(lock);
    for (size_t i = 0; i < used; ++i)
        if (slots[i] == t)
            return &slots[i];
    if (used == slots.size())
        return &Table();
    slots[used] = t;
    return &slots[used++];
}

inline const uchar *U(const void *p)
{
    return static_cast<const uchar *>(p);
}
inline uchar *U(void *p)
{
    return static_cast<uchar *>(p);
}
inline char *C(const uchar *p)
{
    return const_cast<char *>(reinterpret_cast<const char *>(p));
}

inline size_t Width(const DbcsTable &t, uchar b)
{
    return t.lead[b] ? t.width[b - 0x80] : 1;
}

inline bool IsTrail(const DbcsTable &t, uchar b)
{
    return t.utf8 ? (b & 0xC0u) == 0x80u : b != 0;
}

// Bytes of the character at p, reading at most avail (>= 1) bytes. The
// character ends early at a byte that cannot belong to it, so a lead byte
// never swallows the terminator.
inline size_t CharLen(const DbcsTable &t, const uchar *p, size_t avail = SIZE_MAX)
{
    const size_t want = std::min(Width(t, p[0]), avail);
    size_t n = 1;
    while (n < want && IsTrail(t, p[n]))
        ++n;
    return n;
}

// The character at p reaches past the avail bytes that may be read: it would
// be cut there. A sequence that ends exactly at the limit short of its width
// counts as cut, as the byte after it must not be read to tell.
inline bool IsCut(const DbcsTable &t, const uchar *p, size_t len, size_t avail)
{
    return len == avail && len < Width(t, p[0]);
}

// A lone lead byte is a character of one byte, but never a single-byte one.
inline bool IsSingle(const DbcsTable &t, const uchar *p, size_t len)
{
    return len == 1 && !t.lead[p[0]];
}

// A character argument: a two-byte character when the high byte leads,
// else the single low byte.
struct Needle {
    uchar bytes[2];
    size_t len; // 0: the value cannot name a character
    bool Matches(const DbcsTable &t, const uchar *p, size_t plen) const
    {
        if (len == 1)
            return IsSingle(t, p, plen) && p[0] == bytes[0];
        return len == 2 && plen == 2 && p[0] == bytes[0] && p[1] == bytes[1];
    }
};

Needle MakeNeedle(const DbcsTable &t, uint16_t c)
{
    const uchar hi = static_cast<uchar>(c >> 8), lo = static_cast<uchar>(c);
    if (!t.lead[hi])
        return {{lo, 0}, 1};
    if (Width(t, hi) != 2)
        return {{hi, lo}, 0}; // 3 or 4 bytes: not expressible
    return {{hi, lo}, 2};
}

// Whether the set holds the whole character p[0..len).
bool SetHas(const DbcsTable &t, const uchar *set, const uchar *p, size_t len)
{
    for (size_t i = 0; set[i] != 0;) {
        const size_t slen = CharLen(t, set + i);
        if (slen == len && std::memcmp(set + i, p, len) == 0)
            return true;
        i += slen;
    }
    return false;
}

enum class Stop { AtNul, AtCount };

// Case-blind comparison over at most n bytes: single-byte characters through
// ASCII upper-casing, double-byte characters byte for byte. Equal prefixes keep the two
// texts' character boundaries together, so a's boundaries serve for both.
int CompareNoCase(const uchar *a, const uchar *b, size_t n, Stop stop)
{
    const DbcsTable &t = Table();
    for (size_t i = 0; i < n;) {
        const size_t len = CharLen(t, a + i, n - i);
        if (IsSingle(t, a + i, len)) {
            const uchar ua = kqz::AsciiUpper(a[i]);
            const uchar ub = t.lead[b[i]] ? b[i] : kqz::AsciiUpper(b[i]);
            if (ua != ub)
                return ua < ub ? -1 : 1;
            if (stop == Stop::AtNul && a[i] == 0)
                return 0;
            ++i;
            continue;
        }
        for (size_t k = 0; k < len; ++k, ++i)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

thread_local uchar *t_tokenNext = nullptr;

} // namespace

extern "C" {

ULONG initdbcs(void)
{
    const COUNTRYCODE process{0, 0};
    std::array<uint8_t, 64> ranges{};
    if (DosQueryDBCSEnv(ranges.size(), &process, reinterpret_cast<char *>(ranges.data())) != NO_ERROR)
        return Table().flag;
    ranges[ranges.size() - 2] = ranges[ranges.size() - 1] = 0;
    std::array<ULONG, 8> pages{};
    ULONG got = 0;
    const bool utf8 =
        DosQueryCp(sizeof pages, pages.data(), &got) != NO_ERROR || pages[0] == 0 || pages[0] == KQZ_CP_UTF8;
    const DbcsTable *t = Keep(BuildTable(ranges, utf8));
    g_table.store(t, std::memory_order_release);
    return t->flag;
}

ULONG CmnDBCSFlag(void)
{
    return Table().flag;
}

int getctype(const char *psz, size_t pos)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    for (size_t i = 0; p[i] != 0;) {
        const size_t len = CharLen(t, p + i);
        if (pos < i + len)
            return pos > i ? 2 : len > 1 ? 1 : 0;
        i += len;
    }
    return 0;
}

char *NextChar(const char *psz)
{
    const uchar *p = U(psz);
    return *p == 0 ? C(p) : C(p + CharLen(Table(), p));
}

char *PrevChar(const char *pszStart, const char *psz)
{
    const DbcsTable &t = Table();
    const uchar *q = U(pszStart), *end = U(psz);
    if (end <= q)
        return C(q);
    for (;;) {
        if (*q == 0)
            return C(q);
        const uchar *next = q + CharLen(t, q);
        if (next >= end)
            return C(q);
        q = next;
    }
}

char *mc_strncpy(char *pszDest, const char *pszSrc, size_t n)
{
    const DbcsTable &t = Table();
    uchar *d = U(pszDest);
    const uchar *s = U(pszSrc);
    size_t i = 0;
    while (i < n && s[i] != 0) {
        const size_t len = CharLen(t, s + i, n - i);
        if (IsCut(t, s + i, len, n - i)) {
            std::memset(d + i, ' ', n - i);
            return pszDest;
        }
        std::memcpy(d + i, s + i, len);
        i += len;
    }
    std::memset(d + i, 0, n - i);
    return pszDest;
}

char *mc_strncat(char *pszDest, const char *pszSrc, size_t n)
{
    const DbcsTable &t = Table();
    const uchar *s = U(pszSrc);
    size_t i = 0;
    while (i < n && s[i] != 0) {
        const size_t len = CharLen(t, s + i, n - i);
        if (IsCut(t, s + i, len, n - i))
            break;
        i += len;
    }
    char *end = pszDest + std::strlen(pszDest);
    std::memcpy(end, s, i);
    end[i] = 0;
    return pszDest;
}

char *mc_strchr(const char *psz, uint16_t c)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    const Needle needle = MakeNeedle(t, c);
    if (needle.len == 1 && needle.bytes[0] == 0)
        return C(p + std::strlen(psz));
    for (size_t i = 0; p[i] != 0;) {
        const size_t len = CharLen(t, p + i);
        if (needle.Matches(t, p + i, len))
            return C(p + i);
        i += len;
    }
    return nullptr;
}

char *mc_strrchr(const char *psz, uint16_t c)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    const Needle needle = MakeNeedle(t, c);
    if (needle.len == 1 && needle.bytes[0] == 0)
        return C(p + std::strlen(psz));
    const uchar *found = nullptr;
    for (size_t i = 0; p[i] != 0;) {
        const size_t len = CharLen(t, p + i);
        if (needle.Matches(t, p + i, len))
            found = p + i;
        i += len;
    }
    return C(found);
}

void *mc_memchr(const void *p, uint16_t c, size_t cb)
{
    const DbcsTable &t = Table();
    const uchar *b = U(p);
    const Needle needle = MakeNeedle(t, c);
    for (size_t i = 0; i < cb;) {
        const size_t len = CharLen(t, b + i, cb - i);
        if (needle.Matches(t, b + i, len))
            return C(b + i);
        i += len;
    }
    return nullptr;
}

char *mc_strpbrk(const char *psz, const char *pszSet)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    for (size_t i = 0; p[i] != 0;) {
        const size_t len = CharLen(t, p + i);
        if (SetHas(t, U(pszSet), p + i, len))
            return C(p + i);
        i += len;
    }
    return nullptr;
}

size_t mc_strspn(const char *psz, const char *pszSet)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    size_t i = 0;
    while (p[i] != 0) {
        const size_t len = CharLen(t, p + i);
        if (!SetHas(t, U(pszSet), p + i, len))
            break;
        i += len;
    }
    return i;
}

size_t mc_strcspn(const char *psz, const char *pszSet)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    size_t i = 0;
    while (p[i] != 0) {
        const size_t len = CharLen(t, p + i);
        if (SetHas(t, U(pszSet), p + i, len))
            break;
        i += len;
    }
    return i;
}

char *mc_strstr(const char *psz, const char *pszPattern)
{
    const DbcsTable &t = Table();
    const uchar *p = U(psz);
    if (*p == 0)
        return nullptr;
    const size_t m = std::strlen(pszPattern);
    for (size_t i = 0; p[i] != 0;) {
        if (std::strncmp(psz + i, pszPattern, m) == 0)
            return C(p + i);
        i += CharLen(t, p + i);
    }
    return nullptr;
}

char *mc_strupr(char *psz)
{
    const DbcsTable &t = Table();
    uchar *p = U(psz);
    for (size_t i = 0; p[i] != 0;) {
        const size_t len = CharLen(t, p + i);
        if (IsSingle(t, p + i, len))
            p[i] = kqz::AsciiUpper(p[i]);
        i += len;
    }
    return psz;
}

char *mc_strtok(char *psz, const char *pszDelimiters)
{
    if (pszDelimiters == nullptr)
        return nullptr;
    const DbcsTable &t = Table();
    const uchar *set = U(pszDelimiters);
    uchar *p = psz != nullptr ? U(psz) : t_tokenNext;
    if (p == nullptr)
        return nullptr;
    while (*p != 0) {
        const size_t len = CharLen(t, p);
        if (!SetHas(t, set, p, len))
            break;
        p += len;
    }
    if (*p == 0) {
        t_tokenNext = p;
        return nullptr;
    }
    uchar *token = p;
    while (*p != 0) {
        const size_t len = CharLen(t, p);
        if (SetHas(t, set, p, len)) {
            *p = 0; // the delimiter's other bytes lie between the token and the next
            t_tokenNext = p + len;
            return C(token);
        }
        p += len;
    }
    t_tokenNext = p;
    return C(token);
}

char *mc_strrev(char *psz)
{
    const DbcsTable &t = Table();
    uchar *p = U(psz);
    // Reverse each character's bytes first, so that reversing the whole text
    // puts them back in order.
    size_t n = 0;
    while (p[n] != 0) {
        const size_t len = CharLen(t, p + n);
        std::reverse(p + n, p + n + len);
        n += len;
    }
    std::reverse(p, p + n);
    return psz;
}

int mc_stricmp(const char *psz1, const char *psz2)
{
    return CompareNoCase(U(psz1), U(psz2), SIZE_MAX, Stop::AtNul);
}

int mc_strnicmp(const char *psz1, const char *psz2, size_t n)
{
    return CompareNoCase(U(psz1), U(psz2), n, Stop::AtNul);
}

int mc_memicmp(const void *p1, const void *p2, size_t count)
{
    return CompareNoCase(U(p1), U(p2), count, Stop::AtCount);
}

void *mc_memmove(void *pDest, const void *pSrc, size_t count)
{
    return std::memmove(pDest, pSrc, count);
}

} // extern "C"
