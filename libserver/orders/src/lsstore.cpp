// The store order: a document part added to an item, or a part's content
// replaced. The part's bytes never pass through here: the object server
// the part's collection names is told where the client's request daemon
// waits with them, takes them and answers, and only then is the part row
// written. A replace stores the new content under a name of its own first,
// then has the server put it in place of the part's object and deletes the
// temporary object, so that a replace that fails half-way leaves the part's
// old content whole. Nothing is committed here: the end of the transaction
// commits or rolls back the catalogue and tells each server that took an
// order the same.
//
// Also here, for the part orders alike: the exchange of one order with an
// object server, the check-out test, fresh change stamps and the
// delete-part exchange with its retries.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::ls::part {

namespace {

constexpr const char *kSource = "KQZPLLST";
constexpr const char *kSourceDelete = "KQZPLLBA";
constexpr const char *kSourceReplace = "KQZPLLRP";
constexpr int32_t kDefaultWaitMs = 480000;
constexpr int kAttempts = 3;
constexpr uint32_t kHead = sizeof(ISOMSGHDR);

HLOG Log(const LS_SESSION_DATA *s)
{
    return static_cast<HLOG>(s->hLog);
}

void Pad(char *dst, std::size_t width, const std::string &v)
{
    std::memset(dst, ' ', width);
    std::memcpy(dst, v.data(), std::min(v.size(), width));
}

} // namespace

uint32_t Stopwatch()
{
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    return static_cast<uint32_t>(ms);
}

void CopyAnswer(void *reply, const LBS_REPLY &a)
{
    auto *r = static_cast<uint8_t *>(reply);
    constexpr uint32_t values = kValuesAt;
    constexpr uint32_t times = kTimesAt;
    // The answer's numbers at +52 to +64 go to +48 and +56 to +64 of the reply.
    Put32(r + values + 4, static_cast<uint32_t>(a.alValues[2]));
    for (int i = 3; i <= 5; ++i)
        Put32(r + values + 4 * i, static_cast<uint32_t>(a.alValues[i]));
    for (int i = 0; i < 6; ++i)
        Put32(r + times + 4 * (i + 1), static_cast<uint32_t>(a.alTimes[i]));
}

void StartOrder(LS_SESSION_DATA *s, LBS_ORDER &o, uint16_t number, uint16_t code)
{
    const std::string patron = TextField(s->patron.szUserName, sizeof s->patron.szUserName),
                      workstation = TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation);
    kqz::oswire::NormalOrder v;
    v.code = code;
    v.sender = number;
    v.buildTime = static_cast<int32_t>(Stopwatch());
    v.libTimestamp = std::string_view(s->control.achTimestamp, sizeof o.achLibTimestamp);
    v.patron = patron;
    v.workstation = workstation;
    o = kqz::oswire::WriteNormalOrder(v);
}

namespace {

// One try of Converse. *gone (when given): set, with nothing reported, when the
// order never reached a live server, so that it may be sent again on a fresh session.
APIRET ConverseOnce(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const void *order, uint32_t size, Exchange &x, void *body,
                    uint32_t bodySize, bool *gone)
{
    x.answered = false;
    x.freeFailed = false;
    HISO h = e ? e->hSession : nullptr;
    auto fail = [&](APIRET code, ULONG secondary, const std::string &insert = {}) {
        return Fail(x.source, code, secondary, s, __LINE__, x.label, insert);
    };
    if (!h)
        return fail(LS_RC_OS_SEND, 0, "no session");
    auto *msg = static_cast<uint8_t *>(LLsIsoAllocateMsg(Log(s), h, kHead + size));
    if (!msg)
        return fail(LS_RC_OS_NO_MESSAGE, 0);
    std::memcpy(msg + kHead, order, size);
    auto drop = [&](void *m) {
        if (LLsIsoDeallocateMsg(Log(s), h, m) == 0)
            return true;
        ReportFrom(x.source, LS_RC_OS_FREE, 2, 0, s, __LINE__, x.label);
        return false;
    };
    if (const APIRET rc = LLsPackSingleISOMsg(s, h, msg, msg); rc != 0) {
        drop(msg);
        return fail(LS_RC_OS_PACK, rc);
    }
    if (const APIRET rc = LLsIsoSend(Log(s), h, msg, kHead + size, ISO_SEND_WHOLE); rc != 0) {
        drop(msg);
        if (gone) {
            *gone = true;
            return 0;
        }
        return fail(LS_RC_OS_SEND, rc);
    }
    // From here the server may have acted on the order: it is never sent twice
    // unless the server is known to have ended (what it left undecided is
    // undone before any end of a transaction there is answered).
    e->fKept = 0;
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const int32_t wait = s->control.lObjServTimeout > 0 ? s->control.lObjServTimeout : kDefaultWaitMs;
    if (const APIRET rc = LLsIsoReceive(Log(s), h, &answer, &cb, static_cast<ULONG>(wait), &from); rc != 0 || !answer) {
        if (answer)
            drop(answer);
        if (gone && rc == ISO_RC_SERVER_LOST) {
            *gone = true;
            return 0;
        }
        return fail(LS_RC_OS_RECEIVE, rc);
    }
    if (x.unread) {
        drop(answer);
        return 0;
    }
    auto *a = static_cast<uint8_t *>(answer);
    // An answer is read only when it is as long as it says and holds a whole record of its layout.
    if (cb < kHead + bodySize || Get32(a) != cb || LLsUnpackSingleISOMsg(s, h, a, a) != 0) {
        drop(answer);
        return fail(LS_RC_OS_UNPACK, 0, std::to_string(cb));
    }
    e->fUsed = 1;
    x.answeredAt = Stopwatch();
    std::memcpy(body, a + kHead, bodySize);
    x.answered = true;
    x.freeFailed = !drop(answer);
    return 0;
}

} // namespace

