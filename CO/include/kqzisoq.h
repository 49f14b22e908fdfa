/*
 * Common services: local queues and their endpoints.
 *
 * An endpoint is one process's view of a named queue ("\QUEUES\NAME"): the
 * owner creates the queue and is its only reader; any process connects and
 * writes. Each queue has an event semaphore "\SEM32\" + the name's last part
 * that a writer posts after every element, so that a reader can wait on it
 * with a time-out.
 *
 * Messages are giveable buffers (IsoQueueAllocMsgBuf). A successful write
 * hands the buffer to the reader, who frees it (IsoQueueFreeMsgBuf); after a
 * failed write the writer still owns it.
 *
 * The endpoint's fixed part, ISOQINFO, is a 23-byte little-endian record; an
 * endpoint record begins with it, encoded.
 */
#ifndef KQZISOQ_H
#define KQZISOQ_H

#include "kqz/dos_base.h"
#include "kqz/dos_queue.h"

/* Endpoint kinds. */
#define ISOQ_KIND_QUEUE   1u /* a queue */
#define ISOQ_KIND_WINDOW  2u /* a window; messages are posted to it */
#define ISOQ_KIND_SHARED  3u /* a queue with a request buffer shared with the owner */
#define ISOQ_KIND_SHARED4 4u /* as ISOQ_KIND_SHARED for buffers */

/* Queue orders. */
#define ISOQ_ORDER_FIFO     0u
#define ISOQ_ORDER_LIFO     1u
#define ISOQ_ORDER_PRIORITY 2u

/* The message posted to a window endpoint, as the isolator posts it. */
#define ISOQ_WINDOW_MSG 4097u

#define ISOQINFO_LEN 23
/* A generated queue name: "\QUEUES\" and 8 letters, with its terminator. */
#define ISOQ_GENNAME_LEN 17

/* The decoded fixed part. The buffer fields are 0 when the endpoint has no
 * such buffer, else an id of the buffer in the endpoint's process. */
typedef struct ISOQINFO {
    uint8_t bKind;        /* @0  ISOQ_KIND_* */
    HQUEUE hq;            /* @1  */
    uint16_t usWinMsg;    /* @5  window message id (kind 2) */
    HEV hev;              /* @7  the queue's event semaphore */
    PID pidOwner;         /* @11 the queue owner's process, 0 when it is the caller */
    uint32_t ulSharedBuf; /* @15 */
    uint32_t ulGiveBuf;   /* @19 */
} ISOQINFO;

typedef struct ISOQINFOIMAGE {
    uint8_t ab[ISOQINFO_LEN];
} ISOQINFOIMAGE;

/* An endpoint; its first ISOQINFO_LEN bytes are the encoded ISOQINFO. */
typedef struct ISOQENDPOINT *PISOQ;

KQZ_BEGIN_C

KQZAPI void IsoQInfoEncode(const ISOQINFO *pInfo, ISOQINFOIMAGE *pImage);
KQZAPI void IsoQInfoDecode(const ISOQINFOIMAGE *pImage, ISOQINFO *pInfo);

/* Creates the queue, its event semaphore and an owned endpoint. Kind 1 or 3
 * (kind 3 with a shared request buffer of cbBuffer bytes), order ISOQ_ORDER_*.
 * 1 for another kind or a name without a backslash, else 0 or the system's code. */
KQZAPI APIRET IsoQueueCreate(const char *pszName, ULONG ulKind, ULONG cbBuffer, ULONG ulOrder, PISOQ *ppEndpoint);

/* IsoQueueCreate under a generated name ("\QUEUES\" and 8 letters 'A'..'P'),
 * up to 100 names; the last creation code. An order above 2 creates nothing
 * and gives 0 with no endpoint; 1 for a bad kind. pszName (ISOQ_GENNAME_LEN
 * bytes), when given, receives the name. */
KQZAPI APIRET IsoGenerateQueue(ULONG ulKind, ULONG ulOrder, PISOQ *ppEndpoint, char *pszName);

/* Opens another process's queue (kind 1 or 3) and its event semaphore, or
 * makes a window endpoint (kind 2); the owner's process id is recorded, 0 when
 * the caller owns the queue. 1 for another kind.
 * Kind 2: pszName is the handle of a window of the calling process, in
 * decimal or "0x" hexadecimal (ERROR_INVALID_HANDLE for anything else, or when
 * the process has no window layer); the handle is kept in the queue field and
 * messages are posted to it as ISOQ_WINDOW_MSG. */
