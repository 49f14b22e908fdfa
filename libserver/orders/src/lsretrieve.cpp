// The retrieve orders: one document part sent by the object server that
// keeps it straight to the client's request daemon, asked for by item id,
// by a name a patron gave the item, or by the item's name. The library
// server finds the part row, tells the server where the daemon waits and
// answers the client with the part's length and changed time stamp; a client
// whose copy is current can be answered without the server at all.
//
// A retrieve by name is checked against the item the name resolves to: the
// pipeline cannot know that item, so these orders are checked here, once the
// item is found and before anything of it is answered.
#include "kqz/ascii.h"
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

using namespace kqz::ls;
using namespace kqz::ls::part;

constexpr const char *kSource = "KQZPLLRT";
constexpr char kCacheCopyFrom = '4';
constexpr char kFromCache = '7';        // mode 1 of an order that asks a cache server
constexpr int32_t kCacheEnabled = 0x02; // of the control row's flags
constexpr int16_t kCacheServer = 0x01;  // of an object server's flags

void Text(uint8_t *r, uint32_t at, const std::string &v, uint32_t width)
{
    std::memset(r + at, ' ', width);
    std::memcpy(r + at, v.data(), std::min<std::size_t>(v.size(), width));
}

// The reply as it stands before anything was found.
void StartRetrieveReply(const uint8_t *b, uint8_t *r)
{
    std::memcpy(r + kRrItem, b + kRtItem, kIdWidth);
    std::memcpy(r + kRrRep, b + kRtRep, kRepWidth);
    std::memcpy(r + kRrPart, b + kRtPart, 4);
    Put16(r + kRrZero, 0);
    Text(r, kRrNa1, "Not applicable", kIdWidth);
    Text(r, kRrNa2, "Not applicable", kStampWidth);
    r[kRrCurrent] = '0';
    Text(r, kRrNow, kPutTimestamp, kStampWidth);
    Text(r, kRrChanged, kPutTimestamp, kStampWidth);
    Text(r, kRrNa3, "Not applicable", kStampWidth);
    Text(r, kRrNa4, "Not applicable", kStampWidth);
    Put32(r + kRrZero2, 0);
    r[kRrFlag] = '0';
    Text(r, kRrNotAppl, "Not Appl", 30);
    Put32(r + kRrLength, 0);
    Text(r, kRrNa5, "Not applicable", kStampWidth);
    r[kRrFlag2] = '0';
    for (uint32_t i = 0; i < 4; ++i)
        Put16(r + kRrVariables + kLengthWord * i, kLengthWord);
}

// The three variable texts behind the fixed part, each within the order;
// false when one's length word is outside 2 to its limit + 2 (*code its code).
bool Texts(const uint8_t *o, uint32_t length, std::string (&out)[3], APIRET *code)
{
    static constexpr uint32_t kMax[3] = {kMaxName, kMaxDirectory, kMaxItemName};
    static constexpr APIRET kCode[3] = {LS_RC_RT_NAME_LENGTH, LS_RC_RT_DIR_LENGTH, LS_RC_RT_LABEL_LENGTH};
    uint32_t at = kBody + kRtName;
    for (int i = 0; i < 3; ++i) {
        *code = kCode[i];
        if (at + kLengthWord > length)
            return false;
        const uint32_t word = Get16(o + at);
        if (word < kLengthWord || word - kLengthWord > kMax[i] || at + word > length)
            return false;
        out[i].assign(reinterpret_cast<const char *>(o + at + kLengthWord), word - kLengthWord);
        out[i].resize(strnlen(out[i].c_str(), out[i].size()));
        at += word + 1;
    }
    return true;
}

APIRET Db(LS_SESSION_DATA *s, uint8_t *r, int32_t sql, const std::string &what, const std::string &key, ULONG line)
{
    reply::SetSecondary(r, sql);
    return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql), s,
                line, "Retrieve Part", what, key);
}

} // namespace

