// The utilities' records: their layouts on a queue, the types each builder takes, and what
// a reader does with a message that is not one of them.
#include "fixture.h"
#include "kqzutil.h"

#include "kqz/bytes.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;

namespace {

// Checks the utilities' records from both sides of a queue that the fixture makes anew for each
// test. Raw takes an element off undecoded, which shows what the builders and UtilSendMsg really
// wrote; WriteRaw puts chosen bytes on, which shows what UtilReceiveMsg makes of them. A message
// given to UtilSendMsg is no longer the test's to free, while one that was received or never sent
// is freed with UtilFreeMsg. The last two tests call their functions directly and leave the queue
// alone.
class UtilMsgTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_FIFO, &queue, nullptr), 0u);
    }
    void TearDown() override
    {
        IsoQueueDestroy(queue);
        FreshRoot::TearDown();
    }
    // The next element as raw bytes.
    std::string Raw()
    {
        void *buf = nullptr;
        ULONG cb = 0, prio = 0;
        EXPECT_EQ(IsoQueueTimedReadMsg(queue, 1000, &buf, &cb, &prio), 0u);
        // The bytes are copied out before the buffer goes back to the queue.
        std::string out(static_cast<const char *>(buf), cb);
        IsoQueueFreeMsgBuf(queue, buf);
        return out;
    }
    void WriteRaw(const std::string &bytes)
    {
        void *buf = IsoQueueAllocMsgBuf(queue, static_cast<ULONG>(bytes.size()));
        std::memcpy(buf, bytes.data(), bytes.size());
        ASSERT_EQ(IsoQueueWriteMsg(queue, buf, static_cast<ULONG>(bytes.size()), 1, 15), 0u);
    }
    PISOQ queue = nullptr;
};

TEST_F(UtilMsgTest, OnlyReplyTypesBuildRepliesAndOnlyTheirTypesKeepAValue)
{
    for (uint16_t type = 0; type < 20; ++type) {
        SCOPED_TRACE(type);
        UTILREPLY *r = nullptr;
        // The value 99 is passed for every type, but of these seven only 2 and 4 keep it; the
        // others must carry 0.
        bool reply = type == 2 || type == 4 || type == 6 || type == 8 || type == 10 || type == 12 || type == 18;
        ASSERT_EQ(UtilBuildReply(type, &r, 7, 99), reply ? 0u : UTIL_RC_BAD_TYPE);
        if (!reply) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_EQ(UtilSendMsg(queue, r, UTIL_REPLY_LEN), 0u);
        std::string raw = Raw();
        ASSERT_EQ(raw.size(), UTIL_REPLY_LEN);
        // The fields are packed: length at 0, the 7 at 4, the 16-bit type at 8 and the 32-bit
        // value right behind it at 10. That offset is not aligned for 32 bits, so the bytes are
        // read with GetLe32 and not through a struct.
        EXPECT_EQ(GetLe32(raw.data()), UTIL_REPLY_LEN);
        EXPECT_EQ(GetLe32(raw.data() + 4), 7u);
        EXPECT_EQ(GetLe16(raw.data() + 8), type);
        EXPECT_EQ(GetLe32(raw.data() + 10), type == 2 || type == 4 ? 99u : 0u);
    }
    // Both builders refuse these four types.
    for (uint16_t type : {3, 7, 1, 0}) {
        UTILMSG *m = nullptr;
        EXPECT_EQ(UtilBuildMessage(1, type, &m, "S", 1, 0), UTIL_RC_BAD_TYPE) << type;
    }
}

