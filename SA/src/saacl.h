/*
 * The access-lists dialog: every access list of the library, one at a time,
 * created, changed, saved under another name and deleted.
 */
#ifndef KQZ_SA_ACL_DLG_H
#define KQZ_SA_ACL_DLG_H

#include "sacnr.h"

namespace kqz::sa {

// Opens the dialog for the access-lists record: 0 when it opened.
LONG SAOpenAccessLists(SaCnrRecord *rec, HWND client);

} // namespace kqz::sa

#endif
