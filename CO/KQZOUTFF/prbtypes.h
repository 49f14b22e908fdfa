// The insert types of UtlPrbMsg's message numbers.
#ifndef KQZ_PRBTYPES_H
#define KQZ_PRBTYPES_H

#include "kqz/dos_base.h"

namespace kqz::prb {

// The printf conversions of the message's inserts ("%s%li"), "" for a
// message without inserts, null for a number the table does not know.
const char *UtlInsertTypes(ULONG msgNumber);

} // namespace kqz::prb

#endif
