// The storage attributes of a part for static query 10: the catalogue knows
// where a part is kept but not how; the object server that keeps it is asked
// (1845, answered 1854) and its answer goes into the query's one row. The
// part is named to the server as the server knows it: by its foreign name
// when it was stored under one, else by its blob name.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllqry.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace kqz::ls;
using kqz::ls::part::BlobName;
using kqz::ls::part::Converse;
using kqz::ls::part::Exchange;
using kqz::ls::part::Stopwatch;

constexpr const char *kSource = "KQZPLLQO";
constexpr const char *kLabel = "Query Obj Info";
constexpr uint32_t kObjectWidth = 44;

// Where the exchange's facts go in the static query's reply.
constexpr uint32_t kBuiltAt = 110, kAnsweredAt = 138;
constexpr uint32_t kCodesAt[] = {48, 56, 60, 64}; // the answer's codes at +44, +48, +52, +56
constexpr uint32_t kLastCodeAt = 100;             // its 16-bit code at +64
constexpr uint32_t kReceivedAt = 114, kSentAt = 134;

// The part key in a row, and the answer's fields in it: text and binary rows.
struct RowPlaces {
    uint32_t partNum;
    uint32_t mgmt, storage, data, retention, retrieve, availability, expires, lastRef, lastTrans, objectName;
};
constexpr RowPlaces kTextRow{24, 110, 118, 126, 134, 145, 156, 173, 199, 225, 251};
constexpr RowPlaces kBinaryRow{24, 88, 96, 104, 112, 116, 120, 126, 152, 178, 204};
constexpr uint32_t kItemAt = 0, kRepAt = 16, kNumberText = 11, kClassWidth = 8, kStampWidth = 26;
constexpr char kMidnight[] = "-00.00.00.000000";
constexpr uint32_t kDateWidth = 10;

void PutNumber(uint8_t *at, bool text, int32_t v)
{
    if (!text) {
        Put32(at, static_cast<uint32_t>(v));
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%11ld", static_cast<long>(v));
    std::memcpy(at, buf, kNumberText);
}

// The query-object order for the part on the server's entry.
APIRET BuildOrder(LS_SESSION_DATA *s, const LS_PART_STATE &p, const LS_OBJSERV_CACHE &e, const char *collection,
                  LBS_SMS_ORDER &o)
{
    std::memset(&o, ' ', sizeof o);
    LsWriteOrderHeader(&o.hdr, sizeof o, 0, Wire(ObjServCode::kQuery));
    o.lBuildTime = static_cast<int32_t>(Stopwatch());
    std::memcpy(o.achClientValue, s->patron.achDaemonAddress, sizeof o.achClientValue);
    o.lReserved1 = 0;
    std::memcpy(o.achLibTimestamp, s->control.achTimestamp, sizeof o.achLibTimestamp);
    const std::string patron = TextField(s->patron.szUserName, sizeof s->patron.szUserName);
    const std::string ws = TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation);
    std::memcpy(o.achPatron, patron.data(), std::min(patron.size(), sizeof o.achPatron));
    std::memcpy(o.achWorkstation, ws.data(), std::min(ws.size(), sizeof o.achWorkstation));
    o.sReserved2 = 0;
    o.chOption = '0';
    const std::string item(p.achItemId, sizeof p.achItemId);
    if (p.sFlags & part::kFlagForeignName) {
        char id[17] = {}, rep[9] = {}, foreign[kObjectWidth + 1] = {};
        std::memcpy(id, p.achItemId, sizeof p.achItemId);
        std::memcpy(rep, p.achRepType, sizeof p.achRepType);
        const int32_t sql = LdbSelectPartsForeignName(s, id, rep, p.lPartNum, foreign);
        if (sql != 0)
            return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE,
                        static_cast<ULONG>(sql), s, __LINE__, kLabel, "FOREIGNPRTNAMES", "Select", item);
        std::memset(o.achObjectName, ' ', sizeof o.achObjectName);
        std::memcpy(o.achObjectName, foreign, strnlen(foreign, sizeof o.achObjectName));
    } else if (BlobName(p.achItemId, p.achRepType, p.lPartNum, o.achObjectName) != 0) {
        return Fail(kSource, LS_RC_BLOB_NAME, 0, s, __LINE__, kLabel, item);
    }
    std::memcpy(o.achObjServValue, e.achValue, sizeof o.achObjServValue);
    const std::size_t n = strnlen(collection, sizeof o.achCollection);
    std::memcpy(o.achCollection, collection, n);
    o.lValue = 0;
    o.sReserved6 = 0;
    return 0;
}

} // namespace

