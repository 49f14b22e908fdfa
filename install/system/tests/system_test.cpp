// kqzsystem over a root that the test kit made and left (its servers
// stopped), on each backend: the start brings up what the root holds, the
// status lists it, a second start changes nothing, the stop leaves no process
// of the root, and a start after it serves the same library. On PostgreSQL
// the root holds no database: kqzsystem and the servers it starts have the
// settings the root was made with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqzsystem.h"
#include "runkit.h"
#include "syskit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
namespace sk = kqz::syskit;

class WholeSystem : public ::testing::TestWithParam<kqz::sql::Backend> {
protected:
    void SetUp() override
    {
        sk::Options options;
        if (GetParam() == kqz::sql::Backend::kPostgres) {
            const char *pg = std::getenv("KQZ_TEST_PG");
            if (!pg || !*pg)
                GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
            options.pg = pg;
            options.keepDatabases = true;
        }
        // Its servers stop as an operator stops them: an object server killed
        // would want its recovery first.
        options.keepRoot = true;
        options.nameServer = false;
        options.indexClass = false;
        sk::System made;
        std::string why;
        ASSERT_TRUE(made.Start(options, &why)) << why << "\n" << made.Logs();
        root_ = made.root();
        admin_ = made.adminPassword();
        settings_ = made.DatabaseSettings();
        made.Stop();
        ASSERT_TRUE(fs::is_directory(root_));
        scratch_ = kit::FreshFolder("kqzsystest");
        ASSERT_TRUE(kqz::sysctl::ProcessesOfRoot(root_).empty()) << "the kit left a process of its root";
    }
    void TearDown() override
    {
        if (root_.empty())
            return;
        if (HasFailure())
            for (const auto &e : fs::directory_iterator(root_ + "/LOG"))
                std::cerr << "--- " << e.path().filename().string() << "\n" << kit::ReadAll(e.path()) << "\n";
        for (const kqz::sysctl::Process &p : kqz::sysctl::ProcessesOfRoot(root_))
            kill(p.pid, SIGKILL);
        setenv("KQZROOT", root_.c_str(), 1);
        KqzRemoveRootNamespace();
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::remove_all(scratch_, ec);
        for (const char *schema : {"KQZ_LIBDB_SCHEMA=", "KQZ_OBJDB_SCHEMA="})
            sk::DropDatabaseSchema(Setting("KQZ_LIBDB_PG="), Setting(schema));
    }
    // A database setting the root was made with (empty on SQLite).
    std::string Setting(const std::string &prefix) const
    {
        for (const std::string &s : settings_)
            if (s.rfind(prefix, 0) == 0)
                return s.substr(prefix.size());
        return {};
    }
    // The root, and where its databases are, as a person gives them.
    std::vector<std::string> Env(std::vector<std::string> more = {}) const
    {
        more.push_back("KQZROOT=" + root_);
        more.insert(more.end(), settings_.begin(), settings_.end());
        return more;
    }
    kit::Ran System(const char *command) { return kit::Run(KQZ_KQZSYSTEM, {command}, Env(), scratch_); }
    // Whether the administrator logs on to the library, from a client
    // process of the root, with the password the library was made with.
    kit::Ran AdminLogOn()
    {
        return kit::Run(KQZ_LLCHDRIVER, {"logon", sk::kLibrary}, Env({"KQZ_INIT_ADMIN_PASSWORD=" + admin_}), scratch_);
    }
    size_t Running(const std::string &program) const
    {
        size_t n = 0;
        for (const kqz::sysctl::Process &p : kqz::sysctl::ProcessesOfRoot(root_))
            n += p.program == program;
        return n;
    }
    std::string root_, admin_, scratch_;
    std::vector<std::string> settings_;
};