APIRET Converse(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const void *order, uint32_t size, Exchange &x, void *body,
                uint32_t bodySize)
{
    // A session kept from an earlier unit may have lost its server since
    // (a processor that ended or was stopped): it is retried once on a fresh
    // one, as long as no order of this unit went on it.
    if (!e || !e->fKept || e->fUsed)
        return ConverseOnce(s, e, order, size, x, body, bodySize, nullptr);
    bool gone = false;
    const APIRET rc = ConverseOnce(s, e, order, size, x, body, bodySize, &gone);
    if (!gone)
        return rc;
    if (const APIRET renewed = RenewSession(s, e); renewed != 0)
        return Fail(x.source, LS_RC_OS_SEND, renewed, s, __LINE__, x.label, "no session");
    return ConverseOnce(s, e, order, size, x, body, bodySize, nullptr);
}

APIRET Exchange1(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const void *order, uint32_t size, Exchange &x)
{
    uint8_t body[sizeof(LBS_REPLY)];
    if (const APIRET rc = Converse(s, e, order, size, x, body, sizeof body); rc != 0 || !x.answered)
        return rc;
    LsDecodeLbsReply(body, &x.answer);
    const auto *sent = static_cast<const LS_ORDER_HEADER *>(order);
    auto fail = [&](APIRET code, ULONG secondary, const std::string &insert = {}) {
        return Fail(x.source, code, secondary, s, __LINE__, x.label, insert);
    };
    APIRET code = 0;
    if (x.answer.hdr.usCode != x.replyCode)
        code = fail(LS_RC_OS_REPLY_CODE, static_cast<ULONG>(ServerCode(x.answer)), std::to_string(x.answer.hdr.usCode));
    else if (x.answer.hdr.usOrderNum != sent->usOrderNum)
        code = fail(LS_RC_OS_ORDER_NUMBER, 0,
                    std::to_string(sent->usOrderNum) + " " + std::to_string(x.answer.hdr.usOrderNum));
    else if (ServerCode(x.answer) != 0 && (x.alsoGood == 0 || ServerCode(x.answer) != x.alsoGood))
        code = fail(LS_RC_OS_RESULT, static_cast<ULONG>(ServerCode(x.answer)), std::to_string(ServerCode(x.answer)));
    if (x.freeFailed && code == 0)
        code = LS_RC_OS_FREE;
    return code;
}

std::string FreshStamp()
{
    char stamp[kStampWidth];
    LLiFreshTimestamp(stamp);
    return std::string(stamp, kStampWidth);
}

APIRET BlobName(const char *item, const char *rep, int32_t part, char (&name)[44])
{
    char id[kIdWidth + 1] = {}, type[kRepWidth + 1] = {}, blob[45] = {};
    std::memcpy(id, item, kIdWidth);
    std::memcpy(type, rep, kRepWidth);
    if (LLsGenerateBlobName(id, type, static_cast<uint32_t>(part), 0, blob) != 0)
        return LS_RC_BLOB_NAME;
    Pad(name, sizeof name, blob);
    return 0;
}