namespace kqz::ls::part {

APIRET ContentStamp(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const char *collection, const char *item, const char *rep,
                    int32_t part, int16_t flags, std::string *stamp, int32_t *osRc)
{
    *osRc = 0;
    stamp->clear();
    LS_PART_STATE p{};
    std::memcpy(p.achItemId, item, sizeof p.achItemId);
    std::memcpy(p.achRepType, rep, sizeof p.achRepType);
    p.lPartNum = part;
    p.sFlags = flags;
    LBS_SMS_ORDER o;
    if (const APIRET c = BuildOrder(s, p, *e, collection, o))
        return c;
    uint8_t sent[sizeof o];
    LsEncodeLbsSmsOrder(&o, sent);
    Exchange x{kSource, kLabel, Wire(ObjServCode::kQueryReply)};
    uint8_t body[sizeof(LBS_SMS_REPLY)];
    if (const APIRET c = Converse(s, e, sent, sizeof sent, x, body, sizeof body); c != 0 || !x.answered)
        return c != 0 ? c : LS_RC_OS_UNPACK;
    LBS_SMS_REPLY a;
    LsDecodeLbsSmsReply(body, &a);
    if (a.hdr.usCode != Wire(ObjServCode::kQueryReply))
        return Fail(kSource, LS_RC_OS_REPLY_CODE, 0, s, __LINE__, kLabel, std::to_string(a.hdr.usCode));
    if (a.hdr.usOrderNum != o.hdr.usOrderNum)
        return Fail(kSource, LS_RC_OS_ORDER_NUMBER, 0, s, __LINE__, kLabel,
                    std::to_string(o.hdr.usOrderNum) + " " + std::to_string(a.hdr.usOrderNum));
    if (LS_SMS_RESULT(&a) != 0) {
        *osRc = LS_SMS_RESULT(&a);
        return Fail(kSource, LS_RC_OS_RESULT, static_cast<ULONG>(*osRc), s, __LINE__, kLabel, std::to_string(*osRc));
    }
    stamp->assign(a.achContentStamp, sizeof a.achContentStamp);
    return 0;
}

} // namespace kqz::ls::part

