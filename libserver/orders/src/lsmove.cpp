// The move order: a part's content moved from its object server to another
// server and collection, or copied into a cache server for the retrieve.
// The source server is told the target's network address and copies the
// part there; the part row then names the target and the source copy is
// deleted. A part without content has nothing to move: only its row changes.
//
// A cache copy changes nothing in the catalogue. The cache server's word at
// the end of the unit of work is not wanted for it, so the copy leaves the
// entries' used marks as they were before it: servers that took stores or
// deletes in the same unit of work are still told.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::ls;
using namespace kqz::ls::part;

constexpr const char *kSource = "KQZPLLMV";
constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr APIRET kRcBadAction = 7300, kRcActionNotServed = 7301, kRcWaitWithMove = 7302, kRcNetId = 7306,
                 kRcSameServer = 7315;

void Pad(char *dst, std::size_t width, const std::string &v)
{
    std::memset(dst, ' ', width);
    std::memcpy(dst, v.data(), std::min(v.size(), width));
}

// The answer's fields as a move reports them.
void CopyMoveAnswer(uint8_t *r, const LBS_REPLY &a)
{
    Put32(r + kValuesAt + 4, static_cast<uint32_t>(a.alValues[2]));
    for (int i = 0; i < 6; ++i)
        Put32(r + kValuesAt + 24 + 4 * i, static_cast<uint32_t>(a.alValues[3 + i]));
    Put32(r + 96, static_cast<uint32_t>(a.alValues[10]));
    Put16(r + 100, static_cast<uint16_t>(a.sValue));
    for (int i = 0; i < 6; ++i)
        Put32(r + kTimesAt + 4 * (i + 1), static_cast<uint32_t>(a.alTimes[i]));
}

} // namespace

