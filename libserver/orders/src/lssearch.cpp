// The view search's tree, values and texts: the node list of an order
// becomes a tree of comparisons whose values are converted to their
// columns' types, the tree becomes the search's SQL text, and a tree used
// by a dynamic search is reported to the main program.
//
// The order is untrusted: node and value counts, attribute numbers, value
// types and lengths are checked before a value is read, and a value never
// enters the text that runs. The text that runs has a marker per value and
// the values are bound (the literal text is shown to the client only).
#include "kqzldb.h"
#include "lsint.h"
#include "lsqx.h"

#include "kqzllavt.h"
#include "kqzllcm.h"
#include "kqzlli.h"

#include "kqz/dos_proc.h"

#include <array>
#include <cstdio>
#include <deque>

namespace kqz::ls::qx {
namespace {

// The node entry of an order (own form): operator, attribute, value type and length.
constexpr uint32_t kEntrySize = 8, kEntryOp = 0, kEntryAttr = 2, kEntryType = 4, kEntryLength = 6;
constexpr uint16_t kViewAttrCapacity = 100;
constexpr APIRET kRcViewAttrs = 7338, kRcNoViewAttrs = 7571;

// The node memory of the calling thread's search: reset when the first node
// of an order is built, so a tree stays valid until the next search.
struct Pools {
    std::array<LS_EXPR_NODE, LS_EXPR_MAX_NODES> nodes{};
    std::size_t used = 0;
    std::deque<double> doubles;    // converted FLOAT and DECIMAL values
    std::deque<int32_t> integers;  // converted INTEGER values
    std::deque<int16_t> smallints; // converted SMALLINT values
    std::deque<std::string> texts; // upper-cased texts
    void Reset()
    {
        used = 0;
        doubles.clear();
        integers.clear();
        smallints.clear();
        texts.clear();
    }
    LS_EXPR_NODE *Take()
    {
        if (used >= nodes.size())
            return nullptr;
        LS_EXPR_NODE *n = &nodes[used++];
        *n = LS_EXPR_NODE{};
        return n;
    }
};
thread_local Pools t_pools;

struct BuildState {
    LS_SESSION_DATA *s;
    uint16_t nodes;
    uint16_t node = 0;  // the next entry
    uint16_t value = 0; // the next value slot
    const uint8_t *entries;
    const LS_VIEWATTR_ENTRY *attrs;
    int16_t attrCount;
    uint16_t *lengths;
    uint8_t **values;
    int32_t items = 0;
};

APIRET Malformed(LS_SESSION_DATA *s, ULONG line, const std::string &what)
{
    return Fail(kSource, LS_RC_EXPR_MALFORMED, 0, s, line, "LLsBuildExprNode", what);
}
APIRET BadValue(LS_SESSION_DATA *s, ULONG line, const std::string &what)
{
    return Fail(kSource, LS_RC_BAD_SEARCH_VALUE, 0, s, line, "LLsConvertSearchValue", what);
}

// The characters of a VARCHAR-form value of slot length len: its length word
// counts itself and must lie inside the slot.
bool VarcharChars(const void *p, uint16_t len, const char *&chars, uint16_t &n)
{
    if (!p || len < 2)
        return false;
    const uint16_t word = field::Get16(static_cast<const uint8_t *>(p));
    if (word < 2 || word > len)
        return false;
    chars = static_cast<const char *>(p) + 2;
    n = static_cast<uint16_t>(word - 2);
    return true;
}

// The characters of a value as sent: a VARCHAR form's, or a CHAR's (and a
// date's) as they stand. False for a number.
bool TextOf(int16_t type, void *p, uint16_t len, void *&chars, uint16_t &n)
{
    const int16_t base = static_cast<int16_t>(type & ~1);
    if (base == kVarchar) {
        const char *c = nullptr;
        if (!VarcharChars(p, len, c, n))
            return false;
        chars = const_cast<char *>(c);
        return true;
    }
    if (!IsTextType(base) || (len && !p))
        return false;
    chars = p;
    n = len;
    return true;
}

// A number read from the beginning of a text (as "%lf", "%d" or "%hd" read).
template <typename T>
bool ReadNumber(const void *chars, uint16_t n, const char *format, T &out)
{
    const std::string text(static_cast<const char *>(chars), n);
    return std::sscanf(text.c_str(), format, &out) == 1;
}

// Upper-cases a text value into the pools (the order itself is not written).
void Upper(void *&chars, uint16_t n)
{
    std::string &t = t_pools.texts.emplace_back(static_cast<const char *>(chars), n);
    if (!t.empty())
        (void)LLsNLSstrupr(t.data());
    chars = t.data();
}

bool IsBetween(uint16_t op)
{
    return op == LS_EXPR_BETWEEN || op == LS_EXPR_NOT_BETWEEN;
}

APIRET LLsBuildExprNode(BuildState &b, LS_EXPR_NODE **out);

APIRET BuildComparison(BuildState &b, uint16_t op, int16_t attr, int16_t type, uint16_t slot, LS_EXPR_NODE **out)
{
    LS_SESSION_DATA *s = b.s;
    uint16_t slot2 = 0;
    if (IsBetween(op)) {
        if (b.value >= LS_MAX_VALUE_SLOTS)
            return Malformed(s, __LINE__, "values");
        slot2 = b.value++;
    }
    LS_EXPR_NODE *n = t_pools.Take();
    if (!n)
        return Malformed(s, __LINE__, "nodes");
    n->usOperator = op;
    n->lAttr = attr;
    void *v1 = b.values[slot], *v2 = IsBetween(op) ? b.values[slot2] : nullptr;
    uint16_t l1 = b.lengths[slot], l2 = IsBetween(op) ? b.lengths[slot2] : 0;
    int16_t valueType = type;
    const bool inList = op == LS_EXPR_IN || op == LS_EXPR_NOT_IN;
    const bool nullTest = op == LS_EXPR_IS_NULL || op == LS_EXPR_IS_NOT_NULL;
    bool keptText = false;
    if (!nullTest && (l1 == 0 || !v1 || (IsBetween(op) && (l2 == 0 || !v2))))
        return BadValue(s, __LINE__, "no value");
    if (attr < 0) {
        const ItemColumn *ic = FindItemColumn(attr);
        if (!ic)
            return Fail(kSource, LS_RC_ATTR_NOT_IN_VIEW, static_cast<ULONG>(-attr), s, __LINE__, "LLsBuildExprNode",
                        Num(static_cast<uint64_t>(-attr)));
        b.items = 1;
        n->sAttrType = ic->type;
        n->usAttrLength = ic->length;
        if (inList) {
            keptText = true;
            valueType = kVarchar;
        } else if (!nullTest) {
            if (APIRET rc = LLsConvertSearchValue(s, ic->type, &valueType, &l1, &v1, IsBetween(op) ? &l2 : nullptr,
                                                  IsBetween(op) ? &v2 : nullptr))
                return rc;
        }
    } else {
        const LS_VIEWATTR_ENTRY *a = nullptr;
        for (int16_t i = 0; i < b.attrCount && !a; ++i)
            if (b.attrs[i].sAttrId == attr)
                a = &b.attrs[i];
        if (!a)
            return Fail(kSource, LS_RC_ATTR_NOT_IN_VIEW, static_cast<ULONG>(attr), s, __LINE__, "LLsBuildExprNode",
                        Num(static_cast<uint64_t>(attr)));
        const int16_t attrType = static_cast<int16_t>(a->sSqlType & ~1);
        n->sAttrType = attrType;
        n->usAttrLength = static_cast<uint16_t>(a->lMaxSize > 0 && a->lMaxSize < 65536 ? a->lMaxSize : 0);
        n->usValueScale = static_cast<uint16_t>(a->lMinSize > 0 && a->lMinSize < 65536 ? a->lMinSize : 0);
        if (!nullTest) {
            if (attrType == kVarchar || inList || (IsBetween(op) && attrType == kChar)) {
                // Kept as sent: only its characters are taken.
                keptText = true;
                void *c1 = nullptr, *c2 = nullptr;
                uint16_t n1 = 0, n2 = 0;
                if (!TextOf(inList ? kVarchar : type, v1, l1, c1, n1) ||
                    (IsBetween(op) && !TextOf(type, v2, l2, c2, n2)))
                    return BadValue(s, __LINE__, Num(static_cast<uint64_t>(attr)));
                v1 = c1, l1 = n1, v2 = c2, l2 = n2;
                valueType = attrType;
            } else if (APIRET rc =
                           LLsConvertSearchValue(s, attrType, &valueType, &l1, &v1, IsBetween(op) ? &l2 : nullptr,
                                                 IsBetween(op) ? &v2 : nullptr)) {
                return rc;
            }
            if (inList) {
                std::vector<ListElement> list;
                if (!ParseInList({static_cast<const char *>(v1), l1}, list) || list.empty())
                    return BadValue(s, __LINE__, "IN");
            }
            if (s->control.fCaseInsensitive && (keptText || valueType == kChar)) {
                Upper(v1, l1);
                if (IsBetween(op))
                    Upper(v2, l2);
            }
        }
    }
    if (inList && attr < 0) {
        void *c = nullptr;
        uint16_t cn = 0;
        std::vector<ListElement> list;
        if (!TextOf(kVarchar, v1, l1, c, cn) || !ParseInList({static_cast<const char *>(c), cn}, list) || list.empty())
            return BadValue(s, __LINE__, "IN");
        v1 = c;
        l1 = cn;
    }
    n->sValueType = nullTest ? type : valueType;
    n->pValue1 = nullTest ? nullptr : v1;
    n->usValueLength = nullTest ? 0 : l1;
    n->pValue2 = v2;
    n->usValueLength2 = l2;
    // The slots hold the converted values, as a view module's search receives them.
    if (!nullTest) {
        b.values[slot] = static_cast<uint8_t *>(v1);
        b.lengths[slot] = l1;
        if (IsBetween(op)) {
            b.values[slot2] = static_cast<uint8_t *>(v2);
            b.lengths[slot2] = l2;
        }
    }
    *out = n;
    return 0;
}

APIRET LLsBuildExprNode(BuildState &b, LS_EXPR_NODE **out)
{
    LS_SESSION_DATA *s = b.s;
    if (b.node >= b.nodes)
        return Malformed(s, __LINE__, "nodes");
    const uint8_t *e = b.entries + kEntrySize * b.node;
    if (b.node == 0)
        t_pools.Reset();
    ++b.node;
    if (b.value >= LS_MAX_VALUE_SLOTS)
        return Malformed(s, __LINE__, "values");
    const uint16_t slot = b.value++;
    const uint16_t op = field::Get16(e + kEntryOp);
    const auto attr = static_cast<int16_t>(field::Get16(e + kEntryAttr));
    const auto type = static_cast<int16_t>(field::Get16(e + kEntryType));
    if (IsComparison(op))
        return BuildComparison(b, op, attr, type, slot, out);
    if (op == LS_EXPR_AND || op == LS_EXPR_OR || op == LS_EXPR_NOT) {
        if (op != LS_EXPR_NOT && b.node >= b.nodes)
            return Malformed(s, __LINE__, "operand");
        LS_EXPR_NODE *n = t_pools.Take();
        if (!n)
            return Malformed(s, __LINE__, "nodes");
        n->usOperator = op;
        if (APIRET rc = LLsBuildExprNode(b, &n->pLeft))
            return rc;
        if (op != LS_EXPR_NOT)
            if (APIRET rc = LLsBuildExprNode(b, &n->pRight))
                return rc;
        *out = n;
        return 0;
    }
    return Malformed(s, __LINE__, Num(op));
}

// Walks a tree into report nodes, prefix order; false past max or on an unknown operator.
bool Flatten(const LS_EXPR_NODE *n, ReportNode *out, uint16_t max, uint16_t &count)
{
    if (!n || count >= max)
        return false;
    const uint16_t op = n->usOperator;
    if (IsComparison(op)) {
        out[count++] = {op, n->lAttr, -1};
        return true;
    }
    if (op != LS_EXPR_AND && op != LS_EXPR_OR && op != LS_EXPR_NOT)
        return false;
    out[count++] = {op, 0, 0};
    if (!Flatten(n->pLeft, out, max, count))
        return false;
    return op == LS_EXPR_NOT || Flatten(n->pRight, out, max, count);
}

// A tree as the stored shapes' prefix list; false past max or on an unknown operator.
bool ShapeOf(const LS_EXPR_NODE *n, LS_EXPR_ENTRY *out, uint16_t max, uint16_t &count)
{
    std::array<ReportNode, LS_EXPR_MAX_NODES> nodes{};
    count = 0;
    if (!Flatten(n, nodes.data(), std::min<uint16_t>(max, LS_EXPR_MAX_NODES), count))
        return false;
    for (uint16_t i = 0; i < count; ++i)
        out[i] = LS_EXPR_ENTRY{nodes[i].op, nodes[i].attr, nodes[i].value, 0, 0, 0};
    return true;
}

std::string ServerOf(const LS_SESSION_DATA *s)
{
    return std::string(s->szServerName, strnlen(s->szServerName, sizeof s->szServerName));
}

} // namespace
} // namespace kqz::ls::qx

