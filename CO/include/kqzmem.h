/*
 * Common services: shared-memory groups (Mem*) and shared symbol tables (Sst*).
 *
 * A memory group is a named heap that every process of a server uses at once:
 * one named shared segment, sub-allocated by the kernel with allocation
 * serialised between processes. A control area in named shared memory lists
 * the root's groups by name and the processes that use them.
 *
 * Each process maps a group at an address of its own, so group memory never
 * holds an address. Every link stored inside group memory - a list's next
 * word, a record's pointer to another record, a table anchor - is a 32-bit
 * offset from the group's base (0 for none). MemOffset turns a block address
 * into its offset and MemPointer turns an offset back into this process's
 * address; an offset is what one process hands another (in a message or in a
 * group record). An address is valid only while the group stays selected in
 * the process that computed it.
 *
 * Life of a process:
 *   MemInitialize(0 or the handle a parent passed)  attach the control area
 *   MemDefineMemoryGroup(1, name, size)             create a group (once, by one process)
 *   MemDefineMemoryUser(1)                          become a user
 *   MemSelectMemoryGroup(name)                      make the group current
 *   MemMalloc / MemFree / Sst*                      work in the current group
 *   MemSelectMemoryGroup(NULL), MemDefineMemoryUser(2),
 *   MemDefineMemoryGroup(2, name, 0), MemTerminate()
 *
 * A shared symbol table lives wholly in one group: its head, its buckets, its
 * symbols and its string table (the interned keys) are group blocks linked by
 * offsets, so a table built by one process is usable by every other. The
 * table's address here is this process's; hand another process MemOffset of
 * it and let that process call MemPointer. Each call on a table takes the
 * table's mutex (a named kernel mutex, so a holder that dies releases it to
 * the next caller); callbacks of SstProcessSymbols run under it and may call
 * Sst* on the same table.
 *
 * A symbol is one group block: a 9-byte head, then the data area, zero-filled
 * when the symbol is made:
 *
 *     offset 0   next     u32 LE  offset of the next symbol of the bucket (or
 *                                 of the list a detached symbol is chained in)
 *     offset 4   key      u32 LE  offset of the key text, interned in the
 *                                 table's string table
 *     offset 8   level    u8
 *     offset 9   data area (not aligned: read fields with memcpy)
 *
 * A bucket is kept in ascending order of level, then of key (bytes, as
 * strcmp); one key may be installed at several levels and a lookup by key
 * finds its lowest level. Keys are hashed over all their bytes.
 */
#ifndef KQZMEM_H
#define KQZMEM_H

#include <stddef.h>

#include "kqz/dos_base.h"

/* MemDefineMemoryGroup actions. */
#define MEM_GROUP_CREATE 1u
#define MEM_GROUP_DELETE 2u
/* MemDefineMemoryUser actions. */
#define MEM_USER_JOIN  1u
#define MEM_USER_LEAVE 2u

/* Longest group name, in bytes. Names compare without regard to case. */
#define MEM_GROUP_NAME_MAX 63u

/* Codes of the Mem* calls besides the kernel's. */
/*   ERROR_INVALID_HANDLE (6)     MemInitialize was not called                     */
/*   ERROR_INVALID_PARAMETER (87) an action other than 1 or 2                      */
/*   ERROR_INVALID_NAME (123)     a null, empty or too long group name             */
/*   ERROR_ALREADY_EXISTS (183)   create: a group of that name is in use           */
/*   ERROR_FILE_NOT_FOUND (2)     delete or select: no group of that name          */
/*   ERROR_ACCESS_DENIED (5)      select: the process is not a memory user;        */
/*                                delete: another live process has it selected     */
/*   ERROR_NOT_ENOUGH_MEMORY (8)  the control area's tables are full, or the       */
/*                                segment cannot be had                            */

/* Symbol head layout. */
#define SST_HEAD_SIZE  9u
#define SST_HEAD_NEXT  0u
#define SST_HEAD_KEY   4u
#define SST_HEAD_LEVEL 8u
#define SST_DATA(pSym) ((void *)((char *)(pSym) + SST_HEAD_SIZE))

/* Bucket count used when 0 is given. */
#define SST_DEFAULT_BUCKETS 25u

/* Results of the Sst* calls. */
#define SST_OK        0u
#define SST_EXISTS    1u /* that key at that level is installed; it is returned */
#define SST_NOT_FOUND 2u /* also: SstCreateSymbol failed */
#define SST_NO_KEY    3u
#define SST_NO_STRING 4u /* the key could not be interned */
#define SST_NO_MEMORY 5u

typedef struct SSTTABLE SSTTABLE, *PSSTTABLE;          /* a table, at this process's address */
typedef struct SSTSYMBOL SSTSYMBOL, *PSSTSYMBOL;       /* a symbol's head, at this process's address */
typedef struct SSTSTRTABLE SSTSTRTABLE, *PSSTSTRTABLE; /* a shared string table */

/* Called with the user value and each symbol; the result is ignored. */
typedef int32_t (*PFNSSTPROCESS)(void *pUser, PSSTSYMBOL pSymbol);

KQZ_BEGIN_C

/* Groups. */

