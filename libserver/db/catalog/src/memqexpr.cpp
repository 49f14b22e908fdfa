/*
 * Search shapes and static queries in memory (tables 5 and 6): their loaders,
 * the registration of one use of a shape on a view, and the lookups of the
 * view search and the module generator.
 *
 * Table 5 is 17 sorted lists, one per operator. Within a list a comparison is
 * ordered by its attribute, an AND or OR by its left and then its right
 * operand, a NOT by its operand; two nodes that compare equal are the same
 * shape. Since operands are themselves stored once, the offset of a node's
 * block stands for its whole subtree: shapes are compared by comparing
 * offsets, and a shape's common subtrees are shared nodes.
 *
 * The tables only ever grow between loads. Registration adds nodes and counts
 * while its caller holds both tables' mutexes; when it fails half-way the
 * caller rolls back and marks both tables stale, so what it added is never
 * read before the jobber has loaded both again from the database.
 */
#include "kqzlli.h"
#include "kqzprb.h"
#include "kqz/sql.h"
#include "memrec.h"
#include "memtables.h"

#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace kqz::lli;

namespace {

constexpr const char *kSource = "KQZPLLQX";
constexpr const char *kWhat = "Get Mem Tables";
// A load returns 7472 for a row whose operator is out of range or whose shape is already listed,
// and 7474 for an operand that cannot be resolved or a query that occurs twice for its view.
constexpr int16_t kOpenFailed = 7717, kFetchFailed = 7718, kNoGroupStorage = 7719, kNotListed = 7472,
                  kBadStoredNode = 7474;
// Registration failures.
constexpr int32_t kNoViewEntry = 7538, kViewNotListed = 7539, kCountNotWritten = 7540, kQueryNotInserted = 7541,
                  kNoNode = 7542, kNodeNotListed = 7543, kNoMaxId = 7544, kNodeNotInserted = 7545;
// The view status at which registration leaves *submit at 0, because a module for the view is
// already being made.
constexpr int16_t kModuleUnderWay = 7376;
// AND and OR take two operands and NOT takes one. They sit in the middle of the operator range, so
// a comparison cannot be recognised by a single bound.
constexpr uint16_t kAnd = 6, kOr = 7, kNot = 8;

// True for 1 to 5 and for 9 up to LS_EXPR_OPERATORS. An operator of 0 or beyond the range is
// neither a comparison, nor binary, nor NOT, which is how Parse comes to refuse it.
bool IsComparison(uint16_t op)
{
    return (op >= 1 && op <= 5) || (op >= 9 && op <= LS_EXPR_OPERATORS);
}

bool IsBinary(uint16_t op)
{
    return op == kAnd || op == kOr;
}

// An empty text is handed on as a null pointer. The other pointers refer into the caller's
// strings, which live until the call has returned.
void Report(int32_t msg, int32_t code, LS_SESSION_DATA *s, int line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {})
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    LLsPrbMSG(static_cast<ULONG>(msg), 1, static_cast<ULONG>(code), s, kSource, static_cast<ULONG>(line), p(a), p(b),
              p(c), nullptr);
}

// ---- table 5 -------------------------------------------------------------------------

// What orders a node in its list.
struct Key {
    // Which fields count depends on the operator: attr for a comparison, left for NOT, left and
    // right for AND and OR. Operand order matters, so "x AND y" and "y AND x" are two shapes with
    // two nodes.
    uint16_t op = 0;
    int32_t attr = 0;
    uint32_t left = 0, right = 0;
};

// Negative when the stored node sorts before the key, 0 when it is the same shape, positive when
// it sorts after. The operator itself is not compared, so the node must come from the list of
// k.op. Operands are ordered by offset, so the order of AND, OR and NOT nodes depends on where the
// blocks lie and holds for the current load, not across loads.
int Compare(const void *node, const Key &k)
{
    auto cmp = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
    if (IsComparison(k.op))
        return cmp(rec::Get32(node, rec::expr::kAttr), k.attr);
    if (int c = cmp(rec::GetU32(node, rec::expr::kLeft), k.left))
        return c;
    // For a NOT the left operand decides alone, so two equal left operands already mean the same
    // shape.
    return IsBinary(k.op) ? cmp(rec::GetU32(node, rec::expr::kRight), k.right) : 0;
}

// The heads are 4-byte offsets side by side: operator 1 is at byte 0, operator 6 at byte 20. The
// operator must be between 1 and LS_EXPR_OPERATORS, because 0 would wrap the unsigned subtraction;
// callers check this through Parse or the row check of the loader.
std::byte *HeadOf(std::byte *heads, uint16_t op)
{
    return heads + (op - 1u) * 4u;
}

// The node of that key in its list; 0 when there is none.
uint32_t FindNode(std::byte *heads, const Key &k)
{
    for (uint32_t off = rec::GetU32(HeadOf(heads, k.op), 0); off != 0;) {
        const void *n = GroupAt(off);
        if (!n)
            return 0;
        const int c = Compare(n, k);
        if (c == 0)
            return off;
        // The list ascends, so once a node sorts after the key no later one can match.
        if (c > 0)
            return 0;
        off = rec::GetU32(n, rec::expr::kLink);
    }
    return 0;
}

