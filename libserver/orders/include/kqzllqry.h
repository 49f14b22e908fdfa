/*
 * The library server's query results: the rows of a static query (1356,
 * answered 1365), of the dynamic query (1367, 1376) and of a view search
 * (1965, 1956) all travel in one reply layout (kqzllreply.h: the query head,
 * column descriptions, a block of fixed-width rows that may go on into the
 * next reply buffers, and a closing 16-bit 2). This header is the one writer
 * and the one reader of that layout, the static-query table behind the
 * numbers and the run of one cursor function into a reply.
 *
 * A run fetches each row into a host-variable area (one slot per column) and
 * encodes it straight from there into the reply buffers; a row never
 * straddles two buffers. A row that fails (no buffer left, a failed row
 * check) leaves the rows before it intact: the row count and the lengths never
 * count a row that was not written.
 */
#ifndef KQZ_LLQRY_H
#define KQZ_LLQRY_H

#include "kqzldb.h"
#include "kqzllls.h"
#include "kqzlluq.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Codes of the query writers and runs. */
#define LS_RC_QRY_CONTEXT      7039 /* the writer's context is incomplete or already used */
#define LS_RC_QRY_DYN_NOT_SQL  7147 /* the dynamic statement cannot be prepared or described */
#define LS_RC_QRY_DYN_OFF      7148 /* dynamic queries are not allowed for the library */
#define LS_RC_QRY_NO_COLUMNS   7149 /* a result without columns */
#define LS_RC_QRY_NO_QUERY     7150 /* no query of that number */
#define LS_RC_QRY_TOO_WIDE     7151 /* more columns than the column limit */
#define LS_RC_QRY_PARM_COUNT   7152 /* another number of parameter values than the query takes */
#define LS_RC_QRY_VAR_SPACE    7153 /* the variable-length values do not fit */
#define LS_RC_QRY_COLUMN_TYPE  7154 /* a column type no row can carry */
#define LS_RC_QRY_OPEN         7155 /* the cursor's open failed (its result the secondary) */
#define LS_RC_QRY_FETCH        7156 /* a fetch failed */
#define LS_RC_QRY_CLOSE        7157 /* the close failed */
#define LS_RC_QRY_NO_ROWS      7158 /* a maximum row count of 0 or less */
#define LS_RC_QRY_PARM_TYPE    7159 /* a parameter of another type than the query's */
#define LS_RC_QRY_TEXT_LENGTH  7160 /* a query text under 15 or over 16384 characters */
#define LS_RC_QRY_PATRONS      7163 /* the text reads the patron table */
#define LS_RC_QRY_PARM_LENGTH  7164 /* a parameter value longer than the query takes */
#define LS_RC_QRY_ROW_CONTEXT  7535 /* the row writer's context is incomplete */
#define LS_RC_QRY_PARAMETER    7536 /* the reply's code of 7152, 7159 and 7164 */
#define LS_RC_QRY_DESCRIPTIONS 7537 /* the reply's code when the descriptions failed */
#define LS_RC_QRY_SKIP_ROW     7336 /* a cursor's row to skip (the index columns' query) */

/* The query number of a view search's row checks. */
#define LS_QRY_VIEW_SEARCH 100u
/* The highest built-in static query. */
#define LS_QRY_LAST_STATIC 83u
/* Columns a reply may describe; the reader refuses more. */
#define LS_QRY_MAX_COLUMNS 255u
/* The width of a privilege column in a row: one character per bit of a set. */
#define LS_QRY_PRIV_WIDTH 400u
/* The name of the evaluated-privileges column. */
#define LS_QRY_EVAL_PRIVS "EVALUATEDPRIVS"
/* The size of a reply buffer started for rows. */
#define LS_QRY_BUFFER_SIZE 61440u

/* One slot of the host-variable area, 265 bytes: the value (fixed-size
 * values are fetched into it; a variable-length column's value lies in the
 * variable space after the slots and the field holds its address), the type
 * code, the width without the null byte, the nullable flag and the null
 * indicator the database sets (negative for null). */
