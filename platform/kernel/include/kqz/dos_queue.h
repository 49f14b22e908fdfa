/*
 * Kernel layer: named queues ("\QUEUES\NAME").
 *
 * The owner creates a queue and is its only reader; any process opens it and
 * writes elements (request word, priority 0-15, data). An element's data is
 * either copied or, when it lies in a giveable block, the block itself travels
 * with the element: the reader gets its own mapping and frees it with
 * DosFreeMem. The reader learns the writer's process id from the system, not
 * from the writer.
 */
#ifndef KQZ_DOS_QUEUE_H
#define KQZ_DOS_QUEUE_H

#include "dos_base.h"

#define QUE_FIFO              0u
#define QUE_LIFO              1u
#define QUE_PRIORITY          2u
#define QUE_NOCONVERT_ADDRESS 0u
#define QUE_CONVERT_ADDRESS   4u

#define DCWW_WAIT   0u
#define DCWW_NOWAIT 1u

typedef struct REQUESTDATA {
    PID pid;      /* the writer's process id */
    ULONG ulData; /* the writer's request word */
} REQUESTDATA;

KQZ_BEGIN_C

/* Creates a queue read in the given order; ERROR_QUE_DUPLICATE when the name
 * is taken by a live owner, ERROR_QUE_INVALID_NAME without "\QUEUES\". */
KQZAPI APIRET DosCreateQueue(HQUEUE *phq, ULONG priority, const char *pszName);

/* Opens a queue for writing and gives its owner's process id;
 * ERROR_QUE_NAME_NOT_EXIST when no live owner has it. */
KQZAPI APIRET DosOpenQueue(PID *ppid, HQUEUE *phq, const char *pszName);

/* Writes one element. Data inside a giveable block (see DosGiveSharedMem)
 * travels as that block; other data is copied. ERROR_QUE_INVALID_PRIORITY
 * above 15, ERROR_QUE_INVALID_HANDLE when the owner has gone. A writer in
 * another process waits while about 2 MiB of its elements wait unread. */
KQZAPI APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, void *pbData, ULONG priority);

/* Reads (and removes) the next element in the queue's order; element 0 only.
 * DCWW_NOWAIT answers ERROR_QUE_EMPTY when nothing is there and, when hev is
 * not 0, has every later writer post that event semaphore. Only the owner's
 * process reads: a writer's handle gets ERROR_ACCESS_DENIED. The data is
 * freed with DosFreeMem; an element without data gives a null pointer. */
KQZAPI APIRET DosReadQueue(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG element, ULONG wait,
                           ULONG *ppriority, HEV hev);

/* As DosReadQueue, waiting at most ulTimeout ms (SEM_INDEFINITE_WAIT: no
 * limit); ERROR_QUE_EMPTY when nothing came in time. */
KQZAPI APIRET DosReadQueueTimed(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG ulTimeout,
                                ULONG *ppriority);

/* An element may carry up to QUE_MAX_BLOCKS giveable blocks beside its data:
 * a message and the larger records it refers to travel as one element, so
 * the reader gets them together or not at all. Each block is given as a
 * range [pb, pb + cb) inside one giveable block (DosAllocSharedMem with
 * OBJ_GIVEABLE, or one received); the reader gets its own mapping of each,
 * in the order written, and frees it with DosFreeMem. The writer keeps its
 * access to its blocks. A message names a block by its position in the
 * element, counted from 1 (0: no block). */
#define QUE_MAX_BLOCKS 3u

typedef struct QUEUEBLOCK {
    void *pb;
    ULONG cb;
} QUEUEBLOCK;

/* DosWriteQueue with cBlocks (0 to QUE_MAX_BLOCKS) blocks carried along.
 * ERROR_INVALID_PARAMETER for more blocks or a block without address;
 * ERROR_INVALID_ADDRESS when a block's range is not inside one giveable
 * block (nothing is written then). */
KQZAPI APIRET DosWriteQueueBlocks(HQUEUE hq, ULONG ulRequest, ULONG cbData, void *pbData, ULONG cBlocks,
                                  const QUEUEBLOCK *aBlocks, ULONG priority);

/* DosReadQueueTimed that also gives the blocks the element carried:
 * *pcBlocks of them in aBlocks (room for QUE_MAX_BLOCKS), the rest of aBlocks
 * cleared. ulTimeout 0 answers ERROR_QUE_EMPTY at once when nothing waits;
 * SEM_INDEFINITE_WAIT waits without limit. pRequest->pid is the writer's
 * process as the system knows it. An element whose block cannot be mapped is
 * dropped whole, with its other blocks. */
KQZAPI APIRET DosReadQueueBlocks(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG *pcBlocks,
                                 QUEUEBLOCK *aBlocks, ULONG ulTimeout, ULONG *ppriority);

/* Number of elements waiting (owner), or 0 for a writer whose queue is alive;
 * ERROR_QUE_INVALID_HANDLE when the handle or its queue is gone. */
KQZAPI APIRET DosQueryQueue(HQUEUE hq, ULONG *pcbEntries);

/* Discards every waiting element (owner only, else ERROR_ACCESS_DENIED),
 * freeing blocks they carried. */
KQZAPI APIRET DosPurgeQueue(HQUEUE hq);

/* Closes the handle; closing the owner's handle deletes the queue. */
KQZAPI APIRET DosCloseQueue(HQUEUE hq);

KQZ_END_C

#ifdef __cplusplus
namespace kqz {

/* Opens a queue that a request names, for writing, only when process pid owns
 * it: a server that answers on a queue named by its caller writes only to a
 * queue of the process the kernel says sent the request, whatever the request
 * claims. ERROR_ACCESS_DENIED (the handle closed, *phq 0) when another process
 * owns it; DosOpenQueue's answers otherwise. */
inline APIRET OpenOwnedQueue(const char *pszName, PID pid, HQUEUE *phq)
{
    PID owner = 0;
    APIRET rc = DosOpenQueue(&owner, phq, pszName);
    if (rc != NO_ERROR)
        return rc;
    if (owner != pid) {
        DosCloseQueue(*phq);
        *phq = 0;
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

} // namespace kqz
#endif

#endif
