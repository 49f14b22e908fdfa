// National sorting, insertion in order, list search and preference strings.
#include <cstring>
#include <string>
#include <vector>

#include "kqzausort.h"
#include "text_fixture.h"

namespace {

using SortTest = TextTest;

// A record with something before its key and after it, so that a sort that
// moved keys alone, or read a key at the wrong place, shows.
struct Record {
    // Numbers the records from 1 in their first order, which tells equal keys apart after a sort.
    uint32_t tag;
    char key[12];
    uint32_t after;
};

// The value behind the key is the tag times 100, so a record that was torn apart shows as a
// mismatch between the two.
std::vector<Record> Records(std::initializer_list<const char *> keys)
{
    std::vector<Record> out;
    uint32_t tag = 0;
    for (const char *k : keys) {
        Record r{};
        r.tag = ++tag;
        std::strcpy(r.key, k);
        r.after = tag * 100;
        out.push_back(r);
    }
    return out;
}

// Writes each record as key and tag, so "a#2,b#1" says that the second record now comes first.
std::string Keys(const Record *r, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string(r[i].key) + "#" + std::to_string(r[i].tag);
    return out;
}

// Signed 16 bits like the offset argument. The key starts behind the 4-byte tag, so a sort that
// took it to be at the front would compare tags.
constexpr int16_t kKeyAt = offsetof(Record, key);

TEST_F(SortTest, SortsWholeRecordsEitherWayAndKeepsEqualKeys)
{
    // Equal keys keep their first order both ways: three "b" sorted descending remain 1, 2, 3, so
    // descending isn't just the ascending result reversed.
    struct Row {
        std::initializer_list<const char *> keys;
        uint16_t order;
        const char *expected;
    } rows[] = {
        {{"b", "a", "c"}, SORT_ASCENDING, "a#2,b#1,c#3"},
        {{"b", "a", "c"}, SORT_DESCENDING, "c#3,b#1,a#2"},
        {{"b", "a", "b"}, SORT_ASCENDING, "a#2,b#1,b#3"},
        {{"b", "b", "b"}, SORT_DESCENDING, "b#1,b#2,b#3"},
        {{"only"}, SORT_ASCENDING, "only#1"},
    };
    for (const Row &r : rows) {
        auto records = Records(r.keys);
        ASSERT_EQ(
            NlsSortObjects(0, static_cast<uint16_t>(records.size()), sizeof(Record), kKeyAt, records.data(), r.order),
            1u);
        EXPECT_EQ(Keys(records.data(), records.size()), r.expected);
        for (const Record &rec : records)
            EXPECT_EQ(rec.after, rec.tag * 100) << "records move whole";
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(SortTest, RefusesWrongArgumentsWithTheArrayUnchanged)
{
    // Each row spoils one argument. An offset equal to the record size is refused, since the key
    // would begin in the next record. The size is signed, so -4 arrives as such. A null array is
    // refused silently.
    struct Row {
        uint16_t count;
        int32_t size;
        int16_t offset;
        uint16_t order;
        bool nullArray;
        uint32_t stringId; // 0: refused without a log entry
    } rows[] = {
        {0, sizeof(Record), kKeyAt, 1, false, 20818},
        {3, 0, kKeyAt, 1, false, 20819},
        {3, -4, kKeyAt, 1, false, 20819},
        {3, sizeof(Record), -1, 1, false, 20820},
        {3, sizeof(Record), sizeof(Record), 1, false, 20820},
        {3, sizeof(Record), kKeyAt, 2, false, 20821},
        {3, sizeof(Record), kKeyAt, 1, true, 0},
    };
    for (const Row &r : rows) {
        auto records = Records({"b", "a", "c"});
        logged.clear();
        EXPECT_EQ(NlsSortObjects(0, r.count, r.size, r.offset, r.nullArray ? nullptr : records.data(), r.order), 0u);
        EXPECT_EQ(Keys(records.data(), 3), "b#1,a#2,c#3");
        if (r.stringId) {
            ASSERT_EQ(logged.size(), 1u) << r.stringId;
            EXPECT_EQ(logged[0].stringId, r.stringId);
            // A count of zero has a message number of its own; the other logged refusals share the
            // one for a short buffer.
            EXPECT_EQ(logged[0].msg, r.stringId == 20818 ? 3040u : 3052u);
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
}

TEST_F(SortTest, InsertsInOrder)
{
    // A new key goes behind its equals: "c" put into "a", "c" lands at index 2, after the "c"
    // already there.
    struct Row {
        std::initializer_list<const char *> keys;
        const char *key;
        const char *expected;
        uint16_t index;
    } rows[] = {
        {{"a", "c"}, "b", "a#1,b#9,c#2", 1}, {{"a", "c"}, "c", "a#1,c#2,c#9", 2}, {{"a", "c"}, "0", "0#9,a#1,c#2", 0},
        {{"a", "c"}, "d", "a#1,c#2,d#9", 2}, {{"a"}, "a", "a#1,a#9", 1},
    };
    for (const Row &r : rows) {
        auto records = Records(r.keys);
        // The count is taken before the array grows: the function is told the records in use, and
        // the caller must provide room for one more.
        size_t n = records.size();
        records.emplace_back();
        Record add{};
        add.tag = 9;
        std::strcpy(add.key, r.key);
        // 77 is no possible index here, so it shows whether the function stored one.
        uint16_t index = 77;
        ASSERT_EQ(
            NlsInsertSortedList(0, static_cast<uint16_t>(n), sizeof(Record), kKeyAt, records.data(), &add, &index), 1u);
        EXPECT_EQ(Keys(records.data(), n + 1), r.expected);
        EXPECT_EQ(index, r.index);
    }
    // There is room for one record, so it is the count of 0 that is refused; a first record can't
    // be inserted this way.
    Record room[1]{}, add{};
    uint16_t index = 77;
    EXPECT_EQ(NlsInsertSortedList(0, 0, sizeof(Record), kKeyAt, room, &add, &index), 0u) << "an empty array";
    EXPECT_EQ(index, 77);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].msg, 3040u);
}

TEST_F(SortTest, NationalComparisonDecidesTheOrder)
{
    AUTEXTSERVICES s{};
    // Reverse order: what the installed comparison says goes.
    s.pfnCompare = [](uintptr_t hab, const char *a, const char *b) -> uint32_t {
        // The handle given to NlsSortObjects has to reach the installed comparison unchanged.
        EXPECT_EQ(hab, 42u);
        int r = std::strcmp(a, b);
        return r == 0 ? AU_CMP_EQUAL : r < 0 ? AU_CMP_GREATER : AU_CMP_LESS;
    };
    AuTextSetServices(&s);
    auto records = Records({"a", "c", "b"});
    ASSERT_EQ(NlsSortObjects(42, 3, sizeof(Record), kKeyAt, records.data(), SORT_ASCENDING), 1u);
    EXPECT_EQ(Keys(records.data(), 3), "c#2,b#3,a#1");
    // Byte order goes back in, as the installed comparison outlasts the sort.
    s.pfnCompare = [](uintptr_t, const char *a, const char *b) -> uint32_t {
        int r = std::strcmp(a, b);
        return r == 0 ? AU_CMP_EQUAL : r < 0 ? AU_CMP_LESS : AU_CMP_GREATER;
    };
    AuTextSetServices(&s);
}

TEST_F(SortTest, KeyWithoutTerminatorEndsAtItsRecord)
{
    // The key fills the whole record and has no terminating zero, so the record size is its only
    // limit: read further, "aaaa" would run on into the key of the next record.
    struct Tight {
        char key[4];
    } tight[2];
    std::memcpy(tight[0].key, "dddd", 4);
    std::memcpy(tight[1].key, "aaaa", 4);
    ASSERT_EQ(NlsSortObjects(0, 2, sizeof(Tight), 0, tight, SORT_ASCENDING), 1u);
    // The length is given because the key has no end of its own.
    EXPECT_EQ(std::string(tight[0].key, 4), "aaaa");
    EXPECT_EQ(QueryStringInList(2, sizeof(Tight), 0, tight, "dddd", 1), 1);
}

TEST_F(SortTest, FindsKeysExactlyOrRegardlessOfCase)
{
    auto records = Records({"xyz", "ABC", "abc"});
    // Indexes count from 0 and the first match wins: without regard to case "abc" finds "ABC" at
    // 1, not the exact key at 2. Keys match as a whole, so neither "ab" nor "abcd" finds anything.
    struct Row {
        const char *text;
        int32_t exact;
        int16_t index;
    } rows[] = {
        {"abc", 0, 1},
        {"abc", 1, 2},
        {"ABC", 1, 1},
        {"aBc", 1, LIST_NOT_FOUND},
        {"Xyz", 0, 0},
        {"ab", 0, LIST_NOT_FOUND},
        {"abcd", 0, LIST_NOT_FOUND},
        {"", 0, LIST_NOT_FOUND},
    };
    for (const Row &r : rows)
        EXPECT_EQ(QueryStringInList(3, sizeof(Record), kKeyAt, records.data(), r.text, r.exact), r.index) << r.text;
    auto lower = Records({"abc"});
    EXPECT_EQ(QueryStringInList(1, sizeof(Record), kKeyAt, lower.data(), "ABC", 1), LIST_NOT_FOUND);

    AUTEXTSERVICES s{};
    // A search regardless of case needs memory; when there is none the result differs from
    // LIST_NOT_FOUND, so a caller can tell the two apart.
    s.pfnAlloc = [](uint32_t, const char *, uint32_t) -> void * { return nullptr; };
    s.pfnFree = [](void *, const char *, uint32_t) {};
    AuTextSetServices(&s);
    EXPECT_EQ(QueryStringInList(3, sizeof(Record), kKeyAt, records.data(), "abc", 0), LIST_NO_MEMORY);
    // The failing allocator is still installed, so the set-up is run again.
    TextTest::SetUp();
}

// The texts are copied into the pairs, so a temporary string need only live until the call
// returns, as the one of 256 characters below does.
std::vector<PREFPAIR> Pairs(std::initializer_list<std::pair<uint16_t, const char *>> list)
{
    std::vector<PREFPAIR> out;
    for (auto [id, text] : list) {
        PREFPAIR p{};
        p.usId = id;
        std::strcpy(p.szText, text);
        out.push_back(p);
    }
    return out;
}

TEST_F(SortTest, PreferenceStringsBuildAndParseBack)
{
    auto pairs = Pairs({{7, "AB"}, {12, ""}});
    char *s = nullptr;
    ASSERT_EQ(BuildPrefString(&s, 2, pairs.data()), 0);
    // Each number takes five places and a ";". The first is the whole size with the terminating
    // zero: six fields of 6 bytes, 2 of text and 1 make 39. Then come the number of pairs and, for
    // each pair, its id, text length and text.
    EXPECT_STREQ(s, "   39;    2;    7;    2;AB   12;    0;");
    EXPECT_EQ(std::strlen(s), 38u);

    uint16_t count = 0;
    PREFPAIR *back = nullptr;
    ASSERT_EQ(ParsePrefString(s, &count, &back), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(back[0].usId, 7);
    EXPECT_STREQ(back[0].szText, "AB");
    EXPECT_EQ(back[1].usId, 12);
    EXPECT_STREQ(back[1].szText, "");
    CountedRelease(back);
    CountedRelease(s);

    ASSERT_EQ(BuildPrefString(&s, 0, nullptr), 0);
    EXPECT_STREQ(s, "   13;    0;");
    // An address other than null, so the null expected for no pairs must have been stored by the
    // call.
    back = reinterpret_cast<PREFPAIR *>(1);
    ASSERT_EQ(ParsePrefString(s, &count, &back), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(back, nullptr);
    CountedRelease(s);

    // The limits of a pair: the highest 16-bit id and the longest text accepted, then bytes above
    // 127, which must come back unchanged.
    auto full = Pairs({{65535, std::string(256, 'x').c_str()}, {1, "\xC3\xA9t\xC3\xA9"}});
    ASSERT_EQ(BuildPrefString(&s, 2, full.data()), 0);
    ASSERT_EQ(ParsePrefString(s, &count, &back), 0);
    EXPECT_EQ(back[0].usId, 65535);
    EXPECT_EQ(std::string(back[0].szText), std::string(256, 'x'));
    EXPECT_STREQ(back[1].szText, "\xC3\xA9t\xC3\xA9");
    CountedRelease(back);
    CountedRelease(s);

    // Pairs whose string would need more than the five-digit length field.
    std::vector<PREFPAIR> many(400, full[0]);
    // Each pair takes 12 bytes of fields and 256 of text, so 400 pairs need 107200 and 13 more,
    // beyond the 99999 that five digits can say.
    EXPECT_EQ(BuildPrefString(&s, 400, many.data()), 5001);
}

TEST_F(SortTest, DamagedPreferenceStringsAreRefused)
{
    const char *damaged[] = {
        "   38;    2;    7;    2;AB   12;    0;", // first field one too small
        "   40;    2;    7;    2;AB   12;    0;", // one too large
        "   39;    3;    7;    2;AB   12;    0;", // more pairs than the bytes hold
        "   39;    1;    7;    2;AB   12;    0;", // fewer pairs than the bytes
        "   39;    2;    7;    9;AB   12;    0;", // a text that runs past the end
        "   39;    2;    7;    3;AB   12;    0;", // lengths that do not add up
        "   39;    2;    7;    2;AB   12:    0;", // a field without its ";"
        "   39;    2;    7;  x 2;AB   12;    0;", // a field that is no number
        "   39;    2;99999;    2;AB   12;    0;", // a number beyond 16 bits
        "   12;    0;",
        "   13;    0",
        "   13;     ;",
        "     ",
        "",
    };
    for (const char *d : damaged) {
        // Start values that a refusal has to leave alone, so a caller never gets a half-read
        // result.
        uint16_t count = 5;
        PREFPAIR *pairs = reinterpret_cast<PREFPAIR *>(1);
        EXPECT_EQ(ParsePrefString(d, &count, &pairs), 6308) << d;
        EXPECT_EQ(count, 5);
        EXPECT_EQ(pairs, reinterpret_cast<PREFPAIR *>(1));
    }
    // 257 characters of text in a pair.
    std::string longText = "  282;    1;    1;  257;" + std::string(257, 'y');
    uint16_t count = 0;
    PREFPAIR *pairs = nullptr;
    // The total is right, 24 bytes of fields, 257 of text and 1 make 282, so it is the text length
    // alone that is refused.
    EXPECT_EQ(ParsePrefString(longText.c_str(), &count, &pairs), 6308);
}

} // namespace