// Links a node into its list in order: false when its key is there already.
bool InsertNode(std::byte *heads, void *node, const Key &k)
{
    // prevWord is the word that will have to point to the new node: first the list head, then the
    // link word of the last node that sorts before the key. An empty list therefore needs no
    // special case.
    std::byte *prevWord = HeadOf(heads, k.op);
    for (uint32_t off = rec::GetU32(prevWord, 0); off != 0;) {
        auto *n = static_cast<std::byte *>(GroupAt(off));
        if (!n)
            return false;
        const int c = Compare(n, k);
        if (c == 0)
            return false;
        if (c > 0)
            break;
        prevWord = n + rec::expr::kLink;
        off = rec::GetU32(n, rec::expr::kLink);
    }
    // The new node takes over the old successor before the predecessor is pointed at it; the other
    // way round the rest of the list would be lost. With attributes 3 and 9 listed and 5 to
    // insert, 5 gets the link to 9 and then 3 gets the link to 5.
    rec::Put32(node, rec::expr::kLink, rec::GetU32(prevWord, 0));
    rec::Put32(prevWord, 0, MemOffset(node));
    return true;
}

// Frees a whole chain and leaves its head word at 0. With inner set, each node also owns a chain
// of queries whose head word lies at that byte of the node, and this is freed before the node;
// inner 0 means there is none.
void FreeChain(std::byte *headWord, std::size_t link, std::size_t inner = 0)
{
    for (uint32_t off = rec::GetU32(headWord, 0); off != 0;) {
        auto *n = static_cast<std::byte *>(GroupAt(off));
        if (!n)
            break;
        // The link has to be read while the node still exists, since the block is given back
        // further down.
        off = rec::GetU32(n, link);
        if (inner)
            FreeChain(n + inner, rec::squery::kLink);
        MemFree(n);
    }
    rec::Put32(headWord, 0, 0);
}

// A node block for a shape's node, filled but not linked; null without storage.
struct NodeValues {
    Key key;
    // Stays 0 for a new shape until its database row is inserted. The loader knows it from the row
    // beforehand.
    int32_t id = 0;
    int32_t second = 0;
    int16_t type = 0;
    int32_t min = 0, max = 0;
};
void *MakeNode(const NodeValues &v)
{
    void *n = MemMalloc(rec::expr::kSize);
    if (!n)
        return nullptr;
    // Zeroing also sets the link word to 0, so a node that is not yet in a list points nowhere.
    std::memset(n, 0, rec::expr::kSize);
    rec::Put32(n, rec::expr::kId, v.id);
    rec::Put16(n, rec::expr::kOp, v.key.op);
    rec::Put32(n, rec::expr::kLeft, v.key.left);
    rec::Put32(n, rec::expr::kRight, v.key.right);
    // Inner nodes store attribute 0, whatever the key holds.
    rec::Put32(n, rec::expr::kAttr, IsComparison(v.key.op) ? v.key.attr : 0);
    rec::Put16(n, rec::expr::kType, v.type);
    rec::Put32(n, rec::expr::kMax, v.max);
    rec::Put32(n, rec::expr::kMin, v.min);
    rec::Put32(n, rec::expr::kSecond, v.second);
    return n;
}

// An attribute's definition as a stored comparison keeps it; zero when it has none.
void AttrDefs(LS_SESSION_DATA *s, int32_t attr, NodeValues &v)
{
    int16_t type = 0;
    int32_t min = 0, max = 0;
    // The select takes a 16-bit id, so an attribute outside 1 to 32767 is not looked up at all
    // instead of being cut down to some other id. A failed select is not an error either: type and
    // sizes stay 0 and the node is stored without them.
    if (attr > 0 && attr <= INT16_MAX && LdbSelectAttrDefs(s, static_cast<int16_t>(attr), &type, &min, &max) == 0) {
        v.type = type;
        v.min = min;
        v.max = max;
    }
}

// ---- table 6 -------------------------------------------------------------------------

// The entry of the key in a sorted chain (view entries by view, queries by
// expression id); *prevWord the link word to insert a new one after.
template <typename T>
std::byte *FindIn(std::byte *headWord, std::size_t keyAt, T key, std::byte **prevWord = nullptr)
{
    // The head word can stand in for an entry here because in both kinds of entry the link is the
    // first word, at offset 0.
    std::byte *prev = headWord;
    for (uint32_t off = rec::GetU32(headWord, 0); off != 0;) {
        auto *e = static_cast<std::byte *>(GroupAt(off));
        if (!e)
            break;
        // The width of T selects the read: view numbers are 16-bit fields, expression ids 32-bit
        // ones.
        const T k = sizeof(T) == 2 ? static_cast<T>(rec::Get16(e, keyAt)) : static_cast<T>(rec::Get32(e, keyAt));
        if (k == key)
            return e;
        // Keys ascend, so the search ends at the first larger one and prev is where a new entry
        // belongs. In a chain 3, 7 the key 5 stops at 7 and leaves prev at 3.
        if (k > key)
            break;
        prev = e; // the link word leads both kinds of entry
        off = rec::GetU32(e, 0);
    }
    // Set only on a miss; when the entry is found the caller's pointer keeps its former value, so
    // it must not be used for linking then.
    if (prevWord)
        *prevWord = prev;
    return nullptr;
}

