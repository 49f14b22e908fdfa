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

#define NUMATTRS 6 /* For AVT00002, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00002, then each ancestor's table, parent first */

namespace {

struct {
    int16_t len;
    char data[80];
} hostvar4;
int16_t usNullIndicator5 = 0; /* Null Indicator for attribute ID: 5 */
int32_t hostvar5;
int16_t usNullIndicator6 = 0; /* Null Indicator for attribute ID: 6 */
int32_t hostvar6;
int16_t usNullIndicator7 = 0; /* Null Indicator for attribute ID: 7 */
int32_t hostvar7;
int16_t usNullIndicator8 = 0; /* Null Indicator for attribute ID: 8 */
struct {
    int16_t len;
    char data[32];
} hostvar8;
int16_t usNullIndicator9 = 0; /* Null Indicator for attribute ID: 9 */
struct {
    int16_t len;
    char data[8];
} hostvar9;

const char kDelete[] = "DELETE FROM AVT00002 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00004, ATTRIBUTE00005, ATTRIBUTE00006, ATTRIBUTE00007, ATTRIBUTE00008, ATTRIBUTE00009 FROM AVT00002 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00002 (ATTRIBUTE00004, ATTRIBUTE00005, ATTRIBUTE00006, ATTRIBUTE00007, ATTRIBUTE00008, ATTRIBUTE00009, ITEMID) VALUES (?, ?, ?, ?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00002 SET ITEMID = ?, ATTRIBUTE00004 = ?, ATTRIBUTE00005 = ?, ATTRIBUTE00006 = ?, ATTRIBUTE00007 = ?, ATTRIBUTE00008 = ?, ATTRIBUTE00009 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
    static const ATTRDESC attrs[NUMATTRS] = {
        {4, 448, 80, 1, hostvar4.data, &hostvar4.len, NULL},
        {5, 497, 4, 0, &hostvar5, NULL, &usNullIndicator5},
        {6, 497, 4, 0, &hostvar6, NULL, &usNullIndicator6},
        {7, 497, 4, 0, &hostvar7, NULL, &usNullIndicator7},
        {8, 449, 32, 1, hostvar8.data, &hostvar8.len, &usNullIndicator8},
        {9, 449, 8, 1, hostvar9.data, &hostvar9.len, &usNullIndicator9}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 6}
    };
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
