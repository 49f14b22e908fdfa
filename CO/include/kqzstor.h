/*
 * Common services: giveable and common shared storage.
 *
 * Buffers that cross processes are giveable blocks: the writer allocates one,
 * gives it to the reader's process and sends it with a queue element; each
 * process maps the block at its own address and frees its own mapping. The
 * block goes when no process holds it any more. An address is only
 * meaningful in the process that holds it; a record that travels carries the
 * data, never the address.
 */
#ifndef KQZSTOR_H
#define KQZSTOR_H

#include "kqz/dos_base.h"

/* CmnShareMem access. */
#define CMN_ACCESS_READ      1u
#define CMN_ACCESS_READWRITE 2u

KQZ_BEGIN_C

/* Committed, readable, writable, giveable storage of cb bytes; null when the
 * system refuses (cb 0 included). */
KQZAPI void *CmnGetStorage(ULONG cb);

/* CmnGetStorage, then CmnShareStorage to pid; null (nothing kept) when either
 * fails. *ppb, when given, receives the same address. */
KQZAPI void *CmnGetShrStorage(ULONG cb, PID pid, void **ppb);

/* Gives pid access to the block that holds pb: CMN_ACCESS_READ or
 * CMN_ACCESS_READWRITE. 0 or the system's code (87 for another access). */
KQZAPI APIRET CmnShareMem(void *pb, PID pid, ULONG ulAccess);

/* Gives pid read and write access; the caller keeps its own access until it
 * frees the block. *ppbShared, when given, receives the address under which
 * the caller refers to the block (the receiver gets its own with the element
 * that carries it). */
KQZAPI APIRET CmnShareStorage(void *pb, PID pid, void **ppbShared);

/* Releases this process's access to a block it allocated or was given. */
KQZAPI APIRET CmnFreeStorage(void *pb);

KQZ_END_C

#endif
