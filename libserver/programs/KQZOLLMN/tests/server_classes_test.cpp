// Index classes through the running library server: a class defined in one
// client session is built by the server's jobber when that session ends and
// is usable in the next; a build that fails is answered with its code and is
// built again after the end of the transaction that met it. The main program,
// its children and its jobber run as processes of their own.
#include "serverfixture.h"

#include "kqzfield.h"
#include "kqzllitem.h"

#include <tuple>

namespace {

using namespace kqz::servertest;
namespace item = kqz::ls::item;
namespace fs = std::filesystem;

constexpr uint16_t kBuildStarted = 10047, kBuildEnded = 10048, kJobberWaiting = 10045;
constexpr int32_t kRcBatchFailed = 7014, kRcBuildFailed = 7390, kRcCompileExit = 7366;
// Where the set-attribute-values reply names the failed build's code.
constexpr size_t kBuildCodeAt = 100;
constexpr int kBuildSeconds = 180;

class ServerClasses : public Server {
protected:
    void SetUp() override
    {
        Server::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The compiler the jobber runs: the project's own, refusing with exit
        // code 12 while the flag file exists.
        const std::string cxx = root + "/cxx";
        flag_ = root + "/CXXFAILS";
        {
            std::ofstream f(cxx);
            f << "#!/bin/sh\nif [ -e '" << flag_ << "' ]; then echo compiler refuses; exit 12; fi\nexec '"
              << KQZ_TEST_CXX << "' \"$@\"\n";
        }
        fs::permissions(cxx, fs::perms::owner_all);
        setenv("KQZCXX", cxx.c_str(), 1);
        setenv("LIB", KQZ_ROOT_DLL, 1);
    }
    void TearDown() override
    {
        unsetenv("KQZCXX");
        unsetenv("LIB");
        Server::TearDown();
    }
    // The 16-bit number a reply carries at an offset (behind the generic part
    // for the number an add gave).
    static int16_t At(const chkit::Reply &r, size_t offset = LS_GENERIC_REPLY_LENGTH)
    {
        if (r.bytes.size() < offset + 2)
            return -1;
        return static_cast<int16_t>(kqz::field::Get16(reinterpret_cast<const uint8_t *>(r.bytes.data()) + offset));
    }
    // A new item and its values set through the class's own view.
    static std::vector<std::string> Classify(const char *id, int16_t cls, const std::vector<item::SetValue> &values)
    {
        item::StoreItem doc;
        doc.item = id;
        doc.nameFlag = '1';
        doc.name = "classified";
        item::SetValues v;
        v.item = id;
        v.view = cls;
        v.values = values;
        return {item::EncodeStoreItem(doc), item::EncodeSetValues(v), chkit::EndTransactionOrder('1')};
    }
    static item::SetValue Value(int16_t attr, int16_t type, const char *text)
    {
        item::SetValue v;
        v.attr = attr;
        v.type = type;
        v.text = text;
        return v;
    }
    // The build of a class the watcher hears: its start, then its end.
    void AwaitBuild(Watcher &w, int16_t cls, kqz::llmn::MonitorEvent &ended)
    {
        kqz::llmn::MonitorEvent started;
        ASSERT_TRUE(w.Await(kBuildStarted, kBuildSeconds, nullptr, &started)) << Err();
        EXPECT_EQ(started.number, cls);
        ASSERT_TRUE(w.Await(kBuildEnded, kBuildSeconds, nullptr, &ended)) << Err();
        EXPECT_EQ(ended.number, cls);
        EXPECT_EQ(ended.name, started.name);
    }
    std::set<std::string> ModuleFiles(const std::string &module) const
    {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root + "/" + kServer + "/DLL", ec))
            if (e.path().filename().string().rfind(module, 0) == 0)
                out.insert(e.path().filename().string());
        return out;
    }
    // A table or column name: the prefix and the number in five digits.
    static std::string Name(const char *prefix, int16_t number)
    {
        char name[24];
        std::snprintf(name, sizeof name, "%s%05d", prefix, number);
        return name;
    }
    // The server up with two processors, and a watcher of its notices.
    void Up(Watcher &w)
    {
        ASSERT_NO_FATAL_FAILURE(SetProcessors(2));
        main_ = Run({kServer});
        ASSERT_NO_FATAL_FAILURE(WaitUp(main_, 2));
        ASSERT_TRUE(w.Register());
    }
    // One session of the administrator that adds the attributes (type, minimum,
    // maximum), then a root class of them, the first required and the others
    // not, and ends: their numbers. Nothing is built while it lasts.
    void DefineClass(Watcher &w, const std::vector<std::tuple<int16_t, int32_t, int32_t>> &attrs,
                     std::vector<int16_t> &numbers, int16_t &cls)
    {
        ClientProcess a;
        ASSERT_EQ(a.Open(kServer), 0);
        std::vector<std::string> orders{chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")};
        for (const auto &[type, min, max] : attrs)
            orders.push_back(chkit::AttributeOrder(type, min, max, "A"));
        orders.push_back(chkit::EndTransactionOrder('1'));
        auto r = Exchange(a, orders);
        ASSERT_EQ(r.size(), orders.size());
        std::vector<std::pair<int16_t, int16_t>> entries;
        numbers.clear();
        for (size_t i = 0; i < r.size(); ++i) {
            ASSERT_EQ(r[i].rc, 0) << r[i].code;
            if (i > 0 && i <= attrs.size()) {
                numbers.push_back(At(r[i]));
                entries.emplace_back(numbers.back(), static_cast<int16_t>(i > 1));
            }
        }
        r = Exchange(a, {chkit::RootClassOrder("C1", entries), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].rc, 0);
        cls = At(r[0]);
        ASSERT_GT(cls, 0);
        EXPECT_EQ(w.Tally(kBuildStarted), 0) << "nothing is built while the defining session lasts";
        (void)a.Close();
    }
    // A session of the administrator from a workstation that runs the orders,
    // and then, before the session ends, the look: the orders' replies.
    std::vector<chkit::Reply> InSession(
        const char *workstation, const std::vector<std::string> &orders, const std::function<void()> &look = [] {})
    {
        ClientProcess c;
        EXPECT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, workstation)});
        EXPECT_TRUE(r.size() == 1 && r[0].rc == 0);
        r = Exchange(c, orders);
        look();
        (void)c.Close();
        return r;
    }
    pid_t main_ = 0;
    std::string flag_;
};