extern "C" {

KQZAPI APIRET LLsQueryObjInfo(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    auto *r = static_cast<uint8_t *>(pReply);
    const bool text = static_cast<const uint8_t *>(pOrder)[21] == '1';
    int32_t rc = 0, secondary = 0;
    uint32_t width = 0, rows = 0;
    const uint8_t *first = nullptr;
    if (LLsParseSearchReply(s, r, Get32(r), &rc, &secondary, 0, nullptr, nullptr, nullptr, &width, &rows, &first) !=
            0 ||
        rc != 0 || rows != 1)
        return Answered(r, LS_RC_INTERNAL);
    auto *row = const_cast<uint8_t *>(first);
    const RowPlaces &at = text ? kTextRow : kBinaryRow;
    if (width < at.objectName + kObjectWidth)
        return Answered(r, LS_RC_INTERNAL);
    int32_t number = 0;
    if (text) {
        char digits[kNumberText + 1] = {};
        std::memcpy(digits, row + at.partNum, kNumberText);
        number = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
    } else {
        number = static_cast<int32_t>(Get32(row + at.partNum));
    }
    LS_PART_STATE p;
    if (const APIRET c = LLsCheckPartForSMS(s, reinterpret_cast<const char *>(row + kItemAt),
                                            reinterpret_cast<const char *>(row + kRepAt), number, &p))
        return Answered(r, c);
    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION where{};
    if (const APIRET c = LLsChkObjSMSByCode(s, 1, p.sObjServ, p.sColl, &e, &where))
        return Answered(r,
                        Fail(kSource, c, 0, s, __LINE__, kLabel, std::to_string(p.sObjServ), std::to_string(p.sColl)));
    LBS_SMS_ORDER o;
    if (const APIRET c = BuildOrder(s, p, *e, where.szCollName, o))
        return Answered(r, c);
    Put32(r + kBuiltAt, static_cast<uint32_t>(o.lBuildTime));
    uint8_t sent[sizeof o];
    LsEncodeLbsSmsOrder(&o, sent);
    Exchange x{kSource, kLabel, Wire(ObjServCode::kQueryReply)};
    uint8_t body[sizeof(LBS_SMS_REPLY)];
    if (const APIRET c = Converse(s, e, sent, sizeof sent, x, body, sizeof body); c != 0 || !x.answered)
        return Answered(r, c != 0 ? c : LS_RC_OS_UNPACK);
    Put32(r + kAnsweredAt, x.answeredAt);
    LBS_SMS_REPLY a;
    LsDecodeLbsSmsReply(body, &a);
    if (a.hdr.usCode != Wire(ObjServCode::kQueryReply))
        return Answered(r, Fail(kSource, LS_RC_OS_REPLY_CODE, 0, s, __LINE__, kLabel, std::to_string(a.hdr.usCode)));
    for (std::size_t i = 0; i < std::size(kCodesAt); ++i)
        Put32(r + kCodesAt[i], static_cast<uint32_t>(a.alValues[i]));
    reply::SetSecondary(r, a.alValues[4]);
    Put16(r + kLastCodeAt, static_cast<uint16_t>(a.sValue));
    Put32(r + kReceivedAt, static_cast<uint32_t>(a.alTimes[0]));
    Put32(r + kSentAt, static_cast<uint32_t>(a.alTimes[1]));
    if (a.hdr.usOrderNum != o.hdr.usOrderNum)
        return Answered(r, Fail(kSource, LS_RC_OS_ORDER_NUMBER, 0, s, __LINE__, kLabel,
                                std::to_string(o.hdr.usOrderNum) + " " + std::to_string(a.hdr.usOrderNum)));
    if (LS_SMS_RESULT(&a) != 0)
        return Answered(r, Fail(kSource, LS_RC_OS_RESULT, static_cast<ULONG>(LS_SMS_RESULT(&a)), s, __LINE__, kLabel,
                                std::to_string(LS_SMS_RESULT(&a))));

    std::memcpy(row + at.mgmt, a.aachClasses[1], kClassWidth);
    std::memcpy(row + at.storage, a.aachClasses[0], kClassWidth);
    std::memcpy(row + at.data, a.aachClasses[2], kClassWidth);
    PutNumber(row + at.retention, text, a.lValue);
    PutNumber(row + at.retrieve, text, a.alNumbers[1]);
    PutNumber(row + at.availability, text, a.alNumbers[2]);
    std::memcpy(row + at.expires, a.aachStamps[0], kStampWidth);
    std::memcpy(row + at.lastRef, a.aachStamps[2], kStampWidth);
    std::memcpy(row + at.lastTrans, a.aachStamps[1], kStampWidth);
    // A transfer the server dates only happened, as far as anyone can tell, at midnight.
    uint8_t *last = row + at.lastTrans;
    if (last[kDateWidth] == 0 || last[kDateWidth] == ' ')
        std::memcpy(last + kDateWidth, kMidnight, sizeof kMidnight - 1);
    std::memcpy(row + at.objectName, a.achObjectName, kObjectWidth);
    if (x.freeFailed)
        return Answered(r, LS_RC_OS_FREE);
    return Answered(r, 0);
}

} // extern "C"
