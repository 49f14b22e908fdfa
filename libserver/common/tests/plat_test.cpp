// Storage, pools, semaphores, environment, directories, threads, queues,
// child sessions and processes, with their log entries.
#include "lcmtest.h"

#include "kqzprb.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LcmPlatform : public LcmRoot {};

// The work block of a query with 1000 columns: 16 + 309 * 1000 + 4096 bytes,
// far beyond 16 bits.
constexpr size_t kWorkBlock = 16 + 309 * 1000 + 4096;

// The block is 313112 bytes; cut to 16 bits it would be 50968. The test checks the size the heap
// really gave, the zero fill, and the length in the log.
TEST_F(LcmPlatform, AllocateKeepsTheWholeSize)
{
    void *p = LLsAllocate(log, kWorkBlock);
    ASSERT_NE(p, nullptr);
    // Asks the C heap itself, so it holds only while LLsAllocate hands out pointers that come
    // straight from malloc or its relatives.
    EXPECT_GE(malloc_usable_size(p), kWorkBlock);
    auto *bytes = static_cast<unsigned char *>(p);
    // ASSERT stops at the first non-zero byte instead of reporting up to 313112 of them.
    for (size_t i = 0; i < kWorkBlock; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    std::memset(p, 0xA5, kWorkBlock);
    // Takes the address of the pointer and clears it, so that a second call is a missing argument
    // and not a double free.
    EXPECT_EQ(LLsDeallocate(log, &p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(LLsDeallocate(log, &p), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsDeallocate(log, nullptr), LLS_RC_MISSING_ARGUMENT);

    std::vector<LogLine> lines = LogLines("Data segment allocated");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].body.find("Length: 313112"), std::string::npos) << lines[0].body;
    EXPECT_EQ(lines[0].classes, LOG_CLASS_INFO);
    // Three calls but one entry: the two refused for a missing argument are not logged.
    EXPECT_EQ(LogLines("Data segment deallocated").size(), 1u);
}

TEST_F(LcmPlatform, PoolBlocksKeepTheirWholeSize)
{
    // Room for two blocks and 64 KB of bookkeeping, 691760 bytes in all; a third block would need
    // at least 939336. The uint64_t elements keep the pool aligned to 8 bytes.
    std::vector<uint64_t> pool((2 * kWorkBlock + 65536) / sizeof(uint64_t));
    const size_t cbPool = pool.size() * sizeof(uint64_t);
    ASSERT_EQ(LLsInitStoragePool(log, pool.data(), cbPool), 0u);
    auto *a = static_cast<unsigned char *>(LLsSubAllocStorage(log, pool.data(), kWorkBlock));
    auto *b = static_cast<unsigned char *>(LLsSubAllocStorage(log, pool.data(), kWorkBlock));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Cut to 16 bits the blocks would overlap.
    EXPECT_TRUE(b >= a + kWorkBlock || a >= b + kWorkBlock);
    std::memset(a, 1, kWorkBlock);
    std::memset(b, 2, kWorkBlock);
    // The second block was filled after the first, so an overlap at the end of the first would
    // show here as 2.
    EXPECT_EQ(a[kWorkBlock - 1], 1);
    EXPECT_EQ(LLsSubAllocStorage(log, pool.data(), kWorkBlock), nullptr) << "no room for a third";
    // 2 to the power of 33 becomes 0 when cut to 32 bits, so this catches a size that is narrowed
    // before it is checked.
    EXPECT_EQ(LLsSubAllocStorage(log, pool.data(), size_t{1} << 33), nullptr);

    std::vector<LogLine> lines = LogLines("DosSubAlloc");
    // Two entries for the blocks handed out and two for the refusals, in call order, so index 2 is
    // the third block.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].classes, LOG_CLASS_INFO);
    EXPECT_NE(lines[0].body.find("Size: 313112"), std::string::npos) << lines[0].body;
    EXPECT_EQ(lines[2].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR) << "no storage returned";

    EXPECT_EQ(LLsInitStoragePool(log, nullptr, 4096), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsInitStoragePool(log, pool.data(), 0), LLS_RC_MISSING_ARGUMENT);
    // The vector is far smaller than the size claimed here, so the refusal has to come before the
    // pool is written to.
    EXPECT_EQ(LLsInitStoragePool(log, pool.data(), size_t{1} << 33), static_cast<APIRET>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LLsSubAllocStorage(log, nullptr, 16), nullptr);
}

TEST_F(LcmPlatform, MutexAndEventSemaphores)
{
    HMTX h = 0;
    ASSERT_EQ(LLsCreateSysSem(log, "\\SEM32\\LCMTEST", &h), 0u);
    EXPECT_NE(h, 0u);
    // A non-zero start value, to show that the failed create resets the handle.
    HMTX dup = 77;
    EXPECT_EQ(LLsCreateSysSem(log, "\\SEM32\\LCMTEST", &dup), static_cast<APIRET>(ERROR_DUPLICATE_NAME));
    EXPECT_EQ(dup, 0u) << "no handle after a failure";
    EXPECT_EQ(LLsSemRequest(log, h, 1000, "TESTER"), 0u);
    EXPECT_EQ(LLsSemClear(log, h, nullptr), 0u);
    // The first clear gave up ownership, so a second one is refused.
    EXPECT_EQ(LLsSemClear(log, h, nullptr), static_cast<APIRET>(ERROR_NOT_OWNER));
    EXPECT_EQ(LLsCloseSysSem(log, h), 0u);
    EXPECT_EQ(LLsCloseSysSem(log, 0), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsCreateSysSem(log, nullptr, &h), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsCreateSysSem(log, "\\SEM32\\X", nullptr), LLS_RC_MISSING_ARGUMENT);

    std::vector<LogLine> requests = LogLines("DosSemRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("Timeout: 1000 Owner: TESTER returned 0"), std::string::npos);
    EXPECT_EQ(LogLines("ENTER function LLsSemRequest").size(), 1u);
    std::vector<LogLine> clears = LogLines("DosSemClear");
    ASSERT_EQ(clears.size(), 2u);
    // A null owner name is logged as a default name instead of being passed on.
    EXPECT_NE(clears[0].body.find("Owner: Default Owner Name returned 0"), std::string::npos);
    EXPECT_EQ(clears[0].classes, LOG_CLASS_INFO);
    EXPECT_EQ(clears[1].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);

    // Set blocks the waiters; a wait that times out is a normal entry.
    HEV ev = 0;
    // The last argument creates the semaphore already posted. Without LLsSemSet the wait below
    // would return at once instead of timing out.
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, DC_SEM_SHARED, 1), 0u);
    EXPECT_EQ(LLsSemSet(log, ev), 0u);
    EXPECT_EQ(LLsSemWait(log, ev, 30), static_cast<APIRET>(ERROR_TIMEOUT));
    ASSERT_EQ(DosPostEventSem(ev), 0u);
    EXPECT_EQ(LLsSemWait(log, ev, 30), 0u);
    std::vector<LogLine> waits = LogLines("DosSemWait");
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_NE(waits[0].body.find("returned 640"), std::string::npos);
    EXPECT_EQ(waits[0].classes, LOG_CLASS_INFO);
    DosCloseEventSem(ev);
}

