// The send records' codec: what it writes is what the fields say, what it
// refuses it refuses for the record at fault, and a block it takes decodes
// back to the records that were encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kqz/bytes.h"
#include "kqz/faxrec.h"

namespace {

namespace fax = kqz::fax;
namespace by = kqz::bytes;

// Nothing is checked here, so the tests can pass names and ids that the encoder must refuse. The
// user fields are user id, library, application and item id, in that order.
fax::SendRecord Item(const std::string &name, const std::string &itemId)
{
    fax::SendRecord r;
    r.kind = fax::kKindItem;
    r.name = name;
    r.user = {"JANE", "LIBRARY1", "", itemId};
    return r;
}

fax::SendRecord File(const std::string &path)
{
    fax::SendRecord r;
    r.kind = fax::kKindFile;
    r.name = path;
    return r;
}

// An item record, a file record and another item record.
std::vector<uint8_t> ThreeRecords()
{
    // EncodeRecord appends to the block. The shorter file record stands between two item records,
    // so code that steps by one fixed size misses the third.
    std::vector<uint8_t> block;
    EXPECT_TRUE(fax::EncodeRecord(Item("Letter", "A1B2C3D4E5F6G7H8"), block));
    EXPECT_TRUE(fax::EncodeRecord(File("/tmp/SCAN1.TIF"), block));
    EXPECT_TRUE(fax::EncodeRecord(Item("Invoice", "0000000000000001"), block));
    return block;
}

// These are the byte offsets of the second and third records in the block of ThreeRecords; adding
// a kOff constant reaches a field of that record.
constexpr size_t kSecond = fax::kItemRecordSize;
constexpr size_t kThird = fax::kItemRecordSize + fax::kFileRecordSize;

TEST(FaxRecords, EncodedFieldsSitWhereTheLayoutSays)
{
    const std::vector<uint8_t> b = ThreeRecords();
    ASSERT_EQ(b.size(), 2 * fax::kItemRecordSize + fax::kFileRecordSize);
    EXPECT_EQ(b[fax::kOffTag], 0x53);
    EXPECT_EQ(b[fax::kOffTag + 1], 0x42);
    // Numbers are read as little-endian bytes from the block, so the test holds the layout itself
    // and not just that encoder and decoder agree.
    EXPECT_EQ(by::GetLe32(&b[fax::kOffSize]), fax::kItemRecordSize);
    EXPECT_EQ(by::GetLe16(&b[fax::kOffMarker]), fax::kItemMarker);
    EXPECT_EQ(by::GetLe16(&b[fax::kOffKind]), fax::kKindItem);
    // EXPECT_STREQ reads up to the zero byte, so it also proves that the text is ended within the
    // block.
    EXPECT_STREQ(reinterpret_cast<const char *>(&b[fax::kOffExitModule]), fax::kSendExitModule);
    EXPECT_STREQ(reinterpret_cast<const char *>(&b[fax::kOffExitEntry]), fax::kSendExitEntry);
    EXPECT_EQ(by::GetLe32(&b[fax::kOffSelectionLen]), fax::kSelectionLen);
    EXPECT_EQ(by::GetLe32(&b[fax::kOffSelectionOffset]), fax::kItemSelectionOffset);
    EXPECT_STREQ(reinterpret_cast<const char *>(&b[fax::kOffUserInfo + fax::kUiOffItemId]), "A1B2C3D4E5F6G7H8");
    // The password field stays zero: no password leaves the user's logon.
    for (size_t i = 0; i < fax::kUiPasswordLen; ++i)
        EXPECT_EQ(b[fax::kOffUserInfo + fax::kUiOffPassword + i], 0);

    EXPECT_EQ(by::GetLe32(&b[kSecond + fax::kOffSize]), fax::kFileRecordSize);
    EXPECT_EQ(by::GetLe16(&b[kSecond + fax::kOffMarker]), fax::kFileMarker);
    EXPECT_EQ(by::GetLe16(&b[kSecond + fax::kOffKind]), fax::kKindFile);
    // A file record names no exit: its module field begins with the zero of an empty string.
    EXPECT_EQ(b[kSecond + fax::kOffExitModule], 0);
    // The selection offset counts from the start of its own record, not of the block, so it is the
    // plain constant even for the second record.
    EXPECT_EQ(by::GetLe32(&b[kSecond + fax::kOffSelectionOffset]), fax::kFileSelectionOffset);
}

TEST(FaxRecords, WellFormedBlocksDecodeToWhatWasEncoded)
{
    std::vector<uint8_t> b = ThreeRecords();
    // Index 1 is page 2 of the first record; setting the byte directly shows that the decoder
    // takes the area from the block.
    b[fax::kItemSelectionOffset + 1] = fax::kPageExcluded;
    ASSERT_EQ(fax::CheckRequest(b, 3), fax::RecordFault::None);
    const auto records = fax::DecodeRequest(b, 3);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].name, "Letter");
    EXPECT_EQ((*records)[0].user.userId, "JANE");
    EXPECT_EQ((*records)[0].user.library, "LIBRARY1");
    EXPECT_EQ((*records)[0].user.application, "");
    EXPECT_EQ((*records)[0].user.itemId, "A1B2C3D4E5F6G7H8");
    EXPECT_EQ((*records)[0].selection[1], fax::kPageExcluded);
    EXPECT_EQ((*records)[1].kind, fax::kKindFile);
    EXPECT_EQ((*records)[1].name, "/tmp/SCAN1.TIF");
    EXPECT_EQ((*records)[2].user.itemId, "0000000000000001");

    // A record whose password field was filled by someone is taken all the same
    // (its reader wipes it); an empty block of no records is well formed too.
    b[fax::kOffUserInfo + fax::kUiOffPassword] = 'X';
    EXPECT_EQ(fax::CheckRequest(b, 3), fax::RecordFault::None);
    // No records and no bytes agree with each other, so this is no fault; a caller that needs at
    // least one record has to test the count itself.
    EXPECT_EQ(fax::CheckRequest({}, 0), fax::RecordFault::None);
    EXPECT_EQ(fax::RequestLength(b.data(), 3), b.size());
}

