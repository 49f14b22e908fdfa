/*
 * The utilities' messages on local queues (UTILMSG, UTILREPLY) and on
 * isolator sessions (UTILISOMSG): one encoder and one decoder each, at the
 * offsets of the record layouts (see kqzutil.h). Queue images are
 * little-endian; an isolator message's numbers are in the partner's order.
 */
#include "kqzutil.h"
#include "utrun.h"

#include "kqz/bytes.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

namespace {

// UTILMSG image.
namespace msg {
constexpr std::size_t kLength = 0, kReplyQueue = 4, kType = 8, kServer = 10, kReference = 10, kUtilKind = 46,
                      kServerKind = 48, kResult = 48, kLibServer = 50, kUser1 = 86, kPassword1 = 113, kUser2 = 122,
                      kPassword2 = 149, kScheduleType = 158, kWeek = 160, kDay = 162, kHour = 164, kMinute = 166,
                      kWindowLength = 168, kRestart = 172, kStopAtEnd = 176, kParmLength = 178, kParm = 182,
                      kNotifyWindow = 439, kSize = 443;
static_assert(kSize == UTIL_MSG_LEN && kParm + UTIL_PARM_LEN == kNotifyWindow && kLibServer - kServer == 40,
              "UTILMSG layout");
} // namespace msg

// UTILREPLY image.
namespace reply {
constexpr std::size_t kLength = 0, kReturnCode = 4, kType = 8, kValue = 10, kSize = 14;
static_assert(kSize == UTIL_REPLY_LEN, "UTILREPLY layout");
} // namespace reply

// UTILISOMSG: the isolator header, then these.
namespace iso {
constexpr std::size_t kType = 10, kReturnCode = 12, kBody = 16, kSize = 273;
static_assert(kType == sizeof(ISOMSGHDR) && kBody + UTIL_CMDLINE_LEN == kSize && kSize == UTIL_ISOMSG_LEN,
              "UTILISOMSG layout");
} // namespace iso

// A text field copied whole from a terminated text, cut to the field.
void PutText(unsigned char *at, std::size_t width, const char *text)
{
    std::memset(at, 0, width);
    if (text)
        std::memcpy(at, text, std::min(std::strlen(text), width - 1));
}
void GetText(char *out, std::size_t width, const unsigned char *at)
{
    std::memcpy(out, at, width);
    out[width - 1] = '\0';
}

void EncodeMsg(const UTILMSG &m, unsigned char *b)
{
    using namespace msg;
    std::memset(b, 0, kSize);
    PutLe32(b + kLength, kSize);
    PutLe32(b + kReplyQueue, m.ulReplyQueue);
    PutLe16(b + kType, m.usType);
    if (m.usType == UTIL_MSG_TIME) {
        PutLe32(b + kReference, m.ulReference);
    } else {
        PutText(b + kServer, UTIL_NAME_LEN, m.szServer);
    }
    PutLe16(b + kUtilKind, static_cast<uint16_t>(m.sUtilKind));
    if (m.usType == UTIL_MSG_FINISHED)
        PutLe32(b + kResult, static_cast<uint32_t>(m.lResult));
    else
        PutLe16(b + kServerKind, static_cast<uint16_t>(m.sServerKind));
    // The run's fields belong to the run and schedule requests only (a result overlays them).
    if (m.usType != UTIL_MSG_RUN && m.usType != UTIL_MSG_SCHEDULE)
        return;
    PutText(b + kLibServer, UTIL_NAME_LEN, m.szLibServer);
    PutText(b + kUser1, UTIL_USER_LEN, m.szUser1);
    PutText(b + kPassword1, UTIL_PASSWORD_LEN, m.szPassword1);
    PutText(b + kUser2, UTIL_USER_LEN, m.szUser2);
    PutText(b + kPassword2, UTIL_PASSWORD_LEN, m.szPassword2);
    PutLe16(b + kScheduleType, m.usScheduleType);
    PutLe16(b + kWeek, m.usWeek);
    PutLe16(b + kDay, m.usDay);
    PutLe16(b + kHour, m.usHour);
    PutLe16(b + kMinute, m.usMinute);
    PutLe32(b + kWindowLength, static_cast<uint32_t>(m.lWindowLength));
    PutLe32(b + kRestart, static_cast<uint32_t>(m.lRestartInterval));
    PutLe16(b + kStopAtEnd, m.usStopAtWindowEnd);
    ULONG cb = std::min<ULONG>(m.cbParm, UTIL_PARM_LEN);
    PutLe32(b + kParmLength, cb);
    std::memcpy(b + kParm, m.achParm, cb);
    PutLe32(b + kNotifyWindow, m.ulNotifyWindow);
}

bool DecodeMsg(const unsigned char *b, UTILMSG &m)
{
    using namespace msg;
    uint16_t type = GetLe16(b + kType);
    bool run = type == UTIL_MSG_RUN || type == UTIL_MSG_SCHEDULE;
    if (GetLe32(b + kLength) != kSize || (run && GetLe32(b + kParmLength) > UTIL_PARM_LEN))
        return false;
    m = UTILMSG{};
    m.ulReplyQueue = GetLe32(b + kReplyQueue);
    m.usType = GetLe16(b + kType);
    if (m.usType == UTIL_MSG_TIME)
        m.ulReference = GetLe32(b + kReference);
    else
        GetText(m.szServer, UTIL_NAME_LEN, b + kServer);
    m.sUtilKind = static_cast<int16_t>(GetLe16(b + kUtilKind));
    if (m.usType == UTIL_MSG_FINISHED)
        m.lResult = static_cast<int32_t>(GetLe32(b + kResult));
    else
        m.sServerKind = static_cast<int16_t>(GetLe16(b + kServerKind));
    if (m.usType != UTIL_MSG_RUN && m.usType != UTIL_MSG_SCHEDULE)
        return true;
    GetText(m.szLibServer, UTIL_NAME_LEN, b + kLibServer);
    GetText(m.szUser1, UTIL_USER_LEN, b + kUser1);
    GetText(m.szPassword1, UTIL_PASSWORD_LEN, b + kPassword1);
    GetText(m.szUser2, UTIL_USER_LEN, b + kUser2);
    GetText(m.szPassword2, UTIL_PASSWORD_LEN, b + kPassword2);
    m.usScheduleType = GetLe16(b + kScheduleType);
    m.usWeek = GetLe16(b + kWeek);
    m.usDay = GetLe16(b + kDay);
    m.usHour = GetLe16(b + kHour);
    m.usMinute = GetLe16(b + kMinute);
    m.lWindowLength = static_cast<int32_t>(GetLe32(b + kWindowLength));
    m.lRestartInterval = static_cast<int32_t>(GetLe32(b + kRestart));
    m.usStopAtWindowEnd = GetLe16(b + kStopAtEnd);
    m.cbParm = GetLe32(b + kParmLength);
    std::memcpy(m.achParm, b + kParm, m.cbParm);
    m.ulNotifyWindow = GetLe32(b + kNotifyWindow);
    return true;
}

void EncodeReply(const UTILREPLY &r, unsigned char *b)
{
    using namespace reply;
    PutLe32(b + kLength, kSize);
    PutLe32(b + kReturnCode, r.ulReturnCode);
    PutLe16(b + kType, r.usType);
    PutLe32(b + kValue, r.ulValue);
}

bool DecodeReply(const unsigned char *b, UTILREPLY &r)
{
    using namespace reply;
    if (GetLe32(b + kLength) != kSize)
        return false;
    r.ulReturnCode = GetLe32(b + kReturnCode);
    r.usType = GetLe16(b + kType);
    r.ulValue = GetLe32(b + kValue);
    return true;
}

bool IsReplyType(uint16_t t)
{
    return t == UTIL_MSG_READY || t == UTIL_MSG_RUN_REPLY || t == UTIL_MSG_STOP_REPLY || t == UTIL_MSG_SCHED_REPLY ||
           t == UTIL_MSG_CLEAR_REPLY || t == UTIL_MSG_ENDED || t == UTIL_MSG_WORKER_START;
}

// The decoded forms carry which record they are, so UtilFreeMsg and UtilSendMsg
// can tell them apart without trusting a caller's length alone.
struct Held {
    ULONG kind;
    union {
        UTILMSG msg;
        UTILREPLY reply;
    };
};

Held *HeldOf(void *p)
{
    return reinterpret_cast<Held *>(static_cast<unsigned char *>(p) - offsetof(Held, msg));
}

// Run and schedule requests carry passwords: nothing freed keeps them.
void DeleteHeld(Held *h)
{
    explicit_bzero(h, sizeof *h);
    delete h;
}
struct HeldDeleter {
    void operator()(Held *h) const { DeleteHeld(h); }
};

void FreeQueueBuffer(PISOQ q, void *buf, ULONG cb)
{
    explicit_bzero(buf, cb);
    IsoQueueFreeMsgBuf(q, buf);
}

void *NewHeld(ULONG kind)
{
    auto *h = new (std::nothrow) Held;
    if (!h)
        return nullptr;
    h->kind = kind;
    std::memset(&h->msg, 0, sizeof h->msg);
    return &h->msg;
}

// The body of each UTILISOMSG type as the codec sees it.
struct BodyLayout {
    ULONG count;
    ISOFIELDDESC fields[UTIL_TIME_FIELDS];
};

bool LayoutOf(uint16_t type, BodyLayout &out)
{
    switch (type) {
    case UTIL_ISO_COMMAND:
    case UTIL_ISO_DBCOMMAND: out = {1, {{ISO_FT_FIXCHAR, UTIL_CMDLINE_LEN}}}; return true;
    case UTIL_ISO_COMMAND_REPLY:
    case UTIL_ISO_DBCOMMAND_REP: out = {2, {{ISO_FT_SHORT, 2}, {ISO_FT_LONG, 4}}}; return true;
    case UTIL_ISO_TIME: out = {0, {}}; return true;
    case UTIL_ISO_TIME_REPLY:
        out.count = UTIL_TIME_FIELDS;
        for (auto &f : out.fields)
            f = {ISO_FT_LONG, 4};
        return true;
    case UTIL_ISO_STOP: out = {1, {{ISO_FT_LONG, 4}}}; return true;
    default: return false;
    }
}

// The body's fields in this process's order, before packing and after unpacking.
void BodyToPlain(const UTILISOMSG &m, unsigned char *plain)
{
    switch (m.usType) {
    case UTIL_ISO_COMMAND:
    case UTIL_ISO_DBCOMMAND: std::memcpy(plain, m.achCommand, UTIL_CMDLINE_LEN); break;
    case UTIL_ISO_COMMAND_REPLY:
    case UTIL_ISO_DBCOMMAND_REP:
        std::memcpy(plain, &m.usCount, 2);
        std::memcpy(plain + 2, &m.ulValue, 4);
        break;
    case UTIL_ISO_TIME_REPLY: std::memcpy(plain, m.alTime, sizeof m.alTime); break;
    case UTIL_ISO_STOP: std::memcpy(plain, &m.ulValue, 4); break;
    default: break;
    }
}

void PlainToBody(const unsigned char *plain, UTILISOMSG &m)
{
    switch (m.usType) {
    case UTIL_ISO_COMMAND:
    case UTIL_ISO_DBCOMMAND: std::memcpy(m.achCommand, plain, UTIL_CMDLINE_LEN); break;
    case UTIL_ISO_COMMAND_REPLY:
    case UTIL_ISO_DBCOMMAND_REP:
        std::memcpy(&m.usCount, plain, 2);
        std::memcpy(&m.ulValue, plain + 2, 4);
        break;
    case UTIL_ISO_TIME_REPLY: std::memcpy(m.alTime, plain, sizeof m.alTime); break;
    case UTIL_ISO_STOP: std::memcpy(&m.ulValue, plain, 4); break;
    default: break;
    }
}

} // namespace

