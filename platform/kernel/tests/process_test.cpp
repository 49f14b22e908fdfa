// Threads, processes, sessions and exit lists, with real child processes
// (kqzkt_child, linked into each fresh root's BIN folder).
#include "fixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, the same
// as an empty file, so callers can poll for content without checking that the file exists first.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits text in which each item ends with a zero byte. Empty items are kept: the bytes a, 0, 0
// give "a" and "". Bytes after the last zero are dropped, and an empty string gives no items at
// all.
std::vector<std::string> SplitZeros(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Polls the condition every 5 ms until it holds or the limit has passed. The condition is tried
// before the clock is looked at, so it runs at least once, and a slow condition can overrun the
// limit. The steady clock keeps changes of the wall clock out of the timing.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Tells only that the file exists: it may still be empty or half written when this returns true.
bool WaitForFile(const std::string &path)
{
    return WaitFor([&] { return access(path.c_str(), F_OK) == 0; });
}

// Waits by asking about the pid, so it also works for processes that DosWaitChild refuses, such as
// background programs and grandchildren.
bool WaitGone(PID pid)
{
    return WaitFor([&] { return !DosProcessAlive(pid); });
}

// argv of kqzkt_child as DosExecPgm takes it.
struct Argv {
    // The pointers refer to the strings held in words_, so they are taken only after the words
    // have been moved in, and they are good only as long as this object lives.
    explicit Argv(std::vector<std::string> words) : words_(std::move(words))
    {
        for (const std::string &w : words_)
            ptrs_.push_back(w.c_str());
        // The array ends with a null pointer; an empty word list gives just that null.
        ptrs_.push_back(nullptr);
    }
    const char *const *get() const { return ptrs_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<const char *> ptrs_;
};

// Gives each test its own root folder with the child program linked into BIN, so that the tests
// can start it by its bare name.
class ProcessTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // A value inherited from the caller's environment would let foreground sessions write to
        // the test's own output instead of a log. The one test that needs the variable sets it
        // itself.
        unsetenv("KQZDISP");
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // child program.
        ASSERT_EQ(symlink(KQZKT_CHILD, (root + "/BIN/kqzkt_child").c_str()), 0);
    }
    std::string At(const std::string &name) const { return root + "/" + name; }

    // Runs the child with the given words and no extra environment entries. The first word is the
    // child's mode, not a program name. With the asynchronous flags the new pid comes back in
    // res.codeTerminate, and a later wait on the same res overwrites it. The failed name is
    // dropped here, so the test that checks it calls DosExecPgm directly.
    APIRET Exec(ULONG flag, std::vector<std::string> args, RESULTCODES &res, const char *program = "kqzkt_child")
    {
        Argv argv(std::move(args));
        char failed[256] = "untouched";
        return DosExecPgm(failed, sizeof failed, flag, argv.get(), nullptr, &res, program);
    }

    // The order of a directory listing is not defined, so callers compare the names only when they
    // expect one file at most, and otherwise just the count.
    std::vector<std::string> LogFiles() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root + "/LOG"))
            out.push_back(e.path().filename().string());
        return out;
    }
};

// ------------------------------------------------------------------ threads

TEST(ThreadTest, WaitsForTheThreadItNames)
{
    struct Shared {
        std::atomic<bool> release{false};
        std::atomic<TID> seen{0};
    } shared;
    auto body = [](void *p) {
        auto *s = static_cast<Shared *>(p);
        s->seen = DosQueryTid();
        // The thread stays here until it is released, so the wait without blocking is sure to find
        // it still running.
        while (!s->release)
            DosSleep(1);
    };
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, body, &shared, 0, 0), NO_ERROR);
    ASSERT_NE(tid, 0u);
    EXPECT_NE(tid, DosQueryTid());
    // The call takes the id through a pointer it can write to, so each call gets a fresh copy and
    // tid keeps the value to compare with.
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    shared.release = true;
    probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(shared.seen.load(), tid); // the id was known before the thread ran
    probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), ERROR_INVALID_THREADID); // waited for once only
}

TEST(ThreadTest, WaitForAnyThreadGivesEachOnce)
{
    auto quick = [](void *) {};
    // The second store shows whether DosExitThread returns: left would then end as 2 instead of 1.
    auto leaves = [](void *p) {
        *static_cast<int *>(p) = 1;
        DosExitThread();
        *static_cast<int *>(p) = 2; // never reached
    };
    // Uses a 64 KiB buffer although the thread is created with a stack size of 4096, so it would
    // overrun its stack if that size were taken literally.
    auto deep = [](void *p) {
        char buf[64 * 1024];
        std::snprintf(buf, sizeof buf, "%.6f %s", 3.25, "needs some stack");
        *static_cast<int *>(p) = static_cast<int>(std::strlen(buf));
    };
    int left = 0, depth = 0;
    // The threads may end in any order, so the ids are compared as sets. An id handed out twice
    // would leave the second set one short, so equality also shows that each thread was given
    // once.
    std::set<TID> started;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, quick, nullptr, 0, 0), NO_ERROR);
    started.insert(tid);
    ASSERT_EQ(DosCreateThread(&tid, leaves, &left, 0, 0), NO_ERROR);
    started.insert(tid);
    ASSERT_EQ(DosCreateThread(&tid, deep, &depth, 0, 4096), NO_ERROR); // raised to a usable size
    started.insert(tid);
    std::set<TID> ended;
    for (int i = 0; i < 3; ++i) {
        // Zero asks for any ended thread, and the call replaces it with the id of the one it
        // found.
        TID any = 0;
        ASSERT_EQ(DosWaitThread(&any, DCWW_WAIT), NO_ERROR);
        ended.insert(any);
    }
    EXPECT_EQ(ended, started);
    EXPECT_EQ(left, 1);
    // "3.250000" is 8 characters, the blank 1 and "needs some stack" 16, which makes 25.
    EXPECT_EQ(depth, 25);
    // With no thread left to wait for, the call must return an error instead of blocking.
    TID any = 0;
    EXPECT_EQ(DosWaitThread(&any, DCWW_WAIT), ERROR_INVALID_THREADID);
    // A thread that waited for itself would never return, so its own id is refused.
    TID self = DosQueryTid();
    EXPECT_EQ(DosWaitThread(&self, DCWW_WAIT), ERROR_INVALID_THREADID);
}

