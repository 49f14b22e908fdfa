// The scan session's open and close against the kit's library server, with
// the user's settings store and without image services (the session stays
// open without its display): one session a process, the close codes, the
// caller's notification by the rules of its options, the save-thread
// setting, and an open without the resource module.
#include "smglobals.h"
#include "smprivate.h"
#include "smsession.h"

#include "kqzaucf.h"
#include "kqzcomponents.h"
#include "syslogon.h"

#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;
using namespace kqz::sm;

constexpr USHORT kLogonNumber = 25064;
constexpr ULONG kNotifyMsg = 18098;

class ScanSessionTest : public kqz::syskit::LogonSystemTest {
protected:
    ScanSessionTest()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void SetUp() override
    {
        LogonSystemTest::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        unsetenv("KQZODA_SAVE_THREADS");
        Logon("KQZOIMG");
        // The store stays made for the process once a test has made it.
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "ScanTestOwner", WinDefWindowProc, 0, 0);
        owner_ = WinCreateWindow(HWND_OBJECT, "ScanTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (G().open) {
            RCSTRUCT rc = Rc();
            ASYNCCTLSTRUCT a = Async(0);
            Qx3RequestScanSessionClose(h, &a, &rc);
            WaitClosed();
        }
        Hooks().resources = nullptr;
        WinDestroyWindow(owner_);
        WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        unsetenv("KQZODA_SAVE_THREADS");
        if (h)
            Qx3TermAuCnf(kAdmin);
        LogonSystemTest::TearDown();
    }
    static RCSTRUCT Rc()
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        return rc;
    }
    ASYNCCTLSTRUCT Async(ULONG options) const
    {
        return ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, options, owner_, kNotifyMsg, 5, 0};
    }
    ULONG Open(ULONG options, RCSTRUCT *rc)
    {
        ASYNCCTLSTRUCT a = Async(options);
        const std::string priv(400, '0');
        return Qx3OpenScanSession(h, priv.c_str(), 1, nullptr, nullptr, &a, rc);
    }
    // Whether the notification reached the test's window within the time.
    int Notifications(std::chrono::milliseconds within = std::chrono::milliseconds(1500))
    {
        int n = 0;
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            QMSG q{};
            while (WinPeekMsg(hab_, &q, owner_, kNotifyMsg, kNotifyMsg, PM_REMOVE))
                ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return n;
    }
    // Waits until the session's thread has closed it.
    void WaitClosed()
    {
        for (int i = 0; i < 200 && G().open; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(G().open.load(), 0u);
    }
    // Sends a message to the scan-manager window and waits for its answer.
    MRESULT Send(ULONG msg, ULONG mp1 = 0, ULONG mp2 = 0)
    {
        return WinSendMsg(G().mgr, msg, MPFROMLONG(mp1), MPFROMLONG(mp2));
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
};

TEST_P(ScanSessionTest, OneSessionAProcessAndTheCloseCodes)
{
    RCSTRUCT rc = Rc();
    ASYNCCTLSTRUCT a = Async(0);
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcNoSession) << "no session yet";
    EXPECT_EQ(rc.ulRC, kRcNoSession);

    rc = Rc();
    ASSERT_EQ(Open(2, &rc), 0u) << system_.Logs();
    EXPECT_EQ(rc.ulRC, 0u);
    const HWND mgr = static_cast<HWND>(rc.ulParam1);
    ASSERT_NE(mgr, 0u);
    ScanSession *first = OpenSession();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kKindScan) << "the close exit reads the kind first";
    EXPECT_EQ(first->saveLimit, 2u) << "KQZODA_SAVE_THREADS unset";

    rc = Rc();
    rc.ulParam1 = 77;
    EXPECT_EQ(Open(2, &rc), 0u);
    EXPECT_EQ(rc.ulRC, kRcAlreadyOpen);
    EXPECT_EQ(rc.ulParam1, 77u) << "the open session is brought forward, nothing new made";
    EXPECT_EQ(OpenSession(), first);
    EXPECT_EQ(G().mgr.load(), mgr);

    // Nothing pending: the close runs before the call returns and notifies at once.
    rc = Rc();
    a = Async(6);
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, kRcClosed);
    EXPECT_EQ(G().open.load(), 0u);
    EXPECT_EQ(Notifications(), 1);
    rc = Rc();
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcNoSession) << "closed";

    rc = Rc();
    ASSERT_EQ(Open(2, &rc), 0u) << "a closed session opens again";
    EXPECT_EQ(rc.ulRC, 0u);
    EXPECT_NE(OpenSession(), nullptr);
}

// A caller may end what the session used (its settings, the client's
// modules) as soon as it hears of the close: by then the scan-manager
// window, which frees the session's record and modules as it goes, is gone.
TEST_P(ScanSessionTest, TheCloseIsToldOnlyOnceTheSessionsWindowIsGone)
{
    for (int round = 0; round < 20; ++round) {
        RCSTRUCT rc = Rc();
        ASSERT_EQ(Open(2, &rc), 0u) << system_.Logs();
        const HWND mgr = static_cast<HWND>(rc.ulParam1);
        ASYNCCTLSTRUCT a = Async(6);
        rc = Rc();
        ASSERT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), 0u);
        QMSG q{};
        bool heard = false;
        for (int i = 0; i < 3000 && !heard; ++i) {
            heard = WinPeekMsg(hab_, &q, owner_, kNotifyMsg, kNotifyMsg, PM_REMOVE) != 0;
            if (heard)
                ASSERT_FALSE(WinIsWindow(0, mgr)) << "round " << round << ": told while the window still stood";
            else
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(heard);
    }
}

