// Two object servers of one installation at once, on both backends: OBJSRV1
// and OBJSRV2, each started by a monitor of its own with its own family,
// control segment, mount table, database and staging area (S: and T:). Both
// store and retrieve; a part stored on one is not known to the other; one
// server stopping leaves the other serving.
#include "objsrvrun.h"

#include <cstdlib>
#include <map>

namespace {

using namespace mntest;

constexpr const char *kFirst = "OBJSRV1", *kFirstFull = "NET.OBJSRV1";
constexpr const char *kSecond = "OBJSRV2", *kSecondFull = "NET.OBJSRV2";

class TwoServers : public ObjectServerRun {
protected:
    TwoServers() : ObjectServerRun(kFirst) {}
    void SetUp() override
    {
        ObjectServerRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(root + "/DRIVES/T/STAGE");
        ASSERT_NO_FATAL_FAILURE(UseSecond());
        for (const std::string &s : Definitions())
            ASSERT_EQ(Sql(s), kqz::sql::kOk) << s;
        for (const char *s :
             {"UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = 2", "INSERT INTO BASE_STGCLSDEV VALUES (6, 1)",
              "UPDATE BASE_STAGING SET STA_PATH = 'T:\\STAGE\\'"})
            ASSERT_EQ(Sql(s), kqz::sql::kOk) << s;
        ASSERT_NO_FATAL_FAILURE(UseFirst());
    }
    void TearDown() override
    {
        if (!secondSchema.empty()) {
            kqz::sql::StopUsing();
            kqz::sql::Target admin = target;
            admin.pg_schema.clear();
            if (kqz::sql::Open(admin) == kqz::sql::kOk) {
                kqz::sql::ExecuteImmediate("DROP SCHEMA \"" + secondSchema + "\" CASCADE");
                kqz::sql::Commit();
                kqz::sql::StopUsing();
            }
            (void)OpenDb();
        }
        ObjectServerRun::TearDown();
    }
    // The second server's database made and in use: on PostgreSQL a schema
    // of the test's beside its own, on SQLite the database of its name.
    void UseSecond()
    {
        kqz::sql::StopUsing();
        if (GetParam() == kqz::sql::Backend::kPostgres) {
            kqz::sql::Target second = target;
            second.pg_schema = secondSchema = target.pg_schema + "_b";
            second.create = true;
            ASSERT_EQ(kqz::sql::Open(second), kqz::sql::kOk);
        } else {
            ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase(kSecond), 0);
        }
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}, &failure), 0) << failure.message;
    }
    void UseFirst()
    {
        kqz::sql::StopUsing();
        if (GetParam() == kqz::sql::Backend::kPostgres) {
            ASSERT_EQ(OpenDb(), kqz::sql::kOk);
            return;
        }
        kqz::sql::Target first;
        ASSERT_TRUE(kqz::lbdb::ResolveObjectDatabase(kFirst, first));
        ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(first), 0);
    }
    // Starts a server's monitor; the second's finds its own schema on PostgreSQL.
    bool StartServer(Monitor &m, const char *full, const char *name)
    {
        m.fullName = full;
        m.shortName = name;
        const char *own = std::getenv("KQZ_OBJDB_SCHEMA");
        const std::string saved = own ? own : "";
        if (!secondSchema.empty() && std::string(name) == kSecond)
            setenv("KQZ_OBJDB_SCHEMA", secondSchema.c_str(), 1);
        const bool up = m.StartUp();
        if (own)
            setenv("KQZ_OBJDB_SCHEMA", saved.c_str(), 1);
        return up;
    }
    std::string Retrieved(ISOSESSION *session, const std::string &name, const std::string &bytes)
    {
        fs::remove(daemonDir + "/R." + name);
        EXPECT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), name, bytes)), 0u) << name;
        return ReadHost(daemonDir + "/R." + name);
    }

    std::string secondSchema;
};

TEST_P(TwoServers, RunAtOnceEachOnItsOwnAndOneStopsWhileTheOtherServesOn)
{
    const std::string one(30000, '1'), two(40000, '2'), three(50000, '3');
    Monitor first, second;
    ASSERT_TRUE(StartServer(first, kFirstFull, kFirst));
    ASSERT_TRUE(StartServer(second, kSecondFull, kSecond));
    // Each monitor runs a family of its own.
    for (Monitor *m : {&first, &second})
        for (const char *program : {"KQZOLBMT", "KQZOLBDE", "KQZOLBPU", "KQZOLBMG"})
            EXPECT_FALSE(ChildLine(m->Pid(), program).empty()) << m->shortName << " runs no " << program;
    EXPECT_EQ(first.Line("init-complete "), "init-complete 3 3 0 0");
    EXPECT_EQ(second.Line("init-complete "), "init-complete 2 2 0 0");

    ISOSESSION *toFirst = Session(kFirstFull);
    ISOSESSION *toSecond = Session(kSecondFull);
    ASSERT_NE(toFirst, nullptr);
    ASSERT_NE(toSecond, nullptr);
    ASSERT_NO_FATAL_FAILURE(StoreSettled(toFirst, {{"DOC.ONE", one}}));
    ASSERT_NO_FATAL_FAILURE(StoreSettled(toSecond, {{"DOC.TWO", two}}));
    EXPECT_TRUE(fs::exists(root + "/DRIVES/S/STAGE/00001.DOC.ONE"));
    EXPECT_TRUE(fs::exists(root + "/DRIVES/T/STAGE/00001.DOC.TWO"));
    EXPECT_FALSE(fs::exists(root + "/DRIVES/T/STAGE/00001.DOC.ONE"));
    EXPECT_FALSE(fs::exists(root + "/DRIVES/S/STAGE/00001.DOC.TWO"));
    EXPECT_TRUE(Retrieved(toFirst, "DOC.ONE", one) == one);
    EXPECT_TRUE(Retrieved(toSecond, "DOC.TWO", two) == two);
    // A server knows its own parts only.
    EXPECT_NE(Exchange(toFirst, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "DOC.TWO", two)), 0u);
    EXPECT_NE(Exchange(toSecond, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "DOC.ONE", one)), 0u);

    End(toFirst);
    first.Stop();
    EXPECT_TRUE(first.Line("distributor-ended").size()) << first.All();
    EXPECT_EQ(ServerActive(), 'N');
    // The second serves on: its open session and a new one.
    EXPECT_TRUE(Retrieved(toSecond, "DOC.TWO", two) == two);
    End(toSecond);
    ISOSESSION *again = Session(kSecondFull);
    ASSERT_NE(again, nullptr);
    ASSERT_NO_FATAL_FAILURE(StoreSettled(again, {{"DOC.THREE", three}}));
    EXPECT_TRUE(Retrieved(again, "DOC.THREE", three) == three);
    End(again);
    second.Stop();
    EXPECT_TRUE(second.Line("distributor-ended").size()) << second.All();
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoServers, KQZ_DB_BACKENDS, BackendName);

} // namespace
