/*
 * Index-class benchmark, on SQLite and, when KQZ_TEST_PG names a server, on
 * PostgreSQL, each run under a temporary root with a fresh library:
 *
 *  (1) set-attribute-values orders per second for a class of ten attributes
 *      from eight clients through eight child processors: each round is one
 *      request block that stores a new item, sets its values (add) and changes
 *      them (update) through the class's view, and commits; against the same
 *      item insert, attribute-row insert and update, and commit through the
 *      database layer's bare calls on eight threads. Both sides store the item,
 *      only the two attribute orders are counted. Goal: at least 0.4 of the
 *      bare rate.
 *  (2) the time to build one class's module (write its source and bind file,
 *      compile, link, bind, load) for classes of 1, 20 and 100 attributes,
 *      against compiling and linking an empty shared library with the same
 *      compiler. Goal: at most 3 times.
 *
 * The main program's part is played by the test kit's stand-in, as in the
 * other order benchmarks; the class, its view and its table are made by the
 * statement functions, so that the figures are the order path's alone.
 */
#include "benchlibrary.h"
#include "chkit.h"
#include "kqzlljbgen.h"

#include "kqzldb.h"
#include "kqzllavt.h"
#include "kqzllitem.h"
#include "kqzllls.h"

#include "kqz/dos.h"
#include "kqz/sql.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace chkit = kqz::chkit;
namespace item = kqz::ls::item;
namespace jb = kqz::lljb;
using Clock = std::chrono::steady_clock;

constexpr const char *kServer = "BENCHCLS";
constexpr const char *kAdminPw = "benchcls";
constexpr double kSeconds = 3.0;
constexpr int kClients = 8;
constexpr int kOrderAttrs = 10;
// Numbers far above what a library's own classes and attributes take.
constexpr int16_t kFirstAttr = 1001, kFirstClass = 901;
constexpr int kBuildRounds = 3;

// Attribute i of a class: CHAR(20) required, VARCHAR(40) or INTEGER nullable.
jb::GenAttr Attr(int i)
{
    jb::GenAttr a;
    a.id = static_cast<int16_t>(kFirstAttr + i);
    switch (i % 3) {
    case 0: a.type = 452, a.maxLen = 20, a.minLen = 1; break;
    case 1: a.type = 449, a.maxLen = 40, a.minLen = 0; break;
    default: a.type = 497; break;
    }
    return a;
}

std::string Column(const jb::GenAttr &a)
{
    return jb::AttrColumnName(a.id) +
           (a.type / 2 == 226   ? " CHAR(20)"
            : a.type / 2 == 224 ? " VARCHAR(40)"
                                : " INTEGER") +
           (a.type % 2 ? "" : " NOT NULL");
}

// A root class of n attributes with its view (updatable attributes), its
// table and module bookkeeping asking for generation; false on a failure.
// *defined counts the attribute definitions the library has so far.
bool DefineClass(int16_t cls, int n, int *defined, std::vector<jb::GenAttr> &attrs, std::string &module)
{
    attrs.clear();
    char name[LLS_AVT_NAME_LENGTH + 1], view[LLS_AVT_NAME_LENGTH + 1];
    module = LLsDeriveAVTDLLName(cls, 0, name);
    LLsDeriveAVTViewName(cls, view);
    const std::string table = jb::AvtTableName(cls);
    std::string create = "CREATE TABLE " + table + " (ITEMID CHAR(16) NOT NULL";
    bool ok =
        LdbInsertClassDefs(nullptr, cls, 0, table.c_str(), view, module.c_str(), -1, 0, 0, 1, 0, 0, 1, 0, 1) == 0 &&
        LdbInsertViewDefs(nullptr, cls, cls, view, 1, 18, 1, 0) == 0;
    for (int i = 0; ok && i < n; ++i) {
        const jb::GenAttr a = Attr(i);
        attrs.push_back(a);
        if (i >= *defined) {
            ok = LdbInsertAttrDefs(nullptr, a.id, static_cast<int16_t>(a.type & ~1), a.minLen, a.maxLen, 0) == 0;
            *defined = i + 1;
        }
        ok = ok &&
             kqz::sql::ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (" + std::to_string(cls) + ", " +
                                        std::to_string(a.id) + ", " + std::to_string(i + 1) + ", " +
                                        std::to_string(a.type % 2) + ")") == 0 &&
             LdbInsertViewAttrs(nullptr, cls, a.id, static_cast<int16_t>(i + 1), 3) == 0;
        create += ", " + Column(a);
    }
    return ok && kqz::sql::ExecuteImmediate(create + ", PRIMARY KEY (ITEMID))") == 0 && LdbCommit() == 0;
}