TEST(ThreadTest, IdsAndSleep)
{
    EXPECT_EQ(DosQueryPid(), static_cast<PID>(getpid()));
    EXPECT_EQ(DosQueryParentPid(), static_cast<PID>(getppid()));
    // The ids are the system's own, which is what lets the priority tests below pass them to
    // getpriority and look them up under /proc/self/task.
    EXPECT_EQ(DosQueryTid(), static_cast<TID>(gettid()));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosSleep(50), NO_ERROR);
    // Only the lower bound is checked, since a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ThreadTest, PriorityDeltaMovesOnlyTheNamedThread)
{
    // The test thread moves a waiting worker: the call reaches a thread by
    // its id, not only its caller.
    std::mutex m;
    std::condition_variable cv;
    bool moved = false;
    TID worker = 0;
    int workerBefore = 0, workerAfter = 0;
    std::thread t([&] {
        std::unique_lock lk(m);
        worker = DosQueryTid();
        // On Linux getpriority accepts a thread id here and returns the nice value of that one
        // thread.
        workerBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(worker));
        cv.notify_all();
        // Waiting gives up the mutex but keeps the thread alive, so its id stays valid while the
        // test thread changes its priority.
        cv.wait(lk, [&] { return moved; });
        workerAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(worker));
    });
    {
        std::unique_lock lk(m);
        // The worker sets its id and reads its first nice value under one hold of the mutex, so
        // both are there once this wait ends. The condition also covers a worker that signalled
        // before this thread began to wait.
        cv.wait(lk, [&] { return worker != 0; });
    }
    const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(DosQueryTid()));
    // A negative delta makes the thread less urgent, which is a higher nice value. Going that way
    // needs no special rights, so the test also runs as an ordinary user.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -3, worker), NO_ERROR);
    {
        std::lock_guard lk(m);
        moved = true;
    }
    cv.notify_all();
    t.join();
    // The nice value stops at 19: a worker that began at 0 is now at 3, one that began at 18 is at
    // 19.
    EXPECT_EQ(workerAfter, std::min(workerBefore + 3, 19));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(DosQueryTid())), mine);

    // The level stops at the least urgent one instead of failing.
    int last = 0;
    // Runs in a thread of its own, because an ordinary user cannot in general raise a lowered
    // priority again; here it ends with the thread. Two steps reach the limit from any start: from
    // -20 the first gives 11 and the second stops at 19.
    std::thread low([&] {
        EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -31, DosQueryTid()), NO_ERROR);
        EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -31, DosQueryTid()), NO_ERROR);
        last = getpriority(PRIO_PROCESS, static_cast<id_t>(DosQueryTid()));
    });
    low.join();
    EXPECT_EQ(last, 19);
}

TEST(ThreadTest, PriorityRefusals)
{
    const TID self = DosQueryTid();
    // One refused call and the error it must give. A delta of 32 in either direction is just past
    // the range, as -31 is accepted above. Id 0 does not stand for the calling thread, and the
    // parent's id names a living process but no thread of this one.
    struct Case {
        ULONG scope, cls;
        int32_t delta;
        ULONG id;
        APIRET rc;
    };
    const Case cases[] = {
        {0, PRTYC_NOCHANGE, 1, self, ERROR_INVALID_PARAMETER}, // a whole process
        {PRTYS_THREAD, 2, 1, self, ERROR_INVALID_PARAMETER},   // a class change
        {PRTYS_THREAD, PRTYC_NOCHANGE, 32, self, ERROR_INVALID_PARAMETER},
        {PRTYS_THREAD, PRTYC_NOCHANGE, -32, self, ERROR_INVALID_PARAMETER},
        {PRTYS_THREAD, PRTYC_NOCHANGE, -1, 0, ERROR_INVALID_THREADID},
        {PRTYS_THREAD, PRTYC_NOCHANGE, -1, static_cast<ULONG>(getppid()), ERROR_INVALID_THREADID},
    };
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scope << "/" << c.cls << "/" << c.delta << "/" << c.id);
        EXPECT_EQ(DosSetPriority(c.scope, c.cls, c.delta, c.id), c.rc);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(self)), before) << "a refused call changes nothing";
    // A thread that has ended is no longer there to move.
    TID gone = 0;
    // Joining ends the thread, but the system may take a moment longer to drop its id. The refusal
    // is therefore checked only if the id is no longer listed among this process's threads.
    std::thread([&] { gone = DosQueryTid(); }).join();
    if (access(("/proc/self/task/" + std::to_string(gone)).c_str(), F_OK) != 0) {
        EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -1, gone), ERROR_INVALID_THREADID);
    }
}

// ------------------------------------------------------------------ programs

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged)
{
    // The cases hold what a shell or a joined command line would change: blanks, unpaired quotes,
    // empty words, wildcards and variables. One argument contains a newline, which is why the
    // child's output is split at zero bytes and not at lines.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"plain"},
        {"two words", "  blanks around  "},
        {"\"quoted\"", "it's", "back\\slash", "\"unbalanced"},
        {"", "*", "$HOME", "`id`", "a;b|c&d", "<in >out"},
        {"tab\there", "new\nline"},
    };
    int n = 0;
    for (const auto &args : cases) {
        SCOPED_TRACE(n);
        const std::string out = At("args" + std::to_string(n++));
        // The first two words tell the child what to do and where to write, so only the words
        // after them are expected back.
        std::vector<std::string> argv{"echo", out};
        argv.insert(argv.end(), args.begin(), args.end());
        // The odd starting values make it show if the call returns without filling in the result.
        RESULTCODES res{99, 99};
        ASSERT_EQ(Exec(EXEC_SYNC, argv, res), NO_ERROR);
        EXPECT_EQ(res.codeTerminate, TC_EXIT);
        EXPECT_EQ(res.codeResult, 0u);
        // A synchronous start returns after the child has ended, so the file is complete and needs
        // no polling.
        EXPECT_EQ(SplitZeros(ReadFile(out)), args);
    }
    // A path is used as it is.
    RESULTCODES res{};
    const std::string out = At("bypath");
    ASSERT_EQ(Exec(EXEC_SYNC, {"echo", out, "x y"}, res, KQZKT_CHILD), NO_ERROR);
    EXPECT_EQ(SplitZeros(ReadFile(out)), std::vector<std::string>{"x y"});
}

