// What the mail module's windows do for the engine, for the tests that do
// not look at it: the containers stay as they are and work files stay.
#include "mmint.h"

namespace kqz::mm {

ULONG MM_RefreshMessagesCnr(HWND, ULONG, MailRequest *)
{
    return kRcOk;
}

ULONG MM_RefreshAttachmentsCnr(HWND, ULONG, MailRequest *, ReceiveRecord *)
{
    return kRcOk;
}

ULONG MM_DeleteSelectedMessages(HWND, ULONG, MailRequest *)
{
    return kRcOk;
}

void MM_DeleteWorkingFiles(HWND, char **, USHORT) {}

} // namespace kqz::mm