using namespace kqz::ls;
using namespace kqz::ls::qx;

extern "C" {

KQZAPI APIRET LLsConvertSearchValue(LS_SESSION_DATA *pSession, int16_t sTarget, int16_t *psType, uint16_t *pusLength,
                                    void **ppValue1, uint16_t *pusLength2, void **ppValue2)
{
    const int16_t target = static_cast<int16_t>(sTarget & ~1);
    const int16_t type = static_cast<int16_t>(*psType & ~1);
    const bool two = pusLength2 && ppValue2;
    if (type == target && target != kVarchar)
        return 0;
    if ((type == kFloat || type == kDecimal) && (target == kFloat || target == kDecimal)) {
        *psType = target; // both travel as a double
        return 0;
    }
    switch (target) {
    case kDate:
    case kTime:
    case kTimestamp:
    case kChar:
    case kVarchar: {
        void *c1 = nullptr, *c2 = nullptr;
        uint16_t n1 = 0, n2 = 0;
        if (type != kVarchar || !TextOf(kVarchar, *ppValue1, *pusLength, c1, n1) ||
            (two && !TextOf(kVarchar, *ppValue2, *pusLength2, c2, n2)))
            return BadValue(pSession, __LINE__, Num(static_cast<uint64_t>(target)));
        *ppValue1 = c1;
        *pusLength = n1;
        if (two) {
            *ppValue2 = c2;
            *pusLength2 = n2;
        }
        break;
    }
    case kFloat:
    case kDecimal:
    case kInteger:
    case kSmallint: {
        if (type != kVarchar)
            return BadValue(pSession, __LINE__, Num(static_cast<uint64_t>(target)));
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            void **pp = k ? ppValue2 : ppValue1;
            uint16_t *pl = k ? pusLength2 : pusLength;
            void *c = nullptr;
            uint16_t n = 0;
            if (!TextOf(kVarchar, *pp, *pl, c, n))
                return BadValue(pSession, __LINE__, "text");
            if (target == kInteger) {
                int v = 0;
                if (!ReadNumber(c, n, "%d", v))
                    return BadValue(pSession, __LINE__, "INTEGER");
                *pp = &t_pools.integers.emplace_back(static_cast<int32_t>(v));
                *pl = sizeof(int32_t);
            } else if (target == kSmallint) {
                short v = 0;
                if (!ReadNumber(c, n, "%hd", v))
                    return BadValue(pSession, __LINE__, "SMALLINT");
                *pp = &t_pools.smallints.emplace_back(static_cast<int16_t>(v));
                *pl = sizeof(int16_t);
            } else {
                double v = 0;
                if (!ReadNumber(c, n, "%lf", v))
                    return BadValue(pSession, __LINE__, "FLOAT");
                *pp = &t_pools.doubles.emplace_back(v);
                *pl = sizeof(double);
            }
        }
        break;
    }
    default: return BadValue(pSession, __LINE__, Num(static_cast<uint64_t>(target)));
    }
    *psType = target;
    return 0;
}

