// How the control-block and process code reports: one problem report per
// outcome through UtlPrbMsg, with text inserts except where the message's
// insert types name a number (9831 and 9861: a text, then a signed code).
#ifndef KQZ_LBREPORT_H
#define KQZ_LBREPORT_H

#include "kqzprb.h"
#include "kqztrace.h"

#include <cstdint>
#include <string>

namespace kqz::lb {

// Severities of the object server's reports.
constexpr ULONG kSevOperator = 1; // an operator must see it
constexpr ULONG kSevFailed = 5;
constexpr ULONG kSevDone = 4;

inline ULONG Outcome(bool failed)
{
    return failed ? kSevFailed : kSevDone;
}

// Reports message msg with up to four text inserts.
inline void Report(ULONG msg, ULONG severity, const char *source, ULONG line, const std::string &i1 = {},
                   const std::string &i2 = {}, const std::string &i3 = {}, const std::string &i4 = {})
{
    (void)UtlPrbMsg(msg, severity, nullptr, source, line, 0, nullptr, i1.c_str(), i2.c_str(), i3.c_str(), i4.c_str());
}

// Reports 9831 (or 9861): the call's name and its code.
inline void ReportCall(ULONG msg, ULONG severity, const char *source, ULONG line, const char *call, int32_t code)
{
    (void)UtlPrbMsg(msg, severity, nullptr, source, line, static_cast<ULONG>(code), nullptr, call, &code);
}

// Whether the object-server libraries' trace is selected.
inline bool Tracing()
{
    return pCmnGlobalVarBlk && (pCmnGlobalVarBlk->bObjSrvComp & CMN_COMP_OBJSERVER);
}

} // namespace kqz::lb

#endif