namespace {

// The object server's own name of a part (QDTFOREIGNPARTSNMS).
APIRET ForeignName(LS_SESSION_DATA *s, const char *source, const char *item, const char *rep, int32_t part,
                   char (&name)[44])
{
    char foreign[45] = {};
    const int32_t sql = LdbSelectPartsForeignName(s, item, rep, part, foreign);
    if (sql != 0)
        return Fail(source, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql), s,
                    __LINE__, "FOREIGNPARTSNMS", std::string(item, kIdWidth));
    std::memcpy(name, foreign, sizeof name);
    return 0;
}

} // namespace

APIRET DeleteNames(LS_SESSION_DATA *s, const char *item, const char *rep, int32_t part, uint16_t flags,
                   char (&object)[44], char (&key)[44])
{
    if (BlobName(item, rep, part, key) != 0)
        return Fail(kSourceDelete, LS_RC_BLOB_NAME, 0, s, __LINE__, std::string(item, kIdWidth));
    std::memcpy(object, key, sizeof object);
    return (flags & kFlagForeignName) ? ForeignName(s, kSourceDelete, item, rep, part, object) : 0;
}

APIRET DeleteObject(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where,
                    const char (&object)[44], const char (&key)[44], uint16_t flags, int32_t *osRc)
{
    *osRc = 0;
    APIRET rc = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        LBS_ORDER o;
        StartOrder(s, o, 0, Wire(ObjServCode::kDelete));
        o.chMode3 = (flags & 0x02) ? '1' : '0';
        std::memcpy(o.achObjectName, object, sizeof o.achObjectName);
        std::memcpy(o.achObjectKey, key, sizeof o.achObjectKey);
        std::memcpy(o.achObjServValue, e->achValue, sizeof o.achObjServValue);
        Pad(o.achCollection, sizeof o.achCollection, where.szCollName);
        Exchange x{kSourceDelete, "Delete Part", Wire(ObjServCode::kDeleteReply)};
        rc = Exchange1(s, e, &o, sizeof o, x);
        if (x.answered)
            *osRc = ServerCode(x.answer);
        if (rc == 0 || !(rc == LS_RC_OS_RESULT && *osRc == LS_OS_BUSY))
            break;
    }
    return rc;
}

APIRET DeletePart(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where, const char *item,
                  const char *rep, int32_t part, uint16_t flags, int32_t *osRc)
{
    *osRc = 0;
    char object[44], key[44];
    if (const APIRET rc = DeleteNames(s, item, rep, part, flags, object, key))
        return rc;
    return DeleteObject(s, e, where, object, key, flags, osRc);
}

namespace {

// The replace exchange: the new content, stored under the temporary item's
// name, put in place of the part's object; then the temporary object goes.
// The new content is named by the part's new change stamp, which the server
// keeps with it: whose content it holds stays known when the unit's end never
// got its answer.
APIRET Replace(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where, const char *item,
               const char *temp, const char *rep, int32_t part, int32_t length, int16_t partFlags,
               const std::string &stamp, int32_t *osRc)
{
    *osRc = 0;
    char source[44], target[44];
    if (BlobName(temp, rep, part, source) != 0 || BlobName(item, rep, part, target) != 0)
        return Fail(kSourceReplace, LS_RC_BLOB_NAME, 0, s, __LINE__, std::string(item, kIdWidth));
    if (partFlags & kFlagForeignName)
        if (const APIRET rc = ForeignName(s, kSourceReplace, item, rep, part, target))
            return rc;
    APIRET rc = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        LBS_PAIR_ORDER o;
        std::memset(&o, ' ', sizeof o);
        LsWriteOrderHeader(&o.hdr, sizeof o, 0, Wire(ObjServCode::kReplace));
        o.lBuildTime = static_cast<int32_t>(Stopwatch());
        static_assert(sizeof o.achTimestamp == kStampWidth);
        std::memcpy(o.achTimestamp, stamp.data(), std::min(stamp.size(), sizeof o.achTimestamp));
        Pad(o.achPatron, sizeof o.achPatron, TextField(s->patron.szUserName, sizeof s->patron.szUserName));
        Pad(o.achWorkstation, sizeof o.achWorkstation,
            TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation));
        o.chMode = '0';
        std::memcpy(o.achSrcObjectName, source, sizeof source);
        o.lSrcLength = length;
        std::memcpy(o.achSrcObjServValue, e->achValue, sizeof o.achSrcObjServValue);
        Pad(o.achSrcCollection, sizeof o.achSrcCollection, where.szCollName);
        o.lSrcNumber = 0;
        std::memcpy(o.achTgtObjectName, target, sizeof target);
        o.lTgtLength = 0;
        std::memcpy(o.achTgtObjServValue, e->achValue, sizeof o.achTgtObjServValue);
        Pad(o.achTgtCollection, sizeof o.achTgtCollection, where.szCollName);
        o.lTgtRetention = 0;
        o.chTgtNetType = o.chPassThrough = '0';
        o.sReserved8 = 0;
        Exchange x{kSourceReplace, "Replace Part", Wire(ObjServCode::kReplaceReply)};
        rc = Exchange1(s, e, &o, sizeof o, x);
        if (x.answered)
            *osRc = ServerCode(x.answer);
        if (rc != 0 && !x.answered) {
            // The server may have replaced the content all the same: the unit
            // must not tell it to keep that, nor keep the row's old content here.
            s->fRollbackPending = 1;
            break;
        }
        if (rc == 0 || !(rc == LS_RC_OS_RESULT && *osRc == LS_OS_BUSY))
            break;
    }
    if (rc != 0)
        return rc;
    // The temporary object is known by its blob name only, whatever the part's flags say.
    return DeletePart(s, e, where, temp, rep, part, 0x02, osRc);
}