TEST_P(WholeSystem, StartsListsStopsAndStartsAgain)
{
    // Two starts at once: one starts each server, the other finds it running.
    const std::string otherOut = scratch_ + "/second.out";
    pid_t second = -1;
    {
        const std::vector<std::string> settings = Env();
        const char *argv[] = {KQZ_KQZSYSTEM, "start", nullptr};
        std::vector<const char *> env;
        for (const std::string &s : settings)
            env.push_back(s.c_str());
        env.push_back(nullptr);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, STDOUT_FILENO, otherOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&io, STDOUT_FILENO, STDERR_FILENO);
        ASSERT_EQ(posix_spawn(&second, KQZ_KQZSYSTEM, &io, nullptr, const_cast<char *const *>(argv),
                              const_cast<char *const *>(env.data())),
                  0);
        posix_spawn_file_actions_destroy(&io);
    }
    kit::Ran r = System("start");
    int status = -1;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    kit::Ran other{WIFEXITED(status) ? WEXITSTATUS(status) : -1, kit::ReadAll(otherOut), {}};
    EXPECT_EQ(other.code, 0) << other.out;
    // The list managers are the configuration server and the name server.
    for (const auto &[program, count] :
         {std::pair{"KQZOLIIS", 1u}, std::pair{"KQZOLMLM", 2u}, std::pair{"KQZOLLMN", 1u}, std::pair{"KQZOLBMN", 1u},
          std::pair{"KQZODAMN", 1u}})
        EXPECT_EQ(Running(program), count) << program;
    if (r.out.find("kqzsystem: started") == std::string::npos)
        std::swap(r, other);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string up =
        std::string("kqzsystem: up: isolator, configuration server KQZOCSVR, name server KQZONSVR, library server ") +
        sk::kLibrary + ", object server " + sk::kObjEndpoint + " with volume ";
    EXPECT_NE(r.out.find(up), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", request daemon\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("kqzsystem: ") + sk::kLibrary + " holds 8 system classes"), std::string::npos)
        << r.out;
    // Each started after the one before it answered.
    const size_t isolator = r.out.find("started isolator"), config = r.out.find("started configuration server"),
                 library = r.out.find("started library server"), object = r.out.find("started object server"),
                 daemon = r.out.find("started request daemon");
    EXPECT_TRUE(isolator < config && config < library && library < object && object < daemon) << r.out;
    // The logon dialog's server list types the library through the name server.
    EXPECT_NE(r.out.find(std::string("kqzsystem: ") + sk::kLibrary + " listed in the name server KQZONSVR as " +
                         sk::kLibraryServerType + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(AdminLogOn().code, 0) << "the administrator logs on";
    EXPECT_GE(Running("KQZOLLCH"), 1u) << "the library server's processors";
    EXPECT_GE(Running("KQZOLBPR"), 1u) << "the object server's processors";

    r = System("status");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const std::string line :
         {"running  isolator", "running  configuration server KQZOCSVR", "running  name server KQZONSVR",
          "running  library server LIBSYS", "running  object server NET.OBJSYS with volume", "running  request daemon"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("with KQZOLBDE"), std::string::npos) << "the monitor's family is listed: " << r.out;

    const auto before = kqz::sysctl::ProcessesOfRoot(root_);
    r = System("start");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("runs already; nothing started"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("kqzsystem: started"), std::string::npos) << r.out;
    std::vector<pid_t> was, is;
    for (const auto &p : before)
        was.push_back(p.pid);
    for (const auto &p : kqz::sysctl::ProcessesOfRoot(root_))
        is.push_back(p.pid);
    EXPECT_EQ(was, is) << "a second start changed what runs";

    // Stopped from a shell whose settings name the root, as a person's would:
    // the shell that waits for the stop is no process of the system.
    r = kit::Run("/bin/sh", {"-c", "\"$0\" stop; code=$?; exit $code", KQZ_KQZSYSTEM}, Env(), scratch_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("kqzsystem: stopped; no process of the root left"), std::string::npos) << r.out;
    EXPECT_TRUE(kqz::sysctl::ProcessesOfRoot(root_).empty());
    r = System("status");
    EXPECT_EQ(r.code, 1) << "nothing runs: " << r.out;
    EXPECT_NE(r.out.find("stopped  library server LIBSYS"), std::string::npos) << r.out;

    // The same library, with the password it was made with.
    r = System("start");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(AdminLogOn().code, 0) << "the administrator logs on";
    // The one command a person types stops it as well, with the settings the
    // root was made with.
    std::vector<std::string> script{"KQZ_BUILD_DIR=" KQZ_BUILD_DIR};
    script.insert(script.end(), settings_.begin(), settings_.end());
    r = kit::Run(KQZ_SCRIPTS "/system", {"stop", root_}, script, scratch_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("system: stopped; no process of the root left"), std::string::npos) << r.out;
    EXPECT_TRUE(kqz::sysctl::ProcessesOfRoot(root_).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeSystem,
                         ::testing::Values(kqz::sql::Backend::kSQLite, kqz::sql::Backend::kPostgres),
                         sk::BackendCaseName);

TEST(WholeSystemCommand, RefusesWhatItCannotRun)
{
    const std::string scratch = kit::FreshFolder("kqzsysargs");
    const std::string empty = scratch + "/root";
    fs::create_directories(empty);
    struct Case {
        std::vector<std::string> args, env;
        const char *says;
    } cases[] = {
        {{}, {"KQZROOT=" + empty}, "usage"},
        {{"restart"}, {"KQZROOT=" + empty}, "usage"},
        {{"start", "now"}, {"KQZROOT=" + empty}, "usage"},
        {{"start"}, {"KQZROOT="}, "KQZROOT names no root"},
        {{"status"}, {"KQZROOT=" + empty}, "no network key"},
    };
    for (const Case &c : cases) {
        kit::Ran r = kit::Run(KQZ_KQZSYSTEM, c.args, c.env, scratch);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

} // namespace
