// The text of a generated attribute-table module. The source runs its
// statements through KQZOLLIO's C interface (kqzldbc.h); its statement texts
// are written twice, into the source and into the bind file, from one list so
// that the two never differ. The sections follow each other in a fixed order:
// notice, includes, the runtime's records, NUMATTRS, the host variables, the
// statements, the entry with the attribute table and the table of attribute
// tables, and its call of the runtime.
//
// A module is built while its server waits for it, so its source is made to
// compile fast: what depends on the class is data (the host variables, the
// attribute table that says where each value lives, the statement texts and
// the table of attribute tables), and the code that walks it is the runtime's
// (LdbAvtProcessAction), built once with KQZOLLIO. Its compile time then
// hardly grows with the number of attributes.
#include "kqzlljbgen.h"

#include <cstdio>
#include <set>

namespace kqz::lljb {
namespace {

constexpr int32_t kDate = 384, kTime = 388, kTimestamp = 392, kVarchar = 448, kChar = 452, kLongVarchar = 456,
                  kNulChar = 460, kFloat = 480, kDecimal = 484, kInteger = 496, kSmallint = 500;
constexpr int kMaxVarchar = 4000, kMaxLongVarchar = 32700, kMaxChar = 254;

int32_t Base(int32_t type)
{
    return type & ~1;
}

bool Nullable(const GenAttr &a)
{
    return (a.type & 1) != 0;
}

std::string Num(long v)
{
    return std::to_string(v);
}

std::string Var(const GenAttr &a)
{
    return "hostvar" + Num(a.id);
}

std::string Ind(const GenAttr &a)
{
    return "usNullIndicator" + Num(a.id);
}

// The fixed width of a date, time or time stamp; 0 for other types.
int FixedWidth(int32_t base)
{
    switch (base) {
    case kDate: return 10;
    case kTime: return 8;
    case kTimestamp: return 26;
    default: return 0;
    }
}

// 0 when the type is one the module handles and its maximum length is inside
// the type's limit.
int32_t CheckType(const GenAttr &a)
{
    auto within = [&](int hi) { return a.maxLen >= 1 && a.maxLen <= hi ? 0 : kRcGenLength; };
    switch (Base(a.type)) {
    case kDate:
    case kTime:
    case kTimestamp:
    case kFloat:
    case kDecimal:
    case kInteger:
    case kSmallint: return 0;
    case kVarchar:
    case kNulChar: return within(kMaxVarchar);
    case kLongVarchar: return within(kMaxLongVarchar);
    case kChar: return within(kMaxChar);
    default: return kRcGenType;
    }
}

// The host variable's address as the attribute table holds it, then where
// the length of a VARCHAR's record lies.
std::string ValuePlace(const GenAttr &a)
{
    const int32_t b = Base(a.type);
    if (b == kVarchar || b == kLongVarchar)
        return Var(a) + ".data, &" + Var(a) + ".len";
    const bool text = FixedWidth(b) || b == kChar || b == kNulChar;
    return (text ? "" : "&") + Var(a) + ", NULL";
}

// One statement of the module: its constant's name, its bind-file name, its text.
struct Statement {
    std::string constant, name, text;
};

std::string ColumnList(const GenTable &t)
{
    std::string cols;
    for (const GenAttr &a : t.attrs)
        cols += AttrColumnName(a.id) + ", ";
    return cols;
}

Statement SelectOf(const GenTable &t, int n)
{
    std::string cols;
    for (const GenAttr &a : t.attrs)
        cols += (cols.empty() ? "" : ", ") + AttrColumnName(a.id);
    if (cols.empty())
        cols = "ITEMID";
    return {"kSelect" + Num(n), "SEL" + Num(n), "SELECT " + cols + " FROM " + t.table + " WHERE ITEMID = ?"};
}

Statement InsertOf(const GenTable &t, int n)
{
    std::string marks;
    for (size_t i = 0; i <= t.attrs.size(); ++i)
        marks += i ? ", ?" : "?";
    return {"kInsert" + Num(n), "INS" + Num(n),
            "INSERT INTO " + t.table + " (" + ColumnList(t) + "ITEMID) VALUES (" + marks + ")"};
}

Statement UpdateOf(const GenTable &t, int n)
{
    std::string sets = "ITEMID = ?";
    for (const GenAttr &a : t.attrs)
        sets += ", " + AttrColumnName(a.id) + " = ?";
    return {"kUpdate" + Num(n), "UPD" + Num(n), "UPDATE " + t.table + " SET " + sets + " WHERE ITEMID = ?"};
}

const char *kNotice = "/*\n"
                      " * Attribute-table module of the library server, written by its jobber from\n"
                      " * the definition of one index class. Do not edit: the jobber writes it anew\n"
                      " * whenever the class changes.\n"
                      " * The only export is LLsProcessAVTaction; it runs in the caller's unit of\n"
                      " * work, commits nothing and is called by one thread of a process at a time.\n"
                      " */\n";

const char *kIncludes = "#include <stddef.h>\n"
                        "#include <stdint.h>\n"
                        "\n"
                        "#include \"kqzldbc.h\"\n"
                        "\n";

// The value record the entry receives and the descriptors: the runtime's.
const char *kRecord = "/* The value record the entry receives, and the attribute and table\n"
                      " * descriptors that the runtime walks (kqzldbc.h). */\n"
                      "typedef LDB_AVT_VALUE ATTRVALUELIST;\n"
                      "typedef LDB_AVT_ATTR ATTRDESC;\n"
                      "typedef LDB_AVT_TABLE TABLEDESC;\n"
                      "\n";

const char *kEntry =
    "extern \"C\" __attribute__((visibility(\"default\"))) int16_t LLsProcessAVTaction(uint16_t usAction,\n"
    "    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)\n"
    "/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4\n"
    " * or 5 with the attribute number (required, length, type); 6 for an action\n"
    " * that is none of delete, add and update. */\n"
    "{\n";

const char *kRun =
    "    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};\n"
    "\n"
    "    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);\n"
    "}\n";

} // namespace

bool IsGeneratedName(const std::string &name)
{
    if (name.empty() || name.size() > 30 || name[0] < 'A' || name[0] > 'Z')
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string AvtTableName(int32_t classId)
{
    if (classId < 1 || classId > 99999)
        return {};
    char t[16];
    std::snprintf(t, sizeof t, "AVT%05d", static_cast<int>(classId));
    return t;
}

std::string AttrColumnName(int16_t attrId)
{
    char t[24];
    std::snprintf(t, sizeof t, "ATTRIBUTE%05d", static_cast<int>(attrId));
    return t;
}

int32_t LLsWriteHostVarDecl(std::string &out, const GenAttr &a)
{
    if (const int32_t rc = CheckType(a))
        return rc;
    const std::string v = Var(a), n = Num(a.id);
    if (Nullable(a))
        out += "int16_t " + Ind(a) + " = 0; /* Null Indicator for attribute ID: " + n + " */\n";
    const int32_t b = Base(a.type);
    if (FixedWidth(b)) {
        out += "char " + v + "[" + Num(FixedWidth(b) + 1) + "];\n";
        return 0;
    }
    switch (b) {
    case kVarchar:
    case kLongVarchar:
        out += "struct {\n    int16_t len;\n    char data[" + Num(a.maxLen) + "];\n} " + v + ";\n";
        break;
    case kChar: out += "char " + v + "[" + Num(a.maxLen + 1) + "];\n"; break;
    case kNulChar: out += "char " + v + "[" + Num(a.maxLen) + "+1];\n"; break;
    case kFloat:
    case kDecimal: out += "double " + v + ";\n"; break;
    case kInteger: out += "int32_t " + v + ";\n"; break;
    default: out += "int16_t " + v + ";\n"; break;
    }
    return 0;
}

int32_t LLsWriteMoveCase(std::string &out, const GenAttr &a)
{
    if (const int32_t rc = CheckType(a))
        return rc;
    out += "        {" + Num(a.id) + ", " + Num(a.type) + ", " + Num(a.maxLen) + ", " + Num(a.minLen) + ", " +
           ValuePlace(a) + ", " + (Nullable(a) ? "&" + Ind(a) : std::string("NULL")) + "}";
    return 0;
}

int32_t GenerateModuleText(const GenClass &cls, GenOutput &out)
{
    // Every name checked and every attribute number unique before a line is written.
    if (!IsGeneratedName(cls.module) || cls.own.table != AvtTableName(cls.own.classId))
        return kRcGenBadName;
    std::vector<const GenAttr *> all;
    std::set<int16_t> seen;
    std::vector<const GenTable *> tables{&cls.own};
    for (const GenTable &t : cls.ancestors) {
        if (t.table != AvtTableName(t.classId))
            return kRcGenBadName;
        tables.push_back(&t);
    }
    if (cls.own.attrs.size() > static_cast<size_t>(kMaxOwnAttrs) ||
        cls.ancestors.size() > static_cast<size_t>(kMaxAncestors))
        return kRcGenBadName;
    for (const GenTable *t : tables)
        for (const GenAttr &a : t->attrs) {
            if (a.id <= 0 || !seen.insert(a.id).second)
                return kRcGenBadName;
            if (const int32_t rc = CheckType(a))
                return rc;
            all.push_back(&a);
        }
    if (all.size() > cls.own.attrs.size() + static_cast<size_t>(kMaxInheritedAttrs))
        return kRcGenBadName;

    // The statements: delete, a select per table (own first), an insert per table
    // (root first, own last), an update per table (own first).
    std::vector<Statement> selects, inserts, updates;
    for (size_t i = 0; i < tables.size(); ++i) {
        selects.push_back(SelectOf(*tables[i], static_cast<int>(i + 1)));
        updates.push_back(UpdateOf(*tables[i], static_cast<int>(i + 1)));
    }
    for (size_t i = tables.size(); i-- > 0;)
        inserts.push_back(InsertOf(*tables[i], static_cast<int>(inserts.size() + 1)));
    const Statement del{"kDelete", "DEL", "DELETE FROM " + cls.own.table + " WHERE ITEMID = ?"};

    std::string s = kNotice;
    s += kIncludes;
    s += kRecord;
    s += "#define NUMATTRS " + Num(static_cast<long>(all.size())) + " /* For " + cls.own.table +
         ", maximum number of columns .. */\n";
    s += "/* the class's own attributes first, then those of each ancestor, parent first */\n";
    s += "#define NUMTABLES " + Num(static_cast<long>(tables.size())) + " /* " + cls.own.table +
         ", then each ancestor's table, parent first */\n\n";

    s += "namespace {\n\n";
    for (const GenAttr *a : all)
        (void)LLsWriteHostVarDecl(s, *a);
    s += "\n";
    std::vector<Statement> every{del};
    every.insert(every.end(), selects.begin(), selects.end());
    every.insert(every.end(), inserts.begin(), inserts.end());
    every.insert(every.end(), updates.begin(), updates.end());
    for (const Statement &st : every)
        s += "const char " + st.constant + "[] = \"" + st.text + "\";\n";
    s += "\n} // namespace\n\n";

    s += kEntry;
    if (all.empty()) {
        s += "    static ATTRDESC attrs[1];\n";
    } else {
        s += "    static const ATTRDESC attrs[NUMATTRS] = {\n";
        for (size_t i = 0; i < all.size(); ++i) {
            (void)LLsWriteMoveCase(s, *all[i]);
            s += i + 1 < all.size() ? ",\n" : "\n";
        }
        s += "    };\n";
    }
    s += "    static const TABLEDESC tables[NUMTABLES] = {\n";
    for (size_t i = 0, first = 0; i < tables.size(); first += tables[i]->attrs.size(), ++i)
        s += "        {" + selects[i].constant + ", " + inserts[tables.size() - 1 - i].constant + ", " +
             updates[i].constant + ", " + Num(static_cast<long>(first)) + ", " +
             Num(static_cast<long>(tables[i]->attrs.size())) + "}" + (i + 1 < tables.size() ? ",\n" : "\n");
    s += "    };\n";
    s += kRun;

    out.source = std::move(s);
    out.bind.package = cls.module;
    out.bind.statements.clear();
    for (const Statement &st : every)
        out.bind.statements.push_back({st.name, st.text});
    return 0;
}

} // namespace kqz::lljb
