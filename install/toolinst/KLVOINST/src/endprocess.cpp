/*
 * The end of a run: the full result for a starter of this system, and for a
 * shell the status of the unattended-installation convention.
 */
#include "klvoinst.h"

#include <kqz/dos.h>

#include <cstdio>

namespace kvi {

void EndProcess(RetCode code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    KqzExitProgram(code, kRcSuccess);
}

} // namespace kvi
