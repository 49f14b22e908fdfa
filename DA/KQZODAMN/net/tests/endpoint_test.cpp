// The object endpoint's answers, message by message, over a shelf kept in
// memory: what it keeps and serves, what it refuses, and each answer's
// words in network order, for object servers of either byte order.
#include "dapnet.h"

#include "kqzlbdmsg.h"
#include "memshelf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kqz::danet;
using kqz::danet::testing::MemoryShelf;
namespace dmsg = kqz::dmsg;

// The two partners of the byte-order tests: this handle carries no conversion flag, the next one
// ISO_CONV_SWAP.
ISOHANDLE gSame{0, 0, 0};
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// One answer, recorded in two steps: alloc notes the ISO code when the endpoint asks for room, and
// send fills in the bytes. An entry whose bytes are empty was allocated but not yet sent.
struct Sent {
    uint16_t isoCode = 0;
    std::vector<uint8_t> bytes;
};

// Serves one message and collects what the endpoint answered.
class Endpoint : public ::testing::Test {
protected:
    MemoryShelf shelf;
    Flights flights;
    std::vector<Sent> sent;
    std::vector<std::pair<APIRET, std::string>> reports;
    // Holds the buffers handed to the endpoint. Each is a vector of its own, so its bytes stay
    // where they are when the outer vector grows, and pointers given out earlier keep working.
    std::vector<std::vector<uint8_t>> pool;
    EndpointHooks hooks;

    void SetUp() override
    {
        hooks.report = [this](APIRET code, const std::string &insert) { reports.push_back({code, insert}); };
    }

    bool Serve(HISO from, const std::vector<uint8_t> &msg, bool fromDaemon = false)
    {
        EndpointAnswerer a;
        a.alloc = [this](uint16_t isoCode, uint32_t cb) -> uint8_t * {
            // Nothing is allocated for a part larger than a message.
            if (cb > (1u << 26))
                return nullptr;
            // The 0xAB fill makes a field left unwritten show up as a wrong number instead of a
            // plausible zero.
            pool.emplace_back(cb, 0xAB);
            Sent s;
            s.isoCode = isoCode;
            sent.push_back(s);
            return pool.back().data();
        };
        a.send = [this](uint8_t *answer, uint32_t cb) {
            ASSERT_FALSE(sent.empty());
            sent.back().bytes.assign(answer, answer + cb);
        };
        // The pointer is ignored and the newest entry dropped; send likewise fills the newest one.
        // This holds as long as the endpoint has no more than one answer open at a time.
        a.free = [this](uint8_t *) { sent.pop_back(); };
        // 4242 comes back in the answer's word at 96, where the tests look for it. The result is
        // true when the endpoint is to end.
        return ServeEndpointMessage(from, fromDaemon, msg.data(), static_cast<uint32_t>(msg.size()), 4242, shelf,
                                    flights, hooks, a);
    }

    // The one answer, decoded with the object server's own decoder.
    dmsg::Answer OnlyAnswer(HISO h)
    {
        EXPECT_EQ(sent.size(), 1u);
        dmsg::Answer a;
        // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned,
        // so this test keeps sent[0] from being read when there is none.
        if (sent.size() == 1)
            (void)dmsg::DecodeAnswer(h, sent[0].bytes.data(), static_cast<uint32_t>(sent[0].bytes.size()), a);
        return a;
    }
};

// A part message (1556, with the part) or a part request (1634) as an
// object server sends it; `announce` overrides the part's length field.
std::vector<uint8_t> PartMessage(HISO h, uint16_t code, const std::string &key, const std::string &part,
                                 int64_t announce = -1)
{
    dmsg::PartHead head;
    head.code = code;
    head.item = "ABCDEFGHJ2345678";
    head.key = key;
    // A negative announce means the part's true size. With 1000 and the part "only this" the field
    // promises 1000 bytes while nine travel.
    head.size = announce >= 0 ? static_cast<uint32_t>(announce) : static_cast<uint32_t>(part.size());
    const bool carries = code == dmsg::kPartMessage;
    std::vector<uint8_t> m(dmsg::kHead + dmsg::kBytes + (carries ? part.size() : 0));
    dmsg::EncodePart(h, head, nullptr, m.data() + dmsg::kHead);
    if (carries)
        std::memcpy(m.data() + dmsg::kHead + dmsg::kBytes, part.data(), part.size());
    return m;
}

