// The pull-received thread: once per start, the faxes the router kept while
// the program was not running are stored, placed and deleted from the
// router one by one. The first failure ends the collection: what is left
// stays with the router for the next start.
#include "fxproblem.h"
#include "fxreceived.h"

#include "kqz/dos.h"
#include "kqzfxrt.h"

#include <cstring>

namespace kqz::fxbp {

namespace {

void Trace(const ReceivedContext &c, std::string_view name, std::string_view text)
{
    if (c.trace)
        c.trace(name, text);
}

// Files the problem with the router's code and asks the program to close. It ends nothing itself,
// so each caller must leave its own loop or function afterwards.
void RouterFailed(const ReceivedContext &c, int line, USHORT code)
{
    ReportProblem(kPrbRouter, line, code);
    if (c.postError)
        c.postError(kMsgRouterFailed);
}

// Walks the router's list one fax per pass: fetch, store, place, then delete. Deletion comes last
// because until then the router's copy is what a later start can collect.
void DrainFaxInQueue(const ReceivedContext &c, const RouterCalls &router)
{
    Trace(c, "DrainFaxInQueue", "Started");
    char file[FR2_NAME_SIZE] = {};
    char basket[FR2_NAME_SIZE] = {};
    FR2LISTENTRY entry{};
    entry.cb = sizeof entry;
    entry.pszFile = file;
    entry.cbFile = sizeof file;
    entry.pszBasket = basket;
    entry.cbBasket = sizeof basket;
    // The control block points to the entry and the entry to both name buffers, so one listNext
    // call refreshes all of them. They must stay in scope until listClose.
    FR2LISTCTL ctl{};
    ctl.cb = sizeof ctl;
    ctl.usOne = 1;
    ctl.pEntry = &entry;
    if (USHORT rc = router.listFirst(0, fxrt::kExitModuleFile, 1, &ctl)) {
        RouterFailed(c, __LINE__, rc);
        Trace(c, "DrainFaxInQueue", "Ended");
        return;
    }
    const std::string folder = c.receiveFolder.empty() ? fxrt::ReceiveFolder() : c.receiveFolder;
    // The shutdown flag is looked at only between faxes, so a fax already being stored is still
    // placed and deleted before the loop ends.
    while (entry.ulCount != 0 && !(c.shuttingDown && c.shuttingDown())) {
        // Clearing both buffers keeps the tail of a longer previous name from following a shorter
        // one.
        std::memset(file, 0, sizeof file);
        std::memset(basket, 0, sizeof basket);
        entry.cbFile = sizeof file;
        entry.cbBasket = sizeof basket;
        const USHORT next = router.listNext(&ctl);
        if (next == kqz::fax::kFr2EndOfList)
            break;
        if (next != 0) {
            RouterFailed(c, __LINE__, next);
            break;
        }
        Trace(c, "DrainFaxInQueue", "Storing a Fax");
        // The buffers hold what the router wrote, never read past them.
        const std::string name(file, strnlen(file, sizeof file));
        const std::string basketName(basket, strnlen(basket, sizeof basket));
        // A name that fills all 256 bytes has no terminator and may be cut, so it is refused; 255
        // characters still pass. The same limit holds for the basket name below.
        const auto path = name.size() < sizeof file ? fxrt::ReceivedFile(name, folder) : std::nullopt;
        const auto id = path && basketName.size() < sizeof basket ? StoreFax(c, *path) : std::nullopt;
        if (!path)
            ReportProblem(kPrbBadName, __LINE__, 0);
        if (!id) {
            if (c.postError)
                c.postError(kMsgThreadFailed);
            break;
        }
        Trace(c, "DrainFaxInQueue", "Store Successful");
        // An unknown basket name also returns 0, so such a fax goes on to be deleted from the
        // router, while its document stays in the library outside any basket.
        if (PlaceIntoWorkBasket(c, *id, basketName) != 0) {
            Trace(c, "DrainFaxInQueue", "Fax not placed in Workbasket");
            break;
        }
        Trace(c, "DrainFaxInQueue", "Fax placed in Workbasket");
        if (USHORT rc = router.deleteFax(entry.achId, 1, &ctl)) {
            RouterFailed(c, __LINE__, rc);
            break;
        }
    }
    // Every break above lands here, so the list is closed after a failure too.
    if (USHORT rc = router.listClose(&ctl))
        RouterFailed(c, __LINE__, rc);
    Trace(c, "DrainFaxInQueue", "Ended");
}

} // namespace

// Collects the entries in a local copy first: when one is missing, *calls keeps its former
// content.
APIRET BindRouterCalls(HMODULE module, RouterCalls *calls)
{
    if (!calls)
        return ERROR_INVALID_PARAMETER;
    RouterCalls bound;
    PFN fn = nullptr;
    if (APIRET rc = DosQueryProcAddr(module, 0, FR2_LIST_FIRST_ENTRY, &fn))
        return rc;
    bound.listFirst = reinterpret_cast<PFR2LISTFIRST>(reinterpret_cast<void (*)()>(fn));
    if (APIRET rc = DosQueryProcAddr(module, 0, FR2_LIST_NEXT_ENTRY, &fn))
        return rc;
    bound.listNext = reinterpret_cast<PFR2LISTNEXT>(reinterpret_cast<void (*)()>(fn));
    if (APIRET rc = DosQueryProcAddr(module, 0, FR2_DELETE_ENTRY, &fn))
        return rc;
    bound.deleteFax = reinterpret_cast<PFR2DELETE>(reinterpret_cast<void (*)()>(fn));
    if (APIRET rc = DosQueryProcAddr(module, 0, FR2_LIST_CLOSE_ENTRY, &fn))
        return rc;
    bound.listClose = reinterpret_cast<PFR2LISTCLOSE>(reinterpret_cast<void (*)()>(fn));
    *calls = bound;
    return 0;
}

int PullReceivedFaxThread(const ReceivedContext &c, const RouterCalls &router)
{
    Trace(c, "PullReceivedFaxThread", "Started");
    int rc = 0;
    if (!router.listFirst || !router.listNext || !router.deleteFax || !router.listClose) {
        RouterFailed(c, __LINE__, 0);
        rc = 1;
    } else {
        try {
            // An exception let through would skip PullReceivedThread's DosFreeModule and its reset
            // of pullRunning, which the program's termination waits for.
            DrainFaxInQueue(c, router);
        } catch (...) {
            ReportProblem(kPrbMemory, __LINE__, 0);
            if (c.postError)
                c.postError(kMsgThreadFailed);
            rc = 1;
        }
    }
    Trace(c, "PullReceivedFaxThread", "Ended");
    return rc;
}

} // namespace kqz::fxbp
