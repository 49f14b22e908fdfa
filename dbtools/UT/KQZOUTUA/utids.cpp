/*
 * The 32-bit ids that stand for this process's queues inside the utilities'
 * messages, whose queue fields are four bytes wide. An id is given when a
 * queue is created and taken back before it is destroyed, so a message that
 * names a queue no longer there finds nothing instead of freed memory. Ids
 * are not reused while they are given out.
 */
#include "utsrv.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Handles {
    std::mutex lock;
    std::unordered_map<ULONG, void *> byId;
    ULONG next = 1;
};

Handles &Table()
{
    static Handles *h = new Handles; // outlives threads still running at exit
    return *h;
}

} // namespace

ULONG UtilHandleAdd(void *p)
{
    Handles &h = Table();
    std::lock_guard lk(h.lock);
    try {
        ULONG id = 0;
        do {
            id = h.next++;
            if (h.next == 0)
                h.next = 1;
        } while (h.byId.count(id));
        h.byId.emplace(id, p);
        return id;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

void *UtilHandleFind(ULONG ulId)
{
    Handles &h = Table();
    std::lock_guard lk(h.lock);
    auto it = h.byId.find(ulId);
    return it == h.byId.end() ? nullptr : it->second;
}

void UtilHandleDrop(ULONG ulId)
{
    Handles &h = Table();
    std::lock_guard lk(h.lock);
    h.byId.erase(ulId);
}

APIRET UtilSendToId(ULONG ulId, void *pMsg, ULONG cb)
{
    Handles &h = Table();
    std::unique_lock lk(h.lock);
    auto it = h.byId.find(ulId);
    if (it == h.byId.end()) {
        lk.unlock();
        return UtilSendMsg(nullptr, pMsg, cb); // frees it, answering ERROR_INVALID_HANDLE
    }
    return UtilSendMsg(static_cast<PISOQ>(it->second), pMsg, cb);
}

APIRET UtilCreateQueue(PISOQ *ppQueue, ULONG *pulId)
{
    *ppQueue = nullptr;
    *pulId = 0;
    PISOQ q = nullptr;
    APIRET rc = IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_FIFO, &q, nullptr);
    if (rc != NO_ERROR)
        return rc;
    ULONG id = UtilHandleAdd(q);
    if (id == 0) {
        IsoQueueDestroy(q);
        return UTIL_RC_NO_MEMORY;
    }
    *ppQueue = q;
    *pulId = id;
    return NO_ERROR;
}

void UtilDestroyQueue(PISOQ pQueue, ULONG ulId)
{
    if (ulId)
        UtilHandleDrop(ulId);
    if (pQueue) {
        // Whatever is left unread is freed with the queue's images cleared.
        for (;;) {
            void *m = nullptr;
            ULONG kind = 0;
            const APIRET rc = UtilReceiveMsg(pQueue, 0, &m, &kind);
            if (rc == UTIL_RC_BAD_TYPE)
                continue; // dropped by the reader
            if (rc != NO_ERROR)
                break;
            UtilFreeMsg(m);
        }
        IsoQueueDestroy(pQueue);
    }
}
