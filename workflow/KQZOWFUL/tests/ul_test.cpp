// The INI store, the daily log, the logon file and the request block's
// layout, in one process under a root of its own.
#include "kqzowful.h"
#include "wfcore.h"
#include "wfrewrite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::wf;

namespace {

// Checks the parsers directly and the log, INI and logon calls through real files under a
// temporary root. Root() makes that folder once and sets KQZROOT, so a test that reaches the file
// system calls it before the library. Tests on the INI and log use the WorkflowIni fixture, whose
// Ini() writes a file and makes the library forget the previous one. All of this runs in one
// process, so shared settings and the open log pass from test to test unless they are reset.
fs::path Root()
{
    static const fs::path root = [] {
        char tmpl[] = "/tmp/kqzwfulXXXXXX";
        fs::path p = mkdtemp(tmpl);
        setenv("KQZROOT", p.c_str(), 1);
        return p;
    }();
    return root;
}

// The root goes when the tests end.
class RootCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The log is closed before its folder is removed.
        CLOSELOG();
        std::error_code ec;
        // The error_code form reports a failure without throwing, so cleanup cannot end the run
        // with an exception.
        fs::remove_all(Root(), ec);
    }
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const auto *g_cleanup = ::testing::AddGlobalTestEnvironment(new RootCleanup);

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// comparison.
std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test its own INI text, an empty log folder and the real clock, and undoes the shared
// settings afterwards.
class WorkflowIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root();
        fs::remove_all(Root() / "LOG");
        ini_ = Root() / "KQZOWF.INI";
        setenv("KQZOWFINIFILE", ini_.c_str(), 1);
        KqzWfSetLogClock(nullptr);
    }
    void TearDown() override
    {
        KqzWfSetLogClock(nullptr);
        // Also closes the log, so the next test does not go on writing to a file this one opened.
        KqzWfReloadIni();
    }
    void Ini(const std::string &text)
    {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the reload lets it be read.
        std::ofstream(ini_, std::ios::trunc) << text;
        KqzWfReloadIni();
    }
    std::string Lookup(const char *key, uint32_t *rc = nullptr)
    {
        const char *v = reinterpret_cast<const char *>(1);
        uint32_t r = SEARCHINI(key, &v);
        if (rc)
            *rc = r;
        return v ? v : "<none>";
    }
    fs::path ini_;
};

struct LookupCase {
    const char *ini, *key;
    uint32_t rc;
    const char *value;
};

// Covers spaces around '=', letter case, whole-key matching, duplicates, comments, empty values,
// '\r' and a line without '='.
TEST_F(WorkflowIni, LookupsFollowTheStore)
{
    const LookupCase cases[] = {
        {"  Logging   =   1  \n", "Logging", 0, "1  "},
        {"Logging=1\n", "logging", 0, "1"},
        {"LogFilePath=/x\n", "Log", 917, "<none>"},
        {"UserId=FIRST\nUserId=SECOND\n", "userid", 0, "FIRST"},
        {"; a note\n\n   \nKey=\n", "Key", 0, ""},
        {"Key=a=b\r\n", "Key", 0, "a=b"},
        {"Key\n", "Key", 910, "<none>"},
    };
    for (const LookupCase &c : cases) {
        // Each case reloads, so the bad line gives the 910 of a first reading and not the 900 of a
        // repeated one.
        Ini(c.ini);
        uint32_t rc = 0;
        EXPECT_EQ(Lookup(c.key, &rc), c.value) << c.ini;
        EXPECT_EQ(rc, c.rc) << c.ini;
    }
}

