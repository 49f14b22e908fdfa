/*
 * Searching items by their attributes: the argument block of Search and its
 * criteria, and the expression nodes that the expression parser builds for
 * the library client's item search.
 *
 * A criterion is an expression over attribute numbers ("A12 EQ 'x' AND A14
 * BETWEEN 1 5"); Search parses it, adds the caller's type, work-state and
 * suspension filters, and hands the caller a list of item ids, a folder of
 * the found items, or one snapshot per found row.
 *
 * The records follow the rules of kqzfmrec.h: fields in order, natural
 * alignment, addresses pointer-sized; each comment names the 32-bit size.
 * The expression nodes never travel as they are: the library client's order
 * takes them field by field (FmAddItemSearch). The header compiles as C11 and
 * as C++.
 */
#ifndef KQZFMSEARCH_H
#define KQZFMSEARCH_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

struct QX3SESSION;
struct STRTABLE;

/* ---- expression nodes ------------------------------------------------- */

/* Operators of a node. */
#define FM_OP_EQ         1
#define FM_OP_NEQ        2
#define FM_OP_GT         3
#define FM_OP_LT         4
#define FM_OP_LIKE       5
#define FM_OP_AND        6
#define FM_OP_OR         7
#define FM_OP_NOT        8
#define FM_OP_NOTLIKE    9
#define FM_OP_BETWEEN    10
#define FM_OP_IN         11
#define FM_OP_NOTIN      12
#define FM_OP_GEQ        13
#define FM_OP_LEQ        14
#define FM_OP_NOTBETWEEN 15
#define FM_OP_ISNULL     16
#define FM_OP_ISNOTNULL  17

/* Value types of an operand (the database's type codes). */
#define FM_VT_VARCHAR  448 /* a NUL-terminated text: every literal of the parser */
#define FM_VT_CHAR     452 /* fixed characters */
#define FM_VT_SMALLINT 500 /* a 16-bit number held in the operand itself */

/* Value lengths of an operand. */
#define FM_VL_TEXT     (-1) /* a NUL-terminated text whose length the library client takes */
#define FM_VL_NONE     0    /* IS NULL and IS NOT NULL carry no value */
#define FM_VL_SMALLINT 2

/* System attributes as an expression writes them (A<number>) and as a node
 * carries them. A number from FM_SYS_ATTR_FIRST up that is not one of these
 * becomes FM_NODE_ATTR_UNKNOWN, which Search refuses. */
#define FM_SYS_ATTR_FIRST     61440
#define FM_SYS_ATTR_ITEMID    61440
#define FM_SYS_ATTR_ITEMTYPE  61441
#define FM_SYS_ATTR_61442     61442
#define FM_SYS_ATTR_WIP       61446 /* work state and suspension */
#define FM_SYS_ATTR_USERTS    61447 /* the item's user time stamp */
#define FM_SYS_ATTR_61448     61448
#define FM_SYS_ATTR_61449     61449
#define FM_SYS_ATTR_ITEMNAME  61450
#define FM_NODE_ATTR_ITEMID   (-1)
#define FM_NODE_ATTR_ITEMTYPE (-3)
#define FM_NODE_ATTR_61442    (-5)
#define FM_NODE_ATTR_61449    (-7)
#define FM_NODE_ATTR_61448    (-8)
#define FM_NODE_ATTR_WIP      (-9)
#define FM_NODE_ATTR_USERTS   (-10)
#define FM_NODE_ATTR_UNKNOWN  (-999)

/* One operand of a node (49 bytes in its 32-bit form). */
#define FM_OPERAND_RESERVED1 33
#define FM_OPERAND_RESERVED2 4
typedef struct ITEMSEARCHOPERAND {
    SHORT sAttribute;   /* the node's attribute */
    LONG lValueType;    /* FM_VT_* */
    SHORT sValueLength; /* FM_VL_* or the length of a fixed-size value */
    UCHAR abReserved1[FM_OPERAND_RESERVED1];
    union {
        const char *pszValue; /* a text, owned by whoever built the node */
        LONG lValue;          /* a number held in the operand (FM_VT_SMALLINT) */
    } value;
    UCHAR abReserved2[FM_OPERAND_RESERVED2];
} ITEMSEARCHOPERAND;

