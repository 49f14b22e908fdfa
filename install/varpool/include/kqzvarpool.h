/*
 * The install variable pool: named text values that the installer and its
 * step programs hand to each other.
 *
 * The pool is one block of named shared memory, "\SHAREMEM\VARSQJV", in the
 * root's namespace of the kernel layer (owner-only; two installations never
 * meet). Its contents are a run of entries "NAME=value", each ended by a NUL,
 * and one more NUL after the last; the empty pool is two NUL bytes and the
 * pool never passes 1,000,000 bytes. Names are upper-cased (a to z only) on
 * every store and lookup; the newest store stands first. A lookup that the
 * pool cannot answer falls back to the process environment.
 *
 * Every operation holds the block's robust process-shared mutex, so that a
 * lookup never sees a half-moved pool, also while another process stores.
 * The mutex and the count of committed bytes live in a control page in front
 * of the block; the block itself keeps the layout above from its first byte.
 *
 * Nothing here reports to a user or logs: callers decide.
 */
#ifndef KQZVARPOOL_H
#define KQZVARPOOL_H

#include <stdint.h>

#include "kqz/dos_base.h"

/* The block's name and limits. */
#define QJV_POOL_BLOCK_PREFIX "\\SHAREMEM\\VARS"
#define QJV_POOL_MAX_BYTES    1000000u
#define QJV_POOL_PAGE_BYTES   4096u
#define QJV_POOL_EMPTY_BYTES  2u

/* getvar's results. */
#define QJV_VAR_MISSING 0
#define QJV_VAR_IN_POOL 1
#define QJV_VAR_IN_ENV  2

/* getproductdir's output record: file path and work path, 129 bytes each. */
#define QJV_PRODUCT_PATH_BYTES 129u
typedef struct QJVPRODUCTDIR {
    char szFilePath[QJV_PRODUCT_PATH_BYTES];
    char szWorkPath[QJV_PRODUCT_PATH_BYTES];
} QJVPRODUCTDIR;

KQZ_BEGIN_C

/* Looks name up: QJV_VAR_IN_POOL, QJV_VAR_IN_ENV or QJV_VAR_MISSING. *pcb is
 * the buffer's capacity on entry; a value that fits is copied with its NUL and
 * *pcb becomes its length plus one; a longer one is cut and terminated inside
 * the buffer and *pcb stays. Capacity 0 copies nothing. Missing: the buffer's
 * first byte is NUL (capacity allowing) and *pcb 0. A null name gives 0 and
 * touches nothing. */
KQZAPI int32_t getvar(const char *pszName, char *pBuf, uint32_t *pcb);
/* Stores name=value in front of the pool, replacing the name's old entry; a
 * null value deletes the name. 1 on success; 0 for a null or unusable name, a
 * block that can be neither opened nor created, a pool that would pass
 * 1,000,000 bytes or pages that cannot be committed (the name's old entry is
 * then gone). The process that creates the block keeps it until it ends. */
KQZAPI int32_t putvar(const char *pszName, const char *pszValue);
/* The installer's window that owns the steps' dialogs (QJVIOWNER), 0 when none. */
KQZAPI int32_t getowner(void);
/* "YES" in any case stores QJVIDISABLE = "TRUE" and gives 1; another answer
 * stores "FALSE" and gives 0; null gives 0 and stores nothing. */
KQZAPI int32_t disableentry(const char *pszAnswer);
/* Looks the product up in the installer's INI file that QJVINIFILENAME names
 * (section "QJVINST_<app>_<part2>_<part3>", keys "ApplicationName",
 * "FilePath", "WorkPath"): 1 and the two paths (cut to 128 characters) when
 * the section's ApplicationName equals pszApp exactly; else 0. */
KQZAPI int32_t getproductdir(const char *pszApp, const char *pszPart2, const char *pszPart3, QJVPRODUCTDIR *pOut);
/* Copies the framework prefix ("QJV") with its NUL into a buffer of at least 4 bytes; 0. */
KQZAPI int32_t QjvQueryPrefix(char *pBuf);

/* The operations on a block given by its start, for the library and its
 * tests. The caller holds the block's mutex (see QjvLockPool). */

/* Creates the named block, commits its first page, writes the empty pool. 1, or 0. */
KQZAPI int32_t InitVarpool(const char *pszBlockName, char **ppStart);
/* 1 and the start of the name's entry; 0 and a null address. pszUpperName is upper-case. */
KQZAPI int32_t FindVarPtr(const char *pszUpperName, const char *pBlock, const char **ppEntry);
/* Removes the name's entry: 1 when one was removed, else 0. */
KQZAPI int32_t RemoveVarFromPool(const char *pszUpperName, char *pBlock);
/* Bytes from the start through the final NUL (2 for the empty pool). */
KQZAPI uint32_t GetVarpoolSize(const char *pBlock);
/* cbNeeded rounded up to a page when that passes the committed part; else 0. */
KQZAPI uint32_t OverPageBoundary(uint32_t cbNeeded, const char *pBlock);

/* The committed bytes of a block (a multiple of a page), for tests. */
KQZAPI uint32_t QjvCommittedBytes(const char *pBlock);
/* Opens the current root's pool block, locked, for tests and tools: its start,
 * or null when there is none. QjvUnlockPool releases the lock and this
 * process's access (unless this process created the block). */
KQZAPI char *QjvLockPool(void);
KQZAPI void QjvUnlockPool(char *pBlock);
/* Drops the access that a creating process keeps (tests: a fresh pool next). */
KQZAPI void QjvReleaseCreatedPool(void);

KQZ_END_C

#endif