extern "C" KQZAPI APIRET LLsRetrieve(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    const uint8_t *b = o + kBody;
    auto *r = static_cast<uint8_t *>(pReply);
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    const uint16_t replyCode = h.usCode == Wire(OrderCode::kRetrieveByName)    ? Wire(ReplyCode::kRetrieveByName)
                               : h.usCode == Wire(OrderCode::kRetrieveByLabel) ? Wire(ReplyCode::kRetrieveByLabel)
                                                                               : Wire(ReplyCode::kRetrieve);
    StartReply(pOrder, r, kRrReplyLength, replyCode, ppEnd);
    if (h.ulLength < kBody + kRtLeast)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    StartRetrieveReply(b, r);

    const char asked = static_cast<char>(b[kRtType]);
    const bool cacheCopy = asked >= kCacheCopyFrom && asked <= '6';
    const char type = cacheCopy ? static_cast<char>(asked - 4) : asked;
    if (type < '0' || type > '3')
        return Fail(kSource, LS_RC_RT_TYPE, 0, s, __LINE__, std::string(1, asked));
    std::string texts[3];
    if (APIRET code = 0; !Texts(o, h.ulLength, texts, &code))
        return Fail(kSource, code, 0, s, __LINE__);

    char item[kIdWidth + 1] = {};
    std::memcpy(item, b + kRtItem, kIdWidth);
    if (h.usCode != Wire(OrderCode::kRetrieve)) {
        int32_t sql = 0;
        if (h.usCode == Wire(OrderCode::kRetrieveByName)) {
            int32_t owner = s->patron.lPatronNumber;
            if (b[kRtOwnerFlag] == '1') {
                const std::string name = TextField(b + kRtOwner, kPatronWidth);
                sql = LdbSelectPatronsUserID(s, name.c_str(), &owner);
                if (sql != 0)
                    return Db(s, r, sql, "PATRONS", name, __LINE__);
            }
            sql = LdbSelectNamedItem(s, owner, texts[0].c_str(), texts[1].c_str(), item);
            if (sql != 0)
                return Db(s, r, sql, "NAMES", texts[0], __LINE__);
        } else {
            sql = LdbSelectItemByItemName(s, texts[2].c_str(), item);
            if (sql != 0)
                return Db(s, r, sql, "ITEMS", texts[2], __LINE__);
        }
        uint8_t privs[50];
        int32_t secondary = 0;
        const APIRET rc =
            LLsCheckAccess(s, item, 0, 0, 0, h.usCode, asked, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, privs, &secondary);
        if (rc != 0 && rc != LS_RC_CONDITION) {
            reply::SetSecondary(r, secondary);
            return Fail(kSource, rc, static_cast<ULONG>(secondary), s, __LINE__, std::to_string(h.usCode),
                        std::string(1, asked), std::string(item, kIdWidth));
        }
        std::memcpy(r + kRrItem, item, kIdWidth);
    }
    char rep[kRepWidth + 1] = {};
    std::memcpy(rep, b + kRtRep, kRepWidth);
    for (int i = 0; i < static_cast<int>(kRepWidth); ++i)
        rep[i] = kqz::AsciiUpper(rep[i]);
    const int32_t part = static_cast<int32_t>(Get32(b + kRtPart));
    {
        char now[kStampWidth];
        LLsCurTimeStamp(now);
        std::memcpy(r + kRrNow, now, kStampWidth);
    }
    if (type == '3')
        return 0;

    int32_t length = 0;
    char changed[kStampWidth + 1] = {}, location[100] = {};
    int16_t osCode = 0, collCode = 0, flags = 0;
    const int32_t sql = LdbSelectParts4(s, item, rep, part, &length, changed, &osCode, &collCode, &flags, location);
    if (sql != 0)
        return Db(s, r, sql, "PARTS", std::string(item, kIdWidth), __LINE__);
    std::memcpy(r + kRrChanged, changed, kStampWidth);
    Put32(r + kRrLength, static_cast<uint32_t>(length));
    const std::string key =
        std::string(item, kIdWidth) + " " + std::string(rep, kRepWidth) + " " + std::to_string(part);
    if (!(flags & kFlagManaged))
        return Fail(kSource, LS_RC_PART_FOREIGN, 0, s, __LINE__, "Retrieve", key);
    if (flags & kFlagNoContent)
        return Fail(kSource, LS_RC_RT_NO_CONTENT, 0, s, __LINE__, key);
    if (flags & kFlagPending)
        return Fail(kSource, LS_RC_ST_PENDING, 0, s, __LINE__, key);
    if (b[kRtCompare] == '1') {
        const bool current = std::memcmp(b + kRtChanged, changed, kStampWidth) == 0;
        r[kRrCurrent] = current ? '1' : '0';
        if (current)
            return 0;
    }

    // The object-server retrieve order for a server and the collection it is told.
    char blob[44];
    if (BlobName(item, rep, part, blob) != 0)
        return Fail(kSource, LS_RC_BLOB_NAME, 0, s, __LINE__, key);
    char objectName[44];
    std::memcpy(objectName, blob, sizeof objectName);
    if (flags & kFlagForeignName) {
        char foreign[45] = {};
        const int32_t fsql = LdbSelectPartsForeignName(s, item, rep, part, foreign);
        if (fsql != 0)
            return Db(s, r, fsql, "FOREIGNPARTSNMS", key, __LINE__);
        std::memcpy(objectName, foreign, sizeof objectName);
    }
    auto build = [&](LBS_ORDER &x, const LS_OBJSERV_CACHE &to, const char *collection, char mode1, char mode2) {
        StartOrder(s, x, h.usOrderNum, Wire(ObjServCode::kRetrieve));
        std::memcpy(x.achClientValue, b + kRtClient, sizeof x.achClientValue);
        x.chMode1 = mode1;
        x.chMode2 = mode2;
        std::memcpy(x.achObjectName, objectName, sizeof x.achObjectName);
        std::memcpy(x.achObjectKey, blob, sizeof x.achObjectKey);
        x.lObjectLength = length;
        std::memcpy(x.achObjTimestamp, changed, sizeof x.achObjTimestamp);
        std::memcpy(x.achObjServValue, to.achValue, sizeof x.achObjServValue);
        x.achAction[0] = '1';
        Text(reinterpret_cast<uint8_t *>(x.achCollection), 0, TextField(collection, sizeof x.achCollection),
             sizeof x.achCollection);
        // The daemon's address passes through as the client's daemon wrote it.
        x.chNetType = static_cast<char>(b[kRtNetType]);
        x.chPassThrough = static_cast<char>(b[kRtPass]);
        std::memcpy(x.achNetName, b + kRtNetName, kNetNameWidth);
        std::memcpy(x.achNodeId, b + kRtNode, kNodeWidth);
        std::memcpy(x.achEndpoint, b + kRtEndpoint, kEndpointWidth);
    };
    // The answer of an exchange into the reply.
    auto answer = [&](const Exchange &ex, const LBS_ORDER &x, APIRET rc) {
        Put32(r + kBuiltAt, static_cast<uint32_t>(x.lBuildTime));
        if (!ex.answered)
            return;
        Put32(r + kAnsweredAt, ex.answeredAt);
        if (rc != LS_RC_OS_REPLY_CODE)
            CopyAnswer(r, ex.answer);
        reply::SetSecondary(r, ServerCode(ex.answer));
    };

    // The patron's default server may be a cache: asked first, and given a
    // copy of a part it lacks once the part was delivered from its own server.
    const int16_t cacheOs = s->patron.sDefaultObjServer, cacheColl = s->patron.sDefaultCollection;
    std::string cacheName;
    if ((s->control.flControlFlags & kCacheEnabled) && osCode != cacheOs) {
        char name[27] = {}, sysid[9] = {}, txn[9] = {}, hlq[9] = {};
        int16_t osFlags = 0;
        if (LdbSelectObjectServer3(s, cacheOs, name, sysid, txn, hlq, &osFlags) == 0 && (osFlags & kCacheServer))
            cacheName = TextField(name, 26);
    }
    auto copyToCache = [&](char wait) {
        char collection[45] = {};
        if (LdbSelectCollectionByCode(s, cacheOs, cacheColl, collection) != 0)
            return static_cast<APIRET>(LS_RC_OS_COLLECTION);
        std::string move(reinterpret_cast<const char *>(o), h.ulLength);
        auto *m = reinterpret_cast<uint8_t *>(move.data()) + kBody;
        m[kRtType] = static_cast<uint8_t>(kCacheCopyAction);
        std::memcpy(m + kRtChanged, changed, kStampWidth);
        m[kMvWait] = static_cast<uint8_t>(wait);
        m[kMvServerFlag] = '0';
        Text(m, kMvServer, cacheName, kServerWidth);
        m[kMvCollFlag] = '0';
        Text(m, kMvColl, TextField(collection, kMaxCollection), kMaxCollection);
        m[kMvMgmtFlag] = m[kMvStorFlag] = m[kMvRetFlag] = '0';
        uint8_t scratch[LS_GENERIC_REPLY_LENGTH] = {};
        return MovePart(s, move.data(), scratch);
    };
    bool copyAfter = false;
    if (!cacheName.empty() && cacheCopy)
        return copyToCache('1');
    LS_OBJSERV_CACHE *ce = nullptr;
    int32_t cacheWasUsed = 0;
    if (!cacheName.empty()) {
        LS_OBJSERV_RESOLUTION cw{};
        char own[45] = {};
        if (LLsChkObjSMSByCode(s, 1, cacheOs, cacheColl, &ce, &cw) == 0 &&
            LdbSelectCollectionByCode(s, osCode, collCode, own) == 0) {
            cacheWasUsed = ce->fUsed;
            LBS_ORDER x;
            build(x, *ce, own, kFromCache, '0');
            Exchange ex{kSource, "Retrieve Part", Wire(ObjServCode::kRetrieveReply)};
            const APIRET rc = Exchange1(s, ce, &x, sizeof x, ex);
            // An attempt that fails leaves the reply as it was.
            if (rc == 0) {
                answer(ex, x, rc);
                return 0;
            }
            copyAfter = rc == LS_RC_OS_RESULT && ServerCode(ex.answer) == LS_OS_NOT_HELD;
        }
    }

    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION where{};
    if (const APIRET rc = LLsChkObjSMSByCode(s, 1, osCode, collCode, &e, &where); rc != 0)
        return Fail(kSource, rc, 0, s, __LINE__, std::to_string(osCode), std::to_string(collCode));
    LBS_ORDER x;
    build(x, *e, where.szCollName, type, cacheCopy ? '1' : '0');
    Exchange ex{kSource, "Retrieve Part", Wire(ObjServCode::kRetrieveReply)};
    ex.alsoGood = type == '1' ? 9936 : type == '2' ? 9937 : 0;
    const APIRET rc = Exchange1(s, e, &x, sizeof x, ex);
    answer(ex, x, rc);
    // The cache's copy is made without waiting and never changes the answer;
    // once made, the cache server is not told the end of the unit for it.
    if (rc == 0 && copyAfter && copyToCache('0') == 0 && ce)
        ce->fUsed = cacheWasUsed;
    return rc;
}

namespace kqz::ls {

APIRET RetrieveHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return LLsRetrieve(s, order, reply, ppEnd);
}

} // namespace kqz::ls
