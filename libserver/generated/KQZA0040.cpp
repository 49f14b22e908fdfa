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

struct ATTRDESC {
    int16_t sID;
    int32_t lType;
    int16_t sLen;
    int16_t sMinLen;
};

const char kDelete[] = "DELETE FROM AVT00004 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032 FROM AVT00004 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00004 (ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032, ITEMID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00004 SET ITEMID = ?, ATTRIBUTE00012 = ?, ATTRIBUTE00013 = ?, ATTRIBUTE00014 = ?, ATTRIBUTE00015 = ?, ATTRIBUTE00016 = ?, ATTRIBUTE00017 = ?, ATTRIBUTE00018 = ?, ATTRIBUTE00019 = ?, ATTRIBUTE00020 = ?, ATTRIBUTE00021 = ?, ATTRIBUTE00022 = ?, ATTRIBUTE00023 = ?, ATTRIBUTE00024 = ?, ATTRIBUTE00025 = ?, ATTRIBUTE00026 = ?, ATTRIBUTE00027 = ?, ATTRIBUTE00028 = ?, ATTRIBUTE00029 = ?, ATTRIBUTE00030 = ?, ATTRIBUTE00031 = ?, ATTRIBUTE00032 = ? WHERE ITEMID = ?";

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
        {12, 500, 2, 0},
        {13, 501, 2, 0},
        {14, 501, 2, 0},
        {15, 501, 2, 0},
        {16, 501, 2, 0},
        {17, 501, 2, 0},
        {18, 501, 2, 0},
        {19, 497, 4, 0},
        {20, 497, 4, 0},
        {21, 449, 80, 1},
        {22, 497, 4, 0},
        {23, 501, 2, 0},
        {24, 501, 2, 0},
        {25, 449, 32, 1},
        {26, 449, 8, 1},
        {27, 449, 32, 1},
        {28, 449, 8, 1},
        {29, 449, 32, 1},
        {30, 449, 8, 1},
        {31, 449, 32, 1},
        {32, 449, 8, 1}
    };
    usNullIndicator13 = 0;
    usNullIndicator14 = 0;
    usNullIndicator15 = 0;
    usNullIndicator16 = 0;
    usNullIndicator17 = 0;
    usNullIndicator18 = 0;
    usNullIndicator19 = 0;
    usNullIndicator20 = 0;
    usNullIndicator21 = 0;
    usNullIndicator22 = 0;
    usNullIndicator23 = 0;
    usNullIndicator24 = 0;
    usNullIndicator25 = 0;
    usNullIndicator26 = 0;
    usNullIndicator27 = 0;
    usNullIndicator28 = 0;
    usNullIndicator29 = 0;
    usNullIndicator30 = 0;
    usNullIndicator31 = 0;
    usNullIndicator32 = 0;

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
        case 13:
            usNullIndicator13 = -1;
            break;
        case 14:
            usNullIndicator14 = -1;
            break;
        case 15:
            usNullIndicator15 = -1;
            break;
        case 16:
            usNullIndicator16 = -1;
            break;
        case 17:
            usNullIndicator17 = -1;
            break;
        case 18:
            usNullIndicator18 = -1;
            break;
        case 19:
            usNullIndicator19 = -1;
            break;
        case 20:
            usNullIndicator20 = -1;
            break;
        case 21:
            usNullIndicator21 = -1;
            break;
        case 22:
            usNullIndicator22 = -1;
            break;
        case 23:
            usNullIndicator23 = -1;
            break;
        case 24:
            usNullIndicator24 = -1;
            break;
        case 25:
            usNullIndicator25 = -1;
            break;
        case 26:
            usNullIndicator26 = -1;
            break;
        case 27:
            usNullIndicator27 = -1;
            break;
        case 28:
            usNullIndicator28 = -1;
            break;
        case 29:
            usNullIndicator29 = -1;
            break;
        case 30:
            usNullIndicator30 = -1;
            break;
        case 31:
            usNullIndicator31 = -1;
            break;
        case 32:
            usNullIndicator32 = -1;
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
            sqlcode = LdbStmtGetSmall(st, 0, &hostvar12, NULL);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 1, &hostvar13, &usNullIndicator13);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 2, &hostvar14, &usNullIndicator14);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 3, &hostvar15, &usNullIndicator15);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 4, &hostvar16, &usNullIndicator16);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 5, &hostvar17, &usNullIndicator17);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 6, &hostvar18, &usNullIndicator18);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetInt(st, 7, &hostvar19, &usNullIndicator19);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetInt(st, 8, &hostvar20, &usNullIndicator20);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 9, hostvar21.data, 80, &hostvar21.len, &usNullIndicator21);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetInt(st, 10, &hostvar22, &usNullIndicator22);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 11, &hostvar23, &usNullIndicator23);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetSmall(st, 12, &hostvar24, &usNullIndicator24);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 13, hostvar25.data, 32, &hostvar25.len, &usNullIndicator25);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 14, hostvar26.data, 8, &hostvar26.len, &usNullIndicator26);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 15, hostvar27.data, 32, &hostvar27.len, &usNullIndicator27);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 16, hostvar28.data, 8, &hostvar28.len, &usNullIndicator28);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 17, hostvar29.data, 32, &hostvar29.len, &usNullIndicator29);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 18, hostvar30.data, 8, &hostvar30.len, &usNullIndicator30);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 19, hostvar31.data, 32, &hostvar31.len, &usNullIndicator31);
        if (sqlcode == 0)
            sqlcode = LdbStmtGetVarchar(st, 20, hostvar32.data, 8, &hostvar32.len, &usNullIndicator32);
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
        case 12:
            hostvar12 = inAttrArray[j].value.sValue;
            break;
        case 13:
            usNullIndicator13 = 0;
            if (sLength == 0) {
                usNullIndicator13 = -1;
                break;
            }
            hostvar13 = inAttrArray[j].value.sValue;
            break;
        case 14:
            usNullIndicator14 = 0;
            if (sLength == 0) {
                usNullIndicator14 = -1;
                break;
            }
            hostvar14 = inAttrArray[j].value.sValue;
            break;
        case 15:
            usNullIndicator15 = 0;
            if (sLength == 0) {
                usNullIndicator15 = -1;
                break;
            }
            hostvar15 = inAttrArray[j].value.sValue;
            break;
        case 16:
            usNullIndicator16 = 0;
            if (sLength == 0) {
                usNullIndicator16 = -1;
                break;
            }
            hostvar16 = inAttrArray[j].value.sValue;
            break;
        case 17:
            usNullIndicator17 = 0;
            if (sLength == 0) {
                usNullIndicator17 = -1;
                break;
            }
            hostvar17 = inAttrArray[j].value.sValue;
            break;
        case 18:
            usNullIndicator18 = 0;
            if (sLength == 0) {
                usNullIndicator18 = -1;
                break;
            }
            hostvar18 = inAttrArray[j].value.sValue;
            break;
        case 19:
            usNullIndicator19 = 0;
            if (sLength == 0) {
                usNullIndicator19 = -1;
                break;
            }
            hostvar19 = inAttrArray[j].value.lValue;
            break;
        case 20:
            usNullIndicator20 = 0;
            if (sLength == 0) {
                usNullIndicator20 = -1;
                break;
            }
            hostvar20 = inAttrArray[j].value.lValue;
            break;
        case 21:
            usNullIndicator21 = 0;
            if (sLength == 0) {
                usNullIndicator21 = -1;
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
            hostvar21.len = sLength;
            memcpy(hostvar21.data, pchValue, (size_t)sLength);
            break;
        case 22:
            usNullIndicator22 = 0;
            if (sLength == 0) {
                usNullIndicator22 = -1;
                break;
            }
            hostvar22 = inAttrArray[j].value.lValue;
            break;
        case 23:
            usNullIndicator23 = 0;
            if (sLength == 0) {
                usNullIndicator23 = -1;
                break;
            }
            hostvar23 = inAttrArray[j].value.sValue;
            break;
        case 24:
            usNullIndicator24 = 0;
            if (sLength == 0) {
                usNullIndicator24 = -1;
                break;
            }
            hostvar24 = inAttrArray[j].value.sValue;
            break;
        case 25:
            usNullIndicator25 = 0;
            if (sLength == 0) {
                usNullIndicator25 = -1;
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
            hostvar25.len = sLength;
            memcpy(hostvar25.data, pchValue, (size_t)sLength);
            break;
        case 26:
            usNullIndicator26 = 0;
            if (sLength == 0) {
                usNullIndicator26 = -1;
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
            hostvar26.len = sLength;
            memcpy(hostvar26.data, pchValue, (size_t)sLength);
            break;
        case 27:
            usNullIndicator27 = 0;
            if (sLength == 0) {
                usNullIndicator27 = -1;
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
            hostvar27.len = sLength;
            memcpy(hostvar27.data, pchValue, (size_t)sLength);
            break;
        case 28:
            usNullIndicator28 = 0;
            if (sLength == 0) {
                usNullIndicator28 = -1;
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
            hostvar28.len = sLength;
            memcpy(hostvar28.data, pchValue, (size_t)sLength);
            break;
        case 29:
            usNullIndicator29 = 0;
            if (sLength == 0) {
                usNullIndicator29 = -1;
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
            hostvar29.len = sLength;
            memcpy(hostvar29.data, pchValue, (size_t)sLength);
            break;
        case 30:
            usNullIndicator30 = 0;
            if (sLength == 0) {
                usNullIndicator30 = -1;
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
            hostvar30.len = sLength;
            memcpy(hostvar30.data, pchValue, (size_t)sLength);
            break;
        case 31:
            usNullIndicator31 = 0;
            if (sLength == 0) {
                usNullIndicator31 = -1;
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
            hostvar31.len = sLength;
            memcpy(hostvar31.data, pchValue, (size_t)sLength);
            break;
        case 32:
            usNullIndicator32 = 0;
            if (sLength == 0) {
                usNullIndicator32 = -1;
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
            hostvar32.len = sLength;
            memcpy(hostvar32.data, pchValue, (size_t)sLength);
            break;
        default:
            break;
        }
    }

    if (usAction == ACTION_ADD) {
        st = LdbStmtBegin(kInsert1);
        sqlcode = st != NULL ? 0 : LDB_NO_STATEMENT;
        if (sqlcode == 0) {
            LdbStmtBindInt(st, 1, hostvar12, 0);
            LdbStmtBindInt(st, 2, hostvar13, usNullIndicator13);
            LdbStmtBindInt(st, 3, hostvar14, usNullIndicator14);
            LdbStmtBindInt(st, 4, hostvar15, usNullIndicator15);
            LdbStmtBindInt(st, 5, hostvar16, usNullIndicator16);
            LdbStmtBindInt(st, 6, hostvar17, usNullIndicator17);
            LdbStmtBindInt(st, 7, hostvar18, usNullIndicator18);
            LdbStmtBindInt(st, 8, hostvar19, usNullIndicator19);
            LdbStmtBindInt(st, 9, hostvar20, usNullIndicator20);
            LdbStmtBindVarchar(st, 10, hostvar21.data, hostvar21.len, usNullIndicator21);
            LdbStmtBindInt(st, 11, hostvar22, usNullIndicator22);
            LdbStmtBindInt(st, 12, hostvar23, usNullIndicator23);
            LdbStmtBindInt(st, 13, hostvar24, usNullIndicator24);
            LdbStmtBindVarchar(st, 14, hostvar25.data, hostvar25.len, usNullIndicator25);
            LdbStmtBindVarchar(st, 15, hostvar26.data, hostvar26.len, usNullIndicator26);
            LdbStmtBindVarchar(st, 16, hostvar27.data, hostvar27.len, usNullIndicator27);
            LdbStmtBindVarchar(st, 17, hostvar28.data, hostvar28.len, usNullIndicator28);
            LdbStmtBindVarchar(st, 18, hostvar29.data, hostvar29.len, usNullIndicator29);
            LdbStmtBindVarchar(st, 19, hostvar30.data, hostvar30.len, usNullIndicator30);
            LdbStmtBindVarchar(st, 20, hostvar31.data, hostvar31.len, usNullIndicator31);
            LdbStmtBindVarchar(st, 21, hostvar32.data, hostvar32.len, usNullIndicator32);
            LdbStmtBindChar(st, 22, szItemID, ITEM_ID_LENGTH, 0);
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
            LdbStmtBindInt(st, 2, hostvar12, 0);
            LdbStmtBindInt(st, 3, hostvar13, usNullIndicator13);
            LdbStmtBindInt(st, 4, hostvar14, usNullIndicator14);
            LdbStmtBindInt(st, 5, hostvar15, usNullIndicator15);
            LdbStmtBindInt(st, 6, hostvar16, usNullIndicator16);
            LdbStmtBindInt(st, 7, hostvar17, usNullIndicator17);
            LdbStmtBindInt(st, 8, hostvar18, usNullIndicator18);
            LdbStmtBindInt(st, 9, hostvar19, usNullIndicator19);
            LdbStmtBindInt(st, 10, hostvar20, usNullIndicator20);
            LdbStmtBindVarchar(st, 11, hostvar21.data, hostvar21.len, usNullIndicator21);
            LdbStmtBindInt(st, 12, hostvar22, usNullIndicator22);
            LdbStmtBindInt(st, 13, hostvar23, usNullIndicator23);
            LdbStmtBindInt(st, 14, hostvar24, usNullIndicator24);
            LdbStmtBindVarchar(st, 15, hostvar25.data, hostvar25.len, usNullIndicator25);
            LdbStmtBindVarchar(st, 16, hostvar26.data, hostvar26.len, usNullIndicator26);
            LdbStmtBindVarchar(st, 17, hostvar27.data, hostvar27.len, usNullIndicator27);
            LdbStmtBindVarchar(st, 18, hostvar28.data, hostvar28.len, usNullIndicator28);
            LdbStmtBindVarchar(st, 19, hostvar29.data, hostvar29.len, usNullIndicator29);
            LdbStmtBindVarchar(st, 20, hostvar30.data, hostvar30.len, usNullIndicator30);
            LdbStmtBindVarchar(st, 21, hostvar31.data, hostvar31.len, usNullIndicator31);
            LdbStmtBindVarchar(st, 22, hostvar32.data, hostvar32.len, usNullIndicator32);
            LdbStmtBindChar(st, 23, szItemID, ITEM_ID_LENGTH, 0);
            sqlcode = LdbStmtExecute(st);
        }
        LdbStmtEnd(st);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? DB_ERROR : DB_OK;
    }
}