double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The step of a module build that failed, with its codes.
struct BuildFailure {
    const char *step = "";
    int32_t code = 0, secondary = 0;
};

// Where the time of one module build goes, in seconds.
struct BuildTime {
    double write = 0, load = 0, total = -1;
    jb::BuildStepTimes steps;
};

// Writes, builds and loads a class's module in dir; total -1 with *failure
// when a step failed.
BuildTime BuildModule(LS_SESSION_DATA *s, const std::string &dir, int16_t cls, const std::string &module,
                      const std::vector<jb::GenAttr> &attrs, BuildFailure *failure)
{
    BuildTime t;
    const auto t0 = Clock::now();
    int32_t secondary = 0;
    if (int32_t rc = jb::LLsWriteAVTDLLSource(s, dir, module, true, cls, jb::AvtTableName(cls), attrs)) {
        *failure = {"write", rc, 0};
        return t;
    }
    t.write = Seconds(t0);
    if (int32_t rc = jb::LLsCreateDLL(s, &secondary, dir, module, &t.steps)) {
        *failure = {"build", rc, secondary};
        // The build's own words, kept with its work files.
        std::ifstream log(dir + module + ".LOG");
        std::string line;
        for (int n = 0; n < 5 && std::getline(log, line); ++n)
            std::fprintf(stderr, "  %s\n", line.c_str());
        return t;
    }
    const auto t1 = Clock::now();
    HMODULE h = 0;
    char fail[64];
    if (APIRET rc = DosLoadModule(fail, sizeof fail, (dir + module + ".so").c_str(), &h)) {
        *failure = {"load", static_cast<int32_t>(rc), 0};
        return t;
    }
    t.load = Seconds(t1);
    t.total = Seconds(t0);
    (void)DosFreeModule(h);
    return t;
}

// Compiling and linking an empty shared library as the build does its steps.
double BuildEmpty(LS_SESSION_DATA *s, const std::string &dir)
{
    jb::BuildPlaces at;
    if (jb::FindBuildPlaces(at) != 0)
        return -1;
    std::ofstream(dir + "EMPTY.cpp") << "extern \"C\" int KqzEmpty() { return 0; }\n";
    const auto t0 = Clock::now();
    int32_t exitCode = 0;
    bool started = false;
    const std::string log = dir + "EMPTY.LOG";
    if (jb::LLsRunCommandSession(s, {at.compiler, "-std=c++17", "-O2", "-fPIC", "-c", "EMPTY.cpp", "-o", "EMPTY.o"},
                                 dir, log, 300000, &exitCode, &started) != 0 ||
        jb::LLsRunCommandSession(s, {at.compiler, "-shared", "-o", "EMPTY.so", "EMPTY.o"}, dir, log, 300000, &exitCode,
                                 &started) != 0)
        return -1;
    return Seconds(t0);
}

void BuildTimes(const char *backend, const std::string &pg, const std::string &libDir)
{
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzclsbench", "kqzclsbench", pg);
    if (!run.ok()) {
        std::printf("  %-10s (2) could not be set up\n", backend);
        return;
    }
    setenv("LIB", libDir.c_str(), 1);
    auto session = std::make_unique<LS_SESSION_DATA>();
    std::memset(session.get(), 0, sizeof *session);
    std::strcpy(session->szServerName, kServer);
    const std::string dir = std::string(std::getenv("KQZROOT")) + "/" + kServer + "/DLL/";
    std::filesystem::create_directories(dir);
    double empty = -1;
    for (int r = 0; r < kBuildRounds; ++r) {
        const double t = BuildEmpty(session.get(), dir);
        if (t > 0 && (empty < 0 || t < empty))
            empty = t;
    }
    int16_t cls = kFirstClass;
    int defined = 0;
    for (int n : {1, 20, 100}) {
        std::vector<jb::GenAttr> attrs;
        std::string module;
        BuildTime best;
        BuildFailure failure{"define"};
        if (DefineClass(cls, n, &defined, attrs, module))
            for (int r = 0; r < kBuildRounds; ++r) {
                const BuildTime t = BuildModule(session.get(), dir, cls, module, attrs, &failure);
                if (t.total > 0 && (best.total < 0 || t.total < best.total))
                    best = t;
            }
        ++cls;
        if (best.total < 0 || empty <= 0) {
            std::printf("  %-10s (2) %3d attributes: not measured (%s: %d/%d; empty library %.3f s)\n", backend, n,
                        failure.step, failure.code, failure.secondary, empty);
            continue;
        }
        const double ratio = best.total / empty;
        std::printf("  %-10s (2) %3d attributes: module %.3f s (write %.3f, compile %.3f, link %.3f, bind %.3f, load "
                    "%.3f), empty library %.3f s, ratio %.2f (goal 3.00: %s)\n",
                    backend, n, best.total, best.write, best.steps.compile, best.steps.link, best.steps.bind, best.load,
                    empty, ratio, ratio <= 3.0 ? "met" : "missed");
    }
}

