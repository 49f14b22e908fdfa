/*
 * KQZOLLIO's C interface for code built outside the project: the statements
 * of the generated attribute-table modules. The build installs this header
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

#ifdef __cplusplus
}
#endif

#endif
