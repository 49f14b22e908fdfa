// Part locations and storage information: the two orders that keep the
// catalogue's record of where a part lives in step with the object servers.
//
// Update part location is how an object server reports that content it knows
// under an object name now lives on another server or collection: only the
// part's row changes, nothing is sent anywhere. Whoever may send it can
// repoint any part, so it is never allowed to the public patron, whose
// password is everyone's (the pipeline's access rule); the object servers
// log on as a patron of their own.
//
// Update storage information asks the server that keeps a part to change the
// part's storage values, and only after the server agreed does the row name
// a new collection. The server took part in the unit of work, so its entry is
// marked used and the end of the transaction tells it the outcome. Both
// refuse a part whose replace is still under way in an open unit of work.
#include "kqz/ascii.h"
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzllloc.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using namespace kqz::ls;
namespace loc = kqz::ls::loc;
using kqz::ls::part::BlobName;
using kqz::ls::part::Converse;
using kqz::ls::part::Exchange;
using kqz::ls::part::Stopwatch;

constexpr const char *kSourceLoc = "KQZPLLUP";
constexpr const char *kSourceSms = "KQZPLLUS";
constexpr const char *kLabelLoc = "Update Part Loc";
constexpr const char *kLabelSms = "Update SMS Info";
constexpr const char *kLabelLocState = "Update Location";
constexpr const char *kForeignTable = "FOREIGNPRTNAMES";
constexpr uint32_t kObjectWidth = loc::kObjectWidth;

// Where the answer's fields go in the generic reply (the built and answered
// times are the part orders' own places).
constexpr uint32_t kValuesAt = part::kValuesAt;
constexpr uint32_t kTimesAt = part::kTimesAt;
constexpr uint32_t kReplyFirst = kValuesAt + 4, kReplyResult = kValuesAt + 12, kReplyThird = kValuesAt + 16,
                   kReplyFourth = kValuesAt + 20, kReplyReceived = kTimesAt + 4, kReplySent = kTimesAt + 24;
// The reply header's field at +8 and the name field the stamp goes to.
constexpr uint32_t kMarkAt = offsetof(LS_ORDER_HEADER, usReserved);
constexpr uint32_t kNameAt = offsetof(LS_GENERIC_REPLY, achName);

void Pad(char *dst, std::size_t width, const std::string &v)
{
    std::memset(dst, ' ', width);
    std::memcpy(dst, v.data(), std::min(v.size(), width));
}

std::string Item(const LS_PART_STATE &p)
{
    return std::string(p.achItemId, sizeof p.achItemId);
}
std::string Rep(const LS_PART_STATE &p)
{
    return std::string(p.achRepType, sizeof p.achRepType);
}

// The part's row by its key: 0, 7671, 7670 (reported with the label).
APIRET ReadPart(LS_SESSION_DATA *s, const char *source, const char *label, LS_PART_STATE &p)
{
    char item[sizeof p.achItemId + 1] = {}, rep[sizeof p.achRepType + 1] = {};
    std::memcpy(item, p.achItemId, sizeof p.achItemId);
    std::memcpy(rep, p.achRepType, sizeof p.achRepType);
    const int32_t sql =
        LdbSelectParts5(s, item, rep, p.lPartNum, p.achChanged, &p.sObjServ, &p.sColl, &p.sFlags, p.szLocation);
    if (sql == 0)
        return 0;
    return Fail(source, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql), s,
                __LINE__, label, "PARTS", "Select5", Item(p));
}

// What both orders refuse of a part: an update under way, content not kept by an object server.
APIRET CheckState(LS_SESSION_DATA *s, const char *source, const char *label, const LS_PART_STATE &p)
{
    const std::string number = std::to_string(p.lPartNum);
    if (p.sFlags & part::kFlagPending)
        return Fail(source, LS_RC_ST_PENDING, 0, s, __LINE__, Item(p), Rep(p), number);
    if (!(p.sFlags & part::kFlagManaged))
        return Fail(source, LS_RC_PART_FOREIGN, 0, s, __LINE__, label, Item(p), Rep(p), number);
    return 0;
}

