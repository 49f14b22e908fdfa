// The installer's window-free pieces: the keyword parser, the return codes
// and their texts, the level-file decoder, and the folder maker on a root's
// drive.
#include "klvoinst.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kvi::KeywordTable;

// The keyword table starts fresh for each parse, so found marks and values of one case cannot
// count as duplicates in the next.
struct Parsed {
    KeywordTable table = kvi::FreshKeywordTable();
    kvi::ParseLists lists;
};

Parsed Parse(std::vector<std::string> words)
{
    // MatchKeywords is given the program's name as word 0, as in an argument vector, so the first
    // word under test has index 1.
    words.insert(words.begin(), "KLVOINST");
    Parsed p;
    p.lists = kvi::MatchKeywords(words, p.table);
    return p;
}

// A keyword may start with a slash or a hyphen, in either case, and some have short forms such as
// "/i". The value is what follows the colon, kept as typed; "/TU:" counts as given, with an empty
// value.
TEST(KeywordParser, MatchesRowsByTheirForms)
{
    struct Case {
        const char *word;
        int row;
        const char *value; // nullptr for a switch
    } cases[] = {
        {"/i", kvi::kKwInstall, nullptr},
        {"-INST", kvi::kKwInstall, nullptr},
        {"/NOC", kvi::kKwNoCidRc, nullptr},
        {"/m", kvi::kKwModify, nullptr},
        {"/s:d:\\pkg", kvi::kKwSource, "d:\\pkg"},
        {"/SN:123", kvi::kKwSerial, "123"},
        {"/snprefix:ab", kvi::kKwSnPrefix, "ab"},
        {"/Rout:21", kvi::kKwRout, "21"},
        {"/TU:", kvi::kKwTarget, ""},
        {"/l1:x:\\log", kvi::kKwRemoteLog, "x:\\log"},
    };
    for (const Case &c : cases) {
        Parsed p = Parse({c.word});
        SCOPED_TRACE(c.word);
        EXPECT_EQ(p.lists.invalid, "");
        const kvi::Keyword &k = p.table[static_cast<size_t>(c.row)];
        EXPECT_EQ(k.found, kvi::kFoundGiven);
        EXPECT_EQ(k.argIndex, 1);
        // Switches carry no value, so only their found mark and index are checked.
        if (c.value) {
            EXPECT_EQ(k.value, c.value);
        }
    }
}

// Each rejected word is listed unchanged with a blank after it, in the order given, so "/INSTALLX"
// and "/x" make "/INSTALLX /x ". An invalid word is not counted as a duplicate as well.
TEST(KeywordParser, ListsInvalidWordsAsTyped)
{
    struct Case {
        std::vector<std::string> words;
        const char *invalid;
    } cases[] = {
        {{"/S"}, "/S "},                        // a value keyword needs its colon
        {{"INSTALL"}, "INSTALL "},              // no leading slash
        {{"/"}, "/ "},                          // too short
        {{"/INSTALLX", "/x"}, "/INSTALLX /x "}, // longer than the switch; unknown
        {{"/?"}, "/? "},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.words);
        EXPECT_EQ(p.lists.invalid, c.invalid);
        EXPECT_EQ(p.lists.duplicated, "");
    }
}

// The duplicate list names the keyword in the table's spelling and not as typed, once for each
// repeat after the first: three MT words, one of them in lower case, give "/MT: /MT: ".
TEST(KeywordParser, ReportsEachRepeatedValueKeywordButNotRepeatedSwitches)
{
    Parsed s = Parse({"/S:A:\\", "/S:B:\\"});
    EXPECT_EQ(s.lists.duplicated, "/S: ");
    EXPECT_EQ(s.table[kvi::kKwSource].value, "A:\\"); // the first one stays

    Parsed mt = Parse({"/MT:1", "/mt:2", "/MT:3"});
    EXPECT_EQ(mt.lists.duplicated, "/MT: /MT: ");

    Parsed sw = Parse({"/CSD", "/csd"});
    EXPECT_EQ(sw.lists.duplicated, "");
}

TEST(KeywordParser, RemoteLogReadAheadIsNotADuplicateOnce)
{
    std::vector<std::string> words{"KLVOINST", "/L1:a", "/L1:b"};
    // Parse would start from a fresh table; here the table has to hold the log keyword before the
    // words are matched, so MatchKeywords is called directly.
    KeywordTable table = kvi::FreshKeywordTable();
    kvi::Keyword &l1 = table[kvi::kKwRemoteLog];
    l1.found = kvi::kFoundGiven;
    l1.value = "a";
    l1.hasValue = true;
    l1.argIndex = 1;
    // Lets the matcher meet "/L1:a" once more without calling it a duplicate. The allowance is
    // used up by that word, so "/L1:b" is reported.
    l1.dupMarker = kvi::kDupNotReported;
    kvi::ParseLists lists = kvi::MatchKeywords(words, table);
    EXPECT_EQ(lists.duplicated, "/L1: "); // the second word only
}

