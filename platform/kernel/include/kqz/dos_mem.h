/*
 * Kernel layer: giveable memory, named shared memory and sub-allocation.
 *
 * Giveable memory is a block that one process allocates and hands to another
 * with a queue element: the block travels as a descriptor, so each process
 * maps it at its own address and frees its own mapping; the block itself goes
 * when no process maps it and no queue element holds it.
 *
 * Named shared memory ("\SHAREMEM\NAME") is mapped at whatever address each
 * process gets. Records inside it are linked by offsets from the base
 * (KqzShmOffset / KqzShmPtr), never by addresses. The sub-allocator keeps its
 * state inside the segment, so every process that maps it can allocate.
 */
#ifndef KQZ_DOS_MEM_H
#define KQZ_DOS_MEM_H

#include "dos_base.h"
#include <stddef.h>

/* Allocation flags. PAG_* are accepted and ignored: every block is readable and writable. */
#define PAG_READ     0x0001u
#define PAG_WRITE    0x0002u
#define PAG_EXECUTE  0x0004u
#define PAG_COMMIT   0x0010u
#define OBJ_TILE     0x0040u
#define OBJ_GIVEABLE 0x0100u
#define OBJ_GETTABLE 0x0200u

/* Sub-allocator flags. */
#define DOSSUB_INIT       0x01u
#define DOSSUB_GROW       0x02u
#define DOSSUB_SPARSE_OBJ 0x04u
#define DOSSUB_SERIALIZE  0x08u

KQZ_BEGIN_C

/* A null name with OBJ_GIVEABLE (or OBJ_GETTABLE) gives a giveable block;
 * "\SHAREMEM\NAME" creates named shared memory, ERROR_ALREADY_EXISTS when the
 * name is taken, ERROR_INVALID_NAME for another prefix. Size 0 is ERROR_INVALID_PARAMETER. */
KQZAPI APIRET DosAllocSharedMem(void **ppb, const char *pszName, ULONG cb, ULONG flag);

/* Maps existing named shared memory; ERROR_FILE_NOT_FOUND when there is none. */
KQZAPI APIRET DosGetNamedSharedMem(void **ppb, const char *pszName, ULONG flag);

/* Marks a giveable block (by its base or any address inside it) as given to pid.
 * The block then survives the giver's DosFreeMem until a queue write carries it.
 * ERROR_INVALID_PROCID when there is no such process, ERROR_INVALID_ADDRESS
 * when pb is in no giveable block. */
KQZAPI APIRET DosGiveSharedMem(void *pb, PID pid, ULONG flag);

/* Id memory: a block known by a 32-bit id, unique in the root and never 0,
 * that a record in shared memory can name where an address would mean
 * nothing to another process. The block has one owner process at a time: the
 * allocator first, then whoever DosGiveSharedMem names. Only the owner may map
 * it by its id, so a block handed on is no longer reachable by its giver.
 * Blocks live in the root's owner-only namespace folder; they outlive the
 * processes that map them until freed by their owner or discarded.
 *
 * DosAllocIdMem: a zeroed block of cb bytes (0 is ERROR_INVALID_PARAMETER),
 * mapped and owned by the caller. DosGetIdMem: the caller's mapping of the
 * block (one per process: asking again gives the same address);
 * ERROR_INVALID_BLOCK when there is no such block, ERROR_ACCESS_DENIED when
 * the caller is not its owner. DosQueryMemId: the id of the id block whose
 * base is pb; ERROR_INVALID_ADDRESS for any other address. DosGiveSharedMem on
 * an id block names pid its owner (pid and its start time, so that a reused
 * process id is never taken for the owner). DosFreeMem of an id block drops
 * the caller's mapping, and the block itself when the caller still owns it.
 * DosDiscardIdMem removes a block whose owner is the caller or has ended
 * (the caller's own mapping goes too); ERROR_ACCESS_DENIED while another live
 * process owns it, ERROR_INVALID_BLOCK when there is no such block. */
KQZAPI APIRET DosAllocIdMem(void **ppb, ULONG cb, ULONG *pulId);
KQZAPI APIRET DosGetIdMem(void **ppb, ULONG ulId);
KQZAPI APIRET DosQueryMemId(const void *pb, ULONG *pulId);
KQZAPI APIRET DosDiscardIdMem(ULONG ulId);

/* Private memory, for callers that allocate and free through the kernel. */
KQZAPI APIRET DosAllocMem(void **ppb, ULONG cb, ULONG flag);

/* Frees this process's mapping of a block (giveable, received, named or
 * private). ERROR_INVALID_ADDRESS when pb is not the base of one; data read
 * from a queue is freed by the address the read gave, also when that lies
 * inside its block (a block received twice is mapped once and freed twice),
 * or by any address inside the data (a reader that keeps only a tail of it). */
KQZAPI APIRET DosFreeMem(void *pb);

/* DosFreeMem for a block received with a queue element that is likely to come
 * again (a partner that lends the same block for every message): when this is
 * the last reference, the mapping stays, for the next element that carries the
 * same block, which then costs neither a mapping nor its page faults. Only
 * blocks of up to 256 KiB are kept, 16 at most, the oldest unmapped first;
 * any other block is freed as DosFreeMem frees it. */
KQZAPI APIRET DosReleaseMem(void *pb);

/* *pcb: the bytes from pb to the end of the block that holds it; *pflag:
 * PAG_READ | PAG_WRITE | PAG_COMMIT, with OBJ_GIVEABLE for a giveable or
 * received block. ERROR_INVALID_ADDRESS when no block holds pb. */
KQZAPI APIRET DosQueryMem(const void *pb, ULONG *pcb, ULONG *pflag);

/* Sub-allocation inside a block (named shared memory or any other), 8-byte
 * aligned, in 8-byte units. DOSSUB_INIT makes a pool of cb bytes at pbBase
 * (its header included), DOSSUB_SERIALIZE with it guards the pool with a
 * robust process-shared mutex; without DOSSUB_INIT the call checks a pool set
 * up already, by any process, and DOSSUB_GROW extends it to cb.
 * ERROR_NOT_ENOUGH_MEMORY when no free space is large enough;
 * ERROR_INVALID_PARAMETER for a block that holds no pool, a size 0, or a
 * free of space that is not allocated. */
KQZAPI APIRET DosSubSetMem(void *pbBase, ULONG flag, ULONG cb);
KQZAPI APIRET DosSubAllocMem(void *pbBase, void **ppb, ULONG cb);
KQZAPI APIRET DosSubFreeMem(void *pbBase, void *pb, ULONG cb);
KQZAPI APIRET DosSubUnsetMem(void *pbBase);

KQZ_END_C

/* Offsets inside a mapped segment: 0 stands for "no record". */
static inline uint32_t KqzShmOffset(const void *base, const void *p)
{
    return p ? (uint32_t)((const char *)p - (const char *)base) : 0u;
}
static inline void *KqzShmPtr(void *base, uint32_t off)
{
    return off ? (void *)((char *)base + off) : (void *)0;
}

#endif
