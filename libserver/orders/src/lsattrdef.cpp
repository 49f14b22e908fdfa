// The define-attribute order (1912, answered 1921): adds, changes or deletes
// an attribute definition, a number with an SQL type and its lengths, named
// by a keyword of class 1 in every national language.
//
// Every length is checked against its type before anything is written, so no
// attribute table can later be created with a column the database refuses. A
// change is a delete and an insert of the definition: the class-attribute
// rows refer to it, so the delete fails while a class uses the attribute and
// the definition stays as it was. The order holds the attribute table's mutex
// to the end of its unit of work, so two administrators never hand out the
// same number.
#include "kqzlldefs.h"
#include "lsdefint.h"

#include "kqz/sql.h"

#include <string>

namespace {

using kqz::ls::Fail;
using kqz::ls::Get16;
using kqz::ls::Get32;
namespace def = kqz::ls::def;

constexpr const char *kSource = "KQZPLLAT";

// The order's fields (kqzlldefs.h).
using namespace kqz::ls::defs::attr;

// Type codes and their limits.
constexpr int16_t kDate = 384;
constexpr int16_t kTime = 388;
constexpr int16_t kTimestamp = 392;
constexpr int16_t kVarchar = 448;
constexpr int16_t kChar = 452;
constexpr int16_t kFloat = 480;
constexpr int16_t kDecimal = 484;
constexpr int16_t kInteger = 496;
constexpr int16_t kSmallint = 500;
constexpr int32_t kCharMax = 254;
constexpr int32_t kVarcharMax = 3985;
constexpr int32_t kDecimalMax = 31;

APIRET Database(LS_SESSION_DATA *s, int32_t sql, const char *statement, const char *table, const char *op,
                int32_t *secondary, ULONG line)
{
    *secondary = sql;
    return Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s, line, statement, table, op);
}

// A length rule of a type: 0 when kept, else its code.
APIRET Lengths(int16_t type, int32_t min, int32_t max)
{
    auto within = [&](int32_t top) { return max >= 1 && max <= top && min >= 0 && min <= max; };
    switch (type) {
    case kChar: return within(kCharMax) ? 0 : LS_RC_ATTR_CHAR_LENGTH;
    case kVarchar: return within(kVarcharMax) ? 0 : LS_RC_ATTR_VARCHAR_LENGTH;
    case kDecimal: return within(kDecimalMax) ? 0 : LS_RC_ATTR_DECIMAL_LENGTH;
    case kDate:
    case kTime:
    case kTimestamp:
    case kFloat:
    case kInteger:
    case kSmallint: return 0;
    default: return LS_RC_ATTR_TYPE;
    }
}

// Date and time values have one length each, whatever the order says.
void FixedLengths(int16_t type, int32_t *min, int32_t *max)
{
    const int32_t n = type == kDate ? 10 : type == kTime ? 8 : type == kTimestamp ? 26 : 0;
    if (n != 0)
        *min = *max = n;
}

APIRET Add(LS_SESSION_DATA *s, const char *lang, const char *name, int16_t type, int32_t min, int32_t max,
           int32_t userFlags, void *reply, int32_t *secondary)
{
    int16_t highest = 0;
    int32_t sql = LdbSelectMaxAttrID(s, &highest);
    int16_t number = 1;
    if (sql == 0 && highest >= 1)
        number = static_cast<int16_t>(highest + 1);
    else if (sql != 0 && sql != kqz::sql::kNullWithoutIndicator)
        return Database(s, sql, "SelectMaxAttrID", "ATTRDEFS", "SELECT", secondary, __LINE__);
    if (highest == INT16_MAX)
        return Fail(kSource, LS_RC_ATTR_NUMBER, 0, s, __LINE__, std::to_string(highest));
    def::SetReplyNumber(reply, number);
    sql = LdbInsertAttrDefs(s, number, type, min, max, userFlags);
    if (sql != 0)
        return Database(s, sql, "InsertAttrDefs ", "ATTRDEFS", "INSERT", secondary, __LINE__);
    const int32_t kw = LLsAddKeywordInLangs(s, lang, def::kKeyAttribute, number, name);
    if (kw != 0) {
        *secondary = kw;
        kqz::ls::ReportFrom(kSource, LS_RC_NLS_KEY_LANGS, 2, static_cast<ULONG>(kw), s, __LINE__, name);
        return LS_RC_ATTR_NAME;
    }
    return 0;
}

// The definition's delete, as change and delete both run it.
APIRET DeleteDefinition(LS_SESSION_DATA *s, int16_t number, int32_t *secondary)
{
    const int32_t sql = LdbDeleteAttrDefs(s, number);
    if (sql == kqz::sql::kForeignKeyDelete) {
        *secondary = sql;
        return Fail(kSource, LS_RC_ATTR_IN_USE, static_cast<ULONG>(sql), s, __LINE__, std::to_string(number));
    }
    if (sql != 0)
        return Database(s, sql, "DeleteAttrDefs ", "ATTRDEFS", "DELETE", secondary, __LINE__);
    return 0;
}

