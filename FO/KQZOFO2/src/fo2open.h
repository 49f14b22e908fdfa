// The open of a part into a handle, which ReopenObject also uses on the
// handle it keeps.
#ifndef KQZ_FO2OPEN_H
#define KQZ_FO2OPEN_H

#include "fo2int.h"
#include "kqzfmitem.h"

namespace kqz::fo {

// Fills pAcc (not yet published, or kept by ReopenObject) with the part:
// checked out at level 2, fetched into memory or a fresh work file. On
// failure the check-out hold is given back and the work file removed; 6250
// hands the holder's record (a result block) out in *ppHolder.
USHORT OpenInto(QX3SESSION *s, OBJACC *pAcc, const OBJ &obj, ULONG ulLevel, ULONG fOpenControl, RCSTRUCT *pRC,
                USERACCESSSTRUCT **ppHolder);

} // namespace kqz::fo

#endif
