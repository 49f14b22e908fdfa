// Stand-ins for the received-fax threads, for a build without received/: the
// fax-in thread only empties its queue at the shutdown, and nothing is pulled.
#include "fxbp.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

namespace kqz::fxbp {

ULONG FaxInThread(Program &p)
{
    p.faxInRunning = true;
    for (bool endSeen = false;;) {
        REQUESTDATA request{};
        ULONG cb = 0, cBlocks = 0, priority = 0;
        void *data = nullptr;
        QUEUEBLOCK blocks[QUE_MAX_BLOCKS] = {};
        const ULONG wait = endSeen ? 0 : SEM_INDEFINITE_WAIT;
        if (DosReadQueueBlocks(p.faxInQueue, &request, &cb, &data, &cBlocks, blocks, wait, &priority) != NO_ERROR)
            break;
        if (data)
            DosFreeMem(data);
        for (ULONG i = 0; i < cBlocks; ++i)
            DosFreeMem(blocks[i].pb);
        endSeen = endSeen || request.ulData == kEndOfQueue;
    }
    p.faxInRunning = false;
    return 0;
}

ULONG PullReceivedThread(Program &)
{
    return 0;
}

} // namespace kqz::fxbp
