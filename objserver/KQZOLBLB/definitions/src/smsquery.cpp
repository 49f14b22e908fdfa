/*
 * Storage-management queries: the counted queries that list entities by name,
 * the association queries, the id-to-name look-ups, the staging row and the
 * volume root string, the relation checks, and the volume checks other
 * processes make before they use a storage group or a drive.
 *
 * A counted query hands out one zero-filled block (the management classes'
 * transitions live in the same block, behind the classes), freed by the caller.
 * The count going out is the number of records actually read, so a row deleted
 * between the count and the cursor never leaves an empty record counted.
 *
 * Predicates the checks decide for themselves:
 * - A storage group's volume is invalid when its storage class is not one of the
 *   group's classes; the start-up check fails the group when such a volume is of
 *   a local class (attribute bit 0).
 * - A registered volume may be used on a drive when at least one device manager
 *   serves its storage class.
 * - The active volumes of a storage class are those of status "A" and "F", which
 *   can take its objects.
 * - A management class and a storage group are related when every transition's
 *   storage class of the management class is one of the group's classes; the
 *   second volume relation is the same as the first (the volume is in the group).
 */
#include "kqzprb.h"
#include "smsexec.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kqz::lbsms;
using kqz::sql::kNotFound;

namespace {

// Reported by CheckFailure, so it covers the database failures of InvalidGroupVolumes and
// ActiveVolumes; the counted queries, associations and look-ups report through SMS_DBFAIL instead.
constexpr uint32_t kMsgDbFailure = 9861;
// Raised by InvalidGroupVolumes once for each offending volume of a local class, before the single
// kMsgInvalidGroup that closes the check for the group.
constexpr uint32_t kMsgLocalClass = 9790;
// Shared by two checks at different severities: DevAccess reports a vanished label as an error,
// ActiveVolumes reports a class without active volumes as a detail.
constexpr uint32_t kMsgNotFound = 9881;
constexpr uint32_t kMsgInvalidGroup = 9915;

constexpr const char *kOpMgtTrans = "Query Management Transitions";
constexpr const char *kOpValidate = "Validate Entities";

// Counted queries: the count of one name, of the names from a name on, and the
// cursor over the rows from a name on in name order.
struct Member {
    // Goes to SMS_DBFAIL together with the database code and the step text that failed.
    const char *op;
    // Runs first for a named query. A result of zero ends the query with SMS_RC_NOTHING_TO_UPDATE,
    // even when later names exist.
    StatementText count_eq;
    // Must keep the same predicate as the cursor: the number counted here sizes the block and
    // bounds the loop over the cursor's rows.
    StatementText count_ge;
    // The column order is a contract with the member's Read function, which fetches by zero-based
    // position. Moving, adding or dropping a column means changing that function too.
    StatementText cursor;
    // Width of the name column. The member's Read function uses the same constant for the name it
    // copies out.
    std::size_t key_width;
    const char *eq_step;
    // Step text for the ">=" count of a query without a name. The named path has its own fixed
    // text in PlanCount.
    const char *all_step;
    const char *open_step;
    const char *fetch_step; // null: the fetch failure is reported without a step
    // Tested against the planned number of rows, not the table, so with a nonzero code a nameless
    // call that comes in with *count 0 gets that code as well.
    uint16_t empty_code;    // an empty table without a name: 0 gives an empty array
    uint16_t no_memory;
    // When false, a failed ">=" count of a named query comes back as SMS_RC_NOTHING_TO_UPDATE;
    // when true, it is reported and returned as a database failure.
    bool ge_fail_is_db_error;
};

// The one cursor here that does not start with the name: the attributes come first and STC_NAME is
// column 3, as ReadStgClass expects.
const Member kStgClasses{"Query Storage Class",
                         StatementText("SELECT COUNT(*) FROM BASE_STORAGECLASS WHERE STC_NAME = ?"),
                         StatementText("SELECT COUNT(*) FROM BASE_STORAGECLASS WHERE STC_NAME >= ?"),
                         StatementText("SELECT STC_ATTRIBUTES, STC_VALUE, STC_SERVERID, STC_NAME, "
                                       "STC_REMOTECOLLECTION, STC_REMOTEMGTCLASS, STC_REMOTESTGCLASS "
                                       "FROM BASE_STORAGECLASS WHERE STC_NAME >= ? ORDER BY STC_NAME"),
                         SMS_CLASSNAME_LEN,
                         "COUNT FOR EQUAL",
                         "COUNT GREATER OR EQUAL",
                         "OPEN CURSOR",
                         "FETCH",
                         0,
                         SMS_RC_NO_MEMORY,
                         false};

// The group and management class come out as ids; LbsQueryStgGroupName and LbsQueryMgtClassName
// turn them into names.
const Member kCollections{"Query Collection",
                          StatementText("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME = ?"),
                          StatementText("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME >= ?"),
                          StatementText("SELECT COL_NAME, COL_STGGROUPID, COL_MGTCLASSID FROM BASE_COLLECTIONS "
                                        "WHERE COL_NAME >= ? ORDER BY COL_NAME"),
                          SMS_COLLNAME_LEN,
                          "COUNT",
                          "COUNT >= ",
                          "OPEN CURSOR",
                          "FETCH",
                          0,
                          SMS_RC_NO_MEMORY,
                          false};

// VOL_VOLUMEID is not among the columns, so a caller gets the label and serial but not the id that
// the volume associations take.
const Member kVolumes{"Query Volume",
                      StatementText("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL = ?"),
                      StatementText("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL >= ?"),
                      StatementText("SELECT VOL_LABEL, VOL_SERIAL, VOL_STGCLASSID, VOL_SIZE, VOL_FREESPACE, "
                                    "VOL_ATTRIBUTES, VOL_MEDIATYPE, VOL_STATUS, VOL_NUMBUCKETS, "
                                    "VOL_REFERENCEDDATE, VOL_OFFLINELOC FROM BASE_VOLUMES WHERE VOL_LABEL >= ? "
                                    "ORDER BY VOL_LABEL"),
                      SMS_LABEL_LEN,
                      "COUNT",
                      "COUNT >=",
                      "OPEN CURSOR",
                      "FETCH",
                      0,
                      SMS_RC_NO_MEMORY,
                      false};

// MGC_MGTCLASSID is selected for internal use: QueryMgtClasses needs it to find the transitions
// and clears it before the records go out. Asking for the classes of an empty table gives a code
// here, not an empty array.
const Member kMgtClasses{"Query Management Class",
                         StatementText("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE MGC_NAME = ?"),
                         StatementText("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE MGC_NAME >= ?"),
                         StatementText("SELECT MGC_NAME, MGC_DAYS, MGC_NEXTMGTCLASSID, MGC_MGTCLASSID "
                                       "FROM BASE_MGTCLASS WHERE MGC_NAME >= ? ORDER BY MGC_NAME"),
                         SMS_CLASSNAME_LEN,
                         "COUNT",
                         "COUNT >=",
                         "OPENCURSOR",
                         "FETCH",
                         SMS_RC_NOTHING_TO_DELETE,
                         SMS_RC_NO_MEMORY,
                         false};

const Member kStgGroups{"Query Storage Group",
                        StatementText("SELECT COUNT(*) FROM BASE_STGGROUP WHERE SGP_NAME = ?"),
                        StatementText("SELECT COUNT(*) FROM BASE_STGGROUP WHERE SGP_NAME >= ?"),
                        StatementText("SELECT SGP_NAME FROM BASE_STGGROUP WHERE SGP_NAME >= ? ORDER BY SGP_NAME"),
                        SMS_GROUPNAME_LEN,
                        "COUNT",
                        "COUNT >=",
                        "OPEN CURSOR",
                        nullptr,
                        0,
                        SMS_RC_NO_MEMORY,
                        false};

const Member kDevMgrs{"Query Device Manager",
                      StatementText("SELECT COUNT(*) FROM BASE_DEVMGR WHERE DEV_MODULE = ?"),
                      StatementText("SELECT COUNT(*) FROM BASE_DEVMGR WHERE DEV_MODULE >= ?"),
                      StatementText("SELECT DEV_MODULE, DEV_DRIVES, DEV_USEDRIVES, DEV_TEXT, DEV_PARAMETERS "
                                    "FROM BASE_DEVMGR WHERE DEV_MODULE >= ? ORDER BY DEV_MODULE"),
                      SMS_CLASSNAME_LEN,
                      "COUNT",
                      "COUNT >=",
                      "OPEN CURSOR",
                      "FETCH",
                      0,
                      SMS_RC_NO_MEMORY,
                      false};

// The 28 columns fall into runs that ReadControl walks by index: 0 to 3 are read singly, 4 to 7
// are the four timeouts, 8 to 13 the six small settings, and 14 to 27 a time and a duration for
// each day from Monday to Sunday. Inserting a column shifts every run behind it.
const Member kControls{"Query Control",
                       StatementText("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_CONFIGID = ?"),
                       StatementText("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_CONFIGID >= ?"),
                       StatementText("SELECT CTL_CONFIGID, CTL_ACTIVE, CTL_TEXT, CTL_NUMPROCESSORS, "
                                     "CTL_PROCTIMEOUT, CTL_ISOTIMEOUT, CTL_PURGETIMEOUT, CTL_MOUNTTIMEOUT, "
                                     "CTL_PURGEINTERVAL, CTL_MIGRATEINTERVAL, CTL_DESTAGEINTERVAL, CTL_BATCHSIZE, "
                                     "CTL_LIMIT2, CTL_PERCENT, CTL_MONTIME, CTL_MONDURATION, CTL_TUETIME, "
                                     "CTL_TUEDURATION, CTL_WEDTIME, CTL_WEDDURATION, CTL_THUTIME, "
                                     "CTL_THUDURATION, CTL_FRITIME, CTL_FRIDURATION, CTL_SATTIME, "
                                     "CTL_SATDURATION, CTL_SUNTIME, CTL_SUNDURATION FROM BASE_CONTROL "
                                     "WHERE CTL_CONFIGID >= ? ORDER BY CTL_CONFIGID"),
                       SMS_CONFIGID_LEN,
                       "COUNT",
                       "COUNT >=",
                       "OPEN CURSOR",
                       nullptr,
                       0,
                       SMS_RC_NO_MEMORY,
                       false};

// The password column is fetched with every row; ReadPatron decides whether it reaches the
// caller's record. An empty table without a name ends with the empty code, and a failed ">=" count
// is treated as a database failure.
const Member kPatrons{"Query Logon",
                      StatementText("SELECT COUNT(*) FROM BASE_LIBPATRON WHERE LPT_PATRON = ?"),
                      StatementText("SELECT COUNT(*) FROM BASE_LIBPATRON WHERE LPT_PATRON >= ?"),
                      StatementText("SELECT LPT_PATRON, LPT_VALUE, LPT_SERVERID, LPT_PASSWD FROM BASE_LIBPATRON "
                                    "WHERE LPT_PATRON >= ? ORDER BY LPT_PATRON"),
                      SMS_SERVERNAME_LEN,
                      "COUNT",
                      "COUNT FOR NULL",
                      "OPEN CURSOR",
                      nullptr,
                      SMS_RC_NO_MEMORY,
                      SMS_RC_NO_MEMORY,
                      true};

// Same shape as kObjServers over another table. Both cursors give name and value in that order,
// which lets ReadServer serve the two.
const Member kLibServers{"Query Device Manager",
                         StatementText("SELECT COUNT(*) FROM BASE_LIBSERVERS WHERE LSV_NAME = ?"),
                         StatementText("SELECT COUNT(*) FROM BASE_LIBSERVERS WHERE LSV_NAME >= ?"),
                         StatementText("SELECT LSV_NAME, LSV_VALUE FROM BASE_LIBSERVERS WHERE LSV_NAME >= ? "
                                       "ORDER BY LSV_NAME"),
                         SMS_SERVERNAME_LEN,
                         "COUNT",
                         "COUNT >=",
                         "OPEN CURSOR",
                         "FETCH",
                         0,
                         SMS_RC_NO_MEMORY,
                         false};

const Member kObjServers{"Query Device Manager",
                         StatementText("SELECT COUNT(*) FROM BASE_OBJSERVERS WHERE OSV_NAME = ?"),
                         StatementText("SELECT COUNT(*) FROM BASE_OBJSERVERS WHERE OSV_NAME >= ?"),
                         StatementText("SELECT OSV_NAME, OSV_VALUE FROM BASE_OBJSERVERS WHERE OSV_NAME >= ? "
                                       "ORDER BY OSV_NAME"),
                         SMS_SERVERNAME_LEN,
                         "COUNT",
                         "COUNT >=",
                         "OPEN CURSOR",
                         "FETCH",
                         0,
                         SMS_RC_NO_MEMORY,
                         false};

// Counts under the same predicate as kTrans, so QueryTransitions can size its block before it
// opens the cursor.
const StatementText kCountTrans("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ?");
// The order by sequence carries through to the caller: the records are stored as fetched, and
// QueryMgtClasses copies them without sorting.
const StatementText kTrans("SELECT TRN_MGTCLASSID, TRN_SEQUENCE, TRN_STGCLASSID, TRN_VALUE, TRN_DAYS, "
                           "TRN_CYCLEDAYS, TRN_CYCLECOUNT FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? "
                           "ORDER BY TRN_SEQUENCE");

bool HasName(const char *name)
{
    // A null pointer and an empty string both mean "no name given"; the planning, the key binding
    // and two of the entry points rely on this one test.
    return name && name[0] != '\0';
}

// The key of a name given, or the key before every name.
void BindKey(Query &q, const Member &m, const char *name)
{
    // Both the ">=" count and the cursor bind their key here and so start at the same row. Binding
    // them differently would make the planned number of rows wrong for the rows read.
    if (HasName(name))
        Bind(q, Fixed{name, m.key_width});
    else
        Bind(q, Var{""});
}

// Counts the member's rows from the name given (from the first when none).
int32_t CountFrom(const Member &m, const char *name, int32_t &n)
{
    Query q(m.count_ge);
    BindKey(q, m, name);
    int32_t rc = q.SelectOne();
    if (rc == 0)
        rc = q.GetInt(0, n);
    return rc;
}

// Plans the number of rows to read; 0 to go on, else the query's code.
uint16_t PlanCount(const Member &m, const char *name, uint16_t wanted, int32_t &n)
{
    // With the names A, B, C and D in the table: name B and a count of 1 plans the one row B; name
    // B and a count of 3 plans the rows from B on, 3 of them; no name and a count of 3 plans the
    // smaller of 3 and 4. A name that does not exist ends the query before any cursor is opened.
    int32_t rc = 0;
    if (HasName(name)) {
        int32_t equal = 0;
        rc = SelectInt(m.count_eq, equal, Fixed{name, m.key_width});
        if (rc != 0)
            return SMS_DBFAIL(m.op, rc, m.eq_step);
        if (equal == 0)
            return SMS_RC_NOTHING_TO_UPDATE;
        // One record by name means the named row itself. The cursor reads names >= the key in name
        // order, so the equal row comes first, and planning just the equal rows stops the loop
        // before the next name.
        if (wanted == 1) {
            n = equal;
            return 0;
        }
        rc = CountFrom(m, name, n);
        if (rc == 0)
            return 0;
        return m.ge_fail_is_db_error ? SMS_DBFAIL(m.op, rc, "COUNT >=") : SMS_RC_NOTHING_TO_UPDATE;
    }
    rc = CountFrom(m, name, n);
    if (rc != 0)
        return SMS_DBFAIL(m.op, rc, m.all_step);
    // Caps a nameless query at what the caller asked for. As wanted is a uint16_t, the number
    // planned here also fits the uint16_t count that goes out.
    if (n > wanted)
        n = wanted;
    return 0;
}

// Reads one row of the member's cursor into a record.
template <class R>
using Reader = int32_t (*)(Query &, R &, int32_t extra);

// Shared path of the counted queries: plan the rows, allocate a block for them, open the cursor,
// read row by row, close, and hand the block over. *count is the caller's limit on the way in and
// the number of records read on the way out; it is written only on success. After the argument
// check, *out stays null on every failure, so the caller has nothing to free then.
template <class R>
uint16_t CountedQuery(const Member &m, const char *name, uint16_t *count, R **out, Reader<R> read, int32_t extra = 0)
{
    // Missing output pointers share the code of a failed allocation, whatever code the member has
    // for its own allocation failures.
    if (!count || !out)
        return SMS_RC_NO_MEMORY;
    *out = nullptr;
    int32_t n = 0;
    if (uint16_t rc = PlanCount(m, name, *count, n))
        return rc;
    if (n == 0 && m.empty_code != 0)
        return m.empty_code;
    R *records = static_cast<R *>(AllocRecords(static_cast<std::size_t>(n), sizeof(R)));
    if (!records)
        return m.no_memory;
    // Opened after the count as a separate statement, so rows may come or go in between; the loop
    // below copes with both.
    Query q(m.cursor);
    BindKey(q, m, name);
    int32_t rc = q.Open();
    if (rc != 0) {
        // The block has not been handed out yet, so each failure from here on has to free it.
        kqz::lbdb::detail::FreeList(records);
        return SMS_DBFAIL(m.op, rc, m.open_step);
    }
    int32_t got = 0;
    // Testing got < n before the fetch keeps rows added since the count from running past the
    // block. Rows deleted since then end the loop early: with 5 counted and 1 gone, four fetches
    // succeed, the fifth gives kNotFound, and 4 goes out as the count.
    while (got < n && (rc = q.Fetch()) == 0) {
        rc = read(q, records[got], extra);
        if (rc != 0)
            break;
        // Moves on only after the whole row was read, so got is the number of complete records.
        ++got;
    }
    q.Close();
    // kNotFound is the normal end of a cursor that ran out before n rows. Any other code discards
    // the records already read; a partial list is never returned.
    if (rc != 0 && rc != kNotFound) {
        kqz::lbdb::detail::FreeList(records);
        return SMS_DBFAIL(m.op, rc, m.fetch_step);
    }
    *count = static_cast<uint16_t>(got);
    *out = records;
    return 0;
}

// Pattern of the Read functions: the columns are read in a chain in which the first failure skips
// the rest and its code goes back. The record may then be half filled, which does no harm because
// CountedQuery frees the whole block on that code.
int32_t ReadStgClass(Query &q, SMS_STGCLASS &r, int32_t)
{
    int32_t rc = q.GetInt(0, r.lAttributes);
    if (rc == 0)
        rc = q.GetInt(1, r.lValue);
    if (rc == 0)
        rc = q.GetSmall(2, r.sServerID);
    if (rc == 0)
        rc = GetText(q, 3, r.szName, SMS_CLASSNAME_LEN);
    if (rc == 0)
        rc = GetText(q, 4, r.szRemoteCollection, SMS_COLLNAME_LEN);
    if (rc == 0)
        rc = GetText(q, 5, r.szRemoteMgtClass, SMS_CLASSNAME_LEN);
    if (rc == 0)
        rc = GetText(q, 6, r.szRemoteStgClass, SMS_CLASSNAME_LEN);
    return rc;
}

int32_t ReadCollection(Query &q, SMS_COLLECTION &r, int32_t)
{
    int32_t rc = GetText(q, 0, r.szName, SMS_COLLNAME_LEN);
    if (rc == 0)
        rc = q.GetSmall(1, r.sStgGroupID);
    if (rc == 0)
        rc = q.GetSmall(2, r.sMgtClassID);
    return rc;
}

int32_t ReadVolume(Query &q, SMS_VOLUME &r, int32_t)
{
    // Text columns are read into buffers one longer than the text, since the record keeps the
    // status as a single character and the date as a plain character array.
    char status[2] = {}, date[SMS_DATE_LEN + 1] = {};
    // The column is read as a 32-bit integer and narrowed to the record's 16-bit field below, so
    // only the low 16 bits reach the caller.
    int32_t attributes = 0;
    int32_t rc = GetText(q, 0, r.szLabel, SMS_LABEL_LEN);
    if (rc == 0)
        rc = q.GetInt(1, r.lSerial);
    if (rc == 0)
        rc = q.GetSmall(2, r.sStgClassID);
    if (rc == 0)
        rc = q.GetDouble(3, r.dSize);
    if (rc == 0)
        rc = q.GetDouble(4, r.dFreeSpace);
    if (rc == 0)
        rc = q.GetInt(5, attributes);
    if (rc == 0)
        rc = q.GetSmall(6, r.sMediaType);
    if (rc == 0)
        rc = GetText(q, 7, status, 1);
    if (rc == 0)
        rc = q.GetSmall(8, r.sNumBuckets);
    if (rc == 0)
        rc = GetText(q, 9, date, SMS_DATE_LEN);
    if (rc == 0)
        rc = GetText(q, 10, r.szOfflineLoc, SMS_OFFLINELOC_LEN);
    r.sAttributes = static_cast<int16_t>(attributes);
    r.chStatus = status[0];
    // Copies exactly SMS_DATE_LEN characters; the terminator in date is not carried along.
    std::memcpy(r.achReferencedDate, date, SMS_DATE_LEN);
    return rc;
}

int32_t ReadMgtClass(Query &q, SMS_MGTCLASS &r, int32_t)
{
    int32_t rc = GetText(q, 0, r.szName, SMS_CLASSNAME_LEN);
    if (rc == 0)
        rc = q.GetInt(1, r.lDays);
    if (rc == 0)
        rc = q.GetSmall(2, r.sNextMgtClassID);
    // The id reads the class's transitions; the caller's record does not carry it.
    if (rc == 0)
        rc = q.GetSmall(3, r.sMgtClassID);
    return rc;
}

int32_t ReadStgGroup(Query &q, SMS_STGGROUP &r, int32_t)
{
    return GetText(q, 0, r.szName, SMS_GROUPNAME_LEN);
}

int32_t ReadDevMgr(Query &q, SMS_DEVMGR &r, int32_t)
{
    // The flag is a one-character column, turned into 1 or 0 below: 'Y' gives 1, while another
    // character or an empty text gives 0.
    char use[2] = {};
    int32_t drives = 0;
    int32_t rc = GetText(q, 0, r.szModule, SMS_CLASSNAME_LEN);
    if (rc == 0)
        rc = q.GetInt(1, drives);
    if (rc == 0)
        rc = GetText(q, 2, use, 1);
    if (rc == 0)
        rc = GetText(q, 3, r.szText, SMS_DEVTEXT_LEN);
    if (rc == 0)
        rc = GetText(q, 4, r.szParameters, SMS_DEVPARMS_LEN);
    // The column is read as a signed integer and the record's field is unsigned, so the value goes
    // through a signed local first.
    r.ulDrives = static_cast<uint32_t>(drives);
    r.lUseDrives = use[0] == 'Y' ? 1 : 0;
    return rc;
}

int32_t ReadControl(Query &q, SMS_CONTROL &r, int32_t)
{
    char active[2] = {};
    int32_t rc = GetText(q, 0, r.szConfigID, SMS_CONFIGID_LEN);
    if (rc == 0)
        rc = GetText(q, 1, active, 1);
    if (rc == 0)
        rc = GetText(q, 2, r.szText, SMS_CTLTEXT_LEN);
    // The order has to follow cursor columns 8 to 13, because the loop below pairs smalls[i] with
    // column 8 + i. It is the order of the SELECT list, whatever the order in the record.
    int16_t *smalls[] = {&r.sPurgeInterval, &r.sMigrateInterval, &r.sDestageInterval,
                         &r.sBatchSize,     &r.sLimit2,          &r.sPercent};
    // Pairs with columns 4 to 7 in the same way: longs[0] is the processing timeout in column 4
    // and longs[3] the mount timeout in column 7.
    int32_t *longs[] = {&r.lProcTimeout, &r.lIsoTimeout, &r.lPurgeTimeout, &r.lMountTimeout};
    if (rc == 0)
        rc = q.GetSmall(3, r.sNumProcessors);
    for (int i = 0; rc == 0 && i < 4; ++i)
        rc = q.GetInt(4 + i, *longs[i]);
    for (int i = 0; rc == 0 && i < 6; ++i)
        rc = q.GetSmall(8 + i, *smalls[i]);
    // Day d takes its time from column 14 + 2d and its duration from column 15 + 2d: day 0,
    // Monday, reads 14 and 15, and day 6, Sunday, reads 26 and 27, the last two of the cursor.
    for (int d = 0; rc == 0 && d < SMS_DAYS_PER_WEEK; ++d) {
        rc = GetText(q, 14 + 2 * d, r.aDays[d].szTime, SMS_SCHEDTIME_LEN);
        if (rc == 0)
            rc = q.GetSmall(15 + 2 * d, r.aDays[d].sDuration);
    }
    r.chActive = active[0];
    return rc;
}

int32_t ReadPatron(Query &q, SMS_LOGON &r, int32_t with_passwords)
{
    int32_t rc = GetText(q, 0, r.szUserID, SMS_SERVERNAME_LEN);
    if (rc == 0)
        rc = q.GetInt(1, r.lValue);
    if (rc == 0)
        rc = q.GetSmall(2, r.sLibServerID);
    // Without the flag the password is not copied and the field keeps the zeros of the fresh
    // block. The flag arrives as the extra argument that CountedQuery passes through to its
    // reader.
    if (rc == 0 && with_passwords)
        rc = GetText(q, 3, r.szPassword, SMS_PASSWORD_LEN);
    return rc;
}

int32_t ReadServer(Query &q, SMS_SERVER &r, int32_t)
{
    int32_t rc = GetText(q, 0, r.szName, SMS_SERVERNAME_LEN);
    if (rc == 0)
        rc = q.GetInt(1, r.lValue);
    return rc;
}

// The transitions of one class, in a block of their own; the unit of work is the
// caller's.
uint16_t QueryTransitions(int16_t mgt, uint16_t *count, SMS_TRANSITION **out)
{
    *out = nullptr;
    *count = 0;
    // The two output pointers are used above without a test: QueryMgtClasses passes its own
    // storage, and LbsQuerySMSMgtTransitions checks its arguments before calling.
    int32_t n = 0;
    int32_t rc = SelectInt(kCountTrans, n, mgt);
    if (rc != 0)
        return DbCode(rc);
    // A class without transitions has no code of its own: it takes the same path with n at 0 and
    // comes back as success with a count of 0.
    auto *records = static_cast<SMS_TRANSITION *>(AllocRecords(static_cast<std::size_t>(n), sizeof(SMS_TRANSITION)));
    if (!records)
        return SMS_RC_NO_MEMORY;
    Query q(kTrans);
    Bind(q, mgt);
    rc = q.Open();
    if (rc != 0) {
        kqz::lbdb::detail::FreeList(records);
        return SMS_DBFAIL(kOpMgtTrans, rc, "OPEN CURSOR");
    }
    int32_t got = 0;
    // Same bound as in CountedQuery: never more rows than the block holds, and an early kNotFound
    // just lowers the count.
    while (got < n && (rc = q.Fetch()) == 0) {
        SMS_TRANSITION &t = records[got];
        rc = q.GetSmall(0, t.sMgtClassID);
        if (rc == 0)
            rc = q.GetSmall(1, t.sSequence);
        if (rc == 0)
            rc = q.GetSmall(2, t.sStgClassID);
        if (rc == 0)
            rc = q.GetInt(3, t.lValue);
        if (rc == 0)
            rc = q.GetInt(4, t.lDays);
        if (rc == 0)
            rc = q.GetInt(5, t.lCycleDays);
        if (rc == 0)
            rc = q.GetInt(6, t.lCycleCount);
        if (rc != 0)
            break;
        ++got;
    }
    q.Close();
    // Running out of rows is success; any other code drops the whole list, so a class is never
    // returned with part of its transitions.
    if (rc != 0 && rc != kNotFound) {
        kqz::lbdb::detail::FreeList(records);
        return SMS_DBFAIL(kOpMgtTrans, rc, "FETCH");
    }
    *count = static_cast<uint16_t>(got);
    *out = records;
    return 0;
}

// The management classes with their transitions in one block: the classes first,
// then the transitions of each class in class order.
uint16_t QueryMgtClasses(const char *name, uint16_t *count, SMS_MGTCLASS **out)
{
    // The classes are first read into a block of their own, because the size of the final block is
    // known only after the transitions of every class have been read. CountedQuery has closed its
    // cursor by the time the transitions are queried.
    SMS_MGTCLASS *classes = nullptr;
    if (uint16_t rc = CountedQuery<SMS_MGTCLASS>(kMgtClasses, name, count, &classes, ReadMgtClass))
        return rc;
    uint16_t n = *count;
    // One separate list per class, in class order. Entries that are not reached because an earlier
    // class failed stay null.
    std::vector<SMS_TRANSITION *> lists(n, nullptr);
    std::size_t total = 0;
    uint16_t rc = 0;
    for (uint16_t i = 0; i < n && rc == 0; ++i) {
        uint16_t k = 0;
        // Uses the id that ReadMgtClass stored in the record for this purpose. The first failure
        // ends the loop and is the code the caller gets.
        rc = QueryTransitions(classes[i].sMgtClassID, &k, &lists[i]);
        classes[i].sTransCount = static_cast<int16_t>(k);
        total += k;
    }
    // Offset of the first transition: the class records fill the block up to here. With two
    // classes that have 3 and 0 transitions, the block takes 2 class records followed by 3
    // transition records.
    std::size_t head = static_cast<std::size_t>(n) * sizeof(SMS_MGTCLASS);
    auto *block =
        rc == 0 ? static_cast<unsigned char *>(AllocRecords(1, head + total * sizeof(SMS_TRANSITION))) : nullptr;
    if (rc == 0 && !block)
        rc = SMS_RC_NO_MEMORY;
    if (rc == 0) {
        // The raw copy brings over names, days and sTransCount; the pointer and the id are set per
        // class in the loop below.
        std::memcpy(block, classes, head);
        auto *result = reinterpret_cast<SMS_MGTCLASS *>(block);
        auto *trans = reinterpret_cast<SMS_TRANSITION *>(block + head);
        for (uint16_t i = 0; i < n; ++i) {
            // Undoes the cast made when the count was stored, so the number of records copied
            // equals the number read.
            auto k = static_cast<uint16_t>(result[i].sTransCount);
            if (k > 0)
                std::memcpy(trans, lists[i], k * sizeof(SMS_TRANSITION));
            // Points into the same block, so the caller frees the classes and their transitions
            // with one call and must not free this pointer by itself. A class without transitions
            // gets null instead of the position where the next class's transitions begin.
            result[i].pTransitions = k > 0 ? trans : nullptr;
            // The id was needed only to read the transitions; it is cleared so that it does not
            // reach the caller.
            result[i].sMgtClassID = 0;
            // Moves on by the records just copied. With counts of 3, 0 and 2 the classes get
            // offset 0, null and offset 3 into the transitions.
            trans += k;
        }
        *out = result;
    } else {
        *count = 0;
    }
    // The separate lists and the first class block are working copies, released on success and on
    // failure alike; by now the final block holds what the caller needs.
    for (SMS_TRANSITION *l : lists)
        kqz::lbdb::detail::FreeList(l);
    kqz::lbdb::detail::FreeList(classes);
    return rc;
}

// Association queries: the ids related to one id (all rows for 0), in id order.
struct Association {
    // Goes to SMS_DBFAIL with the step text, as in Member.
    const char *op;
    // Must count under the same key column as the second test in the cursor, since its result
    // bounds the rows read for one id.
    StatementText count_one;
    StatementText count_all;
    StatementText cursor; // (key, key): "? = 0 OR KEY = ?"
    // Step text for a failed count over the whole table; the count for one id has a fixed text in
    // QueryAssociation.
    const char *all_step;
    // Also reports a failed open, as the open and the fetches share one error exit.
    const char *fetch_step;
};

// This and kClassDevMgrs read the same relation table from its two sides: here the key is the
// device manager and the storage classes come out.
const Association kDevMgrClasses{
    "Query Device Storage Class",
    StatementText("SELECT COUNT(*) FROM BASE_STGCLSDEV WHERE SCD_DEVMGRID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGCLSDEV"),
    StatementText("SELECT SCD_STGCLASSID FROM BASE_STGCLSDEV WHERE ? = 0 OR SCD_DEVMGRID = ? "
                  "ORDER BY SCD_DEVMGRID, SCD_STGCLASSID"),
    "COUNT >=",
    "FETCH"};
const Association kClassDevMgrs{
    "Query Storage Class Device Manger",
    StatementText("SELECT COUNT(*) FROM BASE_STGCLSDEV WHERE SCD_STGCLASSID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGCLSDEV"),
    StatementText("SELECT SCD_DEVMGRID FROM BASE_STGCLSDEV WHERE ? = 0 OR SCD_STGCLASSID = ? "
                  "ORDER BY SCD_STGCLASSID, SCD_DEVMGRID"),
    "COUNT >=",
    "FETCH"};
// Also read from both sides: here the group is the key, in kClassGroups the storage class is.
// These are the rows that decide whether a group's volume is valid in kCountInvalid.
const Association kGroupClasses{
    "Query Storage Group Storage Class",
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPCLASS WHERE SGC_STGGROUPID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPCLASS"),
    StatementText("SELECT SGC_STGCLASSID FROM BASE_STGGRPCLASS WHERE ? = 0 OR SGC_STGGROUPID = ? "
                  "ORDER BY SGC_STGGROUPID, SGC_STGCLASSID"),
    "COUNT >=",
    "FETCH"};
const Association kClassGroups{
    "Query Storage Class Group",
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPCLASS WHERE SGC_STGCLASSID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPCLASS"),
    StatementText("SELECT SGC_STGGROUPID FROM BASE_STGGRPCLASS WHERE ? = 0 OR SGC_STGCLASSID = ? "
                  "ORDER BY SGC_STGCLASSID, SGC_STGGROUPID"),
    "COUNT >=",
    nullptr};
const Association kVolumeGroups{
    "Query Volume Storage Group",
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPVOLUME"),
    StatementText("SELECT SGV_STGGROUPID FROM BASE_STGGRPVOLUME WHERE ? = 0 OR SGV_VOLUMEID = ? "
                  "ORDER BY SGV_VOLUMEID, SGV_STGGROUPID"),
    "COUNT >=",
    "FETCH"};
// The only association that hands out volume ids, which are 32 bits wide; its caller therefore
// passes an int32_t list while the others pass int16_t lists.
const Association kGroupVolumes{
    "Query Volume Storage Group",
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_STGGROUPID = ?"),
    StatementText("SELECT COUNT(*) FROM BASE_STGGRPVOLUME"),
    StatementText("SELECT SGV_VOLUMEID FROM BASE_STGGRPVOLUME WHERE ? = 0 OR SGV_STGGROUPID = ? "
                  "ORDER BY SGV_STGGROUPID, SGV_VOLUMEID"),
    "COUNT FOR MAX ROWS",
    nullptr};

// Hands out a block of ids, freed by the caller, with T taken from the caller's pointer. *count is
// both input and output: for id 0 it limits the rows, or asks for all of them with SMS_COUNT_ALL;
// for a nonzero id its incoming value is not used and all rows of that id are planned.
template <class T>
uint16_t QueryAssociation(const Association &a, int32_t id, uint16_t *count, T **out)
{
    if (!count || !out)
        return SMS_RC_NO_MEMORY;
    *out = nullptr;
    int32_t n = 0;
    if (id != 0) {
        int32_t rc = SelectInt(a.count_one, n, id);
        if (rc != 0)
            return SMS_DBFAIL(a.op, rc, "COUNT");
        // A given id without any relation ends with a code and a null list, so success for one id
        // normally means at least one entry.
        if (n == 0)
            return SMS_RC_NOTHING_TO_DELETE;
    } else if (*count == SMS_COUNT_ALL) {
        int32_t rc = SelectInt(a.count_all, n);
        if (rc != 0)
            return SMS_DBFAIL(a.op, rc, a.all_step);
    } else {
        // The caller's own limit becomes the size of the block without a count query. If the table
        // has 4 rows and the caller asks for 10, the block has room for 10 and the count goes out
        // as 4.
        n = *count;
    }
    T *ids = static_cast<T *>(AllocRecords(static_cast<std::size_t>(n), sizeof(T)));
    if (!ids)
        return SMS_RC_NO_MEMORY;
    Query q(a.cursor);
    // The id fills both markers of "? = 0 OR KEY = ?". For 0 the first test holds for every row,
    // so the whole table qualifies; for 7 the first test fails and only rows with key 7 remain.
    // The rows are not made distinct, so for 0 an id comes out once per relation row.
    Bind(q, id, id);
    int32_t rc = q.Open();
    int32_t got = 0;
    // rc is tested first, so after a failed open no fetch is tried and the code falls through to
    // the error exit below.
    while (rc == 0 && got < n && (rc = q.Fetch()) == 0) {
        int32_t value = 0;
        rc = q.GetInt(0, value);
        // The slot is filled and counted together, so an id that could not be read leaves no entry
        // behind.
        if (rc == 0)
            ids[got++] = static_cast<T>(value);
    }
    q.Close();
    if (rc != 0 && rc != kNotFound) {
        kqz::lbdb::detail::FreeList(ids);
        return SMS_DBFAIL(a.op, rc, a.fetch_step);
    }
    *count = static_cast<uint16_t>(got);
    *out = ids;
    return 0;
}

// Id-to-name look-ups.
struct NameById {
    const char *op;
    StatementText select;
    // The caller's buffer must take this many characters and a terminator; the look-up has no way
    // to learn the buffer's real size.
    std::size_t width;
    // Code for an id without a row, specific to the entity. QueryName gives the same code when the
    // output pointer is null.
    uint16_t none;
};

const NameById kMgtName{"Query Management Class Name",
                        StatementText("SELECT MGC_NAME FROM BASE_MGTCLASS WHERE MGC_MGTCLASSID = ?"), SMS_CLASSNAME_LEN,
                        SMS_RC_NO_MGTCLASS};
const NameById kCollName{"Query Collection Name",
                         StatementText("SELECT COL_NAME FROM BASE_COLLECTIONS WHERE COL_COLLECTIONID = ?"),
                         SMS_COLLNAME_LEN, SMS_RC_NO_COLLECTION};
const NameById kGroupName{"Query Storage Group Name",
                          StatementText("SELECT SGP_NAME FROM BASE_STGGROUP WHERE SGP_STGGROUPID = ?"),
                          SMS_GROUPNAME_LEN, SMS_RC_NO_STGGROUP};
const NameById kVolumeName{"Query Volume Name",
                           StatementText("SELECT VOL_LABEL FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?"), SMS_LABEL_LEN,
                           SMS_RC_NO_VOLUME};
const NameById kDevName{"Query Device Manager Name",
                        StatementText("SELECT DEV_MODULE FROM BASE_DEVMGR WHERE DEV_DEVMGRID = ?"), SMS_CLASSNAME_LEN,
                        SMS_RC_NO_DEVMGR};
// QueryName recognises this entry by its address to add a report for a missing id, so it has to be
// passed by reference to this very object; a copy would not match.
const NameById kClassName{"Query Storage Class Name",
                          StatementText("SELECT STC_NAME FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?"),
                          SMS_CLASSNAME_LEN, SMS_RC_NO_STGCLASS};
const NameById kLibName{"Query Collection Name",
                        StatementText("SELECT LSV_NAME FROM BASE_LIBSERVERS WHERE LSV_SERVERID = ?"),
                        SMS_SERVERNAME_LEN, SMS_RC_NO_LIBSERVER};
const NameById kObsName{"Query Collection Name",
                        StatementText("SELECT OSV_NAME FROM BASE_OBJSERVERS WHERE OSV_SERVERID = ?"),
                        SMS_SERVERNAME_LEN, SMS_RC_NO_OBJSERVER};

const StatementText kLibIdByName("SELECT LSV_SERVERID FROM BASE_LIBSERVERS WHERE LSV_NAME = ?");
const StatementText kObsIdByName("SELECT OSV_SERVERID FROM BASE_OBJSERVERS WHERE OSV_NAME = ?");

// Reads one name by id straight into the caller's buffer. The outcomes are 0, the entity's own
// "none" code when there is no row, or the reported database failure.
uint16_t QueryName(const NameById &l, int32_t id, char *out)
{
    if (!out)
        return l.none;
    Query q(l.select);
    Bind(q, id);
    int32_t rc = q.SelectOne();
    if (rc == 0)
        rc = GetText(q, 0, out, l.width);
    if (rc == kNotFound) {
        // The storage-class report carries the id that had no row.
        if (&l == &kClassName)
            SMS_REPORT(l.op, id, nullptr);
        return l.none;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(l.op, rc, nullptr);
}

// The reverse look-up for the two server tables: the statement picks the table and none is the
// code for an unknown name. name must not be null; the two entry points see to that.
uint16_t QueryServerId(const StatementText &st, const char *name, uint16_t none, int16_t *out)
{
    int32_t id = 0;
    int32_t rc = SelectInt(st, id, Fixed{name, SMS_SERVERNAME_LEN});
    if (rc == kNotFound)
        return none;
    if (rc != 0)
        return SMS_DBFAIL("Query Collection Name", rc, nullptr);
    // The id is optional: with a null out the call only tells whether the name exists.
    if (out)
        *out = static_cast<int16_t>(id);
    return 0;
}

// STA_SERVERACTIVE is column 5 and is not copied to the record, which is why QueryStager goes from
// column 4 to column 6 for the path.
const StatementText kStager("SELECT STA_ID, STA_SIZE, STA_SPACEUSED, STA_PERCENTSTART, STA_PERCENTSTOP, "
                            "STA_SERVERACTIVE, STA_PATH FROM BASE_STAGING");
const StatementText kString("SELECT STR_STRINGID, STR_USECOUNT, STR_TEXT FROM BASE_STRINGS WHERE STR_STRINGID = 1");

// Returns one record in a block the caller frees. The statement has no key, and a staging table
// without a row counts as a failure, not as an empty result.
uint16_t QueryStager(SMS_STAGER **out)
{
    if (!out)
        return SMS_RC_NO_MEMORY;
    *out = nullptr;
    auto *s = static_cast<SMS_STAGER *>(AllocRecords(1, sizeof(SMS_STAGER)));
    if (!s)
        return SMS_RC_NO_MEMORY;
    Query q(kStager);
    int32_t rc = q.SelectOne();
    if (rc == 0)
        rc = q.GetSmall(0, s->sStagingID);
    if (rc == 0)
        rc = q.GetDouble(1, s->dSize);
    if (rc == 0)
        rc = q.GetDouble(2, s->dSpaceUsed);
    if (rc == 0)
        rc = q.GetSmall(3, s->sPercentStart);
    if (rc == 0)
        rc = q.GetSmall(4, s->sPercentStop);
    if (rc == 0)
        rc = GetText(q, 6, s->szPath, SMS_STAGEPATH_LEN);
    // Takes in kNotFound as well as real database errors; either way the record is released and
    // *out stays null.
    if (rc != 0) {
        kqz::lbdb::detail::FreeList(s);
        return SMS_DBFAIL("Query Stager", rc, nullptr);
    }
    *out = s;
    return 0;
}

// Works like QueryStager for the one string row with id 1. The id column is not copied, so the
// record gets its use count and text from columns 1 and 2.
uint16_t QueryString(SMS_STRING **out)
{
    if (!out)
        return SMS_RC_NO_MEMORY;
    *out = nullptr;
    auto *s = static_cast<SMS_STRING *>(AllocRecords(1, sizeof(SMS_STRING)));
    if (!s)
        return SMS_RC_NO_MEMORY;
    Query q(kString);
    int32_t rc = q.SelectOne();
    if (rc == 0)
        rc = q.GetInt(1, s->lUseCount);
    if (rc == 0)
        rc = GetText(q, 2, s->szText, SMS_STRING_LEN);
    if (rc != 0) {
        kqz::lbdb::detail::FreeList(s);
        return SMS_DBFAIL("Query String", rc, nullptr);
    }
    *out = s;
    return 0;
}

// In each of the relation statements the first marker takes the caller's first id and the second
// marker the second id, so the column order in the WHERE clause fixes the order of the caller's
// arguments.
const StatementText kRelDevCls("SELECT COUNT(*) FROM BASE_STGCLSDEV WHERE SCD_DEVMGRID = ? AND SCD_STGCLASSID = ?");
const StatementText kRelGrpVol("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_STGGROUPID = ? AND "
                               "SGV_VOLUMEID = ?");
const StatementText kRelClsGrp("SELECT COUNT(*) FROM BASE_STGGRPCLASS WHERE SGC_STGCLASSID = ? AND "
                               "SGC_STGGROUPID = ?");
// Counts the management class itself, provided no transition leads outside the group. With
// transitions to classes 3 and 5, a group of 3, 5 and 7 gives 1, and a group of only 3 gives 0
// because 5 is left over. A class without transitions has nothing left over and gives 1; an id
// that does not exist gives 0.
const StatementText kRelMgtGrp("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE MGC_MGTCLASSID = ? AND NOT EXISTS "
                               "(SELECT 1 FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = MGC_MGTCLASSID AND "
                               "TRN_STGCLASSID NOT IN (SELECT SGC_STGCLASSID FROM BASE_STGGRPCLASS WHERE "
                               "SGC_STGGROUPID = ?))");

// Answers 1 for related and 0 for not related. A database failure uses the same return value for
// its code, so a caller must compare with 1 rather than test for nonzero. An unknown kind gives 0
// without a query.
uint16_t Validate(int16_t kind, int32_t first, int32_t second)
{
    const StatementText *st = nullptr;
    switch (kind) {
    case SMS_VALIDATE_DEVMGR_STGCLASS: st = &kRelDevCls; break;
    case SMS_VALIDATE_STGGRP_VOLUME:
    case SMS_VALIDATE_STGGRP_VOLUME2: st = &kRelGrpVol; break;
    case SMS_VALIDATE_STGCLASS_STGGRP: st = &kRelClsGrp; break;
    case SMS_VALIDATE_MGTCLASS_STGGRP: st = &kRelMgtGrp; break;
    default: return 0;
    }
    int32_t n = 0;
    int32_t rc = SelectInt(*st, n, first, second);
    if (rc != 0)
        return SMS_DBFAIL(kOpValidate, rc, nullptr);
    return n > 0 ? 1 : 0;
}

// The start-up and recovery checks report a database failure as 9861; a time-out is
// the passing SMS_RC_DB_BUSY.
uint16_t CheckFailure(const char *step, int32_t rc, uint32_t severity)
{
    // The report gets the address of a copy; the time-out test below uses the code as it came in.
    int32_t code = rc;
    UtlPrbMsg(kMsgDbFailure, severity, nullptr, __FILE__, __LINE__, 0, nullptr, step, &code);
    return IsTimeout(rc) ? SMS_RC_DB_BUSY : SMS_RC_DB_FAILURE_CHECK;
}

// The group id is bound twice: the first marker selects the group's volumes, the second the
// group's storage classes.
const StatementText kCountInvalid("SELECT COUNT(*) FROM BASE_STGGRPVOLUME, BASE_VOLUMES WHERE SGV_STGGROUPID = ? "
                                  "AND VOL_VOLUMEID = SGV_VOLUMEID AND VOL_STGCLASSID NOT IN (SELECT SGC_STGCLASSID "
                                  "FROM BASE_STGGRPCLASS WHERE SGC_STGGROUPID = ?)");
// Lists the volumes counted above with their class name and attributes. The join needs a
// storage-class row, so a volume whose class id has none is counted above but gives no row here.
const StatementText kInvalid("SELECT VOL_LABEL, STC_NAME, STC_ATTRIBUTES FROM BASE_STGGRPVOLUME, BASE_VOLUMES, "
                             "BASE_STORAGECLASS WHERE SGV_STGGROUPID = ? AND VOL_VOLUMEID = SGV_VOLUMEID AND "
                             "STC_STGCLASSID = VOL_STGCLASSID AND VOL_STGCLASSID NOT IN (SELECT SGC_STGCLASSID "
                             "FROM BASE_STGGRPCLASS WHERE SGC_STGGROUPID = ?) ORDER BY VOL_LABEL");

// Fails the group only when an invalid volume belongs to a class with SMS_STC_LOCAL. Of three
// invalid volumes, none local gives 0; one or more local gives a report for each of those and then
// SMS_RC_INVALID_STGGRP_VOLS.
uint16_t InvalidGroupVolumes(int16_t grp, const char *grp_name)
{
    const char *step = "Query Ivld StgCls";
    int32_t n = 0;
    int32_t rc = SelectInt(kCountInvalid, n, grp, grp);
    if (rc != 0)
        return CheckFailure(step, rc, PRB_SEV_DETAIL);
    // A group without invalid volumes ends here, and the joined query is not run.
    if (n == 0)
        return 0;
    Query q(kInvalid);
    Bind(q, grp, grp);
    rc = q.Open();
    if (rc != 0)
        return CheckFailure(step, rc, PRB_SEV_DETAIL);
    // Serves as a flag inside this function: it is set when a local class is found and decides the
    // result after the loop, but is itself never returned.
    uint16_t code = 0;
    char label[SMS_LABEL_LEN + 1] = {};
    while ((rc = q.Fetch()) == 0) {
        char cls[SMS_CLASSNAME_LEN + 1] = {};
        int32_t attributes = 0;
        GetText(q, 0, label, SMS_LABEL_LEN);
        GetText(q, 1, cls, SMS_CLASSNAME_LEN);
        q.GetInt(2, attributes);
        // The attributes are made unsigned before the bit test. A volume whose class lacks the bit
        // is passed over without a report.
        if (static_cast<uint32_t>(attributes) & SMS_STC_LOCAL) {
            code = SMS_RC_CLASS_ATTRIB_IN_USE;
            char text[64];
            // snprintf limits the text to 63 characters and the terminator.
            std::snprintf(text, sizeof text, "STC %s attrib not LOCAL ", cls);
            ReportText(kMsgLocalClass, PRB_SEV_ERROR, text, cls, label, __FILE__, __LINE__);
        }
    }
    q.Close();
    // The loop has no row limit and ends on the first nonzero code, so kNotFound is the only
    // regular end; anything else outranks a local class already found.
    if (rc != kNotFound)
        return CheckFailure(step, rc, PRB_SEV_DETAIL);
    if (code == SMS_RC_CLASS_ATTRIB_IN_USE) {
        // A null name is reported as an empty text, and a longer one is cut to the group name
        // width.
        std::string group = grp_name ? std::string(grp_name).substr(0, SMS_GROUPNAME_LEN) : std::string();
        ReportText(kMsgInvalidGroup, PRB_SEV_ERROR, nullptr, label, group.c_str(), __FILE__, __LINE__);
        return SMS_RC_INVALID_STGGRP_VOLS;
    }
    return 0;
}

const StatementText kCountLabel("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
// COUNT(SCD_DEVMGRID) skips the null that the outer join supplies when no device manager serves
// the class. A volume whose class has two device managers gives 2 and one whose class has none
// gives a row with 0, while a missing volume gives no row at all; DevAccess depends on telling the
// last two apart.
const StatementText kDevAccess("SELECT COUNT(SCD_DEVMGRID) FROM BASE_VOLUMES LEFT JOIN BASE_STGCLSDEV ON "
                               "SCD_STGCLASSID = VOL_STGCLASSID WHERE VOL_LABEL = ? GROUP BY VOL_VOLUMEID");

// Decides whether at least one device manager serves the volume's storage class. label must not be
// null; LbsValidateDevAccess sees to that.
uint16_t DevAccess(const char *label)
{
    int32_t n = 0;
    // Only a label found in exactly one volume row goes on to the device check.
    if (SelectInt(kCountLabel, n, Fixed{label, SMS_LABEL_LEN}) != 0 || n != 1)
        return 0;
    int32_t rc = SelectInt(kDevAccess, n, Fixed{label, SMS_LABEL_LEN});
    // The reports show the label cut to its column width; the queries bind the original text with
    // the same width.
    std::string cut = std::string(label).substr(0, SMS_LABEL_LEN);
    // The label was counted a moment ago, so no row here means that the volume was deleted between
    // the two queries.
    if (rc == kNotFound) {
        ReportText(kMsgNotFound, PRB_SEV_ERROR, "ValidateDevAccess Volume not found", cut.c_str(), nullptr, __FILE__,
                   __LINE__);
        return SMS_RC_VOLUME_NOT_FOUND_DEV;
    }
    if (rc != 0) {
        ReportDb("Validate Dev Access", rc, cut.c_str(), __FILE__, __LINE__, "ValidateDevAccess Volume not found");
        return DbCode(rc);
    }
    // The row exists but its count is 0: the volume is registered and no device manager serves its
    // class.
    return n < 1 ? SMS_RC_STATUS_ASSIGNED : 0;
}

// Must keep the same predicate as kActive, since this count sizes the list that the cursor fills.
const StatementText kCountActive("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_STGCLASSID = ? AND "
                                 "VOL_STATUS IN ('A', 'F')");
const StatementText kActive("SELECT VOL_VOLUMEID, VOL_STATUS FROM BASE_VOLUMES WHERE VOL_STGCLASSID = ? AND "
                            "VOL_STATUS IN ('A', 'F') ORDER BY VOL_VOLUMEID");

// Lists id and status of the active volumes in volume id order, in a block the caller frees.
// Unlike the counted queries it sets *count to 0 at the start, so after any failure past the
// argument check the caller sees a count of 0 and a null list.
uint16_t ActiveVolumes(int16_t cls, int32_t *count, SMS_VOLSTATUS **out)
{
    if (!count || !out)
        return SMS_RC_NO_MEMORY;
    *count = 0;
    *out = nullptr;
    int32_t n = 0;
    int32_t rc = SelectInt(kCountActive, n, cls);
    if (rc != 0)
        return CheckFailure("Query Volume info", rc, PRB_SEV_ERROR);
    // No active volume is a success with a count of 0 and a null list, so the caller must look at
    // the count before using the list. The message is a detail, not an error.
    if (n == 0) {
        ReportText(kMsgNotFound, PRB_SEV_DETAIL, "No Active Volume for Stg Class", "Not Known", nullptr, __FILE__,
                   __LINE__);
        return 0;
    }
    auto *list = static_cast<SMS_VOLSTATUS *>(AllocRecords(static_cast<std::size_t>(n), sizeof(SMS_VOLSTATUS)));
    if (!list)
        return SMS_RC_NO_MEMORY;
    Query q(kActive);
    Bind(q, cls);
    rc = q.Open();
    if (rc != 0) {
        kqz::lbdb::detail::FreeList(list);
        return CheckFailure("OPENCURSOR", rc, PRB_SEV_ERROR);
    }
    int32_t got = 0;
    // The list has n entries, so a volume that becomes active after the count is left out, and one
    // that stops being active lowers the count going out.
    while (got < n && (rc = q.Fetch()) == 0) {
        char status[2] = {};
        rc = q.GetInt(0, list[got].lVolumeID);
        if (rc == 0)
            rc = GetText(q, 1, status, 1);
        if (rc != 0)
            break;
        // The entry counts only once both its id and status have been read.
        list[got++].chStatus = status[0];
    }
    q.Close();
    if (rc != 0 && rc != kNotFound) {
        kqz::lbdb::detail::FreeList(list);
        return CheckFailure("FETCH", rc, PRB_SEV_ERROR);
    }
    *count = got;
    *out = list;
    return 0;
}

} // namespace

extern "C" {

KQZAPI int16_t LbsQuerySMSStgClass(const char *pszName, uint16_t *pusCount, SMS_STGCLASS **ppOut)
{
    uint16_t rc = CountedQuery<SMS_STGCLASS>(kStgClasses, pszName, pusCount, ppOut, ReadStgClass);
    // A named query that cannot get its records says so in its own words.
    if (rc == SMS_RC_NO_MEMORY && HasName(pszName))
        rc = SMS_RC_NO_MEMORY_CLASSES;
    return EndRead(rc);
}

// Pattern of most entry points here: the work is done by an internal function, and its code passes
// through EndRead on success and failure alike.
KQZAPI int16_t LbsQuerySMSCollection(const char *pszName, uint16_t *pusCount, SMS_COLLECTION **ppOut)
{
    return EndRead(CountedQuery<SMS_COLLECTION>(kCollections, pszName, pusCount, ppOut, ReadCollection));
}

KQZAPI int16_t LbsQuerySMSVolume(const char *pszLabel, uint16_t *pusCount, SMS_VOLUME **ppOut)
{
    return EndRead(CountedQuery<SMS_VOLUME>(kVolumes, pszLabel, pusCount, ppOut, ReadVolume));
}

// The transitions lie in the same block as the classes and are reached through pTransitions, so
// one free releases both and ends the life of those pointers.
KQZAPI int16_t LbsQuerySMSMgtClass(const char *pszName, uint16_t *pusCount, SMS_MGTCLASS **ppOut)
{
    return EndRead(QueryMgtClasses(pszName, pusCount, ppOut));
}

KQZAPI int16_t LbsQuerySMSStgGroup(const char *pszName, uint16_t *pusCount, SMS_STGGROUP **ppOut)
{
    return EndRead(CountedQuery<SMS_STGGROUP>(kStgGroups, pszName, pusCount, ppOut, ReadStgGroup));
}

KQZAPI int16_t LbsQuerySMSDevMgr(const char *pszModule, uint16_t *pusCount, SMS_DEVMGR **ppOut)
{
    return EndRead(CountedQuery<SMS_DEVMGR>(kDevMgrs, pszModule, pusCount, ppOut, ReadDevMgr));
}

KQZAPI int16_t LbsQuerySMSControl(const char *pszConfigID, uint16_t *pusCount, SMS_CONTROL **ppOut)
{
    return EndRead(CountedQuery<SMS_CONTROL>(kControls, pszConfigID, pusCount, ppOut, ReadControl));
}

KQZAPI int16_t LbsQuerySMSLibPatron(const char *pszUserID, uint16_t *pusCount, SMS_LOGON **ppOut,
                                    int32_t lWithPasswords)
{
    // Any nonzero value becomes 1, and ReadPatron then copies the passwords into the records; with
    // 0 the password fields stay empty.
    return EndRead(CountedQuery<SMS_LOGON>(kPatrons, pszUserID, pusCount, ppOut, ReadPatron, lWithPasswords != 0));
}

KQZAPI int16_t LbsQuerySMSLibServer(const char *pszName, uint16_t *pusCount, SMS_SERVER **ppOut)
{
    return EndRead(CountedQuery<SMS_SERVER>(kLibServers, pszName, pusCount, ppOut, ReadServer));
}

KQZAPI int16_t LbsQuerySMSObjServer(const char *pszName, uint16_t *pusCount, SMS_SERVER **ppOut)
{
    return EndRead(CountedQuery<SMS_SERVER>(kObjServers, pszName, pusCount, ppOut, ReadServer));
}

KQZAPI int16_t LbsQuerySMSMgtTransitions(int16_t sMgtClassID, uint16_t *pusCount, SMS_TRANSITION **ppOut)
{
    // Tested here because QueryTransitions writes through both pointers at once. Nothing has been
    // read yet, so the call returns without EndRead.
    if (!pusCount || !ppOut)
        return SMS_RC_NO_MEMORY;
    return EndRead(QueryTransitions(sMgtClassID, pusCount, ppOut));
}

KQZAPI int16_t LbsQueryDevMgrStgClasses(int16_t sDevMgrID, uint16_t *pusCount, int16_t **ppsIDs)
{
    return EndRead(QueryAssociation(kDevMgrClasses, sDevMgrID, pusCount, ppsIDs));
}

KQZAPI int16_t LbsQueryStgClassDevMgrs(int16_t sStgClassID, uint16_t *pusCount, int16_t **ppsIDs)
{
    return EndRead(QueryAssociation(kClassDevMgrs, sStgClassID, pusCount, ppsIDs));
}

KQZAPI int16_t LbsQueryStgGroupStgClasses(int16_t sStgGroupID, uint16_t *pusCount, int16_t **ppsIDs)
{
    return EndRead(QueryAssociation(kGroupClasses, sStgGroupID, pusCount, ppsIDs));
}

KQZAPI int16_t LbsQueryStgClassStgGroups(int16_t sStgClassID, uint16_t *pusCount, int16_t **ppsIDs)
{
    return EndRead(QueryAssociation(kClassGroups, sStgClassID, pusCount, ppsIDs));
}

KQZAPI int16_t LbsQueryVolumeStgGroups(int32_t lVolumeID, uint16_t *pusCount, int16_t **ppsIDs)
{
    return EndRead(QueryAssociation(kVolumeGroups, lVolumeID, pusCount, ppsIDs));
}

KQZAPI int16_t LbsQueryStgGroupVolumes(int16_t sStgGroupID, uint16_t *pusCount, int32_t **pplIDs)
{
    // The list type int32_t selects the wide form of QueryAssociation; volume ids do not go
    // through the narrowing to 16 bits that the other lists have.
    return EndRead(QueryAssociation(kGroupVolumes, sStgGroupID, pusCount, pplIDs));
}

KQZAPI int16_t LbsQueryMgtClassName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kMgtName, sID, pszName));
}

