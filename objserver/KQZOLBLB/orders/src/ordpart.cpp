// What the store and the retrieve share (ordpart.h).
#include "ordpart.h"

#include "kqzlbdmn.h"

#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"

#include <atomic>

namespace kqz::lbord {

namespace {
// Serves both as the message number of the problem report and as the result RemoveStagedFile
// returns, so a caller can pass it on as its order's code.
constexpr ULONG kMsgFileStep = 9722;
std::atomic<testing::StepSeam> g_stepSeam{nullptr};
} // namespace

void StepReached(const char *step)
{
    // The seam is loaded once into a local, so a concurrent SetStepSeam(nullptr) cannot clear it
    // between the test and the call.
    if (auto seam = g_stepSeam.load())
        seam(step);
}

void testing::SetStepSeam(StepSeam seam)
{
    g_stepSeam.store(seam);
}

void TraceStep(const char *function, const char *step, int32_t rc, const std::string &more)
{
    if (!lLBSTrace)
        return;
    // Built only once the trace is known to be on. Function "F", step "open" and more "x" give "F
    // open x"; rc travels separately as the number.
    std::string text = std::string(function) + " " + step;
    if (!more.empty())
        text += " " + more;
    (void)XLBSTrace(LBS_TRACE_DATA, text.c_str(), rc);
}

void ReportProblem(ULONG msg, ULONG severity, const char *source, ULONG line, uint32_t code, const char *ins1,
                   const char *ins2)
{
    (void)UtlPrbMsg(msg, severity, nullptr, source, line, code, nullptr, ins1, ins2);
}

void ReportCompletion(ULONG msg, ULONG severity, const char *source, ULONG line, const LBS_NORMAL_ORDER &o,
                      uint32_t result, uint32_t hwndMonitor, PID pidMonitor)
{
    // Both calls below take a pointer into this string, so it has to outlive them.
    const std::string code = std::to_string(result);
    // The problem log is for problems: an order that did what it was asked leaves no record
    // there (each one would cost the store a file's append); the operator still sees it.
    if (severity != kSeverityDone)
        (void)UtlPrbMsg(msg, severity, nullptr, source, line, result, nullptr, o.szPatron, o.szWorkstation,
                        o.szTimestamp, code.c_str());
    (void)LbsSendOperatorMsg(hwndMonitor, pidMonitor, msg, severity, o.szPatron, o.szWorkstation, o.szTimestamp,
                             code.c_str());
}

bool FileExists(const char *path)
{
    FILESTATUS3 fs{};
    // Any error counts as absent, not just a missing file.
    return DosQueryPathInfo(path, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

uint16_t RemoveStagedFile(const char *path, const char *source, ULONG line)
{
    // A staged file may have been made read-only, which would block the delete, so the mode
    // changes first. If the delete then fails, the file stays behind, now writable.
    if (int32_t rc = LbsSetFileAttributes(path, LBS_MODE_READ | LBS_MODE_WRITE); rc != 0) {
        ReportProblem(kMsgFileStep, 3, source, line, static_cast<uint32_t>(rc), "CHMOD Failed", path);
        return kMsgFileStep;
    }
    if (int32_t rc = LbsDeleteFile(path); rc != 0) {
        ReportProblem(kMsgFileStep, 3, source, line, static_cast<uint32_t>(rc), "REMOVE Failed", path);
        return kMsgFileStep;
    }
    return 0;
}

bool BelongsToGroup(const LBS_CONTROL *c, const LBS_MGTCLASS *mgt, const LBS_STGGROUP *group)
{
    if (LbsValidateMgtClassStgGrp(c, mgt, group) != 0)
        return false;
    const LBS_TRANSITION *t = LbsTransitions(c, mgt);
    // One unmatched transition decides: with transitions to classes 3 and 7 and a group holding
    // only 3, the second pass returns false. Without transitions the loop is skipped and the check
    // above alone decides.
    for (uint16_t i = 0; i < mgt->usTransitionCount; ++i)
        if (!LbsFindStorageClassByID(t[i].usStgClassId, group->usStgClassCount, LbsStgClasses(c, group), LBS_STC_ANY))
            return false;
    return true;
}

} // namespace kqz::lbord
