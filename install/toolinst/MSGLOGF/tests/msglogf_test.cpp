// The formatters as processes on a root of their own, over records that
// the root's tool itself wrote: each name prints what it is for, and the
// console follows the log, also after the full log was moved aside.
#include "kqzprb.h"
#include "tooltest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so the console runs
// in the test's own environment.
extern char **environ;

namespace fs = std::filesystem;
using kqz::tooltest::RunProgram;

namespace {

// Every test gets its own copies of the one program, because the name it is started under picks
// the mode. They are copies and not links since the help text is looked for beside the file that
// /proc/self/exe resolves to.
class Formatters : public kqz::tooltest::ToolRoot {
protected:
    void SetUp() override
    {
        ToolRoot::SetUp();
        zyr_ = drive_ / "ZYR";
        for (const char *name : {"MSGLOGF", "PRBDF", "SYSLOGPM", "PRBCONS"}) {
            fs::copy_file(KQZ_MSGLOGF, zyr_ / name);
            fs::copy_file(fs::path(KQZ_TEXTS) / (std::string(name) + ".TXT"), zyr_ / (std::string(name) + ".TXT"));
        }
        // A name as the start-up file and the desktop entries write it.
        fs::copy_file(KQZ_MSGLOGF, zyr_ / "SYSLOGPM.EXE");
        // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test.
        tool_ = dlopen(KQZ_TOOL, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(tool_, nullptr) << dlerror();
        report_ = reinterpret_cast<PFNPRBWRITE>(dlsym(tool_, "prb3"));
        ASSERT_NE(report_, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs this also after a failed assertion in SetUp, when the tool may not have
        // been loaded.
        if (tool_)
            dlclose(tool_);
        ToolRoot::TearDown();
    }
    // Files a record through the tool, as the wrappers hand it over.
    void File(ULONG number, ULONG severity, const char *text, const char *insert = "")
    {
        // Starts zeroed, so the inserts that are not set below stay empty.
        PRBRECORD r{};
        r.cbRecord = sizeof r;
        r.ulMsgNumber = number;
        r.ulSeverity = severity;
        r.ulReturnCode = 99;
        r.pid = 10;
        r.tid = 1;
        // A fixed time lets the tests compare whole output lines.
        std::strcpy(r.szTime, "2027-01-01-01.02.03.000004");
        std::strcpy(r.szProbeId, "KQZ");
        std::strcpy(r.szComponent, "COMP");
        std::strcpy(r.szSource, "src");
        std::strcpy(r.szLine, "00042");
        std::strcpy(r.aszInsert[0], insert);
        std::strcpy(r.szText, text);
        // A failed assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(report_(&r), 0u);
    }
    kqz::tooltest::Ran Run(const char *name, const std::vector<std::string> &args = {})
    {
        return RunProgram((zyr_ / name).string(), args);
    }
    fs::path zyr_;
    void *tool_ = nullptr;
    PFNPRBWRITE report_ = nullptr;
};

} // namespace

// Severities 2, 1 and 4 give the letters I, E and D, and only the second record is an error.
TEST_F(Formatters, EachNamePrintsWhatItIsFor)
{
    File(1001, 2, "started");
    // The separator, the backslash and the line end in this record must all survive the tool's
    // writer and DecodeLine.
    File(1002, 1, "a text | with \\ and\nline ends", "ins|1");
    File(1003, 4, "detail");

    const auto all = Run("MSGLOGF");
    EXPECT_EQ(all.status, 0);
    // The line end comes out as a dot, so each record stays on one line. The insert is not shown,
    // as OneLine prints inserts only for records without a text.
    EXPECT_EQ(all.out, "2027-01-01-01.02.03.000004 COMP KQZ1001I src(00042) rc 99: started\n"
                       "2027-01-01-01.02.03.000004 COMP KQZ1002E src(00042) rc 99: a text | with \\ and.line ends\n"
                       "2027-01-01-01.02.03.000004 COMP KQZ1003D src(00042) rc 99: detail\n");
    // The star and the spelled-out default must both lead to the same log as no argument.
    EXPECT_EQ(Run("MSGLOGF", {"*"}).out, all.out);
    EXPECT_EQ(Run("MSGLOGF", {"LOG\\KQZFFLOG.LOG"}).out, all.out);

    const auto errors = Run("SYSLOGPM");
    EXPECT_EQ(errors.status, 0);
    EXPECT_EQ(errors.out,
              "2027-01-01-01.02.03.000004 COMP KQZ1002E src(00042) rc 99: a text | with \\ and.line ends\n");
    EXPECT_EQ(Run("SYSLOGPM.EXE").out, errors.out);

    const auto last = Run("PRBDF");
    EXPECT_EQ(last.status, 0);
    // rfind from position 0 can match only at the start, so this tests how the output begins.
    EXPECT_EQ(last.out.rfind("Problem report 3 of 3\n", 0), 0u) << last.out;
    const auto second = Run("PRBDF", {"/R:2"});
    EXPECT_NE(second.out.find("  Insert 1:        ins|1\n"), std::string::npos) << second.out;
    // In the whole form the line end is kept, and the second line starts under the value, 19
    // columns in.
    EXPECT_NE(second.out.find("  Message text:    a text | with \\ and\n                   line ends\n"),
              std::string::npos)
        << second.out;
    // Only three records are there, so the fourth is an error and not an empty answer.
    EXPECT_NE(Run("PRBDF", {"/R:4"}).status, 0);

    const auto help = Run("PRBDF", {"/?"});
    EXPECT_EQ(help.out.rfind("Dump Formatter\n", 0), 0u) << help.out;
}

TEST_F(Formatters, MissingDamagedAndWrongInput)
{
    // No record has been filed yet; a missing log is reported but ends with 0.
    auto r = Run("MSGLOGF");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("no problem reports"), std::string::npos);
    File(1, 1, "one");
    {
        // The temporary stream is closed at the end of the statement, so both lines are in the
        // file before the next record. The 70000 bytes exceed the reader's buffer of 65536, so
        // skipping the line has to carry over from one read to the next.
        std::ofstream(root_ / "LOG/KQZFFLOG.LOG", std::ios::app) << "not a record\n" << std::string(70000, 'x') << "\n";
    }
    File(2, 1, "two");
    r = Run("MSGLOGF");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("KQZ0001E src(00042) rc 99: one\n(a damaged record: not a record)\n(a record longer"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("rc 99: two\n"), std::string::npos);
    // Damaged and overlong lines are not counted, so "two" is record 2 of 2.
    EXPECT_EQ(Run("PRBDF").out.rfind("Problem report 2 of 2\n", 0), 0u);

