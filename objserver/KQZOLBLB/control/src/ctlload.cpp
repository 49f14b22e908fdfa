/*
 * The control block's load: LbsQuerySMSTables and its steps.
 *
 * Every step that reads a table follows one pattern: count the rows, take that
 * many entries from the control segment, fetch at most that many rows into
 * them (the count going out is the number fetched, so a row deleted between
 * the count and the cursor never leaves an empty entry counted), close. A
 * failing step gives its entries back and leaves its table empty.
 *
 * Order. The searches halve the tables, so the order is part of the contract.
 * Ids are ordered by the statements (signed, as the columns hold them); names
 * are ordered here, byte by byte, because a PostgreSQL collation may order
 * them otherwise.
 */
#include "ctlint.h"
#include "dbint.h"
#include "kqzlbdb.h"

#include "kqz/dos_sem.h"
#include "kqz/sql.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::lbctl {

// Copies the address of each insert's text into fixed slots and leaves the unused slots null; a
// fifth insert would be dropped silently. The pointers refer to strings held by the caller's
// initializer list, which lives until the reporting expression ends, so they are good for this
// call and must not be kept beyond it.
void Report(ULONG msg, ULONG severity, const char *source, int line, std::initializer_list<std::string> inserts)
{
    const char *ins[4] = {nullptr, nullptr, nullptr, nullptr};
    std::size_t i = 0;
    for (const std::string &s : inserts)
        if (i < 4)
            ins[i++] = s.c_str();
    (void)UtlPrbMsg(msg, severity, nullptr, source, static_cast<ULONG>(line), msg, nullptr, ins[0], ins[1], ins[2],
                    ins[3]);
}

// Writes nothing unless the common global block exists and has the object-server bit set; the null
// test comes first because the block may not be there. A result other than 0 is traced as an
// error. The function name is fixed to the load's entry point, and the step's own name travels as
// the text.
void TraceStep(const char *step, ULONG rc, int line)
{
    if (pCmnGlobalVarBlk && (pCmnGlobalVarBlk->bObjSrvComp & CMN_COMP_OBJSERVER))
        CmnLogFunc(CMN_COMP_OBJSERVER, "LbsQuerySMSTables", rc ? CMN_TRACE_ERROR : CMN_TRACE_TRACE, 0, "ctlload.cpp",
                   static_cast<ULONG>(line), step, rc, nullptr);
}

} // namespace kqz::lbctl

