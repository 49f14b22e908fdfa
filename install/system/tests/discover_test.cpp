// What a root holds decides which servers its whole system has, in which
// order, and with which arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kqz/sql.h"
#include "kqzinstparse.h"
#include "kqzsystem.h"

namespace {

namespace fs = std::filesystem;
namespace sys = kqz::sysctl;

// A database with a few tables and rows (made when it is not there).
void MakeDatabase(kqz::sql::Target t, const std::vector<std::string> &statements)
{
    // The lambda does all the work on a thread of its own, and the join means the database is
    // finished when the function returns. A failed ASSERT leaves only the lambda: the test is
    // marked as failed but goes on with its next line.
    std::thread([&] {
        // The target came by value, so asking for creation here does not change the caller's.
        t.create = true;
        ASSERT_EQ(kqz::sql::Open(t), kqz::sql::kOk) << kqz::sql::LastSqlca().message;
        for (const std::string &s : statements)
            ASSERT_EQ(kqz::sql::ExecuteImmediate(s), kqz::sql::kOk) << s;
        // One commit covers all the statements, so a database is filled as a whole or the ASSERT
        // above has already reported the statement that failed.
        ASSERT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
        (void)kqz::sql::StopUsing();
    }).join();
}

// A database file of the root.
void MakeDatabase(const std::string &file, const std::vector<std::string> &statements)
{
    kqz::sql::Target t;
    t.sqlite_path = file;
    MakeDatabase(t, statements);
}

// The argument becomes the name of object server 1, the one the expected lists show: "NET.OBJSRV1"
// gives "KQZOLBMN NET.OBJSRV1". Row 0 is in every library made here and never adds a server. The
// name goes between quotes as it is, so it must hold no apostrophe and fit in 26 characters.
const std::vector<std::string> kLibrary(const std::string &objectServer)
{
    return {"CREATE TABLE QDTCNTL (CONFIGID CHAR(16))",
            "CREATE TABLE QDTOBJECTSERVER (OBJSERVCODE SMALLINT, OBJSERVNAME VARCHAR(26))",
            "INSERT INTO QDTOBJECTSERVER VALUES (0, 'OBJSERV0')",
            "INSERT INTO QDTOBJECTSERVER VALUES (1, '" + objectServer + "')"};
}
// The rows stand in an order that tests can tell from the right answer. Both configurations are
// inactive and AAA comes first, yet OKVCONFIG is expected, so the first row is not simply taken.
// Volume 2 goes in before volume 1, while the description must say "VOL1, VOL2". The labels are
// CHAR(32), which PostgreSQL pads with blanks, and the expected text has none.
const std::vector<std::string> kObjects = {"CREATE TABLE BASE_CONTROL (CTL_CONFIGID CHAR(16), CTL_ACTIVE CHAR(1))",
                                           "INSERT INTO BASE_CONTROL VALUES ('AAA', 'N')",
                                           "INSERT INTO BASE_CONTROL VALUES ('OKVCONFIG', 'N')",
                                           "CREATE TABLE BASE_VOLUMES (VOL_VOLUMEID INTEGER, VOL_LABEL CHAR(32))",
                                           "INSERT INTO BASE_VOLUMES VALUES (2, 'VOL2')",
                                           "INSERT INTO BASE_VOLUMES VALUES (1, 'VOL1')"};

// One change to a root and the servers it then has.
struct Step {
    const char *what;
    // Run once, in the order of the array, on what the earlier steps left in the root.
    std::function<void()> add;
    // The full summary after the step, not only what the step added, so a server that vanishes or
    // moves fails as well.
    const char *servers;
};

// Each server becomes its program, then a blank and the text of each argument, then a semicolon:
// program KQZOLLMN with argument LIBSRV1 gives "KQZOLLMN LIBSRV1;". No servers give an empty
// string. Order counts in the comparison; name, kind and database do not show.
std::string Summary(const std::vector<sys::Server> &servers)
{
    std::string out;
    for (const sys::Server &s : servers) {
        out += s.program;
        for (const std::string &a : s.args)
            out += " " + a;
        out += ";";
    }
    return out;
}

class Discover : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X's, so this must be an array that can be
        // changed, not a pointer to a literal.
        char tmpl[] = "/tmp/kqzsysdisc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The tests put their database files here, and SQLite makes a missing file but not a
        // missing folder.
        fs::create_directories(root_ + "/DB");
    }
    void TearDown() override
    {
        // With an error code remove_all does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Discover reads it. An existing file is replaced, which the two KQZOLINT.TBL steps
    // rely on. A folder within the name must exist already.
    void Write(const std::string &name, const std::string &text) { std::ofstream(root_ + "/" + name) << text; }
    std::string root_;
};