// prevWord must be the word FindIn returned for this key, with no insertion into the chain in
// between; otherwise the ascending order that FindIn relies on breaks.
void LinkAfter(std::byte *prevWord, void *entry)
{
    rec::Put32(entry, 0, rec::GetU32(prevWord, 0));
    rec::Put32(prevWord, 0, MemOffset(entry));
}

// Null stands both for a view without an entry and for a table without an anchor. In the latter
// case *prevWord is left untouched, so a caller that wants to insert must have checked the anchor
// first.
std::byte *ViewEntry(int16_t view, std::byte **prevWord = nullptr)
{
    std::byte *head = StaticQueryHead();
    return head ? FindIn<int16_t>(head, rec::sview::kView, view, prevWord) : nullptr;
}

// The queries of a view hang on a head word inside its entry, so for an empty list or a smallest
// id *prevWord points into the view entry itself.
std::byte *QueryEntry(std::byte *viewEntry, int32_t expr, std::byte **prevWord = nullptr)
{
    return FindIn<int32_t>(viewEntry + rec::sview::kList, rec::squery::kExpr, expr, prevWord);
}

// A zeroed entry of table 6; null without storage.
std::byte *NewEntry(std::size_t size)
{
    auto *e = static_cast<std::byte *>(MemMalloc(static_cast<ULONG>(size)));
    if (e)
        std::memset(e, 0, size);
    return e;
}

// A view's entry linked after the word prevWord (as ViewEntry found it); null without storage.
std::byte *AddViewEntry(int16_t view, std::byte *prevWord)
{
    std::byte *v = NewEntry(rec::sview::kSize);
    if (!v)
        return nullptr;
    rec::Put16(v, rec::sview::kView, view);
    LinkAfter(prevWord, v);
    return v;
}

// A loader's frame: the table's mutex, its anchor and the generation the load
// stands for; Done records the load and commits. rc() is not 0 when the load
// cannot start.
class TableLoad {
public:
    // The hold is a member, so the mutex is requested before the body runs and belongs to the
    // object for as long as the load lasts. BeginLoad comes last and is reached only with the
    // anchor found and the mutex held.
    TableLoad(int table, std::byte *(*anchor)()) : table_(table), hold_(table, kWhat)
    {
        if (!Attached() || !(anchor_ = anchor()))
            rc_ = LLI_NO_TABLES;
        else if (hold_.rc() != 0)
            rc_ = LLI_TABLE_BUSY;
        else
            generation_ = BeginLoad(table);
    }
    int16_t rc() const { return rc_; }
    std::byte *anchor() const { return anchor_; }
    // To be called only after the last row is in place. A loader that returns early skips it, so a
    // half-filled table is not recorded as loaded.
    void Done()
    {
        SetLoaded(table_, generation_);
        LdbCommit();
    }

private:
    int table_;
    Hold hold_;
    std::byte *anchor_ = nullptr;
    int16_t rc_ = 0;
    uint64_t generation_ = 0;
};

// ---- lookups --------------------------------------------------------------------------

// Both tables current and held for a lookup: the mutexes (the caller may hold them).
class Both {
public:
    // Members are initialised in the order of their declaration, so the mutex of table 6 is
    // requested before that of table 5. Code that takes both should keep this order, or two
    // sessions can wait for each other.
    Both()
        : statics_(LS_TABLE_STATQRYS, "Static Queries", LLI_WAIT_LOOKUP),
          exprs_(LS_TABLE_QRYEXPR, "Query Exprs", LLI_WAIT_LOOKUP)
    {
    }
    bool ok() const
    {
        // Holding the mutexes is not enough: a table may be held and still be out of date, so both
        // are also checked for being current. The lookups answer LS_RC_EXPR_NONE when this fails,
        // just as for an entry that is missing.
        return Attached() && statics_.rc() == 0 && exprs_.rc() == 0 && TableCurrent(LS_TABLE_STATQRYS) &&
               TableCurrent(LS_TABLE_QRYEXPR);
    }

private:
    Hold statics_, exprs_;
};

