/*
 * Attribute-table module of the library server, written by its jobber from
 * the definition of one index class. Do not edit: the jobber writes it anew
 * whenever the class changes.
 * The only export is LLsProcessAVTaction; it runs in the caller's unit of
 * work, commits nothing and is called by one thread of a process at a time.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kqzldbc.h"

#pragma pack(push, 1)
typedef struct _ATTRVALUELIST {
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
} ATTRVALUELIST;
#pragma pack(pop)
static_assert(sizeof(ATTRVALUELIST) == 49, "ATTRVALUELIST is 49 bytes");

#define NUMATTRS 21 /* For AVT00004, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00004, then each ancestor's table, parent first */

#define DB_OK            0
#define DB_UNKNOWN_ATTR  1
#define DB_ERROR         2
#define DB_REQUIRED_ATTR 3
#define DB_INVALID_LEN   4
#define DB_INVALID_TYPE  5
#define DB_BAD_ACTION    6

#define ITEM_ID_LENGTH 16
#define DATE_SIZE      10
#define TIME_SIZE      8
#define TIMESTAMP_SIZE 26

#define ACTION_DELETE 1
#define ACTION_ADD    2
#define ACTION_UPDATE 3

#define SQL_DATE         384
#define SQL_TIME         388
#define SQL_TIMESTAMP    392
#define SQL_VARCHAR      448
#define SQL_CHAR         452
#define SQL_LONG_VARCHAR 456
#define SQL_NUL_CHAR     460
#define SQL_FLOAT        480
#define SQL_DECIMAL      484
#define SQL_INTEGER      496
#define SQL_SMALLINT     500

/* A statement the database layer could not take reads as a system error. */
#define LDB_NO_STATEMENT (-901)

