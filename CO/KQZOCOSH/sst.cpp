// Shared symbol tables: hashed tables of symbols kept wholly in a memory group.
//
// Every record is a group block and every link an offset, so any process that
// maps the group can use a table another built. The records:
//
//   table         magic "SSTT", bucket count, user value, string table offset,
//                 then one u32 head offset per bucket
//   string table  magic "SSTS", bucket count, then one u32 head per bucket
//   string        next offset, reference count, the text with its NUL
//   symbol        the 9-byte head of kqzmem.h, then the data area
//
// The named mutex of a string table guards it and every table that interns
// into it. A process killed while holding it can leave at most a leaked block
// or a reference count one too high: a record is complete before the single
// store that links it in, and unlinked by a single store before it is freed.

#include "kqzmem.h"

#include "cosh.h"

#include <cstring>
#include <limits>

#include "kqz/dos_sem.h"

namespace kqz::cosh {
namespace {

constexpr uint32_t kTableMagic = 0x54545353u;   // "SSTT"
constexpr uint32_t kStringsMagic = 0x53545353u; // "SSTS"

constexpr uint32_t kTbOffMagic = 0;
constexpr uint32_t kTbOffBuckets = 4;
constexpr uint32_t kTbOffUser = 8;
constexpr uint32_t kTbOffStrings = 12;
constexpr uint32_t kTbOffHeads = 16;

constexpr uint32_t kStOffMagic = 0;
constexpr uint32_t kStOffBuckets = 4;
constexpr uint32_t kStOffHeads = 8;

constexpr uint32_t kSeOffNext = 0;
constexpr uint32_t kSeOffRefs = 4;
constexpr uint32_t kSeOffText = 8;

// The symbol head, as kqzmem.h lays it out.
struct SymbolHead {
    uint32_t next = 0;
    uint32_t key = 0;
    uint8_t level = 0;
};
static_assert(SST_HEAD_SIZE == 9 && SST_HEAD_NEXT == 0 && SST_HEAD_KEY == 4 && SST_HEAD_LEVEL == 8);

void EncodeHead(std::byte *p, const SymbolHead &h)
{
    PutLe32(p + SST_HEAD_NEXT, h.next);
    PutLe32(p + SST_HEAD_KEY, h.key);
    p[SST_HEAD_LEVEL] = std::byte{h.level};
}

SymbolHead DecodeHead(const std::byte *p)
{
    return SymbolHead{GetLe32(p + SST_HEAD_NEXT), GetLe32(p + SST_HEAD_KEY),
                      std::to_integer<uint8_t>(p[SST_HEAD_LEVEL])};
}

// A table resolved in this process.
struct Table {
    GroupView g;
    std::byte *head = nullptr;
    uint32_t buckets = 0;
    std::byte *strings = nullptr;
    uint32_t stringsOffset = 0;

    std::byte *Bucket(uint32_t i) const { return head + kTbOffHeads + 4 * i; }
    const char *Text(uint32_t off) const { return reinterpret_cast<const char *>(g.At(off)); }
};

std::optional<Table> Resolve(const void *pTable)
{
    auto g = GroupOf(pTable);
    if (!g)
        return std::nullopt;
    Table t;
    t.g = *g;
    t.head = static_cast<std::byte *>(const_cast<void *>(pTable));
    if (GetLe32(t.head + kTbOffMagic) != kTableMagic)
        return std::nullopt;
    t.buckets = GetLe32(t.head + kTbOffBuckets);
    t.stringsOffset = GetLe32(t.head + kTbOffStrings);
    t.strings = t.g.At(t.stringsOffset);
    if (t.buckets == 0 || !t.strings || GetLe32(t.strings + kStOffMagic) != kStringsMagic)
        return std::nullopt;
    return t;
}

// Holds a table's mutex for one call. A holder that died left the records
// consistent (see the file's head), so its mutex is taken over.
class TableLock {
public:
    explicit TableLock(const Table &t) : h_(TableMutex(t.g, t.stringsOffset))
    {
        if (!h_)
            return;
        APIRET rc = DosRequestMutexSem(h_, SEM_INDEFINITE_WAIT);
        ok_ = rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
    }
    ~TableLock()
    {
        if (ok_)
            DosReleaseMutexSem(h_);
    }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
    bool ok() const { return ok_; }

private:
    HMTX h_;
    bool ok_ = false;
};

uint32_t SymbolBucket(const Table &t, const char *key)
{
    uint32_t h = 2166136261u; // FNV-1a over every byte
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h % t.buckets;
}

// String tables bucket by the first four bytes, read little-endian.
uint32_t StringBucket(const std::byte *strings, const char *text)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && text[i]; ++i)
        v |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
    return v % GetLe32(strings + kStOffBuckets);
}

