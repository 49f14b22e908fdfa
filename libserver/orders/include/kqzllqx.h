/*
 * Search expressions: the tree of comparisons a view search is made of, and
 * the one printer that turns a tree into text for its different readers.
 *
 * A tree is built by the view search from an order's node list, and by the
 * main program and the jobber from stored expressions. It is printed
 *  - as a condition with the values as literals (modes 1 and 5), which only
 *    people read: the text of a search with option 4 and of the expression
 *    report; it never runs;
 *  - as a condition with a "?" marker per value (modes 2 and 6), the text that
 *    runs, dynamically or in a view module, with the values bound;
 *  - as the declarations of a view module's host variables (mode 3) and as
 *    the statements that check each value, move it into its host variable and
 *    bind it (mode 4).
 * Modes 5 and 6 put TRANSLATE around character attributes (case-insensitive
 * search; the values were upper-cased when the tree was built).
 *
 * Values and markers. The counter given to the printer is raised at every
 * node in prefix order and once more for the second value of BETWEEN and NOT
 * BETWEEN; a value's number n is the counter after its raise and its index
 * n - 1 is its slot among the search's values (one slot per node, a second
 * for BETWEEN and NOT BETWEEN), so a module's search function receives a
 * search's value slots unchanged. The markers of modes 2 and 6 are
 * positional: the k-th "?" is parameter k, and the values take them in value
 * order (IS NULL and IS NOT NULL take a number but no marker; an IN list
 * takes one marker per element). Mode 4 binds each value at its marker's
 * position through macros the module's own source defines:
 *   KQZ_BIND_CHAR(p, var, len)      fixed-width text of len characters
 *   KQZ_BIND_VARCHAR(p, var, len)   varying text of len characters
 *   KQZ_BIND_INT(p, var)            a 16- or 32-bit number
 *   KQZ_BIND_DOUBLE(p, var)         a floating-point number
 * and answers INVALID_LENGTH (1) for a value longer than its host variable
 * or a number of the wrong width.
 *
 * Value slots as the view search hands them to a search function: text types
 * (DATE, TIME, TIMESTAMP, CHAR, VARCHAR) as their characters without a
 * length word, the slot's length the number of characters; FLOAT and DECIMAL
 * as an 8-byte double; INTEGER as 4 bytes, SMALLINT as 2, in host order.
 *
 * No text a client sent ever becomes part of a statement that runs: names in
 * printed text are the fixed item columns and "ATTRIBUTE" with a number.
 */
#ifndef KQZ_LLQX_H
#define KQZ_LLQX_H

#include "kqzllqry.h"
#include "kqzllses.h"
#include "kqzlluq.h"

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

/* Operators (node kinds). */
#define LS_EXPR_EQ          1
#define LS_EXPR_NE          2
#define LS_EXPR_GT          3
#define LS_EXPR_LT          4
#define LS_EXPR_LIKE        5
#define LS_EXPR_AND         6
#define LS_EXPR_OR          7
#define LS_EXPR_NOT         8
#define LS_EXPR_NOT_LIKE    9
#define LS_EXPR_BETWEEN     10
#define LS_EXPR_IN          11
#define LS_EXPR_NOT_IN      12
#define LS_EXPR_GE          13
#define LS_EXPR_LE          14
#define LS_EXPR_NOT_BETWEEN 15
#define LS_EXPR_IS_NULL     16
#define LS_EXPR_IS_NOT_NULL 17

/* At most this many nodes in one expression. */
#define LS_EXPR_MAX_NODES 50

/* Print modes. */
#define LS_PRINT_LITERALS       1
#define LS_PRINT_MARKERS        2
#define LS_PRINT_DECLARATIONS   3
#define LS_PRINT_MOVES          4
#define LS_PRINT_LITERALS_UPPER 5
#define LS_PRINT_MARKERS_UPPER  6

