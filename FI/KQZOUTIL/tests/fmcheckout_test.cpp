// The session's check-out list over the library client's stand-in: which
// check-out and check-in orders it adds to the call's open request (read
// back field by field), how it counts holders, reuses free entries and
// refuses stale ones, and what a caller that waited for an entry finds when
// the entry was freed or given to another item meanwhile.
#include "fmcheckout_seam.h"
#include "kqzfmcheckout.h"
#include "kqzfmctlparm.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlcord.h"
#include "lcint.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kItemX = "CHECKOUTITEMXXXX";
constexpr const char *kItemY = "CHECKOUTITEMYYYY";
constexpr uint16_t kCheckOutOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kCheckout);
constexpr uint16_t kCheckInOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kCheckin);

// Fields of the orders, by their index in the order's descriptor.
constexpr uint16_t kOutItem = 2, kOutGroup = 4, kOutFlag = 5, kOutPeriod = 6, kOutHoldsItem = 7;
// The two orders have different layouts: index 4 is the item here but the group in a check-out, so
// these indices fit only orders picked by kCheckInOrder.
constexpr uint16_t kInMode = 3, kInItem = 4, kInFinal = 5;

// Limits the wait for the other thread, so that a hook that is not reached fails the test instead
// of hanging it.
constexpr auto kWaitBound = std::chrono::seconds(60);

// One packed order of the open request.
class Packed {
public:
    // Copies the bytes, so the order can still be read after the open request changes.
    explicit Packed(const uint8_t *p, uint32_t cb) : bytes_(p, p + cb) {}
    uint16_t Code() const
    {
        LS_ORDER_HEADER h{};
        LsReadOrderHeader(bytes_.data(), &h);
        return h.usCode;
    }
    // Reads a character field as text. It ends at the first zero byte or at the field's width, and
    // trailing blanks are dropped, so a four-byte field holding "1" and three blanks gives "1".
    std::string Text(uint16_t index) const
    {
        const auto [off, width] = FieldOf(index);
        std::string t(reinterpret_cast<const char *>(bytes_.data() + off), width);
        t.resize(strnlen(t.c_str(), width));
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    // Meant for the short and long fields: a width of two is read as a signed 16-bit number, and
    // any other width as four bytes. The bytes are copied because a packed field need not be
    // aligned.
    int32_t Number(uint16_t index) const
    {
        const auto [off, width] = FieldOf(index);
        if (width == 2) {
            int16_t v = 0;
            std::memcpy(&v, bytes_.data() + off, 2);
            return v;
        }
        int32_t v = 0;
        std::memcpy(&v, bytes_.data() + off, 4);
        return v;
    }

private:
    // Finds a field by adding up the widths of those before it, starting behind the order header.
    // With a short, a long and then a character field, index 2 starts 2 + 4 = 6 bytes after the
    // header. The loop ends only at the wanted index, so index must be below the descriptor's
    // count.
    std::pair<uint32_t, uint32_t> FieldOf(uint16_t index) const
    {
        uint16_t count = 0;
        const ISOFIELDDESC *desc = nullptr;
        LLsQueryOrderDescFunction(Code())(&count, &desc);
        EXPECT_LT(index, count);
        uint32_t off = sizeof(LS_ORDER_HEADER);
        for (uint16_t i = 0;; ++i) {
            const uint32_t w = desc[i].bType == ISO_FT_SHORT ? 2 : desc[i].bType == ISO_FT_LONG ? 4 : desc[i].ulLength;
            if (i == index)
                return {off, w};
            off += w;
        }
    }
    std::vector<uint8_t> bytes_;
};

// What a check-out or check-in returned, kept because the fix-up needs the same entry and the same
// fOrder. fOrder tells whether this call added an order to the request; entry stays null when the
// call is refused.
struct Hold {
    USHORT rc = 0;
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fOrder = 0;
};

// A session record with what the list needs: a library session of the
// stand-in and the list mutex.
struct Session {
    QX3SESSION s{};
    // Has no effect until a test points s.pControlParams at it, so by default a session runs
    // without control parameters.
    CONTROLPARAMS cp{};
    RCSTRUCT rc{};