namespace {

using namespace kqz::lbctl;
using kqz::lbdb::detail::GetText;
using kqz::sql::kNotFound;
using kqz::sql::kOk;
using kqz::sql::Query;
using kqz::sql::StatementText;

// The source name given to statement reports and to the staging trace.
constexpr const char *kSource = "ctlload.cpp";

// ---- statements ----------------------------------------------------------------

const StatementText kControlRow(
    "SELECT CTL_NUMPROCESSORS, CTL_PERCENT, CTL_PROCTIMEOUT, CTL_ISOTIMEOUT, CTL_PURGETIMEOUT, CTL_MOUNTTIMEOUT, "
    "CTL_PURGEINTERVAL, CTL_MIGRATEINTERVAL, CTL_DESTAGEINTERVAL, CTL_BATCHSIZE, CTL_LIMIT2, "
    "CTL_SUNTIME, CTL_SUNDURATION, CTL_MONTIME, CTL_MONDURATION, CTL_TUETIME, CTL_TUEDURATION, "
    "CTL_WEDTIME, CTL_WEDDURATION, CTL_THUTIME, CTL_THUDURATION, CTL_FRITIME, CTL_FRIDURATION, "
    "CTL_SATTIME, CTL_SATDURATION FROM BASE_CONTROL WHERE CTL_CONFIGID = ?");
// Column positions of kControlRow.
enum ControlColumn {
    kColProcessors,
    kColPercent,
    kColProcTimeout,
    kColIsoTimeout,
    kColPurgeTimeout,
    kColMountTimeout,
    kColPurgeInterval,
    kColMigrateInterval,
    kColDestageInterval,
    kColBatchSize,
    kColLimit2,
    kColSchedule // then time and duration of each weekday from Sunday
};
// Row 1 supplies the volume root path, which LbsQueryControlTable accepts only with its closing
// backslash.
const StatementText kRootString("SELECT STR_TEXT FROM BASE_STRINGS WHERE STR_STRINGID = 1");
// LbsQueryStagingTable reads these columns by position through Row, so a change to this list needs
// the same change in the reads there.
const StatementText kStagingRow("SELECT STA_ID, STA_SIZE, STA_SPACEUSED, STA_PERCENTSTART, STA_PERCENTSTOP, "
                                "STA_SERVERACTIVE, STA_PATH FROM BASE_STAGING");

const StatementText kCountVolumes("SELECT COUNT(*) FROM BASE_VOLUMES");
// The order by id is what lets the loaded table be searched by halving, and it also fixes each
// entry's ulPosition.
const StatementText kVolumes("SELECT VOL_VOLUMEID, VOL_LABEL, VOL_SERIAL, VOL_STGCLASSID, VOL_SIZE, VOL_FREESPACE, "
                             "VOL_ATTRIBUTES, VOL_MEDIATYPE, VOL_STATUS, VOL_NUMBUCKETS, VOL_OFFLINELOC "
                             "FROM BASE_VOLUMES ORDER BY VOL_VOLUMEID");
const StatementText kCountObjServers("SELECT COUNT(*) FROM BASE_OBJSERVERS");
const StatementText kObjServers("SELECT OSV_SERVERID, OSV_NAME, OSV_VALUE FROM BASE_OBJSERVERS ORDER BY OSV_SERVERID");
const StatementText kCountLibServers("SELECT COUNT(*) FROM BASE_LIBSERVERS");
const StatementText kLibServers("SELECT LSV_SERVERID, LSV_NAME, LSV_VALUE FROM BASE_LIBSERVERS ORDER BY LSV_SERVERID");
const StatementText kCountPatrons("SELECT COUNT(*) FROM BASE_LIBPATRON WHERE LPT_SERVERID = ?");
const StatementText kPatron("SELECT LPT_PATRON, LPT_PASSWD FROM BASE_LIBPATRON WHERE LPT_SERVERID = ?");
const StatementText kCountCollections("SELECT COUNT(*) FROM BASE_COLLECTIONS");
const StatementText kCollections("SELECT COL_COLLECTIONID, COL_NAME, COL_STGGROUPID, COL_MGTCLASSID "
                                 "FROM BASE_COLLECTIONS ORDER BY COL_COLLECTIONID");
const StatementText kCountMgtClasses("SELECT COUNT(*) FROM BASE_MGTCLASS");
const StatementText kMgtClasses("SELECT MGC_MGTCLASSID, MGC_NAME, MGC_DAYS, MGC_NEXTMGTCLASSID, MGC_VALUE "
                                "FROM BASE_MGTCLASS ORDER BY MGC_MGTCLASSID");
const StatementText kCountTransitions("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ?");
// The join brings in the attributes and server id of the storage class, so each transition carries
// its own copy and can be judged without a search of the group's classes.
const StatementText
    kTransitions("SELECT T.TRN_STGCLASSID, T.TRN_VALUE, T.TRN_DAYS, T.TRN_CYCLEDAYS, T.TRN_CYCLECOUNT, "
                 "S.STC_ATTRIBUTES, S.STC_SERVERID FROM BASE_MGTTRANS T, BASE_STORAGECLASS S "
                 "WHERE T.TRN_MGTCLASSID = ? AND S.STC_STGCLASSID = T.TRN_STGCLASSID ORDER BY T.TRN_SEQUENCE");
const StatementText kCountStgGroups("SELECT COUNT(*) FROM BASE_STGGROUP");
const StatementText kStgGroups("SELECT SGP_STGGROUPID, SGP_NAME FROM BASE_STGGROUP ORDER BY SGP_STGGROUPID");
// Uses the same join as kGroupClasses, so a group association whose storage class does not exist
// is left out of the count as well as of the rows.
const StatementText kCountGroupClasses("SELECT COUNT(*) FROM BASE_STGGRPCLASS G, BASE_STORAGECLASS S "
                                       "WHERE G.SGC_STGGROUPID = ? AND S.STC_STGCLASSID = G.SGC_STGCLASSID");
const StatementText kGroupClasses("SELECT S.STC_STGCLASSID, S.STC_NAME, S.STC_ATTRIBUTES, S.STC_SERVERID, "
                                  "S.STC_REMOTECOLLECTION, S.STC_REMOTEMGTCLASS, S.STC_REMOTESTGCLASS, S.STC_VALUE "
                                  "FROM BASE_STGGRPCLASS G, BASE_STORAGECLASS S "
                                  "WHERE G.SGC_STGGROUPID = ? AND S.STC_STGCLASSID = G.SGC_STGCLASSID "
                                  "ORDER BY S.STC_STGCLASSID");
// The volumes that serve a storage class within a storage group: the group's volumes
// of that class.
const StatementText kCountClassVolumes("SELECT COUNT(*) FROM BASE_STGGRPVOLUME G, BASE_VOLUMES V "
                                       "WHERE G.SGV_STGGROUPID = ? AND V.VOL_VOLUMEID = G.SGV_VOLUMEID "
                                       "AND V.VOL_STGCLASSID = ?");
// The parameters are the storage group and then the storage class; LbsQueryStgGrpClassVolumes must
// give its keys in that order, since both are plain numbers and a swap would go unnoticed.
const StatementText kClassVolumes("SELECT V.VOL_VOLUMEID, V.VOL_STATUS, V.VOL_LABEL "
                                  "FROM BASE_STGGRPVOLUME G, BASE_VOLUMES V "
                                  "WHERE G.SGV_STGGROUPID = ? AND V.VOL_VOLUMEID = G.SGV_VOLUMEID "
                                  "AND V.VOL_STGCLASSID = ? ORDER BY V.VOL_VOLUMEID");

// ---- limits of the control row and the staging row -------------------------------

constexpr int kMaxMinutes = 1440;
// The upper limit of both the batch size and CTL_LIMIT2.
constexpr int kMaxBatch = 1000;
constexpr int kMaxPercent = 100;
// One below kMaxPercent: staging may start at 100 percent, but the stop value has to be lower than
// that.
constexpr int kMaxStopPercent = 99;
constexpr int kMaxBuckets = 100;
// What the control block holds when the row's purge interval is 0. The row itself may not contain
// -1, because the range check starts at 0.
constexpr int kNoPurgeInterval = -1;
// Two digits of hour and two of minute, without a separator.
constexpr std::size_t kScheduleTimeLen = 4;

std::string Num(long long v)
{
    return std::to_string(v);
}

// ---- the loading pattern ---------------------------------------------------------

// Where a loading step reports a failing statement, with the words it uses.
struct StatementWords {
    // A step that passes null in place of this struct still returns 9861, but LoadRows then
    // reports nothing and only the step's trace shows the failure.
    const char *count = "SELECT";
    const char *open = "OPENCURSOR";
    const char *fetch = "FETCH";
};

// A table taken from the control segment for one step; given back unless kept.
template <typename T>
class Entries {
public:
    explicit Entries(LBS_CONTROL *c) : c_(c) {}
    // Runs on every early return of a step, which is how a failing step gives its memory back
    // without code of its own. The size is worked out from the count given to Take, so it matches
    // what was allocated even when fewer rows were fetched.
    ~Entries()
    {
        if (p_)
            LbsControlFree(c_, p_, n_ * sizeof(T));
    }
    // A copy would hold the same pointer, and both destructors would give the same memory back.
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    // False when the segment has no room.
    bool Take(std::size_t n)
    {
        // Asking for no entries succeeds and leaves the pointer null, so an empty table is not
        // mistaken for a full segment. Call it once per object: a second call would overwrite the
        // pointer to the first block.
        n_ = n;
        p_ = n ? static_cast<T *>(LbsControlAlloc(c_, n * sizeof(T))) : nullptr;
        return n == 0 || p_ != nullptr;
    }
    T *get() const { return p_; }
    T &operator[](std::size_t i) const { return p_[i]; }
    // The offset to store in the block; the entries now belong to it.
    uint32_t Keep()
    {
        // The offset has to be worked out before the pointer is cleared; clearing it is what stops
        // the destructor from freeing the entries. For a table without rows the pointer is already
        // null here. Call this only when the step can no longer fail.
        const uint32_t off = LbsCtlOffset(c_, p_);
        p_ = nullptr;
        return off;
    }

private:
    LBS_CONTROL *c_;
    T *p_ = nullptr;
    std::size_t n_ = 0;
};

// Binds the step's keys (16-bit ids) to a query.
void BindKeys(Query &q, std::initializer_list<int64_t> keys)
{
    // Parameters are numbered from 1, while result columns are numbered from 0. The keys must
    // stand in the order of the question marks in the statement.
    int i = 0;
    for (int64_t k : keys)
        q.BindInt(++i, k);
}

// Counts the rows; 0 or the SQL code.
int32_t CountRows(const StatementText &st, std::initializer_list<int64_t> keys, uint32_t &count)
{
    // The count is 0 on a failure as well, so callers must look at the returned code before they
    // trust a count of 0.
    Query q(st);
    BindKeys(q, keys);
    int32_t n = 0;
    int32_t rc = q.SelectOne();
    if (rc == kOk)
        rc = q.GetInt(0, n);
    // A count that is not positive becomes 0, so it can never turn into a huge unsigned number of
    // entries.
    count = rc == kOk && n > 0 ? static_cast<uint32_t>(n) : 0u;
    return rc;
}

// Reports a failing statement as 9861 with the step's word, when the step reports.
uint32_t DbFailure(const StatementWords *words, const char *which, int32_t rc, int line)
{
    // The callers pass a null word exactly when words is null, and in that case it is not used.
    if (words)
        kqz::lbdb::detail::ReportStatement(kSource, line, which, rc);
    return LBS_RC_SQL_FAILED;
}

// Counts, takes the entries and fetches at most the counted rows into them; fill reads
// one row into its entry and answers 0 or a code that ends the load. The number
// fetched goes to fetched. 0; 9861 (reported when words is given); 9886; fill's code.
template <typename T, typename Fill>
uint32_t LoadRows(Entries<T> &table, const StatementText &count, const StatementText &cursor,
                  std::initializer_list<int64_t> keys, const StatementWords *words, uint32_t &fetched, Fill fill)
{
    // Set before anything can fail, so the caller finds 0 after an early return. After a failure
    // in the middle of the rows it holds the number accepted so far, which is why steps look at
    // the returned code first.
    fetched = 0;
    uint32_t n = 0;
    if (int32_t rc = CountRows(count, keys, n); rc != kOk)
        return DbFailure(words, words ? words->count : nullptr, rc, __LINE__);
    // No room in the control segment ends the step with 9886, before a cursor is opened.
    if (!table.Take(n))
        return LBS_RC_NO_MEMORY;
    // An empty table is a success here. Steps that need at least one row test fetched themselves
    // and choose their own code.
    if (n == 0)
        return 0;
    Query q(cursor);
    BindKeys(q, keys);
    if (int32_t rc = q.Open(); rc != kOk)
        return DbFailure(words, words ? words->open : nullptr, rc, __LINE__);
    // The bound keeps the writes inside the entries taken. With a count of 5 and one row deleted
    // since, the cursor ends early and fetched is 4; with one row added since, the loop stops at 5
    // and the sixth row is not read.
    while (fetched < n) {
        const int32_t rc = q.Fetch();
        if (rc == kNotFound)
            break;
        if (rc != kOk)
            return DbFailure(words, words ? words->fetch : nullptr, rc, __LINE__);
        // fill receives the entry together with its index, and the index is raised only after fill
        // accepts the row. A refused row is therefore not counted, and its code ends the load at
        // once.
        if (uint32_t code = fill(q, table[fetched], fetched))
            return code;
        ++fetched;
    }
    q.Close();
    return 0;
}

// Reads the columns of a row in order; the first failure's code, else 0.
class Row {
public:
    // Each read takes the next column, so the reads must follow the select list exactly. Keep them
    // in separate declarations or statements: as arguments of one function call their order would
    // be unspecified and columns could be exchanged.
    explicit Row(Query &q) : q_(q) {}
    int16_t Small()
    {
        int16_t v = 0;
        Keep(q_.GetSmall(col_++, v));
        return v;
    }
    int32_t Int()
    {
        int32_t v = 0;
        Keep(q_.GetInt(col_++, v));
        return v;
    }
    double Double()
    {
        double v = 0;
        Keep(q_.GetDouble(col_++, v));
        return v;
    }
    // Starts as a blank, not as a zero byte, so a column that cannot be read does not leave a
    // terminator in a status field.
    char Char()
    {
        char v = ' ';
        Keep(q_.GetChar(col_++, &v, 1));
        return v;
    }
    void Text(char *out, std::size_t size) { Keep(GetText(q_, col_++, out, size)); }
    int32_t rc() const { return rc_; }

private:
    void Keep(int32_t rc)
    {
        // Only the first failure is kept, while later reads still go on and move the column along.
        // A step can thus read a whole row and test rc() once, but it must do so before it relies
        // on any of the values.
        if (rc_ == kOk)
            rc_ = rc;
    }
    Query &q_;
    // Result columns count from 0.
    int col_ = 0;
    int32_t rc_ = kOk;
};

// A row that could not be read is a failed fetch.
uint32_t RowFailed(const Row &r, const StatementWords *words)
{
    // Used at the end of a fill: a column that cannot be read is reported with the fetch word,
    // since no statement of its own failed.
    return r.rc() == kOk ? 0u : DbFailure(words, words ? words->fetch : nullptr, r.rc(), __LINE__);
}

// strncmp compares the bytes as unsigned values and stops at the terminator or at width. Searches
// by name must use this same order, or halving would miss entries that exist.
bool NameLess(const char *a, const char *b, std::size_t width)
{
    return std::strncmp(a, b, width) < 0;
}

// ---- the configuration row ---------------------------------------------------------

uint32_t LbsParseScheduleTime(const char *time, int16_t duration, LBS_SCHEDULE &entry)
{
    // Works on a text such as "0630": all four characters are digits, the value is 630, the hour
    // 630 / 100 = 6 and the minute 630 % 100 = 30. "930" fails on its length, "2400" on the hour
    // and "1275" on the minute.
    const std::size_t n = std::strlen(time);
    bool digits = n == kScheduleTimeLen;
    // Checked before atoi, which would otherwise accept blanks or a sign and stop quietly at the
    // first other character.
    for (std::size_t i = 0; digits && i < n; ++i)
        digits = time[i] >= '0' && time[i] <= '9';
    const int value = digits ? std::atoi(time) : -1;
    const int hour = value / 100, minute = value % 100;
    if (!digits || hour > 23 || minute > 59) {
        LBS_CTL_REPORT(LBS_RC_BAD_SCHEDTIME, kSevOperator, time);
        return LBS_RC_BAD_SCHEDTIME;
    }
    // The entry is written before the duration is checked. That does no harm because the caller
    // passes a local entry and stores it only when the result is 0.
    entry.usStartHour = static_cast<uint16_t>(hour);
    entry.usStartMinute = static_cast<uint16_t>(minute);
    // A negative duration cannot be held and means no window: refused like one too long.
    if (duration < 0 || duration > kMaxMinutes) {
        LBS_CTL_REPORT(LBS_RC_BAD_SCHEDDURATION, kSevOperator, Num(duration));
        return LBS_RC_BAD_SCHEDDURATION;
    }
    // Between 0 and 1440 here, so the change to an unsigned 16-bit value loses nothing.
    entry.usDuration = static_cast<uint16_t>(duration);
    return 0;
}

// One range check of the control row, in the order they are made.
struct Check {
    // Wide enough for both the 16-bit and the 32-bit columns, so one table can hold all the checks
    // without narrowing a value.
    long long value;
    long long min, max;
    uint32_t code;
};

// Reads the row, checks its ranges, and only then writes to the block; the schedule and the volume
// root follow. A failure in those last two leaves the values already stored in place, so the block
// is usable only after the whole load has returned 0.
uint32_t LbsQueryControlTable(LBS_CONTROL *c, const char *configId, uint16_t &processors)
{
    // An id too long for the column is refused without a query, under the same code as an id that
    // has no row.
    if (std::strlen(configId) > LBS_CONFIGID_SIZE - 1) {
        LBS_CTL_REPORT(LBS_RC_CONFIG_UNKNOWN, kSevOperator, configId);
        return LBS_RC_CONFIG_UNKNOWN;
    }
    Query q(kControlRow);
    q.BindChar(1, configId, LBS_CONFIGID_SIZE - 1);
    const int32_t sel = q.SelectOne();
    if (sel == kNotFound) {
        LBS_CTL_REPORT(LBS_RC_CONFIG_UNKNOWN, kSevOperator, configId);
        return LBS_RC_CONFIG_UNKNOWN;
    }
    // Statement failures in this step are not reported as messages; the code reaches the caller,
    // and the trace written by Steps shows it.
    if (sel != kOk)
        return LBS_RC_SQL_FAILED;
    Row r(q);
    // These declarations follow the select list of kControlRow column by column, and their
    // initialisers run from left to right. A column moved in the statement must be moved here too.
    const int16_t numProcessors = r.Small(), percent = r.Small();
    const int32_t procTimeout = r.Int(), isoTimeout = r.Int(), purgeTimeout = r.Int(), mountTimeout = r.Int();
    const int16_t purgeInterval = r.Small(), migrateInterval = r.Small(), destageInterval = r.Small();
    const int16_t batchSize = r.Small(), limit2 = r.Small();
    // One character more than the time itself, for the terminator.
    char times[LBS_WEEKDAYS][kScheduleTimeLen + 1] = {};
    int16_t durations[LBS_WEEKDAYS] = {};
    // The row holds time and duration in pairs from Sunday to Saturday, so index 0 of both arrays
    // is Sunday.
    for (uint32_t d = 0; d < LBS_WEEKDAYS; ++d) {
        r.Text(times[d], sizeof times[d]);
        durations[d] = r.Small();
    }
    // Must stand before the range checks: a column that failed to read would otherwise be judged
    // by its starting value and reported as a bad setting.
    if (r.rc() != kOk)
        return LBS_RC_SQL_FAILED;

    constexpr long long kNone = -1, kMaxTimeout = INT32_MAX;
    // The order decides which code is returned when several values are wrong. For the time-outs
    // and the number of processors the upper limit is the largest value of the column's type, so
    // only the lower limit can refuse: a time-out of -1 passes and -2 does not.
    const Check checks[] = {
        {numProcessors, 1, INT16_MAX, LBS_RC_BAD_PROCESSORS},
        {percent, 1, kMaxPercent, LBS_RC_BAD_PERCENT},
        {procTimeout, kNone, kMaxTimeout, LBS_RC_BAD_PROCTIMEOUT},
        {isoTimeout, kNone, kMaxTimeout, LBS_RC_BAD_ISOTIMEOUT},
        {purgeTimeout, kNone, kMaxTimeout, LBS_RC_BAD_PURGETIMEOUT},
        {mountTimeout, kNone, kMaxTimeout, LBS_RC_BAD_MOUNTTIMEOUT},
        {purgeInterval, 0, kMaxMinutes, LBS_RC_BAD_PURGEINTERVAL},
        {migrateInterval, 0, kMaxMinutes, LBS_RC_BAD_MIGRATEINTVL},
        {destageInterval, 1, kMaxMinutes, LBS_RC_BAD_DESTAGEINTVL},
        {batchSize, 1, kMaxBatch, LBS_RC_BAD_BATCHSIZE},
        {limit2, 1, kMaxBatch, LBS_RC_BAD_LIMIT2},
    };
    for (const Check &k : checks)
        if (k.value < k.min || k.value > k.max) {
            LBS_CTL_REPORT(k.code, kSevOperator, Num(k.value));
            return k.code;
        }
    // A time-out of 5000 reports 9867 with the lower severity and the load goes on. 30000 or more
    // is silent, and so is -1.
    if (mountTimeout >= 0 && mountTimeout < LBS_MOUNTTIMEOUT_WARN)
        LBS_CTL_REPORT(LBS_RC_BAD_MOUNTTIMEOUT, kSevDone, Num(mountTimeout));

    // Clearing the field first and copying one character less than its size keeps the id
    // terminated at any length.
    std::memset(c->szConfigId, 0, sizeof c->szConfigId);
    std::strncpy(c->szConfigId, configId, sizeof c->szConfigId - 1);
    c->lProcTimeout = procTimeout;
    c->lIsoTimeout = isoTimeout;
    c->lPurgeTimeout = purgeTimeout;
    c->lMountTimeout = mountTimeout;
    // 0 in the row becomes -1 in the block. The migration interval below also accepts 0 but is
    // stored unchanged, so the two intervals do not show 0 in the same way.
    c->sPurgeInterval = purgeInterval == 0 ? static_cast<int16_t>(kNoPurgeInterval) : purgeInterval;
    c->sMigrateInterval = migrateInterval;
    c->sDestageInterval = destageInterval;
    c->sBatchSize = batchSize;
    c->sLimit2 = limit2;
    c->sPercent = percent;
    // This reaches only a local variable of LbsQuerySMSTables; the caller of the load sees it
    // after every later step has succeeded.
    processors = static_cast<uint16_t>(numProcessors);

    for (uint32_t d = 0; d < LBS_WEEKDAYS; ++d) {
        // A fresh entry for each day, so a refused time or duration leaves that day's place in the
        // block untouched.
        LBS_SCHEDULE entry{};
        if (uint32_t rc = LbsParseScheduleTime(times[d], durations[d], entry))
            return rc;
        c->migSchedule[d] = entry;
    }

    Query s(kRootString);
    const int32_t rc = s.SelectOne();
    // A missing row counts as a missing root path and is reported with an empty insert; other
    // failures of the query give 9861.
    if (rc == kNotFound) {
        LBS_CTL_REPORT(LBS_RC_BAD_ROOTPATH, kSevOperator, "");
        return LBS_RC_BAD_ROOTPATH;
    }
    char root[LBS_ROOTPATH_SIZE] = {};
    if (rc != kOk || GetText(s, 0, root, sizeof root) != kOk)
        return LBS_RC_SQL_FAILED;
    // Copies the whole zero-filled buffer and not just the text, so nothing is left behind the
    // terminator. The field in the block must be at least LBS_ROOTPATH_SIZE bytes long.
    std::memcpy(c->szVolumeRootPath, root, sizeof root);
    const std::size_t n = std::strlen(root);
    if (n == 0 || root[n - 1] != '\\') {
        LBS_CTL_REPORT(LBS_RC_BAD_ROOTPATH, kSevOperator, root);
        return LBS_RC_BAD_ROOTPATH;
    }
    return 0;
}

// ---- the staging row ---------------------------------------------------------------

void StagingTrace(const std::string &text)
{
    // The text is passed as an argument of "%s" and not as the format, so a percent sign in a
    // staging path is printed as it is.
    if (pCmnGlobalVarBlk && (pCmnGlobalVarBlk->bObjSrvComp & CMN_COMP_OBJSERVER))
        CmnLogFunc(CMN_COMP_OBJSERVER, "LbsQueryStagingTable", CMN_TRACE_TRACE, 0, kSource, __LINE__, nullptr,
                   CMN_TRACE_NO_RC, "%s", text.c_str());
}

// Unlike the control row, this step stores values while it is still checking them, and it can
// report more than one problem; the code returned is that of the last one found. The staging
// record can therefore be partly filled after a failure.
uint32_t LbsQueryStagingTable(LBS_CONTROL *c)
{
    LBS_STAGING *st = LbsStaging(c);
    Query q(kStagingRow);
    int32_t rc = q.SelectOne();
    Row r(q);
    // Every read depends on the query having succeeded, and together they follow the columns of
    // kStagingRow. Without a row the values stay at their defaults and the test of rc below ends
    // the step.
    const int16_t id = rc == kOk ? r.Small() : 0;
    double size = rc == kOk ? r.Double() : 0, used = rc == kOk ? r.Double() : 0;
    const int16_t start = rc == kOk ? r.Small() : 0, stop = rc == kOk ? r.Small() : 0;
    const char active = rc == kOk ? r.Char() : ' ';
    char path[LBS_STAGEPATH_SIZE] = {};
    if (rc == kOk)
        r.Text(path, sizeof path);
    if (rc == kOk)
        rc = r.rc();
    // An empty staging table also ends here: not found is given no code of its own and comes back
    // as 9861, with the SQL code in the trace only.
    if (rc != kOk) {
        StagingTrace("sqlca.sqlcode=" + Num(rc));
        return LBS_RC_SQL_FAILED;
    }
    uint32_t result = 0;
    // Keeps the code, traces and reports, but does not leave the function. A later call replaces
    // the code of an earlier one.
    auto set = [&](uint32_t code, const std::string &insert, const std::string &trace) {
        result = code;
        StagingTrace(trace);
        LBS_CTL_REPORT(code, kSevOperator, insert);
    };
    st->usStagingId = static_cast<uint16_t>(id);
    // A flag other than Y or N does not stop the step. With flag X and a start percentage of 0
    // both problems are reported and 9900 is returned; with everything else in order the result
    // stays 9902.
    if (active == 'Y' || active == 'N') {
        st->ulServerActive = active == 'Y' ? 1u : 0u;
        StagingTrace("ServerActive=" + Num(st->ulServerActive));
    } else {
        set(LBS_RC_BAD_SERVERACTIVE, std::string(1, active), "ServerActive=" + std::string(1, active));
    }
    // Without a positive size the step stops at once, and the space used, the percentages and the
    // path are not stored.
    if (size <= 0) {
        set(LBS_RC_BAD_STAGESIZE, Num(static_cast<long long>(size)),
            "INVALID_STAGE_SIZE=" + Num(static_cast<long long>(size)));
        return result;
    }
    st->dSize = size;
    // A negative amount is raised to 0; there is no upper limit against the size here.
    st->dSpaceUsed = used < 0 ? 0 : used;
    st->usPercentStart = static_cast<uint16_t>(start);
    st->usPercentStop = static_cast<uint16_t>(stop);
    // Accepts a start of 1 to 100, a stop of 0 to 99 and a start not below the stop: 80 with 60
    // passes, and so does 70 with 70. A start of 50 with a stop of 70 is reported as a bad start,
    // with 50 as the insert. Only one of these branches reports for a row.
    if (start < 1 || start > kMaxPercent) {
        set(LBS_RC_BAD_STAGESTART, Num(start), "INVALID_STAGE_PERCENT_START=" + Num(start));
    } else if (stop < 0 || stop > kMaxStopPercent) {
        set(LBS_RC_BAD_STAGESTOP, Num(stop), "INVALID_STAGE_PERCENT_STOP=" + Num(stop));
    } else if (start < stop) {
        set(LBS_RC_BAD_STAGESTART, Num(start), "INVALID_STAGE_PERCENT_START=" + Num(start));
    } else {
        // Stored before the backslash is tested, so a refused path can still be seen in the
        // staging record. It is not stored when a percentage was refused.
        std::memcpy(st->szPath, path, sizeof path);
        const std::size_t n = std::strlen(path);
        if (n == 0 || path[n - 1] != '\\')
            set(LBS_RC_BAD_STAGEPATH, path, std::string("INVALID_STAGE_PATH=") + path);
    }
    return result;
}

// ---- volumes -----------------------------------------------------------------------

uint32_t LbsQueryVolumes(LBS_CONTROL *c)
{
    // Given to LoadRows so that this step's statement failures are reported as messages and not
    // only returned.
    static const StatementWords words{"SELECT", "OPENCURSOR", "FETCH"};
    Entries<LBS_VOLUME> table(c);
    uint32_t fetched = 0, overflow = 0;
    uint32_t rc = LoadRows(
        table, kCountVolumes, kVolumes, {}, &words, fetched, [&](Query &q, LBS_VOLUME &v, uint32_t i) -> uint32_t {
            Row r(q);
            // The rows arrive in id order, so this is also the entry's index in the finished
            // table.
            v.ulPosition = i;
            v.lVolumeId = r.Int();
            r.Text(v.szLabel, sizeof v.szLabel);
            // The column is a signed integer and the cast keeps its bits: -1 becomes 0xFFFFFFFF.
            v.ulSerial = static_cast<uint32_t>(r.Int());
            v.usStgClassId = static_cast<uint16_t>(r.Small());
            const double size = r.Double(), free = r.Double();
            // The inner cast to 16 bits prevents sign extension. A column value of -32768 becomes
            // 0x00008000; cast directly it would become 0xFFFF8000 and set sixteen attributes that
            // the row does not have.
            v.ulAttributes = static_cast<uint32_t>(static_cast<uint16_t>(r.Small()));
            v.usMediaType = static_cast<uint16_t>(r.Small());
            v.chStatus = r.Char();
            const int16_t buckets = r.Small();
            r.Text(v.szOfflineLocation, sizeof v.szOfflineLocation);
            // Comes before the checks below, so they never judge a value that was not read.
            if (uint32_t bad = RowFailed(r, &words))
                return bad;
            const double capacity = size < 0 ? 0 : size;
            v.dSize = capacity;
            // Keeps the free space between 0 and the capacity: a size of 100 with 120 free is
            // stored as 100 free, and a negative size makes both 0.
            v.dFreeSpace = std::min(free < 0 ? 0 : free, capacity);
            if (buckets < 0 || buckets > kMaxBuckets) {
                LBS_CTL_REPORT(LBS_RC_BAD_BUCKETS, kSevOperator, v.szLabel, Num(buckets));
                return LBS_RC_BAD_BUCKETS;
            }
            v.usBuckets = static_cast<uint16_t>(buckets);
            // Only these four status values are accepted, and a single volume with another one
            // ends the whole load. Overflow volumes are counted here, so the total needs no second
            // pass.
            switch (v.chStatus) {
            case LBS_VOL_OVERFLOW: ++overflow; break;
            case LBS_VOL_ASSIGNED:
            case LBS_VOL_FULL:
            case LBS_VOL_UNASSIGNED: break;
            default:
                LBS_CTL_REPORT(LBS_RC_BAD_VOLSTATUS, kSevOperator, v.szLabel, std::string(1, v.chStatus));
                return LBS_RC_BAD_VOLSTATUS;
            }
            return 0;
        });
    // At least one volume is required, whereas the object servers and the collections may be
    // empty.
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_NO_VOLUMES, kSevOperator);
        rc = LBS_RC_NO_VOLUMES;
    }
    if (rc == 0) {
        // The offset and both counts are stored together and only on success; after any failure
        // the block still describes an empty table.
        c->oVolumeTable = table.Keep();
        c->ulVolumeCount = fetched;
        c->ulOverflowCount = overflow;
    }
    return rc;
}

