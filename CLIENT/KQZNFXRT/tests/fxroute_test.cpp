// The received-fax records and the route exit: what it refuses, what it
// answers without a program or during a shutdown, and that it answers what
// the reader of its element put into the header.
#include "fixture.h"
#include "fxprogram.h"
#include "kqzfxrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

namespace {

using namespace kqz::fxrt;
using kqz::fxtest::ProgramObjects;
using kqz::fxtest::Reported;
using kqz::fxtest::RouteEntry;
using kqz::fxtest::RouteExit;

// ---- the records -----------------------------------------------------------------

TEST(FaxRouteRecord, FieldsAtTheirOffsetsAndBack)
{
    uint8_t out[kRecordSize];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_TRUE(EncodeRecord({"/r/FAX/IN/F1.TIF", "X", "Faxes In"}, out));
    // The comparison runs up to a zero, so these three lines also show that each field is
    // terminated.
    EXPECT_STREQ(reinterpret_cast<char *>(out + kRcOffFile), "/r/FAX/IN/F1.TIF");
    EXPECT_STREQ(reinterpret_cast<char *>(out + kRcOffSecond), "X");
    EXPECT_STREQ(reinterpret_cast<char *>(out + kRcOffBasket), "Faxes In");
    // Zero-filled: nothing of what the buffer held before stays.
    EXPECT_EQ(out[kRcOffSecond - 1], 0);
    EXPECT_EQ(out[kRecordSize - 1], 0);
    auto back = DecodeRecord(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->file, "/r/FAX/IN/F1.TIF");
    EXPECT_EQ(back->second, "X");
    EXPECT_EQ(back->workBasket, "Faxes In");
}

// The cases stand in pairs on both sides of a limit. The fields are 256, 11 and 41 bytes wide with
// their zero, so 255, 10 and 40 characters are the longest values that fit.
TEST(FaxRouteRecord, ValuesLongerThanTheirFieldsAreRefusedNotCut)
{
    struct Case {
        const char *what;
        RouteRecord record;
        bool fits;
    } cases[] = {
        {"file of 255", {std::string(255, 'f'), "", "B"}, true},
        {"file of 256", {std::string(256, 'f'), "", "B"}, false},
        {"second of 10", {"F", std::string(10, 's'), "B"}, true},
        {"second of 11", {"F", std::string(11, 's'), "B"}, false},
        {"basket of 40", {"F", "", std::string(40, 'b')}, true},
        {"basket of 41", {"F", "", std::string(41, 'b')}, false},
    };
    for (const Case &c : cases) {
        uint8_t out[kRecordSize];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(EncodeRecord(c.record, out), c.fits) << c.what;
        // The basket of 41 matters most here: it is refused only after the file and the second
        // value have been accepted, and still nothing may have reached the caller's buffer.
        if (!c.fits) {
            EXPECT_EQ(out[0], 0xEE) << c.what << ": a refused record leaves the buffer alone";
        }
    }
}

TEST(FaxRouteRecord, DecodeRefusesAWrongSizeOrAnUnterminatedField)
{
    uint8_t out[kRecordSize];
    ASSERT_TRUE(EncodeRecord({"F", "", "B"}, out));
    EXPECT_FALSE(DecodeRecord(std::span<const uint8_t>(out, kRecordSize - 1)));
    uint8_t bad[kRecordSize];
    std::memcpy(bad, out, sizeof bad);
    // The whole field is overwritten, its last byte included, so no zero is left within its width.
    std::memset(bad + kRcOffBasket, 'b', kRcBasketLen);
    EXPECT_FALSE(DecodeRecord(bad));
    // The good record is put back first, so that the file field is the only broken one in the next
    // check.
    std::memcpy(bad, out, sizeof bad);
    std::memset(bad + kRcOffFile, 'f', kRcFileLen);
    EXPECT_FALSE(DecodeRecord(bad));
}

TEST(FaxRouteRecord, HeaderCarriesTheSemaphoreAndTheAnswer)
{
    uint8_t h[kHeaderSize] = {};
    // The four bytes of the semaphore value all differ, so finding 0x04 at its offset proves that
    // the low byte comes first.
    ASSERT_TRUE(EncodeHeader({0x01020304u, kResultStored}, h));
    EXPECT_EQ(h[kHdOffSemaphore], 0x04);
    ASSERT_TRUE(PutResult(h, kResultNotStored));
    // The two bytes are put together by hand, low byte first, so that a mistake shared by the
    // encoder and DecodeHeader would still show.
    EXPECT_EQ(h[kHdOffResult] | h[kHdOffResult + 1] << 8, kResultNotStored);
    auto back = DecodeHeader(h);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->semaphore, 0x01020304u);
    EXPECT_EQ(back->result, kResultNotStored);
    EXPECT_FALSE(DecodeHeader(std::span<const uint8_t>(h, kHeaderSize - 1)));
}

// ---- the names the router gives ----------------------------------------------------

