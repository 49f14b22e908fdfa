// The check-out list against the real library server of the test kit: the
// orders it adds are ones the server takes, for a new item checked out by
// the caller and in again, and for a call-long hold under the library's
// control parameters.
#include "syskit.h"

#include "kqzfmcheckout.h"
#include "kqzfmctlparm.h"
#include "kqzfmreply.h"
#include "kqzlc.h"
#include "kqzlcord.h"

#include <cstdlib>
#include <string>

namespace kqz::syskit {
namespace {

constexpr ULONG kFunction = 7;
constexpr uint32_t kDocument = 1;

// Each test connects to the backend named by its parameter. A check-out or check-in only adds an
// order to the open request, so a test then calls Submit and hands the result to the matching
// fix-up.
class CheckOutSystem : public SystemTest {
protected:
    void SetUp() override
    {
        // The options are set before the base SetUp runs, so that they are in place when it uses
        // them.
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
    }
    void TearDown() override
    {
        // The list goes first, while the library session and the two mutexes it was used with
        // still exist.
        FmFreeCheckOutList(&session);
        if (lib) {
            (void)LibDisconnectLibrary(lib);
            (void)LibEndSession(lib);
        }
        // A handle is still zero if Connect stopped before creating that mutex, and is then
        // skipped.
        for (HMTX h : {session.hmtxTimeoutSem, session.hmtxCheckoutSem})
            if (h)
                (void)sCloseMutexSem(h);
        SystemTest::TearDown();
    }
    void Connect()
    {
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &lib, 0), 0);
        ASSERT_EQ(LibChooseLibrary(lib, kLibrary, "FMCKO", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(lib, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        session.pSession = lib;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxCheckoutSem), 0);
        // Submit passes the same function number, so this is the entry of the timeout table that
        // belongs to its requests.
        session.ulTimeoutValues[kFunction] = LC_RESPONSE_WAIT_MS;
    }
    USHORT Submit()
    {
        // This local record hides the fixture's rc, so a submit does not disturb what the last
        // list call left there.
        RCSTRUCT rc{};
        DOCSSRESPONSEINFO info{};
        const USHORT result = SubmitRequestBlock(&session, FM_SUBMIT_COMMIT, kFunction, &info, &rc);
        if (result == FM_RC_SUBMIT_REPLY_FAILED)
            (void)LogDocSSError(&info);
        // ulExtReason carries a pointer in an integer field. It starts as zero and free accepts
        // null, so the line also holds when nothing was set.
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        return result;
    }
    std::string NewItem()
    {
        // The zero fill makes the result an empty string if storing writes no ID, which the caller
        // can test for.
        char id[LIB_ITEMID_BUFFER] = {};
        EXPECT_EQ(LibStoreItemOnly(lib, nullptr, kDocument, id), 0);
        EXPECT_EQ(Submit(), 0) << system_.Logs();
        return id;
    }

    PLIBSESSION lib = nullptr;
    QX3SESSION session{};
    RCSTRUCT rc{};
};

TEST_P(CheckOutSystem, TheServerTakesTheCheckOutAndCheckInOrdersOfTheList)
{
    Connect();
    const std::string id = NewItem();
    ASSERT_FALSE(id.empty());

    ITEMCHECKOUTLIST *e = nullptr;
    BOOL32 fOrder = 0;
    ASSERT_EQ(FmCheckOut(&session, id.c_str(), FM_HOLD_PERMANENT, 0, &e, &fOrder, &rc), 0);
    ASSERT_TRUE(fOrder);
    const USHORT out = Submit();
    EXPECT_EQ(out, 0) << system_.Logs();
    // The fix-up is told what the server answered, not what the test hoped for, so the entry
    // matches the server even after a failed submit.
    ASSERT_EQ(FmCheckOutFixUp(&session, out == 0, fOrder, id.c_str(), FM_HOLD_PERMANENT, 0, e, &rc), 0);
    EXPECT_EQ(e->sPermRefCount, 1);

    ASSERT_EQ(FmCheckIn(&session, id.c_str(), FM_HOLD_PERMANENT, 0, &e, &fOrder, &rc), 0);
    ASSERT_TRUE(fOrder);
    const USHORT in = Submit();
    EXPECT_EQ(in, 0) << system_.Logs();
    ASSERT_EQ(FmCheckInFixUp(&session, in == 0, fOrder, id.c_str(), FM_HOLD_PERMANENT, 0, e, &rc), 0);
    // The only permanent holder is gone, so the entry is marked free but stays in the list, and e
    // may still be read.
    EXPECT_STREQ(e->szItemID, FM_FREE_ITEM_ID);
}

TEST_P(CheckOutSystem, ACallLongHoldUnderTheLibrarysPeriodsIsTakenAndEndsWithTheCall)
{
    Connect();
    CONTROLPARAMS cp{};
    cp.ulCheckoutMin = 20;
    cp.ulCheckoutMax = 30;
    session.pControlParams = &cp;
    const std::string id = NewItem();

    ITEMCHECKOUTLIST *e = nullptr;
    BOOL32 fOrder = 0;
    ASSERT_EQ(FmCheckOut(&session, id.c_str(), FM_HOLD_CALL, 0, &e, &fOrder, &rc), 0);
    ASSERT_TRUE(fOrder);
    const USHORT out = Submit();
    EXPECT_EQ(out, 0) << system_.Logs();
    ASSERT_EQ(FmCheckOutFixUp(&session, out == 0, fOrder, id.c_str(), FM_HOLD_CALL, 0, e, &rc), 0);
    // Unlike a permanent check-out, this hold needs no check-in: the fix-up alone frees the entry.
    EXPECT_STREQ(e->szItemID, FM_FREE_ITEM_ID);
    ULONG permanent = 0, other = 0;
    FmQueryCheckOutPeriods(&session, &permanent, &other);
    // The maximum of 30 serves permanent check-outs and the minimum of 20 the other kinds.
    EXPECT_EQ(permanent, 30u);
    EXPECT_EQ(other, 20u);
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckOutSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