// Must follow LbsQueryVolumes, whose table it completes, and come before the volume references are
// resolved, because that search is given the mutex made here.
uint32_t LbsInitializeVolumeTable(LBS_CONTROL *c)
{
    LBS_CTL_REPORT(9800, kSevDone, "Volume Table");
    HMTX h = 0;
    // Created without a name and not owned by anyone; a failure is returned as 9893 without a
    // message.
    if (DosCreateMutexSem(nullptr, &h, DC_SEM_SHARED, 0) != NO_ERROR)
        return LBS_RC_INTERNAL;
    c->hmtxVolumeTable = h;
    // Each volume with buckets starts at a random one: with 4 buckets the remainder is 0 to 3.
    // Volumes with 0 buckets are skipped, which also avoids a division by zero.
    LBS_VOLUME *v = LbsVolumeTable(c);
    for (uint32_t i = 0; i < c->ulVolumeCount; ++i)
        if (v[i].usBuckets > 0)
            v[i].usCurrentBucket = static_cast<uint16_t>(std::rand() % v[i].usBuckets);
    // Set last, when the mutex exists and every starting bucket has been chosen.
    c->ulVolumeTableReady = 1;
    return 0;
}

// ---- servers and the library patron -------------------------------------------------

uint32_t LoadServers(const StatementText &count, const StatementText &cursor, Entries<LBS_SERVER> &t, uint32_t &fetched)
{
    // Shared by the object servers and the library servers, whose statements select the same three
    // kinds of column. It passes no words, so a failing statement is returned without a message.
    return LoadRows(t, count, cursor, {}, nullptr, fetched, [](Query &q, LBS_SERVER &s, uint32_t) -> uint32_t {
        Row r(q);
        s.usServerId = static_cast<uint16_t>(r.Small());
        r.Text(s.szName, sizeof s.szName);
        s.lValue = r.Int();
        return RowFailed(r, nullptr);
    });
}

