// Tests of the shared trace (trace block, per-process wrapping files) and of
// the component logs.

#include "kqztrace.h"

#include "fixture.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class TraceTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        Clear();
    }

    void TearDown() override
    {
        CmnTermLog();
        Clear();
        FreshRoot::TearDown();
    }

    static void Clear()
    {
        unsetenv("KQZTRACELEV");
        unsetenv("KQZCOMP");
        unsetenv("KQZMAXLOGSIZE");
    }

    fs::path TraceFile(pid_t pid) const { return fs::path(root) / "LOG" / ("KQZT" + std::to_string(pid) + ".TRC"); }

    std::vector<fs::path> LogFiles() const
    {
        std::vector<fs::path> files;
        for (const auto &e : fs::recursive_directory_iterator(fs::path(root) / "LOG"))
            if (e.is_regular_file())
                files.push_back(e.path());
        return files;
    }
};

// Without a level to trace nothing is attached, and neither the trace calls
// nor the end of a trace that never was leave anything behind.
TEST_F(TraceTest, OffWithoutALevel)
{
    for (const char *level : {static_cast<const char *>(nullptr), "0", "0x0", "lots", ""}) {
        SCOPED_TRACE(level ? level : "(unset)");
        if (level)
            setenv("KQZTRACELEV", level, 1);
        EXPECT_EQ(CmnTermLog(), 0u);
        EXPECT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "SRV1"), 0u);
        EXPECT_EQ(pCmnGlobalVarBlk, nullptr);
        CmnLogFunc(0xFFFFFFFFu, "Fn", 0xFFFFu, 0, "x.c", 1, nullptr, CMN_TRACE_NO_RC, "%s", "nothing");
        EXPECT_EQ(CmnTermLog(), 0u);
        EXPECT_TRUE(LogFiles().empty());
        void *p = nullptr;
        EXPECT_EQ(DosGetNamedSharedMem(&p, CMN_TRACE_SHMEM, 0), static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    }
}

// The block takes its masks and cap from the environment, hex or decimal, and
// keeps the object-server bits in byte 18.
TEST_F(TraceTest, MasksComeFromTheEnvironment)
{
    struct Case {
        const char *level, *comp, *cap;
        uint32_t wantLevel, wantComp, wantCap;
    } cases[] = {
        {"0x1F", "0x100002", "0x800", 0x1F, 0x100002, 0x800},
        {"31", "1048578", "4096", 31, 1048578, 4096},
        {"4", nullptr, nullptr, 4, 0xFFFFFFFFu, CMN_TRACE_DEFAULT_MAX},
        {"0x10", "0x4000", "100", 0x10, 0x4000, CMN_TRACE_MIN_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        setenv("KQZTRACELEV", c.level, 1);
        if (c.comp)
            setenv("KQZCOMP", c.comp, 1);
        else
            unsetenv("KQZCOMP");
        if (c.cap)
            setenv("KQZMAXLOGSIZE", c.cap, 1);
        else
            unsetenv("KQZMAXLOGSIZE");
        ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "SRV1"), 0u);
        ASSERT_NE(pCmnGlobalVarBlk, nullptr);
        EXPECT_EQ(pCmnGlobalVarBlk->ulLevelMask, c.wantLevel);
        EXPECT_EQ(pCmnGlobalVarBlk->ulCompMask, c.wantComp);
        EXPECT_EQ(pCmnGlobalVarBlk->ulMaxLogSize, c.wantCap);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(pCmnGlobalVarBlk)[18], c.wantComp & 0xFFu);
        EXPECT_EQ(std::string(pCmnGlobalVarBlk->achEye, 8), CMN_TRACE_EYE);
        // The last process to let the block go removes it, so the next case
        // makes a new one from its own environment.
        EXPECT_EQ(CmnTermLog(), 0u);
        EXPECT_EQ(pCmnGlobalVarBlk, nullptr);
    }
}

