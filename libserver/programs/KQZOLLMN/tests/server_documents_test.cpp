// A client's document part through the running library server: the main
// program with its processors, the object server and the request daemon's
// object endpoint as processes of their own. The part's bytes go from the
// daemon to the object server and back to the daemon without passing through
// the library server, what one session committed is found by the next, and
// an object server that dies in the middle of a store leaves nothing of it.
#include "serverfixture.h"

#include "kqzldb.h"
#include "kqzllitem.h"
#include "kqzllpart.h"
#include "standinkit.h"

namespace {

using namespace kqz::servertest;
namespace part = kqz::ls::part;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

constexpr const char *kDoc = "SRVDOC01A0000001";
constexpr int kProcessors = 4;
// Object server 1 of the default rows.
constexpr const char *kObjServer = "OBJSRVR2";

class ServerDocuments : public Server {
protected:
    void SetUp() override
    {
        Server::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(SetProcessors(kProcessors));
        main_ = Run({kServer});
        ASSERT_NO_FATAL_FAILURE(WaitUp(main_, kProcessors));
        ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, kObjServer));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "%s\n%s\n", standIns_.Logs().c_str(), Err().c_str());
        standIns_.Stop();
        Server::TearDown();
    }
    // The administrator's session on a new client process.
    void Open(ClientProcess &c)
    {
        ASSERT_EQ(c.Open(kServer), 0);
        const auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].rc, 0);
    }
    // The orders that make the document and store its part, which the daemon holds under the key.
    std::vector<std::string> StoreOrders(const std::string &bytes, const std::string &key, const std::string &id = kDoc)
    {
        kqz::ls::item::StoreItem doc;
        doc.item = id;
        part::Store p;
        p.item = id;
        p.rep = "tiff";
        p.key = key;
        p.length = static_cast<int32_t>(bytes.size());
        standIns_.Give(key, bytes);
        return {kqz::ls::item::EncodeStoreItem(doc), part::EncodeStore(p), chkit::EndTransactionOrder('1')};
    }
    static std::string Blob(const std::string &id = kDoc)
    {
        char blob[45];
        EXPECT_EQ(LLsGenerateBlobName(id.c_str(), "TIFF", 1, 0, blob), 0u);
        return blob;
    }
    static std::vector<std::string> RetrieveOrders(const std::string &id = kDoc)
    {
        part::Retrieve get;
        get.item = id;
        get.rep = "TIFF";
        return {part::EncodeRetrieve(get), chkit::EndTransactionOrder('1')};
    }
    // The document's part row, read on the test's own connection: its flags,
    // or -1 when there is none.
    static int16_t PartFlags(std::string *location = nullptr)
    {
        char changed[27] = {}, loc[100] = {};
        int32_t length = 0;
        int16_t os = 0, coll = 0, flags = 0;
        const int32_t rc = LdbSelectParts4(nullptr, kDoc, "TIFF    ", 1, &length, changed, &os, &coll, &flags, loc);
        EXPECT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
        if (rc != 0)
            return -1;
        if (location)
            *location = kqz::sql::TrimChar(loc);
        return flags;
    }

    kqz::standin::StandIns standIns_;
    pid_t main_ = 0;
};

TEST_P(ServerDocuments, APartStoredInOneSessionIsRetrievedToTheDaemonInTheNext)
{
    std::string bytes(50 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 37 % 251);
    {
        ClientProcess a;
        ASSERT_NO_FATAL_FAILURE(Open(a));
        const auto r = Exchange(a, StoreOrders(bytes, "SRVKEY1"));
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].rc, 0);
        EXPECT_EQ(r[1].code, Wire(ReplyCode::kStore));
        ASSERT_EQ(r[1].rc, 0);
        EXPECT_EQ(r[2].rc, 0);
        EXPECT_EQ(a.Close(), 0);
    }
    // The object server holds the bytes the daemon gave, under the part's blob
    // name, and was told to commit once.
    EXPECT_EQ(standIns_.Object(Blob()), bytes);
    const auto commits = standIns_.Orders("1145");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].back(), '1');
    std::string location;
    EXPECT_EQ(PartFlags(&location), part::kFlagManaged);
    EXPECT_EQ(location, part::kManaged);

    // Another client process, served by whichever processor takes it.
    ClientProcess b;
    ASSERT_NO_FATAL_FAILURE(Open(b));
    const auto r = Exchange(b, RetrieveOrders());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, Wire(ReplyCode::kRetrieve));
    ASSERT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_EQ(standIns_.Orders("1545").size(), 1u);
    EXPECT_EQ(standIns_.Received(Blob().substr(0, part::kKeyWidth)), bytes) << "part bytes equal";
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