TEST_F(LcmPlatform, EnvironmentStrings)
{
    setenv("LCMTEST_VAR", "VALUE1", 1);
    // Guards against a variable of that name inherited from the environment.
    unsetenv("LCMTEST_NONE");
    EXPECT_STREQ(LLsGetEnvString(log, "LCMTEST_VAR"), "VALUE1");
    EXPECT_EQ(LLsGetEnvString(log, "LCMTEST_NONE"), nullptr);
    EXPECT_EQ(LLsGetEnvString(log, nullptr), nullptr);
    std::vector<LogLine> lines = LogLines("GetEnv");
    // The null name leaves no entry. An unset variable does, with the error class, although the
    // caller just gets null.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].body, "GetEnv - EnvVar: LCMTEST_VAR Value: VALUE1");
    EXPECT_EQ(lines[0].classes, LOG_CLASS_INFO);
    EXPECT_EQ(lines[1].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("LCMTEST_VAR");
}

void Touch(const fs::path &p)
{
    // The temporary stream is closed at the end of this statement, so the file is complete on
    // return.
    std::ofstream(p) << "x";
}

TEST_F(LcmPlatform, CreateAndRemoveDirectories)
{
    const std::string top = root + "/WORK";
    EXPECT_EQ(LLsCreateDirectory(log, top.c_str()), 0u);
    // An existing directory has its own return code, so a caller can tell it from a failure.
    EXPECT_EQ(LLsCreateDirectory(log, top.c_str()), LLS_DIR_EXISTS);
    // The parent NOPE does not exist, and only one level is created per call, so this fails and
    // files a problem report.
    const std::string orphan = root + "/NOPE/SUB";
    EXPECT_EQ(LLsCreateDirectory(log, orphan.c_str()), LLS_RC_DIR_PATH);
    std::vector<ProblemRecord> reports = Problems(LLS_RC_DIR_PATH);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][kPrbInsert1], orphan);
    ASSERT_GT(reports[0].size(), kPrbText);
    // rfind with position 0 tests whether the text starts with the given string.
    EXPECT_EQ(reports[0][kPrbText].rfind("KQZ7452E: The directory " + orphan + " could not be created.", 0), 0u)
        << reports[0][kPrbText];
    EXPECT_EQ(LLsCreateDirectory(log, nullptr), LLS_RC_MISSING_ARGUMENT);

    // A tree with files, a sub-folder and a link to a folder outside it.
    const fs::path outside = root + "/OUTSIDE";
    fs::create_directories(outside);
    Touch(outside / "KEEP.DAT");
    fs::create_directories(top + "/SUB/DEEP");
    Touch(top + "/A.DAT");
    Touch(top + "/SUB/B.DAT");
    Touch(top + "/SUB/DEEP/C.DAT");
    // A recursive removal that followed this link would delete KEEP.DAT outside the tree.
    fs::create_directory_symlink(outside, top + "/LINK");

    // Without the recursive flag the files go, the sub-folder stays.
    EXPECT_EQ(LLsRemoveDirectory(log, top.c_str(), 0), LLS_DIR_NOT_EMPTY);
    EXPECT_FALSE(fs::exists(top + "/A.DAT"));
    EXPECT_TRUE(fs::exists(top + "/SUB/DEEP/C.DAT"));
    EXPECT_EQ(LLsRemoveDirectory(log, top.c_str(), 1), 0u);
    EXPECT_FALSE(fs::exists(top));
    EXPECT_TRUE(fs::exists(outside / "KEEP.DAT")) << "a link is removed, never followed";

    EXPECT_EQ(LLsRemoveDirectory(log, top.c_str(), 1), LLS_DIR_NOT_FOUND);
    EXPECT_EQ(LLsRemoveDirectory(log, nullptr, 1), LLS_RC_MISSING_ARGUMENT);
    std::vector<LogLine> lines = LogLines("RmDir");
    // One entry for each of the two calls that found the directory; the nested folders add none of
    // their own.
    ASSERT_EQ(lines.size(), 2u) << "a missing directory is not logged";
    EXPECT_EQ(lines[1].body, "RmDir - PathName: " + top + " returned 0");
    EXPECT_EQ(lines[1].classes, LOG_CLASS_INFO);
    EXPECT_EQ(lines[0].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);
}

