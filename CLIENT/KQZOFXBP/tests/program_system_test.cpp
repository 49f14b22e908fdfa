// The fax background program run as its starter runs it, offscreen with every
// box answered: its logon from the command line or the dialog, a second copy,
// its trace log, and requests sent through the send exit to the running copy.
#include "faxlibrary.h"
#include "faxout.h"
#include "fxbp.h"
#include "kqznfaxd.h"

#include "fixture.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/faxrec.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fax = kqz::fax;
using namespace kqz::fxbp;
using kqz::fxbptest::FaxLibrary;

constexpr int kLogonFailed = 6965, kCannotRun = 6956;
// The logon dialog of the logon module.
constexpr char kLogonDialog[] = "dialog 2500";

// The program's environment: offscreen, every box answered as it comes.
void Unattended(const std::string &root)
{
    setenv("KQZROOT", root.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", "", 1);
}

bool WaitFor(const std::function<bool()> &done)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

struct Ended {
    int code = -1;
    std::string log;
};

// Runs the program until it ends by itself.
Ended RunToEnd(const std::vector<std::string> &args, const std::string &log)
{
    Ended r;
    r.code = WaitLoggedProgram(StartLoggedProgram(KQZOFXBP_FILE, args, log));
    r.log = ReadHost(log);
    return r;
}

TEST(FaxProgramAlone, ASecondCopyShows6956AndLeavesTheFirstCopysQueuesAlone)
{
    const std::string root = MakeFreshRoot();
    Unattended(root);
    // The first copy's objects, with a request waiting in its send queue.
    HMTX mutex = 0;
    HQUEUE in = 0, out = 0, writer = 0;
    PID owner = 0;
    ASSERT_EQ(DosCreateMutexSem(kRouterMutex, &mutex, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateQueue(&in, QUE_FIFO, kFaxInQueue), NO_ERROR);
    ASSERT_EQ(DosCreateQueue(&out, QUE_FIFO, kFaxOutQueue), NO_ERROR);
    ASSERT_EQ(DosOpenQueue(&owner, &writer, kFaxOutQueue), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(writer, FAXD_SEND_REQUEST_WORD, 0, nullptr, 0), NO_ERROR);
    const Ended run = RunToEnd({"/U:clerk", "/P:-", "/L:libsys"}, root + "/second.log");
    EXPECT_EQ(run.code, kCannotRun) << run.log;
    EXPECT_NE(run.log.find("message box 6956"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(kLogonDialog), std::string::npos) << run.log;
    ULONG waiting = 0;
    EXPECT_EQ(DosQueryQueue(out, &waiting), NO_ERROR);
    EXPECT_EQ(waiting, 1u);
    PID stillOwner = 0;
    HQUEUE again = 0;
    EXPECT_EQ(DosOpenQueue(&stillOwner, &again, kFaxInQueue), NO_ERROR);
    EXPECT_EQ(stillOwner, DosQueryPid());
    DosCloseQueue(again);
    DosCloseQueue(writer);
    DosCloseQueue(out);
    DosCloseQueue(in);
    DosCloseMutexSem(mutex);
    RemoveRoot(root);
}

class FaxProgram : public FaxLibrary {
protected:
    void SetUp() override
    {
        FaxLibrary::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        root = system_.root();
        Unattended(root);
        trace = root + "/LOG/KQZOFXBP.LOG";
        // The password file of the program's user, lower-cased: the program upper-cases it.
        passwordFile = root + "/fax.pw";
        std::string lower = system_.adminPassword();
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        WriteHost(passwordFile, lower + "\n");
        chmod(passwordFile.c_str(), 0600);
    }
    // Starts the program logged on from its command line and waits until its
    // fax-out thread reads its queue.
    pid_t StartLoggedOn(const std::string &log)
    {
        const pid_t pid = StartLoggedProgram(
            KQZOFXBP_FILE, {"/d", "/u:kqzadmin", "/p:" + passwordFile, "/l:" + Lower(kqz::syskit::kLibrary)}, log);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(WaitFor([&] { return ReadHost(trace).find("about to read from queue") != std::string::npos; }))
            << ReadHost(log) << system_.Logs();
        return pid;
    }
    static std::string Lower(std::string s)
    {
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::string root, trace, passwordFile;
};

TEST_P(FaxProgram, WhichCommandLinesShowTheLogonDialog)
{
    const std::string up = kqz::syskit::kLibrary;
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *box; // a message box the program shows first, or null
    } cases[] = {
        {"no options", {}, nullptr},
        {"two of three", {"/U:KQZADMIN", "/L:" + up}, nullptr},
        {"an unknown letter among the three", {"/U:KQZADMIN", "/P:" + passwordFile, "/X:" + up}, nullptr},
        {"an unknown letter besides the three", {"/U:KQZADMIN", "/P:" + passwordFile, "/L:" + up, "/Z:1"}, nullptr},
        {"a password given as the value",
         {"/U:KQZADMIN", "/P:" + system_.adminPassword(), "/L:" + up},
         "message box 6961"},
        {"a password file others may read", {"/U:KQZADMIN", "/P:" + root + "/open.pw", "/L:" + up}, "message box 6961"},
    };
    WriteHost(root + "/open.pw", system_.adminPassword() + "\n");
    chmod((root + "/open.pw").c_str(), 0644);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Ended run = RunToEnd(c.args, root + "/dialog" + std::to_string(++n) + ".log");
        // The dialog is answered without a person: no session, the program ends.
        EXPECT_NE(run.log.find(kLogonDialog), std::string::npos) << run.log;
        EXPECT_EQ(run.code, kLogonFailed) << run.log;
        if (c.box) {
            EXPECT_NE(run.log.find(c.box), std::string::npos) << run.log;
        }
        EXPECT_EQ(run.log.find(system_.adminPassword()), std::string::npos);
    }
    // None of them asked for the trace.
    EXPECT_FALSE(std::filesystem::exists(trace));
    // The unknown letters were reported as problems.
    EXPECT_NE(ReadHost(root + "/LOG/KQZFFLOG.LOG").find("|6960|"), std::string::npos)
        << ReadHost(root + "/LOG/KQZFFLOG.LOG");
}

TEST_P(FaxProgram, LogsOnFromItsCommandLineServesSendRequestsAndEndsInOrder)
{
    // The document is made by a session of the test's own, ended before the program logs on.
    Logon("KQZOFXBT");
    const std::string item = Document({{32, 48, 64}});
    Logoff();
    ASSERT_FALSE(item.empty());
    const std::string log = root + "/program.log";
    const pid_t pid = StartLoggedOn(log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ReadHost(log).find(kLogonDialog), std::string::npos) << ReadHost(log);

    // A request through the send exit, served by the program's own session.
    void *module = dlopen(KQZNFAXD_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto send = reinterpret_cast<PFNQX3SENDFAX>(dlsym(module, "Qx3SendFax"));
    ASSERT_NE(send, nullptr);
    fax::SendRecord r;
    r.name = "Three pages";
    r.user.userId = "CLERK";
    r.user.library = kqz::syskit::kLibrary;
    r.user.itemId = item;
    r.selection[0] = 'N';
    r.selection[1] = 1;
    r.selection[2] = 'N';
    std::vector<uint8_t> block;
    ASSERT_TRUE(fax::EncodeRecord(r, block));
    std::filesystem::create_directories(root + "/FAX/OUT");
    const std::string file = root + "/FAX/OUT/S1.TIF";
    EXPECT_EQ(send(1, block.data(), file.c_str()), 0u) << ReadHost(log);
    std::vector<uint32_t> heights;
    for (const auto &page : kqz::pages::ReadDirectory(ReadHost(file)).pages)
        heights.push_back(page.height);
    EXPECT_EQ(heights, (std::vector<uint32_t>{48}));
    std::fill(r.selection.begin(), r.selection.end(), 0);
    block.clear();
    ASSERT_TRUE(fax::EncodeRecord(r, block));
    EXPECT_EQ(send(1, block.data(), (root + "/FAX/OUT/S2.TIF").c_str()), kRcNoPageSelected);

    // Closed from outside as a person closes its window: an orderly end.
    ASSERT_EQ(DosKillProcess(DKP_PROCESS, static_cast<PID>(pid)), NO_ERROR);
    EXPECT_EQ(WaitLoggedProgram(pid), 0) << ReadHost(log);
    const std::string lines = ReadHost(trace);
    for (const char *expected : {"Wait for FaxOut to End", "Logoff library", "Free Memory", "Terminating"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    EXPECT_EQ(lines.find(system_.adminPassword()), std::string::npos);
    EXPECT_EQ(ReadHost(log).find(system_.adminPassword()), std::string::npos);
    // Once it has ended, a request finds no program.
    EXPECT_EQ(send(1, block.data(), (root + "/FAX/OUT/S3.TIF").c_str()), FAXD_RC_NOT_RUNNING);

    // A copy that was killed leaves nothing that stops the next one, and the exits
    // learn at once that none runs.
    std::filesystem::remove(trace);
    const pid_t killed = StartLoggedOn(root + "/killed.log");
    ASSERT_GT(killed, 0);
    kill(killed, SIGKILL);
    WaitLoggedProgram(killed);
    EXPECT_EQ(send(1, block.data(), (root + "/FAX/OUT/S4.TIF").c_str()), FAXD_RC_NOT_RUNNING);
    std::filesystem::remove(trace);
    const pid_t next = StartLoggedOn(root + "/next.log");
    ASSERT_GT(next, 0);
    block.clear();
    r.selection[0] = 1;
    ASSERT_TRUE(fax::EncodeRecord(r, block));
    EXPECT_EQ(send(1, block.data(), (root + "/FAX/OUT/S5.TIF").c_str()), 0u) << ReadHost(root + "/next.log");
    ASSERT_EQ(DosKillProcess(DKP_PROCESS, static_cast<PID>(next)), NO_ERROR);
    EXPECT_EQ(WaitLoggedProgram(next), 0) << ReadHost(root + "/next.log");
    dlclose(module);
}

INSTANTIATE_TEST_SUITE_P(Backends, FaxProgram, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