uint32_t LbsQueryObjectServers(LBS_CONTROL *c)
{
    Entries<LBS_SERVER> t(c);
    uint32_t fetched = 0;
    const uint32_t rc = LoadServers(kCountObjServers, kObjServers, t, fetched);
    // An installation without object servers is accepted; the table is then empty and the count 0.
    if (rc == 0) {
        c->oObjServerTable = t.Keep();
        c->usObjServerCount = static_cast<uint16_t>(fetched);
    }
    return rc;
}

// Counts once before taking any entries, so none or several servers are refused with 9796 and the
// number found.
uint32_t LbsQueryLibraryServers(LBS_CONTROL *c)
{
    uint32_t n = 0;
    if (CountRows(kCountLibServers, {}, n) != kOk)
        return LBS_RC_SQL_FAILED;
    if (n != 1) {
        LBS_CTL_REPORT(LBS_RC_LIBSERVER_COUNT, kSevOperator, Num(n));
        return LBS_RC_LIBSERVER_COUNT;
    }
    Entries<LBS_SERVER> t(c);
    uint32_t fetched = 0;
    uint32_t rc = LoadServers(kCountLibServers, kLibServers, t, fetched);
    // LoadServers counts again for itself, and the table may have changed in between; this test
    // keeps the promise that exactly one entry is stored. The patron step relies on it when it
    // reads the first entry.
    if (rc == 0 && fetched != 1) {
        LBS_CTL_REPORT(LBS_RC_LIBSERVER_COUNT, kSevOperator, Num(fetched));
        rc = LBS_RC_LIBSERVER_COUNT;
    }
    if (rc == 0) {
        c->oLibServerTable = t.Keep();
        c->usLibServerCount = 1;
    }
    return rc;
}

