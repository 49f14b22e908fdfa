/*
 * Installation images for the installer's tests and walks: a fresh folder
 * with the installer, the language step and the test step in BIN, the
 * message files, and a step list of the test's own; and programs started
 * for the test driver.
 */
#ifndef KQZ_INSTALL_IMAGEKIT_H
#define KQZ_INSTALL_IMAGEKIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kqz/dos.h"
#include "kqz/win.h"
#include "drvkit.h"
#include "kqz/win_driver.h"
#include "runkit.h"

namespace kqz::imagekit {

using runkit::CopyProgram;
using runkit::FreshFolder;
using runkit::Ran;
using runkit::ReadAll;
using runkit::Run;
using runkit::WriteAll;

// Makes image/BIN with QJVINST, KQZORDIN, KQZOINLG, KQZOINCD and KQZTSTEP, the
// build's message files at the top, and DATA/QJVSTEPS.TXT holding steps.
void MakeImage(const std::string &image, const std::string &steps);
// The programs a walk started: each waited for, or ended with its children
// when the walk stops early.
class Started {
public:
    Started() = default;
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;
    ~Started() { EndAll(); }
    PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env);
    int64_t Wait(PID pid);
    void EndAll();

private:
    std::vector<PID> pids_;
};
// What the driver reads of a window (all zero when it cannot), and the lines
// of a list or a multi-line field.
WDRVINFO Info(HWND h);
using drvkit::Lines;
// Removes a test's folder and the namespace of the root installed in it.
void RemoveWork(const std::string &root, const std::string &work);
// Starts a program (settings added, the driver's endpoint open) without waiting: its pid.
PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env);
// Waits for a program Start started: its full code, or INT64_MIN.
int64_t Wait(PID pid);

} // namespace kqz::imagekit

#endif
