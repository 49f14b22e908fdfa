/*
 * The orders an object server sends other servers (see kqzlbord.h): the
 * move-from request to a source object server, the remote migration and the
 * discard to another object server, and the connect, new-location and
 * end-of-transaction orders to the library server. Each is built in its
 * record, sent whole on the caller's session, and its answer is decoded
 * against the bytes that arrived before any field is used. A routine that
 * opens a session itself ends it on every failing path.
 */
#include "ordint.h"
#include "ordpart.h"

#include "kqzcmn.h"
#include "kqzlbco.h"
#include "kqzlbproc.h"
#include "kqzprb.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

using namespace kqz::lbord;

namespace {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);
// A library client's enciphered password: one cipher block.
constexpr std::size_t kPasswordBlock = kqz::oslsord::kPasswordBlock;

// The common header of an order this server originates: length, sender, code.
uint8_t *NewOrder(HISO h, uint32_t cb, uint32_t lengthField, uint16_t sender, uint16_t code)
{
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, cb));
    if (!m)
        return nullptr;
    uint8_t *body = m + kHead;
    std::memset(body, 0, cb - kHead);
    PutNet32(h, body + offsetof(LS_ORDER_HEADER, ulLength), lengthField);
    PutNet16(h, body + offsetof(LS_ORDER_HEADER, usOrderNum), sender);
    PutNet16(h, body + offsetof(LS_ORDER_HEADER, usCode), code);
    return m;
}

// Sends the order and takes the answer: 0, or 9889 with nothing left allocated.
uint16_t Exchange(ISOSESSION *s, void *order, uint32_t cb, ULONG timeout, void **answer, ULONG *cbAnswer)
{
    *answer = nullptr;
    *cbAnswer = 0;
    if (SendWhole(s, order, cb) != 0)
        return LBSRCOD_SEND_FAILED;
    HISO from = nullptr;
    if (LbsIsoReceive(s, answer, cbAnswer, timeout, &from) != 0 || !*answer) {
        *answer = nullptr;
        return LBSRCOD_SEND_FAILED;
    }
    return 0;
}

void Report(uint16_t msg, const char *ins1, const char *ins2, const char *ins3 = nullptr)
{
    (void)UtlPrbMsg(msg, PRB_SEV_ERROR, nullptr, "ordsend.cpp", __LINE__, msg, nullptr, ins1 ? ins1 : "",
                    ins2 ? ins2 : "", ins3);
}

const char *Collection(const char *fallback, const char *preferred)
{
    return preferred && *preferred ? preferred : (fallback ? fallback : "");
}

// An order to another object server and its answer: 0, 9889, or 9793 (reported)
// when the other server answered with a failure.
uint16_t ExchangeWithServer(ISOSESSION *s, void *order, uint32_t cb, ULONG timeout, const char *server,
                            uint16_t (*decode)(HISO, const void *, uint32_t, uint32_t *))
{
    void *answer = nullptr;
    ULONG cbAnswer = 0;
    if (Exchange(s, order, cb, timeout, &answer, &cbAnswer) != 0)
        return LBSRCOD_SEND_FAILED;
    uint32_t result = 0;
    uint16_t rc = decode(s, answer, static_cast<uint32_t>(cbAnswer), &result);
    if (rc == 0 && result != 0) {
        const std::string text = std::to_string(result);
        Report(LBSRCOD_OS_FAILED, server, text.c_str());
        rc = LBSRCOD_OS_FAILED;
    }
    (void)LbsIsoDeallocateMsg(s, answer);
    return rc;
}

// The library server's answer to one of its orders: 0, 9889 or 9875 (reported).
uint16_t CheckLSAnswer(ISOSESSION *s, void *answer, ULONG cb, uint32_t expected, uint16_t code, const char *libServer,
                       const char *userId, uint16_t *function, char *name)
{
    int32_t result = 0;
    uint16_t rc = LbsDecodeLSAnswer(s, answer, static_cast<uint32_t>(cb), expected, code, &result, function, name);
    if (rc == 0 && result != 0) {
        const std::string text = std::to_string(result);
        Report(LBSRCOD_LS_FAILED, libServer, userId, text.c_str());
        rc = LBSRCOD_LS_FAILED;
    }
    if (LbsIsoDeallocateMsg(s, answer) != 0 && rc == 0)
        rc = LBSRCOD_SEND_FAILED;
    return rc != 0 && rc != LBSRCOD_LS_FAILED ? LBSRCOD_SEND_FAILED : rc;
}