TEST_F(ProcessTest, EnvironmentEntriesAddAndOverride)
{
    setenv("KQZKT_KEEP", "kept", 1);
    setenv("KQZKT_OVER", "old", 1);
    const std::string out = At("env");
    // The child writes the values of the variables named here, in this order: one it inherits, one
    // that is overridden, one that is added, and the root.
    Argv argv({"env", out, "KQZKT_KEEP", "KQZKT_OVER", "KQZKT_ADD", "KQZROOT"});
    // An entry is divided at its first equals sign only, so the value of KQZKT_ADD is
    // "added=twice".
    const char *const envp[] = {"KQZKT_OVER=new", "KQZKT_ADD=added=twice", nullptr};
    RESULTCODES res{};
    char failed[64];
    ASSERT_EQ(DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.get(), envp, &res, "kqzkt_child"), NO_ERROR);
    EXPECT_EQ(SplitZeros(ReadFile(out)), (std::vector<std::string>{"kept", "new", "added=twice", root}));
    EXPECT_STREQ(getenv("KQZKT_OVER"), "old"); // ours is left alone
}

TEST_F(ProcessTest, ResultCodesTellHowTheChildEnded)
{
    struct Case {
        std::vector<std::string> args;
        ULONG terminate;
        ULONG result;
    };
    // A signal that marks a crash, such as 11 or 6, is told as a trap, while 9 and 15 are told as
    // a kill. In both groups the result is the signal number.
    const Case cases[] = {
        {{"exit", "0"}, TC_EXIT, 0},
        {{"exit", "3"}, TC_EXIT, 3},
        {{"exit", "255"}, TC_EXIT, 255},
        {{"signal", "11"}, TC_TRAP, SIGSEGV},
        {{"signal", "6"}, TC_TRAP, SIGABRT},
        {{"signal", "9"}, TC_KILLPROCESS, SIGKILL},
        {{"signal", "15"}, TC_KILLPROCESS, SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RESULTCODES res{99, 99};
        ASSERT_EQ(Exec(EXEC_SYNC, c.args, res), NO_ERROR);
        EXPECT_EQ(res.codeTerminate, c.terminate);
        EXPECT_EQ(res.codeResult, c.result);
    }
}

// The full value a program gives exit reaches its starter, however it
// waits; the system's 8 bits would make 256, 8961 and -512 look like 0 or 1.
TEST_F(ProcessTest, TheFullResultReachesTheStarter)
{
    // The low 8 bits alone would turn 70000 into 112, INT32_MIN into 0 and INT32_MAX into 255, so
    // these values pass only if the full 32 bits arrive.
    const int32_t codes[] = {0, 1, 255, 256, 8961, -512, 70000, INT32_MIN, INT32_MAX};
    for (const char *how : {"exit", "callexit"}) {
        for (int32_t code : codes) {
            SCOPED_TRACE(std::string(how) + " " + std::to_string(code));
            const std::vector<std::string> args{how, std::to_string(code)};
            RESULTCODES res{99, 99};
            ASSERT_EQ(Exec(EXEC_SYNC, args, res), NO_ERROR);
            EXPECT_EQ(res.codeTerminate, TC_EXIT);
            // The result field is unsigned, so it is cast back before the comparison; -512 is held
            // there as the bits 0xFFFFFE00.
            EXPECT_EQ(static_cast<int32_t>(res.codeResult), code);

            ASSERT_EQ(Exec(EXEC_ASYNCRESULT, args, res), NO_ERROR);
            // After an asynchronous start this field holds the pid. It must be saved now, because
            // the wait below fills the same structure with the way the child ended.
            const PID pid = res.codeTerminate;
            PID got = 0;
            ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, pid), NO_ERROR);
            EXPECT_EQ(res.codeTerminate, TC_EXIT);
            EXPECT_EQ(static_cast<int32_t>(res.codeResult), code);
        }
    }
}

// What the channel did not carry is told as such, with what the system kept.
TEST_F(ProcessTest, ResultsTheLayerDidNotCarry)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        ULONG terminate;
        ULONG result;
    };
    const std::string self = At("BIN/kqzkt_child");
    // For an uncarried exit only the low byte is known: 8961 is 35 * 256 + 1, so the result is 1.
    // In the fork case the program's own 8961 counts and not the 70000 of its copy. In the last
    // case the shell is our direct child, so its 4 is told and not the 8961 of the program it ran.
    const Case cases[] = {
        {"kqzkt_child", {"rawexit", "3"}, TC_EXIT_UNCARRIED, 3},
        {"kqzkt_child", {"rawexit", "8961"}, TC_EXIT_UNCARRIED, 8961 & 0xFF},
        {"kqzkt_child", {"signal", "9"}, TC_KILLPROCESS, SIGKILL},
        {"kqzkt_child", {"signal", "11"}, TC_TRAP, SIGSEGV},
        // A copy forked from the program answers nothing for it.
        {"kqzkt_child", {"forkexit", "8961", "70000"}, TC_EXIT, 8961},
        // A program of another kind; the layer's program it starts in turn
        // answers to it, not to us.
        {"/bin/sh", {"-c", "exit 5"}, TC_EXIT_UNCARRIED, 5},
        {"/bin/sh", {"-c", self + " exit 8961; exit 4"}, TC_EXIT_UNCARRIED, 4},
    };
    for (const Case &c : cases) {
        // The trace reads the first two arguments, so every case must have at least two.
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + " " + c.args[1]);
        RESULTCODES res{99, 99};
        ASSERT_EQ(Exec(EXEC_SYNC, c.args, res, c.program), NO_ERROR);
        EXPECT_EQ(res.codeTerminate, c.terminate);
        EXPECT_EQ(res.codeResult, c.result);
    }
}