// A variable text of the order at its length word: false when the word is
// outside 2 to max + 2.
bool Variable(const void *field, uint32_t max, std::string &out)
{
    if (!field)
        return false;
    const auto *p = static_cast<const uint8_t *>(field);
    const uint32_t word = Get16(p);
    if (word < kLengthWord || word - kLengthWord > max)
        return false;
    out.assign(reinterpret_cast<const char *>(p + kLengthWord), word - kLengthWord);
    return true;
}

struct Key {
    char item[kIdWidth + 1] = {};
    char rep[kRepWidth + 1] = {};
    int32_t part = 0;
    std::string Id() const { return std::string(item, kIdWidth); }
    std::string Rep() const { return std::string(rep, kRepWidth); }
};

// The part a store order names; the representation upper-cased, as the rows hold it.
Key KeyOf(const uint8_t *b)
{
    Key k;
    std::memcpy(k.item, b + kStItem, kIdWidth);
    std::memcpy(k.rep, b + kStRep, kRepWidth);
    for (int i = 0; i < static_cast<int>(kRepWidth); ++i)
        k.rep[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.rep[i])));
    k.part = static_cast<int32_t>(Get32(b + kStPart));
    return k;
}

// The store order to the object server for the part named `name` (the part
// itself, or a replace's temporary item): 0 or the failure of its name.
APIRET BuildStore(LS_SESSION_DATA *s, const void *pOrder, const uint8_t *b, const char *name, const Key &k,
                  const LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where, int32_t length, char type,
                  LBS_ORDER &o)
{
    StartOrder(s, o, static_cast<const LS_ORDER_HEADER *>(pOrder)->usOrderNum, Wire(ObjServCode::kStore));
    std::memcpy(o.achClientValue, s->patron.achDaemonAddress, sizeof o.achClientValue);
    o.chMode4 = static_cast<char>(b[kStPass1]);
    if (BlobName(name, k.rep, k.part, o.achObjectName) != 0)
        return LS_RC_BLOB_NAME;
    std::memcpy(o.achObjectKey, b + kStKey, sizeof o.achObjectKey);
    o.lObjectLength = length;
    std::memcpy(o.achObjTimestamp, s->control.achTimestamp, sizeof o.achObjTimestamp);
    std::memcpy(o.achObjServValue, e->achValue, sizeof o.achObjServValue);
    o.achAction[0] = type == '3' ? '0' : '1';
    Pad(o.achCollection, sizeof o.achCollection, where.szCollName);
    if (b[kStStorFlag] == '1')
        std::memcpy(o.achStorageClass, b + kStStor, kClassWidth);
    if (b[kStMgmtFlag] == '1')
        std::memcpy(o.achMgmtClass, b + kStMgmt, kClassWidth);
    o.lRetention = b[kStRetFlag] == '1' ? static_cast<int32_t>(Get32(b + kStRet)) : 0;
    // The daemon's address passes through as the client's daemon wrote it.
    o.chNetType = static_cast<char>(b[kStNetType]);
    o.chPassThrough = static_cast<char>(b[kStPass2]);
    std::memcpy(o.achNetName, b + kStNetName, kNetNameWidth);
    std::memcpy(o.achNodeId, b + kStNode, kNodeWidth);
    std::memcpy(o.achEndpoint, b + kStEndpoint, kEndpointWidth);
    return 0;
}

