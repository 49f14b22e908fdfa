// The monitor's records that cross a process: a monitor client's
// registration and its reply, and the consumer's notice (a control message
// with a request count and a busy time), each with its one encoder and
// decoder.
#include "kqzlbmn.h"

#include "kqz/bytes.h"
#include "kqzli.h"

#include <cstring>

namespace {

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

// Copies at most width bytes of a text field into a terminated buffer of width + 1.
void GetText(char *to, const uint8_t *from, size_t width)
{
    const size_t n = strnlen(reinterpret_cast<const char *>(from), width);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void PutText(uint8_t *to, const char *from, size_t width)
{
    std::memcpy(to, from, strnlen(from, width));
}

} // namespace

extern "C" {

void LbsEncodeMonitorMsg(void *pMsg, const LBS_MONITOR_FIELDS *f)
{
    auto *m = static_cast<uint8_t *>(pMsg);
    std::memset(m + sizeof(ISOMSGHDR), 0, LBS_MONITOR_MSG_SIZE - sizeof(ISOMSGHDR));
    PutLe16(m + LBS_MONMSG_AT_OPCODE, f->usOpcode);
    // The name keeps its terminator inside its field.
    PutText(m + LBS_MONMSG_AT_NAME, f->szName, LBS_MONMSG_NAME_LEN - 1);
    PutText(m + LBS_MONMSG_AT_NETID, f->szNetId, LBS_MONMSG_NETID_LEN);
    PutText(m + LBS_MONMSG_AT_NETID2, f->szNetId2, LBS_MONMSG_NETID2_LEN);
    m[LBS_MONMSG_AT_NETTYPE] = static_cast<uint8_t>(f->chNetType);
    PutLe16(m + LBS_MONMSG_AT_MAXPROC, f->usMaxProcessors);
    PutLe32(m + LBS_MONMSG_AT_WINDOWFLAG, f->fWindow);
    PutLe32(m + LBS_MONMSG_AT_WINDOW, f->hwnd);
}

APIRET LbsDecodeMonitorMsg(const void *pMsg, ULONG cb, LBS_MONITOR_FIELDS *f)
{
    *f = {};
    if (!pMsg || cb != LBS_MONITOR_MSG_SIZE)
        return LBS_RC_BAD_MESSAGE;
    const auto *m = static_cast<const uint8_t *>(pMsg);
    f->usOpcode = GetLe16(m + LBS_MONMSG_AT_OPCODE);
    GetText(f->szName, m + LBS_MONMSG_AT_NAME, LBS_MONMSG_NAME_LEN - 1);
    GetText(f->szNetId, m + LBS_MONMSG_AT_NETID, LBS_MONMSG_NETID_LEN);
    GetText(f->szNetId2, m + LBS_MONMSG_AT_NETID2, LBS_MONMSG_NETID2_LEN);
    f->chNetType = static_cast<char>(m[LBS_MONMSG_AT_NETTYPE]);
    f->usMaxProcessors = GetLe16(m + LBS_MONMSG_AT_MAXPROC);
    f->fWindow = GetLe32(m + LBS_MONMSG_AT_WINDOWFLAG);
    f->hwnd = GetLe32(m + LBS_MONMSG_AT_WINDOW);
    return NO_ERROR;
}

void LbsEncodeMonitorNotice(void *pMsg, ULONG cb, const LBS_NOTICE_FIELDS *f)
{
    auto *m = static_cast<uint8_t *>(pMsg);
    LbsEncodeCtlMsg(m, &f->ctl);
    if (cb > LBS_CTLMSG_SIZE)
        std::memset(m + LBS_CTLMSG_SIZE, 0, cb - LBS_CTLMSG_SIZE);
    PutLe16(m + LBS_NOTICE_AT_COUNT, f->usRequests);
    PutLe32(m + LBS_NOTICE_AT_BUSY, f->ulBusyMs);
}

APIRET LbsDecodeMonitorNotice(const void *pMsg, ULONG cb, LBS_NOTICE_FIELDS *f)
{
    *f = {};
    if (!pMsg || (cb != LBS_CTLMSG_SIZE && cb != LBS_DORMANT_MSG_SIZE))
        return LBS_RC_BAD_MESSAGE;
    if (LbsDecodeCtlMsg(pMsg, LBS_CTLMSG_SIZE, &f->ctl) != NO_ERROR)
        return LBS_RC_BAD_MESSAGE;
    const auto *m = static_cast<const uint8_t *>(pMsg);
    f->usRequests = GetLe16(m + LBS_NOTICE_AT_COUNT);
    f->ulBusyMs = GetLe32(m + LBS_NOTICE_AT_BUSY);
    return NO_ERROR;
}

} // extern "C"
