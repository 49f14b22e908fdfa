/*
 * The conversions between the two size layouts (see convert.h).
 *
 * Statements without values run at once; queries are prepared as the
 * thread's dynamic statement and read through a cursor that fetches their
 * first row. The layout of a table is asked of the database layer, which
 * keeps the type each column was declared with.
 */
#include "convert.h"

#include <cmath>
#include <string>
#include <vector>

#include "kqz/sql.h"
#include "kqzlbdb.h"

namespace kqz::infx {
namespace {

namespace sql = kqz::sql;

testing::Hook g_after_objects_backup = nullptr;

struct TableNames {
    const char *name;
    const char *size_column; // the column whose declared type tells the layout
};
constexpr TableNames kTables[] = {
    {"BASE_STAGING", nullptr},
    {"BASE_VOLUMES", "VOL_SIZE"},
    {"BASE_OBJECTS", "OBJ_SIZE"},
};
const TableNames &NamesOf(Table t)
{
    return kTables[static_cast<int>(t)];
}

constexpr const char *kBackupForward = "OLD_";
constexpr const char *kBackupBackward = "ORI_";
constexpr std::size_t kObjectNameWidth = 44;

const char *BackupPrefix(Direction d)
{
    return d == Direction::kForward ? kBackupForward : kBackupBackward;
}
Layout TargetOf(Direction d)
{
    return d == Direction::kForward ? Layout::kCurrent : Layout::kEarlier;
}
Layout SourceOf(Direction d)
{
    return d == Direction::kForward ? Layout::kEarlier : Layout::kCurrent;
}

// The first row's first columns of a query as doubles; 100 when there is no row.
int32_t FirstRow(const std::string &text, double *values, int count, std::string *name = nullptr,
                 const char *bound_name = nullptr)
{
    std::vector<sql::ColumnDescription> cols;
    int32_t rc = sql::PrepareDynamic(text, cols);
    if (rc != sql::kOk)
        return rc;
    sql::Query q(sql::kDynamic);
    if (bound_name)
        q.BindChar(1, bound_name, kObjectNameWidth);
    if ((rc = q.Open()) != sql::kOk)
        return rc;
    rc = q.Fetch();
    int column = 0;
    if (rc == sql::kOk && name) {
        char buf[kObjectNameWidth];
        rc = q.GetChar(column++, buf, sizeof buf);
        name->assign(buf, sizeof buf);
    }
    for (int i = 0; rc == sql::kOk && i < count; ++i)
        rc = q.GetDouble(column++, values[i]);
    q.Close();
    return rc;
}

int32_t Run(const std::string &text)
{
    return sql::ExecuteImmediate(text);
}

// An insert from a select that found no rows touched none, which is no failure here.
int32_t Copy(const std::string &text)
{
    int32_t rc = sql::ExecuteImmediate(text);
    return rc == sql::kNotFound ? sql::kOk : rc;
}

// The table made anew in the target layout, its rows copied back from the backup and
// what depends on it (references of other tables, its indexes) brought back.
// The object rows' columns that every layout has: a column a later server added
// (the content's stamp) is not kept going back, and comes blank going forward.
constexpr const char *kObjectColumns =
    "OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, OBJ_FILENAME, "
    "OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, "
    "OBJ_STGCLASSDATE, OBJ_RETENTION, OBJ_LIBRARYID";

std::string CopyText(Table table, const std::string &to, const std::string &from)
{
    if (table != Table::kObjects)
        return "INSERT INTO " + to + " SELECT * FROM " + from;
    return "INSERT INTO " + to + " (" + kObjectColumns + ") SELECT " + kObjectColumns + " FROM " + from;
}

int32_t Remake(Table table, Direction d, const std::string &backup, bool copy)
{
    const char *name = NamesOf(table).name;
    std::vector<std::string> kept;
    int32_t rc = sql::DropTableKeepingDependents(name, kept);
    if (rc == sql::kOk)
        rc = Run(CreateTableText(table, TargetOf(d)));
    if (rc == sql::kOk && copy)
        rc = Copy(CopyText(table, name, backup));
    if (rc == sql::kOk)
        rc = sql::RestoreDependents(kept);
    return rc;
}

} // namespace

namespace testing {
void SetAfterObjectsBackup(Hook hook)
{
    g_after_objects_backup = hook;
}
} // namespace testing

std::string CreateTableText(Table table, Layout layout, std::string_view prefix)
{
    const bool current = layout == Layout::kCurrent;
    const char *size = current ? "FLOAT" : "INTEGER";
    std::string name = std::string(prefix) + NamesOf(table).name;
    switch (table) {
    case Table::kStaging:
        return "CREATE TABLE " + name + " (" + (current ? "STA_ID SMALLINT NOT null, " : "") + "STA_SIZE " + size +
               " NOT null, STA_SPACEUSED " + size +
               " NOT null, STA_PERCENTSTART SMALLINT NOT null, STA_PERCENTSTOP SMALLINT NOT null, "
               "STA_SERVERACTIVE CHAR NOT null, STA_PATH VARCHAR(80) NOT null" +
               (current ? ", PRIMARY KEY (STA_ID))" : ")");
    case Table::kVolumes:
        return "CREATE TABLE " + name +
               " (VOL_VOLUMEID INTEGER NOT null, VOL_LABEL CHAR(32) NOT null, VOL_SERIAL INTEGER NOT null, "
               "VOL_STGCLASSID SMALLINT NOT null, VOL_SIZE " +
               size + " NOT null, VOL_FREESPACE " + size +
               " NOT null, VOL_ATTRIBUTES SMALLINT NOT null, VOL_MEDIATYPE SMALLINT NOT null, "
               "VOL_STATUS CHAR NOT null, VOL_NUMBUCKETS SMALLINT NOT null, VOL_REFERENCEDDATE DATE NOT null, "
               "VOL_OFFLINELOC VARCHAR(128) NOT null, PRIMARY KEY (VOL_VOLUMEID), FOREIGN KEY (VOL_STGCLASSID) "
               "REFERENCES BASE_STORAGECLASS ON DELETE RESTRICT ON UPDATE RESTRICT)";
    case Table::kObjects:
        return "CREATE TABLE " + name +
               " (OBJ_OBJECTNAME CHAR(44) NOT null, OBJ_COLLECTIONID SMALLINT NOT null, "
               "OBJ_MGTCLASSID SMALLINT NOT null, OBJ_STGCLASSID SMALLINT NOT null, OBJ_VOLUMEID INTEGER NOT null, "
               "OBJ_PATH INTEGER NOT null, OBJ_FILENAME CHAR(12) NOT null, OBJ_ATTRIBUTES SMALLINT NOT null, "
               "OBJ_STATUS CHAR NOT null, OBJ_SIZE " +
               std::string(size) +
               " NOT null, OBJ_CREATEDATE TIMESTAMP NOT null, OBJ_REFERENCEDDATE TIMESTAMP NOT null, "
               "OBJ_ACTIONDATE DATE NOT null, OBJ_MGTCLASSDATE DATE NOT null, OBJ_STGCLASSDATE DATE NOT null, "
               "OBJ_RETENTION INTEGER NOT null, OBJ_LIBRARYID SMALLINT NOT null, PRIMARY KEY (OBJ_OBJECTNAME))";
    }
    return {};
}

Layout DetectLayout(Table table)
{
    std::vector<sql::ColumnDescription> cols;
    const TableNames &t = NamesOf(table);
    if (!t.size_column)
        return sql::PrepareDynamic(std::string("SELECT STA_ID FROM ") + t.name, cols) == sql::kOk ? Layout::kCurrent
                                                                                                  : Layout::kEarlier;
    if (sql::PrepareDynamic(std::string("SELECT ") + t.size_column + " FROM " + t.name, cols) != sql::kOk ||
        cols.size() != 1)
        return Layout::kCurrent;
    int16_t type = static_cast<int16_t>(cols[0].type & ~1);
    // A column without a declared type (described as an expression) gives no answer.
    bool declared = !(cols[0].type == sql::kTypeVarchar + 1 && cols[0].length == sql::kExpressionLength);
    return declared && type != sql::kTypeFloat ? Layout::kEarlier : Layout::kCurrent;
}

// The kilobytes are multiplied as a floating-point number: a staging area of 2 GB or
// more passes the range of a 32-bit integer product.
int32_t ConvertStaging(Direction d)
{
    const bool forward = d == Direction::kForward;
    const std::string backup = std::string(BackupPrefix(d)) + "BASE_STAGING";
    double before = 0, after = 0;
    int32_t rc = FirstRow(
        forward ? "SELECT (STA_SIZE*1024.0) FROM BASE_STAGING" : "SELECT (STA_SIZE) FROM BASE_STAGING", &before, 1);
    if (rc == sql::kOk)
        rc = Run(CreateTableText(Table::kStaging, SourceOf(d), BackupPrefix(d)));
    if (rc == sql::kOk)
        rc = Copy("INSERT INTO " + backup + " SELECT * FROM BASE_STAGING");
    if (rc == sql::kOk)
        rc = Remake(Table::kStaging, d, backup, false);
    if (rc == sql::kOk)
        rc = Copy(forward ? "INSERT INTO BASE_STAGING SELECT 1, (STA_SIZE*1024.0), STA_SPACEUSED, STA_PERCENTSTART, "
                            "STA_PERCENTSTOP, STA_SERVERACTIVE, STA_PATH FROM OLD_BASE_STAGING"
                          : "INSERT INTO BASE_STAGING SELECT (STA_SIZE/1024), STA_SPACEUSED, STA_PERCENTSTART, "
                            "STA_PERCENTSTOP, STA_SERVERACTIVE, STA_PATH FROM ORI_BASE_STAGING");
    if (rc == sql::kOk)
        rc = Run("DROP TABLE " + backup);
    if (rc == sql::kOk)
        rc = FirstRow(forward ? "SELECT STA_SIZE FROM BASE_STAGING WHERE STA_ID = 1"
                              : "SELECT STA_SIZE FROM BASE_STAGING",
                      &after, 1);
    if (rc != sql::kOk)
        return rc;
    return (forward ? after == before : after * 1024 == before) ? sql::kOk : kCheckFailed;
}

int32_t ConvertVolumes(Direction d)
{
    const std::string backup = std::string(BackupPrefix(d)) + "BASE_VOLUMES";
    double count = 0, sizes[2] = {0, 0};
    int32_t rc = FirstRow("SELECT COUNT(*) FROM BASE_VOLUMES", &count, 1);
    if (rc != sql::kOk)
        return rc;
    // The sizes of volume 1 as whole numbers, when there is a volume 1.
    rc = FirstRow("SELECT VOL_SIZE,VOL_FREESPACE FROM BASE_VOLUMES WHERE VOL_VOLUMEID=1", sizes, 2);
    bool volume1 = rc == sql::kOk;
    if (rc != sql::kOk && rc != sql::kNotFound)
        return rc;
    for (double &s : sizes)
        s = std::trunc(s);
    rc = Run(CreateTableText(Table::kVolumes, SourceOf(d), BackupPrefix(d)));
    if (rc == sql::kOk && count != 0)
        rc = Copy("INSERT INTO " + backup + " SELECT * FROM BASE_VOLUMES");
    if (rc == sql::kOk)
        rc = Remake(Table::kVolumes, d, backup, count != 0);
    if (rc == sql::kOk)
        rc = Run("DROP TABLE " + backup);
    if (rc != sql::kOk || count == 0)
        return rc;
    double again = 0, after[2] = {0, 0};
    if ((rc = FirstRow("SELECT COUNT(*) FROM BASE_VOLUMES", &again, 1)) != sql::kOk)
        return rc;
    if (again != count)
        return kCheckFailed;
    if (!volume1)
        return sql::kOk;
    if ((rc = FirstRow("SELECT VOL_SIZE,VOL_FREESPACE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 1", after, 2)) != sql::kOk)
        return rc;
    return after[0] == sizes[0] && after[1] == sizes[1] ? sql::kOk : kCheckFailed;
}

int32_t ConvertObjects(Direction d)
{
    const std::string backup = std::string(BackupPrefix(d)) + "BASE_OBJECTS";
    double count = 0, size = 0;
    std::string name;
    int32_t rc = FirstRow("SELECT COUNT(*) FROM BASE_OBJECTS", &count, 1);
    if (rc != sql::kOk)
        return rc;
    rc = FirstRow("SELECT OBJ_OBJECTNAME,OBJ_SIZE FROM BASE_OBJECTS", &size, 1, &name);
    if (rc == sql::kNotFound)
        count = 0;
    else if (rc != sql::kOk)
        return rc;
    size = std::trunc(size);
    // A backup left by an earlier run that ended after committing it is taken as it is.
    rc = Run(CreateTableText(Table::kObjects, SourceOf(d), BackupPrefix(d)));
    bool made = rc == sql::kOk;
    if (rc == sql::kDuplicateObject)
        rc = sql::kOk;
    if (rc == sql::kOk && count != 0 && made)
        rc = Copy(CopyText(Table::kObjects, backup, "BASE_OBJECTS"));
    // The backup stays even when a later step fails.
    if (rc == sql::kOk)
        rc = sql::Commit();
    if (rc == sql::kOk && g_after_objects_backup)
        g_after_objects_backup();
    if (rc == sql::kOk)
        rc = Remake(Table::kObjects, d, backup, count != 0);
    if (rc == sql::kOk)
        rc = Run("DROP TABLE " + backup);
    if (rc != sql::kOk || count == 0)
        return rc;
    double again = 0, after = 0;
    if ((rc = FirstRow("SELECT COUNT(*) FROM BASE_OBJECTS", &again, 1)) != sql::kOk)
        return rc;
    if (again != count)
        return kCheckFailed;
    if ((rc = FirstRow("SELECT OBJ_SIZE FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ? ", &after, 1, nullptr,
                       name.c_str())) != sql::kOk)
        return rc;
    return after == size ? sql::kOk : kCheckFailed;
}

RunResult Convert(Direction d)
{
    RunResult r;
    bool changed = false;
    const Layout source = SourceOf(d);
    auto fail = [&](Table t, int32_t rc) {
        r.outcome = Outcome::kFailed;
        r.failed = t;
        r.sqlcode = rc;
        return r;
    };
    for (Table t : {Table::kStaging, Table::kVolumes}) {
        if (DetectLayout(t) != source)
            continue;
        int32_t rc = t == Table::kStaging ? ConvertStaging(d) : ConvertVolumes(d);
        if (rc == sql::kOk)
            rc = sql::Commit();
        if (rc != sql::kOk)
            return fail(t, rc);
        changed = true;
    }
    if (DetectLayout(Table::kObjects) == source) {
        if (int32_t rc = ConvertObjects(d); rc != sql::kOk)
            return fail(Table::kObjects, rc);
        changed = true;
    } else {
        // The backup an interrupted run in the other direction left behind.
        const char *other = d == Direction::kForward ? kBackupBackward : kBackupForward;
        int32_t rc = Run(std::string("DROP TABLE ") + other + "BASE_OBJECTS");
        if (rc == sql::kOk)
            changed = true;
        else if (rc != sql::kUndefinedObject)
            return fail(Table::kObjects, rc);
    }
    // Going forward, the frame's own tables get what later layouts added to them, in the
    // mark's unit.
    if (d == Direction::kForward) {
        bool added = false;
        if (int32_t rc = kqz::lbdb::BringFrameTablesForward(added); rc != sql::kOk)
            return fail(Table::kObjects, rc);
        changed = changed || added;
    }
    if (!changed) {
        sql::Rollback();
        r.outcome = Outcome::kAlreadyMigrated;
        return r;
    }
    // The mark goes with the last conversion's unit, so that no crash leaves it behind.
    int32_t rc = kqz::lbdb::WriteSchemaMark(d == Direction::kForward ? LBS_DB_LAYOUT_CURRENT : LBS_DB_LAYOUT_EARLIER);
    if (rc == sql::kNotFound)
        rc = sql::kOk; // a database without a mark row keeps none
    if (rc == sql::kOk)
        rc = sql::Commit();
    if (rc != sql::kOk)
        return fail(Table::kObjects, rc);
    r.outcome = Outcome::kMigrated;
    return r;
}

} // namespace kqz::infx