#define LS_QRY_SLOT_VALUE    0u
#define LS_QRY_SLOT_TYPE     255u
#define LS_QRY_SLOT_WIDTH    257u
#define LS_QRY_SLOT_NULLABLE 259u
#define LS_QRY_SLOT_IND      263u
#define LS_QRY_SLOT_SIZE     265u
/* The variable space beyond the slots of the column limit. */
#define LS_QRY_VAR_RESERVE 4096u
/* The work block of one run: the descriptor area and the host-variable area
 * for the column limit. Sized in 32 bits, so every column limit the control
 * row admits (up to 1000) gets its whole block. */
#define LS_QRY_HOSTVAR_SIZE(limit) ((uint32_t)(limit)*LS_QRY_SLOT_SIZE + LS_QRY_VAR_RESERVE)
#define LS_QRY_WORK_SIZE(limit)    ((uint32_t)LDB_SQLDA_SIZE(limit) + LS_QRY_HOSTVAR_SIZE(limit))

/* The state a run hands its two writers. Positions point into the reply
 * buffers; the column-count and row-block positions are set by
 * LLsLoadColumnDescriptions and must be unset before it. */
typedef struct LS_QUERY_CONTEXT {
    LS_SESSION_DATA *pSession;
    uint8_t *pReply;          /* the order's reply: generic and query head */
    uint8_t **ppWrite;        /* the write position, advanced by both writers */
    uint8_t *pHostVars;       /* the host-variable area */
    uint32_t cbHostVars;      /* its size */
    uint8_t *pRowBlockLength; /* the row block's 32-bit length */
    uint8_t *pColumnCount;    /* the 16-bit column count, the descriptions after it */
    LS_REPLY_BUFFER *pList;   /* the request's reply buffers */
    int32_t fPrivileges;      /* the evaluated-privileges column is added */
    uint32_t ulRowWidth;      /* R, the width of one row (set by the descriptions) */
    char chForm;              /* "1" character form, else binary form */
    uint8_t abLastPrivs[50];  /* the privileges of the last row check */
} LS_QUERY_CONTEXT;

/* The context of a result written into pReply, with the host variables in
 * the work block after its descriptor area of usLimit columns. */
static inline LS_QUERY_CONTEXT LsQueryContext(LS_SESSION_DATA *pSession, void *pReply, uint8_t **ppWrite,
                                              uint8_t *pWork, uint32_t ulLimit, LS_REPLY_BUFFER *pList,
                                              int32_t fPrivileges, char chForm)
{
    LS_QUERY_CONTEXT c;
    memset(&c, 0, sizeof c);
    c.pSession = pSession;
    c.pReply = (uint8_t *)pReply;
    c.ppWrite = ppWrite;
    c.pHostVars = pWork + LDB_SQLDA_SIZE(ulLimit);
    c.cbHostVars = LS_QRY_HOSTVAR_SIZE(ulLimit);
    c.pList = pList;
    c.fPrivileges = fPrivileges;
    c.chForm = chForm;
    return c;
}

KQZ_BEGIN_C

/* ---- Query result rows ---------------------------------------------------- */

/* Writes the column count, the descriptions and the start of the row block at
 * the write position, points the descriptor area's data and indicator
 * addresses into the host-variable area and sets the row width. 0; 7039,
 * 7149, 7151, 7153, 7154 (each also the reply's return code, reported). */
KQZAPI APIRET LLsLoadColumnDescriptions(LDB_SQLDA *pSqlda, LS_QUERY_CONTEXT *pContext);
/* Checks and writes one fetched row: a row the patron may not see is left
 * out (0, nothing written); at the maximum nothing is written. 0; 7535, 7021,
 * 7023, or a failed row check's code. *pulRows the rows written. */
KQZAPI APIRET LLsLoadRowData(LDB_SQLDA *pSqlda, uint32_t ulMaxRows, LS_QUERY_CONTEXT *pContext, uint32_t *pulRows,
                             uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges);
/* Reads a query reply that lies in one buffer: its return and secondary
 * codes (when either is not 0 nothing else is read and the answer is 0), the
 * text (cut to cbText - 1, terminated), the column count and first
 * description, the row width, the row count and the first row. 0; 7474 for a
 * reply of 256 columns or more, or one whose parts pass cbReply. */