namespace kqz::ls::part {

APIRET MovePart(LS_SESSION_DATA *s, const void *order, void *reply)
{
    const auto *b = static_cast<const uint8_t *>(order) + kBody;
    auto *r = static_cast<uint8_t *>(reply);
    const auto *h = static_cast<const LS_ORDER_HEADER *>(order);
    const char action = static_cast<char>(b[kRtType]);
    const bool wait = b[kMvWait] == '1';
    if (action == '1' || action == '2' || action == '3')
        return Fail(kSource, kRcActionNotServed, 0, s, __LINE__, std::string(1, action));
    if (action != kMoveAction && action != kCacheCopyAction)
        return Fail(kSource, kRcBadAction, 0, s, __LINE__, std::string(1, action));
    if (action == kMoveAction && wait)
        return Fail(kSource, kRcWaitWithMove, 0, s, __LINE__);
    const bool copy = action == kCacheCopyAction;

    char item[kIdWidth + 1] = {}, rep[kRepWidth + 1] = {};
    std::memcpy(item, b + kRtItem, kIdWidth);
    std::memcpy(rep, b + kRtRep, kRepWidth);
    const int32_t part = static_cast<int32_t>(Get32(b + kRtPart));
    const std::string key =
        std::string(item, kIdWidth) + " " + std::string(rep, kRepWidth) + " " + std::to_string(part);
    int32_t length = 0;
    char location[100] = {};
    int16_t osCode = 0, collCode = 0, flags = 0;
    int32_t sql = LdbSelectParts3(s, item, rep, part, &length, &osCode, &collCode, &flags, location);
    if (sql != 0) {
        reply::SetSecondary(r, sql);
        return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql),
                    s, __LINE__, "Move", "PARTS", key);
    }
    if (flags & kFlagPending)
        return Fail(kSource, LS_RC_ST_PENDING, 0, s, __LINE__, key);
    if (!(flags & kFlagManaged))
        return Fail(kSource, LS_RC_PART_FOREIGN, 0, s, __LINE__, "Move", key);
    const bool empty = flags & kFlagNoContent;

    char targetName[27] = {}, targetColl[45] = {};
    std::memcpy(targetName, b + kMvServer, kServerWidth);
    std::memcpy(targetColl, b + kMvColl, kMaxCollection);
    LS_OBJSERV_CACHE *target = nullptr, *source = nullptr;
    LS_OBJSERV_RESOLUTION to{}, from{};
    APIRET rc = LLsChkObjSMS(s, empty ? 0 : 1, static_cast<char>(b[kMvServerFlag]), static_cast<char>(b[kMvCollFlag]),
                             targetName, targetColl, item, &sql, &target, &to);
    if (rc != 0)
        return Fail(kSource, rc, static_cast<ULONG>(sql), s, __LINE__,
                    b[kMvServerFlag] == '0' ? TextField(b + kMvServer, kServerWidth) : "DEFAULT",
                    b[kMvCollFlag] == '0' ? TextField(b + kMvColl, kMaxCollection) : "DEFAULT", key);
    rc = LLsChkObjSMSByCode(s, empty ? 0 : 1, osCode, collCode, &source, &from);
    if (rc != 0)
        return Fail(kSource, rc, 0, s, __LINE__, std::to_string(osCode), std::to_string(collCode));
    if (to.sObjServCode == from.sObjServCode)
        return Fail(kSource, kRcSameServer, 0, s, __LINE__, key, std::to_string(to.sObjServCode));
    if (empty) {
        if (copy)
            return 0;
        sql = LdbUpdatePartsObjCodeAndLoc(s, item, rep, part, to.sObjServCode, to.sCollCode, location,
                                          FreshStamp().c_str());
        if (sql != 0) {
            reply::SetSecondary(r, sql);
            return Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "Move", "PARTS", key);
        }
        return 0;
    }

    LBS_PAIR_ORDER o;
    std::memset(&o, ' ', sizeof o);
    LsWriteOrderHeader(&o.hdr, sizeof o, h->usOrderNum, Wire(ObjServCode::kMove));
    o.lBuildTime = static_cast<int32_t>(Stopwatch());
    std::memcpy(o.achClientValue, s->patron.achDaemonAddress, sizeof o.achClientValue);
    std::memcpy(o.achTimestamp, copy ? reinterpret_cast<const char *>(b + kRtChanged) : s->control.achTimestamp,
                sizeof o.achTimestamp);
    Pad(o.achPatron, sizeof o.achPatron, TextField(s->patron.szUserName, sizeof s->patron.szUserName));
    Pad(o.achWorkstation, sizeof o.achWorkstation, TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation));
    o.chMode = copy ? (wait ? '2' : '0') : '1';
    char name[44];
    if (BlobName(item, rep, part, name) != 0)
        return Fail(kSource, LS_RC_BLOB_NAME, 0, s, __LINE__, key);
    if (flags & kFlagForeignName) {
        char foreign[45] = {};
        sql = LdbSelectPartsForeignName(s, item, rep, part, foreign);
        if (sql != 0)
            return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE,
                        static_cast<ULONG>(sql), s, __LINE__, "FOREIGNPARTSNMS", key);
        std::memcpy(name, foreign, sizeof name);
    }
    std::memcpy(o.achSrcObjectName, name, sizeof name);
    o.lSrcLength = length;
    std::memcpy(o.achSrcObjServValue, source->achValue, sizeof o.achSrcObjServValue);
    Pad(o.achSrcCollection, sizeof o.achSrcCollection, from.szCollName);
    o.lSrcNumber = 0;
    std::memcpy(o.achTgtObjectName, name, sizeof name);
    o.lTgtLength = length;
    Pad(o.achReserved6, sizeof o.achReserved6, "KQZM");
    std::memcpy(o.achTgtObjServValue, target->achValue, sizeof o.achTgtObjServValue);
    Pad(o.achTgtCollection, sizeof o.achTgtCollection, to.szCollName);
    if (b[kMvStorFlag] == '1')
        std::memcpy(o.achTgtStorageClass, b + kMvStor, kClassWidth);
    if (b[kMvMgmtFlag] == '1')
        std::memcpy(o.achTgtMgmtClass, b + kMvMgmt, kClassWidth);
    o.lTgtRetention = b[kMvRetFlag] == '1' ? static_cast<int32_t>(Get32(b + kMvRet)) : 0;
    // The source server reaches the target by its network address.
    const std::string targetServer = TextField(target->szName, sizeof target->szName);
    char netType = '0', netId[ISO_NETID_LEN + 1] = {}, second[ISO_NETPARM_LEN + 1] = {};
    // A server the network table does not name is one of this machine's, which
    // the source reaches by its name alone.
    if (const APIRET net = IsoGetNetID(s->hIsoConnection, targetServer.c_str(), &netType, netId, second);
        net == ISO_RC_NOT_IN_TABLE) {
        netType = '0';
        netId[0] = second[0] = '\0';
    } else if (net != 0) {
        return Fail(kSource, kRcNetId, net, s, __LINE__, targetServer);
    }
    o.chTgtNetType = netType;
    o.chPassThrough = static_cast<char>(b[kRtPass]);
    Pad(o.achTgtNetName, sizeof o.achTgtNetName, netId);
    Pad(o.achTgtNodeId, sizeof o.achTgtNodeId, second);
    Pad(o.achTgtServer, sizeof o.achTgtServer, targetServer);
    o.sReserved8 = 0;

    const int32_t wasUsed = source->fUsed;
    Put32(r + kBuiltAt, static_cast<uint32_t>(o.lBuildTime));
    Exchange x{kSource, "Move Part", Wire(ObjServCode::kMoveReply)};
    x.unread = copy && !wait;
    rc = Exchange1(s, source, &o, sizeof o, x);
    if (x.answered && !x.unread) {
        Put32(r + kAnsweredAt, x.answeredAt);
        if (rc != LS_RC_OS_REPLY_CODE)
            CopyMoveAnswer(r, x.answer);
        // The move's second return code fails it as the first does.
        if (rc == 0 && kqz::oswire::MoveTargetCode(x.answer) != 0)
            rc = Fail(kSource, LS_RC_OS_RESULT, static_cast<ULONG>(kqz::oswire::MoveTargetCode(x.answer)), s, __LINE__,
                      key);
    }
    if (copy) {
        if (rc == 0)
            source->fUsed = wasUsed;
        return rc;
    }
    if (rc != 0)
        return rc;
    target->fUsed = 1;
    NoteOtherWork(source);
    NoteOtherWork(target);
    sql =
        LdbUpdatePartsObjCodeAndLoc(s, item, rep, part, to.sObjServCode, to.sCollCode, location, FreshStamp().c_str());
    if (sql != 0) {
        reply::SetSecondary(r, sql);
        return Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "Move", "PARTS", key);
    }
    int32_t osRc = 0;
    rc = DeletePart(s, source, from, item, rep, part, static_cast<uint16_t>(0x02 | (flags & kFlagForeignName)), &osRc);
    reply::SetObjServResult(r, osRc);
    return rc;
}

} // namespace kqz::ls::part

namespace kqz::ls {

APIRET MoveHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, Wire(ReplyCode::kMoveBlobs), ppEnd);
    if (h.ulLength < kBody + kRtLeast)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    return part::MovePart(s, order, reply);
}

} // namespace kqz::ls
