/*
 * The event journal (QDTEVENTS) and the tombstones of discarded items
 * (QDTGRAVEYARD). Ranges include both their ends, as the library client's own
 * event query does; time ranges compare with CREATED, the moment the row was
 * written, which is what that query filters too. Time stamps are the
 * 26-character text of the database layer, so a range compares them as text.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kTs = 26;
constexpr std::size_t kRepType = 8;

// CREATED comes from the database's clock, so eleven values are bound for twelve columns.
// SESSIONTS is the caller's stamp, and no delete below filters by it.
const StatementText kInsert("INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, REPTYPE, PARTNUM, "
                            "VERSIONNUM, UNITOFMEASR, MEASURE, LOCATION, EVENTDATA) "
                            "VALUES (?, ?, CURRENT TIMESTAMP, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Each piece starts with a blank because neighbouring literals are joined at compile time:
// kDelete3 ends in WHERE EVENTCODE BETWEEN ? AND ? AND CREATED BETWEEN ? AND ?. Where they are
// combined, the marks run in the order codes, item, times.
#define KQZ_EV_CODES " EVENTCODE BETWEEN ? AND ?"
#define KQZ_EV_ITEM  " ITEMID = ?"
#define KQZ_EV_TIMES " CREATED BETWEEN ? AND ?"
// Statements 1 to 7 are the seven ways to combine the filters on codes, item and times with at
// least one present. Each function's list must hold the values of its statement's pieces in the
// same order.
const StatementText kDelete1("DELETE FROM QDTEVENTS WHERE" KQZ_EV_CODES " AND" KQZ_EV_ITEM " AND" KQZ_EV_TIMES);
const StatementText kDelete2("DELETE FROM QDTEVENTS WHERE" KQZ_EV_CODES " AND" KQZ_EV_ITEM);
const StatementText kDelete3("DELETE FROM QDTEVENTS WHERE" KQZ_EV_CODES " AND" KQZ_EV_TIMES);
const StatementText kDelete4("DELETE FROM QDTEVENTS WHERE" KQZ_EV_CODES);
const StatementText kDelete5("DELETE FROM QDTEVENTS WHERE" KQZ_EV_ITEM " AND" KQZ_EV_TIMES);
const StatementText kDelete6("DELETE FROM QDTEVENTS WHERE" KQZ_EV_ITEM);
const StatementText kDelete7("DELETE FROM QDTEVENTS WHERE" KQZ_EV_TIMES);
const StatementText kDeleteAll("DELETE FROM QDTEVENTS");
// Takes a range of item ids where the others take a single id, hence six marks; the ids compare as
// text, like the stamps.
const StatementText kDeleteSome("DELETE FROM QDTEVENTS WHERE" KQZ_EV_CODES
                                " AND ITEMID BETWEEN ? AND ? AND" KQZ_EV_TIMES);
#undef KQZ_EV_CODES
#undef KQZ_EV_ITEM
#undef KQZ_EV_TIMES

// The access list and index class stand before the owner here, unlike in the insert into QDTITEMS.
// All fourteen values are bound, CREATED and CHANGED among them: they are the caller's stamps, not
// the time of this insert.
const StatementText kTombstone("INSERT INTO QDTGRAVEYARD (ITEMID, CONTAINER, SEMTYPE, ACCESSLISTCODE, INDXCLASCODE, "
                               "OWNERUSERID, SECURITY, WIPSTATUS, CREATED, CHANGED, USERTS, USERFLAGS, ITEMFLAGS, "
                               "ITEMNAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

} // namespace

extern "C" {

// A null text pointer is turned into empty text by Char and Varchar, so no SQL NULL is written
// from here.
int32_t LdbInsertEvents(LS_SESSION_DATA *, const char *sessionTs, int16_t code, int32_t user, const char *item,
                        const char *repType, int32_t part, int16_t version, int16_t unit, int32_t measure,
                        const char *location, const char *data)
{
    return Exec(kInsert, {Char(sessionTs, kTs), Num(code), Num(user), Char(item, kId), Char(repType, kRepType),
                          Num(part), Num(version), Num(unit), Num(measure), Varchar(location), Varchar(data)});
}

// Codes 10 to 12 take 10, 11 and 12. A low above high, or a from after to, matches no row; the
// bounds are not swapped.
int32_t LdbDeleteEvents1(LS_SESSION_DATA *, int16_t low, int16_t high, const char *item, const char *from,
                         const char *to)
{
    return Exec(kDelete1, {Num(low), Num(high), Char(item, kId), Char(from, kTs), Char(to, kTs)});
}

int32_t LdbDeleteEvents2(LS_SESSION_DATA *, int16_t low, int16_t high, const char *item)
{
    return Exec(kDelete2, {Num(low), Num(high), Char(item, kId)});
}

int32_t LdbDeleteEvents3(LS_SESSION_DATA *, int16_t low, int16_t high, const char *from, const char *to)
{
    return Exec(kDelete3, {Num(low), Num(high), Char(from, kTs), Char(to, kTs)});
}

int32_t LdbDeleteEvents4(LS_SESSION_DATA *, int16_t low, int16_t high)
{
    return Exec(kDelete4, {Num(low), Num(high)});
}

int32_t LdbDeleteEvents5(LS_SESSION_DATA *, const char *item, const char *from, const char *to)
{
    return Exec(kDelete5, {Char(item, kId), Char(from, kTs), Char(to, kTs)});
}

int32_t LdbDeleteEvents6(LS_SESSION_DATA *, const char *item)
{
    return Exec(kDelete6, {Char(item, kId)});
}

int32_t LdbDeleteEvents7(LS_SESSION_DATA *, const char *from, const char *to)
{
    return Exec(kDelete7, {Char(from, kTs), Char(to, kTs)});
}

// The delete has no condition and therefore no marks: the whole journal goes in one statement.
int32_t LdbDeleteAllEvents(LS_SESSION_DATA *)
{
    return Exec(kDeleteAll, {});
}

int32_t LdbDeleteSomeEvents(LS_SESSION_DATA *, int16_t low, int16_t high, const char *lowItem, const char *highItem,
                            const char *from, const char *to)
{
    return Exec(kDeleteSome,
                {Num(low), Num(high), Char(lowItem, kId), Char(highItem, kId), Char(from, kTs), Char(to, kTs)});
}

// The numbers all pass through Num as int64_t, so two of them swapped in the list would still
// compile and end up in each other's columns.
int32_t LdbInsertTombstone(LS_SESSION_DATA *, const char *item, const char *container, int16_t semType, int32_t aclCode,
                           int16_t cls, int32_t owner, int16_t security, int16_t status, const char *created,
                           const char *changed, const char *userTs, int16_t userFlags, int16_t itemFlags,
                           const char *name)
{
    return Exec(kTombstone, {Char(item, kId), Char(container, kId), Num(semType), Num(aclCode), Num(cls), Num(owner),
                             Num(security), Num(status), Char(created, kTs), Char(changed, kTs), Char(userTs, kTs),
                             Num(userFlags), Num(itemFlags), Varchar(name)});
}

} // extern "C"