// Several system errors share one return code, for example 3, 5, 15 and 110 all give 0x812. Only
// the low 16 bits are mapped and the high ones are kept: 0x00020005 becomes 0x00020812.
TEST(ReturnCodes, MapSystemErrors)
{
    struct Case {
        uint32_t error;
        kvi::RetCode code;
    } cases[] = {
        {0, 0},      {2, 0x800},   {18, 0x800},   {259, 0x800}, {3, 0x812},     {5, 0x812},
        {15, 0x812}, {110, 0x812}, {21, 0x1204},  {29, 0x1200}, {30, 0x1200},   {31, 0x1200},
        {32, 0x808}, {33, 0x808},  {112, 0x1208}, {87, 0x1604}, {1041, 0x1604}, {0x00020005, 0x00020812},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvi::MapReturnCode(c.error), c.code) << c.error;
}

// The numbers are padded with zeros to at least four digits and never cut, so 5 gives "SYS0005"
// and 12345 keeps all five. Hexadecimal digits are upper case.
TEST(ReturnCodes, TextsOfCodes)
{
    EXPECT_EQ(kvi::FormatSysCode(5), "SYS0005");
    EXPECT_EQ(kvi::FormatSysCode(1041), "SYS1041");
    EXPECT_EQ(kvi::FormatSysCode(0), "SYS0000");
    EXPECT_EQ(kvi::FormatSysCode(12345), "SYS12345");
    EXPECT_EQ(kvi::FormatHex4(0x1208), "1208");
    EXPECT_EQ(kvi::FormatHex4(0x812), "0812");
    EXPECT_EQ(kvi::FormatHex4(0xFE00), "FE00");
    EXPECT_EQ(kvi::SeparatorLine(), "\r\n" + std::string(52, '-') + "\r\n");
}

// A level file as the system writes one: the record at offset D.
std::vector<uint8_t> LevelFile(uint8_t major, uint8_t minor1, uint8_t minor2, const char *csd, uint8_t revision = 0,
                               size_t d = 40)
{
    // The record takes 133 bytes from offset d, so the default file has 173. The zero fill also
    // ends the text fields, which are copied below without a terminator.
    std::vector<uint8_t> f(d + 133, 0);
    f[0] = 0xFF;
    f[1] = 0xFF;
    // Only the lowest byte of the offset is written, so d has to stay below 256.
    f[33] = static_cast<uint8_t>(d);
    // Major version and first minor digit share a byte, four bits each: 1 and 2 make 0x12, which
    // with a following 0 is read as "1.20".
    f[d + 3] = static_cast<uint8_t>(major << 4 | minor1);
    f[d + 4] = minor2;
    // The title starts 16 bytes further on and is copied afterwards, so a longer csd would be
    // overwritten from there.
    std::memcpy(&f[d + 7], csd, std::strlen(csd));
    std::memcpy(&f[d + 23], "Problem reporting", 17);
    std::memcpy(&f[d + 103], "KLV0001AB", 9);
    f[d + 112] = revision;
    return f;
}

// The revision is added to the version only when it is not zero: 0 leaves "1.20", while 2 after
// 1.31 gives "1.31.2".
TEST(LevelFiles, DecodeVersionAndCsd)
{
    kvi::LevelDecode d = kvi::DecodeLevelFile(LevelFile(1, 2, 0, "XR00300"));
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.record.version, "1.20");
    EXPECT_EQ(d.record.currentCsd, "XR00300");
    EXPECT_EQ(d.record.title, "Problem reporting");
    EXPECT_EQ(d.record.component, "KLV0001AB");
    EXPECT_EQ(kvi::DecodeLevelFile(LevelFile(1, 3, 1, "XR0400", 2)).record.version, "1.31.2");
}

