// View search over a library of a million items (SQLite): five search shapes
// (an indexed equality of ten rows, a range of 100 rows, a LIKE prefix, an
// AND of two comparisons, a case-insensitive equality), against the same
// statement text run bare through the SQLite API in this process (prepared,
// bound, every row stepped). p95 latencies of a whole search.
//  (1) Through KQZOLLMN (two processors, its real jobber): each search a
//      request block of one view-search order from a client session, first
//      the dynamic way, then, once the shapes are registered and the jobber
//      has built the view's module, compiled. The case-insensitive shape
//      needs the library's case-insensitive flag, which would make every
//      shape compare translated columns, so it runs in (2) only.
//  (2) In this process: the dynamic way as the server runs it (the statement
//      prepared for the search, the values bound) and the compiled search of
//      the view module the generator builds, called through its entry.
// The library's indexes are made as in a library that ignores case (the
// case-insensitive shape's attribute indexed, each character index with its
// companion over the upper-cased values).
// Goals: each shape's server p95 at most 2x the bare p95; compiled no slower
// than dynamic; the case-insensitive equality's p95 at most 2x the indexed
// equality's, dynamic and compiled.
//
// kqz_bench_search [items] [searches]: 1000000 and 200 unless given.
// kqz_bench_search --build DIR [items]: only builds the library in DIR/DB.
#include "benchlibrary.h"
#include "benchserver.h"
#include "searchlibrary.h"

#include "kqzlibdb.h"
#include "kqzllqx.h"
#include "kqzlli.h"
#include "kqzlljbview.h"
#include "kqzlluq.h"
#include "kqzmem.h"

#include "kqz/ascii.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kqz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kServer = "SRCHLIB";
constexpr const char *kAdminPw = "benchsrch";
// The library's indexes as a library that ignores case makes them: the
// case-insensitive shape's attribute indexed, with companions over the
// upper-cased values.
const bench::SearchLibraryIds kLibraryIds = [] {
    bench::SearchLibraryIds ids;
    ids.ignoresCase = true;
    return ids;
}();

// One value of a search: text or a number.
struct Value {
    bool number = false;
    std::string text;
    int32_t n = 0;
};

struct Shape {
    const char *what;
    std::vector<LS_EXPR_ENTRY> entries;
    bool translated; // the case-insensitive search: the second cursor
    // The i-th search's values in value order, and its value slots as the module takes them.
    std::function<std::vector<Value>(long)> values;
    std::function<std::vector<int>(size_t)> slots; // slot of each value; other slots stay empty
    int32_t expr = 0;
};

LS_EXPR_ENTRY Cmp(uint16_t op, int32_t attr)
{
    LS_EXPR_ENTRY e{};
    e.usOperator = op;
    e.lAttrId = attr;
    e.lSecondAttrId = -1;
    return e;
}

double P95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)] * 1000.0;
}

Value Text(const std::string &t)
{
    return Value{false, t, 0};
}
Value Num(int32_t n)
{
    return Value{true, {}, n};
}

// TRANSLATE on the bare connection as the layer registers it on its own (the
// ASCII letters upper-cased, deterministic): the bare run of a case-insensitive
// search reads the same index over upper-cased values that the server's does.
void BareTranslate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char *t = sqlite3_value_text(argv[0]);
    const std::string v = kqz::AsciiUpper(std::string_view(t ? reinterpret_cast<const char *>(t) : "",
                                                           static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// The bare run: prepare, bind, step every row, finalize.
long Bare(sqlite3 *db, const std::string &text, const std::vector<Value> &values)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "search_bench: bare: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    for (size_t k = 0; k < values.size(); ++k) {
        if (values[k].number)
            sqlite3_bind_int(st, static_cast<int>(k + 1), values[k].n);
        else
            sqlite3_bind_text(st, static_cast<int>(k + 1), values[k].text.c_str(), -1, SQLITE_TRANSIENT);
    }
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(st);
    return rows;
}

// The dynamic run as the server's: the statement prepared for the search, the values bound.
long Dynamic(const std::string &text, const std::vector<Value> &values)
{
    std::vector<sql::ColumnDescription> cols;
    if (sql::PrepareDynamic(text, cols) != 0)
        std::abort();
    sql::Query q(sql::kDynamic);
    for (size_t k = 0; k < values.size(); ++k) {
        if (values[k].number)
            q.BindInt(static_cast<int>(k + 1), values[k].n);
        else
            q.BindChar(static_cast<int>(k + 1), values[k].text);
    }
    if (q.Open() != 0)
        std::abort();
    long rows = 0;
    char id[16];
    while (q.Fetch() == 0 && q.GetChar(0, id, sizeof id) == 0)
        ++rows;
    q.Close();
    return rows;
}

