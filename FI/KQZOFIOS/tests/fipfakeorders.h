// The frame of the tests that run the operations over the library client's
// stand-in (LC/tests/lcfake.h): a session logged on for real with the test's
// operations registered, the stand-in answering each order through the
// test's Answer, and what a handed-over request held: its orders, each with
// its code and bytes. A test includes this once: it also frees the
// stand-in's responses, which are bare element handles.
#ifndef KQZ_FIPFAKEORDERS_H
#define KQZ_FIPFAKEORDERS_H

#include "fiplogonreply.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include "kqz/bytes.h"
#include "lcfake.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

namespace kqz::fiptest {

inline constexpr size_t kOffOrderCode = 6;
inline constexpr size_t kOrderHeader = 10;

constexpr uint16_t Code(kqz::ls::OrderCode c)
{
    return static_cast<uint16_t>(c);
}
constexpr uint16_t Code(kqz::ls::ReplyCode c)
{
    return static_cast<uint16_t>(c);
}

// The orders of a handed-over request: code and bytes of each.
struct Order {
    uint16_t code;
    std::string bytes;
};
inline std::vector<Order> OrdersOf(const kqz::lcfake::Request &r)
{
    std::vector<Order> orders;
    size_t off = kqz::lcblk::kHeaderSize;
    while (off + kOrderHeader <= r.block.size()) {
        const uint32_t cb = kqz::bytes::GetLe32(r.block.data() + off);
        if (cb < kOrderHeader || off + cb > r.block.size())
            break;
        orders.push_back({kqz::bytes::GetLe16(r.block.data() + off + kOffOrderCode),
                          std::string(reinterpret_cast<const char *>(r.block.data() + off), cb)});
        off += cb;
    }
    return orders;
}
// The orders of a request but its end of transaction.
inline std::vector<Order> OrdersButEnd(const kqz::lcfake::Request &r)
{
    std::vector<Order> orders;
    for (Order &o : OrdersOf(r))
        if (o.code != Code(kqz::ls::OrderCode::kEndTrans))
            orders.push_back(std::move(o));
    return orders;
}

// An operation the dispatcher finds by its call name.
struct Registered {
    const char *name;
    PFNFMIMPL pfn;
};

// A session of "alice" logged on over the stand-in, logged off at the end.
class LoggedOnOverFake : public LcSessionFixture {
protected:
    explicit LoggedOnOverFake(std::vector<Registered> operations) : operations_(std::move(operations)) {}

    void SetUp() override
    {
        LcSessionFixture::SetUp();
        for (const Registered &r : operations_)
            ASSERT_EQ(FmRegisterFunction(r.name, r.pfn), 0);
        fake->replyOf = LogonReply;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogon("LIBRARY", "APP", "alice", "Secret1", nullptr, nullptr, nullptr, 0, nullptr, &rc), 0);
        h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        ASSERT_NE(h, nullptr);
        if (void *info = reinterpret_cast<void *>(rc.ulParam2); info && FmTakeResultBlock(info))
            std::free(info);
        fake->replyOf = [this](uint16_t code, uint16_t index) { return Answer(code, index); };
    }
    void TearDown() override
    {
        if (h) {
            fake->replyOf = nullptr;
            RCSTRUCT rc{};
            EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rc), 0);
        }
        for (const Registered &r : operations_)
            (void)FmRegisterFunction(r.name, nullptr);
        LcSessionFixture::TearDown();
    }

    // The test's answer to an order; an empty one keeps the stand-in's.
    virtual std::vector<uint8_t> Answer(uint16_t usOrderCode, uint16_t usIndex) = 0;

    size_t Mark() const { return fake->requests.size(); }
    // A block a call handed back: one of the result blocks, freed once.
    static void Free(uintptr_t block)
    {
        auto *p = reinterpret_cast<void *>(block);
        ASSERT_TRUE(FmTakeResultBlock(p));
        std::free(p);
    }

    SIMSESSION *h = nullptr;

private:
    std::vector<Registered> operations_;
};

} // namespace kqz::fiptest

#endif