// Two outcomes are kept apart. A file without the signature counts as no level file, with kRcOk;
// one with the signature whose record does not fit gives kRcGeneral.
TEST(LevelFiles, BadFilesCountAsMissingOrIllFormed)
{
    std::vector<uint8_t> unsigned_ = LevelFile(1, 2, 0, "XR00300");
    unsigned_[0] = 0xFE;
    EXPECT_FALSE(kvi::DecodeLevelFile(unsigned_).found);
    EXPECT_EQ(kvi::DecodeLevelFile(unsigned_).result, kvi::kRcOk);

    // The 0xFF filling gives this file a valid signature, so it is not turned away for the lack of
    // one.
    std::vector<uint8_t> big(40000, 0xFF);
    EXPECT_FALSE(kvi::DecodeLevelFile(big).found);

    std::vector<uint8_t> shortRecord = LevelFile(1, 2, 0, "XR00300");
    // 171 bytes are left of 173, and 171 + 1 is less than 40 + 133, so the record is just too
    // short.
    shortRecord.resize(shortRecord.size() - 2); // size + 1 < D + 133
    EXPECT_EQ(kvi::DecodeLevelFile(shortRecord).result, kvi::kRcGeneral);

    std::vector<uint8_t> farRecord = LevelFile(1, 2, 0, "XR00300");
    // The offset reaches up to byte 36, which LevelFile leaves zero; setting it makes the offset
    // huge while the file keeps its size.
    farRecord[36] = 0x7F; // D far beyond the file
    EXPECT_EQ(kvi::DecodeLevelFile(farRecord).result, kvi::kRcGeneral);

    std::vector<uint8_t> exact = LevelFile(1, 2, 0, "XR00300");
    // 172 + 1 equals 40 + 133, the shortest file that is still accepted.
    exact.resize(exact.size() - 1); // size + 1 == D + 133: well formed
    EXPECT_TRUE(kvi::DecodeLevelFile(exact).found);
}

// CsdNumber passes over the letters in front and reads a decimal number that may have a blank or a
// minus sign before it: "XRA0400" gives 400 and "XR-5" gives -5. Without digits the result is 0.
TEST(LevelFiles, NumbersOfVersionsAndCsdLevels)
{
    EXPECT_DOUBLE_EQ(kvi::NumericVersion("1.20"), 1.2);
    EXPECT_LT(kvi::NumericVersion("1.10"), kvi::NumericVersion("1.20"));
    struct Case {
        const char *csd;
        long number;
    } cases[] = {{"XR00300", 300}, {"XRA0400", 400}, {"XR 12", 12}, {"XR-5", -5}, {"X", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(kvi::CsdNumber(c.csd), c.number) << c.csd;
}

// MakeDirs on drive C of a root of the test's own, its messages read from
// standard error.
class MakeDirsOnARoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/klvoinst-dirs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ / "DRIVES/C/ZYR");
        // The unnamed stream is closed at the end of the statement, so the file that blocks the
        // SYSTEM folder is complete before a test starts.
        std::ofstream(root_ / "DRIVES/C/ZYR/SYSTEM") << "a file, not a folder";
        // Makes drive C of the calls under test the folder DRIVES/C below this root, so it has to
        // be set before MakeDirs runs.
        setenv("KQZROOT", root_.c_str(), 1);
        kvi::ResetRun();
    }
    void TearDown() override
    {
        unsetenv("KQZROOT");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

TEST_F(MakeDirsOnARoot, MakesEveryMissingFolderOrSaysWhatStoodInTheWay)
{
    // The cases build on each other: the second path exists because the first call made A on the
    // way to C. The SYSTEM case fails one level above the folder asked for, so its messages name
    // first the wanted folder and then the file in the way.
    struct Case {
        const char *path;
        kvi::RetCode result;
        std::vector<std::string> shown; // in standard error, in this order
        const char *made;               // under the root, nullptr for none
    } cases[] = {
        {"C:\\ZYR\\A\\B\\C", kvi::kRcOk, {}, "DRIVES/C/ZYR/A/B/C"},
        {"C:\\ZYR\\A", kvi::kRcOk, {}, "DRIVES/C/ZYR/A"}, // already there
        {"C:\\", kvi::kRcOk, {}, nullptr},
        {"C:\\ZYR\\SYSTEM\\PRB",
         kvi::kRcAccess,
         {"KVI0008E: The directory C:\\ZYR\\SYSTEM\\PRB could not be created.\r\n",
          "KVI0007E: A file exists with the name C:\\ZYR\\SYSTEM.\r\n"},
         nullptr},
        {"", kvi::kRcInvocation, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        const kvi::RetCode rc = kvi::MakeDirs(c.path);
        // The capture ends before the first check, so that the test's own failure messages are not
        // swallowed by it.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.result);
        size_t at = 0;
        for (const std::string &s : c.shown) {
            // Each search starts where the previous text was found, so the messages have to appear
            // in the order listed and not merely somewhere in the output.
            at = err.find(s, at);
            EXPECT_NE(at, std::string::npos) << s << "\n" << err;
        }
        // A case that lists no text must be silent, which includes the empty path although it
        // returns an error.
        if (c.shown.empty()) {
            EXPECT_EQ(err, "");
        }
        if (c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(root_ / c.made));
        }
    }
    // The failed call must neither remove nor replace the file that stood in its way.
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "DRIVES/C/ZYR/SYSTEM"));
}

} // namespace