APIRET Change(LS_SESSION_DATA *s, int16_t number, const char *lang, const char *name, int16_t type, int32_t min,
              int32_t max, int32_t userFlags, int32_t *secondary)
{
    if (const APIRET rc = DeleteDefinition(s, number, secondary); rc != 0)
        return rc;
    int32_t sql = LdbInsertAttrDefs(s, number, type, min, max, userFlags);
    if (sql == kqz::sql::kDuplicateKey) {
        *secondary = sql;
        return Fail(kSource, LS_RC_ATTR_EXISTS, static_cast<ULONG>(sql), s, __LINE__, std::to_string(number));
    }
    if (sql != 0)
        return Database(s, sql, "InsertAttrDefs ", "ATTRDEFS", "INSERT", secondary, __LINE__);
    if (*name == '\0')
        return 0;
    sql = LdbUpdateNLSKeywords(s, def::kKeyAttribute, lang, number, name);
    if (sql != 0)
        return Database(s, sql, "UpdateNLSKeyWrd", "NLSKEYWORDS", "UPDATE", secondary, __LINE__);
    return 0;
}

APIRET Delete(LS_SESSION_DATA *s, int16_t number, int32_t *secondary)
{
    if (const APIRET rc = DeleteDefinition(s, number, secondary); rc != 0)
        return rc;
    const int32_t sql = LdbDeleteNLSKeyTypeByCode(s, def::kKeyAttribute, number);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Database(s, sql, "DelNlsKeyByCode", "NLSKEYWORDS", "DELETE", secondary, __LINE__);
    return 0;
}

std::string Language(const uint8_t *order)
{
    return std::string(reinterpret_cast<const char *>(order + kLanguage), kLanguageWidth);
}

} // namespace

extern "C" {

KQZAPI APIRET LLsCheckDefAttributeOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sAttrId, int32_t lMinSize,
                                        int32_t lMaxSize, const char *, const char *pszName, int16_t sSqlType,
                                        void *pReply)
{
    if (!pSession || !pszName || !pReply)
        return ERROR_INVALID_PARAMETER;
    if (chAction != LS_ACTION_ADD && chAction != LS_ACTION_CHANGE && chAction != LS_ACTION_DELETE)
        return Fail(kSource, LS_RC_DEF_ACTION, 0, pSession, __LINE__, std::string(1, chAction));
    if ((chAction == LS_ACTION_ADD && sAttrId != 0) || sAttrId < 0)
        return Fail(kSource, LS_RC_ATTR_NUMBER, 0, pSession, __LINE__, std::to_string(sAttrId));
    if (chAction == LS_ACTION_DELETE)
        return 0;
    if (const APIRET rc = Lengths(sSqlType, lMinSize, lMaxSize); rc != 0) {
        kqz::ls::reply::SetSecondary(pReply, rc == LS_RC_ATTR_TYPE ? sSqlType : lMaxSize);
        return Fail(kSource, rc, 0, pSession, __LINE__, std::to_string(sSqlType), std::to_string(lMinSize),
                    std::to_string(lMaxSize));
    }
    return 0;
}

KQZAPI APIRET LLsApplyDefAttributeOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sAttrId,
                                        const char *pszLanguage, const char *pszName, int16_t sSqlType,
                                        int32_t lMinSize, int32_t lMaxSize, int32_t lUserFlags, void *pReply)
{
    if (!pSession || !pszLanguage || !pszName || !pReply)
        return ERROR_INVALID_PARAMETER;
    int32_t secondary = 0;
    FixedLengths(sSqlType, &lMinSize, &lMaxSize);
    APIRET rc = 0;
    if (chAction == LS_ACTION_ADD)
        rc = Add(pSession, pszLanguage, pszName, sSqlType, lMinSize, lMaxSize, lUserFlags, pReply, &secondary);
    else if (chAction == LS_ACTION_CHANGE)
        rc = Change(pSession, sAttrId, pszLanguage, pszName, sSqlType, lMinSize, lMaxSize, lUserFlags, &secondary);
    else
        rc = Delete(pSession, sAttrId, &secondary);
    kqz::ls::reply::SetSecondary(pReply, secondary);
    return rc;
}

KQZAPI APIRET LLsProcessDefAttributeOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszName,
                                          void *pReply)
{
    if (!pSession || !pOrder || !pszName || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    if (h.ulLength < kName)
        return kqz::ls::Answered(pReply,
                                 Fail(kSource, LS_RC_BAD_LENGTHS, 0, pSession, __LINE__, std::to_string(h.ulLength)));
    if (const APIRET held = kqz::ls::HoldTableForUnit(pSession, LS_TABLE_ATTRDEF, "Request"); held != 0)
        return kqz::ls::Answered(pReply, held);
    const auto *o = static_cast<const uint8_t *>(pOrder);
    const char action = static_cast<char>(o[kAction]);
    const auto number = static_cast<int16_t>(Get16(o + kNumber));
    const auto type = static_cast<int16_t>(Get16(o + kType));
    const auto min = static_cast<int32_t>(Get32(o + kMinimum));
    const auto max = static_cast<int32_t>(Get32(o + kMaximum));
    const std::string lang = Language(o);
    APIRET rc = LLsCheckDefAttributeOrder(pSession, action, number, min, max, lang.c_str(), pszName, type, pReply);
    if (rc == 0) {
        const std::string name(pszName, strnlen(pszName, def::kNameMax));
        rc = LLsApplyDefAttributeOrder(pSession, action, number, lang.c_str(), name.c_str(), type, min, max,
                                       static_cast<int32_t>(Get32(o + kUserFlags)), pReply);
    }
    return kqz::ls::Answered(pReply, rc);
}

} // extern "C"

namespace kqz::ls {

APIRET DefAttributeHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h = StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH + 2,
                                         Wire(ReplyCode::kDefAttribute), ppEnd);
    std::string name;
    if (!def::OrderText(static_cast<const uint8_t *>(order), h.ulLength, kName, def::kNameMax, name))
        return Answered(reply, Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    return LLsProcessDefAttributeOrder(s, order, name.c_str(), reply);
}

} // namespace kqz::ls
