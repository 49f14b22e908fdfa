// The daemon's queue and reply messages: each type's fields land at their
// offsets, come back unchanged, and damaged records are refused.
#include "kqzdmnmsg.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kqz::dmn;
using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;

namespace {

// The two ids have a different value in each byte, so a swapped field or a wrong byte order shows
// up in the checks. Fields the caller does not set keep the defaults of QueueMsg.
QueueMsg Head(uint16_t type)
{
    QueueMsg m;
    m.clientRecord = 0x01020304;
    m.clientId = 0x0A0B0C0D;
    m.type = type;
    return m;
}

// For messages that must encode. A refusal is reported but does not stop the test, so the tests of
// refused names call EncodeQueueMsg directly.
QueueMsgImage Encode(const QueueMsg &m)
{
    QueueMsgImage image{};
    EXPECT_TRUE(EncodeQueueMsg(m, image));
    return image;
}

// Takes the bytes up to the first zero, so the name at this offset must have its zero inside the
// image.
std::string NameAt(const QueueMsgImage &w, size_t at)
{
    return std::string(reinterpret_cast<const char *>(w.data() + at));
}

// One case per message type: the message, where its words must land, and
// a check that the decoded message equals what was sent.
struct TypeCase {
    const char *name;
    QueueMsg msg;
    std::vector<std::pair<size_t, uint32_t>> words; // offset, expected u32
};

// kMsgConnect is left out because its payload is two names and no words; it has its own test
// below.
std::vector<TypeCase> TypeCases()
{
    std::vector<TypeCase> cases;
    {
        QueueMsg m = Head(kMsgConnectLibrary);
        m.firstRequest = 5;
        m.lastRequest = 7;
        m.clientPid = 4242;
        cases.push_back({"connect library", m, {{kOffFirstRequest, 5}, {kOffLastRequest, 7}, {22, 4242}}});
    }
    {
        QueueMsg m = Head(kMsgEndRequest);
        m.requestNumber = 0x11223344;
        m.releaseFlag = 1;
        // The sum is the 462 expected at offset 22.
        m.blockLength = 176 + 286;
        m.blockId = kFirstBlockId;
        m.clientPid = 77;
        m.replyQueue = "\\QUEUES\\ABCDEFGH";
        // Five words follow one another from offset 14 in steps of four. The reply queue is not a
        // word, so only the round trip covers it.
        cases.push_back({"end request", m, {{14, 0x11223344}, {18, 1}, {22, 462}, {26, 1}, {30, 77}}});
    }
    {
        QueueMsg m = Head(kMsgSubmitRequestQueue);
        m.submitNumber1 = 9;
        m.submitNumber2 = 10;
        m.submitExpiry = 1800000000;
        m.clientPid = 3;
        m.submitName = "SRQ";
        cases.push_back({"submit request queue", m, {{14, 9}, {18, 10}, {22, 1800000000}, {26, 3}}});
    }
    {
        QueueMsg m = Head(kMsgStopRequestQueue);
        m.stopConnection = 12;
        m.stopValue = 13;
        cases.push_back({"stop request queue", m, {{14, 12}, {18, 13}}});
    }
    // These types share one payload word. Adding the type puts it in the low half of the value, so
    // a word from one type cannot pass for that of another.
    for (uint16_t t : {kMsgThreadFailed, kMsgWorkerStarted, kMsgWorkerFailed, kMsgWorkerEnded}) {
        QueueMsg m = Head(t);
        m.threadWord = 0xCAFE0000u + t;
        cases.push_back({"thread report", m, {{14, 0xCAFE0000u + t}}});
    }
    {
        QueueMsg m = Head(kMsgForwardedRequest);
        m.requestNumber = 21;
        m.releaseFlag = 0;
        m.blockLength = 500;
        m.blockId = 3;
        m.clientPid = 8;
        m.replyQueue = "\\QUEUES\\PONMLKJI";
        m.forwardReserved = 0;
        m.forwardBlock = 99;
        m.forwardBlockLength = 500;
        m.forwardElement = 0;
        m.forwardMode = kModeEndsTransaction;
        m.forwardAnswer = 0x7777;
        // The answer at 142 takes the last four bytes of the 146-byte record. The element and the
        // mode, set above, are checked by the round trip alone.
        cases.push_back({"forwarded request", m, {{14, 21}, {22, 500}, {26, 3}, {128, 99}, {132, 500}, {142, 0x7777}}});
    }
    {
        QueueMsg m = Head(kMsgGiveElement);
        m.element = 2345;
        m.clientPid = 66;
        cases.push_back({"give element", m, {{14, 2345}, {18, 66}}});
    }
    // With an empty word list, these cases check the header and that decoding leaves the other
    // fields at their defaults.
    for (uint16_t t : {kMsgDisconnect, kMsgDisconnectLibrary, kMsgTerminate, kMsgNoAction, kMsgEndpointStarted})
        cases.push_back({"no payload", Head(t), {}});
    return cases;
}

// Fields that a type does not carry are compared too, so a decoder that fills one of them from
// stray payload bytes fails the round trip. A field added to QueueMsg has to be added here, or its
// loss goes unnoticed.
bool SameFields(const QueueMsg &a, const QueueMsg &b)
{
    return a.clientRecord == b.clientRecord && a.clientId == b.clientId && a.type == b.type &&
           a.replyQueue == b.replyQueue && a.clientName == b.clientName && a.firstRequest == b.firstRequest &&
           a.lastRequest == b.lastRequest && a.clientPid == b.clientPid && a.requestNumber == b.requestNumber &&
           a.releaseFlag == b.releaseFlag && a.blockLength == b.blockLength && a.blockId == b.blockId &&
           a.submitNumber1 == b.submitNumber1 && a.submitNumber2 == b.submitNumber2 &&
           a.submitExpiry == b.submitExpiry && a.submitName == b.submitName && a.stopConnection == b.stopConnection &&
           a.stopValue == b.stopValue && a.threadWord == b.threadWord && a.forwardReserved == b.forwardReserved &&
           a.forwardBlock == b.forwardBlock && a.forwardBlockLength == b.forwardBlockLength &&
           a.forwardElement == b.forwardElement && a.forwardMode == b.forwardMode &&
           a.forwardAnswer == b.forwardAnswer && a.element == b.element;
}

TEST(DmnQueueMsg, EachTypeLandsAtItsOffsetsAndComesBack)
{
    for (const TypeCase &c : TypeCases()) {
        // Several cases share a name, such as "thread report", so the type number is needed to
        // tell which one failed.
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.msg.type));
        QueueMsgImage w = Encode(c.msg);
        // The length word counts the whole record, itself included.
        EXPECT_EQ(GetLe32(w.data() + kOffLength), 146u);
        EXPECT_EQ(GetLe32(w.data() + kOffClientRecord), 0x01020304u);
        EXPECT_EQ(GetLe32(w.data() + kOffClientId), 0x0A0B0C0Du);
        EXPECT_EQ(GetLe16(w.data() + kOffType), c.msg.type);
        for (auto [at, v] : c.words)
            EXPECT_EQ(GetLe32(w.data() + at), v) << "at " << at;
        auto back = DecodeQueueMsg(w);
        // Has to be an assertion that ends the test, as the next line dereferences the result.
        ASSERT_TRUE(back);
        EXPECT_TRUE(SameFields(*back, c.msg));
    }
}