// A store taken ahead of its batch (TakeStoreAhead): what its resolution and
// its exchange gave, for its turn.
struct Ahead {
    const LS_SESSION_DATA *session = nullptr;
    const void *order = nullptr;
    Key key;
    // The server and collection, or the resolution's failure (reported already).
    APIRET resolveRc = 0;
    int32_t resolveSql = 0;
    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION where{};
    char serverName[27] = {}, collName[45] = {};
    // The exchange, once the server was found.
    bool exchanged = false;
    APIRET rc = 0;
    Exchange x{kSource, "Store Part", Wire(ObjServCode::kStoreReply)};
    int32_t builtAt = 0;
    char object[44] = {}, objectKey[44] = {};
    bool used = false;
};

// One child serves one session on a thread at a time; the records are the thread's.
thread_local std::vector<Ahead> t_ahead;

Ahead *FindAhead(const LS_SESSION_DATA *s, const void *order)
{
    for (Ahead &a : t_ahead)
        if (a.session == s && a.order == order && !a.used)
            return &a;
    return nullptr;
}

APIRET Db(LS_SESSION_DATA *s, void *reply, int32_t sql, const char *op, const Key &k, ULONG line)
{
    reply::SetSecondary(reply, sql);
    return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql), s,
                line, "Store Part", "PARTS", op, k.Id());
}

} // namespace

} // namespace kqz::ls::part

using namespace kqz::ls;
using namespace kqz::ls::part;