// Started without the layer (from a shell), a program of the layer ends
// with status 0 only for the result 0.
TEST_F(ProcessTest, TheShellSeesFailureForEveryNonZeroResult)
{
    // The low byte is kept unless it would hide a failure: 70000 leaves 112, while 256 and -512
    // leave 0 and are given as 1. The 1 for 8961 is simply its low byte.
    const std::pair<int32_t, int> cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 1}, {8961, 1}, {-512, 1}, {70000, 112}};
    for (const char *how : {"exit", "callexit"}) {
        for (auto [code, status] : cases) {
            SCOPED_TRACE(std::string(how) + " " + std::to_string(code));
            const std::string command = std::string(KQZKT_CHILD) + " " + how + " " + std::to_string(code);
            // The lambda returns only if the shell could not be started. Its 120 is none of the
            // expected statuses, so such a failure cannot pass for a result.
            pid_t pid = ForkChild([&] {
                execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
                return 120;
            });
            EXPECT_EQ(WaitChild(pid), status);
        }
    }
}

// A program that names a success code of its own ends with status 0 for a
// shell for that code and for 0 alone, while its starter here reads every
// code whole; a failure whose low 8 bits are zero never reaches a shell as 0.
TEST_F(ProcessTest, AProgramsOwnSuccessCodeIsZeroForAShellOnly)
{
    // 0xFE00 is the program's own success code and gives 0. 0x1600 and 0xFF00 have a low byte of
    // zero without being that code, so they give 1. 0x1208 keeps its low byte, 8.
    const struct {
        const char *code;
        int status;
    } cases[] = {{"0xFE00", 0}, {"0", 0},         {"0x1600", 1}, {"0x0800", 1}, {"0x1200", 1},
                 {"0x1208", 8}, {"0x0812", 0x12}, {"3", 3},      {"0xFF00", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The last word names the success code; the word before it is the code the program ends
        // with.
        const std::vector<std::string> args{"exitprogram", c.code, "0xFE00"};
        RESULTCODES res{99, 99};
        ASSERT_EQ(Exec(EXEC_SYNC, args, res), NO_ERROR);
        EXPECT_EQ(res.codeTerminate, TC_EXIT);
        // Base 0 reads both notations of the table: "0xFE00" is 65024 and "3" is 3. The starter
        // sees 65024 even though that code means success.
        EXPECT_EQ(res.codeResult, static_cast<ULONG>(std::strtol(c.code, nullptr, 0)));

        const std::string command = std::string(KQZKT_CHILD) + " exitprogram " + c.code + " 0xFE00";
        pid_t pid = ForkChild([&] {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            return 120;
        });
        EXPECT_EQ(WaitChild(pid), c.status);
    }
}

TEST_F(ProcessTest, ProgramsThatCannotStart)
{
    // The temporary stream closes at the end of the statement, so the text is on file, and no
    // longer open for writing, before the program is started.
    std::ofstream(At("BIN/notexec")) << "#!/bin/sh\nexit 0\n";
    chmod(At("BIN/notexec").c_str(), 0644);
    std::ofstream(At("BIN/junk")) << "not a program";
    // The execute bit is set, so the start gets past the permission check and fails on the content
    // instead.
    chmod(At("BIN/junk").c_str(), 0755);
    struct Case {
        std::string name;
        APIRET rc;
    };
    const Case cases[] = {
        {"kqzkt_nosuch", ERROR_FILE_NOT_FOUND},
        {At("BIN/nosuch"), ERROR_FILE_NOT_FOUND},
        {"/nonexistent/dir/prog", ERROR_FILE_NOT_FOUND},
        {"notexec", ERROR_ACCESS_DENIED},
        {"junk", ERROR_BAD_EXE_FORMAT}, // no shell is tried
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The starting text shows that a failed call really writes the name here.
        char failed[256] = "untouched";
        RESULTCODES res{};
        const char *const argv[] = {nullptr};
        EXPECT_EQ(DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv, nullptr, &res, c.name.c_str()), c.rc);
        // The name comes back as the caller gave it, not as a path it was searched under.
        EXPECT_EQ(std::string(failed), c.name);
    }
    char small[5];
    RESULTCODES res{};
    // Five bytes hold four characters and the closing zero, so the name is cut to "kqzk". An
    // asynchronous start also reports a missing program from the call itself, and a null argument
    // vector is accepted.
    EXPECT_EQ(DosExecPgm(small, sizeof small, EXEC_ASYNC, nullptr, nullptr, &res, "kqzkt_nosuch"),
              ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(small, "kqzk");
}

TEST_F(ProcessTest, AsyncChildrenAreWaitedForByIdOrAny)
{
    RESULTCODES slow{}, quick{};
    ASSERT_EQ(Exec(EXEC_ASYNCRESULT, {"sleep", "300"}, slow), NO_ERROR);
    // The two children are started with different asynchronous flags, and the results of both are
    // collected below.
    ASSERT_EQ(Exec(EXEC_ASYNC, {"exit", "4"}, quick), NO_ERROR);
    const PID slowPid = slow.codeTerminate, quickPid = quick.codeTerminate;
    ASSERT_NE(slowPid, quickPid);

    RESULTCODES res{};
    PID got = 0;
    // Relies on the slow child still running, so nothing that takes long may be put between its
    // start and this call.
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, slowPid), ERROR_CHILD_NOT_COMPLETE);
    // Keyed by pid, because the order in which the two children end is not part of the test.
    std::map<PID, std::pair<ULONG, ULONG>> results;
    for (int i = 0; i < 2; ++i) {
        // Pid 0 asks for any child, and got receives the one that ended.
        ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, 0), NO_ERROR);
        results[got] = {res.codeTerminate, res.codeResult};
    }
    EXPECT_EQ(results, (std::map<PID, std::pair<ULONG, ULONG>>{{slowPid, {TC_EXIT, 0}}, {quickPid, {TC_EXIT, 4}}}));
    // Once both results are taken, asking for any child and asking for a known pid fail with
    // different errors.
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, 0), ERROR_WAIT_NO_CHILDREN);
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, slowPid), ERROR_INVALID_PROCID);
}

