// View searches through the running library server (pipeline: clients, the
// main program's consumer, its children and its jobber as processes of their
// own): a shape searched as often as the control row's module threshold asks
// is registered by the consumer, the jobber builds the view's module, and the
// same search then runs compiled with the rows the dynamic search gave; a
// shape with IN asks for the module at once, which is built again as the
// next generation without a function for it.
#include "serverfixture.h"

#include "kqzfield.h"
#include "kqzllavt.h"
#include "kqzllitem.h"
#include "kqzllqx.h"
#include "kqzllrs.h"

namespace {

using namespace kqz::servertest;
namespace item = kqz::ls::item;
namespace fs = std::filesystem;

constexpr uint16_t kViewBuildStarted = 10044, kViewBuildEnded = 10029, kClassBuildEnded = 10048;
constexpr int kBuildSeconds = 180;
constexpr uint16_t kThreshold = 2;
// The view search's reply: its text (behind the field's length word) and the rows behind its head.
constexpr size_t kTextAt = 156, kTextWidth = 400, kRowsAt = 562;
constexpr uint16_t kIds = 1, kTextOnly = 4;
constexpr uint16_t kModeCount = 3, kModeNow = 2;

std::string TextOf(const chkit::Reply &r)
{
    if (r.bytes.size() < kTextAt + kTextWidth)
        return {};
    std::string t = r.bytes.substr(kTextAt, kTextWidth);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
        t.pop_back();
    return t;
}

std::string RowsOf(const chkit::Reply &r)
{
    return r.bytes.size() > kRowsAt ? r.bytes.substr(kRowsAt) : std::string();
}

class ServerSearch : public Server {
protected:
    void SetUp() override
    {
        Server::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("LIB", KQZ_ROOT_DLL, 1);
        ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET DLLTHRESHOLD = " + std::to_string(kThreshold) +
                                   ", QUERYTHRESHOLD = 1"),
                  kOk);
        ASSERT_EQ(Commit(), kOk);
    }
    void TearDown() override
    {
        unsetenv("LIB");
        Server::TearDown();
    }
    // The server up, a class of one CHAR(16) attribute built, three items classified.
    void Prepare(Watcher &w)
    {
        ASSERT_NO_FATAL_FAILURE(SetProcessors(2));
        main_ = Run({kServer});
        ASSERT_NO_FATAL_FAILURE(WaitUp(main_, 2));
        ASSERT_TRUE(w.Register());
        ClientProcess a;
        ASSERT_EQ(a.Open(kServer), 0);
        auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::AttributeOrder(452, 1, 16, "A"),
                              chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 3u);
        ASSERT_EQ(r[1].rc, 0);
        attr_ = Short(r[1]);
        r = Exchange(a, {chkit::RootClassOrder("C1", {{attr_, 0}}), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].rc, 0);
        view_ = Short(r[0]);
        (void)a.Close();
        kqz::llmn::MonitorEvent built;
        ASSERT_TRUE(w.Await(kClassBuildEnded, kBuildSeconds, nullptr, &built)) << Err();
        ASSERT_EQ(built.status, 0);
        std::vector<std::string> orders{chkit::ConnectOrder("KQZADMIN", kAdminPw, "W2")};
        for (const auto &[id, value] :
             {std::pair{"SRCHITEM00000001", "O'Brien"}, std::pair{"SRCHITEM00000002", "Smith"},
              std::pair{"SRCHITEM00000003", "O'Brien"}}) {
            item::StoreItem doc;
            doc.item = id;
            doc.nameFlag = '1';
            doc.name = "searched";
            item::SetValues v;
            v.item = id;
            v.view = view_;
            item::SetValue x;
            x.attr = attr_;
            x.type = 452;
            x.text = value;
            v.values = {x};
            orders.push_back(item::EncodeStoreItem(doc));
            orders.push_back(item::EncodeSetValues(v));
        }
        orders.push_back(chkit::EndTransactionOrder('1'));
        ClientProcess c;
        ASSERT_EQ(c.Open(kServer), 0);
        r = Exchange(c, orders);
        ASSERT_EQ(r.size(), orders.size());
        for (const chkit::Reply &x : r)
            ASSERT_EQ(x.rc, 0) << x.code;
        (void)c.Close();
    }
    // Searches in one session of the administrator: the replies of the searches.
    std::vector<chkit::Reply> Search(const std::vector<std::string> &searches)
    {
        ClientProcess c;
        EXPECT_EQ(c.Open(kServer), 0);
        std::vector<std::string> orders{chkit::ConnectOrder("KQZADMIN", kAdminPw, "W3")};
        orders.insert(orders.end(), searches.begin(), searches.end());
        auto r = Exchange(c, orders);
        (void)c.Close();
        EXPECT_EQ(r.size(), orders.size());
        if (!r.empty())
            r.erase(r.begin());
        return r;
    }
    static int16_t Short(const chkit::Reply &r)
    {
        if (r.bytes.size() < LS_GENERIC_REPLY_LENGTH + 2)
            return -1;
        return static_cast<int16_t>(
            kqz::field::Get16(reinterpret_cast<const uint8_t *>(r.bytes.data()) + LS_GENERIC_REPLY_LENGTH));
    }
    std::string ModuleName(int generation) const
    {
        char name[16] = {};
        return LLsDeriveViewDLLName(view_, generation, name);
    }
    std::set<std::string> ModuleFiles() const
    {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root + "/" + kServer + "/DLL", ec))
            if (e.path().filename().string().rfind("KQZV", 0) == 0)
                out.insert(e.path().filename().string());
        return out;
    }
    pid_t main_ = 0;
    int16_t attr_ = 0, view_ = 0;
};