    // After success the entry stays locked until the matching fix-up, and another thread that
    // wants the same item waits until then. The handle matters for open items and parts; the other
    // kinds leave it at zero.
    Hold Out(const char *id, USHORT kind, uintptr_t h = 0)
    {
        Hold r;
        r.rc = FmCheckOut(&s, id, kind, h, &r.entry, &r.fOrder, &rc);
        return r;
    }
    Hold In(const char *id, USHORT kind, uintptr_t h = 0)
    {
        Hold r;
        r.rc = FmCheckIn(&s, id, kind, h, &r.entry, &r.fOrder, &rc);
        return r;
    }
    // No server answers here, so the test chooses the outcome through ok. The item ID is passed
    // again because the fix-up compares it with the one in the entry.
    USHORT OutFixUp(const Hold &h, const char *id, USHORT kind, bool ok = true, uintptr_t handle = 0)
    {
        return FmCheckOutFixUp(&s, ok, h.fOrder, id, kind, handle, h.entry, &rc);
    }
    USHORT InFixUp(const Hold &h, const char *id, USHORT kind, bool ok = true, uintptr_t handle = 0)
    {
        return FmCheckInFixUp(&s, ok, h.fOrder, id, kind, handle, h.entry, &rc);
    }
    // Returns the orders with this code in the sequence they were added. Nothing in these tests
    // submits the request, so orders pile up over a whole test and the counts include those of
    // earlier calls.
    std::vector<Packed> Orders(uint16_t code) const
    {
        std::vector<Packed> out;
        const auto *lib = static_cast<const LIBSESSION *>(s.pSession);
        for (uint16_t i = 0; i < kqz::lc::OrderCount(lib); ++i) {
            uint32_t cb = 0;
            const uint8_t *p = kqz::lc::OpenOrder(lib, i, &cb);
            Packed order(p, cb);
            if (order.Code() == code)
                out.push_back(order);
        }
        return out;
    }
    // Counts free entries too, so an unchanged length shows that an entry was reused. It takes no
    // lock and is for moments when no other thread works on the list.
    size_t ListLength() const
    {
        size_t n = 0;
        for (const ITEMCHECKOUTLIST *e = s.pItemCheckOutList; e; e = e->pNext)
            ++n;
        return n;
    }
};

class CheckOutList : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        Open(a);
    }
    void TearDown() override
    {
        // The hook is global, so it is removed before anything else and cannot reach into a later
        // test.
        kqz::fm::SetCheckOutWaitHook(nullptr);
        for (Session *s : opened) {
            // The list is freed before its mutex is closed, and the request with its unsent orders
            // is dropped before the base fixture takes the library sessions down.
            FmFreeCheckOutList(&s->s);
            (void)sCloseMutexSem(s->s.hmtxCheckoutSem);
            (void)LibAbortRequest(static_cast<PLIBSESSION>(s->s.pSession));
        }
        LcSessionFixture::TearDown();
    }
    // Gives a session its own library session and list mutex. Only a fully set up session is
    // entered in opened, which is what TearDown walks through.
    void Open(Session &s)
    {
        s.s.pSession = Connected();
        ASSERT_NE(s.s.pSession, nullptr);
        ASSERT_EQ(sCreateMutexSem(&s.s.hmtxCheckoutSem), 0);
        opened.push_back(&s);
    }

    // SetUp opens a for every test, while b stays unopened unless a test calls Open for it.
    Session a, b;
    std::vector<Session *> opened;
};

// ---- entries listed when the session starts -----------------------------------