TEST_F(ProcessTest, EndedChildIsNoZombie)
{
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_ASYNCRESULT, {"exit", "9"}, res), NO_ERROR);
    const PID pid = res.codeTerminate;
    EXPECT_TRUE(WaitGone(pid)); // reaped at once, its result kept
    PID got = 0;
    // The process has already gone, so its result must be there at once, without waiting.
    ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, pid), NO_ERROR);
    EXPECT_EQ(got, pid);
    EXPECT_EQ(res.codeResult, 9u);
}

TEST_F(ProcessTest, KillProcessRunsTheTargetsExitList)
{
    const std::string marker = At("marker"), ready = At("ready");
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_ASYNCRESULT, {"exitlist", marker, ready}, res), NO_ERROR);
    const PID pid = res.codeTerminate;
    // A kill sent before the child reports that it is ready could arrive before its exit routines
    // are in place.
    ASSERT_TRUE(WaitForFile(ready));
    EXPECT_TRUE(DosProcessAlive(pid));
    ASSERT_EQ(DosKillProcess(DKP_PROCESS, pid), NO_ERROR);
    PID got = 0;
    ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, pid), NO_ERROR);
    // The routines ran in their order, told they were killed, and the child
    // still ended by the signal.
    EXPECT_EQ(ReadFile(marker), "a:1\nb:1\n");
    EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
    // The kill is an ordinary SIGTERM, which a program can act on; SIGKILL would leave the exit
    // routines no chance to run.
    EXPECT_EQ(res.codeResult, static_cast<ULONG>(SIGTERM));
    EXPECT_FALSE(DosProcessAlive(pid));
    // The result has been collected, so the pid no longer names a process that can be killed.
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), ERROR_INVALID_PROCID);
}

TEST_F(ProcessTest, ExitListRunsInOrderOnceOnNormalEnd)
{
    const std::string marker = At("marker");
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_SYNC, {"exitorder", marker}, res), NO_ERROR);
    // Routine 2 calls exit(7): routine 3 still runs, and none runs twice.
    EXPECT_EQ(ReadFile(marker), "1:0\n2:0\n3:0\n");
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    // The 7 comes from the exit call made inside the second routine, so a routine can still set
    // the program's result.
    EXPECT_EQ(res.codeResult, 7u);
}

TEST_F(ProcessTest, KillProcessTreeReachesGrandchildren)
{
    const std::string file = At("grandchild");
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_ASYNCRESULT, {"tree", file}, res), NO_ERROR);
    const PID pid = res.codeTerminate;
    // Waits for content and not just for the file, since the file may exist before the pid is in
    // it and converting an empty string would throw.
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(file).empty(); }));
    const PID grandchild = static_cast<PID>(std::stoul(ReadFile(file)));
    ASSERT_TRUE(DosProcessAlive(grandchild));
    ASSERT_EQ(DosKillProcess(DKP_PROCESSTREE, pid), NO_ERROR);
    PID got = 0;
    ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, pid), NO_ERROR);
    EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
    // The grandchild is not a child of this process, so its end can only be seen by asking about
    // its pid.
    EXPECT_TRUE(WaitGone(grandchild));
}

TEST_F(ProcessTest, KillAndAliveForProcessesThatAreNotThere)
{
    pid_t dead = ForkChild([] { return 0; });
    ASSERT_EQ(WaitChild(dead), 0);
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, static_cast<PID>(dead)), ERROR_INVALID_PROCID);
    // To the system's kill call, 0 means the caller's own process group and -1, which has the same
    // bits as 0xFFFFFFFF, means every process it may signal. Both must be refused before they get
    // that far, or the test would kill itself and much else.
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, 0), ERROR_INVALID_PROCID);
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, 0xFFFFFFFFu), ERROR_INVALID_PROCID);
    EXPECT_FALSE(DosProcessAlive(static_cast<PID>(dead)));
    EXPECT_FALSE(DosProcessAlive(0));
    EXPECT_TRUE(DosProcessAlive(DosQueryPid()));
}

// A process asked about while it runs is answered from what was seen of it
// then; once it has ended the answers change at once, before it is reaped
// and after.
TEST_F(ProcessTest, AProcessSeenAliveIsDeadOnceItEnds)
{
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
        // The pipe keeps the child alive: it blocks reading one byte until the test writes it, so
        // the questions below are put to a process that is surely running.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = ForkChild([&] {
            char c;
            return read(go[0], &c, 1) == 1 ? 0 : 1;
        });
        uint64_t start = 0, again = 0;
        // Asks three times, so that later answers, which may rest on what was remembered, are
        // compared with the first.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(DosProcessAlive(static_cast<PID>(child)));
            ASSERT_EQ(DosQueryProcessStart(static_cast<PID>(child), &again), NO_ERROR);
            if (i == 0)
                start = again;
            EXPECT_EQ(again, start);
        }
        EXPECT_NE(start, 0u);
        ASSERT_EQ(write(go[1], "x", 1), 1);
        close(go[0]);
        close(go[1]);
        if (reaped) {
            EXPECT_EQ(WaitChild(child), 0);
        } else {
            // Ended, still a zombie: waited for without taking its status.
            siginfo_t info{};
            // Blocks until the child has ended, so the checks below do not race with its exit.
            ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
        }
        EXPECT_FALSE(DosProcessAlive(static_cast<PID>(child)));
        EXPECT_EQ(DosQueryProcessStart(static_cast<PID>(child), &again), ERROR_INVALID_PROCID);
        // The zombie kept for the checks still has to be collected, or it would stay until the
        // test program ends.
        if (!reaped) {
            EXPECT_EQ(WaitChild(child), 0);
        }
    }
}