extern "C" {

KQZAPI APIRET UtilBuildMessage(ULONG ulReplyQueue, uint16_t usType, UTILMSG **ppMsg, const char *pszServer,
                               int16_t sUtilKind, int32_t lValue)
{
    if (!ppMsg)
        return ERROR_INVALID_PARAMETER;
    *ppMsg = nullptr;
    if (usType != UTIL_MSG_STOP && usType != UTIL_MSG_CLEAR && usType != UTIL_MSG_END && usType != UTIL_MSG_FINISHED &&
        usType != UTIL_MSG_TIME)
        return UTIL_RC_BAD_TYPE;
    auto *m = static_cast<UTILMSG *>(NewHeld(UTIL_KIND_MSG));
    if (!m)
        return UTIL_RC_NO_MEMORY;
    m->ulReplyQueue = ulReplyQueue;
    m->usType = usType;
    if (usType == UTIL_MSG_TIME)
        m->ulReference = static_cast<ULONG>(lValue);
    else if (usType != UTIL_MSG_END && pszServer)
        std::strncpy(m->szServer, pszServer, UTIL_NAME_LEN - 1);
    if (usType == UTIL_MSG_STOP || usType == UTIL_MSG_FINISHED)
        m->sUtilKind = sUtilKind;
    if (usType == UTIL_MSG_FINISHED)
        m->lResult = lValue;
    *ppMsg = m;
    return NO_ERROR;
}

KQZAPI APIRET UtilBuildReply(uint16_t usType, UTILREPLY **ppReply, ULONG ulReturnCode, ULONG ulValue)
{
    if (!ppReply)
        return ERROR_INVALID_PARAMETER;
    *ppReply = nullptr;
    if (!IsReplyType(usType))
        return UTIL_RC_BAD_TYPE;
    auto *r = static_cast<UTILREPLY *>(NewHeld(UTIL_KIND_REPLY));
    if (!r)
        return UTIL_RC_NO_MEMORY;
    r->usType = usType;
    r->ulReturnCode = ulReturnCode;
    r->ulValue = (usType == UTIL_MSG_READY || usType == UTIL_MSG_RUN_REPLY) ? ulValue : 0;
    *ppReply = r;
    return NO_ERROR;
}

KQZAPI void UtilFreeMsg(void *pMsg)
{
    if (pMsg)
        DeleteHeld(HeldOf(pMsg));
}

KQZAPI APIRET UtilSendMsg(PISOQ pQueue, void *pMsg, ULONG cb)
{
    if (!pMsg)
        return ERROR_INVALID_PARAMETER;
    Held *h = HeldOf(pMsg);
    std::unique_ptr<Held, HeldDeleter> owned(h);
    ULONG want = h->kind == UTIL_KIND_MSG ? UTIL_MSG_LEN : UTIL_REPLY_LEN;
    if (cb != want)
        return UTIL_RC_BAD_TYPE;
    if (!pQueue)
        return ERROR_INVALID_HANDLE;
    auto *buf = static_cast<unsigned char *>(IsoQueueAllocMsgBuf(pQueue, cb));
    if (!buf)
        return UTIL_RC_NO_MEMORY;
    if (h->kind == UTIL_KIND_MSG)
        EncodeMsg(h->msg, buf);
    else
        EncodeReply(h->reply, buf);
    APIRET rc = IsoQueueWriteMsg(pQueue, buf, cb, 1, UTIL_SEND_PRIORITY);
    if (rc != NO_ERROR)
        FreeQueueBuffer(pQueue, buf, cb);
    return rc;
}

KQZAPI APIRET UtilReceiveMsg(PISOQ pQueue, ULONG ulTimeout, void **ppMsg, ULONG *pulKind)
{
    if (!ppMsg)
        return ERROR_INVALID_PARAMETER;
    *ppMsg = nullptr;
    void *buf = nullptr;
    ULONG cb = 0, prio = 0;
    APIRET rc = IsoQueueTimedReadMsg(pQueue, ulTimeout, &buf, &cb, &prio);
    if (rc != NO_ERROR)
        return rc;
    const auto *b = static_cast<const unsigned char *>(buf);
    void *out = nullptr;
    ULONG kind = 0;
    if (cb == UTIL_MSG_LEN) {
        out = NewHeld(kind = UTIL_KIND_MSG);
        if (out && !DecodeMsg(b, *static_cast<UTILMSG *>(out))) {
            UtilFreeMsg(out);
            out = nullptr;
            rc = UTIL_RC_BAD_TYPE;
        }
    } else if (cb == UTIL_REPLY_LEN) {
        out = NewHeld(kind = UTIL_KIND_REPLY);
        if (out && !DecodeReply(b, *static_cast<UTILREPLY *>(out))) {
            UtilFreeMsg(out);
            out = nullptr;
            rc = UTIL_RC_BAD_TYPE;
        }
    } else {
        rc = UTIL_RC_BAD_TYPE;
    }
    FreeQueueBuffer(pQueue, buf, cb);
    if (rc == NO_ERROR && !out)
        rc = UTIL_RC_NO_MEMORY;
    if (rc != NO_ERROR)
        return rc;
    *ppMsg = out;
    if (pulKind)
        *pulKind = kind;
    return NO_ERROR;
}

KQZAPI APIRET UtilBuildIsoMsg(HISO hSession, const UTILISOMSG *pBody, void **ppIsoMsg)
{
    if (!pBody || !ppIsoMsg)
        return ERROR_INVALID_PARAMETER;
    *ppIsoMsg = nullptr;
    BodyLayout layout{};
    if (!LayoutOf(pBody->usType, layout))
        return UTIL_RC_BAD_TYPE;
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(hSession, UTIL_ISO_CODE, UTIL_ISOMSG_LEN));
    if (!m)
        return UTIL_RC_NO_MEMORY;
    std::memset(m + iso::kType, 0, UTIL_ISOMSG_LEN - iso::kType);
    uint16_t type = pBody->usType;
    ULONG rc = pBody->ulReturnCode;
    unsigned char plain[UTIL_CMDLINE_LEN] = {};
    BodyToPlain(*pBody, plain);
    APIRET r = IsoPutShort(hSession, m + iso::kType, &type);
    if (r == NO_ERROR)
        r = IsoPutLong(hSession, m + iso::kReturnCode, &rc);
    if (r == NO_ERROR && layout.count)
        r = IsoPackNetFields(hSession, layout.count, layout.fields, plain, m + iso::kBody, nullptr);
    if (r != NO_ERROR) {
        IsoFreeMsg(hSession, m);
        return r;
    }
    *ppIsoMsg = m;
    return NO_ERROR;
}

