/*
 * Installation images for the installer's tests and walks: a fresh folder
 * with the installer, the language step and the test step in BIN, the
 * message files, and a step list of the test's own; and running a program
 * through the kernel layer with its whole exit code and its output.
 */
#ifndef KQZ_INSTALL_IMAGEKIT_H
#define KQZ_INSTALL_IMAGEKIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "kqz/dos.h"

namespace kqz::imagekit {

struct Ran {
    int64_t code = 0;
    std::string out, err;
};

std::string ReadAll(const std::string &path);
void WriteAll(const std::string &path, const std::string &text, unsigned mode = 0600);
void CopyProgram(const char *from, const std::string &to);

// A fresh folder under /tmp (removed by the caller).
std::string FreshFolder(const char *stem);
// Makes image/BIN with QJVINST, KQZORDIN, KQZOINLG and KQZTSTEP, the
// build's message files at the top, and DATA/QJVSTEPS.TXT holding steps.
void MakeImage(const std::string &image, const std::string &steps);
// Runs a program with its arguments and these settings added, its output caught.
Ran Run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
        const std::string &scratch);
// Starts a program (settings added, the driver's endpoint open) without waiting: its pid.
PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env);
// Waits for a program Start started: its full code, or INT64_MIN.
int64_t Wait(PID pid);

} // namespace kqz::imagekit

#endif
