// The search expression parser: one expression text into the prefix-ordered
// node array of the library client's item search.
//
// A longest-match scanner feeds an operator-precedence parser that keeps the
// depth of the shift-reduce automaton it stands for: every shifted token and
// every recognised phrase counts one entry, and an entry beyond the 150th
// ends the parse as a syntax error, as does an expression of more than 500
// comparisons and connectives or a quoted literal longer than its buffer.
// Nothing is ever written past those limits.
//
// Each comparison, AND, OR and NOT is appended to the parse items when it is
// recognised (operands before their operator); the nodes are the items in
// reverse, so that the root comes first. Literal texts live in the parse's
// string table, which the result owns.
//
// Parses take turns under one process-wide semaphore: the parse state is the
// process's, and callers on many threads must not see each other's.
#include "kqz/ascii.h"
#include "kqzfmsearch.h"
#include "kqzfmutil.h"

#include "kqzdbcs.h"
#include "kqzprb.h"
#include "kqzstr.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kComponent = "KQZFM";
constexpr const char *kSourceParser = "FI\\FIPSRCH3";
constexpr ULONG kLineSemRequest = 253;

// ---- tokens ------------------------------------------------------------------

enum class Tok {
    End,
    LParen,
    RParen,
    Or,
    And,
    Not,
    Relation, // op: the relation's operator code
    Between,
    NotBetween,
    Null,
    Integer,
    Decimal,
    Time,
    Date,
    Stamp,
    Attribute, // attr: the number after the letter
    Text,
    TooLong, // a token that does not fit its buffer
};

struct Token {
    Tok kind = Tok::End;
    USHORT op = 0;
    int32_t attr = 0;
    const char *text = nullptr; // the string table's copy of a literal
};

