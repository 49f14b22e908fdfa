// The fax-out thread against the kit's library: documents of bilevel pages
// told apart by their heights, requests as the send exit queues them, and the
// TIFF class F files read back.
#include "faxout.h"
#include "kqznfaxd.h"

#include "faxlibrary.h"

#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/faxrec.h"
#include "kqz/pages.h"

#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fax = kqz::fax;
using namespace kqz::fxbp;
using kqz::fxbptest::FaxLibrary;

// The heights of a written file's pages, and whether every one is G3.
struct Written {
    bool exists = false;
    std::vector<uint32_t> heights;
    // A file without pages leaves this true, so it only means something next to a check of the
    // heights.
    bool allG3 = true;
};

// A file that cannot be opened gives exists false and no heights instead of a test failure, so the
// caller decides what it expects. An empty file also reports exists false, because the value is
// taken from the bytes read.
Written ReadBack(const std::string &file)
{
    Written w;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return w;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    w.exists = !bytes.empty();
    for (const auto &p : kqz::pages::ReadDirectory(bytes).pages) {
        w.heights.push_back(p.height);
        w.allG3 = w.allG3 && p.compression == COMPRESSION_CCITTFAX3;
    }
    return w;
}

// Calls ServeElement directly on the test's own thread, with no queue and no event, so the result
// of a request is simply the return value. FaxOutQueue builds on the same session, folder and
// records.
class FaxOut : public FaxLibrary {
protected:
    void SetUp() override
    {
        LogonSystemTest::SetUp();
        // A fatal failure or a skip in the base set-up only returns from that function, so it has
        // to be asked for here before the library is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("KQZOFXBP");
        program.session = h;
        program.userId = kqz::syskit::kAdmin;
        program.library = kqz::syskit::kLibrary;
        // The program holds only a pointer to the flag; a test changes the shutdown state by
        // assigning to flag.
        program.shutdownFlag = &flag;
        ASSERT_EQ(StartImaging(system_.root(), imaging), 0u);
        out = system_.root() + "/FAX/OUT";
        std::filesystem::create_directories(out);
    }
    // Selection bytes go by page, the first byte for page 1, and the rest is filled with zeros up
    // to kSelectionLen. Without a selection the record is all zero, which is how a record without
    // any page choice looks.
    static fax::SendRecord Record(const std::string &item, std::vector<uint8_t> selection = {})
    {
        fax::SendRecord r;
        r.kind = fax::kKindItem;
        r.name = "Document";
        r.user.userId = "CLERK"; // a user the library does not know: never logged on
        r.user.library = kqz::syskit::kLibrary;
        r.user.itemId = item;
        selection.resize(fax::kSelectionLen, 0);
        r.selection = selection;
        return r;
    }
    // Works on its own copy, so the record passed in still names the test library.
    static fax::SendRecord OtherLibrary(fax::SendRecord r)
    {
        r.user.library = "LIBOTHER";
        return r;
    }
    // Serves the records as one request: its result.
    uint16_t Serve(const std::vector<fax::SendRecord> &records, const std::string &file,
                   std::vector<uint8_t> *block = nullptr)
    {
        std::vector<uint8_t> local;
        // When a block is passed in, its bytes are served as they stand and the records only
        // supply the count for the header. That lets a test hand over altered bytes and afterwards
        // look at what ServeElement did to the same buffer.
        std::vector<uint8_t> &b = block ? *block : local;
        if (!block) {
            for (const auto &r : records) {
                EXPECT_TRUE(fax::EncodeRecord(r, b));
            }
        }
        std::vector<uint8_t> header(fax::kHeaderLen);
        // The first field is the event to post, as Send fills it; zero here, since nobody waits.
        EXPECT_TRUE(fax::EncodeHeader({0, static_cast<uint16_t>(records.size()), 0, file}, header));
        const uint16_t result = ServeElement(program, imaging, header, b);
        // The result must also stand in the header, because a sender on the queue sees nothing but
        // that field.
        EXPECT_EQ(kqz::bytes::GetLe16(header.data() + fax::kHdOffResult), result);
        return result;
    }
    uint32_t flag = kServing;
    Program program;
    Imaging imaging;
    std::string out;
};