/* Codes. */
#define LS_RC_SEARCH_TEXT_LONG 7007 /* the text does not fit (a search text over 16384 characters) */
#define LS_RC_EXPR_MALFORMED   7420 /* malformed tree: more nodes needed than sent, unknown operator */
#define LS_RC_NO_STATIC_SEARCH 7421 /* no compiled search (internal: the dynamic way runs) */
#define LS_RC_ATTR_NOT_IN_VIEW 7422
#define LS_RC_BAD_SEARCH_VALUE 7423 /* a value that cannot be converted, an IN list that is not literals */
#define LS_PRINT_HAS_IN        1    /* mode 3: the tree holds IN or NOT IN and is not compiled */

/* The longest search text (without its terminator). */
#define LS_SEARCH_TEXT_MAX 16384

/* Results of a view module's search function besides the database's codes. */
#define INVALID_LENGTH    1
#define INVALID_ATTRIBUTE 2

/* Item-table columns are named by negative attribute numbers. */
#define LS_ITEMCOL_ITEMID   (-1)
#define LS_ITEMCOL_ITEMNAME (-13)
#define LS_ITEMCOL_LOWEST   (-13)

/* One node of a search expression (in memory only, never sent as it is). */
typedef struct LS_EXPR_NODE {
    int32_t lExprId;             /* stored expressions: the expression's id in the root; else 0 */
    uint16_t usOperator;         /* LS_EXPR_ */
    struct LS_EXPR_NODE *pLeft;  /* AND, OR, NOT */
    int32_t lAttr;               /* comparison nodes: attribute number, negative an item column */
    int16_t sAttrType;           /* the attribute's SQL type code */
    uint16_t usAttrLength;       /* the attribute's maximum size (0: not known, read when needed) */
    struct LS_EXPR_NODE *pRight; /* AND, OR */
    int32_t lValue;              /* -1 in comparison nodes built from stored expressions */
    int16_t sValueType;          /* the value's SQL type code (IN, NOT IN: VARCHAR, the list's text) */
    uint16_t usValueLength;      /* bytes of the first value (characters for text) */
    uint16_t usValueScale;       /* the attribute's minimum size: the scale of a DECIMAL */
    void *pValue1;               /* first value (text without a length word) */
    void *pValue2;               /* BETWEEN, NOT BETWEEN: second value */
    uint16_t usValueLength2;     /* bytes of the second value */
} LS_EXPR_NODE;

KQZ_BEGIN_C

/* Appends the text of the subtree at pNode at *ppszText (kept NUL-terminated,
 * never written at or past pTextEnd) and advances *ppszText; *pusCounter is
 * the value counter (see above); *pfItems is set to 1 when an item column is
 * printed (modes 1, 2, 5, 6). 0; LS_PRINT_HAS_IN (mode 3 only, nothing more
 * written for that node); 7007 the text did not fit; 7420 an unknown
 * operator or mode, or a failed read of an attribute's definition (mode 3
 * and 4 read the maximum size of an attribute whose node does not carry it). */
KQZAPI APIRET LLsPrintExprTree(LS_SESSION_DATA *pSession, const LS_EXPR_NODE *pNode, uint16_t usMode, char **ppszText,
                               const char *pTextEnd, uint16_t *pusCounter, int32_t *pfItems);

/* The names of a view module's two entries: "LLsDescribeSQLDA<option>" and
 * "LLsStaticSearch<expression id>v<option>". pszBuffer: at least 40 bytes. */
#define LS_ENTRY_NAME_SIZE 40
KQZAPI char *LLsDeriveDescribeFuncName(uint16_t usOption, char *pszBuffer);
KQZAPI char *LLsDeriveSearchFuncName(int32_t lExprId, uint16_t usOption, char *pszBuffer);

/* The entries as the view search calls them. */
typedef void LS_VIEW_DESCRIBER(uint16_t *pusNumSelectColumns, const STATICQUERY_FIELDINFO **ppColInfo);
typedef QUERY_CURSOR LS_VIEW_SEARCH;

/* 0 when both trees have the same shape (the same operators and attribute
 * numbers; values are not compared); 7421 when they differ; 7420 an unknown
 * operator. */