KQZAPI APIRET LLsParseSearchReply(LS_SESSION_DATA *pSession, const void *pReply, uint32_t cbReply, int32_t *plRc,
                                  int32_t *plSecondary, uint32_t cbText, char *pszText, uint16_t *pusColumns,
                                  const uint8_t **ppFirstColumn, uint32_t *pulRowWidth, uint32_t *pulRows,
                                  const uint8_t **ppFirstRow);
/* The width of one column in a row from its description (type code and
 * description width): a decimal's p + 2 (character form) or 8, one more when
 * nullable; any other type the description's width, which counts the null
 * byte already. */
KQZAPI uint32_t LLsColumnRowWidth(uint16_t usType, uint16_t usWidth, int32_t fCharForm);

/* ---- The static-query table ------------------------------------------------ */

/* The three functions of built-in query usQuery (1 to 83): 0; 7150 for a
 * number without an entry (nothing filled). */
KQZAPI APIRET LLsGetStaticQuery(uint16_t usQuery, QUERY_DESCRIBER **ppInputs, QUERY_DESCRIBER **ppOutputs,
                                QUERY_CURSOR **ppCursor);

/* ---- Static query and query orders ------------------------------------------ */

/* The state of one run that goes on between the writers and the finishing
 * of the reply. */
typedef struct LS_QUERY_RUN {
    uint8_t *pWrite;         /* the write position in the reply buffers */
    int32_t fNoDescriptions; /* no column descriptions were written */
    uint32_t ulRows;         /* the rows delivered */
    int32_t lSecondary;      /* the secondary code of a failure */
    int32_t lReplyCode;      /* the code that stands in the reply in place of the run's, 0: the run's */
} LS_QUERY_RUN;

/* Runs one cursor function into the reply (inputs may be null: a query
 * without parameters). usQuery: the number whose rows are checked (100 a
 * view search, 0 none). 0 or a code; a failure's code stands in the reply
 * (7536 and 7537 in place of the specific codes, as the order answers). */
KQZAPI APIRET LLsRunStaticQuery(LS_SESSION_DATA *pSession, int32_t lMaxRows, uint16_t usNumFields,
                                const uint8_t *pEntries, const uint16_t *ausFieldWidths, uint8_t *const *apbFields,
                                QUERY_DESCRIBER *pInputs, QUERY_DESCRIBER *pOutputs, QUERY_CURSOR *pCursor, char chForm,
                                uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges, LS_REPLY_BUFFER *pList,
                                void *pReply, LS_QUERY_RUN *pRun);
/* Starts a query reply (1365, 1376, 1956) after the generic head: "L", the
 * form, the text field (cbText characters), and counts its head in the reply
 * length and the current buffer; the run's write position follows the text. */
KQZAPI void LLsStartQueryReply(LS_SESSION_DATA *pSession, void *pReply, uint16_t usReplyCode, const void *pOrder,
                               char chForm, const char *pchText, uint16_t cbText, LS_REPLY_BUFFER *pList,
                               LS_QUERY_RUN *pRun);
/* Finishes a query reply: an empty result when no descriptions were written,
 * the closing 2, on 7021 the current buffer closed at its used length, the
 * row count; the return code and secondary code stored. The end of the
 * reply. */
KQZAPI void *LLsFinishQueryReply(LS_SESSION_DATA *pSession, void *pReply, APIRET rc, LS_REPLY_BUFFER *pList,
                                 LS_QUERY_RUN *pRun);
/* The static-query order (1356, own form; its reply started by the pipeline,
 * the reply buffers of the request): its code, also in the reply. */
KQZAPI APIRET LLsProcessStatQueryOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder,
                                       int32_t fOrderCheck, void *pReply, LS_REPLY_BUFFER *pList, void **ppEnd);
/* Whether a query text reads the patron table: 7163 when a FROM clause
 * (upper-cased, up to its WHERE, GROUP BY or HAVING) names QDTPATRONS, else 0. */
KQZAPI APIRET LLsCheckQueryTables(const char *pchText, uint32_t cbText);

/* ---- Storage attributes of a part for static query 10 --------------------- */

/* Refreshes the one row of a finished query-10 reply (in one buffer) with the
 * storage attributes the part's object server answers (1845, 1854). 0 or a
 * code, which also goes to the reply's return code. */
KQZAPI APIRET LLsQueryObjInfo(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);

KQZ_END_C

#endif