std::byte *StringHead(std::byte *strings, uint32_t bucket)
{
    return strings + kStOffHeads + 4 * bucket;
}

// The offset of the table's copy of text, counted up or added (its bucket in
// descending order); 0 when memory is short.
uint32_t Intern(const Table &t, const char *text)
{
    std::byte *slot = StringHead(t.strings, StringBucket(t.strings, text));
    uint32_t cur = GetLe32(slot);
    while (cur) {
        std::byte *e = t.g.At(cur);
        int c = std::strcmp(t.Text(cur + kSeOffText), text);
        if (c == 0) {
            PutLe32(e + kSeOffRefs, GetLe32(e + kSeOffRefs) + 1);
            return cur + kSeOffText;
        }
        if (c < 0)
            break;
        slot = e + kSeOffNext;
        cur = GetLe32(slot);
    }
    size_t len = std::strlen(text);
    if (len > std::numeric_limits<uint32_t>::max() - kSeOffText - 64)
        return 0;
    auto *e = static_cast<std::byte *>(GroupAlloc(t.g, static_cast<uint32_t>(kSeOffText + len + 1)));
    if (!e)
        return 0;
    PutLe32(e + kSeOffNext, cur);
    PutLe32(e + kSeOffRefs, 1);
    std::memcpy(e + kSeOffText, text, len + 1);
    uint32_t off = t.g.OffsetOf(e);
    PutLe32(slot, off);
    return off + kSeOffText;
}

// Counts a copy down; the last release unlinks and frees it.
void Release(const Table &t, uint32_t textOffset)
{
    if (textOffset < kSeOffText)
        return;
    const char *text = t.Text(textOffset);
    uint32_t target = textOffset - kSeOffText;
    std::byte *slot = StringHead(t.strings, StringBucket(t.strings, text));
    for (uint32_t cur = GetLe32(slot); cur; cur = GetLe32(slot)) {
        std::byte *e = t.g.At(cur);
        if (cur == target) {
            uint32_t refs = GetLe32(e + kSeOffRefs);
            if (refs > 1) {
                PutLe32(e + kSeOffRefs, refs - 1);
            } else {
                PutLe32(slot, GetLe32(e + kSeOffNext));
                GroupFree(t.g, e);
            }
            return;
        }
        slot = e + kSeOffNext;
    }
}

// Makes a symbol record (not linked): its offset, or 0 with *rc set.
uint32_t MakeSymbol(const Table &t, const char *key, uint8_t level, ULONG cbData, uint32_t next, APIRET *rc)
{
    if (cbData > std::numeric_limits<uint32_t>::max() - SST_HEAD_SIZE - 64) {
        *rc = SST_NO_MEMORY;
        return 0;
    }
    uint32_t keyOffset = Intern(t, key);
    if (!keyOffset) {
        *rc = SST_NO_STRING;
        return 0;
    }
    auto *sym = static_cast<std::byte *>(GroupAlloc(t.g, SST_HEAD_SIZE + cbData));
    if (!sym) {
        Release(t, keyOffset);
        *rc = SST_NO_MEMORY;
        return 0;
    }
    std::memset(sym, 0, SST_HEAD_SIZE + cbData);
    EncodeHead(sym, SymbolHead{next, keyOffset, level});
    *rc = SST_OK;
    return t.g.OffsetOf(sym);
}

// Where a search by key stopped: the link word that points at the symbol.
struct Found {
    std::byte *slot = nullptr;
    uint32_t symbol = 0;
};

// The first (lowest-level) symbol of that key.
Found FindByKey(const Table &t, const char *key)
{
    std::byte *slot = t.Bucket(SymbolBucket(t, key));
    for (uint32_t cur = GetLe32(slot); cur; cur = GetLe32(slot)) {
        SymbolHead h = DecodeHead(t.g.At(cur));
        if (std::strcmp(t.Text(h.key), key) == 0)
            return Found{slot, cur};
        slot = t.g.At(cur) + SST_HEAD_NEXT;
    }
    return Found{};
}