uint32_t LbsQueryLibraryPatron(LBS_CONTROL *c, uint16_t serverId)
{
    uint32_t n = 0;
    // The id is kept unsigned in the block but is signed in the database, so it is turned back
    // before it is bound: 65535 has to be looked up as -1.
    if (CountRows(kCountPatrons, {static_cast<int16_t>(serverId)}, n) != kOk)
        return LBS_RC_SQL_FAILED;
    if (n != 1) {
        LBS_CTL_REPORT(LBS_RC_PATRON_COUNT, kSevOperator, Num(n));
        return LBS_RC_PATRON_COUNT;
    }
    Query q(kPatron);
    q.BindInt(1, static_cast<int16_t>(serverId));
    if (q.SelectOne() != kOk)
        return LBS_RC_SQL_FAILED;
    Row r(q);
    r.Text(c->szLibPatron, sizeof c->szLibPatron);
    r.Text(c->szLibPassword, sizeof c->szLibPassword);
    // The two texts go straight into the block. If either read fails, the password field is wiped
    // so that no part of it stays there.
    if (r.rc() != kOk) {
        std::memset(c->szLibPassword, 0, sizeof c->szLibPassword);
        return LBS_RC_SQL_FAILED;
    }
    return 0;
}

// ---- collections, management classes, storage groups ---------------------------------