namespace {

int16_t hostvar12;
int16_t usNullIndicator13 = 0; /* Null Indicator for attribute ID: 13 */
int16_t hostvar13;
int16_t usNullIndicator14 = 0; /* Null Indicator for attribute ID: 14 */
int16_t hostvar14;
int16_t usNullIndicator15 = 0; /* Null Indicator for attribute ID: 15 */
int16_t hostvar15;
int16_t usNullIndicator16 = 0; /* Null Indicator for attribute ID: 16 */
int16_t hostvar16;
int16_t usNullIndicator17 = 0; /* Null Indicator for attribute ID: 17 */
int16_t hostvar17;
int16_t usNullIndicator18 = 0; /* Null Indicator for attribute ID: 18 */
int16_t hostvar18;
int16_t usNullIndicator19 = 0; /* Null Indicator for attribute ID: 19 */
int32_t hostvar19;
int16_t usNullIndicator20 = 0; /* Null Indicator for attribute ID: 20 */
int32_t hostvar20;
int16_t usNullIndicator21 = 0; /* Null Indicator for attribute ID: 21 */
struct {
    int16_t len;
    char data[80];
} hostvar21;
int16_t usNullIndicator22 = 0; /* Null Indicator for attribute ID: 22 */
int32_t hostvar22;
int16_t usNullIndicator23 = 0; /* Null Indicator for attribute ID: 23 */
int16_t hostvar23;
int16_t usNullIndicator24 = 0; /* Null Indicator for attribute ID: 24 */
int16_t hostvar24;
int16_t usNullIndicator25 = 0; /* Null Indicator for attribute ID: 25 */
struct {
    int16_t len;
    char data[32];
} hostvar25;
int16_t usNullIndicator26 = 0; /* Null Indicator for attribute ID: 26 */
struct {
    int16_t len;
    char data[8];
} hostvar26;
int16_t usNullIndicator27 = 0; /* Null Indicator for attribute ID: 27 */
struct {
    int16_t len;
    char data[32];
} hostvar27;
int16_t usNullIndicator28 = 0; /* Null Indicator for attribute ID: 28 */
struct {
    int16_t len;
    char data[8];
} hostvar28;
int16_t usNullIndicator29 = 0; /* Null Indicator for attribute ID: 29 */
struct {
    int16_t len;
    char data[32];
} hostvar29;
int16_t usNullIndicator30 = 0; /* Null Indicator for attribute ID: 30 */
struct {
    int16_t len;
    char data[8];
} hostvar30;
int16_t usNullIndicator31 = 0; /* Null Indicator for attribute ID: 31 */
struct {
    int16_t len;
    char data[32];
} hostvar31;
int16_t usNullIndicator32 = 0; /* Null Indicator for attribute ID: 32 */
struct {
    int16_t len;
    char data[8];
} hostvar32;
char szItemID[ITEM_ID_LENGTH + 1];

/* One attribute: its number, type, maximum and minimum length, and where its
 * value lives: the host variable (a VARCHAR's data), a VARCHAR's length, and
 * the null indicator of an attribute the class does not require. */
struct ATTRDESC {
    int16_t sID;
    int32_t lType;
    int16_t sLen;
    int16_t sMinLen;
    void *pvValue;
    int16_t *psLength;
    int16_t *psIndicator;
};

/* One attribute table: its statements and its attributes, sCount entries of
 * attrs from sFirst on. */
struct TABLEDESC {
    const char *pszSelect;
    const char *pszInsert;
    const char *pszUpdate;
    int sFirst;
    int sCount;
};

const char kDelete[] = "DELETE FROM AVT00004 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032 FROM AVT00004 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00004 (ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032, ITEMID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00004 SET ITEMID = ?, ATTRIBUTE00012 = ?, ATTRIBUTE00013 = ?, ATTRIBUTE00014 = ?, ATTRIBUTE00015 = ?, ATTRIBUTE00016 = ?, ATTRIBUTE00017 = ?, ATTRIBUTE00018 = ?, ATTRIBUTE00019 = ?, ATTRIBUTE00020 = ?, ATTRIBUTE00021 = ?, ATTRIBUTE00022 = ?, ATTRIBUTE00023 = ?, ATTRIBUTE00024 = ?, ATTRIBUTE00025 = ?, ATTRIBUTE00026 = ?, ATTRIBUTE00027 = ?, ATTRIBUTE00028 = ?, ATTRIBUTE00029 = ?, ATTRIBUTE00030 = ?, ATTRIBUTE00031 = ?, ATTRIBUTE00032 = ? WHERE ITEMID = ?";

#define RUN_DELETE 0
#define RUN_SELECT 1
#define RUN_INSERT 2
#define RUN_UPDATE 3

/* The width of a date, time or time stamp; 0 for the other types. */
int32_t FixedSize(int32_t lType)
{
    switch (lType & ~1) {
    case SQL_DATE:
        return DATE_SIZE;
    case SQL_TIME:
        return TIME_SIZE;
    case SQL_TIMESTAMP:
        return TIMESTAMP_SIZE;
    default:
        return 0;
    }
}

/* Binds an attribute's host variable, with its null indicator, as parameter sParam. */
void BindValue(LDB_STMT *st, int16_t sParam, const ATTRDESC *a)
{
    const int16_t sIndicator = a->psIndicator != NULL ? *a->psIndicator : 0;
    const char *pch = (const char *)a->pvValue;
    switch (a->lType & ~1) {
    case SQL_VARCHAR:
    case SQL_LONG_VARCHAR:
        LdbStmtBindVarchar(st, sParam, pch, *a->psLength, sIndicator);
        break;
    case SQL_NUL_CHAR:
        LdbStmtBindVarchar(st, sParam, pch, (int32_t)strnlen(pch, (size_t)a->sLen), sIndicator);
        break;
    case SQL_FLOAT:
    case SQL_DECIMAL:
        LdbStmtBindDouble(st, sParam, *(const double *)a->pvValue, sIndicator);
        break;
    case SQL_INTEGER:
        LdbStmtBindInt(st, sParam, *(const int32_t *)a->pvValue, sIndicator);
        break;
    case SQL_SMALLINT:
        LdbStmtBindInt(st, sParam, *(const int16_t *)a->pvValue, sIndicator);
        break;
    default:
        LdbStmtBindChar(st, sParam, pch, FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen, sIndicator);
        break;
    }
}

/* Reads column sColumn of the row into an attribute's host variable and null indicator. */
int32_t GetValue(LDB_STMT *st, int16_t sColumn, const ATTRDESC *a)
{
    char *pch = (char *)a->pvValue;
    const int32_t lWidth = FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen;
    int16_t sLength = 0;
    int32_t sqlcode;
    switch (a->lType & ~1) {
    case SQL_VARCHAR:
    case SQL_LONG_VARCHAR:
        return LdbStmtGetVarchar(st, sColumn, pch, a->sLen, a->psLength, a->psIndicator);
    case SQL_NUL_CHAR:
        sqlcode = LdbStmtGetVarchar(st, sColumn, pch, a->sLen, &sLength, a->psIndicator);
        pch[sLength] = '\0';
        return sqlcode;
    case SQL_FLOAT:
    case SQL_DECIMAL:
        return LdbStmtGetDouble(st, sColumn, (double *)a->pvValue, a->psIndicator);
    case SQL_INTEGER:
        return LdbStmtGetInt(st, sColumn, (int32_t *)a->pvValue, a->psIndicator);
    case SQL_SMALLINT:
        return LdbStmtGetSmall(st, sColumn, (int16_t *)a->pvValue, a->psIndicator);
    default:
        sqlcode = LdbStmtGetChar(st, sColumn, pch, lWidth, a->psIndicator);
        pch[lWidth] = '\0';
        return sqlcode;
    }
}

/* Moves one passed value into its attribute's host variable: DB_OK, or
 * DB_INVALID_LEN when its length is out of the attribute's range. A nullable
 * attribute passed with length 0 becomes NULL. */
int16_t MoveValue(const ATTRDESC *a, const ATTRVALUELIST *in)
{
    const int16_t sLength = in->sLength;
    const char *pchValue = in->value.pszValue;
    const int32_t lSize = FixedSize(a->lType);
    char *pch = (char *)a->pvValue;
    size_t n;
    if (sLength < 0)
        return DB_INVALID_LEN;
    if (a->psIndicator != NULL) {
        *a->psIndicator = 0;
        if (sLength == 0) {
            *a->psIndicator = -1;
            return DB_OK;
        }
    }
    switch (a->lType & ~1) {
    case SQL_FLOAT:
    case SQL_DECIMAL:
        *(double *)a->pvValue = in->value.dblValue;
        return DB_OK;
    case SQL_INTEGER:
        *(int32_t *)a->pvValue = in->value.lValue;
        return DB_OK;
    case SQL_SMALLINT:
        *(int16_t *)a->pvValue = in->value.sValue;
        return DB_OK;
    default:
        break;
    }
    if (pchValue == NULL)
        return DB_INVALID_LEN;
    if (lSize != 0 ? sLength != lSize : (sLength < a->sMinLen || sLength > a->sLen))
        return DB_INVALID_LEN;
    switch (a->lType & ~1) {
    case SQL_VARCHAR:
    case SQL_LONG_VARCHAR:
        *a->psLength = sLength;
        memcpy(pch, pchValue, (size_t)sLength);
        break;
    case SQL_CHAR:
        memset(pch, ' ', (size_t)a->sLen);
        memcpy(pch, pchValue, (size_t)sLength);
        pch[sLength] = '\0';
        break;
    case SQL_NUL_CHAR:
        n = strnlen(pchValue, (size_t)sLength);
        memcpy(pch, pchValue, n);
        pch[n] = '\0';
        break;
    default:
        memcpy(pch, pchValue, (size_t)lSize);
        pch[lSize] = '\0';
        break;
    }
    return DB_OK;
}

/* Runs one statement on the item's row of one table with the sCount
 * attributes from a on: delete (the item id), select (the item id; the row
 * read into the host variables), insert (the values, then the item id) or
 * update (the item id, the values, the item id of the WHERE clause). */
int32_t RunStatement(const char *pszText, int sKind, const ATTRDESC *a, int sCount)
{
    LDB_STMT *st = LdbStmtBegin(pszText);
    int32_t sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
    int16_t sParam = 1;
    int k;
    if (sqlcode == 0) {
        if (sKind != RUN_INSERT)
            LdbStmtBindChar(st, sParam++, szItemID, ITEM_ID_LENGTH, 0);
        if (sKind == RUN_SELECT) {
            sqlcode = LdbStmtSelectOne(st);
            for (k = 0; k < sCount && sqlcode == 0; ++k)
                sqlcode = GetValue(st, (int16_t)k, &a[k]);
        } else {
            for (k = 0; k < sCount; ++k)
                BindValue(st, sParam++, &a[k]);
            if (sKind != RUN_DELETE)
                LdbStmtBindChar(st, sParam, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
    }
    LdbStmtEnd(st);
    return sqlcode;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns DB_OK; DB_ERROR with the SQL code in *sqlreturncode; DB_REQUIRED_ATTR,
 * DB_INVALID_LEN or DB_INVALID_TYPE with the attribute number; DB_BAD_ACTION. */
{
    int i, j, t, found;
    int16_t sLength;
    int32_t sqlcode;
    static const ATTRDESC attrs[NUMATTRS] = {
        {12, 500, 2, 0, &hostvar12, NULL, NULL},
        {13, 501, 2, 0, &hostvar13, NULL, &usNullIndicator13},
        {14, 501, 2, 0, &hostvar14, NULL, &usNullIndicator14},
        {15, 501, 2, 0, &hostvar15, NULL, &usNullIndicator15},
        {16, 501, 2, 0, &hostvar16, NULL, &usNullIndicator16},
        {17, 501, 2, 0, &hostvar17, NULL, &usNullIndicator17},
        {18, 501, 2, 0, &hostvar18, NULL, &usNullIndicator18},
        {19, 497, 4, 0, &hostvar19, NULL, &usNullIndicator19},
        {20, 497, 4, 0, &hostvar20, NULL, &usNullIndicator20},
        {21, 449, 80, 1, hostvar21.data, &hostvar21.len, &usNullIndicator21},
        {22, 497, 4, 0, &hostvar22, NULL, &usNullIndicator22},
        {23, 501, 2, 0, &hostvar23, NULL, &usNullIndicator23},
        {24, 501, 2, 0, &hostvar24, NULL, &usNullIndicator24},
        {25, 449, 32, 1, hostvar25.data, &hostvar25.len, &usNullIndicator25},
        {26, 449, 8, 1, hostvar26.data, &hostvar26.len, &usNullIndicator26},
        {27, 449, 32, 1, hostvar27.data, &hostvar27.len, &usNullIndicator27},
        {28, 449, 8, 1, hostvar28.data, &hostvar28.len, &usNullIndicator28},
        {29, 449, 32, 1, hostvar29.data, &hostvar29.len, &usNullIndicator29},
        {30, 449, 8, 1, hostvar30.data, &hostvar30.len, &usNullIndicator30},
        {31, 449, 32, 1, hostvar31.data, &hostvar31.len, &usNullIndicator31},
        {32, 449, 8, 1, hostvar32.data, &hostvar32.len, &usNullIndicator32}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 21}
    };

    for (i = 0; i < NUMATTRS; ++i) {
        if (attrs[i].psIndicator != NULL)
            *attrs[i].psIndicator = 0;
    }

    if (pszItemID == NULL)
        pszItemID = "";
    if (inAttrArray == NULL)
        usNumAttrs = 0;
    memset(szItemID, ' ', ITEM_ID_LENGTH);
    memcpy(szItemID, pszItemID, strnlen(pszItemID, ITEM_ID_LENGTH));
    szItemID[ITEM_ID_LENGTH] = '\0';

    if (usAction == ACTION_DELETE) {
        sqlcode = RunStatement(kDelete, RUN_DELETE, attrs, 0);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? DB_ERROR : DB_OK;
    }

    *sqlreturncode = 0;
    for (i = 0; i < NUMATTRS; ++i) {
        found = 0;
        sLength = 0;
        for (j = 0; j < usNumAttrs; ++j) {
            if (inAttrArray[j].usAttrID == attrs[i].sID) {
                found = 1;
                sLength = inAttrArray[j].sLength;
                break;
            }
        }
        if ((attrs[i].lType & 1) == 0) {
            if ((!found && usAction == ACTION_ADD) || (found && sLength == 0)) {
                *sqlreturncode = attrs[i].sID;
                return DB_REQUIRED_ATTR;
            }
            continue;
        }
        if (sLength == 0)
            *attrs[i].psIndicator = -1;
    }

    if (usAction == ACTION_UPDATE) {
        for (t = 0; t < NUMTABLES; ++t) {
            sqlcode = RunStatement(tables[t].pszSelect, RUN_SELECT, attrs + tables[t].sFirst, tables[t].sCount);
            *sqlreturncode = sqlcode;
            if (sqlcode != 0)
                return DB_ERROR;
        }
    }

    for (j = 0; j < usNumAttrs; ++j) {
        for (i = 0; i < NUMATTRS; ++i) {
            if (attrs[i].sID == inAttrArray[j].usAttrID)
                break;
        }
        if (i == NUMATTRS)
            continue;
        if ((inAttrArray[j].lAttrType & 1) != 0 ||
            (inAttrArray[j].lAttrType != attrs[i].lType && inAttrArray[j].lAttrType != attrs[i].lType - 1)) {
            *sqlreturncode = attrs[i].sID;
            return DB_INVALID_TYPE;
        }
        if (MoveValue(&attrs[i], &inAttrArray[j]) != DB_OK) {
            *sqlreturncode = attrs[i].sID;
            return DB_INVALID_LEN;
        }
    }

    if (usAction == ACTION_ADD) {
        for (t = NUMTABLES; t-- > 0;) {
            sqlcode = RunStatement(tables[t].pszInsert, RUN_INSERT, attrs + tables[t].sFirst, tables[t].sCount);
            *sqlreturncode = sqlcode;
            if (sqlcode != 0)
                return DB_ERROR;
        }
        return DB_OK;
    }

    if (usAction != ACTION_UPDATE)
        return DB_BAD_ACTION;
    for (t = 0; t < NUMTABLES; ++t) {
        sqlcode = RunStatement(tables[t].pszUpdate, RUN_UPDATE, attrs + tables[t].sFirst, tables[t].sCount);
        *sqlreturncode = sqlcode;
        if (sqlcode != 0)
            return DB_ERROR;
    }
    return DB_OK;
}
