/*
 * Attribute-table module of the library server, written by its jobber from
 * the definition of one index class. Do not edit: the jobber writes it anew
 * whenever the class changes.
 * The only export is LLsProcessAVTaction; it runs in the caller's unit of
 * work, commits nothing and is called by one thread of a process at a time.
 */
#include <stddef.h>
#include <stdint.h>

#include "kqzldbc.h"

/* The value record the entry receives, and the attribute and table
 * descriptors that the runtime walks (kqzldbc.h). */
typedef LDB_AVT_VALUE ATTRVALUELIST;
typedef LDB_AVT_ATTR ATTRDESC;
typedef LDB_AVT_TABLE TABLEDESC;

#define NUMATTRS 21 /* For AVT00004, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00004, then each ancestor's table, parent first */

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

const char kDelete[] = "DELETE FROM AVT00004 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032 FROM AVT00004 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00004 (ATTRIBUTE00012, ATTRIBUTE00013, ATTRIBUTE00014, ATTRIBUTE00015, ATTRIBUTE00016, ATTRIBUTE00017, ATTRIBUTE00018, ATTRIBUTE00019, ATTRIBUTE00020, ATTRIBUTE00021, ATTRIBUTE00022, ATTRIBUTE00023, ATTRIBUTE00024, ATTRIBUTE00025, ATTRIBUTE00026, ATTRIBUTE00027, ATTRIBUTE00028, ATTRIBUTE00029, ATTRIBUTE00030, ATTRIBUTE00031, ATTRIBUTE00032, ITEMID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00004 SET ITEMID = ?, ATTRIBUTE00012 = ?, ATTRIBUTE00013 = ?, ATTRIBUTE00014 = ?, ATTRIBUTE00015 = ?, ATTRIBUTE00016 = ?, ATTRIBUTE00017 = ?, ATTRIBUTE00018 = ?, ATTRIBUTE00019 = ?, ATTRIBUTE00020 = ?, ATTRIBUTE00021 = ?, ATTRIBUTE00022 = ?, ATTRIBUTE00023 = ?, ATTRIBUTE00024 = ?, ATTRIBUTE00025 = ?, ATTRIBUTE00026 = ?, ATTRIBUTE00027 = ?, ATTRIBUTE00028 = ?, ATTRIBUTE00029 = ?, ATTRIBUTE00030 = ?, ATTRIBUTE00031 = ?, ATTRIBUTE00032 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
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
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
