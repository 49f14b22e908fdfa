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

#define NUMATTRS 2 /* For AVT00003, maximum number of columns .. */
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

struct {
    int16_t len;
    char data[80];
} hostvar10;
int16_t usNullIndicator11 = 0; /* Null Indicator for attribute ID: 11 */
int16_t hostvar11;
char szItemID[ITEM_ID_LENGTH + 1];

struct ATTRDESC {
    int16_t sID;
    int32_t lType;
    int16_t sLen;
    int16_t sMinLen;
};

const char kDelete[] = "DELETE FROM AVT00003 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00010, ATTRIBUTE00011 FROM AVT00003 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00003 (ATTRIBUTE00010, ATTRIBUTE00011, ITEMID) VALUES (?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00003 SET ITEMID = ?, ATTRIBUTE00010 = ?, ATTRIBUTE00011 = ? WHERE ITEMID = ?";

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
        {10, 448, 80, 1},
        {11, 501, 2, 0}
    };
    usNullIndicator11 = 0;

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
        case 11:
            usNullIndicator11 = -1;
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
            sqlcode = LdbStmtGetVarchar(st, 0, hostvar10.data, 80, &hostvar10.len, NULL);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 1, &hostvar11, &usNullIndicator11);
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
        case 10:
            if (pchValue == NULL) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            if (sLength < attrs[i].sMinLen || sLength > attrs[i].sLen) {
                *sqlreturncode = attrs[i].sID;
                return DB_INVALID_LEN;
            }
            hostvar10.len = sLength;
            memcpy(hostvar10.data, pchValue, (size_t)sLength);
            break;
        case 11:
            usNullIndicator11 = 0;
            if (sLength == 0) {
                usNullIndicator11 = -1;
                break;
            }
            hostvar11 = inAttrArray[j].value.sValue;
            break;
        default:
            break;
        }
    }

    if (usAction == ACTION_ADD) {
        st = LdbStmtBegin(kInsert1);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindVarchar(st, 1, hostvar10.data, hostvar10.len, 0);
            LdbStmtBindInt(st, 2, hostvar11, usNullIndicator11);
            LdbStmtBindChar(st, 3, szItemID, ITEM_ID_LENGTH, 0);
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
            LdbStmtBindVarchar(st, 2, hostvar10.data, hostvar10.len, 0);
            LdbStmtBindInt(st, 3, hostvar11, usNullIndicator11);
            LdbStmtBindChar(st, 4, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
        LdbStmtEnd(st);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? DB_ERROR : DB_OK;
    }
}
