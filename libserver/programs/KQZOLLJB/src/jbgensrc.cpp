// The text of a generated attribute-table module. The source runs its
// statements through KQZOLLIO's C interface (kqzldbc.h); its statement texts
// are written twice, into the source and into the bind file, from one list so
// that the two never differ. The sections follow each other in a fixed order:
// notice, includes, the value record, NUMATTRS, the codes, the host
// variables, the entry, the attribute table, the item id, delete, the edit
// checks, the read before an update, the move, insert, update, end.
//
// A module is built while its server waits for it, so its source is made to
// compile fast: what depends on the class is data (the host variables, the
// attribute table that says where each value lives, the statement texts and
// the table of attribute tables), and the code that walks it is the same
// fixed text in every module. Its compile time then hardly grows with the
// number of attributes, where one switch case and one bind call per attribute
// made it grow with every column.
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
                     "#define SQL_DATE         384\n"
                     "#define SQL_TIME         388\n"
                     "#define SQL_TIMESTAMP    392\n"
                     "#define SQL_VARCHAR      448\n"
                     "#define SQL_CHAR         452\n"
                     "#define SQL_LONG_VARCHAR 456\n"
                     "#define SQL_NUL_CHAR     460\n"
                     "#define SQL_FLOAT        480\n"
                     "#define SQL_DECIMAL      484\n"
                     "#define SQL_INTEGER      496\n"
                     "#define SQL_SMALLINT     500\n"
                     "\n"
                     "/* A statement the database layer could not take reads as a system error. */\n"
                     "#define LDB_NO_STATEMENT (-901)\n"
                     "\n";

const char *kDescriptors = "/* One attribute: its number, type, maximum and minimum length, and where its\n"
                           " * value lives: the host variable (a VARCHAR's data), a VARCHAR's length, and\n"
                           " * the null indicator of an attribute the class does not require. */\n"
                           "struct ATTRDESC {\n"
                           "    int16_t sID;\n"
                           "    int32_t lType;\n"
                           "    int16_t sLen;\n"
                           "    int16_t sMinLen;\n"
                           "    void *pvValue;\n"
                           "    int16_t *psLength;\n"
                           "    int16_t *psIndicator;\n"
                           "};\n"
                           "\n"
                           "/* One attribute table: its statements and its attributes, sCount entries of\n"
                           " * attrs from sFirst on. */\n"
                           "struct TABLEDESC {\n"
                           "    const char *pszSelect;\n"
                           "    const char *pszInsert;\n"
                           "    const char *pszUpdate;\n"
                           "    int sFirst;\n"
                           "    int sCount;\n"
                           "};\n"
                           "\n";

