// The frame of the tests that run the operations over the library client's
// stand-in (LC/tests/lcfake.h): a session logged on for real with the test's
// operations registered, the stand-in answering each order through the
// test's Answer, and what a handed-over request held: its orders, each with
// its code and bytes, its fields read by the order's descriptor. A test
// includes this once: it also frees the stand-in's responses, which are bare
// element handles.
#ifndef KQZ_FIPFAKEORDERS_H
#define KQZ_FIPFAKEORDERS_H

#include "fiplogonreply.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmutil.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include "kqz/bytes.h"
#include "kqzlcblk.h"
#include "kqzllrs.h"
#include "lcfake.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

namespace kqz::fiptest {

inline constexpr size_t kOrderHeader = sizeof(LS_ORDER_HEADER);

constexpr uint16_t Code(kqz::ls::OrderCode c)
{
    return static_cast<uint16_t>(c);
}
constexpr uint16_t Code(kqz::ls::ReplyCode c)
{
    return static_cast<uint16_t>(c);
}

// One order of a handed-over request: its code and its bytes, header
// included.
struct Order {
    uint16_t code;
    std::string bytes;

    bool Has(std::string_view text) const { return bytes.find(text) != std::string::npos; }
    uint16_t Get16(size_t at) const { return kqz::bytes::GetLe16(Data() + at); }
    // A field by the order's descriptor: its text up to its terminator and
    // without trailing blanks, and the number of a 16-bit field.
    std::string Text(uint16_t index) const
    {
        size_t cb = 0;
        const size_t at = FieldAt(index, &cb);
        std::string t(bytes, at, cb);
        t.resize(strnlen(t.c_str(), t.size()));
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    int Number(uint16_t index) const { return static_cast<int16_t>(Get16(FieldAt(index, nullptr))); }

private:
    const uint8_t *Data() const { return reinterpret_cast<const uint8_t *>(bytes.data()); }
    size_t FieldAt(uint16_t index, size_t *pcb) const
    {
        uint16_t count = 0;
        const ISOFIELDDESC *desc = nullptr;
        LLsQueryOrderDescFunction(code)(&count, &desc);
        size_t at = kOrderHeader;
        for (uint16_t f = 0; f < index; ++f)
            at += desc[f].ulLength;
        if (pcb)
            *pcb = desc[index].ulLength;
        return at;
    }
};

// The orders of a handed-over request, as many as its header counts and as
// far as their lengths stay inside the block.
inline std::vector<Order> OrdersOf(const kqz::lcfake::Request &r)
{
    std::vector<Order> orders;
    kqz::lcblk::LibRequestBlock h{};
    if (!kqz::lcblk::DecodeRequestHeader(r.block.data(), r.block.size(), &h))
        return orders;
    size_t off = kqz::lcblk::kHeaderSize;
    for (uint16_t i = 0; i < h.usNumOrders && off + kOrderHeader <= r.block.size(); ++i) {
        LS_ORDER_HEADER o{};
        LsReadOrderHeader(r.block.data() + off, &o);
        if (o.ulLength < kOrderHeader || off + o.ulLength > r.block.size())
            break;
        orders.push_back({o.usCode, std::string(reinterpret_cast<const char *>(r.block.data() + off), o.ulLength)});
        off += o.ulLength;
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
inline std::vector<uint16_t> CodesOf(const std::vector<Order> &orders)
{
    std::vector<uint16_t> codes;
    for (const Order &o : orders)
        codes.push_back(o.code);
    return codes;
}
inline std::vector<uint16_t> CodesButEnd(const kqz::lcfake::Request &r)
{
    return CodesOf(OrdersButEnd(r));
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

// A session record built by hand over a connected library session, as a
// logon leaves it: the user, the reply waits and the session's locks; false
// when a lock could not be made. CloseSessionLocks undoes the locks.
inline bool PrepareSession(QX3SESSION &s, void *pLib, const char *pszUser)
{
    s.pSession = pLib;
    std::strcpy(s.pszUserIDSession, pszUser);
    for (ULONG &wait : s.ulTimeoutValues)
        wait = LC_RESPONSE_WAIT_MS;
    for (HMTX *m : {&s.hmtxCheckoutSem, &s.hmtxUserExitSem, &s.hmtxTimeoutSem, &s.hmtxDupSessionCounter})
        if (sCreateMutexSem(m) != 0)
            return false;
    return true;
}
inline void CloseSessionLocks(QX3SESSION &s)
{
    for (HMTX m : {s.hmtxCheckoutSem, s.hmtxUserExitSem, s.hmtxTimeoutSem, s.hmtxDupSessionCounter})
        (void)sCloseMutexSem(m);
}

} // namespace kqz::fiptest

#endif