TEST_F(WorkflowIni, ABadOrMissingFileFailsOnceThenEveryLookupIs900)
{
    // The K's are cut after 255 characters, and that piece has no '=', so parsing stops with 910.
    // The good entry before it is in the store, yet the lookup fails because the INI counts as a
    // whole.
    Ini("Good=1\n" + std::string(300, 'K') + "=v\n");
    uint32_t rc = 0;
    Lookup("Good", &rc);
    EXPECT_EQ(rc, 910u) << "the rest of a long line is a line without '='";
    Lookup("Good", &rc);
    EXPECT_EQ(rc, 900u);

    fs::remove(ini_);
    // Without the reload the remembered failure would answer 900, and the missing file would not
    // be noticed.
    KqzWfReloadIni();
    Lookup("Good", &rc);
    EXPECT_EQ(rc, 911u);
    Lookup("Good", &rc);
    EXPECT_EQ(rc, 900u);
    // The log is still written, to the root's LOG, and says why.
    ASSERT_EQ(STORELOG(0, 0, WF_LOG_MISC, 0, "", "", "", "TEST", "", "after"), 0u);
    CLOSELOG();
    bool found = false;
    // The real clock names the file here, so the test searches the whole folder instead of working
    // out today's name.
    for (auto &e : fs::directory_iterator(Root() / "LOG"))
        found =
            found || Slurp(e.path()).find("Couldn't load INI file name [" + ini_.string() + "]") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(WorkflowIni, TheStoreKeepsWhatFitsItsLimit)
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        char line[32];
        // In the store each line takes 21 bytes, as the newline gives way to a NUL.
        std::snprintf(line, sizeof line, "K%03d=%015d\n", i, i); // 20 characters
        text += line;
    }
    IniParse p = ParseIni(text);
    ASSERT_EQ(p.rc, 0u);
    // Reading stops once 3840 bytes are in use: 183 entries of 21 bytes.
    EXPECT_EQ(p.used, 183u * 21u);
    // Numbering starts at 0, so K182 is the 183rd entry. It is admitted at 182 * 21 = 3822 bytes
    // used; at 3843 the limit stops K183.
    EXPECT_TRUE(FindIni(p.store.data(), p.store.size(), "K182"));
    EXPECT_FALSE(FindIni(p.store.data(), p.store.size(), "K183"));
}

TEST(WorkflowLogMode, FromTheFirstCharacter)
{
    struct {
        const char *value;
        bool file, forward;
    } cases[] = {{"1", true, false},  {"2", false, true}, {"3", true, true},
                 {"0", false, false}, {"", false, false}, {"x", false, false}};
    for (auto &c : cases) {
        LogMode m = LogModeFrom(c.value);
        EXPECT_EQ(m.file, c.file) << c.value;
        EXPECT_EQ(m.forward, c.forward) << c.value;
    }
}

// The time TestClock() hands to the log; a test sets it before each record.
WFLOGTIME g_now;
void TestClock(WFLOGTIME *t)
{
    *t = g_now;
}

TEST_F(WorkflowIni, TheDailyLogFollowsTheDateAndTheMode)
{
    Ini("Logging=1\n");
    KqzWfSetLogClock(TestClock);
    g_now = {12, 31, 23, 59, 59, 99};
    ASSERT_EQ(STORELOG(5, -2, WF_LOG_CALL, 0xA3, "", "", "", "QHLTEST", "ZarUdiX", "late"), 0u);
    // The file of 31 December is still open at this point, so this record makes Append() close it
    // and open the next day's.
    g_now = {1, 1, 0, 0, 0, 1};
    ASSERT_EQ(STORELOG(0, 0, WF_LOG_MISC, 0xA3, "", "", "", "QHLTEST", "", "Entry."), 0u);
    CLOSELOG();
    const std::string old = Slurp(Root() / "LOG" / "QDQM1231.LOG");
    const std::string next = Slurp(Root() / "LOG" / "QDQM0101.LOG");
    EXPECT_NE(old.find("Successfully loaded INI file name [" + ini_.string() + "]"), std::string::npos) << old;
    EXPECT_NE(old.find("23.59.59.99 CALL 00A3 rc=5,-2 QHLTEST(ZarUdiX);late\n"), std::string::npos) << old;
    // Compared as a whole: the notice went into the first file and must not come again when the
    // date changes.
    EXPECT_EQ(next, "00.00.00.01 MISC 00A3 rc=0,0 QHLTEST();Entry.\n");
    EXPECT_EQ(fs::status(Root() / "LOG" / "QDQM0101.LOG").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The reload inside Ini() closes the open log; a record after the folder's removal would
    // otherwise still go to the old descriptor.
    Ini("Logging=2\n");
    fs::remove_all(Root() / "LOG");
    // Mode 2 only forwards, so the call reports 900 and must not create a file, which the next
    // line checks. The test clock still stands at 1 January, hence the name.
    EXPECT_EQ(STORELOG(0, 0, WF_LOG_MISC, 0, "", "", "", "QHLTEST", "", "nothing"), 900u);
    EXPECT_FALSE(fs::exists(Root() / "LOG" / "QDQM0101.LOG"));
}

TEST(WorkflowLogRecord, IsCutAndNamesItsKind)
{
    // The id is padded to four hex digits here, while the longer one below is printed in full with
    // the word for an unknown kind.
    EXPECT_EQ(RecordText(31000, 0x1F, 0, 0, "F", "A", "m"), "STRT 001F rc=0,0 F(A);m");
    EXPECT_EQ(RecordText(1, 0x12345, -1, 7, "F", "", "m"), "UNKN 12345 rc=-1,7 F();m");
    EXPECT_EQ(RecordText(31099, 1, 0, 0, "F", "", std::string(600, 'x')).size(), kRecordTextMax);
}

uint32_t g_draw;
// Returns the same number for every draw, so the filler is constant and the step is known.
uint32_t FixedDraw()
{
    return g_draw;
}

TEST(WorkflowLogonFile, KeepsAtMostEightCharacters)
{
    // The steps are the two ends of the range, 4 and 25, and one between them. The byte 0xFF plus
    // the length 2 wraps to 0x01, so the third case shows that decoding undoes the wrap.
    struct {
        const char *password, *readBack;
        uint32_t step;
    } cases[] = {{"ABCDEFGHIJ", "ABCDEFGH", 4}, {"", "", 25}, {"p\xff", "p\xff", 13}};
    for (auto &c : cases) {
        g_draw = c.step - 4; // the step is drawn from 4 up
        auto file = EncodeLogonFile(c.password, FixedDraw);
        EXPECT_EQ(file[2], c.step);
        EXPECT_EQ(file[c.step - 1], std::string(c.readBack).size()) << "the length byte";
        LogonRead r = DecodeLogonFile(file);
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.password, c.readBack);
    }
    // Cut short of the password's last character.
    g_draw = 20; // step 24: the 8th character at byte 9 * 24
    auto file = EncodeLogonFile("ABCDEFGH", FixedDraw);
    // The first 100 bytes still hold the step, the length and the characters at 48, 72 and 96; the
    // fourth, at 120, is missing.
    EXPECT_EQ(DecodeLogonFile(std::span(file).first(100)).rc, 912u);
    // A length byte above 8 counts as 8.
    file[24 - 1] = 200;
    EXPECT_EQ(DecodeLogonFile(file).password.size(), 8u);
}