/* Attaches the process to the groups' control area, creating it when no
 * process of the root has. ulHandle is 0, or the handle another process of
 * the root got here (a child passes its parent's): then the control area
 * must be that one. Returns the handle (never 0), or 0 on failure. Nested
 * calls in one process return the same handle; each needs a MemTerminate. */
KQZAPI ULONG MemInitialize(ULONG ulHandle);
/* Create (1) a group of at least cbInitial bytes, or delete (2) one. A group
 * cannot move once processes address it, so it is reserved at its largest
 * size, never under 64 MiB; its pages are taken only as blocks use them.
 * The creating process keeps the group alive until it deletes it or calls
 * MemTerminate; a group whose creator let go and which no live process
 * selects counts as gone, and its name may be created anew. Deleting drops
 * the caller's own selection of the group. */
KQZAPI APIRET MemDefineMemoryGroup(ULONG ulAction, const char *pszGroup, ULONG cbInitial);
/* Join (1) the memory users or leave (2); leaving drops the current group.
 * Both are idempotent. */
KQZAPI APIRET MemDefineMemoryUser(ULONG ulAction);
/* Makes the named group current for the whole process (a user only); null
 * or "" detaches from the current group. Addresses in the group previously
 * selected become invalid (unless this process created it). */
KQZAPI APIRET MemSelectMemoryGroup(const char *pszGroup);
/* A block of cb bytes of the current group, 8-byte aligned, not zeroed;
 * null when no group is current or the group is full. */
KQZAPI void *MemMalloc(ULONG cb);
/* Returns a block to its group; null is ignored. */
KQZAPI void MemFree(void *pBlock);
/* Bytes taken from the named group (the current one when null): every live
 * block with its 8-byte head, rounded up to 8. 0 for an unknown group. */
KQZAPI ULONG MemMemoryUsed(const char *pszGroup);
/* Ends one MemInitialize; the last detaches from the current group, leaves
 * the users, lets go of the groups this process created (without deleting
 * them) and of the control area. 6 when the process is not initialised. */
KQZAPI APIRET MemTerminate(void);

/* Offset of an address inside the current group (0 for null or an address
 * outside it), and the address of an offset (null for 0 or out of range). */
KQZAPI ULONG MemOffset(const void *p);
KQZAPI void *MemPointer(ULONG ulOffset);

/* Shared symbol tables. */

/* A new table in the current group with usBuckets buckets (0 gives 25).
 * ulUser is kept and never interpreted. pStrTable null makes a string table
 * of the table's own; else it is the string table of another table of the
 * group (SstStringTable), and the two tables share it and its mutex. Null
 * when out of memory or no group is current. */
KQZAPI PSSTTABLE SstCreateSymbolTable(uint16_t usBuckets, ULONG ulUser, PSSTSTRTABLE pStrTable);
/* Installs pszKey at ucLevel with a zeroed data area of cbData bytes: 0 with
 * the new symbol; 1 with the existing one when that key is installed at that
 * level; 3 for a null key (or table); 4 when the key cannot be interned; 5
 * when memory is short. The out pointer (may be null) is null on 3, 4, 5. */
KQZAPI APIRET SstInstallSymbol(PSSTTABLE pTable, const char *pszKey, uint8_t ucLevel, ULONG cbData,
                               PSSTSYMBOL *ppSymbol);
/* Makes a symbol of the same form that is not linked into the table (its
 * next word is 0), for the caller to chain into a list: 0, or 2 (with null)
 * on any failure. Free it with MemFree; its key stays interned. */
KQZAPI APIRET SstCreateSymbol(PSSTTABLE pTable, const char *pszKey, uint8_t ucLevel, ULONG cbData,
                              PSSTSYMBOL *ppSymbol);
/* The symbol of that key (its lowest level): 0, or 2 with null when absent
 * or the key is null. */
KQZAPI APIRET SstLookupSymbol(PSSTTABLE pTable, const char *pszKey, PSSTSYMBOL *ppSymbol);
/* Unlinks the symbol of that key (its lowest level), frees it and releases
 * its key; *ppSymbol (may be null) is set to null. 0, or 2 when the key is
 * not installed or is null. */
KQZAPI APIRET SstRemoveSymbol(PSSTTABLE pTable, const char *pszKey, PSSTSYMBOL *ppSymbol);
/* Calls pfn(pUser, symbol) for every symbol, bucket by bucket, in bucket
 * order; the callback may remove the symbol it is given. 0, or 1 for a null
 * table or function or when the table's mutex cannot be had. */
KQZAPI APIRET SstProcessSymbols(PSSTTABLE pTable, PFNSSTPROCESS pfn, void *pUser);
/* Frees, in every bucket, the symbols whose level is ucLevel or higher, and
 * releases their keys. 0, or 1 as SstProcessSymbols. */
KQZAPI APIRET SstDeleteSymbols(PSSTTABLE pTable, ULONG ulLevel);

/* Reading a symbol's head: its key (this process's address) and level. */
KQZAPI const char *SstSymbolKey(const SSTSYMBOL *pSymbol);
KQZAPI uint8_t SstSymbolLevel(const SSTSYMBOL *pSymbol);
/* The table's string table, to share with a new table. */
KQZAPI PSSTSTRTABLE SstStringTable(PSSTTABLE pTable);

KQZ_END_C

#endif
