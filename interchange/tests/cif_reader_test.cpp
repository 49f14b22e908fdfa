// The reader on the golden files (records and trace), on damaged files, and
// on the limits and forms of files that other writers make.
#include "cif_testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace ciftest;

namespace {

// Expected header text for the golden files that name no source or sink of their own. ReadAll
// renders the header record into this form, so the layout must match the test kit's output
// character for character, newline included.
const std::string kHeaderDefaults = "ccsid 850 lang 'ENU' source 'DEFAULT SOURCE TYPE' 'DEFAULT SOURCE ID' sink "
                                    "'DEFAULT SINK TYPE' 'DEFAULT SINK ID'\n";
// The first two lines of the expected unit text where a unit has no texts and one relation entry.
// Relation tags print in decimal, so 130 is 0x82, CIF_REL_CNEW.
const std::string kUnitStart = "unit more 0 lang null proc null desc null\nrel 130 member 0 null null\n";

// The name selects name.cif and, where it exists, name.trace among the golden files. The other two
// members are the exact texts that the header record and the file's single unit must render to.
struct GoldenCase {
    const char *name;
    std::string header;
    std::string unit;
};

// 127 is the longest length that fits in one length byte; 128 needs the long form. The texts case
// uses this string as it is and again with one letter added, so that both forms are read. The
// letters run A to Z and start over, ending at W for i = 126, so a shifted or shortened text shows
// up in the comparison.
std::string Repeat127()
{
    std::string s;
    for (int i = 0; i < 127; ++i)
        s.push_back(static_cast<char>('A' + i % 26));
    return s;
}

// 26 characters long, which is the len 26 expected of system value 5 in the notes_attrs case. A
// stamp of another length would need that number changed too.
const std::string kTs = "2026-12-19-10.30.00.000000";

// Builds the table at run time from the constants above. Lengths in the expected texts count the
// bytes after conversion: 'Straße' is six characters but has len 7 in both the cp850 and the cp500
// case, because ß takes two bytes in UTF-8. In the parts case the offsets leave 8 bytes between
// one part's end and the next part's start (132 + 10 = 142, then 150), and 10 before the
// 65535-byte part (150 + 65534 = 65684, then 65694).
std::vector<GoldenCase> GoldenCases()
{
    const std::string s127 = Repeat127();
    return {
        {"minimal", kHeaderDefaults,
         kUnitStart + "item parent 0 number 1 kind 2 notes 0 attrs 0 parts 0\n"
                      "item parent 1 number 2 kind 1 notes 0 attrs 0 parts 0\n"},
        {"header_defs",
         kHeaderDefaults + "attrdef 11 type 4 'ACCOUNT' 'Account number'\nattrdef 12 type 2 'NAME' ''\n"
                           "class 5 'W2 FORMS' 'Tax forms' required 11 12 optional 13\n",
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 0 parts 0\n"},
        {"notes_attrs", kHeaderDefaults,
         kUnitStart +
             "item parent 0 number 1 kind 1 notes 2 attrs 6 parts 0\n"
             " noteset 2\n"
             " note ts '" +
             kTs +
             "' user 'ALICE' desc 'memo' text 'Hello' len 5\n"
             " note ts '' user 'BOB' desc null text 'NOTE HAD NO CONTENT' len 19\n"
             " sys 14 len 2 = 500\n sys 6 len 1 = 7\n sys 3 len 4 = 'W2 A'\n sys 5 len 26 = '" +
             kTs + "'\n user 11 len 2 = 03E8\n user 12 len 5 = 536D697468\n"},
        {"wrapped", kHeaderDefaults,
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 0 parts 2\n"
                      " part len 3 at 144 seg 1 first 1\n  sys 6 len 1 = 1\n"
                      " part len 4 at 175 seg 1 first 1\n  sys 6 len 1 = 2\n"},
        {"duplicate", kHeaderDefaults,
         kUnitStart + "item parent 0 number 1 kind 2 notes 0 attrs 0 parts 0\n"
                      "item parent 1 number 2 kind 1 notes 0 attrs 0 parts 0\n"
                      "item parent 0 number 3 kind 2 notes 0 attrs 0 parts 0\n"
                      "item parent 3 number 2 kind 0 notes 0 attrs 0 parts 0\n"},
        {"filetab", kHeaderDefaults,
         kUnitStart + "item parent 0 number 0 kind 0 notes 0 attrs 0 parts 0\n"
                      "item parent 0 number 1 kind 1 notes 0 attrs 0 parts 0\n"},
        {"unit_elements", kHeaderDefaults,
         "unit more 0 lang 'DEU' proc 'RUN1' desc 'Monthly batch' ccsid 850 rtn 3\n"
         "rel 130 member 0 null null\nrel 166 member 0 'FIRST' 'SECOND'\n"
         "item parent 0 number 1 kind 1 notes 0 attrs 0 parts 0\n"},
        {"texts", kHeaderDefaults,
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 2 parts 0\n sys 3 len 127 = '" + s127 +
             "'\n sys 7 len 128 = '" + s127 + "Z'\n"},
        {"parts", kHeaderDefaults,
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 0 parts 4\n"
                      " part len 0 at 124 seg 1 first 1\n part len 10 at 132 seg 1 first 1\n"
                      " part len 65534 at 150 seg 1 first 1\n part len 65535 at 65694 seg 1 first 1\n"},
        {"cp850", "ccsid 850 lang 'DEU' source 'Bücher' 'Größe' sink 'Café' 'Señor'\n",
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 1 parts 0\n sys 3 len 7 = 'Straße'\n"},
        {"cp500", "ccsid 500 lang 'DEU' source 'Bücher' 'Größe' sink 'Café' 'Señor'\n",
         kUnitStart + "item parent 0 number 1 kind 1 notes 0 attrs 1 parts 0\n sys 3 len 7 = 'Straße'\n"},
    };
}

// Runs each test with WRITECIF as the test sets it, and restores it.
class CifReader : public ::testing::Test {
protected:
    // Cleared before the test as well as after it, because a value inherited from the environment
    // of the test run would otherwise reach tests that never set one.
    void SetUp() override { unsetenv("WRITECIF"); }
    void TearDown() override { unsetenv("WRITECIF"); }
    // GoogleTest builds a new fixture object for each test, so tests that use the same file name,
    // such as limit.cif, each work through their own TempDir.
    TempDir dir;
};

TEST_F(CifReader, GoldenFilesReadIntoTheirRecordsAndTraceTheirLines)
{
    // Must come before ReadAll, whose open call starts the trace.
    setenv("WRITECIF", "1", 1);
    for (const GoldenCase &c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path cif = dir.path / (std::string(c.name) + ".cif");
        // The reader writes its trace beside the interchange file, so the golden file is copied
        // and the trace lands in the temporary folder.
        std::filesystem::copy_file(Golden(std::string(c.name) + ".cif"), cif);
        const ReadResult r = ReadAll(cif);
        ASSERT_EQ(r.openRc, 0);
        ASSERT_EQ(r.headerRc, 0);
        ASSERT_EQ(r.unitRc, 0);
        EXPECT_EQ(r.header, c.header);
        // An assertion that ends the test, since the next line indexes the first unit.
        ASSERT_EQ(r.units.size(), 1u);
        EXPECT_EQ(r.units[0], c.unit);
        const std::filesystem::path trace = Golden(std::string(c.name) + ".trace");
        // A golden file without a .trace is checked for its records alone. Adding a .trace file is
        // enough to have its trace compared as well.
        if (std::filesystem::exists(trace)) {
            EXPECT_EQ(ReadFile(dir.path / (std::string(c.name) + ".TXT")), ReadFile(trace));
        }
    }
}

// Ties the offsets expected in the parts case to the bytes of the file itself, so that a wrong
// offset there cannot pass merely because the reader and the expected text agree.
TEST_F(CifReader, PartOffsetsNameTheFirstContentByte)
{
    const std::string bytes = ReadFile(Golden("parts.cif"));
    // The 10-byte part's content is the bytes (i * 7 + 10) & 255.
    ASSERT_GT(bytes.size(), 142u);
    // Positions 132 to 141 are read, which the size check above covers. The first byte must be 10
    // and the last 9 * 7 + 10 = 73.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[132 + i]), (i * 7 + 10) & 255);
    // The four bytes before the content are its tag and length: 04, then 82 for two length bytes,
    // then 000A for 10. Content therefore starts at 128 + 4 = 132, the offset the parts case
    // expects.
    EXPECT_EQ(bytes.substr(128, 4), Bytes({0x04, 0x82, 0x00, 0x0A}));
}

// Every proper prefix of a good file is a file cut short: some call answers
// 9414, and none reports the whole file read.
TEST_F(CifReader, AFileCutAnywhereIsRefusedAsTruncated)
{
    for (const char *name : {"minimal", "header_defs", "notes_attrs", "wrapped", "unit_elements", "filetab"}) {
        const std::string good = ReadFile(Golden(std::string(name) + ".cif"));
        // Starts at 0, the empty file, and stops one byte short of the whole, so even a missing
        // last byte of the closing zero pairs has to be noticed.
        for (size_t n = 0; n < good.size(); ++n) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            const std::filesystem::path cut = dir.path / "cut.cif";
            WriteFile(cut, good.substr(0, n));
            const ReadResult r = ReadAll(cut);
            // Takes the first failure in call order. Which call reports the cut depends on where
            // it falls, so the test accepts any of the three but no other code.
            const LONG code = r.openRc ? r.openRc : r.headerRc ? r.headerRc : r.unitRc;
            EXPECT_EQ(code, CIF_RC_TRUNCATED);
        }
    }
}

// Returns minimal.cif up to and including the 31 80 that opens the list of units, leaving out the
// 61 that starts the first one. The result ends inside that open element: a test appends its units
// and then one more 00 00 pair to close it. This depends on minimal.cif holding the sequence 31 80
// 61.
std::string HeaderBytes()
{
    const std::string full = ReadFile(Golden("minimal.cif"));
    return full.substr(0, full.find(Bytes({0x31, 0x80, 0x61})) + 2);
}

// A unit (61) with one relation entry (82 of length 0) and one document (67) numbered 1 by 44 1 1.
// The length byte 80 means indefinite, so a 00 00 pair ends each such element. The pairs here
// close the relation list, the document and the unit, but not the surrounding 31.
const std::string kMinimalUnit = Bytes({0x61, 0x80, 0xA1, 0x80, 0x82, 0, 0, 0, 0x67, 0x80, 0x44, 1, 1, 0, 0, 0, 0});

// A document whose attribute list holds one system value.
std::string DocWithValue(const std::string &value)
{
    // Five elements are opened with 80 (61, 67, 6A, 31 and A1), and the five zero pairs appended
    // after the value close them from the inside out. The value itself must therefore be complete.
    return Bytes({0x61, 0x80, 0x67, 0x80, 0x44, 1, 1, 0x6A, 0x80, 0x44, 1, 2, 0x31, 0x80, 0xA1, 0x80}) + value +
           Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// The three codes stand in call order, and a code is compared only where the calls before it got
// that far. The -1 given as header code after a failed open is never looked at. A null lastLine
// leaves the trace unchecked.
struct BadCase {
    const char *what;
    std::string bytes;
    LONG open, header, unit;
    ULONG param2;
    const char *lastLine;
};

TEST_F(CifReader, DamagedFilesAreRefusedWithTheirCodeAndTraceLine)
{
    const std::string h = HeaderBytes();
    // The shortest accepted start of a file: the outer element 60 80 and the level 01 01. The
    // level case changes the last byte to 02 and must be refused by the header call, not by the
    // open.
    const std::string level = Bytes({0x60, 0x80, 0x80, 0x02, 0x01, 0x01});
    const std::string tail = Bytes({0, 0});
    // A well-formed source: type 'T' and id 'I', both under tag 4C, then the closing pair. The
    // source cases below each break one of these points.
    const std::string source = Bytes({0xA1, 0x80, 0x4C, 1, 'T', 0x4C, 1, 'I', 0, 0});
    // Some rows fix which error wins. A first element that is not a unit answers CIF_RC_MISSING
    // even when its length, 7F, runs past the end of the file. A length of length of 85 is refused
    // as invalid although the five bytes hold just 1. The part of length 84 00 01 00 00 claims
    // 65536 bytes with a handful left, which is a truncation.
    const std::vector<BadCase> cases = {
        {"first byte", Bytes({0x61, 0x80, 0x80, 0x02}), CIF_RC_NOT_CIF, -1, 0, 0, "Error - first byte not valid"},
        {"empty", "", CIF_RC_TRUNCATED, -1, 0, 0, nullptr},
        {"level", Bytes({0x60, 0x80, 0x80, 0x02, 0x01, 0x02, 0x31, 0x80}), 0, CIF_RC_LEVEL, 0, 0,
         "Error - Incorrect level"},
        {"no source", level + Bytes({0x42, 1, 37, 0x31, 0x80}) + kMinimalUnit + tail, 0, CIF_RC_MISSING, 0, 0xA1,
         "Error - SOURCE data missing."},
        {"no unit", level + source + Bytes({0x31, 0x80, 0x65, 0x80, 0, 0, 0, 0}), 0, CIF_RC_MISSING, 0, 0x31,
         "Error - missing Start of CIU tag"},
        {"no unit, but an element longer than the file", level + source + Bytes({0x31, 0x80, 0x65, 0x7F}), 0,
         CIF_RC_MISSING, 0, 0x31, "Error - missing Start of CIU tag"},
        {"language indefinite", level + Bytes({0x4E, 0x80, 'E', 'N', 'U', 0, 0}) + source + Bytes({0x31, 0x80}), 0,
         CIF_RC_INVALID, 0, 0, "Error - length of value is indefinite"},
        {"source type tag", level + Bytes({0xA1, 0x80, 0x4D, 1, 'T', 0x4C, 1, 'I', 0, 0, 0x31, 0x80}), 0,
         CIF_RC_SOURCE_SINK, 0, 0, "Error - Incorrect SOURCE type data"},
        {"source delimiter", level + Bytes({0xA1, 0x80, 0x4C, 1, 'T', 0x4C, 1, 'I', 0x4C, 0, 0x31, 0x80}), 0,
         CIF_RC_SOURCE_SINK, 0, 0, "Error - missing delimiter after SOURCE"},
        {"language over three", level + Bytes({0x4E, 4, 'E', 'N', 'G', 'L'}) + source + Bytes({0x31, 0x80}), 0,
         CIF_RC_LIMIT, 0, 0, nullptr},
        {"type SET (200)", h + DocWithValue(Bytes({0x4B, 1, 200, 0x31, 0})), 0, 0, CIF_RC_INVALID, 0,
         "                   Type = SET"},
        {"type SET (201)", h + DocWithValue(Bytes({0x4B, 1, 201, 0x31, 0})), 0, 0, CIF_RC_INVALID, 0,
         "                   Type = SET"},
        {"type EOL", h + DocWithValue(Bytes({0x4B, 1, 34, 0x04, 1, 7})), 0, 0, CIF_RC_INVALID, 0,
         "                   Type = EOL"},
        {"integer of three bytes", h + DocWithValue(Bytes({0x4B, 1, 14, 0x02, 3, 1, 2, 3})), 0, 0, CIF_RC_INVALID, 0,
         nullptr},
        {"part longer than the file", h + Bytes({0x61, 0x80, 0x67, 0x80, 0x44, 1, 1, 0xA0, 0x80, 0x04, 0x84, 0, 1,
                                                 0,    0,    'a',  'b',  0,    0, 0, 0,    0,    0,    0,    0}),
         0, 0, CIF_RC_TRUNCATED, 0, "Error - missing beginning of object part"},
        {"length of five bytes", h + Bytes({0x61, 0x80, 0x67, 0x85, 0, 0, 0, 0, 1}), 0, 0, CIF_RC_INVALID, 0,
         "Error - invalid length of length"},
    };
    setenv("WRITECIF", "1", 1);
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path p = dir.path / "bad.cif";
        WriteFile(p, c.bytes);
        const ReadResult r = ReadAll(p);
        EXPECT_EQ(r.openRc, c.open);
        if (c.open == 0) {
            EXPECT_EQ(r.headerRc, c.header);
            EXPECT_EQ(r.param2, c.param2);
            // A header that lacks a required element still hands back its record, so a caller has
            // something to free in that case as well as on success.
            if (c.header == 0 || c.header == CIF_RC_MISSING) {
                EXPECT_FALSE(r.header.empty()) << "the header record comes back";
            }
            if (c.header == 0) {
                EXPECT_EQ(r.unitRc, c.unit);
            }
        }
        if (c.lastLine) {
            const std::string trace = ReadFile(dir.path / "bad.TXT");
            const std::string want = std::string(c.lastLine) + "\r\n";
            // Without this check the subtraction below would wrap for a trace shorter than the
            // wanted line. Comparing the tail alone proves that the error is the last thing
            // traced.
            ASSERT_GE(trace.size(), want.size());
            EXPECT_EQ(trace.substr(trace.size() - want.size()), want);
        }
    }
}

// Elements nested, repeated or counted beyond what the records hold.
TEST_F(CifReader, LimitsAreRefusedWithTheLimitCode)
{
    const std::string h = HeaderBytes();
    const std::string unitOpen = Bytes({0x61, 0x80});
    const std::string end = Bytes({0, 0});
    // Each level opens two elements, the folder (65) and its content list (31), and so needs two
    // end pairs. The last two pairs close the unit and the list of units that HeaderBytes leaves
    // open.
    auto folders = [&](int depth) {
        std::string s = unitOpen;
        for (int i = 0; i < depth; ++i)
            s += Bytes({0x65, 0x80, 0x44, 1, i + 1, 0x31, 0x80});
        for (int i = 0; i < depth; ++i)
            s += end + end;
        return h + s + end + end;
    };
    // The five closing pairs match the inner 30, then 69, 67, 61 and the list of units. Each note
    // closes itself and carries a single one-byte text.
    auto notes = [&](int count) {
        std::string s = unitOpen + Bytes({0x67, 0x80, 0x69, 0x80, 0x30, 0x80});
        for (int i = 0; i < count; ++i)
            s += Bytes({0x30, 0x80, 0x81, 1, 'x', 0, 0});
        return h + s + end + end + end + end + end;
    };
    auto relations = [&](int count) {
        std::string s = unitOpen + Bytes({0xA1, 0x80});
        for (int i = 0; i < count; ++i)
            s += Bytes({0x44, 1, i});
        return h + s + end + end + end;
    };
    // Fills the unit with duplicates that refer to item 1, which the file does not hold. The run
    // of 1000 must succeed, so the reader counts a duplicate as an element but does not look up
    // its number.
    auto elements = [&](int count) {
        std::string s = unitOpen;
        for (int i = 0; i < count; ++i)
            s += Bytes({0x33, 1, 1});
        return h + s + end + end;
    };
    // Eight elements are open when the stamp ends, hence eight pairs. The length is written as one
    // byte, which holds for lengths up to 127. At 30 characters the stamp and its NUL fill
    // CIF_TIMESTAMP_SIZE exactly; at 31 there is no room for the NUL.
    auto stamp = [&](int length) {
        return h + unitOpen +
               Bytes(
                   {0x67, 0x80, 0x69, 0x80, 0x30, 0x80, 0x30, 0x80, 0xA0, 0x80, 0xA1, 0x80, 0x4B, 1, 1, 0x4D, length}) +
               std::string(static_cast<size_t>(length), '1') + end + end + end + end + end + end + end + end;
    };
    // Each limit is tested as a pair, the largest accepted count and one more, so a check that is
    // off by one fails on one side or the other.
    struct Case {
        const char *what;
        std::string bytes;
        LONG unit;
    } const cases[] = {
        {"40 folders", folders(40), 0},       {"41 folders", folders(41), CIF_RC_LIMIT},
        {"20 notes", notes(20), 0},           {"21 notes", notes(21), CIF_RC_LIMIT},
        {"25 relations", relations(25), 0},   {"26 relations", relations(26), CIF_RC_LIMIT},
        {"1000 elements", elements(1000), 0}, {"1001 elements", elements(1001), CIF_RC_LIMIT},
        {"time stamp of 30", stamp(30), 0},   {"time stamp of 31", stamp(31), CIF_RC_LIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path p = dir.path / "limit.cif";
        WriteFile(p, c.bytes);
        const ReadResult r = ReadAll(p);
        ASSERT_EQ(r.headerRc, 0);
        EXPECT_EQ(r.unitRc, c.unit);
    }
}

TEST_F(CifReader, HeaderTablesAreBoundedByTheirLimits)
{
    const std::string level = Bytes({0x60, 0x80, 0x80, 0x02, 0x01, 0x01});
    const std::string source = Bytes({0xA1, 0x80, 0x4C, 1, 'T', 0x4C, 1, 'I', 0, 0});
    // Ids take two bytes because 4096 of them do not fit in one: i = 4095 is written 0F FF. All of
    // them are distinct, so the refusal can come from the count alone.
    auto attrDefs = [&](int count) {
        std::string s = level + source + Bytes({0xA4, 0x80});
        for (int i = 0; i < count; ++i)
            s += Bytes({0x30, 0x80, 0x80, 2, i >> 8, i & 255, 0, 0});
        return s + Bytes({0, 0, 0x31, 0x80}) + kMinimalUnit + Bytes({0, 0});
    };
    // All ids belong to one class, since the limit applies per class. The three pairs after them
    // close the id list (A4), the class (30) and the class list (A5) before the units start.
    auto classIds = [&](int count) {
        std::string s = level + source + Bytes({0xA5, 0x80, 0x30, 0x80, 0x80, 1, 9, 0xA4, 0x80});
        for (int i = 0; i < count; ++i)
            s += Bytes({0x80, 1, i});
        return s + Bytes({0, 0, 0, 0, 0, 0, 0x31, 0x80}) + kMinimalUnit + Bytes({0, 0});
    };
    // The mask keeps the id in one byte. The 256 accepted classes have ids 0 to 255; the 257th
    // repeats id 0.
    auto classes = [&](int count) {
        std::string s = level + source + Bytes({0xA5, 0x80});
        for (int i = 0; i < count; ++i)
            s += Bytes({0x30, 0x80, 0x80, 1, i & 255, 0, 0});
        return s + Bytes({0, 0, 0x31, 0x80}) + kMinimalUnit + Bytes({0, 0});
    };
    struct Case {
        const char *what;
        std::string bytes;
        LONG header;
    } const cases[] = {
        {"4096 attribute definitions", attrDefs(4096), 0},
        {"4097 attribute definitions", attrDefs(4097), CIF_RC_ATTR_DEFS},
        {"50 required ids", classIds(50), 0},
        {"51 required ids", classIds(51), CIF_RC_LIMIT},
        {"256 classes", classes(256), 0},
        {"257 classes", classes(257), CIF_RC_LIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path p = dir.path / "limit.cif";
        WriteFile(p, c.bytes);
        EXPECT_EQ(ReadAll(p).headerRc, c.header);
    }
}

// A part that starts beyond what a 32-bit offset reaches is refused, not
// handed back at a wrapped offset. The file is sparse: the parts are
// skipped, never read.
TEST_F(CifReader, PartsBeyondFourGigabytesAreRefused)
{
    const std::string h = HeaderBytes();
    // The first part claims FFFFFFFF bytes, the largest length four bytes can state. It starts at
    // a small offset and is legal by itself; it serves to push the second part out of reach.
    const std::string start =
        h + Bytes({0x61, 0x80, 0x67, 0x80, 0x44, 1, 1, 0xA0, 0x80, 0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF});
    const std::filesystem::path p = dir.path / "huge.cif";
    {
        // The inner block closes the stream before ReadAll opens the file, so that buffered bytes
        // are on disk by then.
        std::ofstream out(p, std::ios::binary);
        out.write(start.data(), static_cast<std::streamsize>(start.size()));
        // Seeking past the end leaves a hole where the first part's content would be. The second
        // part's content starts at start.size() + 4294967295 + 4, which cut to 32 bits would be
        // start.size() + 3, a plausible but wrong offset.
        out.seekp(static_cast<std::streamoff>(start.size()) + 0xFFFFFFFFll);
        const std::string rest = Bytes({0x04, 0x82, 0, 1, 'z', 0, 0, 0, 0, 0, 0, 0, 0});
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
        ASSERT_TRUE(out.good()) << "no room for a sparse file";
    }
    const ReadResult r = ReadAll(p);
    ASSERT_EQ(r.headerRc, 0);
    EXPECT_EQ(r.unitRc, CIF_RC_LIMIT);
}

// Another writer's forms: definite lengths, unknown elements, several
// relation entries, a value group other than 200, octets in an inner element.
TEST_F(CifReader, OtherWritersFormsReadAsTheSameRecords)
{
    const std::string level = Bytes({0x60, 0x80, 0x80, 0x02, 0x01, 0x01});
    // The definite lengths count everything inside them: the value is 8 bytes and the 201 group
    // 11, so with their own two-byte heads the list around them is 10 + 13 = 23, then 25, 30, 32
    // and 37 going outwards. Changing an inner byte count means correcting each of these. The four
    // zeros at the end close the unit and the list of units, which stay indefinite.
    const std::string file =
        level + Bytes({0x42, 2, 0x03, 0x52, 0x9F, 2, 1, 2, 0xB7, 0x80, 0x04, 1, 9, 0, 0}) +
        Bytes({0xA1, 6, 0x4C, 1, 'T', 0x4C, 1, 'I'}) + // a source of definite length
        Bytes({0x31, 0x80, 0x61, 0x80}) + Bytes({0xA1, 0x80, 0x82, 0, 0x44, 1,    7, 0x9E, 1, 1, 0x83, 3, 0x4C, 1, 'R',
                                                 0xA6, 0x80, 0x4C, 1, 'A',  0x4C, 1, 'B',  0, 0, 0,    0}) +
        // a folder of definite length holding a document with octets and a group 201
        Bytes({0x65, 37, 0x44, 1, 4,    0x31, 32, 0x67, 30, 0x44, 1,    5, 0x6A, 25, 0x31, 23, 0xA1, 8, 0x4B, 1, 4,
               0x24, 3,  0x04, 1, 0x5A, 0xA2, 11, 0x4B, 1,  201,  0x31, 6, 0x30, 4,  0x80, 2,  0,    1}) +
        Bytes({0, 0, 0, 0});
    const std::filesystem::path p = dir.path / "other.cif";
    WriteFile(p, file);
    const ReadResult r = ReadAll(p);
    ASSERT_EQ(r.headerRc, 0);
    ASSERT_EQ(r.unitRc, 0);
    ASSERT_EQ(r.units.size(), 1u);
    // Unknown elements leave no trace in the records: 9E gives no relation entry, and the 201
    // group does not count among the attributes, so attrs is 1. The octet 5A comes from the 04
    // inside the constructed 24.
    EXPECT_EQ(r.units[0], "unit more 0 lang null proc null desc null\n"
                          "rel 130 member 0 null null\nrel 68 member 7 null null\nrel 131 member 0 'R' null\n"
                          "rel 166 member 0 'A' 'B'\n"
                          "item parent 0 number 4 kind 2 notes 0 attrs 0 parts 0\n"
                          "item parent 4 number 5 kind 1 notes 0 attrs 1 parts 0\n"
                          " sys 4 len 1 = 5A\n");
}

TEST_F(CifReader, UnitsFollowOneAnotherAndRefillTheirRelationSlots)
{
    const std::string h = HeaderBytes();
    // Has two relation entries where the next unit has one. An entry left over from this unit
    // would appear in the second unit's text as another rel line with member 9.
    const std::string unit1 =
        Bytes({0x61, 0x80, 0xA1, 0x80, 0x82, 0, 0x44, 1, 9, 0, 0, 0x67, 0x80, 0x44, 1, 1, 0, 0, 0, 0});
    const std::string unit2 = Bytes(
        {0x61, 0x80, 0xA1, 0x80, 0x44, 1, 3, 0, 0, 0x65, 0x80, 0x44, 1, 2, 0x31, 0x80, 0x33, 1, 5, 0, 0, 0, 0, 0, 0});
    const std::filesystem::path p = dir.path / "three.cif";
    WriteFile(p, h + unit1 + unit2 + kMinimalUnit + Bytes({0, 0}));
    const ReadResult r = ReadAll(p);
    ASSERT_EQ(r.unitRc, 0);
    ASSERT_EQ(r.units.size(), 3u);
    EXPECT_EQ(r.units[0], "unit more 1 lang null proc null desc null\nrel 130 member 0 null null\n"
                          "rel 68 member 9 null null\nitem parent 0 number 1 kind 1 notes 0 attrs 0 parts 0\n");
    EXPECT_EQ(r.units[1], "unit more 1 lang null proc null desc null\nrel 68 member 3 null null\n"
                          "item parent 0 number 2 kind 2 notes 0 attrs 0 parts 0\n"
                          "item parent 2 number 5 kind 0 notes 0 attrs 0 parts 0\n");
    EXPECT_EQ(r.units[2].substr(0, 16), "unit more 0 lang");
}

TEST_F(CifReader, CcsidReadsBackUnchangedAndSetsTheCodePage)
{
    struct Case {
        ULONG ccsid;
        std::string element;
        ULONG page;
    } const cases[] = {
        {37, Bytes({0x42, 1, 37}), 37},
        {850, Bytes({0x42, 2, 0x03, 0x52}), 850},
        {4946, Bytes({0x42, 2, 0x13, 0x52}), 850},
        {500, Bytes({0x42, 2, 0x01, 0xF4}), 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ccsid);
        const std::filesystem::path p = dir.path / "cc.cif";
        WriteFile(p, Bytes({0x60, 0x80, 0x80, 2, 1, 1}) + c.element +
                         Bytes({0xA1, 0x80, 0x4C, 1, 'T', 0x4C, 1, 'I', 0, 0, 0x31, 0x80}) + kMinimalUnit +
                         Bytes({0, 0}));
        const ReadResult r = ReadAll(p);
        ASSERT_EQ(r.headerRc, 0);
        // The search starts at position 6, just behind "ccsid ", and so finds the space after the
        // number. Comparing up to there keeps a longer number with the same first digits from
        // passing.
        EXPECT_EQ(r.header.substr(0, r.header.find(' ', 6)), "ccsid " + std::to_string(c.ccsid));
        // The record keeps the full CCSID while the context holds it modulo 4096: 4946 is 4096 +
        // 850, so its page is 850.
        EXPECT_EQ(r.codePage, c.page);
    }
}

// Texts of a file whose code page the layer cannot convert, or that names
// none, read as code page 500.
TEST_F(CifReader, AnUnknownOrMissingCodePageReadsAs500)
{
    const std::string source = Bytes({0xA1, 0x80, 0x4C, 1, 0xE3, 0x4C, 1, 0xC9, 0, 0, 0x31, 0x80});
    for (const std::string &ccsid : {Bytes({0x42, 2, 0x0F, 0x0F}), std::string()}) {
        const std::filesystem::path p = dir.path / "cp.cif";
        WriteFile(p, Bytes({0x60, 0x80, 0x80, 2, 1, 1}) + ccsid + source + kMinimalUnit + Bytes({0, 0}));
        const ReadResult r = ReadAll(p);
        ASSERT_EQ(r.headerRc, 0);
        EXPECT_NE(r.header.find("source 'T' 'I'"), std::string::npos) << r.header;
    }
}

TEST_F(CifReader, TraceFileIsNamedAfterTheInterchangeFile)
{
    setenv("WRITECIF", "", 1);
    // A dot in the folder name must not count as the start of an extension. Within the file name
    // the first dot does, so A.B.CIF gives A.TXT. A file already ending in .TXT gets .OUT instead,
    // since its trace would otherwise take the interchange file's own name.
    std::filesystem::create_directory(dir.path / "a.b");
    struct Case {
        const char *cif;
        const char *trace;
    } const cases[] = {
        {"EXPORT.TXT", "EXPORT.OUT"},
        {"A.B.CIF", "A.TXT"},
        {"PLAIN", "PLAIN.TXT"},
        {"a.b/IN.CIF", "a.b/IN.TXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cif);
        std::filesystem::copy_file(Golden("minimal.cif"), dir.path / c.cif);
        ASSERT_EQ(ReadAll(dir.path / c.cif).unitRc, 0);
        EXPECT_EQ(ReadFile(dir.path / c.trace), ReadFile(Golden("minimal.trace")));
    }
}

TEST_F(CifReader, DroppedValuesAreTracedByteByByte)
{
    setenv("WRITECIF", "1", 1);
    const std::string file = Bytes({0x60, 0x80, 0x80, 2, 1, 1, 0x4D, 2, 1, 2, 0x83, 1, 0}) +
                             Bytes({0xA1, 0x80, 0x4C, 1, 'T', 0x4C, 1, 'I', 0, 0, 0x31, 0x80}) + kMinimalUnit +
                             Bytes({0, 0});
    WriteFile(dir.path / "drop.cif", file);
    ASSERT_EQ(ReadAll(dir.path / "drop.cif").unitRc, 0);
    const std::string trace = ReadFile(dir.path / "drop.TXT");
    // Dropped bytes are traced in hexadecimal with an 0X prefix, except that zero is a plain 0,
    // and a space follows each byte, the last one included.
    EXPECT_NE(trace.find("Private Data tag\r\nThe following value data is ignored: 0X1 0X2 \r\n"), std::string::npos);
    EXPECT_NE(trace.find("EXPTOK - ignored in this release\r\nThe following value data is ignored: 0 \r\n"),
              std::string::npos);
}

TEST_F(CifReader, TracingEndsAtTheFirstErrorForEveryOpenFile)
{
    setenv("WRITECIF", "1", 1);
    std::filesystem::copy_file(Golden("minimal.cif"), dir.path / "good.cif");
    WriteFile(dir.path / "bad.cif", Bytes({0x60, 0x80, 0x80, 0x02, 0x01, 0x09}));
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3OpenImportCIF((dir.path / "good.cif").c_str(), &rc), 0);
    // The context is saved at once because the next open overwrites rc.
    auto *good = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    ASSERT_EQ(Qx3OpenImportCIF((dir.path / "bad.cif").c_str(), &rc), 0);
    auto *bad = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    // The failing read has to come before the first read on the good file. In the other order
    // good.TXT would already hold lines and the empty trace expected below could not show that one
    // file's error ends tracing for both.
    EXPECT_EQ(Qx3ReadImportHeader(bad, &rc), CIF_RC_LEVEL);
    EXPECT_EQ(Qx3ReadImportHeader(good, &rc), 0);
    // The header record is the caller's own block and is released here, separately from the
    // context and its tables.
    std::free(reinterpret_cast<void *>(rc.ulParam1));
    EXPECT_EQ(Qx3ReadImportCIU(good, &rc), 0);
    Qx3CloseImportCIF(bad, &rc);
    Qx3CloseImportCIF(good, &rc);
    FreeContext(bad);
    FreeContext(good);
    // Read after both files are closed. The error line itself is still written; tracing stops
    // behind it.
    EXPECT_EQ(ReadFile(dir.path / "bad.TXT"), "CIF Start Tag\r\nLevel tag\r\nError - Incorrect level\r\n");
    EXPECT_EQ(ReadFile(dir.path / "good.TXT"), "");
}

TEST_F(CifReader, CallsWithoutAnOpenFileAnswerNotOpen)
{
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3ReadImportHeader(nullptr, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3ReadImportCIU(nullptr, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3CloseImportCIF(nullptr, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3OpenImportCIF("", &rc), CIF_RC_NO_NAME);
    FreeContext(reinterpret_cast<CIFCONTEXT *>(rc.ulParam1));
    // One character more than CIF_MAX_PATH, the shortest name that is refused for its length. It
    // answers CIF_RC_INVALID, not the CIF_RC_FILE of a name that merely cannot be opened.
    const std::string longName(CIF_MAX_PATH + 1, 'x');
    EXPECT_EQ(Qx3OpenImportCIF(longName.c_str(), &rc), CIF_RC_INVALID);
    FreeContext(reinterpret_cast<CIFCONTEXT *>(rc.ulParam1));
    EXPECT_EQ(Qx3OpenImportCIF((dir.path / "missing.cif").c_str(), &rc), CIF_RC_FILE);
    // Taken from rc before the next call reuses it. A failed open still leaves a context to free,
    // and a read on it must answer that no file is open.
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    ASSERT_NE(ctx, nullptr) << "the context comes back after a failed open";
    EXPECT_EQ(Qx3ReadImportHeader(ctx, &rc), CIF_RC_NOT_OPEN);
    FreeContext(ctx);
}

} // namespace
