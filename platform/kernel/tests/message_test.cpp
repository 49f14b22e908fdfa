// Message files: DosGetMessage over KQZKT.MSG (compiled from kqzkt.txt into
// the build's root) and over files the tests compile with kqzmsgc.
#include "fixture.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks DosGetMessage by the codes and texts that Get brings back, from the build's KQZKT.MSG,
// from files compiled during the test and from copies damaged on purpose. Compile runs kqzmsgc
// through DosExecPgm for sources that should pass; CompileCapturing spawns it directly so that its
// error output can be read. Files are written under the fresh root, where a bare file name is
// looked up before the build's own. As files already read are kept by path, several tests depend
// on which path is used and in what order.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are in place when this returns.
void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Got {
    APIRET rc;
    std::string text;
};

// Asks for one message and checks the buffer's bounds as well: the extra byte past cbBuf must
// still be '#' afterwards. The text is taken by the returned length, not up to a terminator.
Got Get(ULONG number, std::vector<const char *> inserts = {}, const char *file = "KQZKT.MSG", ULONG cbBuf = 512)
{
    std::vector<char> buf(cbBuf + 1, '#');
    // Larger than the buffers used here, so a call that leaves the length unset is caught by the
    // check below.
    ULONG cb = 12345;
    APIRET rc = DosGetMessage(inserts.data(), static_cast<ULONG>(inserts.size()), buf.data(), cbBuf, number, file, &cb);
    if (cb > cbBuf || buf[cbBuf] != '#')
        return {rc, "<written past the buffer>"};
    return {rc, std::string(buf.data(), cb)};
}

