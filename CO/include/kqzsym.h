/*
 * Common services: hashed symbol tables (Sym*), in process memory.
 *
 * A symbol is a name at a level (0-255) with a zero-filled data area of the
 * length asked when it was installed. One record holds both, the head first:
 *
 *     offset 0                   pNext    next symbol of the bucket
 *     offset sizeof(void *)      pszName  the name, interned in the table's
 *                                         string table
 *     offset 2 * sizeof(void *)  level    8 bits
 *     offset SYM_HEAD_SIZE       the data area (pointer-aligned)
 *
 * Use SYM_DATA() for the data area. A table may hold one name at several
 * levels; a bucket is kept in ascending order of level, then of name, so a
 * lookup by name finds the lowest level. Names are hashed over all their
 * bytes. The table's string table is its own or the one given at creation;
 * either way SymDestroySymbolTable destroys it with the names.
 *
 * A table is not locked: one thread at a time.
 */
#ifndef KQZ_SYM_H
#define KQZ_SYM_H

#include "kqz/dos_base.h"
#include "kqzstr.h"

typedef struct SYMBOL {
    struct SYMBOL *pNext;
    const char *pszName;
    uint8_t level;
} SYMBOL, *PSYMBOL;

#define SYM_HEAD_SIZE  sizeof(SYMBOL)
#define SYM_DATA(pSym) ((void *)((char *)(pSym) + SYM_HEAD_SIZE))

typedef struct SYMTABLE SYMTABLE, *PSYMTABLE;

/* Bucket count used when 0 is given. */
#define SYM_DEFAULT_BUCKETS 25u
/* SymDestroySymbolTable frees the symbols of this level only. */
#define SYM_LEVEL_OWNED 255u

/* Results. */
#define SYM_OK        0u
#define SYM_EXISTS    1u /* that name at that level is installed; it is returned */
#define SYM_NOT_FOUND 2u
#define SYM_NO_NAME   3u
#define SYM_NO_STRING 4u /* the name could not be interned */
#define SYM_NO_MEMORY 5u

KQZ_BEGIN_C

/* A new table of ulBuckets buckets (0 gives 25), used unchanged. ulUser is
 * kept and never interpreted. pStrTable null makes a string table of the
 * table's own. Null on failure. */
KQZAPI PSYMTABLE SymCreateSymbolTable(ULONG ulBuckets, ULONG ulUser, PSTRTABLE pStrTable);
/* Frees the symbols of level 255 (a symbol of a lower level belongs to whoever
 * installed it and is not freed: remove it first, or free it afterwards with
 * SymDeleteSymbol(NULL, symbol); its name goes with the table), destroys the
 * string table with the names and frees the table; the string table's result.
 * A null table gives 0. */
KQZAPI APIRET SymDestroySymbolTable(PSYMTABLE pTable);

/* Installs pszName at ucLevel with a zeroed data area of cbData bytes: 0 with
 * the new symbol; 1 with the existing one when that name is installed at that
 * level; 3 for a null name (or table); 4 when the name cannot be interned; 5
 * when memory is short. The out pointer is null on 3, 4 and 5. */
KQZAPI APIRET SymInstallSymbol(PSYMTABLE pTable, const char *pszName, uint8_t ucLevel, ULONG cbData, PSYMBOL *ppSymbol);
/* The symbol of that name (its lowest level): 0, or 2 with null when absent. */
KQZAPI APIRET SymLookupSymbol(PSYMTABLE pTable, const char *pszName, PSYMBOL *ppSymbol);
/* Unlinks the symbol of that name (its lowest level). With ppSymbol null the
 * symbol is freed and its name released; else it is handed to the caller, who
 * gives it back with SymReinstallSymbol or frees it with SymDeleteSymbol.
 * 0, or 2 when the name is not installed. */
KQZAPI APIRET SymRemoveSymbol(PSYMTABLE pTable, const char *pszName, PSYMBOL *ppSymbol);
/* Frees a symbol taken out of the table and releases its name (not with a
 * null table: the table and its names are gone already); 0. */
KQZAPI APIRET SymDeleteSymbol(PSYMTABLE pTable, PSYMBOL pSymbol);
/* Links a symbol taken out of the table back in: 0 with *ppSymbol the symbol;
 * 1 with *ppSymbol the symbol already installed under its name and level (the
 * given one stays out); 3 for a null table or symbol. ppSymbol may be null. */
KQZAPI APIRET SymReinstallSymbol(PSYMTABLE pTable, PSYMBOL pSymbol, PSYMBOL *ppSymbol);
/* Writes the table to "SymDump.txt" in the current folder, created anew: a
 * line "symTab [<bucket>]:" per bucket, and per symbol a line with a tab,
 * its name, level and next pointer. 1, or 0 when the file cannot be opened. */
KQZAPI ULONG SymDumpSymbolTbl(PSYMTABLE pTable);

KQZ_END_C

#endif
