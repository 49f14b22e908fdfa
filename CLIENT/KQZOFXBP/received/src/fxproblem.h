// The received-fax threads' one way to file a problem report: an error
// record of the program's component, with the system's code and at most one
// text insert.
#ifndef KQZ_FXPROBLEM_H
#define KQZ_FXPROBLEM_H

#include "fxreceived.h"

#include "kqzprb.h"

namespace kqz::fxbp {

inline void ReportProblem(uint32_t problem, int line, ULONG rc, const char *insert = nullptr)
{
    UtlPrbMsg(problem, PRB_SEV_ERROR, kComponent, kSource, static_cast<ULONG>(line), rc, nullptr, insert);
}

} // namespace kqz::fxbp

#endif
