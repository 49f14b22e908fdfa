/*
 * Common services: string tables (Str*), in process memory.
 *
 * A string table interns texts: it owns one copy of each text with a count of
 * how often it was installed, so equal texts share one address. The bucket of
 * a text is its first four bytes (zero-filled when shorter) read as a
 * little-endian 32-bit number, modulo the bucket count; each bucket keeps its
 * texts in descending byte order. A copy stays valid until the table is
 * destroyed, or until it has been released as often as it was installed
 * (symbol tables release the names of the symbols they free).
 *
 * A table is not locked: one thread at a time.
 */
#ifndef KQZ_STR_H
#define KQZ_STR_H

#include "kqz/dos_base.h"

typedef struct STRTABLE STRTABLE, *PSTRTABLE;

/* Bucket count used when 0 is given. */
#define STR_DEFAULT_BUCKETS 25u

KQZ_BEGIN_C

/* A new empty table with usBuckets buckets (0 gives 25), or null when memory
 * is short. ulUnused is not used. */
KQZAPI PSTRTABLE StrCreateStringTable(uint16_t usBuckets, ULONG ulUnused);
/* Frees every text and the table; 0. A null table is ignored. */
KQZAPI APIRET StrDestroyStringTable(PSTRTABLE pTable);
/* The table's copy of pszText, installed with count 1 or counted up by 1 when
 * it is there already; null for a null table or text, or when memory is short. */
KQZAPI const char *StrInstallString(PSTRTABLE pTable, const char *pszText);

KQZ_END_C

#endif
