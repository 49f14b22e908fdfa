// The send exit as the fax product calls it, against a stand-in background
// program that owns the router mutex, the shutdown flag and the send queue,
// and answers every element with the code a test gives.
#include "kqznfaxd.h"

#include "fixture.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/faxrec.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fax = kqz::fax;
using kqz::bytes::GetLe16;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

constexpr char kRouterMutex[] = "\\SEM32\\DODOZIV\\Corvante\\FAXROUTER";
constexpr char kShutdownFlag[] = "\\SHAREMEM\\SHUTDOWNFLAG";
constexpr char kSendQueue[] = "\\QUEUES\\KQZOFAX.QUE";

PFNQX3SENDFAX LoadExit()
{
    static void *module = dlopen(KQZNFAXD_FILE, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<PFNQX3SENDFAX>(dlsym(module, "Qx3SendFax")) : nullptr;
}

// What the stand-in program received with one element.
struct Received {
    ULONG request = 0;
    ULONG blocks = 0;
    uint16_t count = 0;
    std::string file;
    std::vector<uint8_t> records;
};

// The background program's side of the exchange: its named objects and a reader thread.
class StandInProgram {
public:
    explicit StandInProgram(uint16_t answer) : answer_(answer)
    {
        EXPECT_EQ(DosCreateMutexSem(kRouterMutex, &mutex_, 0, 0), NO_ERROR);
        void *flag = nullptr;
        EXPECT_EQ(DosAllocSharedMem(&flag, kShutdownFlag, 4, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
        flag_ = static_cast<uint32_t *>(flag);
        *flag_ = 0;
        EXPECT_EQ(DosCreateQueue(&queue_, QUE_FIFO, kSendQueue), NO_ERROR);
        reader_ = std::thread([this] { Serve(); });
    }
    ~StandInProgram()
    {
        HQUEUE writer = 0;
        PID pid = 0;
        if (DosOpenQueue(&pid, &writer, kSendQueue) == NO_ERROR) {
            DosWriteQueue(writer, 0, 0, nullptr, 0);
            DosCloseQueue(writer);
        }
        reader_.join();
        DosCloseQueue(queue_);
        DosFreeMem(flag_);
        DosCloseMutexSem(mutex_);
    }
    void SetFlag(uint32_t value) { *flag_ = value; }
    std::vector<Received> Got()
    {
        std::lock_guard<std::mutex> lock(m_);
        return got_;
    }

private:
    void Serve()
    {
        for (;;) {
            REQUESTDATA request{};
            ULONG cb = 0, cBlocks = 0, priority = 0;
            void *data = nullptr;
            QUEUEBLOCK blocks[QUE_MAX_BLOCKS] = {};
            if (DosReadQueueBlocks(queue_, &request, &cb, &data, &cBlocks, blocks, SEM_INDEFINITE_WAIT, &priority) !=
                NO_ERROR)
                return;
            if (data)
                DosFreeMem(data);
            if (request.ulData == 0)
                return;
            Received r;
            r.request = request.ulData;
            r.blocks = cBlocks;
            const bool whole = cBlocks == FAXD_BLOCKS && blocks[FAXD_BLOCK_HEADER].cb == fax::kHeaderLen;
            if (whole) {
                auto *header = static_cast<uint8_t *>(blocks[FAXD_BLOCK_HEADER].pb);
                const auto decoded = fax::DecodeHeader({header, fax::kHeaderLen});
                if (decoded) {
                    r.count = decoded->count;
                    r.file = decoded->file;
                }
                const auto *records = static_cast<const uint8_t *>(blocks[FAXD_BLOCK_RECORDS].pb);
                r.records.assign(records, records + blocks[FAXD_BLOCK_RECORDS].cb);
                fax::PutHeaderResult({header, fax::kHeaderLen}, answer_);
                // Kept before the exit hears its answer: the test reads it as soon as the send returns.
                {
                    std::lock_guard<std::mutex> lock(m_);
                    got_.push_back(r);
                }
                HEV hev = decoded ? decoded->semaphore : 0;
                if (hev && DosOpenEventSem(nullptr, &hev) == NO_ERROR) {
                    DosPostEventSem(hev);
                    DosCloseEventSem(hev);
                }
            }
            for (ULONG i = 0; i < cBlocks; ++i)
                DosFreeMem(blocks[i].pb);
            if (!whole) {
                std::lock_guard<std::mutex> lock(m_);
                got_.push_back(std::move(r));
            }
        }
    }

    uint16_t answer_;
    HMTX mutex_ = 0;
    uint32_t *flag_ = nullptr;
    HQUEUE queue_ = 0;
    std::thread reader_;
    std::mutex m_;
    std::vector<Received> got_;
};

fax::SendRecord ItemRecord(int n, const std::string &application = "CLIENT")
{
    fax::SendRecord r;
    r.kind = fax::kKindItem;
    r.name = "Document " + std::to_string(n);
    r.user.userId = "CLERK";
    r.user.library = "LIBSRV1";
    r.user.application = application;
    r.user.itemId = "A1B2C3D4E5F6G7H" + std::to_string(n % 10);
    return r;
}

std::vector<uint8_t> Request(int count)
{
    std::vector<uint8_t> block;
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(fax::EncodeRecord(ItemRecord(i), block));
    return block;
}

class SendExit : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        send = LoadExit();
        ASSERT_NE(send, nullptr) << dlerror();
    }
    PFNQX3SENDFAX send = nullptr;
    const std::string file = "/tmp/FAX/OUT/F0001.TIF";
};

TEST_F(SendExit, ACountOfZeroAnswersAtOnceWithoutTheProgram)
{
    const std::vector<uint8_t> block = Request(1);
    EXPECT_EQ(send(0, block.data(), file.c_str()), 0u);
    EXPECT_EQ(send(0, nullptr, nullptr), 0u);
    StandInProgram program(0);
    EXPECT_EQ(send(0, block.data(), file.c_str()), 0u);
    EXPECT_TRUE(program.Got().empty());
}

TEST_F(SendExit, WithoutTheProgramTheExitAnswers8110)
{
    const std::vector<uint8_t> block = Request(1);
    EXPECT_EQ(send(1, block.data(), file.c_str()), FAXD_RC_NOT_RUNNING);
    // What a killed program leaves: its mutex and flag, but no queue without its owner.
    HMTX mutex = 0;
    void *flag = nullptr;
    ASSERT_EQ(DosCreateMutexSem(kRouterMutex, &mutex, 0, 0), NO_ERROR);
    ASSERT_EQ(DosAllocSharedMem(&flag, kShutdownFlag, 4, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    EXPECT_EQ(send(1, block.data(), file.c_str()), FAXD_RC_NOT_RUNNING);
    DosFreeMem(flag);
    DosCloseMutexSem(mutex);
}

TEST_F(SendExit, ThreeRecordsTravelWholeAndTheProgramsCodeIsTheResult)
{
    const struct {
        const char *what;
        uint16_t answer;
    } cases[] = {{"written", 0}, {"no page selected", 8178}, {"an item it cannot read", 6288}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StandInProgram program(c.answer);
        const std::vector<uint8_t> block = Request(3);
        EXPECT_EQ(send(3, block.data(), file.c_str()), c.answer);
        const auto got = program.Got();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].request, FAXD_SEND_REQUEST_WORD);
        EXPECT_EQ(got[0].blocks, FAXD_BLOCKS);
        EXPECT_EQ(got[0].count, 3u);
        EXPECT_EQ(got[0].file, file);
        EXPECT_EQ(got[0].records.size(), 3 * fax::kItemRecordSize);
        EXPECT_EQ(got[0].records, block);
    }
}

TEST_F(SendExit, ARecordWithoutApplicationNameIsAccepted)
{
    StandInProgram program(0);
    std::vector<uint8_t> block;
    ASSERT_TRUE(fax::EncodeRecord(ItemRecord(1, ""), block));
    EXPECT_EQ(send(1, block.data(), file.c_str()), 0u);
    EXPECT_EQ(program.Got().size(), 1u);
}

TEST_F(SendExit, APasswordInARecordNeverReachesTheQueue)
{
    StandInProgram program(0);
    std::vector<uint8_t> block = Request(2);
    for (size_t at : {size_t{0}, size_t{fax::kItemRecordSize}})
        std::memcpy(block.data() + at + fax::kOffUserInfo + fax::kUiOffPassword, "SECRET", 6);
    EXPECT_EQ(send(2, block.data(), file.c_str()), 0u);
    const auto got = program.Got();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].records.size(), block.size());
    for (size_t at : {size_t{0}, size_t{fax::kItemRecordSize}})
        for (size_t i = 0; i < fax::kUiPasswordLen; ++i)
            EXPECT_EQ(got[0].records[at + fax::kOffUserInfo + fax::kUiOffPassword + i], 0u) << at << " " << i;
}