// A prefix list parsed into local nodes: parse from index i, the node's index in out.
struct Local {
    LS_EXPR_ENTRY entry{};
    // Indexes into the vector of Local nodes; -1 means there is no such operand.
    int left = -1, right = -1;
};
// Takes one subtree and leaves i behind its last entry. A node is appended before its operands, so
// the root has index 0 and operands have higher indexes than their parent, which LLiFindQueryExpr
// depends on. For AND, comparison, comparison the nodes are 0, 1 and 2, and node 0 gets left 1 and
// right 2.
int32_t Parse(uint16_t count, const LS_EXPR_ENTRY *entries, uint16_t &i, std::vector<Local> &out, int *at)
{
    if (i >= count || out.size() >= LS_EXPR_MAX_NODES)
        return LS_RC_EXPR_MALFORMED;
    const LS_EXPR_ENTRY &e = entries[i++];
    const int me = static_cast<int>(out.size());
    out.push_back(Local{e});
    *at = me;
    // The number of entries still unread. Each operand needs at least one, so a list that is too
    // short is refused before descending.
    const uint16_t left = count - i;
    if (IsComparison(e.usOperator))
        return 0;
    if (IsBinary(e.usOperator)) {
        if (left < 2)
            return LS_RC_EXPR_MALFORMED;
        int l = -1, r = -1;
        if (int32_t rc = Parse(count, entries, i, out, &l))
            return rc;
        if (int32_t rc = Parse(count, entries, i, out, &r))
            return rc;
        // Written through the index, not through a reference taken earlier, because the recursive
        // calls append to the vector and may move its elements.
        out[me].left = l;
        out[me].right = r;
        return 0;
    }
    if (e.usOperator == kNot) {
        if (left < 1)
            return LS_RC_EXPR_MALFORMED;
        int l = -1;
        if (int32_t rc = Parse(count, entries, i, out, &l))
            return rc;
        out[me].left = l;
        return 0;
    }
    return LS_RC_EXPR_MALFORMED;
}

int32_t ParseAll(uint16_t count, const LS_EXPR_ENTRY *entries, std::vector<Local> &out)
{
    if (!entries || count == 0 || count > LS_EXPR_MAX_NODES)
        return LS_RC_EXPR_MALFORMED;
    out.reserve(count);
    uint16_t i = 0;
    int root = -1;
    return Parse(count, entries, i, out, &root);
}

// A stored shape's nodes into a prefix list.
void Unfold(uint32_t off, std::vector<LS_EXPR_ENTRY> &out, int depth = 0)
{
    const void *n = GroupAt(off);
    // The depth limit ends the descent even if the stored links should form a loop.
    if (!n || depth > LS_EXPR_MAX_NODES * 4)
        return;
    LS_EXPR_ENTRY e{};
    e.usOperator = static_cast<uint16_t>(rec::Get16(n, rec::expr::kOp));
    const bool leaf = IsComparison(e.usOperator);
    e.lAttrId = leaf ? rec::Get32(n, rec::expr::kAttr) : 0;
    // Reported as -1 for each comparison without reading the stored field, so a shape looks the
    // same whether it was registered here or loaded from the database, where the loader sets -1.
    e.lSecondAttrId = leaf ? -1 : 0;
    e.sAttrType = rec::Get16(n, rec::expr::kType);
    e.lAttrMinSize = rec::Get32(n, rec::expr::kMin);
    e.lAttrMaxSize = rec::Get32(n, rec::expr::kMax);
    out.push_back(e);
    if (leaf)
        return;
    // Operands follow their parent, left before right, which is the order Parse reads. A subtree
    // shared by two parents is written out once for each of them, so the list can be longer than
    // the number of stored nodes.
    Unfold(rec::GetU32(n, rec::expr::kLeft), out, depth + 1);
    if (IsBinary(e.usOperator))
        Unfold(rec::GetU32(n, rec::expr::kRight), out, depth + 1);
}

// The stored node of the expression id; 0 when none.
uint32_t NodeOfId(int32_t id)
{
    std::byte *heads = ExprListHeads();
    if (!heads || id <= 0)
        return 0;
    // The lists are ordered by shape and not by id, so each of them has to be walked to its end.
    // An offset that leads nowhere ends one list and the search goes on with the next operator.
    for (uint16_t op = 1; op <= LS_EXPR_OPERATORS; ++op)
        for (uint32_t off = rec::GetU32(HeadOf(heads, op), 0); off != 0;) {
            const void *n = GroupAt(off);
            if (!n)
                break;
            if (rec::Get32(n, rec::expr::kId) == id)
                return off;
            off = rec::GetU32(n, rec::expr::kLink);
        }
    return 0;
}

// ---- registration ---------------------------------------------------------------------

class Registration {
public:
    Registration(LS_SESSION_DATA *s, std::byte *heads) : s_(s), heads_(heads) {}
    // The stored node of local node k, stored now when the shape is new: its offset in *at.
    int32_t Store(std::vector<Local> &nodes, int k, uint32_t *at);

private:
    LS_SESSION_DATA *s_;
    std::byte *heads_;
};

