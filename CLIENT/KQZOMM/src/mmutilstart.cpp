// The dialog of a mail request, by the request's kind.
#include "mmint.h"

namespace kqz::mm {

// *dialog is zeroed first, so a null request, a kind missing from the table and a failed load all
// end in the same test with kRcNoWindow. A new kind needs only a row in kKinds.
ULONG MM_StartMailDlg(HWND object, rq::RequestHead *request, HWND *dialog)
{
    struct Kind {
        uint8_t kind;
        ULONG templ;
        PFNWP proc;
    };
    static const Kind kKinds[] = {
        {rq::kKindSendMessage, kDlgSendMessage, MM_SendMessageDlgProc},
        {rq::kKindSendItems, kDlgSendItems, MM_SendItemsDlgProc},
        {rq::kKindReceive, kDlgReceive, MM_ReceiveDlgProc},
    };
    *dialog = 0;
    for (const Kind &k : kKinds) {
        if (request && k.kind == request->kind) {
            *dialog = WinLoadDlg(HWND_DESKTOP, object, k.proc, request->resource, k.templ, request);
            break;
        }
    }
    if (!*dialog) {
        Log(kSource, __LINE__, kLogDialog, kRcNoWindow, "WinLoadDlg");
        return kRcNoWindow;
    }
    return kRcOk;
}

} // namespace kqz::mm
