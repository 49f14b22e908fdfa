// The problem-reporting wrappers of every component (KQZOUTFF).
//
// One reporting state per process: the first UtlPrbStrt binds the alert
// exit and the tool, later starts only count, and the last stop lets both go.
// The state's mutex is recursive because an alert exit may itself report.

#include "kqzprb.h"
#include "kqztrace.h"

#include "prbcore.h"
#include "prbtypes.h"

#include "kqz/dos_nls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Reporting {
    std::recursive_mutex lock;
    ULONG starts = 0;
    std::string component;
    const ULONG *level = nullptr;
    kqz::prb::AlertExit exit;
    kqz::prb::Tool tool;
};

Reporting &State()
{
    return kqz::prb::Lasting<Reporting>();
}

// Odd severities always go out; 2 not at level 1; 4 not at levels 1 and 2.
bool Admitted(ULONG severity, const ULONG *level)
{
    if (severity & PRB_SEV_ERROR)
        return true;
    ULONG low = level ? (*static_cast<const volatile ULONG *>(level) & 7u) : 0u;
    if ((severity & PRB_SEV_DETAIL) && (low == 1 || low == 2))
        return false;
    if ((severity & PRB_SEV_INFO) && low == 1)
        return false;
    return true;
}

// Hands a finished record to the exit, then the tool; the tool's answer is
// the report's.
ULONG Deliver(Reporting &r, const PRBRECORD &rec, bool probe)
{
    r.exit.Call(rec);
    ULONG rc = probe ? r.tool.Probe(rec) : r.tool.Report(rec);
    CmnLogFunc(0, probe ? "UtlPrbProb" : "UtlPrbMsg", CMN_TRACE_ERRORLOG, 0, rec.szSource, rec.ulLine, nullptr,
               rec.ulReturnCode, "report %lu severity %lu: %s", static_cast<unsigned long>(rec.ulMsgNumber),
               static_cast<unsigned long>(rec.ulSeverity), probe ? rec.aszInsert[0] : rec.szText);
    return rc;
}

} // namespace

extern "C" {

APIRET UtlPrbStrt(const char *pszComponent, ULONG *pulLevel)
{
    if (!pszComponent || !pulLevel)
        return PRB_NOT_STARTED;
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts > 0) {
        ++r.starts;
        return NO_ERROR;
    }
    r.component.assign(pszComponent, strnlen(pszComponent, PRB_COMPONENT_MAX));
    r.exit.Bind();
    if (ULONG rc = r.tool.Bind(r.component.c_str(), nullptr); rc != NO_ERROR) {
        r.exit.Release();
        return rc;
    }
    r.level = pulLevel;
    r.starts = 1;
    return NO_ERROR;
}

APIRET UtlPrbMsg(ULONG ulMsgNumber, ULONG flSeverity, const char *pszComponent, const char *pszSource, ULONG ulLine,
                 ULONG ulReturnCode, const char *pszText, const void *pIns1, const void *pIns2, const void *pIns3,
                 const void *pIns4)
{
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts == 0)
        return PRB_NOT_STARTED;
    if (flSeverity == 0 || !Admitted(flSeverity, r.level))
        return NO_ERROR;
    PRBRECORD rec;
    std::string_view component = pszComponent && *pszComponent ? std::string_view(pszComponent) : r.component;
    kqz::prb::FillHead(rec, ulMsgNumber, flSeverity, PRB_PROBE_ID, component, pszSource, ulLine, ulReturnCode);
    const void *inserts[PRB_INSERTS] = {pIns1, pIns2, pIns3, pIns4};
    kqz::prb::FillInserts(rec, kqz::prb::UtlInsertTypes(ulMsgNumber), inserts);
    kqz::prb::FillText(rec, pszText, PRB_MSG_FILE);
    return Deliver(r, rec, false);
}

APIRET UtlPrbStop(void)
{
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts == 0)
        return PRB_NOT_STARTED;
    if (--r.starts == 0) {
        r.tool.Release();
        r.exit.Release();
        r.level = nullptr;
        r.component.clear();
    }
    return NO_ERROR;
}

APIRET UtlPrbFormatMsg(ULONG ulMsgNumber, ULONG /*ulSeverity*/, const char *pszMsgFile, const char *pszIns1,
                       const char *pszIns2, const char *pszIns3, const char *pszIns4, ULONG cbBuffer, char *pBuffer)
{
    if (!pBuffer || cbBuffer == 0)
        return ERROR_INVALID_PARAMETER;
    pBuffer[0] = '\0';
    const char *table[PRB_INSERTS] = {pszIns1 ? pszIns1 : "", pszIns2 ? pszIns2 : "", pszIns3 ? pszIns3 : "",
                                      pszIns4 ? pszIns4 : ""};
    std::string text(std::max<ULONG>(cbBuffer, 64), '\0');
    ULONG cb = 0;
    APIRET rc = DosGetMessage(table, PRB_INSERTS, text.data(), static_cast<ULONG>(text.size()), ulMsgNumber,
                              pszMsgFile ? pszMsgFile : PRB_MSG_FILE, &cb);
    text.resize(rc == NO_ERROR ? std::min<size_t>(cb, text.size()) : 0);
    if (rc != NO_ERROR) {
        // An operator is told which file failed and why, not only that a text is missing.
        text = kqz::prb::MessageFileProblem(ulMsgNumber, rc, pszMsgFile ? pszMsgFile : PRB_MSG_FILE);
        if (text.empty())
            text = PRB_NOFORMAT;
    }
    // Operator windows show one line: a CR LF pair, a lone LF or CR each
    // become one blank; a break at the very end would only add a blank.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size())
                out += ' ';
            continue;
        }
        out += c;
    }
    size_t n = std::min<size_t>(out.size(), cbBuffer - 1);
    std::memcpy(pBuffer, out.data(), n);
    pBuffer[n] = '\0';
    return rc;
}

APIRET UtlPrbProb(const char *pszProbeId, const char *pszSource, ULONG ulMsgNumber, const char *pszText,
                  ULONG /*ulReserved1*/, ULONG ulKind, const char *pszValue, ULONG /*ulReserved2*/)
{
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts == 0)
        return PRB_NOT_STARTED;
    PRBRECORD rec;
    kqz::prb::FillHead(rec, ulMsgNumber, ulKind, pszProbeId ? pszProbeId : PRB_PROBE_ID, r.component, pszSource, 0, 0);
    std::string data = pszText ? pszText : "";
    if (size_t at = data.find("%s"); at != std::string::npos)
        data.replace(at, 2, pszValue ? pszValue : "");
    else if (pszValue)
        data += pszValue;
    const void *inserts[PRB_INSERTS] = {data.c_str(), nullptr, nullptr, nullptr};
    kqz::prb::FillInserts(rec, "%s", inserts);
    return Deliver(r, rec, true);
}

} // extern "C"
