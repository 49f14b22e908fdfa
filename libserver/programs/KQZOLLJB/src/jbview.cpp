// The jobber's generation of view modules: it marks a view's module under
// way, writes the module's source from the static-query and query-expression
// tables while it holds both (so that the main program's consumer cannot
// change them meanwhile), builds the module without them, loads it and
// records the outcome in the view's bookkeeping at once (committed).
//
// A failed generation never takes away a valid module: the previous one stays
// loaded until the source is written, and its files go only once the new
// module has loaded.
#include "kqzlljbview.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllavt.h"
#include "kqzlli.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

namespace kqz::lljb {
namespace {

constexpr uint16_t kEvViewStarted = 10044, kEvViewEnded = 10029;
constexpr size_t kNameSize = 8;
constexpr uint32_t kTableWaitMs = 300000;

std::string Trimmed(const char *field, size_t width)
{
    std::string n(field, strnlen(field, width));
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    return n;
}

// The select list of one query type, described: 0 or 7403.
// The area holds every column a select list can have (the items table's and a
// view's hundred attributes), whatever the library's column limit: a search
// that returns more columns than the limit is refused when it runs, and the
// module serves the narrower query types of a wide view all the same.
constexpr int16_t kDescribeColumns = 1000;

int32_t Describe(int type, const std::string &view, std::vector<ViewColumn> &out)
{
    const int16_t limit = kDescribeColumns;
    std::vector<std::byte> area(static_cast<size_t>(LDB_SQLDA_SIZE(limit)));
    auto *sqlda = reinterpret_cast<LDB_SQLDA *>(area.data());
    const std::string text = ViewSelectText(type, view);
    const int32_t rc = LdbCreateDynamicCursor(text.c_str(), limit, sqlda);
    (void)LdbFetchDynamicQueryRow(3, sqlda);
    if (rc != 0 || sqlda->sqld > limit)
        return kRcViewDescribe;
    out.clear();
    for (int i = 0; i < sqlda->sqld; ++i) {
        const LDB_SQLVAR &v = sqlda->sqlvar[i];
        out.push_back(
            {v.sqltype, v.sqllen,
             Trimmed(v.sqlname.data, std::min<size_t>(sizeof v.sqlname.data,
                                                      static_cast<size_t>(std::max<int16_t>(v.sqlname.length, 0))))});
    }
    return 0;
}

// A stored shape as the printer reads it: nodes owned here, linked by address.
class StoredTree {
public:
    // 0, or 7401 when the shape is not stored.
    int32_t Load(LS_SESSION_DATA *s, int32_t exprId)
    {
        LS_EXPR_ENTRY entries[LS_EXPR_MAX_NODES];
        uint16_t n = 0;
        if (LLiQueryExprEntries(s, exprId, LS_EXPR_MAX_NODES, entries, &n) != 0 || n == 0 || n > LS_EXPR_MAX_NODES)
            return kRcViewNoQueries;
        size_t i = 0;
        root_ = Build(entries, n, i);
        if (!root_)
            return kRcViewNoQueries;
        root_->lExprId = exprId;
        return 0;
    }
    const LS_EXPR_NODE *Root() const { return root_; }

private:
    LS_EXPR_NODE *Build(const LS_EXPR_ENTRY *e, size_t n, size_t &i)
    {
        if (i >= n)
            return nullptr;
        const LS_EXPR_ENTRY &x = e[i++];
        LS_EXPR_NODE &node = nodes_.emplace_back();
        std::memset(&node, 0, sizeof node);
        node.usOperator = x.usOperator;
        if (x.usOperator == LS_EXPR_AND || x.usOperator == LS_EXPR_OR || x.usOperator == LS_EXPR_NOT) {
            node.pLeft = Build(e, n, i);
            if (!node.pLeft)
                return nullptr;
            if (x.usOperator != LS_EXPR_NOT && !(node.pRight = Build(e, n, i)))
                return nullptr;
            return &node;
        }
        node.lAttr = x.lAttrId;
        node.sAttrType = x.sAttrType;
        node.sValueType = x.sAttrType;
        node.usAttrLength = static_cast<uint16_t>(std::clamp<int32_t>(x.lAttrMaxSize, 0, UINT16_MAX));
        node.usValueScale = static_cast<uint16_t>(std::clamp<int32_t>(x.lAttrMinSize, 0, UINT16_MAX));
        node.lValue = -1;
        return &node;
    }
    std::deque<LS_EXPR_NODE> nodes_; // stable addresses
    LS_EXPR_NODE *root_ = nullptr;
};

std::string Server(const LS_SESSION_DATA *s)
{
    return std::string(s->szServerName, strnlen(s->szServerName, sizeof s->szServerName));
}

// Both tables' mutexes, static queries first, for the source writing.
class TablesHeld {
public:
    explicit TablesHeld(LS_SESSION_DATA *s) : s_(s)
    {
        statics_ = LLiLockMemoryTable(s, LS_TABLE_STATQRYS, "Static Queries") == 0;
        exprs_ = statics_ && LLiLockMemoryTable(s, LS_TABLE_QRYEXPR, "Query Exprs") == 0;
    }
    ~TablesHeld() { Release(); }
    TablesHeld(const TablesHeld &) = delete;
    TablesHeld &operator=(const TablesHeld &) = delete;
    bool Held() const { return statics_ && exprs_; }
    void Release()
    {
        if (exprs_)
            (void)LLiUnlockMemoryTable(s_, LS_TABLE_QRYEXPR, "Query Exprs");
        if (statics_)
            (void)LLiUnlockMemoryTable(s_, LS_TABLE_STATQRYS, "Static Queries");
        exprs_ = statics_ = false;
    }

private:
    LS_SESSION_DATA *s_;
    bool statics_ = false, exprs_ = false;
};

} // namespace

int32_t LLsWriteViewDLLSource(LS_SESSION_DATA *s, int16_t view, const std::string &dir, const std::string &module,
                              int32_t *missing)
{
    if (missing)
        *missing = 0;
    constexpr uint16_t kMaxQueries = 4096;
    std::vector<int32_t> ids(kMaxQueries);
    std::vector<uint16_t> uses(kMaxQueries);
    uint16_t n = 0;
    if (LLiQueryStaticQueries(s, view, kMaxQueries, ids.data(), uses.data(), &n) != 0)
        return kRcViewNotListed;
    if (n == 0)
        return kRcViewNoQueries;
    char viewName[16] = {};
    const std::string v = LLsDeriveAVTViewName(view, viewName);
    std::array<std::vector<ViewColumn>, kViewQueryTypes> columns;
    for (int type = 1; type <= kViewQueryTypes; ++type)
        if (const int32_t rc = Describe(type, v, columns[static_cast<size_t>(type - 1)]))
            return rc;
    const uint16_t inclusion = s->control.usQueryThreshold, threshold = s->control.usDllThreshold;
    std::vector<std::unique_ptr<StoredTree>> trees;
    std::vector<ViewSearch> searches;
    for (uint16_t i = 0; i < n && i < kMaxQueries; ++i) {
        if (uses[i] < inclusion)
            continue;
        // A query compiled into the module counts as often used, so the search keeps finding it.
        if (uses[i] < threshold) {
            (void)LdbUpdateStaticQueryUseCount(s, view, ids[i], static_cast<int16_t>(threshold));
            (void)LLiUpdateStaticQueryUse(s, view, ids[i], threshold);
        }
        auto tree = std::make_unique<StoredTree>();
        if (tree->Load(s, ids[i]) != 0) {
            if (missing)
                *missing = ids[i];
            return kRcViewNoQueries;
        }
        searches.push_back({ids[i], tree->Root()});
        trees.push_back(std::move(tree));
    }
    ViewModuleText text;
    if (const int32_t rc = GenerateViewModuleText(s, module, v, columns, searches, text))
        return rc;
    const std::string stem = dir + module;
    if (!WriteWhole(stem + ".cpp", text.source) || !kqz::sql::WriteBindFile(stem + ".BND", text.bind))
        return kRcGenWrite;
    return 0;
}

void LLsGenerateViewDLLs(LS_SESSION_DATA *s, int16_t only, LoadedModules &modules)
{
    char path[LLS_AVT_PATH_SIZE];
    const std::string dir = LLsGetAVTDLLPath(Server(s).c_str(), path, sizeof path);
    if (dir.empty())
        return;
    PrepareModuleDirectory(dir);
    int16_t last = -1;
    for (;;) {
        int16_t view = only, cls = 0, gen = 0, status = 0;
        int32_t secondary = 0;
        char dll[kNameSize + 1] = {}, prev[kNameSize + 1] = {}, viewName[19] = {};
        if (only > 0) {
            if (LdbSelectViewDLLInfo(s, only, &cls, &gen, &status, &secondary, dll, prev, viewName) != 0)
                return;
        } else if (LdbFindViewToBeWorked(s, &cls, &view, &gen, &status, &secondary, dll, prev, viewName) != 0) {
            return;
        }
        std::string name = Trimmed(dll, kNameSize), previous = Trimmed(prev, kNameSize);
        auto derived = [&] {
            char d[kNameSize + 1] = {};
            return std::string(LLsDeriveViewDLLName(view, gen, d));
        };
        if (only > 0) {
            // A valid module is followed by the next generation; a view that
            // never had one (status 0 without a name) starts at its own.
            if (status == 0 && !name.empty()) {
                previous = name;
                ++gen;
            }
            name = derived();
            if (LdbUpdateViewDLLInfo(s, 1, cls, view, gen, kRcBuilding, 0, name.c_str(), previous.c_str()) != 0)
                return;
        }
        // A view picked for its first module has no name yet.
        if (name.empty())
            name = derived();
        (void)LdbCommit();
        if (view == last || name.empty())
            return;
        last = view;
        auto record = [&](int32_t st, int32_t sec) {
            (void)LdbUpdateViewDLLInfo(s, 1, cls, view, gen, static_cast<int16_t>(st), sec, name.c_str(),
                                       previous.c_str());
            (void)LdbCommit();
        };
        auto ended = [&](int32_t st) {
            (void)LLsNotifyDLLStatus(s, kEvViewEnded, view, static_cast<int16_t>(st), name.c_str(), previous.c_str());
        };
        (void)LLsNotifyDLLStatus(s, kEvViewStarted, view, kRcBuilding, name.c_str(), previous.c_str());
        int32_t written = 0, missing = 0;
        {
            TablesHeld held(s);
            if (!held.Held()) {
                record(kRcTableBusy, 0);
                ended(kRcTableBusy);
                LLsReportDLLError(s, view, gen, kRcTableBusy, 0, name);
                if (only > 0)
                    return;
                continue;
            }
            const bool current =
                LLiTableClean(LLiGetMemTable(LS_TABLE_STATQRYS)) && LLiTableClean(LLiGetMemTable(LS_TABLE_QRYEXPR));
            written = current ? LLsWriteViewDLLSource(s, view, dir, name, &missing) : kRcViewTables;
            (void)LdbCommit();
        }
        if (written != 0) {
            record(written, written == kRcViewNoQueries ? missing : 0);
            ended(written);
            if (written != kRcViewTables)
                LLsReportDLLError(s, view, gen, written, missing, name);
            if (only > 0)
                return;
            continue;
        }
        const std::string old = modules.TakeView(view);
        const std::string oldName = old.empty() ? name : old;
        int32_t buildSecondary = 0;
        const int32_t built = LLsCreateDLL(s, &buildSecondary, dir, name);
        record(built, buildSecondary);
        if (built != 0) {
            LLsReportDLLError(s, view, gen, built, buildSecondary, name);
        } else if (modules.LoadView(s, view, name) && oldName != name) {
            // The old generation's files go only once the new module is loaded.
            std::error_code rm;
            if (std::filesystem::remove(dir + oldName + ".so", rm) && !rm)
                std::filesystem::remove(dir + oldName + ".BND", rm);
        }
        ended(built);
        if (only > 0)
            return;
    }
}

} // namespace kqz::lljb
