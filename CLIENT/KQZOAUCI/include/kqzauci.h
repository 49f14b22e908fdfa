/*
 * KQZOAUCI: the item cache of a client process.
 *
 * What the library said about an item (its item information, history,
 * suspend criteria and snapshot) is kept in one entry per item id, shared by
 * the windows that show the item and counted by a usage count. A read answers
 * from the entry or fetches from the library once; a window invalidates the
 * entry after it changed the item and gives up its use when it no longer
 * shows it. Every entry is locked for one whole operation by one thread; a
 * caller that finds it busy retries (360 times, 100 ms apart) and then
 * answers 5.
 *
 * The cache stays bounded: entries that nobody uses (usage count 0) and no
 * thread holds are dropped, least recently used first, once more than
 * AUCACHE_MAX_UNUSED of them are kept; a later read fetches again.
 */
#ifndef KQZAUCI_H
#define KQZAUCI_H

#include "kqzfmrec.h"
#include "kqzfmtoc.h"

#include "kqz/dos_base.h"

/* Results. */
#define AUCACHE_RC_FOUND         0u
#define AUCACHE_RC_CREATED       1u
#define AUCACHE_RC_BAD_ARGS      2u
#define AUCACHE_RC_EXISTS        3u
#define AUCACHE_RC_NO_MEMORY     4u
#define AUCACHE_RC_BUSY          5u
#define AUCACHE_RC_NO_CACHE      6u
#define AUCACHE_RC_TABLE_TIMEOUT 7u
#define AUCACHE_RC_NO_ENTRY      8u
#define AUCACHE_RC_REMOVE_FAILED 9u
#define AUCACHE_RC_NOT_LOCKED    10u
#define AUCACHE_RC_LOCKED_TWICE  11u
#define AUCACHE_RC_OTHER_THREAD  12u
#define AUCACHE_RC_LIBRARY       15u
#define AUCACHE_RC_NO_DATA       16u
#define AUCACHE_RC_BAD_KIND      17u
#define AUCACHE_RC_NOT_MADE      19u
#define AUCACHE_RC_LOCK_FAILED   20u

/* Kinds of data, and their valid flags. */
#define AUCACHE_ITEMINFO       1u
#define AUCACHE_HISTORY        2u
#define AUCACHE_CRITERIA       3u
#define AUCACHE_SNAPSHOT       4u
#define AUCACHE_VALID_ITEMINFO 1u
#define AUCACHE_VALID_HISTORY  2u
#define AUCACHE_VALID_SNAPSHOT 4u
#define AUCACHE_VALID_CRITERIA 8u
#define AUCACHE_VALID_ALL      15u

#define AUCACHE_ENTRY_SIZE 53u
#define AUCACHE_SIZE_HINT  1000u
#define AUCACHE_MAX_UNUSED 20000u
#define AUCACHE_TOC_CHUNK  50u
#define AUCACHE_MAX_NAME   230u

typedef struct AUCACHE AUCACHE;

/* One entry as a caller that locked it sees it. */
typedef struct AUCACHEENTRY {
    ULONG ulUsageCount;
    ULONG fValid;
    void *pItemInfo;
    void *pHistory;
    ULONG cbHistory;
    void *pCriteria;
    ULONG cbCriteria;
    void *pSnapshot;
    ULONG cbSnapshot;
} AUCACHEENTRY;

KQZ_BEGIN_C

KQZAPI USHORT AuInitCache(void);
KQZAPI USHORT AuCACHEInit(AUCACHE **ppCache, const char *pszName, USHORT usEntrySize, BOOL32 fPrimeSizing,
                          ULONG ulSizeHint);
/* The bucket count a cache was made with. */
KQZAPI ULONG AuCACHEQueryBuckets(const AUCACHE *pCache);
KQZAPI USHORT AuCACHEGetItemSymbol(AUCACHE *pCache, const char *pszItemId, AUCACHEENTRY **ppEntry);
/* Unlocks an entry locked with AuCACHEGetItemSymbol. */
KQZAPI USHORT AuCACHEReleaseItemSymbol(AUCACHE *pCache, const char *pszItemId);
KQZAPI USHORT AuCACHERemoveItemSymbol(AUCACHE *pCache, const char *pszItemId);

KQZAPI USHORT AuGetItemInfo(SIMSESSION *hSession, const char *pszItemId, USHORT usKind, BOOL32 fCountUse, void *pUnused,
                            RCSTRUCT *pRC);
KQZAPI USHORT AuPutItemInfo(void *pUnused, const char *pszItemId, USHORT usKind, const void *pData, RCSTRUCT *pRC);
KQZAPI USHORT AuDecrementItemUsageCount(void *pUnused, const char *pszItemId, RCSTRUCT *pRC);
KQZAPI USHORT AuInvalidateItem(void *pUnused, const char *pszItemId, ULONG fFlags, RCSTRUCT *pRC);
KQZAPI USHORT AuGetTOCData(SIMSESSION *hSession, TOCENTRYSTRUCT *pEntries, ULONG ulNumEntries, ULONG fOptions,
                           RCSTRUCT *pRC);

/* The counters: hits, misses, removes and collisions. */
KQZAPI void AuCacheQueryCounters(ULONG *pulHits, ULONG *pulMisses, ULONG *pulRemoves, ULONG *pulCollisions);

KQZ_END_C

#endif
