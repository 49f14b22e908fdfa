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

#define NUMATTRS 3 /* For AVT00008, maximum number of columns .. */
/* the class's own attributes first, then those of each ancestor, parent first */
#define NUMTABLES 1 /* AVT00008, then each ancestor's table, parent first */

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

const char kDelete[] = "DELETE FROM AVT00008 WHERE ITEMID = ?";
const char kSelect1[] = "SELECT ATTRIBUTE00044, ATTRIBUTE00045, ATTRIBUTE00046 FROM AVT00008 WHERE ITEMID = ?";
const char kInsert1[] = "INSERT INTO AVT00008 (ATTRIBUTE00044, ATTRIBUTE00045, ATTRIBUTE00046, ITEMID) VALUES (?, ?, ?, ?)";
const char kUpdate1[] = "UPDATE AVT00008 SET ITEMID = ?, ATTRIBUTE00044 = ?, ATTRIBUTE00045 = ?, ATTRIBUTE00046 = ? WHERE ITEMID = ?";

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction,
    const char *pszItemID, uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode)
/* Returns the runtime's code: 0; 2 with the SQL code in *sqlreturncode; 3, 4
 * or 5 with the attribute number (required, length, type); 6 for an action
 * that is none of delete, add and update. */
{
    static const ATTRDESC attrs[NUMATTRS] = {
        {44, 449, 40, 1, hostvar44.data, &hostvar44.len, &usNullIndicator44},
        {45, 449, 40, 1, hostvar45.data, &hostvar45.len, &usNullIndicator45},
        {46, 449, 11, 11, hostvar46.data, &hostvar46.len, &usNullIndicator46}
    };
    static const TABLEDESC tables[NUMTABLES] = {
        {kSelect1, kInsert1, kUpdate1, 0, 3}
    };
    static const LDB_AVT_CLASS cls = {attrs, NUMATTRS, tables, NUMTABLES, kDelete};

    return LdbAvtProcessAction(&cls, usAction, pszItemID, usNumAttrs, inAttrArray, sqlreturncode);
}