TEST_F(CheckOutList, EntriesListedAtLogonAreFreeOrHeldForGoodAndAddNoOrders)
{
    // A null item ID lists a free entry; a real one lists an entry with one permanent holder.
    ASSERT_EQ(FmAddCheckOutEntry(&a.s, nullptr), 0);
    ASSERT_EQ(FmAddCheckOutEntry(&a.s, kItemX), 0);
    EXPECT_EQ(a.ListLength(), 2u);
    EXPECT_TRUE(a.Orders(kCheckOutOrder).empty());
    // The permanent check-out is the session's already: the caller's own
    // check-out of it sends nothing.
    const Hold perm = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(perm.rc, 0);
    EXPECT_FALSE(perm.fOrder);
    // One holder from the listing above plus the one just added.
    EXPECT_EQ(perm.entry->sPermRefCount, 2);
    ASSERT_EQ(a.OutFixUp(perm, kItemX, FM_HOLD_PERMANENT), 0);
    // A new item takes the free entry instead of a new one.
    const Hold call = a.Out(kItemY, FM_HOLD_CALL);
    ASSERT_EQ(call.rc, 0);
    EXPECT_TRUE(call.fOrder);
    EXPECT_EQ(a.ListLength(), 2u);
    ASSERT_EQ(a.OutFixUp(call, kItemY, FM_HOLD_CALL), 0);
    // The single order is the one for kItemY; neither the listing nor the second holder of kItemX
    // added any.
    EXPECT_EQ(a.Orders(kCheckOutOrder).size(), 1u);
}

// ---- periods ----------------------------------------------------------------

