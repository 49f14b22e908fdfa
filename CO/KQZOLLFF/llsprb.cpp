// The library server's problem-reporting wrappers (KQZOLLFF).
//
// The library server registers its message table with LLsPrbSTRT: the insert
// types of its numbers, which the wrappers copy so the caller's table may go.
// Its reports pass no level filter: every one goes to the alert exit and the
// tool.

#include "kqzprb.h"

#include "prbcore.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Reporting {
    std::recursive_mutex lock;
    ULONG starts = 0;
    std::string component;
    std::string probeId;
    std::map<ULONG, std::string> types;
    kqz::prb::AlertExit exit;
    kqz::prb::Tool tool;
};

Reporting &State()
{
    return kqz::prb::Lasting<Reporting>();
}

} // namespace

extern "C" {

APIRET LLsPrbSTRT(const char *pszComponent, const char *pszProduct, ULONG /*ulReserved*/, const LLSPRBMSGDEF *pMsgTable,
                  ULONG cMsgTable)
{
    if (!pszComponent)
        return PRB_NOT_STARTED;
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts > 0) {
        ++r.starts;
        return NO_ERROR;
    }
    r.component.assign(pszComponent, strnlen(pszComponent, PRB_COMPONENT_MAX));
    r.probeId = pszProduct && *pszProduct ? std::string(pszProduct, strnlen(pszProduct, 11)) : PRB_PROBE_ID;
    r.types.clear();
    for (ULONG i = 0; pMsgTable && i < cMsgTable; ++i)
        if (pMsgTable[i].pszInsertTypes)
            r.types[pMsgTable[i].ulMsgNumber] = pMsgTable[i].pszInsertTypes;
    r.exit.Bind();
    if (ULONG rc = r.tool.Bind(r.component.c_str(), pszProduct); rc != NO_ERROR) {
        r.exit.Release();
        return rc;
    }
    r.starts = 1;
    return NO_ERROR;
}

APIRET LLsPrbMSG(ULONG ulMsgNumber, ULONG ulSeverity, ULONG ulSecondaryCode, void * /*pSession*/, const char *pszSource,
                 ULONG ulLine, const void *pIns1, const void *pIns2, const void *pIns3, const void *pIns4)
{
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts == 0)
        return PRB_NOT_STARTED;
    PRBRECORD rec;
    kqz::prb::FillHead(rec, ulMsgNumber, ulSeverity, r.probeId, r.component, pszSource, ulLine, ulSecondaryCode);
    auto known = r.types.find(ulMsgNumber);
    const void *inserts[PRB_INSERTS] = {pIns1, pIns2, pIns3, pIns4};
    kqz::prb::FillInserts(rec, known == r.types.end() ? nullptr : known->second.c_str(), inserts);
    kqz::prb::FillText(rec, nullptr, PRB_MSG_FILE);
    r.exit.Call(rec);
    return r.tool.Report(rec);
}

APIRET LLsPrbSTOP(void)
{
    Reporting &r = State();
    std::lock_guard lk(r.lock);
    if (r.starts == 0)
        return PRB_NOT_STARTED;
    if (--r.starts == 0) {
        r.tool.Release();
        r.exit.Release();
        r.types.clear();
    }
    return NO_ERROR;
}

} // extern "C"
