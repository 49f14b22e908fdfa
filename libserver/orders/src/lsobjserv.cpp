// The catalogue of object servers and their storage collections, kept by two
// administration orders: define object server (1889) adds, changes or
// deletes a server; define collection (1812) adds or deletes a collection of
// a server. A collection name has one code across all servers.
//
// Each order holds its catalogue table's mutex while it reads and writes, so
// that two administrators never hand out the same code; the delete of a
// server takes the collection table's mutex second, as it makes both tables
// stale. Nothing that something else still names is deleted: a server while
// a collection, a patron's or class's default or a part names it, a
// collection while a default or a part does, so no part is left on a server
// the catalogue no longer knows.
#include "kqzldb.h"
#include "kqzlladmin.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using kqz::ls::Fail;
using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::TextField;

constexpr const char *kSourceOs = "KQZPLLOS";
constexpr const char *kSourceSm = "KQZPLLSM";
constexpr const char *kDefObj = "Def Obj Server";
constexpr const char *kObjServTable = "OBJECTSERVER";
constexpr const char *kCollTable = "COLLNAME    ";
using namespace kqz::ls::admin;

// One object server's row as the statements take it (text blank-padded to
// its width, no terminator needed: the statements copy fixed widths).
struct ServerRow {
    char name[kNameWidth + 1] = {};
    char sysId[kSysIdWidth + 1] = {};
    char txnName[kTxnWidth + 1] = {};
    char hlq[kHlqWidth + 1] = {};
    char connType[kConnWidth + 1] = {};
    char inetAddr[kAddrWidth + 1] = {};
    int32_t port = 0;
    int16_t flags = 0;
    int16_t code = 0;
};

void Take(char *dst, const uint8_t *src, std::size_t width)
{
    std::memcpy(dst, src, width);
    dst[width] = '\0';
}

// The order's values over the row: all of them, or those whose change flag is "1".
void Values(const uint8_t *b, bool all, ServerRow &r)
{
    auto given = [&](uint32_t flag) { return all || b[flag] == '1'; };
    if (given(kOsFlagSysId))
        Take(r.sysId, b + kOsSysId, kSysIdWidth);
    if (given(kOsFlagTxnName))
        Take(r.txnName, b + kOsTxnName, kTxnWidth);
    if (given(kOsFlagHlq))
        Take(r.hlq, b + kOsHlq, kHlqWidth);
    if (given(kOsFlagFlags))
        r.flags = static_cast<int16_t>(Get16(b + kOsFlags));
    if (given(kOsFlagConnType))
        Take(r.connType, b + kOsConnType, kConnWidth);
    if (given(kOsFlagInetAddr))
        Take(r.inetAddr, b + kOsInetAddr, kAddrWidth);
    if (given(kOsFlagPort))
        r.port = static_cast<int32_t>(Get32(b + kOsPort));
}

// The rows the last statement touched, from the communication area.
int32_t RowsTouched()
{
    uint8_t ca[LDB_SQLCA_SIZE];
    LdbQuerySqlca(ca);
    return static_cast<int32_t>(kqz::ls::Get32(ca + LDB_SQLCA_SQLERRD + 2 * sizeof(int32_t)));
}

APIRET OsDatabase(LS_SESSION_DATA *s, int32_t sql, const char *statement, ULONG line)
{
    return Fail(kSourceOs, LS_RC_DATABASE, sql, s, line, kDefObj, kObjServTable, statement, std::to_string(sql));
}

APIRET AddServer(LS_SESSION_DATA *s, const uint8_t *b, const std::string &name, int32_t *sql)
{
    ServerRow r;
    Values(b, true, r);
    int16_t max = 0;
    *sql = LdbSelectMaxObjectServerID(s, &max);
    if (*sql == kqz::sql::kNullWithoutIndicator)
        r.code = 1;
    else if (*sql == 0)
        r.code = static_cast<int16_t>(max + 1);
    else
        return OsDatabase(s, *sql, "SelectMaxID", __LINE__);
    *sql = LdbInsertObjectServer(s, r.code, name.c_str(), r.sysId, r.txnName, r.hlq, s->patron.lPatronNumber, nullptr,
                                 r.flags, r.connType, r.port, r.inetAddr);
    if (*sql == kqz::sql::kDuplicateKey)
        return Fail(kSourceOs, LS_RC_DUPLICATE, *sql, s, __LINE__, "QDTOBJECTSERVER", name);
    return *sql == 0 ? 0 : OsDatabase(s, *sql, "Insert", __LINE__);
}

