/*
 * KQZOLLIO's C interface for code built outside the project: the statements
 * of the generated attribute-table modules and the runtime they share. The build installs this header
 * into the root's INCLUDE/ folder, beside nothing else of the project, so a
 * module compiles against it and links against KQZOLLIO.so alone.
 *
 * A statement text is prepared once per thread and kept for the process
 * (texts are interned, so a module loaded and freed for every call costs no
 * new preparation). One run: LdbStmtBegin, the binds (parameters numbered
 * from 1), one of LdbStmtExecute or LdbStmtSelectOne, the reads of the row
 * (columns numbered from 0), LdbStmtEnd. Every call works on the calling
 * thread's connection and unit of work; nothing commits. Codes are the
 * database layer's: 0, 100 no row, negative an error.
 *
 * An indicator below 0 binds NULL; a read sets *psIndicator to -1 for NULL
 * (and leaves the value), or gives -305 when no indicator is passed.
 */
#ifndef KQZ_LDBC_H
#define KQZ_LDBC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define LDBC_API __attribute__((visibility("default")))
#else
#define LDBC_API
#endif

typedef struct LDB_STMT LDB_STMT;

/* NULL when the text is longer than the layer takes or no storage is left. */
LDBC_API LDB_STMT *LdbStmtBegin(const char *pszText);
LDBC_API void LdbStmtEnd(LDB_STMT *pStmt);

LDBC_API void LdbStmtBindInt(LDB_STMT *pStmt, int16_t sParam, int32_t lValue, int16_t sIndicator);
LDBC_API void LdbStmtBindDouble(LDB_STMT *pStmt, int16_t sParam, double dValue, int16_t sIndicator);
/* Fixed-width text: up to its first NUL or lWidth characters, trailing blanks removed. */
LDBC_API void LdbStmtBindChar(LDB_STMT *pStmt, int16_t sParam, const char *pchValue, int32_t lWidth,
                              int16_t sIndicator);
/* Varying text of lLength bytes, as given. */
LDBC_API void LdbStmtBindVarchar(LDB_STMT *pStmt, int16_t sParam, const char *pchValue, int32_t lLength,
                                 int16_t sIndicator);

/* A statement without rows: 0, 100 when a searched update or delete touched none. */
LDBC_API int32_t LdbStmtExecute(LDB_STMT *pStmt);
/* Reads exactly one row: 0, 100 none, -811 more than one. */
LDBC_API int32_t LdbStmtSelectOne(LDB_STMT *pStmt);

LDBC_API int32_t LdbStmtGetSmall(LDB_STMT *pStmt, int16_t sColumn, int16_t *psValue, int16_t *psIndicator);
LDBC_API int32_t LdbStmtGetInt(LDB_STMT *pStmt, int16_t sColumn, int32_t *plValue, int16_t *psIndicator);
LDBC_API int32_t LdbStmtGetDouble(LDB_STMT *pStmt, int16_t sColumn, double *pdValue, int16_t *psIndicator);
/* Exactly lWidth characters, blank-padded, no terminator. */
LDBC_API int32_t LdbStmtGetChar(LDB_STMT *pStmt, int16_t sColumn, char *pchValue, int32_t lWidth, int16_t *psIndicator);
/* Up to lCapacity bytes, no terminator; the length read into *psLength. */
LDBC_API int32_t LdbStmtGetVarchar(LDB_STMT *pStmt, int16_t sColumn, char *pchValue, int32_t lCapacity,
                                   int16_t *psLength, int16_t *psIndicator);

/* The runtime of the generated attribute-table modules. A module keeps its
 * host variables, its statement texts, one LDB_AVT_ATTR per attribute (the
 * class's own first, then each ancestor's, parent first) that says where the
 * attribute's value lives, one LDB_AVT_TABLE per attribute table (the
 * class's own, then each ancestor's) with its statements and attributes, and
 * its one entry, which hands them and the call to LdbAvtProcessAction. That
 * checks the values passed, moves them into the host variables and runs the
 * statements on the item's rows: delete (action 1), add (2; the root's row
 * first, since every table's key refers to its parent's) or update (3; the
 * rows read first, so that the values not passed stay). It answers 0; 2 with
 * the SQL code in *plSqlCode; 3 (a required attribute missing from an add or
 * passed empty), 4 (a length out of the attribute's range) or 5 (a type not
 * the attribute's) with the attribute number in *plSqlCode; 6 for another
 * action. */