// ---- (1) set attribute values ------------------------------------------------------

struct ItemIds {
    // A new item id of client i, never used before in the run.
    std::string Next(int i)
    {
        char id[48];
        std::snprintf(id, sizeof id, "B%02d%013ld", i % 100, ++counter[i] % 10000000000000L);
        return std::string(id, item::kIdWidth);
    }
    long counter[kClients] = {};
};

std::vector<item::SetValue> OrderValues(const std::vector<jb::GenAttr> &attrs, int round)
{
    std::vector<item::SetValue> out;
    for (const jb::GenAttr &a : attrs) {
        item::SetValue v;
        v.attr = a.id;
        v.type = static_cast<int16_t>(a.type & ~1);
        v.text = "value " + std::to_string(round);
        v.number = round;
        out.push_back(v);
    }
    return out;
}

std::string RoundBlock(const std::string &id, int16_t view, const std::vector<jb::GenAttr> &attrs, int round)
{
    item::StoreItem doc;
    doc.item = id;
    item::SetValues add;
    add.item = id;
    add.view = view;
    add.values = OrderValues(attrs, round);
    item::SetValues change = add;
    change.action = '1';
    change.values = OrderValues(attrs, round + 1);
    return chkit::Block({item::EncodeStoreItem(doc), item::EncodeSetValues(add), item::EncodeSetValues(change),
                         chkit::EndTransactionOrder('1')});
}

// The same rows through the bare calls: the item, its attribute row, the row
// changed, a commit.
class BareRound {
public:
    BareRound(int16_t cls, const std::vector<jb::GenAttr> &attrs)
    {
        const std::string table = jb::AvtTableName(cls);
        std::string cols = "ITEMID", marks = "?", sets;
        for (const jb::GenAttr &a : attrs) {
            cols += ", " + jb::AttrColumnName(a.id);
            marks += ", ?";
            sets += std::string(sets.empty() ? "" : ", ") + jb::AttrColumnName(a.id) + " = ?";
        }
        insertText_ = "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")";
        updateText_ = "UPDATE " + table + " SET " + sets + " WHERE ITEMID = ?";
        insert_ = std::make_unique<kqz::sql::StatementText>(insertText_.c_str());
        update_ = std::make_unique<kqz::sql::StatementText>(updateText_.c_str());
        attrs_ = attrs;
    }
    bool Run(const std::string &id, int round)
    {
        if (LdbInsertItems(nullptr, id.c_str(), "Top Folder", 1, 1, 0, 1, 0, kFirstClass, nullptr, nullptr,
                           "2026-01-01-00.00.00.000000", 0, 0x12, id.c_str()) != 0)
            return false;
        {
            kqz::sql::Query q(*insert_);
            q.BindChar(1, id, item::kIdWidth);
            Bind(q, 2, round);
            if (q.Execute() != 0)
                return false;
        }
        {
            kqz::sql::Query q(*update_);
            Bind(q, 1, round + 1);
            q.BindChar(static_cast<int>(attrs_.size()) + 1, id, item::kIdWidth);
            if (q.Execute() != 0)
                return false;
        }
        return kqz::sql::Commit() == 0;
    }

private:
    void Bind(kqz::sql::Query &q, int first, int round) const
    {
        const std::string text = "value " + std::to_string(round);
        for (std::size_t k = 0; k < attrs_.size(); ++k) {
            const int at = first + static_cast<int>(k);
            if (attrs_[k].type / 2 == 248)
                q.BindInt(at, round);
            else if (attrs_[k].type / 2 == 224)
                q.BindVarchar(at, text);
            else
                q.BindChar(at, text, 20);
        }
    }
    std::string insertText_, updateText_;
    std::unique_ptr<kqz::sql::StatementText> insert_, update_;
    std::vector<jb::GenAttr> attrs_;
};