KQZAPI int16_t LbsQueryCollectionName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kCollName, sID, pszName));
}

KQZAPI int16_t LbsQueryStgGroupName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kGroupName, sID, pszName));
}

KQZAPI int16_t LbsQueryVolumeName(int32_t lID, char *pszLabel)
{
    return EndRead(QueryName(kVolumeName, lID, pszLabel));
}

KQZAPI int16_t LbsQueryDevMgrName(int16_t sID, char *pszModule)
{
    return EndRead(QueryName(kDevName, sID, pszModule));
}

KQZAPI int16_t LbsQueryStgClassName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kClassName, sID, pszName));
}

KQZAPI int16_t LbsQueryLibServerName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kLibName, sID, pszName));
}

KQZAPI int16_t LbsQueryLibServerID(const char *pszName, int16_t *psID)
{
    // A missing name means the library server with id 1. It is answered without a query, so the
    // table is not checked for such a row and EndRead is not called.
    if (!HasName(pszName)) {
        if (psID)
            *psID = 1;
        return 0;
    }
    return EndRead(QueryServerId(kLibIdByName, pszName, SMS_RC_NO_LIBSERVER, psID));
}

KQZAPI int16_t LbsQueryObjServerName(int16_t sID, char *pszName)
{
    return EndRead(QueryName(kObsName, sID, pszName));
}