TEST_P(FaxOut, SelectedPagesOfEveryRecordGoIntoOneFaxFile)
{
    const std::string three = Document({{32, 48, 64}});
    const std::string parts = Document({{40, 56}, {72}, {88, 104}});
    ASSERT_FALSE(three.empty());
    ASSERT_FALSE(parts.empty());
    // With {'N', 1, 'N', 'N'} on the five pages of parts, page 1 (40) is left out, page 2 (56)
    // goes, pages 3 and 4 (72, 88) are left out, and page 5 (104) goes because its byte is the
    // zero filler and not N. The last row shows that a choice in one record is enough for the
    // request: the all-zero record after it is sent whole.
    const struct {
        const char *what;
        std::vector<fax::SendRecord> records;
        std::vector<uint32_t> heights;
    } cases[] = {
        {"N, a page, N: only page 2", {Record(three, {'N', 1, 'N'})}, {48}},
        {"any byte but N sends the page", {Record(three, {'Y', 0, 7})}, {32, 48, 64}},
        {"several base parts in their order", {Record(parts, {1})}, {40, 56, 72, 88, 104}},
        {"pages counted over the parts", {Record(parts, {'N', 1, 'N', 'N'})}, {56, 104}},
        {"one record chosen, the next all zero",
         {Record(three, {'N', 'N', 1}), Record(parts)},
         {64, 40, 56, 72, 88, 104}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case, so a file from an earlier row cannot pass for this one.
        const std::string file = out + "/F" + std::to_string(++n) + ".TIF";
        EXPECT_EQ(Serve(c.records, file), 0u) << system_.Logs();
        const Written w = ReadBack(file);
        EXPECT_TRUE(w.exists);
        EXPECT_EQ(w.heights, c.heights);
        EXPECT_TRUE(w.allG3);
    }
}

TEST_P(FaxOut, RequestsThatWriteNoFile)
{
    const std::string three = Document({{32, 48, 64}});
    ASSERT_FALSE(three.empty());
    // An item of the right form that the library does not hold.
    const std::string missing = "ZZZZZZZZZZZZZZZZ";
    // In the second row the N stands in the fourth byte while the document has three pages, so it
    // counts as no choice at all. The two-record rows put a good record first, to show that the
    // failure of a later one takes back the whole request.
    const struct {
        const char *what;
        std::vector<fax::SendRecord> records;
        bool libraryCode; // the library's own code, not one of the thread's
        uint16_t code;
    } cases[] = {
        {"no page choice made in any record", {Record(three), Record(three)}, false, kRcNoPageSelected},
        {"a choice only past the document's last page", {Record(three, {0, 0, 0, 'N'})}, false, kRcNoPageSelected},
        {"an item the program's session cannot read", {Record(missing, {1})}, true, 0},
        {"a readable item, then one that cannot be read", {Record(three, {1}), Record(missing, {1})}, true, 0},
        {"an item of another library", {Record(three, {1}), OtherLibrary(Record(three, {1}))}, false, kRcOtherLibrary},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = out + "/N" + std::to_string(++n) + ".TIF";
        const uint16_t r = Serve(c.records, file);
        // The library's exact code is not pinned down; it only has to differ from success and from
        // the thread's own answer for a missing page choice.
        if (c.libraryCode) {
            EXPECT_NE(r, 0u);
            EXPECT_NE(r, kRcNoPageSelected);
        } else {
            EXPECT_EQ(r, c.code);
        }
        // Holds for the rows with a readable first record too: no file with part of the pages may
        // stay behind.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_P(FaxOut, OnlyAPlainFileOfTheFaxOutFolderIsWritten)
{
    const std::string three = Document({{32, 48, 64}});
    std::filesystem::create_directories(out + "/sub");
    const struct {
        const char *what;
        std::string file;
    } cases[] = {
        {"the root itself", system_.root() + "/F.TIF"},
        {"a folder below", out + "/sub/F.TIF"},
        {"a way out and back past the folder", out + "/../F.TIF"},
        {"no name", out + "/"},
        {"a relative name", "F.TIF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Serve({Record(three, {1})}, c.file), kRcNotWritten);
        // Asks for a regular file and not for mere existence, since the row without a name gives
        // the folder itself, which does exist.
        EXPECT_FALSE(std::filesystem::is_regular_file(c.file));
    }
    // The folder is compared by where the path leads and not by its spelling: /./ stays inside and
    // is accepted, while /../ above ends in the root and is refused.
    EXPECT_EQ(Serve({Record(three, {1})}, out + "/./F.TIF"), 0u) << "the folder named another way";
}

// The fax product makes the file, empty and owner-only, before it names it:
// that file is written as it stands; a link or a file others may read is not.
TEST_P(FaxOut, TheProductsOwnEmptyFileIsWritten)
{
    const std::string three = Document({{32, 48, 64}});
    ASSERT_FALSE(three.empty());
    const std::string made = out + "/MADE.TIF";
    {
        // O_EXCL makes the call fail if the name is already there, so the file is surely the empty
        // one made here.
        const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_EQ(Serve({Record(three, {'N', 1, 'N'})}, made), 0u) << system_.Logs();
    const Written w = ReadBack(made);
    EXPECT_TRUE(w.exists);
    EXPECT_EQ(w.heights, (std::vector<uint32_t>{48}));
    EXPECT_TRUE(w.allG3);

    // The target does not exist yet. Creating a file through the link would make it appear, which
    // the check below would notice.
    const std::string target = system_.root() + "/ELSEWHERE.TIF", link = out + "/LINK.TIF";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Serve({Record(three, {1})}, link), kRcNotWritten);
    EXPECT_FALSE(std::filesystem::exists(target)) << "written through a link";
    const std::string open = out + "/OPEN.TIF";
    {
        // The local string named open hides the function, hence the leading colons.
        const int fd = ::open(open.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // The mode given to open is cut down by the umask, so the wider rights are set explicitly
        // afterwards.
        fchmod(fd, 0644);
        close(fd);
    }
    EXPECT_EQ(Serve({Record(three, {1})}, open), kRcNotWritten);
    // A size of zero shows that the refusal came before any page was written.
    EXPECT_EQ(std::filesystem::file_size(open), 0u) << "a file others may read is left as it is";
}

TEST_P(FaxOut, APasswordInARecordIsIgnoredAndWiped)
{
    const std::string three = Document({{32, 48, 64}});
    std::vector<uint8_t> block;
    ASSERT_TRUE(fax::EncodeRecord(Record(three, {1}), block));
    // Put straight into the encoded bytes, because Record sets no password.
    std::memcpy(block.data() + fax::kOffUserInfo + fax::kUiOffPassword, "WRONGPW", 7);
    const std::string file = out + "/P.TIF";
    // Served in the program's own session: the unknown user with a wrong password is never logged on.
    EXPECT_EQ(Serve({Record(three, {1})}, file, &block), 0u) << system_.Logs();
    // The selection {1} has no N in it, so all three pages are sent.
    EXPECT_EQ(ReadBack(file).heights, (std::vector<uint32_t>{32, 48, 64}));
    // The whole field has to be zero, not just the seven bytes written above.
    for (size_t i = 0; i < fax::kUiPasswordLen; ++i)
        EXPECT_EQ(block[fax::kOffUserInfo + fax::kUiOffPassword + i], 0u) << i;
}

TEST_P(FaxOut, RecordsOutOfFormAreRefusedWithoutReadingThem)
{
    const std::string three = Document({{32, 48, 64}});
    std::vector<uint8_t> block;
    ASSERT_TRUE(fax::EncodeRecord(Record(three, {1}), block));
    // Changed after the encoding, so the offset is the only thing out of form and the header's
    // count of one still fits.
    kqz::bytes::PutLe32(block.data() + fax::kOffSelectionOffset, 560);
    const std::string file = out + "/B.TIF";
    EXPECT_EQ(Serve({Record(three, {1})}, file, &block), kRcBadRecord);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The thread itself, fed through its queue as the send exit feeds it.
class FaxOutQueue : public FaxOut {
protected:
    void SetUp() override
    {
        FaxOut::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The queue has to exist before it can be opened by its name. The thread reads through
        // program.faxOutQueue and the test writes through writer.
        ASSERT_EQ(DosCreateQueue(&program.faxOutQueue, QUE_FIFO, kFaxOutQueue), NO_ERROR);
        ASSERT_EQ(DosOpenQueue(&owner, &writer, kFaxOutQueue), NO_ERROR);
    }
    void TearDown() override
    {
        // Still joinable when a test failed before its own join. The thread has to end before the
        // memory and events below are released, and destroying a joinable std::thread would end
        // the whole test program.
        if (thread.joinable()) {
            DosWriteQueue(writer, kEndOfQueue, 0, nullptr, 0);
            thread.join();
        }
        for (auto &r : sent) {
            DosFreeMem(r.header);
            DosFreeMem(r.records);
            DosCloseEventSem(r.event);
        }
        DosCloseQueue(writer);
        DosCloseQueue(program.faxOutQueue);
        FaxOut::TearDown();
    }
    struct Sent {
        void *header = nullptr, *records = nullptr;
        HEV event = 0;
    };
    // Writes one request as the send exit does.
    Sent &Send(const std::vector<fax::SendRecord> &records, const std::string &file)
    {
        std::vector<uint8_t> block;
        for (const auto &r : records) {
            EXPECT_TRUE(fax::EncodeRecord(r, block));
        }
        Sent s;
        // Created in the reset state, so a wait blocks until the thread posts the answer.
        EXPECT_EQ(DosCreateEventSem(nullptr, &s.event, DC_SEM_SHARED, 0), NO_ERROR);
        const ULONG flags = PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE;
        EXPECT_EQ(DosAllocSharedMem(&s.header, nullptr, fax::kHeaderLen, flags), NO_ERROR);
        EXPECT_EQ(DosAllocSharedMem(&s.records, nullptr, static_cast<ULONG>(block.size()), flags), NO_ERROR);
        std::memcpy(s.records, block.data(), block.size());
        fax::EncodeHeader({s.event, static_cast<uint16_t>(records.size()), 0, file},
                          {static_cast<uint8_t *>(s.header), fax::kHeaderLen});
        // The order is part of the request: the header first, then the records.
        const QUEUEBLOCK blocks[FAXD_BLOCKS] = {{s.header, fax::kHeaderLen},
                                                {s.records, static_cast<ULONG>(block.size())}};
        EXPECT_EQ(DosWriteQueueBlocks(writer, FAXD_SEND_REQUEST_WORD, 0, nullptr, FAXD_BLOCKS, blocks, 0), NO_ERROR);
        sent.push_back(s);
        // Refers into the vector, so a later Send that makes it grow would leave this reference
        // dangling.
        return sent.back();
    }
    // Meaningful only after the wait on the request's event has succeeded; before that the header
    // still holds the zero it was encoded with, which looks like success.
    static uint16_t Answer(const Sent &s)
    {
        return kqz::bytes::GetLe16(static_cast<const uint8_t *>(s.header) + fax::kHdOffResult);
    }
    void Start()
    {
        thread = std::thread([this] { exitCode = FaxOutThread(program); });
    }
    PID owner = 0;
    HQUEUE writer = 0;
    std::vector<Sent> sent;
    std::thread thread;
    // Starts as something other than zero, so a zero after the join proves that the thread
    // returned it.
    ULONG exitCode = 0xFFFF;
};

TEST_P(FaxOutQueue, RequestsAreServedInOrderAndTheShutdownAnswersTheRest8112)
{
    // Room for more than the three requests sent below, so the references served, late1 and late2
    // stay valid.
    sent.reserve(4);
    const std::string three = Document({{32, 48, 64}});
    Start();
    const Sent &served = Send({Record(three, {'N', 1, 'N'})}, out + "/Q1.TIF");
    ASSERT_EQ(DosWaitEventSem(served.event, 60000), NO_ERROR);
    EXPECT_EQ(Answer(served), 0u) << system_.Logs();
    EXPECT_EQ(ReadBack(out + "/Q1.TIF").heights, (std::vector<uint32_t>{48}));

    // The shutdown has begun: what is still queued is answered at once, not served.
    flag = kShuttingDown;
    const Sent &late1 = Send({Record(three, {1})}, out + "/Q2.TIF");
    const Sent &late2 = Send({Record(three, {1})}, out + "/Q3.TIF");
    // The queue is first in, first out, so this end mark is read after both late requests.
    DosWriteQueue(writer, kEndOfQueue, 0, nullptr, 0);
    for (const Sent *s : {&late1, &late2}) {
        ASSERT_EQ(DosWaitEventSem(s->event, 60000), NO_ERROR);
        EXPECT_EQ(Answer(*s), kRcShutdown);
    }
    // exitCode may be read only after the join. TearDown then finds nothing to join and sends no
    // second end mark.
    thread.join();
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(std::filesystem::exists(out + "/Q2.TIF"));
    EXPECT_FALSE(std::filesystem::exists(out + "/Q3.TIF"));
}

// TEST_P bodies run only when their suite is instantiated, and FaxOutQueue does not take over the
// tests of FaxOut, so each suite needs its own line.
INSTANTIATE_TEST_SUITE_P(Backends, FaxOut, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, FaxOutQueue, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
