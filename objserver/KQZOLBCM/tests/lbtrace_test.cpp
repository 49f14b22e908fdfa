// The object server's trace file: its name per process, its mutex, lines that
// never mix, and string resources.
#include "fixture.h"
#include "kqzlbtrace.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the trace functions inside the test process and reads back the files they leave. SetUp
// makes the host directory behind drive C:, so that a path such as C:\LBS\TRACE.TXT lands in the
// fresh root. The trace cases set the environment variables first, since LBSInitTrace picks the
// file from them and from a process letter; then they write, end the trace and look at the file.
// The trace and the environment belong to the whole process, so TearDown clears both before the
// root goes.
class LbTraceTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        fs::create_directories(fs::path(root) / "DRIVES" / "C" / "LBS");
    }
    void TearDown() override
    {
        // This runs also after cases that ended the trace themselves, so a second LBSTermTrace has
        // to do no harm.
        LBSTermTrace();
        ::unsetenv("LBS_TRACE");
        ::unsetenv("LBS_TRACE_FLUSH");
        FreshRoot::TearDown();
    }
    fs::path Dir() const { return fs::path(root) / "DRIVES" / "C" / "LBS"; }
};

TEST_F(LbTraceTest, FileNameAndMutexCarryTheProcessLetter)
{
    ::setenv("LBS_TRACE", "C:\\LBS\\TRACE.TXT", 1);
    // The letter replaces the last character before the dot: TRACE.TXT with 'M' becomes TRACM.TXT.
    LBSInitTrace('M');
    ASSERT_NE(lLBSTrace, 0);
    EXPECT_TRUE(fs::exists(Dir() / "TRACM.TXT"));
    HMTX h = 0;
    // The mutex name ends in the same letter, so two processes with different letters do not share
    // one.
    EXPECT_EQ(DosOpenMutexSem("\\SEM32\\LBS_TRACE_SEMM", &h), NO_ERROR);
    DosCloseMutexSem(h);
    std::string text = ReadHost(Dir() / "TRACM.TXT");
    EXPECT_NE(text.find("LAN BASED OBJECT SERVER  Trace Started *** PID"), std::string::npos);
    EXPECT_NE(text.find("TID  Time         Trace data\n\n"), std::string::npos);
    size_t size = text.size();
    EXPECT_EQ(XLBSTrace(LBS_TRACE_DATA, nullptr, 5), NO_ERROR); // writes nothing
    EXPECT_EQ(ReadHost(Dir() / "TRACM.TXT").size(), size);
    XLBSTrace(LBS_TRACE_ENTER, "LbsStep", 3);
    EXPECT_NE(ReadHost(Dir() / "TRACM.TXT").find("===> LbsStep(ENTER) 3 <===\n"), std::string::npos);
    LBSTermTrace();
    EXPECT_EQ(lLBSTrace, 0);
    EXPECT_NE(ReadHost(Dir() / "TRACM.TXT").find("Trace Ended"), std::string::npos);
}

TEST_F(LbTraceTest, LbsTraceWinsAndANameWithoutDotIsKept)
{
    ::setenv("LBS_TRACE", "C:\\LBS\\PLAIN", 1);
    ::setenv("LBS_TRACE_FLUSH", "C:\\LBS\\OTHER.TXT", 1);
    // Both variables are set here, and PLAIN has no dot before which a letter could go.
    LBSInitTrace('D');
    EXPECT_TRUE(fs::exists(Dir() / "PLAIN"));
    EXPECT_FALSE(fs::exists(Dir() / "OTHEM.TXT"));
    EXPECT_FALSE(fs::exists(Dir() / "OTHED.TXT"));
    LBSTermTrace();
    ::unsetenv("LBS_TRACE");
    // Only with LBS_TRACE gone does LBS_TRACE_FLUSH name the file: OTHER.TXT with 'D' gives
    // OTHED.TXT.
    LBSInitTrace('D');
    EXPECT_TRUE(fs::exists(Dir() / "OTHED.TXT"));
    LBSTermTrace();
    ::setenv("LBS_TRACE", "REL.TXT", 1); // a relative name lies under LOG
    LBSInitTrace('S');
    EXPECT_TRUE(fs::exists(fs::path(root) / "LOG" / "RES.TXT"));
}

