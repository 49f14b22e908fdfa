// The level-file codec: what a file must hold to count, where each field
// ends, the numbers read from the texts, and the bounded file reader.
#include "kqz/syslevel.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sl = kqz::syslevel;
namespace fs = std::filesystem;

namespace {

// Baseline that other tests change or compare with as a whole. The two minor digits are separate
// fields, so 1, 2 and 0 read as "1.20", and CsdText(300) gives "PR00300".
sl::Level Sample()
{
    sl::Level l;
    l.major = 1;
    l.minor1 = 2;
    l.minor2 = 0;
    l.currentCsd = sl::CsdText(300);
    l.previousCsd = sl::CsdText(200);
    l.title = "Problem reporting tool";
    l.component = "PRB000001";
    return l;
}

// The encoded file ends with the last byte of its record, so dropping a single byte already makes
// it invalid. A failed Encode is reported here but does not stop the calling test.
std::vector<uint8_t> SampleFile()
{
    std::vector<uint8_t> f;
    EXPECT_TRUE(sl::Encode(Sample(), f));
    return f;
}

// Follows the little-endian offset stored in the file instead of assuming where the record lies.
// There is no bounds check, so it suits only files that Encode built, and the pointer dies when
// the vector is resized.
uint8_t *Record(std::vector<uint8_t> &f)
{
    return f.data() + kqz::bytes::GetLe32(f.data() + sl::kRecordOffsetAt);
}

} // namespace

TEST(SysLevel, EncodedLevelDecodesWhole)
{
    std::vector<uint8_t> f = SampleFile();
    sl::Level back;
    ASSERT_EQ(sl::Decode(f.data(), f.size(), back), sl::Decoded::Ok);
    EXPECT_EQ(back, Sample());
    EXPECT_EQ(sl::VersionText(back), "1.20");
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xFF);
    // The digits sit as the format places them: 0x12, 0x00 for 1.20.
    EXPECT_EQ(Record(f)[sl::kVersionAt], 0x12);
    // Only the low four bits of this byte carry the second minor digit, here 0.
    EXPECT_EQ(Record(f)[sl::kMinorAt], 0x00);
}