// The code every module shares: it reads its class from the tables.
const char *kRunner =
    "#define RUN_DELETE 0\n"
    "#define RUN_SELECT 1\n"
    "#define RUN_INSERT 2\n"
    "#define RUN_UPDATE 3\n"
    "\n"
    "/* The width of a date, time or time stamp; 0 for the other types. */\n"
    "int32_t FixedSize(int32_t lType)\n"
    "{\n"
    "    switch (lType & ~1) {\n"
    "    case SQL_DATE:\n"
    "        return DATE_SIZE;\n"
    "    case SQL_TIME:\n"
    "        return TIME_SIZE;\n"
    "    case SQL_TIMESTAMP:\n"
    "        return TIMESTAMP_SIZE;\n"
    "    default:\n"
    "        return 0;\n"
    "    }\n"
    "}\n"
    "\n"
    "/* Binds an attribute's host variable, with its null indicator, as parameter sParam. */\n"
    "void BindValue(LDB_STMT *st, int16_t sParam, const ATTRDESC *a)\n"
    "{\n"
    "    const int16_t sIndicator = a->psIndicator != NULL ? *a->psIndicator : 0;\n"
    "    const char *pch = (const char *)a->pvValue;\n"
    "    switch (a->lType & ~1) {\n"
    "    case SQL_VARCHAR:\n"
    "    case SQL_LONG_VARCHAR:\n"
    "        LdbStmtBindVarchar(st, sParam, pch, *a->psLength, sIndicator);\n"
    "        break;\n"
    "    case SQL_NUL_CHAR:\n"
    "        LdbStmtBindVarchar(st, sParam, pch, (int32_t)strnlen(pch, (size_t)a->sLen), sIndicator);\n"
    "        break;\n"
    "    case SQL_FLOAT:\n"
    "    case SQL_DECIMAL:\n"
    "        LdbStmtBindDouble(st, sParam, *(const double *)a->pvValue, sIndicator);\n"
    "        break;\n"
    "    case SQL_INTEGER:\n"
    "        LdbStmtBindInt(st, sParam, *(const int32_t *)a->pvValue, sIndicator);\n"
    "        break;\n"
    "    case SQL_SMALLINT:\n"
    "        LdbStmtBindInt(st, sParam, *(const int16_t *)a->pvValue, sIndicator);\n"
    "        break;\n"
    "    default:\n"
    "        LdbStmtBindChar(st, sParam, pch, FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen, sIndicator);\n"
    "        break;\n"
    "    }\n"
    "}\n"
    "\n"
    "/* Reads column sColumn of the row into an attribute's host variable and null indicator. */\n"
    "int32_t GetValue(LDB_STMT *st, int16_t sColumn, const ATTRDESC *a)\n"
    "{\n"
    "    char *pch = (char *)a->pvValue;\n"
    "    const int32_t lWidth = FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen;\n"
    "    int16_t sLength = 0;\n"
    "    int32_t sqlcode;\n"
    "    switch (a->lType & ~1) {\n"
    "    case SQL_VARCHAR:\n"
    "    case SQL_LONG_VARCHAR:\n"
    "        return LdbStmtGetVarchar(st, sColumn, pch, a->sLen, a->psLength, a->psIndicator);\n"
    "    case SQL_NUL_CHAR:\n"
    "        sqlcode = LdbStmtGetVarchar(st, sColumn, pch, a->sLen, &sLength, a->psIndicator);\n"
    "        pch[sLength] = '\\0';\n"
    "        return sqlcode;\n"
    "    case SQL_FLOAT:\n"
    "    case SQL_DECIMAL:\n"
    "        return LdbStmtGetDouble(st, sColumn, (double *)a->pvValue, a->psIndicator);\n"
    "    case SQL_INTEGER:\n"
    "        return LdbStmtGetInt(st, sColumn, (int32_t *)a->pvValue, a->psIndicator);\n"
    "    case SQL_SMALLINT:\n"
    "        return LdbStmtGetSmall(st, sColumn, (int16_t *)a->pvValue, a->psIndicator);\n"
    "    default:\n"
    "        sqlcode = LdbStmtGetChar(st, sColumn, pch, lWidth, a->psIndicator);\n"
    "        pch[lWidth] = '\\0';\n"
    "        return sqlcode;\n"
    "    }\n"
    "}\n"
    "\n"
    "/* Moves one passed value into its attribute's host variable: DB_OK, or\n"
    " * DB_INVALID_LEN when its length is out of the attribute's range. A nullable\n"
    " * attribute passed with length 0 becomes NULL. */\n"
    "int16_t MoveValue(const ATTRDESC *a, const ATTRVALUELIST *in)\n"
    "{\n"
    "    const int16_t sLength = in->sLength;\n"
    "    const char *pchValue = in->value.pszValue;\n"
    "    const int32_t lSize = FixedSize(a->lType);\n"
    "    char *pch = (char *)a->pvValue;\n"
    "    size_t n;\n"
    "    if (sLength < 0)\n"
    "        return DB_INVALID_LEN;\n"
    "    if (a->psIndicator != NULL) {\n"
    "        *a->psIndicator = 0;\n"
    "        if (sLength == 0) {\n"
    "            *a->psIndicator = -1;\n"
    "            return DB_OK;\n"
    "        }\n"
    "    }\n"
    "    switch (a->lType & ~1) {\n"
    "    case SQL_FLOAT:\n"
    "    case SQL_DECIMAL:\n"
    "        *(double *)a->pvValue = in->value.dblValue;\n"
    "        return DB_OK;\n"
    "    case SQL_INTEGER:\n"
    "        *(int32_t *)a->pvValue = in->value.lValue;\n"
    "        return DB_OK;\n"
    "    case SQL_SMALLINT:\n"
    "        *(int16_t *)a->pvValue = in->value.sValue;\n"
    "        return DB_OK;\n"
    "    default:\n"
    "        break;\n"
    "    }\n"
    "    if (pchValue == NULL)\n"
    "        return DB_INVALID_LEN;\n"
    "    if (lSize != 0 ? sLength != lSize : (sLength < a->sMinLen || sLength > a->sLen))\n"
    "        return DB_INVALID_LEN;\n"
    "    switch (a->lType & ~1) {\n"
    "    case SQL_VARCHAR:\n"
    "    case SQL_LONG_VARCHAR:\n"
    "        *a->psLength = sLength;\n"
    "        memcpy(pch, pchValue, (size_t)sLength);\n"
    "        break;\n"
    "    case SQL_CHAR:\n"
    "        memset(pch, ' ', (size_t)a->sLen);\n"
    "        memcpy(pch, pchValue, (size_t)sLength);\n"
    "        pch[sLength] = '\\0';\n"
    "        break;\n"
    "    case SQL_NUL_CHAR:\n"
    "        n = strnlen(pchValue, (size_t)sLength);\n"
    "        memcpy(pch, pchValue, n);\n"
    "        pch[n] = '\\0';\n"
    "        break;\n"
    "    default:\n"
    "        memcpy(pch, pchValue, (size_t)lSize);\n"
    "        pch[lSize] = '\\0';\n"
    "        break;\n"
    "    }\n"
    "    return DB_OK;\n"
    "}\n"
    "\n"
    "/* Runs one statement on the item's row of one table with the sCount\n"
    " * attributes from a on: delete (the item id), select (the item id; the row\n"
    " * read into the host variables), insert (the values, then the item id) or\n"
    " * update (the item id, the values, the item id of the WHERE clause). */\n"
    "int32_t RunStatement(const char *pszText, int sKind, const ATTRDESC *a, int sCount)\n"
    "{\n"
    "    LDB_STMT *st = LdbStmtBegin(pszText);\n"
    "    int32_t sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;\n"
    "    int16_t sParam = 1;\n"
    "    int k;\n"
    "    if (sqlcode == 0) {\n"
    "        if (sKind != RUN_INSERT)\n"
    "            LdbStmtBindChar(st, sParam++, szItemID, ITEM_ID_LENGTH, 0);\n"
    "        if (sKind == RUN_SELECT) {\n"
    "            sqlcode = LdbStmtSelectOne(st);\n"
    "            for (k = 0; k < sCount && sqlcode == 0; ++k)\n"
    "                sqlcode = GetValue(st, (int16_t)k, &a[k]);\n"
    "        } else {\n"
    "            for (k = 0; k < sCount; ++k)\n"
    "                BindValue(st, sParam++, &a[k]);\n"
    "            if (sKind != RUN_DELETE)\n"
    "                LdbStmtBindChar(st, sParam, szItemID, ITEM_ID_LENGTH, 0);\n"
    "            sqlcode = LdbStmtExecute(st);\n"
    "        }\n"
    "    }\n"
    "    LdbStmtEnd(st);\n"
    "    return sqlcode;\n"
    "}\n"
    "\n";

