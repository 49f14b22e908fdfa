/*
 * Starting the programs the installer runs (the tool to turn it off, the
 * level-file tool, the folder-removal program and the unpack program):
 * through the kernel layer with an argument vector, never through a shell,
 * waited for, with their whole exit codes. While a log is usable their
 * standard output and error go into a capture file of the target drive
 * (X:\ZYR\INSTALL\FXOUTFIL.E__, owner-only), which is read back and deleted
 * before the call returns; without one they write to the installer's own.
 */
#ifndef KQZ_TOOLINST_RUNPROG_H
#define KQZ_TOOLINST_RUNPROG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "klvoinst.h"

namespace kvi {

// The most of a program's output that is kept for the logs.
inline constexpr size_t kCaptureMax = 4 * 1024 * 1024;

struct ProgramRun {
    std::string commandText; // as the logs show it
    uint32_t startError = 0; // the system error of a program that could not start
    bool ended = false;      // it ended by its exit call (not by a signal)
    int32_t exitCode = 0;
    bool captured = false;
    std::string output; // what it wrote, when captured
};

// The command text: the program (quoted when needed), then each shown
// argument after one blank; all of it quoted once more when the program was.
std::string CommandText(const std::string &program, const std::vector<std::string> &shownArgs);

// Runs program (a path of the root's drives, or a name looked for in the
// target folder and then in the root's programs) with args and waits for
// it; capture asks for its output (made only while a log is usable).
ProgramRun StartProgram(const std::string &program, const std::vector<std::string> &args,
                        const std::vector<std::string> &shownArgs, bool capture);

// The log text of a run (a line feed, the command text, a line feed) and
// then its output, into the usable logs of the mask.
void CopyRunToLogs(const ProgramRun &run, Mask mask);

// What a run answers: the mapped start error, 0x1604 for a program that did
// not end with 0, else 0.
RetCode RunResult(const ProgramRun &run);

} // namespace kvi

#endif
