// The open of a part into a handle, which ReopenObject also uses on the
// handle it keeps.
#ifndef KQZ_FO2OPEN_H
#define KQZ_FO2OPEN_H

#include "fo2int.h"
#include "kqzfmitem.h"

namespace kqz::fo {

// Fills pAcc (not yet published, or kept by ReopenObject) with the part:
// checked out at level 2, fetched into memory (a memory-held open at level
// 0 keeps the element and reads its storage) or a fresh work file. On
// failure the check-out hold is given back and the work file removed; 6250
// hands the holder's record (a result block) out in *ppHolder.
USHORT OpenInto(QX3SESSION *s, OBJACC *pAcc, const OBJ &obj, ULONG ulLevel, ULONG fOpenControl, RCSTRUCT *pRC,
                USERACCESSSTRUCT **ppHolder);

// The refresh of a part that a reopen has just stored: the part retrieved
// again and made the handle's content anew at the handle's level (memory: a
// copy of its own; file: the work file rewritten), with the map copy of what
// the library now holds. On failure a memory-held content is as it was; a
// file-held one may have been emptied.
USHORT RefreshInto(QX3SESSION *s, OBJACC *pAcc, RCSTRUCT *pRC);

} // namespace kqz::fo

#endif