// Every number the library server's common services, order conversion and
// field codec return or report has a text in the problem-report message file.
TEST_F(LcmPlatform, ReportedNumbersHaveTexts)
{
    const ULONG numbers[] = {7003, 7025, 7048, 7049, 7159, 7449, 7451, 7452,
                             7455, 7467, 7476, 7477, 7724, 7725, 7726, 7735};
    const char *inserts[] = {"I1", "I2", "I3", "I4"};
    for (ULONG n : numbers) {
        char buf[512];
        ULONG cb = 0;
        const APIRET rc = DosGetMessage(inserts, 4, buf, sizeof buf, n, PRB_MSG_FILE, &cb);
        // Built from the returned length, so the text need not end in a zero byte.
        const std::string text(buf, cb);
        EXPECT_EQ(rc, 0u) << n;
        EXPECT_EQ(text.find("**NOFORMAT**"), std::string::npos) << n;
        EXPECT_EQ(text.rfind("KQZ" + std::to_string(n) + "E: ", 0), 0u) << text;
    }
    // Inserts land where the reporters put them: the codec's field index and count.
    char buf[512];
    ULONG cb = 0;
    const char *fieldInserts[] = {"3", "12"};
    ASSERT_EQ(DosGetMessage(fieldInserts, 2, buf, sizeof buf, 7724, PRB_MSG_FILE, &cb), 0u);
    // Only the first 60 characters are compared, which is why the expected text breaks off inside
    // a word. The inserts differ, so swapping them would fail.
    EXPECT_EQ(std::string(buf, cb).substr(0, 60), "KQZ7724E: Field 3 of a table of 12 fields has an unknown typ");
}