// Which files count: the signature, the size bound, and the record's bound
// (size + 1 at least D + 133), checked without reading past the bytes.
TEST(SysLevel, WhatCountsAsALevelFile)
{
    // The record bound at its edge: with D = 0, 132 bytes pass because 133 >= 133. The offset
    // 0xFFFFFFFF needs a sum wider than 32 bits, since D + 133 would wrap to 132 and 201 >= 132
    // would let the file through. A file without a signature or over the size bound is Missing,
    // while one that has the signature but no room for its record is Invalid.
    struct Case {
        const char *what;
        size_t size;    // bytes of the file
        uint32_t d;     // record offset written
        bool signature; // 0xFFFF at the start
        sl::Decoded expect;
    } cases[] = {
        {"whole, record at the smallest size", sl::kWrittenRecordAt + 132, sl::kWrittenRecordAt, true, sl::Decoded::Ok},
        {"one byte short of its record", sl::kWrittenRecordAt + 131, sl::kWrittenRecordAt, true, sl::Decoded::Invalid},
        {"no signature", sl::kWrittenRecordAt + 132, sl::kWrittenRecordAt, false, sl::Decoded::Missing},
        {"40000 bytes", 40000, sl::kWrittenRecordAt, true, sl::Decoded::Missing},
        {"exactly the bound", sl::kMaxFileBytes, sl::kWrittenRecordAt, true, sl::Decoded::Ok},
        {"one over the bound", sl::kMaxFileBytes + 1, sl::kWrittenRecordAt, true, sl::Decoded::Missing},
        {"offset far past the end", 200, 0xFFFFFFFFu, true, sl::Decoded::Invalid},
        {"record at the start", 132, 0, true, sl::Decoded::Ok},
        {"too short for the offset", 36, 0, true, sl::Decoded::Invalid},
        {"one byte", 1, 0, true, sl::Decoded::Missing},
        {"empty", 0, 0, true, sl::Decoded::Missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f(c.size, 0);
        if (c.size >= 2 && c.signature)
            f[0] = f[1] = 0xFF;
        // Files too short to hold the four offset bytes go without them, which keeps the write
        // inside the vector.
        if (c.size >= sl::kRecordOffsetAt + 4)
            kqz::bytes::PutLe32(f.data() + sl::kRecordOffsetAt, c.d);
        // Exactly the file's bytes on the heap: a read past them is caught
        // by the sanitizer builds.
        auto exact = std::make_unique<uint8_t[]>(c.size ? c.size : 1);
        std::copy(f.begin(), f.end(), exact.get());
        sl::Level out;
        EXPECT_EQ(sl::Decode(exact.get(), c.size, out), c.expect);
    }
}

// Where each text field ends: service levels at the first character that is
// no letter or digit, title and component at the first NUL or their width.
TEST(SysLevel, FieldsEndWhereTheFormatSays)
{
    std::vector<uint8_t> f = SampleFile();
    uint8_t *r = Record(f);
    // The blank ends the level, so "xyz" must not show up in the result.
    std::memcpy(r + sl::kCurrentCsdAt, "PR01 xyz", 8);
    // Eight letters fill the field with no end mark, so only the field's width stops the reader.
    std::memcpy(r + sl::kPreviousCsdAt, "ABCDEFGH", 8);
    // No NUL is left in the title, so a reader looking only for one would run on into the bytes
    // behind it.
    std::memset(r + sl::kTitleAt, 'T', sl::kTitleBytes);
    std::memcpy(r + sl::kComponentAt, "COMPONENT", 9);
    r[sl::kRevisionAt] = 3;
    r[sl::kMinorAt] = 0xF5; // the high bits are not part of the digit
    sl::Level l;
    ASSERT_EQ(sl::Decode(f.data(), f.size(), l), sl::Decoded::Ok);
    EXPECT_EQ(l.currentCsd, "PR01");
    EXPECT_EQ(l.previousCsd, "ABCDEFGH");
    EXPECT_EQ(l.title, std::string(sl::kTitleBytes, 'T'));
    EXPECT_EQ(l.component, "COMPONENT");
    // 1 and 2 come from the version byte 0x12, 5 from the low half of 0xF5, and 3 from the
    // revision byte.
    EXPECT_EQ(sl::VersionText(l), "1.25.3");
}

// Each case spoils one field of an otherwise good level, so a refusal can only come from that
// field. 16 is the first value that four bits cannot hold, and 256 the first that a byte cannot.
TEST(SysLevel, EncodeRefusesValuesBeyondTheirFields)
{
    struct Case {
        const char *what;
        void (*change)(sl::Level &);
    } cases[] = {
        {"digit over 15", [](sl::Level &l) { l.minor2 = 16; }},
        {"service level of nine", [](sl::Level &l) { l.currentCsd = "PR0000300"; }},
        {"service level with a blank", [](sl::Level &l) { l.previousCsd = "PR 300"; }},
        {"title of 81", [](sl::Level &l) { l.title.assign(81, 'x'); }},
        {"NUL in the component", [](sl::Level &l) { l.component = std::string("PRB\0X", 5); }},
        {"revision over a byte", [](sl::Level &l) { l.revision = 256; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sl::Level l = Sample();
        c.change(l);
        // Filled beforehand to show that a refusal empties the output instead of leaving old bytes
        // that could be taken for a file.
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_FALSE(sl::Encode(l, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(SysLevel, ReplaceCsdMovesTheCurrentLevelAndKeepsEveryOtherByte)
{
    std::vector<uint8_t> f = SampleFile();
    f.resize(f.size() + 10, 0xAB); // bytes past the record are kept too
    const std::vector<uint8_t> before = f;
    // The old current level 300 moves to the previous field, and the old previous level 200 is
    // dropped.
    ASSERT_EQ(sl::ReplaceCsd(f, sl::CsdText(400)), sl::Decoded::Ok);
    sl::Level l;
    ASSERT_EQ(sl::Decode(f.data(), f.size(), l), sl::Decoded::Ok);
    EXPECT_EQ(l.currentCsd, "PR00400");
    EXPECT_EQ(l.previousCsd, "PR00300");
    const size_t at = kqz::bytes::GetLe32(f.data() + sl::kRecordOffsetAt);
    for (size_t i = 0; i < f.size(); ++i) {
        // Only the span from the start of the current level to the end of the previous one may
        // differ.
        if (i < at + sl::kCurrentCsdAt || i >= at + sl::kPreviousCsdAt + sl::kCsdBytes) {
            ASSERT_EQ(f[i], before[i]) << "byte " << i;
        }
    }

    std::vector<uint8_t> bad = before;
    // Spoils the signature, so the file no longer counts as a level file at all.
    bad[0] = 0;
    EXPECT_EQ(sl::ReplaceCsd(bad, "PR00400"), sl::Decoded::Missing);
    std::vector<uint8_t> same = before;
    // "-" is neither letter nor digit, so the new level is refused before any byte changes.
    EXPECT_EQ(sl::ReplaceCsd(same, "PR-400"), sl::Decoded::Invalid);
    EXPECT_EQ(same, before);
    // A record laid over the offset field: writing it would move the record.
    std::vector<uint8_t> overlaid(200, 0);
    overlaid[0] = overlaid[1] = 0xFF;
    // The size bound alone would accept this file, as 201 >= 20 + 133, so the refusal has to come
    // from the overlap.
    kqz::bytes::PutLe32(overlaid.data() + sl::kRecordOffsetAt, 20);
    const std::vector<uint8_t> overlaidBefore = overlaid;
    EXPECT_EQ(sl::ReplaceCsd(overlaid, "PR00400"), sl::Decoded::Invalid);
    EXPECT_EQ(overlaid, overlaidBefore);
}

// Leading letters are passed over however many there are, then a signed number is read up to the
// first character that does not belong to it: "AB12X3" gives 12, not 123. A text without a number
// gives 0.
TEST(SysLevel, NumbersOfTheTexts)
{
    struct Csd {
        const char *text;
        long number;
    } csds[] = {
        {"PR00300", 300}, {"XRA0400", 400}, {"AB 12", 12}, {"AB-7", -7},   {"AB+7", 7},
        {"AB", 0},        {"", 0},          {"ABCD", 0},   {"AB12X3", 12},
    };
    for (const Csd &c : csds)
        EXPECT_EQ(sl::CsdNumber(c.text), c.number) << c.text;
    EXPECT_EQ(sl::CsdNumber(sl::CsdText(300)), 300);

    // The revision does not take part, so "1.20.1" equals "1.20". The comparison is exact, without
    // a tolerance.
    struct Version {
        const char *text;
        double number;
    } versions[] = {{"1.20", 1.2}, {"1.30", 1.3}, {"1.10", 1.1}, {"1.20.1", 1.2}, {"2", 2.0}, {"", 0.0}};
    for (const Version &v : versions)
        EXPECT_EQ(sl::NumericVersion(v.text), v.number) << v.text;
    EXPECT_GT(sl::NumericVersion("1.30"), sl::NumericVersion("1.20"));
    // As numbers these two are equal, although "1.2" is refused as a version text.
    EXPECT_EQ(sl::NumericVersion("1.20"), sl::NumericVersion("1.2"));
}

// The form is one digit, a dot, two digits and, if wanted, a dot with a revision from 1 to 255.
TEST(SysLevel, VersionTextsParseOnlyInTheirForm)
{
    for (const char *good : {"1.20", "0.00", "9.99.1", "1.20.255"}) {
        sl::Level l;
        ASSERT_TRUE(sl::ParseVersionText(good, l)) << good;
        EXPECT_EQ(sl::VersionText(l), good);
    }
    for (const char *bad : {"1.2", "12.00", "1.20.", "1.20.0", "1.20.256", "a.bc", "1,20", ""}) {
        // Starts from a filled level to show that a refused text leaves it untouched.
        sl::Level l = Sample();
        EXPECT_FALSE(sl::ParseVersionText(bad, l)) << bad;
        EXPECT_EQ(l, Sample());
    }
}

class SysLevelFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqzsyslevelXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const char *name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is handed back.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path;
    }
    fs::path dir_;
};

TEST_F(SysLevelFile, ReadsOnlyRegularBoundedLevelFiles)
{
    sl::Level l;
    // Starts at -1 so that the 0 expected below must have been stored by ReadFile.
    int err = -1;
    EXPECT_EQ(sl::ReadFile(Write("SYSLEVEL.PRB", SampleFile()).c_str(), l, &err), sl::ReadStatus::Ok);
    EXPECT_EQ(l, Sample());
    EXPECT_EQ(err, 0);

    std::vector<uint8_t> big = SampleFile();
    // The front is still a good level file; only its size rules it out.
    big.resize(40000, 0);
    EXPECT_EQ(sl::ReadFile(Write("BIG.PRB", big).c_str(), l, &err), sl::ReadStatus::Missing);
    std::vector<uint8_t> cut = SampleFile();
    cut.pop_back();
    EXPECT_EQ(sl::ReadFile(Write("CUT.PRB", cut).c_str(), l, &err), sl::ReadStatus::Invalid);
    EXPECT_EQ(sl::ReadFile((dir_ / "NONE.PRB").c_str(), l, &err), sl::ReadStatus::Missing);
    EXPECT_EQ(sl::ReadFile(dir_.c_str(), l, &err), sl::ReadStatus::Missing);
    // A FIFO put at the name is never waited for.
    const std::string fifo = (dir_ / "FIFO.PRB").string();
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that waited
    // would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(sl::ReadFile(fifo.c_str(), l, &err), sl::ReadStatus::Missing);
}

TEST_F(SysLevelFile, AFileTheSystemRefusesIsUnreadable)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    const std::string path = Write("LOCKED.PRB", SampleFile());
    // Mode 0 shuts out the owner too. TearDown can still remove the file, since that depends on
    // the folder's permissions.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    sl::Level l;
    int err = 0;
    // Unlike Missing, this tells the caller that something is there, and err carries the system's
    // reason.
    EXPECT_EQ(sl::ReadFile(path.c_str(), l, &err), sl::ReadStatus::Unreadable);
    EXPECT_EQ(err, EACCES);
}