KQZAPI APIRET UtilSendIsoMsg(HISO hSession, void *pIsoMsg)
{
    APIRET rc = IsoSend(hSession, 0, UTIL_ISOMSG_LEN, pIsoMsg, ISO_SEND_WHOLE);
    if (rc != NO_ERROR)
        IsoFreeMsg(hSession, pIsoMsg);
    return rc;
}

KQZAPI APIRET UtilReceiveIsoMsg(HISO h, ULONG ulTimeout, UTILISOMSG *pOut, HISO *phPartner)
{
    if (!pOut)
        return ERROR_INVALID_PARAMETER;
    for (;;) {
        void *raw = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        APIRET rc = IsoReceive(h, ulTimeout, &raw, &cb, &resp);
        if (rc == ISO_RC_CLIENT_LOST)
            continue; // a client went away; its session is gone, the server serves on
        if (rc != NO_ERROR)
            return rc;
        const auto *m = static_cast<const unsigned char *>(raw);
        const auto *hdr = static_cast<const ISOMSGHDR *>(raw);
        // Only the isolator's notice ends a session; a partner's message of
        // its code is no utilities message and is refused as one.
        if (kqz::li::NoticeOf(raw) == kqz::li::Notice::kEnd) {
            IsoDefEndClientProc(static_cast<ISOSERVER *>(h), raw);
            continue;
        }
        BodyLayout layout{};
        *pOut = UTILISOMSG{};
        bool good = cb == UTIL_ISOMSG_LEN && hdr->usCode == UTIL_ISO_CODE;
        if (good)
            good = IsoGetShort(resp ? resp : h, &pOut->usType, m + iso::kType) == NO_ERROR &&
                   IsoGetLong(resp ? resp : h, &pOut->ulReturnCode, m + iso::kReturnCode) == NO_ERROR &&
                   LayoutOf(pOut->usType, layout);
        unsigned char plain[UTIL_CMDLINE_LEN] = {};
        if (good && layout.count)
            good = IsoUnpackNetFields(resp ? resp : h, layout.count, layout.fields, m + iso::kBody, 0, plain,
                                      nullptr) == NO_ERROR;
        if (good)
            PlainToBody(plain, *pOut);
        IsoFreeMsg(h, raw);
        if (phPartner)
            *phPartner = resp;
        return good ? NO_ERROR : UTIL_RC_BAD_TYPE;
    }
}

