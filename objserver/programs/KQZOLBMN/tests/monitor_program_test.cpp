/*
 * The monitor program itself, offscreen under a fresh root: command lines it
 * refuses end it with their box and code before it shows a window, and no
 * password it was given reaches its log.
 */
#include "fixture.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Ended {
    int code = -1;
    std::string log;
};

class MonitorProgram : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The logo is acknowledged, as on a server without an operator.
        setenv("KQZBOXANSWERS", "112=OK", 1);
    }
    void TearDown() override
    {
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    // Runs the program through the kernel layer (which keeps its whole exit
    // code), its output going to a log of its own.
    Ended Run(const std::vector<std::string> &args)
    {
        const std::string out = root + "/LOG/run" + std::to_string(runs_++) + ".out";
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(1), savedErr = dup(2);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        char failed[256] = {};
        RESULTCODES res{};
        const APIRET rc =
            DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &res, KQZOLBMN_PROGRAM);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
        Ended e;
        EXPECT_EQ(rc, NO_ERROR);
        if (rc != NO_ERROR)
            return e;
        RESULTCODES ended{};
        PID got = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &ended, &got, static_cast<PID>(res.codeTerminate)) == NO_ERROR &&
            ended.codeTerminate == TC_EXIT)
            e.code = static_cast<int>(ended.codeResult);
        e.log = ReadHost(out);
        return e;
    }
    int runs_ = 0;
};

TEST_F(MonitorProgram, ARefusedCommandLineEndsWithItsBoxAndCode)
{
    const struct {
        std::vector<std::string> args;
        int code;
        const char *box;
    } cases[] = {
        {{}, 9893, "message box 303"},
        {{"SRV_1"}, 9874, "message box 302"},
        {{"SRV", "CFG", "-Uone", "-Utwo"}, 9874, "message box 309"},
        {{"SRV", "CFG", "-Xone"}, 9874, "message box 309"},
        {{"SRV", "CFG", "-PTOPSECRET", "-Xone"}, 9874, "message box 309"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        const Ended e = Run(c.args);
        EXPECT_EQ(e.code, c.code);
        EXPECT_NE(e.log.find(c.box), std::string::npos) << e.log;
        EXPECT_EQ(e.log.find("TOPSECRET"), std::string::npos) << e.log;
    }
}

} // namespace
