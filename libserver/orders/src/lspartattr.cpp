// The set-part-attributes order: the descriptive columns of a part row, each
// behind its flag, read and written back with one layout. Where a part's
// content lies is the object server's to say for a part it keeps, so its
// location is refused there; a part kept elsewhere (a foreign one) may be
// pointed anywhere. The row's change stamp is a fresh one of the order, as
// for every other change of a part.
#include "kqzldb.h"
#include "lsdoc.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::ls;
using namespace kqz::ls::part;

constexpr const char *kSource = "KQZPLLPA";
constexpr uint16_t kLeastWord = 2, kLeastFlaggedWord = 3; // an empty text, and one of one character
constexpr uint32_t kMaxDescriptionWord = kMaxDescription + kLengthWord, kMaxLocationWord = kMaxLocation + kLengthWord;

// A variable text whose length word is within its bounds and whose text lies
// within the order; `flagged` texts may not be empty.
bool Text(const uint8_t *b, uint32_t at, uint32_t bodyLength, uint32_t most, bool flagged, doc::Variable &v)
{
    if (!v.Read(b, at, bodyLength))
        return false;
    return v.word >= (flagged ? kLeastFlaggedWord : kLeastWord) && v.word <= most;
}

APIRET SetPartAttributes(LS_SESSION_DATA *s, const uint8_t *b, uint32_t bodyLength, uint8_t *r)
{
    char item[kIdWidth + 1] = {}, rep[kRepWidth + 1] = {};
    std::memcpy(item, b + kPaItem, kIdWidth);
    std::memcpy(rep, b + kPaRep, kRepWidth);
    const int32_t part = static_cast<int32_t>(Get32(b + kPaPart));
    const std::string key[] = {std::string(item, kIdWidth), std::string(rep, kRepWidth), std::to_string(part)};
    const bool locationFlag = b[kPaLocationFlag] == '1', descFlag = b[kPaDescFlag] == '1';
    doc::Variable location, description;
    if (!Text(b, kPaLocation, bodyLength, kMaxLocationWord, locationFlag, location))
        return Fail(kSource, LS_RC_PA_LOCATION_LENGTH, 0, s, __LINE__, key[0], key[1], key[2],
                    std::to_string(location.word));
    if (!Text(b, location.next, bodyLength, kMaxDescriptionWord, descFlag, description))
        return Fail(kSource, LS_RC_PA_DESC_LENGTH, 0, s, __LINE__, key[0], key[1], key[2],
                    std::to_string(description.word));

    int16_t coll = 0, flags = 0, content = 0, aff = 0;
    int32_t seq = 0;
    char where[kMaxLocation + 1] = {}, descr[kMaxDescription + 1] = {};
    auto db = [&](int32_t sql, ULONG line, const char *op) {
        reply::SetSecondary(r, sql);
        return Fail(kSource, sql == kqz::sql::kNotFound ? LS_RC_ROW_MISSING : LS_RC_DATABASE, static_cast<ULONG>(sql),
                    s, line, "Set Part Attributes", "PARTS", op, key[0]);
    };
    // The representation type as the client sent it: a part is named exactly.
    if (const int32_t sql = LdbSelectParts2(s, item, rep, part, &coll, &flags, &content, &aff, &seq, where, descr))
        return db(sql, __LINE__, "Select2");
    if (b[kPaContentFlag] == '1')
        content = static_cast<int16_t>(Get16(b + kPaContent));
    if (b[kPaAffFlag] == '1')
        aff = static_cast<int16_t>(Get16(b + kPaAff));
    if (b[kPaSeqFlag] == '1')
        seq = static_cast<int32_t>(Get32(b + kPaSeq));
    if (locationFlag) {
        if (flags & kFlagManaged)
            return Fail(kSource, LS_RC_PA_MANAGED, 0, s, __LINE__, key[0], key[1], key[2]);
        std::memset(where, 0, sizeof where);
        std::memcpy(where, location.text.data(), location.text.size());
    }
    if (descFlag) {
        std::memset(descr, 0, sizeof descr);
        std::memcpy(descr, description.text.data(), description.text.size());
    }
    if (const int32_t sql =
            LdbUpdateParts1(s, item, rep, part, coll, flags, content, aff, seq, where, descr, FreshStamp().c_str()))
        return db(sql, __LINE__, "Update1");
    reply::SetRowCount(r, 1);
    return 0;
}

} // namespace

namespace kqz::ls {

APIRET PartAttrHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, LS_GENERIC_REPLY_LENGTH, Wire(ReplyCode::kPartAttr), ppEnd);
    reply::SetRowCount(r, 0);
    if (h.ulLength < kBody + kPaLeast)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    return SetPartAttributes(s, static_cast<const uint8_t *>(order) + kBody, h.ulLength - kBody, r);
}

} // namespace kqz::ls

extern "C" KQZAPI APIRET LLsProcessPartAttrOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply,
                                                 void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::PartAttrHandler(pSession, pOrder, pReply, ppEnd));
}
