// The trace's modes, its file and the alternate file, and the dump of the ring.
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "probe_run.h"

namespace fs = std::filesystem;

namespace {

using ClientTrace = ProbeTest;

// Reads the eight hex digits after "mode ". Without such a line it returns a value that matches
// none of the expected modes, so a probe that printed nothing cannot pass for mode 0.
unsigned Mode(const std::string &out)
{
    auto at = out.find("mode ");
    return at == std::string::npos ? 0xFFFFFFFFu
                                   : static_cast<unsigned>(std::stoul(out.substr(at + 5, 8), nullptr, 16));
}

// Uses lstat, so a link is reported as itself and not as its target. The mask drops the file type,
// and a missing file gives 0, which fails a comparison with 0600 or 0700.
mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(ClientTrace, ModeChosenOnceFromTheEnvironment)
{
    // With no setting there is a mode but no file. DA_TRACE_FLUSH wins over DA_TRACE: its OFF
    // turns tracing off although a file is named, and its file is used when both name one. A file
    // in a folder that does not exist cannot be opened, which also gives 0.
    struct Row {
        std::map<std::string, std::string> env;
        unsigned mode;
        const char *file; // the trace file expected under the root, or null
    } rows[] = {
        {{}, 0x00100000, nullptr},
        {{{"DA_TRACE", "OFF"}}, 0, nullptr},
        {{{"DA_TRACE_FLUSH", "OFF"}, {"DA_TRACE", "plain.trc"}}, 0, nullptr},
        {{{"DA_TRACE", "plain.trc"}}, 0x01000000, "plain.trc"},
        {{{"DA_TRACE", "plain.trc"}, {"DA_TRACE_FLUSH", "flush.trc"}}, 0x11000000, "flush.trc"},
        {{{"DA_TRACE", "nofolder/x.trc"}}, 0, nullptr},
    };
    for (const Row &r : rows) {
        // The rows share one root, so a file left by an earlier row would spoil the checks for
        // this one.
        fs::remove(root + "/plain.trc");
        fs::remove(root + "/flush.trc");
        ProbeResult p = Probe(r.env, {"mode", "calls", "5"});
        ASSERT_EQ(p.status, 0);
        EXPECT_EQ(Mode(p.out), r.mode);
        EXPECT_EQ(fs::exists(root + "/plain.trc"), r.file && std::string(r.file) == "plain.trc");
        EXPECT_EQ(fs::exists(root + "/flush.trc"), r.file && std::string(r.file) == "flush.trc");
        if (r.file) {
            EXPECT_EQ(ModeOf(root + "/" + r.file), 0600u);
        }
        EXPECT_FALSE(fs::exists(LogFile("DA_DUMP.LOG"))) << "a normal end leaves no dump";
    }
}

TEST_F(ClientTrace, RingDumpedOldestFirstWhenTheProcessDies)
{
    // The exit status and the code in the dump are separate things. SIGSEGV shows 139, which is
    // 128 + 11, in both. After SIGTERM the status is 128 + 15 = 143 while the dump says 1.
    struct Row {
        std::vector<std::string> args;
        int status;
        const char *code;
    } rows[] = {
        {{"calls", "1025", "segv"}, 128 + SIGSEGV, "code 139 "},
        {{"calls", "1025", "term"}, 128 + SIGTERM, "code 1 "},
    };
    for (const Row &r : rows) {
        fs::remove(LogFile("DA_DUMP.LOG"));
        ProbeResult p = Probe({}, r.args);
        // A status of 128 plus the signal shows that the process still dies of that signal after
        // the dump is written.
        ASSERT_EQ(p.status, r.status);
        std::string dump = ReadHost(LogFile("DA_DUMP.LOG"));
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(ModeOf(LogFile("DA_DUMP.LOG")), 0600u);
        auto lines = Lines(dump);
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Quillmere Client Application Dump File -- Start");
        EXPECT_NE(lines[2].find(r.code), std::string::npos) << lines[2];
        EXPECT_TRUE(std::regex_match(lines[2], std::regex("The client was terminated with code [0-9]+ on "
                                                          "[0-9]{4}/[0-9]{2}/[0-9]{2} at [0-9]{2}:[0-9]{2}:[0-9]{2}\\."
                                                          "[0-9]{2}")))
            << lines[2];
        std::vector<std::string> entries;
        for (const std::string &l : lines)
            if (l.find("call") != std::string::npos)
                entries.push_back(l);
        // The ring holds 1024 entries, so the 1025th call pushes out call0001 and the dump begins
        // with call0002.
        ASSERT_EQ(entries.size(), 1024u);
        // From the second call to the last; kinds 1, 2, 0 ... by the call's number.
        EXPECT_TRUE(std::regex_match(entries.front(), std::regex("[ 0-9a-f]{2,} <--- call0002"))) << entries.front();
        // The probe's kind is the zero-based call number modulo 3. call0002 has 1 % 3 = 1 and a
        // left arrow, call0003 has 2 and no arrow, and call0004 has 3 % 3 = 0 and a right arrow.
        EXPECT_TRUE(std::regex_match(entries[1], std::regex("[ 0-9a-f]{2,}      call0003"))) << entries[1];
        EXPECT_TRUE(std::regex_match(entries[2], std::regex("[ 0-9a-f]{2,} ---> call0004"))) << entries[2];
        EXPECT_NE(entries.back().find("call1025"), std::string::npos);
        EXPECT_EQ(lines.back(), "Quillmere Client Application Dump File -- End");
    }
}

TEST_F(ClientTrace, RingKeepsStaticNamesNotStackOnesAndNothingWhenOff)
{
    // A name in a function's local buffer is gone by the time the dump is written, so the ring
    // must leave it out. Static and heap texts outlive the call and stay.
    ProbeResult p = Probe({}, {"stack-and-static", "segv"});
    ASSERT_EQ(p.status, 128 + SIGSEGV);
    std::string dump = ReadHost(LogFile("DA_DUMP.LOG"));
    for (const char *kept : {"static-name", "heap-name", "thread-kept"})
        EXPECT_NE(dump.find(kept), std::string::npos) << kept;
    // One name lay on the main thread's stack and the other on a second thread's, so a check
    // against one stack would not be enough.
    for (const char *gone : {"stack-name", "thread-gone"})
        EXPECT_EQ(dump.find(gone), std::string::npos) << gone;

    fs::remove(LogFile("DA_DUMP.LOG"));
    // With tracing off there is nothing to dump, and even a crash must leave no file.
    p = Probe({{"DA_TRACE", "OFF"}}, {"calls", "10", "segv"});
    ASSERT_EQ(p.status, 128 + SIGSEGV);
    EXPECT_FALSE(fs::exists(LogFile("DA_DUMP.LOG")));
}

TEST_F(ClientTrace, DumpFolderMadeOwnerOnlyWhenMissing)
{
    // The fresh root's log folder is taken away, so the dying process has to create it before it
    // can write the dump.
    fs::remove_all(root + "/LOG");
    ProbeResult p = Probe({}, {"calls", "3", "segv"});
    ASSERT_EQ(p.status, 128 + SIGSEGV);
    EXPECT_EQ(ModeOf(root + "/LOG"), 0700u);
    EXPECT_NE(ReadHost(LogFile("DA_DUMP.LOG")).find("call0003"), std::string::npos);
}

TEST_F(ClientTrace, DumpNeverFollowsALink)
{
    std::string elsewhere = root + "/elsewhere";
    WriteHost(elsewhere, "untouched");
    // The link stands where the dump would go and its target can be written, so a dump that
    // followed it would replace "untouched".
    fs::create_symlink(elsewhere, LogFile("DA_DUMP.LOG"));
    ProbeResult p = Probe({}, {"calls", "3", "segv"});
    ASSERT_EQ(p.status, 128 + SIGSEGV);
    EXPECT_EQ(ReadHost(elsewhere), "untouched");
}

TEST_F(ClientTrace, LineFormats)
{
    ProbeResult p = Probe({{"DA_TRACE", "formats.trc"}}, {"formats"});
    ASSERT_EQ(p.status, 0);
    auto lines = Lines(ReadHost(root + "/formats.trc"));
    // Four heading lines come first, then the entry, the exit and the long text at 4, 5 and 6. The
    // closing line is last.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex("(\xE2\x95\x90){6} Client Application Trace started \\*\\*\\* PID 0x[0-9a-f]{4,} \\*\\*\\* "
                   "[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2} (\xE2\x95\x90){6}")))
        << lines[0];
    EXPECT_EQ(lines[2], "TID  Time         Trace data");
    const std::string stamp = "0x[0-9a-f]{2,} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2}  ";
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(stamp + "===> ProbeFunction\\(ENTER\\) <===$"))) << lines[4];
    // EXIT is one letter shorter than ENTER, and the extra blank keeps the closing arrows in one
    // column.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(stamp + "===> ProbeFunction\\(EXIT\\)  <===$"))) << lines[5];
    // Empty and null texts write nothing; a long text is cut at 1027 bytes of line, between characters.
    const std::string &wide = lines[6];
    // Both lengths are right because the thread number's width varies. The text is made of
    // two-byte characters, so a prefix of odd length can fill 1027 bytes while one of even length
    // stops at 1026.
    EXPECT_LE(wide.size(), 1027u);
    EXPECT_GE(wide.size(), 1026u);
    // The prefix is plain ASCII, so the first two-byte character marks where the text begins.
    size_t text = wide.find("\xC3\xA9");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ((wide.size() - text) % 2, 0u) << "no half character at the end";
    EXPECT_TRUE(std::regex_search(lines.back(), std::regex("Client Application Trace ended \\*\\*\\* PID")))
        << lines.back();
}

