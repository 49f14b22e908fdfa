// KQZOLBPR ServerName ProcessorName UserId Password: one of the object
// server's processors (see kqzolbpr.h). The monitor starts it with a
// placeholder for the password, which the processor never uses.
#include "kqzolbpr.h"

#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks the command line, starts the processor, applies the optional priority and serves sessions
// until the serving loop returns. The last result decides how the shut-down is announced and is
// also the exit code. Trace and log are closed at the end, so that the steps before can still
// write to them.
constexpr int kArgsNeeded = 4;
constexpr ULONG kPrbPriority = 9893;

// The text goes through "%s", so a percent sign in an argument is not read as a format.
void Trace(const char *function, APIRET rc, const std::string &text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text.c_str());
}

// The priority setting, when there is one: 0, or 9893 reported.
uint16_t SetPriority()
{
    const char *value = std::getenv(LBS_PRIORITY_SETTING);
    if (!value)
        return 0;
    long cls = 0, delta = 0;
    std::string text;
    // A value of "2,10" gives class 2 and delta 10. A lone "2" is too few values, and the parser's
    // own text is reported. A refusal by the system replaces that text, and both end in 9893.
    if (LbsParsePriority(value, &cls, &delta, &text) == 0) {
        if (const uint32_t rc = LbsApplyPriority(cls, delta); rc != 0) {
            char line[96];
            std::snprintf(line, sizeof line, "DosSetPriority returned %ld\n Class %ld Delta %ld", static_cast<long>(rc),
                          cls, delta);
            text = line;
        } else {
            return 0;
        }
    }
    (void)UtlPrbMsg(kPrbPriority, 4, nullptr, __FILE__, __LINE__, kPrbPriority, nullptr, text.c_str());
    Trace("main", LBS_RC_BAD_PRIORITY, text);
    return LBS_RC_BAD_PRIORITY;
}

} // namespace

int main(int argc, char **argv)
{
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBPR");
    // argc counts the program name too, so four arguments make 5. Further ones are ignored.
    if (argc < kArgsNeeded + 1) {
        // What was given, but never the password: it is the fourth argument.
        std::string text = "invalid number of input parms " + std::to_string(argc - 1) + " should be 4";
        const char *names[] = {" server ", " processor ", " user "};
        for (int i = 1; i < argc && i <= 3; ++i)
            text += names[i - 1] + std::string(argv[i], strnlen(argv[i], 35));
        Trace("main", LBS_RC_BAD_COMMAND, text);
        CmnTermLog();
        return LBS_RC_BAD_COMMAND;
    }
    LBS_PROCESSOR_BLOCK block;
    // The block may be only partly filled after a failure. Termination still runs, with no session
    // to send a final message on.
    if (uint16_t rc = LbsInitializeProcessor(argv[1], argv[2], argv[3], block)) {
        Trace("LbsInitializeProcessor", rc, "start-up failed");
        (void)LbsTerminateProcessor(block, nullptr, 0);
        CmnTermLog();
        return rc;
    }
    const std::string name = block.szName;
    // back() on an empty string is undefined, hence the fallback letter. A name of 00000012 gives
    // '2'.
    LBSInitTrace(name.empty() ? 'P' : name.back());
    uint16_t last = SetPriority();
    HISO shutdown = nullptr;
    // A bad priority skips serving and takes the abort path below.
    if (last == 0)
        last = LbsServeSessions(block, &shutdown);
    // A requested stop is answered on the session it came on, while a failure is reported to the
    // monitor's consumer.
    if (last == 0)
        (void)LbsTerminateProcessor(block, shutdown, LBSOPCODE_STOP_PROCESSOR);
    else
        (void)LbsTerminateProcessor(block, block.pConsumer, LBSOPCODE_ABORT);
    (void)LbsEndParentWatch();
    LBSTermTrace();
    CmnTermLog();
    return last;
}
