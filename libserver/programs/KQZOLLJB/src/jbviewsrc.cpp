// The text of a generated view module. Its functions keep the entry names and
// parameters the view search calls (the describe functions and the search
// functions of the static-query table's kind); a search function's cursors
// run through KQZOLLIO's C interface (kqzldbc.h) with every value bound, and
// each cursor's statement is written twice, into the source and into the bind
// file, from one text so that the two never differ.
//
// A search function has two cursors: the first compares attribute values as
// stored, the second compares character attributes through TRANSLATE (the
// case-insensitive search). Operation 1 opens the first, 2 fetches from it, 3
// closes it; 6 opens the second, 7 fetches from it, and any other code closes
// the second.
#include "kqz/ascii.h"
#include "kqzlljbview.h"

#include <cstdio>

namespace kqz::lljb {
namespace {

constexpr const char *kViewPrefix = "KQZV";
constexpr size_t kPlaceholderLength = 12, kPlaceholderIdAt = 5, kPlaceholderIdMax = 5, kPlaceholderTypeAt = 11;

std::string Num(long v)
{
    return std::to_string(v);
}

const char *kNotice = "/*\n"
                      " * View module of the library server, written by its jobber from the\n"
                      " * static queries of one class view. Do not edit: the jobber writes it anew\n"
                      " * whenever the view's searches change.\n"
                      " * Its entries run in the caller's unit of work and commit nothing.\n"
                      " */\n"
                      "\n";

const char *kHead =
    "#include <stddef.h>\n"
    "#include <stdint.h>\n"
    "#include <string.h>\n"
    "\n"
    "#include \"kqzldbc.h\"\n"
    "\n"
    "\n"
    "typedef struct _LDB_SQLDA SQLDASTRUCT;\n"
    "typedef struct _LS_SESSION_DATA LS_SESSION_DATA;\n"
    "typedef short SHORT;\n"
    "typedef unsigned short USHORT;\n"
    "typedef int32_t LONG;\n"
    "typedef uint8_t BYTE;\n"
    "typedef char CHAR;\n"
    "#define KQZ_ENTRY extern \"C\" __attribute__((visibility(\"default\")))\n"
    "\n"
    "#define DLL_TIMESTAMP_LENGTH 26\n"
    "#define DLL_TIME_LENGTH      8\n"
    "#define DLL_DATE_LENGTH      10\n"
    "#define DLL_ITEMID_LENGTH    16\n"
    "#define DLL_LABEL_LENGTH     50\n"
    "\n"
    "#define INVALID_LENGTH       1 \n"
    "#define INVALID_ATTRIBUTE    2 \n"
    "\n"
    "/* A statement the database layer could not take reads as a system error. */\n"
    "#define LDB_NO_STATEMENT (-901)\n"
    "\n"
    "typedef enum {\n"
    "     CURSOR_OPCODE_NOOP              = 0,\n"
    "     CURSOR_OPCODE_OPENCURSOR        = 1,\n"
    "     CURSOR_OPCODE_FETCH             = 2,\n"
    "     CURSOR_OPCODE_CLOSECURSOR       = 3,\n"
    "     CURSOR_OPCODE_DELETECURRENTROW  = 4,\n"
    "     CURSOR_OPCODE_DESCRIBESQLDA     = 5,\n"
    "     CURSOR_OPCODE_OPENCURSOR_TRANS  = 6,\n"
    "     CURSOR_OPCODE_FETCH_TRANS       = 7,\n"
    "     CURSOR_OPCODE_CLOSECURSOR_TRANS = 8\n"
    "} CURSOR_OPCODE;\n"
    "\n"
    "typedef struct {\n"
    "       SHORT   sSQLType;\n"
    "       SHORT   sSQLLen;\n"
    "       const CHAR *  pszSQLName;\n"
    "} STATICQUERY_FIELDINFO;\n"
    "\n"
    "/* The value moves bind each value to its marker of the cursor being opened. */\n"
    "#define KQZ_BIND_CHAR(p, var, len)    LdbCursorBindChar(pCursor, (int16_t)(p), (var), (int32_t)(len))\n"
    "#define KQZ_BIND_VARCHAR(p, var, len) LdbCursorBindVarchar(pCursor, (int16_t)(p), (var), "
    "(int32_t)(len))\n"
    "#define KQZ_BIND_INT(p, var)          LdbCursorBindInt(pCursor, (int16_t)(p), (int32_t)(var))\n"
    "#define KQZ_BIND_DOUBLE(p, var)       LdbCursorBindDouble(pCursor, (int16_t)(p), (double)(var))\n"
    "\n";

std::string Rule(int indent, int stars, const char *end = "\n")
{
    return std::string(static_cast<size_t>(indent), ' ') + "/" + std::string(static_cast<size_t>(stars), '*') + "/" +
           end;
}

// A text as a C string literal: the texts written are ours and the printer's,
// whose only quotes are those of the statement's own literals.
std::string Literal(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A column name of the describe, in the case the database gives it (one
// backend folds names to lower case): a name, or nothing is written.
bool ColumnNameOk(const std::string &name)
{
    return IsGeneratedName(kqz::AsciiUpper(name));
}

std::string DescribeFunction(int type, const std::vector<ViewColumn> &cols, const std::string &name)
{
    std::string s = "\n\n";
    s += "  KQZ_ENTRY void " + name + "(USHORT * pusNumSelectColumns, \n";
    s += "                   const STATICQUERY_FIELDINFO ** ppColInfo)\n";
    s += "  {\n";
    s += Rule(2, 64);
    s += "  /* Define tables used to describe expected host variable fields */\n";
    s += "  /* and the name and format of each selected column.             */\n";
    s += Rule(2, 64);
    s += "  \n";
    s += "  #define NUMSQLVARS" + Num(type) + " " + Num(static_cast<long>(cols.size())) + " \n";
    s += "  \n";
    if (cols.empty()) {
        // An array of no element is no C++: the table is a null address.
        s += "  static const STATICQUERY_FIELDINFO * aAllItemsSqldaInfo = NULL;\n";
    } else {
        s += "  static STATICQUERY_FIELDINFO aAllItemsSqldaInfo [NUMSQLVARS" + Num(type) + "] =\n";
        s += "  {\n";
        for (size_t i = 0; i < cols.size(); ++i)
            s += "     " + Num(cols[i].type) + ", " + Num(cols[i].length) + ", \"" + cols[i].name + "\"" +
                 (i + 1 < cols.size() ? ",\n" : "  };\n");
    }
    s += "\n\n";
    s += "  *pusNumSelectColumns = NUMSQLVARS" + Num(type) + ";\n";
    s += "  *ppColInfo = aAllItemsSqldaInfo;\n";
    s += "\n";
    s += "  return;\n";
    s += "  \n";
    s += "  } /* End func: " + name + "() */\n  \n\n";
    return s;
}

// The parts of a search function that the expression gives.
struct Printed {
    std::string declarations, moves, plain, translated;
    bool items = false;
};

// Prints the expression for the function of type t: 0, LS_PRINT_HAS_IN (no
// function), or the printer's failure.
int32_t PrintFor(LS_SESSION_DATA *s, const ViewSearch &q, int type, Printed &out)
{
    auto print = [&](uint16_t mode, std::string &into, bool *items) -> int32_t {
        std::vector<char> buf(LS_SEARCH_TEXT_MAX + 1, '\0');
        char *p = buf.data();
        uint16_t counter = 0;
        int32_t fItems = 0;
        const APIRET rc = LLsPrintExprTree(s, q.tree, mode, &p, buf.data() + buf.size() - 1, &counter, &fItems);
        if (rc != 0)
            return static_cast<int32_t>(rc);
        into.assign(buf.data(), static_cast<size_t>(p - buf.data()));
        RenamePlaceholders(into, q.exprId, type);
        if (items && fItems)
            *items = true;
        return 0;
    };
    if (int32_t rc = print(LS_PRINT_DECLARATIONS, out.declarations, nullptr))
        return rc;
    if (int32_t rc = print(LS_PRINT_MOVES, out.moves, nullptr))
        return rc;
    if (int32_t rc = print(LS_PRINT_MARKERS, out.plain, &out.items))
        return rc;
    return print(LS_PRINT_MARKERS_UPPER, out.translated, &out.items);
}

// The statement of one cursor: the select, the condition, the join.
std::string CursorText(int type, const std::string &view, const Printed *expr, bool translated)
{
    const bool join = type == 3 || (expr && expr->items);
    std::string t = ViewSelectText(type, view);
    // Item columns in the condition need the items table whatever the select list.
    if (join && type != 3)
        t += ", QDTITEMS";
    std::string where;
    if (expr)
        where = "(" + (translated ? expr->translated : expr->plain) + ")";
    if (join)
        where += std::string(where.empty() ? "" : " AND ") + "(QDTITEMS.ITEMID = " + view + ".ITEMID)";
    if (!where.empty())
        t += " WHERE " + where;
    return t;
}

std::string CursorName(bool second, int32_t exprId, int type)
{
    return std::string(second ? "TCURSOR" : "CURSOR") + Num(exprId) + "V" + Num(type);
}

// One case block: open (moves and binds), fetch, close.
std::string CaseBlock(bool second, int32_t exprId, int type, const std::string &textConstant, const Printed *expr)
{
    const std::string cursor = CursorName(second, exprId, type);
    std::string s = second ? " else\n   if (cursorOpcode == CURSOR_OPCODE_OPENCURSOR_TRANS)\n"
                           : " if (cursorOpcode == CURSOR_OPCODE_OPENCURSOR)\n";
    s += "   {\n";
    s += "   pCursor = LdbCursorBegin(\"" + cursor + "\", " + textConstant + ");\n";
    s += "   if (pCursor == NULL)\n";
    s += "      return LDB_NO_STATEMENT;\n";
    s += Rule(3, 45);
    s += "   /* Move host variable values from parse tree */\n";
    s += "   /* to hostvars used in the cursor's statement */\n";
    s += Rule(3, 45);
    s += "   for (usAttr=0; usAttr<usNumFields; usAttr++)\n";
    s += "    {\n";
    s += "    if (apbFields[usAttr]!=NULL)\n";
    s += "    switch(usAttr) { /* Move statements generated depending */\n";
    s += "                     /* ..on type of attribute.             */\n";
    if (expr)
        s += expr->moves;
    s += "    default : return(INVALID_ATTRIBUTE);\n";
    s += "              break;\n";
    s += "    } /* end case */\n";
    s += "    } /* end for */\n";
    s += Rule(3, 46);
    s += "   /* Open the cursor of this type of query:     */\n";
    s += "   /* ie) Item only, AVT only, or AVT and Items  */\n";
    s += "   /* table joined.                              */\n";
    s += Rule(3, 46);
    s += " \n";
    s += "   return LdbCursorOpen(pCursor);\n";
    s += "   } /* if */\n\n";
    s += " else\n";
    s += second ? "   if (cursorOpcode == CURSOR_OPCODE_FETCH_TRANS)" : "   if (cursorOpcode == CURSOR_OPCODE_FETCH)";
    s += " \n";
    s += Rule(6, 47);
    s += "      /* Fetch a row using the cursor defined above. */\n";
    s += Rule(6, 47);
    s += "      return LdbCursorFetch(\"" + cursor + "\", pSQLDA);\n";
    s += " \n";
    s += " else";
    if (!second)
        s += "\n   if (cursorOpcode == CURSOR_OPCODE_CLOSECURSOR)";
    s += " \n";
    s += Rule(6, 55);
    s += "      /* Close the cursor defined above.                     */\n";
    s += Rule(6, 55);
    s += "      return LdbCursorClose(\"" + cursor + "\");\n";
    s += " \n";
    return s;
}

std::string SearchFunction(int32_t exprId, int type, const std::string &view, const Printed *expr, ViewModuleText &out)
{
    char name[LS_ENTRY_NAME_SIZE];
    LLsDeriveSearchFuncName(exprId, static_cast<uint16_t>(type), name);
    const std::string entry = name;
    out.exports.push_back(entry);
    const std::string plain = "kText" + Num(exprId) + "V" + Num(type),
                      trans = "kTransText" + Num(exprId) + "V" + Num(type);
    const std::string plainText = CursorText(type, view, expr, false), transText = CursorText(type, view, expr, true);
    out.bind.statements.push_back({CursorName(false, exprId, type), plainText});
    out.bind.statements.push_back({CursorName(true, exprId, type), transText});

    std::string s = "\n";
    s += Rule(1, 51, "\n\n");
    s += "static const char " + plain + "[] = " + Literal(plainText) + ";\n";
    s += "static const char " + trans + "[] = " + Literal(transText) + ";\n\n";
    s += " KQZ_ENTRY LONG " + entry + "(LS_SESSION_DATA * pSession,\n";
    s += "                  CURSOR_OPCODE cursorOpcode,\n";
    s += "                  USHORT  usNumFields,\n";
    s += "                  const USHORT  ausFieldWidths [],\n";
    s += "                  BYTE * const apbFields [],\n";
    s += "                  SQLDASTRUCT * pSQLDA)\n";
    s += " {\n";
    s += " unsigned short usAttr;\n";
    s += " LDB_CURSOR * pCursor = NULL;\n";
    s += " (void)pSession;\n";
    s += " (void)ausFieldWidths;\n";
    if (expr)
        s += expr->declarations;
    s += " \n";
    s += Rule(1, 61);
    s += " /* Either open the cursor, fetch a row, or close the cursor. */\n";
    s += Rule(1, 61, "\n\n");
    s += CaseBlock(false, exprId, type, plain, expr);
    s += CaseBlock(true, exprId, type, trans, expr);
    s += " } \n";
    return s;
}

} // namespace

std::string ViewSelectText(int type, const std::string &view)
{
    switch (type) {
    case 1: return "SELECT " + view + ".ITEMID FROM " + view;
    case 2: return "SELECT " + view + ".* FROM " + view;
    case 3: return "SELECT QDTITEMS.*, " + view + ".* FROM " + view + ", QDTITEMS";
    default: return {};
    }
}

void RenamePlaceholders(std::string &text, int32_t exprId, int type)
{
    std::string id = Num(exprId);
    if (id.size() > kPlaceholderIdMax)
        id.resize(kPlaceholderIdMax);
    const char typeDigit = static_cast<char>('0' + type % 10);
    for (const char *stem : {"hvar________", "svar________"}) {
        for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + kPlaceholderLength)) {
            text.replace(at + kPlaceholderIdAt, id.size(), id);
            text[at + kPlaceholderTypeAt] = typeDigit;
        }
    }
}

int32_t GenerateViewModuleText(LS_SESSION_DATA *s, const std::string &module, const std::string &view,
                               const std::array<std::vector<ViewColumn>, kViewQueryTypes> &columns,
                               const std::vector<ViewSearch> &searches, ViewModuleText &out)
{
    out = ViewModuleText{};
    if (!IsGeneratedName(module) || module.compare(0, 4, kViewPrefix) != 0 || view.size() != 8 ||
        view.compare(0, 3, "ICV") != 0 || !IsGeneratedName(view))
        return kRcGenBadName;
    for (const auto &cols : columns)
        for (const ViewColumn &c : cols)
            if (!ColumnNameOk(c.name))
                return kRcGenBadName;
    std::string src = kNotice;
    src += kHead;
    for (int type = 1; type <= kViewQueryTypes; ++type) {
        char name[LS_ENTRY_NAME_SIZE];
        LLsDeriveDescribeFuncName(static_cast<uint16_t>(type), name);
        out.exports.push_back(name);
        src += DescribeFunction(type, columns[static_cast<size_t>(type - 1)], name);
        src += SearchFunction(0, type, view, nullptr, out);
    }
    for (const ViewSearch &q : searches) {
        if (!q.tree || q.exprId <= 0)
            continue;
        for (int type = 1; type <= kViewQueryTypes; ++type) {
            Printed p;
            const int32_t rc = PrintFor(s, q, type, p);
            // A shape with IN or NOT IN is not compiled: its searches stay dynamic.
            if (rc == LS_PRINT_HAS_IN)
                break;
            if (rc != 0)
                return rc;
            src += SearchFunction(q.exprId, type, view, &p, out);
        }
    }
    out.source = std::move(src);
    out.bind.package = module;
    return 0;
}

} // namespace kqz::lljb
