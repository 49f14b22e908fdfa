/*
 * What the control-block sources of KQZOLBLB share: the reports of the load and
 * the checks, with text inserts, and the load's trace.
 */
#ifndef KQZ_LBCTL_INT_H
#define KQZ_LBCTL_INT_H

#include "kqzlbctl.h"
#include "kqzlbload.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kqz::lbctl {

// Severities of the control block's reports.
inline constexpr ULONG kSevOperator = 1; // an operator must see it (an error record)
inline constexpr ULONG kSevDone = 4;

// Reports message msg with up to four text inserts.
void Report(ULONG msg, ULONG severity, const char *source, int line, std::initializer_list<std::string> inserts = {});
#define LBS_CTL_REPORT(msg, sev, ...) ::kqz::lbctl::Report((msg), (sev), __FILE__, __LINE__, {__VA_ARGS__})

// One trace line of the object-server component: the step and its result.
void TraceStep(const char *step, ULONG rc, int line);

} // namespace kqz::lbctl

#endif
