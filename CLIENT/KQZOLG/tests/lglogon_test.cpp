/*
 * Qx3Logon against the kit's servers: a filled record logs on without a
 * visible dialog and takes over the session, the privilege string and the
 * server's type from the name server's list; a refused password leaves the
 * dialog in its retry state (Logon and Change password disabled, the
 * password field empty) with the password typed last stored, and Cancel
 * then ends it as a cancel without a session; an automatic logon that is
 * refused shows the dialog for the retry. The server box lists the library
 * servers of the name server's list (more than fit the first buffer), and
 * only those; the buttons follow the fields, and Change password stays off
 * for the built-in administrator. An expired password leads into the
 * password-change dialog, which refuses the old password in other case.
 *
 * A person is a thread of the test that finds the dialogs of this process
 * and acts on them through the window layer's calls; KQZBOXANSWERS answers
 * the boxes, and its entries 2500=0 and 2502=0 keep the two dialogs up for
 * that person.
 */
#include "kqzolg.h"

#include "kqzapi.h"
#include "kqzlm.h"
#include "syskit.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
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

// The first window of this process with the dialog id, waiting for it.
HWND WaitForDialog(USHORT id, int tenths = 300)
{
    for (int i = 0; i < tenths; ++i) {
        HWND found = 0;
        HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        while (HWND w = WinGetNextWindow(e))
            if (WinQueryWindowUShort(w, QWS_ID) == id && WinIsWindowVisible(w))
                found = w;
        WinEndEnumWindows(e);
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// A logon that a failing test would leave waiting for a person ends all the
// same: after the bound, its dialogs are cancelled.
class Rescue {
public:
    Rescue()
        : t_([this] {
              for (int i = 0; i < 600 && !done_; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              while (!done_) {
                  for (USHORT id : {2502, 2500})
                      if (HWND dlg = WaitForDialog(id, 1))
                          WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id == 2500 ? 25015 : 25023), MPVOID);
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
              }
          })
    {
    }
    ~Rescue()
    {
        done_ = true;
        t_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread t_;
};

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

TEST_P(LogonOnServers, AServerSpeltOtherwiseLogsOnToTheListedOne)
{
    // The record's server in other case: the dialog picks the listed server,
    // logs on there alone and says so, as often as it is asked. A server the
    // list does not offer is refused, leaving no session.
    struct Case {
        const char *asked;
        ULONG result;
    };
    for (const Case &c : {Case{"libsys", 0}, Case{"NOSUCH", LG_RC_REFUSED}}) {
        for (int round = 0; round < 2; ++round) {
            LOGONSTRUCT rec = Record(system_.adminPassword());
            std::strcpy(rec.szServer, c.asked);
            testing::internal::CaptureStderr();
            Rescue rescue;
            const ULONG r = Qx3Logon(&rec);
            const std::string log = testing::internal::GetCapturedStderr();
            ASSERT_EQ(r, c.result) << c.asked << ": " << rec.ulSecondaryRC << "\n" << log;
            EXPECT_EQ(log.find("message box"), std::string::npos) << c.asked << ": " << log;
            if (c.result != 0) {
                EXPECT_EQ(rec.hSession, nullptr) << c.asked;
                continue;
            }
            EXPECT_EQ(rec.ulSecondaryRC, 0u);
            EXPECT_STREQ(rec.szServer, kLibrary);
            EXPECT_STREQ(rec.szServerType, kLibraryServerType);
            ASSERT_NE(rec.hSession, nullptr);
            RCSTRUCT rc{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            EXPECT_EQ(ZarUdiFree(rec.hSession, rec.pUserLogonInfo, &rc), 0);
            rc = RCSTRUCT{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            EXPECT_EQ(ZarUdiLogoff(rec.hSession, nullptr, &rc), 0);
        }
    }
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
    Rescue rescue;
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

bool Enabled(HWND dlg, ULONG id)
{
    return WinIsWindowEnabled(WinWindowFromID(dlg, id));
}

// Types into a field as a person would: the text, then a key the dialog sees.
void Type(HWND dlg, ULONG field, const char *text)
{
    WinSetDlgItemText(dlg, field, text);
    WinSendMsg(dlg, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT('x', 0));
}

void Press(HWND dlg, ULONG button)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(button), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

TEST_P(LogonOnServers, ARefusedAutomaticLogonShowsTheDialog)
{
    LOGONSTRUCT rec = Record("WRONG2");
    std::atomic<bool> visible{false};
    std::thread person([&] {
        HWND dlg = WaitForDialog(2500);
        for (int i = 0; dlg && i < 300 && !Enabled(dlg, 25015); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        visible = dlg && WinIsWindowVisible(dlg);
        if (dlg)
            Press(dlg, 25015);
    });
    testing::internal::CaptureStderr();
    Rescue rescue;
    const ULONG r = Qx3Logon(&rec);
    person.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(visible) << log;
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(rec.ulSecondaryRC, LG_RC_CANCELLED);
    EXPECT_NE(log.find("message box 6733"), std::string::npos) << log;
}

TEST_P(LogonOnServers, TheServerBoxAndTheButtonsFollowWhatIsThere)
{
    // Sixty servers more in the name server's list: library servers of this
    // platform's type and of an unknown one are offered, object servers not.
    LSTSESSION *ns = nullptr;
    ASSERT_EQ(CnfLogon(kNameServer, "KQZTEST", 0, &ns), 0u);
    auto add = [&](const std::string &name, const char *type) {
        char data[9] = {};
        std::memcpy(data, type, std::strlen(type));
        ASSERT_EQ(CnfWriteData(ns, kNameList, kNameGroup, name.c_str(), data, sizeof data, 0, nullptr), 0u);
    };
    for (int i = 0; i < 30; ++i)
        add("LIBX" + std::to_string(10 + i), "KQZLSZYR");
    for (int i = 0; i < 20; ++i)
        add("OBJX" + std::to_string(10 + i), "KQZOSKAL");
    for (int i = 0; i < 10; ++i)
        add("OTHX" + std::to_string(10 + i), "KQZLSXYZ");
    CnfLogoff(ns);

    setenv("KQZBOXANSWERS", "2500=0", 1);
    LOGONSTRUCT rec = Record("");
    struct Seen {
        LONG servers = -1;
        std::string selected;
        bool logonOffEmpty = false, logonOnFilled = false, changeOffAdmin = false, changeOnClerk = false,
             cancelDefaultEmpty = false;
    } seen;
    std::thread person([&] {
        HWND dlg = WaitForDialog(2500);
        if (!dlg)
            return;
        seen.servers = static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dlg, 25019, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        char sel[64] = {};
        WinQueryDlgItemText(dlg, 25019, sizeof sel, sel);
        seen.selected = sel;
        seen.logonOffEmpty = !Enabled(dlg, 25014) && !Enabled(dlg, 25020);
        const ULONG cancelCode = LONGFROMMR(WinSendDlgItemMsg(dlg, 25015, WM_QUERYDLGCODE, MPVOID, MPVOID));
        seen.cancelDefaultEmpty = (cancelCode & DLGC_DEFAULT) != 0;
        Type(dlg, 25012, "SOMEPW");
        seen.logonOnFilled = Enabled(dlg, 25014);
        seen.changeOffAdmin = !Enabled(dlg, 25020);
        Type(dlg, 25011, "kqzadmin");
        seen.changeOffAdmin = seen.changeOffAdmin && !Enabled(dlg, 25020);
        Type(dlg, 25011, "CLERK9");
        seen.changeOnClerk = Enabled(dlg, 25020);
        Press(dlg, 25015);
    });
    Rescue rescue;
    const ULONG r = Qx3Logon(&rec);
    person.join();
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(rec.ulSecondaryRC, LG_RC_CANCELLED);
    EXPECT_EQ(rec.hSession, nullptr);
    EXPECT_EQ(seen.servers, 1 + 30 + 10);
    EXPECT_EQ(seen.selected, kLibrary);
    EXPECT_TRUE(seen.logonOffEmpty);
    EXPECT_TRUE(seen.cancelDefaultEmpty);
    EXPECT_TRUE(seen.logonOnFilled);
    EXPECT_TRUE(seen.changeOffAdmin);
    EXPECT_TRUE(seen.changeOnClerk);
}

// A user of the library with the administrator's privileges and defaults.
void AddUser(const std::string &adminPassword, const char *user, const std::string &password)
{
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, adminPassword.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc),
              0);
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
    char admin[FM_USERNAME_SIZE] = "KQZADMIN";
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ListUser(s, admin, nullptr, &rc), 0);
    USERINFOSTRUCT u = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    u.ulStruct = USERINFOSTRUCT_STRUCT;
    std::snprintf(u.szUserName, sizeof u.szUserName, "%s", user);
    std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", user);
    std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password.c_str());
    for (char *field : {u.szPrivSetName, u.szDfltACLItemID, u.szDfltObjServName, u.szDfltCollName})
        for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
            field[n - 1] = '\0';
    rc = RCSTRUCT{};
    EXPECT_EQ(Qx3AddUser(s, &u, nullptr, &rc), 0) << rc.ulExtRC;
    EXPECT_EQ(ZarUdiLogoff(s, nullptr, &f), 0);
}

TEST_P(LogonOnServers, AnExpiredPasswordIsChangedOnTheWay)
{
    constexpr const char *kUser = "CLERKX";
    const std::string old = "P" + RandomText(7);
    AddUser(system_.adminPassword(), kUser, old);
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTPATRONS SET PASSWDCHNGDT = '2001-01-01' WHERE USERNAME = 'CLERKX'"), 0);
    setenv("KQZBOXANSWERS", "2502=0", 1);
    std::string lower = old;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string fresh = "N" + RandomText(7);
    LOGONSTRUCT rec = Record(old);
    std::strcpy(rec.szUserID, kUser);
    std::atomic<bool> changed{false};
    std::thread person([&] {
        HWND dlg = WaitForDialog(2502);
        if (!dlg)
            return;
        // The old password in other case is refused, and the dialog stays.
        Type(dlg, 25021, lower.c_str());
        Type(dlg, 25025, lower.c_str());
        Press(dlg, 25022);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!WinIsWindow(0, dlg))
            return;
        Type(dlg, 25021, fresh.c_str());
        Type(dlg, 25025, fresh.c_str());
        Press(dlg, 25022);
        changed = true;
    });
    testing::internal::CaptureStderr();
    Rescue rescue;
    const ULONG r = Qx3Logon(&rec);
    person.join();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(changed) << log;
    ASSERT_EQ(r, 0u) << rec.ulSecondaryRC << "\n" << log;
    ASSERT_NE(rec.hSession, nullptr);
    for (const char *box : {"message box 2959", "message box 6741", "message box 2960"})
        EXPECT_NE(log.find(box), std::string::npos) << box << "\n" << log;
    EXPECT_EQ(rec.szPassword, fresh);
    char pw[LOGON_PASSWORD_SIZE] = {};
    GetPassword(pw);
    EXPECT_EQ(pw, fresh);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    EXPECT_EQ(ZarUdiLogoff(rec.hSession, nullptr, &rc), 0);
    // A second session logs on with the new password.
    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, kUser, fresh.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc), 0)
        << rc.ulExtRC;
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
    EXPECT_EQ(ZarUdiLogoff(s, nullptr, &f), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogonOnServers, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
