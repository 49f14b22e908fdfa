// What logoff hands back to the library from the session check-out list:
// a check-in order for every item that an open reference still holds, none
// for items the user checked out for good and none for free entries; the
// orders are read from the open request of the library client's stand-in.
#include "fipint.h"
#include "kqzfmcheckout.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlcord.h"
#include "lcint.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char *kPermanent = "LOGOFFITEMPERMXX";
constexpr const char *kOpenItem = "LOGOFFITEMOPENXX";
constexpr const char *kCallHold = "LOGOFFITEMCALLXX";
constexpr uint16_t kCheckInOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kCheckin);

class LogoffCheckIn : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxCheckoutSem), 0);
    }
    void TearDown() override
    {
        kqz::fip::CheckoutFreeList(&s);
        EXPECT_EQ(s.pItemCheckOutList, nullptr);
        (void)sCloseMutexSem(s.hmtxCheckoutSem);
        (void)LibAbortRequest(Lib());
        LcSessionFixture::TearDown();
    }
    PLIBSESSION Lib() { return static_cast<PLIBSESSION>(s.pSession); }
    // A hold, its fix-up done unless the hold is a call's that has not ended.
    void Hold(const char *id, USHORT kind, uintptr_t h, bool fEnded = true)
    {
        ITEMCHECKOUTLIST *e = nullptr;
        BOOL32 fOrder = 0;
        ASSERT_EQ(FmCheckOut(&s, id, kind, h, &e, &fOrder, &rc), 0);
        if (fEnded) {
            ASSERT_EQ(FmCheckOutFixUp(&s, 1, fOrder, id, kind, h, e, &rc), 0);
        } else {
            ASSERT_EQ(sReleaseMutexSem(e->hmtxCheckoutItemSem), 0);
        }
    }
    // The items named by the check-in orders of the open request.
    std::vector<std::string> CheckedIn() const
    {
        std::vector<std::string> items;
        const auto *lib = static_cast<const LIBSESSION *>(s.pSession);
        for (uint16_t i = 0; i < kqz::lc::OrderCount(lib); ++i) {
            uint32_t cb = 0;
            const uint8_t *p = kqz::lc::OpenOrder(lib, i, &cb);
            LS_ORDER_HEADER h{};
            LsReadOrderHeader(p, &h);
            if (h.usCode != kCheckInOrder)
                continue;
            const std::string bytes(reinterpret_cast<const char *>(p), cb);
            for (const char *id : {kPermanent, kOpenItem, kCallHold})
                if (bytes.find(id) != std::string::npos)
                    items.push_back(id);
        }
        return items;
    }

    QX3SESSION s{};
    RCSTRUCT rc{};
};

TEST_F(LogoffCheckIn, ItemsOfOpenReferencesGoBackAndPermanentCheckOutsStay)
{
    ASSERT_EQ(kqz::fip::CheckoutAddFreeEntries(&s, 3), 0);
    ASSERT_EQ(kqz::fip::CheckoutAddPermanent(&s, kPermanent), 0);
    Hold(kOpenItem, FM_HOLD_OPENITEM, 0x1234);
    Hold(kCallHold, FM_HOLD_CALL, 0, false);
    // The check-outs went with a request of their own.
    ASSERT_EQ(LibAbortRequest(Lib()), 0);

    ULONG cCheckedIn = 0;
    ASSERT_EQ(kqz::fip::CheckoutCheckInHeld(&s, Lib(), &rc, &cCheckedIn), 0);
    EXPECT_EQ(cCheckedIn, 2u);
    std::vector<std::string> items = CheckedIn();
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{kCallHold, kOpenItem}));
}

TEST_F(LogoffCheckIn, ASessionThatHoldsNothingAddsNoOrder)
{
    ASSERT_EQ(kqz::fip::CheckoutAddFreeEntries(&s, 30), 0);
    ASSERT_EQ(kqz::fip::CheckoutAddPermanent(&s, kPermanent), 0);
    ULONG cCheckedIn = 7;
    ASSERT_EQ(kqz::fip::CheckoutCheckInHeld(&s, Lib(), &rc, &cCheckedIn), 0);
    EXPECT_EQ(cCheckedIn, 0u);
    EXPECT_EQ(kqz::lc::OrderCount(static_cast<const LIBSESSION *>(s.pSession)), 0u);
}

} // namespace
