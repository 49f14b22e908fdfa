// The unattended database install as KQZOLLDB runs it (the worker: create, default rows,
// system classes, the shipped import list and its command program KQZOINIM.CMD; then the
// bind program KQZOLLBN on the list the command wrote), against the bare creation
// (CreateLibraryDatabase with LLsDefineSystemClasses) and the bare bind of the same list,
// on SQLite and (when KQZ_TEST_PG names a server) PostgreSQL. Goal: at most 1.5 times the
// bare time.
#include "install_bench.h"

#include "kqzdbinst.h"
#include "kqzinstep.h"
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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kqz;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr const char *kLibrary = "BENCHDB";
// The programs of the install that run as programs, from the build's root.
constexpr const char *kPrograms[] = {"KQZOINIM.CMD", "KQZOLLBN"};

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

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The bind list the install's command program wrote, bound again by the bare side.
std::string g_list;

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
    auto session = std::make_unique<LS_SESSION_DATA>();
    session->patron.lUserId = 1;
    session->patron.lPatronNumber = 1;
    int32_t which = 0;
    if (LLsDefineSystemClasses(session.get(), "ENU", 1, &which) != 0 || sql::Commit() != 0)
        return false;
    if (libdb::WriteBindList(kLibrary, g_list) != libdb::BindListRc::kOk)
        return false;
    const int32_t rc = sql::Bind(p.root + "/BIND/@" + kLibrary + ".BSP", p.runDir + "/bench.msg");
    (void)sql::StopUsing();
    return rc == 0;
}

bool Installed(dbinst::InstallParams p)
{
    Quiet q;
    if (dbinst::RunWorker(p, q, false) != dbinst::Outcome::kDone)
        return false;
    const int64_t code = instep::RunProgram({p.root + "/BIN/KQZOLLBN", kLibrary, p.root});
    if (code != 0)
        std::fprintf(stderr, "KQZOLLBN: %lld\n%s", static_cast<long long>(code),
                     ReadText(p.runDir + "/KQZOLLBN.MSG").c_str());
    return code == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// After one untimed install (which writes the list the bare side binds), bare and
// installed runs taken in turn, each on a database made anew.
bool Compare(const char *backend, dbinst::InstallParams p)
{
    dbinst::NameDatabase(p);
    (void)dbinst::DropDatabase(p);
    if (!Installed(p))
        return std::fprintf(stderr, "%s: install failed\n", backend), false;
    g_list = ReadText(libdb::BindListPath(kLibrary));
    std::vector<double> bare, installed;
    for (int i = 0; i < kRuns; ++i) {
        (void)dbinst::DropDatabase(p);
        auto t0 = Clock::now();
        if (!Bare(p))
            return std::fprintf(stderr, "bare creation failed: %s\n", sql::LastSqlca().message.c_str()), false;
        bare.push_back(Seconds(t0));
        (void)dbinst::DropDatabase(p);
        t0 = Clock::now();
        if (!Installed(p))
            return std::fprintf(stderr, "%s: install failed\n", backend), false;
        installed.push_back(Seconds(t0));
    }
    (void)dbinst::DropDatabase(p);
    const double b = Median(bare), in = Median(installed);
    const long files = std::count(g_list.begin(), g_list.end(), '\n');
    std::printf("database install, %-10s bare creation and bind %7.3f s, install %7.3f s, ratio %.2f (goal <= "
                "1.50) %s; %ld bind files\n",
                backend, b, in, in / b, in / b <= 1.5 ? "met" : "MISSED", files);
    return in / b <= 1.5;
}

} // namespace

bool BenchDatabaseInstall()
{
    char tmpl[] = "/tmp/kqzbenchdbinst-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    const std::string root = tmpl, build = KQZ_BUILD_ROOT;
    for (const char *d : {"BIN", "DLL", "LOG", "DATA", "BIND", "DRIVES/C"})
        fs::create_directories(root + "/" + d);
    setenv("KQZROOT", root.c_str(), 1);
    for (const char *program : kPrograms)
        fs::copy_file(build + "/BIN/" + program, root + "/BIN/" + program);
    // The shipped import list with its data files, and the server's bind files.
    for (const char *d : {"DATA", "BIND"})
        for (const auto &e : fs::directory_iterator(build + "/" + d))
            if (e.is_regular_file())
                fs::copy_file(e.path(), root + "/" + d + "/" + e.path().filename().string());
    if (chdir((root + "/LOG").c_str()) != 0)
        return false;
    dbinst::InstallParams p;
    p.libraryDb = kLibrary;
    p.objectDb = "OBJDB";
    p.root = root;
    p.runDir = root + "/LOG";
    p.publicPassword = "benchpub";
    p.adminPassword = "benchadm";
    unsetenv("KQZ_LIBDB_PG");
    unsetenv("KQZ_LIBDB_SCHEMA");
    bool met = Compare("SQLite", p);
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        p.pgConnection = pg;
        p.pgSchema = "kqzbench_install_" + std::to_string(getpid());
        // The bind program finds the database through the server's settings.
        setenv("KQZ_LIBDB_PG", pg, 1);
        setenv("KQZ_LIBDB_SCHEMA", p.pgSchema.c_str(), 1);
        met = Compare("PostgreSQL", p) && met;
        unsetenv("KQZ_LIBDB_PG");
        unsetenv("KQZ_LIBDB_SCHEMA");
    }
    QjvReleaseCreatedPool();
    KqzRemoveRootNamespace();
    if (chdir("/") != 0)
        return false;
    fs::remove_all(root);
    unsetenv("KQZROOT");
    return met;
}