// The compiled run: the module's search function, its values in their slots.
long Compiled(LS_VIEW_SEARCH *search, bool translated, const std::vector<Value> &values, const std::vector<int> &slots)
{
    const size_t n = slots.empty() ? 0 : static_cast<size_t>(*std::max_element(slots.begin(), slots.end())) + 1;
    std::vector<uint16_t> widths(n, 0);
    std::vector<uint8_t *> fields(n, nullptr);
    std::vector<std::string> held(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        held[k] = values[k].number ? std::string(reinterpret_cast<const char *>(&values[k].n), 4) : values[k].text;
        widths[static_cast<size_t>(slots[k])] = static_cast<uint16_t>(held[k].size());
        fields[static_cast<size_t>(slots[k])] = reinterpret_cast<uint8_t *>(held[k].data());
    }
    std::vector<std::byte> area(LDB_SQLDA_SIZE(1));
    auto *da = reinterpret_cast<LDB_SQLDA *>(area.data());
    da->sqln = da->sqld = 1;
    char id[16];
    da->sqlvar[0].sqltype = 452;
    da->sqlvar[0].sqllen = 16;
    da->sqlvar[0].sqldata = id;
    const CURSOR_OPCODE open = translated ? CURSOR_OPCODE_OPENCURSOR_TRANS : CURSOR_OPCODE_OPENCURSOR;
    const CURSOR_OPCODE fetch = translated ? CURSOR_OPCODE_FETCH_TRANS : CURSOR_OPCODE_FETCH;
    const CURSOR_OPCODE close = translated ? CURSOR_OPCODE_CLOSECURSOR_TRANS : CURSOR_OPCODE_CLOSECURSOR;
    if (search(nullptr, open, static_cast<uint16_t>(n), widths.data(), fields.data(), da) != 0)
        std::abort();
    long rows = 0;
    while (search(nullptr, fetch, 0, nullptr, nullptr, da) == 0)
        ++rows;
    (void)search(nullptr, close, 0, nullptr, nullptr, da);
    return rows;
}

int BuildOnly(const std::string &dir, long items)
{
    std::filesystem::create_directories(dir + "/DB");
    setenv("KQZROOT", dir.c_str(), 1);
    sql::Target t;
    t.sqlite_path = dir + "/DB/" + kServer + ".db";
    t.create = true;
    libdb::CreateSettings s;
    s.public_password = "benchpub";
    s.admin_password = kAdminPw;
    if (sql::Open(t) != 0 || libdb::CreateLibraryDatabase(s) != 0 || bench::BuildSearchLibrary(items, kLibraryIds) != 0)
        return 1;
    std::printf("search library: %ld items in %s\n", items, t.sqlite_path.c_str());
    return 0;
}

// The client form of the i-th search of a shape.
std::vector<chkit::SearchNode> Nodes(const Shape &sh, long i)
{
    const std::vector<Value> v = sh.values(i);
    std::vector<chkit::SearchNode> nodes;
    size_t k = 0;
    for (const LS_EXPR_ENTRY &e : sh.entries) {
        chkit::SearchNode n;
        n.op = e.usOperator;
        n.attr = static_cast<int16_t>(e.lAttrId);
        const int values = e.usOperator == LS_EXPR_BETWEEN ? 2 : e.usOperator == LS_EXPR_AND ? 0 : 1;
        for (int j = 0; j < values && k < v.size(); ++j, ++k) {
            if (v[k].number)
                n.numbers.push_back(v[k].n);
            else
                n.text = v[k].text;
        }
        nodes.push_back(n);
    }
    return nodes;
}

// The view's module as the server recorded it: its name once built, else "".
std::string BuiltModule()
{
    int16_t cls = 0, gen = 0, status = -1;
    int32_t secondary = 0;
    char name[9] = {}, prev[9] = {}, view[19] = {};
    const int32_t rc =
        LdbSelectViewDLLInfo(nullptr, bench::kSearchView, &cls, &gen, &status, &secondary, name, prev, view);
    (void)LdbCommit();
    std::string n(name, strnlen(name, 8));
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    return rc == 0 && status == 0 ? n : std::string();
}

