// The object-server database's creation, keys, place and start.
#include "oldlayout.h"
#include "osdbtest.h"

#include "kqz/sql.h"
#include "kqzcmn.h"
#include "kqzlbctl.h"
#include "kqzlbload.h"
#include "kqzlbtrace.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kqz;
using namespace kqz::sql;

namespace {

class OsDbFrame : public OsDbTest {};

int32_t Count(const std::string &table)
{
    std::string text = "SELECT COUNT(*) FROM " + table;
    StatementText st(text.c_str());
    Query q(st);
    int32_t n = -1;
    if (int32_t rc = q.SelectOne())
        return rc;
    q.GetInt(0, n);
    return n;
}

// One storage group with one class, one volume, one device manager and one remote class
// naming object server 1: every kind of parent that others reference.
void Populate()
{
    for (const char *text : {
             "INSERT INTO BASE_OBJSERVERS VALUES (1, 'OTHER', 0)",
             "INSERT INTO BASE_STORAGECLASS VALUES (1, 'LOCAL', 1, 0, ' ', ' ', ' ', 0)",
             "INSERT INTO BASE_STORAGECLASS VALUES (2, 'REMOTE', 2, 1, 'COLL', 'MC', 'SC', 0)",
             "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', 16, 'Y', 'disk', ' ')",
             "INSERT INTO BASE_STGCLSDEV VALUES (1, 1)",
             "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
             "INSERT INTO BASE_STGGRPCLASS VALUES (1, 1)",
             "INSERT INTO BASE_VOLUMES VALUES (1, 'VOL1', 7, 1, 1000, 500, 0, 0, 'A', 10, '2026-01-01', ' ')",
             "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 1)",
         })
        ASSERT_EQ(ExecuteImmediate(text), kOk) << text << ": " << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
}

TEST_P(OsDbFrame, CreationMakesEveryTableWithTheRowsNoOrderCanMake)
{
    for (auto t : lbdb::Tables())
        EXPECT_GE(Count(std::string(t)), 0) << t;
    EXPECT_EQ(lbdb::Tables().size(), 21u);
    StatementText st("SELECT STA_ID, STA_SIZE, STA_PERCENTSTART, STA_PERCENTSTOP, STA_SERVERACTIVE, STA_PATH "
                     "FROM BASE_STAGING");
    Query q(st);
    ASSERT_EQ(q.SelectOne(), kOk);
    double size = 0;
    char path[81];
    q.GetDouble(1, size);
    q.GetVarchar(5, path, sizeof path);
    EXPECT_EQ(size, 104857600.0);
    EXPECT_STREQ(path, "S:\\STAGE\\");
    char root[255] = {};
    EXPECT_EQ(LbsQueryStringTable(1, root), 0);
    EXPECT_STREQ(root, "\\OBJ\\");
    int layout = 0;
    EXPECT_EQ(lbdb::ReadSchemaMark(layout), kOk);
    EXPECT_EQ(layout, LBS_DB_LAYOUT_CURRENT);
    // A second creation finds the tables and leaves everything as it was.
    lbdb::CreateFailure f;
    EXPECT_EQ(lbdb::CreateObjectDatabase(lbdb::CreateSettings{}, &f), kDuplicateObject);
    EXPECT_EQ(Count("BASE_STAGING"), 1);
}

// A database made in a root without the installation key records none and
// is not held to one; its administrator records the key once the root has its
// library's key file, and from then on another key is refused.
TEST_P(OsDbFrame, AKeyRecordedLaterHoldsTheDatabaseToThatKey)
{
    EXPECT_EQ(lbdb::CheckObjectKey().verdict, lbdb::ObjectKeyVerdict::kNotRecorded);
    EXPECT_EQ(LbsCheckDBInstallationKey("OSDB"), 0u);
    lbdb::CreateFailure f;
    EXPECT_EQ(lbdb::RecordObjectKey(&f), -1) << "no key to record";
    ASSERT_EQ(CmnCreateKey(), 0u);
    ASSERT_EQ(lbdb::RecordObjectKey(&f), kOk) << f.message;
    EXPECT_EQ(lbdb::RecordObjectKey(&f), kDuplicateKey);
    EXPECT_EQ(LbsCheckDBInstallationKey("OSDB"), 0u);
    const std::string key = root + "/KQZOCMN.KEY";
    ASSERT_EQ(::unlink(key.c_str()), 0);
    EXPECT_EQ(LbsCheckDBInstallationKey("OSDB"), LBS_RC_NO_KEY);
    ASSERT_EQ(CmnCreateKey(), 0u);
    EXPECT_EQ(LbsCheckDBInstallationKey("OSDB"), LBS_RC_KEY_DIFFERS);
    // One made before the record's table existed gets the table with its first record.
    ASSERT_EQ(ExecuteImmediate("DROP TABLE BASE_INSTKEY"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(lbdb::CheckObjectKey().verdict, lbdb::ObjectKeyVerdict::kNotRecorded);
    ASSERT_EQ(lbdb::RecordObjectKey(&f), kOk) << f.message;
    EXPECT_EQ(lbdb::CheckObjectKey().verdict, lbdb::ObjectKeyVerdict::kMatches);
}

TEST_P(OsDbFrame, SettingsOutOfRangeCreateNothing)
{
    struct Case {
        const char *what;
        void (*set)(lbdb::CreateSettings &);
    } cases[] = {
        {"staging path without backslash", [](lbdb::CreateSettings &s) { s.staging_path = "S:\\STAGE"; }},
        {"staging size 0", [](lbdb::CreateSettings &s) { s.staging_size = 0; }},
        {"stop above start", [](lbdb::CreateSettings &s) { s.percent_stop = 95; }},
        {"start 101", [](lbdb::CreateSettings &s) { s.percent_start = 101; }},
        {"root without leading backslash", [](lbdb::CreateSettings &s) { s.volume_root = "OBJ\\"; }},
        {"root without trailing backslash", [](lbdb::CreateSettings &s) { s.volume_root = "\\OBJ"; }},
    };
    for (const auto &c : cases) {
        lbdb::CreateSettings s;
        c.set(s);
        lbdb::CreateFailure f;
        EXPECT_EQ(lbdb::CreateObjectDatabase(s, &f), -1) << c.what;
        EXPECT_EQ(f.step, "settings") << c.what;
    }
}

TEST_P(OsDbFrame, ReferencedParentsCannotGoAndChildrenNeedTheirParents)
{
    ASSERT_NO_FATAL_FAILURE(Populate());
    const char *deletes[] = {
        "DELETE FROM BASE_DEVMGR WHERE DEV_DEVMGRID = 1",     "DELETE FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = 1",
        "DELETE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 1",    "DELETE FROM BASE_STGGROUP WHERE SGP_STGGROUPID = 1",
        "DELETE FROM BASE_OBJSERVERS WHERE OSV_SERVERID = 1",
    };
    for (const char *text : deletes) {
        EXPECT_EQ(ExecuteImmediate(text), kForeignKeyDelete) << text;
        Rollback();
    }
    EXPECT_EQ(Count("BASE_OBJSERVERS"), 1);
    EXPECT_EQ(Sql("INSERT INTO BASE_VOLUMES VALUES (2, 'VOL2', 8, 9, 1000, 500, 0, 0, 'U', 0, '2026-01-01', ' ')"),
              kForeignKeyInsert);
    // An object server no storage class names can go.
    EXPECT_EQ(Sql("INSERT INTO BASE_OBJSERVERS VALUES (2, 'UNUSED', 0)"), kOk);
    EXPECT_EQ(Sql("DELETE FROM BASE_OBJSERVERS WHERE OSV_SERVERID = 2"), kOk);
}

TEST_P(OsDbFrame, TimeStampsHave26CharactersAndDates10)
{
    ASSERT_EQ(LbsCatalogStoredObject("OBJ1", 10, 1, 1, 1, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("OBJ1", &row), 0);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    EXPECT_EQ(std::string(row.achActionDate, 10), "9999-12-31");
    EXPECT_EQ(std::string(row.achMgtClassDate, 4).find_first_not_of("0123456789"), std::string::npos);
    StatementText st("SELECT OBJ_CREATEDATE, OBJ_REFERENCEDDATE, OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, "
                     "OBJ_STGCLASSDATE FROM BASE_OBJECTS");
    Query q(st);
    ASSERT_EQ(q.SelectOne(), kOk);
    const std::size_t widths[] = {26, 26, 10, 10, 10};
    for (int i = 0; i < 5; ++i) {
        char v[40] = {};
        q.GetVarchar(i, v, sizeof v);
        EXPECT_EQ(std::strlen(v), widths[i]) << "column " << i << ": " << v;
    }
}

// The start's restart: a -1015 start restarts once and starts again; a failed restart
// is the answer, with no second start.
std::vector<std::string> g_steps;
std::vector<int32_t> g_answers;
int32_t Seam(const char *step)
{
    g_steps.emplace_back(step);
    if (g_answers.empty())
        return 0;
    int32_t a = g_answers.front();
    g_answers.erase(g_answers.begin());
    return a;
}

TEST_P(OsDbFrame, StartRestartsOnceAndNeverTracesThePassword)
{
    UseSettings();
    if (target.pg_conninfo.empty()) {
        // The SQLite database of the name lives under the root; make it there.
        StopUsing();
        ASSERT_EQ(LbsCreateDB("OBJSRV1", 'C', 0), 0);
    }
    setenv("LBS_TRACE", "TRACE.TXT", 1);
    LBSInitTrace('D');
    struct Case {
        std::vector<int32_t> answers;
        int16_t result;
        std::vector<std::string> steps;
    } cases[] = {
        {{}, 0, {"STARTUSING"}},
        {{-1015, 0, 0}, 0, {"STARTUSING", "RESTART", "STARTUSING"}},
        {{-1015, -902}, -902, {"STARTUSING", "RESTART"}},
        {{-1040}, -1040, {"STARTUSING"}},
    };
    lbdb::testing::SetStartSeam(Seam);
    for (const auto &c : cases) {
        g_steps.clear();
        g_answers = c.answers;
        EXPECT_EQ(LbsStartUsingDB("OBJSRV1", "OPERATOR", "S3CRETPW"), c.result);
        EXPECT_EQ(g_steps, c.steps);
        LbsStopUsingDB();
    }
    lbdb::testing::SetStartSeam(nullptr);
    EXPECT_EQ(LbsStartUsingDB("OBJSRV1", "OPERATOR", "S3CRETPW"), 0);
    EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), 0);
    LBSTermTrace();
    unsetenv("LBS_TRACE");
    std::ifstream in(root + "/LOG/TRACD.TXT");
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("OPERATOR"), std::string::npos) << all.str();
    EXPECT_EQ(all.str().find("S3CRETPW"), std::string::npos);
    // A database whose mark names another layout fails the bind.
    ASSERT_EQ(lbdb::WriteSchemaMark(LBS_DB_LAYOUT_EARLIER), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), LBS_SQL_BAD_SCHEMA);
    // Dropping takes every table, and a new creation starts afresh.
    LbsStopUsingDB();
    ASSERT_EQ(LbsDropDB("OBJSRV1"), 0);
    EXPECT_EQ(LbsCreateDB("OBJSRV1", 'C', 0), 0);
    EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), 0);
    LbsStopUsingDB();
}