KQZAPI APIRET LLsBuildSearchTree(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usNodes, const uint8_t *pbNodes,
                                 uint16_t *ausLengths, uint8_t **apbValues, LS_EXPR_NODE **ppRoot, int32_t *pfItems,
                                 uint16_t *pusValues)
{
    *ppRoot = nullptr;
    *pfItems = 0;
    *pusValues = 0;
    if (usNodes > LS_EXPR_MAX_NODES)
        return Malformed(pSession, __LINE__, Num(usNodes));
    std::array<LS_VIEWATTR_ENTRY, kViewAttrCapacity> attrs{};
    int16_t count = 0;
    const int32_t rc = LdbQueryViewAttrs(pSession, sView, kViewAttrCapacity, &count, attrs.data());
    if (rc == kRcNoViewAttrs)
        count = 0;
    // A view holds at most as many attributes as are read here (its definition
    // refuses more): one that somehow holds more is refused rather than searched
    // without some of them.
    if ((rc != 0 && rc != kRcNoViewAttrs) || count > kViewAttrCapacity)
        return Fail(kSource, kRcViewAttrs, static_cast<ULONG>(rc), pSession, __LINE__, "LdbQueryViewAttrs",
                    Num(static_cast<uint64_t>(sView)));
    if (usNodes == 0)
        return 0;
    BuildState b{pSession,   usNodes,  0, 0, pbNodes, attrs.data(), std::min<int16_t>(count, kViewAttrCapacity),
                 ausLengths, apbValues};
    LS_EXPR_NODE *root = nullptr;
    if (APIRET brc = LLsBuildExprNode(b, &root))
        return brc;
    // Entries left over belong to no node of the tree.
    if (b.node != usNodes)
        return Malformed(pSession, __LINE__, "entries");
    *ppRoot = root;
    *pfItems = b.items;
    *pusValues = b.value;
    return 0;
}