// Starts the reply and checks that the order is as long as its layout, whoever calls.
APIRET Begin(LS_SESSION_DATA *s, const void *order, void *reply, uint16_t code, uint32_t end, const char *source,
             const char *label)
{
    const LS_ORDER_HEADER h = StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, code, nullptr);
    if (h.ulLength < loc::kBody + end)
        return Fail(source, LS_RC_BAD_LENGTHS, 0, s, __LINE__, label, std::to_string(h.ulLength));
    return 0;
}

} // namespace

extern "C" {

KQZAPI APIRET LLsFindPartOfObject(LS_SESSION_DATA *pSession, const char *pchObjectName, LS_PART_STATE *pPart)
{
    if (!pSession || !pchObjectName || !pPart)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    std::memset(pPart, 0, sizeof *pPart);
    const std::string name = TextField(pchObjectName, kObjectWidth);
    char blob[kObjectWidth + 1] = {};
    std::memcpy(blob, name.data(), name.size());
    uint32_t number = 0;
    uint16_t version = 0;
    if (LLsExtractPartFromBlobName(blob, pPart->achItemId, pPart->achRepType, &number, &version) == 0) {
        pPart->lPartNum = static_cast<int32_t>(number);
    } else {
        // Not a blob name: perhaps the server's own name for a part.
        char foreign[kObjectWidth + 1] = {};
        Pad(foreign, kObjectWidth, name);
        const int32_t sql =
            LdbGetPartFromForeignName(s, foreign, pPart->achItemId, pPart->achRepType, &pPart->lPartNum);
        // The caller reports an unknown name with what it knows of the order.
        if (sql == kqz::sql::kNotFound)
            return LS_RC_LOC_UNKNOWN_NAME;
        if (sql != 0)
            return Fail(kSourceLoc, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, kLabelLoc, kForeignTable,
                        "Select", name);
    }
    return ReadPart(s, kSourceLoc, kLabelLoc, *pPart);
}

KQZAPI APIRET LLsCheckPartForSMS(LS_SESSION_DATA *pSession, const char *pchItemId, const char *pchRepType,
                                 int32_t lPartNum, LS_PART_STATE *pPart)
{
    if (!pSession || !pchItemId || !pchRepType || !pPart)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    std::memset(pPart, 0, sizeof *pPart);
    std::memcpy(pPart->achItemId, pchItemId, sizeof pPart->achItemId);
    // Parts are catalogued under the upper-cased representation type.
    for (std::size_t i = 0; i < sizeof pPart->achRepType; ++i)
        pPart->achRepType[i] = kqz::AsciiUpper(pchRepType[i]);
    pPart->lPartNum = lPartNum;
    if (const APIRET rc = ReadPart(s, kSourceSms, kLabelSms, *pPart); rc != 0)
        return rc;
    if (const APIRET rc = CheckState(s, kSourceSms, kLabelSms, *pPart); rc != 0)
        return rc;
    if (pPart->sFlags & part::kFlagNoContent)
        return Fail(kSourceSms, LS_RC_RT_NO_CONTENT, 0, s, __LINE__, kLabelSms, Item(*pPart), Rep(*pPart),
                    std::to_string(lPartNum));
    return 0;
}

KQZAPI APIRET LLsBuildSMSUpdateOrder(LS_SESSION_DATA *pSession, const void *pOrder, const LS_PART_STATE *pPart,
                                     const LS_OBJSERV_CACHE *pEntry, const char *pszCurColl, const char *pszNewColl,
                                     LBS_SMS_ORDER *pOut)
{
    if (!pSession || !pOrder || !pPart || !pEntry || !pszCurColl || !pOut)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *b = static_cast<const uint8_t *>(pOrder) + loc::kBody;
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    LBS_SMS_ORDER &o = *pOut;
    std::memset(&o, ' ', sizeof o);
    LsWriteOrderHeader(&o.hdr, sizeof o, h.usOrderNum, Wire(ObjServCode::kUpdateStorage));
    o.lBuildTime = static_cast<int32_t>(Stopwatch());
    std::memcpy(o.achClientValue, s->patron.achDaemonAddress, sizeof o.achClientValue);
    o.lReserved1 = 0;
    std::memcpy(o.achLibTimestamp, s->control.achTimestamp, sizeof o.achLibTimestamp);
    Pad(o.achPatron, sizeof o.achPatron, TextField(s->patron.szUserName, sizeof s->patron.szUserName));
    Pad(o.achWorkstation, sizeof o.achWorkstation, TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation));
    o.sReserved2 = 0;
    o.chOption = '2';
    if (pPart->sFlags & part::kFlagForeignName) {
        char item[17] = {}, rep[9] = {}, foreign[kObjectWidth + 1] = {};
        std::memcpy(item, pPart->achItemId, sizeof pPart->achItemId);
        std::memcpy(rep, pPart->achRepType, sizeof pPart->achRepType);
        const int32_t sql = LdbSelectPartsForeignName(s, item, rep, pPart->lPartNum, foreign);
        if (sql != 0)
            return Fail(kSourceSms, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE,
                        static_cast<ULONG>(sql), s, __LINE__, kLabelSms, kForeignTable, "Select", Item(*pPart));
        std::memcpy(o.achObjectName, foreign, sizeof o.achObjectName);
    } else if (BlobName(pPart->achItemId, pPart->achRepType, pPart->lPartNum, o.achObjectName) != 0) {
        return Fail(kSourceSms, LS_RC_BLOB_NAME, 0, s, __LINE__, kLabelSms, Item(*pPart));
    }
    std::memcpy(o.achObjServValue, pEntry->achValue, sizeof o.achObjServValue);
    Pad(o.achCurCollection, sizeof o.achCurCollection, pszCurColl);
    if (pszNewColl)
        Pad(o.achCollection, sizeof o.achCollection, pszNewColl);
    if (b[loc::kUsSecondFlag] == '1')
        std::memcpy(o.achSecondClass, b + loc::kUsSecond, loc::kClassWidth);
    if (b[loc::kUsFirstFlag] == '1')
        std::memcpy(o.achFirstClass, b + loc::kUsFirst, loc::kClassWidth);
    o.lValue = b[loc::kUsValueFlag] == '1' ? static_cast<int32_t>(Get32(b + loc::kUsValue)) : 0;
    o.sReserved6 = 0;
    return 0;
}