// Each request is refused as a whole, and nothing reaches the program.
TEST_F(SendExit, ARequestOutOfFormIsRefusedAndNothingIsQueued)
{
    using Mend = void (*)(std::vector<uint8_t> &);
    const size_t third = 2 * fax::kItemRecordSize;
    static size_t at;
    at = third;
    const struct {
        const char *what;
        uint16_t count;
        Mend mend;
        uint16_t expected;
    } cases[] = {
        {"a later record without its tag", 3, [](std::vector<uint8_t> &b) { PutLe16(b.data() + at, 0x1234); },
         FAXD_RC_BAD_RECORD},
        {"a later record of another size", 3,
         [](std::vector<uint8_t> &b) { PutLe32(b.data() + at + fax::kOffSize, 600); }, FAXD_RC_BAD_RECORD},
        {"a later record of the file kind", 3,
         [](std::vector<uint8_t> &b) { PutLe16(b.data() + at + fax::kOffKind, fax::kKindFile); }, FAXD_RC_BAD_RECORD},
        {"a later record's page choices outside it", 3,
         [](std::vector<uint8_t> &b) { PutLe32(b.data() + at + fax::kOffSelectionOffset, 500); }, FAXD_RC_BAD_RECORD},
        {"a later record's page choices too long", 3,
         [](std::vector<uint8_t> &b) { PutLe32(b.data() + at + fax::kOffSelectionLen, 4000); }, FAXD_RC_BAD_RECORD},
        {"a later record's name without its end", 3,
         [](std::vector<uint8_t> &b) { std::memset(b.data() + at + fax::kOffName, 'x', fax::kNameLen); },
         FAXD_RC_BAD_RECORD},
        {"a first record without its tag", 3, [](std::vector<uint8_t> &b) { PutLe16(b.data(), 0); },
         FAXD_RC_BAD_RECORD},
        {"a first record without a user", 3,
         [](std::vector<uint8_t> &b) {
             std::memset(b.data() + fax::kOffUserInfo + fax::kUiOffUserId, 0, fax::kUiUserIdLen);
         },
         FAXD_RC_NO_USER},
        {"a first record without a library", 3,
         [](std::vector<uint8_t> &b) {
             std::memset(b.data() + fax::kOffUserInfo + fax::kUiOffLibrary, 0, fax::kUiLibraryLen);
         },
         FAXD_RC_NO_USER},
        {"a first record without an item", 3,
         [](std::vector<uint8_t> &b) {
             std::memset(b.data() + fax::kOffUserInfo + fax::kUiOffItemId, 0, fax::kUiItemIdLen);
         },
         FAXD_RC_NO_USER},
    };
    StandInProgram program(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = Request(3);
        c.mend(block);
        EXPECT_EQ(send(c.count, block.data(), file.c_str()), c.expected);
    }
    EXPECT_TRUE(program.Got().empty());
}

TEST_F(SendExit, MissingArgumentsAreRefused)
{
    StandInProgram program(0);
    const std::vector<uint8_t> block = Request(1);
    const std::string tooLong(FAXD_FILE_MAX + 1, 'F');
    EXPECT_EQ(send(1, nullptr, file.c_str()), FAXD_RC_NO_RECORDS);
    EXPECT_EQ(send(1, block.data(), nullptr), FAXD_RC_NO_FILE);
    EXPECT_EQ(send(1, block.data(), tooLong.c_str()), FAXD_RC_NO_FILE);
    EXPECT_TRUE(program.Got().empty());
}

TEST_F(SendExit, DuringTheShutdownTheExitAnswers8112)
{
    StandInProgram program(0);
    program.SetFlag(1);
    const std::vector<uint8_t> block = Request(1);
    EXPECT_EQ(send(1, block.data(), file.c_str()), FAXD_RC_SHUTDOWN);
    EXPECT_TRUE(program.Got().empty());
}

} // namespace