struct PeriodCase {
    const char *name;
    bool fControlParams;
    // Used only when fControlParams is set. Otherwise the session has no parameters at all, which
    // is not the same as parameters of zero.
    ULONG ulMin, ulMax;
    ULONG ulPermanent, ulOther;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// rather than its raw bytes.
void PrintTo(const PeriodCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckOutPeriods : public CheckOutList, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(CheckOutPeriods, TheLibrarysControlParametersSetThePeriodsTheOrdersCarry)
{
    const PeriodCase &c = GetParam();
    if (c.fControlParams) {
        a.cp.ulCheckoutMin = c.ulMin;
        a.cp.ulCheckoutMax = c.ulMax;
        // Must be set before the first check-out, since the period is written into the order when
        // the order is added.
        a.s.pControlParams = &a.cp;
    }
    const Hold perm = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(perm.rc, 0);
    ASSERT_EQ(a.OutFixUp(perm, kItemX, FM_HOLD_PERMANENT), 0);
    const Hold call = a.Out(kItemY, FM_HOLD_CALL);
    ASSERT_EQ(call.rc, 0);
    ASSERT_EQ(a.OutFixUp(call, kItemY, FM_HOLD_CALL), 0);

    // The orders come back as they were added: the permanent one first, then the call-long one.
    const auto orders = a.Orders(kCheckOutOrder);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(static_cast<ULONG>(orders[0].Number(kOutPeriod)), c.ulPermanent);
    EXPECT_EQ(static_cast<ULONG>(orders[1].Number(kOutPeriod)), c.ulOther);
    // The query must agree with what was packed into the orders.
    ULONG permanent = 0, other = 0;
    FmQueryCheckOutPeriods(&a.s, &permanent, &other);
    EXPECT_EQ(permanent, c.ulPermanent);
    EXPECT_EQ(other, c.ulOther);
}

// Permanent check-outs take the maximum. The other kinds take the minimum raised to at least 12,
// then cut to the maximum: 20 and 30 give 20; 5 and 30 give 12; 5 and 10 are first raised to 12
// and then cut to 10. Without parameters the periods are 100 and 12.
INSTANTIATE_TEST_SUITE_P(Cases, CheckOutPeriods,
                         ::testing::Values(PeriodCase{"MinAndMaxAboveTwelve", true, 20, 30, 30, 20},
                                           PeriodCase{"MinBelowTwelveKeepsTwelve", true, 5, 30, 30, 12},
                                           PeriodCase{"MaxBelowTwelveForEveryKind", true, 5, 10, 10, 10},
                                           PeriodCase{"NoControlParameters", false, 0, 0, 100, 12}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CheckOutList, TwoSessionsOnTwoLibrariesKeepTheirOwnPeriods)
{
    Open(b);
    a.cp.ulCheckoutMin = 20;
    a.cp.ulCheckoutMax = 30;
    a.s.pControlParams = &a.cp;
    b.cp.ulCheckoutMin = 40;
    b.cp.ulCheckoutMax = 50;
    b.s.pControlParams = &b.cp;

    // Both sessions check out before either order is read, so a period shared between sessions
    // would show up. The same item ID is no conflict, because each session has its own list.
    for (Session *s : {&a, &b}) {
        const Hold h = s->Out(kItemX, FM_HOLD_CALL);
        ASSERT_EQ(h.rc, 0);
        ASSERT_EQ(s->OutFixUp(h, kItemX, FM_HOLD_CALL), 0);
    }
    ASSERT_EQ(a.Orders(kCheckOutOrder).size(), 1u);
    ASSERT_EQ(b.Orders(kCheckOutOrder).size(), 1u);
    EXPECT_EQ(a.Orders(kCheckOutOrder)[0].Number(kOutPeriod), 20);
    EXPECT_EQ(b.Orders(kCheckOutOrder)[0].Number(kOutPeriod), 40);
}

// ---- holders ----------------------------------------------------------------

TEST_F(CheckOutList, TwoPermanentCheckOutsAddOneOrderAndOneCheckInReleasesBoth)
{
    const Hold first = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(first.rc, 0);
    EXPECT_TRUE(first.fOrder);
    ASSERT_EQ(a.OutFixUp(first, kItemX, FM_HOLD_PERMANENT), 0);
    const Hold second = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(second.rc, 0);
    // The item is already checked out for good, so the second caller is only counted.
    EXPECT_FALSE(second.fOrder);
    ASSERT_EQ(a.OutFixUp(second, kItemX, FM_HOLD_PERMANENT), 0);
    ASSERT_EQ(a.Orders(kCheckOutOrder).size(), 1u);
    const Packed out = a.Orders(kCheckOutOrder)[0];
    EXPECT_EQ(out.Text(kOutItem), kItemX);
    EXPECT_EQ(out.Text(kOutGroup), kItemX);
    EXPECT_EQ(out.Text(kOutFlag), "0");
    // "1" marks a check-out that lasts beyond the call; the call-long test expects "0" in the same
    // field.
    EXPECT_EQ(out.Text(kOutHoldsItem), "1");
    EXPECT_EQ(first.entry->sPermRefCount, 2);

    const Hold in = a.In(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(in.rc, 0);
    // One permanent check-in ends the item's check-out however many callers were counted, so the
    // count of 2 does not hold the order back.
    EXPECT_TRUE(in.fOrder);
    ASSERT_EQ(in.entry, first.entry);
    ASSERT_EQ(a.InFixUp(in, kItemX, FM_HOLD_PERMANENT), 0);
    const auto ins = a.Orders(kCheckInOrder);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].Text(kInMode), std::to_string(FM_CHECKIN_MODE_LISTED));
    EXPECT_EQ(ins[0].Text(kInItem), kItemX);
    EXPECT_EQ(ins[0].Text(kInFinal), "1");
    // A free entry is recognised by both marks, the reserved item ID and the reserved reference
    // count.
    EXPECT_STREQ(first.entry->szItemID, FM_FREE_ITEM_ID);
    EXPECT_EQ(first.entry->sRefCount, FM_FREE_REFCOUNT);
}

TEST_F(CheckOutList, ACallLongHoldAddsACheckOutAndLeavesTheEntryFreeWhateverTheOutcome)
{
    // A call-long hold ends with its call, so the fix-up has to release the entry after a failure
    // as well as after success.
    for (const bool ok : {true, false}) {
        const Hold h = a.Out(kItemX, FM_HOLD_CALL);
        ASSERT_EQ(h.rc, 0);
        EXPECT_TRUE(h.fOrder);
        // Between check-out and fix-up the hold is counted in sRefCount, not in sPermRefCount.
        EXPECT_EQ(h.entry->sRefCount, 1);
        ASSERT_EQ(a.OutFixUp(h, kItemX, FM_HOLD_CALL, ok), 0);
        EXPECT_STREQ(h.entry->szItemID, FM_FREE_ITEM_ID) << "outcome " << ok;
        EXPECT_EQ(h.entry->sRefCount, FM_FREE_REFCOUNT);
    }
    const auto orders = a.Orders(kCheckOutOrder);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].Text(kOutHoldsItem), "0");
    // Two orders but one entry: the second pass took the entry that the first had freed.
    EXPECT_EQ(a.ListLength(), 1u);
}

