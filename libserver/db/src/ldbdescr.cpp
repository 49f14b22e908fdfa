/*
 * Numbered descriptions of an item (QDTDESCRIPTIONS) and its property values
 * (QDTPROPERTIES). The database stamps CHANGED of every row it writes.
 */
#include "kqzldb.h"
#include "ldbexec.h"

#include <cstring>
#include <string>

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kMaxValue = 100;

const StatementText kInsDescr("INSERT INTO QDTDESCRIPTIONS (ITEMID, SEQNUM, CHANGED, ITEMDESCR) "
                              "VALUES (?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kUpdDescr("UPDATE QDTDESCRIPTIONS SET ITEMDESCR = ?, CHANGED = CURRENT TIMESTAMP "
                              "WHERE ITEMID = ? AND SEQNUM = ?");
const StatementText kDelDescr("DELETE FROM QDTDESCRIPTIONS WHERE ITEMID = ? AND SEQNUM = ?");
const StatementText kDelDescrFrom("DELETE FROM QDTDESCRIPTIONS WHERE ITEMID = ? AND SEQNUM >= ?");
const StatementText kMaxDescr("SELECT COALESCE(MAX(SEQNUM), 0) FROM QDTDESCRIPTIONS WHERE ITEMID = ?");

const StatementText kInsProp("INSERT INTO QDTPROPERTIES (ITEMID, PROPERTY, CHANGED, VALUE) "
                             "VALUES (?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kDelProp("DELETE FROM QDTPROPERTIES WHERE ITEMID = ? AND PROPERTY = ? AND VALUE = ?");
const StatementText kDelPropType("DELETE FROM QDTPROPERTIES WHERE ITEMID = ? AND PROPERTY = ?");

} // namespace

extern "C" {

int32_t LdbInsertDescriptions(LS_SESSION_DATA *, const char *item, int16_t number, const char *text)
{
    return Exec(kInsDescr, {Char(item, kId), Num(number), Varchar(text)});
}

int32_t LdbUpdateDescription(LS_SESSION_DATA *, const char *item, int16_t number, const char *text)
{
    return Exec(kUpdDescr, {Varchar(text), Char(item, kId), Num(number)});
}

int32_t LdbDeleteDescription(LS_SESSION_DATA *, const char *item, int16_t number)
{
    return Exec(kDelDescr, {Char(item, kId), Num(number)});
}

int32_t LdbDeleteRemainingDescriptions(LS_SESSION_DATA *, const char *item, int16_t number)
{
    return Exec(kDelDescrFrom, {Char(item, kId), Num(number)});
}

int32_t LdbSelectMaxDescriptionNum(LS_SESSION_DATA *, const char *item, int16_t *highest)
{
    return SelectInto(kMaxDescr, {Char(item, kId)}, {OSmall(highest)});
}

int32_t LdbInsertProperties(LS_SESSION_DATA *, const char *item, int16_t code, const void *, const void *value)
{
    // The value leads with a length word that counts itself.
    std::string v;
    if (value) {
        uint16_t word = 0;
        std::memcpy(&word, value, sizeof word);
        if (word < sizeof word || word - sizeof word > kMaxValue)
            return kqz::sql::kValueTooLong;
        v.assign(static_cast<const char *>(value) + sizeof word, word - sizeof word);
        v.resize(strnlen(v.c_str(), v.size()));
    }
    return Exec(kInsProp, {Char(item, kId), Num(code), Varchar(v.c_str())});
}

int32_t LdbDeleteProperty(LS_SESSION_DATA *, const char *item, int16_t code, const char *value)
{
    return Exec(kDelProp, {Char(item, kId), Num(code), Varchar(value)});
}

int32_t LdbDeletePropertyType(LS_SESSION_DATA *, const char *item, int16_t code)
{
    return Exec(kDelPropType, {Char(item, kId), Num(code)});
}

} // extern "C"
