// The text of a generated attribute-table module. The source runs its
// statements through KQZOLLIO's C interface (kqzldbc.h); its statement texts
// are written twice, into the source and into the bind file, from one list so
// that the two never differ. The sections follow each other in a fixed order:
// notice, includes, the value record, NUMATTRS, the codes, the host
// variables, the entry, the attribute table, the item id, delete, the edit
// checks, the read before an update, the move, insert, update, end.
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

const char *FixedSizeName(int32_t base)
{
    switch (base) {
    case kDate: return "DATE_SIZE";
    case kTime: return "TIME_SIZE";
    default: return "TIMESTAMP_SIZE";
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

// The reads of one attribute's column (column number col) into its host
// variable, each statement of the form "if (sqlcode == 0) ...".
std::string GetColumn(const GenAttr &a, int col)
{
    const std::string v = Var(a), c = Num(col), ind = Nullable(a) ? "&" + Ind(a) : "NULL";
    const std::string pre = "        if (sqlcode == 0)\n            sqlcode = ";
    const int32_t b = Base(a.type);
    if (FixedWidth(b))
        return pre + "LdbStmtGetChar(st, " + c + ", " + v + ", " + FixedSizeName(b) + ", " + ind + ");\n        " + v +
               "[" + FixedSizeName(b) + "] = '\\0';\n";
    switch (b) {
    case kVarchar:
    case kLongVarchar:
        return pre + "LdbStmtGetVarchar(st, " + c + ", " + v + ".data, " + Num(a.maxLen) + ", &" + v + ".len, " + ind +
               ");\n";
    case kChar:
        return pre + "LdbStmtGetChar(st, " + c + ", " + v + ", " + Num(a.maxLen) + ", " + ind + ");\n        " + v +
               "[" + Num(a.maxLen) + "] = '\\0';\n";
    case kNulChar:
        return "        sLength = 0;\n" + pre + "LdbStmtGetVarchar(st, " + c + ", " + v + ", " + Num(a.maxLen) +
               ", &sLength, " + ind + ");\n        " + v + "[sLength] = '\\0';\n";
    case kFloat:
    case kDecimal: return pre + "LdbStmtGetDouble(st, " + c + ", &" + v + ", " + ind + ");\n";
    case kInteger: return pre + "LdbStmtGetInt(st, " + c + ", &" + v + ", " + ind + ");\n";
    default: return pre + "LdbStmtGetSmall(st, " + c + ", &" + v + ", " + ind + ");\n";
    }
}

// The bind of one attribute's host variable as parameter p.
std::string BindParam(const GenAttr &a, int p)
{
    const std::string v = Var(a), n = Num(p), ind = Nullable(a) ? Ind(a) : "0";
    const std::string pre = "        LdbStmtBind";
    const int32_t b = Base(a.type);
    if (FixedWidth(b))
        return pre + "Char(st, " + n + ", " + v + ", " + FixedSizeName(b) + ", " + ind + ");\n";
    switch (b) {
    case kVarchar:
    case kLongVarchar: return pre + "Varchar(st, " + n + ", " + v + ".data, " + v + ".len, " + ind + ");\n";
    case kChar: return pre + "Char(st, " + n + ", " + v + ", " + Num(a.maxLen) + ", " + ind + ");\n";
    case kNulChar:
        return pre + "Varchar(st, " + n + ", " + v + ", (int32_t)strnlen(" + v + ", " + Num(a.maxLen) + "), " + ind +
               ");\n";
    case kFloat:
    case kDecimal: return pre + "Double(st, " + n + ", " + v + ", " + ind + ");\n";
    default: return pre + "Int(st, " + n + ", " + v + ", " + ind + ");\n";
    }
}

// One statement of the module: its constant's name, its bind-file name, its text.
struct Statement {
    std::string constant, name, text;
};

// Opens a statement's run; the caller writes the binds and the run.
std::string Begin(const Statement &s)
{
    return "        st = LdbStmtBegin(" + s.constant + ");\n        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;\n";
}

// Ends a run, returning DB_ERROR with the code when it failed.
std::string EndRun(bool last)
{
    std::string t = "        LdbStmtEnd(st);\n";
    t += "        *sqlreturncode = sqlcode;\n";
    if (last)
        return t + "        return sqlcode != 0 ? DB_ERROR : DB_OK;\n";
    return t + "        if (sqlcode != 0)\n            return DB_ERROR;\n";
}

std::string ItemIdBind(int p)
{
    return "            LdbStmtBindChar(st, " + Num(p) + ", szItemID, ITEM_ID_LENGTH, 0);\n";
}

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

// The read of one table's row before an update.
std::string SelectRun(const Statement &s, const GenTable &t)
{
    std::string out = Begin(s) + "        if (sqlcode == 0) {\n" + ItemIdBind(1) +
                      "            sqlcode = LdbStmtSelectOne(st);\n        }\n";
    int col = 0;
    for (const GenAttr &a : t.attrs)
        out += GetColumn(a, col++);
    return out + EndRun(false);
}

// An insert into one table: its columns, then the item id.
std::string InsertRun(const Statement &s, const GenTable &t, bool last)
{
    std::string out = Begin(s) + "        if (sqlcode == 0) {\n";
    int p = 1;
    for (const GenAttr &a : t.attrs)
        out += "    " + BindParam(a, p++);
    out += ItemIdBind(p) + "            sqlcode = LdbStmtExecute(st);\n        }\n";
    return out + EndRun(last);
}

// An update of one table: the item id, its columns, the item id of the WHERE clause.
std::string UpdateRun(const Statement &s, const GenTable &t, bool last)
{
    std::string out = Begin(s) + "        if (sqlcode == 0) {\n" + ItemIdBind(1);
    int p = 2;
    for (const GenAttr &a : t.attrs)
        out += "    " + BindParam(a, p++);
    out += ItemIdBind(p) + "            sqlcode = LdbStmtExecute(st);\n        }\n";
    return out + EndRun(last);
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
                        "#include <string.h>\n"
                        "\n"
                        "#include \"kqzldbc.h\"\n"
                        "\n";

const char *kRecord = "#pragma pack(push, 1)\n"
                      "typedef struct _ATTRVALUELIST {\n"
                      "    int16_t usAttrID;\n"
                      "    int32_t lAttrType;\n"
                      "    int16_t sLength;\n"
                      "    char achValue[33];\n"
                      "    union {\n"
                      "        const char *pszValue;\n"
                      "        int16_t sValue;\n"
                      "        int32_t lValue;\n"
                      "        double dblValue;\n"
                      "    } value;\n"
                      "} ATTRVALUELIST;\n"
                      "#pragma pack(pop)\n"
                      "static_assert(sizeof(ATTRVALUELIST) == 49, \"ATTRVALUELIST is 49 bytes\");\n"
                      "\n";

const char *kCodes = "#define DB_OK            0\n"
                     "#define DB_UNKNOWN_ATTR  1\n"
                     "#define DB_ERROR         2\n"
                     "#define DB_REQUIRED_ATTR 3\n"
                     "#define DB_INVALID_LEN   4\n"
                     "#define DB_INVALID_TYPE  5\n"
                     "#define DB_BAD_ACTION    6\n"
                     "\n"
                     "#define ITEM_ID_LENGTH 16\n"
                     "#define DATE_SIZE      10\n"
                     "#define TIME_SIZE      8\n"
                     "#define TIMESTAMP_SIZE 26\n"
                     "\n"
                     "#define ACTION_DELETE 1\n"
                     "#define ACTION_ADD    2\n"
                     "#define ACTION_UPDATE 3\n"
                     "\n"
                     "/* A statement the database layer could not take reads as a system error. */\n"
                     "#define LDB_NO_STATEMENT (-901)\n"
                     "\n";

const char *kEntry =
    "extern \"C\" __attribute__((visibility(\"default\"))) int16_t LLsProcessAVTaction(uint16_t usAction,\n"
    "    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)\n"
    "/* Returns DB_OK; DB_ERROR with the SQL code in *sqlreturncode; DB_REQUIRED_ATTR,\n"
    " * DB_INVALID_LEN or DB_INVALID_TYPE with the attribute number; DB_BAD_ACTION. */\n"
    "{\n"
    "    int i, j, found;\n"
    "    int16_t sLength;\n"
    "    int32_t sqlcode;\n"
    "    LDB_STMT *st;\n"
    "    const char *pchValue;\n";

const char *kItemId = "    if (pszItemID == NULL)\n"
                      "        pszItemID = \"\";\n"
                      "    if (inAttrArray == NULL)\n"
                      "        usNumAttrs = 0;\n"
                      "    memset(szItemID, ' ', ITEM_ID_LENGTH);\n"
                      "    memcpy(szItemID, pszItemID, strnlen(pszItemID, ITEM_ID_LENGTH));\n"
                      "    szItemID[ITEM_ID_LENGTH] = '\\0';\n"
                      "\n";

const char *kEditHead = "    *sqlreturncode = 0;\n"
                        "    for (i = 0; i < NUMATTRS; ++i) {\n"
                        "        found = 0;\n"
                        "        sLength = 0;\n"
                        "        for (j = 0; j < usNumAttrs; ++j) {\n"
                        "            if (inAttrArray[j].usAttrID == attrs[i].sID) {\n"
                        "                found = 1;\n"
                        "                sLength = inAttrArray[j].sLength;\n"
                        "                break;\n"
                        "            }\n"
                        "        }\n"
                        "        if ((attrs[i].lType & 1) == 0) {\n"
                        "            if ((!found && usAction == ACTION_ADD) || (found && sLength == 0)) {\n"
                        "                *sqlreturncode = attrs[i].sID;\n"
                        "                return DB_REQUIRED_ATTR;\n"
                        "            }\n"
                        "            continue;\n"
                        "        }\n"
                        "        if (sLength != 0)\n"
                        "            continue;\n"
                        "        switch (attrs[i].sID) {\n";

const char *kMoveHead = "    for (j = 0; j < usNumAttrs; ++j) {\n"
                        "        for (i = 0; i < NUMATTRS; ++i) {\n"
                        "            if (attrs[i].sID == inAttrArray[j].usAttrID)\n"
                        "                break;\n"
                        "        }\n"
                        "        if (i == NUMATTRS)\n"
                        "            continue;\n"
                        "        if ((inAttrArray[j].lAttrType & 1) != 0 ||\n"
                        "            (inAttrArray[j].lAttrType != attrs[i].lType && "
                        "inAttrArray[j].lAttrType != attrs[i].lType - 1)) {\n"
                        "            *sqlreturncode = attrs[i].sID;\n"
                        "            return DB_INVALID_TYPE;\n"
                        "        }\n"
                        "        sLength = inAttrArray[j].sLength;\n"
                        "        pchValue = inAttrArray[j].value.pszValue;\n"
                        "        if (sLength < 0) {\n"
                        "            *sqlreturncode = attrs[i].sID;\n"
                        "            return DB_INVALID_LEN;\n"
                        "        }\n"
                        "        switch (inAttrArray[j].usAttrID) {\n";

// Returns DB_INVALID_LEN for the attribute unless cond holds (indented for a case).
std::string LengthGuard(const std::string &bad)
{
    return "            if (" + bad +
           ") {\n                *sqlreturncode = attrs[i].sID;\n                return DB_INVALID_LEN;\n            "
           "}\n";
}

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
    const std::string v = Var(a);
    std::string t = "        case " + Num(a.id) + ":\n";
    if (Nullable(a))
        t += "            " + Ind(a) + " = 0;\n            if (sLength == 0) {\n                " + Ind(a) +
             " = -1;\n                break;\n            }\n";
    const int32_t b = Base(a.type);
    const bool text = FixedWidth(b) || b == kVarchar || b == kLongVarchar || b == kChar || b == kNulChar;
    if (text)
        t += LengthGuard("pchValue == NULL");
    if (FixedWidth(b)) {
        const std::string size = FixedSizeName(b);
        t += LengthGuard("sLength != " + size);
        t += "            memcpy(" + v + ", pchValue, " + size + ");\n            " + v + "[" + size + "] = '\\0';\n";
    } else if (text) {
        t += LengthGuard("sLength < attrs[i].sMinLen || sLength > attrs[i].sLen");
        switch (b) {
        case kVarchar:
        case kLongVarchar:
            t += "            " + v + ".len = sLength;\n            memcpy(" + v +
                 ".data, pchValue, (size_t)sLength);\n";
            break;
        case kChar:
            t += "            memset(" + v + ", ' ', (size_t)attrs[i].sLen);\n            memcpy(" + v +
                 ", pchValue, (size_t)sLength);\n            " + v + "[sLength] = '\\0';\n";
            break;
        default:
            t += "            memcpy(" + v + ", pchValue, strnlen(pchValue, (size_t)sLength));\n            " + v +
                 "[strnlen(pchValue, (size_t)sLength)] = '\\0';\n";
            break;
        }
    } else if (b == kFloat || b == kDecimal) {
        t += "            " + v + " = inAttrArray[j].value.dblValue;\n";
    } else if (b == kInteger) {
        t += "            " + v + " = inAttrArray[j].value.lValue;\n";
    } else {
        t += "            " + v + " = inAttrArray[j].value.sValue;\n";
    }
    out += t + "            break;\n";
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
    s += "/* the class's own attributes first, then those of each ancestor, parent first */\n\n";
    s += kCodes;

    s += "namespace {\n\n";
    for (const GenAttr *a : all)
        (void)LLsWriteHostVarDecl(s, *a);
    s += "char szItemID[ITEM_ID_LENGTH + 1];\n\n";
    s += "struct ATTRDESC {\n    int16_t sID;\n    int32_t lType;\n    int16_t sLen;\n    int16_t sMinLen;\n};\n\n";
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
        s += "    const ATTRDESC attrs[NUMATTRS] = {\n";
        for (size_t i = 0; i < all.size(); ++i) {
            const GenAttr &a = *all[i];
            s += "        {" + Num(a.id) + ", " + Num(a.type) + ", " + Num(a.maxLen) + ", " + Num(a.minLen) + "}" +
                 (i + 1 < all.size() ? ",\n" : "\n");
        }
        s += "    };\n";
    }
    for (const GenAttr *a : all)
        if (Nullable(*a))
            s += "    " + Ind(*a) + " = 0;\n";
    s += "\n";
    s += kItemId;

    s += "    if (usAction == ACTION_DELETE) {\n" + Begin(del) + "        if (sqlcode == 0) {\n" + ItemIdBind(1) +
         "            sqlcode = LdbStmtExecute(st);\n        }\n" + EndRun(true) + "    }\n\n";

    s += kEditHead;
    for (const GenAttr *a : all)
        if (Nullable(*a))
            s += "        case " + Num(a->id) + ":\n            " + Ind(*a) + " = -1;\n            break;\n";
    s += "        default:\n            break;\n        }\n    }\n\n";

    s += "    if (usAction == ACTION_UPDATE) {\n";
    for (size_t i = 0; i < tables.size(); ++i)
        s += SelectRun(selects[i], *tables[i]);
    s += "    }\n\n";

    s += kMoveHead;
    for (const GenAttr *a : all)
        (void)LLsWriteMoveCase(s, *a);
    s += "        default:\n            break;\n        }\n    }\n\n";

    s += "    if (usAction == ACTION_ADD) {\n";
    for (size_t i = 0; i < inserts.size(); ++i)
        s += InsertRun(inserts[i], *tables[tables.size() - 1 - i], i + 1 == inserts.size());
    s += "    }\n\n";

    s += "    if (usAction != ACTION_UPDATE)\n        return DB_BAD_ACTION;\n";
    s += "    {\n";
    for (size_t i = 0; i < updates.size(); ++i)
        s += UpdateRun(updates[i], *tables[i], i + 1 == updates.size());
    s += "    }\n";
    s += "}\n";

    out.source = std::move(s);
    out.bind.package = cls.module;
    out.bind.statements.clear();
    for (const Statement &st : every)
        out.bind.statements.push_back({st.name, st.text});
    return 0;
}

} // namespace kqz::lljb
