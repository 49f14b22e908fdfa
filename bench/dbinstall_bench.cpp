// The unattended database install's worker (create, default rows, system classes, import
// list and its command program) with the bind of the server's list, against the bare
// creation (CreateLibraryDatabase with LLsDefineSystemClasses) and the bare bind of the same
// list, on SQLite and (when KQZ_TEST_PG names a server) PostgreSQL. Goal: at most 1.5 times
// the bare time. (The pool's own figures are kqz_bench_install's.)
#include "kqzdbinst.h"
#include "kqzlibdb.h"
#include "kqzllls.h"
#include "kqzvarpool.h"

#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kqz;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr const char *kLibrary = "BENCHDB";

// Stands in for the person at an install: progress is dropped and the answers stay as given, but
// error texts still reach stderr, so a failed run shows its reason before Compare's own message.
class Quiet final : public dbinst::Reporter {
public:
    void Text(uint32_t, const std::string &) override {}
    void Increment(int) override {}
    void Error(const dbinst::InstallParams &p) override { std::fprintf(stderr, "%s\n", p.errorText.c_str()); }
    void AskReplace(dbinst::InstallParams &) override {}
    void Close() override {}
};

double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Opens a connection of its own, so callers must have written the bind list and ended theirs
// first. The result is held in rc so that the connection is closed whether or not the bind worked.
bool BindList(const std::string &root)
{
    if (sql::StartUsing(kLibrary) != 0)
        return false;
    const int32_t rc = sql::Bind(root + "/BIND/@" + kLibrary + ".BSP", root + "/LOG/bench.msg");
    (void)sql::StopUsing();
    return rc == 0;
}

bool Bare(const dbinst::InstallParams &p)
{
    if (dbinst::CreateDatabase(p) != 0 || sql::StartUsing(kLibrary) != 0)
        return false;
    libdb::CreateSettings s;
    s.objserver_db = p.objectDb;
    s.public_password = p.publicPassword;
    s.admin_password = p.adminPassword;
    if (libdb::CreateLibraryDatabase(s) != 0)
        return false;
    // Only the two patron numbers are filled in; make_unique value-initialises the rest.
    auto session = std::make_unique<LS_SESSION_DATA>();
    session->patron.lUserId = 1;
    session->patron.lPatronNumber = 1;
    int32_t which = 0;
    // Committed here because the connection ends next and the bind works on another one.
    if (LLsDefineSystemClasses(session.get(), "ENU", 1, &which) != 0 || sql::Commit() != 0)
        return false;
    (void)sql::StopUsing();
    return libdb::WriteBindList(kLibrary, libdb::BindListText({})) == libdb::BindListRc::kOk && BindList(p.root);
}

// Takes a copy, so nothing the worker changes in the parameters reaches the next run.
bool Installed(dbinst::InstallParams p)
{
    Quiet q;
    if (dbinst::RunWorker(p, q, false) != dbinst::Outcome::kDone)
        return false;
    // The same ending as in Bare, so the two times differ only in how the database was created.
    return libdb::WriteBindList(kLibrary, libdb::BindListText({})) == libdb::BindListRc::kOk && BindList(p.root);
}

// Sorts its own copy; the list must not be empty. Five runs of 1.2, 1.0, 9.0, 1.1 and 1.3 s give
// index 2, 1.2 s, so one slow run does not move the result.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Bare and installed runs taken in turn, each on a database made anew.
bool Compare(const char *backend, dbinst::InstallParams p)
{
    dbinst::NameDatabase(p);
    std::vector<double> bare, installed;
    for (int i = 0; i < kRuns; ++i) {
        (void)dbinst::DropDatabase(p);
        // Started after the drop, which therefore counts for neither side.
        auto t0 = Clock::now();
        if (!Bare(p))
            return std::fprintf(stderr, "bare creation failed: %s\n", sql::LastSqlca().message.c_str()), false;
        bare.push_back(Seconds(t0));
        (void)dbinst::DropDatabase(p);
        t0 = Clock::now();
        if (!Installed(p))
            return std::fprintf(stderr, "install failed\n"), false;
        installed.push_back(Seconds(t0));
    }
    (void)dbinst::DropDatabase(p);
    const double b = Median(bare), in = Median(installed);
    std::printf("%-10s bare creation and bind %7.3f s, install %7.3f s, ratio %.2f (goal <= 1.50) %s\n", backend, b, in,
                in / b, in / b <= 1.5 ? "met" : "MISSED");
    // Tests the unrounded ratio: 1.504 prints as 1.50 and is still MISSED.
    return in / b <= 1.5;
}

} // namespace

int main()
{
    // An array, not a pointer to a literal, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/kqzbenchinst-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    for (const char *d : {"BIN", "DLL", "LOG", "DATA", "BIND", "DRIVES/C"})
        fs::create_directories(root + "/" + d);
    setenv("KQZROOT", root.c_str(), 1);
    // The tests' stand-in for the import's command program, which copies no modules.
    fs::copy_file(KQZ_NEXTSTEP, root + "/BIN/KQZOINIM.CMD");
    for (const auto &e : fs::directory_iterator(std::string(KQZ_BUILD_ROOT) + "/BIND"))
        fs::copy_file(e.path(), root + "/BIND/" + e.path().filename().string());
    {
        FILE *f = std::fopen((root + "/DATA/KQZOINIM.TXT").c_str(), "w");
        std::fputs("'CREATE TABLE KQZBENCHMARK (N INTEGER)'\n", f);
        std::fclose(f);
    }
    // Files written under relative names now land below the root and go with it at the end.
    if (chdir((root + "/LOG").c_str()) != 0)
        return 1;
    dbinst::InstallParams p;
    p.libraryDb = kLibrary;
    p.objectDb = "OBJDB";
    p.root = root;
    p.runDir = root + "/LOG";
    p.publicPassword = "benchpub";
    p.adminPassword = "benchadm";
    bool met = Compare("SQLite", p);
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        p.pgConnection = pg;
        // The process id keeps runs on one server apart: process 4711 uses kqzbench_install_4711.
        p.pgSchema = "kqzbench_install_" + std::to_string(getpid());
        // Compare stands before met, so PostgreSQL is measured even when SQLite missed the goal.
        met = Compare("PostgreSQL", p) && met;
    }
    QjvReleaseCreatedPool();
    KqzRemoveRootNamespace();
    fs::remove_all(root);
    return met ? 0 : 1;
}
