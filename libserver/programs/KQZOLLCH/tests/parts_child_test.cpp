// Document parts as a client stores and retrieves them: through a client
// process, the isolator and a child order processor that holds its own
// sessions to the object server, with the object server and the request
// daemon's object endpoint as stand-in processes. The bytes go from the
// daemon to the server and back without passing through the library server,
// and a server that dies in the middle of a store fails it at once.
#include "chkit.h"

#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzllloc.h"
#include "kqzllpart.h"
#include "kqzllsec.h"
#include "kqzllls.h"
#include "orderstest.h"
#include "standinkit.h"

#include <cstring>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;
using namespace kqz::sql;
using chkit::ClientProcess;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

namespace {

constexpr const char *kServer = "LIBSRV";
constexpr const char *kDoc = "A1234567B7654321";

class PartsChild : public chkit::ServerTest {
protected:
    PartsChild() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(LdbInsertItems(nullptr, kDoc, "Top Folder", 1, 0, 0, 1, 0, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
                  0);
        ASSERT_EQ(Commit(), kOk);
        StartServer(1);
        ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, "OBJSRVR2"));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "%s\n", standIns_.Logs().c_str());
        standIns_.Stop();
        ServerTest::TearDown();
    }
    part::Store Part(const std::string &bytes, const char *key)
    {
        part::Store v;
        v.item = kDoc;
        v.rep = "tiff";
        v.key = key;
        v.length = static_cast<int32_t>(bytes.size());
        standIns_.Give(key, bytes);
        return v;
    }
    static std::string Blob()
    {
        char blob[45];
        EXPECT_EQ(LLsGenerateBlobName(kDoc, "TIFF", 1, 0, blob), 0u);
        return blob;
    }
    kqz::standin::StandIns standIns_;
};

TEST_P(PartsChild, APartGoesFromTheDaemonToTheServerAndBack)
{
    std::string bytes(50 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 253);
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                          part::EncodeStore(Part(bytes, "CLIENTKEY1")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].code, Wire(ReplyCode::kStore));
    ASSERT_EQ(r[1].rc, 0);
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_EQ(standIns_.Object(Blob()), bytes);
    EXPECT_EQ(standIns_.Orders("1145").size(), 1u);

    part::Retrieve get;
    get.item = kDoc;
    get.rep = "TIFF";
    r = Exchange(c, {part::EncodeRetrieve(get), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, Wire(ReplyCode::kRetrieve));
    ASSERT_EQ(r[0].rc, 0);
    EXPECT_EQ(standIns_.Received(Blob().substr(0, 41)), bytes) << "part bytes equal";
    EXPECT_EQ(c.Close(), 0);
}

TEST_P(PartsChild, AServerThatDiesFailsTheStoreAtOnceAndKeepsNothing)
{
    standIns_.Plan({"1623 die"});
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    const auto r =
        Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                     part::EncodeStore(Part(std::string(4096, 'd'), "CLIENTKEY2")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, LS_RC_OS_RECEIVE);
    EXPECT_FALSE(standIns_.HasObject(Blob()));
    EXPECT_EQ(c.Close(), 0);
    char changed[27] = {}, loc[100] = {};
    int32_t length = 0;
    int16_t os = 0, coll = 0, flags = 0;
    EXPECT_EQ(LdbSelectParts4(nullptr, kDoc, "TIFF    ", 1, &length, changed, &os, &coll, &flags, loc), kNotFound);
    EXPECT_EQ(Commit(), kOk);
}

// Where a part lives, through the child: a client's storage update goes to
// the part's server, which then hears the end of the unit, and an answer to
// another order fails it; the public patron may not repoint the part, the
// object servers' own patron may, and asks for the session's stamp.
TEST_P(PartsChild, PartLocationsAndStorageValues)
{
    ClientProcess admin;
    ASSERT_EQ(admin.Open(kServer), 0);
    auto r = Exchange(admin,
                      {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                       kqz::ls::sec::EncodePatronOrder(chkit::ObjectServerPatron()),
                       part::EncodeStore(Part(std::string(2048, 's'), "CLIENTKEY3")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 4u);
    ASSERT_EQ(r[1].rc, 0);
    ASSERT_EQ(r[2].rc, 0);
    ASSERT_EQ(r[3].rc, 0);
    standIns_.ForgetOrders();
    kqz::ls::loc::Storage update;
    update.item = kDoc;
    update.newColl = '1';
    update.collection = "WXN.CLLCT001";
    update.valueFlag = '1';
    update.value = 30;
    r = Exchange(admin, {kqz::ls::loc::EncodeStorage(update), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, Wire(ReplyCode::kUpdateSms));
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].rc, 0);
    ASSERT_EQ(standIns_.Orders("1856").size(), 1u);
    EXPECT_EQ(standIns_.Orders("1856")[0], "1856 1 2 " + Blob() + " WXN.CLLCT001 WXN.CLLCT001 _ _ 30");
    EXPECT_EQ(standIns_.Orders("1145").size(), 1u) << "the server that took the update hears the end";
    standIns_.Plan({"1856 number"});
    r = Exchange(admin, {kqz::ls::loc::EncodeStorage(update), chkit::EndTransactionOrder('0')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, LS_RC_OS_ORDER_NUMBER);
    EXPECT_EQ(admin.Close(), 0);

    const std::size_t ends = standIns_.Orders("1145").size();
    const std::string repoint = kqz::ls::loc::EncodeLocation({Blob(), "OBJSRVR2", "WXN.CLLCT001", LS_LOC_STAMP_ASKED});
    const struct {
        const char *patron, *password;
        int32_t rc;
    } cases[] = {
        {LS_PUBLIC_PATRON, kqz::orderstest::kPublicPw, LS_RC_PRIV_MISSING},
        {chkit::kObjServerPatron, chkit::kObjServerPassword, 0},
    };
    for (const auto &c : cases) {
        ClientProcess client;
        ASSERT_EQ(client.Open(kServer), 0);
        r = Exchange(client, {chkit::ConnectOrder(c.patron, c.password, "W2")});
        ASSERT_EQ(r.size(), 1u) << c.patron;
        ASSERT_EQ(r[0].rc, 0) << c.patron;
        r = Exchange(client, {repoint, chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u) << c.patron;
        EXPECT_EQ(r[0].code, Wire(ReplyCode::kUpdatePartLoc));
        EXPECT_EQ(r[0].rc, c.rc) << c.patron;
        if (c.rc == 0) {
            // Server 1 of the default rows has flag bit 0 clear: it is answered its own code.
            EXPECT_EQ(kqz::field::Get16(reinterpret_cast<const uint8_t *>(r[0].bytes.data()) + 8), 1);
        }
        EXPECT_EQ(client.Close(), 0);
    }
    EXPECT_EQ(standIns_.Orders("1145").size(), ends) << "repointing tells no server";
}

INSTANTIATE_TEST_SUITE_P(Backends, PartsChild, KQZ_DB_BACKENDS, BackendName);

} // namespace
