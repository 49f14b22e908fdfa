// Runs the recovery program as an operator runs it, for the tests that start
// it as a program of its own.
#ifndef KQZ_RCRUN_H
#define KQZ_RCRUN_H

#include "kqz/dos_proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The recovery program's exit code and what it wrote to its standard error.
struct Outcome {
    int code = -1;
    std::string log;
};

inline Outcome RunRecovery(const std::string &root, const std::vector<std::string> &args)
{
    const std::string logPath = root + "/rc.stderr";
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The program inherits the test's standard error: it is pointed at the log for the start.
    const int saved = dup(2);
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    char failed[256] = {};
    RESULTCODES res{};
    const APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &res, "KQZOLBRC");
    dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    Outcome out;
    if (rc == NO_ERROR) {
        RESULTCODES done{};
        PID got = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &got, static_cast<PID>(res.codeTerminate)) == NO_ERROR &&
            done.codeTerminate == TC_EXIT)
            out.code = static_cast<int>(done.codeResult);
    }
    std::ifstream in(logPath);
    out.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

#endif