KQZAPI APIRET LLsBuildSearchSQL(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usOption, uint16_t usNodes,
                                const LS_EXPR_NODE *pTree, int32_t fItems, int32_t fBound, char *pszText)
{
    char view[16] = {};
    LLsDeriveAVTViewName(sView, view);
    const bool join = usOption == 3 || fItems;
    std::string select;
    switch (usOption) {
    case 1: select = std::string(view) + ".ITEMID"; break;
    case 2: select = std::string(view) + ".*"; break;
    case 3: select = "QDTITEMS.*, " + std::string(view) + ".*"; break;
    case 4: select = "NODATA"; break;
    default: break;
    }
    std::string text = "SELECT " + select + " FROM " + (join ? "QDTITEMS, " : "") + view;
    if (usNodes > 0 && pTree) {
        std::string condition(LS_SEARCH_TEXT_MAX + 1, '\0');
        char *pos = condition.data();
        uint16_t counter = 0;
        int32_t items = 0;
        const bool upper = pSession && pSession->control.fCaseInsensitive;
        const uint16_t mode = fBound ? (upper ? LS_PRINT_MARKERS_UPPER : LS_PRINT_MARKERS)
                                     : (upper ? LS_PRINT_LITERALS_UPPER : LS_PRINT_LITERALS);
        const APIRET rc =
            LLsPrintExprTree(pSession, pTree, mode, &pos, condition.data() + condition.size(), &counter, &items);
        if (rc == LS_RC_SEARCH_TEXT_LONG)
            return Fail(kSource, LS_RC_SEARCH_TEXT_LONG, 0, pSession, __LINE__, "LLsBuildSearchSQL");
        if (rc)
            return rc;
        condition.resize(static_cast<std::size_t>(pos - condition.data()));
        text += " WHERE (" + condition + ")";
    }
    if (join)
        text += std::string(usNodes > 0 && pTree ? " AND" : " WHERE") + " (QDTITEMS.ITEMID = " + view + ".ITEMID)";
    if (text.size() > LS_SEARCH_TEXT_MAX)
        return Fail(kSource, LS_RC_SEARCH_TEXT_LONG, static_cast<ULONG>(text.size()), pSession, __LINE__,
                    "LLsBuildSearchSQL");
    std::memcpy(pszText, text.c_str(), text.size() + 1);
    return 0;
}

