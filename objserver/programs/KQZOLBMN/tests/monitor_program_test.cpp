/*
 * The monitor program itself, offscreen under a fresh root: command lines it
 * refuses end it with their box and code before it shows a window, and no
 * password it was given reaches its log.
 */
#include "fixture.h"

#include <gtest/gtest.h>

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
    // Runs the program to its end, its output in a log of its own.
    Ended Run(const std::vector<std::string> &args)
    {
        const std::string out = root + "/LOG/run" + std::to_string(runs_++) + ".out";
        Ended e;
        e.code = WaitLoggedProgram(StartLoggedProgram(KQZOLBMN_PROGRAM, args, out));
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