// Copied out with memcpy because words sit at offsets such as 10 and 58, which are not multiples
// of four. Nothing checks the bounds: reading the word at 104 needs an answer of 108 bytes.
uint32_t NetWord32(HISO h, const std::vector<uint8_t> &m, size_t at)
{
    uint32_t v;
    std::memcpy(&v, m.data() + at, 4);
    return IsoGetNetLong(h, v);
}
uint16_t NetWord16(HISO h, const std::vector<uint8_t> &m, size_t at)
{
    uint16_t v;
    std::memcpy(&v, m.data() + at, 2);
    return IsoGetNetShort(h, v);
}

// The words at 10, 16, 58, 96, 100 and 104 as the object server reads them.
struct Words {
    uint32_t length;
    uint16_t code;
    uint32_t result, arrived, size;
};
Words Read(HISO h, const std::vector<uint8_t> &m)
{
    // The initialisers must stay in the order of the fields: length at 10, code at 16, result at
    // 58, arrived at 96 and size at 104.
    return {NetWord32(h, m, 10), NetWord16(h, m, 16), NetWord32(h, m, 58), NetWord32(h, m, 96), NetWord32(h, m, 104)};
}

const char *kKey = "ABCDEFGH.J2345678.ICM.P1.V0";

TEST_F(Endpoint, RetrievedPartIsKeptOnlyWhileARetrieveIsInFlight)
{
    for (HISO h : {HISO(&gSame), HISO(&gSwapped)}) {
        shelf.parts.clear();
        sent.clear();
        // Nobody asked: nothing is kept.
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartMessage, kKey, "stray bytes")));
        EXPECT_TRUE(shelf.parts.empty());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Read(h, sent[0].bytes).result, kRcNotFound);
        sent.clear();

        // No store keys and one retrieve in flight. The ticket ends with this pass of the loop; if
        // it lived on, the second partner's stray part would be kept.
        Flights::Ticket t = flights.Begin({}, 1);
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartMessage, kKey, "the part's bytes")));
        EXPECT_EQ(shelf.parts[kKey], "the part's bytes");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].isoCode, 1024u);
        ASSERT_EQ(sent[0].bytes.size(), 108u);
        const Words w = Read(h, sent[0].bytes);
        EXPECT_EQ(w.length, 108u);
        EXPECT_EQ(w.code, dmsg::kPartMessageAnswer);
        EXPECT_EQ(w.result, 0u);
        EXPECT_EQ(w.arrived, 4242u);
        EXPECT_EQ(w.size, 0u);
    }
}

TEST_F(Endpoint, PartForStoringIsServedOnceToAnOrderOfThisDaemon)
{
    for (HISO h : {HISO(&gSame), HISO(&gSwapped)}) {
        sent.clear();
        // Planted before its key is registered, so the refusal below comes from the missing store
        // order and not from an empty shelf.
        shelf.parts[kKey] = "bytes to store";
        // A stray object server asking for a part no store order named.
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartRequest, kKey, "")));
        EXPECT_EQ(shelf.parts.count(kKey), 1u);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Read(h, sent[0].bytes).result, kRcNotFound);
        sent.clear();

        Flights::Ticket t = flights.Begin({kKey}, 0);
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartRequest, kKey, "")));
        const dmsg::Answer a = OnlyAnswer(h);
        EXPECT_EQ(a.code, dmsg::kPartAnswer);
        EXPECT_EQ(a.result, 0u);
        ASSERT_EQ(a.size, 14u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.bytes), a.size), "bytes to store");
        EXPECT_EQ(sent[0].isoCode, dmsg::kPartAnswer);
        const Words w = Read(h, sent[0].bytes);
        // The length word leaves out the first ten bytes of the message: 108 - 10 + 14 gives 112.
        // The answer to a part message, tested above, counts its whole 108 bytes instead.
        EXPECT_EQ(w.length, 108u - 10u + 14u);
        EXPECT_EQ(w.size, 14u);
        // Its element is gone, and a second request gets nothing.
        EXPECT_EQ(shelf.parts.count(kKey), 0u);
        sent.clear();
        // The ticket is still open and the shelf holds the key again, so the refusal must come
        // from the key being used up. The planted part has to survive it.
        shelf.parts[kKey] = "planted again";
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartRequest, kKey, "")));
        EXPECT_EQ(Read(h, sent[0].bytes).result, kRcNotFound);
        EXPECT_EQ(shelf.parts.count(kKey), 1u);
    }
}