struct ThreadArg {
    std::atomic<int> ran{0};
    HEV done = 0;
};

void ThreadBody(void *p)
{
    auto *arg = static_cast<ThreadArg *>(p);
    arg->ran = 42;
    // Posted last: once the test sees the event it reads ran and may leave the function, and arg
    // goes with it.
    DosPostEventSem(arg->done);
}

TEST_F(LcmPlatform, ThreadsAndPriorities)
{
    ThreadArg arg;
    ASSERT_EQ(DosCreateEventSem(nullptr, &arg.done, 0, 0), 0u);
    ASSERT_EQ(LLsCreateThread(log, ThreadBody, 0, &arg), 0u);
    ASSERT_EQ(DosWaitEventSem(arg.done, 10000), 0u);
    EXPECT_EQ(arg.ran.load(), 42);
    // A null thread body is answered as a failed start, with a problem report, and not as a
    // missing argument.
    EXPECT_EQ(LLsCreateThread(log, nullptr, 0, nullptr), LLS_RC_THREAD_START);
    std::vector<ProblemRecord> started = Problems(LLS_RC_THREAD_START);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_GT(started[0].size(), kPrbText);
    EXPECT_EQ(started[0][kPrbText].rfind("KQZ7467E: No thread could be started.", 0), 0u) << started[0][kPrbText];
    DosCloseEventSem(arg.done);
    LLsCreateThread2();

    // A negative delta makes a thread less urgent: its nice value grows.
    APIRET rc = 99;
    int before = 0, after = 0;
    // On Linux the nice value belongs to a single thread, so a short-lived thread is used and the
    // test's own thread keeps its priority.
    std::thread t([&] {
        TID tid = static_cast<TID>(gettid());
        before = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        rc = LLsSetThreadPriority(log, tid, -2);
        after = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    });
    t.join();
    EXPECT_EQ(rc, 0u);
    // Nice values end at 19: a start of 0 gives 2, a start of 18 gives 19.
    EXPECT_EQ(after, std::min(before + 2, 19));
    EXPECT_EQ(LLsSetThreadPriority(log, 0, 1), static_cast<APIRET>(ERROR_INVALID_THREADID));
    // Priority deltas run from -31 to 31, so 32 is just outside; the log entry shows the refusal
    // as 87.
    EXPECT_EQ(LLsSetThreadPriority(log, DosQueryTid(), 32), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LogLines("DosSetPrty - Priority: 32 returned 87").size(), 1u);
    // The parent's pid is a real thread id, so the refusal has to rest on the thread belonging to
    // another process.
    EXPECT_EQ(LLsSetThreadPriority(log, static_cast<TID>(getppid()), 1), static_cast<APIRET>(ERROR_INVALID_THREADID))
        << "not a thread of this process";
    EXPECT_EQ(LogLines("DosSetPrty - Priority: -2 returned 0").size(), 1u);
}