TEST_F(CheckOutList, TheTwentyFirstOpenPartGrowsThePartArrayToForty)
{
    std::vector<Hold> holds;
    // Opens one part more than the first array holds. The handles are distinct multiples of 0x100,
    // which lets the checks below tell which part sits in which slot.
    for (uintptr_t part = 1; part <= FM_PART_SLOTS_STEP + 1; ++part) {
        const Hold h = a.Out(kItemX, FM_HOLD_PART, part * 0x100);
        ASSERT_EQ(h.rc, 0) << part;
        // Only the first part checks the item out; the later ones find it held already.
        EXPECT_EQ(h.fOrder, part == 1 ? 1u : 0u);
        ASSERT_EQ(a.OutFixUp(h, kItemX, FM_HOLD_PART, true, part * 0x100), 0);
        holds.push_back(h);
    }
    ITEMCHECKOUTLIST *e = holds.back().entry;
    // The array grows by a whole step. With a step of 20, slot 20 holds the 21st handle, 21 *
    // 0x100 = 0x1500, and slot 21 carries the empty mark, so the new slots have been initialised.
    EXPECT_EQ(e->sNumOfParts, 2 * FM_PART_SLOTS_STEP);
    EXPECT_EQ(e->sOpenedParts, FM_PART_SLOTS_STEP + 1);
    EXPECT_EQ(e->pObjParts[FM_PART_SLOTS_STEP], (FM_PART_SLOTS_STEP + 1) * 0x100u);
    EXPECT_EQ(e->pObjParts[FM_PART_SLOTS_STEP + 1], FM_EMPTY_PART_SLOT);
    EXPECT_EQ(a.Orders(kCheckOutOrder).size(), 1u);

    // A part that is listed already is refused and counted once.
    EXPECT_EQ(a.Out(kItemX, FM_HOLD_PART, 0x100).rc, FM_RC_ALREADY_HELD);
    // The refused call must not raise the count, or the item would still look held after its last
    // part was closed.
    EXPECT_EQ(e->sOpenedParts, FM_PART_SLOTS_STEP + 1);
}

TEST_F(CheckOutList, ASecondOpenItemHandleIsRefusedAndTheFirstStays)
{
    constexpr uintptr_t kFirst = 0x1000, kSecond = 0x2000;
    const Hold first = a.Out(kItemX, FM_HOLD_OPENITEM, kFirst);
    ASSERT_EQ(first.rc, 0);
    ASSERT_EQ(a.OutFixUp(first, kItemX, FM_HOLD_OPENITEM, true, kFirst), 0);
    const Hold second = a.Out(kItemX, FM_HOLD_OPENITEM, kSecond);
    // An entry has room for one open item handle, so a second one is refused rather than
    // overwriting the first.
    EXPECT_EQ(second.rc, FM_RC_ALREADY_HELD);
    EXPECT_EQ(a.rc.ulRC, FM_RC_ALREADY_HELD);
    // With no entry returned there is nothing to fix up after a refusal.
    EXPECT_EQ(second.entry, nullptr);
    EXPECT_EQ(first.entry->hOpenItem, kFirst);
    EXPECT_EQ(a.Orders(kCheckOutOrder).size(), 1u);
    // The refusal left the entry's mutex free: a check-in takes it.
    const Hold in = a.In(kItemX, FM_HOLD_OPENITEM, kSecond);
    // The check-in succeeds although it names the second handle, so for this kind the item ID is
    // what finds the holder.
    ASSERT_EQ(in.rc, 0);
    EXPECT_TRUE(in.fOrder);
    ASSERT_EQ(a.InFixUp(in, kItemX, FM_HOLD_OPENITEM), 0);
}