KQZAPI APIRET LLsReportQueryExpr(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usNodes, const LS_EXPR_NODE *pTree,
                                 uint16_t usCompileOption)
{
    if (!pSession || !pSession->hConsumerSession)
        return Fail(kSource, LS_RC_NO_ENTRY_MEMORY, 0, pSession, __LINE__, "LLsReportQueryExpr");
    std::array<ReportNode, LS_EXPR_MAX_NODES> nodes{};
    uint16_t count = 0;
    if (usNodes > LS_EXPR_MAX_NODES || !Flatten(pTree, nodes.data(), usNodes, count))
        return Fail(kSource, LS_RC_EXPR_MALFORMED, usNodes, pSession, __LINE__, "LLsReportQueryExpr");
    const uint32_t size = ReportSize(count);
    void *msg = IsoAllocMsg(pSession->hConsumerSession, ISO_MSG_APPL, size);
    if (!msg)
        return Fail(kSource, LS_RC_NO_ENTRY_MEMORY, 0, pSession, __LINE__, "LLsReportQueryExpr");
    EncodeReport(msg, usCompileOption, sView, nodes.data(), count);
    const APIRET rc = IsoSend(pSession->hConsumerSession, 0, size, msg, ISO_SEND_WHOLE);
    if (rc != 0)
        IsoFreeMsg(pSession->hConsumerSession, msg);
    return rc;
}