// A process out of descriptors cannot read /proc: a living process is then
// "unknown", never "dead", and one that is gone is still told as gone.
TEST_F(ProcessTest, AliveCheckWithoutDescriptorsNeverSaysDead)
{
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_ASYNCRESULT, {"sleep", "30000"}, res), NO_ERROR);
    const PID living = res.codeTerminate;
    pid_t gone = ForkChild([] { return 0; });
    ASSERT_EQ(WaitChild(gone), 0);
    pid_t zombie = ForkChild([] { return 0; });
    ASSERT_TRUE(WaitFor([&] {
        siginfo_t si{};
        // With WNOHANG the call also succeeds when no child has ended yet. The pid in the cleared
        // structure then stays 0, and that tells the two cases apart.
        return waitid(P_PID, static_cast<id_t>(zombie), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0;
    }));

    // The same three processes are first judged with descriptors to spare, so a different answer
    // later is due to the shortage alone.
    EXPECT_EQ(DosProcessState(living), PROCSTATE_ALIVE);
    EXPECT_EQ(DosProcessState(static_cast<PID>(gone)), PROCSTATE_DEAD);
    EXPECT_EQ(DosProcessState(static_cast<PID>(zombie)), PROCSTATE_DEAD);

    // The limit is lowered in a forked child, so the test program keeps its descriptors. A failed
    // expectation there would not reach this process, so each step has its own exit status from 10
    // to 14.
    pid_t starved = ForkChild([&] {
        rlimit few{32, 32};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0)
            return 10;
        // Uses up every descriptor that is left; they stay open on purpose and go away when the
        // child exits.
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        // Another error would mean that the loop stopped with descriptors still free, and the
        // checks below would prove nothing.
        if (errno != EMFILE)
            return 11;
        if (DosProcessState(living) != PROCSTATE_UNKNOWN)
            return 12;
        // The yes-or-no question counts an unknown state as alive, so a caller does not take a
        // living process for a dead one.
        if (!DosProcessAlive(living))
            return 13;
        if (DosProcessState(static_cast<PID>(gone)) != PROCSTATE_DEAD || DosProcessAlive(static_cast<PID>(gone)))
            return 14;
        return 0;
    });
    EXPECT_EQ(WaitChild(starved), 0);

    EXPECT_EQ(WaitChild(zombie), 0);
    // The sleeping child would outlive the test by far, so it is ended and its result collected
    // here.
    ASSERT_EQ(DosKillProcess(DKP_PROCESS, living), NO_ERROR);
    PID got = 0;
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, living), NO_ERROR);
}

TEST_F(ProcessTest, BackgroundProgramRunsDetachedWithItsOutputLogged)
{
    const std::string out = At("session");
    RESULTCODES res{};
    ASSERT_EQ(Exec(EXEC_BACKGROUND, {"session", out}, res), NO_ERROR);
    const PID pid = res.codeTerminate;
    ASSERT_TRUE(WaitGone(pid));
    EXPECT_EQ(ReadFile(out), "leader");
    // The log is named after the program and its pid, and it must be the only file in the folder.
    EXPECT_EQ(LogFiles(), std::vector<std::string>{"kqzkt_child." + std::to_string(pid) + ".log"});
    // The log is its owner's alone.
    struct stat st {};
    ASSERT_EQ(stat(At("LOG/kqzkt_child." + std::to_string(pid) + ".log").c_str(), &st), 0);
    // The mask leaves the permission bits alone; 0600 lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PID got = 0;
    // A background program is not kept as a child to wait for, so its pid is refused even though
    // this process started it.
    EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, pid), ERROR_INVALID_PROCID);
}

// ------------------------------------------------------------------ sessions

class SessionTest : public ProcessTest {
protected:
    // Fills in a related background session for the child program and leaves all other fields
    // zero. It stores the inputs pointer and not a copy, so the caller's string must live until
    // the session has been started.
    STARTDATA Start(const char *inputs) const
    {
        STARTDATA sd{};
        sd.Related = SSF_RELATED_CHILD;
        sd.FgBg = SSF_FGBG_BACK;
        sd.PgmName = "kqzkt_child";
        sd.PgmInputs = inputs;
        return sd;
    }
};

TEST_F(SessionTest, InputsAreSplitAtBlanksWithQuotesGrouping)
{
    struct Case {
        std::string inputs;
        std::vector<std::string> args;
    };
    // Quotes group and then disappear, even in the middle of a word: x"y z"w becomes "xy zw", and
    // an empty pair gives an empty word. Single quotes, dollar signs and stars are ordinary
    // characters.
    const Case cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  spaced   out  ", {"spaced", "out"}},
        {"\"b c\" d\"\"e \"\"", {"b c", "de", ""}},
        {"x\"y z\"w '$HOME' *", {"xy zw", "'$HOME'", "*"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs);
        const std::string out = At("words" + std::to_string(n++));
        const std::string inputs = "echo " + out + " " + c.inputs;
        STARTDATA sd = Start(inputs.c_str());
        ULONG session = 0;
        PID pid = 0;
        ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
        EXPECT_NE(session, 0u);
        // The start returns while the program may still be running, so the output is read only
        // after it has gone.
        ASSERT_TRUE(WaitGone(pid));
        EXPECT_EQ(SplitZeros(ReadFile(out)), c.args);
    }
    // An argument vector is taken as it is.
    const std::string out = At("vector");
    const char *const argv[] = {"echo", out.c_str(), "one \"two\"", nullptr};
    // If these inputs were used, the child would not get its echo command and the file would stay
    // empty, so the check shows that the vector takes precedence.
    STARTDATA sd = Start("ignored");
    sd.PgmArgv = argv;
    PID pid = 0;
    ULONG session = 0;
    ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
    ASSERT_TRUE(WaitGone(pid));
    EXPECT_EQ(SplitZeros(ReadFile(out)), std::vector<std::string>{"one \"two\""});
}