TEST_F(LbTraceTest, ThreadsNeverMixTheirLines)
{
    ::setenv("LBS_TRACE", "C:\\LBS\\TRACE.TXT", 1);
    LBSInitTrace('P');
    // The tag is a run of 40 equal letters, so a line cut into by the other thread breaks the run
    // and no longer matches the pattern.
    auto writer = [](const char *tag) {
        for (int i = 0; i < 200; ++i)
            XLBSTrace(LBS_TRACE_DATA, tag, i);
    };
    std::thread a(writer, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    std::thread b(writer, "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    a.join();
    b.join();
    LBSTermTrace();
    std::istringstream lines(ReadHost(Dir() / "TRACP.TXT"));
    std::regex line(R"(0x[0-9a-f]+ \d\d-\d\d-\d\d:\d\d:\d\d:\d\d   (A{40}|B{40})  \d+  )");
    std::string text;
    int traced = 0;
    while (std::getline(lines, text))
        if (text.find("AAAA") != std::string::npos || text.find("BBBB") != std::string::npos) {
            // The whole line has to match, so leftovers of another line before or behind the text
            // fail too.
            EXPECT_TRUE(std::regex_match(text, line)) << text;
            ++traced;
        }
    // Two threads with 200 lines each; a lost line shows here, where the pattern alone would miss
    // it.
    EXPECT_EQ(traced, 400);
}

TEST_F(LbTraceTest, RecoveryLogAndMissingString)
{
    EXPECT_EQ(LbsRecoveryLog("C:\\LBS\\RECOVER.LOG", "first", 1), 0);
    EXPECT_EQ(LbsRecoveryLog("C:\\LBS\\RECOVER.LOG", nullptr, 0), 0);
    // Both lines are there, so the second call appended, with a fixed text in place of the null
    // message.
    EXPECT_EQ(ReadHost(Dir() / "RECOVER.LOG"), "first\nNULL Log Message\n");
    EXPECT_EQ(LbsRecoveryLog(nullptr, "x", 0), 0);
    char buffer[64];
    EXPECT_STREQ(LbsLoadString(0, 0, 65000, buffer, sizeof buffer), "String data not found.");
}

} // namespace

// Operator messages travel as texts on the monitor window's queue, never as an
// address; they go only to a queue that the named monitor process owns.
TEST_F(LbTraceTest, OperatorMessagesReachOnlyTheQueueOfTheMonitorsOwnWindow)
{
    constexpr uint32_t kWindow = 4242;
    HQUEUE hq = 0;
    ASSERT_EQ(LbsCreateOperatorMsgQueue(kWindow, &hq), NO_ERROR);
    char *text = nullptr;
    EXPECT_EQ(LbsTakeOperatorMsg(hq, &text), static_cast<APIRET>(ERROR_QUE_EMPTY));

    struct Case {
        const char *what;
        uint32_t window;
        PID pid;
        bool arrives;
    };
    const Case cases[] = {
        {"the monitor's own queue", kWindow, DosQueryPid(), true},
        {"a queue that another process would have to own", kWindow, DosQueryPid() + 1, false},
        {"a window without a queue", kWindow + 1, DosQueryPid(), false},
        {"no window", 0, DosQueryPid(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The outcome is read from the queue: each case looks at the same hq, whatever window it
        // named.
        LbsSendOperatorMsg(c.window, c.pid, 9828, 4, "VOL1", "A", "1000", "0");
        const APIRET rc = LbsTakeOperatorMsg(hq, &text);
        if (!c.arrives) {
            EXPECT_EQ(rc, static_cast<APIRET>(ERROR_QUE_EMPTY));
            continue;
        }
        ASSERT_EQ(rc, NO_ERROR);
        const std::string line = text;
        // The text taken from the queue is the caller's to free, so it is copied first.
        DosFreeMem(text);
        EXPECT_LT(line.size(), LBS_OPERATOR_MSG_SIZE);
        EXPECT_TRUE(std::regex_search(line, std::regex("^\\w{3} \\w{3} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4} ")))
            << "the local time first: " << line;
        EXPECT_NE(line.find("Volume VOL1 (status A, free space 1000) was examined; result 0."), std::string::npos)
            << line;
    }
    DosCloseQueue(hq);
}