TEST_F(Endpoint, PartThatIsNotInTheStoreIsAnsweredWithoutBytes)
{
    for (HISO h : {HISO(&gSame), HISO(&gSwapped)}) {
        sent.clear();
        // The key is registered but the shelf is empty, so the request passes the key check and
        // fails at the shelf. The answer keeps the code kPartAnswer, unlike the error answers to
        // malformed messages, whose code word is zero.
        Flights::Ticket t = flights.Begin({kKey}, 0);
        EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartRequest, kKey, "")));
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].bytes.size(), 108u);
        const Words w = Read(h, sent[0].bytes);
        EXPECT_EQ(w.code, dmsg::kPartAnswer);
        EXPECT_EQ(w.result, kRcNotFound);
        EXPECT_EQ(w.size, 0u);
    }
}

// A part larger than one message may carry is refused, never cut.
TEST_F(Endpoint, PartLargerThanAMessageIsRefused)
{
    HISO h = &gSame;
    shelf.parts[kKey] = "small stand-in";
    // The shelf asks for room of the claimed size, so the limit is tested without a part of that
    // length.
    shelf.claimedSize[kKey] = LargestPart() + 1;
    Flights::Ticket t = flights.Begin({kKey}, 0);
    EXPECT_FALSE(Serve(h, PartMessage(h, dmsg::kPartRequest, kKey, "")));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 108u);
    EXPECT_EQ(Read(h, sent[0].bytes).result, kRcNoMemory);
    EXPECT_EQ(shelf.parts.count(kKey), 1u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, kRcNoMemory);
}

// Messages the endpoint cannot serve: each gets a 108-byte error answer,
// zero but for its code and times, and changes nothing.
TEST_F(Endpoint, MalformedMessagesGetErrorAnswers)
{
    HISO h = &gSwapped;
    // A store key and a retrieve are both in flight, so the refusals below cannot come from a lack
    // of either.
    Flights::Ticket t = flights.Begin({kKey}, 1);
    auto unknown = PartMessage(h, dmsg::kPartRequest, kKey, "");
    const uint16_t code = IsoPutNetShort(h, 4711);
    // The order code sits at offset 16 in network order; overwriting it there leaves the rest of a
    // well-formed request as it was.
    std::memcpy(unknown.data() + 16, &code, 2);
    auto terminate = PartMessage(h, dmsg::kPartRequest, kKey, "");
    const uint16_t seven = IsoPutNetShort(h, 7);
    std::memcpy(terminate.data() + 16, &seven, 2);
    auto shortRequest = PartMessage(h, dmsg::kPartRequest, kKey, "");
    shortRequest.resize(110);
    const struct {
        const char *name;
        std::vector<uint8_t> msg;
        APIRET code;
    } cases[] = {
        {"nineteen bytes", std::vector<uint8_t>(19, 0), kRcMalformed},
        {"empty", {}, kRcMalformed},
        {"part message promising more than it holds", PartMessage(h, dmsg::kPartMessage, kKey, "only this", 1000),
         kRcMalformed},
        {"part request shorter than its fields", shortRequest, kRcMalformed},
        {"unknown order code", unknown, kRcUnknownOrder},
        {"terminate from a stranger", terminate, kRcUnknownOrder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        EXPECT_FALSE(Serve(h, c.msg));
        // This matters for the part message with the false size: with a retrieve in flight, its
        // nine bytes would be kept if the size were not compared.
        EXPECT_TRUE(shelf.parts.empty());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].isoCode, dmsg::kPartAnswer);
        ASSERT_EQ(sent[0].bytes.size(), 108u);
        const Words w = Read(h, sent[0].bytes);
        EXPECT_EQ(w.length, 0u);
        EXPECT_EQ(w.code, 0u);
        EXPECT_EQ(w.result, c.code);
        EXPECT_EQ(w.arrived, 4242u);
        EXPECT_EQ(w.size, 0u);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, kRcUnknownMessage);
    // The daemon's own terminate ends the endpoint, unanswered.
    sent.clear();
    // The same bytes as in the last case; the flag that says they come from the daemon itself
    // makes the difference.
    EXPECT_TRUE(Serve(h, terminate, true));
    EXPECT_TRUE(sent.empty());
}

} // namespace