TEST_F(Discover, WhatTheRootHoldsIsWhatStarts)
{
    std::string why;
    EXPECT_TRUE(sys::Discover(root_, &why).empty());
    EXPECT_NE(why.find("no network key"), std::string::npos) << why;

    // With the key there the reason changes from the key to the library, which shows that an empty
    // result names the first thing that is lacking.
    Write("KQZNET.KEY", std::string(32, 'k'));
    EXPECT_TRUE(sys::Discover(root_, &why).empty()) << "an isolator alone is no system";
    EXPECT_NE(why.find("no library database"), std::string::npos) << why;

    // The steps build on each other and cannot be reordered: the object server, for example,
    // appears only because the library of the first step names it. Servers of one kind stay
    // together, so later libraries come before the object server found earlier.
    const Step steps[] = {
        {"a library", [&] { MakeDatabase(root_ + "/DB/LIBSRV1.db", kLibrary("NET.OBJSRV1")); },
         "KQZOLIIS;KQZOLLMN LIBSRV1;"},
        {"a database that is neither", [&] { MakeDatabase(root_ + "/DB/OTHER.db", {"CREATE TABLE T (A INT)"}); },
         "KQZOLIIS;KQZOLLMN LIBSRV1;"},
        {"an object database of the library's name that is no library",
         [&] { MakeDatabase(root_ + "/DB/OBJSRV1.db", {"CREATE TABLE T (A INT)"}); }, "KQZOLIIS;KQZOLLMN LIBSRV1;"},
        {"the library's object server, on the monitor's default configuration",
         [&] { MakeDatabase(root_ + "/DB/OBJSRV1.osdb", kObjects); },
         "KQZOLIIS;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;"},
        {"the configuration key", [&] { Write("KQZCNF.KEY", std::string(32, 'c')); },
         "KQZOLIIS;KQZOLMLM KQZOCSVR;KQZOLMLM KQZONSVR;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;"},
        {"a network table without the daemon's endpoint",
         [&] { Write("KQZOLINT.TBL", "LIBSRV1.REXE LOCAL QUEUE - -\n"); },
         "KQZOLIIS;KQZOLMLM KQZOCSVR;KQZOLMLM KQZONSVR;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;"},
        {"the daemon's endpoint", [&] { Write("KQZOLINT.TBL", "kqzodaos LOCAL QUEUE - -\n"); },
         "KQZOLIIS;KQZOLMLM KQZOCSVR;KQZOLMLM KQZONSVR;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;KQZODAMN;"},
        {"a second library whose object server is the first's (by its short name), and one named outside the root",
         [&] {
             // OBJSRV1 and NET.OBJSRV1 mean the same database here, so one KQZOLBMN is expected
             // for both libraries, under the first one's spelling.
             MakeDatabase(root_ + "/DB/LIBSRV2.db", kLibrary("OBJSRV1"));
             // No ELSEWHRE.osdb is in the DB folder, so this library is started but gets no object
             // server.
             MakeDatabase(root_ + "/DB/LIBSRV3.db", kLibrary("NET.ELSEWHRE"));
         },
         "KQZOLIIS;KQZOLMLM KQZOCSVR;KQZOLMLM KQZONSVR;KQZOLLMN LIBSRV1;KQZOLLMN LIBSRV2;KQZOLLMN LIBSRV3;"
         "KQZOLBMN NET.OBJSRV1 OKVCONFIG;KQZODAMN;"},
    };
    for (const Step &s : steps) {
        s.add();
        const std::vector<sys::Server> servers = sys::Discover(root_, &why);
        EXPECT_EQ(Summary(servers), s.servers) << s.what;
    }
    // A configuration marked active ran last.
    MakeDatabase(root_ + "/DB/OBJSRV1.osdb", {"UPDATE BASE_CONTROL SET CTL_ACTIVE = 'Y' WHERE CTL_CONFIGID = 'AAA'"});
    // Only the monitor's part is looked for: its last argument has changed from OKVCONFIG to AAA.
    EXPECT_NE(Summary(sys::Discover(root_, &why)).find("KQZOLBMN NET.OBJSRV1 AAA;"), std::string::npos);
    // An object server is stopped by its database's name and shown with its volumes.
    for (const sys::Server &s : sys::Discover(root_, nullptr))
        if (s.kind == sys::Kind::kObjectServer) {
            EXPECT_EQ(s.database, "OBJSRV1");
            EXPECT_EQ(sys::Describe(s), "object server " + s.name + " with volumes VOL1, VOL2");
        }
}

