// The export manager's entries over the request-module frame.
#include "exportint.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"

#include <cstring>

namespace kqz::em {

namespace {

// Gives a null pointer instead of an exception when memory runs out, so the frame has to check the
// result.
rq::RequestHead *NewExportRequest()
{
    return new (std::nothrow) ExportRequest;
}

} // namespace

rq::Frame &TheFrame()
{
    // Built on the first call and shared from then on by the entries, Log and LoadText; the
    // language makes sure that threads calling at once build it only once.
    static rq::Frame frame(rq::kExportTraits, StartExportDlg, NewExportRequest);
    return frame;
}

ExportRequest::~ExportRequest()
{
    // Catches what no WM_DESTROY has freed, such as the copied item list of a request whose dialog
    // could not be loaded.
    FreeRequestMemory(this);
}

ExportRequest *RequestOf(HWND window)
{
    return static_cast<ExportRequest *>(static_cast<rq::RequestHead *>(WinQueryWindowPtr(window, QWL_USER)));
}

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The frame logs under the manager's source name.
void Log(uint32_t line, ULONG msg, ULONG rc, const char *call)
{
    TheFrame().Log(line, msg, rc, call);
}

std::string LoadText(HMODULE res, USHORT id)
{
    return TheFrame().LoadText(res, id);
}

} // namespace kqz::em

KQZ_BEGIN_C

ULONG Qx3ExportItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3ExportItems");
    // The count travels as 16 bits: a longer list is refused rather than cut.
    const bool fits = ulCount <= 0xFFFF;
    const ULONG r = kqz::em::TheFrame().Request(hSession, pAsync, pRC, 0, false, [&](kqz::rq::RequestHead &head) {
        auto &req = static_cast<kqz::em::ExportRequest &>(head);
        // Cut to 16 bits, 65536 ids would become 0 and 65537 would become 1. The refusal is
        // returned from inside the callback, so that it passes through the frame.
        if (!fits) {
            kqz::em::Log(__LINE__, kqz::rq::kLogBadArgument, ulCount, "Qx3ExportItems");
            return static_cast<ULONG>(kqz::rq::kLogBadArgument);
        }
        const ULONG c = EM_CopyItemIDList(static_cast<USHORT>(ulCount), pItemIDs, &req.items);
        // Set only after the copy succeeded, so itemCount does not promise ids that items lacks.
        if (c == 0)
            req.itemCount = static_cast<USHORT>(ulCount);
        return c;
    });
    DA_TRACE_EXIT("Qx3ExportItems");
    return r;
}

ULONG Qx3RequestCloseExport(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestCloseExport");
    const ULONG r = kqz::em::TheFrame().RequestClose(nullptr, pAsync, pRC);
    DA_TRACE_EXIT("Qx3RequestCloseExport");
    return r;
}

KQZ_END_C