KQZAPI APIRET LLsCheckSMSUpdateReply(LS_SESSION_DATA *pSession, const LBS_SMS_REPLY *pAnswer, uint16_t usOrderNum,
                                     void *pReply)
{
    if (!pSession || !pAnswer || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const LBS_SMS_REPLY &a = *pAnswer;
    const int32_t result = LS_SMS_RESULT(&a);
    if (a.hdr.usCode != Wire(ObjServCode::kUpdateStorageReply))
        return Fail(kSourceSms, LS_RC_OS_REPLY_CODE, static_cast<ULONG>(result), s, __LINE__, kLabelSms,
                    std::to_string(a.hdr.usCode));
    auto *r = static_cast<uint8_t *>(pReply);
    Put32(r + kReplyFirst, static_cast<uint32_t>(a.alValues[0]));
    Put32(r + kReplyResult, static_cast<uint32_t>(result));
    Put32(r + kReplyThird, static_cast<uint32_t>(a.alValues[2]));
    Put32(r + kReplyFourth, static_cast<uint32_t>(a.alValues[3]));
    reply::SetSecondary(r, a.alValues[4]);
    reply::SetShortValue(r, static_cast<uint16_t>(a.sValue));
    Put32(r + kReplyReceived, static_cast<uint32_t>(a.alTimes[0]));
    Put32(r + kReplySent, static_cast<uint32_t>(a.alTimes[1]));
    if (a.hdr.usOrderNum != usOrderNum)
        return Fail(kSourceSms, LS_RC_OS_ORDER_NUMBER, 0, s, __LINE__, kLabelSms,
                    std::to_string(usOrderNum) + " " + std::to_string(a.hdr.usOrderNum));
    if (result != 0)
        return Fail(kSourceSms, LS_RC_OS_RESULT, static_cast<ULONG>(result), s, __LINE__, kLabelSms,
                    std::to_string(result));
    return 0;
}

KQZAPI void LLsStampLocationReply(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return;
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    if (h.usReserved != LS_LOC_STAMP_ASKED)
        return;
    auto *r = static_cast<uint8_t *>(pReply);
    char name[27] = {}, sysId[9] = {}, txn[9] = {}, hlq[9] = {};
    int16_t flags = 0;
    if (LdbSelectObjectServer3(pSession, static_cast<int16_t>(Get16(r + kMarkAt)), name, sysId, txn, hlq, &flags) !=
            0 ||
        !(flags & LS_OBJSERV_FLAG_STAMP))
        return;
    Put16(r + kMarkAt, LS_LOC_STAMP_GIVEN);
    std::memcpy(r + kNameAt, pSession->control.achTimestamp, sizeof pSession->control.achTimestamp);
}

KQZAPI APIRET LLsUpdatePartCollection(LS_SESSION_DATA *pSession, const LS_PART_STATE *pPart, int16_t sObjServ,
                                      int16_t sColl, const char *pszLabel)
{
    if (!pSession || !pPart || !pszLabel)
        return ERROR_INVALID_PARAMETER;
    char item[17] = {}, rep[9] = {};
    std::memcpy(item, pPart->achItemId, sizeof pPart->achItemId);
    std::memcpy(rep, pPart->achRepType, sizeof pPart->achRepType);
    const int32_t sql = LdbUpdatePartsObjCodeAndLoc(pSession, item, rep, pPart->lPartNum, sObjServ, sColl,
                                                    pPart->szLocation, part::FreshStamp().c_str());
    if (sql == 0)
        return 0;
    const char *source = std::strcmp(pszLabel, kLabelSms) == 0 ? kSourceSms : kSourceLoc;
    return Fail(source, LS_RC_DATABASE, static_cast<ULONG>(sql), pSession, __LINE__, pszLabel, "PARTS", "UpdateObjLoc",
                Item(*pPart));
}

KQZAPI APIRET LLsUpdatePartLocation(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    auto *r = static_cast<uint8_t *>(pReply);
    if (const APIRET rc = Begin(s, pOrder, r, Wire(ReplyCode::kUpdatePartLoc), loc::kUlEnd, kSourceLoc, kLabelLoc))
        return Answered(r, rc);
    const auto *b = static_cast<const uint8_t *>(pOrder) + loc::kBody;
    const std::string object = TextField(b + loc::kUlObject, loc::kObjectWidth);
    const std::string serverName = TextField(b + loc::kUlServer, loc::kServerWidth);
    const std::string collName = TextField(b + loc::kUlColl, loc::kCollWidth);

    LS_PART_STATE p;
    APIRET rc = LLsFindPartOfObject(s, reinterpret_cast<const char *>(b + loc::kUlObject), &p);
    if (rc == LS_RC_LOC_UNKNOWN_NAME)
        return Answered(r, Fail(kSourceLoc, rc, 0, s, __LINE__, object, serverName, collName));
    if (rc == 0)
        rc = CheckState(s, kSourceLoc, kLabelLocState, p);
    if (rc != 0)
        return Answered(r, rc);
    Put16(r + kMarkAt, static_cast<uint16_t>(p.sObjServ));

    char server[loc::kServerWidth + 1] = {}, coll[loc::kCollWidth + 1] = {};
    std::memcpy(server, serverName.data(), serverName.size());
    std::memcpy(coll, collName.data(), collName.size());
    char item[17] = {};
    std::memcpy(item, p.achItemId, sizeof p.achItemId);
    int32_t sql = 0;
    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION to{};
    rc = LLsChkObjSMS(s, 0, '0', '0', server, coll, item, &sql, &e, &to);
    if (rc != 0) {
        reply::SetSecondary(r, sql);
        return Answered(
            r, Fail(kSourceLoc, rc, static_cast<ULONG>(sql), s, __LINE__, serverName, collName, "NOT APPLICABLE"));
    }
    rc = LLsUpdatePartCollection(s, &p, to.sObjServCode, to.sCollCode, kLabelLoc);
    if (rc != 0)
        return Answered(r, rc);
    LLsStampLocationReply(s, pOrder, r);
    return Answered(r, 0);
}

KQZAPI APIRET LLsUpdateSMSInfo(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    auto *r = static_cast<uint8_t *>(pReply);
    if (const APIRET rc = Begin(s, pOrder, r, Wire(ReplyCode::kUpdateSms), loc::kUsEnd, kSourceSms, kLabelSms))
        return Answered(r, rc);
    const auto *b = static_cast<const uint8_t *>(pOrder) + loc::kBody;
    LS_PART_STATE p;
    APIRET rc = LLsCheckPartForSMS(s, reinterpret_cast<const char *>(b + loc::kUsItem),
                                   reinterpret_cast<const char *>(b + loc::kUsRep),
                                   static_cast<int32_t>(Get32(b + loc::kUsPart)), &p);
    if (rc != 0)
        return Answered(r, rc);

    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION from{}, to{};
    rc = LLsChkObjSMSByCode(s, 1, p.sObjServ, p.sColl, &e, &from);
    if (rc != 0)
        return Answered(r, Fail(kSourceSms, rc, 0, s, __LINE__, std::to_string(p.sObjServ), std::to_string(p.sColl)));
    const bool newColl = b[loc::kUsNewCollFlag] == '1';
    if (newColl) {
        const bool byDefault = b[loc::kUsDefaultCollFlag] == '1';
        char server[loc::kServerWidth + 1] = {}, coll[loc::kCollWidth + 1] = {}, item[17] = {};
        std::memcpy(server, e->szName, std::min(sizeof server - 1, strnlen(e->szName, sizeof e->szName)));
        std::memcpy(coll, b + loc::kUsColl, loc::kCollWidth);
        std::memcpy(item, p.achItemId, sizeof p.achItemId);
        int32_t sql = 0;
        LS_OBJSERV_CACHE *same = nullptr;
        rc = LLsChkObjSMS(s, 0, '0', byDefault ? '1' : '0', server, coll, item, &sql, &same, &to);
        if (rc != 0) {
            reply::SetSecondary(r, sql);
            return Answered(r, Fail(kSourceSms, rc, static_cast<ULONG>(sql), s, __LINE__, std::string(server),
                                    byDefault ? std::string("DEFAULT") : TextField(b + loc::kUsColl, loc::kCollWidth),
                                    Item(p)));
        }
    }
    LBS_SMS_ORDER o;
    rc = LLsBuildSMSUpdateOrder(s, pOrder, &p, e, from.szCollName, newColl ? to.szCollName : nullptr, &o);
    if (rc != 0)
        return Answered(r, rc);
    Put32(r + part::kBuiltAt, static_cast<uint32_t>(o.lBuildTime));
    uint8_t sent[sizeof o];
    LsEncodeLbsSmsOrder(&o, sent);
    Exchange x{kSourceSms, kLabelSms, Wire(ObjServCode::kUpdateStorageReply)};
    uint8_t body[sizeof(LBS_SMS_REPLY)];
    rc = Converse(s, e, sent, sizeof sent, x, body, sizeof body);
    part::NoteOtherWork(e);
    if (rc != 0)
        return Answered(r, rc);
    Put32(r + part::kAnsweredAt, x.answeredAt);
    LBS_SMS_REPLY answer;
    LsDecodeLbsSmsReply(body, &answer);
    rc = LLsCheckSMSUpdateReply(s, &answer, o.hdr.usOrderNum, r);
    if (rc != 0 || !newColl)
        return Answered(r, rc);
    return Answered(r, LLsUpdatePartCollection(s, &p, to.sObjServCode, to.sCollCode, kLabelSms));
}

} // extern "C"

namespace kqz::ls {

APIRET UpdatePartLocHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    if (ppEnd)
        *ppEnd = static_cast<uint8_t *>(reply) + LS_GENERIC_REPLY_LENGTH;
    return LLsUpdatePartLocation(s, order, reply);
}

APIRET UpdateSmsHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    if (ppEnd)
        *ppEnd = static_cast<uint8_t *>(reply) + LS_GENERIC_REPLY_LENGTH;
    return LLsUpdateSMSInfo(s, order, reply);
}

} // namespace kqz::ls