// A record goes out when its level is selected and its component is (or,
// for error levels, whatever its component); masks are read at every call.
TEST_F(TraceTest, SelectsByLevelAndComponent)
{
    setenv("KQZTRACELEV", "0xD", 1); // entry, trace, error trace
    setenv("KQZCOMP", "0x100000", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_CLIENT, "DB1"), 0u);
    ASSERT_NE(pCmnGlobalVarBlk, nullptr);

    auto log = [](ULONG comp, ULONG level, const char *tag) {
        CmnLogFunc(comp, "FmSearch", level, 0, "FI\\FIPSRCH3.C", 253, nullptr, CMN_TRACE_NO_RC, "%s %d", tag, 7);
    };
    log(CMN_COMP_CLIENTAPI, CMN_TRACE_TRACE, "sel-a");
    log(CMN_COMP_CLIENTAPI, CMN_TRACE_EXIT, "sel-b");
    log(CMN_COMP_OBJSERVER, CMN_TRACE_TRACE, "sel-c");
    log(CMN_COMP_OBJSERVER, CMN_TRACE_ERROR, "sel-d");
    log(CMN_COMP_FIXEDDISK, CMN_TRACE_ERRORLOG, "sel-e");
    pCmnGlobalVarBlk->ulLevelMask |= CMN_TRACE_EXIT;
    log(CMN_COMP_CLIENTAPI, CMN_TRACE_EXIT, "sel-f");
    pCmnGlobalVarBlk->bObjSrvComp |= 2;
    log(CMN_COMP_OBJSERVER, CMN_TRACE_TRACE, "sel-g");
    CmnLogFunc(CMN_COMP_OBJSERVER, "LbsCopy", CMN_TRACE_TRACE, 0, "/src/lbscopy.cpp", 77, "DosCopy", 5, nullptr);

    std::string t = ReadFile(TraceFile(getpid()));
    for (const char *in : {"sel-a 7", "sel-d 7", "sel-f 7", "sel-g 7"})
        EXPECT_NE(t.find(in), std::string::npos) << in;
    for (const char *out : {"sel-b", "sel-c", "sel-e"})
        EXPECT_EQ(t.find(out), std::string::npos) << out;
    EXPECT_NE(t.find("FmSearch FIPSRCH3.C(00253): sel-a 7"), std::string::npos) << t;
    EXPECT_NE(t.find("C=00100000 L=0004"), std::string::npos);
    EXPECT_NE(t.find("LbsCopy lbscopy.cpp(00077) DosCopy rc=5\n"), std::string::npos) << t;
}

// A trace file never passes the cap: records wrap to just after the header
// and the one wrap mark follows the newest record.
TEST_F(TraceTest, FileWrapsAtTheCap)
{
    setenv("KQZTRACELEV", "4", 1);
    setenv("KQZMAXLOGSIZE", "2048", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "WRAP"), 0u);
    for (int i = 0; i < 200; ++i)
        CmnLogFunc(1, "Loop", CMN_TRACE_TRACE, 0, "wrap.c", static_cast<ULONG>(i), nullptr, CMN_TRACE_NO_RC,
                   "record %04d ............................", i);
    std::string t = ReadFile(TraceFile(getpid()));
    EXPECT_LE(t.size(), 2048u);
    EXPECT_EQ(t.rfind("KQZ trace of process ", 0), 0u) << "header kept";
    EXPECT_EQ(Count(t, CMN_TRACE_WRAP_MARK), 1u);
    size_t mark = t.find(CMN_TRACE_WRAP_MARK);
    size_t newest = t.find("record 0199");
    ASSERT_NE(newest, std::string::npos);
    EXPECT_EQ(t.find('\n', newest) + 1, mark) << "the mark follows the newest record";
    EXPECT_EQ(t.find("record 0000"), std::string::npos);
    EXPECT_NE(t.find("record 0198"), std::string::npos);
}

// A second process attaches to the same block whatever its environment, sees
// a mask changed after creation, traces into its own file and holds its own
// process-table entry.
TEST_F(TraceTest, SecondProcessSharesTheBlock)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = ForkChild([&] {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 1)
            return 10;
        unsetenv("KQZTRACELEV");
        unsetenv("KQZCOMP");
        if (CmnInitLog(CMN_TRACE_KIND_CLIENT, "CHILD") != 0 || !pCmnGlobalVarBlk)
            return 11;
        if (pCmnGlobalVarBlk->ulLevelMask != 0x7 || pCmnGlobalVarBlk->ulCompMask != 0x2 ||
            pCmnGlobalVarBlk->bObjSrvComp != 0x2)
            return 12;
        int mine = 0, parents = 0;
        for (const CMNTRACEPROC &e : pCmnGlobalVarBlk->aProc) {
            mine += e.ulPid == static_cast<uint32_t>(getpid()) && std::string(e.szName) == "CHILD" && e.ulKind == 4;
            parents += e.ulPid == static_cast<uint32_t>(getppid()) && std::string(e.szName) == "PARENT";
        }
        if (mine != 1 || parents != 1)
            return 13;
        CmnLogFunc(2, "Child", CMN_TRACE_EXIT, 0, "child.c", 1, nullptr, CMN_TRACE_NO_RC, "from the child");
        return CmnTermLog() == 0 ? 0 : 14;
    });
    ASSERT_GT(child, 0);
    close(go[0]);

    setenv("KQZTRACELEV", "0x5", 1);
    setenv("KQZCOMP", "2", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "PARENT"), 0u);
    ASSERT_NE(pCmnGlobalVarBlk, nullptr);
    pCmnGlobalVarBlk->ulLevelMask = 0x7;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    ASSERT_EQ(WaitChild(child), 0);

    EXPECT_NE(ReadFile(TraceFile(child)).find("from the child"), std::string::npos);
    EXPECT_EQ(ReadFile(TraceFile(getpid())).find("from the child"), std::string::npos);
    for (const CMNTRACEPROC &e : pCmnGlobalVarBlk->aProc)
        EXPECT_NE(e.ulPid, static_cast<uint32_t>(child)) << "the child's entry was freed";
}

