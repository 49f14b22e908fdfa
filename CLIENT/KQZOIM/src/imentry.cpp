// The import manager's entries over the request-module frame.
#include "imint.h"
#include "kqzoim.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"

namespace kqz::im {

namespace {

rq::RequestHead *NewImportRequest()
{
    // Running out of memory gives a null pointer instead of an exception.
    return new (std::nothrow) ImportRequest;
}

} // namespace

rq::Frame &TheFrame()
{
    // Built on the first call and shared from then on by the exported functions, Log and LoadText.
    // C++ makes this first construction happen once even if several threads arrive together.
    static rq::Frame frame(rq::kImportTraits, StartImportDlg, NewImportRequest);
    return frame;
}

ImportRequest::~ImportRequest()
{
    // WM_DESTROY of the dialog also calls FreeRequestMemory, so one request can pass through it
    // twice.
    FreeRequestMemory(this);
}

ImportRequest *RequestOf(HWND dialog)
{
    // Gives null for a window whose pointer is not set, as before WM_INITDLG; callers have to test
    // for it.
    return static_cast<ImportRequest *>(static_cast<rq::RequestHead *>(WinQueryWindowPtr(dialog, QWL_USER)));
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

} // namespace kqz::im

KQZ_BEGIN_C

ULONG Qx3ImportFiles(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3ImportFiles");
    const ULONG r = kqz::im::TheFrame().Request(hSession, pAsync, pRC, 0, true);
    DA_TRACE_EXIT("Qx3ImportFiles");
    return r;
}

ULONG Qx3RequestCloseImport(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestCloseImport");
    const ULONG r = kqz::im::TheFrame().RequestClose(nullptr, pAsync, pRC);
    DA_TRACE_EXIT("Qx3RequestCloseImport");
    return r;
}

KQZ_END_C