// This machine's workstation id, from a connection of its own under a generated
// name; "DAZE" when no name is free after a few tries or the isolator has none.
std::string ProbeWorkstation()
{
    for (uint32_t attempt = 0; attempt < LBS_WSID_PROBES; ++attempt) {
        char name[36];
        LbsGenerateRandomString(name, sizeof name);
        ISOCONNECTION *c = nullptr;
        const uint16_t rc = LbsIsoConnect(name, &c);
        if (rc == ISO_RC_NAME_TAKEN)
            continue;
        if (rc != 0)
            break;
        char ws[ISO_WSID_LEN] = {};
        const bool got = IsoGetWorkStationID(c, ws) == NO_ERROR && ws[0];
        (void)LbsIsoDisconnect(c);
        if (got)
            return ws;
        break;
    }
    return "DAZE";
}

} // namespace

extern "C" {

uint16_t LbsRequestObjectFromServer(ISOCONNECTION *pConn, LBS_MOVETO_ORDER *pOrder, ULONG ulTimeout,
                                    const uint8_t **ppbData, void **ppReply, ISOSESSION **ppSession)
{
    if (!pConn || !pOrder || !ppbData || !ppReply || !ppSession)
        return LBSRCOD_NULL_ARGUMENT;
    *ppbData = nullptr;
    *ppReply = nullptr;
    *ppSession = nullptr;
    pOrder->ulFetchedSize = 0;
    ISOSESSION *s = nullptr;
    if (!pOrder->szServer[0] || LbsIsoInitClient(pOrder->szServer, pConn, &s) != 0)
        return LBSRCOD_NO_SESSION;
    auto fail = [&](uint16_t code) {
        (void)LbsIsoEndClient(pConn, s);
        return code;
    };
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(s, kqz::ospeer::movefrom::kMessage));
    if (!m)
        return fail(LBSRCOD_NO_MESSAGE);
    kqz::ospeer::MoveFrom w;
    w.sender = pOrder->usSender;
    w.timestamp = pOrder->szTimestamp;
    w.patron = pOrder->szPatron;
    w.workstation = pOrder->szWorkstation;
    w.collection = pOrder->szSrcCollection;
    w.objectName = pOrder->szSrcObjectName;
    w.size = pOrder->ulSrcSize;
    w.option = pOrder->chOption;
    w.firstClass = pOrder->szSrcFirstClass;
    w.secondClass = pOrder->szSrcSecondClass;
    w.number = pOrder->ulSrcNumber;
    kqz::ospeer::EncodeMoveFrom(s, w, m + kHead);
    if (SendWhole(s, m, kqz::ospeer::movefrom::kMessage) != 0)
        return fail(LBSRCOD_SEND_REQUEST);
    void *reply = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (LbsIsoReceive(s, &reply, &cb, ulTimeout, &from) != 0 || !reply)
        return fail(LBSRCOD_NO_REPLY);
    uint32_t size = 0;
    const uint16_t rc =
        LbsDecodeMoveFromReply(s, reply, static_cast<uint32_t>(cb), pOrder->aulMoveFrom, ppbData, &size);
    if (rc != 0) {
        (void)LbsIsoDeallocateMsg(s, reply);
        *ppbData = nullptr;
        return fail(rc);
    }
    *ppReply = reply;
    *ppSession = s;
    pOrder->ulFetchedSize = size;
    return 0;
}

uint16_t LbsTerminatePartnerCommunications(ISOCONNECTION *pConn, ISOSESSION *pSession, void *pAnswer)
{
    uint16_t freed = 0;
    if (pAnswer)
        freed = LbsIsoDeallocateMsg(pSession, pAnswer);
    uint16_t ended = 0;
    if (pSession && !kqz::lbord::KeepDaemonSession(pSession, &ended))
        ended = LbsIsoEndClient(pConn, pSession);
    return freed != 0 ? freed : ended;
}