APIRET ChangeServer(LS_SESSION_DATA *s, const uint8_t *b, const std::string &name, int32_t *sql)
{
    ServerRow r;
    *sql = LdbSelectObjectServer1(s, name.c_str(), r.sysId, r.txnName, r.hlq, &r.flags, &r.code, r.connType, &r.port,
                                  r.inetAddr);
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceOs, LS_RC_NOT_FOUND, *sql, s, __LINE__, "QDTOBJECTSERVER", name);
    if (*sql != 0)
        return OsDatabase(s, *sql, "Select1", __LINE__);
    Values(b, false, r);
    std::string newName = name;
    if (b[kOsFlagNewName] == '1') {
        newName = TextField(b + kOsNewName, kNameWidth);
        if (newName.empty())
            return Fail(kSourceOs, LS_RC_DEFINE_NAME, 0, s, __LINE__, "QDTOBJECTSERVER");
    }
    *sql = LdbUpdateObjectServer(s, name.c_str(), newName.c_str(), r.sysId, r.txnName, r.hlq, s->patron.lPatronNumber,
                                 nullptr, r.flags, r.connType, r.port, r.inetAddr);
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceOs, LS_RC_NOT_FOUND, *sql, s, __LINE__, "QDTOBJECTSERVER", name);
    // A new name another server has.
    if (*sql == kqz::sql::kDuplicateKey)
        return Fail(kSourceOs, LS_RC_DUPLICATE, *sql, s, __LINE__, "QDTOBJECTSERVER", newName);
    return *sql == 0 ? 0 : OsDatabase(s, *sql, "Update", __LINE__);
}

APIRET DeleteServer(LS_SESSION_DATA *s, const std::string &name, int32_t *sql)
{
    int16_t code = 0;
    *sql = LdbSelectObjectServerCode(s, name.c_str(), &code);
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceOs, LS_RC_NOT_FOUND, *sql, s, __LINE__, "QDTOBJECTSERVER", name);
    if (*sql != 0)
        return OsDatabase(s, *sql, "Select", __LINE__);
    int32_t uses = 0;
    *sql = LdbCountObjServerUses(s, code, &uses);
    if (*sql != 0)
        return OsDatabase(s, *sql, "Select", __LINE__);
    if (uses > 0)
        return Fail(kSourceOs, LS_RC_STILL_NAMED, 0, s, __LINE__, "QDTOBJECTSERVER", name, std::to_string(uses));
    *sql = LdbDeleteObjectServer(s, name.c_str());
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceOs, LS_RC_NOT_FOUND, *sql, s, __LINE__, "QDTOBJECTSERVER", name);
    return *sql == 0 ? 0 : OsDatabase(s, *sql, "Delete", __LINE__);
}

APIRET SmDatabase(LS_SESSION_DATA *s, int32_t sql, const char *statement, const char *table, const char *op, ULONG line)
{
    return Fail(kSourceSm, LS_RC_DATABASE, sql, s, line, statement, table, op, std::to_string(sql));
}

APIRET AddCollection(LS_SESSION_DATA *s, int16_t server, const std::string &coll, int32_t *sql)
{
    int16_t code = 0;
    *sql = LdbSelectSMSCollCodeByName(s, coll.c_str(), &code);
    if (*sql == kqz::sql::kNotFound) {
        int16_t max = 0;
        *sql = LdbSelectMaxSMSCollectionCode(s, server, &max);
        if (*sql == kqz::sql::kNullWithoutIndicator)
            code = 1;
        else if (*sql == 0)
            code = static_cast<int16_t>(max + 1);
        else
            return SmDatabase(s, *sql, "SelMaxSMSCollCd", kCollTable, "SELECT", __LINE__);
    } else if (*sql != 0) {
        return SmDatabase(s, *sql, "SelSMSCodeByNam", kCollTable, "SELECT", __LINE__);
    }
    *sql = LdbInsertSMSCollectionName(s, server, code, s->patron.lPatronNumber, nullptr, coll.c_str());
    if (*sql == kqz::sql::kDuplicateKey)
        return Fail(kSourceSm, LS_RC_DUPLICATE, *sql, s, __LINE__, "SMSCOLLNAME", coll);
    return *sql == 0 ? 0 : SmDatabase(s, *sql, "InsertSMSCollNm", kCollTable, "INSERT", __LINE__);
}

