// What the component logs share with the trace: the trace block's mapping and
// the time stamp of a line. Not exported.
#ifndef KQZ_COMN_TRACE_INTERNAL_H
#define KQZ_COMN_TRACE_INTERNAL_H

#include "kqztrace.h"

#include <string>

namespace kqz::trace {

// Maps the root's trace block. When it does not exist yet and mayCreate is
// set, creates and fills it if KQZTRACELEV asks for a trace. Null when there
// is no block. Every mapping is given back with UnmapBlock.
CmnGlobalVarBlk *MapBlock(bool mayCreate);
void UnmapBlock(CmnGlobalVarBlk *block);

} // namespace kqz::trace

#endif
