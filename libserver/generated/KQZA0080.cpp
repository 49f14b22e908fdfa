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

#define NUMATTRS 3 /* For AVT00008, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */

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

/* A statement the database layer could not take reads as a system error. */
#define LDB_NO_STATEMENT (-901)

namespace {

int16_t usNullIndicator44 = 0; /* Null Indicator for attribute ID: 44 */
struct {
    int16_t len;
    char data[40];
} hostvar44;
int16_t usNullIndicator45 = 0; /* Null Indicator for attribute ID: 45 */
struct {
    int16_t len;
    char data[40];
} hostvar45;
int16_t usNullIndicator46 = 0; /* Null Indicator for attribute ID: 46 */
struct {
    int16_t len;
    char data[11];
} hostvar46;
char szItemID[ITEM_ID_LENGTH + 1];

struct ATTRDESC {
    int16_t sID;
    int32_t lType;
    int16_t sLen;
    int16_t sMinLen;
};

const char kDelete[] = "DELETE FROM AVT00008 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00044, ATTRIBUTE00045, ATTRIBUTE00046 FROM AVT00008 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00008 (ATTRIBUTE00044, ATTRIBUTE00045, ATTRIBUTE00046, ITEMID) VALUES (?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00008 SET ITEMID = ?, ATTRIBUTE00044 = ?, ATTRIBUTE00045 = ?, ATTRIBUTE00046 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns DB_OK; DB_ERROR with the SQL code in *sqlreturncode; DB_REQUIRED_ATTR,
 * DB_INVALID_LEN or DB_INVALID_TYPE with the attribute number; DB_BAD_ACTION. */
{
    int i, j, found;
    int16_t sLength;
    int32_t sqlcode;
    LDB_STMT *st;
    const char *pchValue;
    const ATTRDESC attrs[NUMATTRS] = {
        {44, 449, 40, 1},
        {45, 449, 40, 1},
        {46, 449, 11, 11}
    };
    usNullIndicator44 = 0;
    usNullIndicator45 = 0;
    usNullIndicator46 = 0;

    if (pszItemID == NULL)
        pszItemID = "";
    if (inAttrArray == NULL)
        usNumAttrs = 0;
    memset(szItemID, ' ', ITEM_ID_LENGTH);
    memcpy(szItemID, pszItemID, strnlen(pszItemID, ITEM_ID_LENGTH));
    szItemID[ITEM_ID_LENGTH] = '\0';

    if (usAction == ACTION_DELETE) {
        st = LdbStmtBegin(kDelete);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindChar(st, 1, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
        LdbStmtEnd(st);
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
        if (sLength != 0)
            continue;
        switch (attrs[i].sID) {
        case 44:
            usNullIndicator44 = -1;
            break;
        case 45:
            usNullIndicator45 = -1;
            break;
        case 46:
            usNullIndicator46 = -1;
            break;
        default:
            break;
        }
    }

    if (usAction == ACTION_UPDATE) {
        st = LdbStmtBegin(kSelect1);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindChar(st, 1, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtSelectOne(st);
        }
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 0, hostvar44.data, 40, &hostvar44.len, &usNullIndicator44);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 1, hostvar45.data, 40, &hostvar45.len, &usNullIndicator45);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 2, hostvar46.data, 11, &hostvar46.len, &usNullIndicator46);
        LdbStmtEnd(st);
        *sqlreturncode = sqlcode;
        if (sqlcode != 0)
            return DB_ERROR;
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
        sLength = inAttrArray[j].sLength;
        pchValue = inAttrArray[j].value.pszValue;
        if (sLength < 0) {
            *sqlreturncode = attrs[i].sID;
            return DB_INVALID_LEN;
        }
        switch (inAttrArray[j].usAttrID) {
        case 44:
            usNullIndicator44 = 0;
            if (sLength == 0) {
                usNullIndicator44 = -1;
                break;
            }
            if (pchValue == NULL) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            if (sLength < attrs[i].sMinLen || sLength > attrs[i].sLen) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            hostvar44.len = sLength;
            memcpy(hostvar44.data, pchValue, (size_t)sLength);
            break;
        case 45:
            usNullIndicator45 = 0;
            if (sLength == 0) {
                usNullIndicator45 = -1;
                break;
            }
            if (pchValue == NULL) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            if (sLength < attrs[i].sMinLen || sLength > attrs[i].sLen) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            hostvar45.len = sLength;
            memcpy(hostvar45.data, pchValue, (size_t)sLength);
            break;
        case 46:
            usNullIndicator46 = 0;
            if (sLength == 0) {
                usNullIndicator46 = -1;
                break;
            }
            if (pchValue == NULL) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            if (sLength < attrs[i].sMinLen || sLength > attrs[i].sLen) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            hostvar46.len = sLength;
            memcpy(hostvar46.data, pchValue, (size_t)sLength);
            break;
        default:
            break;
        }
    }

    if (usAction == ACTION_ADD) {
        st = LdbStmtBegin(kInsert1);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindVarchar(st, 1, hostvar44.data, hostvar44.len, usNullIndicator44);
            LdbStmtBindVarchar(st, 2, hostvar45.data, hostvar45.len, usNullIndicator45);
            LdbStmtBindVarchar(st, 3, hostvar46.data, hostvar46.len, usNullIndicator46);
            LdbStmtBindChar(st, 4, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
        LdbStmtEnd(st);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? DB_ERROR : DB_OK;
    }

    if (usAction != ACTION_UPDATE)
        return DB_BAD_ACTION;
    {
        st = LdbStmtBegin(kUpdate1);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindChar(st, 1, szItemID, ITEM_ID_LENGTH, 0);
            LdbStmtBindVarchar(st, 2, hostvar44.data, hostvar44.len, usNullIndicator44);
            LdbStmtBindVarchar(st, 3, hostvar45.data, hostvar45.len, usNullIndicator45);
            LdbStmtBindVarchar(st, 4, hostvar46.data, hostvar46.len, usNullIndicator46);
            LdbStmtBindChar(st, 5, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
        LdbStmtEnd(st);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? DB_ERROR : DB_OK;
    }
}