/* One expression node (102 bytes in its 32-bit form). An array of them is
 * an expression in prefix order: AND and OR take the two subtrees that
 * follow (right one first), NOT the one subtree that follows, every other
 * operator none. AND, OR and NOT nodes carry only the operator. */
typedef struct ITEMSEARCHCRITERION {
    USHORT usOperator;          /* FM_OP_* */
    SHORT sAttribute;           /* 0 for AND, OR and NOT */
    ITEMSEARCHOPERAND Operand1; /* the value, or BETWEEN's lower bound */
    ITEMSEARCHOPERAND Operand2; /* BETWEEN's upper bound; zero otherwise */
} ITEMSEARCHCRITERION;
#define ITEMSEARCHCRITERION_SIZE ((ULONG)sizeof(ITEMSEARCHCRITERION))

/* The result of one parse (14 bytes in its 32-bit form). */
typedef struct EXPRDATA {
    USHORT usRC;          /* 0 or the parse's code, as returned */
    USHORT usErrorOffset; /* characters the scanner had read when the parse ended */
    USHORT usNumExpr;
    ITEMSEARCHCRITERION *pLibExpressions; /* null for none, or after a failure */
    struct STRTABLE *lhStrTab;            /* holds every literal's text; null after a failure */
} EXPRDATA;
#define EXPRDATA_SIZE ((ULONG)sizeof(EXPRDATA))

/* Limits of one expression. */
#define FM_PARSE_MAX_ITEMS   500   /* comparisons, ANDs, ORs and NOTs */
#define FM_PARSE_MAX_DEPTH   150   /* parser stack entries */
#define FM_PARSE_LITERAL_MAX 1032  /* bytes of one quoted literal, its NUL included */
#define FM_PARSE_BUFFER      16384 /* bytes of one token */
#define FM_SEARCH_MAX_NODES  50    /* nodes the library client takes in one order */

/* Codes of the parser. */
#define FM_RC_PARSE_SYNTAX      6308 /* syntax error, or an expression beyond the limits */
#define FM_RC_PARSE_SEM_CREATE  6309
#define FM_RC_PARSE_SEM_REQUEST 6310
#define FM_PARSE_SEM_WAIT       10000u

/* Parses one expression text into pExpr: 0, 5001, 6308, 6309 or 6310, also
 * stored in usRC. A success with nodes is freed with FreeSearchExpression;
 * after a failure nothing is left to free. One parse at a time per process. */
KQZAPI USHORT ParseSearchExpression(const char *pszExpression, EXPRDATA *pExpr);
/* Frees the nodes and the string table and nulls both; 0. */
KQZAPI USHORT FreeSearchExpression(EXPRDATA *pExpr);

/* Adds one item-search order over usViewID to the library session's request,
 * its nodes packed field by field into the order's node descriptors: the
 * library client's code (0 on success). */
KQZAPI USHORT FmAddItemSearch(void *pLibSession, USHORT usViewID, USHORT usKind, USHORT usScope, ULONG ulReturnLimit,
                              ULONG fFlag1, ULONG fFlag2, USHORT usNumNodes, const ITEMSEARCHCRITERION *pNodes);

/* ---- the search ------------------------------------------------------- */

/* One criterion (20 bytes in its 32-bit form). */
typedef struct LIBSEARCHCRITERIASTRUCT {
    ULONG ulStruct;      /* LIBSEARCHCRITERIASTRUCT_STRUCT; not checked */
    ULONG ulReturnLimit; /* most rows for this criterion; 0 for no limit */
    ULONG fSearch;       /* FM_SEARCH_VIEW or FM_SEARCH_ALL_CLASSES */
    char *pszSearchString;
    USHORT usViewID; /* the view of FM_SEARCH_VIEW; 0 with FM_SEARCH_ALL_CLASSES */
    USHORT usSearchUnused;
} LIBSEARCHCRITERIASTRUCT;
#define LIBSEARCHCRITERIASTRUCT_SIZE   ((ULONG)sizeof(LIBSEARCHCRITERIASTRUCT))
#define LIBSEARCHCRITERIASTRUCT_STRUCT 20u /* the value of ulStruct, the packed size the record is known by */