#pragma pack(push, 1)
/* One value passed (the caller's ATTRVALUELIST, 49 bytes). */
typedef struct LDB_AVT_VALUE {
    int16_t usAttrID;
    int32_t lAttrType;
    int16_t sLength;
    char achValue[33];
    union {
        const char *pszValue;
        int16_t sValue;
        int32_t lValue;
        double dblValue;
    } value;
} LDB_AVT_VALUE;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(LDB_AVT_VALUE) == 49, "LDB_AVT_VALUE is 49 bytes");
#endif
/* One attribute: its number, type, maximum and minimum length, and where its
 * value lives: the host variable (a VARCHAR's data), a VARCHAR's length, and
 * the null indicator of an attribute the class does not require. */
typedef struct LDB_AVT_ATTR {
    int16_t sID;
    int32_t lType;
    int16_t sLen;
    int16_t sMinLen;
    void *pvValue;
    int16_t *psLength;
    int16_t *psIndicator;
} LDB_AVT_ATTR;
/* One attribute table: its statements and its attributes, sCount entries of
 * the class's attributes from sFirst on. */
typedef struct LDB_AVT_TABLE {
    const char *pszSelect;
    const char *pszInsert;
    const char *pszUpdate;
    int sFirst;
    int sCount;
} LDB_AVT_TABLE;
/* A module's class: its attributes, its tables and the delete of its row. */
typedef struct LDB_AVT_CLASS {
    const LDB_AVT_ATTR *pAttrs;
    int sNumAttrs;
    const LDB_AVT_TABLE *pTables;
    int sNumTables;
    const char *pszDelete;
} LDB_AVT_CLASS;
LDBC_API int16_t LdbAvtProcessAction(const LDB_AVT_CLASS *pClass, uint16_t usAction, const char *pszItemID,
                                     uint16_t usNumAttrs, LDB_AVT_VALUE *pValues, int32_t *plSqlCode);

/* Cursors of the generated view modules. A cursor is named (the module's own
 * name for it, at most 31 characters); each thread has its own cursors, at
 * most one open per name. LdbCursorBegin prepares its text (closing the
 * cursor of that name if it is open) and takes the binds (LdbCursorBind*,
 * as LdbStmtBind* take them); LdbCursorOpen opens it. LdbCursorFetch reads
 * the next row into the caller's SQL descriptor area (an LDB_SQLDA of
 * kqzldb.h, as the dynamic cursor fills it): 0, 100 at the end, -501 when the
 * cursor is not open. LdbCursorClose closes it (0 also when it was not
 * open). Nothing commits. */
typedef struct LDB_CURSOR LDB_CURSOR;
/* NULL when the name or text is refused or no storage is left. */
LDBC_API LDB_CURSOR *LdbCursorBegin(const char *pszName, const char *pszText);
LDBC_API void LdbCursorBindInt(LDB_CURSOR *pCursor, int16_t sParam, int32_t lValue);
LDBC_API void LdbCursorBindDouble(LDB_CURSOR *pCursor, int16_t sParam, double dValue);
LDBC_API void LdbCursorBindChar(LDB_CURSOR *pCursor, int16_t sParam, const char *pchValue, int32_t lWidth);
LDBC_API void LdbCursorBindVarchar(LDB_CURSOR *pCursor, int16_t sParam, const char *pchValue, int32_t lLength);
LDBC_API int32_t LdbCursorOpen(LDB_CURSOR *pCursor);
LDBC_API int32_t LdbCursorFetch(const char *pszName, void *pSqlda);
LDBC_API int32_t LdbCursorClose(const char *pszName);

#ifdef __cplusplus
}
#endif

#endif