TEST_F(CheckOutList, AFreedEntryIsUsedForTheNextItem)
{
    const Hold x = a.Out(kItemX, FM_HOLD_CALL);
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(a.OutFixUp(x, kItemX, FM_HOLD_CALL), 0);
    const Hold y = a.Out(kItemY, FM_HOLD_PERMANENT);
    ASSERT_EQ(y.rc, 0);
    // The very same entry comes back, with its fields set anew for the other item.
    EXPECT_EQ(y.entry, x.entry);
    EXPECT_STREQ(y.entry->szItemID, kItemY);
    EXPECT_EQ(y.entry->sPermRefCount, 1);
    // The call-long count of the earlier use must not carry over into the new one.
    EXPECT_EQ(y.entry->sRefCount, 0);
    EXPECT_TRUE(y.fOrder);
    ASSERT_EQ(a.OutFixUp(y, kItemY, FM_HOLD_PERMANENT), 0);
    EXPECT_EQ(a.ListLength(), 1u);
}

TEST_F(CheckOutList, AFixUpOrReleaseOfAnEntryThatHoldsAnotherItemChangesNothing)
{
    const Hold x = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(x.rc, 0);
    // A failed outcome would normally take the holder back. The wrong item ID has to stop that, so
    // the count stays at 1.
    EXPECT_EQ(a.OutFixUp(x, kItemY, FM_HOLD_PERMANENT, false), FM_RC_ENTRY_CHANGED);
    EXPECT_EQ(a.rc.ulRC, FM_RC_ENTRY_CHANGED);
    EXPECT_EQ(x.entry->sPermRefCount, 1);
    EXPECT_STREQ(x.entry->szItemID, kItemX);

    const Hold in = a.In(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(in.rc, 0);
    // Here the outcome is success, which with the right item ID would have marked the entry free.
    EXPECT_EQ(a.InFixUp(in, kItemY, FM_HOLD_PERMANENT, true), FM_RC_ENTRY_CHANGED);
    EXPECT_STREQ(x.entry->szItemID, kItemX) << "not marked free";

    ITEMCHECKOUTLIST *e = nullptr;
    BOOL32 fFound = 0;
    // A status query that finds the item keeps its entry locked until one of the two release
    // calls, so each query here is followed by a release.
    ASSERT_EQ(FmCheckOutStatus(&a.s, kItemX, &e, &fFound, &a.rc), 0);
    ASSERT_TRUE(fFound);
    EXPECT_EQ(FmCheckOutStatusReleaseAndDelete(&a.s, kItemY, e, &a.rc), FM_RC_ENTRY_CHANGED);
    EXPECT_STREQ(e->szItemID, kItemX);
    EXPECT_EQ(FmCheckOutStatusRelease(&a.s, kItemY, e, &a.rc), FM_RC_ENTRY_CHANGED);
    ASSERT_EQ(FmCheckOutStatus(&a.s, kItemX, &e, &fFound, &a.rc), 0);
    EXPECT_EQ(FmCheckOutStatusReleaseAndDelete(&a.s, kItemX, e, &a.rc), 0);
    // Deleting only marks the entry free. It remains in the list, which is why e can still be read
    // here.
    EXPECT_STREQ(e->szItemID, FM_FREE_ITEM_ID);
    ASSERT_EQ(FmCheckOutStatus(&a.s, kItemX, &e, &fFound, &a.rc), 0);
    EXPECT_FALSE(fFound);
    // The query clears the pointer when it finds nothing, so the caller is not left with the old
    // entry.
    EXPECT_EQ(e, nullptr);
}

TEST_F(CheckOutList, APermanentCheckInOfAnUnlistedItemStillAddsACheckInOrder)
{
    const Hold in = a.In(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(in.rc, 0);
    EXPECT_TRUE(in.fOrder);
    // No entry exists for the item, yet the order goes out, in a mode of its own. The server may
    // hold a check-out that this list does not know.
    EXPECT_EQ(in.entry, nullptr);
    const auto ins = a.Orders(kCheckInOrder);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].Text(kInMode), std::to_string(FM_CHECKIN_MODE_UNLISTED));
    EXPECT_EQ(ins[0].Text(kInItem), kItemX);
    EXPECT_EQ(ins[0].Text(kInFinal), "1");
    // The fix-up accepts the null entry and has nothing to change.
    EXPECT_EQ(a.InFixUp(in, kItemX, FM_HOLD_PERMANENT), 0);

    // These kinds stand for a holder in the list, so without an entry they are refused and add no
    // order.
    for (const USHORT kind : {FM_HOLD_CALL, FM_HOLD_OPENITEM, FM_HOLD_PART})
        EXPECT_EQ(a.In(kItemY, kind, 0x10).rc, FM_RC_NOT_CHECKED_OUT) << kind;
    EXPECT_EQ(a.Orders(kCheckInOrder).size(), 1u);
}

