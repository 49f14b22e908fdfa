// The half-open handle of a logon refused because the user is logged on
// already (library codes 7213 and 7214), over the library client's stand-in
// for the request daemon: only LogoffPatron accepts it, with the user's id
// and password compared in upper case.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmlogon.h"
#include "kqzlcpart.h"

#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <string>

// The operations, under their call names.
extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);
extern "C" USHORT LogoffPatron(void *);

// The response of a logon request never comes from the stand-in here: the
// logon stops at the connection.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *)
{
    return 0;
}

namespace {

class HalfOpen : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        ASSERT_EQ(FmRegisterFunction("Logon", Logon), 0);
        ASSERT_EQ(FmRegisterFunction("Logoff", Logoff), 0);
        ASSERT_EQ(FmRegisterFunction("LogoffPatron", LogoffPatron), 0);
    }
    void TearDown() override
    {
        for (const char *name : {"Logon", "Logoff", "LogoffPatron"})
            (void)FmRegisterFunction(name, nullptr);
        LcSessionFixture::TearDown();
    }
};

TEST_F(HalfOpen, AUserLoggedOnAlreadyGetsAHandleThatOnlyLogoffPatronAcceptsWithTheRightUserAndPassword)
{
    for (const int32_t code : {7213, 7214}) {
        SCOPED_TRACE(code);
        fake->lConnectReplyCode = code;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogon("LIBRARY", "APP", "alice", "Secret1", nullptr, nullptr, nullptr, 0, nullptr, &rc),
                  FM_RC_LOGGED_ON_ALREADY);
        EXPECT_EQ(rc.ulRC, FM_RC_LOGGED_ON_ALREADY);
        EXPECT_EQ(rc.ulExtRC, static_cast<ULONG>(code));
        EXPECT_EQ(rc.ulParam2, 0u) << "no logon information";
        auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->fHalfOpen, 1u);
        EXPECT_NE(h->ulCheckData, SIM_CHECK_DATA);
        EXPECT_STREQ(h->szUserID, "ALICE");

        // An ordinary call refuses the handle.
        RCSTRUCT other{};
        EXPECT_EQ(ZarUdiLogoff(h, nullptr, &other), FM_RC_BAD_SESSION);
        EXPECT_EQ(CheckSession(h), FM_RC_BAD_SESSION);

        // The user and the password must be those of the refused logon, in
        // whatever case.
        const struct {
            const char *user, *password;
            USHORT rc;
        } refusals[] = {
            {"BOB", "Secret1", FM_RC_NO_USERID},
            {"alice", "Secret2", FM_RC_NO_PASSWORD},
            {"alice", "", FM_RC_NO_PASSWORD},
        };
        for (const auto &r : refusals) {
            std::string user = r.user, password = r.password;
            EXPECT_EQ(ZarUdiLogoffPatron(h, user.data(), password.data(), nullptr, &other), r.rc) << r.user;
            EXPECT_EQ(CheckSessionPatron(h), 0) << "the handle stays";
        }
        // The right ones in another case pass the comparison and reach the
        // library client. The half-open session is not marked as connected
        // there, so the disconnect is not sent: the call fails as a failed
        // library-client call and the handle stays for another try.
        std::string user = "Alice", password = "sECRET1";
        EXPECT_EQ(ZarUdiLogoffPatron(h, user.data(), password.data(), nullptr, &other), FM_RC_LIBCLIENT_FAILED);
        EXPECT_EQ(CheckSessionPatron(h), 0);
        FmRetireHandle(h);
    }
}

TEST_F(HalfOpen, ARefusedLogonEndsTheLibraryClientSessionItStarted)
{
    fake->lConnectReplyCode = 7051;
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiLogon("LIBRARY", "APP", "ALICE", "WRONG", nullptr, nullptr, nullptr, 0, nullptr, &rc),
              FM_RC_WRONG_PASSWORD);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects) << "no daemon connection is left behind";
    EXPECT_EQ(fake->cStoreConnects, fake->cStoreDisconnects);
}

} // namespace
