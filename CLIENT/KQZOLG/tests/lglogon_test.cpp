/*
 * Qx3Logon against the kit's servers: a filled record logs on without a
 * visible dialog and takes over the session, the privilege string and the
 * server's type from the name server's list; a refused password leaves the
 * dialog in its retry state (Logon and Change password disabled, the
 * password field empty) with the password typed last stored, and Cancel
 * then ends it as a cancel without a session.
 */
#include "kqzolg.h"

#include "kqzapi.h"
#include "syskit.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kqz::syskit {
namespace {

class LogonOnServers : public SystemTest {
protected:
    LogonOnServers()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void SetUp() override
    {
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        setenv("KQZBOXANSWERS", "", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ULONG fl = FCF_TITLEBAR;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "#1", "client", 0, 0, 0, &client_);
    }
    void TearDown() override
    {
        if (frame_)
            WinDestroyWindow(frame_);
        if (hmq_)
            WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        SystemTest::TearDown();
    }
    LOGONSTRUCT Record(const std::string &password)
    {
        LOGONSTRUCT rec{};
        rec.hwndOwner = client_ ? client_ : frame_;
        std::strcpy(rec.szCaption, "Client - Logon");
        std::strcpy(rec.szUserID, kAdmin);
        std::strncpy(rec.szPassword, password.c_str(), sizeof rec.szPassword - 1);
        std::strcpy(rec.szServer, kLibrary);
        rec.ulSessionType = 2;
        return rec;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, client_ = 0;
};

// The logon dialog of this process, 0 while none is there.
HWND FindLogonDialog()
{
    HWND found = 0;
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (HWND w = WinGetNextWindow(e))
        if (WinQueryWindowUShort(w, QWS_ID) == 2500)
            found = w;
    WinEndEnumWindows(e);
    return found;
}

TEST_P(LogonOnServers, AFilledRecordLogsOnWithoutADialog)
{
    LOGONSTRUCT rec = Record(system_.adminPassword());
    testing::internal::CaptureStderr();
    const ULONG r = Qx3Logon(&rec);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 0u) << rec.ulSecondaryRC << "\n" << log;
    EXPECT_EQ(rec.ulSecondaryRC, 0u);
    ASSERT_NE(rec.hSession, nullptr);
    ASSERT_NE(rec.pUserLogonInfo, nullptr);
    EXPECT_STREQ(rec.szServerType, kLibraryServerType);
    EXPECT_EQ(rec.fConfigLoaded, 1u);
    EXPECT_EQ(log.find("message box"), std::string::npos) << log;
    char pw[LOGON_PASSWORD_SIZE] = {}, priv[LOGON_PRIVSTRING_LEN + 1] = {};
    EXPECT_EQ(GetPassword(pw), 1u);
    EXPECT_EQ(pw, system_.adminPassword());
    EXPECT_EQ(GetPrivString(priv), 1u);
    EXPECT_STREQ(priv, static_cast<USERLOGONINFOSTRUCT *>(rec.pUserLogonInfo)->szPrivString);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    EXPECT_EQ(ZarUdiLogoff(rec.hSession, nullptr, &rc), 0);
}

TEST_P(LogonOnServers, ARefusedPasswordWaitsForARetry)
{
    LOGONSTRUCT rec = Record("WRONG1");
    std::atomic<bool> retryState{false}, done{false};
    // A person looking at the dialog once the refusal was shown: it waits
    // with Logon disabled and the password gone; they cancel.
    std::thread person([&] {
        for (int i = 0; i < 600 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            HWND dlg = FindLogonDialog();
            if (!dlg || !WinIsWindowEnabled(WinWindowFromID(dlg, 25015)))
                continue;
            char pw[16] = "x";
            WinQueryDlgItemText(dlg, 25012, sizeof pw, pw);
            if (pw[0] || WinIsWindowEnabled(WinWindowFromID(dlg, 25014)) ||
                WinIsWindowEnabled(WinWindowFromID(dlg, 25020)))
                continue;
            retryState = true;
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(25015), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        }
    });
    testing::internal::CaptureStderr();
    const ULONG r = Qx3Logon(&rec);
    done = true;
    person.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(retryState) << log;
    EXPECT_EQ(r, 0u) << log;
    EXPECT_EQ(rec.ulSecondaryRC, LG_RC_CANCELLED) << log;
    EXPECT_EQ(rec.hSession, nullptr);
    EXPECT_NE(log.find("message box 6733"), std::string::npos) << log;
    char pw[LOGON_PASSWORD_SIZE] = {};
    EXPECT_EQ(GetPassword(pw), 1u);
    EXPECT_STREQ(pw, "WRONG1");
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonOnServers, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