// A child forked while another thread writes a trace record can still trace
// (a child that hangs is ended by its alarm and fails the test).
TEST_F(TraceTest, ForkWhileAnotherThreadTraces)
{
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "BUSY"), 0u);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed))
            CmnLogFunc(2, "Busy", CMN_TRACE_TRACE, 0, "busy.c", 1, nullptr, CMN_TRACE_NO_RC, "%s", "busy");
    });
    int failed = 0;
    for (int i = 0; i < 50 && !failed; ++i) {
        pid_t child = ForkChild([] {
            alarm(5);
            CmnLogFunc(2, "Child", CMN_TRACE_TRACE, 0, "child.c", 1, nullptr, CMN_TRACE_NO_RC, "%s", "child");
            return CmnTermLog() == 0 ? 0 : 1;
        });
        failed = WaitChild(child);
        fs::remove(TraceFile(child));
    }
    stop = true;
    busy.join();
    EXPECT_EQ(failed, 0);
}

// Entries of processes that died are taken over, so a full table of dead
// processes does not lock newcomers out.
TEST_F(TraceTest, DeadProcessesEntriesAreReused)
{
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "FIRST"), 0u);
    void *held = nullptr; // keeps the block while we detach and come back
    ASSERT_EQ(DosGetNamedSharedMem(&held, CMN_TRACE_SHMEM, 0), 0u);
    pid_t dead = ForkChild([] { return 0; });
    ASSERT_EQ(WaitChild(dead), 0);
    ASSERT_EQ(CmnTermLog(), 0u);

    auto *b = static_cast<CmnGlobalVarBlk *>(held);
    for (CMNTRACEPROC &e : b->aProc)
        e.ulPid = static_cast<uint32_t>(dead);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "AGAIN"), 0u);
    int mine = 0;
    for (const CMNTRACEPROC &e : b->aProc)
        mine += e.ulPid == static_cast<uint32_t>(getpid()) && std::string(e.szName) == "AGAIN";
    EXPECT_EQ(mine, 1);
    // A second start of the same process claims nothing more.
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "AGAIN"), 0u);
    mine = 0;
    for (const CMNTRACEPROC &e : b->aProc)
        mine += e.ulPid == static_cast<uint32_t>(getpid());
    EXPECT_EQ(mine, 1);
    ASSERT_EQ(CmnTermLog(), 0u);
    for (const CMNTRACEPROC &e : b->aProc)
        EXPECT_NE(e.ulPid, static_cast<uint32_t>(getpid()));
    DosFreeMem(held);
}

// The end of a trace writes its line and detaches: later calls write nothing.
TEST_F(TraceTest, TermEndsTheTrace)
{
    setenv("KQZTRACELEV", "0x1F", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "SRV1"), 0u);
    CmnLogFunc(1, "Before", CMN_TRACE_ENTRY, 0, "a.c", 1, nullptr, CMN_TRACE_NO_RC, nullptr);
    ASSERT_EQ(CmnTermLog(), 0u);
    EXPECT_EQ(pCmnGlobalVarBlk, nullptr);
    CmnLogFunc(1, "After", CMN_TRACE_ENTRY, 0, "a.c", 2, nullptr, CMN_TRACE_NO_RC, nullptr);
    std::string t = ReadFile(TraceFile(getpid()));
    EXPECT_NE(t.find("Before a.c(00001)"), std::string::npos);
    EXPECT_NE(t.find("CmnTermLog"), std::string::npos);
    EXPECT_NE(t.find("trace ended"), std::string::npos);
    EXPECT_EQ(t.find("After"), std::string::npos);
}