std::string FirstLine(const std::string &text)
{
    // Without a line break, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

TEST_F(ClientTrace, FilesAlternateAtTheLimit)
{
    fs::create_directories(root + "/trace.d");
    const std::string primary = root + "/trace.d/TRACE", alternate = root + "/trace.d/TRACE.$$$";
    const std::string continuedIn = "Client Application Trace continued in \"";
    const std::string continuedFrom = "Client Application Trace continued from \"";

    // One crossing: the primary ends naming the alternate, which starts naming the primary.
    ProbeResult p = Probe({{"DA_TRACE", "trace.d/TRACE"}, {"DA_TRACE_LIMIT", "2000"}}, {"lines", "15", "100"});
    ASSERT_EQ(p.status, 0);
    std::string a = ReadHost(primary), b = ReadHost(alternate);
    EXPECT_NE(FirstLine(a).find("Trace started"), std::string::npos);
    // The "continued in" line has no line break after it, so it is whatever follows the last one
    // in the file.
    EXPECT_NE(a.substr(a.rfind('\n') + 1).find(continuedIn + alternate + "\""), std::string::npos) << a;
    EXPECT_NE(FirstLine(b).find(continuedFrom + primary + "\""), std::string::npos) << FirstLine(b);
    EXPECT_NE(b.find("TID  Time         Trace data"), std::string::npos);
    EXPECT_NE(b.find("line0015"), std::string::npos);
    // The margin over 2000 leaves room for the line that crosses the limit and for the closing
    // line.
    EXPECT_LT(a.size(), 2300u);
    EXPECT_EQ(ModeOf(alternate), 0600u);

    // Two crossings: back to the primary, truncated.
    p = Probe({{"DA_TRACE", "trace.d/TRACE"}, {"DA_TRACE_LIMIT", "2000"}}, {"lines", "30", "100"});
    ASSERT_EQ(p.status, 0);
    a = ReadHost(primary);
    b = ReadHost(alternate);
    EXPECT_NE(FirstLine(a).find(continuedFrom + alternate + "\""), std::string::npos) << FirstLine(a);
    // The primary was emptied on the way back, so its first heading is gone and it opens by naming
    // the alternate.
    EXPECT_EQ(a.find("Trace started"), std::string::npos);
    EXPECT_NE(a.find("line0030"), std::string::npos);
    EXPECT_NE(b.find(continuedIn + primary + "\""), std::string::npos);
    EXPECT_LT(a.size(), 2300u);
    EXPECT_LT(b.size(), 2300u);
}

TEST_F(ClientTrace, LimitThatIsNoPositiveNumberIsTheDefault)
{
    // "12x" begins with digits but is refused as a whole, not read as 12.
    for (const char *limit : {"0", "-5", "x", "12x", ""}) {
        // Cleared for each limit, so an alternate file found afterwards comes from this run.
        fs::remove(root + "/L.$$$");
        ProbeResult p = Probe({{"DA_TRACE", "L.TRC"}, {"DA_TRACE_LIMIT", limit}}, {"lines", "40", "100"});
        ASSERT_EQ(p.status, 0);
        EXPECT_FALSE(fs::exists(root + "/L.$$$")) << "4 000 bytes switched with the limit " << limit;
        std::string trace = ReadHost(root + "/L.TRC");
        EXPECT_NE(trace.find("line0040"), std::string::npos);
        EXPECT_NE(trace.find("DA_TRACE_LIMIT \"" + std::string(limit) +
                             "\" is not a positive number; the limit is "
                             "1024000 bytes."),
                  std::string::npos)
            << "the bad value is logged in the trace";
    }
    // The counterpart: the same 4000 bytes of text do switch files at 3000, so the runs above
    // stayed in one file because of the default and not for want of text.
    ProbeResult p = Probe({{"DA_TRACE", "L.TRC"}, {"DA_TRACE_LIMIT", "3000"}}, {"lines", "40", "100"});
    ASSERT_EQ(p.status, 0);
    EXPECT_TRUE(fs::exists(root + "/L.$$$")) << "a limit that is a number is taken";
}

TEST_F(ClientTrace, AlternateThatCannotBeCreatedLeavesThePrimaryAlone)
{
    fs::create_directories(root + "/A.$$$"); // a folder where the alternate file would go
    ProbeResult p = Probe({{"DA_TRACE", "A.TRC"}, {"DA_TRACE_LIMIT", "2000"}}, {"lines", "50", "100"});
    ASSERT_EQ(p.status, 0);
    EXPECT_TRUE(fs::is_directory(root + "/A.$$$"));
    std::string a = ReadHost(root + "/A.TRC");
    // With no alternate to go to, the trace starts over in the same file, so the heading names
    // A.TRC itself as the one it continues from.
    EXPECT_NE(FirstLine(a).find("continued from \"" + root + "/A.TRC\""), std::string::npos) << FirstLine(a);
    EXPECT_NE(a.find("line0050"), std::string::npos);
    // The 50 lines hold 5000 bytes of text, so staying under 2300 shows that the limit still holds
    // without an alternate.
    EXPECT_LT(a.size(), 2300u);
}

TEST_F(ClientTrace, FailedWriteTurnsTracingOff)
{
    // The limit of 400 makes a write fail among the first twenty lines. It is lifted before "mode"
    // and the last five lines, so mode 0 and the short file come from tracing being off and not
    // from writes that still fail.
    ProbeResult p = Probe({{"DA_TRACE", "full.trc"}},
                          {"fsize", "400", "lines", "20", "100", "fsize", "0", "mode", "lines", "5", "100"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(Mode(p.out), 0u);
    EXPECT_LE(ReadHost(root + "/full.trc").size(), 400u) << "nothing written after the failure";
}

TEST_F(ClientTrace, TraceFileNeverFollowsALink)
{
    std::string elsewhere = root + "/elsewhere";
    WriteHost(elsewhere, "untouched");
    // The target exists and can be written, so opening the trace file through the link would
    // succeed. The open has to refuse the link itself.
    fs::create_symlink(elsewhere, root + "/link.trc");
    ProbeResult p = Probe({{"DA_TRACE", "link.trc"}}, {"mode", "calls", "3"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(Mode(p.out), 0u) << "the file could not be opened: tracing is off";
    EXPECT_EQ(ReadHost(elsewhere), "untouched");
}

} // namespace
