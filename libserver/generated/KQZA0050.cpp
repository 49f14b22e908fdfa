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

#define NUMATTRS 7 /* For AVT00005, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00005, then each ancestor's table, parent first */

namespace {

int16_t hostvar33;
int16_t usNullIndicator34 = 0; /* Null Indicator for attribute ID: 34 */
int16_t hostvar34;
int16_t usNullIndicator35 = 0; /* Null Indicator for attribute ID: 35 */
struct {
    int16_t len;
    char data[8];
} hostvar35;
int16_t usNullIndicator36 = 0; /* Null Indicator for attribute ID: 36 */
struct {
    int16_t len;
    char data[32];
} hostvar36;
int16_t usNullIndicator37 = 0; /* Null Indicator for attribute ID: 37 */
struct {
    int16_t len;
    char data[8];
} hostvar37;
int16_t usNullIndicator38 = 0; /* Null Indicator for attribute ID: 38 */
struct {
    int16_t len;
    char data[32];
} hostvar38;
int16_t usNullIndicator39 = 0; /* Null Indicator for attribute ID: 39 */
struct {
    int16_t len;
    char data[8];
} hostvar39;

const char kDelete[] = "DELETE FROM AVT00005 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00033, ATTRIBUTE00034, ATTRIBUTE00035, ATTRIBUTE00036, ATTRIBUTE00037, ATTRIBUTE00038, ATTRIBUTE00039 FROM AVT00005 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00005 (ATTRIBUTE00033, ATTRIBUTE00034, ATTRIBUTE00035, ATTRIBUTE00036, ATTRIBUTE00037, ATTRIBUTE00038, ATTRIBUTE00039, ITEMID) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00005 SET ITEMID = ?, ATTRIBUTE00033 = ?, ATTRIBUTE00034 = ?, ATTRIBUTE00035 = ?, ATTRIBUTE00036 = ?, ATTRIBUTE00037 = ?, ATTRIBUTE00038 = ?, ATTRIBUTE00039 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
    static const ATTRDESC attrs[NUMATTRS] = {
        {33, 500, 2, 0, &hostvar33, NULL, NULL},
        {34, 501, 2, 0, &hostvar34, NULL, &usNullIndicator34},
        {35, 449, 8, 1, hostvar35.data, &hostvar35.len, &usNullIndicator35},
        {36, 449, 32, 1, hostvar36.data, &hostvar36.len, &usNullIndicator36},
        {37, 449, 8, 1, hostvar37.data, &hostvar37.len, &usNullIndicator37},
        {38, 449, 32, 1, hostvar38.data, &hostvar38.len, &usNullIndicator38},
        {39, 449, 8, 1, hostvar39.data, &hostvar39.len, &usNullIndicator39}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 7}
    };
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
