// The fax-in thread: serves the route exit's elements one at a time, in
// queue order, and answers each in its shared header.
//
// Every element read is answered, stored or not: its header says 1002 from
// the moment the thread has it until the fax is stored and placed, so an
// element read during the shutdown, or one whose fax could not be stored,
// leaves the exit answering 0 and the router keeping the fax.
#include "fxproblem.h"
#include "fxreceived.h"

#include "kqz/dos.h"
#include "kqzfxrt.h"

#include <span>

namespace kqz::fxbp {

namespace {

// How long one read waits before the thread looks at the flag again: the
// shutdown writes an element that wakes it at once, this only bounds the
// wait when that element could not be written.
constexpr ULONG kReadWaitMs = 1000;

void Trace(const ReceivedContext &c, std::string_view text)
{
    if (c.trace)
        c.trace("FaxInThread", text);
}

bool ShuttingDown(const ReceivedContext &c)
{
    return c.shuttingDown && c.shuttingDown();
}

// One element's mappings, given back when it has been answered.
struct Element {
    REQUESTDATA request{};
    ULONG cbData = 0;
    void *data = nullptr;
    ULONG cBlocks = 0;
    QUEUEBLOCK blocks[QUE_MAX_BLOCKS]{};

    // 0, or the first failing free's code.
    APIRET Free()
    {
        APIRET first = 0;
        auto free = [&](void *&p) {
            if (p) {
                if (APIRET rc = DosFreeMem(p); rc && !first)
                    first = rc;
                p = nullptr;
            }
        };
        free(data);
        for (ULONG i = 0; i < cBlocks; ++i)
            free(blocks[i].pb);
        cBlocks = 0;
        return first;
    }
    ~Element() { Free(); }
};

// The fax of one element into the library: 0 when stored and placed, 1002
// when not; *stored tells whether a document was made at all.
uint16_t Serve(const ReceivedContext &c, const fxrt::RouteRecord &record, bool *stored)
{
    *stored = false;
    Trace(c, "Storing a Fax");
    const std::string folder = c.receiveFolder.empty() ? fxrt::ReceiveFolder() : c.receiveFolder;
    const auto file = fxrt::ReceivedFile(record.file, folder);
    if (!file) {
        ReportProblem(kPrbBadName, __LINE__, 0);
        return fxrt::kResultNotStored;
    }
    const auto id = StoreFax(c, *file);
    if (!id)
        return fxrt::kResultNotStored;
    *stored = true;
    Trace(c, "Store Successful");
    if (PlaceIntoWorkBasket(c, *id, record.workBasket) != 0) {
        Trace(c, "Fax not placed in Workbasket");
        return fxrt::kResultNotStored;
    }
    Trace(c, "Fax placed in Workbasket");
    return fxrt::kResultStored;
}

// Tells the exit its answer is there.
APIRET PostAnswer(uint32_t semaphore)
{
    if (!semaphore)
        return 0;
    HEV hev = semaphore;
    if (APIRET rc = DosOpenEventSem(nullptr, &hev))
        return rc;
    APIRET rc = DosPostEventSem(hev);
    DosCloseEventSem(hev);
    return rc;
}

// Runs the thread until its end: 0 normal, else an error end.
int Run(const ReceivedContext &c)
{
    for (;;) {
        Element e;
        const bool down = ShuttingDown(c);
        APIRET rc = DosReadQueueBlocks(c.faxInQueue, &e.request, &e.cbData, &e.data, &e.cBlocks, e.blocks,
                                       down ? 0 : kReadWaitMs, nullptr);
        if (rc == ERROR_QUE_EMPTY) {
            if (down)
                return 0;
            continue;
        }
        if (rc != NO_ERROR) {
            ReportProblem(kPrbQueueRead, __LINE__, rc);
            return 1;
        }
        if (e.request.ulData == fxrt::kEndElement)
            return 0;
        if (e.request.ulData != fxrt::kHeaderBlock || e.cBlocks < fxrt::kHeaderBlock ||
            e.blocks[fxrt::kHeaderBlock - 1].cb != fxrt::kHeaderSize) {
            ReportProblem(kPrbSharedMemory, __LINE__, 0);
            return 1;
        }
        std::span<uint8_t> header(static_cast<uint8_t *>(e.blocks[fxrt::kHeaderBlock - 1].pb), fxrt::kHeaderSize);
        fxrt::PutResult(header, fxrt::kResultNotStored);
        bool failed = false;
        if (!ShuttingDown(c)) {
            const auto record =
                e.data ? fxrt::DecodeRecord({static_cast<const uint8_t *>(e.data), e.cbData}) : std::nullopt;
            if (!record) {
                ReportProblem(kPrbSharedMemory, __LINE__, 0);
                PostAnswer(fxrt::DecodeHeader(header)->semaphore);
                return 1;
            }
            bool stored = false;
            fxrt::PutResult(header, Serve(c, *record, &stored));
            failed = !stored;
        }
        if (APIRET prc = PostAnswer(fxrt::DecodeHeader(header)->semaphore)) {
            ReportProblem(kPrbPost, __LINE__, prc);
            return 1;
        }
        if (APIRET frc = e.Free())
            ReportProblem(kPrbFree, __LINE__, frc);
        if (failed)
            return 1;
    }
}

} // namespace

int FaxInThread(const ReceivedContext &c)
{
    Trace(c, "Started ");
    int rc = 1;
    try {
        rc = Run(c);
    } catch (...) {
        ReportProblem(kPrbMemory, __LINE__, 0);
    }
    if (rc != 0 && c.postError)
        c.postError(kMsgThreadFailed);
    Trace(c, "Ended");
    return rc;
}

} // namespace kqz::fxbp
