// The import manager's entries over the request-module frame.
#include "imint.h"
#include "kqzoim.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"

namespace kqz::im {

namespace {

rq::RequestHead *NewImportRequest()
{
    return new (std::nothrow) ImportRequest;
}

} // namespace

rq::Frame &TheFrame()
{
    static rq::Frame frame(rq::kImportTraits, StartImportDlg, NewImportRequest);
    return frame;
}

ImportRequest::~ImportRequest()
{
    FreeRequestMemory(this);
}

ImportRequest *RequestOf(HWND dialog)
{
    return static_cast<ImportRequest *>(static_cast<rq::RequestHead *>(WinQueryWindowPtr(dialog, QWL_USER)));
}

void Log(uint32_t line, ULONG msg, ULONG rc, const char *call)
{
    if (call) {
        const std::string code = std::to_string(rc);
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    } else {
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
    }
}

std::string LoadText(HMODULE res, USHORT id)
{
    char buf[256] = {};
    if (WinLoadString(0, res, id, sizeof buf, buf) <= 0)
        Log(__LINE__, rq::kLogRegister, id, "WinLoadString");
    return buf;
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