int32_t Registration::Store(std::vector<Local> &nodes, int k, uint32_t *at)
{
    const Local &n = nodes[static_cast<size_t>(k)];
    NodeValues v;
    v.key.op = n.entry.usOperator;
    uint32_t left = 0, right = 0;
    // Operands are stored first because their offsets are the key of this node. Until they are
    // known it cannot be told whether the shape exists already.
    if (n.left >= 0)
        if (int32_t rc = Store(nodes, n.left, &left))
            return rc;
    if (n.right >= 0)
        if (int32_t rc = Store(nodes, n.right, &right))
            return rc;
    if (IsComparison(v.key.op)) {
        v.key.attr = n.entry.lAttrId;
        v.second = n.entry.lSecondAttrId;
        AttrDefs(s_, v.key.attr, v);
    } else {
        v.key.left = left;
        v.key.right = right;
    }
    // A known shape costs no database access: neither an id nor a row is needed, and its offset
    // serves the parent at once.
    if (uint32_t found = FindNode(heads_, v.key)) {
        *at = found;
        return 0;
    }
    void *node = MakeNode(v);
    if (!node) {
        Report(kNoNode, 0, s_, __LINE__, "MemMalloc");
        return kNoNode;
    }
    if (!InsertNode(heads_, node, v.key)) {
        MemFree(node);
        Report(kNodeNotListed, 0, s_, __LINE__, "Query Exprs");
        return kNodeNotListed;
    }
    // Noted directly after linking, before the database steps that can still fail, since the list
    // has changed from here on.
    NoteInPlace(LS_TABLE_QRYEXPR);
    int32_t max = 0;
    const int32_t sql = LdbSelectMaxQueryExprID(s_, &max);
    // -305 is accepted as "no id yet" and makes the first id 1. The maximum is read anew for each
    // node, after its operands were inserted: with an empty table, an AND of two different new
    // comparisons gives the comparisons 1 and 2 and the AND 3.
    if (sql != 0 && sql != -305) {
        Report(kNoMaxId, sql, s_, __LINE__, "SELECT MAX", std::to_string(sql));
        return kNoMaxId;
    }
    const int32_t id = sql == -305 ? 1 : max + 1;
    auto idOf = [](uint32_t off) { return off ? rec::Get32(GroupAt(off), rec::expr::kId) : 0; };
    int32_t ins = 0;
    // Each value is preceded by a flag, 1 when it is given. The null flags of a fetched row mean
    // the opposite: there a value other than 0 says the column is empty. Operands go to the
    // database as ids, since offsets mean nothing outside this memory.
    if (IsComparison(v.key.op))
        ins = LdbInsertQueryExpr(s_, id, static_cast<int16_t>(v.key.op), 1, static_cast<int16_t>(v.key.attr), 0, 0, 0,
                                 0, 0, 0);
    else
        ins = LdbInsertQueryExpr(s_, id, static_cast<int16_t>(v.key.op), 0, 0, 1, idOf(left), 0, 0,
                                 IsBinary(v.key.op) ? 1 : 0, idOf(right));
    if (ins != 0) {
        Report(kNodeNotInserted, ins, s_, __LINE__, "INSERT", std::to_string(ins));
        return kNodeNotInserted;
    }
    // The id goes into the node only after its row exists. Parents read it through idOf, so it
    // must be set before this call returns.
    rec::Put32(node, rec::expr::kId, id);
    *at = MemOffset(node);
    return 0;
}

} // namespace