void FreeSymbol(const Table &t, uint32_t symbol)
{
    std::byte *p = t.g.At(symbol);
    Release(t, DecodeHead(p).key);
    GroupFree(t.g, p);
}

template <class T>
void SetOut(T **pp, T *v)
{
    if (pp)
        *pp = v;
}

PSSTSYMBOL AsSymbol(const Table &t, uint32_t off)
{
    return reinterpret_cast<PSSTSYMBOL>(t.g.At(off));
}

} // namespace
} // namespace kqz::cosh

using namespace kqz::cosh;

KQZ_EXTERN_C KQZAPI PSSTTABLE SstCreateSymbolTable(uint16_t usBuckets, ULONG ulUser, PSSTSTRTABLE pStrTable)
{
    auto g = CurrentGroup();
    if (!g)
        return nullptr;
    uint32_t buckets = usBuckets ? usBuckets : SST_DEFAULT_BUCKETS;
    std::byte *strings = reinterpret_cast<std::byte *>(pStrTable);
    bool own = !strings;
    if (own) {
        strings = static_cast<std::byte *>(GroupAlloc(*g, kStOffHeads + 4 * buckets));
        if (!strings)
            return nullptr;
        std::memset(strings, 0, kStOffHeads + 4 * buckets);
        PutLe32(strings + kStOffBuckets, buckets);
        PutLe32(strings + kStOffMagic, kStringsMagic);
    } else {
        auto sg = GroupOf(strings);
        if (!sg || sg->id != g->id || GetLe32(strings + kStOffMagic) != kStringsMagic)
            return nullptr;
    }
    auto *head = static_cast<std::byte *>(GroupAlloc(*g, kTbOffHeads + 4 * buckets));
    if (!head) {
        if (own)
            GroupFree(*g, strings);
        return nullptr;
    }
    std::memset(head, 0, kTbOffHeads + 4 * buckets);
    PutLe32(head + kTbOffBuckets, buckets);
    PutLe32(head + kTbOffUser, ulUser);
    PutLe32(head + kTbOffStrings, g->OffsetOf(strings));
    PutLe32(head + kTbOffMagic, kTableMagic);
    return reinterpret_cast<PSSTTABLE>(head);
}

KQZ_EXTERN_C KQZAPI APIRET SstInstallSymbol(PSSTTABLE pTable, const char *pszKey, uint8_t ucLevel, ULONG cbData,
                                            PSSTSYMBOL *ppSymbol)
{
    SetOut<SSTSYMBOL>(ppSymbol, nullptr);
    auto t = pszKey ? Resolve(pTable) : std::nullopt;
    if (!t)
        return SST_NO_KEY;
    TableLock lock(*t);
    if (!lock.ok())
        return SST_NO_MEMORY;
    // The bucket is in ascending order of level, then key: find the place.
    std::byte *slot = t->Bucket(SymbolBucket(*t, pszKey));
    uint32_t cur = GetLe32(slot);
    while (cur) {
        SymbolHead h = DecodeHead(t->g.At(cur));
        int c = h.level != ucLevel ? (h.level < ucLevel ? -1 : 1) : std::strcmp(t->Text(h.key), pszKey);
        if (c == 0) {
            SetOut(ppSymbol, AsSymbol(*t, cur));
            return SST_EXISTS;
        }
        if (c > 0)
            break;
        slot = t->g.At(cur) + SST_HEAD_NEXT;
        cur = GetLe32(slot);
    }
    APIRET rc = SST_OK;
    uint32_t sym = MakeSymbol(*t, pszKey, ucLevel, cbData, cur, &rc);
    if (!sym)
        return rc;
    PutLe32(slot, sym);
    SetOut(ppSymbol, AsSymbol(*t, sym));
    return SST_OK;
}

KQZ_EXTERN_C KQZAPI APIRET SstCreateSymbol(PSSTTABLE pTable, const char *pszKey, uint8_t ucLevel, ULONG cbData,
                                           PSSTSYMBOL *ppSymbol)
{
    SetOut<SSTSYMBOL>(ppSymbol, nullptr);
    auto t = pszKey ? Resolve(pTable) : std::nullopt;
    if (!t)
        return SST_NOT_FOUND;
    TableLock lock(*t);
    if (!lock.ok())
        return SST_NOT_FOUND;
    APIRET rc = SST_OK;
    uint32_t sym = MakeSymbol(*t, pszKey, ucLevel, cbData, 0, &rc);
    if (!sym)
        return SST_NOT_FOUND;
    SetOut(ppSymbol, AsSymbol(*t, sym));
    return SST_OK;
}