const char *kEntry =
    "extern \"C\" __attribute__((visibility(\"default\"))) int16_t LLsProcessAVTaction(uint16_t usAction,\n"
    "    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)\n"
    "/* Returns DB_OK; DB_ERROR with the SQL code in *sqlreturncode; DB_REQUIRED_ATTR,\n"
    " * DB_INVALID_LEN or DB_INVALID_TYPE with the attribute number; DB_BAD_ACTION. */\n"
    "{\n"
    "    int i, j, t, found;\n"
    "    int16_t sLength;\n"
    "    int32_t sqlcode;\n";

const char *kItemId = "    for (i = 0; i < NUMATTRS; ++i) {\n"
                      "        if (attrs[i].psIndicator != NULL)\n"
                      "            *attrs[i].psIndicator = 0;\n"
                      "    }\n"
                      "\n"
                      "    if (pszItemID == NULL)\n"
                      "        pszItemID = \"\";\n"
                      "    if (inAttrArray == NULL)\n"
                      "        usNumAttrs = 0;\n"
                      "    memset(szItemID, ' ', ITEM_ID_LENGTH);\n"
                      "    memcpy(szItemID, pszItemID, strnlen(pszItemID, ITEM_ID_LENGTH));\n"
                      "    szItemID[ITEM_ID_LENGTH] = '\\0';\n"
                      "\n";