TEST(WorkflowLogonFile, IsTheOwnersAloneAndNamedOnlyByAUserId)
{
    Root();
    char pw[16] = "SECRET12345";
    // Eleven characters go in and the first eight are kept, as the read back below shows.
    ASSERT_EQ(ProcessLogonFile("U1", pw, 1), 0u);
    const fs::path file = Root() / "U1.LGN";
    EXPECT_EQ(fs::file_size(file), 256u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Eight characters and the NUL are the most a read writes. The old content shows that the
    // buffer is really replaced.
    char back[9] = "x";
    ASSERT_EQ(ProcessLogonFile("U1", back, 0), 0u);
    EXPECT_STREQ(back, "SECRET12");

    fs::permissions(file, fs::perms::group_read, fs::perm_options::add);
    EXPECT_EQ(ProcessLogonFile("U1", back, 0), 911u) << "a file others may read is refused";
    // Taken back before the next check, or the refusal for permissions would hide the code for a
    // short file.
    fs::permissions(file, fs::perms::group_read, fs::perm_options::remove);
    // The step at position 3 survives the cut. Whatever step was drawn, the eighth character would
    // be at position 36 or later, so the result is 912 for every draw.
    fs::resize_file(file, 10);
    EXPECT_EQ(ProcessLogonFile("U1", back, 0), 912u);
    EXPECT_EQ(ProcessLogonFile("../U1", pw, 1), 911u);
    EXPECT_EQ(ProcessLogonFile("TOOLONGID", pw, 1), 911u);
    EXPECT_EQ(ProcessLogonFile("NOFILE", back, 0), 911u);
}

// Calls refused before anything is looked at: no queue is opened, no broker started.
TEST(WorkflowServiceCall, RefusesBadNamesAndPointersBeforeSending)
{
    Root();
    char out[9];
    uint32_t cb = sizeof out, src = 5;
    // Each is one character too long: the request block's fields of 9 and 29 bytes include the
    // NUL.
    const std::string longName(9, 'N'), longFunction(29, 'F');
    struct {
        const char *broker, *service, *function;
        void *output;
        uint32_t rc;
    } cases[] = {
        {"KQZOWFBK", longName.c_str(), "F", out, 21},
        {longName.c_str(), "KQZOWFSV", "F", out, 21},
        {"KQZOWFBK", "KQZOWFSV", longFunction.c_str(), out, 21},
        {"OTHER", "KQZOWFSV", "F", out, 20},
        {"KQZOWFBK", nullptr, "F", out, 902},
        {"KQZOWFBK", "KQZOWFSV", "F", nullptr, 902},
    };
    for (auto &c : cases) {
        cb = sizeof out;
        // Set to a non-zero value for each case, so the 0 expected after the call must have been
        // put there by the call itself.
        src = 5;
        EXPECT_EQ(SbmCallService(c.broker, c.service, c.function, nullptr, 0, c.output, &cb, &src, 100), c.rc)
            << c.broker << " " << (c.service ? c.service : "(null)") << " " << c.function;
        EXPECT_EQ(src, 0u);
    }
}

TEST(WorkflowRequestBlock, HeadLayoutAndChecks)
{
    // The block holds the 67-byte head and the larger of the two sizes: 67 + 9 = 76, and 67 + 539
    // = 606.
    EXPECT_EQ(RequestBlockSize(0, 9), 76u);
    EXPECT_EQ(RequestBlockSize(539, 539), 606u);
    std::vector<uint8_t> block(RequestBlockSize(10, 20));
    RequestHead h{0x11223344, "KQZOWFBK", "KQZOWFSV", std::string(28, 'F'), 10, 20, 0, 0};
    ASSERT_TRUE(EncodeRequestHead(h, block));
    // The semaphore is stored with its lowest byte first, so 0x44 leads.
    EXPECT_EQ(block[0], 0x44);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&block[req::kFunction])), std::string(28, 'F'));
    EXPECT_EQ(block[req::kLength], 10);
    EXPECT_EQ(block[req::kCapacity], 20);
    auto back = DecodeRequestHead(block);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->function, h.function);
    EXPECT_EQ(back->capacity, 20u);

    h.function = std::string(29, 'F');
    EXPECT_FALSE(EncodeRequestHead(h, block)) << "a name longer than its field";
    // Lengths beyond the block, and names without their end inside the field.
    block[req::kLength] = 21;
    // The block has 87 - 67 = 20 data bytes, so a length of 21 reaches one byte too far.
    EXPECT_FALSE(DecodeRequestHead(block));
    // Restored, so that the next refusal comes from the name and not from the length.
    block[req::kLength] = 10;
    // Fills all nine bytes of the field and leaves no NUL in it.
    std::memset(&block[req::kService], 'S', req::kServiceField);
    EXPECT_FALSE(DecodeRequestHead(block));
    EXPECT_FALSE(DecodeRequestHead(std::span(block).first(66)));
}

} // namespace

