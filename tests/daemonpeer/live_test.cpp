// The object endpoint as a server of the isolator program, under a fresh
// root: the object server's own exchange fetches a part being stored and
// delivers a retrieved one; a stray client that asks for a part another
// client is storing, or plants parts nobody asked for, gets 9123 and
// changes nothing; a client that goes away ends only its own session; the
// daemon's terminate message ends the endpoint.
#include "dapnet.h"

#include "fixture.h"
#include "kqzlbdmn.h"
#include "kqzlbdmsg.h"
#include "memshelf.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kqz::danet;
using kqz::danet::testing::MemoryShelf;
namespace dmsg = kqz::dmsg;

constexpr const char *kKey = "ABCDEFGH.J2345678.ICM.P1.V0";
constexpr ULONG kWaitMs = 10000;

class LiveEndpoint : public FreshRoot {
protected:
    MemoryShelf shelf;
    Flights flights;
    std::atomic<int> ended{-1};
    std::unique_ptr<ObjectEndpoint> endpoint;
    ISOCONNECTION *daemon = nullptr;
    ISOCONNECTION *stray = nullptr;

    void SetUp() override
    {
        FreshRoot::SetUp();
        std::ofstream(root + "/KQZOLINT.TBL") << "KQZODAOS LOCAL QUEUE - -\n";
        EndpointHooks hooks;
        hooks.ended = [this](bool terminated) { ended = terminated ? 1 : 0; };
        endpoint = std::make_unique<ObjectEndpoint>(shelf, flights, hooks);
        ASSERT_EQ(endpoint->Start(), 0u);
        ASSERT_EQ(IsoConnect("KQZODAMN", &daemon), 0u);
        ASSERT_EQ(IsoConnect("STRAYCLIENT", &stray), 0u);
    }
    void TearDown() override
    {
        endpoint.reset();
        if (stray) {
            (void)LbsEndDaemonSessions(stray);
            IsoDisconnect(stray);
        }
        if (daemon)
            IsoDisconnect(daemon);
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        FreshRoot::TearDown();
    }

    ISOSESSION *Open(ISOCONNECTION *c)
    {
        ISOSESSION *s = nullptr;
        char name[ISO_NAME_LEN] = "KQZODAOS";
        EXPECT_EQ(IsoInitClient2(c, name, nullptr, ISO_EP_QUEUE, 0, 0, &s, ISO_PRIORITY_NONE, kWaitMs), 0u);
        return s;
    }

    // Sends a part message or request on a session of the stray client and
    // returns the endpoint's result.
    uint32_t StrayExchange(uint16_t code, const std::string &part)
    {
        ISOSESSION *s = Open(stray);
        if (!s)
            return 0xFFFFFFFFu;
        dmsg::PartHead head;
        head.code = code;
        head.item = "ABCDEFGHJ2345678";
        head.key = kKey;
        head.size = static_cast<uint32_t>(part.size());
        const uint32_t cb = dmsg::kHead + dmsg::kBytes + (code == dmsg::kPartMessage ? head.size : 0);
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(s, ISO_MSG_DATA, cb));
        EXPECT_NE(m, nullptr);
        dmsg::EncodePart(s, head, code == dmsg::kPartMessage ? part.data() : nullptr, m + dmsg::kHead);
        const uint32_t length = IsoPutNetLong(s, cb - dmsg::kHead);
        std::memcpy(m + dmsg::kHead + dmsg::kLength, &length, 4);
        EXPECT_EQ(IsoSend(s, 0, cb, m, ISO_SEND_WHOLE), 0u);
        void *answer = nullptr;
        ULONG cbAnswer = 0;
        HISO from = nullptr;
        uint32_t result = 0xFFFFFFFFu;
        if (IsoReceive(s, kWaitMs, &answer, &cbAnswer, &from) == 0) {
            dmsg::Answer a;
            (void)dmsg::DecodeAnswer(s, answer, static_cast<uint32_t>(cbAnswer), a);
            result = a.result;
            IsoFreeMsg(s, answer);
        }
        IsoEndClient(stray, s);
        return result;
    }

    LBS_NORMAL_ORDER Order(uint32_t size)
    {
        LBS_NORMAL_ORDER o{};
        std::strcpy(o.szItemId, "ABCDEFGHJ2345678");
        std::strcpy(o.szElementKey, kKey);
        std::strcpy(o.szEndpoint, "KQZODAOS");
        o.chNetType = 'Q';
        o.ulSize = size;
        return o;
    }
};

