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

#define NUMATTRS 2 /* For AVT00003, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00003, then each ancestor's table, parent first */

namespace {

struct {
    int16_t len;
    char data[80];
} hostvar10;
int16_t usNullIndicator11 = 0; /* Null Indicator for attribute ID: 11 */
int16_t hostvar11;

const char kDelete[] = "DELETE FROM AVT00003 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00010, ATTRIBUTE00011 FROM AVT00003 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00003 (ATTRIBUTE00010, ATTRIBUTE00011, ITEMID) VALUES (?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00003 SET ITEMID = ?, ATTRIBUTE00010 = ?, ATTRIBUTE00011 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
    static const ATTRDESC attrs[NUMATTRS] = {
        {10, 448, 80, 1, hostvar10.data, &hostvar10.len, NULL},
        {11, 501, 2, 0, &hostvar11, NULL, &usNullIndicator11}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 2}
    };
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