KQZAPI APIRET LLsCompareExprTrees(LS_SESSION_DATA *pSession, const LS_EXPR_NODE *pTree, const LS_EXPR_NODE *pStored);

/* The view search (order 1965). Value slots: one per node in node order,
 * a second for BETWEEN and NOT BETWEEN (see above for their form once the
 * tree is built; the builder writes each converted value's address and
 * length back into its slot). */
#define LS_MAX_VALUE_SLOTS (2 * LS_EXPR_MAX_NODES)

/* Reads the view's attributes (at most 100) and builds the tree of the
 * order's node list (nodes: the order's 8-byte entries, own form). The tree
 * and its converted values live in the calling thread's node pools until
 * the next search. 0; 7338 the view's attributes unreadable; 7420, 7422,
 * 7423. *pfItems: the tree compares item columns. */
KQZAPI APIRET LLsBuildSearchTree(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usNodes, const uint8_t *pbNodes,
                                 uint16_t *ausLengths, uint8_t **apbValues, LS_EXPR_NODE **ppRoot, int32_t *pfItems,
                                 uint16_t *pusValues);
/* Converts a value sent as text to its column's type (DATE, TIME,
 * TIMESTAMP, CHAR: the characters; FLOAT, DECIMAL: a double; INTEGER,
 * SMALLINT: the number read from the text's beginning). *psType the value's
 * type in and the target's out; lengths and addresses of both values in
 * and out (the second only for BETWEEN, else null). 0 or 7423. */
KQZAPI APIRET LLsConvertSearchValue(LS_SESSION_DATA *pSession, int16_t sTarget, int16_t *psType, uint16_t *pusLength,
                                    void **ppValue1, uint16_t *pusLength2, void **ppValue2);
/* The search's SQL text into pszText (LS_SEARCH_TEXT_MAX + 1 bytes): with
 * fBound 0 the text people read (values as literals, modes 1 and 5), with 1
 * the text that runs (markers, modes 2 and 6). Options: 1 item ids, 2 the
 * view's columns, 3 item and view columns, 4 "NODATA". 0; 7007. */
KQZAPI APIRET LLsBuildSearchSQL(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usOption, uint16_t usNodes,
                                const LS_EXPR_NODE *pTree, int32_t fItems, int32_t fBound, char *pszText);
/* Sends the consumer the expression report (10025) of a tree used by a
 * search of the view. The send's code; 7449 no message; 7420 a tree of
 * more nodes than usNodes or an unknown operator. */
KQZAPI APIRET LLsReportQueryExpr(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usNodes, const LS_EXPR_NODE *pTree,
                                 uint16_t usCompileOption);

/* The compiled search of a tree (or, pTree null, of the search without a
 * condition) on a view: the stored shape's id, which must be counted for the
 * view; with option 4 nothing more. Otherwise the view's module (its
 * previous one while a new one is being made), loaded from the server's
 * module folder only when the folder and file are the server's own, and its
 * two entries for the option; the caller frees the module. A module without
 * the search lowers the shape's use count on the view below the module
 * threshold, so that the module is made again. 0; 7421 (no compiled search:
 * the dynamic way runs). */
KQZAPI APIRET LLsFindStaticSearch(LS_SESSION_DATA *pSession, int16_t sView, const LS_EXPR_NODE *pTree,
                                  uint16_t usOption, int32_t *plExprId, LS_VIEW_DESCRIBER **ppDescribe,
                                  LS_VIEW_SEARCH **ppSearch, HMODULE *phModule);

/* Runs a query text a client wrote as the dynamic cursor into a query reply,
 * read-only (see LdbCreateReadOnlyCursor), as LLsRunStaticQuery runs a
 * cursor function. usQuery: the number whose rows are checked (100 a view
 * search's, 0 none). 0; 7023; 7147 the text is not a query that only reads
 * what it may, or cannot be prepared; 7670 the open or a fetch failed; a row
 * writer's code. */
KQZAPI APIRET LLsRunDynamicQuery(LS_SESSION_DATA *pSession, const char *pszText, char chForm, int32_t lMaxRows,
                                 uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges, LS_REPLY_BUFFER *pList,
                                 void *pReply, LS_QUERY_RUN *pRun);