// The object server fetches a part the workstation stores, once, and only
// while this daemon's store order names it.
TEST_F(LiveEndpoint, ObjectServerFetchesThePartOfAStoreOrderOnce)
{
    const std::string bytes(100000, 'p');
    shelf.Keep(kKey, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    // A stray client asks for the part before any order names it.
    EXPECT_EQ(StrayExchange(dmsg::kPartRequest, ""), kRcNotFound);
    EXPECT_EQ(shelf.Count(kKey), 1u);

    Flights::Ticket ticket = flights.Begin({kKey}, 0);
    LBS_NORMAL_ORDER o = Order(static_cast<uint32_t>(bytes.size()));
    const uint8_t *data = nullptr;
    void *answer = nullptr;
    ISOSESSION *session = nullptr;
    ASSERT_EQ(LbsReceiveObjectFromDaemon(stray, &o, kWaitMs, &data, &answer, &session), 0u);
    ASSERT_EQ(o.ulSize, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), o.ulSize), bytes);
    IsoFreeMsg(session, answer);
    IsoEndClient(stray, session);
    EXPECT_EQ(shelf.Count(kKey), 0u);
    // Served once: the same request again finds nothing, even with the part back.
    shelf.Keep(kKey, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), 10));
    o = Order(0);
    EXPECT_EQ(LbsReceiveObjectFromDaemon(stray, &o, kWaitMs, &data, &answer, &session), kRcNotFound);
    EXPECT_EQ(shelf.Count(kKey), 1u);
}

// Parts nobody asked for are not kept; a delivery for a retrieve in flight is.
TEST_F(LiveEndpoint, RetrievedPartIsKeptOnlyForARetrieveInFlight)
{
    EXPECT_EQ(StrayExchange(dmsg::kPartMessage, "planted"), kRcNotFound);
    EXPECT_EQ(shelf.Count(kKey), 0u);
    Flights::Ticket ticket = flights.Begin({}, 1);
    EXPECT_EQ(StrayExchange(dmsg::kPartMessage, "delivered"), 0u);
    ASSERT_EQ(shelf.Count(kKey), 1u);
    EXPECT_EQ(shelf.Part(kKey), "delivered");
}

// A client that ends its session in the middle ends only that session; the
// daemon's terminate message ends the endpoint.
TEST_F(LiveEndpoint, LostClientEndsOnlyItsSessionAndTheDaemonEndsTheEndpoint)
{
    ISOSESSION *s = Open(stray);
    ASSERT_NE(s, nullptr);
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(s, ISO_MSG_DATA, 200));
    ASSERT_NE(m, nullptr);
    std::memset(m + dmsg::kHead, 0, 190);
    const uint16_t code = IsoPutNetShort(s, dmsg::kPartRequest);
    std::memcpy(m + dmsg::kHead + dmsg::kCode, &code, 2);
    ASSERT_EQ(IsoSend(s, 0, 200, m, ISO_SEND_WHOLE), 0u);
    IsoEndClient(stray, s); // gone before the answer
    EXPECT_EQ(StrayExchange(dmsg::kPartRequest, ""), kRcNotFound);
    EXPECT_TRUE(endpoint->Running());
    EXPECT_EQ(endpoint->Stop(daemon), 0u);
    EXPECT_FALSE(endpoint->Running());
    EXPECT_EQ(ended.load(), 1);
}

} // namespace