TEST_F(UtilMsgTest, MessagesCarryTheirFieldsAtTheirOffsets)
{
    UTILMSG *m = nullptr;
    ASSERT_EQ(UtilBuildMessage(0x01020304, UTIL_MSG_FINISHED, &m, "LIBSRV1.REXE", 2, -5), 0u);
    ASSERT_EQ(UtilSendMsg(queue, m, UTIL_MSG_LEN), 0u);
    std::string raw = Raw();
    ASSERT_EQ(raw.size(), UTIL_MSG_LEN);
    EXPECT_EQ(GetLe32(raw.data()), UTIL_MSG_LEN);
    // Four different bytes make a wrong byte order show: they lie in the queue as 04 03 02 01.
    EXPECT_EQ(GetLe32(raw.data() + 4), 0x01020304u);
    EXPECT_EQ(GetLe16(raw.data() + 8), UTIL_MSG_FINISHED);
    EXPECT_STREQ(raw.data() + 10, "LIBSRV1.REXE");
    EXPECT_EQ(GetLe16(raw.data() + 46), 2u);
    EXPECT_EQ(static_cast<int32_t>(GetLe32(raw.data() + 48)), -5); // the result, 32 bits at 48

    // The reader gets the decoded form back.
    WriteRaw(raw);
    void *got = nullptr;
    ULONG kind = 0;
    ASSERT_EQ(UtilReceiveMsg(queue, 1000, &got, &kind), 0u);
    // The kind tells which struct the untyped pointer leads to, so it is checked before the cast.
    ASSERT_EQ(kind, UTIL_KIND_MSG);
    auto *d = static_cast<UTILMSG *>(got);
    EXPECT_EQ(d->usType, UTIL_MSG_FINISHED);
    EXPECT_STREQ(d->szServer, "LIBSRV1.REXE");
    EXPECT_EQ(d->sUtilKind, 2);
    EXPECT_EQ(d->lResult, -5);
    EXPECT_EQ(d->ulReplyQueue, 0x01020304u);
    UtilFreeMsg(got);

    // A time message carries its reference where others carry the name.
    ASSERT_EQ(UtilBuildMessage(0, UTIL_MSG_TIME, &m, nullptr, 0, 4711), 0u);
    ASSERT_EQ(UtilSendMsg(queue, m, UTIL_MSG_LEN), 0u);
    EXPECT_EQ(GetLe32(Raw().data() + 10), 4711u);
    // A name is cut to its field.
    ASSERT_EQ(UtilBuildMessage(0, UTIL_MSG_STOP, &m, std::string(50, 'N').c_str(), 1, 0), 0u);
    // Of the 50 characters one less than the field's size is kept, which leaves room for the
    // terminator.
    EXPECT_EQ(std::strlen(m->szServer), UTIL_NAME_LEN - 1);
    UtilFreeMsg(m);
}

TEST_F(UtilMsgTest, ReaderDropsWhatIsNoUtilitiesRecordAndGoesOn)
{
    // Read as a record, these 20 bytes would begin with the length 0x78787878.
    WriteRaw(std::string(20, 'x'));
    std::string bad(UTIL_MSG_LEN, '\0');
    // Length (low byte first) and type are filled in properly, so that the refusal comes from the
    // parameter further on.
    bad[0] = static_cast<char>(UTIL_MSG_LEN & 0xff);
    bad[1] = static_cast<char>(UTIL_MSG_LEN >> 8);
    bad[8] = static_cast<char>(UTIL_MSG_RUN);
    bad[180] = 1; // a parameter longer than its field (65536)
    WriteRaw(bad);
    UTILREPLY *r = nullptr;
    ASSERT_EQ(UtilBuildReply(UTIL_MSG_WORKER_START, &r, 0, 0), 0u);
    ASSERT_EQ(UtilSendMsg(queue, r, UTIL_REPLY_LEN), 0u);
    void *got = nullptr;
    ULONG kind = 0;
    // Each refused message is taken off the queue and costs one call. Had the first stayed there,
    // the third read could not reach the good reply behind it.
    EXPECT_EQ(UtilReceiveMsg(queue, 1000, &got, &kind), UTIL_RC_BAD_TYPE);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(UtilReceiveMsg(queue, 1000, &got, &kind), UTIL_RC_BAD_TYPE);
    ASSERT_EQ(UtilReceiveMsg(queue, 1000, &got, &kind), 0u);
    EXPECT_EQ(kind, UTIL_KIND_REPLY);
    EXPECT_EQ(static_cast<UTILREPLY *>(got)->usType, UTIL_MSG_WORKER_START);
    UtilFreeMsg(got);
    // A length that is not the record's is refused, and the message is freed anyway.
    ASSERT_EQ(UtilBuildReply(UTIL_MSG_READY, &r, 0, 0), 0u);
    // The refused send has already freed r, so freeing it here would do so twice.
    EXPECT_EQ(UtilSendMsg(queue, r, UTIL_MSG_LEN), UTIL_RC_BAD_TYPE);
    EXPECT_EQ(UtilReceiveMsg(queue, 0, &got, &kind), 342u); // nothing was written
}