const char *const kLogTable[] = {
    "ERROR - Main: RC = %lu",
    "TRACE - Main: TID = %lu, %s",
};

TEST_F(TraceTest, ComponentLogArgumentsAndNullLog)
{
    EXPECT_EQ(LogMessage(nullptr, LOG_CLASS_ERROR, 0, "x.c", 1, 5ul), 0u);
    EXPECT_EQ(LogEnd(nullptr), static_cast<APIRET>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LogInit("UT", kLogTable, "X.LOG", 1, nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    HLOG h = reinterpret_cast<HLOG>(1);
    EXPECT_EQ(LogInit("UT", kLogTable, nullptr, 1, &h), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(h, nullptr);
}

// Error lines always go out; information and trace lines only while the
// trace block selects tracing.
TEST_F(TraceTest, ComponentLogClasses)
{
    for (bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "tracing" : "not tracing");
        if (tracing)
            setenv("KQZTRACELEV", "4", 1);
        std::string name = tracing ? "SRV2\\SRV2.LOG" : "SRV1\\SRV1.LOG";
        HLOG h = nullptr;
        ASSERT_EQ(LogInit("MONITOR", kLogTable, name.c_str(), 1, &h), 0u);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LogMessage(h, LOG_CLASS_ERROR, 0, "src\\monmain.c", 42, 7ul), 0u);
        EXPECT_EQ(LogMessage(h, LOG_CLASS_INFO, 1, "monmain.c", 43, 9ul, "info line"), 0u);
        EXPECT_EQ(LogMessage(h, LOG_CLASS_TRACE, 1, "monmain.c", 44, 9ul, "trace line"), 0u);
        EXPECT_EQ(LogEnd(h), 0u);

        fs::path file = fs::path(root) / "LOG" / (tracing ? "SRV2" : "SRV1") / (tracing ? "SRV2.LOG" : "SRV1.LOG");
        std::string t = ReadFile(file);
        EXPECT_NE(t.find(" MON 1 monmain.c(00042) ERROR - Main: RC = 7\n"), std::string::npos) << t;
        EXPECT_EQ(t.find("TRACE - Main: TID = 9, info line") != std::string::npos, tracing) << t;
        EXPECT_EQ(t.find("TRACE - Main: TID = 9, trace line") != std::string::npos, tracing) << t;
    }
}

// The trace file and the component logs stay open while the process runs;
// a program it starts must not inherit them.
TEST_F(TraceTest, OpenFilesAreNotInheritedByStartedPrograms)
{
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "SRV1"), 0u);
    CmnLogFunc(0xFFFFFFFFu, "Fn", CMN_TRACE_TRACE, 0, "x.c", 1, nullptr, CMN_TRACE_NO_RC, "%s", "opened");
    HLOG h = nullptr;
    ASSERT_EQ(LogInit("UT", kLogTable, "KEEP.LOG", 1, &h), 0u);
    const std::string logDir = fs::canonical(fs::path(root) / "LOG").string();
    int found = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = fs::read_symlink(e.path(), ec).string();
        if (ec || target.rfind(logDir, 0) != 0)
            continue;
        ++found;
        int fd = std::stoi(e.path().filename().string());
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(LogEnd(h), 0u);
}

// Traces and component logs tell what the installation's users did: they and
// the folders made for them are the owner's alone, whatever the umask lets
// through.
TEST_F(TraceTest, TraceFileAndComponentLogsAreOwnerOnly)
{
    fs::remove_all(fs::path(root) / "LOG");
    const mode_t old = umask(0);
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "SRV1"), 0u);
    CmnLogFunc(0xFFFFFFFFu, "Fn", CMN_TRACE_TRACE, 0, "x.c", 1, nullptr, CMN_TRACE_NO_RC, "%s", "private");
    HLOG h = nullptr;
    const APIRET init = LogInit("UT", kLogTable, "SRV1\\SRV1.LOG", 1, &h);
    umask(old);
    ASSERT_EQ(init, 0u);
    for (const fs::path &file : {TraceFile(getpid()), fs::path(root) / "LOG" / "SRV1" / "SRV1.LOG"}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    }
    for (const fs::path &folder : {fs::path(root) / "LOG", fs::path(root) / "LOG" / "SRV1"}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(LogEnd(h), 0u);
}

} // namespace