    fs::create_directory(root_ / "LOG/FOLDER.LOG");
    // Opening a pipe without a writer for plain reading would block, so a formatter that did so
    // would hang here.
    ASSERT_EQ(mkfifo((root_ / "LOG/FIFO.LOG").c_str(), 0600), 0);
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } bad[] = {
        {"MSGLOGF", {"/X"}},
        {"PRBDF", {"/R:0"}},
        {"PRBDF", {"/R:x"}},
        {"SYSLOGPM", {"/F"}},
        {"MSGLOGF", {"A", "B"}},
        {"MSGLOGF", {"LOG\\..\\X"}},
        {"MSGLOGF", {"LOG\\FOLDER.LOG"}},
        {"MSGLOGF", {"LOG\\FIFO.LOG"}},
    };
    // A missing log alone would end with 0, so the path with ".." passes only when it is refused
    // as a path.
    for (const Case &c : bad)
        EXPECT_NE(Run(c.name, c.args).status, 0) << c.name << " " << (c.args.empty() ? "" : c.args[0]);
}

TEST_F(Formatters, TheConsoleFollowsTheLogIntoAFreshOne)
{
    File(1, 2, "before");
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The console's output goes to a pipe, where stdio buffers in full; its lines arrive in time
    // only because Follow flushes after each round of reading.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::string path = (zyr_ / "PRBCONS").string();
    char *argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    // A blocking read would wait for ever on a silent console and defeat the time limit below.
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    std::string out;
    // Waits until the console has printed text; false when it has not
    // within a bound far beyond any normal run.
    auto waitFor = [&](const std::string &text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The output gathers over all calls, so a text that arrived during an earlier wait is
        // found at once.
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            char buf[4096];
            const ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
            else
                usleep(10000);
        }
        return out.find(text) != std::string::npos;
    };
    EXPECT_TRUE(waitFor("rc 99: before\n")) << out;
    File(2, 1, "while it runs");
    // This wait makes sure that the console holds the old log open and has read it before the file
    // is renamed.
    EXPECT_TRUE(waitFor("rc 99: while it runs\n")) << out;
    // The full log moved aside as the tool does it; the next record opens a fresh one.
    fs::rename(root_ / "LOG/KQZFFLOG.LOG", root_ / "LOG/KQZFFLOG.OLD");
    // The rename keeps the old file's inode, so the console goes on reading it until SameFile sees
    // another file, or none, under the name. It then opens the fresh log and reads it from its
    // start.
    File(3, 1, "in the fresh log");
    EXPECT_TRUE(waitFor("rc 99: in the fresh log\n")) << out;
    // Follow has no end of its own while the log can be read, so the console is stopped by a
    // signal and then reaped.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(pipefd[0]);
    EXPECT_EQ(out.find("before"), out.rfind("before")); // nothing printed twice
}