// The fixed spellings, in the order that decides between matches of equal
// length.
struct Spelling {
    std::string_view text;
    Tok kind;
    USHORT op;
    bool keyword; // matched without regard to case
};
constexpr Spelling kSpellings[] = {
    {"(", Tok::LParen, 0, false},
    {")", Tok::RParen, 0, false},
    {"OR", Tok::Or, 0, true},
    {"|", Tok::Or, 0, false},
    {"AND", Tok::And, 0, true},
    {"&", Tok::And, 0, false},
    {"NOT", Tok::Not, 0, true},
    {"^", Tok::Not, 0, false},
    {"EQ", Tok::Relation, FM_OP_EQ, true},
    {"==", Tok::Relation, FM_OP_EQ, false},
    {"LEQ", Tok::Relation, FM_OP_LEQ, true},
    {"<=", Tok::Relation, FM_OP_LEQ, false},
    {"GEQ", Tok::Relation, FM_OP_GEQ, true},
    {">=", Tok::Relation, FM_OP_GEQ, false},
    {"LT", Tok::Relation, FM_OP_LT, true},
    {"<", Tok::Relation, FM_OP_LT, false},
    {"GT", Tok::Relation, FM_OP_GT, true},
    {">", Tok::Relation, FM_OP_GT, false},
    {"NEQ", Tok::Relation, FM_OP_NEQ, true},
    {"<>", Tok::Relation, FM_OP_NEQ, false},
    {"IN", Tok::Relation, FM_OP_IN, true},
    {"->", Tok::Relation, FM_OP_IN, false},
    {"NOTIN", Tok::Relation, FM_OP_NOTIN, true},
    {"<-", Tok::Relation, FM_OP_NOTIN, false},
    {"LIKE", Tok::Relation, FM_OP_LIKE, true},
    {"%", Tok::Relation, FM_OP_LIKE, false},
    {"NOTLIKE", Tok::Relation, FM_OP_NOTLIKE, true},
    {"^%", Tok::Relation, FM_OP_NOTLIKE, false},
    {"BETWEEN", Tok::Between, 0, true},
    {"<=>", Tok::Between, 0, false},
    {"NOTBETWEEN", Tok::NotBetween, 0, true},
    {">=<", Tok::NotBetween, 0, false},
    {"NULL", Tok::Null, 0, true},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsSign(char c)
{
    return c == '+' || c == '-';
}

// The scanner over one expression text.
class Scanner {
public:
    Scanner(std::string_view text, PSTRTABLE table) : s_(text), table_(table) {}

    size_t consumed() const { return pos_; }

    // The next token; a literal that the string table cannot take is
    // reported as TooLong (the parse fails either way).
    Token Next()
    {
        for (;;) {
            SkipBlanks();
            if (pos_ >= s_.size())
                return Token{};
            const char c = s_[pos_];
            if (c == '"')
                return DoubleQuoted();
            if (c == '\'')
                return SingleQuoted();
            Token t;
            size_t len = 0;
            Longest(t, len);
            if (len == 0) {
                ++pos_; // a character that starts no token
                continue;
            }
            if (len > FM_PARSE_BUFFER)
                return Token{Tok::TooLong};
            const std::string_view lexeme = s_.substr(pos_, len);
            pos_ += len;
            if (IsLiteral(t.kind) && !Install(t, std::string(lexeme)))
                return Token{Tok::TooLong};
            if (t.kind == Tok::Attribute)
                t.attr = AttributeValue(lexeme.substr(1));
            return t;
        }
    }

private:
    static bool IsLiteral(Tok k)
    {
        return k == Tok::Integer || k == Tok::Decimal || k == Tok::Time || k == Tok::Date || k == Tok::Stamp;
    }

    void SkipBlanks()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // Digits from at; their count.
    size_t Digits(size_t at) const
    {
        size_t n = 0;
        while (at + n < s_.size() && IsDigit(s_[at + n]))
            ++n;
        return n;
    }
    bool At(size_t at, char c) const { return at < s_.size() && s_[at] == c; }

    // Groups of digits separated by seps (each a separator between two
    // groups); the length matched, 0 when the form does not match whole.
    size_t Groups(size_t at, std::string_view seps) const
    {
        size_t p = at;
        size_t n = Digits(p);
        if (n == 0)
            return 0;
        p += n;
        for (char sep : seps) {
            if (!At(p, sep))
                return 0;
            n = Digits(p + 1);
            if (n == 0)
                return 0;
            p += 1 + n;
        }
        return p - at;
    }

    size_t IntegerLength(size_t at) const
    {
        const size_t sign = IsSign(s_[at]) ? 1 : 0;
        const size_t n = Digits(at + sign);
        return n ? sign + n : 0;
    }
    size_t DecimalLength(size_t at) const
    {
        size_t best = 0;
        // An optional sign, digits (possibly none), a point, digits.
        const size_t sign = IsSign(s_[at]) ? 1 : 0;
        const size_t whole = Digits(at + sign);
        if (At(at + sign + whole, '.')) {
            const size_t frac = Digits(at + sign + whole + 1);
            if (frac)
                best = sign + whole + 1 + frac;
        }
        // Digits and a point, without a sign.
        const size_t lead = Digits(at);
        if (lead && At(at + lead, '.'))
            best = std::max(best, lead + 1);
        return best;
    }
    size_t AttributeLength(size_t at) const
    {
        if (kqz::AsciiUpper(s_[at]) != 'A')
            return 0;
        const size_t sign = at + 1 < s_.size() && IsSign(s_[at + 1]) ? 1 : 0;
        const size_t n = Digits(at + 1 + sign);
        return n ? 1 + sign + n : 0;
    }
    bool SpellingAt(size_t at, const Spelling &sp) const
    {
        if (s_.size() - at < sp.text.size())
            return false;
        for (size_t i = 0; i < sp.text.size(); ++i) {
            const char c = sp.keyword ? kqz::AsciiUpper(s_[at + i]) : s_[at + i];
            if (c != sp.text[i])
                return false;
        }
        return true;
    }

    // The longest token at pos_; the earlier candidate wins a tie.
    void Longest(Token &t, size_t &len) const
    {
        auto offer = [&](size_t n, Tok kind, USHORT op = 0) {
            if (n > len) {
                len = n;
                t = Token{kind, op};
            }
        };
        for (const Spelling &sp : kSpellings)
            if (SpellingAt(pos_, sp))
                offer(sp.text.size(), sp.kind, sp.op);
        offer(IntegerLength(pos_), Tok::Integer);
        offer(DecimalLength(pos_), Tok::Decimal);
        offer(Groups(pos_, ".."), Tok::Time);
        offer(Groups(pos_, "--"), Tok::Date);
        offer(Groups(pos_, "---..."), Tok::Stamp);
        offer(AttributeLength(pos_), Tok::Attribute);
    }

    // The number after the letter as a signed 32-bit value; more digits
    // than it holds stay at its bounds.
    static int32_t AttributeValue(std::string_view digits)
    {
        bool negative = false;
        if (!digits.empty() && IsSign(digits.front())) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        int64_t v = 0;
        for (char c : digits) {
            v = v * 10 + (c - '0');
            if (v > INT32_MAX)
                return negative ? INT32_MIN : INT32_MAX;
        }
        return static_cast<int32_t>(negative ? -v : v);
    }

    bool Install(Token &t, const std::string &text)
    {
        t.text = StrInstallString(table_, text.c_str());
        return t.text != nullptr;
    }

    // "..." with doubled quotes for one; a line end with the blanks and tabs
    // around it is one blank. An unclosed literal ends the expression.
    Token DoubleQuoted()
    {
        std::string lit;
        size_t p = pos_ + 1;
        for (;;) {
            if (p >= s_.size()) {
                pos_ = s_.size();
                return Token{};
            }
            const char c = s_[p];
            if (c == '"') {
                if (At(p + 1, '"')) {
                    lit += '"';
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                size_t q = p;
                size_t lineEnds = 0;
                while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t' || s_[q] == '\n' || s_[q] == '\r')) {
                    if (s_[q] == '\n')
                        ++lineEnds;
                    ++q;
                }
                if (lineEnds)
                    lit.append(lineEnds, ' ');
                else
                    lit.append(s_.substr(p, q - p));
                p = q;
            } else {
                lit += c;
                ++p;
            }
            if (lit.size() >= FM_PARSE_LITERAL_MAX) {
                pos_ = p;
                return Token{Tok::TooLong};
            }
        }
        pos_ = p;
        return Literal(lit);
    }

    // '...' read character by character: the bytes of a double-byte
    // character are data, '' is one quote, a backslash and the character
    // after it are one blank. An unclosed literal ends with the expression.
    Token SingleQuoted()
    {
        std::string lit;
        size_t p = pos_ + 1;
        while (p < s_.size()) {
            const char *at = s_.data() + p;
            if (getctype(at, 0) == 1) {
                const size_t n = std::min<size_t>(static_cast<size_t>(NextChar(at) - at), s_.size() - p);
                lit.append(at, std::max<size_t>(n, 1));
                p += std::max<size_t>(n, 1);
            } else if (*at == '\'') {
                if (At(p + 1, '\'')) {
                    lit += '\'';
                    p += 2;
                } else {
                    ++p;
                    break;
                }
            } else if (*at == '\\') {
                lit += ' ';
                ++p;
                if (p < s_.size()) {
                    const char *next = s_.data() + p;
                    p += std::max<size_t>(static_cast<size_t>(NextChar(next) - next), 1);
                }
            } else {
                lit += *at;
                ++p;
            }
            if (lit.size() >= FM_PARSE_LITERAL_MAX) {
                pos_ = p;
                return Token{Tok::TooLong};
            }
        }
        pos_ = p;
        return Literal(lit);
    }

    Token Literal(const std::string &lit)
    {
        Token t{Tok::Text};
        if (!Install(t, lit))
            return Token{Tok::TooLong};
        return t;
    }

    std::string_view s_;
    PSTRTABLE table_;
    size_t pos_ = 0;
};

// ---- the parser ----------------------------------------------------------------

struct ParseItem {
    USHORT op = 0;
    int32_t attr = 0;
    const char *lit1 = nullptr;
    const char *lit2 = nullptr;
};

struct SyntaxError {};

class Parser {
public:
    Parser(std::string_view text, PSTRTABLE table) : scan_(text, table) {}

    // 0 or 6308; items() then holds the parse items.
    USHORT Run()
    {
        try {
            Push(); // the automaton's start state
            Push(); // the reset step
            Advance();
            if (tok_.kind != Tok::End) {
                ParseOr();
                if (tok_.kind != Tok::End)
                    throw SyntaxError{};
            }
            return 0;
        } catch (const SyntaxError &) {
            return FM_RC_PARSE_SYNTAX;
        }
    }
    const std::vector<ParseItem> &items() const { return items_; }
    size_t consumed() const { return scan_.consumed(); }

private:
    void Advance()
    {
        tok_ = scan_.Next();
        if (tok_.kind == Tok::TooLong)
            throw SyntaxError{};
    }
    void Push()
    {
        if (++depth_ > FM_PARSE_MAX_DEPTH)
            throw SyntaxError{};
    }
    // n entries replaced by the phrase they make.
    void Reduce(size_t n) { depth_ -= n - 1; }
    void Shift()
    {
        Push();
        Advance();
    }
    void Add(const ParseItem &item)
    {
        if (items_.size() >= FM_PARSE_MAX_ITEMS)
            throw SyntaxError{};
        items_.push_back(item);
    }

    void ParseOr()
    {
        ParseAnd();
        while (tok_.kind == Tok::Or) {
            Shift();
            ParseAnd();
            Reduce(3);
            Add(ParseItem{FM_OP_OR});
        }
    }
    void ParseAnd()
    {
        ParseUnary();
        while (tok_.kind == Tok::And) {
            Shift();
            ParseUnary();
            Reduce(3);
            Add(ParseItem{FM_OP_AND});
        }
    }
    void ParseUnary()
    {
        switch (tok_.kind) {
        case Tok::Not:
            Shift();
            ParseUnary();
            Reduce(2);
            Add(ParseItem{FM_OP_NOT});
            return;
        case Tok::LParen:
            Shift();
            ParseOr();
            if (tok_.kind != Tok::RParen)
                throw SyntaxError{};
            Shift();
            Reduce(3);
            return;
        case Tok::Attribute: ParseComparison(); return;
        default: throw SyntaxError{};
        }
    }

    static bool IsValue(Tok k) { return k == Tok::Text || k == Tok::Integer || k == Tok::Decimal || k == Tok::Stamp; }
    static bool IsBound(Tok k) { return IsValue(k) || k == Tok::Date || k == Tok::Time; }

    void ParseComparison()
    {
        ParseItem item;
        item.attr = tok_.attr;
        Shift();
        if (tok_.kind == Tok::Between || tok_.kind == Tok::NotBetween) {
            item.op = tok_.kind == Tok::Between ? FM_OP_BETWEEN : FM_OP_NOTBETWEEN;
            Shift();
            const Tok kind = tok_.kind;
            if (!IsBound(kind))
                throw SyntaxError{};
            item.lit1 = tok_.text;
            Shift();
            if (tok_.kind != kind)
                throw SyntaxError{};
            item.lit2 = tok_.text;
            Shift();
            Reduce(4);
        } else if (tok_.kind == Tok::Relation) {
            item.op = tok_.op;
            const bool nullable = item.op == FM_OP_EQ || item.op == FM_OP_NEQ;
            Shift();
            if (tok_.kind == Tok::Null && nullable) {
                item.op = item.op == FM_OP_EQ ? FM_OP_ISNULL : FM_OP_ISNOTNULL;
            } else if (IsValue(tok_.kind)) {
                item.lit1 = tok_.text;
            } else {
                throw SyntaxError{};
            }
            Shift();
            Reduce(3);
        } else {
            throw SyntaxError{};
        }
        Add(item);
    }

    Scanner scan_;
    Token tok_;
    size_t depth_ = 0;
    std::vector<ParseItem> items_;
};

// ---- the nodes -------------------------------------------------------------------

SHORT MapAttribute(int32_t attr)
{
    if (attr < FM_SYS_ATTR_FIRST)
        return static_cast<SHORT>(attr);
    switch (attr) {
    case FM_SYS_ATTR_ITEMID: return FM_NODE_ATTR_ITEMID;
    case FM_SYS_ATTR_ITEMTYPE: return FM_NODE_ATTR_ITEMTYPE;
    case FM_SYS_ATTR_61442: return FM_NODE_ATTR_61442;
    case FM_SYS_ATTR_WIP: return FM_NODE_ATTR_WIP;
    case FM_SYS_ATTR_USERTS: return FM_NODE_ATTR_USERTS;
    case FM_SYS_ATTR_61448: return FM_NODE_ATTR_61448;
    case FM_SYS_ATTR_61449: return FM_NODE_ATTR_61449;
    default: return FM_NODE_ATTR_UNKNOWN;
    }
}

void SetOperand(ITEMSEARCHOPERAND &o, SHORT attr, const char *value)
{
    o.sAttribute = attr;
    o.lValueType = FM_VT_VARCHAR;
    o.sValueLength = value ? FM_VL_TEXT : FM_VL_NONE;
    o.value.pszValue = value;
}

// The nodes of the parse items, root first: 0 or 5001.
USHORT BuildSearchCriteria(const std::vector<ParseItem> &items, ITEMSEARCHCRITERION **ppNodes)
{
    *ppNodes = nullptr;
    const size_t n = items.size();
    if (n == 0)
        return 0;
    auto *nodes = static_cast<ITEMSEARCHCRITERION *>(std::calloc(n, sizeof(ITEMSEARCHCRITERION)));
    if (!nodes)
        return FM_RC_NO_MEMORY;
    for (size_t i = 0; i < n; ++i) {
        const ParseItem &it = items[i];
        ITEMSEARCHCRITERION &nd = nodes[n - 1 - i];
        nd.usOperator = it.op;
        if (it.op == FM_OP_AND || it.op == FM_OP_OR || it.op == FM_OP_NOT)
            continue;
        nd.sAttribute = MapAttribute(it.attr);
        if (it.op == FM_OP_ISNULL || it.op == FM_OP_ISNOTNULL) {
            SetOperand(nd.Operand1, nd.sAttribute, nullptr);
            continue;
        }
        SetOperand(nd.Operand1, nd.sAttribute, it.lit1);
        if (it.op == FM_OP_BETWEEN || it.op == FM_OP_NOTBETWEEN)
            SetOperand(nd.Operand2, nd.sAttribute, it.lit2);
    }
    *ppNodes = nodes;
    return 0;
}

// A semaphore that cannot be obtained is a problem worth a report: parses
// queue behind one that does not end.
USHORT ReportSemaphore()
{
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(FM_RC_PARSE_SEM_REQUEST));
    (void)UtlPrbMsg(FM_RC_PARSE_SEM_REQUEST, PRB_SEV_ERROR, kComponent, kSourceParser, kLineSemRequest,
                    FM_RC_PARSE_SEM_REQUEST, nullptr, code);
    return FM_RC_PARSE_SEM_REQUEST;
}

