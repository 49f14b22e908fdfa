/*
 * Running the installation's programs in tests: through the kernel layer, so
 * that their whole exit code is seen, with their output caught; and the small
 * file helpers the tests share.
 */
#ifndef KQZ_INSTALL_RUNKIT_H
#define KQZ_INSTALL_RUNKIT_H

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace kqz::runkit {

struct Ran {
    int64_t code = 0;
    std::string out, err;
};

std::string ReadAll(const std::string &path);
void WriteAll(const std::string &path, const std::string &text, unsigned mode = 0600);
void CopyProgram(const char *from, const std::string &to);
// A fresh folder under /tmp (removed by the caller).
std::string FreshFolder(const char *stem);
// Runs a program with its arguments and these settings added; its output
// goes through files in scratch.
Ran Run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
        const std::string &scratch);
// Waits for a program started without waiting (EXEC_ASYNC) and gives its
// whole exit code; INT64_MIN when it did not end by exiting or cannot be
// waited for (pid 0 among them).
int64_t WaitFor(PID pid);

// A value the install pool itself holds, or none.
std::optional<std::string> PoolValue(const char *name);
// The run folders a step program made under the root's LOG folder.
std::vector<std::string> RunFolders(const std::string &root, const char *program);
// Driving the programs' windows as a person would (the window layer's test
// driver): a shown window of that id anywhere in the root, waited for (0: none
// came); a dialog's control; the text a window shows.
HWND FindShown(ULONG id);
HWND ControlOf(HWND dlg, ULONG id);
std::string TextOf(HWND h);
// The first open message box or modal dialog that wanted accepts, waited for
// (hwnd 0 when none came).
WDRVBOX WaitForBox(const std::function<bool(const WDRVBOX &)> &wanted);

} // namespace kqz::runkit

#endif
