// What the staging and the direct store of the order library (volsel.cpp)
// share: trace lines, report texts and the write of a whole part.
#ifndef KQZ_STAGEINT_H
#define KQZ_STAGEINT_H

#include "kqz/dos_file.h"
#include "kqzlbtrace.h"

#include <cstdio>
#include <string>

namespace kqz::lb {

// A data line of the object server's trace.
inline void Trace(const std::string &text, int32_t number = 0)
{
    if (lLBSTrace)
        (void)XLBSTrace(LBS_TRACE_DATA, text.c_str(), number);
}

// A printf-style text for reports and trace lines.
template <typename... Args>
std::string Format(const char *fmt, Args... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Writes a whole part from the file's current position, in pieces no larger
// than the store chunk when the part exceeds 2 GB. The drive layer's code.
KQZAPI APIRET WriteWhole(HFILE hf, const void *pData, double dSize);

} // namespace kqz::lb

#endif