TEST_P(ServerClasses, AClassDefinedInOneSessionIsBuiltByTheServerAndUsedInTheNext)
{
    Watcher w;
    ASSERT_NO_FATAL_FAILURE(Up(w));
    std::vector<int16_t> attrs;
    int16_t c1 = 0;
    ASSERT_NO_FATAL_FAILURE(DefineClass(w, {{452, 1, 8}, {448, 0, 20}}, attrs, c1));
    const int16_t code = attrs[0], note = attrs[1];

    // The end of the session hands the class to the jobber.
    kqz::llmn::MonitorEvent ended;
    ASSERT_NO_FATAL_FAILURE(AwaitBuild(w, c1, ended));
    EXPECT_EQ(ended.status, 0) << ReadHost(root + "/" + kServer + "/DLL/" + ended.name + ".LOG");
    const std::string module = ended.name;
    EXPECT_EQ(ModuleFiles(module), (std::set<std::string>{module + ".BND", module + ".so"}));
    // The jobber writes the bind list when its job is done, before it waits again.
    ASSERT_TRUE(w.Await(kJobberWaiting, kBuildSeconds)) << Err();
    EXPECT_NE(ReadHost(root + "/BIND/" + kServer + ".BSP").find(module + ".BND"), std::string::npos);

    // The next session classifies an item through the class's view: its row is written by the module.
    const auto r =
        InSession("W2", Classify("CLSITEM000000001", c1, {Value(code, 452, "AB"), Value(note, 448, "hello")}));
    ASSERT_EQ(r.size(), 3u);
    for (const chkit::Reply &x : r)
        EXPECT_EQ(x.rc, 0) << x.code;
    EXPECT_EQ(Number("SELECT COUNT(*) FROM " + Name("AVT", c1) + " WHERE ITEMID = 'CLSITEM000000001' AND " +
                     Name("ATTRIBUTE", code) + " = 'AB' AND " + Name("ATTRIBUTE", note) + " = 'hello'"),
              1);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

// A build that fails leaves its work files and its code; an order that needs
// the module answers with that code, and the end of its transaction asks for
// the build again, which the end of the session hands to the jobber.
TEST_P(ServerClasses, AFailedBuildIsAnsweredAndBuiltAgainAfterTheTransaction)
{
    Watcher w;
    ASSERT_NO_FATAL_FAILURE(Up(w));
    {
        std::ofstream(flag_) << "x";
    }
    std::vector<int16_t> attrs;
    int16_t c1 = 0;
    ASSERT_NO_FATAL_FAILURE(DefineClass(w, {{452, 1, 8}}, attrs, c1));
    kqz::llmn::MonitorEvent ended;
    ASSERT_NO_FATAL_FAILURE(AwaitBuild(w, c1, ended));
    EXPECT_EQ(ended.status, kRcCompileExit);
    const std::string module = ended.name;
    EXPECT_EQ(ModuleFiles(module), (std::set<std::string>{module + ".BND", module + ".cpp", module + ".LOG"}));
    EXPECT_NE(ReadHost(root + "/" + kServer + "/DLL/" + module + ".LOG").find("compiler refuses"), std::string::npos);
    fs::remove(flag_);

    // The order that needs the module names the build's failure; the end of its
    // transaction keeps the stored item and asks for the build again.
    const auto orders = Classify("CLSITEM000000002", c1, {Value(attrs[0], 452, "AB")});
    auto r = InSession("W2", orders, [&] {
        EXPECT_EQ(Number("SELECT DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = " + std::to_string(c1)), -1);
        EXPECT_EQ(w.Tally(kBuildStarted), 1) << "nothing is built while the session lasts";
    });
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rc, kRcBatchFailed);
    EXPECT_EQ(r[1].rc, kRcBuildFailed);
    EXPECT_EQ(At(r[1], kBuildCodeAt), kRcCompileExit);
    EXPECT_EQ(r[2].rc, 0);

    // The end of that session has it built.
    ASSERT_NO_FATAL_FAILURE(AwaitBuild(w, c1, ended));
    EXPECT_EQ(ended.status, 0) << ReadHost(root + "/" + kServer + "/DLL/" + ended.name + ".LOG");
    EXPECT_EQ(ModuleFiles(module), (std::set<std::string>{module + ".BND", module + ".so"}));
    r = InSession("W3", {orders[1], orders[2]});
    ASSERT_EQ(r.size(), 2u);
    for (const chkit::Reply &x : r)
        EXPECT_EQ(x.rc, 0) << x.code;
    EXPECT_EQ(Number("SELECT COUNT(*) FROM " + Name("AVT", c1) + " WHERE ITEMID = 'CLSITEM000000002'"), 1);
    EXPECT_EQ(Stop(main_), 0) << Err();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerClasses, KQZ_DB_BACKENDS, BackendName);

} // namespace