void OrderRates(const char *backend, const std::string &pg, const std::string &libDir)
{
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzclsbench", "kqzclsbench", pg);
    std::vector<jb::GenAttr> attrs;
    std::string module;
    int defined = 0;
    bool ok = run.ok() && DefineClass(kFirstClass, kOrderAttrs, &defined, attrs, module);
    setenv("LIB", libDir.c_str(), 1);
    auto session = std::make_unique<LS_SESSION_DATA>();
    std::memset(session.get(), 0, sizeof *session);
    std::strcpy(session->szServerName, kServer);
    const std::string dir = std::string(std::getenv("KQZROOT")) + "/" + kServer + "/DLL/";
    std::filesystem::create_directories(dir);
    BuildFailure failure;
    ok = ok && BuildModule(session.get(), dir, kFirstClass, module, attrs, &failure).total > 0 &&
         LdbUpdateClassDLLInfo(nullptr, 1, kFirstClass, 0, 0, 0, module.c_str()) == 0 && run.StartServer(kClients);
    std::vector<std::unique_ptr<chkit::ClientProcess>> cp;
    for (int i = 0; ok && i < kClients; ++i) {
        cp.push_back(std::make_unique<chkit::ClientProcess>());
        std::string reply;
        std::vector<chkit::Reply> r;
        ok = cp.back()->Open(kServer) == 0 &&
             cp.back()->Exchange(
                 chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')}),
                 reply) &&
             chkit::Replies(reply, r) && r.size() == 2 && r[0].rc == 0;
    }
    if (!ok) {
        std::printf("  %-10s (1) could not be set up (module %s: %d/%d)\n", backend, failure.step, failure.code,
                    failure.secondary);
        return;
    }
    ItemIds ids;
    long failed = 0, bareFailed = 0;
    const double rounds = kqz::benchlibrary::Clocked(
        kClients, kSeconds,
        [&](int i) {
            std::string reply;
            std::vector<chkit::Reply> r;
            if (!cp[i]->Exchange(RoundBlock(ids.Next(i), kFirstClass, attrs, static_cast<int>(ids.counter[i])),
                                 reply) ||
                !chkit::Replies(reply, r) || r.size() != 4)
                return false;
            for (const chkit::Reply &x : r)
                if (x.rc != 0)
                    return false;
            return true;
        },
        &failed);
    for (auto &c : cp)
        c->Close();

    // The bare calls: one thread and connection per client.
    ItemIds bareIds;
    for (long &c : bareIds.counter)
        c = 1000000;
    std::vector<std::unique_ptr<BareRound>> bare(kClients);
    const double bareRounds = kqz::benchlibrary::Clocked(
        kClients, kSeconds,
        [&](int i) {
            if (!bare[i]) {
                if (kqz::sql::StartUsing(kServer) != 0)
                    return false;
                bare[i] = std::make_unique<BareRound>(kFirstClass, attrs);
            }
            const std::string id = bareIds.Next(i);
            const bool done = bare[i]->Run(id, static_cast<int>(bareIds.counter[i]));
            if (!done)
                (void)kqz::sql::Rollback();
            return done;
        },
        &bareFailed);
    const double orders = 2 * rounds, bareOrders = 2 * bareRounds;
    if (bareOrders <= 0) {
        std::printf("  %-10s (1) the bare calls did not run\n", backend);
        return;
    }
    const double ratio = orders / bareOrders;
    std::printf("  %-10s (1) %d clients, %d attributes: %8.0f orders/s, bare %8.0f/s, ratio %.2f (goal 0.40: %s)",
                backend, kClients, kOrderAttrs, orders, bareOrders, ratio, ratio >= 0.4 ? "met" : "missed");
    if (failed || bareFailed)
        std::printf(" [failed rounds: %ld through children, %ld bare]", failed, bareFailed);
    std::printf("\n");
}

} // namespace

// With arguments, only the parts named ("orders", "builds") on the backends named
// ("sqlite", "pg"); a list without parts or without backends takes them all.
int main(int argc, char **argv)
{
    auto named = [&](std::initializer_list<const char *> words, const char *word) {
        return kqz::benchlibrary::Named(argc, argv, words, word);
    };
    auto wanted = [&](const char *part, bool postgres) {
        return named({"orders", "builds"}, part) && named({"sqlite", "pg"}, postgres ? "pg" : "sqlite");
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("KQZLITESTRETRYMS", "50", 1);
    // The libraries and header a module build links against: the build's own root.
    const std::string libDir = std::string(KQZ_BENCH_BUILD_DIR) + "/root/DLL";
    std::printf("kqz_bench_classes: set-attribute-values orders through child processors against the bare calls "
                "(%.0f s each), and module builds against an empty library\n",
                kSeconds);
    const char *pg = std::getenv("KQZ_TEST_PG");
    const bool withPg = pg && *pg;
    if (wanted("orders", false))
        OrderRates("SQLite", "", libDir);
    if (withPg && wanted("orders", true))
        OrderRates("PostgreSQL", pg, libDir);
    if (wanted("builds", false))
        BuildTimes("SQLite", "", libDir);
    if (withPg && wanted("builds", true))
        BuildTimes("PostgreSQL", pg, libDir);
    if (!withPg)
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
