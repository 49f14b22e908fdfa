// The library server's own child order processor as the object server's
// client, on both backends: a client's part goes through the library server's
// child to the running object server (monitor engine, real processors) and
// the request daemon's stand-in. The library's end of transaction reaches the
// object server (1145) and is answered (1154): a committed unit keeps the
// part, which a later session retrieves whole; a unit the library rolls back
// leaves nothing in the object server's catalogue or staging. The object
// server's own patron, defined in the library, is the one its migrator logs
// on with: a part migrated to another object server is repointed there in
// the library.
#include "mnfixture.h"
#include "parttest.h"

#include "chkit.h"
#include "kqzllcm.h"
#include "kqzllitem.h"
#include "kqzllpart.h"
#include "orderstest.h"
#include "peers.h"

#include <csignal>
#include <sys/wait.h>

namespace {

using namespace mntest;
namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;

constexpr const char *kLibrary = "LIBOS";
// The library's collection 1 of the default rows, which its parts are stored in.
constexpr const char *kLibCollection = "WXN.CLLCT001";

// The object server the migrator sends parts to, known to the library and to
// this server under one name; the library keeps its parts in the library's
// collection there.
constexpr const char *kOtherServer = "OBJSRVR2";
constexpr int16_t kOtherServerCode = 2;
// A management class whose parts leave class 4 after a day for class 7 of the
// other server.
constexpr int16_t kToOtherMgt = 23;

// Runs fn on the library's database, from a thread of its own: the test's
// thread keeps the object server's database.
void OnLibrary(const std::function<void()> &fn)
{
    std::thread([&] {
        if (kqz::sql::StartUsing(kLibrary) == kqz::sql::kOk) {
            fn();
            (void)kqz::sql::StopUsing();
        }
    }).join();
}

// One statement on the library's database.
int32_t LibrarySql(const std::string &text)
{
    int32_t rc = -1;
    OnLibrary([&] {
        rc = kqz::sql::ExecuteImmediate(text);
        if (kqz::sql::Commit() != kqz::sql::kOk && rc == kqz::sql::kOk)
            rc = -1;
    });
    return rc;
}

// The number a query on the library's database answers (-1 when none).
long LibraryScalar(const std::string &text)
{
    long n = -1;
    OnLibrary([&] { n = Scalar(text); });
    return n;
}

class LibraryChildRun : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::remove(root + "/BIN/KQZOLBPR");
        // The library's collection is this server's collection.
        ASSERT_EQ(Sql(std::string("UPDATE BASE_COLLECTIONS SET COL_NAME = '") + kLibCollection +
                      "' WHERE COL_NAME = 'COLLA'"),
                  kqz::sql::kOk);
        // Its library server is the library's child, its patron there the
        // object servers' own (defined by the test through the library), and
        // the migration window is open all day.
        const std::string mgt = std::to_string(kToOtherMgt);
        for (const std::string &sql : {
                 std::string("UPDATE BASE_LIBSERVERS SET LSV_NAME = '") + kLibrary + "'",
                 std::string("UPDATE BASE_LIBPATRON SET LPT_PATRON = '") + chkit::kObjServerPatron +
                     "', LPT_PASSWD = '" + chkit::kObjServerPassword + "'",
                 std::string("INSERT INTO BASE_OBJSERVERS VALUES (3, '") + kOtherServer + "', 30)",
                 std::string("INSERT INTO BASE_STORAGECLASS VALUES (7, 'REMOTE', 2, 3, '") + kLibCollection +
                     "', 'MGCA', 'FIXED', 70)",
                 std::string("INSERT INTO BASE_STGGRPCLASS VALUES (1, 7)"),
                 std::string("INSERT INTO BASE_STGCLSDEV VALUES (7, 1)"),
                 "INSERT INTO BASE_MGTCLASS VALUES (" + mgt + ", 'MGRMT', 0, 0, 230)",
                 "INSERT INTO BASE_MGTTRANS VALUES (" + mgt + ", 1, 4, 231, 1, 0, 0)",
                 "INSERT INTO BASE_MGTTRANS VALUES (" + mgt + ", 2, 7, 232, 0, 0, 0)",
             })
            ASSERT_EQ(Sql(sql), kqz::sql::kOk) << sql;
        std::string window;
        for (const char *day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
            window += std::string(window.empty() ? "" : ", ") + "CTL_" + day + "TIME = '0000', CTL_" + day +
                      "DURATION = 1440";
        ASSERT_EQ(Sql("UPDATE BASE_CONTROL SET " + window), kqz::sql::kOk);
        std::vector<std::string> create{kLibrary};
        if (const char *pg = std::getenv("KQZ_OBJDB_PG")) {
            libSchema_ = std::string(std::getenv("KQZ_OBJDB_SCHEMA")) + "_lib";
            setenv("KQZ_LIBDB_PG", pg, 1);
            setenv("KQZ_LIBDB_SCHEMA", libSchema_.c_str(), 1);
            kqz::sql::SetDatabaseConnection(kLibrary, pg, libSchema_);
            create.insert(create.end(), {"--pg", pg, "--schema", libSchema_});
        }
        setenv("KQZ_INIT_PUBLIC_PASSWORD", kqz::orderstest::kPublicPw, 1);
        setenv("KQZ_INIT_ADMIN_PASSWORD", kqz::orderstest::kAdminPw, 1);
        const std::string log = root + "/LOG/kqzlibdbcreate.log";
        ASSERT_EQ(WaitLoggedProgram(StartLoggedProgram("kqzlibdbcreate", create, log)), 0) << ReadHost(log);
        // Object server 1 of the library's rows is this one, under its public name.
        ASSERT_EQ(LibrarySql(std::string("UPDATE QDTOBJECTSERVER SET OBJSERVNAME = '") + kFullServer +
                             "' WHERE OBJSERVCODE = 1"),
                  kqz::sql::kOk);
        // The other object server and its collection, where the library's
        // object servers' patron keeps its parts.
        for (const std::string &sql :
             {"INSERT INTO QDTOBJECTSERVER VALUES (" + std::to_string(kOtherServerCode) + ", '" + kOtherServer +
                  "', ' ', ' ', ' ', 0, CURRENT TIMESTAMP, 0, ' ', ' ', 0)",
              "INSERT INTO QDTCOLLNAME VALUES (" + std::to_string(kOtherServerCode) + ", 1, 0, CURRENT TIMESTAMP, '" +
                  kLibCollection + "')"})
            ASSERT_EQ(LibrarySql(sql), kqz::sql::kOk) << sql;
        daemonDir = root + "/daemon";
        fs::create_directories(daemonDir);
        daemon_ = StartDaemonStandIn(daemonDir);
        ASSERT_GT(daemon_, 0) << "the daemon stand-in did not register";
        ASSERT_TRUE(monitor.StartUp());
        // Two children: the test's client holds one, the migrator's session takes the other.
        library_ = StartLoggedProgram("kqzllchdriver", {"serve", kLibrary, "2"}, root + "/LOG/kqzllchdriver.log");
        ASSERT_GT(library_, 0);
        for (int i = 0; i < 600; ++i) {
            chkit::ClientProcess probe;
            if (probe.Open(kLibrary) == 0 && probe.Close() == 0)
                break;
            DosSleep(100);
        }
        ASSERT_EQ(client_.Open(kLibrary), 0) << ReadHost(root + "/LOG/kqzllchdriver.log");
        ASSERT_EQ(Exchange({chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1")})[0].rc, 0)
            << ReadHost(root + "/LOG/kqzllchdriver.log");
    }
    void TearDown() override
    {
        (void)client_.Close();
        if (library_ > 0) {
            kill(library_, SIGTERM);
            (void)WaitLoggedProgram(library_);
        }
        if (daemon_ > 0) {
            kill(daemon_, SIGKILL);
            (void)waitpid(daemon_, nullptr, 0);
        }
        if (HasFailure())
            std::cerr << "library:\n" << ReadHost(root + "/LOG/kqzllchdriver.log");
        if (!libSchema_.empty()) {
            (void)Sql("DROP SCHEMA IF EXISTS " + libSchema_ + " CASCADE");
            kqz::sql::SetDatabaseConnection(kLibrary, "");
        }
        for (const char *v :
             {"KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"})
            unsetenv(v);
        MonitorTest::TearDown();
    }
    // One request block of the client: its replies (a failure when none came).
    std::vector<chkit::Reply> Exchange(const std::vector<std::string> &orders)
    {
        std::string reply;
        std::vector<chkit::Reply> out;
        EXPECT_TRUE(client_.Exchange(chkit::Block(orders), reply));
        EXPECT_TRUE(chkit::Replies(reply, out));
        out.resize(std::max(out.size(), orders.size()));
        return out;
    }
    // A document and its part, whose bytes the daemon holds under the key;
    // the unit of work ends as `end` says, or stays open when it is 0. The replies.
    std::vector<chkit::Reply> StoreDocument(const std::string &id, const std::string &bytes, char end)
    {
        kqz::ls::item::StoreItem doc;
        doc.item = id;
        part::Store p;
        p.item = id;
        p.rep = "tiff";
        p.key = "KEY." + id;
        p.length = static_cast<int32_t>(bytes.size());
        WriteHost(daemonDir + "/" + p.key, bytes);
        std::vector<std::string> orders{kqz::ls::item::EncodeStoreItem(doc), part::EncodeStore(p)};
        if (end)
            orders.push_back(chkit::EndTransactionOrder(end));
        return Exchange(orders);
    }
    static std::string Blob(const std::string &id)
    {
        char blob[45];
        EXPECT_EQ(LLsGenerateBlobName(id.c_str(), "TIFF", 1, 0, blob), 0u);
        return blob;
    }
    static long Objects(const std::string &id)
    {
        return Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + Blob(id) + "'");
    }

    std::string daemonDir, libSchema_;
    pid_t daemon_ = -1, library_ = -1;
    chkit::ClientProcess client_;
};

TEST_P(LibraryChildRun, TheLibrarysUnitOfWorkSettlesThePartInTheObjectServer)
{
    const std::string id = "OBJDOC01A0000001";
    std::string bytes(70 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    auto r = StoreDocument(id, bytes, '1');
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rc, 0);
    ASSERT_EQ(r[1].rc, 0) << "the store through the object server";
    // The library's end of transaction is answered only when the object server answered its 1145 with 1154.
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_EQ(Objects(id), 1);
    EXPECT_TRUE(fs::exists(StagedFile(root, Blob(id))));

    // Another unit of work retrieves it to the daemon: the same bytes.
    part::Retrieve get;
    get.item = id;
    get.rep = "TIFF";
    r = Exchange({part::EncodeRetrieve(get), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_TRUE(ReadHost(daemonDir + "/" + Blob(id).substr(0, part::kKeyWidth)) == bytes) << "part bytes differ";

    // A unit the library rolls back leaves no part behind in the object
    // server, which held it staged until then.
    const std::string undone = "OBJDOC01A0000002";
    r = StoreDocument(undone, std::string(5000, 'r'), 0);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[1].rc, 0);
    ASSERT_EQ(Objects(undone), 1);
    ASSERT_TRUE(fs::exists(StagedFile(root, Blob(undone))));
    r = Exchange({chkit::EndTransactionOrder('0')});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, LS_RC_ROLLED_BACK);
    EXPECT_EQ(Objects(undone), 0);
    EXPECT_FALSE(fs::exists(StagedFile(root, Blob(undone))));
}

// The migrator logs on to the library with the patron the library defined
// for the object servers (its password enciphered as a client's), sends a
// part due for the other object server there and has the library repoint it
// in one unit of work; this server lets its staged copy go.
TEST_P(LibraryChildRun, TheMigratorRepointsAPartInTheLibraryUnderTheObjectServersOwnPatron)
{
    ASSERT_EQ(Exchange({kqz::ls::sec::EncodePatronOrder(chkit::ObjectServerPatron())})[0].rc, 0);
    const std::string id = "OBJDOC01A0000003";
    const std::string bytes(20000, 'm');
    const auto r = StoreDocument(id, bytes, '1');
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[1].rc, 0);
    ASSERT_EQ(r[2].rc, 0);
    const std::string where = "WHERE ITEMID = '" + id + "'";
    ASSERT_EQ(LibraryScalar("SELECT OBJSERVCODE FROM QDTPARTS " + where), 1);
    // A day past its first class: due for the other server.
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_MGTCLASSID = " + std::to_string(kToOtherMgt) + ", OBJ_ACTIONDATE = '" +
                  DateDaysAgo(1) + "', OBJ_STGCLASSDATE = '" + DateDaysAgo(5) + "', OBJ_MGTCLASSDATE = '" +
                  DateDaysAgo(5) + "' WHERE OBJ_OBJECTNAME = '" + Blob(id) + "'"),
              kqz::sql::kOk);

    peers::Log log;
    peers::Receiver other;
    ASSERT_TRUE(other.Start(kOtherServer, log));
    monitor.Say("child " + std::to_string(LBSOPCODE_MIGRATOR_START));
    for (int i = 0; i < 1200 && Objects(id) != 0; ++i)
        DosSleep(100);
    EXPECT_EQ(Objects(id), 0) << "the migrated staged-only part keeps its row";
    EXPECT_FALSE(fs::exists(StagedFile(root, Blob(id))));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string(kOtherServer) + ": migrate " + Blob(id)});
    // The library's unit of work committed the part's new place.
    EXPECT_EQ(LibraryScalar("SELECT OBJSERVCODE FROM QDTPARTS " + where), kOtherServerCode);
    EXPECT_EQ(LibraryScalar("SELECT SMSCOLLCODE FROM QDTPARTS " + where), 1);
    other.partner.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, LibraryChildRun, KQZ_DB_BACKENDS, BackendName);

} // namespace