// A server's start brings a database of the claim-path layout forward (the records made
// before keep their rows and read as created files of no known volume) and marks it
// current; a database of the earlier size layout is left for the conversion program.
TEST_P(OsDbFrame, TheServersStartBringsAClaimPathDatabaseForward)
{
    ASSERT_NO_FATAL_FAILURE(UseDatabaseByName("OBJSRV1"));
    const struct {
        int mark;
        int after;
    } cases[] = {
        {LBS_DB_LAYOUT_CLAIMPATHS, LBS_DB_LAYOUT_CURRENT},
        {LBS_DB_LAYOUT_EARLIER, LBS_DB_LAYOUT_EARLIER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mark);
        ASSERT_EQ(MakeClaimPathLayout(c.mark), kOk) << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
        EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), LBS_SQL_BAD_SCHEMA);
        const bool forward = c.after == LBS_DB_LAYOUT_CURRENT;
        // A second start finds nothing more to do.
        for (int start = 0; start < 2; ++start) {
            ASSERT_EQ(LbsInitializeDBManager("OBJSRV1", "USER", "NULL"), 0u);
            int layout = 0;
            EXPECT_EQ(lbdb::ReadSchemaMark(layout), kOk);
            EXPECT_EQ(layout, c.after);
            EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = '") +
                             kOldRecordObject +
                             "' AND CLF_VOLUMEID = 0 AND CLF_KIND = " + std::to_string(LBS_CLAIM_CREATED)),
                      forward ? 1 : -1);
            EXPECT_EQ(ExecuteImmediate("CREATE INDEX BASE_CLAIMFILES_PROCESS ON BASE_CLAIMFILES (CLF_PROCESS)"),
                      forward ? kDuplicateObject : kOk);
            Rollback();
            EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), forward ? 0 : LBS_SQL_BAD_SCHEMA);
        }
        if (forward) {
            // Records of the current shape are written beside the old one.
            EXPECT_EQ(Sql(std::string("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, "
                                      "CLF_VOLUMEID, CLF_KIND) VALUES ('") +
                          kOldRecordObject + "', 4242, 'F:\\NEW.DAT', 11, " + std::to_string(LBS_CLAIM_SOURCE) + ")"),
                      kOk);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 2);
        }
    }
    LbsStopUsingDB();
}