TEST(DmnQueueMsg, ConnectCarriesBothNamesZeroTerminated)
{
    QueueMsg m = Head(kMsgConnect);
    m.replyQueue = "\\QUEUES\\ABCDEFGH";
    m.clientName = "LCABCDEF";
    QueueMsgImage w = Encode(m);
    // The reply queue's field runs from 14 up to the client name at 94, which makes it 80 bytes.
    EXPECT_EQ(NameAt(w, 14), "\\QUEUES\\ABCDEFGH");
    EXPECT_EQ(NameAt(w, 94), "LCABCDEF");
    // The eight characters take bytes 94 to 101, so the terminating zero is byte 102.
    EXPECT_EQ(w[94 + 8], 0);
    auto back = DecodeQueueMsg(w);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameFields(*back, m));
}

TEST(DmnQueueMsg, ForwardedRequestKeepsTheFirst101BytesOfTheRequest)
{
    QueueMsg req = Head(kMsgEndRequest);
    req.requestNumber = 4;
    req.blockLength = 200;
    req.blockId = 1;
    req.replyQueue = "\\QUEUES\\QWERTYUI";
    // A copy in which only the type differs. The type lies ahead of offset 14, where the
    // comparison starts, so the compared ranges must match byte for byte.
    QueueMsg fwd = req;
    fwd.type = kMsgForwardedRequest;
    QueueMsgImage a = Encode(req), b = Encode(fwd);
    EXPECT_TRUE(std::equal(a.begin() + 14, a.begin() + 14 + kRequestInfoLen, b.begin() + 14));
}

