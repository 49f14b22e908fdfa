// The library server's own child order processor as the object server's
// client, on both backends: a client's part goes through the library server's
// child to the running object server (monitor engine, real processors) and
// the request daemon's stand-in. The library's end of transaction reaches the
// object server (1145) and is answered (1154): a committed unit keeps the
// part, which a later session retrieves whole; a unit the library rolls back
// leaves nothing in the object server's catalogue or staging.
#include "mnfixture.h"
#include "parttest.h"

#include "chkit.h"
#include "kqzllcm.h"
#include "kqzllitem.h"
#include "kqzllpart.h"
#include "orderstest.h"

#include <csignal>
#include <sys/wait.h>

namespace {

using namespace mntest;
namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;

constexpr const char *kLibrary = "LIBOS";
// The library's collection 1 of the default rows, which its parts are stored in.
constexpr const char *kLibCollection = "WXN.CLLCT001";

// One statement on the library's database, from a thread of its own: the
// test's thread keeps the object server's database.
int32_t LibrarySql(const std::string &text)
{
    int32_t rc = -1;
    std::thread([&] {
        rc = kqz::sql::StartUsing(kLibrary);
        if (rc == kqz::sql::kOk) {
            rc = kqz::sql::ExecuteImmediate(text);
            if (kqz::sql::Commit() != kqz::sql::kOk && rc == kqz::sql::kOk)
                rc = -1;
            (void)kqz::sql::StopUsing();
        }
    }).join();
    return rc;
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
        daemonDir = root + "/daemon";
        fs::create_directories(daemonDir);
        daemon_ = StartDaemonStandIn(daemonDir);
        ASSERT_GT(daemon_, 0) << "the daemon stand-in did not register";
        ASSERT_TRUE(monitor.StartUp());
        library_ = StartLoggedProgram("kqzllchdriver", {"serve", kLibrary, "1"}, root + "/LOG/kqzllchdriver.log");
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

INSTANTIATE_TEST_SUITE_P(Backends, LibraryChildRun, KQZ_DB_BACKENDS, BackendName);

} // namespace
