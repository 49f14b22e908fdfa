/*
 * The statement functions' trace lines go to the object server's trace file.
 */
#include "dbint.h"

#include "kqzlbtrace.h"

namespace kqz::lbdb::detail {

bool TraceOn()
{
    return lLBSTrace != 0;
}

void Trace(const char *text, const char *value)
{
    if (!lLBSTrace || !text)
        return;
    XLBSTrace(LBS_TRACE_DATA, text, 0);
    if (value)
        XLBSTrace(LBS_TRACE_DATA, value, 0);
}

} // namespace kqz::lbdb::detail
