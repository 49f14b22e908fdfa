/*
 * The client base: the allocator every client module uses, its small
 * helpers, the reply records of posted window messages and the start of a
 * worker thread.
 *
 * Every block is zero-filled and carries its caller's source name and line,
 * so that with DA_DEBUG_MEM set the allocation log (LOG/KQZOIMG.LOG under the
 * root, owner-only) names who allocated and freed each block and keeps a
 * running balance. A log that cannot be opened is tried again at the next
 * allocation; one whose write failed is never written again.
 *
 * A block is at most 4 GiB less a byte (the allocator's 32-bit size); the
 * grow routines take sizes of the platform's width and refuse a larger one,
 * never cutting it.
 */
#ifndef KQZAUMEM_H
#define KQZAUMEM_H

#include <stddef.h>
#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

/* Reply of a synchronous library-object window message. */
typedef struct MSG_RETURN {
    int32_t lRc;
    int32_t lReserved;
} MSG_RETURN;

/* Reply that goes with a document-manager result message. */
typedef struct DM_MSG_RETURN {
    int32_t lRc;
    void *pObject;
    int32_t lSecondary;
} DM_MSG_RETURN;

#define DA_MIN_THREAD_STACK 16000u

KQZAPI void *XPlixAlloc(uint32_t cb, void *pReserved, const char *pszFile, uint32_t ulLine);
KQZAPI void XPlixFree(void *pv, void *pReserved, const char *pszFile, uint32_t ulLine);
KQZAPI uint32_t AllocMem(uint32_t cb, void **ppv);
KQZAPI uint32_t FreeMem(void *pv);
KQZAPI void MemAllocError(void);
KQZAPI void *ReallocMem(size_t cbOld, size_t cbNew, void *pvOld, void *pReserved);
KQZAPI void *PlixRealloc(void *pvOld, size_t cbOld, size_t cbNew, void *pReserved);
KQZAPI MSG_RETURN *AllocMsgReturn(int32_t lRc);
KQZAPI DM_MSG_RETURN *AllocDmMsgReturn(int32_t lRc, void *pObject);
/* The thread's id, or -1 (also for a stack below DA_MIN_THREAD_STACK). */
KQZAPI int32_t PlixStartAsync(void (*pfnThread)(void *), uint32_t cbStack, void *pArg);

KQZ_END_C

#define DA_ALLOC(cb) XPlixAlloc((cb), NULL, __FILE__, __LINE__)
#define DA_FREE(pv)  XPlixFree((pv), NULL, __FILE__, __LINE__)

#endif
