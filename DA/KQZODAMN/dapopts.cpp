/*
 * Turns the command line and one environment variable into an Options record, and holds the usage
 * and log texts. main parses the arguments first, prints the usage and leaves if help is asked
 * for, and otherwise reads the environment into the same record before building the daemon from
 * it. The two sources fill different fields, so neither overrides the other, and a field that
 * neither sets keeps its default.
 */
#include "dapopts.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace kqz::damn {

// Indexed by LogText, so the order must match that enum; a null entry ends the table. Arguments
// logged with a text must fit its conversions in number and type.
const char *const kLogTable[kLogTextCount + 1] = {
    " ",
    "ERROR - cannot connect to library server ...",
    "ERROR - cannot allocate space for blob to be retrieved.",
    "ERROR - cannot retrieve blob from list manager.",
    "ERROR - allocate storage failure.",
    "ERROR - request block not found.",
    "ERROR - cannot send message.  RC = %d",
    "ERROR - cannot name a request/response block",
    "ERROR - update of request/response failed rc= %u",
    "ERROR - a communication line with uncommitted work was dropped.",
    "ERROR - list manager error when saving request block. rc = %u",
    "ERROR - could not create work queue.  RC = %d",
    "ERROR - could not connect to self.  RC = %d",
    "ERROR - could not initialize.  RC = %d",
    "ERROR - could not destroy work queue.  RC = %d",
    "ERROR - could not disconnect from List Manager.  RC = %d",
    "ERROR - could not connect to Isolator.  RC = %d",
    "ERROR - could not init server for %s.  RC = %d",
    "TRACE - DmnObjectServerThread: TID %ld: %s",
    "TRACE - DmnEndRequestThread: TID %ld: %s",
    "ERROR - bad message received.  usMsg = %u",
    "ERROR - could not connect to daemon's sync response queue.  RC = %d",
    "ERROR - thread terminated by DmnTerminate request.  TID = %ld",
    "ERROR - could not init client.  RC = %d",
    "ERROR - IsoGetNetID for %s failed.  RC = %d",
    nullptr,
};

namespace {

// The number right after -t; none, or one below 1, is 0. Values past the
// 32-bit range stop at its top rather than wrapping into a short time-out.
ULONG ReadMilliseconds(const char *text)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || v < 1)
        return 0;
    // Digits too many for a long long come back from strtoll as its maximum, so they end at the
    // top too.
    return v > static_cast<long long>(UINT32_MAX) ? UINT32_MAX : static_cast<ULONG>(v);
}

} // namespace

Options ParseOptions(int argc, const char *const *argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // The tests run left to right, so a[1] is read only once a[0] is known not to be the
        // terminator.
        if (!a || (a[0] != '-' && a[0] != '/') || a[1] == '\0')
            continue;
        switch (std::tolower(static_cast<unsigned char>(a[1]))) {
        case 'd': o.debug = true; break;
        // The number must be attached: "-t250" gives 250, but "-t 250" gives 0 and the separate
        // "250" is skipped. The last -t wins.
        case 't': o.idleMs = ReadMilliseconds(a + 2); break;
        case 'h': o.help = true; break;
        case 's': o.singleThread = true; break;
        default: break;
        }
    }
    return o;
}

void ReadSettings(Options &o)
{
    // A value that is not a whole number from 1 up keeps the default.
    if (const char *v = std::getenv(kHoldSetting)) {
        char *end = nullptr;
        const long long ms = std::strtoll(v, &end, 10);
        // Stricter than -t: "250x" is refused here, while "-t250x" reads as 250.
        if (end != v && *end == '\0' && ms >= 1)
            o.holdMs = ms > static_cast<long long>(UINT32_MAX) ? UINT32_MAX : static_cast<ULONG>(ms);
    }
}

void PrintUsage(std::FILE *to)
{
    std::fputs("Daemon\n"
               "\n"
               "usage: kqzodamn [-d] [-h] [-s]\n"
               "options:\n"
               "\n"
               "\t-d : turns debugging on (the default is off)\n"
               "\t-t : specifies an APPC conversation timeout\n"
               "\t-h : displays help information\n"
               "\t-s : specifies single threaded processing\n",
               to);
    std::fflush(to);
}

} // namespace kqz::damn