// A session gets our environment with its entries added, or only our
// entries of the names it inherits (a name ending in '*' a prefix).
TEST_F(SessionTest, ASessionInheritsOnlyTheNamesItIsGiven)
{
    setenv("KQZKT_KEEP", "kept", 1);
    setenv("KQZKT_KEEPTOO", "too", 1);
    // The child writes "(unset)" for a variable it does not have, so the same word stands in here
    // when this process has no PATH.
    const std::string path = getenv("PATH") ? getenv("PATH") : "(unset)";
    const char *const entries[] = {"KQZKT_ADD=added", nullptr};
    // An empty list inherits nothing, unlike a null pointer, which inherits everything.
    const char *const none[] = {nullptr};
    // KQZKT_KEE has no star, so it must match as a whole name and not let KQZKT_KEEP through.
    const char *const rootOnly[] = {"KQZROOT", "KQZKT_KEE", nullptr};
    const char *const prefix[] = {"KQZKT_KEEP*", "PATH", nullptr};
    const struct {
        const char *const *inherit;
        std::vector<std::string> seen; // KQZKT_KEEP KQZKT_KEEPTOO KQZKT_ADD KQZROOT PATH
    } cases[] = {
        {nullptr, {"kept", "too", "added", root, path}},
        {none, {"(unset)", "(unset)", "added", "(unset)", "(unset)"}},
        {rootOnly, {"(unset)", "(unset)", "added", root, "(unset)"}},
        {prefix, {"kept", "too", "added", "(unset)", path}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        const std::string out = At("env" + std::to_string(n++));
        const std::string inputs = "env " + out + " KQZKT_KEEP KQZKT_KEEPTOO KQZKT_ADD KQZROOT PATH";
        STARTDATA sd = Start(inputs.c_str());
        // The added entry is given in every case and expected in every case: the list of inherited
        // names does not filter it.
        sd.Environment = entries;
        sd.Inherit = c.inherit;
        ULONG session = 0;
        PID pid = 0;
        ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
        ASSERT_TRUE(WaitGone(pid));
        EXPECT_EQ(SplitZeros(ReadFile(out)), c.seen);
    }
    // The environment belongs to the whole test program, so the names are removed before other
    // tests run.
    unsetenv("KQZKT_KEEP");
    unsetenv("KQZKT_KEEPTOO");
}

TEST_F(SessionTest, HiddenSessionWritesToTheRootsLog)
{
    // In this mode the child writes the text to its output, the text with "-err" to its error
    // output, and a note when its input is at its end. Finding all three in the log shows that
    // both streams go there and that the session does not read our input.
    STARTDATA sd = Start("print \"hello there\"");
    ULONG first = 0, second = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &first, &pid), NO_ERROR);
    ASSERT_TRUE(WaitGone(pid));
    const std::string log = At("LOG/kqzkt_child." + std::to_string(pid) + ".log");
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("hello there\n"), std::string::npos) << text;
    EXPECT_NE(text.find("hello there-err\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stdin-eof\n"), std::string::npos) << text;

    // Asked for the foreground without KQZDISP: started, in the background.
    sd.FgBg = SSF_FGBG_FORE;
    ASSERT_EQ(DosStartSession(&sd, &second, &pid), NO_ERROR);
    EXPECT_NE(second, first);
    ASSERT_TRUE(WaitGone(pid));
    // Each session has its own log, so the second start adds a file, which also shows that it did
    // run in the background.
    EXPECT_EQ(LogFiles().size(), 2u);
}

TEST_F(SessionTest, VisibleSessionKeepsOurOutput)
{
    setenv("KQZDISP", "yes", 1);
    const std::string captured = At("captured");
    int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Text still held in the stdio buffers would otherwise be written to the captured file once
    // descriptors 1 and 2 point there.
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    STARTDATA sd = Start("print visible");
    sd.FgBg = SSF_FGBG_FORE;
    ULONG session = 0;
    PID pid = 0;
    // The code is only stored here. An assertion that failed at this point would leave the test
    // with its output still redirected and KQZDISP set, so both are put back first.
    APIRET rc = DosStartSession(&sd, &session, &pid);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(fd);
    unsetenv("KQZDISP");
    ASSERT_EQ(rc, NO_ERROR);
    ASSERT_TRUE(WaitGone(pid));
    const std::string text = ReadFile(captured);
    EXPECT_NE(text.find("visible\n"), std::string::npos) << text;
    EXPECT_NE(text.find("visible-err\n"), std::string::npos) << text;
    // Output that goes to our own streams must not leave a log behind.
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(SessionTest, StopSessionEndsItsProgram)
{
    STARTDATA sd = Start("sleep 60000");
    ULONG session = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
    EXPECT_TRUE(DosProcessAlive(pid));
    // An id far from the one just given out stands for a session that does not exist; the refused
    // stop must leave the real one running.
    EXPECT_EQ(DosStopSession(0, session + 1000), ERROR_SMG_SESSION_NOT_FOUND);
    ASSERT_EQ(DosStopSession(0, session), NO_ERROR);
    EXPECT_FALSE(DosProcessAlive(pid)); // gone by the time the call returns
    EXPECT_EQ(DosStopSession(0, session), ERROR_SMG_SESSION_NOT_FOUND);
}

TEST_F(SessionTest, StopSessionForcesAProgramIgnoringTheRequest)
{
    const std::string ready = At("ready");
    const std::string inputs = "ignoreterm " + ready;
    STARTDATA sd = Start(inputs.c_str());
    ULONG session = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
    // Before the ready file is there, the program might not yet ignore the request, and the stop
    // would succeed without having to force anything.
    ASSERT_TRUE(WaitForFile(ready));
    ASSERT_EQ(DosStopSession(0, session), NO_ERROR);
    // Checked without polling: the stop returns only once the program has really gone, even when
    // it had to be forced.
    EXPECT_FALSE(DosProcessAlive(pid));
}

// A session's program is judged by the descriptor taken as it started, never
// by its pid: running, then ended by a stop or on its own; an id that is no
// session of ours is ended.
TEST_F(SessionTest, ASessionsProgramIsJudgedByItsOwnDescriptor)
{
    STARTDATA sd = Start("sleep 60000");
    ULONG stopped = 0, quick = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &stopped, &pid), NO_ERROR);
    EXPECT_EQ(DosQuerySessionState(stopped), PROCSTATE_ALIVE);
    EXPECT_EQ(DosQuerySessionState(stopped + 1000), PROCSTATE_DEAD);
    ASSERT_EQ(DosStopSession(0, stopped), NO_ERROR);
    EXPECT_EQ(DosQuerySessionState(stopped), PROCSTATE_DEAD);

    const std::string out = At("quick");
    const std::string inputs = "echo " + out + " done";
    sd = Start(inputs.c_str());
    ASSERT_EQ(DosStartSession(&sd, &quick, &pid), NO_ERROR);
    ASSERT_TRUE(WaitGone(pid));
    // The session's state may change a little after the pid has gone, so it is asked for again for
    // up to 200 * 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && DosQuerySessionState(quick) != PROCSTATE_DEAD; ++i)
        DosSleep(10);
    EXPECT_EQ(DosQuerySessionState(quick), PROCSTATE_DEAD);
    EXPECT_EQ(DosQuerySessionState(0), PROCSTATE_DEAD);
}

