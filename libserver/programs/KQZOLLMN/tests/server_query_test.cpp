// Static queries through the running library server: the main program with
// its processors and a client in a process of its own, which reads the rows
// of a result in binary and in character form.
#include "serverfixture.h"

#include "kqzllitem.h"
#include "kqzllqry.h"
#include "queryfixture.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace kqz::servertest;
namespace qt = kqz::querytest;

constexpr int kProcessors = 2;
constexpr int kItems = 20;

class ServerQueries : public Server {
protected:
    void SetUp() override
    {
        Server::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(SetProcessors(kProcessors));
        main_ = Run({kServer});
        ASSERT_NO_FATAL_FAILURE(WaitUp(main_, kProcessors));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "%s\n", Err().c_str());
        Server::TearDown();
    }
    // The query's rows of the test's items, as the client read them.
    std::vector<std::string> Rows(ClientProcess &c, char form)
    {
        const std::string order = qt::StaticQueryOrder(46, {}, 500, form);
        const auto r = Exchange(c, {order, chkit::EndTransactionOrder('1')});
        EXPECT_EQ(r.size(), 2u);
        if (r.empty())
            return {};
        EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery));
        const qt::Result q = qt::ParseResult(r[0].bytes);
        EXPECT_EQ(q.rc, 0);
        EXPECT_TRUE(q.consistent);
        std::vector<std::string> mine;
        for (const std::string &row : q.row)
            if (row.find("QRYITEM") != std::string::npos)
                mine.push_back(row);
        return mine;
    }
    pid_t main_ = 0;
};

TEST_P(ServerQueries, AClientReadsTheRowsInEitherForm)
{
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    std::vector<std::string> orders{chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")};
    for (int i = 0; i < kItems; ++i) {
        kqz::ls::item::StoreItem doc;
        char id[17];
        std::snprintf(id, sizeof id, "QRYITEM%09d", i);
        doc.item = id;
        orders.push_back(kqz::ls::item::EncodeStoreItem(doc));
    }
    orders.push_back(chkit::EndTransactionOrder('1'));
    for (const chkit::Reply &r : Exchange(c, orders))
        ASSERT_EQ(r.rc, 0) << r.code;
    const std::vector<std::string> binary = Rows(c, '0'), text = Rows(c, '1');
    ASSERT_EQ(binary.size(), static_cast<std::size_t>(kItems));
    ASSERT_EQ(text.size(), binary.size());
    // ITEMNAME (its length word and 50 characters), ITEMID, ACCESSLISTCODE.
    for (std::size_t i = 0; i < binary.size(); ++i) {
        EXPECT_EQ(binary[i].substr(0, 68), text[i].substr(0, 68));
        int32_t acl = 0;
        std::memcpy(&acl, binary[i].data() + 68, 4);
        char printed[12];
        std::snprintf(printed, sizeof printed, "%11d", acl);
        EXPECT_EQ(text[i].substr(68), printed);
    }
    EXPECT_EQ(c.Close(), 0);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerQueries, KQZ_DB_BACKENDS, BackendName);

} // namespace
