// The saved-search record: what the encoder writes, the decoder reads back,
// and every kind of damage a record from the configuration server may carry
// is refused without a read past its end.
#include "kqzsrcore.h"

#include "kqz/bytes.h"
#include "kqzdbcs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace kqz::sr {
namespace {

using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;

// The tests below count on this shape: two clauses, the first with two phrases and values of 4 and
// 7 characters, the second over all views with one phrase whose value is empty. Changing a value
// here shifts the sizes and offsets they expect.
SavedSearch Sample()
{
    SavedSearch s;
    s.itemId = "ABCDEFGHIJKLMNOP";
    s.name = "Large invoices";
    s.description = "Invoices above a thousand";
    s.visibility = kPrivate;
    s.userId = "CLERK1";
    s.options = 0x0055;
    s.clauses = {{12, {{0, 3, kOpGreater, kConnAnd, "1000"}, {0, 4, kOpEqual, kConnNone, "a \"\"b\"\""}}},
                 {kAllViews, {{0, 7, kOpLike, kConnNone, ""}}}};
    return s;
}

TEST(SavedSearchRecord, RoundTripsWithAndWithoutMarker)
{
    for (Marker m : {Marker::Absent, Marker::Present}) {
        const SavedSearch s = Sample();
        const auto bytes = EncodeSavedSearch(s, m);
        // Three phrases, each of the fixed size, plus the characters of their values: 4 for 1000,
        // 7 for the quoted text and none for the empty one. The NUL after a value is therefore
        // part of the fixed size.
        const size_t phrases = 2 * kPhraseFixedSize + 4 + 7 + kPhraseFixedSize;
        EXPECT_EQ(bytes.size(), kHeadSize + 2 * kClauseHeadSize + phrases + (m == Marker::Present ? 2 : 0));
        // The length field counts the whole record, including the two bytes of the marker when
        // there is one.
        EXPECT_EQ(GetLe32(&bytes[kOffLength]), bytes.size());
        const DecodeResult r = DecodeSavedSearch(bytes, m);
        ASSERT_TRUE(r.ok()) << DamageName(r.damage) << " at " << r.offset;
        EXPECT_EQ(r.search, s);
    }
}

TEST(SavedSearchRecord, FieldsSitAtTheirOffsets)
{
    const auto bytes = EncodeSavedSearch(Sample(), Marker::Present);
    // Reading the field as a C string also shows that a NUL follows the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[kOffName])), "Large invoices");
    EXPECT_EQ(GetLe32(&bytes[kOffVisibility]), kPrivate);
    EXPECT_EQ(GetLe32(&bytes[kOffClauseCount]), 2u);
    EXPECT_EQ(bytes[kOffOptions], 0x55);
    // The first phrase starts right after the head of the record and the head of the first clause;
    // its attribute is the sample's 3.
    EXPECT_EQ(GetLe32(&bytes[kHeadSize + kClauseHeadSize + kPhraseOffAttr]), 3u);
    // The marker is the last two bytes of the record, low byte first.
    EXPECT_EQ(bytes[bytes.size() - 2] | bytes[bytes.size() - 1] << 8, kEndMarker);
}

TEST(SavedSearchRecord, OverlongTextsAreCutToTheirFields)
{
    SavedSearch s;
    s.name = std::string(60, 'N');
    s.description = std::string(400, 'D');
    s.userId = "ABCDEFGHIJ";
    const DecodeResult r = DecodeSavedSearch(EncodeSavedSearch(s, Marker::Absent), Marker::Absent);
    ASSERT_TRUE(r.ok());
    // One byte of the field is kept for the NUL, so 60 characters come back as kNameSize - 1. The
    // cut is silent: the record still decodes as good.
    EXPECT_EQ(r.search.name.size(), kNameSize - 1);
    EXPECT_EQ(r.search.description.size(), kDescriptionSize - 1);
    EXPECT_EQ(r.search.userId, "ABCDEFGH");
}

TEST(SavedSearchRecord, CutsNeverSplitACharacter)
{
    // Set before initdbcs() so that it runs under a UTF-8 locale. The setting belongs to the
    // process, so tests that run later in it see the same value.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(initdbcs(), 1u);
    SavedSearch s;
    s.name = std::string(38, 'N') + "\xF0\x9F\x98\x80"; // a 4-byte character across the 40th byte
    s.userId = "ABCDEFG\xC3\xA9";                       // a 2-byte one across the 8th
    const DecodeResult r = DecodeSavedSearch(EncodeSavedSearch(s, Marker::Absent), Marker::Absent);
    ASSERT_TRUE(r.ok());
    // The character takes the bytes at 38 to 41 and does not fit whole, so all of it goes and the
    // name ends at 38. The user id likewise ends at 7 bytes instead of keeping half of its last
    // character.
    EXPECT_EQ(r.search.name, std::string(38, 'N'));
    EXPECT_EQ(r.search.userId, "ABCDEFG");
}

// Each damage, done to a good record with its marker.
TEST(SavedSearchRecord, DamageIsReportedAndNeverReadPast)
{
    const auto good = EncodeSavedSearch(Sample(), Marker::Present);
    const size_t clause1 = kHeadSize;
    const size_t phrase1 = clause1 + kClauseHeadSize;
    // Taken from the good record. Written as the length of the first phrase, it reaches past the
    // clause, because the phrase starts only after the clause's head.
    const uint32_t clause1Len = GetLe32(&good[clause1]);
    // The value cases lean on the sample: the first value is 1000, so the byte 4 past its start is
    // the NUL and the byte 1 past it lies inside the text.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
        Damage expected;
    } const cases[] = {
        {"cut inside the head",
         [](auto &b) {
             // The length field is set to the new size as well, so that the record agrees with
             // itself and only the missing rest of the head can be the reason for refusal.
             b.resize(100);
             PutLe32(&b[0], 100);
         },
         Damage::Short},
        {"length field one more", [](auto &b) { PutLe32(&b[0], static_cast<uint32_t>(b.size() + 1)); },
         Damage::LengthField},
        {"no end marker", [](auto &b) { PutLe16(&b[b.size() - 2], 12345); }, Damage::NoEndMarker},
        {"name without NUL", [](auto &b) { std::fill(&b[kOffName], &b[kOffName + kNameSize], 'x'); },
         Damage::TextUnterminated},
        {"user id without NUL", [](auto &b) { std::fill(&b[kOffUserId], &b[kOffUserId + kUserIdSize], 'x'); },
         Damage::TextUnterminated},
        {"clause longer than the record", [](auto &b) { PutLe32(&b[kHeadSize], 0x7FFFFFFF); }, Damage::ClauseLength},
        {"clause shorter than its head", [](auto &b) { PutLe32(&b[kHeadSize], 5); }, Damage::ClauseLength},
        {"phrase past its clause", [=](auto &b) { PutLe32(&b[phrase1], static_cast<uint32_t>(clause1Len)); },
         Damage::PhraseLength},
        {"phrase shorter than its head", [=](auto &b) { PutLe32(&b[phrase1], 16); }, Damage::PhraseLength},
        {"value without its NUL", [=](auto &b) { b[phrase1 + kPhraseOffValue + 4] = 'x'; }, Damage::ValueUnterminated},
        {"value with a NUL inside", [=](auto &b) { b[phrase1 + kPhraseOffValue + 1] = 0; }, Damage::ValueUnterminated},
        {"count one more", [](auto &b) { PutLe32(&b[kOffClauseCount], 3); }, Damage::ClauseCount},
        {"count one less", [](auto &b) { PutLe32(&b[kOffClauseCount], 1); }, Damage::Trailing},
        {"huge count", [](auto &b) { PutLe32(&b[kOffClauseCount], 0xFFFFFFFF); }, Damage::ClauseCount},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy, so damages do not add up.
        auto bytes = good;
        c.damage(bytes);
        // A copy exactly as large as the record, so a read past it is the sanitizer's to see.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        const DecodeResult r = DecodeSavedSearch(exact, Marker::Present);
        EXPECT_EQ(r.damage, c.expected) << c.what << ": " << DamageName(r.damage);
        // Clauses must be absent even where the fault shows up after good ones, as with a count of
        // 3 over the sample's two clauses.
        EXPECT_TRUE(r.search.clauses.empty()) << c.what;
    }
}

