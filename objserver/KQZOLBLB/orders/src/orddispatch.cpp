/*
 * The dispatch of one order (see kqzlbord.h): the order code picks the
 * processor, the outcome is traced, and a processor that met a database
 * failure disables the server through the monitor's window. Only the
 * database-failure result disables: a lock time-out (9916) is a busy
 * catalogue, which the next order may find free. The end of transaction and
 * an unknown order are answered here.
 */
#include "ordint.h"

#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "ordwork.h"

#include <atomic>
#include <cstring>

#ifdef KQZ_LB_WINDOW
#include "kqz/win.h"
#endif

namespace {

using namespace kqz::lbord;

using Processor = uint16_t (*)(const LBS_ORDER_CONTEXT *, const void *, uint32_t);

struct Route {
    uint16_t code;
    Processor processor;
    const char *trace;
};

// The orders with a processor of their own; every one of them may disable the server.
const Route kRoutes[] = {
    {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), LbsProcessStoreOrder, "LbsReqst Store Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), LbsProcessRetrieveOrder, "LbsReqst Retreive Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), LbsProcessDiscardOrder, "LbsReqst Discard Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), LbsProcessReplaceOrder, "LbsReqst Replace Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kMove), LbsProcessMoveToOrder, "LbsReqst MoveTo Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom), LbsProcessMoveFromOrder, "LbsReqst MoveFrom Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), LbsProcessSMSQueryOrder, "LbsReqst Query Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), LbsProcessSMSUpdateOrder, "LbsReqst Update Order"},
    {kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), LbsProcessRemoteMigrateOrder, "LbsReqst Migrate Order"},
};

std::atomic<kqz::lbord::testing::PostSeam> g_postSeam{nullptr};
std::atomic<kqz::lbord::testing::ProcessorSeam> g_processorSeam{nullptr};

void Trace(const char *text, uint16_t number)
{
    if (lLBSTrace)
        (void)XLBSTrace(LBS_TRACE_DATA, text, number);
}

} // namespace

void kqz::lbord::PostDisable(uint32_t hwnd, uint16_t reason)
{
    const uint32_t mp1 = LBS_CMD_DISABLE | static_cast<uint32_t>(reason) << 16;
    if (auto seam = g_postSeam.load()) {
        seam(hwnd, mp1);
        return;
    }
#ifdef KQZ_LB_WINDOW
    if (hwnd)
        (void)WinPostMsg(static_cast<HWND>(hwnd), WM_COMMAND, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(mp1)),
                         nullptr);
#endif
}

namespace kqz::lbord::testing {

void SetPostSeam(PostSeam seam)
{
    g_postSeam.store(seam);
}

void SetProcessorSeam(ProcessorSeam seam)
{
    g_processorSeam.store(seam);
}

} // namespace kqz::lbord::testing

extern "C" {

uint16_t LbsProcessRequest(LBS_CONTROL *pControl, MNT_CLIENTAREA *pMountArea, uint32_t hwndMonitor, PID pidMonitor,
                           HISO hPurger, ISOCONNECTION *pConn, HISO hSession, void *pMsg, ULONG cbMsg,
                           ISOSESSION **ppDaemon)
{
    if (!pMsg)
        return LBSRCOD_NULL_ARGUMENT;
    const LBS_ORDER_CONTEXT context{pControl, pMountArea, hwndMonitor, pidMonitor, hPurger, pConn, hSession, ppDaemon};
    const uint32_t cbBody = cbMsg > sizeof(ISOMSGHDR) ? static_cast<uint32_t>(cbMsg - sizeof(ISOMSGHDR)) : 0;
    const uint8_t *body = static_cast<const uint8_t *>(pMsg) + sizeof(ISOMSGHDR);
    // A message too short for the common header is answered from a cleared one: the
    // partner still learns that its order was not served.
    uint8_t header[sizeof(LS_ORDER_HEADER)] = {};
    if (cbBody < sizeof header) {
        if (cbBody)
            std::memcpy(header, body, cbBody);
        body = header;
    }
    const uint16_t code = LbsOrderCode(hSession, body, cbBody < sizeof header ? sizeof header : cbBody);
    // A message whose isolator head announces another size than arrived, or
    // that carries one of the isolator's own notice codes, is no order of any
    // layout: a partner's message never begins, ends or loses a session.
    if (cbMsg >= sizeof(ISOMSGHDR)) {
        const auto *head = static_cast<const ISOMSGHDR *>(pMsg);
        const uint16_t iso = head->usCode;
        if (head->ulSize != cbMsg || iso == ISO_MSG_INITCLIENT || iso == ISO_MSG_ENDCLIENT ||
            iso == ISO_MSG_DEFENDCLIENT || iso == ISO_MSG_LOSTCLIENT || iso == ISO_MSG_LOSTSERVER) {
            (void)LbsSendInvalidOrderReply(hSession, body);
            Trace("LbsReqst Invalid Message", iso);
            return 0;
        }
    }

    if (code == kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)) {
        const uint16_t rc = LbsProcessEndTransOrder(&context, body, cbBody);
        Trace("LbsReqst EndTrans Order", rc);
        return 0;
    }
    for (const Route &route : kRoutes) {
        if (route.code != code)
            continue;
        Processor run = route.processor;
        if (auto seam = g_processorSeam.load())
            if (auto replaced = seam(code))
                run = replaced;
        const uint16_t rc = run(&context, body, cbBody);
        Trace(route.trace, rc);
        if (rc == LBSRCOD_SQL_ERROR)
            PostDisable(hwndMonitor, LBS_DISABLE_DATABASE_ERROR);
        return rc;
    }
    (void)LbsSendInvalidOrderReply(hSession, body);
    Trace("LbsReqst Invalid Order", code);
    return 0;
}

uint16_t LbsProcessEndTransOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    // A short order still gets its answer; its missing flag undoes the work.
    uint8_t order[sizeof(LBS_ENDTRANS_ORDER)] = {};
    std::memcpy(order, pBody, cbBody < sizeof order ? cbBody : sizeof order);
    LBS_ENDTRANS decoded;
    (void)LbsUnpackEndTransOrder(pContext->hSession, order, cbBody, &decoded);
    if (decoded.chCommit == '1')
        LbsStopPoint(kqz::lbord::kStopEndTransUnsettled);
    // What a processor that ended left undecided is undone first, here rather
    // than at the next claim of each of its objects: a library server that
    // could not tell that processor its outcome takes its own rows back to
    // match, and asks this end of a transaction of a session of its own, so
    // the answer comes once both catalogues agree. A failure leaves the work
    // to the next claim or the recovery, as before.
    (void)LbsBreakDeadClaims(nullptr);
    // The work is settled before the answer, so that the library server that reads it
    // finds the work final (or gone).
    const int16_t settled =
        LbsSettleSessionWorkMounted(decoded.chCommit == '1' ? '1' : '0', pContext->pMountArea, nullptr);
    (void)LbsSendEndTransLSReply(pContext->hSession, order, decoded.ulReceived);
    return settled == 0 ? 0 : LBSRCOD_SQL_ERROR;
}

} // extern "C"
