// String tables, built from their source so that the buckets and the
// reference counts can be looked at.

#include "cmnstr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Builds string tables, installs and releases texts, and compares whole tables with expected
// lists. Contents turns a table into a list of Entry values by walking it with StrVisit, so one
// comparison covers bucket, order within the bucket and reference count. Make wraps each table in
// a smart pointer that destroys it when the test ends.
struct Entry {
    size_t bucket;
    std::string text;
    uint32_t refs;
    bool operator==(const Entry &o) const { return std::tie(bucket, text, refs) == std::tie(o.bucket, o.text, o.refs); }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Entry's namespace.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << "{" << e.bucket << ", \"" << e.text << "\", " << e.refs << "}";
}

using Table = std::unique_ptr<STRTABLE, APIRET (*)(PSTRTABLE)>;

Table Make(uint16_t buckets)
{
    return Table(StrCreateStringTable(buckets, 0), StrDestroyStringTable);
}

std::vector<Entry> Contents(PSTRTABLE table)
{
    std::vector<Entry> out;
    kqz::cmn::StrVisit(table, [&](size_t bucket, const char *text, uint32_t refs) {
        out.push_back({bucket, text, refs});
    });
    return out;
}

TEST(StrTable, BucketIsTheFirstFourBytesLittleEndianModuloTheCount)
{
    struct Case {
        uint16_t buckets;
        const char *text;
        size_t bucket;
    } cases[] = {
        {7, "A", 2},                        // 0x41
        {7, "AB", 0},                       // 0x4241 = 16961
        {7, "ABCD", 6},                     // 0x44434241
        {7, "ABCDEFG", 6},                  // only the first four bytes count
        {0, "Z", 15},                       // 0 buckets means 25
        {100, "Z", 90},     {0, "\x80", 3}, // bytes are unsigned
        {0, "\xC3\xA9", 9},                 // 0xA9C3
        {1, "anything", 0},
    };
    // Bytes beyond a short text count as zero: "AB" gives 16961, which is 7 * 2423, hence bucket
    // 0, and "\xC3\xA9" gives 43459, which leaves 9 modulo 25.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Table t = Make(c.buckets);
        ASSERT_TRUE(t);
        ASSERT_NE(StrInstallString(t.get(), c.text), nullptr);
        EXPECT_EQ(Contents(t.get()), (std::vector<Entry>{{c.bucket, c.text, 1}}));
    }
}

TEST(StrTable, BucketKeepsDescendingOrder)
{
    Table t = Make(7);
    for (const char *text : {"ABCD", "Z", "ABCDE", "ABCD"})
        StrInstallString(t.get(), text);
    StrInstallString(t.get(), "A");
    // "A" was installed last but lies in bucket 2, which is visited before bucket 6.
    EXPECT_EQ(Contents(t.get()), (std::vector<Entry>{{2, "A", 1}, {6, "Z", 1}, {6, "ABCDE", 1}, {6, "ABCD", 2}}));
}

TEST(StrTable, EqualTextsShareOneCopyCountedPerInstall)
{
    Table t = Make(0);
    std::string text = "PATRON";
    const char *first = StrInstallString(t.get(), text.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, text.c_str()); // the table's own copy
    text[0] = 'X';
    EXPECT_STREQ(first, "PATRON");
    EXPECT_EQ(StrInstallString(t.get(), "PATRON"), first);
    EXPECT_EQ(StrInstallString(t.get(), "PATRON"), first);
    // The number is "PATR" read as a little-endian value; the last two letters play no part.
    EXPECT_EQ(Contents(t.get()), (std::vector<Entry>{{(0x52544150u % 25), "PATRON", 3}}));

    // A release takes the table's own pointer or an equal text. The count goes 3, 2, 1, the next
    // release removes the entry, and one more gives 1.
    EXPECT_EQ(kqz::cmn::StrReleaseString(t.get(), first), 0u);
    EXPECT_EQ(kqz::cmn::StrReleaseString(t.get(), "PATRON"), 0u);
    EXPECT_EQ(Contents(t.get()).at(0).refs, 1u);
    EXPECT_EQ(kqz::cmn::StrReleaseString(t.get(), "PATRON"), 0u);
    EXPECT_TRUE(Contents(t.get()).empty());
    EXPECT_EQ(kqz::cmn::StrReleaseString(t.get(), "PATRON"), 1u);
}

TEST(StrTable, NullArgumentsGiveNull)
{
    Table t = Make(0);
    EXPECT_EQ(StrInstallString(t.get(), nullptr), nullptr);
    EXPECT_EQ(StrInstallString(nullptr, "A"), nullptr);
    EXPECT_EQ(StrDestroyStringTable(nullptr), 0u);
    // The empty text is a text like any other.
    const char *empty = StrInstallString(t.get(), "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    // release() gives up the smart pointer's ownership, so the table is not destroyed twice.
    EXPECT_EQ(StrDestroyStringTable(t.release()), 0u);
}

} // namespace