APIRET DeleteCollection(LS_SESSION_DATA *s, int16_t server, const std::string &coll, int32_t *sql)
{
    int16_t code = 0;
    *sql = LdbSelectCollectionByName(s, server, coll.c_str(), &code);
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceSm, LS_RC_ROW_MISSING, *sql, s, __LINE__, "Delete SMS Coll", "COLLNAME", "DELETE", coll);
    if (*sql != 0)
        return SmDatabase(s, *sql, "SelSMSCodeByNam", kCollTable, "SELECT", __LINE__);
    int32_t uses = 0;
    *sql = LdbCountCollectionUses(s, server, code, &uses);
    if (*sql != 0)
        return SmDatabase(s, *sql, "SelCollUses", kCollTable, "SELECT", __LINE__);
    if (uses > 0)
        return Fail(kSourceSm, LS_RC_STILL_NAMED, 0, s, __LINE__, "SMSCOLLNAME", coll, std::to_string(uses));
    *sql = LdbDeleteSMSCollectionByName(s, server, coll.c_str());
    if (*sql == kqz::sql::kNotFound)
        return Fail(kSourceSm, LS_RC_ROW_MISSING, *sql, s, __LINE__, "Delete SMS Coll", "COLLNAME", "DELETE", coll);
    return *sql == 0 ? 0 : SmDatabase(s, *sql, "DeleteCollName ", kCollTable, "DELETE", __LINE__);
}

// The reply's codes and, on success, the rows touched.
APIRET Answer(void *reply, APIRET rc, int32_t sql, int32_t rows)
{
    kqz::ls::reply::SetSecondary(reply, sql);
    if (rc == 0)
        kqz::ls::reply::SetRowCount(reply, rows);
    return kqz::ls::Answered(reply, rc);
}

// The variable text at an offset of the order's body: false when its length
// word or its end lies outside the body or it is longer than allowed.
bool VarText(const uint8_t *b, uint32_t size, uint32_t at, uint32_t max, std::string &out, uint32_t *next)
{
    if (at + kLengthWord > size)
        return false;
    const uint32_t word = Get16(b + at);
    if (word < kLengthWord || word - kLengthWord > max || at + word + 1 > size)
        return false;
    out.assign(reinterpret_cast<const char *>(b + at + kLengthWord), word - kLengthWord);
    out.resize(strnlen(out.c_str(), out.size()));
    *next = at + word + 1;
    return true;
}

} // namespace

extern "C" {

KQZAPI APIRET LLsApplyDefObjServerOrder(LS_SESSION_DATA *pSession, const void *pOrder, int32_t *plSql, int32_t *plRows)
{
    if (!pSession || !pOrder || !plSql || !plRows)
        return ERROR_INVALID_PARAMETER;
    const auto *b = static_cast<const uint8_t *>(pOrder) + kBody;
    const char action = static_cast<char>(b[kOsAction]);
    const std::string name = TextField(b + kOsName, kNameWidth);
    *plSql = 0;
    *plRows = 0;
    APIRET rc = 0;
    if (action != LS_ACTION_ADD && action != LS_ACTION_CHANGE && action != LS_ACTION_DELETE)
        return Fail(kSourceOs, LS_RC_BAD_ACTION_CHAR, 0, pSession, __LINE__, std::string(1, action));
    if (name.empty())
        return Fail(kSourceOs, LS_RC_DEFINE_NAME, 0, pSession, __LINE__, "QDTOBJECTSERVER");
    if (action == LS_ACTION_ADD)
        rc = AddServer(pSession, b, name, plSql);
    else if (action == LS_ACTION_CHANGE)
        rc = ChangeServer(pSession, b, name, plSql);
    else
        rc = DeleteServer(pSession, name, plSql);
    if (rc == 0)
        *plRows = RowsTouched();
    return rc;
}

KQZAPI APIRET LLsProcessDefObjServerOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    if (h.ulLength < kBody + kOsEnd)
        return Answer(pReply, Fail(kSourceOs, LS_RC_BAD_LENGTHS, 0, pSession, __LINE__, std::to_string(h.ulLength)), 0,
                      0);
    const char action = static_cast<const char *>(pOrder)[kBody + kOsAction];
    if (const APIRET held = kqz::ls::HoldTableForUnit(pSession, LS_TABLE_OBJSERV, "Request"); held != 0)
        return Answer(pReply, held, 0, 0);
    // A delete makes the collection table stale too, and waits for it second.
    if (action == LS_ACTION_DELETE) {
        if (const APIRET held = kqz::ls::HoldTableForUnit(pSession, LS_TABLE_SMSCOLL, "Request"); held != 0)
            return Answer(pReply, held, 0, 0);
    }
    int32_t sql = 0, rows = 0;
    const APIRET rc = LLsApplyDefObjServerOrder(pSession, pOrder, &sql, &rows);
    return Answer(pReply, rc, sql, rows);
}