// The object server ends while it fetches the part: the store fails at once
// with the partner's end and the server keeps no object. The item made before
// it in its batch is told so (7014); the end of the transaction behind them
// still runs and keeps that item, without the part. The same client session
// goes on: once an object server runs again under the name, the store
// succeeds.
TEST_P(ServerDocuments, AnObjectServerThatDiesMidStoreLeavesNothing)
{
    standIns_.Plan({"1623 die"});
    ClientProcess a;
    ASSERT_NO_FATAL_FAILURE(Open(a));
    const std::string bytes(8192, 'x');
    auto orders = StoreOrders(bytes, "SRVKEY2");
    auto r = Exchange(a, orders);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rc, LS_RC_BATCH_FAILED);
    EXPECT_EQ(r[1].rc, LS_RC_OS_RECEIVE);
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_FALSE(standIns_.HasObject(Blob()));
    EXPECT_EQ(PartFlags(), -1);
    char id[17] = {};
    std::memcpy(id, kDoc, 16);
    EXPECT_EQ(LdbSelectItemsItemID(nullptr, id), 0);
    EXPECT_EQ(kqz::sql::Commit(), kqz::sql::kOk);

    // A new object server under the name, with nothing planned.
    std::filesystem::remove(standIns_.osDir + "/plan");
    std::filesystem::remove(standIns_.osDir + "/os-ready");
    ASSERT_TRUE(standIns_.StartServer(root, OS_STANDIN, kObjServer));
    r = Exchange(a, {orders[1], orders[2]});
    ASSERT_EQ(r.size(), 2u);
    for (const chkit::Reply &x : r)
        EXPECT_EQ(x.rc, 0) << x.code;
    EXPECT_EQ(standIns_.Object(Blob()), bytes);
    EXPECT_EQ(PartFlags(), part::kFlagManaged);
    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

// Clients on as many processors store and retrieve at once, each with its
// own session to the object server: every part is kept under its own name,
// every unit of work is told to the server once, and each daemon key gets back
// its own bytes.
TEST_P(ServerDocuments, ClientsOnEveryProcessorStoreAndRetrieveAtOnce)
{
    std::vector<std::string> ids, bytes;
    for (int i = 0; i < kProcessors; ++i) {
        ids.push_back("SRVDOC02B000000" + std::to_string(i));
        bytes.push_back(std::string(20000 + 1000 * i, static_cast<char>('a' + i)));
    }
    std::vector<std::thread> clients;
    for (int i = 0; i < kProcessors; ++i)
        clients.emplace_back([&, i] {
            ClientProcess c;
            ASSERT_NO_FATAL_FAILURE(Open(c));
            auto r = Exchange(c, StoreOrders(bytes[i], "SRVKEYC" + std::to_string(i), ids[i]));
            ASSERT_EQ(r.size(), 3u);
            for (const chkit::Reply &x : r)
                EXPECT_EQ(x.rc, 0) << ids[i] << " " << x.code;
            r = Exchange(c, RetrieveOrders(ids[i]));
            ASSERT_EQ(r.size(), 2u);
            EXPECT_EQ(r[0].rc, 0) << ids[i];
            EXPECT_EQ(c.Close(), 0);
        });
    for (std::thread &t : clients)
        t.join();
    for (int i = 0; i < kProcessors; ++i) {
        EXPECT_EQ(standIns_.Object(Blob(ids[i])), bytes[i]) << ids[i];
        EXPECT_EQ(standIns_.Received(Blob(ids[i]).substr(0, part::kKeyWidth)), bytes[i]) << ids[i];
    }
    // A store's unit and a retrieve's: each told once, to commit.
    const auto ends = standIns_.Orders("1145");
    EXPECT_EQ(ends.size(), 2u * kProcessors);
    for (const std::string &e : ends)
        EXPECT_EQ(e.back(), '1') << e;
    EXPECT_EQ(Stop(main_), 0) << Err();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerDocuments, KQZ_DB_BACKENDS, BackendName);

} // namespace
