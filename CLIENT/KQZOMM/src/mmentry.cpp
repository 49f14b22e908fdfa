// The mail manager's entries over the request-module frame: a message to
// write, items to mail, the inbox to receive (one at a time), and the close
// of every running mail request.
#include "mmint.h"

#include "kqzaumem.h"
#include "kqzautrace.h"

#include <new>

namespace kqz::mm {

namespace {

constexpr EM_LISTCONTEXT kListContext = {"MM_", "KQZOMM", "Qx3SendItems"};
constexpr ULONG kMaxItems = 0xFFFF;

rq::RequestHead *NewMailRequest()
{
    return new (std::nothrow) MailRequest;
}

rq::Frame &TheFrame()
{
    static rq::Frame frame(rq::kMailTraits, MM_StartMailDlg, NewMailRequest);
    return frame;
}

} // namespace

const EM_LISTCONTEXT *ListContext()
{
    return &kListContext;
}

} // namespace kqz::mm

KQZ_BEGIN_C

ULONG Qx3SendMailMessage(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3SendMailMessage");
    const ULONG r = kqz::mm::TheFrame().Request(hSession, pAsync, pRC, kqz::rq::kKindSendMessage, false);
    DA_TRACE_EXIT("Qx3SendMailMessage");
    return r;
}

ULONG Qx3SendMailItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3SendMailItems");
    // The count is a 16-bit field of the request: a larger one is refused,
    // never cut to fewer items than the caller chose.
    const auto fill = [&](kqz::rq::RequestHead &head) -> ULONG {
        auto &r = static_cast<kqz::mm::MailRequest &>(head);
        if (ulCount > kqz::mm::kMaxItems)
            return kqz::mm::kRcStartFailed;
        if (ulCount == 0 || !pItemIDs)
            return 0;
        char *copy = nullptr;
        const ULONG c = EM_CopyItemIDListCtx(&kqz::mm::kListContext, static_cast<USHORT>(ulCount), pItemIDs, &copy);
        if (c != 0)
            return c;
        r.itemIds.assign(copy, copy + ulCount * EM_ITEMID_SIZE);
        XPlixFree(copy, nullptr, __FILE__, __LINE__);
        r.itemCount = static_cast<USHORT>(ulCount);
        return 0;
    };
    const ULONG r = kqz::mm::TheFrame().Request(hSession, pAsync, pRC, kqz::rq::kKindSendItems, false, fill);
    DA_TRACE_EXIT("Qx3SendMailItems");
    return r;
}

ULONG Qx3ReceiveMail(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3ReceiveMail");
    const ULONG r = kqz::mm::TheFrame().Request(hSession, pAsync, pRC, kqz::rq::kKindReceive, true);
    DA_TRACE_EXIT("Qx3ReceiveMail");
    return r;
}

ULONG Qx3RequestCloseMail(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestCloseMail");
    const ULONG r = kqz::mm::TheFrame().RequestClose(nullptr, pAsync, pRC);
    DA_TRACE_EXIT("Qx3RequestCloseMail");
    return r;
}

KQZ_END_C