KQZAPI APIRET LLsApplyDefSMSCollOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszCollName,
                                      int32_t *plSql, int32_t *plRows)
{
    if (!pSession || !pOrder || !pszCollName || !plSql || !plRows)
        return ERROR_INVALID_PARAMETER;
    const auto *b = static_cast<const uint8_t *>(pOrder) + kBody;
    const char action = static_cast<char>(b[kSmAction]);
    const std::string server = TextField(b + kSmServer, kNameWidth);
    const std::string coll(pszCollName, strnlen(pszCollName, LS_COLL_NAME_MAX + 1));
    *plSql = 0;
    *plRows = 0;
    if (action == LS_ACTION_CHANGE)
        return Fail(kSourceSm, LS_RC_COLL_NO_CHANGE, 0, pSession, __LINE__, coll);
    if (action != LS_ACTION_ADD && action != LS_ACTION_DELETE)
        return Fail(kSourceSm, LS_RC_BAD_ACTION_CHAR, 0, pSession, __LINE__, std::string(1, action));
    if (coll.empty() || coll.size() > LS_COLL_NAME_MAX)
        return Fail(kSourceSm, LS_RC_DEFINE_NAME, 0, pSession, __LINE__, "SMSCOLLNAME", std::to_string(coll.size()));
    int16_t code = 0;
    *plSql = LdbSelectObjectServerCode(pSession, server.c_str(), &code);
    if (*plSql != 0)
        return SmDatabase(pSession, *plSql, "SelObjServCode ", kObjServTable, "SELECT", __LINE__);
    const APIRET rc = action == LS_ACTION_ADD ? AddCollection(pSession, code, coll, plSql)
                                              : DeleteCollection(pSession, code, coll, plSql);
    if (rc == 0)
        *plRows = RowsTouched();
    return rc;
}

KQZAPI APIRET LLsProcessDefSMSCollOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszCollName,
                                        const char *, void *pReply)
{
    if (!pSession || !pOrder || !pszCollName || !pReply)
        return ERROR_INVALID_PARAMETER;
    if (const APIRET held = kqz::ls::HoldTableForUnit(pSession, LS_TABLE_SMSCOLL, "Request"); held != 0)
        return Answer(pReply, held, 0, 0);
    int32_t sql = 0, rows = 0;
    const APIRET rc = LLsApplyDefSMSCollOrder(pSession, pOrder, pszCollName, &sql, &rows);
    return Answer(pReply, rc, sql, rows);
}

} // extern "C"

namespace kqz::ls {

APIRET DefObjServerHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    (void)StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, Wire(ReplyCode::kDefObj), ppEnd);
    return LLsProcessDefObjServerOrder(s, order, reply);
}

APIRET DefSmsCollHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h =
        StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, Wire(ReplyCode::kDefSms), ppEnd);
    const auto *b = static_cast<const uint8_t *>(order) + kBody;
    const uint32_t size = h.ulLength >= kBody ? h.ulLength - kBody : 0;
    std::string coll, second;
    uint32_t next = 0, end = 0;
    if (size < kSmLeast || !VarText(b, size, kSmCollection, LS_COLL_NAME_MAX, coll, &next) ||
        !VarText(b, size, next, LS_COLL_NAME_MAX, second, &end))
        return Answer(reply, Fail(kSourceSm, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)), 0, 0);
    return LLsProcessDefSMSCollOrder(s, order, coll.c_str(), second.c_str(), reply);
}

} // namespace kqz::ls