uint16_t LbsSendObjectToRemoteServer(ISOSESSION *pSession, const char *pszServer, HFILE hFile,
                                     const char *pszObjectName, double dSize, uint32_t ulRetention,
                                     const char *pszFallbackCollection, const char *pszCollection,
                                     const char *pszMgmtClass, const char *pszStorageClass, ULONG ulTimeout)
{
    if (!pSession || !pszObjectName)
        return LBSRCOD_NULL_ARGUMENT;
    const double rounded = std::nearbyint(dSize);
    if (!(rounded >= 0) || rounded > LbsLargestPart())
        return LBSRCOD_NO_MEMORY;
    const auto size = static_cast<uint32_t>(rounded);
    constexpr uint32_t kFixed = kHead + kqz::ospeer::migrate::kFixed;
    const uint32_t cb = kFixed + size;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(pSession, cb));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    kqz::ospeer::Migrate w;
    w.sender = LBS_OS_SENDER;
    w.stopwatch = Stopwatch();
    w.objectName = pszObjectName;
    w.size = size;
    w.collection = Collection(pszFallbackCollection, pszCollection);
    w.storageClass = pszStorageClass ? pszStorageClass : "";
    w.mgmtClass = pszMgmtClass ? pszMgmtClass : "";
    w.retention = ulRetention;
    kqz::ospeer::EncodeMigrate(pSession, w, m + kHead);
    ULONG got = 0;
    if (size > 0 && (DosRead(hFile, m + kFixed, size, &got) != NO_ERROR || got != size)) {
        (void)LbsIsoDeallocateMsg(pSession, m);
        return LBSRCOD_SHORT_FILE;
    }
    return ExchangeWithServer(pSession, m, cb, ulTimeout, pszServer, LbsDecodeMigrateReply);
}

uint16_t LbsSendDiscardOSOrder(ISOSESSION *pSession, const char *pszServer, const char *pszObjectName, ULONG ulTimeout)
{
    if (!pSession || !pszObjectName)
        return LBSRCOD_NULL_ARGUMENT;
    constexpr uint32_t cb = kHead + sizeof(LBS_ORDER);
    uint8_t *m = NewOrder(pSession, cb, sizeof(LBS_ORDER), LBS_OS_SENDER, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    LBS_ORDER o;
    LsDecodeLbsOrder(m + kHead, &o);
    o.lBuildTime = static_cast<int32_t>(IsoPutNetLong(pSession, Stopwatch()));
    PutText(pSession, o.achObjectName, pszObjectName, sizeof o.achObjectName);
    LsEncodeLbsOrder(&o, m + kHead);
    return ExchangeWithServer(pSession, m, cb, ulTimeout, pszServer, LbsDecodeDiscardReply);
}

uint16_t LbsSendLSConnectOrder(char chFunction, ISOSESSION *pSession, const char *pszLibServer, const char *pszUserId,
                               const char *pszPassword, ULONG ulTimeout)
{
    if (!pSession || !pszUserId || !pszPassword)
        return LBSRCOD_NULL_ARGUMENT;
    // The library server compares the 8 bytes a library client sends: the
    // upper-cased password enciphered under the installation's key. The
    // patron row keeps the password as the administration order gave it (its
    // own logon check compares that), so it is enciphered here, as a client
    // would, and never travels in the clear.
    uint8_t clear[kPasswordBlock + 1] = {}, enciphered[kPasswordBlock] = {};
    for (std::size_t i = 0; i < kPasswordBlock && pszPassword[i]; ++i)
        clear[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(pszPassword[i])));
    const int32_t sealed = CmnEncrypt(clear, enciphered);
    std::memset(clear, 0, sizeof clear);
    if (sealed != 0)
        return LBSRCOD_SEND_FAILED;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(pSession, LBS_LSCONNECT_MSG_SIZE));
    if (!m) {
        std::memset(enciphered, 0, sizeof enciphered);
        return LBSRCOD_NO_MEMORY;
    }
    kqz::oslsord::Connect c;
    c.sender = LBS_OS_SENDER;
    if (chFunction == '0' || chFunction == '1' || chFunction == '2')
        c.function = chFunction;
    c.patron = pszUserId;
    std::memcpy(c.password.data(), enciphered, sizeof enciphered);
    std::memset(enciphered, 0, sizeof enciphered);
    c.workstation = ProbeWorkstation();
    const APIRET built = kqz::oslsord::EncodeConnect(pSession, c, m + kHead);
    c.password.fill(0);
    if (built != NO_ERROR) {
        (void)LbsIsoDeallocateMsg(pSession, m);
        return LBSRCOD_SEND_FAILED;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    if (Exchange(pSession, m, LBS_LSCONNECT_MSG_SIZE, ulTimeout, &answer, &cb) != 0)
        return LBSRCOD_SEND_FAILED;
    return CheckLSAnswer(pSession, answer, cb, kqz::oslsord::AnswerBytes(kqz::ls::ReplyCode::kConnect),
                         kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), pszLibServer, pszUserId, nullptr, nullptr);
}