uint32_t LbsQueryCollections(LBS_CONTROL *c)
{
    static const StatementWords words{"SELECT", "OPENCURSOR", "FETCH"};
    Entries<LBS_COLLECTION> t(c);
    uint32_t fetched = 0;
    const uint32_t rc = LoadRows(t, kCountCollections, kCollections, {}, &words, fetched,
                                 [](Query &q, LBS_COLLECTION &e, uint32_t) -> uint32_t {
                                     Row r(q);
                                     e.usCollectionId = static_cast<uint16_t>(r.Small());
                                     r.Text(e.szName, sizeof e.szName);
                                     e.usStgGroupId = static_cast<uint16_t>(r.Small());
                                     e.usMgtClassId = static_cast<uint16_t>(r.Small());
                                     return RowFailed(r, &words);
                                 });
    if (rc != 0)
        return rc;
    // The statement delivers the rows by id; the sort by name replaces that order because
    // collections are searched by name. For an empty table both pointers are null and the sort
    // does nothing.
    std::sort(t.get(), t.get() + fetched, [](const LBS_COLLECTION &a, const LBS_COLLECTION &b) {
        return NameLess(a.szName, b.szName, sizeof a.szName);
    });
    // usStgGroupIndex is still to be filled at this point: LbsResolveCollStgGroupIndices does it
    // once the storage groups are loaded.
    c->oCollectionTable = t.Keep();
    c->usCollectionCount = static_cast<uint16_t>(fetched);
    return 0;
}

// Loads the transitions of one class and ties them to its entry. The caller's class table is not
// yet part of the block, so once this succeeds the caller must free the transitions if it fails
// later.
uint32_t LbsQueryMgtClassTransitions(LBS_CONTROL *c, LBS_MGTCLASS &m)
{
    Entries<LBS_TRANSITION> t(c);
    uint32_t fetched = 0;
    const char *name = m.szName;
    const uint16_t classId = m.usMgtClassId;
    uint32_t rc =
        LoadRows(t, kCountTransitions, kTransitions, {static_cast<int16_t>(classId)}, nullptr, fetched,
                 [&](Query &q, LBS_TRANSITION &e, uint32_t i) -> uint32_t {
                     Row r(q);
                     e.usMgtClassId = classId;
                     // Numbers the transitions from 1 by their position: rows with the sequences
                     // 10, 20 and 40 become 1, 2 and 3.
                     e.usSequence = static_cast<uint16_t>(i + 1);
                     e.usStgClassId = static_cast<uint16_t>(r.Small());
                     e.lValue = r.Int();
                     e.lDays = r.Int();
                     e.lCycleDays = r.Int();
                     e.lCycleCount = r.Int();
                     e.ulStgClassAttributes = static_cast<uint32_t>(r.Int());
                     e.usStgClassServerId = static_cast<uint16_t>(r.Small());
                     if (uint32_t bad = RowFailed(r, nullptr))
                         return bad;
                     // Together with the class name and the refused value these make four inserts,
                     // the most that Report passes on. The id is shown signed, as the database
                     // holds it.
                     const std::string seq = Num(i + 1), cls = Num(static_cast<int16_t>(e.usStgClassId));
                     // 0 days is allowed; only negative values are refused, here and for the cycle
                     // days.
                     if (e.lDays < 0) {
                         LBS_CTL_REPORT(LBS_RC_NEGATIVE_TRNDAYS, kSevOperator, name, seq, cls, Num(e.lDays));
                         return LBS_RC_NEGATIVE_TRNDAYS;
                     }
                     if (e.lCycleDays < 0) {
                         LBS_CTL_REPORT(LBS_RC_NEGATIVE_CYCLEDAYS, kSevOperator, name, seq, cls, Num(e.lCycleDays));
                         return LBS_RC_NEGATIVE_CYCLEDAYS;
                     }
                     return 0;
                 });
    // A management class without any transition is refused with 9909, and with it the whole load.
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_NO_TRANSITIONS, kSevOperator, name);
        rc = LBS_RC_NO_TRANSITIONS;
    }
    if (rc == 0) {
        m.oTransitions = t.Keep();
        m.usTransitionCount = static_cast<uint16_t>(fetched);
    }
    return rc;
}