class MessageTest : public FreshRoot {
protected:
    // Compiles source text with kqzmsgc, started through DosExecPgm.
    ULONG Compile(const std::string &source, const std::string &output)
    {
        // The source is named after the output: KEPT.MSG is compiled from KEPT.txt in the root.
        const std::string src = root + "/" + fs::path(output).stem().string() + ".txt";
        WriteFile(src, source);
        const char *const argv[] = {src.c_str(), output.c_str(), nullptr};
        RESULTCODES res{};
        char failed[256];
        // Results from 1000 up mean the compiler did not run to a normal end, which keeps them
        // apart from its own exit status.
        if (DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv, nullptr, &res, KQZKT_MSGC) != NO_ERROR)
            return 1000;
        // The compiler is a tool of the build, not a program of the layer.
        return res.codeTerminate == TC_EXIT_UNCARRIED ? res.codeResult : 1000 + res.codeResult;
    }

    // Runs kqzmsgc on a source and gives its exit status and what it wrote to stderr.
    std::pair<int, std::string> CompileCapturing(const std::string &source, const std::string &output)
    {
        const std::string src = root + "/bad.txt", err = root + "/stderr";
        WriteFile(src, source);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Redirects descriptor 2 in the spawned process only; the test's own stderr stays as it
        // is.
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char *argv[] = {KQZKT_MSGC, src.c_str(), output.c_str(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawn(&pid, KQZKT_MSGC, &fa, nullptr, const_cast<char *const *>(argv), environ);
        // Released before rc is looked at, so a failed spawn frees it too.
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return {-1, strerror(rc)};
        // A braced list is evaluated from left to right, so the error file is read only after the
        // compiler has ended.
        return {WaitChild(pid), ReadFile(err)};
    }
};

TEST_F(MessageTest, InsertsAndTypesShapeTheText)
{
    struct Case {
        ULONG number;
        std::vector<const char *> inserts;
        std::string text;
    };
    // Inserts that are not given stay as written, while a null one is replaced by nothing: message
    // 100 with one insert keeps "A%2", and with a null second insert reads "A". The E and W
    // messages here carry their identifier in front of the text, the others do not, and the
    // prompt, number 6, ends without a line break.
    const Case cases[] = {
        {1,
         {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"},
         "KQZ0001E: Inserts one two three four five six seven eight nine end.\r\n"},
        {1, {}, "KQZ0001E: Inserts %1 %2 %3 %4 %5 %6 %7 %8 %9 end.\r\n"},
        {2, {"disk"}, "KQZ0002W: Warning about disk.\r\n"},
        {3, {"X"}, "Information line one\nline two X\n   indented line three\r\n"},
        {5, {}, "Help text.\r\n"},
        {6, {"Go on"}, "Prompt Go on?"},
        {7, {}, ""},
        {100, {"A"}, "KQZ0100E: Percent %% and %0 and A%2 stay.\r\n"},
        {100, {"A", nullptr}, "KQZ0100E: Percent %% and %0 and A stay.\r\n"},
        {9999, {}, "Last.\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        Got got = Get(c.number, c.inserts);
        EXPECT_EQ(got.rc, NO_ERROR);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST_F(MessageTest, MissingNumberGivesNoFormat)
{
    // 0 lies below the numbers in use, 4 and 101 fall in gaps between them, and 10000 is past the
    // last, 9999.
    for (ULONG number : {0u, 4u, 101u, 10000u}) {
        Got got = Get(number);
        EXPECT_EQ(got.rc, ERROR_MR_MID_NOT_FOUND);
        EXPECT_EQ(got.text, "**NOFORMAT**");
    }
    // The placeholder obeys the buffer's size too: 5 of its 12 characters fit.
    Got cut = Get(4, {}, "KQZKT.MSG", 5);
    EXPECT_EQ(cut.rc, ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(cut.text, "**NOF");
}

TEST_F(MessageTest, TextIsCutToTheBuffer)
{
    // "KQZ0002W: " is exactly 10 characters, so the cut falls just before the text. A cut message
    // still counts as success.
    Got got = Get(2, {"disk"}, "KQZKT.MSG", 10);
    EXPECT_EQ(got.rc, NO_ERROR);
    EXPECT_EQ(got.text, "KQZ0002W: ");
    got = Get(2, {"disk"}, "KQZKT.MSG", 0);
    EXPECT_EQ(got.rc, NO_ERROR);
    EXPECT_EQ(got.text, "");
}

TEST_F(MessageTest, BadRequests)
{
    // Nine inserts, %1 to %9, are the most a message takes; a tenth is refused.
    std::vector<const char *> ten(10, "x");
    EXPECT_EQ(Get(1, ten).rc, ERROR_MR_INV_IVCOUNT);
    EXPECT_EQ(Get(1, {}, "KQZNOSUCH.MSG").rc, ERROR_FILE_NOT_FOUND);
    const std::string path = root + "/nosuch/KQZKT.MSG";
    EXPECT_EQ(Get(1, {}, path.c_str()).rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(1, {}, root.c_str()).rc, ERROR_MR_UN_ACC_MSGF); // a folder
}

TEST_F(MessageTest, DamagedFilesAreRefused)
{
    char found[4096];
    ASSERT_EQ(KqzFindRootFile("", "KQZKT.MSG", found, sizeof found), NO_ERROR);
    const std::string good = ReadFile(found);
    // The patches below reach up to byte 51, so the file must be longer than that for them to stay
    // inside it.
    ASSERT_GT(good.size(), 64u);
    // Gives a copy with bytes overwritten from the given place on. The length stays the same, so a
    // refusal comes from the changed field and not from the file's size.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string s = good;
        for (uint8_t b : bytes)
            s[at++] = static_cast<char>(b);
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
    };
    // By the places patched here, a 32-byte header is followed by entries of 16 bytes: the first
    // entry's text offset is at 36 and its type at 44, and the second entry's number is at 48.
    // Numbers are stored low byte first, so {1, 0, 0, 0} is 1.
    const Case cases[] = {
        {"empty", ""},
        {"text", "KQZ\nKQZ0001E: source, not compiled\n"},
        {"short header", good.substr(0, 20)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"magic", with(0, {'X'})},
        {"version", with(8, {2})},
        {"count", with(16, {0xFF, 0xFF, 0, 0})},
        {"text offset", with(24, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"first text offset", with(32 + 4, {0xFF, 0xFF, 0xFF, 0})},
        {"first type", with(32 + 12, {'Z'})},
        {"order", with(32 + 16, {1, 0, 0, 0})}, // second number equals the first
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a path of its own, so nothing kept from an earlier file can answer for
        // it. The name is passed bare, yet the text must give the full path at which it was found.
        const std::string name = "BAD" + std::to_string(n++) + ".MSG";
        WriteFile(root + "/" + name, c.bytes);
        const Got got = Get(1, {}, name.c_str());
        EXPECT_EQ(got.rc, ERROR_MR_INV_MSGF_FORMAT);
        // The caller's buffer says which file is damaged.
        EXPECT_EQ(got.text, "The message file " + root + "/" + name + " is damaged.\r\n");
    }
}

// A FIFO or device named as a message file is refused at once, never
// waited on; a file larger than any message file is damaged, not read whole.
TEST_F(MessageTest, OnlyRegularFilesOfABoundedSizeAreRead)
{
    const std::string fifo = root + "/FIFO.MSG", huge = root + "/HUGE.MSG";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(huge, std::ios::binary);
        // One byte written at offset 67108863 makes the file 64 MiB long without filling in the
        // rest.
        out.seekp((64 << 20) - 1);
        out.put('x');
    }
    // In a child that an alarm ends: a reader that waits fails the test, not the run.
    pid_t child = ForkChild([&] {
        alarm(5);
        // Nobody opens the FIFO for writing, so an ordinary blocking open would sit here until the
        // alarm.
        Got got = Get(1, {}, fifo.c_str());
        if (got.rc != ERROR_MR_UN_ACC_MSGF || got.text != "The message file " + fifo + " cannot be read.\r\n")
            return 1;
        if (Get(1, {}, "/dev/zero").rc != ERROR_MR_UN_ACC_MSGF)
            return 2;
        got = Get(1, {}, huge.c_str());
        if (got.rc != ERROR_MR_INV_MSGF_FORMAT || got.text != "The message file " + huge + " is damaged.\r\n")
            return 3;
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
}

// Files are kept read for the paths used last only. A file changed in place
// with its time put back is still served from what was kept while kept, and
// read again once enough other paths have pushed it out.
TEST_F(MessageTest, TheFilesKeptReadAreBounded)
{
    const std::string kept = root + "/KEPT.MSG";
    ASSERT_EQ(Compile("ABC\nABC0001I: AAAA\n", kept), 0u);
    const std::string before = ReadFile(kept);
    // This first read puts the file among those kept; the rewrite has to come after it.
    EXPECT_EQ(Get(1, {}, kept.c_str()).text, "AAAA\r\n");
    struct stat st;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    // Changes four bytes to four others without truncating, so the size stays the same and the
    // file is not replaced by a new one. The stream closes before the times are put back, as a
    // later write would set them anew.
    auto rewrite = [&] {
        std::string changed = before;
        changed.replace(changed.find("AAAA"), 4, "BBBB");
        std::fstream(kept, std::ios::binary | std::ios::in | std::ios::out) << changed;
        const timespec times[2] = {st.st_atim, st.st_mtim};
        return utimensat(AT_FDCWD, kept.c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(rewrite());
    EXPECT_EQ(Get(1, {}, kept.c_str()).text, "AAAA\r\n"); // kept

    char found[4096];
    ASSERT_EQ(KqzFindRootFile("", "KQZKT.MSG", found, sizeof found), NO_ERROR);
    // Hard links give one good file 200 different paths, and each path counts as another file
    // read. They need the root and the file found to be on the same file system.
    for (int i = 0; i < 200; ++i) {
        const std::string other = root + "/OTHER" + std::to_string(i) + ".MSG";
        ASSERT_EQ(link(found, other.c_str()), 0);
        ASSERT_EQ(Get(1, {}, other.c_str()).rc, NO_ERROR);
    }
    EXPECT_EQ(Get(1, {}, kept.c_str()).text, "BBBB\r\n"); // pushed out, read again
}

TEST_F(MessageTest, RootFileComesBeforeTheBuildsAndChangesAreSeen)
{
    ASSERT_EQ(Compile("KQZ\nKQZ0001E: From the root.\n", root + "/KQZKT.MSG"), 0u);
    EXPECT_EQ(Get(1).text, "KQZ0001E: From the root.\r\n");
    // The build's file has a number 2, but the root's file hides it as a whole: the two are not
    // merged number by number.
    EXPECT_EQ(Get(2).rc, ERROR_MR_MID_NOT_FOUND);

    const std::string path = root + "/CHANGING.MSG";
    ASSERT_EQ(Compile("ABC\nABC0010I: first\n", path), 0u);
    EXPECT_EQ(Get(10, {}, path.c_str()).text, "first\r\n");
    ASSERT_EQ(Compile("ABC\nABC0010W: second %1\n", path), 0u);
    EXPECT_EQ(Get(10, {"go"}, path.c_str()).text, "ABC0010W: second go\r\n");
}

TEST_F(MessageTest, CompilerReadsCommentsAndContinuations)
{
    const std::string path = root + "/SOURCE.MSG";
    // Covers CR LF line ends, a comment dropped from the middle of a message, and blank lines
    // dropped from its end. A line that starts with the prefix but has no number after it
    // continues the message, and the blank missing after a colon is supplied in the output.
    ASSERT_EQ(Compile("; leading comment\r\n"
                      "XYZ\r\n"
                      "XYZ0002I: one\r\n"
                      "; a comment inside\r\n"
                      "two\r\n"
                      "XYZ is not a number line\r\n"
                      "\r\n"
                      "\r\n"
                      "XYZ0010E:no blank after the colon\r\n",
                      path),
              0u);
    EXPECT_EQ(Get(2, {}, path.c_str()).text, "one\ntwo\nXYZ is not a number line\r\n");
    EXPECT_EQ(Get(10, {}, path.c_str()).text, "XYZ0010E: no blank after the colon\r\n");
}

TEST_F(MessageTest, NumbersFromTenThousandTakeFiveDigits)
{
    const std::string path = root + "/FIVE.MSG";
    ASSERT_EQ(Compile("XYZ\n"
                      "XYZ9999I: four\n"
                      "XYZ10000E: five %1\n"
                      "XYZ20826I: close?\n"
                      "XYZ99999W: last\n",
                      path),
              0u);
    // 2082 must not be found: XYZ20826I is number 20826 with type I, not number 2082 followed by a
    // 6.
    struct Case {
        ULONG number;
        std::string text;
    } cases[] = {
        {9999, "four\r\n"},     {10000, "XYZ10000E: five x\r\n"}, {20826, "close?\r\n"}, {99999, "XYZ99999W: last\r\n"},
        {2082, "**NOFORMAT**"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Get(c.number, {"x"}, path.c_str()).text, c.text);
    }
}

TEST_F(MessageTest, CompilerRejectsBadSources)
{
    struct Case {
        std::string source;
        int line;
        std::string reason; // part of the message
    };
    // Lines are counted from 1 and point at the offending line, so the duplicate in the second
    // case is reported at 4, after the continuation line. At most five digits are read as the
    // number, which is why 123456 is refused for its type '6'.
    const Case cases[] = {
        {"KQZ\nKQZ0002E: b\nKQZ0001E: a\n", 3, "out of order"},
        {"KQZ\nKQZ0001E: a\nmore\nKQZ0001I: b\n", 4, "duplicate"},
        {"KQZ\nKQZ0001X: a\n", 2, "bad type 'X'"},
        {"KQZ\nKQZ0001e: a\n", 2, "bad type 'e'"},
        {"KQZ\nKQZ0001\n", 2, "no type letter"},
        {"KQZ\nKQZ0001E a\n", 2, "':' must follow"},
        {"KQZ\n\nstray text\nKQZ0001E: a\n", 3, "before the first message"},
        {"Kq\nKQZ0001E: a\n", 1, "prefix"},
        {"KQZZ\n", 1, "prefix"},
        {"", 1, "no component prefix"},
        {"KQZ\nKQZ0001?: text\n", 2, "type ?"},
        {"KQZ\nKQZ0001?:\nmore text\n", 3, "type ?"},
        {"KQZ\nKQZ01234E: a\n", 2, "must not start with 0"},
        {"KQZ\nKQZ123456E: a\n", 2, "bad type '6'"},
        {"KQZ\nKQZ10000E: a\nKQZ9999E: b\n", 3, "out of order"},
    };
    // Shared by all the cases; as each must leave it absent, no output of an earlier case can blur
    // a later check.
    const std::string out = root + "/OUT.MSG";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        auto [status, err] = CompileCapturing(c.source, out);
        EXPECT_EQ(status, 1);
        const std::string where = root + "/bad.txt:" + std::to_string(c.line) + ": ";
        // A match at position 0 means the error output begins with the file and line, not merely
        // that it contains them.
        EXPECT_EQ(err.rfind(where, 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
