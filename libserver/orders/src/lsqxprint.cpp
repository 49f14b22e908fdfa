// The search-expression printer (see kqzllqx.h for its modes and the value
// numbering). One walk serves every mode, so the numbers a module's moves
// give the values, the markers of the text that runs and the slots the view
// search hands over can never disagree.
//
// Values reach printed text only in the literal modes, whose text is shown
// and never run; there every character literal has its apostrophes doubled
// and an IN list is printed only once it has been read as literals.
#include "kqzldb.h"
#include "lsint.h"
#include "lsqx.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace kqz::ls::qx {
namespace {

constexpr ItemColumn kItemColumns[] = {
    {"ITEMID", kChar, 16},          {"CONTAINER", kChar, 16},
    {"SEMTYPE", kSmallint, 2},      {nullptr, 0, 0},
    {"INDXCLASCODE", kSmallint, 2}, {"SECURITY", kSmallint, 2},
    {"CREATED", kTimestamp, 26},    {"CHANGED", kTimestamp, 26},
    {"WIPSTATUS", kSmallint, 2},    {"USERTS", kTimestamp, 26},
    {"USERFLAGS", kSmallint, 2},    {"ITEMFLAGS", kSmallint, 2},
    {"ITEMNAME", kVarchar, 50},
};
static_assert(std::size(kItemColumns) == -LS_ITEMCOL_LOWEST, "one entry per item column number");

bool IsSqlMode(uint16_t mode)
{
    return mode == LS_PRINT_LITERALS || mode == LS_PRINT_MARKERS || mode == LS_PRINT_LITERALS_UPPER ||
           mode == LS_PRINT_MARKERS_UPPER;
}
bool IsUpperMode(uint16_t mode)
{
    return mode == LS_PRINT_LITERALS_UPPER || mode == LS_PRINT_MARKERS_UPPER;
}
bool IsBetween(uint16_t op)
{
    return op == LS_EXPR_BETWEEN || op == LS_EXPR_NOT_BETWEEN;
}
bool IsInList(uint16_t op)
{
    return op == LS_EXPR_IN || op == LS_EXPR_NOT_IN;
}
bool IsNullTest(uint16_t op)
{
    return op == LS_EXPR_IS_NULL || op == LS_EXPR_IS_NOT_NULL;
}

const char *OperatorText(uint16_t op)
{
    switch (op) {
    case LS_EXPR_EQ: return " = ";
    case LS_EXPR_NE: return " <> ";
    case LS_EXPR_GT: return " > ";
    case LS_EXPR_LT: return " < ";
    case LS_EXPR_LIKE: return " LIKE ";
    case LS_EXPR_NOT_LIKE: return " NOT LIKE ";
    case LS_EXPR_BETWEEN: return " BETWEEN ";
    case LS_EXPR_IN: return " IN ";
    case LS_EXPR_NOT_IN: return " NOT IN ";
    case LS_EXPR_GE: return " >= ";
    case LS_EXPR_LE: return " <= ";
    case LS_EXPR_NOT_BETWEEN: return " NOT BETWEEN ";
    case LS_EXPR_IS_NULL: return " IS NULL ";
    case LS_EXPR_IS_NOT_NULL: return " IS NOT NULL ";
    default: return nullptr;
    }
}

std::string Quoted(const char *p, std::size_t n)
{
    std::string s = "'";
    for (std::size_t i = 0; i < n; ++i) {
        s += p[i];
        if (p[i] == '\'')
            s += '\'';
    }
    return s + "'";
}

template <typename T>
T Read(const void *p)
{
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The column's type, as modes 2 to 4 treat a node's value.
struct Column {
    int16_t type;
    uint32_t maxSize; // the host variable's room for text
    bool items;
};

class Printer {
public:
    Printer(LS_SESSION_DATA *s, uint16_t mode, char *pos, const char *end, uint16_t *counter, int32_t *items)
        : s_(s), mode_(mode), pos_(pos), end_(end), counter_(counter), items_(items)
    {
    }
    APIRET Walk(const LS_EXPR_NODE *n);
    char *Position() const { return pos_; }

private:
    void Put(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void Put(const std::string &t) { Put("%s", t.c_str()); }
    APIRET Comparison(const LS_EXPR_NODE *n);
    APIRET ColumnOf(const LS_EXPR_NODE *n, Column &c);
    void Literal(const LS_EXPR_NODE *n, const void *value, uint16_t length);
    void Markers(const LS_EXPR_NODE *n);
    void Declaration(const Column &c, const char *var);
    void Move(const Column &c, uint16_t op, const char *var, unsigned index);
    APIRET Unknown(uint16_t op)
    {
        return Fail(kSource, LS_RC_EXPR_MALFORMED, op, s_, __LINE__, "LLsPrintExprTree", Num(op));
    }

    LS_SESSION_DATA *s_;
    uint16_t mode_;
    char *pos_;
    const char *end_;
    uint16_t *counter_;
    int32_t *items_;
    unsigned marker_ = 0; // markers printed so far (modes 2, 4, 6)
    bool full_ = false;
};

void Printer::Put(const char *fmt, ...)
{
    if (full_)
        return;
    va_list ap;
    va_start(ap, fmt);
    const std::ptrdiff_t room = end_ - pos_;
    const int n = room > 0 ? std::vsnprintf(pos_, static_cast<std::size_t>(room), fmt, ap) : -1;
    va_end(ap);
    if (n < 0 || n >= room) {
        full_ = true;
        if (room > 0)
            *pos_ = '\0';
        return;
    }
    pos_ += n;
}

APIRET Printer::ColumnOf(const LS_EXPR_NODE *n, Column &c)
{
    if (n->lAttr < 0) {
        const ItemColumn *ic = FindItemColumn(n->lAttr);
        if (!ic)
            return Fail(kSource, LS_RC_EXPR_MALFORMED, 0, s_, __LINE__, "LLsPrintExprTree", Num(n->lAttr));
        c = {ic->type, ic->length, true};
        return 0;
    }
    c = {static_cast<int16_t>(n->sAttrType & ~1), n->usAttrLength, false};
    // Only a text column's host variable takes its size from the definition:
    // a number's definition has none, and a date's width is its type's.
    const bool sized = c.type == kChar || c.type == kVarchar;
    if (sized && c.maxSize == 0 && (mode_ == LS_PRINT_DECLARATIONS || mode_ == LS_PRINT_MOVES)) {
        int16_t type = 0;
        int32_t minSize = 0, maxSize = 0;
        const int32_t rc = LdbSelectAttrDefs(s_, static_cast<int16_t>(n->lAttr), &type, &minSize, &maxSize);
        if (rc != 0 || maxSize <= 0)
            return Fail(kSource, LS_RC_EXPR_MALFORMED, static_cast<ULONG>(rc), s_, __LINE__, "LdbSelectAttrDefs",
                        Num(n->lAttr));
        c.maxSize = static_cast<uint32_t>(maxSize);
    }
    return 0;
}

void Printer::Literal(const LS_EXPR_NODE *n, const void *value, uint16_t length)
{
    if (length == 0 || !value)
        return;
    const auto *p = static_cast<const char *>(value);
    if (IsInList(n->usOperator)) {
        // As the client wrote it, in the parentheses it may have left out.
        std::string list(p, length);
        const std::size_t first = list.find_first_not_of(' ');
        Put(first != std::string::npos && list[first] == '(' ? list : "(" + list + ")");
        return;
    }
    switch (n->sValueType & ~1) {
    case kDate:
    case kTime:
    case kTimestamp:
        Put(Quoted(p, std::min<std::size_t>(length, FixedWidth(static_cast<int16_t>(n->sValueType & ~1)))));
        break;
    case kChar:
    case kVarchar: Put(Quoted(p, length)); break;
    case kFloat: Put("%lf", Read<double>(p)); break;
    case kDecimal: Put("%.*lf", static_cast<int>(n->usValueScale), Read<double>(p)); break;
    case kInteger: Put("%d", Read<int32_t>(p)); break;
    case kSmallint: Put("%d", static_cast<int>(Read<int16_t>(p))); break;
    default: break;
    }
}

void Printer::Markers(const LS_EXPR_NODE *n)
{
    if (!IsInList(n->usOperator)) {
        ++marker_;
        Put(" ? ");
        return;
    }
    std::vector<ListElement> list;
    if (!n->pValue1 || !ParseInList({static_cast<const char *>(n->pValue1), n->usValueLength}, list) || list.empty())
        list.resize(1);
    Put("(");
    for (std::size_t i = 0; i < list.size(); ++i) {
        ++marker_;
        Put(i ? ", ?" : "?");
    }
    Put(")");
}

void Printer::Declaration(const Column &c, const char *var)
{
    switch (c.type) {
    case kFloat:
    case kDecimal: Put("   double %s;\n", var); break;
    case kInteger: Put("   int32_t %s;\n", var); break;
    case kSmallint: Put("   int16_t %s;\n", var); break;
    default: {
        const uint32_t width = FixedWidth(c.type) ? FixedWidth(c.type) : c.maxSize;
        Put("   char %s[%u];\n", var, width + 1);
    }
    }
}

void Printer::Move(const Column &c, uint16_t op, const char *var, unsigned index)
{
    ++marker_;
    const char *number = c.type == kFloat || c.type == kDecimal      ? "DOUBLE"
                         : c.type == kInteger || c.type == kSmallint ? "INT"
                                                                     : nullptr;
    if (number) {
        Put("    case %u :\n     if (ausFieldWidths[%u] != sizeof %s)\n        return(INVALID_LENGTH);\n"
            "     memcpy(&%s, apbFields[%u], sizeof %s);\n     KQZ_BIND_%s(%u, %s);\n     break;\n",
            index, index, var, var, index, var, number, marker_, var);
        return;
    }
    const uint32_t fixed = FixedWidth(c.type);
    const uint32_t width = fixed ? fixed : c.maxSize;
    // A LIKE pattern may hold more than the column; its host variable is as
    // wide as the column all the same, as a longer pattern could not match.
    (void)op;
    Put("    case %u :\n     if (ausFieldWidths[%u] %s %u)\n        return(INVALID_LENGTH);\n"
        "     memset(%s, 0, sizeof %s);\n     memcpy(%s, apbFields[%u], ausFieldWidths[%u]);\n"
        "     KQZ_BIND_%s(%u, %s, ausFieldWidths[%u]);\n     break;\n",
        index, index, fixed ? "!=" : ">", width, var, var, var, index, index, c.type == kVarchar ? "VARCHAR" : "CHAR",
        marker_, var, index);
}

APIRET Printer::Comparison(const LS_EXPR_NODE *n)
{
    const uint16_t op = n->usOperator;
    if (IsInList(op) && (mode_ == LS_PRINT_DECLARATIONS || mode_ == LS_PRINT_MOVES))
        return LS_PRINT_HAS_IN;
    Column c{};
    if (APIRET rc = ColumnOf(n, c))
        return rc;
    if (c.items && items_ && IsSqlMode(mode_))
        *items_ = 1;
    if (IsSqlMode(mode_)) {
        if (c.items)
            Put("QDTITEMS.%s", FindItemColumn(n->lAttr)->name);
        else if (IsUpperMode(mode_) && (c.type == kChar || c.type == kVarchar))
            Put("TRANSLATE(ATTRIBUTE%.5u)", static_cast<unsigned>(static_cast<uint16_t>(n->lAttr)));
        else
            Put("ATTRIBUTE%.5u", static_cast<unsigned>(static_cast<uint16_t>(n->lAttr)));
        Put(OperatorText(op));
    }
    if (IsNullTest(op))
        return 0;
    const int values = IsBetween(op) ? 2 : 1;
    for (int k = 0; k < values; ++k) {
        if (k == 1) {
            ++*counter_;
            if (IsSqlMode(mode_))
                Put(" AND ");
        }
        const unsigned number = *counter_;
        char var[32];
        std::snprintf(var, sizeof var, "%cvar_________%u", c.items ? 's' : 'h', number);
        switch (mode_) {
        case LS_PRINT_LITERALS:
        case LS_PRINT_LITERALS_UPPER:
            Literal(n, k ? n->pValue2 : n->pValue1, k ? n->usValueLength2 : n->usValueLength);
            break;
        case LS_PRINT_MARKERS:
        case LS_PRINT_MARKERS_UPPER: Markers(n); break;
        case LS_PRINT_DECLARATIONS: Declaration(c, var); break;
        default: Move(c, op, var, number - 1); break;
        }
    }
    return 0;
}

APIRET Printer::Walk(const LS_EXPR_NODE *n)
{
    if (!n)
        return Unknown(0);
    ++*counter_;
    const uint16_t op = n->usOperator;
    APIRET rc = 0;
    if (IsComparison(op)) {
        rc = Comparison(n);
    } else if (op == LS_EXPR_AND || op == LS_EXPR_OR) {
        if (IsSqlMode(mode_))
            Put("(");
        if ((rc = Walk(n->pLeft)) != 0)
            return rc;
        if (IsSqlMode(mode_))
            Put(op == LS_EXPR_AND ? ") AND (" : ") OR (");
        if ((rc = Walk(n->pRight)) != 0)
            return rc;
        if (IsSqlMode(mode_))
            Put(")");
    } else if (op == LS_EXPR_NOT) {
        if (IsSqlMode(mode_))
            Put(" NOT (");
        if ((rc = Walk(n->pLeft)) != 0)
            return rc;
        if (IsSqlMode(mode_))
            Put(")");
    } else {
        return Unknown(op);
    }
    if (rc == 0 && full_)
        rc = LS_RC_SEARCH_TEXT_LONG;
    return rc;
}

} // namespace

const ItemColumn *FindItemColumn(int32_t attr)
{
    if (attr >= 0 || attr < LS_ITEMCOL_LOWEST)
        return nullptr;
    const ItemColumn &c = kItemColumns[-attr - 1];
    return c.name ? &c : nullptr;
}

bool IsComparison(uint16_t op)
{
    return (op >= LS_EXPR_EQ && op <= LS_EXPR_LIKE) || (op >= LS_EXPR_NOT_LIKE && op <= LS_EXPR_IS_NOT_NULL);
}

bool IsTextType(int16_t type)
{
    const int16_t base = static_cast<int16_t>(type & ~1);
    return base == kDate || base == kTime || base == kTimestamp || base == kChar || base == kVarchar;
}

uint16_t FixedWidth(int16_t type)
{
    switch (type & ~1) {
    case kDate: return 10;
    case kTime: return 8;
    case kTimestamp: return 26;
    default: return 0;
    }
}

bool ParseInList(std::string_view t, std::vector<ListElement> &out)
{
    out.clear();
    auto blank = [&](std::size_t &i) {
        while (i < t.size() && t[i] == ' ')
            ++i;
    };
    std::size_t i = 0, end = t.size();
    while (end > 0 && t[end - 1] == ' ')
        --end;
    blank(i);
    if (i < end && t[i] == '(') {
        if (t[end - 1] != ')')
            return false;
        ++i;
        --end;
    }
    t = t.substr(0, end);
    for (;;) {
        blank(i);
        ListElement e{};
        if (i < t.size() && t[i] == '\'') {
            for (++i;; ++i) {
                if (i >= t.size())
                    return false;
                if (t[i] == '\'') {
                    if (i + 1 < t.size() && t[i + 1] == '\'') {
                        e.text += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                e.text += t[i];
            }
        } else {
            // A number: an optional sign, digits with at most one point, an
            // optional exponent; nothing else.
            const std::size_t start = i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-'))
                ++i;
            std::size_t digits = 0, points = 0;
            for (; i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.'); ++i)
                (t[i] == '.' ? points : digits)++;
            if (digits == 0 || points > 1)
                return false;
            if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
                ++i;
                if (i < t.size() && (t[i] == '+' || t[i] == '-'))
                    ++i;
                std::size_t exp = 0;
                for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
                    ++exp;
                if (exp == 0)
                    return false;
            }
            e.number = true;
            e.text.assign(t.substr(start, i - start));
        }
        out.push_back(std::move(e));
        blank(i);
        if (i == t.size())
            return true;
        if (t[i] != ',')
            return false;
        ++i;
    }
}

bool CollectBoundValues(const LS_EXPR_NODE *n, std::vector<BoundValue> &out)
{
    if (!n)
        return true;
    const uint16_t op = n->usOperator;
    if (!IsComparison(op))
        return CollectBoundValues(n->pLeft, out) && CollectBoundValues(n->pRight, out);
    if (IsNullTest(op))
        return true;
    if (IsInList(op)) {
        std::vector<ListElement> list;
        if (!n->pValue1 || !ParseInList({static_cast<const char *>(n->pValue1), n->usValueLength}, list) ||
            list.empty())
            return false;
        for (auto &e : list)
            out.push_back({e.number ? kFloat : kVarchar, nullptr, 0, std::move(e.text)});
        return true;
    }
    const int16_t type = static_cast<int16_t>(n->sValueType & ~1);
    out.push_back({type, n->pValue1, n->usValueLength, {}});
    if (IsBetween(op))
        out.push_back({type, n->pValue2, n->usValueLength2, {}});
    return true;
}

} // namespace kqz::ls::qx

using namespace kqz::ls;

extern "C" {

KQZAPI APIRET LLsPrintExprTree(LS_SESSION_DATA *pSession, const LS_EXPR_NODE *pNode, uint16_t usMode, char **ppszText,
                               const char *pTextEnd, uint16_t *pusCounter, int32_t *pfItems)
{
    if (!ppszText || !*ppszText || !pTextEnd || !pusCounter || usMode < LS_PRINT_LITERALS ||
        usMode > LS_PRINT_MARKERS_UPPER)
        return Fail(qx::kSource, LS_RC_EXPR_MALFORMED, usMode, pSession, __LINE__, "LLsPrintExprTree");
    qx::Printer p(pSession, usMode, *ppszText, pTextEnd, pusCounter, pfItems);
    const APIRET rc = p.Walk(pNode);
    *ppszText = p.Position();
    return rc;
}

KQZAPI char *LLsDeriveDescribeFuncName(uint16_t usOption, char *pszBuffer)
{
    if (pszBuffer)
        std::snprintf(pszBuffer, LS_ENTRY_NAME_SIZE, "LLsDescribeSQLDA%d", static_cast<int>(usOption));
    return pszBuffer;
}

KQZAPI char *LLsDeriveSearchFuncName(int32_t lExprId, uint16_t usOption, char *pszBuffer)
{
    if (pszBuffer)
        std::snprintf(pszBuffer, LS_ENTRY_NAME_SIZE, "LLsStaticSearch%ldv%d", static_cast<long>(lExprId),
                      static_cast<int>(usOption));
    return pszBuffer;
}

KQZAPI APIRET LLsCompareExprTrees(LS_SESSION_DATA *pSession, const LS_EXPR_NODE *pTree, const LS_EXPR_NODE *pStored)
{
    if (!pTree || !pStored)
        return pTree == pStored ? 0 : LS_RC_NO_STATIC_SEARCH;
    if (pTree->usOperator != pStored->usOperator)
        return LS_RC_NO_STATIC_SEARCH;
    const uint16_t op = pTree->usOperator;
    if (qx::IsComparison(op))
        return pTree->lAttr == pStored->lAttr ? 0 : LS_RC_NO_STATIC_SEARCH;
    if (op == LS_EXPR_AND || op == LS_EXPR_OR) {
        if (APIRET rc = LLsCompareExprTrees(pSession, pTree->pLeft, pStored->pLeft))
            return rc;
        return LLsCompareExprTrees(pSession, pTree->pRight, pStored->pRight);
    }
    if (op == LS_EXPR_NOT)
        return LLsCompareExprTrees(pSession, pTree->pLeft, pStored->pLeft);
    return Fail(qx::kSource, LS_RC_EXPR_MALFORMED, op, pSession, __LINE__, "LLsCompareExprTrees", Num(op));
}

} // extern "C"
