// The migrator's command line, with the program started as the monitor
// starts it: too few arguments print the count and end the program with
// 9874 before it joins anything.
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Ended {
    int exitCode; // -1 when the program did not end by exit
    std::string output;
};

// Starts the migrator with args and waits for its end; its standard output
// goes to a file of a fresh temporary folder, read back whole.
Ended RunMigrator(const std::vector<std::string> &args)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kqzmig_" + std::to_string(::getpid()) + "_" + std::to_string(args.size()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path out = dir / "stdout.txt";

    std::vector<const char *> argv; // the arguments after the program's name
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    // The child inherits this process's standard output: point it at the file
    // for the start only.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    char failed[256] = {};
    RESULTCODES started{};
    const APIRET rc =
        DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &started, KQZOLBMG_PROGRAM);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(rc, NO_ERROR) << failed;

    Ended run{-1, {}};
    RESULTCODES res{};
    PID got = 0;
    if (rc == NO_ERROR &&
        DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, static_cast<PID>(started.codeTerminate)) == NO_ERROR &&
        res.codeTerminate == TC_EXIT)
        run.exitCode = static_cast<int>(res.codeResult);
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    std::filesystem::remove_all(dir);
    return run;
}

TEST(MigratorCommandLine, TooFewArgumentsPrintTheCountAndEndWith9874)
{
    const struct {
        std::vector<std::string> args;
        const char *printed;
    } cases[] = {
        {{}, "Invalid number of parameters to migrator-1 should be 4\n"},
        {{"SERVER"}, "Invalid number of parameters to migrator-2 should be 4\n"},
        {{"SERVER", "USER"}, "Invalid number of parameters to migrator-3 should be 4\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " argument(s)");
        const Ended run = RunMigrator(c.args);
        EXPECT_EQ(run.exitCode, 9874);
        EXPECT_EQ(run.output, c.printed);
    }
}

// A migrator started outside a running server finds no problem-report level
// word: its start-up fails at its first step and the code is its exit code,
// with nothing printed.
TEST(MigratorCommandLine, AStartUpFailureIsTheExitCode)
{
    const Ended run = RunMigrator({"NOSRV", "USER", "*"});
    EXPECT_EQ(run.exitCode, 9886);
    EXPECT_EQ(run.output, "");
}

} // namespace
