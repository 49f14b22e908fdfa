/*
 * KQZOLLUQ, the library server's user queries: static queries numbered from
 * 257 that an installation adds by replacing this module with its own
 * KQZOLLUQ.so (same entry) in the root's DLL folder. A query is three
 * functions, the same interface the built-in static queries and the view
 * searches have: a describer of its input parameters, a describer of its
 * result columns, and a cursor function that opens, fetches and closes.
 *
 * The default module serves one sample, query 257: the items whose name
 * matches a pattern (LIKE, at most 50 characters), with the item columns.
 * Its cursor runs on the calling thread's connection to the library
 * database, inside the caller's unit of work.
 */
#ifndef KQZ_LLUQ_H
#define KQZ_LLUQ_H

#include "kqzldb.h"

#include <stdint.h>

#define LUQ_MODULE "KQZOLLUQ"
#define LUQ_ENTRY  "LibUserQueryExit"

#define LUQ_FIRST_QUERY  257 /* user queries run from here */
#define LUQ_LAST_QUERY   1000
#define LUQ_SAMPLE_QUERY 257
#define LUQ_NO_QUERY     7150 /* no query of that number */
#define LUQ_BAD_OPCODE   7474 /* an operation the cursor function does not serve */

/* One parameter or result column: the database type code (kqzldb.h; plus 1
 * nullable), its length (characters, or bytes of a number), its name (at
 * most 30 characters; an empty text for an unnamed parameter). */
typedef struct STATICQUERY_FIELDINFO {
    int16_t sSQLType;
    int16_t sSQLLen;
    const char *pszSQLName;
} STATICQUERY_FIELDINFO;

typedef enum CURSOR_OPCODE {
    CURSOR_OPCODE_NOOP = 0,
    CURSOR_OPCODE_OPENCURSOR = 1,
    CURSOR_OPCODE_FETCH = 2,
    CURSOR_OPCODE_CLOSECURSOR = 3,
    CURSOR_OPCODE_DELETECURRENTROW = 4,
    CURSOR_OPCODE_DESCRIBESQLDA = 5,
    CURSOR_OPCODE_OPENCURSOR_TRANS = 6,
    CURSOR_OPCODE_FETCH_TRANS = 7,
    CURSOR_OPCODE_CLOSECURSOR_TRANS = 8
} CURSOR_OPCODE;

KQZ_BEGIN_C

/* A describer: the number of entries and the address of a constant table
 * of them (0 and null for none). */
typedef void QUERY_DESCRIBER(uint16_t *pusCount, const STATICQUERY_FIELDINFO **ppInfo);

/* A cursor function: the caller's session block; the operation; the
 * parameter values (their number, each one's length, each one's address,
 * in the form the query order carries them: CHAR as its characters,
 * VARCHAR as a 16-bit length that counts itself and the characters, numbers
 * as they are); for a fetch, the descriptor area whose entries hold the
 * addresses the row goes to. 0, 100 at the end of the rows, a negative
 * database code, or 7474. */
typedef int32_t QUERY_CURSOR(LS_SESSION_DATA *pSession, CURSOR_OPCODE op, uint16_t usNumFields,
                             const uint16_t *ausFieldWidths, uint8_t *const *apbFields, LDB_SQLDA *pSqlda);

/* The user-query exit: for a query it serves, its three functions and 0;
 * for any other number, three nulls and 7150. */
typedef APIRET LIBUSERQUERYEXIT(uint16_t usQuery, QUERY_DESCRIBER **ppInputs, QUERY_DESCRIBER **ppOutputs,
                                QUERY_CURSOR **ppCursor);

KQZAPI LIBUSERQUERYEXIT LibUserQueryExit;

/* The library server's side (KQZOLLLS): the functions of user query usQuery
 * (257 to 1000) through this exit, which the server loads by name from the
 * root's DLL folder once. The input describer may be null (a query without
 * parameters). 0; else three nulls and 7150 (a number outside the range, no
 * exit module or entry, an exit that gives no output describer or cursor)
 * or the exit's own non-zero code. */
KQZAPI APIRET LLsGetUserQuery(LS_SESSION_DATA *pSession, uint16_t usQuery, QUERY_DESCRIBER **ppInputs,
                              QUERY_DESCRIBER **ppOutputs, QUERY_CURSOR **ppCursor);

KQZ_END_C

#endif
