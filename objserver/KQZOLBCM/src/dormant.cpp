// The processor's dormant report (see kqzlbproc.h): the control message with
// the session's counts behind its fields, so that the consumer learns what
// the session cost without another exchange.
#include "kqzlbproc.h"

#include "kqz/bytes.h"

#include <cstring>

static_assert(LBS_DORMANT_BUSY_AT + 4 <= LBS_DORMANT_MSG_SIZE && LBS_DORMANT_COUNT_AT >= LBS_CTLMSG_SIZE - 29,
              "the counts lie behind the control message's fields");

void LbsEncodeDormantMsg(void *pMsg, const char *pszName, uint16_t usRequests, uint32_t ulBusyMs)
{
    auto *m = static_cast<uint8_t *>(pMsg);
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_DORMANT;
    if (pszName)
        std::strncpy(f.szName, pszName, sizeof f.szName - 1);
    LbsEncodeCtlMsg(pMsg, &f);
    std::memset(m + LBS_CTLMSG_SIZE, 0, LBS_DORMANT_MSG_SIZE - LBS_CTLMSG_SIZE);
    kqz::bytes::PutLe16(m + LBS_DORMANT_COUNT_AT, usRequests);
    kqz::bytes::PutLe32(m + LBS_DORMANT_BUSY_AT, ulBusyMs);
}

APIRET LbsDecodeDormantMsg(const void *pMsg, ULONG cb, LBS_CTLFIELDS *pFields, uint16_t *pusRequests,
                           uint32_t *pulBusyMs)
{
    if (pusRequests)
        *pusRequests = 0;
    if (pulBusyMs)
        *pulBusyMs = 0;
    if (!pFields)
        return LBS_RC_BAD_MESSAGE;
    std::memset(pFields, 0, sizeof *pFields);
    if (!pMsg || (cb != LBS_CTLMSG_SIZE && cb != LBS_DORMANT_MSG_SIZE))
        return LBS_RC_BAD_MESSAGE;
    // The fields of the short form are the same bytes in the long one.
    if (APIRET rc = LbsDecodeCtlMsg(pMsg, LBS_CTLMSG_SIZE, pFields); rc != NO_ERROR)
        return rc;
    if (cb == LBS_DORMANT_MSG_SIZE) {
        const auto *m = static_cast<const uint8_t *>(pMsg);
        if (pusRequests)
            *pusRequests = kqz::bytes::GetLe16(m + LBS_DORMANT_COUNT_AT);
        if (pulBusyMs)
            *pulBusyMs = kqz::bytes::GetLe32(m + LBS_DORMANT_BUSY_AT);
    }
    return NO_ERROR;
}