uint16_t LbsSendNewLocationToLibrary(ISOSESSION *pSession, const char *pszLibServer, const char *pszUserId,
                                     ULONG ulTimeout, const char *pszNewServer, const char *pszObjectName,
                                     const char *pszFallbackCollection, const char *pszCollection, char *pszName)
{
    if (!pSession || !pszNewServer || !pszObjectName || !pszName)
        return LBSRCOD_NULL_ARGUMENT;
    pszName[0] = '\0';
    constexpr uint32_t cb = kHead + kqz::oslsord::kLocationBytes;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(pSession, cb));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    kqz::oslsord::Location l;
    l.sender = LBS_OS_SENDER;
    l.objectName = pszObjectName;
    l.server = pszNewServer;
    l.collection = Collection(pszFallbackCollection, pszCollection);
    if (kqz::oslsord::EncodeLocation(pSession, l, m + kHead) != NO_ERROR) {
        (void)LbsIsoDeallocateMsg(pSession, m);
        return LBSRCOD_SEND_FAILED;
    }
    void *answer = nullptr;
    ULONG cbAnswer = 0;
    if (Exchange(pSession, m, cb, ulTimeout, &answer, &cbAnswer) != 0)
        return LBSRCOD_SEND_FAILED;
    uint16_t function = 0;
    char name[kqz::oslsord::kNameWidth + 1] = {};
    const uint16_t rc =
        CheckLSAnswer(pSession, answer, cbAnswer, kqz::oslsord::AnswerBytes(kqz::ls::ReplyCode::kUpdatePartLoc),
                      kqz::ls::Wire(kqz::ls::ReplyCode::kUpdatePartLoc), pszLibServer, pszUserId, &function, name);
    if (rc == 0 && function == LBS_LSLOCATION_GIVEN) {
        std::memcpy(pszName, name, sizeof name);
        return LBS_LSLOCATION_ASKED;
    }
    return rc;
}

uint16_t LbsSendEndTransToLibrary(ISOSESSION *pSession, const char *pszLibServer, const char *pszUserId,
                                  ULONG ulTimeout)
{
    if (!pSession)
        return LBSRCOD_NULL_ARGUMENT;
    constexpr uint32_t cb = kHead + kqz::oslsord::kEndTransBytes;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(pSession, cb));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    if (kqz::oslsord::EncodeEndTrans(pSession, LBS_OS_SENDER, m + kHead) != NO_ERROR) {
        (void)LbsIsoDeallocateMsg(pSession, m);
        return LBSRCOD_SEND_FAILED;
    }
    void *answer = nullptr;
    ULONG cbAnswer = 0;
    if (Exchange(pSession, m, cb, ulTimeout, &answer, &cbAnswer) != 0)
        return LBSRCOD_SEND_FAILED;
    return CheckLSAnswer(pSession, answer, cbAnswer, kqz::oslsord::AnswerBytes(kqz::ls::ReplyCode::kEndTrans),
                         kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans), pszLibServer, pszUserId, nullptr, nullptr);
}

} // extern "C"
