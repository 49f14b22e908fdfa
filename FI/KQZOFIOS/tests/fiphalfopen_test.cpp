// The half-open handle of a logon refused because the user is logged on
// already (library codes 7213 and 7214), over the library client's stand-in
// for the request daemon: only LogoffPatron accepts it, with the user's id
// and password compared in upper case, and it forces the other logon off so
// that the user can log on again.
#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmlogon.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include "fipfakeorders.h"
#include "fiplogonreply.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// The operations, under their call names.
extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);
extern "C" USHORT LogoffPatron(void *);

namespace {

// What the library server answers the disconnect of a session whose logon it
// refused: that session is not logged on.
constexpr int32_t kNotLoggedOn = 7055;
constexpr uint16_t kPatronField = 1; // of the log-off-patron order

// The patron named by the first log-off-patron order of a handed-over
// request, read by the order's descriptor; none when it holds no such order.
std::optional<std::string> LogoffPatronOf(const kqz::lcfake::Request &r)
{
    for (const kqz::fiptest::Order &o : kqz::fiptest::OrdersOf(r))
        if (o.code == kqz::fiptest::Code(kqz::ls::OrderCode::kLogoffPatron))
            return o.Text(kPatronField);
    return std::nullopt;
}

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
        // The right ones in another case force the other logon off with
        // the session's patron, and the half-open handle goes with its
        // library-client session.
        fake->lConnectReplyCode = kNotLoggedOn;
        const size_t cSent = fake->requests.size();
        std::string user = "Alice", password = "sECRET1";
        RCSTRUCT patron{};
        EXPECT_EQ(ZarUdiLogoffPatron(h, user.data(), password.data(), nullptr, &patron), 0);
        EXPECT_EQ(patron.ulRC, 0u);
        EXPECT_EQ(patron.ulParam1, 0u);
        ASSERT_GT(fake->requests.size(), cSent);
        const kqz::lcfake::Request &sent = fake->requests[cSent];
        EXPECT_EQ(HeaderOf(sent).ulRequestMode, kqz::lcblk::kModeOrdinary);
        EXPECT_STREQ(HeaderOf(sent).szPatron, "ALICE");
        EXPECT_EQ(LogoffPatronOf(sent), std::optional<std::string>("ALICE"));
        EXPECT_EQ(HeaderOf(fake->requests.back()).ulRequestMode, kqz::lcblk::kModeDisconnect);
        EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects) << "no daemon connection is left behind";
        EXPECT_EQ(fake->cStoreConnects, fake->cStoreDisconnects);
        EXPECT_EQ(CheckSessionPatron(h), FM_RC_BAD_SESSION) << "the handle is gone";
        user = "ALICE";
        password = "SECRET1";
        EXPECT_EQ(ZarUdiLogoffPatron(h, user.data(), password.data(), nullptr, &other), FM_RC_BAD_SESSION);

        // The user can log on again.
        fake->lConnectReplyCode = 0;
        fake->replyOf = kqz::fiptest::LogonReply;
        RCSTRUCT again{};
        ASSERT_EQ(ZarUdiLogon("LIBRARY", "APP", "alice", "Secret1", nullptr, nullptr, nullptr, 0, nullptr, &again), 0);
        auto *open = reinterpret_cast<SIMSESSION *>(again.ulParam1);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(CheckSession(open), 0);
        auto *info = reinterpret_cast<void *>(again.ulParam2);
        ASSERT_TRUE(FmTakeResultBlock(info));
        std::free(info);
        EXPECT_EQ(ZarUdiLogoff(open, nullptr, &other), 0);
        EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects);
        fake->replyOf = nullptr;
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
