// Hashed symbol tables in process memory.
//
// A symbol is one malloc block, head and data together, because callers keep
// the symbol's address and reach the data through it (SYM_DATA), and because
// a symbol taken out of its table lives on in the caller's hands until it is
// reinstalled or deleted. Names are interned in the table's string table, so a
// symbol's name costs one reference, taken when the symbol is made and given
// back when it is freed.

#include "kqzsym.h"

#include "cmnstr.h"
#include "kqz/instfile.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

struct SYMTABLE {
    std::vector<SYMBOL *> buckets;
    ULONG user = 0; // kept for the creator, never interpreted
    PSTRTABLE strings = nullptr;

    SYMBOL **BucketOf(const char *name)
    {
        uint32_t hash = 2166136261u; // FNV-1a over the whole name
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
            hash = (hash ^ *p) * 16777619u;
        return &buckets[hash % buckets.size()];
    }
};

namespace {

// Bucket order: ascending level, then ascending name.
int Order(uint8_t levelA, const char *nameA, uint8_t levelB, const char *nameB)
{
    if (levelA != levelB)
        return levelA < levelB ? -1 : 1;
    return std::strcmp(nameA, nameB);
}

// The slot where a symbol of that name and level is, or would go.
SYMBOL **SlotFor(SYMBOL **bucket, const char *name, uint8_t level)
{
    SYMBOL **slot = bucket;
    while (*slot && Order((*slot)->level, (*slot)->pszName, level, name) < 0)
        slot = &(*slot)->pNext;
    return slot;
}

bool IsAt(const SYMBOL *sym, const char *name, uint8_t level)
{
    return sym && sym->level == level && std::strcmp(sym->pszName, name) == 0;
}

// The first symbol of that name at any level, which is its lowest.
SYMBOL **SlotOfName(SYMTABLE *table, const char *name)
{
    for (SYMBOL **slot = table->BucketOf(name); *slot; slot = &(*slot)->pNext)
        if (std::strcmp((*slot)->pszName, name) == 0)
            return slot;
    return nullptr;
}

void FreeSymbol(SYMTABLE *table, SYMBOL *sym)
{
    if (table)
        kqz::cmn::StrReleaseString(table->strings, sym->pszName);
    std::free(sym);
}

void SetOut(PSYMBOL *out, SYMBOL *value)
{
    if (out)
        *out = value;
}

} // namespace

extern "C" {

PSYMTABLE SymCreateSymbolTable(ULONG ulBuckets, ULONG ulUser, PSTRTABLE pStrTable)
{
    try {
        auto table = std::make_unique<SYMTABLE>();
        table->buckets.assign(ulBuckets ? ulBuckets : SYM_DEFAULT_BUCKETS, nullptr);
        table->user = ulUser;
        table->strings = pStrTable ? pStrTable : StrCreateStringTable(0, 0);
        if (!table->strings)
            return nullptr;
        return table.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    } catch (const std::length_error &) {
        return nullptr;
    }
}

APIRET SymDestroySymbolTable(PSYMTABLE pTable)
{
    if (!pTable)
        return 0;
    std::unique_ptr<SYMTABLE> table(pTable);
    for (SYMBOL *&head : table->buckets) {
        SYMBOL *sym = head;
        head = nullptr;
        while (sym) {
            SYMBOL *next = sym->pNext;
            // Lower levels belong to whoever installed them: they are only
            // unlinked. Names all go with the string table just below.
            if (sym->level >= SYM_LEVEL_OWNED)
                std::free(sym);
            sym = next;
        }
    }
    return StrDestroyStringTable(table->strings);
}

APIRET SymInstallSymbol(PSYMTABLE pTable, const char *pszName, uint8_t ucLevel, ULONG cbData, PSYMBOL *ppSymbol)
{
    SetOut(ppSymbol, nullptr);
    if (!pTable || !pszName)
        return SYM_NO_NAME;
    SYMBOL **slot = SlotFor(pTable->BucketOf(pszName), pszName, ucLevel);
    if (IsAt(*slot, pszName, ucLevel)) {
        SetOut(ppSymbol, *slot);
        return SYM_EXISTS;
    }
    const char *name = StrInstallString(pTable->strings, pszName);
    if (!name)
        return SYM_NO_STRING;
    auto *sym = static_cast<SYMBOL *>(std::calloc(1, SYM_HEAD_SIZE + static_cast<size_t>(cbData)));
    if (!sym) {
        kqz::cmn::StrReleaseString(pTable->strings, name);
        return SYM_NO_MEMORY;
    }
    sym->pszName = name;
    sym->level = ucLevel;
    sym->pNext = *slot;
    *slot = sym;
    SetOut(ppSymbol, sym);
    return SYM_OK;
}

APIRET SymLookupSymbol(PSYMTABLE pTable, const char *pszName, PSYMBOL *ppSymbol)
{
    SetOut(ppSymbol, nullptr);
    if (!pTable || !pszName)
        return SYM_NOT_FOUND;
    SYMBOL **slot = SlotOfName(pTable, pszName);
    if (!slot)
        return SYM_NOT_FOUND;
    SetOut(ppSymbol, *slot);
    return SYM_OK;
}

APIRET SymRemoveSymbol(PSYMTABLE pTable, const char *pszName, PSYMBOL *ppSymbol)
{
    SetOut(ppSymbol, nullptr);
    if (!pTable || !pszName)
        return SYM_NOT_FOUND;
    SYMBOL **slot = SlotOfName(pTable, pszName);
    if (!slot)
        return SYM_NOT_FOUND;
    SYMBOL *sym = *slot;
    *slot = sym->pNext;
    sym->pNext = nullptr;
    if (ppSymbol)
        *ppSymbol = sym; // the name stays interned for a reinstall
    else
        FreeSymbol(pTable, sym);
    return SYM_OK;
}

APIRET SymDeleteSymbol(PSYMTABLE pTable, PSYMBOL pSymbol)
{
    if (pSymbol)
        FreeSymbol(pTable, pSymbol);
    return 0;
}

APIRET SymReinstallSymbol(PSYMTABLE pTable, PSYMBOL pSymbol, PSYMBOL *ppSymbol)
{
    SetOut(ppSymbol, nullptr);
    if (!pTable || !pSymbol || !pSymbol->pszName)
        return SYM_NO_NAME;
    SYMBOL **slot = SlotFor(pTable->BucketOf(pSymbol->pszName), pSymbol->pszName, pSymbol->level);
    if (IsAt(*slot, pSymbol->pszName, pSymbol->level)) {
        SetOut(ppSymbol, *slot);
        return SYM_EXISTS;
    }
    pSymbol->pNext = *slot;
    *slot = pSymbol;
    SetOut(ppSymbol, pSymbol);
    return SYM_OK;
}

ULONG SymDumpSymbolTbl(PSYMTABLE pTable)
{
    if (!pTable)
        return 0;
    // Owner-only and never through a link: the dump names every cached item.
    const int fd = kqz::OpenInstallationOutput("SymDump.txt", O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::unique_ptr<FILE, int (*)(FILE *)> file(fdopen(fd, "w"), std::fclose);
    if (!file) {
        close(fd);
        return 0;
    }
    for (size_t i = 0; i < pTable->buckets.size(); ++i) {
        std::fprintf(file.get(), "symTab [%d]:\n", static_cast<int>(i));
        for (const SYMBOL *sym = pTable->buckets[i]; sym; sym = sym->pNext)
            std::fprintf(file.get(), "\t%s, level == %d, next == %p;\n", sym->pszName, static_cast<int>(sym->level),
                         static_cast<void *>(sym->pNext));
    }
    return 1;
}

} // extern "C"