TEST_F(CheckOutList, AFailedCheckInGivesTheHolderBack)
{
    constexpr uintptr_t kPart = 0x3000;
    const Hold out = a.Out(kItemX, FM_HOLD_PART, kPart);
    ASSERT_EQ(out.rc, 0);
    ASSERT_EQ(a.OutFixUp(out, kItemX, FM_HOLD_PART, true, kPart), 0);
    const Hold in = a.In(kItemX, FM_HOLD_PART, kPart);
    ASSERT_EQ(in.rc, 0);
    EXPECT_TRUE(in.fOrder);
    // The check-in takes the part out at once, before the outcome is known, and being the last
    // holder it adds the order.
    EXPECT_EQ(in.entry->sOpenedParts, 0);
    // The failed outcome undoes that: the same handle returns to slot 0 and the count goes from 0
    // back to 1.
    ASSERT_EQ(a.InFixUp(in, kItemX, FM_HOLD_PART, false, kPart), 0);
    EXPECT_STREQ(out.entry->szItemID, kItemX);
    EXPECT_EQ(out.entry->sOpenedParts, 1);
    EXPECT_EQ(out.entry->pObjParts[0], kPart);
}

// ---- a caller that waited for an entry ----------------------------------------

// Tells the test when the other thread is about to wait for an entry.
struct Waiting {
    std::mutex m;
    std::condition_variable cv;
    // Only this thread's waits count. The test's own thread may also have to wait for an entry,
    // and that must not be taken for the signal.
    std::thread::id waiter;
    bool fWaiting = false;

    // Returns false if the time runs out. The flag is checked under the mutex, so a signal given
    // before this call is not missed.
    bool AwaitWaiter()
    {
        std::unique_lock lk(m);
        return cv.wait_for(lk, kWaitBound, [&] { return fWaiting; });
    }
} g_waiting;

// Runs on the thread that is about to wait. It only reports and returns, so the wait itself goes
// on as usual.
void OnWait(ITEMCHECKOUTLIST *)
{
    std::lock_guard lk(g_waiting.m);
    if (std::this_thread::get_id() == g_waiting.waiter) {
        g_waiting.fWaiting = true;
        g_waiting.cv.notify_all();
    }
}

class LostEntry : public CheckOutList {
protected:
    void SetUp() override
    {
        CheckOutList::SetUp();
        std::lock_guard lk(g_waiting.m);
        // The record is global and outlives a test. A flag left set would make AwaitWaiter return
        // before the new thread has reached its wait.
        g_waiting.fWaiting = false;
        // The TearDown of the base fixture removes the hook again.
        kqz::fm::SetCheckOutWaitHook(&OnWait);
    }
    // Runs fn on a thread that the hook watches.
    std::thread Start(std::function<void()> fn)
    {
        // The thread enters its own ID before it runs fn, so the hook knows it by the first wait.
        std::thread t([fn = std::move(fn)] {
            {
                std::lock_guard lk(g_waiting.m);
                g_waiting.waiter = std::this_thread::get_id();
            }
            fn();
        });
        return t;
    }
};