TEST_P(ScanSessionTest, ACloseWithDocumentsPendingEndsLaterAndASecondCloseWaitsToo)
{
    RCSTRUCT rc = Rc();
    ASSERT_EQ(Open(2, &rc), 0u) << system_.Logs();
    ScanSession *s = OpenSession();
    ASSERT_NE(s, nullptr);
    Send(SMM_WSEVENT, kWsPending, 0);
    ASSERT_EQ(s->docsPending, 1u);
    EXPECT_EQ(LONGFROMMR(Send(SMM_QUERYCLOSE)), 1u) << "pending documents matter only with a display";

    // The scan-manager thread is kept busy, so the first close is still to come.
    DosRequestMutexSem(s->docMutex, SEM_INDEFINITE_WAIT);
    WinPostMsg(G().mgr, SMM_WSEVENT, MPFROMLONG(kWsDocAdded), MPFROMLONG(77));
    ASYNCCTLSTRUCT a = Async(6);
    rc = Rc();
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcClosesLater);
    EXPECT_EQ(rc.ulParam1, kRcClosesLater);
    rc = Rc();
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcClosesLater) << "a close already requested";
    EXPECT_EQ(rc.ulParam1, kRcClosesLater);
    EXPECT_EQ(Notifications(std::chrono::milliseconds(300)), 0) << "not closed yet";
    DosReleaseMutexSem(s->docMutex);
    WaitClosed();
    EXPECT_EQ(Notifications(), 1) << "the requester hears once the session has closed";
}

// Who hears of a close: after a user's close at the display, the opener when
// its options ask; after a close request, the requester whatever its options.
TEST_P(ScanSessionTest, TheNotificationFollowsTheOptions)
{
    struct Case {
        const char *name;
        ULONG openOptions;
        bool request; // closed by a request with options 0, else by the user
        int heard;
    } cases[] = {
        {"opened with 0, user closes", 0, false, 0},
        {"opened with 2, user closes", 2, false, 1},
        {"opened with 4, user closes", 4, false, 1},
        {"opened with 2, a request with options 0 closes", 2, true, 1},
    };
    for (const Case &c : cases) {
        RCSTRUCT rc = Rc();
        ASSERT_EQ(Open(c.openOptions, &rc), 0u) << c.name;
        if (c.request) {
            ASYNCCTLSTRUCT a = Async(0);
            rc = Rc();
            EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), 0u) << c.name;
        } else {
            WinPostMsg(G().mgr, SMM_CLOSE, MPFROMLONG(1), MPVOID);
        }
        WaitClosed();
        EXPECT_EQ(Notifications(), c.heard) << c.name;
    }
}

TEST_P(ScanSessionTest, TheSaveThreadSettingIsReadWhenTheSessionOpens)
{
    struct Case {
        const char *value;
        ULONG limit;
    } cases[] = {{"4", 4}, {"1", 1}, {"0", 2}, {"many", 2}};
    for (const Case &c : cases) {
        setenv("KQZODA_SAVE_THREADS", c.value, 1);
        RCSTRUCT rc = Rc();
        ASSERT_EQ(Open(0, &rc), 0u) << c.value;
        ASSERT_NE(OpenSession(), nullptr);
        EXPECT_EQ(OpenSession()->saveLimit, c.limit) << c.value;
        ASYNCCTLSTRUCT a = Async(0);
        rc = Rc();
        EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), 0u);
        WaitClosed();
    }
}

TEST_P(ScanSessionTest, WithoutTheResourceModuleNothingOpens)
{
    Hooks().resources = [](HMODULE *) -> APIRET { return 2; };
    struct Case {
        ULONG options;
        int heard;
    } cases[] = {{2, 0}, {4, 1}};
    for (const Case &c : cases) {
        RCSTRUCT rc = Rc();
        EXPECT_EQ(Open(c.options, &rc), kRcResource) << c.options;
        EXPECT_EQ(rc.ulRC, kRcResource);
        EXPECT_EQ(G().open.load(), 0u);
        EXPECT_EQ(OpenSession(), nullptr);
        EXPECT_EQ(Notifications(std::chrono::milliseconds(300)), c.heard) << c.options;
    }
    Hooks().resources = nullptr;
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Open(0, &rc), 0u) << "no thread was left waiting";
}

// The window's own answers: a modal-free close without a display, the
// scan item's state without menus, and the messages it has no use for.
TEST_P(ScanSessionTest, TheWindowAnswersItsMessages)
{
    RCSTRUCT rc = Rc();
    ASSERT_EQ(Open(0, &rc), 0u);
    ScanSession *s = OpenSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(LONGFROMMR(Send(SMM_SCANSTATE, 1)), 0u);
    EXPECT_EQ(LONGFROMMR(Send(SMM_QUERYCLOSE)), 1u);
    EXPECT_EQ(LONGFROMMR(Send(WM_USER + 5)), 0u);
    Send(SMM_WSEVENT, kWsPending);
    EXPECT_EQ(s->docsPending, 1u);
    Send(SMM_WSEVENT, kWsNonePending);
    EXPECT_EQ(s->docsPending, 0u) << "no documents left in the list";
    s->faxInProgress = 1;
    Send(SMM_FAXDONE);
    EXPECT_EQ(s->faxInProgress, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanSessionTest, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