// The semaphore of the parse state, made at the first parse; 0 or 6309.
USHORT ParserSemaphore(HMTX *phmtx)
{
    static std::mutex made;
    static HMTX hmtx = 0;
    static bool have = false;
    const std::lock_guard<std::mutex> lock(made);
    if (!have) {
        if (sCreateMutexSem(&hmtx) != 0)
            return FM_RC_PARSE_SEM_CREATE;
        have = true;
    }
    *phmtx = hmtx;
    return 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT ParseSearchExpression(const char *pszExpression, EXPRDATA *pExpr)
{
    *pExpr = EXPRDATA{};
    PSTRTABLE table = StrCreateStringTable(STR_DEFAULT_BUCKETS, 0);
    if (!table)
        return pExpr->usRC = FM_RC_NO_MEMORY;
    HMTX hmtx = 0;
    if (const USHORT rc = ParserSemaphore(&hmtx); rc != 0) {
        (void)StrDestroyStringTable(table);
        return pExpr->usRC = rc;
    }
    if (sRequestMutexSem(hmtx, FM_PARSE_SEM_WAIT) != 0) {
        (void)StrDestroyStringTable(table);
        return pExpr->usRC = ReportSemaphore();
    }
    pExpr->lhStrTab = table;
    USHORT rc = 0;
    try {
        Parser parser(pszExpression ? std::string_view(pszExpression) : std::string_view(), table);
        rc = parser.Run();
        pExpr->usErrorOffset = static_cast<USHORT>(std::min<size_t>(parser.consumed(), UINT16_MAX));
        if (rc == 0) {
            rc = BuildSearchCriteria(parser.items(), &pExpr->pLibExpressions);
            if (rc == 0)
                pExpr->usNumExpr = static_cast<USHORT>(parser.items().size());
        }
    } catch (...) {
        rc = FM_RC_NO_MEMORY;
    }
    if (rc != 0)
        (void)FreeSearchExpression(pExpr);
    if (sReleaseMutexSem(hmtx) != 0) {
        (void)FreeSearchExpression(pExpr);
        rc = FM_RC_PARSE_SEM_REQUEST;
    }
    return pExpr->usRC = rc;
}

KQZAPI USHORT FreeSearchExpression(EXPRDATA *pExpr)
{
    std::free(pExpr->pLibExpressions);
    pExpr->pLibExpressions = nullptr;
    pExpr->usNumExpr = 0;
    (void)StrDestroyStringTable(pExpr->lhStrTab);
    pExpr->lhStrTab = nullptr;
    return 0;
}

KQZ_END_C
