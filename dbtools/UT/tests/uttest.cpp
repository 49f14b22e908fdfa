/*
 * Gives the database tests a freshly created library database on the backend under test, and the
 * means to run programs against it and see what they did. Setup points the connection at the
 * backend, creates the database and lays out the bind files under the test's root. Tests then
 * start programs as child processes, and judge them by exit code, by the entries in the problem
 * log and by the table kinds left in QDTQDTABLES.
 */
#include "uttest.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqzlibdb.h"
#include "kqzprb.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace kqz::sql;

void UtDbTest::SetUp()
{
    DbTest::SetUp();
    // A skip or fatal failure in the base setup only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure())
        return;
    StopUsing();
    if (GetParam() == Backend::kPostgres) {
        SetDatabaseConnection(kLibrary, target.pg_conninfo, target.pg_schema);
        setenv("KQZ_LIBDB_PG", target.pg_conninfo.c_str(), 1);
        setenv("KQZ_LIBDB_SCHEMA", target.pg_schema.c_str(), 1);
    } else {
        // The environment outlives a test case, so values set by an earlier PostgreSQL case must
        // be cleared for SQLite.
        SetDatabaseConnection(kLibrary, "");
        unsetenv("KQZ_LIBDB_PG");
        unsetenv("KQZ_LIBDB_SCHEMA");
    }
    ASSERT_EQ(kqz::libdb::StartUsingNewDatabase(kLibrary), kOk) << LastSqlca().message;
    kqz::libdb::CreateSettings s;
    s.creator = creator = "KQZT";
    s.public_password = "public1";
    s.admin_password = "admin12";
    kqz::libdb::CreateFailure failure;
    ASSERT_EQ(kqz::libdb::CreateLibraryDatabase(s, &failure), 0) << failure.message;
    // Kept as the baseline for tests; a count run on the new database, for instance, exits with
    // 20000 plus this number.
    registered = Count("SELECT COUNT(*) FROM QDTQDTABLES");
    ASSERT_GT(registered, 20);

    // The installation's bind files, and the server's bind list as the jobber writes it.
    fs::create_directories(fs::path(root) / "BIND");
    for (const auto &f : fs::directory_iterator(fs::path(KqzBuildRootDir()) / "BIND"))
        fs::copy_file(f.path(), fs::path(root) / "BIND" / f.path().filename());
    std::ofstream(fs::path(root) / "BIND" / (std::string(kLibrary) + ".BSP"))
        << "KQZOLLI1.bnd\n+KQZOLLI2.bnd\n+KQZOLLI3.bnd\n+KQZOLLI4.bnd\n+KQZOLLQ1.bnd\n+KQZOLLQ2.bnd\n"
           "+KQZOLLQ3.bnd\n+KQZOLLQ4.bnd\n+KQZOLLUQ.bnd\n";
}

void UtDbTest::TearDown()
{
    unsetenv("KQZUTDBTESTFAULT");
    unsetenv("KQZUTDBBINDWAITMS");
    DbTest::TearDown();
}

Outcome UtDbTest::Run(const char *program, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<const char *> envp;
    for (const auto &e : env)
        envp.push_back(e.c_str());
    envp.push_back(nullptr);
    std::vector<const char *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    RESULTCODES res{};
    char failed[CCHMAXPATH];
    APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), envp.data(), &res, program);
    EXPECT_EQ(rc, NO_ERROR) << program;
    if (rc != NO_ERROR)
        return {};
    // For an asynchronous start codeTerminate holds the process ID; the wait below overwrites res,
    // so it is saved first.
    const PID pid = res.codeTerminate;
    PID ended = 0;
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid), NO_ERROR) << program;
    return {res.codeTerminate, res.codeResult, pid};
}

// Splits each log line at '|', with a backslash making the next character literal: a\|b|c gives
// "a|b" and "c". A log that does not exist gives no reports.
std::vector<Report> UtDbTest::Reports() const
{
    std::vector<Report> out;
    std::ifstream in(fs::path(root) / "LOG" / PRB_LOG_FILE);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                f.back() += line[++i];
            else if (line[i] == '|')
                f.emplace_back();
            else
                f.back() += line[i];
        }
        if (f.size() < 15)
            continue;
        out.push_back({std::stoul(f[2]), {f[10], f[11], f[12], f[13]}});
    }
    return out;
}

std::vector<unsigned long> UtDbTest::ReportNumbers() const
{
    std::vector<unsigned long> n;
    for (const auto &r : Reports())
        n.push_back(r.number);
    return n;
}

std::map<std::string, int> UtDbTest::Kinds()
{
    std::map<std::string, int> out;
    StatementText st("SELECT TABLENAME, TABLEKIND FROM QDTQDTABLES");
    Query q(st);
    EXPECT_EQ(q.Open(), kOk);
    while (q.Fetch() == kOk) {
        char name[28];
        int16_t kind = 0;
        q.GetVarchar(0, name, sizeof name);
        q.GetSmall(1, kind);
        std::string n = TrimChar(name);
        // Keyed by the name after the last period, KQZT.QDTCNTL becoming QDTCNTL; without a
        // period, npos + 1 is 0 and the whole name is kept.
        out[n.substr(n.rfind('.') + 1)] = kind;
    }
    q.Close();
    return out;
}

void UtDbTest::Exec(const std::string &text)
{
    ASSERT_EQ(ExecuteImmediate(text), kOk) << text << ": " << LastSqlca().message;
    // Committed so that programs running in their own processes see the change.
    ASSERT_EQ(Commit(), kOk);
}

// Takes the name without its creator. Every other table gets kind 3, so an unregistered name
// leaves no table at 1.
void UtDbTest::OnlyDue(const std::string &table)
{
    Exec("UPDATE QDTQDTABLES SET TABLEKIND = CASE WHEN TABLENAME = '" + creator + "." + table + "' THEN 1 ELSE 3 END");
}

int UtDbTest::Count(const std::string &query)
{
    StatementText st(query.c_str());
    Query q(st);
    int32_t n = -1;
    EXPECT_EQ(q.SelectOne(), kOk) << query << ": " << LastSqlca().message;
    q.GetInt(0, n);
    return n;
}