TEST_F(LcmPlatform, Queues)
{
    HQUEUE owner = 0, writer = 0;
    ASSERT_EQ(LLsCreateSysQ(log, "\\QUEUES\\LCMTEST", &owner), 0u);
    ASSERT_EQ(LLsOpenSysQ(log, "\\QUEUES\\LCMTEST", &writer), 0u);
    char data[] = "first element";
    // sizeof counts the terminating zero, so 14 bytes are sent. The string comparison below relies
    // on that zero, and the log must show the same length.
    ASSERT_EQ(LLsWriteSysQ(log, writer, data, sizeof data), 0u);
    void *got = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(LLsReadSysQ(log, owner, &got, &cb, 0), 0u);
    ASSERT_EQ(cb, sizeof data);
    EXPECT_STREQ(static_cast<char *>(got), data);
    // The element read belongs to the reader, who has to free it.
    DosFreeMem(got);
    EXPECT_EQ(LLsCloseSysQ(log, writer), 0u);
    EXPECT_EQ(LLsCloseSysQ(log, owner), 0u);
    EXPECT_NE(LLsOpenSysQ(log, "\\QUEUES\\LCMTEST", &writer), 0u) << "gone with its owner";

    EXPECT_EQ(LLsCreateSysQ(log, nullptr, &owner), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsOpenSysQ(log, "\\QUEUES\\LCMTEST", nullptr), LLS_RC_MISSING_ARGUMENT);
    // Both handles are closed by now; the answer is still "missing argument" because the null
    // check comes before the handle is used.
    EXPECT_EQ(LLsWriteSysQ(log, writer, nullptr, 4), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsReadSysQ(log, owner, nullptr, &cb, 0), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsReadSysQ(log, owner, &got, nullptr, 0), LLS_RC_MISSING_ARGUMENT);

    std::vector<LogLine> writes = LogLines("DosWriteQueue");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].body.find("MsgLength: 14"), std::string::npos) << writes[0].body;
    // The logged pid is that of the queue's owner, which here is this process itself.
    EXPECT_EQ(LogLines("DosOpenQueue - PID: " + std::to_string(getpid())).size(), 1u);
}

TEST_F(LcmPlatform, ChildSessionsAndProcesses)
{
    const std::string out = root + "/SPAWNED.TXT";
    ULONG result = 77;
    // The first word names the output file; the child writes the remaining words to it, one a
    // line.
    const std::string params = out + " ONE TWO";
    ASSERT_EQ(LLsSpawnChild(log, 0, params.c_str(), LCM_SPAWNCHILD, &result), 0u);
    EXPECT_EQ(result, 0u);
    // The child runs on its own, so the test polls for up to about 10 seconds. The file appears by
    // a rename, so once it exists it is complete. If it never appears, the strings below stay
    // empty and the comparisons fail.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "ONE");
    EXPECT_EQ(b, "TWO");

    EXPECT_EQ(LLsSpawnChild(log, 0, "", (root + "/NOSUCHPROGRAM").c_str(), &result),
              static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(LLsSpawnChild(log, 0, "", nullptr, &result), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsSpawnChild(log, 0, "", LCM_SPAWNCHILD, nullptr), LLS_RC_MISSING_ARGUMENT);
    std::vector<LogLine> starts = LogLines("DosStartSession");
    // The start of the unknown program is logged as an error; the two calls with missing arguments
    // leave no entry.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].classes, LOG_CLASS_INFO);
    EXPECT_EQ(starts[1].classes, LOG_CLASS_INFO | LOG_CLASS_ERROR);

    PIDINFO info{};
    ASSERT_EQ(LLsGetProcessID(log, &info), 0u);
    EXPECT_EQ(info.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(info.pidParent, static_cast<PID>(getppid()));
    EXPECT_EQ(LLsGetProcessID(log, nullptr), LLS_RC_MISSING_ARGUMENT);

    // Sleeps until a signal arrives, so only the kill below can end it.
    pid_t child = ForkChild([] {
        pause();
        return 0;
    });
    EXPECT_EQ(LLsKillProcess(log, DKP_PROCESS, static_cast<PID>(child)), 0u);
    // Death by a signal is reported as 128 plus its number, here 128 + 15 = 143, which tells it
    // from a normal exit.
    EXPECT_EQ(WaitChild(child), 128 + SIGTERM);
    // Must be refused: to the system's kill call, pid 0 means the caller's whole process group,
    // which would include the test itself.
    EXPECT_EQ(LLsKillProcess(log, DKP_PROCESS, 0), LLS_RC_MISSING_ARGUMENT);
    EXPECT_EQ(LLsSleep(log, 1), 0u);
    EXPECT_EQ(LogLines("DosSleep returned 0").size(), 1u);
    EXPECT_EQ(LogLines("DosKillProcess Pid: " + std::to_string(child) + " returned 0").size(), 1u);
}

TEST(LcmLog, NullLogWritesNothing)
{
    // Needs neither a root nor an open log: a null log handle is accepted, and the calls do their
    // work and return the usual results.
    void *p = LLsAllocate(nullptr, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LLsDeallocate(nullptr, &p), 0u);
    EXPECT_EQ(LLsSleep(nullptr, 0), 0u);
}

} // namespace
