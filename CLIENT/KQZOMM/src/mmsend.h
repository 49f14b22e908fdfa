// What the send dialogs and the items' export into work files share.
#ifndef KQZ_MMSEND_H
#define KQZ_MMSEND_H

#include "mmint.h"

namespace kqz::mm {

// Loads the progress window over the items dialog, hides the dialog and
// starts the export thread: false when either cannot be (logged; nothing
// left running).
bool StartItemsExport(HWND dialog, MailRequest *request);
// Waits, taking the request thread's messages meanwhile, until the export
// thread has ended.
void WaitForItemsExport(MailRequest *request);
// Frees what an items request holds: the handler records, the lists and the
// privilege string.
void FreeItemsRequestData(MailRequest *request);

} // namespace kqz::mm

#endif