extern "C" KQZAPI APIRET LLsStore(LS_SESSION_DATA *pSession, const void *pOrder, const void *pForeign,
                                  const void *pDescription, const void *pCollection, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *b = static_cast<const uint8_t *>(pOrder) + kBody;
    auto *r = static_cast<uint8_t *>(pReply);
    StartReply(pOrder, r, kStReplyLength, Wire(ReplyCode::kStore), ppEnd);
    std::memcpy(r + kStReplyItem, b + kStItem, kIdWidth);
    std::memcpy(r + kStReplyRep, b + kStRep, kRepWidth);
    std::memcpy(r + kStReplyPart, b + kStPart, 4);

    const char type = static_cast<char>(b[kStType]);
    const bool foreign = b[kStForeign] == '1';
    const int32_t length = static_cast<int32_t>(Get32(b + kStLength));
    std::string foreignName, description, collection;
    if (type != '2' && type != '3')
        return Fail(kSource, LS_RC_ST_TYPE, 0, s, __LINE__, std::string(1, type));
    if (foreign && type == '3')
        return Fail(kSource, LS_RC_ST_FOREIGN_TYPE, 0, s, __LINE__);
    if (length == 0 && type == '3')
        return Fail(kSource, LS_RC_ST_EMPTY_REPLACE, 0, s, __LINE__);
    if (foreign && !Variable(pForeign, kMaxForeignName, foreignName))
        return Fail(kSource, LS_RC_ST_FOREIGN_LENGTH, 0, s, __LINE__, pForeign ? std::to_string(Get16(pForeign)) : "");
    if (b[kStDescFlag] == '1' && !Variable(pDescription, kMaxDescription, description))
        return Fail(kSource, LS_RC_ST_DESC_LENGTH, 0, s, __LINE__);
    if (b[kStCollDefault] == '0' && !Variable(pCollection, kMaxCollection, collection))
        return Fail(kSource, LS_RC_ST_COLL_LENGTH, 0, s, __LINE__);

    const Key k = KeyOf(b);

    // The patron must still be there; nothing read is used.
    {
        int32_t uid = 0;
        int16_t priv = 0, os = 0, coll = 0;
        const std::string me = TextField(s->patron.szUserName, sizeof s->patron.szUserName);
        const int32_t sql = LdbSelectPatrons6(s, me.c_str(), &uid, &priv, &os, &coll);
        if (sql != 0) {
            reply::SetSecondary(r, sql);
            return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE,
                        static_cast<ULONG>(sql), s, __LINE__, "PATRONS", me);
        }
    }
    if (const APIRET rc = CheckoutTest(s, k.item, r, kSource); rc != 0)
        return rc;

    char changed[kStampWidth + 1] = {};
    int16_t osCode = 0, collCode = 0, flags = 0;
    char temp[kIdWidth + 1] = {};
    PartAsItWas was;
    if (type == '2') {
        const int32_t sql = LdbSelectPart(s, k.item, k.rep, k.part);
        if (sql == 0)
            return Fail(kSource, LS_RC_ST_PART_EXISTS, 0, s, __LINE__, k.Id(), k.Rep(), std::to_string(k.part));
        if (sql != kqz::sql::kNotFound)
            return Db(s, r, sql, "Select", k, __LINE__);
    } else {
        char location[100] = {};
        int16_t content = 0, aff = 0;
        int32_t seq = 0;
        int32_t sql = LdbSelectParts1(s, k.item, k.rep, k.part, changed, &osCode, &collCode, &flags, location, &content,
                                      &aff, &seq);
        if (sql != 0)
            return Db(s, r, sql, "Select1", k, __LINE__);
        if (flags & kFlagPending)
            return Fail(kSource, LS_RC_ST_PENDING, 0, s, __LINE__, k.Id(), k.Rep(), std::to_string(k.part));
        if (flags & kFlagForeign)
            return Fail(kSource, LS_RC_PART_FOREIGN, 0, s, __LINE__, "Store", k.Id(), k.Rep(), std::to_string(k.part));
        if (!(flags & kFlagNoContent) && b[kStChanged] != ' ' && std::memcmp(b + kStChanged, changed, kStampWidth) != 0)
            return Fail(kSource, LS_RC_ST_CHANGED, 0, s, __LINE__, k.Id(), std::string(changed, kStampWidth));
        // The pending mark belongs to this unit of work: a second replace meets it. It
        // is set only once the replace is accepted, since a refused one that left it
        // would hold the part from every later retrieve and replace once committed.
        sql = LdbUpdatePartsFlagsAndChanged(s, k.item, k.rep, k.part, changed,
                                            static_cast<int16_t>(flags | kFlagPending));
        if (sql != 0)
            return Db(s, r, sql, "UpdateFlags", k, __LINE__);
        if (!(flags & kFlagNoContent))
            LLsGenDocID(temp);
        // The row as it was, for a unit whose end cannot tell its server to keep the new content.
        int16_t os3 = 0, coll3 = 0, flags3 = 0;
        char location3[100] = {};
        sql = LdbSelectParts3(s, k.item, k.rep, k.part, &was.length, &os3, &coll3, &flags3, location3);
        if (sql != 0)
            return Db(s, r, sql, "Select3", k, __LINE__);
        was.flags = flags;
        was.changed.assign(changed, kStampWidth);
        was.location = location;
        was.ownName = (flags & kFlagNoContent) != 0;
    }
    const bool noContent = type == '2' && !foreign && length == 0;
    const bool ownName = type == '3' && (flags & kFlagNoContent);
    const std::string stamp = FreshStamp();
    std::string location;
    int16_t newFlags = 0;

    // The server a new part's content went to, for the end of the transaction.
    LS_OBJSERV_CACHE *storedOn = nullptr;
    std::string storedColl;
    if (!foreign) {
        LS_OBJSERV_CACHE *e = nullptr;
        LS_OBJSERV_RESOLUTION where{};
        APIRET rc = 0;
        char serverName[27] = {}, collName[45] = {};
        int32_t sql = 0;
        Ahead *ahead = type == '2' ? FindAhead(s, pOrder) : nullptr;
        if (ahead) {
            ahead->used = true;
            rc = ahead->resolveRc;
            sql = ahead->resolveSql;
            e = ahead->e;
            where = ahead->where;
            std::memcpy(serverName, ahead->serverName, sizeof serverName);
            std::memcpy(collName, ahead->collName, sizeof collName);
        } else if (type == '2') {
            std::memcpy(serverName, b + kStServer, kServerWidth);
            Pad(collName, kMaxCollection, collection);
            rc = LLsChkObjSMS(s, noContent ? 0 : 1, static_cast<char>(b[kStServerDefault]),
                              static_cast<char>(b[kStCollDefault]), serverName, collName, k.item, &sql, &e, &where);
        } else {
            rc = LLsChkObjSMSByCode(s, 1, osCode, collCode, &e, &where);
        }
        if (rc != 0) {
            reply::SetSecondary(r, sql);
            return Fail(kSource, rc, static_cast<ULONG>(sql), s, __LINE__,
                        b[kStServerDefault] == '0' ? TextField(b + kStServer, kServerWidth) : "DEFAULT",
                        b[kStCollDefault] == '0' ? collection : "DEFAULT", k.Id());
        }
        osCode = where.sObjServCode;
        collCode = where.sCollCode;
        if (!noContent) {
            const bool viaTemp = type == '3' && !ownName;
            Exchange x{kSource, "Store Part", Wire(ObjServCode::kStoreReply)};
            if (ahead && ahead->exchanged) {
                Put32(r + kBuiltAt, static_cast<uint32_t>(ahead->builtAt));
                x = ahead->x;
                rc = ahead->rc;
            } else {
                LBS_ORDER o;
                if (BuildStore(s, pOrder, b, viaTemp ? temp : k.item, k, e, where, length, type, o) != 0)
                    return Fail(kSource, LS_RC_BLOB_NAME, 0, s, __LINE__, k.Id());
                Put32(r + kBuiltAt, static_cast<uint32_t>(o.lBuildTime));
                rc = Exchange1(s, e, &o, sizeof o, x);
            }
            if (x.answered) {
                Put32(r + kAnsweredAt, x.answeredAt);
                if (rc != LS_RC_OS_REPLY_CODE)
                    CopyAnswer(r, x.answer);
                reply::SetSecondary(r, ServerCode(x.answer));
            }
            // A replace's first step that got no answer may have been taken
            // there: its unit must not be kept (nor its part's pending mark).
            if (rc != 0 && !x.answered && type == '3')
                s->fRollbackPending = 1;
            if (rc != 0)
                return rc;
            if (viaTemp) {
                int32_t osRc = 0;
                rc = Replace(s, e, where, k.item, temp, k.rep, k.part, length, flags, stamp, &osRc);
                reply::SetObjServResult(r, osRc);
                if (rc != 0)
                    return rc;
            } else if (type == '2') {
                storedOn = e;
                storedColl = where.szCollName;
            }
        }
        if (type == '2') {
            newFlags = noContent ? (kFlagManaged | kFlagNoContent) : kFlagManaged;
            location = noContent ? kManagedNoContent : kManaged;
        } else {
            const int16_t kept = static_cast<int16_t>(flags & ~kFlagPending);
            sql = ownName ? LdbUpdateParts3(s, k.item, k.rep, k.part, length, stamp.c_str(),
                                            static_cast<int16_t>(kept & ~kFlagNoContent), kManaged)
                          : LdbUpdateParts2(s, k.item, k.rep, k.part, length, kept, stamp.c_str());
            if (sql != 0)
                return Db(s, r, sql, ownName ? "Update3" : "Update2", k, __LINE__);
            if (!noContent)
                NoteReplacedPart(e, k.item, k.rep, k.part, where.szCollName, was, stamp);
            return 0;
        }
    } else {
        newFlags = kFlagForeign;
        location = foreignName;
        osCode = 0;
        collCode = 0;
    }

    auto given16 = [&](uint32_t flag, uint32_t at) {
        return b[flag] == '1' ? static_cast<int16_t>(Get16(b + at)) : int16_t{0};
    };
    const int32_t seq = b[kStSeqFlag] == '1' ? static_cast<int32_t>(Get32(b + kStSeq)) : 0;
    location.resize(strnlen(location.c_str(), location.size()));
    description.resize(strnlen(description.c_str(), description.size()));
    const int32_t sql =
        LdbInsertParts(s, k.item, k.rep, k.part, length, static_cast<int16_t>(Get16(b + kStVersion)), stamp.c_str(),
                       stamp.c_str(), osCode, collCode, newFlags, given16(kStContentFlag, kStContent),
                       given16(kStAffFlag, kStAff), seq, location.c_str(), description.c_str());
    if (sql == kqz::sql::kDuplicateKey) {
        reply::SetSecondary(r, sql);
        return Fail(kSource, LS_RC_INSERT_DUPLICATE, static_cast<ULONG>(sql), s, __LINE__, "Store Part", "PARTS",
                    "Insert", k.Id());
    }
    if (sql != 0)
        return Db(s, r, sql, "Insert", k, __LINE__);
    if (storedOn)
        NoteStoredPart(storedOn, k.item, k.rep, k.part, storedColl.c_str());
    return 0;
}

