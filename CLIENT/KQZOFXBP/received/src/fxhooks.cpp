// The program's entries of its received-fax threads: each runs its thread
// over a context made of the program's state, and holds its running mark
// while it runs, as the main thread's termination waits for.
#include "fxbp.h"
#include "fxreceived.h"

#include "kqz/dos.h"
#include "kqzprb.h"

#include <string>

namespace kqz::fxbp {

namespace {

// The router's listing calls live in the spool's module.
constexpr char kRouterModule[] = "FXSAPI";

ReceivedContext ContextOf(Program &p)
{
    ReceivedContext c;
    c.session = p.session;
    c.userId = p.userId;
    if (!p.source.empty())
        c.source = p.source;
    c.faxInQueue = p.faxInQueue;
    c.shuttingDown = [&p] { return ShuttingDown(p); };
    c.trace = [&p](std::string_view name, std::string_view text) {
        Trace(p, std::string(name).c_str(), std::string(text).c_str());
    };
    c.postError = [&p](uint32_t message) { PostFatal(p, message); };
    return c;
}

} // namespace

ULONG FaxInThread(Program &p)
{
    p.faxInRunning = true;
    const int rc = FaxInThread(ContextOf(p));
    p.faxInRunning = false;
    return rc == 0 ? 0 : kMsgThreadFailed;
}

ULONG PullReceivedThread(Program &p)
{
    p.pullRunning = true;
    const ReceivedContext c = ContextOf(p);
    ULONG result = 0;
    char fail[256] = {};
    HMODULE module = 0;
    RouterCalls calls;
    APIRET rc = DosLoadModule(fail, sizeof fail, kRouterModule, &module);
    if (rc == NO_ERROR)
        rc = BindRouterCalls(module, &calls);
    if (rc != NO_ERROR) {
        // Without the router's interface no kept fax can be collected.
        Problem(kPrbRouter, kComponent, kSource, __LINE__, rc);
        PostFatal(p, kMsgRouterFailed);
        result = kMsgRouterFailed;
    } else if (PullReceivedFaxThread(c, calls) != 0) {
        result = kMsgThreadFailed;
    }
    if (module)
        DosFreeModule(module);
    p.pullRunning = false;
    return result;
}

} // namespace kqz::fxbp