TEST(FaxRecords, ValuesThatDoNotFitAreRefusedNotCut)
{
    // Each case breaks one limit by a single step where there is one: the user id holds 8
    // characters, library and application 16, the selection 100 bytes, and the item id is exactly
    // 16 long. The zero inside a name needs the explicit length 3, or std::string would stop at
    // "a".
    const struct {
        const char *what;
        fax::SendRecord record;
    } cases[] = {
        {"name of 260 bytes", Item(std::string(fax::kNameLen, 'a'), "A1B2C3D4E5F6G7H8")},
        {"name with a zero", Item(std::string("a\0b", 3), "A1B2C3D4E5F6G7H8")},
        {"item id of 15", Item("x", "A1B2C3D4E5F6G7H")},
        {"item id of 17", Item("x", "A1B2C3D4E5F6G7H8X")},
        {"user id of 9",
         [] {
             auto r = Item("x", "A1B2C3D4E5F6G7H8");
             r.user.userId = "ABCDEFGHI";
             return r;
         }()},
        {"library of 17",
         [] {
             auto r = Item("x", "A1B2C3D4E5F6G7H8");
             r.user.library = std::string(17, 'L');
             return r;
         }()},
        {"selection of 101",
         [] {
             auto r = File("/a");
             r.selection.assign(101, 0);
             return r;
         }()},
        {"unknown kind",
         [] {
             auto r = File("/a");
             r.kind = 2;
             return r;
         }()},
    };
    for (const auto &c : cases) {
        // The block already holds three bytes, as it would hold earlier records; a refused record
        // must not leave a part of itself behind them.
        std::vector<uint8_t> block{1, 2, 3};
        EXPECT_FALSE(fax::EncodeRecord(c.record, block)) << c.what;
        EXPECT_EQ(block.size(), 3u) << c.what << ": nothing appended";
    }
    // At the limits the values fit.
    std::vector<uint8_t> block;
    // kNameLen counts the ending zero, so a field of 260 bytes takes a name of 259 characters.
    auto r = Item(std::string(fax::kNameLen - 1, 'n'), "A1B2C3D4E5F6G7H8");
    r.user.userId = "ABCDEFGH";
    r.user.library = std::string(16, 'L');
    r.user.application = std::string(16, 'A');
    EXPECT_TRUE(fax::EncodeRecord(r, block));
}

