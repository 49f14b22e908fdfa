/*
 * Work slips (QDTWIPITEMS) and suspensions (QDTWIPSUSPITEMS). No in-memory
 * table caches these rows, so each function is one statement and nothing is
 * marked stale.
 *
 * Each insert takes a one-character flag before each of its two time stamps:
 * "1" binds the caller's value, anything else lets the statement stamp the
 * column with the database's current time. Four statement texts per insert
 * (rather than one text built at run time) keep every text fixed, so each is
 * prepared once and named in the bind file like every other statement.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kTs = 26;

// Indexed by (first time stamp given ? 0 : 2) + (second given ? 0 : 1).
const StatementText kInsSlip[4] = {
    StatementText("INSERT INTO QDTWIPITEMS (WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, ITEMID, "
                  "INDEXCLASSCODE, BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
    StatementText("INSERT INTO QDTWIPITEMS (WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, ITEMID, "
                  "INDEXCLASSCODE, BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP)"),
    StatementText("INSERT INTO QDTWIPITEMS (WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, ITEMID, "
                  "INDEXCLASSCODE, BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, ?)"),
    StatementText("INSERT INTO QDTWIPITEMS (WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, ITEMID, "
                  "INDEXCLASSCODE, BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, CURRENT TIMESTAMP)"),
};
const StatementText kSelSlip("SELECT WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, BASEPRIORITY, "
                             "CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF FROM QDTWIPITEMS WHERE ITEMID = ?");
// The item's class is written once, by the insert: a work slip follows its item, not
// the class the item is later given.
const StatementText kUpdSlip("UPDATE QDTWIPITEMS SET WORKFLOWID = ?, WORKBASKETID = ?, WORKBASKETORDER = ?, "
                             "WIPSTATUS = ?, WIPFLAG = ?, BASEPRIORITY = ?, CURRENTPRIORITY = ?, ITEMSTATUS = ?, "
                             "ENTEREDWB = ?, ENTEREDWF = ? WHERE ITEMID = ?");
const StatementText kDelSlip("DELETE FROM QDTWIPITEMS WHERE ITEMID = ?");
// An update that changes nothing, for the lock it takes on the basket's item row: a
// delete of the basket waits for the unit of work that puts an item into it, and one
// that came first leaves no row to find.
const StatementText kHoldBasket("UPDATE QDTITEMS SET SEMTYPE = SEMTYPE WHERE ITEMID = ?");

const StatementText kInsSusp[4] = {
    StatementText("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, "
                  "AWAITINGCLASSCODE, NEXTWBID, ENTEREDSUSPEND, EXPIRES) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
    StatementText("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, "
                  "AWAITINGCLASSCODE, NEXTWBID, ENTEREDSUSPEND, EXPIRES) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP)"),
    StatementText("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, "
                  "AWAITINGCLASSCODE, NEXTWBID, ENTEREDSUSPEND, EXPIRES) "
                  "VALUES (?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, ?)"),
    StatementText("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, "
                  "AWAITINGCLASSCODE, NEXTWBID, ENTEREDSUSPEND, EXPIRES) "
                  "VALUES (?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, CURRENT TIMESTAMP)"),
};
const StatementText kSelSusp("SELECT SUSPENSIONTYPE, RELEASETYPE, NEXTWBID, ENTEREDSUSPEND, EXPIRES "
                             "FROM QDTWIPSUSPITEMS WHERE ITEMID = ? AND AWAITINGCLASSCODE = ?");
const StatementText kUpdSusp("UPDATE QDTWIPSUSPITEMS SET SUSPENSIONTYPE = ?, RELEASETYPE = ?, NEXTWBID = ?, "
                             "ENTEREDSUSPEND = ?, EXPIRES = ? WHERE ITEMID = ? AND AWAITINGCLASSCODE = ?");
const StatementText kDelOneSusp("DELETE FROM QDTWIPSUSPITEMS WHERE ITEMID = ? AND AWAITINGCLASSCODE = ?");
// A suspension until a time awaits class 0; the others wait for an item of a class.
const StatementText kDelClassSusp("DELETE FROM QDTWIPSUSPITEMS WHERE ITEMID = ? AND AWAITINGCLASSCODE <> 0");
const StatementText kDelAllSusp("DELETE FROM QDTWIPSUSPITEMS WHERE ITEMID = ?");

bool Given(char flag)
{
    return flag == '1';
}

std::size_t Variant(char first_flag, char second_flag)
{
    return (Given(first_flag) ? 0u : 2u) + (Given(second_flag) ? 0u : 1u);
}

} // namespace

extern "C" {

int32_t LdbInsertWorkslip(LS_SESSION_DATA *, const char *flow, const char *basket, int16_t order, int16_t wipstatus,
                          int16_t wipflag, const char *item, int16_t cls, int16_t basepri, int16_t curpri,
                          int16_t itemstatus, char wbflag, const char *enteredwb, char wfflag, const char *enteredwf)
{
    const std::size_t v = Variant(wbflag, wfflag);
    const In head[] = {Char(flow, kId), Char(basket, kId), Num(order),   Num(wipstatus), Num(wipflag),
                       Char(item, kId), Num(cls),          Num(basepri), Num(curpri),    Num(itemstatus)};
    const In wb = Char(enteredwb, kTs), wf = Char(enteredwf, kTs);
    const auto &h = head;
    switch (v) {
    case 0: return Exec(kInsSlip[0], {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], wb, wf});
    case 1: return Exec(kInsSlip[1], {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], wb});
    case 2: return Exec(kInsSlip[2], {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], wf});
    default: return Exec(kInsSlip[3], {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9]});
    }
}

int32_t LdbSelectWorkslip(LS_SESSION_DATA *, const char *item, char *flow, char *basket, int16_t *order,
                          int16_t *wipstatus, int16_t *wipflag, int16_t *basepri, int16_t *curpri, int16_t *itemstatus,
                          char *enteredwb, char *enteredwf)
{
    return SelectInto(kSelSlip, {Char(item, kId)},
                      {OChar(flow, kId), OChar(basket, kId), OSmall(order), OSmall(wipstatus), OSmall(wipflag),
                       OSmall(basepri), OSmall(curpri), OSmall(itemstatus), OChar(enteredwb, kTs),
                       OChar(enteredwf, kTs)});
}

int32_t LdbUpdateWorkslip(LS_SESSION_DATA *, const char *flow, const char *basket, int16_t order, int16_t wipstatus,
                          int16_t wipflag, const char *item, int16_t basepri, int16_t curpri, int16_t itemstatus,
                          const char *enteredwb, const char *enteredwf)
{
    return Exec(kUpdSlip, {Char(flow, kId), Char(basket, kId), Num(order), Num(wipstatus), Num(wipflag), Num(basepri),
                           Num(curpri), Num(itemstatus), Char(enteredwb, kTs), Char(enteredwf, kTs), Char(item, kId)});
}

int32_t LdbDeleteWorkslip(LS_SESSION_DATA *, const char *item)
{
    return Exec(kDelSlip, {Char(item, kId)});
}

int32_t LdbHoldWorkbasket(LS_SESSION_DATA *, const char *basket)
{
    return Exec(kHoldBasket, {Char(basket, kId)});
}

int32_t LdbInsertSuspendedItem(LS_SESSION_DATA *, const char *item, int16_t cls, int16_t susptype, int16_t reltype,
                               int16_t awaiting, const char *nextwb, char suspflag, const char *enteredsusp,
                               char expflag, const char *expires)
{
    const In i = Char(item, kId), c = Num(cls), s = Num(susptype), r = Num(reltype), a = Num(awaiting),
             n = Char(nextwb, kId), es = Char(enteredsusp, kTs), ex = Char(expires, kTs);
    switch (Variant(suspflag, expflag)) {
    case 0: return Exec(kInsSusp[0], {i, c, s, r, a, n, es, ex});
    case 1: return Exec(kInsSusp[1], {i, c, s, r, a, n, es});
    case 2: return Exec(kInsSusp[2], {i, c, s, r, a, n, ex});
    default: return Exec(kInsSusp[3], {i, c, s, r, a, n});
    }
}

int32_t LdbSelectSuspendedItem(LS_SESSION_DATA *, const char *item, int16_t *susptype, int16_t *reltype,
                               int16_t awaiting, char *nextwb, char *enteredsusp, char *expires)
{
    return SelectInto(
        kSelSusp, {Char(item, kId), Num(awaiting)},
        {OSmall(susptype), OSmall(reltype), OChar(nextwb, kId), OChar(enteredsusp, kTs), OChar(expires, kTs)});
}

int32_t LdbUpdateSuspendedItem(LS_SESSION_DATA *, const char *item, int16_t susptype, int16_t reltype, int16_t awaiting,
                               const char *nextwb, const char *enteredsusp, const char *expires)
{
    return Exec(kUpdSusp, {Num(susptype), Num(reltype), Char(nextwb, kId), Char(enteredsusp, kTs), Char(expires, kTs),
                           Char(item, kId), Num(awaiting)});
}

int32_t LdbDeleteOneSuspItem(LS_SESSION_DATA *, const char *item, int16_t awaiting)
{
    return Exec(kDelOneSusp, {Char(item, kId), Num(awaiting)});
}

int32_t LdbDeleteSuspForClass(LS_SESSION_DATA *, const char *item)
{
    return Exec(kDelClassSusp, {Char(item, kId)});
}

int32_t LdbDeleteAllSuspItem(LS_SESSION_DATA *, const char *item)
{
    return Exec(kDelAllSusp, {Char(item, kId)});
}

} // extern "C"