KQZAPI APIRET IsoQueueConnect(ULONG ulKind, const char *pszName, ULONG cbBuffer, ULONG ulIgnored, PISOQ *ppEndpoint);

/* Closes a connected endpoint and frees it. */
KQZAPI APIRET IsoQueueDisconnect(PISOQ pEndpoint);

/* Closes an owned endpoint: posts and closes the event, deletes the queue,
 * frees the endpoint. */
KQZAPI APIRET IsoQueueDestroy(PISOQ pEndpoint);

/* The endpoint's shared request buffer (kinds 3 and 4), else a new giveable
 * buffer of cb bytes; null when none can be had. */
KQZAPI void *IsoQueueAllocMsgBuf(PISOQ pEndpoint, ULONG cb);

/* Frees a message buffer, unless it is the endpoint's shared request buffer. */
KQZAPI APIRET IsoQueueFreeMsgBuf(PISOQ pEndpoint, void *pBuf);

/* Copies the endpoint's 23-byte fixed part. */
KQZAPI APIRET IsoQueueQueryQInfo(PISOQ pEndpoint, void *pInfo);

/* Reads the next message, waiting without limit. The reader owns *ppBuf. */
KQZAPI APIRET IsoQueueReadMsg(PISOQ pEndpoint, void **ppBuf, ULONG *pcb, ULONG *pulPriority);

/* Reads without waiting; when the queue is empty and ulTimeout is not 0, waits
 * on the endpoint's event up to ulTimeout ms (-1 no limit) for a message,
 * looking again after every post: a post whose message an earlier read took
 * does not end the wait. 342 when the queue is empty and ulTimeout is 0, 640
 * when the time passed with nothing; a wait without limit ends only with a
 * message or when the owner destroys the queue (the queue's code). */
KQZAPI APIRET IsoQueueTimedReadMsg(PISOQ pEndpoint, ULONG ulTimeout, void **ppBuf, ULONG *pcb, ULONG *pulPriority);

/* Writes a message at priority 0-15: request word 1, or ulRequest for kind 3.
 * On success the reader owns the buffer and the writer's access is gone (the
 * shared request buffer stays with the endpoint); on failure the writer still
 * owns it. Kind 2 posts ISOQ_WINDOW_MSG with the size as first and the buffer
 * as second parameter, by reference; the window procedure owns the buffer and
 * frees it with IsoQueueFreeMsgBuf. ERROR_INVALID_HANDLE when the window is
 * gone. */
KQZAPI APIRET IsoQueueWriteMsg(PISOQ pEndpoint, void *pBuf, ULONG cb, ULONG ulRequest, ULONG ulPriority);

/* IsoQueueWriteMsg for a queue endpoint (kind 1 or 3) whose message carries
 * up to QUE_MAX_BLOCKS giveable blocks along (kqz/dos_queue.h): the reader
 * gets the message and the blocks together. The message buffer is handed over
 * as IsoQueueWriteMsg hands it; the blocks stay the writer's as well, who
 * frees them when it no longer needs them. ERROR_INVALID_ADDRESS when a
 * block is not giveable (nothing written); ERROR_INVALID_FUNCTION for a
 * window endpoint. */
KQZAPI APIRET IsoQueueWriteMsgBlocks(PISOQ pEndpoint, void *pBuf, ULONG cb, ULONG cBlocks, const QUEUEBLOCK *aBlocks,
                                     ULONG ulRequest, ULONG ulPriority);

/* Reads the next message of an owned queue endpoint with the blocks that came
 * with it, waiting up to ulTimeout ms (SEM_INDEFINITE_WAIT: no limit) for the
 * queue itself, so the wait never ends early. *pcBlocks blocks in aBlocks
 * (room for QUE_MAX_BLOCKS); *ppidWriter, when given, is the writer's process
 * as the system knows it, never what the message says. The reader frees the
 * message (IsoQueueFreeMsgBuf) and each block (CmnFreeStorage).
 * ERROR_QUE_EMPTY (342) for ulTimeout 0 and nothing waiting, ERROR_TIMEOUT
 * (640) when a wait ran out. */
KQZAPI APIRET IsoQueueReadMsgBlocks(PISOQ pEndpoint, ULONG ulTimeout, void **ppBuf, ULONG *pcb, ULONG *pcBlocks,
                                    QUEUEBLOCK *aBlocks, PID *ppidWriter, ULONG *pulPriority);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(ISOQINFOIMAGE) == 23, "ISOQINFO is a 23-byte record");
#endif

#endif