TEST_P(ServerSearch, AShapeUsedOftenIsCompiledIntoTheViewsModuleAndRunsCompiled)
{
    Watcher w;
    ASSERT_NO_FATAL_FAILURE(Prepare(w));
    const std::vector<chkit::SearchNode> byName{{LS_EXPR_EQ, attr_, "O'Brien", {}}};

    // The first use is counted; the one that reaches the threshold asks for the module.
    auto r = Search({chkit::ViewSearchOrder(view_, byName, kIds, kModeCount)});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].rc, 0);
    const std::string dynamicRows = RowsOf(r[0]);
    EXPECT_NE(TextOf(r[0]), "Static Search");
    r = Search({chkit::ViewSearchOrder(view_, byName, kIds, kModeCount)});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].rc, 0);
    kqz::llmn::MonitorEvent started, ended;
    ASSERT_TRUE(w.Await(kViewBuildStarted, kBuildSeconds, nullptr, &started)) << Err();
    EXPECT_EQ(started.number, view_);
    ASSERT_TRUE(w.Await(kViewBuildEnded, kBuildSeconds, nullptr, &ended)) << Err();
    EXPECT_EQ(ended.status, 0) << ReadHost(root + "/" + kServer + "/DLL/" + ended.name + ".LOG");
    EXPECT_EQ(ended.name, ModuleName(0));
    EXPECT_EQ(ModuleFiles(), (std::set<std::string>{ModuleName(0) + ".BND", ModuleName(0) + ".so"}));
    // One shape, counted twice on its view.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTQUERYEXPRS"), 1);
    EXPECT_EQ(Number("SELECT USECOUNT FROM QDTSTATICQUERIES WHERE VIEWID = " + std::to_string(view_)), kThreshold);

    // The same shape (another value) now runs compiled, with the dynamic search's rows.
    r = Search({chkit::ViewSearchOrder(view_, byName, kTextOnly, 1), chkit::ViewSearchOrder(view_, byName, kIds, 1),
                chkit::ViewSearchOrder(view_, {{LS_EXPR_EQ, attr_, "Smith", {}}}, kIds, 1)});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(TextOf(r[0]), "Static Search");
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_EQ(TextOf(r[1]), "Static Search") << "the search ran compiled";
    EXPECT_EQ(RowsOf(r[1]), dynamicRows);
    EXPECT_EQ(r[2].rc, 0);
    const std::string smithRows = RowsOf(r[2]);
    EXPECT_NE(smithRows, dynamicRows);

    // A shape with IN asks for the module at once: the next generation, without a function for it.
    r = Search({chkit::ViewSearchOrder(view_, {{LS_EXPR_IN, attr_, "'Smith', 'Jones'", {}}}, kIds, kModeNow)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);
    ASSERT_TRUE(w.Await(kViewBuildEnded, kBuildSeconds, nullptr, &ended)) << Err();
    EXPECT_EQ(ended.status, 0) << ReadHost(root + "/" + kServer + "/DLL/" + ended.name + ".LOG");
    EXPECT_EQ(ended.name, ModuleName(1));
    EXPECT_EQ(ModuleFiles(), (std::set<std::string>{ModuleName(1) + ".BND", ModuleName(1) + ".so"}))
        << "the previous generation's files go once the new module loaded";
    // The IN search finds no function in the module and runs the dynamic way; the other is still compiled.
    r = Search({chkit::ViewSearchOrder(view_, byName, kTextOnly, 1),
                chkit::ViewSearchOrder(view_, {{LS_EXPR_IN, attr_, "'Smith', 'Jones'", {}}}, kIds, 1)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(TextOf(r[0]), "Static Search");
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_NE(TextOf(r[1]), "Static Search");
    EXPECT_EQ(RowsOf(r[1]), smithRows);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerSearch, KQZ_DB_BACKENDS, BackendName);

} // namespace
