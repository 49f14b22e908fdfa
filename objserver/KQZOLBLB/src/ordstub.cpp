/*
 * The orders whose processors this build does not carry: each is answered as
 * an order the server does not know (9912 with result 9931), so the partner
 * is never left waiting. A processor's own source replaces its entry here
 * (these are weak definitions).
 */
#include "ordint.h"

namespace {

uint16_t NotServed(const LBS_ORDER_CONTEXT *pContext, const void *pBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    (void)LbsSendInvalidOrderReply(pContext->hSession, pBody);
    return 0;
}

} // namespace

#define LBS_NOT_SERVED(name)                                                                                       \
    extern "C" __attribute__((weak)) uint16_t name(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t) \
    {                                                                                                              \
        return NotServed(pContext, pBody);                                                                         \
    }

LBS_NOT_SERVED(LbsProcessStoreOrder)
LBS_NOT_SERVED(LbsProcessRetrieveOrder)
LBS_NOT_SERVED(LbsProcessDiscardOrder)
LBS_NOT_SERVED(LbsProcessReplaceOrder)
LBS_NOT_SERVED(LbsProcessMoveToOrder)
LBS_NOT_SERVED(LbsProcessMoveFromOrder)
LBS_NOT_SERVED(LbsProcessSMSQueryOrder)
LBS_NOT_SERVED(LbsProcessSMSUpdateOrder)
LBS_NOT_SERVED(LbsProcessRemoteMigrateOrder)