TEST(FaxRouteArguments, OnlyPlainNamesInTheReceiveFolder)
{
    const std::string folder = "/r/FAX/IN";
    // With a folder of 9 characters this is 256 - 1 - 9 - 1 = 245, and the joined name has 9 + 1 +
    // 245 = 255 characters, the most the field takes.
    const std::string longest(kRcFileLen - 1 - folder.size() - 1, 'n');
    // Both long names end in FileTooLong, but by different ways: the one of 246 characters passes
    // the first measurement and fails once the folder is joined to it, while the one of 256 fails
    // at the measurement itself.
    const std::string tooLong = longest + "n", file256(256, 'f'), basket41(41, 'b');
    struct Case {
        const char *what;
        const char *file, *second, *basket;
        ArgumentFault fault;
    } cases[] = {
        {"plain name", "F1.TIF", "2", "Faxes In", ArgumentFault::None},
        {"full name in the folder", "/r/FAX/IN/F1.TIF", "2", "Faxes In", ArgumentFault::None},
        {"null second value", "F1.TIF", nullptr, "Faxes In", ArgumentFault::None},
        {"longest full name", longest.c_str(), "", "B", ArgumentFault::None},
        {"one more", tooLong.c_str(), "", "B", ArgumentFault::FileTooLong},
        {"name with a folder", "sub/F1.TIF", "", "B", ArgumentFault::FileName},
        {"full name of another folder", "/r/FAX/OUT/F1.TIF", "", "B", ArgumentFault::FileName},
        {"name above the folder", "/r/FAX/IN/../F1.TIF", "", "B", ArgumentFault::FileName},
        {"parent", "..", "", "B", ArgumentFault::FileName},
        {"backslash path", "..\\F1.TIF", "", "B", ArgumentFault::FileName},
        {"empty", "", "", "B", ArgumentFault::FileName},
        {"file of 256", file256.c_str(), "", "B", ArgumentFault::FileTooLong},
        {"second of 11", "F", "12345678901", "B", ArgumentFault::SecondTooLong},
        {"basket of 41", "F", "", basket41.c_str(), ArgumentFault::BasketTooLong},
        {"no basket", "F", "", nullptr, ArgumentFault::Missing},
        {"no file", nullptr, "", "B", ArgumentFault::Missing},
    };
    for (const Case &c : cases) {
        // A new record for each case keeps the values of an earlier accepted one from passing for
        // this one's.
        RouteRecord r;
        EXPECT_EQ(RouteArguments(c.file, c.second, c.basket, folder, &r), c.fault) << c.what;
        if (c.fault == ArgumentFault::None) {
            EXPECT_EQ(r.file, ReceivedFile(c.file, folder).value_or("")) << c.what;
            // The line above compares with the function that RouteArguments itself uses, so this
            // checks the folder independently. Searching backwards from position 0 can match only
            // at the start of the name.
            EXPECT_EQ(r.file.rfind(folder + "/", 0), 0u) << c.what;
            EXPECT_EQ(r.second, c.second ? c.second : "") << c.what;
            EXPECT_EQ(r.workBasket, c.basket) << c.what;
        }
    }
}

// The refused names fail in two ways: the part before the last slash is not exactly the folder, as
// in "/r/FAX/IN/sub/F1.TIF", or the part after it is no plain name, as in "/r/FAX/IN/", where it
// is empty.
TEST(FaxRouteArguments, ReceivedFileTakesAPlainOrAFullNameOfTheFolderOnly)
{
    const std::string folder = "/r/FAX/IN";
    struct Case {
        const char *name;
        const char *full; // null: refused
    } cases[] = {
        {"F1.TIF", "/r/FAX/IN/F1.TIF"},    {"/r/FAX/IN/F1.TIF", "/r/FAX/IN/F1.TIF"},
        {"/r/FAX/IN/sub/F1.TIF", nullptr}, {"/r/FAX/IN/../F1.TIF", nullptr},
        {"/r/FAX/IN/..", nullptr},         {"/r/FAX/OUT/F1.TIF", nullptr},
        {"/r/FAX/IN/", nullptr},           {"sub/F1.TIF", nullptr},
    };
    for (const Case &c : cases) {
        auto full = ReceivedFile(c.name, folder);
        if (c.full) {
            // This has to be fatal, because the next line reads the value.
            ASSERT_TRUE(full) << c.name;
            EXPECT_EQ(*full, c.full);
        } else {
            EXPECT_FALSE(full) << c.name << " gave " << full.value_or("");
        }
    }
}

// ---- the exit ------------------------------------------------------------------------

class FaxRouteExit : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // A fatal failure in the set-up keeps the test body from running, so the tests can call
        // both entries without checking them for null.
        ASSERT_EQ(exit_.Load(KQZ_FXRT_FILE), 0u);
    }
    // As a member it outlives the locals of a test body: the program's objects are closed before
    // the module is freed.
    RouteExit exit_;
};

TEST_F(FaxRouteExit, WithoutTheProgramKeepsTheFax)
{
    // No ProgramObjects is created in this test, so the mutex, the queue and the shutdown flag are
    // not there for either entry.
    for (auto entry : {exit_.route, exit_.routeExit})
        EXPECT_EQ(entry("F1.TIF", "", "Faxes In"), kRouteKept);
    EXPECT_TRUE(Reported(root, kPrbNoProgram));
}