TEST(DmnQueueMsg, NamesThatDoNotFitAreRefusedAndLeaveTheImage)
{
    struct Case {
        const char *what;
        QueueMsg msg;
    };
    std::vector<Case> cases;
    QueueMsg m = Head(kMsgConnect);
    // Kept short so that the client name alone can cause the refusal; the next case turns this
    // round.
    m.replyQueue = "Q";
    // The client name's field has nine bytes and one is needed for the zero, so eight characters
    // is the longest that fits.
    m.clientName = "NINECHARS";
    cases.push_back({"client name of 9", m});
    m.clientName = "OK";
    // Fills the 80-byte field completely and leaves no room for the zero; 79 would fit.
    m.replyQueue = std::string(80, 'Q');
    cases.push_back({"connect reply queue of 80", m});
    m = Head(kMsgEndRequest);
    m.replyQueue = std::string(kRequestReplyQueueLen, 'Q');
    cases.push_back({"request reply queue filling its field", m});
    m = Head(kMsgForwardedRequest);
    m.replyQueue = std::string(kForwardReplyQueueLen, 'Q');
    cases.push_back({"forwarded reply queue filling its field", m});
    m = Head(kMsgSubmitRequestQueue);
    // The explicit length keeps the inner zero and the B in the string. In a zero-terminated field
    // such a name would come back as just "A", so it has to be refused.
    m.submitName = std::string("A\0B", 3);
    cases.push_back({"name with a zero inside", m});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueueMsgImage w;
        // An encoded record would start with 146, the low byte of its length. Finding 0xEE there
        // afterwards shows that the refusal came before the length was written.
        w.fill(0xEE);
        EXPECT_FALSE(EncodeQueueMsg(c.msg, w));
        EXPECT_EQ(w[0], 0xEE);
    }
    // The longest that fits goes through whole.
    QueueMsg ok = Head(kMsgEndRequest);
    // One character less than the field leaves exactly the byte that the zero needs.
    ok.replyQueue = std::string(kRequestReplyQueueLen - 1, 'Q');
    QueueMsgImage w{};
    ASSERT_TRUE(EncodeQueueMsg(ok, w));
    EXPECT_EQ(DecodeQueueMsg(w)->replyQueue, ok.replyQueue);
}

TEST(DmnQueueMsg, DamagedRecordsAreRefusedAndUnterminatedNamesStayInTheirField)
{
    QueueMsg m = Head(kMsgEndRequest);
    m.replyQueue = "X";
    QueueMsgImage w = Encode(m);
    // Becomes 147 bytes while its length word still says 146, so the decoder has to look at the
    // real size as well.
    std::vector<uint8_t> longer(w.begin(), w.end());
    longer.push_back(0);
    EXPECT_FALSE(DecodeQueueMsg(std::span<const uint8_t>(w.data(), 145)));
    EXPECT_FALSE(DecodeQueueMsg(longer));
    EXPECT_FALSE(DecodeQueueMsg({}));
    QueueMsgImage bad = w;
    // The opposite damage: the size is still 146 but the length word says 145. One byte is enough,
    // since 146 fits in the low byte and the others are zero.
    bad[kOffLength] = 145;
    EXPECT_FALSE(DecodeQueueMsg(bad));

    // A name without its zero is read to the end of its field and no further.
    QueueMsgImage full = w;
    // Overwrites everything up to the end of the record, so no zero is left to stop the read and
    // only the field's length can bound it.
    std::fill(full.begin() + kOffRequestReplyQueue, full.end(), 'Z');
    auto back = DecodeQueueMsg(full);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->replyQueue, std::string(kRequestReplyQueueLen, 'Z'));

    QueueMsg c = Head(kMsgConnect);
    c.replyQueue = "R";
    c.clientName = "N";
    QueueMsgImage cw = Encode(c);
    // Exactly the 80 bytes of the field. The client name's bytes follow directly, so reading too
    // far would add N's to the R's.
    std::fill(cw.begin() + kOffConnectReplyQueue, cw.begin() + kOffConnectReplyQueue + 80, 'R');
    std::fill(cw.begin() + kOffConnectClientName, cw.end(), 'N');
    auto cb = DecodeQueueMsg(cw);
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->replyQueue.size(), 80u);
    // The N's run on to the end of the record, 52 bytes from offset 94, yet only the nine bytes of
    // the field may come back.
    EXPECT_EQ(cb->clientName, std::string(9, 'N'));
}

TEST(DmnQueueMsg, UnknownTypesDecodeForTheDaemonToJudge)
{
    QueueMsg m = Head(4711);
    QueueMsgImage w = Encode(m);
    auto back = DecodeQueueMsg(w);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, 4711);
    // Encode starts from a zeroed image, so this shows that the encoder wrote nothing into the
    // payload of a type it has no layout for.
    EXPECT_TRUE(std::all_of(w.begin() + kOffPayload, w.end(), [](uint8_t b) { return b == 0; }));
}