TEST(FaxRecords, EveryRecordIsCheckedNotOnlyTheFirst)
{
    using Mutate = std::function<void(std::vector<uint8_t> &)>;
    // Each case damages one thing in a good block, often in the second or third record. The size
    // is judged by the kind: a file record marked as an item is BadSize, as its kind is a known
    // one. The offset 0xFFFFFFF0 plus 100 wraps to 84 in 32 bits, so a careless sum would seem to
    // lie inside the record.
    const struct {
        const char *what;
        Mutate mutate;
        // The count comes from the caller, not from the block, so a wrong count must be found too:
        // 4 makes the block too short, and 2 leaves bytes over.
        uint32_t count;
        fax::RecordFault fault;
        // The index of the record at fault, from 0. When the count or the length is wrong it is
        // where the walk ended: 3 when a fourth record is missing, 2 when two were read and bytes
        // remain.
        uint32_t at;
    } cases[] = {
        {"first tag", [](auto &b) { b[fax::kOffTag] = 0; }, 3, fax::RecordFault::BadTag, 0},
        {"third tag", [](auto &b) { b[kThird + fax::kOffTag + 1] = 0; }, 3, fax::RecordFault::BadTag, 2},
        {"second size 565 for a file record",
         [](auto &b) { by::PutLe32(&b[kSecond + fax::kOffSize], fax::kItemRecordSize); }, 3, fax::RecordFault::BadSize,
         1},
        {"third size 73", [](auto &b) { by::PutLe32(&b[kThird + fax::kOffSize], 73); }, 3, fax::RecordFault::BadSize,
         2},
        {"second kind 2", [](auto &b) { by::PutLe16(&b[kSecond + fax::kOffKind], 2); }, 3, fax::RecordFault::BadKind,
         1},
        {"item kind on the file record", [](auto &b) { by::PutLe16(&b[kSecond + fax::kOffKind], fax::kKindItem); }, 3,
         fax::RecordFault::BadSize, 1},
        {"selection length 101", [](auto &b) { by::PutLe32(&b[kThird + fax::kOffSelectionLen], 101); }, 3,
         fax::RecordFault::BadSelection, 2},
        {"selection offset past the record",
         [](auto &b) { by::PutLe32(&b[kSecond + fax::kOffSelectionOffset], 0xFFFFFFF0u); }, 3,
         fax::RecordFault::BadSelection, 1},
        {"selection over the fixed fields", [](auto &b) { by::PutLe32(&b[fax::kOffSelectionOffset], 0); }, 3,
         fax::RecordFault::BadSelection, 0},
        {"name without its zero", [](auto &b) { std::memset(&b[kSecond + fax::kOffName], 'x', fax::kNameLen); }, 3,
         fax::RecordFault::BadField, 1},
        {"exit entry without its zero", [](auto &b) { std::memset(&b[fax::kOffExitEntry], 'x', fax::kExitEntryLen); },
         3, fax::RecordFault::BadField, 0},
        {"item id of 15", [](auto &b) { b[kThird + fax::kOffUserInfo + fax::kUiOffItemId + 15] = 0; }, 3,
         fax::RecordFault::BadField, 2},
        {"library without its zero",
         [](auto &b) { std::memset(&b[fax::kOffUserInfo + fax::kUiOffLibrary], 'L', fax::kUiLibraryLen); }, 3,
         fax::RecordFault::BadField, 0},
        {"count one more than the records", [](auto &) {}, 4, fax::RecordFault::TooShort, 3},
        {"count one less than the records", [](auto &) {}, 2, fax::RecordFault::SizeMismatch, 2},
        {"block cut inside the third", [](auto &b) { b.resize(b.size() - 1); }, 3, fax::RecordFault::TooShort, 2},
        {"bytes after the last", [](auto &b) { b.push_back(0); }, 3, fax::RecordFault::SizeMismatch, 3},
    };
    for (const auto &c : cases) {
        // The block is built anew for each case, so one case's damage cannot hide another's.
        std::vector<uint8_t> b = ThreeRecords();
        c.mutate(b);
        // 99 is not the expected index of any case, so a check that reports a fault without
        // setting the index is caught.
        uint32_t at = 99;
        EXPECT_EQ(fax::CheckRequest(b, c.count, &at), c.fault) << c.what;
        EXPECT_EQ(at, c.at) << c.what;
        // The decoder must refuse the same blocks by itself, without the caller having called
        // CheckRequest first.
        EXPECT_FALSE(fax::DecodeRequest(b, c.count)) << c.what;
    }
}

TEST(FaxRecords, RequestLengthStepsOnlyOverRecordsOfTheTwoSizes)
{
    std::vector<uint8_t> b = ThreeRecords();
    // RequestLength gets a bare pointer and no length, so it has to step by the size fields. Two
    // records end where the third begins.
    EXPECT_EQ(fax::RequestLength(b.data(), 2), kThird);
    // Zero records are a valid length of 0, which is not the same as the empty optional returned
    // for a null pointer.
    EXPECT_EQ(fax::RequestLength(b.data(), 0), 0u);
    EXPECT_FALSE(fax::RequestLength(nullptr, 1));
    by::PutLe32(&b[kSecond + fax::kOffSize], 0x7FFFFFFF); // would step far past the block
    EXPECT_FALSE(fax::RequestLength(b.data(), 3));
    b = ThreeRecords();
    // The sizes are right again here; a wrong tag alone must stop the walk.
    b[kSecond + fax::kOffTag] = 0;
    EXPECT_FALSE(fax::RequestLength(b.data(), 3));
}