KQZAPI void UtilCommandText(const UTILISOMSG *pMsg, char *pszOut, ULONG cbOut)
{
    if (!pszOut || cbOut == 0)
        return;
    std::size_t n = 0;
    while (n < UTIL_CMDLINE_LEN && pMsg->achCommand[n] != '\0')
        ++n;
    while (n > 0 && pMsg->achCommand[n - 1] == ' ')
        --n;
    n = std::min<std::size_t>(n, cbOut - 1);
    std::memcpy(pszOut, pMsg->achCommand, n);
    pszOut[n] = '\0';
}

const char *const UtilLogMessageTable[UTIL_LOG_ENTRIES] = {
    " ",
    "TRACE - %s",
    "ERROR - %s: RC = %lu",
    "TRACE - LibClientThread: TID = %lu, %s",
    "ERROR - LibClientThread: TID = %lu, %s, RC = %lu",
    "ERROR - invalid message type: %hu",
    "TRACE - UtilProcessThread: TID = %lu, %s",
    "ERROR - UtilProcessThread: TID = %lu, %s, RC = %lu",
    "ERROR - ThreadNode not found.  Server = %s, UtilityType = %hu",
    "ERROR - Error using symbol table: %s, SYMBOL = %s, RC = %lu",
    "ERROR - Insufficient memory: %s",
    "TRACE - UtilDBexeThread: TID = %lu, %s",
    "ERROR - UtilDBexeThread: TID = %lu, %s, RC = %lu",
    "ERROR - IsoReceive Error: %lu",
    "ERROR - IsoSend Error: %lu",
    "ERROR - IsoBldMsg Error: %lu",
    "ERROR - IsoConnect Error: %lu",
    "ERROR - IsoInitClient Error: %lu",
    "ERROR - Bad RExec Request",
    "TRACE - UtilRexeThread: TID = %lu, %s",
    "ERROR - UtilRexeThread: TID = %lu, %s, RC = %lu",
    "ERROR - Refused request from %s: %s",
};

} // extern "C"

APIRET UtilBuildRequest(ULONG ulReplyQueue, uint16_t usType, const UTILMSG *pFields, UTILMSG **ppMsg)
{
    if (!ppMsg || !pFields)
        return ERROR_INVALID_PARAMETER;
    *ppMsg = nullptr;
    if (usType != UTIL_MSG_RUN && usType != UTIL_MSG_SCHEDULE)
        return UTIL_RC_BAD_TYPE;
    auto *m = static_cast<UTILMSG *>(NewHeld(UTIL_KIND_MSG));
    if (!m)
        return UTIL_RC_NO_MEMORY;
    *m = *pFields;
    m->szServer[UTIL_NAME_LEN - 1] = '\0';
    m->ulReplyQueue = ulReplyQueue;
    m->usType = usType;
    m->ulReference = 0;
    m->lResult = 0;
    m->cbParm = std::min<ULONG>(m->cbParm, UTIL_PARM_LEN);
    *ppMsg = m;
    return NO_ERROR;
}
