/*
 * The migration program on an object-server database of each backend: the
 * program runs as a process of its own, unattended, and what it says is read
 * from its log; the database is read before and after it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "objdbtest.h"
#include "oldlayout.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"
#include "kqzlbdb.h"
#include "sqltest.h"

using namespace kqz::sql;
using kqz::infx::CreateTableText;
using kqz::infx::DetectLayout;
using kqz::infx::Direction;
using kqz::infx::Layout;
using kqz::infx::Table;

namespace {

constexpr const char *kDb = "OBJSRV1";

struct Outcome {
    ULONG code = 0xFFFFFFFF;
    std::string log;
};

class Migration : public ObjectServerDbTest {
protected:
    Migration() : ObjectServerDbTest(kDb, "kqzinfx_") {}
    void SetUp() override
    {
        ObjectServerDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase(kDb), kOk) << LastSqlca().message;
    }
    void TearDown() override
    {
        Rollback();
        StopUsing();
        ObjectServerDbTest::TearDown();
    }

    void Exec(const std::string &text)
    {
        ASSERT_EQ(ExecuteImmediate(text), kOk) << text << ": " << LastSqlca().message;
    }

    // An object-server database in the earlier layout: made as the creation makes a new
    // one, then its three tables made anew in the earlier layout (keeping what depends
    // on them), with a storage class for the volumes and a storage group for them.
    void MakeEarlier()
    {
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}, &failure), 0) << failure.step << ": " << failure.message;
        const std::pair<Table, const char *> tables[] = {
            {Table::kStaging, "BASE_STAGING"}, {Table::kVolumes, "BASE_VOLUMES"}, {Table::kObjects, "BASE_OBJECTS"}};
        for (auto [t, name] : tables) {
            std::vector<std::string> kept;
            ASSERT_EQ(DropTableKeepingDependents(name, kept), kOk) << LastSqlca().message;
            Exec(CreateTableText(t, Layout::kEarlier));
            ASSERT_EQ(RestoreDependents(kept), kOk) << LastSqlca().message;
        }
        ASSERT_EQ(kqz::lbdb::WriteSchemaMark(LBS_DB_LAYOUT_EARLIER), kOk);
        Exec("INSERT INTO BASE_STORAGECLASS VALUES (1, 'LOCAL', 1, 0, ' ', ' ', ' ', 0)");
        Exec("INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP1')");
        ASSERT_EQ(Commit(), kOk);
    }
    void AddStaging(const char *size = "2048")
    {
        Exec(std::string("INSERT INTO BASE_STAGING VALUES (") + size + ", 1000, 90, 70, 'N', 'S:\\STAGE\\')");
    }
    void AddVolume(int id, const char *size, const char *free)
    {
        Exec("INSERT INTO BASE_VOLUMES VALUES (" + std::to_string(id) + ", 'VOL" + std::to_string(id) + "', " +
             std::to_string(4711 + id) + ", 1, " + size + ", " + free + ", 0, 1, 'A', 10, '2026-12-17', '')");
    }
    void AddObject(const std::string &name, const char *size)
    {
        std::string quoted;
        for (char c : name)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        Exec("INSERT INTO BASE_OBJECTS VALUES ('" + quoted + "', 1, 1, 1, 1, 2, 'ABCDEFGH.IJK', 0, 'A', " + size +
             ", '2026-12-17-10.11.12.000000', '2026-12-17-10.11.12.000000', '2027-01-01', '2026-12-17', "
             "'2026-12-17', 30, 0)");
    }
    // A database as the tests below start it: three volumes (two in a group) and objects.
    void MakeFilled()
    {
        MakeEarlier();
        AddStaging("3000000"); // past 2 GB in bytes
        AddVolume(1, "2000000000", "1500000000");
        AddVolume(2, "650000000", "0");
        AddVolume(3, "1", "1");
        AddObject("OBJ.A", "12345");
        AddObject("O'NEIL.B", "0");
        AddObject("OBJ.C", "2147483647");
        Exec("INSERT INTO BASE_STGGRPVOLUME VALUES (1, 1)");
        Exec("INSERT INTO BASE_STGGRPVOLUME VALUES (1, 2)");
        ASSERT_EQ(Commit(), kOk);
    }

    // Every row of a table as text, the sizes as numbers, in key order.
    std::vector<std::string> Rows(const std::string &select)
    {
        std::vector<std::string> out;
        std::vector<ColumnDescription> cols;
        EXPECT_EQ(PrepareDynamic(select, cols), kOk) << select << ": " << LastSqlca().message;
        Query q(kDynamic);
        if (q.Open() != kOk)
            return out;
        while (q.Fetch() == kOk) {
            std::string row;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                int16_t t = static_cast<int16_t>(cols[i].type & ~1);
                if (t == kTypeFloat || t == kTypeInteger || t == kTypeSmallint) {
                    double d = 0;
                    q.GetDouble(static_cast<int>(i), d);
                    std::ostringstream s;
                    s.precision(17);
                    s << d;
                    row += s.str();
                } else {
                    char buf[300];
                    q.GetVarchar(static_cast<int>(i), buf, sizeof buf);
                    row += buf;
                }
                row += '|';
            }
            out.push_back(row);
        }
        Rollback();
        return out;
    }
    std::vector<std::string> Volumes() { return Rows("SELECT * FROM BASE_VOLUMES ORDER BY VOL_VOLUMEID"); }
    // The columns of every layout: the content's stamp is the current layout's alone.
    std::vector<std::string> Objects()
    {
        return Rows("SELECT OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, "
                    "OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, "
                    "OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, OBJ_STGCLASSDATE, OBJ_RETENTION, OBJ_LIBRARYID "
                    "FROM BASE_OBJECTS ORDER BY OBJ_OBJECTNAME");
    }
    double StagingSize()
    {
        std::vector<ColumnDescription> cols;
        double v = -1;
        if (PrepareDynamic("SELECT STA_SIZE FROM BASE_STAGING", cols) == kOk) {
            Query q(kDynamic);
            if (q.SelectOne() == kOk)
                q.GetDouble(0, v);
        }
        Rollback();
        return v;
    }
    int Mark()
    {
        int layout = 0;
        kqz::lbdb::ReadSchemaMark(layout);
        Rollback();
        return layout;
    }
    // How many references and indexes depend on a table (asked in a unit rolled back).
    std::size_t Dependents(const char *table)
    {
        std::vector<std::string> kept;
        EXPECT_EQ(DropTableKeepingDependents(table, kept), kOk) << LastSqlca().message;
        Rollback();
        return kept.size();
    }
    bool Exists(const char *table)
    {
        std::vector<ColumnDescription> cols;
        bool e = PrepareDynamic(std::string("SELECT * FROM ") + table, cols) == kOk;
        Rollback();
        return e;
    }
    void ExpectLayout(Layout l)
    {
        for (Table t : {Table::kStaging, Table::kVolumes, Table::kObjects})
            EXPECT_EQ(DetectLayout(t), l) << static_cast<int>(t);
        Rollback();
    }

    // Runs the program unattended with these arguments; the database connection of the
    // test is closed meanwhile.
    Outcome RunProgram(std::vector<std::string> args, const char *answers = "")
    {
        StopUsing();
        std::string logfile = root + "/LOG/kqzoinfx.out";
        Outcome out;
        int fds[2];
        if (pipe(fds) != 0)
            return out;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE *f = std::freopen(logfile.c_str(), "w", stdout);
            (void)f;
            dup2(fileno(stdout), 2);
            setenv("KQZBOXANSWERS", answers, 1);
            std::vector<const char *> argv;
            for (auto &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            char failed[256];
            RESULTCODES res{};
            APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.data(), nullptr, &res, "KQZOINFX");
            ULONG code = rc == NO_ERROR && res.codeTerminate == TC_EXIT ? res.codeResult : 0xFFFFFFFE;
            (void)!write(fds[1], &code, sizeof code);
            _exit(0);
        }
        close(fds[1]);
        ULONG code = 0xFFFFFFFF;
        if (read(fds[0], &code, sizeof code) == sizeof code)
            out.code = code;
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        std::ifstream in(logfile);
        std::stringstream ss;
        ss << in.rdbuf();
        out.log = ss.str();
        EXPECT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
        return out;
    }
};

bool Says(const Outcome &o, const std::string &text)
{
    return o.log.find(text) != std::string::npos;
}

TEST_P(Migration, ConvertsForwardAndBackKeepingEveryRow)
{
    MakeFilled();
    auto volumes = Volumes();
    auto objects = Objects();
    ASSERT_EQ(volumes.size(), 3u);
    ASSERT_EQ(objects.size(), 3u);
    std::size_t volumeDependents = Dependents("BASE_VOLUMES"), objectDependents = Dependents("BASE_OBJECTS");
    EXPECT_GT(volumeDependents, 0u);

    Outcome o = RunProgram({kDb});
    EXPECT_EQ(o.code, 0u);
    EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
    ExpectLayout(Layout::kCurrent);
    EXPECT_EQ(StagingSize(), 3000000.0 * 1024);
    EXPECT_EQ(Volumes(), volumes);
    EXPECT_EQ(Objects(), objects);
    // Objects from before stamps were kept name no replace's content.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM BASE_OBJECTS WHERE TRIM(OBJ_CONTENTSTAMP) <> ''"),
              std::vector<std::string>{"0|"});
    EXPECT_EQ(Mark(), LBS_DB_LAYOUT_CURRENT);
    EXPECT_FALSE(Exists("OLD_BASE_OBJECTS"));
    EXPECT_EQ(Rows("SELECT STA_ID FROM BASE_STAGING"), std::vector<std::string>{"1|"});
    // The sizes are floating point now: a volume past 32 bits fits.
    Exec("UPDATE BASE_VOLUMES SET VOL_SIZE = 8589934592 WHERE VOL_VOLUMEID = 3");
    ASSERT_EQ(Rollback(), kOk);
    // The storage group still holds its volumes: a volume in it cannot go.
    EXPECT_EQ(ExecuteImmediate("DELETE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 1"), kForeignKeyDelete);
    Rollback();
    EXPECT_EQ(Dependents("BASE_VOLUMES"), volumeDependents);
    EXPECT_EQ(Dependents("BASE_OBJECTS"), objectDependents);

    o = RunProgram({kDb, "/D"});
    EXPECT_EQ(o.code, 0u);
    EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
    ExpectLayout(Layout::kEarlier);
    EXPECT_EQ(StagingSize(), 3000000.0);
    EXPECT_EQ(Volumes(), volumes);
    EXPECT_EQ(Objects(), objects);
    EXPECT_EQ(Mark(), LBS_DB_LAYOUT_EARLIER);
    EXPECT_FALSE(Exists("ORI_BASE_OBJECTS"));
    EXPECT_EQ(ExecuteImmediate("DELETE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 2"), kForeignKeyDelete);
    Rollback();
    // The trace line of the start names no password.
    EXPECT_TRUE(Says(o, "LbsStartUsingDB puid 0 uid \n")) << o.log;
}

TEST_P(Migration, ACurrentDatabaseIsLeftAloneUnlessABackupIsLeft)
{
    MakeFilled();
    ASSERT_TRUE(Says(RunProgram({kDb}), "Migration successful!"));
    auto objects = Objects();
    Outcome o = RunProgram({kDb});
    EXPECT_EQ(o.code, 0u);
    EXPECT_TRUE(Says(o, "This data base has already been Migrated")) << o.log;
    EXPECT_FALSE(Says(o, "Migration successful!")) << o.log;
    // A backup an interrupted backward run left is dropped, and that is a change.
    Exec(CreateTableText(Table::kObjects, Layout::kCurrent, "ORI_"));
    ASSERT_EQ(Commit(), kOk);
    o = RunProgram({kDb});
    EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
    EXPECT_FALSE(Exists("ORI_BASE_OBJECTS"));
    EXPECT_EQ(Objects(), objects);
    ExpectLayout(Layout::kCurrent);
}

TEST_P(Migration, AStagingSizeOfNoWholeKilobytesCannotGoBack)
{
    MakeFilled();
    ASSERT_TRUE(Says(RunProgram({kDb}), "Migration successful!"));
    Exec("UPDATE BASE_STAGING SET STA_SIZE = 1536");
    ASSERT_EQ(Commit(), kOk);
    Outcome o = RunProgram({kDb, "-d"});
    EXPECT_EQ(o.code, 0u);
    EXPECT_TRUE(Says(o, "Error modifying database")) << o.log;
    EXPECT_TRUE(Says(o, "Your database has been restored to it's original condition")) << o.log;
    ExpectLayout(Layout::kCurrent);
    EXPECT_EQ(StagingSize(), 1536.0);
    EXPECT_EQ(Mark(), LBS_DB_LAYOUT_CURRENT);
}

TEST_P(Migration, EmptyTables)
{
    // No staging row: nothing can be converted, in either direction.
    MakeEarlier();
    AddVolume(1, "100", "50");
    ASSERT_EQ(Commit(), kOk);
    Outcome o = RunProgram({kDb});
    EXPECT_TRUE(Says(o, "Error modifying database")) << o.log;
    EXPECT_TRUE(Says(o, "Your database has been restored")) << o.log;
    ExpectLayout(Layout::kEarlier);

    // With a staging row, no objects and no volume 1: converted, every volume kept.
    AddStaging("1");
    Exec("DELETE FROM BASE_VOLUMES");
    AddVolume(2, "100", "50");
    AddVolume(7, "300", "0");
    ASSERT_EQ(Commit(), kOk);
    auto volumes = Volumes();
    o = RunProgram({kDb});
    EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
    ExpectLayout(Layout::kCurrent);
    EXPECT_EQ(Volumes(), volumes);
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(StagingSize(), 1024.0);

    // Nor back without a staging row.
    Exec("DELETE FROM BASE_STAGING");
    ASSERT_EQ(Commit(), kOk);
    o = RunProgram({kDb, "/d"});
    EXPECT_TRUE(Says(o, "Error modifying database")) << o.log;
    ExpectLayout(Layout::kCurrent);
    EXPECT_EQ(Volumes(), volumes);
}

TEST_P(Migration, CommandLines)
{
    MakeFilled();
    ASSERT_TRUE(Says(RunProgram({kDb}), "Migration successful!"));
    const struct {
        std::vector<std::string> args;
        ULONG code;
        const char *says;
    } cases[] = {
        {{kDb, "/x"}, 9874, "Invalid number of arguments.\\n\\nUsage:\\nKQZOINFX DatabaseName "},
        {{kDb, "D"}, 9874, "Invalid number of arguments."},
        {{kDb, "/D", "more"}, 9874, "Invalid number of arguments."},
        {{"NOSUCHDB"}, 0, "Could not BIND to Object Server data base."},
        {{"NOT/A/NAME"}, 0, "Could not BIND to Object Server data base."},
        // No argument: the dialog, cancelled unattended; nothing changes.
        {{}, 0, "dialog 2230"},
        {{kDb, "-dAnything"}, 0, "Migration successful!"},
    };
    for (const auto &c : cases) {
        // On PostgreSQL the test's schema setting names the database whatever its name.
        if (GetParam() == Backend::kPostgres && c.args.size() == 1 && c.args[0] == "NOSUCHDB")
            continue;
        Outcome o = RunProgram(c.args);
        EXPECT_EQ(o.code, c.code) << o.log;
        EXPECT_TRUE(Says(o, c.says)) << o.log;
    }
    ExpectLayout(Layout::kEarlier);
}

TEST_P(Migration, AConversionKilledAfterTheObjectsBackupCompletesOnTheNextRun)
{
    MakeFilled();
    auto volumes = Volumes();
    auto objects = Objects();
    StopUsing();
    pid_t pid = ForkChild([&] {
        if (kqz::lbdb::StartUsingObjectTarget(target) != kOk)
            return 1;
        kqz::infx::testing::SetAfterObjectsBackup([] { raise(SIGKILL); });
        kqz::infx::Convert(Direction::kForward);
        return 2;
    });
    EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
    ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
    // The staging and volume tables were committed; the objects wait beside their backup.
    EXPECT_EQ(DetectLayout(Table::kStaging), Layout::kCurrent);
    EXPECT_EQ(DetectLayout(Table::kObjects), Layout::kEarlier);
    Rollback();
    EXPECT_TRUE(Exists("OLD_BASE_OBJECTS"));
    EXPECT_EQ(Objects(), objects);

    Outcome o = RunProgram({kDb});
    EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
    ExpectLayout(Layout::kCurrent);
    EXPECT_FALSE(Exists("OLD_BASE_OBJECTS"));
    EXPECT_EQ(Objects(), objects);
    EXPECT_EQ(Volumes(), volumes);
    EXPECT_EQ(Mark(), LBS_DB_LAYOUT_CURRENT);
}

// Going forward, the claim records of a database made before they kept a volume and a
// kind get both, from the earlier size layout and from the claim-path layout alike; going
// back leaves them, as the earlier layout never reads them.
TEST_P(Migration, ClaimRecordsGetTheirVolumeAndKindGoingForward)
{
    MakeFilled();
    auto objects = Objects();
    const std::vector<std::string> record{"0|0|"}; // no known volume, a created file
    for (int mark : {LBS_DB_LAYOUT_EARLIER, LBS_DB_LAYOUT_CLAIMPATHS}) {
        SCOPED_TRACE(mark);
        ASSERT_EQ(MakeClaimPathLayout(mark), kOk) << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
        Outcome o = RunProgram({kDb});
        EXPECT_TRUE(Says(o, "Migration successful!")) << o.log;
        EXPECT_EQ(Mark(), LBS_DB_LAYOUT_CURRENT);
        ExpectLayout(Layout::kCurrent);
        EXPECT_EQ(Objects(), objects);
        EXPECT_EQ(Rows("SELECT CLF_VOLUMEID, CLF_KIND FROM BASE_CLAIMFILES"), record);
    }
    EXPECT_TRUE(Says(RunProgram({kDb}), "This data base has already been Migrated"));
    EXPECT_TRUE(Says(RunProgram({kDb, "/D"}), "Migration successful!"));
    EXPECT_EQ(Mark(), LBS_DB_LAYOUT_EARLIER);
    EXPECT_EQ(Rows("SELECT CLF_VOLUMEID, CLF_KIND FROM BASE_CLAIMFILES"), record);
}

INSTANTIATE_TEST_SUITE_P(Backends, Migration, KQZ_DB_BACKENDS, BackendName);

} // namespace