#define FM_SEARCH_VIEW        0u /* search the view usViewID */
#define FM_SEARCH_ALL_CLASSES 1u /* search the current view of every index class */

/* ulMemListRequest: the form of the result. */
#define SIM_SEARCH_MAKE_FOLDER      0u /* a new folder holding the found items; ulParam1 its id */
#define SIM_SEARCH_MEMLIST          1u /* ulParam1 an array of 17-byte item ids */
#define SIM_SEARCH_MEMLIST_ONE      2u /* the list for one item, a folder for more */
#define SIM_SEARCH_USER_ATTR        3u /* ulParam1 an array of SNAPSHOTSTRUCT */
#define SIM_SEARCH_USER_SYSTEM_ATTR 4u /* the same with three system attributes added */

/* usStatDyn, usTypeFilter, fWipFilter and usSuspendFilter values. */
#define FM_STATDYN_NO_ROWS   0u /* the library server searches; no rows come back */
#define FM_STATDYN_REFUSED   3u
#define FM_TYPEFILTER_ANY    1024u
#define FM_WIPFILTER_ALL     0x80u
#define FM_WIPFILTER_BITS    0x0Fu
#define FM_SUSPEND_SUSPENDED 0x20u
#define FM_SUSPEND_ACTIVE    0x40u
#define FM_SUSPEND_BOTH      0x80u

/* The argument block of Search (44 bytes in its 32-bit form). The entry
 * hands Search private copies of the criteria and their texts, which Search
 * frees whatever its outcome. */
typedef struct SEARCHDATA {
    USHORT cbStruct; /* SEARCHDATA_SIZE */
    struct QX3SESSION *pSession;
    char *pszItemFilter; /* must be null */
    void *pLinkCriteria; /* not read */
    USHORT usStatDyn;
    USHORT usTypeFilter;
    ULONG fWipFilter;
    USHORT usSuspendFilter;
    USHORT usIndexClass; /* the class of the folder SIM_SEARCH_MAKE_FOLDER creates */
    USHORT usNumCriteria;
    LIBSEARCHCRITERIASTRUCT *pCriteria;
    ULONG ulMemListRequest; /* SIM_SEARCH_* */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SEARCHDATA;
#define SEARCHDATA_SIZE ((USHORT)sizeof(SEARCHDATA))

/* Codes of the search. */
#define FM_RC_SEARCH_BAD_ARG        3024 /* an item filter, or snapshots asked for more than one criterion */
#define FM_RC_SEARCH_NO_CRITERIA    6106
#define FM_RC_SEARCH_BAD_STATDYN    6108
#define FM_RC_SEARCH_BAD_TYPEFILTER 6109
#define FM_RC_SEARCH_BAD_WIPFILTER  6110
#define FM_RC_SEARCH_BAD_SUSPEND    6111
#define FM_RC_SEARCH_BAD_STRING     6297
#define FM_RC_SEARCH_TWO_ALL        6298 /* more than one criterion over every class */
#define FM_RC_SEARCH_NO_VIEW        6299 /* no index class, or none holds the attributes */
#define FM_RC_SEARCH_VIEW_UNKNOWN   6300
#define FM_RC_SEARCH_BAD_ATTR       6301
#define FM_RC_SEARCH_VIEW_ID        6302
#define FM_RC_SEARCH_TOO_MANY_ATTRS 6303
#define FM_RC_SEARCH_COMPOSED       6304 /* a criterion with its filters does not parse */
#define FM_RC_SEARCH_BAD_FSEARCH    6307

#define FM_FN_SEARCH 102

/* Finds items (see the SIM_SEARCH_* forms); the result in ulParam1 and its
 * count in ulParam2 is the caller's to free with ZarUdiFree. The caller's
 * criteria are copied, never written. */
KQZAPI LONG ZarUdiSearch(SIMSESSION *hSession, char *pszItemFilter, void *pLinkCriteria, USHORT usStatDyn,
                         USHORT usTypeFilter, ULONG fWipFilter, USHORT usSuspendFilter, USHORT usIndexClass,
                         USHORT usNumCriteria, LIBSEARCHCRITERIASTRUCT *pCriteria, ULONG ulMemListRequest,
                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
