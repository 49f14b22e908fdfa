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
