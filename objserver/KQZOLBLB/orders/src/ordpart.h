// What the store and the retrieve share inside the library: their trace
// lines and reports, the staged file's checks and removal, and the
// management class's storage group.
#ifndef KQZ_ORDPART_H
#define KQZ_ORDPART_H

#include "kqzlbctl.h"
#include "kqzlbord.h"
#include "ordint.h"

#include "kqz/dos_base.h"

#include <cstdint>
#include <string>

namespace kqz::lbord {

// One trace line of an order's step with its result, when the trace is on.
void TraceStep(const char *function, const char *step, int32_t rc, const std::string &more = {});

// A problem report with up to two text inserts; severity as the order's
// description gives it (odd: an error record that always goes out).
void ReportProblem(ULONG msg, ULONG severity, const char *source, ULONG line, uint32_t code, const char *ins1,
                   const char *ins2 = nullptr);
// A daemon's session that an order was lent and is done with: kept for the next order to
// that daemon (true, *rc the result of making room), or false when it is none of those.
bool KeepDaemonSession(ISOSESSION *session, uint16_t *rc);
// The severity of an order's completion that did what it was asked, and of one
// that did not.
inline constexpr ULONG kSeverityDone = 2, kSeverityFailed = 3;
// The completion report of an order: user id, workstation id, transaction
// time stamp and the result, to the operator, and as a problem report when
// the order failed.
void ReportCompletion(ULONG msg, ULONG severity, const char *source, ULONG line, const LBS_NORMAL_ORDER &o,
                      uint32_t result, uint32_t hwndMonitor, PID pidMonitor);

// Whether a file of that path exists.
bool FileExists(const char *path);
// Makes a staged file writable and removes it: 0, or 9722 after reporting
// the step that failed.
uint16_t RemoveStagedFile(const char *path, const char *source, ULONG line);

// Whether the management class belongs to the storage group: the start-up
// check of its transitions passes, and every transition's storage class is
// one of the group's.
bool BelongsToGroup(const LBS_CONTROL *c, const LBS_MGTCLASS *mgt, const LBS_STGGROUP *group);

// Tells the step seam (kqzlbdmn.h) that the order reached a step.
void StepReached(const char *step);

} // namespace kqz::lbord

#endif