TEST(SavedSearchRecord, RecordsLaidEndToEndSplitWhereTheyFit)
{
    const auto a = EncodeSavedSearch(Sample(), Marker::Present);
    SavedSearch other = Sample();
    other.name = "Other";
    // With one clause less this record has another length than the first, so the split has to go
    // by each record's own length field.
    other.clauses.pop_back();
    const auto b = EncodeSavedSearch(other, Marker::Present);
    std::vector<uint8_t> buffer(a);
    buffer.insert(buffer.end(), b.begin(), b.end());

    SplitResult r = SplitSearchRecords(buffer, 2);
    ASSERT_TRUE(r.whole);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(DecodeSavedSearch(r.records[1], Marker::Present).search.name, "Other");

    r = SplitSearchRecords(buffer, 3); // the store claims more than it sent
    // Two records were sent and three claimed: the result is marked as not whole, yet the two good
    // records are kept.
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.records.size(), 2u);

    // The second record starts at a.size(), and its first field is its length. One more than the
    // bytes that remain makes it unusable, so only the first record comes back.
    PutLe32(&buffer[a.size()], static_cast<uint32_t>(b.size() + 1));
    r = SplitSearchRecords(buffer, 2);
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.records.size(), 1u);
}

TEST(SavedSearchItemId, SameSecondStillDiffersAndKeepsItsAlphabet)
{
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        const std::string id = GenerateItemId(1234567);
        // The constant counts the NUL, the string does not.
        ASSERT_EQ(id.size(), kItemIdSize - 1);
        EXPECT_TRUE(id[0] >= 'A' && id[0] <= 'Z');
        EXPECT_TRUE(id[8] >= 'A' && id[8] <= 'Z');
        EXPECT_EQ(id.find_first_not_of("#$@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos) << id;
        // From position 10 on the id depends on the time given, so ids of one second can differ in
        // their first ten characters only. The id made for this comparison is not put into the
        // set.
        EXPECT_EQ(id.substr(10), GenerateItemId(1234567).substr(10)); // the time part
        ids.insert(id);
    }
    // The ids need not be unique without exception: among 200, up to four repeats still pass.
    EXPECT_GT(ids.size(), 195u);
}

TEST(SearchOptions, CompleteWhenEachGroupHoldsABit)
{
    EXPECT_TRUE(OptionsComplete(kOptAll));
    EXPECT_FALSE(OptionsComplete(kOptDocuments | kOptWip4)); // 11322 and 11324 alone
    // One bit from each group is enough. The two refused sets on either side leave one group
    // without a bit.
    EXPECT_TRUE(OptionsComplete(kOptFolders | kOptWip20 | kOptSuspended));
    EXPECT_FALSE(OptionsComplete(kOptWip4 | kOptActive));
}

} // namespace
} // namespace kqz::sr
