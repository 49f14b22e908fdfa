// scripts/system on a fresh root, on each backend: the installation with the
// shipped response file, then the whole system started, used by a client
// program in C, listed, started again, stopped and started once more on the
// same library. On PostgreSQL every command has the database settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbinstkit.h"
#include "kqz/kqzroot.h"
#include "kqzsystem.h"
#include "runkit.h"
#include "sqltest.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

class WholeInstallation : public ::testing::TestWithParam<kqz::sql::Backend> {
protected:
    void SetUp() override
    {
        scratch_ = kit::FreshFolder("kqzsyswhole");
        ASSERT_FALSE(scratch_.empty());
        root_ = scratch_ + "/root";
        unsetenv("KQZROOT");
        library_.name = "LIBSRV1";
        objects_.name = "OBJSRV1";
        if (!library_.Choose(GetParam(), "kqzsyslib") || !objects_.Choose(GetParam(), "kqzsysobj"))
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        if (!library_.schema.empty())
            settings_ = {"KQZ_LIBDB_PG=" + library_.pgConn, "KQZ_LIBDB_SCHEMA=" + library_.schema,
                         "KQZ_OBJDB_PG=" + objects_.pgConn, "KQZ_OBJDB_SCHEMA=" + objects_.schema};
    }
    void TearDown() override
    {
        library_.Drop();
        objects_.Drop();
        if (HasFailure())
            std::cerr << kit::ReadAll(root_ + "/LOG/QJVINSTS.OUT");
        for (const kqz::sysctl::Process &p : kqz::sysctl::ProcessesOfRoot(root_))
            kill(p.pid, SIGKILL);
        setenv("KQZROOT", root_.c_str(), 1);
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    // The object server's destager and purger pass a second apart instead of
    // minutes, so that a part reaches the volume while the test waits. The
    // jobber's compiler is a program that only says it ran: the library's
    // classes come with their modules built.
    kit::Ran System(const char *command)
    {
        if (!fs::exists(Compiler()))
            kit::WriteAll(Compiler(), "#!/bin/sh\n: > \"$0.ran\"\nexit 1\n", 0700);
        return kit::Run(KQZ_SCRIPTS "/system", {command, root_},
                        With({"KQZ_BUILD_DIR=" KQZ_BUILD_DIR, "KQZLBSPASSWAIT=1000", "KQZCXX=" + Compiler()}),
                        scratch_);
    }
    // A command's settings, with where the databases are.
    std::vector<std::string> With(std::vector<std::string> env) const
    {
        env.insert(env.end(), settings_.begin(), settings_.end());
        return env;
    }
    std::string Compiler() const { return scratch_ + "/compiler"; }
    // The client program reads the administrator's password from the root itself.
    kit::Ran ClientCheck()
    {
        return kit::Run(KQZ_SYSCHECK, {"LIBSRV1", "OBJSRV1", "VOL1", KQZ_STAGEDEMO}, With({"KQZROOT=" + root_}),
                        scratch_);
    }
    kit::Ran AdminLogOn(const std::string &password)
    {
        return kit::Run(KQZ_LLCHDRIVER, {"logon", "LIBSRV1"},
                        With({"KQZROOT=" + root_, "KQZ_INIT_ADMIN_PASSWORD=" + password}), scratch_);
    }
    std::string scratch_, root_;
    kqz::dbinstkit::LibraryDatabase library_, objects_;
    std::vector<std::string> settings_;
};

TEST_P(WholeInstallation, OneCommandInstallsAndStartsAWholeSystem)
{
    kit::Ran r = System("start");
    const std::string said = r.out + r.err;

    // Before anything else: the root is the owner's alone, and so are the
    // initial passwords, which nothing printed.
    struct stat st {};
    ASSERT_EQ(stat(root_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string admin;
    for (const char *file : {"KQZADMIN.PWD", "KQZPUBLIC.PWD"}) {
        const std::string path = root_ + "/SYSTEM/" + file;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        const std::string password = kit::ReadAll(path);
        EXPECT_EQ(password.size(), 8u) << file;
        for (char c : password)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << file;
        EXPECT_EQ(said.find(password), std::string::npos) << file << " was printed";
        if (std::string(file) == "KQZADMIN.PWD")
            admin = password;
    }
    for (const auto &e : fs::directory_iterator(root_ + "/LOG"))
        EXPECT_NE(e.path().filename().string().rfind("system-", 0), 0u) << "the response file's copy was left";

    if (kit::ReadAll(KQZ_BUILD_DIR "/root/DATA/QJVSTEPS.TXT").find("KQZOLLDB") == std::string::npos) {
        EXPECT_NE(r.code, 0);
        EXPECT_NE(said.find("code 8961"), std::string::npos) << said;
        GTEST_SKIP() << "the installation's step list makes no library yet: the installer refuses the response file";
    }

    ASSERT_EQ(r.code, 0) << said;
    for (const char *step : {"KQZOLLDB", "DBVERIFY", "KQZOINOS", "KQZOOBND"})
        EXPECT_NE(r.out.find(std::string("system: install step ") + step + " code 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("system: LIBSRV1 holds 8 system classes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("system: up: isolator, configuration server KQZOCSVR, name server KQZONSVR, library "
                         "server LIBSRV1, object server OBJSRV1 with volume VOL1, request daemon\n"),
              std::string::npos)
        << r.out;
    for (const char *key : {"KQZOCMN.KEY", "KQZNET.KEY", "KQZCNF.KEY"}) {
        ASSERT_EQ(lstat((root_ + "/" + key).c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
    EXPECT_EQ(AdminLogOn(admin).code, 0);

    // A program of the client interface: a part through the library server,
    // the object server and its destager to the volume and back, and a record
    // of the configuration server by the library's ticket.
    r = ClientCheck();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("system: KQZADMIN logged on to LIBSRV1; part stored on OBJSRV1 and read back equal\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("system: a record of KQZADMIN written to KQZOCSVR with its configuration ticket and read "
                         "back\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(admin), std::string::npos) << "the password was printed";

    r = System("status");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("running  object server OBJSRV1 with volume VOL1"), std::string::npos) << r.out;
    r = System("start");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("runs already; nothing started"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("system: install step"), std::string::npos) << "an installed root is not installed again";

    r = System("stop");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("system: stopped; no process of the root left\n"), std::string::npos) << r.out;
    EXPECT_TRUE(kqz::sysctl::ProcessesOfRoot(root_).empty());

    r = System("start");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(AdminLogOn(admin).code, 0) << "the same library, with the password it was made with";
    EXPECT_EQ(System("stop").code, 0);
    EXPECT_FALSE(fs::exists(Compiler() + ".ran")) << "the library server started its compiler";
    EXPECT_EQ(fs::exists(root_ + "/DB/LIBSRV1.db"), settings_.empty()) << "the library where the settings put it";
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeInstallation, KQZ_DB_BACKENDS, BackendName);

} // namespace
