// KQZOUTDB on an object server's database, as the sub-server of that server
// runs it for the utilities server: a program under a fresh root over a new
// object-server database on each backend.
#include "objdbtest.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"
#include "kqzlbdb.h"
#include "sqltest.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

constexpr const char *kDb = "OBJSRV1";
constexpr ULONG kFailed = 8069, kBadCommand = 8070, kNothingLeft = 20000;

class UtodbObjectTest : public ObjectServerDbTest {
protected:
    UtodbObjectTest() : ObjectServerDbTest(kDb, "kqzutodb_") {}
    void SetUp() override
    {
        ObjectServerDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase(kDb), kOk) << LastSqlca().message;
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}, &failure), 0) << failure.step << ": " << failure.message;
        ASSERT_EQ(Commit(), kOk);
        StopUsing();
    }
    void TearDown() override
    {
        Rollback();
        StopUsing();
        ObjectServerDbTest::TearDown();
    }

    // The program's exit code, or a value no exit has when it ended otherwise.
    ULONG Db(std::vector<std::string> words)
    {
        std::vector<const char *> argv;
        for (const auto &w : words)
            argv.push_back(w.c_str());
        argv.push_back(nullptr);
        RESULTCODES res{};
        char failed[CCHMAXPATH];
        if (DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.data(), nullptr, &res, "KQZOUTDB") != NO_ERROR)
            return 0xFFFFFFFF;
        return res.codeTerminate == TC_EXIT ? res.codeResult : 0xFFFFFFFE;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, UtodbObjectTest, KQZ_DB_BACKENDS, BackendName);

TEST_P(UtodbObjectTest, EveryVerbDoesTheWholeDatabaseInOneRun)
{
    const std::string area = root + "/WORK";
    fs::create_directories(area);
    struct Case {
        std::vector<std::string> words;
        ULONG exit;
    } cases[] = {
        {{"-o", kDb, "runstats"}, kNothingLeft},
        {{"-o", kDb, "reorg", "default"}, kNothingLeft},
        {{"-o", kDb, "reorg", area}, kNothingLeft},
        // Nothing is ever left over in a cycle: every run did every table.
        {{"-o", kDb, "count"}, kNothingLeft},
        // The object server's schema is what binding proves.
        {{"-o", kDb, "bind"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[2]);
        EXPECT_EQ(Db(c.words), c.exit);
    }
    // The database is still the object server's, and still usable.
    ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
    int layout = 0;
    EXPECT_EQ(kqz::lbdb::ReadSchemaMark(layout), kOk);
    EXPECT_EQ(layout, LBS_DB_LAYOUT_CURRENT);
    StopUsing();
}

TEST_P(UtodbObjectTest, CommandLinesAndDatabasesThatDoNotFit)
{
    struct Case {
        std::vector<std::string> words;
        ULONG exit;
    } cases[] = {
        {{"-o"}, kBadCommand},
        {{"-o", kDb}, kBadCommand},
        {{"-o", kDb, "reorg"}, kBadCommand},
        {{"-o", kDb, "runstats", "X"}, kBadCommand},
        {{"-o", kDb, "Count"}, kBadCommand},
        {{"-o", "OBJ-DB", "count"}, kFailed},     // not a plain name
        {{"-o", "OBJSERVER9", "count"}, kFailed}, // more than 8 characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
        EXPECT_EQ(Db(c.words), c.exit);
    }
    // Opening a database that is not there fails and never makes one (on PostgreSQL
    // the setting names the schema whatever the name).
    if (GetParam() == Backend::kSQLite) {
        EXPECT_EQ(Db({"-o", "NOSUCHDB", "runstats"}), kFailed);
        EXPECT_FALSE(fs::exists(fs::path(root) / "DB" / "NOSUCHDB.osdb"));
    }
}

TEST_P(UtodbObjectTest, BindRefusesADatabaseWithoutTheObjectServersSchema)
{
    ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM BASE_SCHEMAMARK"), kOk);
    ASSERT_EQ(Commit(), kOk);
    StopUsing();
    EXPECT_EQ(Db({"-o", kDb, "bind"}), kFailed);
}

} // namespace