KQZAPI APIRET LLsFindStaticSearch(LS_SESSION_DATA *pSession, int16_t sView, const LS_EXPR_NODE *pTree,
                                  uint16_t usOption, int32_t *plExprId, LS_VIEW_DESCRIBER **ppDescribe,
                                  LS_VIEW_SEARCH **ppSearch, HMODULE *phModule)
{
    *plExprId = 0;
    *ppDescribe = nullptr;
    *ppSearch = nullptr;
    *phModule = 0;
    if (!pSession)
        return LS_RC_NO_STATIC_SEARCH;
    LS_SESSION_DATA *s = pSession;
    int32_t id = 0;
    if (pTree) {
        std::array<LS_EXPR_ENTRY, LS_EXPR_MAX_NODES> shape{};
        uint16_t count = 0;
        uint16_t uses = 0;
        if (!ShapeOf(pTree, shape.data(), LS_EXPR_MAX_NODES, count) ||
            LLiFindQueryExpr(s, count, shape.data(), &id) != 0 || LLiSelectStaticQuery(s, sView, id, &uses) != 0)
            return LS_RC_NO_STATIC_SEARCH;
    }
    *plExprId = id;
    // A shape counted for the view is in its module; the search without a
    // condition is only when the view has a module at all.
    if (usOption == 4 && pTree)
        return 0;
    int16_t cls = 0, generation = 0, status = 0;
    int32_t secondary = 0;
    char name[16] = {}, previous[16] = {}, view[24] = {};
    if (LdbSelectViewDLLInfo(s, sView, &cls, &generation, &status, &secondary, name, previous, view) != 0)
        return LS_RC_NO_STATIC_SEARCH;
    std::string module(status != 0 ? previous : name);
    module.erase(module.find_last_not_of(' ') + 1);
    if (usOption == 4)
        return module.empty() ? LS_RC_NO_STATIC_SEARCH : 0;
    char dir[LLS_AVT_PATH_SIZE];
    LLsGetAVTDLLPath(ServerOf(s).c_str(), dir, sizeof dir);
    // A module name is letters and digits only; anything else is no module of ours.
    if (module.empty() || dir[0] == '\0' || !std::all_of(module.begin(), module.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c));
        })) {
        DropKeptModule(ModuleKind::kView, sView);
        return LS_RC_NO_STATIC_SEARCH;
    }
    const std::string file = std::string(dir) + module + ".so";
    HMODULE h = 0;
    if (const APIRET rc = LoadKeptModule(ModuleKind::kView, sView, dir, file, &h))
        return Fail(kSource, LS_RC_NO_STATIC_SEARCH, rc, s, __LINE__, "LLsFindStaticSearch", file);
    char entry[LS_ENTRY_NAME_SIZE];
    PFN search = nullptr, describe = nullptr;
    const APIRET found = DosQueryProcAddr(h, 0, LLsDeriveSearchFuncName(id, usOption, entry), &search);
    if (found != 0) {
        // The module was made before the shape counted: have it made again.
        uint16_t uses = 0;
        const uint16_t threshold = std::max<uint16_t>(s->control.usDllThreshold, 1);
        if (found == ERROR_PROC_NOT_FOUND && LLiSelectStaticQuery(s, sView, id, &uses) == 0 && uses >= threshold)
            (void)LLiUpdateStaticQueryUse(s, sView, id, static_cast<uint16_t>(threshold - 1));
        (void)DosFreeModule(h);
        return LS_RC_NO_STATIC_SEARCH;
    }
    if (DosQueryProcAddr(h, 0, LLsDeriveDescribeFuncName(usOption, entry), &describe) != 0) {
        (void)DosFreeModule(h);
        return LS_RC_NO_STATIC_SEARCH;
    }
    // An entry found by name has the type its name promises.
    *ppSearch = reinterpret_cast<LS_VIEW_SEARCH *>(reinterpret_cast<void (*)()>(search));
    *ppDescribe = reinterpret_cast<LS_VIEW_DESCRIBER *>(reinterpret_cast<void (*)()>(describe));
    *phModule = h;
    return 0;
}

} // extern "C"
