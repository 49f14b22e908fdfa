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

#define NUMATTRS 3 /* For AVT00006, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00006, then each ancestor's table, parent first */

namespace {

int16_t usNullIndicator40 = 0; /* Null Indicator for attribute ID: 40 */
struct {
    int16_t len;
    char data[8];
} hostvar40;
int16_t usNullIndicator41 = 0; /* Null Indicator for attribute ID: 41 */
struct {
    int16_t len;
    char data[26];
} hostvar41;
int16_t usNullIndicator42 = 0; /* Null Indicator for attribute ID: 42 */
char hostvar42[27];

const char kDelete[] = "DELETE FROM AVT00006 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00040, ATTRIBUTE00041, ATTRIBUTE00042 FROM AVT00006 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00006 (ATTRIBUTE00040, ATTRIBUTE00041, ATTRIBUTE00042, ITEMID) VALUES (?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00006 SET ITEMID = ?, ATTRIBUTE00040 = ?, ATTRIBUTE00041 = ?, ATTRIBUTE00042 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
    static const ATTRDESC attrs[NUMATTRS] = {
        {40, 449, 8, 1, hostvar40.data, &hostvar40.len, &usNullIndicator40},
        {41, 449, 26, 1, hostvar41.data, &hostvar41.len, &usNullIndicator41},
        {42, 393, 26, 26, hostvar42, NULL, &usNullIndicator42}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 3}
    };
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
