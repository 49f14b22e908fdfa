/*
 * The statement functions' trace. Temporary stand-in until the object-server
 * trace (kqzlbtrace.h) is in this tree: the trace is off.
 */
#include "dbint.h"

namespace kqz::lbdb::detail {

bool TraceOn()
{
    return false;
}

void Trace(const char *, const char *) {}

} // namespace kqz::lbdb::detail