namespace {

// Attribute numbers by name for the rewrite: "X" has a number longer than
// its reference, so references make the text grow.
uint32_t Numbers(const std::string &name, uint32_t *number)
{
    if (name == "Case")
        *number = 12;
    else if (name == "X")
        *number = 65001;
    else
        return kqz::wf::kRewriteUnclosed;
    return 0;
}

TEST(WorkflowSearchRewrite, ReferencesBecomeNumbersWithinTheArea)
{
    std::string grown;
    // Builds 51 references, 255 characters, which fit the area themselves. Each "A(X) " becomes
    // "A65001 ", two characters longer, so the result would need 357 and the rewrite ends with
    // 914.
    while (grown.size() + 5 <= 256)
        grown += "A(X) ";
    struct {
        const char *name;
        std::string criteria;
        uint32_t rc;
        std::string out, failed;
    } cases[] = {
        {"no reference goes unchanged", "A1 EQ 'x'", 0, "A1 EQ 'x'", ""},
        {"a reference", "A(Case) EQ 'Pier 4'", 0, "A12 EQ 'Pier 4'", ""},
        {"a quoted A( is a reference too", "A(Case) EQ 'A(X)'", 0, "A12 EQ 'A65001'", ""},
        {"an unknown name", "A(Case) EQ 1 AND A(Nope) EQ 2", 906, "", "Nope"},
        {"an A( without )", "A(Case EQ 1", 906, "", ""},
        {"255 characters fit the area", std::string(255, 'x'), 0, std::string(255, 'x'), ""},
        {"a text that grows beyond the area", grown, 914, "", ""},
    };
    for (auto &c : cases) {
        std::string out, failed;
        EXPECT_EQ(kqz::wf::RewriteReferences(c.criteria, 256, Numbers, &out, &failed), c.rc) << c.name;
        // After an error the output may hold the part rewritten so far, so it is compared only on
        // success.
        if (c.rc == 0) {
            EXPECT_EQ(out, c.out) << c.name;
        }
        // Checked in every case: the name is set only when the resolver refuses it, so an unclosed
        // reference leaves it empty although it shares the code 906.
        EXPECT_EQ(failed, c.failed) << c.name;
    }
}

} // namespace