// A reader without a time limit gets the next message whenever it comes, however the
// writers' signals and the reader's looks at the queue interleave.
TEST_F(UtilMsgTest, AReaderWithoutTimeLimitNeverComesBackEmpty)
{
    constexpr int kWriters = 3, kEach = 3000;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                UTILREPLY *r = nullptr;
                if (UtilBuildReply(UTIL_MSG_READY, &r, 0, 0) == 0)
                    (void)UtilSendMsg(queue, r, UTIL_REPLY_LEN);
                std::this_thread::yield(); // the queue runs empty now and then
            }
        });
    // Failures are counted and not asserted, because an ASSERT would return before the joins, and
    // destroying a thread that is still joinable ends the program. The limit of 10 ends the loop
    // if every read fails.
    int read = 0, failed = 0;
    while (read < kWriters * kEach && failed < 10) {
        void *got = nullptr;
        ULONG kind = 0;
        // With all bits set the wait has no limit, so any code but 0 counts as a failure, an empty
        // queue included.
        const APIRET rc = UtilReceiveMsg(queue, static_cast<ULONG>(-1), &got, &kind);
        if (rc != 0) {
            ADD_FAILURE() << "read " << read << ": " << rc;
            ++failed;
            continue;
        }
        UtilFreeMsg(got);
        ++read;
    }
    // The writers use this function's locals by reference and must end before it does.
    for (auto &t : writers)
        t.join();
    EXPECT_EQ(read, kWriters * kEach);
}

TEST_F(UtilMsgTest, IsolatorMessagesOfUnknownTypesAreNotBuilt)
{
    for (uint16_t type : {0, 8, 18}) {
        UTILISOMSG body{};
        body.usType = type;
        // Starts as a non-null value so that the check below proves the builder cleared it; a null
        // start would pass even if it were left untouched.
        void *m = reinterpret_cast<void *>(1);
        EXPECT_EQ(UtilBuildIsoMsg(nullptr, &body, &m), UTIL_RC_BAD_TYPE) << type;
        EXPECT_EQ(m, nullptr);
    }
}

TEST_F(UtilMsgTest, CommandTextEndsAtItsTerminatorOrFieldWithoutTrailingBlanks)
{
    UTILISOMSG m{};
    // One more than the field, for a command that fills it and the terminator added behind it.
    char out[UTIL_CMDLINE_LEN + 1];
    // The 29 bytes are the text's 26 characters and three blanks, without the literal's own
    // terminator; the zeroed field supplies that.
    std::memcpy(m.achCommand, "KQZOUTDB.EXE LIBSRV1 count   ", 29);
    UtilCommandText(&m, out, sizeof out);
    EXPECT_STREQ(out, "KQZOUTDB.EXE LIBSRV1 count");
    // Now the field holds no terminator at all, so the text must end at the field's size and not
    // run on into what follows.
    std::memset(m.achCommand, 'K', UTIL_CMDLINE_LEN);
    UtilCommandText(&m, out, sizeof out);
    EXPECT_EQ(std::strlen(out), UTIL_CMDLINE_LEN);
}

} // namespace