/* The query order (1367, own form; its reply started by the pipeline, the
 * reply buffers of the request): the text is checked (7148 dynamic queries
 * not allowed, 7018, 7158, 7160 under 15 or over 16384 characters), the
 * order's access check made (a text that reads the patron table needs the
 * stronger privilege) and the text run read-only. Its code, also in the
 * reply. */
KQZAPI APIRET LLsProcessQueryOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder, void *pReply,
                                   LS_REPLY_BUFFER *pList, void **ppEnd);
/* The view-search order (1965, own form; its reply started by the pipeline,
 * the reply buffers of the request): its code, also in the reply. */
KQZAPI APIRET LLsProcessViewSearchOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder,
                                        int32_t fOrderCheck, void *pReply, LS_REPLY_BUFFER *pList, void **ppEnd);

KQZ_END_C

#ifdef __cplusplus
#include "kqzfield.h"

#include <cstring>

namespace kqz::ls::qx {

/* The expression report (10025): an isolator message of 86 + 10 n bytes;
 * the bytes not named here are zero. */
constexpr uint32_t kReportHead = 86, kReportNode = 10;
constexpr uint32_t kReportCodeAt = 16, kReportCompileAt = 60, kReportViewAt = 62, kReportCountAt = 84;
constexpr uint32_t kNodeOperatorAt = 0, kNodeAttrAt = 2, kNodeValueAt = 6;
constexpr uint16_t kReportCode = 10025;
static_assert(kReportCountAt + 2 == kReportHead && kNodeValueAt + 4 == kReportNode,
              "the report's head is 86 bytes, a node 10");

struct ReportNode {
    uint16_t op;
    int32_t attr;  /* 0 for AND, OR and NOT */
    int32_t value; /* -1 for a comparison, 0 for AND, OR and NOT */
    bool operator==(const ReportNode &) const = default;
};
constexpr uint32_t ReportSize(uint32_t nodes)
{
    return kReportHead + kReportNode * nodes;
}
/* The one encoder (msg: ReportSize(n) bytes, its isolator header already set). */
inline void EncodeReport(void *msg, uint16_t compileOption, int16_t view, const ReportNode *nodes, uint16_t n)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, ReportSize(n) - sizeof(ISOMSGHDR));
    field::Put16(m + kReportCodeAt, kReportCode);
    field::Put16(m + kReportCompileAt, compileOption);
    field::Put16(m + kReportViewAt, static_cast<uint16_t>(view));
    field::Put16(m + kReportCountAt, n);
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t *e = m + kReportHead + kReportNode * i;
        field::Put16(e + kNodeOperatorAt, nodes[i].op);
        field::Put32(e + kNodeAttrAt, static_cast<uint32_t>(nodes[i].attr));
        field::Put32(e + kNodeValueAt, static_cast<uint32_t>(nodes[i].value));
    }
}
/* The one decoder: false when cb is not the size the count asks for or the
 * count is over LS_EXPR_MAX_NODES. */
inline bool DecodeReport(const void *msg, uint32_t cb, uint16_t &compileOption, int16_t &view, ReportNode *nodes,
                         uint16_t &n)
{
    const auto *m = static_cast<const uint8_t *>(msg);
    if (cb < kReportHead || field::Get16(m + kReportCodeAt) != kReportCode)
        return false;
    n = field::Get16(m + kReportCountAt);
    if (n > LS_EXPR_MAX_NODES || cb != ReportSize(n))
        return false;
    compileOption = field::Get16(m + kReportCompileAt);
    view = static_cast<int16_t>(field::Get16(m + kReportViewAt));
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t *e = m + kReportHead + kReportNode * i;
        nodes[i] = {field::Get16(e + kNodeOperatorAt), static_cast<int32_t>(field::Get32(e + kNodeAttrAt)),
                    static_cast<int32_t>(field::Get32(e + kNodeValueAt))};
    }
    return true;
}

} // namespace kqz::ls::qx
#endif

#endif