KQZ_EXTERN_C KQZAPI APIRET SstLookupSymbol(PSSTTABLE pTable, const char *pszKey, PSSTSYMBOL *ppSymbol)
{
    SetOut<SSTSYMBOL>(ppSymbol, nullptr);
    auto t = pszKey ? Resolve(pTable) : std::nullopt;
    if (!t)
        return SST_NOT_FOUND;
    TableLock lock(*t);
    if (!lock.ok())
        return SST_NOT_FOUND;
    Found f = FindByKey(*t, pszKey);
    if (!f.symbol)
        return SST_NOT_FOUND;
    SetOut(ppSymbol, AsSymbol(*t, f.symbol));
    return SST_OK;
}

KQZ_EXTERN_C KQZAPI APIRET SstRemoveSymbol(PSSTTABLE pTable, const char *pszKey, PSSTSYMBOL *ppSymbol)
{
    SetOut<SSTSYMBOL>(ppSymbol, nullptr);
    auto t = pszKey ? Resolve(pTable) : std::nullopt;
    if (!t)
        return SST_NOT_FOUND;
    TableLock lock(*t);
    if (!lock.ok())
        return SST_NOT_FOUND;
    Found f = FindByKey(*t, pszKey);
    if (!f.symbol)
        return SST_NOT_FOUND;
    PutLe32(f.slot, DecodeHead(t->g.At(f.symbol)).next);
    FreeSymbol(*t, f.symbol);
    return SST_OK;
}

KQZ_EXTERN_C KQZAPI APIRET SstProcessSymbols(PSSTTABLE pTable, PFNSSTPROCESS pfn, void *pUser)
{
    auto t = pfn ? Resolve(pTable) : std::nullopt;
    if (!t)
        return 1;
    TableLock lock(*t);
    if (!lock.ok())
        return 1;
    for (uint32_t b = 0; b < t->buckets; ++b) {
        // The next symbol is read first, so the callback may remove its own.
        for (uint32_t cur = GetLe32(t->Bucket(b)); cur;) {
            uint32_t next = DecodeHead(t->g.At(cur)).next;
            pfn(pUser, AsSymbol(*t, cur));
            cur = next;
        }
    }
    return 0;
}

KQZ_EXTERN_C KQZAPI APIRET SstDeleteSymbols(PSSTTABLE pTable, ULONG ulLevel)
{
    auto t = Resolve(pTable);
    if (!t)
        return 1;
    TableLock lock(*t);
    if (!lock.ok())
        return 1;
    for (uint32_t b = 0; b < t->buckets; ++b) {
        std::byte *slot = t->Bucket(b);
        for (uint32_t cur = GetLe32(slot); cur; cur = GetLe32(slot)) {
            SymbolHead h = DecodeHead(t->g.At(cur));
            if (h.level >= ulLevel) {
                PutLe32(slot, h.next);
                FreeSymbol(*t, cur);
            } else {
                slot = t->g.At(cur) + SST_HEAD_NEXT;
            }
        }
    }
    return 0;
}

KQZ_EXTERN_C KQZAPI const char *SstSymbolKey(const SSTSYMBOL *pSymbol)
{
    auto g = GroupOf(pSymbol);
    if (!g)
        return nullptr;
    uint32_t key = DecodeHead(reinterpret_cast<const std::byte *>(pSymbol)).key;
    return reinterpret_cast<const char *>(g->At(key));
}

KQZ_EXTERN_C KQZAPI uint8_t SstSymbolLevel(const SSTSYMBOL *pSymbol)
{
    return pSymbol ? DecodeHead(reinterpret_cast<const std::byte *>(pSymbol)).level : 0;
}

KQZ_EXTERN_C KQZAPI PSSTSTRTABLE SstStringTable(PSSTTABLE pTable)
{
    auto t = Resolve(pTable);
    return t ? reinterpret_cast<PSSTSTRTABLE>(t->strings) : nullptr;
}
