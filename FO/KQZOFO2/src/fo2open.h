// The open of a part into a handle, which ReopenObject also uses on the
// handle it keeps.
#ifndef KQZ_FO2OPEN_H
#define KQZ_FO2OPEN_H

#include "fo2int.h"

namespace kqz::fo {

// Fills pAcc (not yet published, or kept by ReopenObject) with the part:
// checked out at level 2, fetched into memory or a fresh work file. On
// failure the check-out hold is given back and the work file removed.
USHORT OpenInto(QX3SESSION *s, OBJACC *pAcc, const OBJ &obj, ULONG ulLevel, ULONG fOpenControl, RCSTRUCT *pRC);

} // namespace kqz::fo

#endif