// A root whose databases are on PostgreSQL holds none of them: its bind lists
// name its libraries, and the settings (the servers' own) say where they are.
class DiscoverOnPostgres : public Discover {
protected:
    // The skip returns before the base's SetUp, and TearDown still runs afterwards, with pg_ and
    // root_ empty.
    void SetUp() override
    {
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg)
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        Discover::SetUp();
        pg_ = pg;
        // The process number keeps runs that share one PostgreSQL server out of each other's
        // schemas.
        const std::string tag = std::to_string(getpid());
        libSchema_ = "kqzsysdisc_lib_" + tag;
        objSchema_ = "kqzsysdisc_obj_" + tag;
        // These settings belong to the whole process, so TearDown must take them away before
        // another test looks at a root.
        setenv("KQZ_LIBDB_PG", pg, 1);
        setenv("KQZ_LIBDB_SCHEMA", libSchema_.c_str(), 1);
        setenv("KQZ_OBJDB_PG", pg, 1);
        setenv("KQZ_OBJDB_SCHEMA", objSchema_.c_str(), 1);
        fs::create_directories(root_ + "/BIND");
        Write("KQZNET.KEY", std::string(32, 'k'));
    }
    void TearDown() override
    {
        for (const char *v : {"KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_OBJDB_PG", "KQZ_OBJDB_SCHEMA"})
            unsetenv(v);
        // An empty pg_ means that the test was skipped and has no schemas to drop.
        if (!pg_.empty())
            std::thread([&] {
                kqz::sql::Target admin;
                admin.pg_conninfo = pg_;
                // This return leaves only the thread's lambda, so the root is still removed below.
                if (kqz::sql::Open(admin) != kqz::sql::kOk)
                    return;
                for (const std::string &schema : {libSchema_, objSchema_}) {
                    (void)kqz::sql::ExecuteImmediate("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
                    (void)kqz::sql::Commit();
                    (void)kqz::sql::DropReader(schema);
                    (void)kqz::sql::Commit();
                }
                (void)kqz::sql::StopUsing();
            }).join();
        Discover::TearDown();
    }
    kqz::sql::Target Schema(const std::string &schema) const
    {
        kqz::sql::Target t;
        t.pg_conninfo = pg_;
        t.pg_schema = schema;
        return t;
    }
    std::string pg_, libSchema_, objSchema_;
};

TEST_F(DiscoverOnPostgres, TheBindListsNameTheLibrariesAndTheSettingsPlaceThem)
{
    std::string why;
    EXPECT_TRUE(sys::Discover(root_, &why).empty());
    EXPECT_NE(why.find("PostgreSQL"), std::string::npos) << why;
    const Step steps[] = {
        {"a library database that no bind list of the root names",
         [&] { MakeDatabase(Schema(libSchema_), kLibrary("NET.OBJSRV1")); }, ""},
        {"its bind list", [&] { Write("BIND/LIBSRV1.BSP", "LIBSRV1.BND\n"); }, "KQZOLIIS;KQZOLLMN LIBSRV1;"},
        {"a library file in the DB folder, which a server on PostgreSQL never opens",
         [&] { MakeDatabase(root_ + "/DB/LIBSRV0.db", kLibrary("NET.OBJSRV1")); }, "KQZOLIIS;KQZOLLMN LIBSRV1;"},
        {"the object database where the object server's settings put it, no file of it in the root",
         [&] { MakeDatabase(Schema(objSchema_), kObjects); },
         "KQZOLIIS;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;"},
        {"a second bind list whose name the settings place in the same database, and a list of no plain name",
         [&] {
             // The settings give one place for library databases, so LIBSRV1 and LIBSRV2 lead to
             // the same one, and it is listed once, as LIBSRV1.
             Write("BIND/LIBSRV2.BSP", "LIBSRV1.BND\n");
             Write("BIND/@LIBSRV1.BSP", "LIBSRV1.BND\n");
         },
         "KQZOLIIS;KQZOLLMN LIBSRV1;KQZOLBMN NET.OBJSRV1 OKVCONFIG;"},
    };
    for (const Step &s : steps) {
        s.add();
        EXPECT_EQ(Summary(sys::Discover(root_, &why)), s.servers) << s.what << ": " << why;
    }
    for (const sys::Server &s : sys::Discover(root_, nullptr)) {
        if (s.kind == sys::Kind::kObjectServer) {
            EXPECT_EQ(sys::Describe(s), "object server NET.OBJSRV1 with volumes VOL1, VOL2");
        }
    }
    // Without the settings the same root holds the file's library only.
    for (const char *v : {"KQZ_LIBDB_PG", "KQZ_OBJDB_PG"})
        unsetenv(v);
    // LIBSRV0.db names NET.OBJSRV1 too, but that database is in a schema and not in the DB folder,
    // so no KQZOLBMN is expected.
    EXPECT_EQ(Summary(sys::Discover(root_, &why)), "KQZOLIIS;KQZOLLMN LIBSRV0;") << why;
}