const char *kDeleteRun = "    if (usAction == ACTION_DELETE) {\n"
                         "        sqlcode = RunStatement(kDelete, RUN_DELETE, attrs, 0);\n"
                         "        *sqlreturncode = sqlcode;\n"
                         "        return sqlcode != 0 ? DB_ERROR : DB_OK;\n"
                         "    }\n"
                         "\n";

const char *kEditChecks = "    *sqlreturncode = 0;\n"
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
                          "        if (sLength == 0)\n"
                          "            *attrs[i].psIndicator = -1;\n"
                          "    }\n"
                          "\n";

const char *kUpdateRead =
    "    if (usAction == ACTION_UPDATE) {\n"
    "        for (t = 0; t < NUMTABLES; ++t) {\n"
    "            sqlcode = RunStatement(tables[t].pszSelect, RUN_SELECT, attrs + tables[t].sFirst, "
    "tables[t].sCount);\n"
    "            *sqlreturncode = sqlcode;\n"
    "            if (sqlcode != 0)\n"
    "                return DB_ERROR;\n"
    "        }\n"
    "    }\n"
    "\n";

const char *kMoveLoop = "    for (j = 0; j < usNumAttrs; ++j) {\n"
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
                        "        if (MoveValue(&attrs[i], &inAttrArray[j]) != DB_OK) {\n"
                        "            *sqlreturncode = attrs[i].sID;\n"
                        "            return DB_INVALID_LEN;\n"
                        "        }\n"
                        "    }\n"
                        "\n";

// The root's row first: every attribute table's key refers to its parent's.
const char *kInsertRun =
    "    if (usAction == ACTION_ADD) {\n"
    "        for (t = NUMTABLES; t-- > 0;) {\n"
    "            sqlcode = RunStatement(tables[t].pszInsert, RUN_INSERT, attrs + tables[t].sFirst, "
    "tables[t].sCount);\n"
    "            *sqlreturncode = sqlcode;\n"
    "            if (sqlcode != 0)\n"
    "                return DB_ERROR;\n"
    "        }\n"
    "        return DB_OK;\n"
    "    }\n"
    "\n";

const char *kUpdateRun = "    if (usAction != ACTION_UPDATE)\n"
                         "        return DB_BAD_ACTION;\n"
                         "    for (t = 0; t < NUMTABLES; ++t) {\n"
                         "        sqlcode = RunStatement(tables[t].pszUpdate, RUN_UPDATE, attrs + tables[t].sFirst, "
                         "tables[t].sCount);\n"
                         "        *sqlreturncode = sqlcode;\n"
                         "        if (sqlcode != 0)\n"
                         "            return DB_ERROR;\n"
                         "    }\n"
                         "    return DB_OK;\n"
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
    s += kCodes;

    s += "namespace {\n\n";
    for (const GenAttr *a : all)
        (void)LLsWriteHostVarDecl(s, *a);
    s += "char szItemID[ITEM_ID_LENGTH + 1];\n\n";
    s += kDescriptors;
    std::vector<Statement> every{del};
    every.insert(every.end(), selects.begin(), selects.end());
    every.insert(every.end(), inserts.begin(), inserts.end());
    every.insert(every.end(), updates.begin(), updates.end());
    for (const Statement &st : every)
        s += "const char " + st.constant + "[] = \"" + st.text + "\";\n";
    s += "\n";
    s += kRunner;
    s += "} // namespace\n\n";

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
    s += "    };\n\n";
    s += kItemId;
    s += kDeleteRun;
    s += kEditChecks;
    s += kUpdateRead;
    s += kMoveLoop;
    s += kInsertRun;
    s += kUpdateRun;

    out.source = std::move(s);
    out.bind.package = cls.module;
    out.bind.statements.clear();
    for (const Statement &st : every)
        out.bind.statements.push_back({st.name, st.text});
    return 0;
}

} // namespace kqz::lljb