// Works in three stages: read the classes, load the transitions of each one, then sort by name and
// check the references to the next class. The table enters the block only after all three, so
// every failure has to undo the transitions loaded so far.
uint32_t LbsQueryManagementClasses(LBS_CONTROL *c)
{
    Entries<LBS_MGTCLASS> t(c);
    uint32_t fetched = 0;
    uint32_t rc = LoadRows(t, kCountMgtClasses, kMgtClasses, {}, nullptr, fetched,
                           [](Query &q, LBS_MGTCLASS &e, uint32_t) -> uint32_t {
                               Row r(q);
                               e.usMgtClassId = static_cast<uint16_t>(r.Small());
                               r.Text(e.szName, sizeof e.szName);
                               e.lDays = r.Int();
                               e.sNextMgtClassId = r.Small();
                               e.lValue = r.Int();
                               return RowFailed(r, nullptr);
                           });
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_NO_MGTCLASSES, kSevOperator);
        rc = LBS_RC_NO_MGTCLASSES;
    }
    // The classes are checked and their transitions loaded in the order they were read.
    uint32_t loaded = 0;
    // loaded counts the classes whose transitions were stored. A break skips the increment, so the
    // failing class is not included; LbsQueryMgtClassTransitions has already given back its own
    // entries.
    for (; rc == 0 && loaded < fetched; ++loaded) {
        LBS_MGTCLASS &m = t[loaded];
        if (m.lDays < 0) {
            LBS_CTL_REPORT(LBS_RC_NEGATIVE_MGTDAYS, kSevOperator, m.szName, Num(m.lDays));
            rc = LBS_RC_NEGATIVE_MGTDAYS;
            break;
        }
        rc = LbsQueryMgtClassTransitions(c, m);
        if (rc != 0)
            break;
    }
    if (rc == 0) {
        // Sorting after the transitions are loaded is harmless: each class holds the offset of its
        // transitions and takes it along when it moves.
        std::sort(t.get(), t.get() + fetched, [](const LBS_MGTCLASS &a, const LBS_MGTCLASS &b) {
            return NameLess(a.szName, b.szName, sizeof a.szName);
        });
        for (uint32_t i = 0; i < fetched; ++i) {
            const LBS_MGTCLASS &m = t[i];
            // Checked only when all classes are present, since a class may name one that was read
            // after it. 0 and negative ids are not looked up.
            if (m.sNextMgtClassId > 0 && !LbsFindMgtClassByID(static_cast<uint16_t>(m.sNextMgtClassId),
                                                              static_cast<uint16_t>(fetched), t.get())) {
                LBS_CTL_REPORT(LBS_RC_UNKNOWN_NEXTMGT, kSevOperator, m.szName, Num(m.sNextMgtClassId));
                rc = LBS_RC_UNKNOWN_NEXTMGT;
                break;
            }
        }
        if (rc == 0) {
            c->oMgtClassTable = t.Keep();
            c->usMgtClassCount = static_cast<uint16_t>(fetched);
            return 0;
        }
        // Here every class owns transitions, so the release below has to go over the whole table.
        loaded = fetched;
    }
    // Has to run before the function returns: the offsets of the transitions stand in the class
    // entries, and the destructor of t gives those entries back.
    for (uint32_t i = 0; i < loaded && i < fetched; ++i)
        if (t[i].oTransitions)
            LbsControlFree(c, LbsTransitions(c, &t[i]), t[i].usTransitionCount * sizeof(LBS_TRANSITION));
    return rc;
}

uint32_t LbsQueryStorageGroups(LBS_CONTROL *c)
{
    Entries<LBS_STGGROUP> t(c);
    uint32_t fetched = 0;
    uint32_t rc = LoadRows(t, kCountStgGroups, kStgGroups, {}, nullptr, fetched,
                           [](Query &q, LBS_STGGROUP &e, uint32_t) -> uint32_t {
                               Row r(q);
                               e.usStgGroupId = static_cast<uint16_t>(r.Small());
                               r.Text(e.szName, sizeof e.szName);
                               return RowFailed(r, nullptr);
                           });
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_NO_STGGROUPS, kSevOperator);
        rc = LBS_RC_NO_STGGROUPS;
    }
    // The groups enter the block before their storage classes are known; LbsQuerySMSTables fills
    // in the classes group by group afterwards.
    if (rc == 0) {
        c->oStgGroupTable = t.Keep();
        c->usStgGroupCount = static_cast<uint16_t>(fetched);
    }
    return rc;
}

// Saves later code a search: a collection can go straight to its group by index. With the group
// ids 3, 7 and 9, a collection of group 7 gets index 1. A group id that is not found ends the load
// with 9893 and no message.
uint32_t LbsResolveCollStgGroupIndices(LBS_CONTROL *c)
{
    LBS_COLLECTION *cols = LbsCollectionTable(c);
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    for (uint16_t i = 0; i < c->usCollectionCount; ++i) {
        uint16_t g = 0;
        while (g < c->usStgGroupCount && groups[g].usStgGroupId != cols[i].usStgGroupId)
            ++g;
        if (g == c->usStgGroupCount)
            return LBS_RC_INTERNAL;
        cols[i].usStgGroupIndex = g;
    }
    return 0;
}

// ---- the storage classes of a group and their volumes ---------------------------------

uint32_t LbsQueryStorageGroupClasses(LBS_CONTROL *c, LBS_STGGROUP &g)
{
    // Each group gets entries of its own, so a storage class that belongs to two groups is held
    // twice, with separate mutexes and volume lists.
    Entries<LBS_STGCLASS> t(c);
    uint32_t fetched = 0;
    uint32_t rc = LoadRows(t, kCountGroupClasses, kGroupClasses, {static_cast<int16_t>(g.usStgGroupId)}, nullptr,
                           fetched, [](Query &q, LBS_STGCLASS &e, uint32_t) -> uint32_t {
                               Row r(q);
                               e.usStgClassId = static_cast<uint16_t>(r.Small());
                               r.Text(e.szName, sizeof e.szName);
                               e.ulAttributes = static_cast<uint32_t>(r.Int());
                               e.usServerId = static_cast<uint16_t>(r.Small());
                               r.Text(e.szRemoteCollection, sizeof e.szRemoteCollection);
                               r.Text(e.szRemoteMgtClass, sizeof e.szRemoteMgtClass);
                               r.Text(e.szRemoteStgClass, sizeof e.szRemoteStgClass);
                               e.lValue = r.Int();
                               if (uint32_t bad = RowFailed(r, nullptr))
                                   return bad;
                               // A class without attributes is neither local nor remote, and a
                               // remote one without a server id has no destination; both are
                               // refused with 9877. The test is by bit, so other attributes may be
                               // set as well.
                               if (e.ulAttributes == 0 || ((e.ulAttributes & LBS_STC_REMOTE) && e.usServerId == 0)) {
                                   LBS_CTL_REPORT(LBS_RC_NO_STGCLASS, kSevOperator, e.szName, Num(e.ulAttributes));
                                   return LBS_RC_NO_STGCLASS;
                               }
                               return 0;
                           });
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_GROUP_NO_CLASSES, kSevOperator,
                       std::string("Storage Group ") + g.szName + " not in BASE_STGGRPCLASS");
        rc = LBS_RC_GROUP_NO_CLASSES;
    }
    if (rc == 0) {
        // g refers to the entry inside the block, so this makes the classes visible there at once.
        g.oStgClasses = t.Keep();
        g.usStgClassCount = static_cast<uint16_t>(fetched);
    }
    return rc;
}