// A database of the claim-kind layout, whose objects keep no content stamp: the server's
// start adds the column, blank for the objects already there (content no replace of
// today named), and marks it current; a second start finds nothing to do.
TEST_P(OsDbFrame, TheServersStartGivesAClaimKindDatabaseTheContentStamp)
{
    ASSERT_NO_FATAL_FAILURE(UseDatabaseByName("OBJSRV1"));
    ASSERT_EQ(ExecuteImmediate("ALTER TABLE BASE_OBJECTS DROP COLUMN OBJ_CONTENTSTAMP"), kOk) << LastSqlca().message;
    ASSERT_EQ(Sql("INSERT INTO BASE_OBJECTS VALUES ('OLD.OBJECT.1', 1, 1, 1, 0, 0, 'OLD1.DAT', 0, 'S', 10, "
                  "CURRENT TIMESTAMP, CURRENT TIMESTAMP, '2026-01-01', '2026-01-02', '2026-01-03', 7, 0)"),
              kOk);
    ASSERT_EQ(lbdb::WriteSchemaMark(LBS_DB_LAYOUT_CLAIMKINDS), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), LBS_SQL_BAD_SCHEMA);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_EQ(LbsInitializeDBManager("OBJSRV1", "USER", "NULL"), 0u);
        int layout = 0;
        EXPECT_EQ(lbdb::ReadSchemaMark(layout), kOk);
        EXPECT_EQ(layout, LBS_DB_LAYOUT_CURRENT);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'OLD.OBJECT.1' AND "
                         "OBJ_FILENAME = 'OLD1.DAT' AND TRIM(OBJ_CONTENTSTAMP) = ''"),
                  1);
        Rollback();
        EXPECT_EQ(LbsBindDB("OBJSRV1", "KQZOLBDB.BND", ""), 0);
    }
    LbsStopUsingDB();
}