namespace kqz::ls {

// The catalogue's entry: the three texts found behind the fixed part, each
// within the order; an order whose texts do not add up is answered 7220.
namespace {

// The three texts behind the store order's fixed part (foreign name,
// description, collection), each within the order; null where they do not add up.
void StoreTexts(const void *order, const void *(&fields)[3])
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    const auto *o = static_cast<const uint8_t *>(order);
    uint32_t at = kBody + kStForeignName;
    for (auto &f : fields) {
        f = nullptr;
        if (at + kLengthWord > h.ulLength)
            break;
        const uint32_t word = Get16(o + at);
        if (word < kLengthWord || at + word + 1 > h.ulLength)
            break;
        f = o + at;
        at += word + 1;
    }
}

} // namespace

APIRET StoreHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const void *fields[3] = {};
    StoreTexts(order, fields);
    return LLsStore(s, order, fields[0], fields[1], fields[2], reply, ppEnd);
}

} // namespace kqz::ls

namespace kqz::ls::part {

void TakeStoreAhead(LS_SESSION_DATA *s, const void *order)
{
    const void *fields[3] = {};
    StoreTexts(order, fields);
    const auto *b = static_cast<const uint8_t *>(order) + kBody;
    const int32_t length = static_cast<int32_t>(Get32(b + kStLength));
    if (b[kStType] != '2' || b[kStForeign] == '1' || length == 0)
        return;
    std::string collection;
    if (b[kStCollDefault] == '0' && !Variable(fields[2], kMaxCollection, collection))
        return; // refused at its turn
    // Defaults from the item's index class read the item's row, which an order
    // ahead of the store may make.
    const int16_t choice = s->control.sSMSChoice;
    const bool osFromClass = choice == 1 || choice == 3, collFromClass = choice == 1 || choice == 2;
    if ((b[kStServerDefault] == '1' && osFromClass) || (b[kStCollDefault] == '1' && collFromClass))
        return;
    const Key k = KeyOf(b);
    for (const Ahead &a : t_ahead)
        if (a.session == s && std::memcmp(a.key.item, k.item, kIdWidth) == 0 &&
            std::memcmp(a.key.rep, k.rep, kRepWidth) == 0 && a.key.part == k.part)
            return;
    // A part with a row is refused at its turn; its server must not be sent a second store of it.
    if (LdbSelectPart(s, k.item, k.rep, k.part) != kqz::sql::kNotFound)
        return;
    Ahead a;
    a.session = s;
    a.order = order;
    a.key = k;
    std::memcpy(a.serverName, b + kStServer, kServerWidth);
    Pad(a.collName, kMaxCollection, collection);
    a.resolveRc = LLsChkObjSMS(s, 1, static_cast<char>(b[kStServerDefault]), static_cast<char>(b[kStCollDefault]),
                               a.serverName, a.collName, k.item, &a.resolveSql, &a.e, &a.where);
    if (a.resolveRc == 0) {
        LBS_ORDER o;
        if (BuildStore(s, order, b, k.item, k, a.e, a.where, length, '2', o) == 0) {
            a.builtAt = o.lBuildTime;
            std::memcpy(a.object, o.achObjectName, sizeof a.object);
            std::memcpy(a.objectKey, o.achObjectKey, sizeof a.objectKey);
            a.rc = Exchange1(s, a.e, &o, sizeof o, a.x);
            a.exchanged = true;
        }
    }
    t_ahead.push_back(a);
}

void DropStoresAhead(LS_SESSION_DATA *s)
{
    for (const Ahead &a : t_ahead) {
        if (a.session != s || a.used || !a.exchanged || a.rc != 0)
            continue;
        // The entry, unless the session's servers were let go since (their sessions
        // ended, which undoes there what the unit left open).
        bool listed = false;
        for (PLNK l = s->pObjServSessions; l && !listed; l = l->pNext)
            listed = reinterpret_cast<const LS_OBJSERV_CACHE *>(l) == a.e;
        if (!listed)
            continue;
        int32_t osRc = 0;
        if (DeleteObject(s, a.e, a.where, a.object, a.objectKey, 0, &osRc) != 0)
            s->fRollbackPending = 1;
    }
    t_ahead.erase(std::remove_if(t_ahead.begin(), t_ahead.end(), [&](const Ahead &a) { return a.session == s; }),
                  t_ahead.end());
}

} // namespace kqz::ls::part