// Called again after each group with the number of groups loaded so far, and it goes over all of
// them every time. Classes that already have a mutex are passed over, so only the newest group
// gets new ones.
uint32_t LbsInitializeStorageGroups(LBS_CONTROL *c, uint16_t groupsLoaded)
{
    LBS_CTL_REPORT(9800, kSevDone, "Stg Grp Table");
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    for (uint16_t g = 0; g < groupsLoaded; ++g) {
        LBS_STGCLASS *classes = LbsStgClasses(c, &groups[g]);
        for (uint16_t i = 0; classes && i < groups[g].usStgClassCount; ++i) {
            // Relies on a newly loaded class having a mutex field of 0; any other value would be
            // taken for a mutex already made.
            if (classes[i].hmtx)
                continue;
            HMTX h = 0;
            if (DosCreateMutexSem(nullptr, &h, DC_SEM_SHARED, 0) != NO_ERROR)
                return LBS_RC_INTERNAL;
            classes[i].hmtx = h;
        }
    }
    return 0;
}

uint32_t LbsQueryStgGrpClassVolumes(LBS_CONTROL *c, const LBS_STGGROUP &g, LBS_STGCLASS &s)
{
    Entries<LBS_VOLREF> t(c);
    uint32_t fetched = 0, overflow = 0;
    uint32_t rc = LoadRows(t, kCountClassVolumes, kClassVolumes,
                           {static_cast<int16_t>(g.usStgGroupId), static_cast<int16_t>(s.usStgClassId)}, nullptr,
                           fetched, [&](Query &q, LBS_VOLREF &e, uint32_t i) -> uint32_t {
                               Row r(q);
                               e.lVolumeId = r.Int();
                               e.chStatus = r.Char();
                               // The place within this class's own list. The place in the volume
                               // table of the whole block is a separate field, ulVolumeIndex, set
                               // by LbsResolveStgClsVolumeIndices.
                               e.ulPosition = i;
                               // Counting before the row is known to be good does no harm, because
                               // the total is stored only when all rows succeeded. The status
                               // values were already checked by LbsQueryVolumes.
                               if (e.chStatus == LBS_VOL_OVERFLOW)
                                   ++overflow;
                               return RowFailed(r, nullptr);
                           });
    // A local storage class must have at least one volume within its group; otherwise the load
    // ends with 9911, naming both.
    if (rc == 0 && fetched == 0) {
        LBS_CTL_REPORT(LBS_RC_CLASS_NO_VOLUMES, kSevOperator, g.szName, s.szName);
        rc = LBS_RC_CLASS_NO_VOLUMES;
    }
    if (rc == 0) {
        s.oVolumeRefs = t.Keep();
        s.ulVolumeCount = fetched;
        s.ulOverflowCount = overflow;
    }
    return rc;
}

// Turns each volume id into an index of the volume table, so that table and its mutex must exist
// already. A volume that was added to the database after the table was read is not found here and
// ends the load with 9893.
uint32_t LbsResolveStgClsVolumeIndices(LBS_CONTROL *c, LBS_STGCLASS &s)
{
    LBS_VOLREF *refs = LbsVolumeRefs(c, &s);
    LBS_VOLUME *table = LbsVolumeTable(c);
    for (uint32_t i = 0; i < s.ulVolumeCount; ++i) {
        LBS_VOLUME *v = LbsFindVolumeByID(refs[i].lVolumeId, c->hmtxVolumeTable, c->ulVolumeCount, table);
        if (!v)
            return LBS_RC_INTERNAL;
        // The difference of the two pointers is the index: an entry four places after the start
        // gives 4.
        refs[i].ulVolumeIndex = static_cast<uint32_t>(v - table);
    }
    return 0;
}

// Runs a step, traces it and keeps its result.
class Steps {
public:
    // The step has already run when this is entered, since its result is an argument. The answer
    // is true when the load may go on, and rc() then gives the code of the last step run.
    bool Run(const char *name, uint32_t rc, int line)
    {
        TraceStep(name, rc, line);
        rc_ = rc;
        return rc == 0;
    }
    uint32_t rc() const { return rc_; }

private:
    uint32_t rc_ = 0;
};
// The step's own name is what the trace shows.
#define LBS_STEP(steps, step, ...) (steps).Run(#step, step(__VA_ARGS__), __LINE__)

} // namespace

extern "C" {

APIRET LbsQuerySMSTables(LBS_CONTROL *pControl, uint16_t *pusProcessors, const char *pszConfigId)
{
    // The staging record is tested here as well, because LbsQueryStagingTable writes to it without
    // a test of its own.
    if (!pControl || !pusProcessors || !pszConfigId || !LbsStaging(pControl))
        return LBS_RC_NULL_ARGUMENT;
    *pusProcessors = 0;
    LBS_CONTROL *c = pControl;
    Steps s;
    uint16_t processors = 0;
    // The chain stops at the first step that fails, and the order matters: the mutex needs the
    // volumes, the group indices need collections and groups, and the library server's id is read
    // from the first table entry, which is evaluated only after LbsQueryLibraryServers has stored
    // exactly one. Tables loaded by earlier steps stay in the block after a failure.
    if (!LBS_STEP(s, LbsQueryControlTable, c, pszConfigId, processors) || !LBS_STEP(s, LbsQueryStagingTable, c) ||
        !LBS_STEP(s, LbsQueryVolumes, c) || !LBS_STEP(s, LbsInitializeVolumeTable, c) ||
        !LBS_STEP(s, LbsQueryObjectServers, c) || !LBS_STEP(s, LbsQueryLibraryServers, c) ||
        !LBS_STEP(s, LbsQueryLibraryPatron, c, LbsLibServerTable(c)->usServerId) ||
        !LBS_STEP(s, LbsQueryCollections, c) || !LBS_STEP(s, LbsQueryManagementClasses, c) ||
        !LBS_STEP(s, LbsQueryStorageGroups, c) || !LBS_STEP(s, LbsResolveCollStgGroupIndices, c))
        return s.rc();
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    // Each group is completed before the next one is begun: its classes, their mutexes, and then
    // the volumes of its local classes.
    for (uint16_t g = 0; g < c->usStgGroupCount; ++g) {
        if (!LBS_STEP(s, LbsQueryStorageGroupClasses, c, groups[g]) ||
            !LBS_STEP(s, LbsInitializeStorageGroups, c, static_cast<uint16_t>(g + 1)))
            return s.rc();
        LBS_STGCLASS *classes = LbsStgClasses(c, &groups[g]);
        for (uint16_t i = 0; i < groups[g].usStgClassCount; ++i) {
            // Volumes are looked up only for classes with the local attribute, so a class that is
            // only remote may have none without being refused with 9911.
            if (!(classes[i].ulAttributes & LBS_STC_LOCAL))
                continue;
            if (!LBS_STEP(s, LbsQueryStgGrpClassVolumes, c, groups[g], classes[i]) ||
                !LBS_STEP(s, LbsResolveStgClsVolumeIndices, c, classes[i]))
                return s.rc();
        }
    }
    *pusProcessors = processors;
    // Only here has the caller's processor count been set; on every failure after the null test it
    // remains 0.
    return 0;
}

} // extern "C"