// A process's start on the wall clock: within the clock's coarseness of the
// moment it was started, and none for a process that is gone.
TEST_F(ProcessTest, AProcessStartIsToldOnTheWallClock)
{
    // The wall clock in microseconds: 2 seconds and 500000 nanoseconds give 2000500.
    const auto micros = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    };
    // In microseconds, so 1.5 seconds: up to one second for the rounded boot time and half a
    // second to spare.
    constexpr int64_t kCoarse = 1500000; // the boot time is a whole second
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The clock is read just before and just after the fork, so the true start lies between the
    // two readings.
    const int64_t before = micros();
    const pid_t child = ForkChild([&] {
        char c;
        return read(go[0], &c, 1) == 1 ? 0 : 1;
    });
    const int64_t after = micros();
    int64_t started = 0;
    ASSERT_EQ(DosQueryProcessStartTime(static_cast<PID>(child), &started), NO_ERROR);
    EXPECT_GE(started, before - kCoarse);
    EXPECT_LE(started, after + kCoarse);
    int64_t self = 0;
    ASSERT_EQ(DosQueryProcessStartTime(DosQueryPid(), &self), NO_ERROR);
    // Both starts are only as exact as the clock behind them, so the parent may seem to have
    // started up to 20 ms after its child.
    EXPECT_LE(self, started + 20000) << "this process started before its child";
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(DosQueryProcessStartTime(static_cast<PID>(child), &started), ERROR_INVALID_PROCID);
    // The failed call sets the time to zero, so the earlier value cannot be mistaken for a new
    // answer.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(DosQueryProcessStartTime(DosQueryPid(), nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(SessionTest, MissingProgramStartsNoSession)
{
    STARTDATA sd = Start("");
    sd.PgmName = "kqzkt_nosuch";
    ULONG session = 0;
    PID pid = 0;
    EXPECT_EQ(DosStartSession(&sd, &session, &pid), ERROR_FILE_NOT_FOUND);
    // The failure comes from the call itself, and no log is left for a program that never ran.
    EXPECT_TRUE(LogFiles().empty());
}

// The termination queue belongs to the queue unit; this runs once it is there.
TEST_F(SessionTest, RelatedSessionsEndIsToldToTheTerminationQueue)
{
    const char *queue = "\\QUEUES\\KQZKT\\TERMQ";
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, queue), NO_ERROR);

    // An independent session tells nobody.
    STARTDATA sd = Start("exit 1");
    // The queue is named here as well, so only the kind of session can keep the notice from being
    // sent.
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.TermQ = queue;
    ULONG independent = 0, related = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &independent, &pid), NO_ERROR);
    // The independent session ends before the related one starts. The queue is first in, first
    // out, so a notice from it would normally be read first and fail the id check below.
    ASSERT_TRUE(WaitGone(pid));

    sd = Start("exit 5");
    sd.TermQ = queue;
    ASSERT_EQ(DosStartSession(&sd, &related, &pid), NO_ERROR);

    REQUESTDATA req{};
    ULONG cb = 0;
    void *data = nullptr;
    ULONG priority = 0;
    // The limit of 10 seconds turns a missing notice into a failed test instead of one that hangs.
    ASSERT_EQ(DosReadQueueTimed(hq, &req, &cb, &data, 10000, &priority), NO_ERROR);
    // The size is checked before the copy below, which reads that many bytes from the data.
    ASSERT_EQ(cb, sizeof(TERMNOTIFY));
    TERMNOTIFY tn{};
    std::memcpy(&tn, data, sizeof tn);
    EXPECT_EQ(tn.idSession, related);
    EXPECT_EQ(tn.codeResult, 5u);
    EXPECT_EQ(req.ulData, 0u);
    EXPECT_EQ(req.pid, DosQueryPid()); // told by a thread of the starter
    // The reader owns the data of an element it has taken, so it is freed once it has been copied.
    DosFreeMem(data);
    ULONG waiting = 99;
    EXPECT_EQ(DosQueryQueue(hq, &waiting), NO_ERROR);
    // Nothing is left over, so the two sessions together sent exactly one notice.
    EXPECT_EQ(waiting, 0u);
    DosCloseQueue(hq);
}

} // namespace