TEST(DmnReplyMsg, WordsByTypeRoundTrip)
{
    struct Case {
        ReplyMsg msg;
        std::vector<std::pair<size_t, uint32_t>> words;
    };
    // The word at offset 12 depends on the type: a connect answer has the client record there
    // (0x77), a request answer the release flag (1). Each message leaves the other field zero,
    // because both are compared after decoding.
    ReplyMsg connect{kReplyConnect, 0, 0x51, 0x77, 0, 0, 0};
    ReplyMsg request{kReplyRequest, 8810, 42, 0, 1, 102400 + 176, kFirstBlockId};
    ReplyMsg given{kReplyElementGiven, 9126, 0, 0, 0, 0, 0};
    ReplyMsg bye{kReplyDisconnect, 0, 0, 0, 0, 0, 0};
    std::vector<Case> cases = {
        {connect, {{8, 0x51}, {12, 0x77}, {16, 0}, {20, 0}}},
        {request, {{8, 42}, {12, 1}, {16, 102400 + 176}, {20, 1}}},
        {given, {{8, 0}, {12, 0}}},
        {bye, {{8, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg.type);
        ReplyMsgImage w;
        // Filled with a non-zero byte so that the zeros checked at the end must have been written
        // by the encoder.
        w.fill(0xEE);
        EncodeReplyMsg(c.msg, w);
        EXPECT_EQ(GetLe32(w.data()), 32u);
        EXPECT_EQ(GetLe16(w.data() + 4), c.msg.type);
        EXPECT_EQ(GetLe16(w.data() + 6), c.msg.code);
        for (auto [at, v] : c.words)
            EXPECT_EQ(GetLe32(w.data() + at), v) << "at " << at;
        EXPECT_TRUE(std::all_of(w.begin() + kOffReplyZero, w.end(), [](uint8_t b) { return b == 0; }));
        auto back = DecodeReplyMsg(w);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, c.msg.type);
        EXPECT_EQ(back->code, c.msg.code);
        EXPECT_EQ(back->value, c.msg.value);
        EXPECT_EQ(back->clientRecord, c.msg.clientRecord);
        EXPECT_EQ(back->releaseFlag, c.msg.releaseFlag);
        EXPECT_EQ(back->responseLength, c.msg.responseLength);
        EXPECT_EQ(back->responseId, c.msg.responseId);
    }
}

TEST(DmnReplyMsg, DamagedRepliesAreRefused)
{
    ReplyMsgImage w;
    // The response id is 0, so this answer claims no response behind it and the extra byte added
    // below cannot be taken for one.
    EncodeReplyMsg(ReplyMsg{kReplyRequest, 0, 1, 0, 0, 0, 0}, w);
    EXPECT_FALSE(DecodeReplyMsg(std::span<const uint8_t>(w.data(), 31)));
    std::vector<uint8_t> longer(w.begin(), w.end());
    longer.push_back(0);
    EXPECT_FALSE(DecodeReplyMsg(longer));
    // The length word now says 33 while the record still has 32 bytes.
    w[0] = 33;
    EXPECT_FALSE(DecodeReplyMsg(w));
}

// A response may follow its answer's record in the element: exactly the length the record
// gives, and only behind an answer that says so.
TEST(DmnReplyMsg, AResponseBehindTheRecordIsExactlyTheLengthItGives)
{
    struct Case {
        const char *what;
        uint16_t type;
        uint32_t responseId;
        size_t behind; // bytes after the record
        bool decoded;
    };
    const Case cases[] = {
        {"the response named behind the record", kReplyRequest, kResponseBehind, 40, true},
        {"a byte short", kReplyRequest, kResponseBehind, 39, false},
        {"a byte more", kReplyRequest, kResponseBehind, 41, false},
        {"a response in a block of its own", kReplyRequest, kFirstBlockId, 40, false},
        {"another type of answer", kReplyConnect, kResponseBehind, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplyMsg m{};
        m.type = c.type;
        m.responseLength = 40;
        m.responseId = c.responseId;
        ReplyMsgImage w;
        EncodeReplyMsg(m, w);
        std::vector<uint8_t> element(w.begin(), w.end());
        // The accepted element is 32 + 40 = 72 bytes; 71 and 73 are refused under the same record.
        element.resize(element.size() + c.behind, 0x5A);
        auto back = DecodeReplyMsg(element);
        // The two must agree before going on; the fields below exist only for the accepted case.
        ASSERT_EQ(back.has_value(), c.decoded);
        if (back) {
            EXPECT_EQ(back->responseId, kResponseBehind);
            EXPECT_EQ(back->responseLength, 40u);
        }
    }
}

} // namespace
