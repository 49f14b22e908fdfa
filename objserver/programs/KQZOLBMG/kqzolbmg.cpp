// The migrator: a background program of one object server, started by the
// monitor with the server's name and the object-server database's user id and
// password. It walks the catalogue in the weekly migration windows
// (kqzmigsched.h) and moves due document parts on through their management
// classes.
//
// The argument count is checked before anything else is touched, so a bad
// start leaves no trace of a process that never joined the server; its
// message goes to standard output, where the monitor's session log keeps it.
#include "kqzmigsched.h"

#include "kqz/dos_proc.h"
#include "kqztrace.h"

#include <cstdio>

namespace {

constexpr int kArguments = 4; // the program, the server, the user id, the password
constexpr int kBadCommand = 9874;
constexpr int kInternal = LBS_RC_INTERNAL;

} // namespace

int main(int argc, char **argv)
{
    if (argc < kArguments) {
        std::printf("Invalid number of parameters to migrator-%d should be %d\n", argc, kArguments);
        std::fflush(stdout);
        return kBadCommand;
    }
    (void)argv;
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBMG");
    // The start handshake, the event loop and the passes are not part of this
    // build yet: a started migrator ends as a start-up failure, which the
    // monitor sees as a handshake that never comes.
    return kInternal;
}