TEST(RunningServers, AreKnownByProgramAndFirstArgument)
{
    const sys::Server library{sys::Kind::kLibraryServer, "LIBSRV1", "KQZOLLMN", {"LIBSRV1"}, {}, {}};
    const sys::Server isolator{sys::Kind::kIsolator, "KQZOLIIS", "KQZOLIIS", {}, {}, {}};
    const sys::Server daemon{sys::Kind::kRequestDaemon, "KQZODAMN", "KQZODAMN", {}, {}, {}};
    // The near misses stand before the right entries: 10 has the isolator's program and 11 the
    // library server's, so a search that stopped at the program would return them instead of 14
    // and 12.
    const std::vector<sys::Process> now = {
        {10, 1, "KQZOLIIS", {"-makekey"}}, {11, 1, "KQZOLLMN", {"LIBSRV2"}}, {12, 1, "KQZOLLMN", {"libsrv1"}},
        {13, 12, "KQZOLLCH", {}},          {14, 1, "KQZOLIIS", {}},
    };
    EXPECT_EQ(sys::RunningPid(library, now), 12) << "the name's case does not matter, another library's is not it";
    EXPECT_EQ(sys::RunningPid(isolator, now), 14) << "a key maker is no isolator";
    // No process of the list runs KQZODAMN, and -1 stands for that.
    EXPECT_EQ(sys::RunningPid(daemon, now), -1);
}

} // namespace

// The shipped response file of a whole system: every line one the installer
// takes, and every value the unattended steps of a whole system refuse to run
// without (a missing one ends the installation at its step).
TEST(SystemResponseFile, HoldsWhatAnUnattendedWholeSystemNeeds)
{
    std::ifstream in(KQZ_SYSTEM_RSP);
    ASSERT_TRUE(in) << KQZ_SYSTEM_RSP;
    std::stringstream text;
    text << in.rdbuf();
    const kqz::inst::ResponseFile rsp = kqz::inst::ParseResponse(text.str());
    EXPECT_TRUE(rsp.badLines.empty()) << "line " << (rsp.badLines.empty() ? 0 : rsp.badLines.front());
    // A name that is missing gives nullopt, while one with an empty value gives an empty string
    // and so passes a has_value check.
    auto value = [&](const char *name) -> std::optional<std::string> {
        for (const auto &[n, v] : rsp.values)
            if (n == name)
                return v;
        return std::nullopt;
    };
    // The library database's complete set, the first storage of its object
    // server, the password files, and the keys.
    for (const char *name : {"KQZLDBNAME", "KQZLDBDRIVE", "KQZLDBCOMMENT", "KQZLDBLABELL", "KQZLDBVALUEL",
                             "KQZLDBNAMEL", "KQZLDBDIRL", "KQZODBNAME", "KQZOSVOLDRIVE", "KQZOSVOLLABEL",
                             "KQZOSSTAGEDRIVE", "KQZADMINPWFILE", "KQZPUBLICPWFILE", "KQZNETNEWKEY"})
        EXPECT_TRUE(value(name).has_value()) << name;
    // The object-server database the library names is the one its first storage makes.
    EXPECT_EQ(value("KQZODBNAME"), std::optional<std::string>("OBJSRV1"));
    // A password is never in the file, only where its file is (under the root).
    for (const char *name : {"KQZADMINPWFILE", "KQZPUBLICPWFILE"})
        EXPECT_EQ(value(name).value_or("").rfind("@ROOT@/SYSTEM/", 0), 0u) << name;
    // The network table's lines: the daemon's object endpoint and the utilities sub-servers
    // of the library and of its object server.
    std::string lines;
    // The endpoint is the text before the first blank: "LIBSRV1.REXE LOCAL QUEUE - -" gives
    // "LIBSRV1.REXE;". A value without a blank is taken whole.
    for (const auto &[n, v] : rsp.values)
        if (n.rfind("KQZNETLINE", 0) == 0)
            lines += v.substr(0, v.find(' ')) + ";";
    // An exact comparison, so an added, missing or moved network line fails.
    EXPECT_EQ(lines, "KQZODAOS;LIBSRV1.REXE;OBJSRV1.REXE;");
}