TEST_F(FaxRouteExit, RefusedArgumentsQueueNothing)
{
    // The program's objects exist here, so the refusal must come from the arguments and not from a
    // missing program. The last check of this test confirms that.
    ProgramObjects program;
    ASSERT_EQ(program.Create(), 0u);
    const std::string longBasket(41, 'b'), longFile(300, 'f');
    struct Case {
        const char *what;
        const char *file, *second, *basket;
    } cases[] = {
        {"path", "../F1.TIF", "", "Faxes In"},
        {"second of 11", "F1.TIF", "12345678901", "Faxes In"},
        {"basket of 41", "F1.TIF", "", longBasket.c_str()},
        {"file of 300", longFile.c_str(), "", "Faxes In"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exit_.route(c.file, c.second, c.basket), kRouteKept) << c.what;
    // Nothing reads this queue, so an element written by any of the cases would still be counted.
    EXPECT_EQ(program.Waiting(), 0u);
    EXPECT_TRUE(Reported(root, kPrbBadArgument));
    EXPECT_FALSE(Reported(root, kPrbNoProgram));
}

TEST_F(FaxRouteExit, DuringShutdownWritesNothing)
{
    ProgramObjects program;
    ASSERT_EQ(program.Create(), 0u);
    // This has to follow Create, which allocates the flag and sets it to 0.
    program.SetShutdown(1);
    EXPECT_EQ(exit_.route("F1.TIF", "", "Faxes In"), kRouteKept);
    EXPECT_EQ(program.Waiting(), 0u);
    EXPECT_TRUE(Reported(root, kPrbShuttingDown));
}

// A reader that answers one element as told and gives back the record it read.
RouteRecord AnswerOne(HQUEUE queue, uint16_t answer)
{
    REQUESTDATA req{};
    ULONG cb = 0, cBlocks = 0;
    void *data = nullptr;
    QUEUEBLOCK blocks[QUE_MAX_BLOCKS]{};
    RouteRecord got;
    // The wait has no limit, so every case that starts this reader must lead to a queued element;
    // otherwise get() on its future would not return.
    if (DosReadQueueBlocks(queue, &req, &cb, &data, &cBlocks, blocks, SEM_INDEFINITE_WAIT, nullptr) != NO_ERROR)
        return got;
    // An element of another shape is not answered. Its memory is still freed, and the empty record
    // given back makes the test's comparisons fail.
    if (req.ulData == kHeaderBlock && cBlocks == 1 && blocks[0].cb == kHeaderSize) {
        std::span<uint8_t> h(static_cast<uint8_t *>(blocks[0].pb), kHeaderSize);
        if (auto r = DecodeRecord({static_cast<const uint8_t *>(data), cb}))
            got = *r;
        // The answer must be in the header before the post below, since the post is what tells the
        // waiting side to read it. It is written even when the record does not decode, so that the
        // caller is released all the same.
        PutResult(h, answer);
        HEV hev = DecodeHeader(h)->semaphore;
        // With no name given, the semaphore is opened by the handle taken from the header; the
        // close below balances this open.
        DosOpenEventSem(nullptr, &hev);
        DosPostEventSem(hev);
        DosCloseEventSem(hev);
    }
    if (data)
        DosFreeMem(data);
    // The header view points into the first block, so the blocks are freed only after its last
    // use.
    for (ULONG i = 0; i < cBlocks; ++i)
        DosFreeMem(blocks[i].pb);
    return got;
}

TEST_F(FaxRouteExit, AnswersWhatTheProgramPutIntoTheHeader)
{
    ProgramObjects program;
    ASSERT_EQ(program.Create(), 0u);
    // The spool names the file by its full name; a plain name means the same file.
    const std::string full = root + "/" + kReceiveFolder + "/F1.TIF";
    // The four rows give each entry both forms of the file name and both answers.
    struct Case {
        bool exitName;
        const char *file;
        uint16_t answer;
        uint16_t expected;
    } cases[] = {
        {false, "F1.TIF", kResultStored, kRouteTaken},
        {true, full.c_str(), kResultStored, kRouteTaken},
        {false, full.c_str(), kResultNotStored, kRouteKept},
        {true, "F1.TIF", kResultNotStored, kRouteKept},
    };
    for (const Case &c : cases) {
        // The reader needs a thread of its own, as the entry waits for its answer. A deferred call
        // would not start before get(), which comes after the entry's return.
        auto reader = std::async(std::launch::async, AnswerOne, program.queue(), c.answer);
        const RouteEntry entry = c.exitName ? exit_.routeExit : exit_.route;
        // Ten characters are the longest second value that fits, so a value at the limit must
        // arrive whole.
        EXPECT_EQ(entry(c.file, "0123456789", "Faxes In"), c.expected) << c.file << " " << c.answer;
        // Waiting here ends this reader before the next case starts another on the same queue, and
        // before the queue is closed.
        const RouteRecord got = reader.get();
        EXPECT_EQ(got.file, full);
        EXPECT_EQ(got.second, "0123456789");
        EXPECT_EQ(got.workBasket, "Faxes In");
    }
}

} // namespace