// Two servers' starts at once on a database of the claim-path layout: both start, and
// the columns are added once.
TEST_P(OsDbFrame, TwoStartsAtOnceBringTheDatabaseForwardOnce)
{
    ASSERT_NO_FATAL_FAILURE(UseDatabaseByName("OBJSRV1"));
    ASSERT_EQ(MakeClaimPathLayout(), kOk) << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
    StopUsing();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t starts[2];
    for (pid_t &pid : starts)
        pid = ForkChild([&] {
            close(go[1]);
            char c = 0;
            if (read(go[0], &c, 1) != 1)
                return 3;
            return LbsInitializeDBManager("OBJSRV1", "USER", "NULL") == 0 ? 0 : 1;
        });
    close(go[0]);
    EXPECT_EQ(write(go[1], "ab", 2), 2);
    close(go[1]);
    for (pid_t pid : starts)
        EXPECT_EQ(WaitChild(pid), 0);
    ASSERT_EQ(LbsStartUsingDB("OBJSRV1", "USER", "NULL"), 0);
    int layout = 0;
    EXPECT_EQ(lbdb::ReadSchemaMark(layout), kOk);
    EXPECT_EQ(layout, LBS_DB_LAYOUT_CURRENT);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES WHERE CLF_VOLUMEID = 0 AND CLF_KIND = 0"), 1);
    LbsStopUsingDB();
}

INSTANTIATE_TEST_SUITE_P(Backends, OsDbFrame, KQZ_DB_BACKENDS, BackendName);

// The SQLite file of an object-server database is never a library database's file, and
// only its owner can read it.
class OsDbPlace : public FreshRoot {};

TEST_F(OsDbPlace, FileIsApartFromTheLibraryAndOwnerOnly)
{
    Target lib, obj;
    ASSERT_TRUE(ResolveDatabase("OBJSRV1", lib));
    ASSERT_TRUE(lbdb::ResolveObjectDatabase("OBJSRV1", obj));
    EXPECT_NE(lib.sqlite_path, obj.sqlite_path);
    for (const char *bad : {"TOOLONGNAME", "", "../X", "A/B", "A B"})
        EXPECT_FALSE(lbdb::ResolveObjectDatabase(bad, obj)) << bad;
    // Opening a database that was never made does not make it.
    EXPECT_EQ(LbsStartUsingDB("OBJSRV2", "U", "P"), kNoSuchDatabase);
    ASSERT_EQ(LbsCreateDB("OBJSRV1", 'C', 0), 0);
    ASSERT_TRUE(lbdb::ResolveObjectDatabase("OBJSRV1", obj));
    struct stat st {};
    ASSERT_EQ(::stat(obj.sqlite_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(::stat(lib.sqlite_path.c_str(), &st), 0);
    LbsStopUsingDB();
}

} // namespace