TEST_F(LostEntry, ACheckOutWhoseEntryWasFreedAndGivenToAnotherItemSearchesAgain)
{
    // The fix-up is put off on purpose: until it runs, the entry is locked and the other thread
    // has to wait for it.
    const Hold held = a.Out(kItemX, FM_HOLD_CALL);
    ASSERT_EQ(held.rc, 0);

    // The second thread gets its own return record, because this thread goes on using a.rc.
    RCSTRUCT rcB{};
    Hold b;
    std::string itemSeen;
    SHORT permSeen = 0;
    std::thread t = Start([&] {
        b.rc = FmCheckOut(&a.s, kItemX, FM_HOLD_PERMANENT, 0, &b.entry, &b.fOrder, &rcB);
        if (b.rc == 0) {
            // The entry is read before the fix-up, while this thread still has it locked.
            // Afterwards the other thread could change it.
            itemSeen = b.entry->szItemID;
            permSeen = b.entry->sPermRefCount;
            (void)FmCheckOutFixUp(&a.s, 1, b.fOrder, kItemX, FM_HOLD_PERMANENT, 0, b.entry, &rcB);
        }
    });
    ASSERT_TRUE(g_waiting.AwaitWaiter());
    // The entry goes free and, unless the waiter has it already, to another item.
    ASSERT_EQ(a.OutFixUp(held, kItemX, FM_HOLD_CALL), 0);
    // Either thread may win the entry. If this one does, the waiter wakes to find kItemY or a free
    // entry and has to search again; if the waiter does, kItemY goes to another entry. The checks
    // below hold both ways.
    const Hold other = a.Out(kItemY, FM_HOLD_CALL);
    ASSERT_EQ(other.rc, 0);
    ASSERT_EQ(a.OutFixUp(other, kItemY, FM_HOLD_CALL), 0);
    // Joined before b and the list are read, since the checks take no lock.
    t.join();

    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(itemSeen, kItemX);
    EXPECT_EQ(permSeen, 1);
    // The call-long hold has ended and its order covers nothing further, so the permanent
    // check-out needs one of its own.
    EXPECT_TRUE(b.fOrder) << "the item was no longer checked out";
    int listed = 0;
    for (const ITEMCHECKOUTLIST *e = a.s.pItemCheckOutList; e; e = e->pNext)
        if (std::strcmp(e->szItemID, kItemX) == 0) {
            ++listed;
            EXPECT_EQ(e->sPermRefCount, 1);
        }
    // Exactly one entry may carry the item; a second would split its holders between two counts.
    EXPECT_EQ(listed, 1);
}

TEST_F(LostEntry, ACheckInWhoseEntryWasFreedChecksTheItemInAsUnlisted)
{
    const Hold out = a.Out(kItemX, FM_HOLD_PERMANENT);
    ASSERT_EQ(out.rc, 0);
    // This check-out is complete, so the entry is unlocked and the status query below can take it.
    ASSERT_EQ(a.OutFixUp(out, kItemX, FM_HOLD_PERMANENT), 0);
    ITEMCHECKOUTLIST *e = nullptr;
    BOOL32 fFound = 0;
    // The query locks the entry, which makes the check-in of the other thread wait.
    ASSERT_EQ(FmCheckOutStatus(&a.s, kItemX, &e, &fFound, &a.rc), 0);
    ASSERT_TRUE(fFound);

    RCSTRUCT rcB{};
    Hold b;
    std::thread t = Start([&] {
        b.rc = FmCheckIn(&a.s, kItemX, FM_HOLD_PERMANENT, 0, &b.entry, &b.fOrder, &rcB);
        (void)FmCheckInFixUp(&a.s, 1, b.fOrder, kItemX, FM_HOLD_PERMANENT, 0, b.entry, &rcB);
    });
    ASSERT_TRUE(g_waiting.AwaitWaiter());
    // Frees the entry and unlocks it in one call, so the waiter wakes to an entry that no longer
    // holds its item.
    ASSERT_EQ(FmCheckOutStatusReleaseAndDelete(&a.s, kItemX, e, &a.rc), 0);
    t.join();

    ASSERT_EQ(b.rc, 0);
    // The check-in must look again after the wait and proceed as if the item had not been listed,
    // with no entry and the unlisted mode.
    EXPECT_EQ(b.entry, nullptr);
    EXPECT_TRUE(b.fOrder);
    const auto ins = a.Orders(kCheckInOrder);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].Text(kInMode), std::to_string(FM_CHECKIN_MODE_UNLISTED));
    EXPECT_STREQ(e->szItemID, FM_FREE_ITEM_ID);
    // The waiter did not count a holder off the freed entry, which would have taken the count
    // below zero.
    EXPECT_EQ(e->sPermRefCount, 0);
}

} // namespace