extern "C" {

int16_t LLsLoadMemQueryExprs(LS_SESSION_DATA *s)
{
    TableLoad load(LS_TABLE_QRYEXPR, ExprListHeads);
    if (load.rc())
        return load.rc();
    // The old nodes go before the cursor is opened, so a load that fails later leaves the lists
    // empty or partly filled, not with their former content.
    std::byte *heads = load.anchor();
    for (uint16_t op = 1; op <= LS_EXPR_OPERATORS; ++op)
        FreeChain(HeadOf(heads, op), rec::expr::kLink);

    struct Row {
        int16_t op;
        int32_t id;
        int32_t null1, null2, null3, null4;
        int16_t small1, small2;
        int32_t large1, large2;
    };
    std::vector<Row> rows;
    Row r{};
    auto fetch = [&](int16_t mode) {
        return LdbFetchQueryExprRow(s, mode, &r.op, &r.id, &r.null1, &r.small1, &r.null2, &r.large1, &r.null3,
                                    &r.small2, &r.null4, &r.large2);
    };
    int32_t rc = fetch(1);
    if (rc != 0) {
        Report(kOpenFailed, rc, s, __LINE__, kWhat, "QUERYEXPRS", "OPENCURSOR");
        return kOpenFailed;
    }
    // All rows are collected before nodes are built, because an inner node can come before its
    // operands. From here on the vector must not change: pending keeps pointers into it.
    while ((rc = fetch(2)) == 0)
        rows.push_back(r);
    (void)fetch(3);
    if (rc != kqz::sql::kNotFound) {
        Report(kFetchFailed, rc, s, __LINE__, kWhat, "QUERYEXPRS", "FETCH");
        LdbCommit();
        return kFetchFailed;
    }
    auto fail = [&](int16_t code, int32_t id, int line) {
        Report(code, id, s, line, kWhat, "QUERYEXPRS", std::to_string(id));
        LdbCommit();
        return code;
    };
    // Comparisons first; inner nodes once their operands are stored.
    std::unordered_map<int32_t, uint32_t> stored;
    std::unordered_map<int32_t, const Row *> pending;
    for (const Row &row : rows) {
        const auto op = static_cast<uint16_t>(row.op);
        // Checked before the operator is used to find a list head, which would otherwise lie
        // outside the array.
        if (op < 1 || op > LS_EXPR_OPERATORS)
            return fail(kNotListed, row.id, __LINE__);
        if (!IsComparison(op)) {
            pending.emplace(row.id, &row);
            continue;
        }
        NodeValues v;
        v.key.op = op;
        v.key.attr = row.small1; // the 16-bit column, sign-extended
        v.id = row.id;
        v.second = -1;
        AttrDefs(s, v.key.attr, v);
        void *n = MakeNode(v);
        if (!n)
            return fail(kNoGroupStorage, row.id, __LINE__);
        // Fails when two rows describe the same comparison. One shape has one id, so the load is
        // given up instead of choosing between them.
        if (!InsertNode(heads, n, v.key)) {
            MemFree(n);
            return fail(kNotListed, row.id, __LINE__);
        }
        stored.emplace(row.id, MemOffset(n));
    }
    // Ids whose resolution has begun; none is taken out again. Finished ones are found in stored
    // first, so meeting an id here a second time means it depends on itself. A row 4 that is NOT
    // of 4 enters 4, asks for 4 as its operand, and is refused.
    std::unordered_set<int32_t> resolving;
    // The stored node of an id, storing its operands first: 0 and *at, or the code.
    std::function<int16_t(int32_t, uint32_t *)> resolve = [&](int32_t id, uint32_t *at) -> int16_t {
        if (auto it = stored.find(id); it != stored.end()) {
            *at = it->second;
            return 0;
        }
        auto p = pending.find(id);
        if (p == pending.end() || !resolving.insert(id).second)
            return kBadStoredNode;
        const Row &row = *p->second;
        NodeValues v;
        v.key.op = static_cast<uint16_t>(row.op);
        v.id = id;
        // The left operand must be there for each inner node, the right one only for AND and OR.
        // Both calls write offsets into the key, so they have to come before the node is made and
        // inserted.
        if (row.null2 || resolve(row.large1, &v.key.left) != 0)
            return kBadStoredNode;
        if (IsBinary(v.key.op) && (row.null4 || resolve(row.large2, &v.key.right) != 0))
            return kBadStoredNode;
        void *n = MakeNode(v);
        if (!n)
            return kNoGroupStorage;
        if (!InsertNode(heads, n, v.key)) {
            MemFree(n);
            return kNotListed;
        }
        stored.emplace(id, MemOffset(n));
        *at = MemOffset(n);
        return 0;
    };
    // The map has no useful order, and none is needed: an id already stored as somebody's operand
    // returns at once.
    for (const auto &[id, row] : pending) {
        uint32_t at = 0;
        if (int16_t bad = resolve(id, &at))
            return fail(bad, id, __LINE__);
    }
    load.Done();
    return 0;
}

int16_t LLsLoadMemStaticQueries(LS_SESSION_DATA *s)
{
    TableLoad load(LS_TABLE_STATQRYS, StaticQueryHead);
    if (load.rc())
        return load.rc();
    std::byte *head = load.anchor();
    // Each view entry owns its list of queries, so the inner chain is freed along with it.
    FreeChain(head, rec::sview::kLink, rec::sview::kList);
    int16_t view = 0, uses = 0;
    int32_t expr = 0;
    int32_t rc = LdbFetchStaticQueriesRow(s, 1, &view, &expr, &uses);
    if (rc != 0) {
        Report(kOpenFailed, rc, s, __LINE__, kWhat, "STATICQUERIES", "OPENCURSOR");
        return kOpenFailed;
    }
    int16_t bad = 0;
    while (bad == 0 && (rc = LdbFetchStaticQueriesRow(s, 2, &view, &expr, &uses)) == 0) {
        std::byte *prev = nullptr;
        // One variable serves both searches. A miss here sets it for linking the view, and the
        // QueryEntry call below sets it anew for linking the query in that view's list.
        std::byte *v = ViewEntry(view, &prev);
        if (!v && !(v = AddViewEntry(view, prev))) {
            bad = kNoGroupStorage;
            break;
        }
        // A view and expression pair may occur once. A second row for it ends the load, since
        // there would be two counts for one query.
        if (QueryEntry(v, expr, &prev)) {
            bad = kBadStoredNode;
            break;
        }
        std::byte *q = NewEntry(rec::squery::kSize);
        if (!q) {
            bad = kNoGroupStorage;
            break;
        }
        rec::Put32(q, rec::squery::kExpr, expr);
        rec::Put16(q, rec::squery::kUses, uses);
        LinkAfter(prev, q);
    }
    (void)LdbFetchStaticQueriesRow(s, 3, nullptr, nullptr, nullptr);
    // The normal end is "not found" from the fetch with bad still 0. When bad is set the last
    // fetch had succeeded, so the expression id is reported in place of its return code.
    if (bad != 0 || rc != kqz::sql::kNotFound) {
        const int16_t code = bad ? bad : kFetchFailed;
        Report(code, bad ? expr : rc, s, __LINE__, kWhat, "STATICQUERIES", "FETCH");
        LdbCommit();
        return code;
    }
    load.Done();
    return 0;
}

// Parses the list, finds or stores its nodes, then counts the use in memory and in the database.
// Mode 2 puts the count at the threshold and asks for a module at once, mode 3 asks when the count
// reaches the threshold, and other modes just count. The caller must hold the mutexes of both
// tables, as none is taken here.
int32_t LLsRegisterStaticQuery(LS_SESSION_DATA *s, int16_t view, uint16_t count, uint16_t mode,
                               const LS_EXPR_ENTRY *entries, int32_t *submit)
{
    if (submit)
        *submit = 0;
    std::byte *heads = ExprListHeads();
    std::byte *viewHead = StaticQueryHead();
    if (!s || !heads || !viewHead)
        return LLI_NO_TABLES;
    std::vector<Local> nodes;
    if (int32_t rc = ParseAll(count, entries, nodes)) {
        Report(rc, count, s, __LINE__, "Register", std::to_string(view));
        return rc;
    }
    uint32_t root = 0;
    // Node 0 is the root, so this stores the whole shape.
    if (int32_t rc = Registration(s, heads).Store(nodes, 0, &root))
        return rc;
    const int32_t expr = rec::Get32(GroupAt(root), rec::expr::kId);

    const uint16_t threshold = s->control.usDllThreshold;
    std::byte *prev = nullptr;
    std::byte *v = ViewEntry(view, &prev);
    if (!v) {
        int16_t cls = 0;
        // A view is given an entry only if the database knows it. This is asked on its first
        // query; later ones find the entry and skip the select.
        if (LdbSelectViewClassID(s, view, &cls) != 0) {
            Report(LS_RC_EXPR_NO_VIEW, view, s, __LINE__, std::to_string(view));
            return LS_RC_EXPR_NO_VIEW;
        }
        if (!(v = AddViewEntry(view, prev))) {
            Report(kNoViewEntry, 0, s, __LINE__, "MemMalloc");
            return kNoViewEntry;
        }
        NoteInPlace(LS_TABLE_STATQRYS);
    }
    uint16_t uses = 0;
    std::byte *q = QueryEntry(v, expr, &prev);
    if (!q) {
        if (!(q = NewEntry(rec::squery::kSize))) {
            Report(kNoViewEntry, 0, s, __LINE__, "MemMalloc");
            return kNoViewEntry;
        }
        uses = mode == 2 ? threshold : 1;
        rec::Put32(q, rec::squery::kExpr, expr);
        rec::Put16(q, rec::squery::kUses, uses);
        LinkAfter(prev, q);
        NoteInPlace(LS_TABLE_STATQRYS);
        if (int32_t sql = LdbInsertStaticQueries(s, view, expr, static_cast<int16_t>(uses))) {
            Report(kQueryNotInserted, sql, s, __LINE__, "INSERT", std::to_string(sql));
            return kQueryNotInserted;
        }
    } else {
        // The count is kept in a 16-bit field and read back as unsigned: 40000 is stored as -25536
        // and comes back as 40000.
        const auto was = static_cast<uint16_t>(rec::Get16(q, rec::squery::kUses));
        if (mode == 2)
            uses = was == threshold ? static_cast<uint16_t>(threshold + 1) : threshold;
        else
            uses = was == UINT16_MAX ? was : static_cast<uint16_t>(was + 1);
        rec::Put16(q, rec::squery::kUses, uses);
        NoteInPlace(LS_TABLE_STATQRYS);
        // Past the threshold the count only matters in memory.
        if (uses <= threshold)
            if (int32_t sql = LdbUpdateStaticQueryUseCount(s, view, expr, static_cast<int16_t>(uses))) {
                Report(kCountNotWritten, sql, s, __LINE__, "UPDATE", std::to_string(sql));
                return kCountNotWritten;
            }
    }
    // Tested for equality, not for "at least": in mode 3 the request is raised by the one use that
    // reaches the threshold and not by those after it.
    const bool ask = mode == 2 || (mode == 3 && uses == threshold);
    if (ask && submit) {
        int16_t cls = 0, gen = 0, status = 0;
        int32_t secondary = 0;
        char name[9] = {}, prevName[9] = {}, viewName[19] = {};
        const int32_t sql = LdbSelectViewDLLInfo(s, view, &cls, &gen, &status, &secondary, name, prevName, viewName);
        *submit = sql != 0 || status != kModuleUnderWay ? 1 : 0;
    }
    return 0;
}

// Searches without storing anything. The list is parsed before the mutexes are taken, so a
// malformed one is refused with its own code even when the tables are not available.
int32_t LLiFindQueryExpr(LS_SESSION_DATA *, uint16_t count, const LS_EXPR_ENTRY *entries, int32_t *exprId)
{
    std::vector<Local> nodes;
    if (int32_t rc = ParseAll(count, entries, nodes))
        return rc;
    Both held;
    std::byte *heads = ExprListHeads();
    if (!held.ok() || !heads)
        return LS_RC_EXPR_NONE;
    // Bottom-up: the operands' stored nodes make the key of their parent.
    std::vector<uint32_t> at(nodes.size(), 0);
    // Operands have higher indexes than their parent, so going from the last node to the first has
    // their offsets ready when the parent's key is built. The first node not found ends the
    // search, since no stored shape can contain it.
    for (size_t k = nodes.size(); k-- > 0;) {
        const Local &n = nodes[k];
        Key key;
        key.op = n.entry.usOperator;
        if (IsComparison(key.op))
            key.attr = n.entry.lAttrId;
        key.left = n.left >= 0 ? at[static_cast<size_t>(n.left)] : 0;
        key.right = n.right >= 0 ? at[static_cast<size_t>(n.right)] : 0;
        if ((n.left >= 0 && key.left == 0) || (n.right >= 0 && key.right == 0) || !(at[k] = FindNode(heads, key)))
            return LS_RC_EXPR_NONE;
    }
    if (exprId)
        *exprId = rec::Get32(GroupAt(at[0]), rec::expr::kId);
    return 0;
}

int32_t LLiQueryExprEntries(LS_SESSION_DATA *, int32_t exprId, uint16_t capacity, LS_EXPR_ENTRY *entries,
                            uint16_t *count)
{
    Both held;
    if (!held.ok())
        return LS_RC_EXPR_NONE;
    const uint32_t node = NodeOfId(exprId);
    if (!node)
        return LS_RC_EXPR_NONE;
    std::vector<LS_EXPR_ENTRY> list;
    Unfold(node, list);
    // Copies at most capacity entries, but *count gets the full length. With 5 entries and room
    // for 3, three are copied and 5 is returned, which tells the caller how much room to bring;
    // entries may be null to ask for the length alone.
    for (size_t i = 0; entries && i < list.size() && i < capacity; ++i)
        entries[i] = list[i];
    if (count)
        *count = static_cast<uint16_t>(list.size());
    return 0;
}

int32_t LLiSelectStaticQuery(LS_SESSION_DATA *, int16_t view, int32_t exprId, uint16_t *uses)
{
    Both held;
    if (!held.ok())
        return LS_RC_EXPR_NONE;
    std::byte *v = ViewEntry(view);
    std::byte *q = v ? QueryEntry(v, exprId) : nullptr;
    if (!q)
        return LS_RC_EXPR_NONE;
    if (uses)
        *uses = static_cast<uint16_t>(rec::Get16(q, rec::squery::kUses));
    return 0;
}

int32_t LLiQueryStaticQueries(LS_SESSION_DATA *, int16_t view, uint16_t capacity, int32_t *exprIds, uint16_t *uses,
                              uint16_t *count)
{
    // Cleared first, so the caller reads 0 on each return that finds nothing.
    if (count)
        *count = 0;
    Both held;
    if (!held.ok())
        return LS_RC_EXPR_NONE;
    std::byte *v = ViewEntry(view);
    if (!v)
        return LS_RC_EXPR_NONE;
    uint16_t n = 0;
    for (uint32_t off = rec::GetU32(v, rec::sview::kList); off != 0;) {
        const void *q = GroupAt(off);
        if (!q)
            break;
        // Entries beyond the capacity are still counted, so *count can exceed the number written
        // to the arrays. The ids come in ascending order, as the list is kept.
        if (n < capacity) {
            if (exprIds)
                exprIds[n] = rec::Get32(q, rec::squery::kExpr);
            if (uses)
                uses[n] = static_cast<uint16_t>(rec::Get16(q, rec::squery::kUses));
        }
        ++n;
        off = rec::GetU32(q, rec::squery::kLink);
    }
    if (count)
        *count = n;
    return 0;
}

// Sets the count in memory and writes nothing to the database. The value replaces the old one; it
// is not added to it. An entry that does not exist is not created.
int32_t LLiUpdateStaticQueryUse(LS_SESSION_DATA *, int16_t view, int32_t exprId, uint16_t uses)
{
    Both held;
    if (!held.ok())
        return LS_RC_EXPR_NONE;
    std::byte *v = ViewEntry(view);
    std::byte *q = v ? QueryEntry(v, exprId) : nullptr;
    if (!q)
        return LS_RC_EXPR_NONE;
    rec::Put16(q, rec::squery::kUses, uses);
    NoteInPlace(LS_TABLE_STATQRYS);
    return 0;
}

} // extern "C"