TEST(FaxRecords, SelectionAreasAreFilledInPlaceAndReadPageByPage)
{
    std::vector<uint8_t> b = ThreeRecords();
    // The spans point into b and copy nothing, so b must not grow or shrink while they are used.
    const std::span<uint8_t> first = fax::SelectionOf(b, 0);
    const std::span<uint8_t> second = fax::SelectionOf(b, kSecond);
    ASSERT_EQ(first.size(), fax::kSelectionLen);
    ASSERT_EQ(second.size(), fax::kSelectionLen);
    EXPECT_EQ(first.data(), b.data() + fax::kItemSelectionOffset);
    EXPECT_EQ(second.data(), b.data() + kSecond + fax::kFileSelectionOffset);
    // An offset at or past the end gives an empty span instead of one that points outside the
    // block.
    EXPECT_TRUE(fax::SelectionOf(b, b.size()).empty());
    EXPECT_TRUE(fax::SelectionOf(b, b.size() + 10).empty());

    // Index 0 is page 1. Only kPageExcluded leaves a page out: the 'Y' of page 3 and the untouched
    // zero of page 2 both count as chosen.
    first[0] = fax::kPageExcluded;
    first[2] = 'Y';
    // Pages count from 1, so page 0 is not selected. 100 is the last page that has a byte; 101 and
    // 5000 lie past the area.
    const struct {
        uint32_t page;
        bool selected;
    } pages[] = {{0, false}, {1, false}, {2, true}, {3, true}, {100, true}, {101, true}, {5000, true}};
    for (const auto &p : pages)
        EXPECT_EQ(fax::PageSelected(first, p.page), p.selected) << p.page;
    // The last byte, index 99, belongs to page 100. An index taken one too high or too low would
    // show up at this edge.
    first[99] = fax::kPageExcluded;
    EXPECT_FALSE(fax::PageSelected(first, 100));
    EXPECT_TRUE(fax::PageSelected(first, 101)) << "pages after the area are always sent";
}

TEST(FaxRecords, HeaderRoundTripsAndRefusesWhatDoesNotFit)
{
    // The buffer starts as 0xEE and not as zeros, so a byte that the encoder forgets to write does
    // not pass for an empty one.
    std::vector<uint8_t> h(fax::kHeaderLen, 0xEE);
    // The four bytes of the semaphore all differ, so a wrong byte order cannot go unnoticed.
    fax::SendHeader in{0x01020304, 3, 0, "/root/FAX/OUT/F00000001.TIF"};
    ASSERT_TRUE(fax::EncodeHeader(in, h));
    EXPECT_EQ(by::GetLe32(&h[fax::kHdOffSemaphore]), 0x01020304u);
    EXPECT_EQ(by::GetLe16(&h[fax::kHdOffCount]), 3);
    // The result is put into the finished header; the checks below show that semaphore, count and
    // file survive it.
    fax::PutHeaderResult(h, 8178);
    const auto out = fax::DecodeHeader(h);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->semaphore, in.semaphore);
    EXPECT_EQ(out->count, 3);
    EXPECT_EQ(out->result, 8178);
    EXPECT_EQ(out->file, in.file);

    std::vector<uint8_t> keep = h;
    // The file field must hold the ending zero too, so a name of kHdFileLen characters is one too
    // long and one of kHdFileLen - 1 just fits.
    EXPECT_FALSE(fax::EncodeHeader({0, 1, 0, std::string(fax::kHdFileLen, 'f')}, h));
    EXPECT_EQ(h, keep) << "a refused header writes nothing";
    EXPECT_TRUE(fax::EncodeHeader({0, 1, 0, std::string(fax::kHdFileLen - 1, 'f')}, h));
    // One byte less than a header is refused in both directions, writing and reading.
    std::vector<uint8_t> shortOut(fax::kHeaderLen - 1);
    EXPECT_FALSE(fax::EncodeHeader(in, shortOut));
    EXPECT_FALSE(fax::DecodeHeader(shortOut));
    // h still holds the good header with the longest name, so filling the file field to its last
    // byte makes the missing zero its only fault.
    std::memset(&h[fax::kHdOffFile], 'f', fax::kHdFileLen);
    EXPECT_FALSE(fax::DecodeHeader(h)) << "a file name without its zero";
}

} // namespace