std::string ReplyText(const chkit::Reply &r)
{
    constexpr size_t kTextAt = 156, kTextWidth = 400;
    return r.bytes.size() >= kTextAt + kTextWidth ? r.bytes.substr(kTextAt, 13) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--build") == 0)
        return BuildOnly(argv[2], argc >= 4 ? std::atol(argv[3]) : 1000000);
    const long items = argc >= 2 ? std::atol(argv[1]) : 1000000;
    const int searches = argc >= 3 ? std::atoi(argv[2]) : 200;
    const auto t0 = Clock::now();
    benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzsearchbench", "kqzsearchbench", "");
    if (!run.ok() || bench::BuildSearchLibrary(items, kLibraryIds) != 0 ||
        sql::ExecuteImmediate(
            "UPDATE QDTCNTL SET PROCESSMAX = 2, DLLTHRESHOLD = 1, QUERYTHRESHOLD = 1, CONTROLFLAGS = 0") != 0 ||
        LdbCommit() != 0) {
        std::fprintf(stderr, "search_bench: the library could not be built\n");
        return 1;
    }
    const std::string root = std::getenv("KQZROOT");
    std::printf("search library: %ld items, built in %.0f s\n", items,
                std::chrono::duration<double>(Clock::now() - t0).count());
    const long keys = std::max(1L, items / 10);
    std::vector<Shape> shapes = {
        {"indexed equality (10 rows)",
         {Cmp(LS_EXPR_EQ, 1)},
         false,
         [&](long i) { return std::vector<Value>{Text(bench::Padded("K", (i * 7919) % keys))}; },
         [](size_t) { return std::vector<int>{0}; }},
        {"range (100 rows)",
         {Cmp(LS_EXPR_BETWEEN, 5)},
         false,
         [&](long i) {
             const int32_t lo = static_cast<int32_t>((i * 104729) % std::max(1L, items - 100));
             return std::vector<Value>{Num(lo), Num(lo + 99)};
         },
         [](size_t) {
             return std::vector<int>{0, 1};
         }},
        {"LIKE prefix",
         {Cmp(LS_EXPR_LIKE, 2)},
         false,
         [&](long i) {
             return std::vector<Value>{Text(bench::Padded("P", (i * 7919) % keys * 10).substr(0, 7) + "%")};
         },
         [](size_t) { return std::vector<int>{0}; }},
        {"AND of two comparisons",
         {{LS_EXPR_AND, 0, 0, 0, 0, 0}, Cmp(LS_EXPR_EQ, 1), Cmp(LS_EXPR_GT, 6)},
         false,
         [&](long i) {
             return std::vector<Value>{Text(bench::Padded("K", (i * 7919) % keys)), Num(100)};
         },
         [](size_t) {
             return std::vector<int>{1, 2};
         }},
        {"case-insensitive equality",
         {Cmp(LS_EXPR_EQ, 3)},
         true,
         [&](long i) { return std::vector<Value>{Text(bench::Padded("NAME", (i * 7919) % items))}; },
         [](size_t) { return std::vector<int>{0}; }},
    };
    // The bare runs' connection, set up as the layer sets up its own: LIKE compares as
    // stored, so an index serves a prefix, and TRANSLATE is the layer's.
    sqlite3 *bare = nullptr;
    if (sqlite3_open_v2((root + "/DB/" + kServer + ".db").c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_exec(bare, "PRAGMA case_sensitive_like=ON;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(bare, "translate", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, BareTranslate,
                                nullptr, nullptr) != SQLITE_OK)
        return 1;
    // Per shape: the server's dynamic and compiled p95 (compiled -1 when it did not run compiled).
    std::map<std::string, std::pair<double, double>> serverFigures;
    bool met = true;

    // (1) Through the server.
    {
        setenv("LIB", KQZ_BENCH_ROOT_DLL, 1);
        benchserver::Program server;
        benchserver::Session c(kServer, 1);
        if (!server.Start(kServer) || !c.Open() ||
            !c.Exchange(
                chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')}), 2)) {
            std::fprintf(stderr, "search_bench: the server did not answer\n");
            return 1;
        }
        auto through = [&](const Shape &sh, long i, uint16_t compile, std::string *text) {
            const std::string block =
                chkit::Block({chkit::ViewSearchOrder(bench::kSearchView, Nodes(sh, i), 1, compile, 1000)});
            if (!c.Exchange(block, 1))
                std::abort();
            if (text)
                *text = ReplyText(c.Last()[0]);
        };
        auto measure = [&](const Shape &sh, uint16_t compile, bool *compiled) {
            std::vector<double> t;
            for (int i = 0; i < searches + searches / 10; ++i) {
                std::string text;
                const auto at = Clock::now();
                through(sh, i, compile, &text);
                if (i >= searches / 10)
                    t.push_back(std::chrono::duration<double>(Clock::now() - at).count());
                if (compiled)
                    *compiled = text == "Static Search";
            }
            return P95(t);
        };
        std::map<std::string, double> dynamic;
        for (const Shape &sh : shapes)
            if (!sh.translated)
                dynamic[sh.what] = measure(sh, 1, nullptr);
        // Every shape counted once, then the module asked for: one module with them all.
        for (const Shape &sh : shapes)
            if (!sh.translated)
                through(sh, 0, 0, nullptr);
        through(shapes[0], 0, 2, nullptr);
        const auto tb = Clock::now();
        std::string module;
        while ((module = BuiltModule()).empty() && Clock::now() - tb < std::chrono::seconds(300))
            DosSleep(100);
        if (module.empty()) {
            std::fprintf(stderr, "search_bench: the server built no view module\n");
            return 1;
        }
        std::printf("(1) through KQZOLLMN: view module %s built by the jobber\n", module.c_str());
        // Static queries 13 (the classes and views of a language) and 20 (the events of the
        // items in code and time ranges) per second, one order a block.
        auto small = [](int16_t v) { return chkit::QueryParam{500, std::string(reinterpret_cast<char *>(&v), 2)}; };
        auto chr = [](const char *v) { return chkit::QueryParam{452, v}; };
        const std::vector<std::pair<int32_t, std::vector<chkit::QueryParam>>> statics = {
            {13, {chr("ENU"), small(1), small(2)}},
            {20,
             {small(10), small(10), chr("@MIN"), chr("@MAX"), chr("2026-01-01-00.00.00.000000"),
              chr("2026-12-31-00.00.00.000000")}}};
        for (const auto &[number, params] : statics) {
            const std::string block = chkit::Block({chkit::StaticQueryOrder(number, 500, params)});
            long n = 0;
            const auto ts = Clock::now();
            bool ok = true;
            while (ok && Clock::now() - ts < std::chrono::seconds(2)) {
                ok = c.Exchange(block, 1);
                n += ok;
            }
            std::printf("    static query %d: %.0f per second%s\n", number,
                        n / std::chrono::duration<double>(Clock::now() - ts).count(), ok ? "" : " (refused)");
        }
        for (const Shape &sh : shapes) {
            if (sh.translated)
                continue;
            bool compiled = false;
            const double pc = measure(sh, 1, &compiled);
            serverFigures[sh.what] = {dynamic[sh.what], compiled ? pc : -1};
        }
    }

    // (2) In this process, and the bare figures.
    ULONG tables = 0;
    LS_SESSION_DATA s{};
    std::strcpy(s.szServerName, kServer);
    LLI_CONTROL_DATA control{};
    uint16_t a = 0, b = 0, c = 0, d = 0;
    char prefix[8];
    if (MemInitialize(0) == 0 || MemDefineMemoryGroup(MEM_GROUP_CREATE, kServer, 1u << 24) != 0 ||
        MemDefineMemoryUser(MEM_USER_JOIN) != 0 || MemSelectMemoryGroup(kServer) != 0 ||
        LLiCreateMemoryTables(kServer, &tables) != 0 ||
        LLsLoadMemoryTables(&s, kServer, "OKVCONFIG", &control, prefix, &a, &b, &c, &d) != 0) {
        std::fprintf(stderr, "search_bench: no catalogue tables\n");
        return 1;
    }
    s.control.usDllThreshold = 1;
    s.control.usQueryThreshold = 1;
    for (Shape &sh : shapes) {
        int32_t submit = 0;
        if (LLsRegisterStaticQuery(&s, bench::kSearchView, static_cast<uint16_t>(sh.entries.size()), 1,
                                   sh.entries.data(), &submit) != 0 ||
            LdbCommit() != 0 ||
            LLiFindQueryExpr(&s, static_cast<uint16_t>(sh.entries.size()), sh.entries.data(), &sh.expr) != 0) {
            std::fprintf(stderr, "search_bench: shape not registered: %s\n", sh.what);
            return 1;
        }
    }
    lljb::LoadedModules modules;
    const auto tb = Clock::now();
    lljb::LLsGenerateViewDLLs(&s, bench::kSearchView, modules);
    const std::string name = BuiltModule();
    if (name.empty()) {
        std::fprintf(stderr, "search_bench: the view module was not built\n");
        return 1;
    }
    std::printf("(2) in this process: view module %s built in %.1f s\n", name.c_str(),
                std::chrono::duration<double>(Clock::now() - tb).count());
    const std::string dir = root + "/" + kServer + "/DLL/";
    HMODULE module = 0;
    char fail[256] = {};
    if (DosLoadModule(fail, sizeof fail, (dir + name + ".so").c_str(), &module) != NO_ERROR) {
        std::fprintf(stderr, "search_bench: %s\n", fail);
        return 1;
    }
    sql::BindFile bind;
    std::string why;
    if (sql::ReadBindFile(dir + name + ".BND", bind, why) != 0) {
        std::fprintf(stderr, "search_bench: %s\n", why.c_str());
        return 1;
    }
    std::map<std::string, std::string> texts;
    for (const auto &st : bind.statements)
        texts[st.name] = st.text;

    // The in-process p95s (dynamic, compiled) of the indexed equality and the
    // case-insensitive equality.
    std::pair<double, double> equality{0, 0}, caseless{0, 0};
    std::printf("%-28s %6s %9s | %9s %9s | %9s %9s | %6s %6s\n", "shape (item ids)", "rows", "bare p95", "srv dyn",
                "srv comp", "dynamic", "compiled", "srv/b", "comp/d");
    for (const Shape &sh : shapes) {
        const std::string key = std::string(sh.translated ? "TCURSOR" : "CURSOR") + std::to_string(sh.expr) + "V1";
        const std::string &text = texts[key];
        char fn[LS_ENTRY_NAME_SIZE];
        LLsDeriveSearchFuncName(sh.expr, 1, fn);
        PFN p = nullptr;
        if (text.empty() || DosQueryProcAddr(module, 0, fn, &p) != NO_ERROR) {
            std::fprintf(stderr, "search_bench: no compiled search for %s\n", sh.what);
            return 1;
        }
        auto *search = reinterpret_cast<LS_VIEW_SEARCH *>(reinterpret_cast<void (*)()>(p));
        std::vector<double> tb2, td, tc;
        long rows = 0;
        for (int i = 0; i < searches + searches / 10; ++i) {
            const std::vector<Value> v = sh.values(i);
            const bool warm = i < searches / 10;
            auto time = [&](std::vector<double> &into, const std::function<long()> &run) {
                const auto t = Clock::now();
                rows = run();
                if (!warm)
                    into.push_back(std::chrono::duration<double>(Clock::now() - t).count());
            };
            time(tb2, [&] { return Bare(bare, text, v); });
            time(td, [&] { return Dynamic(text, v); });
            time(tc, [&] { return Compiled(search, sh.translated, v, sh.slots(v.size())); });
            (void)LdbCommit();
        }
        const double pb = P95(tb2), pd = P95(td), pc = P95(tc);
        const auto srv = serverFigures.find(sh.what);
        char sd[16] = "-", sc[16] = "-", ratio[16] = "-";
        if (srv != serverFigures.end()) {
            std::snprintf(sd, sizeof sd, "%.3fms", srv->second.first);
            if (srv->second.second >= 0)
                std::snprintf(sc, sizeof sc, "%.3fms", srv->second.second);
            const double worst = std::max(srv->second.first, srv->second.second);
            std::snprintf(ratio, sizeof ratio, "%.2f", worst / pb);
            met = met && srv->second.second >= 0 && worst <= 2 * pb && srv->second.second <= srv->second.first * 1.05;
        }
        std::printf("%-28s %6ld %7.3fms | %9s %9s | %7.3fms %7.3fms | %6s %6.2f\n", sh.what, rows, pb, sd, sc, pd, pc,
                    ratio, pc / pd);
        met = met && pc <= pd * 1.05;
        if (&sh == &shapes.front())
            equality = {pd, pc};
        if (sh.translated)
            caseless = {pd, pc};
    }
    std::printf("goals (server p95 <= 2x bare, compiled <= dynamic): %s\n", met ? "met" : "NOT met");
    const bool caselessMet = caseless.first <= 2 * equality.first && caseless.second <= 2 * equality.second;
    std::printf("goal (case-insensitive p95 <= 2x the indexed equality's p95, dynamic %.2fx, compiled %.2fx): %s\n",
                caseless.first / equality.first, caseless.second / equality.second, caselessMet ? "met" : "NOT met");
    sqlite3_close(bare);
    (void)DosFreeModule(module);
    modules.FreeAll();
    LLiDetachMemoryTables();
    while (MemTerminate() == 0) {
    }
    return 0;
}