KQZAPI int16_t LbsQueryObjServerID(const char *pszName, int16_t *psID)
{
    // There is no default id here, unlike for the library server: a null name is looked up as an
    // empty one, which also keeps a null pointer out of the key binding.
    return EndRead(QueryServerId(kObsIdByName, pszName ? pszName : "", SMS_RC_NO_OBJSERVER, psID));
}

KQZAPI int16_t LbsQuerySMSStager(SMS_STAGER **ppStager)
{
    return EndRead(QueryStager(ppStager));
}

KQZAPI int16_t LbsQuerySMSString(SMS_STRING **ppString)
{
    return EndRead(QueryString(ppString));
}

KQZAPI int16_t LbsValidateSMSEntities(int16_t sKind, int32_t lFirstID, int32_t lSecondID)
{
    // The result is 1 for related, 0 for not related, or a failure code, all in the same return
    // value.
    return EndRead(Validate(sKind, lFirstID, lSecondID));
}

KQZAPI int16_t LbsQueryInvalidStgGrpVolumes(int16_t sStgGroupID, const char *pszStgGroupName)
{
    return EndRead(InvalidGroupVolumes(sStgGroupID, pszStgGroupName));
}

KQZAPI int16_t LbsValidateDevAccess(const char *pszLabel)
{
    // A null label gives 0 without a query, the result DevAccess also has for a label that is not
    // registered.
    return EndRead(pszLabel ? DevAccess(pszLabel) : 0);
}

KQZAPI int16_t LbsFindVolumesByStgClass(int16_t sStgClassID, int32_t *plCount, SMS_VOLSTATUS **ppOut)
{
    return EndRead(ActiveVolumes(sStgClassID, plCount, ppOut));
}

} // extern "C"
